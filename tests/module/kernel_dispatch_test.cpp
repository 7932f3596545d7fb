// x86-64 and 32-bit ARM: the kernels the loaded module calls are the widest
// this processor runs. The module picks them when it is loaded, so a test
// that calls the kernels directly never shows which one a host gets; this
// reads the choice out of the loaded module itself (loaded_dispatch.h). Runs
// natively and on qemu's emulated processors, where WDS_EXPECTED_KERNEL
// (avx2 on Haswell, sse2 on Nehalem, SandyBridge, Opteron_G5, Haswell
// without FMA and Haswell without XSAVE; vfpv4 on Cortex-A7 and A15, vfpv3
// on Cortex-A8 and A9) also pins the processor, so that a run meant for one
// kernel fails instead of passing on another if the emulated model changes.

#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/loaded_dispatch.h"
#include "support/module_host.h"
#if defined(__arm__)
#include <sys/auxv.h>

#include "mixing/dispatch_arm.h"
#endif

namespace {

// The build the loader should pick here.
std::string widest_build_here()
{
#if defined(__arm__)
    return hwcap_has_vfpv4(getauxval(AT_HWCAP)) ? "vfpv4" : "vfpv3";
#else
    __builtin_cpu_init();
    const bool fma = __builtin_cpu_supports("fma");
    return fma && __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#endif
}

TEST(KernelDispatch, TheLoadedModuleCallsTheWidestKernelThisProcessorRuns)
{
    load_descriptor();
    const std::string build = widest_build_here();
    if (const char* expected = std::getenv("WDS_EXPECTED_KERNEL")) {
        ASSERT_EQ(build, expected) << "this is not the processor the run is meant for";
    }
    // The module's one indirect function is the whole block, gain law and
    // kernels together, from one build.
    const std::map<std::string, std::string> want = {{"mix_block", "mix_block_" + build}};
    EXPECT_EQ(resolved_indirect_functions(module_path()), want);
}

} // namespace
