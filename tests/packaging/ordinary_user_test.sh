#!/bin/sh
# The front door as an ordinary user meets it: a throwaway copy of these
# sources that belongs to a user of the test's own (made with useradd, with
# sudo rights, removed afterwards), who runs, as README says:
#   sudo make install in the copy not built yet: it says to run make first
#   and builds nothing (make's status 2);
#   sudo make: refused before anything is written (status 2);
#   make, sudo make install (again after a source changed: the build is
#   brought up to date as the user), make demo, make install DESTDIR=... (a
#   folder of the user's), make install-user, sudo make uninstall: each
#   succeeds;
#   and afterwards nothing in the copy belongs to root; make and make demo
#   print no warning and no word of the AArch64 build.
# Then without sudo rights (the same user, its sudo rule removed) and with a
# package of the build missing (dpkg-query made to say lv2-dev is not
# installed): make says that it installs with sudo before sudo asks, and as
# sudo cannot (no terminal; a terminal, but no rights) it names the package
# to ask for and NO_DEPS=1, and fails (status 2), building nothing.
# Installs go below a temporary root (DESTDIR), not into the machine's
# folders. Only root can make a user: anyone else skips the test.
# Usage: ordinary_user_test.sh SOURCE_DIR
set -eu
src=$1
. "$src/tests/packaging/common.sh"
[ "$(id -u)" -eq 0 ] || skip "only root can make the user this test runs make as"
for tool in sudo setpriv useradd userdel script; do
    command -v "$tool" > /dev/null || fail "no $tool here (scripts/install-deps.sh test installs sudo)"
done

user=wds-user-$$
sudoers=/etc/sudoers.d/$user
home=$tmp/home
clone=$tmp/clone
cleanup() {
    rm -f "$sudoers"
    userdel "$user" 2> /dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
chmod 0755 "$tmp"
useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user" || fail "useradd $user failed"
echo "$user ALL=(root) NOPASSWD: ALL" > "$sudoers"
chmod 0440 "$sudoers"
mkdir "$home" "$clone" "$tmp/bin"
# The sources as a clone has them: no build folders.
"$src/scripts/sources-tar.sh" | tar -C "$clone" -xf -
chown -R "$user:$user" "$home" "$clone"

# as_user [-t] COMMAND: COMMAND in a shell of the user's, in the copy, with
# the environment of a login (and $tmp/bin first on the path); with -t in a
# terminal of its own (script), else with none (setsid).
as_user() {
    terminal=""
    [ "$1" != -t ] || { terminal=1; shift; }
    printf "cd '%s' && %s\n" "$clone" "$1" > "$tmp/command.sh"
    login="env -i HOME=$home USER=$user LOGNAME=$user PATH=$tmp/bin:/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8"
    if [ -n "$terminal" ]; then
        set -- script -qec "$login sh $tmp/command.sh" /dev/null
    else
        # shellcheck disable=SC2086
        set -- setsid -w $login sh "$tmp/command.sh"
    fi
    setpriv --reuid="$user" --regid="$user" --init-groups "$@" < /dev/null
}

# expect STATUS MESSAGE LOG COMMAND: as_user COMMAND exits with STATUS and
# says MESSAGE (a fixed string), its output kept in LOG.
expect() {
    want=$1 message=$2 log=$tmp/$3
    shift 3
    status=0
    as_user "$@" > "$log" 2>&1 || status=$?
    [ "$status" -eq "$want" ] || { cat "$log"; fail "$*: status $status, expected $want"; }
    [ -z "$message" ] || grep -q -F -- "$message" "$log" || { cat "$log"; fail "$*: does not say '$message'"; }
}
no_root_files() {
    owned=$(find "$clone" \( -user 0 -o -group 0 \) -print | head -n 5)
    [ -z "$owned" ] || fail "$1 left files of root's in the clone: $owned"
}

make="make NO_DEPS=1 JOBS=4"
system="DESTDIR=$tmp/root PREFIX=/usr"
expect 2 "Run make first (as yourself, without sudo)" unbuilt.log "sudo $make install $system"
[ ! -e "$clone/build" ] || fail "sudo make install in a copy not built made $clone/build"
[ ! -e "$tmp/root" ] || fail "sudo make install in a copy not built installed something"
expect 2 "Run 'make' as $user, without sudo" sudo-make.log "sudo $make"
[ ! -e "$clone/build" ] || fail "sudo make made $clone/build"
no_root_files "sudo make install in a copy not built, and sudo make,"

expect 0 "" make.log "$make"
expect 0 "holds the bundle" sudo-install.log "sudo $make install $system"
expect_files "$tmp/root/usr/lib/lv2/wet_dry_stereo.lv2" "$bundle_files LICENSE"
no_root_files "sudo make install"
# After a change to the sources, sudo make install brings the build up to
# date, as the user.
expect 0 "" touch.log "touch src/plugin/wet_dry_stereo.cpp"
expect 0 "replacing the bundle" sudo-reinstall.log "sudo $make install $system"
[ "$clone/build/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" -nt "$clone/src/plugin/wet_dry_stereo.cpp" ] ||
    fail "sudo make install after a change installed the module built before it"
no_root_files "sudo make install after a change to the sources"
expect 0 "gain-law.png" demo.log "$make demo"
expect 0 "holds the bundle" stage.log "mkdir -p stage && $make install DESTDIR=\$PWD/stage"
expect 0 "holds the bundle" install-user.log "$make install-user"
expect 0 "removed the bundle" uninstall.log "sudo $make uninstall $system"
no_root_files "make, sudo make install, make demo, make install DESTDIR and make install-user"
# What make and make demo print is for the user: no warning (such as CMake's
# about options it did not use), no word of the AArch64 build or of tests
# it skips.
for log in make.log demo.log; do
    ! grep -i -n -E "warning|aarch64|cross compiler|will be skipped" "$tmp/$log" ||
        fail "${log%.log} prints a warning or news of the AArch64 build"
done

# No sudo rights, and lv2-dev missing.
rm -f "$sudoers"
cat > "$tmp/bin/dpkg-query" <<EOF
#!/bin/sh
# lv2-dev is not installed; everything else is as the system says.
case " \$* " in *" lv2-dev "*) exit 1 ;; esac
exec $(command -v dpkg-query) "\$@"
EOF
chmod 0755 "$tmp/bin/dpkg-query"
rm -rf "$clone/build"
for terminal in "" -t; do
    if [ -z "$terminal" ]; then why="there is no terminal to ask for it"; else why="sudo refused"; fi
    deps_log=deps$terminal.log
    expect 2 "$why" "$deps_log" $terminal make
    # What make says about sudo comes before anything sudo says.
    said=$(grep -n -F "make installs them with sudo (apt-get install lv2-dev)" "$tmp/$deps_log" | head -n 1 | cut -d: -f1)
    asked=$(grep -n -i -e "password for" -e "sorry" "$tmp/$deps_log" | head -n 1 | cut -d: -f1)
    [ -n "$said" ] && [ "${asked:-$said}" -ge "$said" ] ||
        { cat "$tmp/$deps_log"; fail "make${terminal:+ with a terminal} does not say that it uses sudo before sudo asks"; }
    for line in "sudo apt-get install lv2-dev" "NO_DEPS=1"; do
        grep -q -F -- "$line" "$tmp/$deps_log" || { cat "$tmp/$deps_log"; fail "make${terminal:+ with a terminal} does not name '$line'"; }
    done
    [ ! -e "$clone/build" ] || fail "make built without the packages it needs"
done
echo "make, sudo make install, make demo, make install DESTDIR, make install-user and sudo make uninstall" \
    "as an ordinary user ok, nothing of root's in the clone; without sudo rights make names what to install"
