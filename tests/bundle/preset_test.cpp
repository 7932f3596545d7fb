// The factory presets as a host meets them: lilv finds them beside the
// plugin, loads each one's state and restores it into the control buffers of
// a real instance, and the module then mixes with the gains the preset is
// named for.

#include <set>

#include <gtest/gtest.h>

#include "bundle/readme_tables.h"
#include "support/lilv_host.h"

namespace {

class Presets : public ::testing::Test {
protected:
    LilvHost host;

    std::string uri_of(const std::string& label)
    {
        for (const Preset& p : host.presets()) {
            if (p.label == label) return p.uri;
        }
        ADD_FAILURE() << "no preset named " << label;
        return "";
    }
};

TEST_F(Presets, TheFactoryPresetsAreListedOnceEach)
{
    std::multiset<std::string> labels, uris;
    for (const Preset& p : host.presets()) {
        labels.insert(p.label);
        uris.insert(p.uri);
    }
    EXPECT_EQ(labels.size(), std::size(DOCUMENTED_PRESETS));
    for (const DocumentedPreset& c : DOCUMENTED_PRESETS) EXPECT_EQ(labels.count(c.label), 1u) << c.label;
    for (const std::string& uri : uris) EXPECT_EQ(uris.count(uri), 1u) << uri;
}

// Every preset sets all four controls to values inside their ranges, so
// applying it gives the same sound whatever was set before.
TEST_F(Presets, EachPresetSetsEveryControlWithinItsRange)
{
    const uint32_t ports = lilv_plugin_get_num_ports(host.plugin());
    std::vector<float> min(ports), max(ports);
    lilv_plugin_get_port_ranges_float(host.plugin(), min.data(), max.data(), nullptr);
    const char* controls[] = {"mix", "level", "law", "balance_mode"};
    for (const DocumentedPreset& c : DOCUMENTED_PRESETS) {
        SCOPED_TRACE(c.label);
        const std::map<std::string, float> values = host.preset_values(uri_of(c.label));
        EXPECT_EQ(values.size(), 4u);
        for (uint32_t p = 0; p < 4; ++p) {
            ASSERT_EQ(values.count(controls[p]), 1u) << controls[p];
            const float v = values.at(controls[p]);
            EXPECT_TRUE(v >= min[p] && v <= max[p]) << controls[p] << " = " << v;
        }
    }
}

// Restored into an instance whose controls were all moved away from the
// preset's values, each preset yields its gains: the first block ramps to
// them, the next holds them on every sample.
TEST_F(Presets, EachPresetYieldsItsGainsInARunningInstance)
{
    for (const DocumentedPreset& c : DOCUMENTED_PRESETS) {
        SCOPED_TRACE(c.label);
        GainProbe probe(host);
        probe.control("mix") = 0.3f;
        probe.control("level") = 0.25f;
        probe.control("law") = 0.4f;
        probe.control("balance_mode") = 1.0f;
        probe.run(64);

        probe.apply_preset(uri_of(c.label));
        probe.run(64);
        const GainProbe::Gains held = probe.run(16);
        for (size_t i = 0; i < held.a.size(); ++i) {
            ASSERT_FLOAT_EQ(held.a[i], c.gain_dry) << "dry, sample " << i;
            ASSERT_FLOAT_EQ(held.b[i], c.gain_wet) << "wet, sample " << i;
        }
    }
}

} // namespace
