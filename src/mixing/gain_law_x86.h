// The gain law's operations for both x86-64 builds: the plain clamps, which
// g++ compiles to minsd and maxsd (gain_law.h), and both square roots in one
// sqrtpd, narrowed to float in one cvtpd2ps.
#pragma once

#include <emmintrin.h>

#include "mixing/gain_law.h"

namespace {

struct X86GainLawOps : PlainGainLawOps {
    static void square_roots(double x, double y, float& root_x, float& root_y)
    {
        const __m128 roots = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_set_pd(y, x)));
        root_x = _mm_cvtss_f32(roots);
        root_y = _mm_cvtss_f32(_mm_shuffle_ps(roots, roots, 1));
    }
};

} // namespace
