#!/bin/sh
# Installs the Debian packages the build, the tests and the demo use, and does
# nothing when they are all there already.
set -eu

packages="g++ cmake make pkg-config googletest libgtest-dev lv2-dev lilv-utils sordi sox"
# The x86-64 kernels: benchmarks, the emulated processor without FMA for the
# tests, and the example amplifier the benchmark compares with.
packages="$packages libbenchmark-dev qemu-user lv2-examples"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
