/*
 * Unit tests for growable lists, an integer hash map, a wide-string list and two special streams.
 * The lists are checked through their visible state, with count, capacity and changed flag read
 * after each step, so the order of calls within a test matters. The map tests pick keys that land
 * in the same chain, and the stream tests follow position and size through reads, writes and
 * seeks. Each test builds its own objects and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hyzvutils.h"

namespace zvt_utils_lists_test {

TEST(UtilsList, CapacityDoublesAndDeleteShrinks) {
  TZVIntegerList l;
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_EQ(l.ItemSize(), 4);
  EXPECT_FALSE(l.Changed());
  const Integer expected[] = {1, 2, 4, 4, 8};
  for (Integer i = 0; i < 5; ++i) {
    // Capacity doubles when the list is full: the third add goes from 2 to 4, the fourth fits, and
    // the fifth goes from 4 to 8.
    EXPECT_EQ(l.Add(i * 10), i);
    EXPECT_EQ(l.Capacity(), expected[i]) << "after add " << i + 1;
  }
  EXPECT_TRUE(l.Changed());
  l.Delete(1);
  EXPECT_EQ(l.Count(), 4);
  // Dropping from five items to four also halves the capacity from 8 to 4, so the next Add has to
  // double it again.
  EXPECT_EQ(l.Capacity(), 4);
  EXPECT_EQ((std::vector<Integer>{l.GetItem(0), l.GetItem(1), l.GetItem(2), l.GetItem(3)}),
            (std::vector<Integer>{0, 20, 30, 40}));
  l.Add(50);
  EXPECT_EQ(l.Capacity(), 8);
  // Indexes just outside the range, -1 and Count, are ignored without an exception.
  l.Delete(-1);
  l.Delete(l.Count());
  EXPECT_EQ(l.Count(), 5);
  l.SetItem(0, 7);
  l.SetItem(99, 7);  // out of range: nothing
  EXPECT_EQ(l.GetItem(0), 7);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_FALSE(l.Changed());
  EXPECT_THROW(l.SetCount(-1), EListError);
}

TEST(UtilsList, AssignTakesExactCapacityAndExtraValues) {
  TZVDoubleList src;
  for (int i = 0; i < 10; ++i) src.Add(i + 0.5);
  src.Values[2] = 3.25;
  TZVDoubleList dst;
  // The target starts out larger than the source, so Assign has to shrink it to 10 as well as
  // copy.
  dst.SetCount(100);
  EXPECT_EQ(dst.Capacity(), 100);
  dst.Assign(&src);
  EXPECT_EQ(dst.Count(), 10);
  EXPECT_EQ(dst.Capacity(), 10);
  EXPECT_EQ(dst.Values[2], 3.25);
  EXPECT_TRUE(dst.Changed());
  dst.Add(99);
  EXPECT_EQ(dst.Capacity(), 20);
  EXPECT_EQ(dst.GetItem(9), 9.5);
  EXPECT_EQ(dst.GetItem(10), 99);
  // Assigning null leaves the eleven items as they were.
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Count(), 11);
  dst.Clear();
  EXPECT_EQ(dst.Values[2], 0);
}

TEST(UtilsList, RecordListKeepsRecords) {
  struct TSpan {
    Integer Y, X0, X1;
  };
  TZVRecordList l(sizeof(TSpan));
  for (Integer i = 0; i < 100; ++i) {
    TSpan s{i, i * 2, i * 3};
    EXPECT_EQ(l.Add(&s), i);
  }
  TSpan s;
  std::memcpy(&s, l.GetItem(42), sizeof(s));
  EXPECT_EQ(s.X1, 126);
  EXPECT_THROW(TZVRecordList(0), EListError);
}

TEST(UtilsIntegerMap, BucketsAndPresence) {
  TZVIntegerMap m(0x40000);
  EXPECT_EQ(m.BucketOf(5), m.BucketOf(-5));
  EXPECT_EQ(m.BucketOf(0x3FFFF), 0);  // the last bucket is never used
  EXPECT_GE(m.BucketOf(INT32_MIN), 0);
  EXPECT_TRUE(m.AddIfAbsent(7));
  EXPECT_FALSE(m.AddIfAbsent(7));
  EXPECT_TRUE(m.AddIfAbsent(-7));
  // Adding 0x3FFFF, one less than the size given, lands in the bucket of 7, so the keys themselves
  // must be compared.
  EXPECT_TRUE(m.AddIfAbsent(7 + 0x3FFFF));  // same chain, other key
  TZVIntegerMapItem* item = nullptr;
  EXPECT_FALSE(m.FindOrAdd(7, item));
  EXPECT_EQ(item->Key(), 7);
  EXPECT_EQ(m.Count(), 3);
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_TRUE(m.AddIfAbsent(7));
  TZVIntegerMap tiny(1);  // at least two buckets: no division by zero
  EXPECT_TRUE(tiny.AddIfAbsent(3));
}

TEST(UtilsWideStrings, CopiesAreZeroTerminated) {
  TZVWideStrings w;
  w.Add(u"alpha");
  w.Add(u"");
  EXPECT_EQ(w.Count(), 2);
  EXPECT_EQ(w.GetItem(0), u"alpha");
  EXPECT_EQ(w.ItemBuffer(0)[5], 0);
  EXPECT_EQ(w.GetItem(1), u"");
  EXPECT_THROW(w.GetItem(2), EListError);
  w.Clear();
  EXPECT_EQ(w.Count(), 0);
}

TEST(UtilsMemStream, ReadsInPlaceAndRefusesWrites) {
  const char data[] = "0123456789";
  TZVMemStream s(data, 10);
  char b[4] = {};
  EXPECT_EQ(s.Read(b, 4), 4);
  EXPECT_EQ(std::string(b, 4), "0123");
  EXPECT_EQ(s.Write("xx", 2), 0);
  s.SetSize(2);
  EXPECT_EQ(s.Size(), 10);
  // Two bytes before the end is position 8, so a request for four bytes gets two.
  s.Seek(-2, soEnd);
  EXPECT_EQ(s.Read(b, 4), 2);
  EXPECT_EQ(std::string(data), "0123456789");
}

TEST(UtilsNulStream, CountsWithoutStoring) {
  TNulStream s;
  EXPECT_EQ(s.Write(nullptr, 10), 10);
  s.Seek(4, soBeginning);
  s.Write(nullptr, 2);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Seek(-3, soEnd), 7);
  // The sign of an offset from the end makes no difference: -3 and 3 both give 10 - 3 = 7.
  EXPECT_EQ(s.Seek(3, soEnd), 7);
  EXPECT_EQ(s.Size(), 10);
  // Seeking past the end extends the counted size without a write.
  s.Seek(25, soBeginning);
  EXPECT_EQ(s.Size(), 25);
}

}  // namespace zvt_utils_lists_test
