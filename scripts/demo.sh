#!/bin/sh
# The main job: make a dry and a wet stereo test signal, mix them through the
# plugin in lilv's lv2apply, a real LV2 host, for a few settings and for each
# factory preset, measure the plugin's gains and ramps and draw them, and say
# what was written where.
# Usage: scripts/demo.sh [BUILD_DIR [OUT_DIR]]   (OUT_DIR: BUILD_DIR/demo)
set -eu

build=$(cd "${1:-build}" && pwd)
out=${2:-$build/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
# Our lilv-based host, for what lv2apply cannot do: read presets, run blocks
# of a chosen length. It is built with the tests.
host="$build/tests/wds_host"
[ -x "$host" ] || { echo "demo: $host is missing; build with the tests (WDS_TESTS=ON)" >&2; exit 1; }
export LV2_PATH="$build/lv2"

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
    lv2apply -i "$out/dry-and-wet.wav" -o "$out/$name.wav" "$@" "$uri" 2>/dev/null
    printf '  %-32s %s\n' "$name.wav" "$*"
}

echo "Mixing $out/dry-and-wet.wav (dry L, dry R, wet L, wet R) through $uri:"
render crossfade-centre-linear  -c mix 0 -c law 0 -c balance_mode 0 -c level 1
render crossfade-equal-power    -c mix 0 -c law 1 -c balance_mode 0 -c level 1
render mostly-wet-equal-power   -c mix 0.6 -c law 1 -c balance_mode 0 -c level 1
render balance-centre           -c mix 0 -c law 0 -c balance_mode 1 -c level 1
render balance-dry-down         -c mix 0.5 -c law 1 -c balance_mode 1 -c level 0.7

# Each factory preset, with the control values lilv reads from it.
echo "and with each factory preset:"
"$host" presets 2>/dev/null > "$out/presets.txt"
while IFS="	" read -r label controls; do
    slug=$(echo "$label" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9-')
    # shellcheck disable=SC2086
    render "preset-$slug" $controls
done < "$out/presets.txt"

echo
echo "Inputs: $out/dry.wav and $out/wet.wav (stereo, 4 s, 48 kHz, float)."
echo "Peak and RMS level of each result:"
for f in "$out"/crossfade-*.wav "$out"/mostly-*.wav "$out"/balance-*.wav "$out"/preset-*.wav; do
    stats=$(sox "$f" -n stats 2>&1 | awk '/^Pk lev dB/ {pk=$4} /^RMS lev dB/ {rms=$4} END {print "peak " pk " dB, RMS " rms " dB"}')
    printf '  %-32s %s\n' "$(basename "$f")" "$stats"
done

# The gain law as measured: ones on the dry left and the wet right input,
# zeros on the other two, so the left output is the dry gain and the right
# output the wet gain. lv2apply runs one frame per block, so the first frame
# still has the initial unity gains and the second one the gains of the
# controls.
printf '; Sample Rate 48000\n; Channels 4\n0 1 0 0 1\n0.0000208 1 0 0 1\n' > "$out/probe.dat"
sox "$out/probe.dat" -b 32 -e floating-point "$out/probe.wav" 2>/dev/null
: > "$out/gain-law.dat"
for mode in 0 1; do
    for law in 0 0.5 1; do
        echo "# balance_mode $mode, law $law: mix, dry gain, wet gain" >> "$out/gain-law.dat"
        for mix in $(seq -1 0.025 1); do
            lv2apply -i "$out/probe.wav" -o "$out/probe-out.wav" \
                -c mix "$mix" -c law "$law" -c balance_mode "$mode" -c level 1 "$uri" 2>/dev/null
            sox "$out/probe-out.wav" -t dat - 2>/dev/null | tail -n 1 | awk -v mix="$mix" '{print mix, $2, $3}'
        done >> "$out/gain-law.dat"
        printf '\n\n' >> "$out/gain-law.dat"
    done
done
rm -f "$out/probe.dat" "$out/probe-out.wav"

# The ramp as measured: settled at all dry (mix -1, square-root taper), then
# mix moves to the centre, where both pairs get 0.707; the gains after the
# change, sample by sample, for a few block lengths.
blocks="1 16 64 256"
: > "$out/ramp.dat"
for block in $blocks; do
    echo "# block length $block: sample after the change, dry gain, wet gain" >> "$out/ramp.dat"
    "$host" ramp "$block" 100 mix=-1 law=1 balance_mode=0 level=1 -- mix=0 2>/dev/null >> "$out/ramp.dat"
    printf '\n\n' >> "$out/ramp.dat"
done

gnuplot <<PLOT
set terminal pngcairo size 1200,600 font "Sans,11" noenhanced
set output "$out/gain-law.png"
set multiplot layout 1,2 title "Wet/Dry Stereo: gains measured at the outputs (lv2apply, level 1)" font "Sans,13"
set xlabel "mix  (-1 all dry, +1 all wet)"
set ylabel "gain"
set xrange [-1:1]
set yrange [0:1.05]
set xtics 0.5
set ytics 0.25
set grid
set key outside bottom center horizontal Left reverse maxrows 3 width 2 samplen 3 font "Sans,10"
set bmargin 9
set style line 1 lc rgb "#1f77b4" lw 2
set style line 2 lc rgb "#2ca02c" lw 2
set style line 3 lc rgb "#d62728" lw 2
set style line 4 lc rgb "#1f77b4" lw 2 dt 2
set style line 5 lc rgb "#2ca02c" lw 2 dt 2
set style line 6 lc rgb "#d62728" lw 2 dt 2
do for [mode=0:1] {
    set title (mode == 0 ? "Crossfade (balance_mode 0)" : "Balance (balance_mode 1)")
    plot for [i=0:2] "$out/gain-law.dat" index (3*mode+i) using 1:2 with lines ls (i+1) \
            title sprintf("dry, law %s", word("0 0.5 1", i+1)), \
         for [i=0:2] "$out/gain-law.dat" index (3*mode+i) using 1:3 with lines ls (i+4) \
            title sprintf("wet, law %s", word("0 0.5 1", i+1))
}
unset multiplot

reset
set terminal pngcairo size 1100,760 font "Sans,11" noenhanced
set output "$out/ramp.png"
blocks = "$blocks"
set multiplot layout 2,2 title "Wet/Dry Stereo: gains after mix moves from -1 to 0 (law 1), measured sample by sample\ndry pair blue, wet pair red; dotted lines are block boundaries" font "Sans,13"
set xlabel "sample after the control change"
set ylabel "gain"
set xrange [-2:100]
set yrange [-0.03:1.03]
set xtics 16
set ytics 0.25
set grid ytics
unset key
do for [i=1:words(blocks)] {
    n = int(word(blocks, i))
    unset arrow
    if (n > 1) { do for [k=n:99:n] { set arrow from k, graph 0 to k, graph 1 nohead lc rgb "#999999" dt 3 } }
    set title sprintf("blocks of %d sample%s: the glide takes %d", n, n == 1 ? "" : "s", n < 64 ? n : 64)
    plot "$out/ramp.dat" index (i-1) using 1:2 with linespoints lc rgb "#1f77b4" pt 7 ps 0.4 lw 1.5, \
         "$out/ramp.dat" index (i-1) using 1:3 with linespoints lc rgb "#d62728" pt 7 ps 0.4 lw 1.5 dt 2
}
unset multiplot
PLOT

echo
echo "Measured and drawn from the plugin's output:"
echo "  $out/gain-law.png"
echo "      gain of the dry pair (solid) and the wet pair (dashed) against mix, for the"
echo "      linear (law 0), blended (0.5) and square-root (1) taper; left crossfade,"
echo "      right balance. Data: gain-law.dat (lv2apply over probe.wav, one run per point)."
echo "  $out/ramp.png"
echo "      the gains sample by sample after mix jumps from -1 to 0, run in blocks of"
echo "      1, 16, 64 and 256 samples: the glide takes min(block length, 64) samples."
echo "      Data: ramp.dat (scripts/wds_host.cpp, a lilv host that runs blocks of any length)."
echo "  $out/presets.txt: the factory presets and the control values lilv reads from them."
