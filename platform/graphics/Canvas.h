// The class library's drawing surface: pen, brush, font, regions and TCanvas, with
// GDI's rules (exclusive right and bottom edges, line end pixel left out, pen modes,
// raster operations). The plain shapes, fills and blits are rasterised here exactly; text,
// filtered scaling and blending go through the graphics engine (GraphicsEngine.h), and raise
// EGraphicsEngine in a program that has none.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "SysTypes.h"

class TBitmap;
class TGraphic;
class TCanvas;

// ---------------------------------------------------------------------------------------------
// Enumerations, in the class library's order.
enum TPenStyle : uint8_t {
  psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate
};
enum TPenMode : uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
  pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle : uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontQuality : uint8_t {
  fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural
};
enum TFillStyle : uint8_t { fsSurface, fsBorder };
enum TCanvasOrientation : uint8_t { coLeftToRight, coRightToLeft };

// A set of font styles as a bit mask.
struct TFontStyles {
  uint8_t Bits = 0;
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> l) {
    for (auto s : l) Bits |= uint8_t(1u << s);
  }
  constexpr bool Contains(TFontStyle s) const { return (Bits >> s) & 1u; }
  constexpr void Include(TFontStyle s) { Bits |= uint8_t(1u << s); }
  constexpr void Exclude(TFontStyle s) { Bits &= uint8_t(~(1u << s)); }
  constexpr bool Empty() const { return Bits == 0; }
  bool operator==(const TFontStyles&) const = default;
};

using TFontCharset = Byte;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2,
                       SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, GB2312_CHARSET = 134,
                       CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255, GREEK_CHARSET = 161,
                       TURKISH_CHARSET = 162, HEBREW_CHARSET = 177, ARABIC_CHARSET = 178,
                       BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204, THAI_CHARSET = 222,
                       EASTEUROPE_CHARSET = 238;

// Ternary raster operations (copy modes).
using TCopyMode = Cardinal;
constexpr TCopyMode SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                    SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                    NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                    PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                    DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
constexpr TCopyMode cmBlackness = BLACKNESS, cmDstInvert = DSTINVERT, cmMergeCopy = MERGECOPY,
                    cmMergePaint = MERGEPAINT, cmNotSrcCopy = NOTSRCCOPY, cmNotSrcErase = NOTSRCERASE,
                    cmPatCopy = PATCOPY, cmPatInvert = PATINVERT, cmPatPaint = PATPAINT,
                    cmSrcAnd = SRCAND, cmSrcCopy = SRCCOPY, cmSrcErase = SRCERASE,
                    cmSrcInvert = SRCINVERT, cmSrcPaint = SRCPAINT, cmWhiteness = WHITENESS;

// Polygon fill modes and region combination modes.
constexpr Integer ALTERNATE = 1, WINDING = 2;
constexpr Integer RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr Integer NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0;
// Text flags of TextRect (a subset of ExtTextOut's options).
constexpr Integer ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_RTLREADING = 128;
// DrawText formats.
constexpr Cardinal DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
                   DT_END_ELLIPSIS = 0x8000, DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000,
                   DT_HIDEPREFIX = 0x100000;
// Graphics modes.
constexpr Integer GM_COMPATIBLE = 1, GM_ADVANCED = 2;
// Stretch modes.
constexpr Integer BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
// Text background modes.
constexpr Integer TRANSPARENT = 1, OPAQUE = 2;
// The invalid colour that a pixel read outside the surface gives.
constexpr TColor CLR_INVALID = TColor(0xFFFFFFFF);

// A 2-D affine transform in the platform's order: x' = x*eM11 + y*eM21 + eDx.
struct TXForm {
  double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool operator==(const TXForm&) const = default;
};

// ---------------------------------------------------------------------------------------------
// A region: a set of pixels kept as rows of sorted, disjoint half-open spans.
class TRegion {
 public:
  TRegion();
  TRegion(const TRegion& Other);
  TRegion& operator=(const TRegion& Other);
  ~TRegion();

  // The pixels of [Left, Right) x [Top, Bottom), corners in any order.
  static TRegion CreateRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
  // The pixels that Ellipse would cover (outline included), box corners in any order.
  static TRegion CreateEllipse(Integer Left, Integer Top, Integer Right, Integer Bottom);
  static TRegion CreateRoundRect(Integer Left, Integer Top, Integer Right, Integer Bottom,
                                 Integer CornerWidth, Integer CornerHeight);
  // The union of the rectangles [Left, Right) x [Top, Bottom), built in one pass; rectangles
  // with Right <= Left or Bottom <= Top are empty and add nothing.
  static TRegion CreateRects(const TRect* Rects, Integer Count);
  // The interior of the polygon with the given fill mode (ALTERNATE or WINDING).
  static TRegion CreatePolygon(const TPoint* Points, Integer Count, Integer FillMode);

  // Combines Source1 and Source2 with RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY
  // (Source1 only) into this region; returns the kind of the result.
  Integer Combine(const TRegion& Source1, const TRegion& Source2, Integer Mode);
  void Offset(Integer Dx, Integer Dy);
  bool Contains(Integer X, Integer Y) const;
  bool IsEmpty() const;
  TRect Bounds() const;
  // NULLREGION, SIMPLEREGION (one rectangle) or COMPLEXREGION.
  Integer Kind() const;
  bool operator==(const TRegion& Other) const;
  // The region as rectangles, each row band separately (top to bottom, left to right).
  std::vector<TRect> Rects() const;

  struct Data;
  Data& D() { return *FData; }
  const Data& D() const { return *FData; }
 private:
  std::unique_ptr<Data> FData;
};

// ---------------------------------------------------------------------------------------------
class TGraphicsObject : public TObject {
 public:
  TNotifyEvent OnChange;
 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { if (v != FColor) { FColor = v; Changed(); } }
  Integer Width() const { return FWidth; }
  void SetWidth(Integer v) { if (v < 0) v = 0; if (v != FWidth) { FWidth = v; Changed(); } }
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle v) { if (v != FStyle) { FStyle = v; Changed(); } }
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode v) { if (v != FMode) { FMode = v; Changed(); } }
  void Assign(const TPen& Source);
 private:
  TColor FColor = clBlack;
  Integer FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  // Setting a colour on a clear brush makes it solid, like the class library's brush.
  void SetColor(TColor v);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v) { if (v != FStyle) { FStyle = v; Changed(); } }
  // A pattern bitmap (not owned); while set it replaces colour and style for fills.
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* v) { FBitmap = v; Changed(); }
  void Assign(const TBrush& Source);
 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  TBitmap* FBitmap = nullptr;
};

// A logical font. Height < 0 is the character (em) height in pixels, Height > 0 the cell
// height; Size is in points at PixelsPerInch. Orientation is in tenths of a degree,
// counter-clockwise. The names of the design's fonts resolve to the free fonts that the
// project's font configuration maps them to.
class TFont : public TGraphicsObject {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { if (v != FName) { FName = v; Changed(); } }
  Integer Height() const { return FHeight; }
  void SetHeight(Integer v) { if (v != FHeight) { FHeight = v; Changed(); } }
  Integer Size() const;
  void SetSize(Integer Points);
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { if (v != FColor) { FColor = v; Changed(); } }
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v) { if (!(v == FStyle)) { FStyle = v; Changed(); } }
  Integer Orientation() const { return FOrientation; }
  void SetOrientation(Integer v) { if (v != FOrientation) { FOrientation = v; Changed(); } }
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset v) { if (v != FCharset) { FCharset = v; Changed(); } }
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch v) { if (v != FPitch) { FPitch = v; Changed(); } }
  TFontQuality Quality() const { return FQuality; }
  void SetQuality(TFontQuality v) { if (v != FQuality) { FQuality = v; Changed(); } }
  Integer PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(Integer v) { if (v > 0) FPixelsPerInch = v; }
  void Assign(const TFont& Source);
 private:
  std::string FName = "Tahoma";
  Integer FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  Integer FOrientation = 0;
  TFontCharset FCharset = DEFAULT_CHARSET;
  TFontPitch FPitch = fpDefault;
  TFontQuality FQuality = fqDefault;
  Integer FPixelsPerInch = 96;
};

// The family the font engine uses for the font, after the configured substitutions of the
// design's Windows font names ("Tahoma" gives the free font that stands in for it).
std::string ResolvedFontFamily(const TFont& Font);
// Whether that family itself has a glyph for every character of Text (no fall-back font).
bool FontHasGlyphs(const TFont& Font, const std::u16string& Text);
// The family that shows every character of Text: the font's own when it can, else the one the
// font engine falls back to for them (the font's own when none can).
std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text);

// Text metrics of the selected font, in pixels.
struct TTextMetric {
  Integer tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0,
          tmExternalLeading = 0, tmAveCharWidth = 0, tmMaxCharWidth = 0;
};

// ---------------------------------------------------------------------------------------------
// A drawing surface over a TBitmap (not owned). Coordinates are logical: the viewport
// origin and the world transform map them to the bitmap's pixels. The plain shapes support
// world transforms that only mirror or translate (as the image container's bottom-up row
// order needs); text and images honour any transform.
class TCanvas : public TObject {
 public:
  TCanvas();
  explicit TCanvas(TBitmap* Target);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBitmap* Target() const { return FTarget; }
  void SetTarget(TBitmap* Target);
  // A device-context stand-in: the canvas itself, nil-like when there is no target.
  void* Handle() const { return FTarget ? const_cast<TCanvas*>(this) : nullptr; }
  bool HandleAllocated() const { return FTarget != nullptr; }

  TPen* Pen() { return &FPen; }
  TBrush* Brush() { return &FBrush; }
  TFont* Font() { return &FFont; }
  void SetPen(const TPen& v) { FPen.Assign(v); }
  void SetBrush(const TBrush& v) { FBrush.Assign(v); }
  void SetFont(const TFont& v) { FFont.Assign(v); }

  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode v) { FCopyMode = v; }
  Integer TextFlags() const { return FTextFlags; }
  void SetTextFlags(Integer v) { FTextFlags = v; }
  TCanvasOrientation CanvasOrientation() const { return FOrientation; }
  void SetCanvasOrientation(TCanvasOrientation v) { FOrientation = v; }
  Integer PolyFillMode() const { return FPolyFillMode; }
  void SetPolyFillMode(Integer v) { FPolyFillMode = v == WINDING ? WINDING : ALTERNATE; }
  // HALFTONE scales copies with filtering; the other modes take the nearest pixel.
  Integer StretchBltMode() const { return FStretchMode; }
  void SetStretchBltMode(Integer v) { FStretchMode = v; }
  TPoint BrushOrigin() const { return FBrushOrigin; }
  void SetBrushOrigin(TPoint p) { FBrushOrigin = p; }
  // The background and text colours of blits between colour and monochrome bitmaps (a 1-bit
  // bitmap whose handle type is bmDDB): from a monochrome source, 0 bits take the destination's
  // text colour and 1 bits its background colour; into a monochrome destination, source pixels
  // of the source canvas's background colour become 1 and all others 0. Each setter returns the
  // previous value.
  TColor BkColor() const { return FBkColor; }
  TColor SetBkColor(TColor v) { TColor o = FBkColor; FBkColor = v; return o; }
  TColor TextColor() const { return FTextColor; }
  TColor SetTextColor(TColor v) { TColor o = FTextColor; FTextColor = v; return o; }

  // Lines and shapes.
  void MoveTo(Integer X, Integer Y);
  void LineTo(Integer X, Integer Y);
  void Polyline(const TPoint* Points, Integer Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), Integer(Points.size())); }
  void Polygon(const TPoint* Points, Integer Count);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), Integer(Points.size())); }
  void PolyBezier(const TPoint* Points, Integer Count);
  void Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3);
  void Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void Pie(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void Chord(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  // Fills with the brush, raster operation copy, right and bottom edges excluded.
  void FillRect(const TRect& R);
  // A one-pixel frame in the brush colour.
  void FrameRect(const TRect& R);
  // Inverts the pixels of the rectangle.
  void InvertRect(const TRect& R);
  void DrawFocusRect(const TRect& R);
  void FillRgn(const TRegion& Region);
  void FrameRgn(const TRegion& Region, Integer Width, Integer Height);
  void InvertRgn(const TRegion& Region);
  // Flood fill with the brush: fsSurface fills the area of Color, fsBorder the area up to Color.
  void FloodFill(Integer X, Integer Y, TColor Color, TFillStyle FillStyle);

  // Pixels (logical coordinates); CLR_INVALID outside the surface or clip.
  TColor Pixels(Integer X, Integer Y) const;
  void SetPixels(Integer X, Integer Y, TColor Color);

  // Text: UTF-8 and UTF-16 forms. TextOut moves the pen position to the end of the text.
  // The background of the text cell is filled with the brush unless the brush is clear.
  void TextOut(Integer X, Integer Y, const std::string& Text);
  void TextOut(Integer X, Integer Y, const std::u16string& Text);
  // Text clipped to Rect; opaque with the brush unless it is clear, with TextFlags added.
  void TextRect(const TRect& Rect, Integer X, Integer Y, const std::string& Text);
  void TextRect(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text);
  // ExtTextOut: Options from ETO_*, Rect may be nil.
  void ExtTextOut(Integer X, Integer Y, Integer Options, const TRect* Rect, const std::u16string& Text);
  // ExtTextOut of each character of Chars at its own position, in one painting: the same
  // pixels as one call per character.
  void ExtTextOutChars(const TPoint* Positions, Integer Options, const TRect* Rect, const std::u16string& Chars);
  TSize TextExtent(const std::string& Text);
  TSize TextExtent(const std::u16string& Text);
  Integer TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
  Integer TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
  Integer TextWidth(const std::u16string& Text) { return TextExtent(Text).cx; }
  Integer TextHeight(const std::u16string& Text) { return TextExtent(Text).cy; }
  TTextMetric GetTextMetrics();
  // Formatted text in Rect (DT_* flags: alignment, word breaks, tabs, '&' accelerators,
  // ellipses, clipping to Rect unless DT_NOCLIP). DT_CALCRECT only measures: Rect's right and
  // bottom become those of the text. Returns the text height. The background is opaque with a
  // solid brush, like the platform's opaque background mode.
  Integer DrawText(const std::u16string& Text, TRect& Rect, Cardinal Format);
  Integer DrawText(const std::string& Text, TRect& Rect, Cardinal Format);

  // Images. Draw and StretchDraw use CopyMode; a 32-bit bitmap whose AlphaFormat is not
  // afIgnored is blended with its alpha instead. CopyRect copies with CopyMode.
  void Draw(Integer X, Integer Y, TGraphic* Graphic);
  void Draw(Integer X, Integer Y, TGraphic* Graphic, Byte Opacity);
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);
  // BitBlt/StretchBlt with an explicit raster operation.
  void BitBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
              TCopyMode Rop);
  void StretchBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX,
                  Integer SY, Integer SW, Integer SH, TCopyMode Rop);

  // Blends the (stretched) source rectangle over the destination with a constant alpha and,
  // with SourceAlpha, the per-pixel alpha of a 32-bit source with premultiplied colours.
  void AlphaBlend(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY, Integer SW,
                  Integer SH, Byte ConstantAlpha, bool SourceAlpha);
  // Copies the source rectangle onto the parallelogram whose upper-left, upper-right and
  // lower-left corners are Points[0..2] (the source's upper-left pixel corner goes to Points[0]).
  void PlgBlt(const TPoint* Points, TCanvas* Source, Integer SX, Integer SY, Integer W, Integer H);
  // A two-colour gradient: Color1 at the left (top when Vertical) to Color2 at the right
  // (bottom) edge, system colours resolved.
  bool GradientFill(const TRect& Rect, TColor Color1, TColor Color2, bool Vertical);

  // Clipping (logical coordinates). No clip region means the whole surface.
  TRect ClipRect() const;
  bool HasClipRegion() const;
  // Replaces the clip region (nil removes it). The region is in device pixels, like GDI.
  void SelectClipRgn(const TRegion* Region);
  void IntersectClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
  void ExcludeClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
  // The current clip region in device pixels (false when there is none).
  bool GetClipRgn(TRegion& Region) const;

  // Coordinate mapping.
  TPoint ViewportOrg() const { return FViewportOrg; }
  // The origin is kept within +-2^28 so that mapped coordinates cannot overflow.
  void SetViewportOrg(Integer X, Integer Y);
  void OffsetViewportOrg(Integer Dx, Integer Dy);
  Integer GraphicsMode() const { return FGraphicsMode; }
  void SetGraphicsMode(Integer Mode);
  TXForm WorldTransform() const { return FWorld; }
  // Only in GM_ADVANCED, like the platform.
  bool SetWorldTransform(const TXForm& X);
  void ResetWorldTransform() { FWorld = TXForm{}; }
  // Logical to device pixel (the transform of the plain path).
  TPoint LogicalToDevice(TPoint P) const;

  // Saves the mapping, clip and objects; RestoreDC(-1) restores the last saved state.
  Integer SaveDC();
  bool RestoreDC(Integer Saved);

  void Lock() {}
  void Unlock() {}
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  struct Impl;
  // Called by the drawing code around every change of the surface.
  void Changing();
  void Changed();

 private:
  friend struct Impl;
  TBitmap* FTarget = nullptr;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FPenPos;
  TCopyMode FCopyMode = cmSrcCopy;
  Integer FTextFlags = 0;
  TCanvasOrientation FOrientation = coLeftToRight;
  Integer FPolyFillMode = ALTERNATE;
  Integer FStretchMode = BLACKONWHITE;
  TPoint FBrushOrigin;
  TColor FBkColor = clWhite;
  TColor FTextColor = clBlack;
  TPoint FViewportOrg;
  Integer FGraphicsMode = GM_COMPATIBLE;
  TXForm FWorld;
  std::unique_ptr<TRegion> FClip;
  struct SavedState;
  std::vector<std::unique_ptr<SavedState>> FSaved;
};

// The plain 0x00BBGGRR of a colour, as GDI takes it: system colours resolved, the top byte
// cleared (so clNone gives white and clDefault black).
inline TColor ColorToRGBValue(TColor C) { return ColorToRGB(C) & 0xFFFFFF; }
