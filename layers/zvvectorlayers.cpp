// The shape, line, polyline and angle layers: their drawing into bitmaps, their SVG elements,
// their parts of the layer record, and the point and angle operations of the last three.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvgdiplus.h"
#include "zvioparams.h"
#include "zvlayerblend.h"
#include "zvlayerdraw.h"
#include "zvlayerstream.h"
#include "zvlayerparts.h"
#include "zvsettings.h"
#include "zvstreamrec.h"
#include "zvsvg.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvlayerparts {

// An empty vector may have a null data pointer, so it is skipped rather than passed to the stream.
void WriteBytes(TStream* Stream, const std::vector<Byte>& B) {
  if (!B.empty()) Stream->WriteBuffer(B.data(), Int64(B.size()));
}

// The measuring canvas of the drawing modes that draw nothing.
TZVBitmap* MeasuringBitmap() {
  // One bitmap per thread, so that threads measuring at once do not share a canvas. A single pixel
  // is enough, since the canvas serves as a context for measuring and its pixels are not used.
  thread_local std::unique_ptr<TZVBitmap> b;
  if (!b) PrepareRGBScratchBitmap(b, 1, 1, clWhite);
  return b.get();
}

// The drawing surfaces of renderings with alpha: 32-bit, white and fully transparent, kept from
// one drawing to the next with their canvases, so that a layer drawn again costs no new platform
// bitmap. A target's Finish moves the current one (the first) into the caller's bitmap as
// 24-bit pixels and an alpha plane. A few sizes are kept: a composition alternates between layers of
// different sizes (shapes render at twice their size), and a new surface each time costs its
// allocation, its page faults and its clearing, more than the drawing itself.
constexpr size_t kKeptSurfaces = 4;
// The limit is 1,048,576 pixels per surface: one of 1024 x 1024 may wait behind the current
// surface, one of 1025 x 1024 is released as soon as it is no longer current.
constexpr Int64 kKeptSurfacePixels = 1 << 20;  // past this only the current surface is kept

// The list is per thread and ordered by last use, with the current surface in front. Code that
// holds a pointer from it must not let another alpha drawing start on the same thread, which may
// resize or release that surface.
std::array<std::unique_ptr<TZVBitmap>, kKeptSurfaces>& AlphaSurfaces() {
  thread_local std::array<std::unique_ptr<TZVBitmap>, kKeptSurfaces> surfaces;
  return surfaces;
}

// This refers to the first place, not to a fixed bitmap: after SelectAlphaSurface the same
// expression can name another surface.
std::unique_ptr<TZVBitmap>& AlphaSurface() { return AlphaSurfaces()[0]; }

// Makes the kept surface of this size (if any) the current one; the others move down a place.
void SelectAlphaSurface(Integer Width, Integer Height) {
  auto& s = AlphaSurfaces();
  // If no size matches, the last place is taken, so the surface unused for longest comes to the
  // front and is prepared anew for the requested size.
  size_t found = kKeptSurfaces - 1;
  for (size_t i = 0; i < kKeptSurfaces; ++i)
    if (s[i] && s[i]->GetWidth() == Width && s[i]->GetHeight() == Height) {
      found = i;
      break;
    }
  // Rotating just the front section keeps the others in order of use: from A, B, C, D a request
  // for C gives C, A, B, D.
  std::rotate(s.begin(), s.begin() + Integer(found), s.begin() + Integer(found) + 1);
  // The pixel limit starts at the second place, so the current surface survives whatever its size.
  // The product is formed in 64 bits because two large sides would overflow 32.
  for (size_t i = 1; i < kKeptSurfaces; ++i)
    if (s[i] && Int64(s[i]->GetWidth()) * s[i]->GetHeight() > kKeptSurfacePixels) s[i].reset();
}

namespace {

// P kept inside a Width x Height drawing, a pixel at least.
TRenderPart Inside(TRenderPart P, Integer Width, Integer Height) {
  // The corner is clamped before the size, which leaves room for at least one pixel. In a drawing
  // 100 wide, a part at X 90 with width 50 is cut to 10. Width and Height must be at least 1, or
  // the clamp ranges would be reversed; Prepare sees to that.
  P.X = std::clamp(P.X, 0, Width - 1);
  P.Y = std::clamp(P.Y, 0, Height - 1);
  P.Width = std::clamp(P.Width, 1, Width - P.X);
  P.Height = std::clamp(P.Height, 1, Height - P.Y);
  return P;
}

// The part of the upright drawing (Width x Height) that, turned by Q quarter turns
// counter-clockwise, becomes the part P of the turned drawing (P inside that drawing).
TRenderPart UprightPart(const TRenderPart& P, Integer Q, Integer Width, Integer Height) {
  // Example for one turn: an upright drawing of 100 x 40 becomes 40 x 100. The top strip of the
  // turned one, 40 wide and 10 high at 0,0, comes from X 90, Y 0, 10 wide and 40 high, because a
  // counter-clockwise turn brings the right edge to the top.
  switch (Q % 4) {
    case 1: return TRenderPart{Width - P.Y - P.Height, P.X, P.Height, P.Width};
    case 2: return TRenderPart{Width - P.X - P.Width, Height - P.Y - P.Height, P.Width, P.Height};
    case 3: return TRenderPart{P.Y, Height - P.X - P.Width, P.Height, P.Width};
    default: return P;
  }
}

// Splits W 32-bit pixels into their first three bytes (RGB) and their fourth (A); returns the
// AND of all the fourth bytes. Four pixels at a time in 64-bit words where bytes are little-endian.
Byte SplitRow(const Byte* __restrict Src, Byte* __restrict Rgb, Byte* __restrict A, Integer W) {
  Integer x = 0;
  Byte all = 255;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Gathers the AND of four alpha values side by side, one per byte, so the loop needs no test per
  // pixel.
  uint32_t all4 = 0xFFFFFFFFu;
  for (; x + 4 <= W; x += 4) {
    uint64_t p01, p23;
    // Copying through memcpy allows reads from addresses that are not aligned for 64-bit words.
    std::memcpy(&p01, Src + 4 * x, 8);
    std::memcpy(&p23, Src + 4 * x + 8, 8);
    // Each word holds two pixels of four bytes. Bytes 0 to 2 stay in place and bytes 4 to 6 move
    // down by one, closing the gap the alpha byte left, so six colour bytes lie together.
    const uint64_t lo = (p01 & 0xFFFFFFu) | ((p01 >> 8) & 0xFFFFFF000000u);
    const uint64_t hi = (p23 & 0xFFFFFFu) | ((p23 >> 8) & 0xFFFFFF000000u);
    // The twelve colour bytes go out as eight and four: six from the first pair with two from the
    // second, then the remaining four. Exactly twelve bytes are written, so the end of the row is
    // not overrun.
    const uint64_t first = lo | hi << 48;
    const uint32_t rest = uint32_t(hi >> 16);
    std::memcpy(Rgb + 3 * x, &first, 8);
    std::memcpy(Rgb + 3 * x + 8, &rest, 4);
    // Alpha is the top byte of each pixel, bits 24 to 31 and 56 to 63 of a word; the four of them
    // are packed in pixel order.
    const uint32_t a = uint32_t((p01 >> 24) & 0xFFu) | uint32_t(p01 >> 56) << 8 | uint32_t((p23 >> 24) & 0xFFu) << 16 |
                       uint32_t(p23 >> 56) << 24;
    std::memcpy(A + x, &a, 4);
    all4 &= a;
  }
  // Folds the four bytes into one by AND. The result is 255 only if each of them is.
  all = Byte(all4 & all4 >> 8 & all4 >> 16 & all4 >> 24);
#endif
  // Handles the up to three pixels left over, or the whole row where the word loop is not compiled
  // in.
  for (; x < W; ++x) {
    Rgb[3 * x] = Src[4 * x];
    Rgb[3 * x + 1] = Src[4 * x + 1];
    Rgb[3 * x + 2] = Src[4 * x + 2];
    A[x] = Src[4 * x + 3];
    all &= Src[4 * x + 3];
  }
  return all;
}

}  // namespace

// Shrinks a double-size surface to half and writes it into Out from row OutY on. A surface of 200
// x 60 fills rows 20 to 49 of a 100 wide bitmap when OutY is 20. All is AND-ed, not set, so a
// caller can carry it across several strips if it starts at 255.
bool HalveSurfaceInto(const TZVBitmap* Surface, TZVBitmap& Out, Integer OutY, Byte& All) {
  // Rows are consumed in pairs, so an odd height is refused.
  if (!Surface || Surface->IsEmpty() || Surface->GetHeight() % 2 != 0) return false;
  const Integer w = Out.GetWidth(), h = Surface->GetHeight() / 2;
  TZVBitmap* plane = Out.GetAlphaChannelOrNil();
  // Size, format and alpha plane must match before a row is written, so a refusal here leaves Out
  // untouched. The sums use 64 bits so that large values cannot wrap round and pass the test.
  if (Out.IsEmpty() || Out.GetPixelFormat() != zv24RGB || Surface->GetWidth() != 2 * Int64(w) || OutY < 0 ||
      Int64(OutY) + h > Out.GetHeight() || !plane || plane->GetWidth() != w || plane->GetHeight() != Out.GetHeight() ||
      plane->GetPixelFormat() != zv8g)
    return false;
  // The row buffer stays with the thread, so strips of similar width need no new allocation.
  thread_local std::vector<Byte> row;
  row.resize(size_t(w) * 4 + 16);
  for (Integer y = 0; y < h; ++y) {
    const auto* s0 = static_cast<const Byte*>(Surface->constScanLine(2 * y));
    const auto* s1 = static_cast<const Byte*>(Surface->constScanLine(2 * y + 1));
    auto* rgb = static_cast<Byte*>(Out.GetScanline(OutY + y));
    auto* a = static_cast<Byte*>(plane->GetScanline(OutY + y));
    if (!s0 || !s1 || !rgb || !a) return false;
    zvlayerblend::HalveRow32(s0, s1, w, row.data());
    All &= SplitRow(row.data(), rgb, a, w);
  }
  return true;
}

}  // namespace zvlayerparts

using zvlayerparts::TRenderPart;

// No part is stored, so Prepare makes the whole drawing.
TZVDrawTarget::TZVDrawTarget(std::unique_ptr<TZVBitmap>& Dest) : FDest(Dest), FForDrawToBitmap(true) {}

// Part is given in coordinates of the drawing as it is handed over, after any quarter turns. With
// KeepSurface an alpha drawing stays on the shared surface until FinishKept moves it.
TZVDrawTarget::TZVDrawTarget(std::unique_ptr<TZVBitmap>& Dest, const TRenderPart& Part, bool KeepSurface)
    : FDest(Dest), FAsked(Part), FKeep(KeepSurface) {}

// Covers a drawing that throws between Prepare and Finish: the surface is shared, and a viewport
// left shifted would displace the next drawing.
TZVDrawTarget::~TZVDrawTarget() { EndPartCanvas(); }

// The wrapper canvas is destroyed before the platform state is restored, since it draws through
// that platform canvas. A second call finds FPlatform null and does nothing, so callers need not
// know whether a part canvas is open.
void TZVDrawTarget::EndPartCanvas() {
  if (!FPlatform) return;
  FPartCanvas.reset();
  if (FSaved) FPlatform->RestoreDC(FSaved);
  FPlatform = nullptr;
  FSaved = 0;
}

// Lets drawing code use the coordinates of the whole drawing on a surface that holds just a part.
// With a part at X 300, pixel 310 of the drawing lands in column 10 of the surface.
TZVCanvas* TZVDrawTarget::BeginPartCanvas(TZVBitmap* Surface, const TRenderPart& Part) {
  TCanvas* c = Surface->GetCanvas();
  if (!c) return nullptr;
  // The platform and saved state are recorded before the wrapper is made, so that the catch below
  // can undo the shift if making it fails.
  FPlatform = c;
  FSaved = c->SaveDC();
  const TPoint o = c->ViewportOrg();
  // The shift is relative to the viewport already set, which therefore stays in effect.
  c->SetViewportOrg(o.X - Part.X, o.Y - Part.Y);
  try {
    FPartCanvas = std::make_unique<TZVCanvas>(c, true, true);
  } catch (...) {
    EndPartCanvas();
    throw;
  }
  return FPartCanvas.get();
}

// Chooses the surface and returns the canvas to draw on, upright and in whole-drawing coordinates.
// With alpha it is the shared surface, which Finish copies to Dest; without alpha Dest itself is
// painted on white. Width and Height are the upright size, and the result may be null.
TZVCanvas* TZVDrawTarget::Prepare(Integer Width, Integer Height, bool UseAlpha, Integer QuarterTurns) {
  EndPartCanvas();
  Width = std::max(1, Width);
  Height = std::max(1, Height);
  // Brings the turns into 0..3, also for negative input: -1 gives 3, and 4 gives 0.
  const Integer q = ((QuarterTurns % 4) + 4) % 4;
  const Integer turnedW = q % 2 ? Height : Width, turnedH = q % 2 ? Width : Height;
  // The part as the drawing is handed over, kept inside it; then the upright part drawn.
  FMade = zvlayerparts::Inside(FAsked.value_or(TRenderPart{0, 0, turnedW, turnedH}), turnedW, turnedH);
  const TRenderPart part = zvlayerparts::UprightPart(FMade, q, Width, Height);
  FPartial = part.Width != Width || part.Height != Height;
  // The kept surface would hold the upright drawing, while turning happens later on Dest, so
  // turned drawings are not kept.
  if (q != 0) FKeep = false;
  TZVCanvas* c = nullptr;
  if (UseAlpha) {
    // Selecting comes before preparing, so that a surface of this size left from an earlier
    // drawing is found and reused.
    zvlayerparts::SelectAlphaSurface(part.Width, part.Height);
    PrepareRGBAScratchBitmap(zvlayerparts::AlphaSurface(), part.Width, part.Height);
    TZVBitmap* s = zvlayerparts::AlphaSurface().get();
    c = FPartial ? BeginPartCanvas(s, part) : s->GetGdiPlusCanvas();
    if (c) c->SetCompositing(0, 0);
  } else {
    PrepareRGBScratchBitmap(FDest, part.Width, part.Height, clWhite);
    c = FPartial ? BeginPartCanvas(FDest.get(), part) : FDest->GetGdiPlusCanvas();
  }
  return c;
}

// Records that Dest holds a whole drawing not made through a part: the keep and partial states are
// dropped, and FMade becomes the size of Dest, or empty without one.
void TZVDrawTarget::MadeWhole() {
  EndPartCanvas();
  FKeep = FKept = FPartial = false;
  FMade = TRenderPart{0, 0, FDest ? FDest->GetWidth() : 0, FDest ? FDest->GetHeight() : 0};
}

// Not null only between a Finish that kept the surface and FinishKept. The bitmap belongs to the
// thread's list, so it has to be used before the next alpha drawing there.
TZVBitmap* TZVDrawTarget::Surface() const { return FKept ? zvlayerparts::AlphaSurface().get() : nullptr; }

// Returns true when the result is in Dest and false when it was left on the shared surface. The
// part canvas is closed first, so the surface has its own viewport again before its pixels are
// read.
bool TZVDrawTarget::Finish(TZVLayer* Layer, bool UseAlpha, bool Fire) {
  EndPartCanvas();
  // On this path Dest is not written and no event fires; both wait for FinishKept.
  if (UseAlpha && FKeep) {
    FKept = true;
    return false;
  }
  if (UseAlpha) {
    TZVBitmap* s = zvlayerparts::AlphaSurface().get();
    const Integer w = s->GetWidth(), h = s->GetHeight();
    if (!FDest) FDest = std::make_unique<TZVBitmap>();
    // Dest is allocated again only when its size or format differs, so repeated drawings into one
    // bitmap reuse its memory.
    if (FDest->GetWidth() != w || FDest->GetHeight() != h || FDest->GetPixelFormat() != zv24RGB)
      FDest->Allocate(w, h, zv24RGB);
    TZVBitmap* plane = FDest->GetAlphaChannel();
    // One pass, without a branch per pixel: the alpha of every pixel is AND-ed together.
    Byte all = 255;
    // The rows a few rows ahead are asked for first: renderings lie far apart in memory. Rows of
    // file storage are lent one at a time, and not asked for early.
    const bool ahead = FDest->Location() != zvFile && plane->Location() != zvFile;
    for (Integer y = 0; y < h; ++y) {
      if (ahead && y + 2 < h) {
        zvlayerblend::FetchAhead(FDest->GetScanline(y + 2), size_t(w) * 3);
        zvlayerblend::FetchAhead(plane->GetScanline(y + 2), size_t(w));
      }
      all &= zvlayerparts::SplitRow(static_cast<const Byte*>(s->constScanLine(y)),
                                    static_cast<Byte*>(FDest->GetScanline(y)),
                                    static_cast<Byte*>(plane->GetScanline(y)), w);
    }
    // The flag is set only if each pixel's alpha was 255. It follows the row loop, because the AND
    // is complete only then.
    plane->Full = all == 255;
    // The rows were written directly, so the bitmap has to be told that its contents changed.
    FDest->Changed();
  } else {
    // Dest may carry an alpha plane from an earlier drawing, which would not fit these opaque
    // pixels.
    FDest->RemoveAlphaChannel(false, clWhite);
  }
  if (Fire) Layer->FireBeforeDrawEvent(FDest.get());
  return true;
}

// Completes a drawing that Finish left on the surface. The keep flags are cleared first, or Finish
// would take the keep path again. It reads the current surface, so no other alpha drawing may come
// in between on this thread.
void TZVDrawTarget::FinishKept(TZVLayer* Layer, bool UseAlpha) {
  if (!FKept) return;
  FKeep = FKept = false;
  Finish(Layer, UseAlpha);
}

namespace zvlayerparts {

// A transparency other than 255 wins. At 255 the value comes from the opacity instead, so an
// opacity of 0.5 gives 128.
Integer SVGAlpha(const TZVLayer* L) {
  return L->Transparency() == 255 ? Integer(Round(L->Opacity() * 255)) : L->Transparency();
}

// Without FitInBox the layer fills the drawing and may be distorted; with it the layer's own size
// is fitted into the drawing, and the result can be smaller than the drawing.
TRect AreaFor(const TZVLayer* L, Integer Width, Integer Height, bool FitInBox) {
  TRect area{0, 0, Width, Height};
  if (FitInBox) {
    TRect r;
    CalcFitRect(L->Width(), L->Height(), Width, Height, 0, 0, TZVFitOptions{.FillPercent = 100}, r);
    area = r;
  }
  return area;
}

bool FastOf(IZVLayerView* Owner) { return Owner ? Owner->FastOutput() : false; }

}  // namespace zvlayerparts

using namespace zvlayerparts;

namespace {

// Maps bitmap coordinates to the PDF page. The offset is added before scaling and the margin after
// it, so the margin is in page units: 100 with offset 10, scale 2 and margin 5 gives 225.
struct TPage {
  double Scale = 1;
  Integer Margin = 0, OffsetX = 0, OffsetY = 0;
  double X(double V) const { return (V + OffsetX) * Scale + Margin; }
  double Y(double V) const { return (V + OffsetY) * Scale + Margin; }
};

}  // namespace

// =============================================================================================
// Shape layer

double TZVShapeLayer::DrawingAspectRatio() const {
  // A result of 0 means no ratio is imposed, which DrawToTarget requires for its direct box
  // drawing. A locked layer without a stored ratio uses that of its shape.
  if (!FAspectRatioLocked) return 0;
  return FLockedAspectRatio != 0 ? FLockedAspectRatio : GetShapeAspectRatio(FShape);
}

// Box-like shapes that lie straight are drawn directly; others go through a point outline that is
// stretched and rotated. The layer has nothing to measure, so modes 2 and 3 return at once. Finish
// runs even without a canvas.
void TZVShapeLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool, bool UseAlpha,
                                 bool FitInBox, Byte DrawMode, Integer) {
  if (DrawMode == 2 || DrawMode == 3) return;
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  const TRect area = AreaFor(this, Width, Height, FitInBox);
  TZVCanvas* canvas = Target.Prepare(Width, Height, UseAlpha);
  const double ratio = DrawingAspectRatio();
  const Integer aw = area.Right - area.Left, ah = area.Bottom - area.Top;
  const double zx = aw / std::max(WidthD(), 1e-9), zy = ah / std::max(HeightD(), 1e-9);
  const Integer rot = Integer(Round(FRotate));
  const bool box = FShape == zvshEllipse || FShape == zvshRectangle || FShape == zvshRoundRectangle;
  // A half turn leaves the outlines of these shapes unchanged, so 0 and 180 may skip rotation. At
  // 90 the sides would swap, which needs the outline path.
  if (canvas && box && rot % 180 == 0 && ratio == 0) {
    DrawLayerBoxShape(canvas, area.Left, area.Top, aw, ah, FBorderColor, FBorderWidth, 1, FFillColor, FFillColor2,
                      FFillGradient, FFillOpacity, zx, zy, FShape, false);
  } else if (canvas) {
    // The outline is made once in a 1000 x 1000 square and reused while it has points, so a
    // changed shape or modifier shows only after FDrawnOutline has been emptied.
    if (FDrawnOutline.Count == 0) {
      TZVShapePoints pts;
      Integer n = 0;
      try {
        // The square has lost the layer's proportions, so width over height is passed along for
        // the outline to take into account.
        GetShapePolygon(pts, n, FShape, 0, 0, 1000, 1000, 0, false, FShapeModifier,
                        WidthD() / std::max(HeightD(), 1e-9));
      } catch (const std::exception&) {
        n = 0;  // an outline the library cannot make draws nothing
      }
      // The buffer functions take the highest index rather than the count, hence n - 1.
      if (n > 0) FillDPointBufferFromPoints(FDrawnOutline, pts.data(), n - 1);
    }
    if (FDrawnOutline.Count > 0)
      DrawLayerOutline(canvas, area.Left, area.Top, aw, ah, zx, zy, FDrawnOutline.Items.get(), FDrawnOutline.Count,
                       true, FDrawnPoints, FBorderColor, FBorderWidth, 1, FFillColor, FFillColor2, FFillGradient,
                       FFillOpacity, false, rot, ratio, DrawMode);
  }
  Target.Finish(this, UseAlpha);
}

// The smoothed path renders a 100 x 50 request at 200 x 100 and halves it. Sizes of 0 or less are
// replaced beforehand, because doubling them would not give the layer's size. Fast output skips
// the detour.
void TZVShapeLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                 bool FitInBox) {
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  const bool fast = FastOf(FOwner);
  if (FAntiAlias && !fast) {
    // The outline is drawn plainly at twice the size and halved: smoother than the canvas's own.
    DrawToBitmap(Dest, 2 * Width, 2 * Height, fast, UseAlpha, FitInBox, 1);
    // The view chooses the resampling filter; a layer without a view passes rfNone.
    Dest->ResampleByFactor(0.5, FOwner ? FOwner->LayerResampleFilter() : rfNone);
  } else {
    DrawToBitmap(Dest, Width, Height, fast, UseAlpha, FitInBox, 1);
  }
}

void TZVShapeLayer::GetSVGElement(std::string& Text) {
  WriteSVGShape(FShape, PosX(), PosY(), Width(), Height(), FBorderWidth, FBorderColor, FFillColor, FRotate,
                SVGAlpha(this), FShapeModifier, Text);
  // The shape writer signals a shape it has no form for by leaving the text empty.
  if (!Text.empty()) return;
  // A shape without an SVG form goes in as its picture.
  std::unique_ptr<TZVImageLayer> image = TZVImageLayer::CreateFromLayer(FOwner, this, 1, false);
  image->GetSVGElement(Text);
}

// Adds the shape and its modifier to the common part, in the order LoadFromStream reads them.
void TZVShapeLayer::SaveToStream(TStream* Stream, bool, Integer) {
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  std::vector<Byte> b;
  LayerRecordPutU8(b, FShape);
  LayerRecordPutI32(b, FShapeModifier);
  WriteBytes(Stream, b);
  FinishRecord(Stream, start);
}

void TZVShapeLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  const Int64 start = Stream->Position();
  LoadCommonFromStream(Stream);
  ReadKindPart(Stream, start, FRecordSize, [&](TZVLayerRecordReader& r, TStream*) {
    const Byte shape = r.U8("Shape");
    const Integer modifier = r.I32("ShapeModifier");
    // Both values are read before either is stored, so a read that throws leaves the shape and its
    // modifier as a matching pair.
    FShape = shape;
    FShapeModifier = modifier;
  });
  InvalidateCache();
  FModified = false;
}

// =============================================================================================
// Line layer

void TZVLineLayer::MeasureDpi(double& DpiX, double& DpiY) const {
  // Zero stands for an unknown resolution, as when there is no view or it has no IO parameters.
  // Otherwise the image resolution is multiplied by the view's measuring scale.
  DpiX = DpiY = 0;
  if (!FOwner) return;
  if (TIOParams* p = FOwner->GetIOParams()) {
    DpiX = p->DpiX * FOwner->LayerMeasureScaleX();
    DpiY = p->DpiY * FOwner->LayerMeasureScaleY();
  }
}

// Drawing also produces the line's geometry: end points, end shapes and label position are written
// into the layer through the pointers in p, and hit points, SVG and PDF output build on them. Mode
// 2 resizes the box to the content and mode 3 refreshes the geometry without drawing.
void TZVLineLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                                bool, Byte DrawMode, Integer) {
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  const bool measuring = DrawMode == 2 || DrawMode == 3;
  TZVCanvas* canvas = measuring ? MeasuringBitmap()->GetGdiPlusCanvas() : Target.Prepare(Width, Height, UseAlpha);
  if (!canvas) return;
  double dpiX, dpiY;
  MeasureDpi(dpiX, dpiY);
  TZVLineDrawParams p;
  // A length of 0 or less means not decided yet and is passed on as 0.
  p.RequestedLength = FLineLength > 0 ? FLineLength : 0;
  p.DrawMode = DrawMode;
  p.Outline = &FDrawnOutline;
  p.Points = &FDrawnPoints;
  p.StartGeometry = &FStartGeometry;
  p.EndGeometry = &FEndGeometry;
  p.LabelPoint = &FLabelPoint;
  p.LabelRect = &FLabelRect;
  p.EndPoint = &FEndPoint;
  p.StartPoint = &FStartPoint;
  p.DpiX = dpiX;
  p.DpiY = dpiY;
  p.RulerUnits = FRulerUnits;
  p.IsRuler = FIsRuler;
  p.LayerAntiAlias = FAntiAlias;
  // Fast drawing turns smoothing off for this pass, while LayerAntiAlias still reports the layer's
  // own setting.
  p.AntiAlias = FAntiAlias && !FastDrawing;
  p.VertMargin = FVertMargin;
  p.HorzMargin = FHorzMargin;
  p.FillOpacity = FFillOpacity;
  p.FillGradient = FFillGradient;
  p.FillColor2 = FFillColor2;
  p.FillColor = FFillColor;
  p.PenOpacity = 1.0;
  p.BorderWidth = FBorderWidth;
  p.BorderColor = FBorderColor;
  p.BorderShape = FBorderShape;
  p.TextOverflow = FTextOverflow;
  p.Font = FFont.get();
  p.LabelAlignment = FLabelAlignment;
  p.LabelText = FLabelText;
  p.LabelPosition = FLabelPosition;
  p.LineFillColor = FLineFillColor;
  p.LineShapeSize = FLineShapeSize;
  // The shape bytes are loaded from records without a range check, so an unknown value is turned
  // into 0 here before the cast.
  p.LineEndShape = TZVLineEndShape(FLineEndShape < kZVLineEndShapeCount ? FLineEndShape : 0);
  p.LineStartShape = TZVLineEndShape(FLineStartShape < kZVLineEndShapeCount ? FLineStartShape : 0);
  p.LineWidth = FLineWidth;
  p.LineColor = FLineColor;
  p.Angle = Integer(Round(FRotate));
  p.ScaleY = Height / std::max(HeightD(), 1e-9);
  p.ScaleX = Width / std::max(WidthD(), 1e-9);
  p.Height = Height;
  p.Width = Width;
  DrawLineLayerContent(canvas, 0, 0, p);
  // Mode 2 skips the lengths, because the box they would be derived from is about to change.
  if (DrawMode != 2) {
    FCurrentLength = double(PointDistanceF(FStartPoint.X, FStartPoint.Y, FEndPoint.X, FEndPoint.Y));
    FMeasuredLength = MeasureLineLength(FStartPoint, FEndPoint, FRulerUnits, dpiX, dpiY);
    // The first drawing fixes the length of a line that had none, so that later resizing and
    // turning keep it.
    if (FLineLength <= 0) FLineLength = FCurrentLength;
  }
  if (TFont* f = canvas->GetFont()) FLabelFontHeight = f->Height();
  if (DrawMode == 2) {
    // A negative needed size means that no size was found, and the box stays as it is.
    if (p.NeededSize.cx >= 0 && p.NeededSize.cy >= 0) {
      FLabelFontHeight = 0;
      // The box is at least three line widths on each side, so a horizontal line of width 4 still
      // gets a box 12 high.
      const double w = std::max<double>(p.NeededSize.cx, 3.0 * FLineWidth);
      const double h = std::max<double>(p.NeededSize.cy, 3.0 * FLineWidth);
      // Growing from 100 to 140 wide moves the left edge 20 to the left. An unchanged size leaves
      // the position alone and raises no change.
      if (w != FWidth || h != FHeight) {
        // The box keeps its centre.
        FPosX -= (w - FWidth) / 2;
        FPosY -= (h - FHeight) / 2;
        FWidth = w;
        FHeight = h;
        Changed(true);
      }
    }
    return;
  }
  if (DrawMode == 3) return;
  Target.Finish(this, UseAlpha);
}

// Takes a snapshot of the geometry that drawing overwrites. A new member that DrawToTarget writes
// and a copy must not disturb has to be added both here and in RestoreGeometry.
TZVLineGeometry TZVLineLayer::SaveGeometry() const {
  TZVLineGeometry g;
  g.StartPoint = FStartPoint;
  g.EndPoint = FEndPoint;
  g.LabelRect = FLabelRect;
  g.LabelPoint = FLabelPoint;
  g.StartGeometry = FStartGeometry;
  g.EndGeometry = FEndGeometry;
  g.CurrentLength = FCurrentLength;
  g.MeasuredLength = FMeasuredLength;
  g.LineLength = FLineLength;
  return g;
}

// FLineLength is put back too, because a drawing sets it when it was 0 or less.
void TZVLineLayer::RestoreGeometry(const TZVLineGeometry& g) {
  FStartPoint = g.StartPoint;
  FEndPoint = g.EndPoint;
  FLabelRect = g.LabelRect;
  FLabelPoint = g.LabelPoint;
  FStartGeometry = g.StartGeometry;
  FEndGeometry = g.EndGeometry;
  FCurrentLength = g.CurrentLength;
  FMeasuredLength = g.MeasuredLength;
  FLineLength = g.LineLength;
}

// The copy may have another size, and its drawing goes through the same members as the one on
// screen, so the geometry is saved around it.
void TZVLineLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                bool FitInBox) {
  const TZVLineGeometry keep = SaveGeometry();
  DrawToBitmap(Dest, Width, Height, FastOf(FOwner), UseAlpha, FitInBox, 1);
  RestoreGeometry(keep);
}

// Mode 2 uses FLineLength but does not set it, which is why the length has to be settled
// beforehand.
void TZVLineLayer::SizeToFit() {
  // The line keeps its length: one that was never drawn takes it from the box first.
  if (FLineLength <= 0) UpdateMeasurements();
  DrawToBitmap(LayerScratchBitmapRef(), Width(), Height(), true, false, true, 2);
}

// SizeToFit keeps the centre of the box and so moves its corner. The corner is put back
// afterwards, so a caller sees a new length at the same position.
void TZVLineLayer::SetLineLength(double Length) {
  const double x = FPosX, y = FPosY;
  FLineLength = Length;
  SizeToFit();
  FPosX = x;
  FPosY = y;
}

// Two points at 0,0 mean that the line has not been measured, as after loading. A measured line
// costs nothing here.
void TZVLineLayer::EnsurePoints() {
  if (FStartPoint == TZVDPoint{} && FEndPoint == TZVDPoint{}) UpdateMeasurements();
}

// The end points are kept relative to the layer's corner, so its position is added before rounding
// to whole bitmap pixels.
TPoint TZVLineLayer::GetStartPoint() {
  EnsurePoints();
  return TPoint{Integer(Round(PosXD() + FStartPoint.X)), Integer(Round(PosYD() + FStartPoint.Y))};
}

TPoint TZVLineLayer::GetEndPoint() {
  EnsurePoints();
  return TPoint{Integer(Round(PosXD() + FEndPoint.X)), Integer(Round(PosYD() + FEndPoint.Y))};
}

// Places the line by its two ends. Angle and length are set first, the box is measured with them,
// and the layer is then moved so that the anchored end lies on its given point. The other end can
// differ from its request, through snapping and through rounding the length to a whole pixel.
void TZVLineLayer::SetLinePoints(bool Snap, bool AnchorStart, double X1, double Y1, double X2, double Y2) {
  double angle = RadiansToDegrees(LineAngleRadians(X1, Y1, X2, Y2));
  if (Snap && FOwner) {
    // A step of 0 or less would divide by zero: then nothing snaps.
    const Integer s = FOwner->AngleStep();
    // Rounds to the nearest multiple of the step: with a step of 45, an angle of 50 gives 45 and
    // one of 70 gives 90.
    if (s > 0) angle = double(Trunc((s / 2.0 + angle) / s) * s);
  }
  SetRotate(angle);
  SetLineLength(double(Round(PointDistanceF(X1, Y1, X2, Y2))));
  // Changing the length ends in a mode 2 pass, so the end points are measured again before the
  // position is computed from them.
  UpdateMeasurements();
  // Without measured end points there is nothing to anchor, and the position stays.
  if (FStartPoint == TZVDPoint{} && FEndPoint == TZVDPoint{}) return;
  const TZVDPoint& at = AnchorStart ? FStartPoint : FEndPoint;
  FPosX = (AnchorStart ? X1 : X2) - at.X;
  FPosY = (AnchorStart ? Y1 : Y2) - at.Y;
  Changed(false);
}

// Writes the line, then its end shapes, then the label box and the label text, so that later
// elements cover earlier ones. Empty parts are left out together with their line break.
void TZVLineLayer::GetSVGElement(std::string& Text) {
  Text.clear();
  // The output follows the properties as they are now, not an older drawing.
  UpdateMeasurements();
  const Integer alpha = SVGAlpha(this);
  // Label positions 3 to 6 place the label in the line: it then turns with the line and has no
  // box, so its fill and border are dropped.
  const bool inLine = FLabelPosition >= 3 && FLabelPosition <= 6;
  TColor fill = FFillColor == clZVNone ? clWhite : FFillColor;
  Integer border = FBorderWidth;
  TColor borderColor = FBorderColor;
  Integer alignment = FLabelAlignment;
  double textAngle = 0;
  if (inLine) {
    fill = clZVNone;
    border = 0;
    borderColor = clZVNone;
    alignment = 2;
    textAngle = FRotate;
  }
  const double ox = PosXD(), oy = PosYD();
  auto abs = [&](const TZVDPoint& P) { return TPoint{Integer(Round(ox + P.X)), Integer(Round(oy + P.Y))}; };
  std::string part;
  WriteSVGLine(abs(FStartPoint), abs(FEndPoint), FLineWidth, FLineColor, alpha, part);
  Text += part;
  // End shapes need a fill even where the label has none. White stands in, so that the line does
  // not show through a hollow shape.
  const TColor shapeFill = fill == clZVNone ? clWhite : fill;
  for (const TZVLineEndGeometry* g : {&FStartGeometry, &FEndGeometry}) {
    part.clear();
    // For circles and dots the first two points are opposite corners of the bounding box, not
    // points of an outline. A dot is filled with the line colour, a circle with the fill.
    if (g->Shape == zvleCircle || g->Shape == zvleDot) {
      const TPoint a = abs(TZVDPoint{double(g->Points[0].X), double(g->Points[0].Y)});
      const TPoint b = abs(TZVDPoint{double(g->Points[1].X), double(g->Points[1].Y)});
      // A shape without width is left out.
      if (b.X > a.X)
        WriteSVGShape(zvshEllipse, a.X, a.Y, b.X - a.X, b.Y - a.Y, FLineWidth, FLineColor,
                      g->Shape == zvleDot ? FLineColor : shapeFill, 0, alpha, 0, part);
    } else if (g->Count > 0) {
      // Room for four points, so an end shape's Count must not exceed four.
      TPoint pts[4];
      for (Integer i = 0; i < g->Count; ++i)
        pts[i] = abs(TZVDPoint{double(g->Points[size_t(i)].X), double(g->Points[size_t(i)].Y)});
      // These two shapes are open strokes, so they are neither closed nor filled.
      const bool closed = g->Shape != zvleArrow2 && g->Shape != zvleBar;
      WriteSVGPolygon(pts, g->Count, closed, FLineWidth, FLineColor, closed ? shapeFill : clZVNone, 0, TPoint{0, 0},
                      alpha, part);
    }
    if (!part.empty()) Text += "\r\n" + part;
  }
  std::string label = FLabelText;
  // A ruler's label is its measured length, computed now from the current end points rather than
  // taken from FLabelText.
  if (FIsRuler) {
    double dx, dy;
    MeasureDpi(dx, dy);
    MeasureLengthText(FStartPoint, FEndPoint, FRulerUnits, dx, dy, label);
  }
  const bool hasRect = FLabelRect.Right > FLabelRect.Left && FLabelRect.Bottom > FLabelRect.Top;
  if (hasRect && !label.empty() && FLabelPosition != 0) {
    const TRect r{Integer(Trunc(ox)) + FLabelRect.Left, Integer(Trunc(oy)) + FLabelRect.Top,
                  Integer(Trunc(ox)) + FLabelRect.Right, Integer(Trunc(oy)) + FLabelRect.Bottom};
    part.clear();
    // The box comes before the text so that its fill does not cover the label.
    if (!inLine)
      WriteSVGShape(FBorderShape, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, border, borderColor, fill, 0,
                    alpha, 0, part);
    if (!part.empty()) Text += "\r\n" + part;
    part.clear();
    // A visible border pushes the text inwards by its width plus 3: a border of 2 gives 5.
    const Integer inset = borderColor != clZVNone && border >= 1 ? border + 3 : 0;
    WriteSVGText(label, FFont.get(), r, alignment, 2, textAngle, inset, alpha, part);
    if (!part.empty()) Text += "\r\n" + part;
  }
}

// Follows the same order and cases as the SVG output, mapped to the page. It returns false without
// drawing if there is no view or Builder is not a PDF canvas.
bool TZVLineLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas) return false;
  // The end points, end shapes and label place used below come from this measurement.
  UpdateMeasurements();
  TPage at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  const bool inLine = FLabelPosition >= 3 && FLabelPosition <= 6;
  TColor fill = inLine ? clZVNone : (FFillColor == clZVNone ? clWhite : FFillColor);
  const double ox = PosXD(), oy = PosYD();
  auto page = [&](double X, double Y) {
    return TPoint{Integer(Round(at.X(ox + X))), Integer(Round(at.Y(oy + Y)))};
  };
  const TPoint line[2] = {page(FStartPoint.X, FStartPoint.Y), page(FEndPoint.X, FEndPoint.Y)};
  // The line is passed as an open polygon of two points without a fill; its width grows with the
  // page scale.
  canvas->DrawPolygon(line, 2, FLineColor, FLineWidth * at.Scale, FOpacity, 0, false, clZVNone, FOpacity);
  const TColor shapeFill = fill == clZVNone ? clWhite : fill;
  for (const TZVLineEndGeometry* g : {&FStartGeometry, &FEndGeometry}) {
    if (g->Shape == zvleCircle || g->Shape == zvleDot) {
      const TPoint a = page(g->Points[0].X, g->Points[0].Y), b = page(g->Points[1].X, g->Points[1].Y);
      if (b.X > a.X)
        canvas->DrawEllipse(FLineColor, true, a.X, a.Y, b.X, b.Y, FLineWidth * at.Scale, FOpacity,
                            g->Shape == zvleDot ? FLineColor : shapeFill, FOpacity);
    } else if (g->Count > 0) {
      TPoint pts[4];
      for (Integer i = 0; i < g->Count; ++i) pts[i] = page(g->Points[size_t(i)].X, g->Points[size_t(i)].Y);
      const bool closed = g->Shape != zvleArrow2 && g->Shape != zvleBar;
      canvas->DrawPolygon(pts, g->Count, FLineColor, FLineWidth * at.Scale, FOpacity, 0, closed, shapeFill, FOpacity);
    }
  }
  std::string label = FLabelText;
  if (FIsRuler) {
    double dx, dy;
    MeasureDpi(dx, dy);
    MeasureLengthText(FStartPoint, FEndPoint, FRulerUnits, dx, dy, label);
  }
  const bool hasRect = FLabelRect.Right > FLabelRect.Left && FLabelRect.Bottom > FLabelRect.Top;
  if (hasRect && !label.empty() && FLabelPosition != 0) {
    // A box that has neither a border nor a fill colour would be invisible and is skipped.
    if (!inLine && (FBorderColor != clZVNone || fill != clZVNone))
      canvas->DrawShape(FBorderShape, 0, at.X(ox + FLabelRect.Left), at.Y(oy + FLabelRect.Top),
                        at.X(ox + FLabelRect.Right), at.Y(oy + FLabelRect.Bottom), FBorderColor,
                        inLine ? 0 : FBorderWidth * at.Scale, FOpacity, fill != clZVNone, fill, FOpacity);
    // Turns points into pixels and then into page units: 12 points at 96 pixels per inch are 16
    // pixels, and at a page scale of 0.5 the size is 8.
    const double size = double(FFont->Size()) * at.Scale * FFont->PixelsPerInch() / 72;
    canvas->DrawText(label, FFont.get(), at.X(ox + FLabelPoint.X), at.Y(oy + FLabelPoint.Y), size,
                     inLine ? FRotate : 0, FOpacity);
  }
  return true;
}

// The order here is the format that LoadFromStream reads. The first buffer is written out before
// the font and label, which go straight to the stream, and the second one follows them.
void TZVLineLayer::SaveToStream(TStream* Stream, bool, Integer) {
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  std::vector<Byte> b;
  LayerRecordPutI32(b, Integer(FLineColor));
  LayerRecordPutI32(b, FLineWidth);
  LayerRecordPutI32(b, Integer(FLineFillColor));
  WriteBytes(Stream, b);
  StreamWriteFont(Stream, *FFont);
  StreamWriteWideString(Stream, Utf8ToUtf16(FLabelText));
  b.clear();
  LayerRecordPutU8(b, FLabelAlignment);
  LayerRecordPutU8(b, FLabelPosition);
  LayerRecordPutU8(b, FBorderShape);
  LayerRecordPutU8(b, FReadOnly);
  LayerRecordPutI32(b, FLineShapeSize);
  LayerRecordPutU8(b, FLineStartShape);
  LayerRecordPutU8(b, FLineEndShape);
  LayerRecordPutF64(b, FLineLength);
  LayerRecordPutU8(b, FAutoSize);
  LayerRecordPutU8(b, FIsRuler);
  LayerRecordPutU8(b, Byte(FRulerUnits));
  LayerRecordPutF64(b, FHorzMargin);
  LayerRecordPutF64(b, FVertMargin);
  LayerRecordPutU8(b, FTextOverflow);
  WriteBytes(Stream, b);
  FinishRecord(Stream, start);
}

// Record versions decide what is read: auto-size above 7000, length above 7001, ruler fields above
// 7003, margins and overflow above 7999. Apart from the length, a field the record lacks keeps the
// value the layer had.
void TZVLineLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  const Int64 start = Stream->Position();
  const Integer version = LoadCommonFromStream(Stream);
  ReadKindPart(Stream, start, FRecordSize, [&](TZVLayerRecordReader& r, TStream* part) {
    FLineColor = TColor(r.I32("LineColor"));
    FLineWidth = r.I32("LineWidth");
    FLineFillColor = TColor(r.I32("LineFillColor"));
    StreamReadFont(part, *FFont);
    FLabelText = r.WideString("LabelText");
    FLabelAlignment = r.U8("LabelAlignment");
    FLabelPosition = r.U8("LabelPosition");
    FBorderShape = r.U8("BorderShape");
    FReadOnly = r.U8("ReadOnly") != 0;
    FLineShapeSize = r.I32("LineShapeSize");
    FLineStartShape = r.U8("LineStartShape");
    FLineEndShape = r.U8("LineEndShape");
    if (version > 7001) {
      FLineLength = r.F64("LineLength");
    } else {
      // Older records keep 16 bytes of their own here and no length.
      r.Need(16, "old line data");
      part->SetPosition(part->Position() + 16);
      // A length of -1 makes the first measurement derive it from the box.
      FLineLength = -1;
    }
    if (version > 7000) FAutoSize = r.U8("AutoSize") != 0;
    if (version > 7003) {
      FIsRuler = r.U8("IsRuler") != 0;
      const Byte units = r.U8("RulerUnits");
      // Unknown units fall back to pixels rather than becoming an invalid enum value.
      FRulerUnits = units <= zvuMiles ? TZVUnits(units) : zvuPixels;
    }
    if (version > 7999) {
      FHorzMargin = r.F64("HorzMargin");
      FVertMargin = r.F64("VertMargin");
      FTextOverflow = r.U8("TextOverflow");
    }
  });
  FCurrentLength = FLineLength;
  // The old geometry belongs to the line before loading. Zero points make EnsurePoints measure
  // again when an end point is asked for.
  FStartPoint = FEndPoint = TZVDPoint{};
  FLabelRect = TRect{0, 0, 0, 0};
  InvalidateCache();
  FModified = false;
}

// =============================================================================================
// Polyline layer

TZVPolylineLayer::TZVPolylineLayer(IZVLayerView* Owner, TZVLayer* Source) : TZVPolylineLayer(Owner) {
  // A null source leaves the new layer as the owner's constructor made it.
  if (Source) Assign(Source);
}

void TZVPolylineLayer::SetPolylineClosed(bool Value) {
  FPolylineClosed = Value;
  Changed(true);
}

// The flag decides in UpdateBounds which side gives way when points change: the box follows them
// if it is set, otherwise they are fitted into the box.
void TZVPolylineLayer::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Changed(true);
}

TPoint TZVPolylineLayer::GetPointInBase(Integer Index, TZVPointBase Base) const {
  const TZVDPoint p = GetPointD(Index, Base);
  return TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
}

// Layer coordinates are relative to the box, so pending changes to box or points are settled
// before the conversion.
TPoint TZVPolylineLayer::GetPoint(Integer Index) {
  UpdateBounds();
  return GetPointInBase(Index, zvpbLayer);
}

// A point equal to the last one is dropped, so no segment has zero length at the end. FPoints
// holds bitmap coordinates, and the caller converts beforehand and sets FPointsChanged.
void TZVPolylineLayer::AppendBitmapPoint(const TZVDPoint& P) {
  const Integer n = FPoints.Count;
  if (n > 0 && FPoints[n - 1] == P) return;
  if (FPoints.Capacity > n) {
    FPoints.Count = n + 1;
  } else {
    // Growing doubles the room to twice the new count; the points are kept.
    TZVDPointBuffer grown;
    // From empty the room goes to 2, then 6, then 14, so adding points one by one seldom copies.
    grown.Capacity = 2 * (n + 1);
    grown.Items = std::make_unique<TZVDPoint[]>(size_t(grown.Capacity));
    for (Integer i = 0; i < n; ++i) grown[i] = FPoints[i];
    grown.Count = n + 1;
    FPoints = std::move(grown);
  }
  FPoints[n] = P;
}

// Points are stored in bitmap coordinates whatever Base says. The box is not adjusted here;
// FPointsChanged leaves that to the next UpdateBounds.
void TZVPolylineLayer::AddPoint(double X, double Y, TZVPointBase Base, bool Snap) {
  TZVDPoint p{X, Y};
  if (FPoints.Count == 0 && (Base == zvpbClient || Base == zvpbBitmap)) {
    if (Base == zvpbClient) ConvertPointBase(p.X, p.Y, zvpbClient, zvpbBitmap);
    // The first point places the layer.
    FPosX = p.X;
    FPosY = p.Y;
    AppendBitmapPoint(p);
  } else {
    ConvertPointBase(p.X, p.Y, Base, zvpbBitmap);
    // Snapping takes the direction from the previous point, so a first point cannot snap.
    if (Snap && FPoints.Count > 0) SnapPointToAngleStep(FPoints[FPoints.Count - 1], p);
    AppendBitmapPoint(p);
  }
  FPointsChanged = true;
  Changed(true);
}

// The new point goes behind Index: with Index 0 of three points it becomes number 1. Index at the
// last point or beyond appends through AddPoint, which also drops a repeat, and a negative Index
// is ignored.
void TZVPolylineLayer::InsertPoint(Integer Index, double X, double Y, TZVPointBase Base) {
  if (Index < 0) return;
  if (Index >= FPoints.Count - 1) {
    AddPoint(X, Y, Base, false);
    return;
  }
  TZVDPoint p{X, Y};
  // The conversion precedes the insertion, so it works with the box the caller's coordinates refer
  // to.
  ConvertPointBase(p.X, p.Y, Base, zvpbBitmap);
  TZVDPointArray pts;
  GetPointsD(pts, zvpbBitmap);
  pts.insert(pts.begin() + Index + 1, p);
  FillDPointBufferFromDPoints(FPoints, pts.data(), Integer(pts.size()) - 1);
  FPointsChanged = true;
  Changed(true);
}

// Later points move down one place and the allocated room is kept. An index outside the list is
// ignored without raising a change.
void TZVPolylineLayer::DeletePoint(Integer Index) {
  if (Index < 0 || Index >= FPoints.Count) return;
  for (Integer i = Index; i + 1 < FPoints.Count; ++i) FPoints[i] = FPoints[i + 1];
  --FPoints.Count;
  FPointsChanged = true;
  Changed(true);
}

// Both ends are included, and Last may lie beyond the list. Removing 1 to 2 of five points moves 3
// and 4 down to 1 and 2 and leaves three.
void TZVPolylineLayer::DeletePoints(Integer First, Integer Last) {
  if (First < 0 || First > Last || First >= FPoints.Count) return;
  if (Last >= FPoints.Count - 1) {
    FPoints.Count = First;
  } else {
    const Integer gone = Last - First + 1;
    for (Integer i = First; i + gone < FPoints.Count; ++i) FPoints[i] = FPoints[i + gone];
    FPoints.Count -= gone;
  }
  FPointsChanged = true;
  Changed(true);
}

void TZVPolylineLayer::ClearPoints() {
  FreeDPointBuffer(FPoints);
  // With no points left there is nothing to fit, so a pending adjustment is cancelled and the box
  // keeps its place.
  FPointsChanged = false;
  Changed(true);
}

// Replaces the points with the outline of a shape, made in a 1000 x 1000 square and then stretched
// into the present box. The shape's own ratio is stored even if the ratio is not locked.
void TZVPolylineLayer::SetPointsFromShape(Integer Shape, bool Closed) {
  TZVShapePoints pts;
  Integer n = 0;
  GetShapePolygon(pts, n, Shape, 0, 0, 1000, 1000, 0, false, 0, 1);
  FillDPointBufferFromPoints(FPoints, pts.data(), n - 1);
  FitPointsToBox(true, 0, 0);
  FPolylineClosed = Closed;
  FLockedAspectRatio = GetShapeAspectRatio(Shape);
  // FitPointsToBox has cleared this flag, so it is set again after the fit and the next
  // UpdateBounds still runs.
  FPointsChanged = true;
  Changed(true);
}

namespace {
// Degrees between neighbouring arc points when a caller gives no count.
double ArcStep() {
  const Integer s = GetGlobalSettings()->ShapeAngleStep;
  // A step of 0 or less would divide by zero: it counts as 1.
  return s > 0 ? s : 1;
}
}  // namespace

// Continues the outline with an elliptic arc that begins at the last point. Width and Height are
// in layer units, thousandths of the box, and without a last point or a sweep nothing is added.
void TZVPolylineLayer::AddArcPoints(Integer Width, Integer Height, Integer Count, double Sweep, double Start) {
  if (FPoints.Count == 0 || Sweep == 0) return;
  if (Sweep > 360) Sweep = 360;
  // With a step of 5 degrees, a sweep of 90 gives 18 points.
  if (Count <= 0) Count = std::max<Integer>(1, Integer(Round(Sweep / ArcStep())));
  const TZVDPoint lastD = GetPointD(FPoints.Count - 1, zvpbLayer);
  const TPoint last{Integer(Round(lastD.X)), Integer(Round(lastD.Y))};
  // The last point is taken to lie on the ellipse at angle Start, so the centre is found by going
  // half a turn the other way from it.
  const TPoint centre = OffsetPointElliptic(last, Width / 2.0, Height / 2.0, Start - 180);
  // Counting starts at 1 because the point for 0 is the last one already there. The final point
  // lies at Start + Sweep.
  for (Integer k = 1; k <= Count; ++k) {
    const TPoint p = OffsetPointElliptic(centre, Width / 2.0, Height / 2.0, Start + k * Sweep / Count);
    TZVDPoint d{double(p.X), double(p.Y)};
    ConvertPointBase(d.X, d.Y, zvpbLayer, zvpbBitmap);
    AppendBitmapPoint(d);
  }
  FPointsChanged = true;
  Changed(true);
}

// Places the first point on the circle that fills the layer's 1000 x 1000 units and lets
// AddArcPoints add the rest. Five points over 180 degrees lie at 0, 45, 90, 135 and 180 from
// Start. Existing points are kept.
void TZVPolylineLayer::MakeArc(Integer Count, double Sweep, double Start) {
  // One more than the number of steps, since the start point counts too.
  if (Count < 2) Count = std::max<Integer>(1, Integer(Round(Sweep / ArcStep()))) + 1;
  const TPoint first = OffsetPointElliptic(TPoint{500, 500}, 500, 500, Start);
  TZVDPoint d{double(first.X), double(first.Y)};
  ConvertPointBase(d.X, d.Y, zvpbLayer, zvpbBitmap);
  AppendBitmapPoint(d);
  FPointsChanged = true;
  AddArcPoints(1000, 1000, Count - 1, Sweep, Start);
}

// Bends the segment after Index into an arc by inserting points between its two ends, which stay
// where they are. The segment after the last point is the one back to the first.
void TZVPolylineLayer::CurveSegment(Integer Index, Integer Count, double Bulge) {
  if (Index < 0 || Index >= FPoints.Count || FPoints.Count < 2 || Bulge == 0) return;
  const Integer next = Index + 1 < FPoints.Count ? Index + 1 : 0;
  const TPoint p1{Integer(Round(FPoints[Index].X)), Integer(Round(FPoints[Index].Y))};
  const TPoint p2{Integer(Round(FPoints[next].X)), Integer(Round(FPoints[next].Y))};
  double start = 0, r = 0, sweep = 0;
  ArcFromChord(p1, p2, Bulge, start, r, sweep);
  // A radius below one pixel cannot form a visible arc, and the segment stays straight.
  if (r < 1) return;
  if (Count <= 0) Count = std::max<Integer>(1, Integer(Round(sweep / ArcStep())));
  const TPoint centre = OffsetPointElliptic(p1, r, r, start - 180);
  TZVDPointArray pts;
  GetPointsD(pts, zvpbBitmap);
  TZVDPointArray arc;
  for (Integer k = 1; k <= Count; ++k) {
    // Dividing by Count + 1 keeps the new points off both ends: a sweep of 90 with two points
    // places them at 30 and 60.
    const TPoint p = OffsetPointElliptic(centre, r, r, start + k * sweep / (Count + 1));
    arc.push_back(TZVDPoint{double(p.X), double(p.Y)});
  }
  // For the closing segment this position is the end of the list, so the points land between the
  // last and the first.
  pts.insert(pts.begin() + Index + 1, arc.begin(), arc.end());
  FillDPointBufferFromDPoints(FPoints, pts.data(), Integer(pts.size()) - 1);
  FPointsChanged = true;
  Changed(true);
}

// Turns the rotation into moved points: the positions last drawn, already rotated, become the
// stored points, and the angle goes to 0. Drawn and stored counts must agree, or the drawn points
// belong to an older outline.
void TZVPolylineLayer::ApplyRotationToPoints() {
  if (FRotate == 0 || FDrawnPoints.Count != FPoints.Count || FPoints.Count == 0) return;
  UpdateBounds();
  if (FClientRect.Right <= FClientRect.Left || FClientRect.Bottom <= FClientRect.Top) {
    UpdateClientRect();
    UpdateMeasurements();
  }
  // The measurement above may have replaced the drawn points, so the match is tested again before
  // they are indexed.
  if (FDrawnPoints.Count != FPoints.Count) return;
  TZVDPointArray pts(size_t(FPoints.Count));
  if (FOwner) {
    for (Integer i = 0; i < FPoints.Count; ++i) {
      const TPoint c = GetEditPointClientPos(i);
      pts[size_t(i)] = TZVDPoint{double(c.X), double(c.Y)};
    }
    // The angle is cleared before the points are set, or the rotated positions would be rotated
    // once more.
    FRotate = 0;
    SetPointsD(pts, zvpbClient, Integer(pts.size()));
    FOwner->Update();
  } else {
    // Without a view the drawn points are taken in bitmap pixels directly.
    for (Integer i = 0; i < FPoints.Count; ++i)
      pts[size_t(i)] = TZVDPoint{PosXD() + FDrawnPoints[i].X, PosYD() + FDrawnPoints[i].Y};
    FRotate = 0;
    SetPointsD(pts, zvpbBitmap, Integer(pts.size()));
  }
}

// Brings box and points into agreement after either changed. A changed box, or changed points
// without auto-size, stretches the points into the box; changed points with auto-size move the
// box. A changed box wins when both apply.
void TZVPolylineLayer::UpdateBounds() {
  if (FPoints.Count == 0) return;
  if (FBoxChanged || (FPointsChanged && !FAutoSize)) {
    FitPointsToBox(true, 0, 0);
  } else if (FPointsChanged) {
    double minX, minY, maxX, maxY;
    DPointsBounds(FPoints.Items.get(), FPoints.Count - 1, FPoints.Count, minX, minY, maxX, maxY);
    const double w = FBorderWidth;
    // The points run along the middle of the border, so the box reaches half a border further on
    // each side: points from 10 to 110 with a border of 4 give position 8 and width 104.
    FPosX = minX - w / 2;
    FPosY = minY - w / 2;
    FWidth = maxX - minX + w;
    FHeight = maxY - minY + w;
  }
  FPointsChanged = false;
  FBoxChanged = false;
}

// Either stretches the points into the box less its border, or, without Inset, shifts them by -DX
// and -DY. Both clear FPointsChanged, so a caller that wants another adjustment has to set it
// again.
void TZVPolylineLayer::FitPointsToBox(bool Inset, double DX, double DY) {
  if (Inset) {
    // Half the border rounded up: 3 gives 2, so an odd border still lies inside the box.
    const Integer c = (FBorderWidth + 1) / 2;
    const double left = FPosX + c, top = FPosY + c;
    double right = FPosX + FWidth - c, bottom = FPosY + FHeight - c;
    // A box as thin as its border would leave no extent to fit into, so one pixel is granted.
    if (right == left) right += 1;
    if (bottom == top) bottom += 1;
    if (FPoints.Count > 0)
      FitDPointsToRect(FPoints.Items.get(), FPoints.Count - 1, FPoints.Count, left, top, right, bottom, false);
  } else {
    for (Integer i = 0; i < FPoints.Count; ++i) {
      FPoints[i].X -= DX;
      FPoints[i].Y -= DY;
    }
  }
  FPointsChanged = false;
}

// The bounds are settled first, because the sizes and scales below are taken from the box.
void TZVPolylineLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing,
                                    bool UseAlpha, bool FitInBox, Byte DrawMode, Integer) {
  UpdateBounds();
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  const bool measuring = DrawMode == 2 || DrawMode == 3;
  // Measuring passes no canvas, yet the outline call still has to run, as it is what supplies
  // FDrawnPoints.
  TZVCanvas* canvas = measuring ? nullptr : Target.Prepare(Width, Height, UseAlpha);
  const TRect area = AreaFor(this, Width, Height, FitInBox);
  const Integer aw = area.Right - area.Left, ah = area.Bottom - area.Top;
  // A locked layer uses just the stored ratio; a free outline has no shape to take one from.
  const double ratio = FAspectRatioLocked ? FLockedAspectRatio : 0;
  DrawLayerOutline(canvas, area.Left, area.Top, aw, ah, aw / std::max(WidthD(), 1e-9), ah / std::max(HeightD(), 1e-9),
                   FPoints.Items.get(), FPoints.Count, FPolylineClosed, FDrawnPoints, FBorderColor, FBorderWidth, 1,
                   FFillColor, FFillColor2, FFillGradient, FFillOpacity, FAntiAlias && !FastDrawing,
                   Integer(Round(FRotate)), ratio, DrawMode);
  if (measuring) return;
  Target.Finish(this, UseAlpha);
}

void TZVPolylineLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                    bool FitInBox) {
  DrawToBitmap(Dest, Width, Height, FastOf(FOwner), UseAlpha, FitInBox, 1);
}

// Works on a copy, so output can place the outline elsewhere without moving the layer's points. A
// locked aspect ratio is passed on to the fit.
void TZVPolylineLayer::FittedPoints(TZVDPointArray& Points, double Left, double Top, double Right,
                                    double Bottom) const {
  GetPointsD(Points, zvpbBitmap);
  const Integer high = Integer(Points.size()) - 1;
  if (high >= 0) FitDPointsToRect(Points.data(), high, high + 1, Left, Top, Right, Bottom, FAspectRatioLocked);
}

void TZVPolylineLayer::GetSVGElement(std::string& Text) {
  Text.clear();
  // The rotation is moved into the points first, which comes before UpdateBounds because the
  // rotated outline has another extent. Where that was not possible, the angle still reaches the
  // writer below.
  ApplyRotationToPoints();
  UpdateBounds();
  if (FPoints.Count == 0) return;
  const Integer w = FBorderWidth;
  TZVDPointArray pts;
  // In 64 bits: positions and sizes read from a record can lie near the ends of the 32-bit range.
  const Int64 x = PosX(), y = PosY(), cw = Width(), ch = Height();
  FittedPoints(pts, double(x + w / 2), double(y + w / 2), double(x + cw - w), double(y + ch - w));
  WriteSVGDPolygon(pts.data(), Integer(pts.size()), FPolylineClosed, w, FBorderColor, FFillColor, FRotate,
                   TPoint{Integer(x + cw / 2), Integer(y + ch / 2)}, SVGAlpha(this), Text);
}

// Returns false without drawing if there is no view, no PDF canvas or no point. The angle is
// passed as 0, since the rotation has been moved into the points beforehand.
bool TZVPolylineLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas) return false;
  ApplyRotationToPoints();
  UpdateBounds();
  if (FPoints.Count < 1) return false;
  TPage at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  const Integer w = FBorderWidth;
  TZVDPointArray pts;
  FittedPoints(pts, double(Round(at.X(PosXD() + w / 2))), double(Round(at.Y(PosYD() + w / 2))),
               double(Round(at.X(PosXD() + WidthD() - w))), double(Round(at.Y(PosYD() + HeightD() - w))));
  // The interface takes the highest index, not the count. An open outline is not filled even if a
  // fill colour is set.
  canvas->DrawPolygonFloat(pts.data(), Integer(pts.size()) - 1, FBorderColor, w * at.Scale, FOpacity, 0,
                           FPolylineClosed && FFillColor != clZVNone, FFillColor, FOpacity);
  return true;
}

void TZVPolylineLayer::SaveToStream(TStream* Stream, bool, Integer) {
  // Settled before the common part is written, because that part holds the box and must agree with
  // the points that follow.
  UpdateBounds();
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  std::vector<Byte> b;
  // Two doubles per point are 16 bytes; the count takes 4 and the two flags 2.
  b.reserve(size_t(FPoints.Count) * 16 + 6);
  LayerRecordPutI32(b, FPoints.Count);
  for (Integer i = 0; i < FPoints.Count; ++i) {
    LayerRecordPutF64(b, FPoints[i].X);
    LayerRecordPutF64(b, FPoints[i].Y);
  }
  LayerRecordPutU8(b, FPolylineClosed);
  LayerRecordPutU8(b, FAutoSize);
  WriteBytes(Stream, b);
  FinishRecord(Stream, start);
}

// The old points are released first. Points come as doubles from version 8006 on and as integers
// relative to the box before. The common part must be read first, as that conversion uses the box
// it delivers.
void TZVPolylineLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  FreeDPointBuffer(FPoints);
  const Int64 start = Stream->Position();
  const Integer version = LoadCommonFromStream(Stream);
  ReadKindPart(Stream, start, FRecordSize, [&](TZVLayerRecordReader& r, TStream*) {
    const bool doubles = version >= 8006;
    // The count is checked against the bytes the record has left before anything is allocated.
    const Integer n = r.Length("points", doubles ? 16 : 8);
    TZVDPointArray pts(static_cast<size_t>(n));
    for (Integer i = 0; i < n; ++i) {
      if (doubles) {
        pts[size_t(i)].X = r.F64("point");
        pts[size_t(i)].Y = r.F64("point");
      } else {
        // Old records keep 0..1000 units of the record's own box.
        double x = r.I32("point"), y = r.I32("point");
        ConvertPointBase(x, y, zvpbLayer, zvpbBitmap, FPosX, FPosY, FWidth, FHeight);
        pts[size_t(i)] = TZVDPoint{x, y};
      }
    }
    FPolylineClosed = r.U8("PolylineClosed") != 0;
    if (version > 7999) FAutoSize = r.U8("AutoSize") != 0;
    if (n > 0) FillDPointBufferFromDPoints(FPoints, pts.data(), n - 1);
  });
  // Stored points already agree with the stored box, so the flags are cleared to keep UpdateBounds
  // from fitting them again.
  FPointsChanged = false;
  FBoxChanged = false;
  InvalidateCache();
  FModified = false;
}

// =============================================================================================
// Angle layer

void TZVAngleLayer::FitBoxToPoints() {
  // Keeps the angle's points spanning the whole 0..1000 range of FBox by moving and resizing the
  // box instead, so the points stay in place on the image.
  const Integer n = GetPointCount();
  if (n < 1) return;
  Integer minX, minY, maxX, maxY;
  IntPointsBounds(FPoints.data(), n - 1, n, minX, minY, maxX, maxY);
  // The points already fill the range, so repeated layouts leave the box unchanged.
  if (minX == 0 && minY == 0 && maxX == 1000 && maxY == 1000) return;
  // MinX and MinY are the corner of the box, while MaxX and MaxY serve as its width and height.
  // Neither side may fall below 1, as later code scales by them.
  const double sw = std::max(FBox.MaxX, 1.0), sh = std::max(FBox.MaxY, 1.0);
  // Points from 250 to 750 in a box 200 wide give a width of 100, and the corner moves right by
  // 50.
  FBox.MaxX = std::max((double(maxX) - minX) / 1000.0 * sw, 1.0);
  FBox.MaxY = std::max((double(maxY) - minY) / 1000.0 * sh, 1.0);
  FBox.MinX += minX / 1000.0 * sw;
  FBox.MinY += minY / 1000.0 * sh;
  if (maxX > minX && maxY > minY) {
    FitIntPointsToRect(FPoints.data(), n - 1, n, 0, 0, 1000, 1000, false);
    return;
  }
  // Points on one horizontal or vertical line: the fit keeps a scale of 1 on both axes then, so
  // the points would stay outside 0..1000 and every later relayout (a reload, an undo) would
  // grow the box once more. Each axis is stretched on its own instead.
  auto stretch = [](Integer V, Integer Min, Integer Max) {
    // An axis without extent maps to 0, which avoids a division by zero. The differences use 64
    // bits because the coordinates may come from a record with large values.
    return Max > Min ? Integer(Round((Int64(V) - Min) * 1000.0L / (Int64(Max) - Min))) : 0;
  };
  for (Integer i = 0; i < n; ++i) {
    TPoint& p = FPoints[size_t(i)];
    // Values this low mark a point that is not set, and stretching would turn the mark into a real
    // position.
    if (p.X < -999999) continue;
    p = TPoint{stretch(p.X, minX, maxX), stretch(p.Y, minY, maxY)};
  }
}

// Shared by measuring and drawing. The points are converted from box units to pixels and drawn
// with the label; mode 3 then derives the margins and the full layer size from the extent
// returned.
void TZVAngleLayer::DrawCore(TZVCanvas* Canvas, Integer Width, Integer Height, bool FastDrawing, Byte DrawMode) {
  if (!Canvas) return;
  const double zx = Width / std::max(WidthD(), 1e-9), zy = Height / std::max(HeightD(), 1e-9);
  TZVAngleDrawParams p;
  for (size_t i = 0; i < 3; ++i) {
    const TPoint& q = FPoints[i];
    if (q.X < -999999) {
      p.Points[i] = TPoint{-1000000, -1000000};
      continue;
    }
    // A point at 500 in a box 200 wide with a left margin of 10 lies at 110, and at scale 2 it is
    // drawn at 220.
    p.Points[i] = TPoint{Integer(Round((q.X * FBox.MaxX / 1000 + FMargins[0]) * zx)),
                         Integer(Round((q.Y * FBox.MaxY / 1000 + FMargins[1]) * zy))};
  }
  p.DrawMode = DrawMode;
  p.OutPoints = &FDrawnPoints;
  TPoint label{0, 0};
  p.LabelPoint = &label;
  p.LayerAntiAlias = FAntiAlias;
  p.AntiAlias = FAntiAlias && !FastDrawing;
  p.Font = FFont.get();
  p.DecimalPlaces = FDecimalPlaces;
  p.LabelText = FLabelText;
  p.AngleMode = FAngleMode;
  p.LineWidth = FBorderWidth;
  p.LineColor = FBorderColor;
  p.ScaleX = zx;
  p.ScaleY = zy;
  const TRect r = DrawAngleLayerContent(Canvas, p);
  // The label place is stored unscaled and relative to the box without margins, the form in which
  // SVG and PDF output add it to the corner of FBox.
  if (!p.DrawnLabel.empty())
    FLabelPoint = TPoint{Integer(Round(label.X / zx)) - FMargins[0], Integer(Round(label.Y / zy)) - FMargins[1]};
  if (DrawMode == 3) {
    // How far the drawing reaches outside the own box.
    FMargins[0] = std::max(0, -r.Left);
    FMargins[1] = std::max(0, -r.Top);
    FMargins[2] = std::max<Integer>(0, Integer(Round(r.Right - FBox.MaxX)));
    FMargins[3] = std::max<Integer>(0, Integer(Round(r.Bottom - FBox.MaxY)));
    // The layer is larger than the box of the points by the room the label and line ends need
    // around it.
    FWidth = FMargins[0] + FBox.MaxX + FMargins[2];
    FHeight = FMargins[1] + FBox.MaxY + FMargins[3];
  }
}

void TZVAngleLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                                 bool, Byte DrawMode, Integer) {
  // A pending layout runs before the size is read, because it changes FWidth and FHeight. Margins
  // are zeroed before measuring, or the old ones would shift the points and be counted again.
  if (FRelayout) {
    FitBoxToPoints();
    FMargins.fill(0);
    DrawCore(MeasuringBitmap()->GetGdiPlusCanvas(), Integer(Round(FBox.MaxX)), Integer(Round(FBox.MaxY)), true, 3);
    FRelayout = false;
  }
  if (DrawMode == 2 || DrawMode == 3) return;
  if (Width <= 0) Width = this->Width();
  if (Height <= 0) Height = this->Height();
  TZVCanvas* canvas = Target.Prepare(Width, Height, UseAlpha);
  DrawCore(canvas, Width, Height, FastDrawing, DrawMode);
  Target.Finish(this, UseAlpha);
}

// Measures only after a change to the points or a load has set FRelayout.
void TZVAngleLayer::UpdateBounds() {
  if (FRelayout) UpdateMeasurements();
}

void TZVAngleLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                                 bool FitInBox) {
  DrawToBitmap(Dest, Width, Height, FastOf(FOwner), UseAlpha, FitInBox, 1);
}

// Formats the angle as GetAngle reports it for the current mode, with the layer's decimals, and
// merges it into the label text.
std::string TZVAngleLayer::AngleLabel() const {
  return FormatAngleLabel(FLabelText, FormatMeasure(FDecimalPlaces, true, GetAngle()));
}

void TZVAngleLayer::GetSVGElement(std::string& Text) {
  Text.clear();
  // Two points do not make an angle, so the element stays empty.
  if (GetPointCount() < 3) return;
  UpdateBounds();
  const Integer alpha = SVGAlpha(this);
  // Point 1 is the vertex; points 0 and 2 end the arms. Bitmap coordinates are used, so margins
  // play no part.
  auto at = [&](Integer I) {
    const TZVDPoint p = GetPointD(I, zvpbBitmap);
    return TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
  };
  std::string part;
  WriteSVGLine(at(1), at(0), FBorderWidth, FBorderColor, alpha, part);
  Text = part;
  WriteSVGLine(at(1), at(2), FBorderWidth, FBorderColor, alpha, part);
  Text += "\r\n" + part;
  const std::string label = AngleLabel();
  if (!label.empty()) {
    // FLabelPoint is relative to the box of the points, not to the layer's corner, which lies
    // further out by the margins.
    const Integer x = Integer(Round(FBox.MinX + FLabelPoint.X)), y = Integer(Round(FBox.MinY + FLabelPoint.Y));
    part.clear();
    WriteSVGText(label, FFont.get(), TRect{x, y, x + 200, y + 100}, 0, 0, 0, 0, alpha, part);
    if (!part.empty()) Text += "\r\n" + part;
  }
}

// Draws both arms from the vertex and then the label. It returns false without drawing if a view,
// a PDF canvas or one of the three points is missing.
bool TZVAngleLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas || GetPointCount() < 3) return false;
  UpdateBounds();
  TPage at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  const auto page = [&](Integer Index) {
    const TZVDPoint p = GetPointD(Index, zvpbBitmap);
    return TPoint{Integer(Round(at.X(p.X))), Integer(Round(at.Y(p.Y)))};
  };
  const TPoint vertex = page(1);
  for (const Integer end : {0, 2}) {
    const TPoint arm[2] = {vertex, page(end)};
    canvas->DrawPolygon(arm, 2, FBorderColor, FBorderWidth * at.Scale, FOpacity, 0, false, clZVNone, FOpacity);
  }
  const std::string label = AngleLabel();
  if (!label.empty()) {
    // Same conversion as for a line's label: points to pixels at the font's resolution, then
    // scaled to the page.
    const double size = double(FFont->Size()) * at.Scale * FFont->PixelsPerInch() / 72;
    canvas->DrawText(label, FFont.get(), at.X(FBox.MinX + FLabelPoint.X), at.Y(FBox.MinY + FLabelPoint.Y), size, 0,
                     FOpacity);
  }
  return true;
}

// Points are written as they are stored, in box units and including the mark for a point not set,
// so an unfinished angle survives a reload. The box follows because the points have no position
// without it.
void TZVAngleLayer::SaveToStream(TStream* Stream, bool, Integer) {
  const Int64 start = Stream->Position();
  SaveCommonToStream(Stream);
  StreamWriteFont(Stream, *FFont);
  StreamWriteWideString(Stream, Utf8ToUtf16(FLabelText));
  std::vector<Byte> b;
  LayerRecordPutI32(b, FDecimalPlaces);
  LayerRecordPutU8(b, FAngleMode);
  for (const TPoint& p : FPoints) {
    LayerRecordPutI32(b, p.X);
    LayerRecordPutI32(b, p.Y);
  }
  LayerRecordPutF64(b, FBox.MinX);
  LayerRecordPutF64(b, FBox.MinY);
  LayerRecordPutF64(b, FBox.MaxX);
  LayerRecordPutF64(b, FBox.MaxY);
  LayerRecordPutF64(b, FAppliedRotation);
  for (Integer m : FMargins) LayerRecordPutI32(b, m);
  WriteBytes(Stream, b);
  FinishRecord(Stream, start);
}

void TZVAngleLayer::LoadFromStream(TStream* Stream) {
  const TZVLayerUpdateScope update(*this);
  const Int64 start = Stream->Position();
  const Integer version = LoadCommonFromStream(Stream);
  // Angle records below this version are refused, after the common part has been read to learn the
  // version.
  if (version < 8005) throw Exception("Unexpected version");
  ReadKindPart(Stream, start, FRecordSize, [&](TZVLayerRecordReader& r, TStream* part) {
    StreamReadFont(part, *FFont);
    FLabelText = r.WideString("LabelText");
    FDecimalPlaces = r.I32("DecimalPlaces");
    FAngleMode = r.U8("AngleMode");
    for (TPoint& p : FPoints) {
      p.X = r.I32("point");
      p.Y = r.I32("point");
    }
    FBox.MinX = r.F64("box");
    FBox.MinY = r.F64("box");
    FBox.MaxX = r.F64("box");
    FBox.MaxY = r.F64("box");
    FAppliedRotation = r.F64("applied rotation");
    // A box that is not a number cannot be laid out or drawn.
    for (double v : {FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY, FAppliedRotation})
      if (!std::isfinite(v)) throw EZVException(kCorrupted);
    for (Integer& m : FMargins) m = r.I32("label margin");
  });
  // The margins are read to follow the format, but the layout is computed anew before the first
  // drawing. Arm lengths of 0 mean that they are taken from the points.
  FRelayout = true;
  FArmLength[0] = FArmLength[1] = 0;
  InvalidateCache();
  FModified = false;
}

// ---- points and angles ----

void TZVAngleLayer::GetPoints(std::vector<TPoint>& Points, TZVPointBase Base) const {
  // The result has three entries even for an unfinished angle. A point not set keeps its mark
  // instead of being converted into a plausible position.
  Points.resize(3);
  for (Integer i = 0; i < 3; ++i) {
    if (FPoints[size_t(i)].X < -999999) {
      Points[size_t(i)] = FPoints[size_t(i)];
      continue;
    }
    const TZVDPoint p = GetPointD(i, Base);
    Points[size_t(i)] = TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
  }
}

// Stores the point in box units; it may lie outside 0..1000 until the next layout fits the box
// around it. An index outside 0..2 throws.
void TZVAngleLayer::SetPoint(Integer Index, double X, double Y, TZVPointBase Base, bool Snap) {
  if (Index < 0 || Index > 2) throw EZVException("Invalid Points array index");
  TZVDPoint p{X, Y};
  ConvertPointBase(p.X, p.Y, Base, zvpbLayer, FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY);
  if (Snap) {
    // The ends of the arms snap around the vertex, and the vertex snaps around point 0. If that
    // reference is not set, the point is taken as given.
    const Integer from = Index == 1 ? 0 : 1;
    if (FPoints[size_t(from)].X >= -999999) {
      const TZVDPoint f{double(FPoints[size_t(from)].X), double(FPoints[size_t(from)].Y)};
      // The box size is needed because a box unit can have different lengths across and down,
      // which would distort the angle.
      SnapLayerPointToAngleStep(f, p, FBox.MaxX, FBox.MaxY);
    }
  }
  FPoints[size_t(Index)] = TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
  FRelayout = true;
  // A point placed by hand gives its arm a new length, so the remembered lengths are dropped.
  FArmLength[0] = FArmLength[1] = 0;
  Changed(true);
}

// Prefers the remembered length, so that turning an arm repeatedly does not change it through
// rounding. Without one it measures the distance from the vertex in bitmap pixels.
double TZVAngleLayer::ArmLength(Integer Arm) const {
  if (FArmLength[Arm] != 0) return FArmLength[Arm];
  const TZVDPoint v = GetPointD(1, zvpbBitmap), e = GetPointD(Arm == 0 ? 0 : 2, zvpbBitmap);
  return double(PointDistanceF(v.X, v.Y, e.X, e.Y));
}

// Direction from the vertex to point 0, taken in bitmap pixels because box units can differ across
// and down. It is 0 until both points are set.
double TZVAngleLayer::GetStartAngle() const {
  if (GetPointCount() < 2) return 0;
  const TZVDPoint v = GetPointD(1, zvpbBitmap), p = GetPointD(0, zvpbBitmap);
  return RadiansToDegrees(LineAngleRadians(v.X, v.Y, p.X, p.Y));
}

// The counterpart for the second arm, from the vertex to point 2, which needs all three points.
double TZVAngleLayer::GetEndAngle() const {
  if (GetPointCount() < 3) return 0;
  const TZVDPoint v = GetPointD(1, zvpbBitmap), p = GetPointD(2, zvpbBitmap);
  return RadiansToDegrees(LineAngleRadians(v.X, v.Y, p.X, p.Y));
}

// Converts bitmap positions back to box units and stores them together. Undefined entries get the
// mark for a point not set and their coordinates are ignored. The arm lengths are saved around
// SetPoints so that a turn cannot lose them.
void TZVAngleLayer::StoreBitmapPoints(const std::array<TZVDPoint, 3>& Points, const std::array<bool, 3>& Defined) {
  const double keep0 = FArmLength[0], keep1 = FArmLength[1];
  std::vector<TPoint> pts(3);
  for (size_t i = 0; i < 3; ++i) {
    if (!Defined[i]) {
      pts[i] = TPoint{-1000000, -1000000};
      continue;
    }
    double x = Points[i].X, y = Points[i].Y;
    ConvertPointBase(x, y, zvpbBitmap, zvpbLayer, FBox.MinX, FBox.MinY, FBox.MaxX, FBox.MaxY);
    pts[i] = TPoint{Integer(Round(x)), Integer(Round(y))};
  }
  SetPoints(pts, zvpbLayer);
  FArmLength[0] = keep0;
  FArmLength[1] = keep1;
}

// Turns the first arm about the vertex and leaves the other points alone. A layer with fewer than
// two points first gets an upright arm along the left side of its box.
void TZVAngleLayer::SetStartAngle(double Angle) {
  if (GetPointCount() < 2) {
    FPoints[0] = TPoint{0, 0};
    FPoints[1] = TPoint{0, 1000};
  }
  // Remembered before the point moves, so that later turns use this length and not one measured
  // from rounded points.
  if (FArmLength[0] == 0) FArmLength[0] = ArmLength(0);
  std::array<TZVDPoint, 3> p;
  std::array<bool, 3> defined{};
  for (Integer i = 0; i < 3; ++i) {
    // The third point may still be missing, and converting its mark would produce a real position.
    defined[size_t(i)] = FPoints[size_t(i)].X >= -999999;
    if (defined[size_t(i)]) p[size_t(i)] = GetPointD(i, zvpbBitmap);
  }
  const TPoint v{Integer(Trunc(p[1].X)), Integer(Trunc(p[1].Y))};
  // Equal radii make this a circle: the end of the arm moves round the vertex at a fixed distance.
  const TPoint e = OffsetPointElliptic(v, FArmLength[0], FArmLength[0], Angle);
  p[0] = TZVDPoint{double(e.X), double(e.Y)};
  defined[0] = true;
  StoreBitmapPoints(p, defined);
}

// Turns the second arm about the vertex. An incomplete angle is first replaced by one along the
// left and bottom sides of the box, so the three points can be read without testing them.
void TZVAngleLayer::SetEndAngle(double Angle) {
  if (GetPointCount() < 3) FPoints = {TPoint{0, 0}, TPoint{0, 1000}, TPoint{1000, 1000}};
  if (FArmLength[1] == 0) FArmLength[1] = ArmLength(1);
  std::array<TZVDPoint, 3> p;
  for (Integer i = 0; i < 3; ++i) p[size_t(i)] = GetPointD(i, zvpbBitmap);
  const TPoint v{Integer(Trunc(p[1].X)), Integer(Trunc(p[1].Y))};
  const TPoint e = OffsetPointElliptic(v, FArmLength[1], FArmLength[1], Angle);
  p[2] = TZVDPoint{double(e.X), double(e.Y)};
  StoreBitmapPoints(p, {true, true, true});
}

// Measures at the vertex, brings the result into 0..360 and then applies the mode. A measured 300
// is reported as 300 by default, 60 in modes 1 and 2, and 300 in mode 3: mode 2 gives the smaller
// of the two angles, mode 3 the larger.
double TZVAngleLayer::GetAngle() const {
  if (GetPointCount() < 3) return 0;
  TPoint q[3];
  for (Integer i = 0; i < 3; ++i) {
    const TZVDPoint p = GetPointD(i, zvpbBitmap);
    q[i] = TPoint{Integer(Round(p.X)), Integer(Round(p.Y))};
  }
  double a = RadiansToDegrees(double(AngleAtVertex(q[0].X, q[0].Y, q[1].X, q[1].Y, q[2].X, q[2].Y)));
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360;
  switch (FAngleMode) {
    case 1: return 360 - a;
    case 2: return a >= 180 ? 360 - a : a;
    case 3: return a < 180 ? 360 - a : a;
    default: return a;
  }
}

// Undoes the mode first, so that the measured angle rather than the displayed one is added to the
// start direction: 200 in mode 2 becomes 160, and 100 in mode 3 becomes 260. The first arm stays
// and the second one turns.
void TZVAngleLayer::SetAngle(double Angle) {
  switch (FAngleMode) {
    case 1: Angle = 360 - Angle; break;
    case 2: if (Angle >= 180) Angle = 360 - Angle; break;
    case 3: if (Angle < 180) Angle = 360 - Angle; break;
    default: break;
  }
  // Default points are set before the start angle is read, so that the sum refers to an existing
  // first arm.
  if (GetPointCount() < 3) FPoints = {TPoint{0, 0}, TPoint{0, 1000}, TPoint{1000, 1000}};
  double a = GetStartAngle() + Angle;
  // A start of 300 plus 90 gives 390, which becomes 30.
  if (a > 360) a -= 360;
  SetEndAngle(a);
}

// Exchanging the outer points makes a measured 60 into 300 while the vertex stays. Modes 2 and 3
// report the same value as before, since they choose by size.
void TZVAngleLayer::InvertAngle() {
  if (GetPointCount() < 3) return;
  std::array<TZVDPoint, 3> p;
  for (Integer i = 0; i < 3; ++i) p[size_t(i)] = GetPointD(i, zvpbBitmap);
  std::swap(p[0], p[2]);
  StoreBitmapPoints(p, {true, true, true});
}
