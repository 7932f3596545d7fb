// AArch64: FPCR. 0x01000000 is bit 24 (FZ, flush-to-zero) alone: round to
// nearest, no trap enabled, default-NaN off, alternative half-precision off.
#pragma once

#include <stdint.h>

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
