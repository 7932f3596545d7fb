// Minimum and maximum that return the numeric operand when the other one is
// not a number (IEEE 754 minNum/maxNum), which is what the control clamps
// need: a NaN control lands on a bound instead of passing through.
// std::min, std::max and std::clamp return the NaN and are wrong here.
// Zeros are ordered -0 < +0, as AArch64's fminnm/fmaxnm order them, so the
// result never depends on the processor.
#pragma once

static inline bool is_nan(double x)
{
    return x != x;
}

static inline bool orders_before(double x, double y)
{
    return x < y || (x == y && __builtin_signbit(x) && !__builtin_signbit(y));
}

static inline double min_num(double x, double y)
{
    if (is_nan(x)) return y;
    if (is_nan(y)) return x;
    return orders_before(y, x) ? y : x;
}

static inline double max_num(double x, double y)
{
    if (is_nan(x)) return y;
    if (is_nan(y)) return x;
    return orders_before(x, y) ? y : x;
}

// clamp(x, lo, hi) = max(min(x, hi), lo)
static inline double clamp_num(double x, double lo, double hi)
{
    return max_num(min_num(x, hi), lo);
}
