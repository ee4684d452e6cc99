// The tool button: layouts, the drop-down width, toggle groups and the gradient face.
#include <gtest/gtest.h>

#include "ActnList.h"
#include "Forms.h"
#include "KvToolBtn.h"
#include "KvFrameController.h"
#include "Menus.h"
#include "core/MonotonicClock.h"
#include "PropRegistry.h"
#include "kvtest.h"
#include "zvtestsupport.h"


// Builds tool buttons on a borderless form and checks their layout, state, events and pixels.
// Setters and CalcLayout are called directly, while clicks and keys are injected at the form, so
// they take the route of real input. The form made in SetUp owns the buttons, which live until the
// fixture goes. Tests that look at the face send a mouse-enter message first and then read single
// pixels from a picture of the whole form.
class KvToolButton : public ::testing::Test {
 protected:
  // Without a border the client area starts at the form's corner, so button bounds, injected mouse
  // points and pixels in Shot's bitmap share one origin.
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->SetColor(clWhite);
    Form->HandleNeeded();
    Form->Show();
  }
  // The form owns the button, so the plain pointer must not outlive the form.
  TKvToolButton* Button(Integer X, Integer Y, Integer W = 25, Integer H = 25) {
    auto* b = new TKvToolButton(Form.get());
    b->SetParent(Form.get());
    b->SetBounds(X, Y, W, H);
    return b;
  }
  // Repaints first so that pending changes are in the picture, then draws the control into a
  // 24-bit bitmap of the same size, where colours can be compared exactly.
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  // The point is in form coordinates: 15, 15 lands 5 pixels inside a button placed at 10, 10.
  void Click(Integer X, Integer Y) {
    InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, X, Y);
    InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, X, Y);
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvToolButton, GlyphAboveTheCaptionAndACaptionWithoutGlyph) {
  TImageList images(nullptr);
  images.SetSize(40, 40);
  TKvToolButton* b = Button(0, 0, 99, 65);
  b->SetImages(&images);
  b->SetLayout(blGlyphTop);
  b->SetShowCaption(true);
  b->SetCaption("Open");
  TRect g, t;
  b->CalcLayout(g, t);
  Integer th = t.Height();
  // The face is 2 pixels in from each side, so the glyph is centred in 99 - 4 = 95: 2 + (95 - 40)
  // / 2 = 29.
  EXPECT_EQ(g.Left, 29);
  EXPECT_EQ(g.Top, 2 + (61 - (40 + 4 + th)) / 2);
  EXPECT_EQ(t.Top, g.Top + 44);
  // The text height depends on the font. With 13 the block is 40 + 4 + 13 = 57 high, so the glyph
  // starts at 2 + (61 - 57) / 2 = 4 and the text at 4 + 44 = 48.
  if (th == 13) {
    EXPECT_EQ(g.Top, 4);
    EXPECT_EQ(t.Top, 48);
  }
  TKvToolButton* c = Button(100, 0, 99, 30);
  c->SetShowCaption(true);
  c->SetCaption("Zoom");
  c->CalcLayout(g, t);
  Integer centred = 2 + (95 - t.Width()) / 2;
  // Text plus gap is centred as one block, which starts 2 pixels further left; the gap of 4 then
  // puts the text 2 to the right of the true centre.
  EXPECT_EQ(t.Left, centred + 2);  // the 4-pixel gap stays in the sum
  c->SetCaption("");
  c->CalcLayout(g, t);
  // The rectangle still held the place of "Zoom", so CalcLayout has to clear it for an empty
  // caption.
  EXPECT_EQ(t, TRect{});
}

TEST_F(KvToolButton, DropDownStyleWidensAndLeavesTheGroup) {
  TKvToolButton* b = Button(0, 0);
  // The group is set first so that the change of style has one to clear. It stays 0 after the
  // return to a plain button, which is why SetDown has no effect below.
  b->SetGroupIndex(3);
  b->SetToolStyle(tsDropDown);
  EXPECT_EQ(b->Width(), 39);
  EXPECT_EQ(b->GroupIndex(), 0);
  b->SetToolStyle(tsButton);
  EXPECT_EQ(b->Width(), 25);
  b->SetDown(true);  // not grouped: never Down
  EXPECT_FALSE(b->Down());
}

TEST_F(KvToolButton, ADownButtonOfAGroupStaysDownAndRaisesNoClick) {
  TKvToolButton* a = Button(10, 10);
  TKvToolButton* b = Button(40, 10);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  int clicks = 0;
  a->OnClick = [&](TObject*) { ++clicks; };
  Click(15, 15);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(clicks, 1);
  // Without AllowAllUp a second click can't release the button, and since nothing changes OnClick
  // stays silent.
  Click(15, 15);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(clicks, 1);
  Click(45, 15);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
}

TEST_F(KvToolButton, CustomGradientFaceSwapsWhilePressed) {
  TKvToolButton* b = Button(10, 10, 40, 40);
  b->SetVisualStyle(vsGradient);
  b->SetGradientColorStyle(gcsCustom);
  b->SetSelectionColorStart(clYellow);
  b->SetSelectionColorStop(clBlue);
  b->SetSelectionFrameColor(clRed);
  b->Perform(CM_MOUSEENTER);
  auto s = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*s, 10, 30), clRed);
  // The button covers rows 10 to 49 and the frame takes the outermost, so 11 and 48 are the first
  // and last gradient rows. They may be a step off the end colours, hence the tolerance.
  EXPECT_TRUE(zvtest::ColorsNear(kvtest::Px(*s, 30, 11), clYellow, 16));
  EXPECT_TRUE(zvtest::ColorsNear(kvtest::Px(*s, 30, 48), clBlue, 16));
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 30, 30);
  s = Shot(Form.get());
  EXPECT_TRUE(zvtest::ColorsNear(kvtest::Px(*s, 30, 11), clBlue, 16));
  EXPECT_TRUE(zvtest::ColorsNear(kvtest::Px(*s, 30, 48), clYellow, 16));
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 30, 30);
  b->SetTransparent(false);
  b->SetColor(clLime);
  b->Perform(CM_MOUSEENTER);
  s = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*s, 30, 30), clLime);  // a plain face inside the frame
  EXPECT_EQ(kvtest::Px(*s, 10, 30), clRed);
}

uint64_t gFakeTicks = 0;
// Time stands still throughout the test, so a press after a menu closes comes zero ticks later.
uint64_t FakeTicks() { return gFakeTicks; }

TEST_F(KvToolButton, DropDownMenuOpensFromTheArrowAndTheClosingPressDoesNotReopenIt) {
  // The closing press is told apart by time: a clock of the test's own keeps that exact on a
  // busy machine.
  gFakeTicks = 1000000;
  SetTickCount64Source(FakeTicks);
  // A destructor puts the real clock back even when a failed ASSERT leaves the test early.
  struct TRestoreClock {
    ~TRestoreClock() { SetTickCount64Source(nullptr); }
  } restore;
  TKvToolButton* b = Button(10, 10);
  b->SetToolStyle(tsDropDown);  // 39 wide: arrow part from x = 25
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  auto* menu = new TPopupMenu(Form.get());
  std::vector<std::string> log;
  for (const char* c : {"&Alpha", "&Beta"}) {
    auto* i = new TMenuItem(menu);
    i->SetCaption(c);
    // The caption pointer is captured by value because the loop variable is gone by the time an
    // item is chosen.
    i->OnClick = [&log, c](TObject*) { log.push_back(c); };
    menu->Items()->Add(i);
  }
  b->SetDropDownMenu(menu);
  TObject* dropSender = nullptr;
  b->OnDropDown = [&](TObject* s) { dropSender = s; };

  Click(15, 15);  // the main part of a split button clicks
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(MenuActive());

  // On the form x 40 is 30 inside the button, past the 25 where the arrow part begins. The menu
  // opens on the press, without waiting for the release.
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);
  ASSERT_TRUE(MenuActive());
  // The event's sender is the menu; the button is found through PopupComponent.
  EXPECT_EQ(dropSender, menu);
  EXPECT_EQ(menu->PopupComponent(), b);
  EXPECT_EQ(b->State(), tbsDroppedDown);
  TRect r;
  ASSERT_TRUE(GetMenuItemRect(menu->Items()->Items(0), r));
  TPoint below = b->ClientToScreen(TPoint{0, b->Height()});
  EXPECT_GE(r.Top, below.Y);
  EXPECT_LE(r.Top, below.Y + MenuPopupBorder + 2);
  InjectKey(Form.get(), VK_ESCAPE, {}, true);
  InjectKey(Form.get(), VK_ESCAPE, {}, false);
  ASSERT_FALSE(MenuActive());
  EXPECT_EQ(b->State(), tbsUp);
  EXPECT_EQ(clicks, 1);

  // A press on the arrow right after the menu closed is the closing press: no reopening, and
  // the next one opens it again.
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);
  EXPECT_FALSE(MenuActive());
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 40, 15);
  // The clock hasn't moved, so it is the swallowed press that ends the guard, not elapsed time.
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);
  ASSERT_TRUE(MenuActive());
  InjectKey(Form.get(), VK_DOWN, {}, true);
  InjectKey(Form.get(), VK_RETURN, {}, true);
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(log, std::vector<std::string>{"&Alpha"});
  EXPECT_EQ(clicks, 1);

  // A menu without items is not shown; a removed menu is forgotten.
  auto* empty = new TPopupMenu(Form.get());
  b->SetDropDownMenu(empty);
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(b->State(), tbsUp);
  delete empty;
  EXPECT_EQ(b->DropDownMenu(), nullptr);

  // A menu freed while it is open closes and leaves the button up.
  b->SetDropDownMenu(menu);
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);  // still the guard after the choice
  EXPECT_FALSE(MenuActive());
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 40, 15);
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 40, 15);
  ASSERT_TRUE(MenuActive());
  // The button is still held down here, so it must drop its pointer to the menu and go up without
  // waiting for the release.
  delete menu;
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(b->DropDownMenu(), nullptr);
  EXPECT_EQ(b->State(), tbsUp);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 40, 15);
}

TEST_F(KvToolButton, AnActionSuppliesCaptionDownAndImageAndRunsOnClick) {
  TAction action(nullptr);
  action.SetCaption("Zoom");
  action.SetImageIndex(2);
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  TKvToolButton* b = Button(10, 10);
  b->SetGroupIndex(1);
  // In a group that allows all up, the button can follow the action's Checked state and a click
  // can release it again.
  b->SetAllowAllUp(true);
  b->SetAction(&action);
  EXPECT_EQ(b->Caption(), "Zoom");
  EXPECT_EQ(b->ImageIndex(), 2);
  EXPECT_FALSE(b->Down());
  action.SetChecked(true);
  EXPECT_TRUE(b->Down());
  action.SetImageIndex(4);
  EXPECT_EQ(b->ImageIndex(), 4);
  Click(15, 15);  // no handler of its own: the action runs
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(b->Down());

  // A drop-down button with an action is split: its main part clicks.
  TKvToolButton* d = Button(50, 10);
  d->SetToolStyle(tsDropDown);
  d->SetAction(&action);
  Click(55, 15);
  EXPECT_EQ(runs, 2);

  // Assigned to an action, the button hands back its state.
  b->SetDown(true);
  // This replaces the 4 taken from the action, so the copy must receive the button's present
  // values, not those of the first action.
  b->SetImageIndex(7);
  b->SetHint("Magnify");
  TAction copy(nullptr);
  copy.Assign(b);
  EXPECT_TRUE(copy.Checked());
  EXPECT_EQ(copy.ImageIndex(), 7);
  EXPECT_EQ(copy.Caption(), "Zoom");
  EXPECT_EQ(copy.Hint(), "Magnify");
}

TEST_F(KvToolButton, OlderFormsSetTheSelectionColoursAndTheGradientLook) {
  InstallKvControls();
  TKvToolButton* b = Button(10, 10);
  SetStrProp(b, "GradientColorStart", "clRed");
  SetStrProp(b, "GradientColorStop", "$00112233");
  // -16777201 is -16777216 + 15, or $FF00000F: the system colour mark with the index of the button
  // face.
  SetStrProp(b, "FrameColor", "-16777201");  // an integer: clBtnFace
  EXPECT_EQ(b->SelectionColorStart(), clRed);
  EXPECT_EQ(b->SelectionColorStop(), 0x00112233);
  EXPECT_EQ(b->SelectionFrameColor(), clBtnFace);
  EXPECT_THROW(SetStrProp(b, "FrameColor", "clNoSuchColour"), EConvertError);
  // The old yes-or-no property selects a visual style: 0 gives vsWinXP and 1 gives vsGradient.
  SetOrdProp(b, "UseGradients", 0);
  EXPECT_EQ(b->VisualStyle(), vsWinXP);
  SetOrdProp(b, "UseGradients", 1);
  EXPECT_EQ(b->VisualStyle(), vsGradient);
  SetOrdProp(b, "ThemeAware", 1);  // read and dropped
  SetOrdProp(b, "GradientColorDefault", 1);
  EXPECT_FALSE(IsPublishedProp(b, "UseGradients"));  // never written back
}
