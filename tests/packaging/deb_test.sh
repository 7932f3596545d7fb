#!/bin/sh
# make deb's packaging of one build, unpacked into a temporary root with
# dpkg-deb -x (nothing is installed): the control data, exactly the files it
# should hold, lintian without errors or warnings, and the packaged module
# put through the module tests of that build (natively for the machine's own
# processor; under qemu for AArch64 on another machine, and for armhf on a
# core of each of its module's builds); for the machine's own package also
# lilv's hosts and checks on the unpacked tree. For armhf built on another
# machine the package also goes into a fresh armhf root with Debian's armhf
# lilv, whose lv2apply runs the installed module under qemu-arm and must
# give the same bits as the machine's own build's module in its lv2apply.
# Usage: deb_test.sh SOURCE_DIR BUILD_DIR [NATIVE_BUILD_DIR]
#   NATIVE_BUILD_DIR (armhf on another machine): the machine's own build,
#   with its bundle and wav_equal; its folder debs-armhf keeps the fetched
#   armhf .debs between runs.
set -eu
src=$1
build=$2
native=${3:-}
. "$src/tests/packaging/common.sh"
. "$src/tests/packaging/foreign_root.sh"
need_bundle "$build"

package deb "$tmp/out" "$build"
deb=$(ls "$tmp/out"/*.deb)
arch=$(dpkg-deb -f "$deb" Architecture)
# cores: the qemu-arm cores (QEMU_CPU) the module tests run on, one pass
# each; "default" is the emulator's own choice.
cores=default
case $arch in
amd64) machine="Advanced Micro Devices X86-64" tools=x86_64-linux-gnu- run="" ;;
# As the toolchain files run the AArch64 and armhf test programs: armhf on
# Cortex-A8 (the software fused multiply-adds) and Cortex-A15 (VFPv4's).
arm64) machine=AArch64 tools=aarch64-linux-gnu- run="qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
armhf) machine=ARM tools=arm-linux-gnueabihf- run="qemu-arm -L /usr/arm-linux-gnueabihf" cores="cortex-a8 cortex-a15" ;;
*) fail "package for $arch" ;;
esac
# The machine's own package: its module tests run natively, once.
host_arch=$(dpkg --print-architecture)
if [ "$arch" = "$host_arch" ]; then run="" cores=default; fi
pkg=wet-dry-stereo-lv2
[ "$(basename "$deb")" = "${pkg}_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

# Control data: the release's version, a section and a description.
for field in "Package $pkg" "Version $version" "Section sound" "Priority optional"; do
    [ "$(dpkg-deb -f "$deb" "${field% *}")" = "${field#* }" ] || fail "${field% *} is $(dpkg-deb -f "$deb" "${field% *}")"
done
dpkg-deb -f "$deb" Description | grep -q "LV2" || fail "the description does not say it is an LV2 plugin"
# It names every host the host tests run the plugin in.
for host in "Ardour 7 and 8" jalv ecasound lv2file lv2proc ffmpeg PipeWire lv2apply; do
    dpkg-deb -f "$deb" Description | grep -q -F "$host" || fail "the description does not name $host"
done

root=$tmp/root
dpkg-deb -x "$deb" "$root"
lv2=$root/usr/lib/lv2
module=$lv2/wet_dry_stereo.lv2/wet_dry_stereo.so
doc=usr/share/doc/$pkg
expect_files "$root" "$(for f in $bundle_files; do printf 'usr/lib/lv2/wet_dry_stereo.lv2/%s ' "$f"; done)
    $doc/README.md.gz $doc/changelog.gz $doc/copyright $doc/examples/wet-dry-stereo.conf
    usr/share/lintian/overrides/$pkg"

# Depends: the C library alone, of exactly the newest symbol version the
# module takes from it.
depends=$(dpkg-deb -f "$deb" Depends)
needs=$(readelf -V -W "$module" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -u -V | tail -n 1)
floor=$(echo "$depends" | sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p')
[ -n "$floor" ] || fail "Depends is '$depends', not the C library alone"
[ "$floor" = "$needs" ] || fail "Depends: libc6 (>= $floor), but the module needs GLIBC_$needs: no more, no less"

# The licence and the README as the source has them; the changelog names
# this release.
sed '1,/^Copyright (c) /d' "$src/LICENSE" | grep . | while IFS= read -r line; do
    grep -q -x -F " $line" "$root/$doc/copyright" || fail "copyright lacks the licence line: $line"
done
grep -q -x 'License: ISC' "$root/$doc/copyright" || fail "copyright does not name the ISC licence"
# The README is the user's, compressed as Debian asks (gzip -9n: no name,
# no time, the best compression), and names every port and every preset the
# bundle has.
zcat "$root/$doc/README.md.gz" | cmp -s "$src/docs/user-readme.md" - || fail "the packaged README is not docs/user-readme.md"
[ "$(od -An -tx1 -j3 -N6 "$root/$doc/README.md.gz" | tr -d ' ')" = 000000000002 ] ||
    fail "README.md.gz carries a name or a time, or is not compressed with -9"
for ttl in wet_dry_stereo.ttl:lv2plug.in/ns/lv2core#name presets.ttl:www.w3.org/2000/01/rdf-schema#label; do
    sordi "$lv2/wet_dry_stereo.lv2/${ttl%%:*}" 2>/dev/null | grep -F "<http://${ttl#*:}>" | sed 's/.*> "\([^"]*\)".*/\1/'
done | while IFS= read -r name; do
    zcat "$root/$doc/README.md.gz" | grep -q -F "$name" || fail "the packaged README does not name '$name'"
done
# PipeWire's configuration as the source has it, where that README and the
# description say it is.
cmp -s "$src/docs/pipewire/wet-dry-stereo.conf" "$root/$doc/examples/wet-dry-stereo.conf" ||
    fail "the packaged example is not docs/pipewire/wet-dry-stereo.conf"
for text in "$(zcat "$root/$doc/README.md.gz")" "$(dpkg-deb -f "$deb" Description)"; do
    echo "$text" | grep -q -F "/$doc/examples/" || fail "the README or the description does not point to /$doc/examples/"
done
zcat "$root/$doc/changelog.gz" | head -n 1 | grep -q -F "$pkg ($version)" || fail "changelog does not start with $version"

lintian -I --pedantic "$deb" > "$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports errors or cannot run"; }
grep -v 'running with root privileges' "$tmp/lintian.log" || true
! grep -q '^[EW]:' "$tmp/lintian.log" || fail "lintian reports errors or warnings"

expect_bundle_version "$lv2/wet_dry_stereo.lv2"
expect_build_module "$module" "$build" "$machine" "$tools"
"$src/tests/module/check_module_symbols.sh" "$module" || fail "the packaged module's symbols"

# A test program of the build.
program() {
    found=$(find "$build/tests" -name "$1" -type f -perm -u+x | head -n 1)
    [ -n "$found" ] || fail "no $1 in $build/tests (build the tests first)"
    echo "$found"
}

# The module tests of the build, on the packaged module. They must take it
# from WDS_MODULE: a missing module fails them.
plugin_test=$(program plugin_test)
# shellcheck disable=SC2086
if WDS_MODULE=$tmp/missing.so $run "$plugin_test" --gtest_brief=1 > /dev/null 2>&1; then
    fail "plugin_test passes without a module: it does not take WDS_MODULE"
fi
for core in $cores; do
    for t in plugin_test fp_mode_test vector_test differential_test concurrency_test gain_law_rules_test; do
        program=$(program "$t")
        on=""
        [ "$core" = default ] || on=" on $core"
        # shellcheck disable=SC2086
        (if [ "$core" != default ]; then export QEMU_CPU=$core; fi
         WDS_MODULE=$module WDS_DIFFERENTIAL_SCALE=0.25 $run "$program" --gtest_brief=1) > "$tmp/$t.log" 2>&1 ||
            { cat "$tmp/$t.log"; fail "$t on the packaged module$on"; }
        echo "$t passes on the packaged module$on"
    done
done

lilv_finds "$lv2"
if [ "$arch" = "$host_arch" ]; then
    # lilv loads and runs the module from the unpacked tree: lv2apply, and
    # the linter's and the presets' checks.
    lilv_runs "$lv2"
    for t in lint_test preset_test readme_tables_test; do
        program=$(program "$t")
        LV2_PATH=$lv2 "$program" --gtest_brief=1 > "$tmp/$t.log" 2>&1 || { cat "$tmp/$t.log"; fail "$t on the unpacked tree"; }
        echo "$t passes on the unpacked tree"
    done
fi
if [ "$arch" = armhf ] && [ "$host_arch" != armhf ]; then
    started=$(date +%s)
    [ -n "$native" ] || fail "the armhf package's test takes the machine's own build as its third argument"
    [ -f "$native/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" ] || fail "no $host_arch bundle in $native/lv2/"
    wav_equal=$(find "$native/tests" -name wav_equal -type f -perm -u+x | head -n 1)
    [ -n "$wav_equal" ] || fail "no wav_equal in $native/tests (build the tests first)"
    # The root is on a tmpfs: on ext4 a directory's entries carry 64-bit
    # offsets, which a 32-bit readdir under qemu-user cannot return
    # (EOVERFLOW), so lilv would find no bundle in the root's LV2 folder.
    [ -d /dev/shm ] && [ -w /dev/shm ] || fail "no writable /dev/shm for the armhf root (lilv's folder listing needs a tmpfs)"
    armroot=$(mktemp -d /dev/shm/wds-armhf-root.XXXXXX)
    trap 'rm -rf "$tmp" "$armroot"' EXIT
    debs=$(fetch_debs armhf "$native/debs-armhf" lilv-utils)
    # shellcheck disable=SC2086
    make_root "$armroot" $debs "$deb"
    arm_lv2apply=$armroot/usr/bin/lv2apply
    [ "$(readelf -h "$arm_lv2apply" | sed -n 's/^ *Machine: *//p')" = ARM ] || fail "the root's lv2apply is not an ARM program"
    # The root's C library is one the package's Depends accepts.
    libc=$(echo "$debs" | grep '/libc6_')
    dpkg --compare-versions "$(dpkg-deb -f "$libc" Version)" ge "$floor" ||
        fail "the root's libc6 $(dpkg-deb -f "$libc" Version) is older than the package's Depends ($depends)"
    lv2_root=$armroot/usr/lib/lv2
    sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$tmp/in4.wav" \
        synth 0.5 sine 440 sine 661 whitenoise pinknoise gain -12 2> "$tmp/sox.log" || fail "sox: $(cat "$tmp/sox.log")"
    # Both lv2apply are lilv's same release and run the same blocks, so the
    # outputs match from the first frame on: the glide too.
    for setting in "0.3 0.8 0.5 0" "-0.6 1.7 0.2 1" "1 0.5 1 0"; do
        # shellcheck disable=SC2086
        set -- $setting
        controls="-c mix $1 -c level $2 -c law $3 -c balance_mode $4"
        # shellcheck disable=SC2086
        LV2_PATH=$native/lv2 lv2apply -i "$tmp/in4.wav" -o "$tmp/amd64.wav" $controls "$uri" > "$tmp/ref.log" 2>&1 ||
            { cat "$tmp/ref.log"; fail "the $host_arch lv2apply cannot run the $host_arch build's module"; }
        for core in cortex-a8 cortex-a15; do
            # shellcheck disable=SC2086
            QEMU_CPU=$core LV2_PATH=$lv2_root qemu-arm -L "$armroot" "$arm_lv2apply" -i "$tmp/in4.wav" -o "$tmp/armhf.wav" \
                $controls "$uri" > "$tmp/armhf.log" 2>&1 ||
                { cat "$tmp/armhf.log"; fail "the armhf lv2apply on $core cannot run the installed module"; }
            "$wav_equal" "$tmp/amd64.wav" 0 "$tmp/armhf.wav" > "$tmp/compare.log" 2>&1 ||
                fail "armhf lv2apply $(dpkg-deb -f "$(echo "$debs" | grep '/lilv-utils_')" Version) on $core, $controls: not the bits of $host_arch's lv2apply $(dpkg-query -W -f '${Version}' lilv-utils 2>/dev/null): $(cat "$tmp/compare.log")"
            echo "armhf lv2apply on $core in the armhf root, $controls: $(cat "$tmp/compare.log")"
        done
    done
    echo "the armhf root and its lv2apply runs took $(($(date +%s) - started)) s"
fi
echo "$(basename "$deb") ok: $depends; $(dpkg-deb -f "$deb" Installed-Size) KiB"
