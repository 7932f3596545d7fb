// Compares a host's output with lv2apply's, bit for bit, from a given frame
// on: frames before FROM are skipped, since there a host's block length (the
// first block's glide) or its own fades make the output differ by design.
// Usage: wav_equal [--find-lag MAX] [--quantum Q] [--changed-to REFERENCE2]
//                  REFERENCE FROM OUTPUT...
// The output is one file with the reference's channels and length, or one
// mono file per channel (as a DAW records them). Exit status 0 when every
// sample from FROM on has the same bits and the reference is not silent
// there; a wrong channel count or length fails with both counts.
//   --find-lag MAX  the output is a recording, which may start up to MAX
//                   frames late and run on past the end: the lag is the
//                   first at which 64 frames from FROM match, and then every
//                   frame must. Where one does not, a recording that goes on
//                   as the reference's signal from another frame (the host
//                   dropped or repeated a cycle) is told apart from a wrong
//                   mix.
//   --quantum Q     the host works in cycles of Q frames and starts a
//                   recording on a cycle: only lags of whole cycles count,
//                   and where a real-time host dropped, silenced or repeated
//                   whole cycles the comparison follows the recording on,
//                   compares every frame recorded and reports the slips; it
//                   fails if more than half of the frames are missing.
//   --changed-to REFERENCE2  a control change lands during the output: it
//                   equals REFERENCE up to the start of a cycle, differs
//                   from it within the plugin's glide there, and equals
//                   REFERENCE2 from the next cycle on (within the cycle of
//                   the glide, the gains after it may be an ulp off the
//                   targets, as in a host's first block).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/float_wav.h"
#include "support/floating_point.h"

namespace {

// The plugin's glide after a control change, in frames: a cycle of at least
// this many frames holds all of it.
constexpr size_t GLIDE = 64;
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

// The output's samples by channel: from one file with every channel, or one
// mono file per channel.
bool read_output(char** paths, int count, uint16_t channels, std::vector<std::vector<uint32_t>>& out)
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

using Output = std::vector<std::vector<uint32_t>>;

// The first frame in [from, to) where the output at this lag differs from
// the reference, or `to`.
size_t first_difference(const Reference& ref, const Output& out, size_t lag, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        for (size_t c = 0; c < ref.channels; ++c) {
            if (out[c][i + lag] != ref.at(i, c)) return i;
        }
    }
    return to;
}

bool matches(const Reference& ref, const Output& out, size_t lag, size_t from, size_t to)
{
    return first_difference(ref, out, lag, from, to) == to;
}

std::string describe_difference(const Reference& ref, const Output& out, size_t lag, size_t i)
{
    for (size_t c = 0; c < ref.channels; ++c) {
        const uint32_t want = ref.at(i, c), got = out[c][i + lag];
        if (got == want) continue;
        char text[160];
        std::snprintf(text, sizeof text, "frame %zu channel %zu is %.9g (0x%08x), the reference %.9g (0x%08x)", i, c,
                      float_of(got), got, float_of(want), want);
        return text;
    }
    return "";
}

// The reference's frames that are not silent, by their samples: where a
// recording stops matching, the frames recorded after it are looked up here
// to see whether the recording goes on as the reference from another frame.
class FrameIndex {
public:
    FrameIndex(const Reference& ref, size_t from) : ref_(ref)
    {
        for (size_t r = from; r + PROBE <= ref.frames; ++r) {
            const uint64_t k = key([&](size_t c) { return ref.at(r, c); });
            if (k != 0) frame_of_.emplace(k, r);
        }
    }
    // The reference's frame that recorded frame o starts a run of PROBE
    // equal frames of, if any.
    bool find(const Output& out, size_t o, size_t& frame) const
    {
        if (o + PROBE > out[0].size()) return false;
        const auto found = frame_of_.find(key([&](size_t c) { return out[c][o]; }));
        if (found == frame_of_.end()) return false;
        frame = found->second;
        return matches(ref_, out, o - frame, frame, frame + PROBE);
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

bool silent(const Output& out, size_t o)
{
    for (const auto& channel : out) {
        if (!is_zero(float_of(channel[o]))) return false;
    }
    return true;
}

// Where a recording at this lag stops matching at the reference's frame i:
// whether, after silence, it goes on as the reference's signal from another
// frame, or from a later one at the same lag (silence in place of a cycle),
// which is where a host that dropped or repeated a cycle goes on.
bool resync(const FrameIndex& index, const Output& out, size_t lag, size_t i, size_t& new_lag, size_t& frame)
{
    size_t o = i + lag;
    while (o < out[0].size() && silent(out, o)) ++o;
    if (!index.find(out, o, frame)) return false;
    new_lag = o - frame;
    return frame != i || new_lag != lag;
}

// The change of lag, with its sign. Lags are taken modulo the size_t range:
// after frames were lost, the recording may be ahead of the reference's
// frame numbers, a negative lag, and every index i + lag still comes out
// right.
long lag_change(size_t lag, size_t new_lag) { return static_cast<long>(new_lag - lag); }

std::string slip_text(size_t i, size_t frame, size_t lag, size_t new_lag)
{
    const long change = lag_change(lag, new_lag);
    char text[256];
    std::snprintf(text, sizeof text,
                  "the recording slips at frame %zu: after it comes the reference's frame %zu, %zu frames %s: the "
                  "host dropped or repeated a cycle, not a wrong mix",
                  i, frame, static_cast<size_t>(change < 0 ? -change : change),
                  change > 0 ? "late" : change < 0 ? "early" : "on time");
    return text;
}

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
    const size_t step = quantum ? quantum : 1;
    size_t lag = 0, skipped = 0, walk_from = from;
    while (find_lag && lag <= max_lag && (from + PROBE + lag > have || !matches(before, out, lag, from, from + PROBE))) {
        lag += step;
    }
    const FrameIndex index_before(before, from);
    if (lag > max_lag && quantum) {
        // A host that lost its first cycles: after silence and at most the
        // first block, the recording goes on from a later frame, a whole
        // number of cycles on.
        size_t o = 0, frame = 0;
        while (o < have && silent(out, o)) ++o;
        const size_t start = o;
        while (o <= start + from && !index_before.find(out, o, frame)) ++o;
        if (o <= start + from && (frame - from) % quantum == 0 &&
            static_cast<long>(o - frame) % static_cast<long>(quantum) == 0) {
            lag = o - frame;
            skipped = frame - from;
            walk_from = frame;
        }
    }
    if (lag > max_lag && !skipped) {
        std::fprintf(stderr, "wav_equal: at no lag up to %zu frames%s does the output match from frame %zu\n",
                     max_lag, quantum ? (" in whole cycles of " + std::to_string(quantum)).c_str() : "", from);
        return 1;
    }
    const size_t first_lag = lag;

    // The walk through the output: it equals the reference from FROM on, up
    // to the change if there is one, then the second reference from the
    // cycle after the change. A recording in cycles may slip by whole cycles
    // where the host dropped or repeated one; the walk follows it, so that
    // every frame recorded is still compared, and counts what it skipped.
    std::unique_ptr<FrameIndex> index_after;
    Reference const* ref = &before;
    const FrameIndex* index = &index_before;
    size_t change = 0, repeated = 0, slips = skipped ? 1 : 0;
    for (size_t i = walk_from; i < frames;) {
        const size_t end = have - lag < frames ? have - lag : frames;
        const size_t d = first_difference(*ref, out, lag, i, end);
        if (d == frames) break;
        if (d == end) return !fail("the recording ends before the reference's frame " + std::to_string(d));
        size_t new_lag, frame;
        if (find_lag && resync(*index, out, lag, d, new_lag, frame)) {
            const long by = lag_change(lag, new_lag);
            const size_t shift = static_cast<size_t>(by < 0 ? -by : by);
            const size_t moved = frame > d ? frame - d : d - frame;
            if (!quantum || shift % quantum != 0 || moved % quantum != 0) {
                return !fail(slip_text(d, frame, lag, new_lag));
            }
            ++slips;
            if (frame > d) skipped += frame - d;
            if (frame < d) repeated += d - frame;
            lag = new_lag;
            i = frame;
            continue;
        }
        if (changed_to && ref == &before) {
            // The change: after silence where the host dropped cycles, the
            // cycle of the glide (like neither reference), then the second
            // reference, from the end of the glide or from the next cycle.
            index_after = std::make_unique<FrameIndex>(after, from);
            size_t o = d + lag, o2, f2 = 0;
            while (o < have && silent(out, o)) ++o;
            for (o2 = o; o2 <= o + quantum && !index_after->find(out, o2, f2); ++o2) {
            }
            const size_t in_cycle = f2 % quantum, new_lag = o2 - f2;
            change = in_cycle == 0 ? f2 - quantum : f2 - in_cycle;
            if (o2 <= o + quantum && (in_cycle == 0 || in_cycle >= GLIDE) && o >= change + new_lag &&
                o < change + new_lag + GLIDE && lag_change(lag, new_lag) % static_cast<long>(quantum) == 0) {
                if (change <= from) return !fail("the change shows before frame " + std::to_string(from));
                if (change + quantum + PROBE > frames) return !fail("the change shows too late to compare after it");
                if (change > d) skipped += change - d;
                slips += new_lag != lag;
                ref = &after;
                index = index_after.get();
                lag = new_lag;
                i = f2;
                continue;
            }
        }
        // Silence to the end of the recording: the host lost the last cycles.
        size_t o = d + lag;
        while (quantum && d % quantum == 0 && o < have && silent(out, o)) ++o;
        if (quantum && d % quantum == 0 && o == have) {
            skipped += frames - d;
            ++slips;
            break;
        }
        std::string why = describe_difference(*ref, out, lag, d);
        if (changed_to && ref == &before) {
            why += " (a change to the second reference would show in the glide at the start of a cycle)";
        }
        if (changed_to && ref == &after) why += " (after the change at frame " + std::to_string(change) + ")";
        return !fail(why);
    }
    if (changed_to && ref == &before) return !fail("the output equals the reference to the end: no change shows");
    const size_t to_compare = frames - from - (changed_to ? quantum : 0);
    if (2 * skipped > to_compare) {
        std::fprintf(stderr, "wav_equal: the host dropped %zu of the %zu frames to compare: too few are left\n",
                     skipped, to_compare);
        return 1;
    }
    size_t audible = 0;
    for (size_t i = from; i < frames; ++i) {
        for (size_t c = 0; c < before.channels; ++c) {
            audible += !is_zero(float_of(before.at(i, c))) || (changed_to && !is_zero(float_of(after.at(i, c))));
        }
    }
    if (audible == 0) {
        std::fprintf(stderr, "wav_equal: the reference is silent from frame %zu on: nothing is compared\n", from);
        return 1;
    }
    if (changed_to) {
        std::printf("equal to the bit, %u channels: from frame %zu to the change at frame %zu, and to the second "
                    "reference from frame %zu to %zu",
                    before.channels, from, change, change + quantum, frames);
    } else {
        std::printf("equal to the bit: %zu frames of %u channels from frame %zu", frames - from, before.channels,
                    from);
    }
    if (find_lag && walk_from > from) {
        std::printf(", recorded from the reference's frame %zu on", walk_from);
    } else if (find_lag) {
        std::printf(", recorded %zu frames late", first_lag);
    }
    if (slips) {
        std::printf("; the timeline slipped %zu times (a cycle dropped or repeated by the host: %zu frames missing, "
                    "%zu recorded twice), every frame recorded compared",
                    slips, skipped, repeated);
    }
    std::printf("\n");
    return 0;
}
