// The paint path: every layer paints itself into the view's back buffer at the current zoom,
// rendered at screen resolution (from its cache where allowed), feathered and shadowed on a copy,
// and blended with its opacity, transparency and blend operation.
#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>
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

using zvlayerparts::TRenderPart;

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

// Out becomes Map (when there is one) with every entry less By: a whole drawing's map of source
// pixels as it picks them from a part of it whose corner is at By.
void MovedMap(const std::vector<Integer>* Map, Integer By, std::vector<Integer>& Out) {
  if (!Map) return;
  Out = *Map;
  for (Integer& v : Out) v -= By;
}

}  // namespace

void TZVLayer::CompositeOnto(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args, Integer DestX,
                             Integer DestY, Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW,
                             Integer SrcH, bool Prepared, TZVBitmap* Rendered, const TZVRenderPlace* Place) {
  const bool fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  const bool shadow = LayerIndex > 0 && FSoftShadow->Enabled;
  if (!fast && (FAlphaEdgeFeathering > 0 || shadow) && !Prepared) {
    // The cache is never feathered or shadowed itself.
    std::unique_ptr<TZVBitmap> copy = TZVBitmap::CreateFrom(Rendered);
    CompositeOnto(Dest, LayerIndex, Args, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, true, copy.get(), Place);
    return;
  }
  if (!fast && FAlphaEdgeFeathering > 0) Rendered->FeatherAlphaEdges(FAlphaEdgeFeathering);
  if (!fast && shadow) {
    const double zx = FOwner ? FOwner->ZoomX() : 100, zy = FOwner ? FOwner->ZoomY() : 100;
    const Integer before = Rendered->GetWidth(), beforeH = Rendered->GetHeight();
    // The geometry follows the whole drawing's size, of which Rendered may be a part.
    const Integer w0 = Place ? Place->WholeWidth : before, h0 = Place ? Place->WholeHeight : beforeH;
    AddSoftShadow(Rendered, Integer(Trunc(FSoftShadow->OffsetX * zx / 100)),
                  Integer(Trunc(FSoftShadow->OffsetY * zy / 100)), nullptr, nullptr,
                  GetGlobalSettings()->SoftShadowAlphaThreshold, PackedShadowColor(*FSoftShadow), true,
                  FSoftShadow->Intensity, double(Trunc((zx + zy) * FSoftShadow->Radius / 200)));
    const Integer gw = Rendered->GetWidth() - before, gh = Rendered->GetHeight() - beforeH;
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
  if (Place) {
    // The part's pixels are the whole drawing's moved by its corner: every mapping below is
    // the whole drawing's, moved.
    SrcX -= Place->X;
    SrcY -= Place->Y;
  }
  if (Place && CompositeHalvedPart(Dest, Args, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, Rendered, *Place))
    return;
  if (CompositeResampledCache(Dest, Args, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, Rendered)) return;
  // Drawn at its own size without the view's maps: the everyday blend, done without the general painter.
  if (!Args.XMap && !Args.YMap &&
      zvlayerblend::BlendAtOwnSize(Rendered, Dest, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH,
                                   Args.EnableAlphaChannel, FTransparency, FOpacity, FOperation))
    return;
  // A picture's pixel beside a transparent one is drawn whole up to its edge when enlarged:
  // pictures that adjoin where one is transparent (the reflection beside its picture) adjoin on
  // screen. Drawn kinds are drawn at the zoom and smooth their own edges.
  const TZVStretchOptions stretch{.WholeEdgePixels = FKind == zvlkImage};
  std::vector<Integer> xmap, ymap;
  std::vector<Integer>* xm = Args.XMap ? Args.XMap : &xmap;
  std::vector<Integer>* ym = Args.YMap ? Args.YMap : &ymap;
  if (Place) {
    // Maps handed in pick whole-drawing pixels: the part's are those moved.
    MovedMap(Args.XMap, Place->X, xmap);
    MovedMap(Args.YMap, Place->Y, ymap);
    xm = &xmap;
    ym = &ymap;
  }
  // The view keeps the maps it handed in; those made here are not kept.
  Rendered->StretchDrawToEx(Dest, *xm, *ym, nullptr, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH,
                            Args.EnableAlphaChannel, false, FTransparency, Args.Filter, xm == &xmap, FOperation,
                            FOpacity, stretch);
}

bool TZVLayer::CompositeHalvedPart(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, Integer DestX, Integer DestY,
                                   Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH,
                                   TZVBitmap* Rendered, const TZVRenderPlace& Place) {
  // The fast linear filter reduces exactly twice the size to each pixel's pair of pairs: with the
  // pairs of the part those of the whole drawing (an even corner), the part halved once gives
  // every later paint's pixels, which are then drawn at their own size.
  if (!Rendered || Rendered != FRenderCache.get() || Args.Filter != rfFastLinear || Args.XMap || Args.YMap || !Dest ||
      Dest->GetPixelFormat() != zv24RGB || Rendered->GetPixelFormat() != zv24RGB)
    return false;
  if (DestW <= 0 || DestH <= 0 || Int64(SrcW) != 2 * Int64(DestW) || Int64(SrcH) != 2 * Int64(DestH) || SrcX % 2 != 0 ||
      SrcY % 2 != 0 || Place.X % 2 != 0 || Place.Y % 2 != 0 || Rendered->GetWidth() % 2 != 0 ||
      Rendered->GetHeight() % 2 != 0)
    return false;
  const TZVResampledKey key{.Form = TZVResampledKey::rkHalvedPart,
                            .X = Place.X,
                            .Y = Place.Y,
                            .Width = Rendered->GetWidth(),
                            .Height = Rendered->GetHeight(),
                            .EnableAlpha = Args.EnableAlphaChannel};
  if (!FResampledCache || FResampledKey != key) {
    FResampledCache.reset();
    auto made = std::make_unique<TZVBitmap>();
    if (!zvlayerblend::HalveForDrawing(Rendered, *made, Rendered->GetWidth() / 2, Rendered->GetHeight() / 2,
                                       Args.EnableAlphaChannel))
      return false;
    FResampledCache = std::move(made);
    FResampledKey = key;
  }
  TZVBitmap* halved = FResampledCache.get();
  if (zvlayerblend::BlendAtOwnSize(halved, Dest, DestX, DestY, DestW, DestH, SrcX / 2, SrcY / 2, DestW, DestH,
                                   Args.EnableAlphaChannel, FTransparency, FOpacity, FOperation))
    return true;
  std::vector<Integer> xmap, ymap;
  halved->StretchDrawToEx(Dest, xmap, ymap, nullptr, DestX, DestY, DestW, DestH, SrcX / 2, SrcY / 2, DestW, DestH,
                          Args.EnableAlphaChannel, false, FTransparency, rfNone, true, FOperation, FOpacity);
  return true;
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
  const TZVResampledKey key{.Form = TZVResampledKey::rkResampled,
                            .Width = DestW,
                            .Height = DestH,
                            .Filter = Args.Filter,
                            .EnableAlpha = Args.EnableAlphaChannel};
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

namespace {

// The largest side of a text layer's drawing at the zoom; past it the drawing is stretched.
constexpr Integer kLargestTextDrawing = 1 << 16;

// Past this many pixels a drawn layer's rendering at the zoom is made only for the part of it that
// the destination shows: four times the destination (a smooth shape's doubled drawing of a layer
// filling it), and never less than a small picture. Below it the whole drawing is made and kept.
Int64 WholeRenderingLimit(const TZVBitmap* Dest) {
  const Int64 area = Dest ? Int64(Dest->GetWidth()) * Dest->GetHeight() : 0;
  return std::max<Int64>(Int64(1) << 16, 4 * area);
}

// The span [First, Last) of a rendering's axis of Size pixels that the destination span at
// DestPos, DestSize (within 0..Limit) shows, the source span being at SrcPos, SrcSize; false
// when nothing of it is shown.
bool ShownSpan(Int64 DestPos, Int64 DestSize, Int64 SrcPos, Int64 SrcSize, Int64 Limit, Int64& First, Int64& Last) {
  const Int64 l = std::max<Int64>(DestPos, 0), r = std::min<Int64>(DestPos + DestSize, Limit);
  if (DestSize <= 0 || SrcSize <= 0 || r <= l) return false;
  const double k = double(SrcSize) / double(DestSize);
  First = SrcPos + Int64(std::floor(double(l - DestPos) * k));
  Last = SrcPos + Int64(std::ceil(double(r - DestPos) * k));
  return Last > First;
}

// The part of a Width x Height rendering that must be drawn for the destination rectangle A
// (destination x, y, width, height, then the source rectangle) to show the whole drawing's
// pixels in Dest (Need: what is shown, with Margin more for what the compositor reads around it)
// and the part to draw (Part: Need with room for scrolling). Nothing shown: a single pixel.
void PartsToDraw(const TZVBitmap* Dest, const std::array<Integer, 8>& A, Integer Width, Integer Height, Integer Margin,
                 TRenderPart& Need, TRenderPart& Part) {
  Int64 x0, x1, y0, y1;
  if (!ShownSpan(A[0], A[2], A[4], A[6], Dest->GetWidth(), x0, x1) ||
      !ShownSpan(A[1], A[3], A[5], A[7], Dest->GetHeight(), y0, y1)) {
    Need = Part = TRenderPart{0, 0, 1, 1};
    return;
  }
  auto clip = [](Int64 First, Int64 Last, Int64 Size, Integer& Pos, Integer& Len) {
    First = std::clamp<Int64>(First, 0, Size - 1);
    Last = std::clamp<Int64>(Last, First + 1, Size);
    Pos = Integer(First);
    Len = Integer(Last - First);
  };
  // The stretch's rounding reaches a pixel or two past the shown span.
  const Int64 m = Int64(Margin) + 2;
  clip(x0 - m, x1 + m, Width, Need.X, Need.Width);
  clip(y0 - m, y1 + m, Height, Need.Y, Need.Height);
  // Room for scrolling, the corner on a multiple of 8 (the pairs of a doubled drawing, and the
  // device-aligned hatches, stay those of the whole drawing) and the size a multiple of 64, so
  // that the parts drawn while scrolling at one zoom are mostly of one size (their surfaces kept).
  const Int64 sx = std::max<Int64>(16, (x1 - x0) / 32), sy = std::max<Int64>(16, (y1 - y0) / 32);
  auto room = [](Int64 First, Int64 Last, Int64 Size, Integer& Pos, Integer& Len) {
    First = std::clamp<Int64>(First, 0, Size - 1) / 8 * 8;
    Last = std::clamp<Int64>(First + (std::max<Int64>(Last - First, 1) + 63) / 64 * 64, First + 1, Size);
    Pos = Integer(First);
    Len = Integer(Last - First);
  };
  room(x0 - m - sx, x1 + m + sx, Width, Part.X, Part.Width);
  room(y0 - m - sy, y1 + m + sy, Height, Part.Y, Part.Height);
}

bool Contains(const TRenderPart& Outer, const TRenderPart& Inner) {
  return Inner.X >= Outer.X && Inner.Y >= Outer.Y && Int64(Inner.X) + Inner.Width <= Int64(Outer.X) + Outer.Width &&
         Int64(Inner.Y) + Inner.Height <= Int64(Outer.Y) + Outer.Height;
}

}  // namespace

bool TZVLayer::DrawsParts() const {
  // An application's class may override DrawToBitmap, which knows only whole drawings; whether it
  // does cannot be asked, so only the built-in drawn kinds' own classes are handed parts.
  const std::type_info& t = typeid(*this);
  return t == typeid(TZVShapeLayer) || t == typeid(TZVLineLayer) || t == typeid(TZVPolylineLayer) ||
         t == typeid(TZVAngleLayer) || t == typeid(TZVTextLayer);
}

void TZVLayer::DrawForPaint(TZVDrawTarget& Target, Integer Width, Integer Height, bool Fast, bool UseAlpha) {
  if (DrawsParts()) DrawToTarget(Target, Width, Height, Fast, UseAlpha, false, 0, 0);
  else TZVLayer::DrawToTarget(Target, Width, Height, Fast, UseAlpha, false, 0, 0);
}

bool TZVLayer::DrawHalvedPart(Integer PartX, Integer PartY, Integer PartWidth, Integer PartHeight, Integer Width,
                              Integer Height, TZVBitmap& Out) {
  const TRenderPart Part{PartX, PartY, PartWidth, PartHeight};
  // A layer drawn whole would be drawn whole for every band.
  if (!DrawsParts() || Part.Width % 2 != 0 || Part.Height % 2 != 0) return false;
  const Integer w = Part.Width / 2, h = Part.Height / 2;
  if (Out.GetWidth() != w || Out.GetHeight() != h || Out.GetPixelFormat() != zv24RGB) {
    if (!Out.Allocate(w, h, zv24RGB)) return false;
  }
  TZVBitmap* plane = Out.GetAlphaChannel();
  if (!plane) return false;
  // Drawn in bands of rows whose surface stays in the processor's cache while it is cleared,
  // drawn on and halved: the doubled pixels never go out to memory. A band starts on an even
  // row of the whole drawing, as the part does, so its pairs of rows are the whole drawing's.
  const Integer rows = std::clamp<Integer>(Integer((Int64(1) << 21) / std::max<Int64>(1, 4 * Int64(Part.Width))) / 2 * 2,
                                           16, std::max(16, Part.Height));
  Byte all = 255;
  std::unique_ptr<TZVBitmap> unused;
  for (Integer y = 0; y < Part.Height; y += rows) {
    const TRenderPart band{Part.X, Part.Y + y, Part.Width, std::min(rows, Part.Height - y)};
    TZVDrawTarget target(unused, band, true);
    DrawForPaint(target, Width, Height, false, true);
    TZVBitmap* surface = target.Surface();
    if (!surface || !(target.Made() == band) || !zvlayerparts::HalveSurfaceInto(surface, Out, y / 2, all)) return false;
  }
  plane->Full = all == 255;
  Out.Changed();
  return true;
}

Integer TZVLayer::CompositingMargin(Integer LayerIndex, bool Fast) const {
  if (Fast) return 0;
  Int64 m = 0;
  if (FAlphaEdgeFeathering > 0) {
    // Feathering ramps the alpha up from every transparent pixel and from the drawing's edges by
    // 256 / width a pixel: past the ramp's length a part's cut edges change nothing.
    const Integer step = 256 / FAlphaEdgeFeathering;
    m += (step > 0 ? (255 + step - 1) / step : 0) + 4;
  }
  if (LayerIndex > 0 && FSoftShadow->Enabled) {
    const double zx = FOwner ? FOwner->ZoomX() : 100, zy = FOwner ? FOwner->ZoomY() : 100;
    m += Int64(SoftShadowMargin(Integer(Trunc(FSoftShadow->OffsetX * zx / 100)),
                                Integer(Trunc(FSoftShadow->OffsetY * zy / 100)),
                                double(Trunc((zx + zy) * FSoftShadow->Radius / 200)))) +
         4;
  }
  return Integer(std::min<Int64>(m, 1 << 28));
}

// How one paint of a drawn layer is carried out, decided by PlanPaint before anything is drawn
// and carried out by one of the Paint... executors below.
struct TZVPaintPlan {
  // Where the drawing comes from and what is kept of it.
  enum TRoute : uint8_t {
    // The render cache holds the drawing (or the part of it shown, with room to scroll).
    prKept,
    // The render cache holds the shown part of a smooth shape's doubled drawing, halved straight
    // from its drawing surface band by band (the part shown at exactly half its drawn size).
    prKeptHalved,
    // Nothing kept: from the drawing surface straight onto Dest, split into the scratch bitmap
    // only where the stretch needs it.
    prStraight,
    // Nothing kept: drawn into the shared scratch bitmap and composited from it.
    prScratch,
  };
  TRoute Route = prScratch;
  bool Fast = false;
  // A smooth shape drawn at twice the size it is shown.
  bool Doubled = false;
  // The whole drawing's size at this paint (twice the shown size when doubled).
  Integer Width = 1, Height = 1;
  // The destination rectangle in Dest and the source rectangle in the whole drawing.
  std::array<Integer, 8> Area{};
  // The view's arguments, with the filter that reduces a doubled drawing.
  TZVLayerPaintArgs Args;
  // What Dest shows of the drawing (with what the compositor reads around it), and the part to
  // draw (that with room to scroll); both the whole drawing unless it is larger than Dest by far.
  TRenderPart Need, Part;
  // The render cache already holds Need in the form the route keeps: nothing is drawn.
  bool KeptCovers = false;
};

namespace {

// Where a drawing that a target made lies in the whole drawing of the plan.
TZVRenderPlace PlaceOf(const TZVDrawTarget& Target, const TZVPaintPlan& P) {
  if (!Target.Partial()) return TZVRenderPlace{0, 0, P.Width, P.Height};
  return TZVRenderPlace{Target.Made().X, Target.Made().Y, P.Width, P.Height};
}

// The place to hand the compositor: none for a drawing that is the whole one.
const TZVRenderPlace* PlaceArg(const TZVRenderPlace& Place, const TZVBitmap* Drawn) {
  const bool whole = Place.X == 0 && Place.Y == 0 && Drawn && Drawn->GetWidth() == Place.WholeWidth &&
                     Drawn->GetHeight() == Place.WholeHeight;
  return whole ? nullptr : &Place;
}

}  // namespace

TSize TZVLayer::DrawingSize(const TZVBitmap* Dest, bool Zoomed) const {
  Integer rw = std::max(1, Width()), rh = std::max(1, Height());
  if (!Zoomed) return TSize{rw, rh};
  rw = std::max<Integer>(1, Integer(Round(WidthD() * FOwner->ZoomX() / 100)));
  rh = std::max<Integer>(1, Integer(Round(HeightD() * FOwner->ZoomY() / 100)));
  if (FKind == zvlkText && std::max(rw, rh) > kLargestTextDrawing) {
    // Text zoomed so far that its drawing would pass 65,536 pixels a side (a drawing of many
    // gigabytes, glyphs tens of thousands of pixels tall that the painter fills as outlines at
    // a cost growing with their size, while the view shows a few of the layer's own pixels) is
    // drawn at the scale that keeps it to that size and stretched, as fast drawing does.
    const double k = double(kLargestTextDrawing) / double(std::max(rw, rh));
    rw = std::clamp<Integer>(Integer(Round(rw * k)), 1, kLargestTextDrawing);
    rh = std::clamp<Integer>(Integer(Round(rh * k)), 1, kLargestTextDrawing);
  }
  if (FKind == zvlkShape && FAntiAlias && Int64(rw) * rh * 4 > WholeRenderingLimit(Dest)) {
    // The part of a doubled drawing is drawn at twice the size the layer is shown at: its
    // reduction is then an exact halving, made once for the part and blended at its own size by
    // every paint, where a filtered stretch by a ratio a hair off two would be worked out on
    // every paint. The shown size is the zoomed size but for the view's rounding (a few pixels
    // in thousands, none at whole-number zooms).
    rw = std::max(1, FClientRect.Right - FClientRect.Left);
    rh = std::max(1, FClientRect.Bottom - FClientRect.Top);
  }
  return TSize{rw, rh};
}

void TZVLayer::PlanDrawingSize(const TZVBitmap* Dest, bool Caching, TZVPaintPlan& P) {
  // Lines and every layer drawn at full quality or kept are drawn at the view's resolution;
  // a shape or text drawn fast and not kept at its own size, and stretched.
  const bool zoomed =
      FOwner && (FKind == zvlkLine || FKind == zvlkPolyline || FKind == zvlkAngle || Caching || !P.Fast);
  const TSize size = DrawingSize(Dest, zoomed);
  Integer rw = size.cx, rh = size.cy;
  // Anti-aliased shapes render at twice the size and are reduced smoothly; drawn fast only from
  // a doubled cache drawn at full quality.
  const bool doubledCache = FCacheValid && FRenderCache && FCachePlace.WholeWidth == 2 * rw &&
                            FCachePlace.WholeHeight == 2 * rh && !FCacheFastMode;
  bool doubled = FKind == zvlkShape && FAntiAlias && (!P.Fast || doubledCache);
  // A drawing that is made only whole (handed to a before-draw handler, or of a class that draws
  // only through DrawToBitmap) and too large for the destination is drawn at the layer's own size
  // and stretched, as fast drawing does: what it takes stays bounded at every zoom.
  const bool wholeOnly = zoomed && (FOwner->HasBeforeDrawLayerHandler() || !DrawsParts());
  if (wholeOnly && Int64(rw) * rh * (doubled ? 4 : 1) > WholeRenderingLimit(Dest) &&
      Int64(std::max(1, Width())) * std::max(1, Height()) < Int64(rw) * rh) {
    rw = std::max(1, Width());
    rh = std::max(1, Height());
    doubled = false;
  }
  GetClippedDrawArea(rw, rh);
  P.Area = FDrawArea;
  P.Doubled = doubled;
  P.Width = doubled ? 2 * rw : rw;
  P.Height = doubled ? 2 * rh : rh;
  if (doubled) {
    for (size_t i = 4; i < 8; ++i) P.Area[i] *= 2;
    if (P.Args.Filter == rfNone) P.Args.Filter = rfFastLinear;
  }
}

bool TZVLayer::HalvesShownPart(const TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P) {
  // A part of a doubled drawing that is shown at exactly half its size, corners and sizes on the
  // whole drawing's pairs, without maps: the kinds that are drawn straight (feathering and
  // shadows work on the doubled drawing).
  const TRenderPart& part = P.Part;
  const std::array<Integer, 8>& a = P.Area;
  const bool partial = part.Width != P.Width || part.Height != P.Height;
  const bool pairs = part.X % 2 == 0 && part.Y % 2 == 0 && part.Width % 2 == 0 && part.Height % 2 == 0 &&
                     a[4] % 2 == 0 && a[5] % 2 == 0;
  const bool half = Int64(a[6]) == 2 * Int64(a[2]) && Int64(a[7]) == 2 * Int64(a[3]);
  return P.Doubled && partial && !P.Fast && pairs && half && P.Args.Filter == rfFastLinear && !P.Args.XMap &&
         !P.Args.YMap && Dest->GetPixelFormat() == zv24RGB && DrawsStraight(LayerIndex, P.Args.UseAlpha, P.Fast);
}

TZVPaintPlan TZVLayer::PlanPaint(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args) {
  TZVPaintPlan p;
  p.Args = Args;
  p.Fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  const Integer limit = FOwner ? FOwner->LayerCachingLimit() : 0;
  const bool caching = FOwner && (limit == -1 || LayerIndex < limit);
  PlanDrawingSize(Dest, caching, p);
  // Only the part of a large drawing that Dest shows is drawn, at the same pixels.
  p.Need = p.Part = TRenderPart{0, 0, p.Width, p.Height};
  if (Dest && DrawsParts() && Int64(p.Width) * p.Height > WholeRenderingLimit(Dest))
    PartsToDraw(Dest, p.Area, p.Width, p.Height, CompositingMargin(LayerIndex, p.Fast), p.Need, p.Part);
  if (!caching) {
    p.Route = !p.Doubled && DrawsStraight(LayerIndex, p.Args.UseAlpha, p.Fast) ? TZVPaintPlan::prStraight
                                                                               : TZVPaintPlan::prScratch;
    return p;
  }
  p.Route = HalvesShownPart(Dest, LayerIndex, p) ? TZVPaintPlan::prKeptHalved : TZVPaintPlan::prKept;
  // A cache drawn fast serves no paint at full quality.
  const bool valid = FCacheValid && FRenderCache && !(!p.Fast && FCacheFastMode);
  const Integer scale = FCachePlace.Halved ? 2 : 1;
  p.KeptCovers = valid && FCachePlace.WholeWidth == p.Width && FCachePlace.WholeHeight == p.Height &&
                 FCachePlace.Halved == (p.Route == TZVPaintPlan::prKeptHalved) &&
                 Contains(TRenderPart{FCachePlace.X, FCachePlace.Y, scale * FRenderCache->GetWidth(),
                                      scale * FRenderCache->GetHeight()},
                          p.Need);
  return p;
}

bool TZVLayer::PaintKeptHalved(TZVBitmap* Dest, const TZVPaintPlan& P) {
  if (!P.KeptCovers) {
    FResampledCache.reset();
    // Nothing of the kept drawing counts until the new part is made whole.
    FCacheValid = false;
    FCachePlace = TZVRenderPlace{};
    if (!FRenderCache) FRenderCache = std::make_unique<TZVBitmap>();
    const bool made = DrawHalvedPart(P.Part.X, P.Part.Y, P.Part.Width, P.Part.Height, P.Width, P.Height, *FRenderCache);
    FCacheFastMode = P.Fast;
    if (!made) return false;
    FCachePlace = TZVRenderPlace{P.Part.X, P.Part.Y, P.Width, P.Height, true};
  }
  TZVBitmap* kept = FRenderCache.get();
  const std::array<Integer, 8>& a = P.Area;
  const Integer sx = (a[4] - FCachePlace.X) / 2, sy = (a[5] - FCachePlace.Y) / 2;
  if (!zvlayerblend::BlendAtOwnSize(kept, Dest, a[0], a[1], a[2], a[3], sx, sy, a[2], a[3], P.Args.EnableAlphaChannel,
                                    FTransparency, FOpacity, FOperation)) {
    std::vector<Integer> xmap, ymap;
    kept->StretchDrawToEx(Dest, xmap, ymap, nullptr, a[0], a[1], a[2], a[3], sx, sy, a[2], a[3],
                          P.Args.EnableAlphaChannel, false, FTransparency, rfNone, true, FOperation, FOpacity);
  }
  FCacheValid = true;
  return true;
}

void TZVLayer::PaintKept(TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P, bool Covers) {
  if (!Covers) {
    FResampledCache.reset();
    TZVDrawTarget target(FRenderCache, P.Part, false);
    DrawForPaint(target, P.Width, P.Height, P.Fast, P.Args.UseAlpha);
    FCacheFastMode = P.Fast;
    FCachePlace = PlaceOf(target, P);
  }
  const std::array<Integer, 8>& a = P.Area;
  CompositeOnto(Dest, LayerIndex, P.Args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, FRenderCache.get(),
                PlaceArg(FCachePlace, FRenderCache.get()));
  FCacheValid = true;
}

bool TZVLayer::PaintSurface(TZVBitmap* Dest, const TZVPaintPlan& P, TZVBitmap* Surface, const TZVRenderPlace& Place) {
  std::vector<Integer> xmap, ymap;
  std::vector<Integer>* xm = P.Args.XMap ? P.Args.XMap : &xmap;
  std::vector<Integer>* ym = P.Args.YMap ? P.Args.YMap : &ymap;
  if (PlaceArg(Place, Surface)) {
    // Maps handed in pick whole-drawing pixels: the part's are those moved.
    MovedMap(P.Args.XMap, Place.X, xmap);
    MovedMap(P.Args.YMap, Place.Y, ymap);
    xm = &xmap;
    ym = &ymap;
  }
  const std::array<Integer, 8>& a = P.Area;
  bool split = false;
  Surface->StretchDrawRGBAToEx(Dest, *xm, *ym, nullptr, a[0], a[1], a[2], a[3], a[4] - Place.X, a[5] - Place.Y, a[6],
                               a[7], P.Args.EnableAlphaChannel, FTransparency, P.Args.Filter, FOperation, FOpacity,
                               split);
  return !split;
}

void TZVLayer::PaintFromScratch(TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P) {
  std::unique_ptr<TZVBitmap>& scratch = LayerScratchBitmapRef();
  // Drawn straight, the drawing stays on its surface and goes onto Dest pixel for pixel as
  // through the scratch bitmap: no copy is split off unless the stretch needs one.
  TZVDrawTarget target(scratch, P.Part, P.Route == TZVPaintPlan::prStraight);
  DrawForPaint(target, P.Width, P.Height, P.Fast, P.Args.UseAlpha);
  const TZVRenderPlace place = PlaceOf(target, P);
  if (TZVBitmap* surface = target.Surface()) {
    if (PaintSurface(Dest, P, surface, place)) return;
    target.FinishKept(this, P.Args.UseAlpha);
  }
  const std::array<Integer, 8>& a = P.Area;
  CompositeOnto(Dest, LayerIndex, P.Args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, scratch.get(),
                PlaceArg(place, scratch.get()));
}

void TZVLayer::PaintTo(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args) {
  if (FLockedAspectRatio == 0) UpdateLockedAspectRatio();
  UpdateClientRect();
  const TZVPaintPlan plan = PlanPaint(Dest, LayerIndex, Args);
  switch (plan.Route) {
    case TZVPaintPlan::prKeptHalved:
      // A part that could not be halved is drawn and kept as it is.
      if (!PaintKeptHalved(Dest, plan)) PaintKept(Dest, LayerIndex, plan, false);
      return;
    case TZVPaintPlan::prKept: PaintKept(Dest, LayerIndex, plan, plan.KeptCovers); return;
    case TZVPaintPlan::prStraight:
    case TZVPaintPlan::prScratch: PaintFromScratch(Dest, LayerIndex, plan); return;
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
