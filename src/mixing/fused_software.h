// An exact double-precision fused multiply-add in plain double arithmetic,
// for processors without the instruction: x * y + z rounded once, to the bit
// what the instruction gives, also under flush-to-zero and
// denormals-are-zero (fused_software.cpp says how).
#pragma once

double fused_multiply_add_software(double x, double y, double z);
