/*
 * Draws hint boxes into small off-screen bitmaps and reads single pixels back to find where frame,
 * fill and text landed. The drawing tests first paint the bitmap white, so other colours there
 * come from the code under test or from a marker the test set. Placement is tested as plain
 * arithmetic without a bitmap. The last test lends a local style to the shared global settings and
 * must put the old one back before it returns.
 */
#include <gtest/gtest.h>
#include "Canvas.h"
#include "Graphics.h"
#include "zvhintbox.h"
#include "zvsettings.h"

namespace zvt_colour_hintbox_test {

namespace {
// Drops the high byte so that the result compares equal to constants such as clRed.
TColor Pixel(TBitmap& B, Integer X, Integer Y) { return B.Canvas()->Pixels(X, Y) & 0xFFFFFF; }

void FillWhite(TBitmap& B) {
  B.Canvas()->Brush()->SetColor(clWhite);
  B.Canvas()->FillRect(TRect{0, 0, B.Width(), B.Height()});
}
}  // namespace

TEST(HintBoxes, BevelFrameLeavesOutLastPixels) {
  TBitmap b(20, 20, pf24bit);
  FillWhite(b);
  DrawBevelFrame(b.Canvas(), 2, 3, 12, 10, clRed, clBlue);
  EXPECT_EQ(Pixel(b, 2, 9), clRed);   // left edge
  EXPECT_EQ(Pixel(b, 2, 3), clRed);   // corner
  EXPECT_EQ(Pixel(b, 11, 3), clRed);  // top edge ends before (12, 3)
  EXPECT_EQ(Pixel(b, 12, 3), clWhite);
  EXPECT_EQ(Pixel(b, 2, 10), clBlue);  // bottom edge starts at (2, 10)
  EXPECT_EQ(Pixel(b, 12, 10), clBlue);
  EXPECT_EQ(Pixel(b, 12, 4), clBlue);  // right edge ends before (12, 3)
  EXPECT_EQ(Pixel(b, 6, 6), clWhite);
}

TEST(HintBoxes, PlacementKeepsTheBoxInsideTheArea) {
  // A negative start is raised to 0. At the far side one pixel stays free, so 190 becomes 159 and
  // 95 becomes 79.
  struct { Integer x, y, ex, ey; } cases[] = {{-5, -7, 0, 0}, {190, 10, 200 - 40 - 1, 10}, {50, 95, 50, 100 - 20 - 1}};
  for (auto c : cases) {
    Integer x = c.x, y = c.y;
    PlaceHintBox(x, y, 40, 20, 200, 100);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
  }
  // The width is the larger of 30 and 50 plus 16, so 66, and centring on 100 gives 100 - 33 = 67.
  // Centring 46 pixels on 5 would give -18, so the left edge stops at 6.
  EXPECT_EQ(InteractionHintRect(100, 10, 30, 12, 50, true), (TRect{67, 16, 133, 34}));
  EXPECT_EQ(InteractionHintRect(5, -4, 30, 12, 0, true), (TRect{6, 6, 52, 24}));
  EXPECT_EQ(InteractionHintRect(5, 5, 30, 12, 0, false), (TRect{11, 11, 57, 29}));
}

TEST(HintBoxes, SavesTheBackgroundAndDrawsTheBox) {
  TBitmap b(200, 100, pf24bit);
  FillWhite(b);
  // This marker lies where the box will be drawn; finding it in the backup proves the copy was
  // taken first.
  b.Canvas()->SetPixels(195, 50, clLime);
  TBrush brush;
  brush.SetColor(clYellow);
  TFont font;
  TBitmap backup;
  Integer x = 190, y = 40;
  DrawHintBoxSavingBackground(b.Canvas(), x, y, "Hint", &font, &brush, &backup, 200, 100, clWhite, clBlack);
  const Integer w = backup.Width();
  EXPECT_EQ(x, 200 - w - 1);  // ends one pixel inside the area
  EXPECT_EQ(y, 40);
  EXPECT_EQ(backup.PixelFormat(), pf24bit);
  EXPECT_EQ(Pixel(backup, 195 - x, 50 - y), clLime);
  EXPECT_EQ(Pixel(b, x + 7, y + 7), clYellow);
  EXPECT_EQ(Pixel(b, x + 6, y + 7), clWhite);
  EXPECT_EQ(Pixel(b, x + w - 1, y + 7), clBlack);
  EXPECT_EQ(Pixel(b, x + 2, y + 2), clWhite);  // the shadow margin is left alone
}

TEST(HintBoxes, InteractionHintInTheGlobalStyle) {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  TZVHintStyle* saved = s->HintStyle;
  TZVHintStyle style;
  style.BorderColor = clBlue;
  style.FillColor = clRed;
  style.FillTransparency = 255;
  s->HintStyle = &style;
  TBitmap b(200, 60, pf24bit);
  FillWhite(b);
  DrawInteractionHint(b.Canvas(), 0, 0, "", "", false);
  // An empty text still gets a 16-pixel wide box from (6, 6).
  EXPECT_EQ(Pixel(b, 6, 6), clBlue);
  EXPECT_EQ(Pixel(b, 8, 8), clRed);
  EXPECT_EQ(Pixel(b, 5, 8), clWhite);

  style.FillTransparency = 128;
  // A translucent fill mixes with what is already there, so the opaque red must be cleared first.
  FillWhite(b);
  DrawInteractionHint(b.Canvas(), 0, 0, "", "", false);
  const TColor mixed = Pixel(b, 8, 8);

  // The text is drawn inside the box in both ways.
  bool darkText[2] = {false, false};
  for (int pass = 0; pass < 2; ++pass) {
    style.FillColor = clWhite;
    style.FillTransparency = pass == 0 ? 255 : 100;
    FillWhite(b);
    DrawInteractionHint(b.Canvas(), 0, 0, "WWW", "", false);
    // The low byte of a TColor is red. The blue border also has a low red value, so it is excluded
    // from the search for dark text.
    for (Integer y = 6; y < 60 && !darkText[pass]; ++y)
      for (Integer x = 7; x < 200; ++x)
        if ((Pixel(b, x, y) & 0xFF) < 100 && Pixel(b, x, y) != clBlue) {
          darkText[pass] = true;
          break;
        }
  }
  // The style is a local variable, so the shared pointer must not outlive this test.
  s->HintStyle = saved;
  EXPECT_TRUE(darkText[0]);
  EXPECT_TRUE(darkText[1]);
  EXPECT_EQ(Pixel(b, 6, 6), clBlue);
  EXPECT_EQ(mixed & 0xFF, 0xFFu);             // red stays full
  EXPECT_NEAR((mixed >> 8) & 0xFF, 127, 2);   // green and blue half way to white
  EXPECT_NEAR((mixed >> 16) & 0xFF, 127, 2);
}

}  // namespace zvt_colour_hintbox_test
