// The layer record: the common part every layer writes before its kind's own part, the header
// peek that tells a reader which kind comes next, and the reader of layers written before records.
#include <cstring>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvbinary.h"
#include "zvreaderstream.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvzlib.h"

namespace {

// Lower bound of LoadCommonFromStream's version check: a record numbered below this is refused as
// corrupted.
constexpr Integer kMinRecordVersion = 6400;
// Stamped into every record written and also the highest version accepted on reading. A field
// added to the common part needs a higher number here and a row whose Since equals it, or existing
// records would be read out of step.
constexpr Integer kRecordVersion = 8006;
// Size of the common part up to and including UserDataLen (version 8003 layout).
constexpr Integer kCommonHeadSize = 90;

// The cast keeps the two's complement bit pattern, so -1 is stored as FF FF FF FF and comes back
// as -1.
void PutI32(std::vector<Byte>& B, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, uint32_t(V));
  B.insert(B.end(), b, b + 4);
}
void PutU8(std::vector<Byte>& B, Byte V) { B.push_back(V); }
void PutF64(std::vector<Byte>& B, double V) {
  // The double's bits are copied into an integer of the same size, so that the byte order can be
  // fixed without reading the double through a pointer of another type.
  uint64_t u;
  std::memcpy(&u, &V, 8);
  Byte b[8];
  ZVStoreLE64(b, u);
  B.insert(B.end(), b, b + 8);
}
// Appends 16 bytes: D1, D2 and D3 as little-endian numbers, then the eight bytes of D4 in their
// own order. GetGUID undoes exactly this, so the two must change together.
void PutGUID(std::vector<Byte>& B, const TGUID& G) {
  Byte b[8];
  ZVStoreLE32(b, G.D1);
  ZVStoreLE16(b + 4, G.D2);
  ZVStoreLE16(b + 6, G.D3);
  B.insert(B.end(), b, b + 8);
  for (Byte d : G.D4) B.push_back(d);
}

// P must point at 16 readable bytes, because nothing is checked here. Both callers fill a fixed
// buffer first.
TGUID GetGUID(const Byte* P) {
  TGUID g;
  g.D1 = ZVLoadLE32(P);
  g.D2 = ZVLoadLE16(P + 4);
  g.D3 = ZVLoadLE16(P + 6);
  for (int i = 0; i < 8; ++i) g.D4[i] = P[8 + i];
  return g;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TZVLayerRecordReader

TZVLayerRecordReader::TZVLayerRecordReader(TStream* Stream, Int64 Start, Int64 End)
    : FBase(Stream->Position()), FStart(Start), FEnd(End) {
  // This reader only measures what is left of the stream. The one kept in FIn is a child cut to
  // End - FBase bytes, counted from the current position and not from Start, which may lie before
  // it.
  TZVBinaryReader whole(Stream);
  if (End < FBase || End - FBase > whole.Remaining())
    throw EZVException("Layer record: its end " + std::to_string(End) + " lies outside the stream");
  FIn = std::make_unique<TZVBinaryReader>(whole.Child(End - FBase));
}

// The header only forward-declares TStream, which FView deletes through, so the destructor is
// defined here, where the type is complete.
TZVLayerRecordReader::~TZVLayerRecordReader() = default;

Int64 TZVLayerRecordReader::Left() { return FIn->Remaining(); }

// Raises before anything is consumed. The typed reads below go through it, so a damaged length
// stops here and not in an allocation. A negative Count is refused separately, since it would pass
// the comparison with Left.
void TZVLayerRecordReader::Need(Int64 Count, const char* What) {
  if (Count < 0 || Count > Left())
    throw EZVException(std::string("Layer record: ") + What + " of " + std::to_string(Count) +
                       " bytes runs past the end of the record (" + std::to_string(Left()) + " left)");
}

void TZVLayerRecordReader::Bytes(void* Buffer, Int64 Count, const char* What) {
  Need(Count, What);
  FIn->Take(Buffer, Count);
}

std::vector<Byte> TZVLayerRecordReader::TakeBytes(Int64 Count, const char* What) {
  Need(Count, What);
  return FIn->TakeBytes(Count);
}

void TZVLayerRecordReader::Skip(Int64 Count, const char* What) {
  Need(Count, What);
  FIn->Skip(Count);
}

Integer TZVLayerRecordReader::I32(const char* What) {
  Need(4, What);
  return FIn->I32LE();
}

Byte TZVLayerRecordReader::U8(const char* What) {
  Need(1, What);
  return FIn->U8();
}

double TZVLayerRecordReader::F64(const char* What) {
  Need(8, What);
  return FIn->F64LE();
}

Integer TZVLayerRecordReader::Position(const char* What) {
  // A layer lies within the largest image the library makes; farther only a damaged file places
  // it, and the view would span a canvas that large.
  const Integer v = I32(What);
  // Both limits are inclusive: a position of exactly plus or minus kZVMaxImageDimension is
  // accepted. The value is widened first so that the comparison is made in 64 bits.
  if (Int64(v) > kZVMaxImageDimension || Int64(v) < -kZVMaxImageDimension)
    throw EZVException(std::string("Layer record: ") + What + " " + std::to_string(v) + " lies beyond " +
                       std::to_string(kZVMaxImageDimension) + " pixels");
  return v;
}

// Consumes only the four bytes of the count; the items are still to be read. With UnitSize 2, a
// count of 10 needs 20 more bytes in the record.
Integer TZVLayerRecordReader::Length(const char* What, Int64 UnitSize) {
  const Integer n = I32(What);
  if (n < 0) throw EZVException(std::string("Layer record: ") + What + " is negative (" + std::to_string(n) + ")");
  // The product is formed in 64 bits, because a large int32 count times the unit size could
  // overflow 32 bits and slip past the check.
  Need(Int64(n) * UnitSize, What);
  return n;
}

std::string TZVLayerRecordReader::WideString(const char* What) {
  // The count is in UTF-16 units, not bytes, hence the unit size of 2. Length has already checked
  // that all n * 2 bytes are there, so the bytes can be taken from FIn directly.
  const Integer n = Length(What, 2);
  const std::vector<Byte> raw = FIn->TakeBytes(Int64(n) * 2);
  std::u16string w(size_t(n), u'\0');
  for (Integer i = 0; i < n; ++i) w[size_t(i)] = char16_t(ZVLoadLE16(raw.data() + size_t(i) * 2));
  return Utf16ToUtf8(w);
}

TStream* TZVLayerRecordReader::Stream() {
  // Made on the first call and then reused. The view works on FIn and belongs to this reader, so
  // the returned pointer must not be deleted or used after the reader is gone.
  if (!FView) FView = std::make_unique<TZVReaderStream>(*FIn);
  return FView.get();
}

void TZVLayerRecordReader::Finish() { FIn->Finish(); }

// Writes the common part's fields into a buffer or reads them from a record, so that one list of
// rows drives both directions; writing writes the current version.
class TZVLayerFieldIO {
 public:
  // Writing takes the current version, so no row of StreamCommonFields is left out.
  explicit TZVLayerFieldIO(std::vector<Byte>& Out) : FOut(&Out), FVersion(kRecordVersion) {}
  TZVLayerFieldIO(TZVLayerRecordReader& In, Integer Version) : FIn(&In), FVersion(Version) {}
  bool Writing() const { return FOut != nullptr; }
  Integer Version() const { return FVersion; }

  void I32(Integer& V, const char* What) {
    if (FOut) PutI32(*FOut, V);
    else V = FIn->I32(What);
  }
  void U8(Byte& V, const char* What) {
    if (FOut) PutU8(*FOut, V);
    else V = FIn->U8(What);
  }
  // Stored as one byte, 1 or 0. On reading, any non-zero byte counts as true.
  void Bool(bool& V, const char* What) {
    Byte b = V ? 1 : 0;
    U8(b, What);
    V = b != 0;
  }
  void F64(double& V, const char* What) {
    if (FOut) PutF64(*FOut, V);
    else V = FIn->F64(What);
  }
  // A size stored as an int32, written rounded.
  void Rounded(double& V, const char* What) {
    // The int32 goes through a local, so writing leaves the caller's value alone: a width of 99.6
    // is stored as 100 while V stays 99.6.
    Integer i = FOut ? Integer(Round(V)) : 0;
    I32(i, What);
    if (!FOut) V = i;
  }
  // A position stored as an int32, written cut towards zero, read within the dimension limit.
  void Placed(double& V, const char* What) {
    // Trunc drops the fraction on either side of zero, so 3.7 is stored as 3 and -3.7 as -3.
    if (FOut) PutI32(*FOut, Integer(Trunc(V)));
    else V = FIn->Position(What);
  }
  // An int32 length and the bytes.
  void Block(std::vector<Byte>& V, const char* What) {
    if (FOut) {
      PutI32(*FOut, Integer(V.size()));
      FOut->insert(FOut->end(), V.begin(), V.end());
      return;
    }
    // The count is read with I32 and not with Length, so a negative one gives an empty block
    // instead of an error. A positive one is checked against the record by TakeBytes before memory
    // is allocated.
    const Integer n = FIn->I32(What);
    V.clear();
    if (n > 0) V = FIn->TakeBytes(n, What);
  }
  // UTF-8 text kept as a wide-string record.
  void Wide(std::string& V, const char* What) {
    if (!FOut) {
      V = FIn->WideString(What);
      return;
    }
    // The stored count is of UTF-16 units, as WideString expects. A character outside the basic
    // plane becomes a surrogate pair, so it counts as 2 and takes four bytes, low byte first in
    // each unit.
    const std::u16string w = Utf8ToUtf16(V);
    PutI32(*FOut, Integer(w.size()));
    for (char16_t c : w) {
      FOut->push_back(Byte(c));
      FOut->push_back(Byte(c >> 8));
    }
  }

 private:
  // Exactly one of FOut and FIn is set, by the constructor chosen, and it decides the direction of
  // every call. Neither object is owned; both must outlive this one.
  std::vector<Byte>* FOut = nullptr;
  TZVLayerRecordReader* FIn = nullptr;
  Integer FVersion;
};

// ---------------------------------------------------------------------------------------------
// Writing

void LayerRecordPutI32(std::vector<Byte>& Buffer, Integer Value) { PutI32(Buffer, Value); }
// The Put helpers above are local to this source file; these three functions let other sources
// append fields in the same byte order.
void LayerRecordPutU8(std::vector<Byte>& Buffer, Byte Value) { PutU8(Buffer, Value); }
void LayerRecordPutF64(std::vector<Byte>& Buffer, double Value) { PutF64(Buffer, Value); }

void TZVLayer::SaveCommonToStream(TStream* Stream) {
  std::vector<Byte> b;
  // Only an estimate that saves regrowth; the buffer may still grow past it.
  b.reserve(256 + FUserData.size() + FName.size() * 2);
  // The size is back-patched by the kind once its part is written.
  PutI32(b, Integer(Stream->Position()));
  // Size, version, kind and GUID take 28 bytes. PeekLayerRecordHeader reads them at fixed offsets,
  // so their order and widths cannot change.
  PutI32(b, kRecordVersion);
  PutI32(b, Integer(FKind));
  PutGUID(b, FGUID);
  TZVLayerFieldIO io(b);
  StreamCommonFields(io);
  Stream->WriteBuffer(b.data(), Int64(b.size()));
}

// One row of the common part: the fields that records of version Since onward hold.
struct TZVLayerFieldRow {
  // Compared with the record's version. Since 0 means the row is in every accepted record; a row
  // that is skipped on reading leaves the layer's fields as they were.
  Integer Since;
  void (*Proc)(TZVLayerFieldIO& IO, TZVLayer& L);
};

// Runs in both directions, so a row that uses a local copies it back to the layer only when
// reading. FSoftShadow must already point to an object, because the last row dereferences it
// either way.
void TZVLayer::StreamCommonFields(TZVLayerFieldIO& IO) {
// The row body is variadic because its statements contain commas, which the preprocessor would
// otherwise take as argument separators. The lambdas capture nothing, so they convert to the plain
// function pointer in Proc, and being inside a member function they share its access to the
// layer's fields.
#define ROW(since, ...) {since, [](TZVLayerFieldIO& IO, TZVLayer& L) { __VA_ARGS__; }}
  // The order of the rows is the byte layout of the record, so rows must not be moved.
  static const TZVLayerFieldRow kRows[] = {
      // An image layer of natural size keeps 0 x 0, so that it follows its bitmap after loading.
      ROW(0, double w = L.FKind == zvlkImage || !IO.Writing() ? L.FWidth : L.WidthD();
          double h = L.FKind == zvlkImage || !IO.Writing() ? L.FHeight : L.HeightD();
          IO.Rounded(w, "Width"); IO.Rounded(h, "Height");
          if (!IO.Writing()) L.FWidth = w, L.FHeight = h),
      ROW(0, IO.Bool(L.FVisible, "Visible"); IO.Bool(L.FVisibleBox, "VisibleBox");
          IO.Bool(L.FSelectable, "Selectable"); IO.I32(L.FTransparency, "Transparency");
          IO.F64(L.FOpacity, "Opacity")),
      ROW(8003, IO.F64(L.FFillOpacity, "FillOpacity")),
      ROW(0, double x = IO.Writing() ? L.PosXD() : 0, y = IO.Writing() ? L.PosYD() : 0;
          IO.Placed(x, "PosX"); IO.Placed(y, "PosY"); if (!IO.Writing()) L.FPosX = x, L.FPosY = y),
      ROW(0, IO.I32(L.FClientRect.Left, "ClientRect"); IO.I32(L.FClientRect.Top, "ClientRect");
          IO.I32(L.FClientRect.Right, "ClientRect"); IO.I32(L.FClientRect.Bottom, "ClientRect");
          IO.Bool(L.FCropped, "Cropped"); IO.Bool(L.FLocked, "Locked");
          Byte op = Byte(L.FOperation); IO.U8(op, "Operation");
          L.FOperation = op < kZVBlendOperationCount ? TZVBlendOperation(op) : zvboNormal),
      ROW(0, IO.Block(L.FUserData, "user data"); IO.Wide(L.FName, "Name"); IO.Bool(L.FIsMask, "IsMask")),
      ROW(8003, IO.Bool(L.FMaskInverted, "MaskInverted")),
      ROW(0, IO.Bool(L.FDrawOuter, "DrawOuter"); IO.F64(L.FRotate, "Rotate");
          IO.F64(L.FRotateCenterX, "RotateCenterX"); IO.F64(L.FRotateCenterY, "RotateCenterY");
          IO.I32(L.FAlphaEdgeFeathering, "AlphaEdgeFeathering"); IO.Bool(L.FSelected, "Selected");
          IO.I32(L.FGroupIndex, "GroupIndex"); IO.Bool(L.FAspectRatioLocked, "AspectRatioLocked");
          IO.Bool(L.FAntiAlias, "AntiAlias"); IO.F64(L.FLockedAspectRatio, "LockedAspectRatio")),
      ROW(7001, IO.I32(L.FTag, "Tag")),
      ROW(0, IO.I32(L.FBorderColor, "BorderColor"); IO.I32(L.FBorderWidth, "BorderWidth");
          IO.I32(L.FFillColor, "FillColor"); IO.I32(L.FFillColor2, "FillColor2");
          IO.U8(L.FFillGradient, "FillGradient")),
      ROW(0, TZVVSoftShadow& s = *L.FSoftShadow; IO.Bool(s.Enabled, "shadow"); IO.F64(s.Radius, "shadow radius");
          IO.I32(s.OffsetX, "shadow offset"); IO.I32(s.OffsetY, "shadow offset");
          IO.I32(s.Intensity, "shadow intensity"); IO.U8(s.ShadowColor.b, "shadow colour");
          IO.U8(s.ShadowColor.g, "shadow colour"); IO.U8(s.ShadowColor.r, "shadow colour")),
  };
#undef ROW
  // A version 7001 record, for example, holds Tag but neither FillOpacity nor MaskInverted, which
  // start at 8003. A version 7000 record lacks all three.
  for (const TZVLayerFieldRow& row : kRows)
    if (IO.Version() >= row.Since) row.Proc(IO, *this);
}

// Start must be the stream position at which SaveCommonToStream began, since the size goes over
// the first four bytes written there. Call it after the kind's own part, when the stream stands at
// the end of the record.
void TZVLayer::FinishRecord(TStream* Stream, Int64 Start) {
  const Int64 end = Stream->Position();
  // The size counts its own four bytes: a record from 100 to 350 stores 250, and Start plus size
  // is where the next one begins.
  const Int64 size = end - Start;
  if (size > Int64(INT32_MAX)) throw EZVException("Layer record of " + std::to_string(size) + " bytes is too large");
  std::vector<Byte> b;
  PutI32(b, Integer(size));
  Stream->SetPosition(Start);
  Stream->WriteBuffer(b.data(), 4);
  // Returns behind the record; otherwise the next write would overwrite the version and what
  // follows it.
  Stream->SetPosition(end);
  FRecordSize = Integer(size);
}

// ---------------------------------------------------------------------------------------------
// Reading

Integer TZVLayer::LoadCommonFromStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  const Int64 streamEnd = Stream->Size();
  // The record must lie within the stream before any of its lengths is believed.
  TZVLayerRecordReader head(Stream, start, streamEnd);
  const Integer size = head.I32("record size");
  FRecordSize = size;
  const Integer version = head.I32("version");
  // Leaves the stream eight bytes into the record, which is where the second reader starts with
  // the kind.
  head.Finish();
  // Versions from 8007 to 50000 are taken as coming from a newer program. A number above that, or
  // below the minimum, is taken as damage and gets the other message.
  if (version >= kRecordVersion + 1 && version <= 50000)
    throw EZVException("Unsupported RUZ file version. Update software to newer version");
  if (version < kMinRecordVersion || version > kRecordVersion) throw EZVException("RUZ File has been corrupted");
  // The 90 bytes are the 28-byte header, sizes 8, three flags, transparency 4, opacity 8, fill
  // opacity 8, position 8, client rectangle 16, three single bytes and the user data length 4.
  // Before 8003 there is no fill opacity, which leaves 82.
  const Int64 minSize = version > 8002 ? kCommonHeadSize : kCommonHeadSize - 8;
  if (size < minSize || Int64(size) > streamEnd - start)
    throw EZVException("Layer record size " + std::to_string(size) + " does not fit the stream (" +
                       std::to_string(streamEnd - start) + " bytes left)");
  // From here the record's own size is the bound, so a damaged length inside it cannot reach into
  // the next record.
  TZVLayerRecordReader r(Stream, start, start + size);
  (void)r.I32("kind");  // the caller created a layer of the right kind
  Byte g[16];
  r.Bytes(g, 16, "GUID");
  FGUID = GetGUID(g);
  TZVLayerFieldIO io(r, version);
  StreamCommonFields(io);
  // Leaves the stream right behind the common part, where the kind's own part begins.
  r.Finish();
  Changed(true);
  return version;
}

void PeekLayerRecordHeader(TStream* Stream, bool Restore, Integer& Size, Byte& Kind, TGUID& Guid) {
  const Int64 start = Stream->Position();
  // Size 4, version 4, kind 4 and GUID 16 make 28 bytes, with the kind at offset 8 and the GUID at
  // 12. The version is read but neither checked nor returned.
  Byte h[28];
  TZVBinaryReader r(Stream, sizeof h);
  if (!r.Take(h, sizeof h)) throw EReadError("Layer record: the stream ends inside the record header");
  // Must come before the seek, because it moves the stream behind the bytes taken. Without Restore
  // the stream stays there, 28 bytes into the record.
  r.Finish();
  if (Restore) Stream->SetPosition(start);
  Size = Integer(ZVLoadLE32(h));
  Kind = h[8];
  Guid = GetGUID(h + 12);
}

bool IsLayersStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  // The test looks at 17 bytes, 13 of signature and 4 of version, but 25 must be present: a
  // shorter stream is not a layers stream.
  Byte h[25];
  TZVBinaryReader r(Stream, sizeof h);
  const bool got = r.Take(h, sizeof h);
  Stream->SetPosition(start);
  if (!got) return false;
  return std::memcmp(h, "ZEVIDORERUDOV", 13) == 0 && Integer(ZVLoadLE32(h + 13)) > 0;
}

// ---------------------------------------------------------------------------------------------
// Layers before records

void TZVLayer::LoadLegacyFromStream(TStream* Stream, Integer FileVersion, Integer BitmapFormat) {
  // The image is loaded into the owner's current bitmap, so a layer without an owner has nowhere
  // to put it.
  if (!FOwner) throw EZVException("Owner not assigned");
  // An old layer carries no size of its own: its lengths are checked against the stream.
  TZVLayerRecordReader r(Stream, Stream->Position(), Stream->Size());
  FVisible = r.U8("Visible") != 0;
  FVisibleBox = r.U8("VisibleBox") != 0;
  FTransparency = r.I32("Transparency");
  // The FileVersion tests follow the order of the bytes in the file, which differs from that of
  // the record rows. A field the version lacks keeps the value the layer already had.
  if (FileVersion > 6) FOpacity = r.F64("Opacity");
  FPosX = r.Position("PosX");
  FPosY = r.Position("PosY");
  FCropped = r.U8("Cropped") != 0;
  FLocked = r.U8("Locked") != 0;
  FMagnify.Enabled = r.U8("magnifier") != 0;
  FMagnify.Rate = r.F64("magnifier rate");
  FMagnify.Style = r.U8("magnifier style");
  if (FileVersion > 2) FMagnify.Source = r.U8("magnifier source");
  const Byte op = r.U8("Operation");
  // An operation byte outside the known range falls back to normal blending instead of raising, as
  // it does in the record rows.
  FOperation = op < kZVBlendOperationCount ? TZVBlendOperation(op) : zvboNormal;
  SetWidthD(r.I32("Width"));
  SetHeightD(r.I32("Height"));
  if (FileVersion > 2) {
    const Byte filter = r.U8("ResampleFilter");
    FResampleFilter = TResampleFilter(filter);
    FUseResampleFilter = r.U8("UseResampleFilter") != 0;
    // Here the name is a byte count and plain bytes, copied into FName unconverted, unlike the
    // UTF-16 name of a record.
    const std::vector<Byte> name = r.TakeBytes(r.Length("Name", 1), "Name");
    FName.assign(name.begin(), name.end());
    FUserData = r.TakeBytes(r.Length("user data", 1), "user data");
    FIsMask = r.U8("IsMask") != 0;
  }
  if (FileVersion > 3) FSelectable = r.U8("Selectable") != 0;
  if (FileVersion > 5) FDrawOuter = r.U8("DrawOuter") != 0;
  if (FileVersion > 7) FAlphaEdgeFeathering = r.I32("AlphaEdgeFeathering");
  if (FileVersion > 8) {
    FRotateCenterX = r.F64("RotateCenterX");
    FRotateCenterY = r.F64("RotateCenterY");
    FRotate = r.F64("Rotate");
    FGroupIndex = r.I32("GroupIndex");
    FSelected = r.U8("Selected") != 0;
  }
  FClientRect = TRect{0, 0, 0, 0};
  const Integer a = r.I32("image offset");
  const Integer b = r.I32("image offset");
  // Puts the stream behind the two offsets. That position is kept in back, because the image lies
  // elsewhere and the stream must return there after loading it.
  r.Finish();
  const Int64 back = Stream->Position();
  // The two stored numbers add up to an absolute stream position: 1000 and 24 put the image at
  // 1024. They are added in 64 bits so that two large values cannot wrap round to a valid-looking
  // offset.
  const Int64 imageAt = Int64(a) + Int64(b);
  if (imageAt < 0 || imageAt > Stream->Size())
    throw EZVException("Layer image offset " + std::to_string(imageAt) + " lies outside the stream");
  Stream->SetPosition(imageAt);
  FOwner->SetCurrentLayer(FOwner->GetLayerCount());
  TZVBitmap* target = FOwner->GetCurrentBitmap();
  if (!target) throw EZVException("The view has no bitmap to receive the layer image");
  TZVLayerRecordReader img(Stream, imageAt, Stream->Size());
  // Codes -1 and -2 mark a block with its own length in front. Any other code is a file format
  // with no stored length, so the decoder is given everything up to the end of the stream.
  if (BitmapFormat == -1 || BitmapFormat == -2) {
    const Integer len = img.Length("image block", 1);
    LoadLayerImageBlock(img.Stream(), len, BitmapFormat, target);
  } else {
    LoadLayerImageEncoded(Stream, Stream->Size() - imageAt, BitmapFormat, target, FIsMask);
  }
  FModified = false;
  Stream->SetPosition(back);
}

// ---------------------------------------------------------------------------------------------
// Image blocks

void LoadLayerImageBlock(TStream* Stream, Integer Length, Integer FormatCode, TZVBitmap* Bitmap) {
  // Length must not be negative, as the cast would turn it into a huge size. LoadLegacyFromStream
  // gets it from TZVLayerRecordReader::Length, which refuses negative counts.
  std::vector<Byte> block(static_cast<size_t>(Length));
  if (Length > 0) Stream->ReadBuffer(block.data(), Length);
  std::vector<Byte> inflated;
  // Points into block, or into inflated once the data has been unpacked; both vectors live until
  // ReadRawStream has returned.
  const Byte* raw = block.data();
  Int64 rawSize = Length;
  if (FormatCode == -1) {
    Int64 outSize = 0;
    if (!InflateToNewBuffer(block.data(), Length, 0, inflated, outSize))
      throw EZVException("Layer image block: the deflated data is damaged");
    raw = inflated.data();
    rawSize = outSize;
  }
  if (!Bitmap->ReadRawStream(raw, rawSize, nullptr)) throw EZVException("Layer image block: not a raw bitmap block");
}

void SaveLayerImageBlock(TStream* Stream, Integer FormatCode, TZVBitmap* Bitmap) {
  // The block is built in memory first because its length is written in front of it, and the
  // deflated length is known only after compression.
  TMemoryStream raw;
  if (FormatCode == -1) {
    TZCompressionStream z(&raw, TCompressionLevel::clDefault);
    Bitmap->WriteRawStream(nullptr, &z, false);
    // Flushes what the compressor still holds. It has to come before raw.Size() is asked, or the
    // stored length and data would be cut short.
    z.Finish();
  } else {
    Bitmap->WriteRawStream(nullptr, &raw, true);
  }
  if (raw.Size() > Int64(INT32_MAX))
    throw EZVException("Layer image block of " + std::to_string(raw.Size()) + " bytes is too large");
  std::vector<Byte> len;
  // The length does not count its own four bytes: a block of 500 bytes takes 504 in the stream.
  PutI32(len, Integer(raw.Size()));
  Stream->WriteBuffer(len.data(), 4);
  Stream->WriteBuffer(raw.Memory(), raw.Size());
}

void LoadLayerImageEncoded(TStream* Stream, Int64 Length, Integer FormatCode, TZVBitmap* Bitmap, bool Native) {
  // The code is looked up in the format registry, so loading depends on a reader having been
  // installed for that format beforehand.
  TZVFileFormatInfo* info = FindFileFormatInfo(TZVFileFormat(FormatCode));
  if (!info || !info->ReadProc)
    throw EZVException("Layer image: no reader is installed for file format " + std::to_string(FormatCode));
  // The decoder sees only the bytes of this record, never what follows it.
  TMemoryStream part;
  if (Length > 0) part.CopyFrom(Stream, Length);
  // Copying leaves the position at the end, so the copy is rewound for the decoder. With a Length
  // of 0 nothing is copied and the decoder gets an empty stream.
  part.SetPosition(0);
  TIOParams params;
  params.NativePixelFormat = Native;
  params.FileType = TZVFileFormat(FormatCode);
  TZVProgressRecord progress;
  // The reader has no result to test; it reports failure by setting this flag through progress, so
  // the flag is examined after the call.
  TZVAbortFlag aborting{false};
  progress.Aborting = &aborting;
  info->ReadProc(&part, Bitmap, &params, false, progress);
  if (aborting) throw EZVException("Layer image: the file-format reader failed");
}

void SaveLayerImageEncoded(TStream* Stream, Integer FormatCode, TZVBitmap* Bitmap) {
  TZVFileFormatInfo* info = FindFileFormatInfo(TZVFileFormat(FormatCode));
  if (!info || !info->WriteProc)
    throw EZVException("Layer image: no writer is installed for file format " + std::to_string(FormatCode));
  TIOParams params;
  // Tells the writer how to store the pixels: zv1g as one sample of 1 bit, zv8g as one of 8 bits,
  // and every other format as three samples of 8 bits, 24 bits a pixel.
  switch (Bitmap->GetPixelFormat()) {
    case zv1g:
      params.BitsPerSample = 1;
      params.SamplesPerPixel = 1;
      break;
    case zv8g:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 1;
      break;
    default: params.BitsPerSample = 8; params.SamplesPerPixel = 3;
  }
  params.FileType = TZVFileFormat(FormatCode);
  TZVProgressRecord progress;
  TZVAbortFlag aborting{false};
  progress.Aborting = &aborting;
  // Encodes straight into Stream with no length in front. LoadLayerImageEncoded must be told the
  // length, so the caller has to keep it.
  info->WriteProc(Stream, *Bitmap, &params, progress);
  if (aborting) throw EZVException("Layer image: the file-format writer failed");
}
