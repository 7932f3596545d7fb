// Blocks of nearly 2^32 frames, the longest a host can ask for: each build
// must process every frame, end, and touch nothing outside the block, with
// index arithmetic that neither wraps around nor stops short near 2^32.
//
// A block of 2^32 - 1 floats is 16 GiB of address space, not of memory: the
// buffer is a reserved range whose first MiB and last half MiB are memory of
// their own (the samples checked) and whose middle is one small zero-filled
// memory file mapped over and over. A page that nothing is mapped on lies
// before and after the buffer, so a write (or read) past either end faults;
// the fault ends the case with a message that says where it landed, instead
// of an index that wrapped around looping through the block for ever.
//
// All six ports are on the one buffer, through each build's whole block
// (gain law and both channels) as the module runs it:
//  - in place (both channels in place, channel 1 mixing channel 0's
//    output), steady blocks and ramps. The first and last 4096 frames are
//    held to the reference model to the bit; the middle stays zero. A build
//    with a steady loop wider than its groups takes nearly all of such a
//    block in that loop;
//  - the output 16 frames after the inputs, a steady block: no loop wider
//    than 16 samples may take it, so the group loop gets the whole block.
//    With gains -1 and -0 every output sample is its input negated, and in
//    one-at-a-time order each input has been written 16 frames earlier: the
//    block turns the first 16 samples into a pattern whose sign flips every
//    16 frames, to the very end (the middle file is mapped every 2^17
//    frames, a whole number of periods, so its copies agree).
// The SSE2 build, which computes every sample with a software fused
// multiply-add, takes about 12 s a case; it has no wider steady loop, so it
// is the build whose group loop gets the in-place blocks whole too.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/engine.h"
#include "reference/reference_model.h"
#include "support/floating_point.h"
#if defined(__x86_64__)
#include "mixing/dispatch_x86.h"
#endif

namespace {

using BlockFunction = decltype(mix_block);

struct Build {
    const char* name;
    BlockFunction* block;
    uint32_t lanes; // samples per vector group
    bool (*runs_here)();
};

bool always() { return true; }

void PrintTo(const Build& build, std::ostream* os)
{
    *os << build.name;
}

// The builds whose steady loop takes several groups per iteration, and those
// whose group loop is their widest.
const Build WIDE_BUILDS[] = {
#if defined(__x86_64__)
    {"avx2", mix_block_avx2, 8, cpu_has_avx2_fma},
#elif defined(__aarch64__)
    {"neon", mix_block, 4, always},
#endif
};
#if defined(__x86_64__)
const Build GROUP_BUILDS[] = {{"sse2", mix_block_sse2, 4, always}};
#endif

constexpr size_t MiB = size_t(1) << 20;
// The memory of the buffer's last part, and of the file mapped between its
// first and last part (small enough to stay in the cache and to need fewer
// mappings than a process may have); the first part is twice as long.
constexpr size_t OWN = MiB / 2;
// Address space for the longest block, 2^32 - 1 floats, with its output a
// few frames after its input, rounded up.
constexpr size_t SPAN = (size_t(1) << 34) + OWN;
constexpr uint32_t CHECKED = 4096; // frames held to the reference at each end

// The reserved range, [guard page][own, 2 x][file][file]...[file][own][guard page].
class HugeBuffer {
public:
    HugeBuffer()
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* range = mmap(nullptr, SPAN + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) {
            error_ = std::string("cannot reserve 16 GiB of address space: ") + std::strerror(errno);
            return;
        }
        range_ = static_cast<char*>(range);
        begin_ = range_ + page_;
        end_ = begin_ + SPAN;
        const int file = memfd_create("huge_block_middle", MFD_CLOEXEC);
        if (file < 0 || ftruncate(file, OWN) != 0) {
            error_ = std::string("no memory file: ") + std::strerror(errno);
            return;
        }
        map_own(begin_, 2 * OWN);
        for (char* at = begin_ + 2 * OWN; at < end_ - OWN && error_.empty(); at += OWN) {
            if (mmap(at, OWN, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) == MAP_FAILED) {
                error_ = std::string("cannot map the memory file (vm.max_map_count?): ") + std::strerror(errno);
            }
        }
        map_own(end_ - OWN, OWN);
        close(file);
    }
    ~HugeBuffer()
    {
        if (range_) munmap(range_, SPAN + 2 * page_);
    }
    HugeBuffer(const HugeBuffer&) = delete;
    HugeBuffer& operator=(const HugeBuffer&) = delete;

    const std::string& error() const { return error_; }
    // n floats that end where the guard page after the buffer begins.
    float* block_of(size_t n) const { return reinterpret_cast<float*>(end_) - n; }
    // Where an address lies, for a fault's message.
    std::string describe_address(const void* address, size_t n) const
    {
        const char* p = static_cast<const char*>(address);
        const char* block = reinterpret_cast<const char*>(block_of(n));
        std::ostringstream s;
        if (p >= end_ && p < end_ + page_) {
            s << "in the page after the block, at frame " << (p - block) / 4 << " (the last frame is " << n - 1
              << ")";
        } else if (p >= range_ && p < begin_) {
            s << "in the page before the buffer, " << (block - p) << " bytes before the block";
        } else {
            s << "at " << address << ", the block being " << static_cast<const void*>(block) << " .. "
              << static_cast<const void*>(end_);
        }
        return s.str();
    }
    // The own memory at the start: everything before the block is `before`.
    float* own_start() const { return reinterpret_cast<float*>(begin_); }

private:
    void map_own(char* at, size_t bytes)
    {
        if (!error_.empty()) return;
        if (mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
            error_ = std::string("cannot map memory: ") + std::strerror(errno);
        }
    }

    size_t page_ = 0;
    char* range_ = nullptr;
    char* begin_ = nullptr;
    char* end_ = nullptr;
    std::string error_;
};

// A fault in the block returns here, with its address.
sigjmp_buf fault_return;
void* volatile fault_address = nullptr;

void on_fault(int, siginfo_t* info, void*)
{
    fault_address = info->si_addr;
    siglongjmp(fault_return, 1);
}

// A block that never ends without leaving its buffer (an index that never
// reaches n) is stopped long after any block here would have ended: natively
// a case takes seconds, under qemu-aarch64 about two and a half minutes. A
// slow machine multiplies the limit by WDS_TIME_FACTOR (a whole number, as
// the tests' time limits take it; anything else counts as 1).
constexpr unsigned NEVER_ENDING_SECONDS = 900;

unsigned never_ending_seconds()
{
    const char* factor = getenv("WDS_TIME_FACTOR");
    char* end = nullptr;
    unsigned long f = factor ? strtoul(factor, &end, 10) : 1;
    if (!factor || end == factor || *end != '\0' || f < 1 || f > 1000) f = 1;
    return NEVER_ENDING_SECONDS * static_cast<unsigned>(f);
}

void on_never_ending(int)
{
    static const char message[] = "huge_block_test: a block did not end within its time limit (900 s times WDS_TIME_FACTOR); stopped\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(1);
}

// Runs the block with SIGSEGV and SIGBUS caught; the fault's address, or null.
void* run_catching_faults(const Build& build, const StereoBuffers& buffers, float gain_a, float gain_b, uint32_t n,
                          float mix, float level, float law, float balance_mode)
{
    signal(SIGALRM, on_never_ending);
    alarm(never_ending_seconds());
    struct sigaction catching = {}, saved_segv = {}, saved_bus = {};
    catching.sa_sigaction = on_fault;
    catching.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&catching.sa_mask);
    sigaction(SIGSEGV, &catching, &saved_segv);
    sigaction(SIGBUS, &catching, &saved_bus);
    fault_address = nullptr;
    StoredGains gains = {gain_a, gain_b};
    if (sigsetjmp(fault_return, 1) == 0) build.block(buffers, mix, level, law, balance_mode, gains, n);
    sigaction(SIGSEGV, &saved_segv, nullptr);
    sigaction(SIGBUS, &saved_bus, nullptr);
    alarm(0);
    return fault_address;
}

struct BlockCase {
    bool ramp;
    uint32_t short_of;     // the block is 2^32 - short_of frames; 0 stands for the build's lanes
    uint32_t output_after; // frames from the inputs' start to the outputs'
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << (c.ramp ? "ramp" : "steady") << ", 2^32 - " << (c.short_of ? std::to_string(c.short_of) : "lanes");
    if (c.output_after) *os << ", output " << c.output_after << " frames after the inputs";
}

class HugeBlocks : public testing::TestWithParam<std::tuple<Build, BlockCase>> {};

struct Controls {
    float mix, level, law, balance_mode;
};
// In place: a crossfade with a blended taper. Output after the inputs: the
// gains -1 and -0, so that every output sample is its input negated.
constexpr Controls IN_PLACE = {0.3f, 0.9f, 0.5f, 0.0f};
constexpr Controls NEGATED = {-1.0f, -1.0f, 0.0f, 0.0f};

// The samples at the buffer's two ends: what the block must leave in the
// first and last CHECKED floats of its memory.
struct Ends {
    std::vector<float> first, last;
};

// In place: the model on each end alone. The last samples come after the
// ramp, so 64 zero frames before them give them its end gains.
Ends in_place_result(const Ends& given, const reference::Gains& stored)
{
    const Controls& c = IN_PLACE;
    std::vector<float> first = given.first, last(RAMP_SAMPLES, 0.0f);
    last.insert(last.end(), given.last.begin(), given.last.end());
    for (std::vector<float>* v : {&first, &last}) {
        reference::Gains gains = stored;
        float* l = v->data();
        reference::run_block(gains, c.mix, c.level, c.law, c.balance_mode, {{l, l}, {l, l}, {l, l}},
                             static_cast<uint32_t>(v->size()));
    }
    last.erase(last.begin(), last.begin() + RAMP_SAMPLES);
    return {first, last};
}

// Output k frames after the inputs, every sample negated: float j of the
// memory ends as the first samples' j mod k, negated when j / k is odd.
Ends negated_chain_result(const Ends& given, size_t floats, uint32_t k)
{
    auto at = [&](size_t j) { return (j / k) % 2 ? -given.first[j % k] : given.first[j % k]; };
    Ends want = given;
    for (uint32_t i = 0; i < CHECKED; ++i) {
        want.first[i] = at(i);
        want.last[i] = at(floats - CHECKED + i);
    }
    return want;
}

TEST_P(HugeBlocks, EndWithTheBitsOfOneAtATimeAndWriteNothingOutside)
{
    const Build& build = std::get<0>(GetParam());
    const BlockCase& c = std::get<1>(GetParam());
    if (!build.runs_here()) GTEST_SKIP() << build.name << " does not run on this processor";
    static const HugeBuffer buffer;
    ASSERT_TRUE(buffer.error().empty()) << buffer.error();

    const uint32_t n = static_cast<uint32_t>((uint64_t(1) << 32) - (c.short_of ? c.short_of : build.lanes));
    const size_t floats = size_t(n) + c.output_after; // the memory the block reads and writes
    float* x = buffer.block_of(floats);
    const size_t before = static_cast<size_t>(x - buffer.own_start());

    // The samples at both ends, and a marker in the floats before the block.
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const float MARK = -1234.5f;
    for (size_t i = 0; i < before; ++i) buffer.own_start()[i] = MARK;
    Ends given = {std::vector<float>(CHECKED), std::vector<float>(CHECKED)};
    for (float& s : given.first) s = dist(rng);
    for (float& s : given.last) s = dist(rng);
    std::memcpy(x, given.first.data(), CHECKED * 4);
    std::memcpy(x + (floats - CHECKED), given.last.data(), CHECKED * 4);

    const Controls& controls = c.output_after ? NEGATED : IN_PLACE;
    const reference::Gains stored =
        c.ramp ? reference::Gains{1.0f, 1.0f}
               : reference::gain_law(controls.mix, controls.level, controls.law, controls.balance_mode);
    const Ends want = c.output_after ? negated_chain_result(given, floats, c.output_after)
                                     : in_place_result(given, stored);

    float* out = x + c.output_after;
    const StereoBuffers ports = {{x, x}, {x, x}, {out, out}};
    const void* fault = run_catching_faults(build, ports, stored.a, stored.b, n, controls.mix, controls.level,
                                            controls.law, controls.balance_mode);
    ASSERT_EQ(fault, nullptr) << build.name << (c.ramp ? " ramp" : " steady") << " of " << n
                              << " frames touched memory outside the block: "
                              << buffer.describe_address(fault, floats);

    for (size_t i = 0; i < before; ++i) {
        ASSERT_TRUE(same_sample(buffer.own_start()[i], MARK))
            << "the float " << before - i << " before the block was written: " << describe(buffer.own_start()[i]);
    }
    for (uint32_t i = 0; i < CHECKED; ++i) {
        ASSERT_TRUE(same_sample(x[i], want.first[i]))
            << "float " << i << " is " << describe(x[i]) << ", not " << describe(want.first[i]);
        const size_t at = floats - CHECKED + i;
        ASSERT_TRUE(same_sample(x[at], want.last[i]))
            << "float " << at << " of " << floats << " is " << describe(x[at]) << ", not "
            << describe(want.last[i]);
    }
}

const BlockCase IN_PLACE_CASES[] = {{false, 1, 0}, {false, 0, 0}, {true, 1, 0}, {true, 0, 0}};
const BlockCase ALL_CASES[] = {{false, 1, 0}, {false, 0, 0}, {true, 1, 0},
                               {true, 0, 0},  {false, 1, 16}, {false, 0, 16}};

std::string case_name(const testing::TestParamInfo<HugeBlocks::ParamType>& info)
{
    const BlockCase& c = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + (c.ramp ? "_ramp" : "_steady") +
           (c.short_of == 1 ? "_2to32_minus_1" : "_2to32_minus_lanes") +
           (c.output_after ? "_output_" + std::to_string(c.output_after) + "_after" : "");
}

// A wide build gets the group loop only with its output after the inputs; a
// group build has it in place already.
INSTANTIATE_TEST_SUITE_P(Builds, HugeBlocks,
                         testing::Combine(testing::ValuesIn(WIDE_BUILDS), testing::ValuesIn(ALL_CASES)), case_name);
#if defined(__x86_64__)
INSTANTIATE_TEST_SUITE_P(GroupBuilds, HugeBlocks,
                         testing::Combine(testing::ValuesIn(GROUP_BUILDS), testing::ValuesIn(IN_PLACE_CASES)),
                         case_name);
#endif

} // namespace
