#!/bin/sh
# The front door on each processor the project packages, as make plans it
# (make -n with NATIVE_ARCH set, as dpkg --print-architecture gives it on
# that machine, and the cross compilers found there given as
# CROSS_INSTALLED): the folders make test builds and the suites it runs (the
# machine's own natively, never built and emulated again), what it says it
# emulates, make deb's and make dist's default packages, and the
# install-deps.sh sets each host takes (no cross C library or qemu for the
# machine's own processor). Runs on any machine: nothing is built.
# Usage: host_arch_test.sh SOURCE_DIR
set -eu
src=$1
. "$src/tests/packaging/common.sh"
aarch64_build=$tmp/build-aarch64 armhf_build=$tmp/build-armhf build=$tmp/build

plan() { # NATIVE CROSS_INSTALLED JOB [VARIABLE=VALUE...]
    native=$1 installed=$2 job=$3; shift 3
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL NO_DEPS=1 make -C "$src" --no-print-directory -n JOBS=4 BUILD="$build" \
        AARCH64_BUILD="$aarch64_build" ARMHF_BUILD="$armhf_build" DIST="$tmp/out" NATIVE_ARCH="$native" \
        CROSS_INSTALLED="$installed" "$job" "$@" > "$tmp/plan.log" 2>&1 ||
        { cat "$tmp/plan.log"; fail "make -n $job on $native failed"; }
}
# names FOLDER...: the build folders by name (build, build-aarch64, build-armhf).
names() { echo "$*" | sed "s|$tmp/||g"; }

# NATIVE|CROSS_INSTALLED|the folders make test configures|the folders it runs
# ctest in, in order|what it says it emulates|what it must not say
while IFS='|' read -r native installed builds runs says never; do
    plan "$native" "$installed" test
    got_builds=$(names "$(grep -o -e "-B [^ ]*" "$tmp/plan.log" | sed 's/^-B //' | sort -u | tr '\n' ' ' | sed 's/ $//')")
    got_runs=$(names "$(sed -n 's/^cd \([^ ]*\) && ctest .*/\1/p' "$tmp/plan.log" | tr '\n' ' ' | sed 's/ $//')")
    got_sets=$(sed -n 's/.*WDS_HOST_ARCH=\([a-z0-9]*\) scripts\/install-deps.sh \([^;]*[^; ]\) *$/\1 \2/p' "$tmp/plan.log")
    [ "$got_builds" = "$builds" ] || { cat "$tmp/plan.log"; fail "make test on $native configures '$got_builds', not '$builds'"; }
    [ "$got_runs" = "$runs" ] || { cat "$tmp/plan.log"; fail "make test on $native runs ctest in '$got_runs', not '$runs'"; }
    [ "$got_sets" = "$native test" ] || { cat "$tmp/plan.log"; fail "make test on $native installs '$got_sets', not '$native test'"; }
    said=$(sed -n 's/^echo "\(make test: .*\)"$/\1/p' "$tmp/plan.log")
    echo "$said" | grep -q -F "$says" || fail "make test on $native says '$said', not '$says'"
    [ -z "$never" ] || ! echo "$said" | grep -q -F "$never" || fail "make test on $native says '$said', with '$never'"
    echo "make test on $native: configures $got_builds, runs $got_runs; $said"
done <<TABLE
amd64||build build-aarch64 build-armhf|build-aarch64 build-armhf build|the amd64 tests natively, and older x86-64 processors under qemu-x86_64; emulated: the AArch64 one under qemu-aarch64 (and its Cortex-A53 and A72); emulated: the armhf one under qemu-arm on Cortex-A7, A8, A9 and A15|
arm64|armhf|build build-armhf|build-armhf build|the arm64 tests natively; emulated: the armhf one under qemu-arm|AArch64
arm64||build build-armhf|build-armhf build|the arm64 tests natively; emulated: the armhf one under qemu-arm|qemu-aarch64
armhf||build|build|the armhf tests natively|emulated
armhf|arm64|build|build|the armhf tests natively|emulated
TABLE

# make test-native configures build/ with build/'s own cross folders, so that
# no earlier make test's folders in its cache are taken.
for native in amd64 arm64 armhf; do
    plan "$native" "" test-native
    grep -q -F -e "-DWDS_AARCH64_BUILD_DIR=$build/aarch64 -DWDS_ARMHF_BUILD_DIR=$build/armhf" "$tmp/plan.log" ||
        { cat "$tmp/plan.log"; fail "make test-native on $native does not name build/'s own cross folders"; }
    [ "$(grep -c 'ctest' "$tmp/plan.log")" -eq 1 ] || { cat "$tmp/plan.log"; fail "make test-native on $native runs more than one suite"; }
done
echo "make test-native takes build/'s own cross folders on amd64, arm64 and armhf"

# NATIVE|CROSS_INSTALLED|JOB|the sets it installs|the folders it packages, in
# order (the machine's own is build)|what it says it leaves out
while IFS='|' read -r native installed job sets packaged left; do
    plan "$native" "$installed" "$job"
    got_sets=$(sed -n 's/.*scripts\/install-deps.sh \([^;]*[^; ]\) *$/\1/p' "$tmp/plan.log")
    got_packaged=$(names "$(sed -n "s|^scripts/package.sh $job $tmp/out ||p" "$tmp/plan.log")")
    said=$(sed -n "s/^echo \"\(make $job: .*\)\"$/\1/p" "$tmp/plan.log")
    [ "$got_sets" = "$sets" ] || { cat "$tmp/plan.log"; fail "make $job on $native ($installed) installs '$got_sets', not '$sets'"; }
    [ "$got_packaged" = "$packaged" ] || { cat "$tmp/plan.log"; fail "make $job on $native ($installed) packages '$got_packaged', not '$packaged'"; }
    if [ -n "$left" ]; then
        echo "$said" | grep -q -F "$left left out" || { cat "$tmp/plan.log"; fail "make $job on $native does not say that $left is left out"; }
    else
        [ -z "$said" ] || fail "make $job on $native ($installed) says '$said'"
    fi
    echo "make $job on $native with cross compilers for '$installed': installs '$sets', packages $got_packaged${said:+; $said}"
done <<TABLE
amd64||deb|deb cross-arm64 cross-armhf|build build-aarch64 build-armhf|
amd64|arm64|dist|build cross-arm64 cross-armhf|build build-aarch64 build-armhf|
arm64||deb|deb|build|armhf
arm64|armhf|deb|deb cross-armhf|build build-armhf|
arm64|armhf|dist|build cross-armhf|build build-armhf|
armhf||deb|deb|build|arm64
armhf|arm64|deb|deb cross-arm64|build-aarch64 build|
TABLE
for native in arm64 armhf; do
    status=0
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL NO_DEPS=1 make -C "$src" -n NATIVE_ARCH=$native deb ARCH=amd64 > "$tmp/amd64.log" 2>&1 ||
        status=$?
    [ "$status" -eq 2 ] && grep -q -F "ARCH: no build for 'amd64' on $native" "$tmp/amd64.log" ||
        { cat "$tmp/amd64.log"; fail "make deb ARCH=amd64 on $native: status $status, and no word that there is no build"; }
done
echo "make deb ARCH=amd64 on arm64 and armhf says there is no build for it"

# HOST|SET|packages it must take|packages it must not take
while IFS='|' read -r host set takes never; do
    got=" $(WDS_HOST_ARCH=$host "$src/scripts/install-deps.sh" list $set | tr '\n' ' ')"
    for p in $takes; do
        case $got in *" $p "*) ;; *) fail "install-deps.sh on $host: set $set lacks $p (it has:$got)" ;; esac
    done
    for p in $never; do
        case $got in *" $p "*) fail "install-deps.sh on $host: set $set takes $p" ;; esac
    done
    echo "install-deps.sh on $host: $set takes $takes${never:+, not $never}"
done <<TABLE
amd64|test|qemu-user g++-aarch64-linux-gnu libc6-arm64-cross g++-arm-linux-gnueabihf libc6-armhf-cross valgrind|
arm64|test|qemu-user g++-arm-linux-gnueabihf libc6-armhf-cross valgrind|g++-aarch64-linux-gnu binutils-aarch64-linux-gnu libc6-arm64-cross
armhf|test|valgrind g++ lv2-dev|qemu-user g++-aarch64-linux-gnu libc6-arm64-cross g++-arm-linux-gnueabihf libc6-armhf-cross
arm64|cross-arm64|g++ lv2-dev|g++-aarch64-linux-gnu libc6-arm64-cross
armhf|cross-armhf|g++ lv2-dev|g++-arm-linux-gnueabihf libc6-armhf-cross
arm64|cross-armhf|g++-arm-linux-gnueabihf libc6-armhf-cross|
arm64|build|g++ cmake make pkg-config lv2-dev|qemu-user
TABLE
