// x86-64: the kernels are picked once, when the module is loaded, from what
// the processor offers (GNU indirect functions, resolved by the loader; the
// module is linked with -z now, so this happens at load and the choice sits
// in read-only memory from then on). No setting or environment variable is
// involved.

#include "channel_mix_x86.h"
#include "cpu_x86.h"

LOAD_TIME_RESOLVER MixSteady* pick_mix_steady()
{
    if (cpu_has_avx512_fma()) return mix_steady_avx512;
    return cpu_has_avx2_fma() ? mix_steady_avx2 : mix_steady_baseline;
}

LOAD_TIME_RESOLVER MixRamp* pick_mix_ramp()
{
    if (cpu_has_avx512_fma()) return mix_ramp_avx512;
    return cpu_has_avx2_fma() ? mix_ramp_avx2 : mix_ramp_baseline;
}

void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
    __attribute__((ifunc("pick_mix_steady")));
void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
    __attribute__((ifunc("pick_mix_ramp")));
