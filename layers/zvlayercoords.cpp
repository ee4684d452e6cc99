// Layer coordinates: the point buffers, the conversions between layer, client and bitmap
// pixels, the client rectangle, hit testing, rotated corners, angle snapping and PDF placement.
#include <algorithm>
#include <cmath>
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

// ---- point buffers ----

void InitDPointBuffer(TZVDPointBuffer& Buffer) {
  Buffer.Items.reset();
  Buffer.Count = 0;
  Buffer.Capacity = 0;
}

void FreeDPointBuffer(TZVDPointBuffer& Buffer) { InitDPointBuffer(Buffer); }

void SetDPointBufferCount(TZVDPointBuffer& Buffer, Integer N) {
  // A negative count is treated as 0. Growing discards the old points, while a count within the
  // capacity leaves the array alone, so callers must refill every item afterwards.
  N = std::max(N, 0);
  if (N == Buffer.Count) return;
  Buffer.Count = N;
  if (Buffer.Capacity >= N) return;
  Buffer.Items.reset();
  // Doubling spares later allocations: 5 points reserve 10, a later 8 only changes the count, and
  // 11 replaces the array with one of 22.
  Buffer.Capacity = 2 * N;
  Buffer.Items = std::make_unique<TZVDPoint[]>(size_t(Buffer.Capacity));
}

void FillDPointBufferFromPoints(TZVDPointBuffer& Buffer, const TPoint* Points, Integer High) {
  // High is the last index, not a count, so -1 gives an empty buffer.
  SetDPointBufferCount(Buffer, High + 1);
  for (Integer i = 0; i <= High; ++i) Buffer[i] = TZVDPoint{double(Points[i].X), double(Points[i].Y)};
}

void FillDPointBufferFromDPoints(TZVDPointBuffer& Buffer, const TZVDPoint* Points, Integer High) {
  SetDPointBufferCount(Buffer, High + 1);
  for (Integer i = 0; i <= High; ++i) Buffer[i] = Points[i];
}

void CopyDPointBuffer(TZVDPointBuffer& Dest, const TZVDPointBuffer& Source) {
  if (Source.Count <= 0) {
    // An empty source also releases the storage of Dest; otherwise its array is reused when it is
    // large enough.
    FreeDPointBuffer(Dest);
    return;
  }
  FillDPointBufferFromDPoints(Dest, Source.Items.get(), Source.Count - 1);
}

// ---- client and layer pixels ----

Integer TZVLayer::ClientToLayerX(Integer X) const {
  if (!FOwner || WidthD() == 0) return 0;
  // The layer's offset is removed in zoomed client pixels first, so b counts bitmap pixels from
  // the layer's left edge. Position 50 at zoom 200 subtracts 100.
  const Integer b = FOwner->ClientToBitmapX(X - Integer(Trunc(PosX() * FOwner->ZoomX() / 100)));
  // Displayed size is converted to original size: 30 pixels into a layer shown 200 wide with an
  // original width of 400 is 60.
  return Integer(Trunc(double(b) * OriginalWidth() / Width()));
}

Integer TZVLayer::ClientToLayerY(Integer Y) const {
  if (!FOwner || HeightD() == 0) return 0;
  const Integer b = FOwner->ClientToBitmapY(Y - Integer(Trunc(PosY() * FOwner->ZoomY() / 100)));
  return Integer(Trunc(double(b) * OriginalHeight() / Height()));
}

Integer TZVLayer::LayerToClientX(Integer X) const {
  if (!FOwner || OriginalWidth() <= 0) return 0;
  // The reverse of ClientToLayerX. Both directions truncate at several steps, so a round trip can
  // be off by a pixel.
  return FOwner->BitmapToClientX(Integer(Trunc(double(Width()) * X / OriginalWidth()))) +
         Integer(Trunc(PosX() * FOwner->ZoomX() / 100));
}

Integer TZVLayer::LayerToClientY(Integer Y) const {
  if (!FOwner || OriginalHeight() <= 0) return 0;
  return FOwner->BitmapToClientY(Integer(Trunc(double(Height()) * Y / OriginalHeight()))) +
         Integer(Trunc(PosY() * FOwner->ZoomY() / 100));
}

Integer IZVLayerView::LayerEdgeToClientX(Integer X, bool) {
  Integer c = BitmapToClientX(X);
  // Converting back shows whether rounding landed on the wrong side, and one pixel corrects it. If
  // 10 becomes client 3 and that converts back to 9, the result is 4.
  const Integer back = ClientToBitmapX(c);
  if (back < X) ++c;
  else if (back > X) --c;
  return c;
}

Integer IZVLayerView::LayerEdgeToClientY(Integer Y, bool) {
  Integer c = BitmapToClientY(Y);
  const Integer back = ClientToBitmapY(c);
  if (back < Y) ++c;
  else if (back > Y) --c;
  return c;
}

void TZVLayer::UpdateClientRect() {
  if (!FOwner) {
    FClientRect = TRect{0, 0, 0, 0};
    return;
  }
  // The far edges are converted from position plus size rather than by adding a scaled size to the
  // near edge, so rounding does not accumulate. HitTest and GetEditPointClientPos read this
  // rectangle and give stale answers if it is not updated after a move or zoom.
  FClientRect = TRect{FOwner->LayerEdgeToClientX(PosX(), false), FOwner->LayerEdgeToClientY(PosY(), false),
                      FOwner->LayerEdgeToClientX(PosX() + Width(), true),
                      FOwner->LayerEdgeToClientY(PosY() + Height(), true)};
}

Integer TZVLayer::GetEditPointCount() const { return FOwner && FDrawnPoints.Count > 0 ? FDrawnPoints.Count : 0; }

TPoint TZVLayer::GetEditPointClientPos(Integer I) const {
  if (I < 0 || I >= FDrawnPoints.Count) return TPoint{0, 0};
  const double zx = FOwner ? FOwner->ZoomX() : 100, zy = FOwner ? FOwner->ZoomY() : 100;
  // Drawn points are unzoomed and relative to the layer's corner: X 15 at zoom 200 with a client
  // left of 40 gives 70.
  return TPoint{Integer(Round(zx * FDrawnPoints[I].X / 100)) + FClientRect.Left,
                Integer(Round(zy * FDrawnPoints[I].Y / 100)) + FClientRect.Top};
}

// ---- base conversion ----

TZVPointBase TZVLayer::ConvertPointBase(double& X, double& Y, TZVPointBase FromBase, TZVPointBase ToBase,
                                        double BoxLeft, double BoxTop, double BoxWidth, double BoxHeight) const {
  if (FromBase == ToBase) return ToBase;
  // The cycle client -> bitmap -> layer -> bitmap -> client, entered at FromBase.
  enum { kClientToBitmap, kBitmapToLayer, kLayerToBitmap, kBitmapToClient };
  Integer step = FromBase == zvpbClient ? kClientToBitmap : FromBase == zvpbBitmap ? kBitmapToLayer : kLayerToBitmap;
  // A box side below 1 counts as 1, which keeps the division below from failing on an empty box.
  const double bw = std::max(BoxWidth, 1.0), bh = std::max(BoxHeight, 1.0);
  for (;;) {
    TZVPointBase reached;
    switch (step) {
      case kClientToBitmap:
        X = FOwner ? FOwner->ClientToBitmapX(Integer(Round(X))) : 0;
        Y = FOwner ? FOwner->ClientToBitmapY(Integer(Round(Y))) : 0;
        reached = zvpbBitmap;
        break;
      case kBitmapToLayer:
        // Layer coordinates here run from 0 to 1000 across the box, whatever its size. With the
        // box at 100 and 200 wide, 150 becomes 250, and the reverse step turns 250 back into 150.
        X = (X - BoxLeft) / bw * 1000;
        Y = (Y - BoxTop) / bh * 1000;
        reached = zvpbLayer;
        break;
      case kLayerToBitmap:
        X = X / 1000 * bw + BoxLeft;
        Y = Y / 1000 * bh + BoxTop;
        reached = zvpbBitmap;
        break;
      default:
        X = FOwner ? FOwner->BitmapToClientX(Integer(Round(X))) : 0;
        Y = FOwner ? FOwner->BitmapToClientY(Integer(Round(Y))) : 0;
        reached = zvpbClient;
        break;
    }
    if (reached == ToBase) return reached;
    // Going from bitmap to client passes through layer coordinates and back before arriving.
    // Client is the last stop from each entry point, so getting there without a match means ToBase
    // is none of the three bases.
    if (reached == zvpbClient) throw EZVException("Base Conversin Error");
    step = (step + 1) % 4;
  }
}

void TZVLayer::ConvertIntPointBase(Integer& X, Integer& Y, TZVPointBase FromBase, TZVPointBase ToBase,
                                   double BoxLeft, double BoxTop, double BoxWidth, double BoxHeight) const {
  if (FromBase == ToBase) return;
  double x = X, y = Y;
  ConvertPointBase(x, y, FromBase, ToBase, BoxLeft, BoxTop, BoxWidth, BoxHeight);
  X = Integer(Round(x));
  Y = Integer(Round(y));
}

// ---- hit testing ----

bool TZVLayer::MayCache() const {
  if (!FOwner) return false;
  const Integer limit = FOwner->LayerCachingLimit();
  // A limit of -1 admits every layer; otherwise a limit of 3 admits indexes 0 to 2.
  return limit == -1 || GetIndex() < limit;
}

TZVBitmap* TZVLayer::HitTestBitmap() { return MayCache() ? GetBitmap() : nullptr; }

bool TZVLayer::HitTest(Integer X, Integer Y, bool BoxOnly, Integer Tolerance) {
  bool inside;
  if (HasRotatedOutline()) {
    // The cast relies on HasRotatedOutline being true for image layers alone. The polygon test
    // does not use Tolerance, and 3 is the last corner's index.
    const auto& c = static_cast<TZVImageLayer*>(this)->RotatedCorners();
    inside = PointInPolygon(X, Y, c.data(), 3);
  } else {
    inside = X >= FClientRect.Left - Tolerance && X <= FClientRect.Right + Tolerance &&
             Y >= FClientRect.Top - Tolerance && Y <= FClientRect.Bottom + Tolerance;
  }
  if (BoxOnly || !inside) return inside;
  TZVBitmap* b = HitTestBitmap();
  // Without a bitmap or alpha channel to look into, which includes layers past the caching limit,
  // being inside the outline counts as a hit.
  if (!b || b->IsEmpty() || !b->HasAlphaChannel()) return true;
  TZVBitmap* alpha = b->GetAlphaChannel();
  const Integer w = b->GetWidth(), h = b->GetHeight();
  auto alphaAt = [&](Integer cx, Integer cy) {
    // Clamping is needed because the tolerance lets points outside the bitmap get this far; they
    // read the nearest edge pixel.
    const Integer lx = std::clamp(ClientToLayerX(cx), 0, w - 1), ly = std::clamp(ClientToLayerY(cy), 0, h - 1);
    return alpha->GetPixel8(lx, ly);
  };
  if (alphaAt(X, Y) >= 1) return true;
  if (Tolerance <= 0) return false;
  // The search goes outwards left, right, up and down only, so a visible pixel lying diagonally
  // from the point is not found by it.
  for (Integer k = 1; k <= Tolerance; ++k)
    if (alphaAt(X + k, Y) > 0 || alphaAt(X - k, Y) > 0 || alphaAt(X, Y + k) > 0 || alphaAt(X, Y - k) > 0)
      return true;
  return false;
}

// ---- corners ----

namespace {
// The ratio that an aspect-locked shape, polyline or text layer keeps its outline in; 0 for none.
double LockedCornerRatio(const TZVLayer& L) {
  if (!L.AspectRatioLocked()) return 0;
  double shapeRatio = 0;
  switch (L.Kind()) {
    case zvlkShape: shapeRatio = GetShapeAspectRatio(static_cast<const TZVShapeLayer&>(L).Shape()); break;
    case zvlkText: shapeRatio = GetShapeAspectRatio(static_cast<const TZVTextLayer&>(L).BorderShape()); break;
    case zvlkPolyline: break;
    default: return 0;
  }
  // An explicitly locked ratio takes precedence over the shape's own one. A polyline has only the
  // former, so without it the result is 0.
  return L.LockedAspectRatio() != 0 ? L.LockedAspectRatio() : shapeRatio;
}

double CornerAngle(const TZVLayer& L) {
  return L.Kind() == zvlkText ? static_cast<const TZVTextLayer&>(L).BorderRotate() : L.Rotate();
}
}  // namespace

void TZVLayer::GetLayerCorners(std::array<TPoint, 4>& Corners) const {
  Integer x = PosX(), y = PosY(), w = Width(), h = Height();
  // The full box is remembered because the fit below changes x, y, w and h in place.
  const Integer bx = x, by = y, bw = w, bh = h;
  const double ratio = LockedCornerRatio(*this);
  // The ratio is passed as whole numbers with three decimals kept: 1.5 becomes 1500 to 1000.
  if (ratio != 0) FitRectInPlace(Integer(Round(ratio * 1000)), 1000, x, y, w, h, TZVFitOptions{});
  Corners = {TPoint{x, y}, TPoint{x + w, y}, TPoint{x + w, y + h}, TPoint{x, y + h}};
  const double angle = CornerAngle(*this);
  if ((FKind == zvlkImage || ratio != 0) && angle != 0) {
    RotatePoints(Corners.data(), 4, x + w / 2.0, y + h / 2.0, angle);
    // Turning can push corners out of the box. Shapes, polylines and text are fitted back into it,
    // whereas an image may extend beyond its box.
    if (FKind != zvlkImage) FitIntPointsToRect(Corners.data(), 3, 4, bx, by, bx + bw, by + bh, true);
  }
}

void TZVLayer::GetUnrotatedContentSize(Integer& W, Integer& H) const {
  W = Width();
  H = Height();
  if (!(FKind == zvlkShape || FKind == zvlkPolyline || FKind == zvlkText) || !FAspectRatioLocked) return;
  std::array<TPoint, 4> c;
  GetLayerCorners(c);
  // Turning the fitted corners back by the same angle makes them upright again, so their bounds
  // give the content's size without the rotation.
  RotatePoints(c.data(), 4, PosX() + Width() / 2, PosY() + Height() / 2, -CornerAngle(*this));
  Integer minX, minY, maxX, maxY;
  IntPointsBounds(c.data(), 3, 4, minX, minY, maxX, maxY);
  W = maxX - minX;
  H = maxY - minY;
}

// ---- angle snapping ----

void TZVLayer::SnapPointToAngleStep(const TZVDPoint& From, TZVDPoint& To) const {
  const Integer step = FOwner ? FOwner->AngleStep() : 0;
  if (step <= 0) return;
  const double angle = RadiansToDegrees(LineAngleRadians(From.X, From.Y, To.X, To.Y));
  // Adding half a step before truncating picks the nearest multiple: with step 45, an angle of 50
  // gives 45 and 70 gives 90. The distance from From is kept.
  const double snapped = double(Trunc((step / 2.0 + angle) / step) * step);
  const double d = double(PointDistanceF(From.X, From.Y, To.X, To.Y));
  To = OffsetDPointElliptic(From, d, d, snapped);
}

void TZVLayer::SnapLayerPointToAngleStep(const TZVDPoint& From, TZVDPoint& To, double BoxWidth,
                                         double BoxHeight) const {
  const double bw = std::max(BoxWidth, 1.0), bh = std::max(BoxHeight, 1.0);
  // Snapping is done in box pixels because angles in 0 to 1000 units are distorted unless the box
  // is square. In a box of 200 by 100, the point 500, 500 is pixel 100, 50, which is not on a 45
  // degree line from the origin.
  const TZVDPoint f{double(Round(From.X * bw / 1000)), double(Round(From.Y * bh / 1000))};
  TZVDPoint t{double(Round(To.X * bw / 1000)), double(Round(To.Y * bh / 1000))};
  SnapPointToAngleStep(f, t);
  To = TZVDPoint{double(Round(t.X / bw * 1000)), double(Round(t.Y / bh * 1000))};
}

// ---- PDF placement ----

void TZVLayer::GetPDFPlacement(double& Scale, Integer& Margin, Integer& OffsetX, Integer& OffsetY) const {
  Scale = 1;
  Margin = 0;
  OffsetX = OffsetY = 0;
  if (!FOwner) return;
  Integer x = 0, y = 0, w = 0, h = 0;
  FOwner->GetLayersRect(false, false, x, y, w, h);
  TIOParams* p = FOwner->GetIOParams();
  Margin = p ? Integer(p->PDF_PaperMargin) : 0;
  // The negated origin of the layers' common rectangle moves its top left corner to 0, 0.
  OffsetX = -x;
  OffsetY = -y;
  Integer pw = p ? Integer(p->PDF_PaperWidth) : 0, ph = p ? Integer(p->PDF_PaperHeight) : 0;
  if (pw <= 0 || ph <= 0) {
    // If either paper dimension is missing, both are replaced by the layers' size plus margins,
    // which makes the scale 1. Otherwise the tighter direction decides: layers of 400 by 200 on
    // paper of 220 by 220 with margin 10 give the smaller of 0.5 and 1.
    pw = w + 2 * Margin;
    ph = h + 2 * Margin;
  }
  // An empty layer union keeps the scale 1 rather than dividing by zero.
  if (w > 0 && h > 0) Scale = std::min(double(ph - 2 * Margin) / h, double(pw - 2 * Margin) / w);
}
