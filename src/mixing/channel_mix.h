// Mixing one output channel from the same channel of the two input pairs.
// Each output sample is A * gain_a + B * gain_b, the B product rounded first
// and the A product added to it with one fused multiply-add.
//
// Buffers may overlap in any way the host likes (an output on an input, an
// output a few samples after an input, both outputs on one buffer): the
// result is always that of computing the samples one at a time in increasing
// index order.
#pragma once

#include <stdint.h>

#include "fused.h"

constexpr uint32_t RAMP_SAMPLES = 64;

static inline float mix_sample(float a, float gain_a, float b, float gain_b)
{
    return fused_multiply_add(a, gain_a, gain_b * b);
}

// A linear ramp of both gains: the gain of sample k (k < length) is
// start + k * step, one fused multiply-add; from sample `length` on it is the
// end value start + length * step.
struct GainRamp {
    float start_a, step_a;
    float start_b, step_b;
    uint32_t length;
};

static inline float ramp_gain(float start, float k, float step)
{
    return fused_multiply_add(k, step, start);
}

// Past the ramp every sample takes the end value, k = length.
static inline float ramp_end_gain(float start, float step, uint32_t length)
{
    return ramp_gain(start, static_cast<float>(length), step);
}

// The processor's kernels, one implementation per build (see the
// channel_mix_*.cpp files).

// Constant gains over n samples.
void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b);

// Ramped gains over n samples (n > 0).
void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp);
