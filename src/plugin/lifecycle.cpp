// Creating, binding and destroying instances. The record is the only memory
// an instance owns: one zero-filled block, so every port slot starts null.

#include "lifecycle.h"

#include <stdlib.h>

#include "port_index.h"
#include "wet_dry_stereo.h"

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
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

void connect_port(LV2_Handle instance, uint32_t port, void* data_location)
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

void cleanup(LV2_Handle instance)
{
    free(instance);
}

const void* extension_data(const char*)
{
    // No extension interface is offered, whatever the host asks for.
    return nullptr;
}
