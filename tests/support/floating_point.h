// What every test needs to speak about floats to the bit: bit patterns and
// back, the comparison of samples (any NaN matches any NaN), and the
// floating-point modes a thread may compute under, built on the module's own
// control-register header (plugin/fp_mode.h) with its bits named.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "plugin/fp_mode.h"

// ------------------------------------------------------------------ bits

inline uint32_t bits_of(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline uint64_t bits_of(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float float_of(uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline double double_of(uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Equal to the bit, except that any NaN matches any NaN: which NaN an
// operation returns differs between processors.
template <class F> bool same_sample(F got, F want)
{
    return (got != got && want != want) || bits_of(got) == bits_of(want);
}

// A zero of either sign, by the bits, whatever the thread's mode makes of
// subnormals.
inline bool is_zero(float x)
{
    return (bits_of(x) & 0x7FFFFFFFu) == 0;
}

// ----------------------------------------------------- floating-point modes

using FpControl = decltype(read_fp_control());

#if defined(__aarch64__)
// FPCR: FZ flushes subnormal operands and results to zero, DN makes every
// NaN the default NaN, RMode (bits 22 and 23) rounds, 3 toward zero.
constexpr FpControl FPCR_FLUSH_TO_ZERO = FpControl(1) << 24;
constexpr FpControl FPCR_DEFAULT_NAN = FpControl(1) << 25;
constexpr FpControl FPCR_ROUND_TOWARD_ZERO = FpControl(3) << 22;
// Round to nearest, gradual underflow, no trap.
constexpr FpControl IEEE_FP_CONTROL = 0;
constexpr FpControl FLUSH_TO_ZERO_FP_CONTROL = IEEE_FP_CONTROL | FPCR_FLUSH_TO_ZERO;
constexpr FpControl FP_CONTROL_BITS = ~FpControl(0); // FPCR holds no status flags
#elif defined(__arm__)
// FPSCR: the same FZ, DN and RMode bits as AArch64's FPCR, beside status
// bits (condition flags, cumulative exception flags) that are not the mode.
constexpr FpControl FPCR_FLUSH_TO_ZERO = FpControl(1) << 24;
constexpr FpControl FPCR_DEFAULT_NAN = FpControl(1) << 25;
constexpr FpControl FPCR_ROUND_TOWARD_ZERO = FpControl(3) << 22;
// The cumulative exception flags: invalid, division by zero, overflow,
// underflow, inexact, input subnormal.
constexpr FpControl FPSCR_EXCEPTION_FLAGS = 0x9F;
constexpr FpControl IEEE_FP_CONTROL = 0;
constexpr FpControl FLUSH_TO_ZERO_FP_CONTROL = IEEE_FP_CONTROL | FPCR_FLUSH_TO_ZERO;
constexpr FpControl FP_CONTROL_BITS = 0x07F79F00;
#else
// MXCSR: six exception flags (bits 0 to 5), denormals-are-zero (bit 6: a
// subnormal operand counts as zero), six exception masks (bits 7 to 12),
// the rounding mode (bits 13 and 14, 3 toward zero) and flush-to-zero
// (bit 15: a subnormal result becomes zero).
constexpr FpControl MXCSR_EXCEPTION_FLAGS = 0x003F;
constexpr FpControl MXCSR_DENORMALS_ARE_ZERO = 0x0040;
constexpr FpControl MXCSR_EXCEPTION_MASKS = 0x1F80;
constexpr FpControl MXCSR_ROUND_TOWARD_ZERO = 0x6000;
constexpr FpControl MXCSR_FLUSH_TO_ZERO = 0x8000;
// Round to nearest, gradual underflow, every exception masked.
constexpr FpControl IEEE_FP_CONTROL = MXCSR_EXCEPTION_MASKS;
// Both halves of AArch64's FZ, as the module sets them when it is loaded.
constexpr FpControl FLUSH_TO_ZERO_FP_CONTROL = IEEE_FP_CONTROL | MXCSR_FLUSH_TO_ZERO | MXCSR_DENORMALS_ARE_ZERO;
constexpr FpControl FP_CONTROL_BITS = ~MXCSR_EXCEPTION_FLAGS;
#endif

// The calling thread's control bits, without status flags.
inline FpControl fp_mode()
{
    return read_fp_control() & FP_CONTROL_BITS;
}

// Sets the calling thread's mode for a scope, or only keeps it, and puts
// the earlier one back at the end, whatever was set in between.
class ScopedFpMode {
public:
    ScopedFpMode() : saved_(read_fp_control()) {}
    explicit ScopedFpMode(FpControl mode) : ScopedFpMode() { write_fp_control(mode); }
    ~ScopedFpMode() { write_fp_control(saved_); }
    ScopedFpMode(const ScopedFpMode&) = delete;
    ScopedFpMode& operator=(const ScopedFpMode&) = delete;

private:
    FpControl saved_;
};

struct FpMode {
    const char* name;
    FpControl value;
};

// The modes a host thread may call run() in: the one the module's loader
// gives the loading thread (LOAD_TIME_FP_CONTROL, from the module's header),
// the IEEE default, and on x86 each half of the load-time setting alone.
#if defined(__aarch64__) || defined(__arm__)
constexpr FpMode FP_MODES[] = {
    {"flush-to-zero (load-time)", LOAD_TIME_FP_CONTROL},
    {"IEEE default", IEEE_FP_CONTROL},
};
#else
constexpr FpMode FP_MODES[] = {
    {"flush-to-zero and denormals-are-zero (load-time)", LOAD_TIME_FP_CONTROL},
    {"IEEE default", IEEE_FP_CONTROL},
    {"flush-to-zero alone", IEEE_FP_CONTROL | MXCSR_FLUSH_TO_ZERO},
    {"denormals-are-zero alone", IEEE_FP_CONTROL | MXCSR_DENORMALS_ARE_ZERO},
};
#endif

// The IEEE default and the load-time mode: the two every processor has.
constexpr FpMode IEEE_AND_LOAD_TIME_MODES[] = {
    {"IEEE mode", IEEE_FP_CONTROL},
    {"load-time mode", LOAD_TIME_FP_CONTROL},
};

// A sample's value and bits, printed in the IEEE mode, since a thread that
// treats subnormals as zero would print them as 0.
inline std::string describe(float x)
{
    ScopedFpMode ieee(IEEE_FP_CONTROL);
    std::ostringstream s;
    s.precision(9);
    s << x << " (0x" << std::hex << bits_of(x) << ")";
    return s.str();
}
