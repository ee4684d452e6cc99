#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvmarkers.h"

namespace zvt_markers_test {

namespace {
std::vector<Byte> Contents(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}
std::string Payload(const TZVMarkerList& M, Integer I) {
  return std::string(reinterpret_cast<const char*>(M.GetMarkerData(I)), M.GetMarkerLength(I));
}
void Add(TZVMarkerList& M, Integer Code, const std::string& Payload) {
  M.AddMarker(Code, Payload.data(), static_cast<Integer>(Payload.size()));
}
std::string IccChunk(Byte Seq) { return std::string("ICC_PROFILE\0", 12) + char(Seq) + char(3) + "data"; }
}  // namespace

TEST(MarkerList, SortPutsExifFirstAndIccChunksInSequence) {
  TZVMarkerList m;
  Add(m, JPEG_COM, "first comment");
  Add(m, JPEG_APP2, IccChunk(3));
  Add(m, JPEG_APP1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  Add(m, JPEG_APP2, IccChunk(1));
  Add(m, JPEG_APP0, "JFXX");
  Add(m, JPEG_APP1, std::string("Exif\0\0II*\0", 10));
  Add(m, JPEG_APP2, IccChunk(2));
  Add(m, JPEG_COM, "second comment");
  m.SortMarkers();
  std::vector<Integer> codes;
  for (Integer i = 0; i < m.GetCount(); ++i) codes.push_back(m.GetMarkerType(i));
  EXPECT_EQ(codes, (std::vector<Integer>{JPEG_APP0, JPEG_APP1, JPEG_APP1, JPEG_APP2, JPEG_APP2, JPEG_APP2, JPEG_COM,
                                         JPEG_COM}));
  EXPECT_EQ(Payload(m, 1).substr(0, 4), "Exif");
  EXPECT_EQ(Payload(m, 2).substr(0, 4), "http");
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(m.GetMarkerData(3 + i)[12], i + 1);
  EXPECT_EQ(Payload(m, 6), "first comment");
  EXPECT_EQ(Payload(m, 7), "second comment");
}

TEST(MarkerList, PayloadsLongerThanASegmentAreRefused) {
  std::vector<Byte> big(65536 + 10, 1);
  TZVMarkerList m;
  EXPECT_THROW(m.AddMarker(JPEG_APP1, big.data(), static_cast<Integer>(big.size())), EZVException);
  EXPECT_THROW(m.AddMarker(JPEG_APP1, big.data(), 65534), EZVException);
  EXPECT_EQ(m.GetCount(), 0);
  m.AddMarker(JPEG_APP1, big.data(), 65533);
  EXPECT_EQ(m.GetMarkerLength(0), 65533);
  EXPECT_THROW(m.SetMarker(0, JPEG_APP2, 70000, big.data()), EZVException);
  EXPECT_EQ(m.GetMarkerLength(0), 65533);
}

TEST(MarkerList, StreamFormRoundTripsAndRefusesBadLengths) {
  TZVMarkerList m;
  Add(m, JPEG_APP1, "ab");
  Add(m, JPEG_COM, "");
  TMemoryStream s;
  m.SaveToStream(&s);
  const std::vector<Byte> want = {0, 2, 0, 0, 0, 0xE1, 2, 0, 0, 0, 'a', 'b', 0xFE, 0, 0, 0, 0};
  EXPECT_EQ(Contents(s), want);
  s.SetPosition(0);
  TZVMarkerList back;
  Add(back, JPEG_APP0, "old");
  back.LoadFromStream(&s);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetMarkerType(0), JPEG_APP1);
  EXPECT_EQ(Payload(back, 0), "ab");
  EXPECT_EQ(back.GetMarkerLength(1), 0);

  const std::vector<std::vector<Byte>> bad = {
      {0, 0xFF, 0xFF, 0xFF, 0x7F},                           // a count no stream of 5 bytes holds
      {0, 1, 0, 0, 0, 0xE1, 0x10, 0, 0, 0, 'a'},             // a payload longer than what follows
      {0, 1, 0, 0, 0, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF},         // a negative length
  };
  for (const auto& b : bad) {
    TMemoryStream t;
    t.WriteBuffer(b.data(), static_cast<Int64>(b.size()));
    t.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(&t), EZVException);
  }
  // A stored payload of 70000 bytes cannot be a segment.
  TMemoryStream t;
  const Byte head[10] = {0, 1, 0, 0, 0, 0xE1, 0x70, 0x11, 0x01, 0x00};
  t.WriteBuffer(head, 10);
  std::vector<Byte> body(70000, 0);
  t.WriteBuffer(body.data(), 70000);
  t.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(&t), EZVException);
}

TEST(IPTCList, BlocksWithAndWithoutWrapper) {
  TZVIPTCInfoList l;
  l.AddItem(2, 0, 2, "\x00\x02");
  EXPECT_EQ(l.BuildBlock(false), (std::vector<Byte>{0x1C, 2, 0, 0, 2, 0, 2, 0}));

  TZVIPTCInfoList k;
  k.AddItem(2, 120, 10, "0123456789");
  k.AddItem(2, 25, 0, nullptr);  // empty items are left out
  std::vector<Byte> want(26);
  const std::string header("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x0F", 26);
  want.assign(header.begin(), header.end());
  for (Byte b : {0x1C, 2, 120, 0, 10}) want.push_back(b);
  for (char c : std::string("0123456789")) want.push_back(Byte(c));
  want.push_back(0);
  EXPECT_EQ(k.BuildBlock(true), want);
  EXPECT_TRUE(TZVIPTCInfoList().BuildBlock(true).empty());

  TZVIPTCInfoList back;
  EXPECT_TRUE(back.ParseBlock(want.data(), static_cast<Integer>(want.size())));
  EXPECT_FALSE(back.UserChanged);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetDataSetNumber(0), 120);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetItemData(0)), 10), "0123456789");
}

TEST(IPTCList, LongItemsUseTheExtendedLength) {
  std::vector<Byte> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 7);
  TZVIPTCInfoList l;
  l.AddItem(2, 202, 40000, data.data());
  const std::vector<Byte> block = l.BuildBlock(false);
  ASSERT_EQ(block.size(), 7u + 9 + 40000);
  EXPECT_EQ(std::vector<Byte>(block.begin() + 7, block.begin() + 16),
            (std::vector<Byte>{0x1C, 2, 202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));
  TZVIPTCInfoList back;
  ASSERT_TRUE(back.ParseBlock(block.data(), static_cast<Integer>(block.size())));
  ASSERT_EQ(back.GetCount(), 2);  // the record version and the item
  EXPECT_EQ(back.GetItemLength(1), 40000);
  EXPECT_EQ(std::vector<Byte>(back.GetItemData(1), back.GetItemData(1) + 40000), data);
}

TEST(IPTCList, ParsingStopsAtMalformedData) {
  // A wrapper whose resource size is 28 (0x1C): the size bytes are not a dataset.
  TZVIPTCInfoList l;
  l.AddItem(2, 5, 23, "abcdefghijklmnopqrstuvw");
  const std::vector<Byte> block = l.BuildBlock(true);
  ASSERT_EQ(block[25], 0x1C);
  TZVIPTCInfoList back;
  ASSERT_TRUE(back.ParseBlock(block.data(), static_cast<Integer>(block.size())));
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetDataSetNumber(0), 5);
  EXPECT_EQ(back.GetItemLength(0), 23);

  // Truncated inside the second dataset: the first stays.
  const std::vector<Byte> cut = {0x1C, 2, 5, 0, 1, 'x', 0x1C, 2, 6, 0, 9, 'y'};
  EXPECT_TRUE(back.ParseBlock(cut.data(), static_cast<Integer>(cut.size())));
  EXPECT_EQ(back.GetCount(), 1);
  const std::vector<Byte> hugeExtended = {0x1C, 2, 5, 0x80, 4, 0x80, 0, 0, 0, 'x'};
  EXPECT_FALSE(back.ParseBlock(hugeExtended.data(), static_cast<Integer>(hugeExtended.size())));
  // Nothing to read: the records held are gone, which is a change; an empty list stays unchanged.
  EXPECT_FALSE(back.ParseBlock(cut.data(), 0));
  EXPECT_FALSE(back.UserChanged);
  back.AddItem(2, 5, 1, "x");
  back.UserChanged = false;
  EXPECT_FALSE(back.ParseBlock(cut.data(), 0));
  EXPECT_TRUE(back.UserChanged);
}

TEST(IPTCList, StreamFormRoundTripsAndRefusesBadCounts) {
  TZVIPTCInfoList l;
  l.AddItem(2, 120, 3, "abc");
  TMemoryStream s;
  l.SaveToStream(&s);
  const std::vector<Byte> want = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 120, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(Contents(s), want);
  s.SetPosition(0);
  TZVIPTCInfoList back;
  back.LoadFromStream(&s);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetItemLength(0), 3);
  EXPECT_TRUE(back.UserChanged);

  for (const std::vector<Byte>& b : {std::vector<Byte>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F},
                                     std::vector<Byte>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 9, 9, 9, 9}}) {
    TMemoryStream t;
    t.WriteBuffer(b.data(), static_cast<Int64>(b.size()));
    t.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(&t), EZVException);
  }
}

}  // namespace zvt_markers_test
