// AArch64: Advanced SIMD and the FMA instruction inline for the samples and
// for the gain law. Every AArch64 processor has both, so this is the only
// build. Four samples per group; the steady loop takes eight groups per
// iteration (32 samples) and the ramp loop four groups of each channel (16
// samples of both), the shapes that are fast on in-order cores (Cortex-A53,
// A55) and out-of-order ones (A72, Neoverse N1, V1, V2) alike
// (docs/performance.md). The steady loop is engine_neon_steady.S.
//
// This file is compiled without GCC's load-pair peepholes and its
// post-increment addressing (CMakeLists.txt): both make the ramp loop slower
// on the in-order cores, where a pair load of two vector registers costs as
// much as six single loads.

#include <arm_neon.h>

#include "mixing/kernels.h"

extern "C" void wds_neon_steady_loop(const float* a, const float* b, float* out, uint64_t iterations, float gain_a,
                                     float gain_b);

namespace {

struct NeonLanes {
    using OneLane = ScalarLanes<InstructionFma>;
    static constexpr uint32_t LANES = 4;
    static constexpr uint32_t STEADY_GROUPS = 8;
    static constexpr uint32_t RAMP_GROUPS = 4;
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

// The template's steady loop, in assembly.
template <>
struct SteadyLoop<NeonLanes, 8> {
    static void run(const float* a, const float* b, float* out, uint64_t iterations, float gain_a, float gain_b)
    {
        wds_neon_steady_loop(a, b, out, iterations, gain_a, gain_b);
    }
};

} // namespace

DEFINE_ENGINE_BUILD(, NeonLanes)
