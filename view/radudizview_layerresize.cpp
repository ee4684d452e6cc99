// Layers resized by a grip (unrotated layers edge by edge, rotated image layers in their own
// frame) and the layers moved or resized by code and by the arrow keys.
#include <algorithm>
#include <cmath>
#include <utility>
#include "radudizview.h"
#include "zvsyshelpers.h"

namespace {

using enum TZVGrip;

bool In(TZVGrip G, std::initializer_list<TZVGrip> Set) { return std::find(Set.begin(), Set.end(), G) != Set.end(); }

bool LeftEdgeMoves(TZVGrip G, bool Rotated, double A) {
  if (!Rotated || A <= 45 || A > 315) return In(G, {zvTopLeft, zvBottomLeft, zvLeftSide});
  if (A <= 135) return In(G, {zvTopLeft, zvTopRight, zvTopSide});
  if (A <= 225) return In(G, {zvTopRight, zvBottomRight, zvRightSide});
  return In(G, {zvBottomRight, zvBottomLeft, zvBottomSide});
}

bool TopEdgeMoves(TZVGrip G, bool Rotated, double A) {
  if (!Rotated || A <= 45 || A > 315) return In(G, {zvTopLeft, zvTopRight, zvTopSide});
  if (A <= 135) return In(G, {zvTopRight, zvBottomRight, zvRightSide});
  if (A <= 225) return In(G, {zvBottomRight, zvBottomLeft, zvBottomSide});
  return In(G, {zvTopLeft, zvBottomLeft, zvLeftSide});
}

// One axis of a layer: the near edge moves (the far one stays) or the far edge moves; with the
// bounds rule the moving edge stays within [Lo, Hi].
void ResizeAxis(double& Pos, double Old, double& New, bool NearEdgeMoves, bool Bounded, double Lo, double Hi) {
  if (New <= 1 || Old <= 1) return;
  if (NearEdgeMoves) {
    const double far = Pos + Old;
    Pos = far - New;
    if (Bounded && Pos < Lo) {
      Pos = Lo;
      New = far - Lo;
    }
  } else if (Bounded && Pos + New > Hi) {
    New = Hi - Pos;
  }
}

// Within the rounding of the scale arithmetic (old / (old / new) is not always new).
bool WithinRounding(double A, double B) { return std::abs(A - B) <= 1e-9 * std::max(1.0, std::abs(B)); }

double Ratio(double A, double B) { return B != 0 && std::isfinite(A / B) ? A / B : 1; }

// Scale factors (old size / new size) of an unrotated layer dragged by G from L to P.
void UnrotatedScale(TZVGrip G, TPoint P, TPoint L, const TRect& Down, TZVLayer* Cur, double& Sx, double& Sy) {
  const double w = Cur->Width(), h = Cur->Height();
  double nw = w, nh = h;
  if (In(G, {zvTopLeft, zvBottomLeft})) nw = std::max<double>(Cur->PosX() + w - P.X, 2);
  else if (In(G, {zvTopRight, zvBottomRight})) nw = std::max<double>(P.X - Down.Left, 2);
  else if (G == zvLeftSide) nw = std::max<double>(w - (P.X - L.X), 2);
  else if (G == zvRightSide) nw = std::max<double>(w - (L.X - P.X), 2);
  if (In(G, {zvTopLeft, zvTopRight, zvTopSide})) nh = std::max<double>(Cur->PosY() + h - P.Y, 2);
  else if (In(G, {zvBottomLeft, zvBottomRight})) nh = std::max<double>(P.Y - Down.Top, 2);
  else if (G == zvBottomSide) nh = std::max<double>(h - (L.Y - P.Y), 2);
  Sx = In(G, {zvTopSide, zvBottomSide}) ? 1 : Ratio(w, nw);
  Sy = In(G, {zvLeftSide, zvRightSide}) ? 1 : Ratio(h, nh);
}

// The same for a rotated image layer: every grip works incrementally in the layer's own frame.
void RotatedScale(TZVGrip G, TPoint P, TPoint L, TZVLayer* Cur, double A, bool Keep, double& Sx, double& Sy) {
  const double r = -A * M_PI / 180, c = std::cos(r), s = std::sin(r);
  const double ox = Cur->PosX() + Cur->Width() / 2.0, oy = Cur->PosY() + Cur->Height() / 2.0;
  auto turn = [&](TPoint Q) {
    const double x = Q.X - ox, y = Q.Y - oy;
    return TPoint{Integer(std::trunc(x * c - y * s)), Integer(std::trunc(x * s + y * c))};
  };
  P = turn(P), L = turn(L);
  const double w = Cur->Width(), h = Cur->Height();
  double nw = w, nh = h;
  if (In(G, {zvTopRight, zvBottomRight, zvRightSide})) nw = std::max<double>(w - (L.X - P.X), 2);
  else if (In(G, {zvTopLeft, zvBottomLeft, zvLeftSide})) nw = std::max<double>(w - (P.X - L.X), 2);
  if (In(G, {zvTopLeft, zvTopRight, zvTopSide})) nh = std::max<double>(h - (P.Y - L.Y), 2);
  else if (In(G, {zvBottomRight, zvBottomLeft, zvBottomSide})) nh = std::max<double>(h - (L.Y - P.Y), 2);
  Sx = In(G, {zvTopSide, zvBottomSide}) ? 1 : Ratio(w, nw);
  Sy = In(G, {zvLeftSide, zvRightSide}) ? 1 : Ratio(h, nh);
  if (Keep) Sx = Sy = (Sx + Sy) / 2;
}

}  // namespace

// The aspect-keeping corner of an unrotated drag: the free coordinate of P follows the diagonal
// of the box at grip-down; side grips act as corners.
static TZVGrip KeepAspectPoint(TZVGrip G, TPoint& P, const TRect& D, double R) {
  switch (G) {
    case zvTopLeft:
    case zvBottomRight: P.Y = D.Top + Integer(std::trunc((P.X - D.Left) * R)); return G;
    case zvTopRight: P.Y = D.Top + Integer(std::trunc((D.Right - P.X) * R)); return G;
    case zvBottomLeft:
    case zvLeftSide: P.Y = D.Bottom + Integer(std::trunc((D.Left - P.X) * R)); return zvBottomLeft;
    case zvRightSide: P.Y = D.Top + Integer(std::trunc((P.X - D.Left) * R)); return zvBottomRight;
    case zvTopSide: P.X = D.Left + Integer(std::trunc((P.Y - D.Top) / R)); return zvTopLeft;
    case zvBottomSide: P.X = D.Left + Integer(std::trunc((P.Y - D.Top) / R)); return zvBottomRight;
    default: return G;
  }
}

void TRadudizView::ResizeLayersByGrip(Integer X, Integer Y, bool AltHeld) {
  TZVLayer* cur = CurrentLayer();
  if (!cur) return;
  TPoint p{ClientToBitmapX(X), ClientToBitmapY(Y)};
  const TPoint last{ClientToBitmapX(LastMousePos.X), ClientToBitmapY(LastMousePos.Y)};
  double a = std::fmod(cur->Rotate(), 360.0);
  if (a < 0) a += 360;
  const bool rotated = cur->Kind() == zvlkImage && cur->HasRotatedOutline();
  const bool keep = ResizeKeepsAspect(cur, AltHeld);
  TZVGrip g = LayerResizeGrip;
  // Back at the press's picture point the layers take their boxes as then, wherever in the grip
  // the press was and whatever the zoom (the corner went to the pointer's picture point on the way).
  const bool back = AtPressPoint(X, Y);
  double sx = 1, sy = 1;
  if (rotated) {
    RotatedScale(g, p, last, cur, a, keep, sx, sy);
  } else {
    if (keep && CurrentLayerAspect > 0) g = KeepAspectPoint(g, p, FLayerBoxAtGripDown, CurrentLayerAspect);
    UnrotatedScale(g, p, last, FLayerBoxAtGripDown, cur, sx, sy);
  }
  TZVLayer* l0 = GetLayer(0);
  auto* img0 = ImageLayer(0);
  const bool bounded = FLayerOptions.Contains(loPreventOutOfBounds) && img0 &&
                       !(img0->Bitmap()->GetWidth() <= 1 && img0->Bitmap()->GetHeight() <= 1);
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (l->Locked() || !(l->IsSelected() || i == FCurrentLayer)) continue;
    const double x0 = l->PosXD(), y0 = l->PosYD(), w0 = l->WidthD(), h0 = l->HeightD();
    double x = x0, y = y0;
    double w = sx == 0 ? 1 : std::max(w0 / sx, 1.0), h = sy == 0 ? 1 : std::max(h0 / sy, 1.0);
    ResizeAxis(x, w0, w, LeftEdgeMoves(g, rotated, a), bounded, l0->PosX(), l0->PosX() + l0->Width());
    ResizeAxis(y, h0, h, TopEdgeMoves(g, rotated, a), bounded, l0->PosY(), l0->PosY() + l0->Height());
    // A grip dragged out and back ends on the layer's box at the press, whatever path the scale
    // factors took: a drag that ends where it began changes nothing, and keeps no step.
    const TLayerAtPress* was = LayerAtPress(l);
    if (was)
      for (auto [v, at] : {std::pair{&x, was->X}, {&y, was->Y}, {&w, was->W}, {&h, was->H}})
        if (back || WithinRounding(*v, at)) *v = at;
    if (OnLayerMoveSize) OnLayerMoveSize(this, i, zvlResizing, x, y, w, h);
    SetLayerBox(l, x, y, w, h);
    // A step that resized nothing (the grip moved less than a picture pixel) has no new
    // proportions to record: the layer stays exactly as it was.
    const bool resized = l->PosXD() != x0 || l->PosYD() != y0 || l->WidthD() != w0 || l->HeightD() != h0;
    if (!keep && resized) {
      // Back in its box at the press, the layer has the proportions it had then.
      if (was && was->Holds(l)) l->SetLockedAspectRatio(was->Ratio);
      else l->UpdateLockedAspectRatio();
      CurrentLayerAspect = double(l->Height()) / std::max(l->Width(), 1);
    }
  }
  ImageChange(zvcsLayersChanged);
}

const TRadudizView::TLayerAtPress* TRadudizView::LayerAtPress(const TZVLayer* L) {
  for (const TLayerAtPress& was : FLayersAtPress)
    if (GUIDsEqual(was.Guid, L->GUID())) return &was;
  return nullptr;
}

bool TRadudizView::LayersInBoxesAtPress() {
  for (const TLayerAtPress& was : FLayersAtPress) {
    Integer i = GetLayerCount() - 1;
    while (i >= 0 && !GUIDsEqual(was.Guid, GetLayer(i)->GUID())) --i;
    if (i < 0 || !was.Holds(GetLayer(i))) return false;
  }
  return true;
}

void TRadudizView::SetLayerBox(TZVLayer* L, double X, double Y, double W, double H) {
  if (L->PosXD() != X) L->SetPosXD(X);
  if (L->PosYD() != Y) L->SetPosYD(Y);
  if (L->WidthD() != W) L->SetWidthD(W);
  if (L->HeightD() != H) L->SetHeightD(H);
}

bool TRadudizView::TLayerAtPress::Holds(const TZVLayer* L) const {
  return L->PosXD() == X && L->PosYD() == Y && L->WidthD() == W && L->HeightD() == H;
}

void TRadudizView::MoveSelectedLayers(Integer DX, Integer DY, const TZVLayerShiftOptions& Options) {
  const bool AlignToBackground = Options.AlignToBackground, Resize = Options.Resize,
             SelectedOnly = Options.SelectedOnly;
  constexpr Integer kAlign = 2147483636;
  if (Resize) {
    if (DX >= kAlign) DX = 0;
    if (DY >= kAlign) DY = 0;
  }
  if (DX == 0 && DY == 0) return;
  Integer gx = 0, gy = 0, gw = 0, gh = 0;
  if (AlignToBackground && !Resize) GetLayersRect(SelectedOnly, true, gx, gy, gw, gh);
  TZVLayer* l0 = GetLayer(0);
  auto aligned = [&](Integer D, Integer Pos, Integer GroupPos, Integer GroupSize, Integer BasePos, Integer BaseSize) {
    if (D == kAlign) return Pos + BasePos - GroupPos;
    if (D == kAlign + 1) return Pos + BasePos + (BaseSize - GroupSize) / 2 - GroupPos;
    return Pos + BasePos + BaseSize - (GroupPos + GroupSize);
  };
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (l->Locked() || (SelectedOnly && !(l->IsSelected() || i == FCurrentLayer))) continue;
    double x = l->PosXD(), y = l->PosYD(), w = l->WidthD(), h = l->HeightD();
    if (Resize) {
      w += std::max<double>(DX, 1 - w);
      h += std::max<double>(DY, 1 - h);
      if (OnLayerMoveSize) OnLayerMoveSize(this, i, zvlResizing, x, y, w, h);
    } else {
      const bool ax = AlignToBackground && DX >= kAlign && DX <= kAlign + 2;
      const bool ay = AlignToBackground && DY >= kAlign && DY <= kAlign + 2;
      x = ax ? aligned(DX, l->PosX(), gx, gw, l0->PosX(), l0->Width()) : DX >= kAlign ? DX : x + DX;
      y = ay ? aligned(DY, l->PosY(), gy, gh, l0->PosY(), l0->Height()) : DY >= kAlign ? DY : y + DY;
      if (OnLayerMoveSize) OnLayerMoveSize(this, i, zvlMoving, x, y, w, h);
    }
    if (x >= kAlign) l->SetPosX(Integer(x));
    else l->SetPosXD(x);
    if (y >= kAlign) l->SetPosY(Integer(y));
    else l->SetPosYD(y);
    l->SetWidthD(w);
    l->SetHeightD(h);
  }
  Update();
}
