// The flat edit's drop-down button (its strip of the non-client area, presses, Alt+Down, the
// picture) and the owner's say over a mask-validation failure.
#include <gtest/gtest.h>

#include "Beep.h"
#include "Forms.h"
#include "KvEdit.h"
#include "WinApi.h"
#include "kvtest.h"

namespace {

class TTestEdit : public TKvCustomEdit {
 public:
  using TKvCustomEdit::TKvCustomEdit;
  using TKvCustomEdit::ValidateError;
};

}  // namespace

class KvEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->HandleNeeded();
    Form->Show();
  }
  TTestEdit* Edit() {
    auto* e = new TTestEdit(Form.get());
    e->SetParent(Form.get());
    e->SetBounds(10, 10, 100, 21);
    return e;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvEdit, TheDropButtonTakesAStripAndDropsDownOnAPressOrAltDown) {
  TTestEdit* e = Edit();
  int drops = 0, closes = 0;
  bool downInside = false, droppedInside = false;
  e->OnDropDown = [&](TObject*) {
    ++drops;
    downInside = e->DropButtonState() == dbsDown;
    droppedInside = e->DroppedDown();
  };
  e->OnCloseUp = [&](TObject*) { ++closes; };
  Integer w = e->ClientWidth();
  InjectKey(e, VK_DOWN, ssAlt, true);  // no button: nothing special
  EXPECT_EQ(drops, 0);

  e->SetDropButtonVisible(true);
  EXPECT_EQ(e->ClientWidth(), w - GetSystemMetrics(SM_CXVSCROLL));
  // The strip shows the classic combo button: face colour with the dark arrow in its middle.
  e->Repaint();
  TBitmap shot(e->Width(), e->Height(), pf24bit);
  e->PaintTo(shot.Canvas(), 0, 0);
  TPoint o = e->ClientToScreen(TPoint{0, 0});
  TRect wr;
  GetWindowRect(e->Handle(), wr);
  Integer sx = o.X - wr.Left + e->ClientWidth(), sy = o.Y - wr.Top;
  Integer sw = GetSystemMetrics(SM_CXVSCROLL), sh = e->ClientHeight();
  EXPECT_EQ(kvtest::Px(shot, sx + sw / 2, sy + sh / 2), ColorToRGB(clBtnText));
  EXPECT_EQ(kvtest::Px(shot, sx + 3, sy + 3), ColorToRGB(clBtnFace));

  // A press on the strip drops down; a press on the text does not.
  Integer fx = e->Left() + e->Width() - 2 - sw / 2, fy = e->Top() + e->Height() / 2;
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, fx, fy);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(downInside);
  EXPECT_TRUE(droppedInside);
  EXPECT_FALSE(e->DroppedDown());
  EXPECT_EQ(e->DropButtonState(), dbsUp);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, fx, fy);
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, e->Left() + 8, fy);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, e->Left() + 8, fy);
  EXPECT_EQ(drops, 1);
  InjectKey(e, VK_DOWN, ssAlt, true);
  EXPECT_EQ(drops, 2);

  // A raising handler still ends the drop-down.
  e->OnDropDown = [](TObject*) { throw Exception("boom"); };
  EXPECT_THROW(e->DropDown(), Exception);
  EXPECT_FALSE(e->DroppedDown());
}

TEST_F(KvEdit, TheOwnerDecidesWhatAMaskFailureRaises) {
  TTestEdit* e = Edit();
  EXPECT_THROW(e->ValidateError(), EDBEditError);  // no handler: the base failure
  std::string reply;
  e->OnMaskError = [&](TObject*, std::string& M) {
    EXPECT_TRUE(M.empty());
    M = reply;
  };
  Integer beeps = MessageBeepCount();
  EXPECT_NO_THROW(e->ValidateError());  // an empty message lets the text stand
  EXPECT_EQ(MessageBeepCount(), beeps);
  reply = "Enter a date";
  try {
    e->ValidateError();
    ADD_FAILURE() << "no error raised";
  } catch (const EDBEditError& x) {
    EXPECT_STREQ(x.what(), "Enter a date");
  }
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
}
