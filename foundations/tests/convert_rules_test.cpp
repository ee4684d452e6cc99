// Conversion rules beyond single pixels: dither, display range, narrowing, threshold hook,
// float normalisation, format preferences, grey test and copies from platform bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include "Graphics.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace zvt_convert_rules_test {

namespace {

template <class T>
void PutAt(TZVBitmap& B, Integer X, Integer Y, const T& V) {
  std::memcpy(static_cast<Byte*>(B.GetScanline(Y)) + Int64(X) * Int64(sizeof(T)), &V, sizeof(T));
}
template <class T>
T GetAt(TZVBitmap& B, Integer X, Integer Y) {
  T v;
  std::memcpy(&v, static_cast<Byte*>(B.GetScanline(Y)) + Int64(X) * Int64(sizeof(T)), sizeof(T));
  return v;
}

// A grey of 128 gives level 128 >> 2 = 32, and a pixel turns white when its 8 x 8 matrix entry is
// below the level, so the entries 0 to 31 make exactly 32 white pixels. Four blocks are counted to
// show that the pattern repeats in both directions.
TEST(ConvertRules, OrderedDitherOfMidGreyWhitensHalfOfEachBlock) {
  TZVBitmap src(16, 16, zv8g);
  src.Fill(128);  // level 32
  TZVBitmap dst(16, 16, zv1g);
  dst.OneBitConversion = 0;
  ZVCopyConvert(&src, &dst);
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 2; ++bx) {
      int white = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) white += GetBitMsbFirst(dst.GetScanline(by * 8 + y), bx * 8 + x);
      EXPECT_EQ(white, 32);
    }
}

TEST(ConvertRules, OtherOneBitModesWriteNothing) {
  TZVBitmap src(8, 1, zv8g);
  src.Fill(255);
  TZVBitmap dst(8, 1, zv1g);
  dst.Fill(0);
  // Neither 0 (dither) nor 1 (threshold). The source is all white and the target all black, so one
  // written pixel would change the byte that holds the whole row.
  dst.OneBitConversion = 7;
  ZVCopyConvert(&src, &dst);
  EXPECT_EQ(static_cast<Byte*>(dst.GetScanline(0))[0], 0);
}

TEST(ConvertRules, DisplayRangeStretchesGreyAndIsResetOnTheTarget) {
  TZVBitmap src(5, 1, zv8g);
  const Byte in[5] = {50, 100, 150, 200, 250};
  for (int x = 0; x < 5; ++x) PutAt<Byte>(src, x, 0, in[x]);
  TZVBitmap dst(5, 1, zv24RGB);
  dst.DisplayRangeMin = 100;
  dst.DisplayRangeMax = 200;
  ZVCopyConvert(&src, &dst);
  // The stretch is (v - 100) * 255 / (200 - 100) cut to an integer: 150 gives 127.5 and so 127,
  // while 50 and 250 fall outside the range and are clamped to 0 and 255.
  const Byte want[5] = {0, 0, 127, 255, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetAt<TRGB>(dst, x, 0), MakeRGB(want[x], want[x], want[x])) << x;
  // Minimum and maximum both 0 mean no range. The target pixels are already stretched, so a range
  // left here could stretch them a second time.
  EXPECT_EQ(dst.DisplayRangeMin, 0);
  EXPECT_EQ(dst.DisplayRangeMax, 0);

  // The source's range applies when the target has none, and stays on the source.
  src.DisplayRangeMin = 100;
  src.DisplayRangeMax = 200;
  TZVBitmap dst2(5, 1, zv24RGB);
  ZVCopyConvert(&src, &dst2);
  EXPECT_EQ(GetAt<TRGB>(dst2, 2, 0).r, 127);
  EXPECT_EQ(src.DisplayRangeMax, 200);

  // Through 24 bits the source's own range applies; a target range does not.
  TZVBitmap lab(5, 1, zvCIELab), rgbFirst(5, 1, zv24RGB), labWant(5, 1, zvCIELab);
  // With 0 to 50 in effect each of the five inputs would come out white, so a range taken from the
  // target would be noticed.
  lab.DisplayRangeMin = 0;
  lab.DisplayRangeMax = 50;
  ZVCopyConvert(&src, &lab);
  // This relies on the conversion before it having left the source's range in place.
  ZVCopyConvert(&src, &rgbFirst);
  ZVCopyConvert(&rgbFirst, &labWant);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetAt<TRGB>(lab, x, 0), GetAt<TRGB>(labWant, x, 0)) << x;

  // In place, the container's own range applies and is reset.
  ZVConvertInPlace(&src, zv24RGB);
  EXPECT_EQ(src.PixelFormat(), zv24RGB);
  EXPECT_EQ(GetAt<TRGB>(src, 3, 0).r, 255);
  EXPECT_EQ(src.DisplayRangeMin, 0);
  EXPECT_EQ(src.DisplayRangeMax, 0);
}

TEST(ConvertRules, FractionalDisplayRangeNeverWrapsWhiteToBlack) {
  TZVBitmap src(1, 1, zv16g);
  PutAt<Word>(src, 0, 0, 200);
  TZVBitmap dst(1, 1, zv24RGB);
  dst.DisplayRangeMin = 100.7;  // lo = 100, span 99.3: 200 stretches past 255
  dst.DisplayRangeMax = 200;
  ZVCopyConvert(&src, &dst);
  // 100 * 255 / 99.3 is about 256.8; cut to 256 and stored in a byte without a clamp, it would
  // become 0.
  EXPECT_EQ(GetAt<TRGB>(dst, 0, 0).r, 255);
}

// The inputs are above the range, below it, not a number and exactly at the top. Clamping has to
// happen before the cast, since converting NaN or an out-of-range float to an integer is undefined
// in C++; NaN is expected to end as 0. One channel is checked per colour target.
TEST(ConvertRules, NarrowingFloatClampsToTheTargetRange) {
  const float values[] = {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  const Integer want8[] = {255, 0, 0, 255};
  const Integer want16[] = {65535, 0, 0, 65535};
  TZVBitmap src(4, 1, zv32f);
  for (int x = 0; x < 4; ++x) PutAt<float>(src, x, 0, values[x]);
  TZVBitmap g8(4, 1, zv8g), g16(4, 1, zv16g), rgb(4, 1, zv24RGB), w48(4, 1, zvRGB48), rgba(4, 1, zv32RGBA);
  for (TZVBitmap* d : {&g8, &g16, &rgb, &w48, &rgba}) ZVCopyConvert(&src, d);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(GetAt<Byte>(g8, x, 0), want8[x]) << x;
    EXPECT_EQ(GetAt<Word>(g16, x, 0), want16[x]) << x;
    EXPECT_EQ(GetAt<TRGB>(rgb, x, 0).g, want8[x]) << x;
    EXPECT_EQ(GetAt<TRGB48>(w48, x, 0).b, want16[x]) << x;
    EXPECT_EQ(GetAt<DWord>(rgba, x, 0) & 0xFF, DWord(want8[x])) << x;
  }
}

// Both pairs go through a 24-bit intermediate, which has to be a separate image, or the source
// would come back with its format and pixels changed.
TEST(ConvertRules, ConversionsThroughTwentyFourBitsLeaveTheSourceAlone) {
  TZVBitmap src(4, 2, zv1g);
  src.Fill(1);
  TZVBitmap cmyk(4, 2, zvCMYK);
  ZVCopyConvert(&src, &cmyk);
  EXPECT_EQ(src.PixelFormat(), zv1g);

  TZVBitmap lab(4, 2, zvCIELab);
  lab.Fill(clRed);
  const Byte before = static_cast<Byte*>(lab.GetScanline(0))[0];
  TZVBitmap pal(4, 2, zv8p);
  ZVCopyConvert(&lab, &pal);
  EXPECT_EQ(lab.PixelFormat(), zvCIELab);
  EXPECT_EQ(static_cast<Byte*>(lab.GetScanline(0))[0], before);
}

const TZVBitmap* gHookSource = nullptr;
Integer gHookThreshold = 0;
// The format is stored during the call because the source can be a temporary image that is gone
// when ZVCopyConvert returns. After that gHookSource may be compared but not dereferenced.
TZVPixelFormat gHookFormat = zvNone;
void FakeThreshold(const TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold, TZVProgressRecord&) {
  gHookSource = Source;
  gHookThreshold = Threshold;
  gHookFormat = Source->PixelFormat();
  Dest->Fill(1);
}

TEST(ConvertRules, ThresholdGoesThroughTheProcessingHook) {
  TZVBitmap src(4, 4, zv24RGB);
  src.Fill(clGray);
  TZVBitmap dst(4, 4, zv1g);  // OneBitConversion 1 after construction: threshold
  ASSERT_EQ(dst.OneBitConversion, 1);
  // The hook is shared by the whole process, so the old value is kept and put back at the end. The
  // ASSERT above comes before the first change, so a failure there cannot leave the hook altered.
  const auto saved = ZVThresholdTo1BitHook;
  ZVThresholdTo1BitHook = nullptr;
  EXPECT_THROW(ZVCopyConvert(&src, &dst), EZVException);

  ZVThresholdTo1BitHook = FakeThreshold;
  ZVCopyConvert(&src, &dst);
  EXPECT_EQ(gHookSource, &src);
  EXPECT_EQ(gHookThreshold, -1);

  // 48-bit sources are thresholded from a 24-bit copy.
  TZVBitmap wide(4, 4, zvRGB48);
  wide.Fill(clWhite);
  ZVCopyConvert(&wide, &dst);
  EXPECT_NE(gHookSource, &wide);
  EXPECT_EQ(gHookFormat, zv24RGB);
  EXPECT_EQ(wide.PixelFormat(), zvRGB48);
  ZVThresholdTo1BitHook = saved;
}

TEST(ConvertRules, AlphaPlaneComesAlongAndSizesMustMatch) {
  TZVBitmap src(3, 2, zv32RGBA);
  src.Fill(clBlue);
  src.SetAlpha(1, 1, 77);
  TZVBitmap dst(3, 2, zv24RGB);
  ZVCopyConvert(&src, &dst);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(1, 1), 77);

  ZVConvertInPlace(&src, zv24RGB);
  EXPECT_EQ(src.PixelFormat(), zv24RGB);
  ASSERT_TRUE(src.HasAlphaChannel());
  EXPECT_EQ(src.GetAlpha(1, 1), 77);
  EXPECT_EQ(src.GetPixelAsRGB(0, 0), MakeRGB(0, 0, 255));

  TZVBitmap other(4, 2, zv8g);
  // A marker value: the widths 4 and 3 differ, so neither pixels nor the alpha plane may arrive,
  // and no error is raised.
  other.Fill(9);
  ZVCopyConvert(&src, &other);  // different size: nothing
  EXPECT_EQ(GetAt<Byte>(other, 0, 0), 9);
  EXPECT_FALSE(other.HasAlphaChannel());
}

TEST(ConvertRules, ColourToPaletteBuildsTheQuantizedPalette) {
  TZVBitmap src(64, 64, zv24RGB);
  // Each of the 4096 pixels has its own colour, so 16 palette entries cannot hold them exactly and
  // the conversion has to choose representatives.
  for (Integer y = 0; y < 64; ++y)
    for (Integer x = 0; x < 64; ++x) PutAt(src, x, y, MakeRGB(Byte(x * 4), Byte(y * 4), Byte((x + y) * 2)));
  TZVBitmap dst(64, 64, zv8p);
  dst.SetPaletteUsed(16);
  ZVCopyConvert(&src, &dst);
  // Every pixel maps to a palette entry near its colour.
  for (Integer y = 0; y < 64; y += 9)
    for (Integer x = 0; x < 64; x += 7) {
      const TRGB c = dst.Palette()[GetAt<Byte>(dst, x, y)];
      const TRGB s = GetAt<TRGB>(src, x, y);
      EXPECT_LT(std::abs(c.r - s.r) + std::abs(c.g - s.g) + std::abs(c.b - s.b), 160) << x << "," << y;
    }
}

// Each value becomes (v - min) / (max - min). For -3 and -1 a maximum that started at 0 would give
// 2/3 in place of 1, and for 2 and 2 the span is 0, so the division has to be skipped.
TEST(ConvertRules, NormalizeFloatRange) {
  struct Case { float a, b, wantA, wantB; };
  const Case cases[] = {
      {0.25f, 0.75f, 0, 1},
      {0, 1, 0, 1},
      {-3, -1, 0, 1},  // all negative
      {2, 2, 2, 2},    // no range: unchanged
  };
  for (const Case& c : cases) {
    TZVBitmap b(2, 1, zv32f);
    PutAt<float>(b, 0, 0, c.a);
    PutAt<float>(b, 1, 0, c.b);
    ZVNormalizeFloatRange(&b);
    EXPECT_FLOAT_EQ(GetAt<float>(b, 0, 0), c.wantA) << c.a;
    EXPECT_FLOAT_EQ(GetAt<float>(b, 1, 0), c.wantB) << c.b;
  }
}

TEST(ConvertRules, PreferredFormats) {
  // Builds the allowed set as a mask with bit number f set for format f; an empty mask makes the
  // function return the source format itself.
  auto bits = [](std::initializer_list<TZVPixelFormat> l) {
    unsigned m = 0;
    for (auto f : l) m |= 1u << f;
    return m;
  };
  struct Case { TZVPixelFormat from; unsigned allowed; TZVPixelFormat want; };
  const Case cases[] = {
      {zv1g, bits({zv24RGB, zv8g}), zv8g},
      {zv16g, bits({zv24RGB, zv8g}), zv8g},
      {zvCMYK, bits({zv24RGB, zv8g}), zv24RGB},
      {zv8p, bits({zv16g}), zv16g},  // not in the list: highest allowed format
      {zv32f, 0, zv32f},
      {zv24RGB, bits({zv24RGB}), zv24RGB},
  };
  for (const Case& c : cases) EXPECT_EQ(ZVPreferredPixelFormat(c.from, c.allowed), c.want) << int(c.from);
}

TEST(ConvertRules, OnlyGreyPixels) {
  TZVBitmap rgb(2, 1, zv24RGB);
  rgb.Fill(clGray);
  EXPECT_TRUE(ZVHasOnlyGrayPixels(&rgb));
  rgb.SetPixel24(1, 0, MakeRGB(1, 2, 2));
  EXPECT_FALSE(ZVHasOnlyGrayPixels(&rgb));
  TZVBitmap pal(2, 1, zv8p);
  EXPECT_TRUE(ZVHasOnlyGrayPixels(&pal));
  // No pixel is changed here: for palette images the answer comes from the palette entries,
  // whether or not a pixel uses them.
  pal.Palette()[200] = MakeRGB(0, 0, 1);
  EXPECT_FALSE(ZVHasOnlyGrayPixels(&pal));
  TZVBitmap cmyk(2, 1, zvCMYK);
  EXPECT_TRUE(ZVHasOnlyGrayPixels(&cmyk));
}

TEST(ConvertRules, CopyFromEveryPlatformBitmapFormat) {
  struct Case { TPixelFormat pf; TZVPixelFormat want; };
  const Case cases[] = {{pf1bit, zv1g}, {pf4bit, zv8p}, {pf8bit, zv8p}, {pf15bit, zv24RGB}, {pf16bit, zv24RGB},
                        {pf24bit, zv24RGB}, {pf32bit, zv32RGBA}, {pfDevice, zv24RGB}};
  const TColor colours[3] = {clWhite, clBlack, clRed};
  for (const Case& c : cases) {
    TBitmap bmp(3, 2, c.pf);
    for (int x = 0; x < 3; ++x) bmp.SetPixelColor(x, 1, colours[x]);
    TZVBitmap b;
    ZVCopyFromTBitmap(&b, &bmp);
    ASSERT_EQ(b.PixelFormat(), c.want) << int(c.pf);
    ASSERT_EQ(b.Width(), 3);
    for (int x = 0; x < 3; ++x) {
      // The expected colour is read back from the platform bitmap, because formats such as pf1bit
      // cannot store red and keep some other colour.
      const TRGB want = ColorToRGBRecord(bmp.GetPixelColor(x, 1));
      TRGB got = c.want == zv8p ? b.Palette()[GetAt<Byte>(b, x, 1)] : b.GetPixelAsRGB(x, 1);
      if (c.pf == pf15bit || c.pf == pf16bit) {  // low bits are dropped
        EXPECT_EQ(got.r >> 3, want.r >> 3) << int(c.pf) << " " << x;
        EXPECT_EQ(got.b >> 3, want.b >> 3) << int(c.pf) << " " << x;
      } else {
        EXPECT_EQ(got, want) << int(c.pf) << " " << x;
      }
    }
  }
  // A two-colour table that is not black and white gives palette indexes.
  TBitmap two(2, 1, pf1bit);
  // TRGBQuad lists blue, green, red, so entry 0 is red and entry 1 is green.
  const TRGBQuad table[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
  two.SetDIBColorTable(0, 2, table);
  two.SetPixelValue(1, 0, 1);
  TZVBitmap b;
  ZVCopyFromTBitmap(&b, &two);
  ASSERT_EQ(b.PixelFormat(), zv8p);
  EXPECT_EQ(GetAt<Byte>(b, 1, 0), 1);
  EXPECT_EQ(b.Palette()[0], MakeRGB(255, 0, 0));

  TBitmap custom(2, 2, pfCustom);
  TZVBitmap untouched(1, 1, zv8g);
  ZVCopyFromTBitmap(&untouched, &custom);
  EXPECT_EQ(untouched.Width(), 1);
}

TEST(ConvertRules, PlatformBitmapToGrey) {
  TBitmap src(2, 1, pf24bit);
  src.SetPixelColor(0, 0, TColorFromRGB(200, 100, 50));
  src.SetPixelColor(1, 0, clWhite);
  TBitmap dst;
  ZVConvertTBitmapToGray(&src, &dst);
  EXPECT_EQ(dst.PixelFormat(), pf8bit);
  EXPECT_EQ(static_cast<const Byte*>(dst.ScanLine(0))[0], (200 * 21 + 100 * 71 + 50 * 8) / 100);
  EXPECT_EQ(static_cast<const Byte*>(dst.ScanLine(0))[1], 255);
}

}  // namespace

namespace {

// Rows of file storage are lent one at a time: conversions and copies must not hold two.
TEST(ConvertRules, FileStorageRowsConvertAndCopy) {
  auto fileImage = [](Integer W, Integer H, TZVPixelFormat F) {
    auto b = std::make_unique<TZVBitmap>();
    // Threshold and location have to be set before Allocate, which chooses the storage; with a
    // threshold of 0 even this tiny image goes to a file.
    b->FileStorageThreshold = 0;
    b->SetLocation(zvFile);
    b->Allocate(W, H, F);
    return b;
  };
  auto src = fileImage(5, 4, zv24RGB);
  ASSERT_TRUE(src->HasFileStorage());
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 5; ++x) src->SetPixel24(x, y, MakeRGB(Byte(x * 50), Byte(y * 60), 7));
  auto grey = fileImage(5, 4, zv8g);
  ZVCopyConvert(src.get(), grey.get());
  EXPECT_EQ(grey->GetPixel8(4, 3), (200 * 21 + 180 * 71 + 7 * 8) / 100);

  ZVConvertInPlace(src.get(), zvRGB48);
  TRGB48 w;
  src->GetPixel48(4, 3, w);
  EXPECT_EQ(w, MakeRGB48(200 * 257, 180 * 257, 7 * 257));

  // Source and target squares overlap in pixel (1, 1). Its old grey 53 has to reach (2, 2) before
  // the 0 from (0, 0) overwrites it; a plain top-down copy would put 0 in both.
  grey->CopyRectTo(grey.get(), 0, 0, 1, 1, 2, 2, false);  // within one file-stored image
  EXPECT_EQ(grey->GetPixel8(1, 1), (0 * 21 + 0 * 71 + 7 * 8) / 100);
  EXPECT_EQ(grey->GetPixel8(2, 2), (50 * 21 + 60 * 71 + 7 * 8) / 100);
}

}  // namespace

namespace {

TEST(ConvertRules, IndexesPastAShortPaletteReadBlack) {
  TZVBitmap src(2, 1, zv8p);
  // Only indexes 0 and 1 have entries now, so pixel value 200 must be bounds-checked rather than
  // read beyond the vector.
  src.Palette().resize(2);
  src.Palette()[1] = MakeRGB(9, 9, 9);
  static_cast<Byte*>(src.GetScanline(0))[0] = 1;
  static_cast<Byte*>(src.GetScanline(0))[1] = 200;
  TZVBitmap dst(2, 1, zv24RGB);
  ZVCopyConvert(&src, &dst);
  EXPECT_EQ(dst.GetPixelAsRGB(0, 0), MakeRGB(9, 9, 9));
  EXPECT_EQ(dst.GetPixelAsRGB(1, 0), MakeRGB(0, 0, 0));
}

}  // namespace

}  // namespace zvt_convert_rules_test
