#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "radudizproc.h"
#include "radudizproc_crop.h"
#include "radudizproc_hooks.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"

namespace zvt_crop_test {

namespace {

std::vector<Byte> Rows(TZVBitmap* B) {
  std::vector<Byte> out;
  const Int64 n = (Int64(B->Width()) * B->BitCount() + 7) / 8;
  for (Integer y = 0; y < B->Height(); ++y) {
    const auto* r = static_cast<const Byte*>(B->GetScanline(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

void Paint(TZVBitmap* B) {
  for (Integer y = 0; y < B->Height(); ++y)
    for (Integer x = 0; x < B->Width(); ++x) B->SetPixel24(x, y, MakeRGB(Byte(x * 5), Byte(y * 7), Byte(x ^ y)));
}

struct Proc {
  TRadudizProc P{nullptr};
  Proc(Integer W, Integer H) {
    InstallProcessingHooks();
    P.SetAutoUndo(true);
    P.SetUndoLimit(10);
    P.GetBitmap()->Allocate(W, H, zv24RGB);
    Paint(P.GetBitmap());
  }
  TZVBitmap* B() { return P.GetBitmap(); }
  std::string Caption(Integer i) {
    std::string c;
    P.GetUndoCaption(i, c);
    return c;
  }
};

TRGB Pixel(TZVBitmap* B, Integer x, Integer y) {
  TRGB p;
  B->GetPixel24(x, y, p);
  return p;
}

}  // namespace

// ---- axis-aligned crops ----

TEST(CropImage, WholePictureOrReversedCornersDoNothing) {
  Proc p(8, 6);
  const std::vector<Byte> before = Rows(p.B());
  p.P.CropImage(0, 0, 7, 5);
  p.P.CropImage(5, 1, 2, 4);
  p.P.CropImage(1, 4, 3, 2);
  EXPECT_EQ(Rows(p.B()), before);
  EXPECT_EQ(p.P.GetUndoCount(), 0);
}

TEST(CropImage, CutsWithWhiteOutsideAndUndoes) {
  Proc p(8, 6);
  const std::vector<Byte> before = Rows(p.B());
  const TRGB kept = Pixel(p.B(), 6, 4);
  p.P.CropImageToRect(TRect{5, 3, 9, 6});  // reaches 2 columns and 1 row past the picture
  ASSERT_EQ(p.B()->Width(), 5);
  ASSERT_EQ(p.B()->Height(), 4);
  EXPECT_EQ(Pixel(p.B(), 1, 1), kept);
  EXPECT_EQ(Pixel(p.B(), 4, 0), MakeRGB(255, 255, 255));
  EXPECT_EQ(Pixel(p.B(), 0, 3), MakeRGB(255, 255, 255));
  EXPECT_EQ(p.Caption(0), "Crop Image");
  p.P.Undo(true);
  EXPECT_EQ(Rows(p.B()), before);
}

// ---- rotated crops ----

TEST(CropImageRotated, ZeroAngleMatchesCropAndOutsideIsTransparent) {
  Proc rotated(12, 10), plain(12, 10);
  rotated.P.CropImageRotated(TRect{2, 3, 7, 8}, zvrqAntialias, 0);
  plain.P.CropImage(2, 3, 7, 8);
  EXPECT_EQ(Rows(rotated.B()), Rows(plain.B()));
  EXPECT_FALSE(rotated.B()->HasAlphaChannel());  // all opaque: dropped again
  EXPECT_EQ(rotated.Caption(0), "Crop Image");
  // Reaching past the right edge: those columns come out transparent rather than white.
  Proc out(12, 10);
  out.P.CropImageRotated(TRect{8, 2, 15, 5}, zvrqFast, 0);
  ASSERT_EQ(out.B()->Width(), 8);
  ASSERT_TRUE(out.B()->HasAlphaChannel());
  EXPECT_EQ(out.B()->GetAlpha(3, 1), 255);
  EXPECT_EQ(out.B()->GetAlpha(4, 1), 0);
  EXPECT_EQ(out.B()->GetAlpha(7, 3), 0);
}

TEST(CropImageRotated, QuarterTurnedRectangleComesOutUpright) {
  // A 6 x 4 rectangle turned by 90 degrees covers a 4 x 6 box; cutting it out and turning it
  // back gives the box's content turned clockwise, at the rectangle's size.
  Proc p(20, 20);
  TZVBitmap ref(20, 20, zv24RGB);
  Paint(&ref);
  p.P.CropImageRotated(TRect{6, 8, 11, 11}, zvrqAntialias, 90);
  ASSERT_EQ(p.B()->Width(), 6);
  ASSERT_EQ(p.B()->Height(), 4);
  EXPECT_FALSE(p.B()->HasAlphaChannel());
  // Corners of the turned rectangle about its centre (8.5, 9.5): x 7..10, y 7..12.
  // Turning back by -90 (clockwise): new (x, y) = box (y, 5 - x).
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) EXPECT_EQ(Pixel(p.B(), x, y), Pixel(&ref, 7 + y, 7 + 5 - x)) << x << "," << y;
}

// ---- perspective ----

TEST(CropImagePerspective, AnUprightRectangleIsCutOutAsItIs) {
  Proc p(40, 30);
  TZVBitmap ref(40, 30, zv24RGB);
  Paint(&ref);
  const TZVDPoint corners[4] = {{10, 5}, {30, 5}, {30, 25}, {10, 25}};
  p.P.CropImagePerspective(corners, 3);
  ASSERT_EQ(p.B()->Width(), 20);
  ASSERT_EQ(p.B()->Height(), 20);
  // Output (x, y) reads source (10 + x, 5 + y) exactly: (U, V) = (x / 20, y / 20).
  for (const auto& [x, y] : {std::pair{0, 0}, {7, 3}, {19, 19}}) EXPECT_EQ(Pixel(p.B(), x, y), Pixel(&ref, 10 + x, 5 + y));
  EXPECT_EQ(p.Caption(0), "Crop Image");
}

TEST(CropImagePerspective, DegenerateCornersAreRefusedBeforeAnythingChanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* Name;
    TZVDPoint C[4];
  };
  // The first two give an aspect ratio of 0 and of infinity (a height or width without bound).
  const Case cases[] = {
      {"fourth corner on the third", {{0, 0}, {10, 0}, {10, 10}, {10, 10}}},
      {"fourth corner on the first", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
      {"not finite", {{0, 0}, {nan, 0}, {10, 10}, {0, 10}}},
      {"infinite", {{0, 0}, {inf, 0}, {10, 10}, {0, 10}}},
  };
  EXPECT_EQ(PerspectiveAspectRatio(0, 0, 10, 0, 10, 10, 10, 10, 15, 10), 0);
  EXPECT_TRUE(std::isinf(PerspectiveAspectRatio(0, 0, 10, 0, 10, 10, 0, 0, 15, 10)));
  for (const Case& c : cases) {
    Proc p(30, 20);
    const std::vector<Byte> before = Rows(p.B());
    EXPECT_THROW(p.P.CropImagePerspective(c.C, 3), EZVException) << c.Name;
    EXPECT_EQ(p.B()->Width(), 30) << c.Name;
    EXPECT_EQ(Rows(p.B()), before) << c.Name;
    EXPECT_EQ(p.P.GetUndoCount(), 0) << c.Name;
  }
  Proc p(30, 20);
  EXPECT_THROW(p.P.CropImagePerspective(cases[0].C, 2), EZVException);  // three corners
  const TZVDPoint flat[4] = {{5, 5}, {15, 5}, {15, 5}, {5, 5}};  // no height: nothing
  p.P.CropImagePerspective(flat, 3);
  EXPECT_EQ(p.B()->Width(), 30);
}

// ---- rotate and crop ----

namespace {
// Whether the w x h rectangle centred on the origin lies inside a W x H rectangle turned by
// Angle degrees about the origin (with a tolerance of a pixel for the truncation).
bool FitsInside(Integer w, Integer h, Integer W, Integer H, double Angle) {
  const double a = Angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  for (const double sx : {-1.0, 1.0})
    for (const double sy : {-1.0, 1.0}) {
      const double x = sx * w / 2, y = sy * h / 2;
      // Into the turned picture's own axes.
      const double u = x * c + y * s, v = -x * s + y * c;
      if (std::fabs(u) > W / 2.0 + 1 || std::fabs(v) > H / 2.0 + 1) return false;
    }
  return true;
}
}  // namespace

TEST(RotateAndCrop, InnerRectangleFitsAndIsLargeForEveryAngle) {
  for (const auto& [W, H] : {std::pair{100, 100}, {200, 100}, {100, 300}, {640, 480}, {50, 7}})
    for (double angle = -180; angle <= 180; angle += 0.5)
      for (const double extra : {0.0, 0.0001, -0.0001}) {
        const double a = angle + extra;
        Integer w = 0, h = 0;
        RotatedInnerSize(W, H, a, 0, 1.5, w, h);
        ASSERT_GT(w, 0) << W << "x" << H << " at " << a;
        ASSERT_GT(h, 0) << W << "x" << H << " at " << a;
        EXPECT_TRUE(FitsInside(w, h, W, H, a)) << W << "x" << H << " at " << a << ": " << w << "x" << h;
        // Never smaller than the largest square that fits (side = shorter side / (|cos| + |sin|)),
        // except at 45 and 135 degrees, where the aspect ratio picks the shape.
        if (std::fabs(a) == 45 || std::fabs(a) == 135) continue;
        const double r = a * std::numbers::pi / 180;
        const double square = std::min(W, H) / (std::fabs(std::cos(r)) + std::fabs(std::sin(r)));
        EXPECT_GE(double(w) * h, (square - 1) * (square - 1) - 1) << W << "x" << H << " at " << a;
      }
  // Where the simple formula holds it is kept: a square at 30 degrees.
  Integer w = 0, h = 0;
  RotatedInnerSize(100, 100, 30, 0, 1, w, h);
  EXPECT_EQ(w, 73);
  EXPECT_EQ(h, 73);
  // At exactly 45 degrees the aspect ratio shapes it: w + h = sqrt 2 x the shorter side.
  RotatedInnerSize(200, 100, 45, 0, 2, w, h);
  EXPECT_EQ(w, 94);
  EXPECT_EQ(h, 47);
  RotatedInnerSize(200, 100, 180, 0, 2, w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
}

TEST(RotateAndCrop, ProportionalModeKeepsTheShapeAndFits) {
  for (const auto& [W, H] : {std::pair{100, 100}, {200, 100}, {90, 160}})
    for (const double a : {-170.0, -120.0, -45.0, -10.0, 5.0, 30.0, 45.0, 89.0, 135.0, 179.0}) {
      Integer w = 0, h = 0;
      RotatedInnerSize(W, H, a, 1, 0, w, h);
      EXPECT_NEAR(double(w) / h, double(W) / H, 0.05) << W << "x" << H << " at " << a;
      EXPECT_TRUE(FitsInside(w, h, W, H, a)) << W << "x" << H << " at " << a;
    }
  Integer w = 0, h = 0;
  RotatedInnerSize(100, 100, 45, 1, 0, w, h);
  EXPECT_EQ(w, 70);  // 100 / sqrt 2
}

TEST(RotateAndCrop, StoresThreeEntriesAndCutsTheCentre) {
  Proc p(60, 40);
  p.P.SetBackground(TColorFromRGB(1, 2, 3));
  p.P.RotateAndCrop(20, zvrqBilinear, 0, 1);
  Integer w = 0, h = 0;
  RotatedInnerSize(60, 40, 20, 0, 1, w, h);
  EXPECT_EQ(p.B()->Width(), w);
  EXPECT_EQ(p.B()->Height(), h);
  ASSERT_EQ(p.P.GetUndoCount(), 3);
  EXPECT_EQ(p.Caption(2), "Rotate and Crop -20\u00B0");
  EXPECT_EQ(p.Caption(1), "Rotate -20\u00B0");
  // No background left in the corners: the inner rectangle lies inside the turned picture.
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    EXPECT_NE(Pixel(p.B(), x, y), MakeRGB(1, 2, 3)) << x << "," << y;
}

// ---- transparency ----

TEST(CropTransparency, CutsToTheOpaqueBoundsWithoutAnEntry) {
  Proc p(10, 8);
  p.P.CropTransparency();  // no alpha plane: the bounds are the whole picture
  EXPECT_EQ(p.B()->Width(), 10);
  TZVBitmap* a = p.B()->GetAlphaChannel();
  a->Fill(0);
  p.P.CropTransparency();  // fully transparent: nothing
  EXPECT_EQ(p.B()->Width(), 10);
  a->SetPixel8(3, 5, 200);
  a->SetPixel8(6, 2, 1);
  TRect r;
  GetOpaqueBounds(p.B(), r);
  EXPECT_EQ(r, (TRect{3, 2, 6, 5}));
  const TRGB corner = Pixel(p.B(), 3, 2);
  p.P.CropTransparency();
  EXPECT_EQ(p.B()->Width(), 4);
  EXPECT_EQ(p.B()->Height(), 4);
  EXPECT_EQ(Pixel(p.B(), 0, 0), corner);
  EXPECT_EQ(p.P.GetUndoCount(), 0);
  EXPECT_TRUE(p.P.AutoUndo());
}

TEST(GetOpaqueBounds, SinglePixelAndFullyTransparent) {
  TZVBitmap b(9, 7, zv24RGB);
  b.GetAlphaChannel()->Fill(0);
  TRect r;
  GetOpaqueBounds(&b, r);
  EXPECT_EQ(r, (TRect{9, 7, -1, -1}));
  b.SetAlpha(3, 5, 1);
  GetOpaqueBounds(&b, r);
  EXPECT_EQ(r, (TRect{3, 5, 3, 5}));
}

// ---- projection onto a quadrilateral ----

TEST(ProjectBitmapToQuad, CopiesOrBlendsWithAlphaAndRamp) {
  TZVBitmap src(10, 10, zv24RGB);
  Paint(&src);
  src.GetAlphaChannel()->Fill(200);
  // Copy onto the upright square (0,0)-(9,9): dest x reads source Trunc(10 x / 9 + 0.5).
  TZVBitmap dst(10, 10, zv24RGB);
  dst.Fill(0);
  ProjectBitmapToQuad(&src, &dst, 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, false, 150);
  EXPECT_EQ(Pixel(&dst, 0, 0), Pixel(&src, 0, 0));
  EXPECT_EQ(Pixel(&dst, 4, 8), Pixel(&src, 4, 9));
  EXPECT_EQ(dst.GetAlpha(4, 4), 150);  // min(source alpha, opacity)
  EXPECT_EQ(Pixel(&dst, 9, 9), MakeRGB(0, 0, 0));  // maps past the source's last pixel
  EXPECT_FALSE(dst.GetAlphaChannel()->Full);
  // Blend onto white with the ramp from the top: row 0 strong, lower rows weaker.
  TZVBitmap bl(10, 10, zv24RGB);
  bl.Fill(TColorFromRGB(255, 255, 255));
  src.Fill(0);
  src.GetAlphaChannel()->Fill(255);
  ProjectBitmapToQuad(&src, &bl, 0, 0, 9, 0, 9, 9, 0, 9, 0, 255, true, 255);
  // Row 0: A = 255: 255 + ((0 - 255) x 255) div 256 rounded down = 0.
  EXPECT_EQ(Pixel(&bl, 3, 0).r, 0);
  EXPECT_GT(Pixel(&bl, 3, 8).r, Pixel(&bl, 3, 4).r);
  EXPECT_FALSE(bl.HasAlphaChannel());
  // Nothing for zero opacity or a flat quadrilateral.
  TZVBitmap same(10, 10, zv24RGB);
  same.Fill(0);
  ProjectBitmapToQuad(&src, &same, 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, true, 0);
  ProjectBitmapToQuad(&src, &same, 0, 0, 0, 0, 9, 9, 0, 9, -1, -1, true, 255);
  EXPECT_EQ(Pixel(&same, 4, 4), MakeRGB(0, 0, 0));
}

}  // namespace zvt_crop_test
