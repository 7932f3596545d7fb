// For bench/neon_block_mca.sh: loads an AArch64 build of the module, runs
// one block of no frames to set the controls, then one block of n frames
// (steady, or with new targets: a ramp) between two marker instructions, so
// that a trace of the run can cut out exactly that block.
// Usage: neon_block_driver MODULE N steady|ramp
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <lv2/core/lv2.h>

// The markers are hints the architecture leaves unallocated (they execute
// as no-ops), so that no code of the C library's can be taken for one: it
// runs allocated ones such as CHKFEAT (hint #40) itself.
extern "C" __attribute__((noinline)) void block_begins() { asm volatile("hint #117"); }
extern "C" __attribute__((noinline)) void block_ends() { asm volatile("hint #118"); }

constexpr unsigned MAX_FRAMES = 1024;

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const LV2_Descriptor* d = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"))(0);
    const unsigned n = static_cast<unsigned>(atoi(argv[2]));
    if (n > MAX_FRAMES) return 2;
    // The benchmarks' controls: crossfade, equal-power taper (both roots).
    static float buffers[6][MAX_FRAMES], mix = 0.3f, level = 0.9f, law = 1.0f, mode = 0.0f;
    LV2_Handle h = d->instantiate(d, 48000, "/", nullptr);
    d->connect_port(h, 0, &mix);
    d->connect_port(h, 1, &level);
    d->connect_port(h, 2, &law);
    d->connect_port(h, 3, &mode);
    for (unsigned p = 0; p < 6; ++p) d->connect_port(h, 4 + p, buffers[p]);
    d->run(h, 0);
    if (argv[3][0] == 'r') mix = 0.31f;
    block_begins();
    d->run(h, n);
    block_ends();
    d->cleanup(h);
    return 0;
}
