/*
 * Checks colour operations on bitmaps small enough for the results to be worked out by hand. Some
 * tests run them through a TRadudizProc, on its own bitmap or on an attached view; others call the
 * functions underneath directly, with rectangles whose right and bottom edges are exclusive. Many
 * of the pixels read lie in the last row or column or just past an edge, where a loop that ends
 * one step off would show. The last test reads back the undo entry that an operation leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "proc_test_view.h"
#include "radudizproc.h"
#include "radudizproc_colour.h"
#include "zvcolors.h"

namespace zvt_proc_colour_test {

namespace {
// Black and white are the same in any channel order; red goes through MakeRGB, so no test depends
// on the order of TRGB's fields.
const TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
const TRGB kRed = MakeRGB(255, 0, 0);

// Row bytes of every row, alpha plane after.
std::vector<Byte> Bytes(TZVBitmap* B) {
  std::vector<Byte> out;
  for (Integer y = 0; y < B->Height(); ++y) {
    // Rows are fetched one at a time, so the result does not depend on how they are laid out in
    // memory.
    const auto* r = static_cast<const Byte*>(B->GetScanline(y));
    out.insert(out.end(), r, r + B->RowLen());
  }
  return out;
}

// Every byte of the image set from a running counter.
void Scramble(TZVBitmap* B) {
  // The counter is raised before it is stored, so the first byte is 54. The step 37 is odd, so the
  // wrapping counter passes through all 256 values before it repeats.
  Byte v = 17;
  for (Integer y = 0; y < B->Height(); ++y) {
    auto* r = static_cast<Byte*>(B->GetScanline(y));
    for (Int64 i = 0; i < B->RowLen(); ++i) r[i] = v += 37;
  }
  // Multiples of 1/8 up to 0.875 are exact in binary, so taking them from 1 twice gives back the
  // same bits, which a byte comparison needs.
  if (B->PixelFormat() == zv32f)  // keep the floats ordinary numbers in 0..1
    for (Integer y = 0; y < B->Height(); ++y)
      for (Integer x = 0; x < B->Width(); ++x) B->SetPixel32f(x, y, float((x + y) % 8) / 8);
}
}  // namespace

TEST(ProcColour, GreyUsesTheGlobalWeightsAndNeverReportsPast100) {
  TRadudizProc p(nullptr);
  p.GetBitmap()->Allocate(5, 7, zv24RGB);
  FillAll(p.GetBitmap(), kRed);
  std::vector<Integer> seen;
  p.OnProgress = [&](TObject*, Integer v) { seen.push_back(v); };
  p.ConvertToGray();
  TRGB c;
  // (4, 6) is the last pixel of the 5 x 7 image. Pure red comes out as 53 of 255, a weight of
  // about 0.21.
  p.GetBitmap()->GetPixel24(4, 6, c);
  EXPECT_EQ(c, (TRGB{53, 53, 53}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 100);
  // is_sorted accepts repeated values: progress may stand still but may not go back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(ProcColour, TransparentColourTakesExactlyTheRangeAndClearsFull) {
  TRadudizProc p(nullptr);
  TZVBitmap* b = p.GetBitmap();
  b->Allocate(4, 3, zv24RGB);
  FillAll(b, kWhite);
  // One channel is one step off white, and with both ends of the range at white that is enough to
  // keep the pixel's alpha at 255.
  b->SetPixel24(1, 1, TRGB{254, 255, 255});
  b->SetPixel24(2, 1, kRed);
  p.TransparentColor(0, kWhite, kWhite);
  EXPECT_FALSE(b->GetAlphaChannel()->Full);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) EXPECT_EQ(b->GetAlpha(x, y), (y == 1 && (x == 1 || x == 2)) ? 255 : 0);

  // One bit: MinColor black picks the 0 bits.
  TZVBitmap mono(9, 2, zv1g);
  mono.Fill(0);
  // Pixel 8 is the first bit of the row's second byte. It is the only 1 bit, so it keeps alpha 255
  // while its neighbour and the pixel below it get 40.
  SetBitMsbFirst(mono.GetScanline(0), 8, true);
  SetAlphaInColorRange(&mono, 0, 0, 9, 2, 0x00FF00, 0, 40, nullptr, nullptr);
  EXPECT_EQ(mono.GetAlpha(8, 0), 255);
  EXPECT_EQ(mono.GetAlpha(7, 0), 40);
  EXPECT_EQ(mono.GetAlpha(8, 1), 40);
}

TEST(ProcColour, NegativeTwiceRestoresEveryExactFormat) {
  for (TZVPixelFormat f : {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvRGB48, zv32RGBA}) {
    TZVBitmap b(13, 3, f);
    Scramble(&b);
    if (f == zv8p)
      for (Integer i = 0; i < b.GetPaletteLength(); ++i) b.SetPaletteEntry(i, TRGB{Byte(i), Byte(i * 3), 9});
    const std::vector<Byte> before = Bytes(&b);
    const TZVArrayOfTRGB palette = b.Palette();
    ApplyNegative(&b, 0, 0, 13, 3, nullptr, nullptr);
    // The pixel bytes of zv8p are indexes, so the first negative is looked for in the palette:
    // entry 5 was {5, 15, 9} and becomes 255 minus each value, {250, 240, 246}.
    if (f == zv8p) {
      EXPECT_EQ(b.Palette()[5], (TRGB{250, 240, 246}));
    } else {
      EXPECT_NE(Bytes(&b), before) << int(f);
    }
    ApplyNegative(&b, 0, 0, 13, 3, nullptr, nullptr);
    EXPECT_EQ(Bytes(&b), before) << int(f);
    EXPECT_EQ(b.Palette(), palette) << int(f);
  }
  // A 3-pixel span inside one byte of a 1-bit row.
  TZVBitmap m(16, 1, zv1g);
  m.Fill(0);
  // Pixels 2, 3 and 4 are the bits 0x20, 0x10 and 0x08, together 0x38; x = 5 is outside.
  ApplyNegative(&m, 2, 0, 5, 1, nullptr, nullptr);
  EXPECT_EQ(static_cast<Byte*>(m.GetScanline(0))[0], 0x38);
  EXPECT_EQ(static_cast<Byte*>(m.GetScanline(0))[1], 0x00);
  // The fourth byte of zv32RGBA stays.
  TZVBitmap rgba(1, 1, zv32RGBA);
  rgba.SetPixel32(0, 0, 0x80102030);
  ApplyNegative(&rgba, 0, 0, 1, 1, nullptr, nullptr);
  // 0x10, 0x20 and 0x30 become 0xEF, 0xDF and 0xCF, while 0x80 on top is kept.
  EXPECT_EQ(rgba.GetPixel32(0, 0), 0x80EFDFCFu);
}

TEST(ProcColour, InvertingOneBitRowsTakesEveryByteOfOddRows) {
  TZVBitmap b(17, 2, zv1g);  // 3 bytes per row at byte alignment
  b.SetRowAlignment(8);
  // Allocated again so that the row length follows the new alignment. The assertion after it
  // guards the loop below, which reads exactly 3 bytes per row.
  b.Allocate(17, 2, zv1g);
  ASSERT_EQ(b.RowLen(), 3);
  b.Fill(0);
  // Only one bit of the third byte belongs to a pixel, yet 0xFF is expected there: the unused bits
  // are inverted too.
  InvertBitmapBits(&b);
  for (Integer y = 0; y < 2; ++y)
    for (Integer i = 0; i < 3; ++i) EXPECT_EQ(static_cast<Byte*>(b.GetScanline(y))[i], 0xFF);
}

TEST(ProcColour, ReorderChannelsIgnoresCase) {
  TZVBitmap b(2, 1, zv24RGB);
  b.SetPixel24(0, 0, MakeRGB(10, 20, 30));
  // The letters name the sources of blue, green and red in that order: "rgb" exchanges red and
  // blue, and "B0R" further down keeps both and sets green to 0.
  ReorderChannels(&b, "rgb", nullptr, nullptr);
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), MakeRGB(30, 20, 10));
  ReorderChannels(&b, "B0R", nullptr, nullptr);
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), MakeRGB(30, 0, 10));
  TZVBitmap w(1, 1, zvRGB48);
  w.SetPixel48(0, 0, TRGB48{1000, 2000, 3000});
  ReorderChannels(&w, "RGB", nullptr, nullptr);
  TRGB48 p;
  w.GetPixel48(0, 0, p);
  EXPECT_EQ(p, (TRGB48{3000, 2000, 1000}));
}

TEST(ProcColour, FillFollowsTheSelectionAndClearIgnoresIt) {
  TProcTestView v(6, 4);
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  FillAll(v.GetImageBitmap(), kBlack);
  // The selection is the two pixels (1, 1) and (2, 1), both ends included, so (3, 1) is the first
  // one that must stay black.
  v.SelectRect(1, 1, 2, 1);
  p.Fill(kRed);
  EXPECT_EQ(v.GetImageBitmap()->GetPixelAsRGB(2, 1), kRed);
  EXPECT_EQ(v.GetImageBitmap()->GetPixelAsRGB(3, 1), kBlack);
  p.SetBackground(clWhite);
  p.Clear();
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) EXPECT_EQ(v.GetImageBitmap()->GetPixelAsRGB(x, y), kWhite);
  // Other formats fill through the container in their own terms; grey takes the grey level.
  TZVBitmap g(3, 1, zv8g);
  g.Fill(0);
  // The right edge 9 lies beyond the 3-pixel row and is cut off there; pixel 0 is left of the
  // rectangle and keeps its 0.
  FillRectColor(&g, 1, 0, 9, 1, PackedFromRGB(kRed), nullptr, nullptr);
  EXPECT_EQ(g.GetPixel8(0, 0), 0);
  EXPECT_EQ(g.GetPixel8(2, 0), 53);
}

TEST(ProcColour, RegionStatisticsAverageTheCountedPixels) {
  TZVBitmap b(4, 2, zv24RGB);
  FillAll(&b, kBlack);
  b.SetPixel24(3, 1, TRGB{40, 80, 120});
  // One coloured pixel among 8: 40 / 8, 80 / 8 and 120 / 8 give 5, 10 and 15.
  EXPECT_EQ(AverageColorInRect(&b, nullptr, 0, 0, 4, 2), (TRGB{5, 10, 15}));
  TZVMask m;
  m.Allocate(10, 10, 1);
  m.SetPixel(6, 5, 1);  // the box's (3, 1) when the bitmap sits at the box (3, 4)
  // This second pixel stretches the mask's box to 3..6 x 4..5, the size of the bitmap, and counts
  // the black pixel (0, 0). Two pixels are averaged: 40 / 2, 80 / 2 and 120 / 2.
  m.SetPixel(3, 4, 1);
  EXPECT_EQ(AverageColorInRect(&b, &m, 0, 0, 4, 2), (TRGB{20, 40, 60}));
  TRGB avg;
  Integer hue = -1;
  TZVBitmap red(20, 20, zv24RGB);
  FillAll(&red, kRed);
  ASSERT_TRUE(SampleRegionColor(&red, nullptr, 0, 0, 20, 20, true, 100, avg, hue));
  EXPECT_EQ(avg, kRed);
  EXPECT_EQ(hue, 0);
  // The region starts at x = 25, right of the 20-pixel image, so there is nothing to sample and
  // the call returns false.
  EXPECT_FALSE(SampleRegionColor(&red, nullptr, 25, 0, 30, 20, false, 100, avg, hue));
}

TEST(ProcColour, SameBitmapContentComparesPixelsAndAlpha) {
  TZVBitmap a(3, 2, zv24RGB), b(3, 2, zv24RGB);
  FillAll(&a, kRed);
  FillAll(&b, kRed);
  EXPECT_TRUE(SameBitmapContent(&a, &b));
  // One differing alpha value is enough to make the images unequal although every colour matches.
  a.SetAlpha(0, 0, 7);
  EXPECT_FALSE(SameBitmapContent(&a, &b));
  b.SetAlpha(0, 0, 7);
  EXPECT_TRUE(SameBitmapContent(&a, &b));
  b.SetPixel24(2, 1, kBlack);
  EXPECT_FALSE(SameBitmapContent(&a, &b));
}

TEST(ProcColour, EachOperationRecordsItsCaptionAndCode) {
  struct TCase {
    const char* Caption;
    Integer Operation;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Run)(TRadudizProc&);
  };
  const TCase cases[] = {
      {.Caption = "Convert to Gray", .Operation = 34, .Run = [](TRadudizProc& p) { p.ConvertToGray(); }},
      {.Caption = "Fill", .Operation = 47, .Run = [](TRadudizProc& p) { p.Fill(kRed); }},
      {.Caption = "Clear", .Operation = 19, .Run = [](TRadudizProc& p) { p.Clear(); }},
      {.Caption = "Transparent color",
       .Operation = 90,
       .Run = [](TRadudizProc& p) { p.TransparentColor(0, kRed, kRed); }},
  };
  for (const TCase& c : cases) {
    TComponent owner(nullptr);
    // The owner frees the component at the end of each turn. A component made with an owner starts
    // with AutoUndo on, so the operation leaves an entry without further setup.
    auto* p = new TRadudizProc(&owner);
    p->GetBitmap()->Allocate(3, 3, zv24RGB);
    c.Run(*p);
    TZVUndoSource src;
    Integer target, op;
    std::string caption;
    // Index 0 is the newest entry, here the one just recorded.
    p->GetUndoInfo(0, src, target, caption, op);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(op, c.Operation);
    EXPECT_EQ(src, zvuImage);
  }
}

}  // namespace zvt_proc_colour_test
