#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics.h"
#include "Resources.h"
#include "SysUtils.h"
#include "WinApi.h"
#include "zvviewhelpers.h"

namespace zvt_viewhelpers_test {

namespace {

// A 24-bit bitmap with every pixel (b, g, r) = (1, 2, 3) unless painted otherwise.
void FillMarker(TBitmap& B, Byte b = 1, Byte g = 2, Byte r = 3) {
  for (Integer y = 0; y < B.Height(); ++y) {
    Byte* p = static_cast<Byte*>(B.ScanLine(y));
    for (Integer x = 0; x < B.Width(); ++x) p[x * 3] = b, p[x * 3 + 1] = g, p[x * 3 + 2] = r;
  }
}

const Byte* At(TBitmap& B, Integer x, Integer y) { return static_cast<const Byte*>(B.ScanLine(y)) + x * 3; }

bool IsMarker(TBitmap& B, Integer x, Integer y) {
  const Byte* p = At(B, x, y);
  return p[0] == 1 && p[1] == 2 && p[2] == 3;
}

}  // namespace

TEST(ViewParams, DefaultsAndAssign) {
  TZVScrollBarParams s;
  EXPECT_EQ(s.LineStep, -1);
  EXPECT_EQ(s.PageStep, -1);
  EXPECT_TRUE(s.Tracking);
  TZVMouseWheelParams m(zvmwZoom);
  EXPECT_FALSE(m.InvertDirection());
  EXPECT_EQ(m.Action(), zvmwZoom);
  EXPECT_EQ(m.Variation(), zvmwPercentage);
  EXPECT_EQ(m.Value(), 8);
  EXPECT_EQ(m.ZoomPosition(), zvmwCenter);
  TZVMouseWheelParams other(zvmwVScroll);
  other.SetInvertDirection(true);
  other.SetVariation(zvmwAbsolute);
  other.SetValue(3);
  other.SetZoomPosition(zvmwMouse);
  m.Assign(&other);
  EXPECT_TRUE(m.InvertDirection());
  EXPECT_EQ(m.Action(), zvmwVScroll);
  EXPECT_EQ(m.Variation(), zvmwAbsolute);
  EXPECT_EQ(m.Value(), 3);
  EXPECT_EQ(m.ZoomPosition(), zvmwMouse);
  TPersistent unrelated;
  EXPECT_THROW(m.Assign(&unrelated), EConvertError);
}

TEST(SoftShadowOnBackBuffer, DarkensBesideTheImageOnlyAndFadesWithinFivePixels) {
  TBitmap b(40, 40, pf24bit);
  FillMarker(b, 200, 200, 200);
  for (Integer y = 10; y < 20; ++y)
    for (Integer x = 10; x < 20; ++x) std::memset(static_cast<Byte*>(b.ScanLine(y)) + x * 3, 77, 3);
  DrawSoftShadow(&b, 10, 10, 20, 20);
  for (Integer y = 10; y < 20; ++y)
    for (Integer x = 10; x < 20; ++x) ASSERT_EQ(At(b, x, y)[0], 77);  // the image's own pixels
  EXPECT_LT(At(b, 21, 15)[0], At(b, 23, 15)[0]);  // strongest next to the image
  EXPECT_LT(At(b, 21, 15)[0], 100);
  EXPECT_EQ(At(b, 26, 15)[0], 200);  // beyond five pixels
  EXPECT_EQ(At(b, 15, 26)[0], 200);
  EXPECT_EQ(At(b, 3, 3)[0], 200);
  EXPECT_LT(At(b, 15, 21)[2], 100);
  // At the bitmap's edge the pixels outside are skipped.
  TBitmap e(12, 12, pf24bit);
  FillMarker(e, 200, 200, 200);
  DrawSoftShadow(&e, 0, 0, 10, 10);
  EXPECT_LT(At(e, 11, 5)[0], 200);
}

TEST(ShadeOutsideRect, DarkensTheOuterAreaOnceAndLeavesTheInnerAlone) {
  TBitmap b(30, 20, pf24bit);
  FillMarker(b, 255, 255, 255);
  ShadeOutsideRect(b.Canvas(), 0, 0, 30, 20, 5, 12, 5, 15);  // empty: nothing at all
  ShadeOutsideRect(b.Canvas(), 0, 0, 30, 20, 8, 4, 3, 15);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x) ASSERT_EQ(At(b, x, y)[0], 255);
  ShadeOutsideRect(b.Canvas(), 0, 0, 30, 20, 5, 5, 15, 12);
  // Away from the bitmap's border: one shade everywhere (no pixel darkened twice) around an
  // untouched block of (Right - Left - 1) x (Bottom - Top) pixels.
  const Byte shaded = At(b, 3, 3)[0];
  EXPECT_LT(shaded, 200);
  Integer untouched = 0;
  for (Integer y = 2; y < 18; ++y)
    for (Integer x = 2; x < 28; ++x) {
      const Byte v = At(b, x, y)[0];
      if (v == 255) ++untouched;
      else ASSERT_EQ(v, shaded) << x << "," << y;
    }
  EXPECT_EQ(untouched, 9 * 7);
  EXPECT_EQ(At(b, 10, 9)[0], 255);
}

TEST(CropShadow, EachStyleStaysInItsStripAndTheBitmap) {
  // The right strip: columns 20..24 beside rows 2..12.
  for (const Integer style : {1, 2, 3}) {
    TBitmap b(30, 30, pf24bit);
    FillMarker(b);
    b.Canvas()->Brush()->SetColor(clBlack);
    DrawCropShadowRight(b.Canvas(), &b, 20, 2, 24, 12, style);
    for (Integer y = 0; y < 30; ++y)
      for (Integer x = 0; x < 30; ++x)
        if (x < 20 || x > 24 || y < 2 || (style == 3 && y > 12) || (style != 3 && y > 15)) {
          ASSERT_TRUE(IsMarker(b, x, y)) << "style " << style << " at " << x << "," << y;
        }
  }
  // Style 3 paints grey, lighter away from the image; at the bitmap's edge nothing is written
  // past it.
  TBitmap g(30, 30, pf24bit);
  FillMarker(g);
  DrawCropShadowRight(g.Canvas(), &g, 20, 2, 24, 12, 3);
  EXPECT_EQ(At(g, 20, 8)[0], At(g, 20, 8)[2]);
  EXPECT_LT(At(g, 20, 8)[0], At(g, 24, 8)[0]);
  DrawCropShadowRight(g.Canvas(), &g, 27, 2, 35, 40, 3);
  DrawCropShadowBottom(g.Canvas(), &g, 2, 26, 40, 33, 3);
  EXPECT_FALSE(IsMarker(g, 29, 5));
  EXPECT_FALSE(IsMarker(g, 5, 29));
  // The bottom strip: rows 20..24 below columns 2..12.
  TBitmap h(30, 30, pf24bit);
  FillMarker(h);
  DrawCropShadowBottom(h.Canvas(), &h, 2, 20, 12, 24, 3);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 30; ++x)
      if (y < 20 || y > 24 || x < 2 || x > 12) {
        ASSERT_TRUE(IsMarker(h, x, y)) << x << "," << y;
      }
  EXPECT_FALSE(IsMarker(h, 5, 22));
  // Style 2 darkens about 0.2 next to the image and 0.9 at the far edge.
  TBitmap d(30, 40, pf24bit);
  FillMarker(d, 200, 200, 200);
  DrawCropShadowRight(d.Canvas(), &d, 20, 0, 25, 30, 2);
  // W = 6: next to the image l = 3, at the far edge l = 1 / 2; f = exp(-0.1 - l^2 / 6).
  EXPECT_EQ(At(d, 20, 10)[0], Byte(200 * std::exp(-0.1 - 9.0 / 6)));
  EXPECT_EQ(At(d, 25, 10)[0], Byte(200 * std::exp(-0.1 - 0.25 / 6)));
  EXPECT_EQ(At(d, 20, 3)[0], 200);  // starts W rows below the top
}

TEST(RotateMonoPlane, QuarterTurnKeepingSizeFillsTheCornersFromOutside) {
  const std::vector<Byte> plane(4 * 4, 0);  // 8 x 4, rows of 4 bytes (32-bit aligned)
  std::vector<Byte> out;
  Integer w = 0, h = 0;
  RotateMonoPlane(plane, 8, 4, 32, TZVDPoint{3.5, 1.5}, 90, 1, true, out, w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 4);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out[0] & 0x80, 0x80);  // (0, 0) came from outside
  EXPECT_EQ(out[1 * 4] & 0x10, 0);  // (3, 1) from inside
  RotateMonoPlane(plane, 8, 4, 32, TZVDPoint{3.5, 1.5}, 0, 1, false, out, w, h);
  EXPECT_EQ(out, plane);
  RotateMonoPlane(plane, 8, 4, 32, TZVDPoint{3.5, 1.5}, 90, 0, false, out, w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 8);
  EXPECT_THROW(RotateMonoPlane(std::vector<Byte>(5), 8, 4, 32, TZVDPoint{}, 90, 0, true, out, w, h), EZVException);
}

namespace {
// A one-bit cursor image: hot spot, information header, two palette entries, XOR and AND rows.
std::vector<Byte> CursorImage(Integer Bits, Word HotX, Word HotY) {
  std::vector<Byte> d;
  auto le16 = [&](Integer v) { d.push_back(Byte(v)), d.push_back(Byte(v >> 8)); };
  auto le32 = [&](Integer v) { le16(v & 0xFFFF), le16(v >> 16); };
  le16(HotX);
  le16(HotY);
  le32(40), le32(32), le32(64), le16(1), le16(Bits);
  for (Integer i = 0; i < 6; ++i) le32(0);
  le32(0), le32(0xFFFFFF);
  for (Integer i = 0; i < 32 * 4; ++i) d.push_back(Byte(i * 7));       // XOR
  for (Integer i = 0; i < 32 * 4; ++i) d.push_back(Byte(255 - i * 3));  // AND
  return d;
}
}  // namespace

TEST(RotatedCursor, ZeroAngleHandsTheMasksOverAsStoredAndOnlyOneBitImagesCount) {
  const std::vector<Byte> image = CursorImage(1, 5, 7);
  TZVRotatedCursorMasks m;
  ASSERT_TRUE(RotateCursorMasks(image, 0, m));
  EXPECT_EQ(m.HotX, 5);
  EXPECT_EQ(m.HotY, 7);
  EXPECT_EQ(m.Width, 32);
  EXPECT_EQ(m.Height, 32);
  EXPECT_EQ(m.XorMask, std::vector<Byte>(image.begin() + 52, image.begin() + 52 + 128));
  EXPECT_EQ(m.AndMask, std::vector<Byte>(image.begin() + 180, image.end()));
  ASSERT_TRUE(RotateCursorMasks(image, 30, m));
  EXPECT_NE(m.XorMask, std::vector<Byte>(image.begin() + 52, image.begin() + 52 + 128));
  EXPECT_FALSE(RotateCursorMasks(CursorImage(4, 5, 7), 0, m));
  EXPECT_FALSE(RotateCursorMasks(std::vector<Byte>(image.begin(), image.end() - 1), 0, m));
  EXPECT_FALSE(RotateCursorMasks({}, 0, m));

  RegisterResource(RT_CURSOR, "ZV_TEST_ROTATE", image);
  RegisterResource(RT_CURSOR, "ZV_TEST_FOURBIT", CursorImage(4, 0, 0));
  const HCURSOR c = LoadRotatedCursor("ZV_TEST_ROTATE", 45);
  EXPECT_NE(c, 0);
  DestroyCursor(c);
  EXPECT_EQ(LoadRotatedCursor("ZV_TEST_FOURBIT", 45), 0);
  EXPECT_EQ(LoadRotatedCursor("ZV_TEST_MISSING", 45), 0);
}

}  // namespace zvt_viewhelpers_test
