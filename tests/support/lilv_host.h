// A small LV2 host built on lilv, the library real hosts are built on. It
// finds the plugin through LV2_PATH (without it, in the build's bundles),
// reads its description and presets the way a host does, and runs the real
// module in blocks of any length. The preset and lint tests and the demo's ramp
// measurement use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

constexpr const char* WDS_PLUGIN_URI = "http://wetdrystereo.org/lv2/wet_dry_stereo";

// A node we own, freed when it goes out of scope.
class Node {
public:
    explicit Node(LilvNode* node = nullptr) : node_(node) {}
    ~Node() { lilv_node_free(node_); }
    Node(Node&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    const LilvNode* get() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    std::string str() const { return node_ ? lilv_node_as_string(node_) : ""; }

private:
    LilvNode* node_;
};

// URIDs for lilv's state code: a plain table, index + 1 is the URID.
class UridMap {
public:
    UridMap()
    {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
        unmap_.handle = this;
        unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
            auto* self = static_cast<UridMap*>(h);
            return urid >= 1 && urid <= self->uris_.size() ? self->uris_[urid - 1].c_str() : nullptr;
        };
    }
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris_.size(); ++i) {
            if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    LV2_URID_Map* map_feature() { return &map_; }
    const LV2_Feature* const* features() const { return features_; }

private:
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    const LV2_Feature map_f_{LV2_URID__map, &map_};
    const LV2_Feature unmap_f_{LV2_URID__unmap, &unmap_};
    const LV2_Feature* features_[3] = {&map_f_, &unmap_f_, nullptr};
};

struct Preset {
    std::string uri;
    std::string label;
};

// A new lilv world. Without LV2_PATH in the environment it looks in the
// build's own folder of bundles (WDS_BUILD_LV2_DIR, which CMake gives every
// program built on this host), as ctest's runs do, so that a test program run
// alone finds the plugin just built and not a copy installed on the machine.
inline LilvWorld* new_lilv_world()
{
#ifdef WDS_BUILD_LV2_DIR
    setenv("LV2_PATH", WDS_BUILD_LV2_DIR, 0);
#endif
    return lilv_world_new();
}

// The lilv world with the plugin found in it.
class LilvHost {
public:
    LilvHost() : world_(new_lilv_world())
    {
        lilv_world_load_all(world_);
        Node uri = node(WDS_PLUGIN_URI);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri.get());
        if (!plugin_) throw std::runtime_error(std::string("no plugin ") + WDS_PLUGIN_URI + " on LV2_PATH");
    }
    ~LilvHost() { lilv_world_free(world_); }
    LilvHost(const LilvHost&) = delete;
    LilvHost& operator=(const LilvHost&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    UridMap& urids() { return urids_; }
    Node node(const std::string& uri) const { return Node(lilv_new_uri(world_, uri.c_str())); }
    // The one value of any subject's property in the loaded data, or a null node.
    Node value(const LilvNode* subject, const std::string& predicate) const
    {
        return Node(lilv_world_get(world_, subject, node(predicate).get(), nullptr));
    }

    // The presets that apply to the plugin, in the order the world lists them.
    std::vector<Preset> presets() const
    {
        std::vector<Preset> found;
        Node preset_class = node(LV2_PRESETS__Preset);
        Node label_uri = node(LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related(plugin_, preset_class.get());
        LILV_FOREACH (nodes, i, related) {
            const LilvNode* preset = lilv_nodes_get(related, i);
            lilv_world_load_resource(world_, preset);
            Node label(lilv_world_get(world_, preset, label_uri.get(), nullptr));
            found.push_back({lilv_node_as_uri(preset), label.str()});
        }
        lilv_nodes_free(related);
        return found;
    }

    // A preset's state as lilv loads it for a host.
    using State = std::unique_ptr<LilvState, decltype(&lilv_state_free)>;
    State preset_state(const std::string& preset_uri)
    {
        Node uri = node(preset_uri);
        State state(lilv_state_new_from_world(world_, urids_.map_feature(), uri.get()), lilv_state_free);
        if (!state) throw std::runtime_error("no state for preset " + preset_uri);
        return state;
    }

    // A port value from lilv's state code as a float: NaN if it is of
    // another type, which a preset of this plugin never has.
    float float_value(const void* value, uint32_t size, uint32_t type)
    {
        const bool is_float = type == urids_.map(LV2_ATOM__Float) && size == sizeof(float);
        return is_float ? *static_cast<const float*>(value) : NAN;
    }

    // The port values a preset sets, by port symbol.
    std::map<std::string, float> preset_values(const std::string& preset_uri)
    {
        Collected collected{this, {}};
        lilv_state_emit_port_values(preset_state(preset_uri).get(), collect_value, &collected);
        return collected.values;
    }

private:
    struct Collected {
        LilvHost* host;
        std::map<std::string, float> values;
    };
    static void collect_value(const char* symbol, void* user_data, const void* value, uint32_t size, uint32_t type)
    {
        auto* c = static_cast<Collected*>(user_data);
        c->values[symbol] = c->host->float_value(value, size, type);
    }

    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
    UridMap urids_;
};

// One instance of the real module, created through lilv, with the controls
// set by port symbol and a test signal that measures the gains: pair A is
// one on the left and zero on the right, pair B the other way round, so the
// left output is the gain of pair A and the right output the gain of pair B.
class GainProbe {
public:
    explicit GainProbe(LilvHost& host, double sample_rate = 48000.0)
        : host_(host), instance_(lilv_plugin_instantiate(host.plugin(), sample_rate, host.urids().features()))
    {
        if (!instance_) throw std::runtime_error("lilv could not instantiate the plugin");
        std::vector<float> defaults(lilv_plugin_get_num_ports(host.plugin()));
        lilv_plugin_get_port_ranges_float(host.plugin(), nullptr, nullptr, defaults.data());
        for (uint32_t p = 0; p < CONTROLS; ++p) {
            controls_[p] = defaults[p];
            lilv_instance_connect_port(instance_, p, &controls_[p]);
        }
    }
    ~GainProbe() { lilv_instance_free(instance_); }
    GainProbe(const GainProbe&) = delete;
    GainProbe& operator=(const GainProbe&) = delete;

    float& control(const std::string& symbol)
    {
        const uint32_t index = control_index(symbol);
        if (index == CONTROLS) throw std::runtime_error("no control " + symbol);
        return controls_[index];
    }

    // Sets the controls a preset names, the way lilv restores a preset into
    // a host's control buffers.
    void apply_preset(const std::string& preset_uri)
    {
        not_controls_.clear();
        lilv_state_restore(host_.preset_state(preset_uri).get(), instance_, set_value, this, 0,
                           host_.urids().features());
        if (!not_controls_.empty()) throw std::runtime_error("preset sets " + not_controls_ + ", not a control");
    }

    struct Gains {
        std::vector<float> a, b;
    };
    // Runs one block of n samples and returns the gain of each pair at
    // every sample of it.
    Gains run(uint32_t n)
    {
        const std::vector<float> one(n, 1.0f), zero(n, 0.0f);
        Gains g{std::vector<float>(n), std::vector<float>(n)};
        const float* inputs[4] = {one.data(), zero.data(), zero.data(), one.data()};
        for (uint32_t p = 0; p < 4; ++p) lilv_instance_connect_port(instance_, 4 + p, const_cast<float*>(inputs[p]));
        lilv_instance_connect_port(instance_, 8, g.a.data());
        lilv_instance_connect_port(instance_, 9, g.b.data());
        lilv_instance_run(instance_, n);
        return g;
    }

private:
    static constexpr uint32_t CONTROLS = 4; // ports 0 to 3

    // The index of a port, or CONTROLS for a symbol that is no control.
    uint32_t control_index(const std::string& symbol) const
    {
        Node sym(lilv_new_string(host_.world(), symbol.c_str()));
        const LilvPort* port = lilv_plugin_get_port_by_symbol(host_.plugin(), sym.get());
        const uint32_t index = port ? lilv_port_get_index(host_.plugin(), port) : CONTROLS;
        return index < CONTROLS ? index : CONTROLS;
    }
    static void set_value(const char* symbol, void* user_data, const void* value, uint32_t size, uint32_t type)
    {
        auto* self = static_cast<GainProbe*>(user_data);
        const uint32_t index = self->control_index(symbol);
        if (index == CONTROLS) {
            self->not_controls_ += std::string(" ") + symbol;
            return;
        }
        self->controls_[index] = self->host_.float_value(value, size, type);
    }

    LilvHost& host_;
    LilvInstance* instance_;
    float controls_[CONTROLS] = {};
    std::string not_controls_;
};
