// The view's rulers: placement, units, painting and the first look at mouse and arrow keys.
#include "zvxRulers.h"

#include <algorithm>
#include <cmath>
#include "zvgeometry.h"
#include "zvsettings.h"

// The view has to implement IZVRulerOwner. The cast is checked before a ruler is made, because
// both rulers take the interface pointer and use it in their constructors.
TZVViewRulerParams::TZVViewRulerParams(TObject* View) {
  FView = dynamic_cast<IZVRulerOwner*>(View);
  if (!FView) throw EZVException("Only TRadudizView supported");
  FH = std::make_unique<TZVRuler>(FView);
  FV = std::make_unique<TZVRuler>(FView);
  FV->SetOrientation(1);
  for (TZVRuler* r : {FH.get(), FV.get()}) {
    r->SetDecimals(2);
    r->SetScaleColor(clBtnShadow);
    r->SetFrameLine(true);
    // Has to come before SetGripStyle, which clears the grip's FollowsDefaultColor; after that a
    // new default colour no longer reaches the grip.
    r->SetDefaultGripColor(cl3DLight);
    r->SetGripCount(1);
    r->SetGripStyle(0, 5);
    // The position -10000 means that the grip is not shown: PaintGrips skips it, SnapValue passes
    // it through and a change of units leaves it alone. Grip 0 is the marker that follows the
    // mouse.
    r->SetGripPosition(0, -10000);
  }
  // The fonts are coupled one way: changing the horizontal ruler's font changes the vertical
  // one's, but not the reverse.
  FH->OnFontChange = [this] { FV->Font()->Assign(*FH->Font()); };
  Update(false);
}

TZVViewRulerParams::~TZVViewRulerParams() = default;

bool TZVViewRulerParams::Shown(TRulerDir D) const { return FView->RulerShowRulers().Contains(D); }

// A hidden strip gets a rectangle with right and bottom at -1, which no hit test matches and
// InvalidateRulers skips. With both rulers shown the corner belongs to neither: for an 800 x 600
// client area, a vertical strip 30 wide at the left and a horizontal one 25 high at the top, this
// gives {30, 0, 800, 25} and VerticalRect {0, 25, 30, 600}.
TRect TZVViewRulerParams::HorizontalRect() const {
  if (!Shown(rdHorizontal)) return TRect{0, 0, -1, -1};
  const Integer w = FView->RulerControl()->ClientWidth(), h = FView->RulerControl()->ClientHeight();
  const bool v = Shown(rdVertical);
  return TRect{v && !VerticalAtRight ? VerticalWidth : 0, HorizontalAtBottom ? h - HorizontalHeight : 0,
               v && VerticalAtRight ? w - VerticalWidth : w, HorizontalAtBottom ? h : HorizontalHeight};
}

TRect TZVViewRulerParams::VerticalRect() const {
  if (!Shown(rdVertical)) return TRect{0, 0, -1, -1};
  const Integer w = FView->RulerControl()->ClientWidth(), h = FView->RulerControl()->ClientHeight();
  const bool hz = Shown(rdHorizontal);
  return TRect{VerticalAtRight ? w - VerticalWidth : 0, hz && !HorizontalAtBottom ? HorizontalHeight : 0,
               VerticalAtRight ? w : VerticalWidth, hz && HorizontalAtBottom ? h - HorizontalHeight : h};
}

// The space a strip takes from one edge of the client area: 0 is left, 1 top, 2 right and 3
// bottom. An edge without a strip gives 0.
Integer TZVViewRulerParams::Inset(Integer Side) const {
  switch (Side) {
    case 0: return Shown(rdVertical) && !VerticalAtRight ? VerticalWidth : 0;
    case 1: return Shown(rdHorizontal) && !HorizontalAtBottom ? HorizontalHeight : 0;
    case 2: return Shown(rdVertical) && VerticalAtRight ? VerticalWidth : 0;
    case 3: return Shown(rdHorizontal) && HorizontalAtBottom ? HorizontalHeight : 0;
    default: return 0;
  }
}

void TZVViewRulerParams::Update(bool InvalidateView) {
  if (!Shown(rdHorizontal) && !Shown(rdVertical)) return;
  // Holds back both rulers while their size, start and scale change one by one; TZVRuler::Update
  // returns at once while the lock count is above zero. The two UnlockUpdate calls below then draw
  // each strip once with the final values.
  LockUpdate();
  // Offsets go before SetSize, because a changed offset resizes the bitmap to the owner's whole
  // control and SetSize then cuts it back to the strip.
  FH->SetOffsetX(0);
  FV->SetOffsetY(0);
  FH->Side = HorizontalAtBottom ? 1 : 0;
  FV->Side = VerticalAtRight ? 1 : 0;
  const TRect hr = HorizontalRect(), vr = VerticalRect();
  FH->SetSize(hr.Width(), hr.Height());
  FV->SetSize(vr.Width(), vr.Height());
  Integer dx = 0, dy = 0;
  if (!FView->RulerResolution(dx, dy)) dx = dy = 0;
  const double ppiX = dx * FView->RulerMeasureScaleX(), ppiY = dy * FView->RulerMeasureScaleY();
  // Without a usable resolution physical units cannot be worked out. The switch to pixels is
  // stored in Units, so it stays in force for later updates too.
  if (ppiX < 1 || ppiY < 1) Units = zvuPixels;
  // Image pixels per ruler unit: at 300 ppi an inch gives 300, a centimetre 300 / 2.54 = 118.11
  // and a millimetre 11.811.
  auto perUnit = [this](double ppi) -> double {
    switch (Units) {
      case zvuPixels: return 1.0;
      case zvuInches: return ppi;
      case zvuCentimeters: return ppi / 2.54;
      case zvuMillimeters: return ppi / 2.54 / 10;
      default: return ppi / double(UnitsPerInch(Units, ppi));
    }
  };
  const double pux = perUnit(ppiX), puy = perUnit(ppiY);
  const double zx = FView->RulerZoomX() / 100, zy = FView->RulerZoomY() / 100;
  const Integer w = FView->RulerControl()->ClientWidth(), h = FView->RulerControl()->ClientHeight();
  // The zoomed image pixel under the strip's first pixel. Unreversed, an inset of 30, a view
  // position of 100 and an image offset of 30 give 100; at 200 percent and 100 pixels per inch the
  // ruler then starts at 100 / 2 / 100 = 0.5 inch.
  const double posX = FH->Reversed ? double(FView->RulerOffsetX() + FView->RulerZoomedWidth() + Inset(2) - w)
                                   : double(Inset(0) + FView->RulerViewX() - FView->RulerOffsetX());
  const double posY = FV->Reversed ? double(FView->RulerOffsetY() + FView->RulerZoomedHeight() + Inset(3) - h)
                                   : double(Inset(1) + FView->RulerViewY() - FView->RulerOffsetY());
  FH->SetViewStart(posX / zx / pux);
  FV->SetViewStart(posY / zy / puy);
  // This has to run before SetScale, as it needs the old scale for the ratio. Going from pixels at
  // scale 1 to inches at scale 100 turns a grip at 250 into 2.5. Grips at -10000 are left out,
  // since scaling would turn the marker for a hidden grip into a real position.
  if (Units != FLastUnits) {
    // Grips keep their place on the screen.
    const double fh = FH->Scale() / (zx * pux), fv = FV->Scale() / (zy * puy);
    for (Integer i = 0; i < FH->GripCount(); ++i)
      if (FH->GripPos(i) != -10000) FH->SetGripPosition(i, FH->GripPos(i) * fh);
    for (Integer i = 0; i < FV->GripCount(); ++i)
      if (FV->GripPos(i) != -10000) FV->SetGripPosition(i, FV->GripPos(i) * fv);
    FLastUnits = Units;
  }
  FH->SetScale(zx * pux);
  FV->SetScale(zy * puy);
  FH->UnlockUpdate(true, false);
  FV->UnlockUpdate(true, false);
  // Inside an outer LockUpdate the count is still above zero here, and the repaint is left to the
  // caller that takes the last lock off.
  if (InvalidateView && FH->UpdateLockCount() == 0) FView->RulerControl()->Invalidate();
}

void TZVViewRulerParams::Paint(TCanvas* Canvas) {
  const bool hs = Shown(rdHorizontal), vs = Shown(rdVertical);
  if (!hs && !vs) return;
  // What this paint puts on the view, when its area holds the strips; a strip outside it is left
  // as the window shows it.
  const TRect clip = Canvas->ClipRect();
  const auto covers = [&](const TRect& R) {
    return clip.Left <= R.Left && clip.Top <= R.Top && clip.Right >= R.Right && clip.Bottom >= R.Bottom;
  };
  // An empty clip rectangle does not count as outside, so the strips are still drawn for it.
  const auto outside = [&](const TRect& R) {
    return clip.Right > clip.Left &&
           (R.Right <= clip.Left || R.Left >= clip.Right || R.Bottom <= clip.Top || R.Top >= clip.Bottom);
  };
  // The corner square belongs to neither strip, so it is painted here: the scale colour over all
  // of it, the grip band colour over the inner part, and one pixel where the two frame lines meet.
  if (hs && vs) {
    const Integer W = FView->RulerControl()->ClientWidth(), H = FView->RulerControl()->ClientHeight();
    const Integer vw = VerticalWidth, hh = HorizontalHeight, hss = FH->ScaleSize(), vss = FV->ScaleSize();
    TRect sq, inner;
    TPoint px;
    if (!HorizontalAtBottom && !VerticalAtRight) {
      sq = {0, 0, vw, hh}, inner = {hss, vss, vw, hh}, px = {vw - 1, hh - 1};
    } else if (HorizontalAtBottom && !VerticalAtRight) {
      sq = {0, H - hh, vw, H}, inner = {hss, H - hh, vw, H - vss}, px = {vw - 1, H - hh};
    } else if (!HorizontalAtBottom) {
      sq = {W - vw, 0, W, hh}, inner = {W - vw, vss, W - hss, hh}, px = {W - vw, hh - 1};
    } else {
      sq = {W - vw, H - hh, W, H}, inner = {W - vw, H - hh, W - vss, H - hss}, px = {W - vw, H - hh};
    }
    if (!outside(sq)) {
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->Brush()->SetColor(LookupThemeColor(14, FH->ScaleColor(), false));
      Canvas->FillRect(sq);
      Canvas->Brush()->SetColor(LookupThemeColor(15, FH->GripBandColor, false));
      Canvas->FillRect(inner);
      if (FH->FrameLine()) Canvas->SetPixels(px.X, px.Y, LookupThemeColor(18, clBtnShadow, false));
    }
  }
  if (hs) {
    const TRect r = HorizontalRect();
    if (!outside(r)) {
      FH->DrawTo(Canvas, r.Left, r.Top);
      // The version is recorded just when the clip held the whole strip. After a partial paint -1
      // is stored instead, so that StripNewerThanShown still reports the strip.
      FShownH = covers(r) ? FH->ContentVersion() : -1;
    }
  }
  if (vs) {
    const TRect r = VerticalRect();
    if (!outside(r)) {
      FV->DrawTo(Canvas, r.Left, r.Top);
      FShownV = covers(r) ? FV->ContentVersion() : -1;
    }
  }
}

// Compares the version last painted in full with the ruler's current one, which PaintScale and
// PaintGrips raise whenever they draw. A hidden strip is never newer.
bool TZVViewRulerParams::StripNewerThanShown(TRulerDir D) const {
  return D == rdHorizontal ? Shown(rdHorizontal) && FShownH != FH->ContentVersion()
                           : Shown(rdVertical) && FShownV != FV->ContentVersion();
}

bool TZVViewRulerParams::StripsNewerThanShown() const {
  return StripNewerThanShown(rdHorizontal) || StripNewerThanShown(rdVertical);
}

// Right and bottom edges are exclusive, so neighbouring strips share no pixel.
static bool Inside(const TRect& R, Integer X, Integer Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// The rulers take coordinates relative to their own strip, hence the subtraction of the strip's
// corner.
bool TZVViewRulerParams::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TRect hr = HorizontalRect(), vr = VerticalRect();
  if (Inside(hr, X, Y)) {
    FH->MouseDown(Button, Shift, X - hr.Left, Y - hr.Top);
    return true;
  }
  if (Inside(vr, X, Y)) {
    FV->MouseDown(Button, Shift, X - vr.Left, Y - vr.Top);
    return true;
  }
  // A press elsewhere drops the selection in both rulers, which also stops KeyMove from moving a
  // grip.
  FH->SelectedGrip = FV->SelectedGrip = -1;
  return false;
}

bool TZVViewRulerParams::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  const bool captured = FView->RulerControl()->MouseCapture();
  // A repeated move with the same position and shift state returns the stored result. With the
  // mouse captured it must go through, because a drag held past a strip's end scrolls the view one
  // step per call.
  if (!captured && X == FLastMove.X && Y == FLastMove.Y && Shift == FLastShift) return FLastResult;
  const TRect hr = HorizontalRect(), vr = VerticalRect();
  bool result = false;
  const TRulerSnapFunc snap = [this](TZVRuler* R, double& V) { V = SnapValue(R, V); };
  // A drag in progress keeps getting moves wherever the mouse is; otherwise the mouse has to be
  // within the strip's height.
  if (FH->DraggedGrip >= 0 || (Y >= hr.Top && Y < hr.Bottom)) {
    result = true;
    FH->MouseMove(Shift, X - hr.Left, Y - hr.Top, snap);
  }
  if (FV->DraggedGrip >= 0 || (X >= vr.Left && X < vr.Right)) {
    result = true;
    FV->MouseMove(Shift, X - vr.Left, Y - vr.Top, snap);
  }
  // The markers follow the mouse over the picture and stand still while it is level with a strip.
  if ((X < vr.Left || X >= vr.Right) && (Y < hr.Top || Y >= hr.Bottom)) MoveCursorMarkers(X, Y);
  FLastMove = TPoint{X, Y};
  FLastShift = Shift;
  FLastResult = result;
  return result;
}

bool TZVViewRulerParams::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FH->DraggedGrip >= 0) {
    const TRect r = HorizontalRect();
    FH->MouseUp(X - r.Left, Y - r.Top);
    return true;
  }
  if (FV->DraggedGrip >= 0) {
    const TRect r = VerticalRect();
    FV->MouseUp(X - r.Left, Y - r.Top);
    return true;
  }
  return false;
}

// Moves grip 0 of both rulers to the mouse. Grip style 9 has no shape, so there is nothing to move
// then.
void TZVViewRulerParams::MoveCursorMarkers(Integer X, Integer Y) {
  if (FH->GripBand <= 0 || FH->GripStyle(0) == 9) return;
  LockUpdate();
  if (FH->GripCount() < 1) FH->SetGripCount(1);
  if (FV->GripCount() < 1) FV->SetGripCount(1);
  double hx = ClientXToValue(X), vy = ClientYToValue(Y);
  if (KeepGripsInside) {
    // std::clamp needs a low bound not above the high one; the inner max keeps that true when
    // MaxValue falls below MinValue.
    hx = std::clamp(hx, MinValue(FH.get()), std::max(MinValue(FH.get()), MaxValue(FH.get())));
    vy = std::clamp(vy, MinValue(FV.get()), std::max(MinValue(FV.get()), MaxValue(FV.get())));
  }
  // SetGripPosition and not SetGripPos: a marker has no limits to obey and raises no event.
  FH->SetGripPosition(0, hx);
  FV->SetGripPosition(0, vy);
  UnlockUpdate(false, true);
}

// With MinorStep 10, mode 1 turns 47 into Round(4.7) * 10 = 50; with LabelStep 100, mode 2 turns
// it into 0. A step of zero or less leaves the value as it is.
double TZVViewRulerParams::SnapValue(const TZVRuler* R, double Value) const {
  if (Value == -10000) return Value;
  switch (GripSnapping) {
    case 1: if (R->MinorStep > 0) Value = double(Round(Value / R->MinorStep)) * R->MinorStep; break;
    case 2: if (R->LabelStep > 0) Value = double(Round(Value / R->LabelStep)) * R->LabelStep; break;
    case 3: Value = double(Round(Value)); break;
    default: break;
  }
  // Runs after the snapping, so the image edge wins even where it lies off the grid.
  if (KeepGripsInside) {
    Value = std::max(Value, MinValue(R));
    Value = std::min(Value, MaxValue(R));
  }
  return Value;
}

// The inverse of ValueToClientX, apart from rounding: with an inset of 30, scale 2 and start 50, X
// 130 gives 100 / 2 + 50 = 100, and 100 gives back 30 + 100 = 130.
double TZVViewRulerParams::ClientXToValue(Integer X) const {
  const double p = FH->Reversed ? double(FView->RulerControl()->ClientWidth() - X - Inset(2)) : double(X - Inset(0));
  return p / FH->Scale() + FH->Start();
}

Integer TZVViewRulerParams::ValueToClientX(double Value) const {
  const Int64 p = Round((Value - FH->Start()) * FH->Scale());
  return Integer(FH->Reversed ? FView->RulerControl()->ClientWidth() - Inset(2) - p : Inset(0) + p);
}

// As ClientXToValue, with the top inset, or the bottom one when reversed.
double TZVViewRulerParams::ClientYToValue(Integer Y) const {
  const double p = FV->Reversed ? double(FView->RulerControl()->ClientHeight() - Y - Inset(3)) : double(Y - Inset(1));
  return p / FV->Scale() + FV->Start();
}

Integer TZVViewRulerParams::ValueToClientY(double Value) const {
  const Int64 p = Round((Value - FV->Start()) * FV->Scale());
  return Integer(FV->Reversed ? FView->RulerControl()->ClientHeight() - Inset(3) - p : Inset(1) + p);
}

// The value at the image's low edge, which is 0 as long as Update has set the ruler's offset to 0.
double TZVViewRulerParams::MinValue(const TZVRuler* R) const {
  return (R->Orientation() == 0 ? R->OffsetX() : R->OffsetY()) / R->Scale();
}

double TZVViewRulerParams::MaxValue(const TZVRuler* R) const {
  Integer lx, ly, lw, lh;
  FView->RulerLayersRect(lx, ly, lw, lh);
  if (R->Orientation() == 0) {
    // The view's offset and position are added here and taken off again below, so what remains is
    // the zoomed extent plus the ruler's own offset: 1000 pixels at 50 percent are 500, and at
    // scale 0.5 the result is 1000.
    const double client = FView->RulerOffsetX() - FView->RulerViewX() + double(Round(lw * FView->RulerZoomX() / 100));
    return (client + R->OffsetX() + FView->RulerViewX() - FView->RulerOffsetX()) / R->Scale();
  }
  const double client = FView->RulerOffsetY() - FView->RulerViewY() + double(Round(lh * FView->RulerZoomY() / 100));
  return (client + R->OffsetY() + FView->RulerViewY() - FView->RulerOffsetY()) / R->Scale();
}

// Both rulers are locked and unlocked together, so testing the horizontal ruler's count is enough
// elsewhere.
void TZVViewRulerParams::LockUpdate() {
  FH->LockUpdate();
  FV->LockUpdate();
}

void TZVViewRulerParams::UnlockUpdate(bool DoUpdate, bool Invalidate) {
  // The rulers are told not to invalidate the owner themselves; that happens once, below, after
  // the last lock is gone.
  FH->UnlockUpdate(DoUpdate, false);
  FV->UnlockUpdate(DoUpdate, false);
  if (FH->UpdateLockCount() > 0) return;
  if (DoUpdate) Update(Invalidate);
  else if (Invalidate) InvalidateRulers();
}

void TZVViewRulerParams::InvalidateRulers() {
  if (!FView->RulerControl()->HandleAllocated()) return;
  for (const TRect& r : {HorizontalRect(), VerticalRect()})
    if (r.Right > r.Left && r.Bottom > r.Top) FView->RulerControl()->InvalidateRect(&r, false);
}

// Moves the selected grip by a minor step, or by a label step with Shift. The horizontal ruler's
// steps serve both directions. Grip 0 is the mouse marker, so a selection below 1 is ignored.
void TZVViewRulerParams::KeyMove(Word Key, TShiftState Shift) {
  const double step = Shift.Contains(ssShift) ? FH->LabelStep : FH->MinorStep;
  const bool horz = Key == VK_LEFT || Key == VK_RIGHT;
  if (!horz && Key != VK_UP && Key != VK_DOWN) return;
  TZVRuler* r = horz ? FH.get() : FV.get();
  if (!Shown(horz ? rdHorizontal : rdVertical) || r->SelectedGrip < 1) return;
  const Integer g = r->SelectedGrip;
  const bool down = Key == VK_LEFT || Key == VK_UP;
  double v = r->GripPos(g) + (down ? -step : step);
  // Just the limit in the direction of travel is applied, so a grip beyond the other edge is not
  // pulled back by a key press.
  if (KeepGripsInside) v = down ? std::max(v, MinValue(r)) : std::min(v, MaxValue(r));
  r->SetGripPos(g, v);
  // Scroll so that the grip stays visible.
  const double z = (horz ? FView->RulerZoomX() : FView->RulerZoomY()) / 100;
  // The grip is read again, because SetGripPos may have held it at its own limits.
  const Integer client = horz ? ValueToClientX(r->GripPos(g)) : ValueToClientY(r->GripPos(g));
  const Integer origin = horz ? FView->RulerViewX() : FView->RulerViewY();
  const double gi = (client - (horz ? FView->RulerOffsetX() : FView->RulerOffsetY()) + origin) / z;
  const double extent = horz ? std::min(FView->RulerZoomedWidth(), FView->RulerVisibleWidth())
                             : std::min(FView->RulerZoomedHeight(), FView->RulerVisibleHeight());
  Integer to = origin;
  // At zoom factor 2 with origin 100, offset 0 and an extent of 400, a grip at client position -20
  // gives gi 40, below 50, and the view goes to 80. A grip at 420 gives gi 260, above 250, and the
  // view goes to 2 * (260 - 200) = 120.
  if (gi < origin / z) to = Integer(Round(z * gi));
  else if (gi > (origin + extent) / z) to = Integer(Round(z * (gi - extent / z)));
  else return;
  if (horz) FView->RulerSetViewX(to);
  else FView->RulerSetViewY(to);
}
