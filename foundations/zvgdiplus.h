// The image library's drawing canvas: TZVCanvas wraps a platform canvas and draws through the
// antialiased graphics layer when that is wanted (alpha pens and brushes, gradients, paths,
// rotated text), otherwise through the plain canvas. The unit also keeps the one shared,
// counted load of the antialiased layer.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Classes.h"
#include "Colors.h"
#include "hyzvdefs.h"

class TGpGraphics;
class TZVPen;
class TZVBrush;
class TZVMetafile;
class TZVBitmap;

// Colour with alpha in bits 24-31, then red, green, blue.
uint32_t MakeGdipARGB(Byte R, Byte G, Byte B, Byte A);
// A platform colour (system colours resolved) with the given alpha.
uint32_t ColorToGdipARGB(TColor Color, Byte Alpha);

// The counted load of the antialiased layer, under its own lock.
void InitGDIPlusStatic();
void FinalizeGDIPlusStatic();
void LoadGDIPlus();
void ReleaseGDIPlus(bool Force);
bool GDIPlusLoaded();
Integer GDIPlusLoadCount();
// Where the layer fails but cannot raise (starting it, a canvas's OnDestroy handler, priming
// text), what failed and the exception's text are kept as the thread's last reason (ZVLastReason,
// zvlastreason.h) and written to the debug log.

class TZVCanvas : public TObject {
 public:
  // Device supplies another device for the graphics; every caller passes nil.
  TZVCanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus, TObject* Device = nullptr);
  ~TZVCanvas() override;
  TZVCanvas(const TZVCanvas&) = delete;
  TZVCanvas& operator=(const TZVCanvas&) = delete;

  // Back to the state of a canvas newly created over the same platform canvas, so that a run
  // of independent figures can share one canvas (and the antialiased layer's painter): the
  // platform canvas's clip, origin and transform as they were at creation, no transform or
  // clip of the antialiased layer and its settings as created, a pen and brush taken from the
  // platform canvas again, and the pen position at the origin.
  void ResetState();

  void* GetHandle() const;
  TFont* GetFont() const;
  TCanvas* Canvas() const { return FCanvas; }
  TZVPen* Pen() const { return FPen.get(); }
  TZVBrush* Brush() const { return FBrush.get(); }
  bool UseGDIPlus() const { return FUseGDIPlus; }
  // The antialiased graphics (nil without it).
  TGpGraphics* Graphics() const { return FGraphics.get(); }

  Byte SmoothingMode() const { return FSmoothingMode; }
  void SetSmoothingMode(Byte Mode);
  Byte InterpolationMode() const { return FInterpolationMode; }
  void SetInterpolationMode(Byte Mode);
  Byte TextRenderingHint() const { return FTextRenderingHint; }
  void SetTextRenderingHint(Byte Hint);
  void SetCompositing(Integer Mode, Integer Quality);

  TPoint PenPosition() const { return FPenPos; }
  void SetPenPosition(const TPoint& P);
  void MoveTo(Integer X, Integer Y);
  void LineTo(Integer X, Integer Y);
  void DrawLineD(double X1, double Y1, double X2, double Y2);
  void FillRect(const TRect& Rect);
  void Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void RectangleR(const TRect& Rect);
  void Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void EllipseR(const TRect& Rect);
  void RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3);
  // HighIndex is the index of the last point.
  void Polygon(const TPoint* Points, Integer HighIndex);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), Integer(Points.size()) - 1); }
  void PolygonD(const TZVDPoint* Points, Integer HighIndex);
  void Polyline(const TPoint* Points, Integer HighIndex);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), Integer(Points.size()) - 1); }
  void PolylineD(const TZVDPoint* Points, Integer HighIndex);
  void Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);

  // Text on the plain canvas.
  void TextOutGDI(Integer X, Integer Y, const std::u16string& Text);
  void TextOutGDI(Integer X, Integer Y, const std::string& Text);
  Integer GDITextWidth(const std::u16string& Text);
  Integer GDITextHeight(const std::u16string& Text);
  void GetTextExtentW(const std::u16string& Text, TSize& Size);
  void TextRectW(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text);
  void TextRectClippedW(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text);
  // TextRectClippedW of each character of Chars at its position, in one call.
  void TextCharsClippedW(const TRect& Rect, const std::vector<TPoint>& Positions, const std::u16string& Chars);

  // Text through the antialiased layer.
  void DrawOrMeasureText(const std::u16string& Text, Integer X, Integer Y, Integer Width, Integer Height,
                         bool Measure, TSize& Size);
  void DrawTextInBoxRotated(const std::u16string& Text, Integer X, Integer Y, Integer Width, Integer Height,
                            double Angle);
  void DrawTextInRect(const std::u16string& Text, const TRect& Rect, double Angle);
  void DrawTextRotated(const std::u16string& Text, Integer X, Integer Y, double Angle);
  void MeasureTextInRect(const std::u16string& Text, const TRect& Rect, double Angle, TSize& Size);
  void MeasureTextRotated(const std::u16string& Text, double Angle, TSize& Size);

  // Text either way.
  void TextOut(Integer X, Integer Y, const std::u16string& Text);
  void TextOut(Integer X, Integer Y, const std::string& Text);
  Integer TextWidth(const std::u16string& Text);
  Integer TextHeight(const std::u16string& Text);
  Integer TextWidth(const std::string& Text);
  Integer TextHeight(const std::string& Text);

  // Degrees clockwise on the screen, prepended; only with the antialiased layer.
  void RotateTransform(double Angle);
  // Prepended to the world transform, and the viewport origin moves by the truncated amount.
  void TranslateTransform(double Dx, double Dy);
  void ResetTransform();

  void DrawMetafile(TZVMetafile* Metafile, double X, double Y, float Width, float Height);

  // Draws and measures a space once so that the first real text is quick; errors do not raise
  // (the thread's last reason keeps them).
  static void PrimeGDIPlusText(TCanvas* Canvas);

  // Called with the canvas when it is destroyed.
  std::function<void(TZVCanvas*)> OnDestroy;
  TZVBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TZVBitmap* Bitmap) { FBitmap = Bitmap; }
  bool TypographicText() const { return FTypographicText; }
  void SetTypographicText(bool v) { FTypographicText = v; }

 private:
  // Smoothing and text hints by the antialias choice of the constructor.
  void ApplyQuality();
  Byte FSmoothingMode = 0;
  Byte FInterpolationMode = 0;
  Byte FTextRenderingHint = 0;
  Integer FSavedDC = 0;
  std::unique_ptr<TGpGraphics> FGraphics;
  TCanvas* FCanvas;
  std::unique_ptr<TZVPen> FPen;
  TPoint FPenPos;
  std::unique_ptr<TZVBrush> FBrush;
  bool FUseGDIPlus = false;
  bool FAntiAlias = false;
  TZVBitmap* FBitmap = nullptr;
  bool FTypographicText = true;
};
