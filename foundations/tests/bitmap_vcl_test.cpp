/*
 * Exercises containers whose pixels live in a platform bitmap, either their own or one attached by
 * the caller. GetCanvas moves a container there, and later allocations stay there, which limits
 * the formats it can take. Container and bitmap share the same rows, so drawing, resizing or
 * changing the format on one side must show on the other. Pushing a state has to break that
 * sharing until the state is popped.
 */
#include <gtest/gtest.h>

#include "Canvas.h"
#include "Graphics.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_vcl_test {

namespace {

TEST(BitmapVcl, AllowedFormatsOnly) {
  struct Case { TZVPixelFormat asked; bool ok; TZVPixelFormat result; TPixelFormat pf; };
  // Sixteen-bit grey is accepted but stored as 8-bit grey. The pfDevice entries are never
  // compared, since refused formats leave the loop body early.
  const Case cases[] = {
      {zv1g, true, zv1g, pf1bit},       {zv8p, true, zv8p, pf8bit},     {zv8g, true, zv8g, pf8bit},
      {zv16g, true, zv8g, pf8bit},      {zv24RGB, true, zv24RGB, pf24bit}, {zv32RGBA, true, zv32RGBA, pf32bit},
      {zv32f, false, zv32f, pfDevice},  {zvCMYK, false, zvCMYK, pfDevice}, {zvRGB48, false, zvRGB48, pfDevice},
      {zvCIELab, false, zvCIELab, pfDevice},
  };
  for (const Case& c : cases) {
    TZVBitmap b;
    b.GetCanvas();  // moves the empty container to a platform bitmap
    ASSERT_EQ(b.Location(), zvTBitmap);
    EXPECT_EQ(b.Allocate(10, 10, c.asked), c.ok) << int(c.asked);
    if (!c.ok) {
      // A refused allocation leaves the container empty instead of falling back to memory in
      // another format.
      EXPECT_TRUE(b.IsEmpty());
      continue;
    }
    EXPECT_EQ(b.PixelFormat(), c.result) << int(c.asked);
    EXPECT_EQ(b.GetTBitmap()->PixelFormat(), c.pf);
    EXPECT_EQ(b.RowLen(), b.GetTBitmap()->RowBytes());
  }
}

TEST(BitmapVcl, CanvasDrawingReachesTheRowsAndContentMovesBack) {
  TZVBitmap b(8, 6, zv24RGB);
  b.Fill(clWhite);
  b.SetPixel24(7, 5, MakeRGB(1, 2, 3));
  TCanvas* c = b.GetCanvas();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b.Location(), zvTBitmap);
  EXPECT_EQ(b.GetPixelAsRGB(7, 5), MakeRGB(1, 2, 3));  // moved with its content
  // This write goes to the platform bitmap directly, and the container must see it without any
  // synchronising call.
  b.GetTBitmap()->SetPixelColor(2, 1, clRed);
  EXPECT_EQ(b.GetPixelAsRGB(2, 1), MakeRGB(255, 0, 0));
  // Moving back to memory must carry along both the pixel set before the move and the one drawn on
  // the bitmap.
  b.SetLocation(zvMemory);
  EXPECT_EQ(b.Location(), zvMemory);
  EXPECT_EQ(b.GetPixelAsRGB(2, 1), MakeRGB(255, 0, 0));
  EXPECT_EQ(b.GetPixelAsRGB(7, 5), MakeRGB(1, 2, 3));

  TZVBitmap f(2, 2, zv32f);
  f.Fill(0.25);
  EXPECT_EQ(f.GetCanvas(), nullptr);  // a platform bitmap cannot hold it: the image is kept
  EXPECT_EQ(f.GetPixel32f(1, 1), 0.25f);
}

TEST(BitmapVcl, AttachedBitmapIsFollowedAndNotFreed) {
  auto vcl = std::make_unique<TBitmap>(4, 3, pf24bit);
  vcl->SetPixelColor(1, 1, clBlue);
  {
    TZVBitmap b;
    // The flag leaves the bitmap with the caller, so the unique_ptr stays its only owner when b is
    // destroyed.
    b.AttachTBitmap(vcl.get(), true);
    EXPECT_TRUE(b.VclBitmapNotOwned());
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.PixelFormat(), zv24RGB);
    EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(0, 0, 255));
    // This creates the alpha plane at 4 by 3, so that the resize below has a plane to adjust.
    b.SetAlpha(3, 2, 7);
    vcl->SetSize(6, 5);  // changed behind the container's back
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_EQ(b.GetAlphaChannel()->Width(), 6);  // the plane follows the size
    EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(0, 0, 255));
    vcl->SetPixelFormat(pf32bit);
    EXPECT_EQ(b.PixelFormat(), zv32RGBA);
    // Six pixels of four bytes give 24.
    EXPECT_EQ(b.RowLen(), 24);
    // Resizing also works in the other direction: the container changes the attached bitmap
    // itself.
    b.SetWidth(2);
    EXPECT_EQ(vcl->Width(), 2);
  }
  EXPECT_EQ(vcl->Width(), 2);  // still alive
}

TEST(BitmapVcl, PaletteAndGreyTable) {
  TZVBitmap b;
  b.GetCanvas();
  ASSERT_TRUE(b.Allocate(2, 2, zv8p));
  // Palette changes must reach the bitmap's own colour table, from which one entry is read back
  // starting at index 3.
  b.SetPaletteEntry(3, MakeRGB(10, 20, 30));
  TRGBQuad q;
  b.GetTBitmap()->GetDIBColorTable(3, 1, &q);
  EXPECT_EQ(q.rgbRed, 10);
  EXPECT_EQ(q.rgbBlue, 30);
  ASSERT_TRUE(b.Allocate(2, 2, zv8g));
  EXPECT_EQ(b.PixelFormat(), zv8g);  // the grey table marks it as grey
  b.SetPixel8(1, 1, 99);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(99, 99, 99));
}

}  // namespace

namespace {

TEST(BitmapVcl, PushStateCopiesIntoAnOwnedPlatformBitmap) {
  TBitmap vcl(3, 2, pf24bit);
  TZVBitmap b;
  b.AttachTBitmap(&vcl, true);
  b.SetPixel24(2, 1, MakeRGB(4, 5, 6));
  b.PushState();
  EXPECT_EQ(b.Location(), zvTBitmap);
  EXPECT_FALSE(b.VclBitmapNotOwned());
  // The pushed state works on a different bitmap, so blackening its pixel leaves 4, 5, 6 in vcl.
  EXPECT_NE(b.GetTBitmap(), &vcl);
  b.SetPixel24(2, 1, MakeRGB(0, 0, 0));
  EXPECT_EQ(vcl.GetPixelColor(2, 1), TColorFromRGB(4, 5, 6));
  b.PopState();
  EXPECT_EQ(b.GetTBitmap(), &vcl);
  // After the pop the cached pixel address must point into vcl again and not into the copy that
  // was dropped.
  EXPECT_EQ(b.GetPixelBlockBase(), vcl.Bits());
}

TEST(BitmapPixels, AllocateFilledWithAlpha) {
  TZVBitmap b;
  // An alpha of 100 is below opaque, so a plane is created and filled with it.
  b.AllocateFilled(3, 2, clBlue, 100);
  EXPECT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_EQ(b.GetPixelAsRGB(2, 1), MakeRGB(0, 0, 255));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(1, 1), 100);
  b.AllocateFilled(4, 2, clBlue, 255);
  EXPECT_FALSE(b.HasAlphaChannel());  // reallocation frees the plane; opaque needs none
}

}  // namespace

}  // namespace zvt_bitmap_vcl_test
