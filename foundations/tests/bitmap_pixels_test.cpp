/*
 * Pins down how pixel values, palettes, fills and alpha behave in the container's pixel formats.
 * Colours go in through the setters or fills and are read back as RGB, with small images whose
 * results can be worked out by hand. The alpha tests follow a separate 8-bit plane from its
 * creation on first use through replacing, blending, feathering and exchange with the fourth byte
 * of zv32RGBA. Tests that change the global settings save the old value and put it back at the
 * end, since other tests share them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_pixels_test {

namespace {

TEST(BitmapPixels, ColourRoundTripInEveryFormat) {
  const TRGB grey = MakeRGB(200, 200, 200);
  struct Case { TZVPixelFormat f; TRGB in; TRGB out; };
  // The inputs suit what each format can hold: greys for the grey formats, a primary for CMYK. In
  // zv1g even the nearly black (0, 0, 9) comes back as white.
  const Case cases[] = {
      {zv1g, MakeRGB(0, 0, 9), MakeRGB(255, 255, 255)},
      {zv8g, grey, grey},
      {zv16g, grey, grey},
      {zv24RGB, MakeRGB(1, 2, 3), MakeRGB(1, 2, 3)},
      {zv32f, grey, grey},
      {zvCMYK, MakeRGB(255, 0, 0), MakeRGB(255, 0, 0)},
      {zvRGB48, MakeRGB(1, 2, 3), MakeRGB(1, 2, 3)},
      {zv32RGBA, MakeRGB(1, 2, 3), MakeRGB(1, 2, 3)},
  };
  const bool savedCms = GetGlobalSettings()->CMYKColorManagement;
  GetGlobalSettings()->CMYKColorManagement = false;  // the plain formulas are exact for primaries
  for (const Case& c : cases) {
    TZVBitmap b(3, 2, c.f);
    b.SetPixelFromRGB(2, 1, c.in);
    EXPECT_EQ(b.GetPixelAsRGB(2, 1), c.out) << int(c.f);
    b.Fill(c.f == zv32f ? 1.0 : clWhite);  // grey formats take a level, not a colour
    EXPECT_TRUE(b.Full) << int(c.f);
    EXPECT_EQ(b.GetPixelAsRGB(0, 0), MakeRGB(255, 255, 255)) << int(c.f);
    // Right and bottom are inclusive: 1, 0, 1, 1 covers column 1 in both rows, and column 2 must
    // stay white.
    b.FillRect(1, 0, 1, 1, clBlack);
    EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(0, 0, 0)) << int(c.f);
    EXPECT_EQ(b.GetPixelAsRGB(2, 1), MakeRGB(255, 255, 255)) << int(c.f);
  }
  GetGlobalSettings()->CMYKColorManagement = savedCms;
  TZVBitmap lab(1, 1, zvCIELab);
  lab.SetPixelFromRGB(0, 0, MakeRGB(255, 255, 255));
  TRGB back = lab.GetPixelAsRGB(0, 0);
  // White through CIELab need not return as exactly 255, so a small loss is accepted.
  EXPECT_GE(back.r, 250);
}

TEST(BitmapPixels, PaletteEntriesAndIndexedWrites) {
  TZVBitmap b(2, 2, zv8p);
  EXPECT_EQ(b.GetPaletteLength(), 256);
  b.SetPaletteEntry(7, MakeRGB(9, 8, 7));
  b.SetPaletteEntry(300, MakeRGB(1, 1, 1));  // ignored
  // A recognisable start value shows that reading an entry out of range leaves the output variable
  // untouched.
  TRGB e = MakeRGB(5, 5, 5);
  b.GetPaletteEntry(300, e);
  EXPECT_EQ(e, MakeRGB(5, 5, 5));
  b.SetPixel8(1, 1, 7);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), MakeRGB(9, 8, 7));
  b.SetPixelFromRGB(1, 1, MakeRGB(0, 0, 0));  // no index can be chosen: nothing changes
  EXPECT_EQ(b.GetPixel8(1, 1), 7);

  TZVBitmap d(1, 1, zv24RGB);
  // The count of used entries travels apart from the palette length: all 256 entries are copied
  // and 16 is carried over as the count.
  b.SetPaletteUsed(16);
  b.CopyPaletteTo(&d);
  EXPECT_EQ(d.GetPaletteLength(), 256);
  EXPECT_EQ(d.GetPaletteUsed(), 16);
  TZVBitmap g(1, 1, zv8g);
  // Copying from a format without palette clears the target's palette and sets its used count back
  // to 256.
  g.CopyPaletteTo(&d);
  EXPECT_EQ(d.GetPaletteLength(), 0);
  EXPECT_EQ(d.GetPaletteUsed(), 256);
}

TEST(BitmapPixels, FillRulesPerFormat) {
  TZVBitmap f(2, 2, zv32f);
  f.Fill(0.5);
  EXPECT_EQ(f.GetPixel32f(1, 1), 0.5f);
  // Fill keeps the fraction, FillRect cuts the level to a whole number first.
  f.FillRect(0, 0, 1, 1, 0.5);  // truncated: 0.0
  EXPECT_EQ(f.GetPixel32f(1, 1), 0.0f);
  // Values outside 0..1 read as the nearest end, never as a wrapped low byte.
  f.SetPixel32f(0, 0, 2.0f);
  f.SetPixel32f(1, 0, -0.5f);
  EXPECT_EQ(f.GetPixelAsRGB(0, 0), MakeRGB(255, 255, 255));
  EXPECT_EQ(f.GetPixelAsRGB(1, 0), MakeRGB(0, 0, 0));

  TZVBitmap r(2, 1, zv32RGBA);
  // A colour value has red in its lowest byte: 0x33 red, 0x22 green, 0x11 blue. The pixel has blue
  // lowest, so the bytes swap to 0x00332211.
  r.Fill(static_cast<double>(0x00112233));
  EXPECT_EQ(r.GetPixel32(0, 0), 0x00332211u);  // blue, green, red, then the colour's top byte
  // Full is set although the fourth byte is 0x80, so here it speaks of the colour bytes. GetAlpha
  // takes its answer from that fourth byte.
  r.FillWithRGBA(0x80FFFFFF);
  EXPECT_TRUE(r.Full);
  EXPECT_EQ(r.GetAlpha(1, 0), 0x80);
  r.FillRect(-5, -5, 50, 50, clBlack);  // clipped; fourth bytes stay
  EXPECT_EQ(r.GetPixel32(1, 0), 0x80000000u);

  TZVBitmap rgb(3, 1, zv24RGB);  // RowLen 12: the padding becomes zero
  // Three pixels use bytes 0 to 8; bytes 9 to 11 are padding, filled with a visible value so that
  // clearing them can be seen.
  std::memset(rgb.GetScanline(0), 0xEE, 12);
  rgb.Fill(clRed);
  EXPECT_EQ(static_cast<Byte*>(rgb.GetScanline(0))[11], 0);
  EXPECT_FALSE(rgb.Full);

  TZVBitmap one(10, 1, zv1g);
  one.Fill(1);
  EXPECT_TRUE(one.Full);
  // The right edge 20 is clipped to 9. Pixels 8 and 9 share the second byte of the row, so the
  // fill must change one bit and keep its neighbour.
  one.FillRect(9, 0, 20, 0, 0);
  EXPECT_EQ(one.GetPixelAsRGB(9, 0), MakeRGB(0, 0, 0));
  EXPECT_EQ(one.GetPixelAsRGB(8, 0), MakeRGB(255, 255, 255));
  one.FillRect(5, 0, 2, 0, 0);  // empty rectangle: nothing
}

TEST(BitmapAlpha, PlaneIsCreatedOpaqueOnFirstUse) {
  TZVBitmap b(4, 3, zv24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  ASSERT_TRUE(b.HasAlphaChannel());
  TZVBitmap* a = b.GetAlphaChannel();
  EXPECT_TRUE(a->Full);
  EXPECT_TRUE(a->IsAlphaPlane());
  EXPECT_EQ(a->GetAlphaChannel(), nullptr);  // a plane never has a plane
  EXPECT_EQ(a->Width(), 4);
  EXPECT_EQ(a->PixelFormat(), zv8g);
  // Full may be false while all pixels are 255, but must not stay true once a lower value is
  // written. A single write can therefore clear the flag but not set it.
  a->SetPixel8(1, 1, 255);
  EXPECT_TRUE(a->Full);
  a->SetPixel8(1, 1, 254);
  EXPECT_FALSE(a->Full);
  a->SetPixel8(1, 1, 255);
  EXPECT_FALSE(a->Full);  // only a fill or UpdateFullFlag sets it again
  a->UpdateFullFlag();
  EXPECT_TRUE(a->Full);
  a->FillRect(0, 0, 0, 0, 0);
  EXPECT_FALSE(a->Full);
  // In a 4 x 3 plane the inclusive corners 0, 0 and 3, 2 span everything, so this counts as a
  // complete fill and sets Full.
  a->FillRect(0, 0, 3, 2, 255);
  EXPECT_TRUE(a->Full);
  a->Fill(0);
  EXPECT_TRUE(a->IsAllZero());
}

TEST(BitmapAlpha, ReplaceDetachRemove) {
  TZVBitmap b(4, 3, zv24RGB);
  auto wrong = TZVBitmap::CreateAlphaPlane(5, 3, zvMemory);
  // The width of 5 does not match 4. The size is refused before ownership moves, so the pointer
  // remains usable after std::move.
  EXPECT_THROW(b.ReplaceAlphaChannel(std::move(wrong)), EZVException);
  ASSERT_NE(wrong, nullptr);  // still the caller's
  EXPECT_FALSE(b.HasAlphaChannel());
  // An ordinary zv8g container is accepted too and becomes an alpha plane when it is attached.
  auto right = std::make_unique<TZVBitmap>(4, 3, zv8g);
  right->Fill(7);
  b.ReplaceAlphaChannel(std::move(right));
  EXPECT_TRUE(b.GetAlphaChannel()->IsAlphaPlane());
  EXPECT_EQ(b.GetAlpha(3, 2), 7);
  auto taken = b.DetachAlphaChannel(false);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(taken->Width(), 4);
  // After the detach there is no plane, so this write creates a new one for the removal that
  // follows.
  b.SetAlpha(0, 0, 0);
  b.RemoveAlphaChannel(false, clBlack);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST(BitmapAlpha, FlattenKeepsOpaqueColoursExactly) {
  TZVBitmap b(3, 1, zv24RGB);
  b.SetPixel24(0, 0, MakeRGB(255, 255, 255));
  b.SetPixel24(1, 0, MakeRGB(200, 100, 3));
  b.SetPixel24(2, 0, MakeRGB(200, 100, 3));
  b.SetAlpha(0, 0, 255);
  b.SetAlpha(1, 0, 0);
  b.SetAlpha(2, 0, 128);
  b.FlattenAlpha(clBlack);
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), MakeRGB(255, 255, 255));
  EXPECT_EQ(b.GetPixelAsRGB(1, 0), MakeRGB(0, 0, 0));
  // Results are rounded to nearest: 100 x 128 / 255 = 50.2 gives 50, and 3 x 128 / 255 = 1.5 gives
  // 2.
  EXPECT_EQ(b.GetPixelAsRGB(2, 0), MakeRGB(100, 50, 2));  // 200 x 128 / 255 = 100.4
  EXPECT_EQ(b.GetAlpha(2, 0), 128);                        // the plane is left as it was

  TZVBitmap w(1, 1, zv24RGB);
  w.SetPixel24(0, 0, MakeRGB(0, 0, 0));
  w.SetAlpha(0, 0, 128);
  // With true the colours are blended before the plane goes: black at alpha 128 over white leaves
  // 255 x 127 / 255 = 127.
  w.RemoveAlphaChannel(true, clWhite);
  EXPECT_EQ(w.GetPixelAsRGB(0, 0), MakeRGB(127, 127, 127));
  EXPECT_FALSE(w.HasAlphaChannel());
}

TEST(BitmapAlpha, FeatherSoftensEdgesButNeverRaisesAlpha) {
  TZVBitmap b(9, 1, zv24RGB);
  b.GetAlphaChannel()->Fill(255);
  b.FeatherAlphaEdges(4);
  // The image border counts as an edge, so in a single row even the middle pixels drop to 64. The
  // two ends have the border on one more side and fall to 48.
  const Byte expected[9] = {48, 64, 64, 64, 64, 64, 64, 64, 48};
  for (Integer x = 0; x < 9; ++x) EXPECT_EQ(b.GetAlpha(x, 0), expected[x]) << x;
  EXPECT_FALSE(b.GetAlphaChannel()->Full);

  // A partly transparent pixel next to a transparent one stays at most as opaque.
  TZVBitmap c(5, 5, zv24RGB);
  TZVBitmap* a = c.GetAlphaChannel();
  a->Fill(255);
  a->SetPixel8(2, 2, 0);
  a->SetPixel8(3, 2, 20);
  c.FeatherAlphaEdges(1);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 5; ++x) EXPECT_LE(c.GetAlpha(x, y), (x == 3 && y == 2) ? 20 : 255);
  EXPECT_EQ(c.GetAlpha(2, 2), 0);

  TZVBitmap plain(3, 1, zv24RGB);
  plain.FeatherAlphaEdges(2);  // no plane: nothing
  EXPECT_FALSE(plain.HasAlphaChannel());
}

TEST(BitmapAlpha, SyncWithRGBA) {
  TZVBitmap b(2, 1, zv32RGBA);
  b.SetPixel32(0, 0, PackRGBA(1, 2, 3, 255));
  b.SetPixel32(1, 0, PackRGBA(4, 5, 6, 77));
  // The first call moves the fourth bytes into the plane and drops to 24 bits, the second packs
  // them back. The 77 must survive both ways.
  b.SyncAlphaWithRGBA(true, true);
  EXPECT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_EQ(b.GetAlpha(1, 0), 77);
  EXPECT_FALSE(b.GetAlphaChannel()->Full);
  EXPECT_EQ(b.GetPixelAsRGB(1, 0), MakeRGB(4, 5, 6));
  b.SyncAlphaWithRGBA(false, true);
  EXPECT_EQ(b.PixelFormat(), zv32RGBA);
  EXPECT_EQ(b.GetPixel32(1, 0), PackRGBA(4, 5, 6, 77));
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

TEST(BitmapAlpha, FileStoragePlanes) {
  const Int64 saved = GetGlobalSettings()->MinFileSize;
  // The limit stays at 0 for the whole test because the alpha plane is created later, by the first
  // SetAlpha, and has to land in a file as well.
  GetGlobalSettings()->MinFileSize = 0;
  TZVBitmap b(6, 4, zv24RGB);
  ASSERT_EQ(b.Location(), zvFile);
  b.Fill(clWhite);
  b.SetAlpha(5, 3, 0);
  b.SetAlpha(0, 0, 255);
  EXPECT_EQ(b.GetAlphaChannel()->Location(), zvFile);
  b.FlattenAlpha(clBlack);
  EXPECT_EQ(b.GetPixelAsRGB(5, 3), MakeRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), MakeRGB(255, 255, 255));
  GetGlobalSettings()->MinFileSize = saved;
}

}  // namespace

}  // namespace zvt_bitmap_pixels_test
