#!/bin/sh
# The main job: make a dry and a wet stereo test signal, mix them through the
# plugin in lilv's lv2apply, a real LV2 host, for a few settings, and say what
# was written where.
# Usage: scripts/demo.sh [BUILD_DIR]
set -eu

build=$(cd "${1:-build}" && pwd)
out="$build/demo"
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
mkdir -p "$out"

# Dry: a plain two-tone chord, a different note on each side. Wet: the same
# notes through a reverb and a phaser, so the mix is easy to hear.
sox -q -n -r 48000 -b 32 -e floating-point "$out/dry.wav" \
    synth 4 sine 220 sine 330 fade 0.02 4 0.3 gain -6 remix 1 2
sox -q "$out/dry.wav" -b 32 -e floating-point "$out/wet.wav" \
    phaser 0.8 0.74 3 0.4 0.5 -t reverb 80 50 100 gain -n -6
# lv2apply feeds the file's channels to the audio inputs in port order:
# dry left, dry right, wet left, wet right.
sox -q -M "$out/dry.wav" "$out/wet.wav" -b 32 -e floating-point "$out/dry-and-wet.wav"

render() {
    name=$1; shift
    LV2_PATH="$build" lv2apply -i "$out/dry-and-wet.wav" -o "$out/$name.wav" "$@" "$uri" 2>/dev/null
    printf '  %-32s %s\n' "$name.wav" "$*"
}

echo "Mixing $out/dry-and-wet.wav (dry L, dry R, wet L, wet R) through $uri:"
render crossfade-centre-linear  -c mix 0 -c law 0 -c balance_mode 0 -c level 1
render crossfade-equal-power    -c mix 0 -c law 1 -c balance_mode 0 -c level 1
render mostly-wet-equal-power   -c mix 0.6 -c law 1 -c balance_mode 0 -c level 1
render balance-centre           -c mix 0 -c law 0 -c balance_mode 1 -c level 1
render balance-dry-down         -c mix 0.5 -c law 1 -c balance_mode 1 -c level 0.7

echo
echo "Inputs: $out/dry.wav and $out/wet.wav (stereo, 4 s, 48 kHz, float)."
echo "Peak and RMS level of each result:"
for f in "$out"/crossfade-*.wav "$out"/mostly-*.wav "$out"/balance-*.wav; do
    stats=$(sox "$f" -n stats 2>&1 | awk '/^Pk lev dB/ {pk=$4} /^RMS lev dB/ {rms=$4} END {print "peak " pk " dB, RMS " rms " dB"}')
    printf '  %-32s %s\n' "$(basename "$f")" "$stats"
done
