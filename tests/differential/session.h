// One differential session: an instance of the real module, loaded as a host
// loads it, and the reference model side by side over a run of blocks. Both
// get the same controls, the same input samples and the same placement of
// buffers; afterwards every buffer of both sides must agree to the bit (any
// NaN matches any NaN), and so must the stored gains.
//
// Every block draws from Choices:
//  - controls: the awkward values (NaN of both kinds and signs, signed zeros,
//    infinities, subnormals, the largest floats, values at and just below
//    1.0, out of range) and ordinary ones; often left alone, so that steady
//    blocks and ramps alternate;
//  - the block length, 0 to max_n, with the ramp's edges (n around 64) and
//    the vector tails (n mod 4) well covered;
//  - a placement of the six buffers (separate, in place, offset, shared,
//    scrambled), often kept without a new connect_port;
//  - the input samples, ordinary ones with subnormals, NaN and infinities
//    mixed in;
//  - the floating-point mode of the calling thread.
//
// The sign of a zero is compared too, except in a steady block where a
// stored gain and its target are zeros of opposite sign: there either is a
// correct weight for its pair, so zero samples may take either sign.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "differential/choices.h"
#include "plugin/wet_dry_stereo.h"
#include "reference/reference_model.h"
#include "support/floating_point.h"

namespace differential {

// Control values a host may send, the awkward ones first.
inline const float AWKWARD_CONTROLS[] = {
    float_of(0x7FC00000), float_of(0xFFC00000),             // quiet NaN, both signs
    float_of(0x7F800001), float_of(0xFFA00000),             // signalling NaN, both signs
    0.0f, -0.0f,
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
    float_of(0x007FFFFF), -float_of(0x007FFFFF),            // largest subnormals
    std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(),
    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
    float_of(0x3F7FFFFF), 1.0f, float_of(0x3F800001),       // around 1.0
    float_of(0xBF7FFFFF), -1.0f, float_of(0xBF800001),      // around -1.0
    0.5f, 0.999f, 2.0f, -2.0f, 3.0f, -3.0f, 1e-30f, 1e30f,
};

inline const float AWKWARD_SAMPLES[] = {
    float_of(0x7FC00000), float_of(0xFFC00000), float_of(0x7F800001), float_of(0xFFA00000),
    0.0f, -0.0f,
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
    float_of(0x007FFFFF), -float_of(0x00400000), float_of(0x00000123),
    std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
    1e-38f, 1e38f,
};

// The audio ports in index order: in_a_0, in_a_1, in_b_0, in_b_1, out_0, out_1.
constexpr int AUDIO_PORTS = 6;
constexpr PortIndex AUDIO_PORT_INDEX[AUDIO_PORTS] = {PortIndex::in_a_0, PortIndex::in_a_1, PortIndex::in_b_0,
                                                     PortIndex::in_b_1, PortIndex::out_0,  PortIndex::out_1};

// Where the six audio ports point: a buffer and a sample offset into it.
struct Where {
    int buffer;
    long offset;
};

struct Placement {
    const char* name;
    bool exact; // six separate heap buffers of exactly n samples each
    Where port[AUDIO_PORTS];
};

class Session {
public:
    // Buffers at most max_n samples long; the instance is created at the
    // given sample rate, which must change nothing.
    Session(const LV2_Descriptor* descriptor, Choices& choices, uint32_t max_n, double sample_rate = 48000.0)
        : descriptor_(descriptor),
          choices_(choices),
          max_n_(max_n),
          stride_(max_n + 2 * PAD),
          handle_(descriptor->instantiate(descriptor, sample_rate, "/nonexistent", features_))
    {
        for (float& c : controls_[0]) c = 0.0f;
        for (float& c : controls_[1]) c = 0.0f;
        connect_controls(0);
    }
    ~Session()
    {
        if (handle_) descriptor_->cleanup(handle_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs `blocks` blocks; the first mismatch ends the session and is
    // described in the result, which is empty when all agreed.
    std::string run(uint32_t blocks)
    {
        if (!handle_) return "instantiate returned null";
        for (uint32_t block = 0; block < blocks; ++block) {
            const std::string failure = run_block();
            if (!failure.empty()) {
                std::ostringstream s;
                s << "block " << block << ": " << failure;
                return s.str();
            }
        }
        return "";
    }

    // The next drawn block alone (for the fuzzer, which counts its own).
    std::string next_block()
    {
        if (!handle_) return "instantiate returned null";
        return run_block();
    }

    // One block with lengths and controls chosen by the caller: used where a
    // test wants particular cases on top of the drawn ones.
    std::string run_block_of(uint32_t n, const float controls[4])
    {
        if (!handle_) return "instantiate returned null";
        for (int i = 0; i < 4; ++i) controls_[bank_][i] = controls[i];
        return process(n);
    }

private:
    static constexpr long PAD = 16;     // room for offsets of -5 .. +5 and for stray writes
    static constexpr int SLOTS = 6;     // buffer-sized slots in the shared arena

    std::string run_block()
    {
        draw_controls();
        return process(draw_length());
    }

    std::string process(uint32_t n)
    {
        if (!placed_ || choices_.percent(60)) place(n);
        else if (placement_.exact && exact_length_ != n) place(n); // exact buffers fit one length only
        if (choices_.percent(10)) connect_controls(1 - bank_);
        if (choices_.percent(10)) connect_out_of_range();
        fill();

        const FpMode& mode = choices_.pick(FP_MODES);
        const float* c = controls_[bank_];
        const reference::Gains before = stored_;
        bool steady, zero_sign_free;
        {
            // Module and model compute under the drawn mode; the checks and
            // messages below run under the thread's own again.
            ScopedFpMode restore_mode;
            write_fp_control(mode.value);
            const reference::Gains target = reference::gain_law(c[0], c[1], c[2], c[3]);
            steady = target.a == stored_.a && target.b == stored_.b;
            zero_sign_free = steady && (opposite_zeros(stored_.a, target.a) || opposite_zeros(stored_.b, target.b));
            descriptor_->run(handle_, n);
            reference::run_block(stored_, c[0], c[1], c[2], c[3], ports_of(model_), n);
        }

        std::string failure = compare(zero_sign_free);
        const auto* record = static_cast<const WetDryStereo*>(handle_);
        if (failure.empty() && (!same_sample(record->gain_a, stored_.a) ||
                                !same_sample(record->gain_b, stored_.b))) {
            failure = "stored gains " + describe(record->gain_a) + ", " + describe(record->gain_b) +
                      ", model " + describe(stored_.a) + ", " + describe(stored_.b);
        }
        if (failure.empty()) return "";
        std::ostringstream s;
        s << "n " << n << ", placement " << placement_.name << ", mode " << mode.name << ", controls";
        for (int i = 0; i < 4; ++i) s << " " << describe(c[i]);
        s << ", gains before " << describe(before.a) << ", " << describe(before.b)
          << (steady ? " (steady)" : " (ramp)") << ": " << failure;
        return s.str();
    }

    // Compared under the mode of the block: where it treats subnormals as
    // zeros, a subnormal gain weighs its pair as a zero of its sign.
    static bool opposite_zeros(float x, float y)
    {
        return x == 0.0f && y == 0.0f && std::signbit(x) != std::signbit(y);
    }

    // ------------------------------------------------------------ controls

    float draw_control(float lo, float hi)
    {
        if (choices_.percent(40)) return choices_.pick(AWKWARD_CONTROLS);
        return choices_.uniform(lo, hi);
    }

    void draw_controls()
    {
        if (choices_.percent(35)) return; // unchanged: steady unless the gains are NaN
        float* c = controls_[bank_];
        if (choices_.percent(50)) c[0] = draw_control(-1.3f, 1.3f);
        if (choices_.percent(30)) c[1] = draw_control(-2.0f, 2.0f);
        if (choices_.percent(30)) c[2] = draw_control(-0.2f, 1.2f);
        if (choices_.percent(20)) {
            static const float modes[] = {0.0f, 1.0f, 0.5f, 0.999f, float_of(0x3F7FFFFF), 2.0f, -1.0f};
            c[3] = choices_.percent(50) ? choices_.pick(modes) : draw_control(-0.5f, 1.5f);
        }
    }

    // A second bank of control values lets the host move the control ports.
    void connect_controls(int bank)
    {
        if (bank != bank_) std::memcpy(controls_[bank], controls_[bank_], sizeof controls_[0]);
        bank_ = bank;
        for (uint32_t i = 0; i < 4; ++i) descriptor_->connect_port(handle_, i, &controls_[bank][i]);
    }

    // Ports that do not exist: the instance must ignore them.
    void connect_out_of_range()
    {
        static const uint32_t ports[] = {10, 11, 255, 0x80000000u, 0xFFFFFFFFu};
        static float decoy[4];
        descriptor_->connect_port(handle_, choices_.pick(ports), decoy);
    }

    // -------------------------------------------------------- block length

    uint32_t draw_length()
    {
        uint32_t n;
        switch (choices_.below(4)) {
        case 0: n = choices_.below(10); break;
        case 1: n = 56 + choices_.below(17); break;
        case 2: n = choices_.below(300); break;
        default: n = choices_.below(max_n_ + 1); break;
        }
        return n < max_n_ ? n : max_n_;
    }

    // ----------------------------------------------------------- placement

    Where slot(int s, long offset = 0) const { return {0, PAD + s * long(stride_) + offset}; }

    long small_offset() { return choices_.percent(50) ? -1 - long(choices_.below(5)) : 1 + long(choices_.below(5)); }

    Placement draw_placement()
    {
        const Where a0 = slot(0), a1 = slot(1), b0 = slot(2), b1 = slot(3), o0 = slot(4), o1 = slot(5);
        switch (choices_.below(12)) {
        case 0: return {"separate", false, {a0, a1, b0, b1, o0, o1}};
        case 1: return {"separate heap buffers of exactly n samples", true, {}};
        case 2: return {"in place on pair A", false, {a0, a1, b0, b1, a0, a1}};
        case 3: return {"in place on pair B", false, {a0, a1, b0, b1, b0, b1}};
        case 4: {
            const long d = small_offset();
            return {"outputs offset from pair A", false, {a0, a1, b0, b1, slot(0, d), slot(1, d)}};
        }
        case 5: {
            const long d = small_offset();
            return {"outputs offset from pair B", false, {a0, a1, b0, b1, slot(2, d), slot(3, d)}};
        }
        case 6: return {"out_0 on an input of channel 1", false, {a0, a1, b0, b1, choices_.percent(50) ? a1 : b1, o1}};
        case 7: return {"out_1 on an input of channel 0", false, {a0, a1, b0, b1, o0, choices_.percent(50) ? a0 : b0}};
        case 8: return {"both outputs on one buffer", false, {a0, a1, b0, b1, o0, o0}};
        case 9: return {"both inputs of a channel on one buffer", false,
                        {a0, a1, a0, a1, choices_.percent(50) ? o0 : a0, o1}};
        case 10: return {"every port on one buffer", false, {a0, a0, a0, a0, a0, a0}};
        default: {
            Placement p = {"scrambled", false, {}};
            for (Where& w : p.port) w = slot(int(choices_.below(SLOTS)), long(choices_.below(11)) - 5);
            return p;
        }
        }
    }

    void place(uint32_t n)
    {
        placement_ = draw_placement();
        placed_ = true;
        for (auto* side : {&module_, &model_}) {
            side->clear();
            if (placement_.exact) {
                for (int p = 0; p < AUDIO_PORTS; ++p) side->emplace_back(n);
            } else {
                side->emplace_back(SLOTS * stride_ + 2 * PAD);
            }
        }
        if (placement_.exact) {
            for (int p = 0; p < AUDIO_PORTS; ++p) placement_.port[p] = {p, 0};
            exact_length_ = n;
        }
        for (int p = 0; p < AUDIO_PORTS; ++p) {
            descriptor_->connect_port(handle_, static_cast<uint32_t>(AUDIO_PORT_INDEX[p]), at(module_, p));
        }
    }

    using Buffers = std::vector<std::vector<float>>;

    float* at(Buffers& side, int port) const
    {
        const Where w = placement_.port[port];
        return side[w.buffer].data() + w.offset;
    }

    reference::Ports ports_of(Buffers& side) const
    {
        return {{at(side, 0), at(side, 1)}, {at(side, 2), at(side, 3)}, {at(side, 4), at(side, 5)}};
    }

    // --------------------------------------------------------------- samples

    // Bulk samples come from a generator seeded by one draw, so that a short
    // fuzzer input still fills long blocks.
    void fill()
    {
        SeededChoices samples(choices_.bits());
        static const uint32_t awkward_percent[] = {0, 1, 5, 30};
        const uint32_t spice = choices_.pick(awkward_percent);
        for (size_t b = 0; b < module_.size(); ++b) {
            for (float& x : module_[b]) {
                x = samples.percent(spice) ? samples.pick(AWKWARD_SAMPLES) : samples.uniform(-1.0f, 1.0f);
            }
            model_[b] = module_[b];
        }
    }

    std::string compare(bool zero_sign_free) const
    {
        for (size_t b = 0; b < module_.size(); ++b) {
            for (size_t i = 0; i < module_[b].size(); ++i) {
                const float got = module_[b][i], want = model_[b][i];
                if (same_sample(got, want)) continue;
                if (zero_sign_free && is_zero(got) && is_zero(want)) continue;
                std::ostringstream s;
                s << "buffer " << b << " index " << i << ": module " << describe(got) << ", model "
                  << describe(want);
                return s.str();
            }
        }
        return "";
    }

    const LV2_Feature* const features_[1] = {nullptr};
    const LV2_Descriptor* descriptor_;
    Choices& choices_;
    uint32_t max_n_;
    uint32_t stride_;
    LV2_Handle handle_;

    float controls_[2][4];
    int bank_ = 0;
    reference::Gains stored_ = {1.0f, 1.0f};

    Placement placement_ = {};
    bool placed_ = false;
    uint32_t exact_length_ = 0;
    Buffers module_, model_;
};

} // namespace differential
