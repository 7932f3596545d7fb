// A command-line LV2 host for the demo (demo.sh), on the tests' lilv host
// (tests/support/lilv_host.h) and built with the tests as build/tests/wds_host.
// lv2apply runs the plugin one frame per block and knows no presets; this
// tool reads the presets through lilv and runs blocks of a chosen length.
//
//   wds_host presets
//       one line per factory preset: its name, a tab, and lv2apply's
//       control arguments for its values ("-c mix 0 -c level 1 ...")
//   wds_host ramp BLOCK FRAMES SYM=VALUE... -- SYM=VALUE...
//       sets the first controls and lets the gains settle, then sets the
//       second ones and runs FRAMES samples in blocks of BLOCK samples;
//       prints one line per sample: index, gain of the dry pair, gain of the
//       wet pair, as measured at the outputs
//
// The plugin is found through LV2_PATH, or in the build's bundles without it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/lilv_host.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: wds_host presets\n"
                 "       wds_host ramp BLOCK FRAMES SYM=VALUE... -- SYM=VALUE...\n");
    return 2;
}

void list_presets(LilvHost& host)
{
    for (const Preset& preset : host.presets()) {
        std::string arguments;
        for (const auto& [symbol, value] : host.preset_values(preset.uri)) {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", value);
            arguments += (arguments.empty() ? "-c " : " -c ") + symbol + " " + number;
        }
        std::printf("%s\t%s\n", preset.label.c_str(), arguments.c_str());
    }
}

// Sets the controls given as SYM=VALUE from argv[first] up to "--" or the
// end; returns the index after them.
int set_controls(GainProbe& probe, int argc, char** argv, int first)
{
    int i = first;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) throw std::runtime_error(std::string("not SYM=VALUE: ") + argv[i]);
        probe.control(std::string(argv[i], static_cast<size_t>(eq - argv[i]))) = std::strtof(eq + 1, nullptr);
    }
    return i;
}

int ramp(LilvHost& host, int argc, char** argv)
{
    if (argc < 5) return usage();
    const long block = std::atol(argv[2]), frames = std::atol(argv[3]);
    if (block < 1 || frames < 1) return usage();

    GainProbe probe(host);
    const int next = set_controls(probe, argc, argv, 4);
    probe.run(64); // ramp from the initial unity gains
    probe.run(64); // steady
    if (next >= argc) return usage();
    set_controls(probe, argc, argv, next + 1);

    for (long done = 0; done < frames;) {
        const uint32_t n = static_cast<uint32_t>(std::min(block, frames - done));
        const GainProbe::Gains g = probe.run(n);
        for (uint32_t i = 0; i < n; ++i) std::printf("%ld %.9g %.9g\n", done + i, g.a[i], g.b[i]);
        done += n;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    try {
        LilvHost host;
        if (std::strcmp(argv[1], "presets") == 0) {
            list_presets(host);
            return 0;
        }
        if (std::strcmp(argv[1], "ramp") == 0) return ramp(host, argc, argv);
        return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wds_host: %s\n", e.what());
        return 1;
    }
}
