// Check boxes and radio buttons: groups, toggling, read-only rules, keys, glyph strips, the
// radio's edge smoothing, classic frame controls and the transparent background cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActnList.h"
#include "Forms.h"
#include "FrameControls.h"
#include "KvRadChk.h"
#include "PropRegistry.h"
#include "kvtest.h"
#include "zvtestsupport.h"


class KvRadChk : public ::testing::Test {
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
  template <class T>
  T* Make(Integer Y, const char* Caption = "Option") {
    auto* c = new T(Form.get());
    c->SetParent(Form.get());
    c->SetBounds(10, Y, 120, 17);
    c->SetCaption(Caption);
    return c;
  }
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  // Activates the form (asynchronous on the toolkit) by focusing a control of it; later focus
  // changes inside the active form are immediate.
  static void Activate(TWinControl* C) {
    C->SetFocus();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return C->Focused(); }));
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvRadChk, CheckingOneRadioUnchecksTheOthersWithOneClick) {
  TKvRadioButton* r[3] = {Make<TKvRadioButton>(10), Make<TKvRadioButton>(30), Make<TKvRadioButton>(50)};
  int clicks[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) r[i]->OnClick = [&clicks, i](TObject*) { ++clicks[i]; };
  r[0]->SetChecked(true);
  r[1]->SetChecked(true);
  Activate(r[1]);
  EXPECT_FALSE(r[0]->Checked());
  EXPECT_TRUE(r[1]->Checked());
  EXPECT_TRUE(r[1]->TabStop());
  EXPECT_FALSE(r[0]->TabStop());
  r[1]->SetChecked(true);
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(clicks[1], 1);
  EXPECT_EQ(clicks[2], 0);
  // A click (press and release inside) checks the third one through the toggle.
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 15, 55);
  EXPECT_FALSE(r[2]->Checked());  // not by the focus that the press gave
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 15, 55);
  EXPECT_TRUE(r[2]->Checked());
  EXPECT_FALSE(r[1]->Checked());
}

// The arrows move the focus from control to control, tab stop or not, and the radio button they
// reach is checked by the focus; only the focused control's key acts (Down on the check box
// never clicks a radio that lacks the focus).
TEST_F(KvRadChk, ArrowKeysMoveTheFocusAndCheckTheRadioTheyReach) {
  TKvCheckBox* box = Make<TKvCheckBox>(10, "Mirror");
  TKvRadioButton* r[3] = {Make<TKvRadioButton>(30, "Red"), Make<TKvRadioButton>(50, "Green"),
                          Make<TKvRadioButton>(70, "Blue")};
  std::vector<std::string> log;
  for (TKvRadioButton* b : r) b->OnClick = [&log, b](TObject*) { log.push_back(b->Caption()); };
  r[2]->SetChecked(true);
  Activate(box);
  log.clear();
  struct {
    Word Key;
    TWinControl* Focused;
    TKvRadioButton* Checked;
    std::vector<std::string> Clicks;
  } steps[] = {
      {VK_DOWN, r[0], r[0], {"Red"}},     {VK_RIGHT, r[1], r[1], {"Green"}}, {VK_UP, r[0], r[0], {"Red"}},
      {VK_LEFT, box, r[0], {}},           {VK_LEFT, r[2], r[2], {"Blue"}},   {VK_DOWN, box, r[2], {}},
  };
  for (const auto& s : steps) {
    InjectKey(nullptr, s.Key, TShiftState{}, true);
    InjectKey(nullptr, s.Key, TShiftState{}, false);
    EXPECT_TRUE(s.Focused->Focused()) << "key " << s.Key;
    for (TKvRadioButton* b : r) EXPECT_EQ(b->Checked(), b == s.Checked) << "key " << s.Key << " " << b->Caption();
    EXPECT_EQ(log, s.Clicks) << "key " << s.Key;
    log.clear();
  }
  EXPECT_EQ(box->State(), cbUnchecked);
}

TEST_F(KvRadChk, AReadOnlyRadioTellsItsSiblingsOnceAndStaysUnchecked) {
  TKvRadioButton* a = Make<TKvRadioButton>(10);
  TKvRadioButton* b = Make<TKvRadioButton>(30);
  a->SetReadOnly(true);
  EXPECT_TRUE(b->ReadOnly());
  TKvCheckBox* other = Make<TKvCheckBox>(60);
  Activate(other);
  b->SetFocus();
  EXPECT_FALSE(b->Checked());
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 15, 15);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 15, 15);
  EXPECT_FALSE(a->Checked());
  b->SetReadOnly(false);
  EXPECT_FALSE(a->ReadOnly());
  b->SetFocus();
  a->SetFocus();  // reached by the keyboard: checked by the focus
  EXPECT_TRUE(a->Checked());
}

TEST_F(KvRadChk, CheckBoxCyclesAndKeysAndReadOnlyAccelerator) {
  TKvCheckBox* c = Make<TKvCheckBox>(10, "&Mirror");
  c->SetAllowGrayed(true);
  Activate(c);
  std::vector<TCheckBoxState> seen;
  c->OnClick = [&](TObject*) { seen.push_back(c->State()); };
  for (int i = 0; i < 3; ++i) {
    InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 15, 15);
    InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 15, 15);
  }
  EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbGrayed, cbChecked, cbUnchecked}));
  c->SetAllowGrayed(false);
  c->SetState(cbGrayed);  // always possible from code
  EXPECT_EQ(c->State(), cbGrayed);
  c->SetState(cbUnchecked);
  // Space down, Escape, Space up: no toggle.
  c->SetFocus();
  c->Perform(CN_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(c->PressedDisplay());
  c->Perform(CN_KEYDOWN, VK_ESCAPE, 0);
  c->Perform(CN_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(c->State(), cbUnchecked);
  c->Perform(CN_KEYDOWN, VK_SPACE, 0);
  c->Perform(CN_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(c->State(), cbChecked);
  // The accelerator toggles, but never a read-only box.
  EXPECT_EQ(c->Perform(CM_DIALOGCHAR, 'm', 0), 1);
  EXPECT_EQ(c->State(), cbUnchecked);
  c->SetReadOnly(true);
  c->Perform(CM_DIALOGCHAR, 'M', 0);
  EXPECT_EQ(c->State(), cbUnchecked);
}

TEST_F(KvRadChk, CustomStripsGiveTheGlyphSize) {
  auto strip = kvtest::Filled(78, 13, clRed);
  TKvRadioButton* r = Make<TKvRadioButton>(10);
  r->SetCustomGlyphs(strip.get());
  EXPECT_TRUE(r->UseCustomGlyphs());
  EXPECT_EQ(r->GlyphWidth(), 13);
  TKvCheckBox* c = Make<TKvCheckBox>(30);
  c->SetCustomGlyphs(strip.get());
  EXPECT_EQ(c->GlyphWidth(), 8);
  EXPECT_EQ(c->GlyphHeight(), 13);
  auto b = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*b, 10 + 4, 30 + 2 + 6), clRed);
}

TEST_F(KvRadChk, TransparentRadiosSmoothTheirEdgeOverTheParentsPicture) {
  Form->SetColor(clTeal);
  TKvRadioButton* t = Make<TKvRadioButton>(10);
  t->SetHotTrack(true);
  t->SetTransparent(true);
  t->SetFrameColor(clRed);
  TKvRadioButton* o = Make<TKvRadioButton>(40);
  o->SetHotTrack(true);
  o->SetFrameColor(clRed);
  o->SetColor(clTeal);
  auto b = Shot(Form.get());
  // (3, 0) of the glyph: 40/255 of the frame colour over what lay there.
  TColor tp = kvtest::Px(*b, 10 + 3, 10 + 2), op = kvtest::Px(*b, 10 + 3, 40 + 2);
  EXPECT_NE(tp, op);
  EXPECT_EQ(kvtest::Px(*b, 10 + 60, 10 + 15), clTeal);  // the parent shows through the caption area
}

TEST_F(KvRadChk, ClassicFrameControls) {
  auto b = kvtest::Filled(13, 13, clLime);
  ASSERT_TRUE(DrawFrameControl(b->Canvas(), TRect{0, 0, 13, 13}, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
  EXPECT_EQ(kvtest::Px(*b, 0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(kvtest::Px(*b, 12, 12), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(kvtest::Px(*b, 5, 8), ColorToRGB(clWindowText));  // the mark's lowest column
  EXPECT_EQ(kvtest::Px(*b, 9, 9), ColorToRGB(clWindow));
  DrawFrameControl(b->Canvas(), TRect{0, 0, 13, 13}, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_BUTTON3STATE);
  EXPECT_EQ(kvtest::Px(*b, 5, 8), ColorToRGB(clBtnShadow));
  EXPECT_EQ(kvtest::Px(*b, 9, 9), ColorToRGB(clBtnFace));
  auto r = kvtest::Filled(13, 13, clLime);
  DrawFrameControl(r->Canvas(), TRect{0, 0, 13, 13}, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  EXPECT_EQ(kvtest::Px(*r, 0, 0), clLime);  // outside the circle
  EXPECT_EQ(kvtest::Px(*r, 5, 5), ColorToRGB(clWindowText));
  EXPECT_EQ(kvtest::Px(*r, 3, 8), ColorToRGB(clWindow));
  auto f = kvtest::Filled(20, 10, clLime);
  TRect in = DrawButtonFace(f->Canvas(), TRect{0, 0, 20, 10}, false);
  EXPECT_EQ(in, (TRect{2, 2, 18, 8}));
  EXPECT_EQ(kvtest::Px(*f, 19, 9), ColorToRGB(cl3DDkShadow));
}

TEST_F(KvRadChk, ACheckedActionChecksWithoutAClickAndAClickRunsIt) {
  TAction action(nullptr);
  action.SetCaption("&Grid");
  int runs = 0;
  action.OnExecute = [&](TObject* s) {
    EXPECT_EQ(s, &action);
    ++runs;
  };
  TKvRadioButton* r = Make<TKvRadioButton>(10);
  TKvRadioButton* other = Make<TKvRadioButton>(30);
  other->SetChecked(true);
  r->SetAction(&action);
  EXPECT_EQ(r->Caption(), "&Grid");
  EXPECT_FALSE(r->Checked());
  action.SetChecked(true);  // the link: no click, so the action does not run
  EXPECT_TRUE(r->Checked());
  EXPECT_FALSE(other->Checked());
  EXPECT_EQ(runs, 0);
  action.SetEnabled(false);
  EXPECT_FALSE(r->Enabled());

  TKvCheckBox* c = Make<TKvCheckBox>(50);
  TAction toggle(nullptr);
  c->SetAction(&toggle);
  int toggles = 0;
  toggle.OnExecute = [&](TObject*) { ++toggles; };
  Activate(c);
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 15, 55);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 15, 55);
  EXPECT_TRUE(c->Checked());
  EXPECT_EQ(toggles, 1);  // a click without its own handler runs the action
  int own = 0;
  c->OnClick = [&](TObject*) { ++own; };
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 15, 55);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 15, 55);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(toggles, 1);
}

TEST_F(KvRadChk, OlderFormsFlatTurnsOnHotTracking) {
  InstallKvControls();
  TKvCheckBox* c = Make<TKvCheckBox>(10);
  SetOrdProp(c, "Flat", 1);
  EXPECT_TRUE(c->HotTrack());
  SetOrdProp(c, "Flat", 0);
  EXPECT_FALSE(c->HotTrack());
}
