/*
 * Paints a small push button and turns mouse presses into clicks. Paint picks glyph, direction
 * arrow or drop-down arrow by style; the drawing routines first draw an edge, which shrinks the
 * rectangle, then fill and draw inside what is left. A left press sets the down state that
 * painting, the repeat timer and the release share, and the release clears it before it clicks.
 * Hover changes the look of a flat button only, so the release also works out again whether the
 * pointer is still over it.
 */
#include "KvCtlBtn.h"

#include "KvGrafx.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvscopeexit.h"

TKvControlButton::TKvControlButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle = csCaptureMouse;
  SetBounds(0, 0, 17, 21);
  FColor = clBtnFace;
  FParentColor = false;
  FDragMode = dmManual;
  FGlyph = std::make_unique<TBitmap>();
  FGlyph->OnChange = [this](TObject* s) { GlyphChanged(s); };
}

TKvControlButton::~TKvControlButton() = default;

void TKvControlButton::SetFlat(bool Value) {
  if (Value == FFlat) return;
  FFlat = Value;
  Repaint();
}

// The explicit GlyphChanged call derives the image count from the new strip even if the assignment
// itself reports no change.
void TKvControlButton::SetGlyph(const TBitmap* Value) {
  FGlyph->Assign(Value);
  GlyphChanged(FGlyph.get());
}

// Clamps to 1..4, so 0 becomes 1 and 9 becomes 4. A later glyph change can replace the value,
// because GlyphChanged sets the count from the strip.
void TKvControlButton::SetNumGlyphs(TNumGlyphs Value) {
  if (Value < 1) Value = 1;
  if (Value > 4) Value = 4;
  if (Value == FNumGlyphs) return;
  FNumGlyphs = Value;
  Invalidate();
}

void TKvControlButton::SetStyle(TKvControlButtonStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Invalidate();
}

// A strip whose width is a whole number of squares tells how many images it holds; a strip of
// width 0 gives no count (NumGlyphs keeps its value and the strip is never drawn).
void TKvControlButton::GlyphChanged(TObject*) {
  // A 32x16 strip gives 2 images, an 80x16 one gives 5 and falls back to 1, and a 40x16 one is no
  // whole number of squares, so the count stays. The height test comes first to keep the remainder
  // from dividing by zero.
  Integer w = FGlyph->Width(), h = FGlyph->Height();
  if (h != 0 && w != 0 && w % h == 0) {
    Integer n = w / h;
    FNumGlyphs = n > 4 ? 1 : n;
  }
  Invalidate();
}

TSize TKvControlButton::GetGlyphSize() const {
  return TSize{FGlyph->Width() / (FNumGlyphs < 1 ? 1 : FNumGlyphs), FGlyph->Height()};
}

// Decides whether a flat button shows an edge. Hover counts only while enabled, and in the
// designer the edge always shows so that the button can be seen.
bool TKvControlButton::Active() const {
  return FDown || (FHover && Enabled()) || ComponentState().Contains(csDesigning);
}

void TKvControlButton::Paint() {
  TRect r = ClientRect();
  switch (FStyle) {
    case cbsNone: {
      // Shrinks r to the inside of the edge, so the glyph is centred in what remains, less one
      // more pixel on each side. A pressed glyph moves one pixel right and down.
      DrawGlyphFace(r);
      TSize g = GetGlyphSize();
      if (FGlyph->Empty() || g.cx <= 0) return;
      TRect inner{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
      TRect gr = CenteredBounds(inner, g.cx, g.cy);
      if (FDown) gr = TRect{gr.Left + 1, gr.Top + 1, gr.Right + 1, gr.Bottom + 1};
      DrawGlyph(gr);
      break;
    }
    case cbsDropDown: DrawDropDownButton(r); break;
    default: DrawArrowButton(r); break;
  }
}

void TKvControlButton::DrawGlyphFace(TRect& R) {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  if (FFlat) {
    if (Active()) R = DrawStyledEdge(c, R, FDown ? fsStatus : fsPopup);
    c->Brush()->SetColor(Color());
  } else {
    R = FDown ? DrawOutlineBox(c, R, clBtnShadow) : DrawStyledEdge(c, R, fsRaised);
    c->Brush()->SetColor(clBtnFace);
  }
  // R no longer includes the edge here, so the fill leaves it intact. A flat, inactive button has
  // no edge and is filled whole.
  c->FillRect(R);
}

void TKvControlButton::DrawArrowButton(TRect& R) {
  TCanvas* c = Canvas();
  Integer dir = FStyle == cbsLeft ? 2 : FStyle == cbsRight ? 3 : FStyle == cbsDown ? 1 : 0;
  if (FFlat) {
    if (Active()) R = DrawStyledEdge(c, R, FDown ? fsStatus : fsPopup);
  } else {
    R = FDown ? DrawOutlineBox(c, R, clBtnShadow) : DrawStyledEdge(c, R, fsButtonUp);
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(R);
  DrawDirectionArrow(c, R, 0, Enabled(), FDown, dir);
}

void TKvControlButton::DrawDropDownButton(TRect& R) {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  if (FFlat) {
    if (Active()) R = DrawStyledEdge(c, R, FDown ? fsStatus : fsPopup);
    c->Brush()->SetColor(Color());
  } else {
    R = FDown ? DrawOutlineBox(c, R, clBtnShadow) : DrawStyledEdge(c, R, fsButtonUp);
    c->Brush()->SetColor(clBtnFace);
  }
  c->FillRect(R);
  DrawDropDownArrow(c, R, 0, Enabled(), FDown);
}

// The glyph over what the button shows already, through the strip's transparent colour. The
// source rectangle is clipped to the strip, so a strip narrower than its images writes nothing
// outside it.
void TKvControlButton::DrawGlyph(const TRect& R) {
  Integer w = R.Width(), h = R.Height();
  if (w <= 0 || h <= 0) return;
  // With two or more images the second one is the disabled picture: for a 32x16 strip and a 16
  // pixel wide target, sx is 16.
  Integer sx = (FNumGlyphs >= 2 && !Enabled()) ? w : 0;
  Integer sw = std::min(w, FGlyph->Width() - sx), sh = std::min(h, FGlyph->Height());
  if (sw <= 0 || sh <= 0) return;
  TBitmap work(w, h, pf24bit);
  // The whole work bitmap is drawn back at the end, so it must start as a copy of the button's
  // face, or the transparent pixels would overwrite that face.
  work.Canvas()->CopyRect(TRect{0, 0, w, h}, Canvas(), R);
  StretchTransparentBitmap(work.Canvas(), FGlyph.get(), TRect{0, 0, sw, sh}, TRect{sx, 0, sx + sw, sh},
                           FGlyph->TransparentColor());
  Canvas()->Draw(R.Left, R.Top, &work);
}

void TKvControlButton::Click() { TGraphicControl::Click(); }

void TKvControlButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    if (!FDown) {
      FDown = true;
      Invalidate();
    }
    FDragging = true;
  }
  if (FRepeatClicks) {
    if (!FTimer) {
      FTimer = new TTimer(this);
      FTimer->OnTimer = [this](TObject* s) { TimerTick(s); };
    }
    // The first repeat waits for the initial delay and TimerTick then switches to the shorter one:
    // with the defaults, clicks come at about 400, 500 and 600 ms.
    FTimer->SetInterval(FInitialDelay);
    FTimer->SetEnabled(true);
  }
}

void TKvControlButton::TimerTick(TObject*) {
  FTimer->SetInterval(FDelay);
  // The pointer may have left the button; being down with the mouse captured is enough to repeat.
  if (FDown && MouseCapture()) {
    // Stops the timer if the click handler throws, so the same error is not raised again on each
    // tick.
    const auto onFailure = ZVOnFailure([&] { FTimer->SetEnabled(false); });
    Click();
  }
}

void TKvControlButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (FDragging) {
    FDragging = false;
    bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
    // The state is reset and painted before Click, so the button is already up while the handler
    // runs, and a timer tick during it does nothing. A release outside the button clicks nothing.
    FDown = false;
    FHover = false;
    Repaint();
    if (inside) Click();
    SyncHover();
  }
  if (FTimer) FTimer->SetEnabled(false);
}

void TKvControlButton::SyncHover() {
  if (!(FFlat || KvThemesActive()) || !Enabled()) return;
  TPoint p;
  GetCursorPos(p);
  // MouseUp cleared the hover flag without knowing where the pointer is. Sending the enter or
  // leave message restores it through WndProc, which also fires the matching event and repaints.
  if (FindDragTarget(p, true) == this) {
    FHover = false;
    Perform(CM_MOUSEENTER, 0, 0);
  } else {
    FHover = true;
    Perform(CM_MOUSELEAVE, 0, 0);
  }
}

void TKvControlButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) break;
      FHover = true;
      TGraphicControl::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      // A raised button looks the same with or without hover, so only the flat one is repainted.
      if (FFlat || KvThemesActive()) Repaint();
      return;
    case CM_MOUSELEAVE:
      FHover = false;
      TGraphicControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      if (FFlat || KvThemesActive()) Repaint();
      return;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}
