// The engine's kernels against one-sample-at-a-time processing in increasing
// index order, to the bit, all buffers in one shared arena: the kernels of
// this build (those the module calls: on x86-64 the loader's pick; in the
// portable test the one-lane build) and, on x86-64, each of the two x86
// builds this processor can run, called directly. Every kernel meets both
// families of blocks:
//  - every length from 0 to 300, the output from 33 samples before to 33
//    after each input of its channel: steady blocks and ramps, the widest
//    loops (up to 32 samples an iteration), the vector groups, the tails, the
//    placements that must fall back to a narrower loop or to one at a time
//    (an output 1 .. W - 1 samples after an input, for every loop width W),
//    and operands, products and sums around the smallest normal float under
//    the load-time mode;
//  - every length from 0 to 70, the output from 8 samples before to 8 after
//    each input, the two inputs on one buffer or two samples apart, NaN,
//    infinite and subnormal samples among ordinary ones, ordinary, tiny and
//    infinite gains, in the IEEE mode and in the load-time mode.
// The same for the template's loops compiled in plain C++ with several
// groups per iteration. Each build's gain law is held to the reference
// model, and on x86-64 the loader's choice to the widest build the processor
// runs.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/engine.h"
#include "mixing/kernels.h"
#include "reference/reference_model.h"
#include "support/floating_point.h"
#if WDS_X86_BUILDS
#include "mixing/dispatch_x86.h"
#endif
#if WDS_ARM_BUILDS
#include <sys/auxv.h>

#include "mixing/dispatch_arm.h"
#endif

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

struct Kernel {
    const char* name;
    decltype(mix_steady)* steady;
    decltype(mix_ramp)* ramp;
    decltype(compute_target_gains)* gain_law;
    bool (*runs_here)();
};

// Named by their build in test names and messages.
void PrintTo(const Kernel& kernel, std::ostream* os)
{
    *os << kernel.name;
}

bool always() { return true; }

#if WDS_ARM_BUILDS
bool cpu_has_vfpv4()
{
    return hwcap_has_vfpv4(getauxval(AT_HWCAP));
}
#endif

// The template's loops in plain C++, four lanes, with the AArch64 build's
// shape (eight groups per steady iteration, four of each channel per ramp
// iteration). The AArch64 build replaces the template's steady loop with its
// own and the x86 builds take one group, so this is where the template's
// own loop of several groups meets the tests, on every processor.
struct Quad {
    float lane[4];
};

struct PlainLanes {
    using OneLane = ScalarLanes<InstructionFma>;
    static constexpr uint32_t LANES = 4;
    static constexpr uint32_t STEADY_GROUPS = 8;
    static constexpr uint32_t RAMP_GROUPS = 4;
    template <class F>
    static Quad each(F f)
    {
        Quad q;
        for (int j = 0; j < 4; ++j) q.lane[j] = f(j);
        return q;
    }
    static Quad load(const float* p) { return each([&](int j) { return p[j]; }); }
    static void store(float* p, Quad q)
    {
        for (int j = 0; j < 4; ++j) p[j] = q.lane[j];
    }
    static Quad broadcast(float x) { return each([&](int) { return x; }); }
    static Quad add(Quad x, Quad y) { return each([&](int j) { return x.lane[j] + y.lane[j]; }); }
    static Quad multiply(Quad x, Quad y) { return each([&](int j) { return x.lane[j] * y.lane[j]; }); }
    static Quad fused_multiply_add(Quad x, Quad y, Quad z)
    {
        return each([&](int j) { return OneLane::fused_multiply_add(x.lane[j], y.lane[j], z.lane[j]); });
    }
    static Quad first_indices() { return each([](int j) { return static_cast<float>(j); }); }
};

void plain_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    mix_steady_with<PlainLanes>(a, b, out, n, gain_a, gain_b);
}

void plain_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    mix_ramp_with<PlainLanes>(a, b, out, n, ramp);
}

TargetGains plain_gain_law(float mix, float level, float law, float balance_mode)
{
    return gain_law<PlainLanes::OneLane>(mix, level, law, balance_mode);
}

const Kernel KERNELS[] = {
    {"this_build", mix_steady, mix_ramp, compute_target_gains, always},
    {"template_shapes", plain_steady, plain_ramp, plain_gain_law, always},
#if WDS_X86_BUILDS
    {"avx2", mix_steady_avx2, mix_ramp_avx2, compute_target_gains_avx2, cpu_has_avx2_fma},
    {"sse2", mix_steady_sse2, mix_ramp_sse2, compute_target_gains_sse2, always},
#endif
#if WDS_ARM_BUILDS
    {"vfpv4", mix_steady_vfpv4, mix_ramp_vfpv4, compute_target_gains_vfpv4, cpu_has_vfpv4},
    {"vfpv3", mix_steady_vfpv3, mix_ramp_vfpv3, compute_target_gains_vfpv3, always},
#endif
};

// The definition: sample i of the output from sample i of each input, in
// increasing i; constant gains, or a ramp's gain at k = min(i, length).
void mix_one_at_a_time(std::vector<float>& arena, size_t a, size_t b, size_t out, uint32_t n, float gain_a,
                       float gain_b, const GainRamp* ramp)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (ramp) {
            const float k = static_cast<float>(i < ramp->length ? i : ramp->length);
            gain_a = std::fmaf(k, ramp->step_a, ramp->start_a);
            gain_b = std::fmaf(k, ramp->step_b, ramp->start_b);
        }
        arena[out + i] = std::fmaf(arena[a + i], gain_a, gain_b * arena[b + i]);
    }
}

// One block through the kernel and one at a time, each on its own copy of
// the arena (inputs at a and b, output at out); the first arena index where
// the two differ, or nothing. A ramp starts from its own start gains.
std::string differs_from_one_at_a_time(const Kernel& kernel, const std::vector<float>& initial, size_t a, size_t b,
                                       size_t out, uint32_t n, float gain_a, float gain_b, const GainRamp* ramp)
{
    std::vector<float> got = initial, want = initial;
    if (ramp) {
        kernel.ramp(&got[a], &got[b], &got[out], n, *ramp);
    } else {
        kernel.steady(&got[a], &got[b], &got[out], n, gain_a, gain_b);
    }
    mix_one_at_a_time(want, a, b, out, n, gain_a, gain_b, ramp);
    for (size_t i = 0; i < got.size(); ++i) {
        if (!same_sample(got[i], want[i])) {
            std::ostringstream s;
            s << "arena[" << i << "] is " << describe(got[i]) << ", not " << describe(want[i]);
            return s.str();
        }
    }
    return "";
}

class Kernels : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!GetParam().runs_here()) GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
};

// ------------------------------------------- every length up to 300

// Input A, input B and a separate output, far enough apart that an output
// offset by up to MAX_OFFSET samples meets only its own input. MAX_OFFSET is
// one more than the widest loop's 32 samples: the output trails an input by
// W - 1, W and W + 1 samples for every loop width W (4, 16, 32 on AArch64; 8, 16, 32 in the AVX2 build).
constexpr int MAX_OFFSET = 33;
constexpr uint32_t MAX_N = 300;
constexpr size_t A_AT = 40, B_AT = A_AT + MAX_N + 2 * MAX_OFFSET + 8, SEPARATE_AT = B_AT + MAX_N + MAX_OFFSET + 8,
                 LONG_ARENA = SEPARATE_AT + MAX_N + 8;

struct Placement {
    const char* what;
    size_t base; // the output starts at base + offset
    bool offsets;
};

const Placement PLACEMENTS[] = {
    {"separate output", SEPARATE_AT, false},
    {"output offset from input A", A_AT, true},
    {"output offset from input B", B_AT, true},
};

// Ordinary samples in [-2, 2).
std::vector<float> ordinary_arena()
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> arena(LONG_ARENA);
    for (float& x : arena) x = dist(rng);
    return arena;
}

// Half of them around the smallest normal float.
std::vector<float> tiny_arena()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    std::vector<float> arena(LONG_ARENA);
    for (float& x : arena) x = dist(rng) * ((rng() & 1) ? 1e-38f : 1.0f);
    return arena;
}

// Steady blocks with the ramp's start gains, or ramps of min(n, 64) samples.
void check_every_length_and_placement(const std::vector<float>& initial, bool ramped, const GainRamp& gains)
{
    const Kernel& kernel = testing::TestWithParam<Kernel>::GetParam();
    for (const Placement& p : PLACEMENTS) {
        for (int offset = p.offsets ? -MAX_OFFSET : 0; offset <= (p.offsets ? MAX_OFFSET : 0); ++offset) {
            for (uint32_t n = ramped ? 1 : 0; n <= MAX_N; ++n) {
                GainRamp ramp = gains;
                ramp.length = n < RAMP_SAMPLES ? n : RAMP_SAMPLES;
                const std::string failure = differs_from_one_at_a_time(
                    kernel, initial, A_AT, B_AT, p.base + offset, n, gains.start_a, gains.start_b,
                    ramped ? &ramp : nullptr);
                ASSERT_TRUE(failure.empty()) << kernel.name << (ramped ? " ramp" : " steady") << ", " << p.what
                                             << " by " << offset << ", n " << n << ": " << failure;
            }
        }
    }
}

TEST_P(Kernels, SteadyBlocksMatchOneAtATimeForEveryLengthAndPlacement)
{
    check_every_length_and_placement(ordinary_arena(), false, {0.8125f, 0.0f, -1.3f, 0.0f, 0});
}

TEST_P(Kernels, RampsMatchOneAtATimeForEveryLengthAndPlacement)
{
    // Steps that round differently at every k, so a lane with a wrong k shows.
    check_every_length_and_placement(ordinary_arena(), true, {1.0f, -0.0123457f, 0.25f, 0.0098765f, 0});
}

TEST_P(Kernels, SubnormalsUnderTheLoadTimeModeMatchOneAtATime)
{
    // The mode the module sets on the thread that loads it, with inputs and
    // products around the smallest normal float, so that operands, products
    // and sums are subnormal.
    const std::vector<float> tiny = tiny_arena();
    ScopedFpMode load_time(LOAD_TIME_FP_CONTROL);
    check_every_length_and_placement(tiny, false, {0.75f, 0.0f, 3e-38f, 0.0f, 0});
    check_every_length_and_placement(tiny, true, {1e-38f, 1.1e-39f, 0.5f, -0.0078125f, 0});
}

// --------------------------- special samples and inputs that share a buffer

// Gains for the steady case, and a ramp starting from them.
struct GainCase {
    const char* what;
    float gain_a, gain_b;
    float step_a, step_b;
};

const GainCase GAIN_CASES[] = {
    {"ordinary gains", 0.7f, -1.3f, -0.011f, 0.023f},
    {"tiny gains", 0x1p-70f, 3.0f, 0x1p-77f, -0.05f},
    {"infinite and zero gains", INF, 0.0f, 0.0f, 0.125f},
};

// Where pair A and pair B of the channel begin in the arena.
struct InputLayout {
    const char* what;
    size_t a, b;
};

const InputLayout LAYOUTS[] = {
    {"separate inputs", 100, 300},
    {"both inputs on one buffer", 100, 100},
    {"pair B two samples after pair A", 100, 102},
};

constexpr size_t SHORT_ARENA = 400;
constexpr uint32_t LONGEST = 70;
constexpr long FARTHEST = 8;

float arena_sample(std::mt19937& rng)
{
    static const float special[] = {NaN,  -NaN,      INF,      -INF,       0.0f,      -0.0f,
                                    0x1p-140f, -0x1.fffffcp-127f, 0x1p-126f, 0x1p-70f, FLT_MAX};
    if (rng() % 4 == 0) return special[rng() % (sizeof special / sizeof special[0])];
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
}

TEST_P(Kernels, SpecialSamplesGainsAndSharedInputsMatchOneAtATime)
{
    const Kernel& kernel = GetParam();
    for (const FpMode& mode : IEEE_AND_LOAD_TIME_MODES) {
        ScopedFpMode in_mode(mode.value);
        for (const GainCase& g : GAIN_CASES) {
            for (const InputLayout& in : LAYOUTS) {
                std::mt19937 rng(static_cast<uint32_t>(in.b * 7 + (&g - GAIN_CASES)));
                std::vector<float> initial(SHORT_ARENA);
                for (float& x : initial) x = arena_sample(rng);

                std::vector<size_t> inputs = {in.a};
                if (in.b != in.a) inputs.push_back(in.b);
                for (size_t input : inputs) {
                    for (long offset = -FARTHEST; offset <= FARTHEST; ++offset) {
                        const size_t out = static_cast<size_t>(static_cast<long>(input) + offset);
                        for (uint32_t n = 0; n <= LONGEST; ++n) {
                            for (bool ramped : {false, true}) {
                                if (ramped && n == 0) continue; // a ramp has at least one sample
                                const GainRamp ramp = {g.gain_a, g.step_a, g.gain_b, g.step_b,
                                                       n < RAMP_SAMPLES ? n : RAMP_SAMPLES};
                                const std::string failure = differs_from_one_at_a_time(
                                    kernel, initial, in.a, in.b, out, n, g.gain_a, g.gain_b, ramped ? &ramp : nullptr);
                                ASSERT_TRUE(failure.empty())
                                    << kernel.name << ", " << mode.name << ", " << g.what << ", " << in.what
                                    << ", output at " << (input == in.a ? "pair A " : "pair B ") << std::showpos
                                    << offset << std::noshowpos << ", n " << n << (ramped ? " ramp" : " steady")
                                    << ": " << failure;
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- gain law

// Raw bit patterns (every NaN, subnormals, infinities) and ordinary values.
float random_control(std::mt19937& rng)
{
    if (rng() % 2) return float_of(static_cast<uint32_t>(rng()));
    return std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
}

TEST_P(Kernels, GainLawAgreesWithTheReferenceModelToTheBit)
{
    // Each build compiles the gain law with its own fused multiply-add.
    const Kernel& kernel = GetParam();
    std::mt19937 rng(314159);
    for (int i = 0; i < 200000; ++i) {
        const float mix = random_control(rng), level = random_control(rng), law = random_control(rng),
                    mode = random_control(rng);
        const TargetGains got = kernel.gain_law(mix, level, law, mode);
        const reference::Gains want = reference::gain_law(mix, level, law, mode);
        ASSERT_TRUE(same_sample(got.a, want.a) && same_sample(got.b, want.b))
            << kernel.name << std::hexfloat << ": mix " << mix << " level " << level << " law " << law << " mode "
            << mode << ": got " << got.a << ", " << got.b << " want " << want.a << ", " << want.b;
    }
}

TEST_P(Kernels, GainLawPicksItsModeSideAndClampsAtEveryEdgeLikeTheReferenceModel)
{
    // The gain law computes both modes and all three sides of the balance
    // and selects, and clamps with the build's own minimum and maximum: every
    // control at the edges of those choices (zeros of both signs, bounds,
    // values just inside them, subnormals, infinities, NaNs of both signs),
    // all combinations, in every mode a host thread may have.
    const Kernel& kernel = GetParam();
    const float below_one = std::nextafter(1.0f, 0.0f), tiny = std::numeric_limits<float>::denorm_min();
    const float mixes[] = {-INF, -2, -1, -below_one, -0.5f, -tiny, -0.0f, 0, tiny, 0.3f, 0.5f, below_one, 1, 2,
                           INF, NaN, -NaN};
    const float levels[] = {1, -0.8f, 0, tiny, INF, NaN};
    const float laws[] = {-1, -0.0f, 0, tiny, 0.5f, below_one, 1, 2, NaN};
    const float modes[] = {-INF, -0.0f, 0, 0.5f, below_one, 1, 2, INF, NaN, -NaN};
    for (const FpMode& fp : IEEE_AND_LOAD_TIME_MODES) {
        ScopedFpMode in_mode(fp.value);
        for (float mix : mixes) {
            for (float level : levels) {
                for (float law : laws) {
                    for (float mode : modes) {
                        const TargetGains got = kernel.gain_law(mix, level, law, mode);
                        const reference::Gains want = reference::gain_law(mix, level, law, mode);
                        ASSERT_TRUE(same_sample(got.a, want.a) && same_sample(got.b, want.b))
                            << kernel.name << ", " << fp.name << std::hexfloat << ": mix " << mix << " level "
                            << level << " law " << law << " mode " << mode << ": got " << got.a << ", " << got.b
                            << " want " << want.a << ", " << want.b;
                    }
                }
            }
        }
    }
}

TEST(RampReciprocals, AreTheDivisionsOfTheirLengths)
{
    // The step factor of a ramp of m samples is taken from the table, which
    // must hold what the division 1.0f / m gives at run time.
    for (uint32_t m = 1; m <= RAMP_SAMPLES; ++m) {
        volatile float length = static_cast<float>(m);
        const float divided = 1.0f / length;
        EXPECT_EQ(bits_of(RAMP_RECIPROCALS.of[m]), bits_of(divided)) << "m " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Kernels, testing::ValuesIn(KERNELS),
                         [](const testing::TestParamInfo<Kernel>& info) { return std::string(info.param.name); });

#if WDS_X86_BUILDS
TEST(KernelChoice, TheLoaderPicksTheWidestBuildThisProcessorRuns)
{
    struct Build {
        const char* name;
        bool runs_here;
        MixSteady* steady;
        MixRamp* ramp;
        GainLaw* gain_law;
        MixBlock* block;
    };
    const Build builds[] = {
        {"avx2", cpu_has_avx2_fma(), mix_steady_avx2, mix_ramp_avx2, compute_target_gains_avx2, mix_block_avx2},
        {"sse2", true, mix_steady_sse2, mix_ramp_sse2, compute_target_gains_sse2, mix_block_sse2},
    };
    const Build* widest = &builds[0];
    while (!widest->runs_here) ++widest;
    EXPECT_EQ(pick_mix_steady(), widest->steady) << widest->name;
    EXPECT_EQ(pick_mix_ramp(), widest->ramp) << widest->name;
    EXPECT_EQ(pick_compute_target_gains(), widest->gain_law) << widest->name;
    EXPECT_EQ(pick_mix_block(), widest->block) << widest->name;
}
#endif

#if WDS_ARM_BUILDS
// The loader hands the resolvers the kernel's capability bits: VFPv4 alone
// decides, whatever else the processor has. The bits are those qemu-arm
// reports for its models of the cores the tests run on, with one bit taken
// away or added, and this processor's own.
TEST(KernelChoice, TheLoaderPicksVfpv4ExactlyWhereTheCapabilityBitsSayIt)
{
    struct Case {
        const char* what;
        unsigned long hwcap;
        bool vfpv4;
    };
    const Case cases[] = {
        {"Cortex-A7 and A15 (VFPv4, NEON, integer division)", 0x1fb8d7, true},
        {"Cortex-A8 and A9 (VFPv3, NEON)", 0x8b8d7, false},
        {"Cortex-A15 without VFPv4", 0x1fb8d7 & ~HWCAP_VFPv4, false},
        {"VFPv4 alone", HWCAP_VFPv4, true},
        {"VFPv3-D16 alone", HWCAP_VFP | HWCAP_VFPv3D16, false},
        {"no capability bits", 0, false},
        {"this processor", getauxval(AT_HWCAP), cpu_has_vfpv4()},
    };
    for (const Case& c : cases) {
        const bool v4 = c.vfpv4;
        EXPECT_EQ(pick_mix_block(c.hwcap), v4 ? mix_block_vfpv4 : mix_block_vfpv3) << c.what;
        EXPECT_EQ(pick_mix_steady(c.hwcap), v4 ? mix_steady_vfpv4 : mix_steady_vfpv3) << c.what;
        EXPECT_EQ(pick_mix_ramp(c.hwcap), v4 ? mix_ramp_vfpv4 : mix_ramp_vfpv3) << c.what;
        EXPECT_EQ(pick_compute_target_gains(c.hwcap), v4 ? compute_target_gains_vfpv4 : compute_target_gains_vfpv3)
            << c.what;
    }
}
#endif

} // namespace
