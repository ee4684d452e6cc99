/*
 * Checks that annotation marks survive the way to tag bytes and back, that damaged tag data is
 * read only as far as it goes, and that marks turn into layers for a view. The tests build
 * expected or damaged bytes by hand with TBytes, so an error shared by the writer and the reader
 * still shows. Decoding images and adding layers go through the global annotation services, which
 * tests replace with fakes inside a TServicesScope. The last test covers the other holder, which
 * keeps its data as one block behind a text header.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvannot.h"
#include "zvxBitmaps.h"

namespace zvt_annot_test {

namespace {
struct TBytes {
  std::vector<Byte> B;
  // Appends v low byte first, so 164 becomes A4 00 00 00. The cast to an unsigned type makes the
  // shifts bring in zeros for negative values too.
  TBytes& i32(Integer v) {
    for (int i = 0; i < 4; ++i) B.push_back(Byte(static_cast<DWord>(v) >> (8 * i)));
    return *this;
  }
  // Takes a std::string so that callers can pass an explicit length; a plain literal would end at
  // its first zero byte.
  TBytes& raw(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); return *this; }
  // Appends exactly eight bytes: a shorter name is filled with zeros and a longer one cut, so
  // OiAnText stands without a terminator.
  TBytes& name(const char* n) {
    char b[8] = {};
    std::memcpy(b, n, std::min<size_t>(std::strlen(n), 8));
    B.insert(B.end(), b, b + 8);
    return *this;
  }
  TBytes& block(Integer Type, const char* Name, const std::vector<Byte>& Data) {
    // The 12 counts the eight name bytes and the four of the data size, not the data, so a block
    // with n data bytes takes 20 + n bytes.
    i32(Type).i32(12).name(Name).i32(static_cast<Integer>(Data.size()));
    B.insert(B.end(), Data.begin(), Data.end());
    return *this;
  }
};

// Fields are set at byte offsets within the attribute record, the bounds as four integers four
// bytes apart. The colour bytes 10, 20, 30 from red to blue are the 0x302010 that the layer checks
// expect.
std::unique_ptr<TZVImagingObject> Mark(Integer Type, TRect Bounds) {
  auto o = std::make_unique<TZVImagingObject>();
  o->SetInt(zvmaType, Type);
  o->SetInt(zvmaBounds, Bounds.Left);
  o->SetInt(zvmaBounds + 4, Bounds.Top);
  o->SetInt(zvmaBounds + 8, Bounds.Right);
  o->SetInt(zvmaBounds + 12, Bounds.Bottom);
  o->Attributes[zvmaColor1] = 0x30;  // blue
  o->Attributes[zvmaColor1 + 1] = 0x20;
  o->Attributes[zvmaColor1 + 2] = 0x10;  // red
  o->SetInt(zvmaLineWidth, 3);
  return o;
}

// Installs fake services for one test and puts the old ones back.
struct TServicesScope {
  // Holds a copy, not a reference. The destructor puts it back even when a failed ASSERT leaves
  // the test early.
  TZVAnnotationServices Saved = GetAnnotationServices();
  ~TServicesScope() { GetAnnotationServices() = Saved; }
};

// Only the addresses of the two views matter. As globals, they and gAdded can be used by fakes
// that capture nothing.
TObject gImageView, gVectorView;
std::vector<TZVAnnotLayer> gAdded;

// A 2x1 24-bit packed DIB.
std::vector<Byte> SmallDIB() {
  TBytes d;
  // The fourth integer packs one plane with 24 bits per pixel. The row below has 2 x 3 = 6 pixel
  // bytes padded to 8, which makes 48 bytes with the header.
  d.i32(40).i32(2).i32(1).i32(1 | (24 << 16)).i32(0).i32(8).i32(2835).i32(2835).i32(0).i32(0);
  d.raw(std::string("\x01\x02\x03\x04\x05\x06\0\0", 8));
  return d.B;
}
}  // namespace

TEST(ImagingAnnot, TagDataLayoutAndReadBack) {
  TZVImagingAnnot a;
  auto line = Mark(3, {10, 20, 50, 60});
  line->Points = {{0, 0}, {40, 40}};
  a.Objects.push_back(std::move(line));
  auto text = Mark(7, {0, 0, 100, 30});
  text->SetInt(zvmaFont, 750);
  text->Text = "Hi";
  a.Objects.push_back(std::move(text));
  const std::vector<Byte> data = a.SaveToTagData();

  TBytes want;
  want.i32(0).i32(1);
  // Named blocks of type 2 come before the first mark; those of type 6 follow the mark they belong
  // to.
  want.block(2, "OiGroup", {'0', 0}).block(2, "OiIndex", {'1', 0});
  want.i32(5).i32(164);
  want.B.insert(want.B.end(), a.Objects[0]->Attributes.begin(), a.Objects[0]->Attributes.end());
  // The point count is written twice, then the x and y of each point.
  want.block(6, "OiAnoDat", TBytes().i32(2).i32(2).i32(0).i32(0).i32(40).i32(40).B);
  want.block(6, "OiGroup", {'0', 0}).block(6, "OiIndex", {'0', 0});
  want.i32(5).i32(164);
  want.B.insert(want.B.end(), a.Objects[1]->Attributes.begin(), a.Objects[1]->Attributes.end());
  // The length 2 leaves out the zero byte that is written after the text.
  want.block(6, "OiAnText", TBytes().i32(0).i32(1000).i32(7500).i32(2).raw(std::string("Hi\0", 3)).B);
  want.block(6, "OiGroup", {'0', 0}).block(6, "OiIndex", {'1', 0});
  EXPECT_EQ(data, want.B);

  TZVImagingAnnot back;
  // Set beforehand so that the false checked below can only come from the load.
  back.UserChanged = true;
  back.LoadFromTagData(data.data(), static_cast<Integer>(data.size()));
  EXPECT_FALSE(back.UserChanged);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.Objects[0]->Attributes, a.Objects[0]->Attributes);
  EXPECT_EQ(back.Objects[0]->Points, a.Objects[0]->Points);
  EXPECT_EQ(back.Objects[1]->Text, "Hi");
  EXPECT_EQ(back.Objects[1]->FontHeight(), 750);
  // Without marks there are no bytes at all, not even the two leading integers.
  EXPECT_TRUE(TZVImagingAnnot().SaveToTagData().empty());
}

TEST(ImagingAnnot, LayersForMarks) {
  // A text mark written at creation scale 3750 with height 20 ends at height 37.
  TZVImagingAnnot a;
  auto text = Mark(7, {5, 6, 105, 36});
  text->SetInt(zvmaFont, 20);
  // Within the font field, offset 16 holds the weight, where 700 yields a bold layer, and offset
  // 28 the face name.
  text->SetInt(zvmaFont + 16, 700);
  std::memcpy(&text->Attributes[zvmaFont + 28], "Arial", 5);
  TBytes tag;
  tag.i32(0).i32(1).i32(5).i32(164);
  tag.B.insert(tag.B.end(), text->Attributes.begin(), text->Attributes.end());
  // The length counts UTF-8 bytes: the last letter takes two, so four characters give 5.
  tag.block(6, "OiAnText", TBytes().i32(0).i32(1000).i32(3750).i32(5).raw(std::string("caf\xC3\xA9\0", 6)).B);
  auto rect = Mark(5, {1, 2, 30, 40});
  rect->SetInt(zvmaHighlighting, 1);
  tag.i32(5).i32(164);
  tag.B.insert(tag.B.end(), rect->Attributes.begin(), rect->Attributes.end());
  auto poly = Mark(4, {100, 200, 300, 400});
  tag.i32(5).i32(164);
  tag.B.insert(tag.B.end(), poly->Attributes.begin(), poly->Attributes.end());
  tag.block(6, "OiAnoDat", TBytes().i32(3).i32(3).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).B);
  a.LoadFromTagData(tag.B.data(), static_cast<Integer>(tag.B.size()));
  ASSERT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a.Objects[0]->FontHeight(), 37);

  const std::vector<TZVAnnotLayer> layers = a.BuildLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].Kind, 4);
  EXPECT_EQ(layers[0].FontHeight, -4);
  EXPECT_EQ(layers[0].Text, u"caf\u00e9");
  EXPECT_EQ(layers[0].FontName, "Arial");
  EXPECT_TRUE(layers[0].Bold);
  EXPECT_EQ(layers[0].FontColor, 0x302010);
  EXPECT_EQ(layers[0].FillColor, clNone);
  EXPECT_EQ(layers[1].Kind, 1);
  EXPECT_EQ(layers[1].Shape, 4);
  EXPECT_EQ(layers[1].BorderColor, 0x302010);
  EXPECT_EQ(layers[1].BorderWidth, 3);
  EXPECT_EQ(layers[1].FillColor, clNone);
  // The highlighting flag set on this mark is what halves the opacity.
  EXPECT_DOUBLE_EQ(layers[1].Opacity, 0.5);
  EXPECT_EQ(layers[1].Bounds, (TRect{1, 2, 30, 40}));
  EXPECT_EQ(layers[2].Kind, 3);
  // Stored points are relative to the top left of the mark's bounds, layer points are not: (1, 2)
  // in a mark at (100, 200) becomes (101, 202).
  EXPECT_EQ(layers[2].Points, (std::vector<TPoint>{{101, 202}, {103, 204}, {105, 206}}));
  EXPECT_EQ(layers[2].Transparency, 255);
}

TEST(ImagingAnnot, RecordsPointsAndTextsStayWithinTheTagData) {
  auto line = Mark(4, {0, 0, 9, 9});
  TBytes tag;
  tag.i32(0).i32(1).i32(5).i32(164);
  tag.B.insert(tag.B.end(), line->Attributes.begin(), line->Attributes.end());
  // A point count of a million with two points present.
  tag.block(6, "OiAnoDat", TBytes().i32(1000000).i32(1000000).i32(1).i32(1).i32(2).i32(2).B);
  // The same for a text: its length claims 2^30 bytes, but three are present and no zero ends
  // them.
  auto text = Mark(8, {0, 0, 9, 9});
  tag.i32(5).i32(164);
  tag.B.insert(tag.B.end(), text->Attributes.begin(), text->Attributes.end());
  tag.block(6, "OiAnText", TBytes().i32(0).i32(1000).i32(0).i32(1 << 30).raw("abc").B);
  // A named block whose data size runs past the end, then a cut attribute record.
  tag.i32(6).i32(12).name("OiFilNam").i32(1 << 30).raw("x");
  TZVImagingAnnot a;
  a.LoadFromTagData(tag.B.data(), static_cast<Integer>(tag.B.size()));
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.Objects[0]->Points, (std::vector<TPoint>{{1, 1}, {2, 2}}));
  EXPECT_EQ(a.Objects[1]->Text, "abc");

  // Keeps the 8 leading bytes, the record's type and size, and 20 of its 164 attribute bytes. The
  // mark must still be loaded, with its type read from the part present.
  std::vector<Byte> cut(tag.B.begin(), tag.B.begin() + 8 + 8 + 20);
  a.LoadFromTagData(cut.data(), static_cast<Integer>(cut.size()));
  ASSERT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.Objects[0]->MarkType(), 4);
  // Five bytes do not even fill the two leading integers. The result is an empty list, so the mark
  // of the previous load must go too.
  a.LoadFromTagData(cut.data(), 5);
  EXPECT_EQ(a.GetCount(), 0);
}

TEST(ImagingAnnot, EmbeddedImagesAreValidatedBeforeDecoding) {
  const std::vector<Byte> dib = SmallDIB();
  EXPECT_TRUE(IsValidPackedDIB(dib.data(), static_cast<Int64>(dib.size())));
  struct TCase {
    const char* Name;
    size_t Offset;
    Integer Value;
  };
  // Each case overwrites one 32-bit header field in a fresh copy, so a refusal can be put down to
  // that field alone.
  const TCase bad[] = {{"header size", 0, 4000}, {"width", 4, 0},           {"huge height", 8, 1 << 30},
                       {"bit count", 12, 1 | (7 << 16)}, {"compression", 16, 1}, {"palette", 32, 300}};
  for (const TCase& c : bad) {
    std::vector<Byte> d = dib;
    for (int i = 0; i < 4; ++i) d[c.Offset + i] = Byte(static_cast<DWord>(c.Value) >> (8 * i));
    EXPECT_FALSE(IsValidPackedDIB(d.data(), static_cast<Int64>(d.size()))) << c.Name;
  }
  // With 47 of 48 bytes only row padding is missing, and that is still refused.
  EXPECT_FALSE(IsValidPackedDIB(dib.data(), static_cast<Int64>(dib.size()) - 1));

  TServicesScope scope;
  // The fake ignores the bytes it gets, so whether an image exists shows only if validation let
  // them through.
  GetAnnotationServices().DIBToBitmap = [](const Byte*, Int64, TZVBitmap* B) { B->Allocate(2, 1, zv24RGB); };
  for (bool whole : {true, false}) {
    auto image = Mark(1, {0, 0, 2, 1});
    TBytes tag;
    tag.i32(0).i32(1).i32(5).i32(164);
    tag.B.insert(tag.B.end(), image->Attributes.begin(), image->Attributes.end());
    tag.block(6, "OiDIB", std::vector<Byte>(dib.begin(), dib.end() - (whole ? 0 : 4)));
    TZVImagingAnnot a;
    a.LoadFromTagData(tag.B.data(), static_cast<Integer>(tag.B.size()));
    ASSERT_EQ(a.GetCount(), 1);
    // The cut DIB has 44 of its 48 bytes: the mark is kept, but without an image.
    EXPECT_EQ(a.Objects[0]->Image != nullptr, whole);
    if (whole) {
      TZVImagingAnnot copy;
      copy.Assign(&a);
      ASSERT_TRUE(copy.Objects[0]->Image);
      // Assign must make a bitmap of its own for the copy, not share the source's.
      EXPECT_NE(copy.Objects[0]->Image.get(), a.Objects[0]->Image.get());
      EXPECT_EQ(copy.Objects[0]->Image->Width(), 2);
    }
  }
}

TEST(ImagingAnnot, CopyToViewNeedsAnImageView) {
  TZVImagingAnnot a;
  a.Objects.push_back(Mark(6, {0, 0, 4, 4}));
  try {
    a.CopyToView(nullptr);
    FAIL() << "expected an error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Target not a TRadudizView");
  }
  TServicesScope scope;
  TZVAnnotationServices& s = GetAnnotationServices();
  s.IsImageView = [](TObject* V) { return V == &gImageView; };
  s.AddLayers = [](TObject*, const std::vector<TZVAnnotLayer>& L) { gAdded = L; };
  EXPECT_THROW(a.CopyToView(&gVectorView), EZVException);
  a.CopyToView(&gImageView);
  ASSERT_EQ(gAdded.size(), 1u);
  // A type 6 mark uses its colour as fill and has no border, the reverse of the type 5 mark above.
  EXPECT_EQ(gAdded[0].FillColor, 0x302010);
  EXPECT_EQ(gAdded[0].BorderColor, clNone);
}

TEST(RadudizAnnot, HeadersTagDataAndStreamForm) {
  bool vector = true;
  // Eleven characters are one short of the full header and must not match.
  EXPECT_FALSE(TZVRadudizAnnot::CheckAnnotationHeader("ZVNVIEWANNO", 11, vector));
  EXPECT_FALSE(TZVRadudizAnnot::CheckAnnotationHeader("SOMETHINGELSE", 13, vector));
  TZVRadudizAnnot r(nullptr);
  r.LoadFromTagData("ZVNVIEWANNOTdata", 16);
  EXPECT_FALSE(r.IsVectorForm);
  EXPECT_EQ(r.Data, (std::vector<Byte>{'d', 'a', 't', 'a'}));
  const std::vector<Byte> tag = r.SaveToTagData();
  EXPECT_EQ(std::string(tag.begin(), tag.end()), "ZVNVIEWANNOTdata");
  EXPECT_TRUE(TZVRadudizAnnot(nullptr).SaveToTagData().empty());

  TMemoryStream s;
  r.SaveToStream(&s);
  // Four bytes of length and four of data; the text header belongs to the tag form only.
  EXPECT_EQ(s.Size(), 8);
  TServicesScope scope;
  // Answers 1 only for a four-byte stream, so the count below also shows that the service gets the
  // bare data without its length.
  GetAnnotationServices().LayersStreamCount = [](TStream* S) { return S->Size() == 4 ? 1 : 0; };
  s.SetPosition(0);
  TZVRadudizAnnot back(nullptr);
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Data, r.Data);
  EXPECT_FALSE(back.IsVectorForm);
  EXPECT_EQ(back.ObjectCount(), 1);

  TMemoryStream bad;
  // Low byte first this is a length of 0x7FFFFFFF with two bytes behind it, which must raise.
  const Byte huge[6] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
  bad.WriteBuffer(huge, 6);
  bad.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(&bad), EZVException);
  try {
    back.CopyToVect(&gImageView);
    FAIL() << "expected an error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Target not a TRadudizVect");
  }
}

}  // namespace zvt_annot_test
