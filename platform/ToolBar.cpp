/*
 * Lays child controls out in one row on a tool bar, draws the windowless buttons that sit on it,
 * and provides a paint box that leaves its drawing to a handler. A button finds its bar through
 * its parent, takes its images from there and asks for a new layout when its style changes. A
 * mouse press only marks the button; the release chooses between the drop-down menu and Click, and
 * Click changes the state of check buttons. The bar lays itself out again from its size, indent
 * and auto-size setters and whenever its controls are aligned.
 */
#include <algorithm>

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "ImgList.h"
#include "Menus.h"

namespace {

constexpr Integer kDropArrowWidth = 12;
constexpr Integer kSeparatorWidth = 8;

void Edge(TCanvas* c, const TRect& r, bool Sunken) {
  auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  // A raised edge is light on its left and top and dark on its right and bottom; a sunken one
  // swaps the two colours.
  TColor ul = Sunken ? clBtnShadow : clBtnHighlight, lr = Sunken ? clBtnHighlight : clBtnShadow;
  line(ul, r.Left, r.Bottom - 1, r.Left, r.Top);
  line(ul, r.Left, r.Top, r.Right - 1, r.Top);
  line(lr, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
  line(lr, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
}

}  // namespace

// ---- TToolButton ----

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle = csCaptureMouse | csSetCaption | csOpaque;
  FWidth = 23;
  FHeight = 22;
  FParentColor = false;
  FColor = clBtnFace;
}

// Null when the button has no parent or sits on another kind of container, so callers test the
// result first.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(FParent); }

void TToolButton::SetStyle(TToolButtonStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  // The style decides the width the bar gives the button, so a repaint alone would leave the
  // neighbours in the wrong place.
  if (TToolBar* bar = ToolBar()) bar->Arrange();
  Invalidate();
}

void TToolButton::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Invalidate();
}

// Walks left and right from this button and stops at the first control that is not a grouped check
// button. With A, B, a separator, C and D, pressing C can release D but leaves A and B alone.
void TToolButton::ReleaseGroup() {
  // The group is the run of grouped check buttons around this one in the bar's order.
  if (!FParent) return;
  Integer me = -1;
  for (Integer i = 0; i < FParent->ControlCount(); ++i)
    if (FParent->Controls(i) == this) me = i;
  if (me < 0) return;
  auto grouped = [](TControl* c) {
    auto* b = dynamic_cast<TToolButton*>(c);
    return b && b->FGrouped && b->FStyle == tbsCheck ? b : nullptr;
  };
  for (Integer step : {-1, 1})
    for (Integer i = me + step; i >= 0 && i < FParent->ControlCount(); i += step) {
      TToolButton* b = grouped(FParent->Controls(i));
      if (!b) break;
      if (b->FDown) {
        b->FDown = false;
        b->Invalidate();
      }
    }
}

void TToolButton::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  if (FDown && FGrouped) ReleaseGroup();
  Invalidate();
}

// The state changes before the inherited Click runs, so code run from there sees the new FDown. A
// grouped button that is already down stays down unless FAllowAllUp is set.
void TToolButton::Click() {
  if (FStyle == tbsCheck) {
    if (!FGrouped) SetDown(!FDown);
    else if (!FDown) SetDown(true);
    else if (FAllowAllUp) SetDown(false);
  }
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !FEnabled || FStyle == tbsSeparator) return;
  FPressed = true;
  Invalidate();
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FPressed) return;
  FPressed = false;
  Invalidate();
  // Letting go outside the button cancels the click: the pressed look is already gone, but neither
  // the menu nor Click runs.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight || !FEnabled) return;
  // At a width of 23 the arrow part is X from 11 to 22. A release there never clicks, even when no
  // menu is set.
  if (FStyle == tbsDropDown && X >= FWidth - kDropArrowWidth) {
    if (FDropdownMenu) {
      TPoint p = ClientToScreen(TPoint{0, FHeight});
      FDropdownMenu->Popup(p.X, p.Y);
    }
    return;
  }
  Click();
}

void TToolButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FDown && !FPressed ? clBtnHighlight : FColor);
  c->FillRect(r);
  if (FStyle == tbsSeparator) {
    Edge(c, TRect{r.Width() / 2 - 1, r.Top + 2, r.Width() / 2 + 1, r.Bottom - 2}, true);
    return;
  }
  const bool sunken = FDown || FPressed;
  TRect face = r;
  if (FStyle == tbsDropDown) face.Right -= kDropArrowWidth;
  if (sunken) Edge(c, face, true);
  const Integer shift = sunken ? 1 : 0;
  TToolBar* bar = ToolBar();
  if (bar && bar->Images() && FImageIndex >= 0)
    bar->Images()->Draw(c, (face.Width() - bar->Images()->Width()) / 2 + shift,
                        (face.Height() - bar->Images()->Height()) / 2 + shift, FImageIndex, FEnabled);
  if (FStyle == tbsDropDown) {
    // The arrow: a small downward triangle in the right part.
    c->Pen()->SetColor(FEnabled ? clBtnText : clGrayText);
    Integer cx = r.Right - kDropArrowWidth / 2 - 1, cy = r.Height() / 2;
    // The three rows span 5, 3 and 1 pixels, as each starts one further right and ends one further
    // left.
    for (Integer i = 0; i < 3; ++i) {
      c->MoveTo(cx - 2 + i, cy - 1 + i);
      c->LineTo(cx + 3 - i, cy - 1 + i);
    }
  }
}

// ---- TToolBar ----

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 150;
  FHeight = 29;
  FParentColor = false;
  FColor = clBtnFace;
}

void TToolBar::SetButtonSize(Integer Width, Integer Height) {
  FButtonWidth = std::max<Integer>(1, Width);
  FButtonHeight = std::max<Integer>(1, Height);
  Arrange();
}

void TToolBar::SetIndent(Integer Value) {
  FIndent = std::max<Integer>(0, Value);
  Arrange();
}

void TToolBar::SetImages(TCustomImageList* Value) {
  FImages = Value;
  Invalidate();
}

void TToolBar::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Arrange();
}

void TToolBar::Arrange() {
  // Sizing the bar below can lead back here through AlignControls; the flag ends that nested run
  // at once.
  if (FArranging) return;
  FArranging = true;
  Integer x = FIndent, h = FButtonHeight;
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    Integer w = c->Width();
    if (auto* b = dynamic_cast<TToolButton*>(c)) {
      w = b->Style() == tbsSeparator ? kSeparatorWidth : FButtonWidth;
      c->SetBounds(x, 0, w, FButtonHeight);
    } else {
      c->SetBounds(x, 0, w, c->Height());
      h = std::max(h, c->Height());
    }
    x += w;
  }
  // The width is where the last visible control ends: indent 0 and two 23-pixel buttons around a
  // separator give 23 + 8 + 23 = 54.
  if (FAutoSize) SetBounds(FLeft, FTop, x, h);
  FArranging = false;
  Invalidate();
}

void TToolBar::AlignControls(TControl* AControl, TRect& Rect) {
  // The inherited pass goes first, so the row layout has the last word on where visible children
  // stand.
  TCustomControl::AlignControls(AControl, Rect);
  Arrange();
}

void TToolBar::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(ClientRect());
}

// ---- TPaintBox ----

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 105;
  FHeight = 105;
  FControlStyle = FControlStyle | csReplicatable;
}

void TPaintBox::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  c->Brush()->SetColor(FColor);
  if (OnPaint) OnPaint(this);
}
