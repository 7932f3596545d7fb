// The gain law's double-precision fused multiply-add on x86-64: the FMA
// instruction where the processor has it, else the exact software version.
// The loader picks one when it loads the module (a GNU indirect function);
// the choice never changes.

#include "fused.h"
#include "fused_software.h"
#include "cpu_x86.h"

namespace {

__attribute__((target("fma"))) double fused_multiply_add_instruction(double x, double y, double z)
{
    return __builtin_fma(x, y, z);
}

} // namespace

using FusedMultiplyAdd = double(double, double, double);

LOAD_TIME_RESOLVER FusedMultiplyAdd* pick_fused_multiply_add()
{
    return cpu_has_fma() ? fused_multiply_add_instruction : fused_multiply_add_software;
}

double fused_multiply_add(double x, double y, double z) __attribute__((ifunc("pick_fused_multiply_add")));
