// The steady loop of the AArch64 build (SteadyLoop in kernels.h, eight groups
// of four samples per iteration, and the samples after its last whole
// iteration), written out because g++ 12 cannot be made
// to emit it from the template: it moves every result into a fresh register
// before a four-register store, and those moves, or the two-register stores
// it picks instead, cost Neoverse N1 class cores a third more cycles per
// sample (docs/performance-record.md has the figures). Same arithmetic,
// same order of memory accesses, same rules for when it may run as the
// template's loop:
//
//   void wds_neon_steady_loop(const float* a, const float* b, float* out,
//                             uint64_t n, float32x4_t gain_a,
//                             float32x4_t gain_b)
//
// n > 0 samples of one channel: whole iterations of 32 samples, then the
// last n mod 32 samples. Every sample is a[i] * gain_a + b[i] * gain_b, the
// B product rounded first, then one fused multiply-add. The loop is
// software-pipelined: an iteration stores the previous iteration's results,
// then loads all 64 input samples of its own (B first), then does its eight
// multiplies and eight fused multiply-adds, so that in-order cores never
// wait for a load or a multiply. The stores of one iteration still come
// before the loads of the next: memory sees the order of the template's
// loop. The last n mod 32 samples (hosts hand over every length: Ardour
// splits a cycle at each automation point) are one straight sequence for
// each length, entered through a table, in the shape of one iteration:
// every load, then the arithmetic, then the stores, the last one to three
// samples as one partial group (engine_neon_slots.inc). That takes the same
// placement as the loop: no output 1 to 31 samples after an input.
//
// Registers: x0 a, x1 b, x2 out, x3 n, x8 the iterations left, x9 and x10
// the tail's length (which the tail leaves as it is) and entry; v0 gain_a and v1 gain_b in every lane, as
// the caller hands them, only read; v16-v23 B, then the results; v24-v31
// A; v2 and v3 the last sample of a tail of 31. Only caller-saved
// registers are used.
//
// What it may touch, which the caller's inline asm (engine_neon.cpp) names:
// it writes x0-x2 (in-out operands), x8-x10, v2, v3, v16-v31 and the flags
// (clobbers); it reads x3, a and b and writes out (the "memory" clobber);
// it leaves every other register as it found it, x7, which keeps the
// caller's return address, among them. It makes no call and uses no stack.
// A change to what it touches is a change to that asm as well:
// tests/module/check_neon_asm_contract.sh compares the two.

#include "engine_neon_slots.inc"

// The last r (1 to 31) samples: g whole groups and p more samples in
// slots v16 .. v23 (B, then the results) and v24 .. v31 (A), the ninth
// slot of a tail of 31 (its last sample) in v2 and v3.
.macro STEADY_TAIL r
    SLOT_LOAD x1, 16, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 17, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 18, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 19, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 20, 4, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 21, 5, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 22, 6, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 23, 7, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 2, 8, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 24, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 25, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 26, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 27, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 28, 4, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 29, 5, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 30, 6, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 31, 7, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 3, 8, (\r >> 2), (\r & 3)
    SLOT_OP fmul, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 16, 16, v1.4s
    SLOT_OP fmul, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 17, 17, v1.4s
    SLOT_OP fmul, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 18, 18, v1.4s
    SLOT_OP fmul, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 19, 19, v1.4s
    SLOT_OP fmul, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 20, 20, v1.4s
    SLOT_OP fmul, 5, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 21, 21, v1.4s
    SLOT_OP fmul, 6, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 22, 22, v1.4s
    SLOT_OP fmul, 7, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 23, 23, v1.4s
    SLOT_OP fmul, 8, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 2, 2, v1.4s
    SLOT_OP fmla, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 16, 24, v0.4s
    SLOT_OP fmla, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 17, 25, v0.4s
    SLOT_OP fmla, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 18, 26, v0.4s
    SLOT_OP fmla, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 19, 27, v0.4s
    SLOT_OP fmla, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 20, 28, v0.4s
    SLOT_OP fmla, 5, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 21, 29, v0.4s
    SLOT_OP fmla, 6, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 22, 30, v0.4s
    SLOT_OP fmla, 7, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 23, 31, v0.4s
    SLOT_OP fmla, 8, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 2, 3, v0.4s
    SLOT_STORE x2, 16, 0, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 17, 1, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 18, 2, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 19, 3, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 20, 4, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 21, 5, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 22, 6, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 23, 7, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 2, 8, (\r >> 2), (\r & 3)
    ret
.endm

    .text
    .p2align 4
    .global wds_neon_steady_loop
    .hidden wds_neon_steady_loop
    .type   wds_neon_steady_loop, %function
wds_neon_steady_loop:
    lsr     x8, x3, 5
    and     x9, x3, 31
    cbz     x8, 5f              // no whole iteration: all tail
.Lsteady_iterations:            // x8 = n / 32 > 0, x9 = n mod 32 (wds_neon_steady_pair)
    b       2f                  // the first iteration has nothing to store yet
1:  // The loop: the previous results out, then this iteration.
    st1     {v16.4s - v19.4s}, [x2], 64
    st1     {v20.4s - v23.4s}, [x2], 64
2:  ldr     q16, [x1]
    ldr     q17, [x1, 16]
    ldr     q18, [x1, 32]
    ldr     q19, [x1, 48]
    ldr     q20, [x1, 64]
    ldr     q21, [x1, 80]
    ldr     q22, [x1, 96]
    ldr     q23, [x1, 112]
    ldr     q24, [x0]
    ldr     q25, [x0, 16]
    ldr     q26, [x0, 32]
    ldr     q27, [x0, 48]
    ldr     q28, [x0, 64]
    ldr     q29, [x0, 80]
    ldr     q30, [x0, 96]
    ldr     q31, [x0, 112]
    add     x1, x1, 128
    add     x0, x0, 128
    fmul    v16.4s, v16.4s, v1.4s
    fmul    v17.4s, v17.4s, v1.4s
    fmul    v18.4s, v18.4s, v1.4s
    fmul    v19.4s, v19.4s, v1.4s
    fmul    v20.4s, v20.4s, v1.4s
    fmul    v21.4s, v21.4s, v1.4s
    fmul    v22.4s, v22.4s, v1.4s
    fmul    v23.4s, v23.4s, v1.4s
    fmla    v16.4s, v24.4s, v0.4s
    fmla    v17.4s, v25.4s, v0.4s
    fmla    v18.4s, v26.4s, v0.4s
    fmla    v19.4s, v27.4s, v0.4s
    fmla    v20.4s, v28.4s, v0.4s
    fmla    v21.4s, v29.4s, v0.4s
    fmla    v22.4s, v30.4s, v0.4s
    fmla    v23.4s, v31.4s, v0.4s
    subs    x8, x8, 1
    b.ne    1b
    // The last results out; out moves past them only for a tail.
    st1     {v16.4s - v19.4s}, [x2], 64
    st1     {v20.4s - v23.4s}, [x2]
    // The last n mod 32 samples, if any: the table's entry for their number.
    cbnz    x9, 6f
    ret
6:  add     x2, x2, 64
5:  adr     x10, 4f
    add     x10, x10, x9, lsl 2
    br      x10
4:  ret
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    b       .Lsteady_tail_\r
    .endr
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
.Lsteady_tail_\r:
    STEADY_TAIL \r
    .endr
    .size   wds_neon_steady_loop, .-wds_neon_steady_loop


// The last r (1 to 15) samples of both channels, channel 0 in x0-x2 and
// channel 1 in x4-x6, side by side: slots as SLOT_LOAD makes them, five at
// most (B in v16-v19 and v2 for channel 0, v20-v23 and v3 for channel 1; A
// in v24-v27 and v4, v28-v31 and v5).
.macro PAIR_TAIL r
    SLOT_LOAD x1, 16, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x5, 20, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 17, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x5, 21, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 18, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x5, 22, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 19, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x5, 23, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x1, 2, 4, (\r >> 2), (\r & 3)
    SLOT_LOAD x5, 3, 4, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 24, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x4, 28, 0, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 25, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x4, 29, 1, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 26, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x4, 30, 2, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 27, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x4, 31, 3, (\r >> 2), (\r & 3)
    SLOT_LOAD x0, 4, 4, (\r >> 2), (\r & 3)
    SLOT_LOAD x4, 5, 4, (\r >> 2), (\r & 3)
    SLOT_OP fmul, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 16, 16, v1.4s
    SLOT_OP fmul, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 20, 20, v1.4s
    SLOT_OP fmul, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 17, 17, v1.4s
    SLOT_OP fmul, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 21, 21, v1.4s
    SLOT_OP fmul, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 18, 18, v1.4s
    SLOT_OP fmul, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 22, 22, v1.4s
    SLOT_OP fmul, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 19, 19, v1.4s
    SLOT_OP fmul, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 23, 23, v1.4s
    SLOT_OP fmul, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 2, 2, v1.4s
    SLOT_OP fmul, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 3, 3, v1.4s
    SLOT_OP fmla, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 16, 24, v0.4s
    SLOT_OP fmla, 0, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 20, 28, v0.4s
    SLOT_OP fmla, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 17, 25, v0.4s
    SLOT_OP fmla, 1, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 21, 29, v0.4s
    SLOT_OP fmla, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 18, 26, v0.4s
    SLOT_OP fmla, 2, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 22, 30, v0.4s
    SLOT_OP fmla, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 19, 27, v0.4s
    SLOT_OP fmla, 3, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 23, 31, v0.4s
    SLOT_OP fmla, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 2, 4, v0.4s
    SLOT_OP fmla, 4, ((\r >> 2) + (((\r & 3) + 1) >> 1)), 3, 5, v0.4s
    SLOT_STORE x2, 16, 0, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 17, 1, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 18, 2, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 19, 3, (\r >> 2), (\r & 3)
    SLOT_STORE x2, 2, 4, (\r >> 2), (\r & 3)
    SLOT_STORE x6, 20, 0, (\r >> 2), (\r & 3)
    SLOT_STORE x6, 21, 1, (\r >> 2), (\r & 3)
    SLOT_STORE x6, 22, 2, (\r >> 2), (\r & 3)
    SLOT_STORE x6, 23, 3, (\r >> 2), (\r & 3)
    SLOT_STORE x6, 3, 4, (\r >> 2), (\r & 3)
    ret
.endm

// A steady block of both channels whose placement allows the steady loop
// in each (no output 1 to 31 samples after an input of its channel):
//
//   void wds_neon_steady_pair(const float* a0, const float* b0, float* out0,
//                             uint64_t n, const float* a1, const float* b1,
//                             float* out1, float32x4_t gain_a,
//                             float32x4_t gain_b)
//
// n > 0 frames. A block of 16 or more (of 32 or more entered at
// wds_neon_steady_pair_long) is channel 0, then channel 1, each through
// wds_neon_steady_loop. A shorter one is both channels side by side where
// channel 0's output shares no memory with channel 1's inputs (the one
// order that loading channel 1's samples before storing channel 0's
// changes; channel 1's stores still come after channel 0's): one sequence
// per length through a table, so that an in-order core waits for one chain
// of loads, multiplies and stores for both channels instead of one for
// each. Else one channel after the other. (From 16 frames on, side by side
// would take two sequences, which the channels' placement would then have
// to allow apart in full; the check costs about what it saves.)
//
// Registers: x0-x2 channel 0's buffers, x3 n, x4-x6 channel 1's; x8-x11 the
// overlap check, then the loop's and the table's; x12 the return address;
// v0 gain_a and v1 gain_b in every lane, only read; v2-v5 and v16-v31 the
// samples. What the caller's asm names: all of these, the flags and
// memory; x7 stays as it was.
    .p2align 4
    .global wds_neon_steady_pair
    .hidden wds_neon_steady_pair
    .type   wds_neon_steady_pair, %function
wds_neon_steady_pair:
    tbnz    x3, 4, 8f
    // Whether out0 and in_a1 or in_b1 share memory: their distance plus
    // (bytes - 1) below 2 bytes - 1.
    lsl     x8, x3, 2
    sub     x9, x8, 1
    add     x8, x9, x8
    sub     x10, x2, x4
    sub     x11, x2, x5
    add     x10, x10, x9
    add     x11, x11, x9
    cmp     x10, x8
    ccmp    x11, x8, 0, hs
    b.lo    8f
    // The block's 1 to 15 samples: the table's entry for their number.
    and     x9, x3, 15
    adr     x10, 2f
    add     x10, x10, x9, lsl 2
    br      x10
2:  ret
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    b       .Lpair_tail_\r
    .endr
    // A block of 32 frames or more (n in x3): one channel after the other,
    // channel 1's loop returning for both.
    .global wds_neon_steady_pair_long
    .hidden wds_neon_steady_pair_long
wds_neon_steady_pair_long:
    mov     x12, x30
    lsr     x8, x3, 5
    and     x9, x3, 31
    bl      .Lsteady_iterations
    mov     x0, x4
    mov     x1, x5
    mov     x2, x6
    mov     x30, x12
    lsr     x8, x3, 5
    b       .Lsteady_iterations
8:  // Channel 0's output on channel 1's inputs: one channel after the other.
    mov     x12, x30
    bl      wds_neon_steady_loop
    mov     x0, x4
    mov     x1, x5
    mov     x2, x6
    mov     x30, x12
    b       wds_neon_steady_loop
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
.Lpair_tail_\r:
    PAIR_TAIL \r
    .endr
    .size   wds_neon_steady_pair, .-wds_neon_steady_pair

    .section .note.GNU-stack, "", %progbits
