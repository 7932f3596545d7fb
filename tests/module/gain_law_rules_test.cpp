// The gain law's arithmetic rules, each on controls where a plausible
// misreading of the rule changes the targets (misread_gain_law.h names the
// misreadings; search_rule_cases.cpp found the controls). Random controls
// rarely meet them: a taper computed with two roundings instead of one fused
// multiply-add differs about once in 10^8 draws. The cases justify
// themselves: the reference model gives the recorded bits on each, and the
// misreading named beside it does not, under the IEEE mode and under the
// load-time mode. The module, loaded as a host loads it, must give the
// recorded bits on every processor the suite runs on.
//
// The position's addition and its separate multiplication by 0.5 have no
// such cases: fused, or computed in single precision, the position comes out
// the same for every float mix (search_rule_cases --position), since scaling
// by 0.5 commutes with rounding.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/misread_gain_law.h"
#include "reference/reference_model.h"
#include "support/floating_point.h"
#include "support/module_host.h"

namespace {

using M = misread::Misreading;

struct RuleCase {
    M misreading;
    uint32_t mix, level, law, balance_mode; // control bits
    uint32_t a, b;                          // the target gains' bits
};

// Written by search_rule_cases (search_rule_cases 4000000 6), which
// counted how often each kind of draw met such a case:
// 4000000 draws of each kind; cases found:
//                           [0] [1] [2] [3] [4] [5] [6] [7]
//  taper_unfused            0 0 0 0 0 0 22796 0
//  root_of_float_weight     442855 23635 28061 679347 341107 470308 0 0
//  position_fused           0 0 0 0 0 0 0 0
//  position_in_float        0 0 0 0 0 0 0 0
//  weight_a_from_double     252727 44028 433339 17145 178259 451117 0 0
//  one_minus_t_in_float     427455 12239 409322 0 349987 259286 240479 434409
//  level_after_rounding     1354415 19773 426268 987436 803462 972533 1171446 1084462
//  root_times_t_in_double   769179 971 41903 1227983 524084 1009770 0 768597
//  [0] uniform
//  [1] any bits
//  [2] law 2^-64 to 1
//  [3] law near 1
//  [4] small mix
//  [5] mix near the ends
//  [6] halfway level, law below 2^-20
//  [7] halfway level, any law
const RuleCase CASES[] = {
    // taper_unfused. Rule: (1 - t) * w + r is one fused multiply-add in double. Misread: a double product and a double sum, two roundings.
    {M::taper_unfused, 0x3d800000, 0x3fb18d58, 0x272fec71, 0x3f800000, 0x3fa67483, 0x3fb18d58}, // 0.0625 1.38712597 2.44143038e-15 1 (halfway level, law below 2^-20)
    {M::taper_unfused, 0x3d700000, 0x3f4f0980, 0x25d21b6b, 0x00000000, 0x3ec2e7f2, 0x3edb2b0f}, // 0.05859375 0.808738708 3.64477721e-16 0 (halfway level, law below 2^-20)
    {M::taper_unfused, 0xbed60000, 0x3f828ac0, 0x248f928d, 0x3f800000, 0x3f828ac0, 0x3f17f584}, // -0.41796875 1.01985931 6.22646309e-17 1 (halfway level, law below 2^-20)
    {M::taper_unfused, 0xbe780000, 0x3fe64b80, 0x25ee8518, 0x00000000, 0x3f8f08e4, 0x3f2e8537}, // -0.2421875 1.79917908 4.13766066e-16 0 (halfway level, law below 2^-20)
    {M::taper_unfused, 0x3ed00000, 0x3fb57fd8, 0x25c4c980, 0x3f800000, 0x3f5787d1, 0x3fb57fd8}, // 0.40625 1.41796398 3.41371218e-16 1 (halfway level, law below 2^-20)
    {M::taper_unfused, 0xbf470000, 0x3f99bda0, 0x248cddfb, 0x00000000, 0x3f88a004, 0x3e08ece3}, // -0.77734375 1.2010994 6.10913712e-17 0 (halfway level, law below 2^-20)
    // root_of_float_weight. Rule: the roots are taken of the double values 0.5 - h, 0.5 + h, u and v. Misread: the root of the rounded float weight.
    {M::root_of_float_weight, 0xbdf0d7ec, 0x3f25f470, 0x3f1f77a6, 0x00000000, 0x3ee07dcb, 0x3ec08cf0}, // -0.117599338 0.64826107 0.62291944 0 (uniform)
    {M::root_of_float_weight, 0x395c6a02, 0x00bd5073, 0x3f7645b9, 0x3f800000, 0x00bd4b2a, 0x00bd5073}, // 0.000210203259 1.73857685e-38 0.962001383 1 (any bits)
    {M::root_of_float_weight, 0x3f1432d5, 0x3ef55a1a, 0x3dc20901, 0x00000000, 0x3de5b92a, 0x3ec3fef2}, // 0.578900635 0.479203045 0.0947437361 0 (law 2^-64 to 1)
    {M::root_of_float_weight, 0x3f5f92c7, 0x3f800000, 0x3f08bd0f, 0x00000000, 0x3e27dc24, 0x3f740bc0}, // 0.873333395 1 0.534134805 0 (law 2^-64 to 1)
    {M::root_of_float_weight, 0xb49c28ac, 0x3f800000, 0x3f065322, 0x3f800000, 0x3f800000, 0x3f7ffffd}, // -2.9086857e-07 1 0.524706006 1 (small mix)
    {M::root_of_float_weight, 0xbf00478b, 0x3f70b740, 0x3f6afcd9, 0x00000000, 0x3f4e4107, 0x3ee692f2}, // -0.501091659 0.940296173 0.917920649 0 (law near 1)
    // position_fused. Rule: p is a double addition followed by a separate multiplication by 0.5. Misread: p = fma(clamp(mix), 0.5, 0.5).
    // position_in_float. Rule: p is computed in double and then rounded to float. Misread: the addition and the halving in float.
    // weight_a_from_double. Rule: w_A = 1 - p is a float subtraction of the rounded p. Misread: w_A = float(1 - p) from the double p.
    {M::weight_a_from_double, 0x3f2b3e2b, 0x3fa43458, 0x3e94e326, 0x00000000, 0x3e9ad2e1, 0x3f8ccba2}, // 0.668917358 1.2828474 0.290795505 0 (uniform)
    {M::weight_a_from_double, 0x38ef6552, 0x3ea5a958, 0x14b38073, 0x00000000, 0x3e25a480, 0x3e25ae30}, // 0.000114152805 0.323557615 1.81250453e-26 0 (any bits)
    {M::weight_a_from_double, 0x3f119403, 0x3e885b66, 0x263ce9d0, 0x00000000, 0x3d6b4329, 0x3e55e602}, // 0.56866473 0.266322315 6.55424777e-16 0 (law 2^-64 to 1)
    {M::weight_a_from_double, 0x3f59fb7b, 0x3f800000, 0x3f7ddf15, 0x00000000, 0x3e8aac58, 0x3f763c1b}, // 0.851493537 1 0.991685212 0 (law near 1)
    {M::weight_a_from_double, 0x336f1af4, 0x3f9022ad, 0x3e117754, 0x00000000, 0x3f189ddd, 0x3f189ddd}, // 5.56710376e-08 1.12605822 0.142056763 0 (small mix)
    {M::weight_a_from_double, 0x3f7fffdf, 0x3ff500f8, 0x3f201268, 0x00000000, 0x3a9ba93f, 0x3ff500ed}, // 0.999998033 1.91409206 0.625280857 0 (mix near the ends)
    // one_minus_t_in_float. Rule: 1 - t is a double subtraction from the float t. Misread: 1 - t in float.
    {M::one_minus_t_in_float, 0xbede3f37, 0x3e440df9, 0x3b8c9a37, 0x00000000, 0x3e0cb00f, 0x3d5ebde4}, // -0.434076041 0.191459551 0.00429084478 0 (uniform)
    {M::one_minus_t_in_float, 0x3f28ff73, 0x3f934137, 0x39f6b79c, 0x00000000, 0x3e48504c, 0x3f7479d4}, // 0.660147846 1.1504277 0.00047057576 0 (law 2^-64 to 1)
    {M::one_minus_t_in_float, 0xb6fa312f, 0x3f800000, 0x3db37914, 0x00000000, 0x3f04a5ae, 0x3f04a534}, // -7.45630632e-06 1 0.0876332819 0 (small mix)
    {M::one_minus_t_in_float, 0x3d5dfd3d, 0x3f4c8e8a, 0x3dae5655, 0x3f800000, 0x3f41ef91, 0x3f4c8e8a}, // 0.054196585 0.799049973 0.0851256028 1 (law 2^-64 to 1)
    {M::one_minus_t_in_float, 0xbeae0000, 0x3f800000, 0x3ef8ba1d, 0x3f800000, 0x3f800000, 0x3f3bf22d}, // -0.33984375 1 0.485794932 1 (halfway level, any law)
    {M::one_minus_t_in_float, 0x1843ac05, 0x0b14b27d, 0x3522d5cf, 0x00000000, 0x0a94b27f, 0x0a94b27f}, // 2.5290007e-24 2.86380428e-32 6.06608353e-07 0 (any bits)
    // level_after_rounding. Rule: the product with level is double and the only rounding to float. Misread: the taper rounded to float, then times level in float.
    {M::level_after_rounding, 0xbf467d5a, 0x3f7f36c8, 0x3f5048e4, 0x00000000, 0x3f6ddc99, 0x3e95deda}, // -0.775350213 0.996929646 0.813612223 0 (uniform)
    {M::level_after_rounding, 0xbf1c9b16, 0x3f67af85, 0x3c5d6c92, 0x00000000, 0x3f3aff07, 0x3e36fead}, // -0.611741424 0.905021966 0.0135146547 0 (law 2^-64 to 1)
    {M::level_after_rounding, 0x3e4f31fb, 0x3f872d66, 0x3f7fffe4, 0x3f800000, 0x3f717571, 0x3f872d66}, // 0.202339098 1.05607295 0.999998331 1 (law near 1)
    {M::level_after_rounding, 0x3f7fffdf, 0x3ff500f8, 0x3f201268, 0x00000000, 0x3a9ba93f, 0x3ff500ed}, // 0.999998033 1.91409206 0.625280857 0 (mix near the ends)
    {M::level_after_rounding, 0xbdbe51a7, 0x3f37ae76, 0x3f7fb2fb, 0x3f800000, 0x3f37ae76, 0x3f2eedcf}, // -0.092929177 0.717505813 0.998824775 1 (law near 1)
    {M::level_after_rounding, 0x991e797c, 0x3371d9f8, 0x344f72f3, 0x00000000, 0x32f1d9f9, 0x32f1d9f9}, // -8.19294212e-24 5.63104265e-08 1.93201956e-07 0 (any bits)
    // root_times_t_in_double. Rule: each root is rounded to float and multiplied by t in float. Misread: root * t in double, rounded once.
    {M::root_times_t_in_double, 0xbf467d5a, 0x3f7f36c8, 0x3f5048e4, 0x00000000, 0x3f6ddc99, 0x3e95deda}, // -0.775350213 0.996929646 0.813612223 0 (uniform)
    {M::root_times_t_in_double, 0x35eed474, 0x359e6a2d, 0x3edfdbb5, 0x00000000, 0x353b1aa0, 0x353b1ac1}, // 1.77942138e-06 1.18028186e-06 0.437223107 0 (any bits)
    {M::root_times_t_in_double, 0xbf4994b8, 0x3f058f23, 0x3f6893e3, 0x3f800000, 0x3f058f23, 0x3e6a2b19}, // -0.787425518 0.521715343 0.908506572 1 (law 2^-64 to 1)
    {M::root_times_t_in_double, 0x3eb13746, 0x3f800000, 0x3f7fffff, 0x3f800000, 0x3f4f0214, 0x3f800000}, // 0.346124828 1 0.99999994 1 (law near 1)
    {M::root_times_t_in_double, 0x3e4af031, 0x3f800000, 0x3f7fff86, 0x00000000, 0x3f221792, 0x3f46256a}, // 0.198181883 1 0.999992728 0 (law near 1)
    {M::root_times_t_in_double, 0xb6e0cdfa, 0x3f800000, 0x3f520545, 0x00000000, 0x3f2b7f52, 0x3f2b7efb}, // -6.69969904e-06 1 0.820392907 0 (small mix)
};

// The case's controls and wanted targets as floats, and where it failed.
struct Case {
    const RuleCase& c;
    float mix = float_of(c.mix), level = float_of(c.level), law = float_of(c.law), mode = float_of(c.balance_mode);

    std::string where(const char* fp_mode) const
    {
        std::ostringstream s;
        s << misread::rule_of(c.misreading).name << " case " << &c - CASES << " (" << std::hex << "0x" << c.mix
          << " 0x" << c.level << " 0x" << c.law << " 0x" << c.balance_mode << "), " << fp_mode;
        return s.str();
    }
};

TEST(GainLawRules, TheReferenceModelGivesTheRecordedBits)
{
    for (const FpMode& mode : IEEE_AND_LOAD_TIME_MODES) {
        ScopedFpMode in_mode(mode.value);
        for (const RuleCase& c : CASES) {
            const Case k{c};
            const reference::Gains g = reference::gain_law(k.mix, k.level, k.law, k.mode);
            EXPECT_EQ(bits_of(g.a), c.a) << k.where(mode.name);
            EXPECT_EQ(bits_of(g.b), c.b) << k.where(mode.name);
            // The misreadings' model is the reference model but for its one step.
            const reference::Gains as_written = misread::gain_law(M::none, k.mix, k.level, k.law, k.mode);
            EXPECT_EQ(bits_of(as_written.a), c.a) << k.where(mode.name);
            EXPECT_EQ(bits_of(as_written.b), c.b) << k.where(mode.name);
        }
    }
}

TEST(GainLawRules, EachCaseCatchesItsMisreading)
{
    for (const FpMode& mode : IEEE_AND_LOAD_TIME_MODES) {
        ScopedFpMode in_mode(mode.value);
        for (const RuleCase& c : CASES) {
            const Case k{c};
            const reference::Gains g = misread::gain_law(c.misreading, k.mix, k.level, k.law, k.mode);
            EXPECT_TRUE(bits_of(g.a) != c.a || bits_of(g.b) != c.b)
                << k.where(mode.name) << ": " << misread::rule_of(c.misreading).misreading_text
                << " gives the same bits";
        }
    }
}

// Through the module's run(): pair A is one on the left and zero on the
// right, pair B the other way round, so in a steady block the left output is
// target A and the right one target B, to the bit (both are normal).
TEST(GainLawRules, TheLoadedModuleGivesTheRecordedBits)
{
    constexpr uint32_t N = 9; // vector groups and a tail
    const std::vector<float> one(N, 1.0f), zero(N, 0.0f);
    for (const FpMode& mode : IEEE_AND_LOAD_TIME_MODES) {
        ScopedFpMode in_mode(mode.value);
        for (const RuleCase& c : CASES) {
            const Case k{c};
            PluginInstance plugin;
            plugin.controls = {k.mix, k.level, k.law, k.mode};
            plugin.run(0); // the targets become the stored gains: steady from here
            std::vector<float> left(N), right(N);
            plugin.connect_audio(one.data(), zero.data(), zero.data(), one.data(), left.data(), right.data());
            plugin.run(N);
            for (uint32_t i = 0; i < N; ++i) {
                ASSERT_EQ(bits_of(left[i]), c.a) << k.where(mode.name) << ", target A at sample " << i;
                ASSERT_EQ(bits_of(right[i]), c.b) << k.where(mode.name) << ", target B at sample " << i;
            }
        }
    }
}

} // namespace
