// The view buttons: geometry, hit test, the zoom button's state, drawing, hints and the default
// actions (paging through the file's frames, zooming between fit and 100 percent).
#include <cmath>
#include "radudizview.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvwordtable.h"
#include "zvviewbuttons.h"

namespace {
constexpr TZVWordId kWordPrevious = 153, kWordNext = 154, kWordZoomIn = 312, kWordZoomOut = 313;
}

// Borders and size are read afresh on each call, and the drawing, the hit test and the hint
// positions all start from here, so they work from the same geometry.
TZVButtonInteraction::TPlace TZVButtonInteraction::Place() {
  TPlace p{};
  View->GetViewBorders(p.Left, p.Top, p.Right, p.Bottom, false, false);
  p.W = View->GetDrawWidth();
  p.H = View->GetDrawHeight();
  return p;
}

// One test gates both PaintCanvas and HitTest. With the default size 20 and margin 40 the view
// must be at least 2 * 20 + 3 * 40 = 160 wide and 40 high.
bool TZVButtonInteraction::Drawn(const TPlace& P) const {
  return !Buttons.Empty() && P.W >= 2 * ButtonSize + 3 * ButtonMargin && P.H >= 2 * ButtonSize;
}

// With just one zoom button in the set the answer is fixed. Otherwise the button toggles between
// fit and 100 percent: with a fit of 40, a zoom of 40 gives true and a zoom of 100 gives false;
// with a fit of 250, a zoom of 250 gives false and 100 gives true.
bool TZVButtonInteraction::ZoomInState() {
  const bool in = Buttons.Contains(zvbtZoomIn), out = Buttons.Contains(zvbtZoomOut);
  if (in != out) return in;
  const double z = View->ZoomX(), fit = View->GetFitZoom();
  // Compared as whole percents, so a zoom of 39.8 counts as being at a fit of 40.2.
  if (Round(z) == Round(fit)) return z < 100;
  return z < fit;
}

Integer TZVButtonInteraction::HitTest(Integer X, Integer Y) {
  const TPlace p = Place();
  if (!Drawn(p)) return -1;
  const Integer s = ButtonSize, m = ButtonMargin, half = s / 2;
  // The side zones run the full height and reach half a button past the arrow: 40 + 20 + 10 = 70
  // pixels from the border with the defaults.
  if (X < p.Left + m + s + half) return Buttons.Contains(zvbtPrevious) ? zvbtPrevious : -1;
  const bool zoom = Buttons.Contains(zvbtZoomIn) || Buttons.Contains(zvbtZoomOut);
  // The corner lies inside the right zone, so it has to be tested before Next. Over a blank image,
  // or without a zoom button, the point falls through to Next.
  if (X > p.W - p.Right - m - s - half && Y > p.H - p.Bottom - m - s - half && zoom && !View->IsImageBlank())
    return ZoomInState() ? zvbtZoomIn : zvbtZoomOut;
  if (X > p.W - p.Right - m - s - half) return Buttons.Contains(zvbtNext) ? zvbtNext : -1;
  return -1;
}

void TZVButtonInteraction::PaintCanvas(const TRect& Rect) {
  const TPlace p = Place();
  if (!Drawn(p) || !View->HandleAllocated()) return;
  const Integer s = ButtonSize, m = ButtonMargin, half = s / 2;
  TZVCanvas c(View->Canvas(), true, true);
  c.Pen()->SetColor(ButtonColor);
  c.Pen()->SetWidth(3);
  auto line = [&](Integer X1, Integer Y1, Integer X2, Integer Y2) {
    c.MoveTo(X1, Y1);
    c.LineTo(X2, Y2);
  };
  // The right side is shown as one: hovering over Next or over the zoom button brings up both.
  const bool rightHovered = FHovered == zvbtNext || FHovered == zvbtZoomIn || FHovered == zvbtZoomOut;
  // Centres an arrow of twice the button size between the borders: a height of 400 without borders
  // gives (400 - 40) / 2 = 180.
  const Integer top = (p.H - p.Top - p.Bottom - 2 * s) / 2 + p.Top;
  if (Buttons.Contains(zvbtPrevious) && (FHovered == zvbtPrevious || !ShowOnHover)) {
    const Integer x = p.Left + m;
    line(x + s, top, x, top + s);
    // Starts 2 pixels above the end of the first stroke, so the two wide strokes overlap at the
    // tip.
    line(x, top + s - 2, x + s, top + 2 * s - 2);
  }
  const Integer x = p.W - p.Right - m;
  if (Buttons.Contains(zvbtNext) && (rightHovered || !ShowOnHover)) {
    line(x - s, top, x, top + s);
    line(x, top + s - 2, x - s, top + 2 * s - 2);
  }
  const bool zoom = Buttons.Contains(zvbtZoomIn) || Buttons.Contains(zvbtZoomOut);
  if (zoom && !View->IsImageBlank() && (rightHovered || !ShowOnHover)) {
    const Integer bottom = p.H - p.Bottom - m;
    // An arrow: the box's diagonal from lower left to upper right and two of its edges.
    auto arrow = [&](Integer X1, Integer Y1, Integer X2, Integer Y2, bool UpRight) {
      line(X1, Y2, X2, Y1);
      if (UpRight) line(X1, Y1, X2, Y1), line(X2, Y1, X2, Y2);
      else line(X1, Y2, X2, Y2), line(X1, Y1, X1, Y2);
    };
    // The zoom-in picture has two arrow heads pointing away from each other, the zoom-out picture
    // two heads facing each other.
    if (ZoomInState()) {
      arrow(x - half, bottom - 2 * half - 2, x, bottom - half - 2, true);
      arrow(x - 2 - 2 * half, bottom - half, x - 2 - half, bottom, false);
    } else if (Buttons.Contains(zvbtZoomOut)) {
      arrow(x - half, bottom - 2 * half - 4, x, bottom - half - 4, false);
      arrow(x - 4 - 2 * half, bottom - half, x - 4 - half, bottom, true);
    }
  }
  c.Pen()->SetWidth(1);
}

bool TZVButtonInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  if (Buttons.Empty()) return false;
  const Integer b = HitTest(X, Y);
  const TPlace p = Place();
  const Integer s = ButtonSize, m = ButtonMargin, half = s / 2;
  const Integer arrowsY = (p.H - p.Top - p.Bottom - 2 * s) / 2 + p.Top - 50;
  std::string text;
  Integer hx = 0, hy = 0;
  switch (b) {
    case zvbtPrevious: text = LookupWordUTF8(kWordPrevious), hx = p.Left + m + half, hy = arrowsY; break;
    case zvbtNext: text = LookupWordUTF8(kWordNext), hx = p.W - p.Right - m - half, hy = arrowsY; break;
    case zvbtZoomIn:
    case zvbtZoomOut:
      text = LookupWordUTF8(b == zvbtZoomIn ? kWordZoomIn : kWordZoomOut);
      hx = p.W - p.Right - m - half;
      hy = p.H - p.Bottom - m - 2 * s - 25;
      break;
    default: break;
  }
  // Limits hint updates and repaints to real changes. Leaving a button gives an empty text, which
  // differs from the shown hint and so clears it. With ShowOnHover a change of button alone also
  // counts, since the arrows appear and vanish with it.
  if (text != View->InteractionHintText() || (ShowOnHover && b != FHovered)) {
    FHovered = b;
    View->ShowInteractionHint(b - 1000, text, true, text, hx, hy);
    View->Invalidate();
  }
  return b >= 0;
}

bool TZVButtonInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Buttons.Empty()) return false;
  const Integer b = HitTest(X, Y);
  if (b < 0) return false;
  View->SetInteractionHint(std::string(), 0, 0, false, std::string());
  bool handled = false;
  if (OnButtonClick) {
    // Preset to true, so a handler that leaves the flag alone suppresses the default action; it
    // has to clear it to get paging or zooming.
    handled = true;
    OnButtonClick(View, TZVVButton(b), Button, Shift, handled);
  }
  // A press on a button is consumed whichever mouse button made it, but just the left one goes on
  // to the default action.
  if (handled || Button != mbLeft) return true;
  const bool shift = Shift.Contains(ssShift);
  switch (b) {
    case zvbtPrevious: View->IOComponent()->GoToPage(shift ? 0 : 1); break;
    case zvbtNext: View->IOComponent()->GoToPage(shift ? 3 : 2); break;
    case zvbtZoomIn: {
      View->SetAutoShrink(false);
      // Read after the auto flag has been switched. The first click goes up to fit, the next to
      // 100: with a fit of 40, a zoom of 20 becomes 40 and then 100.
      const double fit = View->GetFitZoom();
      if (fit > View->ZoomX()) View->SetZoom(fit);
      else if (View->ZoomX() < 100) View->SetZoom(100);
      break;
    }
    case zvbtZoomOut: {
      View->SetAutoStretch(false);
      // The mirror of zooming in: with a fit of 40, a zoom of 100 becomes 40; with a fit of 250, a
      // zoom of 250 becomes 100.
      const double fit = View->GetFitZoom();
      if (fit < View->ZoomX()) View->SetZoom(fit);
      else if (View->ZoomX() > 100) View->SetZoom(100);
      break;
    }
    default: break;
  }
  return true;
}

// The release is claimed just when a click handler is set.
bool TZVButtonInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  return OnButtonClick && !Buttons.Empty() && HitTest(X, Y) >= 0;
}

void TZVButtonInteraction::MouseLeave() {
  if (!ShowOnHover && FHovered < 0) return;
  Reset();
  View->Invalidate();
}

// Clears hint and hover state without repainting; MouseLeave adds the Invalidate.
void TZVButtonInteraction::Reset() {
  View->SetInteractionHint(std::string(), 0, 0, false, std::string());
  FHovered = -1;
}

// ---------------------------------------------------------------------------------------------
// The view's properties of the buttons

TZVVButtons TRadudizView::ShowButtons() {
  // A disabled tool reports the empty set, even though its own Buttons may still hold values.
  TZVButtonInteraction* b = ButtonTool();
  return b && b->Enabled ? b->Buttons : TZVVButtons();
}

void TRadudizView::SetShowButtons(TZVVButtons Value) {
  TZVButtonInteraction* b = ButtonTool();
  if (!b || Value == b->Buttons) return;
  b->Buttons = Value;
  // The tool is enabled exactly as long as it has a button to offer. The hint is cleared next,
  // since its button may be gone.
  b->SetEnabled(!Value.Empty());
  SetInteractionHint(std::string(), 0, 0, false, std::string());
  Update();
}

TZVVButtonClickEvent TRadudizView::GetOnButtonClick() {
  TZVButtonInteraction* b = ButtonTool();
  return b ? b->OnButtonClick : TZVVButtonClickEvent();
}

void TRadudizView::SetOnButtonClick(TZVVButtonClickEvent Value) {
  // Without a button tool the handler is dropped, and GetOnButtonClick then returns an empty
  // function.
  if (TZVButtonInteraction* b = ButtonTool()) b->OnButtonClick = std::move(Value);
}
