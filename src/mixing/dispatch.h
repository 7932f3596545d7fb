// What the loaders of the processors with more than one engine build share
// (dispatch_x86.h, dispatch_arm.h): the type of the engine's entry point,
// each build's copy of which has a suffix of its own, and the marks of the
// code the loader runs.
#pragma once

#include "mixing/engine.h"

using MixBlock = void(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,
                      StoredGains& gains, uint32_t n);

// The loader's resolvers run while it relocates the module, before any
// initialiser: before a sanitizer's runtime exists, in an instrumented build.
// So they and the checks they call are never instrumented.
#define LOAD_TIME_RESOLVER extern "C" __attribute__((no_sanitize("address", "undefined", "thread")))
#define RESOLVER_CHECK static inline __attribute__((always_inline, no_sanitize("address", "undefined", "thread")))

// The entry point of engine.h as a GNU indirect function, resolved by the
// loader's choice, pick_mix_block, which the processor's loader file defines.
#define ENGINE_PICKED_AT_LOAD                                                                              \
    void mix_block(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,      \
                   StoredGains& gains, uint32_t n) __attribute__((ifunc("pick_mix_block")));
