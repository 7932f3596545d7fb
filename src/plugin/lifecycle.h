// Instance lifecycle operations named by the descriptor.
#pragma once

#include <lv2/core/lv2.h>

// Allocates an instance record, binds port buffers to it by pointer and finally frees it.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sample_rate,
                       const char* bundle_path, const LV2_Feature* const* features);
void connect_port(LV2_Handle instance, uint32_t port, void* data_location);
// The handle must not be used after this.
void cleanup(LV2_Handle instance);
const void* extension_data(const char* uri);
