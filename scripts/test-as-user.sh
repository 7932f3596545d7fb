#!/bin/sh
# The native tests as an ordinary user runs them, on a machine where only
# root is at hand (CI): root makes a throwaway user with sudo rights (as a
# developer has them) and a copy of these sources that belongs to that user
# (no build folders, no .git), and the user runs `make test-native` in it,
# in a login environment of their own. The tests then meet what an
# ordinary user meets: a PATH without /usr/sbin, no write access to the
# system's folders, files of their own. The user, the copy and its build are
# removed afterwards, whatever happens.
# Usage: scripts/test-as-user.sh [JOBS]   (as root)
set -u
jobs=${1:-$(nproc)}
src=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "only root can make the user these tests run as: as yourself, run make test"
for tool in useradd userdel runuser sudo; do
    command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] || fail "no $tool here (scripts/install-deps.sh test installs sudo)"
done

user=wds-tester-$$
home=$(mktemp -d /tmp/wds-tester.XXXXXX)
sudoers=/etc/sudoers.d/$user
cleanup() {
    status=$?
    # Whatever the tests left running as the user.
    pkill -KILL -u "$user" 2> /dev/null
    rm -f "$sudoers"
    userdel "$user" 2> /dev/null
    rm -rf "$home"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
chmod 0755 "$home"
useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user" || fail "useradd $user failed"
echo "$user ALL=(ALL) NOPASSWD: ALL" > "$sudoers"
chmod 0440 "$sudoers"
mkdir "$home/src"
"$src/scripts/sources-tar.sh" | tar -C "$home/src" -xf -
chown -R "$user:$user" "$home"

echo "test-as-user.sh: make test-native as the user $user in $home/src"
cd "$home/src" || fail "no copy in $home/src"
# A login's environment (runuser -l): the user's own PATH, HOME and shell.
runuser -l "$user" -c "cd '$home/src' && make test-native JOBS=$jobs" < /dev/null ||
    fail "make test-native as the ordinary user $user failed (its output above)"
