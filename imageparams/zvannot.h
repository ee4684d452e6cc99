// The annotation holders of an image: Wang imaging annotations (TIFF tag 32932) and the library's
// own annotation blob (a vector-object or layers stream behind a 12-byte header). Showing and
// drawing them needs the image view, the vector view and the image processing, which live in
// higher libraries: those install TZVAnnotationServices at start-up.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>
#include "Colors.h"
#include "SysTypes.h"

class TIOParams;
class TObject;
class TStream;
class TZVBitmap;

// Offsets in the 164-byte mark-attribute record (little-endian).
constexpr Integer zvmaType = 0, zvmaBounds = 4, zvmaColor1 = 20, zvmaColor2 = 24, zvmaHighlighting = 28,
                  zvmaTransparent = 32, zvmaLineWidth = 36, zvmaFont = 48;
constexpr Integer zvmaSize = 164;

// One Wang mark: its attribute record as read, its points (relative to the mark's bounds), its
// text and its embedded image.
class TZVImagingObject {
 public:
  std::array<Byte, zvmaSize> Attributes{};
  std::vector<TPoint> Points;
  AnsiString Text;
  std::unique_ptr<TZVBitmap> Image;

  TZVImagingObject();
  ~TZVImagingObject();
  std::unique_ptr<TZVImagingObject> Clone() const;

  Integer MarkType() const { return GetInt(zvmaType); }
  TRect Bounds() const;
  // Colours 1 and 2 as platform colours (stored as blue, green, red bytes).
  TColor Color(Integer Which) const;
  bool Highlighting() const { return GetInt(zvmaHighlighting) != 0; }
  Integer LineWidth() const { return GetInt(zvmaLineWidth); }
  Integer FontHeight() const { return GetInt(zvmaFont); }
  Integer FontWeight() const { return GetInt(zvmaFont + 16); }
  bool FontItalic() const { return Attributes[zvmaFont + 20] != 0; }
  bool FontUnderline() const { return Attributes[zvmaFont + 21] != 0; }
  bool FontStrikeOut() const { return Attributes[zvmaFont + 22] != 0; }
  AnsiString FontFaceName() const;
  Integer GetInt(Integer Offset) const;
  void SetInt(Integer Offset, Integer Value);
};

// One layer to be added to an image view for a mark; the kinds are the view's (0 image, 1 shape,
// 2 line, 3 polyline, 4 text). Colours are platform colours, clNone for none.
struct TZVAnnotLayer {
  Integer Kind = 0;
  TRect Bounds;
  const TZVBitmap* Image = nullptr;  // kind 0; owned by the mark
  std::vector<TPoint> Points;        // kinds 2 and 3, in image coordinates
  Integer Shape = 4;                 // kind 1: the rectangle
  TColor LineColor = clNone, BorderColor = clNone, FillColor = clNone, FontColor = clNone;
  Integer LineWidth = 0, BorderWidth = 0;
  Integer Transparency = 255;
  double Opacity = 1.0;
  Integer FontHeight = 0;
  AnsiString FontName;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  WideString Text;
  Integer TextAlignment = 0;
};

// What the annotation holders need of higher libraries; unset entries mean the service is not
// there (the operations needing it then raise EZVException).
struct TZVAnnotationServices {
  // The view attached to the input/output component that owns Params, or nullptr.
  TObject* (*AttachedView)(TIOParams* Params) = nullptr;
  bool (*IsImageView)(TObject* View) = nullptr;
  bool (*IsVectorView)(TObject* View) = nullptr;
  // Adds the layers to an image view, then updates it.
  void (*AddLayers)(TObject* View, const std::vector<TZVAnnotLayer>& Layers) = nullptr;
  // Renders the layers over the bitmap's image into the bitmap.
  void (*DrawLayers)(TZVBitmap* Bitmap, const std::vector<TZVAnnotLayer>& Layers) = nullptr;
  // A packed device-independent bitmap (already checked to be whole) into Bitmap; and back,
  // marked with the resolution given.
  void (*DIBToBitmap)(const Byte* DIB, Int64 Length, TZVBitmap* Bitmap) = nullptr;
  std::vector<Byte> (*BitmapToDIB)(TZVBitmap* Bitmap, Integer DpiX, Integer DpiY) = nullptr;
  // The layer count of a layers stream at the position (0 when it is none); position kept.
  Integer (*LayersStreamCount)(TStream* Stream) = nullptr;
  // The object count of a vector-object stream.
  Integer (*VectorObjectCount)(TStream* Stream) = nullptr;
  // The blob (VectorForm: a vector-object stream, else a layers stream) into a vector view, into
  // an image view, or drawn onto a bitmap.
  void (*BlobToVect)(TObject* Vect, TStream* Data, bool VectorForm) = nullptr;
  void (*BlobToView)(TObject* View, TStream* Data, bool VectorForm) = nullptr;
  void (*DrawBlob)(TZVBitmap* Bitmap, TStream* Data, bool VectorForm, bool Antialias) = nullptr;
};
TZVAnnotationServices& GetAnnotationServices();

// Whether Data holds a whole packed DIB: a header of at least 40 bytes, a sane size, 1, 4, 8,
// 16, 24 or 32 bits, uncompressed or with bit fields, and its palette and rows in the length.
bool IsValidPackedDIB(const Byte* Data, Int64 Length);

class TZVImagingAnnot {
 public:
  TZVImagingAnnot();
  ~TZVImagingAnnot();
  void Clear() { Objects.clear(); }
  Integer GetCount() const { return static_cast<Integer>(Objects.size()); }
  // Deep copy of every object.
  void Assign(const TZVImagingAnnot* Source);

  // Replaces the objects by the marks of Wang tag data; every record, point list, text and
  // image is bounded by the data's length.
  void LoadFromTagData(const void* Data, Integer Length);
  // The tag data of the objects; empty when there are none.
  std::vector<Byte> SaveToTagData() const;
  // The layers showing the objects in an image view.
  std::vector<TZVAnnotLayer> BuildLayers() const;
  // Adds the objects as layers to View (nullptr: the view attached to the owner's input/output
  // component); raises EZVException "Target not a TRadudizView" for anything else.
  void CopyToView(TObject* View);
  void DrawOnBitmap(TZVBitmap* Bitmap);

  TIOParams* Parent = nullptr;
  bool UserChanged = false;
  std::vector<std::unique_ptr<TZVImagingObject>> Objects;
};

class TZVRadudizAnnot {
 public:
  explicit TZVRadudizAnnot(TIOParams* Params) : FParams(Params) {}
  void Clear() { Data.clear(); }
  bool IsEmpty() const { return Data.empty(); }
  // Copies the data and its form.
  void Assign(const TZVRadudizAnnot* Source);
  TIOParams* GetParams() const { return FParams; }

  // "RADUDIZANNOT" (vector-object stream) or "ZVNVIEWANNOT" (layers stream) in the first 12 bytes.
  static bool CheckAnnotationHeader(const void* Data, Integer Length, bool& VectorForm);
  void LoadFromTagData(const void* Data, Integer Length);
  // The header of the kept form and the data; empty when there is none.
  std::vector<Byte> SaveToTagData() const;
  // Parameter-stream form: int32 size, then the data without header. Loading raises
  // EZVException for a size the stream does not hold, and decides the form by the content.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  void CopyToVect(TObject* Vect);
  void CopyToView(TObject* View);
  void DrawOnBitmap(TZVBitmap* Bitmap, bool Antialias);
  Integer ObjectCount() const;

  std::vector<Byte> Data;    // the blob without its 12-byte header
  bool IsVectorForm = true;  // vector-object stream (true) or layers stream (false)

 private:
  TIOParams* FParams;
};
