// "DUZ" streams of objects (header, shared pictures, object records in a zlib stream) and the
// layers-and-objects container.
#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include "HugePages.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvbinary.h"
#include "zvlayerstream.h"
#include "zvreaderstream.h"
#include "zvscopeexit.h"
#include "zvvect.h"
#include "zvzlib.h"

// Named, not anonymous: the editor's load state holds these records.
namespace zvduzload {

// Storage for the records of a load: blocks of 2 MiB and more on huge pages, whose first touch
// costs 512 times fewer page faults than plain pages (a large drawing's records fill megabytes,
// written once and soon handed over to the editor).
template <class T>
struct THugeBlockAllocator {
  using value_type = T;
  THugeBlockAllocator() = default;
  template <class U>
  THugeBlockAllocator(const THugeBlockAllocator<U>&) {}
  T* allocate(size_t N) {
    if (N * sizeof(T) < kHugePageSize) return std::allocator<T>().allocate(N);
    // The mapped length, which freeing needs, is kept in front of the records.
    size_t length = 0;
    Byte* p = static_cast<Byte*>(AllocHugePages(kHeader + N * sizeof(T), &length));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, &length, sizeof length);
    return reinterpret_cast<T*>(p + kHeader);
  }
  void deallocate(T* P, size_t N) {
    if (N * sizeof(T) < kHugePageSize) return std::allocator<T>().deallocate(P, N);
    Byte* p = reinterpret_cast<Byte*>(P) - kHeader;
    size_t length = 0;
    std::memcpy(&length, p, sizeof length);
    FreeHugePages(p, length);
  }
  static constexpr size_t kHeader = 64;
  static_assert(kHeader % alignof(T) == 0 && kHeader >= sizeof(size_t));
  template <class U>
  bool operator==(const THugeBlockAllocator<U>&) const {
    return true;
  }
};
using TLoadedRecords = std::vector<TZVVObjectRecord, THugeBlockAllocator<TZVVObjectRecord>>;

}  // namespace zvduzload

namespace {

constexpr char kCurrentVersion = 'W';
constexpr Integer kMaxGroupDepth = 16;

[[noreturn]] void Refuse(const std::string& Why) { throw EZVException("DUZ: " + Why); }

// Records the storage is made ready for before they arrive: a count read from the stream is
// believed only this far (the records may be fewer than it says).
constexpr Integer kRecordsReservedAtMost = 16384;

// Reads or writes the fields of a stream of objects, so that one list of fields (the rows below)
// drives both directions. Reading takes Version's encoding through the bounded reader: outside
// the zlib part a count may claim no more than the bytes left, inside it (where the end is found
// by reading) storage grows piece by piece as bytes arrive. Writing writes the current version.
class TDUZIO {
 public:
  TDUZIO(TZVBinaryReader& In, char Version) : FIn(&In), V(Version) {}
  explicit TDUZIO(TStream* Out) : FOut(Out), V(kCurrentVersion) {}
  bool Writing() const { return FOut != nullptr; }
  bool From(char Version) const { return V >= Version; }
  TZVBinaryReader& In() { return *FIn; }
  TStream* Out() { return FOut; }

  void Raw(void* Data, Int64 Count, const char* Field) {
    if (FOut) {
      if (Count > 0) FOut->WriteBuffer(Data, Count);
    } else {
      FIn->Take(Data, Count);
      RequireRead(Field);
    }
  }
  void I32(Integer& X, const char* Field) {
    Byte b[4];
    ZVStoreLE32(b, uint32_t(X));
    Raw(b, 4, Field);
    if (!FOut) X = Integer(ZVLoadLE32(b));
  }
  // A byte, a flag (any byte but 0 reads as set) or a byte-sized enumeration.
  template <class T>
  void U8(T& X, const char* Field) {
    Byte b = Byte(X);
    Raw(&b, 1, Field);
    if (!FOut) X = T(b);
  }
  void F64(double& X, const char* Field) {
    Byte b[8];
    ZVStoreLE64(b, std::bit_cast<uint64_t>(X));
    Raw(b, 8, Field);
    if (!FOut) X = std::bit_cast<double>(ZVLoadLE64(b));
  }
  // A count that is never negative and, where the end is known, no more than the bytes left can
  // hold at BytesEach apiece.
  void Count(Integer& N, const char* Field, Int64 BytesEach) {
    I32(N, Field);
    if (FOut) return;
    if (N < 0) Refuse(std::string(Field) + " " + std::to_string(N) + " is negative");
    if (FIn->EndKnown() && Int64(N) * BytesEach > FIn->Remaining())
      Refuse(std::string(Field) + " " + std::to_string(N) + " is more than the stream holds");
  }
  std::vector<Byte> Counted(Integer N, Int64 BytesEach, const char* Field) {
    std::vector<Byte> b = FIn->TakeBytes(Int64(N) * BytesEach);
    RequireRead(Field);
    return b;
  }
  void Ansi(std::string& S, const char* Field) {
    Integer n = Integer(S.size());
    Count(n, Field, 1);
    if (FOut) return Raw(S.data(), n, Field);
    const std::vector<Byte> b = Counted(n, 1, Field);
    S.assign(b.begin(), b.end());
  }
  // A wide text from 'U', below it an 8-bit text widened byte for byte.
  void Wide(std::u16string& W, const char* Field) {
    if (FOut) {
      Integer n = Integer(W.size());
      I32(n, Field);
      std::vector<Byte> b(W.size() * 2);
      for (size_t i = 0; i < W.size(); ++i) ZVStoreLE16(b.data() + 2 * i, W[i]);
      return Raw(b.data(), Int64(b.size()), Field);
    }
    const Int64 each = From('U') ? 2 : 1;
    Integer n = 0;
    Count(n, Field, each);
    const std::vector<Byte> b = Counted(n, each, Field);
    W.resize(size_t(n));
    for (size_t i = 0; i < W.size(); ++i) W[i] = each == 2 ? char16_t(ZVLoadLE16(b.data() + 2 * i)) : char16_t(b[i]);
  }
  template <class TText>
  void Optional(std::optional<TText>& S, const char* Field) {
    TText s = S.value_or(TText());
    if constexpr (std::is_same_v<TText, std::string>) Ansi(s, Field);
    else Wide(s, Field);
    if (!FOut) S = std::move(s);
  }
  // A font slot: LOGFONTW from 'U', LOGFONTA below; the face name always ends in a zero.
  void Font(std::optional<TLogFontW>& F, const char* Field) {
    bool present = F.has_value();
    U8(present, Field);
    if (!present) {
      if (!FOut) F.reset();
      return;
    }
    Byte b[92] = {};
    const bool wide = From('U');
    if (FOut) {
      const Integer ints[5] = {F->lfHeight, F->lfWidth, F->lfEscapement, F->lfOrientation, F->lfWeight};
      for (int i = 0; i < 5; ++i) ZVStoreLE32(b + 4 * i, uint32_t(ints[i]));
      const Byte bytes[8] = {F->lfItalic,       F->lfUnderline,     F->lfStrikeOut, F->lfCharSet,
                             F->lfOutPrecision, F->lfClipPrecision, F->lfQuality,   F->lfPitchAndFamily};
      std::memcpy(b + 20, bytes, 8);
      for (int i = 0; i < 32; ++i) ZVStoreLE16(b + 28 + 2 * i, F->lfFaceName[i]);
      return Raw(b, 92, Field);
    }
    Raw(b, wide ? 92 : 60, Field);
    TLogFontA a;
    Integer* ints[5] = {&a.lfHeight, &a.lfWidth, &a.lfEscapement, &a.lfOrientation, &a.lfWeight};
    for (int i = 0; i < 5; ++i) *ints[i] = Integer(ZVLoadLE32(b + 4 * i));
    Byte* bytes[8] = {&a.lfItalic,       &a.lfUnderline,     &a.lfStrikeOut, &a.lfCharSet,
                      &a.lfOutPrecision, &a.lfClipPrecision, &a.lfQuality,   &a.lfPitchAndFamily};
    for (int i = 0; i < 8; ++i) *bytes[i] = b[20 + i];
    if (!wide) std::memcpy(a.lfFaceName, b + 28, 32);
    a.lfFaceName[31] = 0;
    TLogFontW w;
    LogFontAToLogFontW(a, w);
    if (wide)
      for (int i = 0; i < 32; ++i) w.lfFaceName[i] = char16_t(ZVLoadLE16(b + 28 + 2 * i));
    w.lfFaceName[31] = 0;
    F = w;
  }

  // What the rows need beside the record: the handle written before it, and, while reading, the
  // editor (for default fonts and extended objects) and the number of picture entries.
  Integer Handle = 0;
  TRadudizVect* Editor = nullptr;
  Integer Entries = 0;
  TZVVSoftShadow NoShadow;

 private:
  // Raises when a read of Field ran short.
  void RequireRead(const char* Field) const { FIn->Require<EZVException>(std::string("a DUZ file's ") + Field); }
  TZVBinaryReader* FIn = nullptr;
  TStream* FOut = nullptr;
  char V;
};

// The template's font with a height and face "Arial", for rulers and angles without one.
TLogFontW DefaultFont(TRadudizVect* Editor, Integer Height) {
  TLogFontW f = Editor->GetObjectRecord(hobjTemplate)->Font.value_or(TLogFontW{});
  f.lfHeight = Height;
  std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), u'\0');
  const char16_t arial[] = u"Arial";
  std::copy(std::begin(arial), std::end(arial), f.lfFaceName);
  return f;
}

// A picture index read from the stream; one outside its entries names no picture.
void PictureIndex(TDUZIO& IO, Integer& Index) {
  IO.I32(Index, "picture index");
  if (!IO.Writing() && (Index < 0 || Index >= IO.Entries)) Index = -1;
}

TZVVSoftShadow& Shadow(TDUZIO& IO, TZVVObjectRecord& R) {
  if (IO.Writing()) return R.SoftShadow ? *R.SoftShadow : IO.NoShadow;
  if (!R.SoftShadow) {
    R.SoftShadow = std::make_unique<TZVVSoftShadow>();
    R.SoftShadow->OffsetX = R.SoftShadow->OffsetY = 2;
  }
  return *R.SoftShadow;
}

// Count points: while reading, added one by one as their bytes arrive (inside the zlib part a
// count is not checked against what is left).
void Point(TDUZIO& IO, TZVDPoint& P, const char* Field) { IO.F64(P.X, Field), IO.F64(P.Y, Field); }
void Point(TDUZIO& IO, TPoint& P, const char* Field) { IO.I32(P.X, Field), IO.I32(P.Y, Field); }
template <class TPt>
void Points(TDUZIO& IO, std::vector<TPt>& List, Integer Count, const char* Field) {
  if (IO.Writing()) {
    for (TPt& p : List) Point(IO, p, Field);
    return;
  }
  List.clear();
  for (Integer k = 0; k < Count; ++k) Point(IO, List.emplace_back(), Field);
}

void MemoFormats(TDUZIO& IO, TZVVObjectRecord& R) {
  const size_t chars = R.Text ? R.Text->size() : 0;
  bool data = !R.MemoCharData.empty();
  if (IO.From('C')) IO.U8(data, "memo character data");
  else data = true;
  if (!IO.Writing() && data) R.MemoCharData.assign(chars, 0);
  for (size_t i = 0; data && i < chars; ++i) {
    Integer c = i < R.MemoCharData.size() ? R.MemoCharData[i] : 0;
    IO.I32(c, "memo character data");
    if (!IO.Writing()) R.MemoCharData[i] = c;
  }
  Integer f = R.MemoFormats ? Integer(R.MemoFormats->size()) : 0;
  IO.Count(f, "memo format count", 280);
  Byte b[280];
  if (IO.Writing()) {
    for (Integer k = 0; k < f; ++k) (*R.MemoFormats)[size_t(k)].ToBytes(b), IO.Raw(b, 280, "memo formats");
    return;
  }
  std::vector<TZVCharFormat> formats;
  for (Integer k = 0; k < f; ++k) {
    IO.Raw(b, 280, "memo formats");
    formats.push_back(TZVCharFormat::FromBytes(b));
    formats.back().RefCount = 0;
  }
  // The counts come from the characters, never from the file.
  for (Integer idx : R.MemoCharData) {
    if (idx < 0 || idx >= f)
      Refuse("memo format index " + std::to_string(idx) + " outside the " + std::to_string(f) + " formats");
    ++formats[size_t(idx)].RefCount;
  }
  R.MemoFormats = std::move(formats);
}

void ExtendedInstance(TDUZIO& IO, TZVVObjectRecord& R) {
  std::string name = IO.Writing() && R.Extended ? GetExtendedClassName(R.Extended.get()) : std::string();
  bool present = !name.empty();
  IO.U8(present, "extended instance");
  if (!present) return;
  IO.Ansi(name, "class name");
  if (IO.Writing()) return R.Extended->SaveToStream(IO.Out());
  std::unique_ptr<TZVVCustomObject> o = CreateExtendedObject(name);
  // Its data carries no length: without its class the rest of the stream cannot be read.
  if (!o) Refuse("extended object class \"" + name + "\" is not registered");
  o->Owner = IO.Editor;
  o->Initialize();
  TZVReaderStream data(IO.In());
  o->LoadFromStream(&data);
  R.Extended = std::move(o);
}

// One row of a record: the fields that streams of version Since onward hold, for the kinds in
// Kinds. A stream without the row leaves the record's defaults (those of a fresh record, and
// the few this reader chooses, set by the rows of version 0 that only reading runs).
using TDUZRowProc = void (*)(TDUZIO& IO, TZVVObjectRecord& R);
struct TDUZRow {
  char Since;
  uint16_t Kinds;
  TDUZRowProc Proc;
};

constexpr uint16_t Kinds(std::initializer_list<TZVVObjectKind> List) {
  uint16_t m = 0;
  for (TZVVObjectKind k : List) m = uint16_t(m | 1u << k);
  return m;
}
constexpr uint16_t kEveryKind = 0xFFFF;
constexpr uint16_t kTextKinds = Kinds({zvokText, zvokLineLabel, zvokExtended});
constexpr char kAny = '\0';

#define DUZROW(since, kinds, ...) {since, kinds, [](TDUZIO& IO, TZVVObjectRecord& R) { __VA_ARGS__; }}

// The fields every kind carries, in stream order.
const TDUZRow kCommonRows[] = {
    DUZROW('<', kEveryKind, IO.I32(IO.Handle, "handle")),
    DUZROW(kAny, kEveryKind, IO.I32(R.Left, "box"); IO.I32(R.Top, "box"); IO.I32(R.Right, "box");
           IO.I32(R.Bottom, "box")),
    DUZROW(kAny, kEveryKind, Byte kind = R.Kind; IO.U8(kind, "kind");
           if (kind > zvokExtended) Refuse("object kind " + std::to_string(kind) + " is unknown");
           R.Kind = TZVVObjectKind(kind); Shadow(IO, R)),
    DUZROW('M', kEveryKind, IO.U8(R.AspectLocked, "aspect lock")),
    DUZROW('R', kEveryKind, IO.U8(R.BlendOperation, "blend operation")),
    DUZROW('S', kEveryKind, IO.I32(R.LayerIndex, "layer index")),
    DUZROW('V', kEveryKind, IO.I32(R.Group, "group")),
    DUZROW('=', kEveryKind, TZVVSoftShadow& sh = Shadow(IO, R); IO.U8(sh.Enabled, "shadow");
           IO.F64(sh.Radius, "shadow radius"); IO.I32(sh.OffsetX, "shadow offset");
           IO.I32(sh.OffsetY, "shadow offset")),
    DUZROW('O', kEveryKind, TZVVSoftShadow& sh = Shadow(IO, R); IO.I32(sh.Intensity, "shadow intensity");
           IO.U8(sh.ShadowColor.b, "shadow colour"); IO.U8(sh.ShadowColor.g, "shadow colour");
           IO.U8(sh.ShadowColor.r, "shadow colour")),
    DUZROW(kAny, kEveryKind, IO.Optional(R.Name, "name")),
    DUZROW(kAny, kEveryKind, IO.I32(R.Tag, "tag"); IO.I32(R.Color, "colour"); IO.U8(R.PenStyle, "pen style");
           IO.I32(R.PenWidth, "pen width"); IO.I32(R.BrushColor, "brush colour");
           IO.U8(R.BrushStyle, "brush style"); IO.U8(R.Style, "style")),
    DUZROW('=', kEveryKind, IO.I32(R.Transparency, "transparency")),
    DUZROW('@', kEveryKind, IO.U8(R.Highlight, "highlight")),
    DUZROW('Q', kEveryKind, IO.U8(R.TextQuality, "text quality")),
    DUZROW('I', kEveryKind, Integer n = R.UserDataLength(); IO.Count(n, "user data length", 1);
           if (IO.Writing()) IO.Raw(R.UserData.data(), n, "user data");
           else R.UserData = IO.Counted(n, 1, "user data")),
};

// The fields of each kind, in stream order, after the common ones.
const TDUZRow kKindRows[] = {
    DUZROW(kAny, Kinds({zvokLineLabel}), IO.I32(R.LabelFillColor, "label fill");
           IO.U8(R.LabelFillStyle, "label fill style"); IO.U8(R.LabelAtEnd, "label at end")),
    DUZROW('P', Kinds({zvokLineLabel}), IO.U8(R.LabelShape, "label shape")),
    DUZROW(kAny, Kinds({zvokLine, zvokLineLabel}), IO.U8(R.StartShape, "line start"); IO.U8(R.EndShape, "line end");
           IO.I32(R.ShapeWidth, "line end width"); IO.I32(R.ShapeLength, "line end length")),
    DUZROW(kAny, Kinds({zvokArc}), IO.F64(R.ArcStart, "arc start"); IO.F64(R.ArcEnd, "arc end")),
    DUZROW(kAny, Kinds({zvokBitmap}), PictureIndex(IO, R.BitmapIndex)),
    DUZROW('B', Kinds({zvokBitmap}), IO.U8(R.BitmapBorder, "picture border")),
    DUZROW('F', Kinds({zvokBitmap}), IO.Optional(R.Text, "picture text")),
    // Texts, labels and extended objects.
    DUZROW('4', kTextKinds, IO.U8(R.TextAlign, "text alignment")),
    DUZROW('9', kTextKinds, IO.U8(R.AutoSize, "auto size")),
    DUZROW(kAny, kTextKinds, IO.Optional(R.Text, "text"); IO.Font(R.Font, "font")),
    DUZROW('?', kTextKinds, Integer p = R.PathCount(); IO.Count(p, "path count", 16);
           Points(IO, R.PathPoints, p, "path");
           if (p > 0) IO.I32(R.CharAngle, "character angle");
           if (p > 0 && IO.From('W')) IO.U8(R.FitToPath, "fit to path")),
    DUZROW('T', kTextKinds, IO.U8(R.Mirror180, "mirror")),
    // Memos.
    DUZROW(kAny, Kinds({zvokMemo}), IO.Optional(R.Text, "memo text"); IO.Font(R.Font, "memo font");
           MemoFormats(IO, R)),
    DUZROW(kAny, Kinds({zvokMemo}), IO.U8(R.SingleFormat, "single format"); IO.U8(R.AutoSize, "auto size");
           IO.I32(R.MemoLineSpacing, "line spacing"); IO.I32(R.MemoBorderColor, "border colour");
           IO.U8(R.MemoBorderStyle, "border style"); IO.U8(R.TextAlign, "text alignment");
           IO.I32(R.MemoLineHeight, "line height")),
    DUZROW('I', Kinds({zvokMemo}), IO.U8(R.MemoHasBitmap, "memo picture"); if (R.MemoHasBitmap) {
      PictureIndex(IO, R.BitmapIndex);
      if (IO.From('B')) IO.U8(R.BitmapBorder, "picture border");
    }),
    DUZROW('H', Kinds({zvokMemo}), for (double& m : R.MemoMargins) IO.F64(m, "margins")),
    DUZROW('L', Kinds({zvokMemo}), IO.U8(R.MemoTextBackStyle, "text background")),
    DUZROW('J', kEveryKind, IO.U8(R.Editable, "editable")),
    // Rulers.
    DUZROW('5', Kinds({zvokRuler}), IO.U8(R.RulerUnit, "ruler unit"); IO.U8(R.RulerType, "ruler type")),
    DUZROW('A', Kinds({zvokRuler}), IO.Font(R.Font, "ruler font")),
    DUZROW(kAny, Kinds({zvokRuler}), if (!IO.Writing() && !R.Font) R.Font = DefaultFont(IO.Editor, 12)),
    // Polylines.
    DUZROW('8', Kinds({zvokPolyline}), Integer n = R.PolyCount(); IO.Count(n, "polyline point count", 8);
           Points(IO, R.PolyPoints, n, "polyline points");
           IO.I32(R.PolyMinX, "polyline bounds"); IO.I32(R.PolyMinY, "polyline bounds");
           IO.I32(R.PolyMaxX, "polyline bounds"); IO.I32(R.PolyMaxY, "polyline bounds")),
    DUZROW(';', Kinds({zvokPolyline}), IO.U8(R.PolyClosed, "polyline closed")),
    // Angles: without stored points, the corners of the box.
    DUZROW(':', Kinds({zvokAngle}),
           for (TPoint& p : R.AnglePoints) IO.I32(p.X, "angle points"), IO.I32(p.Y, "angle points")),
    DUZROW('K', Kinds({zvokAngle}), IO.Font(R.Font, "angle font")),
    DUZROW(kAny, Kinds({zvokAngle}), if (IO.Writing()) return;
           if (!IO.From(':')) R.AnglePoints = {TPoint{R.Left, R.Top}, TPoint{R.Left, R.Bottom},
                                               TPoint{R.Right, R.Bottom}};
           if (!R.Font) R.Font = DefaultFont(IO.Editor, 10)),
    DUZROW('N', Kinds({zvokExtended}), ExtendedInstance(IO, R)),
};

#undef DUZROW

template <size_t N>
void RunRows(const TDUZRow (&Rows)[N], TDUZIO& IO, TZVVObjectRecord& R) {
  for (const TDUZRow& row : Rows)
    if ((row.Kinds >> R.Kind & 1) && IO.From(row.Since)) row.Proc(IO, R);
}

bool UsesBitmap(const TZVVObjectRecord& R) {
  return R.Kind == zvokBitmap || (R.Kind == zvokMemo && R.MemoHasBitmap);
}

void WriteRecord(TDUZIO& O, const TZVVObjectRecord& R, Integer hobj) {
  O.Handle = hobj;
  O.NoShadow = TZVVSoftShadow();
  // Writing only reads the record: the rows take it by reference for both directions.
  TZVVObjectRecord& r = const_cast<TZVVObjectRecord&>(R);
  RunRows(kCommonRows, O, r);
  // An object of no kind (one added from the untouched template) has no fields of its own, but
  // a record of kind 0 is read as a group whose member count follows the user data: written as
  // a group of no members, the stream stays readable and the object reads back as nothing,
  // which is all it showed.
  if (r.Kind == zvokNone) {
    Integer members = 0;
    O.I32(members, "group count");
  }
  RunRows(kKindRows, O, r);
}

// Reads one record into Out; a group's members are read flat in its place.
void ReadRecord(TDUZIO& I, zvduzload::TLoadedRecords& Out, Integer Depth) {
  TZVVObjectRecord r;
  InitObjectRecord(r);
  RunRows(kCommonRows, I, r);
  if (r.Kind == zvokNone) {
    Integer count = 0;
    I.Count(count, "group count", 0);
    if (I.From('J')) I.U8(r.Editable, "editable");
    if (Depth >= kMaxGroupDepth) Refuse("groups nest deeper than " + std::to_string(kMaxGroupDepth));
    for (Integer k = 0; k < count; ++k) ReadRecord(I, Out, Depth + 1);
    return;
  }
  RunRows(kKindRows, I, r);
  Out.push_back(std::move(r));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Char formats

bool TZVCharFormat::SameFormat(const TZVCharFormat& Other) const {
  Byte a[280], b[280];
  ToBytes(a);
  Other.ToBytes(b);
  return std::memcmp(a + 4, b + 4, 276) == 0;
}

void TZVCharFormat::ToBytes(Byte* Out) const {
  ZVStoreLE32(Out, uint32_t(RefCount));
  std::memcpy(Out + 4, FontName, 256);
  ZVStoreLE32(Out + 260, uint32_t(Height));
  Out[264] = Style;
  std::memcpy(Out + 265, Reserved1, 3);
  ZVStoreLE32(Out + 268, Color);
  ZVStoreLE32(Out + 272, BackColor);
  Out[276] = BrushStyle;
  Out[277] = Alignment;
  std::memcpy(Out + 278, Reserved2, 2);
}

TZVCharFormat TZVCharFormat::FromBytes(const Byte* In) {
  TZVCharFormat f;
  f.RefCount = Integer(ZVLoadLE32(In));
  std::memcpy(f.FontName, In + 4, 256);
  f.Height = Integer(ZVLoadLE32(In + 260));
  f.Style = In[264];
  std::memcpy(f.Reserved1, In + 265, 3);
  f.Color = ZVLoadLE32(In + 268);
  f.BackColor = ZVLoadLE32(In + 272);
  f.BrushStyle = In[276];
  f.Alignment = In[277];
  std::memcpy(f.Reserved2, In + 278, 2);
  return f;
}

// ---------------------------------------------------------------------------------------------
// Reading records

struct TRadudizVect::TLoaded {
  double Scale = 1.0;
  std::vector<std::unique_ptr<TZVBitmap>> Bitmaps;  // this stream's entries (null: no picture)
  zvduzload::TLoadedRecords Records;
};

void TRadudizVect::ReadObjects(TStream* Stream, char Version, TLoaded& L) {
  TZVBinaryReader headIn(Stream);
  TDUZIO head(headIn, Version);
  Integer total = 0, n = 0;
  head.I32(total, "total length");
  if (Version == '1') {
    Integer scale = 0;
    head.I32(scale, "scale");
    L.Scale = scale;
  } else {
    head.F64(L.Scale, "scale");
  }
  head.Count(n, "picture count", 4);
  for (Integer i = 0; i < n; ++i) {
    L.Bitmaps.emplace_back();
    Integer users = 0;
    head.I32(users, "picture reference count");
    if (users <= 0) continue;
    auto b = std::make_unique<TZVBitmap>();
    {
      TRadudizIO io(nullptr);
      io.AttachBitmap(b.get());
      TZVReaderStream picture(headIn);
      const bool read = Version <= '2' ? io.LoadBMPStream(&picture) : io.LoadPNGStream(&picture);
      if (!read) Refuse("picture " + std::to_string(i) + " cannot be read");
    }
    if (Version >= '7' && Version <= '<') {
      Integer len = 0;
      head.Count(len, "alpha length", 1);
      if (len > 0) {
        const std::vector<Byte> packed = head.Counted(len, 1, "alpha plane");
        std::vector<Byte> plane;
        TZVBitmap* a = b->GetAlphaChannel();
        const Int64 row = a->RowLen(), want = row * a->Height();
        Int64 got = 0;
        InflateToNewBuffer(packed.data(), len, want, plane, got, want);
        if (got < want) Refuse("alpha plane of picture " + std::to_string(i) + " is short");
        for (Integer y = 0; y < a->Height(); ++y)
          std::memcpy(a->Scanline(a->Height() - 1 - y), plane.data() + y * row, size_t(row));
      }
    }
    L.Bitmaps.back() = std::move(b);
  }
  // The records follow in a zlib stream, read through a reader of their own.
  headIn.Finish();
  TZDecompressionStream z(Stream);
  TZVBinaryReader bodyIn = TZVBinaryReader::OverForwardStream(&z);
  TDUZIO body(bodyIn, Version);
  body.Editor = this;
  body.Entries = n;
  Integer r = 0;
  body.Count(r, "record count", 0);
  L.Records.reserve(size_t(std::min(r, kRecordsReservedAtMost)));
  for (Integer k = 0; k < r; ++k) ReadRecord(body, L.Records, 0);
}

// ---------------------------------------------------------------------------------------------
// Streams of objects

namespace {
// The version letter when a stream of objects starts here, else 0; the stream goes on behind
// the magic when it was there.
char ReadMagic(TStream* Stream) {
  TZVBinaryReader r(Stream, 16);
  Byte h[4] = {};
  const bool got = r.Take(h, 4);
  r.Finish();
  return got && std::memcmp(h, "DUZ", 3) == 0 && h[3] >= '1' && h[3] <= kCurrentVersion ? char(h[3]) : 0;
}
}  // namespace

bool IsDUZStream(TStream* Stream) {
  const Int64 at = Stream->Position();
  const bool found = ReadMagic(Stream) != 0;
  Stream->SetPosition(at);
  return found;
}

void TRadudizVect::SaveObjectsToStream(TStream* Stream, Integer hobj) {
  TSavedForm form;
  BuildSavedForm(hobj, form);
  WriteSavedForm(Stream, form);
}

namespace {
// After the objects stream of a snapshot: the identities of the layers of its records.
constexpr char kLayerIdentitiesMagic[4] = {'Z', 'V', 'L', 'I'};
constexpr Integer kGUIDBytes = 16;
}  // namespace

TRadudizVect::TLayerIdentities TRadudizVect::LayerIdentities(const TSavedForm& Form) {
  TLayerIdentities ids;
  ids.reserve(Form.Handles.size());
  for (size_t i = 0; i < Form.Handles.size(); ++i) {
    if (i < Form.NoKind.size() && Form.NoKind[i]) continue;
    const TZVLayer* l = GetLayer(FHeap[size_t(Form.Handles[i])].LayerIndex);
    ids.push_back(l ? l->GUID() : TGUID{});
  }
  return ids;
}

void TRadudizVect::SaveObjectsSnapshot(TStream* Stream) {
  // The undo store's save for a snapshot of the press leaves its form to the editor.
  TSavedForm* captured = std::exchange(FCaptureForm, nullptr);
  TSavedForm local;
  TSavedForm& form = captured ? *captured : local;
  const Int64 p0 = Stream->Position();
  BuildSavedForm(hobjAll, form, captured != nullptr);
  WriteSavedForm(Stream, form);
  const TLayerIdentities ids = LayerIdentities(form);
  std::vector<Byte> out(8 + ids.size() * kGUIDBytes);
  std::memcpy(out.data(), kLayerIdentitiesMagic, 4);
  ZVStoreLE32(out.data() + 4, uint32_t(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    Byte* g = out.data() + 8 + i * kGUIDBytes;
    ZVStoreLE32(g, ids[i].D1);
    ZVStoreLE16(g + 4, ids[i].D2);
    ZVStoreLE16(g + 6, ids[i].D3);
    std::memcpy(g + 8, ids[i].D4, 8);
  }
  Stream->WriteBuffer(out.data(), Int64(out.size()));
  form.StreamSize = Stream->Position() - p0;
}

bool TRadudizVect::LoadObjectsSnapshot(TStream* Stream) {
  const Int64 p0 = Stream->Position();
  // The identities follow the objects stream, whose length its head gives; a stream without
  // them (or with a count that does not fit) binds its objects by their places as saved.
  TLayerIdentities ids;
  bool found = false;
  {
    TZVBinaryReader r(Stream, 64);
    Byte head[8] = {};
    if (r.Take(head, 8) && std::memcmp(head, "DUZ", 3) == 0) {
      // The reader counts from the stream's start here.
      const Int64 end = Integer(ZVLoadLE32(head + 4));
      Byte magic[4] = {};
      if (end > 8 && r.SeekTo(end) && r.Take(magic, 4) && std::memcmp(magic, kLayerIdentitiesMagic, 4) == 0) {
        const uint32_t n = r.U32LE();
        if (r.Ok() && n <= uint32_t(r.Remaining() / kGUIDBytes)) {
          ids.resize(n);
          for (TGUID& g : ids) {
            g.D1 = r.U32LE();
            g.D2 = r.U16LE();
            g.D3 = r.U16LE();
            r.Take(g.D4, 8);
          }
          found = r.Ok();
        }
      }
    }
    r.Finish();
  }
  Stream->SetPosition(p0);
  return LoadReboundObjects(Stream, found ? &ids : nullptr);
}

void TRadudizVect::BuildSavedForm(Integer hobj, TSavedForm& F, bool Snapshot) {
  const bool valid = hobj == hobjAll || (hobj >= 0 && FHeapExists && size_t(hobj) < FHeap.size());
  if (!valid) throw EZVException("Invalid object index");
  // A save in the middle of typing (a toolbar button, an autosave) writes what is typed so far.
  TakeEditedText();
  PackSharedBitmaps();
  F.Clock = FTouchClock;
  F.StreamSize = 0;
  if (Snapshot) {
    FTouchedList.clear();
    FTouchedListFrom = F.Clock;
  }
  // An angle short of its third point is written by none of the saves (files, undo snapshots,
  // what an application puts on the clipboard): it holds only the placeholder box.
  F.Handles.clear();
  if (hobj != hobjAll) {
    if (!UnfinishedAngle(hobj)) F.Handles.push_back(hobj);
  } else {
    F.Handles.reserve(FOrder.size());
    for (Integer h : FOrder)
      if (!UnfinishedAngle(h)) F.Handles.push_back(h);
  }
  F.Serials.clear();
  F.Serials.reserve(F.Handles.size());
  for (Integer h : F.Handles) F.Serials.push_back(KeyOf(h).Serial);
  // Each picture once, with the number of written objects that use it.
  F.Users.assign(FBitmaps.size(), 0);
  for (Integer h : F.Handles) {
    const TZVVObjectRecord& r = FHeap[size_t(h)];
    if (UsesBitmap(r) && r.BitmapIndex >= 0 && size_t(r.BitmapIndex) < F.Users.size()) ++F.Users[size_t(r.BitmapIndex)];
  }
  F.Scale = FMeasureScale;
  TMemoryStream head;
  TDUZIO out(&head);
  char magic[4] = {'D', 'U', 'Z', kCurrentVersion};
  Integer total = 0, entries = Integer(FBitmaps.size());
  double scale = FMeasureScale;
  out.Raw(magic, 4, "magic");
  out.I32(total, "total length");
  out.F64(scale, "scale");
  out.I32(entries, "picture count");
  std::unique_ptr<TRadudizIO> io;
  for (size_t i = 0; i < FBitmaps.size(); ++i) {
    const bool picture = F.Users[i] > 0 && FBitmaps[i].Bitmap;
    Integer count = picture ? F.Users[i] : 0;
    out.I32(count, "picture reference count");
    if (!picture) continue;
    if (!io) io = std::make_unique<TRadudizIO>(nullptr);
    io->AttachBitmap(FBitmaps[i].Bitmap.get());
    io->SavePNGStream(&head);
  }
  if (io) io->AttachBitmap(nullptr);
  F.Head.assign(static_cast<const char*>(head.Memory()), size_t(head.Size()));
  F.Records.SetSize(0);
  TDUZIO rec(&F.Records);
  Integer count = Integer(F.Handles.size());
  rec.I32(count, "record count");
  F.Offsets.clear();
  F.Offsets.reserve(F.Handles.size() + 1);
  for (Integer h : F.Handles) {
    F.Offsets.push_back(size_t(F.Records.Position()));
    WriteRecord(rec, FHeap[size_t(h)], h);
  }
  F.Offsets.push_back(size_t(F.Records.Position()));
  F.NoKind.clear();
  F.NoKind.reserve(F.Handles.size());
  for (Integer h : F.Handles) F.NoKind.push_back(FHeap[size_t(h)].Kind == zvokNone);
  F.DrawingAngle = DrawingAngle;
  F.PlaceOf.clear();
  F.SelfSaving.clear();
  if (!Snapshot) return;
  F.PlaceOf.assign(FHeap.size(), -1);
  for (size_t i = 0; i < F.Handles.size(); ++i) {
    const Integer h = F.Handles[i];
    F.PlaceOf[size_t(h)] = Integer(i);
    if (FHeap[size_t(h)].Kind == zvokExtended) F.SelfSaving.push_back(Integer(i));
  }
}

void TRadudizVect::WriteSavedForm(TStream* Stream, TSavedForm& F) {
  const Int64 p0 = Stream->Position();
  Stream->WriteBuffer(F.Head.data(), Int64(F.Head.size()));
  // The records go to the compressor in large blocks.
  {
    TZCompressionStream z(Stream, TCompressionLevel::clDefault);
    z.WriteBuffer(F.Records.Memory(), F.Records.Size());
    z.Finish();
  }
  const Int64 end = Stream->Position();
  Stream->SetPosition(p0 + 4);
  TDUZIO out(Stream);
  Integer total = Integer(end - p0);
  out.I32(total, "total length");
  Stream->SetPosition(end);
  F.StreamSize = end - p0;
}

bool TRadudizVect::SavedFormDiffers(const TSavedForm& Before) {
  // What a save does first: the typed text goes into its record, which counts as touched while
  // it is edited (a memo's control types into the record itself).
  TakeEditedText();
  TouchObject(EditingObject);
  // The picture list touched: its entries, their pixels or the indexes into it may differ.
  // Everything is saved again (its records uncompressed) and compared record by record. Records
  // of no kind read back as nothing: those then and now are left out on both sides, so that
  // emptying the editor (New, a load) of them alone is no change, as removing one is.
  if (FPicturesTouchedAt > Before.Clock) {
    TSavedForm now;
    BuildSavedForm(hobjAll, now);
    if (now.Head != Before.Head) return true;
    const auto next = [](const TSavedForm& F, size_t I) {
      while (I < F.Handles.size() && I < F.NoKind.size() && F.NoKind[I]) ++I;
      return I;
    };
    const Byte* was = static_cast<const Byte*>(Before.Records.Memory());
    const Byte* is = static_cast<const Byte*>(now.Records.Memory());
    size_t i = next(Before, 0), j = next(now, 0);
    for (; i < Before.Handles.size() && j < now.Handles.size(); i = next(Before, i + 1), j = next(now, j + 1)) {
      const size_t length = Before.Offsets[i + 1] - Before.Offsets[i];
      if (now.Offsets[j + 1] - now.Offsets[j] != length ||
          std::memcmp(is + now.Offsets[j], was + Before.Offsets[i], length) != 0)
        return true;
    }
    return i < Before.Handles.size() || j < now.Handles.size();
  }
  // The head: the scale; the list's length and each entry's users follow from the records.
  if (std::bit_cast<uint64_t>(FMeasureScale) != std::bit_cast<uint64_t>(Before.Scale)) return true;
  const size_t n = Before.Handles.size();
  TMemoryStream again;
  TDUZIO out(&again);
  const Byte* before = static_cast<const Byte*>(Before.Records.Memory());
  const auto noKind = [&](size_t I) { return I < Before.NoKind.size() && Before.NoKind[I]; };
  // Whether the record at place I, saved again, differs from its bytes then. A record of no kind
  // then and now reads back as nothing both times, whatever else it holds.
  const auto differs = [&](size_t I) {
    const Integer h = Before.Handles[I];
    if (noKind(I) && FHeap[size_t(h)].Kind == zvokNone) return false;
    again.SetPosition(0);
    WriteRecord(out, FHeap[size_t(h)], h);
    const size_t length = Before.Offsets[I + 1] - Before.Offsets[I];
    return size_t(again.Position()) != length || std::memcmp(again.Memory(), before + Before.Offsets[I], length) != 0;
  };
  const auto touched = [&](size_t I) { return FTouchedAt[size_t(Before.Handles[I])] > Before.Clock; };
  // The order as it was: the same objects in the same places. The touched ones, those a
  // snapshot's list names (the newest snapshot's), and the extended ones are saved again.
  if (FOrderTouchedAt <= Before.Clock && DrawingAngle == Before.DrawingAngle && !Before.PlaceOf.empty()) {
    for (const Integer i : Before.SelfSaving)
      if (differs(size_t(i))) return true;
    if (Before.Clock == FTouchedListFrom) {
      for (const Integer h : FTouchedList) {
        const Integer i = size_t(h) < Before.PlaceOf.size() ? Before.PlaceOf[size_t(h)] : -1;
        if (i >= 0 && touched(size_t(i)) && differs(size_t(i))) return true;
      }
      return false;
    }
    for (size_t i = 0; i < n; ++i)
      if (touched(i) && differs(i)) return true;
    return false;
  }
  // Objects added, removed or ordered anew since: each place is looked at. Objects of no kind
  // read back as nothing: one added or removed is no change (one given a kind, or losing its
  // kind, is seen in the places of the others).
  size_t k = 0;
  const auto skipNoKind = [&] {
    while (k < n && noKind(k)) ++k;
  };
  for (Integer h : FOrder) {
    if (UnfinishedAngle(h) || FHeap[size_t(h)].Kind == zvokNone) continue;
    // Each record starts with its handle: another handle in a place is another record.
    skipNoKind();
    if (k == n || Before.Handles[k] != h) return true;
    ++k;
  }
  skipNoKind();
  if (k != n) return true;
  // The places of no kind then may hold records removed since: only the others are looked at.
  std::vector<Integer> users(FBitmaps.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    if (noKind(i)) continue;
    const TZVVObjectRecord& r = FHeap[size_t(Before.Handles[i])];
    if (UsesBitmap(r) && r.BitmapIndex >= 0 && size_t(r.BitmapIndex) < users.size()) ++users[size_t(r.BitmapIndex)];
  }
  if (users != Before.Users) return true;
  for (size_t i = 0; i < n; ++i) {
    if (noKind(i)) continue;
    const Integer h = Before.Handles[i];
    const bool same = FSerials[size_t(h)] == Before.Serials[i] && !touched(i) && FHeap[size_t(h)].Kind != zvokExtended;
    if (!same && differs(i)) return true;
  }
  return false;
}

void TRadudizVect::SaveObjectsToFile(const std::string& FileName, Integer hobj) {
  if (FileName.empty()) return;
  TReplacingFileStream file(FileName);
  SaveObjectsToStream(&file, hobj);
  file.Commit();
}

bool TRadudizVect::LoadObjectsFromStream(TStream* Stream, bool Append) {
  return LoadReboundObjects(Stream, nullptr, Append);
}

bool TRadudizVect::LoadReboundObjects(TStream* Stream, const TLayerIdentities* Layers, bool Append) {
  const char version = ReadMagic(Stream);
  if (!version) return false;
  // Read whole before anything changes: a stream that breaks part-way leaves the editor as it was.
  TLoaded loaded;
  ReadObjects(Stream, version, loaded);
  if (Layers && Layers->size() == loaded.Records.size()) {
    zvduzload::TLoadedRecords kept;
    kept.reserve(loaded.Records.size());
    for (size_t k = 0; k < loaded.Records.size(); ++k) {
      const TGUID& g = (*Layers)[k];
      if (!GUIDsEqual(g, TGUID{})) {
        const Integer at = LayerOfIdentity(g);
        // Its layer went: so did the object, with it.
        if (at < 0) continue;
        loaded.Records[k].LayerIndex = at;
      }
      kept.push_back(std::move(loaded.Records[k]));
    }
    loaded.Records = std::move(kept);
  }
  TakeLoaded(loaded, Append);
  return true;
}

void TRadudizVect::TakeLoaded(TLoaded& L, bool Append) {
  const bool shared = FShareBitmaps;
  FShareBitmaps = true;
  std::unique_ptr<TZVBitmap> templatePicture;
  if (TZVBitmap* b = GetObjectBitmap(FTemplate.BitmapIndex)) {
    templatePicture = std::make_unique<TZVBitmap>();
    templatePicture->AssignFrom(b, false);
  }
  SetObjectBitmap(hobjTemplate, nullptr);
  auto restore = [&] {
    FShareBitmaps = shared;
    SetObjectBitmap(hobjTemplate, templatePicture.get());
  };
  const auto take = [&] {
    if (!Append) {
      const bool autoUndo = ObjAutoUndo;
      ObjAutoUndo = false;
      RemoveAllObjects();
      ObjAutoUndo = autoUndo;
    }
    const Integer base = Integer(FBitmaps.size());
    for (std::unique_ptr<TZVBitmap>& b : L.Bitmaps) FBitmaps.push_back(TZVVBitmap{std::move(b), 0});
    for (size_t k = 0; k < L.Records.size(); ++k) {
      TZVVObjectRecord& r = L.Records[k];
      if (UsesBitmap(r) && r.BitmapIndex >= 0) r.BitmapIndex += base;
      else r.BitmapIndex = -1;
      // The first takes the room of all that follow it, in one move.
      const Integer hobj = AddRecordCopy(r, this, L.Records.size() - k);
      TZVVObjectRecord& added = FHeap[size_t(hobj)];
      added.UserData = std::move(r.UserData);
      if (r.Kind == zvokBitmap) added.Text = std::move(r.Text);
      if (r.Kind == zvokMemo) added.MemoFormats = std::move(r.MemoFormats), added.MemoCharData = std::move(r.MemoCharData);
      if (added.Extended) added.Extended->Owner = this;
    }
    // Entries no object took stay as free slots.
    for (Integer i = base; i < Integer(FBitmaps.size()); ++i)
      if (FBitmaps[size_t(i)].RefCount == 0) FBitmaps[size_t(i)].Bitmap.reset();
    FMeasureScale = L.Scale;
  };
  ZVFinally(take, restore);
  ObjectsChanged();
  Update();
}

void TRadudizVect::SetMeasureScale(double Value) {
  FMeasureScale = Value;
  SetMeasureScaleX(Value);
  SetMeasureScaleY(Value);
  RefreshMeasureUnits();
}

// ---------------------------------------------------------------------------------------------
// The layers-and-objects container

namespace {
// The objects offset P read at the container's start; -1 when it lies outside start + 4 .. size.
Int64 ObjectsOffset(TStream* Stream) {
  const Int64 start = Stream->Position();
  TZVBinaryReader r(Stream, 16);
  const Int64 p = r.I32LE();
  const bool got = r.Ok();
  r.Finish();
  return got && p >= start + 4 && p <= Stream->Size() ? p : -1;
}
}  // namespace

bool IsLayersAndObjectsStream(TStream* Stream) {
  const Int64 at = Stream->Position();
  bool result = false;
  const Int64 p = ObjectsOffset(Stream);
  if (p >= 0 && IsLayersStream(Stream)) {
    Stream->SetPosition(p);
    result = IsDUZStream(Stream);
  }
  Stream->SetPosition(at);
  return result;
}

void TRadudizVect::SaveLayersAndObjectsToStream(TStream* Stream, Integer Layers) {
  const Int64 start = Stream->Position();
  TDUZIO out(Stream);
  Integer objectsAt = 0;
  out.I32(objectsAt, "objects offset");
  SaveLayersFile(Stream, Layers);
  const Int64 p = Stream->Position();
  if (p > 0x7FFFFFFF) throw EZVException("The layers are too large for a layers-and-objects file");
  Stream->SetPosition(start);
  objectsAt = Integer(p);
  out.I32(objectsAt, "objects offset");
  Stream->SetPosition(p);
  SaveObjectsToStream(Stream, hobjAll);
}

void TRadudizVect::SaveLayersAndObjectsToFile(const std::string& FileName, Integer Layers) {
  if (FileName.empty()) return;
  TReplacingFileStream file(FileName);
  SaveLayersAndObjectsToStream(&file, Layers);
  file.Commit();
}

bool TRadudizVect::LoadLayersAndObjectsFromStream(TStream* Stream) {
  const Int64 p = ObjectsOffset(Stream);
  if (p < 0 || !LoadLayersFromStream(Stream, false, nullptr)) return false;
  Stream->SetPosition(p);
  return LoadObjectsFromStream(Stream, false);
}

void TRadudizVect::FitCanvasToObjects() {
  const TRect e = GetObjectsExtent();
  TRadudizProc* proc = GetProcComponent();
  proc->ResizeCanvas(std::max(e.Right, 1), std::max(e.Bottom, 1), zvhaLeft, zvvaTop, 255);
  proc->Fill(TRGB{255, 255, 255});
  if (TZVBitmap* image = GetImageBitmap()) image->GetAlphaChannel()->Fill(0);
  Update();
}
