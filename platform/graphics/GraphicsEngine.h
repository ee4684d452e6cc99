// The painting engine behind the canvas, GDI+ and rich text: text and font metrics, glyph runs,
// antialiased paths and gradients, filtered, turned and blended image drawing, rich-text layout
// and the start of the toolkit's application object. The graphics library itself rasterises the
// plain shapes, fills, regions and blits exactly and needs no toolkit. The toolkit's engine lives
// in platform_graphics_qt, which installs it in every program that links it (the window library
// and everything above it do); a program without it (one that only reads and writes pictures)
// maps no window-system, font or display library, and each call that needs the engine raises
// EGraphicsEngine saying what it was.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "GdiPlus.h"
#include "Graphics.h"
#include "RichText.h"
#include "SysTypes.h"
#include "SysUtils.h"

ZV_DECLARE_EXCEPTION(EGraphicsEngine, Exception)

// One outline of the GDI+ side, as its drawing calls give it: a polyline (Points, x and y
// pairs), a closed polygon (Points; Winding picks the fill rule), a rectangle or ellipse (the
// box), an arc or pie (the box and GDI+'s angles) or a path.
struct TGpShape {
  enum TKind : uint8_t { gsPolyline, gsPolygon, gsRectangle, gsEllipse, gsArc, gsPie, gsPath };
  TKind Kind = gsPolyline;
  std::vector<double> Points;
  bool Winding = false;
  float X = 0, Y = 0, Width = 0, Height = 0, StartAngle = 0, SweepAngle = 0;
  const TGpPath* Path = nullptr;
};

// The mapping from logical coordinates of a canvas to its device pixels, for a painter whose pixel
// centres are at half-integers (a mirror moves the mirrored edge by one pixel).
TGpMatrix CanvasDeviceMatrix(const TCanvas& Canvas);

// A painter that the engine keeps open over a GDI+ target for a run of shapes (TGpGraphics).
class TGpKeptPainter {
 public:
  explicit TGpKeptPainter(TBitmap* Target) : Target(Target) {}
  virtual ~TGpKeptPainter() = default;
  TGpKeptPainter(const TGpKeptPainter&) = delete;
  TGpKeptPainter& operator=(const TGpKeptPainter&) = delete;
  TBitmap* const Target;
};

// A rich-text document laid out by the engine (TRichTextLayout's calls, in layout pixels).
class TRichTextEngineLayout {
 public:
  virtual ~TRichTextEngineLayout() = default;
  virtual double UsedWidth() const = 0;
  virtual double UsedHeight() const = 0;
  virtual double MaxLineWidth() const = 0;
  virtual Integer HitTest(double X, double Y) const = 0;
  virtual Integer NearestPosition(double X, double Y) const = 0;
  virtual bool CaretPlace(Integer Position, double& X, double& Top, double& Height) const = 0;
  virtual void Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY,
                     Integer Caret, Integer SelStart, Integer SelLength) const = 0;
};

class TGraphicsEngine {
 public:
  virtual ~TGraphicsEngine() = default;

  // The toolkit's application object (fonts and text need it), created on first use.
  virtual void StartApplication() = 0;
  // How many fill jobs the engine has handed to a thread pool (RasterPoolJobs).
  virtual Cardinal RasterPoolJobs() const = 0;

  // Text on a canvas: Texts[k] at Positions[k], each as its own ExtTextOut would draw it.
  virtual void PaintTexts(TCanvas& Canvas, const TPoint* Positions, Integer Options, const TRect* Rect,
                          const std::u16string* Texts, size_t Count) = 0;
  virtual TSize TextExtent(const TFont& Font, const std::u16string& Text) = 0;
  virtual TTextMetric TextMetrics(const TFont& Font) = 0;
  virtual Integer DrawText(TCanvas& Canvas, const std::u16string& Text, TRect& Rect, Cardinal Format) = 0;
  virtual std::string ResolvedFontFamily(const TFont& Font) = 0;
  virtual std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text) = 0;
  virtual bool FontHasGlyphs(const TFont& Font, const std::u16string& Text) = 0;

  // Images on a canvas: blended with alpha and opacity into Rect; scaled with filtering (the
  // source's device pixels SX, SY, SW, SH into the logical X, Y, W, H); onto the parallelogram
  // Corners[0..2].
  virtual void BlendBitmap(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap, bool Alpha, Byte Opacity) = 0;
  virtual void StretchFiltered(TCanvas& Canvas, Integer X, Integer Y, Integer W, Integer H, const TBitmap& Source,
                               Integer SX, Integer SY, Integer SW, Integer SH) = 0;
  virtual void PlgBlt(TCanvas& Canvas, const TPoint* Corners, const TBitmap& Source, Integer SX, Integer SY,
                      Integer W, Integer H, bool Smooth) = 0;

  // The antialiased side (TGpGraphics).
  virtual void StrokeGpShape(TGpGraphics& Graphics, const TGpPen& Pen, const TGpShape& Shape) = 0;
  virtual void FillGpShape(TGpGraphics& Graphics, const TGpBrush& Brush, const TGpShape& Shape) = 0;
  virtual void ClearGpTarget(TGpGraphics& Graphics, TGpARGB Color) = 0;
  virtual void DrawGpString(TGpGraphics& Graphics, const std::u16string& Text, const TFont& Font,
                            const TGpRectF& Layout, const TGpStringFormat& Format, const TGpBrush& Brush) = 0;
  virtual bool MeasureGpString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                               const TGpStringFormat& Format, TGpRectF& Bounds) = 0;
  virtual void DrawGpImage(TGpGraphics& Graphics, const TBitmap& Image, const TGpRectF& Dest, const TGpRectF& Source,
                           bool UseAlpha) = 0;

  virtual std::unique_ptr<TRichTextEngineLayout> MakeRichTextLayout(const TRichTextDocument& Document,
                                                                    double Width) = 0;
};

// Installs the engine (not owned; it lives as long as the process). The last installation wins.
void InstallGraphicsEngine(TGraphicsEngine* Engine);
// The installed engine, or nil.
TGraphicsEngine* InstalledGraphicsEngine();
// The installed engine; raises EGraphicsEngine naming What (the call that needs it) without one.
TGraphicsEngine& GraphicsEngine(const char* What);
