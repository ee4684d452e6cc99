/*
 * Checks the parameter block behind the processing dialogs and the histogram matching functions.
 * The parameter test reads the defaults, changes values and resets them. The histogram tests match
 * an image to a reference or to a plain table of counts and then look at single pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "radudizproc.h"
#include "radudizproc_dialog.h"
#include "zvxBitmaps.h"

namespace zvt_proc_dialog_test {

TEST(ProcDialogParams, StartAtTheirDefaultsAndASelectionChangeDropsThePreview) {
  TRadudizProc p(nullptr);
  TIPDialogParams* d = p.DialogParams();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SelectionIndex(2), -1);
  EXPECT_EQ(d->UserFilter[1][1], 1);
  EXPECT_EQ(d->UserFilter[0][0], 0);
  EXPECT_EQ(d->Real1, 1.7);
  EXPECT_EQ(d->IntsE[3], -1);
  EXPECT_EQ(d->Ints4b[3], 150);
  // Something has to be in the cache first, or the size of 0 after the selection change would
  // prove nothing.
  d->PreviewCache()->Write("x", 1);
  d->SetSelectionIndex(1, 4);
  EXPECT_EQ(d->PreviewCache()->Size(), 0);
  d->Real1 = 3;
  d->SetDefaults();
  EXPECT_EQ(d->Real1, 1.7);
  EXPECT_EQ(d->SelectionIndex(1), -1);
  EXPECT_TRUE(p.PreviewsParams() == (prppShowResetButton | prppHardReset));
}

TEST(ProcHistogram, MatchingToItselfMovesValuesOnlySlightly) {
  TZVBitmap ref(16, 16, zv24RGB), img(16, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) {
      const TRGB c{Byte(x * 16), Byte(y * 16), Byte(x * 8 + y * 8)};
      ref.SetPixel24(x, y, c);
      img.SetPixel24(x, y, c);
    }
  MatchChannelHistograms(&ref, &img);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) {
      TRGB a, b;
      ref.GetPixel24(x, y, a);
      img.GetPixel24(x, y, b);
      // Red and blue move in steps of 16 or 8 across the image, so the tolerance of 16 lets a
      // value slip by one step of the coarser ramp.
      EXPECT_LE(std::abs(a.b - b.b), 16);
      EXPECT_LE(std::abs(a.r - b.r), 16);
    }
}

TEST(ProcHistogram, SixteenBitValuesComeBackAsMultiplesOf257) {
  Integer flat[256] = {};
  // Equal counts in all 256 entries make a flat target histogram.
  for (Integer& v : flat) v = 1;
  TZVBitmap b(2, 1, zvRGB48);
  b.SetPixel48(0, 0, TRGB48{0x1234, 0, 0});
  b.SetPixel48(1, 0, TRGB48{0xFFFF, 0, 0});
  MatchChannelToHistogram(&b, 0, flat, 256);  // the first word: red
  TRGB48 p0, p1;
  b.GetPixel48(0, 0, p0);
  b.GetPixel48(1, 0, p1);
  // 257 is 0x101, so a multiple of it is an 8-bit value repeated in both bytes, and 255 * 257 is
  // 0xFFFF. The input 0x1234 leaves a remainder of 34, so it must have been replaced.
  EXPECT_EQ(p0.r % 257, 0);
  EXPECT_EQ(p1.r, 0xFFFF);
  // A reference of another format changes nothing.
  TZVBitmap grey(2, 2, zv8g), img(2, 2, zv24RGB);
  img.SetPixel24(1, 1, TRGB{9, 9, 9});
  MatchChannelHistograms(&grey, &img);
  EXPECT_EQ(img.GetPixelAsRGB(1, 1), (TRGB{9, 9, 9}));
}

}  // namespace zvt_proc_dialog_test
