// Each build's block against one-sample-at-a-time processing in increasing
// index order (the reference model's block), to the bit, all six buffers in
// one shared arena: the build the module calls (on x86-64 and 32-bit ARM the
// loader's pick; in the portable test the one-lane build) and each build of
// the processor this one can run, called directly through its own named
// copy of the block. Every build meets three families of blocks:
//  - every length from 0 to 300 (to 131 where one channel alone is offset),
//    each channel's output from 33 samples before to 33 after one of its
//    inputs while the other channel's output is placed the same way or
//    apart: steady blocks, ramps and ramps that then hold, the widest loops
//    (up to 32 samples an iteration; the ramp loop of both channels), the
//    vector groups, the tails, the placements that must fall back to a
//    narrower loop or to one at a time (an output 1 .. W - 1 samples after
//    an input, for every loop width W, in either channel or both), and
//    operands, products and sums around the smallest normal float under the
//    load-time mode;
//  - every length from 0 to 70, the output from 8 samples before to 8 after
//    each input, the two inputs on one buffer or two samples apart, channel
//    1 reading what channel 0 wrote, NaN, infinite and subnormal samples
//    among ordinary ones, ordinary, tiny, infinite and NaN gains, in the
//    IEEE mode and in the load-time mode;
//  - every length from 0 to 70 with each of the six buffers ending where a
//    page that faults when touched begins, or beginning where one ends.
// The same for the template's loops compiled in plain C++ with several
// groups per iteration. Each build's gain law is held to the reference
// model, and on x86-64 and 32-bit ARM the loader's choice to the widest
// build the processor runs.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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
constexpr float CROSSFADE = 0.0f, BALANCE = 1.0f;

using BlockFunction = decltype(mix_block);

struct Kernel {
    const char* name;
    BlockFunction* block;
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
// iteration). The AArch64 build replaces the template's loops with its own
// and the x86 builds take fewer groups, so this is where the template's
// own loops of these widths meet the tests, on every processor.
struct Quad {
    float lane[4];
};

struct PlainLanes : LaneDefaults {
    using Fma = InstructionFma;
    using GainLawOps = PlainGainLawOps;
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
        return each([&](int j) { return Fma::fused_multiply_add(x.lane[j], y.lane[j], z.lane[j]); });
    }
    static Quad first_indices() { return each([](int j) { return static_cast<float>(j); }); }
};

void plain_block(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,
                 StoredGains& gains, uint32_t n)
{
    mix_block_with<PlainLanes>(buffers, mix, level, law, balance_mode, gains, n);
}

const Kernel KERNELS[] = {
    {"this_build", mix_block, always},
    {"template_shapes", plain_block, always},
#if WDS_X86_BUILDS
    {"avx2", mix_block_avx2, cpu_has_avx2_fma},
    {"sse2", mix_block_sse2, always},
#endif
#if WDS_ARM_BUILDS
    {"vfpv4", mix_block_vfpv4, cpu_has_vfpv4},
    {"vfpv3", mix_block_vfpv3, always},
#endif
};

// The four controls of a block.
struct Controls {
    float mix, level, law, balance_mode;
};

// The gains a block starts from: for a steady block the targets of its
// controls, for a ramp its own start gains.
reference::Gains start_gains(const Controls& c, bool ramped, float start_a, float start_b)
{
    if (ramped) return {start_a, start_b};
    return reference::gain_law(c.mix, c.level, c.law, c.balance_mode);
}

// Where a block's six buffers begin in the arena, as indices.
struct BlockLayout {
    size_t in_a[2], in_b[2], out[2];
};

template <class Buffers, class Arena>
Buffers buffers_in(Arena& arena, const BlockLayout& at)
{
    return {{&arena[at.in_a[0]], &arena[at.in_a[1]]},
            {&arena[at.in_b[0]], &arena[at.in_b[1]]},
            {&arena[at.out[0]], &arena[at.out[1]]}};
}

// One block through the build and through the reference model, each on its
// own copy of the arena and of the start gains; the first arena index where
// the two differ, or the stored gains where they differ, or nothing.
std::string differs_from_one_at_a_time(const Kernel& kernel, const std::vector<float>& initial,
                                       const BlockLayout& at, uint32_t n, const Controls& c,
                                       reference::Gains start)
{
    std::vector<float> got = initial, want = initial;
    StoredGains got_gains = {start.a, start.b};
    kernel.block(buffers_in<StereoBuffers>(got, at), c.mix, c.level, c.law, c.balance_mode, got_gains, n);
    reference::Gains want_gains = start;
    reference::run_block(want_gains, c.mix, c.level, c.law, c.balance_mode,
                         buffers_in<reference::Ports>(want, at), n);
    for (size_t i = 0; i < got.size(); ++i) {
        if (!same_sample(got[i], want[i])) {
            std::ostringstream s;
            s << "arena[" << i << "] is " << describe(got[i]) << ", not " << describe(want[i]);
            return s.str();
        }
    }
    if (!same_sample(got_gains.a, want_gains.a) || !same_sample(got_gains.b, want_gains.b)) {
        std::ostringstream s;
        s << "stored gains " << describe(got_gains.a) << ", " << describe(got_gains.b) << ", not "
          << describe(want_gains.a) << ", " << describe(want_gains.b);
        return s.str();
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

// Six regions, one per buffer of the block: each channel's input A, input B
// and a separate output, far enough apart that an output offset by up to
// MAX_OFFSET samples from an input meets only that input. MAX_OFFSET is one
// more than the most samples any build loads before it stores them
// (WIDEST_LOAD_SAMPLES, which each build holds its loops to): the output
// trails an input by W - 1, W and W + 1 samples for every loop width W (4,
// 16, 32 on AArch64; 8, 16, 32 in the AVX2 build).
constexpr int MAX_OFFSET = static_cast<int>(WIDEST_LOAD_SAMPLES) + 1;
constexpr uint32_t MAX_N = 300;
constexpr size_t REGION = MAX_N + 2 * MAX_OFFSET + 8, FIRST_REGION = 40;
enum Region { A0, B0, SEPARATE0, A1, B1, SEPARATE1 };
constexpr size_t LONG_ARENA = FIRST_REGION + 6 * REGION;

size_t region(Region r)
{
    return FIRST_REGION + r * REGION;
}

// Where each channel's output goes: at the start of a region, plus the
// offset of the row where it is offset.
struct OutputPlacement {
    Region base;
    bool offset;
};

struct Placement {
    const char* what;
    OutputPlacement out[2];
    uint32_t longest;
};

// Both channels placed alike (so that the loops of both channels at once
// meet every offset), and one channel's output offset while the other's is
// apart from its inputs (so that a placement check that takes either
// channel's placement as enough for both fails); those up to a length that
// takes every loop at least twice, a ramp and the steady loop after it.
constexpr uint32_t ONE_CHANNEL_OFFSET_LONGEST = RAMP_SAMPLES + 2 * 32 + 3;
const Placement PLACEMENTS[] = {
    {"both outputs separate", {{SEPARATE0, false}, {SEPARATE1, false}}, MAX_N},
    {"each output offset from its input A", {{A0, true}, {A1, true}}, MAX_N},
    {"each output offset from its input B", {{B0, true}, {B1, true}}, MAX_N},
    {"channel 0's output offset from its input A, channel 1's separate", {{A0, true}, {SEPARATE1, false}},
     ONE_CHANNEL_OFFSET_LONGEST},
    {"channel 0's output offset from its input B, channel 1's separate", {{B0, true}, {SEPARATE1, false}},
     ONE_CHANNEL_OFFSET_LONGEST},
    {"channel 1's output offset from its input A, channel 0's separate", {{SEPARATE0, false}, {A1, true}},
     ONE_CHANNEL_OFFSET_LONGEST},
    {"channel 1's output offset from its input B, channel 0's separate", {{SEPARATE0, false}, {B1, true}},
     ONE_CHANNEL_OFFSET_LONGEST},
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

// Steady blocks with the targets of the controls, or ramps from the given
// start gains to them over min(n, 64) samples, then holding them.
void check_every_length_and_placement(const std::vector<float>& initial, bool ramped, const Controls& controls,
                                      float start_a = 0, float start_b = 0)
{
    const Kernel& kernel = testing::TestWithParam<Kernel>::GetParam();
    const reference::Gains start = start_gains(controls, ramped, start_a, start_b);
    for (const Placement& p : PLACEMENTS) {
        const bool offsets = p.out[0].offset || p.out[1].offset;
        for (int offset = offsets ? -MAX_OFFSET : 0; offset <= (offsets ? MAX_OFFSET : 0); ++offset) {
            BlockLayout at = {{region(A0), region(A1)}, {region(B0), region(B1)}, {}};
            for (int ch = 0; ch < 2; ++ch) at.out[ch] = region(p.out[ch].base) + (p.out[ch].offset ? offset : 0);
            for (uint32_t n = ramped ? 1 : 0; n <= p.longest; ++n) {
                const std::string failure = differs_from_one_at_a_time(kernel, initial, at, n, controls, start);
                ASSERT_TRUE(failure.empty()) << kernel.name << (ramped ? " ramp" : " steady") << ", " << p.what
                                             << " by " << offset << ", n " << n << ": " << failure;
            }
        }
    }
}

// Crossfade with an equal-power taper (both square roots): gains that round
// differently at every sample of a ramp, so that a lane with a wrong k or a
// wrongly rounded gain shows.
const Controls ORDINARY = {0.3f, 0.9f, 1.0f, CROSSFADE};

TEST_P(Kernels, SteadyBlocksMatchOneAtATimeForEveryLengthAndPlacement)
{
    check_every_length_and_placement(ordinary_arena(), false, ORDINARY);
}

TEST_P(Kernels, RampsMatchOneAtATimeForEveryLengthAndPlacement)
{
    check_every_length_and_placement(ordinary_arena(), true, ORDINARY, 1.0f, -0.0123457f);
}

TEST_P(Kernels, SubnormalsUnderTheLoadTimeModeMatchOneAtATime)
{
    // The mode the module sets on the thread that loads it, with inputs and
    // products around the smallest normal float, so that operands, products
    // and sums are subnormal.
    const std::vector<float> tiny = tiny_arena();
    ScopedFpMode load_time(LOAD_TIME_FP_CONTROL);
    check_every_length_and_placement(tiny, false, {-0.25f, 0.75f, 0.0f, CROSSFADE});
    check_every_length_and_placement(tiny, true, {0.5f, 3e-38f, 0.5f, BALANCE}, 1e-38f, 0.5f);
}

// --------------------------- special samples and inputs that share a buffer

// The controls of a block and, for a ramp, the gains it starts from.
struct GainCase {
    const char* what;
    Controls controls;
    float start_a, start_b;
};

const GainCase GAIN_CASES[] = {
    {"ordinary gains", {-0.6f, 1.3f, 0.4f, CROSSFADE}, 0.7f, -1.3f},
    {"tiny gains", {0.8f, 0x1p-70f, 0.0f, BALANCE}, 0x1p-77f, 3.0f},
    {"infinite gains", {0.0f, INF, 0.0f, CROSSFADE}, 0.5f, INF},
    {"zero gains", {-1.0f, 1.0f, 0.0f, CROSSFADE}, -0.0f, 2.0f},
    {"NaN start gains", {0.0f, 1.0f, 1.0f, CROSSFADE}, NaN, 0.25f},
};

// Where pair A and pair B of channel 0 begin in the arena; channel 1's
// inputs are channel 0's output, or buffers of their own, and its output is
// apart.
struct InputLayout {
    const char* what;
    size_t a, b;
    bool chained;
};

const InputLayout LAYOUTS[] = {
    {"separate inputs", 100, 300, false},
    {"both inputs on one buffer", 100, 100, false},
    {"pair B two samples after pair A", 100, 102, false},
    {"separate inputs, channel 1 mixing channel 0's output", 100, 300, true},
};

constexpr size_t SHORT_ARENA = 600, CHANNEL_1_INPUTS = 420, CHANNEL_1_OUTPUT = 510;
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
                        const size_t in_1 = in.chained ? out : CHANNEL_1_INPUTS;
                        const BlockLayout at = {{in.a, in_1}, {in.b, in.chained ? out : in_1 + 2}, {out, CHANNEL_1_OUTPUT}};
                        for (uint32_t n = 0; n <= LONGEST; ++n) {
                            for (bool ramped : {false, true}) {
                                const reference::Gains start = start_gains(g.controls, ramped, g.start_a, g.start_b);
                                const std::string failure =
                                    differs_from_one_at_a_time(kernel, initial, at, n, g.controls, start);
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

// Steady blocks whose stored gains equal the targets but for the sign of a
// zero: pair A mixes with the stored gain and pair B with the target, so the
// sign of a zero product shows in the output wherever the other product is
// a zero too. A build that takes both gains from the stored ones, or both
// from the targets, or ramps, gets some of these samples' signs wrong. Zeros
// of both signs and ordinary samples in both pairs; each block on the
// separate buffers and in place, at every length up to 70.
struct SignedZeroCase {
    const char* what;
    Controls controls;
    float stored_a, stored_b;
};

const SignedZeroCase SIGNED_ZERO_CASES[] = {
    {"pair A stored -0, target +0", {1.0f, 1.0f, 0.0f, CROSSFADE}, -0.0f, 1.0f},
    {"pair B stored -0, target +0", {-1.0f, 1.0f, 0.0f, CROSSFADE}, 1.0f, -0.0f},
    {"both stored +0, targets -0", {0.0f, -0.0f, 0.0f, CROSSFADE}, 0.0f, 0.0f},
};

TEST_P(Kernels, SteadyBlocksWhoseStoredGainsDifferOnlyInTheSignOfAZeroMixPairAStoredAndPairBTarget)
{
    const Kernel& kernel = GetParam();
    std::mt19937 rng(29);
    std::vector<float> initial(SHORT_ARENA);
    const float samples[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.5f, -0.25f};
    for (float& x : initial) x = samples[rng() % (sizeof samples / sizeof samples[0])];
    for (const SignedZeroCase& z : SIGNED_ZERO_CASES) {
        const reference::Gains targets =
            reference::gain_law(z.controls.mix, z.controls.level, z.controls.law, z.controls.balance_mode);
        ASSERT_TRUE(targets.a == z.stored_a && targets.b == z.stored_b &&
                    (bits_of(targets.a) != bits_of(z.stored_a) || bits_of(targets.b) != bits_of(z.stored_b)))
            << z.what << ": not a steady block with a zero of the other sign";
        for (bool in_place : {false, true}) {
            const BlockLayout at = in_place ? BlockLayout{{100, 420}, {300, 422}, {100, 420}}
                                            : BlockLayout{{100, 420}, {300, 422}, {200, 510}};
            for (uint32_t n = 1; n <= LONGEST; ++n) {
                const std::string failure =
                    differs_from_one_at_a_time(kernel, initial, at, n, z.controls, {z.stored_a, z.stored_b});
                ASSERT_TRUE(failure.empty()) << kernel.name << ", " << z.what << (in_place ? ", in place" : "")
                                             << ", n " << n << ": " << failure;
            }
        }
    }
}

// ------------------------------------------ buffers at the edges of a mapping

// Each of the six buffers on a page of its own between pages that may not
// be touched, its samples ending where the next such page begins, or
// beginning where the one before ends: a load or a store of a single float
// past a block's last sample, or before its first, faults. Every length up
// to 70 (every partial group and last group of every build), steady and
// ramp, against one-at-a-time processing of the same samples.
TEST_P(Kernels, BuffersAtTheEdgesOfTheirMappingAreTouchedOnlyWithinTheirSamples)
{
    const Kernel& kernel = GetParam();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr int BUFFERS = 6; // a0 a1 b0 b1 o0 o1
    constexpr uint32_t LONGEST_AT_EDGE = 70;
    const size_t span = (2 * BUFFERS + 1) * page;
    void* map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const base = static_cast<char*>(map);
    for (int g = 0; g <= BUFFERS; ++g) ASSERT_EQ(mprotect(base + 2 * g * page, page, PROT_NONE), 0);
    const size_t floats = page / sizeof(float);
    const Controls c = ORDINARY;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    for (bool at_end : {true, false}) {
        for (bool ramped : {false, true}) {
            const reference::Gains start = start_gains(c, ramped, 0.7f, -0.2f);
            for (uint32_t n = ramped ? 1 : 0; n <= LONGEST_AT_EDGE; ++n) {
                float* at[BUFFERS];
                std::vector<float> want(BUFFERS * LONGEST_AT_EDGE);
                for (int i = 0; i < BUFFERS; ++i) {
                    float* const page_start = reinterpret_cast<float*>(base + (2 * i + 1) * page);
                    at[i] = at_end ? page_start + floats - n : page_start;
                    for (uint32_t j = 0; j < n; ++j) want[i * LONGEST_AT_EDGE + j] = at[i][j] = dist(rng);
                }
                StoredGains got_gains = {start.a, start.b};
                kernel.block({{at[0], at[1]}, {at[2], at[3]}, {at[4], at[5]}}, c.mix, c.level, c.law, c.balance_mode,
                             got_gains, n);
                reference::Gains want_gains = start;
                float* const w = want.data();
                reference::run_block(want_gains, c.mix, c.level, c.law, c.balance_mode,
                                     {{w, w + LONGEST_AT_EDGE}, {w + 2 * LONGEST_AT_EDGE, w + 3 * LONGEST_AT_EDGE},
                                      {w + 4 * LONGEST_AT_EDGE, w + 5 * LONGEST_AT_EDGE}},
                                     n);
                for (int i = 4; i < BUFFERS; ++i) {
                    for (uint32_t j = 0; j < n; ++j) {
                        ASSERT_TRUE(same_sample(at[i][j], want[i * LONGEST_AT_EDGE + j]))
                            << kernel.name << (ramped ? " ramp" : " steady") << (at_end ? ", ending" : ", beginning")
                            << " at a page edge, n " << n << ": output " << i - 4 << " sample " << j << " is "
                            << describe(at[i][j]) << ", not " << describe(want[i * LONGEST_AT_EDGE + j]);
                    }
                }
                ASSERT_TRUE(same_sample(got_gains.a, want_gains.a) && same_sample(got_gains.b, want_gains.b))
                    << kernel.name << ", n " << n << ": stored gains";
            }
        }
    }
    munmap(map, span);
}

// ---------------------------------------------------------------- gain law

// A build's gain law: the stored gains a block of no frames leaves.
TargetGains gain_law_of(const Kernel& kernel, float mix, float level, float law, float balance_mode)
{
    const StereoBuffers none = {};
    StoredGains gains = {0.0f, 0.0f};
    kernel.block(none, mix, level, law, balance_mode, gains, 0);
    return {gains.a, gains.b};
}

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
        const TargetGains got = gain_law_of(kernel, mix, level, law, mode);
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
                        const TargetGains got = gain_law_of(kernel, mix, level, law, mode);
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
    EXPECT_EQ(pick_mix_block(), cpu_has_avx2_fma() ? mix_block_avx2 : mix_block_sse2);
}
#endif

#if WDS_ARM_BUILDS
// The loader hands the resolver the kernel's capability bits: VFPv4 alone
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
        EXPECT_EQ(pick_mix_block(c.hwcap), c.vfpv4 ? mix_block_vfpv4 : mix_block_vfpv3) << c.what;
    }
}
#endif

} // namespace
