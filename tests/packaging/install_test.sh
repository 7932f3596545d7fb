#!/bin/sh
# make install into a temporary root and make install-user into a temporary
# home: lv2ls and lv2info find the plugin there through LV2_PATH, with the
# module loaded from the installed bundle; make uninstall then removes exactly
# the installed files and bundle folders, and leaves a neighbour alone.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The front door as a user calls it, with its own record of installed files so
# that the build's own record is not touched. No jobserver from ctest's caller.
front_door() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$src" --no-print-directory \
        BUILD="$build" INSTALL_RECORD="$tmp/record" "$@"
}

root=$tmp/root
home=$tmp/home
mkdir -p "$root/usr/lib/lv2/neighbour.lv2" "$home"
echo "not ours" > "$root/usr/lib/lv2/neighbour.lv2/manifest.ttl"

front_door install PREFIX=/usr DESTDIR="$root" > "$tmp/install.log"
HOME=$home front_door install-user > "$tmp/install-user.log"

expect_bundle() {
    lv2dir=$1
    files=$(cd "$lv2dir/wet_dry_stereo.lv2" && ls | sort | tr '\n' ' ')
    [ "$files" = "manifest.ttl presets.ttl wet_dry_stereo.so wet_dry_stereo.ttl " ] ||
        fail "$lv2dir/wet_dry_stereo.lv2 holds: $files"
    LV2_PATH=$lv2dir lv2ls 2>/dev/null | grep -qx "$uri" || fail "lv2ls does not find the plugin in $lv2dir"
    info=$(LV2_PATH=$lv2dir lv2info "$uri" 2>/dev/null)
    echo "$info" | grep -q "Binary: *file://$lv2dir/wet_dry_stereo.lv2/wet_dry_stereo.so" ||
        fail "lv2info does not take the module from $lv2dir: $info"
    echo "$info" | grep -q "Equal-power crossfade" || fail "lv2info lists no presets in $lv2dir"
    echo "found in $lv2dir"
}
expect_bundle "$root/usr/lib/lv2"
expect_bundle "$home/.lv2"
[ "$(wc -l < "$tmp/record")" -eq 8 ] || fail "record lists $(wc -l < "$tmp/record") files, not 8: $(cat "$tmp/record")"

front_door uninstall > "$tmp/uninstall.log"
left=$(find "$root" "$home" -type f ! -path "*/neighbour.lv2/*")
[ -z "$left" ] || fail "left after uninstall: $left"
for bundle in "$root/usr/lib/lv2/wet_dry_stereo.lv2" "$home/.lv2/wet_dry_stereo.lv2"; do
    [ ! -e "$bundle" ] || fail "bundle folder left: $bundle"
done
[ "$(cat "$root/usr/lib/lv2/neighbour.lv2/manifest.ttl")" = "not ours" ] || fail "neighbour bundle touched"
[ ! -e "$tmp/record" ] || fail "record kept after uninstall"
echo "install, install-user and uninstall ok"
