// The library's edit field: keeps Tab and the navigation keys for itself.
#pragma once
#include "StdCtrls.h"

// An edit field for the library's dialogs that answers the platform's want-keys query for Tab
// and the keys 33 to 40 (Page Up, Page Down, End, Home and the four arrows) so that the form does
// not take them, and never inserts a Tab character. Undo is the edit field's own.
class TZVEdit : public TEdit {
 public:
  using TEdit::TEdit;
  void WndProc(TMessage& Message) override;

 protected:
  void KeyPress(char16_t& Key) override;
};
