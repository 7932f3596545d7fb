// x * y + z in double precision rounded once, for the gain law's operands
// alone, from error-free transformations: the product is split exactly into
// two doubles (Dekker), its larger part added to z exactly (two-sum), the
// two low parts added with rounding to odd, and the final addition rounds to
// nearest; with rounding to odd in the middle, that final rounding is the
// one rounding of the exact value (Boldo and Melquiond, "Emulation of FMA
// and correctly-rounded sums: proved algorithms using rounding to odd").
//
// The steps are exact where nothing overflows or underflows, which the
// operands' domain guarantees (software_fma.h): every value on the way is
// zero or a multiple of 2^-226 (the grid of a product of a double from 2^-24
// up and a float) below 4, far inside the normal range, so no step meets a
// subnormal either and the processor's mode cannot change one; and no term
// is negative, so the sum has no sign of a zero to choose.

#include "mixing/software_fma.h"

namespace {

// hi + lo == a + b exactly (two-sum).
struct Pair {
    double hi, lo;
};

Pair two_sum(double a, double b)
{
    const double s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    return {s, (a - a_part) + (b - b_part)};
}

// hi + lo == a * b exactly (Dekker, with Veltkamp's split into 26-bit halves).
Pair two_product(double a, double b)
{
    constexpr double SPLITTER = 0x1p27 + 1.0;
    const double p = a * b;
    const double ca = SPLITTER * a, cb = SPLITTER * b;
    const double a_hi = ca - (ca - a), a_lo = a - a_hi;
    const double b_hi = cb - (cb - b), b_lo = b - b_hi;
    return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

} // namespace

double fused_multiply_add_in_unit_range(double x, double y, double z)
{
    // A zero operand leaves one rounding or none in plain arithmetic: with
    // x or y zero the product is +0 and the sum z, with z zero the sum is
    // the rounded product. The gain law meets them at its ends, a linear
    // taper (r = 0), a square-root one (1 - t = 0) and a pair turned fully
    // down (w = 0): the settings most blocks run with, which then skip the
    // dozen dependent steps below.
    if (x == 0.0 || y == 0.0 || z == 0.0) return x * y + z;
    const Pair product = two_product(x, y);
    const Pair sum = two_sum(z, product.hi);
    return sum.hi + sum_rounded_to_odd(sum.lo, product.lo);
}
