// The drawing routines that the shape, line, polyline, angle and text layers share: an outline
// fitted into a box with border, fill and gradient; the canvas's own box shapes; plain text in a
// shaped box; the end shapes of lines; the line with its end shapes and label; the angle with its
// arc and label; and the measurement texts of rulers.
//
// Every routine takes the layer box in target pixels and the scales ScaleX = target width /
// layer width, ScaleY = target height / layer height (1 at natural size, 2 when supersampled),
// and writes what it drew back in layer pixels, so that grips and hit tests follow the drawing.
// DrawMode 0 draws for display, 1 for a copy, 2 and 3 only measure.
#pragma once
#include <array>
#include <string>
#include "hyzvdefs.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

class TZVCanvas;
class TCanvas;
class TFont;

// The caption of an end shape in the interface language.
std::string LineEndShapeCaption(TZVLineEndShape Shape);

// Draws Outline (any coordinates, fitted by its bounds) into the box. OutPoints gets the drawn
// points in layer pixels, except for a copy (mode 1) at another scale.
void DrawLayerOutline(TZVCanvas* Canvas, Integer Left, Integer Top, Integer Width, Integer Height, double ScaleX,
                      double ScaleY, const TZVDPoint* Outline, Integer Count, bool Closed, TZVDPointBuffer& OutPoints,
                      TColor BorderColor, Integer BorderWidth, double PenOpacity, TColor FillColor, TColor FillColor2,
                      Byte FillGradient, double FillOpacity, bool AntiAlias, Integer Angle, double AspectRatio,
                      Byte DrawMode);

// Shape 0 ellipse, 4 rectangle, 5 rounded rectangle.
void DrawLayerBoxShape(TZVCanvas* Canvas, Integer Left, Integer Top, Integer Width, Integer Height, TColor BorderColor,
                       Integer BorderWidth, double PenOpacity, TColor FillColor, TColor FillColor2, Byte FillGradient,
                       double FillOpacity, double ScaleX, double ScaleY, Byte Shape, bool AntiAlias);

// The settings of a text in a shaped box, and what DrawTextBox reports back.
struct TZVTextBoxParams {
  // out: the size the box needs (mode 2), + 1 in each direction.
  TSize NaturalSize{};
  Byte DrawMode = 0;
  TZVDPointBuffer* Points = nullptr;   // the outline's drawn points
  TZVDPointBuffer* Outline = nullptr;  // the border shape's outline, made once
  // out: where the text went, in layer pixels.
  TRect TextRect{0, 0, 0, 0};
  double AspectRatio = 0;
  double BoxAngle = 0;
  Byte BorderShape = 4;
  bool AntiAlias = true;
  bool AutoSize = false;
  double VertMargin = 0, HorzMargin = 0;
  double FillOpacity = 1;
  Byte FillGradient = 8;
  TColor FillColor2 = clZVNone, FillColor = clZVNone;
  double PenOpacity = 1;
  Integer BorderWidth = 0;
  TColor BorderColor = clZVNone;
  // Width the text may take; below 1 the box's.
  Integer AvailableWidth = 0;
  bool WordWrap = false;
  Byte TextOverflow = 0;  // 0 cut with "...", 1 shrink the font, 2 hide
  double TextAngle = 0;
  Byte TextLayout = 0, TextAlignment = 0;
  TFont* Font = nullptr;
  std::string Text;
  double ScaleY = 1, ScaleX = 1;
  Integer Bottom = 0, Right = 0;
  // out: the text as drawn after the overflow rule (empty when dropped), the font height used,
  // and the measured text extent in target pixels.
  std::string DrawnText;
  Integer FontHeight = 0;
  TSize TextSize{};
};
void DrawTextBox(TZVCanvas* Canvas, Integer Left, Integer Top, TZVTextBoxParams& Params);

class TZVRichTextBox;
// Formatted text in a shaped box: the same settings (Text, Font, TextAngle, WordWrap and
// TextOverflow aside), measured and rendered by RichEdit. The box is always filled (white when
// FillColor is none). With DrawText off only the box is drawn and TextRect reports where the
// text goes.
void DrawRichTextBox(TZVCanvas* Canvas, Integer Left, Integer Top, TZVTextBoxParams& Params, TZVRichTextBox* RichEdit,
                     bool DrawText);

// Draws the end shape at (EndX, EndY) of a line coming from (OtherX, OtherY) with the canvas's
// pen and brush. Nothing below a scaled size of 2.
void DrawLineEndShape(TZVCanvas* Canvas, Integer OtherX, Integer OtherY, Integer EndX, Integer EndY,
                      TZVLineEndShape Shape, Integer Size, double ScaleX, double ScaleY,
                      TZVLineEndGeometry& Geometry);
// One item of a list of end shapes: a sample line ending in the shape and, optionally, its caption.
void DrawLineEndShapeListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TZVLineEndShape Shape,
                              TColor PenColor, TColor BrushColor, bool ShowCaption);

double MeasureLineLength(const TZVDPoint& P1, const TZVDPoint& P2, TZVUnits Units, double DpiX, double DpiY);
void MeasureLengthText(const TZVDPoint& P1, const TZVDPoint& P2, TZVUnits Units, double DpiX, double DpiY,
                       std::string& Text);
// Rect in client pixels, zooms as fractions.
double MeasureArea(const TRect& Rect, TZVUnits Units, bool Ellipse, double DpiX, double DpiY, double ZoomX,
                   double ZoomY);
void MeasureAreaText(const TRect& Rect, TZVUnits Units, bool Ellipse, double DpiX, double DpiY, double ZoomX,
                     double ZoomY, std::string& Text);

// The line layer's drawing: what it reads, and the geometry it fills in (layer pixels).
struct TZVLineDrawParams {
  double RequestedLength = 0;
  Byte DrawMode = 0;
  TZVDPointBuffer* Outline = nullptr;
  TZVDPointBuffer* Points = nullptr;  // out: the two drawn ends
  TZVLineEndGeometry* StartGeometry = nullptr;
  TZVLineEndGeometry* EndGeometry = nullptr;
  TPoint* LabelPoint = nullptr;
  TRect* LabelRect = nullptr;
  TZVDPoint* EndPoint = nullptr;
  TZVDPoint* StartPoint = nullptr;
  double DpiX = 96, DpiY = 96;
  TZVUnits RulerUnits = zvuPixels;
  bool IsRuler = false;
  bool LayerAntiAlias = true;
  bool AntiAlias = true;
  double VertMargin = 0, HorzMargin = 0;
  double FillOpacity = 1;
  Byte FillGradient = 8;
  TColor FillColor2 = clZVNone, FillColor = clWhite;
  double PenOpacity = 1;
  Integer BorderWidth = 1;
  TColor BorderColor = clBlack;
  Byte BorderShape = 4;
  Byte TextOverflow = 0;
  TFont* Font = nullptr;
  Byte LabelAlignment = 2;
  std::string LabelText;
  Byte LabelPosition = 2;
  TColor LineFillColor = clWhite;
  Integer LineShapeSize = 20;
  TZVLineEndShape LineEndShape = zvleNone, LineStartShape = zvleNone;
  Integer LineWidth = 1;
  TColor LineColor = clBlack;
  Integer Angle = 0;
  double ScaleY = 1, ScaleX = 1;
  Integer Height = 0, Width = 0;
  // out (mode 2): the box size the line needs, -1 when none; the label text as drawn; whether
  // the end shapes had to be dropped.
  TSize NeededSize{-1, -1};
  std::string DrawnLabel;
  bool ShapesDropped = false;
};
void DrawLineLayerContent(TZVCanvas* Canvas, Integer Left, Integer Top, TZVLineDrawParams& Params);

// The angle layer's drawing. Points: three target-pixel points; a coordinate below -999999 ends
// the list. Returns the bounds the drawing covers (target pixels).
struct TZVAngleDrawParams {
  std::array<TPoint, 3> Points{};
  Byte DrawMode = 0;
  TZVDPointBuffer* OutPoints = nullptr;
  TPoint* LabelPoint = nullptr;
  bool LayerAntiAlias = true;
  bool AntiAlias = true;
  TFont* Font = nullptr;
  Integer DecimalPlaces = 1;
  std::string LabelText;
  Byte AngleMode = 0;
  Integer LineWidth = 1;
  TColor LineColor = clBlack;
  double ScaleX = 1, ScaleY = 1;
  // out: the angle shown, the label as drawn, the arc radius and the label's font height.
  double ShownAngle = 0;
  std::string DrawnLabel;
  Integer ArcRadius = 0;
  Integer LabelFontHeight = 0;
};
TRect DrawAngleLayerContent(TZVCanvas* Canvas, TZVAngleDrawParams& Params);

// The angle label: the first "%s" of Template replaced by AngleText; every other character,
// "%" included, is text.
std::string FormatAngleLabel(const std::string& Template, const std::string& AngleText);
