// The transition routines that cut the new picture through named shapes or the letters of the
// configured word, or distort the pictures: shape wipes, rings between two shapes, grids of growing
// shapes, random shapes, random boxes around a word, Pacman rows, puzzle pieces and twists.
#include <algorithm>
#include <cmath>

#include "CompilerWarnings.h"
#include "Messages.h"
#include "Colors.h"
#include "StrUtils.h"
#include "zvgeometry.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvxTransitions.h"
#include "zvxTransitionsDraw.h"
#include "zvxTransitionsRows.h"

namespace {

// These codes travel in the same Integer as the zvsh shape constants. Figure handles them before
// it passes any other value to CreateShapeRegion, so a new code needs its own branch there and
// must differ from the zvsh values in use.
constexpr Integer kShapeWord = 100, kShapeEllipse = 101, kShapeDiamond = 102;

using zvtransitionhelpers::Alt;
using zvtransitionhelpers::Near;

// The configured word after the repairs, and whether it is shown whole (quoted).
std::u16string RepairedWord(bool& Quoted) {
  // The repairs are written into the global settings, not into a copy, so later readers of the
  // settings see the replaced text, font name and size too.
  TZVWordTransitionParams* p = GetGlobalSettings()->WordTransitionParams;
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  if (p->Text.empty()) p->Text = "A";
  ZV_GCC_WARNING_ON
  if (p->FontName.empty()) p->FontName = "Arial";
  // A size below 10 is replaced, not raised to the limit: 9 becomes 200, while 10 stays 10.
  if (p->Size < 10) p->Size = 200;
  std::u16string w = Utf8ToUtf16(p->Text);
  Quoted = false;
  // The length test stops a single quote character from counting as both the opening and the
  // closing quote. The quotes are cut from the local copy, so the settings keep them.
  if (w.size() > 1 && w.front() == u'"' && w.back() == u'"') {
    w = w.substr(1, w.size() - 2);
    ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
    if (w.empty()) w = u"X";
    ZV_GCC_WARNING_ON
    Quoted = true;
  }
  return w;
}

}  // namespace

// Picks the whole word or one letter by progress. With "HELLO" and a range of 0 to 60, Percent 30
// gives Trunc(30 / 60 * 5) = 2, the first L. Up to StartPct it is the first letter, from EndPct on
// the last.
std::string WordText(Integer Percent, Integer StartPct, Integer EndPct, bool Whole) {
  bool quoted;
  const std::u16string w = RepairedWord(quoted);
  if (Whole || quoted || w.size() == 1) return Utf16ToUtf8(w);
  const Integer len = Integer(w.size());
  Integer i;
  // The order of the tests also covers StartPct == EndPct: one of the outer branches is then taken
  // and the division by zero is not reached.
  if (Percent <= StartPct) i = 0;
  else if (Percent < EndPct) i = Integer(Trunc(double(Percent - StartPct) / (EndPct - StartPct) * len));
  else i = len - 1;
  return Utf16ToUtf8(w.substr(size_t(std::clamp(i, 0, len - 1)), 1));
}

// Draws the text into a new bitmap that is just as large as the measured text. The bitmap starts
// at 1 by 1 because a canvas with the font set is needed to measure before the final size is
// known.
std::unique_ptr<TBitmap> TextBitmap(const std::string& Text, Integer Size, const std::string& FontName,
                                    TColor FontColor, Byte Style, TColor BackColor, Integer Angle, bool Antialias,
                                    bool CellHeight) {
  auto b = std::make_unique<TBitmap>(1, 1, pf24bit);
  TCanvas* c = b->Canvas();
  TFont* f = c->Font();
  f->SetName(FontName);
  f->SetColor(FontColor);
  TFontStyles st;
  st.Bits = Style;
  f->SetStyle(st);
  // By the GDI convention a positive height is the height of the character cell and a negative one
  // the height of the characters without internal leading, so the sign decides how large the
  // letters come out.
  f->SetHeight(CellHeight ? Size : -Size);
  // Orientation counts in tenths of a degree, while Angle is in degrees.
  f->SetOrientation(Angle * 10);
  f->SetQuality(Antialias ? fqAntialiased : fqNonAntialiased);
  const TSize ext = c->TextExtent(Text);
  // At least one pixel each way, as WordRegion and RegionFromBitmap divide by these sizes.
  b->SetSize(std::max(ext.cx, 1), std::max(ext.cy, 1));
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(BackColor);
  c->FillRect(TRect{0, 0, b->Width(), b->Height()});
  c->Brush()->SetStyle(bsClear);
  c->TextOut(0, 0, Text);
  return b;
}

// Turns the pixels that differ from BackColor into a region, one rectangle for each horizontal
// run, scaled to the target size and moved to (X, Y). A missing or empty bitmap gives nullptr.
// Text should be drawn without antialiasing, because a blended edge pixel counts fully as ink.
std::unique_ptr<TRegion> RegionFromBitmap(TBitmap* Bitmap, Integer X, Integer Y, Integer TargetWidth,
                                          Integer TargetHeight, TColor BackColor) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return nullptr;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  const double sx = double(TargetWidth) / w, sy = double(TargetHeight) / h;
  const TColor back = ColorToRGB(BackColor) & 0xFFFFFF;
  TComplexRegion r;
  for (Integer y = 0; y < h; ++y) {
    Integer start = -1;
    // x goes one step past the last pixel. There ink is false without a pixel being read, which
    // closes a run that reaches the right edge.
    for (Integer x = 0; x <= w; ++x) {
      const bool ink = x < w && (TColor(Bitmap->GetPixelColor(x, y)) & 0xFFFFFF) != back;
      if (ink && start < 0) start = x;
      if (!ink && start >= 0) {
        // Both edges go through the same truncation, so neighbouring rows meet without gap or
        // overlap: at a scale of 2.5, row 1 covers 2 to 5 and row 2 covers 5 to 7.
        r.AddRect(X + Integer(Trunc(start * sx)), Y + Integer(Trunc(y * sy)), X + Integer(Trunc(x * sx)),
                  Y + Integer(Trunc((y + 1) * sy)));
        start = -1;
      }
    }
  }
  return r.CreateRegion();
}

// Renders the word or letter in black on white, fits it into Rect and converts it to a region.
// Returns nullptr when the rectangle or the fitted height is empty, so callers must test the
// result.
std::unique_ptr<TRegion> WordRegion(const TRect& Rect, Integer Percent, Integer StartPct, Integer EndPct, bool Whole,
                                    bool CellHeight) {
  // This must come before the settings are read below, because WordText repairs the font name and
  // size that the bitmap uses.
  const std::string text = WordText(Percent, StartPct, EndPct, Whole);
  const TZVWordTransitionParams* p = GetGlobalSettings()->WordTransitionParams;
  const Integer size = std::min<Integer>(Rect.Bottom - Rect.Top, p->Size);
  if (size <= 0 || Rect.Right <= Rect.Left) return nullptr;
  auto bmp = TextBitmap(text, size, p->FontName, clBlack, p->Style, clWhite, 0, false, CellHeight);
  const Integer tw = bmp->Width(), th = bmp->Height();
  TRect fit;
  CalcFitRectInRect(tw, th, Rect, true, true, true, true, 0, false, fit);
  if (fit.Bottom <= fit.Top) return nullptr;
  // The width follows from the fitted height and the proportions of the text: a 100 by 200 bitmap
  // fitted to a height of 300 becomes 150 wide.
  return RegionFromBitmap(bmp.get(), fit.Left, fit.Top, Near(double(tw) / th * (fit.Bottom - fit.Top)),
                          fit.Bottom - fit.Top, clWhite);
}

namespace {

// The figure of a shape code in a rectangle (none for an empty rectangle).
TRegion Figure(Integer Shape, const TRect& R, Integer Angle, Integer Percent, Integer StartPct, Integer EndPct,
               bool CellHeight) {
  // The shrinking figures rely on this check: their edges meet or cross near the end of a wipe,
  // and the empty result then cuts nothing out of the new picture.
  if (R.Right <= R.Left || R.Bottom <= R.Top) return TRegion();
  if (Shape == kShapeWord) {
    auto w = WordRegion(R, Percent, StartPct, EndPct, false, CellHeight);
    return w ? *w : TRegion();
  }
  if (Shape == kShapeEllipse) return TRegion::CreateEllipse(R.Left, R.Top, R.Right, R.Bottom);
  if (Shape == kShapeDiamond) {
    const Integer cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    const TPoint d[4] = {{R.Left, cy}, {cx, R.Top}, {R.Right, cy}, {cx, R.Bottom}};
    return TRegion::CreatePolygon(d, 4, WINDING);
  }
  return CreateShapeRegion(Shape, R, 2, Angle);
}

// Needed before drawing when the region of this step may not contain that of the step before.
// Otherwise parts of the earlier figure would stay on the frame.
void CopyOld(const TEffectArgs& A, Integer W, Integer H) { CopyBlock(A.Canvas, 0, 0, W, H, A.From, 0, 0); }

// Copies the new picture inside R and leaves the rest of the frame as it is. An empty region draws
// nothing.
void ThroughShape(const TEffectArgs& A, Integer W, Integer H, const TRegion& R) {
  if (!R.IsEmpty()) BlitThroughRegion(A.Canvas, W, H, A.To, &R);
}

// Forward, the new picture shows inside a figure that grows from the centre. In reverse, it shows
// outside a shrinking figure, made by XOR of the full frame with that figure. Scale enlarges
// figures that would otherwise not fill the corners of the frame.
void ShapeWipe(const TEffectArgs& A, Integer Shape, bool Reverse, double Scale, Integer Angle) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  const Integer cx = W / 2, cy = H / 2;
  TRegion region;
  if (!Reverse) {
    if (Shape == kShapeEllipse) {
      // The box is 2 * SW wide and its corner ellipses nine tenths of that: SW = 100 gives a box
      // of 200 with corners of 180, nearly an ellipse with short straight sides.
      region = TRegion::CreateRoundRect(cx - SW, cy - SH, cx + SW, cy + SH, (SW * 9) / 5, (SH * 9) / 5);
    } else if (Scale == 1 && Shape != kShapeWord) {
      region = Figure(Shape, TRect{cx - SW, cy - SH, cx + SW, cy + SH}, Angle, 0, 0, 0, true);
    } else {
      const Integer h = Near(Scale * SW), v = Near(Scale * SH);
      // The letters change over the first 60 percent, and the last one goes on growing after that.
      region = Figure(Shape, TRect{cx - h, cy - v, cx + h, cy + v}, Angle, A.Percent, 0, 60, true);
    }
  } else {
    TRegion inner;
    if (Shape == kShapeEllipse) {
      // The box has its centre at cx and a half width of 2 * cx - SW. With W = 400 and SW = 100 it
      // runs from -100 to 500. This branch bypasses Figure, so it must itself skip a box whose
      // edges have met.
      if (3 * cx - SW > SW - cx && 3 * cy - SH > SH - cy)
        inner = TRegion::CreateRoundRect(SW - cx, SH - cy, 3 * cx - SW, 3 * cy - SH, ((W - SW) * 9) / 5,
                                         ((H - SH) * 9) / 5);
    } else if (Scale == 1 && Shape != kShapeWord) {
      inner = Figure(Shape, TRect{SW - cx, SH - cy, 3 * cx - SW, 3 * cy - SH}, Angle, 0, 0, 0, true);
    } else {
      // The extra margin falls to 0 as SW reaches W, so the scaled figure still vanishes at the
      // end and the whole new picture remains.
      const Integer o = Near(Scale * (W - SW)) / 2, u = Near(Scale * (H - SH)) / 2;
      inner = Figure(Shape, TRect{SW - cx - o, SH - cy - u, 3 * cx + o - SW, 3 * cy + u - SH}, Angle, A.Percent, 60,
                     100, true);
    }
    region.Combine(TRegion::CreateRect(0, 0, W, H), inner, RGN_XOR);
  }
  // A word changes its letter during the wipe, so the figure of the last step has to be wiped out.
  // Shapes not listed here are drawn over what the frame already holds.
  if (Shape == zvshCross || Shape == zvshDoubleHeart || Shape == kShapeWord) CopyOld(A, W, H);
  ThroughShape(A, W, H, region);
}

// Shows the new picture in the ring between an outer figure that grows past the frame and an inner
// one that shrinks to the centre. With W = 400, SW = 100 and Scale 1.6, the outer spans -80 to 480
// and the inner 50 to 350. At SW = 0 both share one rectangle.
void InAndOutWipe(const TEffectArgs& A, Integer Shape, double Scale, Integer Angle) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  const Integer cx = W / 2, cy = H / 2;
  const Integer e = SW / 2, f = SH / 2, m = Near(Scale * e), o = Near(Scale * f);
  TRegion outer, inner;
  // The diamond does without Scale and Angle. Its outer points move out by half of SW and SH,
  // which is just enough: at SW = W and SH = H its sides pass through the corners of the frame.
  if (Shape == kShapeDiamond) {
    const TPoint a[4] = {{-e, cy}, {cx, -f}, {2 * cx + e, cy}, {cx, 2 * cy + f}};
    const TPoint b[4] = {{e, cy}, {cx, f}, {2 * cx - e, cy}, {cx, 2 * cy - f}};
    outer = TRegion::CreatePolygon(a, 4, WINDING);
    inner = TRegion::CreatePolygon(b, 4, WINDING);
  } else {
    // The two figures run through the letters over different ranges. For a word of four letters at
    // Percent 30, the outer shows the third letter and the inner the second, and XOR keeps what
    // lies in just one of them.
    outer = Figure(Shape, TRect{-m, -o, 2 * cx + m, 2 * cy + o}, Angle, A.Percent, 0, 50, true);
    inner = Figure(Shape, TRect{e, f, 2 * cx - e, 2 * cy - f}, Angle, A.Percent, 10, 80, true);
  }
  TRegion region;
  region.Combine(outer, inner, RGN_XOR);
  if (Shape == zvshDoubleHeart || Shape == kShapeWord) CopyOld(A, W, H);
  ThroughShape(A, W, H, region);
}

// The same figure at every centre of a grid: built once and moved.
TRegion FigureGrid(const std::vector<TPoint>& Centres, Integer Half, const std::function<TRegion(const TRect&)>& Make) {
  if (Centres.empty() || Half <= 0) return TRegion();
  // Built around the origin, so that moving a copy by a centre's coordinates puts it in place.
  const TRegion one = Make(TRect{-Half, -Half, Half, Half});
  if (one.IsEmpty()) return TRegion();
  std::vector<TRegion> parts;
  parts.reserve(Centres.size());
  for (const TPoint& c : Centres) {
    TRegion r = one;
    r.Offset(c.X, c.Y);
    parts.push_back(std::move(r));
  }
  return UnionOfRegions(std::move(parts));
}

// Lays figures on a grid of cells 2 * b wide and lets them grow past their cells until they merge.
// With a shorter side of 390 and Scale 3, b is 40 and the half size is 30 at 50 percent and 60 at
// 100.
void ExpandingShapes(const TEffectArgs& A, Integer Shape, double Scale, Integer Angle) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  const Integer b = std::min(W, H) / 10 + 1;
  const Integer c = MulDiv(Near(b * Scale), A.Percent, 200);
  std::vector<TPoint> centres;
  // The test uses the near edge of the cell, so cells that are cut by the right or bottom edge are
  // still covered.
  for (Integer x = b; x - b < W; x += 2 * b)
    for (Integer y = b; y - b < H; y += 2 * b) centres.push_back(TPoint{x, y});
  const TRegion region =
      FigureGrid(centres, c, [&](const TRect& R) { return Figure(Shape, R, Angle, A.Percent, 0, 50, true); });
  if (Shape == kShapeWord || Shape == zvshDoubleHeart) CopyOld(A, W, H);
  ThroughShape(A, W, H, region);
}

// What the random shapes of the running transition have put on the frame: for each of up to two
// angles, the percentage below which every centre's figure is drawn. The draws repeat at every
// step and a figure once drawn stays, so a step adds only the figures of the centres whose draw
// lies between that percentage and its own.
struct TRandomShapesDrawn {
  Cardinal Picture = 0;
  // Used for comparison only and not dereferenced, so it may outlive the canvas.
  const TCanvas* Canvas = nullptr;
  Integer W = 0, H = 0, Shape = -1;
  // -1 marks a free slot, so the angles passed in must not be negative.
  Integer Angle[2] = {-1, -1};
  Integer Below[2] = {0, 0};
};
TRandomShapesDrawn gRandomShapesDrawn;

// Adds the figures whose turn has come since the last step with the same angle. Each centre has a
// fixed draw from 0 to 99 and appears once Percent exceeds it, so at 100 all centres are in.
void RandomShapes(const TEffectArgs& A, Integer Shape, Integer Divisor, double Scale, Integer Angle) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  bool quoted = false;
  // A word of several letters puts the whole old picture back first: every figure is drawn anew.
  const bool copiesOld = Shape == kShapeWord && RepairedWord(quoted).size() > 1;
  TRandomShapesDrawn& drawn = gRandomShapesDrawn;
  // The record holds only while picture, canvas, frame size and shape are unchanged and
  // EffectStateSet has not been cleared. Otherwise the figures drawn so far can't be relied on and
  // counting starts at 0.
  const bool same = EffectStateSet && !copiesOld && drawn.Picture == A.To->Id() && drawn.Canvas == A.Canvas &&
                    drawn.W == W && drawn.H == H && drawn.Shape == Shape;
  if (!same) {
    drawn = TRandomShapesDrawn{A.To->Id(), A.Canvas, W, H, Shape, {-1, -1}, {0, 0}};
    EffectStateSet = true;
  }
  // Explosions switch between two angles from step to step, hence two slots. After 180 degrees at
  // Percent 10 and 0 degrees at 11, the step at 12 adds just the draws 10 and 11 at 180 degrees. A
  // third angle gets no slot and redraws everything below Percent.
  Integer slot = drawn.Angle[0] == Angle ? 0 : drawn.Angle[1] == Angle ? 1 : -1;
  if (slot < 0 && drawn.Angle[0] < 0) slot = 0, drawn.Angle[0] = Angle;
  else if (slot < 0 && drawn.Angle[1] < 0) slot = 1, drawn.Angle[1] = Angle;
  const Integer from = slot >= 0 && !copiesOld ? drawn.Below[size_t(slot)] : 0;
  if (A.Percent <= from) return;
  std::vector<TPoint> centres;
  // b is the half size of a figure and e half the grid step. With a shorter side of 480, Divisor
  // 12 and Scale 0.2 they are 41 and 8, so figures 82 wide stand 16 apart and overlap heavily.
  const Integer b = std::min(W, H) / Divisor + 1;
  // The grid step is at least 1 (small frames would give 0 and an endless grid).
  const Integer e = std::max<Integer>(Integer(Trunc(b * Scale)), 1);
  {
    // Seeding with the picture's id repeats the same draws at every step. Random must therefore be
    // called once for each centre and in the same order, also for those that are then skipped.
    const TSeededRandom seed(A.To->Id());
    for (Integer x = e; x - e < W; x += 2 * e)
      for (Integer y = e; y - e < H; y += 2 * e)
        if (const Integer r = Random(100); r < A.Percent && r >= from) centres.push_back(TPoint{x, y});
  }
  if (slot >= 0) drawn.Below[size_t(slot)] = A.Percent;
  const TRegion region =
      FigureGrid(centres, b, [&](const TRect& R) { return Figure(Shape, R, Angle, A.Percent, 0, 50, false); });
  if (region.IsEmpty()) return;
  if (copiesOld) CopyOld(A, W, H);
  ThroughShape(A, W, H, region);
}

// Up to 60 percent the boxes fill the area around the word, then they fill the word itself. The
// second phase draws inside the word alone and depends on the frame still holding the boxes from
// the first.
void RandomBoxesWithWord(const TEffectArgs& A) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  // The boxes are 2 * b wide: a shorter side of 1080 gives m = 2 and b = 3, or 2 with Alt. Below
  // 400 pixels b is 1.
  const Integer m = std::min(W, H) / 400;
  const Integer b = Alt() ? m / 2 + 1 : m + 1;
  const Integer P = A.Percent;
  TComplexRegion boxes;
  {
    const TSeededRandom seed(A.To->Id());
    for (Integer x = b; x - b < W; x += 2 * b)
      for (Integer y = b; y - b < H; y += 2 * b) {
        // Each phase runs its own share from 0 to 100: P = 30 and P = 80 both give a limit of 50.
        // The repeated seed makes the boxes of one step include those of the step before in that
        // phase.
        const Integer limit = P <= 60 ? MulDiv(P, 100, 60) : MulDiv(P - 60, 100, 40);
        if (Random(100) < limit) boxes.AddRect(x - b, y - b, x + b, y + b);
      }
  }
  auto word = WordRegion(TRect{MulDiv(W, 5, 100), MulDiv(H, 5, 100), MulDiv(W, 95, 100), MulDiv(H, 95, 100)}, P, 0, 100,
                         true, true);
  auto region = boxes.CreateRegion();
  TRegion result;
  if (!region) {
    if (word) result = *word;
  } else if (word) {
    result.Combine(*region, *word, P <= 60 ? RGN_DIFF : RGN_AND);
  } else {
    result = *region;
  }
  ThroughShape(A, W, H, result);
}

// Draws rows in which a round head moves across and leaves the new picture behind it, either all
// at once or one after another with every second row running back. Rows must lie between 1 and
// 100, or the divisions fail.
void PacmanEffect(const TEffectArgs& A, Integer Rows, bool Simultaneous, bool FromRight) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  // The added pixel makes the rows reach the bottom in spite of the integer division: H = 1000
  // with 3 rows gives 334 each, 1002 in all.
  const Integer rh = H / Rows + 1, g = 100 / Rows, P = A.Percent;
  const Cardinal now = GetTickCount();
  if (!EffectStateSet) {
    EffectScratch[30] = Integer(now);
    PacmanPhase = 0;
    EffectStateSet = true;
  } else if (Int64(Cardinal(now - Cardinal(EffectScratch[30]))) > 100) {
    PacmanPhase = Byte((PacmanPhase + 1) % 4);
    EffectScratch[30] = Integer(now);
  }
  const bool alt = Alt();
  std::vector<TRegion> parts;
  auto row = [&](Integer X, Integer Top, bool Reverse) {
    if (FromRight) Reverse = !Reverse;
    const Integer half = rh / 2;
    Integer mouth = X + half;
    if (Reverse) {
      X = W - X;
      mouth = X - half;
    }
    TRegion body;
    // The body is the strip already passed plus a circle around X as the head.
    body.Combine(Reverse ? TRegion::CreateRect(X, Top, W, Top + rh) : TRegion::CreateRect(0, Top, X, Top + rh),
                 TRegion::CreateEllipse(X - half, Top, X + half, Top + rh + 1), RGN_OR);
    Integer k1, k2;
    // The mouth is a triangle from the centre of the head to its front edge. For rh = 320 its
    // opening runs from 80 to 240 in phases 1 and 3, from 150 to 170 in phase 2 and from -80 to
    // 400 in phase 0.
    if (PacmanPhase == 1 || PacmanPhase == 3) k1 = MulDiv(rh, 1, 4), k2 = MulDiv(rh, 3, 4);
    else if (PacmanPhase == 2) k1 = MulDiv(rh, 15, 32), k2 = MulDiv(rh, 17, 32);
    else k1 = -MulDiv(rh, 1, 4), k2 = rh + MulDiv(rh, 1, 4);
    const TPoint tri[3] = {{X, Top + rh / 2}, {mouth, Top + k1}, {mouth, Top + k2}};
    TRegion eaten;
    eaten.Combine(body, TriangleRegion(tri), RGN_DIFF);
    // The old picture is put back at every step, so the rows already finished must be added again
    // as one full block.
    if (!Simultaneous && Top > 0) {
      TRegion all;
      all.Combine(eaten, TRegion::CreateRect(0, 0, W, Top), RGN_OR);
      eaten = all;
    }
    parts.push_back(eaten);
    if (alt) return;
    // The dots stand at least three radii apart and show just ahead of the mouth, so they vanish
    // as it passes. A step of 0, possible on tiny frames, would make the loop endless.
    const Integer y = Top + rh / 2, r = rh / 12, s = std::max(W / 10, 3 * r);
    if (s <= 0) return;
    for (Integer t = s / 2; t < W; t += s)
      if (Reverse ? t < mouth : t > mouth) parts.push_back(TRegion::CreateEllipse(t - r, y - r, t + r, y + r));
  };
  if (Simultaneous) {
    for (Integer i = 0; i < Rows; ++i) row(MulDiv(W, P, 100), i * rh, i % 2 == 1);
  } else {
    for (Integer i = 0; i < Rows; ++i)
      if (P < (i + 1) * g || i == Rows - 1) {
        row(MulDiv(W, P - i * g, g), i * rh, i % 2 == 1);
        break;
      }
  }
  if (parts.empty()) return;
  CopyOld(A, W, H);
  ThroughShape(A, W, H, UnionOfRegions(std::move(parts)));
}

// Shows the new picture through interlocking pieces that appear in a random but repeatable order.
// Pieces alternate like a chessboard: one kind has knobs above and below and notches at the sides,
// the other the reverse.
void PuzzlePieces(const TEffectArgs& A) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  const Integer m = std::min(W, H);
  // c is half the side of a piece, d the radius of a knob and k how far the knob sinks into its
  // piece. A shorter side of 800 gives 101, 33 and 6.
  const Integer c = Alt() ? m / 16 + 1 : m / 8 + 1, d = c / 3, k = d / 5;
  TRegion region;
  const TSeededRandom seed(A.To->Id());
  Integer i = 0;
  for (Integer x = -2 * d + c; x - c < W; x += 2 * c, ++i) {
    Integer j = 0;
    for (Integer y = -2 * d + c; y - c < H; y += 2 * c, ++j) {
      // A skipped piece still uses up its draw, and i and j advance in the loop headers, so the
      // order of draws and the alternation hold at every step.
      if (Random(100) >= A.Percent) continue;
      TRegion piece = TRegion::CreateRect(x - c, y - c, x + c, y + c);
      auto knob = [&](Integer l, Integer t, Integer r, Integer b) {
        TRegion n;
        n.Combine(piece, TRegion::CreateEllipse(l, t, r, b), RGN_OR);
        piece = n;
      };
      auto notch = [&](Integer l, Integer t, Integer r, Integer b) {
        TRegion n;
        n.Combine(piece, TRegion::CreateEllipse(l, t, r, b), RGN_DIFF);
        piece = n;
      };
      if ((i + j) % 2 == 0) {
        // Each knob uses the same ellipse as the notch of its neighbour. The upper edge here is y
        // - c, which is the lower edge of the piece above, and both circles run from k - 2 * d to
        // k around it.
        knob(x - d, y - c + k - 2 * d, x + d, y - c + k);
        notch(x - c - k, y - d, x - c - k + 2 * d, y + d);
        knob(x - d, y + c - k, x + d, y + c - k + 2 * d);
        notch(x + c + k - 2 * d, y - d, x + c + k, y + d);
      } else {
        notch(x - d, y - c - k, x + d, y - c - k + 2 * d);
        knob(x - c + k - 2 * d, y - d, x - c + k, y + d);
        notch(x - d, y + c + k - 2 * d, x + d, y + c + k);
        knob(x + c - k, y - d, x + c - k + 2 * d, y + d);
      }
      TRegion n;
      // Neighbouring pieces share no area, so XOR acts as a union. If the knob and notch formulas
      // stopped matching, the overlaps would drop out of the region.
      n.Combine(region, piece, RGN_XOR);
      region = n;
    }
  }
  ThroughShape(A, W, H, region);
}

// The block (SX, SY, W, H) of Source onto the parallelogram P, by rows where the canvas allows.
void Parallelogram(TCanvas* C, const TPoint* P, TBitmap* Source, Integer SX, Integer SY, Integer W, Integer H) {
  // Direct access needs usable rows on both sides and two different pixel buffers. Otherwise
  // PlgBlt does the work with the same three points: upper left, upper right and lower left.
  const TRows24 dst = PlainRows(C), src = Rows24(Source);
  if (dst.Valid() && src.Valid() && dst.Bits != src.Bits) {
    ParallelogramRows(dst, P, src, SX, SY, W, H, C->StretchBltMode() == HALFTONE);
    return;
  }
  C->PlgBlt(P, Source->Canvas(), SX, SY, W, H);
}

// Folds a picture along the diagonal from upper right to lower left. Those two corners stay put
// while the upper left one moves, and the fourth follows as the opposite corner of the
// parallelogram.
void Twist(TZVTransitionType Effect, const TEffectArgs& A) {
  Integer W, H, SW, SH;
  ScaleRect(A.Rect, A.Percent, W, H, SW, SH);
  TCanvas* c = A.Canvas;
  TBitmap* to = A.To;
  TBitmap* from = A.From;
  switch (Effect) {
    case zvttAngledTwistIn: {
      // Starts as a flat line on the diagonal and opens to the full frame. With W = 400, H = 300
      // and half of both reached, the upper left corner is at (100, 75) and the lower right at
      // (300, 225).
      const TPoint p[3] = {{(W - SW) / 2, (H - SH) / 2}, {W, 0}, {0, H}};
      Parallelogram(c, p, to, 0, 0, W, H);
      break;
    }
    case zvttAngledTwistOut: {
      // The new picture goes down first, because the old one is then drawn over it as it folds
      // away.
      CopyBlock(c, 0, 0, W, H, to, 0, 0);
      const TPoint p[3] = {{SW / 2, SH / 2}, {W, 0}, {0, H}};
      Parallelogram(c, p, from, 0, 0, W, H);
      break;
    }
    default: {
      const Integer tw = Near(W / 6.0), th = Near(H / 4.0);
      const bool in = Effect == zvttMultipleAngledTwistIn;
      if (!in) CopyBlock(c, 0, 0, W, H, to, 0, 0);
      // The tiles use Progress, where 1024 is the full way, instead of Percent. For tw = 100 and
      // Progress 512 the corner is moved in by 25 in both directions.
      const Integer ox = in ? (tw - MulDiv(tw, A.Progress, 1024)) / 2 : MulDiv(tw, A.Progress, 1024) / 2;
      const Integer oy = in ? (th - MulDiv(th, A.Progress, 1024)) / 2 : MulDiv(th, A.Progress, 1024) / 2;
      if (tw <= 0 || th <= 0) break;
      for (Integer ty = 0; ty < 4; ++ty)
        for (Integer tx = 0; tx < 6; ++tx) {
          const Integer xs = tx * tw, ys = ty * th;
          if (in) {
            const TPoint p[3] = {{xs + ox, ys + oy}, {xs + tw, ys - 1}, {xs - 1, ys + th}};
            Parallelogram(c, p, to, xs, ys, tw, th);
          } else {
            const TPoint p[3] = {{xs + ox, ys + oy}, {xs + tw, ys}, {xs, ys + th}};
            Parallelogram(c, p, from, xs, ys, tw, th);
          }
        }
      break;
    }
  }
}

}  // namespace

// Maps an effect to its routine, shape, scale and angle. An effect that is not handled here
// returns false with nothing drawn.
bool DrawShapeEffect(TZVTransitionType Effect, const TEffectArgs& A) {
  const bool alt = Alt();
  const Integer heart = alt ? zvshDoubleHeart : zvshHeart;
  // The shape of the Star6 effects comes from the settings, so it need not be a star.
  const Integer star6 = GetGlobalSettings()->TransitionShape;
  const Integer star6Angle = alt ? 90 : 0, explAngle = alt ? 180 : 0;
  switch (Effect) {
    case zvttCircularWipeFromCenter: ShapeWipe(A, kShapeEllipse, false, 1, 0); break;
    case zvttCircularWipeToCenter: ShapeWipe(A, kShapeEllipse, true, 1, 0); break;
    case zvttHeartWipeOut: ShapeWipe(A, heart, false, 1.3, 0); break;
    case zvttHeartWipeIn: ShapeWipe(A, heart, true, 1.3, 0); break;
    case zvttStar5WipeOut: ShapeWipe(A, zvsh5PointStar, false, 1.6, 0); break;
    case zvttStar5WipeIn: ShapeWipe(A, zvsh5PointStar, true, 1.6, 0); break;
    case zvttStar6WipeOut: ShapeWipe(A, star6, false, 1.3, star6Angle); break;
    case zvttStar6WipeIn: ShapeWipe(A, star6, true, 1.3, star6Angle); break;
    case zvttExplosionWipeOut: ShapeWipe(A, zvshExplosion, false, 1, explAngle); break;
    case zvttExplosionWipeIn: ShapeWipe(A, zvshExplosion, true, 1, explAngle); break;
    case zvttCrossWipeOut: ShapeWipe(A, zvshCross, false, 3.6, 0); break;
    case zvttCrossWipeIn: ShapeWipe(A, zvshCross, true, 3.5, 0); break;
    case zvttWordWipeOut: ShapeWipe(A, kShapeWord, false, alt ? 6 : 3, 0); break;
    case zvttWordWipeIn: ShapeWipe(A, kShapeWord, true, alt ? 6 : 3, 0); break;
    case zvttDiagonalBoxWipe: InAndOutWipe(A, kShapeDiamond, 1, 0); break;
    case zvttHeartWipeInAndOut: InAndOutWipe(A, heart, 1.6, 0); break;
    case zvttStar5WipeInAndOut: InAndOutWipe(A, zvsh5PointStar, 2.4, 0); break;
    case zvttStar6WipeInAndOut: InAndOutWipe(A, star6, 1.6, star6Angle); break;
    case zvttExplosionWipeInAndOut: InAndOutWipe(A, zvshExplosion, 1.1, explAngle); break;
    case zvttWordWipeInAndOut: InAndOutWipe(A, kShapeWord, alt ? 8 : 4, 0); break;
    case zvttExpandingCircles: ExpandingShapes(A, kShapeEllipse, 3, 0); break;
    case zvttExpandingHearts: ExpandingShapes(A, heart, 3, 0); break;
    case zvttExpandingStar5: ExpandingShapes(A, zvsh5PointStar, 4, 0); break;
    case zvttExpandingStar6: ExpandingShapes(A, star6, 4, star6Angle); break;
    case zvttExpandingExplosions: ExpandingShapes(A, zvshExplosion, 4, explAngle); break;
    case zvttExpandingLightningBolts: ExpandingShapes(A, alt ? zvshLightningRight : zvshLightningLeft, 6, 0); break;
    case zvttExpandingWord: ExpandingShapes(A, kShapeWord, alt ? 12 : 6, 0); break;
    case zvttRandomHearts: RandomShapes(A, heart, 12, 0.2, 0); break;
    case zvttRandomStar5s: RandomShapes(A, zvsh5PointStar, 14, 0.4, 0); break;
    case zvttRandomStar6s: RandomShapes(A, star6, 14, 0.4, star6Angle); break;
    // The angle changes with the parity of Percent, and RandomShapes keeps a separate record for
    // each of the two.
    case zvttRandomExplosions: RandomShapes(A, zvshExplosion, 18, 0.5, A.Percent % 2 == 0 ? 180 : 0); break;
    case zvttRandomWord: RandomShapes(A, kShapeWord, 14, alt ? 0.2 : 0.4, 0); break;
    case zvttRandomBoxesWithWord: RandomBoxesWithWord(A); break;
    case zvttPacmanFromLeft: PacmanEffect(A, 1, false, false); break;
    case zvttPacmanFromRight: PacmanEffect(A, 1, false, true); break;
    case zvttPacman3Row: PacmanEffect(A, 3, false, false); break;
    case zvttPacman4Row: PacmanEffect(A, 4, false, false); break;
    case zvttPacman2SimRow: PacmanEffect(A, 2, true, false); break;
    case zvttPacman4SimRow: PacmanEffect(A, 4, true, false); break;
    case zvttPacman6SimRow: PacmanEffect(A, 6, true, false); break;
    case zvttRandomPuzzlePieces: PuzzlePieces(A); break;
    case zvttAngledTwistIn:
    case zvttAngledTwistOut:
    case zvttMultipleAngledTwistIn:
    case zvttMultipleAngledTwistOut: Twist(Effect, A); break;
    default: return false;
  }
  return true;
}
