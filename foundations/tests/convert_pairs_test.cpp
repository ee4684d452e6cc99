// Every ordered pair of pixel formats, from one small fixture per source format.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include "zvcms.h"
#include "zvcolors.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace zvt_convert_pairs_test {

namespace {

using Px = std::vector<double>;

// The source fixture: three pixels in a row (white, black, a middle value) and what the
// source's own rule to 24 bits makes of each.
struct Fixture {
  TZVPixelFormat Format;
  std::function<void(TZVBitmap&)> Fill;
  std::function<TRGB(TZVBitmap&, Integer)> As24;  // the source's 24-bit equivalent of pixel x
};

// Stores V as pixel X of row 0. T must have exactly the size of one pixel of the format, since the
// byte offset is X * sizeof(T); memcpy keeps this valid for three-byte pixels that start at odd
// addresses.
template <class T>
void Put(TZVBitmap& B, Integer X, const T& V) {
  std::memcpy(static_cast<Byte*>(B.GetScanline(0)) + Int64(X) * Int64(sizeof(T)), &V, sizeof(T));
}
template <class T>
T Get(TZVBitmap& B, Integer X) {
  T v;
  std::memcpy(&v, static_cast<Byte*>(B.GetScanline(0)) + Int64(X) * Int64(sizeof(T)), sizeof(T));
  return v;
}

// The three channels differ, so a swapped channel shows up. The integer grey of this colour is
// (200*21 + 100*71 + 50*8) / 100 = 117.
const TRGB kMid = MakeRGB(200, 100, 50);
const TRGB kWhite = MakeRGB(255, 255, 255), kBlack = MakeRGB(0, 0, 0);

Integer Grey(const TRGB& c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }
// Each channel is widened by 257 first, which takes 255 exactly to 65535, and the division by 1000
// is an integer one that drops the remainder: kMid gives 30184650 / 1000 = 30184.
double Grey16(const TRGB& c) { return (c.r * 257 * 212 + c.g * 257 * 713 + c.b * 257 * 75) / 1000; }
// The sum is taken in long double and rounded to float once; without that cast the exact
// comparison with a stored float could fail.
double GreyF(const TRGB& c) { return float((c.r * 0.2126L + c.g * 0.7152L + c.b * 0.0722L) / 255); }
const Byte kM0[3] = {0, 48, 12};  // dither matrix entries of columns 0..2 on row 0

// A pixel of the target, read as numbers.
Px Read(TZVBitmap& B, Integer X) {
  switch (B.PixelFormat()) {
    case zv1g: return {double(GetBitMsbFirst(B.GetScanline(0), X))};
    case zv8p: {
      const TRGB c = B.Palette()[Get<Byte>(B, X)];
      return {double(c.r), double(c.g), double(c.b)};
    }
    case zv8g: return {double(Get<Byte>(B, X))};
    case zv16g: return {double(Get<Word>(B, X))};
    case zv24RGB: {
      const TRGB c = Get<TRGB>(B, X);
      return {double(c.r), double(c.g), double(c.b)};
    }
    case zv32f: return {double(Get<float>(B, X))};
    case zvCMYK: {
      const DWord v = Get<DWord>(B, X);
      return {double(v & 255), double((v >> 8) & 255), double((v >> 16) & 255), double(v >> 24)};
    }
    case zvRGB48: {
      const TRGB48 w = Get<TRGB48>(B, X);
      return {double(w.r), double(w.g), double(w.b)};
    }
    case zvCIELab: {
      const TZVCIELab l = Get<TZVCIELab>(B, X);
      return {double(l.L), double(l.a), double(l.b)};
    }
    case zv32RGBA: {
      // Blue is in the lowest byte and red in bits 16 to 23; the result is reordered to red,
      // green, blue, alpha to match From24.
      const DWord v = Get<DWord>(B, X);
      return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255), double(v >> 24)};
    }
    default: return {};
  }
}

// What the 24-bit rules make of colour c at column x (row 0).
Px From24(TZVPixelFormat T, const TRGB& c, Integer X) {
  switch (T) {
    // The grey is cut to a level of 0 to 63, and a pixel is white when its matrix entry is below
    // that level: kMid in column 2 has level 117 >> 2 = 29, and 12 < 29 gives 1, while black has
    // level 0 and stays 0.
    case zv1g: return {double(kM0[X] < (Grey(c) >> 2))};
    case zv8p: return {double(c.r), double(c.g), double(c.b)};  // few colours: the exact list
    case zv8g: return {double(Grey(c))};
    case zv16g: return {Grey16(c)};
    case zv24RGB: return {double(c.r), double(c.g), double(c.b)};
    case zv32f: return {GreyF(c)};
    case zvCMYK: {
      const DWord v = RGBToCMYK(PackedFromRGB(c));
      return {double(v & 255), double((v >> 8) & 255), double((v >> 16) & 255), double(v >> 24)};
    }
    case zvRGB48: return {c.r * 257.0, c.g * 257.0, c.b * 257.0};
    case zvCIELab: {
      TZVCIELab l;
      RGBToCIELab(l, c);
      return {double(l.L), double(l.a), double(l.b)};
    }
    // A 24-bit colour carries no alpha, so the expected pixel is fully opaque.
    case zv32RGBA: return {double(c.r), double(c.g), double(c.b), 255};
    default: return {};
  }
}

TRGB Cmyk24(DWord v) {
  TRGB c;
  CMYKToRGB(v, c);
  return c;
}
TRGB Lab24(TZVCIELab l) {
  TRGB c;
  CIELabToRGB(c, l);
  return c;
}

const DWord kCmyk[3] = {0xFFFFFFFF, 0x00000000, 0xFF3264C8};
const TZVCIELab kLab[3] = {{255, 0, 0}, {0, 0, 0}, {128, 20, -30}};
// In the third pixel the low bytes do not repeat the high ones. Shifting right by 8 gives 200,
// 100, 50, while 0xC8FF itself is 51455 and not 200 * 257 = 51400, so a pair that keeps all 16
// bits can be told from one that goes through 24 bits.
const TRGB48 kRgb48[3] = {{65535, 65535, 65535}, {0, 0, 0}, {0xC8FF, 0x6401, 0x3280}};

std::vector<Fixture> Fixtures() {
  // A one-bit source has no middle value, so its pixels 0 and 2 are both white. The expected
  // middle greys are cut, not rounded: 4660 >> 8 is 18, and 0.3f * 255 is about 76.5, which
  // becomes 76.
  return {
      {zv1g, [](TZVBitmap& b) { b.Fill(0); SetBitMsbFirst(b.GetScanline(0), 0, 1); SetBitMsbFirst(b.GetScanline(0), 2, 1); },
       [](TZVBitmap&, Integer x) { return x == 1 ? kBlack : kWhite; }},
      {zv8p,
       [](TZVBitmap& b) {
         b.Palette()[0] = kBlack;
         b.Palette()[1] = kWhite;
         b.Palette()[5] = kMid;
         Put<Byte>(b, 0, 1); Put<Byte>(b, 1, 0); Put<Byte>(b, 2, 5);
       },
       [](TZVBitmap&, Integer x) { return x == 0 ? kWhite : x == 1 ? kBlack : kMid; }},
      {zv8g, [](TZVBitmap& b) { Put<Byte>(b, 0, 255); Put<Byte>(b, 1, 0); Put<Byte>(b, 2, 128); },
       [](TZVBitmap&, Integer x) { const Byte v = x == 0 ? 255 : x == 1 ? 0 : 128; return MakeRGB(v, v, v); }},
      {zv16g, [](TZVBitmap& b) { Put<Word>(b, 0, 65535); Put<Word>(b, 1, 0); Put<Word>(b, 2, 4660); },
       [](TZVBitmap&, Integer x) { const Byte v = x == 0 ? 255 : x == 1 ? 0 : 4660 >> 8; return MakeRGB(v, v, v); }},
      {zv24RGB, [](TZVBitmap& b) { Put(b, 0, kWhite); Put(b, 1, kBlack); Put(b, 2, kMid); },
       [](TZVBitmap&, Integer x) { return x == 0 ? kWhite : x == 1 ? kBlack : kMid; }},
      {zv32f, [](TZVBitmap& b) { Put<float>(b, 0, 1.0f); Put<float>(b, 1, 0.0f); Put<float>(b, 2, 0.3f); },
       [](TZVBitmap&, Integer x) { const Byte v = x == 0 ? 255 : x == 1 ? 0 : Byte(0.3f * 255.0); return MakeRGB(v, v, v); }},
      {zvCMYK, [](TZVBitmap& b) { for (int i = 0; i < 3; ++i) Put<DWord>(b, i, kCmyk[i]); },
       [](TZVBitmap&, Integer x) { return Cmyk24(kCmyk[x]); }},
      {zvRGB48, [](TZVBitmap& b) { for (int i = 0; i < 3; ++i) Put(b, i, kRgb48[i]); },
       [](TZVBitmap&, Integer x) { return MakeRGB(Byte(kRgb48[x].r >> 8), Byte(kRgb48[x].g >> 8), Byte(kRgb48[x].b >> 8)); }},
      {zvCIELab, [](TZVBitmap& b) { for (int i = 0; i < 3; ++i) Put(b, i, kLab[i]); },
       [](TZVBitmap&, Integer x) { return Lab24(kLab[x]); }},
      {zv32RGBA,
       [](TZVBitmap& b) { Put<DWord>(b, 0, 0x07FFFFFF); Put<DWord>(b, 1, 0xC8000000); Put<DWord>(b, 2, 0x09C86432); },
       [](TZVBitmap&, Integer x) { return x == 0 ? kWhite : x == 1 ? kBlack : kMid; }},
  };
}

// Pairs whose own rule differs from going through 24 bits, on pixel X.
struct Direct {
  TZVPixelFormat From, To;
  Px Mid;
  Integer X = 2;
};
// Examples of the gap to the 24-bit route: grey 4660 stays 4660 in 48 bits, against 18 * 257 =
// 4626, and float 0.3 becomes 19660 in 16 bits, against 76 * 257 = 19532.
const Direct kDirect[] = {
    // 16-bit grey 4660 (0x1234)
    {zv16g, zv1g, {double(12 < (4660 >> 10))}},
    {zv16g, zv32f, {double(float(4660 / 65535.0L))}},
    {zv16g, zvRGB48, {4660, 4660, 4660}},
    // float 0.3
    {zv32f, zv16g, {double(Integer(0.3f * 65535.0))}},
    {zv32f, zvRGB48, {double(Integer(0.3f * 65535.0)), double(Integer(0.3f * 65535.0)), double(Integer(0.3f * 65535.0))}},
    // 48-bit 0xC8FF, 0x6401, 0x3280
    {zvRGB48, zv16g, {double((0xC8FF * 212 + 0x6401 * 713 + 0x3280 * 75) / 1000)}},
    {zvRGB48, zv32f,
     {double(float((0xC8FF * 0.2126L / 256 + 0x6401 * 0.7152L / 256 + 0x3280 * 0.0722L / 256) / 255))}},
    {zv8g, zv32f, {double(float(128 / 255.0L))}},
    // 48-bit white to float divides by 256 x 255, a little above 1
    {zvRGB48, zv32f, {double(float((65535 * 0.2126L / 256 + 65535 * 0.7152L / 256 + 65535 * 0.0722L / 256) / 255))}, 0},
};

TEST(ConvertPairs, EveryOrderedPairFollowsItsRule) {
  auto* s = GetGlobalSettings();
  const bool cms = s->CMYKColorManagement;
  // The setting is global and the expected CMYK colours are computed by library calls inside the
  // loop, so it is switched off before either side runs and put back at the end.
  s->CMYKColorManagement = false;
  for (const Fixture& f : Fixtures()) {
    TZVBitmap src(3, 1, f.Format);
    f.Fill(src);
    for (int t = zv1g; t < kZVPixelFormatCount; ++t) {
      const auto to = TZVPixelFormat(t);
      if (to == f.Format) continue;  // equal formats convert nothing (see the copy tests)
      ASSERT_NE(ZVConvertRowProcFor(f.Format, to), nullptr);
      TZVBitmap dst(3, 1, to);
      // A new bitmap starts with mode 1, which needs the threshold hook, so the mode has to be
      // changed before the conversion.
      dst.OneBitConversion = 0;  // ordered dither
      ZVCopyConvert(&src, &dst);
      EXPECT_EQ(src.PixelFormat(), f.Format) << "the source must not change";
      for (Integer x = 0; x < 3; ++x) {
        // The 24-bit result is the default and a matching kDirect entry replaces it; the column is
        // part of the match because 48-bit to float is listed twice.
        Px want = From24(to, f.As24(src, x), x);
        for (const Direct& d : kDirect)
          if (d.From == f.Format && d.To == to && d.X == x) want = d.Mid;
        EXPECT_EQ(Read(dst, x), want) << "from " << int(f.Format) << " to " << t << " pixel " << x;
      }
    }
  }
  s->CMYKColorManagement = cms;
}

TEST(ConvertPairs, TableHasARoutineForEveryPairAndNoneForNone) {
  // Equal formats are included here: the table also has a routine for a format paired with itself.
  for (int a = 0; a < kZVPixelFormatCount; ++a)
    for (int b = 0; b < kZVPixelFormatCount; ++b)
      EXPECT_EQ(ZVConvertRowProcFor(TZVPixelFormat(a), TZVPixelFormat(b)) != nullptr, a != zvNone && b != zvNone);
}

}  // namespace

}  // namespace zvt_convert_pairs_test
