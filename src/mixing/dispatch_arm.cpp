// 32-bit ARM: the engine's build is picked once, when the module is loaded,
// from what the processor offers: the VFPv4 build where the processor has
// the fused multiply-add instruction, else the software one (GNU indirect
// functions, resolved by the loader; the module is linked with -z now, so
// this happens at load and the choice sits in read-only memory from then
// on). No setting or environment variable is involved.

#include "mixing/dispatch_arm.h"

namespace {

template <class F>
RESOLVER_CHECK F* widest(unsigned long hwcap, F* vfpv4, F* vfpv3)
{
    return hwcap_has_vfpv4(hwcap) ? vfpv4 : vfpv3;
}

} // namespace

LOAD_TIME_RESOLVER MixBlock* pick_mix_block(unsigned long hwcap)
{
    return widest(hwcap, mix_block_vfpv4, mix_block_vfpv3);
}

ENGINE_PICKED_AT_LOAD
