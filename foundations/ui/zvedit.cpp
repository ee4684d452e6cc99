#include "zvedit.h"

void TZVEdit::WndProc(TMessage& Message) {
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
