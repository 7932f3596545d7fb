#!/bin/sh
# AArch64 speed on paper: compiles the NEON build of the engine with the
# cross compiler and the module's flags, takes its two vector loops (the
# steady case and the ramp) from the assembly, and asks llvm-mca how many
# cycles one sample takes on Cortex-A72 and Cortex-A76 class cores.
# Usage: bench/neon_mca.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
cxx=aarch64-linux-gnu-g++
mca=llvm-mca
for tool in $cxx $mca; do
    command -v $tool >/dev/null || { echo "neon_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
$cxx -std=c++17 $(cat "$build/bench/module_flags.txt") -I"$here/src" -S -o "$work/engine_neon.s" \
    "$here/src/mixing/engine_neon.cpp"

# Every loop of one basic block: from a label to the branch back to it.
awk -v dir="$work" '
    /^\.L[0-9]+:/ { label = substr($1, 1, length($1) - 1); body = ""; next }
    /^[ \t]*\./ { next }
    label != "" {
        body = body $0 "\n"
        if ($1 ~ /^(b|b\.?(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)|cbnz|cbz|tbnz|tbz)$/ && $NF == label) {
            loops++; printf "%s", body > (dir "/loop" loops ".s"); close(dir "/loop" loops ".s"); label = ""
        }
    }' "$work/engine_neon.s"

# The steady loop has one fused multiply-add on four lanes, the ramp loop
# three (both gains, then the sample).
pick() {
    for f in "$work"/loop*.s; do
        [ "$(grep -c 'fmla.*\.4s' "$f")" -eq "$1" ] && { echo "$f"; return; }
    done
    echo "neon_mca.sh: no loop with $1 four-lane fused multiply-adds in the NEON build" >&2; exit 1
}
steady=$(pick 1)
ramp=$(pick 3)

# Cycles per sample: the cycles of 1000 iterations over the samples they store.
cycles_per_sample() {
    stores=$(grep -c -E '^[[:space:]]*(str[[:space:]]+q|st1[[:space:]])' "$2")
    $mca -mtriple=aarch64-linux-gnu -mcpu="$1" -iterations=1000 "$2" 2>/dev/null |
        awk -v samples=$((4 * stores)) '/^Iterations:/ {i = $2} /^Total Cycles:/ {c = $3}
                                        END {printf "%.3f", c / i / samples}'
}

echo "llvm-mca ($($mca --version | awk '/LLVM version/ {print $NF}')), NEON build, cycles per sample:"
printf '%-12s %10s %10s\n' core steady ramp
reference=$(cycles_per_sample cortex-a57 "$steady")/$(cycles_per_sample cortex-a57 "$ramp")
for cpu in cortex-a72 cortex-a76; do
    s=$(cycles_per_sample $cpu "$steady")
    r=$(cycles_per_sample $cpu "$ramp")
    note=""
    [ "$s/$r" = "$reference" ] && note="  (the figures of Cortex-A57's model: this llvm has none of its own for $cpu)"
    printf '%-12s %10s %10s%s\n' $cpu "$s" "$r" "$note"
done
echo "steady loop:"; sed 's/^/    /' "$steady"
echo "ramp loop:"; sed 's/^/    /' "$ramp"
