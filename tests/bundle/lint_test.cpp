// The checks the LV2 community's plugin linter makes, as tests: what a host
// reads from the bundle through lilv must be complete and consistent, and
// the module the bundle names must load and behave like a well-made plugin.

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>

#include "support/lilv_host.h"
#include "support/shell.h"

namespace {

// Queries one plugin's description through lilv and asserts on the answers, with two tests that go
// on to the compiled module. GoogleTest builds a new Lint fixture for each test, so every test
// starts from its own LilvHost and plugin pointer, and none depends on what another did. The
// helpers turn a port index and a vocabulary URI into a class check, a property check or an owned
// node, and the tests compare those with literal expectations. Port indices carry meaning
// throughout: 0 to 3 are controls, 4 to 7 audio inputs, 8 and 9 audio outputs, so reordering the
// ports means changing several tests together.
#define LV2_CORE "http://lv2plug.in/ns/lv2core#"
// These have to stay string literal macros: the code joins them to a term by literal
// concatenation, as in DOAP "name", which a constant would not allow.
#define DOAP "http://usefulinc.com/ns/doap#"
#define RDF "http://www.w3.org/1999/02/22-rdf-syntax-ns#"

class Lint : public ::testing::Test {
protected:
    // As in a host whose LV2 path includes the system's LV2 folder, the core
    // vocabulary is loaded: it tells which plugin classes exist.
    Lint()
    {
        // The slash joined to the path is needed because lilv takes a bundle as a directory URI
        // that ends in one.
        const Node core(lilv_new_file_uri(host.world(), nullptr, WDS_LV2_CORE_BUNDLE "/"));
        // The three calls depend on each other in this order: loading the bundle makes its
        // specifications known, loading the specifications reads their data, and the plugin
        // classes are then collected from that data.
        lilv_world_load_bundle(host.world(), core.get());
        lilv_world_load_specifications(host.world());
        lilv_world_load_plugin_classes(host.world());
    }

    // Declared before plugin because members are initialised in declaration order and plugin is
    // obtained from host.
    LilvHost host;
    const LilvPlugin* plugin = host.plugin();

    uint32_t port_count() const { return lilv_plugin_get_num_ports(plugin); }
    const LilvPort* port(uint32_t index) const { return lilv_plugin_get_port_by_index(plugin, index); }
    std::string symbol(uint32_t index) const { return lilv_node_as_string(lilv_port_get_symbol(plugin, port(index))); }
    bool is(uint32_t index, const char* class_uri) const
    {
        // The node made for the class URI is a temporary that lives until the end of the full
        // expression, so the pointer from get() stays valid during the call.
        return lilv_port_is_a(plugin, port(index), host.node(class_uri).get());
    }
    bool has_property(uint32_t index, const char* property_uri) const
    {
        return lilv_port_has_property(plugin, port(index), host.node(property_uri).get());
    }
    // The one value of a port's property, or a null node.
    Node port_value(uint32_t index, const char* predicate) const
    {
        // lilv hands over a new node here, and Node takes ownership, so callers need not free it.
        return Node(lilv_port_get(plugin, port(index), host.node(predicate).get()));
    }
    // Every value of a subject's property.
    std::vector<Node> values(const LilvNode* subject, const char* predicate) const
    {
        std::vector<Node> found;
        // The null object is a wildcard: every object stated for this subject and predicate
        // matches.
        LilvNodes* nodes = lilv_world_find_nodes(host.world(), subject, host.node(predicate).get(), nullptr);
        // The nodes belong to the collection that is freed on the next line, so duplicates are
        // kept instead of the originals.
        LILV_FOREACH (nodes, i, nodes) found.emplace_back(lilv_node_duplicate(lilv_nodes_get(nodes, i)));
        lilv_nodes_free(nodes);
        return found;
    }
    bool has_type(const LilvNode* subject, const char* class_uri) const
    {
        // Asks for a literal type statement, with no inference from subclasses. A group typed just
        // as a stereo group would therefore not count as an input group too.
        return lilv_world_ask(host.world(), subject, host.node(RDF "type").get(), host.node(class_uri).get());
    }
    using Nodes = std::unique_ptr<LilvNodes, decltype(&lilv_nodes_free)>;
    // The caller owns the returned collection, so it is wrapped with its matching free function.
    Nodes required_features() const { return Nodes(lilv_plugin_get_required_features(plugin), lilv_nodes_free); }
    Nodes optional_features() const { return Nodes(lilv_plugin_get_optional_features(plugin), lilv_nodes_free); }
    bool has_feature(const Nodes& features, const char* uri) const
    {
        return lilv_nodes_contains(features.get(), host.node(uri).get());
    }
};

// ------------------------------------------------------------------ binary

TEST_F(Lint, ModuleTheBundleNamesExportsOnlyTheEntryPointAndNeedsOnlyLibc)
{
    // Turns the library's file URI into a path allocated by lilv. It has to be given back with
    // lilv_free, which happens once the command string has been built from it.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    ASSERT_NE(path, nullptr);
    const std::string out = shell(std::string(WDS_SOURCE_DIR) + "/tests/module/check_module_symbols.sh " + path + " 2>&1");
    lilv_free(path);
    // Failure is recognised by an exit status marker in the captured text. As the command
    // redirects stderr into stdout, the script's complaints appear in the failure message.
    EXPECT_EQ(out.find("[exit status"), std::string::npos) << out;
}

TEST_F(Lint, HostWithoutFeaturesInstantiatesAndRunsItAndUnknownExtensionsAreNull)
{
    EXPECT_EQ(lilv_nodes_size(required_features().get()), 0u) << "the plugin needs no host feature";

    // A feature list ends with a null pointer, so this is a valid empty list.
    const LV2_Feature* const no_features[] = {nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 44100.0, no_features);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(lilv_instance_get_extension_data(instance, "http://example.org/no-such-extension#interface"), nullptr);
    // This made-up name shares the core vocabulary's prefix, so a lookup that compared prefixes
    // instead of whole URIs would be caught.
    EXPECT_EQ(lilv_instance_get_extension_data(instance, LV2_CORE "noSuchThing"), nullptr);

    // One slot per port, audio ports included, so that a port index can be used directly. The
    // plugin keeps the addresses connected below, so neither vector may be resized while the
    // instance runs.
    std::vector<float> defaults(port_count());
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> audio(port_count(), std::vector<float>(256, 0.25f));
    for (uint32_t p = 0; p < port_count(); ++p) {
        lilv_instance_connect_port(instance, p, is(p, LV2_CORE "AudioPort") ? audio[p].data() : &defaults[p]);
    }
    lilv_instance_activate(instance);
    // A block of zero frames is legal in LV2, and the plugin must get through it before the block
    // of 256 that fills the buffers.
    lilv_instance_run(instance, 0);
    lilv_instance_run(instance, 256);
    lilv_instance_deactivate(instance);
    for (uint32_t p = 0; p < port_count(); ++p) {
        if (!is(p, LV2_CORE "OutputPort")) continue;
        // Finite input at the default settings must not produce NaN or infinity in any output
        // sample.
        for (float x : audio[p]) ASSERT_TRUE(std::isfinite(x)) << symbol(p);
    }
    lilv_instance_free(instance);
}

// ------------------------------------------------------------------ plugin

TEST_F(Lint, PluginHasNameCommentLicenseClassAndAReleaseVersion)
{
    EXPECT_EQ(Node(lilv_plugin_get_name(plugin)).str(), "Wet/Dry Stereo");
    const LilvNode* uri = lilv_plugin_get_uri(plugin);
    // Something must follow the host name and its slash, so a bare host does not match, nor does a
    // URI of another scheme.
    EXPECT_TRUE(std::regex_match(lilv_node_as_uri(uri), std::regex("https?://[^/]+/.+"))) << lilv_node_as_uri(uri);
    EXPECT_GE(host.value(uri, LILV_NS_RDFS "comment").str().size(), 20u);
    // The one line a plugin list shows beside the name.
    const std::string shortdesc = host.value(uri, DOAP "shortdesc").str();
    // Both limits count bytes, so a character outside ASCII counts more than once.
    EXPECT_GE(shortdesc.size(), 10u);
    EXPECT_LE(shortdesc.size(), 80u);

    const Node license = host.value(uri, DOAP "license");
    ASSERT_TRUE(license);
    EXPECT_TRUE(lilv_node_is_uri(license.get())) << "a license is named by its URI";

    // A class of the core vocabulary below lv2:Plugin, so that hosts file
    // the plugin under it.
    const LilvPluginClass* plugin_class = lilv_plugin_get_class(plugin);
    // Relies on the core vocabulary loaded by the fixture: without it lilv does not know the class
    // and falls back to plain lv2:Plugin.
    EXPECT_EQ(std::string(lilv_node_as_uri(lilv_plugin_class_get_uri(plugin_class))), LV2_CORE "MixerPlugin");
    EXPECT_EQ(std::string(lilv_node_as_uri(lilv_plugin_class_get_parent_uri(plugin_class))), LV2_CORE "UtilityPlugin");

    // Odd minor or micro versions mark development snapshots, a minor
    // version of 0 an unstable one: a release has both even, minor above 0.
    const Node minor = host.value(uri, LV2_CORE "minorVersion"), micro = host.value(uri, LV2_CORE "microVersion");
    // The type is asserted before the value is read, so a version written as a string stops the
    // test here.
    ASSERT_TRUE(minor && lilv_node_is_int(minor.get()));
    ASSERT_TRUE(micro && lilv_node_is_int(micro.get()));
    // Needs its own check because 0 is even and would pass the next one. Minor 2 with micro 0
    // passes, while 3 with 0, 2 with 1 and 0 with 2 fail.
    EXPECT_GT(lilv_node_as_int(minor.get()), 0);
    EXPECT_EQ(lilv_node_as_int(minor.get()) % 2, 0);
    EXPECT_EQ(lilv_node_as_int(micro.get()) % 2, 0);
}

// The project has no public address yet: hosts show the maintainer's name,
// and no web page or mail address that would lead nowhere.
TEST_F(Lint, PluginBelongsToAProjectWithAMaintainerAndNoAddress)
{
    const Node project(lilv_plugin_get_project(plugin));
    ASSERT_TRUE(project);
    EXPECT_FALSE(host.value(project.get(), DOAP "name").str().empty());
    EXPECT_FALSE(host.value(project.get(), DOAP "homepage"));
    EXPECT_FALSE(host.value(lilv_plugin_get_uri(plugin), DOAP "homepage"));
    EXPECT_FALSE(Node(lilv_plugin_get_author_name(plugin)).str().empty());
    EXPECT_FALSE(Node(lilv_plugin_get_author_email(plugin)));
    EXPECT_FALSE(Node(lilv_plugin_get_author_homepage(plugin)));
}

TEST_F(Lint, PluginIsHardRealTimeCapableAndWorksInPlace)
{
    const Nodes optional = optional_features(), required = required_features();
    // Declaring the capability in either list is enough, though the test of a host without
    // features wants the required list empty, which leaves the optional one.
    EXPECT_TRUE(has_feature(optional, LV2_CORE "hardRTCapable") || has_feature(required, LV2_CORE "hardRTCapable"));
    // The feature would forbid hosts to connect an input and an output to the same buffer, so it
    // must be in neither list.
    EXPECT_FALSE(has_feature(optional, LV2_CORE "inPlaceBroken"));
    EXPECT_FALSE(has_feature(required, LV2_CORE "inPlaceBroken"));
}

// ------------------------------------------------------------------- ports

TEST_F(Lint, PortsAreTheTenOfThePortTableWithUniqueCIdentifierSymbols)
{
    const char* symbols[] = {"mix", "level", "law", "balance_mode", "in_a_0",
                             "in_a_1", "in_b_0", "in_b_1", "out_0", "out_1"};
    // Stops the test on a mismatch, since the loop indexes symbols by port number and would read
    // past its end if there were more ports.
    ASSERT_EQ(port_count(), std::size(symbols));
    std::set<std::string> seen;
    for (uint32_t p = 0; p < port_count(); ++p) {
        const std::string s = symbol(p);
        EXPECT_EQ(s, symbols[p]);
        EXPECT_TRUE(std::regex_match(s, std::regex("[A-Za-z_][A-Za-z0-9_]*"))) << s;
        EXPECT_TRUE(seen.insert(s).second) << "duplicate symbol " << s;
        // Port 3 is thus a control input, port 4 an audio input and port 8 an audio output.
        // Comparing each class with a boolean also rejects a port that claims both classes of a
        // pair.
        const bool control = p < 4, output = p >= 8;
        EXPECT_EQ(is(p, LV2_CORE "ControlPort"), control) << s;
        EXPECT_EQ(is(p, LV2_CORE "AudioPort"), !control) << s;
        EXPECT_EQ(is(p, LV2_CORE "OutputPort"), output) << s;
        EXPECT_EQ(is(p, LV2_CORE "InputPort"), !output) << s;
    }
}

TEST_F(Lint, EveryPortHasANameAndACommentAUserUnderstands)
{
    for (uint32_t p = 0; p < port_count(); ++p) {
        SCOPED_TRACE(symbol(p));
        const Node name(lilv_port_get_name(plugin, port(p)));
        EXPECT_FALSE(name.str().empty());
        EXPECT_NE(name.str(), symbol(p)) << "a readable name, not the symbol";
        EXPECT_GE(port_value(p, LILV_NS_RDFS "comment").str().size(), 15u);
    }
}

// Defaults must be numbers: lilv reads a boolean literal as NaN, which no
// range contains.
TEST_F(Lint, EveryControlHasANumericDefaultWithinItsRange)
{
    for (uint32_t p = 0; p < port_count(); ++p) {
        if (!is(p, LV2_CORE "ControlPort")) continue;
        SCOPED_TRACE(symbol(p));
        for (const char* predicate : {LV2_CORE "default", LV2_CORE "minimum", LV2_CORE "maximum"}) {
            const Node v = port_value(p, predicate);
            // Presence is asserted for all three before the range is read, so the conversions
            // below have nodes to work on.
            ASSERT_TRUE(v) << predicate;
            EXPECT_TRUE(lilv_node_is_float(v.get()) || lilv_node_is_int(v.get())) << predicate << " " << v.str();
        }
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Fills the three pointers with nodes the caller must free, hence the Node wrappers right
        // after.
        lilv_port_get_range(plugin, port(p), &def, &min, &max);
        const Node d(def), lo(min), hi(max);
        // Strict, so an empty range fails, while a default equal to either limit passes, as with a
        // default of 1 in a range of 0 to 1.
        EXPECT_LT(lilv_node_as_float(lo.get()), lilv_node_as_float(hi.get()));
        EXPECT_GE(lilv_node_as_float(d.get()), lilv_node_as_float(lo.get()));
        EXPECT_LE(lilv_node_as_float(d.get()), lilv_node_as_float(hi.get()));
    }
}

// A unit is either one of the units vocabulary or a unit of our own that
// tells the host how to render a value; a toggle is a switch and has none.
TEST_F(Lint, ContinuousControlsHaveUnitsAndTheToggleHasNone)
{
    for (uint32_t p = 0; p < port_count(); ++p) {
        if (!is(p, LV2_CORE "ControlPort")) continue;
        SCOPED_TRACE(symbol(p));
        const Node unit = port_value(p, LV2_UNITS__unit);
        if (has_property(p, LV2_CORE "toggled")) {
            EXPECT_FALSE(unit);
            continue;
        }
        ASSERT_TRUE(unit);
        // A unit defined inside the bundle without a URI is a blank node and takes the other
        // branch. A unit with a URI must come from the units vocabulary.
        if (lilv_node_is_uri(unit.get())) {
            EXPECT_EQ(unit.str().rfind(LV2_UNITS_PREFIX, 0), 0u) << unit.str();
        } else {
            EXPECT_TRUE(has_type(unit.get(), LV2_UNITS__Unit));
            EXPECT_FALSE(host.value(unit.get(), LILV_NS_RDFS "label").str().empty());
            EXPECT_TRUE(host.value(unit.get(), LV2_UNITS__symbol));
            // The render string is a printf-style format, so without a percent sign the host would
            // have no place to put the value.
            EXPECT_NE(host.value(unit.get(), LV2_UNITS__render).str().find('%'), std::string::npos);
        }
    }
}

TEST_F(Lint, BalanceModeIsAToggleWithTwoDistinctNamedScalePoints)
{
    const uint32_t balance_mode = 3;
    // Guards the fixed index: if the ports were reordered, the checks below would look at another
    // control.
    ASSERT_EQ(symbol(balance_mode), "balance_mode");
    EXPECT_TRUE(has_property(balance_mode, LV2_CORE "toggled"));

    std::map<float, std::string> points;
    std::set<std::string> labels;
    // Scale points on any port are checked for distinct values, distinct labels and range, but
    // only those of balance_mode are compared with expected names.
    for (uint32_t p = 0; p < port_count(); ++p) {
        LilvScalePoints* sp = lilv_port_get_scale_points(plugin, port(p));
        // Ports without scale points give null and are skipped.
        if (!sp) continue;
        SCOPED_TRACE(symbol(p));
        std::vector<float> min(port_count()), max(port_count());
        lilv_plugin_get_port_ranges_float(plugin, min.data(), max.data(), nullptr);
        // Kept per port, so two ports may use the same value or label.
        std::set<float> values;
        std::set<std::string> port_labels;
        LILV_FOREACH (scale_points, i, sp) {
            const LilvScalePoint* point = lilv_scale_points_get(sp, i);
            const float v = lilv_node_as_float(lilv_scale_point_get_value(point));
            const std::string label = lilv_node_as_string(lilv_scale_point_get_label(point));
            EXPECT_TRUE(values.insert(v).second) << "duplicate value " << v;
            EXPECT_TRUE(port_labels.insert(label).second) << "duplicate label " << label;
            EXPECT_TRUE(v >= min[p] && v <= max[p]) << label;
            if (p == balance_mode) points[v] = label;
        }
        lilv_scale_points_free(sp);
    }
    // Comparing whole maps also fails on an extra or missing point. Exact float keys work because
    // 0 and 1 are represented exactly.
    EXPECT_EQ(points, (std::map<float, std::string>{{0.0f, "Crossfade"}, {1.0f, "Balance"}}));
}

// ------------------------------------------------------------------ groups

// The audio ports form three stereo groups; the group of pair A (ports 4, 5,
// the pair that mix -1 selects) is the dry signal and the plugin's main input.
TEST_F(Lint, AudioPortsFormDryWetAndOutputStereoGroups)
{
    struct GroupCase {
        uint32_t left, right;
        const char* label;
        const char* group_class;
    };
    const GroupCase groups[] = {
        {4, 5, "Dry", LV2_PORT_GROUPS__InputGroup},
        {6, 7, "Wet", LV2_PORT_GROUPS__InputGroup},
        {8, 9, "Output", LV2_PORT_GROUPS__OutputGroup},
    };
    std::set<std::string> group_uris, group_symbols;
    for (const GroupCase& g : groups) {
        SCOPED_TRACE(g.label);
        const Node group = port_value(g.left, LV2_PORT_GROUPS__group);
        // Without this, two ports that both lack a group could compare equal below.
        ASSERT_TRUE(group);
        EXPECT_EQ(port_value(g.right, LV2_PORT_GROUPS__group).str(), group.str()) << "both channels in one group";
        EXPECT_EQ(port_value(g.left, LV2_CORE "designation").str(), LV2_PORT_GROUPS__left);
        EXPECT_EQ(port_value(g.right, LV2_CORE "designation").str(), LV2_PORT_GROUPS__right);

        // Each element names the channel a port is within its group:
        // without them a DAW shows both as channel 0.
        std::map<std::string, int> elements;
        for (const Node& element : values(group.get(), LV2_PORT_GROUPS__element)) {
            const Node index = host.value(element.get(), LV2_CORE "index");
            EXPECT_TRUE(lilv_node_is_int(index.get()));
            // Keyed by designation, so the order in which lilv returns the elements does not
            // matter.
            elements[host.value(element.get(), LV2_CORE "designation").str()] = lilv_node_as_int(index.get());
        }
        EXPECT_EQ(elements, (std::map<std::string, int>{{LV2_PORT_GROUPS__left, 0}, {LV2_PORT_GROUPS__right, 1}}));

        EXPECT_TRUE(has_type(group.get(), LV2_PORT_GROUPS__StereoGroup));
        // The stereo type and the direction type are separate statements, and the bundle must make
        // both.
        EXPECT_TRUE(has_type(group.get(), g.group_class));
        EXPECT_EQ(host.value(group.get(), LILV_NS_RDFS "label").str(), g.label);
        const std::string group_symbol = host.value(group.get(), LV2_CORE "symbol").str();
        EXPECT_TRUE(std::regex_match(group_symbol, std::regex("[A-Za-z_][A-Za-z0-9_]*"))) << group_symbol;
        EXPECT_TRUE(group_symbols.insert(group_symbol).second) << "duplicate group symbol " << group_symbol;
        // Catches two pairs placed in one group, which the checks within a single pair cannot see.
        EXPECT_TRUE(group_uris.insert(group.str()).second) << "groups are distinct";
        // The wet pair is a side-chain input: a DAW feeds a track to the dry
        // pair alone and gives the wet pair a side-chain input of its own.
        const bool side_chain = std::string(g.label) == "Wet";
        EXPECT_EQ(has_property(g.left, LV2_CORE "isSideChain"), side_chain);
        EXPECT_EQ(has_property(g.right, LV2_CORE "isSideChain"), side_chain);
        if (std::string(g.label) != "Output") {
            // The port names say which signal each input pair is.
            EXPECT_EQ(Node(lilv_port_get_name(plugin, port(g.left))).str(), std::string(g.label) + " left");
            EXPECT_EQ(Node(lilv_port_get_name(plugin, port(g.right))).str(), std::string(g.label) + " right");
        }
    }
    const LilvNode* uri = lilv_plugin_get_uri(plugin);
    // The plugin itself must name its main groups. They are compared with the groups of ports 4
    // and 8, the left channels of Dry and Output, so the URIs are not repeated here.
    EXPECT_EQ(host.value(uri, LV2_PORT_GROUPS__mainInput).str(), port_value(4, LV2_PORT_GROUPS__group).str());
    EXPECT_EQ(host.value(uri, LV2_PORT_GROUPS__mainOutput).str(), port_value(8, LV2_PORT_GROUPS__group).str());
}

} // namespace
