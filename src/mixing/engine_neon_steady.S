// The steady loop of the AArch64 build (SteadyLoop in kernels.h, eight groups
// of four samples per iteration), written out because g++ 12 cannot be made
// to emit it from the template: it moves every result into a fresh register
// before a four-register store, and those moves, or the two-register stores
// it picks instead, cost Neoverse N1 class cores a third more cycles per
// sample (docs/performance-record.md has the figures). Same arithmetic,
// same order of memory accesses, same rules for when it may run as the
// template's loop:
//
//   void wds_neon_steady_loop(const float* a, const float* b, float* out,
//                             uint64_t iterations, float32x4_t gain_a,
//                             float32x4_t gain_b)
//
// iterations > 0, 32 samples each. Every sample is a[i] * gain_a + b[i] *
// gain_b, the B product rounded first, then one fused multiply-add.
// Software-pipelined: an iteration stores the previous iteration's results,
// then loads all 64 input samples of its own (B first), then does its eight
// multiplies and eight fused multiply-adds, so that in-order cores never
// wait for a load or a multiply. The stores of one iteration still come
// before the loads of the next: memory sees the order of the template's loop.
//
// Registers: x0 a, x1 b, x2 out, x3 the iterations left; v0 gain_a and v1
// gain_b in every lane, as the caller hands them, only read; v16-v23 B,
// then the results; v24-v31 A. Only caller-saved registers are used.
//
// What it may touch, which the caller's inline asm (engine_neon.cpp) names:
// it writes x0-x3 (in-out operands), v16-v31 and the flags (clobbers); it
// reads a and b and writes out (the "memory" clobber); it leaves every other
// register as it found it, x7, which keeps the caller's return address,
// among them. It makes no call and uses no stack. A change to what it
// touches is a change to that asm as well: tests/module/
// check_neon_asm_contract.sh compares the two.

    .text
    .p2align 4
    .global wds_neon_steady_loop
    .hidden wds_neon_steady_loop
    .type   wds_neon_steady_loop, %function
wds_neon_steady_loop:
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
    subs    x3, x3, 1
    b.ne    1b
    // The last results out.
    st1     {v16.4s - v19.4s}, [x2], 64
    st1     {v20.4s - v23.4s}, [x2]
    ret
    .size   wds_neon_steady_loop, .-wds_neon_steady_loop

    .section .note.GNU-stack, "", %progbits
