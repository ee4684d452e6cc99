// The page control and its tab sheets.
#include "KvPageCtl.h"

#include <algorithm>
#include <cstdio>

#include "Forms.h"
#include "zvscopeexit.h"

// --- Tab sheet -------------------------------------------------------------------------------

TKvTabSheet::TKvTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  // The qualified call is needed because the sheet's own SetVisible throws. A sheet stays hidden
  // until ShowPage, or SetActivePage during loading, makes it visible.
  TControl::SetVisible(false);
  FColor = clBtnFace;
  FControlStyle = FControlStyle | csAcceptsControls | csOpaque | csNoDesignVisible;
  SetAlign(alClient);
}

TKvTabSheet::~TKvTabSheet() {
  // Leaving through RemovePage clears the control's active and default page pointers if they name
  // this sheet, so neither is left dangling.
  if (FPageControl) FPageControl->RemovePage(this);
}

void TKvTabSheet::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Without these class styles a resize does not invalidate the whole window, which cuts flicker.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// The order matters: RemovePage clears FPageControl and rebuilds the old control's tabs, then the
// parent changes, and InsertPage stores the new control. Passing null detaches the sheet from both
// the list and its parent, without deleting it.
void TKvTabSheet::SetPageControl(TKvPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(Value);
  if (Value) Value->InsertPage(this);
}

void TKvTabSheet::Changed() {
  if (FPageControl) FPageControl->TabsChanged();
}

Integer TKvTabSheet::GetPageIndex() const {
  if (!FPageControl) return -1;
  auto& v = FPageControl->FPages;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : Integer(it - v.begin());
}

// Value counts all pages, including those whose tab is hidden. The old index has to be read before
// MovePage, and the tabs are rebuilt before DoTabOrderChange so that a handler sees the new order.
void TKvTabSheet::SetPageIndexValue(Integer Value) {
  if (!FPageControl) return;
  Integer count = FPageControl->PageCount();
  if (Value < 0 || Value >= count) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "%d is an invalid PageIndex value. PageIndex must be between 0 and %d",
                  int(Value), int(count - 1));
    throw Exception(msg);
  }
  Integer old = GetPageIndex();
  FPageControl->MovePage(this, Value);
  FPageControl->TabsChanged();
  FPageControl->DoTabOrderChange(old, Value);
}

// Counts the pages with visible tabs that stand before this one. With pages A, B, C and B's tab
// hidden, A gives 0, B gives -1 and C gives 1. This must match the order in which
// TKvPageControl::TabsChanged adds tabs.
Integer TKvTabSheet::GetTabIndex() const {
  if (!FTabVisible) return -1;
  if (!FPageControl) return 0;
  Integer n = 0;
  for (TKvTabSheet* p : FPageControl->FPages) {
    if (p == this) break;
    if (p->FTabVisible) ++n;
  }
  return n;
}

void TKvTabSheet::SetTabEnabled(bool Value) {
  if (Value == FTabEnabled) return;
  FTabEnabled = Value;
  Changed();
}

void TKvTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  FTabVisible = Value;
  Changed();
}

void TKvTabSheet::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed();
}

void TKvTabSheet::SetDisabledIndex(Integer Value) {
  if (Value == FDisabledIndex) return;
  FDisabledIndex = Value;
  Changed();
}

void TKvTabSheet::SetPageColor(TColor Value) {
  if (Value == TControl::Color()) return;
  // A differing colour could not show while the tabs are uncoloured, so the mode is switched
  // first. When the control itself hands its own colour to the pages, the last test is false and
  // the mode stays off.
  if (FPageControl && !FPageControl->UseColoredTabs() && FPageControl->TControl::Color() != Value)
    FPageControl->SetUseColoredTabs(true);
  TControl::SetColor(Value);
  Changed();
}

void TKvTabSheet::SetVisibleValue(bool) { throw Exception("You cannot change the Visible property of a page"); }

void TKvTabSheet::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  bool handled = false;
  // A handler that sets handled takes over the whole background; otherwise the page colour fills
  // it.
  if (OnPaintBackground) OnPaintBackground(this, c, r, handled);
  if (handled) return;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(TControl::Color());
  c->FillRect(r);
}

void TKvTabSheet::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      // Reports the background as erased, since Paint covers the full client area itself.
      Message.Result = 1;
      return;
    case CM_TEXTCHANGED:
      // The base class goes first so that Changed copies the new caption to the tab, not the old
      // one.
      TCustomControl::WndProc(Message);
      Changed();
      return;
    default:
      TCustomControl::WndProc(Message);
  }
}

// --- Page control ----------------------------------------------------------------------------

TKvPageControl::TKvPageControl(TComponent* AOwner) : TKvCustomTabControl(AOwner) {
  // Controls dropped on the page control must not become its direct children; the sheets accept
  // them instead.
  FControlStyle = (FControlStyle & ~csAcceptsControls) | csOpaque;
  SetHeight(150);
  SetUseColoredTabs(false);
}

TKvPageControl::~TKvPageControl() {
  // The sheets can outlive this destructor body. Clearing their back pointers keeps their own
  // destructors from calling RemovePage on a control that is already being torn down.
  for (TKvTabSheet* p : FPages) p->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

void TKvPageControl::CreateParams(TCreateParams& Params) {
  TKvCustomTabControl::CreateParams(Params);
  // Keeps the control's own painting from drawing over the sheets' windows.
  Params.Style |= WS_CLIPCHILDREN;
}

TKvTabSheet* TKvPageControl::GetPage(Integer Index) const {
  if (Index < 0 || Index >= Integer(FPages.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FPages[size_t(Index)];
}

void TKvPageControl::InsertPage(TKvTabSheet* Page) {
  HandleNeeded();
  FPages.push_back(Page);
  Page->FPageControl = this;
  TabsChanged();
}

// The page is deactivated while it is still in the list and still points here, because
// SetActivePage and TabsChanged work from that state. The back pointer is cleared last. The page
// itself is not deleted.
void TKvPageControl::RemovePage(TKvTabSheet* Page) {
  if (Page == FActivePage) SetActivePage(nullptr);
  FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
  if (Page == FActivePageDefault) FActivePageDefault = nullptr;
  TabsChanged();
  Page->FPageControl = nullptr;
}

// NewIndex is the position after the page has been taken out. Moving A to 2 in A, B, C leaves B, C
// and then gives B, C, A. The caller must have checked the range; SetPageIndexValue does so.
void TKvPageControl::MovePage(TKvTabSheet* Page, Integer NewIndex) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  FPages.erase(it);
  FPages.insert(FPages.begin() + NewIndex, Page);
}

// Rebuilds the tab list from the pages, skipping hidden tabs, so that tab positions agree with
// TabIndex(). Any page change that affects a tab has to end here.
void TKvPageControl::TabsChanged() {
  FTabs->Clear();
  for (TKvTabSheet* p : FPages) {
    if (!p->TabVisible()) continue;
    TKvTabData* d = FTabs->Add();
    d->SetCaption(p->Caption());
    d->SetColor(p->TControl::Color());
    d->SetEnabled(p->TabEnabled());
    d->SetVisible(p->TabVisible());
    d->SetHint(p->Hint());
    d->SetImageIndex(p->ImageIndex());
    d->SetDisabledIndex(p->DisabledIndex());
  }
  // The active page can keep its place among the pages while its tab number shifts. If it had tab
  // 2 and an earlier tab is hidden, its tab becomes 1 and the selection follows. A page whose tab
  // is hidden leaves no tab selected.
  if (FActivePage) {
    Integer t = FActivePage->TabIndex();
    if (FActivePage->TabVisible() && t != FTabIndex) SetTabIndex(t);
    else if (!FActivePage->TabVisible()) SetTabIndex(-1);
  }
  TKvCustomTabControl::TabsChanged();
}

TKvTabSheet* TKvPageControl::PageForTabIndex(Integer Index) const {
  // Pages with hidden tabs report -1, so without this test a search for -1 would return one of
  // them.
  if (Index < 0) return nullptr;
  for (TKvTabSheet* p : FPages)
    if (p->TabIndex() == Index) return p;
  return nullptr;
}

// This is where a tab selection turns into a page switch. The base class may veto through
// AllowChange, and then the active page stays. While Loaded runs, the base step is skipped but the
// page is still shown.
void TKvPageControl::DoChanging(Integer NewIndex, bool& AllowChange) {
  if (!FLoadingPages) TKvCustomTabControl::DoChanging(NewIndex, AllowChange);
  if (AllowChange) ShowPage(PageForTabIndex(NewIndex));
}

void TKvPageControl::DoChange() {
  if (!FLoadingPages) TKvCustomTabControl::DoChange();
}

void TKvPageControl::DoPageChange() {
  if (!FLoadingPages) TKvCustomTabControl::DoPageChange();
}

namespace {
// The first window inside Parent (depth first, in child order) that can take the focus.
TWinControl* FirstFocusable(TWinControl* Parent) {
  for (Integer i = 0; i < Parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i))) {
      if (w->CanFocus() && w->TabStop()) return w;
      if (TWinControl* inner = FirstFocusable(w)) return inner;
    }
  return nullptr;
}
}  // namespace

// Swaps the visible page and carries the focus across. The new page becomes visible before the old
// one is hidden, because a hidden page cannot take the focus.
void TKvPageControl::ShowPage(TKvTabSheet* Page) {
  if (Page == FActivePage) return;
  TCustomForm* form = ::GetParentForm(this);
  // Focus inside the old page is first drawn up to the page itself, so the later step can
  // recognise it by one comparison and no hidden child keeps it.
  if (form && FActivePage && form->ActiveControl() && FActivePage->ContainsControl(form->ActiveControl()))
    form->SetActiveControl(FActivePage);
  if (Page) {
    Page->BringToFront();
    Page->TControl::SetVisible(true);
    if (form && FActivePage && form->ActiveControl() == FActivePage)
      form->SetActiveControl(Page->CanFocus() ? static_cast<TWinControl*>(Page) : this);
  }
  if (FActivePage) {
    FActivePage->TControl::SetVisible(false);
    // At run time, with FSaveResources set, a page gives up its window as soon as it is hidden.
    if (FSaveResources && !ComponentState().Contains(csDesigning)) FActivePage->ReleaseWindow();
  }
  FActivePage = Page;
  // Focus that reached the new page itself moves on to its first tab stop; with none, the page
  // keeps it.
  if (form && Page && form->ActiveControl() == Page)
    if (TWinControl* w = FirstFocusable(Page)) form->SetActiveControl(w);
}

// Pages of another control are ignored. During loading the choice is only recorded, and Loaded
// applies it later.
void TKvPageControl::SetActivePage(TKvTabSheet* Page) {
  if (Page && Page->PageControl() != this) return;
  if (Loading()) {
    if (Page) Page->TControl::SetVisible(true);
    FActivePage = Page;
    return;
  }
  Integer t = Page ? Page->TabIndex() : -1;
  // A null page or one without a tab has no tab index to select, so it is shown directly. For
  // others SetTabIndex leads to ShowPage through DoChanging.
  if (t < 0) {
    ShowPage(Page);
    DoPageChange();
  }
  SetTabIndex(t);
}

Integer TKvPageControl::GetActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TKvPageControl::SetActivePageIndexValue(Integer Value) {
  if (Value < 0 || Value >= PageCount()) SetTabIndex(-1);
  else SetActivePage(GetPage(Value));
}

void TKvPageControl::SetActivePageDefault(TKvTabSheet* Value) {
  if (Value == FActivePageDefault) return;
  FActivePageDefault = Value;
  // Asks for notice of the page's destruction, on which Notification clears the pointer.
  if (Value) Value->FreeNotification(this);
}

TKvTabSheet* TKvPageControl::FindNextPage(TKvTabSheet* Current, bool Forward, bool TabVisibleOnly) const {
  Integer n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(FPages.begin(), FPages.end(), Current);
  // An unknown or null Current starts just outside the range, so the first step lands on page 0
  // going forward or on the last page going backward. The search wraps: from page 2 of 3, forward
  // gives page 0. Current itself is tried last.
  Integer i = it != FPages.end() ? Integer(it - FPages.begin()) : (Forward ? n - 1 : 0);
  for (Integer k = 0; k < n; ++k) {
    i = Forward ? (i + 1) % n : (i + n - 1) % n;
    if (!TabVisibleOnly || FPages[size_t(i)]->TabVisible()) return FPages[size_t(i)];
  }
  return nullptr;
}

void TKvPageControl::SelectNextPage(bool Forward) {
  if (TKvTabSheet* p = FindNextPage(FActivePage, Forward, true)) SetActivePage(p);
}

void TKvPageControl::ShowControl(TControl* Control) {
  auto it = std::find(FPages.begin(), FPages.end(), Control);
  if (it != FPages.end()) SetActivePage(*it);
}

void TKvPageControl::CloseActiveTab() {
  if (!FActivePage) return;
  // Deleting the page runs RemovePage, which changes FTabIndex, so the old value is saved first.
  // Closing tab 2 then selects tab 1; closing tab 0 selects the new tab 0.
  Integer old = FTabIndex;
  delete FActivePage;
  SetTabIndex(old > 0 ? old - 1 : 0);
}

void TKvPageControl::MoveActiveTab(Integer NewIndex) {
  if (FActivePage) FActivePage->SetPageIndex(NewIndex);
}

void TKvPageControl::HideAllTabs() {
  // The loop runs over a copy, so a reordering of FPages set off by Changed cannot invalidate its
  // iterators.
  for (TKvTabSheet* p : std::vector<TKvTabSheet*>(FPages)) p->SetTabVisible(false);
}

void TKvPageControl::ShowAllTabs() {
  for (TKvTabSheet* p : std::vector<TKvTabSheet*>(FPages)) p->SetTabVisible(true);
}

void TKvPageControl::DoPaintCardBackground(TCanvas* ACanvas, Integer ARow, const TRect& ARect, bool& Handled) {
  TKvCustomTabControl::DoPaintCardBackground(ACanvas, ARow, ARect, Handled);
  // Only the row next to the pages, row 0, takes the active page's colour, and only if the base
  // class has not painted it.
  if (Handled || ARow != 0 || FTabIndex < 0 || !FActivePage) return;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(FActivePage->TControl::Color());
  ACanvas->FillRect(ARect);
  Handled = true;
}

void TKvPageControl::SetUseColoredTabs(bool Value) {
  TKvCustomTabControl::SetUseColoredTabs(Value);
  // Turning coloured tabs off sends the message whose handler in WndProc gives every page the
  // control's colour again.
  if (Parent() && !UseColoredTabs()) Perform(CM_COLORCHANGED, 0, 0);
}

void TKvPageControl::SetSaveResources(bool Value) {
  if (Value == FSaveResources) return;
  FSaveResources = Value;
  // Pages already hidden release their windows at once; later ones do so in ShowPage.
  if (Value && !ComponentState().Contains(csDesigning))
    for (TKvTabSheet* p : FPages)
      if (p != FActivePage) p->ReleaseWindow();
}

void TKvPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TKvCustomTabControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FActivePageDefault) FActivePageDefault = nullptr;
}

void TKvPageControl::Loaded() {
  TKvCustomTabControl::Loaded();
  // Silences the base class's change steps while the initial page is set up. The scope guard
  // resets the flag even if a call throws.
  FLoadingPages = true;
  const auto restore = ZVOnScopeExit([&] { FLoadingPages = false; });
  // The layout itself waits for the first paint, so a stored row height serves until then.
  SetLayoutNeeded(true);
  SetTabIndex(-1);
  TKvTabSheet* page = FActivePage;
  if (FActivePageDefault && FActivePageDefault != FActivePage) {
    // FActivePage is cleared below, so ShowPage could no longer hide this page; it is hidden here
    // instead.
    if (FActivePage) FActivePage->TControl::SetVisible(false);
    page = FActivePageDefault;
  }
  // With no active page, TabsChanged leaves the selection alone and ShowPage does not return early
  // for the page it is about to show.
  FActivePage = nullptr;
  TabsChanged();
  SetActivePage(page);
}

void TKvPageControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_COLORCHANGED:
      if (!UseColoredTabs())
        for (TKvTabSheet* p : FPages) p->SetColor(TControl::Color());
      TKvCustomTabControl::WndProc(Message);
      return;
    case CM_DIALOGKEY: {
      TKvCustomTabControl::WndProc(Message);
      // Ctrl+Tab moves to the next page with a visible tab and Ctrl+Shift+Tab to the previous one,
      // but only when the focus is within this control and the base class has not used the key.
      if (Message.Result != 0 || Message.WParam != VK_TAB) return;
      TCustomForm* form = ::GetParentForm(this);
      TShiftState shift = GetShiftState();
      if (!form || !form->ActiveControl() || !ContainsControl(form->ActiveControl()) || !shift.Contains(ssCtrl))
        return;
      SelectNextPage(!shift.Contains(ssShift));
      Message.Result = 1;
      return;
    }
    case WM_SETFOCUS:
      TKvCustomTabControl::WndProc(Message);
      // A page without a tab gives the user nothing to do on the tab row, so the focus goes on
      // into the page.
      if (FActivePage && !FActivePage->TabVisible())
        if (TWinControl* w = FirstFocusable(FActivePage)) w->SetFocus();
      return;
    default:
      TKvCustomTabControl::WndProc(Message);
  }
}
