// The plugin's ports and its instance record. The bundle's description data
// lists the same port indices; the record is one zero-filled heap block per
// instance: the ten port slots in port-index order, then the two gains that
// carry the ramp from one block to the next.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mixing/engine.h"

enum class PortIndex : uint32_t {
    mix = 0,
    level = 1,
    law = 2,
    balance_mode = 3,
    in_a_0 = 4,
    in_a_1 = 5,
    in_b_0 = 6,
    in_b_1 = 7,
    out_0 = 8,
    out_1 = 9,
};

constexpr uint32_t PORT_COUNT = 10;

struct WetDryStereo {
    const float* mix;
    const float* level;
    const float* law;
    const float* balance_mode;
    const float* in_a_0;
    const float* in_a_1;
    const float* in_b_0;
    const float* in_b_1;
    float* out_0;
    float* out_1;
    // Targets of the most recent run (1.0, 1.0 before the first one): the
    // gains the next block starts from.
    float gain_a;
    float gain_b;
};

// The six audio slots as the engine takes them: they lie in the record as
// the engine's StereoBuffers lays out its six pointers, so the engine reads
// them in place and run() hands it the record itself, with nothing to copy.
static_assert(offsetof(StereoBuffers, in_a) == 0 && offsetof(StereoBuffers, in_b) == 2 * sizeof(float*) &&
                  offsetof(StereoBuffers, out) == 4 * sizeof(float*) && sizeof(StereoBuffers) == 6 * sizeof(float*),
              "StereoBuffers is six pointers, pair A's, pair B's, then the outputs");
static_assert(offsetof(WetDryStereo, in_a_1) == offsetof(WetDryStereo, in_a_0) + sizeof(float*) &&
                  offsetof(WetDryStereo, in_b_0) == offsetof(WetDryStereo, in_a_0) + 2 * sizeof(float*) &&
                  offsetof(WetDryStereo, in_b_1) == offsetof(WetDryStereo, in_a_0) + 3 * sizeof(float*) &&
                  offsetof(WetDryStereo, out_0) == offsetof(WetDryStereo, in_a_0) + 4 * sizeof(float*) &&
                  offsetof(WetDryStereo, out_1) == offsetof(WetDryStereo, in_a_0) + 5 * sizeof(float*),
              "the six audio slots follow one another in port order");
inline const StereoBuffers& audio_buffers(const WetDryStereo& self)
{
    return *reinterpret_cast<const StereoBuffers*>(&self.in_a_0);
}

// The two gains as the engine keeps them: gain_a and gain_b lie in the record
// as the engine's StoredGains lays out its two, so the engine reads them and
// stores the block's targets in place.
static_assert(offsetof(StoredGains, a) == 0 && offsetof(StoredGains, b) == sizeof(float) &&
                  sizeof(StoredGains) == 2 * sizeof(float),
              "StoredGains is two floats, a then b");
static_assert(offsetof(WetDryStereo, gain_b) == offsetof(WetDryStereo, gain_a) + sizeof(float),
              "gain_b follows gain_a");

inline StoredGains& stored_gains(WetDryStereo& self)
{
    return *reinterpret_cast<StoredGains*>(&self.gain_a);
}
