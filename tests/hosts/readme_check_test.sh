#!/bin/sh
# README's check without a sound card, as a user copies it: the commands of
# its first block run in a folder whose build/ is this build (the lines that
# install packages left out: the test set has them), and what they print must
# be README's second block, the levels to expect, line by line. And no two
# of README's command lines write the same file, and its quick start exports
# no LV2_PATH.
# Usage: readme_check_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The section's indented blocks, each ended by a line that is not indented:
# the first into commands.sh, the second into expected.txt.
awk -v dir="$tmp" '
    /^### / { inside = ($0 == "### Check it without a sound card"); next }
    /^## / { inside = 0 }
    !inside { next }
    /^    / { if (!open) { block++; open = 1 }
              line = substr($0, 5)
              if (block == 1 && line !~ /^sudo apt /) print line > (dir "/commands.sh")
              if (block == 2) print line > (dir "/expected.txt")
              next }
    { open = 0 }
' "$src/README.md"
[ -s "$tmp/commands.sh" ] && [ -s "$tmp/expected.txt" ] ||
    fail "README has no section \"Check it without a sound card\" with a block of commands and one of their output"

mkdir "$tmp/source"
ln -s "$build" "$tmp/source/build"
(cd "$tmp/source" && env -u LV2_PATH sh -e "$tmp/commands.sh") > "$tmp/printed.txt" 2> "$tmp/errors.txt" ||
    { cat "$tmp/commands.sh" "$tmp/errors.txt"; fail "README's commands failed"; }
diff "$tmp/expected.txt" "$tmp/printed.txt" > "$tmp/diff.txt" ||
    { cat "$tmp/commands.sh" "$tmp/diff.txt"; fail "README's commands print other levels than README says (< README, > printed)"; }
echo "README's check without a sound card prints the levels it says:"
cat "$tmp/printed.txt"

# Copied one after another, README's recipes must not trip over each other:
# each writes a file of its own (ffmpeg would stop to ask before overwriting
# another's), and the quick start sets LV2_PATH for single commands alone, so
# that its lv2ls after the install looks where hosts look.
outputs=$(grep -E '^    ' "$src/README.md" | grep -o -E '(-o|pcm_f32le) [^ ]+\.wav' | sed 's/^[^ ]* //')
[ -n "$outputs" ] || fail "README's command lines write no file"
repeated=$(echo "$outputs" | sort | uniq -d | tr '\n' ' ')
[ -z "$repeated" ] || fail "more than one of README's command lines writes $repeated"
awk '/^## Quick start/ { f = 1; next } /^## / { f = 0 } f && /^    .*export LV2_PATH/' "$src/README.md" | grep . &&
    fail "README's quick start exports LV2_PATH, which its lv2ls after the install then still takes"
echo "README's command lines write $(echo "$outputs" | wc -l) files, each its own"
