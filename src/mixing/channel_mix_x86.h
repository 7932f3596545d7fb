// The x86-64 kernels. The module picks one pair when it is loaded
// (channel_mix_x86.cpp) and calls it as mix_steady and mix_ramp; tests call
// each pair directly, to hold every one of them to one-at-a-time processing
// on any processor that can run it.
#pragma once

#include "channel_mix.h"

using MixSteady = void(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b);
using MixRamp = void(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp);

// Sixteen samples at a time; needs AVX-512F and FMA.
MixSteady mix_steady_avx512;
MixRamp mix_ramp_avx512;

// Eight samples at a time; needs AVX2 and FMA.
MixSteady mix_steady_avx2;
MixRamp mix_ramp_avx2;

// Four samples at a time in SSE2 with exact software fused multiply-adds;
// runs on every x86-64.
MixSteady mix_steady_baseline;
MixRamp mix_ramp_baseline;

// The loader's choices (also asked by tests).
extern "C" MixSteady* pick_mix_steady();
extern "C" MixRamp* pick_mix_ramp();
