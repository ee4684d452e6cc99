/*
 * Connects the program's abstract graphics engine to the Qt drawing functions in zvqt. A call made
 * through the engine interface reaches one object, whose overrides pass their arguments on
 * unchanged and hand back the result, so the drawing rules live in those functions and not here.
 * The object is created and installed while the library's globals are initialised, before main.
 * Installing it does not start the toolkit's application; that is a separate call on the engine.
 */
#include "QtGraphicsEngine.h"

#include "QtEngine.h"

namespace {

// Declares no fields of its own: what lasts between calls is held by the canvas, the graphics
// object or the zvqt side. The zvqt:: prefix in the bodies is essential, since an unqualified call
// would find the method itself and recurse.
class TQtGraphicsEngine final : public TGraphicsEngine {
 public:
  void StartApplication() override { zvqt::StartApplication(); }
  Cardinal RasterPoolJobs() const override { return zvqt::RasterPoolJobs(); }

  void PaintTexts(TCanvas& Canvas, const TPoint* Positions, Integer Options, const TRect* Rect,
                  const std::u16string* Texts, size_t Count) override {
    zvqt::PaintTexts(Canvas, Positions, Options, Rect, Texts, Count);
  }
  TSize TextExtent(const TFont& Font, const std::u16string& Text) override { return zvqt::TextExtent(Font, Text); }
  TTextMetric TextMetrics(const TFont& Font) override { return zvqt::TextMetrics(Font); }
  Integer DrawText(TCanvas& Canvas, const std::u16string& Text, TRect& Rect, Cardinal Format) override {
    return zvqt::DrawText(Canvas, Text, Rect, Format);
  }
  std::string ResolvedFontFamily(const TFont& Font) override { return zvqt::ResolvedFontFamily(Font); }
  std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text) override {
    return zvqt::FallbackFontFamily(Font, Text);
  }
  bool FontHasGlyphs(const TFont& Font, const std::u16string& Text) override {
    return zvqt::FontHasGlyphs(Font, Text);
  }

  void BlendBitmap(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap, bool Alpha, Byte Opacity) override {
    zvqt::BlendBitmap(Canvas, Rect, Bitmap, Alpha, Opacity);
  }
  void StretchFiltered(TCanvas& Canvas, Integer X, Integer Y, Integer W, Integer H, const TBitmap& Source, Integer SX,
                       Integer SY, Integer SW, Integer SH) override {
    zvqt::StretchFiltered(Canvas, X, Y, W, H, Source, SX, SY, SW, SH);
  }
  // Corners is a bare pointer without a count; three points are read from it.
  void PlgBlt(TCanvas& Canvas, const TPoint* Corners, const TBitmap& Source, Integer SX, Integer SY, Integer W,
              Integer H, bool Smooth) override {
    zvqt::PlgBlt(Canvas, Corners, Source, SX, SY, W, H, Smooth);
  }

  // Graphics is not const because painting stores a painter in it, reused for the next shape while
  // the target, the clips and the use of alpha stay the same.
  void StrokeGpShape(TGpGraphics& Graphics, const TGpPen& Pen, const TGpShape& Shape) override {
    zvqt::GpStroke(Graphics, Pen, Shape);
  }
  void FillGpShape(TGpGraphics& Graphics, const TGpBrush& Brush, const TGpShape& Shape) override {
    zvqt::GpFill(Graphics, Brush, Shape);
  }
  void ClearGpTarget(TGpGraphics& Graphics, TGpARGB Color) override { zvqt::GpClear(Graphics, Color); }
  void DrawGpString(TGpGraphics& Graphics, const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                    const TGpStringFormat& Format, const TGpBrush& Brush) override {
    zvqt::GpDrawString(Graphics, Text, Font, Layout, Format, Brush);
  }
  // Takes no graphics object, so no world transform enters the result. Empty text succeeds too,
  // with zero-sized bounds at the layout's origin.
  bool MeasureGpString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                       const TGpStringFormat& Format, TGpRectF& Bounds) override {
    return zvqt::GpMeasureString(Text, Font, Layout, Format, Bounds);
  }
  void DrawGpImage(TGpGraphics& Graphics, const TBitmap& Image, const TGpRectF& Dest, const TGpRectF& Source,
                   bool UseAlpha) override {
    zvqt::GpDrawImage(Graphics, Image, Dest, Source, UseAlpha);
  }

  // The caller owns the returned layout.
  std::unique_ptr<TRichTextEngineLayout> MakeRichTextLayout(const TRichTextDocument& Document, double Width) override {
    return zvqt::LayoutRichText(Document, Width);
  }
};

}  // namespace

// May be called again: the static is made once, and later calls install the same pointer. The
// first call runs during static initialisation, so code added here must not rely on globals of
// other files being ready.
void InstallQtGraphicsEngine() {
  // Made once and kept for the life of the process: painting may go on during the teardown.
  static TQtGraphicsEngine* const engine = new TQtGraphicsEngine;
  InstallGraphicsEngine(engine);
}

// The one registering object of this library: every program that links the library has the
// engine installed before main (the library's link options keep this object in, though nothing
// names it), so the programs that draw need no call of their own.
extern "C" const bool ZVQtGraphicsEngineLinked = (InstallQtGraphicsEngine(), true);
