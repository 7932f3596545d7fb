// 32-bit ARM: the engine's two builds, what this processor offers, and the
// loader's choice between them (dispatch_arm.cpp). Tests call each build
// directly, to hold both to the same bits on any processor that can run
// them.
#pragma once

#include <asm/hwcap.h>

#include "mixing/dispatch.h"

// One sample at a time with the VFPv4 fused multiply-add instruction; needs
// VFPv4 (Cortex-A5, A7, A12, A15, A17 and every ARMv8 core in 32-bit mode).
MixBlock mix_block_vfpv4;

// One sample at a time with exact software fused multiply-adds; runs on the
// Debian armhf baseline, VFPv3-D16 (Cortex-A8, A9).
MixBlock mix_block_vfpv3;

// What the processor offers, from the kernel's hardware capability bits
// (AT_HWCAP of the auxiliary vector), which the C library's loader hands to
// every resolver on 32-bit ARM: asking getauxval instead would import it.
RESOLVER_CHECK bool hwcap_has_vfpv4(unsigned long hwcap)
{
    return (hwcap & HWCAP_VFPv4) != 0;
}

// The loader's choice for the capability bits `hwcap` (also asked by tests).
LOAD_TIME_RESOLVER MixBlock* pick_mix_block(unsigned long hwcap);
