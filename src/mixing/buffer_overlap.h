// Buffer placement test for vector kernels. A kernel that loads `lanes`
// samples of an input before it stores `lanes` samples of the output gives
// the one-at-a-time result unless the output begins less than `lanes`
// samples after the start of the input: then a wide load would read input
// samples before the one-at-a-time order would have overwritten them.
// (Outputs at or before an input, or at least `lanes` samples after it, are
// safe as long as each group is stored before the next group is loaded.)
#pragma once

#include <stdint.h>

static inline bool output_trails_input(const float* out, const float* in, uint32_t lanes)
{
    const uintptr_t distance = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in);
    return distance != 0 && distance < lanes * sizeof(float);
}
