// The mixing engine: the gain law and the processing of one block, on plain
// buffers, control values and gains. It knows nothing of LV2 or of the
// instance record; the plugin's run() hands it the buffers of both channels,
// the four control values and the two stored gains, which it replaces with
// the block's targets.
//
// Every function here computes the same bits on every processor. Each
// processor's build is the one template of kernels.h compiled for its
// instruction set (engine_*.cpp); on x86-64 and on 32-bit ARM the module's
// loader picks the widest build the processor runs (dispatch_x86.cpp,
// dispatch_arm.cpp).
#pragma once

#include <stdint.h>

constexpr uint32_t RAMP_SAMPLES = 64;

// The most samples of one channel that any build loads before it stores
// them (its widest loop, or a last group that overlaps the one before it):
// placements that differ from one-at-a-time processing lie within this many
// samples of an input, which is how far the kernel tests place an output
// from one. Each build holds its own widths to it (DEFINE_ENGINE_BUILD).
constexpr uint32_t WIDEST_LOAD_SAMPLES = 32;

struct TargetGains {
    float a; // input pair A (the dry pair)
    float b; // input pair B (the wet pair)
};

// One channel's three buffers. They may overlap in any way the host likes
// (an output on an input, an output a few samples after an input): the
// result is always that of computing the samples one at a time in increasing
// index order.
struct ChannelBuffers {
    const float* in_a;
    const float* in_b;
    float* out;
};

constexpr uint32_t CHANNELS = 2;

// The buffers of both channels in port order: pair A's inputs (ports 4 and
// 5), pair B's (6 and 7), the outputs (8 and 9). A caller may lay this over
// six consecutive pointer fields of a record of its own, hence may_alias.
struct __attribute__((may_alias)) StereoBuffers {
    const float* in_a[CHANNELS];
    const float* in_b[CHANNELS];
    float* out[CHANNELS];
};

// Channel ch's three buffers, by the port rule: ports 4 + ch, 6 + ch, 8 + ch.
inline ChannelBuffers channel(const StereoBuffers& buffers, uint32_t ch)
{
    return {buffers.in_a[ch], buffers.in_b[ch], buffers.out[ch]};
}

// The two gains a block starts from, which the caller keeps from one block
// to the next. It may lay this over two consecutive float fields of a record
// of its own, hence may_alias.
struct __attribute__((may_alias)) StoredGains {
    float a; // input pair A
    float b; // input pair B
};

// One block of n frames: the targets of the controls (the gain law: pure and
// stateless, all clamping inside), then channel 0 in full and channel 1
// after it, with constant gains when the targets equal the stored gains and
// else with a ramp over m = min(n, RAMP_SAMPLES) samples. The targets
// replace the stored gains: the next block starts from them. The stored
// gains share no memory with the buffers. Each output sample is
// A * gain_a + B * gain_b, the B product rounded first and the A product
// added to it with one fused multiply-add. A ramp's gain of sample k (k < m)
// is start + k * step, one fused multiply-add, with start the stored gain
// and step = (target - start) * (1 / m); from sample m on it is
// start + m * step.
void mix_block(const StereoBuffers& buffers, float mix, float level, float law, float balance_mode,
               StoredGains& gains, uint32_t n);
