#!/bin/sh
# One version: VERSION holds it, the built bundle data carry its minor and
# micro version, and README states it and names the packages and archives
# with it. (The packages' own version is checked by deb_test.sh.)
# Usage: version_test.sh SOURCE_DIR BUNDLE_DIR
set -eu
src=$1
. "$src/tests/packaging/common.sh"

echo "$version" | grep -q -x '[0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*' || fail "VERSION is '$version', not MAJOR.MINOR.MICRO"
[ "$(wc -l < "$src/VERSION")" -eq 1 ] || fail "VERSION holds more than one line"
expect_bundle_version "$2"

readme=$src/README.md
grep -q -F "Version $version" "$readme" || fail "README does not say Version $version"
# Every package or archive name in README carries this version, and README
# names each of them.
names=$(grep -o -E 'wet-dry-stereo-lv2_[^_ ]*_(amd64|arm64|armhf)\.deb|wet_dry_stereo-[0-9][^ ]*-(linux-(x86_64|aarch64|armv7)\.tar\.gz|SHA256SUMS)' "$readme" | sort -u)
for want in "wet-dry-stereo-lv2_${version}_amd64.deb" "wet-dry-stereo-lv2_${version}_arm64.deb" \
            "wet-dry-stereo-lv2_${version}_armhf.deb" "wet_dry_stereo-$version-linux-armv7.tar.gz" \
            "wet_dry_stereo-$version-linux-x86_64.tar.gz" "wet_dry_stereo-$version-linux-aarch64.tar.gz" \
            "wet_dry_stereo-$version-SHA256SUMS"; do
    echo "$names" | grep -q -x -F "$want" || fail "README does not name $want"
done
stale=$(echo "$names" | grep -v -F -e "_${version}_" -e "-$version-" || true)
[ -z "$stale" ] || fail "README names another version: $stale"
echo "version $version in VERSION, the bundle data and README"
