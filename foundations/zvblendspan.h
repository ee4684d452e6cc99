// Plain alpha blending of a run of 24-bit pixels, the painters' everyday inner loop: runs of clear
// pixels passed over, opaque ones copied and those sharing one partial alpha moved together.
#pragma once
#include <array>
#include <cstddef>

#include "SysTypes.h"

// One weight per alpha value for a blend with Transparency (0..255) and Opacity (0..1), as the
// general renderer works it out: Trunc(Opacity x min(Transparency, alpha)); a clear pixel's is 0.
std::array<Integer, 256> ZVBlendWeights(Integer Transparency, double Opacity);

// Blends Count pixels P (blue, green, red), with alpha bytes A, into D: a weight of 0 leaves the
// destination, 255 copies the source, others move each byte by (P - D) x weight >> 8, the
// product floored.
void ZVBlendSpan24(const Byte* P, const Byte* A, size_t Count, const std::array<Integer, 256>& Weight, Byte* D);
