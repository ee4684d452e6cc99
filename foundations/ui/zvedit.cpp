#include "zvedit.h"

void TZVEdit::Change() {
  if (!FUndoing) FBeforeLast = FLast;
  FLast = Text();
  TEdit::Change();
}

void TZVEdit::WndProc(TMessage& Message) {
  if (Message.Msg == WM_UNDO) {
    // The text before the last change comes back; a second undo redoes it.
    const std::string back = FBeforeLast;
    FBeforeLast = Text();
    FUndoing = true;
    SetText(back);
    FUndoing = false;
    Message.Result = 1;
    return;
  }
  TEdit::WndProc(Message);
  // The key has already been through KeyDown when the platform layer asks this question, so the
  // answer is all that is left to give.
  if (Message.Msg == WM_GETDLGCODE) {
    const WPARAM key = Message.WParam;
    if (key == VK_TAB || (key >= 33 && key <= 40)) Message.Result = DLGC_WANTARROWS;
  }
}

void TZVEdit::KeyPress(char16_t& Key) {
  if (Key == u'\t') {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}
