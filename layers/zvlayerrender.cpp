// Layer rendering: the shared scratch bitmaps, a layer's bitmap at its own size, the clipped
// draw area in the view's back buffer, and the merge of two layers into one bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "Canvas.h"
#include "Classes.h"
#include "radudizproc_colour.h"
#include "radudizproc_filters.h"
#include "zvblend.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

std::unique_ptr<TZVBitmap> GScratch;

void PrepareScratch(std::unique_ptr<TZVBitmap>& Bitmap, Integer Width, Integer Height, TZVPixelFormat Format) {
  if (Bitmap && (Bitmap->GetWidth() != Width || Bitmap->GetHeight() != Height || Bitmap->GetPixelFormat() != Format))
    Bitmap.reset();
  if (Bitmap) return;
  // Born as a platform bitmap: the drawing canvas asked for next would otherwise move freshly
  // filled memory storage into a second allocation on every change of size.
  Bitmap = std::make_unique<TZVBitmap>();
  Bitmap->SetLocation(zvTBitmap);
  Bitmap->Allocate(Width, Height, Format);
  Bitmap->Modified = false;
  if (Bitmap->IsEmpty()) Bitmap = std::make_unique<TZVBitmap>(Width, Height, Format);
}

TRGB LayerColorToRGB(TColor C) {
  TRGB p;
  p.r = Byte(C & 0xFF);
  p.g = Byte(C >> 8 & 0xFF);
  p.b = Byte(C >> 16 & 0xFF);
  return p;
}

// Negates a mask rendering when the mask is inverted, and makes it grey.
void FinishMaskRendering(TZVLayer* Layer, TZVBitmap* Bitmap) {
  if (!Layer->IsMask() || !Bitmap || Bitmap->IsEmpty()) return;
  if (Layer->MaskInverted()) {
    ApplyNegative(Bitmap, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(), nullptr, nullptr);
    Bitmap->Changed();
  }
  Bitmap->SetPixelFormat(zv8g);
}

}  // namespace

TZVBitmap* LayerScratchBitmap() {
  if (!GScratch) GScratch = std::make_unique<TZVBitmap>();
  return GScratch.get();
}

std::unique_ptr<TZVBitmap>& LayerScratchBitmapRef() { return GScratch; }

void FreeLayerScratchBitmap() { GScratch.reset(); }

void PrepareRGBScratchBitmap(std::unique_ptr<TZVBitmap>& Bitmap, Integer Width, Integer Height, TColor Color) {
  PrepareScratch(Bitmap, Width, Height, zv24RGB);
  Bitmap->AllocateFilled(Width, Height, Color, 255);
  Bitmap->RemoveAlphaChannel(false, Color);
}

void PrepareRGBAScratchBitmap(std::unique_ptr<TZVBitmap>& Bitmap, Integer Width, Integer Height) {
  PrepareScratch(Bitmap, Width, Height, zv32RGBA);
  Bitmap->FillWithRGBA(0x00FFFFFF);
  Bitmap->Full = false;
}

// ---------------------------------------------------------------------------------------------

TZVBitmap* TZVLayer::GetBitmap() {
  const Integer w = std::max(1, Width()), h = std::max(1, Height());
  const bool fast = FOwner ? FOwner->UseFastLayerDrawing() : false;
  const bool alpha = FOwner ? FOwner->EnableAlphaChannel() : true;
  if (MayCache()) {
    // The caller may change the pixels handed out: the resampled copy is made again.
    FResampledCache.reset();
    if (!fast && FCacheFastMode) FCacheValid = false;
    // The view's paint may have kept only a part of a drawing at another size.
    const bool whole = FCachePlace.X == 0 && FCachePlace.Y == 0 && FCachePlace.WholeWidth == w &&
                       FCachePlace.WholeHeight == h;
    if (!FCacheValid || !FRenderCache || !whole || FRenderCache->GetWidth() != w || FRenderCache->GetHeight() != h) {
      DrawToBitmap(FRenderCache, w, h, fast, alpha, false, 0);
      FinishMaskRendering(this, FRenderCache.get());
      FCacheFastMode = fast;
      FCachePlace = TZVRenderPlace{0, 0, w, h};
    }
    FCacheValid = true;
    return FRenderCache.get();
  }
  CopyToBitmap(LayerScratchBitmapRef(), w, h, alpha, false);
  FinishMaskRendering(this, GScratch.get());
  return GScratch.get();
}

void TZVLayer::FireBeforeDrawEvent(TZVBitmap* Bitmap) {
  if (FOwner && FOwner->HasBeforeDrawLayerHandler()) FOwner->FireBeforeDrawLayer(Bitmap, GetIndex());
}

void TZVLayer::UpdateMeasurements() { DrawToBitmap(LayerScratchBitmapRef(), Width(), Height(), true, false, true, 3); }

void TZVLayer::GetClippedDrawArea(Integer RW, Integer RH) {
  Integer dl = FClientRect.Left, dt = FClientRect.Top;
  Integer dw = FClientRect.Right - FClientRect.Left, dh = FClientRect.Bottom - FClientRect.Top;
  Integer sx = 0, sy = 0, sw = RW, sh = RH;
  TZVLayer* l0 = FOwner ? FOwner->GetLayer(0) : nullptr;
  if (l0 && (FCropped || FOwner->CropLayersToBackground())) {
    const Integer cw = dw, ch = dh;
    const Integer l0x = l0->PosX(), l0y = l0->PosY(), l0w = l0->Width(), l0h = l0->Height();
    if (FOwner->ClientToBitmapX(dl) < l0x) {
      const Integer u = Integer(Trunc((PosXD() - l0x) * RW / WidthD()));
      sx = -u;
      sw = RW + u;
      dl = FOwner->BitmapToClientX(l0x);
      dw = FOwner->BitmapToClientX(Integer(Trunc(PosXD() + WidthD()))) - dl;
    }
    if (FOwner->ClientToBitmapY(dt) < l0y) {
      const Integer u = Integer(Trunc((PosYD() - l0y) * RH / HeightD()));
      sy = -u;
      sh = RH + u;
      dt = FOwner->BitmapToClientY(l0y);
      dh = FOwner->BitmapToClientY(Integer(Trunc(PosYD() + HeightD()))) - dt;
    }
    if (l0x + l0w < FOwner->ClientToBitmapX(dl + dw)) {
      dw = FOwner->BitmapToClientX(l0x + l0w) - dl;
      if (cw != 0) sw = Integer(Trunc(double(RW) / cw * dw));
    }
    if (l0y + l0h < FOwner->ClientToBitmapY(dt + dh)) {
      dh = FOwner->BitmapToClientY(l0y + l0h) - dt;
      if (ch != 0) sh = Integer(Trunc(double(RH) / ch * dh));
    }
  }
  FDrawArea = {dl, dt, dw, dh, sx, sy, sw, sh};
}

// ---------------------------------------------------------------------------------------------
// Merging

namespace {

// A layer's pixels made ready for the merge: always a copy owned here, so the user's layers and
// masks never change (not even their pixel format).
struct TMergeSource {
  TZVBitmap* P = nullptr;              // the pixels merged: Own, or the layer's own bitmap
  std::unique_ptr<TZVBitmap> Own;      // a prepared copy, when the layer's bitmap needs changes
  Integer X = 0, Y = 0, W = 0, H = 0;
  Integer T = 255;
  double O = 1;
  bool Visible = true;
  TZVBlendOperation Operation = zvboNormal;
};

constexpr TZVPixelFormatSet kMergeFormats{zv1g, zv8p, zv8g, zv16g, zv24RGB};

void DrawMergeBorder(TZVLayer* Layer, TZVBitmap* P) {
  const Integer bw = Layer->BorderWidth();
  if (bw <= 0 || Layer->BorderColor() == clZVNone || P->IsEmpty()) return;
  TCanvas* canvas = P->GetCanvas();
  if (!canvas) return;
  TZVCanvas c(canvas, false, true);
  c.Pen()->SetStyle(0);
  c.Pen()->SetColor(Layer->BorderColor());
  c.Pen()->SetWidth(float(bw));
  c.Brush()->SetStyle(1);
  const Integer b = bw / 2;
  c.Rectangle(b, b, P->GetWidth() - b + 1, P->GetHeight() - b + 1);
}

// True when the merge can read the layer's bitmap as it stands: in memory, 24-bit, of the layer's
// size, with nothing to draw onto it (border, feathered edges, shadow). A whole copy of a large
// layer is then spared.
bool MergeReadsInPlace(TZVLayer* Layer, TZVLayer* Original, TZVBitmap* Source, const TZVBitmap* Dest) {
  if (!Source || Source == Dest || Source->IsEmpty() || Source->IsVirtual()) return false;
  if (Source->Location() != zvMemory || Source->GetPixelFormat() != zv24RGB) return false;
  if (Source->GetWidth() != Layer->Width() || Source->GetHeight() != Layer->Height()) return false;
  if (Layer->BorderWidth() > 0 && Layer->BorderColor() != clZVNone) return false;
  if (Layer->AlphaEdgeFeathering() > 0) return false;
  const TZVVSoftShadow* shadow = Layer->SoftShadow();
  return !(shadow && shadow->Enabled && Original->GetIndex() > 0);
}

// Layer supplies the pixels and geometry; Original is the layer of the view it stands for (its
// index decides whether it casts a shadow). Dest is the merge's destination, never read in place.
TMergeSource PrepareLayerForMerge(TZVLayer* Layer, TZVLayer* Original, TResampleFilter Filter, const TZVBitmap* Dest) {
  TMergeSource s;
  s.X = Layer->PosX();
  s.Y = Layer->PosY();
  s.T = Layer->Transparency();
  s.O = Layer->Opacity();
  s.Visible = Layer->Visible();
  s.Operation = Layer->Operation();
  TZVBitmap* source = Layer->GetBitmap();
  if (MergeReadsInPlace(Layer, Original, source, Dest)) {
    s.P = source;
    s.W = s.P->GetWidth();
    s.H = s.P->GetHeight();
    return s;
  }
  s.Own = source ? TZVBitmap::CreateFrom(source) : std::make_unique<TZVBitmap>();
  s.P = s.Own.get();
  s.P->Modified = false;
  s.P->EnsurePixelFormatIn(kMergeFormats, true);
  const Integer pw = s.P->GetWidth(), ph = s.P->GetHeight();
  const double scale = pw > 0 && ph > 0 ? (Layer->WidthD() / pw + Layer->HeightD() / ph) / 2 : 1;
  const Integer w = Layer->Width(), h = Layer->Height();
  if (!s.P->IsEmpty() && (pw != w || ph != h))
    s.P->Resample(w, h, Layer->UseResampleFilter() ? Layer->ResampleFilter() : Filter, 0, false);
  if (!s.P->IsEmpty() && s.P->GetPixelFormat() != zv24RGB) s.P->SetPixelFormat(zv24RGB);
  if (!s.P->IsEmpty()) DrawMergeBorder(Layer, s.P);
  if (Layer->AlphaEdgeFeathering() > 0 && !s.P->IsEmpty())
    s.P->FeatherAlphaEdges(Integer(Trunc(Layer->AlphaEdgeFeathering() * scale)));
  const TZVVSoftShadow* shadow = Layer->SoftShadow();
  if (shadow && shadow->Enabled && Original->GetIndex() > 0 && !s.P->IsEmpty()) {
    const Integer w0 = s.P->GetWidth(), h0 = s.P->GetHeight();
    const DWord colour =
        DWord(shadow->ShadowColor.b) | DWord(shadow->ShadowColor.g) << 8 | DWord(shadow->ShadowColor.r) << 16;
    AddSoftShadow(s.P, Integer(Trunc(scale * shadow->OffsetX)), Integer(Trunc(scale * shadow->OffsetY)), nullptr,
                  nullptr, GetGlobalSettings()->SoftShadowAlphaThreshold, colour, true, shadow->Intensity,
                  double(Trunc(scale * shadow->Radius)));
    s.X -= (s.P->GetWidth() - w0) / 2;
    s.Y -= (s.P->GetHeight() - h0) / 2;
  }
  s.W = s.P->GetWidth();
  s.H = s.P->GetHeight();
  return s;
}

// Row y of a source's alpha: its plane when it has one and is visible, else constant.
const Byte* AlphaRow(TMergeSource& S, Integer Y, const std::vector<Byte>& Opaque, const std::vector<Byte>& Clear) {
  if (!S.Visible) return Clear.data();
  TZVBitmap* plane = S.P->GetAlphaChannelOrNil();
  if (!plane) return Opaque.data();
  return static_cast<const Byte*>(plane->GetScanline(Y));
}

// The nearest-pixel stretch of a grey plane to W x H.
std::unique_ptr<TZVBitmap> StretchGreyNearest(TZVBitmap* Source, Integer W, Integer H) {
  auto d = std::make_unique<TZVBitmap>(W, H, zv8g);
  const Integer sw = Source->GetWidth(), sh = Source->GetHeight();
  for (Integer y = 0; y < H; ++y) {
    const auto* s = static_cast<const Byte*>(Source->GetScanline(Integer(Int64(y) * sh / H)));
    auto* o = static_cast<Byte*>(d->GetScanline(y));
    for (Integer x = 0; x < W; ++x) o[x] = s[Int64(x) * sw / W];
  }
  return d;
}

Byte ClampByte(double V) { return Byte(std::clamp<Int64>(Round(V), 0, 255)); }

// Top blended over Bottom, optionally through Mask: the layers made ready and the geometry of the
// result, whose rows are then worked out one at a time.
class TLayerMerge {
 public:
  TLayerMerge(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, const TZVBitmap* Dest, TResampleFilter ResampleFilter,
              TColor BackgroundColor, bool BottomNotBackground, bool CropToBottom);
  Integer Width() const { return std::max(0, FRight - FLeft); }
  Integer Height() const { return std::max(0, FBottom - FTop); }
  // Row Row of the result (0 at the top): its alpha into OutA and, with Colours, its colours
  // into Out. The alpha does not depend on the colours, so it can be had alone.
  template <bool Colours>
  void MergeRow(Integer Row, TRGB* Out, Byte* OutA);

 private:
  // Drawn kinds merge through a temporary image layer rendered at twice their size.
  std::unique_ptr<TZVImageLayer> FTempBottom, FTempTop;
  TMergeSource FS1, FS2;
  bool FHasMask = false;
  std::unique_ptr<TZVBitmap> FMask;
  Integer FMX = 0, FMY = 0, FMW = 0, FMH = 0;
  Integer FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0;
  Integer FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
  std::vector<Byte> FOpaque, FClear;
  TRGB FBackground{};
};

TLayerMerge::TLayerMerge(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, const TZVBitmap* Dest,
                         TResampleFilter ResampleFilter, TColor BackgroundColor, bool BottomNotBackground,
                         bool CropToBottom) {
  TZVLayer* bottom = Bottom;
  TZVLayer* top = Top;
  if (Bottom->Kind() != zvlkImage) {
    FTempBottom = TZVImageLayer::CreateFromLayer(Bottom->Owner(), Bottom, 2.0, true);
    bottom = FTempBottom.get();
  }
  if (Top->Kind() != zvlkImage) {
    FTempTop = TZVImageLayer::CreateFromLayer(Top->Owner(), Top, 2.0, true);
    top = FTempTop.get();
  }
  FS1 = PrepareLayerForMerge(bottom, Bottom, ResampleFilter, Dest);
  FS2 = PrepareLayerForMerge(top, Top, ResampleFilter, Dest);

  FHasMask = Mask != nullptr;
  Integer mx = 0, my = 0;
  if (Mask) {
    TZVBitmap* mb = Mask->GetBitmap();
    FMW = Mask->Width();
    FMH = Mask->Height();
    if (mb && !mb->IsEmpty()) {
      FMask = TZVBitmap::CreateFrom(mb);
      FMask->DetachAlphaChannel(false);
      if (FMask->GetPixelFormat() != zv8g) FMask->SetPixelFormat(zv8g);
      if (FMask->GetWidth() != FMW || FMask->GetHeight() != FMH) FMask = StretchGreyNearest(FMask.get(), FMW, FMH);
    } else {
      FMW = FMH = 0;
    }
    mx = Mask->PosX();
    my = Mask->PosY();
  }

  const bool crop = CropToBottom || (Top->Cropped() && !BottomNotBackground);
  Integer x1 = FS1.X, y1 = FS1.Y, x2 = FS2.X, y2 = FS2.Y;
  if (x1 < 0) {
    x2 -= x1;
    mx -= x1;
    x1 = 0;
  }
  if (y1 < 0) {
    y2 -= y1;
    my -= y1;
    y1 = 0;
  }
  if (!crop && x2 < 0) {
    x1 -= x2;
    mx -= x2;
    x2 = 0;
  }
  if (!crop && y2 < 0) {
    y1 -= y2;
    my -= y2;
    y2 = 0;
  }
  if (crop) {
    FLeft = x1;
    FTop = y1;
    FRight = x1 + FS1.W;
    FBottom = y1 + FS1.H;
  } else {
    FLeft = std::min(x1, x2);
    FTop = std::min(y1, y2);
    FRight = std::max(x1 + FS1.W, x2 + FS2.W);
    FBottom = std::max(y1 + FS1.H, y2 + FS2.H);
  }
  FX1 = x1, FY1 = y1, FX2 = x2, FY2 = y2, FMX = mx, FMY = my;
  const Integer rowLen = std::max({FS1.W, FS2.W, 1});
  FOpaque.assign(size_t(rowLen), 255);
  FClear.assign(size_t(rowLen), 0);
  FBackground = LayerColorToRGB(BackgroundColor);
}

template <bool Colours>
void TLayerMerge::MergeRow(Integer Row, TRGB* Out, Byte* OutA) {
  TMergeSource& s1 = FS1;
  TMergeSource& s2 = FS2;
  const Integer y = FTop + Row;
  const Integer r1 = y - FY1, r2 = y - FY2, rm = y - FMY;
  const bool row1 = r1 >= 0 && r1 < s1.H, row2 = r2 >= 0 && r2 < s2.H;
  const TRGB* c1row = Colours && row1 ? static_cast<const TRGB*>(s1.P->GetScanline(r1)) : nullptr;
  const TRGB* c2row = Colours && row2 ? static_cast<const TRGB*>(s2.P->GetScanline(r2)) : nullptr;
  const Byte* a1row = row1 ? AlphaRow(s1, r1, FOpaque, FClear) : nullptr;
  const Byte* a2row = row2 ? AlphaRow(s2, r2, FOpaque, FClear) : nullptr;
  const Byte* mrow = FMask && rm >= 0 && rm < FMH ? static_cast<const Byte*>(FMask->GetScanline(rm)) : nullptr;
  for (Integer x = FLeft; x < FRight; ++x) {
    const Integer i1 = x - FX1, i2 = x - FX2, im = x - FMX;
    const bool in1 = row1 && i1 >= 0 && i1 < s1.W;
    const bool in2 = row2 && i2 >= 0 && i2 < s2.W;
    const bool inMask = mrow && im >= 0 && im < FMW;
    const Integer m = inMask ? mrow[im] : 0;
    Byte& oa = OutA[x - FLeft];
    if (!in1 && !in2) {
      if constexpr (Colours) Out[x - FLeft] = FBackground;
      oa = 0;
    } else if (in1 && !in2) {
      if constexpr (Colours) Out[x - FLeft] = c1row[i1];
      oa = Byte(Trunc(std::min<Integer>(a1row[i1], s1.T) * s1.O));
    } else if (!in1) {
      if constexpr (Colours) Out[x - FLeft] = c2row[i2];
      if (!FHasMask) oa = Byte(Trunc(std::min<Integer>(a2row[i2], s2.T) * s2.O));
      else oa = inMask ? Byte(Trunc(std::min({Integer(a2row[i2]), m, s2.T}) * s2.O)) : 0;
    } else {
      const double o1 = s1.O * std::min<Integer>(a1row[i1], s1.T) / 255;
      double o2;
      if (!FHasMask) o2 = s2.O * std::min<Integer>(a2row[i2], s2.T) / 255;
      else o2 = inMask ? s2.O * std::min({Integer(a2row[i2]), m, s2.T}) / 255 : 0;
      const double k = (1 - o2) * o1;
      const double a = o2 + k;
      if constexpr (Colours) {
        TRGB& o = Out[x - FLeft];
        const TRGB c1 = c1row[i1], c2 = c2row[i2];
        TRGB t = c2;
        if (s2.Operation != zvboNormal) {
          t = c1;
          BlendRGB(c2, t, s2.Operation, y);
        }
        if (a != 0) {
          o.r = ClampByte((t.r * o2 + c1.r * k) / a);
          o.g = ClampByte((t.g * o2 + c1.g * k) / a);
          o.b = ClampByte((t.b * o2 + c1.b * k) / a);
        } else {
          o = t;
        }
      }
      oa = ClampByte(a * 255);
    }
  }
}

// The rows of a virtual merged image: the last row asked for is kept, with or without its
// colours, so that reading a row's colours and then its alpha merges it once.
class TMergedRows {
 public:
  explicit TMergedRows(std::unique_ptr<TLayerMerge> Merge)
      : FMerge(std::move(Merge)), FColours(size_t(FMerge->Width())), FAlpha(size_t(FMerge->Width())) {}
  TLayerMerge& Merge() { return *FMerge; }
  const TRGB* Colours(Integer Row) {
    Fetch(Row, true);
    return FColours.data();
  }
  const Byte* Alpha(Integer Row) {
    Fetch(Row, false);
    return FAlpha.data();
  }

 private:
  void Fetch(Integer Row, bool WithColours) {
    if (Row == FRow && (FHasColours || !WithColours)) return;
    FRow = -1;  // a merge that throws leaves nothing kept
    if (WithColours) FMerge->MergeRow<true>(Row, FColours.data(), FAlpha.data());
    else FMerge->MergeRow<false>(Row, nullptr, FAlpha.data());
    FRow = Row;
    FHasColours = WithColours;
  }

  std::unique_ptr<TLayerMerge> FMerge;
  std::vector<TRGB> FColours;
  std::vector<Byte> FAlpha;
  Integer FRow = -1;
  bool FHasColours = false;
};

class TMergedColourProvider : public TZVVirtualBitmapProvider {
 public:
  explicit TMergedColourProvider(std::shared_ptr<TMergedRows> Rows) : FRows(std::move(Rows)) {}
  void GetPixels(const TZVBitmap*, Integer Row, Integer Col, Integer Count, void* Dest) override {
    std::memcpy(Dest, FRows->Colours(Row) + Col, size_t(Count) * sizeof(TRGB));
  }

 private:
  std::shared_ptr<TMergedRows> FRows;
};

class TMergedAlphaProvider : public TZVVirtualBitmapProvider {
 public:
  explicit TMergedAlphaProvider(std::shared_ptr<TMergedRows> Rows) : FRows(std::move(Rows)) {}
  void GetPixels(const TZVBitmap*, Integer Row, Integer Col, Integer Count, void* Dest) override {
    std::memcpy(Dest, FRows->Alpha(Row) + Col, size_t(Count));
  }

 private:
  std::shared_ptr<TMergedRows> FRows;
};

}  // namespace

void MergeLayersToBitmap(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, TZVBitmap* Dest,
                         TResampleFilter ResampleFilter, TColor BackgroundColor, bool BottomNotBackground,
                         bool CropToBottom) {
  TLayerMerge merge(Bottom, Top, Mask, Dest, ResampleFilter, BackgroundColor, BottomNotBackground, CropToBottom);
  const Integer dw = merge.Width(), dh = merge.Height();
  if (Dest->GetWidth() != dw || Dest->GetHeight() != dh || Dest->GetPixelFormat() != zv24RGB)
    Dest->Allocate(dw, dh, zv24RGB);
  TZVBitmap* destAlpha = Dest->GetAlphaChannel();
  destAlpha->Full = false;
  for (Integer y = 0; y < dh; ++y) {
    auto* out = static_cast<TRGB*>(Dest->GetScanline(y));
    auto* outA = static_cast<Byte*>(destAlpha->GetScanline(y));
    merge.MergeRow<true>(y, out, outA);
  }
  Dest->Changed();
  destAlpha->UpdateFullFlag();
  if (destAlpha->Full) Dest->RemoveAlphaChannel(false, clWhite);
}

void MergeLayersToRows(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, TZVBitmap* Dest, TResampleFilter ResampleFilter,
                       TColor BackgroundColor, bool BottomNotBackground, bool CropToBottom) {
  auto rows = std::make_shared<TMergedRows>(std::make_unique<TLayerMerge>(
      Bottom, Top, Mask, Dest, ResampleFilter, BackgroundColor, BottomNotBackground, CropToBottom));
  const Integer dw = rows->Merge().Width(), dh = rows->Merge().Height();
  // The alpha plane goes when every pixel is opaque, as after a merge into memory; the alpha
  // alone is cheap to work out, and the first transparent pixel ends the search.
  bool opaque = true;
  for (Integer y = 0; y < dh && opaque; ++y) {
    const Byte* a = rows->Alpha(y);
    opaque = std::all_of(a, a + dw, [](Byte v) { return v == 255; });
  }
  Dest->FreeStorage(true);
  if (Dest->Location() == zvTBitmap) Dest->SetLocation(zvMemory);
  Dest->SetVirtualProvider(std::make_unique<TMergedColourProvider>(rows));
  Dest->Allocate(dw, dh, zv24RGB);
  if (!opaque && !Dest->IsEmpty()) {
    auto plane = std::make_unique<TZVBitmap>();
    plane->SetVirtualProvider(std::make_unique<TMergedAlphaProvider>(rows));
    plane->Allocate(dw, dh, zv8g);
    plane->Full = false;
    Dest->ReplaceAlphaChannel(std::move(plane));
  }
  Dest->Changed();
}
