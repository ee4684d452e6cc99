// The layer record: the common part byte for byte, its older versions, the header peek, the
// layers-file test, the image layer's part (encoded through the format registry), the legacy
// reader, and records whose lengths do not fit.
#include <gtest/gtest.h>

#include <cstring>

#include "Classes.h"
#include "layer_view_fake.h"
#include "zvformats.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_record_test {

namespace {

// Checks layer records by saving a layer to a memory stream, comparing or patching the raw bytes,
// and loading them into another layer. Bytes builds expected or hand-made data, FillCommonFields
// and ExpectedCommon describe the same layer once as setters and once as bytes, and Downgrade and
// SetI32 turn a good record into an older or broken one. Downgrade and several tests use fixed
// byte offsets, so a change in field order must be carried into them too. Tests on the
// LayerImageRecord fixture get FakeRead and FakeWrite registered as the PNG codec and a write
// counter that starts at zero.
struct Bytes {
  std::vector<Byte> B;
  // Shifting out the low byte first fixes the order whatever the host's endianness: 8006 (0x1F46)
  // becomes 46 1F 00 00. The cast to uint32_t gives negative values their two's complement bytes,
  // so -2 becomes FE FF FF FF.
  Bytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) B.push_back(Byte(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Bytes& U8(Byte v) {
    B.push_back(v);
    return *this;
  }
  // The bits are copied with memcpy because reading a double through an integer pointer would be
  // undefined behaviour; they then go out low byte first.
  Bytes& F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) B.push_back(Byte(u >> (8 * i)));
    return *this;
  }
  // Appends the characters alone, with no length and no terminator, so a caller writes the length
  // first where the format has one.
  Bytes& Raw(const std::string& s) {
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
};

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not shift
// into the sign of an int: FB FF FF FF gives -5. There is no bounds check, so at + 4 must not
// exceed b.size().
int32_t GetI32(const std::vector<Byte>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
// Overwrites four bytes in place, so the length and the offsets of all other fields stay as they
// were.
void SetI32(std::vector<Byte>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = Byte(uint32_t(v) >> (8 * i));
}

// Copies from byte 0 whatever the stream's position is, and the copy stays valid when the stream
// is written again.
std::vector<Byte> StreamBytes(TMemoryStream& s) {
  const auto* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// The rewind is needed because writing leaves the position at the end, where a load would find
// nothing to read.
void LoadBytes(TMemoryStream& s, const std::vector<Byte>& b) {
  s.Clear();
  s.WriteBuffer(b.data(), Int64(b.size()));
  s.SetPosition(0);
}

// A layer with a value in every common field that differs from its default.
void FillCommonFields(TZVLayer* l) {
  TGUID g;
  g.D1 = 0x11223344;
  g.D2 = 0x5566;
  g.D3 = 0x7788;
  for (int i = 0; i < 8; ++i) g.D4[i] = Byte(0xA0 + i);
  l->SetGUID(g);
  // Two halves that tell the rounding rules apart: half to even gives 12 and 10, while half up
  // would give 12 and 11.
  l->SetWidthD(11.5);
  l->SetHeightD(10.5);
  l->SetVisible(false);
  l->SetSelectable(false);
  l->SetTransparency(200);
  l->SetOpacity(0.25);
  l->SetFillOpacity(0.75);
  // These two tell truncation from the alternatives: 10.7 gives 10 where rounding gives 11, and
  // -3.9 gives -3 where floor gives -4.
  l->SetPosXD(10.7);
  l->SetPosYD(-3.9);
  l->SetClientRect(TRect{1, 2, 3, 4});
  l->SetCropped(true);
  l->SetOperation(zvboMultiply);
  l->SetUserDataLen(3);
  l->UserData()[0] = 7, l->UserData()[1] = 8, l->UserData()[2] = 9;
  l->SetName("Ab\xC3\xA9");  // "Abé"
  l->SetIsMask(true);
  l->SetMaskInverted(true);
  l->SetDrawOuter(true);
  l->SetRotate(30);
  l->SetRotateCenterX(0.25);
  l->SetAlphaEdgeFeathering(4);
  l->SetGroupIndex(6);
  l->SetTag(-5);
  l->SetBorderColor(0x00123456);
  l->SetBorderWidth(3);
  l->SetFillColor(0x00654321);
  l->SetFillColor2(0x000000FF);
  l->SetFillGradient(2);
  l->SoftShadow()->Enabled = true;
  l->SoftShadow()->Radius = 2.5;
  l->SoftShadow()->OffsetX = -2;
  l->SoftShadow()->OffsetY = 5;
  l->SoftShadow()->Intensity = 60;
  l->SoftShadow()->ShadowColor = TRGB{1, 2, 3};  // b, g, r
}

// The common part as the current version lays it out.
Bytes ExpectedCommon(TZVLayer* l, int32_t Start) {
  // Start fills the first field, which the writer later patches with the size. Values that
  // FillCommonFields does not set, such as Selected and LockedAspectRatio, are taken from the
  // layer, so for them the comparison checks place and width rather than a fixed value.
  Bytes e;
  e.I32(Start).I32(8006).I32(0);
  // The first three GUID parts are stored as little-endian integers, so 0x5566 appears as 66 55;
  // the last eight bytes keep their order.
  e.I32(0x11223344).U8(0x66).U8(0x55).U8(0x88).U8(0x77);
  for (int i = 0; i < 8; ++i) e.U8(Byte(0xA0 + i));
  e.I32(12).I32(10);  // 11.5 and 10.5 rounded half to even
  e.U8(0).U8(1).U8(0).I32(200).F64(0.25).F64(0.75);
  e.I32(10).I32(-3);  // truncated toward zero
  e.I32(1).I32(2).I32(3).I32(4).U8(1).U8(0).U8(zvboMultiply);
  e.I32(3).U8(7).U8(8).U8(9);
  // The name's length counts 16-bit units, not bytes: the four UTF-8 bytes of the name become
  // three units, which take six bytes.
  e.I32(3).U8('A').U8(0).U8('b').U8(0).U8(0xE9).U8(0);
  e.U8(1).U8(1).U8(1).F64(30).F64(0.25).F64(0.5).I32(4).U8(l->Selected()).I32(6);
  e.U8(l->AspectRatioLocked()).U8(l->AntiAlias()).F64(l->LockedAspectRatio()).I32(-5);
  e.I32(0x00123456).I32(3).I32(0x00654321).I32(0x000000FF).U8(2);
  e.U8(1).F64(2.5).I32(-2).I32(5).I32(60).U8(1).U8(2).U8(3);
  return e;
}

// The current record turned into one of an older version: FillOpacity (before 8003) and
// MaskInverted (before 8003) and Tag (up to 7000) removed, size and version patched.
std::vector<Byte> Downgrade(std::vector<Byte> rec, int32_t Version, size_t NameEnd, size_t TagAt) {
  // The fields are removed from the back of the record to the front, so that TagAt and NameEnd,
  // measured in the full record, still hold when they are used. Removing FillOpacity first would
  // move the other two down by 8 bytes.
  if (Version <= 7000) rec.erase(rec.begin() + long(TagAt), rec.begin() + long(TagAt) + 4);
  if (Version <= 8002) {
    rec.erase(rec.begin() + long(NameEnd) + 1);     // MaskInverted follows IsMask
    // FillOpacity fills bytes 51 to 58: before it come the 28-byte header, width and height (8),
    // three single bytes (3), Transparency (4) and Opacity (8).
    rec.erase(rec.begin() + 51, rec.begin() + 59);  // FillOpacity
  }
  SetI32(rec, 4, Version);
  // The size is taken after the removals, because the old one would reach beyond the shortened
  // stream and the reader refuses that.
  SetI32(rec, 0, int32_t(rec.size()));
  return rec;
}

// The bytes are compared with a layout built by hand before they are loaded, so a mistake made
// alike in writer and reader cannot hide behind a successful round trip.
TEST(LayerRecord, CommonPartIsWrittenByteForByteAndReadBack) {
  TZVImageLayer l(nullptr);
  FillCommonFields(&l);
  TMemoryStream s;
  s.WriteBuffer("xyz", 3);  // the record need not start at 0
  l.SaveToStream(&s, true, -2);
  std::vector<Byte> all = StreamBytes(s);
  std::vector<Byte> rec(all.begin() + 3, all.end());
  Bytes expect = ExpectedCommon(&l, 3);
  ASSERT_GE(rec.size(), expect.B.size());
  // The placeholder (start position) is back-patched with the whole record's size.
  EXPECT_EQ(GetI32(rec, 0), int32_t(rec.size()));
  EXPECT_EQ(l.RecordSize(), int32_t(rec.size()));
  std::vector<Byte> common(rec.begin(), rec.begin() + long(expect.B.size()));
  // The size has been checked above, so the start position goes back in its place and one
  // comparison can cover the whole common part.
  SetI32(common, 0, 3);
  EXPECT_EQ(common, expect.B);
  // The image layer's part: magnifier block, filter, flag, no bitmap, the format code.
  Bytes kind;
  kind.U8(0);
  for (int i = 0; i < 7; ++i) kind.U8(0);
  kind.F64(2.0).U8(0).U8(1);
  for (int i = 0; i < 6; ++i) kind.U8(0);
  // The record closes with the filter, a flag, HasBitmap and the four-byte format code, here the
  // -2 given to SaveToStream. BadImageBlockLengthsAreRefused counts back from the end and relies
  // on this order.
  kind.U8(rfFastLinear).U8(0).U8(0).I32(-2);
  EXPECT_EQ(std::vector<Byte>(rec.begin() + long(expect.B.size()), rec.end()), kind.B);

  TZVImageLayer back(nullptr);
  s.SetPosition(3);
  back.LoadFromStream(&s);
  // The load must stop exactly at the record's end, or whatever follows it in a stream would be
  // read from the wrong place.
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_TRUE(GUIDsEqual(back.GUID(), l.GUID()));
  // Size and position are stored as whole numbers, so the fractions do not survive: 11.5 comes
  // back as 12 and 10.7 as 10.
  EXPECT_EQ(back.WidthD(), 12);
  EXPECT_EQ(back.HeightD(), 10);
  EXPECT_EQ(back.PosXD(), 10.0);
  EXPECT_EQ(back.PosYD(), -3.0);
  EXPECT_FALSE(back.Visible());
  EXPECT_EQ(back.Transparency(), 200);
  EXPECT_EQ(back.Opacity(), 0.25);
  EXPECT_EQ(back.FillOpacity(), 0.75);
  EXPECT_EQ(back.Operation(), zvboMultiply);
  EXPECT_EQ(back.Name(), "Ab\xC3\xA9");
  ASSERT_EQ(back.UserDataLen(), 3);
  EXPECT_EQ(back.UserData()[2], 9);
  EXPECT_TRUE(back.IsMask());
  EXPECT_TRUE(back.MaskInverted());
  EXPECT_EQ(back.Rotate(), 30);
  EXPECT_EQ(back.AlphaEdgeFeathering(), 4);
  EXPECT_EQ(back.GroupIndex(), 6);
  EXPECT_EQ(back.Tag(), -5);
  EXPECT_EQ(back.BorderColor(), TColor(0x00123456));
  EXPECT_EQ(back.FillColor2(), TColor(0x000000FF));
  EXPECT_EQ(back.SoftShadow()->OffsetX, -2);
  EXPECT_EQ(back.SoftShadow()->ShadowColor, (TRGB{1, 2, 3}));
  EXPECT_FALSE(back.Modified());
}

TEST(LayerRecord, OlderVersionsSkipTheFieldsTheyLack) {
  TZVImageLayer l(nullptr);
  FillCommonFields(&l);
  TMemoryStream s;
  l.SaveToStream(&s, true, -2);
  const std::vector<Byte> rec = StreamBytes(s);
  // User data starts at byte 90, so nameEnd is 103, and the fields between the name and Tag add 46
  // bytes, which puts tagAt at 149. The assertion on -5 catches a layout change before the cases
  // cut at the wrong bytes.
  const size_t nameEnd = 90 + 3 + 4 + 6;  // user data, then the name record
  const size_t tagAt = nameEnd + 1 + 1 + 1 + 24 + 4 + 1 + 4 + 1 + 1 + 8;
  ASSERT_EQ(GetI32(rec, long(tagAt)), -5);
  struct Case {
    int32_t Version;
    bool HasNewFields, HasTag;
  };
  // The versions stand on both sides of each change: 8003 against 8002 for FillOpacity and
  // MaskInverted, 7001 against 7000 for Tag. 6400 is the lowest version accepted, as 6399 is
  // refused in the next test.
  for (const Case c : {Case{8003, true, true}, Case{8002, false, true}, Case{7001, false, true},
                       Case{7000, false, false}, Case{6400, false, false}}) {
    SCOPED_TRACE(c.Version);
    TZVImageLayer back(nullptr);
    // Preset values that differ from the record's 0.75 and -5 show whether a field was read or
    // left alone: a version without the field must keep them.
    back.SetFillOpacity(0.5);
    back.SetTag(42);
    TMemoryStream in;
    LoadBytes(in, Downgrade(rec, c.Version, nameEnd, tagAt));
    back.LoadFromStream(&in);
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(back.FillOpacity(), c.HasNewFields ? 0.75 : 0.5);
    EXPECT_EQ(back.MaskInverted(), c.HasNewFields);
    EXPECT_EQ(back.Tag(), c.HasTag ? -5 : 42);
    EXPECT_EQ(back.BorderColor(), TColor(0x00123456));  // later fields still line up
    EXPECT_EQ(back.SoftShadow()->Intensity, 60);
  }
}

TEST(LayerRecord, VersionsOutsideTheKnownRangeAreRefused) {
  TZVImageLayer l(nullptr);
  TMemoryStream s;
  l.SaveToStream(&s, true, -2);
  const std::vector<Byte> rec = StreamBytes(s);
  struct Case {
    int32_t Version;
    const char* Message;
  };
  // 6399 lies just below the oldest accepted version and 8007 just above the current 8006. A too
  // new version gets its own message, but a number as high as 60000 counts as corruption again.
  for (const Case c : {Case{6399, "RUZ File has been corrupted"}, Case{60000, "RUZ File has been corrupted"},
                       Case{8007, "Unsupported RUZ file version. Update software to newer version"},
                       Case{50000, "Unsupported RUZ file version. Update software to newer version"}}) {
    SCOPED_TRACE(c.Version);
    std::vector<Byte> bad = rec;
    SetI32(bad, 4, c.Version);
    TMemoryStream in;
    LoadBytes(in, bad);
    TZVImageLayer back(nullptr);
    // Both refusals throw the same type, so the message has to be caught and compared to tell them
    // apart.
    try {
      back.LoadFromStream(&in);
      ADD_FAILURE() << "no error";
    } catch (const EZVException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(LayerRecord, PeekReportsTheWholeRecordAndRestoresThePosition) {
  TZVImageLayer l(nullptr);
  FillCommonFields(&l);
  TMemoryStream s;
  s.WriteBuffer("..", 2);
  l.SaveToStream(&s, true, -2);
  s.SetPosition(2);
  // The outputs start with values that cannot be right, so one that is never written fails the
  // checks below.
  Integer size = 0;
  Byte kind = 99;
  TGUID g;
  PeekLayerRecordHeader(&s, true, size, kind, g);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(size, s.Size() - 2);
  EXPECT_EQ(kind, zvlkImage);
  EXPECT_TRUE(GUIDsEqual(g, l.GUID()));
  // With false the position stays behind the header, which is three integers and a GUID: 12 + 16 =
  // 28 bytes after the record's start at 2.
  PeekLayerRecordHeader(&s, false, size, kind, g);
  EXPECT_EQ(s.Position(), 2 + 28);
}

TEST(LayerRecord, LayersStreamNeedsTheMagicAndAPositiveVersion) {
  // The only difference between the two rounds is the version, so 0 must be refused and 1
  // accepted. The two leading dots check that the test starts at the current position and returns
  // to it.
  for (const int32_t version : {0, 1}) {
    Bytes b;
    b.Raw("..").Raw("ZEVIDORERUDOV").I32(version).I32(-1).I32(2);
    TMemoryStream s;
    LoadBytes(s, b.B);
    s.SetPosition(2);
    EXPECT_EQ(IsLayersStream(&s), version > 0);
    EXPECT_EQ(s.Position(), 2);
  }
  // The magic and version are good, but the two integers after them are absent: 17 bytes where the
  // accepted stream has 25 from the magic on.
  TMemoryStream shortStream;
  LoadBytes(shortStream, Bytes().Raw("ZEVIDORERUDOV").I32(1).B);
  EXPECT_FALSE(IsLayersStream(&shortStream));
}

// Records whose stored lengths do not fit are refused before anything is allocated for them.
TEST(LayerRecord, LengthsThatDoNotFitTheRecordAreRefused) {
  TZVImageLayer l(nullptr);
  l.SetName("name");
  TMemoryStream s;
  l.SaveToStream(&s, true, -2);
  const std::vector<Byte> rec = StreamBytes(s);
  // This layer has no user data, so the name's length follows directly on the user data length at
  // 86. The assertion confirms the offset by finding the 4 of "name".
  const size_t userLenAt = 86, nameLenAt = 90;
  ASSERT_EQ(GetI32(rec, nameLenAt), 4);
  struct Case {
    const char* Name;
    size_t At;
    int32_t Value;
  };
  // Each case breaks one field of a good record. A name of 0x40000000 two-byte units would need
  // 0x80000000 bytes, which no longer fits a signed 32-bit integer, so a length check made on such
  // a product would be misled.
  const Case cases[] = {
      {"record size beyond the stream", 0, int32_t(rec.size()) + 1},
      {"record size below the common part", 0, 20},
      {"user data beyond the record", userLenAt, 0x7FFFFFF0},
      {"name beyond the record", nameLenAt, 0x40000000},
      {"negative name length", nameLenAt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Byte> bad = rec;
    SetI32(bad, c.At, c.Value);
    TMemoryStream in;
    LoadBytes(in, bad);
    TZVImageLayer back(nullptr);
    EXPECT_THROW(back.LoadFromStream(&in), EZVException);
  }
  // A record that ends inside its fields.
  std::vector<Byte> cut(rec.begin(), rec.end() - 10);
  // With the size fitted to the cut, the size field agrees with the stream, and the refusal has to
  // come from a read that runs out of bytes.
  SetI32(cut, 0, int32_t(cut.size()));
  TMemoryStream in;
  LoadBytes(in, cut);
  TZVImageLayer back(nullptr);
  EXPECT_THROW(back.LoadFromStream(&in), EZVException);
}

// ---- the image layer's bitmap through the format registry ----

// A stand-in codec for format 8: "FK", width, height, then the 24-bit pixels.
Integer GFakeWrites = 0;
// Rows are written without padding, so an image takes 10 + width * height * 3 bytes; a 5 by 3
// bitmap takes 55.
void FakeWrite(TStream* Stream, const TZVBitmap& Bitmap, TIOParams*, TZVProgressRecord&) {
  ++GFakeWrites;
  Bytes b;
  b.Raw("FK").I32(Bitmap.GetWidth()).I32(Bitmap.GetHeight());
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y)
    for (Integer x = 0; x < Bitmap.GetWidth(); ++x) {
      const TRGB c = Bitmap.GetPixelAsRGB(x, y);
      b.B.insert(b.B.end(), {c.b, c.g, c.r});
    }
  Stream->WriteBuffer(b.B.data(), Int64(b.B.size()));
}
// Consumes just the header and the pixels it announces, so bytes after the image stay unread.
// Allocate comes first because the rows are read straight into the bitmap's scanlines.
void FakeRead(TStream* Stream, TZVBitmap* Bitmap, TIOParams*, bool, TZVProgressRecord&) {
  Byte h[10];
  Stream->ReadBuffer(h, 10);
  if (h[0] != 'F' || h[1] != 'K') throw EZVException("not fake");
  std::vector<Byte> hv(h, h + 10);
  const Integer w = GetI32(hv, 2), ht = GetI32(hv, 6);
  Bitmap->Allocate(w, ht, zv24RGB);
  for (Integer y = 0; y < ht; ++y) Stream->ReadBuffer(Bitmap->GetScanline(y), Int64(w) * 3);
}

}  // namespace

class LayerImageRecord : public ::testing::Test {
 protected:
  // The counter is global, so it is reset here for the tests that compare exact totals.
  void SetUp() override {
    InstallCodec(TZVCodecEntry{zvfPNG, FakeRead, FakeWrite, nullptr});
    InitializeFileFormats();
    GFakeWrites = 0;
  }
  void TearDown() override {
    UninstallCodecs();
    FreeFileFormats();
  }
};

namespace {

// The blue, green and red values depend on x, y and their sum, so swapped axes or channels show
// up: pixel (1, 2) is 40, 100, 3. Products above 255 wrap, as with y = 6, where 300 becomes 44.
std::unique_ptr<TZVBitmap> Pattern(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, TRGB{Byte(x * 40), Byte(y * 50), Byte(x + y)});
  return b;
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void ExpectSamePixels(TZVBitmap* A, TZVBitmap* B) {
  ASSERT_EQ(A->GetWidth(), B->GetWidth());
  ASSERT_EQ(A->GetHeight(), B->GetHeight());
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x) ASSERT_EQ(A->GetPixelAsRGB(x, y), B->GetPixelAsRGB(x, y));
}

TEST_F(LayerImageRecord, FormatOneIsStoredAsPNGThroughTheRegistry) {
  TZVImageLayer l(nullptr, Pattern(5, 3).release(), true);
  l.Magnify().Enabled = true;
  l.Magnify().Rate = 3.5;
  TMemoryStream s;
  l.SaveToStream(&s, false, 1);
  EXPECT_EQ(GFakeWrites, 1);
  s.WriteBuffer("tail", 4);  // what follows the record is not the decoder's
  TZVImageLayer back(nullptr);
  s.SetPosition(0);
  back.LoadFromStream(&s);
  // The record starts at 0, so its size is also its end, and the four bytes of "tail" must remain
  // unread.
  EXPECT_EQ(s.Position(), l.RecordSize());
  EXPECT_TRUE(back.Magnify().Enabled);
  EXPECT_EQ(back.Magnify().Rate, 3.5);
  ExpectSamePixels(back.Bitmap(), l.Bitmap());
  const std::vector<Byte> rec = StreamBytes(s);
  // The image is the last thing in the record: 10 + 45 = 55 bytes, with the format code in the 4
  // before it, so the code starts 59 bytes from the end. It reads 8 although 1 was passed to
  // SaveToStream.
  const size_t formatAt = size_t(l.RecordSize()) - (10 + 5 * 3 * 3) - 4;  // before the fake image
  EXPECT_EQ(GetI32(rec, formatAt), 8);
  EXPECT_EQ(rec[formatAt - 1], 1);  // HasBitmap
}

// A one-pixel-wide or one-pixel-high bitmap is real data; only an empty one is left out.
TEST_F(LayerImageRecord, OnlyAnEmptyBitmapIsLeftOut) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{4, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TZVImageLayer l(nullptr, Pattern(w, h).release(), true);
    TMemoryStream s;
    l.SaveToStream(&s, false, 8);
    // The target starts with a 7 by 7 bitmap, so the load must replace both its size and its
    // pixels to match.
    TZVImageLayer back(nullptr, Pattern(7, 7).release(), true);
    s.SetPosition(0);
    back.LoadFromStream(&s);
    ExpectSamePixels(back.Bitmap(), l.Bitmap());
  }
  TZVImageLayer empty(nullptr);
  TMemoryStream s;
  empty.SaveToStream(&s, false, 8);
  // The three writes come from the loop above, so the empty bitmap never reached the encoder.
  EXPECT_EQ(GFakeWrites, 3);
  TZVImageLayer back(nullptr, Pattern(7, 7).release(), true);
  s.SetPosition(0);
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Bitmap()->GetWidth(), 7);  // the old bitmap stays
}

TEST_F(LayerImageRecord, BadImageBlockLengthsAreRefused) {
  TZVImageLayer l(nullptr, Pattern(3, 3).release(), true);
  TMemoryStream s;
  l.SaveToStream(&s, true, -2);
  std::vector<Byte> rec = StreamBytes(s);
  // Claim a raw block that is not there.
  rec[rec.size() - 5] = 1;  // HasBitmap
  // With HasBitmap set and format -2, the reader expects a block length next. The four appended
  // bytes supply one that is either negative or far larger than the record.
  for (const int32_t len : {-1, 1 << 30}) {
    std::vector<Byte> bad = rec;
    Bytes l4;
    l4.I32(len);
    bad.insert(bad.end(), l4.B.begin(), l4.B.end());
    // The size covers the four added bytes, so the block length is the only thing left to refuse.
    SetI32(bad, 0, int32_t(bad.size()));
    TMemoryStream in;
    LoadBytes(in, bad);
    TZVImageLayer back(nullptr);
    EXPECT_THROW(back.LoadFromStream(&in), EZVException) << len;
  }
}

// Every cut of a record, with its size field kept or fitted to the cut, is refused cleanly.
TEST_F(LayerImageRecord, EveryTruncationIsAClearError) {
  TZVImageLayer l(nullptr, Pattern(3, 2).release(), true);
  l.SetName("cut");
  l.SetUserDataLen(5);
  TMemoryStream s;
  l.SaveToStream(&s, false, 8);
  const std::vector<Byte> rec = StreamBytes(s);
  // A kept size claims more bytes than the stream has, while a fitted one agrees with it and
  // leaves the error to the field reads. Cuts shorter than 4 bytes have no complete size field to
  // patch.
  for (size_t n = 0; n < rec.size(); ++n)
    for (const bool fitSize : {false, true}) {
      std::vector<Byte> cut(rec.begin(), rec.begin() + long(n));
      if (fitSize && n >= 4) SetI32(cut, 0, int32_t(n));
      TMemoryStream in;
      LoadBytes(in, cut);
      TZVImageLayer back(nullptr);
      EXPECT_ANY_THROW(back.LoadFromStream(&in)) << n << " " << fitSize;
    }
}

TEST_F(LayerImageRecord, LegacyLayerReadsItsFieldsAndItsImage) {
  TFakeLayerView view;
  auto* bg = view.Add<TZVImageLayer>();
  view.CurrentBitmap = bg->Bitmap();
  auto* l = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view)));
  // The view adds the layer, and its current layer's bitmap receives the image.
  view.CurrentBitmap = l->Bitmap();
  TMemoryStream img;
  FakeWrite(&img, *Pattern(4, 2), nullptr, *std::make_unique<TZVProgressRecord>());
  Bytes b;
  // The legacy layout has no size, version or GUID in front; the fields start at once and are read
  // in this fixed order.
  b.U8(1).U8(0).I32(128).F64(0.5).I32(7).I32(-8).U8(1).U8(0);  // .. Opacity, PosX, PosY, Cropped, Locked
  b.U8(1).F64(4.0).U8(1).U8(0).U8(zvboScreen);                 // magnifier, Operation
  b.I32(40).I32(20).U8(rfLanczos3).U8(1).I32(3).Raw("old").I32(2).U8(5).U8(6).U8(0);
  b.U8(1).U8(1).I32(2).F64(0.1).F64(0.2).F64(15).I32(9).U8(1);
  // The image's position is stored as two numbers to be added. The fields take 95 bytes, so
  // imageAt is 95 + 8 + 3 = 106, written as 6 and 100.
  const int32_t imageAt = int32_t(b.B.size()) + 8 + 3;  // after A, B and three bytes of padding
  b.I32(imageAt - 100).I32(100).Raw("pad");
  b.B.insert(b.B.end(), static_cast<const Byte*>(img.Memory()), static_cast<const Byte*>(img.Memory()) + img.Size());
  TMemoryStream s;
  LoadBytes(s, b.B);
  l->LoadLegacyFromStream(&s, 9, zvfPNG);
  // The load ends just after the two position numbers, at 103, and not behind the image it fetched
  // from 106.
  EXPECT_EQ(s.Position(), imageAt - 3);
  EXPECT_EQ(view.Current, 2);  // the view's layer count
  EXPECT_EQ(l->Transparency(), 128);
  EXPECT_EQ(l->Opacity(), 0.5);
  EXPECT_EQ(l->PosX(), 7);
  EXPECT_EQ(l->PosY(), -8);
  EXPECT_EQ(l->Magnify().Rate, 4.0);
  EXPECT_EQ(l->Operation(), zvboScreen);
  EXPECT_EQ(l->Name(), "old");
  EXPECT_EQ(l->UserDataLen(), 2);
  EXPECT_EQ(l->ResampleFilter(), rfLanczos3);
  EXPECT_EQ(l->Rotate(), 15);
  EXPECT_EQ(l->GroupIndex(), 9);
  EXPECT_EQ(l->Bitmap()->GetWidth(), 4);
  EXPECT_FALSE(l->Modified());

  // The image arrives through the view's current bitmap, so a layer without a view has nowhere to
  // put it and must refuse the same bytes.
  TZVImageLayer orphan(nullptr);
  s.SetPosition(0);
  EXPECT_THROW(orphan.LoadLegacyFromStream(&s, 9, zvfPNG), EZVException);
}

}  // namespace

}  // namespace zvt_layer_record_test
