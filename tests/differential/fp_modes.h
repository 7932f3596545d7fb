// The floating-point modes a host thread may be in when it calls run(): the
// one the module sets on its loading thread (flush-to-zero), the IEEE
// default, and on x86 the two halves of the load-time setting alone. The
// module computes under the calling thread's mode, and so does the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/fp_mode.h"

namespace differential {

using FpControl = decltype(read_fp_control());

// Round to nearest, no flushing, every exception masked.
#if defined(__x86_64__) || defined(__i386__)
constexpr FpControl IEEE_DEFAULT_FP_CONTROL = 0x1F80;
#else
constexpr FpControl IEEE_DEFAULT_FP_CONTROL = 0;
#endif

struct FpMode {
    const char* name;
    FpControl value;
};

#if defined(__x86_64__) || defined(__i386__)
constexpr FpMode FP_MODES[] = {
    {"flush-to-zero and denormals-are-zero (load-time)", LOAD_TIME_FP_CONTROL},
    {"IEEE default", IEEE_DEFAULT_FP_CONTROL},
    {"flush-to-zero alone", 0x9F80},
    {"denormals-are-zero alone", 0x1FC0},
};
#else
constexpr FpMode FP_MODES[] = {
    {"flush-to-zero (load-time)", LOAD_TIME_FP_CONTROL},
    {"IEEE default", IEEE_DEFAULT_FP_CONTROL},
};
#endif

// Puts the calling thread back into the mode it had, whatever a run set.
class FpModeRestorer {
public:
    FpModeRestorer() : saved_(read_fp_control()) {}
    ~FpModeRestorer() { write_fp_control(saved_); }
    FpModeRestorer(const FpModeRestorer&) = delete;
    FpModeRestorer& operator=(const FpModeRestorer&) = delete;

private:
    FpControl saved_;
};

} // namespace differential
