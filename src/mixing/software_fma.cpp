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
// zero (a subnormal under denormals-are-zero or ARM's flush-to-zero) is
// taken as zero, and a tiny result becomes a zero under flush-to-zero, else
// it is rounded into the subnormal range with integer arithmetic. Tiny is
// what the processor's instruction takes it to be: on x86 below 2^-1022 once
// rounded to 53 bits, on ARM below 2^-1022 before rounding (which differs
// only for a result that rounds up to 2^-1022 from below, told apart with
// the same integer arithmetic).

#include "mixing/software_fma.h"

#include <stdint.h>
#include <string.h>

// An empty asm that takes a double in a floating-point register and gives it
// back: the compiler no longer knows its value, so what is done with it
// happens at run time, under the thread's mode.
#if defined(__x86_64__) || defined(__i386__)
#define HIDE_FROM_COMPILER(x) __asm__("" : "+x"(x))
#else
#define HIDE_FROM_COMPILER(x) __asm__("" : "+w"(x))
#endif

namespace {

#if defined(__arm__) || defined(__aarch64__)
constexpr bool TINY_BEFORE_ROUNDING = true;
#else
constexpr bool TINY_BEFORE_ROUNDING = false;
#endif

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
// sign (as it does under ARM's flush-to-zero).
double as_the_processor_reads(double x)
{
    double seen = x;
    HIDE_FROM_COMPILER(seen);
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

// Whether the processor flushes tiny results to zero.
bool flushes_to_zero()
{
    double smallest_normal = 0x1p-1022;
    HIDE_FROM_COMPILER(smallest_normal);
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

// A 128-bit two's complement integer in two words (32-bit processors have
// no wider integer type): what the subnormal rounding below needs of one.
struct Wide {
    uint64_t hi, lo;
};

Wide wide(uint64_t x)
{
    return {0, x};
}

Wide operator+(Wide a, Wide b)
{
    const uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo ? 1 : 0), lo};
}

Wide operator-(Wide a)
{
    return Wide{~a.hi, ~a.lo} + wide(1);
}

Wide operator-(Wide a, Wide b)
{
    return a + -b;
}

// Shifts by 0 to 127 bits.
Wide operator<<(Wide a, int shift)
{
    if (shift == 0) return a;
    if (shift >= 64) return {a.lo << (shift - 64), 0};
    return {(a.hi << shift) | (a.lo >> (64 - shift)), a.lo << shift};
}

Wide operator>>(Wide a, int shift) // logical
{
    if (shift == 0) return a;
    if (shift >= 64) return {0, a.hi >> (shift - 64)};
    return {a.hi >> shift, (a.lo >> shift) | (a.hi << (64 - shift))};
}

bool is_zero(Wide a)
{
    return (a.hi | a.lo) == 0;
}

bool is_negative(Wide a)
{
    return (a.hi >> 63) != 0;
}

// The full product of two 64-bit integers, from four of 32 by 32 bits.
Wide multiply(uint64_t a, uint64_t b)
{
    const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const uint64_t low = a_lo * b_lo, cross_1 = a_hi * b_lo, cross_2 = a_lo * b_hi, high = a_hi * b_hi;
    return Wide{high, low} + (wide(cross_1) << 32) + (wide(cross_2) << 32);
}

// x * y + z exactly, in integers: in units of 2^-1138, 64 bits below the
// grid of the smallest subnormal 2^-1074, for a sum below 2^-1011 (2^127
// units), so that it comes out exactly even if the terms are added modulo
// 2^128. z is a whole number of units; the product's bits below one unit,
// if any, only tell which way the sum rounds. The exact value lies in
// [whole, whole + 1) units, strictly inside if `below_unit`.
constexpr int UNIT = MIN_EXPONENT - MANTISSA_BITS - 64;

struct ExactUnits {
    Wide whole;
    bool below_unit;
    bool negative; // the sign of the result, also of a zero
};

ExactUnits exact_units(double x, double y, double z)
{
    const Integral ix = integral_parts(x), iy = integral_parts(y), iz = integral_parts(z);

    const int z_shift = iz.exponent - UNIT; // at least 64
    Wide sum = z_shift >= 128 ? wide(0) : wide(iz.mantissa) << z_shift;
    if (iz.negative) sum = -sum;

    const Wide product = multiply(ix.mantissa, iy.mantissa);
    const bool product_negative = ix.negative != iy.negative;
    const int product_shift = ix.exponent + iy.exponent - UNIT;
    Wide product_units;
    bool below_unit = false;
    if (product_shift >= 0) {
        product_units = product_shift >= 128 ? wide(0) : product << product_shift;
    } else if (-product_shift >= 128) {
        product_units = wide(0);
        below_unit = true; // the product is not zero
    } else {
        product_units = product >> -product_shift;
        below_unit = !is_zero(product << (128 + product_shift));
    }
    sum = sum + (product_negative ? -product_units : product_units);
    return {sum - wide(below_unit && product_negative ? 1 : 0), below_unit,
            is_negative(sum) || (is_zero(sum) && product_negative)};
}

// x * y + z rounded to nearest, ties to even, on the grid of the smallest
// subnormal, for a sum below 2^-1022: the subnormal range has fewer bits
// than a double, which the steps above cannot round to directly.
double tiny_fused_multiply_add(double x, double y, double z)
{
    const ExactUnits exact = exact_units(x, y, z);
    // The high word, taken as signed, counts grid steps toward minus
    // infinity; the low word is the remainder.
    const int64_t grid_steps = static_cast<int64_t>(exact.whole.hi);
    const uint64_t remainder = exact.whole.lo;
    constexpr uint64_t HALF = uint64_t(1) << 63;
    const bool up = remainder > HALF || (remainder == HALF && (exact.below_unit || (grid_steps & 1)));
    const int64_t rounded = grid_steps + (up ? 1 : 0);

    // The count of grid steps is the bit pattern of the result (2^52 steps,
    // rounded up to the smallest normal, is 2^-1022).
    const uint64_t steps = static_cast<uint64_t>(rounded < 0 ? -rounded : rounded);
    return from_bits((exact.negative ? SIGN_BIT : 0) | steps);
}

// Whether x * y + z, exactly, is below 2^-1022 (2^116 units) in magnitude;
// for a sum below 2^-1011.
bool exactly_tiny(double x, double y, double z)
{
    const ExactUnits exact = exact_units(x, y, z);
    const Wide limit = wide(1) << 116;
    if (!exact.negative) return exact.whole.hi < limit.hi; // whole < 2^116, which is a multiple of 2^64
    // Negative: the exact value is above -2^116 when whole is, or, with bits
    // below one unit, when whole is -2^116 itself.
    const Wide magnitude = -exact.whole;
    const bool magnitude_below = magnitude.hi < limit.hi || (magnitude.hi == limit.hi && magnitude.lo == 0);
    return magnitude_below && (exact.below_unit || !(magnitude.hi == limit.hi && magnitude.lo == 0));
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
    // A result that rounds up to the smallest normal double from below is
    // tiny where tininess is judged before rounding.
    const bool rounded_up_to_tiny = TINY_BEFORE_ROUNDING && exponent == MIN_EXPONENT &&
                                    (result.mantissa == 1.0 || result.mantissa == -1.0) && flushes_to_zero() &&
                                    exactly_tiny(x, y, z);
    if (exponent >= MIN_EXPONENT && !rounded_up_to_tiny) {
        return result.mantissa * power_of_two(exponent);
    }
    // Tiny, as the instruction judges it: flushed under flush-to-zero, else
    // rounded to a multiple of the smallest subnormal.
    if (flushes_to_zero()) {
        return from_bits(bits_of(rounded) & SIGN_BIT);
    }
    return tiny_fused_multiply_add(x, y, z);
}
