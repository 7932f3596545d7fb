#!/bin/sh
# Whole blocks on paper: the instructions one run(instance, n) of an AArch64
# module executes, traced under qemu-aarch64 one instruction at a time, given
# to llvm-mca-19 once as one straight sequence (no branch prediction, no
# caches, calls as one cycle). Prints cycles per block on the six core
# models of bench/neon_mca.sh, each beside the ideal for the same work and
# the ratio of the two; a rough estimate, for comparing two builds. These
# are LLVM's models, not runs on hardware.
#
# The ideal of a block of n frames: the fixed cost of a block written
# straight (the host's call, the four controls, an exact gain law with both
# square roots, the two gains stored), plus the best exact loops known, in
# cycles per channel-sample, times the channel-samples they cover: the ramp
# of both channels over min(n, 64) frames, the steady loop over the rest.
# Usage: bench/neon_block_mca.sh MODULE [N ...]   (default N: 0 16 32 48 64 65 128 256 1024)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
module=$(realpath "$1"); shift
sizes=${*:-0 16 32 48 64 65 128 256 1024}
for tool in aarch64-linux-gnu-g++ qemu-aarch64 llvm-mca-19; do
    command -v $tool >/dev/null || { echo "neon_block_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aarch64-linux-gnu-g++ -O2 -o "$work/driver" "$here/neon_block_driver.cpp" -ldl

cpus="cortex-a53 cortex-a55 cortex-a72 neoverse-n1 neoverse-v1 neoverse-v2"
# Per model, in the order of $cpus: the ideal fixed cost of a block, and the
# best known cycles per channel-sample of the steady loop and of the ramp.
ideal_fixed="200 139 144 72 64 64"
ideal_steady="1.438 1.188 0.751 0.375 0.250 0.250"
ideal_ramp="2.625 1.750 0.939 0.625 0.313 0.313"

# One instruction per translation block: -singlestep up to qemu 8.0,
# -one-insn-per-tb from 8.1 on (qemu 10 knows only the new name).
one_insn=-one-insn-per-tb
qemu-aarch64 -h | grep -q -- '^-one-insn-per-tb' || one_insn=-singlestep
# The executed instructions between the driver's markers (hint #117 and
# #118, told by their encodings, which every qemu's disassembler prints),
# from the log of every translated instruction (its text) and every
# execution (its address), after one fixed compare. llvm-mca times every
# later subs of a sequence by the form of the first subs or cmp it meets
# (a cmp with an immediate makes each loop's subs dearer on the in-order
# models: 194 cycles more in a 1024-frame block on the A53's), and which
# form comes first is the compiler's choice of the day: with the same
# first instruction in every trace, two builds are timed alike.
trace() {
    qemu-aarch64 -L /usr/aarch64-linux-gnu $one_insn -d in_asm,exec,nochain -D "$work/log" \
        "$work/driver" "$module" "$1" "$2"
    awk '
        /^0x[0-9a-f]+:  +[0-9a-f]+  / { pc = substr($1, 3, length($1) - 3); word[pc] = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); text[pc] = $0; next }
        /^Trace / { split($4, f, "/"); pc = f[2]; sub(/^0+/, "", pc)
                    t = text[pc]
                    if (word[pc] == "d5032ebf") { on = 1; next }
                    if (word[pc] == "d5032edf") exit
                    if (!on) next
                    if (t ~ /^(b|bl|b\.[a-z]+|cbz|cbnz|tbz|tbnz|adr|adrp) /) sub(/#0x[0-9a-f]+$/, ".Lx", t)
                    print "\t" t }
        BEGIN { print ".Lx:"; print "\tcmp x2, #0x7e" }' "$work/log" > "$work/block.s"
}

# The ideal cycles of a block of $2 frames ($3: steady or ramp) on model $1
# (its position in $cpus).
ideal() {
    echo "$ideal_fixed $ideal_steady $ideal_ramp" | awk -v i="$1" -v n="$2" -v kind="$3" '{
        fixed = $i; steady = $(i + 6); ramp = $(i + 12)
        ramped = kind == "ramp" ? (n < 64 ? n : 64) : 0
        printf "%.0f", fixed + ramp * 2 * ramped + steady * 2 * (n - ramped) }'
}

echo "cycles per block, both channels: this module / the ideal (ratio); LLVM's models, not hardware"
printf '%-12s' block
for cpu in $cpus; do printf ' %19s' $cpu; done
echo
for kind in steady ramp; do
    for n in $sizes; do
        [ "$kind" = ramp ] && [ "$n" = 0 ] && continue
        trace "$n" "$kind"
        printf '%-12s' "$n $kind"
        i=0
        for cpu in $cpus; do
            i=$((i + 1))
            ours=$(llvm-mca-19 -mtriple=aarch64-linux-gnu -mcpu=$cpu -iterations=1 -call-latency=1 \
                "$work/block.s" 2>/dev/null | awk '/^Total Cycles:/ {print $3}')
            best=$(ideal $i "$n" $kind)
            printf ' %19s' "$(awk -v o="$ours" -v b="$best" 'BEGIN { printf "%d / %d (%.2f)", o, b, o / b }')"
        done
        echo
    done
done
