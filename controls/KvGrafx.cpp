/*
 * Paints bitmaps with a transparent colour, colour gradients, a parent's background and the small
 * arrows, crosses, check boxes and radio buttons of the controls. The bitmap routines build a
 * stretched copy with a matching mask and combine both with the target through raster operations.
 * DrawGradient works in an off-screen bitmap: linear gradients paint a thin strip and multiply it,
 * box gradients paint one quadrant and mirror it, and diagonal ones are drawn as polygons. The
 * arrows and the cross share one way of finding their centre, colour and fill. Nothing is
 * remembered between calls.
 */
#include "KvGrafx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Forms.h"
#include "ParentBackground.h"
#include "TransparentBlt.h"

namespace {

// A colour copy of the stretched source and its monochrome mask (1 where the copy has the
// transparent colour).
void MakeCopyAndMask(TBitmap* Bitmap, const TRect& Source, Integer W, Integer H, TColor Transparent, TBitmap& Copy,
                     TBitmap& Mask) {
  // The copy is stretched to the final size first and the mask is taken from that copy, so the two
  // match pixel for pixel whatever the scale.
  Copy.SetPixelFormat(pf24bit);
  Copy.SetSize(W, H);
  Copy.Canvas()->StretchBlt(0, 0, W, H, Bitmap->Canvas(), Source.Left, Source.Top, Source.Width(), Source.Height(),
                            SRCCOPY);
  Mask.SetSize(W, H);
  Mask.SetMonochrome(true);
  // A blit from colour to monochrome turns pixels equal to the source's background colour into 1
  // and the others into 0. The background colour must therefore be set on the copy, and before the
  // blit.
  Copy.Canvas()->SetBkColor(Transparent);
  Mask.Canvas()->BitBlt(0, 0, W, H, Copy.Canvas(), 0, 0, SRCCOPY);
}

// One channel set of a 16.16 fixed-point colour walk.
struct TFixedColor {
  // The upper bits hold the channel value and the lower 16 its fraction, so slow changes are not
  // lost to rounding. Red from 0 to 255 in 4 steps gives 0, 63, 127 and 191: the walk divides by
  // the number of steps, so the end colour would come one step after the last.
  Int64 R, G, B, dR, dG, dB;
  TFixedColor(TColor From, TColor To, Integer Steps) {
    TColor f = ColorToRGBValue(From), t = ColorToRGBValue(To);
    R = Int64(f & 0xFF) << 16;
    G = Int64((f >> 8) & 0xFF) << 16;
    B = Int64((f >> 16) & 0xFF) << 16;
    // Zero or negative step counts are taken as 1, which keeps the divisions below valid.
    Integer n = std::max(Steps, 1);
    dR = (Int64(t & 0xFF) - (f & 0xFF)) * 65536 / n;
    dG = (Int64((t >> 8) & 0xFF) - ((f >> 8) & 0xFF)) * 65536 / n;
    dB = (Int64((t >> 16) & 0xFF) - ((f >> 16) & 0xFF)) * 65536 / n;
  }
  TColor Color() const {
    auto ch = [](Int64 v) { return Byte(std::clamp<Int64>(v >> 16, 0, 255)); };
    return TColorFromRGB(ch(R), ch(G), ch(B));
  }
  void Step() { R += dR; G += dG; B += dB; }
};

Integer MinBandSteps(Byte Step, bool Box) {
  // Returns how many positions a band must cover before its colour may change. Values up to 8 are
  // used directly, with 0 taken as 1; larger ones are turned round, so 16 gives 255 / 16 + 1 = 16
  // for a linear gradient and 17 for a box, while 64 gives 4 and 5.
  if (Step == 0) Step = 1;
  if (Step <= 8) return Step;
  return (Box ? 256 : 255) / Step + 1;
}

void FillSolid(TCanvas* DC, const TRect& R, TColor C) {
  DC->Brush()->SetStyle(bsSolid);
  DC->Brush()->SetColor(C);
  DC->FillRect(R);
}

// One pass of FillLinearBands: positions From down to To (From >= To), colours from A towards B.
void LinearPass(TCanvas* DC, bool AlongX, Integer From, Integer To, TColor A, TColor B, Integer MinSteps) {
  // An empty range, as when a split lies on the last position, paints nothing.
  Integer n = From - To + 1;
  if (n <= 0) return;
  TFixedColor c(A, B, n);
  auto fill = [&](Integer hi, Integer lo, TColor col) {
    // Positions lo..hi inclusive, an 8-pixel-wide band.
    if (AlongX) FillSolid(DC, TRect{lo, 0, hi + 1, 8}, col);
    else FillSolid(DC, TRect{0, lo, 8, hi + 1}, col);
  };
  // A band keeps the colour of its first position and closes when it is long enough and the colour
  // has moved on. With positions 9 to 0, a minimum of 4 and a colour that changes at every
  // position, the bands are 9 to 6, 5 to 2 and 1 to 0.
  Integer bandStart = From, count = 0;
  TColor bandColor = c.Color();
  for (Integer p = From; p >= To; --p) {
    TColor now = c.Color();
    if (count >= MinSteps && now != bandColor) {
      fill(bandStart, p + 1, bandColor);
      bandStart = p;
      bandColor = now;
      count = 0;
    }
    ++count;
    c.Step();
  }
  // The last band is still open when the loop ends, however short it is.
  fill(bandStart, To, bandColor);
}

}  // namespace

// --- Bitmaps with a transparent colour -------------------------------------------------------

void DrawMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, const TRect& Source,
                      TColor TransparentColor) {
  if (!Canvas || !Bitmap || Bitmap->Empty()) return;
  Integer W = Dest.Width(), H = Dest.Height();
  if (W <= 0 || H <= 0) return;
  TBitmap copy, mask;
  MakeCopyAndMask(Bitmap, Source, W, H, TransparentColor, copy, mask);
  // If the transparent colour is black, those pixels are black already and the step can be
  // skipped.
  if (TransparentColor != 0) {
    // Transparent pixels of the copy become black, so that painting it over the mask keeps them.
    copy.Canvas()->SetBkColor(clBlack);
    copy.Canvas()->SetTextColor(clWhite);
    // A monochrome source is drawn with the target's background colour for 1 and its text colour
    // for 0. Transparent pixels are thus combined with black and cleared, and the others with
    // white and kept.
    copy.Canvas()->BitBlt(0, 0, W, H, mask.Canvas(), 0, 0, SRCAND);
  }
  TCopyMode oldMode = Canvas->CopyMode();
  // Here the colours are the other way round: mask pixels of 1 become white and keep the target
  // under SRCAND, those of 0 become black and cut a hole. SRCPAINT then adds the copy. A target of
  // 0x123456 stays unchanged where the copy is transparent (AND 0xFFFFFF, OR 0) and becomes the
  // copy's colour elsewhere.
  TColor oldBk = Canvas->SetBkColor(clWhite), oldText = Canvas->SetTextColor(clBlack);
  Canvas->SetCopyMode(SRCAND);
  Canvas->CopyRect(Dest, mask.Canvas(), TRect{0, 0, W, H});
  Canvas->SetCopyMode(SRCPAINT);
  Canvas->CopyRect(Dest, copy.Canvas(), TRect{0, 0, W, H});
  // The canvas keeps the copy mode it had.
  Canvas->SetCopyMode(oldMode);
  Canvas->SetBkColor(oldBk);
  Canvas->SetTextColor(oldText);
}

void DrawWholeMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, TColor TransparentColor) {
  // The bitmap is tested here because its size is read before DrawMaskedBitmap can test it; the
  // canvas is left to that routine.
  if (!Bitmap) return;
  DrawMaskedBitmap(Canvas, Bitmap, Dest, TRect{0, 0, Bitmap->Width(), Bitmap->Height()}, TransparentColor);
}

void TileMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, TColor TransparentColor) {
  // An empty bitmap would never advance the tiling.
  if (!Canvas || !Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  Integer bw = Bitmap->Width(), bh = Bitmap->Height();
  for (Integer y = Rect.Top; y < Rect.Bottom; y += bh)
    for (Integer x = Rect.Left; x < Rect.Right; x += bw) {
      // Tiles at the right and bottom are cut, not squeezed, as source and destination shrink
      // together. A bitmap 16 wide in an area 40 wide gives tiles of 16, 16 and 8, the last one
      // showing its first 8 columns.
      Integer w = std::min(bw, Rect.Right - x), h = std::min(bh, Rect.Bottom - y);
      DrawMaskedBitmap(Canvas, Bitmap, TRect{x, y, x + w, y + h}, TRect{0, 0, w, h}, TransparentColor);
    }
}

void StretchTransparentBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, const TRect& Source,
                              TColor TransparentColor) {
  if (!Canvas || !Bitmap || Bitmap->Empty()) return;
  Integer W = Dest.Width(), H = Dest.Height();
  if (W <= 0 || H <= 0) return;
  TBitmap copy, mask;
  MakeCopyAndMask(Bitmap, Source, W, H, TransparentColor, copy, mask);
  // The stretching is already done, so source and destination have the same size in this call.
  TransparentStretchBlt(Canvas, Dest.Left, Dest.Top, W, H, copy.Canvas(), 0, 0, W, H, mask.Canvas(), 0, 0);
}

// --- Gradients -------------------------------------------------------------------------------

void FillLinearBands(TCanvas* DC, Integer XSplit, Integer YSplit, Integer Size, TColor Start, TColor Stop,
                     Byte ColorStep) {
  // A nonzero XSplit selects the x axis, and YSplit is then ignored.
  bool alongX = XSplit != 0;
  Integer split = alongX ? XSplit : YSplit;
  Integer m = MinBandSteps(ColorStep, false);
  // A negative split means one run, with Start at position 0 and Stop at the far end. Otherwise
  // Stop lies at the split and Start at both ends: with Size 100 and split 50 the passes cover 50
  // down to 0 and 99 down to 51.
  if (split < 0) {
    LinearPass(DC, alongX, Size - 1, 0, Stop, Start, m);
  } else {
    LinearPass(DC, alongX, split, 0, Stop, Start, m);
    LinearPass(DC, alongX, Size - 1, split + 1, Start, Stop, m);
  }
}

void FillBoxBands(TCanvas* DC, Integer W, Integer H, Integer XInset, Integer YInset, TColor Start, TColor Stop,
                  Byte ColorStep) {
  // Equal colours or a very small box leave nothing to grade, so the whole area gets the start
  // colour and the division by the step count is never reached.
  if (ColorToRGBValue(Start) == ColorToRGBValue(Stop) || W <= 4 || H <= 4) {
    FillSolid(DC, TRect{0, 0, W + 1, H + 1}, Start);
    return;
  }
  // Only the upper left quadrant is painted; the caller mirrors it. The walk goes from the middle
  // outwards, from Stop to Start. For W = H = 100 without insets the corner starts at 49 and n is
  // 50. An x inset of 25 starts x at 24 while n stays 50, so x moves about half a pixel a step and
  // the inner box is wide.
  Integer hx = (W - 1) / 2, hy = (H - 1) / 2;
  Integer x0 = hx - XInset, y0 = hy - YInset;
  Integer n = std::max(x0, y0) + 1;
  Int64 X = Int64(x0) << 16, Y = Int64(y0) << 16;
  Int64 dX = (Int64(x0) << 16) / n, dY = (Int64(y0) << 16) / n;
  TFixedColor c(Stop, Start, n);
  Integer m = MinBandSteps(ColorStep, true);
  Integer prevX = hx + 1, prevY = hy + 1;
  // Runs of equal colour merge into one L-shape: the band's outer corner moves while the colour
  // stays, and the shape is filled when the colour changes.
  Integer bandX = prevX, bandY = prevY, count = 0;
  TColor bandColor = c.Color();
  // Fills the part between the outer corner (x, y) and the inner corner (px, py): a strip along
  // the top up to the middle, then a strip down the left side. An empty strip is skipped.
  auto fillL = [&](Integer x, Integer y, Integer px, Integer py, TColor col) {
    if (x < hx + 1 && y < py) FillSolid(DC, TRect{x, y, hx + 1, py}, col);
    if (x < px && py < hy + 1) FillSolid(DC, TRect{x, py, px, hy + 1}, col);
  };
  // Every step moves x and y by a positive amount, so the walk ends after about n steps.
  for (Integer guard = 0; guard < n + 4; ++guard) {
    Integer x = Integer(X >> 16), y = Integer(Y >> 16);
    if (x < 0 && y < 0) break;
    TColor now = c.Color();
    if (count >= m && now != bandColor) {
      // The present corner already belongs to the new colour, so the finished band ends at the
      // previous one, which also becomes the inner corner of the next band.
      fillL(prevX, prevY, bandX, bandY, bandColor);
      bandX = prevX;
      bandY = prevY;
      bandColor = now;
      count = 0;
    }
    prevX = x;
    prevY = y;
    ++count;
    X -= dX;
    Y -= dY;
    c.Step();
  }
  fillL(prevX, prevY, bandX, bandY, bandColor);
}

void FillDiagonalBands(TCanvas* DC, Integer SignedWidth, Integer Height, Byte ColorStep, TColor Start, TColor Stop) {
  // The sign of the width carries the direction. A negative width mirrors every x and swaps the
  // colours, so Start ends up in the upper left corner; with a positive width it is in the lower
  // left.
  bool falling = SignedWidth < 0;
  Integer W = std::abs(SignedWidth), H = Height;
  // The colour walk spans the whole diagonal and each phase takes half of it. For 30 by 40 the
  // diagonal gives d = 51 and half = 25, so the line ends move 1.2 and 1.6 pixels a step.
  Integer d = Integer(Trunc(std::sqrt(double(W) * W + double(H) * H))) + 1;
  Integer half = std::max(d / 2, 1);
  TFixedColor c(falling ? Stop : Start, falling ? Start : Stop, d);
  Int64 dx = (Int64(W) << 16) / half, dy = (Int64(H) << 16) / half;
  auto X = [&](Integer x) { return falling ? W - x : x; };
  auto poly = [&](std::initializer_list<TPoint> pts, TColor col) {
    std::vector<TPoint> p;
    for (TPoint q : pts) p.push_back(TPoint{X(q.X), q.Y});
    DC->Brush()->SetStyle(bsSolid);
    DC->Brush()->SetColor(col);
    DC->Polygon(p);
  };
  // Phase 1: lines from the side edge (0, y) to the bottom edge (x, H), from the corner inwards.
  Int64 fx = 0, fy = Int64(H) << 16;
  Integer px = 0, py = H;
  for (Integer i = 1; i <= half; ++i) {
    fx += dx;
    fy -= dy;
    // The last step is set exactly to the corners, because the fixed-point sum can fall just short
    // and would leave a gap where the two phases meet.
    Integer x = i == half ? W : Integer(fx >> 16), y = i == half ? 0 : Integer(std::max<Int64>(fy >> 16, 0));
    // Steps that do not move the line by a whole pixel draw nothing, but the colour still advances
    // after them.
    if (x != px || y != py) {
      poly({TPoint{0, py}, TPoint{px, H}, TPoint{x, H}, TPoint{0, y}}, c.Color());
      px = x;
      py = y;
    }
    c.Step();
  }
  // Phase 2: lines from the top edge (x, 0) to the far side edge (W, y).
  fx = 0;
  fy = Int64(H) << 16;
  // This phase starts on the diagonal where the first one ended and goes on to the opposite
  // corner. The colour is not reset, so it runs on without a break.
  px = 0;
  py = H;
  for (Integer i = 1; i <= half; ++i) {
    fx += dx;
    fy -= dy;
    Integer x = i == half ? W : Integer(fx >> 16), y = i == half ? 0 : Integer(std::max<Int64>(fy >> 16, 0));
    if (x != px || y != py) {
      poly({TPoint{px, 0}, TPoint{W, py}, TPoint{W, y}, TPoint{x, 0}}, c.Color());
      px = x;
      py = y;
    }
    c.Step();
  }
  (void)ColorStep;
}

void GrowBlitFill(TCanvas* DC, Integer X, Integer Y, Integer FullWidth, Integer FullHeight, Integer FilledWidth,
                  Integer FilledHeight, TCopyMode Rop) {
  Integer w = FilledWidth, h = FilledHeight;
  // An empty seed would never grow, and the loop below would not end.
  if (w <= 0 || h <= 0) return;
  // The filled part is copied next to itself and so doubles each time, first downwards and then to
  // the right. A strip 8 wide reaches 100 in four copies: 16, 32, 64 and a last piece of 36.
  while (w < FullWidth || h < FullHeight) {
    if (h < FullHeight) {
      Integer n = std::min(h, FullHeight - h);
      DC->BitBlt(X, Y + h, std::min(w, FullWidth), n, DC, X, Y, Rop);
      h += n;
    } else {
      Integer n = std::min(w, FullWidth - w);
      DC->BitBlt(X + w, Y, n, h, DC, X, Y, Rop);
      w += n;
    }
  }
}

void MirrorQuadrantBlit(TCanvas* DC, Integer X, Integer Y, Integer W, Integer H, TCopyMode Rop) {
  Integer hw = W / 2, hh = H / 2, odd = hw % 2;
  // Negative sizes make StretchBlt mirror the image. The upper left quadrant is first flipped
  // down; only then is the left half complete and can be flipped to the right, so the two calls
  // cannot change places.
  DC->StretchBlt(X, Y + H - 1, hw + 1, -hh, DC, X, Y, hw, hh, Rop);
  DC->StretchBlt(X + W - 1, Y, -hw - odd, H, DC, X, Y, hw - odd, H, Rop);
}

void DrawGradient(TCanvas* Canvas, const TRect& Bounds, TGradientDirection Direction, TColor StartColor,
                  TColor StopColor, Byte ColorStep) {
  if (!Canvas) return;
  Integer W = std::abs(Bounds.Right - Bounds.Left), H = std::abs(Bounds.Bottom - Bounds.Top);
  if (W == 0 || H == 0) return;
  // System colours are resolved first, so that the comparison and the channel arithmetic work on
  // real colour values.
  TColor S = ColorToRGBValue(StartColor), E = ColorToRGBValue(StopColor);
  TBitmap work(W, H, pf24bit);
  TCanvas* dc = work.Canvas();
  dc->Pen()->SetWidth(1);
  // Without a clear pen each polygon of a diagonal gradient would get an outline in the pen's
  // colour.
  dc->Pen()->SetStyle(psClear);
  dc->Pen()->SetMode(pmCopy);
  dc->Brush()->SetStyle(bsSolid);
  switch (Direction) {
    case gdDiagonalUp:
    case gdDiagonalDown:
      if (S == E) FillSolid(dc, TRect{0, 0, W, H}, S);
      else FillDiagonalBands(dc, Direction == gdDiagonalUp ? W : -W, H, ColorStep, S, E);
      break;
    // The horizontal directions have bands that lie flat, so the colour changes along y and the
    // strip is 8 pixels wide. The vertical ones change along x with a strip 8 high.
    case gdHorizontalEnd:
      FillLinearBands(dc, 0, -1, H, S, E, ColorStep);
      GrowBlitFill(dc, 0, 0, W, H, 8, H, SRCCOPY);
      break;
    case gdHorizontalCenter:
      FillLinearBands(dc, 0, H / 2, H, S, E, ColorStep);
      GrowBlitFill(dc, 0, 0, W, H, 8, H, SRCCOPY);
      break;
    case gdVerticalEnd:
      FillLinearBands(dc, -1, 0, W, S, E, ColorStep);
      GrowBlitFill(dc, 0, 0, W, H, W, 8, SRCCOPY);
      break;
    case gdVerticalCenter:
      FillLinearBands(dc, W / 2, 0, W, S, E, ColorStep);
      GrowBlitFill(dc, 0, 0, W, H, W, 8, SRCCOPY);
      break;
    case gdHorizontalBox:
      FillSolid(dc, TRect{0, 0, W, H}, S);
      FillBoxBands(dc, W, H, W / 4, 0, S, E, ColorStep);
      MirrorQuadrantBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdVerticalBox:
      FillBoxBands(dc, W, H, 0, H / 4, S, E, ColorStep);
      MirrorQuadrantBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdSquareBox:
      FillSolid(dc, TRect{0, 0, W, H}, S);
      FillBoxBands(dc, W, H, 0, 0, S, E, ColorStep);
      MirrorQuadrantBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdBigSquareBox:
      FillBoxBands(dc, W, H, W / 4, H / 4, S, E, ColorStep);
      MirrorQuadrantBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
  }
  Canvas->Draw(Bounds.Left, Bounds.Top, &work);
}

// --- A parent's background -------------------------------------------------------------------

void PaintParentBackground(TControl* Control, TCanvas* Canvas, bool InvalidateParent) {
  PaintParentBackgroundDC(Control, Canvas, InvalidateParent);
}

void PaintParentBackgroundDC(TControl* Control, TCanvas* DC, bool InvalidateParent) {
  TWinControl* parent = Control ? Control->Parent() : nullptr;
  if (!parent || !DC) return;
  // No designer here: exceptions of the parent's painting pass on as at run time.
  PaintParentBackgroundInto(Control, DC);
  // A null Control was already sent back with the null parent, so it can be used here. Forms and
  // custom controls are not invalidated, nor is any parent at design time.
  if (InvalidateParent && !dynamic_cast<TCustomControl*>(parent) && !dynamic_cast<TCustomForm*>(parent) &&
      !Control->ComponentState().Contains(csDesigning))
    parent->Invalidate();
}

// --- Glyphs ----------------------------------------------------------------------------------

namespace {

struct TGlyphCentre {
  Integer cx, cy0;
};

TGlyphCentre Centre(const TRect& R) {
  Integer h = R.Bottom - R.Top;
  // For an even height the centre is the upper of the two middle rows: heights 20 and 21 from a
  // top of 0 give 9 and 10. Widths have no such correction.
  Integer cy0 = R.Top + h / 2;
  if (h % 2 == 0) cy0 -= 1;
  return TGlyphCentre{R.Left + (R.Right - R.Left) / 2, cy0};
}

// Fills a polygon in the glyph colour with a clear pen, then restores a solid pen and the brush
// colour.
void FillGlyph(TCanvas* C, const std::vector<TPoint>& P, TColor Color) {
  TColor oldBrush = C->Brush()->Color();
  TBrushStyle oldStyle = C->Brush()->Style();
  C->Brush()->SetColor(Color);
  C->Brush()->SetStyle(bsSolid);
  // Polygon would otherwise add an outline, which changes the shape of a glyph only a few pixels
  // in size.
  C->Pen()->SetStyle(psClear);
  C->Polygon(P);
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetColor(oldBrush);
  C->Brush()->SetStyle(oldStyle);
}

// The colour of the XP-like glyphs: the theme's drop-down arrow, read from a probe bitmap. With
// visual styles off the probe keeps its own white.
TColor ThemeArrowColor() {
  TBitmap probe(17, 21, pf24bit);
  return probe.GetPixelColor(8, 10);
}

// The fill of the check and radio images by button state.
TColor ImageFill(Integer ButtonState, bool Focused, TColor FillColor, TColor FocusColor, TColor DisabledColor,
                 bool ReadOnly, bool ReadOnlyColorOnFocus, TColor ReadOnlyColor) {
  // The order decides: pressed wins over disabled, disabled over focused. A focused read-only
  // control shows the focus colour unless ReadOnlyColorOnFocus is set; without the focus read-only
  // always shows.
  if (ButtonState == kbsPressed) return DarkenColor(FocusColor, 20);
  if (ButtonState == kbsDisabled) return DisabledColor;
  if (Focused) return ReadOnly && ReadOnlyColorOnFocus ? ReadOnlyColor : FocusColor;
  return ReadOnly ? ReadOnlyColor : FillColor;
}

// The 13 x 13 circle maps of the radio image.
constexpr const char* kRadioTrue[13] = {
    "BBBqhLXLhqBBB", "BBhX84248XhBB", "BhL4FFFFF4LhB", "qX4FFFFFFF4Xq", "h8FFFFFFFFF8h",
    "L4FFFFFFFFF4L", "X2FFFFFFFFF2X", "L4FFFFFFFFF4L", "h8FFFFFFFFF8h", "qX4FFFFFFF4Xq",
    "BhL4FFFFF4LhB", "BBhX84248XhBB", "BBBqhLXLhqBBB"};
// Used for a hot button with the frame style on a true-colour display. Like the other maps it must
// keep 13 rows of 13 characters, since DrawRadioImage indexes it without a check.
constexpr const char* kRadioHotFrame[13] = {
    "BBBqhLXLhqBBB", "BBhXXLLLXXhBB", "BhL54FFF45LhB", "qX5FFFFFFF5Xq", "hX4FFFFFFF4Xh",
    "LLFFFFFFFFFLL", "XLFFFFFFFFFLX", "LLFFFFFFFFFLL", "hX4FFFFFFF4Xh", "qX5FFFFFFF5Xq",
    "BhL54FFF45LhB", "BBhXXLLLXXhBB", "BBBqhLXLhqBBB"};
// Has none of the letters and digits that stand for mixed shades, as those need a true-colour
// display.
constexpr const char* kRadioFewColors[13] = {
    "BBBBXXXXXBBBB", "BBXXXSFSXXXBB", "BXXSFFFFFSXXB", "BXSFFFFFFFSXB", "XXFFFFFFFFFXX",
    "XSFFFFFFFFFSX", "XFFFFFFFFFFFX", "XSFFFFFFFFFSX", "XXFFFFFFFFFXX", "BXSFFFFFFFSXB",
    "BXXSFFFFFSXXB", "BBXXXSFSXXXBB", "BBBBXXXXXBBBB"};

}  // namespace

TColor GlyphColor(Integer Style, bool Enabled) {
  if (!Enabled) return clBtnShadow;
  if (Style == 1) {
    // An unpainted probe comes back white. If the arrow colour could hardly be told from the
    // window colour it is replaced by a dark shade, so the glyph stays visible.
    TColor c = ThemeArrowColor();
    return ColorsLookAlike(c, clWindow) ? cl3DDkShadow : c;
  }
  return clBlack;
}

void DrawDropDownArrow(TCanvas* C, const TRect& R, Integer Style, bool Enabled, bool Pressed) {
  TGlyphCentre g = Centre(R);
  // cy is the row of the arrow's tip. In a 17 by 21 rectangle at 0, 0 the centre is 8, 10, so the
  // plain arrow has its tip at 8, 12 and its upper corners at 5, 8 and 12, 8.
  Integer cx = g.cx, cy = g.cy0 + (Style == 1 ? 4 : 2);
  if (Pressed) {
    ++cx;
    ++cy;
  }
  TColor col = GlyphColor(Style, Enabled);
  if (Style == 1)
    FillGlyph(C, {{cx, cy}, {cx - 4, cy - 5}, {cx - 3, cy - 7}, {cx, cy - 3}, {cx + 3, cy - 7}, {cx + 5, cy - 5}}, col);
  else
    FillGlyph(C, {{cx, cy}, {cx - 3, cy - 4}, {cx + 4, cy - 4}}, col);
}

void DrawDirectionArrow(TCanvas* C, const TRect& R, Integer Style, bool Enabled, bool Pressed, Integer Direction) {
  TGlyphCentre g = Centre(R);
  Integer cx = g.cx, e = g.cy0;
  if (Pressed && Enabled) {
    ++cx;
    ++e;
  }
  TColor col = GlyphColor(Style, Enabled);
  std::vector<TPoint> p;
  if (Style == 1) {
    // Direction 0 points up, 1 down and 2 left; any other value points right. The plain arrows
    // below use the same numbering.
    switch (Direction) {
      case 0: p = {{cx, e - 1}, {cx + 4, e + 4}, {cx + 1, e + 4}, {cx, e + 2}, {cx - 1, e + 4}, {cx - 4, e + 4}}; break;
      case 1: p = {{cx, e + 2}, {cx - 3, e - 2}, {cx, e - 2}, {cx, e - 1}, {cx + 1, e - 2}, {cx + 4, e - 2}}; break;
      case 2: p = {{cx - 1, e}, {cx + 3, e - 4}, {cx + 3, e - 1}, {cx + 2, e}, {cx + 3, e + 1}, {cx + 3, e + 4}}; break;
      default: p = {{cx + 1, e}, {cx - 3, e + 4}, {cx - 3, e + 1}, {cx - 2, e}, {cx - 3, e - 1}, {cx - 3, e - 4}}; break;
    }
  } else {
    switch (Direction) {
      case 0: p = {{cx, e - 3}, {cx + 4, e + 2}, {cx - 4, e + 2}}; break;
      case 1: p = {{cx, e + 3}, {cx - 3, e - 1}, {cx + 4, e - 1}}; break;
      case 2: p = {{cx - 2, e}, {cx + 2, e - 4}, {cx + 2, e + 4}}; break;
      default: p = {{cx + 2, e}, {cx - 2, e + 4}, {cx - 2, e - 4}}; break;
    }
  }
  FillGlyph(C, p, col);
}

void DrawCloseCross(TCanvas* C, const TRect& R, Integer Style, bool Enabled, bool Pressed) {
  TGlyphCentre g = Centre(R);
  Integer x = g.cx, y = g.cy0;
  if (Pressed && Enabled) {
    ++x;
    ++y;
  }
  // One closed outline, starting at the upper notch and going clockwise round the four arms. Style
  // affects only the colour here, not the shape.
  FillGlyph(C,
            {{x, y - 1}, {x + 3, y - 4}, {x + 5, y - 4}, {x + 5, y - 3}, {x + 2, y}, {x + 5, y + 4}, {x + 5, y + 5},
             {x + 3, y + 5}, {x, y + 1}, {x - 3, y + 5}, {x - 4, y + 5}, {x - 4, y + 3}, {x - 1, y}, {x - 4, y - 3},
             {x - 4, y - 4}, {x - 3, y - 5}},
            GlyphColor(Style, Enabled));
}

void DrawGradientRing(TCanvas* C, const TRect& R, TGradientDirection Direction, TColor StartColor, TColor StopColor) {
  if (!TrueColorDisplay) return;
  C->SaveDC();
  // The inside is taken out of the clipping area, so the gradient fills the whole rectangle but
  // shows only as a ring 2 pixels wide. The saved state must be restored afterwards, or later
  // drawing in the middle would be lost.
  C->ExcludeClipRect(R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom - 2);
  DrawGradient(C, R, Direction, StartColor, StopColor, 1);
  C->RestoreDC(-1);
}

void DrawCheckImage(TCanvas* C, const TRect& R, TCheckBoxState State, Integer ButtonState, bool Focused,
                    TKvButtonHotTrackStyle HotTrackStyle, TColor FrameColor, TColor MarkColor, TColor FillColor,
                    TColor FocusColor, TColor DisabledColor, TColor HotLightColor, TColor HotDarkColor,
                    bool ReadOnly, bool ReadOnlyColorOnFocus, TColor ReadOnlyColor) {
  bool hot = ButtonState == kbsHot;
  if (hot && HotTrackStyle == htsFrame) FrameColor = HotDarkColor;
  // The frame colour has to be final before this call. The fill, the mark and the hot effect are
  // all laid out from the rectangle returned here.
  TRect K = DrawOutlineBox(C, R, FrameColor);
  if (ButtonState == kbsDisabled) MarkColor = clBtnShadow;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ImageFill(ButtonState, Focused, FillColor, FocusColor, DisabledColor, ReadOnly,
                                 ReadOnlyColorOnFocus, ReadOnlyColor));
  C->FillRect(K);
  if (State == cbChecked) {
    // Each entry is the top row of one column of the mark, and each column is 3 pixels high. The
    // mark falls over the first three columns and rises over the other four: with K starting at 1,
    // 1 the first column covers rows 5 to 7 at x = 3 and the lowest rows 7 to 9 at x = 5.
    static constexpr Integer kFirstRow[7] = {5, 6, 7, 6, 5, 4, 3};
    Integer l = K.Left, t = K.Top - 1;
    for (Integer col = 0; col < 7; ++col)
      for (Integer row = 0; row < 3; ++row) {
        Integer x = l + 2 + col, y = t + kFirstRow[col] + row;
        // Small images keep the mark inside their own rectangle.
        if (x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom) C->SetPixels(x, y, MarkColor);
      }
  } else if (State == cbGrayed) {
    C->Brush()->SetColor(MarkColor);
    C->FillRect(TRect{K.Left + 2, K.Top + 2, K.Right - 2, K.Bottom - 2});
  }
  if (hot) {
    // The interior style gets a gradient ring; the other styles get a second outline, which
    // together with the recoloured frame gives htsFrame a double one.
    if (HotTrackStyle == htsInterior) DrawGradientRing(C, K, gdDiagonalDown, HotLightColor, HotDarkColor);
    else DrawOutlineBox(C, K, HotDarkColor);
  }
}

void DrawRadioImage(TCanvas* C, const TRect& R, bool Checked, Integer ButtonState, bool Focused,
                    TKvButtonHotTrackStyle HotTrackStyle, TColor FrameColor, TColor DotColor, TColor FillColor,
                    TColor FocusColor, TColor DisabledColor, TColor HotLightColor, TColor HotDarkColor,
                    TColor BackgroundColor, bool Transparent, TColor TransparentKeyColor, bool ReadOnly,
                    bool ReadOnlyColorOnFocus, TColor ReadOnlyColor) {
  Integer w = R.Width(), h = R.Height();
  if (w <= 0 || h <= 0) return;
  TBitmap work(w, h, pf24bit);
  TCanvas* wc = work.Canvas();
  wc->Brush()->SetStyle(bsSolid);
  // The fill goes down first, because some map characters leave it as it is and others blend the
  // frame colour over it.
  wc->Brush()->SetColor(ImageFill(ButtonState, Focused, FillColor, FocusColor, DisabledColor, ReadOnly,
                                  ReadOnlyColorOnFocus, ReadOnlyColor));
  wc->FillRect(TRect{0, 0, w, h});
  bool hot = ButtonState == kbsHot;
  if (hot && HotTrackStyle == htsFrame) FrameColor = HotDarkColor;
  if (hot && HotTrackStyle == htsInterior && TrueColorDisplay) {
    wc->SaveDC();
    // The three excluded rectangles overlap to a rounded middle. The gradient therefore shows only
    // between that middle and the circle, and the dot keeps a plain ground.
    wc->ExcludeClipRect(4, 4, w - 4, h - 4);
    wc->ExcludeClipRect(5, 3, 8, 10);
    wc->ExcludeClipRect(3, 5, 10, 8);
    DrawGradient(wc, TRect{0, 0, w, h}, gdDiagonalDown, HotLightColor, HotDarkColor, 1);
    wc->RestoreDC(-1);
  }
  const char* const* map = !TrueColorDisplay                      ? kRadioFewColors
                           : hot && HotTrackStyle == htsFrame ? kRadioHotFrame
                                                                  : kRadioTrue;
  TColor bg = Transparent ? TransparentKeyColor : BackgroundColor;
  TColor X = ColorToRGBValue(FrameColor), L = LightenColor(FrameColor, 10);
  // With transparency the soft outer pixels take the key colour itself. A mixture would differ
  // from the key and stay on the target as a fringe.
  TColor hC = Transparent ? bg : MixColors(FrameColor, BackgroundColor, 128);
  TColor qC = Transparent ? bg : MixColors(FrameColor, BackgroundColor, 40);
  // Every pixel of the map is clipped to the work bitmap, however small the rectangle.
  auto put = [&](Integer x, Integer y, TColor c) {
    if (x < w && y < h) work.SetPixelColor(x, y, ColorToRGBValue(c));
  };
  // Blends with what is already there, be it fill or gradient. The bounds are tested here as well
  // as in put, because the pixel is read before put is called.
  auto over = [&](Integer x, Integer y, Byte a) {
    if (x < w && y < h) put(x, y, MixColors(FrameColor, work.GetPixelColor(x, y), a));
  };
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 13; ++x) {
      switch (map[y][x]) {
        case 'X': put(x, y, X); break;
        case 'L': put(x, y, L); break;
        case 'h': put(x, y, hC); break;
        case 'q': put(x, y, qC); break;
        case 'B': put(x, y, bg); break;
        case 'S': put(x, y, clSilver); break;
        case '8': over(x, y, 128); break;
        case '5': over(x, y, 150); break;
        case '4': over(x, y, 80); break;
        case '2': over(x, y, 40); break;
        default: break;  // F: the fill stays
      }
    }
  if (Checked) {
    TColor dot = ButtonState == kbsDisabled ? clBtnShadow : DotColor;
    // The dot is centred on 6, 6 and covers 5 by 5 pixels without the corners: nine here, four at
    // the tips and eight edge pixels beside the tips.
    for (Integer y = 5; y <= 7; ++y)
      for (Integer x = 5; x <= 7; ++x) put(x, y, dot);
    put(6, 4, dot);
    put(4, 6, dot);
    put(8, 6, dot);
    put(6, 8, dot);
    TColor edge = dot;
    // The pixel at 4, 4 lies just outside the dot and supplies the ground colour that softens its
    // edge. On a display with few colours, or in an image too small to hold that pixel, the edge
    // stays as strong as the dot.
    if (TrueColorDisplay && 4 < w && 4 < h) edge = MixColors(dot, work.GetPixelColor(4, 4), 153);
    for (TPoint p : {TPoint{5, 4}, TPoint{7, 4}, TPoint{4, 5}, TPoint{8, 5}, TPoint{4, 7}, TPoint{8, 7},
                     TPoint{5, 8}, TPoint{7, 8}})
      put(p.X, p.Y, edge);
  }
  if (Transparent) {
    // Pixels in the key colour are left out by the final Draw, so a fill or mark colour equal to
    // the key would become transparent too.
    work.SetTransparentColor(ColorToRGBValue(TransparentKeyColor));
    work.SetTransparent(true);
  }
  C->Draw(R.Left, R.Top, &work);
}
