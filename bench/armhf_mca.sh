#!/bin/sh
# 32-bit ARM speed on paper: takes the loops of the built armhf module's two
# builds (VFPv4's instruction and the software fused multiply-adds, one
# sample a step in both) from its disassembly: the steady loop, and the ramp
# loop that does a sample of both channels an iteration. llvm-mca-19 then
# says how many cycles a channel-sample takes on the ARMv7 cores it models.
# These are the estimates of LLVM's scheduling models, not runs on hardware,
# and LLVM 19 models few ARMv7 cores: Cortex-A9 has a model, which LLVM
# also takes for Cortex-A12, A15 and A17; Cortex-A5, A7 and A8 have none that
# llvm-mca can use (A8's is an itinerary), so they are named and skipped.
# Usage: bench/armhf_mca.sh [ARMHF_BUILD_DIR]   (default build-armhf)
set -eu
build=$(cd "${1:-build-armhf}" && pwd)
module="$build/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so"
objdump=arm-linux-gnueabihf-objdump
mca=llvm-mca-19
for tool in $objdump $mca; do
    command -v $tool >/dev/null || { echo "armhf_mca.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f "$module" ] || { echo "armhf_mca.sh: no armhf module at $module (make armhf builds it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every loop of the functions whose names match $1, as FILE-PREFIXn.s: the
# instructions from the target of a backward branch to the branch. Branches
# go to a label at the top (llvm-mca follows none); the assembler picks the
# encodings (LLVM's refuses some of objdump's .w ones); a load or store with
# write-back of one register becomes the plain one and an addition, which
# llvm-mca's ARM models can schedule.
loops() {
    $objdump -d --no-show-raw-insn -C "$module" | awk -v dir="$work" -v want="$1" -v prefix="$2" '
        function hex(s,    v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
        /^[0-9a-f]+ <.*>:$/ { inside = $0 ~ want; n = 0; next }
        inside && /^ *[0-9a-f]+:\t/ {
            addr = hex(substr($1, 1, length($1) - 1))
            sub(/^ *[0-9a-f]+:\t/, ""); sub(/[ \t]*@.*$/, ""); sub(/[ \t]*;.*$/, "")
            n++; at[n] = addr; text[n] = $0
            if ($1 ~ /^(b|b[a-z][a-z]|cbnz|cbz)(\.[nw])?$/ && $0 ~ /<.*>$/) {
                t = $0; sub(/ <.*$/, "", t); words = split(t, w, /[ \t,]+/); target = hex(w[words])
                if (target <= addr) {
                    first = n; while (first > 1 && at[first] > target) first--
                    if (at[first] == target) {
                        loops++; f = dir "/" prefix loops ".s"
                        print ".syntax unified\n.thumb\n.Ltop:" > f
                        for (j = first; j <= n; j++) {
                            line = text[j]
                            if (line ~ /<.*>$/) sub(/[0-9a-f]+ <.*>$/, ".Ltop", line)
                            if (match(line, /^[a-z]+\.[nw]\t/)) line = substr(line, 1, RLENGTH - 3) "\t" substr(line, RLENGTH + 1)
                            if (match(line, /^v(ld|st)mia\t(r[0-9]+|ip|lr|sl|fp)!, \{[sd][0-9]+\}$/)) {
                                split(line, p, /[\t!{}, ]+/)
                                size = substr(p[3], 1, 1) == "s" ? 4 : 8
                                print "\tv" (substr(line, 2, 2) == "ld" ? "ldr" : "str") "\t" p[3] ", [" p[2] "]" > f
                                print "\tadd\t" p[2] ", " p[2] ", #" size > f
                            } else print "\t" line > f
                        }
                        close(f)
                    }
                }
            }
        }'
}
loops 'mix_block_vfpv4' steady_vfpv4_
loops 'mix_block_vfpv3' steady_vfpv3_
# The ramp loop of both channels, in the function of a ramp block.
loops 'mix_ramp_[a-z]*<[(]anonymous namespace[)]::Vfpv4Lanes>' ramp_vfpv4_
loops 'mix_ramp_[a-z]*<[(]anonymous namespace[)]::Vfpv3Lanes>' ramp_vfpv3_

stored() {
    grep -E "^\s+vstr\s" "$1" | grep -c -v "\[sp" || true
}
# The loop of a kind that stores the most samples, among those that do not
# leave the function on the way (a branch back from code laid out after a
# return also closes a "loop").
pick() {
    best="" most=0
    for f in "$work/$1"*.s; do
        [ -f "$f" ] || continue
        ! grep -q -E 'pc\}|bx[[:space:]]+lr' "$f" || continue
        s=$(stored "$f")
        [ "$s" -gt "$most" ] && best=$f most=$s
    done
    [ -n "$best" ] || { echo "armhf_mca.sh: no loop for $1 in $module" >&2; exit 1; }
    echo "$best"
}

cycles_per_sample() {
    # An IT instruction (which makes the next one conditional) has no
    # scheduling class in LLVM's model and is left out.
    $mca -mtriple=thumbv7-linux-gnueabihf -mcpu="$1" -mattr=+vfp4 -iterations=1000 \
        -skip-unsupported-instructions=lack-sched "$2" 2>/dev/null |
        awk -v samples="$(stored "$2")" '/^Iterations:/ {i = $2} /^Total Cycles:/ {c = $3}
                                         END {printf "%.1f", c / i / samples}'
}

echo "llvm-mca $($mca --version | awk '/LLVM version/ {print $NF}'), armhf module $module"
echo "cycles per channel-sample (LLVM's core models, not hardware):"
printf '%-11s %13s %13s %13s %13s\n' core "vfpv4 steady" "vfpv4 ramp" "vfpv3 steady" "vfpv3 ramp"
for cpu in cortex-a9 cortex-a15; do
    printf '%-11s' $cpu
    for loop in steady_vfpv4_ ramp_vfpv4_ steady_vfpv3_ ramp_vfpv3_; do
        printf ' %13s' "$(cycles_per_sample $cpu "$(pick $loop)")"
    done
    [ $cpu = cortex-a9 ] && printf '   (also LLVM'"'"'s model for Cortex-A12, A15, A17)'
    echo
done
echo "cortex-a5, cortex-a7, cortex-a8: no scheduling model llvm-mca-19 can use"
for loop in steady_vfpv4_ ramp_vfpv4_ steady_vfpv3_ ramp_vfpv3_; do
    f=$(pick $loop)
    echo "${loop%_} ($(stored "$f") samples an iteration):"; sed -n '4,$s/^/    /p' "$f"
done
