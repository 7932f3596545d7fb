#!/bin/sh
# Installs the Debian packages one job needs, and does nothing when they are
# all there already. Each job names its set; a later set includes the build's.
# Usage: scripts/install-deps.sh SET...
#   build     make: compiler, CMake, pkg-config and the LV2 headers
#   demo      make demo: lilv (its lv2apply and the demo's lilv host), sox, gnuplot
#   test      make test: everything the tests use, the hosts and the packaging tools
#   bench     make bench: Google Benchmark, lv2bench beside eg-amp, llvm-mca
#   sanitize  make test-sanitizers and make fuzz: clang and its runtime
#   clang     a build with clang (make CXX=clang++): clang, or clang-N for
#             the clang++-N that WDS_CLANG names
#   deb       make deb: the build's and dpkg-dev
#   release   make test-debian13: mmdebstrap, and lilv's tools and sox for
#             the package's mix
#   cross-arm64, cross-armhf  a cross build for arm64 or armhf (make aarch64,
#             make armhf, and make deb and make dist for it): that cross
#             compiler, its binutils and C library
#   list      print the packages of the sets named after it, one a line
# The sets follow the machine's processor (dpkg --print-architecture, or
# WDS_HOST_ARCH, which make passes: its NATIVE_ARCH): a cross set for the
# machine's own processor is the build's, and test takes the cross
# compilers and the emulators of the suites make test emulates there alone
# (amd64: arm64 and armhf, and older x86-64 processors; arm64: armhf;
# armhf: none).
# NO_DEPS=1 installs nothing and only warns about what is missing. As a user
# other than root it installs with sudo, and says so before sudo asks; where
# sudo cannot (no rights, or no terminal to ask for the password on) it names
# the packages to ask for and fails. Without
# apt-get or dpkg (another distribution) it checks for the commands and files
# each package provides, lists what to install by hand, and carries on if
# they are all there.
set -eu

list=""
if [ "${1:-}" = list ]; then list=1; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [list] build|demo|test|bench|sanitize|clang|deb|release|cross-arm64|cross-armhf..." >&2; exit 2; }

# need PACKAGE CHECK: the set takes PACKAGE; CHECK is a shell command that
# succeeds when what it provides is there, for systems without dpkg.
entries=""
need() {
    case " $entries " in *" $1 "*) return ;; esac
    entries="$entries $1"
    eval "check_$(echo "$1" | tr -c 'a-z0-9\n' '_')=\$2"
}
# where PACKAGE CHECK: the same for a package that only some releases have
# (one that took over commands another package had before): the set takes
# it where CHECK fails and the release has it.
where_known=""
where() {
    need "$1" "$2"
    where_known="$where_known $1"
}
only_where_known() { case " $where_known " in *" $1 "*) return 0 ;; esac; return 1; }
check_of() { eval "echo \"\$check_$(echo "$1" | tr -c 'a-z0-9\n' '_')\""; }
have() { command -v "$1" > /dev/null 2>&1; }
host=${WDS_HOST_ARCH:-$(dpkg --print-architecture 2>/dev/null || uname -m | sed 's/^x86_64$/amd64/; s/^aarch64$/arm64/')}
pc() { pkg-config --exists "$1" 2>/dev/null; }

# The clang runtime (sanitizers, libFuzzer) is packaged per clang version
# (libclang-rt-14-dev on Debian 12); older releases ship it in
# libclang-common-N-dev, which clang depends on already.
clang_runtime() {
    if have clang; then major=$(clang -dumpversion | cut -d. -f1)
    else major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    fi
    [ -n "$major" ] || return 0
    if [ -z "$apt" ] || apt-cache show "libclang-rt-$major-dev" > /dev/null 2>&1; then
        need "libclang-rt-$major-dev" "clang -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /"
    fi
}

set_build() {
    need g++ "have c++"
    need cmake "have cmake"
    need make "have make"
    need pkg-config "have pkg-config"
    # The LV2 headers, and LV2's own data (lilv reads the plugin's class
    # from it).
    need lv2-dev "pc lv2"
}
set_demo() {
    set_build
    need liblilv-dev "pc lilv-0"
    need lilv-utils "have lv2apply"
    need sox "have sox"
    need gnuplot-nox "have gnuplot"
    # The demo's lilv host is built beside the tests, whose configuration
    # takes GoogleTest.
    need libgtest-dev "pc gtest"
}
set_bench() {
    set_build
    need libbenchmark-dev "pc benchmark"
    # lv2bench and the example amplifier it runs beside the plugin.
    need lilv-utils "have lv2bench"
    need lv2-examples "[ -d /usr/lib/lv2/eg-amp.lv2 ]"
    # llvm-mca-19's AArch64 core models, for the loops of the AArch64 module
    # (cross-built, then disassembled) and for whole blocks traced under qemu.
    need llvm-19 "have llvm-mca-19"
    need g++-aarch64-linux-gnu "have aarch64-linux-gnu-g++"
    need binutils-aarch64-linux-gnu "have aarch64-linux-gnu-objdump"
    # Whole AArch64 blocks are traced under qemu-aarch64.
    need qemu-user "have qemu-aarch64"
    # The same for the armhf module's loops (bench/armhf_mca.sh).
    need g++-arm-linux-gnueabihf "have arm-linux-gnueabihf-g++"
    need binutils-arm-linux-gnueabihf "have arm-linux-gnueabihf-objdump"
}
set_deb() {
    set_build
    need dpkg-dev "have dpkg-shlibdeps"
}
set_release() {
    need mmdebstrap "have mmdebstrap"
    need lilv-utils "have lv2apply"
    need sox "have sox"
}
set_cross_arm64() {
    set_build
    # On arm64 itself the native compiler builds it.
    [ "$host" != arm64 ] || return 0
    need g++-aarch64-linux-gnu "have aarch64-linux-gnu-g++"
    need binutils-aarch64-linux-gnu "have aarch64-linux-gnu-strip"
    # dpkg-shlibdeps reads the AArch64 C library's shlibs from
    # libc6-arm64-cross.
    need libc6-arm64-cross "[ -f /usr/aarch64-linux-gnu/lib/libc.so.6 ]"
}
set_cross_armhf() {
    set_build
    [ "$host" != armhf ] || return 0
    need g++-arm-linux-gnueabihf "have arm-linux-gnueabihf-g++"
    need binutils-arm-linux-gnueabihf "have arm-linux-gnueabihf-strip"
    # and the armhf one's from libc6-armhf-cross.
    need libc6-armhf-cross "[ -f /usr/arm-linux-gnueabihf/lib/libc.so.6 ]"
}
# The cross builds with clang take the binutils, C library and libstdc++ of
# their set's cross g++.
set_clang() {
    case ${WDS_CLANG:-clang++} in
    *clang++-[0-9]*) version=${WDS_CLANG##*clang++-}; need "clang-$version" "have clang++-$version" ;;
    *) need clang "have clang++" ;;
    esac
}
set_sanitize() {
    set_build
    # The sanitizer builds configure the tests: GoogleTest and lilv.
    need libgtest-dev "pc gtest"
    need liblilv-dev "pc lilv-0"
    need clang "have clang"
    clang_runtime
}
set_test() {
    set_demo
    set_deb
    # The suites make test runs under qemu-user: on amd64 the AArch64 and
    # armhf ones (and older x86-64 processors under qemu-x86_64), on arm64
    # the armhf one, on armhf none; the machine's own runs natively.
    case $host in
    amd64) set_cross_arm64; set_cross_armhf ;;
    arm64) set_cross_armhf ;;
    esac
    # The ordinary-user test runs make as a user of its own with sudo rights.
    need sudo "have sudo"
    # The benchmarks are compiled with the tests, so that they keep compiling.
    need libbenchmark-dev "pc benchmark"
    need googletest "[ -f /usr/src/googletest/CMakeLists.txt ]"
    need sordi "have sordi"
    # The AArch64 tests run under qemu-aarch64, the armhf ones under
    # qemu-arm; qemu-x86_64 emulates older x86-64 processors.
    case $host in
    amd64) need qemu-user "have qemu-aarch64 && have qemu-arm && have qemu-x86_64" ;;
    arm64) need qemu-user "have qemu-arm" ;;
    esac
    need valgrind "have valgrind"
    # The real-time host test: jalv on a JACK server of its own.
    need jackd2 "have jackd"
    # jack_lsp, jack_connect, jack_metro and jack_rec: part of jackd2 on
    # Debian 12, of jack-example-tools (which jackd2 only recommends) on 13.
    where jack-example-tools "have jack_lsp && have jack_connect && have jack_metro && have jack_rec"
    need jalv "have jalv"
    need procps "have ps"
    need lintian "have lintian"
    # The hosts people use: a DAW (Ardour, with its dummy backend and its
    # command-line tools) and the command-line hosts.
    need ardour "ls /usr/bin/ardour*-lua > /dev/null 2>&1"
    need ecasound "have ecasound"
    need lv2file "have lv2file"
    need lv2proc "have lv2proc"
    # ffmpeg's lv2 filter, and PipeWire: its filter-chain module (pipewire
    # brings the modules), the daemon and its clients, WirePlumber, and
    # dbus-run-session for WirePlumber's D-Bus session of its own.
    need ffmpeg "have ffmpeg"
    need pipewire "ls /usr/lib/*/pipewire-0.3/libpipewire-module-filter-chain.so > /dev/null 2>&1"
    need pipewire-bin "have pipewire && have pw-play && have pw-record && have pw-cli && have pw-link"
    need wireplumber "have wireplumber"
    need dbus-daemon "have dbus-run-session"
}

if have apt-get && have dpkg-query; then apt=1; else apt=""; fi
for set in "$@"; do
    case $set in
    build|demo|test|bench|sanitize|clang|deb|release|cross-arm64|cross-armhf) "set_$(echo "$set" | tr - _)" ;;
    *) echo "install-deps.sh: no set '$set' (build, demo, test, bench, sanitize, clang, deb, release, cross-arm64, cross-armhf)" >&2
       exit 2 ;;
    esac
done
if [ -n "$list" ]; then
    for p in $entries; do echo "$p"; done
    exit 0
fi

missing=""
for p in $entries; do
    if [ -n "$apt" ] && ! only_where_known "$p"; then
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    else
        eval "$(check_of "$p")" || missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ -n "${NO_DEPS:-}" ]; then
    echo "install-deps.sh: NO_DEPS is set, not installing; missing for '$*':$missing" >&2
    exit 0
fi
if [ -z "$apt" ]; then
    cat >&2 <<EOF
install-deps.sh: no apt-get/dpkg here, so nothing is installed. '$*' needs
what these Debian packages provide; install your distribution's equivalents:
EOF
    for p in $missing; do
        printf '  %-28s (for %s)\n' "$p" "$(check_of "$p" | sed 's/have \([^ ]*\)/the command \1/g; s/pc \([^ ]*\)/the pkg-config module \1/g; s/ && / and /g')" >&2
    done
    echo "then run the job again (or NO_DEPS=1 to go on regardless)." >&2
    exit 1
fi

# cannot_install WHY: names the packages to ask for, and fails.
cannot_install() {
    cat >&2 <<EOF
install-deps.sh: cannot install the missing packages: $1.
  Ask someone with root rights to install them:
      sudo apt-get install$missing
  then run the job again; or run it with NO_DEPS=1 (as in make NO_DEPS=1),
  which installs nothing and goes on without them.
EOF
    exit 1
}
echo "installing for '$*':$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""
elif have sudo; then
    sudo="sudo"
    echo "make installs them with sudo (apt-get install$missing); sudo may ask for your password."
    # Asked once here, where it shows, so that no later sudo asks (nor asks
    # unseen). sudo asks on the terminal it opens as /dev/tty.
    if ! sudo -n true 2> /dev/null; then
        (: < /dev/tty) 2> /dev/null || cannot_install "sudo needs a password and there is no terminal to ask for it"
        sudo -v || cannot_install "sudo refused (this user may not use it here?)"
    fi
else
    cannot_install "that needs root, and there is no sudo here"
fi
# sudo's env_reset drops DEBIAN_FRONTEND from the environment: it is given
# to each command through env, so that debconf never asks (nor tries its
# Dialog front end) under sudo either.
export DEBIAN_FRONTEND=noninteractive
sudo="$sudo env DEBIAN_FRONTEND=noninteractive"
# jackd2 asks whether to enable real-time priority: no, and do not ask.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -qq
# Packages this release does not have, named before apt-get refuses them all;
# one that only some releases have is left out where this one has none.
unknown="" wanted=""
for p in $missing; do
    if apt-cache show "$p" > /dev/null 2>&1; then wanted="$wanted $p"
    elif ! only_where_known "$p"; then unknown="$unknown $p"
    fi
done
missing=$wanted
[ -n "$missing" ] || exit 0
[ -z "$unknown" ] || { echo "install-deps.sh: apt knows no package:$unknown (install their equivalents by hand, then NO_DEPS=1)" >&2; exit 1; }
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
