#!/bin/sh
# The plugin in a command-line host people batch with (ecasound, lv2file or
# lv2proc): a 4-channel float file (dry left, dry right, wet left, wet right)
# mixed with each setting below, and a factory preset where the host loads
# presets, must equal lilv's lv2apply with the same controls, to the bit,
# past the host's first block, whose glide depends on the block length.
# Usage: cli_host_test.sh HOST LV2_DIR WAV_EQUAL
set -u
host=$1
lv2_dir=$2
wav_equal=$3
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
block=256
# The build's bundle alone, so that an installed copy is never the one tested.
export LV2_PATH="$lv2_dir"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL ($host): $*"; exit 1; }
command -v "$host" > /dev/null || fail "$host is not installed (scripts/install-deps.sh installs it)"
command -v lv2apply > /dev/null || fail "lv2apply is not installed"

# A different signal on every channel, so that a swapped pair or side shows;
# quiet enough that no mix below reaches 1, where ecasound and lv2proc clip.
sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$tmp/in.wav" \
    synth 0.5 sine 440 sine 661 whitenoise pinknoise gain -12 2> "$tmp/sox.log" || fail "sox: $(cat "$tmp/sox.log")"

# run_host OUT MIX LEVEL LAW BALANCE_MODE: the host over in.wav.
run_host() {
    out=$1 mix=$2 level=$3 law=$4 mode=$5
    case $host in
    ecasound) # the plugin's controls in port order, all four: ecasound sets any left out to 0
        ecasound -q -b:$block -f:f32_le,4,48000 -i "$tmp/in.wav" -f:f32_le,2,48000 -o "$out" \
            -elv2:"$uri,$mix,$level,$law,$mode" ;;
    lv2file)
        lv2file -b $block -i "$tmp/in.wav" -o "$out" \
            -p mix:"$mix" -p level:"$level" -p law:"$law" -p balance_mode:"$mode" "$uri" ;;
    lv2proc)
        lv2proc -n $block -i "$tmp/in.wav" -o "$out" \
            -c mix:"$mix" -c level:"$level" -c law:"$law" -c balance_mode:"$mode" "$uri" ;;
    *) fail "no recipe for $host" ;;
    esac
}
reference() { # OUT MIX LEVEL LAW BALANCE_MODE
    lv2apply -i "$tmp/in.wav" -o "$1" -c mix "$2" -c level "$3" -c law "$4" -c balance_mode "$5" "$uri"
}
# same WHAT HOST_OUTPUT REFERENCE_OUTPUT
same() {
    "$wav_equal" "$3" $block "$2" > "$tmp/compare.log" 2>&1 || fail "$1: $(cat "$tmp/compare.log")"
    echo "$host, $1: $(cat "$tmp/compare.log")"
}

# mix, level, law, balance_mode: every value apart from the others and from
# its default, so that a control set on the wrong port shows.
for setting in "0.3 0.8 0.5 0" "-0.6 1.7 0.2 1"; do
    # shellcheck disable=SC2086
    set -- $setting
    run_host "$tmp/host.wav" "$@" > "$tmp/host.log" 2>&1 || fail "$host failed with $setting: $(cat "$tmp/host.log")"
    reference "$tmp/ref.wav" "$@" > "$tmp/ref.log" 2>&1 || fail "lv2apply failed: $(cat "$tmp/ref.log")"
    same "mix $1, level $2, law $3, balance_mode $4" "$tmp/host.wav" "$tmp/ref.wav"
done

# lv2file loads a factory preset by its name; Linear crossfade is mix 0,
# level 1, law 0, balance_mode 0.
if [ "$host" = lv2file ]; then
    lv2file -b $block -P "Linear crossfade" -i "$tmp/in.wav" -o "$tmp/host.wav" "$uri" > "$tmp/host.log" 2>&1 ||
        fail "lv2file failed with the preset: $(cat "$tmp/host.log")"
    reference "$tmp/ref.wav" 0 1 0 0 > "$tmp/ref.log" 2>&1 || fail "lv2apply failed: $(cat "$tmp/ref.log")"
    same "preset Linear crossfade" "$tmp/host.wav" "$tmp/ref.wav"
fi
