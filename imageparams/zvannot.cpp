/*
 * Reads and writes image annotations kept as tag data, in two forms. TZVImagingAnnot parses blocks
 * into separate marks, can write them again, and turns them into layers for a view or a bitmap.
 * TZVRadudizAnnot keeps its annotation as an uninterpreted blob and passes it on as a stream. Work
 * on views, drawing and DIB conversion goes through the function slots shared by
 * GetAnnotationServices, which must be filled before use: with an empty slot, copying and drawing
 * throw, while loading and saving go on without the embedded images.
 */
#include "zvannot.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {
// The scale that text marks are brought to on loading and written with. BuildLayers divides by it,
// so a stored font height of 180 becomes 180 * 1000 / 7500 = 24.
constexpr Integer kCreationScale = 7500;
// Both headers are 12 characters long. The literal's closing zero is neither compared nor written,
// so a new header needs the same length.
constexpr char kVectorHeader[] = "RADUDIZANNOT";
constexpr char kLayersHeader[] = "ZVNVIEWANNOT";

// Appends Value as the four little-endian bytes of a signed 32-bit field.
void AppendInt32(std::vector<Byte>& Out, Integer Value) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<DWord>(Value));
  Out.insert(Out.end(), b, b + 4);
}

// The named blocks of one holder (the defaults or the current mark), by name.
using TNamedBlocks = std::map<std::string, std::vector<Byte>>;

// A block of the mark itself wins over a default of the same name; null means neither has it. The
// pointer leads into one of the maps and is good until that block is changed or removed.
const std::vector<Byte>* FindBlock(const TNamedBlocks& Mark, const TNamedBlocks& Defaults, const char* Name) {
  auto it = Mark.find(Name);
  if (it != Mark.end()) return &it->second;
  it = Defaults.find(Name);
  return it != Defaults.end() ? &it->second : nullptr;
}

std::vector<TPoint> PointsOf(const std::vector<Byte>& Block) {
  // Maximum count, count, then the points; the count is bounded by the block.
  if (Block.size() < 8) return {};
  // A 24-byte block has room for (24 - 8) / 8 = 2 points, so a count of 5 is cut to 2 and a
  // negative one to 0.
  const Int64 count = std::clamp<Int64>(static_cast<Integer>(ZVLoadLE32(Block.data() + 4)), 0,
                                        static_cast<Int64>(Block.size() - 8) / 8);
  std::vector<TPoint> points(static_cast<size_t>(count));
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {static_cast<Integer>(ZVLoadLE32(Block.data() + 8 + 8 * i)),
                 static_cast<Integer>(ZVLoadLE32(Block.data() + 12 + 8 * i))};
  return points;
}

// Builds one mark from its attributes and the blocks gathered for it, and appends it to Annot.
// LoadFromTagData calls this when the next mark begins and once more at the end of the data.
void FinishMark(TZVImagingAnnot& Annot, const std::array<Byte, zvmaSize>& Attributes, const TNamedBlocks& Mark,
                const TNamedBlocks& Defaults) {
  auto obj = std::make_unique<TZVImagingObject>();
  obj->Attributes = Attributes;
  const Integer type = obj->MarkType();
  // Also covers the call made before the first mark, when the attributes are still all zero.
  if (type < 1) return;
  if (type == 3 || type == 4) {
    if (const auto* b = FindBlock(Mark, Defaults, "OiAnoDat")) obj->Points = PointsOf(*b);
  } else if (type >= 7 && type <= 10) {
    // The block has 16 bytes in front of the text: the creation scale is at offset 8 and the text
    // length at 12.
    if (const auto* b = FindBlock(Mark, Defaults, "OiAnText"); b && b->size() >= 16) {
      Integer c = static_cast<Integer>(ZVLoadLE32(b->data() + 8));
      // A scale of 0 would divide by zero below.
      if (c == 0) c = kCreationScale;
      const Int64 length =
          std::clamp<Int64>(static_cast<Integer>(ZVLoadLE32(b->data() + 12)), 0, static_cast<Int64>(b->size() - 16));
      AnsiString text(reinterpret_cast<const char*>(b->data() + 16), static_cast<size_t>(length));
      // The stored length may include the closing zero or bytes behind it, so the text ends at the
      // first zero.
      const size_t z = text.find('\0');
      if (z != AnsiString::npos) text.resize(z);
      obj->Text = text;
      // To the creation scale of the written marks.
      const double h = std::trunc(std::trunc(1000.0 / c * obj->FontHeight()) * 7.5);
      // A height of 24 at scale 1000 becomes 24 * 7.5 = 180 at scale 7500. The clamp is needed
      // because converting a double outside the Integer range is undefined.
      obj->SetInt(zvmaFont, static_cast<Integer>(std::clamp(h, -2147483648.0, 2147483647.0)));
    }
  } else if (type == 1) {
    const auto* b = FindBlock(Mark, Defaults, "OiDIB");
    auto convert = GetAnnotationServices().DIBToBitmap;
    // The converter gets the block only after its header and size have been checked. If that
    // fails, or no converter is set, the mark is kept without an image.
    if (b && convert && IsValidPackedDIB(b->data(), static_cast<Int64>(b->size()))) {
      obj->Image = std::make_unique<TZVBitmap>();
      convert(b->data(), static_cast<Int64>(b->size()), obj->Image.get());
    }
  }
  Annot.Objects.push_back(std::move(obj));
}

// Writes one named block: type, size 12, the 8-byte name, the data size and the data.
void PutNamedBlock(std::vector<Byte>& Out, Integer Type, const char* Name, const std::vector<Byte>& Data) {
  AppendInt32(Out, Type);
  // Counts the 8 name bytes and the 4 bytes of the data size, not the data itself.
  AppendInt32(Out, 12);
  char name[8] = {};  // zero-padded, not zero-ended when the name takes all 8
  std::memcpy(name, Name, strnlen(Name, sizeof name));
  Out.insert(Out.end(), name, name + 8);
  AppendInt32(Out, static_cast<Integer>(Data.size()));
  Out.insert(Out.end(), Data.begin(), Data.end());
}

// Adds the closing zero, so "0" becomes two bytes.
std::vector<Byte> TextBytes(const AnsiString& Text) {
  std::vector<Byte> b(Text.begin(), Text.end());
  b.push_back(0);
  return b;
}

// Picks the view to work on: the one given, or else the one attached to Params. Throws Message
// when there is none, when no type check is set, or when the view is of the wrong kind.
TObject* ResolveView(TObject* View, TIOParams* Params, bool (*Is)(TObject*), const char* Message) {
  TZVAnnotationServices& s = GetAnnotationServices();
  if (View == nullptr && s.AttachedView && Params) View = s.AttachedView(Params);
  if (View == nullptr || Is == nullptr || !Is(View)) throw EZVException(Message);
  return View;
}
}  // namespace

TZVAnnotationServices& GetAnnotationServices() {
  // Created on the first call, so code that fills the slots during static initialisation can't
  // come too early.
  static TZVAnnotationServices services;
  return services;
}

// Accepts a header with its colour table and rows only if all of it lies within Length. 40 bytes
// is the smallest header read here.
bool IsValidPackedDIB(const Byte* Data, Int64 Length) {
  if (Data == nullptr || Length < 40) return false;
  const Int64 headerSize = ZVLoadLE32(Data);
  // Both are read as signed: a negative height is allowed and marks rows stored top first, while a
  // negative width is refused.
  const Int64 width = static_cast<Integer>(ZVLoadLE32(Data + 4)), height = static_cast<Integer>(ZVLoadLE32(Data + 8));
  const Integer planes = ZVLoadLE16(Data + 12), bits = ZVLoadLE16(Data + 14);
  const Integer compression = static_cast<Integer>(ZVLoadLE32(Data + 16));
  const Int64 used = ZVLoadLE32(Data + 32);
  if (headerSize < 40 || headerSize > Length || planes != 1) return false;
  if (width <= 0 || width > 1 << 20 || height == 0 || height < -(1 << 20) || height > 1 << 20) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;
  Int64 palette = 0;
  if (bits <= 8) {
    if (used > (Int64(1) << bits)) return false;
    // A used count of 0 stands for the full table: at 4 bits that is 16 entries of 4 bytes, 64
    // bytes.
    palette = 4 * (used ? used : Int64(1) << bits);
  } else {
    // The three masks of a bit-field image, then any optional colour table, precede the rows.
    palette = (compression == 3 && headerSize == 40 ? 12 : 0) + 4 * used;
  }
  const Int64 rowBytes = ZVRowLength64(static_cast<Integer>(width), bits, 32);
  // The limits above keep the product near 2^42 at most, well within 64 bits. If header and
  // palette already exceed Length, the right side is negative and the test fails.
  return rowBytes * std::abs(height) <= Length - headerSize - palette;
}

// ---------------------------------------------------------------------------------------------
// TZVImagingObject

TZVImagingObject::TZVImagingObject() = default;
TZVImagingObject::~TZVImagingObject() = default;

std::unique_ptr<TZVImagingObject> TZVImagingObject::Clone() const {
  auto c = std::make_unique<TZVImagingObject>();
  c->Attributes = Attributes;
  c->Points = Points;
  c->Text = Text;
  // The bitmap is owned by the mark, so the clone needs its own; sharing the pointer would free it
  // twice.
  if (Image) {
    c->Image = std::make_unique<TZVBitmap>();
    c->Image->Assign(Image.get());
  }
  return c;
}

Integer TZVImagingObject::GetInt(Integer Offset) const {
  return static_cast<Integer>(ZVLoadLE32(Attributes.data() + Offset));
}

void TZVImagingObject::SetInt(Integer Offset, Integer Value) {
  ZVStoreLE32(Attributes.data() + Offset, static_cast<DWord>(Value));
}

TRect TZVImagingObject::Bounds() const {
  return {GetInt(zvmaBounds), GetInt(zvmaBounds + 4), GetInt(zvmaBounds + 8), GetInt(zvmaBounds + 12)};
}

TColor TZVImagingObject::Color(Integer Which) const {
  // The bytes are stored blue, green, red, while TColor has red lowest: 10 20 30 in hex gives
  // 0x102030. Any Which other than 2 selects the first colour.
  const Byte* p = Attributes.data() + (Which == 2 ? zvmaColor2 : zvmaColor1);
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

AnsiString TZVImagingObject::FontFaceName() const {
  const char* p = reinterpret_cast<const char*>(Attributes.data() + zvmaFont + 28);
  // The name field is 32 bytes and may be full without a closing zero, hence the bounded length.
  return AnsiString(p, strnlen(p, 32));
}

// ---------------------------------------------------------------------------------------------
// TZVImagingAnnot

TZVImagingAnnot::TZVImagingAnnot() = default;
TZVImagingAnnot::~TZVImagingAnnot() = default;

void TZVImagingAnnot::Assign(const TZVImagingAnnot* Source) {
  // Must come before Clear, which would otherwise empty the source too. A null source leaves this
  // annotation empty.
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  for (const auto& obj : Source->Objects) Objects.push_back(obj->Clone());
}

// After 8 leading bytes the data is a run of blocks, each starting with a type and a size. Type 5
// opens a mark with its attributes, type 6 adds a named block to the open mark, and type 2 sets a
// default for all marks.
void TZVImagingAnnot::LoadFromTagData(const void* Data, Integer Length) {
  Clear();
  if (Data == nullptr || Length < 8) return;
  TZVBinaryReader in(static_cast<const Byte*>(Data), size_t(Length));
  in.Skip(4);
  const bool older = in.I32LE() == 0;  // named blocks carry 4 more header bytes
  TNamedBlocks defaults, mark;
  std::array<Byte, zvmaSize> attributes{};
  // Data cut short ends the walk where it ends: the reads that never fail take what is there.
  while (in.Remaining() >= 8) {
    const Integer type = in.I32LE();
    in.Skip(4);
    if (type == 2 || type == 6) {
      // The name and the data size need 12 bytes; with fewer left, the walk ends and the marks
      // read so far are kept.
      if (in.Remaining() < 12) break;
      char n[8];
      in.Take(n, 8);
      const std::string name(n, strnlen(n, 8));
      const Int64 declared = in.I32LE();
      if (older) in.TakeUpTo(nullptr, 4);
      // A data size running past the tag data is cut to what is there.
      (type == 2 ? defaults : mark)[name] = in.TakeBytes(std::clamp<Int64>(declared, 0, in.Remaining()));
    } else if (type == 5) {
      // The blocks of a mark follow its attributes, so the previous mark is complete only now. It
      // must be finished before its attributes and blocks are reset; the defaults stay.
      FinishMark(*this, attributes, mark, defaults);
      mark.clear();
      attributes.fill(0);
      in.TakeUpTo(attributes.data(), zvmaSize);
    }
  }
  // No further type 5 block follows the last mark, so it is finished here.
  FinishMark(*this, attributes, mark, defaults);
  UserChanged = false;
}

// Writes the blocks in the order LoadFromTagData expects: defaults first, then for each mark its
// attributes followed by its named blocks. Without marks the result is empty, not a bare header.
std::vector<Byte> TZVImagingAnnot::SaveToTagData() const {
  if (Objects.empty()) return {};
  std::vector<Byte> out;
  AppendInt32(out, 0);
  // A value other than 0 tells the loader that named blocks have no 4 extra header bytes.
  AppendInt32(out, 1);
  PutNamedBlock(out, 2, "OiGroup", TextBytes("0"));
  PutNamedBlock(out, 2, "OiIndex", TextBytes("1"));
  const TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  for (size_t i = 0; i < Objects.size(); ++i) {
    const TZVImagingObject& obj = *Objects[i];
    AppendInt32(out, 5);
    AppendInt32(out, zvmaSize);
    out.insert(out.end(), obj.Attributes.begin(), obj.Attributes.end());
    const Integer type = obj.MarkType();
    std::vector<Byte> data;
    if (type == 1) {
      for (Integer v : {1, 1000, settings->DefaultDpiX, settings->DefaultDpiY, settings->DefaultDpiX,
                        settings->DefaultDpiY, 0, 0})
        AppendInt32(data, v);
      // The eight values take 32 bytes; zeros fill the block up to 56.
      data.resize(56, 0);
      PutNamedBlock(out, 6, "OiAnoDat", data);
      auto toDIB = GetAnnotationServices().BitmapToDIB;
      if (obj.Image && !obj.Image->IsEmpty() && toDIB) PutNamedBlock(out, 6, "OiDIB", toDIB(obj.Image.get(), 200, 200));
    } else if (type == 3 || type == 4) {
      // The first number is the maximum count, the second the actual count, which is the one
      // PointsOf reads.
      AppendInt32(data, static_cast<Integer>(obj.Points.size()));
      AppendInt32(data, static_cast<Integer>(obj.Points.size()));
      for (const TPoint& p : obj.Points) {
        AppendInt32(data, p.X);
        AppendInt32(data, p.Y);
      }
      PutNamedBlock(out, 6, "OiAnoDat", data);
    } else if (type >= 7 && type <= 10) {
      // The scale lands at offset 8 and the length at 12, where FinishMark looks for them. The
      // length leaves out the closing zero: "abc" is written as 3 with 4 text bytes behind it.
      for (Integer v : {0, 1000, kCreationScale, static_cast<Integer>(obj.Text.size())}) AppendInt32(data, v);
      const std::vector<Byte> text = TextBytes(obj.Text);
      data.insert(data.end(), text.begin(), text.end());
      PutNamedBlock(out, 6, "OiAnText", data);
    }
    PutNamedBlock(out, 6, "OiGroup", TextBytes("0"));
    PutNamedBlock(out, 6, "OiIndex", TextBytes(std::to_string(i)));
  }
  return out;
}

// Translates marks to layers in the order of Objects. Marks of other types are skipped, so a
// layer's index need not match its mark's.
std::vector<TZVAnnotLayer> TZVImagingAnnot::BuildLayers() const {
  std::vector<TZVAnnotLayer> layers;
  for (const auto& o : Objects) {
    const TZVImagingObject& obj = *o;
    const TRect r = obj.Bounds();
    TZVAnnotLayer l;
    l.Bounds = r;
    switch (obj.MarkType()) {
      case 1:
        l.Kind = 0;
        // The layer borrows the bitmap, so the marks must outlive the layers. It is null when the
        // mark has no image.
        l.Image = obj.Image.get();
        break;
      case 3: case 4:
        l.Kind = obj.MarkType() == 3 ? 2 : 3;
        // Type 3 takes at most two points, type 4 all of them. Points are relative to the corner
        // of the bounds: with Left 100, an X of 5 becomes 105.
        for (size_t i = 0; i < obj.Points.size() && (l.Kind == 3 || i < 2); ++i)
          l.Points.push_back({r.Left + obj.Points[i].X, r.Top + obj.Points[i].Y});
        l.LineColor = obj.Color(1);
        l.LineWidth = obj.LineWidth();
        l.Transparency = obj.Highlighting() ? 127 : 255;
        break;
      case 5: case 6:
        l.Kind = 1;
        l.Shape = 4;
        if (obj.MarkType() == 5) {
          l.BorderColor = obj.Color(1);
          l.BorderWidth = obj.LineWidth();
        } else {
          l.FillColor = obj.Color(1);
        }
        if (obj.Highlighting()) l.Opacity = 0.5;
        break;
      case 7: case 8: case 9: case 10: {
        l.Kind = 4;
        // Type 10 has a filled background in the first colour and its text in the second; the
        // other text types use the first colour for the text.
        if (obj.MarkType() == 10) {
          l.FontColor = obj.Color(2);
          l.FillColor = obj.Color(1);
        } else {
          l.FontColor = obj.Color(1);
        }
        // The product is formed in 64 bits, as a large height times 1000 would overflow an
        // Integer.
        l.FontHeight = -static_cast<Integer>(static_cast<Int64>(obj.FontHeight()) * 1000 / kCreationScale);
        l.FontName = obj.FontFaceName();
        l.Bold = obj.FontWeight() >= 700;
        l.Italic = obj.FontItalic();
        l.Underline = obj.FontUnderline();
        l.StrikeOut = obj.FontStrikeOut();
        if (obj.Text.empty()) {
          ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
          l.Text = u" ";
          ZV_GCC_WARNING_ON
        } else if (GetGlobalSettings()->AnnotationTextUTF8) {
          l.Text = Utf8ToUtf16(obj.Text);
        } else {
          // Going through Byte keeps characters from 0x80 up positive: 0xE9 becomes U+00E9 and not
          // U+FFE9.
          for (char ch : obj.Text) l.Text.push_back(static_cast<char16_t>(static_cast<Byte>(ch)));  // 8-bit text
        }
        break;
      }
      default:
        continue;
    }
    layers.push_back(std::move(l));
  }
  return layers;
}

void TZVImagingAnnot::CopyToView(TObject* View) {
  TZVAnnotationServices& s = GetAnnotationServices();
  View = ResolveView(View, Parent, s.IsImageView, "Target not a TRadudizView");
  if (!s.AddLayers) throw EZVException("Target not a TRadudizView");
  s.AddLayers(View, BuildLayers());
}

void TZVImagingAnnot::DrawOnBitmap(TZVBitmap* Bitmap) {
  auto draw = GetAnnotationServices().DrawLayers;
  // A missing slot throws even for a null bitmap; with the slot set, a null bitmap is ignored.
  if (!draw) throw EZVException("Drawing annotations needs the image view");
  if (Bitmap) draw(Bitmap, BuildLayers());
}

// ---------------------------------------------------------------------------------------------
// TZVRadudizAnnot

void TZVRadudizAnnot::Assign(const TZVRadudizAnnot* Source) {
  // Unlike TZVImagingAnnot::Assign, a null source leaves the present content as it is.
  if (Source == this || Source == nullptr) return;
  Data = Source->Data;
  IsVectorForm = Source->IsVectorForm;
}

// Tells the two forms apart by the first 12 bytes. VectorForm is set only when a header matches.
bool TZVRadudizAnnot::CheckAnnotationHeader(const void* Data, Integer Length, bool& VectorForm) {
  if (Data == nullptr || Length < 12) return false;
  if (std::memcmp(Data, kVectorHeader, 12) == 0) VectorForm = true;
  else if (std::memcmp(Data, kLayersHeader, 12) == 0) VectorForm = false;
  else return false;
  return true;
}

void TZVRadudizAnnot::LoadFromTagData(const void* Data, Integer Length) {
  Clear();
  bool vector = true;
  if (!CheckAnnotationHeader(Data, Length, vector)) return;
  const Byte* p = static_cast<const Byte*>(Data);
  // The header is dropped here and put back by SaveToTagData, with IsVectorForm choosing which.
  // Unknown data leaves the annotation empty, because Clear has already run.
  this->Data.assign(p + 12, p + Length);
  IsVectorForm = vector;
}

std::vector<Byte> TZVRadudizAnnot::SaveToTagData() const {
  if (Data.empty()) return {};
  const char* header = IsVectorForm ? kVectorHeader : kLayersHeader;
  std::vector<Byte> out(header, header + 12);
  out.insert(out.end(), Data.begin(), Data.end());
  return out;
}

// Writes a 4-byte size and the blob, without the header, so the form is not recorded and
// LoadFromStream has to find it out.
void TZVRadudizAnnot::SaveToStream(TStream* Stream) const {
  std::vector<Byte> size;
  AppendInt32(size, static_cast<Integer>(Data.size()));
  Stream->WriteBuffer(size.data(), 4);
  if (!Data.empty()) Stream->WriteBuffer(Data.data(), static_cast<Int64>(Data.size()));
}

void TZVRadudizAnnot::LoadFromStream(TStream* Stream) {
  Clear();
  // In place: the stream stands right behind the annotation afterwards.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  const Int64 size = in.I32LE();
  in.Require("the annotation size");
  const Int64 left = in.Remaining();
  // Checked before any bytes are taken, so a wrong size can't lead to a huge allocation.
  if (size < 0 || size > left)
    throw EZVException("Annotation size " + std::to_string(size) + " exceeds the " + std::to_string(left) +
                       " bytes left in the stream");
  IsVectorForm = true;
  if (size == 0) return;
  Data = in.TakeBytes(size);
  in.Require("the annotation");
  if (auto count = GetAnnotationServices().LayersStreamCount) {
    TMemoryStream m;
    m.WriteBuffer(Data.data(), size);
    m.SetPosition(0);
    // The blob is tried as layers: a count above 0 makes it the layers form, anything else the
    // vector form. Without the service it stays vector.
    IsVectorForm = count(&m) <= 0;
  }
}

namespace {
// The blob's bytes as a stream at position 0.
std::unique_ptr<TMemoryStream> DataStream(const std::vector<Byte>& Data) {
  auto m = std::make_unique<TMemoryStream>();
  if (!Data.empty()) m->WriteBuffer(Data.data(), static_cast<Int64>(Data.size()));
  m->SetPosition(0);
  return m;
}
}  // namespace

Integer TZVRadudizAnnot::ObjectCount() const {
  TZVAnnotationServices& s = GetAnnotationServices();
  // Each form has its own counter. An empty blob or a missing counter gives 0 instead of an error.
  auto counter = IsVectorForm ? s.VectorObjectCount : s.LayersStreamCount;
  if (Data.empty() || !counter) return 0;
  return counter(DataStream(Data).get());
}

void TZVRadudizAnnot::CopyToVect(TObject* Vect) {
  TZVAnnotationServices& s = GetAnnotationServices();
  Vect = ResolveView(Vect, FParams, s.IsVectorView, "Target not a TRadudizVect");
  if (!s.BlobToVect) throw EZVException("Target not a TRadudizVect");
  // The stream is a temporary destroyed right after the call, so the service must read what it
  // needs before returning.
  s.BlobToVect(Vect, DataStream(Data).get(), IsVectorForm);
}

void TZVRadudizAnnot::CopyToView(TObject* View) {
  TZVAnnotationServices& s = GetAnnotationServices();
  View = ResolveView(View, FParams, s.IsImageView, "Target not a TRadudizView");
  if (!s.BlobToView) throw EZVException("Target not a TRadudizView");
  s.BlobToView(View, DataStream(Data).get(), IsVectorForm);
}

void TZVRadudizAnnot::DrawOnBitmap(TZVBitmap* Bitmap, bool Antialias) {
  auto draw = GetAnnotationServices().DrawBlob;
  if (!draw) throw EZVException("Drawing annotations needs the vector view");
  // IsVectorForm goes along because the stream holds the bare blob, without the header that would
  // tell its form.
  if (Bitmap) draw(Bitmap, DataStream(Data).get(), IsVectorForm, Antialias);
}
