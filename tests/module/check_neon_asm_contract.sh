#!/bin/sh
# AArch64: the contract between the inline asm calls of the C++ sources and
# the routines in assembly they call (every routine a .S file given defines
# with .global: the NEON build's list of them in CMakeLists.txt is the one
# place they are named), which the compiler cannot check: it trusts the
# asm's operands and clobbers, and today's g++ happens to generate code that
# works with a wrong list as well.
#
# For each loop, from the linked module's code: the registers it writes
# (destinations, the base registers of loads and stores it moves on, the
# flags), the registers through which it loads and stores, and the registers
# it reads before it writes them on some path from its entry (a fixed point
# over its branches). For each asm
# statement of the C++ file that calls a loop: its register variables, its
# output and input operands and its clobbers. Then:
#  - every register the loop or the asm's own instructions write is an
#    output operand or a clobber (an input-only operand the loop changes,
#    or a register left out of the clobbers, fails);
#  - every register the loop reads before writing it is an input or an
#    in-out ("+") operand (an output-only operand, whose value the compiler
#    need not have put there, fails), and it reads no flags it did not set;
#  - the flags are clobbered ("cc") if the loop sets them;
#  - every buffer the loop stores through is an output memory operand (of
#    the pointer its register variable was set from), or "memory" is
#    clobbered; every buffer it loads through is a memory operand, or
#    "memory" is clobbered;
#  - the return address is saved in a register before the call and restored
#    from it after, which is clobbered and which the loop leaves alone;
#  - every routine is called by an asm statement, and every asm statement
#    that calls one calls a routine of the list;
#  - in the linked module, every routine is called, and every call of one
#    keeps the return address in a register other than x16 and x17, which a
#    linker's branch veneer may use between a bl and its target.
# Usage: check_neon_asm_contract.sh MODULE OBJDUMP SOURCE...
#   (SOURCE: the C++ files with the asm calls and the .S files of the routines)
set -u
module=$1
objdump=$2
shift 2
cpp_sources=
asm_sources=
for f in "$@"; do
    case $f in *.S|*.s) asm_sources="$asm_sources $f";; *) cpp_sources="$cpp_sources $f";; esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

$objdump -d --no-show-raw-insn "$module" > "$work/module.s" || exit 1

# A register operand of the disassembly as the facts name it (x0..x30 for
# x and w registers, v0..v31 for every width of vector register), else "";
# one function for both awk programs below.
awk_reg='
function reg(r) {
    sub(/[.\[].*$/, "", r)
    if (r ~ /^[xw]([0-9]|[12][0-9]|30)$/) return "x" substr(r, 2)
    if (r ~ /^[qdsbhv]([0-9]|[12][0-9]|3[01])$/) return "v" substr(r, 2)
    return ""
}'

# What a loop does, one line a fact: "writes REG", "stores BASE",
# "loads BASE", with REG as x0..x30, v0..v31 or cc.
loop_facts() {
    awk -v loop="$1" "$awk_reg"'
        $0 ~ "^[0-9a-f]+ <" loop ">:$" { on = 1; next }
        on && /^$/ { exit }
        on && /^ *[0-9a-f]+:\t/ {
            sub(/^ *[0-9a-f]+:\t/, ""); sub(/[ \t]*\/\/.*$/, "")
            op = $1; rest = $0; sub(/^[^ \t]+[ \t]*/, "", rest)
            if (op ~ /^(subs|adds|ands|bics|cmp|cmn|tst|fcmp|fcmpe|ccmp)$/) print "writes cc"
            # The base register of an address, and whether it is moved on.
            base = ""
            if (match(rest, /\[(x[0-9]+|sp)/)) {
                base = reg(substr(rest, RSTART + 1, RLENGTH - 1))
                if (rest ~ /\[(x[0-9]+|sp)\], /) print "writes " base  # post-index
                if (rest ~ /\]!/) print "writes " base   # pre-index
            }
            if (op ~ /^(st|stu)r$|^stp$|^st[1-4]$|^stnp$/) { print "stores " base; next }
            if (op ~ /^(ld|ldu)r$|^ldp$|^ld[1-4]r?$|^ldnp$/) print "loads " base
            if (op ~ /^(b|b\..*|cbz|cbnz|tbz|tbnz|ret|br|nop|adr|cmp|cmn|tst|fcmp|fcmpe|ccmp)$/) {
                if (op == "adr") { split(rest, operand, /[ ,]+/); print "writes " reg(operand[1]) }
                next
            }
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

# The registers a loop reads before it writes them on some path from its
# entry, one "reads REG" a line (x30, which ret reads, left out): liveness
# over the loop's instructions and branches, to a fixed point.
loop_reads() {
    awk -v loop="$1" "$awk_reg"'
# The registers a routine of the module'"'"'s disassembly reads before it writes
# them on some path from its entry: one "reads REG" line each (REG as in
# loop_facts; x30, which ret reads, left out).
# The registers of an operand text, as " r1 r2 ... " (lists and ranges expanded).
function regs_of(text,    out, n, t, i, first, last, k, r) {
    out = " "
    while (match(text, /\{[^}]*\}/)) {
        list = substr(text, RSTART + 1, RLENGTH - 2)
        text = substr(text, 1, RSTART - 1) " " substr(text, RSTART + RLENGTH)
        n = split(list, t, /[ ,]+/)
        if (list ~ / - /) {
            first = substr(reg(t[1]), 2); last = substr(reg(t[n]), 2)
            for (k = first; k <= last; k++) out = out "v" k " "
        } else for (i = 1; i <= n; i++) if ((r = reg(t[i])) != "") out = out r " "
    }
    n = split(text, t, /[ ,\[\]!]+/)
    for (i = 1; i <= n; i++) if ((r = reg(t[i])) != "") out = out r " "
    return out
}
function add_set(set, more,    n, t, i) {
    n = split(more, t, " ")
    for (i = 1; i <= n; i++) if (index(set, " " t[i] " ") == 0) set = set t[i] " "
    return set
}
function minus_set(set, less,    n, t, i, out) {
    out = " "; n = split(set, t, " ")
    for (i = 1; i <= n; i++) if (index(less, " " t[i] " ") == 0) out = out t[i] " "
    return out
}
$0 ~ "^[0-9a-f]+ <" loop ">:$" { on = 1; next }
on && /^$/ { on = 0 }
on && /^ *[0-9a-f]+:\t/ {
    line = $0
    address = line; sub(/^ */, "", address); sub(/:.*$/, "", address)
    sub(/^ *[0-9a-f]+:\t/, "", line); sub(/[ \t]*\/\/.*$/, "", line); sub(/[ \t]*<[^>]*>$/, "", line)
    op = line; sub(/[ \t].*$/, "", op)
    rest = line; sub(/^[^ \t]+[ \t]*/, "", rest)
    n++; at[address] = n; opcode[n] = op; target[n] = ""
    use[n] = " "; def[n] = " "; ends[n] = 0
    if (op ~ /^(b|b\..*|cbz|cbnz|tbz|tbnz)$/) {
        t = rest; sub(/^.*[ ,]/, "", t); target[n] = t
        if (op == "b") ends[n] = 1
        if (op ~ /^b\./) use[n] = " cc "
        else if (op != "b") { r = rest; sub(/,.*$/, "", r); use[n] = regs_of(r) }
        next
    }
    if (op == "ret") { ends[n] = 1; next }
    # A jump through a table: it lands on one of the branches (or returns)
    # that follow it.
    if (op == "br") { ends[n] = 1; indirect[n] = 1; use[n] = regs_of(rest); next }
    if (op == "adr") { d = rest; sub(/,.*$/, "", d); def[n] = regs_of(d); next }
    if (op == "nop") next
    base = ""
    if (match(rest, /\[(x[0-9]+|sp)/)) base = reg(substr(rest, RSTART + 1, RLENGTH - 1))
    moved = (rest ~ /\[(x[0-9]+|sp)\], / || rest ~ /\]!/)
    if (op ~ /^st/) {
        use[n] = regs_of(rest)
        if (moved) def[n] = " " base " "
        next
    }
    if (op ~ /^ld/) {
        d = rest; sub(/\[.*$/, "", d)
        def[n] = regs_of(d); use[n] = (base != "" ? " " base " " : " ")
        if (moved) def[n] = add_set(def[n], base)
        next
    }
    if (op ~ /^(cmp|cmn|tst|fcmp|fcmpe|ccmp)$/) { use[n] = regs_of(rest); def[n] = " cc "; next }
    first = rest; sub(/,.*$/, "", first)
    others = rest; if (index(rest, ",")) sub(/^[^,]*,/, "", others); else others = ""
    def[n] = regs_of(first); use[n] = regs_of(others)
    # Instructions that read their destination too, and writes of one lane.
    if (op ~ /^(fmla|fmls|mla|mls|bsl|bit|bif|sdot|udot|fcmla|movk|ins|sli|sri)$/ || first ~ /\[/)
        use[n] = add_set(use[n], def[n])
    if (op ~ /^(subs|adds|ands|bics|negs)$/) def[n] = add_set(def[n], "cc")
    if (op ~ /^(csel|csinc|csinv|csneg|cset|csetm|adc|sbc|fcsel)$/) use[n] = add_set(use[n], "cc")
}
END {
    for (i = 1; i <= n; i++) { live_in[i] = " "; live_out[i] = " " }
    do {
        changed = 0
        for (i = n; i >= 1; i--) {
            out = " "
            if (!ends[i] && i < n) out = add_set(out, live_in[i + 1])
            if (target[i] != "" && (target[i] in at)) out = add_set(out, live_in[at[target[i]]])
            if (indirect[i]) for (j = i + 1; j <= n && (opcode[j] == "b" || opcode[j] == "ret"); j++) out = add_set(out, live_in[j])
            in_ = add_set(use[i], minus_set(out, def[i]))
            if (in_ != live_in[i] || out != live_out[i]) { live_in[i] = in_; live_out[i] = out; changed = 1 }
        }
    } while (changed)
    k = split(live_in[1], entry, " ")
    for (i = 1; i <= k; i++) if (entry[i] != "x30") print "reads " entry[i]
}
' "$work/module.s" | sort -u
}

# Each asm statement of the sources that calls a loop, as facts:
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
        # A register variable holds within its function: the bindings end
        # with the definition (a closing brace in the first column).
        /^}/ { delete bound; delete init_of }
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
            }
        }' $cpp_sources
}

# The routine $1 and every routine of the list it reaches by a bl or a b
# into it (at its start or a label inside it), transitively.
routines_reached() {
    todo=$1 seen=
    while [ -n "$todo" ]; do
        set -- $todo; r=$1; shift; todo=$*
        case " $seen " in *" $r "*) continue;; esac
        seen="$seen $r"
        for c in $(awk -v routine="$r" '
                $0 ~ "^[0-9a-f]+ <" routine ">:$" { on = 1; next }
                on && /^$/ { exit }
                on && /\t(bl|b)\t/ && /<[A-Za-z_0-9]+(\+0x[0-9a-f]+)?>$/ {
                    c = $0; sub(/^.*</, "", c); sub(/(\+0x[0-9a-f]+)?>$/, "", c); print c }' "$work/module.s" | sort -u); do
            echo "$routines" | grep -qx "$c" && todo="$todo $c"
        done
    done
    echo $seen
}

status=0
fail() { echo "$*"; status=1; }

# The routines: every .global of the .S files.
routines=$(sed -n 's/^[ \t]*\.glob[a-z]*[ \t][ \t]*\([A-Za-z_][A-Za-z_0-9]*\).*/\1/p' $asm_sources | sort -u)
[ -n "$routines" ] || fail "no routine defined with .global in:$asm_sources"

asm_facts > "$work/asm"
grep -q '^statement$' "$work/asm" || fail "no asm call of a routine in:$cpp_sources"
awk '/^statement$/ { n++ } { print > ("'"$work"'/statement" n) }' "$work/asm"
for routine in $routines; do
    grep -qx "calls $routine" "$work/asm" || fail "$routine: no asm statement of$cpp_sources calls it"
done

for statement in "$work"/statement[0-9]*; do
    loop=$(sed -n 's/^calls //p' "$statement")
    [ -n "$loop" ] || { fail "an asm call with no loop named"; continue; }
    echo "$routines" | grep -qx "$loop" || { fail "$loop: called by an asm statement, but no .S file of the list defines it"; continue; }
    # A routine that calls others (bl, or b into one) touches what they
    # touch: the facts of every routine it reaches, their reads included
    # (a superset: what it sets before a call counts as read).
    reached=$(routines_reached "$loop")
    for r in $reached; do loop_facts "$r"; done | sort -u > "$work/$loop.facts"
    [ -s "$work/$loop.facts" ] || { fail "$loop: not found in $module"; continue; }
    for r in $reached; do loop_reads "$r"; done | sort -u > "$work/$loop.reads"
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
    # Every register read before it is written: an input or an in-out.
    sed -n 's/^reads //p' "$work/$loop.reads" | while read -r r; do
        if [ "$r" = cc ]; then
            echo "$loop: reads the flags before it sets them"
        else
            has "input $r" || echo "$loop: reads $r before writing it, which the asm names neither as an input nor as an in-out (\"+\") operand"
        fi
    done > "$work/unread"
    [ -s "$work/unread" ] && fail "$(cat "$work/unread")"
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

# The linked module: each bl of a routine between mov xK, x30 and mov x30,
# xK, with K neither 16 nor 17; every routine called.
awk -v routines="$(echo $routines)" '
    BEGIN { n = split(routines, r, " "); for (i = 1; i <= n; i++) listed[r[i]] = 1 }
    /^[0-9a-f]+ <[A-Za-z_0-9]+>:$/ { inside = $2; sub(/^</, "", inside); sub(/>:$/, "", inside); inside = (inside in listed) }
    /^ *[0-9a-f]+:\t/ { line = $0; sub(/^ *[0-9a-f]+:\t/, "", line); sub(/[ \t]*\/\/.*$/, "", line)
                        prev2 = prev; prev = cur; cur = line
                        if (pending) { check(cur); pending = 0 }
                        if (line ~ /^bl\t.*<[A-Za-z_0-9]+>$/) { callee = line; sub(/^.*</, "", callee); sub(/>$/, "", callee)
                                                                  if (callee in listed) { called[callee]++; if (!inside) { before = prev; pending = 1 } } } }
    function check(after,    k) {
        if (before !~ /^mov\tx[0-9]+, x30$/ || after !~ /^mov\tx30, x[0-9]+$/) {
            print "the module calls " callee " without saving x30 in a register right before and restoring it right after"; bad = 1; return }
        k = before; sub(/^mov\t/, "", k); sub(/, x30$/, "", k)
        if (after != "mov\tx30, " k) { print "the module saves the return address of " callee " in " k " but restores it from elsewhere"; bad = 1 }
        if (k == "x16" || k == "x17") { print "the module keeps the return address of " callee " in " k ", which a linker'"'"'s branch veneer may use"; bad = 1 }
    }
    END { for (c in listed) if (!(c in called)) { print "the module never calls " c; bad = 1 }
          exit bad }' "$work/module.s" || status=1

[ $status -eq 0 ] && echo "the asm calls of the loops name what the loops touch"
exit $status
