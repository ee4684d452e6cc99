// The six layer kinds: their defaults, kind properties, copies and exchanges.
#include <algorithm>
#include <cmath>
#include "Classes.h"
#include "radudizproc_colour.h"
#include "zvgeometry.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvrichtextbox.h"
#include "zvxLayers.h"

namespace {

// The fonts exchange their settings, each staying with the layer whose change event it calls.
void ExchangeFontSettings(TZVLayer* A, TFont& FontA, TZVLayer* B, TFont& FontB) {
  // Settings are copied through a temporary font instead of exchanging the font pointers, because
  // each font's OnChange lambda has captured its own layer. FontChanged returns at once while
  // FUpdating is set, so both layers are held in an update; otherwise an auto-sized layer could
  // refit itself while only half of its content has been exchanged.
  TFont keep;
  keep.Assign(FontA);
  A->BeginUpdate();
  B->BeginUpdate();
  FontA.Assign(FontB);
  FontB.Assign(keep);
  B->EndUpdate();
  A->EndUpdate();
}

// Negates the colours of a mask layer's bitmap in place.
void NegateLayerMask(TZVBitmap* Bitmap) {
  // A null or empty bitmap is left alone, so a mask layer may be inverted before it has any
  // pixels.
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // The whole bitmap is negated in place and no original is kept. A second call restores the first
  // state, so callers must call it exactly once for each real change of the inverted flag.
  ApplyNegative(Bitmap, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(), nullptr, nullptr);
  Bitmap->Changed();
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// TZVImageLayer

TZVImageLayer::TZVImageLayer(IZVLayerView* Owner, TZVBitmap* Source, bool Adopt) : TZVLayer(Owner) {
  // With Adopt set, the layer takes the Source object itself. Otherwise Source only serves as a
  // pattern for location, size and pixel format, and its pixels are not copied here. With a null
  // Source an empty bitmap is still made, because the size methods read FBitmap without a null
  // test.
  BeginUpdate();
  FKind = zvlkImage;
  // The pair (-1, -1) in the first corner marks that no rotated corners are known yet;
  // HasRotatedOutline tests for it.
  FRotatedCorners[0] = TPoint{-1, -1};
  if (Adopt && Source) {
    FBitmap.reset(Source);
  } else {
    FBitmap = std::make_unique<TZVBitmap>();
    if (Source) {
      if (Source->Location() == zvTBitmap) {
        FBitmap->SetLocation(zvTBitmap);
      } else {
        FBitmap->SetLocation(Source->Location());
      }
      FBitmap->Allocate(Source->GetWidth(), Source->GetHeight(), Source->GetPixelFormat());
    }
  }
  // Both branches end with a bitmap this layer must delete, so an adopted Source belongs to the
  // layer from here on.
  FOwnsBitmap = true;
  SetDefaults();
  EndUpdate();
}

TZVImageLayer::TZVImageLayer(IZVLayerView* Owner, Integer Width, Integer Height) : TZVImageLayer(Owner) {
  // The delegated constructor has already made an empty bitmap owned by the layer, so only its
  // size and format are left to set.
  FBitmap->Allocate(Width, Height, zv24RGB);
}

TZVImageLayer::~TZVImageLayer() {
  // A borrowed bitmap is released from the unique_ptr first, which would otherwise delete an
  // object that belongs to someone else.
  if (!FOwnsBitmap) (void)FBitmap.release();
}

void TZVImageLayer::SetLayerBitmap(TZVBitmap* Bitmap, bool Owned) {
  // Null does not clear the layer; it is ignored, so FBitmap stays usable. Passing the bitmap
  // already held changes only the ownership flag, because resetting a unique_ptr to its own
  // pointer would delete the bitmap and keep a dangling pointer.
  if (!Bitmap || Bitmap == FBitmap.get()) {
    if (Bitmap) FOwnsBitmap = Owned;
    return;
  }
  // This has to look at the old ownership flag, so it comes before FOwnsBitmap is overwritten.
  // Without the release, reset would delete a borrowed bitmap.
  if (!FOwnsBitmap) (void)FBitmap.release();
  FBitmap.reset(Bitmap);
  FOwnsBitmap = Owned;
  InvalidateCache();
}

void TZVImageLayer::SetKindDefaults() {
  FBorderColor = clZVNone;
  FBorderWidth = 1;
  FMagnify = TZVMagnify{};
  FResampleFilter = rfFastLinear;
  FUseResampleFilter = false;
}

// Zero means "as large as the bitmap" and is resolved when the size is read, so the layer follows
// a bitmap that is later exchanged for one of another size.
void TZVImageLayer::RestoreSize() {
  FWidth = 0;
  FHeight = 0;
}

// With a bitmap 640 pixels wide, a stored width of 0 reads as 640 and a stored width of 320 reads
// as 320.
double TZVImageLayer::WidthD() const { return FWidth == 0 ? FBitmap->GetWidth() : FWidth; }
double TZVImageLayer::HeightD() const { return FHeight == 0 ? FBitmap->GetHeight() : FHeight; }
Integer TZVImageLayer::OriginalWidth() const { return FBitmap->GetWidth(); }
Integer TZVImageLayer::OriginalHeight() const { return FBitmap->GetHeight(); }

double TZVImageLayer::PreferredAspectRatio() const {
  // A magnifying layer has no ratio to keep; 0 says so, as it does for a text layer whose ratio is
  // unlocked.
  if (FMagnify.Enabled) return 0;
  return double(Width()) / Height();
}

// An image's mask is the layer directly above it in index order. In a view of four layers, an
// image at index 2 finds a mask at 3, while an image at index 3 has no following layer and gets
// -1. A layer that is not in the list gets -1 as well.
Integer TZVImageLayer::GetMaskLayerIndex() const {
  const Integer i = GetIndex();
  if (i < 0 || i + 1 >= FOwner->GetLayerCount()) return -1;
  TZVLayer* next = FOwner->GetLayer(i + 1);
  return next && next->IsMask() ? i + 1 : -1;
}

bool TZVImageLayer::HasRotatedOutline() const {
  // A rotation alone is not enough: the corners must also have been filled in, which the (-1, -1)
  // mark of the constructor rules out.
  return FRotate != 0 && !FBitmap->IsEmpty() && !(FRotatedCorners[0].X == -1 && FRotatedCorners[0].Y == -1);
}

void TZVImageLayer::SetMaskInverted(bool Value) {
  // Only a mask can be inverted, so for other layers the flag is forced to false and the pixels
  // stay untouched.
  if (!FIsMask) Value = false;
  const bool changed = Value != FMaskInverted;
  FMaskInverted = Value;
  // The pixels are negated only when the flag really flips. Setting true twice would otherwise
  // negate twice and bring back the picture that was not inverted.
  if (changed && FIsMask) NegateLayerMask(FBitmap.get());
  Changed(true);
}

void TZVImageLayer::SetAlphaEdgeFeathering(Integer Value) {
  FAlphaEdgeFeathering = Value;
  FBitmap->GetAlphaChannel();
  Changed(false);
}

bool TZVImageLayer::SupportsFeature(Integer Code) const {
  if (Code == 0 || Code == 3 || Code == 4) return true;
  // Code 8 holds while the layer's proportions differ from those of its bitmap: a 200 x 100 bitmap
  // has ratio 2, and a layer stretched to 300 x 100 has ratio 3. An empty bitmap has no ratio to
  // compare with, and the size test also prevents a division by zero.
  if (Code == 8) {
    const Integer bw = FBitmap->GetWidth(), bh = FBitmap->GetHeight();
    return bw > 0 && bh > 0 && AspectRatioDiffers(WidthD() / HeightD(), double(bw) / bh);
  }
  return false;
}

void TZVImageLayer::AssignContent(TZVLayer* Source) {
  auto* s = dynamic_cast<TZVImageLayer*>(Source);
  if (!s) return;
  // The content goes into this layer's existing bitmap object, so its ownership flag and any
  // pointer to that object held elsewhere stay valid. SwapContent, in contrast, exchanges the
  // objects themselves.
  FBitmap->Assign(s->FBitmap.get());
  FMagnify = s->FMagnify;
  FResampleFilter = s->FResampleFilter;
  FUseResampleFilter = s->FUseResampleFilter;
}

void TZVImageLayer::SwapContent(TZVLayer* Other) {
  // The cast is unchecked: Other must be an image layer, whereas AssignContent quietly ignores a
  // source of another kind.
  auto* o = static_cast<TZVImageLayer*>(Other);
  // Both pointers are noted before the swap, since afterwards each layer holds the other's bitmap.
  // The ownership flags must travel with the bitmaps, or a borrowed one would be deleted and an
  // owned one leaked.
  TZVBitmap* mine = FBitmap.get();
  TZVBitmap* theirs = o->FBitmap.get();
  std::swap(FBitmap, o->FBitmap);
  std::swap(FOwnsBitmap, o->FOwnsBitmap);
  std::swap(FRotatedCorners, o->FRotatedCorners);
  // The view's current bitmap is the current image layer's: it moves with the exchange.
  for (IZVLayerView* view : {FOwner, o->FOwner == FOwner ? nullptr : o->FOwner}) {
    // When both layers share a view, the second entry is null and is skipped. A second pass over
    // the same view would find the bitmap just set and switch it back.
    if (!view) continue;
    if (view->GetCurrentBitmap() == mine)
      view->SetCurrentBitmap(theirs);
    else if (view->GetCurrentBitmap() == theirs)
      view->SetCurrentBitmap(mine);
  }
}

// ---------------------------------------------------------------------------------------------
// The drawn kinds

// ---- shape ----

TZVShapeLayer::TZVShapeLayer(IZVLayerView* Owner) : TZVLayer(Owner) {
  BeginUpdate();
  FKind = zvlkShape;
  SetDefaults();
  FWidth = 100;
  FHeight = 100;
  EndUpdate();
}

void TZVShapeLayer::SetKindDefaults() {
  FBorderColor = clBlack;
  FBorderWidth = 1;
  // TColor keeps red in its lowest byte, so this value is pure red.
  FFillColor = 0x0000FF;
  FFillColor2 = clZVNone;
  FFillGradient = 1;
  FShape = GetGlobalSettings()->DefaultLayerShape;
  FShapeModifier = 0;
}

void TZVShapeLayer::SetShape(Byte Value) {
  FShape = Value;
  Changed(true);
}

void TZVShapeLayer::SetShapeModifier(Integer Value) {
  FShapeModifier = Value;
  Changed(true);
}

bool TZVShapeLayer::SupportsFeature(Integer Code) const {
  switch (Code) {
    case 0: case 1: case 2: case 3: case 7: return true;
    case 8: {
      // The lower limit on the height keeps a layer of zero height from dividing by zero.
      const double r = WidthD() / std::max(HeightD(), 1e-9);
      // A locked ratio takes precedence over the one belonging to the shape. Locked at 1, a 200 x
      // 100 layer compares 2 with 1 and reports a difference. Without a lock the shape's own ratio
      // counts, and 0 there means that the shape has none.
      if (FLockedAspectRatio != 0) return AspectRatioDiffers(r, FLockedAspectRatio);
      const double d = GetShapeAspectRatio(FShape);
      return d != 0 && AspectRatioDiffers(r, d);
    }
    default: return false;
  }
}

void TZVShapeLayer::AssignContent(TZVLayer* Source) {
  if (auto* s = dynamic_cast<TZVShapeLayer*>(Source)) {
    FShape = s->FShape;
    FShapeModifier = s->FShapeModifier;
  }
}

void TZVShapeLayer::SwapContent(TZVLayer* Other) {
  auto* o = static_cast<TZVShapeLayer*>(Other);
  std::swap(FShape, o->FShape);
  std::swap(FShapeModifier, o->FShapeModifier);
}

// ---- line ----

TZVLineLayer::TZVLineLayer(IZVLayerView* Owner) : TZVLayer(Owner), FFont(std::make_unique<TFont>()) {
  BeginUpdate();
  FKind = zvlkLine;
  // The handler captures this layer, which is why the font object must stay with it when contents
  // are exchanged. It is set inside the update, so that the font reset done with the defaults does
  // not refit a half-built layer.
  FFont->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
  SetDefaults();
  // This follows SetDefaults so that a new line measures in pixels, whatever DefaultRulerUnits
  // SetKindDefaults has taken from the settings.
  FRulerUnits = zvuPixels;
  FWidth = 100;
  FHeight = 100;
  FStartPoint = FEndPoint = TZVDPoint{};
  FLabelRect = TRect{0, 0, 0, 0};
  // A new line is no change to anyone: it fits its box before it is seen.
  SizeToFit();
  EndUpdate();
}

void TZVLineLayer::SetKindDefaults() {
  FBorderColor = clBlack;
  FBorderWidth = 1;
  FFillColor = clWhite;
  FFillColor2 = clZVNone;
  FFillGradient = 1;
  FLineColor = clBlack;
  FLineWidth = 1;
  FLineFillColor = clWhite;
  ResetLayerFont(FFont.get(), 12);
  FLabelText.clear();
  FLabelAlignment = 2;
  FLabelPosition = 2;
  FBorderShape = zvshRectangle;
  FReadOnly = false;
  FTextOverflow = 0;
  FHorzMargin = FVertMargin = 0;
  FLineStartShape = FLineEndShape = 0;
  FLineShapeSize = 20;
  FIsRuler = false;
  FRulerUnits = GetGlobalSettings()->DefaultRulerUnits;
}

// The general border and fill setters drive the label box and the line together.
// SetLabelBorderColor, SetLabelBorderWidth and SetLabelFillColor change the box alone, so a caller
// that wants different looks must call those after the general ones.
void TZVLineLayer::SetBorderColor(TColor Value) {
  FBorderColor = Value;
  FLineColor = Value;
  Changed(true);
}
void TZVLineLayer::SetBorderWidth(Integer Value) {
  FBorderWidth = Value;
  FLineWidth = Value;
  Changed(true);
}
void TZVLineLayer::SetFillColor(TColor Value) {
  FFillColor = Value;
  FLineFillColor = Value;
  Changed(true);
}

// Used by setters whose value alters the room the line needs, such as label text, end shapes and
// their size. The change is reported first, then an auto-sized layer refits its box.
void TZVLineLayer::ChangedAndFit(bool Invalidate) {
  Changed(Invalidate);
  if (FAutoSize) SizeToFit();
}

void TZVLineLayer::SetLabelText(const std::string& Value) {
  // An equal value returns before any notification, so repeated assignments cost no redraw and no
  // refit.
  if (Value == FLabelText) return;
  FLabelText = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetLineStartShape(Byte Value) {
  if (Value == FLineStartShape) return;
  FLineStartShape = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetLineEndShape(Byte Value) {
  if (Value == FLineEndShape) return;
  FLineEndShape = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetLineShapeSize(Integer Value) {
  if (Value == FLineShapeSize) return;
  FLineShapeSize = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetLabelPosition(Byte Value) {
  if (Value == FLabelPosition) return;
  FLabelPosition = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetIsRuler(bool Value) {
  if (Value == FIsRuler) return;
  FIsRuler = Value;
  ChangedAndFit(true);
}
void TZVLineLayer::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Changed(false);
  // Turning the option on fits the box at once; turning it off keeps the box as it is.
  if (Value) SizeToFit();
}
void TZVLineLayer::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Changed(false);
}
void TZVLineLayer::SetRulerUnits(TZVUnits Value) {
  if (Value == FRulerUnits) return;
  FRulerUnits = Value;
  Changed(true);
}
void TZVLineLayer::SetBorderShape(Byte Value) {
  FBorderShape = Value;
  Changed(true);
}
void TZVLineLayer::SetLabelAlignment(Byte Value) {
  FLabelAlignment = Value;
  Changed(true);
}
void TZVLineLayer::SetTextOverflow(Byte Value) {
  FTextOverflow = Value;
  Changed(true);
}
void TZVLineLayer::SetMargins(double Horz, double Vert) {
  FHorzMargin = Horz;
  FVertMargin = Vert;
  Changed(true);
}

void TZVLineLayer::SetLabelBorderColor(TColor Value) {
  FBorderColor = Value;
  Changed(true);
}
void TZVLineLayer::SetLabelBorderWidth(Integer Value) {
  FBorderWidth = Value;
  Changed(true);
}
void TZVLineLayer::SetLabelFillColor(TColor Value) {
  FFillColor = Value;
  Changed(true);
}

void TZVLineLayer::FontChanged(TObject*) {
  // Font changes made during an update are dropped here, not queued. Code that changes the font
  // inside an update has to see to the refit itself, as the constructor does.
  if (FUpdating) return;
  ChangedAndFit(true);
}

void TZVLineLayer::Rotated() {
  if (FAutoSize) SizeToFit();
}

bool TZVLineLayer::HasLabelBox() const {
  // A ruler has a label even when FLabelText is empty, because its text comes from the
  // measurement. Only positions 1 and 2 give the label a box: a ruler at position 2 has one, the
  // same ruler at position 0 has none.
  return (FIsRuler || !FLabelText.empty()) && (FLabelPosition == 1 || FLabelPosition == 2);
}

bool TZVLineLayer::SupportsFeature(Integer Code) const {
  // The rectangle starts as all zeros, which counts as empty, so codes 5 and 9 are refused until a
  // label has been placed.
  const bool labelRect = !(FLabelRect.Right <= FLabelRect.Left || FLabelRect.Bottom <= FLabelRect.Top);
  // End shapes 1 to 3 and 5 have an area to fill, so code 1 applies to a line that has one of them
  // even without a label box.
  auto filled = [](Byte s) { return (s >= 1 && s <= 3) || s == 5; };
  switch (Code) {
    case 0: case 3: case 6: return true;
    case 1: return HasLabelBox() || filled(FLineStartShape) || filled(FLineEndShape);
    case 2: case 7: return HasLabelBox();
    case 5: return !FReadOnly && !FIsRuler && labelRect;
    case 9: return labelRect;
    default: return false;
  }
}

void TZVLineLayer::AssignContent(TZVLayer* Source) {
  auto* s = dynamic_cast<TZVLineLayer*>(Source);
  if (!s) return;
  // Besides the settings, the results of the last drawing are copied, such as lengths, end points
  // and label rectangle, so that the copy has usable geometry before it is drawn itself. A field
  // added to the class has to be entered both here and in SwapContent.
  FFont->Assign(*s->FFont);
  FLabelText = s->FLabelText;
  FLineStartShape = s->FLineStartShape;
  FLineEndShape = s->FLineEndShape;
  FLineShapeSize = s->FLineShapeSize;
  FLabelPosition = s->FLabelPosition;
  FAutoSize = s->FAutoSize;
  FBorderShape = s->FBorderShape;
  FLabelAlignment = s->FLabelAlignment;
  FReadOnly = s->FReadOnly;
  FTextOverflow = s->FTextOverflow;
  FLineColor = s->FLineColor;
  FLineWidth = s->FLineWidth;
  FLineFillColor = s->FLineFillColor;
  FHorzMargin = s->FHorzMargin;
  FVertMargin = s->FVertMargin;
  FIsRuler = s->FIsRuler;
  FRulerUnits = s->FRulerUnits;
  FMeasuredLength = s->FMeasuredLength;
  FCurrentLength = s->FCurrentLength;
  FLineLength = s->FLineLength;
  FStartPoint = s->FStartPoint;
  FEndPoint = s->FEndPoint;
  FLabelRect = s->FLabelRect;
  FLabelPoint = s->FLabelPoint;
  FLabelFontHeight = s->FLabelFontHeight;
  FStartGeometry = s->FStartGeometry;
  FEndGeometry = s->FEndGeometry;
  CopyDPointBuffer(FDrawnPoints, s->FDrawnPoints);
}

void TZVLineLayer::SwapContent(TZVLayer* Other) {
  // Other must be a line layer; the cast does not check it. The fonts exchange their contents
  // while everything else is swapped, and the font of each layer stays in place with its handler.
  auto* o = static_cast<TZVLineLayer*>(Other);
  ExchangeFontSettings(this, *FFont, o, *o->FFont);
  std::swap(FLabelText, o->FLabelText);
  std::swap(FLineStartShape, o->FLineStartShape);
  std::swap(FLineEndShape, o->FLineEndShape);
  std::swap(FLineShapeSize, o->FLineShapeSize);
  std::swap(FLabelPosition, o->FLabelPosition);
  std::swap(FAutoSize, o->FAutoSize);
  std::swap(FBorderShape, o->FBorderShape);
  std::swap(FLabelAlignment, o->FLabelAlignment);
  std::swap(FReadOnly, o->FReadOnly);
  std::swap(FTextOverflow, o->FTextOverflow);
  std::swap(FLineColor, o->FLineColor);
  std::swap(FLineWidth, o->FLineWidth);
  std::swap(FLineFillColor, o->FLineFillColor);
  std::swap(FHorzMargin, o->FHorzMargin);
  std::swap(FVertMargin, o->FVertMargin);
  std::swap(FIsRuler, o->FIsRuler);
  std::swap(FRulerUnits, o->FRulerUnits);
  std::swap(FMeasuredLength, o->FMeasuredLength);
  std::swap(FCurrentLength, o->FCurrentLength);
  std::swap(FLineLength, o->FLineLength);
  std::swap(FStartPoint, o->FStartPoint);
  std::swap(FEndPoint, o->FEndPoint);
  std::swap(FLabelRect, o->FLabelRect);
  std::swap(FLabelPoint, o->FLabelPoint);
  std::swap(FLabelFontHeight, o->FLabelFontHeight);
  std::swap(FStartGeometry, o->FStartGeometry);
  std::swap(FEndGeometry, o->FEndGeometry);
  std::swap(FDrawnPoints, o->FDrawnPoints);
}

// ---- polyline ----

TZVPolylineLayer::TZVPolylineLayer(IZVLayerView* Owner) : TZVLayer(Owner) {
  BeginUpdate();
  FKind = zvlkPolyline;
  SetDefaults();
  FWidth = 100;
  FHeight = 100;
  EndUpdate();
}

TZVPolylineLayer::~TZVPolylineLayer() { FreeDPointBuffer(FPoints); }

void TZVPolylineLayer::SetKindDefaults() {
  FBorderColor = clBlack;
  FBorderWidth = 1;
  FFillColor = clWhite;
  FFillColor2 = clZVNone;
  FFillGradient = 1;
  FPolylineClosed = false;
  FAutoSize = true;
  // Going back to the defaults also drops all points, so it empties an existing polyline.
  FreeDPointBuffer(FPoints);
}

TZVDPoint TZVPolylineLayer::GetPointD(Integer Index, TZVPointBase Base) const {
  // A bad index gives (-1, -1) instead of an exception, unlike GetPoint of the angle layer. Points
  // are stored in bitmap coordinates and converted only on the way out.
  if (Index < 0 || Index >= FPoints.Count) return TZVDPoint{-1, -1};
  TZVDPoint p = FPoints[Index];
  ConvertPointBase(p.X, p.Y, zvpbBitmap, Base);
  return p;
}

void TZVPolylineLayer::GetPointsD(TZVDPointArray& Points, TZVPointBase Base) const {
  Points.resize(size_t(FPoints.Count));
  for (Integer i = 0; i < FPoints.Count; ++i) Points[size_t(i)] = GetPointD(i, Base);
}

void TZVPolylineLayer::SetPointsD(const TZVDPointArray& Points, TZVPointBase Base, Integer Count) {
  // Count is limited to what the array holds: 5 with three points becomes 3, and a negative count
  // becomes 0, which empties the polyline.
  Count = std::clamp<Integer>(Count, 0, Integer(Points.size()));
  SetDPointBufferCount(FPoints, Count);
  for (Integer i = 0; i < Count; ++i) {
    TZVDPoint p = Points[size_t(i)];
    if (Base != zvpbBitmap) ConvertPointBase(p.X, p.Y, Base, zvpbBitmap);
    FPoints[i] = p;
  }
  // This records that the points were edited, not the box; SizeChanging sets FBoxChanged for the
  // opposite case.
  FPointsChanged = true;
  Changed(true);
}

void TZVPolylineLayer::SetPointsN(const TPoint* Points, TZVPointBase Base, Integer N) {
  TZVDPointArray kept;
  for (Integer i = 0; i < N; ++i) {
    const TZVDPoint p{double(Points[i].X), double(Points[i].Y)};
    // Only direct repeats are dropped, compared before conversion. (0,0), (0,0), (5,5), (0,0)
    // becomes (0,0), (5,5), (0,0), so a path may still return to an earlier point. The array must
    // hold at least N points.
    if (!kept.empty() && kept.back() == p) continue;
    kept.push_back(p);
  }
  SetPointsD(kept, Base, Integer(kept.size()));
}

void TZVPolylineLayer::SetPoint(Integer Index, double X, double Y, TZVPointBase Base, bool Snap) {
  if (Index < 0 || Index >= FPoints.Count) return;
  TZVDPoint p{X, Y};
  ConvertPointBase(p.X, p.Y, Base, zvpbBitmap);
  // The new point is snapped relative to the one before it, so the first point is never snapped.
  // The conversion has to come first, because the neighbour is stored in bitmap coordinates.
  if (Snap && Index > 0) SnapPointToAngleStep(FPoints[Index - 1], p);
  FPoints[Index] = p;
  FPointsChanged = true;
  Changed(true);
}

void TZVPolylineLayer::MovedBy(double Dx, double Dy, double, double) {
  for (Integer i = 0; i < FPoints.Count; ++i) {
    // The points are absolute, so they must move along with the box. Neither change flag is set,
    // since the shape and its place inside the box stay the same.
    FPoints[i].X += Dx;
    FPoints[i].Y += Dy;
  }
}

void TZVPolylineLayer::SizeChanging(bool Horizontal, double&) {
  double& v = Horizontal ? FWidth : FHeight;
  // The side may not become smaller than the border: a border of 10 with a width of 4 gives a
  // width of 10.
  v = std::max<double>(v, FBorderWidth);
  FBoxChanged = true;
}

bool TZVPolylineLayer::SupportsFeature(Integer Code) const {
  switch (Code) {
    case 0: case 3: case 6: return true;
    case 1: case 2: return FPolylineClosed;
    case 8:
      return FLockedAspectRatio != 0 && AspectRatioDiffers(WidthD() / std::max(HeightD(), 1e-9), FLockedAspectRatio);
    default: return false;
  }
}

void TZVPolylineLayer::TakeOutline(Integer Shape, Integer Modifier) {
  TZVShapePoints pts;
  Integer n = 0;
  // The outline is generated in a 1000 x 1000 square and then read as layer coordinates, where
  // 1000 spans the full side, so 500 is the middle at any size. The real ratio is passed along as
  // well, with the height held to at least 1 against a division by zero.
  GetShapePolygon(pts, n, Shape, 0, 0, 1000, 1000, 0, false, Modifier, WidthD() / std::max(HeightD(), 1.0));
  TZVDPointArray d(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    d[size_t(i)] = TZVDPoint{double(pts[size_t(i)].X), double(pts[size_t(i)].Y)};
    ConvertPointBase(d[size_t(i)].X, d[size_t(i)].Y, zvpbLayer, zvpbBitmap);
  }
  // FPoints is replaced only after every point has been converted, so no conversion runs against a
  // half-replaced list.
  SetDPointBufferCount(FPoints, n);
  for (Integer i = 0; i < n; ++i) FPoints[i] = d[size_t(i)];
  FPolylineClosed = true;  // an outline is a closed figure
  FPointsChanged = true;
}

void TZVPolylineLayer::AssignContent(TZVLayer* Source) {
  if (auto* s = dynamic_cast<TZVPolylineLayer*>(Source)) {
    // The points are copied into this layer's own buffer, since the destructor frees it by hand
    // and two layers must not share one.
    CopyDPointBuffer(FPoints, s->FPoints);
    FPolylineClosed = s->FPolylineClosed;
    FAutoSize = s->FAutoSize;
    FPointsChanged = s->FPointsChanged;
    FBoxChanged = s->FBoxChanged;
  } else if (auto* l = dynamic_cast<TZVLineLayer*>(Source)) {
    const Integer n = l->GetEditPointCount();
    SetDPointBufferCount(FPoints, n);
    for (Integer i = 0; i < n; ++i) {
      // A line has no point list to copy, so its edit points are taken from their client
      // positions. These are whole pixels, so the result is only as fine as the current zoom
      // allows.
      const TPoint c = l->GetEditPointClientPos(i);
      TZVDPoint p{double(c.X), double(c.Y)};
      ConvertPointBase(p.X, p.Y, zvpbClient, zvpbBitmap);
      FPoints[i] = p;
    }
    // The points were taken where the line stands on screen, so its rotation is already in them;
    // keeping the angle would turn them a second time.
    FRotate = 0;
    FPolylineClosed = false;
    FPointsChanged = true;
  } else if (auto* sh = dynamic_cast<TZVShapeLayer*>(Source)) {
    TakeOutline(sh->Shape(), sh->ShapeModifier());
  } else if (auto* t = dynamic_cast<TZVTextLayer*>(Source)) {
    // Only the frame of the text becomes the outline; the text itself is not carried over.
    TakeOutline(t->BorderShape(), 0);
  }
}

void TZVPolylineLayer::SwapContent(TZVLayer* Other) {
  auto* o = static_cast<TZVPolylineLayer*>(Other);
  // The buffers change places whole, so each is still freed exactly once.
  std::swap(FPoints, o->FPoints);
  std::swap(FPolylineClosed, o->FPolylineClosed);
  std::swap(FAutoSize, o->FAutoSize);
  std::swap(FPointsChanged, o->FPointsChanged);
  std::swap(FBoxChanged, o->FBoxChanged);
  std::swap(FDrawnPoints, o->FDrawnPoints);
}

// ---- angle ----

TZVAngleLayer::TZVAngleLayer(IZVLayerView* Owner) : TZVLayer(Owner), FFont(std::make_unique<TFont>()) {
  BeginUpdate();
  FKind = zvlkAngle;
  FFont->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
  SetDefaults();
  // The label margins are known from the start, so that placing the layer places it for good.
  UpdateBounds();
  EndUpdate();
}

void TZVAngleLayer::SetKindDefaults() {
  FBorderColor = clBlack;
  FBorderWidth = 1;
  ResetLayerFont(FFont.get(), 12);
  // Points are in layer units, 1000 to a side of the arms' box. These run from the top left corner
  // down to the bottom left and across to the bottom right, a right angle whose vertex is index 1.
  FPoints = {TPoint{0, 0}, TPoint{0, 1000}, TPoint{1000, 1000}};
  FLabelText = "%s\xC2\xB0";  // the degree sign
  FAngleMode = 0;
  FDecimalPlaces = 1;
  FArmLength[0] = FArmLength[1] = 0;
  // MinX and MinY are the position of the arms' box, but MaxX and MaxY hold its width and height,
  // as SizeChanging and PreferredAspectRatio use them. The margins around it make room for the
  // label and are not part of it.
  FBox = TZVDRect{0, 0, 100, 100};
  FMargins.fill(0);
  FRelayout = true;
  FAppliedRotation = 0;
  FWidth = 100;
  FHeight = 100;
  FAspectRatioLocked = true;
  FLockedAspectRatio = 1;
}

void TZVAngleLayer::FontChanged(TObject*) {
  if (FUpdating) return;
  FRelayout = true;
  Changed(true);
}

void TZVAngleLayer::SetLabelText(const std::string& Value) {
  FLabelText = Value;
  FRelayout = true;
  Changed(true);
}

void TZVAngleLayer::SetDecimalPlaces(Integer Value) {
  if (Value == FDecimalPlaces) return;
  FDecimalPlaces = Value;
  // The number of decimals changes the width of the label and with it the margins, so the layout
  // must be worked out again.
  FRelayout = true;
  Changed(true);
}

void TZVAngleLayer::SetAngleMode(Byte Value) {
  if (Value == FAngleMode) return;
  FAngleMode = Value;
  Changed(true);
}

TPoint TZVAngleLayer::GetPoint(Integer Index) const {
  if (Index < 0 || Index > 2) throw EZVException("Invalid object index");
  return FPoints[size_t(Index)];
}

TZVDPoint TZVAngleLayer::GetPointD(Integer Index, TZVPointBase Base) const {
  const TPoint p = GetPoint(Index);
  double x = p.X, y = p.Y;
  // The conversion is given the arms' box instead of the whole layer, because the points are
  // relative to the area inside the label margins.
  ConvertPointBase(x, y, zvpbLayer, Base, FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY);
  return TZVDPoint{x, y};
}

void TZVAngleLayer::SetPoints(const std::vector<TPoint>& Points, TZVPointBase Base) {
  // The array always has three entries; a shorter angle is passed by giving the unused ones an X
  // below -999999.
  if (Points.size() != 3) throw EZVException("Invalid Points array size");
  for (size_t i = 0; i < 3; ++i) {
    // The mark is tested before the conversion, which would shift it to some ordinary value. It is
    // stored in one uniform form.
    if (Points[i].X < -999999) {
      FPoints[i] = TPoint{-1000000, -1000000};
      continue;
    }
    double x = Points[i].X, y = Points[i].Y;
    ConvertPointBase(x, y, Base, zvpbLayer, FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY);
    // Stored points are whole layer units: in a box 200 pixels wide, one unit is 0.2 pixels.
    FPoints[i] = TPoint{Integer(Round(x)), Integer(Round(y))};
  }
  FRelayout = true;
  FArmLength[0] = FArmLength[1] = 0;
  Changed(true);
}

Integer TZVAngleLayer::GetPointCount() const {
  Integer n = 0;
  while (n < 3 && FPoints[size_t(n)].X >= -999999) ++n;
  // Counting stops at the first missing point, so with only points 0 and 2 set the result is 1.
  return n;
}

void TZVAngleLayer::ClearPoints() {
  for (TPoint& p : FPoints) p = TPoint{-1000000, -1000000};
  FArmLength[0] = FArmLength[1] = 0;
  FRelayout = true;
  Changed(true);
}

double TZVAngleLayer::PreferredAspectRatio() const { return FBox.MaxY != 0 ? FBox.MaxX / FBox.MaxY : 0; }

bool TZVAngleLayer::SupportsFeature(Integer Code) const {
  return Code == 0 || Code == 3 || Code == 6 || Code == 9;
}

void TZVAngleLayer::MovedBy(double, double, double NewX, double NewY) {
  // The box is placed from the new corner and the margin, not by adding the offset: a corner at 50
  // with a left margin of 12 gives 62. Repeated moves therefore cannot build up an error.
  FBox.MinX = FMargins[0] + NewX;
  FBox.MinY = FMargins[1] + NewY;
  FRelayout = true;
}

void TZVAngleLayer::SizeChanging(bool Horizontal, double& Value) {
  // The margins must be up to date before they are subtracted. A width of 120 with margins of 10
  // and 15 leaves 95 for the arms; a width of 20 would leave -5 and is raised to 1, which also
  // keeps the ratio's divisor from becoming zero.
  UpdateBounds();
  if (Horizontal)
    FBox.MaxX = std::max(1.0, Value - FMargins[0] - FMargins[2]);
  else
    FBox.MaxY = std::max(1.0, Value - FMargins[1] - FMargins[3]);
  FRelayout = true;
}

void TZVAngleLayer::Rotated() {
  // Both arms turn about the vertex by the change since the last applied rotation.
  const double turn = FRotate - FAppliedRotation;
  // The stored points already contain the earlier rotation, so going from 30 to 45 degrees turns
  // them by 15. At least two points are needed, because the vertex is the second one.
  if (turn != 0 && GetPointCount() >= 2) {
    // Turned in bitmap pixels so that a box of any ratio keeps the arms' angles.
    const TZVDPoint v = GetPointD(1, zvpbBitmap);
    for (Integer i = 0; i < 3; ++i) {
      if (FPoints[size_t(i)].X < -999999) continue;
      TZVDPoint p = GetPointD(i, zvpbBitmap);
      if (i != 1) RotateDPointXY(p.X, p.Y, v.X, v.Y, turn);
      ConvertPointBase(p.X, p.Y, zvpbBitmap, zvpbLayer, FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY);
      FPoints[size_t(i)] = TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
    }
    FRelayout = true;
  }
  // The angle is noted even when nothing was turned, so that points set later are not turned by a
  // rotation that came before them.
  FAppliedRotation = FRotate;
}

void TZVAngleLayer::AssignContent(TZVLayer* Source) {
  auto* s = dynamic_cast<TZVAngleLayer*>(Source);
  if (!s) return;
  FFont->Assign(*s->FFont);
  FLabelText = s->FLabelText;
  FPoints = s->FPoints;
  FDecimalPlaces = s->FDecimalPlaces;
  FAngleMode = s->FAngleMode;
  FArmLength[0] = s->FArmLength[0];
  FArmLength[1] = s->FArmLength[1];
  FLabelPoint = s->FLabelPoint;
  FBox = s->FBox;
  FMargins = s->FMargins;
  FRelayout = s->FRelayout;
  // This has to go along with the points. If it stayed 0 for points already turned by 30 degrees,
  // the next Rotated call would turn them by 30 again.
  FAppliedRotation = s->FAppliedRotation;
  CopyDPointBuffer(FDrawnPoints, s->FDrawnPoints);
}

void TZVAngleLayer::SwapContent(TZVLayer* Other) {
  auto* o = static_cast<TZVAngleLayer*>(Other);
  ExchangeFontSettings(this, *FFont, o, *o->FFont);
  std::swap(FLabelText, o->FLabelText);
  std::swap(FPoints, o->FPoints);
  std::swap(FDecimalPlaces, o->FDecimalPlaces);
  std::swap(FAngleMode, o->FAngleMode);
  std::swap(FArmLength, o->FArmLength);
  std::swap(FLabelPoint, o->FLabelPoint);
  std::swap(FBox, o->FBox);
  std::swap(FMargins, o->FMargins);
  std::swap(FRelayout, o->FRelayout);
  std::swap(FAppliedRotation, o->FAppliedRotation);
  std::swap(FDrawnPoints, o->FDrawnPoints);
}

// ---- text ----

TZVTextLayer::TZVTextLayer(IZVLayerView* Owner) : TZVLayer(Owner), FFont(std::make_unique<TFont>()) {
  BeginUpdate();
  FKind = zvlkText;
  FFont->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
  SetDefaults();
  // As with the line, a new text layer starts in pixels, replacing the unit taken from the
  // settings.
  FRulerUnits = zvuPixels;
  FWidth = 100;
  FHeight = 100;
  FTextOrigin = TPoint{0, 0};
  EndUpdate();
}

void TZVTextLayer::SetKindDefaults() {
  FBorderColor = clZVNone;
  FBorderWidth = 1;
  FFillColor = clZVNone;
  FFillColor2 = clZVNone;
  FFillGradient = 1;
  ResetLayerFont(FFont.get(), 14);
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  FText = g->DefaultTextLayerText;
  FRichText.clear();
  FEnableFormatting = g->DefaultTextLayerFormatting;
  FBorderShape = zvshRectangle;
  FAutoSize = false;
  FReadOnly = false;
  FTextOverflow = 0;
  FTextAlignment = 0;
  FTextLayout = 0;
  FWordWrap = true;
  FHorzMargin = FVertMargin = 0;
  FBorderRotate = 0;
  FIsRuler = false;
  FRulerUnits = g->DefaultRulerUnits;
}

void TZVTextLayer::FontChanged(TObject*) {
  if (FUpdating) return;
  Changed(true);
  if (FAutoSize) SizeToFit(0);
}

void TZVTextLayer::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  // The formatted version belongs to the old text, so it is discarded along with it.
  FRichText.clear();
  Changed(true);
  if (FAutoSize) SizeToFit(0);
}

void TZVTextLayer::SetEnableFormatting(bool Value) {
  FEnableFormatting = Value;
  Changed(true);
}

void TZVTextLayer::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  Changed(false);
  if (Value) SizeToFit(0);
}

void TZVTextLayer::SetBorderShape(Byte Value) {
  if (Value == FBorderShape) return;
  FBorderShape = Value;
  Changed(true);
  if (FAutoSize) SizeToFit(0);
}

void TZVTextLayer::SetTextAlignment(Byte Value) {
  FTextAlignment = Value;
  Changed(true);
}
void TZVTextLayer::SetTextLayout(Byte Value) {
  FTextLayout = Value;
  Changed(true);
}
void TZVTextLayer::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Changed(false);
}
void TZVTextLayer::SetTextOverflow(Byte Value) {
  FTextOverflow = Value;
  Changed(true);
}
void TZVTextLayer::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Changed(false);
}
void TZVTextLayer::SetBorderRotate(double Value) {
  if (Value == FBorderRotate) return;
  FBorderRotate = Value;
  Changed(true);
}
void TZVTextLayer::SetIsRuler(bool Value) {
  FIsRuler = Value;
  // A ruler's text is generated from the measurement, so formatting is switched off. Ending ruler
  // mode does not switch it on again.
  if (Value) FEnableFormatting = false;
  Changed(true);
}
void TZVTextLayer::SetRulerUnits(TZVUnits Value) {
  if (Value == FRulerUnits) return;
  FRulerUnits = Value;
  Changed(true);
}
void TZVTextLayer::SetMargins(double Horz, double Vert) {
  FHorzMargin = Horz;
  FVertMargin = Vert;
  Changed(true);
}

void TZVTextLayer::Rotated() {
  if (FAutoSize) SizeToFit(0);
}

double TZVTextLayer::PreferredAspectRatio() const {
  return FAspectRatioLocked ? GetShapeAspectRatio(FBorderShape) : 0;
}

bool TZVTextLayer::SupportsFeature(Integer Code) const {
  switch (Code) {
    case 0: case 1: case 2: case 3: case 7: case 9: return true;
    case 5: return !FReadOnly && !FIsRuler;
    case 8: {
      // Unlike the shape layer, a text box reports a ratio difference only while its ratio is
      // locked, since text normally takes a box of any proportions.
      if (!FAspectRatioLocked) return false;
      const double r = WidthD() / std::max(HeightD(), 1e-9);
      if (FLockedAspectRatio != 0) return AspectRatioDiffers(r, FLockedAspectRatio);
      const double d = GetShapeAspectRatio(FBorderShape);
      return d != 0 && AspectRatioDiffers(r, d);
    }
    default: return false;
  }
}

void TZVTextLayer::AssignContent(TZVLayer* Source) {
  auto* s = dynamic_cast<TZVTextLayer*>(Source);
  if (!s) return;
  FFont->Assign(*s->FFont);
  FText = s->FText;
  // Plain and formatted text are copied as a pair and directly into the fields; going through
  // SetText would clear the formatted one.
  FRichText = s->FRichText;
  FEnableFormatting = s->FEnableFormatting;
  FAutoSize = s->FAutoSize;
  FBorderShape = s->FBorderShape;
  FTextAlignment = s->FTextAlignment;
  FTextLayout = s->FTextLayout;
  FReadOnly = s->FReadOnly;
  FTextOverflow = s->FTextOverflow;
  FWordWrap = s->FWordWrap;
  FHorzMargin = s->FHorzMargin;
  FVertMargin = s->FVertMargin;
  FBorderRotate = s->FBorderRotate;
  FIsRuler = s->FIsRuler;
  FRulerUnits = s->FRulerUnits;
  FMeasuredArea = s->FMeasuredArea;
  FTextOrigin = s->FTextOrigin;
  FFontHeight = s->FFontHeight;
}

void TZVTextLayer::SwapContent(TZVLayer* Other) {
  auto* o = static_cast<TZVTextLayer*>(Other);
  // Other must be a text layer. The font contents are exchanged under an update of both layers, so
  // no refit starts while the texts still belong to the other side.
  ExchangeFontSettings(this, *FFont, o, *o->FFont);
  std::swap(FText, o->FText);
  std::swap(FRichText, o->FRichText);
  std::swap(FEnableFormatting, o->FEnableFormatting);
  std::swap(FAutoSize, o->FAutoSize);
  std::swap(FBorderShape, o->FBorderShape);
  std::swap(FTextAlignment, o->FTextAlignment);
  std::swap(FTextLayout, o->FTextLayout);
  std::swap(FReadOnly, o->FReadOnly);
  std::swap(FTextOverflow, o->FTextOverflow);
  std::swap(FWordWrap, o->FWordWrap);
  std::swap(FHorzMargin, o->FHorzMargin);
  std::swap(FVertMargin, o->FVertMargin);
  std::swap(FBorderRotate, o->FBorderRotate);
  std::swap(FIsRuler, o->FIsRuler);
  std::swap(FRulerUnits, o->FRulerUnits);
  std::swap(FMeasuredArea, o->FMeasuredArea);
  std::swap(FTextOrigin, o->FTextOrigin);
  std::swap(FFontHeight, o->FFontHeight);
}
