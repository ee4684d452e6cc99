// The DICOM tag list: insertion rules, element texts, the typed setters with the dictionary's VR,
// searching, and its stream form (versions 1 to 3 read, 3 written byte for byte; hostile counts,
// lengths and nesting refused).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvdicomtags.h"

namespace zvt_dicomtags_test {

namespace {

// A small dictionary in place of the codec's.
bool TestDictionary(Word Group, Word Element, Byte& VR) {
  struct Row {
    Word G, E;
    Byte VR;
  };
  static const Row rows[] = {{0x0002, 0x0000, dvUL},     {0x0002, 0x0001, dvOB}, {0x0002, 0x0010, dvUI},
                             {0x0010, 0x0010, dvPN},     {0x0018, 0x0088, dvDS}, {0x0028, 0x0010, dvUS},
                             {0x0028, 0x0106, dvUSorSS}, {0x0028, 0x1201, dvOW}, {0x0018, 0x9087, dvFD},
                             {0x0018, 0x1310, dvUS},     {0x0020, 0x9154, dvFL}, {0x0040, 0xA0B0, dvUS},
                             {0x0028, 0x0008, dvIS}};
  for (const Row& r : rows)
    if (r.G == Group && r.E == Element) {
      VR = r.VR;
      return true;
    }
  return false;
}

}  // namespace

class DicomTagList : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = ZVDicomDictionaryVR;
    ZVDicomDictionaryVR = TestDictionary;
  }
  void TearDown() override { ZVDicomDictionaryVR = FSaved; }
  bool (*FSaved)(Word, Word, Byte&) = nullptr;
};

namespace {

std::vector<Byte> Saved(const TZVDicomTags& T) {
  TMemoryStream s;
  T.SaveToStream(&s);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

std::string LoadError(const std::vector<Byte>& Bytes, TZVDicomTags& Into) {
  TMemoryStream s;
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
  s.SetPosition(0);
  try {
    Into.LoadFromStream(&s);
  } catch (const EZVException& e) {
    return e.what();
  }
  return {};
}

std::string Order(const TZVDicomTags& T) {
  std::string s;
  for (Integer i = 0; i < T.GetCount(); ++i) s += T.GetElementText(i) + ";";
  return s;
}

}  // namespace

TEST_F(DicomTagList, InsertionKeepsOrderAndReplaceRules) {
  struct Step {
    Word E;
    const char* Text;
    bool Replace;
  };
  struct Case {
    bool Sorted;
    std::vector<Step> Steps;
    const char* Expected;
  };
  const Case cases[] = {
      // Sorted: ascending element numbers; without replace a second copy follows the first.
      {true, {{3, "c", false}, {1, "a", false}, {2, "b", false}, {2, "B", false}}, "a;b;B;c;"},
      // Sorted with replace: the new element takes the first one's place, the others go.
      {true, {{2, "b", false}, {2, "B", false}, {1, "a", false}, {2, "X", true}}, "a;X;"},
      // Unsorted: insertion order; replacing deletes the older copies, never the new element.
      {false, {{3, "c", false}, {1, "a", false}, {1, "A", false}, {1, "Z", true}}, "c;Z;"},
  };
  for (const Case& c : cases) {
    TZVDicomTags t;
    t.Sorted = c.Sorted;
    for (const Step& s : c.Steps) {
      if (s.Replace) t.SetString(0x0009, s.E, true, s.Text);  // CS (not in the dictionary): "X "
      else t.AddElement(0x0009, s.E, {}, std::vector<Byte>(s.Text, s.Text + 1), dvLO);
    }
    std::string order = Order(t);
    order.erase(std::remove(order.begin(), order.end(), ' '), order.end());
    EXPECT_EQ(order, c.Expected) << (c.Sorted ? "sorted" : "unsorted");
  }
}

// A list filled unsorted and sorted once holds what adding the same elements one by one to a
// sorted list gives (runs of one tag included); AddElement tells where each element went.
TEST_F(DicomTagList, SortingOnceGivesTheOrderOfSortedInsertion) {
  const std::vector<std::pair<Word, char>> adds = {{5, 'a'}, {2, 'b'}, {5, 'c'}, {5, 'd'}, {1, 'e'}, {5, 'f'},
                                                   {2, 'g'}, {9, 'h'}, {1, 'i'}, {1, 'j'}, {1, 'k'}, {5, 'l'}};
  TZVDicomTags sorted, once;
  once.Sorted = false;
  for (const auto& [element, text] : adds) {
    const Integer at = sorted.AddElement(0x0009, element, {}, std::vector<Byte>{Byte(text)}, dvLO);
    EXPECT_EQ(sorted.GetElementText(at), std::string(1, text));
    const Integer last = once.AddElement(0x0009, element, {}, std::vector<Byte>{Byte(text)}, dvLO);
    EXPECT_EQ(last, once.GetCount() - 1);
  }
  once.SortAsAdded();
  EXPECT_TRUE(once.Sorted);
  EXPECT_EQ(Order(once), Order(sorted));
  EXPECT_EQ(Order(sorted), "e;k;j;i;b;g;a;l;f;d;c;h;");
}

TEST_F(DicomTagList, ElementTextByVR) {
  struct Case {
    Byte VR;
    std::vector<Byte> Data;
    const char* Text;
  };
  const Case cases[] = {
      {dvUS, {0xFE, 0xFF}, "65534"},
      {dvSS, {0xFE, 0xFF}, "-2"},
      {dvUSorSS, {0xFE, 0xFF}, "-2"},  // a 16-bit value, not 32 bits read past it
      {dvUSorSS, {0x05}, ""},          // shorter than its number
      {dvUL, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {dvSL, {1, 0, 0}, ""},
      {dvAT, {0x10, 0, 0x20, 0}, "2097168"},
      {dvFL, {0, 0, 0xC0, 0x3F}, "1.500000"},
      {dvFD, {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, "-1.500000"},
      {dvFD, {0, 0, 0, 0}, ""},
      {dvLO, {'a', 'b', 0, 'c'}, "ab"},
      {dvPN, {'D', 'o', 'e'}, "Doe"},
  };
  for (const Case& c : cases) {
    TZVDicomTags t;
    t.AddElement(0x0011, 0x0001, {}, c.Data, c.VR);
    EXPECT_EQ(t.GetElementText(0), c.Text) << "VR " << int(c.VR);
  }
}

TEST_F(DicomTagList, SettersTakeTheDictionaryVRAndPad) {
  TZVDicomTags t;
  t.SetNumber(0x0028, 0x0010, true, 512.9);  // US: 2 bytes, truncated
  t.SetNumber(0x0011, 0x0010, true, 2.25);   // not in the dictionary: FD
  t.SetNumber(0x0028, 0x0106, true, -7);     // US or SS: SS for a negative value
  t.SetNumber(0x0018, 0x1310, true, 70000);  // held to the type's range, no wrap
  t.SetNumber(0x0020, 0x9154, true, 0.5);    // FL
  t.SetString(0x0002, 0x0010, true, "ABC");  // UI: zero padding
  t.SetString(0x0010, 0x0010, true, "ABC");  // PN: space padding
  t.SetString(0x0011, 0x0011, true, "");     // CS: two spaces
  const Byte odd[3] = {1, 2, 3};
  t.SetBytes(0x0002, 0x0001, true, 3, odd);
  const auto el = [&t](Word G, Word E) { return t.GetElement(t.IndexOf(G, E)); };
  EXPECT_EQ(el(0x0028, 0x0010)->Length(), 2);
  EXPECT_EQ(el(0x0028, 0x0010)->VR, dvUS);
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0010), "512");
  EXPECT_EQ(el(0x0011, 0x0010)->Length(), 8);
  EXPECT_EQ(t.GetElementTextOf(0x0011, 0x0010), "2.250000");
  EXPECT_EQ(el(0x0028, 0x0106)->VR, dvSS);
  EXPECT_EQ(t.GetElementTextOf(0x0028, 0x0106), "-7");
  EXPECT_EQ(t.GetElementTextOf(0x0018, 0x1310), "65535");
  EXPECT_EQ(t.GetElementTextOf(0x0020, 0x9154), "0.500000");
  EXPECT_EQ(el(0x0002, 0x0010)->Data, (std::vector<Byte>{'A', 'B', 'C', 0}));
  EXPECT_EQ(el(0x0010, 0x0010)->Data, (std::vector<Byte>{'A', 'B', 'C', ' '}));
  EXPECT_EQ(el(0x0011, 0x0011)->Data, (std::vector<Byte>{' ', ' '}));
  EXPECT_EQ(el(0x0002, 0x0001)->Data, (std::vector<Byte>{1, 2, 3, 0}));
}

TEST_F(DicomTagList, SettersRefuseOtherVRsAndLeaveTheListAlone) {
  TZVDicomTags t;
  t.SetString(0x0010, 0x0010, true, "Doe");
  const std::vector<Byte> before = Saved(t);
  struct Case {
    std::function<void()> Call;
    const char* Message;
  };
  const Byte b[2] = {1, 2};
  const Case cases[] = {
      {[&] { t.SetNumber(0x0010, 0x0010, true, 1); }, "Tag 0010,0010 cannot be a number"},
      {[&] { t.SetString(0x0028, 0x1201, true, "x"); }, "Tag 0028,1201 cannot be a string"},
      {[&] { t.SetBytes(0x0040, 0xA0B0, false, 2, b); }, "Tag 0040,A0B0 cannot be a byte string"},
  };
  for (const Case& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const EZVException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(Saved(t), before);
  }
}

TEST(DicomVRText, BothWays) {
  EXPECT_EQ(DicomVRFromText("UI"), dvUI);
  EXPECT_EQ(DicomVRFromText("AE"), dvAE);
  EXPECT_EQ(DicomVRFromText("UT"), dvUT);
  EXPECT_EQ(DicomVRFromText("UC"), dvUnknown);
  EXPECT_EQ(DicomVRFromText("\0\0"), dvUnknown);
  for (Byte vr = 0; vr < dvUSorSS; ++vr) EXPECT_EQ(DicomVRFromText(DicomVRToText(vr).c_str()), vr);
  EXPECT_EQ(DicomVRToText(dvSS), "SS");
  EXPECT_EQ(DicomVRToText(dvUSorSS), "SS");
  EXPECT_EQ(DicomVRToText(dvUnknown), "??");
  EXPECT_EQ(DicomVRToText(200), "??");
}

TEST_F(DicomTagList, FindsElementsInNestedItems) {
  TZVDicomTags t;
  std::vector<std::unique_ptr<TZVDicomTags>> inner, outer;
  inner.push_back(std::make_unique<TZVDicomTags>());
  inner[0]->SetString(0x0028, 0x1050, true, "40");
  outer.push_back(std::make_unique<TZVDicomTags>());
  outer.push_back(std::make_unique<TZVDicomTags>());
  outer[1]->AddElement(0x0040, 0x0555, std::move(inner), nullptr, 0, dvSQ);
  t.AddElement(0x0028, 0x3110, std::move(outer), nullptr, 0, dvSQ);
  Integer index = -2;
  const TZVDicomTags* hit = t.FindElement(0x0028, 0x1050, nullptr, index);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(hit->GetElementText(index), "40");
  EXPECT_EQ(t.FindElement(0x0028, 0x3110, nullptr, index), &t);
  EXPECT_EQ(t.FindElement(0x0099, 0x0001, nullptr, index), nullptr);
  EXPECT_EQ(index, -1);
  ASSERT_NE(t.GetSequenceItemsOf(0x0028, 0x3110), nullptr);
  EXPECT_EQ(t.GetSequenceItemsOf(0x0028, 0x3110)->size(), 2u);
  EXPECT_EQ(t.GetSequenceItemsOf(0x0028, 0x9999), nullptr);
}

TEST_F(DicomTagList, StreamVersion3IsByteExactAndReadsBack) {
  TZVDicomTags t;
  t.SetString(0x0010, 0x0010, true, "Doe");
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  items.push_back(std::make_unique<TZVDicomTags>());
  items[0]->SetNumber(0x0028, 0x0010, true, 7);
  t.AddElement(0x0040, 0x0100, std::move(items), nullptr, 0, dvSQ);
  const std::vector<Byte> expected = {3,    2, 0,    0, 0,  // version, count
                                      0x10, 0, 0x10, 0, dvPN, 0,    0,   0,    0, 0,    0, 0, 4, 0, 0, 0,
                                      0,    0, 0,    0, 'D',  'o',  'e', ' ',  // record, value
                                      0,    0, 0,    0,                        // no items
                                      0x40, 0, 0x00, 1, dvSQ, 0,    0,   0,    0, 0,    0, 0, 0, 0, 0, 0,
                                      0,    0, 0,    0, 1,    0,    0,   0,  // record, 1 item
                                      3,    1, 0,    0, 0,    0x28, 0,   0x10, 0, dvUS, 0, 0, 0, 0, 0, 0,
                                      0,    2, 0,    0, 0,    0,    0,   0,    0, 7,    0, 0, 0, 0, 0};
  EXPECT_EQ(Saved(t), expected);
  TZVDicomTags back;
  EXPECT_EQ(LoadError(expected, back), "");
  EXPECT_EQ(Saved(back), expected);
  EXPECT_EQ(back.GetSequenceItemsOf(0x0040, 0x0100)->at(0)->GetElementTextOf(0x0028, 0x0010), "7");
}

TEST_F(DicomTagList, StreamOlderVersionsRead) {
  // Version 1: no item counts; version 2: one byte of item count; version 0: nothing.
  const std::vector<Byte> v1 = {1, 1, 0, 0, 0, 0x10, 0, 0x10, 0, dvPN, 9, 9,   9,  7,
                                7, 7, 7, 2, 0, 0,    0, 8,    8, 8,    8, 'A', ' '};
  const std::vector<Byte> v2 = {2, 1, 0, 0, 0, 0x40, 0, 0, 1, dvSQ, 0, 0, 0, 0,    0, 0,    0,   0,
                                0, 0, 0, 0, 0, 0,    0, 1, 2, 1,    0, 0, 0, 0x10, 0, 0x10, 0,   dvPN,
                                0, 0, 0, 0, 0, 0,    0, 2, 0, 0,    0, 0, 0, 0,    0, 'B',  ' ', 0};
  TZVDicomTags a, b, c;
  EXPECT_EQ(LoadError(v1, a), "");
  EXPECT_EQ(a.GetElementTextOf(0x0010, 0x0010), "A ");
  EXPECT_TRUE(a.GetElement(0)->Items.empty());  // pointer bytes of the record are not taken
  EXPECT_EQ(LoadError(v2, b), "");
  EXPECT_EQ(b.GetSequenceItemsOf(0x0040, 0x0100)->at(0)->GetElementTextOf(0x0010, 0x0010), "B ");
  c.SetString(0x0010, 0x0010, true, "x");
  EXPECT_EQ(LoadError({0}, c), "");
  EXPECT_EQ(c.GetCount(), 0);
}

TEST_F(DicomTagList, HostileStreamsRaiseAndLeaveTheListEmpty) {
  std::vector<Byte> deep;
  for (Integer i = 0; i < 40; ++i) {
    const std::vector<Byte> level = {3, 1, 0, 0, 0, 0x40, 0, 0, 1, dvSQ, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0,    0, 0, 0, 0,    1, 0, 0, 0};
    deep.insert(deep.end(), level.begin(), level.end());
  }
  deep.push_back(0);
  struct Case {
    const char* Name;
    std::vector<Byte> Bytes;
    const char* Says;
  };
  const Case cases[] = {
      {"empty", {}, "no version byte"},
      {"huge count", {3, 0xFF, 0xFF, 0xFF, 0x7F}, "elements"},
      {"negative count", {3, 0xFF, 0xFF, 0xFF, 0xFF}, "elements"},
      {"value past the end",
       {3, 1, 0, 0, 0, 0x10, 0, 0x10, 0, dvPN, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 'A'},
       "left in the stream"},
      {"item count past the end",
       {3, 1, 0, 0, 0, 0x10, 0, 0x10, 0, dvPN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0},
       "item count"},
      {"truncated record", {3, 1, 0, 0, 0, 0x10, 0, 0x10}, "elements"},
      {"nested too deep", deep, "nested deeper"},
      {"unknown version", {9, 0, 0, 0, 0}, "version 9"},
  };
  for (const Case& c : cases) {
    TZVDicomTags t;
    t.SetString(0x0010, 0x0010, true, "x");
    const std::string error = LoadError(c.Bytes, t);
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Name << ": " << error;
    EXPECT_EQ(t.GetCount(), 0) << c.Name;
  }
}

}  // namespace zvt_dicomtags_test
