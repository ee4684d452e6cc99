// The tab control's model: records, properties, the current tab, hit testing and its messages.
#include "KvTabs.h"

#include <algorithm>

#include "Forms.h"
#include "ImgList.h"
#include "Messages.h"
#include "WinApi.h"

// --- Records ---------------------------------------------------------------------------------

void TKvTabData::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TKvTabData*>(Source);
  // The cast gives null for a null source as well as for another class, and both go to the base
  // class.
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  // The row that Row() reports isn't copied.
  FCaption = s->FCaption;
  FDisabledIndex = s->FDisabledIndex;
  FImageIndex = s->FImageIndex;
  FColor = s->FColor;
  FEnabled = s->FEnabled;
  FVisible = s->FVisible;
  FHint = s->FHint;
}

TKvTabData* TKvTabDataList::Add(std::unique_ptr<TKvTabData> Item) {
  // The list owns the record, and the pointer returned is only borrowed. It stays good while the
  // list grows, since each record has its own allocation.
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

TKvTabData* TKvTabDataList::GetItem(Integer Index) const {
  if (Index < 0 || Index >= Integer(FItems.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)].get();
}

void TKvTabDataList::SetItem(Integer Index, std::unique_ptr<TKvTabData> Value) {
  // Called only for its range check, which throws before the unchecked index below is used. The
  // assignment then frees the old record, so pointers to it must not be kept.
  GetItem(Index);
  FItems[size_t(Index)] = std::move(Value);
}

void TKvTabDataList::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TKvTabDataList*>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this test, Clear would empty the source before it is copied.
  if (s == this) return;
  Clear();
  for (Integer i = 0; i < s->Count(); ++i) {
    auto d = std::make_unique<TKvTabData>();
    // Each record is copied into a new one, so the two lists share nothing and can be changed or
    // freed apart.
    d->Assign(s->Items(i));
    Add(std::move(d));
  }
}

// --- Colour sets -----------------------------------------------------------------------------

#define KV_COLOR_SETTER(Class, Name)           \
  void Class::Set##Name(TColor v) {            \
    if (v == F##Name) return;                  \
    F##Name = v;                               \
    Changed();                                 \
  }
// Setting the colour a field already holds returns early and causes no repaint.
KV_COLOR_SETTER(TKvTabColors, HighlightBar)
KV_COLOR_SETTER(TKvTabColors, Shadow)
KV_COLOR_SETTER(TKvTabColors, Unselected)
KV_COLOR_SETTER(TKvTextColors, DisabledHighlight)
KV_COLOR_SETTER(TKvTextColors, DisabledShadow)
KV_COLOR_SETTER(TKvTextColors, Selected)
KV_COLOR_SETTER(TKvTextColors, Unselected)
#undef KV_COLOR_SETTER

void TKvTabColors::Changed() {
  // A colour set may stand alone without an owner, and then a change has nothing to repaint.
  if (FOwner) FOwner->InvalidateTabs();
}
void TKvTextColors::Changed() {
  if (FOwner) FOwner->InvalidateTabs();
}

void TKvTabColors::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TKvTabColors*>(Source);
  if (!s) return TPersistent::Assign(Source);
  // The fields are written directly rather than through the setters, so the whole copy ends in a
  // single Changed and one repaint request.
  FHighlightBar = s->FHighlightBar;
  FShadow = s->FShadow;
  FUnselected = s->FUnselected;
  Changed();
}

void TKvTextColors::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TKvTextColors*>(Source);
  if (!s) return TPersistent::Assign(Source);
  FDisabledHighlight = s->FDisabledHighlight;
  FDisabledShadow = s->FDisabledShadow;
  FSelected = s->FSelected;
  FUnselected = s->FUnselected;
  Changed();
}

// --- Construction ----------------------------------------------------------------------------

TKvCustomTabControl::TKvCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FTabs = std::make_unique<TKvTabDataList>();
  FTabColors = std::make_unique<TKvTabColors>(this);
  FTextColors = std::make_unique<TKvTextColors>(this);
  FBuffer = std::make_unique<TBitmap>(1, 1, pf24bit);
  FTabFont = std::make_unique<TFont>();
  FTabFont->Assign(*Font());
  FImagesLink = std::make_unique<TChangeLink>();
  // A change inside the image list only repaints. Replacing the list goes through SetImages, which
  // also marks the layout as stale.
  FImagesLink->OnChange = [this](TObject*) { InvalidateTabs(); };
  FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csDoubleClicks;
  // This already runs SetBounds below and with it TabsChanged, so whatever those two use must be
  // ready by this point.
  SetBounds(0, 0, 300, 100);
  SetTabStop(true);
  FRegionCache.SetCapacity(1);
  FLayoutNeeded = true;
}

TKvCustomTabControl::~TKvCustomTabControl() {
  StopHotTrackTimer();
  // The image list holds a bare pointer to the link, which is freed with this control, so it has
  // to be withdrawn first.
  if (FImages) FImages->UnRegisterChanges(FImagesLink.get());
  delete FScroller;
  delete FCloseButton;
  delete FMenuButton;
  FScroller = nullptr;
  FCloseButton = nullptr;
  FMenuButton = nullptr;
}

void TKvCustomTabControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // These class styles make Windows redraw the whole window on a size change. Here SetBounds and
  // WM_SIZE ask for the repaint through TabsChanged.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TKvCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // Drops the pointer when the image list is destroyed first. It works because SetImages asked for
  // this notice with FreeNotification.
  if (Operation == opRemove && AComponent == FImages) SetImages(nullptr);
}

void TKvCustomTabControl::Loaded() {
  TCustomControl::Loaded();
  FSavedHint = Hint();
  FLayoutNeeded = true;
  // While loading, SetTabIndex only stores its value, because the tabs may not be there yet. The
  // call at the end does the real work: the index is already equal, so no change event is raised,
  // but it is checked against the list and the tab is brought into view. A start index of 7 with
  // five tabs ends as -1.
  FTabIndex = FStartTabIndex;
  // Raster fonts can't be turned, so vertical text needs a TrueType one. SetTextOrientation leaves
  // this check to Loaded while properties are being read.
  if (FTextOrientation == orVertical && !FontIsTrueType(*Font())) Font()->SetName("Verdana");
  SetTabIndex(FTabIndex);
}

void TKvCustomTabControl::AlignControls(TControl* AControl, TRect& Rect) {
  if (!Loading()) PlaceButtons();
  // Rect is replaced before the base class runs, so that child controls are aligned inside the
  // display area and not over the tabs.
  Rect = GetDisplayRect();
  FLastDisplayRect = Rect;
  FHaveDisplayRect = true;
  TCustomControl::AlignControls(AControl, Rect);
}

void TKvCustomTabControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Compared before the base call, which changes Width and Height. A plain move needs no new
  // layout.
  bool sized = AWidth != Width() || AHeight != Height();
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (sized) TabsChanged();
}

// --- Properties ------------------------------------------------------------------------------

#define KV_RELAYOUT(Name, Type, Field)                   \
  void TKvCustomTabControl::Set##Name(Type Value) {      \
    if (Value == Field) return;                          \
    Field = Value;                                       \
    TabsChanged();                                       \
  }
// Negative values are ignored without an error: setting -3 where 4 is stored leaves 4.
#define KV_RELAYOUT_NONNEG(Name, Field)                  \
  void TKvCustomTabControl::Set##Name(Integer Value) {   \
    if (Value < 0 || Value == Field) return;             \
    Field = Value;                                       \
    TabsChanged();                                       \
  }
// For properties that change how the tabs look but not where they are, so the layout stays valid.
#define KV_REPAINT(Name, Type, Field)                    \
  void TKvCustomTabControl::Set##Name(Type Value) {      \
    if (Value == Field) return;                          \
    Field = Value;                                       \
    InvalidateTabs();                                    \
  }

KV_RELAYOUT(TabSequence, TKvTabSequence, FTabSequence)
KV_RELAYOUT(TabStyle, TKvTabStyle, FTabStyle)
KV_RELAYOUT(SoftCorners, bool, FSoftCorners)
KV_RELAYOUT(TabOverlap, Integer, FTabOverlap)
KV_RELAYOUT(MultiLine, bool, FMultiLine)
KV_RELAYOUT_NONNEG(RowIndent, FRowIndent)
KV_RELAYOUT_NONNEG(RowOverlap, FRowOverlap)
KV_RELAYOUT_NONNEG(Margin, FMargin)
KV_RELAYOUT_NONNEG(TabWidth, FTabWidth)
KV_RELAYOUT_NONNEG(TabHeight, FTabHeight)
KV_RELAYOUT_NONNEG(ImageMargin, FImageMargin)
KV_RELAYOUT(TextAlignment, TKvHorizontalAlignment, FTextAlignment)
KV_RELAYOUT(TextAlignmentVertical, TKvVerticalAlignment, FTextAlignmentVertical)
KV_RELAYOUT(ImagePosition, TKvImagePosition, FImagePosition)
KV_RELAYOUT(ImageAlignment, TKvHorizontalAlignment, FImageAlignment)
KV_RELAYOUT(ImageAlignmentVertical, TKvVerticalAlignment, FImageAlignmentVertical)
KV_RELAYOUT(BoldCurrentTab, bool, FBoldCurrentTab)
KV_RELAYOUT(ShowCardFrame, bool, FShowCardFrame)
KV_REPAINT(ShowFocusRect, bool, FShowFocusRect)
KV_REPAINT(Transparent, bool, FTransparent)
KV_REPAINT(UseGradients, bool, FUseGradients)
KV_REPAINT(UseColoredTabs, bool, FUseColoredTabs)
KV_REPAINT(HotTrackColor, TColor, FHotTrackColor)
KV_REPAINT(HotTrackColorType, TKvHotTrackColorType, FHotTrackColorType)
KV_REPAINT(HotTrackStyle, TKvTabHotTrackStyle, FHotTrackStyle)
#undef KV_RELAYOUT
#undef KV_RELAYOUT_NONNEG
#undef KV_REPAINT

void TKvCustomTabControl::SetTabOrientation(TKvTabOrientation Value) {
  if (Value == FTabOrientation) return;
  FTabOrientation = Value;
  // No call is needed while loading, as Loaded marks the layout as stale itself.
  if (!Loading()) TabsChanged();
}

void TKvCustomTabControl::SetCutCornerSize(Integer Value) {
  if (Value < 0 || Value == FCutCornerSize) return;
  FCutCornerSize = Value;
  // The size is stored for every style, but only the cut corner shape reads it, so other styles
  // skip the relayout.
  if (FTabStyle == tsCutCorner) TabsChanged();
}

void TKvCustomTabControl::SetAlignTabs(bool Value) {
  if (Value == FAlignTabs) return;
  FAlignTabs = Value;
  // The value matters only with several rows; for a single row it is just kept for later.
  if (FMultiLine) TabsChanged();
}

void TKvCustomTabControl::SetTextOrientation(TOrientation Value) {
  if (Value == FTextOrientation) return;
  FTextOrientation = Value;
  if (!Loading() && !FontIsTrueType(*Font())) Font()->SetName("Verdana");
  TabsChanged();
}

void TKvCustomTabControl::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  if (FImages) {
    // The old list must let go of the link before the new one gets it. RegisterChanges reports
    // changes to the images, and FreeNotification reports the end of the list itself.
    FImages->UnRegisterChanges(FImagesLink.get());
    RemoveFreeNotification(FImages);
  }
  FImages = Value;
  if (FImages) {
    FImages->RegisterChanges(FImagesLink.get());
    FImages->FreeNotification(this);
  }
  TabsChanged();
}

void TKvCustomTabControl::SetShowFullFrame(bool Value) {
  if (Value == FShowFullFrame) return;
  FShowFullFrame = Value;
  // A shadow needs the full frame, so clearing one clears the other, and SetShowShadow sets the
  // frame in turn. Both write the partner's field directly, which keeps the setters from calling
  // each other.
  if (!Value) FShowShadow = false;
  TabsChanged();
}

void TKvCustomTabControl::SetShowShadow(bool Value) {
  if (Value == FShowShadow) return;
  FShowShadow = Value;
  if (Value) FShowFullFrame = true;
  TabsChanged();
  InvalidateTabs();
}

void TKvCustomTabControl::SetShowCloseButton(bool Value) {
  if (Value == FShowCloseButton) return;
  FShowCloseButton = Value;
  // Hiding doesn't free the button; ButtonsChanged only makes it invisible.
  if (Value) EnsureCloseButton();
  ButtonsChanged();
}

void TKvCustomTabControl::SetShowMenuButton(bool Value) {
  if (Value == FShowMenuButton) return;
  FShowMenuButton = Value;
  if (Value) EnsureMenuButton();
  ButtonsChanged();
}

void TKvCustomTabControl::ButtonsChanged() {
  // Either button may be null, since each is requested only once its property is turned on.
  if (FCloseButton) FCloseButton->SetVisible(FShowCloseButton);
  if (FMenuButton) FMenuButton->SetVisible(FShowMenuButton);
  TabsChanged();
  InvalidateTabs();
}

void TKvCustomTabControl::SetFlatColor(TColor Value) {
  if (Value == FFlatColor) return;
  FFlatColor = Value;
  // The buttons hold their own copy of the frame colour, so it is passed on after the field is
  // stored. Buttons that don't exist yet are skipped.
  for (TKvTabButton* b : {static_cast<TKvTabButton*>(FScroller), static_cast<TKvTabButton*>(FCloseButton),
                          static_cast<TKvTabButton*>(FMenuButton)})
    if (b) b->SetFrameColor(AdjustedFlatColor());
  InvalidateTabs();
}

void TKvCustomTabControl::SetFlatColorAdjustment(Integer Value) {
  if (Value == FFlatColorAdjustment) return;
  FFlatColorAdjustment = Value;
  for (TKvTabButton* b : {static_cast<TKvTabButton*>(FScroller), static_cast<TKvTabButton*>(FCloseButton),
                          static_cast<TKvTabButton*>(FMenuButton)})
    if (b) b->SetFrameColor(AdjustedFlatColor());
  InvalidateTabs();
}

void TKvCustomTabControl::SetBackgroundColor(TColor Value) {
  // Cleared before the comparison, so choosing even the present colour stops the control from
  // following its parent.
  FParentBackgroundColor = false;
  if (Value == FBackgroundColor) return;
  FBackgroundColor = Value;
  InvalidateTabs();
}

void TKvCustomTabControl::SetParentBackgroundColor(bool Value) {
  if (Value == FParentBackgroundColor) return;
  FParentBackgroundColor = Value;
  // The flag must be set by now, because the message handler tests it before it takes the parent's
  // colour. Turning the flag off keeps the colour last used.
  if (Value && Parent()) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TKvCustomTabControl::SetTabColors(const TKvTabColors* Value) {
  // The values are copied into the control's own object, so the caller keeps its set. Null is
  // ignored.
  if (Value) FTabColors->Assign(Value);
}

void TKvCustomTabControl::SetTextColors(const TKvTextColors* Value) {
  if (Value) FTextColors->Assign(Value);
}

void TKvCustomTabControl::SetHotTrack(bool Value) {
  if (Value == FHotTrack) return;
  FHotTrack = Value;
  // Hot tracking and tab hints share one timer, so it stops only when both are off. SetTabHints
  // makes the same test from the other side.
  if (!Value && !FTabHints) StopHotTrackTimer();
}

void TKvCustomTabControl::SetTabHints(bool Value) {
  if (Value == FTabHints) return;
  FTabHints = Value;
  if (!Value && !FHotTrack) StopHotTrackTimer();
}

// Throws for 0 and for anything below -1.
void TKvCustomTabControl::SetRegionCacheCapacity(Integer Value) { FRegionCache.SetCapacity(Value); }

void TKvCustomTabControl::SetCardVisible(bool Value) {
  if (Value == FCardVisible) return;
  FCardVisible = Value;
  TabsChanged();
}

void TKvCustomTabControl::TabsChanged() {
  // Only marks the layout as stale, so setting several properties in a row stays cheap.
  FLayoutNeeded = true;
  InvalidateTabs();
}

void TKvCustomTabControl::InvalidateTabs() { Invalidate(); }

// --- Events ----------------------------------------------------------------------------------

void TKvCustomTabControl::DoChanging(Integer NewIndex, bool& AllowChange) {
  // The handler can refuse the change through AllowChange. Without a handler the value passed in
  // stands.
  if (OnChanging) OnChanging(this, NewIndex, AllowChange);
}
void TKvCustomTabControl::DoGetTextColor(Integer TabIndex, TKvTextStyle Style, TColor& Color, bool& Handled) {
  if (OnGetTextColor) OnGetTextColor(this, TabIndex, Style, Color, Handled);
}
void TKvCustomTabControl::DoTabClick() {
  if (OnTabClick) OnTabClick(this);
}
void TKvCustomTabControl::DoPaintBackground(TCanvas* ACanvas, const TRect& ARect, bool& Handled) {
  if (OnPaintBackground) OnPaintBackground(this, ACanvas, ARect, Handled);
}
void TKvCustomTabControl::DoPaintCardBackground(TCanvas* ACanvas, Integer ARow, const TRect& ARect, bool& Handled) {
  if (OnPaintCardBackground) OnPaintCardBackground(this, ACanvas, ARow, ARect, Handled);
}
void TKvCustomTabControl::DoPaintTabBackground(TCanvas* ACanvas, Integer ATabIndex, const TRect& ARect,
                                               bool& Handled) {
  if (OnPaintTabBackground) OnPaintTabBackground(this, ACanvas, ATabIndex, ARect, Handled);
}
void TKvCustomTabControl::DoChange() {
  if (OnChange) OnChange(this);
}
void TKvCustomTabControl::DoTabOrderChange(Integer OldIndex, Integer NewIndex) {
  if (OnTabOrderChange) OnTabOrderChange(this, OldIndex, NewIndex);
}
void TKvCustomTabControl::DoPageChange() {
  if (OnPageChange) OnPageChange(this);
}

// --- Current tab and hit testing -------------------------------------------------------------

bool TKvCustomTabControl::CanChangeTab(Integer Index) {
  if (FTabs->Count() == 0 || Index < 0 || Index >= FTabs->Count()) return false;
  TKvTabData* t = FTabs->Items(Index);
  // At design time hidden and disabled tabs can be selected too, so that they can be edited.
  // OnChanging is asked only when the tab is otherwise allowed and isn't already current.
  bool ok = (t->Visible() && t->Enabled()) || ComponentState().Contains(csDesigning);
  if (ok && Index != FTabIndex) DoChanging(Index, ok);
  return ok;
}

void TKvCustomTabControl::SetTabIndex(Integer Value) {
  if (Loading()) {
    FTabIndex = Value;
    return;
  }
  // An index outside the list means no current tab. It becomes -1 without asking OnChanging or
  // raising OnChange.
  if (Value < 0 || Value >= FTabs->Count()) {
    FTabIndex = -1;
    InvalidateTabs();
  } else if (Value == FTabIndex || FSkipChangingCheck || CanChangeTab(Value)) {
    // The current index is let through as well, since selecting it again can still scroll it back
    // into view or bring its row to the front.
    Integer old = FTabIndex;
    FTabIndex = Value;
    bool changed = old != Value;
    if (!FScrollingNeeded) {
      if (FMultiLine && FTabs->Items(Value)->Row() != 0) {
        BringTabRowToFront(Value);
        changed = true;
      }
    } else if (Value < FScrollIndex) {
      FScrollIndex = Value;
      changed = true;
    } else {
      // Scrolls one tab at a time until the target shows. If three equal tabs fit and the first is
      // 2, a move to 6 goes through 3 and stops at 4. The first condition ends the loop with the
      // target itself in first place, even if it is too wide to fit.
      while (FScrollIndex < Value && !IsTabInView(Value)) {
        ++FScrollIndex;
        changed = true;
      }
    }
    if (changed) {
      InvalidateTabs();
      if (FScroller) FScroller->Invalidate();
    }
    // A scroll or a row swap alone repaints but raises no event. Handlers run after FTabIndex is
    // set, so they read the new tab.
    if (old != FTabIndex) {
      DoChange();
      DoPageChange();
      if (ComponentState().Contains(csDesigning) && FHasPainted) NotifyDesignerModified(this);
    }
  }
  if (FCloseButton) FCloseButton->Invalidate();
  if (FMenuButton) FMenuButton->Invalidate();
}

Integer TKvCustomTabControl::TabAtPoint(Integer X, Integer Y) {
  Integer n = FTabs->Count();
  if (n == 0 || FScrollIndex < 0) return -1;
  auto hit = [&](Integer i) {
    if (i < 0 || i >= n || !IsTabInView(i)) return false;
    TRect b = GetTabBounds(i);
    // The right and bottom edges lie outside. This cheap test comes first, so a region is looked
    // up or built only for a tab whose bounds hold the point.
    if (X < b.Left || X >= b.Right || Y < b.Top || Y >= b.Bottom) return false;
    const TRegion* r = GetTabRegion(i, b);
    return r && r->Contains(X, Y);
  };
  // Neighbouring tabs can overlap, and the current one wins there. With no current tab, hit
  // rejects -1.
  if (hit(FTabIndex)) return FTabIndex;
  // The search starts at the first scrolled tab and wraps, testing every other tab at most once:
  // with five tabs and a start of 3 the order is 3, 4, 0, 1, 2.
  Integer start = std::min(FScrollIndex, n - 1);
  for (Integer k = 0; k < n; ++k) {
    Integer i = (start + k) % n;
    if (i != FTabIndex && hit(i)) return i;
  }
  return -1;
}

// --- Messages --------------------------------------------------------------------------------

void TKvCustomTabControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SIZE:
      // The base class goes first so that the new size is known before the layout is marked as
      // stale.
      TCustomControl::WndProc(Message);
      TabsChanged();
      return;
    case WM_ERASEBKGND:
      // Reports the background as erased, so Windows doesn't clear it before painting, which would
      // flicker.
      Message.Result = 1;
      return;
    case WM_GETDLGCODE:
      // Without this reply a dialog would use the arrow keys to move the focus to another control.
      Message.Result = DLGC_WANTARROWS;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateTabs();
      TCustomControl::WndProc(Message);
      return;
    case WM_TIMER:
      // Other timers on this window fall through to the base class.
      if (Message.WParam == HotTrackTimerId) {
        HotTrackTimerTick();
        return;
      }
      break;
    case CM_DIALOGCHAR:
      if (HandleDialogChar(Message)) return;
      break;
    case CM_DESIGNHITTEST: {
      Integer t = TabAtPoint(GetXLParam(Message.LParam), GetYLParam(Message.LParam));
      // A result of 1 lets a click in the form designer through as a normal mouse click, so
      // another tab can be selected. On the current tab or beside the tabs, the designer keeps the
      // click.
      Message.Result = t != -1 && t != FTabIndex ? 1 : 0;
      return;
    }
    case CM_FONTCHANGED:
      FTabFont->Assign(*Font());
      TabsChanged();
      break;
    case CM_COLORCHANGED:
      // With coloured tabs the children are told directly that their parent's colour changed, and
      // the base handling is left out.
      if (FUseColoredTabs) {
        TMessage m;
        m.Msg = CM_PARENTCOLORCHANGED;
        for (Integer i = 0; i < ControlCount(); ++i) Controls(i)->WindowProc(m);
        return;
      }
      TCustomControl::WndProc(Message);
      InvalidateTabs();
      return;
    case CM_PARENTCOLORCHANGED:
      TCustomControl::WndProc(Message);
      if (FParentBackgroundColor && Parent()) {
        SetBackgroundColor(Parent()->Color());
        // SetBackgroundColor has just cleared the flag, as it does for any colour set by hand. It
        // is restored here, or the control would follow its parent only once.
        FParentBackgroundColor = true;
      }
      return;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

void TKvCustomTabControl::StopHotTrackTimer() {
  if (FHotTrackTimer != 0) {
    // Testing for a handle first avoids creating a window just to stop its timer. The field is
    // cleared either way, so a second call does nothing.
    if (HandleAllocated()) KillTimer(HandleValue(), HotTrackTimerId);
    FHotTrackTimer = 0;
  }
}
