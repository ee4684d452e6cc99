// The control under the mouse answers the hit test and may choose its cursor; an Alt+character
// that nobody takes reaches the form's controls as a dialog character.
#include <gtest/gtest.h>

#include <memory>

#include "Controls.h"
#include "Forms.h"
#include "WinApi.h"

namespace {

class TAsker : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::pair<UINT, LPARAM>> Seen;
  LRESULT Hit = HTCLIENT;
  bool Choose = false;
  void WndProc(TMessage& Message) override {
    switch (Message.Msg) {
      case WM_NCHITTEST:
        Seen.emplace_back(Message.Msg, Message.LParam);
        Message.Result = Hit;
        return;
      case WM_SETCURSOR:
        Seen.emplace_back(Message.Msg, Message.LParam);
        if (Choose) {
          ::SetCursor(Screen->Cursors(crHandPoint));
          Message.Result = 1;
          return;
        }
        break;
      case CM_DIALOGCHAR:
        Seen.emplace_back(Message.Msg, LPARAM(Message.WParam));
        Message.Result = Message.WParam == 'x' ? 1 : 0;
        return;
      default:
        break;
    }
    TCustomControl::WndProc(Message);
  }
};

}  // namespace

TEST(WindowsCursorAndAccelerators, HitTestThenSetCursorAndDialogCharacters) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 100, 80);
  auto* a = new TAsker(&form);
  a->SetParent(&form);
  a->SetBounds(10, 10, 50, 40);
  auto* b = new TAsker(&form);
  b->SetParent(&form);
  b->SetBounds(70, 10, 20, 20);
  form.HandleNeeded();
  a->Hit = HTCAPTION;
  a->Choose = true;
  a->Seen.clear();
  InjectMouse(a, WM_MOUSEMOVE, TShiftState{}, 5, 6);
  ASSERT_GE(a->Seen.size(), 2u);
  EXPECT_EQ(a->Seen[0].first, UINT(WM_NCHITTEST));
  EXPECT_EQ(a->Seen[1].first, UINT(WM_SETCURSOR));
  EXPECT_EQ(LoWord(uintptr_t(a->Seen[1].second)), HTCAPTION);
  EXPECT_EQ(HiWord(uintptr_t(a->Seen[1].second)), WM_MOUSEMOVE);
  // A control that does not choose falls back to its Cursor; nothing else changes.
  a->Choose = false;
  InjectMouse(a, WM_MOUSEMOVE, TShiftState{}, 6, 6);
  // Alt+x travels to every window of the form until one takes it.
  a->Seen.clear();
  b->Seen.clear();
  InjectKey(a, 'X', ssAlt, true, u'x');
  InjectKey(a, 'X', ssAlt, false);
  ASSERT_EQ(a->Seen.size(), 1u);
  EXPECT_EQ(a->Seen[0], (std::pair<UINT, LPARAM>{CM_DIALOGCHAR, 'x'}));
  EXPECT_TRUE(b->Seen.empty());  // a took it
  InjectKey(a, 'Y', ssAlt, true, u'y');
  InjectKey(a, 'Y', ssAlt, false);
  ASSERT_EQ(b->Seen.size(), 1u);
}
