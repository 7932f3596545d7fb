// Proof that the audio-thread operations are real-time safe: a host of ours
// that, once an instance is created and its ports first connected, counts
// every heap call and enters seccomp strict mode, where any system call but
// read, write and exit kills the process. It then drives run, connect_port
// and extension_data through every path: steady blocks and ramps, block
// lengths from 0 to 100000, the awkward control values, buffers in place and
// offset, every floating-point mode. A clean exit with no heap call counted
// is the proof.
//
// Run under `qemu-x86_64 -cpu Nehalem`, the module's dispatch picks the
// kernel for processors without AVX2 and FMA; natively it picks the best one.
//
// Usage: rt_safety_host [--heap-only] MODULE
// The work happens in child processes; the parent also checks that the child
// is really caught when it makes a system call or a heap call on purpose.
// qemu-user refuses seccomp, so under emulation --heap-only counts the heap
// calls alone; that no kernel contains a system call instruction is checked
// statically by check_no_system_calls.sh.

#include <dlfcn.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <lv2/core/lv2.h>

#include "support/floating_point.h"

// ------------------------------------------------------------ counting heap
//
// These replace the C library's allocator for the whole process, so the
// module's calloc and free bind to them. Memory comes from a static arena
// and is never handed back: the host is short-lived, and the allocator must
// itself need no system call.

namespace {

alignas(64) char heap_arena[64 << 20];
size_t heap_used;
volatile bool armed;
volatile unsigned long heap_calls_while_armed;

struct Header {
    size_t size;
    size_t pad;
};

void note_heap_call()
{
    if (armed) heap_calls_while_armed = heap_calls_while_armed + 1;
}

void* bump(size_t size, size_t alignment)
{
    if (alignment < alignof(Header)) alignment = alignof(Header);
    size_t start = (heap_used + sizeof(Header) + alignment - 1) & ~(alignment - 1);
    if (size > sizeof heap_arena || start + size > sizeof heap_arena) return nullptr;
    heap_used = start + size;
    reinterpret_cast<Header*>(heap_arena + start)[-1].size = size;
    return heap_arena + start;
}

size_t size_of_block(void* p)
{
    return static_cast<Header*>(p)[-1].size;
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    note_heap_call();
    return bump(size, 16);
}

void free(void*)
{
    note_heap_call();
}

void* calloc(size_t count, size_t size)
{
    note_heap_call();
    if (size && count > SIZE_MAX / size) return nullptr;
    void* p = bump(count * size, 16);
    if (p) memset(p, 0, count * size);
    return p;
}

void* realloc(void* old, size_t size)
{
    note_heap_call();
    void* p = bump(size, 16);
    if (p && old) memcpy(p, old, size_of_block(old) < size ? size_of_block(old) : size);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    note_heap_call();
    return bump(size, alignment);
}

void* memalign(size_t alignment, size_t size)
{
    note_heap_call();
    return bump(size, alignment);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    note_heap_call();
    *out = bump(size, alignment);
    return *out ? 0 : 12; // ENOMEM
}

void* valloc(size_t size)
{
    note_heap_call();
    return bump(size, 4096);
}

void* pvalloc(size_t size)
{
    note_heap_call();
    return bump((size + 4095) & ~size_t(4095), 4096);
}

size_t malloc_usable_size(void* p)
{
    return p ? size_of_block(p) : 0;
}

} // extern "C"

namespace {

// ------------------------------------------------ output under strict mode

void say(const char* text)
{
    ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

void say_number(unsigned long value)
{
    char digits[24];
    int i = sizeof digits;
    digits[--i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && i > 0);
    say(digits + i);
}

// exit_group, what exit() and _exit() use, is not allowed in strict mode.
[[noreturn]] void exit_thread(int status)
{
    syscall(SYS_exit, status);
    for (;;) {
    }
}

// ---------------------------------------------------------------- the work

constexpr uint32_t MAX_N = 100000;
constexpr long PAD = 8;
float buffers[6][MAX_N + 2 * PAD];
float controls[4];

constexpr uint32_t LENGTHS[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 100, 1000, 4099, 65536, MAX_N};

struct Setting {
    float mix, level, law, balance_mode;
};

const Setting SETTINGS[] = {
    {0.0f, 1.0f, 0.0f, 0.0f},
    {-0.3f, 0.8f, 0.7f, 0.0f},
    {0.6f, -1.2f, 1.0f, 1.0f},
    {float_of(0x7FC00000), 1.0f, float_of(0xFF800001), float_of(0x7FC00000)},
    {0.2f, float_of(0x7FC00000), 0.5f, 0.0f},      // NaN level
    {0.2f, __builtin_inff(), 0.5f, 0.0f},           // infinite level
    {-0.0f, -0.0f, -0.0f, 0.999f},
    {1e-45f, 1e-40f, 1e-45f, 1.0f},                 // subnormals
    {3.4e38f, -3.4e38f, -__builtin_inff(), 2.0f},
};

// Placements of the outputs relative to the inputs (buffers 0..3 are
// in_a_0, in_a_1, in_b_0, in_b_1; 4 and 5 are the outputs' own).
struct Placement {
    int out_buffer[2];
    long out_offset;
};

const Placement PLACEMENTS[] = {
    {{4, 5}, 0},  // separate
    {{0, 1}, 0},  // in place
    {{2, 3}, 1},  // one sample after pair B
    {{0, 1}, -3}, // before pair A
    {{1, 5}, 0},  // out_0 on in_a_1
    {{4, 4}, 0},  // both outputs on one buffer
};

float* at(int buffer, long offset)
{
    return buffers[buffer] + PAD + offset;
}

void connect_placement(const LV2_Descriptor* d, LV2_Handle h, const Placement& p)
{
    for (uint32_t port = 0; port < 4; ++port) d->connect_port(h, 4 + port, at(int(port), 0));
    d->connect_port(h, 8, at(p.out_buffer[0], p.out_offset));
    d->connect_port(h, 9, at(p.out_buffer[1], p.out_offset));
}

void drive(const LV2_Descriptor* d, LV2_Handle h)
{
    static const char* const uris[] = {"", "http://lv2plug.in/ns/ext/state#interface",
                                       "http://lv2plug.in/ns/ext/worker#interface", d->URI};
    for (const char* uri : uris) {
        if (d->extension_data(uri) != nullptr) {
            say("extension_data answered non-null\n");
            exit_thread(3);
        }
    }
    static float decoy;
    for (uint32_t port : {10u, 11u, 0xFFFFFFFFu}) d->connect_port(h, port, &decoy);

    for (const FpMode& mode : FP_MODES) {
        write_fp_control(mode.value);
        for (const Placement& p : PLACEMENTS) {
            connect_placement(d, h, p);
            for (uint32_t n : LENGTHS) {
                for (const Setting& s : SETTINGS) {
                    controls[0] = s.mix;
                    controls[1] = s.level;
                    controls[2] = s.law;
                    controls[3] = s.balance_mode;
                    d->run(h, n); // a ramp, unless the targets are unchanged
                    d->run(h, n); // steady, unless the gains are NaN
                }
            }
        }
    }
}

enum class Probe { none, system_call, heap_call };

// The child: everything after arming runs under strict mode.
[[noreturn]] void child(const char* module_path, Probe probe, bool seccomp)
{
    void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        say(dlerror());
        say("\n");
        _exit(2);
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    const LV2_Descriptor* d = entry ? entry(0) : nullptr;
    LV2_Handle h = d ? d->instantiate(d, 48000.0, "/nonexistent", nullptr) : nullptr;
    if (!h) {
        say("no instance\n");
        _exit(2);
    }
    for (uint32_t port = 0; port < 4; ++port) d->connect_port(h, port, &controls[port]);
    connect_placement(d, h, PLACEMENTS[0]);
    for (int b = 0; b < 6; ++b) {
        for (uint32_t i = 0; i < MAX_N + 2 * PAD; ++i) {
            buffers[b][i] = i % 97 == 0 ? float_of(0x00000123u) : static_cast<float>((i * 7 + b) % 13) * 0.1f - 0.6f;
        }
    }

    armed = true;
    if (seccomp && prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
        armed = false;
        perror("prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT)");
        _exit(2);
    }
    if (probe == Probe::system_call) syscall(SYS_getpid);
    if (probe == Probe::heap_call) free(malloc(1));

    drive(d, h);

    const unsigned long calls = heap_calls_while_armed;
    if (calls != 0) {
        say("heap calls while processing: ");
        say_number(calls);
        say("\n");
        exit_thread(1);
    }
    exit_thread(0);
}

// Runs one child and describes how it ended: "exit N" or "signal N".
int run_child(const char* module_path, Probe probe, bool seccomp, int& code)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) child(module_path, probe, seccomp);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
        return 0;
    }
    code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool seccomp = !(argc == 3 && strcmp(argv[1], "--heap-only") == 0);
    if (argc != (seccomp ? 2 : 3)) {
        fprintf(stderr, "usage: %s [--heap-only] MODULE\n", argv[0]);
        return 2;
    }
    const char* module_path = argv[argc - 1];
    struct Case {
        const char* what;
        Probe probe;
        int want_kind; // 0 exit, 1 signal
        int want_code;
    };
    const Case cases[] = {
        {"a deliberate system call is killed", Probe::system_call, 1, 9},
        {"a deliberate heap call is counted", Probe::heap_call, 0, 1},
        {seccomp ? "run, connect_port and extension_data make no system call and no heap call"
                 : "run, connect_port and extension_data make no heap call",
         Probe::none, 0, 0},
    };
    int failures = 0;
    for (const Case& c : cases) {
        if (!seccomp && c.probe == Probe::system_call) continue;
        int code = 0;
        const int kind = run_child(module_path, c.probe, seccomp, code);
        const bool ok = kind == c.want_kind && code == c.want_code;
        printf("%s: %s (%s %d)\n", ok ? "ok" : "FAILED", c.what, kind == 0 ? "exit" : "signal", code);
        failures += !ok;
    }
    return failures ? 1 : 0;
}
