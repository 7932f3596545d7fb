// The comparer the host tests judge hosts with, on outputs made up from a
// reference: what it must pass, and what it must fail with a message that
// says what is wrong (both counts for a wrong shape; a control change off a
// cycle boundary). A recording that slips in time (a cycle the real-time host
// lost, left silent or repeated) must be told from a wrong mix: exit status 3
// with the slips listed, where every frame recorded is equal to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/float_wav.h"
#include "support/shell.h"

namespace {

// Builds noise in memory, cuts and pastes it into made-up recordings, writes them as WAV files and
// runs the comparer on each as a separate process. The small helpers count in frames and return
// interleaved samples, so a recording reads as a list of pieces in time order. One table holds the
// recordings with the options, the expected exit status and the expected message fragments, and a
// single loop runs it. Both reference files are written once before the loop, while the output
// file is overwritten for each case, so the cases must run one after the other.
constexpr uint16_t CHANNELS = 2;
// 4096 frames are 16 cycles of 256. The cases spell out many positions, the option text and the
// expected messages as plain numbers (2304 is 2048 plus one cycle, 3840 is 4096 less the 256
// frames skipped), so changing either constant means changing those too.
constexpr size_t FRAMES = 4096, QUANTUM = 256;

using Frames = std::vector<float>; // interleaved, CHANNELS per frame

// A signal whose every frame differs from every other, as noise does: every
// stretch of 64 frames matches the reference at one lag only.
Frames signal(float scale)
{
    // The seed is fixed, so two calls give the same noise at different loudness. A scaled copy
    // thus stands for the same sound mixed with another gain, lined up frame by frame with the
    // original.
    Frames frames(FRAMES * CHANNELS);
    uint32_t state = 12345;
    for (float& x : frames) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on; a signed type would
        // overflow with undefined behaviour.
        state = state * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, which a float holds exactly, and the division by 2 to
        // the 24th brings them into 0 up to but not including 1. Before scaling, samples therefore
        // lie from -0.5 up to just below 0.5.
        x = scale * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return frames;
}

// Frames first .. end - 1 of a signal, or that many silent frames.
Frames part(const Frames& of, size_t first, size_t end)
{
    // Both bounds are frames, multiplied by the channel count to reach samples, so a cut never
    // splits a frame. They must satisfy first <= end <= the signal's frames, as nothing checks
    // them: part(ref, 2000, 2256) copies samples 4000 to 4511.
    return Frames(of.begin() + first * CHANNELS, of.begin() + end * CHANNELS);
}
// Exact zeros, which the comparer takes for frames the host did not record, unlike merely quiet
// samples.
Frames silence(size_t frames) { return Frames(frames * CHANNELS, 0.0f); }
Frames join(std::initializer_list<Frames> parts)
{
    // Each piece's position in the output follows from the lengths before it, and that sets the
    // lag. After silence(512), reference frame 0 sits at output frame 512; leaving out 256 frames
    // later on lowers the lag to 256 from there.
    Frames all;
    for (const Frames& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// wav_equal's exit status: 0 equal, 1 a wrong mix (or shape), 3 a faithful
// recording that slips in time.
enum Status { EQUAL = 0, WRONG = 1, SLIPS = 3 };

// One run of the comparer and what it must report. The fragments are looked up separately as plain
// substrings, so their order in the message is not checked.
struct Case {
    const char* name;
    Frames output;
    // Goes into the output file's header; the mono case sets 1 here, while the references keep
    // CHANNELS.
    uint16_t channels;
    // Placed before the reference's path on the command line. The word OTHER stands for the second
    // reference's path, which is known only once the directory is set up.
    std::string options;
    Status status;
    std::vector<std::string> says;     // in its message
    std::vector<std::string> says_not; // nowhere in it
};

TEST(WavEqual, PassesWhatMatchesAndSaysWhatDoesNot)
{
    // The half-scale signal plays the mix after a control change. Halving a float changes its
    // exponent, so every nonzero sample differs in its bits from the first reference.
    const Frames ref = signal(1.0f), other = signal(0.5f);
    Frames off_by_one_ulp = ref;
    // The samples are all below 2, so this steps up to the next float: the smallest change there
    // is, which a comparison with a tolerance would let through.
    off_by_one_ulp[3000 * CHANNELS + 1] = std::nextafter(off_by_one_ulp[3000 * CHANNELS + 1], 2.0f);
    Frames mono(FRAMES);
    for (size_t i = 0; i < FRAMES; ++i) mono[i] = ref[i * CHANNELS];
    // As Ardour records: late by its alignment, no whole number of cycles,
    // with no cycle length given.
    const std::string daw = "--find-lag 2048";
    // The lag of 288 is one cycle of 256 plus 32 frames, so it passes only where no cycle length
    // is given. The 1000 silent frames at the end stand for a recording that runs on after the
    // signal.
    const Frames late = join({silence(288), ref, silence(1000)});
    Frames one_sample = late, gain = late, silent_stretch = late;
    // Output frame 288 + 2000 holds the reference's frame 2000, the number the message must give.
    // The altered frame is not silent and is found nowhere in the reference, so it counts as a
    // wrong mix although the frames after it match again.
    one_sample[(288 + 2000) * CHANNELS + 1] *= 0.5f;
    // The reference's first 256 frames stay intact, so the lag of 288 is still found from them and
    // the failure is reported at frame 256, the first one compared.
    for (size_t i = (288 + 256) * CHANNELS; i < gain.size(); ++i) gain[i] *= 0.99f;
    Frames quiet_from_the_start = gain;
    // With the intact frames silenced as well, nothing is left to fix the lag by, so the same gain
    // error must fail earlier, in the search for the start.
    std::fill(quiet_from_the_start.begin(), quiet_from_the_start.begin() + (288 + 256) * CHANNELS, 0.0f);
    // The signal goes on at the same lag after the gap, so time did not slip. Without a cycle
    // length this must count as a wrong mix, even though the gap is as long as a cycle.
    for (size_t i = (288 + 2000) * CHANNELS; i < (288 + 2000 + QUANTUM) * CHANNELS; ++i) silent_stretch[i] = 0.0f;
    // As PipeWire records: in cycles of 256.
    const std::string recording = "--find-lag 2048 --quantum 256";
    // Extends the options with a cycle length because the comparer accepts a second reference only
    // with one that is at least as long as the glide.
    const std::string change = recording + " --changed-to OTHER";
    // A cycle of glide at 1024 that matches neither reference.
    const Frames glide = part(signal(0.25f), 1024, 1024 + QUANTUM);

    // With --find-lag an output shorter than 4096 frames fails on its length alone, so cases that
    // drop frames are padded with silence where needed to reach the check they are meant for. The
    // limit on losses is tried with 2048 frames missing of 3840: twice 2048 is 4096, more than
    // 3840, so the status is WRONG although every recorded frame matches.
    const std::vector<Case> cases = {
        {"the same output", ref, CHANNELS, "", EQUAL, {"equal to the bit: 3840 frames of 2 channels from frame 256"},
         {}},
        {"one sample an ulp off", off_by_one_ulp, CHANNELS, "", WRONG, {"frame 3000 channel 1"}, {}},
        {"a mono output", mono, 1, "", WRONG, {"1 channels, the reference 2"}, {}},
        {"a short output", part(ref, 0, 4000), CHANNELS, "", WRONG, {"4000 frames, the reference 4096"}, {}},

        // Recordings without a cycle length: the lag is any number of
        // frames either way, a slip any jump in time.
        {"recorded late", late, CHANNELS, daw, EQUAL, {"recorded 288 frames late"}, {}},
        {"recording started late: the first frames missing", join({part(ref, 100, FRAMES), silence(500)}), CHANNELS,
         daw, EQUAL, {"recorded from frame 100 on"}, {}},
        {"a cycle lost at frame 2000",
         join({silence(288), part(ref, 0, 2000), part(ref, 2000 + QUANTUM, FRAMES), silence(1000)}), CHANNELS, daw,
         SLIPS, {"slips: 1", "at frame 2000: from 288 frames late to 32 frames late, 256 frames of the reference missing"},
         {}},
        {"a cycle repeated at frame 2000",
         join({silence(288), part(ref, 0, 2000), part(ref, 2000 - QUANTUM, FRAMES), silence(1000)}), CHANNELS, daw,
         SLIPS, {"at frame 2000: from 288 frames late to 544 frames late, 256 frames recorded twice"}, {}},
        {"a cycle of silence, then the rest a cycle late",
         join({silence(288), part(ref, 0, 2000), silence(QUANTUM), part(ref, 2000, FRAMES), silence(1000)}), CHANNELS,
         daw, SLIPS, {"at frame 2000: from 288 frames late to 544 frames late, no frame of the reference missing"}, {}},
        {"one sample wrong in a recording", one_sample, CHANNELS, daw, WRONG, {"frame 2000 channel 1"}, {"slips"}},
        {"a cycle of silence in a timeline that does not slip", silent_stretch, CHANNELS, daw, WRONG,
         {"frames 2000 to 2255 differ (silence), then the output matches again at the same lag: a wrong mix"}, {}},
        {"silence to the end", join({silence(288), part(ref, 0, 3584), silence(1000)}), CHANNELS, daw, WRONG,
         {"frame 3584 channel 0", "silent from there to its end"}, {}},
        {"every sample a little too quiet", gain, CHANNELS, daw, WRONG, {"frame 256 channel 0"}, {"slips"}},
        {"every sample a little too quiet from the start", quiet_from_the_start,
         CHANNELS, daw, WRONG, {"at no lag up to 2048 frames either way does the output match from frame 256"}, {}},
        {"nothing but silence", silence(FRAMES + 1000), CHANNELS, daw, WRONG, {"at no lag"}, {}},

        // Recordings in cycles: lags of whole cycles; the host drops, leaves
        // silent or repeats whole cycles at a cycle's start.
        {"a recording two cycles late", join({silence(512), ref, silence(256)}), CHANNELS, recording, EQUAL,
         {"recorded 512 frames late"}, {}},
        {"a recording late by no whole cycle", join({silence(300), ref, silence(256)}), CHANNELS, recording, WRONG,
         {"at no lag up to 2048 frames either way in whole cycles of 256"}, {}},
        {"a recording shorter than the reference", part(ref, 0, 1000), CHANNELS, recording, WRONG,
         {"1000 frames, the reference 4096: it is shorter"}, {}},
        {"a dropped cycle: silence, then the signal on", join({silence(512), part(ref, 0, 2048), silence(256),
                                                              part(ref, 2048, FRAMES), silence(256)}),
         CHANNELS, recording, SLIPS, {"slips: 1", "0 frames of the reference missing, 0 recorded twice"}, {}},
        {"a lost cycle", join({silence(512), part(ref, 0, 2048), part(ref, 2304, FRAMES), silence(512)}), CHANNELS,
         recording, SLIPS, {"slips: 1", "256 frames of the reference missing"}, {}},
        {"silence in place of a cycle", join({silence(512), part(ref, 0, 2048), silence(256), part(ref, 2304, FRAMES),
                                              silence(256)}),
         CHANNELS, recording, SLIPS, {"slips: 1", "silence in place of frames 2048 to 2303"}, {}},
        {"silence in place of part of a cycle", join({silence(512), part(ref, 0, 2048), silence(100),
                                                      part(ref, 2148, FRAMES), silence(256)}),
         CHANNELS, recording, WRONG, {"frames 2048 to 2147 differ (silence, not whole cycles of 256)"}, {}},
        {"more lost than the recording's start", join({silence(512), part(ref, 0, 1024), part(ref, 2048, FRAMES),
                                                       silence(1024)}),
         CHANNELS, recording, SLIPS, {"slips: 1", "1024 frames of the reference missing"}, {}},
        {"the first cycles lost", join({silence(512), part(ref, 768, FRAMES), silence(1024)}), CHANNELS, recording,
         SLIPS, {"slips: 1", "512 frames of the reference missing", "at frame 256: silence in place of frames 256 to 767"},
         {}},
        {"the first cycles lost, then a wrong mix", join({silence(512), part(other, 768, FRAMES), silence(1024)}),
         CHANNELS, recording, WRONG, {"at no lag"}, {}},
        {"the last cycles lost", join({silence(512), part(ref, 0, 3584), silence(1024)}), CHANNELS, recording, SLIPS,
         {"slips: 1", "512 frames of the reference missing"}, {}},
        {"the first cycle recorded, the next one lost", join({silence(512), part(ref, 0, 256),
                                                               part(ref, 512, FRAMES), silence(512)}),
         CHANNELS, recording, SLIPS,
         {"slips: 1", "at frame 256: from 512 frames late to 256 frames late, 256 frames of the reference missing"},
         {}},
        {"the first cycle wrong, the next one lost", join({silence(512), part(other, 0, 256),
                                                            part(ref, 512, FRAMES), silence(512)}),
         CHANNELS, recording, WRONG, {"at no lag", "it does from frame 512 on"}, {}},
        {"a repeated cycle", join({silence(512), part(ref, 0, 2048), part(ref, 1792, FRAMES), silence(256)}),
         CHANNELS, recording, SLIPS, {"slips: 1", "256 recorded twice"}, {}},
        {"a slip by no whole cycle", join({silence(512), part(ref, 0, 2048), silence(100), part(ref, 2048, FRAMES),
                                           silence(256)}),
         CHANNELS, recording, WRONG, {"slips at frame 2048 from 512 frames late to 612 frames late", "whole cycles"},
         {}},
        {"most cycles lost", join({silence(2560), part(ref, 0, 512), part(ref, 2560, FRAMES), silence(256)}),
         CHANNELS, "--find-lag 4096 --quantum 256", WRONG, {"dropped 2048 of the 3840 frames"}, {}},
        {"a wrong mix in a recording", join({silence(512), part(ref, 0, 2048), part(other, 2048, FRAMES)}), CHANNELS,
         recording, WRONG, {"frame 2048 channel 0"}, {"slips"}},

        // A control change during the recording.
        {"a change on a cycle boundary", join({silence(512), part(ref, 0, 1024), glide, part(other, 1280, FRAMES)}),
         CHANNELS, change, EQUAL,
         {"to the change at frame 1024", "from frame 1280 to 4096", "recorded 512 frames late"}, {}},
        {"a change within a cycle", join({silence(512), part(ref, 0, 1100), part(other, 1100, FRAMES)}), CHANNELS,
         change, WRONG, {"frame 1100 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"a change after a dropped cycle", join({silence(512), part(ref, 0, 512), silence(256), part(ref, 512, 1024),
                                                 glide, part(other, 1280, FRAMES)}),
         CHANNELS, change, SLIPS, {"to the change at frame 1024", "slips: 1"}, {}},
        {"a change after silence in place of cycles", join({silence(512), part(ref, 0, 1024), silence(512), glide,
                                                            part(other, 1280, FRAMES)}),
         CHANNELS, change, SLIPS, {"to the change at frame 1024", "slips: 1"}, {}},
        {"a change after silence at the same lag", join({silence(512), part(ref, 0, 768), silence(256), glide,
                                                         part(other, 1280, FRAMES)}),
         CHANNELS, change, SLIPS, {"to the change at frame 1024", "silence in place of frames 768 to 1023"}, {}},
        {"a change whose glide falls in silence", join({silence(512), part(ref, 0, 768), silence(512),
                                                        part(other, 1280, FRAMES)}),
         CHANNELS, change, SLIPS,
         {"to the change at frame 1024 or before (its glide in a cycle the recording lacks)",
          "silence in place of frames 768 to 1279"},
         {}},
        {"a change whose glide is in a lost cycle", join({silence(512), part(ref, 0, 1024),
                                                           part(other, 1280, FRAMES), silence(256)}),
         CHANNELS, change, SLIPS,
         {"to the change at frame 1024 or before (its glide in a cycle the recording lacks)",
          "from 512 frames late to 256 frames late, 256 frames of the reference missing"},
         {}},
        {"a change with no glide", join({silence(512), part(ref, 0, 1024), part(other, 1024, FRAMES)}), CHANNELS,
         change, WRONG, {"frame 1024 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"a change with no glide where the recording repeats a cycle",
         join({silence(512), part(ref, 0, 1024), part(other, 768, FRAMES)}), CHANNELS, change, WRONG,
         {"frame 1024 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"a wrong mix after the change", join({silence(512), part(ref, 0, 1024), glide, part(other, 1280, 2048),
                                               part(ref, 2048, FRAMES)}),
         CHANNELS, change, WRONG, {"frame 2048 channel 0", "(after the change at frame 1024)"}, {}},
        {"no second reference after the glide", join({silence(512), part(ref, 0, 1024), glide, part(ref, 1280, FRAMES)}),
         CHANNELS, change, WRONG, {"frame 1024 channel 0", "would show in the glide at the start of a cycle"}, {}},
        {"no change", join({silence(512), ref}), CHANNELS, change, WRONG, {"no change shows"}, {}},
    };

    const std::string dir = testing::TempDir() + "wav_equal_test/";
    shell("mkdir -p " + dir);
    write_float_wav(dir + "ref.wav", CHANNELS, ref);
    write_float_wav(dir + "other.wav", CHANNELS, other);
    // The checks inside are EXPECT, not ASSERT, so one failing case does not stop the rest.
    for (const Case& c : cases) {
        // Adds the case's name to each failure, which would otherwise show only the shared line in
        // this loop.
        SCOPED_TRACE(c.name);
        write_float_wav(dir + "out.wav", c.channels, c.output);
        std::string options = c.options;
        const size_t at = options.find("OTHER");
        // The 5 is the length of OTHER, and only its first occurrence is replaced.
        if (at != std::string::npos) options.replace(at, 5, dir + "other.wav");
        // The comparison starts at frame 256 in every case, leaving the first cycle to fix the lag
        // without being compared. The error stream is merged in because the comparer prints
        // failures there and its successes and slips on standard output.
        const std::string said =
            shell(std::string(WDS_WAV_EQUAL) + " " + options + " " + dir + "ref.wav 256 " + dir + "out.wav 2>&1");
        // shell() gives the wait status: the exit status times 256.
        const std::string status =
            c.status == EQUAL ? "" : "[exit status " + std::to_string(256 * static_cast<int>(c.status)) + "]";
        // Success must show no status marker at all. Otherwise the exact number is required, 256
        // for WRONG and 768 for SLIPS, so a usage error, which exits with 2 and gives 512, cannot
        // pass for either.
        if (status.empty())
            EXPECT_EQ(said.find("[exit status"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(status), std::string::npos) << said;
        for (const std::string& s : c.says) EXPECT_NE(said.find(s), std::string::npos) << said;
        // Keeps a wrong mix from being described as a slip in time, which the exit status alone
        // would not show.
        for (const std::string& s : c.says_not) EXPECT_EQ(said.find(s), std::string::npos) << said;
    }
    // Reached after failed checks too, so the files are gone afterwards and the text attached to
    // each failure is what remains to look at.
    shell("rm -rf " + dir);
}

} // namespace
