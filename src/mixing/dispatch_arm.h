// 32-bit ARM: the engine's two builds, what this processor offers, and the
// loader's choice between them (dispatch_arm.cpp). Tests call each build
// directly, to hold both to the same bits on any processor that can run
// them.
#pragma once

#include <asm/hwcap.h>

#include "mixing/dispatch.h"

// One sample at a time with the VFPv4 fused multiply-add instruction; needs
// VFPv4 (Cortex-A5, A7, A12, A15, A17 and every ARMv8 core in 32-bit mode).
GainLaw compute_target_gains_vfpv4;
MixBlock mix_block_vfpv4;
MixSteady mix_steady_vfpv4;
MixRamp mix_ramp_vfpv4;

// One sample at a time with exact software fused multiply-adds; runs on the
// Debian armhf baseline, VFPv3-D16 (Cortex-A8, A9).
GainLaw compute_target_gains_vfpv3;
MixBlock mix_block_vfpv3;
MixSteady mix_steady_vfpv3;
MixRamp mix_ramp_vfpv3;

// What the processor offers, from the kernel's hardware capability bits
// (AT_HWCAP of the auxiliary vector), which the C library's loader hands to
// every resolver on 32-bit ARM: asking getauxval instead would import it.
RESOLVER_CHECK bool hwcap_has_vfpv4(unsigned long hwcap)
{
    return (hwcap & HWCAP_VFPv4) != 0;
}

// The loader's choices for the capability bits `hwcap` (also asked by tests).
LOAD_TIME_RESOLVER GainLaw* pick_compute_target_gains(unsigned long hwcap);
LOAD_TIME_RESOLVER MixBlock* pick_mix_block(unsigned long hwcap);
LOAD_TIME_RESOLVER MixSteady* pick_mix_steady(unsigned long hwcap);
LOAD_TIME_RESOLVER MixRamp* pick_mix_ramp(unsigned long hwcap);
