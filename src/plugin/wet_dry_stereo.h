// The instance record. One zero-filled heap block per instance: the ten port
// slots in port-index order, then the two gains that carry the ramp from one
// block to the next.
#pragma once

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
