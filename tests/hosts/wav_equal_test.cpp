// wav_equal, the comparer of the host tests, tells a recording that jumps in
// time (a cycle the real-time host lost or repeated) from a wrong mix: each
// case makes a reference of noise, a recording of it as a host might make
// one (late, with a cycle dropped or repeated, with a sample or a stretch
// wrong) and checks wav_equal's verdict.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/float_wav.h"
#include "support/shell.h"

namespace {

constexpr size_t FRAMES = 20000, CHANNELS = 2, CYCLE = 256;

// Frames of noise: every stretch of 64 matches the reference at one lag only.
std::vector<float> noise(size_t frames)
{
    std::vector<float> samples(frames * CHANNELS);
    uint32_t state = 12345;
    for (float& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
    }
    return samples;
}

std::vector<float> frames_of(const std::vector<float>& samples, size_t first, size_t count)
{
    return {samples.begin() + first * CHANNELS, samples.begin() + (first + count) * CHANNELS};
}

std::vector<float> silence(size_t frames) { return std::vector<float>(frames * CHANNELS, 0.0f); }

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// wav_equal's exit status and what it printed, on a reference and a
// recording of it, comparing from frame 4096 with lags up to 4096.
std::string verdict(const std::vector<float>& ref, const std::vector<float>& recording)
{
    const std::string dir = ::testing::TempDir();
    write_float_wav(dir + "wav_equal_ref.wav", CHANNELS, ref);
    write_float_wav(dir + "wav_equal_rec.wav", CHANNELS, recording);
    return shell(std::string(WDS_WAV_EQUAL) + " --find-lag 4096 " + dir + "wav_equal_ref.wav 4096 " + dir +
                 "wav_equal_rec.wav 2>&1");
}

TEST(WavEqual, TellsAJumpInTimeFromAWrongMix)
{
    const std::vector<float> ref = noise(FRAMES);
    // Recorded 288 frames late, running on past the end.
    const std::vector<float> late = silence(288) + ref + silence(1000);
    std::vector<float> one_sample = late, gain = late, stretch = late;
    one_sample[(288 + 9000) * CHANNELS + 1] *= 0.5f;
    for (size_t i = (288 + 4096) * CHANNELS; i < gain.size(); ++i) gain[i] *= 0.99f;
    for (size_t i = (288 + 9000) * CHANNELS; i < (288 + 9000 + CYCLE) * CHANNELS; ++i) stretch[i] = 0.0f;
    struct Case { const char* what; std::vector<float> recording; const char* status; const char* says; };
    const Case cases[] = {
        {"recorded late", late, "", "recorded 288 frames late"},
        {"recording started late: the first frames missing", frames_of(ref, 100, FRAMES - 100) + silence(500), "",
         "recorded from frame 100 on"},
        {"a cycle lost at frame 9000",
         silence(288) + frames_of(ref, 0, 9000) + frames_of(ref, 9000 + CYCLE, FRAMES - 9000 - CYCLE) + silence(1000),
         "[exit status 768]", "at frame 9000 from 288 to 32 frames late, 256 frames of the reference missing"},
        {"a cycle repeated at frame 9000",
         silence(288) + frames_of(ref, 0, 9000) + frames_of(ref, 9000 - CYCLE, FRAMES - 9000 + CYCLE) + silence(1000),
         "[exit status 768]", "at frame 9000 from 288 to 544 frames late"},
        {"a cycle of silence, then the rest a cycle late",
         silence(288) + frames_of(ref, 0, 9000) + silence(CYCLE) + frames_of(ref, 9000, FRAMES - 9000) + silence(1000),
         "[exit status 768]", "from 288 to 544 frames late, 0 frames of the reference missing"},
        {"one sample wrong", one_sample, "[exit status 256]", "frame 9000 channel 1"},
        {"a cycle of silence in a timeline that does not jump", stretch, "[exit status 256]",
         "frames 9000 to 9255 differ, then the output matches again at the same lag"},
        {"every sample a little too quiet", gain, "[exit status 256]", "at no lag up to 4096 frames either way"},
        {"nothing but silence", silence(FRAMES + 1000), "[exit status 256]", "at no lag"},
    };
    for (const Case& c : cases) {
        const std::string out = verdict(ref, c.recording);
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ":\n" << out;
        if (*c.status)
            EXPECT_NE(out.find(c.status), std::string::npos) << c.what << ":\n" << out;
        else
            EXPECT_EQ(out.find("[exit status"), std::string::npos) << c.what << ":\n" << out;
    }
}

} // namespace
