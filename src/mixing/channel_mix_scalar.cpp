// One sample at a time, in increasing index order: the plain reading of the
// mixing arithmetic, correct for every placement of the buffers.

#include "channel_mix.h"

void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = mix_sample(a[i], gain_a, b[i], gain_b);
    }
}

void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    for (uint32_t i = 0; i < ramp.length; ++i) {
        const float k = static_cast<float>(i);
        out[i] = mix_sample(a[i], ramp_gain(ramp.start_a, k, ramp.step_a),
                            b[i], ramp_gain(ramp.start_b, k, ramp.step_b));
    }
    // Past the ramp every sample takes the end value, k = length.
    if (n > ramp.length) {
        const float k = static_cast<float>(ramp.length);
        const uint32_t done = ramp.length;
        mix_steady(a + done, b + done, out + done, n - done,
                   ramp_gain(ramp.start_a, k, ramp.step_a), ramp_gain(ramp.start_b, k, ramp.step_b));
    }
}
