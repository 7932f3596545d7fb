// The literal scalar reading of the gain law that the module's fixed cost per
// block is measured against: the tests' reference model, compiled with the
// module's flags and hardware FMA, so that its fused multiply-adds, square
// roots and truncation are single instructions and nothing is called. Only this file includes the model, so no
// copy compiled otherwise can stand in for it.

#include "bench_loops.h"
#include "reference/reference_model.h"

ReferenceGains reference_gain_law_fma(float mix, float level, float law, float balance_mode)
{
    const reference::Gains g = reference::gain_law(mix, level, law, balance_mode);
    return {g.a, g.b};
}
