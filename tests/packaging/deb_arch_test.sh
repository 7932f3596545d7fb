#!/bin/sh
# make deb and make dist for the architectures of ARCH alone: what each
# would install and build (make -n), for the default (every packaged
# architecture), the machine's own alone and cross-built ones alone; a word
# that is not packaged is refused; and make deb ARCH=<the machine's> makes
# that one package and nothing else.
# Usage: deb_arch_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
. "$src/tests/packaging/common.sh"
need_bundle "$build"
# The packages are made on amd64, the others cross-built.
native=$(dpkg --print-architecture)
[ "$native" = amd64 ] || skip "the packages are made on amd64, not $native"
arm64_build=$tmp/arm64-build armhf_build=$tmp/armhf-build

front_door() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL NO_DEPS=1 make -C "$src" --no-print-directory JOBS=4 BUILD="$build" \
        AARCH64_BUILD="$arm64_build" ARMHF_BUILD="$armhf_build" DIST="$tmp/out" "$@"
}
# folders NAME...: the build folders of these architectures.
folders() { echo "$*" | sed "s|amd64|$build|; s|arm64|$arm64_build|; s|armhf|$armhf_build|"; }

# JOB|ARCH|the install-deps.sh sets it installs|the architectures it builds
# and packages, in order. Built: the "-B DIR" of its cmake lines.
while IFS='|' read -r job arch sets archs; do
    front_door -n "$job" ${arch:+ARCH="$arch"} > "$tmp/plan.log" 2>&1 || { cat "$tmp/plan.log"; fail "make -n $job ARCH=$arch failed"; }
    got_sets=$(sed -n 's/.*scripts\/install-deps.sh \([^;]*[^; ]\) *$/\1/p' "$tmp/plan.log")
    got_builds=$(grep -o -e "-B [^ ]*" "$tmp/plan.log" | sed 's/^-B //' | sort -u | tr '\n' ' ' | sed 's/ $//')
    got_packaged=$(sed -n "s|^scripts/package.sh $job $tmp/out ||p" "$tmp/plan.log")
    want_packaged=$(folders "$archs")
    want_builds=$(echo "$want_packaged" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
    what="make $job${arch:+ ARCH=\"$arch\"}"
    [ "$got_sets" = "$sets" ] || { cat "$tmp/plan.log"; fail "$what installs the sets '$got_sets', not '$sets'"; }
    [ "$got_builds" = "$want_builds" ] || { cat "$tmp/plan.log"; fail "$what builds in '$got_builds', not '$want_builds'"; }
    [ "$got_packaged" = "$want_packaged" ] || { cat "$tmp/plan.log"; fail "$what packages '$got_packaged', not '$want_packaged'"; }
    echo "$what: installs '$sets', builds and packages $archs"
done <<TABLE
deb||deb cross-arm64 cross-armhf|amd64 arm64 armhf
deb|amd64|deb|amd64
deb|arm64|deb cross-arm64|arm64
deb|armhf amd64|deb cross-armhf|armhf amd64
dist|amd64|build|amd64
dist|arm64 amd64|build cross-arm64|arm64 amd64
TABLE

status=0
front_door deb ARCH="$native i386" > "$tmp/i386.log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q -F "ARCH: 'i386' is not packaged (the packaged ones: amd64 arm64 armhf)" "$tmp/i386.log" ||
    { cat "$tmp/i386.log"; fail "make deb ARCH=i386: status $status, and no word of what is packaged"; }

front_door deb ARCH="$native" > "$tmp/deb.log" 2>&1 || { cat "$tmp/deb.log"; fail "make deb ARCH=$native failed"; }
expect_files "$tmp/out" "wet-dry-stereo-lv2_${version}_$native.deb"
[ ! -e "$arm64_build" ] && [ ! -e "$armhf_build" ] || fail "make deb ARCH=$native made a cross build"
echo "make deb ARCH=$native makes its package alone"
