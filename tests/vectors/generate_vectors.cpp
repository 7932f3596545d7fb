// Writes the test vectors that hold the module to the same bits on every
// processor: sequences of blocks (controls, four input channels, block
// length) fed to one fresh instance, with the output bits that the
// one-sample-at-a-time reference model computes.
//
//   generate_vectors > tests/vectors/mix_vectors.txt   writes them anew
//   generate_vectors --check FILE                      exit status 1 unless FILE is what it writes
//
// Every value is drawn from integer arithmetic, so the file is the same
// whichever processor runs this. The format, one item a line, every float as
// the eight hex digits of its bits:
//
//   vector NAME MODE      MODE: ieee (gradual underflow) or flush (flush-to-zero)
//   block N MIX LEVEL LAW BALANCE_MODE
//   in_a_0 ...            N samples each: in_a_0 in_a_1 in_b_0 in_b_1 out_0 out_1
//   end
//
// An output that is not a number is written as 7fc00000, whatever NaN the
// processor produced.
//
// Flush-to-zero differs between processors in one sliver: an exact result
// just below the smallest normal float (2^-126 - 2^-151 up to 2^-126) rounds
// up to it, and x86-64, which decides flushing after rounding, keeps it,
// where AArch64, which decides before rounding, flushes it to zero. The
// flush vectors stay out of that sliver by construction: their samples are
// zeros, subnormals (flushed as operands on both), NaNs, infinities, ±1,
// ±FLT_MAX or values on a grid of 2^-27 or coarser; their levels and tapers
// are zero, special or at least 2^-4. Then every gain lies on a grid of
// 2^-81 and every exact product and sum on a grid of 2^-108, which has no
// point in the sliver. The one vector of deliberately tiny samples and gains
// keeps every product of tiny values below 2^-140, far under it.

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "reference/reference_model.h"
#include "support/floating_point.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

enum class Mode { ieee, flush };

// splitmix64: the same sequence on every processor.
struct Random {
    uint64_t state;

    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }

    template <size_t N> float pick(const float (&values)[N]) { return values[below(N)]; }

    // Uniform in [-scale, scale) on a grid of scale * 2^-23; exact for a
    // power-of-two scale.
    float uniform(float scale)
    {
        const int32_t k = static_cast<int32_t>(next() >> 40) - (1 << 23);
        return static_cast<float>(k) * 0x1p-23f * scale;
    }
    // Any bit pattern: NaNs of every payload, subnormals, huge values.
    float any_bits() { return float_of(static_cast<uint32_t>(next())); }
    // A power of two from 2^lo to 2^hi.
    float power_of_two(int lo, int hi) { return static_cast<float>(std::ldexp(1.0, lo + int(below(hi - lo + 1)))); }
};

// Samples that are the same under flush-to-zero on every processor.
const float SAFE_SPECIAL_SAMPLES[] = {NaN, -NaN, INF, -INF, 0.0f, -0.0f, 1.0f, -1.0f, FLT_MAX, -FLT_MAX,
                                      0x1p-149f, 0x1p-140f, -0x1.fffffcp-127f};

// A product of these two rounds up to the smallest normal float.
constexpr float JUST_BELOW_A = (1.0f - 0x1p-23f) * 0x1p-63f;
constexpr float JUST_BELOW_GAIN = (1.0f + 0x1p-23f) * 0x1p-63f;

const float IEEE_SPECIAL_SAMPLES[] = {NaN, -NaN, INF, -INF, 0.0f, -0.0f, 1.0f, -1.0f, FLT_MAX, -FLT_MAX,
                                      0x1p-149f, 0x1p-140f, -0x1.fffffcp-127f, 0x1p-126f, -0x1p-126f,
                                      0x1p-70f, 0x1.8p-64f, JUST_BELOW_A};

float sample(Random& r, Mode mode)
{
    switch (r.below(6)) {
    case 0: return mode == Mode::flush ? r.pick(SAFE_SPECIAL_SAMPLES) : r.pick(IEEE_SPECIAL_SAMPLES);
    case 1: return mode == Mode::flush ? r.uniform(r.power_of_two(-4, 3)) : r.any_bits();
    default: return r.uniform(2.0f);
    }
}

// Samples of magnitude 2^-72 to 2^-71 that underflow when mixed at gains
// of 2^-77 to 2^-70, among ordinary ones, zeros and subnormals.
float tiny_sample(Random& r)
{
    switch (r.below(5)) {
    case 0: return r.uniform(2.0f);
    case 1: return r.pick(SAFE_SPECIAL_SAMPLES);
    default: {
        const float x = r.uniform(0x1p-71f);
        return x == 0.0f || std::fabs(x) >= 0x1p-72f ? x : std::copysign(0x1p-72f, x);
    }
    }
}

struct Controls {
    float mix, level, law, balance_mode;
    bool operator==(const Controls& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

const float MIX_SPECIALS[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -3.0f, 7.0f, NaN, -NaN, INF, -INF,
                              0x1p-140f, 0x1p-100f, 0.99999994f, -0.99999994f};
const float LEVEL_SPECIALS[] = {0.0f, -0.0f, 1.0f, -1.0f, NaN, INF, -INF, 0x1p-140f, FLT_MAX};
const float LAW_SPECIALS[] = {0.0f, 1.0f, -0.0f, 2.0f, -INF, NaN, 0x1p-140f, 0.5f};
const float MODE_SPECIALS[] = {0.0f, 1.0f, 0.5f, 0.999f, 0.99999994f, 2.0f, -1.0f, NaN, INF, 0x1p-140f};

Controls random_controls(Random& r, Mode mode)
{
    Controls c;
    c.mix = r.one_in(3) ? r.pick(MIX_SPECIALS) : r.uniform(1.5f);
    c.balance_mode = r.one_in(2) ? r.pick(MODE_SPECIALS) : (r.one_in(2) ? 0.0f : 1.0f);
    if (mode == Mode::flush || !r.one_in(4)) {
        c.level = r.one_in(4) ? r.pick(LEVEL_SPECIALS) : r.uniform(4.0f);
        if (std::fabs(c.level) < 0x1p-4f && std::fabs(c.level) >= FLT_MIN) c.level = 0x1p-4f;
        c.law = r.one_in(3) ? r.pick(LAW_SPECIALS) : std::fabs(r.uniform(1.0f));
        if (c.law < 0x1p-4f && c.law >= FLT_MIN) c.law = 0x1p-4f;
    } else {
        c.level = r.any_bits();
        c.law = r.any_bits();
    }
    return c;
}

struct Block {
    uint32_t n;
    Controls controls;
    std::vector<float> in[4]; // in_a_0, in_a_1, in_b_0, in_b_1
    std::vector<float> out[2];
};

struct Vector {
    std::string name;
    Mode mode;
    std::vector<Block> blocks;
};

template <class Draw> Block make_block(uint32_t n, const Controls& c, Draw draw)
{
    Block b{n, c, {}, {}};
    for (auto& channel : b.in) {
        for (uint32_t i = 0; i < n; ++i) channel.push_back(draw());
    }
    return b;
}

// Runs the blocks through the reference model under the vector's mode.
void compute_outputs(Vector& v)
{
    ScopedFpMode mode(v.mode == Mode::flush ? LOAD_TIME_FP_CONTROL : IEEE_FP_CONTROL);
    reference::Gains stored = {1.0f, 1.0f};
    for (Block& b : v.blocks) {
        std::vector<float> in[4] = {b.in[0], b.in[1], b.in[2], b.in[3]};
        b.out[0].assign(b.n, 0.0f);
        b.out[1].assign(b.n, 0.0f);
        const reference::Ports ports = {{in[0].data(), in[1].data()},
                                        {in[2].data(), in[3].data()},
                                        {b.out[0].data(), b.out[1].data()}};
        const Controls& c = b.controls;
        reference::run_block(stored, c.mix, c.level, c.law, c.balance_mode, ports, b.n);
    }
}

// Every block length that matters to the four-wide path and the ramp, each
// once with new controls (a ramp) and once with the same ones (steady).
Vector block_lengths(Random& r, Mode mode)
{
    Vector v{"block_lengths", mode, {}};
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u,
                       66u, 100u, 129u}) {
        const Controls c = random_controls(r, mode);
        for (int repeat = 0; repeat < 2; ++repeat) v.blocks.push_back(make_block(n, c, [&] { return sample(r, mode); }));
    }
    return v;
}

// Controls of every kind, mostly in short blocks, now and then unchanged.
Vector control_values(Random& r, Mode mode)
{
    Vector v{"control_values", mode, {}};
    Controls c = random_controls(r, mode);
    for (int i = 0; i < 90; ++i) {
        if (!r.one_in(4)) c = random_controls(r, mode);
        v.blocks.push_back(make_block(r.below(10), c, [&] { return sample(r, mode); }));
    }
    return v;
}

// Long blocks: the four-wide path over many groups, ramped and steady.
Vector long_blocks(Random& r)
{
    Vector v{"long_blocks", Mode::ieee, {}};
    for (uint32_t n : {257u, 300u}) {
        const Controls c = random_controls(r, Mode::ieee);
        for (int repeat = 0; repeat < 2; ++repeat)
            v.blocks.push_back(make_block(n, c, [&] { return sample(r, Mode::ieee); }));
    }
    return v;
}

// Gains of 2^-70 and 2^-71, reached without a ramp, then ramps among them and
// back to unity: products of tiny samples underflow.
Vector tiny_values(Random& r, Mode mode)
{
    Vector v{"tiny_values", mode, {}};
    const Controls pair_a_only = {-1.0f, 0x1p-70f, 0.0f, 0.0f}; // gains 2^-70, 0
    const Controls centre = {0.0f, 0x1p-70f, 0.0f, 0.0f};       // gains 2^-71, 2^-71
    const Controls unity = {-1.0f, 1.0f, 0.0f, 0.0f};           // gains 1, 0
    const std::pair<uint32_t, Controls> blocks[] = {
        {0, pair_a_only}, {13, pair_a_only}, {16, centre}, {9, centre}, {70, unity}, {6, unity},
    };
    for (const auto& [n, c] : blocks) v.blocks.push_back(make_block(n, c, [&] { return tiny_sample(r); }));
    return v;
}

// A product that rounds up to the smallest normal float: the same on every
// processor in IEEE mode (and only there, see the top of this file).
Vector rounds_up_to_smallest_normal(Random& r)
{
    Vector v{"rounds_up_to_smallest_normal", Mode::ieee, {}};
    const Controls c = {-1.0f, JUST_BELOW_GAIN, 0.0f, 0.0f};
    v.blocks.push_back(make_block(0, c, [] { return 0.0f; }));
    v.blocks.push_back(make_block(11, c, [&] { return r.one_in(3) ? sample(r, Mode::ieee) : JUST_BELOW_A; }));
    return v;
}

std::vector<Vector> all_vectors()
{
    Random r{20261220};
    std::vector<Vector> vectors;
    for (Mode mode : {Mode::ieee, Mode::flush}) {
        vectors.push_back(block_lengths(r, mode));
        vectors.push_back(control_values(r, mode));
        vectors.push_back(tiny_values(r, mode));
    }
    vectors.push_back(long_blocks(r));
    vectors.push_back(rounds_up_to_smallest_normal(r));
    for (Vector& v : vectors) compute_outputs(v);
    return vectors;
}

void append_bits(std::string& text, float x)
{
    char word[10];
    std::snprintf(word, sizeof word, " %08x", bits_of(x));
    text += word;
}

std::string format(const std::vector<Vector>& vectors)
{
    static const char* const CHANNELS[] = {"in_a_0", "in_a_1", "in_b_0", "in_b_1", "out_0", "out_1"};
    std::string text = "# Wet/Dry Stereo test vectors, written by tests/vectors/generate_vectors.cpp\n";
    for (const Vector& v : vectors) {
        text += "vector " + v.name + (v.mode == Mode::flush ? " flush\n" : " ieee\n");
        for (const Block& b : v.blocks) {
            text += "block " + std::to_string(b.n);
            for (float x : {b.controls.mix, b.controls.level, b.controls.law, b.controls.balance_mode})
                append_bits(text, x);
            text += "\n";
            const std::vector<float>* channels[] = {&b.in[0], &b.in[1], &b.in[2], &b.in[3], &b.out[0], &b.out[1]};
            for (int ch = 0; ch < 6; ++ch) {
                text += CHANNELS[ch];
                // Which NaN an operation returns differs between processors;
                // any NaN matches any NaN, so outputs record one for all.
                for (float x : *channels[ch]) append_bits(text, ch >= 4 && x != x ? NaN : x);
                text += "\n";
            }
        }
        text += "end\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string text = format(all_vectors());
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (committed == text) return 0;
        std::fprintf(stderr, "%s differs from what the generator writes now\n", argv[2]);
        return 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--check FILE]\n", argv[0]);
        return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
