#!/bin/sh
# Every block length on paper, steady and ramp: bench/neon_block_mca.sh over
# each n from FROM to TO (default 1 to 1024, the longest block its driver
# runs), traced JOBS at a time (default: the processors there are), printing
# only the blocks over LIMIT of the ideal (default 1.15) and the worst ratio
# of each model. A check of a build, too slow for make bench: the 2048 blocks
# took 77 s on 15 processors, and would take some 7 minutes on 2.
# Usage: bench/neon_block_sweep.sh MODULE [FROM TO]   (LIMIT=1.15 JOBS=...)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: $0 MODULE [FROM TO]" >&2; exit 2; }
exec "$here/neon_block_mca.sh" --over "${LIMIT:-1.15}" "$1" $(seq "${2:-1}" "${3:-1024}")
