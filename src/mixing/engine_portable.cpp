// Any other processor: one sample at a time throughout, with the compiler's
// fused multiply-adds: the instruction where the target has one, else the C
// library's exact fmaf and fma (which the module would then import).

#include "mixing/kernels.h"

DEFINE_ENGINE_BUILD(, ScalarLanes<InstructionFma>)
