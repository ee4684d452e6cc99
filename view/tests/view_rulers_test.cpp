// The rulers on a real view: the strip's steps, ticks, labels, grips and drags, and the view's
// ruler rectangles, start and scale, units, corner square, mouse and keys.
#include <gtest/gtest.h>
#include <cmath>
#include "view_tool_support.h"

namespace zvt_view_rulers_test {

using namespace viewtest;

namespace {

struct TRulerView : TToolView {
  TZVViewRulerParams* P;
  TZVRuler* H;
  TZVRuler* Vr;
  explicit TRulerView(TRulerDirs Dirs = TRulerDirs{rdHorizontal, rdVertical}, Integer W = 600, Integer H0 = 400,
                      double Zoom = 100, Integer ClientW = 300, Integer ClientH = 200)
      : TToolView(W, H0, Zoom, miSelect, ClientW, ClientH), P(V->Rulers()), H(P->Horizontal()), Vr(P->Vertical()) {
    V->SetScrollBars(ssNone);
    V->SetShowRulers(Dirs);
  }
};

// A strip of its own on a view that shows both rulers (so its updates draw).
struct TStrip {
  TRulerView T;
  TZVRuler R;
  TStrip(Byte Orientation, Integer W, Integer H) : R(T.V) {
    R.SetOrientation(Orientation);
    R.SetSize(W, H);
  }
  TColor Px(Integer X, Integer Y) { return R.Bitmap()->GetPixelColor(X, Y) & 0xFFFFFF; }
};

}  // namespace

TEST(RulerStrip, LabelStepDoublesUntilLabelsAreFarEnoughAndGivesUpOnUnusableScales) {
  TRulerView t;
  TZVRuler r(t.V);
  const struct {
    double Scale, Label;
    bool Drawn;
    double WantLabel, WantMinor;
  } cases[] = {{2.0, 40, true, 40, 10},   {0.5, 40, true, 80, 20}, {0.1, 40, true, 320, 80},
               {0.0, 40, false, 0, 0},    {-1, 40, false, 0, 0},   {INFINITY, 40, false, 0, 0},
               {NAN, 40, false, 0, 0},    {1.0, 0, false, 0, 0},   {1e-300, 40, false, 0, 0}};
  for (const auto& k : cases) {
    r.LabelStep = k.Label;
    r.SetScale(k.Scale);  // repaints: must end for every case
    double l = 0, m = 0;
    EXPECT_EQ(r.EffectiveSteps(l, m), k.Drawn) << k.Scale;
    if (k.Drawn) {
      EXPECT_EQ(l, k.WantLabel) << k.Scale;
      EXPECT_EQ(m, k.WantMinor) << k.Scale;
    }
  }
}

TEST(RulerStrip, TicksLieAtTheirPixelsWithTheirLengthsInBothOrientationsSidesAndDirections) {
  // Strip 300 x 40 (40 x 300): grip band 15, scale band S = 25. Label ticks every 40, minor every
  // 10 at scale 1. Ticks start at the band's edge facing the image.
  const struct {
    Byte Orient, Side;
    bool Reversed;
    Integer Along;     // pixel of value 40 along the strip
    Integer Face;      // row (column) where ticks start
    Integer Dir;       // toward the labels
    Integer LabelLen, MinorLen;
  } cases[] = {
      {0, 0, false, 40, 24, -1, 25 / 2 - 2, 25 / 4 - 2}, {0, 1, false, 40, 15, 1, 25 / 2 - 1, 25 / 4 - 1},
      {0, 0, true, 260, 24, -1, 25 / 2 - 2, 25 / 4 - 2}, {1, 0, false, 40, 24, -1, 25 / 2, 25 / 4},
      {1, 1, false, 40, 15, 1, 25 / 2, 25 / 4},
  };
  for (const auto& k : cases) {
    TStrip s(k.Orient, k.Orient == 0 ? 300 : 40, k.Orient == 0 ? 40 : 300);
    s.R.GreyOutside = false;
    s.R.Side = k.Side;
    s.R.Reversed = k.Reversed;
    s.R.Refresh();
    ASSERT_EQ(s.R.ScaleSize(), 25);
    auto at = [&](Integer along, Integer across) { return k.Orient == 0 ? s.Px(along, across) : s.Px(across, along); };
    const Integer minor = k.Reversed ? k.Along + 10 : k.Along - 10;  // value 30
    const Integer gap = k.Reversed ? k.Along + 5 : k.Along - 5;     // value 35: no tick
    const TColor bg = at(gap, k.Face);
    SCOPED_TRACE(testing::Message() << int(k.Orient) << "/" << int(k.Side) << "/" << k.Reversed);
    for (Integer i = 0; i < k.LabelLen; ++i) EXPECT_NE(at(k.Along, k.Face + k.Dir * i), bg) << i;
    EXPECT_EQ(at(k.Along, k.Face + k.Dir * k.LabelLen), bg);
    for (Integer i = 0; i < k.MinorLen; ++i) EXPECT_NE(at(minor, k.Face + k.Dir * i), bg) << i;
    EXPECT_EQ(at(minor, k.Face + k.Dir * k.MinorLen), bg);
  }
}

TEST(RulerStrip, LabelsAreFormattedOrHexadecimalAndTheEventMayReplaceThem) {
  TRulerView t;
  TZVRuler r(t.V);
  EXPECT_EQ(r.LabelText(12.5), "12.5");
  EXPECT_EQ(r.LabelText(40), "40");
  r.HexLabels = true;
  EXPECT_EQ(r.LabelText(255.7), "FF");
  EXPECT_EQ(r.LabelText(-16), "-10");
  EXPECT_EQ(r.LabelText(0), "0");
  std::vector<double> asked;
  r.OnRulerGetText = [&](TObject* Sender, TRulerDir D, double V, std::string& Text) {
    EXPECT_EQ(Sender, t.V);
    EXPECT_EQ(D, rdHorizontal);
    asked.push_back(V);
    Text = "x";
  };
  EXPECT_EQ(r.LabelText(80), "x");
  // Painting asks for every drawn label.
  r.HexLabels = false;
  r.SetSize(300, 40);
  EXPECT_GT(asked.size(), 3u);
}

TEST(RulerStrip, GripPointsOfEachStyle) {
  // Strip 300 x 40, side 0: near = 25, far = 38 (37 with a frame line, except the line style),
  // mid = 31; grip at 100, size 12 (h2 = 6).
  using P = std::vector<TPoint>;
  const struct {
    Byte Style;
    P Points;
  } cases[] = {
      {0, P{{94, 38}, {106, 38}, {100, 25}}},
      {1, P{{94, 38}, {100, 38}, {100, 25}}},
      {2, P{{100, 38}, {106, 38}, {100, 25}}},
      {3, P{{97, 38}, {103, 38}, {103, 31}, {106, 31}, {100, 25}, {94, 31}, {97, 31}}},
      {4, P{{94, 38}, {106, 38}, {106, 31}, {100, 25}, {94, 31}}},
      {5, P{{100, 38}, {100, 25}}},
      {6, P{{98, 38}, {102, 38}, {102, 26}, {98, 26}}},
      {7, P{{100, 38}, {106, 31}, {100, 25}, {94, 31}}},
      {8, P{{94, 38}, {106, 38}, {106, 27}, {94, 27}}},
      {9, P{}},
  };
  TStrip s(0, 300, 40);
  s.R.SetGripCount(2);
  s.R.SetGripPosition(1, 100);
  for (const auto& k : cases) {
    s.R.SetGripStyle(1, k.Style);
    EXPECT_EQ(s.R.GripPoints(1), k.Points) << int(k.Style);
  }
  // Frame line: far moves in by one, not for the line style.
  s.R.SetFrameLine(true);
  s.R.SetGripStyle(1, 0);
  EXPECT_EQ(s.R.GripPoints(1), (P{{94, 37}, {106, 37}, {100, 25}}));
  s.R.SetGripStyle(1, 5);
  EXPECT_EQ(s.R.GripPoints(1), (P{{100, 38}, {100, 25}}));
  // Reversed: b = 300 - 100; the bar and the rectangle keep near - 1 and near.
  s.R.SetFrameLine(false);
  s.R.Reversed = true;
  s.R.SetGripStyle(1, 6);
  EXPECT_EQ(s.R.GripPoints(1), (P{{198, 38}, {202, 38}, {202, 24}, {198, 24}}));
  s.R.SetGripStyle(1, 8);
  EXPECT_EQ(s.R.GripPoints(1), (P{{194, 38}, {206, 38}, {206, 25}, {194, 25}}));
  // Side 1: near = 40 - 1 - 25 = 14, far = 1, mid = 1 + 13 / 2 = 7.
  s.R.Reversed = false;
  s.R.Side = 1;
  s.R.SetGripStyle(1, 4);
  EXPECT_EQ(s.R.GripPoints(1), (P{{94, 1}, {106, 1}, {106, 7}, {100, 14}, {94, 7}}));
  // Vertical strips exchange the coordinates.
  TStrip v(1, 40, 300);
  v.R.SetGripCount(2);
  v.R.SetGripPosition(1, 100);
  EXPECT_EQ(v.R.GripPoints(1), (P{{38, 94}, {38, 106}, {25, 100}}));
}

TEST(RulerStrip, GripAtPrefersTheHighestIndexAndNeverHitsHiddenGripsOrWithoutAGripBand) {
  TStrip s(0, 300, 40);
  s.R.SetGripCount(3);
  s.R.SetGripPosition(1, 100);
  s.R.SetGripPosition(2, 104);
  EXPECT_EQ(s.R.GripAt(102, 36), 2);
  EXPECT_EQ(s.R.GripAt(95, 37), 1);
  EXPECT_EQ(s.R.GripAt(102, 10), -1);  // scale band
  EXPECT_EQ(s.R.GetGripRect(1), (TRect{94, 25, 107, 39}));
  s.R.SetGripStyle(2, 9);
  EXPECT_EQ(s.R.GripAt(102, 36), 1);
  s.R.GripBand = 0;
  EXPECT_EQ(s.R.GripAt(102, 36), -1);
}

TEST(RulerStrip, GripCountLimitsAndOutOfRangeIndexes) {
  TStrip s(0, 300, 40);
  s.R.RangeMin = 10;
  s.R.RangeMax = 50;
  s.R.SetGripCount(3);
  s.R.SetGripPosition(1, 20);
  s.R.SetGripPosition(2, 30);
  s.R.SetGripCount(2);
  EXPECT_EQ(s.R.GripCount(), 2);
  EXPECT_EQ(s.R.GripPos(1), 20);
  EXPECT_EQ(s.R.GripPos(2), 0);
  EXPECT_EQ(s.R.GripPos(-1), 0);
  s.R.SetGripPosition(7, 5);  // ignored
  // New grips take the range as limits.
  s.R.SetGripPos(1, 80);
  EXPECT_EQ(s.R.GripPos(1), 50);
  s.R.SetGripPos(1, -3);
  EXPECT_EQ(s.R.GripPos(1), 10);
  s.R.SetGripLimits(1, 0, 0);  // no limits
  s.R.SetGripPos(1, 80);
  EXPECT_EQ(s.R.GripPos(1), 80);
  // The default colour goes to grips that follow it, not to restyled ones.
  s.R.SetGripStyle(1, 3);
  s.R.SetDefaultGripColor(0x123456);
  EXPECT_EQ(s.R.GripColor(0), TColor(0x123456));
  EXPECT_NE(s.R.GripColor(1), TColor(0x123456));
}

TEST(ViewRulers, RectanglesAndInsetsForEachRulerAndPosition) {
  TRulerView t(TRulerDirs{rdHorizontal});
  const TRect none{0, 0, -1, -1};
  EXPECT_EQ(t.P->HorizontalRect(), (TRect{0, 0, 300, 40}));
  EXPECT_EQ(t.P->VerticalRect(), none);
  EXPECT_EQ(t.V->RulerSize(1), 40);
  EXPECT_EQ(t.V->RulerSize(0), 0);
  t.V->SetShowRulers(TRulerDirs{rdVertical});
  EXPECT_EQ(t.P->VerticalRect(), (TRect{0, 0, 40, 200}));
  EXPECT_EQ(t.P->HorizontalRect(), none);
  EXPECT_EQ(t.V->RulerSize(0), 40);
  const struct {
    bool Bottom, Right;
    TRect H, V;
    Integer Insets[4];
  } cases[] = {
      {false, false, {40, 0, 300, 40}, {0, 40, 40, 200}, {40, 40, 0, 0}},
      {true, false, {40, 160, 300, 200}, {0, 0, 40, 160}, {40, 0, 0, 40}},
      {false, true, {0, 0, 260, 40}, {260, 40, 300, 200}, {0, 40, 40, 0}},
      {true, true, {0, 160, 260, 200}, {260, 0, 300, 160}, {0, 0, 40, 40}},
  };
  t.V->SetShowRulers(TRulerDirs{rdHorizontal, rdVertical});
  for (const auto& k : cases) {
    t.P->HorizontalAtBottom = k.Bottom;
    t.P->VerticalAtRight = k.Right;
    t.V->Update();
    EXPECT_EQ(t.P->HorizontalRect(), k.H) << k.Bottom << k.Right;
    EXPECT_EQ(t.P->VerticalRect(), k.V) << k.Bottom << k.Right;
    for (Integer i = 0; i < 4; ++i) EXPECT_EQ(t.V->RulerSize(i), k.Insets[i]) << i;
    EXPECT_EQ(t.H->Width(), k.H.Width());
    EXPECT_EQ(t.Vr->Height(), k.V.Height());
  }
}

TEST(ViewRulers, ImageIsPlacedBesideTheRulers) {
  TRulerView t;
  EXPECT_EQ(t.V->BitmapToClientX(0), 40);
  EXPECT_EQ(t.V->BitmapToClientY(0), 40);
  EXPECT_EQ(t.V->GetVisibleWidth(), 260);
  EXPECT_EQ(t.V->GetVisibleHeight(), 160);
}

TEST(ViewRulers, StartAndScaleFollowZoomScrollAndOffsets) {
  {
    TRulerView t(TRulerDirs{rdHorizontal}, 600, 400, 200);
    t.V->SetViewX(100);
    EXPECT_DOUBLE_EQ(t.H->Scale(), 2.0);
    EXPECT_DOUBLE_EQ(t.H->Start(), 50.0);
  }
  {
    TRulerView t(TRulerDirs{rdHorizontal, rdVertical}, 1200, 900, 33.33);
    t.V->SetViewXY(30, 60);
    EXPECT_DOUBLE_EQ(t.H->Scale(), 0.3333);
    EXPECT_NEAR(t.H->Start(), 30 / 0.3333, 1e-9);
    EXPECT_NEAR(t.Vr->Start(), 60 / 0.3333, 1e-9);
    // The value under a client point is the image coordinate there.
    EXPECT_NEAR(t.P->ClientXToValue(t.V->BitmapToClientX(600)), 600, 3);
  }
  {
    // A small image is centred: the image offset moves the start below 0.
    TRulerView t(TRulerDirs{rdHorizontal}, 100, 50, 100);
    const Integer ox = t.V->OffsetX();
    ASSERT_GT(ox, 0);
    EXPECT_DOUBLE_EQ(t.H->Start(), -double(ox));
    EXPECT_EQ(t.P->ValueToClientX(0), ox);
  }
}

TEST(ViewRulers, UnitsSwitchKeepsGripsOnScreenAndLowResolutionFallsBackToPixels) {
  TRulerView t(TRulerDirs{rdHorizontal});
  t.V->SetDpi(300, 300);
  t.H->SetGripCount(2);
  t.H->SetGripPosition(1, 300);
  t.P->Units = zvuInches;
  t.P->Update(false);
  EXPECT_DOUBLE_EQ(t.H->Scale(), 300.0);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 1.0);
  t.P->Units = zvuCentimeters;
  t.P->Update(false);
  EXPECT_NEAR(t.H->GripPos(1), 2.54, 1e-9);
  // 300 DPI x 0.001 is below one pixel per inch: back to pixels.
  t.V->SetMeasureScaleX(0.001);
  t.P->Update(false);
  EXPECT_EQ(t.P->Units, zvuPixels);
  EXPECT_DOUBLE_EQ(t.H->Scale(), 1.0);
  EXPECT_NEAR(t.H->GripPos(1), 300, 1e-6);
}

TEST(ViewRulers, CornerSquareIsPaintedForEachCorner) {
  TRulerView t;
  t.P->Horizontal()->SetScaleColor(0x0000FF);
  t.P->Horizontal()->GripBandColor = 0x00FF00;
  const Integer hs = t.H->ScaleSize(), vs = t.Vr->ScaleSize();
  const struct {
    bool Bottom, Right;
    TPoint Scale, Inner, Pixel;
  } cases[] = {
      {false, false, {1, 1}, {hs + 1, vs + 1}, {39, 39}},
      {true, false, {1, 199}, {hs + 1, 161}, {39, 160}},
      {false, true, {299, 1}, {261, vs + 1}, {260, 39}},
      {true, true, {299, 199}, {261, 161}, {260, 160}},
  };
  for (const auto& k : cases) {
    t.P->HorizontalAtBottom = k.Bottom;
    t.P->VerticalAtRight = k.Right;
    t.V->Update();
    EXPECT_EQ(t.WindowPixel(k.Scale.X, k.Scale.Y), TColor(0x0000FF)) << k.Bottom << k.Right;
    EXPECT_EQ(t.WindowPixel(k.Inner.X, k.Inner.Y), TColor(0x00FF00)) << k.Bottom << k.Right;
    const TColor px = t.WindowPixel(k.Pixel.X, k.Pixel.Y);
    EXPECT_NE(px, TColor(0x0000FF));
    EXPECT_NE(px, TColor(0x00FF00));
  }
}

TEST(ViewRulers, TheStripsBitmapsAreWhatTheWindowShows) {
  TRulerView t;
  TBitmap grab(t.V->Width(), t.V->Height(), pf24bit);
  t.V->PaintTo(grab.Canvas(), 0, 0);
  for (Integer y = 0; y < 40; y += 3)
    for (Integer x = 40; x < 300; x += 7)
      ASSERT_EQ(grab.GetPixelColor(x, y) & 0xFFFFFF, t.H->Bitmap()->GetPixelColor(x - 40, y) & 0xFFFFFF) << x << "," << y;
  for (Integer y = 40; y < 200; y += 7)
    for (Integer x = 0; x < 40; x += 3)
      ASSERT_EQ(grab.GetPixelColor(x, y) & 0xFFFFFF, t.Vr->Bitmap()->GetPixelColor(x, y - 40) & 0xFFFFFF) << x << "," << y;
  // The image begins beside the rulers.
  EXPECT_EQ(grab.GetPixelColor(40, 40) & 0xFFFFFF, t.WindowPixel(40, 40));
}

TEST(ViewRulers, PressesInARulerReachNoToolNorModeAndAPressOutsideClearsTheSelectedGrips) {
  TRulerView t;
  t.H->SetGripCount(2);
  t.Vr->SetGripCount(2);
  t.H->SetGripPosition(1, 50);
  t.Vr->SetGripPosition(1, 50);
  // A selection drag starting in the ruler draws nothing.
  t.Drag(100, 10, 200, 150);
  EXPECT_FALSE(t.V->SelectionPresent);
  t.Drag(10, 100, 200, 150);
  EXPECT_FALSE(t.V->SelectionPresent);
  // Select grip 1 of each ruler by pressing it.
  const Integer gx = t.P->ValueToClientX(50), gy = t.P->ValueToClientY(50);
  t.Down(gx, 36);
  t.Up(gx, 36);
  t.Down(36, gy);
  t.Up(36, gy);
  EXPECT_EQ(t.H->SelectedGrip, 1);
  EXPECT_EQ(t.Vr->SelectedGrip, 1);
  t.Key(VK_RIGHT);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 60);
  t.Down(150, 150);
  t.Up(150, 150);
  EXPECT_EQ(t.H->SelectedGrip, -1);
  EXPECT_EQ(t.Vr->SelectedGrip, -1);
  t.Key(VK_RIGHT);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 60);
}

TEST(ViewRulers, GripDragEventsClickAndDoubleClick) {
  TRulerView t(TRulerDirs{rdHorizontal});
  t.H->SetGripCount(2);
  t.H->SetGripPosition(1, 100);
  std::vector<std::pair<Integer, double>> moved, clicked, dbl;
  std::vector<double> rulerClicks;
  t.V->SetOnRulerGripPosChange([&](TObject*, TRulerDir, Integer G, double P) { moved.push_back({G, P}); });
  t.V->SetOnRulerGripClick([&](TObject*, TRulerDir, Integer G, double P) { clicked.push_back({G, P}); });
  t.V->SetOnRulerGripDblClick([&](TObject*, TRulerDir, Integer G, double P) { dbl.push_back({G, P}); });
  t.V->SetOnRulerClick([&](TObject*, TRulerDir, double P) { rulerClicks.push_back(P); });
  ASSERT_TRUE(t.Vr->OnRulerClick);  // the setters write both strips
  // A release at the press point is a click; the grip numbers count from the first user grip.
  t.Down(100, 36);
  t.Up(100, 36);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], (std::pair<Integer, double>{0, 100}));
  // A drag moves the grip and is no click.
  t.Down(100, 36);
  t.Move(120, 36);
  t.Up(120, 36);
  EXPECT_EQ(clicked.size(), 1u);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 120);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back(), (std::pair<Integer, double>{0, 120}));
  // Double click on the grip; a press beside the grips is a ruler click at its value.
  InjectMouse(t.V, WM_LBUTTONDBLCLK, TShiftState(), 120, 36);
  t.Up(120, 36);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0], (std::pair<Integer, double>{0, 120}));
  t.Down(250, 10);
  t.Up(250, 10);
  ASSERT_EQ(rulerClicks.size(), 1u);
  EXPECT_DOUBLE_EQ(rulerClicks[0], 250);
}

TEST(ViewRulers, DragPastTheStripScrollsTheViewAndTheGripTakesTheValueOutsideTheEdge) {
  TRulerView t(TRulerDirs{rdHorizontal}, 600, 400, 200);
  t.V->SetViewX(100);
  t.H->SetGripCount(2);
  t.H->SetGripPosition(1, 60);  // start 50, scale 2: pixel 20
  t.H->ScrollStep = 5;
  t.Down(20, 36);
  t.Move(-10, 36);
  // Ceil(5 / 2) = 3 pixels of scroll; the grip sits just before the new visible start 97 / 2.
  EXPECT_EQ(t.V->ViewX(), 97);
  EXPECT_DOUBLE_EQ(t.H->Start(), 48.5);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), (20 - 20) / 2.0 + 48.5 - 5 / 2.0);
  t.Up(-10, 36);
  // A zero scale scrolls nothing.
  t.H->SetScale(0);
  t.H->DraggedGrip = 1;
  t.V->SetMouseCapture(true);
  t.H->MouseMove(TShiftState(), -10, 36, nullptr);
  t.V->SetMouseCapture(false);
  EXPECT_EQ(t.V->ViewX(), 97);
}

TEST(ViewRulers, CursorMarkersFollowThePointerInsideTheImageButNotOverTheVerticalRuler) {
  TRulerView t;
  EXPECT_EQ(t.H->GripPos(0), -10000);
  t.Move(140, 120, TShiftState());
  EXPECT_DOUBLE_EQ(t.H->GripPos(0), 100);
  EXPECT_DOUBLE_EQ(t.Vr->GripPos(0), 80);
  t.Move(20, 150, TShiftState());  // over the vertical ruler's column
  EXPECT_DOUBLE_EQ(t.H->GripPos(0), 100);
  EXPECT_DOUBLE_EQ(t.Vr->GripPos(0), 80);
  // Beyond the image, the markers stop at its edge.
  TRulerView s(TRulerDirs{rdHorizontal, rdVertical}, 100, 50);
  s.Move(290, 190, TShiftState());
  EXPECT_DOUBLE_EQ(s.H->GripPos(0), 100);
  EXPECT_DOUBLE_EQ(s.Vr->GripPos(0), 50);
}

TEST(ViewRulers, SnappingModesAndKeepInside) {
  TRulerView t;
  const struct {
    Byte Mode;
    double In, Out;
  } cases[] = {{0, 43.4, 43.4}, {1, 43.4, 40}, {2, 61, 80}, {3, 43.6, 44}, {2, 9999, 600}, {1, -7, 0},
               {3, -10000, -10000}};
  for (const auto& k : cases) {
    t.P->GripSnapping = k.Mode;
    EXPECT_DOUBLE_EQ(t.P->SnapValue(t.H, k.In), k.Out) << int(k.Mode) << " " << k.In;
  }
  t.P->KeepGripsInside = false;
  t.P->GripSnapping = 2;
  EXPECT_DOUBLE_EQ(t.P->SnapValue(t.H, 9999), 10000);
}

TEST(ViewRulers, ArrowKeysMoveTheSelectedGripAndScrollItIntoView) {
  TRulerView t;
  t.H->SetGripCount(2);
  t.H->SetGripPosition(1, 200);
  t.Vr->SetGripCount(2);
  t.Vr->SetGripPosition(1, 50);
  t.H->SelectedGrip = 1;
  t.Vr->SelectedGrip = 1;
  t.P->KeyMove(VK_RIGHT, TShiftState());
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 210);
  t.P->KeyMove(VK_LEFT, ssShift);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 170);
  t.P->KeyMove(VK_DOWN, TShiftState());
  EXPECT_DOUBLE_EQ(t.Vr->GripPos(1), 60);
  EXPECT_EQ(t.V->ViewX(), 0);
  // 170 + 4 x 40 = 330 lies right of the 260 visible pixels: the view scrolls to show it.
  for (int i = 0; i < 4; ++i) t.P->KeyMove(VK_RIGHT, ssShift);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 330);
  EXPECT_EQ(t.V->ViewX(), 330 - 260);
  // Keep inside: not past the image's right edge.
  for (int i = 0; i < 10; ++i) t.P->KeyMove(VK_RIGHT, ssShift);
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 600);
  // Grip 0 (the marker) is never moved by keys.
  t.H->SelectedGrip = 0;
  t.P->KeyMove(VK_RIGHT, TShiftState());
  EXPECT_DOUBLE_EQ(t.H->GripPos(1), 600);
}

TEST(ViewRulers, OnlyAViewMayOwnTheRulers) {
  TObject other;
  try {
    TZVViewRulerParams p(&other);
    FAIL();
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Only TRadudizView supported");
  }
}

}  // namespace zvt_view_rulers_test

namespace zvt_view_rulers_test {

namespace {

// The window's pixels as last painted.
std::vector<TColor> WindowPixels(TRadudizView* V) {
  TBitmap shot(V->Width(), V->Height(), pf24bit);
  V->PaintTo(shot.Canvas(), 0, 0);
  std::vector<TColor> s;
  for (Integer y = 0; y < shot.Height(); ++y)
    for (Integer x = 0; x < shot.Width(); ++x) s.push_back(shot.GetPixelColor(x, y) & 0xFFFFFF);
  return s;
}

}  // namespace

// A pointer move over the image repaints the two ruler strips, not the box around them (most of
// the view, whose image part would be composed and copied again), and what it leaves on the
// window is what a full repaint gives.
TEST(ViewRulers, APointerMoveRepaintsOnlyTheStripsToTheSamePixelsAsAFullRepaint) {
  TRulerView t(TRulerDirs{rdHorizontal, rdVertical}, 600, 400, 100, 300, 200);
  TRadudizView* v = t.V;
  v->PaintNow();
  double painted = 0;
  Integer composes = v->ComposeCount();
  v->OnPaint = [&](TObject*) {
    TRegion rgn;
    ASSERT_TRUE(v->Canvas()->GetClipRgn(rgn));
    for (const TRect& r : rgn.Rects()) painted += double(r.Width()) * r.Height();
  };
  // Nothing of the image is invalid: even a stale back buffer is not composed again for it.
  v->SetBackBufferDirty();
  for (Integer x : {120, 160, 161}) {
    t.P->MouseMove(TShiftState(), x, 100);
    v->TWinControl::Update();
  }
  const TRect h = t.P->HorizontalRect(), r = t.P->VerticalRect();
  EXPECT_GT(painted, 0);
  EXPECT_LE(painted, 3 * (double(h.Width()) * h.Height() + double(r.Width()) * r.Height()));
  EXPECT_EQ(v->ComposeCount(), composes);
  const std::vector<TColor> partial = WindowPixels(v);
  v->OnPaint = nullptr;
  v->Invalidate();
  v->TWinControl::Update();
  EXPECT_EQ(partial, WindowPixels(v));
}

}  // namespace zvt_view_rulers_test

namespace zvt_view_rulers_test {

// The labels' remembered widths follow the font: a strip whose font changed twice draws what a
// strip that had the last font from the start draws.
TEST(RulerStrip, LabelsDrawnAfterAFontChangeMatchAFreshStrip) {
  for (Byte orientation : {Byte(0), Byte(1)}) {
    const Integer w = orientation ? 40 : 300, h = orientation ? 300 : 40;
    TStrip changed(orientation, w, h);
    changed.R.Font()->SetHeight(-20);
    changed.R.Update(true, false);
    changed.R.Font()->SetHeight(-9);
    changed.R.Update(true, false);
    TRulerView other;
    other.V->Font()->SetHeight(-9);
    TZVRuler fresh(other.V);
    fresh.SetOrientation(orientation);
    fresh.SetSize(w, h);
    fresh.Update(true, false);
    Integer differ = 0;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x)
        differ += changed.Px(x, y) != (fresh.Bitmap()->GetPixelColor(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "orientation " << Integer(orientation);
  }
}

// A scroll step moves the strip that scrolls and redraws only what moved into it; the strips show
// the same pixels as those of a view that was put at that place at once, and the window shows them.
TEST(ViewRulers, ScrollStepsDrawTheStripsAsAViewPutThereAtOnce) {
  struct Case {
    const char* Name;
    double Zoom;
    bool Far, Reversed;  // strips at the bottom and right; values growing from the far end
  };
  const Case cases[] = {{"100 %", 100, false, false},
                        {"37.5 %", 37.5, false, false},
                        {"250 %, bottom and right", 250, true, false},
                        {"100 %, reversed", 100, false, true}};
  const TPoint steps[] = {{8, 0},  {8, 0},  {-3, 0},  {0, 8},  {0, -5},  {1, 0},
                          {37, 0}, {0, 23}, {-60, 0}, {0, 90}, {150, 0}, {-2, -2}};
  auto setUp = [](TRulerView& T, const Case& C) {
    T.P->HorizontalAtBottom = T.P->VerticalAtRight = C.Far;
    T.H->Reversed = T.Vr->Reversed = C.Reversed;
    T.V->SetShowRulers(TRulerDirs{});
    T.V->SetShowRulers(TRulerDirs{rdHorizontal, rdVertical});
    T.V->SetViewXY(60, 50);
  };
  auto same = [](TZVRuler* A, TZVRuler* B) {
    if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
    for (Integer y = 0; y < A->Height(); ++y)
      for (Integer x = 0; x < A->Width(); ++x)
        if ((A->Bitmap()->GetPixelColor(x, y) & 0xFFFFFF) != (B->Bitmap()->GetPixelColor(x, y) & 0xFFFFFF))
          return false;
    return true;
  };
  for (const Case& c : cases) {
    TRulerView t(TRulerDirs{rdHorizontal, rdVertical}, 1200, 900, c.Zoom, 300, 200);
    setUp(t, c);
    t.V->PaintNow();
    TRulerView fresh(TRulerDirs{rdHorizontal, rdVertical}, 1200, 900, c.Zoom, 300, 200);
    setUp(fresh, c);
    for (const TPoint& s : steps) {
      const Int64 hv = t.H->ContentVersion(), vv = t.Vr->ContentVersion();
      if (s.X != 0 && s.Y != 0) t.V->SetViewXY(t.V->ViewX() + s.X, t.V->ViewY() + s.Y);
      else if (s.X != 0) t.V->SetViewX(t.V->ViewX() + s.X);
      else t.V->SetViewY(t.V->ViewY() + s.Y);
      t.V->TWinControl::Update();
      // The strip along the other axis is left alone.
      if (s.Y == 0) {
        EXPECT_EQ(t.Vr->ContentVersion(), vv) << c.Name;
      }
      if (s.X == 0) {
        EXPECT_EQ(t.H->ContentVersion(), hv) << c.Name;
      }
      // Resized strips forget what they showed: the next update draws them whole.
      fresh.V->SetViewXY(t.V->ViewX(), t.V->ViewY());
      fresh.H->SetSize(1, 1);
      fresh.Vr->SetSize(1, 1);
      fresh.P->Update(false);
      ASSERT_EQ(fresh.H->Start(), t.H->Start()) << c.Name;
      EXPECT_TRUE(same(t.H, fresh.H)) << c.Name << ", step " << s.X << ", " << s.Y;
      EXPECT_TRUE(same(t.Vr, fresh.Vr)) << c.Name << ", step " << s.X << ", " << s.Y;
    }
    // The window shows the strips as they are now.
    const std::vector<TColor> shown = WindowPixels(t.V);
    t.V->Invalidate();
    t.V->TWinControl::Update();
    EXPECT_EQ(shown, WindowPixels(t.V)) << c.Name;
  }
}

}  // namespace zvt_view_rulers_test
