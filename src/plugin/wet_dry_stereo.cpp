// The LV2 plugin: the module's entry point and one read-only descriptor, the
// instance lifecycle, the audio callback that hands each block to the mixing
// engine, and the floating-point mode set when the module is loaded.
// lv2_descriptor is the only symbol the module exports.

#include "plugin/wet_dry_stereo.h"

#include <stdlib.h>

#include <lv2/core/lv2.h>

#include "mixing/engine.h"
#include "plugin/fp_mode.h"

#define WET_DRY_STEREO_URI "http://wetdrystereo.org/lv2/wet_dry_stereo"

// When the module is loaded, put the loading thread into the floating-point
// mode the plugin is designed for: flush-to-zero, round to nearest, no traps.
// This runs once per load; nothing restores the earlier mode on unload, and
// run() itself never touches the mode, so a thread computes under whatever
// mode it has.
__attribute__((constructor)) static void set_loading_thread_fp_mode()
{
    set_load_time_fp_mode();
}

// The record is the only memory an instance owns: one zero-filled block, so
// every port slot starts null.
static LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    // The plugin needs no host feature, reads nothing from its bundle and
    // behaves the same at every sample rate, so all arguments are ignored.
    auto* self = static_cast<WetDryStereo*>(calloc(1, sizeof(WetDryStereo)));
    if (!self) {
        return nullptr;
    }
    // Unity gain on both pairs: the first block ramps from here to its targets.
    self->gain_a = 1.0f;
    self->gain_b = 1.0f;
    return self;
}

static void connect_port(LV2_Handle instance, uint32_t port, void* data_location)
{
    auto* self = static_cast<WetDryStereo*>(instance);
    auto* samples = static_cast<float*>(data_location);
    // The pointer is only remembered; it may change between any two blocks.
    switch (static_cast<PortIndex>(port)) {
    case PortIndex::mix: self->mix = samples; break;
    case PortIndex::level: self->level = samples; break;
    case PortIndex::law: self->law = samples; break;
    case PortIndex::balance_mode: self->balance_mode = samples; break;
    case PortIndex::in_a_0: self->in_a_0 = samples; break;
    case PortIndex::in_a_1: self->in_a_1 = samples; break;
    case PortIndex::in_b_0: self->in_b_0 = samples; break;
    case PortIndex::in_b_1: self->in_b_1 = samples; break;
    case PortIndex::out_0: self->out_0 = samples; break;
    case PortIndex::out_1: self->out_1 = samples; break;
    default: break; // not one of our ports: ignored
    }
}

static void run(LV2_Handle instance, uint32_t sample_count)
{
    auto* self = static_cast<WetDryStereo*>(instance);
    // Each control is read once: changes during the block wait for the next.
    // The engine replaces the stored gains with the block's targets.
    mix_block(audio_buffers(*self), *self->mix, *self->level, *self->law, *self->balance_mode, stored_gains(*self),
              sample_count);
}

static void cleanup(LV2_Handle instance)
{
    free(instance);
}

static const void* extension_data(const char*)
{
    // No extension interface is offered, whatever the host asks for.
    return nullptr;
}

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
