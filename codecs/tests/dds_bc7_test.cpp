// BC7 blocks in DDS files: one hand-decoded block per mode (and the reserved mode), cut data,
// and seeded random blocks of every mode and partition decoded by Pillow as the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "pil_support.h"
#include "hyzvdefs.h"
#include "zvdds.h"

namespace zvt_dds_bc7_test {

namespace {

// A DDS file with the DX10 header, texture format Dxgi, of Width x Height pixels.
std::vector<Byte> Bc7Dds(uint32_t Width, uint32_t Height, uint32_t Dxgi, const std::vector<Byte>& Blocks) {
  std::vector<Byte> f(148, 0);
  auto put = [&f](size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) f[At + i] = Byte(V >> (8 * i));
  };
  std::memcpy(f.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000);
  put(12, Height);
  put(16, Width);
  put(76, 32);
  put(80, 0x4);
  std::memcpy(f.data() + 84, "DX10", 4);
  put(108, 0x1000);
  put(128, Dxgi);
  put(132, 3);  // two-dimensional texture
  put(140, 1);  // array size
  f.insert(f.end(), Blocks.begin(), Blocks.end());
  return f;
}

// Our decode as RGBA bytes, row by row.
std::vector<Byte> Bc7DecodeRgba(const std::vector<Byte>& File) {
  const TWICFrame f = DecodeDDS(File);
  uint32_t w = 0, h = 0;
  f->GetSize(&w, &h);
  std::vector<Byte> out;
  out.reserve(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const Byte* p = f->Row(y) + size_t(x) * 4;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  return out;
}

// A block from its fields, each (bit count, value), packed from the lowest bit of byte 0 up.
using TBc7Fields = std::vector<std::pair<int, uint32_t>>;

std::vector<Byte> Bc7Pack(const TBc7Fields& Fields) {
  std::vector<Byte> b(16, 0);
  int pos = 0;
  for (const auto& [bits, value] : Fields)
    for (int i = 0; i < bits; ++i, ++pos)
      if (pos < 128 && ((value >> i) & 1)) b[pos / 8] |= Byte(1 << (pos % 8));
  EXPECT_EQ(pos, 128);
  return b;
}

// Fields followed by 16 indices of Bits bits each, one bit fewer at the anchor pixels.
TBc7Fields Bc7WithIndices(TBc7Fields Fields, int Bits, std::vector<int> Anchors, std::vector<uint32_t> Values) {
  for (int i = 0; i < 16; ++i) {
    const bool anchor = std::find(Anchors.begin(), Anchors.end(), i) != Anchors.end();
    Fields.push_back({Bits - int(anchor), Values[i]});
  }
  return Fields;
}

TBc7Fields Bc7Join(TBc7Fields A, const TBc7Fields& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct TBc7Pixel {
  int Index;
  Byte R, G, B, A;
};

struct TBc7Case {
  const char* Name;
  std::vector<Byte> Block;
  std::vector<TBc7Pixel> Pixels;
};

std::vector<TBc7Case> Bc7HandCases() {
  std::vector<TBc7Case> cases;
  // Mode 0, partition 0 (subset 1 at the right, subset 2 at the bottom; anchors 0, 3, 15), 4-bit
  // colours with a p-bit each: e0 (31,1,1) -> (255,8,8), e1 0, e2 (1,31,1) -> (8,255,8), e3 0,
  // e4 (0,0,30) -> (0,0,247), e5 (1,1,1) -> 8.
  cases.push_back(
      {"mode 0: three subsets, p-bit per endpoint",
       Bc7Pack(Bc7WithIndices({{1, 1}, {4, 0},
                               {4, 15}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0},  // red
                               {4, 0}, {4, 0}, {4, 15}, {4, 0}, {4, 0}, {4, 0},  // green
                               {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 15}, {4, 0},  // blue
                               {1, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 1}},
                              3, {0, 3, 15}, {0, 7, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})),
       // weights 37 at pixel 2, 27 at pixel 3, 9 at pixel 15
       {{0, 255, 8, 8, 255}, {1, 0, 0, 0, 255}, {2, 3, 108, 3, 255}, {3, 5, 147, 5, 255},
        {9, 0, 0, 247, 255}, {15, 1, 1, 213, 255}}});
  // Mode 1, partition 13 (rows 2 and 3 are subset 1, anchor 15), 6-bit colours with a p-bit
  // shared by each subset: e0 (127,65,1) -> (255,131,2), e1 (1,1,127) -> (2,2,255),
  // e2 (20,40,60) -> (40,80,120), e3 (80,100,120) -> (161,201,241).
  cases.push_back({"mode 1: shared p-bits",
                   Bc7Pack(Bc7WithIndices({{2, 2}, {6, 13},
                                           {6, 63}, {6, 0}, {6, 10}, {6, 40},
                                           {6, 32}, {6, 0}, {6, 20}, {6, 50},
                                           {6, 0}, {6, 63}, {6, 30}, {6, 60},
                                           {1, 1}, {1, 0}},
                                          3, {0, 15}, {2, 0, 0, 0, 0, 0, 0, 7, 5, 0, 0, 0, 0, 0, 0, 3})),
                   {{0, 184, 95, 73, 255}, {7, 2, 2, 255, 255}, {8, 127, 167, 207, 255}, {15, 91, 131, 171, 255}}});
  // Mode 2, partition 11 (columns 0-1, 2 and 3; anchors 0, 6, 15), 5-bit colours, no p-bits:
  // e0 red, e1 green, e2 (16,16,16) -> 132, e3 0, e4 (1,2,3) -> (8,16,24), e5 white.
  cases.push_back({"mode 2: three subsets, 2-bit indices",
                   Bc7Pack(Bc7WithIndices({{3, 4}, {6, 11},
                                           {5, 31}, {5, 0}, {5, 16}, {5, 0}, {5, 1}, {5, 31},
                                           {5, 0}, {5, 31}, {5, 16}, {5, 0}, {5, 2}, {5, 31},
                                           {5, 0}, {5, 0}, {5, 16}, {5, 0}, {5, 3}, {5, 31}},
                                          2, {0, 6, 15}, {1, 2, 1, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0})),
                   {{0, 171, 84, 0, 255}, {1, 84, 171, 0, 255}, {2, 89, 89, 89, 255}, {3, 255, 255, 255, 255},
                    {6, 89, 89, 89, 255}, {7, 174, 177, 179, 255}, {15, 8, 16, 24, 255}}});
  // Mode 3, partition 34 (a checkerboard of pairs, anchor 6), 7-bit colours with p-bits:
  // e0 0, e1 255, e2 (129,1,255), e3 (0,128,0).
  cases.push_back({"mode 3: 7-bit colours",
                   Bc7Pack(Bc7WithIndices({{4, 8}, {6, 34},
                                           {7, 0}, {7, 127}, {7, 64}, {7, 0},
                                           {7, 0}, {7, 127}, {7, 0}, {7, 64},
                                           {7, 0}, {7, 127}, {7, 127}, {7, 0},
                                           {1, 0}, {1, 1}, {1, 1}, {1, 0}},
                                          2, {0, 6}, {1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3})),
                   {{0, 84, 84, 84, 255}, {1, 129, 1, 255, 255}, {2, 171, 171, 171, 255}, {6, 87, 43, 171, 255},
                    {15, 255, 255, 255, 255}}});
  // Mode 4 with e0 (255,0,0, alpha 0) and e1 (0,0,255, alpha 255): first without rotation, the
  // 2-bit indices for colour and the 3-bit ones for alpha; then with the selector swapping the two
  // sets and rotation 1 swapping red and alpha.
  const TBc7Fields mode4Endpoints = {{5, 31}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 31}, {6, 0}, {6, 63}};
  const TBc7Fields mode4Indices = Bc7Join(Bc7WithIndices({}, 2, {0}, {0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                                          Bc7WithIndices({}, 3, {0}, {0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  cases.push_back({"mode 4: colour by 2-bit, alpha by 3-bit indices",
                   Bc7Pack(Bc7Join(Bc7Join({{5, 16}, {2, 0}, {1, 0}}, mode4Endpoints), mode4Indices)),
                   {{0, 255, 0, 0, 0}, {1, 0, 0, 255, 147}, {2, 171, 0, 84, 72}}});
  cases.push_back({"mode 4: index selector and rotation",
                   Bc7Pack(Bc7Join(Bc7Join({{5, 16}, {2, 1}, {1, 1}}, mode4Endpoints), mode4Indices)),
                   {{0, 0, 0, 0, 255}, {1, 255, 0, 147, 108}, {2, 84, 0, 72, 183}}});
  // Mode 5 with rotation 3 (blue and alpha swapped): e0 (20,40,60, alpha 200),
  // e1 (201,221,241, alpha 50).
  cases.push_back({"mode 5: separate alpha indices, rotation",
                   Bc7Pack(Bc7Join(Bc7Join({{6, 32}, {2, 3}, {7, 10}, {7, 100}, {7, 20}, {7, 110}, {7, 30}, {7, 120},
                                            {8, 200}, {8, 50}},
                                           Bc7WithIndices({}, 2, {0}, {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
                                   Bc7WithIndices({}, 2, {0}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))),
                   {{0, 20, 40, 200, 60}, {5, 142, 162, 151, 182}}});
  // Mode 6: e0 (0,0,0, alpha 254), e1 (255,127,3, alpha 1), 4-bit indices.
  cases.push_back({"mode 6: one subset, 4-bit indices",
                   Bc7Pack(Bc7WithIndices({{7, 64}, {7, 0}, {7, 127}, {7, 0}, {7, 63}, {7, 0}, {7, 1}, {7, 127}, {7, 0},
                                           {1, 0}, {1, 1}},
                                          4, {0}, {7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15})),
                   {{0, 120, 60, 1, 135}, {1, 135, 67, 2, 120}, {15, 255, 127, 3, 1}}});
  // Mode 7, partition 1 (column 3 is subset 1, anchor 15), 5-bit colour and alpha with p-bits:
  // e0 (255,255,255, 4), e1 (0,0,0, 251), e2 (130,0,65, 251), e3 (4,4,4, 255).
  cases.push_back({"mode 7: two subsets with alpha",
                   Bc7Pack(Bc7WithIndices({{8, 128}, {6, 1},
                                           {5, 31}, {5, 0}, {5, 16}, {5, 0},
                                           {5, 31}, {5, 0}, {5, 0}, {5, 0},
                                           {5, 31}, {5, 0}, {5, 8}, {5, 0},
                                           {5, 0}, {5, 31}, {5, 31}, {5, 31},
                                           {1, 1}, {1, 0}, {1, 0}, {1, 1}},
                                          2, {0, 15}, {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
                   {{0, 171, 171, 171, 85}, {3, 45, 3, 24, 254}, {15, 130, 0, 65, 251}}});
  // The reserved mode (no mode bit in byte 0) is transparent black whatever follows.
  std::vector<Byte> reserved(16, 0xFF);
  reserved[0] = 0;
  cases.push_back({"reserved mode", reserved, {{0, 0, 0, 0, 0}, {9, 0, 0, 0, 0}, {15, 0, 0, 0, 0}}});
  return cases;
}

}  // namespace

TEST(DdsBC7, HandDecodedBlockOfEveryMode) {
  for (const TBc7Case& c : Bc7HandCases()) {
    SCOPED_TRACE(c.Name);
    // The three BC7 formats (typeless, plain and sRGB) hold the same bytes.
    for (uint32_t dxgi : {97u, 98u, 99u}) {
      const std::vector<Byte> rgba = Bc7DecodeRgba(Bc7Dds(4, 4, dxgi, c.Block));
      ASSERT_EQ(rgba.size(), 64u);
      for (const TBc7Pixel& p : c.Pixels) {
        const Byte* q = rgba.data() + 4 * p.Index;
        EXPECT_EQ(std::vector<int>({q[0], q[1], q[2], q[3]}), std::vector<int>({p.R, p.G, p.B, p.A}))
            << "pixel " << p.Index << ", format " << dxgi;
      }
    }
  }
}

TEST(DdsBC7, CutDataIsRefused) {
  const std::vector<Byte> block(16, 0x40);
  for (const auto& [w, h, bytes] : {std::tuple{4u, 4u, 15u}, {5u, 4u, 16u}, {4u, 5u, 31u}, {8u, 8u, 48u}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<Byte> data;
    while (data.size() < bytes) data.insert(data.end(), block.begin(), block.end());
    data.resize(bytes);
    EXPECT_THROW(DecodeDDS(Bc7Dds(w, h, 98, data)), EZVException);
  }
}

TEST(DdsBC7Peers, RandomBlocksOfEveryModeMatchPillow) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "Pillow (python3-pil) is not installed: BC7 not compared with a peer";
  // 258 x 254 pixels: 65 x 64 blocks, the last column and row cut by the image edge. Block n has
  // mode n % 8 and partition n / 8 % 64 over random bits.
  constexpr uint32_t kWidth = 258, kHeight = 254, kBlocks = 65 * 64;
  constexpr int kPartitionBits[8] = {4, 6, 6, 6, 0, 0, 0, 6};
  std::mt19937 random(49);
  std::vector<Byte> blocks(kBlocks * 16);
  for (uint32_t n = 0; n < kBlocks; ++n) {
    Byte* b = blocks.data() + n * 16;
    for (int i = 0; i < 16; ++i) b[i] = Byte(random());
    const int mode = int(n % 8);
    const uint32_t partition = n / 8 % 64 & ((1u << kPartitionBits[mode]) - 1);
    b[0] = Byte((b[0] & ~((2u << mode) - 1)) | 1u << mode);
    for (int i = 0; i < kPartitionBits[mode]; ++i) {
      const int pos = mode + 1 + i;
      b[pos / 8] = Byte((b[pos / 8] & ~(1u << pos % 8)) | ((partition >> i) & 1) << pos % 8);
    }
  }
  const std::vector<Byte> file = Bc7Dds(kWidth, kHeight, 98, blocks);
  const std::string dds = pilcheck::Temp("bc7.dds"), raw = pilcheck::Temp("bc7.rgba");
  {
    std::FILE* f = std::fopen(dds.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  const bool ran = pilcheck::RunPil(
      "im = Image.open(sys.argv[1])\n"
      "assert im.mode == 'RGBA' and im.size == (258, 254)\n"
      "open(sys.argv[2], 'wb').write(im.tobytes())",
      {dds, raw});
  const std::vector<Byte> theirs = pilcheck::Slurp(raw);
  std::remove(dds.c_str());
  std::remove(raw.c_str());
  ASSERT_TRUE(ran) << "Pillow did not decode the BC7 file";
  const std::vector<Byte> ours = Bc7DecodeRgba(file);
  ASSERT_EQ(theirs.size(), ours.size());
  int reported = 0;
  size_t differing = 0;
  for (size_t i = 0; i < ours.size(); i += 4) {
    if (std::memcmp(ours.data() + i, theirs.data() + i, 4) == 0) continue;
    ++differing;
    const uint32_t x = uint32_t(i / 4 % kWidth), y = uint32_t(i / 4 / kWidth);
    if (reported++ < 10)
      ADD_FAILURE() << "pixel " << x << "," << y << " (mode " << (y / 4 * 65 + x / 4) % 8 << "): ours "
                    << int(ours[i]) << "," << int(ours[i + 1]) << "," << int(ours[i + 2]) << "," << int(ours[i + 3])
                    << ", Pillow's " << int(theirs[i]) << "," << int(theirs[i + 1]) << "," << int(theirs[i + 2])
                    << "," << int(theirs[i + 3]);
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace zvt_dds_bc7_test
