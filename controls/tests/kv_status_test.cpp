// The status bar and its panes: auto style, grip, simple mode, scaling, auto width, blinking.
#include <gtest/gtest.h>

#include "ActnList.h"
#include "Forms.h"
#include "KvStatus.h"
#include "WinApi.h"
#include "kvtest.h"


class KvStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    InstallKvControls();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 400, 200);
    Form->HandleNeeded();
  }
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  TKvStatusBar* Bar() {
    auto* b = new TKvStatusBar(Form.get());
    b->SetParent(Form.get());
    return b;
  }
  TKvStatusPane* Pane(TWinControl* Parent) {
    auto* p = new TKvStatusPane(Form.get());
    p->SetParent(Parent);
    return p;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvStatus, TheMainWindowBarShowsItsGradientUnderATransparentPane) {
  TKvStatusBar* bar = Bar();
  EXPECT_EQ(bar->Align(), alBottom);
  EXPECT_EQ(bar->Height(), 19);
  bar->SetVisualStyle(vsGradient);
  bar->SetGradientColorStyle(gcsCustom);
  bar->SetGradientColorStart(16183522);
  bar->SetGradientColorStop(16112549);
  bar->SetGradientDirection(gdHorizontalEnd);
  bar->SetBorderOuter(fsFlat);
  bar->SetBorderSides(TSides{sdTop});
  bar->SetFlatColor(clRed);
  bar->SetFlatColorAdjustment(0);
  TKvStatusPane* pane = Pane(bar);
  pane->SetAlign(alClient);
  pane->Font()->SetColor(clBlack);
  EXPECT_EQ(pane->BoundsRect(), (TRect{0, 1, 400, 19}));  // below the top border, left 0
  auto b = Shot(bar);
  EXPECT_EQ(kvtest::Px(*b, 100, 0), clRed);       // the top border line
  // The first row takes the stop colour (within the fixed-point walk), the bottom row the start.
  auto near = [](TColor a, TColor e) {
    for (int sh : {0, 8, 16})
      if (std::abs(Integer((a >> sh) & 0xFF) - Integer((e >> sh) & 0xFF)) > 4) return false;
    return true;
  };
  EXPECT_TRUE(near(kvtest::Px(*b, 100, 1), 16112549)) << kvtest::Px(*b, 100, 1);
  EXPECT_EQ(kvtest::Px(*b, 100, 18), 16183522);   // the start colour at the bottom
  // No frame and no separator: the pane's area shows the gradient rows unchanged.
  for (Integer y = 1; y < 19; ++y) EXPECT_EQ(kvtest::Px(*b, 0, y), kvtest::Px(*b, 200, y)) << y;
  pane->SetCaption("Ready");
  b = Shot(bar);
  Integer ink = 0;
  for (Integer y = 0; y < 19; ++y)
    for (Integer x = 0; x < 60; ++x) ink += kvtest::Px(*b, x, y) == clBlack;
  EXPECT_GT(ink, 5);
}

TEST_F(KvStatus, AutoStyleIsClearedByBorderSettersAndReappliedAfterLoading) {
  TKvStatusBar* bar = Bar();
  EXPECT_TRUE(bar->AutoStyle());
  bar->BeginLoading();
  bar->SetBorderOuter(fsRaised);
  EXPECT_FALSE(bar->AutoStyle());
  bar->SetAutoStyle(true);
  bar->SetHeight(30);
  bar->EndLoading();
  EXPECT_EQ(bar->BorderOuter(), fsNone);
  EXPECT_EQ(bar->Height(), 19);
  EXPECT_TRUE(bar->AutoStyle());
  bar->BeginLoading();
  bar->SetBorderInner(fsLowered);
  bar->EndLoading();
  EXPECT_EQ(bar->BorderInner(), fsLowered);
}

TEST_F(KvStatus, TheGripWorksOnlyOnASizeableFormThatIsNotMaximized) {
  TKvStatusBar* bar = Bar();
  Form->SetBorderStyle(bsSizeable);
  Form->Show();
  Application->ProcessMessages();
  EXPECT_TRUE(bar->GripActive());
  auto b = Shot(bar);
  TRect r = bar->ClientRect();
  EXPECT_EQ(kvtest::Px(*b, r.Right - 4, r.Bottom - 1 - 3), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(kvtest::Px(*b, r.Right - 6, r.Bottom - 1 - 5), ColorToRGB(clBtnShadow));
  InjectMouse(bar, WM_MOUSEMOVE, TShiftState{}, bar->Width() - 3, 10);
  InjectMouse(bar, WM_LBUTTONDOWN, TShiftState{}, bar->Width() - 3, 10);
  InjectMouse(bar, WM_LBUTTONUP, TShiftState{}, bar->Width() - 3, 10);
  EXPECT_EQ(Form->DesktopResizeEdge(), 8);
  // Over the grip the bar chooses the sizing cursor itself.
  TPoint grip = bar->ClientToScreen(TPoint{bar->Width() - 3, 10}), left = bar->ClientToScreen(TPoint{5, 10});
  SetCursorPos(grip.X, grip.Y);
  TPoint now;
  GetCursorPos(now);
  if (now == grip) {
    EXPECT_EQ(bar->Perform(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)), 1);
    SetCursorPos(left.X, left.Y);
    EXPECT_EQ(bar->Perform(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)), 0);
  }
  auto fixed = std::make_unique<TForm>(nullptr);
  fixed->SetBorderStyle(bsDialog);
  auto* other = new TKvStatusBar(fixed.get());
  other->SetParent(fixed.get());
  fixed->HandleNeeded();
  EXPECT_FALSE(other->GripActive());
  InjectMouse(other, WM_LBUTTONDOWN, TShiftState{}, other->Width() - 3, 10);
  EXPECT_EQ(fixed->DesktopResizeEdge(), 0);
  Form->Hide();
}

TEST_F(KvStatus, SimpleModeHidesThePanesAndAutoScalingKeepsShares) {
  TKvStatusBar* bar = Bar();
  bar->SetAlign(alNone);
  bar->SetBounds(0, 0, 400, 19);
  TKvStatusPane* pane = Pane(bar);
  pane->SetBounds(0, 0, 100, 19);
  bar->SetSimpleStatus(true);
  EXPECT_FALSE(pane->Visible());
  bar->SetSimpleStatus(false);
  EXPECT_TRUE(pane->Visible());
  bar->SetAutoScalePanes(true);
  bar->SetWidth(500);
  EXPECT_EQ(pane->Width(), 125);
  // A bar first sized at width 0 keeps its panes until it has a width to share.
  TKvStatusBar* zero = Bar();
  zero->SetAlign(alNone);
  zero->SetAutoScalePanes(true);
  zero->SetBounds(0, 40, 0, 19);
  zero->SetBounds(0, 40, 1, 19);  // the first resize only records
  zero->SetBounds(0, 40, 0, 19);
  TKvStatusPane* p2 = Pane(zero);
  p2->SetBounds(0, 0, 30, 19);
  zero->SetBounds(0, 40, 300, 19);
  EXPECT_EQ(p2->Width(), 30);
}

TEST_F(KvStatus, AutoSizedPanesFollowTheirCaption) {
  TKvStatusPane* pane = Pane(Form.get());
  pane->SetAutoSize(true);
  EXPECT_EQ(pane->Width(), 40);  // DefaultWidth for an empty caption
  pane->SetCaption("Some text");
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(*pane->Font());
  TRect r{0, 0, 0, 0};
  probe.Canvas()->DrawText(std::string("Some text"), r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
  EXPECT_EQ(pane->Width(), r.Width() + 2 * 1 + 2 + 6);
  pane->SetCaptionOffset(5);
  EXPECT_EQ(pane->Width(), r.Width() + 2 + 5 + 6);
  // A hint action shows its hint with AutoHint.
  THintAction hint("Saved");
  EXPECT_FALSE(pane->ExecuteAction(&hint));
  pane->SetAutoHint(true);
  EXPECT_TRUE(pane->ExecuteAction(&hint));
  EXPECT_EQ(pane->Caption(), "Saved");
}

TEST_F(KvStatus, PanesBlinkInStepOnOneSharedTimer) {
  TKvStatusPane* a = Pane(Form.get());
  TKvStatusPane* b = Pane(Form.get());
  a->Font()->SetColor(clBlack);
  a->SetBlinkColor(clRed);
  a->SetBlinking(true);
  b->SetBlinkIntervalOn(300);
  EXPECT_EQ(a->BlinkIntervalOn(), 300);  // shared
  Byte before = KvBlinkPhase();
  KvBlinkTick();
  EXPECT_NE(KvBlinkPhase(), before);
  if (KvBlinkPhase() == 0) KvBlinkTick();
  EXPECT_EQ(KvBlinkTimerInterval(), 300u);
  EXPECT_EQ(a->CurrentTextColor(), clRed);
  EXPECT_EQ(b->CurrentTextColor(), b->Font()->Color());  // not blinking
  a->SetBlinking(false);  // back to the font colour at once
  EXPECT_EQ(a->CurrentTextColor(), clBlack);
  delete a;
  delete b;
  EXPECT_EQ(KvBlinkingControls(), nullptr);  // the last pane freed the list and its timer
  TKvStatusPane* c = Pane(Form.get());
  EXPECT_EQ(KvBlinkPhase(), 1);
  EXPECT_EQ(c->BlinkIntervalOn(), 500);
}

TEST_F(KvStatus, AnOpaqueColouredPaneAfterLoading) {
  TKvStatusPane* pane = Pane(Form.get());
  pane->BeginLoading();
  pane->SetTransparent(true);
  pane->SetParentColor(false);
  pane->SetColor(clYellow);
  pane->EndLoading();
  EXPECT_FALSE(pane->Transparent());
  EXPECT_EQ(pane->FillColor(), clYellow);  // follows the colour while ParentFillColor
  pane->SetFillColor(clLime);
  EXPECT_FALSE(pane->ParentFillColor());
  pane->SetColor(clRed);
  EXPECT_EQ(pane->FillColor(), clLime);
  pane->SetBounds(0, 0, 50, 20);
  pane->SetCaption("x");
  auto b = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*b, 3, 3), clLime);  // the text background inside the frame
  EXPECT_EQ(kvtest::Px(*b, 1, 10), ShadeColor(clBtnShadow, 30));  // the flat frame, inset by 1
  EXPECT_EQ(kvtest::Px(*b, 1, 1), clRed);  // its corner pixel left out
}

TEST_F(KvStatus, TheGripCursorShowsOverAPaneThatFillsTheBar) {
  TKvStatusBar* bar = Bar();
  Form->SetBorderStyle(bsSizeable);
  TKvStatusPane* pane = Pane(bar);
  pane->SetAlign(alClient);
  Form->HandleNeeded();
  // The pane answers the hit test; the bar, the window under the mouse, chooses the cursor.
  TPoint grip = bar->ClientToScreen(TPoint{bar->Width() - 3, 10});
  EXPECT_EQ(pane->Perform(WM_NCHITTEST, 0, PointToLParam(grip.X, grip.Y)), HTCLIENT);
  SetCursorPos(grip.X, grip.Y);
  TPoint now;
  GetCursorPos(now);
  if (now == grip) { EXPECT_EQ(bar->Perform(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)), 1); }
  EXPECT_TRUE(pane->ReachesGripEnd(pane->ClientRect()));
}
