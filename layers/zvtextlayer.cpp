// The text layer: plain text laid out by DrawTextBox, formatted text (RTF) parsed and rendered
// by a hidden rich-text engine, the ruler's area text, its SVG element and its record part.
#include <algorithm>
#include <cmath>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvgdiplus.h"
#include "zvioparams.h"
#include "zvlayerdraw.h"
#include "zvlayerparts.h"
#include "zvrichtextbox.h"
#include "zvstreamrec.h"
#include "zvsvg.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace zvlayerparts;

TZVTextLayer::~TZVTextLayer() = default;

// Returns 0 when the ratio is not locked, and also for a ruler, whose box may take whatever
// proportions are being measured. A locked layer without a stored ratio falls back to that of its
// border shape.
double TZVTextLayer::DrawingAspectRatio() const {
  if (!FAspectRatioLocked || FIsRuler) return 0;
  return FLockedAspectRatio != 0 ? FLockedAspectRatio : GetShapeAspectRatio(FBorderShape);
}

// Besides returning the text, this refreshes FMeasuredArea from the same rectangle and units, so
// the number and the words agree. Without an owner the resolution stays 0 and the zoom 1; with an
// owner but no IO parameters only the zoom is known.
std::string TZVTextLayer::RulerText(const TRect& Area) {
  double dpiX = 0, dpiY = 0, zx = 1, zy = 1;
  if (FOwner) {
    if (TIOParams* p = FOwner->GetIOParams()) {
      dpiX = p->DpiX * FOwner->LayerMeasureScaleX();
      dpiY = p->DpiY * FOwner->LayerMeasureScaleY();
    }
    zx = FOwner->ZoomX() / 100;
    zy = FOwner->ZoomY() / 100;
  }
  const bool ellipse = FBorderShape == zvshEllipse;
  FMeasuredArea = MeasureArea(Area, FRulerUnits, ellipse, dpiX, dpiY, zx, zy);
  std::string text;
  MeasureAreaText(Area, FRulerUnits, ellipse, dpiX, dpiY, zx, zy, text);
  return text;
}

// Needed is the natural size a measuring pass found. A box of 100 x 50 that needs 120 x 8 becomes
// 120 x 10 when GrowOnly is 0, because 10 is the smallest side, and 120 x 50 otherwise, because no
// side may shrink.
void TZVTextLayer::ResizeToNeeded(const TSize& Needed, Integer GrowOnly) {
  double w = std::max(10, Needed.cx), h = std::max(10, Needed.cy);
  if (GrowOnly != 0) {
    w = std::max<double>(FWidth, Needed.cx);
    h = std::max<double>(FHeight, Needed.cy);
  }
  // An unchanged size returns before Changed, so fitting a box that already fits raises no change.
  if (w == FWidth && h == FHeight) return;
  FWidth = w;
  FHeight = h;
  Changed(true);
}

// A ruler is drawn plain even with formatting switched on, since its text is generated at drawing
// time and has no RTF. An empty FRichText also falls back to the plain drawing.
void TZVTextLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                                bool FitInBox, Byte DrawMode, Integer GrowOnly) {
  if (FEnableFormatting && !FRichText.empty() && !FIsRuler)
    DrawFormatted(Target, Width, Height, FastDrawing, UseAlpha, FitInBox, DrawMode, GrowOnly);
  else DrawPlain(Target, Width, Height, FastDrawing, UseAlpha, FitInBox, DrawMode, GrowOnly);
}

// Lays the text out in one pass that serves four purposes. Modes 2 and 3 measure on the shared 1 x
// 1 canvas and leave Target untouched: 2 then resizes the layer, 3 just refreshes the text origin
// and font height. The other modes draw and hand the surface over through Finish.
void TZVTextLayer::DrawPlain(TZVDrawTarget& Target, Integer Width, Integer Height, bool, bool UseAlpha, bool FitInBox,
                             Byte DrawMode, Integer GrowOnly) {
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  const bool measuring = DrawMode == 2 || DrawMode == 3;
  TZVCanvas* canvas = measuring ? MeasuringBitmap()->GetGdiPlusCanvas() : Target.Prepare(Width, Height, UseAlpha);
  if (!canvas) return;
  const TRect area = AreaFor(this, Width, Height, FitInBox);
  TZVTextBoxParams p;
  p.DrawMode = DrawMode;
  p.Points = &FDrawnPoints;
  p.Outline = &FDrawnOutline;
  p.AspectRatio = DrawingAspectRatio();
  // Box and text angles are rounded to whole degrees for drawing, so 12.4 is drawn as 12; the
  // stored angles keep their fractions.
  p.BoxAngle = double(Round(FBorderRotate));
  p.BorderShape = FBorderShape;
  p.AntiAlias = FAntiAlias;
  p.AutoSize = FAutoSize;
  p.VertMargin = FVertMargin;
  p.HorzMargin = FHorzMargin;
  p.FillOpacity = FFillOpacity;
  p.FillGradient = FFillGradient;
  p.FillColor2 = FFillColor2;
  p.FillColor = FFillColor;
  p.PenOpacity = FFillOpacity;
  p.BorderWidth = FBorderWidth;
  p.BorderColor = FBorderColor;
  p.AvailableWidth = 0;
  p.WordWrap = FWordWrap;
  p.TextOverflow = FTextOverflow;
  p.TextAngle = double(Round(FRotate));
  p.TextLayout = FTextLayout;
  p.TextAlignment = FTextAlignment;
  p.Font = FFont.get();
  // The measured area follows every plain drawing, in ruler mode its text is what is drawn.
  const std::string rulerText = RulerText(area);
  p.Text = FIsRuler ? rulerText : FText;
  // Scale of this drawing against the layer's own size: a 200 x 100 layer drawn at 400 x 200 gets
  // 2 on both axes. The tiny lower bound keeps a layer without width or height from dividing by
  // zero.
  p.ScaleY = Height / std::max(HeightD(), 1e-9);
  p.ScaleX = Width / std::max(WidthD(), 1e-9);
  p.Right = area.Right;
  p.Bottom = area.Bottom;
  DrawTextBox(canvas, area.Left, area.Top, p);
  FTextOrigin = TPoint{p.TextRect.Left, p.TextRect.Top};
  // The font height the drawing settled on (smaller when the text shrank to fit), in layer
  // pixels whatever the drawing's scale: the in-place editor zooms it itself.
  const double fontScale = std::min(p.ScaleX, p.ScaleY);
  // A drawn height of 30 at scale 1.5 is stored as 20. A scale of 0 keeps the drawn height rather
  // than dividing by it.
  FFontHeight = fontScale > 0 ? Integer(Round(p.FontHeight / fontScale)) : p.FontHeight;
  // The height belongs to the box as it was before fitting, so it is dropped before the layer
  // takes its new size.
  if (DrawMode == 2) {
    FFontHeight = 0;
    ResizeToNeeded(p.NaturalSize, GrowOnly);
    return;
  }
  // Prepare was not called in this mode, so there is no surface that Finish could hand over.
  if (DrawMode == 3) return;
  Target.Finish(this, UseAlpha);
}

// Runs a drawing in mode 2, which ends in ResizeToNeeded. The scratch bitmap merely satisfies the
// call, as measuring uses its own canvas.
void TZVTextLayer::SizeToFit(Integer GrowOnly) {
  DrawToBitmap(LayerScratchBitmapRef(), std::max(1, Width()), std::max(1, Height()), true, false, false, 2,
               GrowOnly);
}

// Renders a copy without disturbing the layer: the drawing overwrites FTextOrigin with values for
// the copy's size, so the old origin is put back afterwards. Dest keeps the pixel format it came
// with; a missing or formatless Dest ends as 24-bit RGB.
void TZVTextLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                bool FitInBox) {
  const TPoint origin = FTextOrigin;
  const TZVPixelFormat format = Dest && Dest->GetPixelFormat() != zvNone ? Dest->GetPixelFormat() : zv24RGB;
  DrawToBitmap(Dest, Width, Height, FastOf(FOwner), UseAlpha, FitInBox, 1);
  if (Dest && Dest->GetPixelFormat() != format) Dest->SetPixelFormat(format);
  FTextOrigin = origin;
}

// Emits the box first and the text after it, because SVG paints in document order and the text
// must lie on top. Formatted text turns in quarter steps, as in its drawing: an angle of 50 gives
// 90, one of 44 gives 0.
void TZVTextLayer::GetSVGElement(std::string& Text) {
  const Integer alpha = SVGAlpha(this);
  const Integer inset = FBorderColor != clZVNone ? FBorderWidth + 3 : 0;
  const double angle = FEnableFormatting ? double(Trunc((FRotate + 45) / 90) * 90) : FRotate;
  std::string text = FText;
  if (FIsRuler) {
    // Ruler text is measured on FClientRect, which has to be current before RulerText reads it.
    UpdateClientRect();
    text = RulerText(FClientRect);
  }
  Text.clear();
  WriteSVGShape(FBorderShape, PosX(), PosY(), Width(), Height(), FBorderWidth, FBorderColor, FFillColor,
                FBorderRotate, alpha, 0, Text);
  std::string t;
  WriteSVGText(text, FFont.get(), TRect{PosX(), PosY(), PosX() + Width(), PosY() + Height()}, FTextAlignment,
               FTextLayout, angle, inset, alpha, t);
  Text += t;
}

// Writes the fields in exactly the order and widths LoadFromStream reads them, in the newest
// layout. A new field needs a matching read there, guarded by a record version. The start position
// is taken before the common part because FinishRecord works on the whole record.
void TZVTextLayer::SaveToStream(TStream* Stream, bool, Integer) {
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  StreamWriteWideString(Stream, Utf8ToUtf16(FText));
  StreamWriteWideString(Stream, Utf8ToUtf16(FRichText));
  std::vector<Byte> b;
  LayerRecordPutU8(b, FEnableFormatting);
  LayerRecordPutU8(b, FBorderShape);
  // The font goes straight to the stream, so the bytes gathered so far must be written before it
  // and the buffer emptied for the rest.
  WriteBytes(Stream, b);
  StreamWriteFont(Stream, *FFont);
  b.clear();
  LayerRecordPutU8(b, FAutoSize);
  LayerRecordPutU8(b, FReadOnly);
  LayerRecordPutU8(b, FTextAlignment);
  LayerRecordPutU8(b, FTextLayout);
  LayerRecordPutU8(b, FWordWrap);
  LayerRecordPutF64(b, FHorzMargin);
  LayerRecordPutF64(b, FVertMargin);
  LayerRecordPutU8(b, FTextOverflow);
  LayerRecordPutU8(b, FIsRuler);
  LayerRecordPutU8(b, FRulerUnits);
  LayerRecordPutF64(b, FBorderRotate);
  WriteBytes(Stream, b);
  FinishRecord(Stream, start);
}

// Fields came in with later versions: rich text from 8006, wrapping, margins and ruler above 7999,
// border rotation above 8001. Apart from the rich text, which is cleared, a field the record lacks
// keeps the value the layer had.
void TZVTextLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  const Int64 start = Stream->Position();
  const Integer version = LoadCommonFromStream(Stream);
  // The strings and the font must end inside the record: the part is read from exactly the
  // bytes the record has left, and anything that claims more is a corrupted record.
  ReadKindPart(Stream, start, FRecordSize, [&](TZVLayerRecordReader& r, TStream* part) {
    FText = r.WideString("Text");
    if (version >= 8006) {
      FRichText = r.WideString("RichText");
      FEnableFormatting = r.U8("EnableFormatting") != 0;
    } else {
      FRichText.clear();
      FEnableFormatting = false;
    }
    FBorderShape = r.U8("BorderShape");
    StreamReadFont(part, *FFont);
    FAutoSize = r.U8("AutoSize") != 0;
    FReadOnly = r.U8("ReadOnly") != 0;
    FTextAlignment = r.U8("TextAlignment");
    FTextLayout = r.U8("TextLayout");
    if (version > 7999) {
      FWordWrap = r.U8("WordWrap") != 0;
      FHorzMargin = r.F64("HorzMargin");
      FVertMargin = r.F64("VertMargin");
      FTextOverflow = r.U8("TextOverflow");
      FIsRuler = r.U8("IsRuler") != 0;
      const Byte units = r.U8("RulerUnits");
      // A unit byte beyond the last known unit counts as pixels instead of being cast to an enum
      // value that does not exist.
      FRulerUnits = units <= zvuMiles ? TZVUnits(units) : zvuPixels;
    }
    if (version > 8001) FBorderRotate = r.F64("BorderRotate");
    for (double v : {FHorzMargin, FVertMargin, FBorderRotate})
      if (!std::isfinite(v)) throw EZVException(kCorrupted);
  });
  InvalidateCache();
  // The layer now equals its record, so loading does not count as a modification.
  FModified = false;
}

// ---------------------------------------------------------------------------------------------
// Formatted text

TZVRichTextBox* TZVTextLayer::EnsureRichTextBox() {
  // The engine is created on first need and then kept by the layer; SetRichText and DrawFormatted
  // both load their text into this one instance.
  if (!FRichTextBox) {
    FRichTextBox = std::make_unique<TZVRichTextBox>();
    FRichTextBox->SetWordWrap(false);
  }
  return FRichTextBox.get();
}

// The RTF becomes the master and FText is derived from it, so the plain text follows the formatted
// one. Assigning the same value does nothing.
void TZVTextLayer::SetRichText(const std::string& Value) {
  if (Value == FRichText) return;
  FRichText = Value;
  TZVRichTextBox* edit = EnsureRichTextBox();
  try {
    edit->SetRTFText(Value);
    // Reached only after a successful parse; a failing SetRTFText leaves FText as it was.
    FText = edit->Text();
  } catch (const EZVException&) {
    // Text that is not RTF keeps the plain text; the formatted drawing shows nothing of it.
    edit->Clear();
  }
  Changed(true);
  // With GrowOnly 0 the box may shrink as well as grow to the new text.
  if (FAutoSize) SizeToFit(0);
}

// Lays the text out upright and turns the finished bitmap, so rotation comes in quarter turns
// only. The box is drawn first, which also yields the text rectangle, and the engine then paints
// into that rectangle.
void TZVTextLayer::DrawFormatted(TZVDrawTarget& Target, Integer Width, Integer Height, bool, bool UseAlpha,
                                 bool FitInBox, Byte DrawMode, Integer GrowOnly) {
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  double turn = std::fmod(FRotate, 360.0);
  if (turn < 0) turn += 360;
  // Nearest quarter turn of the angle brought into 0..360: -90 becomes 270 and gives 3, while 350
  // gives 4. A 4 means upright, which is why later code takes it modulo 4 or lets it fall to a
  // default case.
  const Integer q = Integer(Trunc((turn + 45) / 90));
  double zx = Width / std::max(WidthD(), 1e-9), zy = Height / std::max(HeightD(), 1e-9);
  // The box is drawn upright and turned at the end.
  if (q == 1 || q == 3) {
    // A 100 x 40 layer turned by 90 degrees is laid out as 40 x 100, and the turn at the end
    // restores its proportions.
    std::swap(Width, Height);
    std::swap(zx, zy);
  }
  const bool measuring = DrawMode == 2 || DrawMode == 3;
  TZVCanvas* canvas = measuring ? MeasuringBitmap()->GetGdiPlusCanvas() : Target.Prepare(Width, Height, UseAlpha, q);
  if (!canvas) return;
  const TRect area = AreaFor(this, Width, Height, FitInBox);
  TZVRichTextBox* edit = EnsureRichTextBox();
  try {
    // The RTF is loaded again for each drawing. If it cannot be parsed, the engine is emptied so
    // that no earlier text shows.
    edit->SetRTFText(FRichText);
  } catch (const EZVException&) {
    edit->Clear();
  }
  TZVTextBoxParams p;
  p.DrawMode = DrawMode;
  p.Points = &FDrawnPoints;
  p.Outline = &FDrawnOutline;
  p.AspectRatio = DrawingAspectRatio();
  p.BorderShape = FBorderShape;
  p.AntiAlias = FAntiAlias;
  p.AutoSize = FAutoSize;
  p.VertMargin = FVertMargin;
  p.HorzMargin = FHorzMargin;
  p.FillOpacity = FFillOpacity;
  p.FillGradient = FFillGradient;
  p.FillColor2 = FFillColor2;
  p.FillColor = FFillColor;
  p.PenOpacity = FFillOpacity;
  p.BorderWidth = FBorderWidth;
  p.BorderColor = FBorderColor;
  p.TextLayout = FTextLayout;
  p.TextAlignment = FTextAlignment;
  p.ScaleY = zy;
  p.ScaleX = zx;
  p.Right = area.Right;
  p.Bottom = area.Bottom;
  DrawRichTextBox(canvas, area.Left, area.Top, p, edit, false);
  // Where the text starts once the box is turned.
  const TRect& r = p.TextRect;
  switch (q) {
    case 1: FTextOrigin = TPoint{r.Left, r.Bottom}; break;
    case 2: FTextOrigin = TPoint{r.Right, r.Bottom}; break;
    case 3: FTextOrigin = TPoint{r.Right, r.Top}; break;
    default: FTextOrigin = TPoint{r.Left, r.Top};
  }
  FFontHeight = edit->DefaultTextHeight();
  if (DrawMode == 2) {
    FFontHeight = 0;
    ResizeToNeeded(p.NaturalSize, GrowOnly);
    return;
  }
  if (DrawMode == 3) return;
  // The text goes onto the prepared surface, then the surface becomes Dest and is turned.
  const TRect target{Integer(Round(r.Left * zx)), Integer(Round(r.Top * zy)), Integer(Round(r.Right * zx)),
                     Integer(Round(r.Bottom * zy))};
  edit->DrawToDC(canvas->Canvas(), target, 0, 0, zx, zy);
  // The event is held back here and fired after the turn, so its handlers see the bitmap in its
  // final orientation. A false result means the drawing stays on the kept surface and Dest has
  // nothing to turn; Prepare rules that out for turned drawings.
  if (!Target.Finish(this, UseAlpha, false)) return;
  if (q % 4 != 0) Target.Dest()->Rotate(q * 90, 0, clWhite);
  FireBeforeDrawEvent(Target.Dest().get());
}
