// The platform's common dialogs.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Colors.h"
#include "Components.h"
#include "FlagSets.h"
#include "Lists.h"
#include "Messages.h"

// The platform's own dialogs (open and save, colour, font, message boxes) speak the desktop's
// language, as the system's dialogs do: Qt's translations for the language named by LC_ALL,
// LC_MESSAGES or LANG (the first one set), and right-to-left layout for a right-to-left
// language. Run when the application starts; a test may run it again after changing the
// environment. Returns the language installed ("" when English or no catalogue was found).
std::string InstallDesktopTranslation();
// Whether the platform's dialogs are laid out right to left.
bool DesktopRightToLeft();

// A text a window shows, and the room it has: the text as shown (mnemonic marks included), the
// control's width and the width the text needs in the control's font with the control's own
// frame, box or arrow (0 for an edit field, which scrolls), and whether the control lays it out
// right to left. Kind: "label", "button", "check", "combo" (the shown item; Needed from the
// widest), "edit" or "item" (an entry of a list).
struct TShownText {
  std::string Kind, Text;
  Integer Width = 0, Needed = 0;
  bool RightToLeft = false;
};
// The visible texts of a shown window (a form, a message box or a common dialog by its handle),
// in the order of its controls; empty for an unknown handle.
std::vector<TShownText> ShownTexts(HWND Window);

// A system dialog run modally by Execute. While it is shown, Handle names its window (0
// otherwise): SetWindowPos and GetWindowRect reach it, WM_CLOSE or WM_COMMAND IDCANCEL cancel
// it, WM_COMMAND IDOK confirms it. OnShow runs once the window is shown, OnClose after it closed.
class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  HWND Handle() const { return FHandle; }
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool Value) { FCtl3D = Value; }
  // Runs the dialog owned by the active window.
  virtual bool Execute() { return Execute(0); }
  // Runs the dialog owned by ParentWnd (0: the active window); true when confirmed.
  virtual bool Execute(HWND ParentWnd) = 0;
  TNotifyEvent OnShow, OnClose;

 protected:
  virtual void DoShow() {
    if (OnShow) OnShow(this);
  }
  virtual void DoClose() {
    if (OnClose) OnClose(this);
  }
  HWND FHandle = 0;
  bool FCtl3D = true;
};

struct TColorDialogOptionsTag;
using TColorDialogOptions = TFlagSet<TColorDialogOptionsTag, uint8_t>;
constexpr TColorDialogOptions cdFullOpen{1}, cdPreventFullOpen{2}, cdShowHelp{4}, cdSolidColor{8}, cdAnyColor{16};

// The message that sets the colour shown by an open colour dialog (LParam: the TColor), as the
// platform's registered SETRGBSTRING message does.
constexpr UINT WM_CHOOSECOLOR_SETRGB = 0x0400 + 0x0164;

// The system colour dialog. CustomColors holds the sixteen custom colours as lines
// "ColorA=BBGGRR" .. "ColorP=BBGGRR" (the hexadecimal TColor value); a missing or malformed
// line gives white. After Execute the list holds all sixteen as the dialog left them.
class TColorDialog : public TCommonDialog {
 public:
  explicit TColorDialog(TComponent* AOwner);
  ~TColorDialog() override;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TStringList* CustomColors() { return FCustomColors.get(); }
  TColorDialogOptions Options() const { return FOptions; }
  void SetOptions(TColorDialogOptions Value) { FOptions = Value; }
  using TCommonDialog::Execute;
  bool Execute(HWND ParentWnd) override;

 private:
  TColor FColor = clBlack;
  std::unique_ptr<TStringList> FCustomColors;
  TColorDialogOptions FOptions;
};

// The font dialog: starts at Font and on confirmation sets it to the chosen face, size, effects
// and colour. The show position is the one its OnShow handler gives through SetWindowPos.
class TFontDialog : public TCommonDialog {
 public:
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  TFont* Font() { return FFont.get(); }
  void SetFont(const TFont& Value) { FFont->Assign(Value); }
  using TCommonDialog::Execute;
  bool Execute(HWND ParentWnd) override;

 private:
  std::unique_ptr<TFont> FFont;
};
