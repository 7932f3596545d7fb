// Searches the reference model for controls where a misreading of one of the
// gain law's arithmetic rules (misread_gain_law.h) changes the targets, and
// prints a few per misreading as rows for gain_law_rules_test.cpp, with a
// tally of how often each kind of draw found one.
//
//   search_rule_cases [DRAWS_PER_KIND [KEEP]]    defaults: 4000000 and 6
//   search_rule_cases --position                 every float mix, for the position's readings
//
// Random draws rarely meet these controls (a fused against an unfused taper
// differs about once in 10^8), so most kinds of draw aim at the regions where
// a rule's roundings matter: tiny tapers, tapers just below 1, small mixes,
// mixes near the ends, and levels that put level * w on a float halfway
// point. A kept case has finite, normal, nonzero targets that are the same
// under the IEEE mode and the load-time mode, and the misreading gives other
// bits under both. Draws come from a fixed seed: the same rows every run.

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "differential/choices.h"
#include "reference/misread_gain_law.h"
#include "reference/reference_model.h"
#include "support/floating_point.h"

namespace {

using misread::Misreading;

// Draws from a fixed seed, with the shapes of value the search aims at.
struct Random : differential::SeededChoices {
    using SeededChoices::SeededChoices;
    uint64_t next() { return bits(); }
    // Uniform in [lo, hi), every float of it possible (rounded from a double).
    float uniform(float lo, float hi)
    {
        const float x = static_cast<float>(lo + (double(hi) - lo) * static_cast<double>(next() >> 11) * 0x1p-53);
        return x < hi ? x : lo;
    }
    // 2^-k * [1, 2) for k in [k_lo, k_hi].
    float power_scaled(int k_lo, int k_hi)
    {
        return std::ldexp(uniform(1.0f, 2.0f), -(k_lo + static_cast<int>(below(k_hi - k_lo + 1))));
    }
    float sign(float x) { return (next() & 1) ? -x : x; }
};

struct Controls {
    float mix, level, law, mode;
};

float any_mode(Random& r) { return r.below(2) ? 1.0f : 0.0f; }
float any_level(Random& r) { return r.below(4) == 0 ? 1.0f : r.uniform(0.0f, 2.0f); }

// A level that puts level * w exactly on a halfway point between two floats,
// so that the least change of the taper decides the rounding; the mix has
// few bits, so that its weight w does too and such levels are common.
Controls at_halfway(Random& r, float law)
{
    const float mode = any_mode(r);
    const float mix = static_cast<float>(static_cast<int>(r.below(513)) - 256) / 256.0f;
    const reference::Gains w = reference::gain_law(mix, 1.0f, 0.0f, mode); // the linear weights
    const float weight = r.below(2) ? w.a : w.b;
    for (int tries = 0; tries < 4096 && weight != 0.0f; ++tries) {
        const float level = r.uniform(0.5f, 2.0f);
        const double product = static_cast<double>(level) * weight; // exact: 24 by at most 10 bits
        const float below = static_cast<float>(product), other = std::nextafter(below, product > below ? 2.0f : 0.0f);
        if (product != below && product - below == static_cast<double>(other) - product) return {mix, level, law, mode};
    }
    return {mix, 1.0f, law, mode};
}

struct Kind {
    const char* name;
    Controls (*draw)(Random&);
};

const Kind KINDS[] = {
    {"uniform", [](Random& r) {
         return Controls{r.uniform(-1.0f, 1.0f), r.uniform(0.0f, 2.0f), r.uniform(0.0f, 1.0f), any_mode(r)};
     }},
    {"any bits", [](Random& r) {
         return Controls{float_of(static_cast<uint32_t>(r.next())), float_of(static_cast<uint32_t>(r.next())),
                         float_of(static_cast<uint32_t>(r.next())), any_mode(r)};
     }},
    {"law 2^-64 to 1", [](Random& r) {
         return Controls{r.uniform(-1.0f, 1.0f), any_level(r), r.power_scaled(1, 64), any_mode(r)};
     }},
    {"law near 1", [](Random& r) {
         return Controls{r.uniform(-1.0f, 1.0f), any_level(r), 1.0f - r.power_scaled(2, 24), any_mode(r)};
     }},
    {"small mix", [](Random& r) {
         return Controls{r.sign(r.power_scaled(1, 40)), any_level(r), r.uniform(0.0f, 1.0f), any_mode(r)};
     }},
    {"mix near the ends", [](Random& r) {
         return Controls{r.sign(1.0f - r.power_scaled(2, 24)), any_level(r), r.uniform(0.0f, 1.0f), any_mode(r)};
     }},
    {"halfway level, law below 2^-20", [](Random& r) { return at_halfway(r, r.power_scaled(20, 64)); }},
    {"halfway level, any law", [](Random& r) { return at_halfway(r, r.uniform(0.0f, 1.0f)); }},
};
constexpr size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];

bool usable(float x)
{
    return std::isfinite(x) && std::fabs(x) >= FLT_MIN;
}

bool same(reference::Gains x, reference::Gains y)
{
    return bits_of(x.a) == bits_of(y.a) && bits_of(x.b) == bits_of(y.b);
}

// The gains under one floating-point mode.
template <class F> reference::Gains under(FpControl mode, F f)
{
    ScopedFpMode scoped(mode);
    return f();
}

struct Found {
    Controls c;
    reference::Gains want, got;
};

constexpr size_t MISREADINGS = sizeof misread::RULES / sizeof misread::RULES[0];
constexpr size_t CANDIDATES = 64; // kept per misreading and kind, to choose from

// What one kind of draw found: every thread has its own, so that the rows
// chosen from them do not depend on timing.
struct Tally {
    uint64_t hits[MISREADINGS] = {};
    std::vector<Found> found[MISREADINGS];
};

// Controls a host's slider can reach: those make the clearest cases.
bool in_documented_range(const Controls& c)
{
    return c.mix >= -1.0f && c.mix <= 1.0f && c.level >= 0.0f && c.level <= 2.0f && c.law >= 0.0f &&
           c.law <= 1.0f && (c.mode == 0.0f || c.mode == 1.0f);
}

void search(size_t kind, uint64_t draws, Tally& tally)
{
    Random r(0x5EED0000u + kind);
    const FpControl load_time = LOAD_TIME_FP_CONTROL;
    for (uint64_t i = 0; i < draws; ++i) {
        const Controls c = KINDS[kind].draw(r);
        const auto reference_in = [&](FpControl mode) {
            return under(mode, [&] { return reference::gain_law(c.mix, c.level, c.law, c.mode); });
        };
        const reference::Gains want = reference_in(IEEE_FP_CONTROL);
        if (!usable(want.a) || !usable(want.b) || !same(want, reference_in(load_time))) continue;
        for (size_t m = 0; m < MISREADINGS; ++m) {
            const auto misread_in = [&](FpControl mode) {
                return under(mode, [&] {
                    return misread::gain_law(misread::RULES[m].misreading, c.mix, c.level, c.law, c.mode);
                });
            };
            const reference::Gains got = misread_in(IEEE_FP_CONTROL);
            if (same(got, want) || !usable(got.a) || !usable(got.b) || same(misread_in(load_time), want)) continue;
            ++tally.hits[m];
            if (in_documented_range(c) && tally.found[m].size() < CANDIDATES) tally.found[m].push_back({c, want, got});
        }
    }
}

// The branch of the gain law a case takes and the targets that differ: the
// chosen rows spread over both.
int signature(const Found& f)
{
    const int branch = f.c.mode < 1.0f ? 0 : f.c.mix < 0.0f ? 1 : 2;
    const int differs = (bits_of(f.got.a) != bits_of(f.want.a)) + 2 * (bits_of(f.got.b) != bits_of(f.want.b));
    return branch * 4 + differs;
}

// The position feeds nothing but the two linear weights, which are the
// targets at level 1 with the linear taper: comparing those for every float
// mix (in crossfade mode; balance mode has no position) compares the
// position's readings for all controls at once.
int compare_every_position()
{
    const Misreading readings[] = {Misreading::position_fused, Misreading::position_in_float};
    constexpr unsigned THREADS = 8;
    uint64_t differ[THREADS][2] = {};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            write_fp_control(IEEE_FP_CONTROL);
            for (uint64_t u = t; u <= 0xFFFFFFFFu; u += THREADS) {
                const float mix = float_of(static_cast<uint32_t>(u));
                const reference::Gains want = reference::gain_law(mix, 1.0f, 0.0f, 0.0f);
                for (int r = 0; r < 2; ++r) differ[t][r] += !same(misread::gain_law(readings[r], mix, 1.0f, 0.0f, 0.0f), want);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    int status = 0;
    for (int r = 0; r < 2; ++r) {
        uint64_t total = 0;
        for (unsigned t = 0; t < THREADS; ++t) total += differ[t][r];
        std::printf("// %s: %" PRIu64 " of the 2^32 mix values give other weights\n",
                    misread::rule_of(readings[r]).name, total);
        status |= total != 0;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--position") == 0) return compare_every_position();
    const uint64_t draws = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4000000;
    const size_t keep = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 6;
    write_fp_control(IEEE_FP_CONTROL);

    std::vector<Tally> tallies(KIND_COUNT);
    std::vector<std::thread> threads;
    for (size_t kind = 0; kind < KIND_COUNT; ++kind) {
        threads.emplace_back([&, kind] {
            write_fp_control(IEEE_FP_CONTROL);
            search(kind, draws, tallies[kind]);
        });
    }
    for (std::thread& t : threads) t.join();

    std::printf("// %" PRIu64 " draws of each kind; cases found:\n//  %-24s", draws, "");
    for (size_t k = 0; k < KIND_COUNT; ++k) std::printf(" [%zu]", k);
    std::printf("\n");
    for (size_t m = 0; m < MISREADINGS; ++m) {
        std::printf("//  %-24s", misread::RULES[m].name);
        for (size_t k = 0; k < KIND_COUNT; ++k) std::printf(" %" PRIu64, tallies[k].hits[m]);
        std::printf("\n");
    }
    for (size_t k = 0; k < KIND_COUNT; ++k) std::printf("//  [%zu] %s\n", k, KINDS[k].name);

    for (size_t m = 0; m < MISREADINGS; ++m) {
        // First one row of each signature, taking the kinds in turn, then
        // any rows to fill up.
        std::vector<std::pair<const Found*, size_t>> rows;
        for (bool any_signature : {false, true}) {
            for (size_t i = 0; i < CANDIDATES && rows.size() < keep; ++i) {
                for (size_t k = 0; k < KIND_COUNT && rows.size() < keep; ++k) {
                    if (i >= tallies[k].found[m].size()) continue;
                    const Found* f = &tallies[k].found[m][i];
                    bool taken = false, seen = false;
                    for (const auto& row : rows) {
                        taken |= row.first == f;
                        seen |= signature(*row.first) == signature(*f);
                    }
                    if (!taken && (any_signature || !seen)) rows.push_back({f, k});
                }
            }
        }
        std::printf("    // %s. Rule: %s. Misread: %s.\n", misread::RULES[m].name, misread::RULES[m].rule,
                    misread::RULES[m].misreading_text);
        for (const auto& [f, k] : rows) {
            std::printf("    {M::%s, 0x%08" PRIx32 ", 0x%08" PRIx32 ", 0x%08" PRIx32 ", 0x%08" PRIx32 ", 0x%08" PRIx32
                        ", 0x%08" PRIx32 "}, // %.9g %.9g %.9g %g (%s)\n",
                        misread::RULES[m].name, bits_of(f->c.mix), bits_of(f->c.level), bits_of(f->c.law),
                        bits_of(f->c.mode), bits_of(f->want.a), bits_of(f->want.b), f->c.mix, f->c.level, f->c.law,
                        f->c.mode, KINDS[k].name);
        }
    }
    return 0;
}
