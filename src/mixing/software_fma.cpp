// x * y + z rounded once, from error-free transformations: the product is
// split exactly into two doubles (Dekker), added to z exactly (two-sum), the
// two low parts are added with rounding to odd, and the final addition
// rounds to nearest; with rounding to odd in the middle, that final rounding
// is the one rounding of the exact value (Boldo and Melquiond).
//
// Those steps are exact only far from the ends of the exponent range, so the
// operands are first scaled by powers of two to exponents near zero, and the
// result scaled back. The smaller of the two terms may be shrunk to no less
// than 2^-900 of the larger: so far down it only tells which way the larger
// one is rounded, and its exact size does not matter. No step then meets a
// subnormal, so the processor's mode cannot change an intermediate. The mode
// acts where the instruction's mode acts: an operand that compares equal to
// zero (a subnormal under denormals-are-zero) is taken as zero, and a result
// that is tiny after rounding (below 2^-1022 once rounded to 53 bits) becomes
// a zero under flush-to-zero, else it is rounded into the subnormal range
// with integer arithmetic.

#include "mixing/software_fma.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr uint64_t SIGN_BIT = 0x8000000000000000u;
constexpr int MANTISSA_BITS = 52;
constexpr int EXPONENT_BIAS = 1023;
constexpr int MIN_EXPONENT = -1022; // of a normal double
constexpr int MAX_EXPONENT = 1023;
constexpr int NEGLIGIBLE = -900;    // smallest relative exponent kept

uint64_t bits_of(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

bool is_finite(double x)
{
    return ((bits_of(x) >> MANTISSA_BITS) & 0x7FF) != 0x7FF;
}

// 2^e for a normal exponent.
double power_of_two(int e)
{
    return from_bits(static_cast<uint64_t>(e + EXPONENT_BIAS) << MANTISSA_BITS);
}

// Zero if the processor reads x as zero: a subnormal under denormals-are-zero
// compares equal to zero, and the instruction then takes it as a zero of its
// sign. The empty asm keeps the compiler from deciding the comparison.
double as_the_processor_reads(double x)
{
    double seen = x;
    __asm__("" : "+x"(seen));
    return seen == 0.0 ? from_bits(bits_of(x) & SIGN_BIT) : x;
}

// x = mantissa * 2^exponent with 1 <= |mantissa| < 2; x finite, not zero.
struct Binary {
    double mantissa;
    int exponent;
};

Binary decompose(double x)
{
    int shift = 0;
    if (((bits_of(x) >> MANTISSA_BITS) & 0x7FF) == 0) { // subnormal: normalise exactly
        x *= 0x1p64;
        shift = 64;
    }
    const uint64_t u = bits_of(x);
    const int biased = static_cast<int>((u >> MANTISSA_BITS) & 0x7FF);
    const uint64_t mantissa = (u & ~(0x7FFull << MANTISSA_BITS)) | (static_cast<uint64_t>(EXPONENT_BIAS) << MANTISSA_BITS);
    return {from_bits(mantissa), biased - EXPONENT_BIAS - shift};
}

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

// a + b rounded to odd: the rounded sum if exact or odd, else its other
// neighbour of the exact sum, which is odd.
double sum_rounded_to_odd(double a, double b)
{
    const Pair s = two_sum(a, b);
    uint64_t u = bits_of(s.hi);
    if (s.lo != 0.0 && (u & 1) == 0) {
        u = ((bits_of(s.lo) ^ u) & SIGN_BIT) ? u - 1 : u + 1;
    }
    return from_bits(u);
}

// Whether the processor flushes tiny results to zero: the empty asm hides
// the operand, so the multiplication happens at run time, under the mode.
bool flushes_to_zero()
{
    double smallest_normal = 0x1p-1022;
    __asm__("" : "+x"(smallest_normal));
    return bits_of(smallest_normal * 0.5) == 0;
}

// |x| = mantissa * 2^exponent with an integer mantissa.
struct Integral {
    uint64_t mantissa;
    int exponent;
    bool negative;
};

Integral integral_parts(double x)
{
    const uint64_t u = bits_of(x);
    const int biased = static_cast<int>((u >> MANTISSA_BITS) & 0x7FF);
    const uint64_t fraction = u & ((uint64_t(1) << MANTISSA_BITS) - 1);
    const bool negative = (u & SIGN_BIT) != 0;
    if (biased == 0) {
        return {fraction, MIN_EXPONENT - MANTISSA_BITS, negative};
    }
    return {fraction | (uint64_t(1) << MANTISSA_BITS), biased - EXPONENT_BIAS - MANTISSA_BITS, negative};
}

// x * y + z rounded to nearest, ties to even, on the grid of the smallest
// subnormal 2^-1074, for a sum below 2^-1022: the subnormal range has fewer
// bits than a double, which the steps above cannot round to directly, so
// this is integer arithmetic, in units of 2^-1138 (64 bits below the grid).
// The sum is below 2^116 units, so it comes out exactly even if the terms
// are added modulo 2^128; z is a whole number of units, and the product's
// bits below one unit, if any, only tell which way it rounds.
double tiny_fused_multiply_add(double x, double y, double z)
{
    using Wide = unsigned __int128;
    constexpr int UNIT = MIN_EXPONENT - MANTISSA_BITS - 64;
    const Integral ix = integral_parts(x), iy = integral_parts(y), iz = integral_parts(z);

    const int z_shift = iz.exponent - UNIT; // at least 64
    Wide sum = z_shift >= 128 ? 0 : Wide(iz.mantissa) << z_shift;
    if (iz.negative) sum = -sum;

    const Wide product = Wide(ix.mantissa) * iy.mantissa;
    const bool product_negative = ix.negative != iy.negative;
    const int product_shift = ix.exponent + iy.exponent - UNIT;
    Wide product_units;
    bool below_unit = false; // the product has bits below one unit
    if (product_shift >= 0) {
        product_units = product_shift >= 128 ? 0 : product << product_shift;
    } else if (-product_shift >= 128) {
        product_units = 0;
        below_unit = true; // the product is not zero
    } else {
        product_units = product >> -product_shift;
        below_unit = (product << (128 + product_shift)) != 0;
    }
    sum += product_negative ? -product_units : product_units;

    // The exact value lies in [whole, whole + 1) units, strictly inside if
    // `below_unit`.
    const __int128 total = static_cast<__int128>(sum);
    const __int128 whole = total - (below_unit && product_negative ? 1 : 0);
    const __int128 grid_steps = whole >> 64; // toward minus infinity
    const uint64_t remainder = static_cast<uint64_t>(whole);
    constexpr uint64_t HALF = uint64_t(1) << 63;
    const bool up = remainder > HALF || (remainder == HALF && (below_unit || (grid_steps & 1)));
    const __int128 rounded = grid_steps + (up ? 1 : 0);

    // The count of grid steps is the bit pattern of the result (2^52 steps,
    // rounded up to the smallest normal, is 2^-1022).
    const bool negative = total < 0 || (total == 0 && product_negative);
    const uint64_t steps = static_cast<uint64_t>(rounded < 0 ? -rounded : rounded);
    return from_bits((negative ? SIGN_BIT : 0) | steps);
}

} // namespace

double fused_multiply_add_software(double x, double y, double z)
{
    x = as_the_processor_reads(x);
    y = as_the_processor_reads(y);
    z = as_the_processor_reads(z);

    // Infinities, NaNs and zeros: plain arithmetic is exact or has the same
    // special result, except for two cases the sum would get wrong.
    if (!is_finite(x) || !is_finite(y) || z != z) {
        return x * y + z;
    }
    if (!is_finite(z)) {
        return z; // a finite product never cancels an infinity, even if it overflows
    }
    if (x == 0.0 || y == 0.0) {
        return x * y + z;
    }
    if (z == 0.0) {
        return x * y; // also keeps the sign of a product that rounds to zero
    }

    // Scaled so that the larger term has an exponent near zero.
    const Binary bx = decompose(x), by = decompose(y), bz = decompose(z);
    const int product_exponent = bx.exponent + by.exponent;
    const int scale = product_exponent > bz.exponent ? product_exponent : bz.exponent;
    const int product_shift = product_exponent - scale;
    const int addend_shift = bz.exponent - scale;
    const double xs = bx.mantissa * power_of_two(product_shift > NEGLIGIBLE ? product_shift : NEGLIGIBLE);
    const double zs = bz.mantissa * power_of_two(addend_shift > NEGLIGIBLE ? addend_shift : NEGLIGIBLE);

    const Pair product = two_product(xs, by.mantissa);
    const Pair sum = two_sum(zs, product.hi);
    const double tail = sum_rounded_to_odd(sum.lo, product.lo);
    const double rounded = sum.hi + tail;
    if (rounded == 0.0) {
        return rounded; // exact cancellation: +0
    }

    const Binary result = decompose(rounded);
    const int exponent = result.exponent + scale;
    if (exponent > MAX_EXPONENT) {
        return result.mantissa * 0x1p1023 * 2.0; // overflows to infinity, as the instruction does
    }
    if (exponent >= MIN_EXPONENT) {
        return result.mantissa * power_of_two(exponent);
    }
    // Tiny after rounding, as the instruction judges it: flushed under
    // flush-to-zero, else rounded to a multiple of the smallest subnormal.
    if (flushes_to_zero()) {
        return from_bits(bits_of(rounded) & SIGN_BIT);
    }
    return tiny_fused_multiply_add(x, y, z);
}
