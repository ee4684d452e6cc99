// "DUZ" streams of objects (header, shared pictures, object records in a zlib stream) and the
// layers-and-objects container.
#include <algorithm>
#include <bit>
#include <cstring>
#include "StrUtils.h"
#include "radudizio.h"
#include "zvbinary.h"
#include "zvlayerstream.h"
#include "zvvect.h"
#include "zvzlib.h"

namespace {

constexpr char kCurrentVersion = 'W';
constexpr Integer kMaxGroupDepth = 16;
constexpr Int64 kReadPiece = 65536;

[[noreturn]] void Refuse(const std::string& Why) { throw EZVException("DUZ: " + Why); }

// Reads the fields of a stream of objects. Outside the zlib part (Bounded) a count may claim no
// more than the bytes left; inside it, storage grows piece by piece as bytes arrive.
class TDUZIn {
 public:
  TDUZIn(TStream* Stream, bool Bounded, char Version) : FS(Stream), FBounded(Bounded), V(Version) {}
  TStream* Stream() const { return FS; }
  bool From(char Version) const { return V >= Version; }

  void Take(void* Out, Int64 Count, const char* Field) {
    if (Count > 0 && FS->Read(Out, Count) != Count) Refuse(std::string("the stream ends inside ") + Field);
  }
  Integer I32(const char* Field) {
    Byte b[4];
    Take(b, 4, Field);
    return Integer(ZVLoadLE32(b));
  }
  Byte U8(const char* Field) {
    Byte b = 0;
    Take(&b, 1, Field);
    return b;
  }
  bool Bool(const char* Field) { return U8(Field) != 0; }
  double F64(const char* Field) {
    Byte b[8];
    Take(b, 8, Field);
    return std::bit_cast<double>(ZVLoadLE64(b));
  }
  // A count that is never negative and, outside the zlib part, no more than the bytes left can
  // hold at BytesEach apiece.
  Integer Count(const char* Field, Int64 BytesEach) {
    const Integer n = I32(Field);
    if (n < 0) Refuse(std::string(Field) + " " + std::to_string(n) + " is negative");
    if (FBounded && Int64(n) * BytesEach > FS->Size() - FS->Position())
      Refuse(std::string(Field) + " " + std::to_string(n) + " is more than the stream holds");
    return n;
  }
  // Count units of T, read piece by piece.
  template <class TOut>
  void Units(TOut& Out, Integer Count, const char* Field) {
    using T = typename TOut::value_type;
    Out.clear();
    for (Int64 left = Count; left > 0;) {
      const Int64 piece = std::min(left, kReadPiece);
      const size_t at = Out.size();
      Out.resize(at + size_t(piece));
      Take(Out.data() + at, piece * Int64(sizeof(T)), Field);
      left -= piece;
    }
    if constexpr (std::endian::native == std::endian::big && sizeof(T) == 2)
      for (auto& u : Out) u = T(ZVLoadLE16(reinterpret_cast<const Byte*>(&u)));
  }
  std::string Ansi(const char* Field) {
    std::string s;
    Units(s, Count(Field, 1), Field);
    return s;
  }
  // A wide text from 'U', below it an 8-bit text widened byte for byte.
  std::u16string Wide(const char* Field) {
    std::u16string w;
    if (From('U')) {
      Units(w, Count(Field, 2), Field);
      return w;
    }
    const std::string s = Ansi(Field);
    w.reserve(s.size());
    for (char c : s) w.push_back(char16_t(Byte(c)));
    return w;
  }
  // A font slot: LOGFONTW from 'U', LOGFONTA below; the face name always ends in a zero.
  std::optional<TLogFontW> Font(const char* Field) {
    if (!Bool(Field)) return std::nullopt;
    Byte b[92];
    const bool wide = From('U');
    Take(b, wide ? 92 : 60, Field);
    TLogFontW w;
    TLogFontA a;
    Integer* ints[5] = {&a.lfHeight, &a.lfWidth, &a.lfEscapement, &a.lfOrientation, &a.lfWeight};
    for (int i = 0; i < 5; ++i) *ints[i] = Integer(ZVLoadLE32(b + 4 * i));
    Byte* bytes[8] = {&a.lfItalic,       &a.lfUnderline,     &a.lfStrikeOut, &a.lfCharSet,
                      &a.lfOutPrecision, &a.lfClipPrecision, &a.lfQuality,   &a.lfPitchAndFamily};
    for (int i = 0; i < 8; ++i) *bytes[i] = b[20 + i];
    if (!wide) {
      std::memcpy(a.lfFaceName, b + 28, 32);
      a.lfFaceName[31] = 0;
      LogFontAToLogFontW(a, w);
    } else {
      LogFontAToLogFontW(TLogFontA{a.lfHeight, a.lfWidth, a.lfEscapement, a.lfOrientation, a.lfWeight, a.lfItalic,
                                   a.lfUnderline, a.lfStrikeOut, a.lfCharSet, a.lfOutPrecision, a.lfClipPrecision,
                                   a.lfQuality, a.lfPitchAndFamily},
                         w);
      for (int i = 0; i < 32; ++i) w.lfFaceName[i] = char16_t(ZVLoadLE16(b + 28 + 2 * i));
    }
    w.lfFaceName[31] = 0;
    return w;
  }

 private:
  TStream* FS;
  bool FBounded;
  char V;
};

// A read-ahead in front of the decompression stream: records are read a few bytes at a time,
// and each read of the zlib stream itself runs the inflater. Extended objects read their own
// data through it too.
class TReadAhead : public TStream {
 public:
  explicit TReadAhead(TStream* Source) : FSource(Source), FBuf(size_t(kReadPiece)) {}
  Int64 Read(void* Buffer, Int64 Count) override {
    Byte* out = static_cast<Byte*>(Buffer);
    Int64 done = 0;
    while (done < Count) {
      if (FAt == FEnd) {
        FAt = 0;
        FEnd = FSource->Read(FBuf.data(), Int64(FBuf.size()));
        if (FEnd <= 0) {
          FEnd = 0;
          break;
        }
      }
      const Int64 n = std::min(Count - done, FEnd - FAt);
      std::memcpy(out + done, FBuf.data() + FAt, size_t(n));
      FAt += n, done += n, FPos += n;
    }
    return done;
  }
  Int64 Write(const void*, Int64) override { throw EZVException("DUZ: the objects part is read-only"); }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    if (Origin == soCurrent && Offset == 0) return FPos;
    throw EZVException("DUZ: the objects part reads forward only");
  }

 private:
  TStream* FSource;
  std::vector<Byte> FBuf;
  Int64 FAt = 0, FEnd = 0, FPos = 0;
};

// Writes the fields of a stream of objects.
class TDUZOut {
 public:
  explicit TDUZOut(TStream* Stream) : FS(Stream) {}
  void I32(Integer Value) {
    Byte b[4];
    ZVStoreLE32(b, uint32_t(Value));
    FS->WriteBuffer(b, 4);
  }
  void U8(Byte Value) { FS->WriteBuffer(&Value, 1); }
  void Bool(bool Value) { U8(Value ? 1 : 0); }
  void F64(double Value) {
    Byte b[8];
    ZVStoreLE64(b, std::bit_cast<uint64_t>(Value));
    FS->WriteBuffer(b, 8);
  }
  void Ansi(const std::string& S) {
    I32(Integer(S.size()));
    FS->WriteBuffer(S.data(), Int64(S.size()));
  }
  void Wide(const std::u16string& W) {
    I32(Integer(W.size()));
    std::vector<Byte> b(W.size() * 2);
    for (size_t i = 0; i < W.size(); ++i) ZVStoreLE16(b.data() + 2 * i, W[i]);
    FS->WriteBuffer(b.data(), Int64(b.size()));
  }
  void Font(const std::optional<TLogFontW>& F) {
    Bool(F.has_value());
    if (!F) return;
    Byte b[92] = {};
    const Integer ints[5] = {F->lfHeight, F->lfWidth, F->lfEscapement, F->lfOrientation, F->lfWeight};
    for (int i = 0; i < 5; ++i) ZVStoreLE32(b + 4 * i, uint32_t(ints[i]));
    const Byte bytes[8] = {F->lfItalic,       F->lfUnderline,     F->lfStrikeOut, F->lfCharSet,
                           F->lfOutPrecision, F->lfClipPrecision, F->lfQuality,   F->lfPitchAndFamily};
    std::memcpy(b + 20, bytes, 8);
    for (int i = 0; i < 32; ++i) ZVStoreLE16(b + 28 + 2 * i, F->lfFaceName[i]);
    FS->WriteBuffer(b, 92);
  }
  void Raw(const void* Data, Int64 Count) {
    if (Count > 0) FS->WriteBuffer(Data, Count);
  }
  TStream* Stream() const { return FS; }
  void Rgb(const TRGB& C) {
    const Byte b[3] = {C.b, C.g, C.r};
    FS->WriteBuffer(b, 3);
  }

 private:
  TStream* FS;
};

bool UsesBitmap(const TZVVObjectRecord& R) {
  return R.Kind == zvokBitmap || (R.Kind == zvokMemo && R.MemoHasBitmap);
}
bool HasTextFields(TZVVObjectKind K) { return K == zvokText || K == zvokLineLabel || K == zvokExtended; }

// The fields every kind carries (1 to 20).
void WriteCommon(TDUZOut& O, const TZVVObjectRecord& R, Integer hobj) {
  O.I32(hobj);
  O.I32(R.Left), O.I32(R.Top), O.I32(R.Right), O.I32(R.Bottom);
  O.U8(R.Kind), O.Bool(R.AspectLocked), O.U8(R.BlendOperation);
  O.I32(R.LayerIndex), O.I32(R.Group);
  const TZVVSoftShadow none;
  const TZVVSoftShadow& sh = R.SoftShadow ? *R.SoftShadow : none;
  O.Bool(sh.Enabled), O.F64(sh.Radius), O.I32(sh.OffsetX), O.I32(sh.OffsetY), O.I32(sh.Intensity);
  O.Rgb(sh.ShadowColor);
  O.Ansi(R.Name.value_or(std::string()));
  O.I32(R.Tag), O.I32(R.Color), O.U8(R.PenStyle), O.I32(R.PenWidth), O.I32(R.BrushColor), O.U8(R.BrushStyle);
  O.U8(R.Style), O.I32(R.Transparency), O.Bool(R.Highlight), O.U8(R.TextQuality);
  O.I32(R.UserDataLength());
  O.Raw(R.UserData.data(), Int64(R.UserData.size()));
}

void WriteMemo(TDUZOut& O, const TZVVObjectRecord& R) {
  const std::u16string text = R.Text.value_or(std::u16string());
  O.Wide(text);
  O.Font(R.Font);
  const bool data = !R.MemoCharData.empty();
  O.Bool(data);
  for (size_t i = 0; data && i < text.size(); ++i) O.I32(i < R.MemoCharData.size() ? R.MemoCharData[i] : 0);
  const size_t f = R.MemoFormats ? R.MemoFormats->size() : 0;
  O.I32(Integer(f));
  Byte b[280];
  for (size_t i = 0; i < f; ++i) {
    (*R.MemoFormats)[i].ToBytes(b);
    O.Raw(b, 280);
  }
  O.Bool(R.SingleFormat), O.Bool(R.AutoSize), O.I32(R.MemoLineSpacing), O.I32(R.MemoBorderColor);
  O.U8(R.MemoBorderStyle), O.U8(R.TextAlign), O.I32(R.MemoLineHeight), O.Bool(R.MemoHasBitmap);
  if (R.MemoHasBitmap) O.I32(R.BitmapIndex), O.Bool(R.BitmapBorder);
  for (double m : R.MemoMargins) O.F64(m);
  O.U8(R.MemoTextBackStyle);
}

void WriteRecord(TDUZOut& O, const TZVVObjectRecord& R, Integer hobj) {
  WriteCommon(O, R, hobj);
  if (R.Kind == zvokLineLabel)
    O.I32(R.LabelFillColor), O.U8(R.LabelFillStyle), O.Bool(R.LabelAtEnd), O.U8(R.LabelShape);
  if (R.Kind == zvokLine || R.Kind == zvokLineLabel)
    O.U8(R.StartShape), O.U8(R.EndShape), O.I32(R.ShapeWidth), O.I32(R.ShapeLength);
  if (R.Kind == zvokArc) O.F64(R.ArcStart), O.F64(R.ArcEnd);
  if (R.Kind == zvokBitmap) O.I32(R.BitmapIndex), O.Bool(R.BitmapBorder), O.Wide(R.Text.value_or(std::u16string()));
  if (HasTextFields(R.Kind)) {
    O.U8(R.TextAlign), O.Bool(R.AutoSize), O.Wide(R.Text.value_or(std::u16string())), O.Font(R.Font);
    O.I32(R.PathCount());
    for (const TZVDPoint& p : R.PathPoints) O.F64(p.X), O.F64(p.Y);
    if (!R.PathPoints.empty()) O.I32(R.CharAngle), O.Bool(R.FitToPath);
    O.Bool(R.Mirror180);
  }
  if (R.Kind == zvokMemo) WriteMemo(O, R);
  O.Bool(R.Editable);
  if (R.Kind == zvokRuler) O.U8(R.RulerUnit), O.U8(R.RulerType), O.Font(R.Font);
  if (R.Kind == zvokPolyline) {
    O.I32(R.PolyCount());
    for (const TPoint& p : R.PolyPoints) O.I32(p.X), O.I32(p.Y);
    O.I32(R.PolyMinX), O.I32(R.PolyMinY), O.I32(R.PolyMaxX), O.I32(R.PolyMaxY), O.Bool(R.PolyClosed);
  }
  if (R.Kind == zvokAngle) {
    for (const TPoint& p : R.AnglePoints) O.I32(p.X), O.I32(p.Y);
    O.Font(R.Font);
  }
  if (R.Kind == zvokExtended) {
    const std::string name = R.Extended ? GetExtendedClassName(R.Extended.get()) : std::string();
    O.Bool(!name.empty());
    if (!name.empty()) {
      O.Ansi(name);
      R.Extended->SaveToStream(O.Stream());
    }
  }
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
  std::vector<TZVVObjectRecord> Records;
};

namespace {

struct TRecordReader {
  TDUZIn& I;
  TRadudizVect* Editor;
  std::vector<TZVVObjectRecord>& Out;
  Integer Entries;

  // The template's font with a height and face "Arial", for rulers and angles without one.
  TLogFontW DefaultFont(Integer Height) {
    TLogFontW f = Editor->GetObjectRecord(hobjTemplate)->Font.value_or(TLogFontW{});
    f.lfHeight = Height;
    std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), u'\0');
    const char16_t arial[] = u"Arial";
    std::copy(std::begin(arial), std::end(arial), f.lfFaceName);
    return f;
  }
  Integer Index(Integer Value) { return Value >= 0 && Value < Entries ? Value : -1; }

  void Common(TZVVObjectRecord& R) {
    if (I.From('<')) I.I32("handle");
    R.Left = I.I32("box"), R.Top = I.I32("box"), R.Right = I.I32("box"), R.Bottom = I.I32("box");
    const Byte kind = I.U8("kind");
    if (kind > zvokExtended) Refuse("object kind " + std::to_string(kind) + " is unknown");
    R.Kind = TZVVObjectKind(kind);
    R.AspectLocked = I.From('M') && I.Bool("aspect lock");
    R.BlendOperation = I.From('R') ? I.U8("blend operation") : 0;
    R.LayerIndex = I.From('S') ? I.I32("layer index") : 0;
    R.Group = I.From('V') ? I.I32("group") : 0;
    R.SoftShadow = std::make_unique<TZVVSoftShadow>();
    TZVVSoftShadow& sh = *R.SoftShadow;
    sh.OffsetX = sh.OffsetY = 2;
    if (I.From('=')) {
      sh.Enabled = I.Bool("shadow"), sh.Radius = I.F64("shadow radius");
      sh.OffsetX = I.I32("shadow offset"), sh.OffsetY = I.I32("shadow offset");
    }
    if (I.From('O')) {
      sh.Intensity = I.I32("shadow intensity");
      I.Take(&sh.ShadowColor.b, 1, "shadow colour"), I.Take(&sh.ShadowColor.g, 1, "shadow colour");
      I.Take(&sh.ShadowColor.r, 1, "shadow colour");
    }
    R.Name = I.Ansi("name");
    R.Tag = I.I32("tag"), R.Color = I.I32("colour"), R.PenStyle = I.U8("pen style"), R.PenWidth = I.I32("pen width");
    R.BrushColor = I.I32("brush colour"), R.BrushStyle = I.U8("brush style"), R.Style = I.U8("style");
    R.Transparency = I.From('=') ? I.I32("transparency") : 255;
    R.Highlight = I.From('@') && I.Bool("highlight");
    R.TextQuality = I.From('Q') ? I.U8("text quality") : 0;
    if (I.From('I')) I.Units(R.UserData, I.Count("user data length", 1), "user data");
  }

  void TextFields(TZVVObjectRecord& R) {
    R.TextAlign = I.From('4') ? I.U8("text alignment") : 0;
    R.AutoSize = I.From('9') && I.Bool("auto size");
    R.Text = I.Wide("text");
    R.Font = I.Font("font");
    R.PathPoints.clear();
    R.CharAngle = -10, R.FitToPath = true;
    if (I.From('?')) {
      const Integer p = I.Count("path count", 16);
      for (Integer k = 0; k < p; ++k) {
        const double x = I.F64("path"), y = I.F64("path");
        R.PathPoints.push_back(TZVDPoint{x, y});
      }
      if (p > 0) {
        R.CharAngle = I.I32("character angle");
        R.FitToPath = !I.From('W') || I.Bool("fit to path");
      }
    }
    R.Mirror180 = I.From('T') && I.Bool("mirror");
  }

  void MemoFields(TZVVObjectRecord& R) {
    R.Text = I.Wide("memo text");
    R.Font = I.Font("memo font");
    const size_t c = R.Text->size();
    if (!I.From('C') || I.Bool("memo character data")) {
      R.MemoCharData.clear();
      for (size_t k = 0; k < c; ++k) R.MemoCharData.push_back(I.I32("memo character data"));
    }
    const Integer f = I.Count("memo format count", 280);
    std::vector<TZVCharFormat> formats;
    Byte b[280];
    for (Integer k = 0; k < f; ++k) {
      I.Take(b, 280, "memo formats");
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
    R.SingleFormat = I.Bool("single format"), R.AutoSize = I.Bool("auto size");
    R.MemoLineSpacing = I.I32("line spacing"), R.MemoBorderColor = I.I32("border colour");
    R.MemoBorderStyle = I.U8("border style"), R.TextAlign = I.U8("text alignment");
    R.MemoLineHeight = I.I32("line height");
    R.MemoHasBitmap = I.From('I') && I.Bool("memo picture");
    if (R.MemoHasBitmap) {
      R.BitmapIndex = Index(I.I32("picture index"));
      R.BitmapBorder = I.From('B') && I.Bool("picture border");
    }
    for (double& m : R.MemoMargins) m = I.From('H') ? I.F64("margins") : 0.0;
    R.MemoTextBackStyle = I.From('L') ? I.U8("text background") : 0;
  }

  void KindFields(TZVVObjectRecord& R) {
    if (R.Kind == zvokLineLabel) {
      R.LabelFillColor = I.I32("label fill"), R.LabelFillStyle = I.U8("label fill style");
      R.LabelAtEnd = I.Bool("label at end");
      R.LabelShape = I.From('P') ? I.U8("label shape") : 1;
    }
    if (R.Kind == zvokLine || R.Kind == zvokLineLabel) {
      R.StartShape = I.U8("line start"), R.EndShape = I.U8("line end");
      R.ShapeWidth = I.I32("line end width"), R.ShapeLength = I.I32("line end length");
    }
    if (R.Kind == zvokArc) R.ArcStart = I.F64("arc start"), R.ArcEnd = I.F64("arc end");
    if (R.Kind == zvokBitmap) {
      R.BitmapIndex = Index(I.I32("picture index"));
      R.BitmapBorder = I.From('B') && I.Bool("picture border");
      if (I.From('F')) R.Text = I.Wide("picture text");
    }
    if (HasTextFields(R.Kind)) TextFields(R);
    if (R.Kind == zvokMemo) MemoFields(R);
    R.Editable = !I.From('J') || I.Bool("editable");
    if (R.Kind == zvokRuler) {
      if (I.From('5')) {
        R.RulerUnit = TZVUnits(I.U8("ruler unit")), R.RulerType = I.U8("ruler type");
        if (I.From('A')) R.Font = I.Font("ruler font");
      }
      if (!R.Font) R.Font = DefaultFont(12);
    }
    if (R.Kind == zvokPolyline) PolylineFields(R);
    if (R.Kind == zvokAngle) {
      if (I.From(':')) {
        for (TPoint& p : R.AnglePoints) p.X = I.I32("angle points"), p.Y = I.I32("angle points");
        if (I.From('K')) R.Font = I.Font("angle font");
      } else {
        R.AnglePoints = {TPoint{R.Left, R.Top}, TPoint{R.Left, R.Bottom}, TPoint{R.Right, R.Bottom}};
      }
      if (!R.Font) R.Font = DefaultFont(10);
    }
    if (R.Kind == zvokExtended && I.From('N') && I.Bool("extended instance")) {
      const std::string name = I.Ansi("class name");
      std::unique_ptr<TZVVCustomObject> o = CreateExtendedObject(name);
      // Its data carries no length: without its class the rest of the stream cannot be read.
      if (!o) Refuse("extended object class \"" + name + "\" is not registered");
      o->Owner = Editor;
      o->Initialize();
      o->LoadFromStream(I.Stream());
      R.Extended = std::move(o);
    }
  }

  void PolylineFields(TZVVObjectRecord& R) {
    R.PolyPoints.clear();
    R.PolyMinX = R.PolyMinY = R.PolyMaxX = R.PolyMaxY = 0;
    if (!I.From('8')) return;
    const Integer n = I.Count("polyline point count", 8);
    for (Integer k = 0; k < n; ++k) {
      const Integer x = I.I32("polyline points"), y = I.I32("polyline points");
      R.PolyPoints.push_back(TPoint{x, y});
    }
    R.PolyMinX = I.I32("polyline bounds"), R.PolyMinY = I.I32("polyline bounds");
    R.PolyMaxX = I.I32("polyline bounds"), R.PolyMaxY = I.I32("polyline bounds");
    R.PolyClosed = I.From(';') && I.Bool("polyline closed");
  }

  void Record(Integer Depth) {
    TZVVObjectRecord r;
    InitObjectRecord(r);
    Common(r);
    if (r.Kind == zvokNone) {
      const Integer count = I.Count("group count", 0);
      r.Editable = !I.From('J') || I.Bool("editable");
      if (Depth >= kMaxGroupDepth) Refuse("groups nest deeper than " + std::to_string(kMaxGroupDepth));
      for (Integer k = 0; k < count; ++k) Record(Depth + 1);
      return;
    }
    KindFields(r);
    Out.push_back(std::move(r));
  }
};

}  // namespace

void TRadudizVect::ReadObjects(TStream* Stream, char Version, TLoaded& L) {
  TDUZIn head(Stream, true, Version);
  head.I32("total length");
  L.Scale = Version == '1' ? double(head.I32("scale")) : head.F64("scale");
  const Integer n = head.Count("picture count", 4);
  for (Integer i = 0; i < n; ++i) {
    L.Bitmaps.emplace_back();
    if (head.I32("picture reference count") <= 0) continue;
    auto b = std::make_unique<TZVBitmap>();
    {
      TRadudizIO io(nullptr);
      io.AttachBitmap(b.get());
      const bool read = Version <= '2' ? io.LoadBMPStream(Stream) : io.LoadPNGStream(Stream);
      if (!read) Refuse("picture " + std::to_string(i) + " cannot be read");
    }
    if (Version >= '7' && Version <= '<') {
      const Integer len = head.Count("alpha length", 1);
      if (len > 0) {
        std::vector<Byte> packed(static_cast<size_t>(len)), plane;
        head.Take(packed.data(), len, "alpha plane");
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
  TZDecompressionStream z(Stream);
  TReadAhead ahead(&z);
  TDUZIn body(&ahead, false, Version);
  TRecordReader reader{body, this, L.Records, n};
  const Integer r = body.Count("record count", 0);
  for (Integer k = 0; k < r; ++k) reader.Record(0);
}

// ---------------------------------------------------------------------------------------------
// Streams of objects

bool IsDUZStream(TStream* Stream) {
  const Int64 at = Stream->Position();
  Byte h[4] = {};
  const bool got = Stream->Read(h, 4) == 4;
  Stream->SetPosition(at);
  return got && std::memcmp(h, "DUZ", 3) == 0 && h[3] >= '1' && h[3] <= kCurrentVersion;
}

void TRadudizVect::SaveObjectsToStream(TStream* Stream, Integer hobj) {
  const bool valid = hobj == hobjAll || (hobj >= 0 && FHeapExists && size_t(hobj) < FHeap.size());
  if (!valid) throw EZVException("Invalid object index");
  PackSharedBitmaps();
  std::vector<Integer> handles = hobj == hobjAll ? FOrder : std::vector<Integer>{hobj};
  // Each picture once, with the number of written objects that use it.
  std::vector<Integer> users(FBitmaps.size(), 0);
  for (Integer h : handles) {
    const TZVVObjectRecord& r = FHeap[size_t(h)];
    if (UsesBitmap(r) && r.BitmapIndex >= 0 && size_t(r.BitmapIndex) < users.size()) ++users[size_t(r.BitmapIndex)];
  }
  const Int64 p0 = Stream->Position();
  TDUZOut out(Stream);
  out.Raw("DUZ", 3);
  out.U8(Byte(kCurrentVersion));
  out.I32(0);
  out.F64(FMeasureScale);
  out.I32(Integer(FBitmaps.size()));
  std::unique_ptr<TRadudizIO> io;
  for (size_t i = 0; i < FBitmaps.size(); ++i) {
    const bool picture = users[i] > 0 && FBitmaps[i].Bitmap;
    out.I32(picture ? users[i] : 0);
    if (!picture) continue;
    if (!io) io = std::make_unique<TRadudizIO>(nullptr);
    io->AttachBitmap(FBitmaps[i].Bitmap.get());
    io->SavePNGStream(Stream);
  }
  if (io) io->AttachBitmap(nullptr);
  // Records go to memory first: the compressor then takes them in large blocks.
  TMemoryStream records;
  TDUZOut rec(&records);
  rec.I32(Integer(handles.size()));
  for (Integer h : handles) WriteRecord(rec, FHeap[size_t(h)], h);
  {
    TZCompressionStream z(Stream, TCompressionLevel::clDefault);
    z.WriteBuffer(records.Memory(), records.Size());
    z.Finish();
  }
  const Int64 end = Stream->Position();
  Stream->SetPosition(p0 + 4);
  out.I32(Integer(end - p0));
  Stream->SetPosition(end);
}

void TRadudizVect::SaveObjectsToFile(const std::string& FileName, Integer hobj) {
  if (FileName.empty()) return;
  TFileStream file(FileName, fmCreate);
  SaveObjectsToStream(&file, hobj);
}

bool TRadudizVect::LoadObjectsFromStream(TStream* Stream, bool Append) {
  Byte h[4] = {};
  if (Stream->Read(h, 4) != 4 || std::memcmp(h, "DUZ", 3) != 0 || h[3] < '1' || h[3] > kCurrentVersion) return false;
  // Read whole before anything changes: a stream that breaks part-way leaves the editor as it was.
  TLoaded loaded;
  ReadObjects(Stream, char(h[3]), loaded);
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
  try {
    if (!Append) {
      const bool autoUndo = ObjAutoUndo;
      ObjAutoUndo = false;
      RemoveAllObjects();
      ObjAutoUndo = autoUndo;
    }
    const Integer base = Integer(FBitmaps.size());
    for (std::unique_ptr<TZVBitmap>& b : L.Bitmaps) FBitmaps.push_back(TZVVBitmap{std::move(b), 0});
    for (TZVVObjectRecord& r : L.Records) {
      if (UsesBitmap(r) && r.BitmapIndex >= 0) r.BitmapIndex += base;
      else r.BitmapIndex = -1;
      const Integer hobj = AddObjectFromRecord(r);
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
  } catch (...) {
    restore();
    throw;
  }
  restore();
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
  Byte b[4];
  if (Stream->Read(b, 4) != 4) return -1;
  const Int64 p = Integer(ZVLoadLE32(b));
  return p >= start + 4 && p <= Stream->Size() ? p : -1;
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
  TDUZOut out(Stream);
  out.I32(0);
  SaveLayersFile(Stream, Layers);
  const Int64 p = Stream->Position();
  if (p > 0x7FFFFFFF) throw EZVException("The layers are too large for a layers-and-objects file");
  Stream->SetPosition(start);
  out.I32(Integer(p));
  Stream->SetPosition(p);
  SaveObjectsToStream(Stream, hobjAll);
}

void TRadudizVect::SaveLayersAndObjectsToFile(const std::string& FileName, Integer Layers) {
  if (FileName.empty()) return;
  TFileStream file(FileName, fmCreate);
  SaveLayersAndObjectsToStream(&file, Layers);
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
