// An independent reference model of the plugin: a literal, one-sample-at-a-
// time reading of the gain law and the block processing, written apart from
// the module (it includes none of its code) so that tests can hold the module
// against it bit for bit.
//
// Every step names its precision: `double` and `float` variables are exactly
// the precision the arithmetic prescribes, std::fma/std::fmaf are the only
// fused operations, and tests compile this with -ffp-contract=off. It computes
// under the calling thread's floating-point mode, like the module. On a
// processor without FMA, glibc's software fmaf still rounds and flushes as
// the instruction does; its double fma may not for operands near the ends of
// the range, which the gain law never feeds it (its operands lie in [0, 1]).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstddef>

namespace reference {

// IEEE 754 minNum and maxNum: a NaN operand yields the other operand.
// minNum leaves open which zero min(-0, +0) returns; the gain law never
// shows the difference (a zero taper only ever meets a nonzero weight or a
// zero of positive sign in the fused multiply-add), so these keep the first
// operand.
inline double min_num(double x, double y)
{
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return y < x ? y : x;
}

inline double max_num(double x, double y)
{
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return y > x ? y : x;
}

inline double clamp(double x, double lo, double hi)
{
    return max_num(min_num(x, hi), lo);
}

struct Gains {
    float a, b;
};

// The gain law, step by step.
inline Gains gain_law(float mix_f, float level_f, float law_f, float balance_mode_f)
{
    const double mix = mix_f, level = level_f, law = law_f, balance_mode = balance_mode_f;

    // 1. Taper.
    const float t = static_cast<float>(clamp(law, 0.0, 1.0));
    // 2. Mode: clamp, then truncate toward zero.
    const double s = std::trunc(clamp(balance_mode, 0.0, 1.0));
    const bool balance = (s == 1.0);

    // 3. Linear weights and root terms.
    float w_a, w_b, r_a, r_b;
    if (!balance) {
        const double sum = clamp(mix, -1.0, 1.0) + 1.0;
        const double p_d = sum * 0.5;
        const float p = static_cast<float>(p_d);
        w_a = 1.0f - p;
        w_b = p;
        const double h = clamp(mix * 0.5, -0.5, 0.5);
        const float root_a = static_cast<float>(std::sqrt(0.5 - h));
        const float root_b = static_cast<float>(std::sqrt(0.5 + h));
        r_a = root_a * t;
        r_b = root_b * t;
    } else if (mix < 0.0) {
        w_a = 1.0f;
        r_a = t;
        const double v = clamp(mix, -1.0, 0.0) + 1.0;
        w_b = static_cast<float>(v);
        const float root_v = static_cast<float>(std::sqrt(v));
        r_b = root_v * t;
    } else if (mix > 0.0) {
        w_b = 1.0f;
        r_b = t;
        const double u = 1.0 - clamp(mix, 0.0, 1.0);
        w_a = static_cast<float>(u);
        const float root_u = static_cast<float>(std::sqrt(u));
        r_a = root_u * t;
    } else {
        w_a = w_b = 1.0f;
        r_a = r_b = t;
    }

    // 4. Targets.
    const double one_minus_t = 1.0 - static_cast<double>(t);
    const double combo_a = std::fma(one_minus_t, static_cast<double>(w_a), static_cast<double>(r_a));
    const double combo_b = std::fma(one_minus_t, static_cast<double>(w_b), static_cast<double>(r_b));
    const double product_a = level * combo_a;
    const double product_b = level * combo_b;
    return {static_cast<float>(product_a), static_cast<float>(product_b)};
}

// The six audio buffers of one block, wherever the host put them.
struct Ports {
    const float* in_a[2];
    const float* in_b[2];
    float* out[2];
};

// One block: controls read once, both channels one sample at a time in
// increasing index order (channel 0 in full, then channel 1), then the
// targets become the stored gains.
inline void run_block(Gains& stored, float mix, float level, float law, float balance_mode, const Ports& ports,
                      uint32_t n)
{
    const Gains target = gain_law(mix, level, law, balance_mode);
    const bool steady = (target.a == stored.a) && (target.b == stored.b);
    const uint32_t m = n < 64u ? n : 64u;

    for (int ch = 0; ch < 2; ++ch) {
        const float* A = ports.in_a[ch];
        const float* B = ports.in_b[ch];
        float* O = ports.out[ch];
        if (steady) {
            for (uint32_t i = 0; i < n; ++i) {
                const float b_term = target.b * B[i];
                O[i] = std::fmaf(A[i], stored.a, b_term);
            }
        } else if (n > 0) {
            const float f = 1.0f / static_cast<float>(m);
            const float step_a = (target.a - stored.a) * f;
            const float step_b = (target.b - stored.b) * f;
            for (uint32_t i = 0; i < n; ++i) {
                const float k = static_cast<float>(i < m ? i : m);
                const float g_a = std::fmaf(k, step_a, stored.a);
                const float g_b = std::fmaf(k, step_b, stored.b);
                const float b_term = g_b * B[i];
                O[i] = std::fmaf(A[i], g_a, b_term);
            }
        }
    }
    stored = target;
}

} // namespace reference
