/*
 * Keeps a canvas's clip region and its mapping from logical coordinates to device pixels, and
 * stacks copies of both. The clip is held in device pixels: rectangles given in logical
 * coordinates are mapped when they are applied, so a later change of origin or transform leaves
 * the clip where it is. ClipRect goes the other way and maps the clip's bounds back through the
 * current mapping. A null clip pointer means unclipped, while an empty region lets no pixel
 * through.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "CanvasPrivate.h"

// --- Clipping and mapping --------------------------------------------------------------------

TRect TCanvas::ClipRect() const {
  if (!FTarget) return TRect{};
  TRect r{0, 0, FTarget->Width(), FTarget->Height()};
  if (FClip) {
    TRect c = FClip->Bounds();
    r.Left = std::max(r.Left, c.Left);
    r.Top = std::max(r.Top, c.Top);
    r.Right = std::min(r.Right, c.Right);
    r.Bottom = std::min(r.Bottom, c.Bottom);
    if (r.Right < r.Left || r.Bottom < r.Top) r = TRect{};
  }
  // Back to logical coordinates (the mapping of the plain path is a mirror/translation).
  TPoint a = LogicalToDevice(TPoint{0, 0});
  // One logical step shows the direction of each axis; a negative difference means that axis is
  // mirrored.
  TPoint one = LogicalToDevice(TPoint{1, 1});
  Integer sx = one.X - a.X, sy = one.Y - a.Y;
  TRect l;
  // On a mirrored axis the last device pixel gives the first logical one. With a.X = 99 and device
  // columns 10 to 30 (exclusive), Left is 99 - 29 = 70 and Right is 99 - 10 + 1 = 90.
  l.Left = sx > 0 ? r.Left - a.X : a.X - (r.Right - 1);
  l.Right = sx > 0 ? r.Right - a.X : a.X - r.Left + 1;
  l.Top = sy > 0 ? r.Top - a.Y : a.Y - (r.Bottom - 1);
  l.Bottom = sy > 0 ? r.Bottom - a.Y : a.Y - r.Top + 1;
  return l;
}

bool TCanvas::HasClipRegion() const { return FClip != nullptr; }

void TCanvas::SelectClipRgn(const TRegion* Region) {
  if (Region) FClip = std::make_unique<TRegion>(*Region);
  else FClip.reset();
}

namespace {

// The device pixels of a logical rectangle (right and bottom exclusive), mapped pixel by pixel
// as the shapes are: under a mirror the last logical column lands on the first device column,
// so clipping to a rectangle keeps exactly what filling it paints.
TRegion DeviceRectRegion(const TCanvas& c, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  if (Right == Left || Bottom == Top) return TRegion{};
  TPoint a = c.LogicalToDevice(TPoint{Left, Top});
  // Maps the last included pixel, not the exclusive corner; the + 1 below makes the edge exclusive
  // again.
  TPoint b = c.LogicalToDevice(TPoint{Right - 1, Bottom - 1});
  return TRegion::CreateRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1,
                             std::max(a.Y, b.Y) + 1);
}

}  // namespace

void TCanvas::IntersectClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  TRegion r = DeviceRectRegion(*this, Left, Top, Right, Bottom);
  if (!FClip) {
    FClip = std::make_unique<TRegion>(r);
    return;
  }
  TRegion n;
  n.Combine(*FClip, r, RGN_AND);
  *FClip = n;
}

void TCanvas::ExcludeClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  TRegion r = DeviceRectRegion(*this, Left, Top, Right, Bottom);
  // With no clip there is nothing to subtract from, so the whole surface becomes the starting
  // region.
  TRegion base = FClip ? *FClip
                       : TRegion::CreateRect(0, 0, FTarget ? FTarget->Width() : 0, FTarget ? FTarget->Height() : 0);
  TRegion n;
  n.Combine(base, r, RGN_DIFF);
  FClip = std::make_unique<TRegion>(n);
}

bool TCanvas::GetClipRgn(TRegion& Region) const {
  if (!FClip) return false;
  Region = *FClip;
  return true;
}

void TCanvas::SetViewportOrg(Integer X, Integer Y) {
  constexpr Int64 lim = Int64(1) << 28;
  FViewportOrg = TPoint{Integer(std::clamp<Int64>(X, -lim, lim)), Integer(std::clamp<Int64>(Y, -lim, lim))};
}

void TCanvas::OffsetViewportOrg(Integer Dx, Integer Dy) {
  // The sum is formed in 64 bits and clamped before narrowing, so it cannot wrap around;
  // SetViewportOrg then applies the tighter limit.
  SetViewportOrg(Integer(std::clamp<Int64>(Int64(FViewportOrg.X) + Dx, INT32_MIN, INT32_MAX)),
                 Integer(std::clamp<Int64>(Int64(FViewportOrg.Y) + Dy, INT32_MIN, INT32_MAX)));
}

void TCanvas::SetGraphicsMode(Integer Mode) {
  FGraphicsMode = Mode == GM_ADVANCED ? GM_ADVANCED : GM_COMPATIBLE;
  if (FGraphicsMode == GM_COMPATIBLE) FWorld = TXForm{};
}

bool TCanvas::SetWorldTransform(const TXForm& X) {
  if (FGraphicsMode != GM_ADVANCED) return false;
  FWorld = X;
  return true;
}

Integer TCanvas::SaveDC() {
  auto s = std::make_unique<SavedState>();
  s->ViewportOrg = FViewportOrg;
  s->GraphicsMode = FGraphicsMode;
  s->World = FWorld;
  if (FClip) s->Clip = std::make_unique<TRegion>(*FClip);
  s->PolyFillMode = FPolyFillMode;
  s->StretchMode = FStretchMode;
  s->BrushOrigin = FBrushOrigin;
  FSaved.push_back(std::move(s));
  // The new stack depth is the 1-based number that RestoreDC accepts.
  return Integer(FSaved.size());
}

bool TCanvas::RestoreDC(Integer Saved) {
  Integer n = Integer(FSaved.size());
  // Negative values count back from the top: with three saved states, -1 gives 3 and -3 gives 1.
  // Zero is rejected.
  Integer idx = Saved < 0 ? n + Saved + 1 : Saved;
  if (idx < 1 || idx > n) return false;
  SavedState& s = *FSaved[size_t(idx - 1)];
  FViewportOrg = s.ViewportOrg;
  FGraphicsMode = s.GraphicsMode;
  FWorld = s.World;
  FClip = s.Clip ? std::make_unique<TRegion>(*s.Clip) : nullptr;
  FPolyFillMode = s.PolyFillMode;
  FStretchMode = s.StretchMode;
  FBrushOrigin = s.BrushOrigin;
  // Drops the restored state and those saved after it. This must come last, because it destroys
  // the object s refers to.
  FSaved.resize(size_t(idx - 1));
  return true;
}
