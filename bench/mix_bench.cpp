// Nanoseconds per frame of the plugin, as a host runs it (the built module,
// loaded with dlopen, through its descriptor), beside the memory-traffic
// floor measured in the same run, and of each x86-64 build's block called
// directly (no plugin around it); and
// the fixed cost of a block, run(instance, 0), beside a literal scalar
// reading of the gain law compiled with hardware FMA. At the end a table
// gives every result as a ratio to the floor (the median of the repetitions,
// when there are several), and another the gain law's times side by side
// (the fastest of 25 repetitions). WDS_BENCH_BASELINE=path/to/other.so adds
// the plugin rows and the fixed cost of a block of another build of the
// module, measured in the same run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_loops.h"
#include "mixing/dispatch_x86.h"
#include "support/module_host.h"

namespace {

constexpr int64_t SIZES[] = {16, 64, 256, 1024, 4096};

// Four inputs and two outputs of n frames, each on its own cache lines.
struct Streams {
    explicit Streams(size_t n)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (auto& s : data) {
            s.resize(n + 16);
            for (float& x : s) x = dist(rng);
        }
    }
    float* at(int i) { return data[i].data(); }
    std::vector<float> data[6]; // a0 a1 b0 b1 o0 o1
};

void per_frame(benchmark::State& state)
{
    state.counters["ns/frame"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Floor(benchmark::State& state)
{
    const uint32_t n = state.range(0);
    Streams s(n);
    for (auto _ : state) {
        traffic_floor(s.at(0), s.at(1), s.at(2), s.at(3), s.at(4), s.at(5), n);
        benchmark::ClobberMemory();
    }
    per_frame(state);
}

enum class Case { steady, ramp, in_place };

void Plugin(benchmark::State& state, Case c, const LV2_Descriptor* descriptor)
{
    const uint32_t n = state.range(0);
    Streams s(n);
    PluginInstance plugin(descriptor);
    plugin.controls = {0.3f, 0.9f, 1.0f, 0.0f};
    if (c == Case::in_place) {
        plugin.connect_audio(s.at(0), s.at(1), s.at(2), s.at(3), s.at(0), s.at(1));
    } else {
        plugin.connect_audio(s.at(0), s.at(1), s.at(2), s.at(3), s.at(4), s.at(5));
    }
    plugin.run(0);
    bool flip = false;
    for (auto _ : state) {
        if (c == Case::ramp) plugin.controls.mix = (flip = !flip) ? 0.31f : 0.3f; // new targets every block
        plugin.run(n);
        benchmark::ClobberMemory();
    }
    per_frame(state);
}

// One build's whole block, steady or with a ramp over the first
// min(n, 64) frames and then the end gains (new targets every block), on
// the controls of the plugin rows.
void Kernel(benchmark::State& state, Case c, MixBlock* block)
{
    const uint32_t n = state.range(0);
    Streams s(n);
    const StereoBuffers buffers = {{s.at(0), s.at(1)}, {s.at(2), s.at(3)}, {s.at(4), s.at(5)}};
    StoredGains gains = {0.0f, 0.0f};
    float mix = 0.3f;
    block(buffers, mix, 0.9f, 1.0f, 0.0f, gains, 0);
    for (auto _ : state) {
        if (c == Case::ramp) mix = mix == 0.3f ? 0.31f : 0.3f;
        block(buffers, mix, 0.9f, 1.0f, 0.0f, gains, n);
        benchmark::ClobberMemory();
    }
    per_frame(state);
}

// The plain loop calling the C library's fmaf, on both channels.
void LibcFmaf(benchmark::State& state)
{
    const uint32_t n = state.range(0);
    Streams s(n);
    for (auto _ : state) {
        libc_fmaf_channel(s.at(0), s.at(2), s.at(4), n, 0.7f, 0.4f);
        libc_fmaf_channel(s.at(1), s.at(3), s.at(5), n, 0.7f, 0.4f);
        benchmark::ClobberMemory();
    }
    per_frame(state);
}

// Another build of the module, for the same rows side by side with this
// one: the module WDS_BENCH_BASELINE names, or none.
const LV2_Descriptor* baseline_descriptor()
{
    const char* path = std::getenv("WDS_BENCH_BASELINE");
    if (!path || !*path) return nullptr;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "WDS_BENCH_BASELINE: %s\n", dlerror());
        std::exit(1);
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    return entry ? entry(0) : nullptr;
}

// The gain law alone, on the controls of the plugin benchmarks (crossfade
// with an equal-power taper: both square roots): the module's fixed cost of
// a block, and the reference model's literal reading of the law, compiled
// with hardware FMA and called like a function.
const Controls GAIN_LAW_CONTROLS = {0.3f, 0.9f, 1.0f, 0.0f};

void GainLawRunZero(benchmark::State& state, const LV2_Descriptor* descriptor)
{
    PluginInstance plugin(descriptor);
    plugin.controls = GAIN_LAW_CONTROLS;
    for (auto _ : state) {
        plugin.run(0);
        benchmark::ClobberMemory();
    }
}

void GainLawReference(benchmark::State& state)
{
    Controls c = GAIN_LAW_CONTROLS;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(reference_gain_law_fma(c.mix, c.level, c.law, c.balance_mode));
    }
}

// The engine's block of no frames (the gain law and the stored targets),
// through the loader's choice, without the plugin around it.
void GainLawEngine(benchmark::State& state)
{
    Controls c = GAIN_LAW_CONTROLS;
    const StereoBuffers none = {};
    StoredGains gains = {0.0f, 0.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        mix_block(none, c.mix, c.level, c.law, c.balance_mode, gains, 0);
        benchmark::DoNotOptimize(gains);
    }
}

// Collects ns per frame by name and size, and prints them as ratios to the
// floor of the same size after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A call of a few nanoseconds is only ever slowed down by the
            // machine: the fastest of many repetitions counts. Elsewhere,
            // with repetitions, their median.
            if (run.run_name.function_name.rfind("gain law", 0) == 0) {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                    gain_law_[run.run_name.function_name] = run.GetAdjustedRealTime();
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const auto it = run.counters.find("ns/frame");
            if (it == run.counters.end() || run.run_name.args.empty()) continue;
            results_[run.run_name.function_name][std::stol(run.run_name.args)] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        print_gain_law();
        const auto floor = results_.find("floor");
        if (floor == results_.end()) return;
        std::printf("\n%-22s", "ratio to floor");
        for (int64_t n : SIZES) std::printf("%10lld", static_cast<long long>(n));
        std::printf("\n%-22s", "floor ns/frame");
        for (int64_t n : SIZES) std::printf("%10.3f", floor->second[n] * 1e9);
        for (const auto& [name, by_size] : results_) {
            if (name == "floor") continue;
            std::printf("\n%-22s", name.c_str());
            for (int64_t n : SIZES) {
                const auto r = by_size.find(n);
                if (r == by_size.end()) std::printf("%10s", "-");
                else std::printf("%10.2f", r->second / floor->second[n]);
            }
        }
        std::printf("\n");
    }

    static constexpr const char* REFERENCE_NAME = "gain law: reference, hardware FMA";

private:
    // Nanoseconds per call, and as a ratio to the reference.
    void print_gain_law() const
    {
        if (gain_law_.empty()) return;
        std::printf("\n%-40s%10s%10s\n", "fixed cost of a block", "ns", "ratio");
        const auto reference = gain_law_.find(REFERENCE_NAME);
        for (const auto& [name, ns] : gain_law_) {
            std::printf("%-40s%10.2f", name.c_str(), ns);
            if (reference != gain_law_.end()) std::printf("%10.2f", ns / reference->second);
            std::printf("\n");
        }
    }

    std::map<std::string, std::map<int64_t, double>> results_;
    std::map<std::string, double> gain_law_; // ns per call
};

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : SIZES) b->Arg(n);
}

void gain_law_repetitions(benchmark::internal::Benchmark* b)
{
    b->Repetitions(25)->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark(RatioReporter::REFERENCE_NAME, GainLawReference)->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("gain law: run(instance, 0)", GainLawRunZero, load_descriptor())
        ->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("gain law: mix_block(n = 0)", GainLawEngine)->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("floor", Floor)->Apply(sizes);
    benchmark::RegisterBenchmark("plugin steady", Plugin, Case::steady, load_descriptor())->Apply(sizes);
    benchmark::RegisterBenchmark("plugin ramp blocks", Plugin, Case::ramp, load_descriptor())->Apply(sizes);
    benchmark::RegisterBenchmark("plugin in place", Plugin, Case::in_place, load_descriptor())->Apply(sizes);
    if (const LV2_Descriptor* baseline = baseline_descriptor()) {
        benchmark::RegisterBenchmark("gain law: baseline run(instance, 0)", GainLawRunZero, baseline)
            ->Apply(gain_law_repetitions);
        benchmark::RegisterBenchmark("baseline steady", Plugin, Case::steady, baseline)->Apply(sizes);
        benchmark::RegisterBenchmark("baseline ramp blocks", Plugin, Case::ramp, baseline)->Apply(sizes);
        benchmark::RegisterBenchmark("baseline in place", Plugin, Case::in_place, baseline)->Apply(sizes);
    }
    struct Build { const char* name; bool runs_here; MixBlock* block; };
    const Build builds[] = {
        {"avx2", cpu_has_avx2_fma(), mix_block_avx2},
        {"sse2", true, mix_block_sse2},
    };
    for (const Build& b : builds) {
        if (!b.runs_here) continue;
        benchmark::RegisterBenchmark((std::string("kernel ") + b.name).c_str(), Kernel, Case::steady, b.block)
            ->Apply(sizes);
        benchmark::RegisterBenchmark((std::string("kernel ramp ") + b.name).c_str(), Kernel, Case::ramp, b.block)
            ->Apply(sizes);
    }
    // The plain loop calling the C library's fmaf, timed as a kernel.
    benchmark::RegisterBenchmark("libc fmaf loop", LibcFmaf)->Apply(sizes);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
