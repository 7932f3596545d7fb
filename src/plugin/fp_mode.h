// The processor's floating-point control register, the control bits the
// module's load-time initialiser gives it, and how it sets them
// (set_load_time_fp_mode).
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

// FPCR holds control bits alone (the flags are in FPSR).
static inline void set_load_time_fp_mode()
{
    write_fp_control(LOAD_TIME_FP_CONTROL);
}

#elif defined(__arm__)

// FPSCR (32-bit ARM, VFP). Its control bits: the trap enables (bits 8 to 12
// and 15), the vector length and stride of the old short-vector mode (16 to
// 18, 20 and 21), the rounding mode (22, 23), FZ (24), DN (25) and AHP (26).
// 0x01000000 among them is FZ alone, as on AArch64: flush-to-zero, round to
// nearest, no trap, default-NaN off, scalar operations, IEEE half precision.
// The rest of the register is status: the condition flags of the last
// comparison (28 to 31), the saturation flag (27) and the cumulative
// exception flags (0 to 4, 7). The load leaves those as the thread has them:
// they are the host's record of its own arithmetic, and the mode is all the
// module needs to set.
constexpr uint32_t LOAD_TIME_FP_CONTROL = 0x01000000;
constexpr uint32_t FPSCR_CONTROL_BITS = 0x07F79F00;

static inline uint32_t read_fp_control()
{
    uint32_t value;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
    return value;
}

static inline void write_fp_control(uint32_t value)
{
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value));
}

static inline void set_load_time_fp_mode()
{
    write_fp_control((read_fp_control() & ~FPSCR_CONTROL_BITS) | LOAD_TIME_FP_CONTROL);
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

// The whole register, the exception flags cleared with it.
static inline void set_load_time_fp_mode()
{
    write_fp_control(LOAD_TIME_FP_CONTROL);
}

#else
#error "no floating-point control register known for this processor"
#endif
