// 32-bit ARM on the Debian armhf baseline (ARMv7-A, VFPv3-D16): one sample
// at a time, with the exact software fused multiply-adds of software_fma.h
// for the samples and for the gain law. The build for processors without
// VFPv4, compiled for the baseline like the rest of the module.

#include "mixing/dispatch_arm.h"
#include "mixing/kernels.h"
#include "mixing/software_fma.h"

namespace {

struct SoftwareFma {
    static float fused_multiply_add(float x, float y, float z) { return fused_multiply_add_software(x, y, z); }
    static double fused_multiply_add(double x, double y, double z) { return fused_multiply_add_in_unit_range(x, y, z); }
};

struct Vfpv3Lanes : ScalarLanes<SoftwareFma> {
    static constexpr uint32_t STEADY_GROUPS = 4;
    static constexpr uint32_t RAMP_GROUPS = 2;
};

} // namespace

DEFINE_ENGINE_BUILD(_vfpv3, Vfpv3Lanes)
