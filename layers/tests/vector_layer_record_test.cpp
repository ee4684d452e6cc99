// The records of the shape, line, polyline and angle layers: their parts byte for byte, every
// version gate, records that end too early, and stacks of every kind written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Classes.h"
#include "StrUtils.h"
#include "layer_view_fake.h"
#include "zvlayerstream.h"
#include "zvlayerundo.h"
#include "zvsvg.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_vector_layer_record_test {

namespace {

// Builds expected record bytes in little-endian order, whatever the byte order of the machine. The
// methods return the object itself, so a chain reads in the order of the record's fields.
struct Bytes {
  std::vector<Byte> B;
  Bytes& I32(int32_t v) {
    // The value goes through uint32_t so that shifting a negative number is well defined: 1000
    // becomes E8 03 00 00, and -15 becomes F1 FF FF FF.
    for (int i = 0; i < 4; ++i) B.push_back(Byte(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Bytes& U8(Byte v) {
    B.push_back(v);
    return *this;
  }
  Bytes& F64(double v) {
    uint64_t u;
    // Copies the bit pattern, not the numeric value, so a NaN or a negative zero would also be
    // kept exactly.
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) B.push_back(Byte(u >> (8 * i)));
    return *this;
  }
  Bytes& Wide(const std::string& s) {
    const std::u16string w = Utf8ToUtf16(s);
    // The count is in UTF-16 units, not in bytes of the UTF-8 source. The degree sign is two bytes
    // in UTF-8 but one unit here, so "%s" with that sign writes the count 3 and then six bytes.
    I32(int32_t(w.size()));
    for (char16_t c : w) {
      U8(Byte(c));
      U8(Byte(c >> 8));
    }
    return *this;
  }
  // name, charset, colour, height, style
  Bytes& Font(const std::string& Name, Byte Charset, int32_t Color, int32_t Height, Byte Style) {
    return Wide(Name).U8(Charset).I32(Color).I32(Height).U8(Style);
  }
};

// Copies the stream from its start to its size, wherever the position stands, and leaves the
// position alone.
std::vector<Byte> StreamBytes(TMemoryStream& s) {
  const auto* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

void LoadBytes(TMemoryStream& s, const std::vector<Byte>& b) {
  s.Clear();
  s.WriteBuffer(b.data(), Int64(b.size()));
  // Writing leaves the position at the end, so without this the next load would find nothing to
  // read.
  s.SetPosition(0);
}

// Inverse of Bytes::I32. Neither this nor SetI32 checks the range, so at + 3 must lie inside the
// vector.
int32_t GetI32(const std::vector<Byte>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
void SetI32(std::vector<Byte>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = Byte(uint32_t(v) >> (8 * i));
}

// The whole record and the length of its common part.
std::vector<Byte> Record(TZVLayer* l, size_t& CommonSize) {
  TMemoryStream common;
  // The common part is saved alone just to learn its length. This relies on the full record
  // beginning with the same bytes, which makes the length the offset of the kind part.
  l->SaveCommonToStream(&common);
  CommonSize = size_t(common.Size());
  TMemoryStream s;
  l->SaveToStream(&s);
  return StreamBytes(s);
}

std::vector<Byte> KindPart(TZVLayer* l) {
  size_t common = 0;
  const std::vector<Byte> r = Record(l, common);
  return std::vector<Byte>(r.begin() + long(common), r.end());
}

// A record whose version field is Version, its kind part replaced by Part.
std::vector<Byte> WithVersionAndPart(TZVLayer* l, int32_t Version, const std::vector<Byte>& Part) {
  size_t common = 0;
  std::vector<Byte> r = Record(l, common);
  r.resize(common);
  // Offset 4 holds the version and offset 0 the size of the whole record.
  SetI32(r, 4, Version);
  // Older common parts lack fields (offsets of a layer without user data and name): the Tag
  // up to 7000, FillOpacity and MaskInverted up to 8002.
  EXPECT_EQ(GetI32(r, 90), 0);
  // The erasures run from the highest offset to the lowest, so that one does not shift the next. A
  // 7000 record loses 4 + 1 + 8 = 13 bytes, an 8002 record 9, and an 8005 record none.
  if (Version <= 7000) r.erase(r.begin() + 140, r.begin() + 144);
  if (Version <= 8002) {
    r.erase(r.begin() + 95);
    r.erase(r.begin() + 51, r.begin() + 59);
  }
  r.insert(r.end(), Part.begin(), Part.end());
  // The size has to be set last, once the erasures and the new kind part have settled the length.
  SetI32(r, 0, int32_t(r.size()));
  return r;
}

// Gives the text of the exception, or an empty string when F returns normally, so comparing with
// an expected message also fails if nothing was thrown.
std::string Message(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(VectorLayerRecord, DefaultLayersWriteTheirPartsByteForByte) {
  TFakeLayerView view;
  auto* shape = view.Add<TZVShapeLayer>();
  EXPECT_EQ(KindPart(shape), Bytes().U8(0).I32(0).B);

  auto* line = view.Add<TZVLineLayer>();
  // The font height is read from the layer, so the test pins its place in the record but not its
  // default value.
  const int32_t h = line->Font()->Height();
  const std::vector<Byte> lineHead =
      Bytes().I32(0).I32(1).I32(0xFFFFFF).Font("Arial", 1, 0, h, 0).Wide("").U8(2).U8(2).U8(4).U8(0).I32(20).U8(0).U8(0).B;
  std::vector<Byte> linePart = KindPart(line);
  // After the head come the 8 bytes of the length and the 20 bytes of the tail. Head and tail are
  // compared below, while the length in between is covered only by this size check.
  ASSERT_EQ(linePart.size(), lineHead.size() + 8 + 1 + 2 + 16 + 1);
  EXPECT_EQ(std::vector<Byte>(linePart.begin(), linePart.begin() + long(lineHead.size())), lineHead);
  // The requested length follows, then AutoSize, IsRuler, RulerUnits, margins and TextOverflow.
  const std::vector<Byte> tail = Bytes().U8(1).U8(0).U8(0).F64(0).F64(0).U8(0).B;
  EXPECT_EQ(std::vector<Byte>(linePart.end() - long(tail.size()), linePart.end()), tail);

  auto* poly = view.Add<TZVPolylineLayer>();
  EXPECT_EQ(KindPart(poly), Bytes().I32(0).U8(0).U8(1).B);
  poly->AddPoint(10, 20, zvpbBitmap, false);
  poly->AddPoint(30.5, 40, zvpbBitmap, false);
  // The leading count went from 0 to 2, followed by an X and Y double per point. The 30.5 would
  // lose its fraction if the points were written as integers.
  EXPECT_EQ(KindPart(poly), Bytes().I32(2).F64(10).F64(20).F64(30.5).F64(40).U8(0).U8(1).B);

  TZVAngleLayer angle(nullptr);
  const int32_t ah = angle.Font()->Height();
  // The margins depend on the label's measured size, so they are taken from the layer instead of
  // being written out as numbers.
  const std::array<Integer, 4> m = angle.LabelMargins();
  EXPECT_EQ(KindPart(&angle), Bytes()
                                  .Font("Arial", 1, 0, ah, 0)
                                  .Wide("%s\xC2\xB0")
                                  .I32(1)
                                  .U8(0)
                                  .I32(0).I32(0).I32(0).I32(1000).I32(1000).I32(1000)
                                  .F64(0).F64(0).F64(100).F64(100)
                                  .F64(0)
                                  .I32(m[0]).I32(m[1]).I32(m[2]).I32(m[3])
                                  .B);
  // The margins are those the label and the line width need around the own box.
  EXPECT_GT(m[2] + m[3], 0);
}

TEST(VectorLayerRecord, EveryKindReadsBackWhatItWrote) {
  TFakeLayerView view;
  auto* shape = view.Add<TZVShapeLayer>();
  // The layers get values away from their defaults, since a field that loading skips would
  // otherwise go unnoticed in the comparison.
  shape->SetShape(zvshCustomStar);
  shape->SetShapeModifier(7);
  auto* line = view.Add<TZVLineLayer>();
  line->SetLabelText("Label \xC3\xA9");
  line->SetLineStartShape(zvleArrow);
  line->SetLineEndShape(zvleDot);
  line->SetIsRuler(true);
  line->SetRulerUnits(zvuCentimeters);
  line->SetMargins(0.25, 0.5);
  line->SetTextOverflow(2);
  auto* poly = view.Add<TZVPolylineLayer>();
  for (auto p : {TPoint{5, 5}, TPoint{50, 8}, TPoint{30, 60}}) poly->AddTPoint(p, zvpbBitmap, false);
  poly->SetPolylineClosed(true);
  auto* angle = view.Add<TZVAngleLayer>();
  angle->SetAngleMode(2);
  angle->SetLabelText("%s deg");
  angle->SetDecimalPlaces(3);

  for (TZVLayer* l : std::vector<TZVLayer*>{shape, line, poly, angle}) {
    TMemoryStream s;
    l->SaveToStream(&s);
    const std::vector<Byte> first = StreamBytes(s);
    std::unique_ptr<TZVLayer> copy = CreateLayerOfKind(l->Kind(), &view);
    s.SetPosition(0);
    copy->LoadFromStream(&s);
    // The load has to end exactly at the end of the record. In a sequence of records, a byte too
    // few or too many would throw off the next one.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_FALSE(copy->Modified());
    TMemoryStream again;
    copy->SaveToStream(&again);
    // Saving the copy again compares the fields of the record at once, without a getter for each.
    EXPECT_EQ(StreamBytes(again), first) << "kind " << int(l->Kind());
  }
  // Equal bytes would not reveal two fields that saving and loading mix up in the same way, so
  // some line values are also read through their getters.
  std::unique_ptr<TZVLayer> back = CreateLayerOfKind(zvlkLine, &view);
  TMemoryStream s;
  line->SaveToStream(&s);
  s.SetPosition(0);
  back->LoadFromStream(&s);
  auto* l2 = static_cast<TZVLineLayer*>(back.get());
  EXPECT_EQ(l2->LabelText(), "Label \xC3\xA9");
  EXPECT_EQ(l2->LineEndShape(), zvleDot);
  EXPECT_EQ(l2->RulerUnits(), zvuCentimeters);
  EXPECT_EQ(l2->VertMargin(), 0.5);
  EXPECT_EQ(l2->TextOverflow(), 2);
}

TEST(VectorLayerRecord, LineVersionGates) {
  TZVLineLayer line(nullptr);
  // This head is the same for all versions in the table. Its values differ from one another where
  // the checks below need to tell fields apart, such as the shape size 9 and the end shape 2.
  const std::vector<Byte> head =
      Bytes().I32(0xFF).I32(3).I32(0x00FF00).Font("Tahoma", 1, 0x123, -15, 1).Wide("ab").U8(1).U8(1).U8(0).U8(1).I32(9).U8(1).U8(2).B;
  // One version with the bytes that follow the shared head and the values expected after loading.
  // A Length of -1 means that the record brings no length.
  struct Case {
    int32_t Version;
    std::vector<Byte> Tail;
    double Length;
    bool AutoSize, Ruler;
    double Margin;
  };
  // The tail grows with the version. At 7001 the two doubles are skipped, so the length stays -1
  // although they hold 1 and 2. At 7003 a single double is read as the length. At 7999 the ruler
  // flag and units follow, and at 8000 the margins and the overflow.
  const Case cases[] = {
      // 7000: 16 skipped bytes and nothing else.
      {.Version = 7000, .Tail = std::vector<Byte>(16, 0xEE), .Length = -1, .AutoSize = true, .Ruler = false, .Margin = 0},
      // 7001: AutoSize follows the skipped bytes.
      {.Version = 7001, .Tail = Bytes().F64(1).F64(2).U8(0).B, .Length = -1, .AutoSize = false, .Ruler = false, .Margin = 0},
      {.Version = 7003, .Tail = Bytes().F64(55).U8(0).B, .Length = 55, .AutoSize = false, .Ruler = false, .Margin = 0},
      {.Version = 7999, .Tail = Bytes().F64(55).U8(0).U8(1).U8(4).B, .Length = 55, .AutoSize = false, .Ruler = true, .Margin = 0},
      {.Version = 8000,
       .Tail = Bytes().F64(55).U8(0).U8(1).U8(4).F64(0.125).F64(0.25).U8(1).B,
       .Length = 55, .AutoSize = false, .Ruler = true, .Margin = 0.125},
  };
  for (const Case& c : cases) {
    std::vector<Byte> part = head;
    part.insert(part.end(), c.Tail.begin(), c.Tail.end());
    TMemoryStream s;
    LoadBytes(s, WithVersionAndPart(&line, c.Version, part));
    // A new layer for each case, so that a field missing from one version shows its default and
    // not the value of the case before.
    TZVLineLayer l(nullptr);
    l.LoadFromStream(&s);
    EXPECT_EQ(s.Position(), s.Size()) << c.Version;
    EXPECT_EQ(l.LineColor(), TColor(0xFF));
    EXPECT_EQ(l.Font()->Name(), "Tahoma");
    EXPECT_EQ(l.Font()->Height(), -15);
    EXPECT_EQ(l.LabelText(), "ab");
    EXPECT_EQ(l.LineShapeSize(), 9);
    EXPECT_EQ(l.LineEndShape(), 2);
    EXPECT_EQ(l.LineLength(), c.Length) << c.Version;
    EXPECT_EQ(l.CurrentLength(), c.Length) << c.Version;
    EXPECT_EQ(l.AutoSize(), c.AutoSize) << c.Version;
    EXPECT_EQ(l.IsRuler(), c.Ruler) << c.Version;
    EXPECT_EQ(l.HorzMargin(), c.Margin) << c.Version;
  }
}

TEST(VectorLayerRecord, PolylineOldIntegerPointsUseTheRecordsOwnBox) {
  TZVPolylineLayer poly(nullptr);
  // The record's box is 200 x 100 with its corner at (10, 20). The layer that loads it is never
  // given this box, so the right points can only come from the box in the record.
  poly.SetRect(TRect{10, 20, 210, 120});
  const std::vector<Byte> old = Bytes().I32(2).I32(500).I32(500).I32(0).I32(1000).U8(1).U8(0).B;
  TMemoryStream s;
  LoadBytes(s, WithVersionAndPart(&poly, 8005, old));
  TZVPolylineLayer l(nullptr);
  l.LoadFromStream(&s);
  ASSERT_EQ(l.GetPointCount(), 2);
  // Old points are thousandths of the box: 500, 500 becomes 10 + 0.5 * 200 = 110 and 20 + 0.5 *
  // 100 = 70. The second, 0, 1000, lands on the lower left corner (10, 120).
  EXPECT_EQ(l.GetPointD(0, zvpbBitmap), (TZVDPoint{110, 70}));
  EXPECT_EQ(l.GetPointD(1, zvpbBitmap), (TZVDPoint{10, 120}));
  EXPECT_TRUE(l.PolylineClosed());
  EXPECT_FALSE(l.AutoSize());
  // Before 8000 there is no AutoSize byte.
  LoadBytes(s, WithVersionAndPart(&poly, 7999, Bytes().I32(1).I32(0).I32(0).U8(0).B));
  TZVPolylineLayer m(nullptr);
  m.LoadFromStream(&s);
  EXPECT_EQ(m.GetPointCount(), 1);
  // With the byte absent, AutoSize keeps the value of a new layer.
  EXPECT_TRUE(m.AutoSize());
}

TEST(VectorLayerRecord, AngleBefore8005IsAnUnexpectedVersion) {
  TZVAngleLayer a(nullptr);
  TMemoryStream s;
  // The kind part is the one the layer writes today and 8004 needs no erasures, so the version
  // field alone causes the refusal.
  LoadBytes(s, WithVersionAndPart(&a, 8004, KindPart(&a)));
  TZVAngleLayer b(nullptr);
  EXPECT_EQ(Message([&] { b.LoadFromStream(&s); }), "Unexpected version");
}

// A count or length that the record cannot hold is refused before anything is allocated, and a
// kind part cut anywhere is a corrupted record, never a crash.
TEST(VectorLayerRecord, KindPartsThatRunPastTheirRecordAreCorrupted) {
  TFakeLayerView view;
  TZVPolylineLayer poly(nullptr);
  TMemoryStream s;
  // At 16 bytes a point this count would ask for about 34 GB, while only two bytes follow it.
  LoadBytes(s, WithVersionAndPart(&poly, 8006, Bytes().I32(0x7FFFFFF0).U8(0).U8(0).B));
  TZVPolylineLayer p2(nullptr);
  EXPECT_EQ(Message([&] { p2.LoadFromStream(&s); }), "RUZ File has been corrupted");
  // The refused count must not leave points behind.
  EXPECT_EQ(p2.GetPointCount(), 0);

  auto* shape = view.Add<TZVShapeLayer>();
  auto* line = view.Add<TZVLineLayer>();
  line->SetLabelText("cut me");
  auto* angle = view.Add<TZVAngleLayer>();
  auto* poly2 = view.Add<TZVPolylineLayer>();
  poly2->AddPoint(1, 2, zvpbBitmap, false);
  poly2->AddPoint(3, 4, zvpbBitmap, false);
  for (TZVLayer* l : std::vector<TZVLayer*>{shape, line, angle, poly2}) {
    size_t common = 0;
    const std::vector<Byte> full = Record(l, common);
    // The first cut leaves no kind part at all, and the last lacks a single byte. The common part
    // stays whole, so the error has to come from reading the kind's own fields.
    for (size_t cut = common; cut < full.size(); ++cut) {
      std::vector<Byte> r(full.begin(), full.begin() + long(cut));
      // The size field is set to the shortened length. Otherwise the record would already disagree
      // with the stream, and the kind part's own checks would not be put to the test.
      SetI32(r, 0, int32_t(r.size()));
      LoadBytes(s, r);
      std::unique_ptr<TZVLayer> t = CreateLayerOfKind(l->Kind(), &view);
      EXPECT_EQ(Message([&] { t->LoadFromStream(&s); }), "RUZ File has been corrupted")
          << "kind " << int(l->Kind()) << " cut at " << cut;
    }
  }
  // A name length in the font record that runs past the record.
  std::vector<Byte> part = Bytes().I32(0).I32(1).I32(0).I32(1000000).B;
  // The part ends right after the font name's count of 1000000, so none of the promised characters
  // are there.
  LoadBytes(s, WithVersionAndPart(line, 8006, part));
  TZVLineLayer l3(nullptr);
  EXPECT_EQ(Message([&] { l3.LoadFromStream(&s); }), "RUZ File has been corrupted");
}

// Undo entries and clipboard copies are sequences of records: a stack holding every kind comes
// back identical.
TEST(VectorLayerRecord, AStackOfEveryKindSurvivesSaveLoadSave) {
  TFakeLayerView view;
  view.Add(std::make_unique<TZVImageLayer>(&view, 20, 10));
  view.Add<TZVShapeLayer>()->SetShape(zvshTriangle);
  auto* line = view.Add<TZVLineLayer>();
  line->SetLabelText("12 cm");
  line->SetLineEndShape(zvleArrow);
  auto* poly = view.Add<TZVPolylineLayer>();
  poly->AddPoint(1, 1, zvpbBitmap, false);
  poly->AddPoint(40, 9, zvpbBitmap, false);
  view.Add<TZVAngleLayer>()->SetAngleMode(1);
  auto save = [](TFakeLayerView& v) {
    TMemoryStream s;
    for (auto& l : v.Layers) l->SaveToStream(&s, false, -2);
    return StreamBytes(s);
  };
  const std::vector<Byte> first = save(view);
  TMemoryStream s;
  LoadBytes(s, first);
  TFakeLayerView back;
  // The records have no separator or leading count. The loop relies on each load stopping at the
  // end of its record, which is where the next header starts.
  while (s.Position() < s.Size()) {
    Integer size;
    Byte kind;
    TGUID g;
    // Only the kind is used here, to create the right class. The load that follows reads the same
    // record from its start, so the peek must leave the stream position where it was.
    PeekLayerRecordHeader(&s, true, size, kind, g);
    TZVLayer* l = back.Add(CreateLayerOfKind(TZVLayerKind(kind), &back));
    l->LoadFromStream(&s);
  }
  ASSERT_EQ(back.Layers.size(), view.Layers.size());
  // Comparing the whole stack also checks the order of the layers, which the count alone would
  // not.
  EXPECT_EQ(save(back), first);
}

// Found by fuzzing: an angle record whose box is not a number is corrupted (its layout would
// turn NaN into pixel counts), and a stored turn beyond the integers writes a bounded transform.
TEST(VectorLayerRecord, AngleBoxMustBeANumberAndHugeTurnsStayBounded) {
  TZVAngleLayer a(nullptr);
  std::vector<Byte> part = KindPart(&a);
  // The box's width follows the font, the text, the decimals, the mode, the points and X, Y.
  const size_t boxWidthAt = part.size() - 16 - 8 - 16;
  const double nan = std::nan("");
  // The bits are written straight into the part, because the record has to carry a value that the
  // layer itself would not hold.
  std::memcpy(&part[boxWidthAt], &nan, 8);
  TMemoryStream s;
  LoadBytes(s, WithVersionAndPart(&a, 8006, part));
  TZVAngleLayer b(nullptr);
  EXPECT_EQ(Message([&] { b.LoadFromStream(&s); }), "RUZ File has been corrupted");
  // The turn is written with its sign reversed, so -1e300 ends at the largest 64-bit integer
  // instead of overflowing in the conversion.
  EXPECT_EQ(SVGRotateAttr(TPoint{1, 2}, -1e300), " transform=\"rotate(9223372036854775807 1 2)\"");
}

// ---- text layer ----

namespace {

// Builds the kind part of a text layer as a given version stores it. The values not passed in
// match the setters of the byte-for-byte test below, so a change there needs the same change here.
std::vector<Byte> TextPart(const std::string& Text, const std::string& Rich, bool Formatting, Integer FontHeight,
                           Integer Version) {
  Bytes b;
  b.Wide(Text);
  // Before 8006 the formatted text and its flag are left out, even when the caller passes them.
  if (Version >= 8006) b.Wide(Rich).U8(Formatting);
  b.U8(4).Font("Arial", 1, 0, FontHeight, 0).U8(0).U8(0).U8(1).U8(2);
  // Word wrap, margins, overflow, the ruler flag and units came with 8000, and the border's turn
  // with 8002.
  if (Version > 7999) b.U8(0).F64(0.25).F64(0.5).U8(1).U8(0).U8(zvuMillimeters);
  if (Version > 8001) b.F64(15);
  return b.B;
}

}  // namespace

TEST(VectorLayerRecord, TextLayerPartByteForByteAndItsVersionGates) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetText("hi");
  t->SetTextAlignment(1);
  t->SetTextLayout(2);
  t->SetWordWrap(false);
  t->SetMargins(0.25, 0.5);
  t->SetTextOverflow(1);
  t->SetRulerUnits(zvuMillimeters);
  t->SetBorderRotate(15);
  const Integer h = t->Font()->Height();
  EXPECT_EQ(KindPart(t), TextPart("hi", "", false, h, 8006));

  // One version on each side of the gates: 7999 has neither later block, 8001 has the margins but
  // no border turn, and 8005 has both but no formatted text.
  for (Integer version : {7999, 8001, 8005}) {
    auto* fresh = view.Add<TZVTextLayer>();
    TMemoryStream s;
    LoadBytes(s, WithVersionAndPart(t, version, TextPart("old", "{\\rtf1 x}", true, h, version)));
    fresh->LoadFromStream(&s);
    EXPECT_EQ(s.Position(), s.Size()) << version;
    EXPECT_EQ(fresh->Text(), "old");
    EXPECT_EQ(fresh->RichText(), "");
    EXPECT_FALSE(fresh->EnableFormatting());
    EXPECT_EQ(fresh->TextLayout(), 2);
    // Fields the version lacks keep what the layer had: a new layer's defaults.
    EXPECT_EQ(fresh->WordWrap(), version <= 7999) << version;
    EXPECT_EQ(fresh->HorzMargin(), version <= 7999 ? 0 : 0.25) << version;
    // The stored turn is 15, so a 0 at 7999 and 8001 shows that the field was not read.
    EXPECT_EQ(fresh->BorderRotate(), version > 8001 ? 15 : 0) << version;
  }
  // 8006 brings the formatted text.
  auto* rich = view.Add<TZVTextLayer>();
  TMemoryStream s;
  LoadBytes(s, WithVersionAndPart(t, 8006, TextPart("p", "{\\rtf1 x}", true, h, 8006)));
  rich->LoadFromStream(&s);
  EXPECT_EQ(rich->RichText(), "{\\rtf1 x}");
  EXPECT_TRUE(rich->EnableFormatting());
  EXPECT_EQ(rich->BorderRotate(), 15);
}

TEST(VectorLayerRecord, TextRecordsWhoseStringsRunPastTheRecordAreCorrupted) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  const Integer h = t->Font()->Height();
  std::vector<Byte> part = TextPart("abc", "", false, h, 8006);
  // The text's count claims far more characters than the record holds.
  SetI32(part, 0, 1 << 28);
  TMemoryStream s;
  LoadBytes(s, WithVersionAndPart(t, 8006, part));
  EXPECT_EQ(Message([&] { t->LoadFromStream(&s); }), "RUZ File has been corrupted");
  // A record cut inside the font.
  std::vector<Byte> cut = TextPart("abc", "", false, h, 8006);
  // The text takes 4 + 6 bytes, the empty formatted text 4, and two single bytes follow, which
  // makes 16. The cut at 20 therefore falls right after the count of the font's name and before
  // its first letter.
  cut.resize(20);
  LoadBytes(s, WithVersionAndPart(t, 8006, cut));
  EXPECT_EQ(Message([&] { t->LoadFromStream(&s); }), "RUZ File has been corrupted");
}

}  // namespace zvt_vector_layer_record_test
