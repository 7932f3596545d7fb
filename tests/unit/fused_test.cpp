// The software fused multiply-adds of the builds without the instruction
// (x86-64's SSE2 build, 32-bit ARM's VFPv3 build) against the processor's
// own instruction, to the bit, under each floating-point mode a host thread
// may have: the single-precision ones on millions of operands chosen to hit
// every hard case (halfway and near-halfway sums, cancellation, subnormal
// operands and results, overflow, signed zeros, infinities, NaNs); the
// double-precision one, made for the gain law's operands alone, at the edges
// of that domain and on a million of the gain law's operands, and the gain
// law's operands held to the domain. Needs a processor with the instruction
// (FMA on x86-64, VFPv4 on 32-bit ARM) but for that last test; on one
// without it there is nothing to compare with.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/gain_law.h"
#include "mixing/software_fma.h"
#include "support/floating_point.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "mixing/dispatch_x86.h"
#else
#include <sys/auxv.h>

#include "mixing/dispatch_arm.h"
#endif

namespace {

#if defined(__x86_64__)
bool has_fma_instruction()
{
    return cpu_has_fma();
}

__attribute__((target("fma"))) float instruction_fmaf(float x, float y, float z)
{
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(x), _mm_set_ss(y), _mm_set_ss(z)));
}

__attribute__((target("fma"))) double instruction_fma(double x, double y, double z)
{
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(x), _mm_set_sd(y), _mm_set_sd(z)));
}

__attribute__((target("fma"))) __m128 instruction_fmaf_x4(__m128 x, __m128 y, __m128 z)
{
    return _mm_fmadd_ps(x, y, z);
}

float scalar_sse2(float x, float y, float z)
{
    return fused_multiply_add_sse2(x, y, z);
}
#else
bool has_fma_instruction()
{
    return hwcap_has_vfpv4(getauxval(AT_HWCAP));
}

// VFPv4's vfma, compiled for it here alone.
__attribute__((target("fpu=vfpv4-d16"))) float instruction_fmaf(float x, float y, float z)
{
    return __builtin_fmaf(x, y, z);
}

__attribute__((target("fpu=vfpv4-d16"))) double instruction_fma(double x, double y, double z)
{
    return __builtin_fma(x, y, z);
}
#endif

float scalar_double_arithmetic(float x, float y, float z)
{
    return fused_multiply_add_software(x, y, z);
}

// The single-precision software paths of this processor's builds.
struct SinglePath {
    const char* name;
    float (*fused_multiply_add)(float, float, float);
};
const SinglePath SINGLE_PATHS[] = {
#if defined(__x86_64__)
    {"SSE2, one lane", scalar_sse2},
#endif
    {"scalar double arithmetic", scalar_double_arithmetic},
};

template <class F> struct Format;
template <> struct Format<float> {
    using Bits = uint32_t;
    static constexpr int MANTISSA = 23, MIN_EXP = -126, MAX_EXP = 127;
    static float from_bits(Bits u) { return float_of(u); }
};

template <class F> struct Triple {
    F x, y, z;
};

// Builds the operands under the IEEE mode; they are then evaluated under
// every mode.
template <class F> class Operands {
    using Fmt = Format<F>;
    using Bits = typename Fmt::Bits;

public:
    explicit Operands(uint32_t seed) : rng_(seed) {}

    // A value 2^exponent * 1.m with only `digits` significant bits, so that
    // products and sums land exactly on, or just beside, halfway points.
    // Exponents below the normal range give subnormals (or zero).
    F short_value(int exponent, int digits)
    {
        const Bits fraction_mask = (Bits(1) << Fmt::MANTISSA) - 1;
        Bits fraction = static_cast<Bits>(rng_()) | (static_cast<Bits>(rng_()) << 31);
        fraction &= fraction_mask;
        if (digits <= Fmt::MANTISSA) fraction &= ~((Bits(1) << (Fmt::MANTISSA - digits + 1)) - 1) & fraction_mask;
        const F one_point = Fmt::from_bits((Bits(Fmt::MAX_EXP) << Fmt::MANTISSA) | fraction); // in [1, 2)
        const F value = std::ldexp(one_point, exponent);
        return (rng_() & 1) ? -value : value;
    }

    F raw_bits()
    {
        Bits u = 0;
        for (size_t filled = 0; filled < sizeof(Bits); filled += 4) u = (u << 16 << 16) | rng_();
        return Fmt::from_bits(u);
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // x * y near 2^product_exponent, z near it or far from it.
    Triple<F> near_product(int product_exponent)
    {
        const int ex = uniform(Fmt::MIN_EXP - Fmt::MANTISSA, Fmt::MAX_EXP);
        const int ey = std::max(Fmt::MIN_EXP - Fmt::MANTISSA, std::min(Fmt::MAX_EXP, product_exponent - ex));
        const int digits_x = uniform(1, Fmt::MANTISSA + 1), digits_y = uniform(1, Fmt::MANTISSA + 1);
        const int spread = (rng_() % 8 == 0) ? 3 * (Fmt::MANTISSA + 1) : Fmt::MANTISSA + 3;
        const int ez = ex + ey + uniform(-spread, spread);
        return {short_value(ex, digits_x), short_value(ey, digits_y),
                short_value(std::min(ez, Fmt::MAX_EXP), uniform(1, Fmt::MANTISSA + 1))};
    }

    std::vector<Triple<F>> build(size_t count)
    {
        std::vector<Triple<F>> out;
        out.reserve(count + 40 * 40 * 40);
        const F specials[] = {F(0), -F(0), F(1), F(-1), F(0.5), F(2), F(3), F(-1.5),
                              std::numeric_limits<F>::infinity(), -std::numeric_limits<F>::infinity(),
                              std::numeric_limits<F>::quiet_NaN(), std::numeric_limits<F>::signaling_NaN(),
                              std::numeric_limits<F>::denorm_min(), -std::numeric_limits<F>::denorm_min(),
                              std::nextafter(std::numeric_limits<F>::min(), F(0)),
                              -std::nextafter(std::numeric_limits<F>::min(), F(0)),
                              std::numeric_limits<F>::min(), -std::numeric_limits<F>::min(),
                              std::nextafter(std::numeric_limits<F>::min(), F(1)),
                              std::numeric_limits<F>::max(), -std::numeric_limits<F>::max(),
                              std::nextafter(std::numeric_limits<F>::max(), F(0)),
                              std::sqrt(std::numeric_limits<F>::max()), std::sqrt(std::numeric_limits<F>::min()),
                              std::nextafter(F(1), F(2)), std::nextafter(F(1), F(0)),
                              std::ldexp(F(1), Fmt::MIN_EXP / 2), std::ldexp(F(1), -Fmt::MANTISSA - 1),
                              std::ldexp(F(1.5), Fmt::MIN_EXP / 2 - Fmt::MANTISSA / 2)};
        for (F x : specials)
            for (F y : specials)
                for (F z : specials) out.push_back({x, y, z});

        while (out.size() < count) {
            switch (rng_() % 8) {
            case 0: out.push_back({raw_bits(), raw_bits(), raw_bits()}); break;
            case 1: // products around the bottom of the range: subnormal results
                out.push_back(near_product(uniform(Fmt::MIN_EXP - Fmt::MANTISSA - 3, Fmt::MIN_EXP + 2)));
                break;
            case 2: // around the top: overflow, and overflowing products brought back by z
                out.push_back(near_product(uniform(Fmt::MAX_EXP - 2, Fmt::MAX_EXP + 1)));
                break;
            case 3: { // cancellation: z is minus the rounded product, or a few units beside it
                Triple<F> t = near_product(uniform(Fmt::MIN_EXP - 10, Fmt::MAX_EXP));
                F z = -(t.x * t.y);
                for (int steps = uniform(-2, 2); steps != 0; steps += steps > 0 ? -1 : 1)
                    z = std::nextafter(z, steps > 0 ? std::numeric_limits<F>::infinity()
                                                    : -std::numeric_limits<F>::infinity());
                out.push_back({t.x, t.y, std::isfinite(z) ? z : t.z});
                break;
            }
            case 4: { // a subnormal or zero operand among ordinary ones
                Triple<F> t = near_product(uniform(Fmt::MIN_EXP - 8, Fmt::MIN_EXP + 60));
                F* slot = (&t.x) + rng_() % 3;
                *slot = short_value(uniform(Fmt::MIN_EXP - Fmt::MANTISSA - 1, Fmt::MIN_EXP - 1), uniform(1, 24));
                out.push_back(t);
                break;
            }
            default: out.push_back(near_product(uniform(Fmt::MIN_EXP, Fmt::MAX_EXP))); break;
            }
        }
        return out;
    }

private:
    std::mt19937 rng_;
};

class FusedSoftware : public testing::Test {
protected:
    void SetUp() override
    {
        if (!has_fma_instruction()) GTEST_SKIP() << "this processor has no fused multiply-add instruction to compare with";
    }

    // Runs `check` on every triple under every mode; reports the first
    // mismatch of each mode.
    template <class F, class Check> void under_every_mode(const std::vector<Triple<F>>& operands, Check check)
    {
        for (const FpMode& mode : FP_MODES) {
            size_t mismatches = 0;
            F x0 = 0, y0 = 0, z0 = 0, got0 = 0, want0 = 0;
            {
                ScopedFpMode in_mode(mode.value);
                for (const Triple<F>& t : operands) {
                    F got, want;
                    if (!check(t, got, want)) {
                        if (mismatches++ == 0) x0 = t.x, y0 = t.y, z0 = t.z, got0 = got, want0 = want;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u) << mode.name << ": first at " << std::hexfloat << x0 << " * " << y0 << " + "
                                      << z0 << ": got " << got0 << ", the instruction gives " << want0;
        }
    }
};

TEST_F(FusedSoftware, SinglePrecisionMatchesTheInstruction)
{
    const auto operands = Operands<float>(1).build(3'000'000);
    for (const SinglePath& path : SINGLE_PATHS) {
        SCOPED_TRACE(path.name);
        under_every_mode(operands, [&](const Triple<float>& t, float& got, float& want) {
            got = path.fused_multiply_add(t.x, t.y, t.z);
            want = instruction_fmaf(t.x, t.y, t.z);
            return same_sample(got, want);
        });
    }
}

#if defined(__x86_64__)
TEST_F(FusedSoftware, FourLanesMatchTheInstructionInEveryLane)
{
    // Neighbouring triples share a register, so every lane sees every case.
    const auto operands = Operands<float>(2).build(1'000'000);
    for (const FpMode& mode : FP_MODES) {
        size_t mismatches = 0;
        ScopedFpMode in_mode(mode.value);
        for (size_t i = 0; i + 4 <= operands.size(); ++i) {
            alignas(16) float x[4], y[4], z[4], got[4], want[4];
            for (int lane = 0; lane < 4; ++lane) {
                x[lane] = operands[i + lane].x, y[lane] = operands[i + lane].y, z[lane] = operands[i + lane].z;
            }
            _mm_store_ps(got, fused_multiply_add_sse2(_mm_load_ps(x), _mm_load_ps(y), _mm_load_ps(z)));
            _mm_store_ps(want, instruction_fmaf_x4(_mm_load_ps(x), _mm_load_ps(y), _mm_load_ps(z)));
            for (int lane = 0; lane < 4; ++lane) mismatches += !same_sample(got[lane], want[lane]);
        }
        EXPECT_EQ(mismatches, 0u) << mode.name;
    }
}
#endif

// The domain of the double fused multiply-add (software_fma.h): x = 1 - t
// of a float t in [0, 1], y and z floats in [0, 1] widened.
double one_minus(float t)
{
    return 1.0 - static_cast<double>(t);
}

bool in_unit_range_domain(double x, double y, double z)
{
    const auto float_in_unit = [](double v) { return v >= 0.0 && v <= 1.0 && double(float(v)) == v; };
    const bool x_in = x == 0.0 || (x >= 0x1p-24 && x <= 1.0 && one_minus(float(1.0 - x)) == x);
    return x_in && float_in_unit(y) && float_in_unit(z) && !std::signbit(x) && !std::signbit(y) &&
           !std::signbit(z);
}

TEST_F(FusedSoftware, DoublePrecisionMatchesTheInstructionAtTheEdgesOfItsDomain)
{
    // Every combination of the domain's edges (zeros, the smallest
    // subnormal float, the smallest normal float, 2^-24 and its
    // neighbourhood, one half and the floats beside it, the largest below 1,
    // 1), and sums that land exactly on a halfway point between two doubles
    // or one bit of the product beside it, with z zero, tiny (which decides
    // a tie that the product alone leaves) or of the sum's size: a product of
    // x = 1 - t with t = odd * 2^-30 (30 significant bits) and an odd float
    // y in [0.5, 1) has its last bit at 2^-54, half a unit of the sum's last
    // place.
    const float ts[] = {0.0f, 0x1p-149f, 0x1p-126f, 0x1p-30f, 0x1.000002p-24f, 0x1p-24f, 0.25f, 0.5f,
                        std::nextafter(0.5f, 1.0f), 0.75f, 1.0f - 0x1p-23f, 1.0f - 0x1p-24f, 1.0f};
    const float edges[] = {0.0f, 0x1p-149f, 3 * 0x1p-149f, 0x1p-126f - 0x1p-149f, 0x1p-126f, 0x1p-100f, 0x1p-54f,
                           0x1p-24f, std::nextafter(0.5f, 0.0f), 0.5f, std::nextafter(0.5f, 1.0f),
                           1.0f - 0x1p-24f, 1.0f};
    std::vector<Triple<double>> operands;
    for (float t : ts)
        for (float y : edges)
            for (float z : edges) operands.push_back({one_minus(t), y, z});
    std::mt19937 rng(12);
    for (int i = 0; i < 300'000; ++i) {
        const float t = static_cast<float>(std::ldexp(double((rng() % (1u << 23)) * 2 + 1), -30));
        float y = static_cast<float>(std::ldexp(double((rng() % (1u << 22)) * 2 + 1 + (1u << 23)), -24));
        if (i % 3 == 1) y = std::nextafter(y, 0.0f);
        const float zs[] = {0.0f, 0x1p-149f, 0x1p-126f, 0x1p-60f, 0x1p-54f, std::ldexp(float(rng() % 1000), -80),
                            std::ldexp(float((rng() % (1u << 23)) + (1u << 23)), -24)};
        operands.push_back({one_minus(t), y, zs[i % 7]});
    }
    for (const Triple<double>& t : operands)
        ASSERT_TRUE(in_unit_range_domain(t.x, t.y, t.z)) << std::hexfloat << t.x << " " << t.y << " " << t.z;
    under_every_mode(operands, [](const Triple<double>& t, double& got, double& want) {
        got = fused_multiply_add_in_unit_range(t.x, t.y, t.z);
        want = instruction_fma(t.x, t.y, t.z);
        return same_sample(got, want);
    });
}

TEST_F(FusedSoftware, DoublePrecisionOnTheGainLawsOperands)
{
    // What the gain law feeds it: 1 - t for a float t in [0, 1], and a float
    // weight and root term, in [0, 1], widened.
    std::mt19937 rng(4);
    std::vector<Triple<double>> operands;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 1'000'000; ++i) {
        const float t = (i % 7 == 0) ? 1.0f - std::ldexp(1.0f, -int(rng() % 25)) : unit(rng);
        const float w = (i % 5 == 0) ? std::ldexp(unit(rng), -int(rng() % 150)) : unit(rng);
        operands.push_back({1.0 - double(t), double(w), double(std::sqrt(w) * t)});
    }
    under_every_mode(operands, [](const Triple<double>& t, double& got, double& want) {
        got = fused_multiply_add_in_unit_range(t.x, t.y, t.z);
        want = instruction_fma(t.x, t.y, t.z);
        return same_sample(got, want);
    });
}

struct Controls {
    float mix, level, law, mode;
};

// The gain law's operations with a fused multiply-add that records what it
// is given.
struct RecordingOps : PlainGainLawOps {
    static std::vector<Triple<double>>& seen()
    {
        static std::vector<Triple<double>> operands;
        return operands;
    }
    static double fused_multiply_add(double x, double y, double z)
    {
        seen().push_back({x, y, z});
        return std::fma(x, y, z);
    }
};

TEST(GainLawOperands, StayInTheDomainOfTheDoubleFusedMultiplyAdd)
{
    // Every control at the edges of the gain law's choices and raw bit
    // patterns (every NaN, subnormals, infinities), in every mode a host
    // thread may have: whatever the controls, the taper's operands are those
    // the software fused multiply-add is exact for.
    const float INF = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const float below_one = std::nextafter(1.0f, 0.0f), tiny = std::numeric_limits<float>::denorm_min();
    const float edges[] = {-INF, -2, -1, -below_one, -0.5f, -tiny, -0.0f, 0, tiny, 0x1p-126f, 0x1p-24f, 0.3f, 0.5f,
                           below_one, 1, 2, INF, NaN, -NaN};
    std::vector<Controls> controls;
    for (float mix : edges)
        for (float law : edges)
            for (float mode : edges) controls.push_back({mix, 1.0f, law, mode});
    std::mt19937 rng(5);
    for (int i = 0; i < 200'000; ++i) {
        controls.push_back({float_of(static_cast<uint32_t>(rng())), float_of(static_cast<uint32_t>(rng())),
                            float_of(static_cast<uint32_t>(rng())), float_of(static_cast<uint32_t>(rng()))});
    }
    for (const FpMode& fp : FP_MODES) {
        RecordingOps::seen().clear();
        {
            ScopedFpMode in_mode(fp.value);
            for (const Controls& c : controls) gain_law<RecordingOps>(c.mix, c.level, c.law, c.mode);
        }
        ASSERT_EQ(RecordingOps::seen().size(), 2 * controls.size());
        // The domain is a matter of values, judged in the default mode: under
        // flush-to-zero the check's own narrowing would read a subnormal
        // float operand as zero.
        for (const Triple<double>& t : RecordingOps::seen()) {
            ASSERT_TRUE(in_unit_range_domain(t.x, t.y, t.z))
                << fp.name << std::hexfloat << ": " << t.x << " * " << t.y << " + " << t.z;
        }
    }
}

} // namespace
