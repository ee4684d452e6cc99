// The selection on screen: the marching outline (the polygon store's dashes or the mask's own
// outline), the grips, the guide grid, the centre mark, the polygon's rubber line, the filled
// and outside-marked overlays and the selection timer. Everything is drawn inside the view's
// paint, after the blit; a timer tick advances the phase and repaints at once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include "ExtCtrls.h"
#include "radudizview.h"
#include "zvmask.h"
#include "zvsettings.h"

// A null Sender is never taken for a timer tick, so DrawSelection repaints without moving the dash
// phase on.
void TRadudizView::ShowSelectionOutline(bool Redraw) {
  FSel->Visible = true;
  if (Redraw) DrawSelection(nullptr, false);
  UpdateSelectionTimer();
}

// Visible must be cleared before PaintNow, because PaintSelectionOnCanvas tests it and would
// otherwise draw the outline again.
void TRadudizView::HideSelectionOutline(bool Repaint) {
  FSel->Visible = false;
  if (Repaint && FPaintLock == 0) PaintNow();
  UpdateSelectionTimer();
}

// One timer serves the delayed draw, the outline countdown and the marching dashes, so it stops
// only when none of the three needs it. Code that changes one of these conditions has to call this
// again for the timer to follow.
void TRadudizView::UpdateSelectionTimer() {
  if (!FSelectionTimer) return;
  const bool animated =
      FSel && FSel->Visible && FSel->Animated && (SelectionPresent || !FSel->IsEmpty());
  FSelectionTimer->SetEnabled(FDelayedDraw > 0 || FOutlineCountdown > 0 || animated);
}

// Only a call whose Sender is the selection timer counts as a tick. A tick repaints just when the
// animation may advance; any other call repaints with the phases unchanged, unless painting is
// locked or there is no parent window.
void TRadudizView::DrawSelection(TObject* Sender, bool Locked) {
  const bool tick = Sender != nullptr && Sender == FSelectionTimer.get();
  if (HasParentWindow() && SelectionDrawingEnabled && FSel->Visible && FSel->Animated && tick &&
      !RectangleDragging && !EllipseDragging && !PolygonInProgress && ActiveSelectionGrip == TZVGrip::zvNone &&
      SelectionMoveState != 0 && (SelectionPresent || !FSel->IsEmpty())) {
    FSel->Phase = (FSel->Phase + 1) % 10;
    FMaskPhase = (FMaskPhase + 1) % 8;
    // The phases have already advanced here, so a tick that falls in a paint lock or during
    // auto-scrolling shows its step at the next paint.
    if (FPaintLock == 0 && !FAutoScrolling) PaintNow();
  } else if (!tick && HasParentWindow() && FPaintLock == 0) {
    PaintNow();
  }
  // Runs on every tick, even when the animation conditions above fail. The timer state is
  // re-evaluated afterwards, so whatever the tick changed is taken into account.
  if (tick) SelectionTimerTick();
  UpdateSelectionTimer();
}

// ---------------------------------------------------------------------------------------------
// Painting (called by Paint after the blit)

void TRadudizView::PaintSelectionOnCanvas() {
  if (!SelectionDrawingEnabled || !HandleAllocated() || FAutoScrolling) return;
  TCanvas* c = Canvas();
  // Comes before the Visible test, so the rubber line of an unfinished polygon is drawn even while
  // the outline is hidden.
  if (PolygonInProgress && !LassoInProgress) DrawPolygonRubberLine(c);
  if (!FSel->Visible || (!SelectionPresent && FSel->IsEmpty())) return;
  const TRect clip = c->ClipRect();
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
  DrawSelectionGrips(c);
  // The store's outline stands in for the mask's when there is no mask, and also during a drag or
  // a move as a rectangle, even if a mask exists.
  if (FMask->IsEmpty() || SelectionDragActive() || MovedAsRectangle) DrawStoreOutline(c);
  else DrawMaskOutline(c);
  DrawCenterMark(c);
}

void TRadudizView::DrawSelectionGrips(TCanvas* C) {
  if (!FSel->Sizeable || !ShapeHasGrips() || SelectionDragActive()) return;
  C->Brush()->SetStyle(SelectionGripBrushStyle);
  C->Brush()->SetColor(SelectionGripBrushColor);
  C->Pen()->SetColor(SelectionGripPenColor);
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  const Integer g = SelectionGripSize;
  auto grip = [&](Integer X, Integer Y) {
    if (SelectionGripShape == 0) C->Rectangle(X - g, Y - g, X + g, Y + g);
    else C->Ellipse(X - g, Y - g, X + g, Y + g);
  };
  // An axis rectangle gets a grip on each stored point, and side grips only if
  // RectSelectionSideGrips is set. Any other shape gets just the four side grips, at the middles
  // of its bounding box.
  const bool rect = FSel->IsAxisRectangle();
  Integer l = 10000000, t = 10000000, r = -1000000, b = -1000000;
  for (Integer i = 0; i < FSel->Count; ++i) {
    if (FSel->IsSeparator(i)) continue;
    const Integer x = BitmapToClientX(FSel->Points[size_t(i)].X, true);
    const Integer y = BitmapToClientY(FSel->Points[size_t(i)].Y, true);
    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    if (rect) grip(x, y);
  }
  if (!rect || RectSelectionSideGrips) {
    grip(l, (t + b) / 2);
    grip(r, (t + b) / 2);
    grip((l + r) / 2, t);
    grip((l + r) / 2, b);
  }
  DrawGuideGrid(l, t, r, b);
}

namespace {

// The part of the segment inside [0, W) x [0, H) (a little margin), as parameters 0..1.
bool ClipSegment(double X1, double Y1, double X2, double Y2, double W, double H, double& T0, double& T1) {
  T0 = 0, T1 = 1;
  const double dx = X2 - X1, dy = Y2 - Y1;
  // Each entry pairs the direction towards one border (p) with the distance to it (q). A negative
  // p means the segment is entering and raises T0; a positive one means it is leaving and lowers
  // T1. From X1 = -11 to X2 = 29 with W = 19, T0 is 10/40 = 0.25 and T1 is 30/40 = 0.75.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {X1 + 1, W - X1, Y1 + 1, H - Y1};
  for (Integer i = 0; i < 4; ++i) {
    // The segment runs parallel to this border, so it lies wholly inside or outside it, and
    // dividing by p must be avoided.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) T0 = std::max(T0, t);
    else T1 = std::min(T1, t);
  }
  return T0 <= T1;
}

}  // namespace

// One segment, pixel by pixel (the last pixel belongs to the next segment), in the dash
// pattern: counter 0..3 the first colour, 4..7 the second.
void TRadudizView::DrawDashedLine(TCanvas* C, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  // The length is counted along the longer axis, so one step moves at most one pixel in either
  // direction and the line has no gaps.
  const Int64 len = std::max(std::llabs(Int64(X2) - X1), std::llabs(Int64(Y2) - Y1));
  if (len == 0) return;
  double t0, t1;
  const Int64 dw = GetDrawWidth(), dh = GetDrawHeight();
  Int64 first = 0, last = len;
  // An invisible segment still advances the counter by its full length, so the dashes of later
  // segments don't shift when the view scrolls.
  if (!ClipSegment(X1, Y1, X2, Y2, double(dw), double(dh), t0, t1)) {
    FSel->DashCounter = Integer((FSel->DashCounter + len) % 8);
    return;
  }
  // One extra pixel at each end absorbs rounding in the clip parameters, and the clamp keeps the
  // range within the segment.
  first = std::clamp<Int64>(Int64(std::floor(t0 * len)) - 1, 0, len);
  last = std::clamp<Int64>(Int64(std::ceil(t1 * len)) + 1, 0, len);
  // The pattern starts as if the skipped pixels had been drawn: counter 6 with first = 5 gives 11
  // % 8 = 3, still the first colour.
  Integer counter = Integer((FSel->DashCounter + first) % 8);
  for (Int64 i = first; i < last; ++i) {
    const Integer x = Integer(X1 + std::llround(double(X2 - X1) * i / len));
    const Integer y = Integer(Y1 + std::llround(double(Y2 - Y1) * i / len));
    C->SetPixels(x, y, counter <= 3 ? FSel->Color1 : FSel->Color2);
    if (++counter > 7) counter = 0;
  }
  FSel->DashCounter = Integer((FSel->DashCounter + len) % 8);
}

void TRadudizView::DrawStoreOutline(TCanvas* C) {
  TZVVectorizedSelection& s = *FSel;
  s.Color1 = FSelectionColor1;
  s.Color2 = FSelectionColor2;
  // The counter starts from the phase and then runs on from segment to segment, so a changed phase
  // shifts the whole pattern along the outline.
  s.DashCounter = s.Phase;
  C->Pen()->SetMode(pmCopy);
  auto cx = [&](Integer X) { return BitmapToClientX(X, true); };
  auto cy = [&](Integer Y) { return BitmapToClientY(Y, true); };
  if (s.IsAxisRectangle()) {
    // The right and bottom edges are pulled in by one client pixel after conversion: an edge that
    // converts to 40 is drawn at 39.
    const Integer l = cx(s.BoundsLeft), t = cy(s.BoundsTop), r = cx(s.BoundsRight) - 1, b = cy(s.BoundsBottom) - 1;
    const TPoint corners[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    for (Integer i = 0; i < 4; ++i) {
      DrawDashedLine(C, corners[i].X, corners[i].Y, corners[i + 1].X, corners[i + 1].Y);
      if (OnDrawPolygon) OnDrawPolygon(this, 0, (i + 1) % 4, C, corners[i + 1].X, corners[i + 1].Y);
    }
    // DrawSelectionGrips returns before its own grid call while SelectionDragActive() holds, so
    // the grid is drawn from here for these cases.
    if (RectangleDragging || MovedAsRectangle) DrawGuideGrid(l, t, r, b);
    return;
  }
  Integer start = 0;
  for (Integer i = 0; i < s.Count; ++i) {
    if (s.IsSeparator(i)) {
      start = i + 1;
      continue;
    }
    // The last point of each polygon joins back to its first, held in start. With a separator at
    // index 3, point 2 connects to point 0, and the next polygon starts at 4.
    const bool lastOfPolygon = i + 1 == s.Count || s.IsSeparator(i + 1);
    // The polygon still being entered stays open: its closing side is left out, and so is the
    // OnDrawPolygon call for its last point.
    if (lastOfPolygon && i + 1 == s.Count && PolygonInProgress) break;
    const TPoint& a = s.Points[size_t(i)];
    const TPoint& b = lastOfPolygon ? s.Points[size_t(start)] : s.Points[size_t(i + 1)];
    DrawDashedLine(C, cx(a.X), cy(a.Y), cx(b.X), cy(b.Y));
    if (OnDrawPolygon) OnDrawPolygon(this, 0, i, C, cx(a.X), cy(a.Y));
  }
}

void TRadudizView::DrawMaskOutline(TCanvas* C) {
  if (SkipOutlineWhileDelayed && FOutlineCountdown > 0) return;
  // The visible part of the mask, through the current layer.
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  // The extra one on the right and bottom takes in a bitmap pixel that is only partly visible; the
  // limits keep the area inside the mask.
  TRect src{std::max(ClientToBitmapX(0, true), 0), std::max(ClientToBitmapY(0, true), 0),
            std::min(ClientToBitmapX(dw, true) + 1, FMask->Width()),
            std::min(ClientToBitmapY(dh, true) + 1, FMask->Height())};
  if (src.Right <= src.Left || src.Bottom <= src.Top) return;
  const Integer x = BitmapToClientX(src.Left, true), y = BitmapToClientY(src.Top, true);
  // The size is the difference of two converted edges, so it follows the same rounding as the rest
  // of the view.
  const Integer zw = BitmapToClientX(src.Right, true) - x, zh = BitmapToClientY(src.Bottom, true) - y;
  const auto t0 = std::chrono::steady_clock::now();
  FMask->DrawSelectionOutline(C, x, y, src, zw, zh, FSelectionColor1, FSelectionColor2, FMaskPhase);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ApplySelectionAnimationLoad(ms);
}

// A negative SelectionAnimationLoad is the percentage of time the outline may take; zero or more
// leaves the interval alone. At -10, a 50 ms outline gives 50 * 100 / 10 = 500 ms, while a 5 ms
// one gives 50 and is raised to the minimum of 210.
void TRadudizView::ApplySelectionAnimationLoad(double Milliseconds) {
  FLastOutlineMs = Milliseconds;
  if (SelectionAnimationLoad >= 0 || !FSelectionTimer || !(Owner() || HasParentWindow())) return;
  const Integer interval = std::max<Integer>(210, Integer(std::trunc(Milliseconds * 100 / -SelectionAnimationLoad)));
  FSelectionTimer->SetInterval(interval);
}

void TRadudizView::DrawCenterMark(TCanvas* C) {
  if (!FSel->ShowCenter || FSel->Count < 2) return;
  const TRect b = StoreClientBox();
  if (b.Right - b.Left <= 0 || b.Bottom - b.Top <= 0) return;
  const Integer mx = (b.Left + b.Right) / 2, my = (b.Top + b.Bottom) / 2;
  FSel->DashCounter = FSel->Phase;
  // The end pixel isn't drawn, so +12 against -11 gives 23 pixels centred on mx. Resetting the
  // counter before each arm gives both the same dashes.
  DrawDashedLine(C, mx - 11, my, mx + 12, my);
  FSel->DashCounter = FSel->Phase;
  DrawDashedLine(C, mx, my - 11, mx, my + 12);
}

void TRadudizView::DrawGuideGrid(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (SelectionGridColumns <= 1 && SelectionGridRows <= 1) return;
  if (!HandleAllocated()) return;
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  TCanvas* c = Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetColor(GetGlobalSettings()->GuideGridColor);
  // Each line is computed from i rather than by adding up a rounded step, so errors don't
  // accumulate. With Y1 = 10, Y2 = 110 and 3 rows, the lines fall at 43 and 76. A count of 0 or 1
  // skips the loop, so there is no division by zero.
  for (Integer i = 1; i < SelectionGridRows; ++i) {
    const Integer y = Integer(std::trunc(double(i) * (Y2 - Y1) / SelectionGridRows)) + Y1;
    c->MoveTo(X1, y);
    c->LineTo(X2, y);
  }
  for (Integer i = 1; i < SelectionGridColumns; ++i) {
    const Integer x = Integer(std::trunc(double(i) * (X2 - X1) / SelectionGridColumns)) + X1;
    c->MoveTo(x, Y1);
    c->LineTo(x, Y2);
  }
}

void TRadudizView::DrawPolygonRubberLine(TCanvas* C) {
  // A trailing separator means the next polygon has no point yet, so there is nothing to draw the
  // line from.
  if (FSel->IsEmpty() || FSel->IsSeparator(FSel->Count - 1)) return;
  const TPoint& p = FSel->Points[size_t(FSel->Count - 1)];
  // pmNot inverts the pixels beneath, which keeps the line visible on most backgrounds. The mode
  // goes back to pmCopy at the end so that later drawing on this canvas isn't inverted.
  C->Pen()->SetMode(pmNot);
  C->Pen()->SetWidth(1);
  C->Pen()->SetStyle(psSolid);
  C->MoveTo(LastClampedPos.X, LastClampedPos.Y);
  C->LineTo(BitmapToClientX(p.X, true), BitmapToClientY(p.Y, true));
  C->Pen()->SetMode(pmCopy);
}

// ---------------------------------------------------------------------------------------------
// Overlays drawn into the back buffer after composition

void TRadudizView::DrawSelectionOverlays(TBitmap* Bitmap) {
  if (!SelectionDrawingEnabled || !Bitmap || !FSel->Visible || FMask->IsEmpty()) return;
  const bool filled = FSelectionOptions.Contains(zvsoFilled), outer = FSelectionOptions.Contains(zvsoMarkOuter);
  if (!filled && !outer) return;
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  const TRect src{std::max(ClientToBitmapX(0, true), 0), std::max(ClientToBitmapY(0, true), 0),
                  std::min(ClientToBitmapX(dw, true) + 1, FMask->Width()),
                  std::min(ClientToBitmapY(dh, true) + 1, FMask->Height())};
  if (src.Right <= src.Left || src.Bottom <= src.Top) return;
  const TRect dst{BitmapToClientX(src.Left, true), BitmapToClientY(src.Top, true), BitmapToClientX(src.Right, true),
                  BitmapToClientY(src.Bottom, true)};
  // The filled overlay applies only to one-bit masks; with any other depth zvsoFilled draws
  // nothing here. Both overlays can be drawn in the same call, the outer one last.
  if (filled && FMask->BitsPerPixel() == 1) FMask->DrawXorToCanvas(Bitmap->Canvas(), dst, src);
  if (outer)
    FMask->DrawOverlayToTBitmap(Bitmap, dst.Left, dst.Top, src, dst.Right - dst.Left, dst.Bottom - dst.Top, clWhite, -1);
}
