// The module as a host loads it, against the reference model, bit for bit,
// over randomized runs with fixed seeds (see differential/session.h for what
// each block draws). WDS_DIFFERENTIAL_SCALE=k runs k times as many sessions.

#include <sys/mman.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "differential/session.h"
#include "support/module_host.h"

namespace {

using differential::SeededChoices;
using differential::Session;

// Sessions to run: `base` times WDS_DIFFERENTIAL_SCALE (a factor such as 10
// or 0.05; 1 if unset), at least one.
uint32_t sessions(uint32_t base)
{
    const char* value = std::getenv("WDS_DIFFERENTIAL_SCALE");
    const double k = value ? std::atof(value) : 1.0;
    const double n = base * k;
    return n >= 1.0 ? static_cast<uint32_t>(n) : 1;
}

// Sample rates a host may use; the plugin must not care.
constexpr double SAMPLE_RATES[] = {1.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0};

struct RunShape {
    uint32_t sessions, blocks, max_n;
};

// Sessions seeded first_seed, first_seed + 1, ..., spread over `threads`
// threads that run at the same time, each thread several instances in turn.
// The result lists every failing seed with its first mismatch.
std::vector<std::string> run_sessions(uint64_t first_seed, RunShape shape, unsigned threads)
{
    const LV2_Descriptor* descriptor = load_descriptor();
    std::vector<std::vector<std::string>> failures(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (uint32_t s = t; s < shape.sessions; s += threads) {
                const uint64_t seed = first_seed + s;
                SeededChoices choices(seed);
                const double rate = choices.pick(SAMPLE_RATES);
                Session session(descriptor, choices, shape.max_n, rate);
                const std::string failure = session.run(shape.blocks);
                if (!failure.empty()) failures[t].push_back("seed " + std::to_string(seed) + ", " + failure);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    std::vector<std::string> all;
    for (const auto& f : failures) all.insert(all.end(), f.begin(), f.end());
    return all;
}

void expect_no_failures(const std::vector<std::string>& failures)
{
    EXPECT_TRUE(failures.empty()) << failures.size() << " failing sessions, first: " << failures.front();
}

TEST(Differential, ModuleMatchesModelOnOneThread)
{
    expect_no_failures(run_sessions(1000, {sessions(200), 40, 2048}, 1));
}

TEST(Differential, ModuleMatchesModelOnSeveralThreadsAtOnce)
{
    expect_no_failures(run_sessions(50000, {sessions(400), 40, 4096}, 4));
}

// Hosts may hand a plugin blocks far longer than a period: up to 2^20
// samples here, around the sizes where the index arithmetic is largest.
TEST(Differential, BlocksUpTo2To20Samples)
{
    const LV2_Descriptor* descriptor = load_descriptor();
    constexpr uint32_t MAX = 1u << 20;
    SeededChoices choices(77);
    Session session(descriptor, choices, MAX);
    const float ramp_to_half[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float balance_nan_law[4] = {-0.25f, 1.5f, float_of(0x7FC00000), 1.0f};
    struct Block { uint32_t n; const float* controls; };
    const Block blocks[] = {
        {MAX, ramp_to_half},        // ramp over the first 64, then the end value
        {MAX, ramp_to_half},        // steady
        {MAX - 1, balance_nan_law}, // ramp, odd length
        {MAX - 3, balance_nan_law}, // steady, a tail of one
        {MAX, ramp_to_half},
    };
    for (const Block& b : blocks) {
        const std::string failure = session.run_block_of(b.n, b.controls);
        ASSERT_TRUE(failure.empty()) << failure;
    }
}

// The largest block a host can ask for, 2^32 - 1 samples (16 GiB), with all
// six ports on one buffer so that it fits in memory once: the index
// arithmetic must neither wrap nor stop short. Followed by an inaccessible
// page, so that a write past the end faults. Opt-in (WDS_HUGE_BLOCK=1),
// since it needs about 17 GiB of memory and a minute.
TEST(Differential, BlockOf2To32MinusOneSamples)
{
    if (!std::getenv("WDS_HUGE_BLOCK")) GTEST_SKIP() << "set WDS_HUGE_BLOCK=1 to run (needs ~17 GiB)";
    constexpr uint32_t N = 0xFFFFFFFFu;
    const size_t page = 4096, bytes = (size_t(N) * 4 + page - 1) / page * page;
    void* map = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    madvise(map, bytes, MADV_HUGEPAGE);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + bytes, page, PROT_NONE), 0);
    float* x = static_cast<float*>(map);

    // Samples are set in three windows (the rest stays zero): the start, the
    // middle around 2^31 and the end. The model computes each window from
    // the same values; a window past the ramp gets 64 leading samples so
    // that it sees the end gain, as every sample from 64 on does.
    constexpr uint32_t W = 4096;
    const uint32_t windows[] = {0, (1u << 31) - W / 2, N - W};
    SeededChoices choices(99);
    for (uint32_t start : windows) {
        for (uint32_t i = 0; i < W; ++i) {
            x[size_t(start) + i] = choices.percent(5) ? choices.pick(differential::AWKWARD_SAMPLES)
                                                      : choices.uniform(-1.0f, 1.0f);
        }
    }
    PluginInstance plugin;
    plugin.controls = {0.3f, 0.9f, 0.5f, 0.0f};
    plugin.connect_audio(x, x, x, x, x, x);
    for (bool ramp : {true, false}) {
        SCOPED_TRACE(ramp ? "ramp" : "steady");
        std::vector<std::vector<float>> want;
        for (uint32_t start : windows) {
            const uint32_t lead = start == 0 ? 0 : 64;
            std::vector<float> local(lead + W, 0.0f);
            std::memcpy(local.data() + lead, x + start, W * 4);
            reference::Gains gains = ramp ? reference::Gains{1.0f, 1.0f}
                                          : reference::gain_law(0.3f, 0.9f, 0.5f, 0.0f);
            float* l = local.data();
            reference::run_block(gains, 0.3f, 0.9f, 0.5f, 0.0f, {{l, l}, {l, l}, {l, l}}, lead + W);
            want.emplace_back(local.begin() + lead, local.end());
        }
        plugin.run(N);
        for (size_t w = 0; w < 3; ++w) {
            for (uint32_t i = 0; i < W; ++i) {
                ASSERT_TRUE(same_sample(x[size_t(windows[w]) + i], want[w][i]))
                    << "index " << size_t(windows[w]) + i;
            }
        }
    }
    munmap(map, bytes + page);
}

} // namespace
