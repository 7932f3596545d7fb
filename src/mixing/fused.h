// Fused multiply-adds, x * y + z rounded once. They are written out wherever
// the arithmetic asks for one; the module is compiled with -ffp-contract=off
// so that the compiler fuses nothing else.
#pragma once

static inline float fused_multiply_add(float x, float y, float z)
{
    return __builtin_fmaf(x, y, z);
}

static inline double fused_multiply_add(double x, double y, double z)
{
    return __builtin_fma(x, y, z);
}
