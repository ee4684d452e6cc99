/*
 * Turns a shape number into an outline and uses it for clip regions, canvas drawing and list
 * icons. BuildShape picks a fixed table or a builder, which fills a TBuild with points in the unit
 * square, y growing downwards. GetShapePolygon prepares the TBuild (flips, scales, arc step)
 * before that and afterwards places the points in the pixel box, fits them and rotates them. A
 * builder has to reserve its exact point count first, because storing past it or ending short of
 * it raises. Arcs continue from the last stored point, so the order of calls inside a builder is
 * part of the shape. The region and drawing functions first fit their rectangle to the shape's
 * aspect ratio.
 */
#include "zvshapes.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Graphics.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvgdiplus.h"
#include "zvgeometry.h"
#include "zvpens.h"
#include "zvsettings.h"

namespace {

// Boxes read from layer records can lie near the ends of the 32-bit range: points are worked out
// in 64 bits and held within it.
Integer Clamp32(Int64 V) { return Integer(std::clamp<Int64>(V, INT32_MIN, INT32_MAX)); }

// Stands for "no colour": as a border it sets the border width to 0, as a fill it clears the
// brush.
constexpr TColor kNoColor = 0x1FFFFFFF;

struct TShapeInfo {
  const char* Name;
  // Preferred width divided by height. 0 means the shape has none, and mode 2 of
  // FitRectToShapeAspect then leaves the rectangle as it is.
  double Ratio;
};

// Display names and default ratios, indexed by TZVShape.
constexpr TShapeInfo kShapeInfo[] = {
    {"Ellipse", 0},
    {"Half Ellipse", 0.5},
    {"Quarter Ellipse", 1},
    {"Ellipse Segment", 0},
    {"Rectangle", 0},
    {"Round Rectangle", 0},
    {"Triangle", 1},
    {"Corner", 1},
    {"Diamond", 1},
    {"Pentagon", 1},
    {"Hexagon", 1},
    {"Heptagon", 1},
    {"Octagon", 1},
    {"Custom Shape", 1},
    {"5-Point Star", 1},
    {"6-Point Star", 1},
    {"Custom Star", 1},
    {"Arrow Left", 0},
    {"Arrow Right", 0},
    {"Arrow Up", 0},
    {"Arrow Down", 0},
    {"Arrow Left and Right", 0},
    {"Arrow Up and Down", 0},
    {"Arrow NW", 1},
    {"Arrow NE", 1},
    {"Arrow SW", 1},
    {"Arrow SE", 1},
    {"Fat Arrow Left", 0},
    {"Fat Arrow Right", 0},
    {"Fat Arrow Up", 0},
    {"Fat Arrow Down", 0},
    {"Shooting Arrow NW", 1},
    {"Shooting Arrow NE", 1},
    {"Shooting Arrow SW", 1},
    {"Shooting Arrow SE", 1},
    {"Lightning Left", 1},
    {"Lightning Right", 1},
    {"Explosion", 0},
    {"Custom Explosion", 0},
    {"Cross", 1},
    {"Heart", 1},
    {"Double Heart", 1.25},
    {"Cloud", 0},
    {"Moon", 0.5},
    {"Small Left Speech Bubble In", 0},
    {"Small Left Speech Bubble Out", 0},
    {"Small Right Speech Bubble In", 0},
    {"Small Right Speech Bubble Out", 0},
    {"Wide Left Speech Bubble In", 0},
    {"Wide Left Speech Bubble Out", 0},
    {"Wide Right Speech Bubble In", 0},
    {"Wide Right Speech Bubble Out", 0},
    {"Left Thought Bubble", 0},
    {"Right Thought Bubble", 0},
    {"Shield", 0},
    {"Badge", 0},
    {"Name Plate", 0},
    {"Frame", 0},
    {"Narrow Frame", 0},
    {"Fat Frame", 0},
    {"Circular Frame", 0},
    {"Pin Left", 1},
    {"Pin Right", 1},
    {"Marker", 2.0 / 3.0},
    {"Rain Drop", 2.0 / 3.0},
    {"Banner", 0},
    {"Female", 0.45},
    {"Male", 0.375},
    {"Music", 1},
    {"Power", 1},
    {"Smile", 2},
    {"Rainbow", 2},
    {"Candy", 2},
    {"Sun", 1},
    {"Brooch", 1.25},
    {"Cog", 1},
    {"Cog 2", 1},
    {"Custom Cog", 1},
    {"Asterisk", 1},
    {"Custom Asterisk", 1},
    {"Clover", 1},
    {"Flower", 1},
    {"Flower 2", 1},
    {"Custom Flower", 1},
    {"Radiance", 1},
    {"Custom Radiance", 1},
    {"Custom Radiance 2", 1},
    {"Splat", 0},
    {"Crown", 5.0 / 3.0},
    {"Envelope", 5.0 / 3.0},
    {"Hand Pointing Left", 2},
    {"Hand Pointing Right", 2},
    {"Tag Left", 0},
    {"Tag Right", 0},
    {"Tag Up", 0},
    {"Tag Down", 0},
    {"Shopping Tag Left", 2},
    {"Shopping Tag Right", 2},
    {"Shopping Tag Up", 0.5},
    {"Shopping Tag Down", 0.5},
};
// This catches a missing or extra entry, but not two entries in the wrong order; the order must
// follow the shape numbers.
static_assert(std::size(kShapeInfo) == kZVShapeCount, "one entry per shape");

// ---- fixed tables (unit square, drawing order) ----
using TTable = std::vector<TZVDPoint>;
// Closed tables like this one repeat their first point at the end; the arrow tables further down
// do not.
const TTable kRectangle = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const TTable kTriangle = {{0.5, 0}, {1, 1}, {0, 1}, {0.5, 0}};
const TTable kCorner = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
const TTable kDiamond = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0}};
const TTable kStar5 = {{0.5, 0},   {0.62, 0.38}, {1, 0.38},    {0.7, 0.62}, {0.81, 1},  {0.5, 0.77},
                       {0.19, 1},  {0.31, 0.62}, {0, 0.38},    {0.39, 0.38}, {0.5, 0}};
const TTable kStar6 = {{0.5, 0},     {0.625, 0.25}, {0.9, 0.25}, {0.75, 0.5}, {0.9, 0.75},
                       {0.625, 0.75}, {0.5, 1},      {0.375, 0.75}, {0.1, 0.75}, {0.25, 0.5},
                       {0.1, 0.25},  {0.375, 0.25}, {0.5, 0}};
// Points up. BuildShape gets the other directions by flipping and swapping axes: for the left
// arrow the swap takes the tip from (0.5, 0) to (0, 0.5), for the right arrow the vertical flip
// first gives (0.5, 1) and the swap then (1, 0.5).
const TTable kArrow = {{0.33, 1}, {0.33, 0.4}, {0, 0.4}, {0.5, 0}, {1, 0.4}, {0.67, 0.4}, {0.67, 1}};
const TTable kFatArrow = {{0.16, 1}, {0.16, 0.4}, {0, 0.4}, {0.5, 0}, {1, 0.4}, {0.84, 0.4}, {0.84, 1}};
const TTable kDoubleArrow = {{0.5, 0},    {0, 0.3},   {0.33, 0.3}, {0.33, 0.7}, {0, 0.7},
                             {0.5, 1},    {1, 0.7},   {0.67, 0.7}, {0.67, 0.3}, {1, 0.3}};
// The tip is at the top left corner; the other three corners are reached by flips alone.
const TTable kDiagonalArrow = {{0, 0},   {0.4, 0},   {0.3, 0.1}, {1, 0.8},
                               {0.8, 1}, {0.1, 0.3}, {0, 0.4},   {0, 0}};
const TTable kShootingArrow = {
    {0.85, 1},      {0.8, 0.95},    {0.8, 0.85},   {0.775, 0.825}, {0.775, 0.925}, {0.725, 0.875},
    {0.725, 0.775}, {0.7, 0.75},    {0.7, 0.85},   {0.65, 0.8},    {0.65, 0.7},    {0.15, 0.2},
    {0.15, 0.3},    {0, 0.15},      {0, 0},        {0.15, 0},      {0.3, 0.15},    {0.2, 0.15},
    {0.7, 0.65},    {0.8, 0.65},    {0.85, 0.7},   {0.75, 0.7},    {0.775, 0.725}, {0.875, 0.725},
    {0.925, 0.775}, {0.825, 0.775}, {0.85, 0.8},   {0.95, 0.8},    {1, 0.85},      {0.85, 0.85},
    {0.85, 1}};
const TTable kLightning = {{1, 0.19},    {0.61, 0.01}, {0.41, 0.29}, {0.49, 0.31}, {0.23, 0.55}, {0.33, 0.6},
                           {0, 1},       {0.51, 0.69}, {0.46, 0.65}, {0.78, 0.45}, {0.66, 0.39}, {1, 0.19}};
const TTable kExplosion = {{0.33, 0},    {0.5, 0.26},  {0.62, 0.11}, {0.67, 0.28}, {0.99, 0.1},
                           {0.78, 0.35}, {1, 0.39},    {0.84, 0.54}, {0.99, 0.66}, {0.75, 0.64},
                           {0.78, 0.81}, {0.65, 0.71}, {0.61, 1},    {0.51, 0.69}, {0.38, 0.89},
                           {0.35, 0.66}, {0.17, 0.83}, {0.22, 0.59}, {0, 0.61},    {0.19, 0.48},
                           {0.04, 0.37}, {0.22, 0.34}, {0.16, 0.2},  {0.35, 0.25}, {0.33, 0.01}};
const TTable kCross = {{0.33, 0}, {0.67, 0},    {0.67, 0.33}, {1, 0.33},    {1, 0.67}, {0.67, 0.67}, {0.67, 1},
                       {0.33, 1}, {0.33, 0.67}, {0, 0.67},    {0, 0.33},    {0.33, 0.33}, {0.33, 0}};
const TTable kShield = {{0, 0},      {0.25, 0.125}, {0.5, 0},      {0.75, 0.125}, {1, 0},       {0.875, 0.25},
                        {1, 0.5},    {0.875, 0.75}, {1, 1},        {0.75, 0.875}, {0.5, 1},     {0.25, 0.875},
                        {0, 1},      {0.125, 0.75}, {0, 0.5},      {0.125, 0.25}};
const TTable kBadge = {{0.25, 0}, {0.75, 0}, {1, 0.25}, {0.5, 1}, {0, 0.25}, {0.25, 0}};
// Negative values are lengths in units of the shorter side (see PlacePoints).
const TTable kNamePlate = {{0, 0},         {-0.24, 0},     {-0.24, -0.12}, {-0.76, -0.12}, {-0.76, 0},
                           {1, 0},         {1, -0.24},     {-0.88, -0.24}, {-0.88, -0.76}, {1, -0.76},
                           {1, 1},         {-0.76, 1},     {-0.76, -0.88}, {-0.24, -0.88}, {-0.24, 1},
                           {0, 1},         {0, -0.76},     {-0.12, -0.76}, {-0.12, -0.24}, {0, -0.24},
                           {0, 0}};
const TTable kTag = {{0.5, 0}, {1, 0.2}, {1, 1}, {0, 1}, {0, 0.2}, {0.5, 0}};
// After the box closes at (0, 0) the path draws the flap down to (0.5, 0.6) and up to (1, 0), then
// comes back 0.005 lower, so the flap is a thin strip within the same single outline.
const TTable kEnvelope = {{0, 0}, {0, 1}, {1, 1},       {1, 0},       {0, 0},
                          {0.5, 0.6}, {1, 0}, {1, 0.005}, {0.5, 0.605}, {0, 0.005}};

// A fixed list instead of random numbers, so a custom explosion has the same outline each time it
// is built. BuildExplosion reads it cyclically.
constexpr double kExplosionJitter[30] = {0.82, 0.74, 0.62, 0.99, 0.52, 0.43, 0.99, 0.46, 0.98, 0.7,
                                         0.56, 0.76, 0.95, 0.59, 0.35, 0.98, 0.84, 0.44, 0.72, 0.79,
                                         0.17, 0.96, 0.07, 0.84, 0.35, 0.58, 0.39, 0.55, 0.27, 0.62};

// Angles are in degrees throughout, 0 pointing right and 90 pointing up, because the builders
// subtract the sine from y.
double Cos(double Degrees) { return std::cos(Degrees * std::numbers::pi / 180); }
double Sin(double Degrees) { return std::sin(Degrees * std::numbers::pi / 180); }

// The text opens a parenthesis before the first number; Tail has to supply the closing one.
std::string CountMessage(Integer Stored, Integer Length, const char* Tail) {
  return "Unexpected point count (" + IntToStr(Stored) + "<>" + IntToStr(Length) + Tail;
}

// The outline under construction in the unit square, with the marks the shape table sets.
struct TBuild {
  // Sized to the full reservation at once; entries from Index onwards are still zero points.
  TZVDPointArray P;
  // Number of points stored so far, which is also the slot for the next one.
  Integer Index = 0;
  // Set when the points came from a fixed table. Only then does GetShapePolygon read negative
  // coordinates as lengths; a builder's slightly negative value stays an ordinary coordinate.
  bool Table = false;
  // Applied when the points are placed, not while they are built, and in a fixed order: both flips
  // first, then the exchange of x and y.
  bool FlipX = false, FlipY = false, Swap = false;
  // Factors that make a length count in units of the shorter side. In a box twice as wide as high
  // XScale is 0.5 and YScale 1, so 0.1 * XScale and 0.1 * YScale give the same number of pixels.
  double XScale = 1, YScale = 1;
  Integer Step = 4;  // degrees per arc point

  // n = max(1, D div S)
  Integer ArcCount(Integer Degrees) const { return std::max<Integer>(1, Degrees / Step); }
};

// Must run before the first point is stored, and once per build, since it wipes the array but
// leaves Index alone. The limit is tested before anything is allocated, and a negative count
// reserves nothing.
void SetShapePointCount(TBuild& B, Integer Count) {
  if (Count > kZVMaxShapePoints)
    throw EZVException("Too many points to generate shape array (" + IntToStr(Count) + ")");
  B.P.assign(static_cast<size_t>(std::max<Integer>(Count, 0)), TZVDPoint{});
}

void AddShapePoint(TBuild& B, double X, double Y) {
  // A generator never stores beyond what it reserved; the count check reports it.
  if (B.Index >= Integer(B.P.size()))
    throw EZVException(CountMessage(B.Index + 1, Integer(B.P.size()), ")"));
  B.P[size_t(B.Index)] = TZVDPoint{X, Y};
  ++B.Index;
}

// Points beyond the reservation already raise in AddShapePoint, so at the end of a builder this
// finds the opposite case: fewer points stored than reserved, for instance because a chord arc
// came out with radius 0.
void CheckCount(const TBuild& B, const char* Tail = ")") {
  if (B.Index != Integer(B.P.size())) throw EZVException(CountMessage(B.Index, Integer(B.P.size()), Tail));
}

// Also marks the outline as a table, which switches on the reading of negative coordinates later.
void CopyShapeTable(TBuild& B, const TTable& Table) {
  SetShapePointCount(B, Integer(Table.size()));
  for (const TZVDPoint& p : Table) AddShapePoint(B, p.X, p.Y);
  B.Table = true;
}

// The last stored point is the point at angle Start of the ellipse; Count further points follow.
void AddEllipseArc(TBuild& B, Integer Count, double Width, double Height, double Start, double Sweep) {
  // A positive sweep runs counter-clockwise on the screen, a negative one clockwise; the upper
  // bound applies to positive sweeps.
  if (Sweep == 0 || Sweep > 360) throw EZVException("Unexpected SweepAngle");
  // Without a stored point there is nothing to work the centre out from.
  if (B.Index < 1) throw EZVException(CountMessage(B.Index, Integer(B.P.size()), ")"));
  const TZVDPoint last = B.P[size_t(B.Index - 1)];
  const double rx = Width / 2, ry = Height / 2;
  // Solves the centre from the last point. From (0.5, 0) at angle 90 with width and height 1 it
  // gives cx = 0.5 - 0 and cy = 0 + 0.5, the middle of the unit square.
  const double cx = last.X - rx * Cos(Start), cy = last.Y + ry * Sin(Start);
  const double step = Sweep / Count;
  double a = Start;
  for (Integer k = 1; k <= Count; ++k) {
    // Stepping before storing keeps the start point from being stored twice, so the arc adds
    // exactly Count points and its last one lies at Start + Sweep.
    a += step;
    AddShapePoint(B, cx + rx * Cos(a), cy - ry * Sin(a));
  }
}

// Draws a circular arc from the last stored point towards (X, Y). ArcFromChordD works out start
// angle, radius and sweep from the chord and Bulge, and AddEllipseArc then stores Count points. A
// radius of 0 stores nothing, which the builder's count check then reports.
void AddChordArc(TBuild& B, Integer Count, double X, double Y, double Bulge) {
  if (B.Index < 1) throw EZVException(CountMessage(B.Index, Integer(B.P.size()), ")"));
  double start = 0, radius = 0, sweep = 0;
  ArcFromChordD(B.P[size_t(B.Index - 1)], TZVDPoint{X, Y}, Bulge, start, radius, sweep);
  if (radius > 0) AddEllipseArc(B, Count, 2 * radius, 2 * radius, start, sweep);
}

// Turns a user's number into one that divides 360, so the radial shapes get periods of whole
// degrees that close after a full turn. It rounds up: 7 becomes 8, 13 becomes 15 and 25 becomes
// 30. Values outside 2 to 30 become 12.
Integer NormalizeShapeDivisions(Integer N) {
  if (N < 2 || N > 30) N = 12;
  static constexpr Integer kDivisors[] = {3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30};
  for (Integer d : kDivisors)
    if (d >= N) return d;
  return 30;
}

// ---- constructions ----

void BuildEllipseArc(TBuild& B, double Sweep) {
  // At least one arc point, however small the sweep. A sweep of 45 with a step of 4 gives 11.
  const Integer n = std::max<Integer>(1, Integer(Trunc(Sweep)) / B.Step);
  // Anything but a full turn is a slice and gets the centre as an extra corner.
  const bool centre = Sweep != 360;
  SetShapePointCount(B, n + (centre ? 2 : 1));
  AddShapePoint(B, 0.5, 0);
  // Starts at the top and runs clockwise, hence the negated sweep.
  AddEllipseArc(B, n, 1, 1, 90, -Sweep);
  if (centre) AddShapePoint(B, 0.5, 0.5);
  CheckCount(B);
}

// Modifiers up to 3, including the unset 0, mean the default of 10; larger ones are capped at 50.
// So 3 gives 10, 4 gives 4 and 60 gives 50.
Integer SidesFromModifier(Integer Modifier) {
  if (Modifier <= 3) return 10;
  return std::min<Integer>(Modifier, 50);
}

// Puts N corners on the circle of radius 0.5, beginning at the top and going counter-clockwise. A
// pentagon steps by 72 degrees. The first corner is not repeated.
void BuildPolygon(TBuild& B, Integer N) {
  SetShapePointCount(B, N);
  for (Integer i = 0; i < N; ++i) {
    const double a = 90 + i * 360.0 / N;
    AddShapePoint(B, 0.5 + 0.5 * Cos(a), 0.5 - 0.5 * Sin(a));
  }
  CheckCount(B);
}

void BuildStar(TBuild& B, Integer N) {
  SetShapePointCount(B, 2 * N);
  for (Integer i = 0; i < 2 * N; ++i) {
    // Starts at the bottom with an inner corner; even points lie at radius 0.25, odd ones are tips
    // at 0.5, half a division apart.
    const double a = 270 + i * 180.0 / N, r = (i % 2) ? 0.5 : 0.25;
    AddShapePoint(B, 0.5 + r * Cos(a), 0.5 - r * Sin(a));
  }
  CheckCount(B);
}

void BuildExplosion(TBuild& B, Integer Modifier) {
  const Integer N = Modifier <= 3 ? 12 : std::min<Integer>(Modifier, 50);
  SetShapePointCount(B, 2 * N + 1);
  // The extra round with i = 2 * N repeats the first point: 2 * N is even, so its radius is 0.25
  // again and the outline closes.
  for (Integer i = 0; i <= 2 * N; ++i) {
    const double a = 270 + i * 180.0 / N, j = kExplosionJitter[i % 30];
    double r = 0.25;
    // Tips alternate between a shorter and a longer kind, each varied by the jitter. Point 1 has j
    // = 0.74 and radius 0.388, point 3 has j = 0.99 and radius about 0.475; even points stay at
    // 0.25.
    if (i % 4 == 1) r = 0.425 - 0.05 * j;
    if (i % 4 == 3) r = 0.5 - 0.025 * j;
    AddShapePoint(B, 0.5 + r * Cos(a), 0.5 - r * Sin(a));
  }
  CheckCount(B);
}

void BuildRoundRect(TBuild& B) {
  const Integer n = B.ArcCount(90);
  // Corner radii of a twentieth of the shorter side, so the corners stay round in a long box. At a
  // ratio of 2, rx is 0.025 of the width and ry 0.05 of the height, the same length in pixels.
  const double rx = B.XScale / 20, ry = B.YScale / 20;
  // Four corner arcs plus the five straight points below. With a step of 4, n is 22 and the total
  // 93.
  SetShapePointCount(B, 4 * n + 5);
  AddShapePoint(B, rx, 0);
  AddShapePoint(B, 1 - rx, 0);
  AddEllipseArc(B, n, 2 * rx, 2 * ry, 90, -90);
  AddShapePoint(B, 1, 1 - ry);
  AddEllipseArc(B, n, 2 * rx, 2 * ry, 0, -90);
  AddShapePoint(B, rx, 1);
  AddEllipseArc(B, n, 2 * rx, 2 * ry, -90, -90);
  AddShapePoint(B, 0, ry);
  // The last corner ends at (rx, 0), the first point, which closes the outline.
  AddEllipseArc(B, n, 2 * rx, 2 * ry, -180, -90);
  CheckCount(B);
}

void BuildSpeechBubble(TBuild& B, bool Wide, bool TailIn) {
  const Integer n = B.ArcCount(90);
  // Width and height of the corner ellipses. The wide bubble has small round corners; the small
  // one has corners 0.6 wide, so just 0.4 of its top edge is straight.
  const double cw = Wide ? 0.1 * B.XScale : 0.6, ch = Wide ? 0.1 * B.YScale : 0.6 * B.YScale;
  // The body ends here, and the part below it is left for the tail.
  const double bottom = Wide ? 0.5 : 0.6;
  // The tail's root spans e to e + 0.12. Taking at least cw / 2 keeps it off the corner arc: the
  // small bubble gets 0.3 to 0.42, the wide one 0.18 to 0.3. The tip lies towards the middle
  // (0.45) or near the edge (0.08).
  const double e = std::max(cw / 2, 0.18), tip = TailIn ? 0.45 : 0.08;
  SetShapePointCount(B, 4 * n + 8);
  AddShapePoint(B, cw / 2, 0);
  AddShapePoint(B, 1 - cw / 2, 0);
  AddEllipseArc(B, n, cw, ch, 90, -90);
  AddShapePoint(B, 1, bottom - ch / 2);
  AddEllipseArc(B, n, cw, ch, 0, -90);
  AddShapePoint(B, e + 0.12, bottom);
  AddShapePoint(B, tip, 1);
  AddShapePoint(B, e, bottom);
  // For the small bubble this is the same spot as the point before, as e equals cw / 2 there. It
  // is stored all the same, because the reservation counts eight straight points.
  AddShapePoint(B, cw / 2, bottom);
  AddEllipseArc(B, n, cw, ch, -90, -90);
  AddShapePoint(B, 0, ch / 2);
  AddEllipseArc(B, n, cw, ch, -180, -90);
  CheckCount(B);
}

void BuildCloud(TBuild& B, bool Thought) {
  Integer n = B.ArcCount(180);
  // Number of n-point arcs in each variant; the double-length arc of the thought bubble counts as
  // two. It has to change with the list of arcs below.
  const Integer factor = Thought ? 15 : 8;
  // Keeps the arcs within 999 points in all. With a step of 1, n would be 180; the thought bubble
  // cuts it to 66, which makes 991 points with the first one.
  if (factor * n > 999) n = 999 / factor;
  SetShapePointCount(B, factor * n + 1);
  AddShapePoint(B, 0.17, 0.4);
  AddChordArc(B, n, 0.35, 0.16, -1);
  AddChordArc(B, n, 0.63, 0.13, -1.6);
  AddChordArc(B, n, 0.91, 0.25, -1.4);
  AddChordArc(B, n, 0.94, 0.6, -1);
  AddChordArc(B, n, 0.65, 0.74, -1.5);
  AddChordArc(B, n, 0.36, 0.72, -1.5);
  if (!Thought) {
    AddChordArc(B, n, 0.22, 0.62, -1);
    AddChordArc(B, n, 0.17, 0.4, -1);
  } else {
    // Three arcs lead down to the small bubble, the next call goes round most of it, and the
    // remaining four climb back up the other side to the starting point.
    AddChordArc(B, n, 0.3, 0.75, -3);
    AddChordArc(B, n, 0.24, 0.82, -2);
    AddChordArc(B, n, 0.19, 0.91, -1.7);
    AddEllipseArc(B, 2 * n, 0.075, 0.075, 30, -300);
    AddChordArc(B, n, 0.19, 0.8, -2);
    AddChordArc(B, n, 0.23, 0.69, -2);
    AddChordArc(B, n, 0.22, 0.62, -3);
    AddChordArc(B, n, 0.17, 0.4, -1);
  }
  CheckCount(B);
}

void BuildFrame(TBuild& B, double Thickness) {
  const double tx = Thickness * B.XScale, ty = Thickness * B.YScale;
  // One path makes two loops. The first runs clockwise round the top bar, the opening and the
  // bottom bar, the second counter-clockwise round the left bar, the opening and the right bar. In
  // the opening the two turns cancel to 0, so it stays empty under the WINDING fill that
  // CreateShapeRegionXY uses. Reordering the points would fill it.
  const TTable pts = {{0, 0},        {1, 0},        {1 - tx, ty}, {1 - tx, 1 - ty}, {1, 1},  {0, 1},
                      {tx, 1 - ty},  {tx, ty},      {0, 0},       {0, 1},           {tx, 1 - ty},
                      {1 - tx, 1 - ty}, {1, 1},     {1, 0},       {1 - tx, ty},     {tx, ty}};
  SetShapePointCount(B, 16);
  for (const TZVDPoint& p : pts) AddShapePoint(B, p.X, p.Y);
  CheckCount(B);
}

void BuildCircularFrame(TBuild& B) {
  const Integer n = B.ArcCount(90);
  // The ring is an eighth of the shorter side thick; iw and ih are the size of the inner ellipse.
  const double tx = B.XScale / 8, ty = B.YScale / 8, iw = 1 - 2 * tx, ih = 1 - 2 * ty;
  SetShapePointCount(B, 8 * n + 8);
  AddShapePoint(B, 0.5, 0);
  // As in BuildFrame, two loops with opposite directions leave the middle open. The first four
  // arcs run clockwise, switching between the outer and inner ellipse at each quarter; the last
  // four run counter-clockwise over the quarters the first loop took from the other ellipse.
  AddEllipseArc(B, n, 1, 1, 90, -90);
  AddShapePoint(B, 1 - tx, 0.5);
  AddEllipseArc(B, n, iw, ih, 0, -90);
  AddShapePoint(B, 0.5, 1);
  AddEllipseArc(B, n, 1, 1, 270, -90);
  AddShapePoint(B, tx, 0.5);
  AddEllipseArc(B, n, iw, ih, 180, -90);
  AddShapePoint(B, 0.5, 0);
  AddEllipseArc(B, n, 1, 1, 90, 90);
  AddShapePoint(B, tx, 0.5);
  AddEllipseArc(B, n, iw, ih, 180, 90);
  AddShapePoint(B, 0.5, 1);
  AddEllipseArc(B, n, 1, 1, 270, 90);
  AddShapePoint(B, 1 - tx, 0.5);
  AddEllipseArc(B, n, iw, ih, 0, 90);
  CheckCount(B);
}

void BuildHeart(TBuild& B) {
  const Integer n = B.ArcCount(180);
  // Two half arcs, the starting point and the tip at the bottom.
  SetShapePointCount(B, 2 * n + 2);
  AddShapePoint(B, 0.1, 0.5);
  AddChordArc(B, n, 0.5, 0.2, -1);
  AddChordArc(B, n, 0.9, 0.5, -1);
  AddShapePoint(B, 0.5, 1);
  CheckCount(B);
}

void BuildDoubleHeart(TBuild& B) {
  const Integer n = B.ArcCount(180);
  // Four arcs and five straight points; a single outline runs round both hearts.
  SetShapePointCount(B, 4 * n + 5);
  AddShapePoint(B, 0.05, 0.25);
  AddChordArc(B, n, 0.275, 0.125, -1);
  AddChordArc(B, n, 0.5, 0.25, -1);
  AddShapePoint(B, 0.495, 0.26);
  AddChordArc(B, n, 0.625, 0.325, -2);
  AddChordArc(B, n, 0.85, 0.45, -1);
  AddShapePoint(B, 0.625, 0.825);
  AddShapePoint(B, 0.402, 0.434);
  AddShapePoint(B, 0.275, 0.625);
  CheckCount(B);
}

void BuildMoon(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, 2 * n + 1);
  AddShapePoint(B, 0.5, 0);
  AddEllipseArc(B, n, 1, 1, 90, -180);
  // The outer edge went down the right side; this narrower ellipse comes back up with its far side
  // at x = 0.75, which leaves a crescent and ends at the starting point. The smile is this shape
  // with its axes exchanged.
  AddEllipseArc(B, n, 0.5, 1, -90, 180);
  CheckCount(B);
}

void BuildRainbow(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, 2 * n + 2);
  AddShapePoint(B, 0, 1);
  // The centre lies on the bottom edge, so the bow covers only y from 0.5 to 1. Filling the box is
  // left to the fit in GetShapePolygon.
  AddEllipseArc(B, n, 1, 1, 180, -180);
  AddShapePoint(B, 0.75, 1);
  AddEllipseArc(B, n, 0.5, 0.5, 0, 180);
  CheckCount(B);
}

void BuildPin(TBuild& B) {
  const Integer n = B.ArcCount(360);
  SetShapePointCount(B, n + 2);
  AddShapePoint(B, 0.4, 0.6);
  // Leaves 5 of the 360 degrees open, and through that gap the outline runs to the tip at (0, 1).
  AddEllipseArc(B, n, 0.6, 0.6, 222.5, 355);
  AddShapePoint(B, 0, 1);
  CheckCount(B);
}

void BuildDrop(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, n + 2);
  AddShapePoint(B, 0.15, 0.4);
  // Runs counter-clockwise round the bottom and leaves the top open for the tip. As n is taken
  // from 180 degrees but the arc sweeps 260, its points lie wider apart than Step: 260 / 45, about
  // 5.8 degrees, for a step of 4.
  AddEllipseArc(B, n, 0.9, 0.6, 140, 260);
  AddShapePoint(B, 0.5, 0);
  CheckCount(B);
}

void BuildBanner(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, 4 * n + 2);
  AddShapePoint(B, 0, 0.15);
  AddChordArc(B, n, 0.5, 0.15, 3);
  AddChordArc(B, n, 1, 0.15, -3);
  AddShapePoint(B, 1, 0.85);
  AddChordArc(B, n, 0.5, 0.85, 3);
  AddChordArc(B, n, 0, 0.85, -3);
  CheckCount(B);
}

// The two figures reserve exactly what their steps store (18 and 14 straight points besides the
// three arcs), so the count check holds for them as for every other outline.
void BuildFemale(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, 3 * n + 18);
  AddShapePoint(B, 0, 0.55);
  AddShapePoint(B, 0.14, 0.29);
  AddChordArc(B, n, 0.27, 0.24, -4);
  AddShapePoint(B, 0.45, 0.24);
  // The head: nearly a full ellipse from neck to neck, with 10 degrees left open where it joins
  // the shoulders.
  AddEllipseArc(B, n, 0.55, 0.24, -99, -350);
  AddShapePoint(B, 0.73, 0.24);
  AddChordArc(B, n, 0.86, 0.29, -4);
  static constexpr double kRest[][2] = {{1, 0.55},    {0.88, 0.56}, {0.74, 0.33}, {0.71, 0.33}, {0.71, 0.68},
                                        {0.71, 1},    {0.52, 1},    {0.48, 0.68}, {0.48, 1},    {0.29, 1},
                                        {0.11, 0.68}, {0.29, 0.33}, {0.26, 0.33}, {0.12, 0.56}};
  for (const auto& p : kRest) AddShapePoint(B, p[0], p[1]);
  CheckCount(B);
}

void BuildMale(TBuild& B) {
  const Integer n = B.ArcCount(180);
  SetShapePointCount(B, 3 * n + 14);
  AddShapePoint(B, 0, 0.6);
  AddChordArc(B, n, 0.17, 0.24, -3);
  AddShapePoint(B, 0.47, 0.24);
  // Same construction as the female head, with the ellipse stretched to 0.66 to suit the narrower
  // default ratio.
  AddEllipseArc(B, n, 0.66, 0.24, -95, -350);
  AddShapePoint(B, 0.83, 0.24);
  AddChordArc(B, n, 1, 0.33, -3);
  static constexpr double kRest[][2] = {{1, 0.6},    {0.83, 0.6},  {0.77, 0.33}, {0.77, 1},  {0.53, 1},
                                        {0.53, 0.64}, {0.47, 0.64}, {0.47, 1},    {0.23, 1},  {0.17, 0.33},
                                        {0.17, 0.6}};
  for (const auto& p : kRest) AddShapePoint(B, p[0], p[1]);
  CheckCount(B);
}

void BuildMusic(TBuild& B) {
  // Sets the point count of both note heads, although each sweeps 300 degrees: a step of 4 gives
  // 70 points about 4.3 degrees apart.
  const Integer n = B.ArcCount(280);
  SetShapePointCount(B, 2 * n + 6);
  AddShapePoint(B, 0.99, 0.01);
  AddShapePoint(B, 0.99, 0.68);
  AddEllipseArc(B, n, 0.41, 0.28, 0, -300);
  AddShapePoint(B, 0.88, 0.2);
  AddShapePoint(B, 0.43, 0.3);
  AddShapePoint(B, 0.43, 0.86);
  AddEllipseArc(B, n, 0.41, 0.28, 0, -300);
  AddShapePoint(B, 0.32, 0.15);
  CheckCount(B);
}

void BuildPower(TBuild& B) {
  Integer n = B.ArcCount(60);
  if (14 * n > 999) n = 999 / 14;
  // Must match the table below: 14 steps with a bulge, and 9 without one plus the starting point.
  SetShapePointCount(B, 14 * n + 10);
  // Straight points have no bulge; the others are chord arcs.
  struct TStep {
    double X, Y, Bulge;
  };
  static constexpr TStep kSteps[] = {
      {0.39, 0.38, 3},   {0.27, 0.4, 0},   {0.11, 0.31, -2},  {0.41, 0.28, 0},   {0.4, 0.02, 4},
      {0.66, 0.09, -3},  {0.63, 0.14, 0},  {0.6, 0.25, 0},    {0.75, 0.21, 0},   {0.8, 0.21, -4},
      {0.98, 0.32, 0},   {0.98, 0.38, -3}, {0.93, 0.49, 3},   {0.89, 0.72, 0},   {0.67, 1, -3},
      {0.64, 0.97, -2.5}, {0.53, 0.77, 4}, {0.62, 0.81, 0},   {0.67, 0.79, 3},   {0.75, 0.38, 4},
      {0.72, 0.34, 3},   {0.57, 0.35, 0},  {0, 0.92, -2.2}};
  AddShapePoint(B, 0, 0.92);
  for (const TStep& s : kSteps) {
    if (s.Bulge == 0)
      AddShapePoint(B, s.X, s.Y);
    else
      AddChordArc(B, n, s.X, s.Y, s.Bulge);
  }
  CheckCount(B);
}

void BuildCrown(TBuild& B) {
  const Integer n = B.ArcCount(180);
  // The balls on the points are sized by the shorter side, which keeps them circular in any box;
  // the middle one is twice as large.
  const double bw = 0.1 * B.XScale, bh = 0.1 * B.YScale;
  SetShapePointCount(B, 11 * n + 1);
  AddShapePoint(B, 0.16, 1);
  AddChordArc(B, n, 0.06, 0.39, 4.5);
  // Each ball sweeps 350 degrees and so ends close to where it began, ready for the next chord
  // arc.
  AddEllipseArc(B, n, bw, bh, 295, -350);
  AddChordArc(B, n, 0.28, 0.36, 1.25);
  AddEllipseArc(B, n, bw, bh, 285, -350);
  AddChordArc(B, n, 0.48, 0.23, 1.5);
  AddEllipseArc(B, n, 2 * bw, 2 * bh, 265, -350);
  AddChordArc(B, n, 0.72, 0.36, 1.5);
  AddEllipseArc(B, n, bw, bh, 255, -350);
  AddChordArc(B, n, 0.94, 0.39, 1.25);
  AddEllipseArc(B, n, bw, bh, 245, -350);
  AddChordArc(B, n, 0.84, 1, 4.5);
  CheckCount(B);
}

void BuildHand(TBuild& B) {
  const Integer n = B.ArcCount(90);
  SetShapePointCount(B, 7 * n + 12);
  struct TStep {
    double X, Y, Bulge;
  };
  // Between the fingers the path runs in to x = 0.6 and straight back out, which leaves a dividing
  // line. Seven steps have a bulge and eleven do not; with the starting point that is the 7 * n +
  // 12 reserved. The forefinger reaches x = 1.03, beyond the unit square, and the later fit brings
  // it into the box.
  static constexpr TStep kSteps[] = {
      {0.24, 0.26, 0}, {0.4, 0.12, -3},  {0.45, 0.12, 0}, {0.6, 0.2, -2.5}, {1.03, 0.2, 0},
      {1.03, 0.4, -1}, {0.6, 0.4, 0},    {0.72, 0.4, 0},  {0.72, 0.59, -1}, {0.6, 0.59, 0},
      {0.69, 0.59, 0}, {0.69, 0.78, -1}, {0.6, 0.78, 0},  {0.67, 0.78, 0},  {0.67, 0.97, -1},
      {0.36, 0.97, 0}, {0.23, 0.83, -5}, {0.04, 0.83, 0}};
  AddShapePoint(B, 0, 0.26);
  for (const TStep& s : kSteps) {
    if (s.Bulge == 0)
      AddShapePoint(B, s.X, s.Y);
    else
      AddChordArc(B, n, s.X, s.Y, s.Bulge);
  }
  CheckCount(B);
}

void BuildShoppingTag(TBuild& B) {
  const Integer n = B.ArcCount(90);
  const double hw = 0.1 * B.XScale, hh = 0.1 * B.YScale;
  SetShapePointCount(B, 6 * n + 5);
  AddShapePoint(B, 0, 0.5);
  AddChordArc(B, n, 0.175, 0, -3.5);
  AddShapePoint(B, 1, 0);
  AddShapePoint(B, 1, 1);
  AddShapePoint(B, 0.175, 1);
  AddChordArc(B, n, 0, 0.5, -3.5);
  AddShapePoint(B, 0.175, 0.5);
  // The hole: the outline has returned to (0, 0.5), steps in to (0.175, 0.5) and goes round a
  // small ellipse from there. Its 4 * n points complete the 6 * n of the reservation.
  AddEllipseArc(B, 4 * n, hw, hh, 180, -359.5);
  CheckCount(B);
}

// ---- the radial family ----
struct TRadial {
  // Radial makes the sides of a ray run along lines from the centre, so rays widen outwards;
  // otherwise both sides are parallel to the ray's middle. Rounded closes each tip with an arc
  // instead of a straight edge.
  bool Radial, Rounded;
  // Radii are in units where 0.5 touches the edge of the square: Ro is the outer one, Ri the inner
  // one, and Ra a second outer radius for alternate rays, 0 meaning none. e is the angle taken by
  // a ray and g the gap between two rays, both in degrees.
  double Ra, Ro, e, Ri, g;
};

TRadial RadialParams(Integer Shape, Integer Modifier) {
  // The custom shapes depend on N dividing 360, so that e + g is a whole number of degrees. For
  // the custom cog N = 12 gives 15 + 15 = 30, which makes twelve teeth.
  const Integer N = NormalizeShapeDivisions(Modifier);
  switch (Shape) {
    case zvshCandy: return {true, false, 0, 0.5, 40, 0.25, 140};
    case zvshSun: return {false, false, 0.425, 0.5, 4, 0.3, 11};
    case zvshBrooch: return {false, false, 0, 0.5, 40, 0.4, 140};
    case zvshCog: return {false, false, 0, 0.5, 25, 0.375, 20};
    case zvshCog2: return {false, true, 0, 0.5, 15, 0.4, 9};
    case zvshCustomCog: return {false, false, 0, 0.5, 180.0 / N, 0.375, 180.0 / N};
    case zvshAsterisk: return {false, false, 0.45, 0.5, 40, 0.05, 5};
    case zvshCustomAsterisk: return {false, false, 0, 0.5, 360.0 / N - 5, 0.05, 5};
    case zvshClover: return {true, true, 0, 0.5, 85, 0.05, 5};
    case zvshFlower: return {true, true, 0, 0.5, 67, 0.05, 5};
    case zvshFlower2: return {true, true, 0.5, 0.5, 59, 0.5, 1};
    case zvshCustomFlower: return {true, true, 0.5, 0.5, double(360 / N - 1), 0.5, 1};
    case zvshRadiance: return {true, true, 0, 0.5, 19, 0.05, 5};
    case zvshCustomRadiance: return {true, true, 0, 0.5, double(360 / N - 5), 0.05, 5};
    case zvshCustomRadiance2: return {true, true, 0.45, 0.5, double(360 / N - 5), 0.05, 5};
    default: return {true, true, 0.42, 0.5, 29, 0.42, 1};  // Splat
  }
}

void BuildRadial(TBuild& B, const TRadial& R) {
  // One ray plus one gap; m is how many of them fit in a full turn.
  const Integer period = Integer(Trunc(R.e + R.g));
  const Integer m = period > 0 ? 360 / period : 0;
  // Points across a tip: one for a straight edge, an arc's worth for a rounded one.
  const Integer q = R.Rounded ? std::max<Integer>(1, 180 / B.Step) : 1;
  const Integer v = std::max<Integer>(1, Integer(Round(R.g)) / B.Step);
  // Per period: q points for the tip, v along the gap and two more corners. Rounded shapes add one
  // for the first point, which no arc leads to. The cog with a step of 4 has m = 8, v = 5 and q =
  // 1, which makes 64 points.
  SetShapePointCount(B, m * (v + q + 2) + (R.Rounded ? 1 : 0));
  // A rounded shape starts with a gap centred on angle 0, the others with a ray centred there.
  const double start = R.Rounded ? -R.g / 2 : R.e / 2;
  double a = start;
  // Runs 1, 2, 3, 0. In phases 1 and 3 the path finishes a ray and goes in to the inner circle, in
  // 2 and 0 it follows the gap and goes out to the next ray.
  Integer phase = 1;
  // Guards against a parameter set whose period does not close within the reservation.
  while (a < start + 360 && B.Index <= Integer(B.P.size())) {
    const double ix = 0.5 + R.Ri * B.XScale * Cos(a), iy = 0.5 - R.Ri * B.YScale * Sin(a);
    // Phases 2 and 3 are the two edges of one ray, so Ra applies to every second ray; the sun
    // alternates between 0.5 and 0.425. The angle test keeps an edge at 360 - e / 2 or later at
    // Ro, the radius of the edge stored first.
    const double w = ((phase == 2 || phase == 3) && R.Ra != 0 && a < 360 - R.e / 2) ? R.Ra : R.Ro;
    double ox, oy;
    if (R.Radial) {
      ox = 0.5 + w * B.XScale * Cos(a);
      oy = 0.5 - w * B.YScale * Sin(a);
    } else {
      // The direction of the ray's middle, used for both edges: the closing edge lies e / 2 past
      // it, the opening edge e / 2 before it.
      const double d = (phase == 1 || phase == 3) ? a - R.e / 2 : a + R.e / 2;
      ox = ix + (w - R.Ri) * B.XScale * Cos(d);
      oy = iy - (w - R.Ri) * B.YScale * Sin(d);
    }
    if (phase == 1 || phase == 3) {
      // The tip arc starts from the outer corner stored last. The very first corner has none
      // before it, so it is stored plainly and its arc is added after the loop.
      if (R.Rounded && B.Index > 0)
        AddChordArc(B, q, ox, oy, 1);
      else
        AddShapePoint(B, ox, oy);
      AddShapePoint(B, ix, iy);
      a += R.g;
    } else {
      // Continues from the inner point that the previous phase stored at a - g, so phases 1 and 3
      // must end with that point.
      AddEllipseArc(B, v, 2 * R.Ri * B.XScale, 2 * R.Ri * B.YScale, a - R.g, R.g);
      AddShapePoint(B, ox, oy);
      a += R.e;
    }
    phase = (phase + 1) % 4;
  }
  if (R.Rounded && B.Index > 0) AddChordArc(B, q, B.P[0].X, B.P[0].Y, 1);
  CheckCount(B, "))");
}

// Builds the outline for one shape number and sets its mirror marks. The three helpers toggle
// marks that GetShapePolygon has already preset from the angle, so they must not simply assign
// true.
void BuildShape(TBuild& B, Integer Shape, Integer Modifier) {
  auto flipX = [&] { B.FlipX = !B.FlipX; };
  auto flipY = [&] { B.FlipY = !B.FlipY; };
  auto swap = [&] { B.Swap = !B.Swap; };
  switch (Shape) {
    case zvshEllipse: BuildEllipseArc(B, 360); break;
    case zvshHalfEllipse: BuildEllipseArc(B, 180); break;
    case zvshQuarterEllipse: BuildEllipseArc(B, 90); break;
    case zvshEllipseSegment: {
      // The modifier is the sweep in degrees, with 45 as the default for 0. From 360 upwards the
      // segment is a full ellipse without a centre point.
      Integer sweep = Modifier == 0 ? 45 : Modifier;
      if (sweep > 360) sweep = 360;
      BuildEllipseArc(B, sweep);
      break;
    }
    case zvshRectangle: CopyShapeTable(B, kRectangle); break;
    case zvshRoundRectangle: BuildRoundRect(B); break;
    case zvshTriangle: CopyShapeTable(B, kTriangle); break;
    case zvshCorner: CopyShapeTable(B, kCorner); break;
    case zvshDiamond: CopyShapeTable(B, kDiamond); break;
    case zvshPentagon: BuildPolygon(B, 5); break;
    case zvshHexagon: BuildPolygon(B, 6); break;
    case zvshHeptagon: BuildPolygon(B, 7); break;
    case zvshOctagon: BuildPolygon(B, 8); break;
    case zvshCustomShape: BuildPolygon(B, SidesFromModifier(Modifier)); break;
    case zvsh5PointStar: CopyShapeTable(B, kStar5); break;
    case zvsh6PointStar: CopyShapeTable(B, kStar6); break;
    case zvshCustomStar: BuildStar(B, SidesFromModifier(Modifier)); break;
    case zvshArrowLeft: CopyShapeTable(B, kArrow); swap(); break;
    case zvshArrowRight: CopyShapeTable(B, kArrow); flipY(); swap(); break;
    case zvshArrowUp: CopyShapeTable(B, kArrow); break;
    case zvshArrowDown: CopyShapeTable(B, kArrow); flipY(); break;
    case zvshArrowLeftAndRight: CopyShapeTable(B, kDoubleArrow); swap(); break;
    case zvshArrowUpAndDown: CopyShapeTable(B, kDoubleArrow); break;
    case zvshArrowNW: CopyShapeTable(B, kDiagonalArrow); break;
    case zvshArrowNE: CopyShapeTable(B, kDiagonalArrow); flipX(); break;
    case zvshArrowSW: CopyShapeTable(B, kDiagonalArrow); flipY(); break;
    case zvshArrowSE: CopyShapeTable(B, kDiagonalArrow); flipX(); flipY(); break;
    case zvshFatArrowLeft: CopyShapeTable(B, kFatArrow); swap(); break;
    case zvshFatArrowRight: CopyShapeTable(B, kFatArrow); flipY(); swap(); break;
    case zvshFatArrowUp: CopyShapeTable(B, kFatArrow); break;
    case zvshFatArrowDown: CopyShapeTable(B, kFatArrow); flipY(); break;
    case zvshShootingArrowNW: CopyShapeTable(B, kShootingArrow); break;
    case zvshShootingArrowNE: CopyShapeTable(B, kShootingArrow); flipX(); break;
    case zvshShootingArrowSW: CopyShapeTable(B, kShootingArrow); flipY(); break;
    case zvshShootingArrowSE: CopyShapeTable(B, kShootingArrow); flipX(); flipY(); break;
    case zvshLightningLeft: CopyShapeTable(B, kLightning); break;
    case zvshLightningRight: CopyShapeTable(B, kLightning); flipX(); break;
    case zvshExplosion: CopyShapeTable(B, kExplosion); break;
    case zvshCustomExplosion: BuildExplosion(B, Modifier); break;
    case zvshCross: CopyShapeTable(B, kCross); break;
    case zvshHeart: BuildHeart(B); break;
    case zvshDoubleHeart: BuildDoubleHeart(B); break;
    case zvshCloud: BuildCloud(B, false); break;
    case zvshMoon: BuildMoon(B); break;
    case zvshSmallLeftSpeechBubbleIn: BuildSpeechBubble(B, false, true); break;
    case zvshSmallLeftSpeechBubbleOut: BuildSpeechBubble(B, false, false); break;
    case zvshSmallRightSpeechBubbleIn: BuildSpeechBubble(B, false, true); flipX(); break;
    case zvshSmallRightSpeechBubbleOut: BuildSpeechBubble(B, false, false); flipX(); break;
    case zvshWideLeftSpeechBubbleIn: BuildSpeechBubble(B, true, true); break;
    case zvshWideLeftSpeechBubbleOut: BuildSpeechBubble(B, true, false); break;
    case zvshWideRightSpeechBubbleIn: BuildSpeechBubble(B, true, true); flipX(); break;
    case zvshWideRightSpeechBubbleOut: BuildSpeechBubble(B, true, false); flipX(); break;
    case zvshLeftThoughtBubble: BuildCloud(B, true); break;
    case zvshRightThoughtBubble: BuildCloud(B, true); flipX(); break;
    case zvshShield: CopyShapeTable(B, kShield); break;
    case zvshBadge: CopyShapeTable(B, kBadge); break;
    case zvshNamePlate: CopyShapeTable(B, kNamePlate); break;
    case zvshFrame: BuildFrame(B, 1.0 / 16); break;
    case zvshNarrowFrame: BuildFrame(B, 1.0 / 32); break;
    case zvshFatFrame: BuildFrame(B, 1.0 / 8); break;
    case zvshCircularFrame: BuildCircularFrame(B); break;
    case zvshPinLeft: BuildPin(B); break;
    case zvshPinRight: BuildPin(B); flipX(); break;
    case zvshMarker: BuildDrop(B); flipY(); break;
    case zvshRainDrop: BuildDrop(B); break;
    case zvshBanner: BuildBanner(B); break;
    case zvshFemale: BuildFemale(B); break;
    case zvshMale: BuildMale(B); break;
    case zvshMusic: BuildMusic(B); break;
    case zvshPower: BuildPower(B); break;
    case zvshSmile: BuildMoon(B); swap(); break;
    case zvshRainbow: BuildRainbow(B); break;
    case zvshCrown: BuildCrown(B); break;
    case zvshEnvelope: CopyShapeTable(B, kEnvelope); break;
    case zvshHandPointingLeft: BuildHand(B); flipX(); break;
    case zvshHandPointingRight: BuildHand(B); break;
    case zvshTagLeft: CopyShapeTable(B, kTag); swap(); break;
    case zvshTagRight: CopyShapeTable(B, kTag); flipY(); swap(); break;
    case zvshTagUp: CopyShapeTable(B, kTag); break;
    case zvshTagDown: CopyShapeTable(B, kTag); flipY(); break;
    case zvshShoppingTagLeft: BuildShoppingTag(B); break;
    case zvshShoppingTagRight: BuildShoppingTag(B); flipX(); break;
    case zvshShoppingTagUp: BuildShoppingTag(B); swap(); break;
    case zvshShoppingTagDown: BuildShoppingTag(B); flipX(); swap(); break;
    default:
      // Relies on the radial shapes being numbered without a break from candy to splat. A shape
      // added in that range without its own case in RadialParams is drawn with the splat's
      // parameters.
      if (Shape >= zvshCandy && Shape <= zvshSplat) {
        BuildRadial(B, RadialParams(Shape, Modifier));
        break;
      }
      throw EZVException("Unexpected Shape");
  }
}

// A negative table coordinate is a length in units of the shorter side.
double ShorterSideLength(double V, Integer Longer, Integer Shorter) {
  const double a = std::fabs(V);
  const double k = double(Shorter - 1) / double(Longer - 1);
  // Values beyond -0.5 are measured from the far edge. In a box of 201 by 101, k is 0.5: -0.24
  // becomes 0.12 and -0.76 becomes 1 - 0.24 * 0.5 = 0.88, so both borders are equally thick.
  return V < -0.5 ? 1 - (1 - a) * k : a * k;
}

}  // namespace

std::string GetShapeName(Integer Shape) {
  // Unknown numbers give an empty name here, while building their outline raises.
  if (Shape < 0 || Shape >= kZVShapeCount) return std::string();
  return kShapeInfo[Shape].Name;
}

double GetShapeAspectRatio(Integer Shape) {
  if (Shape < 0 || Shape >= kZVShapeCount) return 0;
  return kShapeInfo[Shape].Ratio;
}

void FitRectToShapeAspect(Integer& X, Integer& Y, Integer& Width, Integer& Height, Integer Shape, Byte Mode,
                          Integer Angle) {
  const double ratio = GetShapeAspectRatio(Shape);
  // Mode 1 fits every shape, mode 2 only those with a ratio of their own; any other mode keeps the
  // rectangle.
  if (!(Mode == 1 || (Mode == 2 && ratio != 0))) return;
  double r = RotatedAspectRatio(ratio, Angle);
  // Without a ratio, mode 1 fits a square.
  if (r == 0) r = 1;
  // The ratio is passed as whole thousandths: 1.25 becomes 1250 to 1000.
  FitRectInPlace(Integer(Round(r * 1000)), 1000, X, Y, Width, Height, TZVFitOptions{});
}

// Fills Points with the outline in pixels and Count with its length. The size of Points is not
// checked here, so the caller has to provide room for kZVMaxShapePoints entries, the most a build
// can reserve.
void GetShapePolygon(TPoint* Points, Integer& Count, Integer Shape, Integer Left, Integer Top, Integer Width,
                     Integer Height, Integer Angle, bool KeepAspect, Integer Modifier, double AspectRatio) {
  // Cleared first, so a caller that catches an exception sees no points.
  Count = 0;
  if (Shape < 0 || Shape >= kZVShapeCount) throw EZVException("Unexpected Shape");
  TBuild B;
  // Quarter turns are done by flips and an exchange of axes, with no rounding from a rotation. At
  // 90 the up arrow's tip goes from (0.5, 0) to (0.5, 1) and then to (1, 0.5), pointing right.
  // Multiples of 90 are expected as 0, 90, 180 or 270.
  B.FlipX = Angle == 180 || Angle == 270;
  B.FlipY = Angle == 90 || Angle == 180;
  B.Swap = Angle == 90 || Angle == 270;
  // Exactly 1 means "take it from the box". DrawShapeOnCanvas passes the real ratio because its
  // box is always 1000 by 1000; a real ratio of 1 comes out as 1 there too.
  if (AspectRatio == 1.0 && Height != 0) AspectRatio = double(Width) / Height;
  if (AspectRatio > 1) {
    B.XScale = 1 / AspectRatio;
    B.YScale = 1;
  } else {
    B.XScale = 1;
    B.YScale = AspectRatio;
  }
  // The lower bound of 1 keeps a setting of 0 from becoming a division by zero in ArcCount.
  B.Step = std::max<Integer>(1, GetGlobalSettings()->ShapeAngleStep);
  // A lightning bolt is not stretched sideways: a box of 300 by 100 is narrowed to the middle 100
  // pixels.
  if ((Shape == zvshLightningLeft || Shape == zvshLightningRight) && Width > Height) {
    Left += (Width - Height) / 2;
    Width = Height;
  }
  BuildShape(B, Shape, Modifier);
  const Integer n = B.Index;
  for (Integer i = 0; i < n; ++i) {
    double x = B.P[size_t(i)].X, y = B.P[size_t(i)].Y;
    if (B.Table) {
      if (Width > Height) {
        // Only the longer side needs converting. In a square box, and on the shorter side,
        // dropping the sign below is enough.
        x = x < 0 ? ShorterSideLength(x, Width, Height) : x;
      } else if (Height > Width) {
        y = y < 0 ? ShorterSideLength(y, Height, Width) : y;
      }
      x = std::fabs(x);
      y = std::fabs(y);
    }
    if (B.FlipX) x = 1 - x;
    if (B.FlipY) y = 1 - y;
    const double px = B.Swap ? y : x, py = B.Swap ? x : y;
    Points[i] = TPoint{Clamp32(Left + Int64(Round((Width - 2) * px))), Clamp32(Top + Int64(Round((Height - 2) * py)))};
  }
  Count = n;
  if (n < 1) return;
  const Integer right = Clamp32(Int64(Left) + Width - 1), bottom = Clamp32(Int64(Top) + Height - 1);
  // Needed for outlines that do not span the unit square, such as the rainbow, which covers only
  // its lower half.
  FitIntPointsToRect(Points, n - 1, n, Left, Top, right, bottom, false);
  if (Angle % 90 != 0) {
    // Angle turns clockwise on the screen, like the quarter turns above; the point rotation
    // turns counter-clockwise for positive angles.
    RotatePoints(Points, n, Clamp32(Left + (Int64(Width) - 1) / 2), Clamp32(Top + (Int64(Height) - 1) / 2), -Angle);
    // A free rotation can turn corners out of the box, so the points are fitted again, and only
    // here does KeepAspect matter.
    FitIntPointsToRect(Points, n - 1, n, Left, Top, right, bottom, KeepAspect);
  }
}

void GetShapePolygon(TZVShapePoints& Points, Integer& Count, Integer Shape, Integer Left, Integer Top,
                     Integer Width, Integer Height, Integer Angle, bool KeepAspect, Integer Modifier,
                     double AspectRatio) {
  GetShapePolygon(Points.data(), Count, Shape, Left, Top, Width, Height, Angle, KeepAspect, Modifier, AspectRatio);
}

TRegion CreateShapeRegionXY(Integer Shape, Integer X, Integer Y, Integer Width, Integer Height, Byte Mode,
                            Integer Angle, Integer) {
  // Angles for regions run counter-clockwise, the opposite of GetShapePolygon, so the angle is
  // reversed and brought back into range: 90 becomes 270.
  Integer a = 360 - Angle;
  NormalizeAngle360Int(a);
  FitRectToShapeAspect(X, Y, Width, Height, Shape, Mode, a);
  // The plain ellipse ignores the angle; a rectangle takes the short way only when it stands
  // upright.
  if (Shape == zvshEllipse) return TRegion::CreateEllipse(X, Y, X + Width, Y + Height);
  if (Shape == zvshRectangle && a % 90 == 0) return TRegion::CreateRect(X, Y, X + Width, Y + Height);
  TZVShapePoints pts;
  Integer count = 0;
  // The modifier is fixed at 0, so custom shapes use their defaults, for example ten sides. The
  // final 1 takes the ratio from the box.
  GetShapePolygon(pts, count, Shape, X, Y, Width, Height, a, false, 0, 1);
  return TRegion::CreatePolygon(pts.data(), count, WINDING);
}

TRegion CreateShapeRegion(Integer Shape, const TRect& Rect, Byte Mode, Integer Angle, Integer Unused) {
  return CreateShapeRegionXY(Shape, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, Mode, Angle,
                             Unused);
}

void DrawShapeOnCanvas(TCanvas* Canvas, Integer Shape, Integer X, Integer Y, Integer Width, Integer Height,
                       Byte Mode, TColor BorderColor, Integer BorderWidth, TColor FillColor, Integer Angle,
                       Integer Modifier) {
  if (!Canvas) return;
  FitRectToShapeAspect(X, Y, Width, Height, Shape, Mode, Angle);
  TZVShapePoints pts;
  Integer count = 0;
  // Builds the outline on a 1000 by 1000 grid and scales it afterwards. The real ratio goes along
  // so that corners and rings still come out round in the final rectangle.
  GetShapePolygon(pts, count, Shape, 0, 0, 1000, 1000, Angle, false, Modifier,
                  Height != 0 ? double(Width) / Height : 0);
  const Integer bw = BorderColor == kNoColor ? 0 : BorderWidth;
  // The border is drawn along the outline, half of it outside, so the shape shrinks by one border
  // width and moves in by half of it. With a width of 100 and a border of 4, points run from 2 to
  // 98 and the border stays within 0 to 100.
  const double w = std::max(0, Width - bw), h = std::max(0, Height - bw);
  for (Integer i = 0; i < count; ++i) {
    TPoint& p = pts[size_t(i)];
    p = TPoint{Integer(Round(p.X / 1000.0 * w)) + bw / 2 + X, Integer(Round(p.Y / 1000.0 * h)) + bw / 2 + Y};
  }
  TZVCanvas c(Canvas, false, false);
  if (bw <= 0) {
    c.Pen()->SetStyle(psClear);
  } else {
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(float(bw));
    c.Pen()->SetColor(BorderColor);
  }
  c.Pen()->SetMode(pmCopy);
  if (FillColor == kNoColor) {
    c.Brush()->SetStyle(bsClear);
  } else {
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(FillColor);
  }
  c.Polygon(pts.data(), count - 1);
}

void DrawShapeListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, bool ShowName, TColor Color,
                       Integer Shape) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  const Integer w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  // The icon is a square with a margin of 3 on each side: a row 20 high gives 14. In a row too
  // small for it no icon is drawn, but the name still is.
  const Integer c = std::min(w - 6, h - 6);
  if (c > 0)
    DrawShapeOnCanvas(Canvas, Shape, Rect.Left + 3, Rect.Top + (h - c) / 2, c, c, 2, clBlack, 0,
                      Enabled ? Color : clGrayText, 0, 0);
  if (ShowName) {
    const std::string name = GetShapeName(Shape);
    const TColor old = Canvas->Font()->Color();
    if (!Enabled) Canvas->Font()->SetColor(clGrayText);
    // A clear brush keeps the text from painting a box over the row's background. Of the canvas
    // settings changed for the name, only the font colour is put back.
    Canvas->Brush()->SetStyle(bsClear);
    // The text starts 3 to the right of the icon, at Left + 20 for an icon of 14, and is centred
    // vertically.
    Canvas->TextOut(Rect.Left + std::max(c, 0) + 6, Rect.Top + (h - Canvas->TextHeight(name)) / 2, name);
    Canvas->Font()->SetColor(old);
  }
}

void TileGraphicOnCanvas(TCanvas* Canvas, Integer Width, Integer Height, TGraphic* Graphic) {
  // A graphic without width or height must stop here, because the loops below advance by those
  // sizes and would not end.
  if (!Canvas || !Graphic || Graphic->Width() == 0 || Graphic->Height() == 0) return;
  const Integer gw = Graphic->Width(), gh = Graphic->Height();
  // Tiles start at the canvas origin, and the last ones may reach past Width and Height: a width
  // of 250 with tiles of 100 draws at 0, 100 and 200.
  for (Integer y = 0; y < Height; y += gh)
    for (Integer x = 0; x < Width; x += gw) Canvas->Draw(x, y, Graphic);
}

void TileWallpaperOnCanvas(TCanvas* Canvas, Integer Width, Integer Height, TGraphic* Graphic) {
  TileGraphicOnCanvas(Canvas, Width, Height, Graphic);
}
