#!/bin/sh
# Whether each build's blocks take the path their placement allows: the
# instructions one block of 1024 frames executes, traced under qemu one
# instruction at a time, against the budget of its build, steady or ramp
# block and placement in block_path_budgets.txt, and the build's own routines
# that must run in it. It counts instructions, not time: a block sent down a
# narrower path than its placement allows (one sample at a time instead of
# the groups, the groups instead of the steady loop), or a build whose own
# loop is no longer called, executes more, or misses the routine. Any other
# change to a path moves the counts too: --print prints them in the table's
# form, to replace its rows. The counts are those of one compiler, which the
# table names (its "compiler" line): with another (Debian 13's, for one) the
# counts are printed and the test is skipped (exit status 77).
# Usage: check_block_paths.sh [--print] BUDGETS COMPILER DRIVER MODULE NM BUILD=QEMU,ARG,... ...
#   COMPILER: the module's, as ID-MAJOR (GNU-12)
#   BUILD: e.g. avx2=qemu-x86_64,-cpu,Haswell sse2=qemu-x86_64,-cpu,Nehalem neon=qemu-aarch64,-L,/usr/aarch64-linux-gnu
set -u
print=
[ "$1" = --print ] && { print=1; shift; }
budgets=$1 compiler=$2 driver=$3 module=$4 nm=$5
shift 5
set_with=$(awk '$1 == "compiler" { print $2 }' "$budgets")
if [ -z "$print" ] && [ "$compiler" != "$set_with" ]; then
    echo "the budgets were set with $set_with, this module is built with $compiler: its counts, not checked:"
    print=1
    skipped=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
FRAMES=1024

addr() { $nm "$driver" | awk -v s="$1" '$3 == s { print $1 }'; }
begins=$(addr block_begins) ends=$(addr block_ends)
[ -n "$begins" ] && [ -n "$ends" ] || { echo "no block_begins or block_ends in $driver"; exit 1; }
$nm -S -C --defined-only "$module" > "$work/symbols" || exit 1

status=0
rows=0
for given in "$@"; do
    build=${given%%=*}
    qemu=$(echo "${given#*=}" | tr ',' ' ')
    emulator=${qemu%% *}
    # One instruction per translation block: -singlestep up to qemu 8.0,
    # -one-insn-per-tb from 8.1 on.
    one_insn=-one-insn-per-tb
    $emulator -h | grep -q -- '^-one-insn-per-tb' || one_insn=-singlestep
    grep -v '^#' "$budgets" | awk -v b="$build" '$1 == b' > "$work/rows"
    [ -s "$work/rows" ] || { echo "$build: no row in $budgets"; status=1; continue; }
    while read -r b kind placement budget routines; do
        rows=$((rows + 1))
        $qemu $one_insn -d exec,nochain -D "$work/log" "$driver" "$module" $FRAMES "$kind" "$placement" > "$work/out" 2>/dev/null ||
            { echo "$build $kind $placement: the driver failed"; status=1; continue; }
        base=$(sed -n 's/^module at //p' "$work/out")
        # The routines' ranges: start and end as hexadecimal, by name.
        : > "$work/ranges"
        for r in $(echo "$routines" | tr ',' ' '); do
            [ "$r" = - ] && continue
            line=$(awk -v r="$r" '{ name = $4; for (i = 5; i <= NF; i++) name = name " " $i; sub(/\(.*$/, "", name) }
                                  name == r { print $1, $2; exit }' "$work/symbols")
            [ -n "$line" ] || { echo "$build $kind $placement: no routine $r in $module"; status=1; continue; }
            echo "$r $line" >> "$work/ranges"
        done
        awk -v b="$begins" -v e="$ends" -v base="$base" -v ranges="$work/ranges" '
            function hex(s,    i, v, c) { sub(/^0x/, "", s); v = 0
                for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; v = v * 16 + c }
                return v }
            BEGIN { b = hex(b); e = hex(e); base = hex(base)
                    while ((getline line < ranges) > 0) { split(line, f, " "); k++; name[k] = f[1]
                        lo[k] = base + hex(f[2]); hi[k] = lo[k] + hex(f[3]); ran[k] = 0 } }
            /^Trace / { split($4, f, "/"); pc = hex(f[2])
                        if (pc == b) { on = 1; next }
                        if (pc == e) { done = 1; exit }
                        if (!on) next
                        n++
                        for (i = 1; i <= k; i++) if (pc >= lo[i] && pc < hi[i]) ran[i]++ }
            END { printf "%d", done ? n : -1; for (i = 1; i <= k; i++) printf " %s=%d", name[i], ran[i]; print "" }' \
            "$work/log" > "$work/count"
        read -r count runs < "$work/count"
        if [ -n "$print" ]; then
            printf '%-6s %-7s %-20s %-7s %s\n' "$build" "$kind" "$placement" "$count" "$routines"
            continue
        fi
        if [ "$count" -lt 0 ]; then
            echo "$build $kind $placement: the block's end was never reached in the trace"; status=1
        elif [ "$count" -gt "$budget" ]; then
            echo "$build $kind $placement: $count instructions, over its budget of $budget (a narrower path than its placement allows, or a longer one: see block_path_budgets.txt)"
            status=1
        else
            note=
            [ "$count" -lt "$budget" ] && note=" (the budget can come down to it)"
            echo "$build $kind $placement: $count instructions, budget $budget$note"
        fi
        for run in ${runs:-}; do
            case $run in *=0) echo "$build $kind $placement: ${run%=0} never ran"; status=1;; esac
        done
    done < "$work/rows"
done
[ $rows -gt 0 ] || { echo "no build given"; exit 1; }
[ -n "${skipped:-}" ] && [ $status -eq 0 ] && exit 77
exit $status
