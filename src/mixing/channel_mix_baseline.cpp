// Four samples at a time in SSE2, which every x86-64 has, with the exact
// software fused multiply-add of fused_sse2.h: the kernel for processors
// without FMA. Compiled for baseline x86-64.

#include <emmintrin.h>

#include "channel_mix_wide.h"
#include "channel_mix_x86.h"
#include "fused_sse2.h"

namespace {

struct Sse2Lanes {
    static constexpr uint32_t LANES = 4;
    static __m128 load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
    static __m128 broadcast(float x) { return _mm_set1_ps(x); }
    static __m128 add(__m128 x, __m128 y) { return _mm_add_ps(x, y); }
    static __m128 multiply(__m128 x, __m128 y) { return _mm_mul_ps(x, y); }
    static __m128 fused_multiply_add(__m128 x, __m128 y, __m128 z) { return fused_multiply_add_sse2(x, y, z); }
    static __m128 first_indices() { return _mm_setr_ps(0, 1, 2, 3); }
};

} // namespace

void mix_steady_baseline(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    mix_steady_wide<Sse2Lanes>(a, b, out, n, gain_a, gain_b);
}

void mix_ramp_baseline(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    mix_ramp_wide<Sse2Lanes>(a, b, out, n, ramp);
}
