#!/bin/sh
# The plugin in a real host: lilv's lv2bench runs it beside the LV2 example
# amplifier eg-amp (one audio channel in, one out) at three block sizes. Our
# mixer moves three times the data per frame (four inputs, two outputs).
# Usage: bench/lv2bench.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
frames=4194304
ours=http://wetdrystereo.org/lv2/wet_dry_stereo
amp=http://lv2plug.in/plugins/eg-amp
printf '%-8s %16s %16s %8s\n' block "wet_dry_stereo s" "eg-amp s" ratio
for block in 64 256 1024; do
    # lv2bench prints the seconds for all frames, then the URI.
    t_ours=$(LV2_PATH="$build/lv2:/usr/lib/lv2" lv2bench -b $block -n $frames $ours 2>/dev/null | awk '{print $1}')
    t_amp=$(LV2_PATH=/usr/lib/lv2 lv2bench -b $block -n $frames $amp 2>/dev/null | awk '{print $1}')
    [ -n "$t_ours" ] && [ -n "$t_amp" ] || { echo "lv2bench.sh: lv2bench ran nothing at $block frames" >&2; exit 1; }
    printf '%-8s %16s %16s %8.2f\n' $block "$t_ours" "$t_amp" "$(awk "BEGIN {print $t_ours / $t_amp}")"
done
