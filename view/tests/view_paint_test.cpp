// The painting pipeline: composition into the back buffer at zoom, the blit decision, the paint
// lock, the delayed zoom filter on manual ticks, the pixel grid, a failing layer, the private
// messages from other threads, and the scroll bars of the window.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include "WinApi.h"
#include "view_test_support.h"
#include "zvdirectshow.h"
#include "zvsettings.h"
#include "zvlibrary.h"
#include "zvtestsupport.h"

namespace zvt_view_paint_test {

using namespace viewtest;

namespace {

TRGB BackPixel(TRadudizView* V, Integer X, Integer Y) {
  TRGB p;
  V->BackBuffer()->GetPixel24(X, Y, p);
  return p;
}

// What the window shows (its surface), as 0x00BBGGRR.
TColor WindowPixel(TRadudizView* V, Integer X, Integer Y) {
  TBitmap grab(V->Width(), V->Height(), pf24bit);
  V->PaintTo(grab.Canvas(), 0, 0);
  return grab.GetPixelColor(X, Y) & 0xFFFFFF;
}

TColor AsColor(const TRGB& P) { return TColor(P.r | (P.g << 8) | (P.b << 16)); }

// A view whose layer 0 raises while it paints.
class TThrowingLayer : public TZVImageLayer {
 public:
  using TZVImageLayer::TZVImageLayer;
  void PaintTo(TZVBitmap*, Integer, const TZVLayerPaintArgs&) override { throw EZVException("layer paint broke"); }
};
class TBrokenView : public TRadudizView {
 public:
  using TRadudizView::TRadudizView;
  void BreakLayer0() {
    FLayers[0] = std::make_unique<TThrowingLayer>(this, 4, 4);
    SetCurrentLayer(0);
  }
};

}  // namespace

TEST(ViewPaint, ZoomedImageIsComposedWithNearestPixelsAtTheTablesPlaces) {
  THostedView h(60, 40);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Assign(MakePattern(5, 4).get());
  v->SetZoom(250);
  v->PaintNow();
  // 5 x 4 at 250 %: 12 x 10 pixels centred at (24, 15); column b covers client pixels from
  // BitmapToClientX(b) to BitmapToClientX(b + 1) - 1.
  ASSERT_EQ(v->OffsetX(), 24);
  ASSERT_EQ(v->OffsetY(), 15);
  for (Integer cy = 15; cy < 25; ++cy)
    for (Integer cx = 24; cx < 36; ++cx)
      ASSERT_EQ(BackPixel(v, cx, cy), PatternPixel(v->ClientToBitmapX(cx), v->ClientToBitmapY(cy))) << cx << "," << cy;
  // Around it the solid background, and the window shows the back buffer.
  EXPECT_EQ(AsColor(BackPixel(v, 23, 15)), ColorToRGB(clBtnFace));
  EXPECT_EQ(WindowPixel(v, 30, 20), AsColor(BackPixel(v, 30, 20)));
}

TEST(ViewPaint, TheBlitDependsOnDepthDrawDibAndRemoteSessions) {
  using V = TRadudizView;
  struct {
    Integer Depth;
    bool DrawDib, Remote, Navigator;
    V::TZVBlitKind Expect;
  } cases[] = {
      {32, false, false, false, V::zvbkPlain},    {24, false, false, false, V::zvbkPlain},
      {16, false, false, false, V::zvbkHalftone}, {15, false, false, false, V::zvbkHalftone},
      {8, false, false, false, V::zvbkDrawDib},   {4, false, false, false, V::zvbkDrawDib},
      {32, true, false, false, V::zvbkDrawDib},   {32, true, true, false, V::zvbkPlain},
      {16, false, true, false, V::zvbkPlain},     {8, false, true, false, V::zvbkPlain},
      {32, false, false, true, V::zvbkNavigatorOverlay}, {16, false, false, true, V::zvbkHalftone},
  };
  for (auto c : cases)
    EXPECT_EQ(V::ChooseBlit(c.Depth, c.DrawDib, c.Remote, c.Navigator), c.Expect)
        << c.Depth << c.DrawDib << c.Remote << c.Navigator;
  // Every path puts the same unstretched pixels on the window.
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const Integer savedDepth = gs->ScreenColorDepth;
  for (Integer depth : {32, 16, 8}) {
    gs->ScreenColorDepth = depth;
    THostedView h(30, 20);
    h.View->ImageBitmap()->Assign(MakePattern(30, 20).get());
    h.View->Update();
    h.View->PaintNow();
    EXPECT_EQ(h.View->LastBlit(), V::ChooseBlit(depth, false, false, false));
    for (Integer y = 0; y < 20; y += 3)
      for (Integer x = 0; x < 30; x += 5) EXPECT_EQ(WindowPixel(h.View, x, y), AsColor(PatternPixel(x, y))) << depth;
  }
  gs->ScreenColorDepth = savedDepth;
}

TEST(ViewPaint, APaintLockSkipsLayersButStillFiresOnPaint) {
  THostedView h(30, 20);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Assign(MakePattern(30, 20).get());
  v->Update();
  v->PaintNow();
  const Integer composed = v->ComposeCount();
  Integer paints = 0, canvas = 0;
  v->OnPaint = [&](TObject*) { ++paints; };
  v->OnDrawCanvas = [&](TObject*, TCanvas*, TRect) { ++canvas; };
  v->BeginPaintLock();
  v->SetBackBufferDirty();
  v->PaintNow();
  EXPECT_EQ(v->ComposeCount(), composed);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(canvas, 0);
  v->EndPaintLock();
  v->PaintNow();
  EXPECT_EQ(v->ComposeCount(), composed + 1);
  EXPECT_EQ(canvas, 1);
}

TEST(ViewPaint, TheDelayedZoomFilterWaitsForFourTicks) {
  THostedView h(40, 40);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Assign(MakePattern(20, 20).get());
  v->SetDelayZoomFilter(true);
  v->SetZoomFilter(rfFastLinear);
  v->Update();
  v->PaintNow();
  // At 100 % on both axes no delay starts, and an image at natural size is never filtered.
  v->SetViewXY(0, 0);
  EXPECT_EQ(v->DelayedDrawCounter(), 0);
  EXPECT_EQ(v->LastComposeFilter(), rfNone);
  v->SetZoom(200);
  EXPECT_EQ(v->DelayedDrawCounter(), 4);
  EXPECT_EQ(v->OutlineCountdown(), 2);
  EXPECT_EQ(v->LastComposeFilter(), rfNone);
  for (int tick = 0; tick < 3; ++tick) {
    v->SelectionTimerTick();
    v->PaintNow();
    EXPECT_EQ(v->LastComposeFilter(), rfNone) << tick;
  }
  const Integer composed = v->ComposeCount();
  v->SelectionTimerTick();
  EXPECT_EQ(v->DelayedDrawCounter(), 0);
  v->PaintNow();
  EXPECT_EQ(v->ComposeCount(), composed + 1);
  EXPECT_EQ(v->LastComposeFilter(), rfFastLinear);
  // Stopping the delay updates at once.
  v->DelayZoomFilterArm(false);
  v->DelayZoomFilterArm(true);
  EXPECT_EQ(v->DelayedDrawCounter(), 0);
  EXPECT_EQ(v->OutlineCountdown(), 0);
}

TEST(ViewPaint, ThePixelGridShowsFrom400PercentOnEveryBoundary) {
  THostedView h(40, 40);
  TRadudizView* v = h.View;
  auto img = std::make_unique<TZVBitmap>(4, 3, zv24RGB);
  img->Fill(double(clWhite));
  v->ImageBitmap()->Assign(img.get());
  v->SetDisplayGridKind(zvdgPixelGrid);
  v->SetZoom(300);
  v->PaintNow();
  // Below 400 % on both axes nothing is drawn: the image stays white.
  for (Integer x = v->OffsetX(); x < v->OffsetX() + 12; ++x)
    EXPECT_EQ(AsColor(BackPixel(v, x, v->OffsetY() + 1)), TColor(clWhite)) << x;
  v->SetZoom(400);
  v->PaintNow();
  // 4 x 3 at 400 %: 16 x 12 at (12, 14); the inverting pen draws a line at every column
  // boundary Round(i x 16 / 4) + 12, i = 0..4, and every row boundary.
  ASSERT_EQ(v->OffsetX(), 12);
  ASSERT_EQ(v->OffsetY(), 14);
  const Integer y = 14 + 2;
  for (Integer x = 12; x < 28; ++x) {
    const bool line = (x - 12) % 4 == 0;
    EXPECT_EQ(AsColor(BackPixel(v, x, y)), line ? TColor(clBlack) : TColor(clWhite)) << x;
  }
  EXPECT_EQ(AsColor(BackPixel(v, 14, 18)), TColor(clBlack));  // row boundary 14 + 4
  EXPECT_EQ(AsColor(BackPixel(v, 14, 17)), TColor(clWhite));
}

TEST(ViewPaint, AFailingLayerIsSwallowedAndLogged) {
  const std::string log = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                          "view_paint_failure.log";
  std::filesystem::remove(log);
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const std::string saved = gs->DebugLog;
  gs->DebugLog = log;
  {
    TForm form(nullptr);
    form.SetClientSize(30, 30);
    auto* v = new TBrokenView(&form);
    v->SetParent(&form);
    v->SetBounds(0, 0, 30, 30);
    v->HandleNeeded();
    v->BreakLayer0();
    v->Update();
    v->SetDrawVersion(true);
    EXPECT_NO_THROW(v->PaintNow());
  }
  CloseDebugLog();
  gs->DebugLog = saved;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("layer paint broke"), std::string::npos) << text.str();
}

TEST(ViewPaint, PrivateMessagesRunOnTheInterfaceThread) {
  THostedView h(30, 20);
  TRadudizView* v = h.View;
  std::vector<Integer> progress;
  Integer finished = 0, frames = 0, events = 0, media = 0, loads = 0;
  bool onUI = true;
  v->SetOnProgress([&](TObject*, Integer p) {
    progress.push_back(p);
    onUI &= IsUIThread();
  });
  v->SetOnFinishWork([&](TObject*) {
    ++finished;
    onUI &= IsUIThread();
  });
  v->OnDShowNewFrame = [&](TObject*) { ++frames; };
  v->OnDShowEvent = [&](TObject*) { ++events; };
  TObject reader;
  TZVMediaFountationNotifyType kind = zvmfnFRAME;
  v->OnMediaFoundationNotify = [&](TObject*, TObject* o, TZVMediaFountationNotifyType t) {
    media += o == &reader;
    kind = t;
  };
  v->OnImageChangeEx = [&](TObject*, Integer s) { loads += s == 0; };
  const HWND wnd = v->Handle();
  TZVDirectShow graph;  // connected, with nothing to play
  graph.Connect();
  const LPARAM g = reinterpret_cast<LPARAM>(&graph);
  std::thread worker([&] {
    PostMessage(wnd, ZVM_IOPROGRESS, 40, 0);
    PostMessage(wnd, ZVM_IOFINISHWORK, 0, 0);
    PostMessage(wnd, ZVM_DSHOWNEWFRAME, 0, 0);  // no graph: ignored
    PostMessage(wnd, ZVM_DSHOWNEWFRAME, 0, g);
    PostMessage(wnd, ZVM_DSHOWEVENT, 0, 0);
    PostMessage(wnd, ZVM_DSHOWEVENT, 0, g);
    PostMessage(wnd, ZVM_MFNOTIFY, 0x102, reinterpret_cast<LPARAM>(&reader));
    PostMessage(wnd, ZVM_IOUPDATE, 0, 0);
  });
  worker.join();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return loads == 1; }));
  EXPECT_EQ(progress, (std::vector<Integer>{40}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(media, 1);
  EXPECT_EQ(kind, zvmfnENDOFSTREAM);  // the low byte of 0x102
  EXPECT_TRUE(onUI);
}

TEST(ViewPaint, ScrollBarsRunFrom0To65535WithTheFactor) {
  THostedView h(100, 80);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Assign(MakePattern(400, 300).get());
  v->Update();
  const HWND wnd = v->Handle();
  ASSERT_TRUE(v->HScrollBarShown());
  ASSERT_TRUE(v->VScrollBarShown());
  EXPECT_TRUE(IsScrollBarVisible(wnd, SB_HORZ));
  EXPECT_TRUE(IsScrollBarVisible(wnd, SB_VERT));
  // The bars take room from the client area; the maximum and the factor follow it.
  const Integer vw = v->GetVisibleWidth();
  EXPECT_LT(vw, 100);
  Integer mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 401 - vw);  // one more bitmap pixel of travel
  EXPECT_DOUBLE_EQ(v->HScrollFactor(), double(vw + mx) / 65536);
  TScrollInfo si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(wnd, SB_HORZ, si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 65535);
  EXPECT_EQ(si.nPage, UINT(Trunc(vw / v->HScrollFactor())));
  EXPECT_EQ(si.nPos, 0);
  // A thumb release at half way scrolls to Round(32768 x factor); the bar follows.
  v->Perform(WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, 32768), 0);
  EXPECT_EQ(v->ViewX(), Integer(Round(32768 * v->HScrollFactor())));
  EXPECT_EQ(GetScrollPos(wnd, SB_HORZ), Integer(Trunc(v->ViewX() / v->HScrollFactor())));
  v->Perform(WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(v->ViewY(), my);
  // A small image hides the bars, or shows them disabled when they must always show.
  v->ImageBitmap()->Allocate(10, 10, zv24RGB);
  v->Update();
  EXPECT_FALSE(v->HScrollBarShown());
  EXPECT_FALSE(IsScrollBarVisible(wnd, SB_HORZ));
  EXPECT_EQ(v->ViewX(), 0);
  v->SetScrollBarsAlwaysVisible(true);
  v->Update();
  EXPECT_TRUE(v->HScrollBarShown());
  EXPECT_TRUE(IsScrollBarVisible(wnd, SB_HORZ));
  // ssNone hides them for good.
  v->SetScrollBars(ssNone);
  EXPECT_FALSE(IsScrollBarVisible(wnd, SB_VERT));
}

TEST(ViewPaint, WheelMessagesGoThroughTheControlsEventFirst) {
  THostedView h(60, 40);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Allocate(20, 20, zv24RGB);
  v->Update();
  const TPoint screen = v->ClientToScreen(TPoint{30, 20});
  bool handle = true;
  v->OnMouseWheel = [&](TObject*, TShiftState, Integer, TPoint, bool& Handled) { Handled = handle; };
  v->Perform(WM_MOUSEWHEEL, MakeWParam(0, Word(WHEEL_DELTA)), PointToLParam(screen.X, screen.Y));
  EXPECT_DOUBLE_EQ(v->Zoom(), 100);
  handle = false;
  v->Perform(WM_MOUSEWHEEL, MakeWParam(0, Word(WHEEL_DELTA)), PointToLParam(screen.X, screen.Y));
  EXPECT_DOUBLE_EQ(v->Zoom(), 108);
  v->Perform(WM_MOUSEWHEEL, MakeWParam(0, Word(-WHEEL_DELTA)), PointToLParam(screen.X, screen.Y));
  EXPECT_DOUBLE_EQ(v->Zoom(), 99);  // 108 - max(1, Round(8 x 108 / 100)) = 108 - 9
}


// A drawn layer the size of the picture, zoomed far past the view (up to the view's largest
// zoom) and scrolled: what the layer keeps stays near the size of the back buffer, and the view
// shows the layer where it lies (the smooth ellipse's fill in its middle).
TEST(ViewPaint, DrawnLayersZoomedFarPastTheViewKeepOnlyAboutWhatItShows) {
  THostedView h(160, 120);
  TRadudizView* v = h.View;
  constexpr Integer kW = 400, kH = 300;
  v->ImageBitmap()->Assign(MakePattern(kW, kH).get());
  v->Update();
  const auto buffer = [&] { return Int64(v->BackBuffer()->GetWidth()) * v->BackBuffer()->GetHeight(); };
  for (TZVLayerKind kind : {zvlkShape, zvlkLine, zvlkPolyline, zvlkAngle, zvlkText}) {
    SCOPED_TRACE(Integer(kind));
    while (v->GetLayerCount() > 1) v->RemoveLayer(1);
    TZVLayer* l = v->GetLayer(v->AddNewLayer(kind, 0, 0, kW, kH));
    if (auto* line = dynamic_cast<TZVLineLayer*>(l)) line->SetLinePoints(false, true, 0, 0, kW, kH);
    if (auto* poly = dynamic_cast<TZVPolylineLayer*>(l))
      poly->SetPointsD({{0, 0}, {kW / 2.0, kH}, {kW / 2.0, 0}, {kW, kH}}, zvpbBitmap, 4);
    if (auto* angle = dynamic_cast<TZVAngleLayer*>(l)) {
      angle->SetPoint(0, 0, 0, zvpbBitmap, false);
      angle->SetPoint(1, kW / 2.0, kH / 2.0, zvpbBitmap, false);
      angle->SetPoint(2, kW, kH / 2.0, zvpbBitmap, false);
    }
    if (auto* text = dynamic_cast<TZVTextLayer*>(l)) {
      text->SetText("Words over the whole picture");
      text->SetFillColor(clYellow);
    }
    for (double zoom : {100.0, 800.0, 1600.0, 1e9}) {
      SCOPED_TRACE(zoom);
      v->SetZoom(zoom);
      const auto centre = [&] {
        return TPoint{Integer(Round(kW * v->Zoom() / 200)) - 80, Integer(Round(kH * v->Zoom() / 200)) - 60};
      };
      v->SetViewXY(centre().X, centre().Y);
      v->PaintNow();
      ASSERT_TRUE(l->RenderCache());
      EXPECT_LE(Int64(l->RenderCache()->GetWidth()) * l->RenderCache()->GetHeight(), 16 * buffer());
      if (kind == zvlkShape) {
        EXPECT_EQ(BackPixel(v, 80, 60), (TRGB{0, 0, 255}));
      }
      v->SetViewXY(v->ViewX() + 170, v->ViewY() - 30);
      v->PaintNow();
      EXPECT_LE(Int64(l->RenderCache()->GetWidth()) * l->RenderCache()->GetHeight(), 16 * buffer());
    }
  }
}

}  // namespace zvt_view_paint_test
