#!/bin/sh
# memcheck_inexact.sh's verdicts, with a stand-in for valgrind and for a
# GoogleTest program: a memory error fails; a case failing under valgrind
# alone is named and passes; a case failing without valgrind too fails; a
# failure that names no case, or a crash, fails; a clean run passes.
# Usage: memcheck_inexact_test.sh MEMCHECK_INEXACT_SH
set -u
script=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The stand-in valgrind runs the program with FAKE_UNDER_VALGRIND=1 and exits
# with FAKE_VALGRIND_STATUS when that is set (a memory error: 99).
cat > "$tmp/valgrind" <<'STANDIN'
#!/bin/sh
while [ "${1#-}" != "$1" ]; do shift; done
FAKE_UNDER_VALGRIND=1 "$@"
status=$?
[ -z "${FAKE_VALGRIND_STATUS:-}" ] || exit "$FAKE_VALGRIND_STATUS"
exit $status
STANDIN
# The stand-in program: under valgrind it fails the cases of FAKE_FAILING
# (comma-separated; GoogleTest's summary), natively those of FAKE_NATIVE_FAILING among the
# ones its filter names; FAKE_CRASH makes it die of SIGSEGV's status.
cat > "$tmp/program" <<'STANDIN'
#!/bin/sh
[ -z "${FAKE_CRASH:-}" ] || exit 139
filter=""
for a in "$@"; do case $a in --gtest_filter=*) filter=${a#--gtest_filter=} ;; esac; done
if [ -n "${FAKE_UNDER_VALGRIND:-}" ]; then failing=$(echo "${FAKE_FAILING:-}" | tr ',' ' ')
else failing=""; for c in $(echo "$filter" | tr ':' ' '); do
    case " $(echo "${FAKE_NATIVE_FAILING:-}" | tr ',' ' ') " in *" $c "*) failing="$failing $c" ;; esac; done
fi
echo "[==========] Running 3 tests from 1 test suite."
[ -z "$failing" ] || [ -z "${FAKE_NO_NAMES:-}" ] || exit 1
for c in $failing; do echo "[  FAILED  ] $c (5 ms)"; done
echo "[==========] 3 tests from 1 test suite ran. (10 ms total)"
[ -n "$failing" ] || { echo "[  PASSED  ] 3 tests."; exit 0; }
echo "[  FAILED  ] $(echo $failing | wc -w) tests, listed below:"
for c in $failing; do echo "[  FAILED  ] $c, where GetParam() = 4"; done
exit 1
STANDIN
chmod +x "$tmp/valgrind" "$tmp/program"
# WHAT|environment|expected status (0 passes, 1 fails)|a line the output must hold
while IFS='|' read -r what vars want says; do
    env $vars sh "$script" "$tmp/valgrind" "$tmp/program" > "$tmp/out.log" 2>&1
    got=$?
    [ "$got" -eq "$want" ] || { cat "$tmp/out.log"; fail "$what: status $got, not $want"; }
    grep -q -F "$says" "$tmp/out.log" || { cat "$tmp/out.log"; fail "$what: the output does not say '$says'"; }
    echo "$what: status $got, says '$says'"
done <<TABLE
clean run|FAKE_FAILING=|0|[  PASSED  ]
a memory error|FAKE_VALGRIND_STATUS=99|1|found memory errors or leaks
a memory error beside a failing case|FAKE_VALGRIND_STATUS=99 FAKE_FAILING=Bits.One|1|found memory errors or leaks
one case differs under valgrind alone|FAKE_FAILING=Bits.One|0|pass without it: Bits.One
two cases differ under valgrind alone|FAKE_FAILING=Bits.One,Nan/Two.Three/1|0|2 case(s) differ under valgrind alone
a case fails without valgrind too|FAKE_FAILING=Bits.One,Bits.Two FAKE_NATIVE_FAILING=Bits.Two|1|fail without valgrind too
a failure naming no case|FAKE_FAILING=Bits.One FAKE_NO_NAMES=1 FAKE_VALGRIND_STATUS=1|1|names no failed case
a crash|FAKE_CRASH=1|1|exited with status 139
TABLE
