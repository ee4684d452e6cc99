// The view's live rotation and its region fills with the colour picker, the pixel tools that work
// on the view's image bitmap; they report through the view's OnUserInteraction.
#pragma once
#include <memory>
#include "Messages.h"
#include "zvuserinteraction.h"
#include "zvviewoptions.h"

// ---- rotate ----
class TZVRotateToolInteraction : public TZVUserInteraction {
 public:
  explicit TZVRotateToolInteraction(TRadudizView* AView);
  ~TZVRotateToolInteraction() override;
  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyChange(Word Key, Cardinal KeyData, bool Pressed) override;
  void Cancel() override;
  void Reset() override;
  void CurrentLayerChanging() override;
  void BringInWorkBeforeStep() override;

  // What the preview timer does on its tick (tests call it in place of the timer).
  void TimerFired();
  TTimer* PreviewTimer() const { return FTimer.get(); }
  TZVBitmap* SavedImage() const { return FSaved.get(); }
  double Accumulator() const { return FAccumulator; }
  // Renders the rotation of the saved image now (Timer: the preview quality).
  void Render(bool Timer);

  Integer KeyStep = 90;
  Integer DragStep = 1;
  Integer ShiftStep = 15;
  double DragSensitivity = 1.0;
  bool CropAfterRotate = false;
  Byte RotateCropMode = 1;
  Integer RotateAngle = 0;
  bool Flipped = false;
  Byte FinalQuality = 0;
  TColor RotateBackground = -1;
  bool FullQualityPreview = false;

 private:
  void RestartTimer();
  void UpdateCursor(Integer X, Integer Y);

  // The saved copy is of another layer's pixels than the current one's: it no longer applies.
  bool SavedIsStale() const;
  // What the turn shown may have changed since the step was taken, compared with the step.
  const TRect* Changed() const;
  // The turn is final (or given up): its step is stored when the image differs from it, let go
  // when it was turned back to where it started.
  void SettleStep();
  // The turn is final as shown; the rest of a drag under way turns nothing.
  void EndTurn();

  double FAccumulator = 0;
  std::unique_ptr<TZVBitmap> FSaved;
  // The pixels the saved copy was taken from (compared, never read through).
  const TZVBitmap* FSavedFrom = nullptr;
  // The drag under way was ended by a change of the current layer: it turns nothing more.
  bool FDragEnded = false;
  // The undo step of the pending rotation (its ticket), held aside from the first rendering until
  // the turn is final: a rotation turned back, or given up by Escape, leaves the undo and redo
  // stores as they were. Anything that saves or undoes meanwhile stores it first.
  uint64_t FStep = 0;
  // The last rendering left the image as the saved copy (no turn, no flip).
  bool FAsSaved = false;
  TPoint FLast{0, 0};
  std::unique_ptr<TTimer> FTimer;
  bool FTurned = false;
};

// ---- fills and the colour picker ----
enum TZVFillMode : uint8_t { zvfmColor, zvfmAlpha, zvfmPicker };
enum TZVPickTarget : uint8_t {
  zvptBackground,
  zvptChromaKey,
  zvptBrushColor,
  zvptFillColor,
  zvptRotateBackground,
  zvptLayerBorder,
  zvptLayerFill
};
using TZVPickTargets = TZVOptionSet<TZVPickTarget, uint8_t>;

class TZVFillToolInteraction : public TZVUserInteraction {
 public:
  using TZVUserInteraction::TZVUserInteraction;
  void SetEnabled(bool Value) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Called by the view: a changed mode brings the view's normal cursor back.
  virtual void SetFillMode(TZVFillMode Value);

  Integer FillAlpha = 0;
  TColor FillColor = 0xFFFFFF;
  bool FillGrow = false;
  Integer FillSampleSize = 1;
  Integer FillTolerance = 0;
  TZVFillMode FillMode = zvfmColor;
  TZVPickTargets PickTargets;

 private:
  // Moves an image point into the fills' working image; false when a selection leaves nothing
  // there to fill.
  bool ToWorkCopy(Integer& X, Integer& Y);

  TPoint FLast{-1, -1};
};
