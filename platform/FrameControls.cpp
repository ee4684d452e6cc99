/*
 * Paints the classic check box, radio button, push-button faces and combo box arrow onto a canvas
 * from one-pixel lines, single pixels and solid fills. A bevel is a chain of Ring calls: Ring
 * paints one frame and returns the rectangle inside it, which the next ring or the face fill
 * takes. DrawFrameControl chooses the element from Type and the low five bits of State, and
 * returns false without painting when nothing matches. Check and radio boxes are painted between
 * SaveDC and RestoreDC; the other paths leave the pen and brush as they last set them.
 */
#include "FrameControls.h"

#include <algorithm>

namespace {

// The end point itself stays unpainted; Ring and the arrow rows choose their coordinates by that,
// ending one pixel past the last one wanted.
void Line(TCanvas* c, Integer x1, Integer y1, Integer x2, Integer y2, TColor col) {
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetColor(col);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// Top-left and bottom-right lines of one ring; returns the inside.
TRect Ring(TCanvas* c, const TRect& r, TColor tl, TColor br) {
  // The order settles the corners: this line paints the bottom-left pixel in tl, and the last line
  // paints it over in br. The top-right pixel also gets br, as the top line stops one short of it.
  Line(c, r.Left, r.Bottom - 1, r.Left, r.Top, tl);
  Line(c, r.Left, r.Top, r.Right - 1, r.Top, tl);
  Line(c, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1, br);
  Line(c, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1, br);
  return TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
}

// The check mark of the 13 x 13 box: 7 columns, 3 pixels tall, from (3, 5) down to (5, 7) and
// up to (9, 3), relative to the box.
void CheckMark(TCanvas* c, Integer x, Integer y, TColor col) {
  static const Integer tops[7] = {5, 6, 7, 6, 5, 4, 3};
  for (Integer i = 0; i < 7; ++i)
    for (Integer k = 0; k < 3; ++k) c->SetPixels(x + 3 + i, y + tops[i] + k, col);
}

void CheckBox(TCanvas* c, const TRect& b, UINT State) {
  TRect r = Ring(c, b, clBtnShadow, clBtnHighlight);
  r = Ring(c, r, cl3DDkShadow, cl3DLight);
  bool inactive = State & DFCS_INACTIVE, pushed = State & DFCS_PUSHED;
  // The third state is the two flags together; a three-state box without DFCS_CHECKED looks like
  // an ordinary empty one.
  bool grey = (State & DFCS_BUTTON3STATE) && (State & DFCS_CHECKED);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(inactive || pushed || grey ? clBtnFace : clWindow);
  c->FillRect(r);
  if (State & DFCS_CHECKED) CheckMark(c, b.Left, b.Top, inactive || grey ? clBtnShadow : clWindowText);
}

// The radio button: rings of a 12 x 12 circle by distance from its centre.
void RadioButton(TCanvas* c, const TRect& b, UINT State) {
  bool inactive = State & DFCS_INACTIVE, pushed = State & DFCS_PUSHED;
  // With the centre between pixels 5 and 6 the 12 columns are symmetrical. In row 5, column 0 has
  // d = 30.5 (outer ring), column 1 has 20.5 (inner ring) and column 2 has 12.5 (face).
  const double cx = 5.5, cy = 5.5;
  for (Integer y = 0; y < 12; ++y)
    for (Integer x = 0; x < 12; ++x) {
      double dx = x - cx, dy = y - cy, d = dx * dx + dy * dy;
      if (d > 36.5) continue;  // outside: left as it was
      bool upperLeft = dx + dy < 0;
      TColor col;
      if (d > 25.5)
        col = upperLeft ? clBtnShadow : clBtnHighlight;
      else if (d > 16.5)
        col = upperLeft ? cl3DDkShadow : cl3DLight;
      else
        col = inactive || pushed ? clBtnFace : clWindow;
      // 4.5 is the value at pixel (4, 4), so the dot is the 4 x 4 square from 4 to 7.
      if ((State & DFCS_CHECKED) && d <= 4.5) col = inactive ? clBtnShadow : clWindowText;
      c->SetPixels(b.Left + x, b.Top + y, col);
    }
}

}  // namespace

TRect DrawButtonFace(TCanvas* Canvas, const TRect& Rect, bool Pressed) {
  TRect r = Pressed ? Ring(Canvas, Rect, cl3DDkShadow, clBtnHighlight) : Ring(Canvas, Rect, clBtnHighlight, cl3DDkShadow);
  r = Pressed ? Ring(Canvas, r, clBtnShadow, cl3DLight) : Ring(Canvas, r, cl3DLight, clBtnShadow);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(clBtnFace);
  Canvas->FillRect(r);
  return r;
}

TRect DrawButtonFace(TCanvas* Canvas, const TRect& Client, Integer BevelWidth, bool IsRounded, bool IsDown,
                     bool IsFocused) {
  TRect r = Client;
  if (IsFocused) r = Ring(Canvas, r, clWindowFrame, clWindowFrame);
  if (BevelWidth <= 1) {
    if (IsDown) {
      r = Ring(Canvas, r, clBtnShadow, clBtnShadow);
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->Brush()->SetColor(clBtnFace);
      Canvas->FillRect(r);
      return r;
    }
    return DrawButtonFace(Canvas, r, false);
  }
  TRect outer = r;
  r = Ring(Canvas, r, IsDown ? clBtnShadow : clBtnHighlight, IsDown ? clBtnHighlight : clWindowFrame);
  if (IsRounded) {
    Canvas->SetPixels(outer.Left, outer.Top, clBtnFace);
    Canvas->SetPixels(outer.Right - 1, outer.Top, clBtnFace);
    Canvas->SetPixels(outer.Left, outer.Bottom - 1, clBtnFace);
    Canvas->SetPixels(outer.Right - 1, outer.Bottom - 1, clBtnFace);
  }
  for (Integer i = 1; i < BevelWidth; ++i)
    r = Ring(Canvas, r, IsDown ? clBtnShadow : clBtnHighlight, IsDown ? clBtnFace : clBtnShadow);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(clBtnFace);
  Canvas->FillRect(r);
  return r;
}

bool DrawFrameControl(TCanvas* Canvas, const TRect& Rect, UINT Type, UINT State) {
  if (Type == DFC_BUTTON && (State & 0x1F) != DFCS_BUTTONPUSH) {
    Integer s = std::min({13, Rect.Width(), Rect.Height()});
    TRect b{Rect.Left + (Rect.Width() - s) / 2, Rect.Top + (Rect.Height() - s) / 2, 0, 0};
    b.Right = b.Left + s;
    b.Bottom = b.Top + s;
    Canvas->SaveDC();
    // A Rect under 13 pixels cuts the element off instead of scaling it: the painters still work
    // at full size from b's corner.
    Canvas->IntersectClipRect(b.Left, b.Top, b.Right, b.Bottom);
    if ((State & DFCS_BUTTONRADIO) && !(State & DFCS_BUTTON3STATE))
      RadioButton(Canvas, b, State);
    else
      CheckBox(Canvas, TRect{b.Left, b.Top, b.Left + 13, b.Top + 13}, State);
    Canvas->RestoreDC(-1);
    return true;
  }
  if (Type == DFC_BUTTON) {
    DrawButtonFace(Canvas, Rect, State & DFCS_PUSHED);
    return true;
  }
  if (Type == DFC_SCROLL && (State & 0x1F) == DFCS_SCROLLCOMBOBOX) {
    bool pushed = State & DFCS_PUSHED;
    TRect r = (pushed && (State & DFCS_FLAT)) ? Ring(Canvas, Rect, clBtnShadow, clBtnShadow)
                                              : DrawButtonFace(Canvas, Rect, pushed);
    Canvas->Brush()->SetColor(clBtnFace);
    Canvas->FillRect(r);
    // A triangle of 4 rows pointing down, centred (one pixel lower while pushed).
    Integer cx = (Rect.Left + Rect.Right) / 2 + (pushed ? 1 : 0), cy = (Rect.Top + Rect.Bottom) / 2 - 1 + (pushed ? 1 : 0);
    TColor col = (State & DFCS_INACTIVE) ? clGrayText : clBtnText;
    // Rows of 7, 5, 3 and 1 pixels: k = 0 runs from cx - 3 to cx + 3, k = 3 paints cx alone.
    for (Integer k = 0; k < 4; ++k) Line(Canvas, cx - 3 + k, cy + k, cx + 4 - k, cy + k, col);
    return true;
  }
  return false;
}
