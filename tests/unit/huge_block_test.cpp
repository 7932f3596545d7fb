// Huge blocks: near 2^32 frames, the longest a host can ask for, and just
// past 2^29 and 2^30 frames, where a count of bytes kept in 32 bits wraps
// (4 n past 2^30, 8 n past 2^29). Each build must process every frame,
// end, and touch nothing outside the block, on every path a block can take,
// with index and byte arithmetic that neither wraps around nor stops short.
//
// A buffer of n floats is 4 n bytes of address space, not of memory: a
// reserved range whose first MiB or more and last half MiB are memory of their own
// (the samples checked) and whose middle is one small zero-filled memory
// file mapped over and over. A page that nothing is mapped on lies before
// and after each buffer, so a write (or read) past either end faults; the
// fault ends the case with a message that says where it landed, instead of
// an index that wrapped around looping through the block for ever.
//
// Each case is a length, a placement of the six ports on one buffer or two,
// and a steady block or a ramp, through each build's whole block (gain law
// and both channels) as the module runs it. The placements and the path
// each sends a block down:
//  - in place: both channels in place on one buffer (channel 1 mixing
//    channel 0's output). Steady: the steady loop (AVX2, NEON, VFPv4 and
//    VFPv3, which have one wider than a group), the groups (SSE2). Ramp: the
//    channels overlap, so each channel's ramp alone, then its steady rest;
//  - channel 1 one after: channel 0 in place, channel 1 in place one frame
//    further on, so that channel 0's output begins one sample before channel
//    1's inputs. Steady as in place; a ramp goes each channel alone, and
//    would give channel 1 wrong samples in the ramp loop of both channels;
//  - apart: each channel in place on a buffer of its own. Steady as in
//    place; a ramp takes the ramp loop of both channels, then the steady
//    loop or the groups;
//  - output 16 after: every output 16 frames after the inputs. Steady: no
//    loop wider than 16 samples may take it, so the groups of AVX2 and NEON
//    take the whole block (the other builds take it as in place);
//  - output half a group after: every output half a group after the inputs
//    (two frames on the one-lane builds, half their steady loop), which no
//    loop wider than a sample may take: one sample at a time, steady or ramp.
// The first and last 4096 floats of each buffer are held to the reference
// model to the bit. Where the outputs lie on the buffers' inputs the model
// runs on each end alone (a ramp's end comes after 64 zero frames, which
// give it the ramp's end gains). Where the output is k frames after the
// inputs, the gains are -1 and -0 (a ramp's end gains, the ramp going there
// from 1 and 1): from frame 64 on each output sample is its input negated,
// written k frames earlier, so the block turns frames 64 .. 64 + k - 1 into
// a pattern whose sign flips every k frames, to the very end (the middle
// file is mapped every 2^18 frames, a whole number of periods, so its copies
// agree).
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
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
#elif defined(__arm__)
#include <sys/auxv.h>

#include "mixing/dispatch_arm.h"
#endif

namespace {

using BlockFunction = decltype(mix_block);

struct Build {
    const char* name;
    BlockFunction* block;
    uint32_t lanes;        // samples per vector group
    uint32_t steady_width; // samples per iteration of its widest steady loop
    bool (*runs_here)();
    // Whether its samples one at a time take a software fused multiply-add
    // (about 14 ns a sample natively: a minute for a case near 2^32 frames).
    bool software_fma;
    // Whether it goes one sample at a time everywhere, so that only the
    // cases just past 2^29 frames run (the others take minutes each).
    bool one_at_a_time = false;
};

bool always() { return true; }
#if defined(__arm__)
bool cpu_has_vfpv4() { return hwcap_has_vfpv4(getauxval(AT_HWCAP)); }
#endif

void PrintTo(const Build& build, std::ostream* os)
{
    *os << build.name;
}

const Build BUILDS[] = {
#if defined(WDS_HUGE_BLOCK_PORTABLE)
    // The portable one-lane build (a test program of its own: it defines
    // the same entry point as the processor's builds).
    {"portable", mix_block, 1, 1, always, false, true},
#elif defined(__x86_64__)
    {"avx2", mix_block_avx2, 8, 32, cpu_has_avx2_fma, false},
    {"sse2", mix_block_sse2, 4, 4, always, true},
#elif defined(__aarch64__)
    {"neon", mix_block, 4, 32, always, false},
#elif defined(__arm__)
    {"vfpv4", mix_block_vfpv4, 1, 4, cpu_has_vfpv4, false},
    {"vfpv3", mix_block_vfpv3, 1, 4, always, true},
#endif
};

constexpr uint64_t MiB = uint64_t(1) << 20;
// The memory of a buffer's last part, and of the memory file mapped between
// its first and last part (small enough to stay in the cache and to need
// fewer mappings than a process may have, 65530 by default). A second
// buffer's file is twice as long, so that two buffers of 16 GiB stay within
// those mappings. The first part is two files and one last part long: the
// block begins between one last part and one file into it, so its first
// floats lie there.
constexpr uint64_t OWN = MiB / 2;
constexpr uint64_t file_of_buffer(size_t buffer) { return buffer == 0 ? OWN : 2 * OWN; }
constexpr uint32_t CHECKED = 4096; // floats held to the reference at each end of a buffer
// Floats beyond those given at each end: room for the ports' offsets.
constexpr uint32_t MARGIN = 64;
constexpr uint32_t GIVEN = CHECKED + 2 * MARGIN;

constexpr uint64_t first_part(uint64_t file) { return 2 * file + OWN; }
// The address space of a buffer of `floats` with a middle file of `file` bytes.
uint64_t span_of(uint64_t floats, uint64_t file)
{
    const uint64_t middle = (floats * 4 - first_part(file) + file - 1) / file * file;
    return first_part(file) + middle + OWN;
}

// The reserved range, [guard page][own][file][file]...[file][own][guard page],
// for `floats` floats that end where the guard page after it begins.
class HugeBuffer {
public:
    HugeBuffer(uint64_t floats, uint64_t file_bytes) : floats_(floats), file_bytes_(file_bytes)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const uint64_t span = span_of(floats, file_bytes);
        if (span > SIZE_MAX - 2 * page_) {
            error_ = "no address space of " + std::to_string(span) + " bytes in this process";
            return;
        }
        span_ = static_cast<size_t>(span);
        void* range = mmap(nullptr, span_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) {
            error_ = "cannot reserve " + std::to_string(span_ >> 20) + " MiB of address space: " + std::strerror(errno);
            return;
        }
        range_ = static_cast<char*>(range);
        begin_ = range_ + page_;
        end_ = begin_ + span_;
        const int file = memfd_create("huge_block_middle", MFD_CLOEXEC);
        const size_t file_size = static_cast<size_t>(file_bytes);
        if (file < 0 || ftruncate(file, static_cast<off_t>(file_size)) != 0) {
            error_ = std::string("no memory file: ") + std::strerror(errno);
            return;
        }
        map_own(begin_, static_cast<size_t>(first_part(file_bytes)));
        for (char* at = begin_ + first_part(file_bytes); at < end_ - OWN && error_.empty(); at += file_size) {
            if (mmap(at, file_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) == MAP_FAILED) {
                error_ = std::string("cannot map the memory file (vm.max_map_count?): ") + std::strerror(errno);
            }
        }
        map_own(end_ - OWN, OWN);
        close(file);
    }
    ~HugeBuffer()
    {
        if (range_) munmap(range_, span_ + 2 * page_);
    }
    HugeBuffer(const HugeBuffer&) = delete;
    HugeBuffer& operator=(const HugeBuffer&) = delete;

    const std::string& error() const { return error_; }
    // Whether the buffer holds `floats` as its block, in the same address space.
    bool fits(uint64_t floats, uint64_t file_bytes) const
    {
        return file_bytes == file_bytes_ && span_of(floats, file_bytes) == span_;
    }
    // The block: `floats` that end where the guard page after the buffer begins.
    void hold(uint64_t floats) { floats_ = floats; }
    float* block() const { return reinterpret_cast<float*>(end_) - floats_; }
    // The floats of the own memory before the block.
    float* own_start() const { return reinterpret_cast<float*>(begin_); }
    size_t before() const { return static_cast<size_t>(block() - own_start()); }
    // Whether an address lies in or around this buffer, and where.
    bool describe_address(const void* address, std::ostream& s) const
    {
        const char* p = static_cast<const char*>(address);
        const char* b = reinterpret_cast<const char*>(block());
        if (p >= end_ && p < end_ + page_) {
            s << "in the page after the block, at float " << (p - b) / 4 << " (the last is " << floats_ - 1 << ")";
        } else if (p >= range_ && p < begin_) {
            s << "in the page before the buffer, " << (b - p) << " bytes before the block";
        } else if (p >= range_ && p < end_) {
            s << "before the block, at float -" << (b - p) / 4;
        } else {
            return false;
        }
        return true;
    }

private:
    void map_own(char* at, size_t bytes)
    {
        if (!error_.empty()) return;
        if (mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
            error_ = std::string("cannot map memory: ") + std::strerror(errno);
        }
    }

    uint64_t floats_, file_bytes_;
    size_t page_ = 0, span_ = 0;
    char* range_ = nullptr;
    char* begin_ = nullptr;
    char* end_ = nullptr;
    std::string error_;
};

// Buffer r of a case of `floats`: the one before where it has the same
// address space (its middle need not be zero: nothing checked depends on
// it), else a new one in its place.
HugeBuffer& buffer_for(size_t r, uint64_t floats)
{
    static std::unique_ptr<HugeBuffer> held[2];
    if (!held[r] || !held[r]->fits(floats, file_of_buffer(r))) {
        held[r].reset();
        held[r].reset(new HugeBuffer(floats, file_of_buffer(r)));
    }
    held[r]->hold(floats);
    return *held[r];
}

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
// a case takes seconds, under qemu-aarch64 a case near 2^32 frames about
// two and a half minutes. A slow machine multiplies the limit by
// WDS_TIME_FACTOR (a whole number, as the tests' time limits take it;
// anything else counts as 1).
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

// Where a channel's three ports lie: a buffer (0 or 1) and each port's
// offset in floats from that buffer's block.
struct ChannelPlace {
    uint32_t buffer, a, b, out;
};
struct Placement {
    const char* name;
    ChannelPlace channel[2];
    uint32_t output_after; // k where every output is k frames after its inputs, else 0
};

const Placement IN_PLACE = {"in_place", {{0, 0, 0, 0}, {0, 0, 0, 0}}, 0};
const Placement CHANNEL_1_ONE_AFTER = {"channel_1_one_after", {{0, 0, 0, 0}, {0, 1, 1, 1}}, 0};
const Placement APART = {"apart", {{0, 0, 0, 0}, {1, 0, 0, 0}}, 0};
const Placement OUTPUT_16_AFTER = {"output_16_after", {{0, 0, 0, 16}, {0, 0, 0, 16}}, 16};
// The output half a group after the inputs (two frames on the one-lane
// builds, half their steady loop): one sample at a time, with two or four
// chains of samples side by side instead of one, which would take a case
// near 2^32 frames four times as long (each sample waiting on the store of
// the one before).
constexpr uint32_t HALF_A_GROUP = UINT32_MAX;
const Placement OUTPUT_HALF_A_GROUP_AFTER = {
    "output_half_a_group_after", {{0, 0, 0, HALF_A_GROUP}, {0, 0, 0, HALF_A_GROUP}}, HALF_A_GROUP};

// The placement for a build: half a group in frames.
Placement placed_for(const Placement& p, const Build& build)
{
    Placement placed = p;
    const uint32_t half = std::max(build.lanes, 4u) / 2;
    for (ChannelPlace& c : placed.channel) {
        if (c.out == HALF_A_GROUP) c.out = half;
    }
    if (placed.output_after == HALF_A_GROUP) placed.output_after = half;
    return placed;
}

enum class Length { TWO_TO_32_MINUS_1, TWO_TO_32_MINUS_LANES, TWO_TO_30_PLUS_1, TWO_TO_29_PLUS_1 };

uint32_t frames(Length length, const Build& build)
{
    switch (length) {
    case Length::TWO_TO_32_MINUS_1: return UINT32_MAX;
    case Length::TWO_TO_32_MINUS_LANES: return static_cast<uint32_t>((uint64_t(1) << 32) - build.lanes);
    case Length::TWO_TO_30_PLUS_1: return (uint32_t(1) << 30) + 1;
    case Length::TWO_TO_29_PLUS_1: return (uint32_t(1) << 29) + 1;
    }
    return 0;
}

const char* name_of(Length length)
{
    switch (length) {
    case Length::TWO_TO_32_MINUS_1: return "2to32_minus_1";
    case Length::TWO_TO_32_MINUS_LANES: return "2to32_minus_lanes";
    case Length::TWO_TO_30_PLUS_1: return "2to30_plus_1";
    case Length::TWO_TO_29_PLUS_1: return "2to29_plus_1";
    }
    return "";
}

struct BlockCase {
    Length length;
    const Placement* placement;
    bool ramp;
};

// The floats each buffer of a case takes (0 where the case has no such buffer).
std::vector<uint64_t> buffer_floats(uint32_t n, const Placement& p)
{
    std::vector<uint64_t> floats(2, 0);
    for (const ChannelPlace& c : p.channel) {
        const uint32_t farthest = std::max({c.a, c.b, c.out});
        floats[c.buffer] = std::max(floats[c.buffer], uint64_t(n) + farthest);
    }
    if (floats[1] == 0) floats.pop_back();
    return floats;
}

uint64_t address_space(const Build& build, const BlockCase& c)
{
    const std::vector<uint64_t> floats = buffer_floats(frames(c.length, build), placed_for(*c.placement, build));
    uint64_t bytes = 0;
    for (size_t r = 0; r < floats.size(); ++r) bytes += span_of(floats[r], file_of_buffer(r));
    return bytes;
}

// The cases, with the address space each takes (buffers rounded up to whole
// MiB and a few more). The memory they touch is the buffers' own ends and
// their files (half a MiB, 1 MiB for a second buffer), whatever their length.
const BlockCase CASES[] = {
    // Near 2^32, 16 GiB a buffer.
    {Length::TWO_TO_32_MINUS_1, &IN_PLACE, false},              // 16 GiB
    {Length::TWO_TO_32_MINUS_LANES, &IN_PLACE, false},          // 16 GiB
    {Length::TWO_TO_32_MINUS_1, &IN_PLACE, true},               // 16 GiB
    {Length::TWO_TO_32_MINUS_LANES, &IN_PLACE, true},           // 16 GiB
    {Length::TWO_TO_32_MINUS_1, &OUTPUT_16_AFTER, false},       // 16 GiB
    {Length::TWO_TO_32_MINUS_LANES, &OUTPUT_16_AFTER, false},   // 16 GiB
    {Length::TWO_TO_32_MINUS_1, &OUTPUT_HALF_A_GROUP_AFTER, false},        // 16 GiB
    {Length::TWO_TO_32_MINUS_1, &CHANNEL_1_ONE_AFTER, true},    // 16 GiB
    {Length::TWO_TO_32_MINUS_1, &APART, true},                  // 32 GiB
    // Just past 2^30, 4 GiB a buffer.
    {Length::TWO_TO_30_PLUS_1, &IN_PLACE, false},               // 4 GiB
    {Length::TWO_TO_30_PLUS_1, &OUTPUT_16_AFTER, false},        // 4 GiB
    {Length::TWO_TO_30_PLUS_1, &OUTPUT_HALF_A_GROUP_AFTER, false},         // 4 GiB
    {Length::TWO_TO_30_PLUS_1, &IN_PLACE, true},                // 4 GiB
    {Length::TWO_TO_30_PLUS_1, &CHANNEL_1_ONE_AFTER, true},     // 4 GiB
    {Length::TWO_TO_30_PLUS_1, &APART, true},                   // 8 GiB
    {Length::TWO_TO_30_PLUS_1, &OUTPUT_HALF_A_GROUP_AFTER, true},          // 4 GiB
    // Just past 2^29, 2 GiB a buffer: all but the two buffers of apart also
    // in the 4 GiB of a 32-bit process.
    {Length::TWO_TO_29_PLUS_1, &IN_PLACE, false},               // 2 GiB
    {Length::TWO_TO_29_PLUS_1, &OUTPUT_16_AFTER, false},        // 2 GiB
    {Length::TWO_TO_29_PLUS_1, &OUTPUT_HALF_A_GROUP_AFTER, false},         // 2 GiB
    {Length::TWO_TO_29_PLUS_1, &IN_PLACE, true},                // 2 GiB
    {Length::TWO_TO_29_PLUS_1, &CHANNEL_1_ONE_AFTER, true},     // 2 GiB
    {Length::TWO_TO_29_PLUS_1, &APART, true},                   // 4 GiB
    {Length::TWO_TO_29_PLUS_1, &OUTPUT_HALF_A_GROUP_AFTER, true},          // 2 GiB
};

// The most address space a case may take here: a 32-bit process has 4 GiB
// in all, its program and libraries in it.
constexpr uint64_t MOST_ADDRESS_SPACE = sizeof(void*) == 4 ? 3 * (uint64_t(1) << 30) : uint64_t(1) << 36;

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << (c.ramp ? "ramp" : "steady") << ", " << name_of(c.length) << ", " << c.placement->name;
}

class HugeBlocks : public testing::TestWithParam<std::tuple<Build, BlockCase>> {};

struct Controls {
    float mix, level, law, balance_mode;
};
// Outputs on the inputs: a crossfade with a blended taper. Outputs after
// the inputs: the gains -1 and -0, so that every output sample is its input
// negated.
constexpr Controls BLENDED = {0.3f, 0.9f, 0.5f, 0.0f};
constexpr Controls NEGATED = {-1.0f, -1.0f, 0.0f, 0.0f};

// The reference model's block of n frames on `memory`, one array a buffer,
// the ports placed as in p.
void run_reference(const reference::Gains& stored, const Controls& c, const Placement& p,
                   std::vector<std::vector<float>>& memory, uint32_t n)
{
    reference::Ports ports;
    for (uint32_t ch = 0; ch < 2; ++ch) {
        float* base = memory[p.channel[ch].buffer].data();
        ports.in_a[ch] = base + p.channel[ch].a;
        ports.in_b[ch] = base + p.channel[ch].b;
        ports.out[ch] = base + p.channel[ch].out;
    }
    reference::Gains gains = stored;
    reference::run_block(gains, c.mix, c.level, c.law, c.balance_mode, ports, n);
}

// The samples at a buffer's two ends: the GIVEN floats there before the
// block, or the CHECKED floats the block must leave.
struct Ends {
    std::vector<float> first, last;
};

// What the block must leave at each buffer's ends, from what was there.
std::vector<Ends> expected_ends(const std::vector<Ends>& given, const std::vector<uint64_t>& floats,
                                const reference::Gains& stored, const Controls& c, const Placement& p)
{
    const size_t buffers = given.size();
    uint32_t farthest = 0;
    for (const ChannelPlace& ch : p.channel) farthest = std::max({farthest, ch.a, ch.b, ch.out});
    // The first floats: the model on a block of GIVEN - farthest frames,
    // whose ramp is the same; the floats checked depend on none past them.
    std::vector<std::vector<float>> head(buffers);
    for (size_t r = 0; r < buffers; ++r) head[r] = given[r].first;
    run_reference(stored, c, p, head, GIVEN - farthest);
    std::vector<Ends> want(buffers);
    for (size_t r = 0; r < buffers; ++r) want[r].first.assign(head[r].begin(), head[r].begin() + CHECKED);

    if (const uint32_t k = p.output_after) {
        // From frame 64 on, float j + k is float j negated.
        for (size_t r = 0; r < buffers; ++r) {
            want[r].last.resize(CHECKED);
            for (uint32_t i = 0; i < CHECKED; ++i) {
                const uint64_t j = floats[r] - CHECKED + i - RAMP_SAMPLES;
                const float seed = head[r][RAMP_SAMPLES + j % k];
                want[r].last[i] = (j / k) % 2 ? -seed : seed;
            }
        }
        return want;
    }
    // The last floats: the model on RAMP_SAMPLES zero frames, then the ends,
    // so that the frames of the ends have the ramp's end gains.
    const uint32_t tail_frames = RAMP_SAMPLES + CHECKED + MARGIN;
    std::vector<std::vector<float>> tail(buffers);
    for (size_t r = 0; r < buffers; ++r) {
        uint32_t buffer_farthest = 0;
        for (const ChannelPlace& ch : p.channel) {
            if (ch.buffer == r) buffer_farthest = std::max({buffer_farthest, ch.a, ch.b, ch.out});
        }
        const uint32_t kept = CHECKED + MARGIN + buffer_farthest;
        tail[r].assign(tail_frames + buffer_farthest - kept, 0.0f);
        tail[r].insert(tail[r].end(), given[r].last.end() - kept, given[r].last.end());
    }
    run_reference(stored, c, p, tail, tail_frames);
    for (size_t r = 0; r < buffers; ++r) want[r].last.assign(tail[r].end() - CHECKED, tail[r].end());
    return want;
}

TEST_P(HugeBlocks, EndWithTheBitsOfOneAtATimeAndWriteNothingOutside)
{
    const Build& build = std::get<0>(GetParam());
    const BlockCase& c = std::get<1>(GetParam());
    const Placement p = placed_for(*c.placement, build);
    if (!build.runs_here()) GTEST_SKIP() << build.name << " does not run on this processor";

    const uint32_t n = frames(c.length, build);
    const std::vector<uint64_t> floats = buffer_floats(n, p);
    std::vector<HugeBuffer*> buffers;
    for (size_t r = 0; r < floats.size(); ++r) {
        buffers.push_back(&buffer_for(r, floats[r]));
        ASSERT_TRUE(buffers.back()->error().empty()) << buffers.back()->error();
    }

    // The samples at both ends of each buffer, and a marker in the floats
    // before each block.
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const float MARK = -1234.5f;
    std::vector<Ends> given(buffers.size());
    for (size_t r = 0; r < buffers.size(); ++r) {
        const HugeBuffer& buffer = *buffers[r];
        std::fill(buffer.own_start(), buffer.block(), MARK);
        given[r] = {std::vector<float>(GIVEN), std::vector<float>(GIVEN)};
        for (float& s : given[r].first) s = dist(rng);
        for (float& s : given[r].last) s = dist(rng);
        std::memcpy(buffer.block(), given[r].first.data(), GIVEN * 4);
        std::memcpy(buffer.block() + (floats[r] - GIVEN), given[r].last.data(), GIVEN * 4);
    }

    const Controls& controls = p.output_after ? NEGATED : BLENDED;
    const reference::Gains stored =
        c.ramp ? reference::Gains{1.0f, 1.0f}
               : reference::gain_law(controls.mix, controls.level, controls.law, controls.balance_mode);
    const std::vector<Ends> want = expected_ends(given, floats, stored, controls, p);

    StereoBuffers ports;
    for (uint32_t ch = 0; ch < 2; ++ch) {
        float* base = buffers[p.channel[ch].buffer]->block();
        ports.in_a[ch] = base + p.channel[ch].a;
        ports.in_b[ch] = base + p.channel[ch].b;
        ports.out[ch] = base + p.channel[ch].out;
    }
    const void* fault = run_catching_faults(build, ports, stored.a, stored.b, n, controls.mix, controls.level,
                                            controls.law, controls.balance_mode);
    if (fault != nullptr) {
        std::ostringstream where;
        bool found = false;
        for (size_t r = 0; r < buffers.size() && !found; ++r) {
            where << "buffer " << r << ", ";
            found = buffers[r]->describe_address(fault, where);
            if (!found) where.str("");
        }
        if (!found) where << "at " << fault << ", in no buffer";
        FAIL() << build.name << (c.ramp ? " ramp" : " steady") << " of " << n
               << " frames touched memory outside the block: " << where.str();
    }

    for (size_t r = 0; r < buffers.size(); ++r) {
        const HugeBuffer& buffer = *buffers[r];
        const float* x = buffer.block();
        for (size_t i = 0; i < buffer.before(); ++i) {
            ASSERT_TRUE(same_sample(buffer.own_start()[i], MARK))
                << "buffer " << r << ": the float " << buffer.before() - i
                << " before the block was written: " << describe(buffer.own_start()[i]);
        }
        for (uint32_t i = 0; i < CHECKED; ++i) {
            ASSERT_TRUE(same_sample(x[i], want[r].first[i]))
                << "buffer " << r << ": float " << i << " is " << describe(x[i]) << ", not "
                << describe(want[r].first[i]);
            const uint64_t at = floats[r] - CHECKED + i;
            ASSERT_TRUE(same_sample(x[at], want[r].last[i]))
                << "buffer " << r << ": float " << at << " of " << floats[r] << " is " << describe(x[at])
                << ", not " << describe(want[r].last[i]);
        }
    }
}

// Every build with every case its process has the address space for, but
// for two that would take long for nothing new: a build whose steady loop
// is 16 samples wide or less takes the output 16 frames after the inputs
// down the path it takes in place; a build whose samples one at a time take
// a software fused multiply-add goes one at a time past 2^29 frames only
// (the loop is the template's, which the other build of its processor runs
// near 2^32).
std::vector<std::tuple<Build, BlockCase>> cases_here()
{
    std::vector<std::tuple<Build, BlockCase>> all;
    for (const Build& build : BUILDS) {
        for (const BlockCase& c : CASES) {
            const bool same_path = c.placement == &OUTPUT_16_AFTER && build.steady_width <= 16;
            const bool slow = (build.one_at_a_time || (build.software_fma && c.placement == &OUTPUT_HALF_A_GROUP_AFTER)) &&
                              c.length != Length::TWO_TO_29_PLUS_1;
            if (!same_path && !slow && address_space(build, c) <= MOST_ADDRESS_SPACE) all.emplace_back(build, c);
        }
    }
    return all;
}

std::string case_name(const testing::TestParamInfo<HugeBlocks::ParamType>& info)
{
    const BlockCase& c = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + (c.ramp ? "_ramp_" : "_steady_") + name_of(c.length) + "_" +
           c.placement->name;
}

INSTANTIATE_TEST_SUITE_P(Builds, HugeBlocks, testing::ValuesIn(cases_here()), case_name);

} // namespace
