// The comparer the host tests judge hosts with, on outputs made up from a
// reference: what it must pass, and what it must fail with a message that
// says what is wrong (both counts for a wrong shape; a dropped or repeated
// cycle told apart from a wrong mix; a control change off a cycle boundary).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/float_wav.h"
#include "support/shell.h"

namespace {

constexpr uint16_t CHANNELS = 2;
constexpr size_t FRAMES = 4096, QUANTUM = 256;

using Frames = std::vector<float>; // interleaved, CHANNELS per frame

// A signal whose every frame differs from every other, as noise does.
Frames signal(float scale)
{
    Frames frames(FRAMES * CHANNELS);
    uint32_t state = 12345;
    for (float& x : frames) {
        state = state * 1664525u + 1013904223u;
        x = scale * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return frames;
}

// Frames first .. end - 1 of a signal, or that many silent frames.
Frames part(const Frames& of, size_t first, size_t end)
{
    return Frames(of.begin() + first * CHANNELS, of.begin() + end * CHANNELS);
}
Frames silence(size_t frames) { return Frames(frames * CHANNELS, 0.0f); }
Frames join(std::initializer_list<Frames> parts)
{
    Frames all;
    for (const Frames& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Case {
    const char* name;
    Frames output;
    uint16_t channels;
    std::string options;
    bool passes;
    std::vector<std::string> says;     // in its message
    std::vector<std::string> says_not; // nowhere in it
};

TEST(WavEqual, PassesWhatMatchesAndSaysWhatDoesNot)
{
    const Frames ref = signal(1.0f), other = signal(0.5f);
    Frames off_by_one_ulp = ref;
    off_by_one_ulp[3000 * CHANNELS + 1] = std::nextafter(off_by_one_ulp[3000 * CHANNELS + 1], 2.0f);
    Frames mono(FRAMES);
    for (size_t i = 0; i < FRAMES; ++i) mono[i] = ref[i * CHANNELS];
    const std::string recording = "--find-lag 2048 --quantum 256";
    const std::string change = recording + " --changed-to OTHER";
    // A cycle of glide at 1024 that matches neither reference.
    const Frames glide = part(signal(0.25f), 1024, 1024 + QUANTUM);

    const std::vector<Case> cases = {
        {"the same output", ref, CHANNELS, "", true, {"equal to the bit: 3840 frames of 2 channels from frame 256"}, {}},
        {"one sample an ulp off", off_by_one_ulp, CHANNELS, "", false, {"frame 3000 channel 1"}, {}},
        {"a mono output", mono, 1, "", false, {"1 channels, the reference 2"}, {}},
        {"a short output", part(ref, 0, 4000), CHANNELS, "", false, {"4000 frames, the reference 4096"}, {}},
        {"a recording two cycles late", join({silence(512), ref, silence(256)}), CHANNELS, recording, true,
         {"recorded 512 frames late"}, {}},
        {"a recording late by no whole cycle", join({silence(300), ref, silence(256)}), CHANNELS, recording, false,
         {"at no lag up to 2048 frames in whole cycles of 256"}, {}},
        {"a recording shorter than the reference", part(ref, 0, 1000), CHANNELS, recording, false,
         {"1000 frames, the reference 4096: it is shorter"}, {}},
        // A recording in cycles follows the host's slips by whole cycles and
        // compares every frame recorded; without cycles a slip fails.
        {"a dropped cycle: silence, then the signal on", join({silence(512), part(ref, 0, 2048), silence(256),
                                                              part(ref, 2048, FRAMES), silence(256)}),
         CHANNELS, recording, true, {"slipped 1 times", "0 frames missing, 0 recorded twice"}, {}},
        {"a lost cycle", join({silence(512), part(ref, 0, 2048), part(ref, 2304, FRAMES), silence(512)}), CHANNELS,
         recording, true, {"slipped 1 times", "256 frames missing"}, {}},
        {"silence in place of a cycle", join({silence(512), part(ref, 0, 2048), silence(256), part(ref, 2304, FRAMES),
                                              silence(256)}),
         CHANNELS, recording, true, {"slipped 1 times", "256 frames missing"}, {}},
        {"silence in place of part of a cycle", join({silence(512), part(ref, 0, 2048), silence(100),
                                                      part(ref, 2148, FRAMES), silence(256)}),
         CHANNELS, recording, false, {"slips at frame 2048", "the reference's frame 2148, 0 frames on time"}, {}},
        {"more lost than the recording's start", join({silence(512), part(ref, 0, 1024), part(ref, 2048, FRAMES),
                                                       silence(1024)}),
         CHANNELS, recording, true, {"slipped 1 times", "1024 frames missing"}, {}},
        {"the first cycles lost", join({silence(512), part(ref, 768, FRAMES), silence(1024)}), CHANNELS, recording,
         true, {"slipped 1 times", "512 frames missing", "recorded from the reference's frame 768 on"}, {}},
        {"the first cycles lost, then a wrong mix", join({silence(512), part(other, 768, FRAMES), silence(1024)}),
         CHANNELS, recording, false, {"at no lag"}, {}},
        {"the last cycles lost", join({silence(512), part(ref, 0, 3584), silence(1024)}), CHANNELS, recording, true,
         {"slipped 1 times", "512 frames missing"}, {}},
        {"a repeated cycle", join({silence(512), part(ref, 0, 2048), part(ref, 1792, FRAMES), silence(256)}),
         CHANNELS, recording, true, {"slipped 1 times", "256 recorded twice"}, {}},
        {"a dropped cycle, no cycles given", join({silence(512), part(ref, 0, 2048), silence(256),
                                                  part(ref, 2048, FRAMES), silence(256)}),
         CHANNELS, "--find-lag 2048", false,
         {"slips at frame 2048", "256 frames late", "dropped or repeated a cycle, not a wrong mix"}, {}},
        {"a slip by no whole cycle", join({silence(512), part(ref, 0, 2048), silence(100), part(ref, 2048, FRAMES),
                                           silence(256)}),
         CHANNELS, recording, false, {"slips at frame 2048", "100 frames late"}, {}},
        {"most cycles lost", join({silence(2560), part(ref, 0, 512), part(ref, 2560, FRAMES), silence(256)}),
         CHANNELS, "--find-lag 4096 --quantum 256", false, {"dropped 2048 of the 3840 frames"}, {}},
        {"a wrong mix in a recording", join({silence(512), part(ref, 0, 2048), part(other, 2048, FRAMES)}), CHANNELS,
         recording, false, {"frame 2048 channel 0"}, {"slips"}},
        {"a change on a cycle boundary", join({silence(512), part(ref, 0, 1024), glide, part(other, 1280, FRAMES)}),
         CHANNELS, change, true, {"to the change at frame 1024", "from frame 1280 to 4096", "recorded 512 frames late"},
         {}},
        {"a change within a cycle", join({silence(512), part(ref, 0, 1100), part(other, 1100, FRAMES)}), CHANNELS,
         change, false, {"frame 1100 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"a change after a dropped cycle", join({silence(512), part(ref, 0, 512), silence(256), part(ref, 512, 1024),
                                                 glide, part(other, 1280, FRAMES)}),
         CHANNELS, change, true, {"to the change at frame 1024", "slipped 1 times"}, {}},
        {"a change after silence in place of cycles", join({silence(512), part(ref, 0, 1024), silence(512), glide,
                                                            part(other, 1280, FRAMES)}),
         CHANNELS, change, true, {"to the change at frame 1024", "slipped 1 times"}, {}},
        {"a wrong mix after the change", join({silence(512), part(ref, 0, 1024), glide, part(other, 1280, 2048),
                                               part(ref, 2048, FRAMES)}),
         CHANNELS, change, false, {"frame 2048 channel 0", "(after the change at frame 1024)"}, {}},
        {"no second reference after the glide", join({silence(512), part(ref, 0, 1024), glide, part(ref, 1280, FRAMES)}),
         CHANNELS, change, false, {"frame 1024 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"no change", join({silence(512), ref}), CHANNELS, change, false, {"no change shows"}, {}},
    };

    const std::string dir = testing::TempDir() + "wav_equal_test/";
    shell("mkdir -p " + dir);
    write_float_wav(dir + "ref.wav", CHANNELS, ref);
    write_float_wav(dir + "other.wav", CHANNELS, other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_float_wav(dir + "out.wav", c.channels, c.output);
        std::string options = c.options;
        const size_t at = options.find("OTHER");
        if (at != std::string::npos) options.replace(at, 5, dir + "other.wav");
        const std::string said =
            shell(std::string(WDS_WAV_EQUAL) + " " + options + " " + dir + "ref.wav 256 " + dir + "out.wav 2>&1");
        EXPECT_EQ(said.find("[exit status") == std::string::npos, c.passes) << said;
        for (const std::string& s : c.says) EXPECT_NE(said.find(s), std::string::npos) << said;
        for (const std::string& s : c.says_not) EXPECT_EQ(said.find(s), std::string::npos) << said;
    }
    shell("rm -rf " + dir);
}

} // namespace
