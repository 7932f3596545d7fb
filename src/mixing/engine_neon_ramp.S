// The ramp loop of the AArch64 build (ramp_both_channels in kernels.h, four
// groups of four samples of each channel per iteration), written out because
// g++ 12 copies each gain's start value into the register that the fused
// multiply-add overwrites right before the fused multiply-add, and orders
// the copies, the loads and the arithmetic so that the in-order cores
// (Cortex-A53, A55) wait on each: 3.19 cycles per channel-sample on the
// A53 model against 2.5 here (docs/performance-record.md has the
// figures). Same arithmetic, same order of memory accesses, same rules for
// when it may run as the template's loop:
//
//   void wds_neon_ramp_loop(const float* a0, const float* b0, float* out0,
//                           const float* a1, const float* b1, float* out1,
//                           uint64_t iterations, float start_a, float step_a,
//                           float start_b, float step_b)
//
// and v4 = {0, 1, 2, 3}, k of the first group. iterations > 0, 16 samples
// of each channel each. The gain of a lane is start + k * step, one fused
// multiply-add, where k is the lane's sample as a float: group 0's k counts
// up by 16, that of groups 1, 2, 3 is the group before's plus 4, all exact
// additions of small integers. Every sample is a[i] * gain_a + b[i] *
// gain_b, the B product rounded first, then one fused multiply-add. An
// iteration loads channel 0's 32 input samples, mixes and stores them, then
// does the same for channel 1: memory sees the order of the template's loop.
//
// The gains of an iteration are computed during the iteration before (the
// first iteration's before the loop), each after channel 1's last use of
// the one it replaces; the last iteration is written out without that work.
// Within an iteration the instructions are interleaved so that in-order
// cores seldom wait for a load or a result: the loop's order is the fastest
// found by trying orders that keep every register's order of reads and
// writes and every load on its side of every store, on llvm-mca's models of
// the cores of the benchmarks (bench/ramp_schedule_search.sh, from the
// order before it: 2.50 cycles per channel-sample on the A53 model against
// 2.53, 1.53 against 1.56 on the A55, the same on the other four).
//
// Registers: x0 a0, x1 b0, x2 out0, x3 a1, x4 b1, x5 out1, x6 the
// iterations left; s0 start_a, s1 step_a, s2 start_b, s3 step_b, only read;
// v4 k of group 0 of the next iteration, v7 k of groups 1 to 3, v5 4 and v6
// 16 in every lane; v16-v19 gain_a and v20-v23 gain_b of the four groups;
// v24-v27 B, then the results; v28-v31 A. Only caller-saved registers are
// used.
//
// What it may touch, which the caller's inline asm (engine_neon.cpp) names:
// it writes x0-x6 and v4 (in-out operands), s5 and s6 (outputs; v5 and v6
// hold the constants until then), v7, v16-v31 and the flags (clobbers); it
// reads s0-s3 and leaves them as they are; it reads a0, b0, a1 and b1 and
// writes out0 and out1, each the memory operand of its pointer; it leaves
// every other register as it found it, x7, which keeps the caller's return
// address, among them. It makes no call and uses no stack. A change to what
// it touches is a change to that asm as well: tests/module/
// check_neon_asm_contract.sh compares the two.

    .text
    .p2align 4
    .global wds_neon_ramp_loop
    .hidden wds_neon_ramp_loop
    .type   wds_neon_ramp_loop, %function
wds_neon_ramp_loop:
    fmov    v5.4s, 4.0
    fmov    v6.4s, 16.0
    // The gains of the first iteration's four groups. Here the k of groups
    // 1 to 3 are those of group 0 plus 4, 8 and 12 (in v7, v25 and v27),
    // each one exact addition as in the loop, but side by side instead of
    // one after the other, so that the fused multiply-adds need not wait for
    // each other; B's gains first, which the loop needs first.
    fmov    v24.4s, 8.0
    fmov    v26.4s, 12.0
    dup     v20.4s, v2.s[0]
    dup     v21.4s, v2.s[0]
    dup     v22.4s, v2.s[0]
    dup     v23.4s, v2.s[0]
    dup     v16.4s, v0.s[0]
    dup     v17.4s, v0.s[0]
    dup     v18.4s, v0.s[0]
    dup     v19.4s, v0.s[0]
    fadd    v7.4s, v4.4s, v5.4s
    fadd    v25.4s, v4.4s, v24.4s
    fadd    v27.4s, v4.4s, v26.4s
    fmla    v20.4s, v4.4s, v3.s[0]
    fmla    v16.4s, v4.4s, v1.s[0]
    fmla    v21.4s, v7.4s, v3.s[0]
    fmla    v17.4s, v7.4s, v1.s[0]
    fmla    v22.4s, v25.4s, v3.s[0]
    fmla    v18.4s, v25.4s, v1.s[0]
    fmla    v23.4s, v27.4s, v3.s[0]
    fmla    v19.4s, v27.4s, v1.s[0]
    fadd    v4.4s, v4.4s, v6.4s
    subs    x6, x6, 1
    b.eq    2f
    // The loop: channel 0, then channel 1, and the next iteration's gains.
1:
    ldur    q24, [x1]
    ldur    q27, [x1, 48]
    ldur    q25, [x1, 16]
    ldur    q29, [x0, 16]
    ldur    q26, [x1, 32]
    ldur    q28, [x0]
    fmul    v24.4s, v24.4s, v20.4s
    ldur    q30, [x0, 32]
    fmul    v25.4s, v25.4s, v21.4s
    fmul    v26.4s, v26.4s, v22.4s
    fmul    v27.4s, v27.4s, v23.4s
    ldur    q31, [x0, 48]
    fmla    v24.4s, v28.4s, v16.4s
    fmla    v25.4s, v29.4s, v17.4s
    fmla    v26.4s, v30.4s, v18.4s
    fmla    v27.4s, v31.4s, v19.4s
    fadd    v7.4s, v4.4s, v5.4s
    stur    q24, [x2, 0]
    subs    x6, x6, 1
    stur    q25, [x2, 16]
    stur    q26, [x2, 32]
    add     x1, x1, 64
    stur    q27, [x2, 48]
    ldur    q25, [x4, 16]
    ldur    q24, [x4]
    ldur    q30, [x3, 32]
    add     x0, x0, 64
    ldur    q27, [x4, 48]
    add     x2, x2, 64
    ldur    q29, [x3, 16]
    ldur    q26, [x4, 32]
    fmul    v24.4s, v24.4s, v20.4s
    fmul    v25.4s, v25.4s, v21.4s
    fmul    v27.4s, v27.4s, v23.4s
    ldur    q28, [x3]
    fmul    v26.4s, v26.4s, v22.4s
    ldur    q31, [x3, 48]
    dup     v21.4s, v2.s[0]
    dup     v20.4s, v2.s[0]
    fmla    v25.4s, v29.4s, v17.4s
    dup     v17.4s, v0.s[0]
    dup     v22.4s, v2.s[0]
    fmla    v24.4s, v28.4s, v16.4s
    fmla    v27.4s, v31.4s, v19.4s
    fmla    v21.4s, v7.4s, v3.s[0]
    fmla    v26.4s, v30.4s, v18.4s
    fmla    v17.4s, v7.4s, v1.s[0]
    dup     v18.4s, v0.s[0]
    fadd    v7.4s, v7.4s, v5.4s
    stur    q27, [x5, 48]
    add     x3, x3, 64
    dup     v19.4s, v0.s[0]
    stur    q24, [x5, 0]
    dup     v23.4s, v2.s[0]
    dup     v16.4s, v0.s[0]
    fmla    v22.4s, v7.4s, v3.s[0]
    fmla    v18.4s, v7.4s, v1.s[0]
    fadd    v7.4s, v7.4s, v5.4s
    add     x4, x4, 64
    stur    q26, [x5, 32]
    stur    q25, [x5, 16]
    fmla    v20.4s, v4.4s, v3.s[0]
    fmla    v16.4s, v4.4s, v1.s[0]
    fmla    v23.4s, v7.4s, v3.s[0]
    fmla    v19.4s, v7.4s, v1.s[0]
    fadd    v4.4s, v4.4s, v6.4s
    add     x5, x5, 64
    b.ne    1b
2:  // The last iteration, which has no next one to compute the gains of.
    // In its shadow, the gains of the sample after it for the caller (s5,
    // s6): k there is lane 0 of v4, the samples done.
    ldur    q24, [x1]
    ldur    q25, [x1, 16]
    ldur    q27, [x1, 48]
    ldur    q26, [x1, 32]
    ldur    q28, [x0]
    fmul    v24.4s, v24.4s, v20.4s
    fmul    v25.4s, v25.4s, v21.4s
    ldur    q30, [x0, 32]
    ldur    q29, [x0, 16]
    fmul    v26.4s, v26.4s, v22.4s
    fmul    v27.4s, v27.4s, v23.4s
    ldur    q31, [x0, 48]
    fmla    v24.4s, v28.4s, v16.4s
    fmla    v25.4s, v29.4s, v17.4s
    fmla    v26.4s, v30.4s, v18.4s
    fmla    v27.4s, v31.4s, v19.4s
    stur    q24, [x2, 0]
    stur    q25, [x2, 16]
    add     x1, x1, 64
    stur    q26, [x2, 32]
    stur    q27, [x2, 48]
    ldur    q24, [x4]
    ldur    q27, [x4, 48]
    add     x2, x2, 64
    ldur    q25, [x4, 16]
    add     x0, x0, 64
    ldur    q26, [x4, 32]
    ldur    q29, [x3, 16]
    ldur    q30, [x3, 32]
    fmul    v24.4s, v24.4s, v20.4s
    fmul    v25.4s, v25.4s, v21.4s
    fmul    v27.4s, v27.4s, v23.4s
    ldur    q28, [x3]
    ldur    q31, [x3, 48]
    fmadd   s5, s4, s1, s0
    fmadd   s6, s4, s3, s2
    fmul    v26.4s, v26.4s, v22.4s
    fmla    v25.4s, v29.4s, v17.4s
    fmla    v27.4s, v31.4s, v19.4s
    fmla    v24.4s, v28.4s, v16.4s
    fmla    v26.4s, v30.4s, v18.4s
    add     x3, x3, 64
    stur    q24, [x5, 0]
    add     x4, x4, 64
    stur    q25, [x5, 16]
    stur    q26, [x5, 32]
    stur    q27, [x5, 48]
    add     x5, x5, 64
    ret
    .size   wds_neon_ramp_loop, .-wds_neon_ramp_loop

    .section .note.GNU-stack, "", %progbits
