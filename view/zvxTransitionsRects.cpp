// The effect dispatcher, the conventions its routines share, and the effects that are plain
// rectangle copies and stretches: expansions, shrinks, slides, wipes, build-ups, unrolls, quarters,
// and the pushes and squeezes that move the frame itself.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvxTransitions.h"
#include "zvxTransitionsDraw.h"
#include "zvxTransitionsRows.h"

// Turns a progress value into a percentage and offers the effect to four drawing routines until
// one accepts it; the rectangle effects are drawn here, on top of shared copy, stretch and blend
// helpers. The helpers work on pixel rows directly when PlainRows, and Rows24 for a source bitmap,
// give valid ones, and otherwise fall back to canvas calls. TRectFx works out the full and scaled
// sizes once per step. Those sizes are totals, not increments, so pushes and squeezes need the old
// picture on the canvas when a step begins.
bool EffectStateSet = false;
std::array<Integer, 31> EffectScratch{};
Byte PacmanPhase = 0;

// The longer side is scaled and the shorter derived from the result, which keeps the proportions:
// 800 by 600 at 25 percent gives SW = 200 and SH = 200 * 600 / 800 = 150. Rect's position is
// dropped, as the effects draw from the canvas origin.
void ScaleRect(const TRect& Rect, Integer Percent, Integer& W, Integer& H, Integer& SW, Integer& SH) {
  W = Rect.Right - Rect.Left;
  H = Rect.Bottom - Rect.Top;
  if (W >= H) {
    SW = MulDiv(W, Percent, 100);
    SH = MulDiv(SW, H, W);
  } else {
    SH = MulDiv(H, Percent, 100);
    SW = MulDiv(SH, W, H);
  }
}

void AlphaFillRect(TCanvas* Canvas, const TRect& Rect, TColor Color, Integer Opacity) {
  const Integer w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  if (!Canvas || w <= 0 || h <= 0) return;
  if (const TRows24 rows = PlainRows(Canvas); rows.Valid()) {
    const TColor c = ColorToRGB(Color);
    // TColor keeps red in its lowest byte, so these arguments go blue, green, red.
    AlphaFillRows(rows, Rect, Byte(c >> 16), Byte(c >> 8), Byte(c), Opacity);
    return;
  }
  TBitmap fill(w, h, pf24bit);
  fill.Canvas()->Brush()->SetStyle(bsSolid);
  fill.Canvas()->Brush()->SetColor(Color);
  fill.Canvas()->FillRect(TRect{0, 0, w, h});
  // The clamp comes before the cast because a Byte would wrap: 300 would turn into 44.
  Canvas->AlphaBlend(Rect.Left, Rect.Top, w, h, fill.Canvas(), 0, 0, w, h, Byte(std::clamp(Opacity, 0, 255)), false);
}

void CopyBlock(TCanvas* Canvas, Integer X, Integer Y, Integer W, Integer H, TBitmap* Source, Integer SX,
               Integer SY) {
  if (!Canvas || !Source || W <= 0 || H <= 0) return;
  const TRows24 dst = PlainRows(Canvas), src = Rows24(Source);
  if (dst.Valid() && src.Valid()) {
    CopyRows(dst, X, Y, W, H, src, SX, SY);
    return;
  }
  Canvas->BitBlt(X, Y, W, H, Source->Canvas(), SX, SY, cmSrcCopy);
}

void StretchBlock(TCanvas* Canvas, Integer X, Integer Y, Integer W, Integer H, TBitmap* Source, Integer SX,
                  Integer SY, Integer SW, Integer SH) {
  if (!Canvas || !Source || W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return;
  const TRows24 dst = PlainRows(Canvas), src = Rows24(Source);
  // A stretch within one bitmap could read pixels it has already overwritten, so shared rows are
  // left to the canvas call.
  if (dst.Valid() && src.Valid() && dst.Bits != src.Bits) {
    if (W == SW && H == SH) CopyRows(dst, X, Y, W, H, src, SX, SY);
    else StretchRows(dst, X, Y, W, H, src, SX, SY, SW, SH);
    return;
  }
  Canvas->SetStretchBltMode(HALFTONE);
  Canvas->StretchBlt(X, Y, W, H, Source->Canvas(), SX, SY, SW, SH, cmSrcCopy);
}

// Clipping shrinks the source alone; what is left of it is still stretched over the full DestRect.
void StretchPart(TCanvas* Canvas, const TRect& DestRect, TBitmap* Bitmap, bool FlipVertical, bool FlipHorizontal,
                 TRect SrcRect) {
  if (!Canvas || !Bitmap) return;
  SrcRect.Left = std::max(SrcRect.Left, 0);
  SrcRect.Top = std::max(SrcRect.Top, 0);
  SrcRect.Right = std::min(SrcRect.Right, Bitmap->Width());
  SrcRect.Bottom = std::min(SrcRect.Bottom, Bitmap->Height());
  const Integer sw = SrcRect.Right - SrcRect.Left, sh = SrcRect.Bottom - SrcRect.Top;
  const Integer dw = DestRect.Right - DestRect.Left, dh = DestRect.Bottom - DestRect.Top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (const TRows24 dst = PlainRows(Canvas), src = Rows24(Bitmap); dst.Valid() && src.Valid() && dst.Bits != src.Bits) {
    // StretchRows takes the horizontal flag first, the other way round from this function's own
    // parameters.
    StretchRows(dst, DestRect.Left, DestRect.Top, dw, dh, src, SrcRect.Left, SrcRect.Top, sw, sh, FlipHorizontal,
                FlipVertical);
    return;
  }
  Canvas->SetStretchBltMode(HALFTONE);
  if (!FlipVertical && !FlipHorizontal) {
    Canvas->StretchBlt(DestRect.Left, DestRect.Top, dw, dh, Bitmap->Canvas(), SrcRect.Left, SrcRect.Top, sw, sh,
                       cmSrcCopy);
    return;
  }
  // The mirrored strip is made first, then stretched like any other.
  TBitmap strip(sw, sh, pf24bit);
  for (Integer y = 0; y < sh; ++y) {
    // Flipping reads the source backwards: with sh = 4, row 0 comes from row 3 of the part. Pixels
    // are addressed as three bytes, so this path needs a 24-bit Bitmap.
    const Byte* s = static_cast<const Byte*>(Bitmap->ScanLine(SrcRect.Top + (FlipVertical ? sh - 1 - y : y)));
    Byte* d = static_cast<Byte*>(strip.ScanLine(y));
    for (Integer x = 0; x < sw; ++x) {
      const Byte* p = s + size_t(SrcRect.Left + (FlipHorizontal ? sw - 1 - x : x)) * 3;
      d[x * 3] = p[0], d[x * 3 + 1] = p[1], d[x * 3 + 2] = p[2];
    }
  }
  Canvas->StretchBlt(DestRect.Left, DestRect.Top, dw, dh, strip.Canvas(), 0, 0, sw, sh, cmSrcCopy);
}

void DrawTransitionEffect(TZVTransitionType Effect, TCanvas* Canvas, TBitmap* FromBmp, TBitmap* ToBmp,
                          const TRect& Rect, Integer Progress) {
  // Progress counts to 1024, so 512 becomes 50 percent; the unrounded value travels along as the
  // last member.
  const TEffectArgs a{Canvas, FromBmp, ToBmp, Rect, Integer(Round(Progress / 1024.0 * 100)), Progress};
  // A routine returns false for an effect that is not its own, and the chain stops at the first
  // that draws. An effect that none accepts ends in the exception.
  if (DrawRectangleEffect(Effect, a) || DrawBandEffect(Effect, a) || DrawShapeEffect(Effect, a) ||
      DrawPolygonEffect(Effect, a))
    return;
  throw EZVException("Unknown Transition!");
}

namespace {

struct TRectFx {
  // Held by reference, so a TRectFx must not outlive the arguments it was built from.
  const TEffectArgs& A;
  Integer W, H, SW, SH;
  explicit TRectFx(const TEffectArgs& Args) : A(Args) { ScaleRect(A.Rect, A.Percent, W, H, SW, SH); }
  TCanvas* C() const { return A.Canvas; }
  // Copy (x, y, w, h) from (sx, sy) of the new picture (or Source).
  void Copy(Integer x, Integer y, Integer w, Integer h, Integer sx, Integer sy, TBitmap* Source = nullptr) const {
    CopyBlock(C(), x, y, w, h, Source ? Source : A.To, sx, sy);
  }
  void CopyHere(Integer x, Integer y, Integer w, Integer h) const { Copy(x, y, w, h, x, y); }
  // Stretch (sx, sy, sw, sh) of the new picture (or Source) into (x, y, w, h).
  void Stretch(Integer sx, Integer sy, Integer sw, Integer sh, Integer x, Integer y, Integer w, Integer h,
               TBitmap* Source = nullptr) const {
    // The source rectangle comes first in this method and last in StretchBlock, so the two groups
    // change places.
    StretchBlock(C(), x, y, w, h, Source ? Source : A.To, sx, sy, sw, sh);
  }
  void StretchWhole(Integer x, Integer y, Integer w, Integer h) const { Stretch(0, 0, W, H, x, y, w, h); }
};

// Moves a block of the frame within itself.
void MoveFrame(TCanvas* C, Integer X, Integer Y, Integer W, Integer H, Integer SX, Integer SY) {
  if (W <= 0 || H <= 0) return;
  if (const TRows24 rows = PlainRows(C); rows.Valid()) {
    // Source and target are the same rows and may overlap, so CopyRows has to cope with moves in
    // either direction: a push left reads ahead of where it writes, a push right behind.
    CopyRows(rows, X, Y, W, H, rows, SX, SY);
    return;
  }
  C->BitBlt(X, Y, W, H, C, SX, SY, cmSrcCopy);
}

// Stretches the whole frame (W x H) into Dest, from a copy of its rows kept between steps.
void SqueezeFrame(TCanvas* C, Integer W, Integer H, const TRect& Dest) {
  const Integer dw = Dest.Right - Dest.Left, dh = Dest.Bottom - Dest.Top;
  TBitmap* frame = C->Target();
  // At 100 percent Dest has no width or no height left; there is nothing to squeeze and the
  // caller's copy of the new picture fills the frame.
  if (!frame || dw <= 0 || dh <= 0 || W <= 0 || H <= 0) return;
  const TRows24 rows = PlainRows(C);
  if (!rows.Valid()) {
    TBitmap copy;
    copy.Assign(frame);
    C->SetStretchBltMode(HALFTONE);
    C->StretchBlt(Dest.Left, Dest.Top, dw, dh, copy.Canvas(), 0, 0, W, H, cmSrcCopy);
    return;
  }
  static std::vector<Byte> copy;  // the user-interface thread's, reused from step to step
  const size_t row = size_t(rows.W) * 3;
  // The copy is packed without padding, top row first, whatever the canvas's own stride; src
  // describes that layout to StretchRows.
  copy.resize(row * size_t(rows.H));
  for (Integer y = 0; y < rows.H; ++y) std::memcpy(copy.data() + row * size_t(y), rows.Row(y), row);
  const TRows24 src{copy.data(), ptrdiff_t(row), rows.W, rows.H};
  StretchRows(rows, Dest.Left, Dest.Top, dw, dh, src, 0, 0, W, H);
}

void Expand(const TRectFx& f, TZVTransitionType e) {
  const bool alt = GetGlobalSettings()->TransitionsAlternative;
  const Integer W = f.W, H = f.H, SW = f.SW, SH = f.SH;
  // The old picture is laid down again so that the black is blended over undarkened pixels. On a
  // canvas kept from the previous step the shade would otherwise build up.
  if (alt) f.Copy(0, 0, W, H, 0, 0, f.A.From);
  TRect rest{};
  switch (e) {
    case zvttExpandFromLeft: f.StretchWhole(0, 0, SW, H), rest = {SW, 0, W, H}; break;
    case zvttExpandFromRight: f.StretchWhole(W - SW, 0, SW, H), rest = {0, 0, W - SW, H}; break;
    case zvttExpandFromTop: f.StretchWhole(0, 0, W, SH), rest = {0, SH, W, H}; break;
    default: f.StretchWhole(0, H - SH, W, SH), rest = {0, 0, W, H - SH}; break;
  }
  if (alt) {
    // The shade deepens fast and then levels off: 10 percent gives k = 9 and opacity 19, 50
    // percent gives 75, and 100 percent gives 100.
    const Integer k = 10 - f.A.Percent / 10;
    AlphaFillRect(f.C(), rest, clBlack, 100 - k * k);
  }
}

void Unroll(const TRectFx& f, TZVTransitionType e) {
  const Integer W = f.W, H = f.H;
  const bool horizontal = e == zvttUnrollFromLeft || e == zvttUnrollFromRight;
  const Integer side = horizontal ? W : H;
  const Integer c = horizontal ? f.SW : f.SH, u = side - c;
  // The roll is a tenth of the side wide, but grows from nothing at the start and shrinks to
  // nothing at the end. With side = 1000, c = 100 gives 50, c = 500 gives 100 and c = 900 gives
  // 50. Halving u also keeps the strip read below inside the picture: 900 + 2 * 50 = 1000.
  const Integer r = c < side / 5 ? c / 2 : u < side / 5 ? u / 2 : side / 10;
  switch (e) {
    case zvttUnrollFromLeft:
      // The roll shows the strip that comes next, mirrored: columns c + r to c + 2r are drawn into
      // c to c + r, like the back of a sheet not yet laid flat.
      StretchPart(f.C(), TRect{c, 0, c + r, H}, f.A.To, false, true, TRect{c + r, 0, c + 2 * r, H});
      f.CopyHere(0, 0, c, H);
      break;
    case zvttUnrollFromRight:
      StretchPart(f.C(), TRect{W - c - r, 0, W - c, H}, f.A.To, false, true, TRect{W - c - 2 * r, 0, W - c - r, H});
      f.CopyHere(W - c, 0, c, H);
      break;
    case zvttUnrollFromTop:
      StretchPart(f.C(), TRect{0, c, W, c + r}, f.A.To, true, false, TRect{0, c + r, W, c + 2 * r});
      f.CopyHere(0, 0, W, c);
      break;
    default:
      StretchPart(f.C(), TRect{0, H - c - r, W, H - c}, f.A.To, true, false, TRect{0, H - c - 2 * r, W, H - c - r});
      f.CopyHere(0, H - c, W, c);
      break;
  }
}

}  // namespace

// Returns false without drawing when the effect belongs to another routine, so the dispatcher can
// go on to the next.
bool DrawRectangleEffect(TZVTransitionType Effect, const TEffectArgs& A) {
  const TRectFx f(A);
  const Integer W = f.W, H = f.H, SW = f.SW, SH = f.SH;
  TCanvas* c = A.Canvas;
  switch (Effect) {
    case zvttExpandFromLeft:
    case zvttExpandFromRight:
    case zvttExpandFromTop:
    case zvttExpandFromBottom: Expand(f, Effect); break;
    case zvttExpandFromTopLeft: f.StretchWhole(0, 0, SW, SH); break;
    case zvttExpandFromTopRight: f.StretchWhole(W - SW, 0, SW, SH); break;
    case zvttExpandFromBottomLeft: f.StretchWhole(0, H - SH, SW, SH); break;
    case zvttExpandFromBottomRight: f.StretchWhole(W - SW, H - SH, SW, SH); break;
    // A slice of the new picture is stretched past the frame and settles to true size. With W =
    // 800 and SW = 200, columns 600 to 800 are spread from -600 to 800, and the part left of 0
    // falls off the canvas. At 100 percent source and target are both the whole frame.
    case zvttExpandInFromLeft: f.Stretch(W - SW, 0, SW, H, SW - W, 0, 2 * W - SW, H); break;
    case zvttExpandInFromRight: f.Stretch(0, 0, SW, H, 0, 0, 2 * W - SW, H); break;
    case zvttExpandInFromTop: f.Stretch(0, H - SH, W, SH, 0, SH - H, W, 2 * H - SH); break;
    case zvttExpandInFromBottom: f.Stretch(0, 0, W, SH, 0, 0, W, 2 * H - SH); break;
    // The middle slice overhangs by W - SW on both sides, hence the width W + 2 * (W - SW) = 3W -
    // 2SW.
    case zvttExpandInToVerticalCenter: f.Stretch((W - SW) / 2, 0, SW, H, SW - W, 0, 3 * W - 2 * SW, H); break;
    case zvttExpandInToHorizon: f.Stretch(0, (H - SH) / 2, W, SH, 0, SH - H, W, 3 * H - 2 * SH); break;
    case zvttExpandInFromSides:
      f.Stretch(0, 0, W / 2, H, 0, 0, SW / 2, H);
      f.Stretch(W / 2, 0, W / 2, H, W - SW / 2, 0, SW / 2, H);
      break;
    case zvttExpandInFromTopAndBottom:
      f.Stretch(0, 0, W, H / 2, 0, 0, W, SH / 2);
      f.Stretch(0, H / 2, W, H / 2, 0, H - SH / 2, W, SH / 2);
      break;
    case zvttExpandOutFromHorizon: f.StretchWhole(0, (H - SH) / 2, W, SH); break;
    case zvttExpandOutFromVerticalCenter: f.StretchWhole((W - SW) / 2, 0, SW, H); break;
    // The same oversize stretch in both directions: the target overhangs by W - SW and H - SH, so
    // the magnified corner shrinks until the picture fits the frame.
    case zvttShrinkToTopLeft: f.Stretch(0, 0, SW, SH, 0, 0, 2 * W - SW, 2 * H - SH); break;
    case zvttShrinkToTopRight: f.Stretch(W - SW, 0, SW, SH, SW - W, 0, 2 * W - SW, 2 * H - SH); break;
    case zvttShrinkToBottomLeft: f.Stretch(0, H - SH, SW, SH, 0, SH - H, 2 * W - SW, 2 * H - SH); break;
    case zvttShrinkToBottomRight: f.Stretch(W - SW, H - SH, SW, SH, SW - W, SH - H, 2 * W - SW, 2 * H - SH); break;
    case zvttShrinkToCenter:
      f.Stretch((W - SW) / 2, (H - SH) / 2, SW, SH, SW - W, SH - H, 3 * W - 2 * SW, 3 * H - 2 * SH);
      break;
    case zvttWipeFromTopLeft: f.CopyHere(0, 0, SW, SH); break;
    case zvttWipeFromTopRight: f.CopyHere(W - SW, 0, SW, SH); break;
    case zvttWipeFromBottomLeft: f.CopyHere(0, H - SH, SW, SH); break;
    case zvttWipeFromBottomRight: f.CopyHere(W - SW, H - SH, SW, SH); break;
    case zvttWipeInFromTopAndBottom:
      f.CopyHere(0, 0, W, SH / 2);
      f.CopyHere(0, H - SH / 2, W, SH / 2);
      break;
    case zvttWipeFromHorizon: f.CopyHere(0, (H - SH) / 2, W, SH); break;
    case zvttWipeInFromSides:
      f.CopyHere(0, 0, SW / 2, H);
      f.CopyHere(W - SW / 2, 0, SW / 2, H);
      break;
    case zvttWipeOutFromVerticalCenter: f.CopyHere((W - SW) / 2, 0, SW, H); break;
    case zvttBuildUpFromLeft: {
      // A strip up to a tenth of the width, next to the finished part, is smeared over the rest.
      // With W = 800 and SW = 200 the strip runs from 520 to 600 and fills 0 to 600. Near the end
      // the limit at 0 makes strip and gap equal, so the smear turns into a plain copy.
      const Integer x0 = std::max(W - SW - W / 10, 0);
      f.CopyHere(W - SW, 0, SW, H);
      f.Stretch(x0, 0, W - SW - x0, H, 0, 0, W - SW, H);
      break;
    }
    case zvttBuildUpFromRight:
      f.CopyHere(0, 0, SW, H);
      // Here the strip lies to the right of the finished part, and min stops it at the picture's
      // edge.
      f.Stretch(SW, 0, std::min(W - SW, W / 10), H, SW, 0, W - SW, H);
      break;
    case zvttBuildUpFromTop: {
      const Integer y0 = std::max(H - SH - H / 10, 0);
      f.CopyHere(0, H - SH, W, SH);
      f.Stretch(0, y0, W, H - SH - y0, 0, 0, W, H - SH);
      break;
    }
    case zvttBuildUpFromBottom:
      f.CopyHere(0, 0, W, SH);
      f.Stretch(0, SH, W, std::min(H - SH, H / 10), 0, SH, W, H - SH);
      break;
    case zvttUnrollFromLeft:
    case zvttUnrollFromRight:
    case zvttUnrollFromTop:
    case zvttUnrollFromBottom: Unroll(f, Effect); break;
    // The target starts at a negative x until the end, so the picture's right edge enters first.
    case zvttSlideInFromLeft: f.Copy(SW - W, 0, W, H, 0, 0); break;
    case zvttSlideInFromRight: f.Copy(W - SW, 0, W, H, 0, 0); break;
    case zvttSlideInFromTop: f.Copy(0, SH - H, W, H, 0, 0); break;
    case zvttSlideInFromBottom: f.Copy(0, H - SH, W, H, 0, 0); break;
    case zvttQuartersWipeInToCenter: {
      const Integer a = SW / 2, b = SH / 2;
      f.CopyHere(0, 0, a, b);
      f.CopyHere(0, H - b, a, b);
      f.CopyHere(W - a, H - b, a, b);
      f.CopyHere(W - a, 0, a, b);
      break;
    }
    case zvttQuartersExpandToCenter: {
      const Integer a = SW / 2, b = SH / 2, qw = W / 2, qh = H / 2;
      f.Stretch(0, 0, qw, qh, 0, 0, a, b);
      f.Stretch(0, qh, qw, qh, 0, H - b, a, b);
      f.Stretch(qw, qh, qw, qh, W - a, H - b, a, b);
      f.Stretch(qw, 0, qw, qh, W - a, 0, a, b);
      break;
    }
    case zvttQuartersSlideInToCenter: {
      const Integer a = SW / 2, b = SH / 2, qw = W / 2, qh = H / 2;
      // Each quarter comes in from a different side: top left from the left, top right from above,
      // bottom right from the right and bottom left from below. At 100 percent a and b equal qw
      // and qh, which puts them in place.
      f.Copy(a - qw, 0, qw, qh, 0, 0);
      f.Copy(qw, b - qh, qw, qh, qw, 0);
      f.Copy(W - a, qh, qw, qh, qw, qh);
      f.Copy(0, H - b, qw, qh, 0, qh);
      break;
    }
    case zvttPushLeftAndSlideOut:
      // The frame is moved before the new strip is drawn; the other way round, the strip's pixels
      // could be moved along with the old picture.
      MoveFrame(c, 0, 0, W - SW, H, SW, 0);
      f.Copy(W - SW, 0, SW, H, 0, 0);
      break;
    case zvttPushRightAndSlideOut:
      MoveFrame(c, SW, 0, W - SW, H, 0, 0);
      // The strip next to the moving seam is the new picture's right end, so the picture slides in
      // as one piece with the old one.
      f.Copy(0, 0, SW, H, W - SW, 0);
      break;
    case zvttPushUpAndSlideOut:
      MoveFrame(c, 0, 0, W, H - SH, 0, SH);
      f.Copy(0, H - SH, W, SH, 0, 0);
      break;
    case zvttPushDownAndSlideOut:
      MoveFrame(c, 0, SH, W, H - SH, 0, 0);
      f.Copy(0, 0, W, SH, 0, H - SH);
      break;
    case zvttPushAndSqueezeLeft:
    case zvttPushAndSqueezeRight:
    case zvttPushAndSqueezeUp:
    case zvttPushAndSqueezeDown: {
      // The whole frame squeezed, from a copy of it (source and target are one bitmap).
      TRect d{0, 0, W - SW, H};
      if (Effect == zvttPushAndSqueezeRight) d = {SW, 0, W, H};
      else if (Effect == zvttPushAndSqueezeUp) d = {0, 0, W, H - SH};
      else if (Effect == zvttPushAndSqueezeDown) d = {0, SH, W, H};
      // The squeeze reads the whole frame, so it has to come before the new picture is copied into
      // the space it frees.
      SqueezeFrame(c, W, H, d);
      if (Effect == zvttPushAndSqueezeLeft) f.Copy(W - SW, 0, SW, H, 0, 0);
      else if (Effect == zvttPushAndSqueezeRight) f.Copy(0, 0, SW, H, W - SW, 0);
      else if (Effect == zvttPushAndSqueezeUp) f.Copy(0, H - SH, W, SH, 0, 0);
      else f.Copy(0, 0, W, SH, 0, H - SH);
      break;
    }
    default: return false;
  }
  return true;
}
