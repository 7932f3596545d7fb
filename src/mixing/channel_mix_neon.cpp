// AArch64: the steady case four samples at a time with Advanced SIMD.
//
// A group of four is mixed with the same two roundings as one sample (the B
// product, then one fused multiply-add of the A product onto it) and stored
// before the next group is loaded. An output at or before an input, or four
// or more samples after it, therefore reads exactly the input values that the
// one-at-a-time order reads; an output one to three samples after an input
// would read inputs that the one-at-a-time order has already overwritten, so
// such blocks go one sample at a time, as do blocks of four samples or fewer
// and the last n mod 4 samples. The ramp goes one sample at a time.

#include <arm_neon.h>

#include "buffer_overlap.h"
#include "channel_mix_scalar.h"

namespace {

constexpr uint32_t LANES = 4;

bool groups_are_exact(const float* a, const float* b, const float* out)
{
    return !output_trails_input(out, a, LANES) && !output_trails_input(out, b, LANES);
}

} // namespace

void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    if (n <= LANES || !groups_are_exact(a, b, out)) {
        mix_steady_scalar(a, b, out, n, gain_a, gain_b);
        return;
    }
    const float32x4_t gains_a = vdupq_n_f32(gain_a);
    const float32x4_t gains_b = vdupq_n_f32(gain_b);
    const uint32_t wide = n - n % LANES;
    for (uint32_t i = 0; i < wide; i += LANES) {
        const float32x4_t b_terms = vmulq_f32(gains_b, vld1q_f32(b + i));
        vst1q_f32(out + i, vfmaq_f32(b_terms, vld1q_f32(a + i), gains_a));
    }
    mix_steady_scalar(a + wide, b + wide, out + wide, n - wide, gain_a, gain_b);
}

void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    mix_ramp_head_then_steady(a, b, out, n, ramp);
}
