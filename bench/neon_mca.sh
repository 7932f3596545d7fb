#!/bin/sh
# AArch64 speed on paper: takes the two widest loops of the built AArch64
# module (the steady loop, 32 samples an iteration, and the ramp loop, 16
# samples of both channels an iteration) from its disassembly and asks
# llvm-mca-19 how many cycles a channel-sample takes on six core models.
# These are the estimates of LLVM's scheduling models, not runs on hardware.
# Usage: bench/neon_mca.sh [AARCH64_BUILD_DIR]   (default build-aarch64)
set -eu
build=$(cd "${1:-build-aarch64}" && pwd)
module="$build/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so"
objdump=aarch64-linux-gnu-objdump
mca=llvm-mca-19
for tool in $objdump $mca; do
    command -v $tool >/dev/null || { echo "neon_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f "$module" ] || { echo "neon_mca.sh: no AArch64 module at $module (make aarch64 builds it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every loop: the instructions from the target of a backward branch to the
# branch, which then goes to a label at the top.
$objdump -d --no-show-raw-insn "$module" | awk -v dir="$work" '
    function hex(s,    v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    /^ *[0-9a-f]+:\t/ {
        addr = hex(substr($1, 1, length($1) - 1))
        sub(/^ *[0-9a-f]+:\t/, ""); sub(/[ \t]*\/\/.*$/, "")
        n++; at[n] = addr; text[n] = $0
        if ($1 ~ /^(b|b\.[a-z][a-z]|cbnz|cbz|tbnz|tbz)$/) {
            target = hex($(NF - 1))
            if (target <= addr) {
                first = n; while (first > 1 && at[first] > target) first--
                if (at[first] == target) {
                    loops++; f = dir "/loop" loops ".s"
                    print ".Ltop:" > f
                    for (j = first; j < n; j++) print "\t" text[j] > f
                    line = text[n]; sub(/[0-9a-f]+ <[^>]*>$/, ".Ltop", line); print "\t" line > f
                    close(f)
                }
            }
        }
    }'

# The steady loop has eight four-lane fused multiply-adds and no other
# floating-point work but its eight multiplies; the ramp loop sixteen (the
# two gains of four groups, then the samples of both channels).
pick() {
    for f in "$work"/loop*.s; do
        [ "$(grep -c 'fmla.*\.4s' "$f")" -eq "$1" ] && [ "$(grep -c 'fmul.*\.4s' "$f")" -eq "$2" ] && { echo "$f"; return; }
    done
    echo "neon_mca.sh: no loop with $1 four-lane fused multiply-adds and $2 multiplies in $module" >&2; exit 1
}
steady=$(pick 8 8)
ramp=$(pick 16 8)

# Samples an iteration stores: four per q register of a str, stur or stp,
# and per register of an st1.
stored() {
    awk '($1 == "str" || $1 == "stur") && $2 ~ /^q/ {s += 4}
         $1 == "stp" && $2 ~ /^q/ {s += 8}
         $1 == "st1" { regs = $0; sub(/^[^{]*\{/, "", regs); sub(/\}.*/, "", regs)
                       if (regs ~ /-/) { split(regs, r, "-"); gsub(/[^0-9.]/, "", r[1]); gsub(/[^0-9.]/, "", r[2])
                                         c = (int(r[2]) - int(r[1]) + 32) % 32 + 1 }
                       else c = split(regs, x, ",")
                       s += 4 * c }
         END {print s}' "$1"
}

# Cycles per channel-sample: the cycles of 1000 iterations over the samples
# they store.
cycles_per_sample() {
    $mca -mtriple=aarch64-linux-gnu -mcpu="$1" -iterations=1000 "$2" 2>/dev/null |
        awk -v samples="$(stored "$2")" '/^Iterations:/ {i = $2} /^Total Cycles:/ {c = $3}
                                         END {printf "%.3f", c / i / samples}'
}

echo "llvm-mca $($mca --version | awk '/LLVM version/ {print $NF}'), AArch64 module $module"
echo "cycles per channel-sample (LLVM's core models, not hardware):"
printf '%-12s %8s %8s\n' core steady ramp
a57="$(cycles_per_sample cortex-a57 "$steady") $(cycles_per_sample cortex-a57 "$ramp")"
for cpu in cortex-a53 cortex-a55 cortex-a72 neoverse-n1 neoverse-v1 neoverse-v2; do
    s=$(cycles_per_sample $cpu "$steady")
    r=$(cycles_per_sample $cpu "$ramp")
    note=""
    [ "$cpu" != cortex-a57 ] && [ "$s $r" = "$a57" ] && note="  (Cortex-A57's model: LLVM has none of its own for $cpu)"
    printf '%-12s %8s %8s%s\n' $cpu "$s" "$r" "$note"
done
echo "steady loop ($(stored "$steady") samples an iteration):"; sed 's/^/    /' "$steady"
echo "ramp loop ($(stored "$ramp") samples an iteration, both channels):"; sed 's/^/    /' "$ramp"
