// Menus: items, the main menu shown as our own bar above a form's client area, and pop-up
// menus shown in our own top-level windows that hold the pointer while they are open.
//
// Every item is measured and drawn through its handlers (OnMeasureItem, then OnAdvancedDrawItem
// or OnDrawItem) with the owner-draw states; an item without handlers gets a plain look.
//
// Fixed metrics (no desktop setting is read): the menu font is MenuFont() (the platform's
// default face, 8 points, clWindowText); a measure handler starts with width 0 and height
// MenuBarHeight; MenuBarItemWidth x MenuBarHeight is the bar button size a handler may start
// from; the bar is as high as its highest item (at least MenuBarHeight). A pop-up window is as wide as its widest item less MenuPopupStrip pixels, and
// has a border of MenuPopupBorder pixels round its items.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Components.h"
#include "Controls.h"
#include "Graphics.h"

ZV_DECLARE_EXCEPTION(EMenuError, Exception)

class TMenu;
class TMainMenu;
class TCustomImageList;
class TBasicAction;
class TCustomForm;

constexpr Integer MenuBarHeight = 20;
constexpr Integer MenuBarItemWidth = 19;
constexpr Integer MenuPopupStrip = 17;
constexpr Integer MenuPopupBorder = 2;

// Owner-draw states of an item.
#include "OwnerDrawState.h"

// A shortcut: a virtual key with the modifier bits below.
#include "ShortCuts.h"
TShortCut ShortCut(Word Key, TShiftState Shift);
// "Ctrl+Shift+Alt+" before the key's name ("F4", "A", "Enter", "Del"...); "" for none.
std::string ShortCutToText(TShortCut Value);
// The modifier bits of a key event as a shortcut.
TShortCut ShortCutFromKey(Word Key, TShiftState Shift);

// The platform's menu font (a fresh copy).
void GetMenuFont(TFont& Font);

class TMenuItem;
using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, Integer& Width, Integer& Height)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;
using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the other radio items of its group in the same parent.
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value);
  Byte GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Byte Value);
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool Value) { FAutoCheck = Value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  // A break starts a new column of the pop-up (kept for the drawing; shown as one column here).
  bool Break() const { return FBreak; }
  void SetBreak(bool Value);
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  // Created on first access.
  TBitmap* Bitmap();
  bool HasBitmap() const { return FBitmap && !FBitmap->Empty(); }
  void SetBitmap(const TBitmap* Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* Value) { FAction = Value; }
  // Images of this item's sub-menu (nullptr: the menu's).
  TCustomImageList* SubMenuImages() const { return FSubMenuImages; }
  void SetSubMenuImages(TCustomImageList* Value) { FSubMenuImages = Value; }

  Integer Count() const { return Integer(FItems.size()); }
  TMenuItem* Items(Integer Index) const { return FItems.at(size_t(Index)); }
  TMenuItem* Parent() const { return FParent; }
  Integer MenuIndex() const;
  Integer IndexOf(const TMenuItem* Item) const;
  // The item takes the child (it owns it from then on unless a component owner frees it first).
  void Add(TMenuItem* Item);
  void Insert(Integer Index, TMenuItem* Item);
  void Remove(TMenuItem* Item);
  void Delete(Integer Index);
  void Clear();
  // The menu this item belongs to (nullptr when none).
  TMenu* GetParentMenu() const;
  // The main menu for a bar item, else the parent item.
  TComponent* GetParentComponent() const;
  // The images that draw this item: its parent's sub-menu images, else the menu's.
  TCustomImageList* GetImageList() const;
  bool IsLine() const { return FCaption == "-"; }
  // The accelerator character after '&' (upper case), 0 when none.
  char16_t Accelerator() const;
  // Runs OnClick (or the action), after checking an AutoCheck item.
  virtual void Click();
  // The item's window shows it as measured: its rectangle in screen coordinates (false when the
  // item is not shown now).
  bool ScreenRect(TRect& R) const;

  TNotifyEvent OnClick;
  TMenuMeasureItemEvent OnMeasureItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  TMenuDrawItemEvent OnDrawItem;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TMenu;
  void Changed(bool Rebuild);
  std::string FCaption;
  bool FChecked = false, FEnabled = true, FVisible = true, FRadioItem = false, FAutoCheck = false;
  bool FDefault = false, FBreak = false;
  Byte FGroupIndex = 0;
  Integer FImageIndex = -1;
  std::unique_ptr<TBitmap> FBitmap;
  TShortCut FShortCut = 0;
  std::string FHint;
  TBasicAction* FAction = nullptr;
  TCustomImageList* FSubMenuImages = nullptr;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on the root item
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  // The root item; its children are the menu's items.
  TMenuItem* Items() const { return FItems.get(); }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool Value);
  bool IsRightToLeft() const { return false; }
  // Every item is measured again at its next showing, and what is shown is redrawn.
  void UpdateItems();
  // The window that shows the menu (a main menu's form), nullptr when none.
  virtual TWinControl* MenuWindow() const { return nullptr; }
  // Told about every change of an item (Source: the item, nullptr: the whole menu).
  virtual void MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild);
  // The item with this shortcut, searched depth first (nullptr when none).
  TMenuItem* FindItemByShortCut(TShortCut Value) const;
  // Runs the enabled item with this shortcut; false when none.
  bool IsShortCut(TShortCut Value);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<TMenuItem> FItems;
  TCustomImageList* FImages = nullptr;
  bool FOwnerDraw = false;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;
  // The form whose bar shows this menu (set by TCustomForm::SetMenu).
  TCustomForm* Form() const { return FForm; }
  TWinControl* MenuWindow() const override;
  void MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) override;

 private:
  friend class TCustomForm;
  TCustomForm* FForm = nullptr;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  // Opens the menu at a screen point; returns at once (the menu closes on a choice, Escape
  // or a click outside).
  virtual void Popup(Integer X, Integer Y);
  // The component that showed the menu last (nullptr when none).
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* Value) { FPopupComponent = Value; }
  TNotifyEvent OnPopup;
  // Fired when the opened menu closes (a choice, Escape, a click outside), before a chosen item
  // runs.
  TNotifyEvent OnClose;

 private:
  TComponent* FPopupComponent = nullptr;
};

// Redraws the bar of a form's menu now.
void DrawMenuBar(TCustomForm* Form);
// The bar of a form in the form's window coordinates (the form's widget), empty when no menu.
TRect MenuBarRect(TCustomForm* Form);
// The item's rectangle in screen coordinates while it is shown (bar items always while the bar
// is); false otherwise.
bool GetMenuItemRect(const TMenuItem* Item, TRect& R);
// The whole-window canvas of the pop-up window that shows Item (origin at the window's corner),
// nullptr for bar items and items not shown.
TCanvas* PopupWindowCanvas(const TMenuItem* Item);
// The pop-up window that shows Item (nullptr when none).
TWinControl* PopupWindowOf(const TMenuItem* Item);

// The menu loop: whether a bar or pop-up menu is active, which pop-ups are open (by their parent
// items, outermost first) and which item is selected in the innermost one.
bool MenuActive();
std::vector<TMenuItem*> OpenMenuItems();
TMenuItem* SelectedMenuItem();
// Closes every open menu.
void CloseMenus();
