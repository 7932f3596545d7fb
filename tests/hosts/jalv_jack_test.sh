#!/bin/sh
# The plugin in a real-time host: a JACK server with the dummy backend, jalv
# running the plugin with controls set on its command line, a metronome
# feeding its dry input and jack_rec recording its output. Checks that jalv
# shows the six audio ports, that the clicks come out of the plugin at the
# gain the controls give, that jalv shows the controls as set and lists and
# applies the factory presets from its console. Stops everything it started,
# also on failure.
# JACK runs on the clock: on a starved machine a client can miss a cycle
# (an xrun; the server logs each). No check here depends on the cycles being
# all there: a lost or repeated cycle lowers no click's peak and puts nothing
# on the silent channel, and jack_rec's buffer holds the whole recording, so
# that it cannot overrun. The test counts the xruns the server logged and
# says how many there were.
# Usage: jalv_jack_test.sh LV2_DIR   (the folder holding the bundle)
set -u
lv2_dir=$1
uri="http://wetdrystereo.org/lv2/wet_dry_stereo"
client=wds_jalv_test

# A server of our own, named uniquely, so parallel runs never meet; clients
# must not start a server of their own either.
export JACK_DEFAULT_SERVER="wds-test-$$-$(date +%s%N)"
export JACK_NO_START_SERVER=1
export LV2_PATH="$lv2_dir"

tmp=$(mktemp -d)
jackd_pid="" jalv_pid="" metro_pid=""
# alive PID, stop PID: stop forces a process only after 10 s, as a server
# killed hard keeps its slot in JACK's registry of servers.
. "$(dirname "$0")/processes.sh"
cleanup() {
    exec 3>&-
    # clients first, so that the server does not wait for them
    stop "$metro_pid"; stop "$jalv_pid"; stop "$jackd_pid"
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    for log in "$tmp"/*.log; do [ -e "$log" ] || continue; echo "--- $log"; cat "$log"; done
    exit 1
}
wait_for() { # SECONDS COMMAND...: poll until the command succeeds
    limit=$(( $1 * 10 )); shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -le $limit ] || return 1; sleep 0.1
    done
}

# A missing tool is told from a failing host, with the package to install:
# JACK's clients are jackd2's on Debian 12, jack-example-tools' on Debian 13.
jack_tools="jack-example-tools (Debian 13; jackd2 on Debian 12)"
for need in jackd:jackd2 jack_lsp:- jack_connect:- jack_metro:- jack_rec:- jalv:jalv sox:sox; do
    package=${need#*:}
    [ "$package" != - ] || package=$jack_tools
    command -v "${need%%:*}" > /dev/null ||
        fail "${need%%:*} is not installed: install the package $package (scripts/install-deps.sh test does)"
done

jackd --no-realtime -d dummy -r 48000 -p 256 > "$tmp/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 10 jack_lsp || fail "the JACK server did not come up"

# jalv's console quits when its standard input closes: hold it open on fd 3.
mkfifo "$tmp/console"
# Line-buffered, so that its console answers can be read while it runs.
stdbuf -oL jalv -n "$client" -x -c mix=-0.5 -c law=0 -c level=1 -c balance_mode=0 "$uri" \
    < "$tmp/console" > "$tmp/jalv.log" 2> "$tmp/jalv-errors.log" &
jalv_pid=$!
exec 3> "$tmp/console"

ports_ready() { [ "$(jack_lsp | grep -c "^$client:")" -eq 6 ]; }
wait_for 10 ports_ready || fail "jalv did not register six ports"

expected="$client:in_a_0 input
$client:in_a_1 input
$client:in_b_0 input
$client:in_b_1 input
$client:out_0 output
$client:out_1 output"
got=$(jack_lsp -p -t "$client:" | awk '
    /^[^ \t]/ { port = $0; next }
    /properties:/ { dir = ($0 ~ /input/) ? "input" : "output"; next }
    /32 bit float mono audio/ { print port, dir }')
[ "$got" = "$expected" ] || fail "ports are not the six audio ports: $got"

# Clicks into the dry left input; mix -0.5 with the linear taper in
# crossfade mode gives the dry pair 0.75, so the output peaks at 0.75 of the
# metronome's amplitude.
# (not holding jalv's input open)
jack_metro -n wds_metro -b 600 -f 1000 -A 0.8 -D 20 > "$tmp/metro.log" 2>&1 3>&- &
metro_pid=$!
wait_for 10 sh -c "jack_lsp | grep -q '^wds_metro:'" || fail "no metronome"
jack_connect "$(jack_lsp | grep '^wds_metro:' | head -n 1)" "$client:in_a_0" || fail "cannot connect the metronome"
timeout 20 jack_rec -f "$tmp/out.wav" -d 2 -b 32 -B 262144 "$client:out_0" "$client:out_1" > "$tmp/rec.log" 2>&1 ||
    fail "jack_rec failed"
peak_left=$(sox "$tmp/out.wav" -n remix 1 stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
peak_right=$(sox "$tmp/out.wav" -n remix 2 stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
# 20 log10(0.75 x 0.8) = -4.44 dB
awk -v pk="$peak_left" 'BEGIN { exit !(pk > -4.6 && pk < -4.3) }' ||
    fail "left output peaks at $peak_left dB, not -4.44 dB"
[ "$peak_right" = "-inf" ] || fail "right output is not silent: $peak_right dB"

# The console: the factory presets (listing them also loads them), the
# controls as the command line set them, then a preset, which jalv hands to
# the running plugin shortly after the command.
echo presets >&3
listed() { grep -q "$uri#preset_wet_only (Wet only)" "$tmp/jalv.log"; }
wait_for 5 listed || fail "jalv does not list the factory presets"
for name in "Equal-power crossfade" "Linear crossfade" "Balance" "Dry only"; do
    grep -q "$uri#preset_.* ($name)\$" "$tmp/jalv.log" || fail "jalv does not list the preset $name"
done
# Control lines of the console, without the prompt some of them follow.
# jalv 1.6.6 (Debian 12) prints them on its standard output, 1.6.8 (Debian
# 13) on its standard error: each prints them all on one of the two.
control_lines() { sed "s/^> //" "$tmp/jalv.log" "$tmp/jalv-errors.log" | grep "^$1 = "; }
first() { control_lines "$1" | head -n 1; }
last() { control_lines "$1" | tail -n 1; }
echo "preset $uri#preset_balance" >&3
preset_shown() {
    echo controls >&3
    sleep 0.2
    for control in "mix 0.000000" "law 1.000000" "level 1.000000" "balance_mode 1.000000"; do
        set -- $control
        [ "$(last "$1")" = "$1 = $2" ] || return 1
    done
}
wait_for 5 preset_shown || fail "jalv does not show the Balance preset's controls (mix 0, law 1, level 1, balance_mode 1)"
for control in "mix -0.500000" "law 0.000000" "level 1.000000" "balance_mode 0.000000"; do
    set -- $control
    [ "$(first "$1")" = "$1 = $2" ] || fail "jalv shows $(first "$1"), not $1 = $2 from its command line"
done

# Closing its input makes jalv quit.
exec 3>&-
wait_for 10 eval '! alive $jalv_pid' || fail "jalv did not quit when its input closed"
jalv_pid=""

# Then the metronome and the server stop on SIGTERM.
stop "$metro_pid"; metro_pid=""
kill "$jackd_pid"
wait_for 10 eval '! alive $jackd_pid' || fail "the JACK server did not stop"
xruns=$(grep -c "XRun" "$tmp/jackd.log")
echo "jalv on JACK ok: six audio ports, controls from the command line, preset, clicks at $peak_left dB (xruns JACK logged: $xruns)"
