// The gain law, written once for every build: `Fma` supplies the double
// fused multiply-add of the build's instruction set (inline where the
// processor has one, the exact software one where it has not), so that
// every build computes the same bits at its processor's speed.
//
// Every target is level * ((1 - t) * w + t * sqrt(w)), with w the pair's
// linear weight and t the taper: t = 0 is a linear taper, t = 1 a square-root
// one (equal power in crossfade mode). The precision of each step is fixed so
// that every processor produces the same bits:
//  - controls are widened to double before any clamp or comparison (which
//    also quiets a signalling NaN);
//  - clamps, the position, h, u, v and the square roots are double; t, the
//    position and the weights are rounded to float, each root is rounded to
//    float and multiplied by t in float;
//  - (1 - t) * w + r is one double fused multiply-add, its product with level
//    a double multiplication, and only that product is rounded to float.
//
// Internal linkage throughout: each build compiles its own copy for its own
// instruction set, and no copy may stand in for another at link time.
#pragma once

#include "mixing/engine.h"

// One gain law per block: every step of it inline in the block's code.
#define ALWAYS_INLINE __attribute__((always_inline))

namespace {

// Minimum and maximum that return the numeric operand when the other one is
// not a number (IEEE 754 minNum/maxNum), which is what the control clamps
// need: a NaN control lands on a bound instead of passing through.
// std::min, std::max and std::clamp return the NaN and are wrong here.
// Zeros are ordered -0 < +0, as AArch64's fminnm/fmaxnm order them, so the
// result never depends on the processor. Every bound of the gain law is a
// number other than -0, which lets each be a single comparison.
ALWAYS_INLINE inline double min_num(double x, double hi)
{
    return __builtin_expect(x <= hi, 1) ? x : hi;
}

ALWAYS_INLINE inline double max_num(double x, double lo)
{
    return __builtin_expect(x > lo, 1) ? x : lo;
}

// clamp(x, lo, hi) = max(min(x, hi), lo)
ALWAYS_INLINE inline double clamp_num(double x, double lo, double hi)
{
    return max_num(min_num(x, hi), lo);
}

struct Weights {
    float w_a, w_b; // linear weights
    float r_a, r_b; // root terms, t * sqrt(weight)
};

// sqrt of a double, rounded to float, times t in float.
ALWAYS_INLINE inline float root_term(double weight, float t)
{
    return static_cast<float>(__builtin_sqrt(weight)) * t;
}

// Turning one pair up turns the other down.
ALWAYS_INLINE inline Weights crossfade_weights(double mix, float t)
{
    // Position from 0 (all A) to 1 (all B): an addition, then a separate
    // multiplication by 0.5.
    double sum = clamp_num(mix, -1.0, 1.0) + 1.0;
    float p = static_cast<float>(sum * 0.5);
    // The roots are taken of 0.5 -+ h, not of the rounded weights: the root
    // of a rounded weight can differ in the last bit.
    double h = clamp_num(mix * 0.5, -0.5, 0.5);
    return {1.0f - p, p, root_term(0.5 - h, t), root_term(0.5 + h, t)};
}

// The centre keeps both pairs whole; moving away turns down only the pair on
// the opposite side.
ALWAYS_INLINE inline Weights balance_weights(double mix, float t)
{
    if (mix < 0.0) {
        double v = clamp_num(mix, -1.0, 0.0) + 1.0;
        return {1.0f, static_cast<float>(v), t, root_term(v, t)};
    }
    if (mix > 0.0) {
        double u = 1.0 - clamp_num(mix, 0.0, 1.0);
        return {static_cast<float>(u), 1.0f, root_term(u, t), t};
    }
    // Zero of either sign, or not a number: the centre.
    return {1.0f, 1.0f, t, t};
}

template <class Fma>
ALWAYS_INLINE inline float target(double level, double one_minus_t, float w, float r)
{
    double tapered = Fma::fused_multiply_add(one_minus_t, static_cast<double>(w), static_cast<double>(r));
    return static_cast<float>(level * tapered);
}

template <class Fma>
ALWAYS_INLINE inline TargetGains gain_law(float mix, float level, float law, float balance_mode)
{
    const double mix_d = mix;
    const float t = static_cast<float>(clamp_num(law, 0.0, 1.0));
    // Truncated toward zero, the clamped switch is 1 only from 1.0 up (or for
    // a NaN, which the clamp turns into 1): 0.999 is still crossfade mode.
    const bool balance = clamp_num(balance_mode, 0.0, 1.0) >= 1.0;

    const Weights w = balance ? balance_weights(mix_d, t) : crossfade_weights(mix_d, t);
    const double one_minus_t = 1.0 - static_cast<double>(t);
    return {target<Fma>(level, one_minus_t, w.w_a, w.r_a), target<Fma>(level, one_minus_t, w.w_b, w.r_b)};
}

} // namespace
