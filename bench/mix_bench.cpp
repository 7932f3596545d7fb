// Nanoseconds per frame of the plugin, as a host runs it (the built module,
// loaded with dlopen, through its descriptor), beside the memory-traffic
// floor measured in the same run, and of each x86-64 build's block called
// directly (no plugin around it); and
// the fixed cost of a block, run(instance, 0), beside a literal scalar
// reading of the gain law compiled with hardware FMA; and whole blocks
// against the fixed cost plus a plain loop of the same work. At the end a table
// gives every result as a ratio to the floor (the median of the repetitions,
// when there are several), and another the gain law's times side by side
// (the fastest of 25 repetitions), and a third the whole blocks in ns per
// block and as ratios to the fixed cost plus the plain loop (medians of 11
// repetitions), and a fourth blocks of lengths that are no multiple of 16
// against the block of the next multiple of 16 (the same way). WDS_BENCH_BASELINE=path/to/other.so adds
// the plugin rows and the fixed cost of a block of another build of the
// module, measured in the same run.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iterator>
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

// Whole blocks as a host runs them, against what they cannot do without:
// the block of no frames plus a plain loop of the same arithmetic
// (plain_loops.cpp). The six buffers are 64-byte aligned, either at six
// different offsets within a page or all at the start of a page, as JACK
// and PipeWire hand them out (where a store and a later load of another
// buffer may look alike to the processor: the same address bits 0-11).
constexpr int64_t BLOCK_SIZES[] = {16, 64, 128, 256, 1024};
enum class Layout { offsets, pages };
const char* const LAYOUT_NAMES[] = {"offsets", "pages"};

class Arena {
public:
    Arena(uint32_t n, Layout layout)
    {
        const size_t slot = (n * sizeof(float) + 2 * PAGE - 1) / PAGE * PAGE;
        memory_ = static_cast<float*>(std::aligned_alloc(PAGE, 6 * slot));
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (size_t i = 0; i < 6 * slot / sizeof(float); ++i) memory_[i] = dist(rng);
        for (int i = 0; i < 6; ++i) {
            const size_t offset = layout == Layout::offsets ? i * 5 * 64 : 0;
            at_[i] = memory_ + (i * slot + offset) / sizeof(float);
        }
    }
    ~Arena() { std::free(memory_); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    float* at(int i) const { return at_[i]; } // a0 a1 b0 b1 o0 o1
    PlainBuffers plain() const { return {at_[0], at_[1], at_[2], at_[3], at_[4], at_[5]}; }

private:
    static constexpr size_t PAGE = 4096;
    float* memory_;
    float* at_[6];
};

enum class BlockRow { zero, plain_steady, plain_ramp, steady, ramp };
const char* const BLOCK_ROW_NAMES[] = {"0-frame block", "plain loop", "plain ramp", "ours steady", "ours ramp"};

// A row's name; module is "" for this module, "baseline " for
// WDS_BENCH_BASELINE's.
std::string block_name(const char* module, const char* layout, BlockRow row)
{
    return std::string("blocks ") + module + layout + ": " + BLOCK_ROW_NAMES[static_cast<int>(row)];
}

void WholeBlock(benchmark::State& state, Layout layout, BlockRow row, const LV2_Descriptor* descriptor)
{
    const uint32_t n = state.range(0);
    Arena s(n, layout);
    PluginInstance plugin(descriptor);
    plugin.controls = {0.3f, 0.9f, 1.0f, 0.0f};
    plugin.connect_audio(s.at(0), s.at(1), s.at(2), s.at(3), s.at(4), s.at(5));
    plugin.run(0);
    const PlainBuffers plain = s.plain();
    // A ramp of the size a moving control makes.
    PlainRamp ramp = {0.70f, -0.0004f, 0.40f, 0.0003f};
    bool flip = false;
    for (auto _ : state) {
        switch (row) {
        case BlockRow::zero: plugin.run(0); break;
        case BlockRow::plain_steady: plain_steady(plain, n, 0.7f, 0.4f); break;
        case BlockRow::plain_ramp:
            ramp.start_a = (flip = !flip) ? 0.70f : 0.71f;
            plain_ramp(plain, n, ramp);
            break;
        case BlockRow::steady: plugin.run(n); break;
        case BlockRow::ramp:
            plugin.controls.mix = (flip = !flip) ? 0.31f : 0.3f;
            plugin.run(n);
            break;
        }
        benchmark::ClobberMemory();
    }
}

// Blocks of lengths that are no multiple of 16 (a host's odd block, or
// what is left of a longer one) against the block of the next multiple of
// 16 frames, which does more work: a block of a few frames short of it
// should cost no more. Steady and ramp, through the plugin as the whole
// blocks above, in both layouts, both lengths in the same run. The
// lengths around each group and loop, as in neon_block_mca.sh's table; 48,
// a multiple of 16, is left out.
constexpr int64_t ODD_LENGTHS[] = {1, 3, 7, 15, 17, 31, 33, 48, 50, 63, 65, 100, 127, 129, 255};
constexpr int64_t next_16(int64_t n) { return (n + 15) / 16 * 16; }
const char* const LENGTH_ROW_NAMES[] = {"steady", "ramp"};

// A row's name, as block_name's.
std::string length_name(const char* module, const char* layout, const char* row)
{
    return std::string("lengths ") + module + layout + ": " + row;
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
// through the loader's choice or one build's, without the plugin around it.
void GainLawEngine(benchmark::State& state, MixBlock* block)
{
    Controls c = GAIN_LAW_CONTROLS;
    const StereoBuffers none = {};
    StoredGains gains = {0.0f, 0.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        block(none, c.mix, c.level, c.law, c.balance_mode, gains, 0);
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
            // Whole blocks and the odd lengths: ns per block, not per frame.
            if (run.run_name.function_name.rfind("blocks ", 0) == 0 ||
                run.run_name.function_name.rfind("lengths ", 0) == 0) {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    blocks_[run.run_name.function_name][std::stol(run.run_name.args)] = run.GetAdjustedRealTime();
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
        print_blocks();
        print_lengths();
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

    // ns per block, and the steady and ramp blocks as ratios to the 0-frame
    // block plus the plain loop of the same work, for each layout.
    void print_blocks() const
    {
        if (blocks_.empty()) return;
        for (const char* module : {"", "baseline "}) {
            for (const char* layout : LAYOUT_NAMES) print_blocks(module, layout);
        }
    }

    // One module's table for one layout, under a heading for the first.
    void print_blocks(const char* module, const char* layout) const
    {
        const auto row = [&](BlockRow r) {
            const auto it = blocks_.find(block_name(module, layout, r));
            return it == blocks_.end() ? nullptr : &it->second;
        };
        const auto *zero = row(BlockRow::zero), *plain = row(BlockRow::plain_steady),
                   *plain_r = row(BlockRow::plain_ramp), *steady = row(BlockRow::steady),
                   *ramp = row(BlockRow::ramp);
        if (!zero || !plain || !plain_r || !steady || !ramp) return;
        if (layout == LAYOUT_NAMES[0]) {
            std::printf("\nwhole blocks of %s on %s, ns per block (medians); ratios to 0-frame block + "
                        "plain loop\n",
                        *module ? "the baseline" : "this module", processor_name().c_str());
        }
        std::printf("%-8s %8s %8s %8s %8s %8s %8s %8s %8s\n", layout, "frames", "plain", "p. ramp", "0-frame",
                    "steady", "ratio", "ramp", "ratio");
        for (int64_t n : BLOCK_SIZES) {
            const double z = zero->at(n);
            std::printf("%-8s %8lld %8.1f %8.1f %8.1f %8.1f %8.2f %8.1f %8.2f\n", "", static_cast<long long>(n),
                        plain->at(n), plain_r->at(n), z, steady->at(n), steady->at(n) / (z + plain->at(n)),
                        ramp->at(n), ramp->at(n) / (z + plain_r->at(n)));
        }
    }

    // The odd lengths: ns per block of n frames and of the next multiple of
    // 16, and their ratio, steady and ramp, for each module and layout; the
    // worst ratio of each column under the table.
    void print_lengths() const
    {
        for (const char* module : {"", "baseline "}) {
            bool heading = false;
            for (const char* layout : LAYOUT_NAMES) {
                const auto steady = blocks_.find(length_name(module, layout, LENGTH_ROW_NAMES[0]));
                const auto ramp = blocks_.find(length_name(module, layout, LENGTH_ROW_NAMES[1]));
                if (steady == blocks_.end() || ramp == blocks_.end()) continue;
                if (!heading) {
                    std::printf("\nblocks of n frames against the next multiple of 16 (m) of %s, ns per block "
                                "(medians); ratio n / m\n",
                                *module ? "the baseline" : "this module");
                    heading = true;
                }
                std::printf("%-8s %8s %8s %8s %8s %8s %8s %8s %8s\n", layout, "n", "m", "steady n", "steady m", "ratio",
                            "ramp n", "ramp m", "ratio");
                double worst[2] = {0, 0};
                for (int64_t n : ODD_LENGTHS) {
                    if (n % 16 == 0) continue;
                    const int64_t m = next_16(n);
                    const double rs = steady->second.at(n) / steady->second.at(m);
                    const double rr = ramp->second.at(n) / ramp->second.at(m);
                    worst[0] = std::max(worst[0], rs);
                    worst[1] = std::max(worst[1], rr);
                    std::printf("%-8s %8lld %8lld %8.1f %8.1f %8.2f %8.1f %8.1f %8.2f\n", "",
                                static_cast<long long>(n), static_cast<long long>(m), steady->second.at(n),
                                steady->second.at(m), rs, ramp->second.at(n), ramp->second.at(m), rr);
                }
                std::printf("%-8s %8s %8s %8s %8s %8.2f %8s %8s %8.2f\n", "", "worst", "", "", "", worst[0], "", "",
                            worst[1]);
            }
        }
    }

    static std::string processor_name()
    {
        std::string name = "this processor";
        if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "model name", 10) != 0) continue;
                const char* colon = std::strchr(line, ':');
                if (colon) name = std::string(colon + 2, std::strcspn(colon + 2, "\n"));
                break;
            }
            std::fclose(f);
        }
        return name;
    }

    std::map<std::string, std::map<int64_t, double>> blocks_; // ns per block
    std::map<std::string, std::map<int64_t, double>> results_;
    std::map<std::string, double> gain_law_; // ns per call
};

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : SIZES) b->Arg(n);
}

void block_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : BLOCK_SIZES) b->Arg(n);
    b->Repetitions(11);
}

// Each odd length and the next multiple of 16 after it, once each. Blocks
// of tens of nanoseconds: a twentieth of a second a repetition is a million
// of them, and keeps the 88 rows of 11 repetitions to about a minute.
void odd_lengths(benchmark::internal::Benchmark* b)
{
    std::vector<int64_t> lengths;
    for (int64_t n : ODD_LENGTHS) {
        if (n % 16 == 0) continue;
        lengths.push_back(n);
        lengths.push_back(next_16(n));
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (int64_t n : lengths) b->Arg(n);
    b->Repetitions(11)->MinTime(0.05);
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
    const LV2_Descriptor* const baseline = baseline_descriptor();
    benchmark::RegisterBenchmark(RatioReporter::REFERENCE_NAME, GainLawReference)->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("gain law: run(instance, 0)", GainLawRunZero, load_descriptor())
        ->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("gain law: mix_block(n = 0)", GainLawEngine, mix_block)->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("gain law: sse2 mix_block(n = 0)", GainLawEngine, mix_block_sse2)
        ->Apply(gain_law_repetitions);
    benchmark::RegisterBenchmark("floor", Floor)->Apply(sizes);
    benchmark::RegisterBenchmark("plugin steady", Plugin, Case::steady, load_descriptor())->Apply(sizes);
    benchmark::RegisterBenchmark("plugin ramp blocks", Plugin, Case::ramp, load_descriptor())->Apply(sizes);
    benchmark::RegisterBenchmark("plugin in place", Plugin, Case::in_place, load_descriptor())->Apply(sizes);
    if (baseline) {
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
    // Whole blocks: this module's, and the baseline's where there is one
    // (with its own plain loops, timed in the same run, for its ratios).
    for (const char* module : {"", "baseline "}) {
        const LV2_Descriptor* const descriptor = *module ? baseline : load_descriptor();
        if (!descriptor) continue;
        for (size_t l = 0; l < std::size(LAYOUT_NAMES); ++l) {
            for (size_t r = 0; r < std::size(BLOCK_ROW_NAMES); ++r) {
                const auto layout = static_cast<Layout>(l);
                const auto row = static_cast<BlockRow>(r);
                benchmark::RegisterBenchmark(block_name(module, LAYOUT_NAMES[l], row).c_str(),
                                             WholeBlock, layout, row, descriptor)
                    ->Apply(block_sizes);
            }
            const BlockRow length_rows[] = {BlockRow::steady, BlockRow::ramp};
            for (size_t r = 0; r < std::size(LENGTH_ROW_NAMES); ++r) {
                benchmark::RegisterBenchmark(length_name(module, LAYOUT_NAMES[l], LENGTH_ROW_NAMES[r]).c_str(),
                                             WholeBlock, static_cast<Layout>(l), length_rows[r], descriptor)
                    ->Apply(odd_lengths);
            }
        }
    }
    // The plain loop calling the C library's fmaf, timed as a kernel.
    benchmark::RegisterBenchmark("libc fmaf loop", LibcFmaf)->Apply(sizes);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
