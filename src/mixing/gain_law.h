// The gain law, written once for every build: `Ops`, the build's one-lane
// operations, supplies the double fused multiply-add of its instruction set
// (inline where the processor has one, the exact software one where it has
// not), the clamps' minimum and maximum and the two root terms, so that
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
// It is written straight: both modes are computed and the block's own
// picked by selection, and the three sides of the balance come from clamps
// alone, so that on AArch64 the only branch g++ leaves in the gain law is
// the one on the mode. An in-order core pays for every compare-and-branch
// in series and cannot start the square roots, the longest steps, before
// the branches are resolved.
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
// std::min, std::max and std::clamp return the NaN and are wrong here. The
// second operand is always the bound, a number. Zeros are ordered -0 < +0,
// as AArch64's fminnm and fmaxnm order them: a minimum with a zero bound
// gives back a zero it is given, and a maximum with a zero bound gives +0
// for either zero, so the order never shows. As written, g++ compiles the
// minimum for x86-64 to a compare and a branch nearly always taken the same
// way, which the branch predictor passes faster than the latency of minsd,
// and the maximum to maxsd, which is exactly this maximum. AArch64's build
// supplies fminnm and fmaxnm instead, which give the same for every operand
// the gain law gives them (widened controls: never a signalling NaN).
struct PlainGainLawOps {
    static double min_num(double x, double hi) { return __builtin_expect(x <= hi, 1) ? x : hi; }
    static double max_num(double x, double lo) { return __builtin_expect(x > lo, 1) ? x : lo; }
    // The root terms of two weights: the square root of each double, rounded
    // to float, times t in float.
    static void root_terms(double x, double y, float t, float& term_x, float& term_y)
    {
        term_x = static_cast<float>(__builtin_sqrt(x)) * t;
        term_y = static_cast<float>(__builtin_sqrt(y)) * t;
    }
};

// clamp(x, lo, hi) = max(min(x, hi), lo)
template <class Ops>
ALWAYS_INLINE inline double clamp_num(double x, double lo, double hi)
{
    return Ops::max_num(Ops::min_num(x, hi), lo);
}

template <class Ops>
ALWAYS_INLINE inline float target(double level, double one_minus_t, float w, float r)
{
    double tapered = Ops::fused_multiply_add(one_minus_t, static_cast<double>(w), static_cast<double>(r));
    return static_cast<float>(level * tapered);
}

template <class Ops>
ALWAYS_INLINE inline TargetGains gain_law(float mix, float level, float law, float balance_mode)
{
    const double mix_d = mix;
    const float t = static_cast<float>(clamp_num<Ops>(law, 0.0, 1.0));
    // Truncated toward zero, the clamped switch is 1 only from 1.0 up, or for
    // a NaN, which the clamp turns into 1: 0.999 is still crossfade mode. So
    // balance mode is exactly "not below 1".
    const bool balance = !(static_cast<double>(balance_mode) < 1.0);

    // Crossfade: turning one pair up turns the other down. The position
    // from 0 (all A) to 1 (all B) is an addition, then a separate
    // multiplication by 0.5. The roots are taken of 0.5 -+ h, not of the
    // rounded weights: the root of a rounded weight can differ in the last bit.
    const float p = static_cast<float>((clamp_num<Ops>(mix_d, -1.0, 1.0) + 1.0) * 0.5);
    const double h = clamp_num<Ops>(mix_d * 0.5, -0.5, 0.5);

    // Balance: the centre keeps both pairs whole, and moving away turns down
    // only the pair on the opposite side, to v = clamp(mix, -1, 0) + 1 for B
    // when mix < 0 and u = 1 - clamp(mix, 0, 1) for A when mix > 0. A whole
    // pair's weight is 1 and its root term t (sqrt(1) * t); a zero of either
    // sign or a NaN mix is the centre. Both come from clamps alone, with no
    // test of the sign: the clamp to the sign comes first and takes a NaN, a
    // zero or a mix on the other side to a zero, and 1 - 0 and 0 + 1 are
    // exactly 1.
    const double balance_a = 1.0 - Ops::min_num(Ops::max_num(mix_d, 0.0), 1.0);
    const double balance_b = Ops::max_num(Ops::min_num(mix_d, 0.0), -1.0) + 1.0;

    // Each pair's root term, from the double whose root it is, then its
    // linear weight. The roots first: in-order cores issue in this order,
    // and the square roots are the longest steps.
    float r_a, r_b;
    Ops::root_terms(balance ? balance_a : 0.5 - h, balance ? balance_b : 0.5 + h, t, r_a, r_b);
    const float w_a = balance ? static_cast<float>(balance_a) : 1.0f - p;
    const float w_b = balance ? static_cast<float>(balance_b) : p;

    const double one_minus_t = 1.0 - static_cast<double>(t);
    return {target<Ops>(level, one_minus_t, w_a, r_a), target<Ops>(level, one_minus_t, w_b, r_b)};
}

} // namespace
