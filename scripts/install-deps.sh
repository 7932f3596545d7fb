#!/bin/sh
# Installs the Debian packages the build, the tests and the demo use, and does
# nothing when they are all there already.
set -eu

packages="g++ cmake make pkg-config googletest libgtest-dev lv2-dev lilv-utils sordi sox"
# The AArch64 cross build and the emulator its tests run under.
packages="$packages g++-aarch64-linux-gnu qemu-user"
# Memory checks, sanitizers and the fuzz target.
packages="$packages valgrind clang libclang-rt-14-dev"
# The lilv-based test host, the demo's pictures and the real-time host test.
packages="$packages liblilv-dev gnuplot-nox jackd2 jalv procps"
# The x86-64 kernels' benchmarks and the example amplifier they compare with;
# llvm-mca for the AArch64 loops' estimate.
packages="$packages libbenchmark-dev lv2-examples llvm"
# The Debian packages and their checks (make deb, make dist): dpkg-shlibdeps
# reads the AArch64 C library's shlibs from libc6-arm64-cross.
packages="$packages dpkg-dev lintian binutils-aarch64-linux-gnu libc6-arm64-cross"
# The hosts people use, in the host tests: a DAW (Ardour, with its dummy
# backend and its command-line tools) and the command-line hosts.
packages="$packages ardour ecasound lv2file lv2proc"
# host tests: ffmpeg, PipeWire (daemon, filter-chain, WirePlumber on a private D-Bus session)
packages="$packages ffmpeg pipewire wireplumber dbus-daemon"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority: no, and do not ask.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
