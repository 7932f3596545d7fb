// Every x86-64 build this processor can run against one-sample-at-a-time
// processing, to the bit, for every block length from 0 to 300 and every
// placement of the output from 16 samples before to 16 samples after each
// input of its channel: steady blocks and ramps, the vector groups, the
// tails, and the placements that must fall back to one at a time; and each
// build's gain law against the reference model.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/dispatch_x86.h"
#include "reference/reference_model.h"

namespace {

struct Kernel {
    const char* name;
    MixSteady* steady;
    MixRamp* ramp;
    GainLaw* gain_law;
    MixBlock* block;
    bool (*runs_here)();
};

bool always() { return true; }

const Kernel KERNELS[] = {
    {"avx512", mix_steady_avx512, mix_ramp_avx512, compute_target_gains_avx512, mix_block_avx512,
     cpu_has_avx512_fma},
    {"avx2", mix_steady_avx2, mix_ramp_avx2, compute_target_gains_avx2, mix_block_avx2, cpu_has_avx2_fma},
    {"sse2", mix_steady_sse2, mix_ramp_sse2, compute_target_gains_sse2, mix_block_sse2, always},
};

// The plain reading of the arithmetic: sample i takes the ramp's gain at
// k = min(i, length); a steady block is a ramp with zero steps.
void one_at_a_time(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    for (uint32_t i = 0; i < n; ++i) {
        const float k = static_cast<float>(i < ramp.length ? i : ramp.length);
        const float gain_a = std::fmaf(k, ramp.step_a, ramp.start_a);
        const float gain_b = std::fmaf(k, ramp.step_b, ramp.start_b);
        out[i] = std::fmaf(a[i], gain_a, gain_b * b[i]);
    }
}

uint32_t bits_of(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Input A, input B and a separate output in one arena, far enough apart
// that an output offset by up to 16 samples meets only its own input.
constexpr size_t A_AT = 32, B_AT = 400, SEPARATE_AT = 800, ARENA = 1200;
constexpr int MAX_OFFSET = 16;
constexpr uint32_t MAX_N = 300;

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

class Kernels : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!GetParam().runs_here()) GTEST_SKIP() << GetParam().name << " does not run on this processor";
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
        initial_.resize(ARENA);
        for (float& x : initial_) x = dist(rng);
    }

    // Runs the kernel and the one-at-a-time loop on copies of the arena for
    // every length and placement; `ramped` chooses mix_ramp over mix_steady.
    void check_every_placement(bool ramped, const GainRamp& base_ramp)
    {
        const Kernel& kernel = GetParam();
        std::vector<float> got(ARENA), want(ARENA);
        for (const Placement& p : PLACEMENTS) {
            for (int offset = p.offsets ? -MAX_OFFSET : 0; offset <= (p.offsets ? MAX_OFFSET : 0); ++offset) {
                for (uint32_t n = ramped ? 1 : 0; n <= MAX_N; ++n) {
                    GainRamp ramp = base_ramp;
                    if (ramped) ramp.length = n < RAMP_SAMPLES ? n : RAMP_SAMPLES;
                    got = initial_;
                    want = initial_;
                    const size_t out_at = p.base + offset;
                    if (ramped) {
                        kernel.ramp(&got[A_AT], &got[B_AT], &got[out_at], n, ramp);
                    } else {
                        kernel.steady(&got[A_AT], &got[B_AT], &got[out_at], n, ramp.start_a, ramp.start_b);
                    }
                    one_at_a_time(&want[A_AT], &want[B_AT], &want[out_at], n, ramp);
                    for (size_t i = 0; i < ARENA; ++i) {
                        ASSERT_EQ(bits_of(got[i]), bits_of(want[i]))
                            << kernel.name << (ramped ? " ramp" : " steady") << ", " << p.what << " by " << offset
                            << ", n " << n << ": arena index " << i;
                    }
                }
            }
        }
    }

    std::vector<float> initial_;
};

TEST_P(Kernels, SteadyBlocksMatchOneAtATimeForEveryLengthAndPlacement)
{
    check_every_placement(false, {0.8125f, 0.0f, -1.3f, 0.0f, 0});
}

TEST_P(Kernels, RampsMatchOneAtATimeForEveryLengthAndPlacement)
{
    // Steps that round differently at every k, so a lane with a wrong k shows.
    check_every_placement(true, {1.0f, -0.0123457f, 0.25f, 0.0098765f, 0});
}

TEST_P(Kernels, SubnormalsUnderTheLoadTimeModeMatchOneAtATime)
{
    // The mode the module sets on the thread that loads it (flush-to-zero and
    // denormals-are-zero), with inputs and products around the smallest
    // normal float, so that operands, products and sums are subnormal.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    for (float& x : initial_) x = dist(rng) * ((rng() & 1) ? 1e-38f : 1.0f);
    struct LoadTimeMode {
        uint32_t saved, mode = 0x9FC0;
        LoadTimeMode()
        {
            __asm__ __volatile__("stmxcsr %0" : "=m"(saved));
            __asm__ __volatile__("ldmxcsr %0" : : "m"(mode));
        }
        ~LoadTimeMode() { __asm__ __volatile__("ldmxcsr %0" : : "m"(saved)); }
    } mode;
    check_every_placement(false, {0.75f, 0.0f, 3e-38f, 0.0f, 0});
    check_every_placement(true, {1e-38f, 1.1e-39f, 0.5f, -0.0078125f, 0});
}

// Raw bit patterns (every NaN, subnormals, infinities) and ordinary values.
float random_control(std::mt19937& rng)
{
    if (rng() % 2) {
        const uint32_t u = static_cast<uint32_t>(rng());
        float x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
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
        const bool same_a = (got.a != got.a && want.a != want.a) || bits_of(got.a) == bits_of(want.a);
        const bool same_b = (got.b != got.b && want.b != want.b) || bits_of(got.b) == bits_of(want.b);
        ASSERT_TRUE(same_a && same_b) << kernel.name << std::hexfloat << ": mix " << mix << " level " << level
                                      << " law " << law << " mode " << mode << ": got " << got.a << ", "
                                      << got.b << " want " << want.a << ", " << want.b;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, Kernels, testing::ValuesIn(KERNELS),
                         [](const testing::TestParamInfo<Kernel>& info) { return std::string(info.param.name); });

TEST(KernelChoice, TheLoaderPicksTheWidestBuildThisProcessorRuns)
{
    const Kernel* widest = &KERNELS[0];
    while (!widest->runs_here()) ++widest;
    EXPECT_EQ(pick_mix_steady(), widest->steady) << widest->name;
    EXPECT_EQ(pick_mix_ramp(), widest->ramp) << widest->name;
    EXPECT_EQ(pick_compute_target_gains(), widest->gain_law) << widest->name;
    EXPECT_EQ(pick_mix_block(), widest->block) << widest->name;
}

} // namespace
