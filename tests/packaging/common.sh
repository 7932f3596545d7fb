# Shared by the packaging tests (sourced): a temporary folder, and checks of
# what a package or an archive unpacks to. Expects $src, the source folder.
uri=http://wetdrystereo.org/lv2/wet_dry_stereo
version=$(cat "$src/VERSION")
bundle_files="manifest.ttl presets.ttl wet_dry_stereo.so wet_dry_stereo.ttl"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Exit status of a test that cannot run here; CTest reports it as skipped.
SKIP=77
skip() { echo "SKIP: $*"; exit $SKIP; }

# need_bundle BUILD_DIR: the build holds a bundle, built from these sources
# as they are now (the build records their state, tests/packaging/
# source_state.cmake); a build without one skips the test, one made from
# other sources fails it, naming the files that differ.
need_bundle() {
    [ -f "$1/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" ] ||
        skip "no built bundle in $1/lv2/ (make aarch64 and make armhf build the cross-built ones, make test all)"
    [ -f "$1/source-state.txt" ] || fail "$1 does not record the sources it was built from: build it again"
    cmake -DSOURCE_DIR="$src" -DOUTPUT="$tmp/source-state.txt" -P "$src/tests/packaging/source_state.cmake"
    changed=$(diff "$1/source-state.txt" "$tmp/source-state.txt" | sed -n 's/^[<>] \([^ ]*\) .*/\1/p' | sort -u | tr '\n' ' ' | sed 's/ $//')
    [ -z "$changed" ] || fail "$1 was built from other sources than those in $src (they differ in: $changed): build it again"
}

# package KIND BUILD_DIR...: the front door's packaging script into $tmp/out.
package() {
    "$src/scripts/package.sh" "$@" > "$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "package.sh $* failed"; }
}

# expect_files DIR "FILE...": the files below DIR are these and nothing else
# (no links, no other folders' files).
expect_files() {
    got=$(cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    want=$(echo $2 | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "$1 holds: $got; expected: $want"
}

# expect_bundle_version BUNDLE: its data, read by sord, carry VERSION's minor
# and micro version.
expect_bundle_version() {
    triples=$(sordi "$1/wet_dry_stereo.ttl" 2>/dev/null)
    for part in minor:2 micro:3; do
        want=$(echo "$version" | cut -d. -f"${part#*:}")
        echo "$triples" | grep -q -F "<$uri> <http://lv2plug.in/ns/lv2core#${part%:*}Version> \"$want\"^^" ||
            fail "$1/wet_dry_stereo.ttl does not state ${part%:*} version $want of $version"
    done
}

# expect_build_module MODULE BUILD_DIR MACHINE TOOLS_PREFIX: MODULE is code
# for MACHINE, and its code is that of the build's module (stripping leaves
# .text as it is).
expect_build_module() {
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = "$3" ] || fail "$1 is built for $machine, not $3"
    "${4}objcopy" -O binary --only-section=.text "$1" "$tmp/packaged.text"
    "${4}objcopy" -O binary --only-section=.text "$2/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" "$tmp/built.text"
    [ -s "$tmp/built.text" ] && cmp -s "$tmp/packaged.text" "$tmp/built.text" ||
        fail "the code in $1 is not that of $2's module"
}

# lilv_finds LV2_DIR: lilv's tools find the plugin, its presets and its
# module in that folder alone.
lilv_finds() {
    LV2_PATH=$1 lv2ls 2>/dev/null | grep -qx "$uri" || fail "lv2ls does not find the plugin in $1"
    info=$(LV2_PATH=$1 lv2info "$uri" 2>/dev/null)
    echo "$info" | grep -q "Binary: *file://$1/wet_dry_stereo.lv2/wet_dry_stereo.so" ||
        fail "lv2info does not take the module from $1: $info"
    echo "$info" | grep -q "Equal-power crossfade" || fail "lv2info lists no presets in $1"
}

# lilv_runs LV2_DIR: lv2apply runs the plugin from that folder. Fully wet at
# level 0.5, the output settles on half the wet pair once the first frame
# (lv2apply runs one frame per block) has glided there from unity.
lilv_runs() {
    printf '; Sample Rate 48000\n; Channels 4\n' > "$tmp/in.dat"
    for t in 0 1 2 3; do echo "0.0000$t 0.25 0.5 -0.75 0.5" >> "$tmp/in.dat"; done
    sox "$tmp/in.dat" -b 32 -e floating-point "$tmp/in.wav"
    LV2_PATH=$1 lv2apply -i "$tmp/in.wav" -o "$tmp/out.wav" -c mix 1 -c law 1 -c balance_mode 0 -c level 0.5 \
        "$uri" > "$tmp/lv2apply.log" 2>&1 || { cat "$tmp/lv2apply.log"; fail "lv2apply cannot run the plugin from $1"; }
    last=$(sox -V1 "$tmp/out.wav" -t dat - | tail -n 1)
    echo "$last" | awk '{ exit !($2 == -0.375 && $3 == 0.25) }' ||
        fail "lv2apply from $1: last frame $last, expected -0.375 0.25"
}
