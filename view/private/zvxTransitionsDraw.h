// What the transition effects share: the progress curves, the dispatcher's conventions (ScaleRect,
// the per-transition state), the rectangle collector and the region copy, the band, word, shape
// and polygon region builders, and the scope that reseeds the process-wide generator.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "zvsettings.h"
#include "zvxTransitions.h"

// Progress 0..1024 from the elapsed share t of the duration along Curve. The logarithm's
// negative start and its undefined value at t <= 0 give 0; the end is capped at 1024.
Integer TransitionProgress(TZVTransitionCurve Curve, double t);

// W and H of Rect; the larger side scaled first to Percent, the other in proportion.
void ScaleRect(const TRect& Rect, Integer Percent, Integer& W, Integer& H, Integer& SW, Integer& SH);
// Blends Color over Rect of Canvas at the constant Opacity (0..255).
void AlphaFillRect(TCanvas* Canvas, const TRect& Rect, TColor Color, Integer Opacity);
// Copies the W x H block at (SX, SY) of Source to (X, Y) of the canvas, by rows where the canvas
// allows.
void CopyBlock(TCanvas* Canvas, Integer X, Integer Y, Integer W, Integer H, TBitmap* Source, Integer SX, Integer SY);
// Stretches (SX, SY, SW, SH) of Source into (X, Y, W, H) of the canvas in halftone (bilinear strip
// scaling by rows where the canvas allows); nothing for an empty block.
void StretchBlock(TCanvas* Canvas, Integer X, Integer Y, Integer W, Integer H, TBitmap* Source, Integer SX,
                  Integer SY, Integer SW, Integer SH);
// Stretches SrcRect of Bitmap (clipped to it) into DestRect, mirrored as asked, in halftone.
void StretchPart(TCanvas* Canvas, const TRect& DestRect, TBitmap* Bitmap, bool FlipVertical, bool FlipHorizontal,
                 TRect SrcRect);

// Per-transition state of the routines: cleared by the engine at the first step of a transition.
extern bool EffectStateSet;
// Entries 0..29: a random order; entry 30: the time of the Pacman mouth's last change.
extern std::array<Integer, 31> EffectScratch;
extern Byte PacmanPhase;

// Collects rectangles and turns them into one region. Rectangles with right < left or bottom <
// top (the shreds' jitter near the start) are empty and dropped.
class TComplexRegion {
 public:
  void Clear();
  void AddRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
  Integer Count() const { return Integer(FRects.size()); }
  TRect Bounds() const { return FBounds; }
  // Nil when no rectangle was added.
  std::unique_ptr<TRegion> CreateRegion() const;

 private:
  std::vector<TRect> FRects;
  bool FAdded = false;
  TRect FBounds{2147483647, 2147483647, -2147483647, -2147483647};
};

// A union of many regions, merged pairwise.
TRegion UnionOfRegions(std::vector<TRegion> Regions);

// Copies (0, 0, W, H) of Bitmap through Region onto Canvas; nothing for a nil region; any failure
// inside is swallowed.
void BlitThroughRegion(TCanvas* Canvas, Integer W, Integer H, TBitmap* Bitmap, const TRegion* Region);
// Entries 0..N of EffectScratch take a random permutation of 0..N (the generator reseeded from
// the clock); raises EZVException "Too large for random array" above 29.
void RandomOrder(Integer N);

std::unique_ptr<TRegion> BarsRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode);
std::unique_ptr<TRegion> ShredRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode);
std::unique_ptr<TRegion> SpeckleRegion(Integer HExt, Integer VExt, Integer W, Integer H, Integer HMode, Integer VMode);

// Seeds the process-wide generator for repeatable draws and puts its state back when the scope
// ends, also when an exception passes.
class TSeededRandom {
 public:
  explicit TSeededRandom(Cardinal Seed) : FSaved(SaveRandomState()) { RandSeed(Seed); }
  ~TSeededRandom() { RestoreRandomState(FSaved); }
  TSeededRandom(const TSeededRandom&) = delete;
  TSeededRandom& operator=(const TSeededRandom&) = delete;

 private:
  TRandomState FSaved;
};

// Word regions.
std::unique_ptr<TBitmap> TextBitmap(const std::string& Text, Integer Size, const std::string& FontName,
                                    TColor FontColor, Byte Style, TColor BackColor, Integer Angle, bool Antialias,
                                    bool CellHeight);
std::unique_ptr<TRegion> RegionFromBitmap(TBitmap* Bitmap, Integer X, Integer Y, Integer TargetWidth,
                                          Integer TargetHeight, TColor BackColor);
// The region of the configured word's letters fitted into Rect (repairs of the settings written
// back first); nil when nothing is drawn.
std::unique_ptr<TRegion> WordRegion(const TRect& Rect, Integer Percent, Integer StartPct, Integer EndPct, bool Whole,
                                    bool CellHeight);
// The text WordRegion shows at Percent (after the repairs), for the letter sequence.
std::string WordText(Integer Percent, Integer StartPct, Integer EndPct, bool Whole);

// Polygon regions (winding rule).
TRegion TriangleRegion(const TPoint* Points);
void RotatePolygonPoints(TPoint* Points, Integer HighIndex, Integer CX, Integer CY, double Angle);
TRegion PieRegion(Integer CX, Integer CY, Integer Radius, double StartAngle, double EndAngle, Integer Steps, bool Sign);

// The routines of the families, each returning false when the effect is not theirs.
struct TEffectArgs {
  TCanvas* Canvas;
  TBitmap* From;
  TBitmap* To;
  TRect Rect;
  Integer Percent;
  Integer Progress;
};
bool DrawRectangleEffect(TZVTransitionType Effect, const TEffectArgs& A);
bool DrawBandEffect(TZVTransitionType Effect, const TEffectArgs& A);
bool DrawShapeEffect(TZVTransitionType Effect, const TEffectArgs& A);
bool DrawPolygonEffect(TZVTransitionType Effect, const TEffectArgs& A);

// Small helpers of the effect units.
namespace zvtransitionhelpers {
// Whether the alternative form of the effects is chosen.
inline bool Alt() { return GetGlobalSettings()->TransitionsAlternative; }
inline Integer Near(double v) { return Integer(Round(v)); }
}  // namespace zvtransitionhelpers
