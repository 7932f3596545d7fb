// The vector kernels, written once for any lane count. `Lanes` supplies the
// register type and its operations:
//   LANES, load, store, broadcast, add, multiply, fused_multiply_add
//   and first_indices() = {0, 1, ..., LANES - 1} as floats.
// Each lane computes exactly what one-at-a-time processing computes for its
// sample, and each group of LANES samples is stored before the next group is
// loaded, so the only placement that differs from one-at-a-time processing is
// an output that begins 1 .. LANES - 1 samples after an input of its channel
// (output_trails_input); such a block is processed one sample at a time.
// The last n mod LANES samples are always processed one at a time.
#pragma once

#include "buffer_overlap.h"
#include "channel_mix_scalar.h"

template <class Lanes>
static inline bool wide_path_is_exact(const float* a, const float* b, const float* out)
{
    return !output_trails_input(out, a, Lanes::LANES) && !output_trails_input(out, b, Lanes::LANES);
}

template <class Lanes>
static inline void mix_steady_wide(const float* a, const float* b, float* out, uint32_t n, float gain_a,
                                   float gain_b)
{
    uint32_t i = 0;
    if (wide_path_is_exact<Lanes>(a, b, out)) {
        const auto ga = Lanes::broadcast(gain_a), gb = Lanes::broadcast(gain_b);
        // n - i, not i + LANES: no wrap-around for blocks near 2^32 samples.
        for (; n - i >= Lanes::LANES; i += Lanes::LANES) {
            const auto b_term = Lanes::multiply(gb, Lanes::load(b + i));
            Lanes::store(out + i, Lanes::fused_multiply_add(Lanes::load(a + i), ga, b_term));
        }
    }
    mix_steady_scalar(a + i, b + i, out + i, n - i, gain_a, gain_b);
}

// The gain of lane j at sample i + j is start + k * step with k = i + j: the
// float k is exact (k <= RAMP_SAMPLES), so every lane rounds as the
// one-at-a-time gain does.
template <class Lanes>
static inline void mix_ramp_wide(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    const uint32_t ramped = n < ramp.length ? n : ramp.length;
    uint32_t i = 0;
    if (wide_path_is_exact<Lanes>(a, b, out)) {
        const auto start_a = Lanes::broadcast(ramp.start_a), step_a = Lanes::broadcast(ramp.step_a);
        const auto start_b = Lanes::broadcast(ramp.start_b), step_b = Lanes::broadcast(ramp.step_b);
        for (; ramped - i >= Lanes::LANES; i += Lanes::LANES) {
            const auto k = Lanes::add(Lanes::broadcast(static_cast<float>(i)), Lanes::first_indices());
            const auto gain_a = Lanes::fused_multiply_add(k, step_a, start_a);
            const auto gain_b = Lanes::fused_multiply_add(k, step_b, start_b);
            const auto b_term = Lanes::multiply(gain_b, Lanes::load(b + i));
            Lanes::store(out + i, Lanes::fused_multiply_add(Lanes::load(a + i), gain_a, b_term));
        }
    }
    mix_ramp_head_scalar(a, b, out, n, ramp, i);
    if (n > ramp.length) {
        const uint32_t done = ramp.length;
        mix_steady_wide<Lanes>(a + done, b + done, out + done, n - done,
                               ramp_end_gain(ramp.start_a, ramp.step_a, done),
                               ramp_end_gain(ramp.start_b, ramp.step_b, done));
    }
}
