// Sixteen samples at a time with AVX-512, and the FMA instruction inline for
// the samples and for the gain law; the loader prefers it where it exists
// (docs/performance.md has the measurements). This file alone is compiled
// for those extensions; it runs only where the module's loader found them.

#include <immintrin.h>

#include "mixing/dispatch_x86.h"
#include "mixing/kernels.h"

namespace {

struct Avx512Lanes {
    using OneLane = ScalarLanes<InstructionFma>;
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

DEFINE_ENGINE_BUILD(_avx512, Avx512Lanes)
