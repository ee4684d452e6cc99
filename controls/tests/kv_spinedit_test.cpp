// The control button, the spin buttons and the spin edit: glyph counts, repeat clicks on a
// driven timer, value text, range, steps, the key filter and the strict number syntax.
#include <gtest/gtest.h>

#include <utility>

#include "Beep.h"
#include "Clipboard.h"
#include "Forms.h"
#include "KvSpnEdt.h"
#include "kvtest.h"
#include "zvtestsupport.h"


class KvSpin : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    InstallKvControls();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->HandleNeeded();
    Form->Show();
  }
  TKvSpinEdit* Spin() {
    auto* s = new TKvSpinEdit(Form.get());
    s->SetParent(Form.get());
    s->SetBounds(10, 10, 80, 21);
    return s;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvSpin, GlyphStripsSetTheImageCount) {
  auto* b = new TKvControlButton(Form.get());
  b->SetParent(Form.get());
  struct { Integer W, H, Count; } cases[] = {{32, 16, 2}, {100, 16, 2}, {80, 16, 1}, {0, 16, 1}, {64, 16, 4}};
  for (auto& c : cases) {
    auto g = kvtest::Filled(c.W, c.H, clRed);
    b->SetGlyph(g.get());
    EXPECT_EQ(b->NumGlyphs(), c.Count) << c.W;
    EXPECT_GE(b->NumGlyphs(), 1);  // the glyph size never divides by 0
  }
  // An odd strip narrower than its declared images draws only what it holds.
  auto odd = kvtest::Filled(5, 16, clRed);
  b->SetGlyph(odd.get());
  b->SetNumGlyphs(2);
  b->SetEnabled(false);
  b->Repaint();  // the disabled image starts past the strip's end: nothing to draw, no fault
}

TEST_F(KvSpin, HeldButtonRepeatsOnItsTimer) {
  auto* b = new TKvControlButton(Form.get());
  b->SetParent(Form.get());
  b->SetBounds(100, 100, 17, 21);
  b->SetRepeatClicks(true);
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  InjectMouse(Form.get(), WM_RBUTTONDOWN, ssRight, 105, 105);
  ASSERT_NE(b->RepeatTimer(), nullptr);
  EXPECT_EQ(b->RepeatTimer()->Interval(), 400u);
  b->RepeatTimer()->OnTimer(b->RepeatTimer());
  EXPECT_EQ(clicks, 0);  // a right press is never Down
  InjectMouse(Form.get(), WM_RBUTTONUP, TShiftState{}, 105, 105);

  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 105, 105);
  EXPECT_TRUE(b->Down());
  TTimer* t = b->RepeatTimer();
  EXPECT_TRUE(t->Enabled());
  EXPECT_EQ(t->Interval(), 400u);
  t->OnTimer(t);  // the clock is ours: one elapsed interval per call
  EXPECT_EQ(t->Interval(), 100u);
  t->OnTimer(t);
  EXPECT_EQ(clicks, 2);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 105, 140);  // released outside: no click
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(t->Enabled());
}

TEST_F(KvSpin, ValueTextRangeAndRounding) {
  TKvSpinEdit* s = Spin();
  EXPECT_EQ(s->Text(), "0");
  s->SetIntegersOnly(false);
  s->SetDecimals(2);
  s->SetValue(12.5);
  EXPECT_EQ(s->Text(), "12.50");
  s->SetValue(1);
  EXPECT_EQ(s->Text(), "1.00");
  struct { Extended In; const char* Text; } ties[] = {{2.5, "2"}, {3.5, "4"}};
  for (auto& c : ties) {
    s->SetIntegersOnly(false);
    s->SetDecimals(2);
    s->SetValue(c.In);
    s->SetIntegersOnly(true);
    EXPECT_EQ(s->Text(), c.Text) << double(c.In);
    EXPECT_EQ(s->Decimals(), 0);
  }
  s->SetIntegersOnly(false);
  // The text rounds a tie to the even last digit, whatever the number of decimals.
  struct { Integer Decimals; Extended In; const char* Text; } texts[] = {
      {0, 12.5, "12"}, {0, 13.5, "14"}, {0, -12.5, "-12"}, {0, 12.51, "13"}, {2, 0.125, "0.12"}, {2, 0.375, "0.38"},
  };
  s->SetMin(-100);
  for (auto& c : texts) {
    s->SetDecimals(c.Decimals);
    s->SetValue(c.In);
    EXPECT_EQ(s->Text(), c.Text) << double(c.In) << " with " << c.Decimals << " decimals";
  }
  s->SetMin(0);
  s->SetDecimals(40);
  EXPECT_EQ(s->Decimals(), 18);

  s->SetDecimals(0);
  s->SetMin(5);
  s->SetMax(5);
  s->SetValue(9);
  EXPECT_EQ(s->Text(), "9");  // Min = Max without CheckRange: unchanged
  s->SetCheckRange(true);
  EXPECT_EQ(s->Text(), "5");
  s->SetMin(50);
  EXPECT_EQ(s->Max(), 50);
  s->SetMax(20);
  EXPECT_EQ(s->Min(), 20);
}

TEST_F(KvSpin, LeavingTheFieldClampsAndStrictSyntaxReadsAsMin) {
  TKvSpinEdit* s = Spin();
  s->SetMin(-500);
  s->SetMax(500);
  s->SetAllowKeyEdit(true);
  struct { const char* Typed; const char* After; } cases[] = {
      {"900", "500"}, {"-", "-500"}, {"1e3", "-500"}, {"inf", "-500"}, {"nan", "-500"}, {"0x10", "-500"},
      {"+42", "42"}, {"7.", "7"}};
  for (auto& c : cases) {
    s->SetText(c.Typed);
    s->Perform(CM_EXIT);
    EXPECT_EQ(s->Text(), c.After) << c.Typed;
  }
  s->SetAllowBlank(true);
  s->SetBlankValue(33);
  s->SetText("");
  s->Perform(CM_EXIT);
  EXPECT_EQ(s->Text(), "");
  EXPECT_EQ(s->Value(), 33);
  s->SetAllowBlank(false);
  EXPECT_EQ(s->Value(), -500);
  EXPECT_EQ(s->Text(), "-500");  // the text of Min is written back
}

TEST_F(KvSpin, ReadingValueInOnChangeDoesNotReEnterIt) {
  TKvSpinEdit* s = Spin();
  int depth = 0, calls = 0;
  s->OnChange = [&](TObject*) {
    ++calls;
    ++depth;
    ASSERT_LE(depth, 1);
    (void)s->Value();
    --depth;
  };
  s->SetText("");
  EXPECT_EQ(s->Text(), "0");
  EXPECT_EQ(calls, 1);
}

TEST_F(KvSpin, StepsKeysWheelAndVeto) {
  TKvSpinEdit* s = Spin();
  s->Perform(CN_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(s->Text(), "10");
  s->Perform(CN_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(s->Text(), "11");
  s->SetFocus();
  InjectMouseWheel(s, -120, TShiftState{}, 5, 5);
  EXPECT_EQ(s->Text(), "10");
  InjectMouseWheel(s, 120, ssCtrl, 5, 5);
  EXPECT_EQ(s->Text(), "20");
  std::vector<TSpinButtonType> clicks;
  s->OnButtonClick = [&](TObject*, TSpinButtonType b) { clicks.push_back(b); };
  Extended seen = 0;
  s->OnChanging = [&](TObject*, Extended v, bool& allow) {
    seen = v;
    allow = false;
  };
  s->Perform(CN_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(seen, 30);
  EXPECT_EQ(s->Text(), "20");
  EXPECT_TRUE(clicks.empty());
  s->OnChanging = nullptr;
  s->SpinButtons()->DownLeftButton()->Click();
  EXPECT_EQ(s->Text(), "19");
  EXPECT_EQ(clicks, (std::vector<TSpinButtonType>{sbDown}));
  s->SetReadOnly(true);
  Integer beeps = MessageBeepCount();
  s->StepUp(1);
  EXPECT_EQ(s->Text(), "19");
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
}

TEST_F(KvSpin, KeyFilterAndPaste) {
  TKvSpinEdit* s = Spin();
  s->SetMin(-100);
  s->SetValue(5);
  s->SetFocus();
  auto type = [&](char16_t ch) { InjectKey(s, 0, TShiftState{}, true, ch); };
  s->SetSelStart(1);
  Integer beeps = MessageBeepCount();
  type(u'7');  // without AllowKeyEdit digits are refused
  EXPECT_EQ(s->Text(), "5");
  EXPECT_GT(MessageBeepCount(), beeps);
  s->SetAllowKeyEdit(true);
  type(u'7');
  EXPECT_EQ(s->Text(), "57");
  // The desktop sends Ctrl+1 and Ctrl+minus with "1" and "-": a chord types nothing.
  for (const auto& [key, ch] : {std::pair<Word, char16_t>{'1', u'1'}, {VK_OEM_MINUS, u'-'}}) {
    InjectKey(s, key, ssCtrl, true, ch);
    InjectKey(s, key, ssCtrl, false);
  }
  EXPECT_EQ(s->Text(), "57");
  s->SetSelStart(0);
  type(u'-');
  EXPECT_EQ(s->Text(), "-57");
  s->SetSelStart(0);
  type(u'-');  // a second sign
  EXPECT_EQ(s->Text(), "-57");
  type(u'.');  // integers only
  EXPECT_EQ(s->Text(), "-57");
  SetClipboardText("1e5");
  s->SelectAll();
  s->Perform(WM_PASTE);
  EXPECT_EQ(s->Text(), "-57");  // the paste takes the same filter
  SetClipboardText("42");
  s->SelectAll();
  s->Perform(WM_PASTE);
  EXPECT_EQ(s->Text(), "42");
  s->SetAllowKeyEdit(false);
  s->SelectAll();
  s->Perform(WM_PASTE);
  s->Perform(WM_CUT);
  EXPECT_EQ(s->Text(), "42");
}

TEST_F(KvSpin, TheCaretFollowsALongerText) {
  TKvSpinEdit* s = Spin();
  s->SetValue(95);
  s->SetSelStart(1);
  s->StepUp(10);
  EXPECT_EQ(s->Text(), "100");
  EXPECT_EQ(s->SelStart(), 2);
  s->SetSelStart(3);
  s->StepDown(99);
  EXPECT_EQ(s->Text(), "1");
  EXPECT_LE(s->SelStart(), 1);  // clamped to the shorter text
}

TEST_F(KvSpin, AFrameControllerSetsTheFrameOfASpinEdit) {
  TKvFrameController controller(nullptr);
  TKvSpinEdit* s = Spin();
  s->SetFrameController(&controller);
  controller.SetFrameColor(clRed);
  controller.SetFrameVisible(true);
  controller.SetFocusColor(clYellow);
  EXPECT_EQ(s->FrameColor(), clRed);
  EXPECT_TRUE(s->FrameVisible());
  EXPECT_EQ(s->FocusColor(), clYellow);
  s->SetFrameController(nullptr);
}

// The main window's gap field: Tab moves on to the next field and the value stays; a Tab that
// no form takes is refused, never typed into the number.
TEST_F(KvSpin, TabMovesOnAndLeavesTheValue) {
  TKvSpinEdit* gap = Spin();
  gap->SetAllowBlank(true);
  gap->SetAllowKeyEdit(true);
  gap->SetMin(-500);
  gap->SetMax(500);
  gap->SetValue(0);
  TKvSpinEdit* next = Spin();
  next->SetTop(50);
  next->SetValue(30);
  gap->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return gap->Focused(); }));
  InjectKey(gap, VK_TAB, TShiftState{}, true, u'\t');
  InjectKey(gap, VK_TAB, TShiftState{}, false);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return next->Focused(); }));
  EXPECT_EQ(gap->Text(), "0");
  EXPECT_EQ(gap->Value(), 0);
  InjectKey(next, VK_TAB, ssShift, true, u'\t');
  ASSERT_TRUE(zvtest::PumpUntil([&] { return gap->Focused(); }));
  EXPECT_EQ(next->Text(), "30");
  // The character alone, as when no form is there to take the key.
  Integer beeps = MessageBeepCount();
  gap->SetSelStart(1);
  InjectKey(gap, 0, TShiftState{}, true, u'\t');
  EXPECT_EQ(gap->Text(), "0");
  EXPECT_GT(MessageBeepCount(), beeps);
}
