/*
 * Cuts a picture down to a part of itself, be it upright, turned, seen in perspective, or whatever
 * is not fully transparent, and also projects one bitmap onto a quadrilateral of another. Both
 * perspective routines walk the target pixels and look up the source pixel for each, so the target
 * gets no holes: the crop uses TSquareToQuad directly, the projection its inverse TQuadToSquare.
 * They work on byte copies of all rows, which are written back at the end. The crops that change
 * FBitmap themselves first rule out impossible requests, then save the undo step, drop the view's
 * selection, replace the pixels and announce the change.
 */
#include "radudizproc_crop.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>
#include "SysUtils.h"
#include "radudizproc.h"
#include "radudizproc_rowbuffer.h"
#include "radudizproc_view.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "zvxCopy.h"
#include "zvscopeexit.h"

using zvproc::ReadAllRows;
using zvproc::WriteAllRows;

namespace {

// The projective map of the unit square onto a quadrilateral: (0,0) to P0, (1,0) to P1,
// (1,1) to P2, (0,1) to P3; X = (a u + b v + c) / (g u + h v + 1), Y likewise with d, e, f.
struct TSquareToQuad {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
  // Stays false when the constructor gives up on degenerate corners; the coefficients are then
  // meaningless, so test it before calling Map or building a TQuadToSquare.
  bool Valid = false;

  TSquareToQuad(const double* x, const double* y) {
    // Both are zero exactly when P0 + P2 = P1 + P3, that is when the diagonals share their
    // midpoint. The corners (0,0), (4,0), (4,2), (0,2) give 0 and 0, and so a = 4, e = 2 and no
    // perspective terms.
    const double dx3 = x[0] - x[1] + x[2] - x[3], dy3 = y[0] - y[1] + y[2] - y[3];
    if (dx3 == 0 && dy3 == 0) {  // a parallelogram: affine
      a = x[1] - x[0];
      b = x[2] - x[1];
      c = x[0];
      d = y[1] - y[0];
      e = y[2] - y[1];
      f = y[0];
    } else {
      const double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dy1 = y[1] - y[2], dy2 = y[3] - y[2];
      // Zero when P1, P2 and P3 lie on one line; g and h then have no solution.
      const double det = dx1 * dy2 - dx2 * dy1;
      if (det == 0) return;
      // g and h solve two linear equations by Cramer's rule. The trapezoid (0,0), (4,0), (3,2),
      // (1,2) has dx3 = -2, dy3 = 0 and det = -4, giving g = 0, h = 1, a = 4, b = 2, d = 0, e = 4.
      // Map(1, 1) then divides (6, 4) by 2 and lands on P2 = (3, 2).
      g = (dx3 * dy2 - dx2 * dy3) / det;
      h = (dx1 * dy3 - dx3 * dy1) / det;
      a = x[1] - x[0] + g * x[1];
      b = x[3] - x[0] + h * x[3];
      c = x[0];
      d = y[1] - y[0] + g * y[1];
      e = y[3] - y[0] + h * y[3];
      f = y[0];
    }
    Valid = std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
            std::isfinite(f) && std::isfinite(g) && std::isfinite(h);
  }
  // False where the map sends the point to infinity.
  bool Map(double u, double v, double& X, double& Y) const {
    const double w = g * u + h * v + 1;
    if (w == 0) return false;
    X = (a * u + b * v + c) / w;
    Y = (d * u + e * v + f) / w;
    return true;
  }
};

// Inverse direction through the adjoint (a zero denominator counts as 1).
struct TQuadToSquare {
  double A, B, C, D, E, F, G, H, I;
  // The adjoint differs from the true inverse by a constant factor, the determinant. It cancels
  // when Map divides by w, so it is never computed.
  explicit TQuadToSquare(const TSquareToQuad& m)
      : A(m.e - m.f * m.h), B(m.c * m.h - m.b), C(m.b * m.f - m.c * m.e), D(m.f * m.g - m.d), E(m.a - m.c * m.g),
        F(m.c * m.d - m.a * m.f), G(m.d * m.h - m.e * m.g), H(m.b * m.g - m.a * m.h), I(m.a * m.e - m.b * m.d) {}
  void Map(double x, double y, double& u, double& v) const {
    double w = G * x + H * y + I;
    if (w == 0) w = 1;
    u = (A * x + B * y + C) / w;
    v = (D * x + E * y + F) / w;
  }
};

// The largest upright rectangle inside a W x H rectangle turned by Angle (any angle).
void LargestInnerRect(double W, double H, double Angle, double& w, double& h) {
  const double a = Angle * std::numbers::pi / 180;
  // The absolute values fold every angle into the first quadrant; the inner rectangle is the same
  // size for mirrored and half-turned pictures.
  const double sa = std::fabs(std::sin(a)), ca = std::fabs(std::cos(a));
  const bool wide = W >= H;
  const double longSide = wide ? W : H, shortSide = wide ? H : W;
  // Taken for long pictures and near 45 degrees, where c2 in the other branch would be close to
  // zero. 400 x 100 at 30 degrees: 2 x 0.5 x 0.866 x 400 = 346 is at least 100, so x = 50, w = 50
  // / 0.5 = 100 and h = 50 / 0.866 = 57.7.
  if (shortSide <= 2 * sa * ca * longSide || std::fabs(sa - ca) < 1e-10) {
    // Two corners touch the longer sides, the other two lie on the middle line.
    const double x = shortSide / 2;
    w = wide ? x / sa : x / ca;
    h = wide ? x / ca : x / sa;
  } else {
    // All four corners touch the sides.
    const double c2 = ca * ca - sa * sa;
    // A 100 x 100 picture at 10 degrees: (98.5 - 17.4) / 0.94 = 86.3 both ways.
    w = (W * ca - H * sa) / c2;
    h = (H * ca - W * sa) / c2;
  }
}

// Clamped before the cast, because converting a double beyond Integer's range is undefined.
// Dropping the fraction keeps the size within the rectangle that fits.
Integer ToSize(double v) { return Integer(std::clamp<double>(std::trunc(v), INT32_MIN, INT32_MAX)); }

}  // namespace

// ---- opaque bounds ----

void GetOpaqueBounds(TZVBitmap* Bitmap, TRect& Rect) {
  const Integer W = Bitmap ? Bitmap->Width() : 0, H = Bitmap ? Bitmap->Height() : 0;
  // Inclusive corners, as CropImage takes them. A bitmap without an alpha plane keeps this full
  // rectangle.
  Rect = TRect{0, 0, W - 1, H - 1};
  TZVBitmap* plane = Bitmap ? Bitmap->GetAlphaChannelOrNil() : nullptr;
  if (!plane || W <= 0 || H <= 0) return;
  const std::vector<Byte> a = ReadAllRows(plane);
  const size_t len = size_t(plane->RowLen());
  auto rowHas = [&](Integer y) {
    for (Integer x = 0; x < W; ++x)
      if (a[size_t(y) * len + size_t(x)]) return true;
    return false;
  };
  auto columnHas = [&](Integer x) {
    for (Integer y = 0; y < H; ++y)
      if (a[size_t(y) * len + size_t(x)]) return true;
    return false;
  };
  // An inside-out rectangle that marks "nothing found". If the first scan meets no pixel with
  // alpha above 0, it is returned as it stands, and CropTransparency recognises it by Right and
  // Bottom being -1. Once one row has been found, the other three scans are bound to find
  // something.
  Rect = TRect{W, H, -1, -1};
  for (Integer y = 0; y < H; ++y)
    if (rowHas(y)) {
      Rect.Top = y;
      break;
    }
  if (Rect.Top == H) return;
  for (Integer y = H - 1; y >= 0; --y)
    if (rowHas(y)) {
      Rect.Bottom = y;
      break;
    }
  for (Integer x = 0; x < W; ++x)
    if (columnHas(x)) {
      Rect.Left = x;
      break;
    }
  for (Integer x = W - 1; x >= 0; --x)
    if (columnHas(x)) {
      Rect.Right = x;
      break;
    }
}

// ---- inner rectangle ----

void RotatedInnerSize(Integer W, Integer H, double Angle, Byte CropMode, double AspectRatio, Integer& InnerW,
                      Integer& InnerH) {
  NormalizeAngle180(Angle);
  if (CropMode == 1) {
    double a = Angle * std::numbers::pi / 180;
    // A half turn leaves the outline where it was, so the angle can be brought to within 90
    // degrees: 170 becomes -10.
    if (a > std::numbers::pi / 2) a -= std::numbers::pi;
    else if (a < -std::numbers::pi / 2) a += std::numbers::pi;
    // Mode 1 keeps the picture's own proportions. F is the factor by which the turned corners
    // stick out of the upright outline, and dividing both sides by it makes them fit.
    double F = 1.0;
    for (const double s : {1.0, -1.0}) {
      // D is the diagonal, g1 the direction of a corner after the turn; the ratios compare D with
      // the distance to the horizontal and the vertical side in that direction. Two corners
      // suffice, since the others lie opposite. For 100 x 100 at 45 degrees D is 141.4 and the
      // distance 100, so F = 1.414 and the result is 70 x 70.
      const double g0 = std::atan2(s * H, double(W)), g1 = g0 + a, D = s * H / std::sin(g0);
      F = std::max({F, D / (s * H / std::sin(g1)), D / (W / std::cos(g1))});
    }
    InnerW = ToSize(W / F);
    InnerH = ToSize(H / F);
    return;
  }
  if (Angle == 0 || std::fabs(Angle) == 180) {
    InnerW = W;
    InnerH = H;
    return;
  }
  const double sq2 = std::sqrt(2.0);
  // An aspect ratio that is zero, negative or not finite is ignored, and the general case below
  // picks the size. Example: 300 x 200 with ratio 1.5 gives 1.414 x 1.5 x 200 / 2.5 = 169 by 1.414
  // x 200 / 2.5 = 113.
  if ((std::fabs(Angle) == 45 || std::fabs(Angle) == 135) && AspectRatio > 0 && std::isfinite(AspectRatio)) {
    // At 45 degrees every rectangle with w + h = sqrt 2 x the shorter side fits; the aspect
    // ratio picks one. The shorter side, not the width: a wide picture would spill over.
    const double side = std::min(W, H);
    InnerW = ToSize(sq2 * AspectRatio * side / (AspectRatio + 1));
    InnerH = ToSize(sq2 * side / (AspectRatio + 1));
    return;
  }
  double w, h;
  LargestInnerRect(W, H, Angle, w, h);
  InnerW = ToSize(w);
  InnerH = ToSize(h);
}

// ---- perspective onto a quadrilateral ----

void ProjectBitmapToQuad(TZVBitmap* Source, TZVBitmap* Dest, Integer x1, Integer y1, Integer x2, Integer y2,
                         Integer x3, Integer y3, Integer x4, Integer y4, Integer MinAlpha, Integer MaxAlpha,
                         bool Blend, Integer Opacity) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->PixelFormat() != zv24RGB || Dest->PixelFormat() != zv24RGB) return;
  const Integer mx = std::max({x1, x2, x3, x4}), my = std::max({y1, y2, y3, y4});
  // A largest coordinate of -1 would make sx or sy zero, and they are divisors in the next step.
  if (mx == -1 || my == -1 || x1 == x2 || y1 == y3 || Opacity == 0) return;
  // Scales the corners down by the largest coordinate + 1. The lookup below divides x and y by the
  // same sx and sy, so the two must change together.
  const double sx = double(mx) + 1, sy = double(my) + 1;
  const double qx[4] = {x1 / sx, x2 / sx, x3 / sx, x4 / sx}, qy[4] = {y1 / sy, y2 / sy, y3 / sy, y4 / sy};
  const TSquareToQuad fwd(qx, qy);
  if (!fwd.Valid) return;
  const TQuadToSquare back(fwd);
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  // Just the quadrilateral's bounding box, clipped to Dest, is visited.
  const Integer dx1 = std::max(std::min({x1, x2, x3, x4}), 0), dx2 = std::min(mx, DW - 1);
  const Integer dy1 = std::max(std::min({y1, y2, y3, y4}), 0), dy2 = std::min(my, DH - 1);
  if (dx2 < dx1 || dy2 < dy1) return;
  // -1 in either limit turns the fade off.
  const bool ramp = MinAlpha > -1 && MaxAlpha > -1;
  const bool topDown = y1 < y4;
  TZVBitmap* srcAlpha = Source->GetAlphaChannel();
  // With Blend the transparency goes into the colours and Dest's alpha plane is left alone;
  // without it the colours are replaced and the plane takes the transparency.
  TZVBitmap* dstAlpha = Blend ? nullptr : Dest->GetAlphaChannel();
  const std::vector<Byte> src = ReadAllRows(Source), sa = ReadAllRows(srcAlpha);
  std::vector<Byte> dst = ReadAllRows(Dest), da = dstAlpha ? ReadAllRows(dstAlpha) : std::vector<Byte>();
  const size_t sl = size_t(Source->RowLen()), sal = size_t(srcAlpha->RowLen()), dl = size_t(Dest->RowLen());
  const size_t dal = dstAlpha ? size_t(dstAlpha->RowLen()) : 0;
  bool opaqueOnly = true;
  for (Integer y = dy1; y <= dy2; ++y)
    for (Integer x = dx1; x <= dx2; ++x) {
      double u, v;
      back.Map(x / sx, y / sy, u, v);
      u = u * SW + 0.5;
      v = v * SH + 0.5;
      // Skips the pixels of the bounding box that lie outside the quadrilateral, so Dest shows
      // there unchanged. Written as a negation so that a NaN is skipped too and never reaches the
      // casts below.
      if (!(u >= 0 && u < SW && v >= 0 && v < SH)) continue;
      const Integer col = Integer(u), row = Integer(v);
      const Byte* s = src.data() + size_t(row) * sl + size_t(col) * 3;
      const Integer alpha = sa[size_t(row) * sal + size_t(col)];
      Byte* d = dst.data() + size_t(y) * dl + size_t(x) * 3;
      if (Blend) {
        Integer A = std::min(alpha, Opacity);
        if (ramp) {
          // Fades along the source rows, starting opaque at row 0 when the first corner lies above
          // the fourth, else the other way round. With SH = 100, row 0 gives 255, row 50 gives 255
          // - 127 = 128 and row 99 gives 3.
          const Integer R = topDown ? 255 - row * 255 / SH : row * 255 / SH;
          A = std::min({R, alpha, Opacity});
          // The limits come last, so MinAlpha can lift a pixel above its own alpha and above
          // Opacity.
          A = std::min(std::max(A, MinAlpha), MaxAlpha);
        }
        for (Integer c = 0; c < 3; ++c) {
          const Integer diff = (Integer(s[c]) - d[c]) * A;
          // Rounds down for both signs, where plain integer division would round negative values
          // toward zero: diff = -100 gives -1, not 0. With A = 255, going from 200 to 100 arrives
          // at 100, while going from 100 to 200 stops at 199.
          d[c] = Byte(d[c] + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256)));
        }
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        Integer A;
        if (ramp) {
          const double f = topDown ? 1 - double(row) / SH : double(row) / SH;
          A = std::min({Integer(Trunc(f * alpha)), alpha, Opacity});
          A = std::min(std::max(A, MinAlpha), MaxAlpha);
        } else {
          A = std::min(alpha, Opacity);
        }
        const Byte a = ClampByte(A);
        da[size_t(y) * dal + size_t(x)] = a;
        if (a != 255) opaqueOnly = false;
      }
    }
  WriteAllRows(Dest, dst);
  if (dstAlpha) {
    WriteAllRows(dstAlpha, da);
    // Full is just ever cleared here. Left set over a plane that now holds smaller values, it
    // would tell others that the picture is opaque.
    if (ramp || !opaqueOnly) dstAlpha->Full = false;
  }
  Dest->Changed();
}

// ---- the component's crops ----

// A crop moves every pixel: the view's selection no longer marks what it marked, and its
// outline and grips would hang partly outside the new picture. It goes.
void TRadudizProc::DropViewSelection() {
  if (IZVProcView* view = ProcView(); view && view->SelectionExists()) view->ClearSelection();
}

void TRadudizProc::CropImage(Integer x1, Integer y1, Integer x2, Integer y2) {
  if (!PrepareBitmap({}, true)) return;
  // Corners are inclusive, so x2 = x1 is a crop one column wide; reversed corners do nothing.
  if (x2 < x1 || y2 < y1) return;
  // Cropping to the whole picture returns before the undo step is saved and the selection dropped.
  if (x1 == 0 && y1 == 0 && x2 == FBitmap->Width() - 1 && y2 == FBitmap->Height() - 1) return;
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(236), zvuImage, true, 38);
  DropViewSelection();
  FBitmap->Crop(x1, y1, x2, y2, TColor(0xFFFFFF));
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::CropImageToRect(const TRect& Rect) { CropImage(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }

void TRadudizProc::CropImageRotated(const TRect& Rect, TZVRotateQuality Quality, double Angle) {
  if (!PrepareBitmap({}, true)) return;
  // Computed in Int64 because the span of two Integer coordinates can exceed Integer.
  const Int64 rw = Int64(Rect.Right) - Rect.Left + 1, rh = Int64(Rect.Bottom) - Rect.Top + 1;
  if (rw < 1 || rh < 1) return;
  TZVDPoint p[4] = {{double(Rect.Left), double(Rect.Top)},
                    {double(Rect.Right), double(Rect.Top)},
                    {double(Rect.Right), double(Rect.Bottom)},
                    {double(Rect.Left), double(Rect.Bottom)}};
  // The wanted rectangle is turned about its own centre to find which part of the picture it
  // covers; the box around the turned corners is what gets copied and turned back.
  RotateDPoints(p, 3, (double(Rect.Left) + Rect.Right) / 2, (double(Rect.Top) + Rect.Bottom) / 2, Angle);
  double minX, minY, maxX, maxY;
  DPointsBounds(p, 3, 4, minX, minY, maxX, maxY);
  const Int64 bx1 = Trunc(minX), by1 = Trunc(minY), bx2 = Trunc(maxX), by2 = Trunc(maxY);
  // Checked before the sizes are narrowed to Integer for the scratch bitmap.
  if (bx2 - bx1 + 1 > INT32_MAX || by2 - by1 + 1 > INT32_MAX) return;
  TZVBitmap scratch(Integer(bx2 - bx1 + 1), Integer(by2 - by1 + 1), FBitmap->PixelFormat());
  // A scratch bitmap that could not be made ends the crop before the undo step, with the pixels
  // untouched.
  if (scratch.IsEmpty()) return;
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(236), zvuImage, true, 38);
  DropViewSelection();
  if (FBitmap->PixelFormat() == zv8p) scratch.Palette() = FBitmap->Palette();
  // Starts fully transparent, so the parts of the box that lie outside the picture stay so after
  // the copy.
  scratch.GetAlphaChannel()->Fill(0);
  FBitmap->GetAlphaChannel();
  // The picture's part under the box, placed where it lies in the box.
  const Int64 sx1 = std::max<Int64>(bx1, 0), sy1 = std::max<Int64>(by1, 0);
  const Int64 sx2 = std::min<Int64>(bx2, FBitmap->Width() - 1), sy2 = std::min<Int64>(by2, FBitmap->Height() - 1);
  // A box starting at column -5 copies from column 0 and places it at column 5 of the scratch.
  // When box and picture do not meet, nothing is copied and the result is wholly transparent.
  if (sx1 <= sx2 && sy1 <= sy2)
    FBitmap->CopyRectTo(&scratch, Integer(sx1), Integer(sy1), Integer(sx1 - bx1), Integer(sy1 - by1),
                        Integer(sx2 - sx1 + 1), Integer(sy2 - sy1 + 1), true);
  scratch.GetAlphaChannel()->Full = false;
  scratch.OnProgress = OnProgress;
  // The opposite turn sets the rectangle upright again. It shares its centre with the box, which
  // is why the piece to keep is then looked for in the middle.
  scratch.Rotate(-Angle, Quality, TColor(0xFFFFFF));
  Integer left = 0, top = 0, right = Integer(rw), bottom = Integer(rh);
  CenterRectBetween(0, 0, scratch.Width(), scratch.Height(), left, top, right, bottom);
  // right and bottom are exclusive after centring, whereas Crop takes inclusive corners.
  scratch.Crop(left, top, right - 1, bottom - 1, TColor(0xFFFFFF));
  // The plane is taken out before the image is assigned and settled separately: if it proves fully
  // opaque FBitmap goes without one, else FBitmap takes ownership of it.
  std::unique_ptr<TZVBitmap> plane = scratch.DetachAlphaChannel(true);
  FBitmap->AssignImage(&scratch);
  plane->UpdateFullFlag();
  if (plane->Full) FBitmap->RemoveAlphaChannel(false, 0);
  else FBitmap->ReplaceAlphaChannel(std::move(plane));
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::CropImagePerspective(const TZVDPoint* Points, Integer HighIndex) {
  // HighIndex is the last valid index, not a count: 3 means four points.
  if (!Points || HighIndex < 3) throw EZVException("A perspective crop needs four corners");
  const double x[4] = {Points[0].X, Points[1].X, Points[2].X, Points[3].X};
  const double y[4] = {Points[0].Y, Points[1].Y, Points[2].Y, Points[3].Y};
  // The corners are judged before anything is converted or saved: a refused crop leaves the
  // picture in its own format and the undo store as it was.
  const TZVPixelFormatSet formats{zv8g, zv24RGB, zvCMYK, zvCIELab, zv32RGBA};
  CheckHasBitmap();
  if (!CanPrepare(formats)) return;
  // The corners run round the quadrilateral, so 0-1 and 3-2 are the opposite sides across, 1-2 and
  // 0-3 those down. The longer of each pair is taken.
  const double Wm = std::max(std::hypot(x[1] - x[0], y[1] - y[0]), std::hypot(x[2] - x[3], y[2] - y[3]));
  const double Hm = std::max(std::hypot(x[2] - x[1], y[2] - y[1]), std::hypot(x[3] - x[0], y[3] - y[0]));
  // Hm is a divisor below, in Wm / Hm.
  if (Hm == 0) return;
  const double Q = PerspectiveAspectRatio(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], FBitmap->Width() / 2.0,
                                          FBitmap->Height() / 2.0);
  const TSquareToQuad map(x, y);
  // Corners that are not a quadrilateral (collinear, coinciding, not finite) give no true ratio
  // and would size the output without bound.
  auto refuse = [&](const std::string& why) {
    throw EZVException("Perspective crop refused: the corners give " + why);
  };
  if (!std::isfinite(Wm) || !std::isfinite(Hm) || !map.Valid) refuse("no quadrilateral");
  // Written as !(Q > 0) so that a NaN is refused along with zero and negative ratios.
  if (!(Q > 0) || !std::isfinite(Q)) refuse("the aspect ratio " + std::to_string(Q));
  double w, h;
  // One measured side is kept and the other stretched to reach the ratio Q, so neither shrinks by
  // more than its fraction. With Wm = 400 and Hm = 200, Q = 1.6 gives 400 x 250 and Q = 2.5 gives
  // 500 x 200.
  if (Wm / Hm >= Q) {
    w = std::trunc(Wm);
    h = std::trunc(Wm / Q);
  } else {
    w = std::trunc(Q * Hm);
    h = std::trunc(Hm);
  }
  // A true ratio stretches the measured sides by a modest factor; far beyond that the
  // quadrilateral is all but flat.
  const double limit = 16 * std::max(Wm, Hm) + 16;
  // With a longest side of 400 the limit is 6416. The test must stay ahead of the casts to Integer
  // below.
  if (w < 1 || h < 1 || w > limit || h > limit)
    refuse("an output of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  const Integer W = FBitmap->Width(), H = FBitmap->Height(), ow = Integer(w), oh = Integer(h);
  TZVBitmap out;
  auto allocate = [&](TZVPixelFormat Format) {
    if (!out.Allocate(ow, oh, Format))
      throw EZVException("Perspective crop: no memory for " + std::to_string(ow) + " x " + std::to_string(oh) +
                         " pixels");
  };
  // In the format the picture is about to take, before it takes it.
  allocate(ZVPreferredPixelFormat(FBitmap->PixelFormat(), formats.Mask()));
  if (!SaveStepAndPrepare(formats, UndoCaption(236), 38)) return;
  // A platform bitmap keeps a format it cannot hold converted.
  if (out.PixelFormat() != FBitmap->PixelFormat()) allocate(FBitmap->PixelFormat());
  DropViewSelection();
  TZVBitmap* srcPlane = FBitmap->GetAlphaChannelOrNil();
  // Bytes per pixel. The loop interpolates every byte by itself, which would make nonsense of
  // palette indices or 16-bit words; that is why the format set above leaves such formats out.
  const Integer B = FBitmap->BitCount() / 8;
  const std::vector<Byte> src = ReadAllRows(FBitmap);
  const std::vector<Byte> sa = srcPlane ? ReadAllRows(srcPlane) : std::vector<Byte>();
  const size_t sl = size_t(FBitmap->RowLen()), sal = srcPlane ? size_t(srcPlane->RowLen()) : 0;
  TZVBitmap* outPlane = srcPlane ? out.GetAlphaChannel() : nullptr;
  std::vector<Byte> dst = ReadAllRows(&out), da = outPlane ? ReadAllRows(outPlane) : std::vector<Byte>();
  const size_t dl = size_t(out.RowLen()), dal = outPlane ? size_t(outPlane->RowLen()) : 0;
  // Sample c of pixel (px, py) of a buffer; beyond the last column or row it reads 0.
  auto at = [&](const std::vector<Byte>& buf, size_t len, Integer bpp, Int64 px, Int64 py, Integer c) -> Integer {
    if (px >= W || py >= H) return 0;
    return buf[size_t(py) * len + size_t(px) * size_t(bpp) + size_t(c)];
  };
  for (Integer oy = 0; oy < oh; ++oy)
    for (Integer ox = 0; ox < ow; ++ox) {
      // Map leaves X and Y alone when it fails, so they need a value that Trunc can take.
      double X = -1, Y = -1;
      // Divides by the output size, not by the size less one: the last column samples one step
      // short of the far edge.
      const bool mapped = map.Map(double(ox) / ow, double(oy) / oh, X, Y);
      const Int64 xi = Trunc(X), yi = Trunc(Y);
      Byte* d = dst.data() + size_t(oy) * dl + size_t(ox) * size_t(B);
      const bool inside = mapped && xi >= 0 && yi >= 0 && xi < W && yi < H;
      // Output pixels that map outside the picture get 0 in every byte, and alpha 0 when there is
      // a plane.
      for (Integer c = 0; c < B; ++c)
        d[c] = inside ? Byte(BilinearInterpolate(X, Y, at(src, sl, B, xi, yi, c), at(src, sl, B, xi + 1, yi, c),
                                                 at(src, sl, B, xi, yi + 1, c), at(src, sl, B, xi + 1, yi + 1, c)))
                      : 0;
      if (outPlane)
        da[size_t(oy) * dal + size_t(ox)] =
            inside ? Byte(BilinearInterpolate(X, Y, at(sa, sal, 1, xi, yi, 0), at(sa, sal, 1, xi + 1, yi, 0),
                                              at(sa, sal, 1, xi, yi + 1, 0), at(sa, sal, 1, xi + 1, yi + 1, 0)))
                   : 0;
    }
  WriteAllRows(&out, dst);
  if (outPlane) WriteAllRows(outPlane, da);
  // Null when the picture had no alpha plane. It is detached before AssignImage and handed to
  // FBitmap afterwards, with its Full flag renewed because the bytes were written directly.
  std::unique_ptr<TZVBitmap> plane = out.DetachAlphaChannel(false);
  FBitmap->AssignImage(&out);
  if (plane) {
    plane->UpdateFullFlag();
    FBitmap->ReplaceAlphaChannel(std::move(plane));
  }
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::CropTransparency() {
  if (!PrepareBitmap({}, true)) return;
  TRect r;
  GetOpaqueBounds(FBitmap, r);
  // A wholly transparent picture has no bounds and is left as it is.
  if (r.Right < 0 || r.Bottom < 0) return;
  const bool undo = FAutoUndo;
  // CropImage saves an undo step whenever FAutoUndo is set, so with it off this crop adds none.
  // The scope guard puts the setting back even if the crop throws.
  FAutoUndo = false;
  const auto restore = ZVOnScopeExit([&] { FAutoUndo = undo; });
  CropImageToRect(r);
}

void TRadudizProc::RotateAndCrop(double Angle, TZVRotateQuality Quality, Byte CropMode, double AspectRatio) {
  if (!PrepareBitmap({}, true)) return;
  if (FAutoUndo) SaveUndoCaptioned(RotationCaption(283, Angle), zvuImage, true, 85);
  // Taken before Rotate, since RotatedInnerSize needs the size of the picture as it was before the
  // turn.
  const Integer W = FBitmap->Width(), H = FBitmap->Height();
  NormalizeAngle180(Angle);
  Rotate(Angle, Quality, GetBackground());
  Integer w = 0, h = 0;
  RotatedInnerSize(W, H, Angle, CropMode, AspectRatio, w, h);
  // The inner rectangle is centred on the turned picture, so the canvas has to be cut around the
  // centre in both directions.
  ResizeCanvas(w, h, zvhaCenter, zvvaCenter, 255);
}
