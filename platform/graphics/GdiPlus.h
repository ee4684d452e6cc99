// The antialiased drawing side that stands in for GDI+: a graphics object over a canvas with
// world transforms, smoothing, interpolation, text-rendering and compositing modes; pens with
// alpha, dashes, joins and caps; solid, hatch and linear-gradient brushes; paths; text drawn
// and measured in layout boxes; images drawn with alpha. Coordinates are floats in which
// integer values are pixel centres, as GDI+'s default pixel offset mode has them. The transforms,
// clip and shapes are kept here; the graphics engine (GraphicsEngine.h) draws them, and each
// drawing call raises EGraphicsEngine in a program that has none.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Graphics.h"
#include "SysTypes.h"

class TGpKeptPainter;

// Colour: alpha in bits 24-31, then red, green, blue.
using TGpARGB = uint32_t;
constexpr TGpARGB GpARGB(Byte R, Byte G, Byte B, Byte A) {
  return (TGpARGB(A) << 24) | (TGpARGB(R) << 16) | (TGpARGB(G) << 8) | TGpARGB(B);
}

// Smoothing modes (GDI+ numbers).
constexpr Integer SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2,
                  SmoothingModeNone = 3, SmoothingModeAntiAlias = 4;
// Interpolation modes.
constexpr Integer InterpolationModeDefault = 0, InterpolationModeLowQuality = 1,
                  InterpolationModeHighQuality = 2, InterpolationModeBilinear = 3,
                  InterpolationModeBicubic = 4, InterpolationModeNearestNeighbor = 5,
                  InterpolationModeHighQualityBilinear = 6, InterpolationModeHighQualityBicubic = 7;
// Text rendering hints.
constexpr Integer TextRenderingHintSystemDefault = 0, TextRenderingHintSingleBitPerPixelGridFit = 1,
                  TextRenderingHintSingleBitPerPixel = 2, TextRenderingHintAntiAliasGridFit = 3,
                  TextRenderingHintAntiAlias = 4, TextRenderingHintClearTypeGridFit = 5;
constexpr Integer CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1;
constexpr Integer CombineModeReplace = 0, CombineModeIntersect = 1;
enum TGpDashStyle : uint8_t { DashStyleSolid, DashStyleDash, DashStyleDot, DashStyleDashDot, DashStyleDashDotDot };
enum TGpLineJoin : uint8_t { LineJoinMiter, LineJoinBevel, LineJoinRound, LineJoinMiterClipped };
enum TGpLineCap : uint8_t { LineCapFlat, LineCapSquare, LineCapRound, LineCapTriangle };
enum TGpHatchStyle : uint8_t {
  HatchStyleHorizontal, HatchStyleVertical, HatchStyleForwardDiagonal, HatchStyleBackwardDiagonal,
  HatchStyleCross, HatchStyleDiagonalCross
};
enum TGpWrapMode : uint8_t { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum TGpFillMode : uint8_t { FillModeAlternate, FillModeWinding };

struct TGpPointF {
  float X = 0, Y = 0;
};
struct TGpRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

class TGpPen {
 public:
  TGpPen(TGpARGB Color, float Width) : FColor(Color), FWidth(Width) {}
  TGpARGB Color() const { return FColor; }
  void SetColor(TGpARGB v) { FColor = v; }
  float Width() const { return FWidth; }
  void SetWidth(float v) { FWidth = v; }
  TGpDashStyle DashStyle() const { return FDash; }
  void SetDashStyle(TGpDashStyle v) { FDash = v; }
  TGpLineJoin LineJoin() const { return FJoin; }
  void SetLineJoin(TGpLineJoin v) { FJoin = v; }
  TGpLineCap StartCap() const { return FStartCap; }
  TGpLineCap EndCap() const { return FEndCap; }
  void SetStartCap(TGpLineCap v) { FStartCap = v; }
  void SetEndCap(TGpLineCap v) { FEndCap = v; }
  void SetLineCap(TGpLineCap Start, TGpLineCap End) { FStartCap = Start; FEndCap = End; }
 private:
  TGpARGB FColor;
  float FWidth;
  TGpDashStyle FDash = DashStyleSolid;
  TGpLineJoin FJoin = LineJoinMiter;
  TGpLineCap FStartCap = LineCapFlat, FEndCap = LineCapFlat;
};

class TGpBrush {
 public:
  enum TKind : uint8_t { bkSolid, bkHatch, bkLinear };
  static TGpBrush Solid(TGpARGB Color);
  static TGpBrush Hatch(TGpHatchStyle Style, TGpARGB Fore, TGpARGB Back);
  // A gradient from Color1 at Point1 to Color2 at Point2, continued beyond by WrapMode.
  static TGpBrush Linear(TGpPointF Point1, TGpPointF Point2, TGpARGB Color1, TGpARGB Color2,
                         TGpWrapMode WrapMode = WrapModeTile);
  TKind Kind() const { return FKind; }
  TGpARGB Color() const { return FColor1; }
  TGpARGB Color2() const { return FColor2; }
  TGpHatchStyle HatchStyle() const { return FHatch; }
  TGpPointF Point1() const { return FP1; }
  TGpPointF Point2() const { return FP2; }
  TGpWrapMode WrapMode() const { return FWrap; }
 private:
  TKind FKind = bkSolid;
  TGpARGB FColor1 = 0, FColor2 = 0;
  TGpHatchStyle FHatch = HatchStyleHorizontal;
  TGpPointF FP1, FP2;
  TGpWrapMode FWrap = WrapModeTile;
};

// A path of figures. Arcs take GDI+'s angles: degrees, clockwise on the screen from the x axis.
class TGpPath {
 public:
  explicit TGpPath(TGpFillMode FillMode = FillModeAlternate) : FFillMode(FillMode) {}
  void AddLine(float X1, float Y1, float X2, float Y2);
  void AddLines(const TGpPointF* Points, Integer Count);
  void AddArc(float X, float Y, float Width, float Height, float StartAngle, float SweepAngle);
  void AddBezier(TGpPointF P1, TGpPointF P2, TGpPointF P3, TGpPointF P4);
  void AddRectangle(const TGpRectF& Rect);
  void AddEllipse(float X, float Y, float Width, float Height);
  void AddPolygon(const TGpPointF* Points, Integer Count);
  void StartFigure();
  void CloseFigure();
  // Appends the figures of another path.
  void AddPath(const TGpPath& Other);
  TGpFillMode FillMode() const { return FFillMode; }
  void SetFillMode(TGpFillMode v) { FFillMode = v; }

  struct TCommand {
    enum TOp : uint8_t { opLine, opArc, opBezier, opRect, opEllipse, opPolygon, opStart, opClose } Op;
    std::vector<float> Args;
  };
  const std::vector<TCommand>& Commands() const { return FCommands; }
 private:
  TGpFillMode FFillMode;
  std::vector<TCommand> FCommands;
};

struct TGpStringFormat {
  // The generic typographic format: no padding around the text.
  bool Typographic = true;
  bool NoWrap = false;
  static TGpStringFormat GenericTypographic() { return TGpStringFormat{true, false}; }
  static TGpStringFormat GenericDefault() { return TGpStringFormat{false, false}; }
};

// A 2-D affine matrix m11 m12 m21 m22 dx dy (row vectors: x' = x m11 + y m21 + dx).
struct TGpMatrix {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

// A graphics object over a canvas (not owned). Like a GDI+ graphics made from a device
// context, it takes the canvas's mapping (viewport origin, world transform) at creation and
// its clip region at every drawing; its own world transform and clip come on top.
// On a target whose rows the painter draws on in place (15, 16, 24 and 32 bits) one painter is
// kept over the target for a run of shapes: begun at the first shape, ended when the graphics
// object goes, by EndPaint, or by the target as soon as anything else paints on its rows, reads
// or writes them through the bitmap's accessors, or reshapes or frees them. Each shape is in
// the rows when its call returns, so the pixels read at any time are the drawn ones. Palette
// targets are converted for each shape and written back at its end.
// On a 32-bit bitmap the fourth byte is alpha when the bitmap's AlphaFormat is not afIgnored or
// the compositing mode is source-copy; otherwise drawn pixels become opaque.
class TGpGraphics {
 public:
  explicit TGpGraphics(TCanvas* Canvas);
  ~TGpGraphics();
  TGpGraphics(const TGpGraphics&) = delete;
  TGpGraphics& operator=(const TGpGraphics&) = delete;
  TCanvas* Canvas() const { return FCanvas; }

  Integer SmoothingMode() const { return FSmoothing; }
  void SetSmoothingMode(Integer v) { FSmoothing = v; }
  Integer InterpolationMode() const { return FInterpolation; }
  void SetInterpolationMode(Integer v) { FInterpolation = v; }
  Integer TextRenderingHint() const { return FTextHint; }
  void SetTextRenderingHint(Integer v) { FTextHint = v; }
  Integer CompositingMode() const { return FCompositing; }
  void SetCompositingMode(Integer v) { FCompositing = v; }
  Integer CompositingQuality() const { return FCompositingQuality; }
  void SetCompositingQuality(Integer v) { FCompositingQuality = v; }

  // Clip to a rectangle in world coordinates (Replace or Intersect).
  void SetClipRect(float X, float Y, float Width, float Height, Integer CombineMode = CombineModeReplace);
  void ResetClip();
  bool HasClip() const { return FHasClip; }

  // Prepend (default) or append a rotation (degrees, clockwise on the screen) or translation.
  void RotateTransform(float Angle, bool Append = false);
  void TranslateTransform(float Dx, float Dy, bool Append = false);
  void ScaleTransform(float Sx, float Sy, bool Append = false);
  void ResetTransform() { FWorld = TGpMatrix{}; }
  TGpMatrix Transform() const { return FWorld; }
  void SetTransform(const TGpMatrix& M) { FWorld = M; }

  void DrawLine(const TGpPen& Pen, float X1, float Y1, float X2, float Y2);
  void DrawLines(const TGpPen& Pen, const TPoint* Points, Integer Count);
  void DrawLines(const TGpPen& Pen, const TGpPointF* Points, Integer Count);
  void DrawRectangle(const TGpPen& Pen, float X, float Y, float Width, float Height);
  void FillRectangle(const TGpBrush& Brush, float X, float Y, float Width, float Height);
  void DrawEllipse(const TGpPen& Pen, float X, float Y, float Width, float Height);
  void FillEllipse(const TGpBrush& Brush, float X, float Y, float Width, float Height);
  void DrawPolygon(const TGpPen& Pen, const TPoint* Points, Integer Count);
  void FillPolygon(const TGpBrush& Brush, const TPoint* Points, Integer Count, TGpFillMode Mode = FillModeAlternate);
  void DrawPolygon(const TGpPen& Pen, const TGpPointF* Points, Integer Count);
  void FillPolygon(const TGpBrush& Brush, const TGpPointF* Points, Integer Count, TGpFillMode Mode = FillModeAlternate);
  void DrawArc(const TGpPen& Pen, float X, float Y, float Width, float Height, float StartAngle, float SweepAngle);
  void DrawPie(const TGpPen& Pen, float X, float Y, float Width, float Height, float StartAngle, float SweepAngle);
  void FillPie(const TGpBrush& Brush, float X, float Y, float Width, float Height, float StartAngle, float SweepAngle);
  void DrawPath(const TGpPen& Pen, const TGpPath& Path);
  void FillPath(const TGpBrush& Brush, const TGpPath& Path);
  void Clear(TGpARGB Color);

  // Text in a layout box (Width or Height 0: unbounded that way) in the font's colour-less
  // form; the brush paints it.
  void DrawString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                  const TGpStringFormat& Format, const TGpBrush& Brush);
  // The bounding box of the laid-out text; false when it cannot be measured.
  bool MeasureString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                     const TGpStringFormat& Format, TGpRectF& Bounds);

  // Draws a bitmap scaled into the rectangle (its edges, not pixel centres). With UseAlpha a
  // 32-bit bitmap's fourth byte is its alpha (premultiplied when its AlphaFormat says so).
  void DrawImage(const TBitmap& Image, float X, float Y, float Width, float Height, bool UseAlpha = true);
  void DrawImage(const TBitmap& Image, const TGpRectF& Dest, const TGpRectF& Source, bool UseAlpha = true);

  // Ends the painter kept over the target (the next shape begins another).
  void EndPaint();
  bool PainterKept() const { return FKept != nullptr; }

  struct Impl;
 private:
  std::unique_ptr<TGpKeptPainter> FKept;
  Cardinal FClipSerial = 0;  // changes with our own clip
  TCanvas* FCanvas;
  TGpMatrix FBase;   // the canvas's mapping at creation, for pixel centres
  TGpMatrix FBaseEdges;  // the same for pixel edges (text and images): a mirror keeps whole pixels
  TGpMatrix FWorld;  // our own world transform
  Integer FSmoothing = SmoothingModeNone, FInterpolation = InterpolationModeDefault,
          FTextHint = TextRenderingHintSystemDefault, FCompositing = CompositingModeSourceOver,
          FCompositingQuality = 0;
  bool FHasClip = false;
  std::vector<TGpPointF> FClip;  // clip polygons in device coordinates, 4 points each
};
