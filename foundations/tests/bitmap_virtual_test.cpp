/*
 * Checks rasters that do not simply hold their pixels in one block: rotated and clipped views over
 * another image, a DIB raster that platform drawing can reach, and a work bitmap that may split
 * its rows into segments. The views read from their source, so it must outlive them unless
 * ownership is handed over. The work bitmap chooses its layout from the global
 * ZVLargestMemoryBlock, which its test changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "Canvas.h"
#include "zvsettings.h"
#include "zvworkbmp.h"

namespace zvt_bitmap_virtual_test {

namespace {

TEST(BitmapRotated, SizeAndPixels) {
  TZVBitmap src(100, 50, zv24RGB);
  for (Integer y = 0; y < 50; ++y)
    for (Integer x = 0; x < 100; ++x) src.SetPixel24(x, y, MakeRGB(Byte(x), Byte(y), 7));
  // A quarter turn swaps the sides, 100 by 50 becoming 50 by 100, and the view keeps the source's
  // format.
  TZVVirtualRotatedBitmap r90(&src, 90, clRed, false);
  EXPECT_EQ(r90.Width(), 50);
  EXPECT_EQ(r90.Height(), 100);
  EXPECT_TRUE(r90.IsVirtual());
  EXPECT_EQ(r90.PixelFormat(), zv24RGB);

  // At angle 0 the view must reproduce the source exactly; the steps of 7 and 9 only sample it.
  TZVVirtualRotatedBitmap r0(&src, 0, clRed, false);
  ASSERT_EQ(r0.Width(), 100);
  ASSERT_EQ(r0.Height(), 50);
  for (Integer y = 0; y < 50; y += 7) {
    const auto* row = static_cast<const TRGB*>(r0.GetScanline(y));
    for (Integer x = 0; x < 100; x += 9) EXPECT_EQ(row[x], MakeRGB(Byte(x), Byte(y), 7)) << x << "," << y;
  }
  TRGB p;
  r0.GetRotatedPixel(0, 0, &p);
  EXPECT_EQ(p, MakeRGB(0, 0, 7));

  // Outside the source: the background.
  TZVVirtualRotatedBitmap r45(&src, 45, clRed, false);
  r45.GetRotatedPixel(0, 0, &p);
  EXPECT_EQ(p, MakeRGB(255, 0, 0));
}

TEST(BitmapRotated, AlphaPlaneSourceGivesGreyAndOwnership) {
  auto owner = std::make_unique<TZVBitmap>(4, 4, zv24RGB);
  owner->GetAlphaChannel()->Fill(200);
  TZVVirtualRotatedBitmap r(owner->GetAlphaChannel(), 30, 0x123456, false);
  EXPECT_EQ(r.PixelFormat(), zv8g);
  EXPECT_EQ(r.RowLen(), r.Width());  // byte-aligned rows
  Byte v = 0;
  r.GetRotatedPixel(0, 0, &v);
  EXPECT_EQ(v, 0x56);  // the low byte of the background
  // The centre of the box falls inside the source at any angle, so it shows the plane's value and
  // not the background.
  r.GetRotatedPixel(r.Width() / 2, r.Height() / 2, &v);
  EXPECT_EQ(v, 200);

  auto* owned = new TZVBitmap(2, 2, zv8g);  // given away: the view frees it
  // The last argument hands owned over to the view, so the test must not delete it.
  TZVVirtualRotatedBitmap o(owned, 10, clBlack, true);
  EXPECT_EQ(o.Source(), owned);
}

TEST(BitmapClipped, SharesRowsOfTheRectangle) {
  TZVBitmap src(40, 40, zv24RGB);
  for (Integer y = 0; y < 40; ++y)
    for (Integer x = 0; x < 40; ++x) src.SetPixel24(x, y, MakeRGB(Byte(x), Byte(y), 1));
  src.SetAlpha(12, 21, 33);
  // The bounds are inclusive, 10 to 19 and 20 to 29, which gives 10 by 10. View pixel (4, 3) is
  // therefore source (14, 23).
  TZVVirtualClippedBitmap c(&src, Rect(10, 20, 19, 29));
  EXPECT_EQ(c.Width(), 10);
  EXPECT_EQ(c.Height(), 10);
  EXPECT_TRUE(c.IsVirtual());
  TRGB p;
  c.GetPixel24(0, 0, p);
  EXPECT_EQ(p, MakeRGB(10, 20, 1));
  EXPECT_EQ(static_cast<TRGB*>(c.GetScanline(3))[4], MakeRGB(14, 23, 1));
  // GetPixelAddress takes the row before the column, so this is source pixel (10, 20).
  EXPECT_EQ(c.GetScanline(0), src.GetPixelAddress(20, 10, 1));  // shared, not copied
  EXPECT_EQ(c.GetPixelAsRGB(9, 9), MakeRGB(19, 29, 1));
  // The view has no plane until GetAlphaChannel asks for one. That plane is clipped as well:
  // source (12, 21) appears at (2, 1).
  EXPECT_EQ(c.GetAlphaChannelOrNil(), nullptr);
  TZVBitmap* a = c.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPixel8(2, 1), 33);
  // The last column is 39, so a right edge of 40 raises instead of being trimmed.
  EXPECT_THROW(TZVVirtualClippedBitmap(&src, Rect(30, 0, 40, 5)), EZVException);
}

TEST(BitmapClipped, OneBitRowsAreShiftedToTheLeftEdge) {
  TZVBitmap src(20, 2, zv1g);
  src.Fill(0);
  for (Integer x : {3, 4, 10, 17}) SetBitMsbFirst(src.GetScanline(1), x, true);
  // Left edges 0 and 8 fall on byte boundaries, while 3 forces bits to move across bytes: source
  // bit 10 then lands at 7 and bit 17 at 14.
  for (Integer left : {0, 3, 8}) {
    TZVVirtualClippedBitmap c(&src, Rect(left, 0, 18, 1));
    const auto* row = static_cast<const Byte*>(c.GetScanline(1));
    for (Integer x = 0; x < c.Width(); ++x) {
      const Integer sx = x + left;
      const bool set = sx == 3 || sx == 4 || sx == 10 || sx == 17;
      EXPECT_EQ(GetBitMsbFirst(row, x), set) << "left " << left << " x " << x;
    }
  }
}

TEST(BitmapDib, OnlyOneAnd24BitsAndNoResize) {
  TZVDibbitmap d;
  EXPECT_FALSE(d.Allocate(10, 10, zv8g));
  EXPECT_FALSE(d.AllocateBits(0, 10, 24));
  ASSERT_TRUE(d.Allocate(5, 3, zv24RGB));
  // Five pixels of three bytes make 15, padded to 16.
  EXPECT_EQ(d.RowLen(), 16);
  EXPECT_EQ(d.PixelFormat(), zv24RGB);
  // Rows run top-down here: row 0 starts the block and row 2 lies two row lengths further on.
  EXPECT_EQ(d.GetScanline(0), d.Bits());
  EXPECT_EQ(static_cast<Byte*>(d.GetScanline(2)), d.Bits() + 2 * d.RowLen());
  ASSERT_NE(d.DC(), nullptr);
  d.DC()->SetPixels(4, 2, clRed);  // platform drawing reaches the rows
  EXPECT_EQ(static_cast<TRGB*>(d.GetScanline(2))[4], MakeRGB(255, 0, 0));
  try {
    // FAIL is reached only if SetWidth returns without raising.
    d.SetWidth(6);
    FAIL();
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Cannot resize TZVDibBitmap");
  }
  static_cast<Byte*>(d.GetScanline(0))[0] = 42;
  TZVDibbitmap copy;
  copy.Assign(&d);
  EXPECT_EQ(copy.Width(), 5);
  EXPECT_EQ(static_cast<Byte*>(copy.GetScanline(0))[0], 42);
  TZVBitmap other(2, 2, zv24RGB);
  copy.Assign(&other);  // ignored
  EXPECT_EQ(copy.Width(), 5);
  // The entry starts with a colour other than black, so the check proves that GetPaletteEntry
  // overwrites it.
  TRGB e = MakeRGB(1, 2, 3);
  copy.GetPaletteEntry(0, e);
  EXPECT_EQ(e, MakeRGB(0, 0, 0));
}

TEST(BitmapWork, BlockThenSegmentsThenOutOfMemory) {
  // The limit is global, so it has to be restored at the end or later tests would run with a tiny
  // block size.
  const Int64 savedLargest = ZVLargestMemoryBlock;
  {
    TZVWorkBitmap w(10, 4, 24);
    // Ten pixels of three bytes make 30, padded to 32.
    EXPECT_EQ(w.RowLen(), 32);
    EXPECT_EQ(w.SegmentCount(), 0);
    w.GetScanline(0)[0] = 1;
    EXPECT_EQ(w.GetScanline(3) + 3 * 32, w.GetScanline(0));  // one block, bottom-up
  }
  ZVLargestMemoryBlock = 100;
  {
    TZVWorkBitmap w(10, 10, 8);  // 120 bytes: no block, four segments of three rows
    EXPECT_EQ(w.SegmentCount(), 4);
    // Within a segment rows run top-down, unlike the single block above, so callers may not assume
    // one direction for both layouts.
    EXPECT_EQ(w.GetScanline(1), w.GetScanline(0) + 12);
    // All rows are filled before any is read, so overlapping rows would show. Row 3 opens the
    // second segment and row 9 is alone in the fourth.
    for (Integer y = 0; y < 10; ++y) std::memset(w.GetScanline(y), y, 12);
    EXPECT_EQ(w.GetScanline(9)[11], 9);
    EXPECT_EQ(w.GetScanline(3)[0], 3);
  }
  ZVLargestMemoryBlock = 8;
  // Segments of 4 would be 12 bytes each; eight would be below 10 MiB: give up.
  EXPECT_THROW(TZVWorkBitmap(10, 1000, 8), EOutOfMemory);
  ZVLargestMemoryBlock = savedLargest;
}

}  // namespace

}  // namespace zvt_bitmap_virtual_test
