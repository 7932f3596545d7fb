// The floating-point modes tests compute under: the processor's IEEE default
// (gradual underflow, round to nearest, no traps) and the mode the module's
// load-time initialiser gives its loading thread (flush-to-zero).
#pragma once

#include "plugin/fp_mode.h"

using FpControl = decltype(read_fp_control());

#if defined(__aarch64__)
constexpr FpControl IEEE_FP_CONTROL = 0;
constexpr FpControl FP_CONTROL_BITS = ~FpControl(0); // FPCR holds no status flags
#else
constexpr FpControl IEEE_FP_CONTROL = 0x1F80;       // all exceptions masked
constexpr FpControl FP_CONTROL_BITS = ~FpControl(0x3F); // MXCSR less its six flags
#endif

// The calling thread's control bits.
inline FpControl fp_mode()
{
    return read_fp_control() & FP_CONTROL_BITS;
}

// Sets the calling thread's mode for a scope and puts the earlier one back.
class ScopedFpMode {
public:
    explicit ScopedFpMode(FpControl mode) : saved_(read_fp_control()) { write_fp_control(mode); }
    ~ScopedFpMode() { write_fp_control(saved_); }
    ScopedFpMode(const ScopedFpMode&) = delete;
    ScopedFpMode& operator=(const ScopedFpMode&) = delete;

private:
    FpControl saved_;
};
