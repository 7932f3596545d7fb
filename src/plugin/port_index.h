// Port numbers of the plugin, in index order. The bundle's description data
// lists the same indices, and the instance record stores its port slots in
// this order, so channel ch of pair A, pair B and the output live in the
// slots of in_a_0 + ch, in_b_0 + ch and out_0 + ch.
#pragma once

#include <stdint.h>

enum class PortIndex : uint32_t {
    mix = 0,
    level = 1,
    law = 2,
    balance_mode = 3,
    in_a_0 = 4,
    in_a_1 = 5,
    in_b_0 = 6,
    in_b_1 = 7,
    out_0 = 8,
    out_1 = 9,
};

constexpr uint32_t PORT_COUNT = 10;
