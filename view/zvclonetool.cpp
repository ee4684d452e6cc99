// The clone tool: the first press sets the source, the next fixes the offset to the
// destination; dragging gathers square patches of the image at that offset into a stroke
// bitmap that is shown over the image and merged on release. A marker shows the source.
#include <algorithm>
#include "radudizview.h"
#include "zvbinary.h"
#include "zvlinesteps.h"
#include "zvpixeltools.h"
#include "zvscopeexit.h"

namespace {
constexpr TZVWordId kWordCloneBrush = 282;
}

TZVCloneToolInteraction::TZVCloneToolInteraction(TRadudizView* AView) : TZVUserInteraction(AView) {
  CancelOnModeChange = true;
}

// Either direction of the switch discards a stroke that has not been merged and settles the undo
// step held for it. The clone source and offset stay, so switching the tool off and on again does
// not ask for a new source.
void TZVCloneToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  if (Value && View->AutoCursors()) View->SetToolZoneCursor(TipShape, CloneSize, CloneSize);
  else View->SetToolZoneCursor(zvcsDefault, 0, 0);
  FStroke.Bitmap.reset();
  ZVSettleStep(View, FStep, &FStepChanged);
}

// Snapping rounds to whole cells and then adds the offset stored by the press, so the grid runs
// through the point pressed. With CloneSize 20 and a press at x 47 the offset is 47 - 40 = 7; a
// move to 72 rounds to 80 and yields 87.
TPoint TZVCloneToolInteraction::ToBitmap(Integer X, Integer Y, TShiftState Shift, bool Snap) {
  TPoint p{View->ClientToBitmapX(X, true), View->ClientToBitmapY(Y, true)};
  if (Snap && (Shift.Contains(ssShift) || ((View->ForcedModifiers >> 10) & 1) != 0)) {
    // The floor of 10 also keeps the divisor above zero when CloneSize is 0.
    const Integer cell = std::max<Integer>(CloneSize, 10);
    p = TPoint{Integer(cell * Round(p.X / double(cell))) + FGridOffset.X,
               Integer(cell * Round(p.Y / double(cell))) + FGridOffset.Y};
  }
  return p;
}

// Tests the square around D, not D itself, so a stroke may run past the border by half a square.
// With CloneSize 20 and an image 100 wide, D.X from -10 to 109 passes.
bool TZVCloneToolInteraction::SquareTouchesImage(TPoint D) const {
  TZVBitmap* img = View->ImageBitmap();
  if (!img) return false;
  const Integer h = CloneSize / 2;
  return D.X + h >= 0 && D.X - h < img->GetWidth() && D.Y + h >= 0 && D.Y - h < img->GetHeight();
}

void TZVCloneToolInteraction::CopyPatch(TPoint D) {
  // Recorded before the refusals below, so TakePatch does not try the same point again even when
  // nothing could be copied.
  FLastPatch = D;
  TZVBitmap* img = View->ImageBitmap();
  const Integer s = CloneSize, h = s / 2;
  if (s <= 0 || !img || !ZVImageSizeWithinLimits(s, s)) return;
  // CloneOffset is source minus destination. With the source at x 100 and the first press at 160
  // it is -60, so a patch for 170 is read around 110.
  const TPoint src{D.X + CloneOffset.X - h, D.Y + CloneOffset.Y - h};
  TZVBitmap patch(s, s, zv24RGB);
  if (patch.IsEmpty()) return;
  patch.GetAlphaChannel()->Fill(255);
  const Integer x1 = std::max(src.X, 0), y1 = std::max(src.Y, 0);
  const Integer x2 = std::min(src.X + s, img->GetWidth()), y2 = std::min(src.Y + s, img->GetHeight());
  // A source square that hangs over the image border gets the background colour in the missing
  // part. With s = 20 and src.X = -5, x1 is 0 and x2 is 15: the 15 columns present are copied to
  // patch column 5 onwards.
  if (x2 - x1 < s || y2 - y1 < s) patch.Fill(double(ColorToRGB(View->Background())));
  if (x2 > x1 && y2 > y1)
    img->CopyRectTo(&patch, x1, y1, x1 - src.X, y1 - src.Y, x2 - x1, y2 - y1, img->HasAlphaChannel());
  const bool circle = TipShape == zvcsCircle;
  const TPoint at{D.X - h, D.Y - h};
  // The first patch becomes the stroke bitmap itself, so a round tip has to be cut out of its
  // alpha here; later patches pass the circle flag to the copy instead.
  if (!FStroke.Bitmap) {
    FStroke.Bitmap = std::make_unique<TZVBitmap>();
    FStroke.Bitmap->Assign(&patch);
    FStroke.Bitmap->GetAlphaChannel();
    if (circle) ClipAlphaToInscribedEllipse(FStroke.Bitmap.get());
    FStroke.Origin = at;
    return;
  }
  // The stroke must cover the patch before the copy, because the target position is measured from
  // the Origin as it stands after this call.
  FStroke.Include(TRect{at.X, at.Y, at.X + s, at.Y + s}, View->Background());
  patch.CopyRectToEx(FStroke.Bitmap.get(), 0, 0, at.X - FStroke.Origin.X, at.Y - FStroke.Origin.Y, s, s, true, circle);
}

// The result tells whether the square lies over the image while an offset is fixed, not whether
// pixels were copied: a point equal to the last patch returns true without a second copy.
bool TZVCloneToolInteraction::TakePatch(TPoint D) {
  if (CloneState != 2 || !View->CurrentLayerIsImage() || !SquareTouchesImage(D)) return false;
  if (D != FLastPatch) CopyPatch(D);
  return true;
}

// Before the offset is fixed the marker stays on the source; afterwards it keeps its distance from
// the pointer, scaled by the zoom. At 200 percent an offset of -60 puts it 120 client pixels to
// the left. Callers rule out state 0 first.
TPoint TZVCloneToolInteraction::MarkerPosition(Integer X, Integer Y) {
  if (CloneState == 1)
    return TPoint{View->BitmapToClientX(CloneSource.X, true), View->BitmapToClientY(CloneSource.Y, true)};
  return TPoint{X + Integer(Trunc(View->ZoomX() / 100 * CloneOffset.X)),
                Y + Integer(Trunc(View->ZoomY() / 100 * CloneOffset.Y))};
}

// CloneState 0 means no source, 1 a source without an offset, 2 both. A press that is refused
// leaves FStrokeStarted false, so the drag that follows gathers nothing.
bool TZVCloneToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FStrokeEnded = false;
  if (Button != mbLeft) return false;
  FStrokeStarted = false;
  // A layer without pixels of its own (text, shapes) is no source and takes no patches.
  if (!View->CurrentLayerIsImage()) return false;
  // Taken without snapping, because the grid is laid out from this very point.
  TPoint p = ToBitmap(X, Y, Shift, false);
  if (Shift.Contains(ssShift) || ((View->ForcedModifiers >> 10) & 1) != 0) {
    const Integer cell = std::max<Integer>(CloneSize, 10);
    FGridOffset =
        TPoint{p.X - Integer(cell * Round(p.X / double(cell))), p.Y - Integer(cell * Round(p.Y / double(cell)))};
  }
  TZVBitmap* img = View->ImageBitmap();
  if (!img || p.X < 0 || p.X >= img->GetWidth() || p.Y < 0 || p.Y >= img->GetHeight()) return false;
  FStroke.Bitmap.reset();
  // MergeStroke compares this with the bitmap current at that time.
  FStrokeOn = img;
  if (CloneState == 0) {
    CloneSource = p;
    FLastPatch = p;
    CloneState = 1;
  } else {
    TRadudizProc* proc = View->ProcComponent();
    // A step still held from before is settled first, since FStep is about to be overwritten and
    // is the handle to it.
    ZVSettleStep(View, FStep, &FStepChanged);
    if (proc->AutoUndo() && View->LayerOptions().Contains(loAutoUndoChangesByUser)) {
      // As the brush's: stored, and the redo history gone, when the stroke reaches the pixels.
      FStep = ZVHoldImageStep(View, UndoCaption(kWordCloneBrush), 126);
      FStepChanged = TRect{0, 0, 0, 0};
    }
    // The offset is fixed once. Later presses find state 2 and keep it, so separate strokes
    // continue the same displaced picture until Cancel.
    if (CloneState == 1) {
      CloneOffset = TPoint{CloneSource.X - p.X, CloneSource.Y - p.Y};
      CloneState = 2;
    }
    // Every stroke starts with a patch at the press, also where the last stroke ended.
    if (SquareTouchesImage(p)) CopyPatch(p);
  }
  FStrokeStarted = true;
  FireInteractionEvent(zviCloneStart, 0);
  return true;
}

bool TZVCloneToolInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  bool touched = false;
  if (MouseCaptured && FStrokeStarted && !FStrokeEnded) {
    // The old position is copied out because taking patches changes FLastPatch, and the repaint
    // below needs both ends of the movement.
    const TPoint p = ToBitmap(X, Y, Shift, true), from = FLastPatch;
    const Integer h = CloneSize / 2;
    if (Interpolate && p != FLastPatch) {
      // Room for the square at the far end is made beforehand, so the patches along the line find
      // the stroke already wide enough.
      if (FStroke.Bitmap)
        FStroke.Include(TRect{p.X - h, p.Y - h, p.X - h + CloneSize, p.Y - h + CloneSize}, View->Background());
      ForEachLineStep(from, p, [&](TPoint q) { touched = TakePatch(q); });
    } else {
      touched = TakePatch(p);
    }
    // Moves on even where no patch was taken, so the next line starts at the pointer and not where
    // the stroke left the image.
    FLastPatch = p;
    if (touched) {
      if (TZVLayer* l = View->CurrentLayer()) {
        // Spans the squares at both ends, and with them the line between, with a pixel to spare
        // for rounding.
        const Integer x1 = std::min(from.X, p.X) - h, y1 = std::min(from.Y, p.Y) - h;
        const Integer x2 = std::max(from.X, p.X) + h + 1, y2 = std::max(from.Y, p.Y) + h + 1;
        View->InvalidateBitmapRect(TRect{l->LayerToClientX(x1) - 1, l->LayerToClientY(y1) - 1,
                                         l->LayerToClientX(x2) + 1, l->LayerToClientY(y2) + 1});
      }
      FireInteractionEvent(zviCloning, 0);
    }
  }
  if (Enabled && View->AutoCursors() && CloneState != 0) {
    const TPoint m = MarkerPosition(X, Y);
    const Integer rx = Integer(Trunc(View->ZoomX() / 100 * CloneSize)) + 2;
    const Integer ry = Integer(Trunc(View->ZoomY() / 100 * CloneSize)) + 2;
    View->InvalidateBitmapRect(TRect{m.X - rx, m.Y - ry, m.X + rx, m.Y + ry});
    // Both the marker's new place and its old one need repainting. The old rectangle is then
    // emptied, so further moves before the next paint do not repaint it again.
    if (FMarker.Right > FMarker.Left)
      View->InvalidateBitmapRect(TRect{FMarker.Left - 1, FMarker.Top - 1, FMarker.Right + 1, FMarker.Bottom + 1});
    FMarker = TRect{0, 0, 0, 0};
  }
  return touched;
}

// The merge comes before the settling because it works with the step still held. A press that just
// set the source has no stroke, so its release returns false and fires no end event.
bool TZVCloneToolInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FStrokeStarted = false;
  const bool merged = MergeStroke();
  ZVSettleStep(View, FStep, &FStepChanged);
  if (!merged) return false;
  FireInteractionEvent(zviCloneEnd, 0);
  return true;
}

// Returns true whenever a stroke existed, even if none of it reached the image; the stroke bitmap
// is used up either way.
bool TZVCloneToolInteraction::MergeStroke() {
  if (!FStroke.Bitmap) return false;
  TZVBitmap* img = View->ImageBitmap();
  // Only into the pixels the patches were gathered for.
  if (img != FStrokeOn || !View->CurrentLayerIsImage()) img = nullptr;
  {
    // While this is set, CurrentLayerChanging and BringInWorkBeforeStep return at once, so a
    // callback during the merge cannot start a second one.
    Busy = true;
    const auto busy = ZVOnScopeExit([this] { Busy = false; });
    TZVBitmap* st = FStroke.Bitmap.get();
    // Feathered before the part over the image is picked out, so the image border does not count
    // as an edge of the stroke.
    if (Feather > 0) st->FeatherAlphaEdges(Feather);
    const TRect r = img ? FStroke.OnImage(img->GetWidth(), img->GetHeight()) : TRect{0, 0, 0, 0};
    if (r.Right > r.Left) {
      ZVHoldAgainIfStored(View, FStep, FStepChanged, UndoCaption(kWordCloneBrush), 126);
      // Where the visible part begins inside the stroke bitmap: with Origin.X at -8 and r.Left at
      // 0, reading starts at column 8. Source and target sizes are equal, so nothing is scaled.
      const Integer sx = r.Left - FStroke.Origin.X, sy = r.Top - FStroke.Origin.Y;
      st->StretchDrawTo(img, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, sx, sy, r.Right - r.Left,
                        r.Bottom - r.Top, true, std::clamp<Integer>(CloneOpacity, 0, 255), rfNone, CloneBlend, 1);
      FStepChanged = ZVJoinedRect(FStepChanged, r);
      // As the brush's: only this merge's pixels can differ from a step still held.
      ZVCommitStepIfChanged(View, FStep, &r);
    }
    FStroke.Bitmap.reset();
    View->Update();
    View->ImageChange(zvcsEdited);
  }
  return true;
}

void TZVCloneToolInteraction::CurrentLayerChanging() {
  // As the brush: the stroke goes into the present layer, the rest of the drag clones nothing.
  if (Busy) return;
  MergeStroke();
  ZVSettleStep(View, FStep, &FStepChanged);
  // Makes MouseMove ignore the rest of the drag until the next MouseDown clears it.
  FStrokeEnded = true;
}

// Merges a drag in progress but, unlike a layer change, leaves the held step for the release to
// settle.
void TZVCloneToolInteraction::BringInWorkBeforeStep() {
  if (Busy || !FStrokeStarted || FStrokeEnded) return;
  MergeStroke();
  FStrokeEnded = true;
}

void TZVCloneToolInteraction::KeyChange(Word Key, Cardinal KeyData, bool Pressed) {
  if (Pressed && View->ToolKeysEnabled && Key == VK_ESCAPE) Cancel();
}

void TZVCloneToolInteraction::PaintBackBuffer() {
  // Takes the same feather, opacity and blend mode as the merge, so the preview matches the
  // result.
  if (FStroke.Bitmap) FStroke.Preview(View, Feather, CloneOpacity, CloneBlend, false);
}

void TZVCloneToolInteraction::PaintCanvas(const TRect& Rect) {
  if (!Enabled || !View->AutoCursors() || View->ZoneCursor() != zvcsDefault || CloneState == 0) return;
  if (!View->HandleAllocated()) return;
  const TPoint ptr = View->MouseMovePos;
  const TPoint m = MarkerPosition(ptr.X, ptr.Y);
  if (m == ptr) return;
  View->DrawZoneCursor(View->Canvas(), TipShape, FMarker, false, Integer(Trunc(View->ZoomY() / 100 * CloneSize)),
                       Integer(Trunc(View->ZoomX() / 100 * CloneSize)), m);
}

// Forgets the source, so the next press sets a new one. Without a source there is nothing to
// announce and no event fires.
void TZVCloneToolInteraction::Cancel() {
  const bool had = CloneState != 0;
  CloneSource = TPoint{0, 0};
  CloneOffset = TPoint{0, 0};
  CloneState = 0;
  if (!had) return;
  View->Invalidate();
  FireInteractionEvent(zviCloneCanceled, 0);
}
