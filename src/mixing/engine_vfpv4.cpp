// 32-bit ARM with VFPv4: one sample at a time, with the VFPv4 fused
// multiply-add instruction inline for the samples and for the gain law. This
// file alone is compiled for VFPv4 (CMakeLists.txt); it runs only where the
// module's loader found it. No Advanced SIMD (NEON): on 32-bit ARM it always
// flushes subnormals and always returns the default NaN, whatever the
// thread's mode, so its lanes would not give one sample's bits
// (docs/performance.md).

#include "mixing/dispatch_arm.h"
#include "mixing/kernels.h"

DEFINE_ENGINE_BUILD(_vfpv4, ScalarLanes<InstructionFma>)
