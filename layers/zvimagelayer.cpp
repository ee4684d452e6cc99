// The image layer's own behaviour: creation from other layers, its bitmap's reset and crop, its
// rendering, its SVG element and its part of the layer record.
#include <algorithm>
#include <cstring>
#include "Canvas.h"
#include "Classes.h"
#include "zvbinary.h"
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvlayerparts.h"
#include "zvlayerstream.h"
#include "zvsvg.h"
#include "zvxBitmaps.h"
#include "zvxCopy.h"
#include "zvxLayers.h"

// Turns any layer into an image layer and keeps that layer's bitmap, size and position consistent
// while it is cropped, drawn, exported or streamed. A width or height of 0 stands for the bitmap's
// own size, so code that changes the bitmap must also settle those two fields and then report the
// change. Rendering works on a copy in the target, and copying to a bitmap goes through the same
// drawing path. Saving and loading share one byte layout, so the two must change together.
std::unique_ptr<TZVImageLayer> TZVImageLayer::CreateFromLayer(IZVLayerView* Owner, TZVLayer* Layer, double Scale,
                                                              bool CropToContent) {
  std::unique_ptr<TZVBitmap> bmp;
  Layer->CopyToBitmap(bmp, Integer(Trunc(Scale * Layer->WidthD())), Integer(Trunc(Scale * Layer->HeightD())), true,
                      false);
  if (!bmp) bmp = std::make_unique<TZVBitmap>();
  auto result = std::make_unique<TZVImageLayer>(Owner, bmp.release(), true);
  TZVImageLayer* l = result.get();
  // Assign comes before the lines below because they replace settings it may have brought over
  // from the source.
  l->Assign(Layer);
  l->FRotate = 0;
  l->FMaskInverted = false;
  // The copy already shows the source's inversion: the setter only records it on a mask.
  const bool inverted = Layer->MaskInverted();
  if (inverted && l->FIsMask) {
    l->FMaskInverted = true;
    l->Changed(true);
  }
  l->FBorderColor = clZVNone;
  if (Scale == 1) {
    l->RestoreSize();
  } else {
    // At another scale the bitmap has a different pixel count, but the layer keeps the source's
    // size: a layer 100 wide taken at scale 2 holds 200 pixels and still measures 100.
    l->FWidth = Layer->WidthD();
    l->FHeight = Layer->HeightD();
  }
  if (CropToContent) l->CropToContent();
  return result;
}

void TZVImageLayer::ResetBitmap(TColor Color, Integer Width, Integer Height) {
  // Sizes below 1 become 1, so a request for 0 by 0 still yields a one-pixel bitmap.
  FBitmap->AllocateFilled(std::max(1, Width), std::max(1, Height), Color, 255);
  FBitmap->RemoveAlphaChannel(false, Color);
  FWidth = 0;
  FHeight = 0;
  if (Width <= 1) FPosX = 1;
  if (Height <= 1) FPosY = 1;
  Changed(true);
}

bool TZVImageLayer::CropToContent() {
  TRect box;
  if (FBitmap->IsEmpty() || !ZVOpaqueBounds(FBitmap.get(), box)) return false;
  const Integer oldW = FBitmap->GetWidth(), oldH = FBitmap->GetHeight();
  // Layer units per bitmap pixel, taken before the crop while the old size still applies. A bitmap
  // 100 wide shown at 200 gives 2, so cutting 10 pixels on the left moves the layer by 20 and the
  // remaining content stays in place.
  const double fx = FWidth == 0 ? 1 : FWidth / oldW;
  const double fy = FHeight == 0 ? 1 : FHeight / oldH;
  ZVCrop(FBitmap.get(), box.Left, box.Top, box.Right, box.Bottom, clNone);
  FPosX += box.Left * fx;
  FPosY += box.Top * fy;
  // An explicit size shrinks in proportion: with 60 of 100 pixels left, a width of 200 becomes 60
  // * 200 / 100 = 120. A width of 0 stays 0 and follows the cropped bitmap.
  if (FWidth > 0) FWidth = double(FBitmap->GetWidth()) * FWidth / oldW;
  if (FHeight > 0) FHeight = double(FBitmap->GetHeight()) * FHeight / oldH;
  Changed(true);
  return true;
}

void TZVImageLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool, bool UseAlpha,
                                 bool FitInBox, Byte DrawMode, Integer) {
  // The bitmap is copied whole, whatever part is asked: the target then says it is whole.
  std::unique_ptr<TZVBitmap>& Dest = Target.Dest();
  if (DrawMode == 2 || DrawMode == 3) return;
  if (Width < 1) Width = OriginalWidth();
  if (Height < 1) Height = OriginalHeight();
  if (!Dest) PrepareRGBScratchBitmap(Dest, 1, 1, clWhite);
  if (FBitmap->IsEmpty()) {
    Dest->Allocate(0, 0, zv24RGB);
    return;
  }
  Dest->Assign(FBitmap.get());
  if (FitInBox) {
    TSize fit{};
    // The proportions come from the layer's displayed size, not from the bitmap's pixels. A layer
    // of 200 by 100 in a box of 100 by 100 is resampled to 100 by 50, then the bitmap is extended
    // to the full box.
    CalcFitSize(this->Width(), this->Height(), Width, Height, true, false, fit);
    const Integer fw = std::max(1, Integer(fit.cx)), fh = std::max(1, Integer(fit.cy));
    if (Dest->GetWidth() != fw || Dest->GetHeight() != fh) Dest->Resample(fw, fh, FResampleFilter, 0, false);
    // The alpha channel has to exist before the resize so that it is extended together with the
    // colours.
    if (UseAlpha) Dest->GetAlphaChannel();
    Dest->Resize(Width, Height, double(clWhite), 0, 1, 1);
  } else if (Dest->GetWidth() != Width || Dest->GetHeight() != Height) {
    Dest->Resample(Width, Height, FResampleFilter, 0, false);
  }
  if (!UseAlpha && Dest->HasAlphaChannel()) Dest->DetachAlphaChannel(false);
  // Fired last, so a handler gets the bitmap at its final size and with its final alpha state; the
  // early returns above skip it.
  FireBeforeDrawEvent(Dest.get());
}

void TZVImageLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                 bool FitInBox) {
  DrawToBitmap(Dest, Width, Height, FOwner ? FOwner->FastOutput() : false, UseAlpha, FitInBox, 1);
}

void TZVImageLayer::GetSVGElement(std::string& Text) {
  // A transparency other than 255 wins over the opacity. At 255 the opacity is converted instead,
  // so 0.5 gives 128.
  const Integer transparency = FTransparency == 255 ? Integer(Round(FOpacity * 255)) : FTransparency;
  TIOParams* params = FOwner ? FOwner->GetIOParams() : nullptr;
  const Integer format = params ? Integer(params->SVG_ImageCompression) : 8;
  WriteSVGImage(FBitmap.get(), format, PosX(), PosY(), Width(), Height(), FBorderWidth, FBorderColor, FRotate,
                transparency, Text);
}

// ---- record ----

namespace {
// Must match what SaveToStream writes ahead of the filter byte: 1 + 7 + 8 + 1 + 1 + 6 = 24.
constexpr Integer kMagnifyBlockSize = 24;
}

void TZVImageLayer::SaveToStream(TStream* Stream, bool SkipBitmap, Integer FormatCode) {
  if (FormatCode == 1) FormatCode = 8;
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  std::vector<Byte> b;
  b.reserve(40);
  LayerRecordPutU8(b, FMagnify.Enabled);
  // Padding puts the rate at offset 8, followed by the style at 16 and the source at 17, where
  // LoadFromStream picks them up.
  b.insert(b.end(), 7, 0);
  LayerRecordPutF64(b, FMagnify.Rate);
  LayerRecordPutU8(b, FMagnify.Style);
  LayerRecordPutU8(b, FMagnify.Source);
  b.insert(b.end(), 6, 0);
  LayerRecordPutU8(b, Byte(FResampleFilter));
  LayerRecordPutU8(b, FUseResampleFilter);
  // A bitmap of any real size is kept; only an empty one is left out.
  const bool hasBitmap = !SkipBitmap && !FBitmap->IsEmpty();
  LayerRecordPutU8(b, hasBitmap);
  // The format is written even without a bitmap, because the loader reads it in either case.
  LayerRecordPutI32(b, FormatCode);
  Stream->WriteBuffer(b.data(), Int64(b.size()));
  if (hasBitmap) {
    if (FormatCode == -1 || FormatCode == -2) SaveLayerImageBlock(Stream, FormatCode, FBitmap.get());
    else SaveLayerImageEncoded(Stream, FormatCode, FBitmap.get());
  }
  FinishRecord(Stream, start);
}

void TZVImageLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  const Int64 start = Stream->Position();
  LoadCommonFromStream(Stream);
  // The reader is bounded by the record's size, so it can only be set up after the common part has
  // been loaded.
  TZVLayerRecordReader r(Stream, start, start + FRecordSize);
  Byte m[kMagnifyBlockSize];
  r.Bytes(m, sizeof m, "magnifier");
  FMagnify.Enabled = m[0] != 0;
  const uint64_t rate = ZVLoadLE64(m + 8);
  std::memcpy(&FMagnify.Rate, &rate, 8);
  FMagnify.Style = m[16];
  FMagnify.Source = m[17];
  FResampleFilter = TResampleFilter(r.U8("ResampleFilter"));
  FUseResampleFilter = r.U8("UseResampleFilter") != 0;
  const bool hasBitmap = r.U8("HasBitmap") != 0;
  const Integer format = r.I32("FormatCode");
  if (hasBitmap) {
    if (format == -1 || format == -2) {
      const Integer len = r.Length("image block length", 1);
      LoadLayerImageBlock(r.Stream(), len, format, FBitmap.get());
    } else {
      // Encoded data has no length field read here; it is given all that is left of the record.
      LoadLayerImageEncoded(r.Stream(), r.Left(), format, FBitmap.get(), FIsMask);
    }
  }
  // Moves to the record's end however much was consumed, so the next record is read from its
  // proper start.
  Stream->SetPosition(start + FRecordSize);
  FModified = false;
  FBitmap->Modified = false;
}

void TZVImageLayer::DrawImageLayerBorder(TCanvas* Canvas, Integer PenWidth, Integer Left, Integer Top, Integer Width,
                                         Integer Height) {
  if (!Canvas || PenWidth < 1 || FBorderColor == clZVNone || Width < 1 || Height < 1) return;
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetColor(FBorderColor);
  Canvas->Pen()->SetWidth(PenWidth);
  Canvas->Brush()->SetStyle(bsClear);
  // The pen is centred on the outline, so each side moves in by half its width: pen 4, left 10 and
  // width 100 give 12 and 109.
  const Integer b = PenWidth / 2;
  Canvas->Rectangle(Left + b, Top + b, Left + Width - b + 1, Top + Height - b + 1);
}

bool TZVImageLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas) return false;
  double scale = 1;
  Integer margin = 0, ox = 0, oy = 0;
  GetPDFPlacement(scale, margin, ox, oy);
  TZVProgressRecord progress;
  // Positions are shifted and scaled before the unscaled margin is added: position 100, offset 20,
  // scale 0.5 and margin 30 give 90.
  canvas->DrawImage(Integer(Round(WidthD() * scale)), Integer(Round(HeightD() * scale)),
                    (PosXD() + ox) * scale + margin, (PosYD() + oy) * scale + margin, FBitmap.get(), FRotate, FOpacity,
                    FOwner->GetIOParams(), progress);
  return true;
}
