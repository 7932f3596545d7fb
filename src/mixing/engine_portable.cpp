// Any other processor: one sample at a time throughout, with the compiler's
// fused multiply-adds.

#include "mixing/kernels.h"

DEFINE_ENGINE_BUILD(, ScalarLanes<InstructionFma>)
