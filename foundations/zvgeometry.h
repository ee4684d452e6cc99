// Measuring units and plane geometry shared by the layers, views, rulers, the vector editor and
// the thumbnails: unit conversion, GPS degrees, angles and distances on screen coordinates (y
// grows downwards), rectangle and point tests, fitting an image into a box, rotations and
// rotated bounds, point lists and polygons, arcs, Bezier points and bilinear interpolation.
// Angles are radians where the name or comment says so, else degrees.
#pragma once
#include <string>
#include "hyzvdefs.h"
#include "SysTypes.h"

// A rectangle of doubles given by its minimum and maximum corners.
struct TZVDRect {
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool operator==(const TZVDRect&) const = default;
};

// ---- Measurement units ----
// Units per inch; Dpi stands for zvuPixels. Raises EZVException "Invalid TZVUnit".
long double UnitsPerInch(TZVUnits Unit, double Dpi);
// Raises Exception "Cannot convert pixels. DPI not set" for pixels without a resolution.
double ConvertUnits(TZVUnits From, TZVUnits To, double Value, double Dpi);
void GetPixelSizeInUnit(TZVUnits Unit, double& XSize, double& YSize, double DpiX, double DpiY);

// GPS degree/minute/second texts; references "W" and "S" are negative.
long double DMSToDegrees(const std::string& Reference, double Degrees, double Minutes, double Seconds);
// Letters: the negative then the positive reference, e.g. "SN" or "WE".
void DegreesToDMS(const std::string& Letters, double Value, double& Degrees, double& Minutes, double& Seconds,
                  std::string& Reference);

// ---- Angles and distances ----
void IncludePointInRect(TRect& Rect, Integer X, Integer Y);
// Arccosine in 0..pi; -1 (or a rounding error beyond it) gives pi; 0 for arguments outside -1..1.
long double ArcCosSafe(long double x);
// Width of the ellipse inscribed in Width x Height at a row 0..Height-1.
Int64 EllipseChordWidth(Integer Width, Integer Height, Integer Row);
double DegreesToRadians(double Degrees);
double RadiansToDegrees(double Radians);
// Turning angle of the path P1 -> P2 -> P3 in radians: 0 straight on, pi/2 a right angle.
long double AngleBetweenVectors(double x1, double y1, double x2, double y2, double x3, double y3);
// Direction from P1 to P2 in radians [0, 2 pi), counter-clockwise on screen.
double LineAngleRadians(double x1, double y1, double x2, double y2);
Integer PointsTurnDirection(Integer x0, Integer y0, Integer x1, Integer y1, Integer x2, Integer y2);
// Angle at P1 in radians [0, 2 pi); the two turning senses give complementary results.
long double AngleAtVertex(Integer x0, Integer y0, Integer x1, Integer y1, Integer x2, Integer y2);
double WrapAngle360(double Degrees);
long double PointDistance(Integer x1, Integer y1, Integer x2, Integer y2);
long double PointDistanceF(double x1, double y1, double x2, double y2);
long double DistancePointToLine(Integer px, Integer py, Integer ax, Integer ay, Integer bx, Integer by);
// Far points (45001 or more away on an axis beyond an end) report 1000000.
long double DistancePointToSegment(Integer px, Integer py, Integer ax, Integer ay, Integer bx, Integer by);
// One segment of DistancePointToPolyline: lowers Result to the segment's distance.
void AccumulatePolylineDistance(Integer px, Integer py, const TPoint& Previous, const TPoint& Current,
                                Integer PenWidth, long double& Result);
// Points are mapped by (p - source offset) x scale + destination offset before measuring; only
// the first Count points (at most the array's size) are used.
long double DistancePointToPolyline(Integer px, Integer py, const TZVArrayOfTPoint& Points, Integer Count,
                                    Integer SrcOffX, Integer SrcOffY, Integer DstOffX, Integer DstOffY,
                                    double ScaleX, double ScaleY, Integer PenWidth, bool Closed);
void ScaleSizeToFit(Integer Width, Integer Height, Integer BoxWidth, Integer BoxHeight, Integer& OutWidth,
                    Integer& OutHeight);
void FitSizeWithClipping(Integer ImageWidth, Integer ImageHeight, Integer BoxWidth, Integer BoxHeight,
                         Integer& VisibleWidth, Integer& VisibleHeight, Integer ClipPercent,
                         Integer& ScaledWidth, Integer& ScaledHeight);

// ---- Rectangles and points ----
bool RectsIntersect(const TRect& A, const TRect& B);
bool RectsIntersectUnordered(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Left, Integer Top,
                             Integer Right, Integer Bottom);
// 1 when the inner rectangle straddles the outer one's border, 2 when it lies inside, else 0.
Integer ClassifyRectInRect(Integer OX1, Integer OY1, Integer OX2, Integer OY2, Integer IX1, Integer IY1,
                           Integer IX2, Integer IY2);
bool PointInRectCoords(Integer X, Integer Y, Integer X1, Integer Y1, Integer X2, Integer Y2);
bool IsPointInRect(Integer X, Integer Y, const TRect& Rect);
bool PointInRectAnyOrder(Integer X, Integer Y, Integer X1, Integer Y1, Integer X2, Integer Y2);
bool IsZeroRect(const TRect& Rect);
TRect MakeRectLTRB(Integer Left, Integer Top, Integer Right, Integer Bottom);
// (Left, Top, width, height) in the four fields.
TRect RectToXYWH(const TRect& Rect);
bool SamePoint(const TPoint& A, const TPoint& B);
void SwapPoint(TPoint& A, TPoint& B);
void CenterRectBetween(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer& Left, Integer& Top,
                       Integer& Right, Integer& Bottom);
// Snaps a dragged point to a horizontal, vertical or diagonal line through the anchor.
void ConstrainTo45Degrees(Integer AnchorX, Integer AnchorY, Integer& X, Integer& Y);

// ---- Fitting into a box ----
// How a W x H rectangle is fitted into a box: enlarged when smaller, shrunk when larger, centred
// across and down, filling FillPercent of the box (0 or 100: all of it); Fill covers the box
// instead of fitting inside it. The defaults fit and centre in both directions.
struct TZVFitOptions {
  bool Enlarge = true, Shrink = true;
  bool CenterH = true, CenterV = true;
  double FillPercent = 0;
  bool Fill = false;
};
void CalcFitRect(Integer W, Integer H, Integer BoxW, Integer BoxH, Integer BoxLeft, Integer BoxTop,
                 const TZVFitOptions& Options, TRect& Rect);
void FitRectInPlace(Integer W, Integer H, Integer& Left, Integer& Top, Integer& Width, Integer& Height,
                    const TZVFitOptions& Options);
void CalcFitRect(Integer W, Integer H, Integer BoxW, Integer BoxH, Integer BoxLeft, Integer BoxTop, bool Enlarge,
                 bool Shrink, bool CenterH, bool CenterV, double FillPercent, bool Fill, TRect& Rect);
void CalcFitRectInRect(Integer W, Integer H, const TRect& Box, bool Enlarge, bool Shrink, bool CenterH,
                       bool CenterV, double FillPercent, bool Fill, TRect& Rect);
void CalcFitSize(Integer W, Integer H, Integer BoxW, Integer BoxH, bool Enlarge, bool Fill, TSize& Size);
void FitRectInPlace(Integer W, Integer H, Integer& Left, Integer& Top, Integer& Width, Integer& Height,
                    bool Enlarge, bool Shrink, bool CenterH, bool CenterV, double FillPercent, bool Fill);
// Width-to-height ratio of the real rectangle photographed with corners 1..4, principal point (cx, cy).
double PerspectiveAspectRatio(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                              double y4, double cx, double cy);

// ---- Angles in degrees ----
void NormalizeAngle360(double& Angle);
void NormalizeAngle360Int(Integer& Angle);
void NormalizeAngle180(double& Angle);
void NormalizeAngle180Int(Integer& Angle);
double NegateAngle180(double Angle);

// ---- Rotation about a centre: t = -Angle x pi / 180 ----
void RotatePoints(TPoint* Points, Integer Count, double CenterX, double CenterY, double Angle);
void RotateDPoints(TZVDPoint* Points, Integer HighIndex, double CenterX, double CenterY, double Angle);
void RotateDPolygonAroundCentroid(TZVDPoint* Points, Integer HighIndex, double Angle);
void RotateDSegmentAroundMiddle(const TZVDPoint& P1, const TZVDPoint& P2, double Angle, TZVDPoint& Q1,
                                TZVDPoint& Q2);
void RotatePointInPlace(Integer& X, Integer& Y, double CenterX, double CenterY, double Angle);
void RotateDPointXY(double& X, double& Y, double CenterX, double CenterY, double Angle);

TSize RotatedExtent(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle);
Integer RotatedExtentWidth(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle);
Integer RotatedExtentHeight(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle);
TZVDRect RotatedDRectBounds(const TZVDRect& Rect, const TZVDPoint& Center, double Angle);
void RotatedSizeAroundPoint(Integer W, Integer H, double CenterX, double CenterY, double Angle, Integer& NewW,
                            Integer& NewH);
// Width in X, height in Y.
TZVDPoint RotatedSizeD(Integer W, Integer H, double Angle);
double RotatedAspectRatio(double Ratio, double Angle);

// ---- Point lists; the coordinate 0xFFFFF separates figures ----
constexpr Integer kZVFigureMarker = 0xFFFFF;
// Count is limited to HighIndex + 1.
void IntPointsBounds(const TPoint* Points, Integer HighIndex, Integer Count, Integer& MinX, Integer& MinY,
                     Integer& MaxX, Integer& MaxY);
void DPointsBounds(const TZVDPoint* Points, Integer HighIndex, Integer Count, double& MinX, double& MinY,
                   double& MaxX, double& MaxY);
void FitIntPointsToRect(TPoint* Points, Integer HighIndex, Integer Count, Integer Left, Integer Top, Integer Right,
                        Integer Bottom, bool KeepAspect);
void FitDPointsToRect(TZVDPoint* Points, Integer HighIndex, Integer Count, double Left, double Top, double Right,
                      double Bottom, bool KeepAspect);
TZVDPoint PolygonCentroid(const TZVDPoint* Points, Integer HighIndex);
bool PointInPolygon(Integer X, Integer Y, const TPoint* Points, Integer HighIndex);
bool PointInDPolygon(const TZVDPoint* Points, Integer HighIndex, double X, double Y);
bool PointInScaledPolygon(Integer X, Integer Y, const TPoint* Points, Integer Count, double ZoomX, double ZoomY,
                          double OffX, double OffY, double OriginX, double OriginY);

// ---- Lines, distances and arcs ----
TZVDPoint PerpendicularFoot(const TZVDPoint& P, const TZVDPoint& Q, double Slope);
void LineThroughRectAtAngle(const TRect& Rect, Integer Angle, TPoint& P1, TPoint& P2);
TPoint OffsetPointPolar(const TPoint& P, double Distance, double Angle);
TPoint OffsetPointElliptic(const TPoint& P, double RadiusX, double RadiusY, double Angle);
TZVDPoint OffsetDPointElliptic(const TZVDPoint& P, double RadiusX, double RadiusY, double Angle);
// 2147483647 when no pen offset is tried.
long double DistanceToEllipse(Integer X, Integer Y, const TRect& Box, bool Filled, Integer PenWidth);
long double DistanceToRectangleOutline(Integer X, Integer Y, const TRect& Rect, bool Inside, Integer PenWidth);
long double TriangleHeightD(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& C);
long double SignedTriangleAreaD(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& C);
void PerpendicularOffset(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& P, double& Dx, double& Dy);
// Arc through P1 and P2 bulging by Bulge (not 0); angles in degrees.
void ArcFromChordD(const TZVDPoint& P1, const TZVDPoint& P2, double Bulge, double& StartAngle, double& Radius,
                   double& Sweep);
void ArcFromChord(const TPoint& P1, const TPoint& P2, double Bulge, double& StartAngle, double& Radius,
                  double& Sweep);

// ---- Curves and interpolation ----
// Count points for t = 1/Count .. 1 (P0 itself is not emitted).
void CubicBezierPoints(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                       TZVArrayOfTPoint& Points, Integer Count);
Integer BilinearInterpolate(double X, double Y, Integer V00, Integer V10, Integer V01, Integer V11);
