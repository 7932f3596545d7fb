#!/bin/sh
# make dist's archives of the builds given (on amd64 the three: x86-64,
# AArch64, armhf; on another machine its own and those it cross-builds),
# checked against their checksum file and unpacked into temporary LV2
# folders as a user unpacks them into ~/.lv2: each holds the bundle folder
# alone, with this build's module for its processor, and lilv finds the
# plugin there (and runs the machine's own).
# Usage: archive_test.sh SOURCE_DIR BUILD_DIR [CROSS_BUILD_DIR...]
set -eu
src=$1
shift
. "$src/tests/packaging/common.sh"
for build in "$@"; do need_bundle "$build"; done

# cpu_of BUILD_DIR: the archive's name for the build's processor, its
# machine as readelf names it and its binutils prefix.
cpu_of() {
    machine=$(readelf -h "$1/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" | sed -n 's/^ *Machine: *//p')
    case $machine in
    *X86-64) echo "x86_64|Advanced Micro Devices X86-64|x86_64-linux-gnu-" ;;
    AArch64) echo "aarch64|AArch64|aarch64-linux-gnu-" ;;
    ARM) echo "armv7|ARM|arm-linux-gnueabihf-" ;;
    *) fail "$1 is built for $machine" ;;
    esac
}
host_cpu=$(dpkg --print-architecture | sed 's/^amd64$/x86_64/; s/^arm64$/aarch64/; s/^armhf$/armv7/')

package dist "$tmp/out" "$@"
sums=wet_dry_stereo-$version-SHA256SUMS
archives=""
for build in "$@"; do archives="$archives wet_dry_stereo-$version-linux-$(cpu_of "$build" | cut -d'|' -f1).tar.gz"; done
expect_files "$tmp/out" "$sums$archives"
[ "$(wc -l < "$tmp/out/$sums")" -eq $# ] || fail "$sums does not list the $# archives: $(cat "$tmp/out/$sums")"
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
    [ "$1" != "$host_cpu" ] || lilv_runs "$lv2"
    echo "$(basename "$archive") ok"
}
for build in "$@"; do
    IFS='|' read -r cpu machine tools <<CPU
$(cpu_of "$build")
CPU
    check_archive "$cpu" "$build" "$machine" "$tools"
done
