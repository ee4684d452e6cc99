// Containers made from parts of others (copying constructors, sub-bitmaps and their canvases),
// state pushes, alpha synchronisation across formats and assignment through the base raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Graphics.h"
#include "zvgdiplus.h"
#include "zvicc.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_sub_test {

namespace {

// The braces fill TRGB blue first, so this takes red, green, blue and reorders them: Rgb(1, 2, 3)
// stores b = 3, g = 2, r = 1.
TRGB Rgb(Byte r, Byte g, Byte b) { return TRGB{b, g, r}; }

bool Same(const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A 24-bit image whose pixel (x, y) is (x, y, 7).
std::unique_ptr<TZVBitmap> Numbered(Integer W, Integer H) {
  // Each colour names its own position, so a test can tell which source pixel arrived. The Byte
  // casts wrap at 256, so colours stay unique only while neither side exceeds 256.
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, Rgb(Byte(x), Byte(y), 7));
  return b;
}

TRGB Px(TZVBitmap& b, Integer x, Integer y) { return b.GetPixelAsRGB(x, y); }

}  // namespace

// ---- copying constructors ----

TEST(BitmapCreateFrom, CopiesImageAlphaAndAttributesAndIsUnmodified) {
  auto src = Numbered(6, 4);
  src->SetAlpha(2, 3, 40);
  src->Contrast = 12;
  auto copy = TZVBitmap::CreateFrom(src.get());
  // Copying writes pixels, alpha and attributes into the new container, yet it must come out as
  // unmodified.
  EXPECT_FALSE(copy->Modified);
  ASSERT_EQ(copy->Width(), 6);
  EXPECT_TRUE(Same(Px(*copy, 5, 3), Rgb(5, 3, 7)));
  EXPECT_EQ(copy->GetAlpha(2, 3), 40);
  EXPECT_EQ(copy->Contrast, 12);
  // A null source gives an empty container, whereas an object of a foreign class raises.
  EXPECT_TRUE(TZVBitmap::CreateFrom(nullptr)->IsEmpty());
  TObject other;
  EXPECT_THROW(TZVBitmap::CreateFrom(&other), EZVException);
}

TEST(BitmapCreateFrom, RectCopiesPixelsAlphaAndPalette) {
  auto src = Numbered(10, 8);
  src->SetAlpha(4, 3, 11);
  // Right and Bottom are inclusive: columns 3 to 6 and rows 2 to 5 give 6 - 3 + 1 = 4 each way.
  auto part = TZVBitmap::CreateFromRect(src.get(), TRect{3, 2, 6, 5});
  EXPECT_FALSE(part->Modified);
  ASSERT_EQ(part->Width(), 4);
  ASSERT_EQ(part->Height(), 4);
  EXPECT_TRUE(Same(Px(*part, 0, 0), Rgb(3, 2, 7)));
  EXPECT_TRUE(Same(Px(*part, 3, 3), Rgb(6, 5, 7)));
  // Alpha moves with its pixel: source (4, 3) minus the corner (3, 2) is (1, 1).
  EXPECT_EQ(part->GetAlpha(1, 1), 11);

  TZVBitmap pal(4, 4, zv8p);
  pal.SetPaletteEntry(9, Rgb(1, 2, 3));
  // On a palette image Fill takes an index, so every pixel refers to entry 9.
  pal.Fill(9);
  auto palPart = TZVBitmap::CreateFromRect(&pal, TRect{1, 1, 2, 2});
  EXPECT_EQ(palPart->PixelFormat(), zv8p);
  EXPECT_TRUE(Same(Px(*palPart, 1, 1), Rgb(1, 2, 3)));  // indexes keep their colours

  // Reversed corners are not swapped here: 4 - 5 + 1 = 0 columns, so the result is empty.
  // CreateSubBitmap below does reorder them.
  EXPECT_TRUE(TZVBitmap::CreateFromRect(src.get(), TRect{5, 5, 4, 4})->IsEmpty());
}

TEST(BitmapCreateFrom, TBitmapRectInTheMatchingFormat) {
  TBitmap bmp(8, 6, pf24bit);
  for (Integer y = 0; y < 6; ++y) {
    auto* row = static_cast<Byte*>(bmp.ScanLine(y));
    for (Integer x = 0; x < 8; ++x) {
      row[x * 3] = 7;                 // blue
      row[x * 3 + 1] = Byte(y);       // green
      row[x * 3 + 2] = Byte(x * 10);  // red
    }
  }
  auto part = TZVBitmap::CreateFromTBitmapRect(&bmp, TRect{2, 1, 5, 4});
  EXPECT_FALSE(part->Modified);
  EXPECT_EQ(part->PixelFormat(), zv24RGB);
  ASSERT_EQ(part->Width(), 4);
  // Part pixel (0, 0) is source (2, 1), so red is 2 * 10 = 20 and green is 1; (3, 3) is source (5,
  // 4), giving 50 and 4.
  EXPECT_TRUE(Same(Px(*part, 0, 0), Rgb(20, 1, 7)));
  EXPECT_TRUE(Same(Px(*part, 3, 3), Rgb(50, 4, 7)));
  EXPECT_EQ(bmp.Width(), 8);  // the source bitmap is only read

  TBitmap wide(3, 3, pf32bit);
  // Three pixels of four bytes make 12 bytes a row. The part comes out with 24 bits, so the fourth
  // byte is not kept.
  for (Integer y = 0; y < 3; ++y) std::memset(wide.ScanLine(y), 0x44, 12);
  auto widePart = TZVBitmap::CreateFromTBitmapRect(&wide, TRect{1, 1, 2, 2});
  ASSERT_EQ(widePart->PixelFormat(), zv24RGB);
  EXPECT_TRUE(Same(Px(*widePart, 1, 1), Rgb(0x44, 0x44, 0x44)));

  TBitmap pal(4, 4, pf8bit);
  // Only entry 2 has a colour and every pixel is set to index 2, so the check fails if either the
  // indexes or the palette are lost.
  TPaletteEntry e[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 0}};
  pal.SetPaletteEntries(0, 3, e);
  for (Integer y = 0; y < 4; ++y) std::memset(pal.ScanLine(y), 2, 4);
  auto palPart = TZVBitmap::CreateFromTBitmapRect(&pal, TRect{0, 0, 1, 1});
  ASSERT_EQ(palPart->PixelFormat(), zv8p);
  EXPECT_EQ(palPart->GetPixel8(1, 1), 2);
  EXPECT_TRUE(Same(Px(*palPart, 1, 1), Rgb(200, 100, 50)));
}

// ---- sub-bitmaps ----

TEST(BitmapSub, WritesItsRectangleBackWhenFreed) {
  auto parent = Numbered(20, 10);
  {
    // The corners are given in reverse and get ordered to (5, 2)-(15, 8), which makes 15 - 5 + 1 =
    // 11 by 8 - 2 + 1 = 7 pixels. The inner block matters, because the write-back happens when sub
    // is destroyed at its end.
    auto sub = TZVBitmap::CreateSubBitmap(parent.get(), TRect{15, 8, 5, 2}, zvNone, false);
    EXPECT_EQ(sub->SubParent(), parent.get());
    EXPECT_EQ(sub->SubRect().Left, 5);
    EXPECT_EQ(sub->SubRect().Bottom, 8);
    ASSERT_EQ(sub->Width(), 11);
    ASSERT_EQ(sub->Height(), 7);
    EXPECT_TRUE(Same(Px(*sub, 0, 0), Rgb(5, 2, 7)));
    // Sub coordinates start at the rectangle's corner: (1, 1) is parent (5 + 1, 2 + 1) = (6, 3).
    sub->SetPixel24(1, 1, Rgb(255, 0, 0));
    EXPECT_TRUE(Same(Px(*parent, 6, 3), Rgb(6, 3, 7)));  // not before it is freed
  }
  EXPECT_TRUE(Same(Px(*parent, 6, 3), Rgb(255, 0, 0)));
  // The corner pixel was written back with its old value, and (4, 2) lies just left of the
  // rectangle, so neither may change.
  EXPECT_TRUE(Same(Px(*parent, 5, 2), Rgb(5, 2, 7)));
  EXPECT_TRUE(Same(Px(*parent, 4, 2), Rgb(4, 2, 7)));
}

TEST(BitmapSub, ConvertedSubGoesBackInTheParentFormatWithItsAlpha) {
  TZVBitmap parent(8, 8, zv8g);
  parent.Fill(100);
  parent.SetAlpha(0, 0, 255);
  {
    // The sub works in 24 bits over a grey parent, so the pixels are converted twice, once on
    // creation and once on write-back.
    auto sub = TZVBitmap::CreateSubBitmap(&parent, TRect{2, 2, 5, 5}, zv24RGB, false);
    ASSERT_EQ(sub->PixelFormat(), zv24RGB);
    EXPECT_TRUE(Same(Px(*sub, 0, 0), Rgb(100, 100, 100)));
    // With the corner at (2, 2), this pixel is parent (3, 3), and the alpha set next belongs to
    // parent (4, 4).
    sub->SetPixel24(1, 1, Rgb(255, 255, 255));
    sub->SetAlpha(2, 2, 30);
  }
  EXPECT_EQ(parent.PixelFormat(), zv8g);
  EXPECT_EQ(parent.GetPixel8(3, 3), 255);
  // An untouched pixel must survive the round trip exactly: 100 becomes (100, 100, 100) and then
  // 100 again.
  EXPECT_EQ(parent.GetPixel8(2, 2), 100);
  EXPECT_EQ(parent.GetAlpha(4, 4), 30);
  EXPECT_EQ(parent.GetAlpha(2, 2), 255);
}

TEST(BitmapSub, TransparentSubBlendsByItsFourthByte) {
  // The blend depends on whether the parent has an alpha plane, so both cases run. With a plane,
  // (3, 3) starts fully transparent.
  for (bool parentAlpha : {false, true}) {
    SCOPED_TRACE(parentAlpha);
    TZVBitmap parent(6, 6, zv24RGB);
    parent.Fill(clWhite);
    if (parentAlpha) parent.SetAlpha(3, 3, 0);
    {
      // A transparent sub starts as all zeros instead of a copy of the parent. Alpha 0 marks a
      // pixel as not drawn, which is why freeing it untouched leaves the parent as it was.
      auto untouched = TZVBitmap::CreateSubBitmap(&parent, TRect{0, 0, 5, 5}, zvNone, true);
      EXPECT_EQ(untouched->PixelFormat(), zv32RGBA);
      EXPECT_EQ(untouched->GetPixel32(2, 2), 0u);
    }
    // Freed untouched: nothing changes, and no alpha plane appears.
    EXPECT_TRUE(Same(Px(parent, 3, 3), Rgb(255, 255, 255)));
    EXPECT_EQ(parent.HasAlphaChannel(), parentAlpha);
    {
      auto sub = TZVBitmap::CreateSubBitmap(&parent, TRect{2, 2, 4, 4}, zvNone, true);
      sub->SetPixel32(0, 0, 0xFFFF0000u);  // opaque red (alpha, red, green, blue from the top)
      sub->SetPixel32(1, 1, 0x80FF0000u);  // red, alpha 128
    }
    // Alpha 255 replaces the parent pixel outright. At alpha 128 over opaque white, green and blue
    // become 255 * (255 - 128) / 255 = 127 while red stays 255.
    EXPECT_TRUE(Same(Px(parent, 2, 2), Rgb(255, 0, 0)));
    if (!parentAlpha) {
      EXPECT_TRUE(Same(Px(parent, 3, 3), Rgb(255, 127, 127)));  // halfway over opaque white
      EXPECT_FALSE(parent.HasAlphaChannel());
    } else {
      // Over a fully transparent pixel: the source colour with the source alpha.
      EXPECT_TRUE(Same(Px(parent, 3, 3), Rgb(255, 0, 0)));
      EXPECT_EQ(parent.GetAlpha(3, 3), 128);
      EXPECT_EQ(parent.GetAlpha(2, 2), 255);
    }
    // Parent (4, 4) is inside the rectangle but was never set in the sub, so it stays white.
    EXPECT_TRUE(Same(Px(parent, 4, 4), Rgb(255, 255, 255)));
  }
}

TEST(BitmapSub, CanvasDrawsInParentCoordinatesAndWritesBackWhenFreed) {
  TZVBitmap parent(40, 30, zv24RGB);
  parent.Fill(clWhite);
  {
    // Reversed corners are ordered here too: columns 10 to 29 make the width of 20.
    auto canvas = TZVBitmap::CreateSubBitmapCanvas(&parent, TRect{29, 19, 10, 10}, false, true, false);
    // GTEST_SKIP returns from the whole test, so the checks after the block do not run without the
    // antialiased layer.
    if (!canvas->UseGDIPlus()) GTEST_SKIP() << "no antialiased layer";
    ASSERT_NE(canvas->Bitmap(), nullptr);
    EXPECT_EQ(canvas->Bitmap()->Width(), 20);
    EXPECT_EQ(canvas->Bitmap()->PixelFormat(), zv24RGB);
    EXPECT_EQ(canvas->Bitmap()->SubParent(), &parent);
    canvas->Brush()->SetColor(clRed);
    // Drawing uses parent coordinates although the sub starts at (10, 10): parent (12, 12) is the
    // sub's own pixel (2, 2).
    canvas->FillRect(TRect{12, 12, 16, 16});
    EXPECT_TRUE(Same(Px(parent, 12, 12), Rgb(255, 255, 255)));  // not before the canvas is freed
  }
  EXPECT_TRUE(Same(Px(parent, 13, 13), Rgb(255, 0, 0)));
  EXPECT_TRUE(Same(Px(parent, 14, 14), Rgb(255, 0, 0)));
  // The points tested avoid the exact border: 13 and 14 lie inside 12 to 16, while 17 and 11 lie
  // outside.
  EXPECT_TRUE(Same(Px(parent, 17, 17), Rgb(255, 255, 255)));
  EXPECT_TRUE(Same(Px(parent, 11, 11), Rgb(255, 255, 255)));
}

TEST(BitmapSub, TransparentAntialiasedCanvasChangesOnlyWhatItDraws) {
  TZVBitmap parent(30, 20, zv24RGB);
  parent.Fill(clWhite);
  {
    auto canvas = TZVBitmap::CreateSubBitmapCanvas(&parent, TRect{5, 5, 24, 14}, false, true, true);
    if (!canvas->UseGDIPlus()) GTEST_SKIP() << "no antialiased layer";
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(TRect{8, 8, 12, 12});
  }
  EXPECT_TRUE(Same(Px(parent, 9, 9), Rgb(0, 0, 255)));
  // (15, 9) and (6, 6) are inside the canvas rectangle but not drawn on, so they show that the
  // write-back skips blank pixels; (2, 2) is outside the rectangle altogether.
  EXPECT_TRUE(Same(Px(parent, 15, 9), Rgb(255, 255, 255)));
  EXPECT_TRUE(Same(Px(parent, 6, 6), Rgb(255, 255, 255)));
  EXPECT_TRUE(Same(Px(parent, 2, 2), Rgb(255, 255, 255)));
}

TEST(BitmapSub, CanvasOnAnEmptyRectangleRaises) {
  TZVBitmap parent(4, 4, zv24RGB);
  // Right - Left + 1 is exactly INT32_MAX, so the size itself still fits in 32 bits, and creating
  // the canvas must raise for it.
  EXPECT_THROW(TZVBitmap::CreateSubBitmapCanvas(&parent, TRect{0, 0, INT32_MAX - 1, INT32_MAX - 1}, false, false, false),
               EZVException);
}

// ---- state stack ----

TEST(BitmapState, PushedCopyOwnsItsStorageAndKeepsTheProfile) {
  // Four 24-bit pixels take 12 bytes, already a multiple of 32 bits, so three rows need 36 bytes.
  // The buffer is declared before b and so outlives the container that borrows it.
  std::vector<Byte> buffer(size_t(ZVRowLength64(4, 24, 32)) * 3, 0);
  TZVBitmap b;
  b.AttachMemory(buffer.data(), 4, 3, zv24RGB, true, 0);
  b.SetPixel24(1, 1, Rgb(9, 8, 7));
  b.SetAlpha(2, 2, 50);
  b.ICCProfile()->LoadSRGBProfile();
  ASSERT_GT(b.ICCProfile()->RawSize(), 0);
  // The push leaves b working on a copy in memory of its own, while the borrowed buffer waits in
  // the saved state.
  b.PushState();
  EXPECT_FALSE(b.MemoryNotOwned());
  EXPECT_GT(b.ICCProfile()->RawSize(), 0);
  EXPECT_TRUE(Same(Px(b, 1, 1), Rgb(9, 8, 7)));
  EXPECT_EQ(b.GetAlpha(2, 2), 50);
  b.Fill(0);
  b.SetAlpha(2, 2, 1);
  // The buffer holds only 0, 7, 8 and 9 at this point, so a single byte of value 1 in it would
  // reveal a write through to the caller's memory.
  b.SetPixel24(0, 0, Rgb(1, 1, 1));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), Byte(1)), 0);  // the caller's buffer is untouched
  b.PopState();
  EXPECT_TRUE(b.MemoryNotOwned());
  EXPECT_TRUE(Same(Px(b, 1, 1), Rgb(9, 8, 7)));
  EXPECT_EQ(b.GetAlpha(2, 2), 50);
  EXPECT_EQ(b.StateCount(), 0);
}

TEST(BitmapState, PushedPlatformBitmapCopyLeavesTheAttachedBitmapAlone) {
  TBitmap bmp(4, 4, pf24bit);
  for (Integer y = 0; y < 4; ++y) std::memset(bmp.ScanLine(y), 0x10, 12);
  TZVBitmap b;
  // Passing true leaves ownership with the caller, which is needed here because bmp lives on the
  // stack.
  b.AttachTBitmap(&bmp, true);
  b.PushState();
  // The copy is again a platform bitmap, but one that b owns, so the white fill below must not
  // reach bmp.
  EXPECT_EQ(b.Location(), zvTBitmap);
  EXPECT_FALSE(b.VclBitmapNotOwned());
  EXPECT_TRUE(Same(Px(b, 3, 3), Rgb(0x10, 0x10, 0x10)));
  b.Fill(clWhite);
  EXPECT_EQ(static_cast<Byte*>(bmp.ScanLine(3))[0], 0x10);
  b.PopState();
  EXPECT_TRUE(b.VclBitmapNotOwned());
  EXPECT_TRUE(Same(Px(b, 3, 3), Rgb(0x10, 0x10, 0x10)));
}

// ---- alpha and RGBA ----

TEST(BitmapAlphaSync, ToPixelsConvertsAnyFormatFirst) {
  struct Case {
    TZVPixelFormat Format;
    double Fill;
    TRGB Want;
  };
  // TColor keeps red in its low byte, so 0x030201 reads as (1, 2, 3). For 16-bit grey the high
  // byte is the 8-bit value: 0x5A00 gives 0x5A.
  const Case cases[] = {
      {.Format = zv8g, .Fill = 90, .Want = Rgb(90, 90, 90)},
      {.Format = zv24RGB, .Fill = double(TColor(0x030201)), .Want = Rgb(1, 2, 3)},
      {.Format = zv16g, .Fill = 0x5A00, .Want = Rgb(0x5A, 0x5A, 0x5A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TZVBitmap b(3, 2, c.Format);
    b.Fill(c.Fill);
    b.SetAlpha(1, 1, 77);
    // With false first, the plane is written into the pixels' fourth byte, so the image must
    // become 32-bit beforehand.
    b.SyncAlphaWithRGBA(false, true);
    ASSERT_EQ(b.PixelFormat(), zv32RGBA);
    const DWord p = b.GetPixel32(1, 1);
    EXPECT_TRUE(Same(b.GetPixelAsRGB(1, 1), c.Want));
    EXPECT_EQ(p >> 24, 77u);
    // A pixel whose alpha was never set comes out opaque.
    EXPECT_EQ(b.GetPixel32(0, 0) >> 24, 255u);
  }
}

TEST(BitmapAlphaSync, ToPlaneThenTo24BitsKeepsColoursAndPlane) {
  TZVBitmap b(3, 2, zv32RGBA);
  b.FillWithRGBA(0xFF000000u);
  // From the top byte down this is alpha 0x20, red 0x33, green 0x22, blue 0x11.
  b.SetPixel32(2, 1, 0x20332211u);
  // With true first, alpha goes from the pixels to the plane. That has to precede the change to 24
  // bits, which drops the fourth byte.
  b.SyncAlphaWithRGBA(true, true);
  ASSERT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_TRUE(Same(Px(b, 2, 1), Rgb(0x33, 0x22, 0x11)));
  EXPECT_EQ(b.GetAlpha(2, 1), 0x20);
  EXPECT_EQ(b.GetAlpha(0, 0), 0xFF);
  // The plane now holds 0x20 at (2, 1), so it may not be marked as full.
  EXPECT_FALSE(b.GetAlphaChannel()->Full);
}

// ---- assignment through the base raster ----

TEST(BitmapBaseAssign, DibRasterAssignsOnlyItsOwnKind) {
  TZVDibbitmap a, b;
  ASSERT_TRUE(a.AllocateBits(5, 3, 24));
  static_cast<Byte*>(a.GetScanline(2))[4] = 0x5C;
  TZVBaseBitmap* base = &b;
  // The call goes through the base type, so it also checks that the derived raster's own copying
  // is reached.
  base->Assign(&a);
  ASSERT_EQ(b.Width(), 5);
  EXPECT_EQ(static_cast<Byte*>(b.GetScanline(2))[4], 0x5C);

  TZVBitmap other(2, 2, zv24RGB);
  base->AssignImage(&other);  // not a DIB raster: ignored
  EXPECT_EQ(b.Width(), 5);

  TZVBitmap z(2, 2, zv8g);
  TZVBaseBitmap* zb = &z;
  zb->AssignImage(&a);  // a container takes images only from containers
  EXPECT_EQ(z.Width(), 2);
  auto src = Numbered(3, 3);
  // Assigning from a container replaces size and format too: the 2 by 2 grey image becomes 3 by 3
  // with 24 bits.
  zb->AssignImage(src.get());
  EXPECT_EQ(z.PixelFormat(), zv24RGB);
  EXPECT_TRUE(Same(Px(z, 2, 1), Rgb(2, 1, 7)));
}

}  // namespace zvt_bitmap_sub_test
