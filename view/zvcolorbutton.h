// The library's colour button: a small control showing a colour as a filled rectangle; a click
// or a released key picks another one from the owner's palette or the system colour dialog.
#pragma once
#include <functional>
#include <memory>
#include "Controls.h"

class TStringList;
struct TRGB;

// Lets the owner offer a palette of Count entries to choose from (nullptr or 0: none).
using TGetPaletteEvent = std::function<void(TObject* Sender, TRGB*& Palette, Integer& NumCol)>;

class TZVColorButton : public TCustomControl {
 public:
  explicit TZVColorButton(TComponent* AOwner);
  ~TZVColorButton() override;
  TColor SelectedColor() const { return FSelectedColor; }
  // Stores, repaints and fires OnChange only when the colour differs.
  void SetSelectedColor(TColor Value);
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor Value);
  // The colour dialog's custom colours in its "ColorA=BBGGRR" line form.
  TStringList* CustomColors() const { return FCustomColors.get(); }
  // Runs the palette chooser or the colour dialog just below the button; true when a colour was
  // picked (then OnChange has run).
  bool PickColor();
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange;
  TGetPaletteEvent OnGetPalette;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 private:
  TColor FSelectedColor;
  TColor FFrameColor;
  std::unique_ptr<TStringList> FCustomColors;
};
