// The gain law against its published values and against the control values
// a host may really send: NaN, signed zeros, infinities and out-of-range ones.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "mixing/engine.h"
#include "support/floating_point.h"

namespace {

// Each test turns a set of controls into two target gains by calling mix_block with zero frames
// and reading back the gains it stored, so the gain law is exercised through the entry point that
// also mixes audio. Expected values come from fixed tables, from the blend formula worked out in
// the test, or from the reference model fed the same random controls. Where the expected figures
// are rounded or computed in double the comparison has a tolerance; elsewhere it is by bits, with
// NaN as the exception. The tests share only constants, so they can run in any order.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float CROSSFADE = 0.0f;
constexpr float BALANCE = 1.0f;

// The engine's gain law: the stored gains a block of no frames leaves.
TargetGains compute_target_gains(float mix, float level, float law, float balance_mode)
{
    // The ports are all null, which works only while a block of zero frames reads and writes no
    // sample.
    const StereoBuffers none = {};
    StoredGains gains = {0.0f, 0.0f};
    // The stored gains go in as 0 and 0 and come out as the targets, with no ramp to run first.
    mix_block(none, mix, level, law, balance_mode, gains, 0);
    return {gains.a, gains.b};
}

// Expected gains a and b for one setting of the controls, the level being fixed at 1 by the test
// that reads the rows.
struct TableRow {
    float mode, law, mix;
    double a, b;
};

// The published table at level 1, to four places.
constexpr TableRow TABLE[] = {
    {CROSSFADE, 0.0f, -1.0f, 1, 0}, {CROSSFADE, 0.0f, -0.5f, 0.75, 0.25},
    {CROSSFADE, 0.0f, 0.0f, 0.5, 0.5}, {CROSSFADE, 0.0f, 0.5f, 0.25, 0.75},
    {CROSSFADE, 0.0f, 1.0f, 0, 1},
    {CROSSFADE, 0.5f, -1.0f, 1, 0}, {CROSSFADE, 0.5f, -0.5f, 0.8080, 0.375},
    {CROSSFADE, 0.5f, 0.0f, 0.6036, 0.6036}, {CROSSFADE, 0.5f, 0.5f, 0.375, 0.8080},
    {CROSSFADE, 0.5f, 1.0f, 0, 1},
    {CROSSFADE, 1.0f, -1.0f, 1, 0}, {CROSSFADE, 1.0f, -0.5f, 0.8660, 0.5},
    {CROSSFADE, 1.0f, 0.0f, 0.7071, 0.7071}, {CROSSFADE, 1.0f, 0.5f, 0.5, 0.8660},
    {CROSSFADE, 1.0f, 1.0f, 0, 1},
    {BALANCE, 0.0f, -1.0f, 1, 0}, {BALANCE, 0.0f, -0.5f, 1, 0.5},
    {BALANCE, 0.0f, 0.0f, 1, 1}, {BALANCE, 0.0f, 0.5f, 0.5, 1},
    {BALANCE, 0.0f, 1.0f, 0, 1},
    {BALANCE, 0.5f, -1.0f, 1, 0}, {BALANCE, 0.5f, -0.5f, 1, 0.6036},
    {BALANCE, 0.5f, 0.0f, 1, 1}, {BALANCE, 0.5f, 0.5f, 0.6036, 1},
    {BALANCE, 0.5f, 1.0f, 0, 1},
    {BALANCE, 1.0f, -1.0f, 1, 0}, {BALANCE, 1.0f, -0.5f, 1, 0.7071},
    {BALANCE, 1.0f, 0.0f, 1, 1}, {BALANCE, 1.0f, 0.5f, 0.7071, 1},
    {BALANCE, 1.0f, 1.0f, 0, 1},
};

TEST(GainLaw, MatchesThePublishedTable)
{
    for (const TableRow& row : TABLE) {
        const TargetGains g = compute_target_gains(row.mix, 1.0f, row.law, row.mode);
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " law " << row.law << " mix " << row.mix);
        // The tolerance is half a unit of the table's fourth decimal. For crossfade, law 0.5, mix
        // -0.5, channel a has weight 0.75, so its gain is 0.5 * 0.75 + 0.5 * 0.8660 = 0.8080.
        EXPECT_NEAR(g.a, row.a, 5e-5);
        EXPECT_NEAR(g.b, row.b, 5e-5);
    }
}

TEST(GainLaw, EndpointsAndCentresAreExact)
{
    // Values a user relies on exactly: full and silent pairs, the linear
    // centre, and the square-root centre rounded from the double root.
    struct Case { float mix, law, mode; float a, b; };
    const float half_root = static_cast<float>(std::sqrt(0.5));
    const Case cases[] = {
        {-1.0f, 0.0f, CROSSFADE, 1.0f, 0.0f}, {1.0f, 1.0f, CROSSFADE, 0.0f, 1.0f},
        {0.0f, 0.0f, CROSSFADE, 0.5f, 0.5f}, {-0.5f, 0.0f, CROSSFADE, 0.75f, 0.25f},
        {0.0f, 1.0f, BALANCE, 1.0f, 1.0f}, {0.5f, 0.0f, BALANCE, 0.5f, 1.0f},
        {0.0f, 1.0f, CROSSFADE, half_root, half_root},
    };
    for (const Case& c : cases) {
        const TargetGains g = compute_target_gains(c.mix, 1.0f, c.law, c.mode);
        // Comparing bits is stricter than comparing floats: a silent side must be +0, since -0
        // would compare equal as a float.
        EXPECT_EQ(bits_of(g.a), bits_of(c.a)) << "mix " << c.mix << " law " << c.law << " mode " << c.mode;
        EXPECT_EQ(bits_of(g.b), bits_of(c.b)) << "mix " << c.mix << " law " << c.law << " mode " << c.mode;
    }
}

TEST(GainLaw, EqualPowerCrossfadeKeepsThePowerOfLevel)
{
    // The step 1/64 is exact in binary, so mix collects no rounding error and the loop does reach
    // +1, after 129 points.
    for (float mix = -1.0f; mix <= 1.0f; mix += 1.0f / 64) {
        const TargetGains g = compute_target_gains(mix, 0.8f, 1.0f, CROSSFADE);
        // 0.64 is the level squared. At mix 0 each gain is about 0.5657 and each square 0.32.
        // Widening to double before multiplying keeps float rounding out of the squares.
        EXPECT_NEAR(double(g.a) * g.a + double(g.b) * g.b, 0.64, 1e-6) << "mix " << mix;
    }
}

struct ControlCase {
    const char* what;
    float mix, level, law, mode;
    float a, b; // expected, compared to the bit (any NaN matches any NaN)
};

// Must stay above CONTROL_CASES, which copies it: objects at namespace scope in one file are
// initialised in the order they are defined.
const float R = static_cast<float>(std::sqrt(0.5)); // 1/sqrt(2) as a float

// The rows pin down which way each comparison falls for NaN. A mode below 1 is crossfade and
// anything else, NaN included, is balance; a NaN law counts as 1; a NaN mix is full +1 in
// crossfade but the centre in balance. Level is not clamped, so an infinite level times a weight
// of 0 gives NaN while the other gain stays infinite.
const ControlCase CONTROL_CASES[] = {
    {"mix beyond -1 acts as -1 (crossfade)", -3.0f, 1, 0, CROSSFADE, 1, 0},
    {"mix beyond +1 acts as +1 (crossfade)", 7.0f, 1, 1, CROSSFADE, 0, 1},
    {"mix -inf acts as -1 (balance)", -INF, 1, 0, BALANCE, 1, 0},
    {"mix +inf acts as +1 (balance)", INF, 1, 0, BALANCE, 0, 1},
    {"mix NaN acts as +1 in crossfade", NaN, 1, 0.5f, CROSSFADE, 0, 1},
    {"negative NaN mix acts as +1 in crossfade", -NaN, 1, 1, CROSSFADE, 0, 1},
    {"mix NaN is the centre in balance", NaN, 1, 0, BALANCE, 1, 1},
    {"mix -0 is the centre in balance", -0.0f, 1, 0, BALANCE, 1, 1},
    {"mix -0 is the centre in crossfade", -0.0f, 1, 0, CROSSFADE, 0.5f, 0.5f},
    {"level 0 silences", 0.3f, 0, 0.7f, CROSSFADE, 0, 0},
    {"negative level inverts", 0, -1, 1, CROSSFADE, -R, -R},
    {"level NaN gives NaN targets", 0, NaN, 1, CROSSFADE, NaN, NaN},
    {"level +inf, zero weight gives NaN", -1, INF, 0, CROSSFADE, INF, NaN},
    {"level -inf in balance centre", 0, -INF, 0, BALANCE, -INF, -INF},
    {"law below 0 acts as 0", 0, 1, -2, CROSSFADE, 0.5f, 0.5f},
    {"law above 1 acts as 1", 0, 1, 5, CROSSFADE, R, R},
    {"law NaN acts as 1", 0, 1, NaN, CROSSFADE, R, R},
    {"law -inf acts as 0", 0, 1, -INF, CROSSFADE, 0.5f, 0.5f},
    {"balance_mode 0.5 is crossfade", 0, 1, 0, 0.5f, 0.5f, 0.5f},
    {"balance_mode 0.999 is crossfade", 0, 1, 0, 0.999f, 0.5f, 0.5f},
    {"balance_mode just below 1 is crossfade", 0, 1, 0, 0.99999994f, 0.5f, 0.5f},
    {"balance_mode 1 is balance", 0, 1, 0, 1, 1, 1},
    {"balance_mode 2 is balance", 0, 1, 0, 2, 1, 1},
    {"balance_mode +inf is balance", 0, 1, 0, INF, 1, 1},
    {"balance_mode NaN is balance", 0, 1, 0, NaN, 1, 1},
    {"balance_mode negative is crossfade", 0, 1, 0, -1, 0.5f, 0.5f},
    {"balance_mode -inf is crossfade", 0, 1, 0, -INF, 0.5f, 0.5f},
};

TEST(GainLaw, HandlesEveryControlValue)
{
    for (const ControlCase& c : CONTROL_CASES) {
        const TargetGains g = compute_target_gains(c.mix, c.level, c.law, c.mode);
        for (auto [got, want] : {std::pair{g.a, c.a}, std::pair{g.b, c.b}}) {
            EXPECT_TRUE(same_sample(got, want)) << c.what << ": got " << got << ", want " << want;
        }
    }
}

TEST(GainLaw, SignallingNaNControlsActLikeQuietOnes)
{
    const float snan = std::numeric_limits<float>::signaling_NaN();
    // One gain is enough to tell the outcomes apart: at the centre a law taken as 0 would give 0.5
    // instead of R, and below a mode taken as crossfade would give 0.5 instead of 1.
    const TargetGains law = compute_target_gains(0, 1, snan, CROSSFADE);
    EXPECT_EQ(bits_of(law.a), bits_of(R));
    const TargetGains mode = compute_target_gains(0, 1, 0, snan);
    EXPECT_EQ(bits_of(mode.a), bits_of(1.0f));
    const TargetGains mix = compute_target_gains(snan, 1, 0, CROSSFADE);
    EXPECT_EQ(bits_of(mix.b), bits_of(1.0f));
}

TEST(GainLaw, TaperBlendsLinearAndRoot)
{
    // Every target is level * ((1 - t) * w + t * sqrt(w)).
    for (float mix : {-0.75f, -0.25f, 0.3f, 0.9f}) {
        for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
            for (float mode : {CROSSFADE, BALANCE}) {
                double wa, wb;
                // Crossfade weights add up to 1, while balance keeps one side at 1 and lowers the
                // other. Mix 0.3 gives 0.35 and 0.65 in crossfade, 0.7 and 1 in balance.
                if (mode == CROSSFADE) {
                    wb = (mix + 1.0) / 2;
                    wa = 1 - wb;
                } else {
                    wa = mix > 0 ? 1 - mix : 1;
                    wb = mix < 0 ? 1 + mix : 1;
                }
                const TargetGains g = compute_target_gains(mix, 1.5f, t, mode);
                EXPECT_NEAR(g.a, 1.5 * ((1 - t) * wa + t * std::sqrt(wa)), 1e-6);
                // With mix -0.75 in balance and t 0.25, wb is 0.25, so b is 1.5 * (0.75 * 0.25 +
                // 0.25 * 0.5) = 0.46875.
                EXPECT_NEAR(g.b, 1.5 * ((1 - t) * wb + t * std::sqrt(wb)), 1e-6);
            }
        }
    }
}

} // namespace

#include "reference/reference_model.h"

namespace {

// Raw bit patterns cover NaNs of every payload and sign, subnormals, zeros,
// infinities and the largest floats, beside ordinary control values.
float random_control(std::mt19937& rng)
{
    // 0.99999994f and 1.0000001f are the floats next to 1 on either side, where the choice of mode
    // and the limits of mix and law change over.
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.999f, 0.99999994f, 1.0000001f,
                                    2.0f, -3.0f, INF, -INF, NaN, -NaN,
                                    std::numeric_limits<float>::signaling_NaN(),
                                    std::numeric_limits<float>::denorm_min(), -1e-40f,
                                    std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    switch (rng() % 3) {
    case 0: return special[rng() % (sizeof special / sizeof special[0])];
    case 1: return float_of(static_cast<uint32_t>(rng()));
    // The range runs past -1 and +1 so that ordinary-looking values also reach the clamps.
    default: return std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
    }
}

TEST(GainLaw, AgreesWithTheReferenceModelToTheBit)
{
    // The fixed seed makes a failing iteration come up again on the next run.
    std::mt19937 rng(20261220);
    for (int i = 0; i < 200000; ++i) {
        // Separate declarators are evaluated left to right, so each control gets the same draws
        // every time. Calls written as arguments of one function would have no fixed order.
        const float mix = random_control(rng), level = random_control(rng), law = random_control(rng),
                    mode = random_control(rng);
        const TargetGains got = compute_target_gains(mix, level, law, mode);
        const reference::Gains want = reference::gain_law(mix, level, law, mode);
        ASSERT_TRUE(same_sample(got.a, want.a) && same_sample(got.b, want.b))
            << std::hexfloat << "mix " << mix << " level " << level << " law " << law << " mode " << mode
            << ": got " << got.a << ", " << got.b << " want " << want.a << ", " << want.b;
    }
}

} // namespace
