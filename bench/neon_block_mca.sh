#!/bin/sh
# Whole blocks on paper: the instructions one run(instance, n) of an AArch64
# module executes, traced under qemu-aarch64 one instruction at a time, given
# to llvm-mca-19 once as one straight sequence (no branch prediction, no
# caches, calls as one cycle). Prints cycles per block on the six core
# models of bench/neon_mca.sh, each beside the ideal for the same work and
# the ratio of the two, and the worst ratio of each model; a rough estimate,
# for comparing two builds. These are LLVM's models, not runs on hardware.
#
# The ideal of a block of n frames: the fixed cost of a block written
# straight (the host's call, the four controls, an exact gain law with both
# square roots, the two gains stored), plus the best exact loops known, in
# cycles per channel-sample, times the channel-samples they cover, with n
# rounded up to a whole group of four frames (R): the loops work four lanes
# at a time, and a block of a few frames more than a group costs at best
# what the next group costs. The ramp covers both channels over min(R, 64)
# frames, the steady loop the rest.
#
# Usage: bench/neon_block_mca.sh [--over LIMIT] MODULE [N ...]
#   N        the block lengths (default 0 1 3 7 15 16 17 31 33 48 50 63 64
#            65 100 127 128 129 255 256 1024); a ramp of 0 frames is none
#   --over   no table: only the blocks with a ratio over LIMIT (their other
#            cells a dot), then the worst ratio of each model
#   JOBS     blocks traced at once (default: the processors there are)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cpus="cortex-a53 cortex-a55 cortex-a72 neoverse-n1 neoverse-v1 neoverse-v2"

# One instruction per translation block: -singlestep up to qemu 8.0,
# -one-insn-per-tb from 8.1 on (qemu 10 knows only the new name).
one_insn() {
    if qemu-aarch64 -h | grep -q -- '^-one-insn-per-tb'; then echo -one-insn-per-tb; else echo -singlestep; fi
}

# The executed instructions between the driver's markers (hint #117 and
# #118, told by their encodings, which every qemu's disassembler prints),
# from the log of every translated instruction (its text) and every
# execution (its address), after one fixed compare. llvm-mca times every
# later subs of a sequence by the form of the first subs or cmp it meets
# (a cmp with an immediate makes each loop's subs dearer on the in-order
# models: 194 cycles more in a 1024-frame block on the A53's), and which
# form comes first is the compiler's choice of the day: with the same
# first instruction in every trace, two builds are timed alike.
# trace WORK MODULE N KIND: into WORK/N.KIND.s.
trace() {
    log="$1/$3.$4.log"
    qemu-aarch64 -L /usr/aarch64-linux-gnu $one_insn -d in_asm,exec,nochain -D "$log" \
        "$1/driver" "$2" "$3" "$4" ||
        { echo "neon_block_mca.sh: the driver ran no $3-frame $4 block (it runs 0 to 1024 frames)" >&2; exit 1; }
    awk '
        /^0x[0-9a-f]+:  +[0-9a-f]+  / { pc = substr($1, 3, length($1) - 3); word[pc] = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); text[pc] = $0; next }
        /^Trace / { split($4, f, "/"); pc = f[2]; sub(/^0+/, "", pc)
                    t = text[pc]
                    if (word[pc] == "d5032ebf") { on = 1; next }
                    if (word[pc] == "d5032edf") exit
                    if (!on) next
                    if (t ~ /^(b|bl|b\.[a-z]+|cbz|cbnz|tbz|tbnz|adr|adrp) /) sub(/#0x[0-9a-f]+$/, ".Lx", t)
                    print "\t" t }
        BEGIN { print ".Lx:"; print "\tcmp x2, #0x7e" }' "$log" > "$1/$3.$4.s"
    rm -f "$log"
}

# One block, as a job of its own (the script runs itself for each): its
# cycles on each model, one line "N KIND CYCLES..." in WORK/N.KIND.
# Arguments: --cell WORK MODULE QEMU_OPTION N KIND.
if [ "${1:-}" = --cell ]; then
    work=$2 module=$3 one_insn=$4 n=$5 kind=$6
    trace "$work" "$module" "$n" "$kind"
    line="$n $kind"
    for cpu in $cpus; do
        c=$(llvm-mca-19 -mtriple=aarch64-linux-gnu -mcpu=$cpu -iterations=1 -call-latency=1 \
            "$work/$n.$kind.s" 2>/dev/null | awk '/^Total Cycles:/ {print $3}')
        [ -n "$c" ] || { echo "neon_block_mca.sh: llvm-mca timed nothing for the $n-frame $kind block on $cpu" >&2; exit 1; }
        line="$line $c"
    done
    rm -f "$work/$n.$kind.s"
    echo "$line" > "$work/$n.$kind"
    exit 0
fi

over=""
if [ "${1:-}" = --over ]; then over=$2; shift 2; fi
module=$(realpath "$1"); shift
sizes=${*:-0 1 3 7 15 16 17 31 33 48 50 63 64 65 100 127 128 129 255 256 1024}
for tool in aarch64-linux-gnu-g++ qemu-aarch64 llvm-mca-19; do
    command -v $tool >/dev/null || { echo "neon_block_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aarch64-linux-gnu-g++ -O2 -o "$work/driver" "$here/neon_block_driver.cpp" -ldl

# Per model, in the order of $cpus: the ideal fixed cost of a block, and the
# best known cycles per channel-sample of the steady loop and of the ramp.
ideal_fixed="200 139 144 72 64 64"
ideal_steady="1.438 1.188 0.751 0.375 0.250 0.250"
ideal_ramp="2.625 1.750 0.939 0.625 0.313 0.313"

# Every block, JOBS at a time, then their lines in the table's order.
blocks() {
    for kind in steady ramp; do
        for n in $sizes; do
            [ "$kind" = ramp ] && [ "$n" = 0 ] && continue
            echo "$n $kind"
        done
    done
}
blocks | xargs -P "${JOBS:-$(nproc)}" -n 2 "$here/neon_block_mca.sh" --cell "$work" "$module" "$(one_insn)"

# The table (or the blocks over the limit), from each block's cycles and
# its ideal on each model, and the worst ratio of each model.
blocks | while read -r n kind; do cat "$work/$n.$kind"; done |
    awk -v cpus="$cpus" -v fixed="$ideal_fixed" -v steady="$ideal_steady" -v ramp="$ideal_ramp" -v over="$over" '
    BEGIN {
        models = split(cpus, cpu); split(fixed, f); split(steady, s); split(ramp, r)
        if (over == "") print "cycles per block, both channels: this module / the ideal (ratio); LLVM'"'"'s models, not hardware"
        else printf "the blocks over %s of the ideal on some model (cycles / ideal (ratio); a dot: not over)\n", over
        printf "%-12s", "block"; for (i = 1; i <= models; i++) printf " %19s", cpu[i]; print ""
    }
    {
        n = $1; kind = $2; R = int((n + 3) / 4) * 4
        ramped = kind == "ramp" ? (R < 64 ? R : 64) : 0
        row = sprintf("%-12s", n " " kind); show = over == ""
        for (i = 1; i <= models; i++) {
            ours = $(i + 2); best = f[i] + r[i] * 2 * ramped + s[i] * 2 * (R - ramped)
            best = sprintf("%.0f", best) + 0; ratio = ours / best
            cell = sprintf("%d / %d (%.2f)", ours, best, ratio)
            if (over != "" && ratio <= over + 0) cell = "."
            else if (over != "") show = 1
            row = row sprintf(" %19s", cell)
            if (ratio > worst[i]) { worst[i] = ratio; at[i] = n " " kind }
        }
        if (show) print row
    }
    END {
        printf "%-12s", "worst"; for (i = 1; i <= models; i++) printf " %19s", sprintf("%.2f (%s)", worst[i], at[i]); print ""
    }'
