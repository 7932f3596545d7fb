// The module's entry point: one plugin, described by one read-only
// descriptor. This is the only symbol the module exports.

#include <lv2/core/lv2.h>

#include "../mixing/run.h"
#include "lifecycle.h"

#define WET_DRY_STEREO_URI "http://wetdrystereo.org/lv2/wet_dry_stereo"

static const LV2_Descriptor descriptor = {
    WET_DRY_STEREO_URI,
    instantiate,
    connect_port,
    nullptr, // activate: there is nothing to prepare
    run,
    nullptr, // deactivate: there is nothing to release
    cleanup,
    extension_data,
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
