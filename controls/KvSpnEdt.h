// A pair of repeating arrow buttons, and the numeric edit that holds them: a floating-point
// Value kept as text, stepped by the buttons, the keyboard and the wheel, with a character
// filter, range clamping and a fixed number of decimals.
#pragma once
#include <functional>
#include "ComCtrls.h"
#include "KvCtlBtn.h"
#include "KvEdit.h"

// Selects the arrow glyphs only: up and down, or right and left. The layout is TOrientation's
// affair.
enum TSpinDirection : uint8_t { sdUpDown, sdLeftRight };
enum TSpinButtonType : uint8_t { sbUp, sbDown };

// Two auto-repeating buttons that report clicks through two events and know nothing of values; the
// owner decides what a step means.
class TKvSpinButtons : public TWinControl {
 public:
  explicit TKvSpinButtons(TComponent* AOwner);
  TSpinDirection Direction() const { return FDirection; }
  void SetDirection(TSpinDirection Value);
  TOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TOrientation Value);
  // Flat, Delay and InitialDelay are read from one button, which is enough as long as the setters
  // write both.
  bool Flat() const { return FUpRight->Flat(); }
  void SetFlat(bool Value);
  void SetButtonsColor(TColor Value);
  void SetButtonsEnabled(bool Value);
  Word Delay() const { return FUpRight->Delay(); }
  void SetDelay(Word Value);
  Word InitialDelay() const { return FUpRight->InitialDelay(); }
  void SetInitialDelay(Word Value);
  TWinControl* FocusControl() const { return FFocusControl; }
  // Keeps a plain pointer and does not own the control, so the control must outlive this object or
  // be replaced by null first.
  void SetFocusControl(TWinControl* Value) { FFocusControl = Value; }
  TKvControlButton* UpRightButton() const { return FUpRight; }
  TKvControlButton* DownLeftButton() const { return FDownLeft; }
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void WndProc(TMessage& Message) override;

  // Up or right, and down or left: the same event serves both orientations, and also the Up and
  // Down keys handled in KeyDown.
  TNotifyEvent OnUpRightClick, OnDownLeftClick;

 protected:
  void ArrangeButtons(Integer W, Integer H);
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  TKvControlButton* CreateSpinButton();
  void ButtonPressed(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void RestoreArrows();
  TSpinDirection FDirection = sdUpDown;
  TOrientation FOrientation = orVertical;
  TWinControl* FFocusControl = nullptr;
  TKvControlButton* FUpRight = nullptr;
  TKvControlButton* FDownLeft = nullptr;
};

using TSpinChangingEvent = std::function<void(TObject* Sender, Extended NewValue, bool& AllowChange)>;
using TSpinButtonEvent = std::function<void(TObject* Sender, TSpinButtonType Button)>;

// The text is the only store of the value; no numeric copy is kept. Code that needs the number
// calls Value(), which parses each time and can fill an empty field, which is why it is not const.
class TKvSpinEdit : public TKvCustomEdit {
 public:
  explicit TKvSpinEdit(TComponent* AOwner);

  // Never raises: text that does not parse reads as Min.
  Extended Value();
  void SetValue(Extended X);
  Extended Min() const { return FMin; }
  void SetMin(Extended X);
  Extended Max() const { return FMax; }
  void SetMax(Extended X);
  Extended Increment() const { return FIncrement; }
  // Stored without a check; the amount takes effect at the next step. A negative one makes StepUp
  // count downwards.
  void SetIncrement(Extended X) { FIncrement = X; }
  Extended PageSize() const { return FPageSize; }
  void SetPageSize(Extended X) { FPageSize = X; }
  Byte Decimals() const { return FDecimals; }
  // Held to 0..18 (the digits a fixed-format text of precision 18 can show).
  void SetDecimals(Integer Value);
  bool IntegersOnly() const { return FIntegersOnly; }
  void SetIntegersOnly(bool Value);
  bool CheckRange() const { return FCheckRange; }
  void SetCheckRange(bool Value);
  bool AllowBlank() const { return FAllowBlank; }
  // Lets the field stay empty on exit; Value() then returns FBlankValue instead of writing the
  // text of Min.
  void SetAllowBlank(bool Value) { FAllowBlank = Value; }
  Extended BlankValue() const { return FBlankValue; }
  void SetBlankValue(Extended X) { FBlankValue = X; }
  bool AllowKeyEdit() const { return FAllowKeyEdit; }
  void SetAllowKeyEdit(bool Value) { FAllowKeyEdit = Value; }
  Integer ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(Integer Value);
  TColor FlatButtonColor() const { return FFlatButtonColor; }
  // Only stores the colour; NoteFrameState applies it the next time the frame state changes.
  void SetFlatButtonColor(TColor Value) { FFlatButtonColor = Value; }
  // Ties go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  Integer AsInteger() { return Integer(std::nearbyint(Value())); }
  // Goes through SetValue, so the range applies here too.
  void SetAsInteger(Integer N) { SetValue(N); }
  TKvSpinButtons* SpinButtons() const { return FButtons; }
  TKvControlButton* SpinButton(TSpinButtonType Kind) const {
    return Kind == sbUp ? FButtons->UpRightButton() : FButtons->DownLeftButton();
  }
  void SetOrientation(TOrientation Value);
  void SetDirection(TSpinDirection Value) { FButtons->SetDirection(Value); }
  void SetFlatButtons(bool Value) override;
  void SetFrameStyle(TFrameStyle Value) override;

  void StepUp(Extended Amount);
  void StepDown(Extended Amount);
  void StepUpByIncrement() { StepUp(FIncrement); }
  void StepDownByIncrement() { StepDown(FIncrement); }
  Extended ClampToRange(Extended X) const;
  // Strict number syntax: an optional sign, digits and at most one decimal separator.
  static bool ParseNumber(const std::string& Text, Extended& Value);

  void WndProc(TMessage& Message) override;

  TSpinChangingEvent OnChanging;
  TSpinButtonEvent OnButtonClick;

 protected:
  // The constructor calls this as well, and at that point the version of this class runs, not an
  // override from a derived class.
  virtual void PlaceSpinButtons();
  virtual void UpdateTextMargins();
  // Judges one typed character against the present text and selection. An override can narrow or
  // widen the set; KeyPress beeps and drops whatever it refuses.
  virtual bool AcceptsChar(char16_t Key);
  // Asked before a step is written, with the value not yet clamped. False leaves the text alone
  // and suppresses the button event.
  virtual bool AllowValueChange(Extended NewValue);
  virtual void FireButtonClick(TSpinButtonType Button);
  void NoteFrameState(bool ViaMouse, bool Active) override;
  void GetTextArea(TRect& R) override;
  void ReadOnlyUpdated() override;
  void Change() override;
  void Loaded() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;

 private:
  std::string FormatValue(Extended X) const;
  bool AcceptsText(const std::u16string& Text) const;
  // Created in the constructor with this edit as owner, which frees it; it is null only during the
  // first lines of that constructor.
  TKvSpinButtons* FButtons = nullptr;
  // SetMin and SetMax keep FMin <= FMax. Equal limits switch the range off unless FCheckRange is
  // set.
  Extended FMin = 0, FMax = 100, FIncrement = 1, FPageSize = 10, FBlankValue = 0;
  Byte FDecimals = 0;
  // FAllowKeyEdit is off at first, so the value can be changed by stepping, while typing,
  // deleting, cutting and pasting are refused until it is turned on.
  bool FIntegersOnly = true, FCheckRange = false, FAllowBlank = false, FAllowKeyEdit = false;
  // Width of a single button; the pair is twice as wide when horizontal.
  Integer FButtonWidth = 17;
  TColor FFlatButtonColor = clBtnFace;
  // True only while Value() writes the text of Min, so that Change() keeps quiet.
  bool FSilentText = false;
};
