// A control of a test form that answers the dialog character 'k', as a check box captioned "&Keep"
// would: it tells whether Alt+K reached the form's accelerators.
#pragma once
#include "Controls.h"
#include "Messages.h"

class TAccelBox : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  int Answered = 0;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == CM_DIALOGCHAR && (Message.WParam == 'k' || Message.WParam == 'K')) {
      ++Answered;
      Message.Result = 1;
      return;
    }
    TCustomControl::WndProc(Message);
  }
};
