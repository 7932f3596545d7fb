// x86-64: the engine's two builds, what this processor offers, and the
// loader's choice among them (dispatch_x86.cpp). Tests and benchmarks call
// each build directly, to hold every one of them to the same bits on any
// processor that can run it.
#pragma once

#include "mixing/dispatch.h"

// Eight samples at a time; needs AVX2 and FMA.
MixBlock mix_block_avx2;

// Four samples at a time in SSE2 with exact software fused multiply-adds;
// runs on every x86-64.
MixBlock mix_block_sse2;

// What the processor offers, from libgcc's CPU model (linked into the module,
// nothing imported); the checks include the operating system's support for
// the AVX registers. The model is filled in first, since no initialiser has
// run yet when the loader asks.
RESOLVER_CHECK bool cpu_has_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

RESOLVER_CHECK bool cpu_has_avx2_fma()
{
    return cpu_has_fma() && __builtin_cpu_supports("avx2");
}

// The loader's choice (also asked by tests).
LOAD_TIME_RESOLVER MixBlock* pick_mix_block();
