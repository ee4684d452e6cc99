// Hand-worked geometry and pixels of the engine's own effects and of the rectangle effects, at
// chosen progress points on small solid pictures (old 0x000064 = red 100, new 0x0000C8 = red 200).
#include <gtest/gtest.h>

#include <set>

#include "transition_test_support.h"
#include "zvsettings.h"
#include "zvxTransitionsDraw.h"

namespace zvt_transition_pixels_test {

using namespace transtest;

namespace {
constexpr TColor kOld = 0x000064, kNew = 0x0000C8;

// The columns [x0, x1) of every row of B are all C.
bool Columns(const TBitmap& B, Integer X0, Integer X1, TColor C) {
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = X0; x < X1; ++x)
      if (Px(B, x, y) != C) return false;
  return true;
}
bool Rows(const TBitmap& B, Integer Y0, Integer Y1, TColor C) {
  for (Integer y = Y0; y < Y1; ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      if (Px(B, x, y) != C) return false;
  return true;
}
Integer Count(const TBitmap& B, TColor C) {
  Integer n = 0;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) n += Px(B, x, y) == C;
  return n;
}
}  // namespace

TEST(TransitionPixels, ScaleRectScalesTheLargerSideFirst) {
  struct Case {
    TRect R;
    Integer Percent, SW, SH;
  } cases[] = {
      {.R = {0, 0, 400, 100}, .Percent = 50, .SW = 200, .SH = 50},
      {.R = {0, 0, 100, 400}, .Percent = 50, .SW = 50, .SH = 200},
      {.R = {0, 0, 37, 23}, .Percent = 100, .SW = 37, .SH = 23},
      {.R = {0, 0, 37, 23}, .Percent = 0, .SW = 0, .SH = 0},
  };
  for (const Case& c : cases) {
    Integer W, H, SW, SH;
    ScaleRect(c.R, c.Percent, W, H, SW, SH);
    EXPECT_EQ(W, c.R.Right);
    EXPECT_EQ(H, c.R.Bottom);
    EXPECT_EQ(SW, c.SW);
    EXPECT_EQ(SH, c.SH);
  }
}

TEST(TransitionPixels, PercentIsTheNearestOfTheProgress) {
  // A wipe from the top left of 100 x 100 shows SW x SH = Percent x Percent pixels.
  TBitmap from(100, 100, pf24bit), to(100, 100, pf24bit), frame(100, 100, pf24bit);
  Fill(&to, kNew);
  for (auto [progress, side] : {std::pair{5, 0}, std::pair{6, 1}, std::pair{512, 50}, std::pair{1024, 100}}) {
    Fill(&frame, kOld);
    DrawTransitionEffect(zvttWipeFromTopLeft, frame.Canvas(), &from, &to, TRect{0, 0, 100, 100}, progress);
    EXPECT_EQ(Count(frame, kNew), side * side) << "progress " << progress;
  }
}

TEST(TransitionPixels, BlendsAndFadesAreExact) {
  TRig rig;
  rig.E->FillColor = 0x102030;
  rig.Begin(zvttCrossDissolve, 8, 4, 0x000000, 0xFFFFFF);
  EXPECT_EQ(Px(rig.PaintAt(512), 3, 2), TColor(0x7F7F7F));
  EXPECT_TRUE(SamePixels(rig.PaintAt(1024), *rig.E->ToBitmap()));
  rig.Begin(zvttFadeOut, 8, 4);
  EXPECT_EQ(Count(rig.PaintAt(1024), 0x102030), 32);
  rig.Begin(zvttFadeOutIn, 8, 4);
  EXPECT_EQ(Count(rig.PaintAt(512), 0x102030), 32);
  EXPECT_TRUE(SamePixels(rig.PaintAt(1024), *rig.E->ToBitmap()));
  rig.Begin(zvttFadeIn, 8, 4, kOld, 0x0000FF);
  // (fill x 768 + new x 256) >> 10 per byte: red (0x30 x 768 + 255 x 256) >> 10 = 99.
  EXPECT_EQ(Px(rig.PaintAt(256), 0, 0), TColor(0x0C1863));
}

TEST(TransitionPixels, AWipeLineIsCoveredByTheNextBlock) {
  TRig rig;
  rig.Begin(zvttLeftRight2, 40, 6, kOld, kNew);
  const TBitmap& a = rig.PaintAt(256);  // x1 = 10
  EXPECT_TRUE(Columns(a, 0, 10, kNew));
  EXPECT_TRUE(Columns(a, 10, 11, 0x0000FF));
  EXPECT_TRUE(Columns(a, 11, 40, kOld));
  const TBitmap& b = rig.PaintAt(512);  // x1 = 20
  EXPECT_TRUE(Columns(b, 0, 20, kNew));
  EXPECT_TRUE(Columns(b, 20, 21, 0x0000FF));
  rig.Begin(zvttDownUp2, 6, 40, kOld, kNew);
  const TBitmap& c = rig.PaintAt(256);  // y1 = 30
  EXPECT_TRUE(Rows(c, 0, 30, kOld) || Rows(c, 0, 30, kOld));
  EXPECT_TRUE(Rows(c, 30, 31, 0x0000FF));
  EXPECT_TRUE(Rows(c, 31, 40, kNew));
  EXPECT_TRUE(Rows(rig.PaintAt(512), 30, 40, kNew));
}

TEST(TransitionPixels, RowPushesTakeTheirColumnsAndRowsFromBothPictures) {
  TRig rig;
  // Old and new pictures carry their column (row) number in green, and red 1 (2).
  auto mark = [&](bool Columns) {
    for (int pic = 0; pic < 2; ++pic) {
      TBitmap* b = pic ? rig.E->ToBitmap() : rig.E->FromBitmap();
      for (Integer y = 0; y < b->Height(); ++y)
        for (Integer x = 0; x < b->Width(); ++x) b->SetPixelColor(x, y, TColor((pic + 1) | ((Columns ? x : y) << 8)));
    }
  };
  struct Case {
    TZVTransitionType Effect;
    // At progress 512 of 40: position i shows picture Pic(i) at index Src(i).
    Integer NewFirst;      // 1: [0, 20) from the new picture
    Integer FirstOffset;   // source index of position 0
    Integer SecondOffset;  // source index of position 20
  } cases[] = {
      {.Effect = zvttMoveLeftRight1, .NewFirst = 1, .FirstOffset = 20, .SecondOffset = 0},
      {.Effect = zvttMoveLeftRight2, .NewFirst = 1, .FirstOffset = 0, .SecondOffset = 0},
      {.Effect = zvttMoveRightLeft1, .NewFirst = 0, .FirstOffset = 20, .SecondOffset = 0},
      {.Effect = zvttMoveRightLeft2, .NewFirst = 0, .FirstOffset = 20, .SecondOffset = 20},
      {.Effect = zvttMoveUpDown1, .NewFirst = 1, .FirstOffset = 20, .SecondOffset = 0},
      {.Effect = zvttMoveUpDown2, .NewFirst = 1, .FirstOffset = 0, .SecondOffset = 0},
      {.Effect = zvttMoveDownUp1, .NewFirst = 0, .FirstOffset = 20, .SecondOffset = 0},
      {.Effect = zvttMoveDownUp2, .NewFirst = 0, .FirstOffset = 20, .SecondOffset = 20},
  };
  for (const Case& c : cases) {
    const bool columns = c.Effect <= zvttMoveRightLeft2;
    rig.Begin(c.Effect, columns ? 40 : 3, columns ? 3 : 40);
    mark(columns);
    const TBitmap& f = rig.PaintAt(512);
    for (Integer i = 0; i < 40; ++i) {
      const bool first = i < 20;
      const Integer pic = (first == (c.NewFirst == 1)) ? 2 : 1;
      const Integer src = i - (first ? 0 : 20) + (first ? c.FirstOffset : c.SecondOffset);
      const TColor want = TColor(pic | (src << 8));
      EXPECT_EQ(columns ? Px(f, i, 1) : Px(f, 1, i), want) << "effect " << int(c.Effect) << " at " << i;
    }
  }
}

TEST(TransitionPixels, RandomPointsAndBoxesDrawOnlyWhatTheProgressAdds) {
  TRig rig;
  rig.Begin(zvttRandomPoints, 30, 4, kOld, kNew);
  rig.Tick(300);  // paints 0 (the old picture), measures 300
  RandSeed(11);
  std::vector<std::set<Integer>> picks(4);
  const Integer n = Integer(Round(300.0 * 30 * (300 / 180.0) / 1024));  // 15 picks a row
  for (Integer y = 0; y < 4; ++y)
    for (Integer i = 0; i < n; ++i) picks[size_t(y)].insert(Random(30));
  RandSeed(11);
  rig.Tick(300);
  EXPECT_EQ(rig.E->DrawnCount(), n);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 30; ++x)
      EXPECT_EQ(Px(*rig.E->FrameBitmap(), x, y), picks[size_t(y)].count(x) ? kNew : kOld) << x << "," << y;

  // Boxes: 8 x 8 at multiples of 8, cut at the frame's edge (37 x 21).
  rig.Begin(zvttRandomBoxes, 37, 21, kOld, kNew);
  rig.Tick(700);
  RandSeed(5);
  TBitmap expected(37, 21, pf24bit);
  Fill(&expected, kOld);
  const Integer boxes = Integer(Round(700.0 * ((37 * 21) / 64) * (700 / 180.0) / 1024));
  for (Integer i = 0; i < boxes; ++i) {
    const Integer x = Random(37) / 8 * 8, y = Random(21) / 8 * 8;
    expected.Canvas()->Brush()->SetColor(kNew);
    expected.Canvas()->FillRect(TRect{x, y, std::min(x + 8, 37), std::min(y + 8, 21)});
  }
  RandSeed(5);
  rig.Tick(700);
  EXPECT_EQ(rig.E->DrawnCount(), boxes);
  EXPECT_TRUE(SamePixels(*rig.E->FrameBitmap(), expected));
}

TEST(TransitionPixels, CentreBlocksAndSoftWipeWeights) {
  TRig rig;
  rig.Begin(zvttCenter1, 40, 20, kOld, kNew);
  const TBitmap& c = rig.PaintAt(512);  // x 10, y 5, 20 x 10
  EXPECT_EQ(Count(c, kNew), 200);
  EXPECT_EQ(Px(c, 10, 5), kNew);
  EXPECT_EQ(Px(c, 29, 14), kNew);
  EXPECT_EQ(Px(c, 30, 14), kOld);
  rig.Begin(zvttCenter2, 40, 20, kOld, kNew);
  EXPECT_EQ(Count(rig.PaintAt(768), kOld), 10 * 5);  // f = 256: 10 x 5 of the old picture

  // W = 80: edge 10, q = MulDiv(90, 512, 1024) = 45; weight MulDiv(1024, q - x, 10) capped.
  rig.Begin(zvttSoftWipeFromLeft, 80, 2, 0x000000, kNew);
  const TBitmap& s = rig.PaintAt(512);
  EXPECT_EQ(Px(s, 30, 0), kNew);
  EXPECT_EQ(Px(s, 40, 0), TColor(100));  // weight 512
  EXPECT_EQ(Px(s, 44, 0), TColor(19));   // weight 102: 20400 >> 10
  EXPECT_EQ(Px(s, 46, 0), TColor(0));
  // Narrower than 8: no edge width, a hard edge at q = MulDiv(5, 512, 1024) = 3.
  rig.Begin(zvttSoftWipeFromLeft, 5, 2, 0x000000, kNew);
  const TBitmap& h = rig.PaintAt(512);
  EXPECT_TRUE(Columns(h, 0, 3, kNew));
  EXPECT_TRUE(Columns(h, 3, 5, 0x000000));
}

TEST(TransitionPixels, PageFlipsAndCubeShading) {
  TRig rig;
  // At 512 the flat page has width 0: the right half is new, the left old, the line at the middle.
  rig.Begin(zvttPageFlip, 40, 6, kOld, kNew);
  const TBitmap& p = rig.PaintAt(512);
  EXPECT_TRUE(Columns(p, 0, 20, kOld));
  EXPECT_TRUE(Columns(p, 20, 21, 0x000000));
  EXPECT_TRUE(Columns(p, 21, 40, kNew));
  // The reverse flip at p = 1 darkens the new left half by almost half: 200 -> 100.
  rig.Begin(zvttReversePageFlip, 4000, 2, kOld, kNew);
  const TBitmap& r = rig.PaintAt(1);  // c = 4: columns 0..3 shaded, the line at 4
  EXPECT_EQ(Px(r, 2, 0), TColor(100));
  EXPECT_EQ(Px(r, 4, 0), TColor(0));
  EXPECT_EQ(Px(r, 5, 0), kOld);
  // The flat cube at 512: the new face (left, 20 columns) 200 -> 150, the old face 100 -> 75.
  rig.Begin(zvttCubeRotateFromLeft, 40, 20, kOld, kNew);
  const TBitmap& q = rig.PaintAt(512);
  EXPECT_EQ(Px(q, 5, 10), TColor(150));
  EXPECT_EQ(Px(q, 35, 10), TColor(75));
  // With the alternative style no shading: the faces keep their pixels.
  GetGlobalSettings()->TransitionsAlternative = true;
  rig.Begin(zvttCubeRotateFromBottom, 20, 40, kOld, kNew);
  const TBitmap& u = rig.PaintAt(512);
  GetGlobalSettings()->TransitionsAlternative = false;
  EXPECT_EQ(Px(u, 10, 5), kOld);
  EXPECT_EQ(Px(u, 10, 35), kNew);
}

TEST(TransitionPixels, PushesAccumulateOverSteps) {
  // Each step moves the frame of the step before by the whole current amount.
  TBitmap from(100, 2, pf24bit), to(100, 2, pf24bit), frame(100, 2, pf24bit);
  Fill(&to, kNew);
  Fill(&frame, kOld);
  frame.SetPixelColor(99, 0, 0x00FF00);
  const TRect r{0, 0, 100, 2};
  DrawTransitionEffect(zvttPushLeftAndSlideOut, frame.Canvas(), &from, &to, r, 102);  // 10 %
  EXPECT_EQ(Px(frame, 89, 0), TColor(0x00FF00));
  DrawTransitionEffect(zvttPushLeftAndSlideOut, frame.Canvas(), &from, &to, r, 205);  // 20 %
  EXPECT_EQ(Px(frame, 69, 0), TColor(0x00FF00));
  EXPECT_TRUE(Columns(frame, 80, 100, kNew));
}

TEST(TransitionPixels, RectangleEffectBlocks) {
  struct Case {
    TZVTransitionType Effect;
    TRect NewBlock;  // at 50 % of 40 x 20 (SW 20, SH 10), the part showing the new picture
  } cases[] = {
      {.Effect = zvttWipeFromBottomRight, .NewBlock = {20, 10, 40, 20}},
      {.Effect = zvttWipeInFromTopAndBottom, .NewBlock = {0, 0, 40, 5}},
      {.Effect = zvttWipeOutFromVerticalCenter, .NewBlock = {10, 0, 30, 20}},
      {.Effect = zvttSlideInFromRight, .NewBlock = {20, 0, 40, 20}},
      {.Effect = zvttQuartersWipeInToCenter, .NewBlock = {0, 0, 10, 5}},
      {.Effect = zvttBuildUpFromRight, .NewBlock = {0, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    TBitmap from(40, 20, pf24bit), to(40, 20, pf24bit), frame(40, 20, pf24bit);
    Fill(&from, kOld);
    Fill(&to, kNew);
    Fill(&frame, kOld);
    DrawTransitionEffect(c.Effect, frame.Canvas(), &from, &to, TRect{0, 0, 40, 20}, 512);
    for (Integer y = c.NewBlock.Top; y < c.NewBlock.Bottom; ++y)
      for (Integer x = c.NewBlock.Left; x < c.NewBlock.Right; ++x)
        ASSERT_EQ(Px(frame, x, y), kNew) << "effect " << int(c.Effect) << " at " << x << "," << y;
  }
  // A slide's new picture arrives at 0,0 at 100 %, a shrink fills the frame.
  for (TZVTransitionType e : {zvttSlideInFromLeft, zvttShrinkToCenter, zvttExpandInFromSides, zvttUnrollFromTop}) {
    TBitmap from(40, 20, pf24bit), to(40, 20, pf24bit), frame(40, 20, pf24bit);
    FillPattern(&to, 1);
    Fill(&frame, kOld);
    DrawTransitionEffect(e, frame.Canvas(), &from, &to, TRect{0, 0, 40, 20}, 1024);
    EXPECT_TRUE(SamePixels(frame, to)) << "effect " << int(e);
  }
}

TEST(TransitionPixels, PanZoomWindowTracksItsEdgesAndClipsOverTheBackground) {
  TRig rig(50, 25);
  TZVBitmap image;
  image.Allocate(100, 50, zv24RGB);
  for (Integer y = 0; y < 50; ++y)
    for (Integer x = 0; x < 100; ++x) image.SetPixel24(x, y, TRGB{Byte(x), Byte(y), 7});
  rig.E->PanZoomImage = &image;
  rig.E->PanZoomStartRect = TRect{0, 0, 50, 25};
  rig.E->PanZoomEndRect = TRect{50, 25, 100, 50};
  rig.Begin(zvttPanZoom, 50, 25);
  const TBitmap& a = rig.PaintAt(0);
  EXPECT_EQ(Px(a, 0, 0), TColor(0x000007));  // TRGB is blue, green, red
  EXPECT_EQ(Px(a, 49, 24), TColor(0x311807));
  // At 512 the window starts at (25, 12).
  const TBitmap& b = rig.PaintAt(512);
  EXPECT_EQ(Px(b, 0, 0), TColor(0x190C07));
  EXPECT_EQ(rig.E->PanZoomEdges()[0], 25);
  // Moving back in time never moves the window back against its travel.
  const TBitmap& c = rig.PaintAt(256);
  EXPECT_EQ(Px(c, 0, 0), TColor(0x190C07));
  // A window larger than the picture is clipped, fitted and centred over the view's background.
  rig.Host.View->SetBackground(0x00AA00);
  rig.E->PanZoomEndRect = TRect{0, 0, 200, 50};
  rig.Begin(zvttPanZoom, 60, 20);
  const TBitmap& e = rig.PaintAt(1024);  // fitted to 40 x 20, centred: columns 0..9 background
  EXPECT_EQ(Px(e, 2, 10), TColor(0x00AA00));
  EXPECT_NE(Px(e, 30, 10), TColor(0x00AA00));
  // Without a picture the frame stays as it was.
  rig.E->PanZoomImage = nullptr;
  rig.Begin(zvttPanZoom, 10, 10);
  EXPECT_NO_THROW(rig.PaintAt(512));
}

}  // namespace zvt_transition_pixels_test
