// The scroller, close and menu buttons, keys, hot tracking, accelerators and tab dragging.
#include <gtest/gtest.h>

#include "Menus.h"
#include "WinApi.h"
#include "kvtabs_fixture.h"
#include "kvtest.h"

using namespace kvtabs;


class KvTabInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = MakeForm();
    Form->Show();
  }
  TTestTabs* Tabs(Integer W, std::initializer_list<const char*> Captions, TKvTabStyle Style = tsCutCorner) {
    auto* t = new TTestTabs(Form.get());
    t->SetParent(Form.get());
    t->SetBounds(0, 0, W, 100);
    t->SetShowShadow(false);
    t->SetTabStyle(Style);
    for (const char* c : Captions) t->AddTab(c);
    t->SetTabIndex(0);
    Shot(Form.get());
    return t;
  }
  TTestPageControl* Pages(Integer W, Integer Count) {
    auto* pc = new TTestPageControl(Form.get());
    pc->SetParent(Form.get());
    pc->SetBounds(0, 0, W, 150);
    pc->SetShowShadow(false);
    pc->SetTabStyle(tsCutCorner);
    for (Integer i = 0; i < Count; ++i) {
      auto* p = new TKvTabSheet(Form.get());
      p->SetPageControl(pc);
      p->SetCaption("ABCD" + std::to_string(i));
    }
    pc->SetActivePage(pc->Pages(0));
    Shot(Form.get());
    return pc;
  }
  static void Key(TWinControl* W, Word K, TShiftState S = {}) {
    InjectKey(W, K, S, true);
    InjectKey(W, K, S, false);
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvTabInput, TheScrollerRepeatsWhileItsArrowIsHeld) {
  // Ten tabs 46 long in a row of 199: the scroller (167, 1) 33 x 17 at the row's end.
  TTestTabs* t = Tabs(200, {"ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD"});
  TKvTabScroller* s = t->Scroller();
  ASSERT_NE(s, nullptr);
  InjectMouse(s, WM_LBUTTONDOWN, ssLeft, 25, 8);  // the right arrow
  ASSERT_NE(s->RepeatTimer(), nullptr);
  EXPECT_EQ(s->RepeatTimer()->Interval(), 400u);
  EXPECT_EQ(t->ScrollIndex(), 0);
  s->TimerTick();
  EXPECT_EQ(s->RepeatTimer()->Interval(), 100u);
  EXPECT_EQ(t->ScrollIndex(), 1);
  InjectMouse(s, WM_MOUSEMOVE, ssLeft, 5, 8);  // onto the other arrow: the repeat pauses
  s->TimerTick();
  EXPECT_EQ(t->ScrollIndex(), 1);
  InjectMouse(s, WM_MOUSEMOVE, ssLeft, 25, 8);
  s->TimerTick();
  EXPECT_EQ(t->ScrollIndex(), 2);
  InjectMouse(s, WM_LBUTTONUP, {}, 25, 8);  // released over it: once more
  EXPECT_EQ(t->ScrollIndex(), 3);
  EXPECT_FALSE(s->RepeatTimer()->Enabled());
  // Released outside the arrow: nothing more.
  InjectMouse(s, WM_LBUTTONDOWN, ssLeft, 5, 8);
  InjectMouse(s, WM_MOUSEMOVE, ssLeft, 25, 8);
  InjectMouse(s, WM_LBUTTONUP, {}, 25, 8);
  EXPECT_EQ(t->ScrollIndex(), 3);
  InjectMouse(s, WM_LBUTTONDOWN, ssLeft, 5, 8);
  InjectMouse(s, WM_LBUTTONUP, {}, 5, 8);
  EXPECT_EQ(t->ScrollIndex(), 2);
}

TEST_F(KvTabInput, TheScrollerEnablesTheArrowsThatCanScroll) {
  // At the first tab only the arrow towards the hidden tabs scrolls: which arrow that is turns
  // with the sequence, and the right-hand row runs the other way round. An enabled arrow is
  // black, a disabled one grey.
  struct Case {
    TKvTabOrientation Orientation;
    TKvTabSequence Sequence;
    bool LowEnabled;  // the left arrow of a horizontal scroller, the lower one of a vertical one
  } cases[] = {
      {.Orientation = toTop, .Sequence = tsStandard, .LowEnabled = false},
      {.Orientation = toTop, .Sequence = tsReverse, .LowEnabled = true},
      {.Orientation = toBottom, .Sequence = tsStandard, .LowEnabled = false},
      {.Orientation = toLeft, .Sequence = tsStandard, .LowEnabled = false},
      {.Orientation = toLeft, .Sequence = tsReverse, .LowEnabled = true},
      {.Orientation = toRight, .Sequence = tsStandard, .LowEnabled = true},
      {.Orientation = toRight, .Sequence = tsReverse, .LowEnabled = false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << int(k.Orientation) << ", sequence " << int(k.Sequence));
    TTestTabs* t = Tabs(200, {"ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD"});
    t->SetTabOrientation(k.Orientation);
    t->SetTabSequence(k.Sequence);
    std::unique_ptr<TBitmap> shot = Shot(Form.get());
    ASSERT_TRUE(t->ScrollingNeeded());
    ASSERT_EQ(t->ScrollIndex(), 0);
    TRect r = t->Scroller()->BoundsRect();
    bool vertical = k.Orientation == toLeft || k.Orientation == toRight;
    // Black pixels inside each half, away from the button edges and the shared middle.
    auto blackIn = [&](bool Low) {
      Integer mid = vertical ? (r.Top + r.Bottom) / 2 : (r.Left + r.Right) / 2;
      TRect h = r;
      if (vertical) (Low ? h.Top : h.Bottom) = mid + (Low ? 2 : -2);
      else (Low ? h.Right : h.Left) = mid + (Low ? -2 : 2);
      Integer n = 0;
      for (Integer y = h.Top + 3; y < h.Bottom - 3; ++y)
        for (Integer x = h.Left + 3; x < h.Right - 3; ++x) n += kvtest::Px(*shot, x, y) == clBlack;
      return n;
    };
    EXPECT_EQ(blackIn(true) > 0, k.LowEnabled);
    EXPECT_EQ(blackIn(false) > 0, !k.LowEnabled);
    delete t;
  }
}

TEST_F(KvTabInput, TheCloseButtonClosesOnlyWhenAllowed) {
  TTestPageControl* pc = Pages(300, 3);
  pc->SetShowCloseButton(true);
  Shot(Form.get());
  TKvTabCloseButton* b = pc->CloseButton();
  ASSERT_NE(b, nullptr);
  // Beside the row's end: 17 square at (300 - 1 + 1 - 17, 20 - 17 - 2).
  EXPECT_EQ(b->BoundsRect(), (TRect{283, 1, 300, 18}));
  bool allow = false;
  pc->OnClose = [&](TObject*, bool& a) { a = allow; };
  pc->SetActivePage(pc->Pages(1));
  InjectMouse(b, WM_LBUTTONDOWN, ssLeft, 5, 5);
  InjectMouse(b, WM_LBUTTONUP, {}, 5, 5);
  EXPECT_EQ(pc->PageCount(), 3);
  allow = true;
  InjectMouse(b, WM_LBUTTONDOWN, ssLeft, 5, 5);
  InjectMouse(b, WM_LBUTTONUP, {}, 5, 5);
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage()->Caption(), "ABCD0");
}

TEST_F(KvTabInput, TheMenuListsVisibleTabsAndSelects) {
  TTestTabs* t = Tabs(300, {"One", "Two", "Three", "Four"});
  t->Tabs()->Items(1)->SetVisible(false);
  t->Tabs()->Items(2)->SetEnabled(false);
  t->SetShowMenuButton(true);
  Shot(Form.get());
  TKvTabMenuButton* b = t->MenuButton();
  ASSERT_NE(b, nullptr);
  InjectMouse(b, WM_LBUTTONDOWN, ssLeft, 3, 3);
  InjectMouse(b, WM_LBUTTONUP, {}, 3, 3);
  TMenuItem* items = b->Menu()->Items();
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Items(0)->Caption(), "One");
  EXPECT_TRUE(items->Items(0)->Checked());
  EXPECT_EQ(items->Items(1)->Caption(), "Three");
  EXPECT_FALSE(items->Items(1)->Enabled());
  EXPECT_FALSE(items->Items(2)->Checked());
  items->Items(2)->Click();
  EXPECT_EQ(t->TabIndex(), 3);
  CloseMenus();
}

TEST_F(KvTabInput, KeysStepOverTabsThatCannotBeChosen) {
  TTestTabs* t = Tabs(300, {"A", "B", "C", "D"});
  t->Tabs()->Items(1)->SetEnabled(false);
  t->Tabs()->Items(2)->SetVisible(false);
  t->TabsChanged();
  Shot(Form.get());
  Integer clicks = 0;
  t->OnTabClick = [&](TObject*) { ++clicks; };
  Key(t, VK_RIGHT);
  EXPECT_EQ(t->TabIndex(), 3);
  Key(t, VK_RIGHT);  // wraps
  EXPECT_EQ(t->TabIndex(), 0);
  Key(t, VK_LEFT);
  EXPECT_EQ(t->TabIndex(), 3);
  EXPECT_EQ(clicks, 3);
  // Nothing else acceptable: the current tab stays.
  t->Tabs()->Items(0)->SetEnabled(false);
  Key(t, VK_DOWN);
  EXPECT_EQ(t->TabIndex(), 3);
  // Tabs at the left in the standard sequence run upwards: Home takes the last acceptable one.
  t->Tabs()->Items(0)->SetEnabled(true);
  t->SetTabOrientation(toLeft);
  t->SetTabIndex(0);
  Key(t, VK_HOME);
  EXPECT_EQ(t->TabIndex(), 3);
  Key(t, VK_END);
  EXPECT_EQ(t->TabIndex(), 0);
  Key(t, VK_UP);  // the next tab lies above
  EXPECT_EQ(t->TabIndex(), 3);
}

TEST_F(KvTabInput, HotTrackingAndTabHints) {
  TTestTabs* t = Tabs(300, {"ABCD", "AB"});
  t->SetTabHints(true);
  t->SetHint("control");
  t->Tabs()->Items(1)->SetHint("second");
  InjectMouse(t, WM_MOUSEMOVE, {}, 60, 10);
  EXPECT_EQ(t->HotTabIndex(), 1);
  EXPECT_TRUE(t->HotTrackTimerRunning());
  EXPECT_EQ(t->Hint(), "second");
  InjectMouse(t, WM_MOUSEMOVE, {}, 150, 10);  // the empty part of the tab area
  EXPECT_EQ(t->HotTabIndex(), -1);
  EXPECT_FALSE(t->HotTrackTimerRunning());
  EXPECT_EQ(t->Hint(), "");
  // The timer ends hot tracking once the pointer is over no tab.
  InjectMouse(t, WM_MOUSEMOVE, {}, 10, 10);
  EXPECT_EQ(t->HotTabIndex(), 0);
  SetCursorPos(t->ClientToScreen(TPoint{10, 80}).X, t->ClientToScreen(TPoint{10, 80}).Y);
  t->HotTrackTimerTick();
  EXPECT_EQ(t->HotTabIndex(), -1);
  // The hot tab shows its caption in the text colour and the hot bar.
  t->SetTabHints(false);
  t->SetHotTrackColor(clLime);
  InjectMouse(t, WM_MOUSEMOVE, {}, 60, 10);
  const TBitmap& b = *Shot(Form.get());
  (void)b;
  EXPECT_EQ(kvtest::Px(*t->Buffer(), 60, 3), clLime);
}

TEST_F(KvTabInput, AnAcceleratorSelectsItsTab) {
  TTestTabs* t = Tabs(300, {"&One", "&Two", "T&hree"});
  Form->SetActiveControl(t);
  Application->ProcessMessages();
  EXPECT_EQ(t->Perform(CM_DIALOGCHAR, 'h', 0), 1);
  EXPECT_EQ(t->TabIndex(), 2);
  EXPECT_EQ(t->Perform(CM_DIALOGCHAR, 'x', 0), 0);
  EXPECT_EQ(t->TabIndex(), 2);
}

TEST_F(KvTabInput, DraggingATabMovesTheActivePageWithAnIndicatorInTheBackBuffer) {
  TTestPageControl* pc = Pages(300, 3);  // tabs 52 long, 54 apart
  pc->SetAllowTabDragging(true);
  std::vector<TKvTabSheet*> order{pc->Pages(0), pc->Pages(1), pc->Pages(2)};
  // Press on the third tab (it becomes current); the drag starts 4 pixels from where it began.
  auto startDrag = [&] {
    InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, 120, 10);
    InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 118, 10);
    EXPECT_FALSE(pc->Dragging());
    InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 118, 15);
  };
  startDrag();
  EXPECT_EQ(pc->TabIndex(), 2);
  ASSERT_TRUE(pc->Dragging());
  EXPECT_EQ(Screen->Cursor(), crNoDrop);  // over the current tab: refused
  EXPECT_FALSE(pc->DropIndicatorShown());
  auto base = Shot(Form.get());
  InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 20, 10);
  EXPECT_EQ(Screen->Cursor(), crDrag);
  ASSERT_TRUE(pc->DropIndicatorShown());
  // Before the first tab: x from -8 to 7, y from -2 to 6.
  EXPECT_EQ(pc->DropIndicatorRect(), (TRect{-8, -2, 7, 6}));
  auto shown1 = Shot(Form.get());
  auto shown2 = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*shown1, 2, 1), kvtest::Px(*shown2, 2, 1));  // each paint shows it once
  EXPECT_NE(kvtest::Px(*shown1, 2, 1), kvtest::Px(*base, 2, 1));    // its shadow-coloured part
  EXPECT_EQ(kvtest::Px(*shown1, 2, 5), kvtest::Px(*base, 2, 5));    // under a black triangle
  // Cancelled: the indicator goes with the next paint and leaves nothing behind.
  pc->EndDrag(false);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_FALSE(pc->DropIndicatorShown());
  EXPECT_EQ(kvtest::Px(*Shot(Form.get()), 2, 1), kvtest::Px(*base, 2, 1));
  InjectMouse(pc, WM_LBUTTONUP, {}, 20, 10);
  // Dropped on the first tab: the active page moves there.
  startDrag();
  InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 20, 10);
  InjectMouse(pc, WM_LBUTTONUP, {}, 20, 10);
  EXPECT_FALSE(pc->Dragging());
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(pc->Pages(0), order[2]);
  EXPECT_EQ(pc->ActivePage(), order[2]);
}

TEST_F(KvTabInput, DraggingPastTheRowsEndScrollsIt) {
  TTestPageControl* pc = Pages(200, 8);
  pc->SetAllowTabDragging(true);
  ASSERT_TRUE(pc->ScrollingNeeded());
  // From the first tab to the row's free end (the fourth tab is out of view there).
  InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, 20, 10);
  InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 163, 10);
  InjectMouse(pc, WM_MOUSEMOVE, ssLeft, 163, 15);
  ASSERT_TRUE(pc->Dragging());
  ASSERT_NE(pc->DragTimer(), nullptr);
  EXPECT_TRUE(pc->DragTimer()->Enabled());
  EXPECT_EQ(pc->DragTimer()->Interval(), 400u);
  TPoint right = pc->ClientToScreen(TPoint{230, 10});
  SetCursorPos(right.X, right.Y);
  pc->DragTimerTick();
  EXPECT_EQ(pc->DragTimer()->Interval(), 300u);
  EXPECT_EQ(pc->ScrollIndex(), 1);
  pc->EndDrag(false);
  pc->DragTimerTick();
  EXPECT_FALSE(pc->DragTimer()->Enabled());
  InjectMouse(pc, WM_LBUTTONUP, {}, 163, 15);
}
