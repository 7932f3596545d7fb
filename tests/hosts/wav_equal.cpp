// Compares a host's output with lv2apply's, bit for bit, from a given frame
// on: frames before FROM are skipped, since there a host's block length (the
// first block's glide) or its own fades make the output differ by design.
// Usage: wav_equal [--find-lag MAX] REFERENCE FROM OUTPUT...
// The output is one file with the reference's channels and length, or one
// mono file per channel (as a DAW records them). Exit status 0 when every
// sample from FROM on has the same bits and the reference is not silent
// there. With --find-lag the output is a recording, which may lag the
// reference by up to MAX frames either way (start late or early) and run on
// past the end: the lag is the one at which 64 frames from FROM match, and
// then every frame must.
// A recording made in real time can also jump in time, where the host lost
// or repeated a cycle: from some frame on it matches the reference at
// another lag. The signals the tests use (noise among them) match at one lag
// only, and a plugin, which keeps no past input, cannot shift its output in
// time; so where every frame matches at one lag or another, with a short
// gap at each jump, the recording is a faithful one with a broken timeline,
// not a wrong mix: exit status 3, the jumps listed. Any frame that matches at
// no lag, or a gap after which the recording matches at the same lag again,
// is a wrong mix (exit status 1).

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

// The reference's frames and the output's channels, with the comparison of
// frame i of the reference with frame i + lag of the output.
struct Compared {
    const std::vector<uint32_t>& ref;
    size_t channels;
    const std::vector<std::vector<uint32_t>>& out;

    size_t frames() const { return ref.size() / channels; }
    // Frame i + lag exists in the output.
    bool in_output(size_t i, long lag) const
    {
        const long at = static_cast<long>(i) + lag;
        return at >= 0 && static_cast<size_t>(at) < out[0].size();
    }
    bool frame_matches(size_t i, long lag) const
    {
        if (!in_output(i, lag)) return false;
        for (size_t c = 0; c < channels; ++c) {
            if (out[c][i + lag] != ref[i * channels + c]) return false;
        }
        return true;
    }
    bool matches(size_t from, size_t to, long lag) const
    {
        for (size_t i = from; i < to; ++i) {
            if (!frame_matches(i, lag)) return false;
        }
        return true;
    }
};

constexpr size_t PROBE = 64;
// The longest stretch of frames a jump in time may leave that match at no
// lag (the host's cycle, a fade it makes there).
constexpr size_t MAX_GAP = 8192;

// The first frame at or after `from` and before `to` (and a lag within
// max_lag either way) from which PROBE frames match; false if there is none.
bool find_match(const Compared& cmp, size_t from, size_t to, long max_lag, size_t& at, long& lag)
{
    for (at = from; at < to && at + PROBE <= cmp.frames(); ++at) {
        for (lag = -max_lag; lag <= max_lag; ++lag) {
            if (cmp.matches(at, at + PROBE, lag)) return true;
        }
    }
    return false;
}

void report_frame(const Compared& cmp, size_t i, long lag)
{
    if (!cmp.in_output(i, lag)) {
        std::fprintf(stderr, "wav_equal: the output ends before frame %zu of the reference\n", i);
        return;
    }
    for (size_t c = 0; c < cmp.channels; ++c) {
        const uint32_t want = cmp.ref[i * cmp.channels + c], got = cmp.out[c][i + lag];
        if (got != want) {
            std::fprintf(stderr, "wav_equal: frame %zu channel %zu is %.9g (0x%08x), the reference %.9g (0x%08x)\n", i,
                         c, float_of(got), got, float_of(want), want);
            return;
        }
    }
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
    const Compared cmp{ref_bits, ref.channels, out};
    if (from + PROBE > frames) {
        std::fprintf(stderr, "wav_equal: nothing to compare from frame %zu of %zu\n", from, frames);
        return 1;
    }
    if (!find_lag && have != frames) {
        std::fprintf(stderr, "wav_equal: the output has %zu frames, the reference %zu\n", have, frames);
        return 1;
    }
    long lag = 0;
    if (find_lag) {
        size_t at = 0;
        const long max = static_cast<long>(max_lag);
        if (!find_match(cmp, from, from + 1, max, at, lag)) {
            std::fprintf(stderr, "wav_equal: at no lag up to %zu frames either way does the output match from frame %zu",
                         max_lag, from);
            if (find_match(cmp, from, from + MAX_GAP, max, at, lag))
                std::fprintf(stderr, " (it does from frame %zu on, %ld frames late)", at, lag);
            std::fprintf(stderr, "\n");
            return 1;
        }
    }
    // Frame by frame; where a frame differs, the recording may have jumped
    // in time: the next frames that match, at any lag, within one gap.
    size_t audible = 0, jumps = 0;
    std::string timeline;
    for (size_t i = from; i < frames;) {
        if (cmp.frame_matches(i, lag)) {
            for (size_t c = 0; c < ref.channels; ++c) audible += !is_zero(float_of(ref_bits[i * ref.channels + c]));
            ++i;
            continue;
        }
        size_t at = 0;
        long then = 0;
        const bool resumes = find_lag && find_match(cmp, i, i + MAX_GAP, static_cast<long>(max_lag), at, then);
        if (!resumes || then == lag) {
            report_frame(cmp, i, lag);
            if (resumes)
                std::fprintf(stderr, "wav_equal: frames %zu to %zu differ, then the output matches again at the same "
                             "lag: a wrong mix, not a jump in time\n", i, at - 1);
            return 1;
        }
        ++jumps;
        timeline += "\n  at frame " + std::to_string(i) + " from " + std::to_string(lag) + " to " +
                    std::to_string(then) + " frames late, " + std::to_string(at - i) + " frames of the reference "
                    "missing there";
        lag = then;
        i = at;
    }
    if (audible == 0) {
        std::fprintf(stderr, "wav_equal: the reference is silent from frame %zu on: nothing is compared\n", from);
        return 1;
    }
    if (jumps > 0) {
        std::fprintf(stderr, "wav_equal: the recording jumps in time (jumps: %zu; a cycle the host lost or "
                     "repeated), and every other frame from frame %zu on is equal to the bit:%s\n", jumps, from, timeline.c_str());
        return 3;
    }
    std::printf("equal to the bit: %zu frames of %u channels from frame %zu", frames - from, ref.channels, from);
    if (find_lag && lag >= 0) std::printf(", recorded %ld frames late", lag);
    if (find_lag && lag < 0) std::printf(", recorded from frame %ld on", -lag);
    std::printf("\n");
    return 0;
}
