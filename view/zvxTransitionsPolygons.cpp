// The transition routines that clip the new picture to polygons and circle sectors: diagonal
// wipes and sweeps, starbursts, arrows, bow ties, diagonal crosses, zigzags, diamonds, turning
// polygons and the clock-hand sweeps with and without a word.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "zvsettings.h"
#include "zvxTransitions.h"
#include "zvxTransitionsDraw.h"

// Builds a region from a polygon or circle sector for the current percentage, then copies a
// picture to the canvas through it; pixels outside the region stay as they were. DrawPolygonEffect
// scales the frame with ScaleRect and hands simple shapes straight to Through, while Zigzag and
// SweepEffect may lay down a full background first. No state is kept between calls, so the canvas
// must already hold the right background when a step begins.
TRegion TriangleRegion(const TPoint* Points) { return TRegion::CreatePolygon(Points, 3, WINDING); }

// HighIndex is the last index, not the count. Since y grows downwards, a positive angle turns
// clockwise on screen: pi/2 takes (CX + 10, CY) to (CX, CY + 10), straight below the centre.
void RotatePolygonPoints(TPoint* Points, Integer HighIndex, Integer CX, Integer CY, double Angle) {
  const double c = std::cos(Angle), s = std::sin(Angle);
  for (Integer i = 0; i <= HighIndex; ++i) {
    const double x = Points[i].X - CX, y = Points[i].Y - CY;
    Points[i] = TPoint{CX + Integer(Round(c * x - s * y)), CY + Integer(Round(s * x + c * y))};
  }
}

// The polygon is the centre plus Steps arc points, the last of them one step before EndAngle: 0 to
// pi/2 in 3 steps gives 0, 30 and 60 degrees.
TRegion PieRegion(Integer CX, Integer CY, Integer Radius, double StartAngle, double EndAngle, Integer Steps,
                  bool Sign) {
  // Steps divides the span below, and Sweep passes 0 at the start of an effect.
  if (Steps <= 0) Steps = 1;
  std::vector<TPoint> pts;
  pts.reserve(size_t(Steps) + 1);
  pts.push_back(TPoint{CX, CY});
  for (Integer i = 0; i < Steps; ++i) {
    const double t = StartAngle + i * (EndAngle - StartAngle) / Steps;
    const Integer dx = Integer(Round(Radius * std::cos(t))), dy = Integer(Round(Radius * std::sin(t)));
    // Sign false mirrors the point through the centre, the same as adding half a turn to its
    // angle.
    pts.push_back(Sign ? TPoint{CX + dx, CY + dy} : TPoint{CX - dx, CY - dy});
  }
  return TRegion::CreatePolygon(pts.data(), Integer(pts.size()), WINDING);
}

namespace {

constexpr double kPi = std::numbers::pi;

using zvtransitionhelpers::Alt;

TRegion Union(std::initializer_list<TRegion> Parts) { return UnionOfRegions(std::vector<TRegion>(Parts)); }

TRegion Tri(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3) {
  const TPoint p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  return TriangleRegion(p);
}

TRegion Poly(std::initializer_list<TPoint> Points) {
  std::vector<TPoint> p(Points);
  return TRegion::CreatePolygon(p.data(), Integer(p.size()), WINDING);
}

void Through(const TEffectArgs& A, Integer W, Integer H, const TRegion& Region, TBitmap* Picture = nullptr) {
  BlitThroughRegion(A.Canvas, W, H, Picture ? Picture : A.To, &Region);
}

void RotatingPolygon(const TEffectArgs& A, Integer W, Integer H, TPoint* Points, Integer Count, Integer CX, Integer CY,
                     bool Clockwise) {
  // 100 percent is one whole turn, so a polygon ends in the position it was built in; 25 percent
  // is a quarter turn.
  const double angle = A.Percent * kPi / 50;
  RotatePolygonPoints(Points, Count - 1, CX, CY, Clockwise ? angle : -angle);
  Through(A, W, H, TRegion::CreatePolygon(Points, Count, WINDING));
}

// Draws a toothed band across the middle. From the middle it grows and shows the new picture;
// otherwise it shrinks and shows the old one, so P runs backwards.
void Zigzag(TZVTransitionType Effect, const TEffectArgs& A) {
  const bool fromMiddle = Effect == zvttZigzagWipeFromHorizon || Effect == zvttZigzagWipeFromVerticalCenter;
  const bool horizon = Effect == zvttZigzagWipeFromHorizon || Effect == zvttZigzagWipeToHorizon;
  const Integer P = fromMiddle ? A.Percent : 100 - A.Percent;
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, P, W, H, SW, SH);
  const Integer cx = W / 2, cy = H / 2, k2 = Alt() ? 2 : 1;
  TPoint pts[24];
  if (horizon) {
    // The teeth swing m to either side and b is half the band's thickness. The MulDiv term makes
    // up for the teeth: with H = 1000, m = 100 and P = 100, b is 600, so the upper edge dips no
    // lower than 500 + 100 - 600 = 0 and the frame is covered.
    const Integer s = W / 10 * k2, m = H / 10 * k2, b = MulDiv(m, P, 100) + SH / 2;
    for (Integer k = 0; k < 12; ++k) {
      // The upper edge runs left to right and the lower edge right to left, so the 24 points go
      // once round the band without crossing.
      pts[k] = TPoint{k * s, k % 2 == 0 ? cy + m - b : cy - m - b};
      pts[23 - k] = TPoint{k * s, k % 2 == 0 ? cy + m + b : cy - m + b};
    }
  } else {
    const Integer s = H / 10 * k2, m = W / 10 * k2, b = MulDiv(m, P, 100) + SW / 2;
    for (Integer k = 0; k < 12; ++k) {
      pts[k] = TPoint{k % 2 == 0 ? cx + m - b : cx - m - b, k * s};
      pts[23 - k] = TPoint{k % 2 == 0 ? cx + m + b : cx - m + b, k * s};
    }
  }
  const TRegion band = TRegion::CreatePolygon(pts, 24, WINDING);
  if (fromMiddle) {
    Through(A, W, H, band);
    return;
  }
  // The new picture must cover the frame before the shrinking band of the old one is put back on
  // top.
  A.Canvas->BitBlt(0, 0, W, H, A.To->Canvas(), 0, 0, cmSrcCopy);
  Through(A, W, H, band, A.From);
}

struct TSweepKind {
  Integer Blades;  // 0 single, 1 full (opposite), 2 expanding (mirrored)
  // 1 turns clockwise, -1 counterclockwise.
  Integer D;
  // First sweep the frame to black, then sweep in the new picture.
  bool TwoPhases;
  bool Word;
};

// The alternative setting gives plain sweeps their black phase; the half and full word sweeps have
// one anyway and change direction instead.
TSweepKind SweepKind(TZVTransitionType Effect) {
  const bool alt = Alt();
  switch (Effect) {
    case zvttSweepClockwise: return {0, 1, alt, false};
    case zvttSweepCounterClockwise: return {0, -1, alt, false};
    case zvttFullSweepClockwise: return {1, 1, alt, false};
    case zvttExpandingSweepClockwise: return {2, 1, alt, false};
    case zvttWordHalfSweep: return {0, alt ? -1 : 1, true, true};
    case zvttWordFullSweep: return {1, alt ? -1 : 1, true, true};
    default: return {2, 1, true, true};
  }
}

TRect WordBox(Integer W, Integer H) {
  return TRect{MulDiv(W, 15, 100), MulDiv(H, 15, 100), MulDiv(W, 85, 100), MulDiv(H, 85, 100)};
}

// q is the sweep's own progress from 0 to 100, which differs from A.Percent when there are two
// phases.
void Sweep(const TEffectArgs& A, const TSweepKind& K, Integer W, Integer H, TBitmap* Picture, Integer q, bool Reverse) {
  const Integer cx = W / 2, cy = H / 2;
  const Integer r = Integer(std::ceil(std::hypot(double(cx), double(cy))));
  const double top = -kPi / 2, d = K.D;
  TRegion region;
  if (K.Blades == 0) {
    // A single blade covers the circle in q steps of 3.6 degrees: q = 25 spans 90 degrees, from
    // twelve to three o'clock when d is 1.
    region = PieRegion(cx, cy, r, top, d * kPi * q / 50 + top, q, true);
  } else {
    // Two blades need half a turn each, so half the steps keep the arc points about as close.
    const Integer steps = q / 2;
    const TRegion blade1 = PieRegion(cx, cy, r, top, d * kPi * q / 100 + top, steps, !Reverse);
    // Opposite blades share the angles but flip the sign, so the second starts half a turn away.
    // Mirrored blades keep the sign and negate the angle, so both start together and part.
    const TRegion blade2 = K.Blades == 1 ? PieRegion(cx, cy, r, top, d * kPi * q / 100 + top, steps, Reverse)
                                         : PieRegion(cx, cy, r, top, -d * kPi * q / 100 + top, steps, !Reverse);
    region.Combine(blade1, blade2, RGN_OR);
  }
  // The second phase begins on a black canvas, so the word is joined to the region to stay visible
  // ahead of the blades.
  if (K.Word && A.Percent > 50)
    if (auto word = WordRegion(WordBox(W, H), A.Percent, 0, 100, true, true)) {
      TRegion both;
      both.Combine(region, *word, RGN_OR);
      region = both;
    }
  Through(A, W, H, region, Picture);
}

void SweepEffect(TZVTransitionType Effect, const TEffectArgs& A, Integer W, Integer H) {
  const TSweepKind k = SweepKind(Effect);
  if (!k.TwoPhases) {
    Sweep(A, k, W, H, A.To, A.Percent, false);
    return;
  }
  TBitmap black(std::max(A.From->Width(), 1), std::max(A.From->Height(), 1), pf24bit);
  black.Canvas()->Brush()->SetStyle(bsSolid);
  black.Canvas()->Brush()->SetColor(clBlack);
  black.Canvas()->FillRect(TRect{0, 0, black.Width(), black.Height()});
  // The second half maps 50 to 100 percent onto q = 0 to 100, so 75 gives 50. Mirrored blades are
  // reversed: the black closed at the bottom, and the new picture opens from there.
  if (A.Percent > 49) {
    A.Canvas->Brush()->SetStyle(bsSolid);
    A.Canvas->Brush()->SetColor(clBlack);
    A.Canvas->FillRect(TRect{0, 0, W, H});
    Sweep(A, k, W, H, A.To, 2 * A.Percent - 100, k.Blades == 2);
    return;
  }
  // The word goes into the black bitmap before the sweep, so the blades uncover both together.
  if (k.Word)
    if (auto word = WordRegion(WordBox(W, H), A.Percent, 0, 100, true, true))
      BlitThroughRegion(black.Canvas(), W, H, A.To, word.get());
  Sweep(A, k, W, H, &black, 2 * A.Percent, false);
}

}  // namespace

bool DrawPolygonEffect(TZVTransitionType Effect, const TEffectArgs& A) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  const Integer cx = W / 2, cy = H / 2;
  switch (Effect) {
    // The legs are twice the scaled size so that the slanted side can pass the far corner: at 100
    // percent it runs from (2W, 0) to (0, 2H), through (W, H).
    case zvttWipeDiagonalFromTopLeft: Through(A, W, H, Tri(0, 0, 2 * SW, 0, 0, 2 * SH)); break;
    case zvttWipeDiagonalFromTopRight: Through(A, W, H, Tri(W, 0, W - 2 * SW, 0, W, 2 * SH)); break;
    case zvttWipeDiagonalFromBottomLeft: Through(A, W, H, Tri(0, H, 2 * SW, H, 0, H - 2 * SH)); break;
    case zvttWipeDiagonalFromBottomRight: Through(A, W, H, Tri(W, H, W - 2 * SW, H, W, H - 2 * SH)); break;
    case zvttDiagonalSweepClockwise:
      // The triangles hinge on (0, 0) and (W, H); their free points slide along the right and left
      // edges until both slanted sides meet on the diagonal between the hinges.
      Through(A, W, H, Union({Tri(W, 0, 0, 0, W, SH), Tri(W, H, 0, H, 0, H - SH)}));
      break;
    case zvttDiagonalSweepCounterClockwise:
      Through(A, W, H, Union({Tri(0, H, 0, 0, SW, H), Tri(W, H, W, 0, W - SW, 0)}));
      break;
    case zvttStarburstClockwiseFromCenter:
      // The triangles share the centre, and a free point slides from each corner to the next, so
      // at 100 percent each fills the quarter facing one edge.
      Through(A, W, H,
              Union({Tri(cx, cy, 0, 0, SW, 0), Tri(cx, cy, 0, H, 0, H - SH), Tri(cx, cy, W, H, W - SW, H),
                     Tri(cx, cy, W, 0, W, SH)}));
      break;
    case zvttStarburstCounterClockwiseFromCenter:
      Through(A, W, H,
              Union({Tri(cx, cy, 0, 0, 0, SH), Tri(cx, cy, 0, H, SW, H), Tri(cx, cy, W, H, W, H - SH),
                     Tri(cx, cy, W, 0, W - SW, 0)}));
      break;
    case zvttArrowWipeFromLeft: Through(A, W, H, Tri(0, cy - SH, 2 * SW, cy, 0, cy + SH)); break;
    case zvttArrowWipeFromRight: Through(A, W, H, Tri(W, cy - SH, W - 2 * SW, cy, W, cy + SH)); break;
    case zvttArrowWipeFromTop: Through(A, W, H, Tri(cx - SW, 0, cx, 2 * SH, cx + SW, 0)); break;
    case zvttArrowWipeFromBottom: Through(A, W, H, Tri(cx - SW, H, cx, H - 2 * SH, cx + SW, H)); break;
    case zvttHorizontalBowTieWipe:
      Through(A, W, H, Union({Tri(0, cy - SH, SW, cy, 0, cy + SH), Tri(W, cy - SH, W - SW, cy, W, cy + SH)}));
      break;
    case zvttVerticalBowTieWipe:
      Through(A, W, H, Union({Tri(cx - SW, 0, cx, 2 * SH, cx + SW, 0), Tri(cx - SW, H, cx, H - 2 * SH, cx + SW, H)}));
      break;
    case zvttDiagonalCrossFromCenter:
    case zvttDiagonalCrossToCenter: {
      const bool to = Effect == zvttDiagonalCrossToCenter;
      const Integer a = to ? (W - SW) / 2 : SW / 2, b = to ? (H - SH) / 2 : SH / 2;
      const TRegion t[4] = {Tri(0, cy - b, a, cy, 0, cy + b), Tri(W, cy - b, W - a, cy, W, cy + b),
                            Tri(cx - a, 0, cx, b, cx + a, 0), Tri(cx - a, H, cx, H - b, cx + a, H)};
      if (!to) {
        Through(A, W, H, Union({t[0], t[1], t[2], t[3]}));
        break;
      }
      // XOR acts as subtraction because the triangles lie inside the frame and do not overlap; an
      // overlap would be added back. They shrink with progress, so at 100 percent the whole frame
      // is left.
      TRegion r = TRegion::CreateRect(0, 0, W, H);
      for (const TRegion& tri : t) {
        TRegion x;
        x.Combine(r, tri, RGN_XOR);
        r = x;
      }
      Through(A, W, H, r);
      break;
    }
    case zvttDiamondWipeFromCenter:
      Through(A, W, H, Poly({{cx - SW, cy}, {cx, cy - SH}, {cx + SW, cy}, {cx, cy + SH}}));
      break;
    case zvttDiamondWipeToCenter: {
      TRegion r;
      // The diamond is the hole still showing the old picture. With W = 800 and SW = 200 its side
      // tips lie at -200 and 1000, 600 from the centre, and they close in as SW grows.
      r.Combine(TRegion::CreateRect(0, 0, W, H),
                Poly({{SW - cx, cy}, {cx, SH - cy}, {3 * cx - SW, cy}, {cx, 3 * cy - SH}}), RGN_XOR);
      Through(A, W, H, r);
      break;
    }
    case zvttZigzagWipeFromHorizon:
    case zvttZigzagWipeFromVerticalCenter:
    case zvttZigzagWipeToHorizon:
    case zvttZigzagWipeToVerticalCenter: Zigzag(Effect, A); break;
    case zvttRotationalRectangle:
    case zvttRotationalRectangleCounterClockwise:
    case zvttSpirallingRectangleClockwise:
    case zvttSpirallingRectangleCounterClockwise: {
      const Integer a = SW / 2, b = SH / 2;
      TPoint p[4] = {{cx - a, cy - b}, {cx + a, cy - b}, {cx + a, cy + b}, {cx - a, cy + b}};
      const bool spiral =
          Effect == zvttSpirallingRectangleClockwise || Effect == zvttSpirallingRectangleCounterClockwise;
      const bool cw = Effect == zvttRotationalRectangle || Effect == zvttSpirallingRectangleClockwise;
      // The spiral's pivot (SW, SH) travels from the top left corner to the bottom right, while
      // the growing rectangle is built round the frame's centre. The full turn at 100 percent
      // brings it back there.
      RotatingPolygon(A, W, H, p, 4, spiral ? SW : cx, spiral ? SH : cy, cw);
      break;
    }
    case zvttRotationalStar:
    case zvttRotationalStarCounterClockwise: {
      const Integer a = SW / 2, b = SH / 2;
      // At 100 percent the four inner points are the frame's corners, so the star covers the frame
      // once its turn is complete.
      TPoint p[8] = {{cx - 2 * SW, cy}, {cx - a, cy - b}, {cx, cy - 2 * SH}, {cx + a, cy - b},
                     {cx + 2 * SW, cy}, {cx + a, cy + b}, {cx, cy + 2 * SH}, {cx - a, cy + b}};
      RotatingPolygon(A, W, H, p, 8, cx, cy, Effect == zvttRotationalStar);
      break;
    }
    case zvttTriangularWipe: {
      const Integer m = std::max(SW, SH) / 2;
      TPoint p[3] = {{cx, cy - m}, {cx + m, cy + m}, {cx - m, cy + m}};
      RotatingPolygon(A, W, H, p, 3, cx, cy, !Alt());
      break;
    }
    case zvttSweepClockwise:
    case zvttSweepCounterClockwise:
    case zvttFullSweepClockwise:
    case zvttExpandingSweepClockwise:
    case zvttWordHalfSweep:
    case zvttWordFullSweep:
    case zvttWordFullExpandingSweep: SweepEffect(Effect, A, W, H); break;
    default: return false;
  }
  return true;
}
