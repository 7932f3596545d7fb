#!/bin/sh
# README's commands on a clean system of another Debian release, as its
# users run them. A fresh root of RELEASE, made with mmdebstrap from the
# Debian archive this machine's apt fetches from, gets a copy of the sources
# (no build folders, no .git) and an ordinary user with sudo rights, who
# runs there, in order:
#   make, sudo make install, sudo apt-get install lilv-utils sox (README's
#   quick start), lv2ls (finds the installed plugin), make demo, make test
# Then sudo make uninstall, and the .deb built here (this machine's release)
# installed there by apt, as README says: its mix in lv2apply there must
# equal lv2apply's here on the build's module, to the bit.
# It names the step that failed (for make test, the tests CTest lists as
# failed, and their FAIL lines), and unmounts and removes the root whatever
# happens. Needs root, or sudo rights: the root is made and entered as root.
# Usage: scripts/test-release.sh RELEASE DEB WAV_EQUAL LV2_DIR
#   RELEASE    a Debian release by its code name (trixie, ...)
#   DEB        the package to install there (make deb ARCH=amd64 makes it)
#   WAV_EQUAL  the host tests' comparer (build/tests/wav_equal)
#   LV2_DIR    the folder of the build's bundle, for the mix here
#   WDS_RELEASE_ROOT=DIR  make the root in DIR (default: a temporary folder)
#   WDS_RELEASE_KEEP=1    keep the root (and its logs in ROOT/wds-logs)
#   WDS_RELEASE_TESTS=RE  make test there runs only the tests whose names
#                         match RE (ctest -R RE), after building everything
set -u
usage="usage: $0 RELEASE DEB WAV_EQUAL LV2_DIR"
release=${1:?$usage} deb=${2:?$usage} wav_equal=${3:?$usage} lv2_dir=${4:?$usage}
src=$(cd "$(dirname "$0")/.." && pwd)
uri=http://wetdrystereo.org/lv2/wet_dry_stereo
user=wds

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
fail() { echo "FAIL ($release): $*" >&2; exit 1; }
step() { echo "== $release: $*"; }
[ -f "$deb" ] || fail "no package $deb (make deb ARCH=amd64 makes it)"
[ -x "$wav_equal" ] || fail "no comparer $wav_equal (the build's tests have it)"
[ -f "$lv2_dir/wet_dry_stereo.lv2/manifest.ttl" ] || fail "no bundle in $lv2_dir"
# lilv takes LV2_PATH's folders as absolute paths.
lv2_dir=$(cd "$lv2_dir" && pwd)
for tool in mmdebstrap lv2apply sox $sudo; do
    command -v "$tool" > /dev/null || fail "no $tool here (scripts/install-deps.sh release installs what this job needs)"
done
[ -z "$sudo" ] || sudo -n true 2> /dev/null || sudo -v || fail "this job needs root: sudo refused"

work=$(mktemp -d)
root=${WDS_RELEASE_ROOT:-$work/root}
logs=$work/logs
mkdir -p "$logs"
below_root() { awk -v r="$root/" 'index($2 "/", r) == 1 { print $2 }' /proc/self/mounts; }
cleanup() {
    status=$?
    # Every mount below the root, deepest first; lazily where a process of
    # the run still holds one.
    for m in $(below_root | sort -r); do
        $sudo umount "$m" 2> /dev/null || $sudo umount -l "$m" 2> /dev/null || true
    done
    if [ -n "$(below_root)" ]; then
        echo "test-release.sh: $root still has mounts: not removed" >&2
    elif [ -n "${WDS_RELEASE_KEEP:-}" ]; then
        $sudo cp -R "$logs" "$root/wds-logs" 2> /dev/null
        echo "test-release.sh: the root is kept in $root (the logs in $root/wds-logs)" >&2
    else
        $sudo rm -rf "$root"
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The archive this machine's apt fetches Debian from (not its security one).
mirror=$(apt-get indextargets --format '$(URI)' 'Created-By: Packages' 2> /dev/null |
    sed -n 's|^\(.*/debian\)/dists/.*|\1|p' | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

step "a clean root from $mirror"
began=$(date +%s)
[ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || fail "$root is not empty"
$sudo mkdir -p "$root" || fail "cannot make $root"
$sudo mmdebstrap --variant=apt --include=sudo,make,passwd,ca-certificates "$release" "$root" \
    "deb $mirror $release main" "deb $mirror $release-updates main" > "$logs/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$logs/mmdebstrap.log" >&2; fail "mmdebstrap cannot make a $release root from $mirror"; }
echo "   ($(($(date +%s) - began)) s)"
for m in proc sys dev dev/pts dev/shm; do
    $sudo mount --bind "/$m" "$root/$m" || fail "cannot bind /$m into the root"
done
# A user as a new machine has one: a home, sudo rights (without a password:
# nobody is there to type one), and the sources as a clone has them.
$sudo chroot "$root" useradd --create-home --shell /bin/bash "$user" || fail "useradd failed in the root"
echo "$user ALL=(ALL) NOPASSWD: ALL" | $sudo tee "$root/etc/sudoers.d/$user" > /dev/null
$sudo chmod 0440 "$root/etc/sudoers.d/$user"
$sudo mkdir "$root/home/$user/src"
"$src/scripts/sources-tar.sh" | $sudo tar -C "$root/home/$user/src" -xf -
$sudo chroot "$root" chown -R "$user:$user" "/home/$user/src"

# as_user LOG COMMAND...: COMMAND in a login shell of the user's, in the copy.
as_user() {
    log=$logs/$1
    shift
    $sudo chroot "$root" runuser -l "$user" -c "cd src && $*" < /dev/null > "$log" 2>&1
}
run_step() { # LOG COMMAND...
    log=$1
    shift
    step "$*"
    began=$(date +%s)
    as_user "$log" "$@" || { tail -n 30 "$logs/$log" >&2; fail "'$*' failed (its last lines above)"; }
    echo "   ($(($(date +%s) - began)) s)"
}
run_step make.log make
run_step install.log sudo make install
run_step tools.log sudo apt install -y lilv-utils sox
run_step lv2ls.log "lv2ls | grep -x '$uri'"
run_step demo.log make demo
test_command="make test"
[ -z "${WDS_RELEASE_TESTS:-}" ] || test_command="make test CTEST_ARGS=\"-R '$WDS_RELEASE_TESTS'\""
step "$test_command"
began=$(date +%s)
if ! as_user test.log "$test_command"; then
    # The scripts' FAIL lines, and GoogleTest's failures with what they say.
    grep -E '^(FAIL|SKIP)' "$logs/test.log" | head -n 20 >&2
    grep -E -A 8 ': Failure$' "$logs/test.log" | head -n 60 >&2
    sed -n '/The following tests FAILED:/,$p' "$logs/test.log" | head -n 30 >&2
    failed=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \([^ ]*\) .*/\1/p' "$logs/test.log" |
        tr '\n' ' ' | sed 's/ $//')
    fail "'make test' failed${failed:+ in: $failed}"
fi
grep -E 'tests passed' "$logs/test.log" | sed "s/^/$release: make test: /"
echo "   ($(($(date +%s) - began)) s)"

step "this machine's $(basename "$deb") installed there with apt"
run_step uninstall.log sudo make uninstall
$sudo cp "$deb" "$root/tmp/"
run_step apt.log sudo apt install -y "/tmp/$(basename "$deb")"
run_step lv2ls-package.log "lv2ls | grep -x '$uri'"
sox -R -n -r 48000 -b 32 -e floating-point -c 4 "$work/four.wav" \
    synth 1 sine 440 sine 661 whitenoise pinknoise gain -12 2> "$logs/sox.log" || fail "sox: $(cat "$logs/sox.log")"
$sudo cp "$work/four.wav" "$root/tmp/four.wav"
controls="-c mix 0.3 -c level 0.8 -c law 0.5 -c balance_mode 1"
run_step lv2apply.log "lv2apply -i /tmp/four.wav -o /tmp/mix.wav $controls $uri"
# shellcheck disable=SC2086
LV2_PATH=$lv2_dir lv2apply -i "$work/four.wav" -o "$work/ref.wav" $controls "$uri" > "$logs/ref.log" 2>&1 ||
    fail "lv2apply here: $(cat "$logs/ref.log")"
"$wav_equal" "$work/ref.wav" 0 "$root/tmp/mix.wav" > "$logs/compare.log" 2>&1 ||
    fail "the package's mix on $release is not this machine's: $(cat "$logs/compare.log")"
echo "$release: the package's mix in lv2apply there, $controls: $(cat "$logs/compare.log")"
step "all passed"
