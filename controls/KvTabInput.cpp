// The scroller, close and menu buttons along the tab row, and the tab control's mouse
// (selection, hot tracking, tab hints), keyboard (arrows, Home, End, accelerators) and the
// dragging of tabs with its drop indicator and auto-scroll.
#include <algorithm>

#include "Forms.h"
#include "ImgList.h"
#include "KvGrafx.h"
#include "KvTabs.h"
#include "Menus.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvscopeexit.h"

namespace {
// Runs the input side of the tab control: the buttons beside the tab row, tab selection by mouse
// and keyboard, hot tracking with tab hints, and moving the active tab by dragging. The buttons
// are child controls that PlaceButtons positions; the scroller and close button report clicks
// through callbacks, while menu items set the tab index directly. A press records the tab under
// the pointer, and a later move with the left button down uses that record to begin a drag. Hot
// tracking and dragging also poll the cursor from timers, because no mouse moves arrive once the
// pointer is outside. Tab orientation and sequence together decide which way is forward, so the
// scroller, arrow keys, drop marker and auto-scroll must agree on it.
bool Inside(const TRect& r, Integer X, Integer Y) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; }
}  // namespace

// --- Buttons ---------------------------------------------------------------------------------

TKvTabButton::TKvTabButton(TKvCustomTabControl* TabControl) : TCustomControl(TabControl), FTabControl(TabControl) {
  FControlStyle = csCaptureMouse | csClickEvents | csOpaque;
  // The colour is copied once, so a later change in the tab control has to be handed on through
  // SetFrameColor.
  FFrameColor = TabControl->AdjustedFlatColor();
  // The button has no area until PlaceButtons gives it bounds.
  SetBounds(0, 0, 0, 0);
  SetParent(TabControl);
}

void TKvTabButton::SetFrameColor(TColor Value) {
  if (Value == FFrameColor) return;
  FFrameColor = Value;
  Invalidate();
}

void TKvTabButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // Answering 1 to the design hit test lets the button take mouse input in the designer.
    // Answering 1 to the erase message skips the background fill, which Paint would cover anyway
    // and which would flicker.
    case CM_DESIGNHITTEST:
    case WM_ERASEBKGND: Message.Result = 1; return;
    default: TCustomControl::WndProc(Message);
  }
}

// Paints the frame and face in one Rectangle call when the fill is plain. With gradients the
// inside is painted first, one pixel in from each edge, and Rectangle then adds only the frame.
void TKvTabButton::DrawButtonFace(TCanvas* Canvas, const TRect& R, bool Pressed) {
  TKvTabColors* colors = FTabControl->TabColors();
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetColor(FFrameColor);
  if (FTabControl->UseGradients()) {
    TColor a = colors->Shadow(), b = colors->Unselected();
    if (Pressed) std::swap(a, b);
    DrawGradient(Canvas, TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1}, gdHorizontalEnd, a, b);
    // With a solid brush the Rectangle below would paint over the gradient.
    Canvas->Brush()->SetStyle(bsClear);
  } else {
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(colors->Unselected());
  }
  Canvas->Rectangle(R);
  Canvas->Brush()->SetStyle(bsSolid);
}

void TKvTabButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // FHeld says that the press began here and lasts until release; FPressed says that the pointer
  // is over the button now. Capture keeps moves and the release coming when the pointer slides
  // off.
  FHeld = FPressed = true;
  Invalidate();
  SetMouseCapture(true);
}

void TKvTabButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FHeld) return;
  bool in = Inside(ClientRect(), X, Y);
  if (in != FPressed) {
    FPressed = in;
    Invalidate();
  }
}

void TKvTabButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FHeld) return;
  // Capture and both flags are cleared before ButtonClick, so the handler runs with the button
  // already up. If the pointer was outside at release, FPressed is false and the click is dropped.
  SetMouseCapture(false);
  FHeld = false;
  if (FPressed) {
    FPressed = false;
    ButtonClick();
    Invalidate();
  }
}

TKvTabScroller::TKvTabScroller(TKvCustomTabControl* TabControl) : TKvTabButton(TabControl) {}

void TKvTabScroller::SetOrientation(TOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  Invalidate();
}

void TKvTabScroller::DoUpRightClick() {
  if (OnUpRightClick) OnUpRightClick(this);
}
void TKvTabScroller::DoDownLeftClick() {
  if (OnDownLeftClick) OnDownLeftClick(this);
}
// Half 0 is the left or lower one, half 1 the right or upper one, whichever MouseDown stored.
void TKvTabScroller::FireHeld() {
  if (FHeldHalf == 0) DoDownLeftClick();
  else DoUpRightClick();
}

void TKvTabScroller::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Goes straight to TCustomControl, past the TKvTabButton version, because the held half must be
  // known before the repaint.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // Vertical coordinates grow downwards, so the upper half is the one with small Y. With a width
  // of 31 the split is at 15: X = 14 gives half 0 and X = 15 gives half 1.
  FHeldHalf = FOrientation == orVertical ? (Y <= Height() / 2 ? 1 : 0) : (X >= Width() / 2 ? 1 : 0);
  FHeld = FPressed = true;
  Invalidate();
  SetMouseCapture(true);
  if (!FTimer) {
    FTimer = new TTimer(this);
    FTimer->OnTimer = [this](TObject*) { TimerTick(); };
  }
  // The press itself does not scroll. The first repeat comes after 400 ms, and TimerTick then
  // shortens the interval to 100 ms.
  FTimer->SetInterval(400);
  FTimer->SetEnabled(true);
}

void TKvTabScroller::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FHeld) return;
  Integer w = Width(), h = Height();
  // Only the half that was pressed counts. Sliding to the other half clears FPressed, which also
  // pauses the repeats in TimerTick, and sliding back resumes them.
  TRect r = FOrientation == orHorizontal
                ? (FHeldHalf == 0 ? TRect{0, 0, w / 2, h} : TRect{w / 2, 0, w / 2 + w / 2, h})
                : (FHeldHalf == 1 ? TRect{0, 0, w, h / 2} : TRect{0, h / 2, w, h});
  bool in = Inside(r, X, Y);
  if (in != FPressed) {
    FPressed = in;
    Invalidate();
  }
}

void TKvTabScroller::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FHeld) return;
  // The timer stops before the final step, so no repeat can follow the release. A short click
  // therefore scrolls exactly once, here.
  if (FTimer) FTimer->SetEnabled(false);
  SetMouseCapture(false);
  FHeld = false;
  if (FPressed) {
    FPressed = false;
    FireHeld();
    Invalidate();
  }
}

void TKvTabScroller::TimerTick() {
  if (!FTimer) return;
  FTimer->SetInterval(100);
  // If a click handler throws, the timer is switched off, so the same error does not come back
  // every 100 ms.
  const auto onFailure = ZVOnFailure([&] { FTimer->SetEnabled(false); });
  // The capture test stops the repeats when another window takes the mouse and no release arrives
  // here.
  if (FPressed && MouseCapture()) FireHeld();
}

void TKvTabScroller::Paint() {
  TCanvas* c = Canvas();
  Integer w = Width(), h = Height();
  TKvCustomTabControl* tc = FTabControl;
  bool std = tc->TabSequence() == tsStandard, right = tc->TabOrientation() == toRight;
  // The first rule holds when tabs are scrolled off before the view, the second when the last
  // visible tab is not yet in view. Which arrow each one enables follows the direction
  // ScrollerClick uses: with standard tabs on top and a scroll index of 0, the left arrow is
  // disabled.
  bool firstRule = tc->ScrollIndex() != 0;
  bool secondRule = !tc->IsTabInView(tc->LastVisibleTab());
  bool lowEnabled = (std && !right) || (!std && right) ? firstRule : secondRule;
  bool highEnabled = (std && !right) || (!std && right) ? secondRule : firstRule;
  TRect low, high;
  Integer lowDir, highDir;
  if (FOrientation == orHorizontal) {
    // The halves overlap by one pixel so that they share a frame line. With a width of 31, low
    // spans 0 to 16 and high 15 to 31, each 16 wide.
    low = TRect{0, 0, w / 2 + 1, h}, high = TRect{w / 2, 0, w, h};
    // Arrow directions are 0 up, 1 down, 2 left and 3 right.
    lowDir = 2, highDir = 3;
  } else {
    low = TRect{0, h / 2, w, h}, high = TRect{0, 0, w, h - h / 2};
    lowDir = 1, highDir = 0;
  }
  bool lowPressed = FPressed && FHeldHalf == 0, highPressed = FPressed && FHeldHalf == 1;
  DrawButtonFace(c, low, lowPressed);
  DrawDirectionArrow(c, low, 0, lowEnabled, lowPressed, lowDir);
  DrawButtonFace(c, high, highPressed);
  DrawDirectionArrow(c, high, 0, highEnabled, highPressed, highDir);
}

void TKvTabCloseButton::ButtonClick() {
  if (OnClose) OnClose(this);
}

void TKvTabCloseButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  DrawButtonFace(c, r, FPressed);
  DrawCloseCross(c, r, 0, true, FPressed);
}

TKvTabMenuButton::TKvTabMenuButton(TKvCustomTabControl* TabControl) : TKvTabButton(TabControl) {
  FMenu = new TPopupMenu(this);
}

void TKvTabMenuButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  DrawButtonFace(c, r, FPressed);
  Integer dir = 1;
  // The arrow points from the tab row towards the page, so tabs on top give a downward arrow.
  switch (FTabControl->TabOrientation()) {
    case toTop: dir = 1; break;
    case toLeft: dir = 3; break;
    case toBottom: dir = 0; break;
    case toRight: dir = 2; break;
  }
  DrawDirectionArrow(c, r, 0, true, FPressed, dir);
}

void TKvTabMenuButton::ShowTabMenu() {
  TKvCustomTabControl* tc = FTabControl;
  // The menu is rebuilt at each opening, so captions, states and indexes match the current tabs.
  FMenu->Items()->Clear();
  FMenu->SetImages(tc->Images());
  for (Integer i = 0; i < tc->Tabs()->Count(); ++i) {
    TKvTabData* t = tc->Tabs()->Items(i);
    // Skipping hidden tabs makes menu positions differ from tab indexes. With tab 1 of three
    // hidden, the second item must select tab 2, which is why each item captures its own i.
    if (!t->Visible()) continue;
    auto* item = new TMenuItem(FMenu);
    item->SetCaption(t->Caption());
    item->SetEnabled(t->Enabled());
    item->SetChecked(i == tc->TabIndex());
    // A disabled tab shows its disabled image if it has one; -1 means none, and the normal image
    // is used.
    item->SetImageIndex(!t->Enabled() && t->DisabledIndex() != -1 ? t->DisabledIndex() : t->ImageIndex());
    item->SetTag(i);
    item->OnClick = [tc, i](TObject*) { tc->SetTabIndex(i); };
    FMenu->Items()->Add(item);
  }
  Integer w = Width(), h = Height();
  bool std = tc->TabSequence() == tsStandard, alignRight = false;
  TPoint p;
  switch (tc->TabOrientation()) {
    // Where alignRight is set, the chosen corner is meant for the menu's right edge, because the
    // button sits at the right end of the row or the tabs are on the right side.
    case toTop: p = std ? TPoint{w, h} : TPoint{0, h}, alignRight = std; break;
    case toLeft: p = TPoint{w, 0}; break;
    case toBottom: p = std ? TPoint{w, 0} : TPoint{0, 0}, alignRight = std; break;
    case toRight: p = TPoint{0, 0}, alignRight = true; break;
  }
  p = ClientToScreen(p);
  FMenu->SetPopupComponent(this);
  FMenu->Popup(p.X, p.Y);
  // The menu's width is known only once its window exists, so it is moved after opening: opened at
  // 500 with a width of 120, it ends up at 380. Without items there is no window to look up.
  if (alignRight && FMenu->Items()->Count() > 0)
    if (TWinControl* win = PopupWindowOf(FMenu->Items()->Items(0))) win->SetLeft(win->Left() - win->Width());
}

// --- The tab control's buttons ---------------------------------------------------------------

void TKvCustomTabControl::EnsureScroller() {
  // The scroller is made on first need and then kept; PlaceButtons moves it out of view when
  // scrolling is no longer needed.
  if (FScroller) return;
  FScroller = new TKvTabScroller(this);
  FScroller->OnDownLeftClick = [this](TObject*) { ScrollerClick(false); };
  FScroller->OnUpRightClick = [this](TObject*) { ScrollerClick(true); };
}

void TKvCustomTabControl::EnsureCloseButton() {
  if (FCloseButton) return;
  FCloseButton = new TKvTabCloseButton(this);
  FCloseButton->OnClose = [this](TObject*) { CloseButtonClick(); };
}

void TKvCustomTabControl::EnsureMenuButton() {
  if (FMenuButton) return;
  FMenuButton = new TKvTabMenuButton(this);
}

void TKvCustomTabControl::ScrollerClick(bool UpRight) {
  // In standard sequence, tabs on the right run from top to bottom, so up means back; tabs on the
  // left run from bottom to top, so up means forward. For standard tabs on the right, an up click
  // gives ScrollTabs(false).
  bool forwardIsUp = FTabOrientation == toRight ? FTabSequence == tsReverse : FTabSequence == tsStandard;
  ScrollTabs(UpRight == forwardIsUp);
}

void TKvCustomTabControl::DoClose() {
  // Closing needs consent: without an OnClose handler, or when it leaves allow unchanged, the tab
  // stays.
  bool allow = false;
  if (OnClose) OnClose(this, allow);
  if (allow) CloseActiveTab();
}

void TKvCustomTabControl::CloseButtonClick() {
  if (FTabIndex >= 0) DoClose();
}

void TKvCustomTabControl::PlaceButtons() {
  if (Loading()) return;
  if (FScrollingNeeded) EnsureScroller();
  if (!FScroller && !FCloseButton && !FMenuButton) return;
  TRect a = GetTabAreaRect();
  Integer L = a.Left, T = a.Top, R = a.Right, B = a.Bottom;
  Integer s = GetButtonSize();
  bool any = FTabs->Count() > 0;
  // Without tabs the close and menu buttons shrink to nothing.
  Integer cs = FShowCloseButton && any ? s : 0, ms = FShowMenuButton && any ? s : 0;
  // c and m are the room each button takes along the row, including a gap of 2. With s = 16 and
  // both shown, the close button has shift 0, the menu button 18 and the scroller 36.
  Integer c = FShowCloseButton ? cs + 2 : 0, m = FShowMenuButton ? ms + 2 : 0, M = FMargin;
  Integer e = FShowShadow ? -1 : 1;
  bool std = FTabSequence == tsStandard;
  // The top-left corner of a button of Len pixels along the row, moved Shift towards the tabs.
  auto place = [&](Integer Len, Integer Shift) -> TPoint {
    // The buttons stand at the end of the row, away from the first tab: at the right for standard
    // tabs on top, at the left for reversed ones.
    if (std) {
      switch (FTabOrientation) {
        case toTop: return TPoint{R + e - Len - M - Shift, B - s - 2};
        case toLeft: return TPoint{R - s - 2, T + M + Shift};
        case toBottom: return TPoint{R - Len - M + 1 - Shift, T + 2};
        case toRight: return TPoint{L + 2, B - Len - M + 1 - Shift};
      }
    }
    switch (FTabOrientation) {
      case toTop: return TPoint{L + M + Shift, B - s - 2};
      case toLeft: return TPoint{R - s - 2, B - Len - M + 1 - Shift};
      case toBottom: return TPoint{L + M + Shift, T + 2};
      case toRight: return TPoint{L + 2, T + M + Shift};
    }
    return TPoint{};
  };
  if (FCloseButton) {
    TPoint p = place(cs, 0);
    FCloseButton->SetBounds(p.X, p.Y, cs, cs);
  }
  if (FMenuButton) {
    TPoint p = place(ms, c);
    FMenuButton->SetBounds(p.X, p.Y, ms, ms);
  }
  if (FScroller) {
    bool horz = HorizontalTabs();
    FScroller->SetOrientation(horz ? orHorizontal : orVertical);
    // The length is two buttons less the one pixel that both halves share in the scroller's Paint.
    Integer len = 2 * s - 1, w = horz ? len : s, h = horz ? s : len;
    if (FScrollingNeeded) {
      TPoint p = place(len, c + m);
      FScroller->SetBounds(p.X, p.Y, w, h);
    } else {
      // Placed wholly above and to the left of the client area, which hides it without destroying
      // it.
      FScroller->SetBounds(-w - 1, -h - 1, w, h);
    }
  }
}

// --- Mouse -----------------------------------------------------------------------------------

void TKvCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  bool designing = ComponentState().Contains(csDesigning);
  // In the designer, tabs can be switched even while the control is disabled.
  if (Button != mbLeft || (!Enabled() && !designing)) return;
  Integer t = TabAtPoint(X, Y);
  // Stored even for a miss (-1) or a disabled tab, so MouseMove checks it again before starting a
  // drag.
  FLastPressedTab = t;
  if (t < 0 || !FTabs->Items(t)->Enabled()) return;
  // A click on the tab that is already active moves the focus to the control. If the focus is
  // refused, the click goes no further.
  if (t == FTabIndex && TabStop() && !designing) {
    SetFocus();
    if (!Focused()) return;
  }
  SetTabIndex(t);
  // SetTabIndex may leave the old tab selected, and then no click is reported.
  if (FTabIndex == t) DoTabClick();
}

void TKvCustomTabControl::EndHotTracking(bool KeepEmptyHint) {
  StopHotTrackTimer();
  FHotTabIndex = -1;
  FHotTrackRepaint = true;
  TRect a = GetTabAreaRect();
  // One pixel more at the right and bottom, since MouseMove counts those edges as part of the
  // area.
  TRect r{a.Left, a.Top, a.Right + 1, a.Bottom + 1};
  InvalidateRect(&r, false);
  // Over the empty part of the row the hint is blanked, so that no tab's text shows there;
  // elsewhere the control's saved hint returns.
  if (FTabHints) SetHint(KeepEmptyHint ? std::string() : FSavedHint);
}

void TKvCustomTabControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (!ComponentState().Contains(csDesigning) && (FHotTrack || FTabHints)) {
    Integer t = TabAtPoint(X, Y);
    TRect a = GetTabAreaRect();
    bool inArea = X >= a.Left && X <= a.Right && Y >= a.Top && Y <= a.Bottom;
    if (t < 0) {
      if (FTabHints && (FHotTabIndex != -1 || inArea)) Application->CancelHint();
      // Also true when only the timer is still running, so that it is stopped too.
      if (FHotTabIndex != -1 || FHotTrackTimer != 0) EndHotTracking(FTabHints && inArea);
      else if (FTabHints && inArea) SetHint(std::string());
    } else if (t != FHotTabIndex) {
      FHotTabIndex = t;
      if (FHotTrack) {
        FHotTrackRepaint = true;
        TRect r{a.Left, a.Top, a.Right + 1, a.Bottom + 1};
        InvalidateRect(&r, false);
      }
      if (FTabHints) {
        Application->CancelHint();
        if (!FTabs->Items(t)->Hint().empty()) SetHint(FTabs->Items(t)->Hint());
      }
      // The 60 ms timer notices the pointer leaving the window, which brings no further mouse
      // move.
      if (FHotTrackTimer == 0) FHotTrackTimer = SetTimer(Handle(), HotTrackTimerId, 60);
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
  // The range check covers tabs removed since the press. BeginDrag(false) waits until the pointer
  // has moved a little, so a slightly unsteady click does not become a drag.
  if (FAllowTabDragging && Shift.Contains(ssLeft) && FLastPressedTab >= 0 && FLastPressedTab < FTabs->Count() &&
      FTabs->Items(FLastPressedTab)->Enabled())
    BeginDrag(false);
}

void TKvCustomTabControl::HotTrackTimerTick() {
  if (FHotTrackTimer == 0) return;
  TPoint p;
  if (!GetCursorPos(p)) return;
  p = ScreenToClient(p);
  // Tracking ends once no tab is under the cursor, and the saved hint is restored.
  if (TabAtPoint(p.X, p.Y) < 0) EndHotTracking(false);
}

// --- Keyboard --------------------------------------------------------------------------------

void TKvCustomTabControl::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  Integer n = FTabs->Count();
  if (n == 0) return;
  bool std = FTabSequence == tsStandard;
  // Home and End go by what is seen: Home means the left or top end of the row. Where the first
  // tab lies at the other end, as with standard tabs on the left, Home searches down from the last
  // index.
  bool reversed = FTabOrientation == toLeft ? std : !std;
  Integer cur = FTabIndex, result = cur;
  // Returns the first tab from i onwards that may be selected. Meeting the current tab ends the
  // search with no change, so Home never moves away from the end it aims for.
  auto search = [&](Integer i, Integer step) {
    for (; i >= 0 && i < n; i += step)
      if (i == cur || CanChangeTab(i)) return i;
    return cur;
  };
  bool nextKeys = FTabOrientation == toLeft ? !std : std;  // Right/Down go to the next tab
  switch (Key) {
    case VK_HOME: result = reversed ? search(n - 1, -1) : search(0, 1); break;
    case VK_END: result = reversed ? search(0, 1) : search(n - 1, -1); break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      bool rightDown = Key == VK_RIGHT || Key == VK_DOWN;
      bool next = rightDown == nextKeys;
      // With nothing selected, the start lies just outside the list, so the first step lands on
      // tab 0 or tab n - 1.
      Integer i = cur < 0 ? (next ? -1 : n) : cur;
      // The steps wrap round the ends. From a selected tab, n steps lead back to it, so the loop
      // ends even when no other tab can be taken.
      for (Integer k = 0; k < n; ++k) {
        i = next ? (i + 1 >= n ? 0 : i + 1) : (i - 1 < 0 ? n - 1 : i - 1);
        if (i == cur || CanChangeTab(i)) break;
      }
      result = i;
      break;
    }
    default: return;
  }
  if (result != cur && result >= 0) {
    FSkipChangingCheck = true;
    {
      // The flag is up only during this one call, as CanChangeTab was already asked in the search;
      // the guard lowers it even if SetTabIndex throws.
      const auto restore = ZVOnScopeExit([&] { FSkipChangingCheck = false; });
      SetTabIndex(result);
    }
    DoTabClick();
  }
}

bool TKvCustomTabControl::HandleDialogChar(TMessage& Message) {
  if (!CanFocus()) return false;
  char16_t ch = char16_t(Message.WParam);
  // Only ASCII letters are folded, so other characters must match exactly.
  auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
  for (Integer i = 0; i < FTabs->Count(); ++i) {
    TKvTabData* t = FTabs->Items(i);
    if (!t->Visible() || !t->Enabled()) continue;
    bool has = false;
    // Each caption line is split on its own, so the accelerator may be on any line. A key longer
    // than one byte does not match.
    for (const std::string& line : KvCaptionLines(t->Caption())) {
      TKvAccelParts p = KvSplitAccelerator(line);
      if (p.Key.size() == 1 && lower(char16_t(Byte(p.Key[0]))) == lower(ch)) has = true;
    }
    if (!has) continue;
    // The first matching tab takes the key, even if the focus is then refused; in that case the
    // selection stays as it was.
    Message.Result = 1;
    SetFocus();
    if (Focused()) {
      SetTabIndex(i);
      if (FTabIndex == i) DoTabClick();
    }
    return true;
  }
  return false;
}

// --- Dragging --------------------------------------------------------------------------------

TRect TKvCustomTabControl::DropIndicatorRectFor(Integer Target) const {
  TRect b = GetTabBounds(Target);
  Integer l = b.Left, t = b.Top, r = b.Right, bt = b.Bottom, h = FFixedDimension / 2;
  // True when the dragged tab would land on the side of the target where the row starts on screen:
  // left, bottom for tabs on the left, or top for tabs on the right. Reversed sequence swaps the
  // comparison because higher indexes lie nearer that side.
  bool before = FTabSequence == tsStandard ? Target < FTabIndex : Target > FTabIndex;
  TKvTabStyle s = FTabStyle;
  bool dbl = s == tsDoubleSlant, back = s == tsBackSlant, single = s == tsSingleSlant;
  bool square = s == tsCutCorner || s == tsRoundCorners;
  TRect x;
  switch (FTabOrientation) {
    case toTop:
    case toBottom:
      x.Top = FTabOrientation == toTop ? t - 2 : bt - 6;
      x.Bottom = FTabOrientation == toTop ? t + 6 : bt + 2;
      if (before) {
        // The marker is 15 by 8 pixels, set about the tab's edge. For a target whose left edge is
        // 100 it spans 92 to 107; with a back slant and FFixedDimension 20 it shifts by 10, to 102
        // to 117.
        x.Left = l - 8, x.Right = l + 7;
        if (dbl || back) x.Left += h, x.Right += h;
      } else {
        x.Left = r - 7, x.Right = r + 8;
        if (single || dbl) x.Left -= h, x.Right -= h;
        if (square) x.Left += 1, x.Right += 1;
      }
      break;
    case toLeft:
      x.Left = l - 2, x.Right = l + 6;
      if (before) {
        x.Top = bt - 7, x.Bottom = bt + 8;
        if (dbl || back) x.Top -= h, x.Bottom -= h;
        if (square) x.Top += 1, x.Bottom += 1;
      } else {
        x.Top = t - 8, x.Bottom = t + 7;
        if (single || dbl) x.Top += h, x.Bottom += h;
      }
      break;
    case toRight:
      x.Left = r - 5, x.Right = r + 3;
      if (before) {
        x.Top = t - 8, x.Bottom = t + 7;
        if (dbl || back) x.Top += h + 1, x.Bottom += h + 1;
      } else {
        x.Top = bt - 7, x.Bottom = bt + 8;
        if (single || dbl) x.Top -= h, x.Bottom -= h;
        if (square) x.Top += 1, x.Bottom += 1;
      }
      break;
  }
  return x;
}

void TKvCustomTabControl::EraseDropIndicator() {
  if (!FDropIndicatorShown) return;
  FDropIndicatorShown = false;
  InvalidateTabs();
}

void TKvCustomTabControl::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  // Drags from other controls, or with tab dragging off, get the inherited handling.
  if (!FAllowTabDragging || Source != this) {
    TCustomControl::DragOver(Source, X, Y, State, Accept);
    return;
  }
  if (State == dsDragLeave) {
    EraseDropIndicator();
    // Forgetting the target makes the marker appear again when the pointer returns to the same
    // tab.
    FDropTarget = -1;
    Accept = false;
    return;
  }
  Integer t = TabAtPoint(X, Y);
  // Off the tabs the timer starts, because scrolling must go on while the pointer is past the
  // control's edge, where no DragOver arrives.
  if (t < 0) {
    if (!FDragTimer) {
      FDragTimer = new TTimer(this);
      FDragTimer->SetEnabled(false);
      FDragTimer->OnTimer = [this](TObject*) { DragTimerTick(); };
    }
    FDragTimer->SetInterval(400);
    FDragTimer->SetEnabled(true);
  }
  Accept = t >= 0 && t != FTabIndex;
  // Repaints only when the target changes, not on each move within one tab. The active tab is no
  // valid target, so it gets no marker.
  if (t != FDropTarget) {
    FDropTarget = t;
    EraseDropIndicator();
    if (Accept) {
      FDropIndicatorRect = DropIndicatorRectFor(t);
      FDropIndicatorShown = true;
      InvalidateTabs();
    }
  }
}

void TKvCustomTabControl::DragDrop(TObject* Source, Integer X, Integer Y) {
  // The timer and marker are cleared before the move, since the marker's place was worked out for
  // the old tab order.
  if (FDragTimer) FDragTimer->SetEnabled(false);
  EraseDropIndicator();
  FDropTarget = -1;
  if (FAllowTabDragging && Source == this) {
    Integer t = TabAtPoint(X, Y);
    if (t >= 0) MoveActiveTab(t);
  }
  TCustomControl::DragDrop(Source, X, Y);
}

void TKvCustomTabControl::DragTimerTick() {
  if (!FDragTimer) return;
  FDragTimer->SetInterval(300);
  // Ends the polling after a drag that was cancelled or dropped elsewhere, where DragDrop is not
  // called here.
  if (!Dragging()) {
    FDragTimer->SetEnabled(false);
    return;
  }
  const auto onFailure = ZVOnFailure([&] { FDragTimer->SetEnabled(false); });
  TPoint p;
  if (!GetCursorPos(p)) return;
  p = ScreenToClient(p);
  Integer dir = 0;  // +1 forwards, -1 backwards
  // Scrolls only while the cursor is outside the control along the row. On top with a width of
  // 300, X = -5 gives -1, which a reversed sequence turns into +1. Tabs on the left have the signs
  // swapped because they run upwards.
  if (HorizontalTabs()) dir = p.X < 0 ? -1 : p.X >= Width() ? 1 : 0;
  else if (FTabOrientation == toLeft) dir = p.Y < 0 ? 1 : p.Y >= Height() ? -1 : 0;
  else dir = p.Y < 0 ? -1 : p.Y >= Height() ? 1 : 0;
  if (FTabSequence == tsReverse) dir = -dir;
  if (dir != 0) ScrollTabs(dir > 0);
}
