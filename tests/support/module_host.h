// A minimal LV2 host for tests: loads the built module with dlopen, as a real
// host does, and drives one instance with buffers the test owns.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "plugin/wet_dry_stereo.h"
#include "support/floating_point.h"

// The build's module, or the one WDS_MODULE names: for example the module
// unpacked from a package, checked by the same tests.
inline const char* module_path()
{
    const char* path = std::getenv("WDS_MODULE");
    return path && *path ? path : WDS_MODULE_PATH;
}

inline const LV2_Descriptor* load_descriptor()
{
    static const LV2_Descriptor* descriptor = [] {
        void* module = dlopen(module_path(), RTLD_NOW | RTLD_LOCAL);
        if (!module) throw std::runtime_error(dlerror());
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
        if (!entry) throw std::runtime_error("no lv2_descriptor");
        return entry(0);
    }();
    return descriptor;
}

struct Controls {
    float mix = 0.0f, level = 1.0f, law = 0.0f, balance_mode = 0.0f;
};

class PluginInstance {
public:
    explicit PluginInstance(double sample_rate = 48000.0) : PluginInstance(load_descriptor(), sample_rate) {}
    // An instance from a particular loaded copy of the module.
    explicit PluginInstance(const LV2_Descriptor* descriptor, double sample_rate = 48000.0)
        : descriptor_(descriptor),
          handle_(descriptor_->instantiate(descriptor_, sample_rate, "/nonexistent", features_))
    {
        if (!handle_) throw std::runtime_error("instantiate failed");
        connect(PortIndex::mix, &controls.mix);
        connect(PortIndex::level, &controls.level);
        connect(PortIndex::law, &controls.law);
        connect(PortIndex::balance_mode, &controls.balance_mode);
    }
    ~PluginInstance() { descriptor_->cleanup(handle_); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    void connect(PortIndex port, void* data) { connect(static_cast<uint32_t>(port), data); }
    void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }

    // Connects the six audio ports: in_a_0, in_a_1, in_b_0, in_b_1, out_0, out_1.
    void connect_audio(const float* a0, const float* a1, const float* b0, const float* b1, float* o0, float* o1)
    {
        connect(PortIndex::in_a_0, const_cast<float*>(a0));
        connect(PortIndex::in_a_1, const_cast<float*>(a1));
        connect(PortIndex::in_b_0, const_cast<float*>(b0));
        connect(PortIndex::in_b_1, const_cast<float*>(b1));
        connect(PortIndex::out_0, o0);
        connect(PortIndex::out_1, o1);
    }

    void run(uint32_t n) { descriptor_->run(handle_, n); }
    LV2_Handle handle() const { return handle_; }

    Controls controls;

private:
    const LV2_Feature* const features_[1] = {nullptr};
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_;
};
