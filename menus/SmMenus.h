// The styled main menu: painting helpers, the measure and draw handlers of its items, and the
// menu component that attaches them and takes its looks from a styler.
#pragma once
#include <memory>
#include <string>

#include "Canvas.h"
#include "Forms.h"
#include "Graphics.h"
#include "Menus.h"
#include "SmMenuStylers.h"

// ---- Painting helpers (all integer divisions truncate toward zero)

inline Integer RectWidth(const TRect& R) { return R.Right - R.Left; }
inline Integer RectHeight(const TRect& R) { return R.Bottom - R.Top; }
// Makes R a W x H rectangle centred where R was.
void CentreRectInRect(TRect& R, Integer W, Integer H);
TRect BitmapRect(const TBitmap* Bitmap);

void DrawMenuGradient(TCanvas* Canvas, const TRect& R, TColor Color, TColor ColorTo,
                      SmMenus::TGradientDirection Direction);
// The part of the gradient over FullRect that falls inside ClipRect.
void DrawGradientClipped(TCanvas* Canvas, const TRect& FullRect, const TRect& ClipRect, TColor Color,
                         TColor ColorTo, SmMenus::TGradientDirection Direction);
void DrawFrameGradient(TCanvas* Canvas, const TRect& R, bool Fill, TColor BorderColor,
                       SmMenus::TGradientDirection Direction, TColor ColorTo, TColor Color);
void DrawMirrorGradient(TCanvas* Canvas, const TRect& R, bool Fill, TColor BorderColor,
                        SmMenus::TGradientDirection Direction, TColor MirrorTo, TColor Mirror, TColor ColorTo,
                        TColor Color);
void DrawLineGradient(TCanvas* Canvas, TRect R, Integer Margin, Integer GradientWidth,
                      SmMenus::TGradientType GradientType, SmMenus::TGradientDirection Direction, TColor ColorTo,
                      TColor Color);
TPoint PicturePosition(TBackground* Background, const TRect& R);
void DrawBackground(TCanvas* Canvas, const TRect& R, TBackground* Background, bool WithGradient);
// A font turned by Angle degrees (escapement in tenths), as the side-bar caption needs it.
std::unique_ptr<TFont> CreateMenuRotatedFont(const TFont* Font, Integer Angle);

// ---- The styled main menu

class TSmMainMenu;

// How stylers and appearance objects reach their menu.
class IStyledMenu {
 public:
  virtual ~IStyledMenu() = default;
  virtual void UpdateItems() = 0;
  virtual TMenu* GetMenu() = 0;
  virtual TCustomSmMenuStyler* GetMenuStyler() = 0;
  virtual TCustomSmMenuStyler* GetStyler() = 0;
  virtual void SetMenuStyler(TCustomSmMenuStyler* Value) = 0;
};

class TSmMainMenu : public TMainMenu, public IStyledMenu {
 public:
  explicit TSmMainMenu(TComponent* AOwner);
  ~TSmMainMenu() override;

  TCustomSmMenuStyler* MenuStyler() const { return FMenuStyler; }
  void SetMenuStyler(TCustomSmMenuStyler* Value) override;
  // The styler every painting step reads: the assigned one, else the menu's own.
  TCustomSmMenuStyler* CurrentStyler() const { return FCurrentStyler; }
  std::string Version() const { return GetVersion(); }
  void SetVersion(const std::string&) {}
  static std::string GetVersion();

  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdating; }
  Integer UpdateCount() const { return FUpdateCount; }
  // The window whose bar shows the menu (the form).
  TWinControl* MenuWindowHandle() const { return MenuWindow(); }

  void MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) override;
  void Loaded() override;

  // IStyledMenu
  void UpdateItems() override { TMenu::UpdateItems(); }
  TMenu* GetMenu() override { return this; }
  TCustomSmMenuStyler* GetMenuStyler() override { return FMenuStyler; }
  TCustomSmMenuStyler* GetStyler() override { return FCurrentStyler; }

  // The handlers attached to every item.
  void MeasureItem(TMenuItem* Item, TCanvas* Canvas, Integer& Width, Integer& Height);
  void AdvancedDrawItem(TMenuItem* Item, TCanvas* Canvas, TRect R, TOwnerDrawState State);
  // Attaches the handlers to one item, or to every item (recursively) when Item is nullptr.
  void AttachItemHandlers(TMenuItem* Item, bool Recursive, bool KeepOwn = true);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void CreateInternalStyler();
  void FontChanged();
  void AttachOne(TMenuItem* Item, bool KeepOwn);
  TCustomSmMenuStyler* FMenuStyler = nullptr;
  TSmMenuStyler* FInternalStyler = nullptr;
  TCustomSmMenuStyler* FCurrentStyler = nullptr;
  bool FUpdating = false;
  bool FStylerSharesOwner = false;
  Integer FUpdateCount = 0;
};

// The shortcut text of an item: "Win+" before the platform's text when bit 0x0200 is set.
std::string ShortCutText(TShortCut Value);
// Whether an item's pop-up shows the side bar.
bool SideBarShown(TSmMainMenu* Menu, const TMenuItem* Item);
