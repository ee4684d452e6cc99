// Pens and brushes of the drawing canvas (each mirrors a platform pen or brush and keeps an
// antialiased counterpart with alpha, dashes, hatches and gradients), the empty canvas for
// measuring, Windows metafiles (WMF and EMF, read and played back by our own reader) and the
// box-shape routine that layers and the view's brush tool draw with.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"
#include "zvgdiplus.h"

class TGpPen;
class TGpBrush;

class TZVPen : public TObject {
 public:
  // With a platform pen, colour, width, style and mode come from it.
  explicit TZVPen(TPen* Pen);
  ~TZVPen() override;
  TZVPen(const TZVPen&) = delete;
  TZVPen& operator=(const TZVPen&) = delete;

  TGpPen* GdipPen() const { return FGdipPen.get(); }
  TPen* PlatformPen() const { return FPen; }
  uint32_t GetARGB() const;
  void CreateGDIPlusPen();

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  Integer Transparency() const { return FTransparency; }
  void SetTransparency(Integer Value);
  float Width() const { return FWidth; }
  void SetWidth(float Value);
  // Platform pen style: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear, 6 inside frame.
  Byte Style() const { return FStyle; }
  void SetStyle(Byte Value);
  Byte Mode() const { return FMode; }
  void SetMode(Byte Value);
  // 0 miter, 1 bevel, 2 round, 3 miter clipped.
  Byte LineJoin() const { return FLineJoin; }
  void SetLineJoin(Byte Value);

 private:
  std::unique_ptr<TGpPen> FGdipPen;
  TPen* FPen;
  TColor FColor;
  Integer FTransparency = 255;
  float FWidth;
  Byte FStyle;
  Byte FMode;
  Byte FLineJoin = 0;
};

class TZVBrush : public TObject {
 public:
  explicit TZVBrush(TBrush* Brush);
  ~TZVBrush() override;
  TZVBrush(const TZVBrush&) = delete;
  TZVBrush& operator=(const TZVBrush&) = delete;

  TGpBrush* GdipBrush() const { return FGdipBrush.get(); }
  TBrush* PlatformBrush() const { return FBrush; }
  uint32_t GetARGB() const;
  void CreateGDIPlusBrush();

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  Integer Transparency() const { return FTransparency; }
  void SetTransparency(Integer Value);
  TColor GradientColor() const { return FGradientColor; }
  void SetGradientColor(TColor Value);
  Integer GradientTransparency() const { return FGradientTransparency; }
  void SetGradientTransparency(Integer Value);
  // 0 solid, 1 clear, 2 horizontal, 3 vertical, 4 forward diagonal, 5 backward diagonal,
  // 6 cross, 7 diagonal cross.
  Byte Style() const { return FStyle; }
  void SetStyle(Byte Value);
  // Sets the gradient line for a box of Width x Height; direction 0 removes it.
  void SetGradient(Integer Direction, Integer Width, Integer Height);
  TZVDPoint GradientStart() const { return FGradientStart; }
  TZVDPoint GradientEnd() const { return FGradientEnd; }

 private:
  std::unique_ptr<TGpBrush> FGdipBrush;
  TBrush* FBrush;
  TColor FColor;
  Integer FTransparency = 255;
  TColor FGradientColor = 0;
  Integer FGradientTransparency = 0;
  Byte FStyle;
  TZVDPoint FGradientStart;
  TZVDPoint FGradientEnd;
};

// Holds the empty canvas's bitmap; a base of its own so that it exists before the canvas part
// is built and is freed after it.
struct TZVEmptyCanvasBitmap {
  TZVEmptyCanvasBitmap();
  std::unique_ptr<TBitmap> FEmptyBitmap;
};

// A canvas over a private empty 24-bit bitmap, for measuring and off-screen drawing.
class TZVEmptyCanvas : private TZVEmptyCanvasBitmap, public TZVCanvas {
 public:
  TZVEmptyCanvas();
  ~TZVEmptyCanvas() override;
};

// The metafile header as the platform's imaging layer reports it.
enum TZVMetafileType : Integer {
  zvmtInvalid = 0, zvmtWmf = 1, zvmtWmfPlaceable = 2, zvmtEmf = 3, zvmtEmfPlusOnly = 4, zvmtEmfPlusDual = 5
};
struct TZVMetafileHeader {
  Integer Type = zvmtInvalid;
  Cardinal Size = 0;     // bytes of the metafile
  Cardinal Version = 0;
  Cardinal EmfPlusFlags = 0;
  float DpiX = 0, DpiY = 0;
  // Bounds in device units.
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  // The Windows metafile header.
  Word WmfType = 0, WmfHeaderSize = 0, WmfVersion = 0, WmfNumberOfObjects = 0, WmfNumberOfParameters = 0;
  Cardinal WmfSize = 0, WmfMaxRecord = 0;
  // The enhanced metafile header.
  TRect EmfBounds, EmfFrame;
  Cardinal EmfSignature = 0, EmfVersion = 0, EmfBytes = 0, EmfRecords = 0, EmfPalEntries = 0;
  Word EmfHandles = 0;
  TSize EmfDevice, EmfMillimeters;
  Integer EmfPlusHeaderSize = 0;
  Integer LogicalDpiX = 0, LogicalDpiY = 0;
};

class TZVMetafile : public TObject {
 public:
  // Opens the file (UTF-8 name); a file that is not a readable metafile leaves it empty.
  static std::unique_ptr<TZVMetafile> CreateFromFile(const std::string& FileName);
  static std::unique_ptr<TZVMetafile> CreateFromFile(const std::u16string& FileName);
  // Reads the metafile from the stream's current position to its end.
  static std::unique_ptr<TZVMetafile> CreateFromStream(TStream* Stream);
  ~TZVMetafile() override;

  bool HasImage() const { return !FData.empty(); }
  const TZVMetafileHeader& Header() const { return FHeader; }
  Integer GetWidth() const { return FHeader.Width; }
  Integer GetHeight() const { return FHeader.Height; }
  bool IsWMF() const { return FHeader.Type == zvmtWmf || FHeader.Type == zvmtWmfPlaceable; }
  bool IsEMF() const { return FHeader.Type == zvmtEmf; }

  // Plays the drawing records into the rectangle of the canvas.
  void Play(TZVCanvas* Canvas, double X, double Y, double Width, double Height) const;

 private:
  TZVMetafile();
  void Open(std::vector<Byte> Data);
  void ReadHeader();
  std::vector<Byte> FData;
  TZVMetafileHeader FHeader;
};

// Draws an ellipse (Shape 0), rectangle (4) or rounded rectangle (5) with border and a plain or
// gradient fill; opacities are 0..1; 0x1FFFFFFF is no colour.
void DrawBoxShape(TZVCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height, TColor BorderColor,
                  Integer BorderWidth, double BorderOpacity, TColor FillColor, TColor FillColor2,
                  Byte GradientDirection, double FillOpacity, Byte Shape, Integer CornerSize, bool AntiAlias);
