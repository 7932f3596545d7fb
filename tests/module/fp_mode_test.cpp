// The load-time floating-point mode: loading the module puts the loading
// thread, and no other, into flush-to-zero mode, once per load, and nothing
// puts the earlier mode back; run() computes under whatever mode its thread
// has and leaves it as it is.

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/floating_point.h"
#include "support/module_host.h"

namespace {

// What loading must set, written out here rather than taken from the
// module's header: flush-to-zero (on x86 with denormals-are-zero), round to
// nearest, no trap.
constexpr FpControl LOAD_MODE = FLUSH_TO_ZERO_FP_CONTROL;
// A host's own choice, which the load replaces on the loading thread alone.
#if defined(__aarch64__) || defined(__arm__)
constexpr FpControl OTHER_MODE = IEEE_FP_CONTROL | FPCR_DEFAULT_NAN | FPCR_ROUND_TOWARD_ZERO;
#else
constexpr FpControl OTHER_MODE = IEEE_FP_CONTROL | MXCSR_ROUND_TOWARD_ZERO;
#endif

// A private copy of the module, so that every use is a load of its own:
// dlopen of a file that is already loaded would not run the initialiser.
class FreshModule {
public:
    // The copy, loaded now or, with `later`, by load().
    explicit FreshModule(bool later = false)
    {
        static std::atomic<int> copies{0};
        path_ = std::filesystem::temp_directory_path() /
                ("wds_fp_mode_test_" + std::to_string(getpid()) + "_" + std::to_string(copies++) + ".so");
        std::filesystem::copy_file(module_path(), path_, std::filesystem::copy_options::overwrite_existing);
        if (!later) load();
    }
    void load() { handle_ = open(); }
    ~FreshModule()
    {
        if (handle_) dlclose(handle_);
        std::filesystem::remove(path_);
    }
    FreshModule(const FreshModule&) = delete;
    FreshModule& operator=(const FreshModule&) = delete;

    // Opens the same copy once more: no new load, the loader counts a reference.
    void* open() const
    {
        void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        return handle;
    }
    const LV2_Descriptor* descriptor() const
    {
        return reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"))(0);
    }

private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
};

TEST(LoadTimeMode, TheLoadingThreadGetsItOncePerLoadAndKeepsIt)
{
    ScopedFpMode host_choice(OTHER_MODE);
    {
        FreshModule module;
        EXPECT_EQ(fp_mode(), LOAD_MODE) << std::hex << fp_mode();
    }
    EXPECT_EQ(fp_mode(), LOAD_MODE) << "unloading does not put the earlier mode back";

    write_fp_control(OTHER_MODE);
    FreshModule module;
    EXPECT_EQ(fp_mode(), LOAD_MODE) << "every load sets it again";

    // Opening the loaded module again and using it is no new load.
    write_fp_control(OTHER_MODE);
    void* again = module.open();
    const LV2_Descriptor* d = module.descriptor();
    LV2_Handle instance = d->instantiate(d, 48000.0, "", nullptr);
    d->cleanup(instance);
    dlclose(again);
    EXPECT_EQ(fp_mode(), OTHER_MODE) << std::hex << fp_mode();
}

TEST(LoadTimeMode, OtherThreadsKeepTheirOwnMode)
{
    const FpControl initial = fp_mode();
    std::promise<void> chose, loaded;
    std::shared_future<void> load_done = loaded.get_future().share();
    FpControl chooser_after = 0, bystander_after = 0;

    // One thread sets its own mode before the load, another keeps the mode it
    // started with; a third loads the module.
    std::thread chooser([&] {
        write_fp_control(OTHER_MODE);
        chose.set_value();
        load_done.wait();
        chooser_after = fp_mode();
    });
    std::thread bystander([&] {
        load_done.wait();
        bystander_after = fp_mode();
    });
    chose.get_future().wait();
    {
        ScopedFpMode restore_afterwards(initial);
        FreshModule module;
        EXPECT_EQ(fp_mode(), LOAD_MODE);
        loaded.set_value();
        chooser.join();
        bystander.join();
    }
    EXPECT_EQ(chooser_after, OTHER_MODE) << std::hex << chooser_after;
    EXPECT_EQ(bystander_after, initial) << std::hex << bystander_after;
}

#if defined(__arm__)
// FPSCR also holds the thread's status: the condition flags of its last
// comparison and its cumulative exception flags. The load sets the control
// bits and leaves the status as the thread had it, whatever control bits
// the host had chosen: among them the vector length and stride of the old
// short-vector mode, which would turn the module's scalar arithmetic into
// vector arithmetic on a core that has it (qemu keeps them as written). So
// between setting the host's mode and reading what the load left, nothing
// but the load runs: under those bits the test's own code would compute
// wrongly too.
TEST(LoadTimeMode, OnlyTheControlBitsOfFpscrChange)
{
    constexpr FpControl CONDITION_FLAGS = 0xF0000000, SATURATION_FLAG = 0x08000000;
    constexpr FpControl ALTERNATIVE_HALF_PRECISION = FpControl(1) << 26;
    constexpr FpControl VECTOR_LENGTH = FpControl(7) << 16, VECTOR_STRIDE = FpControl(3) << 20;
    const FpControl host_modes[] = {OTHER_MODE | VECTOR_LENGTH | VECTOR_STRIDE, FpControl(1) << 16,
                                    FpControl(1) << 21, IEEE_FP_CONTROL, OTHER_MODE,
                                    OTHER_MODE | FPCR_FLUSH_TO_ZERO | ALTERNATIVE_HALF_PRECISION};
    const FpControl statuses[] = {0, FPSCR_EXCEPTION_FLAGS, CONDITION_FLAGS | SATURATION_FLAG | 0x11, 0x60000004};
    ScopedFpMode restore_afterwards;
    for (FpControl host_mode : host_modes) {
        for (FpControl status : statuses) {
            FreshModule module(true);
            write_fp_control(host_mode | status);
            module.load();
            const FpControl after = read_fp_control();
            write_fp_control(IEEE_FP_CONTROL);
            EXPECT_EQ(after, LOAD_MODE | status) << std::hex << "host mode " << host_mode << ", status " << status
                                                 << ": FPSCR " << after;
        }
    }
}

// The trap enables (IOE, DZE, OFE, UFE, IXE: bits 8 to 12; IDE: bit 15)
// are control bits the load must clear too, but qemu implements no trap and
// reads them as zero, as do the cores that have no trapping (Cortex-A7, A8,
// A9, A15), so no run can show whether the load clears them. The mask the
// load clears is held instead to FPSCR's control fields as ARM's manual
// lays them out, written out field by field; the status and the reserved
// bits (5, 6, 19) must stay out of it.
TEST(LoadTimeMode, FpscrMaskHoldsEveryControlFieldAndNoStatus)
{
    constexpr FpControl TRAP_ENABLES = (FpControl(0x1F) << 8) | (FpControl(1) << 15);
    constexpr FpControl LEN = FpControl(7) << 16, STRIDE = FpControl(3) << 20, RMODE = FpControl(3) << 22;
    constexpr FpControl FZ = FpControl(1) << 24, DN = FpControl(1) << 25, AHP = FpControl(1) << 26;
    constexpr FpControl STATUS = 0xF8000000 | FPSCR_EXCEPTION_FLAGS, RESERVED = 0x00080060;
    EXPECT_EQ(FPSCR_CONTROL_BITS & TRAP_ENABLES, TRAP_ENABLES) << std::hex << FPSCR_CONTROL_BITS;
    EXPECT_EQ(FPSCR_CONTROL_BITS, TRAP_ENABLES | LEN | STRIDE | RMODE | FZ | DN | AHP) << std::hex
                                                                                     << FPSCR_CONTROL_BITS;
    EXPECT_EQ(FPSCR_CONTROL_BITS & (STATUS | RESERVED), 0u) << std::hex << FPSCR_CONTROL_BITS;
    EXPECT_EQ(LOAD_TIME_FP_CONTROL & ~FPSCR_CONTROL_BITS, 0u) << std::hex << LOAD_TIME_FP_CONTROL;
}
#endif

// Steady blocks of one sample value on pair A alone, at gain `level`
// (crossfade at mix -1, linear: targets level and 0).
struct TinyCase {
    const char* what;
    float sample, level;
    float ieee;  // the exact IEEE result, gradual underflow
    float flush; // under the load-time mode
};

constexpr float SMALLEST_NORMAL = 0x1p-126f;

const TinyCase TINY_CASES[] = {
    {"a subnormal sample", 0x1.8p-140f, 1.0f, 0x1.8p-140f, 0.0f},
    {"a gain product below the normal range", 0x1p-70f, 0x1p-70f, 0x1p-140f, 0.0f},
    {"normal results", 0x1p-60f, 0x1p-60f, 0x1p-120f, 0x1p-120f},
    // The exact product 2^-126 * (1 - 2^-46) rounds up to the smallest normal
    // float. ARM (AArch64 and 32-bit) decides flushing before rounding and
    // flushes it; x86-64 decides after rounding and keeps it: the one place
    // where the processors' flush-to-zero modes give different results.
    {"a product that rounds up to the smallest normal float", (1.0f - 0x1p-23f) * 0x1p-63f,
     (1.0f + 0x1p-23f) * 0x1p-63f, SMALLEST_NORMAL,
#if defined(__aarch64__) || defined(__arm__)
     0.0f},
#else
     SMALLEST_NORMAL},
#endif
};

constexpr uint32_t BLOCK = 9; // four-wide groups and a one-at-a-time tail

// The output bits of every case, computed on the calling thread.
std::vector<std::vector<uint32_t>> render_tiny_cases(const LV2_Descriptor* d)
{
    std::vector<std::vector<uint32_t>> outputs;
    for (const TinyCase& c : TINY_CASES) {
        PluginInstance plugin(d);
        plugin.controls = {-1.0f, c.level, 0.0f, 0.0f};
        plugin.run(0); // the targets become the stored gains: steady from here
        std::vector<float> a(BLOCK, c.sample), b(BLOCK, 0.0f), o0(BLOCK), o1(BLOCK);
        plugin.connect_audio(a.data(), a.data(), b.data(), b.data(), o0.data(), o1.data());
        plugin.run(BLOCK);
        std::vector<uint32_t> bits;
        for (const auto* out : {&o0, &o1}) {
            for (float x : *out) bits.push_back(bits_of(x));
        }
        outputs.push_back(bits);
    }
    return outputs;
}

void expect_results(const std::vector<std::vector<uint32_t>>& outputs, float TinyCase::*result, const char* thread)
{
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (uint32_t got : outputs[i]) {
            EXPECT_EQ(got, bits_of(TINY_CASES[i].*result))
                << thread << ", " << TINY_CASES[i].what << ": got " << std::hexfloat << float_of(got);
        }
    }
}

TEST(LoadTimeMode, FlushToZeroShowsOnTheLoadingThreadOnly)
{
    const FpControl initial = fp_mode();
    ASSERT_EQ(initial, IEEE_FP_CONTROL) << "the test starts in the IEEE default mode";
    std::promise<void> loaded;
    std::shared_future<void> load_done = loaded.get_future().share();
    const LV2_Descriptor* descriptor = nullptr;
    std::vector<std::vector<uint32_t>> other_thread;
    FpControl other_mode_after = 0;

    std::thread other([&] {
        load_done.wait();
        other_thread = render_tiny_cases(descriptor);
        other_mode_after = fp_mode();
    });
    ScopedFpMode restore_afterwards(initial);
    FreshModule module;
    descriptor = module.descriptor();
    loaded.set_value();
    other.join();

    expect_results(render_tiny_cases(descriptor), &TinyCase::flush, "loading thread");
    EXPECT_EQ(fp_mode(), LOAD_MODE) << "run leaves the mode as it is";
    expect_results(other_thread, &TinyCase::ieee, "another thread");
    EXPECT_EQ(other_mode_after, initial) << "run does not set the load-time mode";

    // The loading thread may change its mind: run follows it.
    write_fp_control(IEEE_FP_CONTROL);
    expect_results(render_tiny_cases(descriptor), &TinyCase::ieee, "loading thread back in IEEE mode");
    EXPECT_EQ(fp_mode(), IEEE_FP_CONTROL);
}

} // namespace
