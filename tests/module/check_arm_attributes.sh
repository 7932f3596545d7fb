#!/bin/sh
# 32-bit ARM: the module must be code for Debian's armhf port, as its build
# attributes record what every object was compiled for: ARMv7, floating-point
# arguments in VFP registers (the hard-float calling convention: a module
# built for soft float would not load into an armhf host), and no Advanced
# SIMD (NEON), whose lanes flush subnormals and return the default NaN
# whatever the thread's mode.
# Usage: check_arm_attributes.sh MODULE [READELF]
set -u
module=$1
readelf=${2:-readelf}
attributes=$($readelf -A "$module") || { echo "cannot read the attributes of $module"; exit 1; }
status=0
expect() {
    echo "$attributes" | grep -q -E "$1" || { echo "$module: no '$1' among its attributes"; status=1; }
}
expect '^ *Tag_CPU_arch: v7$'
expect '^ *Tag_ABI_VFP_args: VFP registers$'
if echo "$attributes" | grep -q 'Tag_Advanced_SIMD_arch'; then
    echo "$module is compiled for Advanced SIMD: $(echo "$attributes" | grep Tag_Advanced_SIMD_arch)"; status=1
fi
[ $status -eq 0 ] || { echo "$attributes"; exit 1; }
echo "armhf attributes ok: $(echo "$attributes" | sed -n 's/^ *Tag_\(CPU_arch\|FP_arch\|ABI_VFP_args\): /\1 /p' | tr '\n' ';')"
