/*
 * Implements the behaviour that windowed and windowless controls share: bounds and anchors,
 * properties taken over from a parent, and the handling of messages. A setter stores its value and
 * then sends a CM_ message through Perform, which goes by way of WindowProc to WndProc, where the
 * repainting or the copying from the parent is done. Mouse messages take the same road, are
 * offered to a running drag first and then become the MouseDown, MouseMove, MouseUp and Click
 * calls that fire the events. Capture and the control under the mouse are held in globals shared
 * by all controls, so a dying control has to withdraw from them. A windowless control has no
 * surface of its own: it invalidates and draws through its parent's.
 */
#include "Controls.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "ParentBackground.h"
#include "ControlsPrivate.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kControlsLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  FFont = std::make_unique<TFont>();
  FFont->SetPixelsPerInch(GetScreenPixelsPerInch());
  // Hooked up last, so that nothing done to the font above can reach FontChanged, which would
  // clear FParentFont.
  FFont->OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  // The globals are cleared first, so that nothing run by the removal from the parent can still
  // send the mouse to a half-destroyed control. The font's handler holds this object's pointer and
  // is cut for the same reason.
  zvctl::DragControlGone(this);
  if (gCaptureControl == this) gCaptureControl = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  if (FParent) FParent->RemoveControl(this);
  if (FFont) FFont->OnChange = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// A maximum of 0 means no limit. The minimum is applied last and so wins over a smaller maximum:
// with MaxWidth 50 and MinWidth 80, a width of 60 becomes 50 and then 80.
void TControl::ConstrainSize(Integer& AWidth, Integer& AHeight) const {
  if (FConstraints.MaxWidth > 0 && AWidth > FConstraints.MaxWidth) AWidth = FConstraints.MaxWidth;
  if (FConstraints.MaxHeight > 0 && AHeight > FConstraints.MaxHeight) AHeight = FConstraints.MaxHeight;
  if (AWidth < FConstraints.MinWidth) AWidth = FConstraints.MinWidth;
  if (AHeight < FConstraints.MinHeight) AHeight = FConstraints.MinHeight;
}

void TControl::SetConstraints(const TSizeConstraints& Value) {
  FConstraints = Value;
  ConstraintsChanged();
  // Runs the present size through the new limits; when it already fits them, SetBounds returns
  // without moving or aligning anything.
  SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  ConstrainSize(AWidth, AHeight);
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  // Unchanged bounds end here, after the limits were applied, so setting the same place again
  // causes no repaint and no new alignment round.
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  TRect old = BoundsRect();
  bool sized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // Takes the new place as the anchors' base before the parent is asked to align below; otherwise
  // that round would work from the old one.
  UpdateAnchorRules();
  if (!FWindowed) {
    if (FParent && FVisible) {
      // Both rectangles are needed: the old one uncovers what lay under the control, the new one
      // paints it at its new place.
      FParent->InvalidateRect(&old);
      TRect now = BoundsRect();
      FParent->InvalidateRect(&now);
    }
    if (sized) Resize();
  }
  RequestAlign();
}

TRect TControl::GetClientRect() const { return TRect{0, 0, FWidth, FHeight}; }

void TControl::SetClientSize(Integer W, Integer H) {
  TRect c = GetClientRect();
  // Grows the outer size by what the client area lacks, which keeps the border: at a width of 200
  // with a client width of 196, asking for 300 gives 200 + 104 = 304.
  SetBounds(FLeft, FTop, FWidth + (W - c.Width()), FHeight + (H - c.Height()));
}

// Adds up the positions along the chain of parents; a control without a parent counts its own Left
// and Top as screen coordinates. A control at (10, 20) whose parent's client area starts at (100,
// 50) gives (110, 70).
TPoint TControl::ClientOrigin() const {
  if (!FParent) return TPoint{FLeft, FTop};
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint P) const {
  TPoint o = ClientOrigin();
  return TPoint{P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  TPoint o = ClientOrigin();
  return TPoint{P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FAlign != alNone) FAnchors = AnchorsDefault;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  // Without a parent UpdateAnchorRules returns at once, and the base then stays marked as invalid.
  FAnchorValid = false;
  UpdateAnchorRules();
}

// Records the control's place and size together with the parent's client size at that moment, the
// base from which later changes of the parent can be measured.
void TControl::UpdateAnchorRules() {
  if (!FParent) return;
  TRect pr = FParent->ClientRect();
  FAnchorOrigin = TPoint{FLeft, FTop};
  FAnchorSize = TSize{FWidth, FHeight};
  FAnchorParentSize = TSize{pr.Width(), pr.Height()};
  FAnchorValid = true;
}

void TControl::RequestAlign() {
  // An aligned control asks its parent in any case; an unaligned one only while the parent's
  // FAlignLevel is 0.
  if (FParent && (FAlign != alNone || FParent->FAlignLevel == 0)) FParent->Realign();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
  RequestAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor Value) {
  // The same colour still counts as a change while it is inherited: setting it makes it the
  // control's own, and it stops following the parent.
  if (Value == FColor && !FParentColor) return;
  FColor = Value;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  if (Value && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetFont(const TFont& Value) { FFont->Assign(Value); }

void TControl::FontChanged() {
  // FFontChanging is set only while the parent's font is being copied in; any other change of the
  // font makes it the control's own.
  if (!FFontChanging) FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  if (Value && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

bool TControl::MouseCapture() const { return gCaptureControl == this; }

void TControl::SetMouseCapture(bool Value) {
  if (Value) SetCaptureControl(this);
  else if (gCaptureControl == this) SetCaptureControl(nullptr);
}

void TControl::Invalidate() {
  if (FParent && FVisible) {
    TRect r = BoundsRect();
    FParent->InvalidateRect(&r);
  }
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// The order in the parent's FControls is the stacking order, the last one in front. A windowed
// control's widget must be raised as well, to keep the toolkit's order in step with the list.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget) w->FImpl->Widget->raise();
  Invalidate();
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget) w->FImpl->Widget->lower();
  Invalidate();
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  if (WindowProc) WindowProc(m);
  return m.Result;
}

TWinControl* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  auto* w = dynamic_cast<const TWinControl*>(c);
  // Only the topmost ancestor is looked at, which may be the control itself; a chain that ends in
  // something other than a form window gives null.
  return w && w->IsFormWindow() ? const_cast<TWinControl*>(w) : nullptr;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (handled) return true;
  // Whole notches become wheel-down and wheel-up calls; the rest waits for the next message.
  Integer& acc = FWheelAccumulator;
  // The remainder keeps its sign. With a notch of 120, a turn of 200 makes one wheel-up call and
  // leaves 80, and 40 more completes the next; -300 makes two wheel-down calls and leaves -60. The
  // remainder is stored before each call, and the result is the last call's answer.
  acc += WheelDelta;
  while (std::abs(acc) >= WHEEL_DELTA) {
    bool neg = acc < 0;
    acc = std::abs(acc) - WHEEL_DELTA;
    if (neg) {
      acc = -acc;
      handled = DoMouseWheelDown(Shift, MousePos);
    } else {
      handled = DoMouseWheelUp(Shift, MousePos);
    }
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::MouseMessage(TMessage& Message) {
  TWMMouse m(Message);
  TShiftState shift = KeysToShiftState(m.Keys);
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      // Only marks the press; the release turns it into a Click. The capture taken above brings
      // that release here even when it is made off the control.
      if (FControlStyle & csClickEvents) FControlState |= csClicked;
      MouseDown(mbLeft, shift, m.XPos, m.YPos);
      break;
    case WM_LBUTTONDBLCLK:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      // csClicked is not set here, so a double click gives Click, then DblClick, and no second
      // Click at its release.
      if (FControlStyle & csClickEvents) DblClick();
      MouseDown(mbLeft, shift | ssDouble, m.XPos, m.YPos);
      break;
    case WM_RBUTTONDOWN: MouseDown(mbRight, shift, m.XPos, m.YPos); break;
    case WM_RBUTTONDBLCLK: MouseDown(mbRight, shift | ssDouble, m.XPos, m.YPos); break;
    case WM_MBUTTONDOWN: MouseDown(mbMiddle, shift, m.XPos, m.YPos); break;
    case WM_MBUTTONDBLCLK: MouseDown(mbMiddle, shift | ssDouble, m.XPos, m.YPos); break;
    case WM_LBUTTONUP: {
      if (FControlStyle & csCaptureMouse) SetMouseCapture(false);
      if (FControlState & csClicked) {
        // Cleared before Click runs, so a handler that pumps messages cannot have the same press
        // clicked twice. Click comes before MouseUp, and only for a release inside: in a client
        // area 100 wide, 99 is inside and 100 is not.
        FControlState &= ~csClicked;
        TRect c = GetClientRect();
        if (m.XPos >= c.Left && m.XPos < c.Right && m.YPos >= c.Top && m.YPos < c.Bottom) Click();
      }
      MouseUp(mbLeft, shift, m.XPos, m.YPos);
      break;
    }
    case WM_RBUTTONUP: MouseUp(mbRight, shift, m.XPos, m.YPos); break;
    case WM_MBUTTONUP: MouseUp(mbMiddle, shift, m.XPos, m.YPos); break;
    case WM_MOUSEMOVE: MouseMove(shift, m.XPos, m.YPos); break;
    default: break;
  }
}

void TControl::WndProc(TMessage& Message) {
  if (IsMouseMsg(Message.Msg)) {
    if (zvctl::DragMouseMessage(this, Message)) return;
    MouseMessage(Message);
    return;
  }
  switch (Message.Msg) {
    case WM_MOUSEWHEEL: {
      TWMMouseWheel w(Message);
      TShiftState shift = KeysToShiftState(w.Keys);
      if (DoMouseWheel(shift, w.WheelDelta, TPoint{w.XPos, w.YPos})) {
        Message.Result = 1;
      } else if (FParent) {
        // An unhandled wheel message climbs from parent to parent until one handles it, and that
        // answer comes back as the result.
        Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
      }
      return;
    }
    case WM_NCHITTEST:
      Message.Result = HTCLIENT;
      return;
    case WM_CANCELMODE:
    case CM_CANCELMODE:
      if (gCaptureControl == this) SetCaptureControl(nullptr);
      return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    case CM_VISIBLECHANGED:
      if (FParent) {
        // Invalidate would do nothing here for a control just hidden, since FVisible is already
        // false, so the parent's area is invalidated directly.
        TRect r = BoundsRect();
        FParent->InvalidateRect(&r);
      }
      return;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor && FParent) {
        // Assigned directly, because SetColor would clear FParentColor and end the inheritance
        // with the first colour taken over.
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED, 0, 0);
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (FParentFont && FParent) {
        FFontChanging = true;
        FFont->Assign(*FParent->Font());
        FFontChanging = false;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (FParentShowHint && FParent) FShowHint = FParent->ShowHint();
      return;
    case CM_CURSORCHANGED:
      // A windowless control shows its cursor on its parent's widget, which needs the change only
      // while the mouse is over this control.
      if (gMouseControl == this && FParent && !FWindowed) zvwin::UpdateWidgetCursor(FParent, this);
      return;
    default:
      DefaultHandler(Message);
  }
}

void TControl::DefaultHandler(TMessage& Message) {}

// ---------------------------------------------------------------------------------------------
// TCustomControl and TGraphicControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
TCustomControl::~TCustomControl() = default;

TCanvas* TCustomControl::Canvas() {
  // While a redirection is in force, as when the combo box's list has the box paint its items,
  // drawing goes to the other canvas and this window's surface is left alone.
  if (TCanvas* r = RedirectedPaintCanvas(this)) return r;
  Impl* i = WindowImpl();
  i->EnsureSurface();
  return i->ClientCanvas.get();
}

void TCustomControl::PaintWindow() { Paint(); }

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
TGraphicControl::~TGraphicControl() = default;

// Target, origin and clip are set afresh at each call, from the control's present place, so a
// canvas kept from before a move still draws at the old one.
TCanvas* TGraphicControl::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  if (TCanvas* r = FParent ? RedirectedPaintCanvas(FParent) : nullptr) {
    // Painting into another control's canvas: at this control's place in the parent's client area.
    FCanvas->SetTarget(r->Target());
    FCanvas->OnChange = nullptr;
    TPoint o = r->LogicalToDevice(TPoint{FLeft, FTop});
    FCanvas->SetViewportOrg(o.X, o.Y);
    TRegion clip = RectRegion(TRect{o.X, o.Y, o.X + FWidth, o.Y + FHeight}), rc;
    // The target's own clip still holds: the control may draw only where its rectangle and that
    // region overlap.
    if (r->GetClipRgn(rc)) clip.Combine(clip, rc, RGN_AND);
    FCanvas->SelectClipRgn(&clip);
    return FCanvas.get();
  }
  TWinControl::Impl* pi = FParent ? FParent->WindowImpl() : nullptr;
  if (!pi || !pi->Widget) {
    // With no parent window to draw on, the caller still gets a canvas, only without a target.
    FCanvas->SetTarget(nullptr);
    return FCanvas.get();
  }
  pi->EnsureSurface();
  FCanvas->SetTarget(pi->Surface.get());
  FCanvas->OnChange = pi->ClientCanvas->OnChange;
  // The surface covers the whole widget, so the client area's offset is added: with NC.Left 2 and
  // FLeft 10, the control's x = 0 lies at 12. A width of 50 then spans 12 to 62, cut off below
  // where the parent's client area ends.
  FCanvas->SetViewportOrg(pi->NC.Left + FLeft, pi->NC.Top + FTop);
  TRect dev{pi->NC.Left + FLeft, pi->NC.Top + FTop, pi->NC.Left + FLeft + FWidth, pi->NC.Top + FTop + FHeight};
  TRegion clip;
  clip.Combine(RectRegion(dev), RectRegion(pi->ClientInWidget()), RGN_AND);
  // During a paint of the parent, drawing is held to the region being repainted, which leaves the
  // rest of the surface as it was.
  if (pi->InPaint) clip.Combine(clip, pi->PaintRegion, RGN_AND);
  FCanvas->SelectClipRgn(&clip);
  return FCanvas.get();
}

void TGraphicControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    Paint();
    return;
  }
  TControl::WndProc(Message);
}
