// The push button: the default button and the focus, Space, groups and the down pattern, and the
// caption styles of the shared base.
#include <gtest/gtest.h>

#include "Forms.h"
#include "KvButton.h"
#include "kvtest.h"
#include "zvtestsupport.h"


// Checks the push button through its state, its click counts and pixels of its painted picture.
// SetUp shows the form at once because a control can take the focus only in a visible window, and
// Button adds 75 by 25 buttons that the form owns. Keys are sent as messages straight to a button
// or broadcast through the form, so no real keyboard input is needed.
class KvPushButton : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->HandleNeeded();
    Form->Show();
  }
  TKvButton* Button(Integer X, Integer Y) {
    auto* b = new TKvButton(Form.get());
    b->SetParent(Form.get());
    b->SetBounds(X, Y, 75, 25);
    b->HandleNeeded();
    return b;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvPushButton, EnterClicksTheDefaultButtonOnlyWhileNoOtherButtonHasTheFocus) {
  TKvButton* ok = Button(10, 10);
  TKvButton* other = Button(100, 10);
  int okClicks = 0, otherClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  other->OnClick = [&](TObject*) { ++otherClicks; };
  ok->SetDefault(true);
  EXPECT_TRUE(ok->Active());
  other->SetFocus();
  // The focus may arrive only after messages are processed, so the test waits for it before
  // reading which button is active.
  ASSERT_TRUE(zvtest::PumpUntil([&] { return other->Focused(); }));
  EXPECT_FALSE(ok->Active());
  EXPECT_TRUE(other->Active());
  TMessage m{CM_DIALOGKEY, VK_RETURN, 0, 0};
  // The message reaches both buttons and each decides for itself; only the active one may click.
  Form->Broadcast(m);
  EXPECT_EQ(okClicks, 0);
  EXPECT_EQ(otherClicks, 1);
}

TEST_F(KvPushButton, GroupsKeepOneDownAndTheDownPatternAlternates) {
  TKvButton* a = Button(10, 10);
  TKvButton* b = Button(100, 10);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  a->SetDown(true);
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
  b->SetDown(false);  // no AllowAllUp: refused
  EXPECT_TRUE(b->Down());
  b->SetColor(clSilver);
  b->Repaint();
  auto s = std::make_unique<TBitmap>(75, 25, pf24bit);
  b->PaintTo(s->Canvas(), 0, 0);
  // Two neighbours in one row are compared, grey and then the button's own silver, so a solid fill
  // would fail.
  EXPECT_EQ(kvtest::Px(*s, 6, 6), TColor(0x808080));
  EXPECT_EQ(kvtest::Px(*s, 7, 6), TColor(0xC0C0C0));
  TKvButton* c = Button(10, 50);
  c->SetDown(true);  // not grouped
  EXPECT_FALSE(c->Down());
}

TEST_F(KvPushButton, SpaceTogglesAndHotTrackMakesItTransparent) {
  TKvButton* a = Button(10, 10);
  int clicks = 0;
  a->OnClick = [&](TObject*) { ++clicks; };
  a->Perform(CN_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(a->PressedDisplay());
  a->Perform(CN_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(a->PressedDisplay());
  a->SetHotTrack(true);
  EXPECT_TRUE(a->Transparent());
}

TEST_F(KvPushButton, RaisedTextDrawsShadowHighlightAndFace) {
  TKvButton* a = Button(10, 10);
  a->SetBounds(10, 10, 120, 40);
  a->SetCaption("W");
  a->Font()->SetColor(clBlack);
  a->Font()->SetSize(16);
  a->SetTextStyle(tsRaised);
  // Shadow, highlight and face get three different colours so that each drawing pass can be found
  // by its pixels.
  a->SetTextShadowColor(clRed);
  a->SetTextHighlightColor(clLime);
  a->Repaint();
  auto s = std::make_unique<TBitmap>(120, 40, pf24bit);
  a->PaintTo(s->Canvas(), 0, 0);
  EXPECT_GT(zvtest::BoundsOfColor(*s, clRed).Width(), 0);
  EXPECT_GT(zvtest::BoundsOfColor(*s, clLime).Width(), 0);
  a->SetLightTextStyle(true);
  a->Repaint();
  // The bitmap still holds the first picture, so this paint must also cover the old red for the
  // next check to pass.
  a->PaintTo(s->Canvas(), 0, 0);
  EXPECT_LE(zvtest::BoundsOfColor(*s, clRed).Width(), 0);  // the shadow pass is left out
}
