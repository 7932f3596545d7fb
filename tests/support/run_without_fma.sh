#!/bin/sh
# Runs test programs on an emulated processor without AVX and FMA (qemu's
# Nehalem model): the module's loader then picks the baseline kernels and the
# software fused multiply-adds, and the real hosts of the host tests run on
# that processor too. The software-against-instruction tests skip themselves
# there: there is no instruction to compare with.
# Usage: run_without_fma.sh TEST_PROGRAM...
#        run_without_fma.sh --run COMMAND [ARG...]   one command, emulated
set -u
cpu="qemu-x86_64 -cpu Nehalem"

if [ "${1:-}" = "--run" ]; then
    shift
    program=$(command -v "$1") || { echo "$1: not found" >&2; exit 127; }
    shift
    exec $cpu "$program" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
status=0
for program in "$@"; do
    echo "== $program on $cpu"
    WDS_HOST_WRAPPER="$here/run_without_fma.sh --run" $cpu "$program" --gtest_brief=1 || status=1
done
exit $status
