// The gain law: four raw control values in, one target gain per input pair
// out. Pure and stateless; all clamping happens inside.
#pragma once

struct TargetGains {
    float a; // input pair A (the dry pair)
    float b; // input pair B (the wet pair)
};

TargetGains compute_target_gains(float mix, float level, float law, float balance_mode);
