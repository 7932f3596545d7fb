// What the loaders of the processors with more than one engine build share
// (dispatch_x86.h, dispatch_arm.h): the types of the engine's entry points,
// each build's copy of which has a suffix of its own, and the marks of the
// code the loader runs.
#pragma once

#include "mixing/engine.h"

using GainLaw = TargetGains(float mix, float level, float law, float balance_mode);
using MixBlock = void(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,
                      StoredGains& gains, uint32_t n);
using MixSteady = void(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b);
using MixRamp = void(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp);

// The loader's resolvers run while it relocates the module, before any
// initialiser: before a sanitizer's runtime exists, in an instrumented build.
// So they and the checks they call are never instrumented.
#define LOAD_TIME_RESOLVER extern "C" __attribute__((no_sanitize("address", "undefined", "thread")))
#define RESOLVER_CHECK static inline __attribute__((always_inline, no_sanitize("address", "undefined", "thread")))

// The entry points of engine.h as GNU indirect functions, each resolved by
// the loader's choice of the same name (pick_mix_block for mix_block, ...),
// which the processor's loader file defines.
#define ENGINE_PICKED_AT_LOAD                                                                              \
    TargetGains compute_target_gains(float mix, float level, float law, float balance_mode)               \
        __attribute__((ifunc("pick_compute_target_gains")));                                               \
    void mix_block(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,      \
                   StoredGains& gains, uint32_t n) __attribute__((ifunc("pick_mix_block")));                \
    void mix_steady(const float* a, const float* b, float* out, uint32_t n, float gain_a, float gain_b)    \
        __attribute__((ifunc("pick_mix_steady")));                                                         \
    void mix_ramp(const float* a, const float* b, float* out, uint32_t n, const GainRamp& ramp)            \
        __attribute__((ifunc("pick_mix_ramp")));
