#!/bin/sh
# The plugin in a real DAW: headless Ardour (ardour8-lua on Debian 13,
# ardour7-lua on Debian 12: the release's own, with its dummy backend)
# builds a session the way README tells users (plugin on the dry track,
# Ardour's own side-chain, the wet track routed into it) and checks how it
# wires the pins; the test puts a known dry and wet signal in place of the
# tracks' recorded files; Ardour plays the session and records its master
# bus, once with the controls set and once from the snapshot with a factory
# preset loaded. Both mixes must equal lv2apply's for the same controls, to
# the bit, past Ardour's 4096-sample fade at transport start. Ardour's
# configuration, its session and everything else land in a temporary folder.
# Usage: ardour_test.sh LV2_DIR WAV_EQUAL (both absolute; WDS_KEEP=1 keeps the
# temporary folder with the session and what Ardour printed)
#
# Why the master bus is recorded and not exported: Ardour 7.3's export
# (ardour7-export, and the Lua export object) writes a complete file, equal
# to the recording, but then aborts in its own teardown in about one run of
# ten on a fresh session (one of four when a track is still armed), with this
# plugin or with none. Recording meets no such fault.
set -u
lv2_dir=$1
wav_equal=$2
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
here=$(cd "$(dirname "$0")" && pwd)
controls="0.3 0.8 0.5 0"

tmp=$(mktemp -d)
trap '[ -n "${WDS_KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The release's Ardour: its tools and folders carry its major version.
ardour_lua=""
for major in 8 7; do
    command -v "ardour$major-lua" > /dev/null && { ardour_lua=ardour$major-lua; break; }
done
[ -n "$ardour_lua" ] || fail "no ardour8-lua or ardour7-lua: install the package ardour (scripts/install-deps.sh test does)"
[ -e "/usr/lib/ardour$major/backends/libdummy_audiobackend.so" ] ||
    fail "Ardour $major's dummy backend (/usr/lib/ardour$major/backends/libdummy_audiobackend.so) is not installed: install the package ardour"

# Nothing in the user's home or configuration: Ardour writes both.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
export LV2_PATH="$lv2_dir"
session="$tmp/session"

preset="Linear crossfade" # mix 0, level 1, law 0, balance_mode 0
# cut_recording OUT: what Ardour printed of a recording it cut into several
# regions ("CUT" lines), each region and the cycles it reports lost; fails
# (prints nothing) when every recording of OUT is whole.
cut_recording() {
    grep -q "^CUT " "$1" || return 1
    echo "$(grep "^CUT " "$1" | tr '\n' ' ')(regions: $(awk '$1 == "REGION" { printf "%s %s+%s; ", $2, $3, $5 }' "$1")cycles Ardour reports lost: $(awk '$1 == "XRUNS" { print $2 }' "$1"))"
}
# The session, made anew should Ardour cut its recording of Dry and Wet.
for attempt in 1 2 3; do
    rm -rf "$session"
    WDS_SESSION_DIR="$session" WDS_CONTROLS="$controls" WDS_PRESET="$preset" \
        "$ardour_lua" "$here/ardour_session.lua" > "$tmp/ardour.out" 2> "$tmp/ardour.log" ||
        fail "$ardour_lua: $(grep -h "FAIL\|Error" "$tmp/ardour.log" "$tmp/ardour.out" || tail -n 5 "$tmp/ardour.log")"
    why=$(cut_recording "$tmp/ardour.out") || break
    [ "$attempt" -lt 3 ] || fail "Ardour cut every recording of Dry and Wet, the last: $why"
    echo "Ardour, session $attempt: Ardour cut the recording of Dry and Wet: $why; made again"
done
sources() { awk -v track="$1" '$1 == "SOURCE" && $2 == track { print $4 }' "$tmp/ardour.out"; }
frames=$(awk '$1 == "FRAMES" { print $2 }' "$tmp/ardour.out")
[ "${frames:-0}" -gt 8192 ] || fail "the session is ${frames:-no} frames long"
[ "$(sources Dry | wc -l)" -eq 2 ] && [ "$(sources Wet | wc -l)" -eq 2 ] ||
    fail "no stereo recordings on Dry and Wet: $(cat "$tmp/ardour.out")"

# The signals, as long as the recordings: a different one on every channel,
# so that a swapped pair or side shows. (sox keeps these float samples exact
# when it splits the file.)
sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$tmp/four.wav" \
    synth "${frames}s" sine 440 sine 661 whitenoise pinknoise gain -12 2> "$tmp/sox.log" ||
    fail "sox: $(cat "$tmp/sox.log")"
channel=1
for file in $(sources Dry) $(sources Wet); do
    sox "$tmp/four.wav" "$file" remix $channel 2>> "$tmp/sox.log" || fail "sox: $(cat "$tmp/sox.log")"
    channel=$((channel + 1))
done

# mix_equals SNAPSHOT WHAT MIX LEVEL LAW BALANCE_MODE: the master bus of the
# snapshot, as Ardour records it, against lv2apply with these controls. The
# recording lags the session by Ardour's own alignment (272 frames with the
# dummy backend): wav_equal finds the lag, then every frame must match.
# Recording runs in real time. Ardour's dummy backend runs its cycles one
# after the other (on a starved machine, one core shared with eight busy
# loops, they came late but none was lost), and the session is made so that
# nothing changes while it records; should the recording still slip
# in time (a cycle lost or repeated: wav_equal tells that from a wrong mix,
# exit status 3; no cycle length is given, as Ardour's lag is none of whole
# cycles, so a cycle left silent counts as a wrong mix), or should Ardour cut
# it into several regions, the test says so and records the snapshot again,
# three times at most. A wrong mix fails at once.
mix_equals() {
    snapshot=$1 what=$2; shift 2
    lv2apply -i "$tmp/four.wav" -o "$tmp/ref.wav" -c mix "$1" -c level "$2" -c law "$3" -c balance_mode "$4" \
        "$uri" > "$tmp/lv2apply.log" 2>&1 || fail "lv2apply: $(cat "$tmp/lv2apply.log")"
    for attempt in 1 2 3; do
        WDS_SESSION_DIR="$session" WDS_SNAPSHOT="$snapshot" "$ardour_lua" "$here/ardour_session.lua" \
            > "$tmp/$snapshot.out" 2> "$tmp/$snapshot.log" ||
            fail "$ardour_lua, $snapshot: $(grep -h "FAIL\|Error" "$tmp/$snapshot.log" "$tmp/$snapshot.out" || tail -n 5 "$tmp/$snapshot.log")"
        for step in ardour "$snapshot"; do
            shown=$(awk -v s="$snapshot" '$1 == "CONTROLS" && $2 == s { $1 = $2 = ""; print substr($0, 3) }' "$tmp/$step.out")
            [ "$shown" = "$*" ] || fail "$what: Ardour shows the controls $shown, not $*"
        done
        xruns=$(awk '$1 == "XRUNS" { print $2 }' "$tmp/$snapshot.out")
        if why=$(cut_recording "$tmp/$snapshot.out"); then
            echo "Ardour, $what, recording $attempt: not a wrong mix, Ardour cut its recording: $why"
            continue
        fi
        # shellcheck disable=SC2046
        "$wav_equal" --find-lag 4096 "$tmp/ref.wav" 4096 $(awk '$1 == "SOURCE" { print $4 }' "$tmp/$snapshot.out") \
            > "$tmp/compare.log" 2>&1
        case $? in
        0) echo "Ardour, $what: $(cat "$tmp/compare.log") (cycles Ardour reports lost while recording: $xruns)"
           return ;;
        3) echo "Ardour, $what, recording $attempt: not a wrong mix, the recording slips in time (cycles Ardour reports lost: $xruns): $(cat "$tmp/compare.log")" ;;
        *) fail "$what: Ardour's mix is not lv2apply's (cycles Ardour reports lost while recording: $xruns): $(cat "$tmp/compare.log")" ;;
        esac
    done
    fail "$what: every recording of the snapshot slips in time or is cut: no verdict on the mix"
}
# shellcheck disable=SC2086
mix_equals wds "controls $controls" $controls
mix_equals preset "preset $preset" 0 1 0 0
echo "Ardour $major ($ardour_lua): side-chain made and wired by Ardour itself, both mixes equal lv2apply's"
