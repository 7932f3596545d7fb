// Where the differential runs get their choices from: a seeded generator for
// the tests, or the fuzzer's bytes. Everything random in a run is drawn
// through this one interface, so a run is reproduced from its seed or input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace differential {

class Choices {
public:
    virtual ~Choices() = default;
    virtual uint64_t bits() = 0;

    // Uniform enough in 0 .. bound - 1 (bound > 0).
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(bits() % bound); }
    bool percent(uint32_t p) { return below(100) < p; }
    // Uniform in [lo, hi).
    float uniform(float lo, float hi)
    {
        const float unit = static_cast<float>(bits() >> 40) * 0x1p-24f;
        return lo + (hi - lo) * unit;
    }
    template <typename T, size_t N> const T& pick(const T (&table)[N]) { return table[below(N)]; }
};

// splitmix64: fast, and good enough to spread the cases.
class SeededChoices : public Choices {
public:
    explicit SeededChoices(uint64_t seed) : state_(seed) {}
    uint64_t bits() override
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

// The fuzzer's bytes, eight at a time; zeros once they run out, so that
// every input, however short, is a complete run.
class ByteChoices : public Choices {
public:
    ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t bits() override
    {
        uint64_t value = 0;
        const size_t take = size_ - pos_ < 8 ? size_ - pos_ : 8;
        std::memcpy(&value, data_ + pos_, take);
        pos_ += take;
        return value;
    }
    bool exhausted() const { return pos_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace differential
