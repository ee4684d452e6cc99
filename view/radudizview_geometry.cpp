// Zoom, scroll and coordinates: placement of the zoomed canvas in the client area, the scroll
// position and its limits, the scroll bars (0..65535 with a factor) and their messages, the
// mouse wheel, smooth scrolling, auto fit, the visible bitmap rectangle, the per-column and
// per-row lookup tables, the conversions between bitmap and client coordinates, the navigator
// link, and Update, which recomputes all of it.
#include <algorithm>
#include <cmath>
#include "ExtCtrls.h"
#include "WinApi.h"
#include "radudizview.h"
#include "zvbinary.h"
#include "zverrortext.h"
#include "zvlibrary.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvscopeexit.h"

namespace {
// Zoomed length of Size pixels, rounded half to even, in 64 bits.
Int64 ZoomedLen(Integer Size, double Zoom) { return Round(double(Size) * Zoom / 100); }
Integer Clamp32(Int64 V) { return Integer(std::clamp<Int64>(V, INT32_MIN, INT32_MAX)); }
}  // namespace

double TRadudizView::LimitZoom(double Value, Integer Size) {
  if (!(Value > 0) || !std::isfinite(Value)) return Value;
  if (Size > 0 && double(Size) * Value / 100 > double(kZVMaxZoomedSide)) return double(kZVMaxZoomedSide) * 100 / Size;
  if (Size <= 0 && Value > double(kZVMaxZoomedSide) * 100) return double(kZVMaxZoomedSide) * 100;
  return Value;
}

// ---------------------------------------------------------------------------------------------
// Sizes

bool TRadudizView::HasParentWindow() { return Parent() != nullptr; }

Integer TRadudizView::GetDrawWidth() {
  if (FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) return Width();
  if (HasParentWindow() && HandleAllocated()) return ClientWidth();
  return 50;
}

Integer TRadudizView::GetDrawHeight() {
  if (FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) return Height();
  if (HasParentWindow() && HandleAllocated()) return ClientHeight();
  return 50;
}

Integer TRadudizView::GetVisibleWidth() {
  if (FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) return Width();
  if (!HasParentWindow() || !HandleAllocated()) return 50;
  return ClientWidth() - RulerSize(0) - RulerSize(2);
}

Integer TRadudizView::GetVisibleHeight() {
  if (FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) return Height();
  if (!HasParentWindow() || !HandleAllocated()) return 50;
  return ClientHeight() - RulerSize(1) - RulerSize(3);
}

// ---------------------------------------------------------------------------------------------
// Placement, visible rectangle, tables

void TRadudizView::ComputeImagePlacement() {
  const Integer vw = GetVisibleWidth(), vh = GetVisibleHeight();
  const Integer cx = FCanvasRect.Left, cy = FCanvasRect.Top, cw = FCanvasRect.Right, ch = FCanvasRect.Bottom;
  FZoomedWidth = Clamp32(ZoomedLen(cw, FZoomX));
  FZoomedHeight = Clamp32(ZoomedLen(ch, FZoomY));
  FOffsetX = FOffsetY = 0;
  if (Designing()) {
    FExtentWidth = std::min(FZoomedWidth, Width());
    FExtentHeight = std::min(FZoomedHeight, Height());
  } else {
    FExtentWidth = std::min(FZoomedWidth, vw);
    FExtentHeight = std::min(FZoomedHeight, vh);
    if (FAlignH == 1) FOffsetX = vw > FExtentWidth ? (vw - FExtentWidth) / 2 - cx : -cx;
    else if (FAlignH == 2) FOffsetX = vw > FExtentWidth ? std::min(vw - FZoomedWidth, vw - RulerSize(2)) : 0;
    if (FAlignV == 1) FOffsetY = vh > FExtentHeight ? (vh - FExtentHeight) / 2 - cy : -cy;
    else if (FAlignV == 2) FOffsetY = vh > FExtentHeight ? std::min(vh - FZoomedHeight, vh - RulerSize(3)) : 0;
  }
  FOffsetX += RulerSize(0);
  FOffsetY += RulerSize(1);
}

Integer TRadudizView::SnapViewX(Integer P) {
  P = std::max(P, 0);
  if (P < FZoomedWidth && !FC2BX.empty() && size_t(P) < FC2BX.size()) {
    const Integer b = FC2BX[size_t(P)];
    if (b >= 0 && size_t(b) < FB2CX.size()) return FB2CX[size_t(b)];
  }
  return P;
}

Integer TRadudizView::SnapViewY(Integer P) {
  P = std::max(P, 0);
  if (P < FZoomedHeight && !FC2BY.empty() && size_t(P) < FC2BY.size()) {
    const Integer b = FC2BY[size_t(P)];
    if (b >= 0 && size_t(b) < FB2CY.size()) return FB2CY[size_t(b)];
  }
  return P;
}

void TRadudizView::ComputeVisibleBitmapRect() {
  FVisX = FVisY = FVisW = FVisH = FCoveredW = FCoveredH = 0;
  const Integer cw = FCanvasRect.Right, ch = FCanvasRect.Bottom;
  if (FZoomedWidth != 0) {
    const double r = double(cw) / FZoomedWidth;
    FVisX = Clamp32(Round(SnapViewX(FViewX) * r));
    FVisW = Clamp32(Round(FExtentWidth * r));
    if (Int64(FVisX) + FVisW > cw) FVisW = std::max(FVisW - 1, 0);
    if (FZoomX > 100) {
      FCoveredW = Clamp32(Trunc(FVisW * FZoomX / 100));
      if (FCoveredW < FExtentWidth && Int64(FVisX) + FVisW + 1 <= cw) {
        ++FVisW;
        FCoveredW = Clamp32(Trunc(FVisW * FZoomX / 100));
      }
    } else {
      FCoveredW = FExtentWidth;
    }
  }
  if (FZoomedHeight != 0) {
    const double r = double(ch) / FZoomedHeight;
    FVisY = Clamp32(Round(SnapViewY(FViewY) * r));
    FVisH = Clamp32(Round(FExtentHeight * r));
    if (Int64(FVisY) + FVisH > ch) FVisH = std::max(FVisH - 1, 0);
    if (FZoomY > 100) {
      FCoveredH = Clamp32(Trunc(FVisH * FZoomY / 100));
      if (FCoveredH < FExtentHeight && Int64(FVisY) + FVisH + 1 <= ch) {
        ++FVisH;
        FCoveredH = Clamp32(Trunc(FVisH * FZoomY / 100));
      }
    } else {
      FCoveredH = FExtentHeight;
    }
  }
}

namespace {
// One axis of the tables: client -> bitmap over J + 2 entries, bitmap -> client over K + 2.
// The caller keeps both lengths within the dimension limit, so every position is a small
// non-negative double and converts directly, and the tables are written through their data.
void BuildAxis(double Zoom, Integer Zoomed, Integer Covered, Integer CanvasLen, std::vector<Integer>& C2B,
               std::vector<Integer>& B2C) {
  const Int64 j = Int64(Zoomed) + Covered;
  const Int64 k = Trunc(double(j + 1) * 100 / Zoom);
  C2B.assign(size_t(j + 2), 0);
  B2C.assign(size_t(std::max<Int64>(k, 0) + 2), 0);
  Integer* c2b = C2B.data();
  Integer* b2c = B2C.data();
  const Int64 last = std::max(CanvasLen - 1, 0);
  if (Zoom > 100) {
    for (Int64 c = j; c >= 0; --c) {
      const auto b = static_cast<Int64>(double(c) * 100 / Zoom);
      b2c[b] = Integer(c);
      c2b[c] = Integer(std::min(b, last));
    }
  } else {
    const auto size = static_cast<Int64>(C2B.size());
    for (Int64 b = k; b >= 0; --b) {
      const auto c = static_cast<Int64>(double(b) * Zoom / 100);
      b2c[b] = Integer(c);
      if (c < size) c2b[c] = Integer(std::min(b, last));
    }
  }
}
}  // namespace

void TRadudizView::RebuildZoomTables() {
  const Integer canvasW = FCanvasRect.Right, canvasH = FCanvasRect.Bottom;
  if (FZoomX != FTabZoomX || FZoomY != FTabZoomY || FCoveredW != FTabCW || FCoveredH != FTabCH ||
      canvasW != FTabCanvasW || canvasH != FTabCanvasH) {
    // Freed, not only emptied: a vector keeps its capacity, so one wide canvas would otherwise
    // hold its tables' memory for the life of the view.
    for (std::vector<Integer>* t : {&FC2BX, &FC2BY, &FB2CX, &FB2CY}) std::vector<Integer>().swap(*t);
    FColWindow = FRowWindow = FClientWindowX = FClientWindowY = 0;
    FBmpColumns = FBmpRows = 0;
    FTabZoomX = FTabZoomY = -1;
    const Integer imageW = CurrentLayer() ? CurrentLayer()->Width() : 0;
    const Integer imageH = CurrentLayer() ? CurrentLayer()->Height() : 0;
    if (FCoveredW == 0 || FCoveredH == 0 || imageW == 0 || imageH == 0 || FZoomX <= 0 || FZoomY <= 0) return;
    // The zoom is capped when it is set, but the canvas can grow afterwards: a layer millions of
    // pixels wide or placed that far away (as a damaged file declares it) spans a canvas whose
    // tables, one entry per client pixel and per bitmap column, would take hundreds of megabytes.
    // Tables are built only while the zoomed side stays within the view's largest zoomed side, as
    // every zoom it sets does, and the bitmap side within twice that (a tiny zoom's own margin);
    // A canvas beyond the library's image-size limits (far layers on both axes) gets none either.
    // Beyond these there are no tables and the conversions use their formulas.
    const auto beyondLimit = [](double Zoom, Integer Zoomed, Integer Covered) {
      return Zoomed > kZVMaxZoomedSide ||
             double(Int64(Zoomed) + Covered + 1) * 100 / Zoom > double(2 * kZVMaxZoomedSide);
    };
    if (beyondLimit(FZoomX, FZoomedWidth, FCoveredW) || beyondLimit(FZoomY, FZoomedHeight, FCoveredH) ||
        !ZVImageSizeWithinLimits(canvasW, canvasH))
      return;
    FBmpColumns = Clamp32(Trunc(FCoveredW * 100 / FZoomX));
    FBmpRows = Clamp32(Trunc(FCoveredH * 100 / FZoomY));
    BuildAxis(FZoomX, FZoomedWidth, FCoveredW, canvasW, FC2BX, FB2CX);
    BuildAxis(FZoomY, FZoomedHeight, FCoveredH, canvasH, FC2BY, FB2CY);
    FTabZoomX = FZoomX, FTabZoomY = FZoomY, FTabCW = FCoveredW, FTabCH = FCoveredH;
    FTabCanvasW = canvasW, FTabCanvasH = canvasH;
  }
  if (FC2BX.empty() || FC2BY.empty()) return;
  const Integer a = std::min<Integer>(SnapViewX(FViewX), Integer(FC2BX.size()) - 1);
  const Integer b = std::min<Integer>(SnapViewY(FViewY), Integer(FC2BY.size()) - 1);
  FColWindow = std::max(0, FC2BX[size_t(a)] - FVisX);
  FRowWindow = std::max(0, FC2BY[size_t(b)] - FVisY);
  FClientWindowX = a;
  FClientWindowY = b;
}

// ---------------------------------------------------------------------------------------------
// Conversions

Integer TRadudizView::ClientToBitmapX(Integer X) {
  const Int64 d = Int64(X) - FOffsetX;
  if (d >= 0 && d < FCoveredW && size_t(FClientWindowX + d) < FC2BX.size()) return FC2BX[size_t(FClientWindowX + d)];
  return Clamp32(Trunc(double(d) * 100 / FZoomX + FVisX));
}

Integer TRadudizView::ClientToBitmapY(Integer Y) {
  const Int64 d = Int64(Y) - FOffsetY;
  if (d >= 0 && d < FCoveredH && size_t(FClientWindowY + d) < FC2BY.size()) return FC2BY[size_t(FClientWindowY + d)];
  return Clamp32(Trunc(double(d) * 100 / FZoomY + FVisY));
}

Integer TRadudizView::BitmapToClientX(Integer X) {
  const Int64 d = Int64(X) - FVisX;
  if (d >= 0 && d < FBmpColumns && size_t(FColWindow + d) < FB2CX.size())
    return FB2CX[size_t(FColWindow + d)] + FOffsetX;
  return Clamp32(Round((X + Round(-SnapViewX(FViewX) * 100 / FZoomX)) * FZoomX / 100 + FOffsetX));
}

Integer TRadudizView::BitmapToClientY(Integer Y) {
  const Int64 d = Int64(Y) - FVisY;
  if (d >= 0 && d < FBmpRows && size_t(FRowWindow + d) < FB2CY.size()) return FB2CY[size_t(FRowWindow + d)] + FOffsetY;
  return Clamp32(Round((Y + Round(-SnapViewY(FViewY) * 100 / FZoomY)) * FZoomY / 100 + FOffsetY));
}

namespace {
// Where a layer edge at bitmap position B falls on screen, counted from the image's drawn edge,
// as layer 0 is drawn: its Vis visible pixels from Origin on are stretched over Covered client
// pixels, client position c showing (or, reduced and filtered, starting at) bitmap pixel
// Trunc(c x Vis / Covered + Origin). The first c whose pixel is B or beyond is worked out as the
// stretch painter works out its map, so that the two never fall a pixel apart. Enlarged, that is
// the edge. Reduced, several bitmap pixels share a client pixel and a filter blends them: the
// layer whose edge lies there is drawn over the shared pixel, whichever side of it the layer
// lies on. A near edge goes to the client pixel in which B begins; a far edge (FarEdge: B is the
// first pixel after the layer) goes past every client pixel that shows or blends in B - 1. So a
// layer above or left of the picture covers the pixel where layer 0 blends the picture's first
// row with the transparent rest of the canvas, as a layer below or right of it does: otherwise
// that pixel shows the background as a line.
Int64 DrawnEdge(Integer B, Integer Origin, Integer Vis, Integer Covered, bool FarEdge) {
  const Int64 n = Int64(B) - Origin, num = n * Covered;
  const auto floorDiv = [](Int64 A, Int64 D) { return A >= 0 ? A / D : -((-A + D - 1) / D); };
  const double ratio = double(Vis) / Covered;
  const auto shown = [&](Int64 C) { return Int64(Trunc(double(C) * ratio + Origin)); };
  const auto firstShowing = [&](Int64 C) {
    if (C <= 0 || C > Covered) return C;  // beyond the drawn pixels no map decides
    while (C > 0 && shown(C - 1) >= B) --C;
    while (C < Covered && shown(C) < B) ++C;
    return C;
  };
  const Int64 before = floorDiv(num, Vis), after = -floorDiv(-num, Vis);
  if (Covered >= Vis) return firstShowing(after);
  return FarEdge ? std::max(after, firstShowing(after)) : std::min(before, firstShowing(before));
}
}  // namespace

// A layer's edges go where layer 0's drawing shows that bitmap position: the zoom tables round
// the other way below 100 percent, and a layer placed against another one's edge left a row or
// column of the background between them.
Integer TRadudizView::LayerEdgeToClientX(Integer X, bool FarEdge) {
  if (FVisW <= 0 || FCoveredW <= 0) return IZVLayerView::LayerEdgeToClientX(X, FarEdge);
  return Clamp32(FOffsetX + DrawnEdge(X, FVisX, FVisW, FCoveredW, FarEdge));
}

Integer TRadudizView::LayerEdgeToClientY(Integer Y, bool FarEdge) {
  if (FVisH <= 0 || FCoveredH <= 0) return IZVLayerView::LayerEdgeToClientY(Y, FarEdge);
  return Clamp32(FOffsetY + DrawnEdge(Y, FVisY, FVisH, FCoveredH, FarEdge));
}

Integer TRadudizView::BitmapToClientX(Integer X, bool ThroughLayer) {
  if (ThroughLayer && CurrentLayer()) return CurrentLayer()->LayerToClientX(X);
  return BitmapToClientX(X);
}
Integer TRadudizView::BitmapToClientY(Integer Y, bool ThroughLayer) {
  if (ThroughLayer && CurrentLayer()) return CurrentLayer()->LayerToClientY(Y);
  return BitmapToClientY(Y);
}
Integer TRadudizView::ClientToBitmapX(Integer X, bool ThroughLayer) {
  if (ThroughLayer && CurrentLayer()) return CurrentLayer()->ClientToLayerX(X);
  return ClientToBitmapX(X);
}
Integer TRadudizView::ClientToBitmapY(Integer Y, bool ThroughLayer) {
  if (ThroughLayer && CurrentLayer()) return CurrentLayer()->ClientToLayerY(Y);
  return ClientToBitmapY(Y);
}

// ---------------------------------------------------------------------------------------------
// Position

void TRadudizView::GetMaxViewXY(Integer& X, Integer& Y) {
  const Integer cw = FCanvasRect.Right, ch = FCanvasRect.Bottom;
  const Integer vw = GetVisibleWidth(), vh = GetVisibleHeight();
  Int64 w = Trunc(double(cw) * FZoomX / 100), h = Trunc(double(ch) * FZoomY / 100);
  const bool equal = FZoomX == FZoomY;
  // One more bitmap pixel of travel once the image is clearly larger than the view.
  if (!equal) {
    if (w > vw + 10) w = Trunc(double(cw + 1) * FZoomX / 100);
    if (h > vh + 10) h = Trunc(double(ch + 1) * FZoomY / 100);
  } else if (w > vw + 10 && h > vh + 10 && FScrollBars != ssNone) {
    w = Trunc(double(cw + 1) * FZoomX / 100);
    h = Trunc(double(ch + 1) * FZoomY / 100);
  }
  X = Y = 0;
  if (w < 1 || h < 1) return;
  Int64 mx = w - vw, my = h - vh;
  if (mx < 0 || ClientToBitmapX(Clamp32(mx)) == 0) mx = 0;
  if (my < 0 || ClientToBitmapY(Clamp32(my)) == 0) my = 0;
  const bool fitsX = w <= Width() - RulerSize(0) - RulerSize(2);
  const bool fitsY = h <= Height() - RulerSize(1) - RulerSize(3);
  if (!equal) {
    if (fitsX) mx = 0;
    if (fitsY) my = 0;
  } else if (fitsX && fitsY) {
    mx = my = 0;
  }
  X = Clamp32(mx);
  Y = Clamp32(my);
}

bool TRadudizView::CanScroll() {
  Integer mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

void TRadudizView::ViewChanging(Integer Change, double NewValue) {
  if (OnViewChanging) OnViewChanging(this, Change, NewValue);
}

void TRadudizView::ViewChanged(Integer Change) {
  // The view has repainted already: only the strips' areas need to follow, when the strips
  // changed since that paint.
  if (FRulers) {
    FRulers->Update(false);
    if (FRulers->StripsNewerThanShown()) InvalidateRulers();
  }
  if (OnViewChange) OnViewChange(this, Change);
  SyncNavigator();
  if (EditingLayer >= 0) PlaceTextEditor();
}

void TRadudizView::SetViewXY(Integer X, Integer Y) {
  ViewChanging(0, X);
  ViewChanging(1, Y);
  if (X == FViewX && Y == FViewY) return;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  X = std::clamp(X, 0, mx);
  Y = std::clamp(Y, 0, my);
  if (X == FViewX && Y == FViewY) return;
  FViewX = X;
  FViewY = Y;
  // The conversions follow the new position before anything paints.
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  DelayZoomFilterArm(false);
  FBackBufferDirty = FLayersNeedRecompose = true;
  // The rulers follow before the paint, so it shows them at the new position.
  if (FRulers) FRulers->Update(false);
  PaintNow();
  ViewChanged(0);
  if (HandleAllocated()) {
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
      SetScrollPos(Handle(), SB_HORZ, Clamp32(Trunc(FViewX / FHScrollFactor)), true);
    if (FScrollBars == ssVertical || FScrollBars == ssBoth)
      SetScrollPos(Handle(), SB_VERT, Clamp32(Trunc(FViewY / FVScrollFactor)), true);
  }
}

void TRadudizView::SetViewX(Integer X) {
  ViewChanging(0, X);
  if (X == FViewX) return;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  X = std::clamp(X, 0, mx);
  if (X == FViewX) return;
  FViewX = X;
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  DelayZoomFilterArm(false);
  FBackBufferDirty = FLayersNeedRecompose = true;
  // The rulers follow before the paint, so it shows them at the new position.
  if (FRulers) FRulers->Update(false);
  PaintNow();
  ViewChanged(0);
  if (HandleAllocated() && (FScrollBars == ssHorizontal || FScrollBars == ssBoth))
    SetScrollPos(Handle(), SB_HORZ, Clamp32(Trunc(FViewX / FHScrollFactor)), true);
}

void TRadudizView::SetViewY(Integer Y) {
  ViewChanging(1, Y);
  if (Y == FViewY) return;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  Y = std::clamp(Y, 0, my);
  if (Y == FViewY) return;
  FViewY = Y;
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  DelayZoomFilterArm(false);
  FBackBufferDirty = FLayersNeedRecompose = true;
  // The rulers follow before the paint, so it shows them at the new position.
  if (FRulers) FRulers->Update(false);
  PaintNow();
  ViewChanged(0);
  if (HandleAllocated() && (FScrollBars == ssVertical || FScrollBars == ssBoth))
    SetScrollPos(Handle(), SB_VERT, Clamp32(Trunc(FViewY / FVScrollFactor)), true);
}

// ---------------------------------------------------------------------------------------------
// Zoom

void TRadudizView::ApplyZoomKeepingCentre(double Value) {
  StopSmoothScroll();
  const Integer vw = GetVisibleWidth(), vh = GetVisibleHeight();
  const Integer hx = vw >> 1, hy = vh >> 1;
  const Int64 bx = Round(double(RulerSize(0) + FViewX + hx - FOffsetX) * 100 / FZoomX);
  const Int64 by = Round(double(RulerSize(1) + FViewY + hy - FOffsetY) * 100 / FZoomY);
  const Int64 nx = Trunc(double(bx) * Value / 100 - hx);
  const Int64 ny = Trunc(double(by) * Value / 100 - hy);
  FZoomX = FZoomY = Value;
  FZoomFactorX = FZoomFactorY = Value / 100;
  FZoomInvX = FZoomInvY = 100 / Value;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  FViewX = Integer(std::clamp<Int64>(nx, 0, mx));
  FViewY = Integer(std::clamp<Int64>(ny, 0, my));
}

void TRadudizView::ApplyZoomXKeepingCentre(double Value) {
  StopSmoothScroll();
  const Integer hx = GetVisibleWidth() >> 1;
  const Int64 bx = Round(double(hx + FViewX - FOffsetX) * 100 / FZoomX);
  const Int64 nx = Trunc(double(bx) * Value / 100 - hx);
  FZoomX = Value;
  FZoomFactorX = Value / 100;
  FZoomInvX = 100 / Value;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  FViewX = Integer(std::clamp<Int64>(nx, 0, mx));
}

void TRadudizView::ApplyZoomYKeepingCentre(double Value) {
  StopSmoothScroll();
  const Integer hy = GetVisibleHeight() >> 1;
  const Int64 by = Round(double(hy + FViewY - FOffsetY) * 100 / FZoomY);
  const Int64 ny = Trunc(double(by) * Value / 100 - hy);
  FZoomY = Value;
  FZoomFactorY = Value / 100;
  FZoomInvY = 100 / Value;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  FViewY = Integer(std::clamp<Int64>(ny, 0, my));
}

void TRadudizView::SetZoom(double Value) {
  StopSmoothScroll();
  ViewChanging(2, Value);
  if (!(Value > 0) || !std::isfinite(Value)) return;
  Value = LimitZoom(Value, std::max(FCanvasRect.Right, FCanvasRect.Bottom));
  if (Value == FZoomX && Value == FZoomY) return;
  if (FDisplayOptions.Contains(zvdoDisableAutoFitWhenZoom)) FAutoShrink = FAutoStretch = false;
  else FAutoFitSuspended = true;
  BeginPaintLock();
  if (FNavigator) FNavigator->BeginPaintLock();
  ApplyZoomKeepingCentre(Value);
  // Armed once the new zoom is in place, so a zoom away from 100 % starts the delay.
  DelayZoomFilterArm(false);
  SetUpdateReason(zvurZoom);
  Update();
  SetUpdateReason(zvurZoom);
  Update();
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  EndPaintLockQuietly();
  if (FNavigator) FNavigator->EndPaintLockQuietly();
  PaintNow();
  ViewChanged(1);
}

void TRadudizView::SetZoomX(double Value) { SetAxisZoom(Value, true); }

void TRadudizView::SetZoomY(double Value) { SetAxisZoom(Value, false); }

// One axis's zoom, kept about the centre; the other axis stays as it is.
void TRadudizView::SetAxisZoom(double Value, bool Horizontal) {
  StopSmoothScroll();
  ViewChanging(2, Value);
  if (!(Value > 0) || !std::isfinite(Value)) return;
  Value = LimitZoom(Value, Horizontal ? FCanvasRect.Right : FCanvasRect.Bottom);
  if (Value == (Horizontal ? FZoomX : FZoomY)) return;
  if (FDisplayOptions.Contains(zvdoDisableAutoFitWhenZoom)) FAutoShrink = FAutoStretch = false;
  else FAutoFitSuspended = true;
  BeginPaintLock();
  if (Horizontal) ApplyZoomXKeepingCentre(Value);
  else ApplyZoomYKeepingCentre(Value);
  DelayZoomFilterArm(false);
  SetUpdateReason(zvurZoom);
  Update();
  SetUpdateReason(zvurZoom);
  Update();
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  EndPaintLockQuietly();
  PaintNow();
  ViewChanged(1);
}

void TRadudizView::ZoomAt(Integer X, Integer Y, bool CentreOnPoint, double Value) {
  if (FNavigator) FNavigator->BeginPaintLock();
  ViewChanging(2, X);
  ViewChanging(2, Y);
  BeginPaintLock();
  const Integer bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
  SetZoom(Value);
  const double s = FZoomX / 100;
  const Integer hx = GetVisibleWidth() / 2, hy = GetVisibleHeight() / 2;
  if (CentreOnPoint)
    SetViewXY(Clamp32(Trunc(bx * s - hx)), Clamp32(Trunc(by * s - hy)));
  else
    SetViewXY(Clamp32(Trunc(RulerSize(0) + bx * s - X + s)), Clamp32(Trunc(RulerSize(1) + by * s - Y + s)));
  EndPaintLock();
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  if (FNavigator) {
    FNavigator->EndPaintLockQuietly();
    SyncNavigator();
  }
}

void TRadudizView::FireZoomIn(double& Z) {
  if (!OnZoomIn) return;
  const TZVSelectionBase keep = FSelectionBase;
  OnZoomIn(this, Z);
  FSelectionBase = keep;
}

void TRadudizView::FireZoomOut(double& Z) {
  if (!OnZoomOut) return;
  const TZVSelectionBase keep = FSelectionBase;
  OnZoomOut(this, Z);
  FSelectionBase = keep;
}

// ---------------------------------------------------------------------------------------------
// Borders and fit

void TRadudizView::GetViewBorders(Integer& Left, Integer& Top, Integer& Right, Integer& Bottom, bool FrameX,
                                  bool FrameY) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  switch (FBackgroundStyle) {
    case zvbsCropped:
      Left = Right = gs->EdgeWidth;
      Top = Bottom = gs->EdgeHeight;
      break;
    case zvbsCropShadow: Left = Top = Right = Bottom = 5; break;
    case zvbsSoftShadow: Left = Top = Right = Bottom = 9; break;
    default:
      if (FrameX) Left = Right = FBorderStyle == bsNone ? 0 : (Ctl3D() ? gs->EdgeWidth : gs->BorderWidth);
      else Left = Right = (Width() - GetDrawWidth()) / 2;
      if (FrameY) Top = Bottom = FBorderStyle == bsNone ? 0 : (Ctl3D() ? gs->EdgeHeight : gs->BorderHeight);
      else Top = Bottom = (Height() - GetDrawHeight()) / 2;
      break;
  }
  Left += RulerSize(0);
  Top += RulerSize(1);
  Right += RulerSize(2);
  Bottom += RulerSize(3);
}

void TRadudizView::GetFitZoomXY(double& ZX, double& ZY) {
  const Integer lw = FCanvasRect.Right, lh = FCanvasRect.Bottom;
  ZX = ZY = 0;
  if (lw == 0 || lh == 0) return;
  Integer l, t, r, b;
  GetViewBorders(l, t, r, b, true, true);
  ZX = (Width() - l - r) / (lw / 100.0);
  ZY = (Height() - t - b) / (lh / 100.0);
}

double TRadudizView::GetFitZoom() {
  double zx, zy;
  GetFitZoomXY(zx, zy);
  return std::min(zx, zy);
}

double TRadudizView::ComputeAutoFitZoom(bool Stretch, bool Shrink) {
  try {
    Integer l, t, r, b;
    GetViewBorders(l, t, r, b, false, false);
    const Integer aw = GetDrawWidth() - l - r, ah = GetDrawHeight() - t - b;
    const Integer lw = FCanvasRect.Right, lh = FCanvasRect.Bottom;
    if (aw < 1 || ah < 1 || lw < 2 || lh < 2) return 100;
    if (double(lw) / aw > double(lh) / ah) {
      if (lw > aw) return Shrink ? GetFitZoom() : 100;
      return Stretch ? GetFitZoom() : 100;
    }
    if (lh > ah) return Shrink ? GetFitZoom() : 100;
    return Stretch ? GetFitZoom() : 100;
  } catch (...) {
    // The zoom falls back to 100%; the failure goes to the debug log.
    WriteDebugLog("TRadudizView.ComputeAutoFitZoom: " + ZVCurrentExceptionText());
    return 100;
  }
}

void TRadudizView::ZoomToFit(bool AllowEnlarge) {
  if (FCanvasRect.Right < 2 || FCanvasRect.Bottom < 2) return;
  HideScrollBar(SB_HORZ);
  HideScrollBar(SB_VERT);
  double z = GetFitZoom();
  if (!AllowEnlarge) z = std::min(z, 100.0);
  SetZoom(z);
}

void TRadudizView::ZoomToSelection(bool KeepAspect, bool FireZoomIn) {
  if (!SelectionExists()) return;
  const Integer l = SelectionLeft(), t = SelectionTop();
  const Integer w = SelectionRight() - l + 1, h = SelectionBottom() - t + 1;
  if (l < 0 || t < 0 || w < 2 || h < 2) return;
  Deselect();
  double z = std::min(Width() / (w / 100.0), Height() / (h / 100.0));
  if (FireZoomIn) this->FireZoomIn(z);
  if (KeepAspect) {
    SetZoom(z);
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  const double sx = FZoomX / 100, sy = FZoomY / 100;
  const Integer vw = GetVisibleWidth(), vh = GetVisibleHeight();
  SetViewXY(Integer(Trunc(l * sx)) - (vw - Integer(Trunc(w * sx))) / 2,
            Integer(Trunc(t * sy)) - (vh - Integer(Trunc(h * sy))) / 2);
}

// ---------------------------------------------------------------------------------------------
// Auto fit and alignment

void TRadudizView::SetAutoShrink(bool Value) {
  if (Value == FAutoShrink && !FAutoFitSuspended) return;
  FAutoShrink = Value;
  FAutoFitSuspended = false;
  if (FDisplayOptions.Contains(zvdoDisableAutoFitWhenZoom)) {
    if (Value) Update();
    else SetZoom(100);
  }
}

void TRadudizView::SetAutoStretch(bool Value) {
  if (Value == FAutoStretch && !FAutoFitSuspended) return;
  FAutoStretch = Value;
  FAutoFitSuspended = false;
  if (FDisplayOptions.Contains(zvdoDisableAutoFitWhenZoom)) {
    if (Value) Update();
    else SetZoom(100);
  }
}

void TRadudizView::SetAutoFit(bool Value) {
  if (Value == AutoFit()) return;
  FAutoShrink = FAutoStretch = Value;
  FAutoFitSuspended = false;
}

void TRadudizView::SetCenter(bool Value) {
  SetAlignHorizontal(Value ? 1 : 0);
  SetAlignVertical(Value ? 1 : 0);
}

void TRadudizView::SetAlignHorizontal(Byte Value) {
  if (Value == FAlignH) return;
  FAlignH = Value;
  SetUpdateReason(zvurAlignment);
  Update();
}

void TRadudizView::SetAlignVertical(Byte Value) {
  if (Value == FAlignV) return;
  FAlignV = Value;
  SetUpdateReason(zvurAlignment);
  Update();
}

// ---------------------------------------------------------------------------------------------
// Scroll bars and wheel

void TRadudizView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (Value != ssVertical && Value != ssBoth) HideScrollBar(SB_VERT);
  if (Value != ssHorizontal && Value != ssBoth) HideScrollBar(SB_HORZ);
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::HideScrollBar(Integer Bar) {
  if (Bar == SB_HORZ) FHScrollShown = false;
  else FVScrollShown = false;
  if (HandleAllocated()) ShowScrollBar(Handle(), Bar, false);
}

void TRadudizView::UpdateScrollBars(Integer MaxX, Integer MaxY) {
  const Integer vw = GetVisibleWidth(), vh = GetVisibleHeight();
  const HWND h = Handle();
  auto one = [&](Integer Bar, Integer Max, Integer Visible, Integer Pos, double& Factor, bool& Shown) {
    if (Max > 0) {
      Shown = true;
      Factor = (double(Visible) + Max) / 65536;
      TScrollInfo si;
      si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      si.nMin = 0;
      si.nMax = 65535;
      si.nPage = UINT(Trunc(Visible / Factor));
      si.nPos = Clamp32(Trunc(Pos / Factor));
      SetScrollInfo(h, Bar, si, true);
      EnableScrollBar(h, UINT(Bar), ESB_ENABLE_BOTH);
      ShowScrollBar(h, Bar, true);
    } else if (FScrollBarsAlwaysVisible) {
      Shown = true;
      EnableScrollBar(h, UINT(Bar), ESB_DISABLE_BOTH);
      ShowScrollBar(h, Bar, true);
    } else if (Shown) {
      ShowScrollBar(h, Bar, false);
      Shown = false;
    }
  };
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
    one(SB_HORZ, MaxX, vw, FViewX, FHScrollFactor, FHScrollShown);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth)
    one(SB_VERT, MaxY, vh, FViewY, FVScrollFactor, FVScrollShown);
}

namespace {
// The new position of one axis for a scroll code; false when the code asks for nothing.
bool ScrollTarget(Word Code, Integer Position, Integer Current, Integer Max, double Zoom, double Factor,
                  Integer Visible, const TZVScrollBarParams& P, Integer& Result) {
  const Integer unit = std::max<Integer>(1, Integer(Trunc(Zoom / 100)));
  const Integer line = P.LineStep != -1 ? unit * P.LineStep : unit;
  const Integer page = P.PageStep == -1 ? Visible : unit * P.PageStep;
  switch (Code) {
    case SB_LINEUP: Result = Current - line; return true;
    case SB_LINEDOWN: Result = Current + line; return true;
    case SB_PAGEUP: Result = Current - page; return true;
    case SB_PAGEDOWN: Result = Current + page; return true;
    case SB_THUMBPOSITION: Result = Integer(Round(Position * Factor)); return true;
    case SB_THUMBTRACK:
      if (!P.Tracking) return false;
      Result = Integer(Round(Position * Factor));
      return true;
    case SB_TOP: Result = 0; return true;
    case SB_BOTTOM: Result = Max; return true;
    default: Result = Current; return true;
  }
}
}  // namespace

bool TRadudizView::ScrollHorzByCode(Word Code, Integer Position) {
  Integer mx, my, target;
  GetMaxViewXY(mx, my);
  if (!ScrollTarget(Code, Position, FViewX, mx, FZoomX, FHScrollFactor, GetVisibleWidth(), *FHScrollParams, target))
    return false;
  const Integer old = FViewX;
  SetViewX(target);
  return FViewX != old;
}

bool TRadudizView::ScrollVertByCode(Word Code, Integer Position) {
  Integer mx, my, target;
  GetMaxViewXY(mx, my);
  if (!ScrollTarget(Code, Position, FViewY, my, FZoomY, FVScrollFactor, GetVisibleHeight(), *FVScrollParams, target))
    return false;
  const Integer old = FViewY;
  SetViewY(target);
  return FViewY != old;
}

void TRadudizView::WMScroll(TMessage& Message, bool Horizontal) {
  TZVView::WndProc(Message);
  // The thumb position is the message's 16-bit position (0..65535).
  const Word code = Message.WParamLo(), pos = Message.WParamHi();
  if (Horizontal) ScrollHorzByCode(code, pos);
  else ScrollVertByCode(code, pos);
}

void TRadudizView::SetMouseWheelParams(const TZVMouseWheelParams* Value) {
  if (Value) FWheelParams->Assign(Value);
}

void TRadudizView::MouseWheelAction(Integer Delta, Integer X, Integer Y, bool Horizontal) {
  const TZVMouseWheelParams& p = *FWheelParams;
  if (p.Action() == zvmwNone) return;
  switch (p.Action()) {
    case zvmwVScroll: {
      // A forward notch (positive delta) scrolls back, towards the top or the left.
      Integer dir = Delta > 0 ? -1 : 1;
      if (p.InvertDirection()) dir = -dir;
      Integer mx, my;
      GetMaxViewXY(mx, my);
      const bool horz = Horizontal || (mx > 0 && my == 0);
      const double zoom = horz ? FZoomX : FZoomY;
      const Integer visible = horz ? GetVisibleWidth() : GetVisibleHeight();
      const Integer step = p.Variation() == zvmwAbsolute
                               ? p.Value() * std::max<Integer>(1, Integer(Trunc(zoom / 100)))
                               : std::max<Integer>(1, Integer(Round(double(visible) * p.Value() / 100)));
      if (horz) SetViewX(FViewX + dir * step);
      else SetViewY(FViewY + dir * step);
      break;
    }
    case zvmwZoom:
    case zvmwZoomView: {
      // A forward notch zooms in, a backward one out; InvertDirection swaps them.
      Integer dir = Delta > 0 ? 1 : -1;
      if (p.InvertDirection()) dir = -dir;
      double z = p.Variation() == zvmwAbsolute
                     ? FZoomX + dir * p.Value()
                     : FZoomX + dir * std::max<Int64>(1, Round(double(p.Value()) * FZoomX / 100));
      if (z > FZoomX) FireZoomIn(z);
      else if (z < FZoomX) FireZoomOut(z);
      if (p.ZoomPosition() == zvmwMouse) ZoomAt(X, Y, false, z);
      else SetZoom(z);
      break;
    }
    case zvmwNavigate: {
      Integer dir = Delta > 0 ? -1 : 1;
      if (p.InvertDirection()) dir = -dir;
      GetIOComponent()->GoToPage(dir < 0 ? 1 : 2);
      break;
    }
    default: break;
  }
}

void TRadudizView::WMMouseWheel(TMessage& Message) {
  TWMMouseWheel w(Message);
  const TShiftState shift = KeysToShiftState(w.Keys);
  if (DoMouseWheel(shift, w.WheelDelta, TPoint{w.XPos, w.YPos})) {
    Message.Result = 1;
    return;
  }
  const TPoint p = ScreenToClient(TPoint{w.XPos, w.YPos});
  MouseWheelAction(w.WheelDelta, p.X, p.Y, shift.Contains(ssCtrl) || ForcedBit(1));
  Message.Result = 1;
}

// ---------------------------------------------------------------------------------------------
// Smooth scrolling

void TRadudizView::SmoothScrollTo(Integer X, Integer Y) {
  if (FSmoothDivisor == 0) {
    SetViewXY(X, Y);
    return;
  }
  FSmoothTargetX = X;
  FSmoothTargetY = Y;
  if (!FSmoothTimer) {
    FSmoothTimer = std::make_unique<TTimer>(nullptr);
    FSmoothTimer->SetInterval(30);
    FSmoothTimer->OnTimer = [this](TObject*) { SmoothScrollStep(); };
    FSmoothTimer->SetEnabled(true);
    SmoothScrollStep();
  }
}

void TRadudizView::SmoothScrollStep() {
  if (!FSmoothTimer) return;
  const Integer ox = FViewX, oy = FViewY;
  SetViewXY(Integer(Round(FViewX - double(FViewX - FSmoothTargetX) / FSmoothDivisor)),
            Integer(Round(FViewY - double(FViewY - FSmoothTargetY) / FSmoothDivisor)));
  if ((FViewX == ox && FViewY == oy) || GetAsyncKeyState(VK_LBUTTON) < 0) StopSmoothScroll();
}

void TRadudizView::StopSmoothScroll() {
  if (FSmoothTimer) FSmoothTimer.reset();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, zvstScroll);
}

// ---------------------------------------------------------------------------------------------
// Navigator

void TRadudizView::SetNavigator(TRadudizView* View, Integer Options) {
  if (View && !FCurrentIsImage) SetCurrentLayer(0);
  if (FNavigator) {
    if (FCoreBitmap && !FCoreBitmap->IsVirtual()) FNavigator->AttachExternalBitmap(nullptr);
    FNavigator->FActsAsNavigator = false;
    FNavigator->OnSelectionChanging = nullptr;
    FNavigator->OnMouseWheel = nullptr;
    RemoveFreeNotification(FNavigator);
  }
  FNavigator = View;
  if (!View) return;
  View->FActsAsNavigator = true;
  View->SetEnableAlphaChannel(FEnableAlphaChannel);
  View->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  View->SetSelectionBase(zvsbBitmap);
  View->SetSelectionOptions(TZVSelectionOptions{zvsoMoveable, zvsoCanScroll});
  if (!(Options & 4) && FCoreBitmap && !FCoreBitmap->IsVirtual()) View->AttachExternalBitmap(FCoreBitmap);
  View->FNavigatorOptions = Options;
  View->OnSelectionChanging = [this](TObject*) { NavigatorSelectionChanging(); };
  if (Options & 1)
    View->OnMouseWheel = [this](TObject*, TShiftState, Integer Delta, TPoint Pos, bool& Handled) {
      const TPoint c = ScreenToClient(Pos);
      NavigatorMouseWheel(Delta, c.X, c.Y);
      Handled = true;
    };
  FreeNotification(View);
  SyncNavigator();
}

void TRadudizView::SyncNavigator() {
  if (!FNavigator || FSynchronising || FPaintLock > 0) return;
  FSynchronising = true;
  if (!(FNavigator->FNavigatorOptions & 8)) FNavigator->PaintNow();
  // The visible part becomes the navigator's fixed-size selection rectangle.
  const double own = GetImageWidth();
  const double r = own > 0 ? FNavigator->GetImageWidth() / own : 1;
  const Integer x1 = Integer(Round(ClientToBitmapX(FOffsetX) * r)), y1 = Integer(Round(ClientToBitmapY(FOffsetY) * r));
  const Integer x2 = Integer(Round(ClientToBitmapX(FOffsetX + FExtentWidth) * r));
  const Integer y2 = Integer(Round(ClientToBitmapY(FOffsetY + FExtentHeight) * r));
  FNavigator->SelectionFixedWidth = x2 - x1;
  FNavigator->SelectionFixedHeight = y2 - y1;
  FNavigator->SetSelectionAspectRatio(0);
  FNavigator->SelectRectangle(x1, y1, x2, y2, zvselReplace);
  FSynchronising = false;
}

// ---------------------------------------------------------------------------------------------
// Update

void TRadudizView::RefreshMaskAndAlpha() {
  if (!FCurrentIsImage || !FCoreBitmap) return;
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  FLastBitmapW = w;
  FLastBitmapH = h;
  if (FMask && (FMask->Width() != w || FMask->Height() != h)) {
    if (SelectionExists()) {
      FMask->Resize(w, h);
      FMask->UpdateFullFlag();
      FMask->RecomputeBounds();
    } else {
      FMask->Allocate(w, h, FMask->BitsPerPixel() > 0 ? FMask->BitsPerPixel() : 1);
    }
  }
  // An alpha plane of another size would stop the composition: it becomes a full one.
  if (TZVBitmap* a = FCoreBitmap->GetAlphaChannelOrNil()) {
    if (a->GetWidth() != w || a->GetHeight() != h) {
      a->Allocate(w, h, zv8g);
      a->Fill(255);
    }
  }
}

void TRadudizView::ApplyAutoFit() {
  if (!(FAutoStretch || FAutoShrink) || FAutoFitSuspended) return;
  if (FCanvasRect.Right == 0 || FCanvasRect.Bottom == 0) return;
  ViewChanging(2, FZoomX);
  double z = ComputeAutoFitZoom(FAutoStretch, FAutoShrink);
  if (z < 1) z = 1;
  z = LimitZoom(z, std::max(FCanvasRect.Right, FCanvasRect.Bottom));
  ApplyZoomKeepingCentre(z);
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  ViewChanged(1);
  FDelayedDraw = 0;
  FOutlineCountdown = 0;
}

void TRadudizView::Update() {
  if (FUpdateSuspended > 0 || Designing()) return;
  {
    TComponentState s = ComponentState();
    s.Exclude(csFreeNotification);
    if (!s.Empty()) return;
  }
  const bool outerInside = FInsideUpdate;
  FInsideUpdate = true;
  const auto restore = ZVOnScopeExit([&] {
    SetUpdateReason(zvurNone);
    FInsideUpdate = outerInside;
  });
  if (FBlurredStale && FBackgroundStyle == zvbsBlurredImage) {
    TZVLayer* l0 = GetLayer(0);
    BuildBlurredBackground(l0 ? l0->GetBitmap() : nullptr);
  }
  for (Integer i = 0; i < GetLayerCount(); ++i) FLayers[size_t(i)]->UpdateBounds();
  FStaleMaskIndex = -1;
  UpdateCanvasRect();
  ApplyAutoFit();
  RefreshMaskAndAlpha();
  if (HandleAllocated()) {
    if (!Designing() && HasParentWindow()) {
      const Integer w0 = GetDrawWidth(), h0 = GetDrawHeight();
      Integer mx, my;
      GetMaxViewXY(mx, my);
      bool moved = false;
      if (FViewX > mx) {
        ViewChanging(0, mx);
        FViewX = mx;
        moved = true;
      }
      if (FViewY > my) {
        ViewChanging(1, my);
        FViewY = my;
        moved = true;
      }
      if (moved) ViewChanged(0);
      try {
        UpdateScrollBars(mx, my);
      } catch (...) {
        // A failing scroll bar never stops the update; the failure goes to the debug log.
        WriteDebugLog("TRadudizView.UpdateScrollBars: " + ZVCurrentExceptionText());
      }
      if ((GetDrawWidth() != w0 || GetDrawHeight() != h0) && !FReUpdating) {
        FReUpdating = true;
        const auto restore = ZVOnScopeExit([&] { FReUpdating = false; });
        Update();
      }
    }
    ComputeImagePlacement();
    if (FRulers) FRulers->Update(false);
    ComputeVisibleBitmapRect();
    RebuildZoomTables();
    FBackBufferDirty = FLayersNeedRecompose = true;
    if (HasParentWindow() && FInvalidateAfterUpdate) Invalidate();
    if (FNavigator && FNavigator->FPaintLock == 0) {
      const Byte reason = UpdateReason();
      if (reason == zvurNone || reason == zvurLoaded) FNavigator->Update();
      SyncNavigator();
    }
  } else {
    // Without a window the geometry still follows, so conversions and tests see it.
    ComputeImagePlacement();
    if (FRulers) FRulers->Update(false);
    ComputeVisibleBitmapRect();
    RebuildZoomTables();
    FBackBufferDirty = FLayersNeedRecompose = true;
  }
}

void TRadudizView::RelayoutAfterResize() {
  if (FTransitions) FTransitions->Stop();
  FBlurredStale = true;
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::WMSize(TMessage& Message) {
  TZVView::WndProc(Message);
  if (!FInsideUpdate) RelayoutAfterResize();
}
