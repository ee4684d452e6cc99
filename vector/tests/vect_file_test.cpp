// "DUZ" streams of objects and the layers-and-objects container: the writer's bytes, a
// version-parameterised fixture writer for the reader's field gates, shared pictures, and the
// reader's refusal of damaged streams.
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include "Controls.h"
#include "Messages.h"
#include "radudizio.h"
#include "radudizproc_colour.h"
#include "vect_test_support.h"
#include "zvbinary.h"
#include "zvzlib.h"

namespace zvt_vect_file_test {

using namespace vecttest;

namespace {

// Returns the message of the exception F throws, or an empty text when it throws none. A load that
// merely returns false therefore looks like success here and has to be checked by its result.
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Copies at most 31 of the 32 name units, which leaves the last one for the terminator that Face16
// depends on.
TLogFontW Face(const char16_t* Name, Integer Height) {
  TLogFontW f;
  f.lfHeight = Height;
  f.lfWeight = 700;
  f.lfItalic = 1;
  for (int i = 0; Name[i] && i < 31; ++i) f.lfFaceName[i] = Name[i];
  return f;
}

// The font name is stored with its length in front: byte 0 holds 5 and the five letters follow,
// without a terminator.
TZVCharFormat Format(Integer Height, Byte Style) {
  TZVCharFormat f;
  f.FontName[0] = 5;
  std::memcpy(f.FontName + 1, "Arial", 5);
  f.Height = Height;
  f.Style = Style;
  f.Color = 0x0000FF;
  f.BackColor = 0xFFFFFF;
  f.BrushStyle = 1;
  return f;
}

// Bytes of a stream of objects written as version V writes them: the test's own reading of the
// format, so that the reader is checked against fields it does not write itself.
class TFixture {
 public:
  explicit TFixture(char Version) : V(Version) {}
  char V;
  // Versions are ordered by character code, in which the digits come before ':' to '@' and these
  // before the capital letters. So From('=') holds for '@' and 'W' but not for '8'.
  bool From(char X) const { return V >= X; }

  // Little-endian on every machine; a negative number goes out as its two's complement, which is
  // how the tests store counts such as -1.
  void I32(TStream* S, Integer X) {
    Byte b[4];
    ZVStoreLE32(b, uint32_t(X));
    S->WriteBuffer(b, 4);
  }
  void U8(TStream* S, Byte X) { S->WriteBuffer(&X, 1); }
  void F64(TStream* S, double X) {
    Byte b[8];
    ZVStoreLE64(b, std::bit_cast<uint64_t>(X));
    S->WriteBuffer(b, 8);
  }
  void Text(TStream* S, const std::u16string& T) {
    I32(S, Integer(T.size()));
    for (char16_t c : T) From('U') ? (U8(S, Byte(c)), U8(S, Byte(c >> 8))) : U8(S, Byte(c));
  }
  // A presence byte comes first, and 0 ends the block. With a font, 20 bytes of integers and 8
  // single bytes follow, then the face name.
  void Font(TStream* S, const std::optional<TLogFontW>& F) {
    U8(S, F ? 1 : 0);
    if (!F) return;
    for (Integer x : {F->lfHeight, F->lfWidth, F->lfEscapement, F->lfOrientation, F->lfWeight}) I32(S, x);
    for (Byte x : {F->lfItalic, F->lfUnderline, F->lfStrikeOut, F->lfCharSet, F->lfOutPrecision, F->lfClipPrecision,
                   F->lfQuality, F->lfPitchAndFamily})
      U8(S, x);
    // All 32 units are written whatever the name's length, so the face takes 64 bytes from 'U' on
    // and 32 before.
    for (int i = 0; i < 32; ++i) From('U') ? (U8(S, Byte(F->lfFaceName[i])), U8(S, Byte(F->lfFaceName[i] >> 8)))
                                           : U8(S, Byte(F->lfFaceName[i]));
  }

  // Fields follow each other without tags or lengths, so the order of these lines is the format: a
  // field moved or gated by the wrong version shifts everything after it. GroupCount is used only
  // for a record of kind zvokNone, which stands for a group.
  void Record(TStream* S, const TZVVObjectRecord& R, Integer GroupCount = -1) {
    // Every record carries the same handle 77, yet the tests find the loaded objects under 0, 1, 2
    // and so on: the stored number is not taken over.
    if (From('<')) I32(S, 77);
    for (Integer x : {R.Left, R.Top, R.Right, R.Bottom}) I32(S, x);
    U8(S, R.Kind);
    if (From('M')) U8(S, R.AspectLocked);
    if (From('R')) U8(S, R.BlendOperation);
    if (From('S')) I32(S, R.LayerIndex);
    if (From('V')) I32(S, R.Group);
    // The soft shadow: enabled, radius 4.5 and two offsets, of which 6 is the horizontal one. Its
    // intensity and colour came later and have their own gate on the next line.
    if (From('=')) U8(S, 1), F64(S, 4.5), I32(S, 6), I32(S, 7);
    // Intensity 55, then three colour bytes with red last, which is why the version test expects r
    // to be 3.
    if (From('O')) I32(S, 55), U8(S, 1), U8(S, 2), U8(S, 3);
    Text8(S, "name");
    I32(S, R.Tag), I32(S, R.Color), U8(S, R.PenStyle), I32(S, R.PenWidth), I32(S, R.BrushColor), U8(S, R.BrushStyle);
    U8(S, R.Style);
    if (From('=')) I32(S, R.Transparency);
    if (From('@')) U8(S, R.Highlight);
    if (From('Q')) U8(S, R.TextQuality);
    // The user data: its length 2, then the two bytes.
    if (From('I')) I32(S, 2), U8(S, 0xAB), U8(S, 0xCD);
    // The children are not nested inside the group's bytes; they are the next GroupCount records,
    // written by the caller.
    if (R.Kind == zvokNone) I32(S, GroupCount);
    // A line label passes through three blocks: its own label fields here, the end shapes it
    // shares with a line, and the text fields it shares with a text.
    if (R.Kind == zvokLineLabel) {
      I32(S, R.LabelFillColor), U8(S, R.LabelFillStyle), U8(S, R.LabelAtEnd);
      if (From('P')) U8(S, R.LabelShape);
    }
    if (R.Kind == zvokLine || R.Kind == zvokLineLabel)
      U8(S, R.StartShape), U8(S, R.EndShape), I32(S, R.ShapeWidth), I32(S, R.ShapeLength);
    if (R.Kind == zvokArc) F64(S, R.ArcStart), F64(S, R.ArcEnd);
    if (R.Kind == zvokBitmap) {
      // The index refers to the stream's own list of pictures, not to an editor's.
      I32(S, R.BitmapIndex);
      if (From('B')) U8(S, R.BitmapBorder);
      // Text must hold a value here from version 'F' on, even an empty one, since it is read
      // without a check. Tests that write a bitmap set it for that reason.
      if (From('F')) Text(S, *R.Text);
    }
    if (R.Kind == zvokText || R.Kind == zvokLineLabel || R.Kind == zvokExtended) {
      if (From('4')) U8(S, R.TextAlign);
      if (From('9')) U8(S, R.AutoSize);
      Text(S, *R.Text);
      Font(S, R.Font);
      if (From('?')) {
        // The count is written even when it is 0; the angle and the fit flag follow only if there
        // are points.
        I32(S, R.PathCount());
        for (const TZVDPoint& p : R.PathPoints) F64(S, p.X), F64(S, p.Y);
        if (!R.PathPoints.empty()) {
          I32(S, R.CharAngle);
          if (From('W')) U8(S, R.FitToPath);
        }
      }
      if (From('T')) U8(S, R.Mirror180);
    }
    if (R.Kind == zvokMemo) Memo(S, R);
    // This byte comes after the text and memo fields but before those of rulers, polylines and
    // angles, so it cannot be moved to the common fields above.
    if (From('J')) U8(S, R.Editable);
    if (R.Kind == zvokRuler && From('5')) {
      U8(S, R.RulerUnit), U8(S, R.RulerType);
      if (From('A')) Font(S, R.Font);
    }
    if (R.Kind == zvokPolyline && From('8')) {
      // The count, the points and then the four extents, which are stored and not worked out from
      // the points.
      I32(S, R.PolyCount());
      for (const TPoint& p : R.PolyPoints) I32(S, p.X), I32(S, p.Y);
      for (Integer x : {R.PolyMinX, R.PolyMinY, R.PolyMaxX, R.PolyMaxY}) I32(S, x);
      if (From(';')) U8(S, R.PolyClosed);
    }
    if (R.Kind == zvokAngle && From(':')) {
      for (const TPoint& p : R.AnglePoints) I32(S, p.X), I32(S, p.Y);
      if (From('K')) Font(S, R.Font);
    }
  }
  // The memo's text comes first because its length also tells how many format indexes follow; no
  // count is written for them. MemoCharData must therefore hold one entry for each character of
  // Text.
  void Memo(TStream* S, const TZVVObjectRecord& R) {
    Text(S, *R.Text);
    Font(S, R.Font);
    if (From('C')) U8(S, 1);
    for (Integer x : R.MemoCharData) I32(S, x);
    I32(S, Integer(R.MemoFormats->size()));
    for (const TZVCharFormat& f : *R.MemoFormats) {
      // Each character format is a fixed block of 280 bytes, so the formats can be read by count
      // alone.
      Byte b[280];
      f.ToBytes(b);
      S->WriteBuffer(b, 280);
    }
    U8(S, R.SingleFormat), U8(S, R.AutoSize), I32(S, R.MemoLineSpacing), I32(S, R.MemoBorderColor);
    U8(S, R.MemoBorderStyle), U8(S, R.TextAlign), I32(S, R.MemoLineHeight);
    if (From('I')) U8(S, 0);
    if (From('H'))
      for (double m : R.MemoMargins) F64(S, m);
    if (From('L')) U8(S, R.MemoTextBackStyle);
  }
  // Eight-bit text, written alike in every version, unlike Text. It serves object names and class
  // names.
  void Text8(TStream* S, const std::string& T) {
    I32(S, Integer(T.size()));
    S->WriteBuffer(T.data(), Integer(T.size()));
  }

  // Header with the pictures (written by the caller into Pictures), then the compressed body.
  std::unique_ptr<TMemoryStream> Stream(Integer Entries, TMemoryStream& Pictures, TMemoryStream& Body) {
    // Pictures go in as they are and only Body is compressed. Entries is written as given, without
    // comparing it with Pictures, so a test can announce pictures that are not there.
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer("DUZ", 3);
    U8(s.get(), Byte(V));
    // The writer keeps the stream's size in this place. The fixture leaves 0, and the reader still
    // accepts the stream.
    I32(s.get(), 0);
    // Version '1' stores the measure scale as a four-byte integer, later ones as a double. The
    // picture count therefore starts at byte 12 in version '1' and at byte 16 in the others.
    V == '1' ? I32(s.get(), 3) : F64(s.get(), 2.5);
    I32(s.get(), Entries);
    s->WriteBuffer(Pictures.Memory(), Pictures.Size());
    TZCompressionStream z(s.get());
    z.WriteBuffer(Body.Memory(), Body.Size());
    // Finish writes out the end of the compressed data; it has to come before the rewind, or the
    // tail would land over the header.
    z.Finish();
    s->SetPosition(0);
    return s;
  }
};

// A record of each kind with values that differ from every default.
std::vector<TZVVObjectRecord> Samples() {
  // The order is fixed, because tests pick records by index: 0 line label, 1 arc, 2 text, 3 memo,
  // 4 ruler, 5 polyline, 6 angle. Bitmaps are left out, as they need a picture in the stream.
  std::vector<TZVVObjectRecord> list;
  auto add = [&](TZVVObjectKind K) -> TZVVObjectRecord& {
    // The returned reference points into the vector, and the next add may move its elements. Each
    // record must be completed before the following one is added.
    list.emplace_back(MakeObject(K, 10, 20, 30, 40, 0x112233, 0x445566));
    TZVVObjectRecord& r = list.back();
    r.AspectLocked = true, r.BlendOperation = 3, r.LayerIndex = 2, r.Group = 0, r.Tag = 9, r.PenStyle = 2;
    r.PenWidth = 3, r.Style = 11, r.Transparency = 128, r.Highlight = true, r.TextQuality = 4, r.Editable = false;
    return r;
  };
  TZVVObjectRecord& label = add(zvokLineLabel);
  label.LabelFillColor = 0x010203, label.LabelFillStyle = 1, label.LabelAtEnd = false, label.LabelShape = 3;
  label.StartShape = 1, label.EndShape = 2, label.ShapeWidth = 7, label.ShapeLength = 8;
  // The accented letter is 0xE9 and fits one byte, so the same text can be expected from versions
  // that store single bytes.
  label.Text = u"lab\u00e9l", label.Font = Face(u"Liberation Sans", -13), label.TextAlign = 2, label.AutoSize = true;
  label.PathPoints = {{1.5, 2.5}, {3.5, 4.5}}, label.CharAngle = 12, label.FitToPath = false, label.Mirror180 = true;
  TZVVObjectRecord& arc = add(zvokArc);
  arc.ArcStart = 0.5, arc.ArcEnd = 2.5;
  TZVVObjectRecord& text = add(zvokText);
  text.Text = u"text", text.Font = Face(u"Arial", 20);
  TZVVObjectRecord& memo = add(zvokMemo);
  memo.Text = u"ab\ncd", memo.Font = Face(u"Arial", 11);
  // One format index for each of the five characters, the line break included. Format 0 is used
  // twice and format 1 three times, which gives the reference counts 2 and 3 set below.
  memo.MemoCharData = {0, 1, 1, 0, 1};
  memo.MemoFormats = std::vector<TZVCharFormat>{Format(-11, 1), Format(14, 2)};
  (*memo.MemoFormats)[0].RefCount = 2, (*memo.MemoFormats)[1].RefCount = 3;
  memo.SingleFormat = false, memo.AutoSize = true, memo.MemoLineSpacing = 2, memo.MemoBorderColor = 0x0A0B0C;
  memo.MemoBorderStyle = 2, memo.TextAlign = 3, memo.MemoLineHeight = 17, memo.MemoMargins = {1, 2, 3, 4};
  memo.MemoTextBackStyle = 1;
  TZVVObjectRecord& ruler = add(zvokRuler);
  ruler.RulerUnit = zvuInches, ruler.RulerType = 1, ruler.Font = Face(u"Arial", 9);
  TZVVObjectRecord& poly = add(zvokPolyline);
  // The extents agree with the points: x runs from 0 to 10 and y from 0 to 9.
  poly.PolyPoints = {{0, 0}, {5, 9}, {10, 3}}, poly.PolyMinX = 0, poly.PolyMinY = 0, poly.PolyMaxX = 10;
  poly.PolyMaxY = 9, poly.PolyClosed = true;
  TZVVObjectRecord& angle = add(zvokAngle);
  angle.AnglePoints = {TPoint{1, 2}, TPoint{30, 40}, TPoint{5, 6}}, angle.Font = Face(u"Arial", 15);
  return list;
}

// Reads up to the first zero unit, so the face name must be terminated.
std::u16string Face16(const TLogFontW& F) { return std::u16string(F.lfFaceName); }

}  // namespace

TEST(VectFile, WriterBytesAndTheBoxRecord) {
  TRadudizVect v(nullptr);
  v.AddObjectFromRecord(MakeObject(zvokBox, 1, 2, 3, 4, clRed));
  v.SetMeasureScale(1.5);
  TMemoryStream s;
  v.SaveObjectsToStream(&s, hobjAll);
  const Byte* b = static_cast<const Byte*>(s.Memory());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "DUZW");
  // Bytes 4 to 7 hold the size of the whole stream, bytes 8 to 15 the measure scale.
  EXPECT_EQ(Int64(ZVLoadLE32(b + 4)), s.Size());
  EXPECT_EQ(std::bit_cast<double>(ZVLoadLE64(b + 8)), 1.5);
  // The template's picture is the only entry, used by no object: no picture is written.
  EXPECT_EQ(ZVLoadLE32(b + 16), 1u);
  EXPECT_EQ(ZVLoadLE32(b + 20), 0u);
  std::vector<Byte> body;
  Int64 got = 0;
  // The body starts at 24: 20 bytes of header with the picture count, then four bytes for the one
  // unused picture entry.
  ASSERT_TRUE(InflateToNewBuffer(b + 24, s.Size() - 24, 0, body, got));
  // The record count takes 4 bytes and the box 89. That is the sum of the fixed fields at version
  // 'W' with an empty name and no user data: a box has none of its own.
  ASSERT_EQ(got, 4 + 89);
  EXPECT_EQ(ZVLoadLE32(body.data()), 1u);
  EXPECT_EQ(ZVLoadLE32(body.data() + 4), 0u);  // the handle
  // Past the record count (4), the handle (4) and the four coordinates (16) comes the kind.
  EXPECT_EQ(body[4 + 4 + 16], zvokBox);
  // Saving what was read gives the same bytes, also when the stream does not start at 0.
  TRadudizVect w(nullptr);
  s.SetPosition(0);
  ASSERT_TRUE(w.LoadObjectsFromStream(&s, false));
  TMemoryStream again;
  again.WriteBuffer("pad", 3);
  w.SaveObjectsToStream(&again, hobjAll);
  // The bytes are the same with three others in front, so the stored size counts the block itself
  // and not the position at which it ends.
  ASSERT_EQ(again.Size(), s.Size() + 3);
  EXPECT_EQ(std::memcmp(static_cast<const Byte*>(again.Memory()) + 3, b, size_t(s.Size())), 0);
  // A handle that names no object writes nothing.
  TMemoryStream none;
  // The message is compared whole, and the size check below shows that the handle is tested before
  // the first byte goes out.
  for (Integer h : {-2, -9, 5}) EXPECT_EQ(ErrorOf([&] { v.SaveObjectsToStream(&none, h); }), "Invalid object index");
  EXPECT_EQ(none.Size(), 0);
}

TEST(VectFile, EveryKindRoundTripsAndAnEmptyEditorSavesNoRecord) {
  TRadudizVect v(nullptr);
  for (const TZVVObjectRecord& r : Samples()) {
    const Integer h = v.AddObjectFromRecord(r);
    // What AddObjectFromRecord does not copy.
    if (r.Kind == zvokMemo) v.GetObjectRecord(h)->MemoCharData = r.MemoCharData;
    v.SetObjectUserData(h, "xyz", 3);
  }
  TMemoryStream s;
  v.SaveObjectsToStream(&s, hobjAll);
  TRadudizVect w(nullptr);
  // This box must be gone after the load, which replaces; the count check below would show it
  // otherwise.
  w.AddObjectFromRecord(MakeObject(zvokBox, 0, 0, 5, 5, clRed));
  s.SetPosition(0);
  ASSERT_TRUE(w.LoadObjectsFromStream(&s, false));
  ASSERT_EQ(w.ObjectsCount(), v.ObjectsCount());
  TMemoryStream again;
  w.SaveObjectsToStream(&again, hobjAll);
  // The offset 24 fits only streams with a single unused picture entry, as both are here.
  auto body = [](TMemoryStream& S) {
    std::vector<Byte> b;
    Int64 got = 0;
    InflateToNewBuffer(static_cast<const Byte*>(S.Memory()) + 24, S.Size() - 24, 0, b, got);
    return b;
  };
  // The unpacked bodies are compared first, so a difference is reported with its offset in the
  // records; in the packed bytes one changed field would alter much of what follows.
  const std::vector<Byte> b1 = body(s), b2 = body(again);
  ASSERT_EQ(b1.size(), b2.size());
  for (size_t i = 0; i < b1.size(); ++i) ASSERT_EQ(b1[i], b2[i]) << i;
  ASSERT_EQ(again.Size(), s.Size());
  EXPECT_EQ(std::memcmp(again.Memory(), s.Memory(), size_t(s.Size())), 0);
  // Position 3 is the memo, following the order of Samples.
  const TZVVObjectRecord& memo = *w.GetObjectRecord(w.GetObjectHandleAt(3));
  ASSERT_TRUE(memo.MemoFormats);
  EXPECT_EQ((*memo.MemoFormats)[0].RefCount, 2);
  EXPECT_EQ((*memo.MemoFormats)[1].RefCount, 3);
  EXPECT_EQ(w.GetObjectRecord(0)->UserData, (std::vector<Byte>{'x', 'y', 'z'}));
  // No objects: the count 0, and loading it empties the editor.
  TRadudizVect empty(nullptr);
  TMemoryStream e;
  empty.SaveObjectsToStream(&e, hobjAll);
  e.SetPosition(0);
  ASSERT_TRUE(w.LoadObjectsFromStream(&e, false));
  EXPECT_EQ(w.ObjectsCount(), 0);
}

TEST(VectFile, SharedPicturesTheTemplateAndAppend) {
  TZVBitmap pic(4, 3, zv24RGB), other(2, 2, zv24RGB);
  pic.Fill(0x00FF00);
  other.Fill(0x0000FF);
  TRadudizVect v(nullptr);
  for (int i = 0; i < 2; ++i) {
    const Integer h = v.AddObjectFromRecord(MakeObject(zvokBitmap, 0, 0, 9, 9, clRed));
    v.SetObjectBitmap(h, &pic);
  }
  TMemoryStream s;
  v.SaveObjectsToStream(&s, hobjAll);
  const Byte* b = static_cast<const Byte*>(s.Memory());
  // Each entry begins with the number of objects that use it. The template's picture has 0 and
  // nothing more, which puts the shared picture's count of 2 at byte 24.
  ASSERT_EQ(ZVLoadLE32(b + 16), 2u);  // the template's picture and the shared one
  EXPECT_EQ(ZVLoadLE32(b + 20), 0u);
  EXPECT_EQ(ZVLoadLE32(b + 24), 2u);
  // The existing object keeps its picture; the loaded ones share one entry past the old ones.
  TRadudizVect w(nullptr);
  const Integer mine = w.AddObjectFromRecord(MakeObject(zvokBitmap, 0, 0, 9, 9, clRed));
  w.SetObjectBitmap(mine, &other);
  // The size of the table before the load. A loaded index at or above it shows that the stream's
  // pictures were appended and replaced none.
  const Integer before = Integer(w.SharedBitmaps().size());
  const Integer templateIndex = w.GetObjectRecord(hobjTemplate)->BitmapIndex;
  s.SetPosition(0);
  ASSERT_TRUE(w.LoadObjectsFromStream(&s, true));
  ASSERT_EQ(w.ObjectsCount(), 3);
  // The object already there keeps handle 0, and the two loaded ones follow as 1 and 2.
  const Integer i1 = w.GetObjectRecord(1)->BitmapIndex, i2 = w.GetObjectRecord(2)->BitmapIndex;
  EXPECT_EQ(i1, i2);
  EXPECT_GE(i1, before);
  EXPECT_EQ(w.SharedBitmaps()[size_t(i1)].RefCount, 2);
  EXPECT_TRUE(SameBitmapContent(w.GetObjectBitmap(i1), &pic));
  EXPECT_TRUE(SameBitmapContent(w.GetObjectBitmap(w.GetObjectRecord(0)->BitmapIndex), &other));
  EXPECT_EQ(w.GetObjectRecord(hobjTemplate)->BitmapIndex, templateIndex);
  EXPECT_NE(w.GetObjectBitmap(templateIndex), nullptr);
  EXPECT_TRUE(w.ShareBitmaps());
  // Sharing stays as the caller set it, also when the load fails.
  w.SetShareBitmaps(false);
  s.SetPosition(0);
  ASSERT_TRUE(w.LoadObjectsFromStream(&s, false));
  EXPECT_FALSE(w.ShareBitmaps());
  // Sharing is off, yet both objects have one index: who shares a picture is taken from the
  // stream, not from the editor's setting.
  EXPECT_EQ(w.GetObjectRecord(0)->BitmapIndex, w.GetObjectRecord(1)->BitmapIndex);
}

// Every version writes its fields; what it lacks takes the format's defaults (or this reader's
// stated choices).
TEST(VectFile, EveryVersionReadsItsFieldsAndTheDefaultsOfTheRest) {
  // The characters stand in ascending order. '4' and '9' are not among them, so the fields that
  // begin there, the text alignment and the automatic size, first appear in '5' and ':'.
  for (char V : std::string("123578:;<=?@ABCFHIJKLMNOPQRSTUVW")) {
    SCOPED_TRACE(std::string("version ") + V);
    TFixture f(V);
    TMemoryStream pictures, body;
    const std::vector<TZVVObjectRecord> samples = Samples();
    // The seven samples and the bitmap written after them.
    f.I32(&body, Integer(samples.size()) + 1);
    for (const TZVVObjectRecord& r : samples) f.Record(&body, r);
    // A bitmap whose picture is the stream's only entry.
    TZVVObjectRecord bmp = MakeObject(zvokBitmap, 0, 0, 3, 3, clRed);
    bmp.BitmapIndex = 0, bmp.BitmapBorder = true, bmp.Text = u"cap";
    f.Record(&body, bmp);
    TZVBitmap pic(3, 2, zv24RGB);
    pic.Fill(0x808080);
    // The entry's use count is 1, for the single bitmap object; a count of 0 would mean that no
    // picture follows.
    f.I32(&pictures, 1);
    TRadudizIO io(nullptr);
    io.AttachBitmap(&pic);
    // The first two versions hold their pictures as BMP, all later ones as PNG.
    V <= '2' ? io.SaveBMPStream(&pictures) : io.SavePNGStream(&pictures);
    if (V >= '7' && V <= '<') {
      // The alpha plane, last row first: row 1 is 10, row 0 is 20.
      TZVBitmap plane(3, 2, zv8g);
      // The row length is asked of a real bitmap, so the rows have whatever padding the library
      // gives a width of 3.
      const size_t row = size_t(plane.RowLen());
      std::vector<Byte> rows(row, 10);
      rows.resize(2 * row, 20);
      TMemoryStream packed;
      {
        // The inner block ends the compression stream before packed.Size() is read below; until
        // then the packed data may be incomplete.
        TZCompressionStream z(&packed);
        z.WriteBuffer(rows.data(), Int64(rows.size()));
      }
      f.I32(&pictures, Integer(packed.Size()));
      pictures.WriteBuffer(packed.Memory(), packed.Size());
    }
    auto s = f.Stream(1, pictures, body);
    TRadudizVect v(nullptr);
    ASSERT_TRUE(v.LoadObjectsFromStream(s.get(), false));
    ASSERT_EQ(v.ObjectsCount(), Integer(samples.size()) + 1);
    EXPECT_EQ(v.MeasureScale(), V == '1' ? 3.0 : 2.5);
    for (size_t k = 0; k < samples.size(); ++k) {
      const TZVVObjectRecord& want = samples[k];
      // Loading into an empty editor hands out handles in the order of the records, so k serves
      // for both lists.
      const TZVVObjectRecord& r = *v.GetObjectRecord(Integer(k));
      SCOPED_TRACE(int(want.Kind));
      EXPECT_EQ(r.Kind, want.Kind);
      EXPECT_EQ(r.AspectLocked, V >= 'M' && want.AspectLocked);
      EXPECT_EQ(r.BlendOperation, V >= 'R' ? want.BlendOperation : 0);
      EXPECT_EQ(r.LayerIndex, V >= 'S' ? want.LayerIndex : 0);
      // A shadow is present for every version. Before '=' it is disabled and has the default
      // offset 2 and radius 3. From '=' up to 'N' offset and radius are read, but the intensity
      // stays at its default of 100.
      ASSERT_TRUE(r.SoftShadow);
      EXPECT_EQ(r.SoftShadow->Enabled, V >= '=');
      EXPECT_EQ(r.SoftShadow->OffsetX, V >= '=' ? 6 : 2);
      EXPECT_EQ(r.SoftShadow->Radius, V >= '=' ? 4.5 : 3.0);
      EXPECT_EQ(r.SoftShadow->Intensity, V >= 'O' ? 55 : 100);
      EXPECT_EQ(r.SoftShadow->ShadowColor.r, V >= 'O' ? 3 : 0);
      EXPECT_EQ(r.Name.value_or(""), "name");
      EXPECT_EQ(r.Transparency, V >= '=' ? 128 : 255);
      EXPECT_EQ(r.Highlight, V >= '@');
      EXPECT_EQ(r.TextQuality, V >= 'Q' ? 4 : 0);
      EXPECT_EQ(r.UserDataLength(), V >= 'I' ? 2 : 0);
      // The samples store false and the default is true, so the expectation is turned round: only
      // versions before 'J' give an editable object.
      EXPECT_EQ(r.Editable, V < 'J');
      if (want.Kind == zvokLineLabel) {
        EXPECT_EQ(r.LabelShape, V >= 'P' ? 3 : 1);
        EXPECT_EQ(r.ShapeLength, 8);
        EXPECT_EQ(*r.Text, V >= 'U' ? want.Text : u"lab\u00e9l");
        ASSERT_TRUE(r.Font);
        EXPECT_EQ(Face16(*r.Font), u"Liberation Sans");
        EXPECT_EQ(r.Font->lfHeight, -13);
        EXPECT_EQ(r.Font->lfWeight, 700);
        EXPECT_EQ(r.TextAlign, V >= '4' ? 2 : 0);
        EXPECT_EQ(r.AutoSize, V >= '9');
        EXPECT_EQ(r.PathCount(), V >= '?' ? 2 : 0);
        EXPECT_EQ(r.CharAngle, V >= '?' ? 12 : -10);
        // Again the stored value is false and the default true. Versions from '?' to 'V' have a
        // path but no byte for this flag.
        EXPECT_EQ(r.FitToPath, V < 'W');
        EXPECT_EQ(r.Mirror180, V >= 'T');
      }
      if (want.Kind == zvokArc) { EXPECT_EQ(r.ArcEnd, 2.5); }
      if (want.Kind == zvokMemo) {
        EXPECT_EQ(*r.Text, u"ab\ncd");
        EXPECT_EQ(r.MemoCharData, want.MemoCharData);
        ASSERT_TRUE(r.MemoFormats);
        EXPECT_EQ((*r.MemoFormats)[1].Height, 14);
        EXPECT_EQ(r.MemoLineHeight, 17);
        EXPECT_EQ(r.MemoMargins[3], V >= 'H' ? 4.0 : 0.0);
        EXPECT_EQ(r.MemoTextBackStyle, V >= 'L' ? 1 : 0);
      }
      if (want.Kind == zvokRuler) {
        EXPECT_EQ(r.RulerUnit, V >= '5' ? zvuInches : zvuPixels);
        ASSERT_TRUE(r.Font);
        // From '5' to '@' a ruler has its unit but no font and gets the default height 12; an
        // angle without a stored font gets 10.
        EXPECT_EQ(r.Font->lfHeight, V >= 'A' ? 9 : 12);
      }
      if (want.Kind == zvokPolyline) {
        EXPECT_EQ(r.PolyCount(), V >= '8' ? 3 : 0);
        EXPECT_EQ(r.PolyMaxY, V >= '8' ? 9 : 0);
        // The flag arrived later than the points: '8' and ':' read three points and leave the
        // polyline open.
        EXPECT_EQ(r.PolyClosed, V >= ';');
      }
      if (want.Kind == zvokAngle) {
        // Without stored points the angle is made from the object's rectangle. The samples span
        // 10, 20 to 30, 40, so the second point becomes the left bottom corner, 10, 40.
        EXPECT_EQ(r.AnglePoints[1], V >= ':' ? TPoint(30, 40) : TPoint(10, 40));
        ASSERT_TRUE(r.Font);
        EXPECT_EQ(r.Font->lfHeight, V >= 'K' ? 15 : 10);
      }
    }
    const TZVVObjectRecord& pr = *v.GetObjectRecord(Integer(samples.size()));
    TZVBitmap* p = v.GetObjectBitmap(pr.BitmapIndex);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width(), 3);
    EXPECT_EQ(PixelAt(p, 2, 1), TColor(0x808080));
    EXPECT_EQ(pr.BitmapBorder, V >= 'B');
    EXPECT_EQ(pr.Text.value_or(u""), V >= 'F' ? u"cap" : u"");
    if (V >= '7' && V <= '<') {
      ASSERT_TRUE(p->HasAlphaChannel());
      // The plane was stored with the last row first, so row 0 must show 20 and row 1 must show
      // 10; a reader that kept the stored order would swap them.
      EXPECT_EQ(p->GetAlphaChannel()->GetPixel8(0, 0), 20);
      EXPECT_EQ(p->GetAlphaChannel()->GetPixel8(2, 1), 10);
    }
  }
}

TEST(VectFile, GroupsAreFlattenedAndNestAtMostSixteenDeep) {
  TFixture f('W');
  TZVVObjectRecord group = MakeObject(zvokNone, 0, 0, 1, 1, clRed), box = MakeObject(zvokBox, 1, 1, 5, 5, clRed);
  // Builds Depth groups, each holding the next, with two boxes in the innermost. For 16 that is
  // fifteen groups with the count 1 and one with the count 2, then the boxes.
  auto nested = [&](Integer Depth) {
    TMemoryStream pictures, body;
    f.I32(&body, 1);
    for (Integer d = 0; d < Depth; ++d) f.Record(&body, group, d + 1 < Depth ? 1 : 2);
    f.Record(&body, box), f.Record(&body, box);
    return f.Stream(0, pictures, body);
  };
  TRadudizVect v(nullptr);
  ASSERT_TRUE(v.LoadObjectsFromStream(nested(16).get(), false));
  // Only the two boxes become objects; the sixteen groups around them add none.
  EXPECT_EQ(v.ObjectsCount(), 2);
  EXPECT_NE(ErrorOf([&] { v.LoadObjectsFromStream(nested(17).get(), false); }).find("nest"), std::string::npos);
  // The refused stream leaves the two objects of the load before it.
  EXPECT_EQ(v.ObjectsCount(), 2);
}

// A damaged stream raises a clear error naming the field and leaves the editor as it was.
TEST(VectFile, DamagedStreamsAreRefusedAndChangeNothing) {
  TFixture f('W');
  // Fill writes the body, record count included, while Pictures stays empty. Any Entries other
  // than 0 therefore announces pictures the stream does not hold.
  auto withBody = [&](const std::function<void(TMemoryStream&)>& Fill, Integer Entries = 0) {
    TMemoryStream pictures, body;
    Fill(body);
    return f.Stream(Entries, pictures, body);
  };
  TZVVObjectRecord box = MakeObject(zvokBox, 1, 1, 5, 5, clRed);
  // Taken by index from Samples: 3 is the memo and 5 the polyline. The cases below change these
  // copies through their captures, so each copy serves one case only.
  TZVVObjectRecord memo = std::move(Samples()[3]);
  TZVVObjectRecord poly = std::move(Samples()[5]);
  struct TCase {
    const char* Name;
    // The stream is built only when its case runs, and Error is a part of the message to look for,
    // not all of it.
    std::function<std::unique_ptr<TMemoryStream>()> Make;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {"negative record count", [&] { return withBody([&](TMemoryStream& b) { f.I32(&b, -1); }); }, "record count -1"},
      {"records missing", [&] { return withBody([&](TMemoryStream& b) { f.I32(&b, 3), f.Record(&b, box); }); },
       "ends inside"},
      {"picture count past the bytes", [&] { return withBody([&](TMemoryStream& b) { f.I32(&b, 0); }, 1 << 30); },
       "picture count 1073741824"},
      {"negative picture count", [&] { return withBody([&](TMemoryStream& b) { f.I32(&b, 0); }, -5); },
       "picture count -5"},
      {"memo format index outside",
       [&] {
         // The memo has two formats, so 2 is the first index outside them.
         memo.MemoCharData[2] = 2;
         return withBody([&](TMemoryStream& b) { f.I32(&b, 1), f.Record(&b, memo); });
       },
       "memo format index 2"},
      {"huge polyline count",
       [&] {
         return withBody([&](TMemoryStream& b) {
           f.I32(&b, 1);
           poly.PolyPoints.clear();
           f.Record(&b, poly);
           // Overwrite the point count (after the fixed fields) with a huge one.
           const Int64 at = b.Size() - 4 * 4 - 1 - 1 - 4;
           b.SetPosition(at);
           f.I32(&b, 0x7FFFFFF0);
           b.SetPosition(b.Size());
         });
       },
       "ends inside"},
      {"unregistered class",
       [&] {
         return withBody([&](TMemoryStream& b) {
           f.I32(&b, 1);
           TZVVObjectRecord e = MakeObject(zvokExtended, 0, 0, 4, 4, clRed);
           e.Text = u"";
           f.Record(&b, e);  // the text fields; the kind-12 block follows
           f.U8(&b, 1), f.Text8(&b, "NoSuchClass");
         });
       },
       "NoSuchClass"},
  };
  TRadudizVect v(nullptr);
  // The kind and the scale of 4 differ from what the damaged streams carry (the fixture writes
  // 2.5), so anything taken over before the error would show.
  v.AddObjectFromRecord(MakeObject(zvokEllipse, 0, 0, 9, 9, clRed));
  v.SetMeasureScale(4);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto s = c.Make();
    EXPECT_NE(ErrorOf([&] { v.LoadObjectsFromStream(s.get(), false); }).find(c.Error), std::string::npos)
        << ErrorOf([&] { s->SetPosition(0), v.LoadObjectsFromStream(s.get(), false); });
    ASSERT_EQ(v.ObjectsCount(), 1);
    EXPECT_EQ(v.GetObjectRecord(0)->Kind, zvokEllipse);
    EXPECT_EQ(v.MeasureScale(), 4.0);
    EXPECT_NE(v.GetObjectBitmap(v.GetObjectRecord(hobjTemplate)->BitmapIndex), nullptr);
  }
  // A wrong magic or version: false, objects untouched.
  for (const char* head : {"DUZ0", "DUZX", "ZUD1", "DU"}) {
    // The four heads stand for a version before '1', one after 'W', a wrong magic and a stream too
    // short to tell.
    TMemoryStream s;
    s.WriteBuffer(head, Int64(std::strlen(head)));
    s.SetPosition(0);
    EXPECT_FALSE(IsDUZStream(&s)) << head;
    // The check puts the position back, so a caller can test a stream and then load it without a
    // rewind.
    EXPECT_EQ(s.Position(), 0);
    EXPECT_FALSE(v.LoadObjectsFromStream(&s, false)) << head;
    EXPECT_EQ(v.ObjectsCount(), 1);
  }
}

TEST(VectFile, IndexesOutsideTheStreamAndUnterminatedFaces) {
  TFixture f('W');
  TMemoryStream pictures, body;
  f.I32(&body, 2);
  TZVVObjectRecord bmp = MakeObject(zvokBitmap, 0, 0, 3, 3, clRed);
  // The stream has no pictures at all. Such an index does not refuse the stream; the object loads
  // with -1, no picture.
  bmp.BitmapIndex = 7, bmp.Text = u"";
  f.Record(&body, bmp);
  TZVVObjectRecord text = std::move(Samples()[2]);
  // Fills all 32 units and so leaves no terminator. The reader must end the name itself, which
  // keeps 31 letters.
  for (auto& c : text.Font->lfFaceName) c = u'A';
  f.Record(&body, text);
  auto s = f.Stream(0, pictures, body);
  TRadudizVect v(nullptr);
  ASSERT_TRUE(v.LoadObjectsFromStream(s.get(), false));
  EXPECT_EQ(v.GetObjectRecord(0)->BitmapIndex, -1);
  EXPECT_EQ(Face16(*v.GetObjectRecord(1)->Font), std::u16string(31, u'A'));
}

TEST(VectFile, TheLayersAndObjectsContainer) {
  THostedVect h(60, 40, 30, 20);
  TRadudizVect& v = *h.View;
  TZVBitmap img(8, 6, zv24RGB);
  img.Fill(0x0000FF);
  v.AppendLayer(zvlkImage, 3, 4, 8, 6, &img, true, false, true, false);
  v.AddObjectFromRecord(MakeObject(zvokBox, 1, 2, 9, 9, clRed));
  v.AddObjectFromRecord(MakeObject(zvokEllipse, 1, 2, 19, 9, clBlue));
  TMemoryStream s;
  // Two bytes in front make the container start at 2, so a reader that measured from the stream's
  // beginning would miss it.
  s.WriteBuffer("xx", 2);
  v.SaveLayersAndObjectsToStream(&s, -1);
  s.SetPosition(2);
  EXPECT_TRUE(IsLayersAndObjectsStream(&s));
  EXPECT_EQ(s.Position(), 2);
  THostedVect g(60, 40, 5, 5);
  ASSERT_TRUE(g.View->LoadLayersAndObjectsFromStream(&s));
  // The appended image comes on top of the layer every such view has, hence 2 and index 1.
  EXPECT_EQ(g.View->GetLayerCount(), 2);
  EXPECT_EQ(g.View->GetLayer(1)->PosX(), 3);
  ASSERT_EQ(g.View->ObjectsCount(), 2);
  EXPECT_EQ(g.View->GetObjectRecord(1)->Right, 19);
  // The offset must lie between the container's start + 4 and the stream's end.
  const Byte* b = static_cast<const Byte*>(s.Memory());
  const Integer p = Integer(ZVLoadLE32(b + 2));
  // With the container starting at 2 the lowest bound is 6, so 5 is just below it; the other two
  // lie past the end and below zero.
  for (Integer bad : {5, Integer(s.Size()) + 1, -1}) {
    // Each bad offset goes into a fresh copy, which leaves the good container in s as it was.
    TMemoryStream t;
    t.WriteBuffer(s.Memory(), s.Size());
    t.SetPosition(2);
    ZVStoreLE32(static_cast<Byte*>(t.Memory()) + 2, uint32_t(bad));
    t.SetPosition(2);
    EXPECT_FALSE(IsLayersAndObjectsStream(&t)) << bad;
    t.SetPosition(2);
    EXPECT_FALSE(g.View->LoadLayersAndObjectsFromStream(&t)) << bad;
  }
  EXPECT_GT(p, 6);
  // Still the two objects of the good load: the refused containers removed nothing.
  EXPECT_EQ(g.View->ObjectsCount(), 2);
}

namespace {
// An extended object whose own data is one int32.
struct TCounterObject : TZVVCustomObject {
  Integer Value = 0;
  // The clone has to take Value along; left out, a copied object would save 0.
  std::unique_ptr<TZVVCustomObject> Clone() override {
    auto c = std::make_unique<TCounterObject>();
    c->Value = Value;
    return c;
  }
  // Writes exactly the four bytes that LoadFromStream reads. The two must agree, because the next
  // record begins right behind them.
  void SaveToStream(TStream* S) override { S->WriteBuffer(&Value, 4); }
  void LoadFromStream(TStream* S) override { S->ReadBuffer(&Value, 4); }
};
}  // namespace

TEST(VectFile, ExtendedObjectsCarryTheirOwnData) {
  // The stream names the class, and the loader needs a maker registered under that name; without
  // one it refuses, as the "NoSuchClass" case shows.
  RegisterExtendedObjectClass("FileCounter", [] { return std::make_unique<TCounterObject>(); });
  TRadudizVect v(nullptr);
  TZVVObjectRecord r = MakeObject(zvokExtended, 0, 0, 9, 9, clRed);
  auto o = std::make_unique<TCounterObject>();
  o->Value = 4242;
  r.Extended = std::move(o);
  r.Text = u"x";
  v.AddObjectFromRecord(r);
  v.AddObjectFromRecord(MakeObject(zvokBox, 1, 1, 5, 5, clRed));
  TMemoryStream s;
  v.SaveObjectsToStream(&s, hobjAll);
  s.SetPosition(0);
  TRadudizVect w(nullptr);
  ASSERT_TRUE(w.LoadObjectsFromStream(&s, false));
  ASSERT_EQ(w.ObjectsCount(), 2);
  auto* back = dynamic_cast<TCounterObject*>(w.GetObjectRecord(0)->Extended.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Value, 4242);
  // The loaded object belongs to the editor that read it, not to the one that saved it.
  EXPECT_EQ(back->Owner, &w);
  // The box after the extended object shows that the latter's data was read to its exact end.
  EXPECT_EQ(w.GetObjectRecord(1)->Kind, zvokBox);
}

}  // namespace zvt_vect_file_test

namespace zvt_vect_file_test {

// A container whose one layer a damaged file places PosX pixels away.
void FarLayerContainer(Integer PosX, TMemoryStream& s) {
  THostedVect h(60, 40, 30, 20);
  TZVBitmap img(8, 6, zv24RGB);
  img.Fill(0x0000FF);
  // 12345 and 4 are the layer's position, chosen as a pair of numbers that can be found again in
  // the saved bytes.
  h.View->AppendLayer(zvlkImage, 12345, 4, 8, 6, &img, true, false, true, false);
  h.View->SaveLayersAndObjectsToStream(&s, -1);
  Byte* b = static_cast<Byte*>(s.Memory());
  Int64 at = -1;
  // Moves byte by byte, since the fields are not aligned, and looks for both numbers together so
  // that one chance match is not enough. Only the first of them is replaced below.
  for (Int64 i = 0; i + 8 <= s.Size(); ++i)
    if (ZVLoadLE32(b + i) == 12345 && ZVLoadLE32(b + i + 4) == 4) at = i;
  EXPECT_GE(at, 0);
  ZVStoreLE32(b + at, uint32_t(PosX));
  s.SetPosition(0);
}

// A position is believed up to the library's dimension limit; it places the layer and leaves the
// view's tables to the canvas. Beyond the limit only a damaged file places a layer: refused.
TEST(VectFile, ALayerPlacedFarAwayLoadsWithinTheDimensionLimitOnly) {
  // The first position is within the limit; 1 << 30 is beyond it and is tried with both signs.
  for (Integer pos : {10000000, 1 << 30, -(1 << 30)}) {
    TMemoryStream s;
    FarLayerContainer(pos, s);
    THostedVect h(60, 40, 30, 20);
    // When the load throws, the exception passes through the EXPECT and ErrorOf catches it; when
    // it does not, the EXPECT still checks the result.
    const std::string error = ErrorOf([&] { EXPECT_TRUE(h.View->LoadLayersAndObjectsFromStream(&s)); });
    if (pos == 10000000) {
      EXPECT_EQ(error, "");
      ASSERT_EQ(h.View->GetLayerCount(), 2);
      EXPECT_EQ(h.View->GetLayer(1)->PosX(), pos);
      // The view is 60 wide, and its tables must stay near that size instead of growing to the ten
      // million pixels at which the layer lies.
      EXPECT_LE(h.View->ClientToBitmapXTable().size(), 100u);
      EXPECT_LE(h.View->BitmapToClientXTable().size(), 100u);
    } else {
      EXPECT_NE(error.find("PosX " + std::to_string(pos) + " lies beyond"), std::string::npos) << error;
    }
  }
}

namespace {
// An editor holding every kind of object, a shared picture and user data.
void FillEveryKind(TRadudizVect& V, TZVBitmap& Picture) {
  // The stored stream in the next test was compared with exactly these objects. A change to
  // Samples, to their order or to the values below makes that test fail although the writer is the
  // same.
  for (const TZVVObjectRecord& r : Samples()) {
    const Integer h = V.AddObjectFromRecord(r);
    if (r.Kind == zvokMemo) V.GetObjectRecord(h)->MemoCharData = r.MemoCharData;
    V.SetObjectUserData(h, "xyz", 3);
  }
  TZVVObjectRecord bmp = MakeObject(zvokBitmap, 0, 0, 9, 9, clRed);
  bmp.BitmapBorder = true;
  const Integer h = V.AddObjectFromRecord(bmp);
  V.SetObjectBitmap(h, &Picture);
  V.GetObjectRecord(h)->Text = u"caption";
  V.SetMeasureScale(0.75);
}
}  // namespace

// A stream written before the reader and writer were reshaped reads and writes back byte for byte.
TEST(VectFile, AStoredStreamWritesBackByteForByte) {
  const std::string path = std::string(ZV_TEST_DATA_DIR) + "/objects-every-kind.duz";
  TZVBitmap pic(5, 4, zv24RGB);
  // Size and colour must match the picture inside the stored stream.
  pic.Fill(0x20A040);
  TFileStream file(path, fmOpenRead);
  TMemoryStream stored;
  stored.CopyFrom(&file, file.Size());
  stored.SetPosition(0);
  TRadudizVect v(nullptr);
  ASSERT_TRUE(v.LoadObjectsFromStream(&stored, false));
  TMemoryStream again;
  v.SaveObjectsToStream(&again, hobjAll);
  ASSERT_EQ(again.Size(), stored.Size());
  EXPECT_EQ(std::memcmp(again.Memory(), stored.Memory(), size_t(stored.Size())), 0);
  // And the writer still writes those bytes from the objects themselves.
  TRadudizVect made(nullptr);
  // Reading and writing back would not notice two fields swapped in the reader and the writer
  // alike; building the objects from their values does.
  FillEveryKind(made, pic);
  TMemoryStream fresh;
  made.SaveObjectsToStream(&fresh, hobjAll);
  ASSERT_EQ(fresh.Size(), stored.Size());
  EXPECT_EQ(std::memcmp(fresh.Memory(), stored.Memory(), size_t(stored.Size())), 0);
}

// However an object was made, what is saved loads back: an object of no kind (the untouched
// template's) reads back as nothing and its neighbours stay whole.
TEST(VectFile, ObjectsSavedHoweverTheyWereMadeLoadBack) {
  struct TCase {
    const char* Name;
    std::function<Integer(TRadudizVect&)> Make;
    // zvokNone is also the kind the format uses for groups, and a group without children leaves no
    // object behind.
    TZVVObjectKind Kind;  // what loads back; none: nothing
  };
  const TCase cases[] = {
      {"default template", [](TRadudizVect& V) { return V.AddObjectFromTemplate(false); }, zvokNone},
      {"default template, reset after", [](TRadudizVect& V) { return V.AddObjectFromTemplate(true); }, zvokNone},
      {"template made an ellipse",
       [](TRadudizVect& V) {
         V.SetObjectKind(hobjTemplate, zvokEllipse);
         V.GetObjectRecord(hobjTemplate)->Color = clBlue;
         return V.AddObjectFromTemplate(false);
       },
       zvokEllipse},
      {"template made a text",
       [](TRadudizVect& V) {
         V.SetObjectKind(hobjTemplate, zvokText);
         V.SetObjectText(hobjTemplate, u"hi");
         return V.AddObjectFromTemplate(false);
       },
       zvokText},
      {"record", [](TRadudizVect& V) { return V.AddObjectFromRecord(MakeObject(zvokLine, 5, 5, 30, 20, clRed)); },
       zvokLine},
      {"record of no kind",
       [](TRadudizVect& V) {
         TZVVObjectRecord r;
         InitObjectRecord(r);
         return V.AddObjectFromRecord(r);
       },
       zvokNone},
      {"mouse",
       [](TRadudizVect& V) {
         V.SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
         // A press, two moves and a release draw a box from 10, 10 to 40, 30.
         InjectMouse(&V, WM_LBUTTONDOWN, ssLeft, 10, 10);
         InjectMouse(&V, WM_MOUSEMOVE, ssLeft, 25, 20);
         InjectMouse(&V, WM_MOUSEMOVE, ssLeft, 40, 30);
         InjectMouse(&V, WM_LBUTTONUP, TShiftState(), 40, 30);
         // The mouse returns no handle, so it is taken from the last position, where the newest
         // object stands.
         return V.GetObjectHandleAt(V.ObjectsCount() - 1);
       },
       zvokBox},
  };
  // Each case on its own, so that one failing shows the others too.
  auto check = [](const TCase& c) {
    SCOPED_TRACE(c.Name);
    THostedVect host(100, 100, 100, 100);
    TRadudizVect& v = *host.View;
    v.ObjectsOnLayers = false;
    v.AddObjectFromRecord(MakeObject(zvokBox, 1, 1, 9, 9, clRed));
    const Integer made = c.Make(v);
    ASSERT_EQ(v.ObjectsCount(), 2);
    v.SetObjectUserData(made, "ud", 2);
    // The made object now stands between a box and an arc. If its record were read too long or too
    // short, the arc after it would not come back whole.
    v.AddObjectFromRecord(MakeObject(zvokArc, 2, 2, 8, 8, clGreen));
    const bool kept = c.Kind != zvokNone;
    TMemoryStream all, one;
    v.SaveObjectsToStream(&all, hobjAll);
    // Also saved alone, where an object of no kind has no neighbours and the load must succeed
    // with an empty editor.
    v.SaveObjectsToStream(&one, made);
    TRadudizVect w(nullptr);
    all.SetPosition(0);
    // Declared outside the macro so that the result is checked on its own: not throwing and
    // returning true are two separate demands.
    bool loaded = false;
    ASSERT_NO_THROW(loaded = w.LoadObjectsFromStream(&all, false));
    ASSERT_TRUE(loaded);
    // The box and the arc make 2, and the made object is the third where it has a kind.
    ASSERT_EQ(w.ObjectsCount(), kept ? 3 : 2);
    EXPECT_EQ(w.GetObjectRecord(w.GetObjectHandleAt(0))->Kind, zvokBox);
    EXPECT_EQ(w.GetObjectRecord(w.GetObjectHandleAt(w.ObjectsCount() - 1))->Kind, zvokArc);
    if (kept) {
      const TZVVObjectRecord& r = *w.GetObjectRecord(w.GetObjectHandleAt(1));
      EXPECT_EQ(r.Kind, c.Kind);
      EXPECT_EQ(r.UserData, (std::vector<Byte>{'u', 'd'}));
    }
    one.SetPosition(0);
    loaded = false;
    ASSERT_NO_THROW(loaded = w.LoadObjectsFromStream(&one, false));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(w.ObjectsCount(), kept ? 1 : 0);
  };
  for (const TCase& c : cases) check(c);
}

}  // namespace zvt_vect_file_test
