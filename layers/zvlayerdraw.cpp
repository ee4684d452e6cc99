// The drawing routines shared by the shape, line, polyline, angle and text layers.
#include "zvlayerdraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>
#include "Canvas.h"
#include "GdiPlus.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvrichtextbox.h"

namespace {


// Puts the canvas's smoothing mode and text hint back when the drawing is done.
struct TCanvasModeKeeper {
  // The pointer is borrowed, not owned: the canvas must outlive the keeper and must not be null,
  // since the constructor reads from it at once. DrawLayerOutline therefore makes its keeper only
  // after testing Canvas.
  TZVCanvas* C;
  Byte Smoothing, Hint;
  explicit TCanvasModeKeeper(TZVCanvas* Canvas)
      : C(Canvas), Smoothing(Canvas->SmoothingMode()), Hint(Canvas->TextRenderingHint()) {}
  // As a destructor this runs on early returns and when a drawing call throws. Pen, brush and font
  // are not put back here, so the routines below reset what they must not leave behind, such as
  // the brush's gradient.
  ~TCanvasModeKeeper() {
    C->SetSmoothingMode(Smoothing);
    C->SetTextRenderingHint(Hint);
  }
};

// Turns target pixels back into the layer's own units, so the stored grips do not depend on the
// zoom: X 300 at ScaleX 2 is stored as 150. The scales must not be zero; DrawLayerOutline replaces
// such values before it gets here.
void StorePoints(TZVDPointBuffer& Buffer, const std::vector<TZVDPoint>& Points, double ScaleX, double ScaleY) {
  SetDPointBufferCount(Buffer, Integer(Points.size()));
  for (size_t i = 0; i < Points.size(); ++i)
    Buffer[Integer(i)] = TZVDPoint{Points[i].X / ScaleX, Points[i].Y / ScaleY};
}

bool IsNone(TColor C) { return C == clZVNone; }

// The last character of a UTF-16 text, a surrogate pair counting as one.
void DropLastChar(std::u16string& S) {
  if (S.empty()) return;
  S.pop_back();
  // A high surrogate left at the end is the first half of the pair whose second half was just
  // popped. Leaving it would give invalid UTF-16: the units D83D DE00 must both go.
  if (!S.empty() && S.back() >= 0xD800 && S.back() <= 0xDBFF) S.pop_back();
}

void TrimRightBlanks(std::u16string& S) {
  while (!S.empty() && (S.back() == u' ' || S.back() == u'\t')) S.pop_back();
}

// ---- outlines far larger than their target ----

// The target's pixels in the drawing's coordinates (a part of a drawing has its corner there);
// false when the canvas has no target.
bool TargetArea(TZVCanvas* Canvas, double Margin, double& L, double& T, double& R, double& B) {
  TCanvas* c = Canvas ? Canvas->Canvas() : nullptr;
  if (!c || !c->Target()) return false;
  // The visible part starts at the negated origin. With an origin of -500 and a target 200 wide, a
  // Margin of 10 gives L = 490 and R = 710.
  const TPoint o = c->ViewportOrg();
  L = -double(o.X) - Margin;
  T = -double(o.Y) - Margin;
  R = -double(o.X) + c->Target()->Width() + Margin;
  B = -double(o.Y) + c->Target()->Height() + Margin;
  return true;
}

// Points on the border count as inside, and so does an empty list, which makes DrawCutOutline
// leave an empty outline to its caller.
bool Inside(const std::vector<TZVDPoint>& P, double L, double T, double R, double B) {
  for (const TZVDPoint& p : P)
    if (p.X < L || p.X > R || p.Y < T || p.Y > B) return false;
  return true;
}

// The polygon cut to the rectangle (each side in turn): inside it the same area, filled alike.
std::vector<TZVDPoint> ClipPolygon(std::vector<TZVDPoint> P, double L, double T, double R, double B) {
  // Sutherland-Hodgman clipping: each pass takes the points that the previous side left and keeps
  // the half plane of its own side. The loop ends early once nothing is left, and the caller must
  // expect an empty result.
  for (int side = 0; side < 4 && !P.empty(); ++side) {
    auto in = [&](const TZVDPoint& q) {
      switch (side) {
        case 0: return q.X >= L;
        case 1: return q.X <= R;
        case 2: return q.Y >= T;
        default: return q.Y <= B;
      }
    };
    auto cut = [&](const TZVDPoint& a, const TZVDPoint& b) {
      const double edge = side == 0 ? L : side == 1 ? R : side == 2 ? T : B;
      // The division cannot be by zero, because cut is called just for edges with one end inside
      // and the other outside, which differ in the tested coordinate. From X -10 to X 30 with the
      // edge at 0, t is 10 / 40 = 0.25, so Y moves a quarter of the way from a to b.
      const double t = side < 2 ? (edge - a.X) / (b.X - a.X) : (edge - a.Y) / (b.Y - a.Y);
      return side < 2 ? TZVDPoint{edge, a.Y + (b.Y - a.Y) * t} : TZVDPoint{a.X + (b.X - a.X) * t, edge};
    };
    std::vector<TZVDPoint> out;
    out.reserve(P.size() + 4);
    for (size_t i = 0; i < P.size(); ++i) {
      // The index wraps, so the first point is paired with the last one and the closing edge is
      // cut too.
      const TZVDPoint& a = P[(i + P.size() - 1) % P.size()];
      const TZVDPoint& b = P[i];
      // An edge coming in adds the crossing and then its end, one staying inside adds its end, one
      // going out adds the crossing, and one wholly outside adds nothing. The order keeps the
      // points in sequence round the polygon.
      if (in(b)) {
        if (!in(a)) out.push_back(cut(a, b));
        out.push_back(b);
      } else if (in(a)) {
        out.push_back(cut(a, b));
      }
    }
    P = std::move(out);
  }
  return P;
}

// The runs of an open polyline that lie in the rectangle, each segment cut to it.
std::vector<std::vector<TZVDPoint>> ClipPolyline(const std::vector<TZVDPoint>& P, double L, double T, double R,
                                                 double B) {
  std::vector<std::vector<TZVDPoint>> runs;
  // True while the last run ends exactly at the start of the next segment, so that the segment can
  // be appended without repeating the shared point.
  bool open = false;
  for (size_t i = 1; i < P.size(); ++i) {
    const TZVDPoint a = P[i - 1], b = P[i];
    // Liang-Barsky: the part t0 .. t1 of a -> b inside the rectangle.
    double t0 = 0, t1 = 1;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    bool visible = true;
    // Each pair stands for one side, in the order left, right, top, bottom: p is the speed towards
    // that side and q the distance of a from it, negative when a lies beyond it.
    for (const auto& [p, q] : {std::pair{-dx, a.X - L}, std::pair{dx, R - a.X}, std::pair{-dy, a.Y - T},
                              std::pair{dy, B - a.Y}}) {
      // The segment runs parallel to this side, so dividing by p is impossible. It is out of sight
      // when a lies beyond the side; otherwise the side sets no limit.
      if (p == 0) {
        if (q < 0) visible = false;
        continue;
      }
      // A negative p means the segment enters across this side and raises t0; a positive p means
      // it leaves and lowers t1. From (-50,10) to (150,10) in a rectangle 0 to 100, the left side
      // gives 50 / 200 = 0.25 and the right one 150 / 200 = 0.75.
      const double r = q / p;
      if (p < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
    if (!visible || t0 > t1) {
      open = false;
      continue;
    }
    // A new run begins after a gap or where the segment enters the rectangle. Joining it to the
    // previous run would draw a line between two points that the polyline does not connect.
    if (!open || t0 > 0) {
      runs.emplace_back();
      runs.back().push_back(t0 > 0 ? TZVDPoint{a.X + dx * t0, a.Y + dy * t0} : a);
    }
    runs.back().push_back(t1 < 1 ? TZVDPoint{a.X + dx * t1, a.Y + dy * t1} : b);
    // When the segment was cut at its far end the run is finished, and the next visible segment
    // must start another.
    open = t1 >= 1;
  }
  return runs;
}

// Draws an outline (pen and, closed, brush of the canvas) cut to the canvas's target with Room
// around it, when it reaches past that: the points rounded first as the canvas rounds them for a
// whole drawing, then cut exactly and drawn without rounding again, so that what lies in the
// target is the same lines. False, with nothing drawn, when no cut is needed (or the canvas has
// no antialiased layer): the caller draws the outline whole.
bool DrawCutOutline(TZVCanvas* Canvas, const std::vector<TZVDPoint>& Points, bool Closed, double Room) {
  // Rounding comes before cutting because the cut points lie on the rounded lines. Rounding after
  // the cut would tilt the visible part slightly against the same outline drawn whole.
  std::vector<TZVDPoint> p;
  p.reserve(Points.size());
  for (const TZVDPoint& q : Points) {
    const TPoint r = DPointToPoint(q);
    p.push_back(TZVDPoint{double(r.X), double(r.Y)});
  }
  double l, t, r, b;
  TGpGraphics* g = Canvas ? Canvas->Graphics() : nullptr;
  // The order of the tests matters: TargetArea fills l, t, r and b, which Inside then reads. A
  // null canvas has already ended the test through g.
  if (!g || !TargetArea(Canvas, Room, l, t, r, b) || Inside(p, l, t, r, b)) return false;
  auto floats = [](const std::vector<TZVDPoint>& V) {
    std::vector<TGpPointF> f;
    f.reserve(V.size());
    for (const TZVDPoint& q : V) f.push_back(TGpPointF{float(q.X), float(q.Y)});
    return f;
  };
  if (Closed) {
    const std::vector<TGpPointF> f = floats(ClipPolygon(p, l, t, r, b));
    // Fewer than three points means that nothing of the polygon reaches the target. The answer is
    // still true, or the caller would draw the whole outline for no visible result.
    if (f.size() < 3) return true;
    // As the canvas draws a polygon: outlined first, then filled.
    g->DrawPolygon(*Canvas->Pen()->GdipPen(), f.data(), Integer(f.size()));
    g->FillPolygon(*Canvas->Brush()->GdipBrush(), f.data(), Integer(f.size()), FillModeAlternate);
  } else {
    // The runs are drawn one by one, so the parts outside the rectangle stay gaps. No brush is
    // used for an open outline.
    for (const std::vector<TZVDPoint>& run : ClipPolyline(p, l, t, r, b)) {
      const std::vector<TGpPointF> f = floats(run);
      if (f.size() >= 2) g->DrawLines(*Canvas->Pen()->GdipPen(), f.data(), Integer(f.size()));
    }
  }
  return true;
}

}  // namespace

std::string LineEndShapeCaption(TZVLineEndShape Shape) {
  switch (Shape) {
    case zvleNone: return LookupWordUTF8(707);
    case zvleArrow: return LookupWordUTF8(748);
    case zvleCircle: return LookupWordUTF8(749);
    case zvleDiamond: return LookupWordUTF8(750);
    case zvleArrow2: return LookupWordUTF8(748) + " 2";
    case zvleReverseArrow: return LookupWordUTF8(751);
    case zvleBar: return LookupWordUTF8(752);
    case zvleDot: return LookupWordUTF8(753);
  }
  // Reached for a value that none of the cases lists; the caption is then empty.
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// Outlines and box shapes

void DrawLayerOutline(TZVCanvas* Canvas, Integer Left, Integer Top, Integer Width, Integer Height, double ScaleX,
                      double ScaleY, const TZVDPoint* Outline, Integer Count, bool Closed, TZVDPointBuffer& OutPoints,
                      TColor BorderColor, Integer BorderWidth, double PenOpacity, TColor FillColor, TColor FillColor2,
                      Byte FillGradient, double FillOpacity, bool AntiAlias, Integer Angle, double AspectRatio,
                      Byte DrawMode) {
  // A scale of zero or below counts as 1. Besides the sizes, this protects the division by the
  // scale when the points are stored.
  if (ScaleX <= 0) ScaleX = 1;
  if (ScaleY <= 0) ScaleY = 1;
  // A copy at another size must not move the layer's grips.
  const bool writeBack = !(DrawMode == 1 && (ScaleX != 1 || ScaleY != 1));
  Height -= 1;
  // The turn is expressed the other way round: an Angle of 90 becomes 270. The mirror flags test
  // this converted value, and RotateDPoints gets it negated again.
  Integer a = 360 - Angle;
  NormalizeAngle360Int(a);
  if (IsNone(BorderColor)) BorderWidth = 0;
  // A border no wider than a million pixels, and none below 0: stored widths come from files.
  BorderWidth = BorderWidth > 0 ? Integer(std::clamp<Int64>(Round(std::min(ScaleY, ScaleX) * BorderWidth), 1, 1 << 20))
                                : 0;
  // A FillGradient of 8 stands for no gradient. Two equal colours, or one that is missing, also
  // fall back to the plain fill.
  const bool gradient = FillGradient != 8 && FillColor != FillColor2 && !IsNone(FillColor) && !IsNone(FillColor2);
  const bool noRatio = AspectRatio == 0;
  // Quarter turns without a ratio mirror and swap, which keeps the outline filling its box.
  const bool mirrorX = noRatio && (a == 180 || a == 270);
  // For an Angle of 90, a is 270: u is mirrored and then swapped with v, so the corner (0,0) goes
  // to (1,0) and then to (0,1), from top left to bottom left. The mirroring must come before the
  // swap for this to hold.
  const bool mirrorY = noRatio && (a == 90 || a == 180);
  const bool swapXY = noRatio && (a == 90 || a == 270);
  Integer bl = Left, bt = Top, bw = Width, bh = Height;
  if (!noRatio)
    FitRectInPlace(Integer(Round(1000 * AspectRatio)), 1000, bl, bt, bw, bh, TZVFitOptions{.FillPercent = 100});
  // The pen is centred on the outline, so the points are kept half a border away from the box's
  // edges. A border of 4 in a box 100 wide gives half = 2 and iw = 96: points run from 2 to 98 and
  // the stroke from 0 to 100.
  const Integer iw = std::max<Integer>(0, bw - BorderWidth), ih = std::max<Integer>(0, bh - BorderWidth);
  const Integer half = (BorderWidth + 1) / 2;

  std::vector<TZVDPoint> pts(size_t(std::max<Integer>(0, Count)));
  if (Count > 0) {
    double minX, minY, maxX, maxY;
    DPointsBounds(Outline, Count - 1, Count, minX, minY, maxX, maxY);
    // An extent of at least 1 keeps a flat outline, such as a horizontal line, from dividing by
    // zero.
    const double ex = std::max(1.0, maxX - minX), ey = std::max(1.0, maxY - minY);
    for (Integer i = 0; i < Count; ++i) {
      // Each point becomes a fraction of the outline's own bounds and is then spread over the
      // inner box, so the units of the incoming outline do not matter. DrawTextBox relies on this
      // with outlines made in a square of 1000.
      double u = (Outline[i].X - minX) / ex, v = (Outline[i].Y - minY) / ey;
      if (mirrorX) u = 1 - u;
      if (mirrorY) v = 1 - v;
      if (swapXY) std::swap(u, v);
      pts[size_t(i)] = TZVDPoint{half + bl + iw * u, half + bt + ih * v};
    }
    // Here the points are really rotated, which pushes corners past the box, so they are fitted
    // into it again. The mirror and swap flags are all off in this case, as they need both a
    // quarter turn and no ratio; the turn is never applied twice.
    if (a % 90 != 0 || !noRatio) {
      const double cx = double(Round(Left + BorderWidth / 2.0 + Width / 2.0));
      const double cy = double(Round(Top + BorderWidth / 2.0 + Height / 2.0));
      RotateDPoints(pts.data(), Count - 1, cx, cy, -a);
      FitDPointsToRect(pts.data(), Count - 1, Count, half + bl, half + bt, half + bl + iw, half + bt + ih, !noRatio);
      if (!noRatio) {
        const Integer ow = std::max<Integer>(0, Width - BorderWidth), oh = std::max<Integer>(0, Height - BorderWidth);
        FitDPointsToRect(pts.data(), Count - 1, Count, half + Left, half + Top, half + Left + ow, half + Top + oh,
                         true);
      }
    }
  }
  // Modes 2 and 3 compute the points without drawing. They leave before the canvas is touched, and
  // their points are stored at any scale.
  if (DrawMode == 2 || DrawMode == 3) {
    if (writeBack) StorePoints(OutPoints, pts, ScaleX, ScaleY);
    return;
  }
  // Without a canvas the drawing is skipped, but the points are still stored below, so the
  // geometry can be had from a call with null.
  if (Canvas && !pts.empty()) {
    TCanvasModeKeeper keep(Canvas);
    Canvas->SetSmoothingMode(AntiAlias ? 5 : 2);
    TZVPen* pen = Canvas->Pen();
    if (BorderWidth > 0) {
      pen->SetStyle(psSolid);
      pen->SetColor(BorderColor);
      pen->SetWidth(float(BorderWidth));
    } else {
      // The polygon call strokes as well as fills, so a missing border needs a clear pen rather
      // than a skipped call.
      pen->SetStyle(psClear);
    }
    pen->SetLineJoin(2);
    pen->SetTransparency(Integer(Round(PenOpacity * 255)));
    TZVBrush* brush = Canvas->Brush();
    if (IsNone(FillColor)) {
      brush->SetStyle(bsClear);
      brush->SetGradient(0, 0, 0);
    } else {
      brush->SetStyle(bsSolid);
      brush->SetColor(FillColor);
      brush->SetTransparency(Integer(Round(FillOpacity * 255)));
      if (gradient) {
        // The brush takes 0 as no gradient, as the resets here show, while the layer counts its
        // gradients from 0; hence the shift by one.
        brush->SetGradient(FillGradient + 1, Width, Height);
        brush->SetGradientColor(FillColor2);
        brush->SetGradientTransparency(Integer(Round(FillOpacity * 255)));
      } else {
        brush->SetGradient(0, 0, 0);
      }
    }
    // An outline reaching far past its target (a part of a drawing at a high zoom) is cut to the
    // target first, with room for the pen's joins: the painter's work grows with the whole
    // outline's length. The cuts and their joins lie outside the target.
    if (!DrawCutOutline(Canvas, pts, Closed, 6.0 * BorderWidth + 8)) {
      // Both canvas calls take the index of the last point, not the number of points: four points
      // are passed as 3.
      if (Closed) Canvas->PolygonD(pts.data(), Integer(pts.size()) - 1);
      else Canvas->PolylineD(pts.data(), Integer(pts.size()) - 1);
    }
    // The brush outlives this call, and the mode keeper does not restore it. A gradient left on
    // would colour whatever is filled next, for instance the text that DrawTextBox draws after its
    // box.
    brush->SetGradient(0, 0, 0);
  }
  if (writeBack) StorePoints(OutPoints, pts, ScaleX, ScaleY);
}

void DrawLayerBoxShape(TZVCanvas* Canvas, Integer Left, Integer Top, Integer Width, Integer Height, TColor BorderColor,
                       Integer BorderWidth, double PenOpacity, TColor FillColor, TColor FillColor2, Byte FillGradient,
                       double FillOpacity, double ScaleX, double ScaleY, Byte Shape, bool AntiAlias) {
  // The smaller scale sets the border, so an uneven zoom cannot thicken it beyond either axis. A
  // visible border keeps at least one pixel: width 2 at a scale of 0.1 gives 0.2, which rounds to
  // 0 and is raised to 1.
  const double z = std::min(ScaleY, ScaleX);
  // Stored widths come from files: none below 0, none above a million pixels.
  if (BorderWidth > 0 && !IsNone(BorderColor))
    BorderWidth = Integer(std::clamp<Int64>(Round(BorderWidth * z), 1, 1 << 20));
  else
    BorderWidth = std::max<Integer>(0, BorderWidth);
  DrawBoxShape(Canvas, Left, Top, Width, Height, BorderColor, BorderWidth, PenOpacity, FillColor, FillColor2,
               FillGradient == 8 ? Byte(0) : Byte(FillGradient + 1), FillOpacity, Shape, Integer(Round(z * 20)),
               AntiAlias);
}

// ---------------------------------------------------------------------------------------------
// Text in a shaped box

namespace {

void MeasureIn(TZVCanvas* Canvas, const std::u16string& Text, const TRect& Rect, double Angle, TSize& Size) {
  // The size is cleared first, so empty text measures as zero instead of keeping the figures of an
  // earlier measurement.
  Size = TSize{};
  if (Text.empty()) return;
  Canvas->MeasureTextInRect(Text, Rect, Angle, Size);
}

}  // namespace

// Works in one pass: find the box, measure the text, shorten or shrink it if it overflows, report
// the results in P, then draw in modes 0 and 1. Mode 2 measures and fills NaturalSize. P is both
// input and output: TextSize, FontHeight, DrawnText and TextRect are written in any mode, and an
// empty Outline may be filled.
void DrawTextBox(TZVCanvas* Canvas, Integer Left, Integer Top, TZVTextBoxParams& P) {
  TCanvasModeKeeper keep(Canvas);
  Canvas->SetTextRenderingHint(P.AntiAlias ? 4 : 2);
  const double sx = P.ScaleX > 0 ? P.ScaleX : 1, sy = P.ScaleY > 0 ? P.ScaleY : 1;
  const double z = std::min(sy, sx);
  const bool border = !IsNone(P.BorderColor) && P.BorderWidth >= 1;
  const bool filled = !IsNone(P.FillColor);
  // Space between the box's edge and the text: the border plus three pixels, zoomed. A border of 2
  // at scale 2 gives 2 * (2 + 3) = 10. Computing in double and clamping keeps a huge stored width
  // from overflowing.
  const Integer inset = border ? Integer(std::clamp<Int64>(Round(z * (double(P.BorderWidth) + 3)), 0, 1 << 20)) : 0;
  TFont* font = Canvas->GetFont();
  // P.Font is copied in before the height is zoomed, so repeated calls with the same P start from
  // the unzoomed height and do not multiply the zoom.
  if (P.Font && font) font->Assign(*P.Font);
  if (font) font->SetHeight(Integer(Round(font->Height() * z)));

  Integer bx = Left, by = Top, bw = P.Right - Left, bh = P.Bottom - Top;
  if (P.AspectRatio != 0 && P.TextAlignment == 2 && P.TextLayout == 2)
    FitRectInPlace(Integer(Round(1000 * P.AspectRatio)), 1000, bx, by, bw, bh, TZVFitOptions{.FillPercent = 100});
  // Finds the upright box whose turned form fits the given rectangle: the corners are turned,
  // fitted, and turned back around the same centre, and their bounds become the working box. The
  // turn itself is applied later, when the outline is drawn with BoxAngle.
  if (P.BoxAngle != 0) {
    TPoint c[4] = {{bx, by}, {bx + bw, by}, {bx + bw, by + bh}, {bx, by + bh}};
    const double cx = bx + bw / 2.0, cy = by + bh / 2.0;
    RotatePoints(c, 4, cx, cy, P.BoxAngle);
    FitIntPointsToRect(c, 3, 4, Left, Top, P.Right, P.Bottom, true);
    RotatePoints(c, 4, cx, cy, -P.BoxAngle);
    Integer x0, y0, x1, y1;
    IntPointsBounds(c, 3, 4, x0, y0, x1, y1);
    bx = x0, by = y0, bw = x1 - x0, bh = y1 - y0;
  }
  Integer hm = 0, vm = 0;
  // Margins are shares of the box, so they count just where a box can be seen. In mode 2 the box's
  // size is still unknown, and the margins are added to NaturalSize further down.
  if (P.DrawMode != 2 && (border || filled)) {
    hm = Integer(std::clamp<Int64>(Round(bw * P.HorzMargin), -(1 << 20), 1 << 20));
    vm = Integer(std::clamp<Int64>(Round(bh * P.VertMargin), -(1 << 20), 1 << 20));
  }

  std::u16string text = Utf8ToUtf16(P.Text);
  // Mode 2 measures without wrapping even when WordWrap is set, because the natural size is that
  // of the text on its own lines.
  const bool unwrapped = P.DrawMode == 2 || !P.WordWrap || (P.AutoSize && !P.WordWrap);
  TSize ts;
  const TRect wide{0, 0, 10000, 10000};
  TRect wrapRect{bx, by, bx + bw, by + bh};
  if (unwrapped) {
    MeasureIn(Canvas, text, wide, P.TextAngle, ts);
  } else {
    MeasureIn(Canvas, text, wrapRect, P.TextAngle, ts);
    // A zero size for text that is not empty is taken as not fitting the box. The text is measured
    // again with the same width and plenty of height, and bh takes the result so that the vertical
    // placement below uses the real height.
    if (ts.cx == 0 && ts.cy == 0 && !text.empty()) {
      wrapRect = TRect{bx, by, bx + bw, by + 10000};
      MeasureIn(Canvas, text, wrapRect, P.TextAngle, ts);
      bh = ts.cy;
    }
  }
  // Two zoomed pixels on either side of the text: 4 in total at scale 1. Half of it is added to tx
  // when upright text is drawn.
  const Integer pad = Integer(std::clamp<Int64>(Round(z * 2), 0, 1 << 20)) * 2;
  if (P.DrawMode != 2 && unwrapped && !text.empty()) {
    Integer avail = P.AvailableWidth;
    if (avail < 1) {
      avail = bw;
      if (std::fmod(P.TextAngle, 180.0) != 0) {
        // The longest stretch of the text's direction that the box holds.
        const double r = P.TextAngle * std::numbers::pi / 180, c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
        double len = 1e18;
        // The tests against 1e-9 skip a direction in which the text hardly moves. At 90 degrees
        // the cosine is practically zero and bh alone decides; at 30 degrees in a box of 200 by
        // 100, 200 / 0.866 = 231 and 100 / 0.5 = 200 give a length of 200.
        if (c > 1e-9) len = std::min(len, bw / c);
        if (s > 1e-9) len = std::min(len, bh / s);
        avail = Integer(Trunc(len));
      }
    }
    avail -= 2 * inset + hm;
    // Height is ignored when TextOverflow is 0, because cutting characters from a line makes it
    // shorter but not lower.
    auto fits = [&](const TSize& S) {
      if (avail < S.cx + pad) return false;
      if (P.TextOverflow != 0 && bh < S.cy) return false;
      return true;
    };
    if (!fits(ts)) {
      switch (P.TextOverflow) {
        case 0: {
          // Characters go from the end until the rest plus three dots fits, and blanks before the
          // dots go too. Each attempt is measured, so ts matches the text finally kept. When
          // nothing remains, the dots are left out as well and the size is zero.
          std::u16string t = text;
          for (;;) {
            DropLastChar(t);
            TrimRightBlanks(t);
            if (t.empty()) break;
            MeasureIn(Canvas, t + u"...", wide, P.TextAngle, ts);
            if (fits(ts)) break;
          }
          text = t.empty() ? std::u16string() : t + u"...";
          if (text.empty()) ts = TSize{};
          break;
        }
        case 1: {
          while (font && std::abs(font->Height()) > 7) {
            // A font height can be negative or positive, so the step goes towards zero from either
            // side: -12 becomes -11 and 12 becomes 11.
            font->SetHeight(font->Height() < 0 ? font->Height() + 1 : font->Height() - 1);
            MeasureIn(Canvas, text, wide, P.TextAngle, ts);
            if (fits(ts)) break;
          }
          if (!font || std::abs(font->Height()) <= 7) {
            text.clear();
            ts = TSize{};
          }
          break;
        }
        // Any other overflow setting shows no text at all when it does not fit; the box is still
        // drawn.
        default:
          text.clear();
          ts = TSize{};
      }
    }
  }
  // These are target pixels after zooming and any shortening, so the caller learns what was really
  // used. DrawLineLayerContent takes its DrawnLabel from DrawnText.
  P.TextSize = ts;
  P.FontHeight = font ? font->Height() : 0;
  P.DrawnText = Utf16ToUtf8(text);

  // The text's extent as it stands at its angle.
  const double ra = P.TextAngle * std::numbers::pi / 180;
  const double ca = std::fabs(std::cos(ra)), sa = std::fabs(std::sin(ra));
  const Integer tw = ts.cx + pad, th = ts.cy;
  Integer ew = tw, eh = th;
  if (std::fmod(P.TextAngle, 180.0) != 0) {
    // The upright rectangle that holds the turned text: 100 by 20 at 30 degrees needs 86.6 + 10,
    // about 97 wide, and 50 + 17.3, about 67 high. Placement below uses this extent, not the flat
    // one.
    ew = Integer(Round(ca * tw + sa * th));
    eh = Integer(Round(sa * tw + ca * th));
  }
  if (P.DrawMode == 2) {
    double w = ew + 3.0 * inset + 2.0 * hm, h = eh + 2.0 * inset + 2.0 * vm;
    if (border || filled) {
      // The margin is a share of the width reached so far and counts on both sides: a HorzMargin
      // of 0.05 on 200 pixels at scale 1 adds 20. hm and vm are zero in this mode, so nothing is
      // counted twice.
      w += double(Round(P.HorzMargin * 2 * w * sx));
      h += double(Round(P.VertMargin * 2 * h * sy));
    }
    // Shapes other than the two rectangles can cut into the corners of the text's area, so they
    // get one more letter's width and height.
    if (P.BorderShape != zvshRectangle && P.BorderShape != zvshRoundRectangle && Canvas) {
      w += Canvas->TextWidth(std::u16string(u"W"));
      h += Canvas->TextHeight(std::u16string(u"W"));
    }
    P.NaturalSize = TSize{Integer(Round(w)) + 1, Integer(Round(h)) + 1};
  }

  Integer tx, ty;
  switch (P.TextAlignment) {
    case 0: tx = bx + inset + hm; break;
    case 1: tx = bx + bw - ew - inset - hm; break;
    default: tx = bx + (bw - ew) / 2;
  }
  switch (P.TextLayout) {
    case 0: ty = by + inset + vm; break;
    case 1: ty = by + bh - eh - inset - vm; break;
    default: ty = by + (bh - eh) / 2;
  }
  // Reported in layer units, unlike TextSize above: the position and extent are divided by the
  // scales.
  P.TextRect = TRect{Integer(Round(tx / sx)), Integer(Round(ty / sy)), Integer(Round((tx + ew) / sx)),
                     Integer(Round((ty + eh) / sy))};

  if (P.DrawMode != 0 && P.DrawMode != 1) return;
  if (border || filled) {
    // These three shapes look the same after a half turn, so a BoxAngle that is a multiple of 180
    // can take the direct route. Other shapes, angles or ratios need the outline's points.
    const bool boxShape = P.BorderShape == zvshEllipse || P.BorderShape == zvshRectangle ||
                          P.BorderShape == zvshRoundRectangle;
    if (boxShape && std::fmod(P.BoxAngle, 180.0) == 0 && P.AspectRatio == 0) {
      DrawLayerBoxShape(Canvas, bx, by, bw, bh, P.BorderColor, P.BorderWidth, P.PenOpacity, P.FillColor, P.FillColor2,
                        P.FillGradient, P.FillOpacity, sx, sy, P.BorderShape, P.AntiAlias);
    } else if (P.Outline && P.Points) {
      // The polygon is made once and kept in P.Outline, so later calls with the same buffer reuse
      // it. Its square of 1000 is stretched to the box afterwards; the box's proportions are
      // passed along for the shape's own details.
      if (P.Outline->Count == 0) {
        TZVShapePoints sp;
        Integer n = 0;
        try {
          GetShapePolygon(sp, n, P.BorderShape, 0, 0, 1000, 1000, 0, false, 0,
                          double(std::max(bw, 1)) / std::max(bh, 1));
        } catch (const std::exception&) {
          n = 0;
        }
        FillDPointBufferFromPoints(*P.Outline, sp.data(), n - 1);
      }
      if (P.Outline->Count > 0)
        DrawLayerOutline(Canvas, bx, by, bw, bh, sx, sy, P.Outline->Items.get(), P.Outline->Count, true, *P.Points,
                         P.BorderColor, P.BorderWidth, P.PenOpacity, P.FillColor, P.FillColor2, P.FillGradient,
                         P.FillOpacity, P.AntiAlias, Integer(Round(P.BoxAngle)), P.AspectRatio, P.DrawMode);
    }
  }
  if (!text.empty()) {
    // The canvas draws its text with the brush, so the text colour goes there. This must follow
    // the drawing of the box, which sets the same brush to the fill colour.
    if (P.Font) Canvas->Brush()->SetColor(P.Font->Color());
    Canvas->Brush()->SetStyle(bsSolid);
    if (P.TextAngle == 0) {
      TSize ignored;
      // Wrapped text must be drawn with the width it was measured with, or its lines would break
      // elsewhere. Unwrapped text gets one pixel of slack against rounding.
      const Integer w = unwrapped ? tw + 1 : std::max(1, Integer(wrapRect.Right - wrapRect.Left));
      Canvas->DrawOrMeasureText(text, tx + pad / 2, ty, w, std::max(th, 1) + 1, false, ignored);
    } else {
      Canvas->DrawTextInBoxRotated(text, tx, ty, ew + 1, eh + 1, -P.TextAngle);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Line ends

namespace {

// The end shape's points in target pixels (Count 0 for circle and dot, whose square's corners
// are the first two points), drawn when Draw is set.
void LineEndShape(TZVCanvas* Canvas, bool Draw, Integer OtherX, Integer OtherY, Integer EndX, Integer EndY,
                  TZVLineEndShape Shape, Integer Size, double ScaleX, double ScaleY, TZVLineEndGeometry& G) {
  // Cleared before any test, so a call that draws nothing still returns a geometry with the
  // shape's kind and no points.
  G = TZVLineEndGeometry{};
  G.Shape = Shape;
  const Integer s = Integer(Round(std::min(ScaleX, ScaleY) * Size));
  // Shapes under two pixels are left out: a Size of 10 at a scale of 0.1 comes to 1. Values beyond
  // the known shapes, which could come from stored data, are refused here too.
  if (s < 2 || Shape == zvleNone || Shape >= kZVLineEndShapeCount) return;
  const double theta = LineAngleRadians(EndX, EndY, OtherX, OtherY);
  // "back" runs from the end towards the other point; "across" is perpendicular to it.
  const double bx = std::cos(theta), by = -std::sin(theta);
  const double nx = -by, ny = bx;
  // Gives a target pixel from distances along and across the line. With the end at (100,50) and
  // the other point to its left, back is (-1,0) and across (0,-1), so at(10, 3) is (90,47). The
  // shapes below thus turn with the line without further trigonometry.
  auto at = [&](double Back, double Across) {
    return TPoint{Integer(Round(EndX + Back * bx + Across * nx)), Integer(Round(EndY + Back * by + Across * ny))};
  };
  std::array<TPoint, 4> p{};
  Integer n = 0;
  switch (Shape) {
    case zvleArrow:
      // The tip lies on the end point and the base s behind it: for s = 20 the base reaches 6
      // pixels to either side. The reverse arrow swaps this, with its base on the end point.
      p = {at(0, 0), at(s, 0.3 * s), at(s, -0.3 * s)};
      n = 3;
      if (Draw) Canvas->Polygon(p.data(), 2);
      break;
    case zvleArrow2:
      p = {at(s, 0.4 * s), at(0, 0), at(s, -0.4 * s)};
      n = 3;
      if (Draw) Canvas->Polyline(p.data(), 2);
      break;
    case zvleReverseArrow:
      p = {at(0, 0.3 * s), at(0, -0.3 * s), at(s, 0)};
      n = 3;
      if (Draw) Canvas->Polygon(p.data(), 2);
      break;
    case zvleDiamond:
      // The diamond is centred on the end point, so half of it reaches beyond the line's end;
      // RoomOf keeps space for that.
      p = {at(s / 2.0, 0), at(0, s / 2.0), at(-s / 2.0, 0), at(0, -s / 2.0)};
      n = 4;
      if (Draw) Canvas->Polygon(p.data(), 3);
      break;
    case zvleBar:
      p = {at(0, s / 2.0), at(0, -s / 2.0)};
      n = 2;
      if (Draw) Canvas->Polyline(p.data(), 1);
      break;
    case zvleCircle: {
      const Integer r = s / 2;
      p[0] = TPoint{EndX - r, EndY - r};
      p[1] = TPoint{EndX + r, EndY + r};
      if (Draw) Canvas->Ellipse(p[0].X, p[0].Y, p[1].X, p[1].Y);
      break;
    }
    case zvleDot: {
      const Integer r = s / 6;
      p[0] = TPoint{EndX - r, EndY - r};
      p[1] = TPoint{EndX + r, EndY + r};
      if (Draw) {
        // A dot is filled with the line's colour. The brush is put back because the line layer
        // draws its second end shape with the same brush and expects the fill colour there.
        TZVBrush* brush = Canvas->Brush();
        const TColor oldColor = brush->Color();
        const Byte oldStyle = brush->Style();
        brush->SetColor(Canvas->Pen()->Color());
        brush->SetStyle(bsSolid);
        Canvas->Ellipse(p[0].X, p[0].Y, p[1].X, p[1].Y);
        brush->SetColor(oldColor);
        brush->SetStyle(oldStyle);
      }
      break;
    }
    default: break;
  }
  G.Count = n;
  // A circle or dot reports a Count of 0, yet its two corners are stored all the same, converted
  // to layer units like the other points.
  const Integer kept = n > 0 ? n : 2;
  for (Integer i = 0; i < kept; ++i)
    G.Points[size_t(i)] = TPoint{Integer(Round(p[size_t(i)].X / ScaleX)), Integer(Round(p[size_t(i)].Y / ScaleY))};
}

}  // namespace

void DrawLineEndShape(TZVCanvas* Canvas, Integer OtherX, Integer OtherY, Integer EndX, Integer EndY,
                      TZVLineEndShape Shape, Integer Size, double ScaleX, double ScaleY,
                      TZVLineEndGeometry& Geometry) {
  // With a null canvas the geometry is computed and nothing is drawn.
  LineEndShape(Canvas, Canvas != nullptr, OtherX, OtherY, EndX, EndY, Shape, Size, ScaleX, ScaleY, Geometry);
}

void DrawLineEndShapeListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TZVLineEndShape Shape,
                              TColor PenColor, TColor BrushColor, bool ShowCaption) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  const Integer w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  // The sample is twice as wide as the row is high, less in a narrow list. In a row 20 high and
  // 200 wide, a is 40: with a caption the line ends 36 pixels from the left and the caption starts
  // at 44. A width of 10 or less gives no sample.
  const Integer a = std::min(2 * h, w - 10);
  const TColor pen = Enabled ? PenColor : clGrayText;
  const TColor brushColor = Enabled ? BrushColor : clGrayText;
  Integer x1 = Rect.Left + 6;
  const Integer x2 = ShowCaption ? Rect.Left + a - 4 : Rect.Right - 6;
  if (Shape == zvleCircle || Shape == zvleDiamond) x1 += a / 4;
  const Integer y = Rect.Top + h / 2;
  if (a > 0) {
    // The block ends the antialiased canvas's life before the caption is written through the plain
    // canvas it wraps.
    TZVCanvas c(Canvas, true, true);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetColor(pen);
    c.Pen()->SetWidth(1);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(brushColor);
    c.DrawLineD(x1, y, x2, y);
    TZVLineEndGeometry g;
    DrawLineEndShape(&c, x1, y, x2, y, Shape, a / 2 - 2, 1, 1, g);
  }
  if (ShowCaption) {
    const std::string caption = LineEndShapeCaption(Shape);
    // The list's canvas is used again for other rows, so the font colour and brush style changed
    // for this caption are put back. The clear brush keeps the text from painting its own
    // background.
    const TColor old = Canvas->Font()->Color();
    if (!Enabled) Canvas->Font()->SetColor(clGrayText);
    const TBrushStyle oldStyle = Canvas->Brush()->Style();
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->TextOut(Rect.Left + a + 4, Rect.Top + (h - Canvas->TextHeight(caption)) / 2, caption);
    Canvas->Brush()->SetStyle(oldStyle);
    Canvas->Font()->SetColor(old);
  }
}

// ---------------------------------------------------------------------------------------------
// Measurements

namespace {
std::string UnitName(TZVUnits Units) {
  const TZVMeasureUnits& names = GetGlobalSettings()->MeasureUnitNames;
  // The cast makes a negative value huge, so one test catches both ends of the range; an unknown
  // unit gives an empty name.
  return size_t(Units) < names.size() ? names[size_t(Units)] : std::string();
}
}  // namespace

double MeasureLineLength(const TZVDPoint& P1, const TZVDPoint& P2, TZVUnits Units, double DpiX, double DpiY) {
  double px = 1, py = 1;
  GetPixelSizeInUnit(Units, px, py, DpiX, DpiY);
  const double dx = std::fabs(P2.X - P1.X) * px, dy = std::fabs(P2.Y - P1.Y) * py;
  return std::sqrt(dx * dx + dy * dy);
}

void MeasureLengthText(const TZVDPoint& P1, const TZVDPoint& P2, TZVUnits Units, double DpiX, double DpiY,
                       std::string& Text) {
  Text = FormatMeasure(GetGlobalSettings()->MeasureDecimals, true, MeasureLineLength(P1, P2, Units, DpiX, DpiY)) +
         " " + UnitName(Units);
}

double MeasureArea(const TRect& Rect, TZVUnits Units, bool Ellipse, double DpiX, double DpiY, double ZoomX,
                   double ZoomY) {
  double px = 1, py = 1;
  GetPixelSizeInUnit(Units, px, py, DpiX, DpiY);
  if (ZoomX <= 0) ZoomX = 1;
  if (ZoomY <= 0) ZoomY = 1;
  // The corners may come in either order. Converting to double before subtracting avoids integer
  // overflow, and the zoom is divided out so that the area does not change with the view.
  const double w = std::abs(double(Rect.Right) - Rect.Left) * px / ZoomX;
  const double h = std::abs(double(Rect.Bottom) - Rect.Top) * py / ZoomY;
  // The ellipse that fills the rectangle: 4 by 2 units gives 2 * 1 * pi = 6.28, against 8 for the
  // rectangle.
  return Ellipse ? (w / 2) * (h / 2) * std::numbers::pi : w * h;
}

void MeasureAreaText(const TRect& Rect, TZVUnits Units, bool Ellipse, double DpiX, double DpiY, double ZoomX,
                     double ZoomY, std::string& Text) {
  // The two bytes at the end are the UTF-8 form of the superscript two, for square units.
  Text = FormatMeasure(GetGlobalSettings()->MeasureDecimals, true,
                       MeasureArea(Rect, Units, Ellipse, DpiX, DpiY, ZoomX, ZoomY)) +
         " " + UnitName(Units) + "\xC2\xB2";
}

// ---------------------------------------------------------------------------------------------
// The line layer

namespace {

// How far an end shape reaches from the end point, in the line's own directions; marginsFor turns
// this into horizontal and vertical room.
struct TShapeRoom {
  double Along = 0, Across = 0;
};

TShapeRoom RoomOf(TZVLineEndShape Shape, double Size, double HalfLine) {
  switch (Shape) {
    case zvleArrow: case zvleArrow2: case zvleReverseArrow: return {Size + HalfLine, Size / 2};
    case zvleCircle: case zvleDiamond: return {Size, Size};
    case zvleDot: return {Size / 3, Size / 3};
    case zvleBar: return {HalfLine, Size};
    default: return {HalfLine, HalfLine};
  }
}

}  // namespace

// Lays out the line so that it, its end shapes and its label fit the box. The label is measured
// first, because its size shortens the line; then the ends are found, the shapes drawn, and the
// label drawn last. Mode 2 stops after computing NeededSize, and modes other than 0 and 1 place
// everything without drawing.
void DrawLineLayerContent(TZVCanvas* Canvas, Integer Left, Integer Top, TZVLineDrawParams& P) {
  TCanvasModeKeeper keep(Canvas);
  const bool drawing = P.DrawMode == 0 || P.DrawMode == 1;
  if (drawing) Canvas->SetSmoothingMode(P.AntiAlias ? 5 : 2);
  const double sx = P.ScaleX > 0 ? P.ScaleX : 1, sy = P.ScaleY > 0 ? P.ScaleY : 1;
  const double z = std::min(sx, sy);
  Integer theta = P.Angle;
  NormalizeAngle360Int(theta);
  const double rad = theta * std::numbers::pi / 180, ct = std::cos(rad), st = std::sin(rad);
  const Integer lw = (P.LineWidth == 0 || IsNone(P.LineColor)) ? 0
                                                                 : std::max<Integer>(1, Integer(Round(z * P.LineWidth)));
  const double shapeSize = P.LineShapeSize * z;
  // Stays at -1 by -1 unless mode 2 fills it in.
  P.NeededSize = TSize{-1, -1};
  P.ShapesDropped = false;

  // The label: positions 5 and 6 pick the side that keeps the text upright.
  Byte pos = P.LabelPosition;
  const bool autoSide = pos == 5 || pos == 6;
  if (autoSide) {
    // At 45 degrees position 5 becomes 3, at 180 it becomes 4. The limits 91 and 270 must agree
    // with the test that turns the label by 180 degrees below, or the label would change sides
    // without being turned.
    const bool low = theta < 91 || theta > 270;
    pos = Byte(pos == 5 ? (low ? 3 : 4) : (low ? 4 : 3));
  }
  const bool inLine = pos == 3 || pos == 4;
  // Points left from an earlier call give a ruler its length; both at (0,0) count as not yet set.
  const bool prevPoints = P.StartPoint && P.EndPoint && !(*P.StartPoint == TZVDPoint{} && *P.EndPoint == TZVDPoint{});
  std::string label = P.LabelText;
  if (P.IsRuler) {
    if (prevPoints) {
      MeasureLengthText(*P.StartPoint, *P.EndPoint, P.RulerUnits, P.DpiX, P.DpiY, label);
    } else if (P.RequestedLength > 0) {
      MeasureLengthText(TZVDPoint{}, TZVDPoint{P.RequestedLength, 0}, P.RulerUnits, P.DpiX, P.DpiY, label);
    } else {
      // With no length known, the longer text of 1000 pixels and of zero reserves the room. The
      // real text is made further down from the final ends.
      std::string a, b;
      MeasureLengthText(TZVDPoint{}, TZVDPoint{1000, 0}, P.RulerUnits, P.DpiX, P.DpiY, a);
      MeasureLengthText(TZVDPoint{}, TZVDPoint{}, P.RulerUnits, P.DpiX, P.DpiY, b);
      label = a.size() >= b.size() ? a : b;
    }
  }
  const bool hasLabel = pos >= 1 && pos <= 4 && !label.empty();
  TZVTextBoxParams tb;
  tb.DrawMode = 2;
  tb.Points = P.Points;
  tb.Outline = P.Outline;
  tb.BorderShape = P.BorderShape;
  tb.AntiAlias = P.LayerAntiAlias;
  tb.VertMargin = P.VertMargin;
  tb.HorzMargin = P.HorzMargin;
  tb.FillOpacity = P.FillOpacity;
  tb.FillGradient = P.FillGradient;
  tb.FillColor2 = P.FillColor2;
  tb.FillColor = IsNone(P.FillColor) ? clWhite : P.FillColor;
  tb.PenOpacity = P.PenOpacity;
  tb.BorderWidth = P.BorderWidth;
  tb.BorderColor = P.BorderColor;
  tb.TextOverflow = P.TextOverflow;
  tb.TextAlignment = P.LabelAlignment;
  tb.TextLayout = 2;
  tb.Font = P.Font;
  tb.ScaleX = sx;
  tb.ScaleY = sy;
  // A label along the line turns with it and has no box of its own, so border and fill are taken
  // away and the text is centred. Between 91 and 270 degrees it would stand on its head, hence the
  // half turn.
  if (inLine) {
    tb.TextAngle = theta;
    if (autoSide && theta >= 91 && theta <= 270) tb.TextAngle -= 180;
    tb.BorderColor = clZVNone;
    tb.BorderWidth = 0;
    tb.FillColor = clZVNone;
    tb.FillColor2 = clZVNone;
    tb.TextAlignment = 2;
  }
  // While sizing to a requested length an in-line label needs only its height.
  tb.Text = (P.DrawMode == 2 && P.RequestedLength > 0 && inLine) ? std::string("|") : label;
  TSize labelSize{0, 0}, labelUnrotated{0, 0};
  if (hasLabel) {
    tb.Right = Left + 10000;
    tb.Bottom = Top + 10000;
    DrawTextBox(Canvas, Left, Top, tb);
    labelSize = tb.NaturalSize;
    labelUnrotated = labelSize;
    if (theta % 180 != 0 && inLine) {
      // The natural size of turned text is its upright extent, which says nothing of its
      // thickness. A flat copy is measured for that, leaving the angle in tb as it is.
      TZVTextBoxParams flat = tb;
      flat.TextAngle = 0;
      DrawTextBox(Canvas, Left, Top, flat);
      labelUnrotated = flat.NaturalSize;
    }
  }

  // The room that the end shapes and the label need around the line's ends.
  const double halfLine = lw / 2.0;
  // Projects the room along and across the line onto the two axes. A horizontal line with an arrow
  // of 20 and a width of 2 needs 21 at the sides and 10 above and below. The larger need of the
  // two ends counts for both, which keeps the line centred in its box.
  auto marginsFor = [&](bool WithShapes, double& Mx, double& My) {
    Mx = My = halfLine;
    for (TZVLineEndShape s : {P.LineStartShape, P.LineEndShape}) {
      const TShapeRoom r = RoomOf(WithShapes ? s : zvleNone, shapeSize, halfLine);
      Mx = std::max(Mx, std::fabs(ct) * r.Along + std::fabs(st) * r.Across);
      My = std::max(My, std::fabs(st) * r.Along + std::fabs(ct) * r.Across);
    }
    if (hasLabel && !inLine) {
      // A label beside an end is centred on the end point, so half its size must fit around it.
      Mx = std::max(Mx, labelSize.cx / 2.0);
      My = std::max(My, labelSize.cy / 2.0);
    } else if (hasLabel) {
      const double across = labelUnrotated.cy + lw;
      Mx = std::max(Mx, std::fabs(st) * across);
      My = std::max(My, std::fabs(ct) * across);
    }
  };
  double mx, my;
  marginsFor(true, mx, my);

  if (P.DrawMode == 2) {
    double len = P.RequestedLength > 0 ? P.RequestedLength * z : 0;
    if (len <= 0) {
      // Without a length of its own the line keeps the one the box gives it.
      const double hw = std::max(0.0, P.Width / 2.0 - mx), hh = std::max(0.0, P.Height / 2.0 - my);
      // t is half the line's length, limited by each axis in turn. The tests against 1e-9 leave
      // out the axis along which the line does not extend.
      double t = 1e18;
      if (std::fabs(ct) > 1e-9) t = std::min(t, hw / std::fabs(ct));
      if (std::fabs(st) > 1e-9) t = std::min(t, hh / std::fabs(st));
      len = 2 * t;
    }
    const double w = std::fabs(ct) * len + 2 * mx, h = std::fabs(st) * len + 2 * my;
    // The reverse of the layout below: a horizontal line of 100 with margins 21 and 10 at scale 1
    // needs 142 by 20. That box yields 142 / 2 - 21 = 50 for each half, so the length comes out as
    // 100 again.
    P.NeededSize = TSize{Integer(Round(w / sx)), Integer(Round(h / sy))};
    P.DrawnLabel = label;
    return;
  }

  TZVLineEndShape startShape = P.LineStartShape, endShape = P.LineEndShape;
  // A pixel of slack: a box sized to the line holds exactly its room.
  if (P.Width - 2 * mx < -1 || P.Height - 2 * my < -1) {
    // Both shapes go when they and the label do not fit.
    if (startShape != zvleNone || endShape != zvleNone) P.ShapesDropped = true;
    // Local copies are changed, so the caller's settings survive, and ShapesDropped tells it what
    // happened. The margins must be computed again to give the freed room to the line.
    startShape = endShape = zvleNone;
    marginsFor(false, mx, my);
  }
  const double cx = Left + P.Width / 2.0, cy = Top + P.Height / 2.0;
  const double hw = std::max(0.0, P.Width / 2.0 - mx), hh = std::max(0.0, P.Height / 2.0 - my);
  double t = 1e18;
  if (std::fabs(ct) > 1e-9) t = std::min(t, hw / std::fabs(ct));
  if (std::fabs(st) > 1e-9) t = std::min(t, hh / std::fabs(st));
  // A requested length can shorten the line but not push it out of the box.
  if (P.RequestedLength > 0) t = std::min(t, P.RequestedLength * z / 2);
  // Y grows downwards, so the sine is subtracted at the end point: angle 0 points right and 90
  // points up.
  const TZVDPoint s{cx - t * ct, cy + t * st}, e{cx + t * ct, cy - t * st};
  const Integer x1 = Integer(Round(s.X)), y1 = Integer(Round(s.Y)), x2 = Integer(Round(e.X)), y2 = Integer(Round(e.Y));

  if (drawing) {
    TZVPen* pen = Canvas->Pen();
    if (lw > 0) {
      pen->SetStyle(psSolid);
      pen->SetColor(P.LineColor);
      pen->SetWidth(float(lw));
    } else {
      pen->SetStyle(psClear);
    }
    // Mitred corners on the end shapes, as SVG and PDF readers draw them.
    pen->SetLineJoin(0);
    pen->SetTransparency(255);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->Brush()->SetGradient(0, 0, 0);
    if (lw > 0) Canvas->DrawLineD(s.X, s.Y, e.X, e.Y);
    // The brush is set after the line because the end shapes are filled with it; LineEndShape
    // itself sets no fill except for the dot.
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(IsNone(P.LineFillColor) ? clWhite : P.LineFillColor);
    Canvas->Brush()->SetTransparency(255);
  }
  TZVLineEndGeometry gs, ge;
  // The other end is passed first, so each shape's back direction runs into the line.
  LineEndShape(Canvas, drawing, x2, y2, x1, y1, startShape, P.LineShapeSize, sx, sy, gs);
  LineEndShape(Canvas, drawing, x1, y1, x2, y2, endShape, P.LineShapeSize, sx, sy, ge);
  if (P.StartGeometry) *P.StartGeometry = gs;
  if (P.EndGeometry) *P.EndGeometry = ge;

  // The label beside an end or along the line.
  P.DrawnLabel.clear();
  TRect labelRect{0, 0, 0, 0};
  TPoint labelPoint{0, 0};
  if (hasLabel) {
    const double lineLen = std::hypot(e.X - s.X, e.Y - s.Y);
    // The ruler's text now comes from the ends actually drawn, converted to layer pixels, and
    // replaces the estimate used for the room.
    if (P.IsRuler) MeasureLengthText(TZVDPoint{s.X / sx, s.Y / sy}, TZVDPoint{e.X / sx, e.Y / sy}, P.RulerUnits,
                                     P.DpiX, P.DpiY, label);
    tb.Text = label;
    tb.Right = Left + 10000;
    tb.Bottom = Top + 10000;
    // tb is still in mode 2 here, so this call measures the final text and draws nothing.
    DrawTextBox(Canvas, Left, Top, tb);
    const Integer W = tb.NaturalSize.cx, H = tb.NaturalSize.cy;
    Integer x, y;
    if (inLine) {
      // The distance from the line's centre to the label's centre. With a text 20 high and a line
      // of 2, d is 12: on a horizontal line position 3 puts the label 12 pixels above and position
      // 4 below.
      Integer d = Integer(Round(labelUnrotated.cy / 2.0 + lw));
      if (pos == 4) d = -d;
      x = std::min(x1, x2) + (std::abs(x2 - x1) - W) / 2 + Integer(Trunc(std::sin(-rad) * d));
      y = std::min(y1, y2) + (std::abs(y2 - y1) - H) / 2 - Integer(Trunc(std::cos(-rad) * d));
      // The label may take nine tenths of the line; anything longer is handled by the TextOverflow
      // setting in DrawTextBox.
      tb.AvailableWidth = Integer(Trunc(0.9 * lineLen));
    } else {
      // Position 1 sits on the start point, 2 on the end point.
      const bool onEnd = pos == 2;
      const bool endLeft = theta >= 90 && theta <= 269;  // the end point lies left of the start
      const bool endTop = theta < 180;
      const bool left = onEnd ? endLeft : !endLeft;
      const bool top = onEnd ? endTop : !endTop;
      x = left ? std::min(x1, x2) - W / 2 : std::max(x1, x2) - Integer(std::ceil(W / 2.0));
      y = top ? std::min(y1, y2) - H / 2 : std::max(y1, y2) - Integer(std::ceil(H / 2.0));
      // The right edge is corrected first and the left one last, so a label wider than the box
      // starts at the box's left edge.
      x = std::min(x, Left + P.Width - W);
      x = std::max(x, Left);
      if (y < Top) y = Top;
      else if (y + H > Top + P.Height) y = Top + P.Height - H;
    }
    // From here tb follows the caller's mode, and its box is the measured size at the final place.
    tb.DrawMode = P.DrawMode;
    tb.Right = x + W;
    tb.Bottom = y + H;
    DrawTextBox(Canvas, x, y, tb);
    P.DrawnLabel = tb.DrawnText;
    labelRect = TRect{Integer(Round(x / sx)), Integer(Round(y / sy)), Integer(Round((x + W) / sx)),
                      Integer(Round((y + H) / sy))};
    labelPoint = TPoint{tb.TextRect.Left, tb.TextRect.Top};
  }
  if (P.LabelRect) *P.LabelRect = labelRect;
  if (P.LabelPoint) *P.LabelPoint = labelPoint;
  if (P.StartPoint) *P.StartPoint = TZVDPoint{s.X / sx, s.Y / sy};
  if (P.EndPoint) *P.EndPoint = TZVDPoint{e.X / sx, e.Y / sy};
  // Written after the label, because tb shares this buffer and a shaped label box stores its
  // outline in it. A copy drawn at another size leaves the layer's stored points alone.
  if (P.Points && !(P.DrawMode == 1 && (sx != 1 || sy != 1))) {
    SetDPointBufferCount(*P.Points, 2);
    (*P.Points)[0] = TZVDPoint{s.X / sx, s.Y / sy};
    (*P.Points)[1] = TZVDPoint{e.X / sx, e.Y / sy};
  }
}

// ---------------------------------------------------------------------------------------------
// The angle layer

std::string FormatAngleLabel(const std::string& Template, const std::string& AngleText) {
  // The text is put in by hand and not through a printf call, so other percent signs in the
  // template stay as they are. The first %s alone is replaced: "A = %s" with "45" gives "A = 45".
  const size_t at = Template.find("%s");
  if (at == std::string::npos) return Template;
  return Template.substr(0, at) + AngleText + Template.substr(at + 2);
}

TRect DrawAngleLayerContent(TZVCanvas* Canvas, TZVAngleDrawParams& P) {
  TCanvasModeKeeper keep(Canvas);
  const bool drawing = P.DrawMode == 0 || P.DrawMode == 1;
  Canvas->SetSmoothingMode(P.AntiAlias ? 5 : 2);
  Canvas->SetTextRenderingHint(P.AntiAlias ? 4 : 2);
  // Counts the points set so far: a coordinate below -999999 marks one that is missing, and
  // counting stops there. Two points draw one arm; the arc and the label need three.
  Integer n = 0;
  while (n < 3 && P.Points[size_t(n)].X >= -999999 && P.Points[size_t(n)].Y >= -999999) ++n;
  // The mean of both scales sets the width, and a visible line keeps at least one pixel: width 1
  // at 0.5 is raised to 1.
  const double lwd = P.LineWidth < 1 ? 0 : std::max((P.ScaleX + P.ScaleY) * P.LineWidth / 2, 1.0);
  if (drawing && n >= 2) {
    TZVPen* pen = Canvas->Pen();
    pen->SetStyle(lwd > 0 ? Byte(psSolid) : Byte(psClear));
    pen->SetColor(P.LineColor);
    pen->SetWidth(float(lwd));
    pen->SetLineJoin(2);
    pen->SetTransparency(255);
    Canvas->Brush()->SetStyle(bsClear);
    // Arms reaching far past the target are cut to it first, as outlines are.
    std::vector<TZVDPoint> arms;
    for (Integer i = 0; i < n; ++i)
      arms.push_back(TZVDPoint{double(P.Points[size_t(i)].X), double(P.Points[size_t(i)].Y)});
    if (!DrawCutOutline(Canvas, arms, false, 6.0 * lwd + 8)) Canvas->Polyline(P.Points.data(), n - 1);
  }
  if (P.OutPoints && !(P.DrawMode == 1 && (P.ScaleX != 1 || P.ScaleY != 1))) {
    SetDPointBufferCount(*P.OutPoints, n);
    for (Integer i = 0; i < n; ++i)
      (*P.OutPoints)[i] = TZVDPoint{P.Points[size_t(i)].X / P.ScaleX, P.Points[size_t(i)].Y / P.ScaleY};
  }
  Integer minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (n > 0) IntPointsBounds(P.Points.data(), n - 1, n, minX, minY, maxX, maxY);
  TRect bounds{minX, minY, maxX, maxY};
  P.ShownAngle = 0;
  P.DrawnLabel.clear();
  P.ArcRadius = 0;
  P.LabelFontHeight = 0;
  if (n == 3) {
    const TPoint& a0 = P.Points[0];
    const TPoint& v = P.Points[1];
    const TPoint& a2 = P.Points[2];
    double angle = RadiansToDegrees(double(AngleAtVertex(a0.X, a0.Y, v.X, v.Y, a2.X, a2.Y)));
    bool turned = false;
    // Mode 1 takes the angle on the other side, mode 2 the one up to 180 degrees, mode 3 the one
    // from 180 up. A measured 270 shows as 90 in mode 2, and a measured 90 as 270 in mode 3.
    switch (P.AngleMode) {
      case 1: turned = true; break;
      case 2: turned = angle >= 180; break;
      case 3: turned = angle < 180; break;
      default: break;
    }
    if (turned) angle = 360 - angle;
    // While measuring, a wide stand-in keeps room for any angle's label.
    P.ShownAngle = P.DrawMode > 1 ? 888.888888 : angle;
    // A quarter of the shorter arm keeps the arc between both arms: lengths of 100 and 60 give 25
    // and 15, so the radius is 15.
    const Integer r = Integer(std::min(Trunc(PointDistance(v.X, v.Y, a2.X, a2.Y)) / 4,
                                       Trunc(PointDistance(v.X, v.Y, a0.X, a0.Y)) / 4));
    P.ArcRadius = r;
    if (drawing && r > 0 && lwd > 0) {
      // Swapping the two end points makes the arc cover the other side, matching the angle that
      // the label shows.
      if (turned) Canvas->Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, a2.X, a2.Y, a0.X, a0.Y);
      else Canvas->Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, a0.X, a0.Y, a2.X, a2.Y);
    }
    const std::string text =
        FormatAngleLabel(P.LabelText, FormatMeasure(P.DecimalPlaces, true, P.ShownAngle));
    TFont* font = Canvas->GetFont();
    if (font && !text.empty()) {
      if (P.Font) font->Assign(*P.Font);
      font->SetHeight(Integer(Round(font->Height() * std::min(P.ScaleX, P.ScaleY))));
      const std::u16string w = Utf8ToUtf16(text);
      TSize ts;
      Canvas->MeasureTextRotated(w, 0, ts);
      const Int64 bw = Int64(maxX) - minX, bh = Int64(maxY) - minY;
      // The label shrinks just when it is both wider and higher than the arc's radius and the
      // arms' bounds. A text of 80 by 20 over bounds of 40 by 10 gets a factor of 0.5, and is then
      // measured again.
      if (ts.cx > 0 && ts.cy > 0 && std::max<Int64>(r, bw) < ts.cx && std::max<Int64>(r, bh) < ts.cy) {
        const double k = std::min(double(bh) / ts.cy, double(bw) / ts.cx);
        font->SetHeight(-std::abs(Integer(Round(font->Height() * k))));
        Canvas->MeasureTextRotated(w, 0, ts);
      }
      P.LabelFontHeight = font->Height();
      // Very flat arms can bring the factor, and with it the height, down to 0; the label is then
      // left out.
      if (font->Height() != 0) {
        const TPoint at{v.X, v.Y + ts.cy / 3};
        if (P.LabelPoint) *P.LabelPoint = at;
        P.DrawnLabel = text;
        if (drawing) {
          TSize ignored;
          Canvas->DrawOrMeasureText(w, at.X, at.Y, ts.cx + 1, ts.cy + 1, false, ignored);
        }
        // The label widens the returned area even when nothing is drawn, so the caller can reserve
        // room for it.
        bounds.Left = std::min(bounds.Left, at.X);
        bounds.Top = std::min(bounds.Top, at.Y);
        bounds.Right = std::max(bounds.Right, at.X + ts.cx);
        bounds.Bottom = std::max(bounds.Bottom, at.Y + ts.cy);
      }
    }
  }
  // Half the pen's width lies outside the points, rounded up, plus one pixel for antialiased
  // edges: a width of 5 at scale 1 gives 3 + 1 = 4.
  const Integer grow = Integer(std::clamp<Int64>(Trunc(std::ceil(P.LineWidth * std::min(P.ScaleX, P.ScaleY) * 0.5)), 0, 1 << 20)) + 1;
  return TRect{bounds.Left - grow, bounds.Top - grow, bounds.Right + grow, bounds.Bottom + grow};
}

// ---------------------------------------------------------------------------------------------
// Formatted text in a shaped box

void DrawRichTextBox(TZVCanvas* Canvas, Integer Left, Integer Top, TZVTextBoxParams& P, TZVRichTextBox* RichEdit,
                     bool DrawText) {
  TCanvasModeKeeper keep(Canvas);
  Canvas->SetTextRenderingHint(P.AntiAlias ? 4 : 2);
  const double sx = P.ScaleX > 0 ? P.ScaleX : 1, sy = P.ScaleY > 0 ? P.ScaleY : 1;
  const double z = std::min(sy, sx);
  // This is written into P, so the caller sees white afterwards in place of no colour.
  if (IsNone(P.FillColor)) P.FillColor = clWhite;
  const bool border = !IsNone(P.BorderColor) && P.BorderWidth >= 1;
  const Integer inset = border ? Integer(std::clamp<Int64>(Round(z * (double(P.BorderWidth) + 3)), 0, 1 << 20)) : 0;
  Integer bx = Left, by = Top, bw = P.Right - Left, bh = P.Bottom - Top;
  if (P.AspectRatio != 0 && P.TextAlignment == 2 && P.TextLayout == 2)
    FitRectInPlace(Integer(Round(1000 * P.AspectRatio)), 1000, bx, by, bw, bh, true, true, true, true, 100, false);
  Integer hm = 0, vm = 0;
  if (P.DrawMode != 2) {
    hm = Integer(std::clamp<Int64>(Round(bw * P.HorzMargin), -(1 << 20), 1 << 20));
    vm = Integer(std::clamp<Int64>(Round(bh * P.VertMargin), -(1 << 20), 1 << 20));
  }
  // The text is laid out unzoomed: the available width in layer pixels.
  const Integer avail = std::max(1, Integer(Trunc((bw - 2 * inset - 2 * hm) / sx)));
  Integer tw = avail, th = 0;
  if (RichEdit) {
    // Unwrapped text takes the width of its longest line; otherwise the width is fixed and just
    // the height is asked for. Without a RichEdit the height stays 0.
    if (P.DrawMode == 2 || (P.AutoSize && !RichEdit->WordWrap())) {
      tw = RichEdit->GetMaxLineWidth();
      th = RichEdit->GetRichTextHeight(nullptr, tw);
    } else {
      th = RichEdit->GetRichTextHeight(nullptr, avail);
    }
  }
  const Integer ew = Integer(Round(tw * sx)), eh = Integer(Round(th * sy));
  P.TextSize = TSize{ew, eh};
  if (P.DrawMode == 2) {
    double w = ew + 3.0 * inset + 2.0 * hm, h = eh + 2.0 * inset + 2.0 * vm;
    w += double(Round(P.HorzMargin * 2 * w * sx));
    h += double(Round(P.VertMargin * 2 * h * sy));
    if (P.BorderShape != zvshRectangle && P.BorderShape != zvshRoundRectangle) {
      w += Canvas->TextWidth(std::u16string(u"W"));
      h += Canvas->TextHeight(std::u16string(u"W"));
    }
    P.NaturalSize = TSize{Integer(Round(w)) + 1, Integer(Round(h)) + 1};
  }
  const Integer tx = bx + inset + hm;
  Integer ty;
  switch (P.TextLayout) {
    case 0: ty = by + inset + vm; break;
    case 1: ty = by + bh - eh - inset - vm; break;
    default: ty = by + (bh - eh) / 2;
  }
  // The area reaches to the bottom of the text when that is taller than the box, so the target is
  // not shortened to the box's height.
  const TRect target{tx, ty, bx + bw - inset - hm, std::max(ty + eh, by + bh - inset - vm)};
  P.TextRect = TRect{Integer(Round(target.Left / sx)), Integer(Round(target.Top / sy)),
                     Integer(Round(target.Right / sx)), Integer(Round(target.Bottom / sy))};
  if (P.DrawMode != 0 && P.DrawMode != 1) return;
  const bool boxShape =
      P.BorderShape == zvshEllipse || P.BorderShape == zvshRectangle || P.BorderShape == zvshRoundRectangle;
  if (boxShape && P.AspectRatio == 0) {
    DrawLayerBoxShape(Canvas, bx, by, bw, bh, P.BorderColor, P.BorderWidth, P.PenOpacity, P.FillColor, P.FillColor2,
                      P.FillGradient, P.FillOpacity, sx, sy, P.BorderShape, P.AntiAlias);
  } else if (P.Outline && P.Points) {
    if (P.Outline->Count == 0) {
      TZVShapePoints sp;
      Integer n = 0;
      try {
        GetShapePolygon(sp, n, P.BorderShape, 0, 0, 1000, 1000, 0, false, 0, double(std::max(bw, 1)) / std::max(bh, 1));
      } catch (const std::exception&) {
        n = 0;
      }
      // When the shape yields no polygon the outline stays empty, the box is skipped, and the text
      // is still drawn.
      if (n > 0) FillDPointBufferFromPoints(*P.Outline, sp.data(), n - 1);
    }
    if (P.Outline->Count > 0)
      DrawLayerOutline(Canvas, bx, by, bw, bh, sx, sy, P.Outline->Items.get(), P.Outline->Count, true, *P.Points,
                       P.BorderColor, P.BorderWidth, P.PenOpacity, P.FillColor, P.FillColor2, P.FillGradient,
                       P.FillOpacity, P.AntiAlias, 0, P.AspectRatio, P.DrawMode);
  }
  // Drawn last, on top of the box. The scales are passed on because the text was laid out in layer
  // pixels; with DrawText false the call draws the box alone.
  if (DrawText && RichEdit) RichEdit->DrawToDC(Canvas->Canvas(), target, 0, 0, sx, sy);
}
