/*
 * Checks the BMP reader on files put together byte by byte in memory, and the BMP writer by the
 * bytes it produces and by reading them back. A BmpLayout goes through BuildBmp to Read, which
 * hands back bitmap, parameters, alpha mask and abort flag in a ReadResult; the output of Write
 * enters Read the same way. The run-length row coders are also called directly, without a file
 * around them. Failures arrive as an abort flag plus a reason kept outside the call, so a test
 * that looks at the reason clears it before the read and takes it afterwards.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvbmp.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"
#include "pil_support.h"

namespace zvt_bmp_test {

namespace {
// Keeps the low 16 bits of V. Neither helper grows the buffer, so At and the bytes after it must
// already exist.
void Put16(std::vector<Byte>& B, size_t At, uint32_t V) { ZVStoreLE16(B.data() + At, uint16_t(V)); }
// A negative number passed as V keeps its two's complement bits: a height of -2 is stored as FE FF
// FF FF, which is how a top-down picture is stated.
void Put32(std::vector<Byte>& B, size_t At, uint32_t V) { ZVStoreLE32(B.data() + At, V); }

// Builds a bitmap file: file header, a header of HeaderSize bytes (40, 108, 124 or 12), the
// colour table, optional masks after a 40-byte header, then the pixel bytes as given.
struct BmpLayout {
  // The defaults describe one 24-bit pixel, whose Pixels are three colour bytes and one of
  // padding. Nothing here pads or orders rows: a test gives them complete, bottom row first unless
  // Height is negative.
  Integer Width = 1, Height = 1, Bits = 24;
  uint32_t Compression = 0;
  uint32_t HeaderSize = 40;
  std::vector<TRGB> Palette;
  std::vector<uint32_t> Masks;  // after a header shorter than 52 bytes, else inside it
  Integer PpmX = 0, PpmY = 0;
  std::vector<Byte> Pixels;
  uint32_t ColorsUsed = 0;
};

// HeaderSize must be 12 or at least 40, because the fields below are written at fixed places up to
// byte 35. What no field covers stays zero, which lets a test ask for odd sizes such as 200.
std::vector<Byte> BuildBmp(const BmpLayout& S) {
  const bool core = S.HeaderSize == 12;
  std::vector<Byte> h(S.HeaderSize, 0);
  Put32(h, 0, S.HeaderSize);
  // The 12-byte header has 16-bit sizes and no fields for compression, density or colour count, so
  // those members of S have no effect in this branch.
  if (core) {
    Put16(h, 4, S.Width);
    Put16(h, 6, S.Height);
    Put16(h, 8, 1);
    Put16(h, 10, S.Bits);
  } else {
    Put32(h, 4, S.Width);
    Put32(h, 8, S.Height);
    Put16(h, 12, 1);
    Put16(h, 14, S.Bits);
    Put32(h, 16, S.Compression);
    Put32(h, 20, static_cast<uint32_t>(S.Pixels.size()));
    Put32(h, 24, S.PpmX);
    Put32(h, 28, S.PpmY);
    // Left at 0, ColorsUsed gives way to the real length of Palette, so header and table agree.
    Put32(h, 32, S.ColorsUsed ? S.ColorsUsed : static_cast<uint32_t>(S.Palette.size()));
    // The masks lie at bytes 40, 44, 48 and 52 of the header. A 52-byte header therefore has room
    // for three, and a fourth needs at least 56.
    if (S.HeaderSize >= 52)
      for (size_t i = 0; i < S.Masks.size() && i < 4; ++i) Put32(h, 40 + 4 * i, S.Masks[i]);
  }
  std::vector<Byte> table;
  for (const TRGB& c : S.Palette) {
    table.push_back(c.b);
    table.push_back(c.g);
    table.push_back(c.r);
    // Colour table entries are blue, green, red and a zero byte; the 12-byte header's table has
    // entries of three bytes without it.
    if (!core) table.push_back(0);
  }
  std::vector<Byte> masks;
  // The masks are appended behind the colour table. The tests that give masks leave Palette empty,
  // so the masks follow the header directly.
  if (S.HeaderSize < 52 && !core)
    for (uint32_t m : S.Masks)
      for (int i = 0; i < 4; ++i) masks.push_back(Byte(m >> (8 * i)));
  // Where the pixels begin, counted from the start of the file: a 40-byte header with two colours
  // gives 14 + 40 + 8 = 62.
  const uint32_t offset = 14 + S.HeaderSize + table.size() + masks.size();
  std::vector<Byte> f(14, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, offset + static_cast<uint32_t>(S.Pixels.size()));
  Put32(f, 10, offset);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), masks.begin(), masks.end());
  f.insert(f.end(), S.Pixels.begin(), S.Pixels.end());
  return f;
}

// Owns all that one read produces. Bitmap and Params exist from the start because the reader fills
// them; Alpha stays null unless the reader makes a mask.
struct ReadResult {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TZVMask> Alpha;
  TZVAbortFlag Aborted{false};
  ReadResult() = default;
  // The abort flag cannot be moved, so a new one is made from its value. The source is left with
  // null Bitmap and Params and must not be used again.
  ReadResult(ReadResult&& R) noexcept
      : Bitmap(std::move(R.Bitmap)), Params(std::move(R.Params)), Alpha(std::move(R.Alpha)),
        Aborted(R.Aborted.load()) {}
};

// Reads File from memory as a complete file with its file header. It does not judge the outcome: a
// test that expects success or failure looks at Aborted itself.
ReadResult Read(const std::vector<Byte>& File, bool Native = false, bool IgnoreAlpha = false, bool ParamsOnly = false) {
  ReadResult r;
  r.Params->NativePixelFormat = Native;
  TMemoryStream s;
  s.WriteBuffer(File.data(), static_cast<Int64>(File.size()));
  // Writing left the position at the end, where the reader would find nothing.
  s.SetPosition(0);
  TZVProgressRecord pr;
  // The record points at the flag inside r, so r has to outlive the call; pr itself ends with this
  // function.
  pr.Aborting = &r.Aborted;
  ReadBMPStream(&s, r.Bitmap.get(), 0, IgnoreAlpha, r.Alpha, false, ParamsOnly, pr, r.Params.get());
  return r;
}

// The reason a read that failed keeps (the reader reports by the abort flag); "" when it did not fail.
std::string ReadError(const std::vector<Byte>& File) {
  // Without this a reason left by an earlier failure could be taken for the one of this read.
  ZVClearReason();
  const ReadResult r = Read(File);
  return r.Aborted ? ZVTakeReason() : "";
}

// Valid for 24-bit bitmaps only: the row is taken as TRGB values with no check of the format or of
// X and Y.
TRGB Pix(TZVBitmap* B, Integer X, Integer Y) { return reinterpret_cast<TRGB*>(B->GetScanline(Y))[X]; }
}  // namespace

TEST(BmpReader, TopDownRowsAndAlphaLandOnTheSameRows) {
  BmpLayout s;
  s.Width = 1;
  // A negative height says the rows are stored top first, so the bitmap reports 2 and the first
  // stored row is row 0. Colours and alpha are put in place separately in the result, and a mask
  // filled in the other direction would swap 40 and 80.
  s.Height = -2;
  s.Bits = 32;
  s.Pixels = {10, 20, 30, 40, 50, 60, 70, 80};  // first stored row: B10 G20 R30 A40
  auto r = Read(BuildBmp(s));
  ASSERT_EQ(r.Bitmap->GetHeight(), 2);
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(30, 20, 10));
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 1), MakeRGB(70, 60, 50));
  ASSERT_NE(r.Alpha, nullptr);
  EXPECT_EQ(r.Alpha->GetScanline(0)[0], 40);
  EXPECT_EQ(r.Alpha->GetScanline(1)[0], 80);
  EXPECT_EQ(r.Params->BMP_Version, 1);
  EXPECT_EQ(r.Params->SamplesPerPixel, 4);
}

TEST(BmpReader, BottomUpRowsByDefault) {
  BmpLayout s;
  s.Width = 1;
  s.Height = 2;
  // Each row is one pixel as blue, green, red plus a padding byte. With a positive height the
  // first stored row is the bottom one, so 1, 2, 3 belongs to row 1.
  s.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  auto r = Read(BuildBmp(s));
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 1), MakeRGB(3, 2, 1));
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(6, 5, 4));
  EXPECT_EQ(r.Params->ImageCount, 1);
}

TEST(BmpReader, OneBitPaletteOrderDecidesComplement) {
  for (bool whiteFirst : {true, false}) {
    BmpLayout s;
    s.Width = 8;
    s.Bits = 1;
    s.Palette = whiteFirst ? std::vector<TRGB>{MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)}
                           : std::vector<TRGB>{MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
    // In zv1g a set bit is white. With white as entry 0 a file bit of 0 means white, so the reader
    // has to invert the row: 10100101 becomes 01011010. With black first the bits already agree.
    s.Pixels = {0xA5, 0, 0, 0};
    auto r = Read(BuildBmp(s));
    ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv1g);
    EXPECT_EQ(static_cast<Byte*>(r.Bitmap->GetScanline(0))[0], whiteFirst ? 0x5A : 0xA5);
  }
}

TEST(BmpReader, SixteenBitLayouts) {
  struct Case {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    Word Value;
    TRGB Expected;
    bool Native;
  };
  // A field narrower than 8 bits is moved to the top of the byte and its low bits stay 0. Five
  // bits of 31 give 31 * 8 = 248, six bits of 63 give 63 * 4 = 252, and the single bits of the odd
  // masks give 128. Compression 0 means 5-5-5 without masks; 3 takes the masks from the file.
  const Case cases[] = {
      {.Name = "555", .Compression = 0, .Masks = {}, .Value = 0x7FFF, .Expected = MakeRGB(248, 248, 248), .Native = false},
      {.Name = "555 red", .Compression = 0, .Masks = {}, .Value = 0x7C00, .Expected = MakeRGB(248, 0, 0), .Native = false},
      {.Name = "565 green", .Compression = 3, .Masks = {0xF800, 0x07E0, 0x001F}, .Value = 0x07E0,
       .Expected = MakeRGB(0, 252, 0), .Native = false},
      {.Name = "565 native", .Compression = 3, .Masks = {0xF800, 0x07E0, 0x001F}, .Value = 0xF81F,
       .Expected = MakeRGB(248, 0, 248), .Native = true},
      {.Name = "odd masks", .Compression = 3, .Masks = {0x4, 0x2, 0x1}, .Value = 0x7, .Expected = MakeRGB(128, 128, 128),
       .Native = false},
  };
  for (const auto& c : cases) {
    BmpLayout s;
    s.Bits = 16;
    s.Compression = c.Compression;
    s.Masks = c.Masks;
    // The value goes low byte first, and two more bytes fill the row to a multiple of four.
    s.Pixels = {Byte(c.Value), Byte(c.Value >> 8), 0, 0};
    auto r = Read(BuildBmp(s), c.Native);
    // The native setting changes nothing here: 16-bit colour comes out as 24-bit either way.
    EXPECT_EQ(r.Bitmap->GetPixelFormat(), zv24RGB) << c.Name;
    EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), c.Expected) << c.Name;
  }
}

TEST(BmpReader, SixteenBitGrey) {
  BmpLayout s;
  s.Bits = 16;
  s.Compression = 3;
  // A red mask of all ones with empty green and blue masks is read as 16-bit grey. The bytes 34 12
  // are the word 0x1234, which the native read keeps whole and the other read cuts to its high
  // byte 0x12.
  s.Masks = {0xFFFFFFFF, 0, 0};
  s.Pixels = {0x34, 0x12, 0, 0};
  auto native = Read(BuildBmp(s), true);
  ASSERT_EQ(native.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(static_cast<Word*>(native.Bitmap->GetScanline(0))[0], 0x1234);
  auto rgb = Read(BuildBmp(s), false);
  EXPECT_EQ(Pix(rgb.Bitmap.get(), 0, 0), MakeRGB(0x12, 0x12, 0x12));
}

TEST(BmpReader, AlphaThatSaysNothingGivesNoMask) {
  // An alpha of 0 in all pixels would hide the whole picture and 255 in all would change nothing,
  // so neither yields a mask.
  for (Byte a : {Byte(0), Byte(255)}) {
    BmpLayout s;
    s.Width = 2;
    s.Bits = 32;
    s.Pixels = {1, 2, 3, a, 4, 5, 6, a};
    auto r = Read(BuildBmp(s));
    EXPECT_EQ(r.Alpha, nullptr) << int(a);
  }
  // An alpha of 9 is neither of those two values, so here it is the IgnoreAlpha argument that
  // keeps the mask away.
  BmpLayout s;
  s.Bits = 32;
  s.Pixels = {1, 2, 3, 9};
  EXPECT_EQ(Read(BuildBmp(s), false, true).Alpha, nullptr);  // alpha ignored
}

TEST(BmpReader, CoreHeaderAndResolution) {
  BmpLayout core;
  core.HeaderSize = 12;
  core.Bits = 8;
  core.Width = 2;
  // The 12-byte header cannot state a colour count, so an 8-bit file carries the full table of 256
  // entries, three bytes each. A reader that took four bytes an entry would miss the colour at
  // index 7.
  core.Palette.assign(256, MakeRGB(0, 0, 0));
  core.Palette[7] = MakeRGB(1, 2, 3);
  core.Pixels = {7, 7, 0, 0};
  auto r = Read(BuildBmp(core));
  EXPECT_EQ(r.Params->BMP_Version, 2);
  // This header has no density either, so the value comes from the global settings.
  EXPECT_EQ(r.Params->DpiX, GetGlobalSettings()->DefaultDpiX);
  EXPECT_EQ(Pix(r.Bitmap.get(), 1, 0), MakeRGB(1, 2, 3));
  EXPECT_EQ(r.Params->ColorMapCount(), 256);

  BmpLayout s;
  // 3780 pixels a metre times 0.0254 is 96.01, read as 96. The density of 0 counts as not stated,
  // and the default replaces it for that axis alone.
  s.PpmX = 3780;
  s.PpmY = 0;
  s.Pixels = {0, 0, 0, 0};
  auto q = Read(BuildBmp(s));
  EXPECT_EQ(q.Params->DpiX, 96);
  EXPECT_EQ(q.Params->DpiY, GetGlobalSettings()->DefaultDpiY);
}

TEST(BmpReader, HeaderVersions) {
  struct Case {
    uint32_t Size;
    Byte Version;
  };
  // The version is derived from the header size, and 0 stands for a size that has none, such as 52
  // or 200. The pixels must still be found in those files.
  for (const auto& c : {Case{40, 1}, Case{64, 3}, Case{52, 0}, Case{108, 4}, Case{124, 5}, Case{200, 0}}) {
    BmpLayout s;
    s.HeaderSize = c.Size;
    s.Pixels = {1, 2, 3, 0};
    auto r = Read(BuildBmp(s));
    EXPECT_EQ(r.Params->BMP_Version, c.Version) << c.Size;
    EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(3, 2, 1)) << c.Size;
  }
}

TEST(BmpReader, V5MasksComeFromTheHeader) {
  BmpLayout s;
  s.HeaderSize = 124;
  s.Bits = 32;
  s.Compression = 3;
  // The usual order would have blue in the lowest byte and give 30, 20, 10. Getting 10, 20, 30
  // shows that the masks inside the header were used.
  s.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};  // red in the lowest byte
  s.Pixels = {10, 20, 30, 128};
  auto r = Read(BuildBmp(s));
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(10, 20, 30));
  ASSERT_NE(r.Alpha, nullptr);
  EXPECT_EQ(r.Alpha->GetScanline(0)[0], 128);
}

TEST(BmpReader, FiftyTwoAndFiftySixByteHeadersCarryTheirMasks) {
  for (uint32_t size : {52u, 56u}) {
    BmpLayout s;
    s.HeaderSize = size;
    s.Bits = 16;
    s.Compression = 3;
    // The stored word 0x07E0 tells the layouts apart: with these masks it is pure green, 252,
    // while read as 5-5-5 it would be 8, 248, 0.
    s.Masks = {0xF800, 0x07E0, 0x001F};
    s.Pixels = {0xE0, 0x07, 0, 0};
    auto r = Read(BuildBmp(s));
    EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(0, 252, 0)) << size;
  }
  // The 56-byte header has room for a fourth mask at byte 52, which makes the top byte alpha.
  BmpLayout a;
  a.HeaderSize = 56;
  a.Bits = 32;
  a.Compression = 3;
  a.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  a.Pixels = {10, 20, 30, 128};
  auto r = Read(BuildBmp(a));
  EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), MakeRGB(30, 20, 10));
  ASSERT_NE(r.Alpha, nullptr);
  EXPECT_EQ(r.Alpha->GetScanline(0)[0], 128);
}

TEST(BmpReader, PalettedNativeAndConverted) {
  BmpLayout s;
  s.Width = 3;
  s.Bits = 4;
  s.Palette = {MakeRGB(0, 0, 0), MakeRGB(255, 0, 0), MakeRGB(0, 255, 0)};
  // Two pixels share a byte, the left one in the high half: 0x12 is index 1, then index 2. Three
  // pixels take two bytes, filled up to four.
  s.Pixels = {0x12, 0x00, 0, 0};
  auto rgb = Read(BuildBmp(s));
  EXPECT_EQ(Pix(rgb.Bitmap.get(), 0, 0), MakeRGB(255, 0, 0));
  EXPECT_EQ(Pix(rgb.Bitmap.get(), 1, 0), MakeRGB(0, 255, 0));
  // The native read spreads the indexes to one a byte and keeps the palette, so the second pixel
  // is the byte 2 and not a colour.
  auto nat = Read(BuildBmp(s), true);
  ASSERT_EQ(nat.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(static_cast<Byte*>(nat.Bitmap->GetScanline(0))[1], 2);
  TRGB e;
  nat.Bitmap->GetPaletteEntry(2, e);
  EXPECT_EQ(e, MakeRGB(0, 255, 0));
}

TEST(BmpReader, ParamsOnlyLeavesTheBitmapAlone) {
  BmpLayout s;
  s.Width = 4;
  s.Height = 3;
  s.Pixels.assign(12 * 3, 0);
  auto r = Read(BuildBmp(s), false, false, true);
  EXPECT_EQ(r.Params->Width, 4);
  EXPECT_EQ(r.Params->Height, 3);
  EXPECT_TRUE(r.Bitmap->IsEmpty());
}

TEST(BmpRle, EncodeThenDecodeGivesTheSameIndexes) {
  // The rows cover runs, literals, both mixed, and very short rows where an encoder must choose
  // between them. The 600 equal pixels exceed the 255 that one count byte can state, so the run
  // has to be split.
  const std::vector<Byte> rows[] = {
      {1, 1, 1, 1, 2, 3, 4, 5, 5},
      {7},
      {1, 2},
      {3, 3},
      {1, 2, 3},
      std::vector<Byte>(600, 9),
      [] {
        std::vector<Byte> v(700);
        // Neighbours always differ here, also where 12 is followed by 0, so the row offers no run
        // and needs more than one literal of at most 255 pixels.
        for (size_t i = 0; i < v.size(); ++i) v[i] = Byte(i % 13);
        return v;
      }(),
  };
  for (bool four : {false, true}) {
    for (const auto& row0 : rows) {
      std::vector<Byte> row = row0;
      // RLE4 has half a byte for an index, so a value above 15 could not come back. The present
      // rows stay below that; the mask keeps it so for rows added later.
      if (four)
        for (Byte& b : row) b &= 0x0F;
      const Integer n = static_cast<Integer>(row.size());
      // The encoders get only a pointer and cannot check the room, so the buffer must be large
      // enough beforehand: ten bytes a pixel and two for the end of line.
      std::vector<Byte> out(static_cast<size_t>(n) * 10 + 2);
      const Integer len = four ? EncodeRLE4Row(row.data(), n, out.data()) : EncodeRLE8Row(row.data(), n, out.data());
      ASSERT_GE(len, 2);
      // A coded row closes with 0 0, end of line. The end of bitmap mark, 0 1, is not the row
      // encoder's work, and the decoders must accept one full row without it.
      EXPECT_EQ(out[len - 2], 0);
      EXPECT_EQ(out[len - 1], 0);
      TZVBitmap bmp(n, 1, zv8p);
      TZVAbortFlag abort{false};
      TZVProgressRecord pr;
      pr.Aborting = &abort;
      // The last argument is the number of values an index can take in that coding, 16 or 256, so
      // that no index of the row is refused.
      if (four) DecodeRLE4ToIndex(out.data(), len, &bmp, false, pr, 16);
      else DecodeRLE8ToIndex(out.data(), len, &bmp, false, pr, 256);
      EXPECT_EQ(std::memcmp(bmp.GetScanline(0), row.data(), row.size()), 0) << four << " n=" << n;
    }
  }
}

TEST(BmpRle, OddLiteralCarriesItsLastPixelInTheHighNibble) {
  const Byte row[] = {1, 2, 3};
  Byte out[40];
  const Integer len = EncodeRLE4Row(row, 3, out);
  const std::vector<Byte> got(out, out + len);
  // The literal is the escape 0, the count 3, then the indexes 1, 2, 3 in half bytes with an empty
  // half at the end. Two data bytes are already an even number, so no padding byte follows before
  // the end of line.
  EXPECT_EQ(got, (std::vector<Byte>{0, 3, 0x12, 0x30, 0, 0}));
  const Byte row8[] = {5, 6};
  // After the escape byte 0, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
  // literal needs at least three pixels. Two different pixels therefore become two runs of one.
  EXPECT_EQ(EncodeRLE8Row(row8, 2, out), 6);
  EXPECT_EQ(std::vector<Byte>(out, out + 6), (std::vector<Byte>{1, 5, 1, 6, 0, 0}));
}

// Rows coded past the right edge (as converters write rows of a width that is not a whole count of
// their units): the pixels past the edge are dropped, in both codings, indexed or in colour.
TEST(BmpRle, PixelsPastTheRightEdgeAreDropped) {
  const std::vector<TRGB> palette = {MakeRGB(0, 0, 255), MakeRGB(255, 0, 0), MakeRGB(255, 255, 255)};
  const struct {
    const char* Name;
    Integer Bits;
    std::vector<Byte> Pixels;  // two rows of 8 pixels for a picture 5 wide: 4 blue, 1 red, 3 white
  } cases[] = {
      {"RLE8 runs", 8, {4, 0, 1, 1, 3, 2, 0, 0, 4, 0, 1, 1, 3, 2, 0, 1}},
      {"RLE8 literal", 8, {0, 8, 0, 0, 0, 0, 1, 2, 2, 2, 0, 0, 0, 8, 0, 0, 0, 0, 1, 2, 2, 2, 0, 1}},
      {"RLE4 runs", 4, {4, 0x00, 1, 0x11, 3, 0x22, 0, 0, 4, 0x00, 1, 0x11, 3, 0x22, 0, 1}},
      {"RLE4 literal", 4, {0, 8, 0x00, 0x00, 0x12, 0x22, 0, 0, 0, 8, 0x00, 0x00, 0x12, 0x22, 0, 1}},
  };
  // Both stored rows hold the same pixels, so the direction of the rows cannot matter. White
  // stands only past the edge: seeing it anywhere means that surplus pixels were kept or carried
  // into the next row.
  for (const auto& c : cases) {
    for (const bool native : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (native ? ", indexed" : ", in colour"));
      BmpLayout s;
      s.Width = 5;
      s.Height = 2;
      s.Bits = c.Bits;
      // In the file 1 is RLE8 and 2 is RLE4, and each goes with its own bit count.
      s.Compression = c.Bits == 8 ? 1 : 2;
      s.Palette = palette;
      s.Pixels = c.Pixels;
      auto r = Read(BuildBmp(s), native);
      ASSERT_TRUE(r.Bitmap);
      for (Integer y = 0; y < 2; ++y)
        for (Integer x = 0; x < 5; ++x)
          EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y), x < 4 ? MakeRGB(0, 0, 255) : MakeRGB(255, 0, 0)) << x << "," << y;
    }
  }
}

TEST(BmpRle, FileWithDeltaAndEndOfBitmap) {
  BmpLayout s;
  s.Width = 4;
  s.Height = 3;
  s.Bits = 8;
  s.Compression = 1;
  s.Palette = {MakeRGB(0, 0, 0), MakeRGB(10, 10, 10), MakeRGB(20, 20, 20)};
  // Bottom row: 2 pixels of 1, then move 1 right and 1 down, one pixel of 2, end of bitmap.
  s.Pixels = {2, 1, 0, 2, 1, 1, 1, 2, 0, 1};
  auto r = Read(BuildBmp(s), true);
  auto px = [&](Integer x, Integer y) { return static_cast<Byte*>(r.Bitmap->GetScanline(y))[x]; };
  // Decoding starts in the bottom row, y = 2. The run of two ends at column 2, and the delta leads
  // to column 3 of the next stored row, y = 1. The pixel passed over at column 2 keeps index 0.
  EXPECT_EQ(px(0, 2), 1);
  EXPECT_EQ(px(1, 2), 1);
  EXPECT_EQ(px(2, 2), 0);
  EXPECT_EQ(px(3, 1), 2);  // the delta moves on from column 2
  EXPECT_EQ(r.Params->BMP_Compression, 1);
}

TEST(BmpReader, BadInputRaisesTheLibraryError) {
  BmpLayout ok;
  ok.Width = 2;
  ok.Height = 2;
  // Two rows of two 24-bit pixels: 6 bytes each, padded to 8. The cases below change one thing at
  // a time, and the words looked for in the message show that the intended check refused the file.
  ok.Pixels.assign(16, 0);
  const std::vector<Byte> good = BuildBmp(ok);

  std::vector<Byte> notBM = good;
  notBM[0] = 'X';
  EXPECT_NE(ReadError(notBM).find("BM"), std::string::npos);

  // The last row lacks three bytes, which the reader finds by comparing the size it needs with
  // what the stream holds. The second file ends 6 bytes into its information header.
  std::vector<Byte> truncated(good.begin(), good.end() - 3);
  EXPECT_NE(ReadError(truncated).find("needed"), std::string::npos);
  EXPECT_NE(ReadError(std::vector<Byte>(good.begin(), good.begin() + 20)), "");

  BmpLayout jpeg = ok;
  // Compression 4 means an embedded JPEG picture.
  jpeg.Compression = 4;
  EXPECT_NE(ReadError(BuildBmp(jpeg)).find("not supported"), std::string::npos);

  BmpLayout rle24 = ok;
  // RLE8 is defined for 8-bit pixels only, so it does not go with 24 bits.
  rle24.Compression = 1;
  EXPECT_NE(ReadError(BuildBmp(rle24)).find("not supported"), std::string::npos);

  BmpLayout index = ok;
  index.Bits = 8;
  index.Palette = {MakeRGB(0, 0, 0), MakeRGB(1, 1, 1)};
  // The palette has two colours, so index 5 points past it; the message names the index.
  index.Pixels = {0, 5, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(ReadError(BuildBmp(index)).find("pixel index 5"), std::string::npos);

  BmpLayout rleIndex = index;
  rleIndex.Compression = 1;
  // The same check for a coded run: two pixels of index 9, then end of bitmap.
  rleIndex.Pixels = {2, 9, 0, 1};
  EXPECT_NE(ReadError(BuildBmp(rleIndex)).find("pixel index 9"), std::string::npos);

  // The rows would take 30 billion bytes and the file has 16, so the claim is refused by the same
  // size comparison as a cut file.
  BmpLayout huge = ok;
  huge.Width = 100000;
  huge.Height = 100000;
  EXPECT_NE(ReadError(BuildBmp(huge)).find("needed"), std::string::npos);
  // Coded data has no fixed size to compare with, so the reader weighs the claim against the data:
  // 10 to the power of 11 pixels from four bytes. Those bytes also hold the bad index 9, so the
  // size has to be judged before decoding for this message to appear.
  BmpLayout hugeRle = rleIndex;
  hugeRle.Width = 1000000;
  hugeRle.Height = 100000;
  EXPECT_NE(ReadError(BuildBmp(hugeRle)).find("not believable"), std::string::npos);
  BmpLayout wide = ok;
  // A negative height has a meaning, a negative width has none.
  wide.Width = -5;
  EXPECT_NE(ReadError(BuildBmp(wide)).find("width"), std::string::npos);
  BmpLayout shortRle = rleIndex;
  shortRle.Height = 4;
  // The data has one row of four and stops without an end of bitmap mark.
  shortRle.Pixels = {2, 1, 0, 0};
  EXPECT_NE(ReadError(BuildBmp(shortRle)).find("ends early"), std::string::npos);

  std::vector<Byte> tinyHeader = good;
  // Byte 14 is the low byte of the header size, which changes from 40 to 4.
  tinyHeader[14] = 4;
  EXPECT_NE(ReadError(tinyHeader).find("too small"), std::string::npos);
}

TEST(BmpReader, RunLengthBombStopsAtThePixelLimit) {
  // A megabyte of run-length data claiming 32000 x 32000 is plausible data but passes the
  // library's pixel limit: refused before the pixels are allocated.
  BmpLayout bomb;
  // This is about 1000 pixels for each byte of data, far below the ratio refused as not believable
  // in the previous test, so only the pixel limit can stop it.
  bomb.Width = 32000;
  bomb.Height = 32000;
  bomb.Bits = 8;
  bomb.Compression = 1;
  bomb.Palette = {MakeRGB(0, 0, 0)};
  bomb.Pixels.assign(1 << 20, 0);  // ends of lines
  EXPECT_NE(ReadError(BuildBmp(bomb)).find("limit"), std::string::npos);
}

TEST(BmpReader, HeaderlessBitFieldDibsReadThreeMasksOrFourWithAlphaBitFields) {
  struct Case {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    Byte Alpha;
  };
  const Case cases[] = {
      {.Name = "bit fields", .Compression = 3, .Masks = {0xFF0000, 0xFF00, 0xFF}, .Alpha = 0},
      {.Name = "alpha bit fields", .Compression = 6, .Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .Alpha = 77},
  };
  for (const auto& c : cases) {
    // The clipboard's form: the 40-byte header, the masks and the pixels, nothing more.
    BmpLayout s;
    s.Width = 2;
    s.Bits = 32;
    s.Compression = c.Compression;
    s.Masks = c.Masks;
    // Both files carry 77 and 200 in the top byte. Only compression 6 has a fourth mask that
    // declares that byte as alpha, so with compression 3 it must be left alone.
    s.Pixels = {1, 2, 3, 77, 4, 5, 6, 200};
    const auto file = BuildBmp(s);
    TMemoryStream dib;
    // Leaves out the 14-byte file header and with it the offset of the pixels. The reader has to
    // work that out: 40 + 12 bytes with three masks, 40 + 16 with four. A wrong count would shift
    // the pixels by one, which the colour of the second pixel shows.
    dib.WriteBuffer(file.data() + 14, static_cast<Int64>(file.size()) - 14);
    dib.SetPosition(0);
    ReadResult r;
    TZVProgressRecord pr;
    pr.Aborting = &r.Aborted;
    // The true after the alpha mask tells the reader that the stream starts at the information
    // header.
    ReadBMPStream(&dib, r.Bitmap.get(), 0, false, r.Alpha, true, false, pr, r.Params.get());
    EXPECT_FALSE(r.Aborted) << c.Name;
    EXPECT_EQ(Pix(r.Bitmap.get(), 1, 0), MakeRGB(6, 5, 4)) << c.Name;
    if (c.Alpha == 0) {
      EXPECT_EQ(r.Alpha, nullptr) << c.Name;
    } else {
      ASSERT_NE(r.Alpha, nullptr) << c.Name;
      EXPECT_EQ(r.Alpha->GetScanline(0)[0], c.Alpha) << c.Name;
    }
  }
}

TEST(BmpReader, BitFieldChannelsWiderThanEightBitsKeepTheirTopBits) {
  struct Case {
    const char* Name;
    Integer Bits;
    std::vector<uint32_t> Masks;
    uint32_t Value;
    TRGB Expected;
  };
  // A field wider than 8 bits loses its low bits: 512 of 10 bits gives 512 / 4 = 128, and 0xFFF of
  // 12 bits gives 255. An empty mask gives 0. Narrow fields depend on the pixel size: 31 of 5 bits
  // stays 31 in a 32-bit file but becomes 248 in a 16-bit one.
  const Case cases[] = {
      {.Name = "32 bits 10-10-10, green 512", .Bits = 32, .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
       .Value = 512u << 10, .Expected = MakeRGB(0, 128, 0)},
      {.Name = "32 bits 10-10-10 blue first", .Bits = 32, .Masks = {0x000003FF, 0x000FFC00, 0x3FF00000},
       .Value = 0x3FFu | (0x100u << 10) | (0x004u << 20), .Expected = MakeRGB(255, 64, 1)},
      {.Name = "32 bits 16-16-0", .Bits = 32, .Masks = {0xFFFF0000, 0x0000FFFF, 0}, .Value = 0xABCD1234,
       .Expected = MakeRGB(0xAB, 0x12, 0)},
      {.Name = "32 bits 8-8-8", .Bits = 32, .Masks = {0xFF0000, 0xFF00, 0xFF}, .Value = 0x123456,
       .Expected = MakeRGB(0x12, 0x34, 0x56)},
      {.Name = "32 bits 5-5-5 keeps the field values", .Bits = 32, .Masks = {0x7C00, 0x03E0, 0x001F}, .Value = 0x7FFF,
       .Expected = MakeRGB(31, 31, 31)},
      {.Name = "16 bits 5-6-5", .Bits = 16, .Masks = {0xF800, 0x07E0, 0x001F}, .Value = 0xFFFF,
       .Expected = MakeRGB(248, 252, 248)},
      {.Name = "16 bits 10-3-3", .Bits = 16, .Masks = {0xFFC0, 0x0038, 0x0007}, .Value = (0x200u << 6) | 0x38,
       .Expected = MakeRGB(128, 224, 0)},
      {.Name = "16 bits 4-12 blue low", .Bits = 16, .Masks = {0, 0xF000, 0x0FFF}, .Value = 0x0FFF,
       .Expected = MakeRGB(0, 0, 255)},
  };
  for (const auto& c : cases) {
    BmpLayout s;
    s.Bits = c.Bits;
    s.Compression = 3;
    s.Masks = c.Masks;
    // Both pixel sizes end up as four bytes: a 32-bit value fills them, a 16-bit value is followed
    // by two bytes of padding.
    s.Pixels = {Byte(c.Value), Byte(c.Value >> 8), Byte(c.Bits == 32 ? c.Value >> 16 : 0),
                Byte(c.Bits == 32 ? c.Value >> 24 : 0)};
    auto r = Read(BuildBmp(s));
    EXPECT_FALSE(r.Aborted) << c.Name;
    EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), c.Expected) << c.Name;
  }
}

// Alpha fields of every placement and width, with transparency handling on: two pixels a file,
// their alpha as read.
TEST(BmpReader, Conformance) {
  struct Case {
    const char* Name;
    Integer Bits;
    std::vector<uint32_t> Masks;
    uint32_t First, Second;
    Byte FirstAlpha, SecondAlpha;
    TRGB FirstColour;
  };
  // Alpha is scaled to the full range, unlike the colours: 1 of 2 bits gives 85, 8 of 4 bits gives
  // 8 * 17 = 136, and a single bit gives 0 or 255. Red of 15 in 4 bits stays at 240. The two
  // alphas of a file differ, so the mask is not dropped as saying nothing.
  const Case cases[] = {
      {.Name = "32 bits, alpha in the low byte", .Bits = 32, .Masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
       .First = 0x10203040, .Second = 0x102030FF, .FirstAlpha = 0x40, .SecondAlpha = 255,
       .FirstColour = MakeRGB(0x10, 0x20, 0x30)},
      {.Name = "32 bits, 10-10-10 and 2 bits of alpha", .Bits = 32,
       .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, .First = 0xFFFFFFFF, .Second = 0x7FFFFFFF,
       .FirstAlpha = 255, .SecondAlpha = 85, .FirstColour = MakeRGB(255, 255, 255)},
      {.Name = "16 bits, 1-5-5-5", .Bits = 16, .Masks = {0x7C00, 0x03E0, 0x001F, 0x8000}, .First = 0xFC00,
       .Second = 0x7C00, .FirstAlpha = 255, .SecondAlpha = 0, .FirstColour = MakeRGB(248, 0, 0)},
      {.Name = "16 bits, 4-4-4-4", .Bits = 16, .Masks = {0x0F00, 0x00F0, 0x000F, 0xF000}, .First = 0x8F00,
       .Second = 0xFF00, .FirstAlpha = 136, .SecondAlpha = 255, .FirstColour = MakeRGB(240, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BmpLayout s;
    s.Width = 2;
    s.Bits = c.Bits;
    s.Compression = 3;
    // The fourth mask needs a header that reaches past byte 52; three masks behind a 40-byte
    // header could not state alpha.
    s.HeaderSize = 108;
    s.Masks = c.Masks;
    for (uint32_t v : {c.First, c.Second})
      for (Integer k = 0; k < c.Bits / 8; ++k) s.Pixels.push_back(Byte(v >> (8 * k)));
    s.Pixels.resize((s.Pixels.size() + 3) / 4 * 4, 0);
    auto r = Read(BuildBmp(s));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(Pix(r.Bitmap.get(), 0, 0), c.FirstColour);
    ASSERT_NE(r.Alpha, nullptr);
    EXPECT_EQ(r.Alpha->GetScanline(0)[0], c.FirstAlpha);
    EXPECT_EQ(r.Alpha->GetScanline(0)[1], c.SecondAlpha);
    // Transparency handling off: no alpha.
    EXPECT_EQ(Read(BuildBmp(s), false, true).Alpha, nullptr);
  }
}

TEST(BmpReader, OneBitFilesOfTwoOtherColoursKeepThem) {
  BmpLayout s;
  s.Width = 8;
  s.Height = 1;
  s.Bits = 1;
  s.Palette = {MakeRGB(200, 10, 10), MakeRGB(10, 10, 200)};
  s.Pixels = {0xA5, 0, 0, 0};
  auto r = Read(BuildBmp(s));
  // A one-bit bitmap can show only black and white, so other colours need a palette bitmap. The
  // parameters still report the depth of the file, 1.
  ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv8p);
  for (Integer x = 0; x < 8; ++x)
    EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, 0), s.Palette[(0xA5 >> (7 - x)) & 1]) << x;
  EXPECT_EQ(r.Params->BitsPerSample, 1);
}

// A failure sets the abort flag and keeps its reason; nothing is raised: not a bitmap, and a file
// whose information header is cut ("BM" and 28 bytes).
TEST(BmpReader, FailureSetsTheAbortFlagWithItsReason) {
  // The header claims 40 bytes but only 16 follow the file header.
  std::vector<Byte> cut(30, 0);
  cut[0] = 'B', cut[1] = 'M', cut[14] = 40;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Reason;
  } cases[] = {{"not a bitmap", std::vector<Byte>(30, 0), "no \"BM\" signature"}, {"cut header", cut, "BMP"}};
  for (const auto& c : cases) {
    ReadResult r;
    TMemoryStream s;
    s.WriteBuffer(c.File.data(), Int64(c.File.size()));
    s.SetPosition(0);
    TZVProgressRecord pr;
    pr.Aborting = &r.Aborted;
    ZVClearReason();
    // Calls the reader directly, so that an exception would be noticed at this call.
    EXPECT_NO_THROW(ReadBMPStream(&s, r.Bitmap.get(), 0, false, r.Alpha, false, false, pr, r.Params.get())) << c.Name;
    EXPECT_TRUE(r.Aborted) << c.Name;
    const std::string why = ZVTakeReason();
    EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Name << ": " << why;
  }
}

// A header whose width or height is 0 holds no picture: the read fails saying so, also when it
// only asks for the parameters (which keep what the header says).
TEST(BmpReader, AHeaderOfNoPictureFails) {
  // No pixels are given, yet the reason must be the height and not missing data, so the size is
  // checked first.
  BmpLayout flat;
  flat.Width = 4, flat.Height = 0;
  BmpLayout flatCore = flat;
  flatCore.HeaderSize = 12;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Reason;
  } cases[] = {
      {"width 0 (bmpsuite's rgb24.bmp so changed)",
       pilcheck::Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/bmp-width-zero.bmp"), "width 0 holds no picture"},
      {"height 0", BuildBmp(flat), "height 0 holds no picture"},
      {"height 0 in a core header", BuildBmp(flatCore), "height 0 holds no picture"},
  };
  for (const auto& c : cases)
    for (const bool paramsOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (paramsOnly ? ", parameters only" : ""));
      ZVClearReason();
      const ReadResult r = Read(c.File, false, false, paramsOnly);
      EXPECT_TRUE(r.Aborted);
      const std::string why = ZVTakeReason();
      EXPECT_NE(why.find(std::string("BMP information header: ") + c.Reason), std::string::npos) << why;
      EXPECT_TRUE(r.Bitmap->IsEmpty());
    }
}

namespace {
// Writes to memory and returns a copy of the bytes, since the stream ends with the function. P is
// also an output: after the call its ColorMap holds the palette that was written, which several
// tests look at.
std::vector<Byte> Write(TZVBitmap* B, TIOParams* P, bool KeepAlpha = false) {
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WriteBMPStream(&s, *B, P, KeepAlpha, pr);
  EXPECT_FALSE(abort);
  const Byte* m = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(m, m + s.Size());
}
uint32_t Get32(const std::vector<Byte>& F, size_t At) { return ZVLoadLE32(F.data() + At); }
// Each channel follows a different rule, so swapped rows, columns or channels show up. Values wrap
// at 256: x = 39 gives a red of 273 - 256 = 17.
std::unique_ptr<TZVBitmap> Gradient(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) reinterpret_cast<TRGB*>(b->GetScanline(y))[x] = MakeRGB(Byte(x * 7), Byte(y * 11), Byte(x + y));
  return b;
}
}  // namespace

TEST(BmpWriter, TwentyFourBitRoundTripAndHeaderBytes) {
  auto b = Gradient(5, 3);
  TIOParams p;
  p.SetHorizontalDpi(96);
  p.SetVerticalDpi(96);
  const auto f = Write(b.get(), &p);
  // Five pixels take 15 bytes, padded to 16. The whole file is 14 + 40 + 48 = 102 bytes.
  const size_t rowLen = 16;
  ASSERT_EQ(f.size(), 14 + 40 + rowLen * 3);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(Get32(f, 2), f.size());
  EXPECT_EQ(Get32(f, 10), 54u);
  EXPECT_EQ(Get32(f, 14), 40u);
  EXPECT_EQ(Get32(f, 34), rowLen * 3);  // image size
  // 96 dots an inch divided by 0.0254 is 3779.5, rounded up to 3780. The offsets count from the
  // start of the file, so this is byte 24 of the information header.
  EXPECT_EQ(Get32(f, 38), 3780u);
  EXPECT_EQ(Get32(f, 46), 0u);          // colours used
  EXPECT_EQ(Get32(f, 50), 16777216u);   // colours important
  auto r = Read(f);
  EXPECT_EQ(r.Params->DpiX, 96);
  for (Integer y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(r.Bitmap->GetScanline(y), b->GetScanline(y), 15), 0) << y;
}

TEST(BmpWriter, RunLengthEightBitRowsAndEndOfBitmap) {
  TZVBitmap b(6, 2, zv8p);
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, MakeRGB(Byte(i), 0, Byte(255 - i)));
  b.SetPaletteUsed(256);
  const Byte rows[2][6] = {{1, 1, 1, 2, 3, 4}, {9, 9, 9, 9, 9, 9}};
  for (int y = 0; y < 2; ++y) std::memcpy(b.GetScanline(y), rows[y], 6);
  TIOParams p;
  p.SamplesPerPixel = 1;
  p.BMP_Compression = 1;
  const auto f = Write(&b, &p);
  EXPECT_EQ(Get32(f, 30), 1u);  // RLE8
  EXPECT_EQ(f[f.size() - 2], 0);
  EXPECT_EQ(f[f.size() - 1], 1);
  // The palette lies between header and pixels, so the start of the coded rows is taken from the
  // file's own offset field.
  const size_t pixels = Get32(f, 10);
  // Bottom row first: a run of six 9s, end of line.
  EXPECT_EQ(std::vector<Byte>(f.begin() + pixels, f.begin() + pixels + 4), (std::vector<Byte>{6, 9, 0, 0}));
  EXPECT_EQ(p.ColorMapCount(), 256);
  auto r = Read(f, true);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(r.Bitmap->GetScanline(y), rows[y], 6), 0);
}

TEST(BmpWriter, FourBitGreyOneBitAndCoreHeader) {
  TZVBitmap b(3, 1, zv8p);
  for (int i = 0; i < 16; ++i) b.SetPaletteEntry(i, MakeRGB(Byte(i * 16), 0, 0));
  b.SetPaletteUsed(16);
  // All indexes fit four bits, so they must come back unchanged, not merely as the same colours.
  const Byte idx[3] = {1, 15, 7};
  std::memcpy(b.GetScanline(0), idx, 3);
  TIOParams p;
  p.BitsPerSample = 4;
  p.BMP_Compression = 1;
  auto r = Read(Write(&b, &p), true);
  EXPECT_EQ(std::memcmp(r.Bitmap->GetScanline(0), idx, 3), 0);
  EXPECT_EQ(r.Params->ColorMapCount(), 16);

  TZVBitmap g(2, 1, zv8g);
  static_cast<Byte*>(g.GetScanline(0))[0] = 10;
  static_cast<Byte*>(g.GetScanline(0))[1] = 200;
  TIOParams pg;
  pg.SamplesPerPixel = 1;
  // Version 2 selects the 12-byte header, which the size field at byte 14 confirms.
  pg.BMP_Version = 2;
  const auto fg = Write(&g, &pg);
  EXPECT_EQ(Get32(fg, 14), 12u);
  auto rg = Read(fg);
  EXPECT_EQ(rg.Params->BMP_Version, 2);
  EXPECT_EQ(Pix(rg.Bitmap.get(), 1, 0), MakeRGB(200, 200, 200));

  TZVBitmap m(9, 1, zv1g);
  static_cast<Byte*>(m.GetScanline(0))[0] = 0xA5;
  // The ninth pixel is the top bit of the second byte. The file gets black as entry 0 and white as
  // entry 1, so the reader need not invert the bits.
  static_cast<Byte*>(m.GetScanline(0))[1] = 0x80;
  TIOParams pm;
  pm.BitsPerSample = 1;
  auto rm = Read(Write(&m, &pm));
  ASSERT_EQ(rm.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_EQ(static_cast<Byte*>(rm.Bitmap->GetScanline(0))[0], 0xA5);
  EXPECT_EQ(rm.Params->ColorMap[1], MakeRGB(255, 255, 255));
}

TEST(BmpWriter, HeaderFollowsTheVersion) {
  struct Case {
    Byte Version;
    uint32_t HeaderSize;
    Byte ReadVersion;
  };
  auto b = Gradient(3, 2);
  // Versions 4 and 5 are written with the 40-byte header, so reading such a file gives version 1.
  // Version 3 gets 64 bytes, of which those past the first 40 must be zero.
  for (const auto& c : {Case{1, 40, 1}, Case{2, 12, 2}, Case{3, 64, 3}, Case{4, 40, 1}, Case{5, 40, 1}}) {
    TIOParams p;
    p.BMP_Version = c.Version;
    const auto f = Write(b.get(), &p);
    const uint32_t rows = 12 * 2;
    ASSERT_EQ(f.size(), 14 + c.HeaderSize + rows) << int(c.Version);
    EXPECT_EQ(Get32(f, 10), 14 + c.HeaderSize) << int(c.Version);
    EXPECT_EQ(Get32(f, 14), c.HeaderSize) << int(c.Version);
    if (c.HeaderSize >= 40) {
      EXPECT_EQ(Get32(f, 34), rows) << int(c.Version);  // image size
      for (size_t i = 14 + 40; i < 14 + c.HeaderSize; ++i) EXPECT_EQ(f[i], 0) << int(c.Version) << " byte " << i;
    }
    auto r = Read(f);
    EXPECT_EQ(r.Params->BMP_Version, c.ReadVersion);
    for (Integer y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(r.Bitmap->GetScanline(y), b->GetScanline(y), 9), 0);
  }
  // The 12-byte header has no compression field: its rows stay plain, the end mark still follows.
  TZVBitmap g(3, 1, zv8g);
  std::memset(g.GetScanline(0), 7, 3);
  TIOParams p;
  p.SamplesPerPixel = 1;
  p.BMP_Version = 2;
  p.BMP_Compression = 1;
  const auto f = Write(&g, &p);
  // File header, 12-byte header, 256 colours of three bytes, one row of three pixels padded to
  // four, and the two bytes of the end mark: 800 in all.
  ASSERT_EQ(f.size(), 14 + 12 + 256 * 3 + 4 + 2);
  EXPECT_EQ(std::vector<Byte>(f.end() - 6, f.end()), (std::vector<Byte>{7, 7, 7, 0, 0, 1}));
}

TEST(BmpWriter, AlphaIsKeptOrFlattenedOntoWhite) {
  auto b = Gradient(2, 1);
  TZVBitmap* a = b->GetAlphaChannel();
  static_cast<Byte*>(a->GetScanline(0))[0] = 0;
  static_cast<Byte*>(a->GetScanline(0))[1] = 128;
  a->Full = false;
  TIOParams p;
  auto kept = Read(Write(b.get(), &p, true));
  ASSERT_NE(kept.Alpha, nullptr);
  EXPECT_EQ(kept.Alpha->GetScanline(0)[1], 128);
  EXPECT_EQ(kept.Params->SamplesPerPixel, 4);

  // Pixel 0 of the gradient is black, so the white found after the write can only come from
  // flattening.
  const TRGB before = Pix(b.get(), 0, 0);
  auto flat = Read(Write(b.get(), &p, false));
  EXPECT_EQ(flat.Alpha, nullptr);
  EXPECT_EQ(Pix(flat.Bitmap.get(), 0, 0), MakeRGB(255, 255, 255));  // fully transparent on white
  // The caller's image is as it was.
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(Pix(b.get(), 0, 0), before);
  EXPECT_EQ(static_cast<Byte*>(b->GetAlphaChannel()->GetScanline(0))[1], 128);
}

namespace {
// The colour index is x * 3 + y * 5 modulo the number of colours. Five colours all appear within
// one row and two form a checkerboard, but with three the x part drops out: each row has a single
// colour, and it takes three rows to show them all.
std::unique_ptr<TZVBitmap> Colours(Integer W, Integer H, const std::vector<TRGB>& Set) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, Set[size_t(x * 3 + y * 5) % Set.size()]);
  return b;
}
// Compares by colour, so the bitmaps may differ in pixel format and palette order. Only the size
// of A is used, so B must be at least as large.
bool SameColours(TZVBitmap* A, TZVBitmap* B) {
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x)
      if (!(A->GetPixelAsRGB(x, y) == B->GetPixelAsRGB(x, y))) return false;
  return true;
}
const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kGreen = MakeRGB(0, 160, 0);
}  // namespace

TEST(BmpWriter, ColourImagesAtFourAndEightBitsGoThroughTheQuantizer) {
  // Few colours keep their exact values, also run-length encoded and in the core header.
  struct Case {
    const char* Name;
    Integer Bits, Samples;
    Byte Compression, Version;
  };
  const Case cases[] = {
      {.Name = "8 bits", .Bits = 8, .Samples = 1, .Compression = 0, .Version = 1},
      {.Name = "RLE8", .Bits = 8, .Samples = 1, .Compression = 1, .Version = 1},
      {.Name = "4 bits", .Bits = 4, .Samples = 1, .Compression = 0, .Version = 1},
      {.Name = "RLE4", .Bits = 4, .Samples = 3, .Compression = 1, .Version = 1},
      {.Name = "core 8 bits", .Bits = 8, .Samples = 1, .Compression = 0, .Version = 2},
  };
  auto b = Colours(13, 5, {kRed, kBlue, kGreen, MakeRGB(9, 9, 9), MakeRGB(250, 240, 1)});
  for (const auto& c : cases) {
    TIOParams p;
    p.BitsPerSample = c.Bits;
    p.SamplesPerPixel = c.Samples;
    p.BMP_Compression = c.Compression;
    p.BMP_Version = c.Version;
    const auto f = Write(b.get(), &p);
    // Five colours are in use, yet the written table has the full 16 or 256 entries of its depth.
    EXPECT_EQ(p.ColorMapCount(), 1 << c.Bits) << c.Name;
    auto r = Read(f, true);
    ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv8p) << c.Name;
    EXPECT_TRUE(SameColours(r.Bitmap.get(), b.get())) << c.Name;
  }
}

TEST(BmpWriter, ManyColoursAtFourBitsUseSixteenPaletteColours) {
  auto b = Gradient(40, 20);
  TIOParams p;
  p.BitsPerSample = 4;
  auto r = Read(Write(b.get(), &p));
  ASSERT_EQ(r.Params->ColorMapCount(), 16);
  // Every pixel is a palette colour, and the reduction stays near the original.
  Integer far = 0;
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 40; ++x) {
      // Pix needs 24-bit bitmaps, which is why this read is not native, unlike the one in the test
      // before.
      const TRGB c = Pix(r.Bitmap.get(), x, y), o = Pix(b.get(), x, y);
      EXPECT_NE(std::find(r.Params->ColorMap.begin(), r.Params->ColorMap.end(), c), r.Params->ColorMap.end());
      if (std::abs(c.r - o.r) + std::abs(c.g - o.g) + std::abs(c.b - o.b) > 150) ++far;
    }
  // Of 800 pixels fewer than 40, or 5 percent, may lie more than 150 from the source, summed over
  // the three channels.
  EXPECT_LT(far, 40);
}

TEST(BmpWriter, GreyAndMonoSourcesAtFourAndEightBits) {
  TZVBitmap g(4, 1, zv8g);
  const Byte levels[4] = {0, 17, 130, 255};
  std::memcpy(g.GetScanline(0), levels, 4);
  TIOParams p;
  p.BitsPerSample = 4;
  auto r = Read(Write(&g, &p), true);
  // Four greys fit sixteen entries: each keeps its own value (130 lies on no 16-level ramp).
  for (Integer x = 0; x < 4; ++x) {
    const Byte i = static_cast<Byte*>(r.Bitmap->GetScanline(0))[x];
    EXPECT_EQ(r.Params->ColorMap[i], MakeRGB(levels[x], levels[x], levels[x])) << x;
  }
  // More greys than entries take the nearest of sixteen levels from black to white.
  TZVBitmap ramp(256, 1, zv8g);
  for (Integer x = 0; x < 256; ++x) static_cast<Byte*>(ramp.GetScanline(0))[x] = Byte(x);
  auto rr = Read(Write(&ramp, &p), true);
  for (Integer x = 0; x < 256; ++x) {
    const Byte i = static_cast<Byte*>(rr.Bitmap->GetScanline(0))[x];
    // The nearest of sixteen levels 17 apart: for 130, (1950 + 127) / 255 is 8 and the level is
    // 136. The four-grey picture above had to keep 130 itself.
    EXPECT_EQ(std::as_const(rr.Params->ColorMap)[i].r, Byte((x * 15 + 127) / 255 * 17)) << x;
  }

  TZVBitmap m(10, 2, zv1g);
  static_cast<Byte*>(m.GetScanline(1))[0] = 0x81;
  TIOParams pm;
  pm.SamplesPerPixel = 1;
  auto rm = Read(Write(&m, &pm));
  EXPECT_TRUE(SameColours(rm.Bitmap.get(), &m));
}

TEST(BmpWriter, PaletteIndexesPastFifteenAreReducedAtFourBits) {
  // Entries 200 and 201 in use: their colours survive instead of indexes cut to four bits.
  TZVBitmap b(6, 2, zv8p);
  // Entry 8 is green on purpose: 200 cut to its low four bits is 8, so a writer that cut indexes
  // would turn red into green.
  b.SetPaletteEntry(200, kRed);
  b.SetPaletteEntry(201, kBlue);
  b.SetPaletteEntry(8, kGreen);
  const Byte idx[6] = {200, 201, 8, 8, 201, 200};
  for (Integer y = 0; y < 2; ++y) std::memcpy(b.GetScanline(y), idx, 6);
  TIOParams p;
  p.BitsPerSample = 4;
  auto r = Read(Write(&b, &p));
  EXPECT_TRUE(SameColours(r.Bitmap.get(), &b));
}

TEST(BmpWriter, OneBitFromColourKeepsTwoColoursOrConvertsToBlackAndWhite) {
  // Exactly two colours: the darker (blue) is entry 0.
  auto two = Colours(9, 3, {kRed, kBlue});
  TIOParams p;
  p.BitsPerSample = 1;
  auto r = Read(Write(two.get(), &p));
  ASSERT_EQ(p.ColorMapCount(), 2);
  // Blue must come first although red is the first colour in the picture, so the order follows
  // brightness and not appearance.
  EXPECT_EQ(p.ColorMap[0], kBlue);
  EXPECT_EQ(p.ColorMap[1], kRed);
  EXPECT_EQ(r.Params->ColorMap[1], kRed);
  // The two colours come back as a two-entry palette image.
  ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(r.Bitmap->GetPaletteUsed(), 2);
  EXPECT_TRUE(SameColours(r.Bitmap.get(), two.get()));

  // Three colours: a black and white image with the palette black, white.
  auto three = Colours(9, 3, {MakeRGB(10, 10, 10), MakeRGB(240, 240, 240), MakeRGB(30, 20, 10)});
  TIOParams p3;
  p3.BitsPerSample = 1;
  auto r3 = Read(Write(three.get(), &p3));
  EXPECT_EQ(p3.ColorMap[0], MakeRGB(0, 0, 0));
  EXPECT_EQ(p3.ColorMap[1], MakeRGB(255, 255, 255));
  ASSERT_EQ(r3.Bitmap->GetPixelFormat(), zv1g);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 9; ++x)
      EXPECT_EQ(r3.Bitmap->GetPixelAsRGB(x, y).r == 255, three->GetPixelAsRGB(x, y).r == 240) << x << "," << y;
}

namespace {
// Stands for a full disk: a write that would pass 40 bytes stores nothing and returns 0, while
// smaller ones before it succeed.
class TShortStream : public TMemoryStream {
 public:
  Int64 Write(const void* Buffer, Int64 Count) override {
    if (Size() + Count > 40) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }
};
}  // namespace

TEST(BmpWriter, ShortWriteSetsTheAbortFlag) {
  auto b = Gradient(4, 4);
  TIOParams p;
  TShortStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // The file would take 14 + 40 + 48 = 102 bytes, so some write is refused however the writer
  // divides its output. The failure has to arrive in the flag and not as an exception.
  WriteBMPStream(&s, *b, &p, false, pr);
  EXPECT_TRUE(abort);
}

}  // namespace zvt_bmp_test
