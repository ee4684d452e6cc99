// The SVG writer: element texts for lines, polygons, shapes, embedded images and texts, and the
// document that wraps the visible layers of a view (or one bitmap) in the svg root element.
// Documents are UTF-8 with an XML declaration; every text put into markup is escaped, and
// numbers use "." whatever the locale.
#pragma once
#include <string>
#include <vector>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TFont;
class TStream;
class TZVBitmap;
class IZVLayerView;

// "none" for the no-colour value, else "#RRGGBB".
std::string SVGColor(TColor Color);
// Empty for angle 0, else a rotate transform by -Round(Angle) about Centre.
std::string SVGRotateAttr(const TPoint& Centre, double Angle);
// Empty for 255, else an opacity attribute of Transparency / 255 (two significant decimals).
std::string SVGOpacityAttr(Integer Transparency);
// Markup characters as entities; the degree sign and bytes that are not UTF-8 as character
// references; control characters that XML cannot hold are dropped.
std::string SVGEscapeText(const std::string& Text);

void WriteSVGLine(const TPoint& P1, const TPoint& P2, Integer Width, TColor Color, Integer Transparency,
                  std::string& Text);
void WriteSVGPolygon(const TPoint* Points, Integer Count, bool Closed, Integer StrokeWidth, TColor StrokeColor,
                     TColor FillColor, double Angle, const TPoint& Centre, Integer Transparency, std::string& Text);
void WriteSVGDPolygon(const TZVDPoint* Points, Integer Count, bool Closed, Integer StrokeWidth, TColor StrokeColor,
                      TColor FillColor, double Angle, const TPoint& Centre, Integer Transparency, std::string& Text);
void WriteSVGShape(Integer Shape, Integer Left, Integer Top, Integer Width, Integer Height, Integer StrokeWidth,
                   TColor StrokeColor, TColor FillColor, double Angle, Integer Transparency, Integer Modifier,
                   std::string& Text);
// The bitmap encoded in the file format FormatId (through the writer installed in the format
// registry) as a base64 data URI, followed by its border. Empty for an empty bitmap.
void WriteSVGImage(TZVBitmap* Bitmap, Integer FormatId, Integer X, Integer Y, Integer Width, Integer Height,
                   Integer BorderWidth, TColor BorderColor, double Angle, Integer Transparency, std::string& Text);
void WriteSVGTextLine(const std::string& Line, TFont* Font, Integer X, Integer BoxTop, Integer BoxWidth,
                      Integer BoxHeight, Integer Alignment, Integer Layout, double Angle, Integer CentreX,
                      Integer CentreY, Integer Margin, Integer Transparency, std::string& Text);
// Word-wraps Text into Rect, one text element per line.
void WriteSVGText(const std::string& Text, TFont* Font, const TRect& Rect, Integer Alignment, Integer Layout,
                  double Angle, Integer Margin, Integer Transparency, std::string& Result);
// The elements of the visible layers that are not masks, and the union rectangle of the layers.
void CollectLayersSVG(IZVLayerView* View, std::vector<std::string>& Lines, TZVProgressRecord& Progress, Integer& X,
                      Integer& Y, Integer& W, Integer& H);
// Writes the layers of View, or Bitmap as one image when View is nil, to Stream when given, else
// to the file FileName. A vector-object view is first turned into the layers of a temporary view
// by the library that owns it. Nothing is written, and the abort flag set, when there is nothing.
void WriteSVGDocument(const std::string& FileName, TStream* Stream, IZVLayerView* View, TZVBitmap* Bitmap,
                      Integer FormatId, TZVProgressRecord& Progress);
