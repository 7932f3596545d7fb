// AArch64: four samples at a time with Advanced SIMD, steady case and ramp
// alike, and the FMA instruction inline for the samples and for the gain
// law. Every AArch64 processor has both, so this is the only build.

#include <arm_neon.h>

#include "mixing/kernels.h"

namespace {

struct NeonLanes {
    using OneLane = ScalarLanes<InstructionFma>;
    static constexpr uint32_t LANES = 4;
    static float32x4_t load(const float* p) { return vld1q_f32(p); }
    static void store(float* p, float32x4_t v) { vst1q_f32(p, v); }
    static float32x4_t broadcast(float x) { return vdupq_n_f32(x); }
    static float32x4_t add(float32x4_t x, float32x4_t y) { return vaddq_f32(x, y); }
    static float32x4_t multiply(float32x4_t x, float32x4_t y) { return vmulq_f32(x, y); }
    // vfmaq_f32(z, x, y) is z + x * y, rounded once.
    static float32x4_t fused_multiply_add(float32x4_t x, float32x4_t y, float32x4_t z) { return vfmaq_f32(z, x, y); }
    static float32x4_t first_indices()
    {
        static constexpr float indices[4] = {0, 1, 2, 3};
        return vld1q_f32(indices);
    }
};

} // namespace

DEFINE_ENGINE_BUILD(, NeonLanes)
