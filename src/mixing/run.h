// The audio callback named by the descriptor.
#pragma once

#include <lv2/core/lv2.h>

void run(LV2_Handle instance, uint32_t sample_count);
