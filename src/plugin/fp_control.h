// The processor's floating-point control register, and the value the
// load-time initialiser writes into it.
#pragma once

#include <stdint.h>

#if defined(__aarch64__)
#include "fp_control_aarch64.h"
#elif defined(__x86_64__) || defined(__i386__)
#include "fp_control_x86.h"
#else
#error "no floating-point control register known for this processor"
#endif
