#!/bin/sh
# make demo's script into a temporary folder: a mix for every preset, and the
# two pictures drawn from data that are the plugin's real gains (checked at a
# few points against values worked out by hand from the gain law).
# Usage: demo_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$src/scripts/demo.sh" "$build" "$out" > "$out/demo.log" 2>&1 || { cat "$out/demo.log"; fail "demo failed"; }

for f in dry wet dry-and-wet preset-equal-power-crossfade preset-linear-crossfade preset-balance \
         preset-dry-only preset-wet-only; do
    [ -s "$out/$f.wav" ] || fail "no $f.wav"
done
for f in gain-law ramp; do
    [ "$(head -c 8 "$out/$f.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$f.png is no PNG"
    [ "$(wc -c < "$out/$f.png")" -gt 20000 ] || fail "$f.png is nearly empty"
    grep -q "$out/$f.png" "$out/demo.log" || fail "the demo does not say where $f.png is"
done

# gain MODE LAW MIX: the dry and wet gain measured for these controls.
gain() {
    awk -v h="# balance_mode $1, law $2:" -v mix="$3" '
        index($0, h) == 1 { inside = 1; next }
        /^#/ { inside = 0 }
        inside && $1 + 0 == mix + 0 { print $2, $3; exit }' "$out/gain-law.dat"
}
near() { awk -v got="$1" -v want="$2" 'BEGIN { d = got - want; exit !(d < 1e-6 && d > -1e-6) }'; }
check_gain() { # MODE LAW MIX DRY WET
    g=$(gain "$1" "$2" "$3")
    [ -n "$g" ] || fail "no measurement for balance_mode $1, law $2, mix $3"
    set -- "$@" $g
    near "$6" "$4" && near "$7" "$5" || fail "balance_mode $1, law $2, mix $3 measured $6 $7, not $4 $5"
}
check_gain 0 0 -0.5 0.75 0.25
check_gain 0 0.5 -0.5 0.8080127 0.375
check_gain 0 1 0 0.7071068 0.7071068
check_gain 1 0 0.5 0.5 1
check_gain 1 1 -0.5 1 0.7071068
check_gain 1 0.5 1 0 1
[ "$(grep -c '^# balance_mode' "$out/gain-law.dat")" -eq 6 ] || fail "gain-law.dat has not six curves"

# In blocks of 16 the glide from 1 to 0.7071 takes 16 samples: sample 8 is
# half way, sample 16 on the target; in blocks of 256 it takes 64.
ramp() { # BLOCK SAMPLE: the dry gain there
    awk -v h="# block length $1:" -v i="$2" '
        index($0, h) == 1 { inside = 1; next }
        /^#/ { inside = 0 }
        inside && $1 == i { print $2; exit }' "$out/ramp.dat"
}
near "$(ramp 16 8)" 0.8535534 || fail "blocks of 16: dry gain at sample 8 is $(ramp 16 8)"
near "$(ramp 16 16)" 0.7071068 || fail "blocks of 16: dry gain at sample 16 is $(ramp 16 16)"
near "$(ramp 256 32)" 0.8535534 || fail "blocks of 256: dry gain at sample 32 is $(ramp 256 32)"
near "$(ramp 1 1)" 0.7071068 || fail "blocks of 1: dry gain at sample 1 is $(ramp 1 1)"
echo "demo ok: $(ls "$out"/*.wav | wc -l) mixes, gain-law.png and ramp.png from measured gains"
