// Pictures of the class library: TGraphic and TBitmap, a device-independent bitmap that
// keeps its own pixel rows (1, 4, 8, 15, 16, 24 or 32 bits per pixel, each row padded to a
// multiple of 32 bits) with a colour table for the 1-, 4- and 8-bit formats, and a canvas
// that draws straight into those rows.
//
// Rows are stored top-down: ScanLine(0) is the top row and ScanLine(y + 1) follows
// ScanLine(y) at RowBytes() higher addresses. Byte order of a pixel: 24 bits blue, green,
// red; 32 bits blue, green, red, fourth byte (alpha when AlphaFormat says so); 16 bits a
// little-endian word 5-6-5 (pf16bit) or x-5-5-5 (pf15bit); 1 and 4 bits pack the leftmost
// pixel into the highest bits of a byte. pfDevice and pfCustom bitmaps are stored as 32 bits.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Classes.h"
#include "Colors.h"
#include "PixelFormats.h"
#include "SysTypes.h"

enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };
enum TAlphaFormat : uint8_t { afIgnored, afDefined, afPremultiplied };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

// One colour-table entry as stored in a DIB: blue, green, red, reserved.
struct TRGBQuad {
  Byte rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};
// One logical-palette entry: red, green, blue, flags.
struct TPaletteEntry {
  Byte peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// Bits per pixel of the storage of a pixel format (pfDevice and pfCustom: 32).
Integer PixelFormatBitCount(TPixelFormat Format);
// Bytes of one row of Width pixels at BitCount bits, padded to 32 bits.
Integer BytesPerScanline(Integer Width, Integer BitCount, Integer Alignment = 32);

// A picture that can draw itself onto a canvas.
class TGraphic : public TObject {
 public:
  virtual Integer Width() const = 0;
  virtual Integer Height() const = 0;
  virtual void SetWidth(Integer Value) = 0;
  virtual void SetHeight(Integer Value) = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  // Draws the whole picture scaled into Rect (right and bottom exclusive).
  virtual void Draw(TCanvas* Canvas, const TRect& Rect) = 0;
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; if (v) Changed(); }
  TNotifyEvent OnChange;
 protected:
  virtual void Changed() {
    FModified = true;
    if (OnChange) OnChange(this);
  }
  bool FTransparent = false;
  bool FModified = false;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(Integer Width, Integer Height, TPixelFormat Format = pf24bit);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  Integer Width() const override { return FWidth; }
  Integer Height() const override { return FHeight; }
  void SetWidth(Integer Value) override { SetSize(Value, FHeight); }
  void SetHeight(Integer Value) override { SetSize(FWidth, Value); }
  // Resizes keeping the content at the top-left; new pixels are white. Raises EOutOfMemory
  // when the rows cannot be allocated and EInvalidArgument for negative sizes.
  void SetSize(Integer Width, Integer Height);

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Changes the format converting the content (to the nearest colour-table entry for the
  // palette formats, whose table becomes the format's default).
  void SetPixelFormat(TPixelFormat Value);
  Integer BitCount() const { return PixelFormatBitCount(FPixelFormat); }
  Integer RowBytes() const { return FRowBytes; }
  // A number given at creation, unique among the bitmaps of the process and unchanged by
  // resizing: what callers that seeded from the platform's bitmap handle use in its place.
  Cardinal Id() const { return FId; }
  TBitmapHandleType HandleType() const { return FHandleType; }
  void SetHandleType(TBitmapHandleType v) { FHandleType = v; }
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat v) { FAlphaFormat = v; }
  bool Monochrome() const { return FPixelFormat == pf1bit; }
  void SetMonochrome(bool v);
  TColor TransparentColor() const;
  void SetTransparentColor(TColor v) { FTransparentColor = v; FTransparentMode = tmFixed; }
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode v) { FTransparentMode = v; }

  // Row Row (0 is the top); raises ERangeError outside 0..Height-1.
  void* ScanLine(Integer Row);
  const void* ScanLine(Integer Row) const;
  // The lowest address of the pixel block (the top row here); nil when empty.
  Byte* Bits() { return FBits.empty() ? nullptr : FBits.data(); }
  const Byte* Bits() const { return FBits.empty() ? nullptr : FBits.data(); }

  // The colour table (2, 16 or 256 entries for the palette formats, else none).
  Integer ColorTableSize() const { return Integer(FColorTable.size()); }
  Integer GetDIBColorTable(Integer Start, Integer Count, TRGBQuad* Entries) const;
  Integer SetDIBColorTable(Integer Start, Integer Count, const TRGBQuad* Entries);
  Integer GetPaletteEntries(Integer Start, Integer Count, TPaletteEntry* Entries) const;
  Integer SetPaletteEntries(Integer Start, Integer Count, const TPaletteEntry* Entries);
  const std::vector<TRGBQuad>& ColorTable() const { return FColorTable; }

  // Pixel access in any format (x, y in pixels, no transform); TColor is 0x00BBGGRR.
  TColor GetPixelColor(Integer X, Integer Y) const;
  void SetPixelColor(Integer X, Integer Y, TColor Color);
  // The raw pixel value (palette index, packed word, or 0x00RRGGBB / 0xAARRGGBB).
  Cardinal GetPixelValue(Integer X, Integer Y) const;
  void SetPixelValue(Integer X, Integer Y, Cardinal Value);
  // The pixel value that stands for a colour in this format (nearest table entry for
  // palette formats).
  Cardinal ColorToPixelValue(TColor Color) const;
  TColor PixelValueToColor(Cardinal Value) const;

  TCanvas* Canvas();
  bool CanvasAllocated() const { return FCanvas != nullptr; }

  // Copies size, format, colour table, pixels and alpha format of Source (nil empties).
  void Assign(const TBitmap* Source);
  void Draw(TCanvas* Canvas, const TRect& Rect) override;
  // Releases nothing: the rows are always our own; kept for the class library's callers.
  void Dormant() {}
  void FreeImage() {}
  void Changed() override { TGraphic::Changed(); }

  // A painter that the antialiased drawing layer keeps open over the rows for a run of shapes
  // (GdiPlus.h). Whatever paints on the rows through another painter, reaches them through
  // ScanLine or the pixel accessors, or reshapes or frees them ends it first: End runs once and
  // the keeper is forgotten. Owner identifies the keeper; there is at most one.
  void KeepPainter(const void* Owner, std::function<void()> End);
  void ForgetKeptPainter(const void* Owner);
  void EndKeptPainter() const {
    if (FEndPainter) EndKeptPainterNow();
  }

 private:
  void EndKeptPainterNow() const;
  mutable const void* FPainterOwner = nullptr;
  mutable std::function<void()> FEndPainter;
  void Reallocate(Integer W, Integer H, TPixelFormat F, bool Keep);
  static Cardinal NextId();
  Cardinal FId = NextId();
  Integer FWidth = 0, FHeight = 0, FRowBytes = 0;
  TPixelFormat FPixelFormat = pfDevice;
  TBitmapHandleType FHandleType = bmDIB;
  TAlphaFormat FAlphaFormat = afIgnored;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  std::vector<Byte> FBits;
  std::vector<TRGBQuad> FColorTable;
  std::unique_ptr<TCanvas> FCanvas;
};

ZV_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

// A holder of one picture (owned), as forms and views keep wallpapers and glyphs. Files are
// read through a loader that the image input/output installs at start-up.
class TPicture : public TObject {
 public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes the picture (nil empties).
  void SetGraphic(std::unique_ptr<TGraphic> Value);
  // The picture as a bitmap: an empty bitmap replaces a picture of another kind.
  TBitmap* Bitmap();
  Integer Width() const { return FGraphic ? FGraphic->Width() : 0; }
  Integer Height() const { return FGraphic ? FGraphic->Height() : 0; }
  bool Empty() const { return !FGraphic || FGraphic->Empty(); }
  // Copies a bitmap picture; other kinds cannot be copied and leave this one empty.
  void Assign(const TPicture* Source);
  // Raises EInvalidGraphic when no loader is installed or the loader cannot read the file.
  void LoadFromFile(const std::string& FileName);

  using TFileLoader = std::function<std::unique_ptr<TGraphic>(const std::string& FileName)>;
  static void SetFileLoader(TFileLoader Loader);

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
};

// The default colour table of a palette format (black/white, the 16 standard colours, or
// 256 entries holding the 20 static colours, a 6x6x6 cube and a grey ramp).
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat Format);

// Points the font configuration library at the project's configuration (which maps the design's
// Windows font names to free fonts) unless FONTCONFIG_FILE is already set. It must run before the
// GUI application object is created; the graphics engine's start calls it.
void PrepareFontConfiguration();

// Makes sure the platform's GUI application object exists (fonts and text need it): the graphics
// engine (GraphicsEngine.h) creates one on first use when the program has none, picking the
// offscreen platform when no display is set, and installs the project's font configuration
// first. Raises EGraphicsEngine in a program without an engine.
void EnsureGraphicsApplication();

// How many fill jobs the engine's raster painter has handed to its thread pool in this process
// (0 without an engine). Small shapes are filled on the calling thread and add none; large fills
// still use the pool.
Cardinal RasterPoolJobs();
