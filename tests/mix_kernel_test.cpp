// The build's channel kernels (in groups of its lane count, also the ramp)
// against one sample at a time in increasing index
// order, all buffers in one shared arena: every block length from 0 to 70,
// outputs from 8 samples before to 8 samples after each input of the
// channel, NaN, infinite and subnormal samples among ordinary ones, in the
// IEEE default mode and in the load-time flush-to-zero mode.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fp_modes.h"
#include "mixing/engine.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

float arena_sample(std::mt19937& rng)
{
    static const float special[] = {NaN,  -NaN,      INF,      -INF,       0.0f,      -0.0f,
                                    0x1p-140f, -0x1.fffffcp-127f, 0x1p-126f, 0x1p-70f, FLT_MAX};
    if (rng() % 4 == 0) return special[rng() % (sizeof special / sizeof special[0])];
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
}

uint32_t bits_of(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Equal to the bit, except that any NaN matches any NaN.
bool same_sample(float got, float want)
{
    return (got != got && want != want) || bits_of(got) == bits_of(want);
}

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

constexpr size_t ARENA = 400;
constexpr uint32_t LONGEST = 70;
constexpr long FARTHEST = 8;

// The definition: sample i of the output from sample i of each input, in
// increasing i; gains constant, or ramped for `length` samples and then held.
void mix_one_at_a_time(std::vector<float>& arena, const InputLayout& in, size_t out, uint32_t n,
                       const GainCase& g, const GainRamp* ramp)
{
    for (uint32_t i = 0; i < n; ++i) {
        float gain_a = g.gain_a, gain_b = g.gain_b;
        if (ramp) {
            const float k = static_cast<float>(i < ramp->length ? i : ramp->length);
            gain_a = std::fmaf(k, ramp->step_a, ramp->start_a);
            gain_b = std::fmaf(k, ramp->step_b, ramp->start_b);
        }
        arena[out + i] = std::fmaf(arena[in.a + i], gain_a, gain_b * arena[in.b + i]);
    }
}

TEST(MixKernels, EqualOneAtATimeForEveryLengthAndOutputPlacement)
{
    for (FpControl mode : {IEEE_FP_CONTROL, static_cast<FpControl>(LOAD_TIME_FP_CONTROL)}) {
        ScopedFpMode in_mode(mode);
        for (const GainCase& g : GAIN_CASES) {
            for (const InputLayout& in : LAYOUTS) {
                std::mt19937 rng(static_cast<uint32_t>(in.b * 7 + (&g - GAIN_CASES)));
                std::vector<float> initial(ARENA);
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
                                std::vector<float> got = initial, want = initial;
                                if (ramped) {
                                    mix_ramp(&got[in.a], &got[in.b], &got[out], n, ramp);
                                } else {
                                    mix_steady(&got[in.a], &got[in.b], &got[out], n, g.gain_a, g.gain_b);
                                }
                                mix_one_at_a_time(want, in, out, n, g, ramped ? &ramp : nullptr);
                                for (size_t i = 0; i < ARENA; ++i) {
                                    if (!same_sample(got[i], want[i])) {
                                        FAIL() << (mode == IEEE_FP_CONTROL ? "IEEE mode, " : "flush-to-zero, ")
                                               << g.what << ", " << in.what << ", output at "
                                               << (input == in.a ? "pair A " : "pair B ") << std::showpos
                                               << offset << std::noshowpos << ", n " << n
                                               << (ramped ? " ramp" : " steady") << ": arena[" << i << "] is "
                                               << std::hexfloat << got[i] << ", not " << want[i];
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
