// Four samples at a time in SSE2, which every x86-64 has, with the exact
// software fused multiply-adds of software_fma.h for the samples and for the
// gain law: the build for processors without FMA. Compiled for baseline
// x86-64.

#include <emmintrin.h>

#include "mixing/dispatch_x86.h"
#include "mixing/gain_law_x86.h"
#include "mixing/kernels.h"
#include "mixing/rests_x86.h"
#include "mixing/software_fma.h"

namespace {

struct SoftwareFma {
    static float fused_multiply_add(float x, float y, float z) { return fused_multiply_add_sse2(x, y, z); }
    static double fused_multiply_add(double x, double y, double z) { return fused_multiply_add_in_unit_range(x, y, z); }
};

struct Sse2Lanes : LaneDefaults {
    using Fma = SoftwareFma;
    using GainLawOps = X86GainLawOps;
    static constexpr uint32_t LANES = 4;
    // x86-64 processors run ahead past predicted branches (kernels.h).
    static constexpr bool STEADY_FROM_STORED_GAINS = true;
    // The rests reach a ramp's last sample in groups (rests_x86.h).
    static constexpr bool RAMP_REST_AFTER_RAMP_LOOP = true;
    static __m128 load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
    static __m128 broadcast(float x) { return _mm_set1_ps(x); }
    static __m128 add(__m128 x, __m128 y) { return _mm_add_ps(x, y); }
    static __m128 multiply(__m128 x, __m128 y) { return _mm_mul_ps(x, y); }
    static __m128 fused_multiply_add(__m128 x, __m128 y, __m128 z) { return fused_multiply_add_sse2(x, y, z); }
    static __m128 first_indices() { return _mm_setr_ps(0, 1, 2, 3); }
    // The first `count` (1 .. 3) samples, the other lanes zero, read as two
    // and one.
    static __m128 load_partial(const float* p, uint32_t count)
    {
        if (count & 2) {
            const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
            return count & 1 ? _mm_movelh_ps(pair, _mm_load_ss(p + 2)) : pair;
        }
        return _mm_load_ss(p);
    }
    // The first `count` (1 .. 3) lanes, as two and one.
    static void store_partial(float* p, __m128 v, uint32_t count)
    {
        if (count & 2) {
            _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
            v = _mm_movehl_ps(v, v);
            p += 2;
        }
        if (count & 1) _mm_store_ss(p, v);
    }
};

X86_RESTS(Sse2Lanes)

} // namespace

DEFINE_ENGINE_BUILD(_sse2, Sse2Lanes)
