// How each kind of object paints itself: lines with their heads and labels, boxes (and the
// highlight marker), ellipses, arcs, bitmaps, texts (also along a path), polylines and extended
// objects. Rulers and angles are in zvvectmeasure.cpp. Every painter widens the object's
// DrawnRect by what it paints, also in measuring mode, where it paints nothing.
#include <algorithm>
#include <cmath>
#include <numbers>
#include "GdiPlus.h"
#include "StrUtils.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvvect.h"

namespace {

// The platform's font qualities by TextQuality.
constexpr TFontQuality kQualities[7] = {fqAntialiased,    fqClearType, fqClearTypeNatural, fqDefault, fqDraft,
                                        fqNonAntialiased, fqProof};

// Reads up to the first zero character, or the whole fixed array when it holds none, so a name
// that fills the array is not read past its end. An empty result makes ApplyFont take Arial.
std::string FaceName(const TLogFontW& F) {
  std::u16string n;
  for (char16_t c : F.lfFaceName) {
    if (!c) break;
    n.push_back(c);
  }
  return Utf16ToUtf8(n);
}

}  // namespace

// W is the pen width already scaled for the destination, so R.PenWidth is not used here. Pen and
// brush share the record's one transparency. The colours are read afresh at each call, which is
// how the grey alpha pass gets its grey onto the canvas.
void TRadudizVect::SetUpCanvas(TZVCanvas* C, const TZVVObjectRecord& R, Integer W) {
  C->Pen()->SetStyle(R.PenStyle);
  C->Pen()->SetWidth(float(W));
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetColor(R.Color);
  C->Pen()->SetTransparency(R.Transparency);
  C->Brush()->SetColor(R.BrushColor);
  C->Brush()->SetStyle(R.BrushStyle);
  C->Brush()->SetTransparency(R.Transparency);
}

// The font comes from the record, else from the template, else from a blank TLogFontW. Height is
// in destination pixels and loses its fraction (31.9 becomes 31); Escapement is in tenths of a
// degree. The text colour is R.Color, so the alpha pass writes its text in grey too.
void TRadudizVect::ApplyFont(TZVCanvas* C, const TZVVObjectRecord& R, double Height, Integer Escapement) {
  TFont* f = C->GetFont();
  if (!f) return;
  TLogFontW lf = R.Font.value_or(FTemplate.Font.value_or(TLogFontW{}));
  f->SetName(FaceName(lf).empty() ? std::string("Arial") : FaceName(lf));
  f->SetHeight(Integer(Trunc(Height)));
  TFontStyles s;
  if (lf.lfWeight >= 700) s.Include(fsBold);
  if (lf.lfItalic) s.Include(fsItalic);
  if (lf.lfUnderline) s.Include(fsUnderline);
  if (lf.lfStrikeOut) s.Include(fsStrikeOut);
  f->SetStyle(s);
  f->SetOrientation(Escapement);
  // A quality outside the table falls back to entry 0 instead of reading past the array.
  f->SetQuality(kQualities[R.TextQuality < 7 ? R.TextQuality : 0]);
  f->SetCharset(TFontCharset(lf.lfCharSet));
  f->SetColor(R.Color);
}

// Keeps the last measured height in FCellHeight, so a run of texts in one font is measured once.
// Without a font nothing is remembered and each call measures.
Integer TRadudizVect::FontCellHeight(TZVCanvas* C) {
  const TFont* f = C->GetFont();
  TCellHeight& k = FCellHeight;
  if (f && k.Valid && k.Height == f->Height() && k.Style == f->Style() && k.Pitch == f->Pitch() &&
      k.Quality == f->Quality() && k.Name == f->Name())
    return k.Value;
  TSize ts{0, 0};
  C->GetTextExtentW(std::u16string(), ts);
  if (f) k = TCellHeight{f->Name(), f->Height(), f->Style(), f->Pitch(), f->Quality(), ts.cy, true};
  return ts.cy;
}

// The corners may come in either order. DrawObject starts DrawnRect inside out at plus and minus
// 2000000000, so the first call sets it outright: (10, 20) and (5, 40) give 5, 20, 10, 40.
void TRadudizVect::IncludeInDrawn(TZVVObjectRecord& R, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  R.DrawnRect.Left = std::min({R.DrawnRect.Left, X1, X2});
  R.DrawnRect.Top = std::min({R.DrawnRect.Top, Y1, Y2});
  R.DrawnRect.Right = std::max({R.DrawnRect.Right, X1, X2});
  R.DrawnRect.Bottom = std::max({R.DrawnRect.Bottom, Y1, Y2});
}

// Runs for real drawing from DrawObject and for measuring from GetObjectExtents. A painter may
// raise an event that moves or removes R, so both callers check the record again before they touch
// it afterwards.
void TRadudizVect::PaintKind(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  switch (R.Kind) {
    case zvokLine:
    case zvokLineLabel: PaintLine(R, A); break;
    case zvokBox: PaintBox(R, A); break;
    case zvokEllipse: PaintEllipse(R, A); break;
    case zvokArc: PaintArc(R, A); break;
    case zvokBitmap: PaintBitmap(R, A); break;
    case zvokText:
      // PaintTextOnPath dereferences R.Text and divides by its length without a check of its own;
      // this condition is what it relies on.
      if (!R.PathPoints.empty() && R.Text && !R.Text->empty()) PaintTextOnPath(R, A);
      else PaintText(R, A);
      break;
    case zvokRuler: PaintRuler(R, A); break;
    case zvokPolyline: PaintPolyline(R, A); break;
    case zvokAngle: PaintAngle(R, A); break;
    case zvokExtended: PaintExtended(R, A); break;
    case zvokMemo: PaintMemo(R, A); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Lines

void TRadudizVect::DrawHead(TZVCanvas* C, Integer Shape, TPoint End, TPoint Other, Integer W, Integer L,
                            TZVVObjectRecord& R, bool Measure) {
  if (Shape != 1 && Shape != 2) return;
  const double dx = Other.X - End.X, dy = Other.Y - End.Y, len = std::hypot(dx, dy);
  // A line of no length has no direction, and the divisions below would be by zero.
  if (len == 0) return;
  // (ux, uy) points from this end into the line, (px, py) is half the head's width across it. With
  // End (0, 0), Other (100, 0), W 6 and L 10, shape 2 gives the corners (0, 0), (10, 3) and (10,
  // -3); shape 1 gives (10, 0), (0, 3) and (0, -3).
  const double ux = dx / len, uy = dy / len, px = -uy * W / 2.0, py = ux * W / 2.0;
  // Arrow: tip on the end, base L further in; reversed: base on the end, tip L further in.
  const double bx = Shape == 2 ? End.X + ux * L : End.X, by = Shape == 2 ? End.Y + uy * L : End.Y;
  const double tx = Shape == 2 ? End.X : End.X + ux * L, ty = Shape == 2 ? End.Y : End.Y + uy * L;
  const std::vector<TPoint> p = {TPoint{Integer(Round(tx)), Integer(Round(ty))},
                                 TPoint{Integer(Round(bx + px)), Integer(Round(by + py))},
                                 TPoint{Integer(Round(bx - px)), Integer(Round(by - py))}};
  if (!Measure) C->Polygon(p);
  for (const TPoint& q : p) IncludeInDrawn(R, q.X, q.Y, q.X, q.Y);
}

void TRadudizVect::PaintLine(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  TZVCanvas* C = A.Canvas;
  // Above one pixel the pen is a geometric one with round ends.
  if (A.W > 1 && C->Pen()->GdipPen()) C->Pen()->GdipPen()->SetLineCap(LineCapRound, LineCapRound);
  if (!A.Measure) {
    C->MoveTo(A.X1, A.Y1);
    C->LineTo(A.X2, A.Y2);
  }
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
  C->Brush()->SetColor(R.BrushColor);
  C->Brush()->SetStyle(R.BrushStyle);
  // The width follows the horizontal scale and the length the vertical one. Both scales include
  // the supersampling factor, so heads grow with the work bitmap. A ShapeWidth of 5 at a scale of
  // 1.5 gives 7.
  const Integer W = Integer(Trunc(R.ShapeWidth * A.SX)), L = Integer(Trunc(R.ShapeLength * A.SY));
  DrawHead(C, R.StartShape, TPoint{A.X1, A.Y1}, TPoint{A.X2, A.Y2}, W, L, R, A.Measure);
  // The points are swapped because a head is built from its own end towards the other one.
  DrawHead(C, R.EndShape, TPoint{A.X2, A.Y2}, TPoint{A.X1, A.Y1}, W, L, R, A.Measure);
  // The label comes last: it lies over the line and its heads, and it changes the pen, brush and
  // font they were drawn with.
  if (R.Kind == zvokLineLabel) PaintLineLabel(R, A);
}

void TRadudizVect::PaintLineLabel(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (!R.Text) return;
  TZVCanvas* C = A.Canvas;
  TPoint anchor{A.X1, A.Y1}, other{A.X2, A.Y2};
  if (R.LabelAtEnd) std::swap(anchor, other);
  const TLogFontW lf = R.Font.value_or(TLogFontW{});
  ApplyFont(C, R, lf.lfHeight * A.SY, lf.lfEscapement);
  TSize ts{0, 0};
  C->GetTextExtentW(*R.Text, ts);
  const double tw = ts.cx, th = ts.cy, a = lf.lfEscapement / 10.0 * std::numbers::pi / 180;
  TRect b;
  // The box goes on the side away from the line. With the anchor at x 100, the other end at 200
  // and a text 40 wide, it spans 60 to 100.
  b.Left = anchor.X >= other.X ? anchor.X : anchor.X - ts.cx;
  b.Right = b.Left + ts.cx;
  // Shape 1 sits wholly above or below the anchor, away from the other end; other shapes are
  // centred on the anchor's height.
  if (R.LabelShape == 1) b.Top = anchor.Y < other.Y ? anchor.Y - ts.cy : anchor.Y;
  else b.Top = anchor.Y - ts.cy / 2;
  b.Bottom = b.Top + ts.cy;
  const double bw = b.Right - b.Left, bh = b.Bottom - b.Top;
  double ox;
  // The box keeps the size of the unturned text, so the offsets make up for the turn. Unturned,
  // they come out as 0. At 900 tenths, a text 40 wide and 12 high with alignment 0 starts at ox 12
  // and oy 26, from where it runs upwards, centred on the box.
  if (R.TextAlign == 0) ox = std::fabs(Trunc(std::sin(a) * th));
  else if (R.TextAlign == 1) ox = Trunc(bw - std::cos(a) * tw);
  else ox = (bw - std::cos(a) * tw - std::sin(a) * th) / 2;
  const double oy = (bh - std::cos(a) * th + std::sin(a) * tw) / 2;
  if (!A.Measure) {
    C->Brush()->SetColor(R.LabelFillColor);
    C->Brush()->SetStyle(R.LabelFillStyle);
    C->Pen()->SetStyle(R.LabelShape != 0 ? psSolid : psClear);
    C->Pen()->SetColor(R.Color);
    if (R.LabelShape == 2) C->RoundRect(b.Left, b.Top, b.Right, b.Bottom, 10, 10);
    else if (R.LabelShape == 3) C->Ellipse(b.Left, b.Top - ts.cy, b.Right, b.Bottom + ts.cy);
    else C->Rectangle(b.Left, b.Top, b.Right, b.Bottom);
    // The box is filled already; the text goes over it without a background of its own.
    C->Brush()->SetStyle(bsClear);
    C->TextRectW(b, b.Left + Integer(ox), b.Top + Integer(oy), *R.Text);
  }
  // Back to image pixels: the box the label had, for hit testing.
  auto toX = [&](Integer x) { return R.Left + Integer(Round((x - A.X1) / A.SX)); };
  auto toY = [&](Integer y) { return R.Top + Integer(Round((y - A.Y1) / A.SY)); };
  // Set in measuring mode as well, which is why GetObjectExtents saves and restores it. With X1
  // 200 for R.Left 100 and a scale of 2, a label edge at 160 goes back to 80.
  R.LabelRect = TRect{toX(b.Left), toY(b.Top), toX(b.Right), toY(b.Bottom)};
  IncludeInDrawn(R, b.Left, b.Top, b.Right, b.Bottom);
}

// ---------------------------------------------------------------------------------------------
// Boxes, ellipses, arcs

void TRadudizVect::PaintBox(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  TZVCanvas* C = A.Canvas;
  C->Pen()->SetLineJoin(0);
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
  if (A.Measure) return;
  if (!R.Highlight) {
    // X2 and Y2 are themselves part of the box, as in the marker's loops below, hence the + 1 on
    // the far edges.
    C->Rectangle(A.X1, A.Y1, A.X2 + 1, A.Y2 + 1);
    return;
  }
  // The marker: the box's pixels of the destination, clipped to it.
  TZVBitmap* d = A.Dest;
  // The box may be reversed, so it is ordered before it is clipped. Wholly outside, it leaves an
  // empty range: a box from 120 to 150 on a destination 100 wide gives l 120 and r 99, and no
  // pixel is touched.
  const Integer l = std::max(std::min(A.X1, A.X2), 0), r = std::min(std::max(A.X1, A.X2), d->GetWidth() - 1);
  const Integer t = std::max(std::min(A.Y1, A.Y2), 0), b = std::min(std::max(A.Y1, A.Y2), d->GetHeight() - 1);
  const TColor c = ColorToRGB(R.BrushColor);
  // A TColor holds red in its lowest byte, while the 24-bit rows are written blue first.
  const Byte cr = Byte(c), cg = Byte(c >> 8), cb = Byte(c >> 16);
  const TZVPixelFormat f = d->GetPixelFormat();
  for (Integer y = t; y <= b; ++y) {
    Byte* row = static_cast<Byte*>(d->GetScanline(y));
    for (Integer x = l; x <= r; ++x) {
      if (f == zv8g || f == zv8p) {
        row[x] = cr;
      } else if (f == zv24RGB) {
        Byte* p = row + size_t(x) * 3;
        // The alpha pass stores its grey level outright. The colour pass masks what is already
        // there, so a yellow marker turns white to yellow and leaves black text black. On a work
        // bitmap this needs CopyUnderBox to have run first, as there would be nothing below to
        // mask.
        if (A.AlphaPass) p[0] = cb, p[1] = cg, p[2] = cr;
        else p[0] &= cb, p[1] &= cg, p[2] &= cr;
      }
    }
  }
}

void TRadudizVect::PaintEllipse(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (!A.Measure) A.Canvas->Ellipse(A.X1, A.Y1, A.X2 + 1, A.Y2 + 1);
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
}

void TRadudizVect::PaintArc(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  const double rx = (A.X2 - A.X1) / 2.0, ry = (A.Y2 - A.Y1) / 2.0;
  // Angles are in radians, and as y grows downwards they run clockwise on screen. In a box from 0
  // to 100 both ways, angle 0 gives (100, 50) and a quarter turn (50, 100).
  const Integer sx = A.X1 + Integer(Trunc(rx + std::cos(R.ArcStart) * rx));
  const Integer sy = A.Y1 + Integer(Trunc(ry + std::sin(R.ArcStart) * ry));
  const Integer ex = A.X1 + Integer(Trunc(rx + std::cos(R.ArcEnd) * rx));
  const Integer ey = A.Y1 + Integer(Trunc(ry + std::sin(R.ArcEnd) * ry));
  if (!A.Measure) A.Canvas->Arc(A.X1, A.Y1, A.X2 + 1, A.Y2 + 1, sx, sy, ex, ey);
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

// A frame W pixels wide in Color from the box's outer edge inwards, clipped to the destination
// (an object partly outside it must not write past its rows).
static void DrawBitmapBorder(TZVBitmap* D, const TRect& Box, Integer W, TColor Color) {
  const TColor c = ColorToRGB(Color);
  const TRGB rgb = MakeRGB(Byte(c), Byte(c >> 8), Byte(c >> 16));
  TZVBitmap* alpha = D->GetAlphaChannelOrNil();
  const Integer l = std::max(Box.Left, 0), r = std::min(Box.Right, D->GetWidth() - 1);
  const Integer t = std::max(Box.Top, 0), b = std::min(Box.Bottom, D->GetHeight() - 1);
  for (Integer y = t; y <= b; ++y) {
    // Tested against the unclipped box, so a picture cut off by the destination's edge gets no
    // frame along the cut. With W 2 and a box from 10 to 20, the rows 10, 11, 19 and 20 are edge
    // rows.
    const bool edgeRow = y < Box.Top + W || y > Box.Bottom - W;
    for (Integer x = l; x <= r; ++x) {
      if (!edgeRow && x >= Box.Left + W && x <= Box.Right - W) continue;
      D->SetPixelFromRGB(x, y, rgb);
      // The frame is made opaque in the alpha plane too, or it would vanish where the picture is
      // transparent.
      if (alpha) alpha->SetPixel8(x, y, 255);
    }
  }
}

void TRadudizVect::PaintBitmap(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  TZVBitmap* B = PictureAt(R.BitmapIndex);
  if (!B || B->IsEmpty()) return;
  // Ordering the corners means that a reversed box does not mirror the picture.
  const TRect box{std::min(A.X1, A.X2), std::min(A.Y1, A.Y2), std::max(A.X1, A.X2), std::max(A.Y1, A.Y2)};
  IncludeInDrawn(R, box.Left, box.Top, box.Right, box.Bottom);
  if (A.Measure) return;
  TZVBitmap* d = A.Dest;
  std::unique_ptr<TZVBitmap> sub;
  Integer ox = 0, oy = 0;
  // Other formats are painted through a 24-bit sub-bitmap of the visible part only. Its origin is
  // the clip's corner, so ox and oy are taken off the drawing position below.
  if (d->GetPixelFormat() != zv24RGB) {
    const TRect clip{std::max(box.Left, 0), std::max(box.Top, 0), std::min(box.Right, d->GetWidth() - 1),
                     std::min(box.Bottom, d->GetHeight() - 1)};
    if (clip.Left > clip.Right || clip.Top > clip.Bottom) return;
    sub = TZVBitmap::CreateSubBitmap(d, clip, zv24RGB, false);
    d = sub.get();
    ox = clip.Left, oy = clip.Top;
  }
  const TResampleFilter filter = Dragging || (FFastDrawing && FastDragDrawing) ? rfNone : FBitmapResampleFilter;
  const double opacity = R.Transparency / 255.0;
  const Integer w = box.Right - box.Left + 1, h = box.Bottom - box.Top + 1;
  const TRect clip{0, 0, d->GetWidth() - 1, d->GetHeight() - 1};
  std::vector<Integer> mx, my;
  // Objects drawn straight onto the destination take this branch, which blends with the picture's
  // own alpha. The passes into the work bitmap take the other one and are blended onto the
  // destination afterwards.
  if (A.BitmapAlpha)
    B->StretchDrawToEx(d, mx, my, &clip, box.Left - ox, box.Top - oy, w, h, 0, 0, B->GetWidth(), B->GetHeight(), true,
                       false, 255, filter, true, TZVBlendOperation(0), opacity);
  else
    B->ResampleDrawTo(d, box.Left - ox, box.Top - oy, w, h, 0, 0, B->GetWidth(), B->GetHeight(), filter, 255, opacity);
  // Let go before the frame is drawn: its pixels go back to the destination at that point, and
  // would cover the frame if that came later.
  sub.reset();
  // The frame goes over the picture's edge, so that it shows.
  if (R.BitmapBorder) DrawBitmapBorder(A.Dest, box, A.W, R.Color);
}

// ---------------------------------------------------------------------------------------------
// Texts

void TRadudizVect::PaintText(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (!R.Text) return;
  TZVCanvas* C = A.Canvas;
  // While a text is being edited only an outline one pixel outside its box is drawn, not the text.
  // The test for 0 keeps a paint without a handle from matching a negative EditingObject.
  if (A.Hobj >= 0 && A.Hobj == EditingObject) {
    if (!A.Measure) {
      C->Brush()->SetStyle(bsClear);
      C->Rectangle(A.X1 - 1, A.Y1 - 1, A.X2 + 2, A.Y2 + 2);
    }
    return;
  }
  const TLogFontW lf = R.Font.value_or(TLogFontW{});
  double height = lf.lfHeight != 0 ? Trunc(lf.lfHeight * A.SY) : A.Y2 - A.Y1;
  // A font height of 0 would let the platform pick a default size. It arises when a small font is
  // zoomed out, as 1 at a scale of 0.4 truncates to 0.
  if (height == 0) height = -1;
  ApplyFont(C, R, height, lf.lfEscapement);
  // The text's width (which lays the text out) is only needed to size or align it, or when it
  // is turned; otherwise the font's height is enough (the extent of no text).
  const bool needsWidth = R.AutoSize || R.TextAlign != 0 || lf.lfEscapement != 0;
  TSize ts{0, 0};
  if (needsWidth) C->GetTextExtentW(*R.Text, ts);
  else ts.cy = FontCellHeight(C);
  // Brings any escapement into 0 up to 360 for the quadrant tests below: -900 becomes 270 degrees.
  const double tw = ts.cx, th = ts.cy, deg = std::fmod(std::fmod(lf.lfEscapement / 10.0, 360) + 360, 360);
  const double a = lf.lfEscapement / 10.0 * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  Integer x2 = A.X2, y2 = A.Y2;
  if (R.AutoSize) {
    // The upright box around the turned text. A text 80 wide and 20 high at 90 degrees needs 20
    // across and 80 down. Only the local corner changes; the record keeps its own box.
    x2 = A.X1 + Integer(std::fabs(ca * tw) + std::fabs(sa * th));
    y2 = A.Y1 + Integer(std::fabs(sa * tw) + std::fabs(ca * th));
  }
  const double bw = x2 - A.X1, bh = y2 - A.Y1;
  const double oy = (bh - ca * th + sa * tw) / 2;
  const bool penOn = R.PenStyle != psClear && FZoomObjectsWidth;
  double ox;
  if (R.TextAlign == 0) {
    // The text is placed by its own top left corner, which turns with it, so the shift that brings
    // its leftmost point to the box's left edge depends on the quadrant. At 180 degrees the text
    // runs leftwards, so it starts a full text width in.
    ox = deg < 90 ? 0 : deg < 180 ? Trunc(ca * -tw) : deg < 270 ? Trunc(ca * -tw - sa * th) : Trunc(sa * -th);
    if (R.Mirror180 && deg == 180) ox = bw - ox;
    // Keeps the text clear of the frame's pen: a width of 2 at a scale of 2 moves it by 6 pixels.
    if (penOn) ox += Round(A.SX * (R.PenWidth + 1));
  } else if (R.TextAlign == 1) {
    // The same by quadrant for the right edge. Unturned, a box 200 wide and a text 80 wide give
    // 120.
    ox = deg < 90    ? Trunc(bw - ca * tw - sa * th)
         : deg < 180 ? Trunc(bw - sa * th)
         : deg < 270 ? bw
                     : Trunc(bw - ca * tw);
    if (penOn) ox -= Round(A.SX * (R.PenWidth + 1));
  } else {
    ox = (bw - ca * tw - sa * th) / 2;
  }
  if (!A.Measure) {
    if (R.BrushStyle != bsClear || R.PenStyle != psClear) C->Rectangle(A.X1, A.Y1, x2 + 1, y2 + 1);
    C->Brush()->SetStyle(bsClear);
    C->TextRectW(TRect{A.X1, A.Y1, x2 + 1, y2 + 1}, A.X1 + Integer(ox), A.Y1 + Integer(oy), *R.Text);
  }
  IncludeInDrawn(R, A.X1, A.Y1, x2, y2);
}

void TRadudizVect::PaintTextOnPath(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  TZVCanvas* C = A.Canvas;
  const TLogFontW lf = R.Font.value_or(TLogFontW{});
  const double bw = A.X2 - A.X1, bh = A.Y2 - A.Y1;
  const double height = lf.lfHeight != 0 ? lf.lfHeight * A.SY : bh;
  ApplyFont(C, R, height, 0);
  const std::u16string& text = *R.Text;
  std::vector<TZVDPoint> p;
  // Path points are fractions of the box, so the path follows when the box is moved or resized:
  // 0.5 is its middle.
  for (const TZVDPoint& q : R.PathPoints) p.push_back(TZVDPoint{A.X1 + q.X * bw, A.Y1 + q.Y * bh});
  double total = 0;
  for (size_t i = 1; i < p.size(); ++i) total += std::hypot(p[i].X - p[i - 1].X, p[i].Y - p[i - 1].Y);
  // Without FitToPath the characters are spread over the text's natural width from the path's
  // start, not over the path's length.
  if (!R.FitToPath) total = C->GDITextWidth(text);
  // Every character advances by the same whole number of pixels, whatever its own width: 205
  // pixels for 10 characters give 20.
  const double step = Trunc(total / text.size());
  size_t seg = 0;
  double along = 0;  // distance walked within segment seg
  Integer lastAngle = INT32_MIN;
  for (size_t k = 0; k < text.size(); ++k) {
    double need = k == 0 ? 0 : step;
    while (seg + 1 < p.size()) {
      const double len = std::hypot(p[seg + 1].X - p[seg].X, p[seg + 1].Y - p[seg].Y);
      // What a segment cannot hold is carried into the next: at 25 of a segment 30 long, a step of
      // 20 uses 5 and goes 15 into the following one. The last segment is never left, so surplus
      // characters continue along its line.
      if (along + need <= len || seg + 2 >= p.size()) break;
      need -= len - along, along = 0, ++seg;
    }
    along += need;
    const TZVDPoint a0 = p[seg], a1 = seg + 1 < p.size() ? p[seg + 1] : p[seg];
    // The minimum avoids a division by zero when both points coincide, as on a path of a single
    // point; the character then stays on that point.
    const double len = std::max(std::hypot(a1.X - a0.X, a1.Y - a0.Y), 1e-9);
    const double x = a0.X + (a1.X - a0.X) * along / len, y = a0.Y + (a1.Y - a0.Y) * along / len;
    Integer angle = R.CharAngle;
    // -10 stands for following the path; other values are a fixed angle in tenths of a degree. The
    // y difference is turned round because y grows downwards, so a segment going straight up gives
    // 900.
    if (angle == -10) {
      if (a1.X == a0.X) angle = a1.Y > a0.Y ? 2700 : 900;
      else angle = Integer(Trunc(std::atan2(a0.Y - a1.Y, a1.X - a0.X) * 180 / std::numbers::pi * 10 + 0.5));
    }
    // The font is set up again only when the angle changes; the initial INT32_MIN forces it for
    // the first character.
    if (angle != lastAngle) ApplyFont(C, R, height, angle), lastAngle = angle;
    const std::u16string ch(1, text[k]);
    TSize cs{0, 0};
    C->GetTextExtentW(ch, cs);
    // Baseline-centre alignment: the character's middle bottom sits on the path.
    const double ra = angle / 10.0 * std::numbers::pi / 180;
    const double tx = x - std::cos(ra) * cs.cx / 2 - std::sin(ra) * cs.cy;
    const double ty = y + std::sin(ra) * cs.cx / 2 - std::cos(ra) * cs.cy;
    // The clip is practically unbounded, since characters on the path may reach outside the
    // object's box.
    if (!A.Measure) C->TextRectClippedW(TRect{-1000000, -1000000, 1000000, 1000000}, Integer(tx), Integer(ty), ch);
    const Integer m = std::max(cs.cx, cs.cy);
    IncludeInDrawn(R, Integer(x) - m, Integer(y) - m, Integer(x) + m, Integer(y) + m);
  }
}

// ---------------------------------------------------------------------------------------------
// Polylines and extended objects

void TRadudizVect::PaintPolyline(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  TZVCanvas* C = A.Canvas;
  C->Pen()->SetLineJoin(2);
  if (R.PolyCount() < 2) return;
  TZVLayer* L = A.Zoomed && ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
  const Integer spanX = R.PolyMaxX - R.PolyMinX, spanY = R.PolyMaxY - R.PolyMinY;
  // Stretches the points' own extent onto the record's box, so moving or resizing the box leaves
  // PolyPoints as they are. Points from 10 to 20 in a box from 100 to 150 give kx 5, and 12 lands
  // on 110. A flat extent keeps scale 1 instead of dividing by zero.
  const double kx = spanX != 0 ? double(R.Right - R.Left) / spanX : 1.0;
  const double ky = spanY != 0 ? double(R.Bottom - R.Top) / spanY : 1.0;
  std::vector<TPoint> pts;
  pts.reserve(R.PolyPoints.size());
  for (const TPoint& q : R.PolyPoints) {
    Integer x = Integer(Round((q.X - R.PolyMinX) * kx)) + R.Left, y = Integer(Round((q.Y - R.PolyMinY) * ky)) + R.Top;
    if (A.Zoomed) x = L ? L->LayerToClientX(x) : BitmapToClientX(x), y = L ? L->LayerToClientY(y) : BitmapToClientY(y);
    pts.push_back(TPoint{x * A.Factor, y * A.Factor});
    IncludeInDrawn(R, x * A.Factor, y * A.Factor, x * A.Factor, y * A.Factor);
  }
  // DrawnPoints keeps the colour pass's points without the supersampling factor. The division is
  // exact, as each point was multiplied by that factor just before.
  if (!A.AlphaPass && !A.Measure) {
    // Room at least doubles when it has to grow, and clear keeps it, so repaints seldom allocate.
    if (R.DrawnPoints.capacity() < pts.size())
      R.DrawnPoints.reserve(std::max(pts.size(), 2 * R.DrawnPoints.capacity()));
    R.DrawnPoints.clear();
    for (const TPoint& q : pts) R.DrawnPoints.push_back(TPoint{q.X / A.Factor, q.Y / A.Factor});
  }
  if (A.Measure) return;
  if (R.PolyClosed) C->Polygon(pts);
  else C->Polyline(pts);
}

void TRadudizVect::PaintExtended(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  A.Canvas->Brush()->SetColor(R.BrushColor);
  A.Canvas->Brush()->SetStyle(R.BrushStyle);
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
  // The box is noted before this return, so measuring, or an object without an Extended, still has
  // its area.
  if (A.Measure || !R.Extended) return;
  // The object draws on the bitmap itself, not the canvas, which is why DrawObject gives this kind
  // no sub-canvas. AlphaPass tells it which of the two passes is running.
  R.Extended->Draw(A.Dest, A.X1, A.Y1, A.X2, A.Y2, A.AlphaPass, A.SX, A.SY);
}
