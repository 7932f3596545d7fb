#!/bin/sh
# make dist's archives of the three builds, checked against their checksum file
# and unpacked into temporary LV2 folders as a user unpacks them into ~/.lv2:
# each holds the bundle folder alone, with this build's module for its
# processor, and lilv finds the plugin there (and runs it on x86-64).
# Usage: archive_test.sh SOURCE_DIR BUILD_DIR AARCH64_BUILD_DIR ARMHF_BUILD_DIR
set -eu
src=$1
. "$src/tests/packaging/common.sh"
need_bundle "$2"
need_bundle "$3"
need_bundle "$4"

package dist "$tmp/out" "$2" "$3" "$4"
sums=wet_dry_stereo-$version-SHA256SUMS
expect_files "$tmp/out" "$sums wet_dry_stereo-$version-linux-x86_64.tar.gz wet_dry_stereo-$version-linux-aarch64.tar.gz
    wet_dry_stereo-$version-linux-armv7.tar.gz"
[ "$(wc -l < "$tmp/out/$sums")" -eq 3 ] || fail "$sums does not list the three archives: $(cat "$tmp/out/$sums")"
(cd "$tmp/out" && sha256sum --strict --quiet -c "$sums") || fail "the archives do not match $sums"

# check_archive CPU BUILD_DIR MACHINE TOOLS_PREFIX
check_archive() {
    archive=$tmp/out/wet_dry_stereo-$version-linux-$1.tar.gz
    lv2=$tmp/$1/.lv2
    mkdir -p "$lv2"
    tar -xzf "$archive" -C "$lv2"
    expect_files "$lv2" "$(for f in $bundle_files LICENSE; do printf 'wet_dry_stereo.lv2/%s ' "$f"; done)"
    cmp -s "$src/LICENSE" "$lv2/wet_dry_stereo.lv2/LICENSE" || fail "the archive's LICENSE is not the source's"
    expect_bundle_version "$lv2/wet_dry_stereo.lv2"
    expect_build_module "$lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" "$2" "$3" "$4"
    lilv_finds "$lv2"
    [ "$1" != x86_64 ] || lilv_runs "$lv2"
    echo "$(basename "$archive") ok"
}
check_archive x86_64 "$2" "Advanced Micro Devices X86-64" x86_64-linux-gnu-
check_archive aarch64 "$3" AArch64 aarch64-linux-gnu-
check_archive armv7 "$4" ARM arm-linux-gnueabihf-
