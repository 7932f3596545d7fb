#!/bin/sh
# The plugin in a command-line host people batch with (ecasound, lv2file,
# lv2proc or ffmpeg): a 4-channel float file (dry left, dry right, wet left,
# wet right) mixed with each setting below, and a factory preset where the
# host loads presets, must equal lilv's lv2apply with the same controls, to
# the bit, past the host's first block, whose glide depends on the block
# length. ffmpeg runs the command lines README gives: the 4-channel file, the
# same file marked as quad (which ffmpeg would remix before the plugin
# without README's channelmap), and the dry and wet pairs as two stereo files
# through amerge. ffmpeg chooses its own block lengths (its version and the
# filters before the plugin decide: 256 or 4096 frames from a file, 512
# through amerge): the test reads the first one off the frames that reach
# the plugin (ffmpeg's ashowinfo, just before it).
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
# Each host's package has the host's name.
command -v "$host" > /dev/null || fail "$host is not installed: install the package $host (scripts/install-deps.sh does)"
command -v lv2apply > /dev/null || fail "lv2apply is not installed: install the package lilv-utils"

# A different signal on every channel, so that a swapped pair or side shows;
# quiet enough that no mix below reaches 1, where ecasound and lv2proc clip.
sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$tmp/in.wav" \
    synth 0.5 sine 440 sine 661 whitenoise pinknoise gain -12 2> "$tmp/sox.log" || fail "sox: $(cat "$tmp/sox.log")"

# The inputs: in.wav, and for ffmpeg quad.wav (the same samples, its layout
# quad: front left, front right, back left, back right) and dry.wav and
# wet.wav (its two pairs).
inputs=in
if [ "$host" = ffmpeg ]; then
    inputs="in quad pairs"
    ffmpeg -nostdin -loglevel error -guess_layout_max 0 -i "$tmp/in.wav" -af "channelmap=0|1|2|3:quad" -c:a pcm_f32le \
        "$tmp/quad.wav" > "$tmp/quad.log" 2>&1 || fail "ffmpeg cannot write the quad file: $(cat "$tmp/quad.log")"
    ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 "$tmp/quad.wav" | grep -qx quad ||
        fail "ffmpeg does not read quad.wav as quad"
    "$wav_equal" "$tmp/in.wav" 0 "$tmp/quad.wav" > "$tmp/compare.log" 2>&1 ||
        fail "quad.wav does not hold in.wav's samples: $(cat "$tmp/compare.log")"
    sox "$tmp/in.wav" "$tmp/dry.wav" remix 1 2 && sox "$tmp/in.wav" "$tmp/wet.wav" remix 3 4 || fail "sox cannot split in.wav"
fi

# run_host OUT MIX LEVEL LAW BALANCE_MODE INPUT: the host over INPUT.
run_host() {
    out=$1 mix=$2 level=$3 law=$4 mode=$5 input=$6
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
    ffmpeg) # the URI's colon escaped twice; 32-bit float out, not ffmpeg's 16 bits; ashowinfo logs
        # each frame that reaches the plugin (at ffmpeg's log level info)
        lv2="ashowinfo,lv2=p=http\\\\://${uri#http://}:c=mix=$mix|level=$level|law=$law|balance_mode=$mode"
        if [ "$input" = pairs ]; then
            ffmpeg -nostdin -loglevel info -nostats -y -i "$tmp/dry.wav" -i "$tmp/wet.wav" -filter_complex "amerge=inputs=2,$lv2" \
                -c:a pcm_f32le "$out"
        else
            ffmpeg -nostdin -loglevel info -nostats -y -i "$tmp/$input.wav" -af "channelmap=channel_layout=4.0,$lv2" \
                -c:a pcm_f32le "$out"
        fi ;;
    *) fail "no recipe for $host" ;;
    esac
}
reference() { # OUT MIX LEVEL LAW BALANCE_MODE
    lv2apply -i "$tmp/in.wav" -o "$1" -c mix "$2" -c level "$3" -c law "$4" -c balance_mode "$5" "$uri"
}
# same WHAT HOST_OUTPUT REFERENCE_OUTPUT [FROM]: from the end of the first
# block on
same() {
    "$wav_equal" "$3" "${4:-$block}" "$2" > "$tmp/compare.log" 2>&1 || fail "$1: $(cat "$tmp/compare.log")"
    echo "$host, $1: $(cat "$tmp/compare.log")"
}

# mix, level, law, balance_mode: every value apart from the others and from
# its default, so that a control set on the wrong port shows.
for setting in "0.3 0.8 0.5 0" "-0.6 1.7 0.2 1"; do
    # shellcheck disable=SC2086
    set -- $setting
    reference "$tmp/ref.wav" "$@" > "$tmp/ref.log" 2>&1 || fail "lv2apply failed: $(cat "$tmp/ref.log")"
    for input in $inputs; do
        run_host "$tmp/host.wav" "$@" $input > "$tmp/host.log" 2>&1 ||
            fail "$host failed with $setting on $input: $(cat "$tmp/host.log")"
        first_block=$block
        if [ "$host" = ffmpeg ]; then
            first_block=$(sed -n 's/.*Parsed_ashowinfo.* n:0 .* nb_samples:\([0-9]*\) .*/\1/p' "$tmp/host.log" | head -n 1)
            [ -n "$first_block" ] || fail "ffmpeg shows no frame reaching the plugin on $input: $(cat "$tmp/host.log")"
        fi
        same "$input, mix $1, level $2, law $3, balance_mode $4 (first block: $first_block frames)" "$tmp/host.wav" "$tmp/ref.wav" $first_block
    done
done

# lv2file loads a factory preset by its name; Linear crossfade is mix 0,
# level 1, law 0, balance_mode 0.
if [ "$host" = lv2file ]; then
    lv2file -b $block -P "Linear crossfade" -i "$tmp/in.wav" -o "$tmp/host.wav" "$uri" > "$tmp/host.log" 2>&1 ||
        fail "lv2file failed with the preset: $(cat "$tmp/host.log")"
    reference "$tmp/ref.wav" 0 1 0 0 > "$tmp/ref.log" 2>&1 || fail "lv2apply failed: $(cat "$tmp/ref.log")"
    same "preset Linear crossfade" "$tmp/host.wav" "$tmp/ref.wav"
fi
