// Compares a host's output with lv2apply's, bit for bit, from a given frame
// on: frames before FROM are skipped, since there a host's block length (the
// first block's glide) or its own fades make the output differ by design.
// Usage: wav_equal [--find-lag MAX [--quantum Q [--changed-to REFERENCE2]]]
//                  REFERENCE FROM OUTPUT...
// The output is one file with the reference's channels and length, or one
// mono file per channel (as a DAW records them). Exit status 0 when every
// sample from FROM on has the same bits and the reference is not silent
// there; a wrong channel count or length fails with both counts.
//   --find-lag MAX  the output is a recording, which may lag the reference
//                   by up to MAX frames either way (start late or early) and
//                   run on past the end. It may begin with the
//                   reference's frames before FROM and slip after them.
//   --quantum Q     the host works in cycles of Q frames and starts a
//                   recording on a cycle: only lags of whole cycles count.
//   --changed-to REFERENCE2  a control change lands during the output: it
//                   equals REFERENCE up to the start of a cycle, differs
//                   from it within the plugin's glide there, and equals
//                   REFERENCE2 from the next cycle on (within the cycle of
//                   the glide, the gains after it may be an ulp off the
//                   targets, as in a host's first block). The cycle of the
//                   glide may be one the host lost or left silent.
//
// A recording made in real time may slip in time where the host dropped,
// left silent or repeated a cycle. The signals the tests use (noise among
// them) match the reference at one frame only, and a plugin, which keeps no
// past input, cannot shift its output in time. So where the recording stops
// matching, the recording after it (past any silence) is looked up among the
// reference's frames:
// - it goes on at another lag: the timeline slipped (with Q, only by whole
//   cycles at a cycle's start, the host's unit);
// - it goes on at the same lag after silence: the host left cycles empty, a
//   slip too when Q is given and the silence covers whole cycles; else, like
//   silence to the end that is not whole cycles, a wrong mix;
// - it is found nowhere: a wrong mix.
// The comparison follows every slip on, so every frame recorded is compared.
// Exit status 3 when the recording slipped and every frame recorded is equal
// to the bit (the slips listed): a faithful recording with a broken
// timeline, which a test may record again or accept. Exit status 1 for a
// wrong mix, or when more than half of the frames to compare are missing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mixing/engine.h"
#include "support/float_wav.h"
#include "support/floating_point.h"

namespace {

// The plugin's glide after a control change, in frames: a cycle of at least
// this many frames holds all of it.
constexpr size_t GLIDE = RAMP_SAMPLES;
// Frames that must match for a lag to count.
constexpr size_t PROBE = 64;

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

using Output = std::vector<std::vector<uint32_t>>; // by channel

// The output's samples by channel: from one file with every channel, or one
// mono file per channel.
bool read_output(char** paths, int count, uint16_t channels, Output& out)
{
    out.assign(channels, {});
    FloatWav wav;
    if (count == 1) {
        if (!read(paths[0], wav)) return false;
        if (wav.channels != channels) {
            return fail(std::string(paths[0]) + " has " + std::to_string(wav.channels) + " channels, the reference " +
                        std::to_string(channels));
        }
        for (size_t i = 0; i < wav.samples.size(); ++i) out[i % channels].push_back(::bits_of(wav.samples[i]));
        return true;
    }
    if (count != channels) {
        return fail(std::to_string(count) + " output files for the reference's " + std::to_string(channels) +
                    " channels: give one file, or one mono file per channel");
    }
    for (int c = 0; c < count; ++c) {
        if (!read(paths[c], wav)) return false;
        if (wav.channels != 1) return fail(std::string(paths[c]) + " is not mono");
        if (c > 0 && wav.samples.size() != out[0].size()) return fail("the output files differ in length");
        out[c] = bits_of(wav.samples);
    }
    return true;
}

struct Reference {
    uint16_t channels = 0;
    size_t frames = 0;
    std::vector<uint32_t> bits; // interleaved
    uint32_t at(size_t frame, size_t c) const { return bits[frame * channels + c]; }
};

bool load(const char* path, Reference& ref)
{
    FloatWav wav;
    if (!read(path, wav)) return false;
    ref.channels = wav.channels;
    ref.frames = wav.frames();
    ref.bits = bits_of(wav.samples);
    return true;
}

// The recording is compared at a lag: the reference's frame i against the
// output's frame i + lag (negative when the recording started late and
// lacks the first frames).
long output_frame(size_t i, long lag) { return static_cast<long>(i) + lag; }

// The first frame in [from, to) where the output at this lag differs from
// the reference, or `to`; the output holds frames from + lag to to + lag.
size_t first_difference(const Reference& ref, const Output& out, long lag, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        for (size_t c = 0; c < ref.channels; ++c) {
            if (out[c][output_frame(i, lag)] != ref.at(i, c)) return i;
        }
    }
    return to;
}

std::string describe_difference(const Reference& ref, const Output& out, long lag, size_t i)
{
    for (size_t c = 0; c < ref.channels; ++c) {
        const uint32_t want = ref.at(i, c), got = out[c][output_frame(i, lag)];
        if (got == want) continue;
        char text[160];
        std::snprintf(text, sizeof text, "frame %zu channel %zu is %.9g (0x%08x), the reference %.9g (0x%08x)", i, c,
                      float_of(got), got, float_of(want), want);
        return text;
    }
    return "";
}

// The output's frame o, or one outside it: silent, as nothing was recorded.
bool silent(const Output& out, long o)
{
    if (o < 0 || static_cast<size_t>(o) >= out[0].size()) return true;
    for (const auto& channel : out) {
        if (!is_zero(float_of(channel[o]))) return false;
    }
    return true;
}

// The first output frame at or after o that is not silent, or the output's
// length.
long past_silence(const Output& out, long o)
{
    const long have = static_cast<long>(out[0].size());
    if (o < 0) o = 0;
    while (o < have && silent(out, o)) ++o;
    return o;
}

// The reference's frames from FROM on that are not silent, by their
// samples: where a recording stops matching, the frames recorded after it
// are looked up here to see from which of the reference's frames it goes on.
class FrameIndex {
public:
    FrameIndex(const Reference& ref, size_t from) : ref_(ref)
    {
        for (size_t r = from; r + PROBE <= ref.frames; ++r) {
            const uint64_t k = key([&](size_t c) { return ref.at(r, c); });
            if (k != 0) frame_of_.emplace(k, r);
        }
    }
    // The reference's frame that the output's frame o starts a run of PROBE
    // equal frames of, if any.
    bool find(const Output& out, long o, size_t& frame) const
    {
        if (o < 0 || static_cast<size_t>(o) + PROBE > out[0].size()) return false;
        const auto found = frame_of_.find(key([&](size_t c) { return out[c][o]; }));
        if (found == frame_of_.end()) return false;
        frame = found->second;
        const long lag = o - static_cast<long>(frame);
        return first_difference(ref_, out, lag, frame, frame + PROBE) == frame + PROBE;
    }

private:
    template <typename Sample> uint64_t key(const Sample& sample) const
    {
        uint64_t k = 0;
        for (size_t c = 0; c < ref_.channels && c < 2; ++c) k = k << 32 | sample(c);
        return k;
    }
    const Reference& ref_;
    std::unordered_map<uint64_t, size_t> frame_of_;
};

std::string lag_text(long lag)
{
    if (lag == 0) return "on time";
    return std::to_string(lag < 0 ? -lag : lag) + (lag < 0 ? " frames early" : " frames late");
}

// The slips of a recording's timeline and what they cost.
struct Slips {
    size_t count = 0, missing = 0, repeated = 0;
    std::string list;

    // At the reference's frame `at` the recording, at `lag`, goes on with
    // the reference's frame `frame` at `new_lag`.
    void add(size_t at, size_t frame, long lag, long new_lag)
    {
        ++count;
        list += "\n  at frame " + std::to_string(at) + ": ";
        if (new_lag == lag) {
            list += "silence in place of frames " + std::to_string(at) + " to " + std::to_string(frame - 1) + ", " +
                    lag_text(lag);
        } else {
            list += "from " + lag_text(lag) + " to " + lag_text(new_lag) + ", ";
            list += frame > at   ? std::to_string(frame - at) + " frames of the reference missing"
                    : frame < at ? std::to_string(at - frame) + " frames recorded twice"
                                 : std::string("no frame of the reference missing");
        }
        if (frame > at) missing += frame - at;
        if (frame < at) repeated += at - frame;
    }
};

} // namespace

int main(int argc, char** argv)
{
    bool find_lag = false;
    size_t max_lag = 0, quantum = 0;
    const char* changed_to = nullptr;
    for (; argc > 2 && std::strncmp(argv[1], "--", 2) == 0; argc -= 2, argv += 2) {
        if (std::strcmp(argv[1], "--find-lag") == 0) {
            find_lag = true;
            max_lag = std::strtoul(argv[2], nullptr, 10);
        } else if (std::strcmp(argv[1], "--quantum") == 0) {
            quantum = std::strtoul(argv[2], nullptr, 10);
        } else if (std::strcmp(argv[1], "--changed-to") == 0) {
            changed_to = argv[2];
        } else {
            break;
        }
    }
    if (argc < 4 || (quantum && !find_lag) || (changed_to && quantum < GLIDE)) {
        std::fprintf(stderr, "usage: wav_equal [--find-lag MAX [--quantum Q [--changed-to REFERENCE2]]] "
                             "REFERENCE FROM OUTPUT...\n");
        return 2;
    }
    Reference before, after;
    Output out;
    if (!load(argv[1], before) || !read_output(argv + 3, argc - 3, before.channels, out)) return 1;
    if (changed_to) {
        if (!load(changed_to, after)) return 1;
        if (after.channels != before.channels || after.frames != before.frames) {
            return !fail(std::string(changed_to) + " is not shaped like " + argv[1]);
        }
    }
    const size_t from = std::strtoul(argv[2], nullptr, 10), frames = before.frames, have = out[0].size();
    if (from + PROBE > frames) {
        std::fprintf(stderr, "wav_equal: nothing to compare from frame %zu of %zu\n", from, frames);
        return 1;
    }
    if (find_lag ? have < frames : have != frames) {
        std::fprintf(stderr, "wav_equal: the output has %zu frames, the reference %zu%s\n", have, frames,
                     find_lag ? ": it is shorter" : "");
        return 1;
    }
    const long cycle = static_cast<long>(quantum);
    // On the host's timeline: a whole number of its cycles (any number of
    // frames when the cycle is not known).
    const auto whole = [&](long n) { return cycle == 0 || n % cycle == 0; };

    // Where the recording starts: the first output frame from which it
    // equals the reference at a lag within MAX. That may be one of the
    // reference's frames before FROM, which are not compared but fix the lag
    // (the host may lose the cycle after them, a slip as any other). If it
    // is a later frame than FROM, the frames before it must be missing as at
    // any slip at the same lag: silence over whole cycles. Without
    // --find-lag the output is on the reference's own timeline.
    const FrameIndex index_before(before, from);
    Slips slips;
    long lag = 0;
    size_t i = from;
    if (find_lag) {
        const FrameIndex index_start(before, 0);
        long o = 0;
        size_t frame = 0;
        while (static_cast<size_t>(o) < have && !index_start.find(out, o, frame)) ++o;
        lag = o - static_cast<long>(frame);
        const bool found = static_cast<size_t>(o) < have;
        bool starts = found && lag <= static_cast<long>(max_lag) && -lag <= static_cast<long>(max_lag) && whole(lag);
        if (starts && frame > from) {
            starts = cycle && whole(from) && whole(frame) && past_silence(out, output_frame(from, lag)) >= o;
            if (starts) slips.add(from, frame, lag, lag);
        }
        if (!starts) {
            std::string where;
            if (found) where = " (it does from frame " + std::to_string(frame) + " on, " + lag_text(lag) + ")";
            return !fail("at no lag up to " + std::to_string(max_lag) + " frames either way" +
                         (quantum ? " in whole cycles of " + std::to_string(quantum) : "") +
                         " does the output match from frame " + std::to_string(from) + where);
        }
        i = frame > from ? frame : from;
    }
    const long first_lag = lag;

    // The walk through the output: it equals the reference from FROM on, up
    // to the change if there is one, then the second reference from the
    // cycle after the change, following the recording through its slips.
    std::unique_ptr<FrameIndex> index_after;
    Reference const* ref = &before;
    const FrameIndex* index = &index_before;
    size_t change = 0;
    bool glide_heard = true;
    const long have_frames = static_cast<long>(have);
    while (i < frames) {
        const size_t end = have_frames - lag < static_cast<long>(frames) ? have_frames - lag : frames;
        const size_t d = first_difference(*ref, out, lag, i, end);
        if (d == frames) break;
        if (d == end) return !fail("the recording ends before the reference's frame " + std::to_string(d));
        // Where the recording goes on, past silence.
        const long o = past_silence(out, output_frame(d, lag));
        size_t f = 0;
        if (find_lag && index->find(out, o, f)) {
            const long new_lag = o - static_cast<long>(f);
            if (new_lag == lag && !(cycle && whole(d) && whole(f))) {
                return !fail(describe_difference(*ref, out, lag, d) + ": frames " + std::to_string(d) + " to " +
                             std::to_string(f - 1) + " differ (silence" +
                             (cycle ? ", not whole cycles of " + std::to_string(quantum) : std::string()) +
                             "), then the output matches again at the same lag: a wrong mix, not a slip in time");
            }
            if (new_lag != lag && !(whole(new_lag - lag) && whole(d) && whole(f))) {
                return !fail("the recording slips at frame " + std::to_string(d) + " from " + lag_text(lag) +
                             " to " + lag_text(new_lag) + " (the reference's frame " + std::to_string(f) +
                             " next): not by whole cycles of " + std::to_string(quantum) +
                             " at a cycle's start, as the host's would be");
            }
            slips.add(d, f, lag, new_lag);
            lag = new_lag;
            i = f;
            continue;
        }
        if (changed_to && ref == &before) {
            // The change: after silence where the host dropped cycles, the
            // cycle of the glide (like neither reference), then the second
            // reference, from the end of the glide or from the next cycle.
            // Or the cycle of the glide is not in the recording: the host
            // lost it or left it silent (its input was silent there), and
            // the recording goes on as the second reference from a cycle's
            // start, one cycle or more past the frame where it stopped
            // matching; the glide was in the last of the cycles it lacks.
            index_after = std::make_unique<FrameIndex>(after, from);
            long o2 = o;
            size_t f2 = 0;
            if (index_after->find(out, o, f2) && whole(d) && whole(f2) && f2 >= d + quantum &&
                whole(o - static_cast<long>(f2) - lag)) {
                if (f2 < from + quantum) return !fail("the change shows before frame " + std::to_string(from));
                change = f2 - quantum;
                glide_heard = false;
                const long new_lag = o - static_cast<long>(f2);
                slips.add(d, f2, lag, new_lag);
                ref = &after;
                index = index_after.get();
                lag = new_lag;
                i = f2;
                continue;
            }
            while (o2 <= o + cycle && !index_after->find(out, o2, f2)) ++o2;
            const long in_cycle = static_cast<long>(f2) % cycle, new_lag = o2 - static_cast<long>(f2);
            const long start = static_cast<long>(f2) - (in_cycle == 0 ? cycle : in_cycle);
            if (o2 <= o + cycle && (in_cycle == 0 || in_cycle >= static_cast<long>(GLIDE)) &&
                o >= start + new_lag && o < start + new_lag + static_cast<long>(GLIDE) &&
                whole(new_lag - lag) && (start <= static_cast<long>(d) || whole(d))) {
                if (start <= static_cast<long>(from)) return !fail("the change shows before frame " + std::to_string(from));
                change = static_cast<size_t>(start);
                if (change + quantum + PROBE > frames) return !fail("the change shows too late to compare after it");
                if (change > d || new_lag != lag) slips.add(d, change, lag, new_lag);
                ref = &after;
                index = index_after.get();
                lag = new_lag;
                i = f2;
                continue;
            }
        }
        std::string why = describe_difference(*ref, out, lag, d);
        if (o == have_frames) {
            // Silence to the end of the recording: the host lost the last
            // cycles, if they are whole ones.
            if (cycle && whole(d)) {
                slips.add(d, frames, lag, lag);
                break;
            }
            why += ", and the output is silent from there to its end" +
                   (cycle ? " (from no cycle's start)" : std::string());
        }
        if (changed_to && ref == &before) {
            why += " (a change to the second reference would show in the glide at the start of a cycle)";
        }
        if (changed_to && ref == &after) why += " (after the change at frame " + std::to_string(change) + ")";
        return !fail(why);
    }
    if (changed_to && ref == &before) return !fail("the output equals the reference to the end: no change shows");
    const size_t to_compare = frames - from - (changed_to ? quantum : 0);
    if (2 * slips.missing > to_compare) {
        std::fprintf(stderr, "wav_equal: the host dropped %zu of the %zu frames to compare: too few are left%s\n",
                     slips.missing, to_compare, slips.list.c_str());
        return 1;
    }
    size_t audible = 0;
    for (size_t k = from; k < frames; ++k) {
        for (size_t c = 0; c < before.channels; ++c) {
            audible += !is_zero(float_of(before.at(k, c))) || (changed_to && !is_zero(float_of(after.at(k, c))));
        }
    }
    if (audible == 0) {
        std::fprintf(stderr, "wav_equal: the reference is silent from frame %zu on: nothing is compared\n", from);
        return 1;
    }
    char what[256];
    if (changed_to) {
        std::snprintf(what, sizeof what, "%u channels from frame %zu to the change at frame %zu%s, and to the "
                      "second reference from frame %zu to %zu", before.channels, from, change,
                      glide_heard ? "" : " or before (its glide in a cycle the recording lacks)", change + quantum,
                      frames);
    } else {
        std::snprintf(what, sizeof what, "%zu frames of %u channels from frame %zu", frames - from, before.channels,
                      from);
    }
    std::string recorded;
    if (find_lag && first_lag >= 0) recorded = ", recorded " + std::to_string(first_lag) + " frames late";
    if (find_lag && first_lag < 0) recorded = ", recorded from frame " + std::to_string(-first_lag) + " on";
    if (slips.count == 0) {
        std::printf("equal to the bit: %s%s\n", what, recorded.c_str());
        return 0;
    }
    std::printf("the recording slips in time (slips: %zu; cycles the host dropped, left silent or repeated), and "
                "every frame recorded is equal to the bit: %s%s, %zu frames of the reference missing, %zu recorded "
                "twice:%s\n",
                slips.count, what, recorded.c_str(), slips.missing, slips.repeated, slips.list.c_str());
    return 3;
}
