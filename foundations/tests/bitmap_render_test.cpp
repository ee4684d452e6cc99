#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>
#include "zvcms.h"
#include "zvcolors.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_render_test {

namespace {

// A w x 1 zv24RGB row whose blue byte is the column and green 7.
std::unique_ptr<TZVBitmap> Ramp(Integer W) {
  auto b = std::make_unique<TZVBitmap>(W, 1, zv24RGB);
  for (Integer x = 0; x < W; ++x) b->SetPixel24(x, 0, TRGB{Byte(x), 7, 0});
  return b;
}

std::vector<Integer> BlueRow(TZVBitmap& B) {
  std::vector<Integer> v;
  for (Integer x = 0; x < B.Width(); ++x) v.push_back(B.GetPixelAsRGB(x, 0).b);
  return v;
}

void Paint(TZVBitmap& D, TRGB C) {
  for (Integer y = 0; y < D.Height(); ++y)
    for (Integer x = 0; x < D.Width(); ++x) D.SetPixel24(x, y, C);
}

TEST(StretchDraw, ClipsTheStartRoundingAndTheEndTruncating) {
  struct Case {
    const char* Name;
    Integer SrcW, xDst, dxDst, dxSrc;
    std::vector<Integer> Expected;  // blue of the 10 destination columns (0 = untouched ones too)
  };
  const Case cases[] = {
      // 2:1 from x = -10: starts 20 columns further right.
      {.Name = "start 2:1", .SrcW = 40, .xDst = -10, .dxDst = 20, .dxSrc = 40,
       .Expected = {20, 22, 24, 26, 28, 30, 32, 34, 36, 38}},
      // Ending 5 past the right edge drops Trunc(5 x 2) = 10 source columns.
      {.Name = "end 2:1", .SrcW = 40, .xDst = 5, .dxDst = 10, .dxSrc = 20, .Expected = {0, 0, 0, 0, 0, 0, 2, 4, 6, 8}},
      // 1.5:1 from x = -3: Round(4.5) = 4 (half to even), then Trunc of the map.
      {.Name = "start 1.5:1", .SrcW = 30, .xDst = -3, .dxDst = 20, .dxSrc = 30,
       .Expected = {4, 5, 7, 8, 10, 11, 13, 14, 16, 17}},
      // 209 columns over 210, both cut to 10 by the edges: still the map's columns, not a copy.
      {.Name = "cut to one size, 209:210", .SrcW = 209, .xDst = -65, .dxDst = 210, .dxSrc = 209,
       .Expected = {65, 65, 66, 67, 68, 69, 70, 71, 72, 73}},
  };
  for (const Case& c : cases) {
    auto src = Ramp(c.SrcW);
    TZVBitmap dest(10, 1, zv24RGB);
  Paint(dest, TRGB{0, 0, 0});
    EXPECT_TRUE(src->StretchDrawTo(&dest, c.xDst, 0, c.dxDst, 1, 0, 0, c.dxSrc, 1, false, 255, rfNone, zvboNormal, 1));
    std::vector<Integer> expected = c.Expected;
    EXPECT_EQ(BlueRow(dest), expected) << c.Name;
  }
  // The end case leaves the first five columns alone (their 0 is the fill).
}

TEST(StretchDraw, BlendWeightsAndTheCopyOfAFullAlphaPlane) {
  struct Case {
    const char* Name;
    Integer Transparency;
    double Opacity;
    Integer Alpha;  // -1: no plane, 256: plane flagged Full
    Byte Src, Dst, Expected;
  };
  const Case cases[] = {
      {.Name = "halfway up", .Transparency = 128, .Opacity = 1, .Alpha = -1, .Src = 201, .Dst = 100, .Expected = 150},
      {.Name = "halfway down floors", .Transparency = 128, .Opacity = 1, .Alpha = -1, .Src = 0, .Dst = 101,
       .Expected = 50},
      {.Name = "opacity half is 127", .Transparency = 255, .Opacity = 0.5, .Alpha = -1, .Src = 255, .Dst = 0,
       .Expected = 126},
      {.Name = "alpha plane", .Transparency = 255, .Opacity = 1, .Alpha = 64, .Src = 255, .Dst = 0, .Expected = 63},
      {.Name = "alpha under transparency", .Transparency = 32, .Opacity = 1, .Alpha = 64, .Src = 255, .Dst = 0,
       .Expected = 31},
      // Opaque over anything is the opaque value, whether the plane is flagged Full (copied) or not
      // (blended); transparent over anything leaves what was there.
      {.Name = "opaque plane not flagged", .Transparency = 255, .Opacity = 1, .Alpha = 255, .Src = 255, .Dst = 0,
       .Expected = 255},
      {.Name = "opaque dark over light", .Transparency = 255, .Opacity = 1, .Alpha = 255, .Src = 3, .Dst = 250,
       .Expected = 3},
      {.Name = "full plane copies", .Transparency = 255, .Opacity = 1, .Alpha = 256, .Src = 255, .Dst = 0,
       .Expected = 255},
      {.Name = "transparent plane", .Transparency = 255, .Opacity = 1, .Alpha = 0, .Src = 255, .Dst = 77,
       .Expected = 77},
  };
  for (const Case& c : cases) {
    TZVBitmap src(2, 2, zv24RGB);
  Paint(src, TRGB{c.Src, c.Src, c.Src});
    if (c.Alpha >= 0) {
      src.GetAlphaChannel()->Fill(c.Alpha > 255 ? 255 : c.Alpha);
      src.GetAlphaChannel()->Full = c.Alpha > 255;
    }
    TZVBitmap dest(2, 2, zv24RGB);
  Paint(dest, TRGB{c.Dst, c.Dst, c.Dst});
    src.StretchDrawTo(&dest, 0, 0, 2, 2, 0, 0, 2, 2, true, c.Transparency, rfNone, zvboNormal, c.Opacity);
    EXPECT_EQ(dest.GetPixelAsRGB(1, 1).g, c.Expected) << c.Name;
  }
}

// A zv32RGBA drawing with its alpha in the fourth bytes draws exactly as its split into zv24RGB
// and an alpha plane; and the blend of plain 24-bit rows equals the general renderer's (which
// reused rows select: a 1:1 or shrinking map never repeats a source row). Enlarged, the general
// renderer would copy a repeated row's blend: the two blends are held to each other there.
TEST(StretchDraw, FourthByteAlphaAndPlainBlendMatchTheGeneralRenderer) {
  const Integer w = 23, h = 17;
  TZVBitmap rgba(w, h, zv32RGBA), split(w, h, zv24RGB);
  TZVBitmap* plane = split.GetAlphaChannel();
  plane->Full = false;
  uint32_t seed = 12345;
  auto next = [&] { return Byte((seed = seed * 1103515245u + 12345u) >> 16); };
  for (Integer y = 0; y < h; ++y) {
    auto* p = static_cast<Byte*>(rgba.GetScanline(y));
    auto* c = static_cast<Byte*>(split.GetScanline(y));
    auto* a = static_cast<Byte*>(plane->GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) p[4 * x + k] = c[3 * x + k] = next();
      const Byte v = next();
      // Clear, opaque and partial pixels; some rows in runs of clear and opaque pixels.
      Byte alpha = v < 60 ? 0 : v > 190 ? 255 : v;
      if (y % 4 == 1) alpha = (x / 9) % 2 ? 255 : 0;
      if (y % 4 == 3) alpha = x < 3 || x > 19 ? v : (x / 10) % 2 ? 0 : 255;
      // Rows of one partial alpha (a fill of partial opacity), blended 16 pixels at a time.
      if (y % 8 == 2) alpha = x < 20 ? 77 : 200;
      p[4 * x + 3] = a[x] = alpha;
    }
  }
  struct Case {
    const char* Name;
    Integer Transparency;
    double Opacity;
    TZVBlendOperation Operation;
    bool EnableAlpha;
    Integer xDst, yDst, dxDst, dyDst;
  };
  const Case cases[] = {
      {"plain", 255, 1, zvboNormal, true, 3, 2, w, h},
      {"opacity", 255, 0.45, zvboNormal, true, 3, 2, w, h},
      {"transparency", 90, 1, zvboNormal, true, -4, 5, w, h},
      {"shrunk", 200, 0.8, zvboNormal, true, 1, 1, 11, 9},
      {"multiply", 255, 1, zvboMultiply, true, 0, 0, w, h},
      {"screen half", 255, 0.5, zvboScreen, true, 2, -3, w, h},
      {"no alpha", 255, 1, zvboNormal, false, 0, 0, w, h},
      {"no alpha translucent", 120, 1, zvboNormal, false, 5, 5, w, h},
      {"enlarged", 255, 1, zvboNormal, true, -2, 1, 2 * w + 5, 2 * h - 3},
      {"enlarged translucent", 150, 0.7, zvboNormal, true, 1, -6, 3 * w, 2 * h},
      {"enlarged a hair", 255, 0.9, zvboNormal, true, 0, 0, w + 1, h + 1},
      {"no alpha enlarged", 120, 1, zvboNormal, false, 0, 0, 2 * w, 2 * h},
  };
  auto background = [&] {
    auto d = std::make_unique<TZVBitmap>(30, 25, zv24RGB);
    for (Integer y = 0; y < 25; ++y)
      for (Integer x = 0; x < 30; ++x) d->SetPixel24(x, y, TRGB{Byte(x * 8), Byte(y * 10), Byte(x * y)});
    return d;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto general = background(), plain = background(), straight = background();
    std::vector<Integer> mx, my;
    split.StretchDrawToEx(general.get(), mx, my, nullptr, c.xDst, c.yDst, c.dxDst, c.dyDst, 0, 0, w, h, c.EnableAlpha,
                          true, c.Transparency, rfNone, true, c.Operation, c.Opacity);
    split.StretchDrawToEx(plain.get(), mx, my, nullptr, c.xDst, c.yDst, c.dxDst, c.dyDst, 0, 0, w, h, c.EnableAlpha,
                          false, c.Transparency, rfNone, true, c.Operation, c.Opacity);
    bool needsSplit = true;
    EXPECT_TRUE(rgba.StretchDrawRGBAToEx(straight.get(), mx, my, nullptr, c.xDst, c.yDst, c.dxDst, c.dyDst, 0, 0, w,
                                         h, c.EnableAlpha, c.Transparency, rfNone, c.Operation, c.Opacity,
                                         needsSplit));
    EXPECT_FALSE(needsSplit);
    const bool repeats = c.dxDst > w || c.dyDst > h;
    for (Integer y = 0; y < 25; ++y)
      for (Integer x = 0; x < 30; ++x) {
        if (!repeats) {
          ASSERT_EQ(plain->GetPixelAsRGB(x, y), general->GetPixelAsRGB(x, y)) << x << "," << y;
        }
        ASSERT_EQ(straight->GetPixelAsRGB(x, y), plain->GetPixelAsRGB(x, y)) << x << "," << y;
      }
  }
  // A filter between different sizes is left to the split drawing, and nothing is drawn.
  auto untouched = background(), dest = background();
  std::vector<Integer> mx, my;
  bool needsSplit = false;
  EXPECT_TRUE(rgba.StretchDrawRGBAToEx(dest.get(), mx, my, nullptr, 0, 0, 11, 9, 0, 0, w, h, true, 255, rfFastLinear,
                                       zvboNormal, 1, needsSplit));
  EXPECT_TRUE(needsSplit);
  for (Integer y = 0; y < 25; ++y)
    for (Integer x = 0; x < 30; ++x) ASSERT_EQ(dest->GetPixelAsRGB(x, y), untouched->GetPixelAsRGB(x, y));
}

TEST(StretchDraw, EveryPixelFormatThroughItsColourRule) {
  struct Case {
    const char* Name;
    TZVPixelFormat Format;
    std::vector<Byte> Row;  // two pixels
    TRGB First, Second;
  };
  const float f1 = 0.5f, f2 = 2.0f;  // Trunc(127.5) = 127; Trunc(510) = 510, low byte 254
  std::vector<Byte> floats(8);
  std::memcpy(floats.data(), &f1, 4);
  std::memcpy(floats.data() + 4, &f2, 4);
  const Case cases[] = {
      {.Name = "1 bit", .Format = zv1g, .Row = {0x80}, .First = {255, 255, 255}, .Second = {0, 0, 0}},
      {.Name = "grey", .Format = zv8g, .Row = {9, 200}, .First = {9, 9, 9}, .Second = {200, 200, 200}},
      {.Name = "16-bit grey", .Format = zv16g, .Row = {0xFF, 0x12, 0x00, 0xAB}, .First = {0x12, 0x12, 0x12},
       .Second = {0xAB, 0xAB, 0xAB}},
      {.Name = "float", .Format = zv32f, .Row = floats, .First = {127, 127, 127}, .Second = {254, 254, 254}},
      {.Name = "48-bit high bytes", .Format = zvRGB48, .Row = {0, 1, 0, 2, 0, 3, 0xFF, 0x10, 0xFF, 0x20, 0xFF, 0x30},
       .First = {3, 2, 1}, .Second = {0x30, 0x20, 0x10}},
      {.Name = "32-bit ignores the fourth byte", .Format = zv32RGBA, .Row = {1, 2, 3, 0, 4, 5, 6, 99},
       .First = {1, 2, 3}, .Second = {4, 5, 6}},
  };
  for (const Case& c : cases) {
    TZVBitmap src(2, 1, c.Format);
    std::memcpy(src.GetScanline(0), c.Row.data(), c.Row.size());
    TZVBitmap dest(2, 1, zv24RGB);
  Paint(dest, TRGB{1, 1, 1});
    src.StretchDrawTo(&dest, 0, 0, 2, 1, 0, 0, 2, 1, false, 255, rfNone, zvboNormal, 1);
    EXPECT_EQ(dest.GetPixelAsRGB(0, 0), c.First) << c.Name;
    EXPECT_EQ(dest.GetPixelAsRGB(1, 0), c.Second) << c.Name;
  }

  // 48 bits with contrast 10 (C = 2): Trunc((v - 32768) x 2 + 32768) >> 8, clamped.
  TZVBitmap deep(1, 1, zvRGB48);
  const Word w[3] = {0x9000, 0x8000, 0x2000};  // red, green, blue
  std::memcpy(deep.GetScanline(0), w, 6);
  deep.Contrast = 10;
  TZVBitmap d48(1, 1, zv24RGB);
  deep.StretchDrawTo(&d48, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(d48.GetPixelAsRGB(0, 0), (TRGB{0, 0x80, 0xA0}));

  // A virtual source delivers each pixel itself.
  TZVBitmap virt;
  virt.OnGetPixel = [](TObject*, Integer X, Integer, void* P) {
    const TRGB c{Byte(50 * X), 1, 2};
    std::memcpy(P, &c, 3);
  };
  virt.Allocate(3, 1, zv24RGB);
  TZVBitmap dv(6, 1, zv24RGB);
  ASSERT_TRUE(virt.StretchDrawTo(&dv, 0, 0, 6, 1, 0, 0, 3, 1, false, 255, rfNone, zvboNormal, 1));
  EXPECT_EQ(BlueRow(dv), (std::vector<Integer>{0, 0, 50, 50, 100, 100}));

  // Palette entries; an empty palette draws nothing.
  TZVBitmap pal(2, 1, zv8p);
  pal.SetPaletteEntry(3, TRGB{10, 20, 30});
  pal.SetPixel8(0, 0, 3);
  TZVBitmap dest(2, 1, zv24RGB);
  Paint(dest, TRGB{1, 1, 1});
  pal.StretchDrawTo(&dest, 0, 0, 2, 1, 0, 0, 2, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(dest.GetPixelAsRGB(0, 0), (TRGB{10, 20, 30}));
  pal.Palette().clear();
  TZVBitmap untouched(2, 1, zv24RGB);
  Paint(untouched, TRGB{1, 1, 1});
  pal.StretchDrawTo(&untouched, 0, 0, 2, 1, 0, 0, 2, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(untouched.GetPixelAsRGB(0, 0), (TRGB{1, 1, 1}));

  // CMYK and CIELab go through the library's conversions.
  TZVBitmap cmyk(1, 1, zvCMYK);
  const Byte k[4] = {10, 200, 30, 40};
  std::memcpy(cmyk.GetScanline(0), k, 4);
  TRGB viaRow;
  CMYKRowToRGB(k, &viaRow, 1, nullptr);
  TZVBitmap d1(1, 1, zv24RGB);
  Paint(d1, TRGB{});
  cmyk.StretchDrawTo(&d1, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(d1.GetPixelAsRGB(0, 0), viaRow);
  TZVBitmap lab(1, 1, zvCIELab);
  const Byte l[3] = {60, Byte(ShortInt(-20)), 30};
  std::memcpy(lab.GetScanline(0), l, 3);
  TZVCIELab v;
  v.L = 60, v.a = -20, v.b = 30;
  TRGB viaLab;
  CIELabToRGB(viaLab, v);
  lab.StretchDrawTo(&d1, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(d1.GetPixelAsRGB(0, 0), viaLab);
}

TEST(StretchDraw, DisplaySettingsInsideTheSelectionOnly) {
  TZVBitmap grey(3, 1, zv8g);
  grey.SetPixel8(0, 0, 150);
  grey.SetPixel8(1, 0, 90);
  grey.SetPixel8(2, 0, 150);
  grey.DisplayRangeMin = 100;
  grey.DisplayRangeMax = 200;
  TZVBitmap dest(3, 1, zv24RGB);
  Paint(dest, TRGB{});
  grey.StretchDrawTo(&dest, 0, 0, 3, 1, 0, 0, 3, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(dest.GetPixelAsRGB(0, 0).g, 127);
  EXPECT_EQ(dest.GetPixelAsRGB(1, 0).g, 0);
  // With a selection, the pixel outside it is drawn unchanged.
  auto mask = std::make_unique<TZVMask>();
  mask->Allocate(3, 1, 1);
  mask->SetPixel(0, 0, 1);
  mask->RecomputeBounds();
  grey.SetSelectionMask(std::move(mask));
  grey.StretchDrawTo(&dest, 0, 0, 3, 1, 0, 0, 3, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(dest.GetPixelAsRGB(0, 0).g, 127);
  EXPECT_EQ(dest.GetPixelAsRGB(2, 0).g, 150);

  // 24-bit: offset on red, contrast with truncating division, and the operation.
  TZVBitmap rgb(1, 1, zv24RGB);
  Paint(rgb, TRGB{0, 100, 100});  // blue 0, green 100, red 100
  rgb.SetChannelOffset(0, 10);
  TZVBitmap d(1, 1, zv24RGB);
  Paint(d, TRGB{});
  rgb.StretchDrawTo(&d, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(d.GetPixelAsRGB(0, 0), (TRGB{0, 100, 110}));
  rgb.SetChannelOffset(0, 0);
  rgb.Contrast = -4;  // C = 0.8, C' = 52428: blue 0 -> 128 - Trunc(102.39) = 26; 100 -> 128 - 22 = 106
  rgb.StretchDrawTo(&d, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboNormal, 1);
  EXPECT_EQ(d.GetPixelAsRGB(0, 0), (TRGB{26, 106, 106}));
  rgb.Contrast = 0;
  TZVBitmap under(1, 1, zv24RGB);
  Paint(under, TRGB{50, 50, 50});
  rgb.StretchDrawTo(&under, 0, 0, 1, 1, 0, 0, 1, 1, false, 255, rfNone, zvboAdd, 1);
  TRGB expected{50, 50, 50};
  BlendRGB(TRGB{0, 100, 100}, expected, zvboAdd, 0);
  EXPECT_EQ(under.GetPixelAsRGB(0, 0), expected);

  // An index outside 0..3 stores nothing but still recomputes and notifies.
  int changes = 0;
  rgb.OnChange = [&](TObject*) { ++changes; };
  rgb.SetChannelOffset(5, 10);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rgb.GetChannelOffset(5), 0);
  EXPECT_FALSE(rgb.AnyChannelOffset);
}

TEST(StretchDraw, MapsAreHandedBackAndReusedAndFailuresReport) {
  auto src = Ramp(4);
  TZVBitmap dest(8, 4, zv24RGB);
  Paint(dest, TRGB{});
  std::vector<Integer> xmap, ymap;
  const TRect clip{2, 1, 5, 2};  // inclusive
  ASSERT_TRUE(src->StretchDrawToEx(&dest, xmap, ymap, &clip, 0, 0, 8, 4, 0, 0, 4, 1, false, true, 255, rfNone, false,
                                   zvboNormal, 1));
  EXPECT_EQ(xmap, (std::vector<Integer>{1, 1, 2, 2}));  // one per visible column, from column 2
  EXPECT_EQ(ymap, (std::vector<Integer>{0, 0}));
  EXPECT_EQ(dest.GetPixelAsRGB(1, 1).g, 0);  // outside the clip
  EXPECT_EQ(dest.GetPixelAsRGB(2, 2), (TRGB{1, 7, 0}));
  EXPECT_EQ(dest.GetPixelAsRGB(5, 1), (TRGB{2, 7, 0}));
  // The caller's maps are used as they are.
  std::vector<Integer> mine = {3, 3, 3, 3};
  src->StretchDrawToEx(&dest, mine, ymap, &clip, 0, 0, 8, 4, 0, 0, 4, 1, false, true, 255, rfNone, true, zvboNormal,
                       1);
  EXPECT_EQ(dest.GetPixelAsRGB(2, 2).b, 3);

  // A virtual source that fails: the draw says so and the source's access is restored.
  TZVBitmap failing(2, 2, zv24RGB);
  failing.OnGetPixel = [](TObject*, Integer, Integer, void*) { throw std::runtime_error("no pixel"); };
  failing.Access = 3;
  EXPECT_FALSE(failing.StretchDrawTo(&dest, 0, 0, 2, 2, 0, 0, 2, 2, false, 255, rfNone, zvboNormal, 1));
  EXPECT_EQ(failing.Access, 3);
}

TEST(ResampleDraw, ReplacesPixelsAndAlpha) {
  auto src = Ramp(4);
  TZVBitmap dest(4, 1, zv24RGB);
  Paint(dest, TRGB{9, 9, 9});
  ASSERT_TRUE(src->ResampleDrawTo(&dest, 0, 0, 4, 1, 0, 0, 4, 1, rfNone, 200, 0.5));
  EXPECT_EQ(BlueRow(dest), (std::vector<Integer>{0, 1, 2, 3}));
  EXPECT_EQ(dest.GetAlpha(2, 0), 100);  // Trunc(200 x 0.5)
  src->GetAlphaChannel()->SetPixel8(1, 0, 60);
  src->GetAlphaChannel()->SetPixel8(3, 0, 250);
  src->ResampleDrawTo(&dest, 0, 0, 4, 1, 0, 0, 2, 1, rfNone, 200, 0.5);  // 2x enlarge: 0,0,1,1
  EXPECT_EQ(BlueRow(dest), (std::vector<Integer>{0, 0, 1, 1}));
  EXPECT_EQ(dest.GetAlpha(0, 0), 100);
  EXPECT_EQ(dest.GetAlpha(2, 0), 30);  // Trunc(min(200, 60) x 0.5)
}

TEST(BlendFrom, ComposesAlphaOverAlpha) {
  // Half-transparent red over a fully transparent background: the colour, alpha 128.
  TZVBitmap bg(3, 1, zv24RGB);
  Paint(bg, TRGB{0, 255, 0});
  bg.GetAlphaChannel()->Fill(0);
  TZVBitmap src(2, 1, zv24RGB);
  Paint(src, TRGB{0, 0, 255});
  src.GetAlphaChannel()->Fill(128);
  bg.BlendFrom(&src, 1, 0, -1, -1, 255, rfNone, zvboNormal, false, 0, 0, 1);
  EXPECT_EQ(bg.GetPixelAsRGB(1, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(bg.GetAlpha(1, 0), 128);
  EXPECT_EQ(bg.GetPixelAsRGB(0, 0), (TRGB{0, 255, 0}));  // outside: unchanged
  EXPECT_EQ(bg.GetAlpha(0, 0), 0);

  // Over an opaque background: A = 1, each channel Round(S as + D (1 - as)).
  TZVBitmap opaque(1, 1, zv24RGB);
  Paint(opaque, TRGB{100, 100, 100});
  TZVBitmap rgba(1, 1, zv32RGBA);
  rgba.SetPixel32(0, 0, 0x40C80000u);  // alpha 64, red 200
  opaque.BlendFrom(&rgba, 0, 0, -1, -1, 255, rfNone, zvboNormal, false, 0, 0, 1);
  const double as = 64 / 255.0;
  EXPECT_EQ(opaque.GetPixelAsRGB(0, 0).r, Byte(Round(200 * as + 100 * (1 - as))));
  EXPECT_EQ(opaque.GetPixelAsRGB(0, 0).b, Byte(Round(100 * (1 - as))));
  EXPECT_EQ(opaque.GetAlpha(0, 0), 255);

  // A negative position skips as much of the source; other source formats change nothing.
  auto ramp = Ramp(4);
  TZVBitmap target(4, 1, zv24RGB);
  Paint(target, TRGB{});
  target.BlendFrom(ramp.get(), -2, 0, -1, -1, 255, rfNone, zvboNormal, false, 0, 0, 1);
  EXPECT_EQ(BlueRow(target), (std::vector<Integer>{2, 3, 0, 0}));
  TZVBitmap grey(2, 1, zv8g);
  grey.Fill(200);
  target.BlendFrom(&grey, 0, 0, -1, -1, 255, rfNone, zvboNormal, false, 0, 0, 1);
  EXPECT_EQ(BlueRow(target), (std::vector<Integer>{2, 3, 0, 0}));
}

}  // namespace

}  // namespace zvt_bitmap_render_test
