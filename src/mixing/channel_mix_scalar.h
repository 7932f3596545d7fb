// One sample at a time, in increasing index order: the plain reading of the
// mixing arithmetic, correct for every placement of the buffers. Vector
// kernels use these for their tails and wherever buffer placement rules the
// wide path out.
#pragma once

#include "channel_mix.h"

static inline void mix_steady_scalar(const float* a, const float* b, float* out, uint32_t n, float gain_a,
                                     float gain_b)
{
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = mix_sample(a[i], gain_a, b[i], gain_b);
    }
}

// The ramped samples first .. min(n, length) - 1 (a vector kernel leaves the
// last few of them to this); the caller mixes the rest as a steady block with
// ramp_end_gain().
static inline void mix_ramp_head_scalar(const float* a, const float* b, float* out, uint32_t n,
                                        const GainRamp& ramp, uint32_t first = 0)
{
    const uint32_t ramped = n < ramp.length ? n : ramp.length;
    for (uint32_t i = first; i < ramped; ++i) {
        const float k = static_cast<float>(i);
        out[i] = mix_sample(a[i], ramp_gain(ramp.start_a, k, ramp.step_a),
                            b[i], ramp_gain(ramp.start_b, k, ramp.step_b));
    }
}

// The whole ramp case: the ramped samples one at a time, then the rest of the
// block, where the gains hold their end values, through the build's steady
// kernel.
static inline void mix_ramp_head_then_steady(const float* a, const float* b, float* out, uint32_t n,
                                             const GainRamp& ramp)
{
    mix_ramp_head_scalar(a, b, out, n, ramp);
    if (n > ramp.length) {
        const uint32_t done = ramp.length;
        mix_steady(a + done, b + done, out + done, n - done, ramp_end_gain(ramp.start_a, ramp.step_a, done),
                   ramp_end_gain(ramp.start_b, ramp.step_b, done));
    }
}
