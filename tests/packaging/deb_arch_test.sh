#!/bin/sh
# make deb and make dist for the architectures of ARCH alone: what each
# would install and build (make -n), for the default (every packaged
# architecture), the machine's own alone and the cross-built one alone; a
# word that is not packaged is refused; and make deb ARCH=<the machine's>
# makes that one package and nothing else.
# Usage: deb_arch_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
. "$src/tests/packaging/common.sh"
need_bundle "$build"
# The packages are made on amd64, arm64's cross-built.
native=$(dpkg --print-architecture) cross=arm64
[ "$native" = amd64 ] || skip "the packages are made on amd64, not $native"
cross_build=$tmp/cross-build

front_door() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL NO_DEPS=1 make -C "$src" --no-print-directory JOBS=4 BUILD="$build" \
        AARCH64_BUILD="$cross_build" DIST="$tmp/out" "$@"
}

# JOB ARCH: the sets it installs | the build folders it configures | the
# folders it packages. Configured: "-B DIR" of its cmake lines, in order.
while IFS='|' read -r job arch sets builds; do
    [ -n "$job" ] || continue
    front_door -n "$job" ${arch:+ARCH="$arch"} > "$tmp/plan.log" 2>&1 || { cat "$tmp/plan.log"; fail "make -n $job ARCH=$arch failed"; }
    got_sets=$(sed -n 's/.*scripts\/install-deps.sh \([^;]*[^; ]\) *$/\1/p' "$tmp/plan.log")
    got_builds=$(grep -o -e "-B [^ ]*" "$tmp/plan.log" | sort -u | sed 's/^-B //' | tr '\n' ' ' | sed 's/ $//')
    got_packaged=$(sed -n "s|^scripts/package.sh $job $tmp/out ||p" "$tmp/plan.log")
    want_builds=$(echo "$builds" | sed "s|NATIVE|$build|; s|CROSS|$cross_build|" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
    want_packaged=$(echo "$builds" | sed "s|NATIVE|$build|; s|CROSS|$cross_build|")
    [ "$got_sets" = "$sets" ] || { cat "$tmp/plan.log"; fail "make $job ARCH=$arch installs the sets '$got_sets', not '$sets'"; }
    [ "$got_builds" = "$want_builds" ] || { cat "$tmp/plan.log"; fail "make $job ARCH=$arch builds in '$got_builds', not '$want_builds'"; }
    [ "$got_packaged" = "$want_packaged" ] || { cat "$tmp/plan.log"; fail "make $job ARCH=$arch packages '$got_packaged', not '$want_packaged'"; }
    echo "make $job${arch:+ ARCH=\"$arch\"}: installs '$sets', packages $want_packaged"
done <<EOF
deb||deb cross-$cross|NATIVE CROSS
deb|$native|deb|NATIVE
deb|$cross|deb cross-$cross|CROSS
dist|$native|build|NATIVE
dist|$cross $native|build cross-$cross|CROSS NATIVE
EOF

status=0
front_door deb ARCH="$native i386" > "$tmp/i386.log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q -F "ARCH: 'i386' is not packaged (the packaged ones: amd64 arm64" "$tmp/i386.log" ||
    { cat "$tmp/i386.log"; fail "make deb ARCH=i386: status $status, and no word of what is packaged"; }

front_door deb ARCH="$native" > "$tmp/deb.log" 2>&1 || { cat "$tmp/deb.log"; fail "make deb ARCH=$native failed"; }
expect_files "$tmp/out" "wet-dry-stereo-lv2_${version}_$native.deb"
[ ! -e "$cross_build" ] || fail "make deb ARCH=$native made the $cross build"
echo "make deb ARCH=$native makes its package alone"
