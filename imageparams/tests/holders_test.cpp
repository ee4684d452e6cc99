#include <gtest/gtest.h>
#include "hyzvdefs.h"
#include "zvannot.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvmakernote.h"
#include "zvmarkers.h"

namespace zvt_holders_test {

TEST(MarkerList, AddKeepDeleteAndCopy) {
  TZVMarkerList m;
  m.AddMarker(JPEG_APP1, "a", 1);
  m.AddMarker(JPEG_APP2, "b", 1);
  m.AddMarker(JPEG_APP0, "c", 1);
  m.AddMarker(JPEG_APP2, "d", 1);
  EXPECT_EQ(m.IndexOfType(JPEG_APP2), 1);
  EXPECT_EQ(m.IndexOfType(JPEG_COM), -1);
  TZVMarkerList copy;
  copy.Assign(&m);
  m.KeepMarkersOf({JPEG_APP2});
  ASSERT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.GetMarkerData(0)[0], 'b');
  EXPECT_EQ(m.GetMarkerData(1)[0], 'd');
  EXPECT_EQ(copy.GetCount(), 4);
  copy.DeleteMarkersOfType(JPEG_APP2);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_THROW(copy.DeleteMarker(5), EListError);
  copy.SetMarker(0, JPEG_COM, 3, "xyz");
  EXPECT_EQ(copy.GetMarkerType(0), JPEG_COM);
  EXPECT_EQ(copy.GetMarkerLength(0), 3);
}

TEST(IPTCList, CopyAndChangeFlag) {
  TZVIPTCInfoList l;
  l.AddItem(2, 120, 5, "hello");
  EXPECT_TRUE(l.UserChanged);
  TZVIPTCInfoList c;
  c.UserChanged = false;
  c.Assign(&l);
  ASSERT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.GetDataSetNumber(0), 120);
  EXPECT_EQ(c.GetItemLength(0), 5);
  EXPECT_TRUE(c.UserChanged);
}

// Fresh parameters have never changed their records: saving them must not rebuild the APP13
// segment a user put in the marker list by hand.
TEST(IPTCList, OnlyAChangeCountsAsOne) {
  TIOParams fresh;
  EXPECT_FALSE(fresh.IPTC_Info->UserChanged);
  fresh.SetDefaults();
  EXPECT_FALSE(fresh.IPTC_Info->UserChanged);
  TIOParams copy;
  copy.Assign(&fresh);
  EXPECT_FALSE(copy.IPTC_Info->UserChanged);
  TZVIPTCInfoList l;
  l.Clear();
  EXPECT_FALSE(l.UserChanged);
  l.AddItem(2, 120, 5, "hello");
  EXPECT_TRUE(l.UserChanged);
  TZVIPTCInfoList same;
  same.AddItem(2, 120, 5, "hello");
  same.UserChanged = false;
  same.Assign(&l);
  EXPECT_FALSE(same.UserChanged);
  same.Clear();
  EXPECT_TRUE(same.UserChanged);
}

TEST(DicomTags, SortedInsertionAndReplace) {
  TZVDicomTags t;
  t.AddElement(0x0010, 0x0020, {}, "B", 1, dvLO);
  t.AddElement(0x0008, 0x0001, {}, "A", 1, dvLO);
  t.AddElement(0x0010, 0x0010, {}, "C", 1, dvPN);
  t.AddElement(0x0010, 0x0010, {}, "D", 1, dvPN);
  ASSERT_EQ(t.GetCount(), 4);
  EXPECT_EQ(t.GetElement(0)->Group, 0x0008);
  EXPECT_EQ(t.GetElementText(1), "C");
  EXPECT_EQ(t.GetElementText(2), "D");  // without replace the newer follows the older
  t.SetString(0x0010, 0x0010, true, "E");
  EXPECT_EQ(t.GetCount(), 3);
  EXPECT_EQ(t.GetElementTextOf(0x0010, 0x0010), "E ");
  EXPECT_EQ(t.GetElement(99), nullptr);
  t.DeleteElementOf(0x0010, 0x0020, true);
  EXPECT_EQ(t.IndexOf(0x0010, 0x0020), -1);
}

TEST(DicomTags, TextOfNumbersAndCopies) {
  TZVDicomTags t;
  const uint16_t us = 512;
  const int16_t ss = -3;
  const double fd = 1.5;
  t.AddElement(0x0028, 0x0010, {}, &us, 2, dvUS);
  t.AddElement(0x0028, 0x0011, {}, &ss, 2, dvSS);
  t.AddElement(0x0028, 0x0012, {}, &fd, 8, dvFD);
  t.AddElement(0x0028, 0x0013, {}, &us, 1, dvUS);  // too short for its VR
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0010), "512");
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0011), "-3");
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0012), "1.500000");
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0013), "");
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  items.push_back(std::make_unique<TZVDicomTags>());
  items[0]->AddElement(1, 1, {}, "x", 1, dvCS);
  t.AddElement(0x0040, 0x0100, std::move(items), nullptr, 0, dvSQ);
  TZVDicomTags c;
  c.Assign(&t);
  EXPECT_EQ(c.GetCount(), t.GetCount());
  const TZVDicomElement* sq = c.GetElement(c.IndexOf(0x0040, 0x0100));
  ASSERT_EQ(sq->Items.size(), 1u);
  EXPECT_EQ(sq->Items[0]->GetElementTextOf(1, 1), "x");
}

namespace {
bool DictionaryVR(Word Group, Word Element, Byte& VR) {
  if (Group == 0x0002 && Element == 0x0010) { VR = dvUI; return true; }
  if (Group == 0x7FE0 && Element == 0x0010) { VR = dvOB; return true; }
  return false;
}
}  // namespace

TEST(DicomTags, StringPaddingByDictionaryVR) {
  auto saved = ZVDicomDictionaryVR;
  ZVDicomDictionaryVR = DictionaryVR;
  TZVDicomTags t;
  t.SetString(0x0002, 0x0010, true, "ABC");
  const TZVDicomElement* el = t.GetElement(0);
  ASSERT_EQ(el->Length(), 4);
  EXPECT_EQ(el->Data[3], 0);
  EXPECT_EQ(el->VR, dvUI);
  t.SetString(0x0010, 0x0010, true, "");
  EXPECT_EQ(t.GetElement(t.IndexOf(0x0010, 0x0010))->Length(), 2);
  try {
    t.SetString(0x7FE0, 0x0010, true, "x");
    FAIL() << "expected an error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Tag 7FE0,0010 cannot be a string");
  }
  EXPECT_EQ(t.GetCount(), 2);
  ZVDicomDictionaryVR = saved;
}

TEST(MakerNote, AssignCopiesNoteAndLayout) {
  TZVTagsHandler a;
  a.SetRawNote("Nikon", 5);
  a.DeviceInfo.Signature = "Nikon";
  a.DeviceInfo.HeaderKind = 1;
  const Byte rebuilt[14] = {1, 0, 0x01, 0x02, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
  a.RebuiltIFD.WriteBuffer(rebuilt, 14);
  a.NoteReader.IntelByteOrder = false;
  TZVTagsHandler b;
  b.Assign(&a);
  EXPECT_EQ(b.RawNoteSize(), 5);
  EXPECT_EQ(b.DeviceInfo, a.DeviceInfo);
  ASSERT_EQ(b.RebuiltIFD.Size(), 14);
  EXPECT_FALSE(b.NoteReader.IntelByteOrder);
  ASSERT_EQ(b.NoteReader.EntryCount(), 1);
  EXPECT_EQ(b.NoteReader.Entry(0).Tag, 0x0201);
  b.Clear();
  EXPECT_EQ(b.RawNoteSize(), 0);
  b.SetRawNote(nullptr, 3);
  EXPECT_EQ(b.RawNoteSize(), 0);
}

TEST(Annotations, CopiesAreDeep) {
  TZVImagingAnnot a;
  auto obj = std::make_unique<TZVImagingObject>();
  obj->Attributes[0] = 3;
  obj->Points = {{1, 2}, {3, 4}};
  obj->Text = "t";
  a.Objects.push_back(std::move(obj));
  TZVImagingAnnot b;
  b.Assign(&a);
  ASSERT_EQ(b.GetCount(), 1);
  EXPECT_NE(b.Objects[0].get(), a.Objects[0].get());
  EXPECT_EQ(b.Objects[0]->Points, a.Objects[0]->Points);
  TZVRadudizAnnot r(nullptr), s(nullptr);
  r.Data = {1, 2, 3};
  r.IsVectorForm = false;
  s.Assign(&r);
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_FALSE(s.IsVectorForm);
}

}  // namespace zvt_holders_test
