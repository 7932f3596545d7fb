// WAV files of 32-bit float samples, as lilv's lv2apply and the other hosts
// read and write them: interleaved frames in a data chunk after a format
// chunk (plain IEEE float, or the extensible format with that sub-format).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct FloatWav {
    uint16_t channels = 0;
    std::vector<float> samples; // interleaved frames
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

inline void write_float_wav(const std::string& path, uint16_t channels, const std::vector<float>& frames)
{
    const uint32_t data_bytes = static_cast<uint32_t>(frames.size() * 4);
    const uint32_t riff_bytes = 4 + 8 + 16 + 8 + data_bytes;
    const uint16_t format = 3, bits = 32, frame_bytes = static_cast<uint16_t>(channels * 4);
    const uint32_t rate = 48000, byte_rate = rate * frame_bytes, format_bytes = 16;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riff_bytes, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&format_bytes, 4, 1, f);
    std::fwrite(&format, 2, 1, f);
    std::fwrite(&channels, 2, 1, f);
    std::fwrite(&rate, 4, 1, f);
    std::fwrite(&byte_rate, 4, 1, f);
    std::fwrite(&frame_bytes, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&data_bytes, 4, 1, f);
    std::fwrite(frames.data(), 4, frames.size(), f);
    std::fclose(f);
}

// Reads the format and data chunks; any other chunk (fact, PEAK, bext) is
// skipped. Returns what is wrong with the file, or nothing.
inline std::string read_float_wav(const std::string& path, FloatWav& wav)
{
    wav = FloatWav();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4)) {
        return path + " is no WAV file";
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
            if (format != 3 || bits != 32) return path + " does not hold 32-bit floats";
            have_format = true;
        } else if (!std::memcmp(&bytes[pos], "data", 4)) {
            wav.samples.resize((end - body) / 4);
            std::memcpy(wav.samples.data(), &bytes[body], wav.samples.size() * 4);
            have_data = true;
        }
        pos = body + size + (size & 1);
    }
    if (!have_format || !have_data || wav.channels == 0) return path + " has no format or data";
    return "";
}
