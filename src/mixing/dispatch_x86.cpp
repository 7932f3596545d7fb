// x86-64: the engine's build is picked once, when the module is loaded, from
// what the processor offers: the gain law and the kernels together, so that
// each block makes one call into code compiled for the processor (GNU
// indirect functions, resolved by the loader; the module is linked with
// -z now, so this happens at load and the choice sits in read-only memory
// from then on). No setting or environment variable is involved.

#include "mixing/dispatch_x86.h"

namespace {

template <class F>
RESOLVER_CHECK F* widest(F* avx2, F* sse2)
{
    return cpu_has_avx2_fma() ? avx2 : sse2;
}

} // namespace

LOAD_TIME_RESOLVER MixBlock* pick_mix_block()
{
    return widest(mix_block_avx2, mix_block_sse2);
}

ENGINE_PICKED_AT_LOAD
