// The floating formatting toolbar of the rich-text control: font, size, colour, bold, italic,
// underline, alignment, bullets and numbering, with a pop-up menu of clipboard and undo
// commands. TZVRichAutoToolbar holds its settings; TZVRichToolbar is the form, created by the
// rich edit on demand and owned by it.
#pragma once
#include <memory>
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "FlagSets.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "Messages.h"

class TZVRichEdit;

enum TZVToolbarPosition : uint8_t { zvpAbove, zvpBelow };
enum TZVRichToolbarButton : uint8_t { zvrbAlignment, zvrbBullets };
struct TZVRichToolbarButtonsTag;
using TZVRichToolbarButtons = TFlagSet<TZVRichToolbarButtonsTag, uint8_t>;
constexpr TZVRichToolbarButtons ZVRichToolbarButton(TZVRichToolbarButton B) {
  return TZVRichToolbarButtons(uint8_t(1u << B));
}

class TZVRichAutoToolbar {
 public:
  bool Enabled = false;
  TZVToolbarPosition Position = zvpAbove;
  // Four separate alignment buttons instead of one drop-down button.
  bool WideToolbar = false;
  TZVRichToolbarButtons ExcludedButtons;
  void Assign(const TZVRichAutoToolbar& Source) { *this = Source; }
  bool operator==(const TZVRichAutoToolbar&) const = default;
};

class TZVRichToolbar : public TForm {
 public:
  explicit TZVRichToolbar(TComponent* Owner);
  ~TZVRichToolbar() override;

  // The owner when it is a rich edit.
  TZVRichEdit* GetRichEdit() const;
  TZVRichAutoToolbar& Settings() { return FSettings; }
  // Sets the buttons from the rich edit's selection.
  void UpdateButtonStates();
  void ApplyExcludedButtons();
  // Places the form above or below the rich edit, never wider than it.
  void UpdatePosition();
  TTimer* Timer() const { return FTimer.get(); }
  // Opens popFunctions with its items' states brought up to date: at a screen point, or without
  // one below the bar's left end (for the context-menu keys).
  void PopupFunctions();
  void PopupFunctions(TPoint ScreenPos);

  TPanel* Panel = nullptr;
  TToolBar* ToolBar = nullptr;
  TCustomImageList* Images = nullptr;
  TToolButton *btnFont = nullptr, *btnFontSize = nullptr, *btnBold = nullptr, *btnItalics = nullptr,
              *btnUnderline = nullptr, *btnAlign = nullptr, *btnAlignLeft = nullptr, *btnAlignRight = nullptr,
              *btnAlignCenter = nullptr, *btnAlignJustify = nullptr, *btnBullets = nullptr, *btnNumbering = nullptr;
  TPaintBox *pbxFont = nullptr, *pbxFontColor = nullptr;
  TPopupMenu *popAlign = nullptr, *popFunctions = nullptr;
  TMenuItem *pitAlignLeft = nullptr, *pitAlignRight = nullptr, *pitAlignCenter = nullptr, *pitAlignJustify = nullptr;
  TMenuItem *pitCut = nullptr, *pitCopy = nullptr, *pitPaste = nullptr, *pitUndo = nullptr, *pitRedo = nullptr;

  // The command handlers (public so that the rich edit and tests reach them as the buttons do).
  void btnBoldClick(TObject* Sender);
  void btnItalicsClick(TObject* Sender);
  void btnUnderlineClick(TObject* Sender);
  void AlignButtonClick(TObject* Sender);
  void btnAlignClick(TObject* Sender);
  void btnBulletsClick(TObject* Sender);
  void btnSelectFontClick(TObject* Sender);
  void pbxFontColorClick(TObject* Sender);
  void btnFontSizeMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void pbxFontPaint(TObject* Sender);
  void pbxFontColorPaint(TObject* Sender);
  // The name shown in a font box Width wide: cut with "..." until it fits Width - 42.
  static std::string FitFontName(TCanvas* Canvas, const std::string& Name, Integer Width);

 protected:
  void DoShow() override;

 private:
  void AddImages();
  // Acts only outside updates and with a rich edit; gives the focus back afterwards.
  template <class F>
  void Command(F&& Act);
  std::unique_ptr<TTimer> FTimer;
  TZVRichAutoToolbar FSettings;
  bool FUpdating = false;
};
