// Many instances processing on many threads at once, all reading the same
// input buffers and the same control values, each writing its own outputs.
// Instances share nothing mutable, so every one must produce the model's
// result; under ThreadSanitizer this also proves that no instance touches
// memory another one writes.

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "differential/session.h"
#include "support/module_host.h"

namespace {

constexpr unsigned THREADS = 8;
constexpr unsigned INSTANCES_PER_THREAD = 4;
constexpr uint32_t FRAMES = 700;
constexpr unsigned BLOCKS = 400;

// The shared, read-only material: inputs and a table of control settings.
struct Shared {
    std::vector<float> in[4]; // a0 a1 b0 b1
    std::vector<std::array<float, 4>> settings;
};

Shared make_shared_material()
{
    Shared shared;
    differential::SeededChoices choices(4242);
    for (auto& buffer : shared.in) {
        buffer.resize(FRAMES);
        for (float& x : buffer) {
            x = choices.percent(3) ? choices.pick(differential::AWKWARD_SAMPLES) : choices.uniform(-1.0f, 1.0f);
        }
    }
    for (int i = 0; i < 16; ++i) {
        shared.settings.push_back({choices.uniform(-1.2f, 1.2f), choices.uniform(-1.5f, 1.5f),
                                   choices.uniform(-0.1f, 1.1f), i % 3 == 0 ? 1.0f : 0.0f});
    }
    return shared;
}

// One thread: its instances take turns, each walking the settings in its own
// order with its own block lengths. Returns the first mismatch, if any.
std::string work(const LV2_Descriptor* d, const Shared& shared, unsigned thread)
{
    struct Instance {
        LV2_Handle handle;
        std::vector<float> out[2], want[2];
        reference::Gains stored = {1.0f, 1.0f};
    };
    std::vector<Instance> instances(INSTANCES_PER_THREAD);
    for (Instance& inst : instances) {
        inst.handle = d->instantiate(d, 48000.0, "/nonexistent", nullptr);
        for (int ch = 0; ch < 2; ++ch) {
            inst.out[ch].resize(FRAMES);
            inst.want[ch].resize(FRAMES);
        }
        for (uint32_t p = 0; p < 4; ++p) {
            d->connect_port(inst.handle, 4 + p, const_cast<float*>(shared.in[p].data()));
        }
        d->connect_port(inst.handle, 8, inst.out[0].data());
        d->connect_port(inst.handle, 9, inst.out[1].data());
    }
    std::string failure;
    for (unsigned block = 0; block < BLOCKS && failure.empty(); ++block) {
        for (unsigned i = 0; i < INSTANCES_PER_THREAD && failure.empty(); ++i) {
            Instance& inst = instances[i];
            const unsigned k = (block / 3 + thread * 5 + i * 7) % shared.settings.size();
            const auto& c = shared.settings[k];
            for (uint32_t p = 0; p < 4; ++p) d->connect_port(inst.handle, p, const_cast<float*>(&c[p]));
            const uint32_t n = (block * 37 + thread * 11 + i * 3) % (FRAMES + 1);
            d->run(inst.handle, n);
            const reference::Ports ports = {{shared.in[0].data(), shared.in[1].data()},
                                            {shared.in[2].data(), shared.in[3].data()},
                                            {inst.want[0].data(), inst.want[1].data()}};
            reference::run_block(inst.stored, c[0], c[1], c[2], c[3], ports, n);
            for (int ch = 0; ch < 2 && failure.empty(); ++ch) {
                for (uint32_t j = 0; j < n; ++j) {
                    if (!same_sample(inst.out[ch][j], inst.want[ch][j])) {
                        failure = "thread " + std::to_string(thread) + " instance " + std::to_string(i) +
                                  " block " + std::to_string(block) + " channel " + std::to_string(ch) +
                                  " sample " + std::to_string(j);
                        break;
                    }
                }
            }
        }
    }
    for (Instance& inst : instances) d->cleanup(inst.handle);
    return failure;
}

TEST(Concurrency, ManyInstancesOnManyThreadsShareInputs)
{
    const LV2_Descriptor* d = load_descriptor();
    const Shared shared = make_shared_material();
    std::vector<std::string> failures(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] { failures[t] = work(d, shared, t); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
}

} // namespace
