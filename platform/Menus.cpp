// Menus: items, the form's menu bar, pop-up windows and the menu loop (keys and mouse).
#include "Menus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <map>

#include "ActnList.h"
#include "CompilerWarnings.h"
#include "ControlsPrivate.h"
#include "Forms.h"
#include "ImgList.h"
#include "MenusPrivate.h"
#include "WinApi.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kMenusLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

// ---------------------------------------------------------------------------------------------
// Shortcuts

TShortCut ShortCut(Word Key, TShiftState Shift) {
  // The key takes the low byte, which is where ShortCutToText reads it back; the modifier flags
  // are added to it.
  TShortCut r = TShortCut(Key & 0xFF);
  if (Shift & ssShift) r |= scShift;
  if (Shift & ssCtrl) r |= scCtrl;
  if (Shift & ssAlt) r |= scAlt;
  return r;
}

TShortCut ShortCutFromKey(Word Key, TShiftState Shift) { return ShortCut(Key, Shift); }

namespace {
// An empty result means the key has no name, and ShortCutToText then returns no text at all,
// modifiers included.
std::string KeyName(Word k) {
  if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) return std::string(1, char(k));
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  if (k >= VK_F1 && k <= VK_F24) return "F" + std::to_string(k - VK_F1 + 1);
  ZV_GCC_WARNING_ON
  switch (k) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_ESCAPE: return "Esc";
    case VK_RETURN: return "Enter";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    default: return "";
  }
}
}  // namespace

// The modifiers come in a fixed order, whatever order they were given in: S with Ctrl and Shift
// reads "Shift+Ctrl+S".
std::string ShortCutToText(TShortCut Value) {
  std::string name = KeyName(Word(Value & 0xFF));
  if (name.empty()) return "";
  std::string r;
  if (Value & scShift) r += "Shift+";
  if (Value & scCtrl) r += "Ctrl+";
  if (Value & scAlt) r += "Alt+";
  return r + name;
}

void GetMenuFont(TFont& Font) {
  Font.Assign(TFont());
  Font.SetColor(clWindowText);
}

// ---------------------------------------------------------------------------------------------
// Items

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // The menu loop must let go of this item before it is unlinked and its children are freed.
  if (zvmenu::Loop().Involves(this)) CloseMenus();
  if (FParent) FParent->Remove(this);
  // Walks a copy of the list. Clearing FParent first keeps a child's destructor from calling
  // Remove on this half-destroyed item. Children with an owner are only detached, since the owner
  // frees them.
  for (TMenuItem* c : std::vector<TMenuItem*>(FItems)) {
    c->FParent = nullptr;
    if (!c->Owner()) delete c;
  }
  FItems.clear();
}

// Drops the pointer to a destroyed image list, so GetImageList cannot return it.
void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSubMenuImages) FSubMenuImages = nullptr;
}

// Climbs to the topmost item and returns its menu link, which the TMenu constructor sets on its
// root. Items not yet placed under a menu's root have no menu to report changes to.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->FParent) i = i->FParent;
  return i->FMenu;
}

// The parent of a top-level item is the menu's internal root, so the menu itself is reported in
// its place.
TComponent* TMenuItem::GetParentComponent() const {
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

// The search starts at the parent because FSubMenuImages serves an item's children, not the item
// itself. The nearest list going up wins, and the menu's own Images come last.
TCustomImageList* TMenuItem::GetImageList() const {
  for (const TMenuItem* p = FParent; p; p = p->FParent) {
    if (p->FSubMenuImages) return p->FSubMenuImages;
    if (p->FMenu) return p->FMenu->Images();
  }
  return nullptr;
}

// Callers pass true for changes such as caption, visibility or shortcut, and false for check,
// enabled and radio state. An item outside a menu notifies nobody.
void TMenuItem::Changed(bool Rebuild) {
  if (TMenu* m = GetParentMenu()) m->MenuChanged(this, this, Rebuild);
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Changed(true);
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  // Siblings are cleared through the field, so the whole switch sends one notification. With A
  // checked in group 1, checking B of group 1 clears A and leaves group 2 alone. Unchecking an
  // item checks no other, so a group may have none checked.
  if (Value && FRadioItem && FParent)
    for (TMenuItem* s : FParent->FItems)
      if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex) s->FChecked = false;
  Changed(false);
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed(false);
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Changed(true);
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == FRadioItem) return;
  FRadioItem = Value;
  Changed(false);
}

void TMenuItem::SetGroupIndex(Byte Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // A checked radio item keeps its check when it moves, and the one checked in the new group loses
  // its own.
  if (FChecked && FRadioItem && FParent)
    for (TMenuItem* s : FParent->FItems)
      if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex) s->FChecked = false;
  Changed(false);
}

void TMenuItem::SetDefault(bool Value) {
  if (Value == FDefault) return;
  FDefault = Value;
  Changed(true);
}

void TMenuItem::SetBreak(bool Value) {
  if (Value == FBreak) return;
  FBreak = Value;
  Changed(true);
}

void TMenuItem::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed(true);
}

// Created on demand, so the result is never null; the item keeps ownership.
TBitmap* TMenuItem::Bitmap() {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return FBitmap.get();
}

// The pixels are assigned to the item's own bitmap, and the caller keeps Value. Null discards the
// bitmap.
void TMenuItem::SetBitmap(const TBitmap* Value) {
  if (Value) Bitmap()->Assign(Value);
  else FBitmap.reset();
  Changed(true);
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  FShortCut = Value;
  Changed(true);
}

Integer TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

Integer TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : Integer(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// All checks come before the first change, so an exception leaves both items as they were. Index
// may equal Count, which is how Add appends. An item must be removed from its old parent before it
// is inserted elsewhere.
void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item) return;
  if (Item->FParent) throw EMenuError("Menu inserted twice");
  if (Index < 0 || Index > Count()) throw EMenuError("Menu index out of range");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  if (TMenu* m = GetParentMenu()) m->MenuChanged(this, Item, true);
}

// Only detaches: freeing the item is left to the caller. Open menus are closed while the item is
// still linked to its parent, and the notification carries no source item because it has already
// left the tree.
void TMenuItem::Remove(TMenuItem* Item) {
  Integer i = IndexOf(Item);
  if (i < 0) return;
  if (zvmenu::Loop().Involves(Item)) CloseMenus();
  FItems.erase(FItems.begin() + i);
  Item->FParent = nullptr;
  if (TMenu* m = GetParentMenu()) m->MenuChanged(this, nullptr, true);
}

void TMenuItem::Delete(Integer Index) {
  if (Index < 0 || Index >= Count()) throw EMenuError("Menu index out of range");
  TMenuItem* c = FItems[size_t(Index)];
  Remove(c);
  // An item with an owner is only detached and stays alive until its owner frees it.
  if (!c->Owner()) delete c;
}

// Unlike Delete, this frees children that have an owner as well. Remove runs first, so the child's
// destructor finds no parent to detach from.
void TMenuItem::Clear() {
  while (Count() > 0) {
    TMenuItem* c = FItems.back();
    Remove(c);
    delete c;
  }
}

// Finds the letter after the first single '&' and upper-cases it if it is a to z. A doubled '&&'
// stands for a literal ampersand and is skipped as a pair: "Save && E&xit" gives 'X'. A lone '&'
// at the end is ignored, and 0 means there is no accelerator.
char16_t TMenuItem::Accelerator() const {
  for (size_t i = 0; i + 1 < FCaption.size(); ++i) {
    if (FCaption[i] != '&') continue;
    char c = FCaption[i + 1];
    if (c == '&') {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return char16_t(static_cast<unsigned char>(c));
  }
  return 0;
}

// The check mark flips before the handler runs, so the handler sees the new state. An OnClick
// handler takes the place of the action; the action runs only without one.
void TMenuItem::Click() {
  if (!FEnabled) return;
  if (FAutoCheck) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
  else if (FAction) FAction->Execute();
}

bool TMenuItem::ScreenRect(TRect& R) const { return GetMenuItemRect(this, R); }

// ---------------------------------------------------------------------------------------------
// Menus

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  // This link on the root is what GetParentMenu finds from any depth.
  FItems->FMenu = this;
}

TMenu::~TMenu() {
  if (zvmenu::Loop().Involves(FItems.get())) CloseMenus();
  FItems.reset();
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Goes through SetImages rather than clearing the field, so the items are also redrawn without
  // their images.
  if (Operation == opRemove && AComponent == FImages) SetImages(nullptr);
}

void TMenu::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  FImages = Value;
  // Asks the list to announce its destruction, which arrives in Notification.
  if (Value) Value->FreeNotification(this);
  UpdateItems();
}

void TMenu::SetOwnerDraw(bool Value) {
  if (Value == FOwnerDraw) return;
  FOwnerDraw = Value;
  UpdateItems();
}

void TMenu::UpdateItems() { MenuChanged(this, nullptr, true); }

// The base reaction ignores its arguments and repaints the menu loop; TMainMenu adds its bar.
void TMenu::MenuChanged(TObject*, TMenuItem*, bool) { zvmenu::Loop().Repaint(); }

TMenuItem* TMenu::FindItemByShortCut(TShortCut Value) const {
  // Zero means no shortcut; without this test it would match the first item that has none.
  if (Value == 0) return nullptr;
  // Depth first: an item is tested before its children, and those before its next sibling, so the
  // first match in reading order wins. A std::function is used because the lambda calls itself.
  std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* p) -> TMenuItem* {
    for (Integer i = 0; i < p->Count(); ++i) {
      TMenuItem* c = p->Items(i);
      if (c->ShortCut() == Value) return c;
      if (TMenuItem* f = find(c)) return f;
    }
    return nullptr;
  };
  return find(FItems.get());
}

// Returns true only when an item was clicked. The upward walk stops below the root, whose own
// state is not tested. With a duplicated shortcut only the first item found is considered.
bool TMenu::IsShortCut(TShortCut Value) {
  TMenuItem* it = FindItemByShortCut(Value);
  if (!it) return false;
  // Only an item whose whole path is enabled and visible answers.
  for (TMenuItem* p = it; p && p->Parent(); p = p->Parent())
    if (!p->Enabled() || !p->Visible()) return false;
  it->Click();
  return true;
}

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

TMainMenu::~TMainMenu() {
  // SetMenu(nullptr) clears the link on both sides, so the form keeps no pointer to this menu.
  if (FForm) FForm->SetMenu(nullptr);
  zvmenu::ForgetBar(this);
}

TWinControl* TMainMenu::MenuWindow() const { return FForm; }

void TMainMenu::MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) {
  TMenu::MenuChanged(Sender, Source, Rebuild);
  if (FForm) DrawMenuBar(FForm);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
TPopupMenu::~TPopupMenu() {
  // An open menu must not outlive its items.
  if (zvmenu::Loop().Active && zvmenu::Loop().PopupMenu == this) {
    // Cleared before the loop ends, so that no handler runs for a menu being destroyed.
    OnClose = nullptr;
    zvmenu::Loop().End();
  }
}

void TPopupMenu::Popup(Integer X, Integer Y) {
  // The handler runs before the loop starts, so it can still adjust the items about to be shown.
  if (OnPopup) OnPopup(this);
  zvmenu::Loop().StartPopup(this, TPoint{X, Y});
}

// ---------------------------------------------------------------------------------------------
// The form's side

TMainMenu* TCustomForm::Menu() const { return FMenu; }

// Keeps the links between form and menu one to one. Giving form B the menu of form A first clears
// A through its own SetMenu, then links B. Open menus of this form are closed before the old menu
// is let go, and the layout is redone only once a window handle exists.
void TCustomForm::SetMenu(TMainMenu* Value) {
  if (Value == FMenu) return;
  if (zvmenu::Loop().Form == this) CloseMenus();
  if (FMenu) FMenu->FForm = nullptr;
  if (Value && Value->FForm) Value->FForm->SetMenu(nullptr);
  FMenu = Value;
  if (Value) Value->FForm = this;
  if (HandleAllocated()) zvwin::Relayout(this, false);
}

void DrawMenuBar(TCustomForm* Form) {
  if (!Form || !Form->HandleAllocated()) return;
  // The bar's height may change with its items: lay the window out again, which repaints the bar.
  zvwin::Relayout(Form, false);
  Form->WindowImpl()->NCValid = false;
  if (Form->WindowImpl()->Widget) Form->WindowImpl()->Widget->update();
}

// Spans the widget's full width, with the height BarLayout works out for that width. The rectangle
// is empty without a form, menu, handle or widget.
TRect MenuBarRect(TCustomForm* Form) {
  if (!Form || !Form->Menu() || !Form->HandleAllocated() || !Form->WindowImpl()->Widget) return TRect{};
  const zvmenu::TBarLayout& b = zvmenu::BarLayout(Form->Menu(), Form->WindowImpl()->Widget->width());
  return TRect{0, 0, Form->WindowImpl()->Widget->width(), b.Height};
}
