// Zoom, scroll and coordinates. The table's expected values are worked by hand from the rules:
// Round is half to even, Trunc cuts towards zero, each formula in its written order. The views
// paint off screen at 100 x 80, so the visible size is the control's and no scroll bar takes room.
#include <gtest/gtest.h>
#include <vector>
#include "view_test_support.h"

namespace zvt_view_geometry_test {

using namespace viewtest;

namespace {

std::unique_ptr<TRadudizView> OffscreenView(Integer CanvasW, Integer CanvasH) {
  auto v = std::make_unique<TRadudizView>(nullptr);
  v->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
  v->SetBounds(0, 0, 100, 80);
  v->ImageBitmap()->Allocate(CanvasW, CanvasH, zv24RGB);
  v->Update();
  return v;
}

struct TGeometryCase {
  const char* Name;
  Integer CanvasW, CanvasH;
  double ZoomX, ZoomY;     // set with SetZoom when equal, else SetZoomX / SetZoomY
  Integer AskX, AskY;      // SetViewXY afterwards (-1: not called)
  Integer ViewX, ViewY;    // where the view ends
  Integer ZoomedW, ZoomedH, OffsetX, OffsetY;
  Integer MaxX, MaxY;
  Integer VisX, VisW, CoveredW, VisY, VisH, CoveredH;
  std::vector<std::pair<Integer, Integer>> ClientToBitmapX, ClientToBitmapY;  // client -> bitmap
  std::vector<std::pair<Integer, Integer>> BitmapToClientX, BitmapToClientY;  // bitmap -> client
};

const std::vector<TGeometryCase>& Cases() {
  static const std::vector<TGeometryCase> cases = {
      // 60 x 40 at 100 %: centred at ((100 - 60) div 2, (80 - 40) div 2); nothing to scroll;
      // outside the covered area the conversions fall back to arithmetic.
      {.Name = "100",
       .CanvasW = 60, .CanvasH = 40, .ZoomX = 100, .ZoomY = 100, .AskX = -1, .AskY = -1,
       .ViewX = 0, .ViewY = 0,
       .ZoomedW = 60, .ZoomedH = 40, .OffsetX = 20, .OffsetY = 20, .MaxX = 0, .MaxY = 0,
       .VisX = 0, .VisW = 60, .CoveredW = 60, .VisY = 0, .VisH = 40, .CoveredH = 40,
       .ClientToBitmapX = {{20, 0}, {79, 59}, {19, -1}, {85, 65}},
       .ClientToBitmapY = {{20, 0}, {59, 39}},
       .BitmapToClientX = {{0, 20}, {59, 79}, {60, 80}},
       .BitmapToClientY = {{0, 20}, {39, 59}}},
      // 5 x 4 at 250 %: Round(12.5) = 12 zoomed columns, not 13; bitmap column b starts at the
      // smallest client c with Trunc(c x 100 / 250) = b: 0, 3, 5, 8, 10; column 5 lies past the
      // table: Round(5 x 2.5 + 44) = Round(56.5) = 56.
      {.Name = "250 small",
       .CanvasW = 5, .CanvasH = 4, .ZoomX = 250, .ZoomY = 250, .AskX = -1, .AskY = -1,
       .ViewX = 0, .ViewY = 0,
       .ZoomedW = 12, .ZoomedH = 10, .OffsetX = 44, .OffsetY = 35, .MaxX = 0, .MaxY = 0,
       .VisX = 0, .VisW = 5, .CoveredW = 12, .VisY = 0, .VisH = 4, .CoveredH = 10,
       .ClientToBitmapX = {{44, 0}, {46, 0}, {47, 1}, {55, 4}, {56, 4}, {43, 0}},
       .ClientToBitmapY = {{35, 0}, {37, 0}, {38, 1}, {44, 3}},
       .BitmapToClientX = {{0, 44}, {1, 47}, {2, 49}, {3, 52}, {4, 54}, {5, 56}},
       .BitmapToClientY = {{0, 35}, {1, 38}, {3, 43}}},
      // 50 x 40 at 400 % in 100 x 80: zoomed 200 x 160, clearly larger than the view at equal
      // zooms with scroll bars, so the maximum takes one more bitmap pixel: Trunc(51 x 4) - 100
      // = 104, Trunc(41 x 4) - 80 = 84. At the maximum the visible part starts at column 26 and
      // row 21; 26 + 25 passes the canvas, so 24 columns covering 96 client pixels (19 rows, 76).
      {.Name = "400 at the maximum",
       .CanvasW = 50, .CanvasH = 40, .ZoomX = 400, .ZoomY = 400, .AskX = 1000, .AskY = 1000,
       .ViewX = 104, .ViewY = 84,
       .ZoomedW = 200, .ZoomedH = 160, .OffsetX = 0, .OffsetY = 0, .MaxX = 104, .MaxY = 84,
       .VisX = 26, .VisW = 24, .CoveredW = 96, .VisY = 21, .VisH = 19, .CoveredH = 76,
       .ClientToBitmapX = {{0, 26}, {3, 26}, {4, 27}, {95, 49}, {96, 50}},
       .ClientToBitmapY = {{0, 21}, {75, 39}, {76, 40}},
       .BitmapToClientX = {{26, 0}, {27, 4}, {49, 92}, {50, 96}},
       .BitmapToClientY = {{21, 0}, {39, 72}, {40, 76}}},
      // 300 x 200 at 33.33 %: Round(99.99) = 100 by Round(66.66) = 67, centred vertically at
      // (80 - 67) div 2 = 6. Client x holds the smallest bitmap column b with
      // Trunc(b x 0.3333) = x: 0, 4, 7 ... 298; bitmap columns 0..3 all start at client 0
      // (3 x 0.3333 = 0.9999); past the 300 table columns Round(300 x 0.3333) = 100.
      {.Name = "33.33",
       .CanvasW = 300, .CanvasH = 200, .ZoomX = 33.33, .ZoomY = 33.33, .AskX = -1, .AskY = -1,
       .ViewX = 0, .ViewY = 0,
       .ZoomedW = 100, .ZoomedH = 67, .OffsetX = 0, .OffsetY = 6, .MaxX = 0, .MaxY = 0,
       .VisX = 0, .VisW = 300, .CoveredW = 100, .VisY = 0, .VisH = 200, .CoveredH = 67,
       .ClientToBitmapX = {{0, 0}, {1, 4}, {2, 7}, {99, 298}, {100, 300}},
       .ClientToBitmapY = {{6, 0}, {7, 4}, {72, 199}},
       .BitmapToClientX = {{0, 0}, {3, 0}, {4, 1}, {299, 99}, {300, 100}},
       .BitmapToClientY = {{0, 6}, {4, 7}, {199, 72}}},
      // Unequal zooms: 60 x 40 at 250 % across, 100 % down. Zooming across keeps the centre
      // column: Round((50 + 0 - 20) x 100 / 100) = 30, Trunc(30 x 2.5 - 50) = 25. Across, the
      // maximum takes the extra pixel on its own (Trunc(61 x 2.5) - 100 = 52); down, the image
      // fits (40 <= 80), so 0. View x 25 is the start of column 10 (Trunc(25 x 0.4) = 10, whose
      // first client pixel is 25).
      {.Name = "250 x 100",
       .CanvasW = 60, .CanvasH = 40, .ZoomX = 250, .ZoomY = 100, .AskX = -1, .AskY = -1,
       .ViewX = 25, .ViewY = 0,
       .ZoomedW = 150, .ZoomedH = 40, .OffsetX = 0, .OffsetY = 20, .MaxX = 52, .MaxY = 0,
       .VisX = 10, .VisW = 40, .CoveredW = 100, .VisY = 0, .VisH = 40, .CoveredH = 40,
       .ClientToBitmapX = {{0, 10}, {2, 10}, {3, 11}, {99, 49}, {100, 50}},
       .ClientToBitmapY = {{20, 0}, {59, 39}},
       .BitmapToClientX = {{10, 0}, {11, 3}, {49, 98}, {50, 100}},
       .BitmapToClientY = {{0, 20}, {39, 59}}},
      // Snapping: at 250 % a scroll to 26 starts inside column 10, whose first client pixel
      // is 25, so the visible part starts at Round(25 x 0.4) = 10 and the client windows too.
      {.Name = "250 snapped",
       .CanvasW = 60, .CanvasH = 40, .ZoomX = 250, .ZoomY = 250, .AskX = 26, .AskY = 0,
       .ViewX = 26, .ViewY = 0,
       .ZoomedW = 150, .ZoomedH = 100, .OffsetX = 0, .OffsetY = 0, .MaxX = 52, .MaxY = 22,
       .VisX = 10, .VisW = 40, .CoveredW = 100, .VisY = 0, .VisH = 32, .CoveredH = 80,
       .ClientToBitmapX = {{0, 10}, {2, 10}, {3, 11}},
       .ClientToBitmapY = {{0, 0}, {79, 31}},
       .BitmapToClientX = {{10, 0}, {11, 3}},
       .BitmapToClientY = {{0, 0}, {31, 78}}},
  };
  return cases;
}

}  // namespace

TEST(ViewGeometry, PlacementLimitsVisiblePartTablesAndConversions) {
  for (const TGeometryCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    auto v = OffscreenView(c.CanvasW, c.CanvasH);
    if (c.ZoomX == c.ZoomY) {
      v->SetZoom(c.ZoomX);
    } else {
      v->SetZoomX(c.ZoomX);
      v->SetZoomY(c.ZoomY);
    }
    if (c.AskX >= 0) v->SetViewXY(c.AskX, c.AskY);
    EXPECT_EQ(v->ViewX(), c.ViewX);
    EXPECT_EQ(v->ViewY(), c.ViewY);
    EXPECT_EQ(v->ZoomedWidth(), c.ZoomedW);
    EXPECT_EQ(v->ZoomedHeight(), c.ZoomedH);
    EXPECT_EQ(v->OffsetX(), c.OffsetX);
    EXPECT_EQ(v->OffsetY(), c.OffsetY);
    Integer mx, my;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, c.MaxX);
    EXPECT_EQ(my, c.MaxY);
    EXPECT_EQ(v->CanScroll(), c.MaxX > 0 || c.MaxY > 0);
    EXPECT_EQ(v->VisibleBitmapX(), c.VisX);
    EXPECT_EQ(v->VisibleBitmapWidth(), c.VisW);
    EXPECT_EQ(v->CoveredWidth(), c.CoveredW);
    EXPECT_EQ(v->VisibleBitmapY(), c.VisY);
    EXPECT_EQ(v->VisibleBitmapHeight(), c.VisH);
    EXPECT_EQ(v->CoveredHeight(), c.CoveredH);
    for (auto [client, bitmap] : c.ClientToBitmapX) EXPECT_EQ(v->ClientToBitmapX(client), bitmap) << "x " << client;
    for (auto [client, bitmap] : c.ClientToBitmapY) EXPECT_EQ(v->ClientToBitmapY(client), bitmap) << "y " << client;
    for (auto [bitmap, client] : c.BitmapToClientX) EXPECT_EQ(v->BitmapToClientX(bitmap), client) << "x " << bitmap;
    for (auto [bitmap, client] : c.BitmapToClientY) EXPECT_EQ(v->BitmapToClientY(bitmap), client) << "y " << bitmap;
  }
}

TEST(ViewGeometry, TablesHoldTheirWrittenLengthsAndFirstEntries) {
  // 5 x 4 at 250 %: j = 12 + 12, k = Trunc(25 x 100 / 250) = 10; the columns' first client
  // pixels 0, 3, 5, 8, 10, ... and each client pixel's column, limited to the last column 4.
  auto v = OffscreenView(5, 4);
  v->SetZoom(250);
  EXPECT_EQ(v->ClientToBitmapXTable().size(), 26u);
  EXPECT_EQ(v->BitmapToClientXTable().size(), 12u);
  const std::vector<Integer> b2c(v->BitmapToClientXTable().begin(), v->BitmapToClientXTable().begin() + 6);
  EXPECT_EQ(b2c, (std::vector<Integer>{0, 3, 5, 8, 10, 13}));
  const std::vector<Integer> c2b(v->ClientToBitmapXTable().begin(), v->ClientToBitmapXTable().begin() + 16);
  EXPECT_EQ(c2b, (std::vector<Integer>{0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4}));
}

TEST(ViewGeometry, ZoomAndScrollEventsAndIgnoredValues) {
  auto v = OffscreenView(60, 40);
  std::vector<std::pair<Integer, double>> changing;
  std::vector<Integer> changed;
  Integer finished = 0;
  v->OnViewChanging = [&](TObject*, Integer c, double n) { changing.push_back({c, n}); };
  v->OnViewChange = [&](TObject*, Integer c) { changed.push_back(c); };
  v->OnFinishSmoothTask = [&](TObject*, TZVSmoothTask) { ++finished; };
  // The current zoom changes nothing but still announces itself.
  v->SetZoom(100);
  EXPECT_EQ(changing, (std::vector<std::pair<Integer, double>>{{2, 100}}));
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(finished, 1);
  // Zero and negative zooms are ignored after the announcement.
  changing.clear();
  v->SetZoom(0);
  v->SetZoom(-5);
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_EQ(changing.size(), 2u);
  EXPECT_TRUE(changed.empty());
  // A scroll that changes nothing fires only the two announcements.
  changing.clear();
  v->SetViewXY(0, 0);
  EXPECT_EQ(changing, (std::vector<std::pair<Integer, double>>{{0, 0}, {1, 0}}));
  EXPECT_TRUE(changed.empty());
  // A zoom fires its change once.
  v->SetZoom(300);
  EXPECT_EQ(changed, (std::vector<Integer>{1}));
  // Beyond the maximum the view stops at it.
  changed.clear();
  v->SetViewXY(5000, 5000);
  Integer mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(v->ViewX(), mx);
  EXPECT_EQ(v->ViewY(), my);
  EXPECT_EQ(changed, (std::vector<Integer>{0}));
}

TEST(ViewGeometry, AnAbsurdZoomIsCappedSoTheTablesStayBounded) {
  auto v = OffscreenView(60, 40);
  v->SetZoom(1e12);
  EXPECT_DOUBLE_EQ(v->Zoom(), double(kZVMaxZoomedSide) * 100 / 60);
  EXPECT_LE(v->ZoomedWidth(), kZVMaxZoomedSide);
  EXPECT_LE(Int64(v->ClientToBitmapXTable().size()), 2 * kZVMaxZoomedSide + 2);
  // Conversions stay in range: a client pixel is a sliver of column 0, column 59 lies far right.
  v->SetViewXY(0, 0);
  EXPECT_EQ(v->ClientToBitmapX(99), 0);
  EXPECT_GT(v->BitmapToClientX(59), 4000000);
  // The far corner (one bitmap pixel past the canvas) still converts without overflow.
  Integer mx, my;
  v->GetMaxViewXY(mx, my);
  v->SetViewXY(mx, my);
  EXPECT_GE(v->CoveredWidth(), 0);
  EXPECT_GE(v->ClientToBitmapX(99), 59);
  v->SetZoomX(1e300);
  EXPECT_LE(v->ZoomedWidth(), kZVMaxZoomedSide);
}

TEST(ViewGeometry, ACanvasBeyondTheDimensionLimitBuildsNoTables) {
  // Two layers a billion pixels apart span a dynamic canvas that wide; its bitmap-to-client
  // table alone would take 4 GB. The view builds none and draws nothing of it.
  auto v = OffscreenView(60, 40);
  TZVLayerOptions o = v->LayerOptions();
  o.Include(loDynamicCanvas);
  v->SetLayerOptions(o);
  auto far = std::make_unique<TZVBitmap>(8, 8, zv24RGB);
  v->InsertLayer(v->GetLayerCount(), zvlkImage, 1000000000, 0, 0, 0, far.release(), false, false, false, true);
  v->Update();
  EXPECT_TRUE(v->ClientToBitmapXTable().empty());
  EXPECT_TRUE(v->BitmapToClientXTable().empty());
  v->Invalidate();
  v->Repaint();
  // Back within reach, the tables are built again.
  v->GetLayer(1)->SetPosX(100);
  v->Update();
  EXPECT_FALSE(v->BitmapToClientXTable().empty());
}

TEST(ViewGeometry, ACanvasMillionsOfPixelsWideKeepsItsTablesSmall) {
  // A far layer, within the dimension limit, widens the dynamic canvas after the zoom was set:
  // at 100 % tables of one entry per client pixel and per column would take tens of megabytes.
  // Six million pixels away the zoomed side is beyond the view's largest; three million away and
  // a hundred down the canvas is beyond the image-size limits. No tables are built; conversions
  // and painting still work by formula.
  struct TFarCase {
    Integer PosX, PosY;
  };
  for (const TFarCase c : {TFarCase{.PosX = 6000000, .PosY = 0}, TFarCase{.PosX = 3000000, .PosY = 100}}) {
    SCOPED_TRACE(c.PosX);
    auto v = OffscreenView(60, 40);
    TZVLayerOptions o = v->LayerOptions();
    o.Include(loDynamicCanvas);
    v->SetLayerOptions(o);
    auto far = std::make_unique<TZVBitmap>(8, 8, zv24RGB);
    v->InsertLayer(v->GetLayerCount(), zvlkImage, c.PosX, c.PosY, 0, 0, far.release(), false, false, false, true);
    v->Update();
    ASSERT_GT(v->ZoomedWidth(), c.PosX);
    EXPECT_TRUE(v->ClientToBitmapXTable().empty());
    EXPECT_TRUE(v->BitmapToClientXTable().empty());
    EXPECT_EQ(v->ClientToBitmapX(v->OffsetX() + 30), 30);
    EXPECT_EQ(v->BitmapToClientX(30), v->OffsetX() + 30);
    v->Invalidate();
    v->Repaint();
    // Back within reach, the tables are built again: at 100 % one entry per client pixel and two more.
    v->GetLayer(1)->SetPosX(100);
    v->Update();
    EXPECT_EQ(v->ClientToBitmapXTable().size(), size_t(v->ZoomedWidth() + v->CoveredWidth() + 2));
  }
  // Tables a million pixels wide are built, and their memory goes with them when the canvas shrinks.
  auto v = OffscreenView(60, 40);
  TZVLayerOptions o = v->LayerOptions();
  o.Include(loDynamicCanvas);
  v->SetLayerOptions(o);
  auto far = std::make_unique<TZVBitmap>(8, 8, zv24RGB);
  v->InsertLayer(v->GetLayerCount(), zvlkImage, 1000000, 0, 0, 0, far.release(), false, false, false, true);
  v->Update();
  EXPECT_GT(v->ClientToBitmapXTable().size(), 1000000u);
  v->GetLayer(1)->SetPosX(100);
  v->Update();
  EXPECT_LT(v->ClientToBitmapXTable().capacity(), 1000u);
  EXPECT_LT(v->BitmapToClientXTable().capacity(), 1000u);
}

TEST(ViewGeometry, FitZoomAndAutoFitWithItsSuspension) {
  auto v = OffscreenView(400, 100);
  // The control is 100 x 80 with no border: the fit zoom is min(100 / 4, 80 / 1) = 25.
  v->SetBorderStyle(bsNone);
  EXPECT_DOUBLE_EQ(v->GetFitZoom(), 25);
  EXPECT_DOUBLE_EQ(v->ComputeAutoFitZoom(false, true), 25);
  EXPECT_DOUBLE_EQ(v->ComputeAutoFitZoom(true, false), 100);
  v->ZoomToFit(false);
  EXPECT_DOUBLE_EQ(v->Zoom(), 25);
  // A small image: ZoomToFit(false) keeps 100, true enlarges.
  auto small = OffscreenView(20, 10);
  small->SetBorderStyle(bsNone);
  small->ZoomToFit(false);
  EXPECT_DOUBLE_EQ(small->Zoom(), 100);
  small->ZoomToFit(true);
  EXPECT_DOUBLE_EQ(small->Zoom(), 500);

  // Auto shrink applies at every update until a user zoom suspends it; a new image lifts it.
  auto a = OffscreenView(400, 100);
  a->SetBorderStyle(bsNone);
  a->SetAutoShrink(true);
  a->Update();
  EXPECT_DOUBLE_EQ(a->Zoom(), 25);
  a->SetZoom(50);
  EXPECT_TRUE(a->AutoFitSuspended());
  a->Update();
  EXPECT_DOUBLE_EQ(a->Zoom(), 50);
  a->ImageBitmap()->Allocate(200, 40, zv24RGB);
  a->ImageChange(0);
  EXPECT_FALSE(a->AutoFitSuspended());
  a->Update();
  EXPECT_DOUBLE_EQ(a->Zoom(), 50);  // 200 / (200 / 100) = 50: the fit of the new image
  a->ImageBitmap()->Allocate(1000, 40, zv24RGB);
  a->ImageChange(2);
  a->Update();
  EXPECT_DOUBLE_EQ(a->Zoom(), 10);
  // With zvdoDisableAutoFitWhenZoom a zoom switches auto fit off instead.
  a->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen, zvdoDisableAutoFitWhenZoom});
  a->SetZoom(30);
  EXPECT_FALSE(a->AutoShrink());
  EXPECT_FALSE(a->AutoFitSuspended());
}

TEST(ViewGeometry, SmoothScrollStepsTowardsItsTargetOnManualTicks) {
  auto v = OffscreenView(400, 400);
  Integer finished = 0;
  v->OnFinishSmoothTask = [&](TObject*, TZVSmoothTask t) {
    EXPECT_EQ(t, zvstScroll);
    ++finished;
  };
  v->SmoothScrollTo(160, 80);  // one step at once: Round(0 - (0 - 160) / 8) = 20, 10
  EXPECT_TRUE(v->SmoothScrolling());
  EXPECT_EQ(v->ViewX(), 20);
  EXPECT_EQ(v->ViewY(), 10);
  v->SmoothScrollStep();  // Round(20 + 140 / 8) = Round(37.5) = 38, Round(10 + 70 / 8) = Round(18.75) = 19
  EXPECT_EQ(v->ViewX(), 38);
  EXPECT_EQ(v->ViewY(), 19);
  for (int i = 0; i < 200 && v->SmoothScrolling(); ++i) v->SmoothScrollStep();
  EXPECT_FALSE(v->SmoothScrolling());
  EXPECT_EQ(finished, 1);
  // It never reaches the last pixels by steps of an eighth: it stops when a step moves nothing.
  EXPECT_NEAR(v->ViewX(), 160, 4);
  EXPECT_NEAR(v->ViewY(), 80, 4);
  // Divisor 0 scrolls at once.
  v->SetSmoothScrollDivisor(0);
  v->SmoothScrollTo(5, 6);
  EXPECT_EQ(v->ViewX(), 5);
  EXPECT_FALSE(v->SmoothScrolling());
}

TEST(ViewGeometry, TheWheelZoomsInForwardAndOutBackwardInvertSwaps) {
  struct {
    Integer Delta;
    bool Invert;
    double Expect;
  } cases[] = {{120, false, 108}, {-120, false, 92}, {120, true, 92}, {-120, true, 108}};
  for (auto c : cases) {
    auto v = OffscreenView(60, 40);
    v->MouseWheelParams()->SetInvertDirection(c.Invert);
    v->MouseWheelAction(c.Delta, 10, 10, false);
    EXPECT_DOUBLE_EQ(v->Zoom(), c.Expect) << c.Delta << " " << c.Invert;
  }
  // OnZoomIn may change the new zoom.
  auto v = OffscreenView(60, 40);
  v->OnZoomIn = [](TObject*, double& z) { z = 150; };
  v->MouseWheelAction(120, 0, 0, false);
  EXPECT_DOUBLE_EQ(v->Zoom(), 150);
  // Absolute steps.
  v->MouseWheelParams()->SetVariation(zvmwAbsolute);
  v->MouseWheelParams()->SetValue(20);
  v->MouseWheelAction(-120, 0, 0, false);
  EXPECT_DOUBLE_EQ(v->Zoom(), 130);
}

TEST(ViewGeometry, TheWheelScrollsKeepingItsDirection) {
  auto v = OffscreenView(400, 400);
  v->MouseWheelParams()->SetAction(zvmwVScroll);
  v->SetViewXY(100, 100);
  // A forward notch scrolls up by Round(80 x 8 / 100) = 6 pixels; with Ctrl across by 8.
  v->MouseWheelAction(120, 0, 0, false);
  EXPECT_EQ(v->ViewY(), 94);
  v->MouseWheelAction(-120, 0, 0, false);
  EXPECT_EQ(v->ViewY(), 100);
  v->MouseWheelAction(-120, 0, 0, true);
  EXPECT_EQ(v->ViewX(), 108);
  // Only horizontal scrolling possible: the wheel scrolls across.
  auto w = OffscreenView(400, 50);
  w->MouseWheelParams()->SetAction(zvmwVScroll);
  w->MouseWheelAction(-120, 0, 0, false);
  EXPECT_EQ(w->ViewX(), 8);
  EXPECT_EQ(w->ViewY(), 0);
}

TEST(ViewGeometry, ScrollCodesMoveByLinePageThumbAndEnds) {
  auto v = OffscreenView(400, 400);
  v->SetZoom(200);  // zoomed 800 x 800, line step 2, page step the visible size
  v->SetViewXY(0, 0);
  struct {
    Word Code;
    Integer Pos;
    Integer Expect;
  } codes[] = {{SB_LINEDOWN, 0, 2},    {SB_LINEDOWN, 0, 4},    {SB_LINEUP, 0, 2},   {SB_PAGEDOWN, 0, 102},
               {SB_PAGEUP, 0, 2},      {SB_BOTTOM, 0, -1},     {SB_TOP, 0, 0},      {SB_THUMBPOSITION, 100, -2},
               {SB_THUMBTRACK, 200, -3}, {SB_ENDSCROLL, 9999, -3}};
  Integer mx, my;
  v->GetMaxViewXY(mx, my);
  Integer last = 0;
  for (auto c : codes) {
    v->ScrollHorzByCode(c.Code, c.Pos);
    Integer expect = c.Expect;
    if (expect == -1) expect = mx;
    if (expect == -2) expect = Integer(Round(100 * v->HScrollFactor()));
    if (expect == -3) expect = Integer(Round(200 * v->HScrollFactor()));
    EXPECT_EQ(v->ViewX(), expect) << c.Code;
    last = v->ViewX();
  }
  // Without tracking the thumb's drag is ignored, its release is not.
  v->HScrollBarParams()->Tracking = false;
  v->ScrollHorzByCode(SB_THUMBTRACK, 0);
  EXPECT_EQ(v->ViewX(), last);
  v->ScrollHorzByCode(SB_THUMBPOSITION, 0);
  EXPECT_EQ(v->ViewX(), 0);
  // Explicit steps: a line of 5 units of Trunc(zoom / 100) pixels, a page of 3.
  v->VScrollBarParams()->LineStep = 5;
  v->VScrollBarParams()->PageStep = 3;
  v->ScrollVertByCode(SB_LINEDOWN, 0);
  EXPECT_EQ(v->ViewY(), 10);
  v->ScrollVertByCode(SB_PAGEDOWN, 0);
  EXPECT_EQ(v->ViewY(), 16);
}

// The same table with both rulers shown (40 pixels at the top and left) on a hosted view whose
// client is 40 larger each way: the image area is the same 100 x 80, so everything matches the
// view without rulers, with client positions 40 further right and down. The scrolling cases are
// left out: their maxima count the scroll bars, which a hosted view would have to give room to.
TEST(ViewGeometry, ThePlacementTableHoldsWithRulersShiftedByTheirInsets) {
  for (const TGeometryCase& c : Cases()) {
    if (c.MaxX != 0 || c.MaxY != 0) continue;
    SCOPED_TRACE(c.Name);
    THostedView host(140, 120);
    TRadudizView* v = host.View;
    v->SetScrollBars(ssNone);
    v->SetShowRulers(TRulerDirs{rdHorizontal, rdVertical});
    v->ImageBitmap()->Allocate(c.CanvasW, c.CanvasH, zv24RGB);
    v->Update();
    ASSERT_EQ(v->GetVisibleWidth(), 100);
    ASSERT_EQ(v->GetVisibleHeight(), 80);
    if (c.ZoomX == c.ZoomY) {
      v->SetZoom(c.ZoomX);
    } else {
      v->SetZoomX(c.ZoomX);
      v->SetZoomY(c.ZoomY);
    }
    if (c.AskX >= 0) v->SetViewXY(c.AskX, c.AskY);
    EXPECT_EQ(v->ViewX(), c.ViewX);
    EXPECT_EQ(v->ViewY(), c.ViewY);
    EXPECT_EQ(v->ZoomedWidth(), c.ZoomedW);
    EXPECT_EQ(v->ZoomedHeight(), c.ZoomedH);
    EXPECT_EQ(v->OffsetX(), c.OffsetX + 40);
    EXPECT_EQ(v->OffsetY(), c.OffsetY + 40);
    Integer mx, my;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, c.MaxX);
    EXPECT_EQ(my, c.MaxY);
    EXPECT_EQ(v->VisibleBitmapX(), c.VisX);
    EXPECT_EQ(v->VisibleBitmapWidth(), c.VisW);
    EXPECT_EQ(v->VisibleBitmapY(), c.VisY);
    EXPECT_EQ(v->VisibleBitmapHeight(), c.VisH);
    for (auto [client, bitmap] : c.ClientToBitmapX) EXPECT_EQ(v->ClientToBitmapX(client + 40), bitmap) << "x " << client;
    for (auto [client, bitmap] : c.ClientToBitmapY) EXPECT_EQ(v->ClientToBitmapY(client + 40), bitmap) << "y " << client;
    for (auto [bitmap, client] : c.BitmapToClientX) EXPECT_EQ(v->BitmapToClientX(bitmap), client + 40) << "x " << bitmap;
    for (auto [bitmap, client] : c.BitmapToClientY) EXPECT_EQ(v->BitmapToClientY(bitmap), client + 40) << "y " << bitmap;
    // The rulers' start is the image coordinate at the image area's first pixel.
    EXPECT_NEAR(v->Rulers()->Horizontal()->Start(), double(c.ViewX - c.OffsetX) * 100 / c.ZoomX, 1e-9);
    EXPECT_NEAR(v->Rulers()->Vertical()->Start(), double(c.ViewY - c.OffsetY) * 100 / c.ZoomY, 1e-9);
  }
}

}  // namespace zvt_view_geometry_test
