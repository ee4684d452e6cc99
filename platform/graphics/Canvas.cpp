/*
 * Draws lines, shapes, regions and flood fills by turning them into rows of pixel spans, which
 * Impl paints with the pen, the brush or a fixed colour. The shape methods first set a window
 * guard whose margin leaves room for the pen, and build their spans while it is in force. Without
 * a target bitmap nothing is painted. Methods that paint directly call Changing before and Changed
 * after, and their early returns raise neither event. LogicalToDevice maps the caller's points to
 * bitmap pixels; FloodFill works in those device pixels throughout.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "CanvasPrivate.h"

// ---------------------------------------------------------------------------------------------
// Pen, brush, font

void TPen::Assign(const TPen& s) {
  FColor = s.FColor;
  FWidth = s.FWidth;
  FStyle = s.FStyle;
  FMode = s.FMode;
  Changed();
}

void TBrush::SetColor(TColor v) {
  // The same colour on a clear brush must still go on, because setting a colour also turns a clear
  // brush solid.
  if (v == FColor && FStyle != bsClear) return;
  FColor = v;
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}

void TBrush::Assign(const TBrush& s) {
  FColor = s.FColor;
  FStyle = s.FStyle;
  FBitmap = s.FBitmap;
  Changed();
}

// Points and height have opposite signs and 72 points make an inch: at 96 pixels per inch, 12
// points give a height of -16, and -16 gives 12 points back.
Integer TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }
void TFont::SetSize(Integer Points) { SetHeight(-MulDiv(Points, FPixelsPerInch, 72)); }

void TFont::Assign(const TFont& s) {
  FName = s.FName;
  FHeight = s.FHeight;
  FColor = s.FColor;
  FStyle = s.FStyle;
  FOrientation = s.FOrientation;
  FCharset = s.FCharset;
  FPitch = s.FPitch;
  FQuality = s.FQuality;
  // Copied along with FHeight, so that Size() gives the same points in both fonts.
  FPixelsPerInch = s.FPixelsPerInch;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TCanvas


TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap* Target) : FTarget(Target) {}
TCanvas::~TCanvas() = default;

void TCanvas::SetTarget(TBitmap* Target) { FTarget = Target; }

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::MoveTo(Integer X, Integer Y) { FPenPos = TPoint{X, Y}; }

void TCanvas::LineTo(Integer X, Integer Y) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  TPoint p[2] = {FPenPos, TPoint{X, Y}};
  // The pen moves before the target is checked, so a canvas without a bitmap still keeps its
  // position for the next LineTo.
  FPenPos = p[1];
  if (!FTarget) return;
  Changing();
  Impl::Stroke(*this, p, 2, false);
  Changed();
}

void TCanvas::Polyline(const TPoint* Points, Integer Count) {
  // The pen's width is capped before the 2 is added, so the margin never exceeds kClipMargin + 2.
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget || !Points || Count < 2) return;
  Changing();
  Impl::Stroke(*this, Points, Count, false);
  Changed();
}

void TCanvas::Polygon(const TPoint* Points, Integer Count) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget || !Points || Count < 2) return;
  Changing();
  // Filled first, then outlined. The fill needs no room for the pen: only the rows of the
  // surface are scanned, however wide the pen.
  TSpans fill;
  {
    // The inner braces end this narrower guard before Stroke runs, which needs the margin for the
    // pen.
    TWindowGuard surface(Impl::Window(*this, 1));
    fill = PolygonSpans(Points, Count, FPolyFillMode);
  }
  Impl::PaintBrush(*this, fill, FPen.Mode());
  Impl::Stroke(*this, Points, Count, true);
  Changed();
}

void TCanvas::PolyBezier(const TPoint* Points, Integer Count) {
  if (!FTarget || !Points || Count < 4) return;
  std::vector<TPoint> pts;
  pts.push_back(Points[0]);
  // Neighbouring curves share an end point, so each further curve takes three more points: 7
  // points give two curves, and with 6 the last two are ignored.
  for (Integer i = 0; i + 3 < Count; i += 3) {
    const TPoint &p0 = Points[i], &p1 = Points[i + 1], &p2 = Points[i + 2], &p3 = Points[i + 3];
    auto dist = [](const TPoint& a, const TPoint& b) { return std::hypot(double(b.X) - a.X, double(b.Y) - a.Y); };
    double len = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
    // One step for about two pixels of the control polygon's length, which is at least that of the
    // curve: a length of 100 gives 50 steps, a very short curve 4, and a huge one stops at 1000.
    int steps = int(std::clamp(len / 2, 4.0, 1000.0));
    for (int k = 1; k <= steps; ++k) {
      double t = double(k) / steps, u = 1 - t;
      double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
      double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
      TPoint q{Integer(Round(x)), Integer(Round(y))};
      // Steps that round to the same pixel are dropped. A curve that stays on one pixel leaves a
      // single point, for which Polyline draws nothing.
      if (!(q == pts.back())) pts.push_back(q);
    }
  }
  Polyline(pts.data(), Integer(pts.size()));
}

void TCanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, RectSpans, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, EllipseSpans, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  // Binds the corner sizes, so that the shape takes just four bounds, as RectSpans and
  // EllipseSpans do.
  auto shape = [X3, Y3](Integer l, Integer t, Integer r, Integer b) { return RoundRectSpans(l, t, r, b, X3, Y3); };
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, shape, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  // An arc has only an outline, so a clear pen leaves nothing to draw; Pie and Chord go on.
  if (!FTarget || FPen.Style() == psClear) return;
  Impl::ArcShape(*this, 0, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Pie(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  Impl::ArcShape(*this, 1, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Chord(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  Impl::ArcShape(*this, 2, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TCanvas::FillRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  Changing();
  // Always pmCopy: the pen's mode has no effect here, unlike in the fill of Polygon.
  Impl::PaintBrush(*this, RectSpans(R.Left, R.Top, R.Right, R.Bottom), pmCopy);
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  TSpans all = RectSpans(R.Left, R.Top, R.Right, R.Bottom);
  Changing();
  // The frame is painted with the brush, not the pen, so the pen's width and style play no part.
  Impl::PaintBrush(*this, RingSpans(all), pmCopy);
  Changed();
}

void TCanvas::InvertRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  Changing();
  Impl::PaintColor(*this, RectSpans(R.Left, R.Top, R.Right, R.Bottom), clBlack, pmNot);
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  // Every other pixel of the one-pixel frame, inverted.
  TSpans ring = RingSpans(RectSpans(R.Left, R.Top, R.Right, R.Bottom));
  TSpanBuilder dots;
  Impl::ForEachPixel(ring, [&](Integer x, Integer y) {
    // The choice rests on the pixel's position, not on its place along the frame, so a second call
    // with the same rectangle inverts the same pixels back.
    if (((x + y) & 1) == 0) dots.AddPixel(x, y);
  });
  Changing();
  Impl::PaintColor(*this, dots.Take(), clBlack, pmNot);
  Changed();
}

void TCanvas::FillRgn(const TRegion& Region) {
  if (!FTarget) return;
  Changing();
  Impl::PaintBrush(*this, Region.D(), pmCopy);
  Changed();
}

void TCanvas::FrameRgn(const TRegion& Region, Integer Width, Integer Height) {
  if (!FTarget || Region.IsEmpty()) return;
  // The region minus the region shrunk by Width horizontally and Height vertically.
  const TSpans& s = Region.D();
  TSpans inner = s;
  // Each turn peels off one pixel, horizontally while k < Width and vertically while k < Height.
  // Width 1 and Height 3 take three turns, the last two vertical only. When nothing is left
  // inside, the loop stops and the whole region is painted.
  for (Integer k = 0; k < std::max(Width, Height) && !inner.Empty(); ++k) {
    TSpans next;
    next.Y0 = inner.Y0;
    next.Rows.resize(inner.Rows.size());
    for (size_t i = 0; i < inner.Rows.size(); ++i) {
      Integer y = inner.Y0 + Integer(i);
      TSpanRow shrunk;
      for (auto sp : inner.Rows[i]) {
        Integer d = k < Width ? 1 : 0;
        // A span loses d pixels at both ends and vanishes when nothing would remain: with d = 1,
        // 10 to 13 becomes 11 to 12, while 10 to 12 is dropped.
        if (sp.X1 - sp.X0 > 2 * d) shrunk.push_back({sp.X0 + d, sp.X1 - d});
      }
      if (k < Height) {
        // A pixel stays only if the rows above and below have it too. Both are read from inner,
        // which this turn leaves unchanged; reading rows already shrunk would eat away more than
        // one pixel.
        TSpanRow t = RowOp(&shrunk, inner.Row(y - 1), RGN_AND);
        next.Rows[i] = RowOp(&t, inner.Row(y + 1), RGN_AND);
      } else {
        next.Rows[i] = shrunk;
      }
    }
    next.Trim();
    inner = std::move(next);
  }
  Changing();
  Impl::PaintBrush(*this, SpansOp(s, inner, RGN_DIFF), pmCopy);
  Changed();
}

void TCanvas::InvertRgn(const TRegion& Region) {
  if (!FTarget) return;
  Changing();
  Impl::PaintColor(*this, Region.D(), clBlack, pmNot);
  Changed();
}

void TCanvas::FloodFill(Integer X, Integer Y, TColor Color, TFillStyle FillStyle) {
  if (!FTarget) return;
  TBitmap& b = *FTarget;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  Integer w = b.Width(), h = b.Height();
  if (d.X < 0 || d.Y < 0 || d.X >= w || d.Y >= h) return;
  // Colours are compared as the bitmap's own pixel values, with both sides under the same mask, so
  // bits outside it cannot spoil a match.
  Cardinal target = b.ColorToPixelValue(Color) & ValueMask(b);
  Cardinal mask = ValueMask(b);
  // With fsSurface the fill covers pixels that have Color; otherwise Color is the border, and the
  // fill covers everything up to it.
  auto match = [&](Integer x, Integer y) {
    bool eq = (b.GetPixelValue(x, y) & mask) == target;
    return FillStyle == fsSurface ? eq : !eq;
  };
  if (!match(d.X, d.Y)) return;
  // Nothing is painted until the search ends, so the pixels themselves cannot show which were
  // taken; without these marks the search would not end.
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  TSpanBuilder out;
  std::deque<TPoint> q;
  q.push_back(d);
  while (!q.empty()) {
    TPoint p = q.front();
    q.pop_front();
    // A pixel can be queued more than once, and so can several of one run: if 3 to 7 are queued,
    // the first one popped takes the whole run and the others are dropped here.
    if (seen[size_t(p.Y) * w + p.X] || !match(p.X, p.Y)) continue;
    Integer x0 = p.X, x1 = p.X;
    while (x0 > 0 && !seen[size_t(p.Y) * w + x0 - 1] && match(x0 - 1, p.Y)) --x0;
    while (x1 + 1 < w && !seen[size_t(p.Y) * w + x1 + 1] && match(x1 + 1, p.Y)) ++x1;
    for (Integer x = x0; x <= x1; ++x) seen[size_t(p.Y) * w + x] = 1;
    // A span's end is exclusive, hence x1 + 1.
    out.Add(p.Y, x0, x1 + 1);
    // Only pixels straight above and below the run are tried, so the fill does not slip through a
    // diagonal gap.
    for (Integer ny : {p.Y - 1, p.Y + 1}) {
      if (ny < 0 || ny >= h) continue;
      for (Integer x = x0; x <= x1; ++x)
        if (!seen[size_t(ny) * w + x] && match(x, ny)) q.push_back(TPoint{x, ny});
    }
  }
  // The spans are device pixels: paint them without the logical mapping.
  TSpans dev = out.Take();
  TPoint vp = FViewportOrg;
  // In GM_COMPATIBLE mode LogicalToDevice skips FWorld, so the transform can stay as it is; only
  // the origin and the mode are saved and put back.
  Integer gm = FGraphicsMode;
  FViewportOrg = TPoint{};
  FGraphicsMode = GM_COMPATIBLE;
  Changing();
  Impl::PaintBrush(*this, dev, pmCopy);
  Changed();
  FViewportOrg = vp;
  FGraphicsMode = gm;
}

TPoint TCanvas::LogicalToDevice(TPoint P) const {
  Int64 x = P.X, y = P.Y;
  if (FGraphicsMode == GM_ADVANCED && !(FWorld == TXForm{})) {
    // Only the signs of eM11 and eM22 count, so the transform mirrors and shifts. With eM11 = -1
    // and eDx = 99, x = 10 becomes 89, and the viewport origin is added after that.
    x = (FWorld.eM11 < 0 ? -x : x) + Int64(Round(std::clamp(FWorld.eDx, -2e8, 2e8)));
    y = (FWorld.eM22 < 0 ? -y : y) + Int64(Round(std::clamp(FWorld.eDy, -2e8, 2e8)));
  }
  x += FViewportOrg.X;
  y += FViewportOrg.Y;
  // Far outside any surface: kept in range so that callers can do arithmetic on it.
  return TPoint{Integer(std::clamp<Int64>(x, -(Int64(1) << 30), Int64(1) << 30)),
                Integer(std::clamp<Int64>(y, -(Int64(1) << 30), Int64(1) << 30))};
}

TColor TCanvas::Pixels(Integer X, Integer Y) const {
  if (!FTarget) return CLR_INVALID;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  // The clip region is in device pixels, so the point is mapped first. A clipped point reads as
  // CLR_INVALID, just as with no target.
  if (FClip && !FClip->Contains(d.X, d.Y)) return CLR_INVALID;
  return FTarget->GetPixelColor(d.X, d.Y);
}

void TCanvas::SetPixels(Integer X, Integer Y, TColor Color) {
  if (!FTarget) return;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  // A clipped point returns before Changing, so no event is raised for a pixel that is not set.
  if (FClip && !FClip->Contains(d.X, d.Y)) return;
  Changing();
  FTarget->SetPixelColor(d.X, d.Y, Color);
  Changed();
}
