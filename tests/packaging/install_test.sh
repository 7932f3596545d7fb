#!/bin/sh
# make install into a temporary root and make install-user into a temporary
# home, then the ways an install or an uninstall can go wrong. lilv finds the
# installed plugin through LV2_PATH, with the module loaded from the installed
# bundle. Each case checks the exit status, what was said, and that nothing
# outside the bundle folder changed:
#   a second install over the first replaces it;
#   uninstall removes exactly the bundle's files and its folder, and needs
#   no build (it works from a build folder that does not exist);
#   a file missing from the installed bundle is named, the rest removed;
#   a file that is not ours keeps the folder (the script's status 1, make's 2);
#   nothing installed there: status 1 (make: 2);
#   as an ordinary user (root runs these as the user nobody with setpriv):
#   an install into a folder the user may not write, and an uninstall of a
#   bundle the user may not remove, fail (status 1, make's 2) and change
#   nothing;
#   the user's own ~/.lv2 copy uninstalls.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
. "$src/tests/packaging/common.sh"
need_bundle "$build"
chmod 0755 "$tmp"

# The front door as a user calls it, installing no packages; no jobserver
# from ctest's caller. Variables set on make's command line (HOME=...) reach
# the install script.
front_door() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL NO_DEPS=1 make -s -C "$src" --no-print-directory BUILD="$build" "$@"
}

# expect STATUS MESSAGE LOG COMMAND...: COMMAND exits with STATUS and says
# MESSAGE (a fixed string) on its output or its error output, kept in LOG.
expect() {
    want=$1 message=$2 log=$tmp/$3
    shift 3
    status=0
    "$@" > "$log" 2>&1 || status=$?
    [ "$status" -eq "$want" ] || { cat "$log"; fail "$*: status $status, expected $want"; }
    grep -q -F -- "$message" "$log" || { cat "$log"; fail "$*: does not say '$message'"; }
}

# snapshot NAME: every file and folder below $tmp, with its contents' sum, so
# that a case can show it changed nothing else.
snapshot() {
    (cd "$tmp" && find root home -printf '%p %y %m\n' -type f -exec md5sum {} + | LC_ALL=C sort) > "$tmp/$1.snap"
}
unchanged_since() {
    snapshot now
    cmp -s "$tmp/$1.snap" "$tmp/now.snap" || { diff "$tmp/$1.snap" "$tmp/now.snap"; fail "$2 changed files"; }
}

root=$tmp/root
home=$tmp/home
lv2=$root/usr/lib/lv2
bundle=$lv2/wet_dry_stereo.lv2
mkdir -p "$lv2/neighbour.lv2" "$home"
echo "not ours" > "$lv2/neighbour.lv2/manifest.ttl"

expect 0 "holds the bundle" install.log front_door install PREFIX=/usr DESTDIR="$root"
expect 0 "holds the bundle" install-user.log front_door install-user HOME="$home"
for dir in "$lv2" "$home/.lv2"; do
    expect_files "$dir/wet_dry_stereo.lv2" "$bundle_files LICENSE"
    cmp -s "$src/LICENSE" "$dir/wet_dry_stereo.lv2/LICENSE" || fail "$dir/wet_dry_stereo.lv2/LICENSE is not LICENSE"
    lilv_finds "$dir"
done

# A second install over the first.
snapshot first
expect 0 "replacing the bundle installed at $bundle" reinstall.log front_door install PREFIX=/usr DESTDIR="$root"
unchanged_since first "a second install"

# Uninstall needs no build: none at all here.
expect 0 "removed the bundle from $lv2" uninstall.log front_door uninstall PREFIX=/usr DESTDIR="$root" BUILD="$tmp/no-build"
[ ! -e "$bundle" ] || fail "bundle folder left: $(ls -A "$bundle")"
[ "$(cat "$lv2/neighbour.lv2/manifest.ttl")" = "not ours" ] || fail "neighbour bundle touched"
expect 2 "nothing removed: there is no $bundle" uninstall-again.log front_door uninstall PREFIX=/usr DESTDIR="$root"
[ -d "$lv2/neighbour.lv2" ] || fail "uninstall removed the folder of bundles"

# A file of the bundle gone by hand, and one that is not ours.
front_door install PREFIX=/usr DESTDIR="$root" > "$tmp/install2.log"
rm "$bundle/presets.ttl"
expect 0 "already missing from $bundle: presets.ttl" uninstall-missing.log \
    front_door uninstall PREFIX=/usr DESTDIR="$root"
[ ! -e "$bundle" ] || fail "bundle folder left after an uninstall with a missing file"
front_door install PREFIX=/usr DESTDIR="$root" > "$tmp/install3.log"
echo "mine" > "$bundle/notes.txt"
expect 2 "kept $bundle: it holds files this project does not install: notes.txt" uninstall-foreign.log \
    front_door uninstall PREFIX=/usr DESTDIR="$root"
expect_files "$bundle" notes.txt
rm -r "$bundle"

# As an ordinary user, in folders that are not the user's: root drops to the
# user nobody, anyone else makes the folders read-only.
user_src=$src user_build=$build
if [ "$(id -u)" -eq 0 ]; then
    as_user() { setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups "$@"; }
    lock() { :; }
    chown -R nobody "$home"
    # A clone in a folder only root may enter (root's home, /root) is out of
    # nobody's reach: nobody then runs a copy of the front door (the
    # Makefile, the scripts, the bundle's data and the built bundle).
    if ! as_user sh -c '[ -r "$1/Makefile" ] && [ -x "$1/scripts/install.sh" ] && [ -r "$2/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so" ]' \
        - "$src" "$build"; then
        user_src=$tmp/front user_build=$tmp/front/build
        mkdir -p "$user_build/lv2"
        cp -R "$src/Makefile" "$src/VERSION" "$src/scripts" "$src/bundle" "$user_src/"
        cp -R "$build/lv2/wet_dry_stereo.lv2" "$user_build/lv2/"
        chmod -R a+rX "$user_src"
    fi
else
    as_user() { "$@"; }
    lock() { chmod a-w "$@"; }
fi
front_door install PREFIX=/usr DESTDIR="$root" > "$tmp/install4.log"
lock "$lv2" "$bundle"
snapshot locked
# The install part of make install (make install would first bring the
# build up to date, in a folder that is not the user's).
expect 1 "no permission to write to $bundle" install-denied.log \
    as_user env DESTDIR="$root" "$user_src/scripts/install.sh" "$user_build" system /usr
rm -rf "$tmp/denied" && mkdir "$tmp/denied" && lock "$tmp/denied"
expect 1 "no permission to write to $tmp/denied" install-denied-new.log \
    as_user env DESTDIR="$tmp/denied" "$user_src/scripts/install.sh" "$user_build" system /usr
[ -z "$(ls -A "$tmp/denied")" ] || fail "an install that was refused wrote $(ls -A "$tmp/denied")"
expect 2 "no permission to remove files from $bundle" uninstall-denied.log \
    as_user env HOME="$home" NO_DEPS=1 make -s -C "$user_src" --no-print-directory uninstall PREFIX=/usr DESTDIR="$root"
unchanged_since locked "an uninstall without the rights"
expect_files "$bundle" "$bundle_files LICENSE"
# The user's own copy.
expect 0 "removed the bundle from $home/.lv2" uninstall-user.log \
    as_user env HOME="$home" NO_DEPS=1 make -s -C "$user_src" --no-print-directory uninstall-user
[ ! -e "$home/.lv2/wet_dry_stereo.lv2" ] || fail "make uninstall-user left the bundle in ~/.lv2"
chmod -R u+w "$tmp"
echo "install, install-user, a second install, uninstall and uninstall-user, and their failures ok"
