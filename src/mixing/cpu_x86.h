// What this x86-64 processor offers, asked once when the module is loaded.
// The checks come from libgcc's CPU model (linked into the module, nothing
// imported); they include the operating system's support for the AVX
// registers.
#pragma once

// Called from the loader's resolvers, which run before any initialiser, so
// the CPU model is filled in here first.
static inline bool cpu_has_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

static inline bool cpu_has_avx2_fma()
{
    return cpu_has_fma() && __builtin_cpu_supports("avx2");
}

static inline bool cpu_has_avx512_fma()
{
    return cpu_has_fma() && __builtin_cpu_supports("avx512f");
}
