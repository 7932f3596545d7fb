// The processor's floating-point control register, and the value the
// module's load-time initialiser writes into it.
#pragma once

#include <stdint.h>

#if defined(__aarch64__)

// FPCR. 0x01000000 is bit 24 (FZ, flush-to-zero) alone: round to nearest,
// no trap enabled, default-NaN off, alternative half-precision off.
constexpr uint64_t LOAD_TIME_FP_CONTROL = 0x01000000;

static inline uint64_t read_fp_control()
{
    uint64_t value;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
    return value;
}

static inline void write_fp_control(uint64_t value)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
}

#elif defined(__x86_64__) || defined(__i386__)

// MXCSR. 0x9FC0 mirrors the AArch64 setting so that the loading thread
// computes the same results on both processors (but for a result that rounds
// up to the smallest normal float from just below: x86 decides tininess
// after rounding and keeps it, AArch64 flushes it): flush-to-zero (bit 15)
// and denormals-are-zero (bit 6, the counterpart of AArch64 FZ treating
// subnormal operands as zero), round to nearest, all six exceptions masked,
// all exception flags cleared.
constexpr uint32_t LOAD_TIME_FP_CONTROL = 0x9FC0;

static inline uint32_t read_fp_control()
{
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}

static inline void write_fp_control(uint32_t value)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value));
}

#else
#error "no floating-point control register known for this processor"
#endif
