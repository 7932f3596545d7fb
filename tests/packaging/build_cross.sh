#!/bin/sh
# Brings a cross build whose bundle and test programs the packages and the
# archives take (AArch64 or armhf) up to date with the sources: configures
# it with the cross compiler the first time, then builds it. A folder that is
# a build of other sources, or for another processor, is refused, not built
# over. (make test passes its own build-aarch64 and build-armhf, which it has
# just built: then this finds nothing to do.)
# Usage: build_cross.sh SOURCE_DIR BUILD_DIR aarch64-linux-gnu|arm-linux-gnueabihf
set -u
src=$1
dir=$2
target=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
case $target in
aarch64-linux-gnu) name=AArch64 ;;
arm-linux-gnueabihf) name=armhf ;;
*) fail "no cross build for $target" ;;
esac
command -v "$target-g++" > /dev/null ||
    { echo "SKIP: no $name cross compiler (scripts/install-deps.sh installs g++-$target)"; exit 77; }
mkdir -p "$dir"
log=$dir/build-cross.log
if [ -f "$dir/CMakeCache.txt" ]; then
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
    [ "$home" -ef "$src" ] || fail "$dir is a build of $home, not of $src"
    grep -q -E "^CMAKE_TOOLCHAIN_FILE:.*$target(-clang)?.cmake\$" "$dir/CMakeCache.txt" || fail "$dir is not an $name cross build"
else
    cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$target.cmake" > "$log" 2>&1 ||
        { tail -n 20 "$log"; fail "cannot configure the $name build in $dir"; }
fi
cmake --build "$dir" -j "$(nproc)" > "$log" 2>&1 || { tail -n 30 "$log"; fail "the $name build in $dir failed"; }
echo "the $name build in $dir is up to date"
