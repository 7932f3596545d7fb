// The gain law's operations for both x86-64 builds: the plain clamps
// (gain_law.h), and both root terms at once:
// the square roots in one sqrtpd, narrowed to float in one cvtpd2ps and
// multiplied by t in one mulps.
#pragma once

#include <emmintrin.h>

#include "mixing/gain_law.h"

namespace {

struct X86GainLawOps : PlainGainLawOps {
    static void root_terms(double x, double y, float t, float& term_x, float& term_y)
    {
        const __m128 terms = _mm_mul_ps(_mm_cvtpd_ps(_mm_sqrt_pd(_mm_set_pd(y, x))), _mm_set1_ps(t));
        term_x = _mm_cvtss_f32(terms);
        term_y = _mm_cvtss_f32(_mm_shuffle_ps(terms, terms, 1));
    }
};

} // namespace
