#!/bin/sh
# The plugin in PipeWire's filter-chain, loaded by the configuration file
# README ships (docs/pipewire/wet-dry-stereo.conf) with the controls of each
# setting put in: a PipeWire daemon of our own on its dummy driver (in real
# time, quantum 1024) and WirePlumber on a D-Bus session of its own, both in a
# temporary runtime folder and home, so that nothing meets the user's session
# or another run. pw-play plays a 4-channel file (dry left, dry right, wet
# left, wet right) into the filter's sink, pw-record records its source. The
# recording must equal lilv's lv2apply with the same controls, to the bit,
# past the first quantum: for the setting the filter starts with, for a
# second one set with pw-cli while it is idle, and across a change pw-cli
# makes while it plays, which must land on a quantum boundary and glide
# there. On a loaded machine PipeWire may drop, leave silent or repeat a
# cycle: wav_equal follows the recording through such slips of whole cycles,
# compares every frame recorded and lists them (exit status 3); the test
# passes with that report, as the mix is judged on every frame recorded. A
# wrong mix fails. A recording in which PipeWire dropped (or left silent)
# more than half of the cycles leaves too few frames to judge: it is
# reported as dropped cycles and made again, three times at most, and fails
# as such. A slow machine multiplies the waits by WDS_TIME_FACTOR.
# Usage: pipewire_test.sh LV2_DIR WAV_EQUAL CONF
set -u
lv2_dir=$1
wav_equal=$2
conf=$3
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
quantum=1024

tmp=$(mktemp -d)
pipewire_pid="" wireplumber_pid="" record_pid="" play_pid=""
. "$(dirname "$0")/processes.sh" # alive PID, stop PID [SECONDS]
cleanup() {
    # clients first, then the session manager (its D-Bus session ends with
    # it), then the daemon
    stop "$play_pid" 5; stop "$record_pid" 5
    [ -f "$tmp/wireplumber.pid" ] && stop "$(cat "$tmp/wireplumber.pid")" 5
    stop "$wireplumber_pid" 5; stop "$pipewire_pid" 5
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL (PipeWire): $*"
    for log in "$tmp"/*.log; do [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
    exit 1
}
# PipeWire's tools, each given a time to answer: a client of a daemon that
# went away may wait for ever.
factor=${WDS_TIME_FACTOR:-1}
case $factor in ''|*[!0-9]*|0*) factor=1 ;; esac
pw_cli() { timeout $((10 * factor)) pw-cli "$@"; }
pw_link() { timeout $((10 * factor)) pw-link "$@"; }
wait_for() { # SECONDS COMMAND...: polls until the command succeeds (SECONDS times the factor)
    limit=$(( $1 * 10 * factor )); shift
    i=0
    until "$@" > /dev/null 2>&1; do
        [ -z "$pipewire_pid" ] || alive "$pipewire_pid" || fail "the PipeWire daemon exited (its log is below)"
        [ -z "$wireplumber_pid" ] || alive "$wireplumber_pid" || fail "WirePlumber exited (its log is below)"
        i=$((i + 1)); [ $i -le $limit ] || return 1; sleep 0.1
    done
}

for need in pipewire:pipewire-bin pw-play:pipewire-bin pw-record:pipewire-bin pw-cli:pipewire-bin \
    pw-link:pipewire-bin wireplumber:wireplumber dbus-run-session:dbus-daemon lv2apply:lilv-utils sox:sox; do
    command -v "${need%%:*}" > /dev/null ||
        fail "${need%%:*} is not installed: install the package ${need#*:} (scripts/install-deps.sh does)"
done
module=$(ls /usr/lib/*/pipewire-0.3/libpipewire-module-filter-chain.so 2>/dev/null | head -n 1)
[ -n "$module" ] || fail "PipeWire's filter-chain module is not installed: install the package pipewire"

# Nothing of the user's: runtime folder, home, configuration and state are
# ours; a private D-Bus session for WirePlumber; the build's bundle alone.
export XDG_RUNTIME_DIR="$tmp/run" PIPEWIRE_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/home/.config" XDG_STATE_HOME="$tmp/home/.state" XDG_DATA_HOME="$tmp/home/.data"
unset PIPEWIRE_REMOTE DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PIPEWIRE_CONFIG_DIR
export LV2_PATH="$lv2_dir"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d" \
    "$tmp/daemon/pipewire.conf.d"
chmod 700 "$XDG_RUNTIME_DIR"

# The daemon: a dummy driver (the clock) and the modules streams need. No
# sound card, no D-Bus.
cat > "$tmp/daemon/pipewire.conf" << EOF
context.properties = {
    default.clock.rate        = 48000
    default.clock.quantum     = $quantum
    default.clock.min-quantum = $quantum
    default.clock.max-quantum = $quantum
    core.daemon  = true
    core.name    = pipewire-0
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
                 priority.driver = 20000 } }
]
EOF
# WirePlumber without devices: it only gives the streams their ports and
# links them.
echo "alsa_monitor.enabled = false v4l2_monitor.enabled = false libcamera_monitor.enabled = false" \
    > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-no-devices.lua"
echo "bluez_monitor.enabled = false" > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/51-no-devices.lua"

# setting MIX LEVEL LAW BALANCE_MODE: pw-cli's params for these controls
params() { echo "{ params = [ \"wds:mix\" $1 \"wds:level\" $2 \"wds:law\" $3 \"wds:balance_mode\" $4 ] }"; }
reference() { # OUT MIX LEVEL LAW BALANCE_MODE
    lv2apply -i "$tmp/in.wav" -o "$1" -c mix "$2" -c level "$3" -c law "$4" -c balance_mode "$5" "$uri" \
        > "$tmp/lv2apply.log" 2>&1 || fail "lv2apply failed"
}
# mix, level, law, balance_mode: every value apart from the others and from
# its default, so that a control set on the wrong port shows.
first="0.3 0.8 0.5 0" second="-0.6 1.7 0.2 1" third="0.5 1.2 0.7 0"
# shellcheck disable=SC2086
sed "s/control = {.*}/control = { $(set -- $first; echo "mix = $1 level = $2 law = $3 balance_mode = $4") }/" \
    "$conf" > "$tmp/daemon/pipewire.conf.d/wet-dry-stereo.conf"
grep -q "mix = 0.3 level = 0.8" "$tmp/daemon/pipewire.conf.d/wet-dry-stereo.conf" ||
    fail "$conf has no control line to set"

started=$(date +%s.%N)
PIPEWIRE_CONFIG_DIR="$tmp/daemon" pipewire > "$tmp/pipewire.log" 2>&1 &
pipewire_pid=$!
wait_for 10 timeout $((2 * factor)) pw-cli info 0 || fail "the PipeWire daemon did not start"
dbus-run-session -- sh -c "echo \$\$ > '$tmp/wireplumber.pid'; exec wireplumber" > "$tmp/wireplumber.log" 2>&1 &
wireplumber_pid=$!
ports() { [ "$(pw_link -i | grep -c '^wet_dry_stereo_input:playback_')" -eq 4 ] &&
          [ "$(pw_link -o | grep -c '^wet_dry_stereo_output:capture_')" -eq 2 ]; }
wait_for 20 ports || fail "WirePlumber gave the filter no 4 inputs and 2 outputs"

# Two seconds of a different signal on every channel, whole quanta (pw-play
# 0.3.65 drops a last partial one).
sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$tmp/in.wav" \
    synth $((94 * quantum))s sine 440 sine 661 whitenoise pinknoise gain -12 2> "$tmp/sox.log" || fail "sox failed"

# play_and_record OUT [CHANGE]: records the filter's source while pw-play
# plays in.wav into its sink; with CHANGE, pw-cli sets those params half a
# second into the playing.
play_and_record() {
    pw-record --target wet_dry_stereo_output --format f32 --channels 2 --rate 48000 "$1" > "$tmp/record.log" 2>&1 &
    record_pid=$!
    # until its ports are linked, the recording may not have started
    linked() { pw_link -l | grep -A1 '^wet_dry_stereo_output:capture_FR' | grep -q 'pw-record:input_FR'; }
    wait_for 10 linked || fail "pw-record was not linked to the filter"
    pw-play --target wet_dry_stereo_input "$tmp/in.wav" > "$tmp/play.log" 2>&1 &
    play_pid=$!
    if [ $# -gt 1 ]; then
        playing() { pw_link -l | grep -A1 '^wet_dry_stereo_input:playback_RR' | grep -q 'pw-play:output_RR'; }
        wait_for 10 playing || fail "pw-play was not linked to the filter"
        sleep 0.5
        pw_cli set-param wet_dry_stereo_input Props "$2" > "$tmp/set-param.log" 2>&1 || fail "pw-cli set-param failed"
    fi
    wait "$play_pid" || fail "pw-play failed"
    play_pid=""
    # pw-play returns once the filter has taken its last quantum; what is on
    # its way through the graph is in the file once ten more have been
    # recorded (on a loaded machine that may take longer than their time).
    played=$(stat -c %s "$1")
    recorded_on() { [ $(($(stat -c %s "$1") - played)) -ge $((10 * quantum * 8)) ]; }
    wait_for 20 recorded_on "$1" || fail "pw-record stopped recording"
    stop "$record_pid" 5
    record_pid=""
}
# record_and_compare WHAT RECORDING CHANGE [OPTIONS]: play_and_record (with
# CHANGE, when not empty), then the recording against ref.wav past the first
# quantum; it may start late, by any number of quanta up to 10 s, and slip
# by whole quanta (exit status 3, reported). Where PipeWire dropped or left
# silent more than half of the frames (wav_equal: "the host dropped"; every
# frame recorded was equal), too few are left to judge the mix: that is
# reported as dropped cycles, and recorded again, three times at most.
record_and_compare() {
    what=$1 recording=$2 change=$3; shift 3
    attempt=1
    while :; do
        if [ -n "$change" ]; then play_and_record "$recording" "$change"; else play_and_record "$recording"; fi
        "$wav_equal" --find-lag 480000 --quantum $quantum "$@" "$tmp/ref.wav" $quantum "$recording" \
            > "$tmp/compare.log" 2>&1
        case $? in
        0|3) echo "PipeWire, $what: $(cat "$tmp/compare.log")"; return 0 ;;
        esac
        grep -q "the host dropped" "$tmp/compare.log" || fail "$what: $(cat "$tmp/compare.log")"
        echo "PipeWire, $what: recording $attempt: PipeWire dropped cycles (the frames recorded are equal to the bit): $(cat "$tmp/compare.log")"
        [ "$attempt" -lt 3 ] ||
            fail "$what: PipeWire dropped or left silent more than half of the cycles in each of 3 recordings, too many to judge the mix (a machine too slow for the dummy driver in real time, or a plugin that outputs silence)"
        attempt=$((attempt + 1))
    done
}

# shellcheck disable=SC2086
set -- $first
reference "$tmp/ref.wav" "$@"
record_and_compare "mix $1, level $2, law $3, balance_mode $4 (from the configuration)" "$tmp/first.wav" ""

# shellcheck disable=SC2086
set -- $second
pw_cli set-param wet_dry_stereo_input Props "$(params "$@")" > "$tmp/set-param.log" 2>&1 || fail "pw-cli set-param failed"
reference "$tmp/ref.wav" "$@"
record_and_compare "mix $1, level $2, law $3, balance_mode $4 (set while idle)" "$tmp/second.wav" ""

# shellcheck disable=SC2086
set -- $third
reference "$tmp/changed.wav" "$@"
# shellcheck disable=SC2086
reference "$tmp/ref.wav" $second
record_and_compare "changed while playing to mix $1, level $2, law $3, balance_mode $4" "$tmp/third.wav" \
    "$(params "$@")" --changed-to "$tmp/changed.wav"

echo "PipeWire filter-chain ok in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s" \
    "(daemons and three recordings)"
