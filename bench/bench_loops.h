// The comparison loops of the benchmark, each compiled apart with its own
// flags.
#pragma once

#include <stdint.h>

void traffic_floor(const float* a0, const float* a1, const float* b0, const float* b1, float* o0, float* o1,
                   uint32_t n);

void libc_fmaf_channel(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b);

struct ReferenceGains {
    float a, b;
};

// The reference model's gain law, compiled with hardware FMA.
ReferenceGains reference_gain_law_fma(float mix, float level, float law, float balance_mode);

// The plain loops (plain_loops.cpp), on both channels.
struct PlainBuffers {
    const float *a0, *a1, *b0, *b1;
    float *o0, *o1;
};
struct PlainRamp {
    float start_a, step_a, start_b, step_b;
};
void plain_steady(const PlainBuffers& buffers, uint32_t n, float gain_a, float gain_b);
void plain_ramp(const PlainBuffers& buffers, uint32_t n, const PlainRamp& ramp);
