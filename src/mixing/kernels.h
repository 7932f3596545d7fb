// The block processing, written once for every processor: the steady case,
// the ramp and the block around them are templates over `Lanes`, a small set
// of lane operations that each build supplies (engine_*.cpp):
//
//   LANES                          samples per group
//   load, store, broadcast         a group from and to memory, one value in every lane
//   add, multiply                  lane by lane, rounded as one sample is
//   fused_multiply_add(x, y, z)    x * y + z lane by lane, rounded once
//   first_indices()                {0, 1, ..., LANES - 1} as floats
//   OneLane                        the same operations for one sample, with
//                                  the build's float and double fused
//                                  multiply-adds (the gain law takes the double one)
//
// Each lane computes exactly what one-at-a-time processing computes for its
// sample, and each group is stored before the next group is loaded, so the
// only placement that differs from one-at-a-time processing is an output that
// begins 1 .. LANES - 1 samples after an input of its channel: a wide load
// would read input samples before the one-at-a-time order had overwritten
// them. Such a block goes one sample at a time, as do the samples a whole
// group does not cover; both are the same templates with OneLane.
//
// Internal linkage throughout: each build compiles its own copy for its own
// instruction set, and no copy may stand in for another at link time.
#pragma once

#include "mixing/engine.h"
#include "mixing/gain_law.h"

namespace {

// One sample at a time, with the fused multiply-adds of `Fma`: the tails of
// every build, and the whole of the portable one.
template <class Fma>
struct ScalarLanes {
    using OneLane = ScalarLanes;
    static constexpr uint32_t LANES = 1;
    static float load(const float* p) { return *p; }
    static void store(float* p, float x) { *p = x; }
    static float broadcast(float x) { return x; }
    static float add(float x, float y) { return x + y; }
    static float multiply(float x, float y) { return x * y; }
    static float fused_multiply_add(float x, float y, float z) { return Fma::fused_multiply_add(x, y, z); }
    static double fused_multiply_add(double x, double y, double z) { return Fma::fused_multiply_add(x, y, z); }
    static float first_indices() { return 0.0f; }
};

// The processor's own instruction, for builds compiled for a target that has it.
struct InstructionFma {
    static float fused_multiply_add(float x, float y, float z) { return __builtin_fmaf(x, y, z); }
    static double fused_multiply_add(double x, double y, double z) { return __builtin_fma(x, y, z); }
};

// Whether an output that begins `out - in` bytes after an input would be
// read by a wide load before one-at-a-time order had written it.
inline bool output_trails_input(const float* out, const float* in, uint32_t lanes)
{
    const uintptr_t distance = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in);
    return distance != 0 && distance < lanes * sizeof(float);
}

template <class L>
inline bool groups_are_exact(const float* a, const float* b, const float* out)
{
    return L::LANES == 1 || (!output_trails_input(out, a, L::LANES) && !output_trails_input(out, b, L::LANES));
}

template <class L>
void mix_steady_with(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    uint32_t i = 0;
    if (groups_are_exact<L>(a, b, out)) {
        const auto ga = L::broadcast(gain_a), gb = L::broadcast(gain_b);
        // n - i, not i + LANES: no wrap-around for blocks near 2^32 samples.
        for (; n - i >= L::LANES; i += L::LANES) {
            const auto b_term = L::multiply(gb, L::load(b + i));
            L::store(out + i, L::fused_multiply_add(L::load(a + i), ga, b_term));
        }
    }
    if constexpr (L::LANES > 1) {
        mix_steady_with<typename L::OneLane>(a + i, b + i, out + i, n - i, gain_a, gain_b);
    }
}

// The ramped samples first .. ramped - 1 in whole groups; returns the first
// sample it left. The gain of lane j at sample i + j is start + k * step with
// k = i + j: the float k is exact (k <= RAMP_SAMPLES) and counts up by exact
// additions, so every lane rounds as the one-at-a-time gain does.
template <class L>
uint32_t ramp_groups(const float* a, const float* b, float* out, uint32_t first, uint32_t ramped,
                     const GainRamp& ramp)
{
    const auto start_a = L::broadcast(ramp.start_a), step_a = L::broadcast(ramp.step_a);
    const auto start_b = L::broadcast(ramp.start_b), step_b = L::broadcast(ramp.step_b);
    const auto group = L::broadcast(static_cast<float>(L::LANES));
    auto k = L::add(L::broadcast(static_cast<float>(first)), L::first_indices());
    uint32_t i = first;
    for (; ramped - i >= L::LANES; i += L::LANES, k = L::add(k, group)) {
        const auto gain_a = L::fused_multiply_add(k, step_a, start_a);
        const auto gain_b = L::fused_multiply_add(k, step_b, start_b);
        const auto b_term = L::multiply(gain_b, L::load(b + i));
        L::store(out + i, L::fused_multiply_add(L::load(a + i), gain_a, b_term));
    }
    return i;
}

// The ramped samples, then the rest of the block with the end gains as a
// steady block.
template <class L>
void mix_ramp_with(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)
{
    using One = typename L::OneLane;
    const uint32_t ramped = n < ramp.length ? n : ramp.length;
    uint32_t i = 0;
    if (groups_are_exact<L>(a, b, out)) i = ramp_groups<L>(a, b, out, 0, ramped, ramp);
    if constexpr (L::LANES > 1) ramp_groups<One>(a, b, out, i, ramped, ramp);
    if (n > ramp.length) {
        const uint32_t done = ramp.length;
        const float k = static_cast<float>(done);
        mix_steady_with<L>(a + done, b + done, out + done, n - done,
                           One::fused_multiply_add(k, ramp.step_a, ramp.start_a),
                           One::fused_multiply_add(k, ramp.step_b, ramp.start_b));
    }
}

// Both channels of a block of n > 0 frames, one after the other: channel 0
// is written in full before channel 1 is read.
template <class L>
__attribute__((noinline)) void mix_channels(const StereoBuffers& buffers, TargetGains targets, float gain_a,
                                            float gain_b, uint32_t n)
{
    // Exact equality; a NaN gain never equals itself, so it always ramps.
    if (targets.a == gain_a && targets.b == gain_b) {
        for (uint32_t ch = 0; ch < CHANNELS; ++ch) {
            // Pair A takes the stored gain and pair B the target; they are
            // equal but for the sign of a zero.
            const ChannelBuffers c = channel(buffers, ch);
            mix_steady_with<L>(c.in_a, c.in_b, c.out, n, gain_a, targets.b);
        }
        return;
    }
    const uint32_t m = n < RAMP_SAMPLES ? n : RAMP_SAMPLES;
    const float f = 1.0f / static_cast<float>(m);
    const GainRamp ramp = {gain_a, (targets.a - gain_a) * f, gain_b, (targets.b - gain_b) * f, m};
    for (uint32_t ch = 0; ch < CHANNELS; ++ch) {
        const ChannelBuffers c = channel(buffers, ch);
        mix_ramp_with<L>(c.in_a, c.in_b, c.out, n, ramp);
    }
}

// The gain law inline and nothing else on the way of a block of no frames,
// the fixed cost of every block.
template <class L>
inline TargetGains mix_block_with(const StereoBuffers& buffers, float mix, float level, float law,
                                  float balance_mode, float gain_a, float gain_b, uint32_t n)
{
    const TargetGains targets = gain_law<typename L::OneLane>(mix, level, law, balance_mode);
    if (n > 0) mix_channels<L>(buffers, targets, gain_a, gain_b, n);
    return targets;
}

} // namespace

// The engine's entry points for one build, named with `suffix` (empty for
// a processor's only build, which then defines the names of engine.h).
#define DEFINE_ENGINE_BUILD(suffix, Lanes)                                                                  \
    TargetGains compute_target_gains##suffix(float mix, float level, float law, float balance_mode)         \
    {                                                                                                       \
        return gain_law<Lanes::OneLane>(mix, level, law, balance_mode);                                     \
    }                                                                                                       \
    TargetGains mix_block##suffix(const StereoBuffers& buffers, float mix, float level, float law,          \
                                  float balance_mode, float gain_a, float gain_b, uint32_t n)               \
    {                                                                                                       \
        return mix_block_with<Lanes>(buffers, mix, level, law, balance_mode, gain_a, gain_b, n);            \
    }                                                                                                       \
    void mix_steady##suffix(const float* a, const float* b, float* out, uint32_t n, float gain_a,           \
                            float gain_b)                                                                   \
    {                                                                                                       \
        mix_steady_with<Lanes>(a, b, out, n, gain_a, gain_b);                                               \
    }                                                                                                       \
    void mix_ramp##suffix(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)     \
    {                                                                                                       \
        mix_ramp_with<Lanes>(a, b, out, n, ramp);                                                           \
    }
