// The block processing, written once for every processor: one block of
// both channels, with constant gains or a ramp, as templates over `Lanes`, a
// small set of lane operations that each build supplies (engine_*.cpp):
//
//   LANES                          samples per group
//   load, store, broadcast         a group from and to memory, one value in every lane
//   add, multiply                  lane by lane, rounded as one sample is
//   fused_multiply_add(x, y, z)    x * y + z lane by lane, rounded once
//   first_indices()                {0, 1, ..., LANES - 1} as floats
//   Fma                            the build's fused multiply-add of one float
//                                  and of one double (the tails, the gain law)
//   GainLawOps                     the gain law's min_num, max_num and
//                                  root_terms (gain_law.h)
//   STEADY_GROUPS                  groups per iteration of the steady loop
//   RAMP_GROUPS                    groups of each channel per iteration of the ramp
//   STEADY_FROM_STORED_GAINS       whether a steady block mixes with the
//                                  stored gains where they are the targets
//                                  bit for bit (mix_block_with says why)
//   RAMP_REST_AFTER_RAMP_LOOP      whether a ramp block shorter than
//                                  RAMP_SAMPLES that is no whole number of
//                                  ramp loop iterations goes through the
//                                  ramp loop and then both channels' rests
//                                  (mix_short_ramp)
//   LOOPS_TAKE_EVERY_LENGTH        whether the build's steady loop and ramp
//                                  loop take any number of samples, their
//                                  tails included, where the placement
//                                  allows their widths
//
// The last five are 1, 1, false, false and false in LaneDefaults, from which every build
// derives; a build names its own where they pay on its processor. One entry
// point per build, mix_block (DEFINE_ENGINE_BUILD): tests and benchmarks
// drive each build through it too.
//
// The path of a block, top to bottom (mix_block_with):
//
//   steady block   one placement check for the block (steady_looped), then
//                  each channel: the steady loop, the groups, the tail
//                  (mix_steady_block, SteadyPair, mix_steady_channel; a
//                  build may take both channels in one call of its own)
//   ramp block     the step, one placement check, the ramp loop of both
//                  channels, then both channels' steady rest (mix_ramp_block;
//                  a build whose loops take every length takes a ramp of any
//                  length there);
//                  where the placement or the ramp's length does not allow
//                  the ramp loop, each channel's ramp in groups and one at a
//                  time, then its steady rest (mix_ramp_each_channel)
//
// The loop shapes, from the widest down:
//
//   steady loop    STEADY_GROUPS groups per iteration, software-pipelined:
//                  an iteration stores the previous iteration's results, then
//                  loads all of its own samples, then multiplies and adds
//                  (SteadyLoop; a build may put in its own loop of that shape)
//   ramp loop      both channels in one loop, RAMP_GROUPS groups of each per
//                  iteration, the gains of those groups computed once for both
//                  (ramp_both_channels; a build may put in its own loop of
//                  that shape)
//   group loops    one group at a time, one channel at a time
//   one sample     the samples a group does not cover, and every placement
//                  the wider loops would get wrong (mix_steady_rest and
//                  ramp_rest, from the groups down; a build may put in its
//                  own rests)
//
// Each lane computes exactly what one-at-a-time processing computes for its
// sample, and a loop that handles W samples of a channel at a time loads all
// W before it stores any of them, then stores them before it loads the next
// W. So the only placement within a channel that differs from one-at-a-time
// processing is an output that begins 1 .. W - 1 samples after an input of
// its channel: the load would read input samples before the one-at-a-time
// order had overwritten them. Such a block goes to a narrower loop, down to
// one sample at a time. Both channels in one loop also do some samples of
// channel 1 before samples of channel 0 that one-at-a-time order does first:
// that is exact only when channel 0's output shares no memory with channel
// 1's inputs and output, nor channel 1's output with channel 0's inputs; else
// the channels go one after the other.
//
// Every loop counts with `n - i >= W` (never `i + W <= n`) or down from its
// number of whole iterations: no wrap-around for blocks near 2^32 samples.
//
// Internal linkage throughout: each build compiles its own copy for its own
// instruction set, and no copy may stand in for another at link time.
#pragma once

#include <stddef.h>

#include "mixing/engine.h"
#include "mixing/gain_law.h"

namespace {

// A linear ramp of both gains: the gain of sample k (k < length) is
// start + k * step, one fused multiply-add; from sample `length` on it is the
// end value start + length * step.
struct GainRamp {
    float start_a, step_a;
    float start_b, step_b;
    uint32_t length;
};

// What a build names only where it differs: one group per iteration of each loop.
struct LaneDefaults {
    static constexpr uint32_t STEADY_GROUPS = 1;
    static constexpr uint32_t RAMP_GROUPS = 1;
    static constexpr bool STEADY_FROM_STORED_GAINS = false;
    static constexpr bool RAMP_REST_AFTER_RAMP_LOOP = false;
    static constexpr bool LOOPS_TAKE_EVERY_LENGTH = false;
};

// One sample at a time, with the fused multiply-adds of `F` and the gain
// law's operations of `LawOps`: the builds of one lane.
template <class F, class LawOps = PlainGainLawOps>
struct ScalarLanes : LaneDefaults {
    using Fma = F;
    using GainLawOps = LawOps;
    static constexpr uint32_t LANES = 1;
    static float load(const float* p) { return *p; }
    static void store(float* p, float x) { *p = x; }
    static float broadcast(float x) { return x; }
    static float add(float x, float y) { return x + y; }
    static float multiply(float x, float y) { return x * y; }
    static float fused_multiply_add(float x, float y, float z) { return Fma::fused_multiply_add(x, y, z); }
    static float first_indices() { return 0.0f; }
};

// The processor's own instruction, for builds compiled for a target that has it.
struct InstructionFma {
    static float fused_multiply_add(float x, float y, float z) { return __builtin_fmaf(x, y, z); }
    static double fused_multiply_add(double x, double y, double z) { return __builtin_fma(x, y, z); }
};

// The operations gain_law() takes: the build's fused multiply-adds and its
// gain law operations.
template <class L>
struct GainLawWith : L::Fma, L::GainLawOps {};

// Whether an output that begins `out - in` bytes after an input would be
// read by a load of `width` samples before one-at-a-time order had written it:
// 0 < distance < width samples, as one unsigned comparison.
inline bool output_trails_input(const float* out, const float* in, uint32_t width)
{
    const uintptr_t distance = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in);
    return distance - 1 < width * sizeof(float) - 1;
}

// Whether a channel's samples may go `width` at a time. The conditions are
// combined without branches (& and | on ints, not && and ||): one branch on
// the result instead of one per condition, which in-order cores pay for in
// series.
inline bool width_is_exact(const float* a, const float* b, const float* out, uint32_t width)
{
    return width == 1 || !(int{output_trails_input(out, a, width)} | int{output_trails_input(out, b, width)});
}

// Whether two buffers of n > 0 samples share any memory: whether the
// distance between them lies in (-bytes, bytes), as one unsigned comparison.
// In 64 bits on every processor: 2 * bytes of a block of 2^29 frames or
// more would wrap in 32.
inline bool buffers_overlap(const float* p, const float* q, uint32_t n)
{
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(float);
    const uint64_t distance = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) -
                              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q));
    return distance + (bytes - 1) < 2 * bytes - 1;
}

// Whether the two channels of a block of n samples may be processed in one
// loop: nothing channel 0 writes is read or written by channel 1, nothing
// channel 1 writes is read by channel 0.
inline bool channels_are_apart(const StereoBuffers& buffers, uint32_t n)
{
    const float* const out0 = buffers.out[0];
    const float* const out1 = buffers.out[1];
    return !(int{buffers_overlap(out0, buffers.in_a[1], n)} | int{buffers_overlap(out0, buffers.in_b[1], n)} |
             int{buffers_overlap(out0, out1, n)} | int{buffers_overlap(out1, buffers.in_a[0], n)} |
             int{buffers_overlap(out1, buffers.in_b[0], n)});
}

// One group of a channel: the B product rounded, then one fused multiply-add.
template <class L, class V>
inline V mix_group(const float* a, const float* b, V gain_a, V gain_b)
{
    return L::fused_multiply_add(L::load(a), gain_a, L::multiply(gain_b, L::load(b)));
}

// The steady loop: `samples` (> 0, a multiple of GROUPS groups) in
// iterations of GROUPS groups, software-pipelined, with the gains in every
// lane (broadcast by the caller, once for both channels). The stores of one
// iteration still come before the loads of the next, so memory sees the
// same order as without the pipelining. (A build whose loops take every
// length puts in its own, which takes any number of samples.)
template <class L, uint32_t GROUPS = L::STEADY_GROUPS>
struct SteadyLoop {
    using V = decltype(L::broadcast(0.0f));
    static void run(const float* a, const float* b, float* out, uint32_t samples, V ga, V gb)
    {
        constexpr uint32_t W = L::LANES * GROUPS;
        uint64_t iterations = samples / W;
        V result[GROUPS];
#pragma GCC unroll 16
        for (uint32_t j = 0; j < GROUPS; ++j) result[j] = mix_group<L>(a + j * L::LANES, b + j * L::LANES, ga, gb);
        for (; iterations > 1; --iterations) {
#pragma GCC unroll 16
            for (uint32_t j = 0; j < GROUPS; ++j) L::store(out + j * L::LANES, result[j]);
            a += W, b += W, out += W;
#pragma GCC unroll 16
            for (uint32_t j = 0; j < GROUPS; ++j) result[j] = mix_group<L>(a + j * L::LANES, b + j * L::LANES, ga, gb);
        }
#pragma GCC unroll 16
        for (uint32_t j = 0; j < GROUPS; ++j) L::store(out + j * L::LANES, result[j]);
    }
};

// The samples of a channel's n that the steady loop takes: all of them
// where the build's loop takes every length, else those its whole
// iterations cover, where it is wider than a group; else none.
template <class L>
constexpr uint32_t steady_loop_samples(uint32_t n)
{
    constexpr uint32_t W = L::LANES * L::STEADY_GROUPS;
    if (L::LOOPS_TAKE_EVERY_LENGTH) return n;
    return W > L::LANES && n >= W ? n - n % W : 0;
}

// How many samples of each channel of a steady block of n frames go through
// the steady loop: its whole iterations where the placement of both
// channels allows the loop, else none.
template <class L>
inline uint32_t steady_looped(const StereoBuffers& buffers, uint32_t n)
{
    constexpr uint32_t W = L::LANES * L::STEADY_GROUPS;
    const uint32_t looped = steady_loop_samples<L>(n);
    if (looped == 0) return 0;
    const ChannelBuffers c0 = channel(buffers, 0), c1 = channel(buffers, 1);
    const bool exact =
        int{width_is_exact(c0.in_a, c0.in_b, c0.out, W)} & int{width_is_exact(c1.in_a, c1.in_b, c1.out, W)};
    return exact ? looped : 0;
}

// The n > 0 samples of a channel that the steady loop leaves: in groups
// where the placement allows them, then one at a time. A build may put in
// its own rest of that kind.
template <class L>
inline void mix_steady_rest(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    size_t i = 0;
    if (L::LANES > 1 && width_is_exact(a, b, out, L::LANES)) {
        const auto ga = L::broadcast(gain_a), gb = L::broadcast(gain_b);
        for (; n - i >= L::LANES; i += L::LANES) L::store(out + i, mix_group<L>(a + i, b + i, ga, gb));
    }
    for (; i < n; ++i) out[i] = L::Fma::fused_multiply_add(a[i], gain_a, gain_b * b[i]);
}

// One channel of n > 0 samples with constant gains, whose first `looped`
// samples (a whole number of steady loop iterations, which its placement
// allows) go through the steady loop: the loop, then the rest in groups
// where the placement allows them, then one sample at a time. The one steady
// path of a channel: a steady block, and the rest of a ramp block after its
// ramp. The buffers go as three pointers, which every ABI passes in
// registers (a record of three is passed in memory on x86-64, where reading
// it back whole stalls on the two stores that wrote it).
template <class L>
ALWAYS_INLINE inline void mix_steady_channel(const float* a, const float* b, float* out, uint32_t n,
                                             uint32_t looped, float gain_a, float gain_b)
{
    if (looped > 0) SteadyLoop<L>::run(a, b, out, looped, L::broadcast(gain_a), L::broadcast(gain_b));
    if (looped < n) mix_steady_rest<L>(a + looped, b + looped, out + looped, n - looped, gain_a, gain_b);
}

// Both channels' steady paths, channel 0 first, each with its first
// `looped` samples through the steady loop (steady_looped). A build may put
// in its own, which takes both channels in one call.
template <class L>
struct SteadyPair {
    static void run(const ChannelBuffers& c0, const ChannelBuffers& c1, uint32_t n, uint32_t looped, float gain_a,
                    float gain_b)
    {
        mix_steady_channel<L>(c0.in_a, c0.in_b, c0.out, n, looped, gain_a, gain_b);
        mix_steady_channel<L>(c1.in_a, c1.in_b, c1.out, n, looped, gain_a, gain_b);
    }
};

// Both channels of a steady block of n > 0 frames with the gains given:
// one placement check for the block, then each channel's steady path.
template <class L>
inline void mix_steady_block(const StereoBuffers& buffers, float gain_a, float gain_b, uint32_t n)
{
    const ChannelBuffers c0 = channel(buffers, 0), c1 = channel(buffers, 1);
    SteadyPair<L>::run(c0, c1, n, steady_looped<L>(buffers, n), gain_a, gain_b);
}

// Whether the targets are the stored gains bit for bit: both pairs' floats
// compared as one 64-bit integer.
inline bool same_bits(const TargetGains& targets, float gain_a, float gain_b)
{
    const float stored[2] = {gain_a, gain_b};
    uint64_t t, g;
    static_assert(sizeof targets == sizeof t, "two floats");
    __builtin_memcpy(&t, &targets, sizeof t);
    __builtin_memcpy(&g, stored, sizeof g);
    return t == g;
}

// The ramped samples first .. ramp.length - 1 of one channel in whole
// groups; returns the first sample it left. The gain of lane j at sample
// i + j is start + k * step with k = i + j: the float k is exact
// (k <= RAMP_SAMPLES) and counts up by exact additions, so every lane rounds
// as the one-at-a-time gain does.
template <class L>
uint32_t ramp_groups(const ChannelBuffers& c, uint32_t first, const GainRamp& ramp)
{
    const auto start_a = L::broadcast(ramp.start_a), step_a = L::broadcast(ramp.step_a);
    const auto start_b = L::broadcast(ramp.start_b), step_b = L::broadcast(ramp.step_b);
    const auto group = L::broadcast(static_cast<float>(L::LANES));
    auto k = L::add(L::broadcast(static_cast<float>(first)), L::first_indices());
    uint32_t i = first;
    for (; ramp.length - i >= L::LANES; i += L::LANES, k = L::add(k, group)) {
        const auto gain_a = L::fused_multiply_add(k, step_a, start_a);
        const auto gain_b = L::fused_multiply_add(k, step_b, start_b);
        L::store(c.out + i, mix_group<L>(c.in_a + i, c.in_b + i, gain_a, gain_b));
    }
    return i;
}

// The ramped samples first .. ramp.length - 1 (at least one) of one
// channel: in groups where its placement allows them, then one at a time.
// A build may put in its own rest of that kind.
template <class L>
inline void ramp_rest(const ChannelBuffers& c, uint32_t first, const GainRamp& ramp)
{
    uint32_t i = first;
    if (L::LANES > 1 && width_is_exact(c.in_a, c.in_b, c.out, L::LANES)) i = ramp_groups<L>(c, i, ramp);
    for (float k = static_cast<float>(i); i < ramp.length; ++i, k += 1.0f) {
        const float gain_a = L::Fma::fused_multiply_add(k, ramp.step_a, ramp.start_a);
        const float gain_b = L::Fma::fused_multiply_add(k, ramp.step_b, ramp.start_b);
        c.out[i] = L::Fma::fused_multiply_add(c.in_a[i], gain_a, gain_b * c.in_b[i]);
    }
}

// One channel's part of an iteration of the ramp loop: its groups loaded,
// mixed with the iteration's gains and stored; the channel's pointers move on.
template <class L, class V, uint32_t GROUPS>
inline void ramp_iteration(ChannelBuffers& c, const V (&gain_a)[GROUPS], const V (&gain_b)[GROUPS])
{
    V result[GROUPS];
#pragma GCC unroll 16
    for (uint32_t j = 0; j < GROUPS; ++j) {
        result[j] = mix_group<L>(c.in_a + j * L::LANES, c.in_b + j * L::LANES, gain_a[j], gain_b[j]);
    }
#pragma GCC unroll 16
    for (uint32_t j = 0; j < GROUPS; ++j) L::store(c.out + j * L::LANES, result[j]);
    c.in_a += GROUPS * L::LANES, c.in_b += GROUPS * L::LANES, c.out += GROUPS * L::LANES;
}

// How far the ramp loop got: the samples of each channel it did, and the
// gains of the sample after them, start + done * step, with which the rest
// of a block goes on steady where the ramp ends there.
struct RampProgress {
    uint32_t done;
    float gain_a, gain_b;
};

// The gains of sample k of a ramp, and k.
template <class L>
inline RampProgress ramp_progress(uint32_t k, const GainRamp& ramp)
{
    const float kf = static_cast<float>(k);
    return {k, L::Fma::fused_multiply_add(kf, ramp.step_a, ramp.start_a),
            L::Fma::fused_multiply_add(kf, ramp.step_b, ramp.start_b)};
}

// The ramp loop: the first samples of both channels' ramps in whole
// iterations of W = LANES * RAMP_GROUPS samples of each. The gains of an
// iteration's groups are computed once for both channels; k of group j is
// that of group 0 plus j * LANES, and group 0's k counts up by W, all exact
// additions of small integers.
// Always inline: mix_short_ramp calls it too, and out of line it would take
// both channels' buffers in memory.
template <class L>
ALWAYS_INLINE inline RampProgress ramp_both_channels(ChannelBuffers c0, ChannelBuffers c1, uint32_t ramped,
                                                    const GainRamp& ramp)
{
    constexpr uint32_t GROUPS = L::RAMP_GROUPS, W = L::LANES * GROUPS;
    using V = decltype(L::broadcast(0.0f));
    const V start_a = L::broadcast(ramp.start_a), step_a = L::broadcast(ramp.step_a);
    const V start_b = L::broadcast(ramp.start_b), step_b = L::broadcast(ramp.step_b);
    const V group = L::broadcast(static_cast<float>(L::LANES)), whole = L::broadcast(static_cast<float>(W));
    V k = L::first_indices();
    uint32_t i = 0;
    for (; ramped - i >= W; i += W, k = L::add(k, whole)) {
        V gain_a[GROUPS], gain_b[GROUPS];
        V kj = k;
#pragma GCC unroll 16
        for (uint32_t j = 0; j < GROUPS; ++j) {
            gain_a[j] = L::fused_multiply_add(kj, step_a, start_a);
            gain_b[j] = L::fused_multiply_add(kj, step_b, start_b);
            if (j + 1 < GROUPS) kj = L::add(kj, group);
        }
        ramp_iteration<L>(c0, gain_a, gain_b);
        ramp_iteration<L>(c1, gain_a, gain_b);
    }
    return ramp_progress<L>(i, ramp);
}

// Both channels of a ramp block of n >= length frames from sample `done`
// on, one channel after the other: the rest of the channel's ramp in groups
// where its placement allows them, then one sample at a time, then the rest
// of its block steady with the end gains. For the placements the ramp loop
// would get wrong, and for what a ramp loop leaves of a ramp. A function of
// its own, so that the path of the ramp loop makes no call that needs a
// frame; the ramp comes as its values, which travel in registers (a record
// of four floats and a count is passed in memory on AArch64 and x86-64).
template <class L>
__attribute__((noinline)) void mix_ramp_each_channel(const StereoBuffers& buffers, float start_a, float step_a,
                                                     float start_b, float step_b, uint32_t length, uint32_t n,
                                                     uint32_t done)
{
    constexpr uint32_t STEADY_W = L::LANES * L::STEADY_GROUPS;
    const GainRamp ramp = {start_a, step_a, start_b, step_b, length};
    for (uint32_t ch = 0; ch < CHANNELS; ++ch) {
        const ChannelBuffers c = channel(buffers, ch);
        ramp_rest<L>(c, done, ramp);
        if (n == length) continue;
        const RampProgress end = ramp_progress<L>(length, ramp);
        const uint32_t rest = n - length, looped = steady_loop_samples<L>(rest);
        const bool loop = looped > 0 && width_is_exact(c.in_a, c.in_b, c.out, STEADY_W);
        mix_steady_channel<L>(c.in_a + length, c.in_b + length, c.out + length, rest, loop ? looped : 0,
                              end.gain_a, end.gain_b);
    }
}

// The ramped samples first .. length - 1 (at least one) of both channels,
// whose placement allows the ramp loop: what it leaves of a short ramp
// (mix_short_ramp), each channel's rest in turn. A build may put in its own
// rests of both channels.
template <class L>
inline void ramp_rests(const StereoBuffers& buffers, uint32_t first, const GainRamp& ramp)
{
    ramp_rest<L>(channel(buffers, 0), first, ramp);
    ramp_rest<L>(channel(buffers, 1), first, ramp);
}

// Whether the placement of a block of n frames allows the ramp loop: the
// channels apart, each exact for the wider of the ramp loop and the steady
// loop (mix_ramp_block says why), with one branch.
template <class L>
inline bool ramp_loop_allowed(const StereoBuffers& buffers, uint32_t n)
{
    constexpr uint32_t W = L::LANES * L::RAMP_GROUPS, STEADY_W = L::LANES * L::STEADY_GROUPS;
    constexpr uint32_t WIDEST = W > STEADY_W ? W : STEADY_W;
    const ChannelBuffers c0 = channel(buffers, 0), c1 = channel(buffers, 1);
    return int{channels_are_apart(buffers, n)} & int{width_is_exact(c0.in_a, c0.in_b, c0.out, WIDEST)} &
           int{width_is_exact(c1.in_a, c1.in_b, c1.out, WIDEST)};
}

// A ramp block of n < RAMP_SAMPLES frames that is no whole number of ramp
// loop iterations, for a build with RAMP_REST_AFTER_RAMP_LOOP: the ramp loop
// and both channels' rests where the placement allows the loop, else each
// channel's ramp. A function of its own, so that the path of the ramp
// blocks the loop covers keeps its registers to itself.
template <class L>
__attribute__((noinline)) void mix_short_ramp(const StereoBuffers& buffers, float start_a, float step_a,
                                              float start_b, float step_b, uint32_t n)
{
    const GainRamp ramp = {start_a, step_a, start_b, step_b, n};
    if (ramp_loop_allowed<L>(buffers, n)) {
        const RampProgress progress = ramp_both_channels<L>(channel(buffers, 0), channel(buffers, 1), n, ramp);
        ramp_rests<L>(buffers, progress.done, ramp);
        return;
    }
    mix_ramp_each_channel<L>(buffers, start_a, step_a, start_b, step_b, n, n, 0);
}

// 1 / m in float for the ramp lengths m = 1 .. RAMP_SAMPLES (index 0
// unused): each entry is the division 1.0f / m itself, made when the module
// is compiled, so a ramp's step factor is a load instead of a division.
struct RampReciprocals {
    float of[RAMP_SAMPLES + 1];
    constexpr RampReciprocals() : of()
    {
        for (uint32_t m = 1; m <= RAMP_SAMPLES; ++m) of[m] = 1.0f / static_cast<float>(m);
    }
};
constexpr RampReciprocals RAMP_RECIPROCALS;

// Both channels of a ramp block of n > 0 frames (or, for a build that takes
// steady blocks from the stored gains, of a block whose targets differ from
// them only in the sign of a zero: a steady one): the step of each gain over
// m = min(n, RAMP_SAMPLES) samples, with the step factor 1 / m; then the
// ramp loop where the placement allows it (and, for a build that says so,
// each channel's rest of the ramp) and the steady rest of both channels,
// else each channel's ramp and rest (mix_ramp_each_channel). The
// placement is checked once, with one branch (width_is_exact says why), for
// the wider of the ramp loop and the steady loop: a width that is exact is
// exact for every narrower one too, and the distances between a channel's
// buffers are the same after the ramp, so the steady rest needs no check of
// its own.
template <class L>
__attribute__((noinline)) void mix_ramp_block(const StereoBuffers& buffers, float target_a, float target_b,
                                              float gain_a, float gain_b, uint32_t n)
{
    if (L::STEADY_FROM_STORED_GAINS && target_a == gain_a && target_b == gain_b) {
        // Steady after all: the targets differ from the stored gains only in
        // the sign of a zero (mix_block_with).
        mix_steady_block<L>(buffers, gain_a, target_b, n);
        return;
    }
    constexpr uint32_t W = L::LANES * L::RAMP_GROUPS;
    const uint32_t m = n < RAMP_SAMPLES ? n : RAMP_SAMPLES;
    const float f = RAMP_RECIPROCALS.of[m];
    const GainRamp ramp = {gain_a, (target_a - gain_a) * f, gain_b, (target_b - gain_b) * f, m};
    if (L::RAMP_REST_AFTER_RAMP_LOOP && m < RAMP_SAMPLES && m % W != 0) {
        mix_short_ramp<L>(buffers, ramp.start_a, ramp.step_a, ramp.start_b, ramp.step_b, m);
        return;
    }
    uint32_t done = 0;
    const ChannelBuffers c0 = channel(buffers, 0), c1 = channel(buffers, 1);
    if ((L::LOOPS_TAKE_EVERY_LENGTH || m >= W) && ramp_loop_allowed<L>(buffers, n)) {
        const RampProgress progress = ramp_both_channels<L>(c0, c1, m, ramp);
        done = progress.done;
        if (done == m) {
            // The whole ramp is done; what is left is steady, with the end
            // gains, on the steady path of both channels.
            if (n == done) return;
            const uint32_t rest = n - done;
            const ChannelBuffers r0 = {c0.in_a + done, c0.in_b + done, c0.out + done};
            const ChannelBuffers r1 = {c1.in_a + done, c1.in_b + done, c1.out + done};
            SteadyPair<L>::run(r0, r1, rest, steady_loop_samples<L>(rest), progress.gain_a, progress.gain_b);
            return;
        }
    }
    mix_ramp_each_channel<L>(buffers, ramp.start_a, ramp.step_a, ramp.start_b, ramp.step_b, m, n, done);
}

// One block: the gain law inline, the targets stored straight from the
// registers it leaves them in (so that nothing has to be kept across the
// processing of the block), then both channels, channel 0 in full before
// channel 1, with constant gains or a ramp. Both channels' buffers are read
// before channel 0's stores: read after them, they would be read from memory
// again, which those stores might have changed as far as the compiler knows.
// A block of no frames does the gain law and stores the targets, the fixed
// cost of every block, and nothing else.
//
// A block is steady where the targets equal the stored gains (exactly; a
// NaN gain never equals itself, so it always ramps). It mixes pair A with
// the stored gain and pair B with the target: they are equal but for the
// sign of a zero. Where the targets are the stored gains bit for bit, which
// is every steady block but one in which a gain has just gone from -0 to +0
// or back, both may come from the stored gains instead, with the same
// result. A processor that runs ahead past a predicted branch then starts on
// the samples without waiting for the gain law, whose square roots and
// conversions take longer than the mixing of a hundred frames; where it
// cannot, the block has to wait for the gain law anyway, and the test would
// only cost (STEADY_FROM_STORED_GAINS). Such a build leaves the rare block
// that differs from the stored gains only in the sign of a zero to
// mix_ramp_block, so that a ramp block pays for no second test here.
template <class L>
inline void mix_block_with(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,
                           StoredGains& gains, uint32_t n)
{
    const TargetGains targets = gain_law<GainLawWith<L>>(mix, level, law, balance_mode);
    const float gain_a = gains.a, gain_b = gains.b;
    gains.a = targets.a;
    gains.b = targets.b;
    if (n == 0) return;
    if (L::STEADY_FROM_STORED_GAINS) {
        if (same_bits(targets, gain_a, gain_b)) {
            mix_steady_block<L>(buffers, gain_a, gain_b, n);
            return;
        }
    } else if (targets.a == gain_a && targets.b == gain_b) {
        mix_steady_block<L>(buffers, gain_a, targets.b, n);
        return;
    }
    mix_ramp_block<L>(buffers, targets.a, targets.b, gain_a, gain_b, n);
}

} // namespace

// The engine's one entry point for one build, named with `suffix` (empty
// for a processor's only build, which then defines mix_block of engine.h).
#define DEFINE_ENGINE_BUILD(suffix, Lanes)                                                                  \
    static_assert(Lanes::LANES * Lanes::STEADY_GROUPS <= WIDEST_LOAD_SAMPLES &&                             \
                      Lanes::LANES * Lanes::RAMP_GROUPS <= WIDEST_LOAD_SAMPLES &&                           \
                      2 * Lanes::LANES <= WIDEST_LOAD_SAMPLES,                                              \
                  "a loop wider than the kernel tests' placements reach");                                  \
    void mix_block##suffix(const StereoBuffers& buffers, float mix, float level, float law,                 \
                           float balance_mode, StoredGains& gains, uint32_t n)                              \
    {                                                                                                       \
        mix_block_with<Lanes>(buffers, mix, level, law, balance_mode, gains, n);                            \
    }
