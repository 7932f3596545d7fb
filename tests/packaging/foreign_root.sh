# Shared by the packaging tests (sourced after common.sh): a fresh root of
# another processor's Debian packages, to run their programs under qemu-user
# with -L ROOT. The machine's own package setup is never changed: apt runs
# with a configuration of its own (the machine's sources, its own state and
# cache, APT::Architecture the root's) and only downloads.

# fetch_debs ARCH CACHE PACKAGE...: the .debs of PACKAGE and of everything
# it depends on (none recommended), for ARCH, from the machine's sources;
# prints their paths. CACHE keeps apt's lists and the .debs, so that a second
# run downloads nothing. Any failure to fetch fails the test, naming what
# could not be had.
fetch_debs() {
    for_arch=$1 cache=$2
    shift 2
    mkdir -p "$cache/sources.list.d" "$cache/apt.conf.d" "$cache/preferences.d" "$cache/state/lists/partial" \
        "$cache/archives/partial" || fail "cannot make the apt cache $cache"
    cache=$(cd "$cache" && pwd)
    # An empty status: nothing counts as installed, so every dependency is
    # fetched, down to the C library.
    : > "$cache/state/status"
    rm -f "$cache/sources.list.d/"*
    [ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$cache/sources.list"
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ ! -f "$f" ] || cp "$f" "$cache/sources.list.d/"
    done
    # The machine's apt.conf.d is left out (its hooks would run on the
    # machine); APT_CONFIG is read before the parts folder, so this one is
    # the only configuration.
    cat > "$cache/apt.conf" <<EOF
APT::Architecture "$for_arch";
APT::Architectures { "$for_arch"; };
APT::Install-Recommends "false";
Acquire::Languages "none";
Dir::Etc::SourceList "$cache/sources.list";
Dir::Etc::SourceParts "$cache/sources.list.d";
Dir::Etc::Parts "$cache/apt.conf.d";
Dir::Etc::Preferences "$cache/preferences";
Dir::Etc::PreferencesParts "$cache/preferences.d";
Dir::State "$cache/state";
Dir::State::status "$cache/state/status";
Dir::Cache "$cache";
Dir::Cache::archives "$cache/archives";
Dir::Cache::srcpkgcache "";
EOF
    # The lists are fetched once and kept; where the archive has moved on
    # from them (a .deb they name is gone), they are fetched again once.
    for try in cached fresh; do
        if [ "$try" = fresh ] || ! ls "$cache/state/lists/"*_Packages* > /dev/null 2>&1; then
            rm -f "$cache/state/lists/"*_Packages*
            APT_CONFIG=$cache/apt.conf apt-get -q --error-on=any update > "$tmp/apt-update.log" 2>&1 || {
                cat "$tmp/apt-update.log" >&2
                rm -f "$cache/state/lists/"*_Packages*
                fail "cannot fetch the $for_arch package lists (for $*) from the machine's apt sources: $(grep -E '^(E|W):' "$tmp/apt-update.log" | tr '\n' ' ')"
            }
            try=fresh
        fi
        before=$(ls "$cache/archives/"*.deb 2>/dev/null | wc -l)
        APT_CONFIG=$cache/apt.conf apt-get -q -y --download-only install "$@" > "$tmp/apt-get.log" 2>&1 && break
        [ "$try" = cached ] && continue
        cat "$tmp/apt-get.log" >&2
        fail "cannot fetch $* for $for_arch with what it depends on: $(grep -E '^E:' "$tmp/apt-get.log" | tr '\n' ' ')"
    done
    # The .debs of this resolution: what apt would unpack, by name and
    # version.
    names=$(APT_CONFIG=$cache/apt.conf apt-get -s install "$@" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')
    [ -n "$names" ] || fail "apt resolves no $for_arch packages for $*"
    after=$(ls "$cache/archives/"*.deb | wc -l)
    echo "$names" | while read -r name ver; do
        f=$(ls "$cache/archives/${name%:*}_$(echo "$ver" | sed 's/:/%3a/')_"*.deb 2>/dev/null | head -n 1)
        [ -n "$f" ] || fail "no .deb of $name $ver in $cache/archives after the download"
        echo "$f"
    done
    echo "$for_arch root: $(echo "$names" | wc -l) packages, $((after - before)) of them downloaded now" >&2
}

# make_root ROOT DEB...: ROOT, fresh, holds the files of each DEB, the links
# of a merged /usr (/bin, /sbin and /lib lead into /usr, as on every Debian
# system since 12: Debian 13's C library ships its loader under /usr/lib
# alone, where the programs' /lib/ld-linux-*.so path finds it only through
# the link), and the C library's cache of its own libraries (as libc6's
# trigger would make it), so that qemu's -L never lets the loader read the
# machine's.
make_root() {
    into=$1
    shift
    rm -rf "$into" && mkdir -p "$into" || fail "cannot make the root $into"
    for d in "$@"; do
        dpkg-deb -x "$d" "$into" || fail "cannot unpack $d into $into"
    done
    for d in bin sbin lib; do
        [ -e "$into/$d" ] || [ ! -d "$into/usr/$d" ] || ln -s "usr/$d" "$into/$d" || fail "cannot link $into/$d"
    done
    # ldconfig is in /sbin, which an ordinary user's PATH may leave out.
    ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
    "$ldconfig" -r "$into" 2> "$tmp/ldconfig.log" || fail "ldconfig -r $into: $(cat "$tmp/ldconfig.log")"
}
