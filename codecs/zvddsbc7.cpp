// BC7 blocks: eight modes of one to three subsets, each subset a pair of RGB(A) endpoints with
// an index per pixel into the line between them.
#include "private/zvddsbc7.h"

#include <cstdint>
#include <utility>
#include "zvbinary.h"

namespace {

struct TBc7ModeInfo {
  int Subsets, PartitionBits, RotationBits, IndexSelBits, ColourBits, AlphaBits;
  bool EndpointPBits, SharedPBits;
  int IndexBits, IndexBits2;
};

constexpr TBc7ModeInfo kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0}, {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

// Two-subset partitions: bit i set puts pixel i in subset 1.
constexpr uint16_t kBc7Partitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset partitions: two bits per pixel, pixel 0 lowest.
constexpr uint32_t kBc7Partitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The anchor pixel of subset 1 (two subsets), and of subsets 1 and 2 (three subsets); subset 0's
// is always pixel 0. An anchor's index is stored without its top bit, which is 0.
constexpr uint8_t kBc7Anchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
constexpr uint8_t kBc7Anchor3a[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8, 8, 6,  6,  6,  5,  3,  3,  3,  3,  8,  15, 3, 3,
    6,  10, 5,  8,  8,  6,  8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8,  15, 15, 3, 15, 5,
    15, 15, 15, 15, 3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3, 3,
};
constexpr uint8_t kBc7Anchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8, 15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices.
constexpr uint8_t kBc7Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t kBc7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kBc7Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* Bc7WeightsFor(int Bits) {
  return Bits == 2 ? kBc7Weights2 : Bits == 3 ? kBc7Weights3 : kBc7Weights4;
}

// The block's 128 bits, read from the lowest bit of byte 0 upwards.
class TBc7BitReader {
 public:
  explicit TBc7BitReader(const Byte* B) : FLo(ZVLoadLE64(B)), FHi(ZVLoadLE64(B + 8)) {}
  // The next N bits (N <= 8); every mode's fields add up to exactly 128 bits.
  uint32_t Take(int N) {
    uint64_t v;
    if (FPos >= 64) v = FHi >> (FPos - 64);
    else if (FPos + N <= 64) v = FLo >> FPos;
    else v = (FLo >> FPos) | (FHi << (64 - FPos));
    FPos += N;
    return uint32_t(v) & ((1u << N) - 1);
  }

 private:
  uint64_t FLo, FHi;
  int FPos = 0;
};

// A quantised endpoint channel of Bits bits widened to 8 by repeating its top bits.
int Bc7Widen(uint32_t V, int Bits) {
  V <<= 8 - Bits;
  return int(V | V >> Bits);
}

int Bc7Blend(int E0, int E1, int W) { return ((64 - W) * E0 + W * E1 + 32) >> 6; }

}  // namespace

void DdsDecodeBC7Block(const Byte* Block, Byte Out[16][4]) {
  if (Block[0] == 0) {
    for (int i = 0; i < 16; ++i) Out[i][0] = Out[i][1] = Out[i][2] = Out[i][3] = 0;
    return;
  }
  const int mode = __builtin_ctz(Block[0]);
  const TBc7ModeInfo& m = kBc7Modes[mode];
  TBc7BitReader bits(Block);
  bits.Take(mode + 1);
  const uint32_t partition = bits.Take(m.PartitionBits);
  const uint32_t rotation = bits.Take(m.RotationBits);
  const uint32_t indexSel = bits.Take(m.IndexSelBits);

  // Endpoints: all reds, then all greens, blues and alphas; then the p-bits.
  const int endpoints = 2 * m.Subsets;
  uint32_t ep[6][4];
  for (int c = 0; c < 3; ++c)
    for (int e = 0; e < endpoints; ++e) ep[e][c] = bits.Take(m.ColourBits);
  for (int e = 0; e < endpoints; ++e) ep[e][3] = m.AlphaBits ? bits.Take(m.AlphaBits) : 0;
  int colourBits = m.ColourBits, alphaBits = m.AlphaBits;
  if (m.EndpointPBits || m.SharedPBits) {
    uint32_t p = 0;
    for (int e = 0; e < endpoints; ++e) {
      if (m.EndpointPBits || e % 2 == 0) p = bits.Take(1);
      for (int c = 0; c < 4; ++c) ep[e][c] = ep[e][c] << 1 | p;
    }
    ++colourBits;
    if (alphaBits) ++alphaBits;
  }
  int colour[6][4];
  for (int e = 0; e < endpoints; ++e) {
    for (int c = 0; c < 3; ++c) colour[e][c] = Bc7Widen(ep[e][c], colourBits);
    colour[e][3] = alphaBits ? Bc7Widen(ep[e][3], alphaBits) : 255;
  }

  // Which subset each pixel belongs to, and the anchors.
  int subset[16] = {};
  uint32_t anchors = 1;  // bit i: pixel i is an anchor
  if (m.Subsets == 2) {
    for (int i = 0; i < 16; ++i) subset[i] = (kBc7Partitions2[partition] >> i) & 1;
    anchors |= 1u << kBc7Anchor2[partition];
  } else if (m.Subsets == 3) {
    for (int i = 0; i < 16; ++i) subset[i] = (kBc7Partitions3[partition] >> (2 * i)) & 3;
    anchors |= 1u << kBc7Anchor3a[partition] | 1u << kBc7Anchor3b[partition];
  }

  uint32_t index[16], index2[16] = {};
  for (int i = 0; i < 16; ++i) index[i] = bits.Take(m.IndexBits - int((anchors >> i) & 1));
  if (m.IndexBits2)
    for (int i = 0; i < 16; ++i) index2[i] = bits.Take(m.IndexBits2 - (i == 0));

  // With two index sets the selector says which one drives colour and which alpha.
  const uint32_t* colourIndex = indexSel ? index2 : index;
  const uint32_t* alphaIndex = m.IndexBits2 && !indexSel ? index2 : index;
  const uint8_t* colourWeights = Bc7WeightsFor(indexSel ? m.IndexBits2 : m.IndexBits);
  const uint8_t* alphaWeights = Bc7WeightsFor(m.IndexBits2 && !indexSel ? m.IndexBits2 : m.IndexBits);
  for (int i = 0; i < 16; ++i) {
    const int* e0 = colour[2 * subset[i]];
    const int* e1 = colour[2 * subset[i] + 1];
    const int wc = colourWeights[colourIndex[i]], wa = alphaWeights[alphaIndex[i]];
    int rgba[4] = {Bc7Blend(e0[0], e1[0], wc), Bc7Blend(e0[1], e1[1], wc), Bc7Blend(e0[2], e1[2], wc),
                   Bc7Blend(e0[3], e1[3], wa)};
    if (rotation) std::swap(rgba[3], rgba[rotation - 1]);
    Out[i][0] = Byte(rgba[2]), Out[i][1] = Byte(rgba[1]), Out[i][2] = Byte(rgba[0]), Out[i][3] = Byte(rgba[3]);
  }
}
