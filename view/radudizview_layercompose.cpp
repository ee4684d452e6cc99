// Composition of the whole layer stack into a 24-bit destination: the background where the
// layers leave it visible, every visible layer through its mask, the shading outside layer 0, the
// boxes and grips of the selected layers; rendering every layer at 100 percent into a bitmap of
// their union, and the grips' geometry and hit tests.
#include <algorithm>
#include <cmath>
#include <limits>

#include "radudizview.h"
#include "radudizview_layermath.h"
#include "zvscopeexit.h"

namespace {

// A null layer counts as no point layer, so the current layer can be passed without testing it
// first.
bool IsPointLayer(const TZVLayer* L) {
  return L && (L->Kind() == zvlkLine || L->Kind() == zvlkPolyline || L->Kind() == zvlkAngle);
}

// The layer's box and its bitmap's size are both kept because a layer can be stretched, so mapping
// mask pixels onto layer pixels needs the two. A null bitmap gives a size of 0 by 0.
TZVMaskGeometry GeometryOf(TZVLayer* L, TZVBitmap* Bitmap) {
  return TZVMaskGeometry{.PosX = L->PosX(),
                         .PosY = L->PosY(),
                         .Width = L->Width(),
                         .Height = L->Height(),
                         .BitmapWidth = Bitmap ? Bitmap->GetWidth() : 0,
                         .BitmapHeight = Bitmap ? Bitmap->GetHeight() : 0};
}

bool Usable(const TZVBitmap* B) { return B && !B->IsEmpty(); }

// S is half the side: a grip at (10, 10) with S = 4 spans 6 to 14 on both axes.
TRect GripRect(Integer X, Integer Y, Integer S) { return TRect{X - S, Y - S, X + S, Y + S}; }

// Right and bottom are exclusive, so a grip spanning 6 to 14 is hit at 13 but not at 14, and an
// all-zero rectangle is never hit.
bool InRect(const TRect& R, Integer X, Integer Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// Restores the view's geometry that rendering at 100 percent replaced, also on failure.
struct TGeometryState {
  // The zoom factors and their inverses are not in this record: RenderLayersToBitmap keeps them in
  // locals, and both sets have to go back together.
  double ZoomX, ZoomY;
  Integer ViewX, ViewY, OffsetX, OffsetY, ZoomedW, ZoomedH, ExtentW, ExtentH;
  TRect Canvas;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Masks

void TRadudizView::FreeLayerMaskCaches() {
  // Dropping a cache costs only time: ApplyLayerMask builds the combination again when it finds
  // none.
  for (auto& l : FLayers) l->FreeMaskCache();
}

// L's alpha plane is replaced for the drawing by its alpha combined with mask M (or, without M,
// with the translucent outside limit). The combination is kept in L's mask cache and reused
// while nothing it was made from changed. False when there is nothing to combine.
bool TRadudizView::ApplyLayerMask(TZVLayer* L, TZVLayer* M, bool Temporary) {
  // Only image layers have a bitmap whose alpha can be swapped; for other kinds this ends in
  // false. After true, the caller must call RestoreLayerAlpha before any other layer is masked,
  // because the displaced alpha and the cache key sit in single members of the view.
  auto* image = dynamic_cast<TZVImageLayer*>(L);
  TZVBitmap* bmp = image ? image->Bitmap() : nullptr;
  TZVBitmap* maskBmp = M ? M->GetBitmap() : nullptr;
  if (!Usable(bmp) || (!Temporary && (!Usable(maskBmp) || M->Width() < 1 || M->Height() < 1))) return false;
  const TZVMaskGeometry lg = GeometryOf(L, bmp);
  // With no mask layer the layer serves as its own mask geometry, so the uniform plane built below
  // has the size of the layer's bitmap and the same box.
  const TZVMaskGeometry mg = Temporary ? lg : GeometryOf(M, maskBmp);
  TZVLayer* l0 = GetLayer(0);
  TZVBitmap* l0bmp = l0 ? l0->GetBitmap() : nullptr;
  const TZVOutsideLimit limit{.BackgroundWidth = l0bmp ? l0bmp->GetWidth() : 0,
                              .BackgroundHeight = l0bmp ? l0bmp->GetHeight() : 0,
                              .Amount = OutsideBackgroundAmount};
  // The limit's three values count only in the Temporary case and are 0 otherwise, so a change of
  // OutsideBackgroundAmount does not discard combinations made with a real mask layer.
  const std::vector<Int64> key = {Int64(reinterpret_cast<intptr_t>(M)),
                                  Int64(reinterpret_cast<intptr_t>(maskBmp)),
                                  Int64(reinterpret_cast<intptr_t>(bmp->GetAlphaChannelOrNil())),
                                  lg.PosX,
                                  lg.PosY,
                                  lg.Width,
                                  lg.Height,
                                  lg.BitmapWidth,
                                  lg.BitmapHeight,
                                  mg.PosX,
                                  mg.PosY,
                                  mg.Width,
                                  mg.Height,
                                  mg.BitmapWidth,
                                  mg.BitmapHeight,
                                  Temporary,
                                  Temporary ? limit.BackgroundWidth : 0,
                                  Temporary ? limit.BackgroundHeight : 0,
                                  Temporary ? limit.Amount : 0};
  std::unique_ptr<TZVBitmap> combined;
  // On a match the plane is moved out of the layer, not copied; RestoreLayerAlpha hands it back
  // after the drawing.
  if (L->MaskCache() && L->MaskCacheKey() == key) {
    combined = L->TakeMaskCache();
  } else {
    combined = std::make_unique<TZVBitmap>();
    bool ok;
    if (Temporary) {
      TZVBitmap full(lg.BitmapWidth, lg.BitmapHeight, zv8g);
      // Every mask value is 255, so the reduction comes from the limit passed along, not from the
      // mask.
      full.Fill(255);
      ok = CombineAlphaWithMask(bmp->GetAlphaChannelOrNil(), full, lg, mg, &limit, *combined);
    } else if (maskBmp->GetPixelFormat() == zv8g) {
      ok = CombineAlphaWithMask(bmp->GetAlphaChannelOrNil(), *maskBmp, lg, mg, nullptr, *combined);
    } else {
      // The user's mask layer keeps its pixels, format and alpha: the grey values come from a copy.
      std::unique_ptr<TZVBitmap> grey = TZVBitmap::CreateFrom(maskBmp);
      grey->RemoveAlphaChannel(false, 0);
      grey->SetPixelFormat(zv8g);
      ok = CombineAlphaWithMask(bmp->GetAlphaChannelOrNil(), *grey, lg, mg, nullptr, *combined);
    }
    // The layer's bitmap has not been touched yet, so a failure here needs no restoring.
    if (!ok) return false;
  }
  // Swapping the alpha is not an edit. The change handler is muted and the Modified flag put back
  // afterwards, otherwise merely painting the view would report the picture as changed.
  const bool modified = bmp->Modified;
  auto onChange = std::move(bmp->OnChange);
  bmp->OnChange = nullptr;
  // Whether an alpha plane existed is noted before detaching it, since afterwards the bitmap can
  // no longer tell.
  FKeptHadAlpha = bmp->HasAlphaChannel();
  FKeptAlpha = bmp->DetachAlphaChannel(false);
  bmp->ReplaceAlphaChannel(std::move(combined));
  bmp->OnChange = std::move(onChange);
  bmp->Modified = modified;
  FMaskCacheKeyInUse = key;
  return true;
}

// The counterpart of ApplyLayerMask, to be called only after it returned true. It takes the
// combined plane off the bitmap, puts the original alpha back with the same muting of
// notifications, and files the combined plane in the layer's cache under the key it was made for.
void TRadudizView::RestoreLayerAlpha(TZVLayer* L) {
  auto* image = dynamic_cast<TZVImageLayer*>(L);
  TZVBitmap* bmp = image ? image->Bitmap() : nullptr;
  if (!bmp) return;
  const bool modified = bmp->Modified;
  auto onChange = std::move(bmp->OnChange);
  bmp->OnChange = nullptr;
  std::unique_ptr<TZVBitmap> combined = bmp->DetachAlphaChannel(false);
  // A layer that had no alpha plane before the masking is left without one.
  if (FKeptHadAlpha && FKeptAlpha) bmp->ReplaceAlphaChannel(std::move(FKeptAlpha));
  FKeptAlpha.reset();
  bmp->OnChange = std::move(onChange);
  bmp->Modified = modified;
  L->SetMaskCache(std::move(combined), std::move(FMaskCacheKeyInUse));
  FMaskCacheKeyInUse.clear();
}

// ---------------------------------------------------------------------------------------------
// Composition

bool TRadudizView::BackgroundSkippable(TZVLayer* First, TZVBitmap* Dest, bool MayShowThrough, const TRect* ClipRect) {
  TZVLayer* l0 = GetLayer(0);
  // Takes in the whole buffer. For example, with an offset of 20 and a covered width of 780 in an
  // 800 pixel buffer this fails, yet a clip from 20 to 799 passes the horizontal part of the next
  // test, because 20 + 780 = 800 is greater than 799.
  const bool coversDest =
      FOffsetX <= 0 && FOffsetY <= 0 && FCoveredW >= Dest->GetWidth() && FCoveredH >= Dest->GetHeight();
  // Beside rulers the image never covers the whole buffer, but it covers the part being
  // repainted (the clip's right and bottom are inclusive, within the buffer).
  const bool coversClip = ClipRect && FOffsetX <= ClipRect->Left && FOffsetY <= ClipRect->Top &&
                          Int64(FOffsetX) + FCoveredW > std::min(ClipRect->Right, Dest->GetWidth() - 1) &&
                          Int64(FOffsetY) + FCoveredH > std::min(ClipRect->Bottom, Dest->GetHeight() - 1);
  // Each condition rules out a way for the background to show: a shifted or turned layer, an
  // uncovered area, translucent pixels, a blending operation, or reduced opacity. Translucent
  // pixels matter only while the alpha channel is enabled. When in doubt the answer is false,
  // which costs just an extra background fill.
  return First && l0 && First->PosX() == 0 && First->PosY() == 0 && First->Rotate() == 0 &&
         (coversDest || coversClip) && !(FEnableAlphaChannel && MayShowThrough) && First->Operation() == zvboNormal &&
         First->Transparency() > 254 && First->Opacity() >= 1 && l0->OriginalWidth() == FCanvasRect.Right &&
         l0->OriginalHeight() == FCanvasRect.Bottom;
}

// Draws one layer of the stack, with its mask applied for just that long. First stays true until a
// layer gets past the early returns, so hidden, edited or empty layers at the bottom do not use up
// the background, which goes under the first layer that is really drawn.
void TRadudizView::ComposeLayer(Integer I, TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames,
                                bool& First) {
  TZVLayer* layer = FLayers[size_t(I)].get();
  // The in-place editor shows the layer being edited in its place.
  if (!layer->Visible() || (EditingLayer >= 0 && I == EditingLayer)) return;
  auto* image = dynamic_cast<TZVImageLayer*>(layer);
  if (image) {
    TZVBitmap* b = image->Bitmap();
    // An empty bitmap has nothing to draw and no size to map a mask onto.
    if (b->IsEmpty() || (b->GetWidth() < MinLayerDrawSize && b->GetHeight() < MinLayerDrawSize)) return;
  }
  bool masked = false;
  TZVLayer* next = GetLayer(I + 1);
  // A mask acts on the image layer directly below it, and only while that layer is not rotated.
  // This case goes before the outside limit: a layer with a mask above it does not get the
  // translucent limit as well, even when the mask turns out to be unusable.
  if (next && next->IsMask() && !layer->IsMask() && image && layer->Rotate() == 0) {
    masked = ApplyLayerMask(layer, next, false);
  } else if (I > 0 && OutsideBackgroundStyle == 1 && image) {
    masked = ApplyLayerMask(layer, nullptr, true);
  }
  // The drawing is wrapped in a lambda so that ZVFinally can put the layer's alpha back even when
  // painting or an event handler throws.
  const auto draw = [&] {
    if (DrawBackground && First) {
      TZVBitmap* b = image ? image->Bitmap() : nullptr;
      // Layers that are not images are taken to show the background through. For images this looks
      // at the plane in place now, which is the combined one if a mask was applied above.
      const bool mayShowThrough = !image || (b->HasAlphaChannel() && !b->GetAlphaChannelOrNil()->Full);
      if (!BackgroundSkippable(layer, Dest, mayShowThrough, ClipRect)) {
        TBitmap* bmp = Dest->GetTBitmap();
        // The clip's right and bottom are inclusive while IntersectClipRect takes exclusive ones,
        // hence the + 1: a clip of 0 to 99 becomes 0 to 100.
        if (bmp && ClipRect)
          bmp->Canvas()->IntersectClipRect(ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1);
        PaintBackgroundInto(Dest, true);
        // The clip served the background only; it is lifted before the layer itself is painted.
        if (bmp && ClipRect) bmp->Canvas()->SelectClipRgn(nullptr);
      }
    }
    TResampleFilter filter = FFilterInUse;
    // No filter is used during delayed drawing, where speed counts, or when pixels map one to one.
    // Otherwise the layer's own filter wins over the view's.
    if (FDelayedDraw > 0 || (layer->IsOriginalSize() && FZoomX == 100 && FZoomY == 100)) filter = rfNone;
    else if (image && image->UseResampleFilter()) filter = image->ResampleFilter();
    TZVLayerPaintArgs args;
    // These members are the view's shared geometry, which ComposeLayers brings up to date before
    // its loop.
    args.DestX = FOffsetX;
    args.DestY = FOffsetY;
    args.DestWidth = FCoveredW;
    args.DestHeight = FCoveredH;
    args.SrcX = FVisX;
    args.SrcY = FVisY;
    args.SrcWidth = FVisW;
    args.SrcHeight = FVisH;
    args.EnableAlphaChannel = FEnableAlphaChannel;
    args.UseAlpha = true;
    args.Filter = filter;
    args.RotationQuality = LayersRotateUseFilter && LayersRotateFilterOnScreen ? LayersRotateFilter : 0;
    if (I == 0) FLastComposeFilter = filter;
    layer->PaintTo(Dest, I, args);
    AfterDrawLayer(I, Dest, ClipRect);
    if (DrawFrames && layer->DrawOuter() && I == FCurrentLayer) DrawOutsideCurrentLayer(Dest, I);
    if (OnDrawLayer) OnDrawLayer(this, Dest, I);
  };
  ZVFinally(draw, [&] {
    if (masked) RestoreLayerAlpha(layer);
  });
  First = false;
}

// Paints in a fixed order, later passes lying over earlier ones: the layers from the bottom up,
// the shading outside layer 0, then boxes, grips, selection overlays and the pixel grid.
// DrawFrames false stops before the boxes, as rendering to a bitmap needs.
void TRadudizView::ComposeLayers(TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames) {
  // These updates come before the early returns, so the geometry is refreshed even when nothing
  // gets painted.
  UpdateCanvasRect();
  ComputeVisibleBitmapRect();
  RebuildZoomTables();
  if (Designing() || !Dest || Dest->IsEmpty()) return;
  if (GetLayerCount() == 1 && (GetImageWidth() == 0 || GetImageHeight() == 0)) return;
  if (FCurrentIsImage && FCoreBitmap) {
    // An alpha plane whose size differs from its bitmap's cannot be matched pixel for pixel, so
    // nothing is drawn until they agree.
    const TZVBitmap* a = FCoreBitmap->GetAlphaChannelOrNil();
    if (a && (a->GetWidth() != FCoreBitmap->GetWidth() || a->GetHeight() != FCoreBitmap->GetHeight())) return;
  }
  bool first = true;
  for (Integer i = 0; i < GetLayerCount(); ++i) ComposeLayer(i, Dest, ClipRect, DrawBackground, DrawFrames, first);
  // Styles 2 and 3 shade once over the finished stack; style 1 was already handled layer by layer
  // through the alpha in ComposeLayer.
  if ((OutsideBackgroundStyle == 2 || OutsideBackgroundStyle == 3) && GetLayer(0)) {
    const TRect& r = GetLayer(0)->ClientRect();
    DrawOutsideBackgroundStyle(Dest, OutsideBackgroundStyle, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                               OutsideBackgroundAmount);
  }
  // First is still true only if no layer was drawn; the background is then painted on its own.
  if (DrawBackground && first) PaintBackgroundInto(Dest, false);
  if (!DrawFrames) return;
  TBitmap* bmp = Dest->GetTBitmap();
  if (!bmp) return;
  const TZVMouseInteractLayers ml = FMouseInteractLayers;
  TZVLayer* current = GetCurrentLayer();
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (!l->VisibleBox()) continue;
    if (l->IsSelected()) {
      if (ml.Contains(mlMoveLayers) || ml.Contains(mlResizeLayers) || ml.Contains(mlRotateLayers) ||
          InteractionIsEditingLayer(i) || ShowAllLayerBoxes)
        DrawLayerBox(bmp->Canvas(), i);
      // The point test looks at the current layer, not at l: while points are edited on a current
      // line, polyline or angle, none of the selected layers shows resize grips.
      if (ml.Contains(mlResizeLayers) && !l->Locked() && (!ml.Contains(mlEditLayerPoints) || !IsPointLayer(current)))
        DrawResizeGrips(bmp, i);
      // The same mode test as in GetGripAt: the centre grip is shown only when rotating is on and
      // moving is off.
      if (ml.Contains(mlRotateLayers) && !ml.Contains(mlMoveLayers) && current && current->Kind() == zvlkImage)
        DrawRotationGrip(bmp, i);
    } else if (ShowAllLayerBoxes) {
      DrawLayerBox(bmp->Canvas(), i);
    }
  }
  DrawSelectionOverlays(bmp);
  DrawPixelGrid(bmp);
}

// ---------------------------------------------------------------------------------------------
// Rendering at 100 percent

void TRadudizView::RenderLayersToBitmap(TZVBitmap* Dest, bool FillBackground) {
  // A pending delayed draw is finished first. With the counter above 0, ComposeLayer would use no
  // filter, and the result would be of preview quality.
  if (FDelayedDraw > 0) {
    FDelayedDraw = 0;
    Update();
  }
  FDelayedDraw = 0;
  Integer rx, ry, rw, rh;
  GetLayersRect(false, false, rx, ry, rw, rh);
  // Without FillBackground, Dest keeps the size and pixels the caller gave it. An empty Dest then
  // stays empty, since ComposeLayers returns at once for it.
  if (FillBackground) Dest->Resize(rw, rh, double(ColorToRGB(Background())), 255, 0, 0);
  const TGeometryState saved{FZoomX,       FZoomY,        FViewX,       FViewY,        FOffsetX,   FOffsetY,
                             FZoomedWidth, FZoomedHeight, FExtentWidth, FExtentHeight, FCanvasRect};
  const double fx = FZoomFactorX, fy = FZoomFactorY, ix = FZoomInvX, iy = FZoomInvY;
  auto restore = [&]() {
    FZoomX = saved.ZoomX, FZoomY = saved.ZoomY;
    FZoomFactorX = fx, FZoomFactorY = fy, FZoomInvX = ix, FZoomInvY = iy;
    FViewX = saved.ViewX, FViewY = saved.ViewY;
    FOffsetX = saved.OffsetX, FOffsetY = saved.OffsetY;
    FZoomedWidth = saved.ZoomedW, FZoomedHeight = saved.ZoomedH;
    FExtentWidth = saved.ExtentW, FExtentHeight = saved.ExtentH;
    FCanvasRect = saved.Canvas;
    // The flag is held off around this Update and then returned to the value it had, whatever that
    // was.
    const bool invalidate = FInvalidateAfterUpdate;
    FInvalidateAfterUpdate = false;
    Update();
    FInvalidateAfterUpdate = invalidate;
    // Composing at 100 percent recomputed the visible rectangle and the zoom tables, so they are
    // rebuilt last, from the geometry restored above.
    ComputeVisibleBitmapRect();
    RebuildZoomTables();
  };
  TZVLayer* l0 = GetLayer(0);
  TZVBitmap* l0bmp = l0 ? l0->GetBitmap() : nullptr;
  const Integer w0 = l0bmp ? l0bmp->GetWidth() : 0, h0 = l0bmp ? l0bmp->GetHeight() : 0;
  FZoomX = FZoomY = 100;
  FZoomFactorX = FZoomFactorY = FZoomInvX = FZoomInvY = 1;
  FViewX = FViewY = 0;
  // Shifts the union's top left corner to pixel (0, 0). If the leftmost layer starts at -30, the
  // offset is 30: that layer lands in column 0 and picture column 0 in column 30.
  FOffsetX = -rx;
  FOffsetY = -ry;
  FZoomedWidth = FExtentWidth = w0;
  FZoomedHeight = FExtentHeight = h0;
  FCanvasRect = TRect{0, 0, w0, h0};
  ZVFinally([&] { ComposeLayers(Dest, nullptr, false, false); }, restore);
}

// ---------------------------------------------------------------------------------------------
// Boxes and grips

std::array<TRect, 9> TRadudizView::ComputeGripRects(Integer Index) {
  // The order is fixed: four corners clockwise from top left, then the middles of the left, right,
  // top and bottom sides, and the rotation centre at index 8. The hit tests turn an index into a
  // TZVGrip by adding 1, so reordering would change what a grip does. An unknown layer gives empty
  // rectangles, which no point can hit.
  std::array<TRect, 9> r{};
  TZVLayer* l = GetLayer(Index);
  if (!l) return r;
  const Integer s = LayersGripSize;
  auto* image = dynamic_cast<TZVImageLayer*>(l);
  if (image && image->HasRotatedOutline()) {
    const std::array<TPoint, 4>& c = image->RotatedCorners();
    auto mid = [](const TPoint& A, const TPoint& B) { return TPoint{(A.X + B.X) / 2, (A.Y + B.Y) / 2}; };
    // The same order as for an upright box, so a grip keeps its number when the layer is turned.
    const TPoint p[8] = {c[0], c[1], c[2], c[3], mid(c[0], c[3]), mid(c[1], c[2]), mid(c[0], c[1]), mid(c[2], c[3])};
    for (Integer g = 0; g < 8; ++g) r[size_t(g)] = GripRect(p[g].X, p[g].Y, s);
  } else {
    // The layer under the in-place editor is not drawn: the editor's bounds stand for its box.
    TRect b = l->ClientRect();
    const TWinControl* editor = Index == EditingLayer ? TextEditorControl() : nullptr;
    if (editor && editor->Visible() && editor->Left() > 0)
      b = TRect{editor->Left(), editor->Top(), editor->Left() + editor->Width(), editor->Top() + editor->Height()};
    const Integer mx = (b.Left + b.Right) / 2, my = (b.Top + b.Bottom) / 2;
    const TPoint p[8] = {{b.Left, b.Top}, {b.Right, b.Top}, {b.Right, b.Bottom}, {b.Left, b.Bottom},
                         {b.Left, my},    {b.Right, my},    {mx, b.Top},         {mx, b.Bottom}};
    for (Integer g = 0; g < 8; ++g) r[size_t(g)] = GripRect(p[g].X, p[g].Y, s);
  }
  // The rotation centre is stored as a fraction of the layer's original size: 0.5 of a width of
  // 200 is layer pixel 100, which is then converted to client coordinates.
  const Integer cx = l->LayerToClientX(Integer(Round(l->OriginalWidth() * l->RotateCenterX())));
  const Integer cy = l->LayerToClientY(Integer(Round(l->OriginalHeight() * l->RotateCenterY())));
  r[8] = GripRect(cx, cy, s);
  return r;
}

namespace {
// The grip of a layer at a point: the rotation centre is tried first, so that it wins over a
// resize grip that also holds the point; it counts only in pure rotation mode.
TZVGrip GripOf(const std::array<TRect, 9>& R, Integer X, Integer Y, bool RotationMode) {
  if (InRect(R[8], X, Y)) return RotationMode ? TZVGrip::zvRotationCenter : TZVGrip::zvNone;
  for (Integer g = 0; g < 8; ++g)
    if (InRect(R[size_t(g)], X, Y)) return TZVGrip(g + 1);
  return TZVGrip::zvNone;
}
}  // namespace

// Looks at the current layer only; FindGripAt extends the search to the other selected layers.
TZVGrip TRadudizView::GetGripAt(Integer X, Integer Y) {
  if (!GetCurrentLayer()) return TZVGrip::zvNone;
  const bool rotation = FMouseInteractLayers.Contains(mlRotateLayers) && !FMouseInteractLayers.Contains(mlMoveLayers);
  return GripOf(ComputeGripRects(FCurrentLayer), X, Y, rotation);
}

// The current layer's grips go first, so they win where grips of several layers overlap. With
// multiple selection off, LayerIndex is the current layer even when no grip was hit, so callers
// must test the returned grip and not the index alone.
TZVGrip TRadudizView::FindGripAt(Integer X, Integer Y, bool IncludePointLayers, Integer& LayerIndex) {
  LayerIndex = -1;
  TZVLayer* current = GetCurrentLayer();
  const bool layersPass = IncludePointLayers || !IsPointLayer(current);
  TZVGrip g = TZVGrip::zvNone;
  if (current && layersPass) g = GetGripAt(X, Y);
  if (g != TZVGrip::zvNone || !IsMultiSelectEnabled()) {
    LayerIndex = FCurrentLayer;
    return g;
  }
  const bool rotation = FMouseInteractLayers.Contains(mlRotateLayers) && !FMouseInteractLayers.Contains(mlMoveLayers);
  // Starts at 1: layer 0 can offer its grips only as the current layer.
  for (Integer i = 1; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (l->Locked() || !l->IsSelected() || !layersPass) continue;
    g = GripOf(ComputeGripRects(i), X, Y, rotation);
    if (g != TZVGrip::zvNone) {
      LayerIndex = i;
      return g;
    }
  }
  return TZVGrip::zvNone;
}

// Measures from the point to the centres of the eight resize grips, leaving out the rotation
// centre. With a grip centred at (10, 10), the point (13, 14) is 5 away. An unknown layer returns
// a huge distance, so that MouseDownRotation's comparison with the grip reach rejects it. On a tie
// the lower index stays.
double TRadudizView::GetNearestGrip(Integer Index, Integer X, Integer Y, TZVGrip& Grip) {
  Grip = TZVGrip::zvNone;
  if (Index < 0 || !GetLayer(Index)) return 2147483647.0;
  const std::array<TRect, 9> r = ComputeGripRects(Index);
  double best = std::numeric_limits<double>::max();
  for (Integer g = 0; g < 8; ++g) {
    const TRect& q = r[size_t(g)];
    const double d = std::hypot((q.Left + q.Right) / 2.0 - X, (q.Top + q.Bottom) / 2.0 - Y);
    if (d < best) {
      best = d;
      Grip = TZVGrip(g + 1);
    }
  }
  return best;
}

// A handler replaces the built-in box entirely, and it is called before the layer and canvas are
// checked.
void TRadudizView::DrawLayerBox(TCanvas* Canvas, Integer Index) {
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, Canvas, Index);
    return;
  }
  TZVLayer* l = GetLayer(Index);
  if (!l || !Canvas) return;
  Canvas->Pen()->Assign(*FLayersBoxPen);
  Canvas->Brush()->SetStyle(bsClear);
  // A closed polyline: the pen's dots and its inverting mode reach every pixel of the outline once.
  std::vector<TPoint> pts;
  auto* image = dynamic_cast<TZVImageLayer*>(l);
  if (image && image->HasRotatedOutline()) {
    const std::array<TPoint, 4>& c = image->RotatedCorners();
    pts = {c[0], c[1], c[2], c[3], c[0]};
  } else {
    // The client rectangle's right and bottom are exclusive, so a box from 0 to 100 is outlined
    // through pixels 0 and 99.
    const TRect& r = l->ClientRect();
    pts = {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}, {r.Left, r.Top}};
  }
  Canvas->Polyline(pts);
}

// Both calls leave out the right and bottom edge, which matches the area InRect accepts as a hit.
void TRadudizView::DrawLayerGripShape(TCanvas* Canvas, const TRect& R, bool Ellipse) {
  if (Ellipse) Canvas->Ellipse(R.Left, R.Top, R.Right, R.Bottom);
  else Canvas->Rectangle(R.Left, R.Top, R.Right, R.Bottom);
}

namespace {
// Sets every pen property the grips rely on, because DrawLayerBox leaves its own pen, possibly
// dotted or inverting, on the same canvas just before.
void SetGripPenAndBrush(TCanvas* C, TColor Pen, TColor Brush, TBrushStyle Style) {
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(Pen);
  C->Brush()->SetColor(Brush);
  C->Brush()->SetStyle(Style);
}
}  // namespace

// A handler receives all nine rectangles, the rotation centre included as index 8, while the
// built-in drawing stops at the eight resize grips.
void TRadudizView::DrawResizeGrips(TBitmap* Bitmap, Integer Index) {
  const std::array<TRect, 9> r = ComputeGripRects(Index);
  if (OnDrawLayerGrip) {
    for (Integer g = 0; g < 9; ++g) OnDrawLayerGrip(this, Bitmap, Index, g, r[size_t(g)]);
    return;
  }
  if (!Bitmap) return;
  TCanvas* c = Bitmap->Canvas();
  SetGripPenAndBrush(c, LayersGripColor, LayersGripBrushColor, LayersGripBrushStyle);
  for (Integer g = 0; g < 8; ++g) DrawLayerGripShape(c, r[size_t(g)], LayersGripShape == 1);
}

// The centre is always drawn as an ellipse, whatever LayersGripShape says, which sets it apart
// from square resize grips.
void TRadudizView::DrawRotationGrip(TBitmap* Bitmap, Integer Index) {
  if (!Bitmap) return;
  const std::array<TRect, 9> r = ComputeGripRects(Index);
  TCanvas* c = Bitmap->Canvas();
  SetGripPenAndBrush(c, LayersGripColor, LayersGripBrushColor, LayersGripBrushStyle);
  DrawLayerGripShape(c, r[8], true);
}

void TRadudizView::DrawPointGrips(TCanvas* Canvas, Integer Index) {
  TZVLayer* l = GetLayer(Index);
  if (!Canvas || !l || l->Locked() || !IsPointLayer(l) || l->DrawnPoints().Count < 1) return;
  SetGripPenAndBrush(Canvas, LayersGripColor, LayersGripBrushColor, LayersGripBrushStyle);
  // Point grips are three quarters of the resize grips' size: a setting of 4 gives 3, a side of 6
  // pixels instead of 8.
  const Integer s = Integer(Round(LayersGripSize * 3 / 4.0));
  // The drawn points are in the layer's own pixels; the grips sit at their client places.
  for (Integer p = 0; p < l->GetEditPointCount(); ++p) {
    const TPoint c = l->GetEditPointClientPos(p);
    DrawLayerGripShape(Canvas, GripRect(c.X, c.Y, s), LayersGripShape == 1);
  }
}

// Called from ComposeLayer right after the current layer is painted, so the shading dims what lies
// below while layers higher in the stack are still drawn over it.
void TRadudizView::DrawOutsideCurrentLayer(TZVBitmap* Bitmap, Integer Index) {
  TZVLayer* l = GetLayer(Index);
  if (!l) return;
  const TRect& r = l->ClientRect();
  ShadeOutsideRect(Bitmap, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}
