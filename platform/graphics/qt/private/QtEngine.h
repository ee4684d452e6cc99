// Internal to platform_graphics_qt: the toolkit's implementations of the engine's calls
// (GraphicsEngine.h), one per source of this folder.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include "GraphicsEngine.h"

namespace zvqt {

// QtGraphics.cpp
void StartApplication();

// ReachableDisplay.cpp
// Windows would have no display to go to: none is named (DISPLAY, WAYLAND_DISPLAY, an empty
// value counting as none) and no toolkit platform is asked for (QT_QPA_PLATFORM), so the
// toolkit runs, or will run, on its offscreen platform. The same when the display named (or
// the X or Wayland platform asked for) cannot be reached: the toolkit would end the process
// on it.
bool NoDisplay();
// Why NoDisplay holds when a display is named: which display could not be reached and how it
// failed. Empty when none is named.
std::string NoDisplayReason();
// No display is named and no toolkit platform asked for, in the environment as it is now.
bool NoDisplayNamed();
// Why the toolkit could show no window on the display the environment names now: empty when a
// platform it would try is there, when none is named, or when a platform other than X and
// Wayland is asked for. Asked anew at each call; NoDisplay and NoDisplayReason ask once, as the
// toolkit reads the environment once.
std::string ProbeDisplays();
// Before the toolkit starts (StartApplication): sends it to its offscreen platform when no
// display is named or the one named cannot be reached.
void ChooseOffscreenWithoutDisplay();
// Once the toolkit has its own connection: lets go of the one that found the X display there
// (kept until then: an X server resets itself, or ends, when its last client leaves).
void ReleaseDisplayProbe();

// RasterThreads.cpp
Cardinal RasterPoolJobs();

// QtCanvasText.cpp
void PaintTexts(TCanvas& Canvas, const TPoint* Positions, Integer Options, const TRect* Rect,
                const std::u16string* Texts, size_t Count);
TSize TextExtent(const TFont& Font, const std::u16string& Text);
TTextMetric TextMetrics(const TFont& Font);
Integer DrawText(TCanvas& Canvas, const std::u16string& Text, TRect& Rect, Cardinal Format);
std::string ResolvedFontFamily(const TFont& Font);
std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text);
bool FontHasGlyphs(const TFont& Font, const std::u16string& Text);

// QtCanvasImages.cpp
void BlendBitmap(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap, bool Alpha, Byte Opacity);
void StretchFiltered(TCanvas& Canvas, Integer X, Integer Y, Integer W, Integer H, const TBitmap& Source, Integer SX,
                     Integer SY, Integer SW, Integer SH);
void PlgBlt(TCanvas& Canvas, const TPoint* Corners, const TBitmap& Source, Integer SX, Integer SY, Integer W,
            Integer H, bool Smooth);

// QtGdiPlus.cpp
void GpStroke(TGpGraphics& Graphics, const TGpPen& Pen, const TGpShape& Shape);
void GpFill(TGpGraphics& Graphics, const TGpBrush& Brush, const TGpShape& Shape);
void GpClear(TGpGraphics& Graphics, TGpARGB Color);
void GpDrawString(TGpGraphics& Graphics, const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                  const TGpStringFormat& Format, const TGpBrush& Brush);
bool GpMeasureString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                     const TGpStringFormat& Format, TGpRectF& Bounds);
void GpDrawImage(TGpGraphics& Graphics, const TBitmap& Image, const TGpRectF& Dest, const TGpRectF& Source,
                 bool UseAlpha);

// QtRichText.cpp
std::unique_ptr<TRichTextEngineLayout> LayoutRichText(const TRichTextDocument& Document, double Width);

}  // namespace zvqt
