#!/bin/sh
# The search over instruction orders of the AArch64 ramp loop
# (src/mixing/engine_neon_ramp.S) on llvm-mca's six core models: builds
# bench/ramp_schedule_search.cpp with the build machine's g++ and runs it.
# Usage: bench/ramp_schedule_search.sh [file|shuffled [MOVES [SEED]]]
#   file      climb from the file's own order (the default)
#   shuffled  climb from a random order that keeps the rules (SEED picks it)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v llvm-mca-19 >/dev/null || { echo "ramp_schedule_search.sh: llvm-mca-19 not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -o "$work/search" "$here/ramp_schedule_search.cpp"
"$work/search" "$here/../src/mixing/engine_neon_ramp.S" "$@"
