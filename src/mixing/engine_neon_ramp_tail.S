// What the ramp loop of the AArch64 build (engine_neon_ramp.S) leaves of a
// ramp of both channels: its last 1 to 15 samples, or all of a ramp shorter
// than one iteration of it (ramp_both_channels in engine_neon.cpp). Hosts
// hand over every length (Ardour splits a cycle at each automation point, a
// JACK period split once gives 31 and 33 frames), and a sample that a group
// of four does not cover would otherwise cost one dependent chain after
// another on the in-order cores. Here each length is one straight sequence,
// entered through a table: the gains of every group first, then every load,
// the arithmetic and the stores, so that an in-order core waits for one
// chain instead of one per sample; the last one to three samples of a
// channel are one partial group (two lanes loaded as one d register, the
// third as a lane of its own).
//
//   void wds_neon_ramp_tail(const float* a0, const float* b0, float* out0,
//                           const float* a1, const float* b1, float* out1,
//                           uint64_t r, float start_a, float step_a,
//                           float start_b, float step_b)
//
// and v4 = k of the first of the r samples (1 <= r <= 15) and of the three
// after it. The caller has checked what the ramp loop needs as well: the
// channels apart (nothing channel 0 writes is read or written by channel 1,
// nothing channel 1 writes is read by channel 0) and no output 1 to 31
// samples after an input of its channel, so that loading a channel's r
// samples before storing any of them, and channel 1's beside channel 0's,
// gives the bits of one sample at a time in order. Same arithmetic as every
// other path: a gain is start + k * step, one fused multiply-add, k the
// sample's index as a float (exact, below 64); the B product rounded first,
// then one fused multiply-add.
//
// Registers: x0-x5 the buffers at the first of the r samples, x6 r, s0-s3
// the ramp, v4 k, only read; v5-v7 the k of the next groups; x8-x11
// addresses; v16-v23 B, then the results; v24-v27 each group's gain of A;
// v28-v31 its gain of B, then A of channel 0, then of channel 1.
//
// What it may touch, which the caller's inline asm (engine_neon.cpp) names:
// besides the registers above, the flags; x7, which keeps the caller's
// return address, and every other register stay as they were. It reads the
// four inputs and writes the two outputs (the "memory" clobber). No call,
// no stack, only caller-saved registers. A change to what it touches is a
// change to that asm as well: tests/module/check_neon_asm_contract.sh
// compares the two.

#include "engine_neon_slots.inc"

    .text

// The k of slot j >= 1 into v(4 + j): that of slot 0 plus \off, one exact
// addition.
.macro RAMP_K reg, off
    .if \off == 2
    fmov    v\reg\().4s, 2.0
    .elseif \off == 4
    fmov    v\reg\().4s, 4.0
    .elseif \off == 6
    fmov    v\reg\().4s, 6.0
    .elseif \off == 8
    fmov    v\reg\().4s, 8.0
    .elseif \off == 10
    fmov    v\reg\().4s, 10.0
    .else
    fmov    v\reg\().4s, 12.0
    .endif
    fadd    v\reg\().4s, v4.4s, v\reg\().4s
.endm

// The last r (1 to 15) samples of both channels' ramps: g = r / 4 whole
// groups and p = r mod 4 more samples, in slots loaded each on its own
// (SLOT_LOAD: two samples as a d register, one as an s register) where
// they fit the four slots' registers, else (r = 15) the last three
// samples as one partial group. The k of a slot is that of slot 0 plus its
// first sample's distance from slot 0's, one exact addition. Both gains of
// every slot come first, so that the loads go on in their shadow; then B
// of both channels times its gain, A of channel 0 and of channel 1 in turn
// into the registers of B's gains once those are read.
.macro RAMP_TAIL r
    .if \r == 15
    .if \r > 4
    fmov    v5.4s, 4.0
    fadd    v5.4s, v4.4s, v5.4s
    .endif
    .if \r > 8
    fmov    v6.4s, 8.0
    fadd    v6.4s, v4.4s, v6.4s
    .endif
    .if \r > 12
    fmov    v7.4s, 12.0
    fadd    v7.4s, v4.4s, v7.4s
    .endif
    DUP_SLOTS ((\r + 3) >> 2), 28, 29, 30, 31, v2.s[0]
    DUP_SLOTS ((\r + 3) >> 2), 24, 25, 26, 27, v0.s[0]
    SLOTS fmla, ((\r + 3) >> 2), 28, 29, 30, 31, 4, 5, 6, 7, v3.s[0]
    SLOTS fmla, ((\r + 3) >> 2), 24, 25, 26, 27, 4, 5, 6, 7, v1.s[0]
    LOAD_SLOTS x1, 16, 17, 18, 19, (\r >> 2), (\r & 3), x8
    LOAD_SLOTS x4, 20, 21, 22, 23, (\r >> 2), (\r & 3), x9
    SLOTS_EACH fmul, ((\r + 3) >> 2), 16, 17, 18, 19, 16, 17, 18, 19, 28, 29, 30, 31
    SLOTS_EACH fmul, ((\r + 3) >> 2), 20, 21, 22, 23, 20, 21, 22, 23, 28, 29, 30, 31
    LOAD_SLOTS x0, 28, 29, 30, 31, (\r >> 2), (\r & 3), x10
    SLOTS_EACH fmla, ((\r + 3) >> 2), 16, 17, 18, 19, 28, 29, 30, 31, 24, 25, 26, 27
    LOAD_SLOTS x3, 28, 29, 30, 31, (\r >> 2), (\r & 3), x11
    SLOTS_EACH fmla, ((\r + 3) >> 2), 20, 21, 22, 23, 28, 29, 30, 31, 24, 25, 26, 27
    STORE_SLOTS x2, 16, 17, 18, 19, (\r >> 2), (\r & 3), x8
    STORE_SLOTS x5, 20, 21, 22, 23, (\r >> 2), (\r & 3), x9
    ret
    .else
    .set    slots, (\r >> 2) + (((\r & 3) + 1) >> 1)
    .if slots > 1
    RAMP_K  5, (((\r >> 2) == 0) && ((\r & 3) == 3)) * 2 + !(((\r >> 2) == 0) && ((\r & 3) == 3)) * 4
    .endif
    .if slots > 2
    RAMP_K  6, (((\r >> 2) == 1) && ((\r & 3) == 3)) * 6 + !(((\r >> 2) == 1) && ((\r & 3) == 3)) * 8
    .endif
    .if slots > 3
    RAMP_K  7, (((\r >> 2) == 2) && ((\r & 3) == 3)) * 10 + !(((\r >> 2) == 2) && ((\r & 3) == 3)) * 12
    .endif
    DUP_SLOTS slots, 28, 29, 30, 31, v2.s[0]
    DUP_SLOTS slots, 24, 25, 26, 27, v0.s[0]
    SLOTS fmla, slots, 28, 29, 30, 31, 4, 5, 6, 7, v3.s[0]
    SLOTS fmla, slots, 24, 25, 26, 27, 4, 5, 6, 7, v1.s[0]
    SLOTS4 SLOT_LOAD, x1, 16, 17, 18, 19, (\r >> 2), (\r & 3)
    SLOTS4 SLOT_LOAD, x4, 20, 21, 22, 23, (\r >> 2), (\r & 3)
    SLOTS_EACH fmul, slots, 16, 17, 18, 19, 16, 17, 18, 19, 28, 29, 30, 31
    SLOTS_EACH fmul, slots, 20, 21, 22, 23, 20, 21, 22, 23, 28, 29, 30, 31
    SLOTS4 SLOT_LOAD, x0, 28, 29, 30, 31, (\r >> 2), (\r & 3)
    SLOTS_EACH fmla, slots, 16, 17, 18, 19, 28, 29, 30, 31, 24, 25, 26, 27
    SLOTS4 SLOT_LOAD, x3, 28, 29, 30, 31, (\r >> 2), (\r & 3)
    SLOTS_EACH fmla, slots, 20, 21, 22, 23, 28, 29, 30, 31, 24, 25, 26, 27
    SLOTS4 SLOT_STORE, x2, 16, 17, 18, 19, (\r >> 2), (\r & 3)
    SLOTS4 SLOT_STORE, x5, 20, 21, 22, 23, (\r >> 2), (\r & 3)
    ret
    .endif
.endm

    .p2align 4
    .global wds_neon_ramp_tail
    .hidden wds_neon_ramp_tail
    .type   wds_neon_ramp_tail, %function
wds_neon_ramp_tail:
    adr     x10, 5f
    add     x10, x10, x6, lsl 2
    br      x10
5:  ret
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    b       .Lramp_tail_\r
    .endr
    .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
.Lramp_tail_\r:
    RAMP_TAIL \r
    .endr
    .size   wds_neon_ramp_tail, .-wds_neon_ramp_tail

    .section .note.GNU-stack, "", %progbits
