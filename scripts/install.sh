#!/bin/sh
# Installs the built bundle and records every file it wrote, so that
# uninstalling removes exactly those files and nothing else.
# Usage: scripts/install.sh BUILD_DIR system PREFIX   bundle in PREFIX/lib/lv2
#        scripts/install.sh BUILD_DIR user            bundle in ~/.lv2
#        scripts/install.sh BUILD_DIR uninstall       remove what was recorded
# DESTDIR is honoured. The record is $INSTALL_RECORD, by default
# BUILD_DIR/installed-files.txt; it gathers the files of every install.
set -eu
build=$1
what=$2
record=${INSTALL_RECORD:-$build/installed-files.txt}
destdir=${DESTDIR:-}

record_manifest() {
    # CMake's manifest lists the files without DESTDIR; the record has the
    # paths as they are on disk.
    { [ -f "$record" ] && cat "$record"; sed "s|^|$destdir|" "$1"; echo; } | grep . | sort -u > "$record.new"
    mv "$record.new" "$record"
}

case $what in
system)
    DESTDIR=$destdir cmake --install "$build" --prefix "$3"
    record_manifest "$build/install_manifest.txt"
    ;;
user)
    DESTDIR=$destdir cmake --install "$build" --prefix "$HOME" --component user
    record_manifest "$build/install_manifest_user.txt"
    ;;
uninstall)
    [ -f "$record" ] || { echo "nothing recorded as installed in $record"; exit 0; }
    while IFS= read -r file; do
        rm -f "$file" && echo "-- Removed: $file"
    done < "$record"
    # The bundle folders, once empty; folders that were there before (such as
    # lib/lv2) stay.
    sed 's|/[^/]*$||' "$record" | sort -u | while IFS= read -r dir; do
        rmdir "$dir" 2>/dev/null && echo "-- Removed: $dir/" || true
    done
    rm -f "$record"
    ;;
*)
    echo "usage: $0 BUILD_DIR system PREFIX | user | uninstall" >&2
    exit 2
    ;;
esac
