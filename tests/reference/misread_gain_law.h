// The gain law with one of its arithmetic rules misread: each Misreading
// changes exactly one step of the reference model's gain law to a reading a
// developer could plausibly take from the rule's wording. The rule-sensitive
// cases are controls where such a misreading gives other bits than the rule
// (found by search_rule_cases.cpp, checked in gain_law_rules_test.cpp), so
// that a module that follows the misreading fails on them. For testing only.
#pragma once

#include <cmath>

#include "reference_model.h"

namespace misread {

enum class Misreading {
    none,                  // the reference model's reading, step for step
    taper_unfused,         // (1 - t) * w + r as a product and a sum, two roundings
    root_of_float_weight,  // the root of the weight rounded to float, not of 0.5 -+ h, u, v
    position_fused,        // p = fma(clamp(mix), 0.5, 0.5), one rounding
    position_in_float,     // p = (clamp(mix) + 1) * 0.5 in single precision
    weight_a_from_double,  // w_A = float(1 - p) from the double p, not 1 - p of the rounded p
    one_minus_t_in_float,  // 1 - t as a single-precision subtraction
    level_after_rounding,  // the taper rounded to float, then times level in float
    root_times_t_in_double // root * t in double, rounded once, not the root rounded first
};

struct Rule {
    Misreading misreading;
    const char* name;
    const char* rule;       // what the gain law says
    const char* misreading_text; // what the misreading does instead
};

inline constexpr Rule RULES[] = {
    {Misreading::taper_unfused, "taper_unfused", "(1 - t) * w + r is one fused multiply-add in double",
     "a double product and a double sum, two roundings"},
    {Misreading::root_of_float_weight, "root_of_float_weight",
     "the roots are taken of the double values 0.5 - h, 0.5 + h, u and v", "the root of the rounded float weight"},
    {Misreading::position_fused, "position_fused",
     "p is a double addition followed by a separate multiplication by 0.5", "p = fma(clamp(mix), 0.5, 0.5)"},
    {Misreading::position_in_float, "position_in_float", "p is computed in double and then rounded to float",
     "the addition and the halving in float"},
    {Misreading::weight_a_from_double, "weight_a_from_double",
     "w_A = 1 - p is a float subtraction of the rounded p", "w_A = float(1 - p) from the double p"},
    {Misreading::one_minus_t_in_float, "one_minus_t_in_float", "1 - t is a double subtraction from the float t",
     "1 - t in float"},
    {Misreading::level_after_rounding, "level_after_rounding",
     "the product with level is double and the only rounding to float",
     "the taper rounded to float, then times level in float"},
    {Misreading::root_times_t_in_double, "root_times_t_in_double",
     "each root is rounded to float and multiplied by t in float", "root * t in double, rounded once"},
};

inline const Rule& rule_of(Misreading m)
{
    for (const Rule& r : RULES) {
        if (r.misreading == m) return r;
    }
    return RULES[0];
}

// The reference model's gain law (reference_model.h) with the one step that
// `m` names read the other way.
inline reference::Gains gain_law(Misreading m, float mix_f, float level_f, float law_f, float balance_mode_f)
{
    using reference::clamp;
    const double mix = mix_f, level = level_f, law = law_f, balance_mode = balance_mode_f;

    const float t = static_cast<float>(clamp(law, 0.0, 1.0));
    const bool balance = std::trunc(clamp(balance_mode, 0.0, 1.0)) == 1.0;

    // root * t, by the rule or by its misreading.
    const auto root_term = [&](double x) {
        if (m == Misreading::root_times_t_in_double) return static_cast<float>(std::sqrt(x) * t);
        return static_cast<float>(std::sqrt(x)) * t;
    };
    const auto root_of = [&](double exact, float weight) {
        return root_term(m == Misreading::root_of_float_weight ? static_cast<double>(weight) : exact);
    };

    float w_a, w_b, r_a, r_b;
    if (!balance) {
        const double c = clamp(mix, -1.0, 1.0);
        double p_d = (c + 1.0) * 0.5;
        if (m == Misreading::position_fused) p_d = std::fma(c, 0.5, 0.5);
        if (m == Misreading::position_in_float) p_d = (static_cast<float>(c) + 1.0f) * 0.5f;
        const float p = static_cast<float>(p_d);
        w_a = m == Misreading::weight_a_from_double ? static_cast<float>(1.0 - p_d) : 1.0f - p;
        w_b = p;
        const double h = clamp(mix * 0.5, -0.5, 0.5);
        r_a = root_of(0.5 - h, w_a);
        r_b = root_of(0.5 + h, w_b);
    } else if (mix < 0.0) {
        const double v = clamp(mix, -1.0, 0.0) + 1.0;
        w_a = 1.0f;
        r_a = t;
        w_b = static_cast<float>(v);
        r_b = root_of(v, w_b);
    } else if (mix > 0.0) {
        const double u = 1.0 - clamp(mix, 0.0, 1.0);
        w_b = 1.0f;
        r_b = t;
        w_a = static_cast<float>(u);
        r_a = root_of(u, w_a);
    } else {
        w_a = w_b = 1.0f;
        r_a = r_b = t;
    }

    const double one_minus_t =
        m == Misreading::one_minus_t_in_float ? static_cast<double>(1.0f - t) : 1.0 - static_cast<double>(t);
    const auto target = [&](float w, float r) {
        const double taper = m == Misreading::taper_unfused ? one_minus_t * w + static_cast<double>(r)
                                                            : std::fma(one_minus_t, static_cast<double>(w), static_cast<double>(r));
        if (m == Misreading::level_after_rounding) return static_cast<float>(taper) * level_f;
        return static_cast<float>(level * taper);
    };
    return {target(w_a, r_a), target(w_b, r_b)};
}

} // namespace misread
