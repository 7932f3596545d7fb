// Sixteen samples at a time with AVX-512 and FMA. On this project's
// benchmark machine (an AMD EPYC with AVX-512) it beats the AVX2 kernel by
// 10 to 30 % at the block lengths hosts use (64 to 1024 frames), see
// docs/performance.md. This file alone is compiled for those extensions; it
// runs only where the module's loader found them.

#include <immintrin.h>

#include "channel_mix_wide.h"
#include "channel_mix_x86.h"

namespace {

struct Avx512Lanes {
    static constexpr uint32_t LANES = 16;
    static __m512 load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, __m512 v) { _mm512_storeu_ps(p, v); }
    static __m512 broadcast(float x) { return _mm512_set1_ps(x); }
    static __m512 add(__m512 x, __m512 y) { return _mm512_add_ps(x, y); }
    static __m512 multiply(__m512 x, __m512 y) { return _mm512_mul_ps(x, y); }
    static __m512 fused_multiply_add(__m512 x, __m512 y, __m512 z) { return _mm512_fmadd_ps(x, y, z); }
    static __m512 first_indices()
    {
        return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
};

} // namespace

void mix_steady_avx512(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    mix_steady_wide<Avx512Lanes>(a, b, out, n, gain_a, gain_b);
}

void mix_ramp_avx512(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    mix_ramp_wide<Avx512Lanes>(a, b, out, n, ramp);
}
