// The rests of both x86-64 builds (kernels.h: mix_steady_rest, ramp_rest):
// what a block's loops leave of a channel, in groups down to its last
// sample, instead of the groups and then one sample at a time. Hosts hand
// over blocks of every length (a cycle split at an automation point, a
// period split in two), and one at a time the last few samples of such a
// block cost more than a whole group: in the SSE2 build each one pays the
// software fused multiply-add of four lanes, in the AVX2 build the ramp's
// samples wait on each other through k.
//
// Where the channel has a whole group and its placement allows a unit of
// twice the group's width, the last group ends at the channel's last sample
// and overlaps the one before it; both are loaded before either is stored,
// so the samples they share are computed twice from the same inputs, to
// the same bits, even in place. Else the last samples go as one partial
// group, which loads them alone and stores them alone (the Lanes'
// load_partial and store_partial, for 1 .. LANES - 1 samples): it reads and
// writes nothing past them, so a buffer may end at the end of a page.
//
// Each lane of a ramp's group gets its own k, the group's first sample
// plus its index: no chain of additions from one sample to the next.
#pragma once

#include "mixing/kernels.h"

namespace {

// The steady rest of a channel of n > 0 samples.
template <class L>
inline void x86_steady_rest(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    constexpr uint32_t W = L::LANES;
    const auto ga = L::broadcast(gain_a), gb = L::broadcast(gain_b);
    if (n >= W && width_is_exact(a, b, out, 2 * W)) {
        // The groups that end before the last one begins, then the last
        // one and the one it overlaps, if any, loaded together.
        const uint32_t last = n - W;
        uint32_t i = 0;
        for (; last - i >= W; i += W) L::store(out + i, mix_group<L>(a + i, b + i, ga, gb));
        const auto end = mix_group<L>(a + last, b + last, ga, gb);
        if (i < last) L::store(out + i, mix_group<L>(a + i, b + i, ga, gb));
        L::store(out + last, end);
        return;
    }
    uint32_t i = 0;
    if (width_is_exact(a, b, out, W)) {
        for (; n - i >= W; i += W) L::store(out + i, mix_group<L>(a + i, b + i, ga, gb));
        if (i < n) {
            const uint32_t count = n - i;
            const auto x = L::load_partial(a + i, count), y = L::load_partial(b + i, count);
            L::store_partial(out + i, L::fused_multiply_add(x, ga, L::multiply(gb, y)), count);
        }
        return;
    }
    for (; i < n; ++i) out[i] = L::Fma::fused_multiply_add(a[i], gain_a, gain_b * b[i]);
}

// The gains of a ramp's group at sample i, each lane's from its own k.
template <class L, class V>
inline void ramp_gains(uint32_t i, const GainRamp& ramp, V& gain_a, V& gain_b)
{
    const V k = L::add(L::broadcast(static_cast<float>(i)), L::first_indices());
    gain_a = L::fused_multiply_add(k, L::broadcast(ramp.step_a), L::broadcast(ramp.start_a));
    gain_b = L::fused_multiply_add(k, L::broadcast(ramp.step_b), L::broadcast(ramp.start_b));
}

// The channels a ramp's rest goes through: one, or both where they are
// apart (channels_are_apart), each in turn for every group.
struct OneChannel {
    ChannelBuffers c;
    template <class F>
    void each(F f) const { f(c); }
};
struct BothChannels {
    ChannelBuffers c0, c1;
    template <class F>
    void each(F f) const { f(c0), f(c1); }
};

// The ramped samples first .. ramp.length - 1 (at least one) of the
// channels, group by group, the gains of each group computed once for all
// of them. Every channel's placement is known to allow EXACT samples at a
// time (1: nothing known).
template <class L, uint32_t EXACT, class Channels>
inline void x86_ramp_rest(const Channels& channels, uint32_t first, const GainRamp& ramp)
{
    using V = decltype(L::broadcast(0.0f));
    constexpr uint32_t W = L::LANES;
    const uint32_t length = ramp.length;
    bool overlap = length - first >= W, groups = true;
    channels.each([&](const ChannelBuffers& c) {
        overlap = overlap && (EXACT >= 2 * W || width_is_exact(c.in_a, c.in_b, c.out, 2 * W));
        groups = groups && (EXACT >= W || width_is_exact(c.in_a, c.in_b, c.out, W));
    });
    V gain_a, gain_b;
    uint32_t i = first;
    const auto group_at = [&](uint32_t at) {
        ramp_gains<L>(at, ramp, gain_a, gain_b);
        channels.each([&](const ChannelBuffers& c) {
            L::store(c.out + at, mix_group<L>(c.in_a + at, c.in_b + at, gain_a, gain_b));
        });
    };
    if (overlap) {
        const uint32_t last = length - W;
        for (; last - i >= W; i += W) group_at(i);
        if (i == last) {
            group_at(last);
            return;
        }
        // The last group and the one it overlaps, loaded together.
        V end_a, end_b;
        ramp_gains<L>(last, ramp, end_a, end_b);
        ramp_gains<L>(i, ramp, gain_a, gain_b);
        channels.each([&](const ChannelBuffers& c) {
            const V end = mix_group<L>(c.in_a + last, c.in_b + last, end_a, end_b);
            L::store(c.out + i, mix_group<L>(c.in_a + i, c.in_b + i, gain_a, gain_b));
            L::store(c.out + last, end);
        });
        return;
    }
    if (groups) {
        for (; length - i >= W; i += W) group_at(i);
        if (i == length) return;
        const uint32_t count = length - i;
        ramp_gains<L>(i, ramp, gain_a, gain_b);
        channels.each([&](const ChannelBuffers& c) {
            const V x = L::load_partial(c.in_a + i, count), y = L::load_partial(c.in_b + i, count);
            L::store_partial(c.out + i, L::fused_multiply_add(x, gain_a, L::multiply(gain_b, y)), count);
        });
        return;
    }
    channels.each([&](const ChannelBuffers& c) {
        uint32_t s = i;
        for (float k = static_cast<float>(s); s < length; ++s, k += 1.0f) {
            const float ga = L::Fma::fused_multiply_add(k, ramp.step_a, ramp.start_a);
            const float gb = L::Fma::fused_multiply_add(k, ramp.step_b, ramp.start_b);
            c.out[s] = L::Fma::fused_multiply_add(c.in_a[s], ga, gb * c.in_b[s]);
        }
    });
}

// What the ramp loop leaves of a ramp of both channels: fewer samples than
// one iteration of it, in channels whose placement allows the wider of it
// and the steady loop (mix_ramp_block).
template <class L>
inline void x86_ramp_rests(const StereoBuffers& buffers, uint32_t first, const GainRamp& ramp)
{
    constexpr uint32_t ITERATION = L::LANES * L::RAMP_GROUPS, STEADY_W = L::LANES * L::STEADY_GROUPS;
    if (ramp.length - first >= ITERATION) __builtin_unreachable();
    const BothChannels both = {channel(buffers, 0), channel(buffers, 1)};
    x86_ramp_rest<L, (ITERATION > STEADY_W ? ITERATION : STEADY_W)>(both, first, ramp);
}

} // namespace

// The rests of the build whose Lanes are `Lanes`, in place of kernels.h's.
#define X86_RESTS(Lanes)                                                                                   \
    template <>                                                                                            \
    inline void mix_steady_rest<Lanes>(const float* a, const float* b, float* out, uint32_t n, float gain_a, \
                                       float gain_b)                                                       \
    {                                                                                                      \
        x86_steady_rest<Lanes>(a, b, out, n, gain_a, gain_b);                                              \
    }                                                                                                      \
    template <>                                                                                            \
    inline void ramp_rest<Lanes>(const ChannelBuffers& c, uint32_t first, const GainRamp& ramp)            \
    {                                                                                                      \
        x86_ramp_rest<Lanes, 1>(OneChannel{c}, first, ramp);                                              \
    }                                                                                                      \
    template <>                                                                                            \
    inline void ramp_rests<Lanes>(const StereoBuffers& buffers, uint32_t first, const GainRamp& ramp)      \
    {                                                                                                      \
        x86_ramp_rests<Lanes>(buffers, first, ramp);                                                       \
    }
