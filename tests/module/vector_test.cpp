// The module against the committed test vectors (tests/vectors/), which the
// one-sample-at-a-time reference model wrote once: every output sample to
// the bit, any NaN matching any NaN, so that x86-64 and AArch64 give the
// same results. Each vector runs under the floating-point mode it was
// recorded in.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/floating_point.h"
#include "support/module_host.h"

namespace {

// Blocks of one vector run in file order on one plugin instance, so a block's expected output can
// depend on the blocks before it. Once read_vectors returns, every channel holds exactly n
// samples.
struct Block {
    uint32_t n = 0;
    float controls[4] = {}; // mix, level, law, balance_mode
    std::vector<float> channels[6]; // in_a_0, in_a_1, in_b_0, in_b_1, out_0, out_1
};

struct Vector {
    std::string name;
    bool flush = false;
    std::vector<Block> blocks;
};

// The position of a name here is its index in Block::channels, so the order must match; the test
// finds the recorded outputs at 4 and 5.
const char* const CHANNEL_NAMES[6] = {"in_a_0", "in_a_1", "in_b_0", "in_b_1", "out_0", "out_1"};

// Samples and controls are written as hexadecimal bit patterns, so signed zeros, subnormals and
// NaNs survive the text form; 3f800000 reads as 1.0f.
float read_bits(std::istream& in)
{
    std::string word;
    in >> word;
    return float_of(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
}

// Throws on anything it does not understand, naming the line.
std::vector<Vector> read_vectors(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<Vector> vectors;
    std::string line;
    int line_number = 0;
    bool open = false;
    while (std::getline(file, line)) {
        ++line_number;
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#') continue;
        const auto fail = [&](const std::string& why) {
            throw std::runtime_error(path + ":" + std::to_string(line_number) + ": " + why);
        };
        if (key == "vector") {
            Vector v;
            std::string mode;
            in >> v.name >> mode;
            if (mode != "ieee" && mode != "flush") fail("unknown mode " + mode);
            v.flush = mode == "flush";
            vectors.push_back(v);
            open = true;
        } else if (key == "end") {
            open = false;
        } else if (!open) {
            fail(key + " outside a vector");
        } else if (key == "block") {
            Block b;
            in >> b.n;
            for (float& c : b.controls) c = read_bits(in);
            vectors.back().blocks.push_back(b);
        } else {
            if (vectors.back().blocks.empty()) fail(key + " before a block");
            Block& b = vectors.back().blocks.back();
            int ch = 0;
            while (ch < 6 && key != CHANNEL_NAMES[ch]) ++ch;
            if (ch == 6) fail("unknown item " + key);
            // Samples are appended, so a channel given twice in a block of 4 ends up with 8 and is
            // rejected by the size check after the loop.
            for (uint32_t i = 0; i < b.n; ++i) b.channels[ch].push_back(read_bits(in));
            std::string rest;
            if (in >> rest) fail("more than " + std::to_string(b.n) + " samples");
        }
        // Looking for a surplus word at the end of a complete channel line sets both failbit and
        // eofbit, so a failure at end of line is accepted here.
        if (in.fail() && !in.eof()) fail("cannot read it");
    }
    if (open) throw std::runtime_error(path + ": the last vector has no end");
    // Channels may come in any order within a block, so missing ones can only be detected after
    // everything is read.
    for (const Vector& v : vectors) {
        for (const Block& b : v.blocks) {
            for (const auto& channel : b.channels) {
                if (channel.size() != b.n) throw std::runtime_error(v.name + ": a block lacks a channel");
            }
        }
    }
    return vectors;
}

TEST(Vectors, TheModuleGivesTheRecordedBitsOnThisProcessor)
{
    // Loading the module sets this thread's mode; each vector then sets its own.
    load_descriptor();
    const std::vector<Vector> vectors = read_vectors(WDS_VECTOR_FILE);
    size_t flush_vectors = 0, samples = 0;
    for (const Vector& v : vectors) {
        flush_vectors += v.flush;
        // Declared before the plugin, so the mode covers its construction, every run and its
        // destruction, and is restored before the next vector.
        ScopedFpMode mode(v.flush ? LOAD_TIME_FP_CONTROL : IEEE_FP_CONTROL);
        PluginInstance plugin;
        for (size_t k = 0; k < v.blocks.size(); ++k) {
            const Block& b = v.blocks[k];
            plugin.controls = {b.controls[0], b.controls[1], b.controls[2], b.controls[3]};
            // The fill value makes an output sample that run leaves unwritten show up as a
            // mismatch instead of passing as silence.
            std::vector<float> out0(b.n, -99.0f), out1(b.n, -99.0f);
            plugin.connect_audio(b.channels[0].data(), b.channels[1].data(), b.channels[2].data(),
                                 b.channels[3].data(), out0.data(), out1.data());
            plugin.run(b.n);
            for (uint32_t i = 0; i < b.n; ++i) {
                for (int ch = 0; ch < 2; ++ch) {
                    const float got = (ch == 0 ? out0 : out1)[i], want = b.channels[4 + ch][i];
                    // The first mismatch ends the whole test; hexfloat prints both values exactly,
                    // so a difference in the last bit is visible.
                    ASSERT_TRUE(same_sample(got, want))
                        << v.name << (v.flush ? " (flush)" : " (ieee)") << ", block " << k << " of " << b.n
                        << " samples, out_" << ch << "[" << i << "]: " << std::hexfloat << got << ", recorded "
                        << want;
                }
            }
            samples += 2 * b.n;
        }
    }
    // With no vectors the loops would compare nothing and pass, so these demand both modes and a
    // minimum of compared samples, where a block of 64 counts as 128.
    EXPECT_GT(flush_vectors, 0u);
    EXPECT_GT(vectors.size() - flush_vectors, 0u);
    EXPECT_GT(samples, 5000u);
}

} // namespace
