#!/bin/sh
# These sources as a fresh clone has them, as a tar stream on standard
# output: everything but .git and the build folders (build, build-*). For
# the jobs that give a throwaway user a copy of their own to build in:
#   scripts/sources-tar.sh | tar -C DEST -xf -
# Usage: scripts/sources-tar.sh
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
exec tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - .
