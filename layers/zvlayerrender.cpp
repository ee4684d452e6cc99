// Layer rendering: the shared scratch bitmaps, a layer's bitmap at its own size, the clipped
// draw area in the view's back buffer, and the merge of two layers into one bitmap.
#include <algorithm>
#include <cmath>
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
  if (!Bitmap) Bitmap = std::make_unique<TZVBitmap>(Width, Height, Format);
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
    if (!fast && FCacheFastMode) FCacheValid = false;
    if (!FCacheValid || !FRenderCache || FRenderCache->GetWidth() != w || FRenderCache->GetHeight() != h) {
      DrawToBitmap(FRenderCache, w, h, fast, alpha, false, 0);
      FinishMaskRendering(this, FRenderCache.get());
      FCacheFastMode = fast;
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

}  // namespace

void MergeLayersToBitmap(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, TZVBitmap* Dest,
                         TResampleFilter ResampleFilter, TColor BackgroundColor, bool BottomNotBackground,
                         bool CropToBottom) {
  // Drawn kinds merge through a temporary image layer rendered at twice their size.
  std::unique_ptr<TZVImageLayer> tempBottom, tempTop;
  TZVLayer* bottom = Bottom;
  TZVLayer* top = Top;
  if (Bottom->Kind() != zvlkImage) {
    tempBottom = TZVImageLayer::CreateFromLayer(Bottom->Owner(), Bottom, 2.0, true);
    bottom = tempBottom.get();
  }
  if (Top->Kind() != zvlkImage) {
    tempTop = TZVImageLayer::CreateFromLayer(Top->Owner(), Top, 2.0, true);
    top = tempTop.get();
  }
  TMergeSource s1 = PrepareLayerForMerge(bottom, Bottom, ResampleFilter, Dest);
  TMergeSource s2 = PrepareLayerForMerge(top, Top, ResampleFilter, Dest);

  std::unique_ptr<TZVBitmap> mask;
  Integer mx = 0, my = 0, mw = 0, mh = 0;
  if (Mask) {
    TZVBitmap* mb = Mask->GetBitmap();
    mw = Mask->Width();
    mh = Mask->Height();
    if (mb && !mb->IsEmpty()) {
      mask = TZVBitmap::CreateFrom(mb);
      mask->DetachAlphaChannel(false);
      if (mask->GetPixelFormat() != zv8g) mask->SetPixelFormat(zv8g);
      if (mask->GetWidth() != mw || mask->GetHeight() != mh) mask = StretchGreyNearest(mask.get(), mw, mh);
    } else {
      mw = mh = 0;
    }
    mx = Mask->PosX();
    my = Mask->PosY();
  }

  const bool crop = CropToBottom || (Top->Cropped() && !BottomNotBackground);
  Integer x1 = s1.X, y1 = s1.Y, x2 = s2.X, y2 = s2.Y;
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
  Integer left, top_, right, bottom_;
  if (crop) {
    left = x1;
    top_ = y1;
    right = x1 + s1.W;
    bottom_ = y1 + s1.H;
  } else {
    left = std::min(x1, x2);
    top_ = std::min(y1, y2);
    right = std::max(x1 + s1.W, x2 + s2.W);
    bottom_ = std::max(y1 + s1.H, y2 + s2.H);
  }
  const Integer dw = std::max(0, right - left), dh = std::max(0, bottom_ - top_);
  if (Dest->GetWidth() != dw || Dest->GetHeight() != dh || Dest->GetPixelFormat() != zv24RGB)
    Dest->Allocate(dw, dh, zv24RGB);
  TZVBitmap* destAlpha = Dest->GetAlphaChannel();
  destAlpha->Full = false;

  const Integer rowLen = std::max({s1.W, s2.W, 1});
  const std::vector<Byte> opaque(size_t(rowLen), 255), clear(size_t(rowLen), 0);
  const TRGB background = LayerColorToRGB(BackgroundColor);
  for (Integer y = top_; y < bottom_; ++y) {
    auto* out = static_cast<TRGB*>(Dest->GetScanline(y - top_));
    auto* outA = static_cast<Byte*>(destAlpha->GetScanline(y - top_));
    const Integer r1 = y - y1, r2 = y - y2, rm = y - my;
    const bool row1 = r1 >= 0 && r1 < s1.H, row2 = r2 >= 0 && r2 < s2.H;
    const TRGB* c1row = row1 ? static_cast<const TRGB*>(s1.P->GetScanline(r1)) : nullptr;
    const TRGB* c2row = row2 ? static_cast<const TRGB*>(s2.P->GetScanline(r2)) : nullptr;
    const Byte* a1row = row1 ? AlphaRow(s1, r1, opaque, clear) : nullptr;
    const Byte* a2row = row2 ? AlphaRow(s2, r2, opaque, clear) : nullptr;
    const Byte* mrow = mask && rm >= 0 && rm < mh ? static_cast<const Byte*>(mask->GetScanline(rm)) : nullptr;
    for (Integer x = left; x < right; ++x) {
      const Integer i1 = x - x1, i2 = x - x2, im = x - mx;
      const bool in1 = row1 && i1 >= 0 && i1 < s1.W;
      const bool in2 = row2 && i2 >= 0 && i2 < s2.W;
      const bool inMask = mrow && im >= 0 && im < mw;
      const Integer m = inMask ? mrow[im] : 0;
      TRGB& o = out[x - left];
      Byte& oa = outA[x - left];
      if (!in1 && !in2) {
        o = background;
        oa = 0;
      } else if (in1 && !in2) {
        o = c1row[i1];
        oa = Byte(Trunc(std::min<Integer>(a1row[i1], s1.T) * s1.O));
      } else if (!in1) {
        o = c2row[i2];
        if (!Mask) oa = Byte(Trunc(std::min<Integer>(a2row[i2], s2.T) * s2.O));
        else oa = inMask ? Byte(Trunc(std::min({Integer(a2row[i2]), m, s2.T}) * s2.O)) : 0;
      } else {
        const TRGB c1 = c1row[i1], c2 = c2row[i2];
        const double o1 = s1.O * std::min<Integer>(a1row[i1], s1.T) / 255;
        double o2;
        if (!Mask) o2 = s2.O * std::min<Integer>(a2row[i2], s2.T) / 255;
        else o2 = inMask ? s2.O * std::min({Integer(a2row[i2]), m, s2.T}) / 255 : 0;
        const double k = (1 - o2) * o1;
        const double a = o2 + k;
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
        oa = ClampByte(a * 255);
      }
    }
  }
  Dest->Changed();
  destAlpha->UpdateFullFlag();
  if (destAlpha->Full) Dest->RemoveAlphaChannel(false, clWhite);
}
