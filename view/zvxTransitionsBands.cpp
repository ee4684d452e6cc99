// The region machinery of the transition routines (rectangle collector, copy through a region,
// random order) and the effects whose regions are bands, speckles or grids: curved wipes, bars and
// crisscross wipes, shredded and speckled wipes, blinds, wide bars and the grid effects.
#include <algorithm>
#include <utility>

#include "hyzvdefs.h"
#include "zverrortext.h"
#include "zvlibrary.h"
#include "zvsettings.h"
#include "zvxTransitions.h"
#include "zvxTransitionsDraw.h"

// The bounds start inverted, from the largest value down to the smallest, so the first rectangle
// added replaces all four sides through the min and max in AddRect.
void TComplexRegion::Clear() {
  FRects.clear();
  FAdded = false;
  FBounds = TRect{2147483647, 2147483647, -2147483647, -2147483647};
}

void TComplexRegion::AddRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  // Set before the test for emptiness: a collector that received nothing but empty rectangles
  // still gives an empty region, while an untouched one gives null.
  FAdded = true;
  // An inverted rectangle is empty; the region type would turn it into a visible band.
  if (Right <= Left || Bottom <= Top) return;
  FRects.push_back(TRect{Left, Top, Right, Bottom});
  FBounds.Left = std::min(FBounds.Left, Left);
  FBounds.Top = std::min(FBounds.Top, Top);
  FBounds.Right = std::max(FBounds.Right, Right);
  FBounds.Bottom = std::max(FBounds.Bottom, Bottom);
}

// Merges a list into one region, level by level. Five regions become three (two pairs and a copy),
// then two, then one. An empty list gives a default region, and a single region is returned
// without merging.
TRegion UnionOfRegions(std::vector<TRegion> Regions) {
  if (Regions.empty()) return TRegion();
  if (Regions.size() == 1) return Regions.front();
  // Pairwise, so that each merge joins regions of about the same size; the merged levels are held
  // by pointer, since a region is copied whole.
  std::vector<std::unique_ptr<TRegion>> level;
  level.reserve((Regions.size() + 1) / 2);
  for (size_t i = 0; i < Regions.size(); i += 2) {
    level.push_back(std::make_unique<TRegion>());
    // With an odd count the last region has no partner. RGN_COPY takes just the first source, so
    // the repeated argument is a filler.
    if (i + 1 < Regions.size()) level.back()->Combine(Regions[i], Regions[i + 1], RGN_OR);
    else level.back()->Combine(Regions[i], Regions[i], RGN_COPY);
  }
  while (level.size() > 1) {
    std::vector<std::unique_ptr<TRegion>> next;
    next.reserve((level.size() + 1) / 2);
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      auto r = std::make_unique<TRegion>();
      r->Combine(*level[i], *level[i + 1], RGN_OR);
      next.push_back(std::move(r));
    }
    // An unpaired region moves up a level unmerged, so it is not lost when the old level is
    // replaced.
    if (level.size() % 2) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return *level.front();
}

// Null means that AddRect was not called since the last Clear, and BlitThroughRegion then draws
// nothing. The rectangles go to the region in one call instead of being merged one at a time.
std::unique_ptr<TRegion> TComplexRegion::CreateRegion() const {
  if (!FAdded) return nullptr;
  return std::make_unique<TRegion>(TRegion::CreateRects(FRects.data(), Integer(FRects.size())));
}

// Shows the part of the bitmap that lies inside the region: the region becomes the clip, the whole
// W by H area is copied, and the clip is removed. A null argument leaves the canvas untouched.
void BlitThroughRegion(TCanvas* Canvas, Integer W, Integer H, TBitmap* Bitmap, const TRegion* Region) {
  if (!Canvas || !Bitmap || !Region) return;
  try {
    Canvas->SelectClipRgn(Region);
    Canvas->BitBlt(0, 0, W, H, Bitmap->Canvas(), 0, 0, cmSrcCopy);
    Canvas->SelectClipRgn(nullptr);
  } catch (...) {
    // A failed copy leaves the frame as it was; the failure goes to the debug log.
    WriteDebugLog("BlitThroughRegion: " + ZVCurrentExceptionText());
    // The exception may have come before the normal reset, so the clip is removed here too;
    // otherwise later drawing on this canvas would stay confined to the region.
    Canvas->SelectClipRgn(nullptr);
  }
}

// Puts a random permutation of 0 to N in the first N + 1 slots of EffectScratch. N is the highest
// index, not the count, so the limit of 29 allows 30 entries. A negative N leaves the array as it
// was.
void RandomOrder(Integer N) {
  if (N > 29) throw EZVException("Too large for random array");
  if (N < 0) return;
  Randomize();
  // The value -1 marks a free slot. The loop below draws slots until it hits a free one, so
  // leftovers from an earlier order would make it spin without end.
  for (Integer i = 0; i <= N; ++i) EffectScratch[size_t(i)] = -1;
  for (Integer i = 0; i <= N; ++i) {
    Integer r;
    do r = Random(N + 1);
    while (EffectScratch[size_t(r)] != -1);
    EffectScratch[size_t(r)] = i;
  }
}

// Builds interleaved bands that grow in two rounds. Up to HExt = W one set of alternate bands
// grows; from W to 2 * W that set is full and the bands between grow. Modes 1 and 2 grow from the
// right and the left in both rounds, 4 goes left then right, 5 right then left. Mode 3 grows both
// sets at once from opposite sides and expects an extent of at most W.
std::unique_ptr<TRegion> BarsRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode) {
  // The band thickness f follows the smaller side: for 1000 by 800, m is 16 and f is 17, or 65 in
  // the alternative style.
  const Integer m = std::min(W, H) / 50;
  const Integer f = GetGlobalSettings()->TransitionsAlternative ? m * 4 + 1 : m + 1;
  TComplexRegion r;
  if (HMode != 0) {
    // In the second round g starts one band further down, at the set still growing, and the full
    // band sits just above it at g - f. Running to H + f lets that full band reach the bottom
    // edge.
    for (Integer g = HExt > W ? f : 0; g < H + f; g += 2 * f) {
      if (HExt > W) {
        // With W = 1000 and HExt = 1400 the growing band spans 600 to 1000, the same length as in
        // the first round at HExt = 400.
        if (HMode == 1 || HMode == 4) r.AddRect(2 * W - HExt, g, W, g + f);
        if (HMode == 2 || HMode == 5) r.AddRect(0, g, HExt - W, g + f);
        r.AddRect(0, g - f, W, g);
      } else {
        if (HMode == 1 || HMode == 5) r.AddRect(W - HExt, g, W, g + f);
        if (HMode == 2 || HMode == 4) r.AddRect(0, g, HExt, g + f);
        if (HMode == 3) {
          r.AddRect(0, g + f, HExt, g + 2 * f);
          r.AddRect(W - HExt, g, W, g + f);
        }
      }
    }
  }
  // The same scheme turned by a quarter: 1 grows from the bottom and 2 from the top. When both
  // modes are set, the rectangles of both directions go into one collector and form a union.
  if (VMode != 0) {
    for (Integer l = VExt > H ? f : 0; l < W + f; l += 2 * f) {
      if (VExt > H) {
        if (VMode == 1 || VMode == 4) r.AddRect(l, 2 * H - VExt, l + f, H);
        if (VMode == 2 || VMode == 5) r.AddRect(l, 0, l + f, VExt - H);
        r.AddRect(l - f, 0, l, H);
      } else {
        if (VMode == 1 || VMode == 5) r.AddRect(l, H - VExt, l + f, H);
        if (VMode == 2 || VMode == 4) r.AddRect(l, 0, l + f, VExt);
        if (VMode == 3) {
          r.AddRect(l, H - VExt, l + f, H);
          r.AddRect(l + f, 0, l + 2 * f, VExt);
        }
      }
    }
  }
  return r.CreateRegion();
}

// Cuts the picture into thin strips of random length, which gives a ragged edge around the extent.
// Lengths are drawn anew in each call, so a strip can come out shorter than in the step before.
std::unique_ptr<TRegion> ShredRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode) {
  const Integer m0 = std::min(W, H) / 200;
  const Integer f = GetGlobalSettings()->TransitionsAlternative ? m0 * 2 + 1 : m0 + 1;
  TComplexRegion r;
  if (HMode != 0) {
    // The raggedness is a tenth of the width to either side, and it drops to 0 at full extent so
    // that the strips end level.
    const Integer m = HExt < W ? W / 10 : 0;
    for (Integer y = 0; y < H; y += f) {
      // For W = 1000 and HExt = 50, o lies between -50 and 149. A negative length gives an
      // inverted rectangle, which AddRect drops.
      Integer o = Random(2 * m) + HExt - m;
      const Integer bottom = y + f + H % f;
      switch (HMode) {
        case 1: r.AddRect(W - o, y, W, bottom); break;
        case 2: r.AddRect(0, y, o, bottom); break;
        case 3:
          // Mode 3 opens from the middle to both sides, and the default closes in from both edges.
          // Halving o keeps the covered total near the extent.
          o /= 2;
          r.AddRect(W / 2 - o, y, W / 2, bottom);
          r.AddRect(W / 2, y, W / 2 + o, bottom);
          break;
        default:
          o /= 2;
          r.AddRect(W - o, y, W, bottom);
          r.AddRect(0, y, o, bottom);
          break;
      }
    }
  }
  if (VMode != 0) {
    const Integer m = VExt < H ? H / 10 : 0;
    for (Integer x = 0; x < W; x += f) {
      Integer o = VExt + Random(2 * m) - m;
      const Integer right = x + f + W % f;
      switch (VMode) {
        case 1: r.AddRect(x, H - o, right, H); break;
        case 2: r.AddRect(x, 0, right, o); break;
        case 3:
          o /= 2;
          r.AddRect(x, H / 2 - o, right, H / 2);
          r.AddRect(x, H / 2, right, H / 2 + o);
          break;
        default:
          o /= 2;
          r.AddRect(x, H - o, right, H);
          r.AddRect(x, 0, right, o);
          break;
      }
    }
  }
  return r.CreateRegion();
}

// Lays a solid block up to the extent and scatters small cells over a zone of a tenth of the side
// ahead of it. Mode 1 comes from the right or bottom, the other from the left or top.
std::unique_ptr<TRegion> SpeckleRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode) {
  const bool alt = GetGlobalSettings()->TransitionsAlternative;
  TComplexRegion r;
  // Decides whether cell i, counted outward from the solid edge, is set. Up to l the chance is 2
  // in i, so cells 1 and 2 are certain when l allows; beyond l it is 1 in i, which thins the
  // speckles with distance.
  auto speckled = [](Integer i, Integer l) {
    const Integer v = Random(i);
    return i <= l ? v <= 1 : v == 0;
  };
  if (HMode != 0) {
    const Integer g = HExt < W ? W / 10 : 0;
    // For W = 1000, g is 100, s is 5, n is 20 and l is 15; the alternative style gives s = 2. The
    // minimum of 2 also keeps the loop step s / 2 above zero, without which the loop would not
    // advance. At full extent g and n are 0, so no speckles are added.
    const Integer s = std::max(alt ? g / 40 : g / 20, 2), n = g / s, l = (3 * g) / (4 * s);
    for (Integer y = 0; y < H; y += s / 2) {
      if (HMode == 1) {
        r.AddRect(W - HExt, y, W, y + s);
        for (Integer i = n; i >= 1; --i)
          if (speckled(i, l)) r.AddRect(W - HExt - s * i, y, W - HExt - s * i + s, y + s);
      } else {
        r.AddRect(0, y, HExt, y + s);
        for (Integer i = n; i >= 1; --i)
          if (speckled(i, l)) r.AddRect(HExt + s * i - s, y, HExt + s * i, y + s);
      }
    }
  }
  if (VMode != 0) {
    const Integer g = VExt < H ? H / 10 : 0;
    const Integer s = std::max(alt ? g / 40 : g / 20, 2), n = g / s, l = (3 * g) / (4 * s);
    for (Integer x = 0; x < W; x += s / 2) {
      if (VMode == 1) {
        r.AddRect(x, H - VExt, x + s, H);
        for (Integer i = n; i >= 1; --i)
          if (speckled(i, l)) r.AddRect(x, H - VExt - s * i, x + s, H - VExt - s * i + s);
      } else {
        r.AddRect(x, 0, x + s, VExt);
        for (Integer i = n; i >= 1; --i)
          if (speckled(i, l)) r.AddRect(x, VExt + s * i - s, x + s, VExt + s * i);
      }
    }
  }
  return r.CreateRegion();
}

namespace {

// The extents are factors for the scaled width and height, not pixels: 2 for the two-round bands,
// 1 for a single round, and 0 with mode 0 to leave a direction out.
struct TBandModes {
  Integer HExt, VExt, HMode, VMode;
};

// Fills k bars one after another in random order. Each bar has its own share of the percentage,
// and the one in progress is drawn in part.
void WideBars(TZVTransitionType Effect, const TEffectArgs& A, Integer W, Integer H) {
  const Integer k = GetGlobalSettings()->TransitionsAlternative ? 6 : 12;
  // Rounded down, so that k phases fit in 100: 12 bars of 8 or 6 bars of 16 both end at 96, and
  // the last bar is full from 97 on.
  const Integer phase = 100 / k;
  const bool horizontal = Effect == zvttRectanglesFromTheLeft || Effect == zvttRectanglesFromTheRight;
  const Integer L = horizontal ? W : H, t = (horizontal ? H : W) / k + 1;
  // The order is drawn once and has to survive in EffectScratch between steps; a new order in
  // mid-run would make finished bars jump.
  if (!EffectStateSet) {
    RandomOrder(k - 1);
    EffectStateSet = true;
  }
  TComplexRegion r;
  for (Integer i = 0; i < k; ++i) {
    const Integer j = EffectScratch[size_t(i)];
    Integer len = 0;
    // With 12 bars at 50 percent, bar 5 is full because 48 is below 50, bar 6 has 2 of its 8
    // points and gets a quarter of the length, and bar 7 has not begun.
    if (phase * (i + 1) < A.Percent) len = L;
    else if (phase * i < A.Percent) len = MulDiv(L, A.Percent - phase * i, phase);
    if (len <= 0) continue;
    switch (Effect) {
      case zvttRectanglesFromTheLeft: r.AddRect(0, t * j, len, t * (j + 1)); break;
      case zvttRectanglesFromTheRight: r.AddRect(W - len, t * j, W, t * (j + 1)); break;
      case zvttRectanglesFromTheTop: r.AddRect(t * j, 0, t * (j + 1), len); break;
      default: r.AddRect(t * j, H - len, t * (j + 1), H); break;
    }
  }
  auto region = r.CreateRegion();
  BlitThroughRegion(A.Canvas, W, H, A.To, region.get());
}

std::unique_ptr<TRegion> Blinds(TZVTransitionType Effect, Integer Percent, Integer W, Integer H, Integer SW,
                                Integer SH) {
  TComplexRegion r;
  switch (Effect) {
    case zvttHorizontalBlinds: {
      // Here n is half the pitch. For H = 760 it is 20, so the centres lie at 20, 60, 100 and so
      // on; at 50 percent the slats span 10 to 30 and 50 to 70, and at 100 they meet.
      const Integer n = H / 40 + 1, a = MulDiv(n, Percent, 100);
      for (Integer y = n; y - n < H; y += 2 * n) r.AddRect(0, y - a, W, y + a);
      break;
    }
    case zvttVerticalBlinds: {
      const Integer n = W / 40 + 1, a = MulDiv(n, Percent, 100);
      for (Integer x = n; x - n < W; x += 2 * n) r.AddRect(x - a, 0, x + a, H);
      break;
    }
    case zvttUnevenBlindsFromLeft:
    case zvttUnevenBlindsFromRight: {
      // The pitch is the scaled width itself, so it changes from step to step along with the slat
      // width. With W = 1000, SW = 500 and 50 percent, the slats are 0 to 250 and 500 to 750.
      const Integer n = SW, a = MulDiv(n, Percent, 100);
      // A pitch of zero would keep the loops below from advancing. Leaving here gives a null
      // region, so nothing is drawn.
      if (n <= 0) break;
      if (Effect == zvttUnevenBlindsFromLeft)
        for (Integer x = 0; x < W; x += n) r.AddRect(x, 0, x + a, H);
      else
        for (Integer x = W; x > 0; x -= n) r.AddRect(x - a, 0, x, H);
      break;
    }
    default: {
      const Integer n = SH, a = MulDiv(n, Percent, 100);
      if (n <= 0) break;
      if (Effect == zvttUnevenBlindsFromTop)
        for (Integer y = 0; y < H; y += n) r.AddRect(0, y, W, y + a);
      else
        for (Integer y = H; y > 0; y -= n) r.AddRect(0, y - a, W, y);
      break;
    }
  }
  return r.CreateRegion();
}

std::unique_ptr<TRegion> Grid(TZVTransitionType Effect, const TEffectArgs& A, Integer W, Integer H) {
  const bool alt = GetGlobalSettings()->TransitionsAlternative;
  const Integer P = A.Percent;
  if (Effect == zvttExpandingRectangles || Effect == zvttRandomBigBoxes) {
    const Integer m = std::min(W, H);
    // Half the cell size. With a smaller side of 800 it is 81 for the expanding rectangles and 41,
    // or 21 in the alternative style, for the random boxes.
    const Integer c = Effect == zvttExpandingRectangles ? m / 10 + 1 : alt ? (m / 20) / 2 + 1 : m / 20 + 1;
    const Integer a = Effect == zvttExpandingRectangles ? MulDiv(c, P, 100) : c;
    // The random boxes draw the same numbers at every step: boxes once shown stay.
    std::unique_ptr<TSeededRandom> seed;
    // The sequence repeats only while the target's Id and the cell order stay the same. A box that
    // draws 30 appears at 31 percent and draws 30 again in later steps.
    if (Effect == zvttRandomBigBoxes) seed = std::make_unique<TSeededRandom>(A.To->Id());
    TComplexRegion r;
    for (Integer x = c; x - c < W; x += 2 * c)
      for (Integer y = c; y - c < H; y += 2 * c)
        if (Effect == zvttExpandingRectangles || Random(100) < P) r.AddRect(x - a, y - a, x + a, y + a);
    return r.CreateRegion();
  }
  std::vector<TRegion> parts;
  if (Effect == zvttExpandingTriangles) {
    const Integer cw = W / 10 + 1, ch = H / 10 + 1;
    // Divided by 50, so a triangle grows to twice its half cell: it narrows toward its tip and has
    // to overlap its neighbours to close the gaps.
    const Integer hw = MulDiv(cw, P, 50), hh = MulDiv(ch, P, 50);
    // With the wide side at the smaller y, the lower part of a cell is closed by the row beneath,
    // so the inner loop runs one row past the bottom.
    for (Integer x = cw; x - cw < W; x += 2 * cw)
      for (Integer y = ch; y - ch < H + ch; y += 2 * ch) {
        const TPoint up[3] = {{x - hw, y - hh}, {x, y + hh}, {x + hw, y - hh}};
        const TPoint down[3] = {{x - hw, y + hh}, {x, y - hh}, {x + hw, y + hh}};
        parts.push_back(TriangleRegion(alt ? down : up));
      }
  } else {
    // At 50 percent a equals c and the tips of neighbouring diamonds touch. At 100 it is 2 * c,
    // where the slanted sides just reach the corners of the cell.
    const Integer c = std::min(W, H) / 10 + 1, a = MulDiv(c, P, 50);
    for (Integer x = c; x - c < W; x += 2 * c)
      for (Integer y = c; y - c < H; y += 2 * c) {
        const TPoint d[4] = {{x - a, y}, {x, y - a}, {x + a, y}, {x, y + a}};
        parts.push_back(TRegion::CreatePolygon(d, 4, WINDING));
      }
  }
  if (parts.empty()) return nullptr;
  return std::make_unique<TRegion>(UnionOfRegions(std::move(parts)));
}

}  // namespace

// Turns an effect number into a region and copies the new picture through it. False means the
// number belongs to none of the groups here; true is returned even if the region was null and
// nothing was drawn.
bool DrawBandEffect(TZVTransitionType Effect, const TEffectArgs& A) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  std::unique_ptr<TRegion> region;
  const Integer e = Effect;
  // The groups and the tables below are picked by plain number, so the order of TZVTransitionType
  // must not change without them.
  if (e >= 77 && e <= 84) {
    TRegion r;
    switch (Effect) {
      // The shape starts far outside the frame, so just its leading rounded edge is seen. That
      // edge runs to twice the scaled width because its corners are W deep: when SW reaches W, the
      // curve begins at W and the frame is full.
      case zvttCurvedWipeFromLeft: r = TRegion::CreateRoundRect(-2 * W, 0, 2 * SW, H + 1, 2 * W, 2 * W); break;
      case zvttCurvedWipeFromRight: r = TRegion::CreateRoundRect(W - 2 * SW, 0, 3 * W, H + 1, 2 * W, 2 * W); break;
      case zvttCurvedWipeFromTop: r = TRegion::CreateRoundRect(0, -2 * H, W + 1, 2 * SH, 2 * H, 2 * H); break;
      case zvttCurvedWipeFromBottom: r = TRegion::CreateRoundRect(0, H - 2 * SH, W + 1, 3 * H, 2 * H, 2 * H); break;
      // From a corner, 3 / 2 is enough: at full size the frame's far corner lies halfway into the
      // rounding on both axes, which is still inside the ellipse.
      case zvttCurvedWipeFromTopLeft: r = TRegion::CreateRoundRect(-W, -H, 3 * SW / 2, 3 * SH / 2, 2 * W, 2 * H); break;
      case zvttCurvedWipeFromTopRight:
        r = TRegion::CreateRoundRect(W - 3 * SW / 2, -H, 2 * W, 3 * SH / 2, 2 * W, 2 * H);
        break;
      case zvttCurvedWipeFromBottomLeft:
        r = TRegion::CreateRoundRect(-W, H - 3 * SH / 2, 3 * SW / 2, 2 * H, 2 * W, 2 * H);
        break;
      default: r = TRegion::CreateRoundRect(W - 3 * SW / 2, H - 3 * SH / 2, 2 * W, 2 * H, 2 * W, 2 * H); break;
    }
    region = std::make_unique<TRegion>(std::move(r));
  } else if ((e >= 85 && e <= 94) || (e >= 119 && e <= 132)) {
    // The row is the effect number less 85. Number 88 takes {0, 2, 0, 1}: vertical bars in two
    // rounds from the bottom.
    static const TBandModes bars[] = {{2, 0, 2, 0}, {2, 0, 1, 0}, {0, 2, 0, 2}, {0, 2, 0, 1}, {2, 0, 4, 0},
                                      {2, 0, 5, 0}, {0, 2, 0, 4}, {0, 2, 0, 5}, {1, 0, 3, 0}, {0, 1, 0, 3}};
    // Thirteen rows serve 119 to 131, so the effect that intersects two regions has to be caught
    // before this table is read.
    static const TBandModes criss[] = {{2, 2, 2, 2}, {2, 2, 1, 2}, {2, 2, 2, 1}, {2, 2, 1, 1}, {2, 2, 4, 4},
                                       {2, 2, 5, 4}, {2, 2, 4, 5}, {2, 2, 5, 5}, {1, 1, 3, 2}, {1, 1, 3, 1},
                                       {1, 1, 2, 3}, {1, 1, 3, 3}, {1, 1, 1, 3}};
    // Keeps the area covered both by the bars from right and bottom and by those from left and
    // top. A union would fill the frame much sooner.
    if (Effect == zvttCrisscrossWipeFromBottomLeftTopRight) {
      auto a = BarsRegion(2 * SW, 2 * SH, W, H, 1, 1), b = BarsRegion(2 * SW, 2 * SH, W, H, 2, 2);
      if (a && b) {
        region = std::make_unique<TRegion>();
        region->Combine(*a, *b, RGN_AND);
      }
    } else {
      const TBandModes& m = e <= 94 ? bars[e - 85] : criss[e - 119];
      region = BarsRegion(m.HExt * SW, m.VExt * SH, W, H, m.HMode, m.VMode);
    }
  } else if (e >= 95 && e <= 112) {
    static const TBandModes shreds[] = {{1, 0, 2, 0}, {1, 0, 1, 0}, {0, 1, 0, 2}, {0, 1, 0, 1}, {1, 1, 2, 2},
                                        {1, 1, 1, 2}, {1, 1, 2, 1}, {1, 1, 1, 1}, {1, 1, 2, 3}, {1, 1, 1, 3},
                                        {1, 1, 3, 2}, {1, 1, 3, 1}, {1, 1, 3, 3}, {1, 1, 4, 4}, {0, 1, 0, 4},
                                        {1, 0, 4, 0}, {0, 1, 0, 3}, {1, 0, 3, 0}};
    const TBandModes& m = shreds[e - 95];
    region = ShredRegion(m.HExt * SW, m.VExt * SH, W, H, m.HMode, m.VMode);
  } else if (e >= 147 && e <= 150) {
    static const Integer modes[4][2] = {{2, 0}, {1, 0}, {0, 2}, {0, 1}};
    region = SpeckleRegion(SW, SH, W, H, modes[e - 147][0], modes[e - 147][1]);
  } else if (e >= 159 && e <= 164) {
    region = Blinds(Effect, A.Percent, W, H, SW, SH);
  } else if (e >= 165 && e <= 168) {
    // WideBars does its own copy, so the shared one at the end is skipped.
    WideBars(Effect, A, W, H);
    return true;
  } else if (e == 113 || e == 114 || e == 116 || e == 185) {
    region = Grid(Effect, A, W, H);
  } else {
    return false;
  }
  BlitThroughRegion(A.Canvas, W, H, A.To, region.get());
  return true;
}
