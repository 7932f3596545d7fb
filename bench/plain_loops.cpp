// The plain loops a whole block is held against: the same arithmetic as the
// mixer's, written the simplest way, with no aliasing (restrict) and
// nothing around it, compiled -O3 for AVX2 and FMA. Steady: each output
// sample a * gain_a + b * gain_b, the B product rounded first. Ramp: the
// gains of sample k of the first min(n, 64) samples start + k * step (one
// fused multiply-add), then the end gains.

#include <math.h>

#include "bench_loops.h"

namespace {

void plain_steady_channel(const float* __restrict a, const float* __restrict b, float* __restrict out, uint32_t n,
                          float gain_a, float gain_b)
{
    for (uint32_t i = 0; i < n; ++i) out[i] = fmaf(a[i], gain_a, b[i] * gain_b);
}

void plain_ramp_channel(const float* __restrict a, const float* __restrict b, float* __restrict out, uint32_t n,
                        const PlainRamp& r)
{
    const uint32_t m = n < 64 ? n : 64;
    for (uint32_t k = 0; k < m; ++k) {
        const float kf = static_cast<float>(k);
        out[k] = fmaf(a[k], fmaf(kf, r.step_a, r.start_a), b[k] * fmaf(kf, r.step_b, r.start_b));
    }
    const float mf = static_cast<float>(m);
    const float end_a = fmaf(mf, r.step_a, r.start_a), end_b = fmaf(mf, r.step_b, r.start_b);
    for (uint32_t i = m; i < n; ++i) out[i] = fmaf(a[i], end_a, b[i] * end_b);
}

} // namespace

void plain_steady(const PlainBuffers& s, uint32_t n, float gain_a, float gain_b)
{
    plain_steady_channel(s.a0, s.b0, s.o0, n, gain_a, gain_b);
    plain_steady_channel(s.a1, s.b1, s.o1, n, gain_a, gain_b);
}

void plain_ramp(const PlainBuffers& s, uint32_t n, const PlainRamp& ramp)
{
    plain_ramp_channel(s.a0, s.b0, s.o0, n, ramp);
    plain_ramp_channel(s.a1, s.b1, s.o1, n, ramp);
}
