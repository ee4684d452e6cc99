// The paint path: every layer paints itself into the view's back buffer at the current zoom,
// rendered at screen resolution (from its cache where allowed), feathered and shadowed on a copy,
// and blended with its opacity, transparency and blend operation.
#include <algorithm>
#include <cmath>
#include "Canvas.h"
#include "Classes.h"
#include "radudizproc_filters.h"
#include "zvgeometry.h"
#include "zvlayerblend.h"
#include "zvlayerparts.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

DWord PackedShadowColor(const TZVVSoftShadow& S) {
  return DWord(S.ShadowColor.b) | DWord(S.ShadowColor.g) << 8 | DWord(S.ShadowColor.r) << 16;
}

// A W x H copy of Source in its own pixel format, each pixel taken from the nearest source pixel.
std::unique_ptr<TZVBitmap> NearestCopy(TZVBitmap* Source, Integer W, Integer H) {
  auto copy = TZVBitmap::CreateFrom(Source);
  if (copy->GetWidth() != W || copy->GetHeight() != H) copy->Resample(W, H, rfNone, 0, false);
  return copy;
}

// Copies the rectangle (L, T, R, B) of Source into the whole of Dest, nearest pixel; pixels
// outside Source are black.
void StretchNearestInto(TZVBitmap* Source, Integer L, Integer T, Integer R, Integer B, TZVBitmap* Dest) {
  const Integer dw = Dest->GetWidth(), dh = Dest->GetHeight(), sw = std::max(1, R - L), sh = std::max(1, B - T);
  const Integer w = Source->GetWidth(), h = Source->GetHeight();
  for (Integer y = 0; y < dh; ++y) {
    const Integer sy = T + Integer(Int64(y) * sh / dh);
    for (Integer x = 0; x < dw; ++x) {
      const Integer sx = L + Integer(Int64(x) * sw / dw);
      const TRGB c = sx >= 0 && sy >= 0 && sx < w && sy < h ? Source->GetPixelAsRGB(sx, sy) : TRGB{};
      Dest->SetPixel24(x, y, c);
    }
  }
}

}  // namespace

void TZVLayer::CompositeOnto(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args, Integer DestX,
                             Integer DestY, Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW,
                             Integer SrcH, bool Prepared, TZVBitmap* Rendered) {
  const bool fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  const bool shadow = LayerIndex > 0 && FSoftShadow->Enabled;
  if (!fast && (FAlphaEdgeFeathering > 0 || shadow) && !Prepared) {
    // The cache is never feathered or shadowed itself.
    std::unique_ptr<TZVBitmap> copy = TZVBitmap::CreateFrom(Rendered);
    CompositeOnto(Dest, LayerIndex, Args, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, true, copy.get());
    return;
  }
  if (!fast && FAlphaEdgeFeathering > 0) Rendered->FeatherAlphaEdges(FAlphaEdgeFeathering);
  if (!fast && shadow) {
    const double zx = FOwner ? FOwner->ZoomX() : 100, zy = FOwner ? FOwner->ZoomY() : 100;
    const Integer w0 = Rendered->GetWidth(), h0 = Rendered->GetHeight();
    AddSoftShadow(Rendered, Integer(Trunc(FSoftShadow->OffsetX * zx / 100)),
                  Integer(Trunc(FSoftShadow->OffsetY * zy / 100)), nullptr, nullptr,
                  GetGlobalSettings()->SoftShadowAlphaThreshold, PackedShadowColor(*FSoftShadow), true,
                  FSoftShadow->Intensity, double(Trunc((zx + zy) * FSoftShadow->Radius / 200)));
    const Integer gw = Rendered->GetWidth() - w0, gh = Rendered->GetHeight() - h0;
    if (w0 > 0 && h0 > 0) {
      DestX -= Integer(Round(WidthD() * (gw / 2.0) / w0 * zx / 100));
      DestY -= Integer(Round(HeightD() * (gh / 2.0) / h0 * zy / 100));
      DestW += Integer(Round(gw * WidthD() / w0 * zx / 100));
      DestH += Integer(Round(gh * HeightD() / h0 * zy / 100));
    }
    SrcX = std::max(0, SrcX - gw / 2);
    SrcY = std::max(0, SrcY - gh / 2);
    SrcW += gw;
    SrcH += gh;
  }
  if (CompositeResampledCache(Dest, Args, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, Rendered)) return;
  // Drawn at its own size without the view's maps: the everyday blend, done without the general painter.
  if (!Args.XMap && !Args.YMap &&
      zvlayerblend::BlendAtOwnSize(Rendered, Dest, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH,
                                   Args.EnableAlphaChannel, FTransparency, FOpacity, FOperation))
    return;
  std::vector<Integer> xmap, ymap;
  std::vector<Integer>& xm = Args.XMap ? *Args.XMap : xmap;
  std::vector<Integer>& ym = Args.YMap ? *Args.YMap : ymap;
  Rendered->StretchDrawToEx(Dest, xm, ym, nullptr, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH,
                            Args.EnableAlphaChannel, false, FTransparency, Args.Filter, Args.XMap == nullptr,
                            FOperation, FOpacity);
}

bool TZVLayer::CompositeResampledCache(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, Integer DestX, Integer DestY,
                                       Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW,
                                       Integer SrcH, TZVBitmap* Rendered) {
  // The filtered drawing resamples the whole cache only when nothing of it is cut off by Dest's
  // edges; then its resampled copy is the same every time the layer is composed unchanged.
  if (!Rendered || Rendered != FRenderCache.get() || Args.Filter == rfNone || !Dest ||
      Dest->GetPixelFormat() != zv24RGB || Rendered->GetPixelFormat() != zv24RGB)
    return false;
  if (SrcX != 0 || SrcY != 0 || SrcW != Rendered->GetWidth() || SrcH != Rendered->GetHeight() ||
      (DestW == SrcW && DestH == SrcH))
    return false;
  if (DestW <= 0 || DestH <= 0 || DestX < 0 || DestY < 0 || Int64(DestX) + DestW > Dest->GetWidth() ||
      Int64(DestY) + DestH > Dest->GetHeight())
    return false;
  const std::array<Integer, 4> key{DestW, DestH, Integer(Args.Filter), Integer(Args.EnableAlphaChannel)};
  if (!FResampledCache || FResampledKey != key) {
    auto made = std::make_unique<TZVBitmap>();
    FResampledCache.reset();
    // A rendering at twice the size (smoothed shapes) is halved by the filter's own rule, directly.
    if (Args.Filter != rfFastLinear ||
        !zvlayerblend::HalveForDrawing(Rendered, *made, DestW, DestH, Args.EnableAlphaChannel)) {
      made = std::make_unique<TZVBitmap>();
      if (!Rendered->ResampleForDrawing(*made, DestW, DestH, Args.Filter, Args.EnableAlphaChannel)) return false;
    }
    FResampledCache = std::move(made);
    FResampledKey = key;
  }
  if (zvlayerblend::BlendAtOwnSize(FResampledCache.get(), Dest, DestX, DestY, DestW, DestH, 0, 0, DestW, DestH,
                                   Args.EnableAlphaChannel, FTransparency, FOpacity, FOperation))
    return true;
  std::vector<Integer> xmap, ymap;
  FResampledCache->StretchDrawToEx(Dest, xmap, ymap, nullptr, DestX, DestY, DestW, DestH, 0, 0, DestW, DestH,
                                   Args.EnableAlphaChannel, false, FTransparency, rfNone, true, FOperation, FOpacity);
  return true;
}

void TZVLayer::PaintTo(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& InArgs) {
  if (FLockedAspectRatio == 0) UpdateLockedAspectRatio();
  UpdateClientRect();
  TZVLayerPaintArgs args = InArgs;
  const bool fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  const Integer limit = FOwner ? FOwner->LayerCachingLimit() : 0;
  const bool caching = FOwner && (limit == -1 || LayerIndex < limit);
  Integer rw = std::max(1, Width()), rh = std::max(1, Height());
  if (FOwner && (FKind == zvlkLine || FKind == zvlkPolyline || FKind == zvlkAngle || caching || !fast)) {
    rw = std::max<Integer>(1, Integer(Round(WidthD() * FOwner->ZoomX() / 100)));
    rh = std::max<Integer>(1, Integer(Round(HeightD() * FOwner->ZoomY() / 100)));
  }
  GetClippedDrawArea(rw, rh);
  std::array<Integer, 8> a = FDrawArea;
  bool doubled = false;
  if (FKind == zvlkShape && FAntiAlias) {
    // Anti-aliased shapes render at twice the size and are reduced smoothly.
    const bool doubledCache = FCacheValid && FRenderCache && FRenderCache->GetWidth() == 2 * rw &&
                              FRenderCache->GetHeight() == 2 * rh && !FCacheFastMode;
    if (!fast || doubledCache) {
      doubled = true;
      rw *= 2;
      rh *= 2;
      for (int i = 4; i < 8; ++i) a[size_t(i)] *= 2;
      if (args.Filter == rfNone) args.Filter = rfFastLinear;
    }
  }
  // A layer that keeps no render cache and is drawn at the size it is shown goes from its
  // drawing surface straight onto Dest, pixel for pixel as through the scratch bitmap: no copy
  // is split off. True when drawn; else Target holds the drawing as the compositor takes it.
  auto paintStraight = [&](std::unique_ptr<TZVBitmap>& Target) {
    if (doubled || !DrawsStraight(LayerIndex, args.UseAlpha, fast)) {
      DrawToBitmap(Target, rw, rh, fast, args.UseAlpha, false, 0);
      return false;
    }
    TZVBitmap* surface = nullptr;
    {
      const zvlayerparts::TKeepAlphaSurface keep;
      DrawToBitmap(Target, rw, rh, fast, args.UseAlpha, false, 0);
      surface = keep.Surface();
    }
    if (!surface) return false;
    bool split = false;
    std::vector<Integer> xmap, ymap;
    surface->StretchDrawRGBAToEx(Dest, args.XMap ? *args.XMap : xmap, args.YMap ? *args.YMap : ymap, nullptr, a[0],
                                 a[1], a[2], a[3], a[4], a[5], a[6], a[7], args.EnableAlphaChannel, FTransparency,
                                 args.Filter, FOperation, FOpacity, split);
    if (!split) return true;
    zvlayerparts::FinishTarget(this, Target, args.UseAlpha);
    return false;
  };
  if (caching) {
    if (!fast && FCacheFastMode) FCacheValid = false;
    if (!FCacheValid || !FRenderCache || FRenderCache->GetWidth() != rw || FRenderCache->GetHeight() != rh) {
      FResampledCache.reset();
      DrawToBitmap(FRenderCache, rw, rh, fast, args.UseAlpha, false, 0);
      FCacheFastMode = fast;
    }
    CompositeOnto(Dest, LayerIndex, args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, FRenderCache.get());
    FCacheValid = true;
  } else {
    std::unique_ptr<TZVBitmap>& scratch = LayerScratchBitmapRef();
    if (paintStraight(scratch)) return;
    CompositeOnto(Dest, LayerIndex, args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, scratch.get());
  }
}

bool TZVLayer::DrawsStraight(Integer LayerIndex, bool UseAlpha, bool Fast) {
  if (!UseAlpha || (FOwner && FOwner->HasBeforeDrawLayerHandler())) return false;
  // Feathered edges and shadows are worked on a copy of the drawing.
  if (!Fast && (FAlphaEdgeFeathering > 0 || (LayerIndex > 0 && FSoftShadow->Enabled))) return false;
  switch (FKind) {
    case zvlkShape:
    case zvlkLine:
    case zvlkPolyline:
    case zvlkAngle: return true;
    case zvlkText: {
      // Formatted text is turned after it is drawn.
      const auto* t = dynamic_cast<const TZVTextLayer*>(this);
      return t && !(t->EnableFormatting() && !t->RichText().empty() && !t->IsRuler());
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------

void TZVImageLayer::DrawBorderOn(TZVBitmap* Target, Integer PenWidth, Integer Left, Integer Top, Integer Width,
                                 Integer Height) {
  // The canvas moves the bitmap into platform storage: only ask for it when there is a border.
  if (PenWidth < 1 || FBorderColor == clZVNone || Width < 1 || Height < 1) return;
  DrawImageLayerBorder(Target->GetCanvas(), PenWidth, Left, Top, Width, Height);
}

void TZVImageLayer::GrabMagnifiedArea(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, TZVBitmap* Target) {
  const double zx = FOwner->ZoomX(), zy = FOwner->ZoomY();
  if (!Args.KeepBitmapSize) {
    if (Width() > 0 && Height() > 0 && (Target->GetWidth() != Width() || Target->GetHeight() != Height()))
      Target->Allocate(Width(), Height(), zv24RGB);
  }
  const Integer bw = Target->GetWidth(), bh = Target->GetHeight();
  const Integer sw = Integer(Trunc(bw / (FMagnify.Rate / (zx / 100))));
  const Integer sh = Integer(Trunc(bh / (FMagnify.Rate / (zy / 100))));
  const Integer cx = FOwner->BitmapToClientX(PosX()) + Integer(Trunc(bw * zx / 100 / 2));
  const Integer cy = FOwner->BitmapToClientY(PosY()) + Integer(Trunc(bh * zy / 100 / 2));
  const Integer l = cx - sw / 2, t = cy - sh / 2, r = l + sw, b = t + sh;
  if (Target->GetPixelFormat() != zv24RGB) Target->SetPixelFormat(zv24RGB);
  if (FMagnify.Source == 1) {
    StretchNearestInto(Dest, l, t, r, b, Target);
  } else {
    TZVLayer* l0 = FOwner->GetLayer(0);
    TZVBitmap* bg = l0 ? l0->GetBitmap() : nullptr;
    const Integer bl = FOwner->ClientToBitmapX(l), bt = FOwner->ClientToBitmapY(t);
    const Integer br = FOwner->ClientToBitmapX(r) + 1, bb = FOwner->ClientToBitmapY(b) + 1;
    if (bg && bl >= 0 && bt >= 0 && br <= bg->GetWidth() && bb <= bg->GetHeight()) {
      Target->Fill(0);
      StretchNearestInto(bg, bl, bt, br, bb, Target);
    }
  }
  TZVBitmap* alpha = Target->GetAlphaChannel();
  if (FMagnify.Style == 0) {
    alpha->Fill(255);
  } else {
    alpha->Fill(0);
    // A filled ellipse from (0, 0) to (width - 1, height - 1).
    const double rx = (bw - 1) / 2.0, ry = (bh - 1) / 2.0;
    for (Integer y = 0; y < bh; ++y)
      for (Integer x = 0; x < bw; ++x) {
        const double dx = rx > 0 ? (x - rx) / rx : 0, dy = ry > 0 ? (y - ry) / ry : 0;
        if (dx * dx + dy * dy <= 1) alpha->SetPixel8(x, y, 255);
      }
  }
  Target->Changed();
}

void TZVImageLayer::PaintTo(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& InArgs) {
  TZVLayerPaintArgs args = InArgs;
  const bool fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  if (fast) {
    args.Filter = rfNone;
    args.RotationQuality = 0;
  }
  const double zoomX = FOwner ? FOwner->ZoomX() : 100;
  const bool handler = FOwner && FOwner->HasBeforeDrawLayerHandler();
  if (LayerIndex == 0 && FWidth == 0 && FHeight == 0 && PosX() == 0 && PosY() == 0 && FRotate == 0 &&
      !FSoftShadow->Enabled && !handler) {
    CompositeOnto(Dest, LayerIndex, args, args.DestX, args.DestY, args.DestWidth, args.DestHeight, args.SrcX, args.SrcY,
                  args.SrcWidth, args.SrcHeight, false, FBitmap.get());
    FClientRect = TRect{args.DestX, args.DestY, args.DestX + args.DestWidth, args.DestY + args.DestHeight};
    FDrawArea = {args.DestX, args.DestY, args.DestWidth, args.DestHeight,
                 args.SrcX,  args.SrcY,  args.SrcWidth,  args.SrcHeight};
    DrawBorderOn(Dest, Integer(Round(FBorderWidth * zoomX / 100)), args.DestX, args.DestY, args.DestWidth,
                 args.DestHeight);
    return;
  }
  TZVBitmap* bmp = FBitmap.get();
  std::unique_ptr<TZVBitmap> sized, rotated;
  bool borderOnCopy = false;
  const double savedW = FWidth, savedH = FHeight, savedX = FPosX, savedY = FPosY;
  const bool turned = FRotate != 0;
  if (turned) {
    const Integer w = Width(), h = Height();
    if (!(bmp->GetWidth() == w && bmp->GetHeight() == h && FBorderWidth < 1)) {
      sized = NearestCopy(bmp, w, h);
      DrawBorderOn(sized.get(), Integer(Round(FBorderWidth * zoomX / 100)), 0, 0, w, h);
      borderOnCopy = true;
      bmp = sized.get();
    }
    if (args.RotationQuality == 2 || args.RotationQuality == 3) {
      rotated = TZVBitmap::CreateFrom(bmp);
      if (!rotated->HasAlphaChannel()) rotated->GetAlphaChannel();
      rotated->Rotate(FRotate, args.RotationQuality, clWhite);
      rotated->GetAlphaChannel()->UpdateFullFlag();
    } else {
      rotated = std::make_unique<TZVVirtualRotatedBitmap>(bmp, FRotate, clWhite, false);
      // The plane view turns the source's plane, or a fully opaque one of the view's own.
      std::unique_ptr<TZVBitmap> plane;
      if (TZVBitmap* a = bmp->GetAlphaChannelOrNil()) {
        plane = std::make_unique<TZVVirtualRotatedBitmap>(a, FRotate, clBlack, false);
      } else {
        TZVBitmap holder(bmp->GetWidth(), bmp->GetHeight(), zv1g);
        std::unique_ptr<TZVBitmap> opaque = holder.DetachAlphaChannel(true);
        opaque->Fill(255);
        plane = std::make_unique<TZVVirtualRotatedBitmap>(opaque.release(), FRotate, clBlack, true);
      }
      plane->Full = false;
      rotated->ReplaceAlphaChannel(std::move(plane));
    }
    FWidth = rotated->GetWidth();
    FHeight = rotated->GetHeight();
    std::array<TPoint, 4> c{TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
    RotatePoints(c.data(), 4, Trunc(w * FRotateCenterX), Trunc(h * FRotateCenterY), FRotate);
    Integer minX = c[0].X, minY = c[0].Y;
    for (const TPoint& p : c) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    FPosX = savedX + minX;
    FPosY = savedY + minY;
    if (FOwner)
      for (TPoint& p : c)
        p = TPoint{FOwner->BitmapToClientX(Integer(Trunc(p.X + savedX))),
                   FOwner->BitmapToClientY(Integer(Trunc(p.Y + savedY)))};
    FRotatedCorners = c;
    bmp = rotated.get();
  } else if (FSoftShadow->Enabled && (bmp->GetWidth() != Width() || bmp->GetHeight() != Height() || FBorderWidth > 0)) {
    // The shadow falls from the border as well: the border goes on a copy at the layer's size.
    sized = NearestCopy(bmp, Width(), Height());
    DrawBorderOn(sized.get(), FBorderWidth, 0, 0, sized->GetWidth(), sized->GetHeight());
    borderOnCopy = true;
    bmp = sized.get();
  }
  if (LayerIndex > 0 && FMagnify.Enabled && FMagnify.Rate >= 1 && FOwner) GrabMagnifiedArea(Dest, args, bmp);
  FireBeforeDrawEvent(bmp);
  UpdateClientRect();
  GetClippedDrawArea(bmp->GetWidth(), bmp->GetHeight());
  const std::array<Integer, 8> a = FDrawArea;
  CompositeOnto(Dest, LayerIndex, args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, bmp);
  if (!borderOnCopy) DrawBorderOn(Dest, Integer(Round(FBorderWidth * zoomX / 100)), a[0], a[1], a[2], a[3]);
  FDrawArea = a;
  if (turned) {
    rotated.reset();
    FWidth = savedW;
    FHeight = savedH;
    FPosX = Trunc(savedX);
    FPosY = Trunc(savedY);
  }
}
