// Eight samples at a time with AVX2, and the FMA instruction inline for the
// samples and for the gain law. This file alone is compiled for those
// extensions; it runs only where the module's loader found them.

#include <immintrin.h>

#include "mixing/dispatch_x86.h"
#include "mixing/gain_law_x86.h"
#include "mixing/kernels.h"
#include "mixing/rests_x86.h"

namespace {

struct Avx2Lanes : LaneDefaults {
    using Fma = InstructionFma;
    using GainLawOps = X86GainLawOps;
    static constexpr uint32_t LANES = 8;
    // x86-64 processors run ahead past predicted branches (kernels.h).
    static constexpr bool STEADY_FROM_STORED_GAINS = true;
    // The rests reach a ramp's last sample in groups (rests_x86.h).
    static constexpr bool RAMP_REST_AFTER_RAMP_LOOP = true;
    // Four groups per steady iteration and two of each channel per ramp
    // iteration: with one group per iteration the steady loop runs at about
    // two thirds of the speed of these at 256 to 1024 frames
    // (docs/performance-record.md).
    static constexpr uint32_t STEADY_GROUPS = 4;
    static constexpr uint32_t RAMP_GROUPS = 2;
    static __m256 load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
    static __m256 broadcast(float x) { return _mm256_set1_ps(x); }
    static __m256 add(__m256 x, __m256 y) { return _mm256_add_ps(x, y); }
    static __m256 multiply(__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }
    static __m256 fused_multiply_add(__m256 x, __m256 y, __m256 z) { return _mm256_fmadd_ps(x, y, z); }
    static __m256 first_indices() { return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7); }
    // The first `count` (1 .. 7) samples, the other lanes zero: a masked
    // load, which touches no memory in the lanes it leaves out.
    static __m256 load_partial(const float* p, uint32_t count)
    {
        alignas(64) static constexpr int32_t window[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 8 - count));
        return _mm256_maskload_ps(p, mask);
    }
    // The first `count` (1 .. 7) lanes, in four, two and one: a masked store
    // (vmaskmovps) takes several times as long as these on AMD's cores.
    static void store_partial(float* p, __m256 v, uint32_t count)
    {
        __m128 part = _mm256_castps256_ps128(v);
        if (count & 4) {
            _mm_storeu_ps(p, part);
            part = _mm256_extractf128_ps(v, 1);
            p += 4;
        }
        if (count & 2) {
            _mm_storel_pi(reinterpret_cast<__m64*>(p), part);
            part = _mm_movehl_ps(part, part);
            p += 2;
        }
        if (count & 1) _mm_store_ss(p, part);
    }
};

X86_RESTS(Avx2Lanes)

} // namespace

DEFINE_ENGINE_BUILD(_avx2, Avx2Lanes)
