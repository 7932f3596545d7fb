#!/bin/sh
# Whole blocks on paper: the instructions one run(instance, n) of an AArch64
# module executes, traced under qemu-aarch64 one instruction at a time, given
# to llvm-mca-19 once as one straight sequence (no branch prediction, no
# caches, calls as one cycle). Prints cycles per block on the six core
# models of bench/neon_mca.sh; a rough estimate, for comparing two builds.
# Usage: bench/neon_block_mca.sh MODULE [N ...]   (default N: 0 16 32 48 64 65 256)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
module=$(realpath "$1"); shift
sizes=${*:-0 16 32 48 64 65 256}
for tool in aarch64-linux-gnu-g++ qemu-aarch64 llvm-mca-19; do
    command -v $tool >/dev/null || { echo "neon_block_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aarch64-linux-gnu-g++ -O2 -o "$work/driver" "$here/neon_block_driver.cpp" -ldl

# The executed instructions between the markers, from the log of every
# translated instruction (its text) and every execution (its address).
trace() {
    qemu-aarch64 -L /usr/aarch64-linux-gnu -singlestep -d in_asm,exec,nochain -D "$work/log" \
        "$work/driver" "$module" "$1" "$2"
    awk '
        /^0x[0-9a-f]+:  +[0-9a-f]+  / { pc = substr($1, 3, length($1) - 3); $1 = ""; $2 = ""; sub(/^ +/, ""); text[pc] = $0; next }
        /^Trace / { split($4, f, "/"); pc = f[2]; sub(/^0+/, "", pc)
                    t = text[pc]
                    if (t ~ /^hint +#0x28/) { on = 1; next }
                    if (t ~ /^hint +#0x29/) exit
                    if (!on) next
                    if (t ~ /^(b|bl|b\.[a-z]+|cbz|cbnz|tbz|tbnz|adr|adrp) /) sub(/#0x[0-9a-f]+$/, ".Lx", t)
                    print "\t" t }
        BEGIN { print ".Lx:" }' "$work/log" > "$work/block.s"
}

printf '%-12s' block
for cpu in cortex-a53 cortex-a55 cortex-a72 neoverse-n1 neoverse-v1 neoverse-v2; do printf ' %11s' $cpu; done
echo
for kind in steady ramp; do
    for n in $sizes; do
        [ "$kind" = ramp ] && [ "$n" = 0 ] && continue
        trace "$n" "$kind"
        printf '%-12s' "$n $kind"
        for cpu in cortex-a53 cortex-a55 cortex-a72 neoverse-n1 neoverse-v1 neoverse-v2; do
            printf ' %11s' "$(llvm-mca-19 -mtriple=aarch64-linux-gnu -mcpu=$cpu -iterations=1 -call-latency=1 \
                "$work/block.s" 2>/dev/null | awk '/^Total Cycles:/ {print $3}')"
        done
        echo
    done
done
