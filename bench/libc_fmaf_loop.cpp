// The plain alternative to the SSE2 kernel: one sample at a time, each
// fused multiply-add a call of the C library's fmaf. Compiled for baseline
// x86-64, so the calls stay calls.

#include <math.h>

#include "bench_loops.h"

void libc_fmaf_channel(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)
{
    for (uint32_t i = 0; i < n; ++i) out[i] = fmaf(a[i], gain_a, gain_b * b[i]);
}
