#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ExtCtrls.h"
#include "Menus.h"
#include "Forms.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace {

struct WindowsComboBox : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TComboBox* Box = nullptr;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 240, 200);
    Box = new TComboBox(Form.get());
    Box->SetParent(Form.get());
    Box->SetBounds(10, 10, 150, 24);
    Box->Items()->SetCommaText("alpha,beta,gamma,delta");
    Form->HandleNeeded();
  }
  static Integer FontHeightOf(const TFont& F) {
    TCanvas c;
    c.Font()->Assign(F);
    return c.GetTextMetrics().tmHeight;
  }
};

TEST_F(WindowsComboBox, SelectionAndTextFollowEachOtherByStyle) {
  Box->SetStyle(csDropDownList);
  Box->SetItemIndex(2);
  EXPECT_EQ(Box->Text(), "gamma");
  Box->SetItemIndex(9);  // outside the list: no selection
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "");
  Box->SetText("BETA");  // a list style selects the item of that text
  EXPECT_EQ(Box->ItemIndex(), 1);
  EXPECT_EQ(Box->Text(), "beta");
  Box->SetText("omega");
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "");

  // A text field keeps any text; the selection stays only while the text names it.
  Box->SetStyle(csDropDown);
  Box->SetItemIndex(3);
  Box->SetText("delta");
  EXPECT_EQ(Box->ItemIndex(), 3);
  Box->SetText("something typed");
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "something typed");

  // Shrinking the list drops a selection past its end.
  Box->SetItemIndex(3);
  Box->Items()->Delete(3);
  EXPECT_EQ(Box->ItemIndex(), -1);
}

TEST_F(WindowsComboBox, KeysMoveTheSelectionAndReportItOnce) {
  Box->SetStyle(csDropDownList);
  Box->SetDropDownCount(3);
  std::vector<Integer> changes;
  Box->OnChange = [&](TObject*) { changes.push_back(Box->ItemIndex()); };
  Box->SetItemIndex(0);  // from code: no report
  struct {
    Word Key;
    Integer Want;
  } steps[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_END, 3}, {VK_DOWN, 3}, {VK_PRIOR, 1}, {VK_UP, 0}, {VK_NEXT, 2}};
  for (auto& s : steps) {
    InjectKey(Box, s.Key, {}, true);
    InjectKey(Box, s.Key, {}, false);
    EXPECT_EQ(Box->ItemIndex(), s.Want) << "key " << s.Key;
  }
  // Down at the last item changes nothing and reports nothing.
  EXPECT_EQ(changes, (std::vector<Integer>{1, 2, 3, 1, 0, 2}));
  EXPECT_EQ(Box->Text(), "gamma");
}

TEST_F(WindowsComboBox, HeightFollowsItemHeightForOwnerDrawnStylesAndTheFontOtherwise) {
  Box->SetStyle(csDropDownList);
  Integer fontH = FontHeightOf(*Box->Font());
  EXPECT_EQ(Box->ItemHeight(), fontH);
  Integer plain = Box->Height();
  Box->SetStyle(csOwnerDrawFixed);
  EXPECT_EQ(Box->ItemHeight(), 16);
  Box->SetItemHeight(30);
  EXPECT_EQ(Box->ItemHeight(), 30);
  EXPECT_EQ(Box->Height(), 30 + 6);
  Box->SetItemHeight(0);  // ignored
  EXPECT_EQ(Box->ItemHeight(), 30);
  Box->SetBounds(10, 10, 150, 80);  // the field decides the height
  EXPECT_EQ(Box->Height(), 36);
  // A larger font raises a plain style's height.
  Box->SetStyle(csDropDownList);
  Box->Font()->SetHeight(-30);
  EXPECT_EQ(Box->ItemHeight(), FontHeightOf(*Box->Font()));
  EXPECT_GT(Box->Height(), plain);
  // csSimple keeps the height it is given (its list shows below the field).
  Box->SetStyle(csSimple);
  Box->SetBounds(10, 10, 150, 120);
  EXPECT_EQ(Box->Height(), 120);
}

TEST_F(WindowsComboBox, OwnerDrawnFieldPaintsThroughOnDrawItem) {
  Box->SetStyle(csOwnerDrawFixed);
  Box->SetItemHeight(20);
  Box->SetItemIndex(1);
  struct Call {
    Integer Index;
    TRect Rect;
    TOwnerDrawState State;
  };
  std::vector<Call> calls;
  Box->OnDrawItem = [&](TWinControl* C, Integer Index, TRect R, TOwnerDrawState State) {
    EXPECT_EQ(C, Box);
    calls.push_back({Index, R, State});
    TCanvas* c = Box->Canvas();
    c->Brush()->SetColor(clLime);
    c->FillRect(R);
  };
  Box->Repaint();
  ASSERT_FALSE(calls.empty());
  const Call& last = calls.back();
  EXPECT_EQ(last.Index, 1);
  EXPECT_TRUE(last.State.Contains(odComboBoxEdit));
  EXPECT_EQ(last.Rect.Top, 3);
  EXPECT_EQ(last.Rect.Height(), 20);
  TBitmap b(Box->Width(), Box->Height(), pf32bit);
  Box->PaintTo(b.Canvas(), 0, 0);
  EXPECT_EQ(b.Canvas()->Pixels(last.Rect.Left + 2, last.Rect.Top + 2) & 0xFFFFFF, TColor(clLime));
  // The drop-down button is not the item's.
  EXPECT_NE(b.Canvas()->Pixels(Box->Width() - 6, Box->Height() / 2) & 0xFFFFFF, TColor(clLime));
}

// A box as wide as ItemsWidth shows its widest item whole, left of the drop-down button; the
// width grows with the longest item.
TEST_F(WindowsComboBox, ItemsWidthShowsTheWidestItemWholeBesideTheButton) {
  Box->SetStyle(csDropDownList);
  Box->Items()->SetCommaText("Fit,I");
  const Integer narrow = Box->ItemsWidth();
  Box->Items()->Add("Einpassen");
  TCanvas measure;
  measure.Font()->Assign(*Box->Font());
  const Integer text = measure.TextWidth("Einpassen");
  EXPECT_EQ(Box->ItemsWidth() - narrow, text - measure.TextWidth("Fit"));
  Box->SetItemIndex(2);
  Box->SetWidth(Box->ItemsWidth());
  TBitmap b(Box->Width(), Box->Height(), pf32bit);
  Box->PaintTo(b.Canvas(), 0, 0);
  const Integer button = Box->Width() - 2 - 17;
  Integer first = -1, last = -1;
  for (Integer x = 3; x < button; ++x)
    for (Integer y = 4; y < Box->Height() - 4; ++y) {
      const TColor c = b.Canvas()->Pixels(x, y) & 0xFFFFFF;
      if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128) {
        if (first < 0) first = x;
        last = x;
      }
    }
  ASSERT_GE(first, 0);
  EXPECT_GE(last - first + 1, text - 3);  // the whole word, not cut at the field's end
  EXPECT_LT(last, button - 1);
}

// ---------------------------------------------------------------------------------------------
// The drop-down list, through the box's own mouse and keys.

struct WindowsComboDropDown : WindowsComboBox {
  std::vector<Integer> Changes;
  void SetUp() override {
    WindowsComboBox::SetUp();
    Box->SetStyle(csDropDownList);
    Box->SetItemIndex(1);
    Box->OnChange = [this](TObject*) { Changes.push_back(Box->ItemIndex()); };
    Form->Show();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Form->Active(); }));
    Focus(Box);
  }
  static void Focus(TWinControl* C) {
    C->SetFocus();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return C->Focused(); }));
  }
  void TearDown() override { Box->SetDroppedDown(false); }
  TWinControl* List() { return FindControl(Box->ListHandle()); }
  void Key(Word K, TShiftState S = {}) {
    InjectKey(Box, K, S, true);
    InjectKey(Box, K, S, false);
  }
  static void Click(TWinControl* W, TPoint P) {
    InjectMouse(W, WM_LBUTTONDOWN, ssLeft, P.X, P.Y);
    InjectMouse(W, WM_LBUTTONUP, {}, P.X, P.Y);
  }
  // The middle of item Index's row in the list's client area.
  TPoint ItemPoint(Integer Index) {
    const Integer h = Box->ItemHeight();
    return TPoint{10, (Index - GetScrollPos(Box->ListHandle(), SB_VERT)) * h + h / 2};
  }
  TPoint ArrowPoint() const { return TPoint{Box->Width() - 10, Box->Height() / 2}; }
  TPoint FieldPoint() const { return TPoint{20, Box->Height() / 2}; }
};

TEST_F(WindowsComboDropDown, OpensByPressOnTheBoxOrItsArrowAltArrowsAndF4) {
  const Word F4 = VK_F1 + 3;
  struct Case {
    const char* Name;
    TComboBoxStyle Style;
    std::function<void(WindowsComboDropDown&)> Act;
    bool Opens;
  } cases[] = {
      {.Name = "press on a list's field", .Style = csDropDownList,
       .Act = [](WindowsComboDropDown& t) { InjectMouse(t.Box, WM_LBUTTONDOWN, ssLeft, t.FieldPoint().X, t.FieldPoint().Y); },
       .Opens = true},
      {.Name = "click on a list's field", .Style = csOwnerDrawFixed,
       .Act = [](WindowsComboDropDown& t) { Click(t.Box, t.FieldPoint()); }, .Opens = true},
      {.Name = "click on the arrow of a text field", .Style = csDropDown,
       .Act = [](WindowsComboDropDown& t) { Click(t.Box, t.ArrowPoint()); }, .Opens = true},
      {.Name = "click on a text field", .Style = csDropDown,
       .Act = [](WindowsComboDropDown& t) { Click(t.Box, t.FieldPoint()); }, .Opens = false},
      {.Name = "Alt+Down", .Style = csDropDownList, .Act = [](WindowsComboDropDown& t) { t.Key(VK_DOWN, ssAlt); },
       .Opens = true},
      {.Name = "Alt+Up", .Style = csDropDown, .Act = [](WindowsComboDropDown& t) { t.Key(VK_UP, ssAlt); },
       .Opens = true},
      {.Name = "F4", .Style = csOwnerDrawFixed, .Act = [F4](WindowsComboDropDown& t) { t.Key(F4); }, .Opens = true},
      {.Name = "Down", .Style = csDropDownList, .Act = [](WindowsComboDropDown& t) { t.Key(VK_DOWN); },
       .Opens = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Box->SetStyle(c.Style);
    Box->SetItemIndex(1);
    Changes.clear();
    c.Act(*this);
    ASSERT_EQ(Box->DroppedDown(), c.Opens);
    if (!c.Opens) {
      if (c.Style == csDropDownList) {
        EXPECT_EQ(Box->ItemIndex(), 2);  // plain Down moves the selection
      }
      continue;
    }
    EXPECT_TRUE(Changes.empty());
    TWinControl* list = List();
    ASSERT_NE(list, nullptr);
    // Under the box, as wide as the box, one row per item with the current one highlighted.
    const TPoint below = Box->ClientToScreen(TPoint{0, Box->Height()});
    EXPECT_EQ(list->Left(), below.X);
    EXPECT_EQ(list->Top(), below.Y);
    EXPECT_EQ(list->Width(), Box->Width());
    EXPECT_EQ(list->ClientHeight(), 4 * Box->ItemHeight());
    EXPECT_FALSE(IsScrollBarVisible(Box->ListHandle(), SB_VERT));
    Box->SetDroppedDown(false);
    EXPECT_EQ(Box->ItemIndex(), 1);
  }
}

TEST_F(WindowsComboDropDown, AClickOnAnItemOrEnterChoosesItAndReportsOnce) {
  // A click on an item.
  Click(Box, FieldPoint());
  ASSERT_TRUE(Box->DroppedDown());
  Click(List(), ItemPoint(3));
  EXPECT_FALSE(Box->DroppedDown());
  EXPECT_EQ(Box->ItemIndex(), 3);
  EXPECT_EQ(Box->Text(), "delta");
  EXPECT_EQ(Changes, std::vector<Integer>{3});

  // Keys move the highlight only; Enter chooses it, and reaches no default button.
  auto* ok = new TButton(Form.get());
  ok->SetParent(Form.get());
  ok->SetBounds(10, 150, 75, 25);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(Box->DroppedDown());
  Key(VK_HOME);
  Key(VK_DOWN);
  EXPECT_EQ(Box->ItemIndex(), 3);
  Key(VK_RETURN);
  EXPECT_FALSE(Box->DroppedDown());
  EXPECT_EQ(Box->ItemIndex(), 1);
  EXPECT_EQ(Changes, (std::vector<Integer>{3, 1}));
  EXPECT_EQ(Form->ModalResult(), mrNone);

  // Choosing the item that is selected already reports nothing; F4 chooses like Enter.
  Key(VK_F1 + 3);
  Key(VK_F1 + 3);
  EXPECT_FALSE(Box->DroppedDown());
  EXPECT_EQ(Changes.size(), 2u);

  // Pressed on the box, dragged and released over an item: that item.
  InjectMouse(Box, WM_LBUTTONDOWN, ssLeft, FieldPoint().X, FieldPoint().Y);
  ASSERT_TRUE(Box->DroppedDown());
  const TPoint onItem = Box->ScreenToClient(List()->ClientToScreen(ItemPoint(2)));
  InjectMouse(Box, WM_MOUSEMOVE, ssLeft, onItem.X, onItem.Y);
  InjectMouse(Box, WM_LBUTTONUP, {}, onItem.X, onItem.Y);
  EXPECT_FALSE(Box->DroppedDown());
  EXPECT_EQ(Box->ItemIndex(), 2);
  EXPECT_EQ(Changes, (std::vector<Integer>{3, 1, 2}));
}

TEST_F(WindowsComboDropDown, EscapeAClickOutsideOrLosingTheFocusLeaveTheSelection) {
  auto* cancel = new TButton(Form.get());
  cancel->SetParent(Form.get());
  cancel->SetBounds(100, 150, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  Integer clicks = 0;
  cancel->OnClick = [&](TObject*) { ++clicks; };
  struct Case {
    const char* Name;
    std::function<void(WindowsComboDropDown&)> Close;
  } cases[] = {
      {.Name = "Escape", .Close = [](WindowsComboDropDown& t) { t.Key(VK_ESCAPE); }},
      {.Name = "a click on another control",
       .Close =
           [&](WindowsComboDropDown& t) {
             // The press that closes the list goes on to the control under it.
             Click(cancel, TPoint{10, 10});
             EXPECT_EQ(clicks, 1);
             clicks = 0;
             t.Form->SetModalResult(mrNone);
           }},
      {.Name = "a click on the form", .Close = [](WindowsComboDropDown& t) { Click(t.Form.get(), TPoint{200, 100}); }},
      {.Name = "a click on the box", .Close = [](WindowsComboDropDown& t) { Click(t.Box, t.FieldPoint()); }},
      {.Name = "a right click in the list",
       .Close = [](WindowsComboDropDown& t) {
         // Right presses inside do nothing; the list closes on the next press outside.
         InjectMouse(t.List(), WM_RBUTTONDOWN, ssRight, t.ItemPoint(0).X, t.ItemPoint(0).Y);
         ASSERT_TRUE(t.Box->DroppedDown());
         InjectMouse(t.List(), WM_RBUTTONDOWN, ssRight, -5, -5);
       }},
      {.Name = "the focus leaving", .Close = [&](WindowsComboDropDown&) { Focus(cancel); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Focus(Box);
    Key(VK_F1 + 3);
    ASSERT_TRUE(Box->DroppedDown());
    Key(VK_DOWN);
    Key(VK_DOWN);
    InjectMouse(List(), WM_MOUSEMOVE, {}, ItemPoint(0).X, ItemPoint(0).Y);
    c.Close(*this);
    EXPECT_FALSE(Box->DroppedDown());
    EXPECT_EQ(Box->ItemIndex(), 1);
  }
  EXPECT_TRUE(Changes.empty());
  // Escape did not reach the form's cancel button.
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(Form->ModalResult(), mrNone);
  // Closed, the box hands Escape on to the form again.
  Focus(Box);
  Key(VK_ESCAPE);
  EXPECT_EQ(clicks, 1);
}

// More items than DropDownCount: the list shows DropDownCount rows with a scroll bar, scrolled to
// the selected item, and a click picks the item of the row it lands on.
TEST_F(WindowsComboDropDown, ALongListScrollsAndOpensAboveTheBoxWithoutRoomBelow) {
  Box->Items()->Clear();
  for (Integer i = 0; i < 20; ++i) Box->Items()->Add("item " + std::to_string(i));
  Box->SetDropDownCount(5);
  Box->SetItemIndex(12);
  Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(Box->DroppedDown());
  const HWND list = Box->ListHandle();
  EXPECT_TRUE(IsScrollBarVisible(list, SB_VERT));
  EXPECT_EQ(List()->ClientHeight(), 5 * Box->ItemHeight());
  const Integer top = GetScrollPos(list, SB_VERT);
  EXPECT_LE(top, 12);
  EXPECT_GT(top + 5, 12);
  // The highlight scrolls along with the keys, past the last row shown.
  Key(VK_END);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 15);
  Click(List(), ItemPoint(16));
  EXPECT_EQ(Box->ItemIndex(), 16);
  EXPECT_EQ(Changes, std::vector<Integer>{16});
  // The wheel scrolls the open list without choosing.
  Key(VK_DOWN, ssAlt);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 12);  // the chosen item on the last row
  InjectMouseWheel(List(), 3 * WHEEL_DELTA, {}, 10, 10);
  InjectMouseWheel(List(), -WHEEL_DELTA, {}, 10, 10);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 12 - 9 + 3);
  EXPECT_EQ(Box->ItemIndex(), 16);
  Key(VK_ESCAPE);

  // Near the bottom of the screen the list opens above the box.
  const TRect area = Screen->MonitorFromPoint(Box->ClientToScreen(TPoint{0, 0})).WorkareaRect;
  Form->SetBounds(10, area.Bottom - 60, 240, 60);
  Box->SetTop(5);
  Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(Box->DroppedDown());
  const TPoint boxTop = Box->ClientToScreen(TPoint{0, 0});
  EXPECT_EQ(List()->Top() + List()->Height(), boxTop.Y);
  EXPECT_EQ(List()->ClientHeight(), 5 * Box->ItemHeight());
}

// The list's window is tied to the box's top-level window (so that a modal dialog does not block
// it) without belonging to it: recreating that window leaves the list's whole, and it opens again.
TEST_F(WindowsComboDropDown, TheListOpensAgainAfterItsFormsWindowWasRecreated) {
  Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(Box->DroppedDown());
  Form->RecreateWnd();
  EXPECT_FALSE(Box->DroppedDown());
  Focus(Box);
  Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(Box->DroppedDown());
  Click(List(), ItemPoint(0));
  EXPECT_EQ(Box->ItemIndex(), 0);
  EXPECT_EQ(Changes, std::vector<Integer>{0});
}

TEST_F(WindowsComboDropDown, TheWheelOverTheClosedBoxMovesTheSelection) {
  InjectMouseWheel(Box, -WHEEL_DELTA, {}, 10, 10);
  EXPECT_EQ(Box->ItemIndex(), 2);
  InjectMouseWheel(Box, -2 * WHEEL_DELTA, {}, 10, 10);
  EXPECT_EQ(Box->ItemIndex(), 3);  // the last item stops it
  InjectMouseWheel(Box, WHEEL_DELTA, {}, 10, 10);
  EXPECT_EQ(Box->ItemIndex(), 2);
  EXPECT_FALSE(Box->DroppedDown());
  EXPECT_EQ(Changes, (std::vector<Integer>{2, 3, 2}));
}

// The owner-drawn styles draw the list's items through OnDrawItem as they draw the field: into
// Canvas (the list's meanwhile), the highlighted item selected, no field state.
TEST_F(WindowsComboDropDown, AnOwnerDrawnListDrawsItsItemsThroughOnDrawItem) {
  Box->SetStyle(csOwnerDrawFixed);
  Box->SetItemHeight(20);
  const TColor colours[] = {clRed, clLime, clBlue, clYellow};
  struct Call {
    Integer Index;
    TRect Rect;
    TOwnerDrawState State;
  };
  std::vector<Call> calls;
  Box->OnDrawItem = [&](TWinControl*, Integer Index, TRect R, TOwnerDrawState State) {
    calls.push_back({Index, R, State});
    TCanvas* c = Box->Canvas();
    c->Brush()->SetColor(State.Contains(odSelected) ? clBlack : colours[Index]);
    c->FillRect(R);
  };
  Click(Box, FieldPoint());
  ASSERT_TRUE(Box->DroppedDown());
  calls.clear();
  List()->Repaint();
  std::vector<Call> items;
  for (const Call& c : calls)
    if (!c.State.Contains(odComboBoxEdit)) items.push_back(c);
  ASSERT_EQ(items.size(), 4u);
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(items[size_t(i)].Index, i);
    EXPECT_EQ(items[size_t(i)].Rect.Top, 20 * i);
    EXPECT_EQ(items[size_t(i)].Rect.Height(), 20);
    EXPECT_EQ(items[size_t(i)].State.Contains(odSelected), i == 1);
  }
  TBitmap b(List()->Width(), List()->Height(), pf32bit);
  List()->PaintTo(b.Canvas(), 0, 0);
  const Integer left = (List()->Height() - List()->ClientHeight()) / 2;  // past the frame
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(b.Canvas()->Pixels(left + 5, left + 20 * i + 10) & 0xFFFFFF, TColor(i == 1 ? clBlack : colours[i]))
        << "row " << i;
  }
  // Hovering moves the highlight to the item under the pointer.
  InjectMouse(List(), WM_MOUSEMOVE, {}, 5, 65);
  List()->PaintTo(b.Canvas(), 0, 0);
  EXPECT_EQ(b.Canvas()->Pixels(left + 5, left + 70) & 0xFFFFFF, TColor(clBlack));
  EXPECT_EQ(b.Canvas()->Pixels(left + 5, left + 30) & 0xFFFFFF, TColor(clLime));
}

// Through the real pointer: a click on another control or on the form's menu bar while the list is
// dropped down closes the list and reaches what it was made on whole, press and release, however
// soon the release follows the press; one on the box only closes the list.
TEST(WindowsOnScreen, AClickThatClosesADroppedDownListReachesTheControlUnderIt) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  auto xdo = [](const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; };
  auto middle = [](TControl* C) {
    const TPoint p = C->ClientToScreen(TPoint{C->Width() / 2, C->Height() / 2});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  };
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 40, 320, 220);
  auto* menu = new TMainMenu(&form);
  auto* help = new TMenuItem(&form);
  help->SetCaption("&Help");
  menu->Items()->Add(help);
  form.SetMenu(menu);
  auto* box = new TComboBox(&form);
  box->SetParent(&form);
  box->SetBounds(10, 10, 150, 24);
  box->SetStyle(csDropDownList);
  box->Items()->SetCommaText("alpha,beta,gamma,delta");
  // Beside the list, not under it.
  auto* pad = new TPanel(&form);
  pad->SetParent(&form);
  pad->SetBounds(180, 10, 100, 60);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(180, 100, 80, 30);
  std::string pads;
  int clicks = 0, moves = 0, helps = 0;
  help->OnClick = [&](TObject*) { ++helps; };
  pad->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { pads += "down "; };
  pad->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { pads += "up "; };
  pad->OnMouseMove = [&](TObject*, TShiftState, Integer, Integer) { ++moves; };
  button->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return form.Active(); }, kWait));
  auto drop = [&] {
    xdo("mousemove " + middle(box) + " mousedown 1 mouseup 1");
    return zvtest::PumpUntil([&] { return box->DroppedDown(); }, kWait);
  };
  std::string want;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(drop());
    xdo("mousemove " + middle(pad) + " mousedown 1 mouseup 1");
    want += "down up ";
    EXPECT_TRUE(zvtest::PumpUntil([&] { return pads == want; }, kWait)) << "try " << i << ": the pad got " << pads;
    EXPECT_FALSE(box->DroppedDown());
    ASSERT_TRUE(drop());
    xdo("mousemove " + middle(button) + " mousedown 1 mouseup 1");
    EXPECT_TRUE(zvtest::PumpUntil([&] { return clicks == i + 1; }, kWait)) << "try " << i << ": the click was lost";
    EXPECT_FALSE(box->DroppedDown());
    ASSERT_TRUE(drop());
    TRect bar;
    ASSERT_TRUE(GetMenuItemRect(help, bar));
    xdo("mousemove " + std::to_string((bar.Left + bar.Right) / 2) + " " + std::to_string((bar.Top + bar.Bottom) / 2) +
        " mousedown 1 mouseup 1");
    EXPECT_TRUE(zvtest::PumpUntil([&] { return helps == i + 1; }, kWait))
        << "try " << i << ": the bar's click was lost";
    EXPECT_FALSE(box->DroppedDown());
  }
  // On the box the press only closes the list: the pointer then reaches the pad, which an open
  // list would hold.
  ASSERT_TRUE(drop());
  moves = 0;
  xdo("mousemove " + middle(box) + " mousedown 1 mouseup 1 mousemove " + middle(pad));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return moves > 0; }, kWait)) << "the list opened again";
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(pads, want);
}

// Through the real pointer, press and release back to back: a click on the box itself while its
// list is dropped only closes the list, as on a native box: the box gets neither its press, nor
// the moves made while it is held, nor its release, on the field or the button, with either
// button, editable or not, on a form or in a modal dialog. A double click there closes the list
// and drops it again, the box getting one plain click. The click that drops the list gives the
// box press and release.
TEST(WindowsOnScreen, AClickOnTheBoxThatClosesItsListGivesTheBoxNothing) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  auto xdo = [](const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; };
  auto at = [](TControl* C, Integer X) {
    const TPoint p = C->ClientToScreen(TPoint{X, C->Height() / 2});
    return "mousemove " + std::to_string(p.X) + " " + std::to_string(p.Y) + " ";
  };
  // Tries rounds of clicks on a box and a pad beside it on Form, once it is active.
  auto drive = [&](TForm& Form, int Tries) {
    auto* box = new TComboBox(&Form);
    box->SetParent(&Form);
    box->SetBounds(10, 10, 150, 24);
    box->Items()->SetCommaText("alpha,beta,gamma,delta");
    auto* pad = new TPanel(&Form);
    pad->SetParent(&Form);
    pad->SetBounds(180, 10, 100, 60);
    std::string log;
    auto note = [&](const char* What, TMouseButton B, TShiftState S) {
      log += std::string(What) + (B == mbRight ? "R" : "") + (S.Contains(ssDouble) ? "2" : "") + " ";
    };
    box->OnMouseDown = [&](TObject*, TMouseButton B, TShiftState S, Integer, Integer) { note("down", B, S); };
    box->OnMouseUp = [&](TObject*, TMouseButton B, TShiftState S, Integer, Integer) { note("up", B, S); };
    box->OnMouseMove = [&](TObject*, TShiftState S, Integer, Integer) {
      if (S.Contains(ssLeft)) log += "move ";
    };
    pad->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { log += "pad "; };
    ASSERT_TRUE(zvtest::PumpUntilShown([&] { return Form.Active(); }, kWait));
    const std::string field = at(box, 20), button = at(box, box->Width() - 8);
    struct {
      const char* Name;
      std::string Close;  // made on the box while its list is dropped
    } closings[] = {
        {"field", field + "mousedown 1 mouseup 1"},
        {"button", button + "mousedown 1 mouseup 1"},
        {"held, with moves", field + "mousedown 1 sleep 0.05 mousemove_relative 4 0 mousemove_relative 4 0 mouseup 1"},
        {"right button", button + "mousedown 3 mouseup 3"},
    };
    std::string want;
    for (TComboBoxStyle style : {csDropDownList, csDropDown}) {
      box->SetStyle(style);
      for (int i = 0; i < Tries; ++i) {
        for (const auto& c : closings) {
          xdo(button + "mousedown 1 mouseup 1");
          want += "down up ";
          EXPECT_TRUE(zvtest::PumpUntil([&] { return box->DroppedDown() && log.size() >= want.size(); }, kWait));
          ASSERT_EQ(log, want) << "style " << int(style) << ", try " << i << ", dropping before: " << c.Name;
          xdo(c.Close);
          EXPECT_TRUE(zvtest::PumpUntil([&] { return !box->DroppedDown(); }, kWait)) << c.Name;
        }
        // A double click on the dropped box: its first click closes the list, and its second,
        // which the box gets as a plain click, drops it again. (Dropped by the keyboard, so that
        // the first click pairs with no click before it.)
        xdo("key alt+Down");
        EXPECT_TRUE(zvtest::PumpUntil([&] { return box->DroppedDown(); }, kWait));
        xdo(button + "mousedown 1 mouseup 1 mousedown 1 mouseup 1");
        want += "down up ";
        EXPECT_TRUE(zvtest::PumpUntil([&] { return log.size() >= want.size(); }, kWait));
        ASSERT_EQ(log, want) << "style " << int(style) << ", try " << i << ", a double click";
        EXPECT_TRUE(box->DroppedDown());
        xdo(button + "mousedown 1 mouseup 1");
        EXPECT_TRUE(zvtest::PumpUntil([&] { return !box->DroppedDown(); }, kWait));
      }
    }
    // Whatever the box was still to get comes before the pad's release.
    xdo(at(pad, 50) + "mousedown 1 mouseup 1");
    want += "pad ";
    EXPECT_TRUE(zvtest::PumpUntil([&] { return log.size() >= want.size(); }, kWait));
    EXPECT_EQ(log, want);
    box->OnMouseDown = box->OnMouseUp = nullptr;
    box->OnMouseMove = nullptr;
    pad->OnMouseUp = nullptr;
  };
  {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(40, 40, 320, 220);
    form.Show();
    drive(form, 5);
  }
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(100, 100, 320, 220);
  bool ran = false;
  dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_USER + 5, 0, 0); };
  dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg != WM_USER + 5) return dialog.WndProc(M);
    ran = true;
    drive(dialog, 2);
    dialog.SetModalResult(mrOk);
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_TRUE(ran);
}

}  // namespace
