#!/bin/sh
# Installs the built bundle, or removes an installed one. Nothing is recorded:
# the bundle is one folder whose files are known (the data in bundle/, the
# module and LICENSE), so uninstalling removes exactly those files and then
# the folder, whatever build made them, and touches nothing else.
# Usage: scripts/install.sh BUILD_DIR system PREFIX   bundle in PREFIX/lib/lv2
#        scripts/install.sh BUILD_DIR user            bundle in ~/.lv2
#        scripts/install.sh - uninstall PREFIX         remove it from PREFIX/lib/lv2
#        scripts/install.sh - uninstall-user           remove it from ~/.lv2
# DESTDIR is honoured. Whatever is not done is said, and the status is then
# not zero.
# Installing takes what make built, and builds nothing as root in a build
# folder that is not root's (sudo make install in a user's clone): it brings
# the build up to date as the folder's owner, keeps what cmake's install
# writes into the folder (its install manifest) the owner's, and in a clone
# not built yet says to run make first.
set -eu
build=$1
what=$2
src=$(cd "$(dirname "$0")/.." && pwd)
destdir=${DESTDIR:-}
name=wet_dry_stereo.lv2
me=$(id -un 2>/dev/null || id -u)
ours="$(cd "$src/bundle" && ls -- *.ttl | tr '\n' ' ')wet_dry_stereo.so LICENSE"

case $what in
system|uninstall) [ $# -ge 3 ] || { echo "install.sh: $what needs PREFIX" >&2; exit 2; }; prefix=$3; lv2=$destdir$prefix/lib/lv2 ;;
user|uninstall-user) lv2=$destdir$HOME/.lv2 ;;
*) echo "usage: $0 BUILD_DIR system PREFIX | BUILD_DIR user | - uninstall PREFIX | - uninstall-user" >&2; exit 2 ;;
esac
bundle=$lv2/$name

# The files in the bundle folder that are not ours.
foreign() {
    (cd "$bundle" && ls -A) | while IFS= read -r f; do
        case " $ours " in *" $f "*) ;; *) printf ' %s' "$f" ;; esac
    done
}

# The folder itself, or the nearest one above it that exists.
existing_dir() {
    d=$1
    while [ ! -d "$d" ]; do d=$(dirname "$d"); done
    echo "$d"
}

# as_owner COMMAND...: runs COMMAND as the owner of the build folder: as
# this user when it is the owner, dropping to the owner when this is root;
# another user does not run it (and gets the build as it is).
as_owner() {
    owner=$(stat -c %u "$build") group=$(stat -c %g "$build")
    if [ "$owner" -eq "$(id -u)" ]; then "$@"
    elif [ "$(id -u)" -eq 0 ]; then setpriv --reuid="$owner" --regid="$group" --clear-groups "$@"
    fi
}

install_bundle() {
    [ -f "$build/lv2/$name/wet_dry_stereo.so" ] || {
        echo "install: nothing is built in $build yet, so nothing was installed." >&2
        echo "  Run make first (as yourself, without sudo), then make install again." >&2
        exit 1
    }
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    as_owner cmake --build "$build" -j "${JOBS:-2}" --target wet_dry_stereo > "$log" 2>&1 || {
        cat "$log" >&2
        echo "install: bringing the build in $build up to date failed, so nothing was installed (run make)" >&2
        exit 1
    }
    at=$(existing_dir "$bundle")
    [ -w "$at" ] || {
        echo "install: no permission to write to $at (as user $me), so nothing was installed in $lv2." >&2
        echo "  Install as a user who may (sudo make install), or choose another PREFIX or DESTDIR, or make install-user." >&2
        exit 1
    }
    if [ -d "$bundle" ]; then
        echo "install: replacing the bundle installed at $bundle"
        others=$(foreign)
        [ -z "$others" ] || echo "install: note: $bundle also holds files this project does not install, left as they are:$others"
    fi
    if [ "$what" = user ]; then
        DESTDIR=$destdir cmake --install "$build" --prefix "$HOME" --component user > "$log" 2>&1 || status=$?
    else
        DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" > "$log" 2>&1 || status=$?
    fi
    cat "$log"
    # cmake --install records what it installed in the build folder.
    for manifest in "$build"/install_manifest*.txt; do
        [ ! -f "$manifest" ] || [ "$(id -u)" -ne 0 ] || chown "$(stat -c %u:%g "$build")" "$manifest"
    done
    if [ "${status:-0}" -ne 0 ]; then
        echo "install: cmake --install failed (status $status): the bundle at $bundle is not complete." >&2
        [ -d "$bundle" ] && echo "  It now holds: $(cd "$bundle" && ls -A | tr '\n' ' ')(make uninstall removes them)" >&2
        exit 1
    fi
    # Every file of the bundle is there, and the install wrote nothing else.
    for f in $ours; do
        [ -f "$bundle/$f" ] || { echo "install: $bundle/$f is missing after the install" >&2; exit 1; }
    done
    outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$log" | grep -v -F "$bundle/" || true)
    [ -z "$outside" ] || { echo "install: wrote outside $bundle: $outside" >&2; exit 1; }
    echo "install: $bundle holds the bundle ($ours)"
    if [ "$what" = user ] && [ -z "$destdir" ]; then
        for system in /usr/lib/lv2 /usr/local/lib/lv2; do
            [ ! -d "$system/$name" ] ||
                echo "install: note: $system/$name is installed too; lilv prints \"Duplicate plugin\" and hosts take the copy in ~/.lv2"
        done
    fi
}

uninstall_bundle() {
    [ -d "$bundle" ] || {
        echo "uninstall: nothing removed: there is no $bundle (installed with another PREFIX or DESTDIR?)" >&2
        exit 1
    }
    present="" gone=""
    for f in $ours; do
        if [ -e "$bundle/$f" ]; then present="$present $f"; else gone="$gone $f"; fi
    done
    others=$(foreign)
    # Removing files takes the right to write to the folder, removing the
    # folder the right to write to the one above it: check both first, so
    # that nothing is half removed.
    for d in "$bundle" "$lv2"; do
        [ -w "$d" ] || {
            echo "uninstall: no permission to remove files from $d (as user $me), so nothing was removed; the bundle stays installed." >&2
            echo "  Uninstall as the user who installed it (sudo make uninstall)." >&2
            exit 1
        }
    done
    failed=""
    for f in $present; do
        if rm -f "$bundle/$f"; then echo "-- Removed: $bundle/$f"; else failed="$failed $f"; fi
    done
    [ -z "$gone" ] || echo "uninstall: already missing from $bundle:$gone"
    [ -z "$failed" ] || { echo "uninstall: could not remove from $bundle:$failed" >&2; exit 1; }
    if [ -n "$others" ]; then
        echo "uninstall: kept $bundle: it holds files this project does not install:$others" >&2
        exit 1
    fi
    rmdir "$bundle" || { echo "uninstall: could not remove the folder $bundle" >&2; exit 1; }
    echo "-- Removed: $bundle/"
    echo "uninstall: removed the bundle from $lv2"
}

case $what in
system|user) install_bundle ;;
*) uninstall_bundle ;;
esac
