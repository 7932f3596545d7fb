// The memory-traffic floor: the same four input and two output streams as
// the mixer, one addition per sample, compiled as well as the compiler can
// for this processor (-O3 -march=native, no aliasing).

#include "bench_loops.h"

void traffic_floor(const float* __restrict a0, const float* __restrict a1, const float* __restrict b0,
                   const float* __restrict b1, float* __restrict o0, float* __restrict o1, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) o0[i] = a0[i] + b0[i];
    for (uint32_t i = 0; i < n; ++i) o1[i] = a1[i] + b1[i];
}
