#!/bin/sh
# valgrind memcheck on a GoogleTest program where valgrind does not run the
# program's arithmetic as the processor does (on AArch64 and 32-bit ARM it
# does not keep every fused multiply-add's single rounding nor the
# processor's NaN handling), so that cases comparing bits may fail under it
# alone. Any memory error or leak fails (valgrind's status 99). A case that
# fails under valgrind is run again without it: a case that passes there is
# valgrind's arithmetic, named and not counted; one that fails there too
# fails the test. Anything else from the run under valgrind (no summary of
# the failed cases, a crash) fails.
# Usage: memcheck_inexact.sh VALGRIND PROGRAM
set -u
valgrind=$1
program=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$valgrind" -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
    "$program" > "$log" 2>&1
status=$?
case $status in
0) cat "$log"; exit 0 ;;
99) cat "$log"; echo "FAIL: memcheck found memory errors or leaks in $program"; exit 1 ;;
1) ;;
*) cat "$log"; echo "FAIL: $program under valgrind exited with status $status"; exit 1 ;;
esac
# GoogleTest's summary: "[  FAILED  ] Suite.Case" or "..., where GetParam() = ...".
failed=$(sed -n '/^\[==========\]/,$ s/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$log" | grep -v '^[0-9]*$' | sort -u)
if [ -z "$failed" ]; then
    cat "$log"; echo "FAIL: $program failed under valgrind, and names no failed case"; exit 1
fi
# The same cases without valgrind.
filter=$(echo "$failed" | tr '\n' ':' | sed 's/:$//')
if ! "$program" --gtest_filter="$filter" > "$log.native" 2>&1; then
    cat "$log.native"; rm -f "$log.native"
    echo "FAIL: these cases fail without valgrind too: $filter"; exit 1
fi
rm -f "$log.native"
grep -E "^\[  PASSED  \]|^\[==========\] .* ran" "$log" || true
echo "memcheck: no memory error or leak in $program; $(echo "$failed" | wc -l) case(s) differ under valgrind alone" \
    "(its arithmetic is not the processor's here) and pass without it: $filter"
