// The rotate tool (the image turned live from a saved copy while the mouse drags or the arrow
// keys turn it, final on Reset) and the fill tool (colour and alpha region fills, and the
// colour picker).
#include <algorithm>
#include "radudizview.h"
#include "zvgeometry.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"
#include "zvscopeexit.h"

namespace {
constexpr TZVWordId kWordRotate = 78, kWordRotateAndCrop = 283;
// The region fills' undo captions and operations, as the processing component's own.
constexpr TZVWordId kWordAlphaFill = 165, kWordFloodFill = 166;
constexpr Integer kOpAlphaFill = 16, kOpFloodFill = 17;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Rotate

TZVRotateToolInteraction::TZVRotateToolInteraction(TRadudizView* AView) : TZVUserInteraction(AView) {}

TZVRotateToolInteraction::~TZVRotateToolInteraction() = default;

void TZVRotateToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  // A preview still waiting for its timer (the first one too) is rendered first: switching off
  // keeps what was turned.
  if (!Value && FTimer && FTimer->Enabled() && !SavedIsStale()) Render(false);
  // Switching off makes the turn final; one that ended where it started leaves no step.
  if (!Value) SettleStep();
  Enabled = Value;
  Reset();
  if (!Value) RestoreCursor();
}

void TZVRotateToolInteraction::Reset() {
  // Also when the image changed under the turn (by code): the step held stays in the history.
  SettleStep();
  FSaved.reset();
  FSavedFrom = nullptr;
  FAsSaved = false;
  FTimer.reset();
  FAccumulator = 0;
  RotateAngle = 0;
  Flipped = false;
}

void TZVRotateToolInteraction::CurrentLayerChanging() {
  // The rotation belongs to the current layer: a preview still waiting is rendered there and
  // the turn becomes final before another layer's pixels are in view. When the layers are about
  // to go into an undo step or come back from one, the turn stays as last shown instead: a
  // rendering now would change what that step keeps, or store a step in the middle of an undo.
  if (Busy) return;
  if (FTimer && FTimer->Enabled() && !SavedIsStale() && !View->SettlingToolsAsShown()) Render(false);
  EndTurn();
}

void TZVRotateToolInteraction::BringInWorkBeforeStep() {
  // An undo, a redo or a step stored by anyone decides the turn's step first: the turn is final as
  // last shown there. A preview still waiting is given up, for it would land with no step after
  // that; a first one, before any step was held, may still come and hold its own.
  if (!Busy && FSaved) EndTurn();
}

void TZVRotateToolInteraction::EndTurn() {
  SettleStep();
  if (FTurned) View->SetInteractionHint(std::string(), 0, 0, false, std::string());
  FTurned = false;
  FDragEnded = true;
  Reset();
}

bool TZVRotateToolInteraction::SavedIsStale() const { return FSaved && View->ImageBitmap() != FSavedFrom; }

const TRect* TZVRotateToolInteraction::Changed() const {
  // A turn writes the whole image: only an unturned one is known to have written nothing.
  static const TRect none{0, 0, 0, 0};
  return FAsSaved ? &none : nullptr;
}

void TZVRotateToolInteraction::SettleStep() {
  // (Compared with the image the turn is shown on: the saved copy's layer, while it is current.)
  ZVSettleStep(View, FStep, Changed());
}

void TZVRotateToolInteraction::TimerFired() { Render(true); }

void TZVRotateToolInteraction::Render(bool Timer) {
  if (FTimer) FTimer->SetEnabled(false);
  TZVBitmap* img = View->ImageBitmap();
  // A layer without pixels of its own (text, shapes) has nothing to turn: no step, no turn.
  if (!img || img->IsEmpty() || !View->CurrentLayerIsImage()) return;
  // Never another layer's copy into this one's pixels: that rotation is over.
  if (SavedIsStale()) {
    Reset();
    return;
  }
  TRadudizProc* proc = View->ProcComponent();
  const bool undo = proc->AutoUndo();
  Busy = true;
  View->BeginPaintLock();
  proc->SetAutoUndo(false);
  auto restore = [&] {
    proc->SetAutoUndo(undo);
    View->EndPaintLock();
    Busy = false;
  };
  // A rendering that failed keeps the step only if it changed the pixels on the way.
  const auto settleOnFailure = [&] { ZVSettleStep(View, FStep, Changed()); };
  ZVUndoOnFailure(
      [&] {
        ZVFinally(
            [&] {
              if (FSaved) {
                img->Assign(FSaved.get());
              } else {
                FSaved = std::make_unique<TZVBitmap>();
                FSaved->Assign(img);
                FSavedFrom = img;
                // Held until the turn is final (see FStep).
                if (undo && View->LayerOptions().Contains(loAutoUndoChangesByUser))
                  FStep = ZVHoldImageStep(View, UndoCaption(CropAfterRotate ? kWordRotateAndCrop : kWordRotate),
                                          CropAfterRotate ? 85 : 84);
              }
              FAsSaved = false;
              // Turned by 0 and not flipped the image stays the saved copy: nothing is rendered, and
              // nothing need be compared to know that it changed nothing.
              if (!Flipped && RotateAngle == 0 && !CropAfterRotate) {
                FAsSaved = true;
                return;
              }
              double angle = RotateAngle;
              if (Flipped) {
                proc->Flip(zvfdVertical);
                angle = 360 - RotateAngle;
              }
              const Byte quality = Timer && !FullQualityPreview ? Byte(0) : FinalQuality;
              if (CropAfterRotate)
                proc->RotateAndCrop(angle, TZVRotateQuality(quality), RotateCropMode,
                                    double(img->GetHeight()) / img->GetWidth());
              else proc->Rotate(angle, TZVRotateQuality(quality), RotateBackground);
            },
            [&] { restore(); });
      },
      settleOnFailure);
}

void TZVRotateToolInteraction::RestartTimer() {
  if (!FTimer) {
    FTimer = std::make_unique<TTimer>(nullptr);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(10);
    FTimer->OnTimer = [this](TObject*) { TimerFired(); };
  }
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
}

void TZVRotateToolInteraction::UpdateCursor(Integer X, Integer Y) {
  TZVBitmap* img = View->ImageBitmap();
  if (!img) return;
  const Integer bx = View->ClientToBitmapX(X), by = View->ClientToBitmapY(Y);
  const Integer hw = img->GetWidth() / 2, hh = img->GetHeight() / 2;
  if (bx < hw && by < hh) ShowCursor(1814);
  else if (bx < hw && by > hh) ShowCursor(1811);
  else if (bx > hw && by < hh) ShowCursor(1812);
  else if (bx > hw && by > hh) ShowCursor(1813);
}

bool TZVRotateToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FDragEnded = false;
  if (Button != mbLeft) return false;
  FLast = TPoint{X, Y};
  FTurned = false;
  FireInteractionEvent(zviRotateStart, 0);
  return true;
}

bool TZVRotateToolInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  UpdateCursor(X, Y);
  if (MouseCaptured && FDragEnded) return true;
  if (!MouseCaptured || DragStep <= 0) return false;
  double dx = (X - FLast.X) * DragSensitivity, dy = (Y - FLast.Y) * DragSensitivity;
  if (X > View->ClientWidth() / 2) dy = -dy;
  if (Y < View->ClientHeight() / 2) dx = -dx;
  FAccumulator += dx + dy;
  Integer a = Integer(Trunc(FAccumulator));
  const bool shift = Shift.Contains(ssShift) || ((View->ForcedModifiers >> 7) & 1) != 0;
  if (shift && ShiftStep > 1) a = Integer(Trunc(FAccumulator / ShiftStep)) * ShiftStep;
  else if (DragStep > 1) a = Integer(Trunc(FAccumulator / DragStep)) * DragStep;
  NormalizeAngle180Int(a);
  View->ShowInteractionHint(84, FormatMeasure(GetGlobalSettings()->MeasureDecimals, true, a) + "\u00B0", false,
                            "0000\u00B0", X, Y);
  if (a != RotateAngle) {
    FTurned = true;
    RotateAngle = a;
    RestartTimer();
    View->Invalidate();
    FireInteractionEvent(zviRotating, RotateAngle);
  }
  FLast = TPoint{X, Y};
  return true;
}

bool TZVRotateToolInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!FTurned) return false;
  FTurned = false;
  View->SetInteractionHint(std::string(), 0, 0, false, std::string());
  if (FullQualityPreview || FinalQuality == 0) View->Invalidate();
  else Render(false);
  FireInteractionEvent(zviRotateEnd, 0);
  return true;
}

void TZVRotateToolInteraction::KeyChange(Word Key, Cardinal KeyData, bool Pressed) {
  if (!Pressed || !View->ToolKeysEnabled) return;
  if (Key == VK_ESCAPE) {
    Cancel();
    return;
  }
  if (KeyStep <= 0) return;
  if (Key == VK_LEFT || Key == VK_RIGHT) {
    FireInteractionEvent(zviRotateStart, 0);
    Integer a = RotateAngle + (Key == VK_LEFT ? -KeyStep : KeyStep);
    NormalizeAngle180Int(a);
    if (a != RotateAngle) {
      FAccumulator = a;
      RotateAngle = a;
      Render(false);
    }
    FireInteractionEvent(zviRotating, RotateAngle);
    FireInteractionEvent(zviRotateEnd, 0);
  } else if (Key == VK_UP || Key == VK_DOWN) {
    Flipped = !Flipped;
    Render(false);
    FireInteractionEvent(zviFlipped, Flipped ? 1 : 0);
  }
}

void TZVRotateToolInteraction::Cancel() {
  if (SavedIsStale()) Reset();
  if (!Flipped && RotateAngle == 0) return;
  Flipped = false;
  RotateAngle = 0;
  FAccumulator = 0;
  // With the first preview still waiting for its timer nothing was turned yet: the image is as
  // it was, and a rendering now would only store a step that changes nothing.
  if (FSaved) {
    Render(false);
    // Back as it was: the turn's step goes with the saved copy, so the next turn takes its own.
    if (!SavedIsStale()) {
      ZVSettleStep(View, FStep, Changed());
      FSaved.reset();
      FSavedFrom = nullptr;
    }
  } else if (FTimer) {
    FTimer->SetEnabled(false);
  }
  FireInteractionEvent(zviRotateCanceled, 0);
}

// ---------------------------------------------------------------------------------------------
// Fill and colour picker

void TZVFillToolInteraction::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  RestoreCursor();
  FLast = TPoint{-1, -1};
}

void TZVFillToolInteraction::SetFillMode(TZVFillMode Value) {
  if (Value == FillMode) return;
  FillMode = Value;
  RestoreCursor();
}

namespace {
TColor PixelColor(TZVBitmap* B, Integer X, Integer Y) {
  const TRGB c = B->GetPixelAsRGB(X, Y);
  return TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16;
}
}  // namespace

bool TZVFillToolInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  TZVBitmap* img = View->ImageBitmap();
  const TPoint p{View->ClientToBitmapX(X), View->ClientToBitmapY(Y)};
  if (p == FLast) return false;
  FLast = p;
  if (!img || p.X < 0 || p.Y < 0 || p.X >= img->GetWidth() || p.Y >= img->GetHeight()) {
    RestoreCursor();
    return false;
  }
  if (FillMode == zvfmPicker) {
    ShowCursor(1798);
    FireInteractionEvent(zviColorPickerHover, Integer(PixelColor(img, p.X, p.Y)));
  } else {
    ShowCursor(1799);
  }
  return true;
}

bool TZVFillToolInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TZVBitmap* img = View->ImageBitmap();
  const Integer x = View->ClientToBitmapX(X), y = View->ClientToBitmapY(Y);
  if (!img || x < 0 || y < 0 || x >= img->GetWidth() || y >= img->GetHeight()) return false;
  TRadudizProc* proc = View->ProcComponent();
  const bool shift = Shift.Contains(ssShift);
  const auto keep = ZVOnScopeExit([proc, size = proc->FillSampleSize(), grow = proc->FillDilation()] {
    proc->SetFillSampleSize(size);
    proc->SetFillDilation(grow);
  });
  proc->SetFillSampleSize(FillSampleSize);
  proc->SetFillDilation(FillGrow || shift);
  const Integer tolerance = FillTolerance + (shift ? 10 : 0);
  switch (FillMode) {
    case zvfmPicker: {
      const TColor c = PixelColor(img, x, y);
      for (Integer t = zvptBackground; t <= zvptLayerFill; ++t) {
        if (!PickTargets.Contains(TZVPickTarget(t))) continue;
        switch (TZVPickTarget(t)) {
          case zvptBackground: View->SetBackground(c); break;
          case zvptChromaKey: View->ChromaKeyOptions.Color = c; break;
          case zvptBrushColor: View->BrushTool()->BrushColor = c; break;
          case zvptFillColor: FillColor = c; break;
          case zvptRotateBackground: View->RotateTool()->RotateBackground = c; break;
          case zvptLayerBorder:
          case zvptLayerFill:
            if (View->GetCurrentLayerIndex() != 0) {
              if (t == zvptLayerBorder) View->CurrentLayer()->SetBorderColor(c);
              else View->CurrentLayer()->SetFillColor(c);
              View->Update();
            }
            break;
        }
      }
      FireInteractionEvent(zviColorPickerClick, Integer(c));
      break;
    }
    case zvfmAlpha:
    case zvfmColor: {
      Integer wx = x, wy = y;
      // A layer without pixels of its own (text, shapes) has nothing to fill, as for the brush.
      if (!View->CurrentLayerIsImage()) break;
      // A click beside the selection has nothing to fill: no fill, no undo entry, no event.
      if (!ToWorkCopy(wx, wy)) break;
      // The fill's step is held, not saved by the fill: one of a region that already had the
      // colour or the alpha leaves the undo and redo stores as they were.
      const bool alpha = FillMode == zvfmAlpha;
      const bool undo = proc->AutoUndo();
      uint64_t step = undo ? ZVHoldImageStep(View, UndoCaption(alpha ? kWordAlphaFill : kWordFloodFill),
                                             alpha ? kOpAlphaFill : kOpFloodFill)
                           : 0;
      proc->SetAutoUndo(false);
      ZVFinally(
          [&] {
            if (alpha) proc->AlphaFill(wx, wy, FillAlpha, tolerance);
            else proc->FloodFill(wx, wy, ColorToRGBRecord(ColorToRGB(FillColor)), tolerance);
          },
          [&] {
            proc->SetAutoUndo(undo);
            ZVSettleStep(View, step, proc->LastFillChanged(View->ImageBitmap()));
          });
      if (FillMode == zvfmAlpha) FireInteractionEvent(zviAlphaFill, FillAlpha);
      else FireInteractionEvent(zviColorFill, Integer(FillColor));
      break;
    }
  }
  return true;
}

bool TZVFillToolInteraction::ToWorkCopy(Integer& X, Integer& Y) {
  // With a selection the fills work on the copy of the selection's box, whose (0, 0) is the
  // box's top-left corner; the point in the image is moved there.
  TZVMask* mask = View->SelectionMask();
  if (!View->SelectionExists() || !mask || mask->IsEmpty()) return true;
  if (X < mask->Left || X > mask->Right || Y < mask->Top || Y > mask->Bottom) return false;
  X -= mask->Left;
  Y -= mask->Top;
  return true;
}
