// Composition of the layers into the 24-bit back buffer, as far as the image layer alone needs
// it (the background rule and painter, the layers' own painting, the pixel grid; the layer stack
// work adds masks, outside marking, boxes and grips), and the background painter that the view,
// the thumbnail browser and the transitions share.
#include <algorithm>
#include "radudizview.h"
#include "zvgeometry.h"
#include "zvlibrary.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvviewhelpers.h"

// Decides what lies behind the layers and paints it, either into the back buffer or onto a canvas
// handed in by a caller. PaintBackgroundInto lets OnDrawBackground take over the whole job,
// otherwise clips away the area that an opaque layer 0 covers, refreshes a stale blurred picture
// and passes a filled TZVBackgroundParams to PaintViewBackground. PaintBackgroundTo fills the same
// record without a bitmap or an image rectangle. PaintViewBackground reads no view fields: it
// works from the record alone, painting first the style and then the wallpaper over it.
bool TRadudizView::ImageIsOpaqueAtItsPlace() {
  TZVLayer* first = GetLayer(0);
  if (!first) return false;
  return first->Visible() && first->Kind() == zvlkImage && first->PosX() == 0 && first->PosY() == 0 && first->Rotate() == 0 && first->Operation() == zvboNormal &&
         first->Transparency() > 254 && first->Opacity() >= 1 && first->OriginalWidth() == FCanvasRect.Right &&
         first->OriginalHeight() == FCanvasRect.Bottom && !first->SoftShadow()->Enabled &&
         first->AlphaEdgeFeathering() == 0 && first->BorderColor() == clZVNone && !first->IsMask();
}

void TRadudizView::PaintBackgroundInto(TZVBitmap* Dest, bool WithImageRect) {
  TBitmap* bmp = Dest->GetTBitmap();
  TCanvas* canvas = bmp ? bmp->Canvas() : nullptr;
  if (!canvas) return;
  bool handled = false;
  // A handler that sets handled replaces everything below, the wallpaper included.
  if (OnDrawBackground) OnDrawBackground(this, canvas, TRect{0, 0, Dest->GetWidth(), Dest->GetHeight()}, handled);
  if (handled) return;
  // Under an opaque image layer 0 (drawn first, at its place, without alpha showing through)
  // the background would be painted over at once: it is left out there.
  bool excluded = false, hadClip = false;
  TRegion savedClip;
  if (WithImageRect && ImageIsOpaqueAtItsPlace()) {
    TZVBitmap* b = GetLayer(0)->GetBitmap();
    // Alpha counts only while FEnableAlphaChannel is on, and a channel marked Full hides the
    // background as well as no channel does.
    const bool showsThrough = FEnableAlphaChannel && b->HasAlphaChannel() && !b->GetAlphaChannelOrNil()->Full;
    // A bitmap below MinLayerDrawSize in both directions does not count as covering, so the
    // background is then painted over the whole area.
    if (!showsThrough && !b->IsEmpty() && (b->GetWidth() >= MinLayerDrawSize || b->GetHeight() >= MinLayerDrawSize)) {
      // The result tells whether the canvas had a clip region at all. The end of the method needs
      // it to choose between putting savedClip back and removing clipping.
      hadClip = canvas->GetClipRgn(savedClip);
      canvas->ExcludeClipRect(FOffsetX, FOffsetY, FOffsetX + FCoveredW, FOffsetY + FCoveredH);
      excluded = true;
    }
  }
  // The blurred picture is rebuilt only while its style is selected, and before FBlurred is handed
  // to the painter below, so that the painter gets the fresh one.
  if (FBlurredStale && FBackgroundStyle == zvbsBlurredImage) {
    TZVLayer* l0 = GetLayer(0);
    BuildBlurredBackground(l0 ? l0->GetBitmap() : nullptr);
  }
  TZVBackgroundParams p;
  p.Designing = Designing();
  p.Style = FBackgroundStyle;
  p.Color = Background();
  p.W = Dest->GetWidth();
  p.H = Dest->GetHeight();
  if (WithImageRect) {
    p.ImageLeft = FOffsetX;
    p.ImageTop = FOffsetY;
    p.ImageRight = FOffsetX + FExtentWidth;
    p.ImageBottom = FOffsetY + FExtentHeight;
  }
  p.ChessSize = FChessSize;
  p.ChessBrushStyle = FChessBrushStyle;
  p.UseSecondColor = FUseSecondChessColor;
  p.SecondColor = FGradientEndColor;
  p.Wallpaper = FWallpaper.get();
  p.WallpaperStyle = FWallpaperStyle;
  p.Blurred = FBlurred.get();
  PaintViewBackground(canvas, bmp, p);
  if (excluded) canvas->SelectClipRgn(hadClip ? &savedClip : nullptr);
}

// ---------------------------------------------------------------------------------------------
// The background painter

namespace {

void FillArea(TCanvas* C, TColor Color, TBrushStyle Style, const TRect& F) {
  C->Brush()->SetColor(Color);
  C->Brush()->SetStyle(Style);
  C->FillRect(F);
}

// System colours are resolved to RGB first, since inverting a system colour code would give a
// meaningless value. 0x102030 becomes 0xEFDFCF.
TColor Complement(TColor C) { return TColor(~ColorToRGB(C) & 0xFFFFFF); }

void ChessboardWithBrush(TCanvas* C, const TZVBackgroundParams& P, TColor Second) {
  // A size of zero or less would keep the loops below from ever advancing, so it is raised to 1.
  const Integer s = std::max(1, P.ChessSize);
  const TRect f{P.X, P.Y, P.X + P.W, P.Y + P.H};
  C->Brush()->SetStyle(P.ChessBrushStyle);
  bool rowSecond = true;  // the first row starts with the second colour
  // The counters are 64-bit so that adding s near the top of the Integer range cannot overflow.
  // Squares at the right and bottom are cut to the area: with X 0, W 20 and s 8 they span 0 to 8,
  // 8 to 16 and 16 to 20.
  for (Int64 y = P.Y; y < Int64(P.Y) + P.H; y += s) {
    bool second = rowSecond;
    for (Int64 x = P.X; x < Int64(P.X) + P.W; x += s) {
      TRect r{Integer(x), Integer(y), Integer(std::min<Int64>(x + s, f.Right)), Integer(std::min<Int64>(y + s, f.Bottom))};
      C->Brush()->SetColor(second ? Second : P.Color);
      C->FillRect(r);
      second = !second;
    }
    rowSecond = !rowSecond;
  }
}

// Pixels written straight into the 24-bit rows: the first square of each row and the first band
// are ChessSize + 1 pixels, the others ChessSize. Columns outside the bitmap are passed over
// (the pattern stays anchored at X); rows are limited to the bitmap.
void ChessboardDirect(TBitmap* B, const TZVBackgroundParams& P, TColor Second) {
  const Integer s = std::max(1, P.ChessSize);
  const TRGB a = ColorToRGBRecord(ColorToRGB(P.Color)), b = ColorToRGBRecord(ColorToRGB(Second));
  const Integer bw = B->Width(), bh = B->Height();
  // Besides having nothing to draw on, an empty bitmap would give std::clamp below an upper bound
  // under its lower one, which is undefined.
  if (bw <= 0 || bh <= 0) return;
  // The first square takes P.Color here, while ChessboardWithBrush starts with the second colour.
  bool rowFirst = true;
  Integer rowCount = 0;
  for (Integer y = 0; y < P.H; ++y) {
    const Integer row = std::clamp(P.Y + y, 0, bh - 1);
    auto* line = static_cast<Byte*>(B->ScanLine(row));
    bool useFirst = rowFirst;
    Integer colCount = 0;
    for (Integer x = 0; x < P.W; ++x) {
      const Int64 col = Int64(P.X) + x;
      if (col >= 0 && col < bw) {
        const TRGB& c = useFirst ? a : b;
        Byte* px = line + col * 3;
        // A 24-bit row stores each pixel as blue, green, red.
        px[0] = c.b, px[1] = c.g, px[2] = c.r;
      }
      // The counter starts at 0 but restarts at 1, because the pixel just drawn already belongs to
      // the finished square's count. With s 8 the colour changes after pixel 8 and again after
      // pixel 16, giving squares 0 to 8 and 9 to 16.
      if (colCount == s) {
        useFirst = !useFirst;
        colCount = 1;
      } else {
        ++colCount;
      }
    }
    if (rowCount == s) {
      rowFirst = !rowFirst;
      rowCount = 1;
    } else {
      ++rowCount;
    }
  }
  // The pixels were written past the canvas, so the bitmap has to be told that its content is
  // different. For the same reason a clip region on the canvas has no effect on this painter.
  B->Changed();
}

void Chessboard(TCanvas* C, TBitmap* B, const TZVBackgroundParams& P) {
  const TColor second = P.UseSecondColor ? P.SecondColor : Complement(P.Color);
  // Direct writing needs a 24-bit bitmap and a solid brush, as it knows neither hatching nor other
  // pixel layouts. Calls without a bitmap, such as those from PaintBackgroundTo, go through the
  // brush.
  if (P.ForceBrush || !B || P.ChessBrushStyle != bsSolid || B->BitCount() != 24) ChessboardWithBrush(C, P, second);
  else ChessboardDirect(B, P, second);
}

void SunkenEdge(TCanvas* C, const TRect& R) {
  // LineTo leaves out its end pixel, so each corner belongs to the line that starts there or runs
  // past it. The highlight lines come after the shadow lines and therefore win the top right and
  // bottom left corners.
  auto line = [&](TColor Color, Integer x1, Integer y1, Integer x2, Integer y2) {
    C->Pen()->SetColor(Color);
    C->MoveTo(x1, y1);
    C->LineTo(x2, y2);
  };
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  // Outer ring: shadow above and left, highlight below and right; inner ring: dark shadow and light.
  line(clBtnShadow, R.Left, R.Bottom - 1, R.Left, R.Top);
  line(clBtnShadow, R.Left, R.Top, R.Right, R.Top);
  line(clBtnHighlight, R.Right - 1, R.Top, R.Right - 1, R.Bottom - 1);
  line(clBtnHighlight, R.Left, R.Bottom - 1, R.Right, R.Bottom - 1);
  line(cl3DDkShadow, R.Left + 1, R.Bottom - 2, R.Left + 1, R.Top + 1);
  line(cl3DDkShadow, R.Left + 1, R.Top + 1, R.Right - 1, R.Top + 1);
  line(cl3DLight, R.Right - 2, R.Top + 1, R.Right - 2, R.Bottom - 2);
  line(cl3DLight, R.Left + 1, R.Bottom - 2, R.Right - 1, R.Bottom - 2);
}

}  // namespace

void PaintViewBackground(TCanvas* Canvas, TBitmap* Bitmap, const TZVBackgroundParams& P) {
  if (!Canvas) return;
  const TRect f{P.X, P.Y, P.X + P.W, P.Y + P.H};
  // Frames and shadows of the cropped, crop shadow and soft shadow styles need an image rectangle
  // of at least 2 by 2 pixels; a smaller or unset one leaves only the fill.
  const bool image = P.ImageRight - P.ImageLeft >= 2 && P.ImageBottom - P.ImageTop >= 2;
  Integer wallW = P.W, wallH = P.H;
  switch (P.Style) {
    case zvbsSolid: FillArea(Canvas, P.Color, bsSolid, f); break;
    case zvbsHorizontal: FillArea(Canvas, P.Color, bsHorizontal, f); break;
    case zvbsVertical: FillArea(Canvas, P.Color, bsVertical, f); break;
    case zvbsFDiagonal: FillArea(Canvas, P.Color, bsFDiagonal, f); break;
    case zvbsBDiagonal: FillArea(Canvas, P.Color, bsBDiagonal, f); break;
    case zvbsCross: FillArea(Canvas, P.Color, bsCross, f); break;
    case zvbsDiagCross: FillArea(Canvas, P.Color, bsDiagCross, f); break;
    case zvbsDiagonals:
      FillArea(Canvas, P.Color, bsSolid, f);
      Canvas->Pen()->SetColor(Complement(P.Color));
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->MoveTo(P.X, P.Y);
      Canvas->LineTo(P.X + P.W, P.Y + P.H);
      Canvas->MoveTo(P.X + P.W, P.Y);
      Canvas->LineTo(P.X, P.Y + P.H);
      break;
    case zvbsCropped:
      // At design time there is only the flat fill in P.Color, with no frame.
      if (P.Designing) {
        FillArea(Canvas, P.Color, bsSolid, f);
        break;
      }
      FillArea(Canvas, clBtnFace, bsSolid, f);
      if (image) {
        if (AreThemesActive()) {
          Canvas->Pen()->SetColor(0x808080);
          Canvas->Pen()->SetStyle(psSolid);
          Canvas->Pen()->SetMode(pmCopy);
          // The clear brush keeps Rectangle from filling the image area. As its right and bottom
          // bounds are exclusive, an image spanning 10 to 50 gets frame columns 9 and 50, both
          // just outside it.
          Canvas->Brush()->SetStyle(bsClear);
          Canvas->Rectangle(P.ImageLeft - 1, P.ImageTop - 1, P.ImageRight + 1, P.ImageBottom + 1);
        } else {
          TZVRadudizGlobalSettings* gs = GetGlobalSettings();
          // SunkenEdge draws two rings inside this rectangle. With an EdgeWidth of 2 the inner
          // ring lies directly against the image without covering it.
          SunkenEdge(Canvas, TRect{P.ImageLeft - gs->EdgeWidth, P.ImageTop - gs->EdgeHeight,
                                   P.ImageRight + gs->EdgeWidth, P.ImageBottom + gs->EdgeHeight});
        }
      }
      break;
    case zvbsCropShadow:
      FillArea(Canvas, P.Color, bsSolid, f);
      if (!P.Designing && image) {
        // Both strips begin at the image's edge: for an image ending at column 100 the right one
        // runs from 100 to 105.
        DrawCropShadowRight(Canvas, Bitmap, P.ImageRight, P.ImageTop, P.ImageRight + 5, P.ImageBottom + 3, 2);
        DrawCropShadowBottom(Canvas, Bitmap, P.ImageLeft, P.ImageBottom, P.ImageRight + 4, P.ImageBottom + 5, 2);
      }
      break;
    case zvbsGradient: GradientFillRect(f, Canvas, P.Color, P.SecondColor, true); break;
    case zvbsSoftShadow:
      if (P.Designing) {
        FillArea(Canvas, P.Color, bsSolid, f);
      } else if (Bitmap) {
        // DrawSoftShadow takes the bitmap, not the canvas. Outside design time a null bitmap means
        // that this style paints nothing.
        FillArea(Canvas, P.Color, bsSolid, f);
        if (image) DrawSoftShadow(Bitmap, P.ImageLeft, P.ImageTop, P.ImageRight, P.ImageBottom);
      }
      break;
    case zvbsPhotoLike: {
      FillArea(Canvas, 0xB0B0B0, bsSolid, f);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetColor(clBlack);
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->Rectangle(P.ImageLeft - 1, P.ImageTop - 1, P.ImageRight + 1, P.ImageBottom + 1);
      // The copy keeps the colours and the square size but narrows the area to the image, so the
      // chessboard fills the frame only and its pattern starts at the image's corner.
      TZVBackgroundParams q = P;
      q.X = P.ImageLeft;
      q.Y = P.ImageTop;
      q.W = P.ImageRight - P.ImageLeft;
      q.H = P.ImageBottom - P.ImageTop;
      wallW = q.W;
      wallH = q.H;
      if (q.W > 0 && q.H > 0) Chessboard(Canvas, Bitmap, q);
      break;
    }
    case zvbsChessboard: Chessboard(Canvas, Bitmap, P); break;
    case zvbsBlurredImage:
      // As long as no blurred picture exists, plain colour takes its place.
      if (!P.Blurred || P.Blurred->IsEmpty()) {
        Canvas->Brush()->SetColor(P.Color);
        Canvas->FillRect(f);
      } else {
        P.Blurred->DrawToCanvas(Canvas, 0, 0);
      }
      break;
    default: break;
  }
  // The wallpaper is drawn after the style and so lies over it, whichever style was chosen.
  if (P.Wallpaper && P.Wallpaper->Graphic() && !P.Wallpaper->Empty()) {
    TGraphic* g = P.Wallpaper->Graphic();
    switch (P.WallpaperStyle) {
      case zvwoNormal: Canvas->Draw(0, 0, g); break;
      case zvwoStretch: Canvas->StretchDraw(TRect{0, 0, wallW, wallH}, g); break;
      case zvwoTile: TileWallpaperOnCanvas(Canvas, wallW, wallH, g); break;
    }
  }
}

// A Width or Height of -1 stands for the view's own size. The blurred picture is used as it is,
// without the refresh that PaintBackgroundInto makes. The result is true even for a null Canvas,
// where nothing is painted.
bool TRadudizView::PaintBackgroundTo(TCanvas* Canvas, Integer Width, Integer Height) {
  TZVBackgroundParams p;
  p.Designing = Designing();
  p.Style = FBackgroundStyle;
  p.Color = Background();
  p.W = Width == -1 ? this->Width() : Width;
  p.H = Height == -1 ? this->Height() : Height;
  p.ChessSize = FChessSize;
  p.ChessBrushStyle = FChessBrushStyle;
  p.UseSecondColor = FUseSecondChessColor;
  p.SecondColor = FGradientEndColor;
  p.Wallpaper = FWallpaper.get();
  p.WallpaperStyle = FWallpaperStyle;
  p.Blurred = FBlurred.get();
  PaintViewBackground(Canvas, nullptr, p);
  return true;
}
