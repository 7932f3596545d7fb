// Compares a host's output with lv2apply's, bit for bit, from a given frame
// on: frames before FROM are skipped, since there a host's block length (the
// first block's glide) or its own fades make the output differ by design.
// Usage: wav_equal [--find-lag MAX] REFERENCE FROM OUTPUT...
// The output is one file with the reference's channels and length, or one
// mono file per channel (as a DAW records them). Exit status 0 when every
// sample from FROM on has the same bits and the reference is not silent
// there. With --find-lag the output is a recording, which may start up to
// MAX frames late and run on past the end: the lag is the first at which 64
// frames from FROM match, and then every frame must.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/float_wav.h"
#include "support/floating_point.h"

namespace {

bool fail(const std::string& message)
{
    std::fprintf(stderr, "wav_equal: %s\n", message.c_str());
    return false;
}

bool read(const char* path, FloatWav& wav)
{
    const std::string wrong = read_float_wav(path, wav);
    return wrong.empty() || fail(wrong);
}

// Bit patterns, so that every comparison is one of bits.
std::vector<uint32_t> bits_of(const std::vector<float>& samples)
{
    std::vector<uint32_t> bits(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) bits[i] = ::bits_of(samples[i]);
    return bits;
}

// The output's samples by channel: from one file with every channel, or one
// mono file per channel.
bool read_output(char** paths, int count, uint16_t channels, std::vector<std::vector<uint32_t>>& out)
{
    out.assign(channels, {});
    FloatWav wav;
    if (count == 1) {
        if (!read(paths[0], wav)) return false;
        if (wav.channels != channels) return fail(std::string(paths[0]) + " has another number of channels");
        for (size_t i = 0; i < wav.samples.size(); ++i) out[i % channels].push_back(::bits_of(wav.samples[i]));
        return true;
    }
    if (count != channels) return fail("give one output file, or one mono file per channel");
    for (int c = 0; c < count; ++c) {
        if (!read(paths[c], wav)) return false;
        if (wav.channels != 1) return fail(std::string(paths[c]) + " is not mono");
        if (c > 0 && wav.samples.size() != out[0].size()) return fail("the output files differ in length");
        out[c] = bits_of(wav.samples);
    }
    return true;
}

bool matches(const std::vector<uint32_t>& ref, size_t channels, const std::vector<std::vector<uint32_t>>& out,
             size_t lag, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            if (out[c][i + lag] != ref[i * channels + c]) return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool find_lag = argc > 2 && std::strcmp(argv[1], "--find-lag") == 0;
    const size_t max_lag = find_lag ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (find_lag) {
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: wav_equal [--find-lag MAX] REFERENCE FROM OUTPUT...\n");
        return 2;
    }
    FloatWav ref;
    std::vector<std::vector<uint32_t>> out;
    if (!read(argv[1], ref) || !read_output(argv + 3, argc - 3, ref.channels, out)) return 1;
    const std::vector<uint32_t> ref_bits = bits_of(ref.samples);
    const size_t from = std::strtoul(argv[2], nullptr, 10), frames = ref.frames(), have = out[0].size();
    constexpr size_t PROBE = 64;
    if (from + PROBE > frames) {
        std::fprintf(stderr, "wav_equal: nothing to compare from frame %zu of %zu\n", from, frames);
        return 1;
    }
    if (!find_lag && have != frames) {
        std::fprintf(stderr, "wav_equal: the output has %zu frames, the reference %zu\n", have, frames);
        return 1;
    }
    size_t lag = 0;
    while (find_lag && lag <= max_lag && (frames + lag > have || !matches(ref_bits, ref.channels, out, lag, from, from + PROBE))) ++lag;
    if (lag > max_lag) {
        std::fprintf(stderr, "wav_equal: at no lag up to %zu frames does the output match from frame %zu\n", max_lag,
                     from);
        return 1;
    }
    size_t audible = 0;
    for (size_t i = from; i < frames; ++i) {
        for (size_t c = 0; c < ref.channels; ++c) {
            const uint32_t want = ref_bits[i * ref.channels + c], got = out[c][i + lag];
            if (got != want) {
                std::fprintf(stderr, "wav_equal: frame %zu channel %zu is %.9g (0x%08x), the reference %.9g (0x%08x)\n",
                             i, c, float_of(got), got, float_of(want), want);
                return 1;
            }
            audible += !is_zero(float_of(want));
        }
    }
    if (audible == 0) {
        std::fprintf(stderr, "wav_equal: the reference is silent from frame %zu on: nothing is compared\n", from);
        return 1;
    }
    std::printf("equal to the bit: %zu frames of %u channels from frame %zu", frames - from, ref.channels, from);
    if (find_lag) std::printf(", recorded %zu frames late", lag);
    std::printf("\n");
    return 0;
}
