// The transition engine TZVTransitionEffects: it animates the change from an old picture to a new
// one of the same size on an image view with one of 250 effects, over a set time with a linear,
// exponential or logarithmic progress curve, and ends exactly on the new picture.
//
// The engine owns its three 24-bit work bitmaps (old picture, new picture, frame) and its 20 ms
// timer; the owner view (a TZVView, or none) owns the engine. While a transition runs the engine
// holds the view's paint lock: every step composes FrameBitmap and asks the view for a paint, in
// which the view shows the engine's frame (ShownBitmap) instead of its own picture. 47 effects are
// drawn by the engine itself; the others are drawing routines behind DrawTransitionEffect.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Components.h"
#include "Graphics.h"

class TZVView;
class TZVBitmap;
class TTimer;
struct TByteTables;

// Value 0 means no transition; every other value is one effect.
enum TZVTransitionType : uint8_t {
  zvttNone,
  zvttCrossDissolve,
  zvttFadeOut,
  zvttFadeIn,
  zvttFadeOutIn,
  zvttLeftRight1,
  zvttLeftRight2,
  zvttRightLeft1,
  zvttRightLeft2,
  zvttUpDown1,
  zvttUpDown2,
  zvttDownUp1,
  zvttDownUp2,
  zvttFromUpLeft,
  zvttFromUpRight,
  zvttFromBottomLeft,
  zvttFromBottomRight,
  zvttMoveLeftRight1,
  zvttMoveLeftRight2,
  zvttMoveRightLeft1,
  zvttMoveRightLeft2,
  zvttMoveUpDown1,
  zvttMoveUpDown2,
  zvttMoveDownUp1,
  zvttMoveDownUp2,
  zvttRandomPoints,
  zvttRandomBoxes,
  zvttCenter1,
  zvttCenter2,
  zvttCenterZoom1,
  zvttCenterZoom2,
  zvttExpandFromLeft,
  zvttExpandFromRight,
  zvttExpandFromTop,
  zvttExpandFromBottom,
  zvttExpandFromTopLeft,
  zvttExpandFromTopRight,
  zvttExpandFromBottomLeft,
  zvttExpandFromBottomRight,
  zvttExpandInFromLeft,
  zvttExpandInFromRight,
  zvttExpandInFromTop,
  zvttExpandInFromBottom,
  zvttExpandInToVerticalCenter,
  zvttExpandInToHorizon,
  zvttExpandInFromSides,
  zvttExpandInFromTopAndBottom,
  zvttExpandOutFromHorizon,
  zvttExpandOutFromVerticalCenter,
  zvttWipeFromTopLeft,
  zvttWipeFromTopRight,
  zvttWipeFromBottomLeft,
  zvttWipeFromBottomRight,
  zvttWipeInFromTopAndBottom,
  zvttWipeFromHorizon,
  zvttWipeInFromSides,
  zvttWipeOutFromVerticalCenter,
  zvttBuildUpFromLeft,
  zvttBuildUpFromRight,
  zvttBuildUpFromTop,
  zvttBuildUpFromBottom,
  zvttUnrollFromLeft,
  zvttUnrollFromRight,
  zvttUnrollFromTop,
  zvttUnrollFromBottom,
  zvttSlideInFromLeft,
  zvttSlideInFromRight,
  zvttSlideInFromTop,
  zvttSlideInFromBottom,
  zvttShrinkToTopLeft,
  zvttShrinkToTopRight,
  zvttShrinkToBottomLeft,
  zvttShrinkToBottomRight,
  zvttShrinkToCenter,
  zvttQuartersWipeInToCenter,
  zvttQuartersExpandToCenter,
  zvttQuartersSlideInToCenter,
  zvttCurvedWipeFromLeft,
  zvttCurvedWipeFromRight,
  zvttCurvedWipeFromTop,
  zvttCurvedWipeFromBottom,
  zvttCurvedWipeFromTopLeft,
  zvttCurvedWipeFromTopRight,
  zvttCurvedWipeFromBottomLeft,
  zvttCurvedWipeFromBottomRight,
  zvttBarsInFromLeft,
  zvttBarsInFromRight,
  zvttBarsFromTop,
  zvttBarsFromBottom,
  zvttBarsLeftThenRight,
  zvttBarsRightThenLeft,
  zvttBarsTopThenBottom,
  zvttBarsBottomThenTop,
  zvttBarsFromBothSides,
  zvttBarsFromTopAndBottom,
  zvttShreddedFromLeft,
  zvttShreddedFromRight,
  zvttShreddedFromTop,
  zvttShreddedFromBottom,
  zvttShreddedFromTopAndLeft,
  zvttShreddedFromTopAndRight,
  zvttShreddedFromBottomAndLeft,
  zvttShreddedFromBottomAndRight,
  zvttShreddedFromHorizonAndLeft,
  zvttShreddedFromHorizonAndRight,
  zvttShreddedFromTopAndVerticalCenter,
  zvttShreddedFromBottomAndVerticalCenter,
  zvttShreddedFromCenter,
  zvttShreddedToCenter,
  zvttShreddedInToHorizon,
  zvttShreddedInToVerticalCenter,
  zvttShreddedOutFromHorizon,
  zvttShreddedOutFromVerticalCenter,
  zvttExpandingRectangles,
  zvttExpandingTriangles,
  zvttExpandingCircles,
  zvttExpandingDiamonds,
  zvttCircularWipeFromCenter,
  zvttCircularWipeToCenter,
  zvttCrisscrossWipeFromTopLeft,
  zvttCrisscrossWipeFromTopRight,
  zvttCrisscrossWipeFromBottomLeft,
  zvttCrisscrossWipeFromBottomRight,
  zvttCrisscrossWipeBounceFromTopLeft,
  zvttCrisscrossWipeBounceFromTopRight,
  zvttCrisscrossWipeBounceFromBottomLeft,
  zvttCrisscrossWipeBounceFromBottomRight,
  zvttCrisscrossWipeFromLeftRightAndTop,
  zvttCrisscrossWipeFromLeftRightAndBottom,
  zvttCrisscrossWipeFromLeftTopAndBottom,
  zvttCrisscrossWipeFromTopLeftRightAndBottom,
  zvttCrisscrossWipeFromRightTopAndBottom,
  zvttCrisscrossWipeFromBottomLeftTopRight,
  zvttWipeDiagonalFromTopLeft,
  zvttWipeDiagonalFromTopRight,
  zvttWipeDiagonalFromBottomLeft,
  zvttWipeDiagonalFromBottomRight,
  zvttDiagonalSweepClockwise,
  zvttDiagonalSweepCounterClockwise,
  zvttSweepClockwise,
  zvttSweepCounterClockwise,
  zvttStarburstClockwiseFromCenter,
  zvttStarburstCounterClockwiseFromCenter,
  zvttRotationalRectangle,
  zvttRotationalRectangleCounterClockwise,
  zvttRotationalStar,
  zvttRotationalStarCounterClockwise,
  zvttSpeckledWipeFromLeft,
  zvttSpeckledWipeFromRight,
  zvttSpeckledWipeFromTop,
  zvttSpeckledWipeFromBottom,
  zvttPushLeftAndSlideOut,
  zvttPushRightAndSlideOut,
  zvttPushUpAndSlideOut,
  zvttPushDownAndSlideOut,
  zvttPushAndSqueezeLeft,
  zvttPushAndSqueezeRight,
  zvttPushAndSqueezeUp,
  zvttPushAndSqueezeDown,
  zvttHorizontalBlinds,
  zvttVerticalBlinds,
  zvttUnevenBlindsFromLeft,
  zvttUnevenBlindsFromRight,
  zvttUnevenBlindsFromTop,
  zvttUnevenBlindsFromBottom,
  zvttRectanglesFromTheLeft,
  zvttRectanglesFromTheRight,
  zvttRectanglesFromTheTop,
  zvttRectanglesFromTheBottom,
  zvttSpirallingRectangleClockwise,
  zvttSpirallingRectangleCounterClockwise,
  zvttArrowWipeFromLeft,
  zvttArrowWipeFromRight,
  zvttArrowWipeFromTop,
  zvttArrowWipeFromBottom,
  zvttHorizontalBowTieWipe,
  zvttVerticalBowTieWipe,
  zvttDiagonalCrossFromCenter,
  zvttDiagonalCrossToCenter,
  zvttZigzagWipeFromHorizon,
  zvttZigzagWipeFromVerticalCenter,
  zvttDiamondWipeFromCenter,
  zvttDiamondWipeToCenter,
  zvttDiagonalBoxWipe,
  zvttTriangularWipe,
  zvttRandomBigBoxes,
  zvttPageFlip,
  zvttPageFlip2,
  zvttReversePageFlip,
  zvttReversePageFlip2,
  zvttZigzagWipeToHorizon,
  zvttZigzagWipeToVerticalCenter,
  zvttRandomHearts,
  zvttRandomStar5s,
  zvttRandomStar6s,
  zvttRandomExplosions,
  zvttExpandingHearts,
  zvttExpandingStar5,
  zvttExpandingStar6,
  zvttExpandingExplosions,
  zvttExpandingLightningBolts,
  zvttHeartWipeOut,
  zvttHeartWipeIn,
  zvttStar5WipeOut,
  zvttStar5WipeIn,
  zvttStar6WipeOut,
  zvttStar6WipeIn,
  zvttExplosionWipeOut,
  zvttExplosionWipeIn,
  zvttCrossWipeOut,
  zvttCrossWipeIn,
  zvttHeartWipeInAndOut,
  zvttStar5WipeInAndOut,
  zvttStar6WipeInAndOut,
  zvttExplosionWipeInAndOut,
  zvttCubeRotateFromLeft,
  zvttCubeRotateFromRight,
  zvttCubeRotateFromTop,
  zvttCubeRotateFromBottom,
  zvttSoftWipeFromLeft,
  zvttSoftWipeFromRight,
  zvttSoftWipeFromTop,
  zvttSoftWipeFromBottom,
  zvttAngledTwistIn,
  zvttAngledTwistOut,
  zvttMultipleAngledTwistIn,
  zvttMultipleAngledTwistOut,
  zvttRandomPuzzlePieces,
  zvttPacmanFromLeft,
  zvttPacmanFromRight,
  zvttPacman3Row,
  zvttPacman4Row,
  zvttPacman2SimRow,
  zvttPacman4SimRow,
  zvttPacman6SimRow,
  zvttFullSweepClockwise,
  zvttExpandingSweepClockwise,
  zvttCubeRotateFromLeft2,
  zvttCubeRotateFromRight2,
  zvttCubeRotateFromTop2,
  zvttCubeRotateFromBottom2,
  zvttRandomBoxesWithWord,
  zvttRandomWord,
  zvttExpandingWord,
  zvttWordWipeOut,
  zvttWordWipeIn,
  zvttWordWipeInAndOut,
  zvttWordHalfSweep,
  zvttWordFullSweep,
  zvttWordFullExpandingSweep,
  zvttPanZoom
};
constexpr Integer kZVTransitionTypeCount = 251;

enum TZVTransitionCurve : uint8_t { zvtcLinear, zvtcExponential, zvtcLogarithmic };

// (Sender: the view, Step: the progress 0..1024 about to be painted).
using TZVTransitionStepEvent = std::function<void(TObject* Sender, Integer Step)>;
// (Sender: the view, Bitmap: the bitmap just shown, Transition: the engine, Step: its progress).
using TZVTransitionPaintEvent =
    std::function<void(TObject* Sender, TBitmap* Bitmap, TObject* Transition, Integer Step)>;
using TZVOnTransitionPaint = TZVTransitionPaintEvent;

// One effect's description: its display name, the group it belongs to in the effect lists (0 to
// 18) and whether the engine draws it itself (else a routine behind the dispatcher does).
struct TEffect {
  const char* Name;
  Byte Family;
  bool DrawnByEngine;
};
// Element k - 1 describes effect k (1 to 249).
extern const std::array<TEffect, 249> TransitionEffectList;

class TZVTransitionEffects : public TObject {
 public:
  // Owner: a TZVView or nil; anything else raises EZVException "Invalid Owner".
  explicit TZVTransitionEffects(TComponent* Owner);
  ~TZVTransitionEffects() override;
  TZVTransitionEffects(const TZVTransitionEffects&) = delete;
  TZVTransitionEffects& operator=(const TZVTransitionEffects&) = delete;

  // Stops a running transition and sizes the three bitmaps; the caller then draws the old picture
  // into FromBitmap and the new one into ToBitmap.
  void PrepareBitmaps(Integer Width, Integer Height);
  // Starts the timer, unless the effect is zvttNone or the bitmaps are not all FrameWidth x
  // FrameHeight at 24 bits with a size above 1 x 1. A running transition is stopped first (timer
  // off, lock released, stop event), keeping the bitmaps.
  void Start(bool RepaintViewOnStop);
  // Ends a running transition: timer off, bitmaps back to 1 x 1, the view's lock released, the
  // view updated (with RepaintViewOnStop) and OnTransitionStop called. Nothing when idle.
  void Stop();
  // Composes the frame for the current progress and copies it to Canvas at 0,0.
  void PaintStep(TCanvas* Canvas);
  // The timer's handler: one step (the first paints progress 0; each later one the progress
  // measured at the end of the step before); stops once the duration has passed.
  void TimerTick();
  void SetOnTransitionPaint(TZVTransitionPaintEvent Handler) { OnTransitionPaint = std::move(Handler); }

  bool Running() const { return FRunning; }
  TBitmap* FromBitmap() const { return FFromBitmap.get(); }
  TBitmap* ToBitmap() const { return FToBitmap.get(); }
  TBitmap* FrameBitmap() const { return FFrameBitmap.get(); }
  TZVView* View() const { return FView; }
  TTimer* Timer() const { return FTimer; }
  Integer FrameWidth() const { return FFrameWidth; }
  Integer FrameHeight() const { return FFrameHeight; }
  Integer Progress() const { return FProgress; }
  bool FirstStep() const { return FFirstStep; }
  Integer DrawnCount() const { return FDrawnCount; }
  Integer StepCount() const { return FStepCount; }
  bool RepaintViewOnStop() const { return FRepaintViewOnStop; }
  Cardinal StartTick() const { return FStartTick; }
  const std::array<Integer, 8>& PanZoomEdges() const { return FPanZoomEdges; }
  // What the owner view shows while the transition runs: the frame, or the new picture at the
  // stop; nil when idle.
  TBitmap* ShownBitmap() const { return FRunning ? FShown : nullptr; }

  TZVTransitionType Effect = zvttNone;
  Integer DurationMs = 1000;
  TZVTransitionCurve ProgressCurve = zvtcLinear;
  TColor FillColor = 0;
  // The pan-zoom effect's picture (not owned) and its source rectangles at progress 0 and 1024.
  TZVBitmap* PanZoomImage = nullptr;
  TRect PanZoomStartRect{}, PanZoomEndRect{};
  // 1..254: constant opacity of a new pan-zoom frame over the previous one; else replace.
  Integer PanZoomBlend = 0;

  TNotifyEvent OnTransitionStop;
  TZVTransitionStepEvent OnTransitionStep;
  TZVTransitionPaintEvent OnTransitionPaint;

 private:
  void OnTimer(TObject* Sender);
  void StopRunning(bool ShrinkBitmaps);
  void ComposeFrame();
  void ShowOnView(TBitmap* Bitmap);
  bool SizesReady() const;
  // The engine-drawn effects (each with the progress 0..1024).
  bool DrawOwnEffect(Integer P);
  void CopyWhole(TBitmap* Source);
  void Blend(Integer P);
  void StraightWipe(Integer P);
  void DiagonalSlide(Integer P);
  void RowPush(Integer P);
  void RandomPoints(Integer P);
  void RandomBoxes(Integer P);
  void CenterEffect(Integer P);
  void SoftWipe(Integer P);
  void PageFlip(Integer P);
  void PageFlip3D(Integer P);
  void PageShading(Integer P, Integer C, bool Forward);
  void CubeRotate(Integer P);
  void CubeRotate3D(Integer P);
  // The cube shading of the first and second faces, as byte tables (none where a face keeps its
  // pixels or in the alternative style).
  void CubeShades(Integer P, bool NewFirst, TByteTables& First, TByteTables& Second, bool& ShadeFirst,
                  bool& ShadeSecond) const;
  void PanZoom(Integer P);

  std::unique_ptr<TBitmap> FFromBitmap, FToBitmap, FFrameBitmap;
  std::vector<Byte*> FFromRows, FToRows, FFrameRows;
  Integer FFrameWidth = 1, FFrameHeight = 1;
  bool FRunning = false;
  TZVView* FView = nullptr;
  TTimer* FTimer = nullptr;
  Integer FProgress = 0;
  bool FFirstStep = false;
  Integer FDrawnCount = 0;
  Cardinal FStartTick = 0;
  bool FRepaintViewOnStop = false;
  bool FLocked = false;
  std::array<Integer, 8> FPanZoomEdges{};
  Integer FStepCount = 0;
  TBitmap* FShown = nullptr;
};

// The dispatcher of the 203 effects that the engine does not draw itself: Percent =
// near(Progress / 1024 x 100), then the effect's routine draws onto Canvas (the frame, which
// holds the previous frame). Raises EZVException "Unknown Transition!" for any value outside 31 to
// 185, 190 to 214, 223 to 236 and 241 to 249.
void DrawTransitionEffect(TZVTransitionType Effect, TCanvas* Canvas, TBitmap* FromBmp, TBitmap* ToBmp,
                          const TRect& Rect, Integer Progress);
