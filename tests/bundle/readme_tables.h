// README's two tables as the tests know them: what users are told each
// control's range and default is, and what each factory preset sets. The
// bundle must say the same (readme_tables_test.cpp reads it through lilv, as
// hosts do, and checks that README still says this).
#pragma once

#include <cmath>

enum class ControlKind { position, coefficient, toggle };

struct DocumentedControl {
    const char* symbol;
    const char* name; // as hosts show it
    float minimum, maximum, fallback; // fallback: the default
    ControlKind kind;
};

inline constexpr DocumentedControl DOCUMENTED_CONTROLS[] = {
    {"mix", "Mix", -1.0f, 1.0f, -1.0f, ControlKind::position},
    {"level", "Level", 0.0f, 2.0f, 1.0f, ControlKind::coefficient},
    {"law", "Law", 0.0f, 1.0f, 1.0f, ControlKind::coefficient},
    {"balance_mode", "Balance mode", 0.0f, 1.0f, 0.0f, ControlKind::toggle},
};

struct DocumentedPreset {
    const char* label;
    float mix, level, law, balance_mode;
    float gain_dry, gain_wet; // the gains it gives, README rounds them to three places
};

inline const float EQUAL_POWER_CENTRE = static_cast<float>(std::sqrt(0.5));

inline const DocumentedPreset DOCUMENTED_PRESETS[] = {
    {"Equal-power crossfade", 0.0f, 1.0f, 1.0f, 0.0f, EQUAL_POWER_CENTRE, EQUAL_POWER_CENTRE},
    {"Linear crossfade", 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f},
    {"Balance", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {"Dry only", -1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"Wet only", 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
};
