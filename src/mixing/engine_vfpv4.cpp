// 32-bit ARM with VFPv4: one sample at a time, with the VFPv4 fused
// multiply-add instruction inline for the samples and for the gain law. This
// file alone is compiled for VFPv4 (CMakeLists.txt); it runs only where the
// module's loader found it. No Advanced SIMD (NEON): on 32-bit ARM it always
// flushes subnormals and always returns the default NaN, whatever the
// thread's mode, so its lanes would not give one sample's bits
// (docs/performance-record.md).

#include "mixing/dispatch_arm.h"
#include "mixing/kernels.h"

namespace {

// Four samples per steady iteration and two of each channel per ramp
// iteration, each one sample wide: the loads of several samples go ahead of
// their arithmetic, which in-order cores do not reorder themselves
// (docs/performance-record.md).
struct Vfpv4Lanes : ScalarLanes<InstructionFma> {
    static constexpr uint32_t STEADY_GROUPS = 4;
    static constexpr uint32_t RAMP_GROUPS = 2;
};

} // namespace

DEFINE_ENGINE_BUILD(_vfpv4, Vfpv4Lanes)
