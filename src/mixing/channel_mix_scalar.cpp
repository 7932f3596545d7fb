// The portable kernels: one sample at a time throughout.

#include "channel_mix_scalar.h"

void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    mix_steady_scalar(a, b, out, n, gain_a, gain_b);
}

void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    mix_ramp_head_then_steady(a, b, out, n, ramp);
}
