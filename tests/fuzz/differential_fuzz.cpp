// libFuzzer target: the differential comparison of the module against the
// reference model, driven by the fuzzer's bytes instead of a seed. Each
// input is one session on a fresh instance: the bytes choose controls, block
// lengths, placements and floating-point modes block after block (and seed
// the input samples), for as many blocks as they last. A mismatch aborts
// with its description; the module is built with AddressSanitizer,
// UndefinedBehaviorSanitizer and the fuzzer's coverage.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "differential/session.h"
#include "support/module_host.h"

namespace {
constexpr uint32_t MAX_N = 2048;
constexpr int MAX_BLOCKS = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const LV2_Descriptor* descriptor = load_descriptor();
    differential::ByteChoices choices(data, size);
    differential::Session session(descriptor, choices, MAX_N);
    for (int block = 0; block < MAX_BLOCKS && !choices.exhausted(); ++block) {
        const std::string failure = session.next_block();
        if (!failure.empty()) {
            fprintf(stderr, "module and model differ at block %d: %s\n", block, failure.c_str());
            abort();
        }
    }
    return 0;
}
