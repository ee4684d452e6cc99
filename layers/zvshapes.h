// The library of one hundred named outlines: each is built in a unit square from a fixed table or
// a few construction steps (straight points, elliptic arcs, arcs over a chord), then mirrored,
// swapped, placed, fitted and rotated into the caller's rectangle. Free functions without state.
#pragma once
#include <array>
#include <string>
#include "Canvas.h"
#include "Classes.h"
#include "SysTypes.h"

enum TZVShape : uint8_t {
  zvshEllipse, zvshHalfEllipse, zvshQuarterEllipse, zvshEllipseSegment, zvshRectangle, zvshRoundRectangle,
  zvshTriangle, zvshCorner, zvshDiamond, zvshPentagon, zvshHexagon, zvshHeptagon, zvshOctagon, zvshCustomShape,
  zvsh5PointStar, zvsh6PointStar, zvshCustomStar, zvshArrowLeft, zvshArrowRight, zvshArrowUp, zvshArrowDown,
  zvshArrowLeftAndRight, zvshArrowUpAndDown, zvshArrowNW, zvshArrowNE, zvshArrowSW, zvshArrowSE,
  zvshFatArrowLeft, zvshFatArrowRight, zvshFatArrowUp, zvshFatArrowDown, zvshShootingArrowNW,
  zvshShootingArrowNE, zvshShootingArrowSW, zvshShootingArrowSE, zvshLightningLeft, zvshLightningRight,
  zvshExplosion, zvshCustomExplosion, zvshCross, zvshHeart, zvshDoubleHeart, zvshCloud, zvshMoon,
  zvshSmallLeftSpeechBubbleIn, zvshSmallLeftSpeechBubbleOut, zvshSmallRightSpeechBubbleIn,
  zvshSmallRightSpeechBubbleOut, zvshWideLeftSpeechBubbleIn, zvshWideLeftSpeechBubbleOut,
  zvshWideRightSpeechBubbleIn, zvshWideRightSpeechBubbleOut, zvshLeftThoughtBubble, zvshRightThoughtBubble,
  zvshShield, zvshBadge, zvshNamePlate, zvshFrame, zvshNarrowFrame, zvshFatFrame, zvshCircularFrame,
  zvshPinLeft, zvshPinRight, zvshMarker, zvshRainDrop, zvshBanner, zvshFemale, zvshMale, zvshMusic, zvshPower,
  zvshSmile, zvshRainbow, zvshCandy, zvshSun, zvshBrooch, zvshCog, zvshCog2, zvshCustomCog, zvshAsterisk,
  zvshCustomAsterisk, zvshClover, zvshFlower, zvshFlower2, zvshCustomFlower, zvshRadiance, zvshCustomRadiance,
  zvshCustomRadiance2, zvshSplat, zvshCrown, zvshEnvelope, zvshHandPointingLeft, zvshHandPointingRight,
  zvshTagLeft, zvshTagRight, zvshTagUp, zvshTagDown, zvshShoppingTagLeft, zvshShoppingTagRight,
  zvshShoppingTagUp, zvshShoppingTagDown
};
constexpr Integer kZVShapeCount = 100;

// No outline has more than this many points; callers keep them in arrays of one more.
constexpr Integer kZVMaxShapePoints = 1000;
using TZVShapePoints = std::array<TPoint, kZVMaxShapePoints + 1>;

class TGraphic;

// The English display name; empty for any other value.
std::string GetShapeName(Integer Shape);
// The default width/height ratio, 0 meaning any ratio; 0 for ids 100 and above.
double GetShapeAspectRatio(Integer Shape);
// Mode 1 always, mode 2 only for shapes with a ratio, other modes never: shrinks and centres the
// rectangle to the shape's ratio as its bounding box appears at Angle.
void FitRectToShapeAspect(Integer& X, Integer& Y, Integer& Width, Integer& Height, Integer Shape, Byte Mode,
                          Integer Angle);
// The outline fitted to the rectangle. Angle is degrees clockwise on the screen; an AspectRatio
// of exactly 1.0 means the box's own ratio. Raises EZVException for ids above 99 and for
// outlines that would need more than 1000 points.
void GetShapePolygon(TPoint* Points, Integer& Count, Integer Shape, Integer Left, Integer Top, Integer Width,
                     Integer Height, Integer Angle, bool KeepAspect, Integer Modifier, double AspectRatio);
void GetShapePolygon(TZVShapePoints& Points, Integer& Count, Integer Shape, Integer Left, Integer Top,
                     Integer Width, Integer Height, Integer Angle, bool KeepAspect, Integer Modifier,
                     double AspectRatio);
// The shape's region (winding fill). Angle is counter-clockwise, as a layer's Rotate. The last
// argument is not read.
TRegion CreateShapeRegionXY(Integer Shape, Integer X, Integer Y, Integer Width, Integer Height, Byte Mode,
                            Integer Angle, Integer Unused = 0);
TRegion CreateShapeRegion(Integer Shape, const TRect& Rect, Byte Mode, Integer Angle, Integer Unused = 0);
// Draws the outline filled with FillColor and bordered with BorderColor (none = 0x1FFFFFFF).
void DrawShapeOnCanvas(TCanvas* Canvas, Integer Shape, Integer X, Integer Y, Integer Width, Integer Height,
                       Byte Mode, TColor BorderColor, Integer BorderWidth, TColor FillColor, Integer Angle,
                       Integer Modifier);
// One row of a shape list: the sample and, with ShowName, the display name.
void DrawShapeListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, bool ShowName, TColor Color,
                       Integer Shape);
// Repeat the graphic from (0, 0) until Width x Height is covered.
void TileGraphicOnCanvas(TCanvas* Canvas, Integer Width, Integer Height, TGraphic* Graphic);
void TileWallpaperOnCanvas(TCanvas* Canvas, Integer Width, Integer Height, TGraphic* Graphic);
