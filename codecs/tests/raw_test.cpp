/*
 * Feeds small byte sequences to ReadRawBitmapStream and checks the pixels that come out. Raw data
 * says nothing about itself, so each test gives the layout from outside: size and pixel format as
 * arguments, channel order, planes, row alignment, header size and text or binary form in a
 * TIOParams. ReadRaw joins these to a stream and returns the outcome of the run with the bitmap,
 * so a test can look at either. Expected values are worked out by hand, except in the last test,
 * which compares with ImageMagick's output.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "pil_support.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "zvraw.h"
#include "zvxBitmaps.h"

namespace zvt_raw_test {

namespace {
using namespace codecio;

struct TRawCase {
  TRun Run;
  std::unique_ptr<TZVBitmap> Bitmap;
};

// The bitmap is zeroed before the read, so a pixel the reader never reaches is known to be 0; the
// short-stream check relies on this.
TRawCase ReadRaw(const std::vector<Byte>& Data, Integer W, Integer H, TZVPixelFormat Format, TIOParams& P) {
  TRawCase c;
  c.Bitmap = std::make_unique<TZVBitmap>(W, H, Format);
  c.Bitmap->Fill(0);
  c.Run = RunOn(Data, [&](TStream* S, TZVProgressRecord& Pr) { ReadRawBitmapStream(S, c.Bitmap.get(), &P, Pr); });
  return c;
}

// Copies the characters without a closing zero byte, so the last number is ended by the end of the
// stream.
std::vector<Byte> Text(const std::string& S) { return std::vector<Byte>(S.begin(), S.end()); }

TEST(RawReader, BytesInEveryArrangement) {
  TIOParams p;
  // Interleaved red, green, blue.
  TRawCase rgb = ReadRaw({10, 20, 30, 40, 50, 60}, 2, 1, zv24RGB, p);
  ASSERT_FALSE(rgb.Run.Aborted) << rgb.Run.Error;
  EXPECT_EQ(Rgb(*rgb.Bitmap, 0, 0), MakeRGB(10, 20, 30));
  EXPECT_EQ(Rgb(*rgb.Bitmap, 1, 0), MakeRGB(40, 50, 60));
  p.BMPRAW_ChannelOrder = 1;
  EXPECT_EQ(Rgb(*ReadRaw({10, 20, 30}, 1, 1, zv24RGB, p).Bitmap, 0, 0), MakeRGB(30, 20, 10));
  // Planar 2 x 2: four red bytes, four green, four blue.
  p.BMPRAW_ChannelOrder = 0, p.BMPRAW_Planes = 1;
  // Pixel (1, 1) is the fourth sample of each plane, hence 4, 14 and 24.
  TRawCase planar = ReadRaw({1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}, 2, 2, zv24RGB, p);
  EXPECT_EQ(Rgb(*planar.Bitmap, 0, 0), MakeRGB(1, 11, 21));
  EXPECT_EQ(Rgb(*planar.Bitmap, 1, 1), MakeRGB(4, 14, 24));
  // Planar 16-bit colour, blue first.
  p.BMPRAW_ChannelOrder = 1;
  // Each sample is two bytes, low byte first: 1, 0 is 1. The first plane is blue, so red is 3.
  TRawCase deep = ReadRaw({1, 0, 2, 0, 3, 0}, 1, 1, zvRGB48, p);
  EXPECT_EQ(static_cast<const TRGB48*>(deep.Bitmap->constScanLine(0))[0], (TRGB48{3, 2, 1}));
  // Rows aligned to 32 bits: a 3-pixel grey row takes 4 bytes; a header is skipped first.
  TIOParams a;
  // 3 pixels of 8 bits make 24 bits, rounded up to 32; the 99 that ends each row is padding and
  // must not become a pixel.
  a.BMPRAW_RowAlign = 32, a.BMPRAW_HeaderSize = 100;
  std::vector<Byte> data(100, 0xEE);
  data.insert(data.end(), {1, 2, 3, 99, 4, 5, 6, 99});
  TRawCase aligned = ReadRaw(data, 3, 2, zv8g, a);
  EXPECT_EQ(aligned.Bitmap->GetPixel8(0, 1), 4);
  EXPECT_EQ(aligned.Bitmap->GetPixel8(2, 1), 6);
  // A stream that ends early leaves the rest as it was, without an error.
  TIOParams s;
  // Four bytes are needed and two are given: row 0 is filled, row 1 keeps its zeros.
  TRawCase shortData = ReadRaw({7, 7}, 2, 2, zv8g, s);
  EXPECT_FALSE(shortData.Run.Aborted);
  EXPECT_EQ(shortData.Bitmap->GetPixel8(1, 0), 7);
  EXPECT_EQ(shortData.Bitmap->GetPixel8(1, 1), 0);
}

TEST(RawReader, DecimalAndHexadecimalText) {
  TIOParams d;
  d.BMPRAW_DataFormat = 1;
  // Leading blanks, the comma and the semicolon all act as separators.
  TRawCase dec = ReadRaw(Text("  12,34;255"), 3, 1, zv8g, d);
  EXPECT_EQ(dec.Bitmap->GetPixel8(0, 0), 12);
  EXPECT_EQ(dec.Bitmap->GetPixel8(1, 0), 34);
  EXPECT_EQ(dec.Bitmap->GetPixel8(2, 0), 255);
  // "1.5" is two numbers; a 16-bit sample keeps 16 bits; reals are read as numbers.
  TRawCase split = ReadRaw(Text("1.5 70000"), 3, 1, zv16g, d);
  EXPECT_EQ(split.Bitmap->GetPixel16(1, 0), 5);
  // 70000 - 65536 = 4464 is what remains in 16 bits.
  EXPECT_EQ(split.Bitmap->GetPixel16(2, 0), Word(70000));
  EXPECT_FLOAT_EQ(ReadRaw(Text("x 42"), 1, 1, zv32f, d).Bitmap->GetPixel32f(0, 0), 42.0f);
  TRawCase bits = ReadRaw(Text("1 0 3"), 3, 1, zv1g, d);
  EXPECT_TRUE(White(*bits.Bitmap, 0, 0));
  EXPECT_FALSE(White(*bits.Bitmap, 1, 0));
  EXPECT_TRUE(White(*bits.Bitmap, 2, 0));

  TIOParams h;
  h.BMPRAW_DataFormat = 2;
  TRawCase hex = ReadRaw(Text("FF 0a 1B"), 3, 1, zv8g, h);
  EXPECT_EQ(hex.Bitmap->GetPixel8(0, 0), 255);
  // The lowercase a is not taken as a digit: it ends the number at 0 and adds no sample of its
  // own, since the next pixel is 1B.
  EXPECT_EQ(hex.Bitmap->GetPixel8(1, 0), 0);
  EXPECT_EQ(hex.Bitmap->GetPixel8(2, 0), 0x1B);
  // Hexadecimal text is refused for real samples, while decimal text is accepted above.
  TRawCase real = ReadRaw(Text("FF"), 1, 1, zv32f, h);
  EXPECT_TRUE(real.Run.Aborted);
  EXPECT_NE(real.Run.Error.find("Format unsupported"), std::string::npos);
}

TEST(RawReader, LayoutsItCannotReadAreRefused) {
  struct Case {
    const char* Name;
    Integer Align, Header;
    TZVPixelFormat Format;
  };
  // Each case departs from a readable 8-bit grey layout in one respect, so a refusal can be traced
  // to it.
  for (const Case& c : {Case{"alignment 12", 12, 0, zv8g}, Case{"alignment 0", 0, 0, zv8g},
                        Case{"negative header", 8, -5, zv8g}, Case{"Lab pixels", 8, 0, zvCIELab}}) {
    TIOParams p;
    p.BMPRAW_RowAlign = c.Align, p.BMPRAW_HeaderSize = c.Header;
    TRawCase r = ReadRaw({1, 2, 3, 4}, 2, 2, c.Format, p);
    EXPECT_TRUE(r.Run.Aborted) << c.Name;
    EXPECT_TRUE(r.Run.Raised) << c.Name;
  }
}

TEST(RawReader, ImageMagicksRawSamplesReadBack) {
  if (MagickConvert().empty()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  const std::string png = pilcheck::Temp("raw.png"), out = pilcheck::Temp("raw.bin"), ref = pilcheck::Temp("raw.rgb");
  ASSERT_TRUE(RunMagick("-size 5x3 plasma:fractal -seed 7 '" + png + "'"));
  // The expected pixels come from the PNG itself, so the test need not know what the plasma looks
  // like.
  const std::vector<Byte> want = MagickRGB(png, ref);
  struct Case {
    const char* Coder;
    TZVPixelFormat Format;
    Byte Order;
  };
  for (const Case& c : {Case{"rgb", zv24RGB, 0}, Case{"bgr", zv24RGB, 1}}) {
    ASSERT_TRUE(RunMagick("'" + png + "' -depth 8 " + c.Coder + ":'" + out + "'"));
    TIOParams p;
    p.BMPRAW_ChannelOrder = c.Order;
    TRawCase r = ReadRaw(pilcheck::Slurp(out), 5, 3, c.Format, p);
    EXPECT_TRUE(SamePixels(*r.Bitmap, want)) << c.Coder;
  }
  // Planar: ImageMagick's "-interlace plane" writes the red plane, then green, then blue.
  ASSERT_TRUE(RunMagick("'" + png + "' -depth 8 -interlace plane rgb:'" + out + "'"));
  TIOParams planar;
  planar.BMPRAW_Planes = 1;
  EXPECT_TRUE(SamePixels(*ReadRaw(pilcheck::Slurp(out), 5, 3, zv24RGB, planar).Bitmap, want));
  // 16-bit samples, least significant byte first.
  ASSERT_TRUE(RunMagick("'" + png + "' -depth 16 -endian LSB rgb:'" + out + "'"));
  TIOParams deep;
  TRawCase d = ReadRaw(pilcheck::Slurp(out), 5, 3, zvRGB48, deep);
  const TRGB48 first = static_cast<const TRGB48*>(d.Bitmap->constScanLine(0))[0];
  // 65535 / 255 = 257, so dividing by 257 brings a 16-bit sample to the 8-bit scale; the tolerance
  // of 1 allows for rounding.
  EXPECT_NEAR(first.r / 257.0, want[0], 1.0);  // the same sample at 16 bits
  EXPECT_NEAR(first.b / 257.0, want[2], 1.0);
  // With equal red and blue, the two checks above could not tell a swapped channel order.
  EXPECT_NE(first.r, first.b);
  std::remove(png.c_str());
  std::remove(out.c_str());
}

}  // namespace

}  // namespace zvt_raw_test
