// The 47 effects the engine draws itself: blends and fades, straight wipes, diagonal slides, row
// pushes, random points and boxes, centre wipes and zooms, page flips, cube rotations, soft wipes
// and pan-zoom. The pixel effects work on the row tables with 10-bit weights.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvgeometry.h"
#include "zvpixels.h"
#include "zvsettings.h"
#include "zvview.h"
#include "zvxBitmaps.h"
#include "zvxTransitions.h"
#include "zvxTransitionsDraw.h"
#include "zvxTransitionsRows.h"

namespace {

bool AltStyle() { return GetGlobalSettings()->TransitionsAlternative; }

// near(): the nearest integer, halves to the even neighbour.
using zvtransitionhelpers::Near;

// Blends Count bytes: (a x (1024 - w) + b x w) >> 10.
void BlendBytes(Byte* Dest, const Byte* A, const Byte* B, Integer W, size_t Count) {
  // W runs from 0 (A alone) to 1024 (B alone). Both ends are exact because the weights add up to
  // 1024: 255 x 1024 >> 10 is 255 again. For 100 and 200 at 512 the result is 150.
  const Integer iw = 1024 - W;
  for (size_t i = 0; i < Count; ++i) Dest[i] = Byte((A[i] * iw + B[i] * W) >> 10);
}

// Blends Count pixels toward one colour: (fill x (1024 - w) + pixel x w) >> 10.
void BlendToward(Byte* Dest, const Byte* Src, const TRGB& Fill, Integer W, Integer Count) {
  const Integer iw = 1024 - W;
  // The share of the fill colour is the same for the whole row, so it is worked out once. The
  // order blue, green, red matches the bytes of a pixel.
  const Integer fb = Fill.b * iw, fg = Fill.g * iw, fr = Fill.r * iw;
  for (Integer x = 0; x < Count; ++x, Dest += 3, Src += 3) {
    Dest[0] = Byte((fb + Src[0] * W) >> 10);
    Dest[1] = Byte((fg + Src[1] * W) >> 10);
    Dest[2] = Byte((fr + Src[2] * W) >> 10);
  }
}

// The columns [X0, X0 + W) of a picture's rows, as a picture of their own.
TRows24 ColumnsOf(const TRows24& Rows, Integer X0, Integer W) {
  // Copies the description of the rows, not the pixels: the result points into the same picture,
  // which must outlive it. X0 + W has to stay within the source width, as it is not checked here.
  TRows24 r = Rows;
  if (W <= 0 || !Rows.Valid()) return TRows24{};
  r.Bits += size_t(X0) * 3;
  r.W = W;
  return r;
}

}  // namespace

// Sends a step to its drawing method, with P counting from 0 to 1024. The tests rely on the
// numbers of the effect type, and the methods repeat such tests. False leaves the effect to the
// caller.
bool TZVTransitionEffects::DrawOwnEffect(Integer P) {
  const Integer e = Effect;
  if (e >= 1 && e <= 4) Blend(P);
  else if (e >= 5 && e <= 12) StraightWipe(P);
  else if (e >= 13 && e <= 16) DiagonalSlide(P);
  else if (e >= 17 && e <= 24) RowPush(P);
  else if (e == zvttRandomPoints) RandomPoints(P);
  else if (e == zvttRandomBoxes) RandomBoxes(P);
  else if (e >= 27 && e <= 30) CenterEffect(P);
  else if (e == zvttPageFlip || e == zvttReversePageFlip) PageFlip(P);
  else if (e == zvttPageFlip2 || e == zvttReversePageFlip2) PageFlip3D(P);
  else if (e >= 215 && e <= 218) CubeRotate(P);
  else if (e >= 219 && e <= 222) SoftWipe(P);
  else if (e >= 237 && e <= 240) CubeRotate3D(P);
  else if (e == zvttPanZoom) PanZoom(P);
  else return false;
  return true;
}

void TZVTransitionEffects::Blend(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const size_t bytes = size_t(W) * 3;
  const TRGB fill = ColorToRGBRecord(FillColor);
  // Fade out and in is played as two fades at double speed: P = 256 is a fade out at 512, and P =
  // 768 a fade in at 512. At 512 the second half starts at 0, which is the plain fill colour.
  Integer kind = Effect, p = P;
  if (kind == zvttFadeOutIn) {
    kind = P < 512 ? zvttFadeOut : zvttFadeIn;
    p = P < 512 ? 2 * P : 2 * P - 1024;
  }
  for (Integer y = 0; y < H; ++y) {
    Byte* d = FFrameRows[size_t(y)];
    switch (kind) {
      case zvttCrossDissolve: BlendBytes(d, FFromRows[size_t(y)], FToRows[size_t(y)], p, bytes); break;
      // BlendToward weighs the picture, not the colour, so a fade out passes the remainder: at p =
      // 256 the old picture still counts 768.
      case zvttFadeOut: BlendToward(d, FFromRows[size_t(y)], fill, 1024 - p, W); break;
      default: BlendToward(d, FToRows[size_t(y)], fill, p, W); break;
    }
  }
}

void TZVTransitionEffects::StraightWipe(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  // The old picture is laid down just at the start. Later steps add to the same frame, so what is
  // not yet covered has to survive from step to step.
  if (P == 0 || FFirstStep) CopyWhole(FFromBitmap.get());
  TCanvas* c = FFrameBitmap->Canvas();
  // Within 5 to 12 the even numbers are the variants with a line at the moving edge.
  const bool line = Effect % 2 == 0;
  const bool alt = AltStyle();
  const Integer lw = alt ? 2 : 1;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(alt ? TColor(0x808080) : TColor(0x0000FF));
  // The line lies on the side the next block grows over, so that block covers it.
  switch (Effect) {
    case zvttLeftRight1:
    case zvttLeftRight2: {
      // For W = 1000 and P = 512, x1 is 500: the block fills columns 0 to 499, and a line of width
      // 1 lies on column 500, which the next larger block takes over.
      const Integer x1 = (P * W) >> 10;
      CopyBlock(c, 0, 0, x1, H, FToBitmap.get(), 0, 0);
      if (line) c->FillRect(TRect{x1 - lw + 1, 0, x1 + 1, H});
      break;
    }
    case zvttRightLeft1:
    case zvttRightLeft2: {
      // The block keeps its place in the picture: source and target both start at x1, so the new
      // picture is uncovered rather than moved.
      const Integer x1 = Near(double(W) * (1024 - P) / 1024), w = Near(double(P) * W / 1024);
      CopyBlock(c, x1, 0, w, H, FToBitmap.get(), x1, 0);
      if (line) c->FillRect(TRect{x1, 0, x1 + lw, H});
      break;
    }
    case zvttUpDown1:
    case zvttUpDown2: {
      const Integer y1 = Near(double(P) * H / 1024);
      CopyBlock(c, 0, 0, W, y1, FToBitmap.get(), 0, 0);
      if (line) c->FillRect(TRect{0, y1 - lw + 1, W, y1 + 1});
      break;
    }
    default: {
      const Integer y1 = Near(double(H) * (1024 - P) / 1024), h = Near(double(P) * H / 1024);
      CopyBlock(c, 0, y1, W, h, FToBitmap.get(), 0, y1);
      if (line) c->FillRect(TRect{0, y1, W, y1 + lw});
      break;
    }
  }
}

void TZVTransitionEffects::DiagonalSlide(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  if (P == 0 || (FFirstStep && Effect != zvttFromUpLeft)) CopyWhole(FFromBitmap.get());
  // The distance still to go: at P = 256 and W = 1000 it is 750 columns, and at 1024 it is 0. The
  // signs of dx and dy pick the corner from which the picture enters.
  const Integer a = ((1024 - P) * W) >> 10, b = ((1024 - P) * H) >> 10;
  Integer dx = -a, dy = -b;
  if (Effect == zvttFromUpRight) dx = a;
  else if (Effect == zvttFromBottomLeft) dy = b;
  else if (Effect == zvttFromBottomRight) dx = a, dy = b;
  // The whole new picture is placed at the offset and overhangs the frame. Its visible part grows
  // with P and overwrites the one of the step before, so the old picture need not be restored.
  CopyBlock(FFrameBitmap->Canvas(), dx, dy, W, H, FToBitmap.get(), 0, 0);
}

// Composes the frame from both pictures in each step and does not depend on what it held before.
// One split position divides the frame, and the variants differ in which picture moves with it.
void TZVTransitionEffects::RowPush(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const bool forward = Effect == 17 || Effect == 18 || Effect == 21 || Effect == 22;
  // The split runs up from 0 for the forward effects and down from the full side for the others.
  // At P = 256 and W = 1000 it is at 250 or 750.
  const Integer q = forward ? P : 1024 - P;
  auto cols = [&](Byte* d, const Byte* s, Integer n) { std::memcpy(d, s, size_t(n) * 3); };
  if (Effect <= 20) {
    const Integer c = (q * W) >> 10;
    for (Integer y = 0; y < H; ++y) {
      Byte* f = FFrameRows[size_t(y)];
      const Byte* o = FFromRows[size_t(y)];
      const Byte* n = FToRows[size_t(y)];
      switch (Effect) {
        case zvttMoveLeftRight1:
          // Both pictures move: the new one enters with its right columns first, and the old one
          // is pushed right by c.
          cols(f, n + size_t(W - c) * 3, c);
          cols(f + size_t(c) * 3, o, W - c);
          break;
        case zvttMoveLeftRight2:
          // Here the new picture stands still and is uncovered from its column 0, while the old
          // one slides away.
          cols(f, n, c);
          cols(f + size_t(c) * 3, o, W - c);
          break;
        case zvttMoveRightLeft1:
          cols(f, o + size_t(W - c) * 3, c);
          cols(f + size_t(c) * 3, n, W - c);
          break;
        default:
          // The old picture leaves to the left over a resting new one, so the new columns are read
          // from where they are drawn, at c.
          cols(f, o + size_t(W - c) * 3, c);
          cols(f + size_t(c) * 3, n + size_t(c) * 3, W - c);
          break;
      }
    }
    return;
  }
  const Integer n = (q * H) >> 10;
  const size_t bytes = size_t(W) * 3;
  for (Integer y = 0; y < H; ++y) {
    const Byte* src;
    switch (Effect) {
      // With H = 800 and n = 200, frame row 0 takes new row 600 and frame row 200 takes old row 0:
      // both pictures move down together.
      case zvttMoveUpDown1: src = y < n ? FToRows[size_t(H - n + y)] : FFromRows[size_t(y - n)]; break;
      case zvttMoveUpDown2: src = y < n ? FToRows[size_t(y)] : FFromRows[size_t(y - n)]; break;
      case zvttMoveDownUp1: src = y < n ? FFromRows[size_t(H - n + y)] : FToRows[size_t(y - n)]; break;
      // The new picture rests, hence row y itself; the old one moves up, and its row H - n is at
      // the top of the frame.
      default: src = y < n ? FFromRows[size_t(H - n + y)] : FToRows[size_t(y)]; break;
    }
    std::memcpy(FFrameRows[size_t(y)], src, bytes);
  }
}

void TZVTransitionEffects::RandomPoints(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  if (P == 0 || FFirstStep) CopyWhole(FFromBitmap.get());
  if (P < 1) return;
  // The total of points per row due by now, which grows with the square of P: for W = 1000 it is
  // 176 at P = 180 and 703 at 360.
  const Integer n = Near(double(P) * W * (P / 180.0) / 1024);
  // Only the difference to the previous total is drawn, because earlier points are still in the
  // frame. FDrawnCount carries that total from step to step, so a run has to begin with it at 0.
  const Integer k = n - FDrawnCount;
  FDrawnCount = n;
  const Integer extra = AltStyle() ? 5 : 0;
  for (Integer y = 0; y < H; ++y) {
    Byte* f = FFrameRows[size_t(y)];
    const Byte* s = FToRows[size_t(y)];
    for (Integer i = 0; i < k; ++i) {
      const Integer x = Random(W);
      // In the alternative style a point is a dash of up to 6 pixels. x2 is the last column
      // included, so it is held at W - 1 and the copy adds 1.
      const Integer x2 = std::min(x + extra, W - 1);
      std::memcpy(f + size_t(x) * 3, s + size_t(x) * 3, size_t(x2 - x + 1) * 3);
    }
  }
}

void TZVTransitionEffects::RandomBoxes(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  if (P == 0) {
    CopyWhole(FFromBitmap.get());
    return;
  }
  const Integer s = AltStyle() ? 16 : 8;
  // The product is formed in 64 bits so that large frames cannot overflow it. For 800 by 600 and
  // boxes of 8 it gives 7500 cells.
  const double cells = double((Int64(W) * H) / (s * s));
  // The same square growth as for the points, but counted for the whole frame: 7500 cells give
  // 1318 boxes at P = 180. Boxes may land on one another, so the total goes well beyond the number
  // of cells.
  const Integer n = Near(P * cells * (P / 180.0) / 1024);
  const Integer k = n - FDrawnCount;
  FDrawnCount = n;
  for (Integer i = 0; i < k; ++i) {
    // Positions snap down to multiples of 8, so 30 becomes 24. The larger boxes of 16 use the same
    // grid and can overlap by half.
    const Integer x = Random(W) / 8 * 8, y = Random(H) / 8 * 8;
    // Blocks at the right and bottom are cut at the frame's edge.
    const Integer w = std::min(s, W - x), h = std::min(s, H - y);
    for (Integer r = y; r < y + h; ++r)
      std::memcpy(FFrameRows[size_t(r)] + size_t(x) * 3, FToRows[size_t(r)] + size_t(x) * 3, size_t(w) * 3);
  }
}

void TZVTransitionEffects::CenterEffect(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const bool out = Effect == zvttCenter1 || Effect == zvttCenterZoom1;
  // The block's size in 1024ths: the new picture grows from the centre, or the old one shrinks
  // toward it. For W = 1000 and P = 512 the block starts at 250 and is 500 wide.
  const Integer f = out ? P : 1024 - P;
  const Integer x = W / 2 - ((f * (W / 2)) >> 10), y = H / 2 - ((f * (H / 2)) >> 10);
  const Integer bw = (f * W) >> 10, bh = (f * H) >> 10;
  TCanvas* c = FFrameBitmap->Canvas();
  TBitmap* block = out ? FToBitmap.get() : FFromBitmap.get();
  if (out) {
    if (P == 0 || FFirstStep) CopyWhole(FFromBitmap.get());
  } else {
    // A shrinking block leaves a border of the previous step behind, so the new picture is laid
    // down whole each time. A growing block covers its predecessor, and the old picture is needed
    // just at the start.
    CopyWhole(FToBitmap.get());
  }
  // Reached with an empty block at the start of growing and at the end of shrinking; the frame
  // already holds the right picture by then.
  if (bw <= 0 || bh <= 0) return;
  // The first pair cuts the block from its own place in the picture, while the zooms squeeze the
  // whole picture into it.
  if (Effect == zvttCenter1 || Effect == zvttCenter2) CopyBlock(c, x, y, bw, bh, block, x, y);
  else StretchBlock(c, x, y, bw, bh, block, 0, 0, W, H);
}

void TZVTransitionEffects::SoftWipe(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const bool horizontal = Effect == zvttSoftWipeFromLeft || Effect == zvttSoftWipeFromRight;
  const bool reverse = Effect == zvttSoftWipeFromRight || Effect == zvttSoftWipeFromBottom;
  const Integer side = horizontal ? W : H;
  const Integer e = AltStyle() ? side / 4 : side / 8;
  // The front travels the side plus the edge width, so that the soft edge has left the frame
  // entirely at the end. Side 800 with an edge of 100 gives q = 450 at P = 512.
  const Integer q = MulDiv(side + e, reverse ? 1024 - P : P, 1024);
  std::vector<Integer> weight(static_cast<size_t>(side));
  for (Integer i = 0; i < side; ++i) {
    // Without an edge width (sides below 8, or 4) the edge is hard.
    if (e <= 0) weight[size_t(i)] = i < q ? 1024 : 0;
    else weight[size_t(i)] = q >= i ? std::min(MulDiv(1024, q - i, e), 1024) : 0;
  }
  // For the reverse directions the front runs backward and the pictures change places: B is then
  // the old one, filling the side at P = 0 and gone at 1024.
  const std::vector<Byte*>& A = reverse ? FToRows : FFromRows;
  const std::vector<Byte*>& B = reverse ? FFromRows : FToRows;
  // The weights fall along the side: a run of 1024 (B alone), the soft edge, a run of 0 (A alone).
  Integer full = 0, zero = side;
  while (full < side && weight[size_t(full)] >= 1024) ++full;
  while (zero > full && weight[size_t(zero - 1)] <= 0) --zero;
  const size_t rowBytes = size_t(W) * 3;
  for (Integer y = 0; y < H; ++y) {
    Byte* d = FFrameRows[size_t(y)];
    const Byte* a = A[size_t(y)];
    const Byte* b = B[size_t(y)];
    // In a vertical wipe one weight holds for a whole row, so the row is copied or blended in one
    // go.
    if (!horizontal) {
      const Integer w = weight[size_t(y)];
      if (w >= 1024) std::memcpy(d, b, rowBytes);
      else if (w <= 0) std::memcpy(d, a, rowBytes);
      else BlendBytes(d, a, b, w, rowBytes);
      continue;
    }
    // Three runs make up a row: B copied, the soft edge blended column by column because the
    // weight changes there, and A copied. Copying the outer runs spares the arithmetic for them.
    std::memcpy(d, b, size_t(full) * 3);
    for (Integer x = full; x < zero; ++x) BlendBytes(d + x * 3, a + x * 3, b + x * 3, weight[size_t(x)], 3);
    std::memcpy(d + size_t(zero) * 3, a + size_t(zero) * 3, size_t(W - zero) * 3);
  }
}

// Shades the columns on one side of the fold at column C and draws the fold line. It changes the
// finished frame in place, so the pages must be drawn first, and it uses the current pen, which
// the callers set beforehand.
void TZVTransitionEffects::PageShading(Integer P, Integer C, bool Forward) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  // The weight climbs from 512 at P = 0 to 1024 in the middle and falls back to 512 at the end, so
  // the shading is weakest as the page stands upright.
  const Integer s = P < 512 ? P + 512 : 1536 - P;
  const TRGB fill = ColorToRGBRecord(FillColor);
  Integer x0, x1;  // the shaded columns [x0, x1)
  // The shaded side changes in the middle: forward it is right of the fold first and left of it
  // afterwards; in reverse it is the other way round.
  if (Forward) {
    if (P < 512) x0 = C + 1, x1 = W;
    else x0 = 0, x1 = C;
  } else {
    if (P < 512) x0 = 0, x1 = C + 1;
    else x0 = C, x1 = W;
  }
  // C can lie on the frame's border, where C + 1 would run past it. An empty range skips the table
  // altogether.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, W);
  if (x1 > x0) {
    const TByteTables shade = TByteTables::Toward(fill.b, fill.g, fill.r, s);
    for (Integer y = 0; y < H; ++y) shade.Apply(FFrameRows[size_t(y)] + size_t(x0) * 3, x1 - x0);
  }
  TCanvas* c = FFrameBitmap->Canvas();
  c->MoveTo(C, 0);
  c->LineTo(C, H);
}

// Imitates a turning page by squeezing half pictures toward the middle. In the first half of the
// run the old page narrows to nothing at the centre; in the second the new page widens on the
// other side. The edge that results is the fold handed to PageShading.
void TZVTransitionEffects::PageFlip(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight, half = W / 2;
  if (P == 0 || FFirstStep) CopyWhole(FFromBitmap.get());
  if (P == 0) return;
  const bool alt = AltStyle();
  TCanvas* c = FFrameBitmap->Canvas();
  TBitmap* from = FFromBitmap.get();
  TBitmap* to = FToBitmap.get();
  c->SetStretchBltMode(HALFTONE);
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  auto stretch = [&](Integer x0, Integer x1, TBitmap* src, Integer sx, Integer sw) {
    StretchBlock(c, x0, 0, x1 - x0, H, src, sx, 0, sw, H);
  };
  Integer edge;
  const bool forward = Effect == zvttPageFlip;
  if (forward) {
    // The new right half goes down first, as the page being turned uncovers it. The squeezed page
    // is then drawn on top.
    CopyBlock(c, half, 0, W - half, H, to, half, 0);
    if (P <= 512) {
      // For W = 1000 and P = 256, b is 250: the old right half is squeezed into columns 500 to
      // 750, and the fold is at 750.
      const Integer b = MulDiv(W, 512 - P, 1024);
      stretch(half, half + b, from, half, W - half);
      edge = half + b;
    } else {
      // PageShading tinted this half in the previous step, and without a fresh copy the tint would
      // build up. The alternative style has no shading, so its left half is still as first copied.
      if (!alt) CopyBlock(c, 0, 0, half, H, from, 0, 0);
      const Integer d = MulDiv(W, P - 512, 512) / 2;
      stretch(half - d, half, to, 0, half);
      edge = half - d;
    }
  } else {
    CopyBlock(c, 0, 0, half, H, to, 0, 0);
    if (P <= 512) {
      // In reverse the fold starts at column 0 and reaches the middle at 512, while the old left
      // half is squeezed between it and the centre.
      edge = MulDiv(W, P, 1024);
      stretch(edge, half, from, 0, half);
    } else {
      CopyBlock(c, half, 0, W - half, H, from, half, 0);
      const Integer d = MulDiv(W, P - 512, 512) / 2;
      stretch(half, half + d, to, half, W - half);
      edge = half + d;
    }
  }
  if (!alt) PageShading(P, edge, forward);
}

void TZVTransitionEffects::PageFlip3D(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight, half = W / 2;
  if (P == 0 || FFirstStep) CopyWhole(FFromBitmap.get());
  if (P == 0) return;
  const bool alt = AltStyle();
  // Rises to 512 in the middle of the run and falls back to 0, so the book tilts and lies flat
  // again at the end.
  const Integer q = P <= 512 ? P : 1024 - P;
  // For H = 800 in the middle of the run, a is 80 and l is 40: the spine is drawn in by a tenth of
  // the height at top and bottom, and the outer edges by half as much.
  const Integer a = MulDiv(H, q, 5120), l = a / 2;
  const TRows24 frame = Rows24(FFrameBitmap.get()), from = Rows24(FFromBitmap.get()), to = Rows24(FToBitmap.get());
  const TRGB fill = ColorToRGBRecord(FillColor);
  // The slanted pages leave parts of the frame open, so the background is renewed in each step
  // before they are drawn.
  FillRows(frame, fill.b, fill.g, fill.r);
  // These are views into the pictures, not copies. With an odd width the right half gets the extra
  // column.
  const TRows24 oldLeft = ColumnsOf(from, 0, half), oldRight = ColumnsOf(from, half, W - half);
  const TRows24 newLeft = ColumnsOf(to, 0, half), newRight = ColumnsOf(to, half, W - half);
  // Every page is a quadrilateral with vertical sides.
  auto project = [&](const TRows24& src, Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3,
                     Integer x4, Integer y4) { ProjectRowsToTrapezoid(src, frame, x1, y1, x2, y2, x3, y3, x4, y4); };
  const bool forward = Effect == zvttPageFlip2;
  Integer edge;
  if (forward) {
    // The corners go clockwise from the top left. The two resting pages are drawn first, since the
    // turning page below has to cover them.
    project(oldLeft, l, l, half, a, half, H - a, l, H - l);
    project(newRight, half, a, W - l, l, W - l, H - l, half, H - a);
    if (P > 512) {
      const Integer d = MulDiv(W, P - 512, 512) / 2;
      // The free edge of the turning page spans the full height while its other side stays on the
      // spine, which makes it look nearer to the viewer.
      project(newLeft, half - d, 0, half, a, half, H - a, half - d, H);
      edge = half - d;
    } else {
      const Integer d = MulDiv(W, 512 - P, 1024);
      project(oldRight, half, a, half + d, 0, half + d, H, half, H - a);
      edge = half + d;
    }
  } else {
    project(newLeft, l, 0, half, a, half, H - a, l, H);
    project(oldRight, half, a, W - l, 0, W - l, H, half, H - a);
    if (P > 512) {
      const Integer d = MulDiv(W, P - 512, 512) / 2;
      project(newRight, half, a, half + d, 0, half + d, H, half, H - a);
      edge = half + d;
    } else {
      const Integer d = MulDiv(W, P, 1024);
      project(oldLeft, d, 0, half, a, half, H - a, d, H);
      edge = d;
    }
  }
  TCanvas* c = FFrameBitmap->Canvas();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  PageShading(P, edge, forward);
  // Tints the single column of the spine. The strength follows q, from 0 at both ends to about 128
  // in the middle.
  if (!alt) AlphaFillRect(c, TRect{half, 0, half + 1, H}, FillColor, MulDiv(q, 255, 1024));
}

namespace {
// The split amount of the cubes, following the larger side.
Integer MoveAlongWidth(Integer W, Integer H, Integer P) {
  // When the height is larger, the step is rounded on the height first and then scaled: for 600 by
  // 800 at P = 512, 400 becomes 300. Both ways reach the full width at 1024.
  return W >= H ? MulDiv(W, P, 1024) : MulDiv(MulDiv(H, P, 1024), W, H);
}
Integer MoveAlongHeight(Integer W, Integer H, Integer P) {
  return W < H ? MulDiv(H, P, 1024) : MulDiv(MulDiv(W, P, 1024), H, W);
}
}  // namespace

// Works out the shading for two faces named by position, First being the left or top one. NewFirst
// tells which picture lies there. A flag left false means its table was not filled, so callers
// must pass null instead of the table.
void TZVTransitionEffects::CubeShades(Integer P, bool NewFirst, TByteTables& First, TByteTables& Second,
                                      bool& ShadeFirst, bool& ShadeSecond) const {
  // The new face at min(p + 257, 1024), the old face at min(1281 - p, 1024); a face at 1024 stays.
  const TRGB fill = ColorToRGBRecord(FillColor);
  // At P = 0 the new face starts at 257 and the old one is unshaded; at 512 both stand at 769; at
  // 1024 the roles are reversed.
  const Integer kNew = std::min(P + 257, 1024), kOld = std::min(1281 - P, 1024);
  const Integer kFirst = NewFirst ? kNew : kOld, kSecond = NewFirst ? kOld : kNew;
  const bool alt = AltStyle();
  ShadeFirst = !alt && kFirst < 1024;
  ShadeSecond = !alt && kSecond < 1024;
  if (ShadeFirst) First = TByteTables::Toward(fill.b, fill.g, fill.r, kFirst);
  if (ShadeSecond) Second = TByteTables::Toward(fill.b, fill.g, fill.r, kSecond);
}

void TZVTransitionEffects::CubeRotate(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const TRows24 frame = Rows24(FFrameBitmap.get()), from = Rows24(FFromBitmap.get()), to = Rows24(FToBitmap.get());
  const bool vertical = Effect == zvttCubeRotateFromTop || Effect == zvttCubeRotateFromBottom;
  const bool newFirst = Effect == zvttCubeRotateFromLeft || Effect == zvttCubeRotateFromTop;
  // The faces split the frame at the position named, so each face is shaded as it is drawn.
  TByteTables shadeFirst, shadeSecond;
  bool hasFirst, hasSecond;
  CubeShades(P, newFirst, shadeFirst, shadeSecond, hasFirst, hasSecond);
  // A face without width or height is skipped, as happens at either end of the run when one
  // picture fills the frame. The whole source is squeezed into the face.
  auto face = [&](const TRows24& src, Integer x, Integer y, Integer w, Integer h, const TByteTables* shade) {
    if (w > 0 && h > 0) StretchRows(frame, x, y, w, h, src, 0, 0, W, H, false, false, shade);
  };
  const TByteTables* first = hasFirst ? &shadeFirst : nullptr;
  const TByteTables* second = hasSecond ? &shadeSecond : nullptr;
  if (!vertical) {
    const Integer move = MoveAlongWidth(W, H, P);
    // The split is the border between the faces. The new face grows from 0 when it comes first,
    // and from the far edge otherwise; together they cover the frame, so no background is needed.
    const Integer split = newFirst ? move : W - move;
    face(newFirst ? to : from, 0, 0, split, H, first);
    face(newFirst ? from : to, split, 0, W - split, H, second);
  } else {
    const Integer move = MoveAlongHeight(W, H, P);
    const Integer split = newFirst ? move : H - move;
    face(newFirst ? to : from, 0, 0, W, split, first);
    face(newFirst ? from : to, 0, split, W, H - split, second);
  }
}

void TZVTransitionEffects::CubeRotate3D(Integer P) {
  const Integer W = FFrameWidth, H = FFrameHeight;
  const TRows24 frame = Rows24(FFrameBitmap.get()), oldPic = Rows24(FFromBitmap.get()),
                newPic = Rows24(FToBitmap.get());
  const TRGB fill = ColorToRGBRecord(FillColor);
  // The faces taper toward the outer edges and leave wedges open, which would otherwise still show
  // the previous step.
  FillRows(frame, fill.b, fill.g, fill.r);
  // Each face lies on its side of the split, and the fill colour shades to itself: each face is
  // shaded as it is drawn.
  const bool vertical = Effect == zvttCubeRotateFromTop2 || Effect == zvttCubeRotateFromBottom2;
  const bool newFirst = Effect == zvttCubeRotateFromLeft2 || Effect == zvttCubeRotateFromTop2;
  TByteTables shadeFirst, shadeSecond;
  bool hasFirst, hasSecond;
  CubeShades(P, newFirst, shadeFirst, shadeSecond, hasFirst, hasSecond);
  const TByteTables* firstShade = hasFirst ? &shadeFirst : nullptr;
  const TByteTables* secondShade = hasSecond ? &shadeSecond : nullptr;
  const TRows24& first = newFirst ? newPic : oldPic;
  const TRows24& second = newFirst ? oldPic : newPic;
  // Every face is a quadrilateral with two vertical or two horizontal sides.
  if (!vertical) {
    const Integer move = MoveAlongWidth(W, H, P);
    const Integer split = newFirst ? move : W - move;
    // The insets of the two outer edges, at most a quarter of the height. With H = 800 and the new
    // face first, a falls from 200 to 0 while b rises from 0 to 200, so the picture that fills the
    // frame at either end is not distorted.
    const Integer a = MulDiv(H, newFirst ? 1024 - P : P, 4096), b = MulDiv(H, newFirst ? P : 1024 - P, 4096);
    // Both faces share the split as an edge of full height, so they join without a gap; just the
    // outer sides are shortened.
    ProjectRowsToTrapezoid(first, frame, 0, a, split, 0, split, H, 0, H - a, firstShade);
    ProjectRowsToTrapezoid(second, frame, split, 0, W, b, W, H - b, split, H, secondShade);
  } else {
    const Integer move = MoveAlongHeight(W, H, P);
    const Integer split = newFirst ? move : H - move;
    const Integer a = MulDiv(W, newFirst ? 1024 - P : P, 4096), b = MulDiv(W, newFirst ? P : 1024 - P, 4096);
    ProjectRowsToTrapezoid(first, frame, a, 0, W - a, 0, W, split, 0, split, firstShade);
    ProjectRowsToTrapezoid(second, frame, 0, split, W, split, W - b, H, b, H, secondShade);
  }
}

void TZVTransitionEffects::PanZoom(Integer P) {
  // Without a picture the frame stays as it is.
  if (!PanZoomImage || PanZoomImage->GetWidth() <= 0 || PanZoomImage->GetHeight() <= 0) return;
  const Integer W = FFrameWidth, H = FFrameHeight;
  const Integer IW = PanZoomImage->GetWidth(), IH = PanZoomImage->GetHeight();
  // The rectangles may be given with swapped sides; they are put in order so that the widths and
  // directions below come out right.
  auto normal = [](TRect r) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
    return r;
  };
  const TRect s = normal(PanZoomStartRect), e = normal(PanZoomEndRect);
  // Moves in a straight line from a at P = 0 to b at 1024 and cuts off the fraction: from 100 to
  // 300, P = 512 gives 200.
  auto along = [P](Integer a, Integer b) { return Integer(Trunc(a - P * ((double(a) - b) / 1024))); };
  Integer L = along(s.Left, e.Left), T = along(s.Top, e.Top);
  Integer w = along(s.Right, e.Right) - L, h = along(s.Bottom, e.Bottom) - T;
  if (w <= 0 || h <= 0) return;
  bool clipped = false;
  if (L < 0) L = 0, clipped = true;
  // The width is limited before the window is pushed back inside; in the other order IW - w could
  // turn negative. The push keeps the size of the window.
  if (w > IW) w = IW, clipped = true;
  if (L + w > IW) L = IW - w, clipped = true;
  if (T < 0) T = 0, clipped = true;
  if (h > IH) h = IH, clipped = true;
  if (T + h > IH) T = IH - h, clipped = true;
  // The step is composed in a bitmap of its own, because it may have to be blended with what the
  // frame still shows.
  TBitmap temp(W, H, pf24bit);
  TRect dest{0, 0, W, H};
  if (clipped) {
    // A limited window may have lost the frame's proportions, so a target area is computed for it.
    // The background is painted first, as that area may not fill the frame; the fill colour stands
    // in if the view paints none.
    CalcFitRect(w, h, W, H, 0, 0, true, true, true, true, 0, false, dest);
    if (!FView || !FView->PaintBackgroundTo(temp.Canvas(), W, H)) {
      temp.Canvas()->Brush()->SetStyle(bsSolid);
      temp.Canvas()->Brush()->SetColor(FillColor);
      temp.Canvas()->FillRect(TRect{0, 0, W, H});
    }
  }
  std::array<Integer, 8>& m = FPanZoomEdges;  // min/max of left, top, bottom, right
  // The remembered edges start afresh at the beginning of a run and after limiting, where the
  // window no longer follows the straight path. A 0 in the first or last entry counts as not yet
  // set.
  if (P == 0 || FFirstStep || m[0] == 0 || m[7] == 0 || clipped) {
    m[0] = m[1] = L;
    m[2] = m[3] = T;
    m[4] = m[5] = T + h;
    m[6] = m[7] = L + w;
  }
  // The edges never move back against their direction of travel.
  const Integer left = e.Left < s.Left ? std::min(L, m[0]) : std::max(L, m[1]);
  const Integer top = e.Top < s.Top ? std::min(T, m[2]) : std::max(T, m[3]);
  // Measured from the corrected left edge, so the window keeps its width before the same rule is
  // applied.
  const Integer right = e.Right < s.Right ? std::min(left + w, m[6]) : std::max(left + w, m[7]);
  const Integer bottom = e.Bottom < s.Bottom ? std::min(top + h, m[4]) : std::max(top + h, m[5]);
  if (right > left && bottom > top && dest.Right > dest.Left && dest.Bottom > dest.Top)
    PanZoomImage->StretchDrawToTBitmap(&temp, dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top, left,
                                       top, right - left, bottom - top, 255, GetGlobalSettings()->TransitionFilter,
                                       zvboNormal, 1.0);
  TCanvas* c = FFrameBitmap->Canvas();
  // The first step is copied outright, since the frame holds no earlier step to mix with. Later a
  // PanZoomBlend from 1 to 254 blends the new step into the previous frame; other values replace
  // it.
  if (P == 0 || FFirstStep || PanZoomBlend < 1 || PanZoomBlend > 254)
    c->BitBlt(0, 0, W, H, temp.Canvas(), 0, 0, cmSrcCopy);
  else AlphaBlendRows(Rows24(FFrameBitmap.get()), Rows24(&temp), PanZoomBlend);
  // The edges actually drawn widen the stored ranges, which the next step compares against.
  m[0] = std::min(m[0], left), m[1] = std::max(m[1], left);
  m[2] = std::min(m[2], top), m[3] = std::max(m[3], top);
  m[4] = std::min(m[4], bottom), m[5] = std::max(m[5], bottom);
  m[6] = std::min(m[6], right), m[7] = std::max(m[7], right);
}
