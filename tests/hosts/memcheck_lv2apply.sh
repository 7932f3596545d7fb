#!/bin/sh
# valgrind memcheck on a real host: lilv's lv2apply runs the plugin over a
# generated 4-channel float file. Any memory error, and any leak at all
# (the plugin's or the host's), fails; so does a run that writes no output.
# Usage: memcheck_lv2apply.sh BUNDLE_DIR WORK_DIR
set -eu
bundle=$1
work=$2
uri=http://wetdrystereo.org/lv2/wet_dry_stereo

rm -rf "$work"
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/wet_dry_stereo.lv2"
sox -n -r 48000 -c 4 -b 32 -e floating-point "$work/in.wav" synth 0.05 sine 440 sine 550 sine 660 sine 770

status=0
LV2_PATH="$work/lv2" valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=definite,indirect,possible \
    lv2apply -i "$work/in.wav" -o "$work/out.wav" -c mix 0.3 -c level 0.9 -c law 0.5 "$uri" \
    >"$work/memcheck.log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
    cat "$work/memcheck.log"; echo "memcheck failed (status $status)"; exit 1
fi
channels=$(soxi -c "$work/out.wav" 2>/dev/null)
frames=$(soxi -s "$work/out.wav" 2>/dev/null)
if [ "$channels" != 2 ] || [ "$frames" != 2400 ]; then
    echo "lv2apply wrote $channels channels of $frames frames, not 2 of 2400"; exit 1
fi
grep -E "ERROR SUMMARY|in use at exit" "$work/memcheck.log"
