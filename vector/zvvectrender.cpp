// The object rendering pipeline: where and in which order objects are drawn, the work bitmap
// that gives them transparency, soft shadows, blend operations and supersampled antialiasing,
// the stamping into images and the extents.
#include <algorithm>
#include <utility>
#include <cmath>
#include "radudizproc_filters.h"
#include "zvcodecframe.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvvect.h"
#include "zvscopeexit.h"

namespace {

constexpr Integer kFarAway = 2000000000;

TRect Ordered(Integer x1, Integer y1, Integer x2, Integer y2) {
  return TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

TRect Clamped(const TRect& R, Integer W, Integer H) {
  return TRect{std::clamp(R.Left, 0, std::max(W - 1, 0)), std::clamp(R.Top, 0, std::max(H - 1, 0)),
               std::clamp(R.Right, 0, std::max(W - 1, 0)), std::clamp(R.Bottom, 0, std::max(H - 1, 0))};
}

TRect Grown(const TRect& R, Integer D) {
  auto add = [](Integer a, Integer d) { return Integer(std::clamp<Int64>(Int64(a) + d, -kFarAway, kFarAway)); };
  return TRect{add(R.Left, -D), add(R.Top, -D), add(R.Right, D), add(R.Bottom, D)};
}

// Raises before anything is allocated when a bitmap of W x H pixels passes the library's limit.
void CheckPixelLimit(Int64 W, Int64 H, const char* What) {
  if (W < 0 || H < 0 || (W > 0 && H > 0 && !ZVImageSizeWithinLimits(W, H)))
    throw EZVException(std::string(What) + " of " + std::to_string(W) + " x " + std::to_string(H) +
                       " pixels exceeds the pixel limit");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Where objects are drawn

void TRadudizVect::ComposeLayers(TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames) {
  // A composition of the whole back buffer notes every object's area afresh.
  const bool full = Dest && Dest == BackBuffer();
  if (full) {
    FAreasValid = false;
    FBelowValid = false;
    FViewAreas.assign(FHeap.size(), TViewArea{});
    FDirt.clear();
    FDirtObjects.clear();
    // The scene below the selection is kept on the way: a drag of it starts from there.
    size_t pos = 0;
    Integer layer = -1;
    FBelowBuild = BelowObjectOfSelection(pos, layer);
    FMissCost = 0;
    FFastPieces.clear();
    FFastWhole = (FFastDrawing && FastDragDrawing) || Dragging;
    if (FBelowBuild) FBelowPos = pos, FBelowHandle = FOrder[pos], FBelowLayer = layer;
  }
  struct TEndBuild {
    TRadudizVect& V;
    bool Full;
    ~TEndBuild() {
      if (Full) V.FBelowBuild = false;
    }
  } endBuild{*this, full};
  TRadudizView::ComposeLayers(Dest, ClipRect, DrawBackground, DrawFrames);
  if (Dest && !Dest->IsEmpty() && (!FOrder.empty() || DrawBackground || DrawFrames)) DrawObjectsOnView(Dest);
  if (full) FAreasValid = !FRedrawWanted;
}

void TRadudizVect::AfterDrawLayer(Integer Index, TZVBitmap* Dest, const TRect* ClipRect) {
  TRadudizView::AfterDrawLayer(Index, Dest, ClipRect);
  if (ObjectsOnLayers && !FOrder.empty()) DrawObjects(false, Dest, false, Index, hobjAll, FObjAntialias);
}

void TRadudizVect::DrawObjectsOnView(TZVBitmap* Dest) {
  FDrawnCount = 0;
  if (!ObjectsOnLayers) DrawObjects(false, Dest, false, -1, hobjAll, FObjAntialias);
  TBitmap* b = Dest->GetTBitmap();
  if (b && !FSelection.empty()) {
    DrawSelectionGrips(b->Canvas());
    if (TrackedPass(Dest, true, hobjAll))
      for (Integer h : FSelection) {
        if (h < 0 || size_t(h) >= FViewAreas.size()) continue;
        TViewArea& a = FViewAreas[size_t(h)];
        const TRect g = GripArea(FHeap[size_t(h)]);
        if (a.State == TViewArea::Unknown || g.Left > g.Right) continue;
        a.R = a.State == TViewArea::Known ? TRect{std::min(a.R.Left, g.Left), std::min(a.R.Top, g.Top),
                                                  std::max(a.R.Right, g.Right), std::max(a.R.Bottom, g.Bottom)}
                                          : g;
        a.State = TViewArea::Known;
      }
  }
}

bool TRadudizVect::DrawObjects(bool ToImage, TZVBitmap* Dest, bool SubCanvas, Integer Layer, Integer hobj,
                               bool Antialias) {
  if (!Dest || Dest->IsEmpty()) return false;
  const bool zoomed = !ToImage;
  // Each pass starts unspoiled; one that was spoiled asks for the next paint to draw it all.
  const bool outer = std::exchange(FPassSpoiled, false);
  const auto endPass = ZVOnScopeExit([&] {
    if (FPassSpoiled) FRedrawWanted = true;
    FPassSpoiled = outer;
  });
  if (FAntialiasDrawing && !FOrder.empty() && !GetGlobalSettings()->GetUseGDIPlus())
    return DrawObjectsSupersampled(Dest, zoomed, Layer, hobj, Antialias);
  return DrawObjectsNormal(Dest, SubCanvas, zoomed, Layer, hobj);
}

// ---------------------------------------------------------------------------------------------
// The work bitmaps

void TRadudizVect::EnsureWork(Integer Width, Integer Height) {
  if (!FWork) FWork = std::make_unique<TZVBitmap>();
  if (!FWorkAlpha) FWorkAlpha = std::make_unique<TZVBitmap>();
  if (FWork->GetWidth() == Width && FWork->GetHeight() == Height && FWork->GetPixelFormat() == zv24RGB) return;
  for (TZVBitmap* b : {FWork.get(), FWorkAlpha.get()}) {
    b->Allocate(Width, Height, zv24RGB);
    if (b->IsEmpty()) throw EZVException("Not enough memory for the objects' work bitmap");
    b->Fill(0);
    b->GetTBitmap();
  }
  FWork->GetAlphaChannel()->Fill(0);
}

void TRadudizVect::CopyUnderBox(TZVVObjectRecord& R, TZVBitmap* Dest, Integer Layer, bool Zoomed, Integer m) {
  Integer x1, y1, x2, y2, nx, ny;
  MapBox(R, Zoomed, 1, x1, y1, x2, y2, nx, ny);
  TRect b = Ordered(x1, y1, x2, y2);
  const Integer w = std::min(b.Right - b.Left + 1, Dest->GetWidth()),
                h = std::min(b.Bottom - b.Top + 1, Dest->GetHeight());
  b.Left = std::clamp(b.Left, 0, Dest->GetWidth() - w);
  b.Top = std::clamp(b.Top, 0, Dest->GetHeight() - h);
  if (w <= 0 || h <= 0) return;
  // A destination of another format is read through a 24-bit copy of the box.
  std::unique_ptr<TZVBitmap> copy;
  TZVBitmap* src = Dest;
  Integer sx = b.Left, sy = b.Top;
  if (Dest->GetPixelFormat() != zv24RGB) {
    copy = TZVBitmap::CreateFromRect(Dest, TRect{b.Left, b.Top, b.Left + w - 1, b.Top + h - 1});
    copy->SetPixelFormat(zv24RGB);
    src = copy.get(), sx = 0, sy = 0;
  }
  if (m == 1) {
    src->CopyRectTo(FWork.get(), sx, sy, b.Left, b.Top, w, h, false);
    return;
  }
  src->ResampleDrawTo(FWork.get(), b.Left * m, b.Top * m, w * m, h * m, sx, sy, w, h, rfNone, 255, 1.0);
}

// The object's extents in destination pixels.
TRect TRadudizVect::MappedExtents(TZVVObjectRecord& R, bool Zoomed, Integer m) {
  TZVVObjectRecord box;
  box.LayerIndex = R.LayerIndex;
  // R is not touched after the measure, whose label event may move it.
  const TRect e = GetObjectExtents(R);
  box.Left = e.Left, box.Top = e.Top, box.Right = e.Right, box.Bottom = e.Bottom;
  Integer x1, y1, x2, y2, nx, ny;
  MapBox(box, Zoomed, m, x1, y1, x2, y2, nx, ny);
  return Ordered(x1, y1, std::max(x2, nx), std::max(y2, ny));
}

// The region an object may touch in the work bitmaps (its extents, pen and shadow included).
static TRect WorkRegion(TZVVObjectRecord& R, const TRect& Mapped, Integer W, Integer m, Integer Width, Integer Height) {
  Integer margin = 2 * W + 4;
  if (R.SoftShadow && R.SoftShadow->Enabled)
    margin += 2 * SoftShadowMargin(m * R.SoftShadow->OffsetX, m * R.SoftShadow->OffsetY, m * R.SoftShadow->Radius);
  return Clamped(Grown(Mapped, margin), Width, Height);
}

TRect TRadudizVect::WorkArea(const TZVVObjectRecord& R, Integer m) {
  TRect a = Grown(R.DrawnRect, R.DrawnPenWidth);
  a = Clamped(Ordered(a.Left, a.Top, a.Right, a.Bottom), FWork->GetWidth(), FWork->GetHeight());
  if (m > 1) a = TRect{a.Left + 2, a.Top + 2, a.Right - 2, a.Bottom - 2};
  a.Right = std::min(a.Right, a.Left + FWork->GetWidth() - 1);
  a.Bottom = std::min(a.Bottom, a.Top + FWork->GetHeight() - 1);
  return a;
}

void TRadudizVect::ApplyShadow(const TZVVObjectRecord& R, TRect& Area, Integer m) {
  if (!R.SoftShadow || !R.SoftShadow->Enabled) return;
  const TZVVSoftShadow& s = *R.SoftShadow;
  const DWord colour = DWord(s.ShadowColor.r) | (DWord(s.ShadowColor.g) << 8) | (DWord(s.ShadowColor.b) << 16);
  const Integer margin = AddSoftShadowInRect(FWork.get(), m * s.OffsetX, m * s.OffsetY, Area.Left, Area.Top, Area.Right,
                                             Area.Bottom, colour, s.Intensity, m * s.Radius);
  Area.Left = std::max(Area.Left - margin, 0);
  Area.Top = std::max(Area.Top - margin, 0);
  Area.Right = std::min(Area.Right + margin, FWork->GetWidth() - 1);
  Area.Bottom = std::min(Area.Bottom + margin, FWork->GetHeight() - 1);
}

// Draws the object a second time with grey colours of its transparency into the grey scratch
// bitmap, whose levels become the work bitmap's alpha over the object's region.
void TRadudizVect::AlphaPassInto(TZVVObjectRecord& R, Integer hobj, Integer Layer, bool Zoomed, Integer m) {
  const TColor grey = TColor(R.Transparency + 256 * R.Transparency + 65536 * R.Transparency) | 0x02000000;
  const TColor c = R.Color, bc = R.BrushColor, lc = R.LabelFillColor, mc = R.MemoBorderColor;
  const Integer t = R.Transparency;
  const TRect drawn = R.DrawnRect;
  const Integer pw = R.DrawnPenWidth;
  R.Color = R.BrushColor = R.LabelFillColor = R.MemoBorderColor = grey;
  R.Transparency = 255;
  // The colours go back to where the record is after the drawing's handlers (it went with them
  // when the list moved).
  const TObjectKey key = KeyOfRecord(R);
  {
    const auto restore = ZVOnScopeExit([&] {
      if (TZVVObjectRecord* r = RecordAgain(key, R))
        r->Color = c, r->BrushColor = bc, r->LabelFillColor = lc, r->MemoBorderColor = mc, r->Transparency = t;
    });
    DrawObject(R, hobj, false, false, Layer, true, m, Zoomed, FWorkAlpha.get());
  }
  if (FPassSpoiled) return;
  R.DrawnRect = drawn, R.DrawnPenWidth = pw;
}

// Copies the grey levels of Region into the alpha plane (levels of 7 or less become 0 when
// asked) and clears the grey scratch again.
static void GreyToAlpha(TZVBitmap* Grey, TZVBitmap* Alpha, const TRect& Region, bool DropFaint) {
  for (Integer y = Region.Top; y <= Region.Bottom; ++y) {
    Byte* g = static_cast<Byte*>(Grey->GetScanline(y));
    Byte* a = static_cast<Byte*>(Alpha->GetScanline(y));
    for (Integer x = Region.Left; x <= Region.Right; ++x) {
      Byte v = g[x * 3 + 1];
      if (DropFaint && v <= 7) v = 0;
      a[x] = v;
      g[x * 3] = g[x * 3 + 1] = g[x * 3 + 2] = 0;
    }
  }
  Alpha->Full = false;
}

void TRadudizVect::CompositeArea(TZVVObjectRecord& R, TZVBitmap* Dest, const TRect& A) {
  const Integer w = A.Right - A.Left + 1, h = A.Bottom - A.Top + 1;
  if (w <= 0 || h <= 0) return;
  FWork->GetAlphaChannel()->Full = false;
  const TZVBlendOperation op = TZVBlendOperation(R.BlendOperation);
  if (Dest->HasAlphaChannel()) {
    Dest->BlendFrom(FWork.get(), A.Left, A.Top, w, h, 255, rfNone, op, false, A.Left, A.Top, 1.0);
  } else if (Dest->GetPixelFormat() == zv24RGB) {
    FWork->StretchDrawTo(Dest, A.Left, A.Top, w, h, A.Left, A.Top, w, h, true, 255, rfNone, op, 1.0);
  } else {
    std::unique_ptr<TZVBitmap> sub =
        TZVBitmap::CreateSubBitmap(Dest, TRect{A.Left, A.Top, A.Right, A.Bottom}, zv24RGB, false);
    FWork->StretchDrawTo(sub.get(), 0, 0, w, h, A.Left, A.Top, w, h, true, 255, rfNone, op, 1.0);
  }
}

// ---------------------------------------------------------------------------------------------
// The normal path

bool TRadudizVect::NeedsWorkBitmap(const TZVVObjectRecord& R, TZVBitmap* Dest) const {
  if (FFastDrawing && FastDragDrawing) return false;
  const bool shadow = R.SoftShadow && R.SoftShadow->Enabled;
  const bool textTransparent = R.Transparency < 255 && (R.Kind == zvokText || R.Kind == zvokMemo);
  return shadow || R.Highlight || textTransparent || R.BlendOperation != 0 || Dest->HasAlphaChannel();
}

// Objects drawn straight onto the destination share one canvas for the pass; each starts from
// the state of a new canvas (ResetState), and the antialiased layer keeps its painter over the
// destination from one object to the next instead of beginning one for every object.
struct TRadudizVect::TPassCanvas {
  TZVBitmap* Dest = nullptr;
  TCanvas* Target = nullptr;
  bool AntiAlias = false, UseGDIPlus = false;
  std::unique_ptr<TZVCanvas> Canvas;
};

TZVCanvas* TRadudizVect::PassCanvas(TZVBitmap* Dest, TCanvas* Target, bool AntiAlias, bool UseGDIPlus) {
  TPassCanvas* p = FPassCanvas;
  // The drawing events hand the canvas to the caller, who may change anything on it: such
  // objects get a canvas of their own.
  if (!p || p->Dest != Dest || OnBeforeDrawObject || OnAfterDrawObject) return nullptr;
  if (p->Canvas && p->Target == Target && p->AntiAlias == AntiAlias && p->UseGDIPlus == UseGDIPlus) {
    p->Canvas->ResetState();
    return p->Canvas.get();
  }
  p->Canvas.reset();
  p->Canvas = std::make_unique<TZVCanvas>(Target, AntiAlias, UseGDIPlus);
  p->Target = Target, p->AntiAlias = AntiAlias, p->UseGDIPlus = UseGDIPlus;
  return p->Canvas.get();
}

bool TRadudizVect::DrawObjectsNormal(TZVBitmap* Dest, bool SubCanvas, bool Zoomed, Integer Layer, Integer hobj) {
  TPassCanvas pass;
  pass.Dest = Dest;
  const auto scope = ZVOnScopeExit([this, outer = FPassCanvas] { FPassCanvas = outer; });
  FPassCanvas = &pass;
  const bool tracked = TrackedPass(Dest, Zoomed, hobj);
  auto drawOne = [&](Integer h) {
    if (tracked && FilteredOut(h) && !FBelowBuild) return;
    TZVVObjectRecord& r = FHeap[size_t(h)];
    bool drawn = false;
    if (NeedsWorkBitmap(r, Dest)) {
      if (!Skipped(r, Layer, Zoomed, 1)) {
        DrawThroughWork(r, h, Dest, Layer, Zoomed);
        drawn = true;
      }
    } else {
      drawn = DrawObject(r, h, SubCanvas, true, Layer, false, 1, Zoomed, Dest);
    }
    if (tracked && !FPassSpoiled) NoteDrawn(h, r, Layer, 1, drawn);
  };
  if (hobj != hobjAll) {
    const Integer h = ResolveHandle(hobj);
    FoundRecord(h);
    drawOne(h);
    return true;
  }
  // The objects there when the pass began (the drawing's handlers may add more, drawn by the
  // next paint); a pass whose records moved or went under them ends.
  const size_t count = FOrder.size();
  for (size_t i = tracked ? ObjectPassStart(Dest, Layer) : 0; i < std::min(count, FOrder.size()) && !FPassSpoiled;
       ++i) {
    if (tracked) NoteObjectPassStep(Dest, Layer, i);
    drawOne(FOrder[i]);
  }
  return true;
}

void TRadudizVect::DrawThroughWork(TZVVObjectRecord& R, Integer hobj, TZVBitmap* Dest, Integer Layer, bool Zoomed) {
  CheckPixelLimit(Dest->GetWidth(), Dest->GetHeight(), "The objects' work bitmap");
  EnsureWork(Dest->GetWidth(), Dest->GetHeight());
  const Integer w = Integer(std::ceil(std::max(std::min(ZoomX(), ZoomY()) / 100 * R.PenWidth, 1.0)));
  const TRect mapped = MappedExtents(R, Zoomed, 1);
  if (FPassSpoiled) return;
  const TRect region =
      WorkRegion(R, mapped, std::max(w, R.PenWidth) + R.ShapeWidth, 1, FWork->GetWidth(), FWork->GetHeight());
  FWork->FillRect(region.Left, region.Top, region.Right, region.Bottom, 0);
  if (R.Highlight) CopyUnderBox(R, Dest, Layer, Zoomed, 1);
  const Integer t = R.Transparency;
  R.Transparency = 255;
  // Back where the record is after the drawing's handlers (see AlphaPassInto).
  const TObjectKey key = KeyOfRecord(R);
  const auto restore = ZVOnScopeExit([&] {
    if (TZVVObjectRecord* r = RecordAgain(key, R)) r->Transparency = t;
  });
  const bool bitmapObject = R.Kind == zvokBitmap && PictureAt(R.BitmapIndex);
  if (DrawObject(R, hobj, false, false, Layer, false, 1, Zoomed, FWork.get()) && !FPassSpoiled) {
    TZVBitmap* alpha = FWork->GetAlphaChannel();
    alpha->FillRect(region.Left, region.Top, region.Right, region.Bottom, 0);
    R.Transparency = t;
    if (!bitmapObject) AlphaPassInto(R, hobj, Layer, Zoomed, 1);
    if (FPassSpoiled) return;
    GreyToAlpha(FWorkAlpha.get(), alpha, region, true);
    R.Transparency = bitmapObject ? t : 255;
    if (bitmapObject) DrawObject(R, hobj, false, false, Layer, false, 1, Zoomed, FWork.get());
    if (FPassSpoiled) return;
    TRect area = WorkArea(R, 1);
    ApplyShadow(R, area, 1);
    CompositeArea(R, Dest, area);
  }
}

// ---------------------------------------------------------------------------------------------
// The supersampling path

bool TRadudizVect::DrawObjectsSupersampled(TZVBitmap* Dest, bool Zoomed, Integer Layer, Integer hobj, bool Antialias) {
  const Integer m = Antialias ? 2 : 1;
  CheckPixelLimit(Int64(Dest->GetWidth()) * m, Int64(Dest->GetHeight()) * m, "The objects' work bitmap");
  EnsureWork(Dest->GetWidth() * m, Dest->GetHeight() * m);
  if (hobj != hobjAll) {
    const Integer h = ResolveHandle(hobj);
    SupersampleOne(DrawnRecord(h), h, Dest, Layer, Zoomed, m);
    return true;
  }
  const bool tracked = TrackedPass(Dest, Zoomed, hobj);
  // As in DrawObjectsNormal: the objects there when the pass began, while it is not spoiled.
  const size_t count = FOrder.size();
  for (size_t i = tracked ? ObjectPassStart(Dest, Layer) : 0; i < std::min(count, FOrder.size()) && !FPassSpoiled;
       ++i) {
    if (tracked) NoteObjectPassStep(Dest, Layer, i);
    const Integer h = FOrder[i];
    if (tracked && FilteredOut(h) && !FBelowBuild) continue;
    TZVVObjectRecord& r = FHeap[size_t(h)];
    const bool drawn = !Skipped(r, Layer, Zoomed, m);
    SupersampleOne(r, h, Dest, Layer, Zoomed, m);
    if (tracked && !FPassSpoiled) NoteDrawn(h, r, Layer, m, drawn);
  }
  return true;
}

void TRadudizVect::SupersampleOne(TZVVObjectRecord& R, Integer hobj, TZVBitmap* Dest, Integer Layer, bool Zoomed,
                                  Integer m) {
  if (Skipped(R, Layer, Zoomed, m)) return;
  const Integer w = Integer(std::ceil(std::max(std::min(ZoomX(), ZoomY()) / 100 * R.PenWidth, 1.0))) * m;
  const TRect mapped = MappedExtents(R, Zoomed, m);
  if (FPassSpoiled) return;
  const TRect region = WorkRegion(R, mapped, w + R.ShapeWidth * m, m, FWork->GetWidth(), FWork->GetHeight());
  FWork->FillRect(region.Left, region.Top, region.Right, region.Bottom, m > 1 ? double(ColorToRGB(R.Color)) : 0);
  if (R.Highlight) CopyUnderBox(R, Dest, Layer, Zoomed, m);
  TZVBitmap* alpha = FWork->GetAlphaChannel();
  alpha->FillRect(region.Left, region.Top, region.Right, region.Bottom, 0);
  if (!DrawObject(R, hobj, false, false, Layer, false, m, Zoomed, FWork.get()) || FPassSpoiled) return;
  const bool bitmapObject = R.Kind == zvokBitmap && PictureAt(R.BitmapIndex);
  if (!bitmapObject) {
    AlphaPassInto(R, hobj, Layer, Zoomed, m);
    if (FPassSpoiled) return;
    GreyToAlpha(FWorkAlpha.get(), alpha, region, false);
  }
  TRect area = WorkArea(R, m);
  ApplyShadow(R, area, m);
  alpha->Full = false;
  if (m == 1) {
    CompositeArea(R, Dest, area);
    return;
  }
  // Halved onto the destination; the area starts on even pixels so that it maps exactly.
  area.Left &= ~1, area.Top &= ~1;
  const Integer hw = std::min((area.Right - area.Left + 2) / 2, Dest->GetWidth() - area.Left / 2);
  const Integer hh = std::min((area.Bottom - area.Top + 2) / 2, Dest->GetHeight() - area.Top / 2);
  if (hw <= 0 || hh <= 0) return;
  const TResampleFilter filter = GetGlobalSettings()->DefaultResampleFilter;
  FWork->StretchDrawTo(Dest, area.Left / 2, area.Top / 2, hw, hh, area.Left, area.Top, hw * 2, hh * 2, true, 255,
                       filter, TZVBlendOperation(R.BlendOperation), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Stamping and extents

void TRadudizVect::RenderObjectsToBitmap(TZVBitmap* Bitmap, bool Antialias, bool To24Bit, Integer Layer, Integer hobj) {
  if (!Bitmap) return;
  const bool savedAA = FAntialiasDrawing, savedFast = FFastDrawing;
  if (Antialias) FAntialiasDrawing = true;
  FFastDrawing = false;
  const auto restore = ZVOnScopeExit([&] { FAntialiasDrawing = savedAA, FFastDrawing = savedFast; });
  if (To24Bit && !Bitmap->IsEmpty() && Bitmap->GetPixelFormat() != zv24RGB) Bitmap->SetPixelFormat(zv24RGB);
  if (Bitmap->IsEmpty()) {
    const TRect e = GetObjectsExtent();
    const Int64 w = Int64(e.Right) + 1, h = Int64(e.Bottom) + 1;
    CheckPixelLimit(w, h, "The objects' extent");
    const TZVPixelFormat f = Bitmap->GetPixelFormat() == zvNone ? zv24RGB : Bitmap->GetPixelFormat();
    Bitmap->Allocate(Integer(w), Integer(h), f);
    if (!Bitmap->IsEmpty()) Bitmap->Fill(0);
  }
  DrawObjects(true, Bitmap, true, Layer, hobj, Antialias);
}

void TRadudizVect::StampObjects(Integer hobj, bool Antialias, bool To24Bit) {
  auto stamp = [&](Integer h) {
    if (ObjectsOnLayers) {
      for (Integer i = 0; i < GetLayerCount(); ++i)
        if (TZVBitmap* b = GetLayer(i)->GetBitmap()) RenderObjectsToBitmap(b, Antialias, To24Bit, i, h);
    } else {
      RenderObjectsToBitmap(GetImageBitmap(), Antialias, To24Bit, -1, h);
    }
  };
  if (hobj == hobjAllSelected) {
    // The drawing's handlers may remove the objects still to come: each is stamped while it stands.
    std::vector<TObjectKey> keys;
    for (Integer h : FSelection) keys.push_back(KeyOf(h));
    for (const TObjectKey& k : keys)
      if (LiveRecord(k)) stamp(k.Handle);
  } else {
    stamp(hobj);
  }
  Update();
  ImageChange(zvcsEdited);
}

TRect TRadudizVect::GetObjectsExtent() {
  Int64 maxX = -1, maxY = -1;
  for (Integer h : FOrder) {
    const TZVVObjectRecord& r = FHeap[size_t(h)];
    maxX = std::max<Int64>({maxX, r.Left, r.Right});
    maxY = std::max<Int64>({maxY, r.Top, r.Bottom});
  }
  // Sizes in 64 bits: boxes near 2^31 would overflow the + 1.
  CheckPixelLimit(maxX + 1, maxY + 1, "The objects' extent");
  return TRect{0, 0, Integer(maxX + 1), Integer(maxY + 1)};
}

TRect TRadudizVect::GetObjectExtents(TZVVObjectRecord& R) {
  TRect box = Ordered(R.Left, R.Top, R.Right, R.Bottom);
  if (R.Kind != zvokText && R.Kind != zvokRuler && R.Kind != zvokAngle && R.Kind != zvokLineLabel) return box;
  TZVEmptyCanvas canvas;
  const TRect savedDrawn = R.DrawnRect, savedLabel = R.LabelRect;
  const Integer savedPen = R.DrawnPenWidth;
  R.DrawnRect = TRect{kFarAway, kFarAway, -kFarAway, -kFarAway};
  TZVVPaintArgs a;
  a.Canvas = &canvas;
  a.X1 = R.Left, a.Y1 = R.Top, a.X2 = R.Right, a.Y2 = R.Bottom;
  a.W = std::max(R.PenWidth, 1);
  a.Measure = true;
  const bool was = FMeasuring;
  FMeasuring = true;
  SetUpCanvas(&canvas, R, a.W);
  const TObjectKey key = KeyOfRecord(R);
  PaintKind(R, a);
  FMeasuring = was;
  // A label's event (OnPresentMeasure) may have moved or removed the record: it is not touched
  // again, and the box alone is its extent this time.
  if (RecordMoved(key, R)) {
    FPassSpoiled = true;
    return box;
  }
  const TRect d = R.DrawnRect;
  R.DrawnRect = savedDrawn, R.LabelRect = savedLabel, R.DrawnPenWidth = savedPen;
  if (d.Left <= d.Right && d.Top <= d.Bottom)
    box = TRect{std::min(box.Left, d.Left), std::min(box.Top, d.Top), std::max(box.Right, d.Right),
                std::max(box.Bottom, d.Bottom)};
  return box;
}

// ---------------------------------------------------------------------------------------------
// One object

void TRadudizVect::MapBox(const TZVVObjectRecord& R, bool Zoomed, Integer m, Integer& x1, Integer& y1, Integer& x2,
                          Integer& y2, Integer& nx, Integer& ny) {
  TZVLayer* L = Zoomed && ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
  auto mx = [&](Integer x) { return !Zoomed ? x : L ? L->LayerToClientX(x) : BitmapToClientX(x); };
  auto my = [&](Integer y) { return !Zoomed ? y : L ? L->LayerToClientY(y) : BitmapToClientY(y); };
  auto times = [m](Integer v) { return Integer(std::clamp<Int64>(Int64(v) * m, -kFarAway, kFarAway)); };
  x1 = times(mx(R.Left)), y1 = times(my(R.Top)), x2 = times(mx(R.Right)), y2 = times(my(R.Bottom));
  nx = times(mx(R.Right + (R.Right < INT32_MAX))), ny = times(my(R.Bottom + (R.Bottom < INT32_MAX)));
}

bool TRadudizVect::BoxVisible(const TZVVObjectRecord& R, Integer x1, Integer y1, Integer x2, Integer y2, Integer m) {
  TRect area{0, 0, GetDrawWidth() * m, GetDrawHeight() * m};
  if (ObjectsOnLayers)
    if (TZVLayer* L = GetLayer(R.LayerIndex)) {
      const TRect& c = L->ClientRect();
      area = TRect{std::max(area.Left, c.Left * m), std::max(area.Top, c.Top * m), std::min(area.Right, c.Right * m),
                   std::min(area.Bottom, c.Bottom * m)};
    }
  // Texts, rulers and angles reach past their box: a margin of their pen keeps them.
  const TRect b = Grown(Ordered(x1, y1, x2, y2), 64 * m);
  return b.Left <= area.Right && b.Right >= area.Left && b.Top <= area.Bottom && b.Bottom >= area.Top;
}

// The layer filter, the visible bit and the visible area, tested before anything is drawn.
bool TRadudizVect::Skipped(const TZVVObjectRecord& R, Integer Layer, bool Zoomed, Integer m) {
  if (ObjectsOnLayers && Layer != -1 && Layer != R.LayerIndex) return true;
  if (!(R.Style & zvvsVisible)) return true;
  if (!Zoomed) return false;
  Integer x1, y1, x2, y2, nx, ny;
  MapBox(R, Zoomed, m, x1, y1, x2, y2, nx, ny);
  return !BoxVisible(R, x1, y1, x2, y2, m);
}

bool TRadudizVect::DrawObject(TZVVObjectRecord& R, Integer hobj, bool SubCanvas, bool BitmapAlpha, Integer Layer,
                              bool AlphaPass, Integer Factor, bool Zoomed, TZVBitmap* Dest) {
  if (ObjectsOnLayers && Layer != -1 && Layer != R.LayerIndex) return false;
  const double sx = (Zoomed ? ZoomX() / 100 : 1.0) * Factor, sy = (Zoomed ? ZoomY() / 100 : 1.0) * Factor;
  Integer x1, y1, x2, y2, nx, ny;
  MapBox(R, Zoomed, Factor, x1, y1, x2, y2, nx, ny);
  // A highlight is drawn with a pen of one pixel, and keeps it.
  if (R.Highlight && R.PenWidth != 1) R.PenWidth = 1, TouchRecord(R);
  const Integer w = FZoomObjectsWidth ? Integer(std::ceil(std::max(std::min(sx, sy) * R.PenWidth, 1.0))) : R.PenWidth;
  if (FZoomObjectsWidth && R.Kind == zvokBitmap) {
    if (sx != 1 && x2 >= x1) x2 = nx - 1;
    if (sy != 1 && y2 >= y1) y2 = ny - 1;
  }
  R.DrawnRect = TRect{kFarAway, kFarAway, -kFarAway, -kFarAway};
  R.DrawnPenWidth = w;
  if (!(R.Style & zvvsVisible)) return false;
  if (Zoomed && !BoxVisible(R, x1, y1, x2, y2, Factor)) return false;
  const bool aa = FObjAntialias && !(FFastDrawing && FastDragDrawing);
  const bool gdip = aa || R.Transparency < 255;
  const bool arrowLine = (R.Kind == zvokLine || R.Kind == zvokLineLabel) && (R.StartShape != 0 || R.EndShape != 0);
  std::unique_ptr<TZVCanvas> owned;
  TZVCanvas* canvas = nullptr;
  // Painters that write the destination's pixels themselves draw without a sub-canvas, whose
  // write-back would cover what they wrote.
  const bool writesPixels = R.Kind == zvokBitmap || R.Kind == zvokExtended || R.Highlight;
  if (SubCanvas && !arrowLine && !writesPixels) {
    TRect e = MappedExtents(R, Zoomed, Factor);
    if (FPassSpoiled) return false;
    const TRect sub =
        Clamped(Grown(Ordered(e.Left, e.Top, e.Right, e.Bottom), 2 * w + 2), Dest->GetWidth(), Dest->GetHeight());
    owned = TZVBitmap::CreateSubBitmapCanvas(Dest, sub, aa, gdip, false);
  } else {
    TCanvas* c = Dest->GetCanvas();
    if (!c) return false;
    canvas = PassCanvas(Dest, c, aa, gdip);
    if (!canvas) owned = std::make_unique<TZVCanvas>(c, aa, gdip);
  }
  if (owned) canvas = owned.get();
  if (!canvas) return false;
  SetUpCanvas(canvas, R, w);
  TZVVPaintArgs a{canvas, Dest, x1, y1, x2, y2, sx, sy, w, Factor, AlphaPass, BitmapAlpha, false, hobj, Layer, Zoomed};
  bool handled = false;
  const TRect box{x1, y1, x2, y2};
  // The events' handlers (and a ruler's OnPresentMeasure) may add or remove objects: after each,
  // a record that moved or went is left alone and the pass ends.
  const TObjectKey key = KeyOfRecord(R);
  const auto spoiled = [&] {
    if (RecordMoved(key, R)) FPassSpoiled = true;
    return FPassSpoiled;
  };
  if (OnBeforeDrawObject) {
    OnBeforeDrawObject(this, hobj, Dest, canvas, box, AlphaPass, handled);
    if (spoiled()) return false;
  }
  IncludeInDrawn(R, x1, y1, x2, y2);
  if (!handled) {
    PaintKind(R, a);
    if (spoiled()) return false;
    if (!AlphaPass) ++FDrawnCount;
  }
  if (OnAfterDrawObject) {
    OnAfterDrawObject(this, hobj, Dest, canvas, box, AlphaPass, handled);
    spoiled();
  }
  return true;
}
