// Exact software fused multiply-adds for processors without the FMA
// instruction (x86-64 before Haswell, 32-bit ARM before VFPv4): x * y + z
// rounded once, to the bit what the instruction gives, also under
// flush-to-zero (and on x86 denormals-are-zero). The SSE2 build of the
// engine and the software build for 32-bit ARM use them; every other build
// has the instruction.
//
// Single precision, one float at a time in plain double arithmetic, and on
// x86-64 four lanes at a time in SSE2 (every x86-64 has it): the product of
// two floats is exact in double precision (24 + 24 bits fit in 53, and its
// exponent stays far inside the double range), so only the sum rounds. The
// double sum is rounded to odd: truncated, with its last bit set if
// anything was cut off. A value rounded to odd with at least two bits more
// than the target rounds to nearest exactly as the exact value would, so the
// final conversion to float rounds x * y + z once, as the instruction does.
//
// The processor's own conversions carry its mode: where subnormal operands
// count as zero (x86 denormals-are-zero, ARM flush-to-zero) the widening
// reads a subnormal operand as zero, and under flush-to-zero the narrowing
// flushes a result that is tiny, as the fused instruction itself does. The
// double steps in between never meet a subnormal (everything is a multiple
// of 2^-298), so the mode cannot touch them. A tiny result is tiny in the
// same way before and after the rounding to odd: the smallest normal float
// is a double with an even last bit, which rounding to odd reaches only from
// itself, so a processor that flushes by the value before rounding (ARM)
// flushes the same results as its instruction, and one that flushes after
// rounding (x86) does too.
//
// Double precision, for the gain law's operands alone, in plain double
// arithmetic (software_fma.cpp says how).
#pragma once

#include <stdint.h>
#include <string.h>

// x * y + z rounded once, exact for the operands of the gain law's taper
// (1 - t) * w + r and only for those: x = 1 - t of a float t in [0, 1], so
// 0 or from 2^-24 to 1, and y and z floats in [0, 1] widened, so each 0 or
// from 2^-149 to 1. The tests hold it to the instruction at the edges of
// that domain and the gain law's operands to the domain.
double fused_multiply_add_in_unit_range(double x, double y, double z);

// a + b rounded to odd, in scalar double arithmetic: the sum truncated
// toward zero, with its last bit set if it is inexact. The rounded sum s is
// one of the two doubles around the exact sum and Knuth's two-sum gives the
// error e: where e points toward zero the truncation is the double below s
// in magnitude, one less as a bit pattern (the patterns of doubles of one
// sign count up with their magnitude), else s itself. A non-finite sum has a
// NaN error, which compares neither below nor above zero, and is kept.
// Written without branches: the error's sign is a coin toss for real
// samples.
static inline double sum_rounded_to_odd(double a, double b)
{
    const double s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    const double e = (a - a_part) + (b - b_part);
    uint64_t s_bits, e_bits;
    memcpy(&s_bits, &s, sizeof s_bits);
    memcpy(&e_bits, &e, sizeof e_bits);
    const uint64_t inexact = static_cast<uint64_t>((e < 0.0) | (e > 0.0));
    const uint64_t toward_zero = (s_bits ^ e_bits) >> 63;
    const uint64_t odd_bits = (s_bits - (inexact & toward_zero)) | inexact;
    double rounded;
    memcpy(&rounded, &odd_bits, sizeof rounded);
    return rounded;
}

// x * y + z for one float, rounded once.
static inline float fused_multiply_add_software(float x, float y, float z)
{
    return static_cast<float>(sum_rounded_to_odd(static_cast<double>(x) * static_cast<double>(y), z));
}

#if defined(__SSE2__)
#include <emmintrin.h>

// s + e == a + b exactly, s the rounded sum (Knuth's two-sum).
static inline void two_sum_x2(__m128d a, __m128d b, __m128d& s, __m128d& e)
{
    s = _mm_add_pd(a, b);
    const __m128d b_part = _mm_sub_pd(s, a);
    const __m128d a_part = _mm_sub_pd(s, b_part);
    e = _mm_add_pd(_mm_sub_pd(a, a_part), _mm_sub_pd(b, b_part));
}

// a + b rounded to odd. The rounded sum is one of the two doubles around the
// exact sum; if it is inexact and its last bit is even, the other one is odd:
// one step toward the error. A non-finite sum has a NaN error and is kept.
static inline __m128d sum_rounded_to_odd_x2(__m128d a, __m128d b)
{
    __m128d s, e;
    two_sum_x2(a, b, s, e);
    const __m128d magnitude_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128i inexact = _mm_castpd_si128(_mm_cmplt_pd(_mm_setzero_pd(), _mm_and_pd(e, magnitude_bits)));
    const __m128i one = _mm_set1_epi64x(1);
    const __m128i s_bits = _mm_castpd_si128(s);
    const __m128i bump = _mm_and_si128(_mm_andnot_si128(s_bits, one), inexact); // 1 where even and inexact
    // Toward the error: up in magnitude if e has the sign of s, else down.
    const __m128i opposite = _mm_sub_epi64(_mm_setzero_si128(),
                                           _mm_srli_epi64(_mm_xor_si128(s_bits, _mm_castpd_si128(e)), 63));
    const __m128i step = _mm_sub_epi64(_mm_xor_si128(bump, opposite), opposite); // bump or -bump
    return _mm_castsi128_pd(_mm_add_epi64(s_bits, step));
}

static inline __m128d product_plus_odd_x2(__m128 x, __m128 y, __m128 z)
{
    return sum_rounded_to_odd_x2(_mm_mul_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(y)), _mm_cvtps_pd(z));
}

// x * y + z in each of four lanes, rounded once.
static inline __m128 fused_multiply_add_sse2(__m128 x, __m128 y, __m128 z)
{
    const __m128d low = product_plus_odd_x2(x, y, z);
    const __m128d high = product_plus_odd_x2(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y), _mm_movehl_ps(z, z));
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

static inline float fused_multiply_add_sse2(float x, float y, float z)
{
    return _mm_cvtss_f32(fused_multiply_add_sse2(_mm_set_ss(x), _mm_set_ss(y), _mm_set_ss(z)));
}
#endif
