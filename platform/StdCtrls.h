// Standard controls of the class library that the library's own dialogs use.
#pragma once
#include "Controls.h"
#include "Forms.h"

// A push button drawn by the class library's rules: a raised 3-D face with the caption centred,
// sunken while pressed. A click sets the parent form's ModalResult to the button's own (when
// not mrNone) before OnClick. Default answers Enter and Cancel answers Escape anywhere on the
// form; Space and Enter click the focused button.
class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 private:
  void SetDown(bool Value);
  TModalResult FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
  bool FDown = false;
  bool FMouseInside = false;
  bool FSpaceDown = false;
};
