// The brush tool: dabs of a tip gathered in a stroke bitmap with its own alpha, shown over the
// image in the back buffer while the mouse moves and merged into the current layer's bitmap on
// release (or at once in the immediate stroke modes). Also the stroke bitmap that the clone
// tool shares.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "radudizproc_filters.h"
#include "zvbinary.h"
#include "radudizview.h"
#include "zvgdiplus.h"
#include "zvlinesteps.h"
#include "zvgeometry.h"
#include "zvpens.h"
#include "zvpixeltools.h"
#include "zvscopeexit.h"

namespace {

constexpr TZVWordId kWordPaintBrush = 280, kWordEraser = 281;

Integer ClampOpacity(Integer V) { return std::clamp<Integer>(V, 0, 255); }

}  // namespace

// Works row by row: the ellipse's chord is centred in the row and the alpha outside it is zeroed.
// A row 10 wide with a chord of 6 gives x0 = 2, so pixels 2 to 7 keep their alpha. The colours are
// not touched.
void ClipAlphaToInscribedEllipse(TZVBitmap* B) {
  TZVBitmap* a = B->GetAlphaChannel();
  const Integer w = B->GetWidth(), h = B->GetHeight();
  for (Integer y = 0; y < h; ++y) {
    const Integer cw = Integer(EllipseChordWidth(w, h, y)), x0 = (w - cw) / 2;
    auto* row = static_cast<Byte*>(a->GetScanline(y));
    for (Integer x = 0; x < w; ++x)
      if (x < x0 || x >= x0 + cw) row[x] = 0;
  }
  a->Full = false;
}

namespace {

// The held step's pixels and whether the view's image still holds them (within Changed).
bool StepStillPresent(TRadudizView* View, TRadudizProc* Proc, uint64_t Step, const TRect* Changed) {
  // The cast gives null both when nothing is held under this step and when the held object is not
  // a bitmap. The answer is then false, which callers take as "changed".
  const auto* held = dynamic_cast<const TZVBitmap*>(Proc->HeldUndoObject(Step));
  return held && ZVSamePixels(held, View->ImageBitmap(), Changed);
}

}  // namespace

// Returns 0 when there is no component to hold the step; ZVHoldAgainIfStored and ZVSettleStep read
// 0 as "no step".
uint64_t ZVHoldImageStep(TRadudizView* View, const std::string& Caption, Integer Operation) {
  TRadudizProc* proc = View->ProcComponent();
  return proc ? proc->HoldUndo(Caption, zvuImage, true, Operation) : 0;
}

// Unchanged pixels leave the step held rather than dropped, so a later merge of the same press can
// still commit it. A step that is no longer held is left alone.
void ZVCommitStepIfChanged(TRadudizView* View, uint64_t Step, const TRect* Changed) {
  TRadudizProc* proc = View->ProcComponent();
  if (!proc || !proc->HeldUndoObject(Step)) return;
  if (!StepStillPresent(View, proc, Step, Changed)) proc->CommitHeldUndo(Step);
}

// Once the earlier step is no longer held, takes a new one from the image as it stands and empties
// Changed, so that later comparisons cover only what is painted after it. Nothing is held while
// the component is stepping.
void ZVHoldAgainIfStored(TRadudizView* View, uint64_t& Step, TRect& Changed, const std::string& Caption,
                         Integer Operation) {
  TRadudizProc* proc = View->ProcComponent();
  if (!Step || !proc || proc->HeldUndoObject(Step) || proc->Stepping()) return;
  Step = ZVHoldImageStep(View, Caption, Operation);
  Changed = TRect{0, 0, 0, 0};
}

void ZVSettleStep(TRadudizView* View, uint64_t& Step, const TRect* Changed) {
  const uint64_t step = Step;
  // Cleared before anything else, so that settling the same variable a second time does nothing.
  Step = 0;
  if (!step) return;
  TRadudizProc* proc = View->ProcComponent();
  if (!proc || !proc->HeldUndoObject(step)) return;
  if (StepStillPresent(View, proc, step, Changed)) proc->DropHeldUndo(step);
  else proc->CommitHeldUndo(step);
}

// An empty rectangle adds nothing to the union. Joining {0,0,0,0} with {40,30,60,50} gives the
// second one, where plain minimums would stretch it to the image's corner.
TRect ZVJoinedRect(const TRect& A, const TRect& B) {
  if (A.Right <= A.Left || A.Bottom <= A.Top) return B;
  if (B.Right <= B.Left || B.Bottom <= B.Top) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// ---------------------------------------------------------------------------------------------
// The stroke bitmap

void TZVStroke::Include(const TRect& R, TColor Background) {
  const Integer w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (w <= 0 || h <= 0) return;
  // The first rectangle creates the bitmap at exactly its size, in the background colour and with
  // alpha 0, so that nothing shows until a dab raises the alpha.
  if (!Bitmap) {
    Bitmap = std::make_unique<TZVBitmap>(w, h, zv24RGB);
    Bitmap->Fill(double(ColorToRGB(Background)));
    Bitmap->GetAlphaChannel()->Fill(0);
    Bitmap->GetAlphaChannel()->Full = false;
    Origin = TPoint{R.Left, R.Top};
    return;
  }
  // Only the sides that R passes are widened. A 20 by 20 bitmap at origin 10,10 that must take in
  // {5,12,35,25} gets 5 on the left and 5 on the right, becoming 30 by 20 at origin 5,10.
  const Integer left = std::max(0, Origin.X - R.Left), top = std::max(0, Origin.Y - R.Top);
  const Integer right = std::max(0, R.Right - (Origin.X + Bitmap->GetWidth()));
  const Integer bottom = std::max(0, R.Bottom - (Origin.Y + Bitmap->GetHeight()));
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return;
  Bitmap->GetAlphaChannel();
  Bitmap->AddMargins(left, top, right, bottom, double(ColorToRGB(Background)), 0);
  // The origin moves back by what was added at the left and top, so pixels already painted keep
  // their image coordinates. Offsets measured from the old origin no longer hold after such
  // growth.
  Origin = TPoint{Origin.X - left, Origin.Y - top};
}

TRect TZVStroke::Bounds() const {
  if (!Bitmap) return TRect{0, 0, 0, 0};
  return TRect{Origin.X, Origin.Y, Origin.X + Bitmap->GetWidth(), Origin.Y + Bitmap->GetHeight()};
}

TRect TZVStroke::OnImage(Integer W, Integer H) const {
  const TRect b = Bounds();
  const TRect r{std::max(b.Left, 0), std::max(b.Top, 0), std::min(b.Right, W), std::min(b.Bottom, H)};
  // No overlap becomes the all-zero rectangle, even if only the height was empty. Preview and
  // Merge rely on this, as they test the width alone.
  if (r.Right <= r.Left || r.Bottom <= r.Top) return TRect{0, 0, 0, 0};
  return r;
}

// Draws the part of the stroke that lies on the image into the back buffer, scaled to client
// coordinates. The image's own pixels are only changed by Merge.
void TZVStroke::Preview(TRadudizView* View, Integer Feather, Integer Opacity, TZVBlendOperation Blend,
                        bool WhiteBase) const {
  TZVBitmap* bb = View->BackBuffer();
  TZVBitmap* img = View->ImageBitmap();
  if (!Bitmap || !bb || !img) return;
  const TRect r = OnImage(img->GetWidth(), img->GetHeight());
  if (r.Right <= r.Left) return;
  // The offset of the visible part inside the stroke bitmap: with the origin at -5 and r.Left at
  // 0, reading starts at column 5.
  const Integer sx = r.Left - Origin.X, sy = r.Top - Origin.Y, sw = r.Right - r.Left, sh = r.Bottom - r.Top;
  const Integer x1 = View->BitmapToClientX(r.Left, true), y1 = View->BitmapToClientY(r.Top, true);
  const Integer x2 = View->BitmapToClientX(r.Right, true), y2 = View->BitmapToClientY(r.Bottom, true);
  // When zoomed far out, a narrow stroke can round to no client pixels at all.
  if (x2 <= x1 || y2 <= y1) return;
  TZVBitmap* src = Bitmap.get();
  std::unique_ptr<TZVBitmap> copy;
  // Feathering changes the alpha it works on, and the stroke is still gathering dabs and will be
  // previewed again, so it is done on a copy.
  if (Feather > 0 || WhiteBase) {
    copy = std::make_unique<TZVBitmap>(sw, sh, zv24RGB);
    src->CopyRectTo(copy.get(), sx, sy, 0, 0, sw, sh, true);
    if (Feather > 0) copy->FeatherAlphaEdges(Feather);
    if (WhiteBase) {
      TZVBitmap white(sw, sh, zv24RGB);
      white.Fill(double(0xFFFFFF));
      white.BlendFrom(copy.get(), 0, 0, sw, sh, ClampOpacity(Opacity), rfNone, zvboNormal, false, 0, 0, 1);
      copy->CopyRectTo(&white, 0, 0, 0, 0, sw, sh, false);
      white.CopyRectTo(copy.get(), 0, 0, 0, 0, sw, sh, false);
      Opacity = 255;
    }
    // The copy begins at the corner of the visible part, so it is read from 0,0, while the stroke
    // itself is read from sx,sy.
    src = copy.get();
    src->StretchDrawTo(bb, x1, y1, x2 - x1, y2 - y1, 0, 0, sw, sh, true, ClampOpacity(Opacity), rfNone, Blend, 1);
    return;
  }
  src->StretchDrawTo(bb, x1, y1, x2 - x1, y2 - y1, sx, sy, sw, sh, true, ClampOpacity(Opacity), rfNone, Blend, 1);
}

// ---------------------------------------------------------------------------------------------
// The brush

TZVBrushToolInteraction::TZVBrushToolInteraction(TRadudizView* AView)
    : TZVUserInteraction(AView), FTipBitmap(std::make_unique<TZVBitmap>()) {
  FRng.seed(std::random_device{}());
  // With a bitmap brush the cursor's size and default shape come from this bitmap, so a change to
  // it must refresh the cursor.
  FTipBitmap->OnChange = [this](TObject*) { UpdateZoneCursor(); };
}

TZVBrushToolInteraction::~TZVBrushToolInteraction() = default;

// The prepared tip lives as long as the stroke, so a new colour, size or angle reaches it when the
// next stroke starts. The held undo step is not touched here: callers settle it themselves.
void TZVBrushToolInteraction::FreeWork() {
  FStroke.Bitmap.reset();
  FPreparedTip.reset();
}

// An explicit shape wins. The default becomes a rectangle for a bitmap brush that has a bitmap,
// and a circle otherwise.
TZVCursorShape TZVBrushToolInteraction::EffectiveShape() const {
  if (TipShape != zvcsDefault) return TipShape;
  return BrushKind == zvbkBitmap && !FTipBitmap->IsEmpty() ? zvcsRectangle : zvcsCircle;
}

TSize TZVBrushToolInteraction::DabSize() const {
  TSize s = TipSize;
  if (BrushKind == zvbkBitmap && !FTipBitmap->IsEmpty()) s = TSize{FTipBitmap->GetWidth(), FTipBitmap->GetHeight()};
  if ((BrushKind == zvbkSolid || BrushKind == zvbkGradient) && TipAngle != 0) {
    // A turned tip is given a square as wide as the longer side of its turned box: a 40 by 10 tip
    // turned a quarter needs 10 by 40, so the dab is 40 by 40.
    const TZVDPoint r = RotatedSizeD(s.cx, s.cy, TipAngle);
    const Integer m = Integer(Round(std::max(r.X, r.Y)));
    s = TSize{m, m};
  }
  return s;
}

void TZVBrushToolInteraction::TipBitmapChanged() { UpdateZoneCursor(); }

void TZVBrushToolInteraction::UpdateZoneCursor() {
  if (!Enabled) {
    View->SetToolZoneCursor(zvcsDefault, 0, 0);
    return;
  }
  const TSize s = DabSize();
  TZVCursorShape shape = EffectiveShape();
  // Rounded corners are drawn only by PrepareTip, for solid and gradient brushes. The kinds in
  // this range fill the whole rectangle, so the cursor shows that. The test depends on the order
  // of the enumeration.
  if (shape == zvcsRoundRect && BrushKind >= zvbkSpray && BrushKind <= zvbkBitmap) shape = zvcsRectangle;
  if (View->AutoCursors()) View->SetToolZoneCursor(shape, s.cx, s.cy);
}

// A real switch in either direction throws away an unmerged stroke. Settling afterwards still
// stores the step if earlier merges of the press changed pixels.
void TZVBrushToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  FreeWork();
  ZVSettleStep(View, FStep, &FStepChanged);
  UpdateZoneCursor();
}

// Gives 0 to N - 1, and 0 when N is zero or negative, which also keeps the modulo from dividing by
// zero.
Integer TZVBrushToolInteraction::Random(Integer N) { return N <= 0 ? 0 : Integer(FRng() % uint32_t(N)); }

// A nonzero RandomSeed restarts the same sequence. DrawDab calls this for each noise and build-up
// dab, so with a fixed seed those dabs repeat one pattern.
void TZVBrushToolInteraction::Reseed() { FRng.seed(RandomSeed != 0 ? RandomSeed : std::random_device{}()); }

// Raises alpha by a random amount that shrinks as A nears full. With AlphaLow 50, AlphaHigh 150
// and A 200, the range is 100 * 56 * 56 / 65025, rounded to 5, so the result lies between 200 and
// 205 before the next step.
Integer TZVBrushToolInteraction::Grow1(Integer A) {
  const Integer span = AlphaHigh - AlphaLow;
  Integer v =
      Random(Integer(Round(double(span) * double(256 - A) * double(256 - A) / 65025)) + 1) + std::max(AlphaLow, A);
  // A pixel that already has some alpha gains at least 1, so repeated spraying reaches 255 instead
  // of stalling when the random part is 0.
  if (v == A && A > 0 && AlphaHigh > 0) ++v;
  return std::min(v, 255);
}

// The random part is divided by A's percentage of full alpha, so covered pixels grow slowly. With
// Lo 20 and Hi 120, an A of 0 gives 20 to 119, while an A of 128 divides by 50 and gives 128 to
// 130.
Integer TZVBrushToolInteraction::Grow2(Integer A, Integer Lo, Integer Hi) {
  const Integer d = std::max<Integer>(1, Integer(Round(double(A) * 100 / 255)));
  const Integer v = Integer(Round(double(Random(Hi - Lo)) / d)) + std::max(Lo, A);
  return std::min(v, 255);
}

bool TZVBrushToolInteraction::ShiftGrid(TShiftState Shift) const {
  return Shift.Contains(ssShift) || ((View->ForcedModifiers >> 10) & 1) != 0;
}

TPoint TZVBrushToolInteraction::ToBitmap(Integer X, Integer Y, TShiftState Shift) {
  TPoint p{View->ClientToBitmapX(X, true), View->ClientToBitmapY(Y, true)};
  // Rounds to the nearest cell, then adds the offset taken at the press. With a cell of 10 and an
  // offset of -3, x = 58 becomes 60 - 3 = 57. If the grid comes on only after the press, the
  // offset is 0.
  if (ShiftGrid(Shift)) {
    const double c = FGridCell;
    p = TPoint{Integer(FGridCell * Round(p.X / c)) + FGridOffset.X,
               Integer(FGridCell * Round(p.Y / c)) + FGridOffset.Y};
  }
  return p;
}

TPoint TZVBrushToolInteraction::DabTopLeft(TPoint P, Integer W, Integer H) const {
  // A step of 2 or more pulls the corner to the middle of a cell: with a step of 4, the values 8
  // to 11 all become 8 + 2 = 10.
  auto snap = [this](Integer V) {
    if (DabStep < 2) return V;
    return DabStep * Integer(Trunc(double(V) / DabStep)) + DabStep / 2;
  };
  return TPoint{snap(P.X - W / 2), snap(P.Y - H / 2)};
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TZVBrushToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FStrokeEnded = false;
  if (Button != mbLeft) return false;
  FStrokeStarted = false;
  // A step left from an earlier press is settled before StartStroke can put a new one in FStep.
  ZVSettleStep(View, FStep, &FStepChanged);
  FAnchor = TPoint{-1, -1};
  TPoint p{View->ClientToBitmapX(X, true), View->ClientToBitmapY(Y, true)};
  FGridOffset = TPoint{0, 0};
  // The grid cell is the tip's shorter side but at least 10: a 24 by 40 tip gives 24, a 6 by 6 tip
  // gives 10.
  FGridCell = std::max<Integer>(std::min(TipSize.cx, TipSize.cy), 10);
  if (ShiftGrid(Shift)) {
    const double c = FGridCell;
    // Shifts the grid so that the pressed point lies on it: x = 47 with a cell of 10 rounds to 50,
    // giving an offset of -3.
    FGridOffset = TPoint{p.X - Integer(Round(p.X / c) * FGridCell), p.Y - Integer(Round(p.Y / c) * FGridCell)};
  }
  const bool painted = StartStroke(p);
  FStrokeStarted = painted;
  // Fired for a left press even when StartStroke refused to paint.
  FireInteractionEvent(zviPaintStart, 0);
  return painted;
}

// Runs on the press and, in zvsmEachMove, again for each move. It returns false before any undo
// step is held if the tip or the layer cannot paint.
bool TZVBrushToolInteraction::StartStroke(TPoint P) {
  FreeWork();
  // The low bound is clamped first because it limits the high one: 200 and 100 become 200 and 200.
  // The corrected values are written back to the fields.
  AlphaLow = std::clamp<Integer>(AlphaLow, 0, 255);
  AlphaHigh = std::clamp<Integer>(AlphaHigh, AlphaLow, 255);
  if (BrushKind == zvbkBitmap && FTipBitmap->IsEmpty()) return false;
  if (!View->ImageBitmap() || View->ImageBitmap()->IsEmpty()) return false;
  // A layer without pixels of its own (text, shapes) takes no paint, and no undo step.
  if (!View->CurrentLayerIsImage()) return false;
  // A tip of no size, or one no bitmap can hold, paints nothing.
  const TSize dab = DabSize();
  if (dab.cx <= 0 || dab.cy <= 0 || !ZVImageSizeWithinLimits(dab.cx, dab.cy)) return false;
  if (RandomSeed != 0) FRng.seed(RandomSeed);
  TRadudizProc* proc = View->ProcComponent();
  if (proc->AutoUndo() && View->LayerOptions().Contains(loAutoUndoChangesByUser)) {
    const bool eraser = BrushKind == zvbkEraser;
    // Stored, and the redo history gone, only when the stroke reaches the pixels (on its merge):
    // a stroke that changes nothing leaves both stores as they were.
    FStep = ZVHoldImageStep(View, UndoCaption(eraser ? kWordEraser : kWordPaintBrush), eraser ? 128 : 127);
    FStepChanged = TRect{0, 0, 0, 0};
  }
  // Starting the last dab at P keeps PlaceDabs from drawing a line from where an earlier stroke
  // ended.
  FLastDab = P;
  FStrokeOn = View->ImageBitmap();
  const bool painted = PlaceDabs(P);
  // The immediate modes merge without committing. The step stays held until the press ends, when
  // the whole area joined in FStepChanged is compared, so a drag makes one undo step.
  if (StrokeMode != zvsmAccumulate) Merge(false);
  return painted;
}

bool TZVBrushToolInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  if (!MouseCaptured || !FStrokeStarted) return false;
  // The stroke was already brought in during this drag. The move still reports true but paints
  // nothing.
  if (FStrokeEnded) return true;
  const TPoint p = ToBitmap(X, Y, Shift);
  bool painted = false;
  switch (StrokeMode) {
    case zvsmEachMove: {
      TRadudizProc* proc = View->ProcComponent();
      const bool undo = proc->AutoUndo();
      // With automatic undo on, StartStroke would overwrite FStep with a new step for this move
      // and lose the one held at the press. The scope exit restores the setting even if painting
      // throws.
      proc->SetAutoUndo(false);
      {
        const auto restore = ZVOnScopeExit([&] { proc->SetAutoUndo(undo); });
        painted = StartStroke(p);
      }
      break;
    }
    case zvsmSingleDab: return false;
    case zvsmAccumulate:
      // A pointer that stays on the last dab's position adds nothing to an existing stroke.
      if (!FStroke.Bitmap || p != FLastDab) painted = PlaceDabs(p);
      break;
  }
  // In zvsmEachMove the merge has already freed the stroke and updated the view, so this part
  // serves the accumulating mode.
  if (painted && FStroke.Bitmap) {
    View->InvalidateBitmapRect(FPainted);
    FireInteractionEvent(zviPainting, 0);
  }
  return painted;
}

bool TZVBrushToolInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FStrokeStarted = false;
  // The merge must come before the settling, or the step would be compared with an image that
  // still lacks the stroke. In the immediate modes nothing is left to merge, so the result is
  // empty and no end event is fired.
  const TRect r = Merge();
  ZVSettleStep(View, FStep, &FStepChanged);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return false;
  FireInteractionEvent(zviPaintEnd, 0);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dabs

bool TZVBrushToolInteraction::PlaceDabs(TPoint P) {
  TZVBitmap* img = View->ImageBitmap();
  if (!img || !View->CurrentLayerIsImage()) return false;
  const bool noise = BrushKind == zvbkNoise || BrushKind == zvbkNoiseFalloff;
  // Checked before the stroke grows, so that a refused dab leaves the stroke as it was.
  if (noise && FStroke.Bitmap && FStroke.Bitmap->GetPixelFormat() != zv24RGB)
    throw EZVException("Unexpected PixelFormat");
  // A step below -1 holds the dab at an anchor until the pointer leaves it. With -8 and an anchor
  // at x = 100, x = 108 still paints at 100; x = 109 also paints there but drops the anchor, and
  // the next call sets a new one.
  if (DabStep < -1) {
    if (FAnchor.X == -1 && FAnchor.Y == -1) FAnchor = P;
    const TPoint pointer = P;
    P = FAnchor;
    if (std::abs(pointer.X - FAnchor.X) > -DabStep || std::abs(pointer.Y - FAnchor.Y) > -DabStep)
      FAnchor = TPoint{-1, -1};
  }
  const TSize s = DabSize();
  const Integer w = s.cx, h = s.cy;
  if (w <= 0 || h <= 0 || !ZVImageSizeWithinLimits(w, h)) return false;
  // Keeps the dab within one dab size of the image, which limits both the stroke bitmap and the
  // length of the line: for a 200 wide image and a 20 wide dab, X stays within -20 to 220.
  P.X = std::clamp(P.X, -w, img->GetWidth() + w);
  P.Y = std::clamp(P.Y, -h, img->GetHeight() + h);
  const TPoint tl = DabTopLeft(P, w, h), prev = DabTopLeft(FLastDab, w, h);
  const bool fresh = !FStroke.Bitmap;
  FStroke.Include(TRect{tl.X, tl.Y, tl.X + std::max(w, 1), tl.Y + std::max(h, 1)}, View->Background());
  // A new stroke must also cover the previous position, where the line starts. A stroke already
  // under way took it in with the last dab.
  if (fresh)
    FStroke.Include(TRect{prev.X, prev.Y, prev.X + std::max(w, 1), prev.Y + std::max(h, 1)}, View->Background());
  // One dab instead of a line when the position has not changed, when an anchored brush paints on
  // each move, or when an accumulating stroke steps on the grid, where only the cells the pointer
  // reaches are painted.
  const bool single =
      tl == prev || (DabStep < -1 && StrokeMode == zvsmEachMove) || (DabStep >= 2 && StrokeMode == zvsmAccumulate);
  if (single) {
    DrawDab(tl.X - FStroke.Origin.X, tl.Y - FStroke.Origin.Y, w, h);
  } else {
    ForEachLineStep(prev, tl, [&](TPoint q) {
      // DabTopLeft subtracts half the size, so it is added first: with w = 5, a q.X of 10 goes in
      // as 12 and comes back as 10 before the snapping.
      if (DabStep >= 2) q = DabTopLeft(TPoint{q.X + w / 2, q.Y + h / 2}, w, h);
      DrawDab(q.X - FStroke.Origin.X, q.Y - FStroke.Origin.Y, w, h);
    });
  }
  FLastDab = P;
  TZVLayer* l = View->CurrentLayer();
  const Integer x1 = std::min(tl.X, prev.X), y1 = std::min(tl.Y, prev.Y);
  const Integer x2 = std::max(tl.X, prev.X) + w + 1, y2 = std::max(tl.Y, prev.Y) + h + 1;
  if (l)
    FPainted = TRect{l->LayerToClientX(x1) - 1, l->LayerToClientY(y1) - 1, l->LayerToClientX(x2) + 1,
                     l->LayerToClientY(y2) + 1};
  return true;
}

// Draws the tip at TipSize and turns it afterwards, so the result can differ in size from W and H.
void TZVBrushToolInteraction::PrepareTip(Integer W, Integer H) {
  TZVBitmap tip(TipSize.cx, TipSize.cy, zv32RGBA);
  const TRGB c = ColorToRGBRecord(ColorToRGB(BrushColor));
  // The ground is the brush colour with a zero top byte, so that smoothed edges mix with the
  // brush's own colour and not with a foreign one.
  tip.FillWithRGBA(DWord(c.b) | DWord(c.g) << 8 | DWord(c.r) << 16);
  {
    TZVCanvas canvas(tip.GetCanvas(), true, true);
    const TZVCursorShape shape = EffectiveShape();
    const Byte kind = shape == zvcsRectangle ? 4 : shape == zvcsRoundRect ? 5 : 0;
    const bool gradient = BrushKind == zvbkGradient;
    canvas.SetSmoothingMode(gradient ? 2 : 4);
    DrawBoxShape(&canvas, 0, 0, TipSize.cx, TipSize.cy, kZVNoColor, 0, 0, BrushColor,
                 gradient ? BrushColor2 : kZVNoColor, gradient ? GradientDirection : 0, 1, kind,
                 std::min(TipSize.cx, TipSize.cy) / 3, true);
  }
  tip.SyncAlphaWithRGBA(true, true);
  if (TipAngle != 0) tip.Rotate(TipAngle, 1, clWhite);
  FPreparedTip = std::make_unique<TZVBitmap>();
  FPreparedTip->Assign(&tip);
  (void)W;
  (void)H;
}

void TZVBrushToolInteraction::StampTip(TZVBitmap* Tip, Integer X, Integer Y, bool Ellipse) {
  const Integer tw = Tip->GetWidth(), th = Tip->GetHeight();
  if (tw <= 0 || th <= 0) return;
  // The tip may be a pixel larger than the dab once turned: the stroke grows to hold it.
  FStroke.Include(
      TRect{FStroke.Origin.X + X, FStroke.Origin.Y + Y, FStroke.Origin.X + X + tw, FStroke.Origin.Y + Y + th},
      View->Background());
  (void)Ellipse;
  // The tip starts inside the stroke, so growth to the right or bottom leaves the origin alone,
  // and X and Y, measured from it, still hold.
  TZVBitmap* st = FStroke.Bitmap.get();
  // Dabs of an accumulating stroke overlap, so the tip is combined with the alpha and colour
  // already gathered; the other modes copy it in.
  if (StrokeMode == zvsmAccumulate) {
    Tip->CombineAlphaRectTo(st, 0, 0, X, Y, tw, th, 0, 1);
    Tip->StretchDrawTo(st, X, Y, tw, th, 0, 0, tw, th, true, 255, rfNone, zvboNormal, 1);
  } else {
    Tip->CopyRectToEx(st, 0, 0, X, Y, tw, th, true, false);
  }
}

// X and Y count from the stroke bitmap's corner, not the image's. Bitmap, gradient, turned and
// rounded tips are prepared once per stroke and stamped; the other kinds set colour and alpha
// pixel by pixel.
void TZVBrushToolInteraction::DrawDab(Integer X, Integer Y, Integer W, Integer H) {
  if (W <= 0 || H <= 0) return;
  TZVBitmap* st = FStroke.Bitmap.get();
  if (BrushKind == zvbkBitmap) {
    if (!FPreparedTip) {
      FPreparedTip = std::make_unique<TZVBitmap>();
      // Conversion and clipping work on this copy, so the user's tip bitmap keeps its format and
      // alpha.
      FPreparedTip->Assign(FTipBitmap.get());
      if (FPreparedTip->GetPixelFormat() != zv24RGB) FPreparedTip->ConvertPixelFormat(zv24RGB);
      FPreparedTip->GetAlphaChannel();
      if (TipShape == zvcsCircle) ClipAlphaToInscribedEllipse(FPreparedTip.get());
    }
    StampTip(FPreparedTip.get(), X, Y, false);
    return;
  }
  const TZVCursorShape shape = EffectiveShape();
  if (BrushKind == zvbkGradient || (BrushKind == zvbkSolid && (TipAngle != 0 || shape == zvcsRoundRect))) {
    if (!FPreparedTip) PrepareTip(W, H);
    StampTip(FPreparedTip.get(), X, Y, false);
    return;
  }
  const TRGB colour = ColorToRGBRecord(ColorToRGB(BrushKind == zvbkEraser ? View->Background() : BrushColor));
  TZVBitmap* alpha = st->GetAlphaChannel();
  const Integer sw = st->GetWidth(), sh = st->GetHeight();
  auto inside = [sw, sh](Integer x, Integer y) { return x >= 0 && y >= 0 && x < sw && y < sh; };
  const bool circle = shape == zvcsCircle;
  const Integer m = std::min(W, H);
  if ((BrushKind == zvbkSpray || BrushKind == zvbkSprayBuildUp) && m >= 2) {
    if (BrushKind == zvbkSprayBuildUp) Reseed();
    // The number of dots follows the shorter side: a 20 by 30 dab at density 2.5 gets 51. Dots may
    // fall on the same pixel.
    const Int64 dots = Round(m * SprayDensity) + 1;
    for (Int64 i = 0; i < dots; ++i) {
      Integer px = 0, py = 0;
      // For a circle, points are drawn again until a pixel's centre falls inside the ellipse,
      // which spreads the dots evenly over it.
      for (;;) {
        px = Random(W);
        py = Random(H);
        if (!circle) break;
        const double ex = (px + 0.5 - W / 2.0) / (W / 2.0), ey = (py + 0.5 - H / 2.0) / (H / 2.0);
        if (ex * ex + ey * ey <= 1) break;
      }
      const Integer x = X + px, y = Y + py;
      if (!inside(x, y)) continue;
      st->SetPixel24(x, y, colour);
      const Byte a = alpha->GetPixel8(x, y);
      alpha->SetPixel8(x, y, Byte(BrushKind == zvbkSpray ? 255 : Grow1(a)));
    }
    return;
  }
  if ((BrushKind == zvbkNoise || BrushKind == zvbkNoiseFalloff) && m >= 2) {
    Reseed();
    if (st->GetPixelFormat() != zv24RGB) throw EZVException("Unexpected PixelFormat");
    const Integer r0 = std::max(Y, 0), r1 = std::min(Y + H, sh - 1);
    const Integer rows = r1 - r0 + 1;
    const double midRow = (r0 + r1) / 2.0;
    for (Integer y = r0; y <= r1; ++y) {
      Integer c0 = std::max(X, 0), c1 = std::min(X + W, sw - 1);
      if (circle) {
        const Integer cw = Integer(EllipseChordWidth(W, H, y - Y));
        const Integer x0 = X + (W - cw) / 2;
        c0 = std::max(c0, x0);
        c1 = std::min(c1, x0 + cw - 1);
      }
      const Integer span = c1 - c0 + 1;
      const double mid = (c0 + c1) / 2.0;
      for (Integer x = c0; x <= c1; ++x) {
        double f = 1;
        // The factor falls from 1 at the centre with the sum of both distances. With span and rows
        // both 21, the middle of an edge has 0.52 and a corner 0.05, so an alpha range of 100 to
        // 200 becomes 52 to 105 at that edge.
        if (BrushKind == zvbkNoiseFalloff) f = 1 - 2 * (std::abs(x - mid) + std::abs(y - midRow)) / (span + rows);
        st->SetPixel24(x, y, colour);
        const Byte a = alpha->GetPixel8(x, y);
        alpha->SetPixel8(x, y, Byte(Grow2(a, Integer(Round(f * AlphaLow)), Integer(Round(f * AlphaHigh)))));
      }
    }
    return;
  }
  // A plain rectangle or ellipse: the colour, and full alpha.
  const bool rect = shape == zvcsRectangle;
  // Alpha is set to 255 rather than added to, so overlapping dabs do not darken each other;
  // opacity comes in once, at the merge.
  for (Integer y = 0; y < H; ++y) {
    Integer x0 = 0, cw = W;
    if (!rect) {
      cw = Integer(EllipseChordWidth(W, H, y));
      x0 = (W - cw) / 2;
    }
    for (Integer x = x0; x < x0 + cw; ++x) {
      if (!inside(X + x, Y + y)) continue;
      st->SetPixel24(X + x, Y + y, colour);
      alpha->SetPixel8(X + x, Y + y, 255);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Merge, preview, cancel

TRect TZVBrushToolInteraction::Merge(bool Commit) {
  if (!FStroke.Bitmap) return TRect{0, 0, 0, 0};
  TZVBitmap* img = View->ImageBitmap();
  // Only into the pixels the stroke was painted for.
  if (!img || img->IsEmpty() || img != FStrokeOn || !View->CurrentLayerIsImage()) {
    FreeWork();
    // Its preview goes too.
    View->Invalidate();
    return TRect{0, 0, 0, 0};
  }
  // The view is called below while the stroke may still exist. Busy makes CurrentLayerChanging and
  // BringInWorkBeforeStep return at once, so the same stroke cannot be merged twice.
  Busy = true;
  const auto busy = ZVOnScopeExit([this] { Busy = false; });
  TZVBitmap* st = FStroke.Bitmap.get();
  // The stroke is freed at the end of the merge, so it can be feathered in place, unlike in
  // Preview.
  if (Feather > 0) st->FeatherAlphaEdges(Feather);
  const TRect r = FStroke.OnImage(img->GetWidth(), img->GetHeight());
  if (r.Right > r.Left) {
    const Integer sx = r.Left - FStroke.Origin.X, sy = r.Top - FStroke.Origin.Y;
    const Integer w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (BrushKind == zvbkEraser) {
      // Erasing changes the layer's alpha as well as its colour, both by the same strength: 0.5
      // goes to the alpha as 0.5 and to the drawing as 128.
      const double strength = std::clamp(EraseStrength, 0.0, 1.0);
      st->CombineAlphaRectTo(img, sx, sy, r.Left, r.Top, w, h, 3, strength);
      st->StretchDrawTo(img, r.Left, r.Top, w, h, sx, sy, w, h, true, Integer(Round(strength * 255)), rfNone,
                        BrushBlend, 1);
      img->GetAlphaChannel()->Full = false;
    } else if (StrokeAlphaMode == 1) {
      // In this mode the opacity goes into the layer's alpha, 128 becoming 128 / 255, and the
      // colour is drawn at full strength.
      const Integer op = ClampOpacity(BrushOpacity);
      st->CombineAlphaRectTo(img, sx, sy, r.Left, r.Top, w, h, 4, op / 255.0);
      st->StretchDrawTo(img, r.Left, r.Top, w, h, sx, sy, w, h, true, 255, rfNone, BrushBlend, 1);
      if (op < 255) img->GetAlphaChannel()->Full = false;
    } else {
      img->BlendFrom(st, r.Left, r.Top, w, h, ClampOpacity(BrushOpacity), rfNone, BrushBlend, false, sx, sy, 1);
      img->GetAlphaChannel()->UpdateFullFlag();
    }
    // The joined area lets the end of the press compare the pixels of several merges at once.
    FStepChanged = ZVJoinedRect(FStepChanged, r);
    // While the step is held every merge before this one that could commit left its pixels as
    // they were: only this one's need be compared (the end of the press compares them all).
    if (Commit) ZVCommitStepIfChanged(View, FStep, &r);
  }
  TRect client{0, 0, 0, 0};
  if (r.Right > r.Left) {
    client = TRect{View->BitmapToClientX(r.Left, true), View->BitmapToClientY(r.Top, true),
                   View->BitmapToClientX(r.Right, true), View->BitmapToClientY(r.Bottom, true)};
    // A painted area can round to nothing when zoomed out. It is widened to one pixel because
    // MouseUp reads an empty rectangle as nothing painted.
    if (client.Right <= client.Left) client.Right = client.Left + 1;
    if (client.Bottom <= client.Top) client.Bottom = client.Top + 1;
  }
  // Freed before the view updates; otherwise PaintBackBuffer would lay the preview over pixels
  // that already contain the stroke.
  FreeWork();
  View->Update();
  View->ImageChange(zvcsEdited);
  return client;
}

void TZVBrushToolInteraction::CurrentLayerChanging() {
  // The stroke is the present layer's: it goes there, and the rest of the drag paints nowhere.
  if (Busy) return;
  // Must run while the old layer is still current, since Merge discards a stroke whose bitmap is
  // no longer the view's image.
  if (FStroke.Bitmap) Merge();
  ZVSettleStep(View, FStep, &FStepChanged);
  FStrokeEnded = true;
}

// Acts only during a drag that is still painting. Unlike CurrentLayerChanging it leaves settling a
// step that is still held to the end of the press.
void TZVBrushToolInteraction::BringInWorkBeforeStep() {
  if (Busy || !FStrokeStarted || FStrokeEnded) return;
  if (FStroke.Bitmap) Merge();
  FStrokeEnded = true;
}

void TZVBrushToolInteraction::PaintBackBuffer() {
  if (!FStroke.Bitmap) return;
  // Picks strength and mode by the same tests as Merge, so a change to one has to be made in the
  // other as well.
  if (BrushKind == zvbkEraser)
    FStroke.Preview(View, Feather, Integer(Round(std::clamp(EraseStrength, 0.0, 1.0) * 255)), BrushBlend, false);
  else if (StrokeAlphaMode == 1) FStroke.Preview(View, Feather, ClampOpacity(BrushOpacity), BrushBlend, true);
  else FStroke.Preview(View, Feather, ClampOpacity(BrushOpacity), BrushBlend, false);
}

void TZVBrushToolInteraction::Cancel() {
  // The rest of a cancelled drag paints nothing: its undo step is let go.
  FStrokeStarted = false;
  // The unmerged stroke is dropped, but what the immediate modes have already merged stays in the
  // image; settling then stores the step for those pixels.
  FreeWork();
  ZVSettleStep(View, FStep, &FStepChanged);
  View->Invalidate();
  FireInteractionEvent(zviPaintCanceled, 0);
}
