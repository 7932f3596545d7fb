// Fused multiply-adds, x * y + z rounded once. They are written out wherever
// the arithmetic asks for one; the module is compiled with -ffp-contract=off
// so that the compiler fuses nothing else.
//
// What computes them depends on what a file is compiled for: the processor's
// own instruction where the target has one (AArch64, the x86-64 kernels built
// for FMA), and in baseline x86-64 code, which must run on processors without
// it, exact software: fused_sse2.h for samples, and for the gain law's double
// operation whichever of the two the module picked when it was loaded
// (fused_x86.cpp).
#pragma once

#if defined(__x86_64__) && !defined(__FMA__)

#include "fused_sse2.h"

static inline float fused_multiply_add(float x, float y, float z)
{
    return fused_multiply_add_sse2(x, y, z);
}

double fused_multiply_add(double x, double y, double z);

#else

static inline float fused_multiply_add(float x, float y, float z)
{
    return __builtin_fmaf(x, y, z);
}

static inline double fused_multiply_add(double x, double y, double z)
{
    return __builtin_fma(x, y, z);
}

#endif
