// Rectangle copies, alpha combination, whole-image assignment and the geometry operations.
#include <gtest/gtest.h>

#include <cstring>
#include "zvmask.h"
#include "zvxBitmaps.h"
#include "zvxCopy.h"

namespace zvt_convert_copy_test {

namespace {

// A grey image whose pixel (x, y) is x + 10 y (mod 256).
void Numbered(TZVBitmap& B) {
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) static_cast<Byte*>(B.GetScanline(y))[x] = Byte(x + 10 * y);
}
// Reads one byte per pixel without a range check, so it suits 8-bit images and coordinates inside
// them.
Byte At(TZVBitmap& B, Integer X, Integer Y) { return static_cast<Byte*>(B.GetScanline(Y))[X]; }

TEST(ConvertCopy, RectangleClipping) {
  TZVBitmap src(20, 10, zv8g);
  Numbered(src);
  struct Case {
    Integer srcX, srcY, dstX, dstY, w, h, destW;
    Integer probeX, probeY;  // a destination pixel and the source pixel that must land there (-1: none)
    Integer fromX, fromY;
    Integer written;         // pixels changed in the destination
  };
  // The two sides clip differently. A destination start of -10 cuts ten columns off the rectangle,
  // so source column 10 lands at 0 and 15 - 10 = 5 pixels remain. A source start of -10 is just
  // moved to 0, and the full width of 4 is still copied to column 3.
  const Case cases[] = {
      {.srcX = 0, .srcY = 0, .dstX = -10, .dstY = 0, .w = 15, .h = 1, .destW = 30, .probeX = 0, .probeY = 0, .fromX = 10, .fromY = 0, .written = 5},
      {.srcX = -10, .srcY = 0, .dstX = 3, .dstY = 0, .w = 4, .h = 1, .destW = 30, .probeX = 3, .probeY = 0, .fromX = 0, .fromY = 0, .written = 4},
      {.srcX = 0, .srcY = 0, .dstX = 0, .dstY = 0, .w = 10, .h = 10, .destW = 5, .probeX = 4, .probeY = 4, .fromX = 4, .fromY = 4, .written = 25},
      // wholly beyond the destination's right edge, or the source's: nothing
      {.srcX = 0, .srcY = 0, .dstX = 200, .dstY = 0, .w = 10, .h = 10, .destW = 5, .probeX = -1, .probeY = 0, .fromX = 0, .fromY = 0, .written = 0},
      {.srcX = 25, .srcY = 0, .dstX = 0, .dstY = 0, .w = 10, .h = 10, .destW = 5, .probeX = -1, .probeY = 0, .fromX = 0, .fromY = 0, .written = 0},
      {.srcX = 0, .srcY = 12, .dstX = 0, .dstY = 0, .w = 10, .h = 10, .destW = 5, .probeX = -1, .probeY = 0, .fromX = 0, .fromY = 0, .written = 0},
  };
  for (const Case& c : cases) {
    TZVBitmap dst(c.destW, 5, zv8g);
    // The source values reach at most 19 + 90 = 109, so 0xEE marks a pixel that was not written.
    dst.Fill(0xEE);
    ZVCopyRectToEx(&src, &dst, c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h, false, false);
    int written = 0;
    for (Integer y = 0; y < dst.Height(); ++y)
      for (Integer x = 0; x < dst.Width(); ++x) written += At(dst, x, y) != 0xEE;
    EXPECT_EQ(written, c.written) << c.srcX << "," << c.dstX;
    if (c.probeX >= 0) {
      EXPECT_EQ(At(dst, c.probeX, c.probeY), At(src, c.fromX, c.fromY));
    }
  }
}

// With the last flag set, each row copies just the part inside the ellipse that fits the
// rectangle: five of nine pixels in the outer rows and the whole middle row.
TEST(ConvertCopy, EllipseCopiesTheChordOfEachRow) {
  TZVBitmap src(9, 9, zv8g);
  src.Fill(1);
  TZVBitmap dst(9, 9, zv8g);
  dst.Fill(0);
  ZVCopyRectToEx(&src, &dst, 0, 0, 0, 0, 9, 9, false, true);
  auto row = [&](Integer y) {
    std::string s;
    for (Integer x = 0; x < 9; ++x) s += At(dst, x, y) ? '#' : '.';
    return s;
  };
  EXPECT_EQ(row(0), "..#####..");
  EXPECT_EQ(row(8), "..#####..");
  EXPECT_EQ(row(4), "#########");
}

TEST(ConvertCopy, FormatPairs) {
  TZVBitmap bits(16, 1, zv1g);
  bits.Fill(0);
  SetBitMsbFirst(bits.GetScanline(0), 3, true);
  TZVBitmap bits2(16, 1, zv1g);
  bits2.Fill(1);
  // Neither start is on a byte boundary. The source bits are 0, 1, 0, so the copy must shift them
  // and merge them into the second byte without touching its neighbours.
  ZVCopyRectToEx(&bits, &bits2, 2, 0, 9, 0, 3, 1, false, false);  // bits 2..4 to 9..11
  const Byte* r = static_cast<Byte*>(bits2.GetScanline(0));
  EXPECT_EQ(r[0], 0xFF);
  EXPECT_EQ(r[1], 0b10101111);  // 9 and 11 cleared, 10 set, the rest untouched

  TZVBitmap rgb(16, 1, zv24RGB);
  rgb.Fill(clRed);
  // A set bit becomes white and a clear bit black, which also replaces the red in the target.
  ZVCopyRectToEx(&bits, &rgb, 0, 0, 0, 0, 16, 1, false, false);
  EXPECT_EQ(rgb.GetPixelAsRGB(3, 0), MakeRGB(255, 255, 255));
  EXPECT_EQ(rgb.GetPixelAsRGB(4, 0), MakeRGB(0, 0, 0));

  TZVBitmap grey(16, 1, zv8g);
  grey.Fill(7);
  ZVCopyRectToEx(&rgb, &grey, 0, 0, 0, 0, 16, 1, false, false);  // other pairs copy nothing
  EXPECT_EQ(At(grey, 3, 0), 7);

  TZVBitmap virt;
  // A virtual image has no pixel storage; the handler writes the three bytes of the requested
  // pixel, here each X * 10 + Y.
  virt.OnGetPixel = [](TObject*, Integer X, Integer Y, void* P) { std::memset(P, X * 10 + Y, 3); };
  virt.Allocate(4, 4, zv24RGB);
  TZVBitmap into(4, 4, zv24RGB);
  ZVCopyRectToEx(&virt, &into, 1, 2, 0, 0, 2, 2, false, false);
  // Target (1, 1) comes from source (1 + 1, 2 + 1) = (2, 3), hence 23.
  EXPECT_EQ(into.GetPixelAsRGB(1, 1).r, 2 * 10 + 3);
}

TEST(ConvertCopy, AlphaTravelsWithTheRectangle) {
  TZVBitmap src(4, 4, zv24RGB);
  src.Fill(clBlue);
  src.SetAlpha(1, 1, 40);
  TZVBitmap dst(4, 4, zv24RGB);
  // The destination has no alpha plane yet. The copy creates one that is opaque outside the
  // rectangle and clears its Full flag, as the plane now holds a value below 255.
  ZVCopyRectToEx(&src, &dst, 0, 0, 0, 0, 2, 2, true, false);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(1, 1), 40);
  EXPECT_EQ(dst.GetAlpha(3, 3), 255);
  EXPECT_FALSE(dst.GetAlphaChannel()->Full);
}

TEST(ConvertCopy, CombineAlphaOperations) {
  struct Case { Integer op; double factor; Byte s, d, want; };
  // Operation 2 adds and stops at 255, and 3 subtracts the source from the destination and stops
  // at 0. Operation 4 scales the source by the factor, 255 * 0.5 rounding to 128, while a source
  // of 0 leaves the 9 in place. The unknown operation 9 changes nothing.
  const Case cases[] = {
      {0, 1, 10, 20, 20}, {1, 1, 10, 20, 10}, {2, 1, 200, 100, 255}, {3, 1, 50, 30, 0},
      {3, 1, 30, 50, 20}, {4, 0.5, 255, 9, 128}, {4, 0.5, 0, 9, 9}, {9, 1, 1, 9, 9},
  };
  for (const Case& c : cases) {
    TZVBitmap a(2, 1, zv24RGB), b(2, 1, zv24RGB);
    a.SetAlpha(0, 0, c.s);
    b.SetAlpha(0, 0, c.d);
    ZVCombineAlphaRectTo(&a, &b, 0, 0, 0, 0, 1, 1, c.op, c.factor);
    EXPECT_EQ(b.GetAlpha(0, 0), c.want) << c.op << " " << int(c.s);
    EXPECT_FALSE(b.GetAlphaChannel()->Full);
  }
}

// The destination's alpha plane stays its image's size.
TEST(ConvertCopy, AssignImageKeepsTheAlphaPlaneTheImageSize) {
  TZVBitmap dst(4, 4, zv24RGB);
  dst.SetAlpha(1, 1, 9);
  TZVBitmap src(6, 3, zv8g);
  Numbered(src);
  src.DisplayRangeMax = 5;
  ZVAssignImage(&dst, &src);
  EXPECT_EQ(dst.PixelFormat(), zv8g);
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(At(dst, 5, 2), 25);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaChannel()->Width(), 6);
  EXPECT_EQ(dst.GetAlphaChannel()->Height(), 3);
  EXPECT_EQ(dst.GetAlpha(1, 1), 9);
  // Column 5 did not exist in the old 4 x 4 plane, so it is filled as opaque.
  EXPECT_EQ(dst.GetAlpha(5, 0), 255);
  EXPECT_EQ(dst.DisplayRangeMax, 0);  // display settings are not taken
}

TEST(ConvertCopy, ResizeWithAlignment) {
  // The alignments ha and va are 0 for left or top, 1 for centred and 2 for right or bottom.
  // Centring places the old image at half the difference: (40 - 20) / 2 = 10 when growing and (10
  // - 20) / 2 = -5 when shrinking, so five rows are lost at the top.
  struct Case { Integer nw, nh, ha, va; Integer probeX, probeY; Integer want; };
  // 20 x 20 image numbered x + 10 y; background 200.
  const Case cases[] = {
      {40, 20, 1, 0, 10, 0, 0},    // centred: old column 0 at 10
      {40, 20, 1, 0, 9, 0, 200},   // background left of it
      {40, 20, 1, 0, 30, 0, 200},  // and right of it
      {10, 20, 2, 0, 0, 0, 10},    // right-aligned shrink keeps columns 10..19
      {20, 30, 0, 2, 0, 10, 0},    // bottom-aligned growth: old row 0 at 10
      {20, 10, 0, 1, 0, 0, 50},    // centred shrink: rows 5..14
  };
  for (const Case& c : cases) {
    TZVBitmap b(20, 20, zv8g);
    Numbered(b);
    // Setting one alpha value creates the plane, which must then be resized together with the
    // image.
    b.SetAlpha(0, 0, 0);
    ZVResize(&b, c.nw, c.nh, 200, 255, c.ha, c.va);
    ASSERT_EQ(b.Width(), c.nw);
    ASSERT_EQ(b.Height(), c.nh);
    EXPECT_EQ(At(b, c.probeX, c.probeY), c.want) << c.nw << "x" << c.nh;
    EXPECT_EQ(b.GetAlphaChannel()->Width(), c.nw);
  }
  TZVBitmap b(20, 20, zv8g);
  b.SetAlpha(0, 0, 0);
  ZVResize(&b, 40, 20, 200, 255, 1, 0);
  EXPECT_EQ(b.GetAlpha(10, 0), 0);  // the alpha moved with the pixels
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

TEST(ConvertCopy, MarginsAndCrops) {
  TZVBitmap b(20, 20, zv8g);
  Numbered(b);
  // The margins run left, top, right, bottom, and a negative one cuts. Five columns go, so old
  // column 5 is now the first.
  ZVAddMargins(&b, -5, 0, 0, 0, 0, 255);
  EXPECT_EQ(b.Width(), 15);
  EXPECT_EQ(At(b, 0, 0), 5);
  ZVAddMargins(&b, 2, 1, 3, 0, 99, 255);
  // 15 + 2 + 3 = 20 columns and 20 + 1 = 21 rows; the old corner moves to (2, 1).
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.Height(), 21);
  EXPECT_EQ(At(b, 2, 1), 5);
  EXPECT_EQ(At(b, 0, 0), 99);
  EXPECT_EQ(At(b, 19, 20), 99);

  ZVAddMargins(&b, -30, 0, 1, 0, 77, 255);  // consumes the whole width: a fresh image
  // -30 + 20 + 1 = -9 is below zero, so the expected width is 0.
  EXPECT_EQ(b.Width(), -30 + 20 + 1 < 0 ? 0 : -30 + 20 + 1);

  TZVBitmap c(20, 20, zv24RGB);
  c.Fill(clBlue);
  c.SetAlpha(5, 5, 0);
  // Both corners belong to the crop, so -10 to 29 gives 40 columns. The old image sits 10 pixels
  // in, which moves its clear pixel from (5, 5) to (15, 15), and the added border is opaque red.
  ZVCrop(&c, -10, -10, 29, 29, clRed);
  EXPECT_EQ(c.Width(), 40);
  EXPECT_EQ(c.GetPixelAsRGB(0, 0), MakeRGB(255, 0, 0));
  EXPECT_EQ(c.GetPixelAsRGB(10, 10), MakeRGB(0, 0, 255));
  EXPECT_EQ(c.GetAlpha(0, 0), 255);
  EXPECT_EQ(c.GetAlpha(15, 15), 0);
  EXPECT_EQ(c.GetAlphaChannel()->Width(), 40);

  ZVCrop(&c, 50, 50, 52, 52, clGreen);  // wholly outside: background only
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.GetPixelAsRGB(1, 1), MakeRGB(0, 128, 0));
}

TEST(ConvertCopy, CropToOpaque) {
  TZVBitmap plain(5, 5, zv8g);
  // An image without an alpha plane counts as opaque and keeps its size.
  EXPECT_TRUE(ZVCropToOpaque(&plain));
  EXPECT_EQ(plain.Width(), 5);

  TZVBitmap clear(5, 5, zv8g);
  clear.GetAlphaChannel()->Fill(0);
  // With no visible pixel there is nothing to crop to, so the call returns false and leaves the
  // image alone.
  EXPECT_FALSE(ZVCropToOpaque(&clear));
  EXPECT_EQ(clear.Width(), 5);

  TZVBitmap some(8, 8, zv8g);
  Numbered(some);
  some.GetAlphaChannel()->Fill(0);
  // An alpha of 1 is enough to count as visible. The two pixels span columns 2 to 4 and rows 3 to
  // 6, hence 3 x 4.
  some.SetAlpha(2, 3, 1);
  some.SetAlpha(4, 6, 1);
  EXPECT_TRUE(ZVCropToOpaque(&some));
  EXPECT_EQ(some.Width(), 3);
  EXPECT_EQ(some.Height(), 4);
  EXPECT_EQ(At(some, 0, 0), 2 + 30);
}

TEST(ConvertCopy, ShiftRegion) {
  TZVBitmap b(10, 10, zv8g);
  Numbered(b);
  // The corners are inclusive, so a 2 x 2 block ends up at (5, 5), and the place it left is filled
  // with 99.
  ZVShiftRegion(&b, 0, 0, 1, 1, 5, 5, 99, true);
  EXPECT_EQ(At(b, 5, 5), 0);
  EXPECT_EQ(At(b, 6, 6), 11);
  EXPECT_EQ(At(b, 0, 0), 99);
}

TEST(ConvertCopy, SelectionCopyAndPaste) {
  TZVBitmap b(10, 10, zv8g);
  Numbered(b);
  b.GetAlphaChannel();  // with an alpha plane the selection's alpha comes along
  TZVMask m;
  m.Allocate(10, 10, 1);
  // The two selected pixels span columns 3 to 5 and rows 4 to 6. The copy has the size of that
  // box, and its first pixel is 3 + 40 = 43.
  m.SetPixel(3, 4, 1);
  m.SetPixel(5, 6, 1);
  TZVBitmap part;
  ZVCopySelectionTo(&b, &part, &m);
  ASSERT_EQ(part.Width(), 3);
  ASSERT_EQ(part.Height(), 3);
  EXPECT_EQ(At(part, 0, 0), 43);
  EXPECT_EQ(part.GetAlpha(1, 1), 0);  // not selected
  EXPECT_EQ(part.GetAlpha(2, 2), 255);

  TZVBitmap target(10, 10, zv8g);
  target.Fill(0);
  // The paste position comes from the mask. (4, 5) lies inside the box but is not selected, so the
  // target keeps its 0 there.
  ZVPasteSelectionTo(&part, &target, &m);
  EXPECT_EQ(At(target, 5, 6), 65);
  EXPECT_EQ(At(target, 4, 5), 0);
}

TZVRotateKernel gImageKernel, gAlphaKernel;
int gRotations = 0;
// Stands in for the real kernel and turns no pixels. It is called for the image and for its alpha
// plane, and it records the kernel chosen for each.
void FakeRotate(TZVBitmap* B, TZVRotateKernel K, double, Integer, TColor, TZVProgressRecord&) {
  (B->IsAlphaPlane() ? gAlphaKernel : gImageKernel) = K;
  ++gRotations;
}

TEST(ConvertCopy, KernelsOfTheProcessingLibraryGoThroughHooks) {
  TZVBitmap b(4, 4, zv24RGB);
  // The hooks are global, so the old values are kept here and restored at the end for the tests
  // that follow.
  const auto flip = ZVFlipHook;
  const auto rot = ZVRotateHook;
  const auto size = ZVResampleSizeHook;
  ZVFlipHook = nullptr;
  ZVRotateHook = nullptr;
  ZVResampleSizeHook = nullptr;
  EXPECT_THROW(ZVFlip(&b, 0), EZVException);
  EXPECT_THROW(ZVRotateEx(&b, 30, 2, clWhite, nullptr, nullptr), EZVException);
  EXPECT_THROW(ZVResample(&b, 2, 2, rfTriangle, 0, false), EZVException);
  EXPECT_NO_THROW(ZVResample(&b, 4, 4, rfTriangle, 0, false));  // already that size

  ZVRotateHook = FakeRotate;
  b.SetAlpha(0, 0, 0);
  struct Case { TZVPixelFormat f; double angle; Integer quality; TZVRotateKernel image, alpha; };
  // Quality 2 interpolates the 24-bit image at 30 degrees, but a right angle takes the shear
  // kernels. The 8-bit grey image falls back to the nearest pixel, and the 1-bit image pairs a
  // shear with a grey kernel for its alpha.
  const Case cases[] = {
      {zv24RGB, 90, 2, zvrkShearAntialiased, zvrkShearPlane},
      {zv24RGB, 30, 2, zvrkInterpolated, zvrkInterpolated},
      {zv24RGB, 30, 1, zvrkShearAntialiased, zvrkShearPlane},
      {zv1g, 30, 2, zvrkShearAntialiased, zvrkNearestGrey},
      {zv8g, 30, 2, zvrkNearest, zvrkNearest},
      {zv24RGB, 30, 0, zvrkNearest, zvrkNearest},
  };
  for (const Case& c : cases) {
    TZVBitmap img(4, 4, c.f);
    // Without an alpha plane there would be no second call, and gAlphaKernel would keep the value
    // of the previous case.
    img.SetAlpha(0, 0, 0);
    ZVRotateEx(&img, c.angle, c.quality, clWhite, nullptr, nullptr);
    EXPECT_EQ(gImageKernel, c.image) << int(c.f) << " " << c.angle;
    EXPECT_EQ(gAlphaKernel, c.alpha) << int(c.f) << " " << c.angle;
    EXPECT_TRUE(img.HasAlphaChannel());
  }
  gRotations = 0;
  ZVRotateEx(&b, 0, 2, clWhite, nullptr, nullptr);
  // An angle of 0 returns before any kernel is called, for the image as well as for its alpha
  // plane.
  EXPECT_EQ(gRotations, 0);
  ZVFlipHook = flip;
  ZVRotateHook = rot;
  ZVResampleSizeHook = size;
}

}  // namespace

}  // namespace zvt_convert_copy_test
