/*
 * Implements the control that owns a window: its handle and Qt widget, the child list, layout,
 * painting, focus, keyboard and message dispatch. A control can live without a window;
 * CreateHandle builds the parent before the child, and DestroyHandle takes the window down while
 * the properties stay, so it can be built again. Messages enter through WindowProc, normally
 * WndProc, which hands mouse input to windowless children and runs keys past the menu, the form,
 * the control and the dialog keys. Realign is held back while the align level is above zero, and
 * invalidated areas gather in a region until they are painted.
 */
#include "Controls.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <QApplication>

#include "ParentBackground.h"
#include "ControlsPrivate.h"
#include "MenusPrivate.h"
#include "WinPrivate.h"
#include "zvscopeexit.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kWinControlLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FImpl(std::make_unique<Impl>()) {
  FWindowed = true;
  FImpl->Control = this;
}

TWinControl::~TWinControl() {
  // A replaced WindowProc may reach the parts of a descendant that are gone already.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  // Children are owned by their parent. RemoveControl takes each one off the list and clears its
  // FParent before the delete, so the child's destructor does not come back here.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveControl(c);
    delete c;
  }
  if (FParent) FParent->RemoveControl(this);
  // Cleared directly rather than through SetCaptureControl, which would send WM_CAPTURECHANGED to
  // an object that is being destroyed.
  if (gCaptureControl == this) gCaptureControl = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  // Does nothing if RemoveControl of the parent has already destroyed the window.
  DestroyHandle();
}

// Creates the window on first use, whereas HandleValue just reports 0 until there is one.
HWND TWinControl::Handle() {
  if (!FImpl->Handle) CreateHandle();
  return FImpl->Handle;
}

HWND TWinControl::HandleValue() const { return FImpl->Handle; }
bool TWinControl::HandleAllocated() const { return FImpl->Handle != 0; }

void TWinControl::CreateHandle() {
  if (FImpl->Handle) return;
  // Creating the parent's window also creates those of its children, this one included. Without
  // the second test this control would go on to build another window.
  if (FParent && !FParent->HandleAllocated()) {
    FParent->CreateHandle();
    if (FImpl->Handle) return;
  }
  CreateWnd();
}

void TWinControl::DestroyHandle() {
  if (!FImpl->Handle) return;
  FControlState |= csDestroyingHandle;
  DestroyWnd();
  FControlState &= ~csDestroyingHandle;
}

// Applies changed creation parameters by building the window anew. With no window there is nothing
// to do, as CreateParams runs at the first creation anyway.
void TWinControl::RecreateWnd() {
  if (!FImpl->Handle) return;
  DestroyHandle();
  CreateHandle();
}

// Derives the window's styles and place from the control's properties. NonClientInsets also calls
// this, through a const_cast, for a control without a window, so it should fill Params and change
// nothing in the control.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = FText;
  Params.Style = FParent ? (WS_CHILD | WS_CLIPSIBLINGS) : 0;
  if (FControlStyle & csAcceptsControls) {
    Params.Style |= WS_CLIPCHILDREN;
    Params.ExStyle |= WS_EX_CONTROLPARENT;
  }
  if (FVisible) Params.Style |= WS_VISIBLE;
  if (!FEnabled) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  Params.WndParent = FParent ? FParent->HandleValue() : 0;
  Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  if (!(FControlStyle & csDoubleClicks)) Params.WindowClass.style &= ~CS_DBLCLKS;
}

// Registers the handle and makes the widget before WM_CREATE is sent, so a handler can use both.
// The child windows follow after that, because their widgets need this one as parent.
void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  Impl* i = FImpl.get();
  i->Style = p.Style;
  i->ExStyle = p.ExStyle;
  i->ClassStyle = p.WindowClass.style;
  i->FrameOutside = HasOutsideFrame(this, p.Style);
  // A frame drawn outside the widget is kept apart from the insets in NC; NonClientInsets adds the
  // two, and DefaultNCPaint leaves such a frame alone.
  i->Frame = i->FrameOutside ? FrameInsets(p.Style, p.ExStyle) : TRect{};
  // WindowProc is looked up for each message, so a procedure installed later also receives what
  // comes through the handle.
  i->Handle = zvwin::RegisterHandle([this](TMessage& m) { if (WindowProc) WindowProc(m); }, this);
  QWidget* parentWidget = FParent ? FParent->FImpl->Widget : nullptr;
  i->Widget = new TZvWidget(this, parentWidget);
  i->Widget->setFocusPolicy(FTabStop ? Qt::TabFocus : Qt::NoFocus);
  i->Widget->setEnabled(FEnabled);
  if (!parentWidget) i->Widget->setWindowTitle(QString::fromStdString(FText));
  PlaceWidget(this);
  Perform(WM_CREATE, 0, 0);
  zvwin::Relayout(this, true);
  zvwin::UpdateWidgetCursor(this, this);
  // Walks a copy of the list, because creating a child can run code that adds or removes controls.
  // The other loops over a copied FControls do so for the same reason.
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateHandle();
  if (parentWidget) {
    // Keep the stacking of the parent's list: below the next sibling window that exists.
    auto& sib = FParent->FControls;
    // The list runs from bottom to top, so the first later sibling with a widget is the one to
    // slide under. With none, the new widget stays on top, where Qt puts it.
    for (auto it = std::find(sib.begin(), sib.end(), this); it != sib.end(); ++it) {
      auto* w = dynamic_cast<TWinControl*>(*it);
      if (w && w != this && w->FImpl->Widget) {
        i->Widget->stackUnder(w->FImpl->Widget);
        break;
      }
    }
    // A top-level window is not shown here; only a child follows FVisible at once.
    i->Widget->setVisible(FVisible);
  }
  CreateWindowHandleDone();
}

void TWinControl::DestroyWnd() {
  Impl* i = FImpl.get();
  // Child windows go first, since their widgets are Qt children of this one and deleting it would
  // delete them while their controls still point to them.
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  // Sent while the handle is still registered and the widget exists, so a handler can still use
  // them.
  Perform(WM_DESTROY, 0, 0);
  HWND h = i->Handle;
  zvwin::UnregisterHandle(h);
  i->Handle = 0;
  if (i->Widget) {
    TZvWidget* w = i->Widget;
    // Cleared before the widget is hidden and deleted, so code reached from those steps finds no
    // widget instead of a dying one.
    i->Widget = nullptr;
    i->SB[0].Bar = i->SB[1].Bar = nullptr;
    w->Detach();
    w->hide();
    if (gWidgetEventDepth > 0) {
      // The toolkit may still be inside one of this widget's events.
      w->setParent(nullptr);
      // Deletion waits for the event loop. Having lost its parent just above, the widget cannot be
      // deleted earlier together with the parent's widget.
      w->deleteLater();
    } else {
      delete w;
    }
  }
  i->NCValid = false;
  i->Invalid = TRegion();
  // Client rectangles never have negative edges, so this value cannot match one of the next
  // window.
  i->LastClient = TRect{0, 0, -1, -1};
  for (auto& s : i->SB) s.Tracking = false;
}

// Appends the control, which puts it on top of its siblings. A control that still has another
// parent must be removed from it first, as nothing here takes it off the old list.
void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->FParent == this) return;
  // A cycle would make every walk up the parents endless. ContainsControl counts the control
  // itself, so inserting a window into itself is refused too.
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w && w->ContainsControl(this))
    throw EInvalidOperation("A control cannot be placed inside one of its own children");
  // A window made as top-level or under another parent cannot be kept; it is created again below
  // if this control has a window.
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->DestroyHandle();
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (AControl->FParentColor) AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (AControl->FParentFont) AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (AControl->FParentShowHint) AControl->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // The properties taken from the parent are settled before the window is created, so it starts
    // out with them.
    if (w->FParentCtl3D) w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
    if (HandleAllocated()) w->CreateHandle();
  }
  // Anchor distances are measured against the new parent, so this has to come after FParent is
  // set.
  AControl->UpdateAnchorRules();
  AControl->Invalidate();
  if (AControl->FAlign != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  // The window goes while the control is still linked to its parent, and the form is told next,
  // before the link is cut.
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->DestroyHandle();
  if (TWinControl* f = GetParentForm()) f->ControlRemoving(AControl);
  else ControlRemoving(AControl);
  if (gMouseControl == AControl) gMouseControl = nullptr;
  TRect r = AControl->BoundsRect();
  // A windowless control was drawn on this window's surface, so the area it leaves must be
  // repainted; a child window had a widget of its own.
  bool visible = AControl->FVisible && !AControl->FWindowed;
  // Searched again because DestroyHandle and ControlRemoving run other code, which may have
  // changed the list and made the first iterator invalid.
  FControls.erase(std::find(FControls.begin(), FControls.end(), AControl));
  AControl->FParent = nullptr;
  if (visible) InvalidateRect(&r);
  if (AControl->FAlign != alNone) Realign();
}

// Searches from the end of the list, so the topmost of overlapping controls wins. Right and bottom
// edges are outside: Left 10 with Width 5 covers X from 10 to 14.
TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && c->FWindowed) continue;
    if (!c->FVisible || (!AllowDisabled && !c->FEnabled)) continue;
    if (Pos.X >= c->FLeft && Pos.X < c->FLeft + c->FWidth && Pos.Y >= c->FTop && Pos.Y < c->FTop + c->FHeight)
      return c;
  }
  return nullptr;
}

// Walks up from Control, so a control contains itself, and null is contained nowhere.
bool TWinControl::ContainsControl(const TControl* Control) const {
  for (const TControl* c = Control; c; c = c->FParent)
    if (c == this) return true;
  return false;
}

// Stops at the first child that sets a result. All children share the one Message, so that result
// reaches the sender.
void TWinControl::Broadcast(TMessage& Message) {
  for (TControl* c : std::vector<TControl*>(FControls)) {
    c->WindowProc(Message);
    if (Message.Result != 0) return;
  }
}

TRect TWinControl::NonClientInsets() const {
  // With a window the stored insets are used, which may have changed since creation, for instance
  // when a scroll bar was shown.
  if (FImpl->Widget) {
    const TRect& nc = FImpl->NC;
    const TRect& f = FImpl->Frame;
    return TRect{nc.Left + f.Left, nc.Top + f.Top, nc.Right + f.Right, nc.Bottom + f.Bottom};
  }
  // Without a window yet: what the creation parameters will give.
  TCreateParams p;
  const_cast<TWinControl*>(this)->CreateParams(p);
  bool outside = HasOutsideFrame(this, p.Style);
  TRect r = StyleInsets(p.Style, p.ExStyle, outside);
  if (outside) {
    TRect f = FrameInsets(p.Style, p.ExStyle);
    r = TRect{r.Left + f.Left, r.Top + f.Top, r.Right + f.Right, r.Bottom + f.Bottom};
  }
  if (p.Style & WS_VSCROLL) r.Right += GetSystemMetrics(SM_CXVSCROLL);
  if (p.Style & WS_HSCROLL) r.Bottom += GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

TRect TWinControl::GetClientRect() const {
  TRect nc = NonClientInsets();
  return TRect{0, 0, std::max(0, FWidth - nc.Left - nc.Right), std::max(0, FHeight - nc.Top - nc.Bottom)};
}

// Adds up positions and insets to the top: a child at Left 10 with a left inset of 2, in a parent
// whose origin is at X 100, starts at 112.
TPoint TWinControl::ClientOrigin() const {
  TRect nc = NonClientInsets();
  if (!FParent) return TPoint{FLeft + nc.Left, FTop + nc.Top};
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.X + FLeft + nc.Left, p.Y + FTop + nc.Top};
}

void TWinControl::SetClientSize(Integer W, Integer H) {
  TRect nc = NonClientInsets();
  // The insets are added back to get the outer size: a client width of 100 with 2 on each side
  // asks for 104.
  SetBounds(FLeft, FTop, W + nc.Left + nc.Right, H + nc.Top + nc.Bottom);
}

void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Limits are applied before the comparison, so a request cut back to the current size counts as
  // no change and starts no layout.
  ConstrainSize(AWidth, AHeight);
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  bool moved = ALeft != FLeft || ATop != FTop;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  if (!moved && !sized) return;
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FImpl->Widget) {
    PlaceWidget(this);
    if (sized) zvwin::Relayout(this, false);
    if (moved) {
      // WM_MOVE carries the position in the parent for a child, but the screen position of the
      // client area for a top-level window.
      TPoint o = FParent ? TPoint{FLeft, FTop} : ClientOrigin();
      Perform(WM_MOVE, 0, MakeLParam(Word(o.X), Word(o.Y)));
    }
  } else if (sized) {
    // Without a window the children are aligned and Resize is called directly, the work that
    // WM_SIZE does otherwise.
    AlignChildren();
    Resize();
  }
}

void TWinControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  TControl::SetEnabled(Value);
  if (FImpl->Widget) {
    FImpl->Widget->setEnabled(Value);
    // A bar that was disabled on its own stays so when the window is enabled again.
    for (auto& s : FImpl->SB)
      if (s.Bar) s.Bar->setEnabled(Value && s.Disabled != ESB_DISABLE_BOTH);
    Perform(WM_ENABLE, Value ? 1 : 0, 0);
  }
  if (!Value) RemoveFocus();
}

void TWinControl::RemoveFocus() {
  // A hidden or disabled window loses the keyboard, as the desktop takes it from it; the
  // display server may leave it the focus otherwise, and focusing it again would change nothing.
  if (QWidget* w = FImpl->Widget) {
    QWidget* f = QApplication::focusWidget();
    // Also covers a focus widget deeper inside, such as that of a child window, which is hidden or
    // disabled along with this one.
    if (f && (f == w || w->isAncestorOf(f))) f->clearFocus();
  }
  TWinControl* form = GetParentForm();
  if (form && form != this) form->DefocusControl(this);
}

void TWinControl::SetTabStop(bool Value) {
  if (Value == FTabStop) return;
  FTabStop = Value;
  if (FImpl->Widget) FImpl->Widget->setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

void TWinControl::SetCtl3D(bool Value) {
  // Setting the value it already has still counts while the control follows its parent, because it
  // ends the following.
  if (Value == FCtl3D && !FParentCtl3D) return;
  FCtl3D = Value;
  FParentCtl3D = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool Value) {
  if (Value == FParentCtl3D) return;
  FParentCtl3D = Value;
  if (Value && FParent) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

void TWinControl::SetBorderWidth(Integer Value) {
  if (Value < 0) Value = 0;
  if (Value == FBorderWidth) return;
  FBorderWidth = Value;
  // The border only narrows the rectangle in which AlignChildren places aligned controls; the
  // client area keeps its size.
  Realign();
  Invalidate();
}

// One hidden ancestor is enough for false. Only the topmost control asks its widget, so a true
// result does not prove that this control has a window itself.
bool TWinControl::Showing() const {
  if (!FVisible) return false;
  if (FParent) return FParent->Showing();
  return FImpl->Widget && FImpl->Widget->isVisible();
}

bool TWinControl::CanFocus() const { return Showing() && FEnabled; }

// Children without a tab order form the base list, and the others are inserted at their index: A
// and B without one and C with 1 give A, C, B. Each child is followed at once by its own
// descendants.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  std::vector<TWinControl*> ordered, placed;
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) (w->FTabOrder >= 0 ? placed : ordered).push_back(w);
  // Ascending order matters, since each insertion shifts whatever stands after it. An index past
  // the end of the list is cut to the end.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TWinControl* a, const TWinControl* b) { return a->FTabOrder < b->FTabOrder; });
  for (TWinControl* w : placed) ordered.insert(ordered.begin() + std::min(size_t(w->FTabOrder), ordered.size()), w);
  for (TWinControl* w : ordered) {
    List.push_back(w);
    w->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const size_t n = list.size();
  auto at = std::find(list.begin(), list.end(), CurControl);
  // A control not in the list starts the search just outside it: going forward from n - 1 the
  // first step gives index 0, and going back from 0 it gives n - 1.
  size_t start = at != list.end() ? size_t(at - list.begin()) : GoForward ? n - 1 : 0;
  size_t i = start;
  // Each entry is tried once and the starting one last, so CurControl itself is returned if
  // nothing else qualifies. Adding n before subtracting keeps the unsigned index from wrapping
  // below zero.
  do {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[i];
    if (c->CanFocus() && (!CheckTabStop || c->FTabStop) && (!CheckParent || c->FParent == this)) return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // Without the tab-stop test the search is limited to direct children. If nothing qualifies, the
  // focus stays where it is.
  if (TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop)) next->SetFocus();
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  QWidget* w = FImpl->Widget;
  // CanFocus only proves that the top window is visible, so this control may still lack a widget;
  // the call then does nothing.
  if (!w) return;
  QWidget* top = w->window();
  if (top && !top->isActiveWindow()) top->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return FImpl->Widget && FImpl->Widget->hasFocus(); }

void TWinControl::Invalidate() { InvalidateRect(nullptr); }

void TWinControl::InvalidateRect(const TRect* R, bool Erase) {
  Impl* i = FImpl.get();
  if (!i->Widget) return;
  // The region is kept in widget coordinates, so a client rectangle is shifted by the client
  // area's offset. An empty one is ignored.
  TRect c = i->ClientInWidget();
  TRect r = c;
  if (R) r = TRect{R->Left + c.Left, R->Top + c.Top, R->Right + c.Left, R->Bottom + c.Top};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  // The region records what the surface still has to repaint, while update asks Qt for a paint
  // event later; nothing is drawn yet.
  i->Invalid.Combine(i->Invalid, RectRegion(r), RGN_OR);
  i->Widget->update(ToQRect(r));
}

void TWinControl::Update() {
  Impl* i = FImpl.get();
  // Inside its own painting a window is being brought up to date already.
  if (!i->Widget || i->InPaint) return;
  if (i->Invalid.IsEmpty() && i->NCValid) return;
  // Unlike update, repaint paints before it returns, so the region is tested again afterwards.
  if (i->Widget->isVisible()) i->Widget->repaint();
  // A hidden window still keeps its surface current.
  if (!i->Invalid.IsEmpty() || !i->NCValid) i->PaintSurface();
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::EnableAlign() {
  if (FAlignLevel > 0) --FAlignLevel;
  // Requests made while alignment was held left only a flag, so however many there were, they end
  // in a single pass here.
  if (FAlignLevel == 0 && (FControlState & csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0) {
    FControlState |= csAlignmentNeeded;
    return;
  }
  FControlState &= ~csAlignmentNeeded;
  AlignChildren();
}

void TWinControl::AlignChildren() {
  TRect r = GetClientRect();
  r = TRect{r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth};
  // Placing children can make them ask for a new alignment; the raised level turns that into a
  // flag instead of a recursion. The scope exit lowers it again even if a handler throws.
  ++FAlignLevel;
  const auto undo = ZVOnScopeExit([&] { --FAlignLevel; });
  AlignControls(nullptr, r);
}

// Each aligned control cuts its strip from Rect, top and bottom before left and right, and client
// controls take the rest. In 200 by 100, a 20-high top and a 50-wide left control leave (50, 20)
// to (200, 100).
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  auto place = [](TControl* c, Integer l, Integer t, Integer w, Integer h) {
    c->SetBounds(l, t, w, h);
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->FAlign == a && c->FVisible) list.push_back(c);
    // Controls on the same edge keep the order they now have, counted from that edge inwards; the
    // stable sort leaves ties in list order.
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->FTop < y->FTop;
        case alBottom: return x->FTop + x->FHeight > y->FTop + y->FHeight;
        case alLeft: return x->FLeft < y->FLeft;
        case alRight: return x->FLeft + x->FWidth > y->FLeft + y->FWidth;
        default: return false;
      }
    });
    for (TControl* c : list) {
      Integer w = std::max(0, Rect.Width()), h = std::max(0, Rect.Height());
      switch (a) {
        // The height is read again after placing, because SetBounds may have constrained it, and
        // the next control must start where this one really ends.
        case alTop: place(c, Rect.Left, Rect.Top, w, c->FHeight); Rect.Top += c->FHeight; break;
        case alBottom: place(c, Rect.Left, Rect.Bottom - c->FHeight, w, c->FHeight); Rect.Bottom -= c->FHeight; break;
        case alLeft: place(c, Rect.Left, Rect.Top, c->FWidth, h); Rect.Left += c->FWidth; break;
        case alRight: place(c, Rect.Right - c->FWidth, Rect.Top, c->FWidth, h); Rect.Right -= c->FWidth; break;
        case alClient: place(c, Rect.Left, Rect.Top, w, h); break;
        default: break;
      }
    }
  }
  // Anchors: keep the distances to the anchored edges as the parent changes size.
  TRect pr = GetClientRect();
  for (TControl* c : FControls) {
    if (c->FAlign != alNone || !c->FAnchorValid) continue;
    // The default anchors keep the position, so only the parent size is brought up to date, ready
    // as a base should the anchors change.
    if (c->FAnchors == (akLeft | akTop)) {
      c->FAnchorParentSize = TSize{pr.Width(), pr.Height()};
      continue;
    }
    TSize old = c->FAnchorParentSize;
    // No parent size has been recorded yet, so the present layout becomes the base and nothing
    // moves this time.
    if (old.cx == 0 && old.cy == 0) {
      c->UpdateAnchorRules();
      continue;
    }
    // Differences are taken from the recorded base, not from the last step, so rounding does not
    // add up and a parent that returns to its old size gets the old layout back.
    Integer dx = pr.Width() - old.cx, dy = pr.Height() - old.cy;
    Integer l = c->FAnchorOrigin.X, t = c->FAnchorOrigin.Y, w = c->FAnchorSize.cx, h = c->FAnchorSize.cy;
    bool L = c->FAnchors.Contains(akLeft), R = c->FAnchors.Contains(akRight), T = c->FAnchors.Contains(akTop),
         B = c->FAnchors.Contains(akBottom);
    // If the parent grows from 200 to 260, both anchors widen the control by 60 and right alone
    // moves it by 60. With neither, the centre keeps its share: left 80 and width 40 have centre
    // 100, which becomes 130, so left is 110.
    if (L && R) w += dx;
    else if (R) l += dx;
    else if (!L && old.cx > 0) l = MulDiv(l + w / 2, pr.Width(), old.cx) - w / 2;
    if (T && B) h += dy;
    else if (B) t += dy;
    else if (!T && old.cy > 0) t = MulDiv(t + h / 2, pr.Height(), old.cy) - h / 2;
    // Applying the rule must not rewrite it.
    TPoint o = c->FAnchorOrigin;
    TSize s = c->FAnchorSize, ps = c->FAnchorParentSize;
    c->SetBounds(l, t, w, h);
    c->FAnchorOrigin = o;
    c->FAnchorSize = s;
    c->FAnchorParentSize = ps;
  }
}

void TWinControl::PaintWindow() {}

// Draws only the windowless children, in list order, so later ones cover earlier ones, matching
// the search order of ControlAtPos. Child windows paint on their own.
void TWinControl::PaintControls() {
  Impl* i = FImpl.get();
  bool redirected = RedirectedPaintCanvas(this) != nullptr;
  for (TControl* c : std::vector<TControl*>(FControls)) {
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (!g || !g->FVisible || g->FWidth <= 0 || g->FHeight <= 0) continue;
    if (redirected) {
      if (!RedirectedPaintIncludes(this, g)) continue;
    } else if (i->InPaint) {
      TRect b = g->BoundsRect();
      // Bounds are in client coordinates and the paint region in widget coordinates, so the insets
      // are added before the two are compared.
      TRect dev{b.Left + i->NC.Left, b.Top + i->NC.Top, b.Right + i->NC.Left, b.Bottom + i->NC.Top};
      TRegion meet;
      if (meet.Combine(i->PaintRegion, RectRegion(dev), RGN_AND) == NULLREGION) continue;
    }
    g->Canvas();  // places the canvas on this surface
    g->Perform(WM_PAINT, 0, 0);
  }
}

void TWinControl::DefaultNCPaint() {
  Impl* i = FImpl.get();
  if (!i->WindowCanvas || !i->Widget) return;
  TCanvas* c = i->WindowCanvas.get();
  Integer w = i->Widget->width(), h = i->Widget->height();
  TRect r{0, 0, w, h};
  // Draws a ring one pixel wide and shrinks r by one on each side, so successive calls nest
  // inwards and their order is the order of the edges.
  auto frame = [&](TColor tl, TColor br) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(tl);
    c->MoveTo(r.Left, r.Bottom - 1);
    c->LineTo(r.Left, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->Pen()->SetColor(br);
    c->MoveTo(r.Right - 1, r.Top);
    c->LineTo(r.Right - 1, r.Bottom - 1);
    c->LineTo(r.Left - 1, r.Bottom - 1);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  };
  c->SaveDC();
  if (!i->FrameOutside) {
    if (i->Style & (WS_THICKFRAME | WS_DLGFRAME)) {
      frame(cl3DLight, cl3DDkShadow);
      frame(clBtnHighlight, clBtnShadow);
      // The two rings above are already part of the frame's width: a frame of 4 leaves two more in
      // the face colour.
      Integer rest = GetSystemMetrics((i->Style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME) - 2;
      for (Integer k = 0; k < rest; ++k) frame(clBtnFace, clBtnFace);
    } else if (i->Style & WS_BORDER) {
      frame(clWindowFrame, clWindowFrame);
    }
  }
  if (i->ExStyle & WS_EX_CLIENTEDGE) {
    frame(clBtnShadow, clBtnHighlight);
    frame(cl3DDkShadow, cl3DLight);
  }
  if (i->ExStyle & WS_EX_STATICEDGE) frame(clBtnShadow, clBtnHighlight);
  TRect cl = i->ClientInWidget();
  if ((i->Style & WS_VSCROLL) && (i->Style & WS_HSCROLL)) {
    // The corner between the two bars.
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(TRect{cl.Right, cl.Bottom, std::min(w, cl.Right + GetSystemMetrics(SM_CXVSCROLL)),
                      std::min(h, cl.Bottom + GetSystemMetrics(SM_CYHSCROLL))});
  }
  c->RestoreDC(-1);
}

TCanvas* TWinControl::WindowCanvas() {
  FImpl->EnsureSurface();
  return FImpl->WindowCanvas.get();
}

// Copies the window's surface, which already holds its windowless children, and then the visible
// child windows over it. The window is created and stale areas are painted first, so this works
// for a window that was never shown.
void TWinControl::PaintTo(TCanvas* Canvas, Integer X, Integer Y) {
  HandleNeeded();
  Impl* i = FImpl.get();
  if (!i->Widget || !Canvas) return;
  if (!i->Invalid.IsEmpty() || !i->NCValid) i->PaintSurface();
  if (!i->Surface) return;
  Canvas->Draw(X, Y, i->Surface.get());
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FVisible)
      w->PaintTo(Canvas, X + i->NC.Left + w->FLeft, Y + i->NC.Top + w->FTop);
}

// Offers the key to the menu, the previewing form, the control and finally the dialog keys. A
// handler takes the key by setting it to 0, which gives 1; kKeyTakenByDialog reports that the menu
// or a dialog key used it, and 0 that it is still free.
LRESULT TWinControl::DoKeyDown(TMessage& Message) {
  Word key = Word(Message.WParam);
  TShiftState shift = KeyDataToShiftState(Message.LParam);
  TWinControl* form = GetParentForm();
  // A key the menu took (its shortcut, a letter that chose an item, a key of an open menu) gives
  // no character.
  if (zvmenu::FormKeyDown(form ? form : this, key, shift)) return zvctl::kKeyTakenByDialog;
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyDown(key, shift);
    if (key == 0) return 1;
  }
  KeyDown(key, shift);
  // A handler may have replaced the key, and the caller reads the new one from the message.
  Message.WParam = key;
  if (key == 0) return 1;
  bool dialogKey = key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_LEFT ||
                   key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
  if (!dialogKey) return 0;
  // A non-zero answer means the control wants this key for itself, so it is not offered as a
  // dialog key.
  if (Perform(CM_WANTSPECIALKEY, key, Message.LParam) != 0) return 0;
  // As on the platform, the query names the key that prompted it.
  LRESULT code = Perform(WM_GETDLGCODE, key, 0);
  // Each key has its own answer, as in the class library: wanting all keys keeps Enter and
  // Escape, not Tab (a memo that does not ask for Tab passes it on).
  const LRESULT wanted = key == VK_TAB                          ? DLGC_WANTTAB
                         : key == VK_RETURN || key == VK_ESCAPE ? DLGC_WANTALLKEYS
                                                                : DLGC_WANTARROWS;
  if (code & wanted) return 0;
  // Without a form, the topmost parent takes its place for the dialog key.
  TWinControl* top = form;
  if (!top) {
    TWinControl* w = this;
    while (w->FParent) w = w->FParent;
    top = w;
  }
  return top->Perform(CM_DIALOGKEY, key, Message.LParam) != 0 ? zvctl::kKeyTakenByDialog : 0;
}

bool TWinControl::DoKeyUp(TMessage& Message) {
  Word key = Word(Message.WParam);
  TShiftState shift = KeyDataToShiftState(Message.LParam);
  TWinControl* form = GetParentForm();
  if (zvmenu::FormKeyUp(form ? form : this, key, shift)) return true;
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyUp(key, shift);
    if (key == 0) return true;
  }
  KeyUp(key, shift);
  Message.WParam = key;
  return key == 0;
}

// The character passes by reference through the form and then the control, so either can change it
// or swallow it with 0. The final one goes back through the message.
bool TWinControl::DoKeyPress(TMessage& Message) {
  char16_t key = char16_t(Message.WParam);
  TWinControl* form = GetParentForm();
  if (zvmenu::FormChar(form ? form : this)) return true;
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyPress(key);
    if (key == 0) return true;
  }
  KeyPress(key);
  Message.WParam = key;
  return key == 0;
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::WndProc(TMessage& Message) {
  if (IsMouseMsg(Message.Msg)) {
    TPoint pos{GetXLParam(Message.LParam), GetYLParam(Message.LParam)};
    TControl* cap = gCaptureControl;
    TControl* target = nullptr;
    // When this window holds the capture itself, no target is set and no child is looked up, so
    // the message is handled here.
    if (cap && cap != this) {
      target = cap;
    } else if (!cap) {
      // Disabled windowless children are passed over, so a click on one reaches a control below it
      // or this window.
      TControl* c = ControlAtPos(pos, false, false);
      if (c && !c->FWindowed) target = c;
    }
    if (target) {
      // Windowless children and the capturing control get the message in their own coordinates.
      TPoint p = target->ScreenToClient(ClientToScreen(pos));
      // A copy is sent because the coordinates differ for the target; the caller's message only
      // receives the result.
      TMessage m = Message;
      m.LParam = PointToLParam(p.X, p.Y);
      target->WindowProc(m);
      Message.Result = m.Result;
      return;
    }
  }
  Impl* i = FImpl.get();
  switch (Message.Msg) {
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
      Message.Result = DoKeyDown(Message);
      return;
    case CN_KEYUP:
      Message.Result = DoKeyUp(Message) ? 1 : 0;
      return;
    case CN_CHAR:
      Message.Result = DoKeyPress(Message) ? 1 : 0;
      return;
    // With a form, FocusChanged is left to deal with the change; only a control outside any form
    // raises CM_ENTER here and CM_EXIT on losing the focus.
    case WM_SETFOCUS: {
      TWinControl* form = GetParentForm();
      if (form && form != this) form->FocusChanged(this);
      else if (!form) Perform(CM_ENTER, 0, 0);
      return;
    }
    case WM_KILLFOCUS:
      if (!GetParentForm()) Perform(CM_EXIT, 0, 0);
      return;
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case WM_ERASEBKGND: {
      // WParam carries the canvas as a pointer. Its state is saved and restored so the background
      // brush does not leak into later drawing.
      if (auto* c = reinterpret_cast<TCanvas*>(Message.WParam)) {
        c->SaveDC();
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(FColor);
        c->FillRect(GetClientRect());
        c->RestoreDC(-1);
      }
      Message.Result = 1;
      return;
    }
    case WM_PAINT:
      // The window's own content comes first, so the windowless children end up on top of it.
      PaintWindow();
      PaintControls();
      return;
    case WM_NCPAINT:
      DefaultNCPaint();
      return;
    case WM_SIZE:
      Realign();
      Resize();
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
      // Each child window runs this same case in turn, so the search goes down the tree until a
      // control sets a result.
      Broadcast(Message);
      return;
    case CM_FOCUSCHANGED:
      // Passed down to every window below (LParam: the control that has the focus).
      for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(CM_FOCUSCHANGED, Message.WParam, Message.LParam);
      return;
    case WM_SYSCHAR:
      // An Alt+character nobody took is an accelerator of the form's controls.
      if (TWinControl* form = GetParentForm(); form && form != this) {
        Message.Result = form->Perform(CM_DIALOGCHAR, Message.WParam, Message.LParam);
      } else if (!FParent) {
        TMessage m{CM_DIALOGCHAR, Message.WParam, Message.LParam, 0};
        Broadcast(m);
        Message.Result = m.Result;
      }
      return;
    case CM_COLORCHANGED: {
      Invalidate();
      TMessage m;
      m.Msg = CM_PARENTCOLORCHANGED;
      // Unlike Broadcast, this ignores results, so every child hears of the change.
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_FONTCHANGED: {
      Invalidate();
      TMessage m;
      m.Msg = CM_PARENTFONTCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_SHOWHINTCHANGED:
    case CM_PARENTSHOWHINTCHANGED: {
      if (Message.Msg == CM_PARENTSHOWHINTCHANGED) {
        // A control with its own ShowHint setting stops here, so the change does not reach the
        // controls below it either.
        if (!FParentShowHint || !FParent) return;
        FShowHint = FParent->ShowHint();
      }
      TMessage m;
      m.Msg = CM_PARENTSHOWHINTCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_PARENTCTL3DCHANGED:
      // Only a real difference is taken over and passed on, so the notice ends where the value
      // already matches.
      if (FParentCtl3D && FParent && FCtl3D != FParent->FCtl3D) {
        FCtl3D = FParent->FCtl3D;
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      return;
    case CM_CTL3DCHANGED: {
      TMessage m;
      m.Msg = CM_PARENTCTL3DCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls))
        if (c->FWindowed) c->WindowProc(m);
      return;
    }
    case CM_VISIBLECHANGED:
      if (i->Widget) {
        // A child's widget follows FVisible; a top-level one does so only for a form window.
        if (!i->Widget->isWindow()) i->Widget->setVisible(FVisible);
        else if (IsFormWindow()) i->Widget->setVisible(FVisible);
      }
      if (!FVisible) RemoveFocus();
      return;
    case CM_TEXTCHANGED:
      if (i->Widget && i->Widget->isWindow()) i->Widget->setWindowTitle(QString::fromStdString(FText));
      Invalidate();
      return;
    case CM_CURSORCHANGED:
      // While the mouse is over a windowless child, that child decides the cursor of this window's
      // widget.
      if (i->Widget) zvwin::UpdateWidgetCursor(this, gMouseControl && gMouseControl->FParent == this ? gMouseControl : this);
      return;
    default:
      TControl::WndProc(Message);
  }
}

void TWinControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEHWHEEL:
      // A horizontal wheel message nobody handled is offered to the parent, whose result becomes
      // the answer.
      if (FParent) Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
      return;
    default:
      return;
  }
}
