// For check_block_paths.sh: loads the module, runs one block of no frames to
// set the controls, then one block of n frames (steady, or with new
// targets: a ramp) with its six ports placed as asked, between calls of two
// functions of its own whose addresses the script reads from this program
// (linked at a fixed address), so that a trace of the run under qemu cuts
// out exactly that block. Prints where the module was loaded.
// Usage: block_path_driver MODULE N steady|ramp PLACEMENT
//   PLACEMENT: in_place, channel_1_one_after, apart, output_16_after, output_1_after
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lv2/core/lv2.h>

extern "C" __attribute__((noinline)) void block_begins() { asm volatile(""); }
extern "C" __attribute__((noinline)) void block_ends() { asm volatile(""); }

constexpr unsigned MAX_FRAMES = 4096;

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto descriptor = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    Dl_info info;
    if (!descriptor || !dladdr(reinterpret_cast<void*>(descriptor), &info)) return 1;
    printf("module at %p\n", info.dli_fbase);
    const LV2_Descriptor* d = descriptor(0);
    const unsigned n = static_cast<unsigned>(atoi(argv[2]));
    if (n > MAX_FRAMES) return 2;
    static float memory[2][MAX_FRAMES + 16], mix = 0.3f, level = 0.9f, law = 1.0f, mode = 0.0f;
    // a0, a1, b0, b1, out0, out1, in port order.
    float* ports[6];
    const char* p = argv[4];
    for (float*& port : ports) port = memory[0];
    if (!strcmp(p, "channel_1_one_after")) {
        ports[1] = ports[3] = ports[5] = memory[0] + 1;
    } else if (!strcmp(p, "apart")) {
        ports[1] = ports[3] = ports[5] = memory[1];
    } else if (!strcmp(p, "output_16_after")) {
        ports[4] = ports[5] = memory[0] + 16;
    } else if (!strcmp(p, "output_1_after")) {
        ports[4] = ports[5] = memory[0] + 1;
    } else if (strcmp(p, "in_place")) {
        return 2;
    }
    LV2_Handle h = d->instantiate(d, 48000, "/", nullptr);
    d->connect_port(h, 0, &mix);
    d->connect_port(h, 1, &level);
    d->connect_port(h, 2, &law);
    d->connect_port(h, 3, &mode);
    for (unsigned i = 0; i < 6; ++i) d->connect_port(h, 4 + i, ports[i]);
    d->run(h, 0);
    if (argv[3][0] == 'r') mix = 0.31f;
    block_begins();
    d->run(h, n);
    block_ends();
    d->cleanup(h);
    return 0;
}
