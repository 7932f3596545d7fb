// The plugin in lilv's real hosts: lv2ls and lv2info find and describe it,
// lv2apply runs it over a 4-channel float WAV file.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle/readme_tables.h"
#include "support/float_wav.h"
#include "support/shell.h"

namespace {

const std::string URI = "http://wetdrystereo.org/lv2/wet_dry_stereo";

// The hosts may be run under an emulator: WDS_HOST_WRAPPER, for example
// "qemu-x86_64 -cpu Nehalem", is put before each command.
std::string lv2_env()
{
    const char* wrapper = std::getenv("WDS_HOST_WRAPPER");
    return std::string("LV2_PATH=") + WDS_LV2_DIR + " " + (wrapper ? std::string(wrapper) + " " : "");
}

// The build's folder of bundles holds only bundles: lilv finds the plugin
// there and has nothing to complain about.
TEST(HostTools, Lv2lsFindsThePluginAndNothingElse)
{
    const std::string out = shell(lv2_env() + "lv2ls 2>&1");
    EXPECT_EQ(out, URI + "\n");
}

TEST(HostTools, Lv2infoDescribesTheTenPorts)
{
    const std::string out = shell(lv2_env() + "lv2info " + URI + " 2>/dev/null");
    EXPECT_EQ(out.find("[exit status"), std::string::npos) << out;
    EXPECT_NE(out.find("Wet/Dry Stereo"), std::string::npos) << out;
    EXPECT_NE(out.find("wet_dry_stereo.so"), std::string::npos) << out;
    for (const char* symbol : {"mix", "level", "law", "balance_mode", "in_a_0", "in_a_1", "in_b_0", "in_b_1",
                               "out_0", "out_1"}) {
        EXPECT_TRUE(std::regex_search(out, std::regex(std::string("Symbol:\\s+") + symbol + "\n"))) << symbol;
    }
    EXPECT_NE(out.find("Port 9:"), std::string::npos);
    EXPECT_EQ(out.find("Port 10:"), std::string::npos);
}

// lv2apply calls run once per frame, so every block is one sample long: the
// first frame uses the initial unity gains, every later one the targets.
TEST(HostTools, Lv2applyMixesAFileExactly)
{
    const float R = static_cast<float>(std::sqrt(0.5));
    struct Setting { const char* what; std::string controls; float ta, tb; };
    const Setting settings[] = {
        {"linear crossfade at +0.5", "-c mix 0.5 -c law 0 -c level 1 -c balance_mode 0", 0.25f, 0.75f},
        {"equal-power centre", "-c mix 0 -c law 1 -c level 1 -c balance_mode 0", R, R},
        {"balance towards dry", "-c mix -0.5 -c law 0 -c level 2 -c balance_mode 1", 2.0f, 1.0f},
    };
    const std::string dir = std::string(WDS_BUILD_DIR) + "/host_tools_test";
    shell("mkdir -p " + dir);
    const std::string in_path = dir + "/in.wav";

    constexpr size_t FRAMES = 300;
    std::vector<float> in(FRAMES * 4);
    for (size_t i = 0; i < FRAMES; ++i) {
        for (size_t c = 0; c < 4; ++c) in[i * 4 + c] = std::sin(0.01f * i * (c + 1) + c) * (0.3f + 0.2f * c);
    }
    write_float_wav(in_path, 4, in);

    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        const std::string out_path = dir + "/out.wav";
        std::remove(out_path.c_str());
        const std::string log = shell(lv2_env() + "lv2apply -i " + in_path + " -o " + out_path + " " + s.controls +
                                      " " + URI + " 2>&1");
        ASSERT_EQ(log.find("[exit status"), std::string::npos) << log;
        FloatWav wav;
        ASSERT_EQ(read_float_wav(out_path, wav), "");
        ASSERT_EQ(wav.channels, 2);
        const std::vector<float>& out = wav.samples;
        ASSERT_EQ(out.size(), FRAMES * 2);
        for (size_t i = 0; i < FRAMES; ++i) {
            const float ga = i == 0 ? 1.0f : s.ta, gb = i == 0 ? 1.0f : s.tb;
            for (size_t ch = 0; ch < 2; ++ch) {
                const float a = in[i * 4 + ch], b = in[i * 4 + 2 + ch];
                const float want = std::fma(a, ga, gb * b);
                ASSERT_EQ(out[i * 2 + ch], want) << "frame " << i << " channel " << ch;
            }
        }
    }
}

// A host's preset menu: lv2info lists every factory preset by its name.
TEST(HostTools, Lv2infoListsTheFactoryPresets)
{
    const std::string out = shell(lv2_env() + "lv2info " + URI + " 2>/dev/null");
    const size_t presets = out.find("Presets:");
    ASSERT_NE(presets, std::string::npos) << out;
    for (const DocumentedPreset& p : DOCUMENTED_PRESETS) {
        EXPECT_NE(out.find(std::string(" ") + p.label + "\n", presets), std::string::npos) << p.label << "\n" << out;
    }
}

} // namespace
