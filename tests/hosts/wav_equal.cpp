// Compares a host's output with lv2apply's, bit for bit, from a given frame
// on: frames before FROM are skipped, since there a host's block length (the
// first block's glide) or its own fades make the output differ by design.
// Usage: wav_equal REFERENCE FROM OUTPUT
// Exit status 0 when both are 32-bit float files with the same channels and
// length, every sample from FROM on has the same bits, and the reference is
// not silent there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FloatWav {
    uint16_t channels = 0;
    std::vector<uint32_t> samples; // bit patterns, interleaved frames
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

bool fail(const std::string& message)
{
    std::fprintf(stderr, "wav_equal: %s\n", message.c_str());
    return false;
}

// Reads the format and data chunks; any other chunk (fact, PEAK, bext) is
// skipped.
bool read_float_wav(const char* path, FloatWav& wav)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return fail(std::string("cannot open ") + path);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4)) {
        return fail(std::string(path) + " is no WAV file");
    }
    bool have_format = false, have_data = false;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, &bytes[pos + 4], 4);
        const size_t body = pos + 8, end = body + size < bytes.size() ? body + size : bytes.size();
        if (!std::memcmp(&bytes[pos], "fmt ", 4) && size >= 16) {
            uint16_t format, bits;
            std::memcpy(&format, &bytes[body], 2);
            std::memcpy(&wav.channels, &bytes[body + 2], 2);
            std::memcpy(&bits, &bytes[body + 14], 2);
            if (format == 0xFFFE && size >= 26) std::memcpy(&format, &bytes[body + 24], 2); // extensible: sub-format
            if (format != 3 || bits != 32) return fail(std::string(path) + " does not hold 32-bit floats");
            have_format = true;
        } else if (!std::memcmp(&bytes[pos], "data", 4)) {
            wav.samples.resize((end - body) / 4);
            std::memcpy(wav.samples.data(), &bytes[body], wav.samples.size() * 4);
            have_data = true;
        }
        pos = body + size + (size & 1);
    }
    if (!have_format || !have_data || wav.channels == 0) return fail(std::string(path) + " has no format or data");
    return true;
}

float as_float(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: wav_equal REFERENCE FROM OUTPUT\n");
        return 2;
    }
    FloatWav ref, out;
    if (!read_float_wav(argv[1], ref) || !read_float_wav(argv[3], out)) return 1;
    const size_t from = std::strtoul(argv[2], nullptr, 10), frames = ref.frames();
    if (out.channels != ref.channels || out.frames() != frames) {
        std::fprintf(stderr, "wav_equal: %s has %u channels of %zu frames, the reference %u of %zu\n", argv[3],
                     out.channels, out.frames(), ref.channels, frames);
        return 1;
    }
    if (from >= frames) {
        std::fprintf(stderr, "wav_equal: nothing to compare from frame %zu of %zu\n", from, frames);
        return 1;
    }
    size_t audible = 0;
    for (size_t i = from * ref.channels; i < ref.samples.size(); ++i) {
        if (out.samples[i] != ref.samples[i]) {
            std::fprintf(stderr, "wav_equal: frame %zu channel %zu is %.9g (0x%08x), the reference %.9g (0x%08x)\n",
                         i / ref.channels, i % ref.channels, as_float(out.samples[i]), out.samples[i],
                         as_float(ref.samples[i]), ref.samples[i]);
            return 1;
        }
        audible += (ref.samples[i] & 0x7FFFFFFFu) != 0;
    }
    if (audible == 0) {
        std::fprintf(stderr, "wav_equal: the reference is silent from frame %zu on: nothing is compared\n", from);
        return 1;
    }
    std::printf("equal to the bit: %zu frames of %u channels from frame %zu\n", frames - from, ref.channels, from);
    return 0;
}
