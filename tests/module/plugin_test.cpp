// The module as a host sees it: descriptor, lifecycle and block processing,
// with the ramp checked sample by sample and buffers placed the ways hosts
// place them.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "plugin/wet_dry_stereo.h"
#include "support/module_host.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------- descriptor

TEST(Descriptor, IndexZeroIsThePluginAndNothingElseIs)
{
    void* module = dlopen(module_path(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);

    const LV2_Descriptor* d = entry(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, entry(0)) << "repeated calls return the same record";
    const std::string uri = d->URI;
    const std::string path = "/lv2/wet_dry_stereo";
    EXPECT_EQ(uri.rfind("http://", 0), 0u);
    ASSERT_GE(uri.size(), path.size());
    EXPECT_EQ(uri.substr(uri.size() - path.size()), path);
    EXPECT_NE(d->instantiate, nullptr);
    EXPECT_NE(d->connect_port, nullptr);
    EXPECT_EQ(d->activate, nullptr);
    EXPECT_NE(d->run, nullptr);
    EXPECT_EQ(d->deactivate, nullptr);
    EXPECT_NE(d->cleanup, nullptr);
    EXPECT_NE(d->extension_data, nullptr);

    for (uint32_t index : {1u, 2u, 10u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(entry(index), nullptr) << "index " << index;
    }
    dlclose(module);
}

TEST(Descriptor, ExtensionDataAnswersNullForEveryUri)
{
    const LV2_Descriptor* d = load_descriptor();
    for (const char* uri : {"", "http://lv2plug.in/ns/ext/state#interface",
                            "http://lv2plug.in/ns/ext/worker#interface",
                            "http://lv2plug.in/ns/ext/options#interface", d->URI}) {
        EXPECT_EQ(d->extension_data(uri), nullptr) << uri;
    }
}

// ----------------------------------------------------------------- lifecycle

// The record's port slots by port index: the controls by name, the audio
// ports as the engine gets them, channel by channel through its accessor,
// which must follow the port rule.
std::array<const void*, PORT_COUNT> port_slots(LV2_Handle handle)
{
    const auto& self = *static_cast<const WetDryStereo*>(handle);
    const StereoBuffers audio = audio_buffers(self);
    const ChannelBuffers ch0 = channel(audio, 0), ch1 = channel(audio, 1);
    return {self.mix, self.level, self.law, self.balance_mode, ch0.in_a, ch1.in_a, ch0.in_b, ch1.in_b,
            ch0.out, ch1.out};
}

TEST(Lifecycle, RecordIsLaidOutInPortOrderThenTheGains)
{
    static_assert(offsetof(WetDryStereo, mix) == 0);
    static_assert(offsetof(WetDryStereo, in_a_0) == 4 * sizeof(void*));
    static_assert(offsetof(WetDryStereo, out_1) == 9 * sizeof(void*));
    static_assert(offsetof(WetDryStereo, gain_a) == 10 * sizeof(void*));
    static_assert(offsetof(WetDryStereo, gain_b) == 10 * sizeof(void*) + sizeof(float));

    const LV2_Descriptor* d = load_descriptor();
    LV2_Handle h = d->instantiate(d, 44100.0, "", nullptr);
    ASSERT_NE(h, nullptr);
    const auto* self = static_cast<const WetDryStereo*>(h);
    EXPECT_EQ(self->gain_a, 1.0f);
    EXPECT_EQ(self->gain_b, 1.0f);
    const auto slots = port_slots(h);
    for (uint32_t p = 0; p < PORT_COUNT; ++p) {
        EXPECT_EQ(slots[p], nullptr) << "slot " << p;
    }
    d->cleanup(h);
}

TEST(Lifecycle, ConnectPortFillsItsSlotAndIgnoresOtherIndices)
{
    PluginInstance plugin;
    float buffers[PORT_COUNT];
    for (uint32_t p = 0; p < PORT_COUNT; ++p) plugin.connect(p, &buffers[p]);
    const auto slots = port_slots(plugin.handle());
    for (uint32_t p = 0; p < PORT_COUNT; ++p) {
        EXPECT_EQ(slots[p], &buffers[p]) << "slot " << p;
    }
    // Reconnecting replaces the pointer.
    plugin.connect(PortIndex::out_1, &buffers[0]);
    EXPECT_EQ(port_slots(plugin.handle())[static_cast<uint32_t>(PortIndex::out_1)], &buffers[0]);

    WetDryStereo before;
    std::memcpy(&before, plugin.handle(), sizeof before);
    for (uint32_t p : {10u, 11u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) plugin.connect(p, &buffers[1]);
    EXPECT_EQ(std::memcmp(&before, plugin.handle(), sizeof before), 0);
}

// ------------------------------------------------------------ block helpers

// Six audio buffers for one instance: pair A, pair B and the output.
struct StereoBuffers {
    explicit StereoBuffers(size_t n) : a0(n), a1(n), b0(n), b1(n), o0(n, -99.0f), o1(n, -99.0f) {}

    void fill(float a, float b)
    {
        std::fill(a0.begin(), a0.end(), a);
        std::fill(a1.begin(), a1.end(), a);
        std::fill(b0.begin(), b0.end(), b);
        std::fill(b1.begin(), b1.end(), b);
    }
    void randomize(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (auto* v : {&a0, &a1, &b0, &b1}) {
            for (float& x : *v) x = dist(rng);
        }
    }
    void connect(PluginInstance& p) { p.connect_audio(a0.data(), a1.data(), b0.data(), b1.data(), o0.data(), o1.data()); }

    std::vector<float> a0, a1, b0, b1, o0, o1;
};

// The gain of sample i of a ramp from `from` to `to` in a block of n samples.
float ramp_gain(float from, float to, uint32_t i, uint32_t n)
{
    const uint32_t m = n < 64 ? n : 64;
    const float step = (to - from) * (1.0f / static_cast<float>(m));
    return std::fma(static_cast<float>(i < m ? i : m), step, from);
}

float mixed(float a, float ga, float b, float gb)
{
    return std::fma(a, ga, gb * b);
}

// --------------------------------------------------------- block processing

TEST(Run, FirstBlockRampsFromUnityThenHoldsSteady)
{
    PluginInstance plugin; // crossfade centre, linear: targets 0.5, 0.5
    StereoBuffers buf(4);
    buf.fill(1.0f, 1.0f);
    buf.connect(plugin);
    plugin.run(4);
    for (const auto* out : {&buf.o0, &buf.o1}) {
        EXPECT_EQ(*out, (std::vector<float>{2.0f, 1.75f, 1.5f, 1.25f}));
    }
    plugin.run(4);
    for (const auto* out : {&buf.o0, &buf.o1}) {
        EXPECT_EQ(*out, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    }
}

TEST(Run, LongBlockRampsOver64SamplesThenHoldsTheTarget)
{
    PluginInstance plugin;
    StereoBuffers buf(100);
    buf.fill(1.0f, 0.0f); // the output is pair A's gain
    buf.connect(plugin);
    plugin.run(100);
    for (uint32_t i = 0; i < 100; ++i) {
        const float want = i < 64 ? 1.0f - 0.5f / 64 * static_cast<float>(i) : 0.5f;
        EXPECT_EQ(buf.o0[i], want) << i;
        EXPECT_EQ(buf.o1[i], want) << i;
    }
}

TEST(Run, RampLengthIsTheBlockLengthUpTo64)
{
    // Every block length that matters: none, one, short, exactly 64, one
    // past it, and long. Targets change before each block.
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 17u, 63u, 64u, 65u, 100u, 1000u}) {
        PluginInstance plugin;
        StereoBuffers buf(n);
        buf.randomize(n);
        buf.connect(plugin);
        plugin.controls = {0.25f, 0.8f, 0.3f, 0.0f};
        plugin.run(n);
        // Targets for these controls, read off a zero-length block: a block
        // of 0 samples stores them, and the gains are visible in the record.
        PluginInstance probe;
        probe.controls = plugin.controls;
        probe.run(0);
        const auto* rec = static_cast<const WetDryStereo*>(probe.handle());
        const float ta = rec->gain_a, tb = rec->gain_b;
        for (uint32_t i = 0; i < n; ++i) {
            const float ga = ramp_gain(1.0f, ta, i, n), gb = ramp_gain(1.0f, tb, i, n);
            ASSERT_EQ(bits_of(buf.o0[i]), bits_of(mixed(buf.a0[i], ga, buf.b0[i], gb))) << "n " << n << " i " << i;
            ASSERT_EQ(bits_of(buf.o1[i]), bits_of(mixed(buf.a1[i], ga, buf.b1[i], gb))) << "n " << n << " i " << i;
        }
        if (n == 1) {
            EXPECT_EQ(buf.o0[0], buf.a0[0] + buf.b0[0]) << "a single sample uses the old gains";
        }
    }
}

TEST(Run, ZeroLengthBlockStoresTheTargetsAndTouchesNoBuffer)
{
    PluginInstance plugin;
    plugin.controls = {0.5f, 1.0f, 0.0f, 0.0f}; // targets 0.25, 0.75
    plugin.connect_audio(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    plugin.run(0);
    const auto* rec = static_cast<const WetDryStereo*>(plugin.handle());
    EXPECT_EQ(rec->gain_a, 0.25f);
    EXPECT_EQ(rec->gain_b, 0.75f);

    StereoBuffers buf(8);
    buf.fill(1.0f, 2.0f);
    buf.connect(plugin);
    plugin.run(8); // steady, no ramp
    for (float x : buf.o0) EXPECT_EQ(x, 0.25f + 1.5f);
}

TEST(Run, SteadyBlocksAreExactlyTheGainsTimesTheInputs)
{
    for (uint32_t n : {1u, 3u, 4u, 5u, 7u, 8u, 64u, 65u, 100u, 4099u}) {
        PluginInstance plugin;
        plugin.controls = {-0.3f, 0.9f, 0.7f, 0.0f};
        plugin.run(0);
        const auto* rec = static_cast<const WetDryStereo*>(plugin.handle());
        StereoBuffers buf(n);
        buf.randomize(1000 + n);
        buf.connect(plugin);
        plugin.run(n);
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits_of(buf.o0[i]), bits_of(mixed(buf.a0[i], rec->gain_a, buf.b0[i], rec->gain_b))) << n << " " << i;
            ASSERT_EQ(bits_of(buf.o1[i]), bits_of(mixed(buf.a1[i], rec->gain_a, buf.b1[i], rec->gain_b))) << n << " " << i;
        }
    }
}

TEST(Run, ShortBlocksRampAsOneStraightLine)
{
    // A change spread over blocks of 16: each block ramps from the previous
    // target, ends one step short of its own and the next block starts on it.
    PluginInstance plugin;
    StereoBuffers buf(16);
    buf.fill(1.0f, 0.0f);
    buf.connect(plugin);
    float previous = 1.0f;
    for (float level : {0.0f, 0.5f, 0.5f, 2.0f}) {
        plugin.controls = {-1.0f, level, 0.0f, 0.0f}; // pair A's gain is the level
        plugin.run(16);
        EXPECT_EQ(buf.o0[0], previous) << "a block starts exactly on the previous target";
        const double step = (double(level) - previous) / 16;
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(buf.o0[i], previous + step * i, 1e-6) << "level " << level << " i " << i;
        }
        EXPECT_NEAR(buf.o0[15] + step, level, 1e-6) << "one step short of the target";
        previous = level;
    }
}

TEST(Run, NaNLevelSpoilsTwoBlocksThenRecovers)
{
    PluginInstance plugin;
    StereoBuffers buf(32);
    buf.fill(0.5f, 0.25f);
    buf.connect(plugin);
    plugin.controls.level = NaN;
    plugin.run(32);
    for (float x : buf.o0) EXPECT_TRUE(std::isnan(x));
    plugin.controls.level = 1.0f;
    plugin.run(32); // ramps from the stored NaN gains
    for (float x : buf.o1) EXPECT_TRUE(std::isnan(x));
    plugin.run(32);
    for (float x : buf.o0) EXPECT_EQ(x, 0.5f * 0.5f + 0.25f * 0.5f);
}

TEST(Run, InfiniteLevelRampsGiveNaNWhereTheArithmeticDoes)
{
    PluginInstance plugin;
    StereoBuffers buf(8);
    buf.fill(1.0f, 1.0f);
    buf.connect(plugin);
    plugin.controls = {0.0f, INF, 0.0f, 1.0f}; // balance centre: both targets +inf
    plugin.run(8);
    EXPECT_TRUE(std::isnan(buf.o0[0])) << "0 * inf at the first sample of the ramp";
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(buf.o0[i], INF) << i;
    plugin.run(8); // steady at infinity
    for (float x : buf.o1) EXPECT_EQ(x, INF);
    plugin.controls.level = 1.0f;
    plugin.run(8); // ramping away from infinity
    for (float x : buf.o0) EXPECT_TRUE(std::isnan(x));
    plugin.run(8);
    for (float x : buf.o0) EXPECT_EQ(x, 2.0f);
}

TEST(Run, SampleRateChangesNothing)
{
    std::vector<std::vector<float>> outputs;
    for (double rate : {1.0, 22050.0, 48000.0, 768000.0}) {
        PluginInstance plugin(rate);
        StereoBuffers buf(80);
        buf.randomize(7);
        buf.connect(plugin);
        plugin.controls = {0.4f, 1.2f, 0.5f, 0.0f};
        plugin.run(80);
        outputs.push_back(buf.o0);
        outputs.back().insert(outputs.back().end(), buf.o1.begin(), buf.o1.end());
    }
    for (const auto& out : outputs) EXPECT_EQ(std::memcmp(out.data(), outputs[0].data(), out.size() * 4), 0);
}

TEST(Run, ChannelsAreIndependent)
{
    for (uint32_t n : {5u, 64u, 200u}) {
        for (bool ramp : {false, true}) {
            auto render = [&](uint32_t seed0, uint32_t seed1) {
                PluginInstance plugin;
                plugin.controls = {0.1f, 1.0f, 1.0f, 0.0f};
                if (!ramp) plugin.run(0);
                StereoBuffers buf(n), other(n);
                buf.randomize(seed0);
                other.randomize(seed1);
                buf.a1 = other.a1;
                buf.b1 = other.b1;
                buf.connect(plugin);
                plugin.run(n);
                return std::pair{buf.o0, buf.o1};
            };
            const auto base = render(1, 2);
            const auto changed_ch1 = render(1, 3);
            EXPECT_EQ(base.first, changed_ch1.first) << "channel 0 does not hear channel 1";
            EXPECT_NE(base.second, changed_ch1.second);
        }
    }
}

// ----------------------------------------------------------- buffer placement

// One-sample-at-a-time mixing of both channels over one shared arena, in the
// order a host may observe: channel 0 in full, then channel 1.
void mix_in_order(std::vector<float>& arena, const size_t in[4], const size_t out[2], uint32_t n,
                  float from_a, float to_a, float from_b, float to_b, bool steady)
{
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t i = 0; i < n; ++i) {
            const float ga = steady ? from_a : ramp_gain(from_a, to_a, i, n);
            const float gb = steady ? to_b : ramp_gain(from_b, to_b, i, n);
            arena[out[ch] + i] = mixed(arena[in[ch] + i], ga, arena[in[2 + ch] + i], gb);
        }
    }
}

TEST(Run, AnyPlacementOfBuffersGivesTheOneAtATimeResult)
{
    // The four inputs and two outputs live in one arena; outputs are placed
    // on, before and after inputs of their own and of the other channel.
    // An output 1 .. W - 1 samples after an input of its channel needs a
    // loop narrower than W samples (the widths are 4, 16 and 32), hence the
    // offsets up to 33; both channels go in one loop only when channel 0's
    // output shares nothing with channel 1's buffers nor channel 1's output
    // with channel 0's inputs, hence the outputs that just do or just do not
    // reach the other channel's buffers.
    constexpr size_t STRIDE = 1024;
    const size_t in[4] = {1 * STRIDE, 3 * STRIDE, 5 * STRIDE, 7 * STRIDE}; // a0 a1 b0 b1
    struct Placement { const char* what; long out0, out1; };
    const long apart0 = 9 * STRIDE, apart1 = 11 * STRIDE;
    std::vector<Placement> fixed = {
        {"separate", apart0, apart1},
        {"in place on pair A", long(in[0]), long(in[1])},
        {"in place on pair B", long(in[2]), long(in[3])},
        {"out_0 on in_a_1", long(in[1]), apart1},
        {"out_1 on in_b_0", apart0, long(in[2])},
        {"both outputs on one buffer", apart0, apart0},
    };
    for (long off = -33; off <= 33; ++off) {
        if (off == 0) continue;
        fixed.push_back({"offset from pair A", long(in[0]) + off, long(in[1]) + off});
        fixed.push_back({"offset from pair B", long(in[2]) + off, long(in[3]) + off});
    }
    // Channel 0's output on, before and after channel 1's inputs and output,
    // and channel 1's output around channel 0's inputs, by `off` samples.
    auto across = [&](std::vector<Placement>& list, long off) {
        list.push_back({"out_0 around in_a_1", long(in[1]) + off, apart1});
        list.push_back({"out_0 around in_b_1", long(in[3]) + off, apart1});
        list.push_back({"out_0 around out_1", apart1 + off, apart1});
        list.push_back({"out_1 around in_a_0", apart0, long(in[0]) + off});
        list.push_back({"out_1 around in_b_0", apart0, long(in[2]) + off});
    };
    for (long off : {-17L, -16L, -15L, -4L, -1L, 1L, 4L, 15L, 16L, 17L}) across(fixed, off);
    for (uint32_t n : {0u, 1u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 63u, 64u, 65u, 100u, 300u}) {
        std::vector<Placement> placements = fixed;
        // Sharing only the last sample, or not even that.
        for (long off : {-long(n) - 1, -long(n), -long(n) + 1, long(n) - 1, long(n), long(n) + 1}) across(placements, off);
        for (const Placement& p : placements) {
            for (bool steady : {true, false}) {
                std::vector<float> arena(12 * STRIDE);
                std::mt19937 rng(n * 31 + p.out0);
                std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
                for (float& x : arena) x = dist(rng);
                std::vector<float> expected = arena;

                PluginInstance plugin;
                plugin.controls = {0.35f, 1.1f, 0.6f, 0.0f};
                if (steady) plugin.run(0);
                const auto* rec = static_cast<const WetDryStereo*>(plugin.handle());
                const float from_a = rec->gain_a, from_b = rec->gain_b;
                PluginInstance probe;
                probe.controls = plugin.controls;
                probe.run(0);
                const auto* targets = static_cast<const WetDryStereo*>(probe.handle());

                const size_t out[2] = {size_t(p.out0), size_t(p.out1)};
                plugin.connect_audio(&arena[in[0]], &arena[in[1]], &arena[in[2]], &arena[in[3]],
                                     &arena[out[0]], &arena[out[1]]);
                plugin.run(n);
                mix_in_order(expected, in, out, n, from_a, targets->gain_a, from_b, targets->gain_b, steady);
                for (size_t i = 0; i < arena.size(); ++i) {
                    ASSERT_EQ(bits_of(arena[i]), bits_of(expected[i]))
                        << p.what << " (out_0 at " << p.out0 << ", out_1 at " << p.out1 << ") n " << n
                        << (steady ? " steady" : " ramp") << " at arena index " << i;
                }
            }
        }
    }
}

} // namespace
