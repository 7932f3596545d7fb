// AArch64: Advanced SIMD and the FMA instruction inline for the samples and
// for the gain law. Every AArch64 processor has both, so this is the only
// build. Four samples per group; the steady loop takes eight groups per
// iteration (32 samples) and the ramp loop four groups of each channel (16
// samples of both), the shapes that are fast on in-order cores (Cortex-A53,
// A55) and out-of-order ones (A72, Neoverse N1, V1, V2) alike
// (docs/performance-record.md). Both loops are in assembly,
// engine_neon_steady.S and engine_neon_ramp.S, and so is what they leave of
// a block (engine_neon_steady.S, engine_neon_ramp_tail.S): each length of
// it one straight sequence, so that a block of any length costs about what
// its whole groups would (LOOPS_TAKE_EVERY_LENGTH). Their calls' operands
// and clobbers are the contract tests/module/check_neon_asm_contract.sh
// holds them to.
//
// This file is compiled without GCC's load-pair peepholes and its
// post-increment addressing (CMakeLists.txt): with them, ramp blocks take a
// few cycles more on the in-order cores' models (the code around the ramp
// loop), steady blocks two fewer.

#include <arm_neon.h>

#include "mixing/kernels.h"

extern "C" void wds_neon_steady_loop(const float* a, const float* b, float* out, uint64_t n, float gain_a,
                                     float gain_b);
extern "C" void wds_neon_steady_pair(const float* a0, const float* b0, float* out0, uint64_t n, const float* a1,
                                     const float* b1, float* out1, float gain_a, float gain_b);
extern "C" void wds_neon_ramp_tail(const float* a0, const float* b0, float* out0, const float* a1, const float* b1,
                                   float* out1, uint64_t r, float start_a, float step_a, float start_b, float step_b);
extern "C" void wds_neon_ramp_loop(const float* a0, const float* b0, float* out0, const float* a1, const float* b1,
                                   float* out1, uint64_t iterations, float start_a, float step_a, float start_b,
                                   float step_b);

namespace {

// The gain law's clamps as fminnm and fmaxnm, which are IEEE minNum and
// maxNum; its two square roots in one two-lane fsqrt, narrowed to float in
// one fcvtn, each lane multiplied by t where it lies (no move out of the
// vector before the multiplication).
struct NeonGainLawOps {
    static double min_num(double x, double hi) { return vget_lane_f64(vminnm_f64(vdup_n_f64(x), vdup_n_f64(hi)), 0); }
    static double max_num(double x, double lo) { return vget_lane_f64(vmaxnm_f64(vdup_n_f64(x), vdup_n_f64(lo)), 0); }
    static void root_terms(double x, double y, float t, float& term_x, float& term_y)
    {
        const float32x2_t roots = vcvt_f32_f64(vsqrtq_f64(vcombine_f64(vdup_n_f64(x), vdup_n_f64(y))));
        term_x = vget_lane_f32(roots, 0) * t;
        // fmul by element, written out: g++ would move the lane out first.
        asm("fmul %s0, %s1, %2.s[1]" : "=w"(term_y) : "w"(t), "w"(roots));
    }
};

struct NeonLanes : LaneDefaults {
    using Fma = InstructionFma;
    using GainLawOps = NeonGainLawOps;
    static constexpr uint32_t LANES = 4;
    static constexpr uint32_t STEADY_GROUPS = 8;
    static constexpr uint32_t RAMP_GROUPS = 4;
    static constexpr bool LOOPS_TAKE_EVERY_LENGTH = true;
    static float32x4_t load(const float* p) { return vld1q_f32(p); }
    static void store(float* p, float32x4_t v) { vst1q_f32(p, v); }
    static float32x4_t broadcast(float x) { return vdupq_n_f32(x); }
    static float32x4_t add(float32x4_t x, float32x4_t y) { return vaddq_f32(x, y); }
    static float32x4_t multiply(float32x4_t x, float32x4_t y) { return vmulq_f32(x, y); }
    // vfmaq_f32(z, x, y) is z + x * y, rounded once.
    static float32x4_t fused_multiply_add(float32x4_t x, float32x4_t y, float32x4_t z) { return vfmaq_f32(z, x, y); }
    static float32x4_t first_indices()
    {
        static constexpr float indices[4] = {0, 1, 2, 3};
        return vld1q_f32(indices);
    }
};

// The template's steady loop, in assembly, for any number of samples (its
// whole iterations, then the rest). Called with the registers it actually
// uses named as its only clobbers (x0-x2, x7-x10, v2, v3, v16-v31, the flags),
// instead of as a function that may clobber every caller-saved register: the
// caller then keeps its pointers, counts and gains in registers across the
// call instead of saving callee-saved ones around it. The gains come
// broadcast in v0 and v1, which the loop only reads, so the second channel
// finds them there. The return address is kept in x7 across the call
// instead of on the stack: a function whose only calls are the loops then
// needs no frame. (Not in x16 or x17, which a linker's branch veneer may
// use between a bl and its target.) The compiler cannot check any of this:
// tests/module/check_neon_asm_contract.sh holds both calls' operands and
// clobbers to what the loops in the linked module touch.
template <>
struct SteadyLoop<NeonLanes, 8> {
    static void run(const float* a, const float* b, float* out, uint32_t samples, float32x4_t gain_a,
                    float32x4_t gain_b)
    {
        register const float* x0 asm("x0") = a;
        register const float* x1 asm("x1") = b;
        register float* x2 asm("x2") = out;
        register uint64_t x3 asm("x3") = samples;
        register float32x4_t v0 asm("v0") = gain_a;
        register float32x4_t v1 asm("v1") = gain_b;
        asm volatile("mov x7, x30\n\tbl %[loop]\n\tmov x30, x7"
                     : "+r"(x0), "+r"(x1), "+r"(x2)
                     : [loop] "S"(wds_neon_steady_loop), "r"(x3), "w"(v0), "w"(v1)
                     : "x7", "x8", "x9", "x10", "v2", "v3", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24",
                       "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc", "memory");
    }
};

// clang calls the pair out of line and passes it the buffers through
// memory, a frame and six stores on every steady block; g++ inlines it of
// its own accord, and forced to, orders its placement check one cycle worse
// for the in-order cores.
#ifdef __clang__
#define STEADY_PAIR_INLINE ALWAYS_INLINE
#else
#define STEADY_PAIR_INLINE
#endif

// Both channels of a steady block in one call (engine_neon_steady.S) where
// the placement allows the steady loop: a short block's two channels side by
// side where they may be, else one after the other. Called as the loops
// are; else each channel's narrower path.
template <>
struct SteadyPair<NeonLanes> {
    STEADY_PAIR_INLINE static void run(const ChannelBuffers& c0, const ChannelBuffers& c1, uint32_t n, uint32_t looped, float gain_a,
                    float gain_b)
    {
        if (looped == 0) {
            mix_steady_channel<NeonLanes>(c0.in_a, c0.in_b, c0.out, n, 0, gain_a, gain_b);
            mix_steady_channel<NeonLanes>(c1.in_a, c1.in_b, c1.out, n, 0, gain_a, gain_b);
            return;
        }
        register const float* x0 asm("x0") = c0.in_a;
        register const float* x1 asm("x1") = c0.in_b;
        register float* x2 asm("x2") = c0.out;
        register uint64_t x3 asm("x3") = n;
        register const float* x4 asm("x4") = c1.in_a;
        register const float* x5 asm("x5") = c1.in_b;
        register float* x6 asm("x6") = c1.out;
        register float32x4_t v0 asm("v0") = vdupq_n_f32(gain_a);
        register float32x4_t v1 asm("v1") = vdupq_n_f32(gain_b);
        // Two calls of one shape, so that both find the buffers in the same
        // registers: a block of whole loop iterations enters past the short
        // block's check.
        if (n >= NeonLanes::LANES * NeonLanes::STEADY_GROUPS) {
            asm volatile("mov x7, x30\n\tbl wds_neon_steady_pair_long\n\tmov x30, x7"
                         : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x4), "+r"(x5), "+r"(x6)
                         : "r"(x3), "w"(v0), "w"(v1)
                         : "x7", "x8", "x9", "x10", "x11", "x12", "v2", "v3", "v4", "v5", "v16", "v17", "v18", "v19",
                           "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc",
                           "memory");
        } else {
            asm volatile("mov x7, x30\n\tbl wds_neon_steady_pair\n\tmov x30, x7"
                         : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x4), "+r"(x5), "+r"(x6)
                         : "r"(x3), "w"(v0), "w"(v1)
                         : "x7", "x8", "x9", "x10", "x11", "x12", "v2", "v3", "v4", "v5", "v16", "v17", "v18", "v19",
                           "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc",
                           "memory");
        }
    }
};

// The ramp of both channels, m = ramp.length samples of each: the ramp
// loop's whole iterations of 16 (engine_neon_ramp.S), then the last m mod
// 16 (engine_neon_ramp_tail.S). The loop is called as the steady loop is: the
// registers it changes named as its clobbers (x0-x7, v7, v16-v31, the
// flags) and the buffers it reads and writes as its memory operands,
// instead of all memory. It only reads the ramp (s0-s3), so the ramp stays
// in those registers for the tail and the rest of the block, and it hands
// back the k of the sample after its last (v4), where the tail goes on, and
// the gains of that sample (s5, s6), computed in the shadow of its last
// iteration. A ramp of the full RAMP_SAMPLES is whole iterations alone; one
// shorter is the whole block, so that no steady rest needs those gains.
template <>
inline RampProgress ramp_both_channels<NeonLanes>(ChannelBuffers c0, ChannelBuffers c1, uint32_t ramped,
                                                  const GainRamp& ramp)
{
    constexpr uint32_t W = NeonLanes::LANES * NeonLanes::RAMP_GROUPS;
    const uint32_t iterations = ramped / W, rest = ramped % W;
    register const float* x0 asm("x0") = c0.in_a;
    register const float* x1 asm("x1") = c0.in_b;
    register float* x2 asm("x2") = c0.out;
    register const float* x3 asm("x3") = c1.in_a;
    register const float* x4 asm("x4") = c1.in_b;
    register float* x5 asm("x5") = c1.out;
    register const float s0 asm("s0") = ramp.start_a;
    register const float s1 asm("s1") = ramp.step_a;
    register const float s2 asm("s2") = ramp.start_b;
    register const float s3 asm("s3") = ramp.step_b;
    register float32x4_t k asm("v4") = NeonLanes::first_indices();
    register float end_a asm("s5") = 0.0f;
    register float end_b asm("s6") = 0.0f;
    if (iterations > 0) {
        register uint64_t x6 asm("x6") = iterations;
        // The loop is named in the text, not as an operand: an asm takes at
        // most 30 operands, and the in-out ones count twice. The buffers are
        // arrays of a size (the longest block's), not of unknown size, which
        // clang will not take as an operand.
        asm volatile("mov x7, x30\n\tbl wds_neon_ramp_loop\n\tmov x30, x7"
                     : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x3), "+r"(x4), "+r"(x5), "+r"(x6), "+w"(k),
                       "=w"(end_a), "=w"(end_b), "+m"(*reinterpret_cast<float(*)[UINT32_MAX]>(c0.out)),
                       "+m"(*reinterpret_cast<float(*)[UINT32_MAX]>(c1.out))
                     : "w"(s0), "w"(s1), "w"(s2), "w"(s3),
                       "m"(*reinterpret_cast<const float(*)[UINT32_MAX]>(c0.in_a)),
                       "m"(*reinterpret_cast<const float(*)[UINT32_MAX]>(c0.in_b)),
                       "m"(*reinterpret_cast<const float(*)[UINT32_MAX]>(c1.in_a)),
                       "m"(*reinterpret_cast<const float(*)[UINT32_MAX]>(c1.in_b))
                     : "x7", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
                       "v27", "v28", "v29", "v30", "v31", "cc");
    }
    if (rest > 0) {
        register uint64_t x6 asm("x6") = rest;
        asm volatile("mov x7, x30\n\tbl wds_neon_ramp_tail\n\tmov x30, x7"
                     :
                     : "r"(x0), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5), "r"(x6), "w"(k), "w"(s0), "w"(s1),
                       "w"(s2), "w"(s3)
                     : "x7", "x8", "x9", "x10", "x11", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21",
                       "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc", "memory");
    }
    return {ramped, end_a, end_b};
}

} // namespace

DEFINE_ENGINE_BUILD(, NeonLanes)
