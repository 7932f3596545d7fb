#!/bin/sh
# Release packages made from built bundles: a Debian package per processor
# (deb) or an archive per processor to unpack into ~/.lv2, with a SHA-256
# checksum file (dist). The processor is read from each bundle's module, the
# version from VERSION; nothing is downloaded.
# Usage: scripts/package.sh deb|dist OUT_DIR BUILD_DIR...
#   for example: scripts/package.sh deb build/dist build build-aarch64 build-armhf
set -eu
what=$1
out=$2
shift 2
[ $# -gt 0 ] || { echo "usage: $0 deb|dist OUT_DIR BUILD_DIR..." >&2; exit 2; }

src=$(cd "$(dirname "$0")/.." && pwd)
version=$(cat "$src/VERSION")
bundle=wet_dry_stereo.lv2
# The project makes its own Debian packages: they are native ones, whose
# version is the release's, without a Debian revision.
package=wet-dry-stereo-lv2
# The project has no public address yet (no web page, no mail address), so
# the packages name the maintainer alone and no homepage. Debian's tools ask
# for an address beside the name: the package tells lintian why it has none.
maintainer="Wet/Dry Stereo team"
# File times, the changelog's date and the archives' metadata are those of
# the last commit, so that the same tree gives the same packages.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || stat -c %Y "$src/VERSION")}
export SOURCE_DATE_EPOCH="$epoch"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# processor MODULE: sets deb_arch, cpu (the archive's name for it), the
# binutils prefix for it and the folder of its C library (for a cross build,
# the cross toolchain's).
processor() {
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    case $machine in
    *X86-64) deb_arch=amd64 cpu=x86_64 tools=x86_64-linux-gnu- libs=/lib/x86_64-linux-gnu ;;
    AArch64) deb_arch=arm64 cpu=aarch64 tools=aarch64-linux-gnu- libs=/usr/aarch64-linux-gnu/lib ;;
    # 32-bit ARM: the module is built for ARMv7-A with VFPv3 and hard float,
    # Debian's armhf.
    ARM) deb_arch=armhf cpu=armv7 tools=arm-linux-gnueabihf- libs=/usr/arm-linux-gnueabihf/lib ;;
    *) echo "package: $1 is built for $machine, which is not packaged" >&2; exit 1 ;;
    esac
    # The machine's own processor: its own C library, not a cross one.
    if [ "$deb_arch" = "$(dpkg --print-architecture 2>/dev/null)" ]; then libs=/lib/${tools%-}; fi
}

# stage_bundle BUILD_DIR DEST: the built bundle, its module stripped as
# Debian strips shared objects, files 0644 and folders 0755.
stage_bundle() {
    from=$1/lv2/$bundle
    [ -f "$from/wet_dry_stereo.so" ] || { echo "package: no built bundle in $from" >&2; exit 1; }
    # A build configured from another VERSION would ship other bundle data.
    grep -q "lv2:minorVersion $(echo "$version" | cut -d. -f2) ;" "$from/wet_dry_stereo.ttl" &&
        grep -q "lv2:microVersion $(echo "$version" | cut -d. -f3) ;" "$from/wet_dry_stereo.ttl" ||
        { echo "package: $from is not of version $version; build it again" >&2; exit 1; }
    processor "$from/wet_dry_stereo.so"
    mkdir -p "$2"
    cp -R "$from/." "$2/"
    "${tools}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$2/wet_dry_stereo.so"
}

# Plain permissions and the commit's time on everything below ROOT.
settle() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# The licence in Debian's machine-readable copyright format, from LICENSE.
debian_copyright() {
    holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
    cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Wet/Dry Stereo

Files: *
Copyright: $holder
License: ISC

License: ISC
EOF
    # The permission notice: the text after the copyright line, indented,
    # with empty lines written as " .".
    sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
}

debian_changelog() {
    cat <<EOF
$package ($version) unstable; urgency=medium

  * Release $version of Wet/Dry Stereo.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
}

deb() {
    pkg=$work/debian/$package
    rm -rf "$pkg"
    stage_bundle "$1" "$pkg/usr/lib/lv2/$bundle"
    doc=$pkg/usr/share/doc/$package
    mkdir -p "$doc" "$pkg/DEBIAN"
    # The user's README (the repository's README is for developers),
    # compressed as Debian compresses documentation.
    gzip -9n < "$src/docs/user-readme.md" > "$doc/README.md.gz"
    # PipeWire's filter-chain configuration, which that README points to.
    mkdir -p "$doc/examples"
    cp "$src/docs/pipewire/wet-dry-stereo.conf" "$doc/examples/"
    debian_copyright > "$doc/copyright"
    debian_changelog | gzip -9n > "$doc/changelog.gz"
    mkdir -p "$pkg/usr/share/lintian/overrides"
    cat > "$pkg/usr/share/lintian/overrides/$package" <<EOF
# The project has no public address yet: the maintainer field and the
# changelog's trailer name the maintainer without a mail address.
$package: malformed-contact Maintainer *
$package: syntax-error-in-debian-changelog *
EOF

    # The packages the module needs, as dpkg-shlibdeps works them out from
    # the libraries it links (for a cross build the cross toolchain's copies;
    # their qualifier, such as ":arm64", names the package's own processor and
    # is dropped).
    printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/debian/control"
    depends=$(cd "$work" && DEB_HOST_ARCH=$deb_arch dpkg-shlibdeps -O "-l$libs" \
        "debian/$package/usr/lib/lv2/$bundle/wet_dry_stereo.so" | sed -n "s/^shlibs:Depends=//p" | sed "s/:$deb_arch//g")
    [ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependency" >&2; exit 1; }
    # A cross C library has only a shlibs file, which names the version of
    # the toolchain's copy (2.36) rather than what the module uses, and would
    # refuse every older system. The module's own version needs say what it
    # really takes: the newest GLIBC_ symbol version it binds to.
    needs=$(readelf -V -W "$pkg/usr/lib/lv2/$bundle/wet_dry_stereo.so" | grep -o 'GLIBC_[0-9.]*' |
        sed 's/GLIBC_//' | sort -u -V | tail -n 1)
    case $depends in
    "libc6 (>= "*")") depends="libc6 (>= $needs)" ;;
    *) echo "package: the module needs more than the C library: $depends" >&2; exit 1 ;;
    esac

    settle "$pkg"
    (cd "$pkg" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$pkg/DEBIAN/md5sums"
    # As dpkg-gencontrol counts it: KiB per file rounded up, one per folder.
    size=$(find "$pkg/usr" -printf '%y %s\n' | awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')
    cat > "$pkg/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $deb_arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: sound
Priority: optional
Description: LV2 plugin that mixes a dry and a wet stereo signal
 Wet/Dry Stereo is an LV2 audio plugin. It blends two stereo inputs, the
 unprocessed (dry) and the processed (wet) version of a signal, into one
 stereo output: as a crossfade, where turning one up turns the other down,
 or as a balance, where the centre keeps both at full level. A taper sets
 the curve from linear to equal power and a level control the output gain;
 when a control changes, the gains glide to the new values over at most 64
 samples. It comes with five factory presets.
 .
 At its defaults (Mix -1) it passes the dry signal through unchanged, so
 inserting it changes nothing until Mix is turned toward the wet signal.
 .
 Tested in Ardour 7 and 8, jalv, ecasound, lv2file, lv2proc, ffmpeg's lv2
 filter, PipeWire's filter-chain (an example configuration is in
 /usr/share/doc/wet-dry-stereo-lv2/examples/) and lilv's lv2apply.
EOF
    settle "$pkg/DEBIAN"
    dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out/${package}_${version}_${deb_arch}.deb" >/dev/null
    echo "$out/${package}_${version}_${deb_arch}.deb"
}

archive() {
    rm -rf "$work/archive"
    stage_bundle "$1" "$work/archive/$bundle"
    # The licence travels with every copy.
    cp "$src/LICENSE" "$work/archive/$bundle/LICENSE"
    settle "$work/archive"
    name=wet_dry_stereo-$version-linux-$cpu.tar.gz
    tar -C "$work/archive" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$bundle" |
        gzip -9n > "$out/$name"
    archives="$archives $name"
    echo "$out/$name"
}

case $what in
deb)
    for build in "$@"; do deb "$build"; done
    ;;
dist)
    archives=""
    for build in "$@"; do archive "$build"; done
    # shellcheck disable=SC2086
    (cd "$out" && sha256sum $archives) > "$out/wet_dry_stereo-$version-SHA256SUMS"
    echo "$out/wet_dry_stereo-$version-SHA256SUMS"
    ;;
*)
    echo "usage: $0 deb|dist OUT_DIR BUILD_DIR..." >&2
    exit 2
    ;;
esac
