// What README's tables promise users, held against the bundle as hosts read
// it through lilv: every control's default, minimum and maximum, and the four
// values every factory preset sets. A preset or a default that drifts (Dry
// only with a linear law, so that moving Mix afterwards is no longer an
// equal-power crossfade; a linear law by default) sounds different without
// changing any symbol, range or group, so these are pinned value by value.
// README itself is read too, so that its tables and readme_tables.h cannot
// part either.

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <lv2/units/units.h>

#include "bundle/readme_tables.h"
#include "support/lilv_host.h"

namespace {

// ------------------------------------------------------------------ README

// The cells of each table row of a README (README.md, or the package's
// docs/user-readme.md) whose first cell matches `first`, trimmed, with U+2212
// minus signs as ASCII ones.
std::vector<std::vector<std::string>> readme_rows(const std::regex& first, const char* readme = "README.md")
{
    std::ifstream file(std::string(WDS_SOURCE_DIR "/") + readme);
    EXPECT_TRUE(file) << "cannot read " << readme;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("|", 0) != 0) continue;
        line = std::regex_replace(line, std::regex("\xE2\x88\x92"), "-");
        std::vector<std::string> cells;
        std::istringstream in(line.substr(1));
        for (std::string cell; std::getline(in, cell, '|');) {
            cells.push_back(std::regex_replace(cell, std::regex("^\\s+|\\s+$"), ""));
        }
        if (!cells.empty() && std::regex_match(cells[0], first)) rows.push_back(cells);
    }
    return rows;
}

const char* kind_name(ControlKind kind)
{
    switch (kind) {
    case ControlKind::position: return "position";
    case ControlKind::coefficient: return "coefficient";
    case ControlKind::toggle: return "toggle";
    }
    return "?";
}

TEST(ReadmeTables, ReadmesControlTableSaysWhatTheTestsCheck)
{
    // | 0 | `mix` | Mix | −1 … 1 (0) | ... and | 3 | `balance_mode` | ... | toggle (0) | ...
    const std::regex range("(-?[0-9.]+) \xE2\x80\xA6 (-?[0-9.]+) \\((-?[0-9.]+)\\)(, coefficient)?");
    const std::regex toggle("toggle \\((0|1)\\)");
    const auto rows = readme_rows(std::regex("[0-3]"));
    ASSERT_EQ(rows.size(), std::size(DOCUMENTED_CONTROLS));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const DocumentedControl& want = DOCUMENTED_CONTROLS[i];
        SCOPED_TRACE(want.symbol);
        ASSERT_GE(row.size(), 4u);
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], std::string("`") + want.symbol + "`");
        EXPECT_EQ(row[2], want.name);
        std::smatch m;
        if (std::regex_match(row[3], m, toggle)) {
            EXPECT_EQ(want.kind, ControlKind::toggle);
            EXPECT_EQ(want.minimum, 0.0f);
            EXPECT_EQ(want.maximum, 1.0f);
            EXPECT_EQ(std::stof(m[1]), want.fallback);
        } else if (std::regex_match(row[3], m, range)) {
            EXPECT_EQ(std::stof(m[1]), want.minimum);
            EXPECT_EQ(std::stof(m[2]), want.maximum);
            EXPECT_EQ(std::stof(m[3]), want.fallback);
            EXPECT_EQ(m[4].matched ? ControlKind::coefficient : ControlKind::position, want.kind);
        } else {
            ADD_FAILURE() << "README's range cell is neither a range nor a toggle: " << row[3];
        }
    }
}

// The package's README names the controls as hosts show them, with plain
// ranges: "-1 to 1 (-1)", a toggle as "off or on (off)".
TEST(ReadmeTables, PackagedReadmesControlTableSaysTheSameRangesAndDefaults)
{
    const std::regex range("(-?[0-9.]+) to (-?[0-9.]+) \\((-?[0-9.]+)\\)");
    const std::regex toggle("off or on \\((off|on)\\)");
    for (const DocumentedControl& want : DOCUMENTED_CONTROLS) {
        SCOPED_TRACE(want.name);
        const auto rows = readme_rows(std::regex(want.name), "docs/user-readme.md");
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_GE(rows[0].size(), 2u);
        std::smatch m;
        if (want.kind == ControlKind::toggle) {
            ASSERT_TRUE(std::regex_match(rows[0][1], m, toggle)) << rows[0][1];
            EXPECT_EQ(m[1] == "on" ? 1.0f : 0.0f, want.fallback);
        } else {
            ASSERT_TRUE(std::regex_match(rows[0][1], m, range)) << rows[0][1];
            EXPECT_EQ(std::stof(m[1]), want.minimum);
            EXPECT_EQ(std::stof(m[2]), want.maximum);
            EXPECT_EQ(std::stof(m[3]), want.fallback);
        }
    }
}

TEST(ReadmeTables, ReadmesPresetTableSaysWhatTheTestsCheck)
{
    std::vector<std::vector<std::string>> rows;
    for (const DocumentedPreset& p : DOCUMENTED_PRESETS) {
        const auto found = readme_rows(std::regex(p.label));
        ASSERT_EQ(found.size(), 1u) << p.label;
        rows.push_back(found[0]);
    }
    // The columns are the ones read below.
    const auto header = readme_rows(std::regex("Preset"));
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(header[0].begin(), header[0].begin() + std::min<size_t>(6, header[0].size())),
              (std::vector<std::string>{"Preset", "mix", "level", "law", "balance_mode", "Dry, wet gain"}));

    for (size_t i = 0; i < rows.size(); ++i) {
        const DocumentedPreset& want = DOCUMENTED_PRESETS[i];
        const auto& row = rows[i];
        SCOPED_TRACE(want.label);
        ASSERT_GE(row.size(), 6u);
        EXPECT_EQ(std::stof(row[1]), want.mix);
        EXPECT_EQ(std::stof(row[2]), want.level);
        EXPECT_EQ(std::stof(row[3]), want.law);
        EXPECT_EQ(std::stof(row[4]), want.balance_mode);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(row[5], m, std::regex("([0-9.]+), ([0-9.]+)"))) << row[5];
        EXPECT_NEAR(std::stof(m[1]), want.gain_dry, 0.0005);
        EXPECT_NEAR(std::stof(m[2]), want.gain_wet, 0.0005);
    }
}

// ------------------------------------------------------------------ bundle

class BundleAsHostsReadIt : public ::testing::Test {
protected:
    LilvHost host;
    const LilvPlugin* plugin = host.plugin();

    const LilvPort* port(const char* symbol) const
    {
        Node sym(lilv_new_string(host.world(), symbol));
        return lilv_plugin_get_port_by_symbol(plugin, sym.get());
    }

    // A coefficient (a plain factor, 1 is unity) is a unit of our own that
    // converts one to one into the units vocabulary's coefficient. Not
    // units:coef itself: hosts that name a unit after its URI (Audacity,
    // through lilv_world_get_symbol) would show "Level (coef)".
    bool is_coefficient(const LilvNode* unit) const
    {
        if (!unit || lilv_node_is_uri(unit)) return false;
        const Node conversion = host.value(unit, LV2_UNITS__conversion);
        return host.value(unit, LILV_NS_RDFS "label").str() == "coefficient" && conversion &&
               host.value(conversion.get(), LV2_UNITS_PREFIX "to").str() == LV2_UNITS__coef &&
               lilv_node_as_float(host.value(conversion.get(), LV2_UNITS_PREFIX "factor").get()) == 1.0f;
    }
};

TEST_F(BundleAsHostsReadIt, EveryControlHasReadmesDefaultMinimumAndMaximum)
{
    const Node control_port = host.node(LILV_URI_CONTROL_PORT), input_port = host.node(LILV_URI_INPUT_PORT);
    uint32_t controls = 0;
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        controls += lilv_port_is_a(plugin, port, control_port.get()) && lilv_port_is_a(plugin, port, input_port.get());
    }
    EXPECT_EQ(controls, std::size(DOCUMENTED_CONTROLS)) << "every control is in README's table";

    const Node toggled = host.node(LV2_CORE__toggled), unit = host.node(LV2_UNITS__unit);
    for (const DocumentedControl& want : DOCUMENTED_CONTROLS) {
        SCOPED_TRACE(want.symbol);
        const LilvPort* p = port(want.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Node(lilv_port_get_name(plugin, p)).str(), want.name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, p, &def, &min, &max);
        const Node d(def), lo(min), hi(max);
        ASSERT_TRUE(d && lo && hi);
        EXPECT_EQ(lilv_node_as_float(d.get()), want.fallback) << "default";
        EXPECT_EQ(lilv_node_as_float(lo.get()), want.minimum) << "minimum";
        EXPECT_EQ(lilv_node_as_float(hi.get()), want.maximum) << "maximum";
        EXPECT_EQ(lilv_port_has_property(plugin, p, toggled.get()), want.kind == ControlKind::toggle) << kind_name(want.kind);
        const Node port_unit(lilv_port_get(plugin, p, unit.get()));
        EXPECT_EQ(is_coefficient(port_unit.get()), want.kind == ControlKind::coefficient) << kind_name(want.kind);
    }

    // The array hosts fill their control buffers from at instantiation.
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    for (const DocumentedControl& want : DOCUMENTED_CONTROLS) {
        const uint32_t index = lilv_port_get_index(plugin, port(want.symbol));
        EXPECT_EQ(defaults[index], want.fallback) << want.symbol;
        EXPECT_EQ(mins[index], want.minimum) << want.symbol;
        EXPECT_EQ(maxs[index], want.maximum) << want.symbol;
    }
}

TEST_F(BundleAsHostsReadIt, EveryFactoryPresetSetsReadmesFourValues)
{
    std::map<std::string, std::string> uri_of;
    for (const Preset& p : host.presets()) EXPECT_TRUE(uri_of.emplace(p.label, p.uri).second) << p.label;
    EXPECT_EQ(uri_of.size(), std::size(DOCUMENTED_PRESETS)) << "every preset is in README's table";
    for (const DocumentedPreset& want : DOCUMENTED_PRESETS) {
        SCOPED_TRACE(want.label);
        ASSERT_EQ(uri_of.count(want.label), 1u);
        // As lilv's state code hands them to a host restoring the preset.
        const std::map<std::string, float> values = host.preset_values(uri_of[want.label]);
        EXPECT_EQ(values, (std::map<std::string, float>{{"mix", want.mix},
                                                         {"level", want.level},
                                                         {"law", want.law},
                                                         {"balance_mode", want.balance_mode}}));
    }
}

// A host that inserts the plugin starts it at these defaults, and often feeds
// only the dry pair at first (a DAW before the side-chain is wired) or ever
// (a host without a second input): at the defaults the plugin must pass the
// dry signal through unchanged and keep the wet pair out, as Dry only does.
TEST_F(BundleAsHostsReadIt, AtTheDefaultsTheDrySignalPassesUnchanged)
{
    GainProbe probe(host);
    probe.run(64); // the first block glides from unity
    for (uint32_t n : {1u, 16u, 64u, 256u}) {
        SCOPED_TRACE(n);
        const GainProbe::Gains held = probe.run(n);
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(held.a[i], 1.0f) << "dry, sample " << i;
            ASSERT_EQ(held.b[i], 0.0f) << "wet, sample " << i;
        }
    }
    const auto dry_only = std::find_if(std::begin(DOCUMENTED_PRESETS), std::end(DOCUMENTED_PRESETS),
                                       [](const DocumentedPreset& p) { return std::string(p.label) == "Dry only"; });
    ASSERT_NE(dry_only, std::end(DOCUMENTED_PRESETS));
    const float preset[] = {dry_only->mix, dry_only->level, dry_only->law, dry_only->balance_mode};
    for (size_t i = 0; i < std::size(DOCUMENTED_CONTROLS); ++i) {
        EXPECT_EQ(DOCUMENTED_CONTROLS[i].fallback, preset[i]) << DOCUMENTED_CONTROLS[i].symbol;
    }
}

} // namespace
