// The view's pixel tools: the crop frame, the brush and the clone brush (the live rotation and the
// fills are in zvrotatefilltool.h). Each works on the current layer's bitmap and reports through
// the view's OnUserInteraction.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include "Messages.h"
#include "zvblend.h"
#include "zvuserinteraction.h"
#include "zvviewoptions.h"

class TZVMask;

// Clears the alpha outside the ellipse inscribed in the bitmap (per row, the centred chord).
void ClipAlphaToInscribedEllipse(TZVBitmap* Bitmap);

// A pixel tool's undo step is held aside (TRadudizProc::HoldUndo; Step is its ticket) while the
// tool works, and reaches the store only once the view's image differs from the pixels it keeps:
// a stroke, fill or turn that changed nothing leaves the undo and redo stores as they were at
// every undo limit (a step pushed and taken back would cost the oldest step at the limit).
// Changed, when given, holds every pixel the tool wrote since the step was taken (bitmap
// coordinates): only those are compared, so that the end of a small stroke costs as little on a
// big picture as on a small one. Each acts only while Step is still held.
// ZVHoldImageStep holds the image's step (0 when nothing was taken).
uint64_t ZVHoldImageStep(TRadudizView* View, const std::string& Caption, Integer Operation);
// Stores the step once the image differs from it; else it stays held.
void ZVCommitStepIfChanged(TRadudizView* View, uint64_t Step, const TRect* Changed = nullptr);
// A step held for a stroke that an undo or a redo stored meanwhile (Ctrl+Z with the button held):
// the rest of the stroke holds a step of its own, taken now (Changed is emptied with it). Only for
// a stroke merged once: a step the stroke's own earlier merge stored looks the same.
void ZVHoldAgainIfStored(TRadudizView* View, uint64_t& Step, TRect& Changed, const std::string& Caption,
                         Integer Operation);
// Ends the step: stored when the image differs from it, else let go; Step becomes 0.
void ZVSettleStep(TRadudizView* View, uint64_t& Step, const TRect* Changed = nullptr);
// The smallest rectangle that holds both (an empty one holds nothing).
TRect ZVJoinedRect(const TRect& A, const TRect& B);

// ---- crop ----
enum TZVCropOption : uint8_t {
  zvcoResize,
  zvcoRotate,
  zvcoMove,
  zvcoAspectOnSides,
  zvcoLimitIsMinimum,
  zvcoInsideImage,
  zvcoKeepCornerOrder
};
using TZVCropOptions = TZVOptionSet<TZVCropOption, uint8_t>;
enum TZVCropMode : uint8_t { zvcmRectangle, zvcmPerspective };

class TZVCropToolInteraction : public TZVUserInteraction {
 public:
  explicit TZVCropToolInteraction(TRadudizView* AView);
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  void AfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyChange(Word Key, Cardinal KeyData, bool Pressed) override;
  void PaintCanvas(const TRect& Rect) override;
  // Crops the current layer's bitmap to the frame; false when there is no frame or the crop
  // changed nothing (a frame that keeps nothing, a layer without pixels).
  bool Apply() override;
  void Cancel() override;
  void Reset() override { Cancel(); }
  // Outside a crop of its own, a changed image drops the frame; during one it marks the crop as
  // made.
  void ImageChanged() override;
  void CurrentLayerChanging() override;

  // The hit test at a client point: 0 nothing, 3..10 a handle, 11 inside, 12 outside.
  Integer HitTest(Integer X, Integer Y);
  // Client <-> the current layer's bitmap coordinates (doubles, no rounding).
  double ClientToLayerX(double X);
  double ClientToLayerY(double Y);
  double LayerToClientX(double X);
  double LayerToClientY(double Y);
  const TRect& HandleRect(Integer Handle) const { return FHandles[size_t(Handle - 3)]; }
  double WorkingAspectRatio() const { return FRatio; }

  std::array<TZVDPoint, 4> CropCorners{};
  std::array<TZVDPoint, 4> BitmapCorners{};
  std::array<TZVDPoint, 4> DrawnCorners{};
  double CropAngle = 0;
  Byte CropState = 0;
  TZVCropOptions CropOptions{zvcoResize, zvcoRotate, zvcoMove};
  Integer HandleSize = 8;
  bool ShowThirds = true;
  bool SmoothRotatedCrop = true;
  TZVCropMode CropMode = zvcmRectangle;
  double CropAspectRatio = -1.0;
  Integer CropLimitWidth = 0, CropLimitHeight = 0;

 private:
  bool KeepAspect(TShiftState Shift) const;
  void SizeRule(Integer Horizontal, Integer Vertical);
  void AspectRule(Integer Handle);
  void CornersToBitmap();
  void CornersFromBitmap();
  void ComputeDrawn();
  void DrawFrame(TCanvas* Canvas);
  // Repaints the frame's rectangle at once (a synchronous paint: the frame is drawn there).
  void RepaintFrame(const std::array<TZVDPoint, 4>& Before);
  void DropFrame();

  TPoint FPress{0, 0};
  std::array<TZVDPoint, 4> FSavedCorners{}, FSavedDrawn{};
  double FSavedAngle = 0;
  std::array<TRect, 8> FHandles{};
  double FRatio = 1;
  bool FMoved = false;  // the pointer moved while the first frame was dragged out
  bool FCropChanged = false;  // the image changed during Apply's crop
};

// ---- brush ----
enum TZVBrushKind : uint8_t {
  zvbkSolid,
  zvbkGradient,
  zvbkSpray,
  zvbkNoise,
  zvbkNoiseFalloff,
  zvbkSprayBuildUp,
  zvbkBitmap,
  zvbkEraser
};
enum TZVStrokeMode : uint8_t { zvsmAccumulate, zvsmEachMove, zvsmSingleDab };

// The stroke bitmap that the brush and the clone tool gather and show: its origin in bitmap
// coordinates and the preview into the view's back buffer.
struct TZVStroke {
  std::unique_ptr<TZVBitmap> Bitmap;
  TPoint Origin{0, 0};
  // Grows the bitmap so that the rectangle (bitmap coordinates) fits; new area Background with
  // alpha 0. Creates an empty one at the rectangle when there is none.
  void Include(const TRect& R, TColor Background);
  // The stroke's rectangle in bitmap coordinates.
  TRect Bounds() const;
  // The part of the stroke that lies on an image of W x H (bitmap coordinates; empty when none).
  TRect OnImage(Integer W, Integer H) const;
  // Draws the part on the view's image into the view's back buffer at its client place, with
  // the stroke's alpha, at Opacity (0..255); Feather works on a copy. WhiteBase composes the
  // stroke on white at Opacity first and then draws that with the stroke's alpha at 255.
  void Preview(TRadudizView* View, Integer Feather, Integer Opacity, TZVBlendOperation Blend, bool WhiteBase) const;
};

class TZVBrushToolInteraction : public TZVUserInteraction {
 public:
  explicit TZVBrushToolInteraction(TRadudizView* AView);
  ~TZVBrushToolInteraction() override;
  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void PaintBackBuffer() override;
  bool NeedsBackBufferRepaint() override { return FStroke.Bitmap != nullptr; }
  void Cancel() override;
  void Reset() override {
    if (FStroke.Bitmap) Cancel();
  }
  void CurrentLayerChanging() override;
  // The stroke so far is merged (its step stored when it changed pixels) and ends there, before an
  // undo or redo, a step stored by anyone, or an operation on the picture: the undo takes it back
  // on its own, and the rest of the drag paints nothing.
  void BringInWorkBeforeStep() override;

  // The tip of the bitmap brush; call TipBitmapChanged after changing it.
  TZVBitmap* TipBitmap() const { return FTipBitmap.get(); }
  void TipBitmapChanged();
  // The stroke being gathered (nil between strokes) and its origin.
  TZVBitmap* StrokeBitmap() const { return FStroke.Bitmap.get(); }
  TPoint StrokeOrigin() const { return FStroke.Origin; }
  // The dab size as the zone cursor shows it.
  TSize DabSize() const;
  // The client rectangle the last dabs painted.
  const TRect& PaintedRect() const { return FPainted; }

  TZVCursorShape TipShape = zvcsDefault;
  TZVBrushKind BrushKind = zvbkSolid;
  TColor BrushColor = 0x000000;
  TColor BrushColor2 = 0xC0C0C0;
  TSize TipSize{10, 10};
  Integer Feather = 0;
  Integer BrushOpacity = 255;
  Byte StrokeAlphaMode = 0;
  double EraseStrength = 1.0;
  TZVBlendOperation BrushBlend = zvboNormal;
  double SprayDensity = 1.8;
  Integer AlphaLow = 12, AlphaHigh = 84;
  TZVStrokeMode StrokeMode = zvsmAccumulate;
  Integer DabStep = 0;
  double TipAngle = 0;
  Byte GradientDirection = 2;
  // The random generator's seed after every reseed; 0 seeds from the system's entropy.
  uint32_t RandomSeed = 0;

 private:
  void UpdateZoneCursor();
  TZVCursorShape EffectiveShape() const;
  bool StartStroke(TPoint P);
  bool PlaceDabs(TPoint P);
  void DrawDab(Integer X, Integer Y, Integer W, Integer H);
  void StampTip(TZVBitmap* Tip, Integer X, Integer Y, bool Ellipse);
  void PrepareTip(Integer W, Integer H);
  Integer Random(Integer N);
  void Reseed();
  Integer Grow1(Integer A);
  Integer Grow2(Integer A, Integer Lo, Integer Hi);
  TPoint DabTopLeft(TPoint P, Integer W, Integer H) const;
  TPoint ToBitmap(Integer X, Integer Y, TShiftState Shift);
  bool ShiftGrid(TShiftState Shift) const;
  // Merges the stroke into the image; the merged client rectangle (empty when nothing). Commit:
  // the held step is stored once the pixels changed; a stroke merged at every move keeps it held
  // to the end of the press, so that an undo in its middle takes it straight back out.
  TRect Merge(bool Commit = true);
  void FreeWork();

  std::unique_ptr<TZVBitmap> FTipBitmap;
  std::unique_ptr<TZVBitmap> FPreparedTip;
  TZVStroke FStroke;
  TPoint FLastDab{0, 0};
  TPoint FAnchor{-1, -1};
  TPoint FGridOffset{0, 0};
  Integer FGridCell = 10;
  TRect FPainted{0, 0, 0, 0};
  std::mt19937 FRng;
  // The pixels the stroke is painted for (compared, never read through), and whether a change
  // of the current layer ended the drag under way.
  const TZVBitmap* FStrokeOn = nullptr;
  bool FStrokeEnded = false;
  // A press the tool took began the drag under way: only then do the moves paint (a drag of
  // another button is the view's, and would change the pixels with no undo step).
  bool FStrokeStarted = false;
  // The undo step held at the press (its ticket), stored once the stroke changes a pixel and let
  // go when it ends having changed none.
  uint64_t FStep = 0;
  // What the stroke merged since that step was taken (bitmap coordinates): all that can differ
  // from it.
  TRect FStepChanged{0, 0, 0, 0};
};

// ---- clone ----
class TZVCloneToolInteraction : public TZVUserInteraction {
 public:
  explicit TZVCloneToolInteraction(TRadudizView* AView);
  void SetEnabled(bool Value) override;
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyChange(Word Key, Cardinal KeyData, bool Pressed) override;
  void PaintBackBuffer() override;
  void PaintCanvas(const TRect& Rect) override;
  bool NeedsBackBufferRepaint() override { return FStroke.Bitmap != nullptr; }
  void Cancel() override;
  void Reset() override {
    if (CloneState != 0) Cancel();
  }
  void CurrentLayerChanging() override;
  // As the brush's: the patches gathered so far are merged (their step stored when they changed
  // pixels) and the stroke ends there, so that the undo takes them back.
  void BringInWorkBeforeStep() override;
  TZVBitmap* StrokeBitmap() const { return FStroke.Bitmap.get(); }
  TPoint StrokeOrigin() const { return FStroke.Origin; }
  // Where the marker was drawn last (client; empty when none).
  const TRect& MarkerRect() const { return FMarker; }
  // The marker's client centre for a pointer position.
  TPoint MarkerPosition(Integer X, Integer Y);

  TPoint CloneSource{0, 0};
  TPoint CloneOffset{0, 0};
  Byte CloneState = 0;
  Integer Feather = 0;
  Integer CloneSize = 50;
  TZVCursorShape TipShape = zvcsCircle;
  Integer CloneOpacity = 255;
  TZVBlendOperation CloneBlend = zvboNormal;
  bool Interpolate = true;

 private:
  bool TakePatch(TPoint D);
  bool SquareTouchesImage(TPoint D) const;
  void CopyPatch(TPoint D);
  TPoint ToBitmap(Integer X, Integer Y, TShiftState Shift, bool Snap);
  // Merges the stroke into the pixels it was gathered for; false when there was none.
  bool MergeStroke();

  TPoint FLastPatch{0, 0};
  TRect FMarker{0, 0, 0, 0};
  TPoint FGridOffset{0, 0};
  TZVStroke FStroke;
  // As the brush's.
  const TZVBitmap* FStrokeOn = nullptr;
  bool FStrokeEnded = false;
  bool FStrokeStarted = false;
  uint64_t FStep = 0;
  TRect FStepChanged{0, 0, 0, 0};
};
