// Image layers and SVG documents reach PNG through the format registry that this library fills
// at start-up: a layer stored as PNG reads back pixel for pixel, and an SVG image embeds a PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Classes.h"
#include "zvioparams.h"
#include "zvpng.h"
#include "zvformats.h"
#include "zvsvg.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_png_test {

namespace {

std::unique_ptr<TZVBitmap> Pattern(Integer W, Integer H, TZVPixelFormat Format) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, TRGB{Byte(x * 37), Byte(y * 51), Byte(x * y)});
  if (Format != zv24RGB) b->SetPixelFormat(Format);
  return b;
}

TEST(LayerPNG, ImageLayerStoredAsPNGReadsBackExactly) {
  InitializeFileFormats();
  for (const TZVPixelFormat f : {zv24RGB, zv8g, zv1g}) {
    SCOPED_TRACE(int(f));
    TZVImageLayer l(nullptr, Pattern(7, 1, f).release(), true);
    TMemoryStream s;
    l.SaveToStream(&s, false, 1);
    const Int64 end = s.Position();
    s.WriteBuffer("next record", 11);
    TZVImageLayer back(nullptr);
    s.SetPosition(0);
    back.LoadFromStream(&s);
    EXPECT_EQ(s.Position(), end);
    ASSERT_EQ(back.Bitmap()->GetWidth(), 7);
    ASSERT_EQ(back.Bitmap()->GetHeight(), 1);
    for (Integer x = 0; x < 7; ++x) EXPECT_EQ(back.Bitmap()->GetPixelAsRGB(x, 0), l.Bitmap()->GetPixelAsRGB(x, 0)) << x;
  }
}

TEST(LayerPNG, SVGImageEmbedsAPNG) {
  InitializeFileFormats();
  auto b = Pattern(3, 2, zv24RGB);
  std::string t;
  WriteSVGImage(b.get(), zvfPNG, 0, 0, 3, 2, 0, clZVNone, 0, 255, t);
  // The base64 of the PNG signature's first six bytes.
  EXPECT_NE(t.find("xlink:href=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);

  // A larger picture: lines of 76 characters joined by CR LF, none after the last.
  auto noisy = Pattern(40, 40, zv24RGB);
  WriteSVGImage(noisy.get(), zvfPNG, 0, 0, 40, 40, 0, clZVNone, 0, 255, t);
  const size_t from = t.find("base64,") + 7, to = t.find('"', from);
  const std::string data = t.substr(from, to - from);
  size_t lines = 0;
  for (size_t p = 0; p < data.size(); ++lines) {
    const size_t e = data.find("\r\n", p);
    if (e == std::string::npos) {
      EXPECT_LE(data.size() - p, 76u);
      EXPECT_GT(data.size() - p, 0u);
      break;
    }
    EXPECT_EQ(e - p, 76u);
    p = e + 2;
  }
  EXPECT_GT(lines, 2u);
}

// A bilevel picture with alpha embeds a PNG of 8-bit grey with alpha: its transparency is kept.
TEST(LayerPNG, SVGImageOfBilevelWithAlphaKeepsTheAlpha) {
  InitializeFileFormats();
  constexpr Integer kW = 9, kH = 2;
  TZVBitmap b(kW, kH, zv1g);
  static_cast<Byte*>(b.GetScanline(0))[0] = 0xA5;
  TZVBitmap* alpha = b.GetAlphaChannel();
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) static_cast<Byte*>(alpha->GetScanline(y))[x] = Byte(x * 20 + y);
  alpha->Full = false;
  std::string t;
  WriteSVGImage(&b, zvfPNG, 0, 0, kW, kH, 0, clZVNone, 0, 255, t);
  const size_t from = t.find("base64,") + 7, to = t.find('"', from);
  ASSERT_NE(to, std::string::npos);
  std::vector<Byte> png;
  UInt64 bits = 0;
  Integer held = 0;
  for (char c : t.substr(from, to - from)) {
    const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c ? std::strchr(kDigits, c) : nullptr;
    if (!at) continue;  // line breaks and padding
    bits = bits << 6 | UInt64(at - kDigits);
    if ((held += 6) >= 8) png.push_back(Byte(bits >> (held -= 8)));
  }
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 4);  // grey with alpha
  EXPECT_EQ(png[24], 8);
  TMemoryStream m;
  m.WriteBuffer(png.data(), Int64(png.size()));
  m.SetPosition(0);
  TZVBitmap back;
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  ReadPNGStream(&m, &back, &p, false, progress);
  ASSERT_FALSE(abort);
  ASSERT_TRUE(back.HasAlphaChannel());
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) {
      EXPECT_EQ(static_cast<const Byte*>(back.GetAlphaChannel()->constScanLine(y))[x], Byte(x * 20 + y)) << x;
      EXPECT_EQ(back.GetPixelAsRGB(x, y), b.GetPixelAsRGB(x, y)) << x << ", " << y;
    }
}

}  // namespace

}  // namespace zvt_layer_png_test
