// The track bar: geometry, events, paging on a driven timer, keys, thumb pictures and caches.
#include <gtest/gtest.h>

#include "Forms.h"
#include "GraphicResources.h"
#include "KvFrameController.h"
#include "KvTrkBar.h"
#include "kvtest.h"


class KvTrackBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    InstallKvControls();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 400, 300);
    Form->HandleNeeded();
  }
  TKvTrackBar* Bar(Integer W = 200, Integer H = 35) {
    auto* t = new TKvTrackBar(Form.get());
    t->SetParent(Form.get());
    t->SetBounds(10, 10, W, H);
    return t;
  }
  // The main window's bars: 181 x 24, a 54 x 18 custom strip of three 18 x 18 parts.
  TKvTrackBar* MainWindowBar() {
    TKvTrackBar* t = Bar(181, 24);
    t->SetMax(100);
    t->SetShowTicks(false);
    t->SetTrackOffset(10);
    t->SetTrackWidth(4);
    t->SetTrackFrame(fsFlat);
    t->SetTrackColor(0xF6F1E2);
    t->SetTrackFrameColor(0xCC9932);
    auto strip = kvtest::Filled(54, 18, clBlack);
    strip->Canvas()->Brush()->SetColor(clRed);
    strip->Canvas()->FillRect(TRect{1, 1, 17, 17});      // the thumb, black around it
    strip->Canvas()->Brush()->SetColor(clWhite);
    strip->Canvas()->FillRect(TRect{18, 0, 36, 18});     // its mask: all thumb but the border
    strip->Canvas()->Brush()->SetColor(clBlack);
    strip->Canvas()->FillRect(TRect{19, 1, 35, 17});
    strip->Canvas()->Brush()->SetColor(clGray);
    strip->Canvas()->FillRect(TRect{37, 1, 53, 17});     // disabled
    t->SetCustomThumb(strip.get());
    return t;
  }
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  static TTimer* PageTimer(TKvTrackBar* t) {
    for (Integer i = 0; i < t->ComponentCount(); ++i)
      if (auto* tm = dynamic_cast<TTimer*>(t->Components(i))) return tm;
    return nullptr;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvTrackBar, MainWindowGeometryFollowsThePositions) {
  TKvTrackBar* t = MainWindowBar();
  EXPECT_EQ(t->ThumbStyle(), tsCustom);
  EXPECT_EQ(t->TrackWidth(), 4);  // a custom strip keeps the track width
  EXPECT_EQ(t->CalcTrackRect(), (TRect{13, 10, 168, 14}));
  struct { Integer Pos; TRect Thumb; } cases[] = {
      {0, {4, 3, 22, 21}}, {100, {159, 3, 177, 21}}, {50, {81, 3, 99, 21}}};
  for (auto& c : cases) {
    t->SetPosition(c.Pos);
    EXPECT_EQ(t->CalcThumbRect(), c.Thumb) << c.Pos;
  }
  // On screen: the thumb is drawn through its mask over the track at the thumb's place.
  t->SetPosition(50);
  auto b = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*b, 10 + 90, 10 + 12), clRed);
  EXPECT_EQ(kvtest::Px(*b, 10 + 81, 10 + 3), kvtest::Px(*b, 10 + 60, 10 + 3));  // mask border: background
  EXPECT_EQ(kvtest::Px(*b, 10 + 40, 10 + 10), TColor(0xCC9932));               // the flat track frame
  EXPECT_EQ(kvtest::Px(*b, 10 + 40, 10 + 12), TColor(0xF6F1E2));
}

TEST_F(KvTrackBar, PositionEventsRangeAndVeto) {
  TKvTrackBar* t = Bar();
  t->SetMax(100);
  t->SetPageSize(10);
  t->SetPosition(95);
  std::vector<Integer> changing;
  Integer changes = 0;
  t->OnChanging = [&](TObject*, Integer n, bool&) { changing.push_back(n); };
  t->OnChange = [&](TObject*) { ++changes; };
  t->Perform(CN_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(t->Position(), 100);
  t->Perform(CN_KEYDOWN, VK_PRIOR, 0);  // past the end: still both events, with 100
  EXPECT_EQ(changing, (std::vector<Integer>{100, 100}));
  EXPECT_EQ(changes, 2);
  t->Perform(CN_KEYDOWN, VK_RIGHT, 0);  // at Max: nothing
  EXPECT_EQ(changes, 2);
  t->OnChanging = [](TObject*, Integer, bool& allow) { allow = false; };
  t->SetPosition(3);
  EXPECT_EQ(t->Position(), 100);
  EXPECT_EQ(changes, 2);

  TKvTrackBar* r = Bar();
  r->SetMin(5);
  r->SetMax(5);
  EXPECT_EQ(r->Max(), 6);
  r->SetMax(10);
  r->SetMin(10);
  EXPECT_EQ(r->Min(), 9);
}

TEST_F(KvTrackBar, TicksSitAtMultiplesOfTheStep) {
  TKvTrackBar* t = Bar();
  t->SetMin(1);
  t->SetMax(10);
  t->SetTickStep(5);
  t->SetTickStyle(TKvTrackBar::tkOwnerDraw);
  std::vector<Integer> ticks;
  t->OnDrawTick = [&](TKvTrackBar*, TCanvas*, TPoint, Integer i) { ticks.push_back(i); };
  t->Repaint();
  ASSERT_FALSE(ticks.empty());
  std::vector<Integer> once(ticks.begin(), ticks.begin() + 2);
  EXPECT_EQ(once, (std::vector<Integer>{5, 10}));
}

TEST_F(KvTrackBar, ATrackClickPagesOnTheTimerUntilTheThumbPassesThePointer) {
  TKvTrackBar* t = Bar(200, 35);
  t->SetMax(100);
  t->SetPageSize(10);
  t->Repaint();
  TTimer* timer = PageTimer(t);
  ASSERT_NE(timer, nullptr);
  TRect tr = t->TrackRect();
  Integer x = 120, y = tr.Top + 1;
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 10 + x, 10 + y);
  EXPECT_EQ(t->Position(), 10);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 200u);
  timer->OnTimer(timer);  // the clock is ours: each call is one elapsed interval
  EXPECT_EQ(timer->Interval(), 100u);
  EXPECT_EQ(t->Position(), 20);
  for (int i = 0; i < 12 && timer->Enabled(); ++i) timer->OnTimer(timer);
  // The thumb's leading edge passes x = 120 once Position reaches 60; the next tick ends the run.
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(t->Position(), 60);
  EXPECT_FALSE(t->Paging());
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 10 + x, 10 + y);
}

TEST_F(KvTrackBar, DraggingFollowsThePointerAndIgnoresAnEmptyTrack) {
  TKvTrackBar* t = Bar(200, 35);
  t->SetMax(100);
  t->Repaint();
  TRect th = t->ThumbRect();
  Integer cx = th.Left + th.Width() / 2, cy = th.Top + th.Height() / 2;
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 10 + cx, 10 + cy);
  EXPECT_TRUE(t->Dragging());
  TRect tr = t->TrackRect();
  InjectMouse(Form.get(), WM_MOUSEMOVE, ssLeft, 10 + tr.Left + tr.Width() / 2, 10 + cy);
  EXPECT_EQ(t->Position(), 50);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 10 + tr.Left + tr.Width() / 2, 10 + cy);
  EXPECT_FALSE(t->Dragging());

  // A bar as short as its thumb plus margins has a track of length 0: a drag changes nothing.
  TKvTrackBar* z = Bar(18, 17);  // wider than tall: horizontal
  z->SetLeft(250);
  z->SetMax(100);
  z->SetTrackOffset(0);
  z->Repaint();
  ASSERT_EQ(z->TrackRect().Width(), 0);
  TRect zt = z->ThumbRect();
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 250 + zt.Left + 2, 10 + zt.Top + 10);
  ASSERT_TRUE(z->Dragging()) << zt.Left << "," << zt.Top << "," << zt.Right << "," << zt.Bottom;
  InjectMouse(Form.get(), WM_MOUSEMOVE, ssLeft, 250 + zt.Left + 6, 10 + zt.Top + 10);
  EXPECT_EQ(z->Position(), 0);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 250 + zt.Left + 6, 10 + zt.Top + 10);
}

TEST_F(KvTrackBar, KeysFollowTheOrientation) {
  TKvTrackBar* t = Bar(35, 200);  // taller than wide: vertical
  EXPECT_EQ(t->Orientation(), orVertical);
  EXPECT_EQ(t->ThumbLength(), 11);   // the vertical pointer is 21 x 11
  EXPECT_EQ(t->ThumbBreadth(), 21);
  t->SetMax(20);
  t->Perform(CN_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(t->Position(), 20);
  t->Perform(CN_KEYDOWN, VK_END, 0);
  EXPECT_EQ(t->Position(), 0);
  t->Perform(CN_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(t->Position(), 1);
  EXPECT_EQ(t->Perform(WM_GETDLGCODE), DLGC_WANTARROWS);
  // Min sits at the bottom.
  TRect lo = t->CalcThumbRect();
  t->SetPosition(20);
  EXPECT_LT(t->CalcThumbRect().Top, lo.Top);
}

TEST_F(KvTrackBar, BuiltInThumbsAreRecolouredAndEveryStyleHasItsPictures) {
  TKvTrackBar* t = Bar();
  ASSERT_EQ(t->ThumbStyle(), tsPointer);
  EXPECT_EQ(t->ThumbImage()->Width(), 11);
  EXPECT_EQ(t->ThumbImage()->Height(), 21);
  EXPECT_EQ(t->ThumbImage()->BitCount(), 4);
  // The face (silver in the resource) takes clBtnFace, the stripe the highlight plus one.
  EXPECT_EQ(kvtest::Px(*t->ThumbImage(), 3, 8), ColorToRGB(clBtnFace));
  EXPECT_EQ(kvtest::Px(*t->ThumbImage(), 5, 8), TColor(ColorToRGB(clHighlight) + 1));
  EXPECT_EQ(kvtest::Px(*t->ThumbHotImage(), 5, 8), TColor(0x149BF0));  // hot dark = HotTrackColor
  EXPECT_EQ(kvtest::Px(*t->ThumbMask(), 0, 20), clWhite);  // outside the point
  EXPECT_EQ(kvtest::Px(*t->ThumbMask(), 5, 20), clBlack);
  EXPECT_EQ(kvtest::Px(*t->ThumbImage(), 0, 20), clBlack);
  t->SetHighlightColor(clRed);
  EXPECT_EQ(kvtest::Px(*t->ThumbImage(), 5, 8), TColor(0x0000FF + 1));

  struct { TThumbStyle Style; Integer W, H, Track; } styles[] = {
      {tsBox, 11, 21, 8}, {tsMixer, 21, 16, 6}, {tsFlat, 10, 20, 6}, {tsXPPointer, 11, 21, 8}, {tsXPBox, 11, 21, 8}};
  for (auto& s : styles) {
    t->SetThumbStyle(s.Style);
    EXPECT_EQ(t->ThumbImage()->Width(), s.W) << int(s.Style);
    EXPECT_EQ(t->ThumbImage()->Height(), s.H) << int(s.Style);
    EXPECT_EQ(t->TrackWidth(), s.Track) << int(s.Style);
  }
  EXPECT_EQ(t->ThumbImage()->BitCount(), 24);
  t->SetThumbStyle(tsPointer);
  t->SetPointerType(ptWin95);
  EXPECT_EQ(t->ThumbImage()->Width(), 11);
  EXPECT_NE(LoadCursorResource("KVTRKBAR_H_CURSOR"), HCURSOR(0));
  EXPECT_NE(LoadCursorResource("KVTRKBAR_V_CURSOR"), HCURSOR(0));

  // While loading, a thumb style keeps the stored track width.
  TKvTrackBar* l = Bar();
  l->SetTrackWidth(12);
  l->BeginLoading();
  l->SetThumbStyle(tsMixer);
  l->EndLoading();
  EXPECT_EQ(l->TrackWidth(), 12);
}

TEST_F(KvTrackBar, SelectionBandWithANegativeMinAndRunningUpwardsWhenVertical) {
  TKvTrackBar* t = Bar(200, 35);
  t->SetMin(-100);
  t->SetMax(100);
  t->SetSelEnd(-20);
  t->SetSelStart(-60);
  EXPECT_EQ(t->SelStart(), -60);
  EXPECT_EQ(t->SelEnd(), -20);
  t->SetSelStart(-10);  // beyond the end: held at the end
  EXPECT_EQ(t->SelStart(), -20);
  t->SetSelStart(-60);
  t->SetSelColor(clLime);
  auto b = Shot(t);
  TRect tr = t->TrackRect();
  Integer tw = tr.Width();
  Integer l = tr.Left + Integer(std::nearbyint(tw * 40 / 200.0L)), r = tr.Left + Integer(std::nearbyint(tw * 80 / 200.0L));
  EXPECT_EQ(kvtest::Px(*b, (l + r) / 2, tr.Top + 3), clLime);
  EXPECT_EQ(kvtest::Px(*b, l, tr.Top - 5), ColorToRGB(clBtnShadow));  // the selection's end lines

  TKvTrackBar* v = Bar(35, 200);
  v->SetLeft(300);
  v->SetMax(100);
  v->SetSelEnd(20);
  v->SetPosition(100);  // the thumb away from the band
  v->SetSelColor(clLime);
  auto vb = Shot(v);
  TRect vt = v->TrackRect();
  EXPECT_EQ(kvtest::Px(*vb, vt.Left + 3, vt.Bottom - 5), clLime);  // near Min, at the bottom
  EXPECT_NE(kvtest::Px(*vb, vt.Left + 3, vt.Top + 5), clLime);
}

TEST_F(KvTrackBar, ATransparentBarCachesTheParentsPictureNotTheScreen) {
  Form->SetColor(clTeal);
  TKvTrackBar* t = Bar(200, 35);
  t->SetMax(100);
  t->SetTransparent(true);
  t->SetShowTicks(false);
  Form->Repaint();
  TRect first = t->ThumbRect();
  t->SetPosition(100);  // the thumb moves without a full repaint
  auto b = std::make_unique<TBitmap>(t->Width(), t->Height(), pf24bit);
  t->PaintTo(b->Canvas(), 0, 0);
  // Where the old thumb stood above the track, the parent's colour is back: no ghost thumb.
  EXPECT_EQ(kvtest::Px(*b, first.Left + 5, first.Top + 1), clTeal);
}
