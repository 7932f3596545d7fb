// What this x86-64 processor offers, asked once when the module is loaded.
// The checks come from libgcc's CPU model (linked into the module, nothing
// imported); they include the operating system's support for the AVX
// registers.
#pragma once

// The loader's resolvers run while it relocates the module, before any
// initialiser: before a sanitizer's runtime exists, in an instrumented build.
// So they and the checks they call are never instrumented.
#define LOAD_TIME_RESOLVER extern "C" __attribute__((no_sanitize("address", "undefined", "thread")))
#define RESOLVER_CHECK static inline __attribute__((always_inline, no_sanitize("address", "undefined", "thread")))

// The CPU model is filled in first, since no initialiser has run yet.
RESOLVER_CHECK bool cpu_has_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

RESOLVER_CHECK bool cpu_has_avx2_fma()
{
    return cpu_has_fma() && __builtin_cpu_supports("avx2");
}

RESOLVER_CHECK bool cpu_has_avx512_fma()
{
    return cpu_has_fma() && __builtin_cpu_supports("avx512f");
}
