#!/bin/sh
# AArch64: the contract between engine_neon.cpp's inline asm calls and the
# loops of engine_neon_steady.S and engine_neon_ramp.S, which the compiler
# cannot check: it trusts the asm's operands and clobbers, and today's g++
# happens to generate code that works with a wrong list as well.
#
# For each loop, from the linked module's code: the registers it writes
# (destinations, the base registers of loads and stores it moves on, the
# flags) and the registers through which it loads and stores. For each asm
# statement of the C++ file that calls a loop: its register variables, its
# output and input operands and its clobbers. Then:
#  - every register the loop or the asm's own instructions write is an
#    output operand or a clobber (an input-only operand the loop changes,
#    or a register left out of the clobbers, fails);
#  - the flags are clobbered ("cc") if the loop sets them;
#  - every buffer the loop stores through is an output memory operand (of
#    the pointer its register variable was set from), or "memory" is
#    clobbered; every buffer it loads through is a memory operand, or
#    "memory" is clobbered;
#  - the return address is saved in a register before the call and restored
#    from it after, which is clobbered and which the loop leaves alone;
#  - in the linked module, every call of a loop keeps the return address in
#    a register other than x16 and x17, which a linker's branch veneer may
#    use between a bl and its target.
# Usage: check_neon_asm_contract.sh ENGINE_NEON_CPP MODULE [OBJDUMP]
set -u
source_file=$1
module=$2
objdump=${3:-aarch64-linux-gnu-objdump}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

$objdump -d --no-show-raw-insn "$module" > "$work/module.s" || exit 1

# What a loop does, one line a fact: "writes REG", "stores BASE",
# "loads BASE", with REG as x0..x30, v0..v31 or cc.
loop_facts() {
    awk -v loop="$1" '
        function reg(r) {
            sub(/[.\[].*$/, "", r)
            if (r ~ /^[xw]([0-9]|[12][0-9]|30)$/) return "x" substr(r, 2)
            if (r ~ /^[qdsbhv]([0-9]|[12][0-9]|3[01])$/) return "v" substr(r, 2)
            return ""
        }
        $0 ~ "^[0-9a-f]+ <" loop ">:$" { on = 1; next }
        on && /^$/ { exit }
        on && /^ *[0-9a-f]+:\t/ {
            sub(/^ *[0-9a-f]+:\t/, ""); sub(/[ \t]*\/\/.*$/, "")
            op = $1; rest = $0; sub(/^[^ \t]+[ \t]*/, "", rest)
            if (op ~ /^(subs|adds|ands|bics|cmp|cmn|tst|fcmp|fcmpe|ccmp)$/) print "writes cc"
            # The base register of an address, and whether it is moved on.
            base = ""
            if (match(rest, /\[[a-z0-9]+/)) {
                base = reg(substr(rest, RSTART + 1, RLENGTH - 1))
                if (rest ~ /\], /) print "writes " base  # post-index
                if (rest ~ /\]!/) print "writes " base   # pre-index
            }
            if (op ~ /^(st|stu)r$|^stp$|^st[1-4]$|^stnp$/) { print "stores " base; next }
            if (op ~ /^(ld|ldu)r$|^ldp$|^ld[1-4]r?$|^ldnp$/) print "loads " base
            if (op ~ /^(b|b\..*|cbz|cbnz|tbz|tbnz|ret|br|nop|cmp|cmn|tst|fcmp|fcmpe|ccmp)$/) next
            if (op == "bl" || op == "blr") { print "writes x30"; next }
            # The destination: the first operand, or a list of them.
            if (rest ~ /^\{/) {
                list = rest; sub(/^\{/, "", list); sub(/\}.*/, "", list)
                n = split(list, r, /[ ,-]+/)
                if (list ~ / - /) {  # a range: v16.4s - v19.4s
                    first = substr(reg(r[1]), 2); last = substr(reg(r[n]), 2)
                    for (i = first; i <= last; i++) print "writes v" i
                } else for (i = 1; i <= n; i++) if (reg(r[i]) != "") print "writes " reg(r[i])
                next
            }
            split(rest, operand, /[ ,]+/)
            if (reg(operand[1]) != "") print "writes " reg(operand[1])
            if (op == "ldp" && reg(operand[2]) != "") print "writes " reg(operand[2])
        }' "$work/module.s" | sort -u
}

# Each asm statement of the source that calls a loop, as facts:
# "calls LOOP", "output REG", "input REG", "clobber NAME", "outmem EXPR",
# "inmem EXPR", "bound REG EXPR" (a register variable and what set it),
# "saves REG" (mov REG, x30 before the bl), "restores REG" (mov x30, REG after).
asm_facts() {
    awk '
        function trim(s) { gsub(/^[ \t\n]+|[ \t\n]+$/, "", s); return s }
        function reg(r) {
            if (r ~ /^[xw]([0-9]|[12][0-9]|30)$/) return "x" substr(r, 2)
            if (r ~ /^[qdsv]([0-9]|[12][0-9]|3[01])$/) return "v" substr(r, 2)
            return r
        }
        # Splits s at the commas (or colons) that no bracket encloses.
        function split_top(s, parts, sep,    depth, n, i, c, cur, quoted) {
            n = 0; depth = 0; cur = ""; quoted = 0
            for (i = 1; i <= length(s); i++) {
                c = substr(s, i, 1)
                if (c == "\"" && substr(s, i - 1, 1) != "\\") quoted = !quoted
                if (!quoted && (c == "(" || c == "[" || c == "<")) depth++
                if (!quoted && (c == ")" || c == "]" || c == ">")) depth--
                if (!quoted && depth == 0 && c == sep) { parts[++n] = cur; cur = ""; continue }
                cur = cur c
            }
            parts[++n] = cur
            return n
        }
        # The pointer a memory operand covers: p in *reinterpret_cast<...>(p) or *p.
        function pointer(e) {
            e = trim(e); sub(/^\*/, "", e)
            if (e ~ /^reinterpret_cast/) { sub(/^reinterpret_cast<[^>]*>\(/, "", e); sub(/\)$/, "", e) }
            return trim(e)
        }
        function operands(section, kind,    n, i, p, constraint, expr) {
            n = split_top(section, p, ",")
            for (i = 1; i <= n; i++) {
                p[i] = trim(p[i]); if (p[i] == "") continue
                sub(/^\[[a-z_]+\][ \t]*/, "", p[i])
                constraint = p[i]; sub(/".*$/, "", constraint)
                match(p[i], /"[^"]*"/); constraint = substr(p[i], RSTART + 1, RLENGTH - 2)
                expr = substr(p[i], RSTART + RLENGTH); expr = trim(expr); sub(/^\(/, "", expr); sub(/\)$/, "", expr)
                if (constraint == "S") { print "calls " expr; continue }
                if (constraint ~ /m/) { print (kind == "output" ? "outmem " : "inmem ") pointer(expr); continue }
                if (expr in bound) print kind " " bound[expr]
                else print kind " unbound:" expr
                if (kind == "output" && constraint ~ /\+/) print "input " bound[expr]
            }
        }
        /register .* asm\("[a-z0-9]+"\)/ {
            line = $0
            match(line, /asm\("[a-z0-9]+"\)/); r = reg(substr(line, RSTART + 5, RLENGTH - 7))
            name = substr(line, 1, RSTART - 1); sub(/[ \t]+$/, "", name); sub(/^.*[ \t*]/, "", name)
            init = substr(line, RSTART + RLENGTH); sub(/^[ \t]*=[ \t]*/, "", init); sub(/;.*$/, "", init)
            bound[name] = r; init_of[r] = init
            next
        }
        /asm volatile\(/ { collecting = 1; text = "" }
        collecting {
            text = text " " $0
            if ($0 ~ /\);[ \t]*$/) {
                collecting = 0
                sub(/^.*asm volatile\(/, "", text); sub(/\);[ \t]*$/, "", text)
                n = split_top(text, section, ":")
                if (section[1] !~ /bl /) next
                print "statement"
                t = section[1]
                if (match(t, /bl wds_[a-z_]+/)) print "calls " substr(t, RSTART + 3, RLENGTH - 3)
                if (match(t, /mov x[0-9]+, x30/)) print "saves " substr(t, RSTART + 4, RLENGTH - 9)
                if (match(t, /mov x30, x[0-9]+/)) print "restores " substr(t, RSTART + 9, RLENGTH - 9)
                operands(section[2], "output")
                operands(section[3], "input")
                m = split_top(section[4], c, ",")
                for (i = 1; i <= m; i++) { s = trim(c[i]); gsub(/"/, "", s); if (s != "") print "clobber " reg(s) }
                for (r in init_of) print "bound " r " " init_of[r]
                delete bound; delete init_of
            }
        }' "$source_file"
}

status=0
fail() { echo "$*"; status=1; }

asm_facts > "$work/asm"
grep -c '^statement$' "$work/asm" | grep -qx 2 || fail "expected the two asm calls of the loops in $source_file, found $(grep -c '^statement$' "$work/asm")"
awk '/^statement$/ { n++ } { print > ("'"$work"'/statement" n) }' "$work/asm"

for statement in "$work"/statement[0-9]*; do
    loop=$(sed -n 's/^calls //p' "$statement")
    [ -n "$loop" ] || { fail "an asm call with no loop named"; continue; }
    loop_facts "$loop" > "$work/$loop.facts"
    [ -s "$work/$loop.facts" ] || { fail "$loop: not found in $module"; continue; }
    has() { grep -qx "$1" "$statement"; }
    saved=$(sed -n 's/^saves //p' "$statement")
    restored=$(sed -n 's/^restores //p' "$statement")
    # The return address: saved before the bl and restored after, from a
    # clobbered register the loop does not write.
    if [ -z "$saved" ] || [ "$saved" != "$restored" ]; then
        fail "$loop: the call does not save x30 in a register and restore it from the same one"
    else
        has "clobber $saved" || fail "$loop: $saved, which keeps the return address, is not clobbered"
        grep -qx "writes $saved" "$work/$loop.facts" && fail "$loop: the loop writes $saved, which keeps the return address"
        case $saved in x16|x17) fail "$loop: the return address is kept in $saved, which a linker's branch veneer may use";; esac
    fi
    if grep -q "unbound:" "$statement"; then fail "$loop: an operand that is no register variable: $(grep unbound: "$statement")"; fi
    # Every register written: an output or a clobber.
    { sed -n 's/^writes //p' "$work/$loop.facts"; [ -n "$saved" ] && echo "$saved"; } | sort -u | while read -r r; do
        [ "$r" = x30 ] && continue
        has "output $r" || has "clobber $r" ||
            echo "$loop: writes $r, which the asm names neither as an output nor as a clobber"
    done > "$work/unlisted"
    [ -s "$work/unlisted" ] && fail "$(cat "$work/unlisted")"
    # Memory: every buffer stored is an output memory operand, every buffer
    # loaded a memory operand, unless "memory" is clobbered.
    if ! has "clobber memory"; then
        for kind in stores loads; do
            sed -n "s/^$kind //p" "$work/$loop.facts" | while read -r r; do
                pointer=$(sed -n "s/^bound $r //p" "$statement")
                if [ -z "$pointer" ]; then
                    echo "$loop: $kind through $r, which no register variable of the call sets"
                elif [ $kind = stores ]; then
                    has "outmem $pointer" || echo "$loop: stores through $r ($pointer), which is no output memory operand and \"memory\" is not clobbered"
                else
                    has "outmem $pointer" || has "inmem $pointer" ||
                        echo "$loop: loads through $r ($pointer), which is no memory operand and \"memory\" is not clobbered"
                fi
            done
        done > "$work/memory"
        [ -s "$work/memory" ] && fail "$(cat "$work/memory")"
    fi
    grep -qx "writes cc" "$work/$loop.facts" && ! has "clobber cc" && fail "$loop: sets the flags, and \"cc\" is not clobbered"
done

# The linked module: each bl of a loop between mov xK, x30 and mov x30, xK,
# with K neither 16 nor 17.
awk '
    /^ *[0-9a-f]+:\t/ { line = $0; sub(/^ *[0-9a-f]+:\t/, "", line); sub(/[ \t]*\/\/.*$/, "", line)
                        prev2 = prev; prev = cur; cur = line
                        if (pending) { check(cur); pending = 0 }
                        if (line ~ /^bl\t.*<wds_neon_[a-z_]+>$/) { callee = line; sub(/^.*</, "", callee); sub(/>$/, "", callee)
                                                                   before = prev; pending = 1; calls++ } }
    function check(after,    k) {
        if (before !~ /^mov\tx[0-9]+, x30$/ || after !~ /^mov\tx30, x[0-9]+$/) {
            print "the module calls " callee " without saving x30 in a register right before and restoring it right after"; bad = 1; return }
        k = before; sub(/^mov\t/, "", k); sub(/, x30$/, "", k)
        if (after != "mov\tx30, " k) { print "the module saves the return address of " callee " in " k " but restores it from elsewhere"; bad = 1 }
        if (k == "x16" || k == "x17") { print "the module keeps the return address of " callee " in " k ", which a linker'"'"'s branch veneer may use"; bad = 1 }
    }
    END { if (calls == 0) { print "the module calls no loop"; bad = 1 } exit bad }' "$work/module.s" || status=1

[ $status -eq 0 ] && echo "the asm calls of the loops name what the loops touch"
exit $status
