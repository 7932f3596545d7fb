#!/bin/sh
# Brings the AArch64 cross build whose bundle and test programs the arm64
# package and the archives take up to date with the sources: configures it
# with the cross compiler the first time, then builds it. A folder that is a
# build of other sources is refused, not built over. (make test passes its
# own build-aarch64, which it has just built: then this finds nothing to do.)
# Usage: build_aarch64.sh SOURCE_DIR AARCH64_BUILD_DIR
set -u
src=$1
dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v aarch64-linux-gnu-g++ > /dev/null ||
    { echo "SKIP: no AArch64 cross compiler (scripts/install-deps.sh installs g++-aarch64-linux-gnu)"; exit 77; }
mkdir -p "$dir"
log=$dir/build-aarch64.log
if [ -f "$dir/CMakeCache.txt" ]; then
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
    [ "$home" -ef "$src" ] || fail "$dir is a build of $home, not of $src"
    grep -q '^CMAKE_TOOLCHAIN_FILE:.*aarch64-linux-gnu.cmake$' "$dir/CMakeCache.txt" || fail "$dir is not an AArch64 cross build"
else
    cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" > "$log" 2>&1 ||
        { tail -n 20 "$log"; fail "cannot configure the AArch64 build in $dir"; }
fi
cmake --build "$dir" -j "$(nproc)" > "$log" 2>&1 || { tail -n 30 "$log"; fail "the AArch64 build in $dir failed"; }
echo "the AArch64 build in $dir is up to date"
