// PDF writer: a tree of typed PDF values that serialise themselves, and the document builder
// that numbers them as indirect objects and draws image pages.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvformats.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

class TFont;
class TStream;
class TZVBitmap;
class TIOParams;
class TZVTemporaryFileStream;
struct TZVProgressRecord;

// The one real-number form of the writer: two decimals, "." whatever the locale.
std::string PDFReal(double Value);
// Writes the bytes of Text; a short write raises (no truncated file passes as written).
void WriteStringToStream(TStream* Stream, const std::string& Text);
// Text with backspace, tab, line feed, form feed, carriage return, "(", ")" and "\" escaped.
std::string EscapePDFString(const std::string& Text);
// Prepends Ch until Text is at least Width long.
std::string PadLeftWith(const std::string& Text, Integer Width, char Ch);

class TZVPDFObject {
 public:
  virtual ~TZVPDFObject() = default;
  virtual void WriteTo(TStream* Stream) = 0;
  Integer ObjectNumber = 0;  // 0 until registered as an indirect object
  Integer StreamOffset = 0;  // where the value (or, once registered, its "obj" line) was written
  bool Shared = false;       // an owning array or dictionary leaves it alive
 protected:
  void NoteOffset(TStream* Stream);
};

class TZVPDFRefObject : public TZVPDFObject {
 public:
  TZVPDFRefObject(Integer Number, Integer Generation) : Number(Number), Generation(Generation) {}
  void WriteTo(TStream* Stream) override;
  Integer Number, Generation;
};

class TZVPDFIntegerObject : public TZVPDFObject {
 public:
  explicit TZVPDFIntegerObject(Integer Value) : Value(Value) {}
  void WriteTo(TStream* Stream) override;
  Integer Value;
};

class TZVPDFRealObject : public TZVPDFObject {
 public:
  explicit TZVPDFRealObject(double Value) : Value(Value) {}
  void WriteTo(TStream* Stream) override;
  double Value;
};

class TZVPDFBooleanObject : public TZVPDFObject {
 public:
  explicit TZVPDFBooleanObject(bool Value) : Value(Value) {}
  void WriteTo(TStream* Stream) override;
  bool Value;
};

class TZVPDFStringObject : public TZVPDFObject {
 public:
  explicit TZVPDFStringObject(std::string Text) : Text(std::move(Text)) {}
  void WriteTo(TStream* Stream) override;
  std::string Text;
};

// Bytes outside "!".."~", "#" and the delimiters are written as "#" and two hex digits, so
// every name reads back as the one written.
class TZVPDFNameObject : public TZVPDFObject {
 public:
  explicit TZVPDFNameObject(std::string Name) : Name(std::move(Name)) {}
  void WriteTo(TStream* Stream) override;
  std::string Name;
};

class TZVPDFArrayObject : public TZVPDFObject {
 public:
  TZVPDFArrayObject() = default;
  ~TZVPDFArrayObject() override;
  TZVPDFArrayObject(const TZVPDFArrayObject&) = delete;
  TZVPDFArrayObject& operator=(const TZVPDFArrayObject&) = delete;
  void WriteTo(TStream* Stream) override;
  // Takes ownership unless the item's shared flag is set.
  void Add(TZVPDFObject* Item) { Items.push_back(Item); }
  std::vector<TZVPDFObject*> Items;
};

class TZVPDFDictionaryObject : public TZVPDFObject {
 public:
  struct TEntry {
    std::string Key;
    TZVPDFObject* Value;
  };
  TZVPDFDictionaryObject() = default;
  ~TZVPDFDictionaryObject() override;
  TZVPDFDictionaryObject(const TZVPDFDictionaryObject&) = delete;
  TZVPDFDictionaryObject& operator=(const TZVPDFDictionaryObject&) = delete;
  void WriteTo(TStream* Stream) override;
  void Add(const std::string& Key, TZVPDFObject* Value);
  void Insert(size_t Position, const std::string& Key, TZVPDFObject* Value);
  // Case-insensitive; -1 when absent.
  Integer IndexOf(const std::string& Key) const;
  TZVPDFObject* Find(const std::string& Key) const;
  // Frees the old value (unless shared) and stores the new one.
  void Replace(size_t Index, TZVPDFObject* Value);
  std::vector<TEntry> Entries;
};

class TZVPDFStreamObject : public TZVPDFObject {
 public:
  TZVPDFStreamObject();
  TZVPDFStreamObject(const Byte* Bytes, Int64 Count);
  ~TZVPDFStreamObject() override;
  TZVPDFStreamObject(const TZVPDFStreamObject&) = delete;
  TZVPDFStreamObject& operator=(const TZVPDFStreamObject&) = delete;
  void WriteTo(TStream* Stream) override;
  // Moves the data into a temporary file; later appends are not written.
  void MoveDataToTempFile();
  TZVPDFDictionaryObject Dictionary;
  std::vector<Byte> Data;
 private:
  std::unique_ptr<TZVTemporaryFileStream> FTempFile;
  Int64 FTempLength = 0;
};

void AppendPDFStreamData(TZVPDFStreamObject* StreamObject, const Byte* Bytes, Int64 Count);

// The fourteen standard fonts, in the order the name test uses.
extern const char* const kPDFStandardFonts[14];

// Composes a PDF 1.4 document of pages and writes it with its cross-reference table.
// Positions are in points, origin top-left, y growing downward. Colours are TColor values,
// clZVNone meaning none; opacities run from 0 to 1. Layers draw themselves through its
// IZVPDFLayerCanvas side.
class TZVPDFBuilder : public TObject, public IZVPDFLayerCanvas {
 public:
  TZVPDFBuilder();
  ~TZVPDFBuilder() override;
  TZVPDFBuilder(const TZVPDFBuilder&) = delete;
  TZVPDFBuilder& operator=(const TZVPDFBuilder&) = delete;

  void AddObject(TZVPDFObject* Obj);
  Integer AddPage(Integer Width, Integer Height);
  TZVPDFStreamObject* GetPageContent(Integer Index) const;
  void AppendToPage(Integer Index, const std::string& Text);
  Integer AddImagePage(const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
  // One page of the paper size on which every visible layer that is no mask draws itself.
  Integer AddLayersPage(const std::vector<TZVLayer*>& Layers, TIOParams* Params, TZVProgressRecord& Progress);
  // Date 0 means now (local time).
  void SetInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
               const std::string& Keywords, const std::string& Creator, const std::string& Producer,
               double Date);
  void SaveToStream(TStream* Stream, const std::string& Title, const std::string& Author,
                    const std::string& Subject, const std::string& Keywords, const std::string& Creator,
                    const std::string& Producer, double Date);
  void AddExtGState(const std::string& Name, const std::string& Key, double Value);
  std::string GetStrokeAlphaState(double Alpha);
  std::string GetFillAlphaState(double Alpha);
  double ToPageY(double Y) const;

  // Draws Bitmap (zv1g or zv24RGB; others are converted to zv24RGB) in the box whose top-left
  // corner is (X, Y), turned by Angle degrees about its centre.
  void DrawImage(Integer Width, Integer Height, double X, double Y, const TZVBitmap& Bitmap, double Angle,
                 double Opacity, TIOParams* Params, TZVProgressRecord& Progress);
  void DrawImage(Integer Width, Integer Height, double X, double Y, TZVBitmap* Bitmap, double Angle, double Opacity,
                 TIOParams* Params, TZVProgressRecord& Progress) override;

  // One line of text whose top-left corner is (X, Y), Size points high. A base font that is not
  // one of the standard fourteen is written as Helvetica.
  void DrawTextBaseFont(const std::string& Text, const std::string& BaseFont, double X, double Y, double Size,
                        double Angle, TColor FillColor, double FillAlpha, TColor StrokeColor, double StrokeAlpha,
                        Byte RenderMode, double LineWidth);
  // The standard font nearest to Font (Times, Symbol, Courier or Helvetica, by name and style).
  void DrawText(const std::string& Text, TFont* Font, double X, double Y, double Size, double Angle,
                double Opacity) override;
  void DrawWrappedText(const TRect& Rect, const std::string& Text, double Size, TFont* Font, double Angle,
                       double Opacity) override;
  // Points[0..High]; closed and filled when Filled, else an open polyline.
  void DrawPolygonFloat(const TZVDPoint* Points, Integer High, TColor BorderColor, double BorderWidth,
                        double BorderAlpha, Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) override;
  void DrawPolygon(const TPoint* Points, Integer Count, TColor BorderColor, double BorderWidth, double BorderAlpha,
                   Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) override;
  // The ellipse inscribed in the rectangle of corners (X1, Y1) and (X2, Y2).
  void DrawEllipse(TColor BorderColor, bool Filled, double X1, double Y1, double X2, double Y2, double BorderWidth,
                   double BorderAlpha, TColor FillColor, double FillAlpha) override;
  // False when the outline could not be generated or drawn.
  bool DrawShape(Integer Shape, Integer Angle, double X1, double Y1, double X2, double Y2, TColor BorderColor,
                 double BorderWidth, double BorderAlpha, bool Filled, TColor FillColor, double FillAlpha) override;

  // Content fragments, each appended to Text.
  static void SaveGraphicsState(std::string& Text);
  static void RestoreGraphicsState(std::string& Text);
  static void Translate(std::string& Text, double X, double Y);
  static void Scale(std::string& Text, double SX, double SY);
  static void Rotate(std::string& Text, double Degrees);
  void SetFillAlpha(std::string& Text, double Alpha);
  void SetStrokeAlpha(std::string& Text, double Alpha);
  static void PaintXObject(std::string& Text, const std::string& Name);
  static void SetFillColor(std::string& Text, TColor Color);
  static void SetStrokeColor(std::string& Text, TColor Color);
  static void SetLineWidth(std::string& Text, double Width);
  static void SetLineCap(std::string& Text, Integer Cap);
  static void MoveTo(std::string& Text, double X, double Y);
  static void CurveTo(std::string& Text, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  static void AddPolyPath(std::string& Text, const TZVDPoint* Points, Integer High);
  static void ClosePath(std::string& Text);
  static void StrokePath(std::string& Text);
  static void FillStrokePath(std::string& Text);
  static void ShowText(std::string& Text, Integer FontIndex, double Size, Byte RenderMode, const std::string& Chars);

  Integer GetPageCount() const { return static_cast<Integer>(FPages.size()); }
  Integer GetObjectCount() const { return static_cast<Integer>(FObjects.size()); }
  TZVPDFDictionaryObject& Resources() { return *FResources; }
  TZVPDFDictionaryObject& Info() { return *FInfo; }

 private:
  // The resource number of a standard font, entering its resource on first use.
  Integer FontNumber(const std::string& BaseFont);
  struct TPageSize {
    double Width, Height;
  };
  std::vector<TZVPDFObject*> FObjects;
  std::vector<std::unique_ptr<TZVPDFDictionaryObject>> FPages;
  std::vector<std::unique_ptr<TZVPDFStreamObject>> FImages;
  std::vector<std::unique_ptr<TZVPDFStreamObject>> FContents;
  std::unique_ptr<TZVPDFDictionaryObject> FResources, FCatalog, FInfo;
  std::vector<std::string> FFontNames;
  Byte FStrokeStates[256] = {};
  Byte FFillStates[256] = {};
  std::vector<TPageSize> FPageSizes;
  Integer FCurrentPage = -1;
};

// Text broken into lines at blanks and line breaks inside Rect, measured in the pixels of Font
// at Size; stops at the first line that no longer fits above Rect.Bottom unless Angle is set.
void DrawPDFWrappedText(TZVPDFBuilder* Builder, const TRect& Rect, const std::string& Text, double Size,
                        TFont* Font, double Angle, double Opacity);

// The registry's writer: one image page of the paper size and margin of Params.
void WritePDFStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
extern const TZVCodecEntry kPDFCodec;
