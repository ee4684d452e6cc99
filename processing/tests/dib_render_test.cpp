/*
 * Tests the conversion of images to packed DIBs, the decoding of DIBs in palette, bit-field and
 * YUV layouts back to images, and drawing onto canvases and other bitmaps. Most decoding tests
 * build a block by hand with Header and Put32, change single fields, and compare pixels with
 * values worked out beforehand. Expected colours appear in two orders: TRGB lists blue, green,
 * red, while a TColor number holds red in its lowest byte. The fixture installs the processing
 * hooks before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "Canvas.h"
#include "Graphics.h"
#include "radudizproc_dib.h"
#include "radudizproc_hooks.h"
#include "radudizproc_reduce.h"
#include "radudizproc_resample.h"
#include "zvcolors.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace zvt_dib_render_test {


class DibTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallProcessingHooks(); }
};

namespace {

Integer LE32(const Byte* P) { return Integer(ZVLoadLE32(P)); }
// Writes four bytes at At without a bounds check, so the vector must already reach At + 4.
void Put32(std::vector<Byte>& D, size_t At, uint32_t V) { ZVStoreLE32(D.data() + At, V); }

// A DIB header of 40 bytes with room for Extra bytes after it.
std::vector<Byte> Header(Integer W, Integer H, Integer Bits, uint32_t Compression, size_t Extra) {
  // All fields not set below stay zero, including the image size and the number of colours used.
  // Extra must cover whatever follows the header: colour table, masks and padded rows.
  std::vector<Byte> d(40 + Extra, 0);
  Put32(d, 0, 40);
  Put32(d, 4, uint32_t(W));
  Put32(d, 8, uint32_t(H));
  d[12] = 1;
  d[14] = Byte(Bits);
  Put32(d, 16, Compression);
  return d;
}

// The first character lands in the lowest byte, as it would lie in memory in a little-endian
// header. The Byte casts keep a negative char from spreading its sign over the upper bits.
uint32_t Code(const char* S) { return uint32_t(Byte(S[0])) | Byte(S[1]) << 8 | Byte(S[2]) << 16 | uint32_t(Byte(S[3])) << 24; }

TEST_F(DibTest, ImageToDibLayout) {
  TZVBitmap b(3, 2, zv24RGB);
  b.SetPixel24(0, 0, TRGB{1, 2, 3});  // top-left
  b.SetPixel24(2, 1, TRGB{7, 8, 9});  // bottom-right
  const TZVPackedDIB dib = _CopyBitmaptoDIBEx(&b, 0, 0, 0, 0, 300, 300);
  // A row of 3 pixels is 9 bytes, padded to 12. Pixels start right after the 40-byte header, so
  // the 4 further bytes counted here lie behind the two rows.
  ASSERT_EQ(dib.size(), 44u + 12 * 2);
  EXPECT_EQ(LE32(&dib[0]), 40);
  EXPECT_EQ(LE32(&dib[4]), 3);
  EXPECT_EQ(LE32(&dib[8]), 2);
  EXPECT_EQ(dib[14], 24);
  // Resolution is stored in pixels per metre: 300 / 0.0254 = 11811.02, stored as 11811.
  EXPECT_EQ(LE32(&dib[24]), 11811);
  // Bottom row first; 3 padding bytes per row.
  EXPECT_EQ(std::vector<Byte>(dib.begin() + 40 + 6, dib.begin() + 40 + 9), (std::vector<Byte>{7, 8, 9}));
  EXPECT_EQ(std::vector<Byte>(dib.begin() + 52, dib.begin() + 55), (std::vector<Byte>{1, 2, 3}));

  TZVBitmap f(2, 2, zv32f);
  f.Fill(0.5);
  EXPECT_EQ(_CopyBitmaptoDIBEx(&f, 0, 0, 0, 0, 96, 96)[14], 24);
  // The rectangle is cut to the image.
  const TZVPackedDIB cut = _CopyBitmaptoDIBEx(&b, 1, 0, 50, 50, 96, 96);
  // Starting at column 1 of 3, only 2 of the 50 requested columns exist; both rows remain.
  EXPECT_EQ(LE32(&cut[4]), 2);
  EXPECT_EQ(LE32(&cut[8]), 2);
  // A one-bit image keeps its bits from any start column, round trip included.
  TZVBitmap bw(10, 1, zv1g);
  std::memset(bw.GetScanline(0), 0, 4);
  static_cast<Byte*>(bw.GetScanline(0))[0] = 0x21;  // bits 2 and 7
  const TZVPackedDIB part = _CopyBitmaptoDIBEx(&bw, 2, 0, 10, 1, 96, 96);
  // The part starts at column 2, so bits 2 and 7 move to 0 and 5, giving 10000100 = 0x84. The data
  // lies behind a table of two 4-byte colours, hence the offset of 8.
  EXPECT_EQ(part[40 + 8], 0x84);  // bit 0 and bit 5 of the run
  TZVBitmap back;
  EXPECT_EQ(CopyPackedDIBToBitmap(part.data(), Int64(part.size()), &back), 1);
  EXPECT_EQ(back.PixelFormat(), zv1g);
  EXPECT_EQ(static_cast<Byte*>(back.GetScanline(0))[0], 0x84);
}

TEST_F(DibTest, DibToImageByKind) {
  // 1 bit: a white first table entry complements every bit.
  for (bool whiteFirst : {false, true}) {
    // The extra bytes are two table entries of 4 bytes each and one row of 8 pixels, padded from 1
    // byte to 4.
    std::vector<Byte> d = Header(8, 1, 1, 0, 8 + 4);
    if (whiteFirst) std::memset(&d[40], 255, 3);
    else std::memset(&d[44], 255, 3);
    d[48] = 0xF0;
    TZVBitmap b;
    ASSERT_EQ(CopyPackedDIBToBitmap(d.data(), Int64(d.size()), &b), 1);
    EXPECT_EQ(static_cast<Byte*>(b.GetScanline(0))[0], whiteFirst ? 0x0F : 0xF0);
  }
  // 4 bits, width 5: all five pixels.
  std::vector<Byte> d4 = Header(5, 1, 4, 0, 64 + 4);
  for (int i = 0; i < 16; ++i) d4[40 + 4 * i] = Byte(i * 10);  // blue = 10 i
  // The high half of each byte is the left pixel, so the indexes read 1, 2, 3, 4, 5 and the last
  // half byte is unused. Pixel x then has blue (x + 1) * 10.
  d4[104] = 0x12, d4[105] = 0x34, d4[106] = 0x50;
  TZVBitmap b4;
  CopyPackedDIBToBitmap(d4.data(), Int64(d4.size()), &b4);
  for (Integer x = 0; x < 5; ++x) EXPECT_EQ(b4.GetPixelAsRGB(x, 0).b, (x + 1) * 10) << x;
  // 16 bits 5-5-5: 0x7FFF gives 248 in every channel.
  std::vector<Byte> d16 = Header(1, 1, 16, 0, 4);
  // Each channel holds 31, and 31 * 8 = 248: the five bits are shifted up, not stretched to 255.
  d16[40] = 0xFF, d16[41] = 0x7F;
  TZVBitmap b16;
  CopyPackedDIBToBitmap(d16.data(), Int64(d16.size()), &b16);
  EXPECT_EQ(b16.GetPixelAsRGB(0, 0), (TRGB{248, 248, 248}));
  // Bit fields with a zero and an over-wide mask: channel 0, and the top 8 bits.
  std::vector<Byte> dbf = Header(1, 1, 32, 3, 12 + 4);
  Put32(dbf, 40, 0), Put32(dbf, 44, 0x00FFFF00), Put32(dbf, 48, 0xFF);
  Put32(dbf, 52, 0x00ABCD12);
  TZVBitmap bbf;
  CopyPackedDIBToBitmap(dbf.data(), Int64(dbf.size()), &bbf);
  EXPECT_EQ(bbf.GetPixelAsRGB(0, 0), (TRGB{0x12, 0xCD, 0xAB}));  // 32 bits take bytes as they are
  std::vector<Byte> d16f = Header(1, 1, 16, 3, 12 + 4);
  // The green mask covers all 16 bits, so the value 0xAB34 is reduced to its top 8 bits, 0xAB. Red
  // and blue have empty masks and come out as 0.
  Put32(d16f, 40, 0), Put32(d16f, 44, 0xFFFF), Put32(d16f, 48, 0);
  d16f[52] = 0x34, d16f[53] = 0xAB;
  TZVBitmap b16f;
  CopyPackedDIBToBitmap(d16f.data(), Int64(d16f.size()), &b16f);
  EXPECT_EQ(b16f.GetPixelAsRGB(0, 0), (TRGB{0, 0xAB, 0}));
  // Orientation of the YUV layouts: "cyuv" first row at the bottom, "UYVY" at the top.
  for (const char* code : {"cyuv", "UYVY"}) {
    // The header has no bytes after it, because the pixel data is passed as a separate block.
    std::vector<Byte> hdr = Header(2, 2, 16, Code(code), 0);
    const std::vector<Byte> bits = {128, 235, 128, 235, 128, 16, 128, 16};  // white row, black row
    TZVBitmap y;
    CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &y, bits.data(), Int64(bits.size()));
    // The white row comes first in the data, so the row where it appears shows which way up the
    // layout is read.
    const bool bottom = std::string(code) == "cyuv";
    EXPECT_GT(y.GetPixelAsRGB(0, bottom ? 1 : 0).g, 200) << code;
    EXPECT_LT(y.GetPixelAsRGB(0, bottom ? 0 : 1).g, 30) << code;
  }
}

TEST_F(DibTest, EveryYuvLayoutDecodesAUniformFrame) {
  struct Case {
    const char* Code;
    Integer Width, Bytes;  // frame width and data size for two rows
  };
  // Data sizes follow from the layout: UYVY uses 2 bytes per pixel, so 2 x 2 takes 8; I420 stores
  // 4 luma bytes and one byte for each of two chroma planes, 6 in all.
  const Case cases[] = {
      {"IYU1", 4, 12}, {"IYU2", 1, 6},  {"UYVY", 2, 8},  {"UYNV", 2, 8},  {"cyuv", 2, 8},
      {"YVYU", 2, 8},  {"YUY2", 2, 8},  {"YUNV", 2, 8},  {"Y41P", 8, 24}, {"Y211", 4, 8},
      {"YV12", 2, 6},  {"I420", 2, 6},  {"IYUV", 2, 6},
  };
  Byte grey[3];
  VideoYCbCrToRGB(180, 128, 128, grey);
  for (const Case& c : cases) {
    // A frame of one byte value throughout decodes to one colour in every layout; one byte
    // short is refused.
    std::vector<Byte> hdr = Header(c.Width, 2, 16, Code(c.Code), 0);
    // Luma and chroma bytes share one value in each frame, so the check works without knowing
    // where a layout keeps them.
    std::vector<Byte> lumaOnly(size_t(c.Bytes), 180), chromaOnly(size_t(c.Bytes), 128);
    TZVBitmap a, b;
    CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &a, lumaOnly.data(), c.Bytes);
    CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &b, chromaOnly.data(), c.Bytes);
    ASSERT_EQ(a.Width(), c.Width) << c.Code;
    ASSERT_EQ(a.Height(), 2) << c.Code;
    // Every pixel of a uniform frame is the same colour.
    for (TZVBitmap* f : {&a, &b})
      for (Integer y = 0; y < 2; ++y)
        for (Integer x = 0; x < c.Width; ++x) EXPECT_EQ(f->GetPixelAsRGB(x, y), f->GetPixelAsRGB(0, 0)) << c.Code;
    EXPECT_THROW(CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &a, lumaOnly.data(), c.Bytes - 1), EZVException)
        << c.Code;
  }
  // The integer YUY2 rule: Y 235, neutral chroma is white; the studio-range rule agrees on grey.
  std::vector<Byte> hdr = Header(2, 1, 16, Code("YUY2"), 0);
  const std::vector<Byte> white = {235, 128, 235, 128}, mid = {180, 128, 180, 128};
  TZVBitmap w;
  CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &w, white.data(), 4);
  EXPECT_EQ(w.GetPixelAsRGB(1, 0), (TRGB{255, 255, 255}));
  CopyPackedDIBToBitmap(hdr.data(), Int64(hdr.size()), &w, mid.data(), 4);
  // The integer rule gives (298 * 164 + 128) / 256 = 49000 / 256, which is 191 after truncation.
  EXPECT_EQ(w.GetPixelAsRGB(0, 0).g, (298 * (180 - 16) + 128) / 256);
  std::vector<Byte> uy = Header(2, 1, 16, Code("UYVY"), 0);
  // UYVY puts chroma before luma, the reverse of YUY2, so the same grey needs its bytes swapped.
  const std::vector<Byte> uyvy = {128, 180, 128, 180};
  CopyPackedDIBToBitmap(uy.data(), Int64(uy.size()), &w, uyvy.data(), 4);
  EXPECT_EQ(w.GetPixelAsRGB(0, 0), (TRGB{grey[0], grey[1], grey[2]}));
}

TEST_F(DibTest, RefusesBlocksThatDoNotHoldWhatTheyClaim) {
  struct Case {
    const char* Name;
    std::vector<Byte> Dib;
  };
  // Takes the block by value, so each case changes one field of its own copy and good8 stays
  // intact.
  auto with = [](std::vector<Byte> d, size_t at, uint32_t v) {
    Put32(d, at, v);
    return d;
  };
  // A full table of 256 entries takes 1024 bytes, and two rows of 2 pixels are padded to 4 bytes
  // each. Nothing is left over, so removing a single byte makes the pixel data short.
  const std::vector<Byte> good8 = Header(2, 2, 8, 0, 1024 + 8);
  // The fields changed are the header size at 0, width at 4, height at 8, compression at 16 and
  // colours used at 32. The I420 case offers 3 bytes where a 4 x 4 frame needs 16 + 4 + 4 = 24.
  const Case cases[] = {
      {.Name = "short block", .Dib = std::vector<Byte>(20, 0)},
      {.Name = "header size too small", .Dib = with(good8, 0, 12)},
      {.Name = "header size past the block", .Dib = with(good8, 0, 5000)},
      {.Name = "zero width", .Dib = with(good8, 4, 0)},
      {.Name = "zero height", .Dib = with(good8, 8, 0)},
      {.Name = "huge size", .Dib = with(good8, 4, 0x7FFFFFFF)},
      {.Name = "colours used past 256", .Dib = with(good8, 32, 300)},
      {.Name = "pixel data short", .Dib = std::vector<Byte>(good8.begin(), good8.end() - 1)},
      {.Name = "table past the block", .Dib = Header(2, 2, 8, 0, 100)},
      {.Name = "masks past the block", .Dib = Header(1, 1, 16, 3, 4)},
      {.Name = "run-length", .Dib = with(good8, 16, 1)},
      {.Name = "YUV frame short", .Dib = Header(4, 4, 12, Code("I420"), 3)},
  };
  for (const Case& c : cases) {
    TZVBitmap b(3, 3, zv8g);
    EXPECT_THROW(CopyPackedDIBToBitmap(c.Dib.data(), Int64(c.Dib.size()), &b), EZVException) << c.Name;
    // The format of the target must survive the exception, so a block has to be checked before the
    // target is set up for it.
    EXPECT_EQ(b.PixelFormat(), zv8g) << c.Name;
  }
  TZVBitmap b;
  // A null block is not an error: the result is 0 and nothing is thrown, unlike a block that is
  // present but too short.
  EXPECT_EQ(CopyPackedDIBToBitmap(nullptr, 0, &b), 0);
}

TEST_F(DibTest, GammaTableAndSmallRoutines) {
  TZVBitmap b(2, 1, zv24RGB);
  b.SetPixel24(0, 0, TRGB{64, 0, 255});
  TZVPackedDIB dib = _CopyBitmaptoDIBEx(&b, 0, 0, 0, 0, 96, 96);
  const TZVPackedDIB original = dib;
  GammaCorrectPackedDIB(dib, 1);
  // A gamma of 1 must leave every byte as it was, with no rounding drift.
  EXPECT_EQ(dib, original);
  GammaCorrectPackedDIB(dib, 2);
  // Gamma 2 takes the square root of the level: 255 * sqrt(64 / 255) = 127.7, rounded to 128. 0
  // and 255 map to themselves.
  EXPECT_EQ(dib[40], 128);
  EXPECT_EQ(dib[42], 255);
  // Two pixels take 6 bytes of an 8-byte row, so offset 40 + 6 is the first padding byte.
  EXPECT_EQ(dib[46], original[46]);  // padding stays
  EXPECT_THROW(GammaCorrectPackedDIB(dib, 0), EZVException);
  EXPECT_THROW(GammaCorrectPackedDIB(dib, -1), EZVException);

  const TRGB pal[3] = {{10, 10, 10}, {20, 20, 20}, {20, 20, 20}};
  // Entries 1 and 2 are equal, so this also fixes that the first of several equally near entries
  // wins.
  EXPECT_EQ(FindNearestPaletteIndex(pal, 3, TRGB{19, 19, 19}), 1);
  EXPECT_EQ(FindNearestPaletteIndexL1(pal, 3, TRGB{30, 30, 30}), 1);
  // An empty palette gives index 0 as well, so a caller has to check the count before using the
  // index.
  EXPECT_EQ(FindNearestPaletteIndex(pal, 0, TRGB{}), 0);
  EXPECT_EQ(RGBToGrayLevel(0x00FF0000), 255 * 21 / 100);

  // A run of bits between arbitrary offsets keeps the bits around it.
  const Byte src[2] = {0b10110011, 0b11000000};
  Byte dst[2] = {0xFF, 0xFF};
  CopyBitRun(dst, src, 3, 2, 6, 2);  // 110011 into bits 3..8
  // The first three bits of the target stay 1, followed by 11001. The sixth bit of the run crosses
  // into the next byte, where it cannot be told from the ones around it.
  EXPECT_EQ(dst[0], 0b11111001);
  EXPECT_EQ(dst[1], 0b11111111);
  Byte one[2] = {0, 0};
  // The same run onto zeros makes that crossing visible: the last bit arrives as the top bit of
  // the second byte.
  CopyBitsOneByOne(one, src, 3, 2, 6);
  EXPECT_EQ(one[0], 0b00011001);
  EXPECT_EQ(one[1], 0b10000000);
  Byte px[6] = {1, 2, 3, 4, 5, 6};
  // The count is in pixels, not bytes: 2 pixels cover all 6 bytes.
  SwapRBInRow(px, 2);
  EXPECT_EQ(std::vector<Byte>(px, px + 6), (std::vector<Byte>{3, 2, 1, 6, 5, 4}));
}

TEST_F(DibTest, DrawsOntoACanvasStretched) {
  TZVBitmap b(2, 1, zv24RGB);
  b.SetPixel24(0, 0, TRGB{0, 0, 255});
  b.SetPixel24(1, 0, TRGB{255, 0, 0});
  const TZVPackedDIB dib = _CopyBitmaptoDIBEx(&b, 0, 0, 0, 0, 96, 96);
  TBitmap target(4, 2, pf24bit);
  auto ctx = OpenDrawDibContext();
  // Header and pixels are passed separately, so the pixel pointer and its length both skip the 40
  // header bytes. Each source pixel becomes a 2 x 2 block: columns 0 and 1 are red, 2 and 3 blue.
  ASSERT_TRUE(DrawDibToDC(ctx.get(), target.Canvas(), 0, 0, 4, 2, dib.data(), 40, dib.data() + 40,
                          Int64(dib.size()) - 40, 0, 0, 2, 1, 0));
  EXPECT_EQ(target.GetPixelColor(1, 1), TColor(0x0000FF));  // red, as TColor
  EXPECT_EQ(target.GetPixelColor(2, 0), TColor(0xFF0000));  // blue
  EXPECT_EQ(RealizeDrawDibPalette(ctx.get(), target.Canvas(), false), 0);
  EXPECT_TRUE(CloseDrawDibContext(ctx));
  // A missing context makes the call return false instead of throwing.
  EXPECT_FALSE(DrawDibToDC(nullptr, target.Canvas(), 0, 0, 4, 2, dib.data(), 40, nullptr, 0, 0, 0, 2, 1, 0));

  TZVDibbitmap raster;
  EXPECT_EQ(DrawPackedDIBToDibBitmap(dib.data(), Int64(dib.size()), &raster), 24);
  EXPECT_EQ(raster.GetWidth(), 2);
}

TEST_F(DibTest, RenderingFlattensACopyAndAppliesGamma) {
  TZVBitmap img(2, 2, zv24RGB);
  img.Fill(0x0000FF);  // red
  img.GetAlphaChannel()->Fill(128);
  TBitmap canvasBitmap(2, 2, pf24bit);
  // A second render would come out differently if the first had flattened the image itself or
  // blended over the earlier canvas content. Red over white at alpha 128 leaves 255 - 128 = 127 =
  // 0x7F in green and blue.
  for (int pass = 0; pass < 2; ++pass) {
    img.RenderToCanvas(canvasBitmap.Canvas(), 0, 0, 2, 2, rfNone, 0, clWhite, false);
    // Half red over white, the same on the second render.
    EXPECT_EQ(canvasBitmap.GetPixelColor(1, 1), TColor(0x7F7FFF)) << pass;
  }
  EXPECT_TRUE(img.HasAlphaChannel());
  EXPECT_EQ(img.GetAlpha(0, 0), 128);
  EXPECT_EQ(img.GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));

  // Fit: the largest rectangle of the image's proportions, centred in the box.
  TBitmap box(8, 8, pf24bit);
  box.Canvas()->Brush()->SetColor(TColor(0x808080));
  box.Canvas()->FillRect(TRect{0, 0, 8, 8});
  TZVBitmap wide(4, 2, zv24RGB);
  wide.Fill(0x0000FF);
  // A 4 x 2 image in an 8 x 8 box is doubled to 8 x 4 and centred, leaving (8 - 4) / 2 = 2 rows
  // above and below. Rows 2 to 5 are drawn and the grey outside them is not touched.
  wide.RenderToCanvas(box.Canvas(), 0, 0, 8, 8, rfNone, 0, clWhite, true);
  EXPECT_EQ(box.GetPixelColor(0, 1), TColor(0x808080));
  EXPECT_EQ(box.GetPixelColor(0, 2), TColor(0x0000FF));
  EXPECT_EQ(box.GetPixelColor(7, 5), TColor(0x0000FF));
  EXPECT_EQ(box.GetPixelColor(7, 6), TColor(0x808080));

  TZVBitmap grey(2, 2, zv24RGB);
  grey.Fill(0x404040);  // 64 in every channel
  grey.RenderToCanvas(canvasBitmap.Canvas(), 0, 0, 2, 2, rfNone, 2, clWhite, false);
  EXPECT_EQ(canvasBitmap.GetPixelColor(0, 0), TColor(0x808080));
  // A uniform image is unchanged by resampling, so the filtered path must give the same gamma
  // result, 64 to 128, as the unfiltered one.
  grey.RenderToCanvas(canvasBitmap.Canvas(), 0, 0, 2, 2, rfTriangle, 2, clWhite, false);
  EXPECT_EQ(canvasBitmap.GetPixelColor(1, 1), TColor(0x808080));
}

TEST_F(DibTest, FilteredDrawIsTheResampledImageDrawnOneToOne) {
  TZVBitmap src(4, 3, zv24RGB);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) src.SetPixel24(x, y, TRGB{Byte(40 * x), Byte(60 * y), Byte(x * y * 9)});
  TZVBitmap expected(7, 5, zv24RGB);
  _ResampleEx(&src, &expected, nullptr, rfTriangle, nullptr, nullptr, nullptr);
  TZVBitmap dest(9, 6, zv24RGB);
  // The target rectangle starts at (1, 1), so target pixel (x + 1, y + 1) is compared with pixel
  // (x, y) of the separately resampled image.
  ASSERT_TRUE(src.StretchDrawTo(&dest, 1, 1, 7, 5, 0, 0, 4, 3, false, 255, rfTriangle, zvboNormal, 1));
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 7; ++x)
      EXPECT_EQ(dest.GetPixelAsRGB(x + 1, y + 1), expected.GetPixelAsRGB(x, y)) << x << "," << y;

  // The alpha plane is resampled with the pixels: a transparent source leaves the destination.
  src.GetAlphaChannel()->Fill(0);
  TZVBitmap kept(9, 6, zv24RGB);
  kept.Fill(0x112233);
  ASSERT_TRUE(src.StretchDrawTo(&kept, 1, 1, 7, 5, 0, 0, 4, 3, true, 255, rfTriangle, zvboNormal, 1));
  EXPECT_EQ(kept.GetPixelAsRGB(4, 3), (TRGB{0x11, 0x22, 0x33}));

  // Replacing with a filter is the resampled image copied 1:1.
  TZVBitmap replaced(9, 6, zv24RGB);
  ASSERT_TRUE(src.ResampleDrawTo(&replaced, 1, 1, 7, 5, 0, 0, 4, 3, rfTriangle, 255, 1));
  // The expected image was made before the source had an alpha plane. It still matches, because
  // the colours are resampled without being weighted by alpha.
  EXPECT_EQ(replaced.GetPixelAsRGB(3, 2), expected.GetPixelAsRGB(2, 1));
  EXPECT_EQ(replaced.GetAlpha(3, 2), 0);  // the source's transparent plane came along

  // Onto a canvas: what the canvas showed is blended under the source's alpha.
  TBitmap bmp(2, 1, pf24bit);
  // The canvas gets a known colour first, since the result depends on it: black at alpha 128 over
  // white leaves 255 - 128 = 127 = 0x7F in every channel.
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 2, 1});
  TZVBitmap black(2, 1, zv24RGB);
  black.Fill(0);
  black.GetAlphaChannel()->Fill(128);
  ASSERT_TRUE(black.StretchDrawToCanvas(bmp.Canvas(), 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, zvboNormal, 1));
  EXPECT_EQ(bmp.GetPixelColor(0, 0), TColor(0x7F7F7F));
}

}  // namespace

}  // namespace zvt_dib_render_test
