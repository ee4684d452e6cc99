// The container's own conversion and copy entry points, in memory and in platform bitmaps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>
#include "Graphics.h"
#include "zvmask.h"
#include "zvworkbmp.h"
#include "zvxCopy.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace zvt_convert_members_test {

namespace {

// A container stored in a platform bitmap.
void ToPlatform(TZVBitmap& B) {
  // Asking for the canvas moves the image into a platform bitmap. The assertion ends just this
  // helper when it fails, not the calling test.
  B.GetCanvas();
  ASSERT_EQ(B.Location(), zvTBitmap);
}

TEST(ConvertMembers, SetPixelFormatConvertsAndKeepsTheAlphaPlane) {
  TZVBitmap b(4, 2, zv24RGB);
  b.Fill(clWhite);
  b.SetAlpha(3, 1, 12);
  int changes = 0;
  // The handler is set before the conversion, so the count also shows that it is still attached
  // afterwards.
  b.OnChange = [&](TObject*) { ++changes; };
  b.SetPixelFormat(zv16g);
  EXPECT_EQ(b.PixelFormat(), zv16g);
  EXPECT_EQ(b.GetPixel16(0, 0), 65535);
  EXPECT_EQ(b.GetAlpha(3, 1), 12);
  EXPECT_GT(changes, 0);  // the events stay with the container

  TZVBitmap virt;
  virt.OnGetPixel = [](TObject*, Integer, Integer, void*) {};
  virt.SetPixelFormat(zv8g);  // a virtual container only stores the value
  EXPECT_EQ(virt.PixelFormat(), zv8g);
}

TEST(ConvertMembers, EnsurePixelFormatIn) {
  TZVBitmap b(2, 2, zv1g);
  // An empty list accepts any format.
  EXPECT_TRUE(b.EnsurePixelFormatIn({}, false));
  EXPECT_FALSE(b.EnsurePixelFormatIn({zv24RGB, zv8g}, false));
  EXPECT_EQ(b.PixelFormat(), zv1g);
  // With conversion allowed, the 1-bit image becomes 8-bit grey, although the 24-bit format comes
  // first in the list.
  EXPECT_TRUE(b.EnsurePixelFormatIn({zv24RGB, zv8g}, true));
  EXPECT_EQ(b.PixelFormat(), zv8g);
}

TEST(ConvertMembers, AssignFromCopiesPixelsAlphaAndAttributes) {
  TZVBitmap src(3, 3, zv8p);
  src.Palette()[4] = MakeRGB(1, 2, 3);
  src.Fill(4);
  src.SetAlpha(1, 1, 50);
  src.DisplayRangeMax = 9;
  src.OneBitConversion = 0;
  TZVBitmap dst(5, 5, zv24RGB);
  dst.Assign(&src);
  EXPECT_EQ(dst.PixelFormat(), zv8p);
  EXPECT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.Palette()[4], MakeRGB(1, 2, 3));
  EXPECT_EQ(dst.GetAlpha(1, 1), 50);
  EXPECT_EQ(dst.DisplayRangeMax, 9);
  EXPECT_EQ(dst.OneBitConversion, 0);

  TZVBitmap noAlpha(3, 3, zv8g);
  // Assign takes over the absence of an alpha plane too, so the plane copied from the earlier
  // source disappears.
  dst.Assign(&noAlpha);
  EXPECT_FALSE(dst.HasAlphaChannel());

  struct Other : TObject {};
  Other other;
  // An object of an unrelated class is refused with an exception, while a null source is accepted.
  EXPECT_THROW(dst.Assign(&other), EZVException);
  EXPECT_NO_THROW(dst.Assign(nullptr));
}

TEST(ConvertMembers, AssignImageKeepsTheOwnAlphaPlane) {
  TZVBitmap dst(2, 2, zv24RGB);
  dst.SetAlpha(0, 0, 3);
  TZVBitmap src(5, 4, zv24RGB);
  src.Fill(clRed);
  // Unlike Assign, this takes the pixels and keeps the destination's alpha plane, which is
  // enlarged from 2 x 2 to 5 x 4 with its old values.
  dst.AssignImage(&src);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.GetAlphaChannel()->Width(), 5);
  EXPECT_EQ(dst.GetAlpha(0, 0), 3);
}

TEST(ConvertMembers, PlatformBitmapConversions) {
  struct Case { TZVPixelFormat from, to, result; TPixelFormat pf; };
  // Each case names the requested format, the format expected afterwards and that of the platform
  // bitmap inside. 16-bit grey cannot be stored there, so the request leaves the 24-bit image
  // unchanged.
  const Case cases[] = {
      {zv24RGB, zv8g, zv8g, pf8bit},     {zv24RGB, zv32RGBA, zv32RGBA, pf32bit}, {zv32RGBA, zv24RGB, zv24RGB, pf24bit},
      {zv1g, zv24RGB, zv24RGB, pf24bit}, {zv1g, zv8g, zv8g, pf8bit},             {zv8g, zv24RGB, zv24RGB, pf24bit},
      {zv24RGB, zv1g, zv1g, pf1bit},     {zv24RGB, zv16g, zv24RGB, pf24bit},  // not a pair it holds: no change
  };
  for (const Case& c : cases) {
    TZVBitmap b(8, 8, c.from);
    // White has an equivalent in each of these formats, so the same pixel check works after every
    // conversion.
    b.Fill(c.from == zv1g || c.from == zv8g ? 255 : double(clWhite));
    b.OneBitConversion = 0;
    ToPlatform(b);
    b.SetPixelFormat(c.to);
    EXPECT_EQ(b.PixelFormat(), c.result) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(b.GetTBitmap()->PixelFormat(), c.pf) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(b.GetPixelAsRGB(3, 5), MakeRGB(255, 255, 255)) << int(c.from) << "->" << int(c.to);
  }
}

// Converting to the format the image already has leaves it as it is, in memory and in a
// platform bitmap.
TEST(ConvertMembers, ConvertingToTheSameFormatKeepsThePixels) {
  for (const TZVPixelFormat f : {zv24RGB, zv8g, zv1g, zv16g})
    for (const bool platform : {false, true}) {
      // A platform bitmap cannot hold 16-bit grey, so this pair would test a different conversion.
      if (platform && f == zv16g) continue;
      TZVBitmap b(4, 3, f);
      b.Fill(0);
      // A white patch on black shows a change of values as well as a shift of position.
      b.FillRect(1, 1, 2, 2, f == zv24RGB ? double(clWhite) : f == zv16g ? 65535 : 255);
      if (platform) ToPlatform(b);
      b.ConvertPixelFormat(f);
      EXPECT_EQ(b.PixelFormat(), f) << int(f) << " " << platform;
      EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(255, 255, 255)) << int(f) << " " << platform;
      EXPECT_EQ(b.GetPixelAsRGB(3, 2), MakeRGB(0, 0, 0)) << int(f) << " " << platform;
    }
}

TEST(ConvertMembers, CopyFromPlatformBitmapLeavesTheCallersBitmapAlone) {
  TBitmap src(3, 2, pf8bit);
  src.SetPixelColor(1, 1, clRed);
  TZVBitmap b;
  ToPlatform(b);
  // The container needs 24 bits here, yet the caller's bitmap must stay 8-bit, so the conversion
  // has to work on a copy.
  b.CopyFromTBitmap(&src);
  EXPECT_EQ(src.PixelFormat(), pf8bit);
  EXPECT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(255, 0, 0));

  TZVBitmap mem;
  mem.Assign(&src);  // memory container: palette image
  EXPECT_EQ(mem.PixelFormat(), zv8p);
  // The pixel holds a palette index, so the colour has to be looked up.
  EXPECT_EQ(mem.Palette()[mem.GetPixel8(1, 1)], MakeRGB(255, 0, 0));
}

// Every format goes into a platform bitmap: those it holds as they are, the others converted.
TEST(ConvertMembers, AssignIntoPlatformBitmapFromEveryFormat) {
  struct Case { TZVPixelFormat from, stored; TPixelFormat pf; };
  // 16-bit grey and float images are reduced to 8-bit grey; CMYK, 48-bit and Lab images become
  // 24-bit.
  const Case cases[] = {{zv1g, zv1g, pf1bit},          {zv8p, zv8p, pf8bit},       {zv8g, zv8g, pf8bit},
                        {zv16g, zv8g, pf8bit},         {zv24RGB, zv24RGB, pf24bit}, {zv32f, zv8g, pf8bit},
                        {zvCMYK, zv24RGB, pf24bit},    {zvRGB48, zv24RGB, pf24bit}, {zvCIELab, zv24RGB, pf24bit},
                        {zv32RGBA, zv32RGBA, pf32bit}};
  for (const Case& c : cases) {
    TZVBitmap src(4, 3, c.from);
    if (c.from == zv8p) src.Palette()[1] = MakeRGB(255, 255, 255);
    // White is a different number in each format: 1.0 for float, index 1 of the palette set above,
    // 65535 for 16-bit grey and a colour value for the rest.
    src.Fill(c.from == zv32f || c.from == zv1g ? 1.0 : c.from == zv8p ? 1 : c.from == zv8g ? 255 : c.from == zv16g ? 65535 : double(clWhite));
    TZVBitmap dst;
    ToPlatform(dst);
    dst.Assign(&src);
    EXPECT_EQ(dst.Location(), zvTBitmap) << int(c.from);
    EXPECT_EQ(dst.PixelFormat(), c.stored) << int(c.from);
    EXPECT_EQ(dst.GetTBitmap()->PixelFormat(), c.pf) << int(c.from);
    EXPECT_EQ(dst.Width(), 4);
    const TRGB p = dst.GetPixelAsRGB(2, 1);
    // The way through CMYK or Lab may lose a little to rounding, so nearly white is accepted.
    EXPECT_GE(p.r, 250) << int(c.from);
    EXPECT_GE(p.b, 250) << int(c.from);
  }
}

TEST(ConvertMembers, MasksInAndOut) {
  TZVBitmap white(3, 2, zv24RGB);
  white.Fill(clWhite);
  TZVMask m;
  white.CopyToMask(&m);
  EXPECT_EQ(m.BitsPerPixel(), 8);
  // White becomes 63 in the 8-bit mask, not 255.
  EXPECT_EQ(m.GetPixel(2, 1), 63);
  EXPECT_FALSE(m.IsEmpty());

  TZVMask bits;
  bits.Allocate(10, 3, 1);
  // Pixel 9 is the second bit of the second byte, so a wrong bit order or row length would show at
  // 8 or 9.
  bits.SetPixel(9, 2, 1);
  TZVBitmap b;
  b.SetFromMask(&bits);
  EXPECT_EQ(b.PixelFormat(), zv1g);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_TRUE(GetBitMsbFirst(b.GetScanline(2), 9));
  EXPECT_FALSE(GetBitMsbFirst(b.GetScanline(2), 8));

  TZVMask back;
  b.CopyToMask(&back);
  // A 1-bit image gives a 1-bit mask, while the 24-bit image above gave an 8-bit one.
  EXPECT_EQ(back.BitsPerPixel(), 1);
  EXPECT_NE(back.GetPixel(9, 2), 0);
  EXPECT_EQ(back.GetPixel(8, 2), 0);
}

TEST(ConvertMembers, GeometryMembersReachTheKernels) {
  TZVBitmap b(10, 10, zv8g);
  b.Fill(5);
  // The corners are inclusive, so -1 to 10 gives 12 columns; the negative margins below take the
  // extra pixel off each side again.
  b.Crop(-1, -1, 10, 10, clBlack);
  EXPECT_EQ(b.Width(), 12);
  b.AddMargins(-1, -1, -1, -1, 0, 255);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.GetPixel8(0, 0), 5);
  // Alignment 0 keeps the old image at the left, so columns 10 to 19 hold the background 9.
  b.Resize(20, 10, 9, 255, 0, 0);
  EXPECT_EQ(b.GetPixel8(15, 0), 9);
  EXPECT_TRUE(b.CropToOpaque());
  TZVBitmap d(4, 4, zv8g);
  d.Fill(0);
  b.CopyRectTo(&d, 0, 0, 1, 1, 2, 2, false);
  EXPECT_EQ(d.GetPixel8(1, 1), 5);
  EXPECT_EQ(d.GetPixel8(0, 0), 0);
}

}  // namespace

namespace {

TEST(ConvertMembers, CopyFromWorkRaster) {
  for (TZVLocation loc : {zvMemory, zvTBitmap}) {
    TZVDibbitmap dib;
    ASSERT_TRUE(dib.AllocateBits(5, 3, 24));
    // Rows are stored as blue, green, red, so pixel 4 starts at byte 4 * 3 = 12. A single marked
    // byte reveals swapped channels or flipped rows in both kinds of storage.
    static_cast<Byte*>(dib.GetScanline(2))[12] = 0x5A;  // blue of pixel 4, row 2
    TZVBitmap b;
    if (loc == zvTBitmap) ToPlatform(b);
    b.CopyFromDibbitmap(&dib);
    EXPECT_EQ(b.PixelFormat(), zv24RGB) << int(loc);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.GetPixelAsRGB(4, 2).b, 0x5A) << int(loc);
  }
}

TEST(ConvertMembers, AnAlphaPlaneTakesNoAlphaPlane) {
  TZVBitmap src(3, 3, zv8g);
  src.Fill(7);
  src.SetAlpha(0, 0, 1);
  TZVBitmap img(3, 3, zv24RGB);
  TZVBitmap* plane = img.GetAlphaChannel();
  // The source has an alpha plane of its own, but a plane takes just the pixels; otherwise planes
  // could nest.
  plane->Assign(&src);
  EXPECT_EQ(plane->GetPixel8(1, 1), 7);
  EXPECT_FALSE(plane->HasAlphaChannel());
}

Integer gResampledTo = 0;
// Returns the requested size unchanged.
void HalfSize(TZVBitmap*, Integer W, Integer H, Integer, Integer& FW, Integer& FH) {
  FW = W;
  FH = H;
}
// Sets the new size without computing pixels, and records the width so the test can see that the
// hook was reached.
void FakeResample(TZVBitmap* B, Integer W, Integer H, TResampleFilter, TZVProgressRecord&) {
  gResampledTo = W;
  B->SetWidth(W);
  B->SetHeight(H);
}

TEST(ConvertMembers, ResampleAsksTheSizeRulesAndHonoursShrinkOnly) {
  const auto size = ZVResampleSizeHook;
  const auto kernel = ZVResampleHook;
  ZVResampleSizeHook = HalfSize;
  ZVResampleHook = FakeResample;
  TZVBitmap b(8, 8, zv24RGB);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  // Growing is refused, yet the change event still fires once.
  b.Resample(16, 16, rfTriangle, 0, true);  // growing with ShrinkOnly: only Changed
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(changes, 1);
  b.ResampleByFactor(0.5, rfTriangle);
  // 8 * 0.5 = 4, so the factor is turned into a size before the kernel is called.
  EXPECT_EQ(gResampledTo, 4);
  EXPECT_EQ(b.Width(), 4);
  ZVResampleSizeHook = size;
  ZVResampleHook = kernel;
}

TEST(ConvertMembers, ExtremeRectanglesCopyNothing) {
  TZVBitmap a(4, 4, zv8g), b(4, 4, zv8g);
  a.Fill(1);
  b.Fill(0);
  // The rectangle ends at INT32_MIN + INT32_MAX = -1, left of the image. In the next call
  // INT32_MAX + 4 no longer fits into 32 bits, so clipping must not rely on a 32-bit sum.
  a.CopyRectTo(&b, 0, 0, INT32_MIN, 0, INT32_MAX, 4, false);
  a.CopyRectTo(&b, INT32_MAX, 0, 0, 0, 4, 4, false);
  // The region is 2^32 columns wide, which does not fit into 32 bits either.
  b.ShiftRegion(INT32_MIN, 0, INT32_MAX, 1, 0, 0, 0, true);
  EXPECT_EQ(b.GetPixel8(0, 0), 0);
}

}  // namespace

namespace {

TEST(ConvertMembers, AssignCopiesAnAttachedBufferIntoOwnStorage) {
  std::vector<Byte> buffer(16, 3);  // 4 x 4 grey, rows of 4 bytes
  TZVBitmap src;
  // The container works directly on the caller's buffer, which therefore has to live longer than
  // src; declaring it first ensures that.
  src.AttachMemory(buffer.data(), 4, 4, zv8g, true, 0);
  TZVBitmap copy;
  copy.Assign(&src);
  EXPECT_FALSE(copy.MemoryNotOwned());
  copy.Fill(9);
  // Byte 5 is pixel (1, 1) in rows of four. It keeps its 3, so filling the copy did not write
  // through to the attached buffer.
  EXPECT_EQ(buffer[5], 3);
  EXPECT_EQ(copy.GetPixel8(1, 1), 9);
}

}  // namespace

}  // namespace zvt_convert_members_test
