/*
 * Exercises a list of image parameters whose slots stay empty until asked for, together with the
 * edits that reorder or resize it. Mark stamps the slots with their index, an edit runs, and Marks
 * reads the stamps back as a picture of the new order. A slot that holds nothing shows up as -1.
 */
#include <gtest/gtest.h>
#include <vector>
#include "zvioparams.h"
#include "zvmultiparams.h"

namespace zvt_multiparams_test {

namespace {
// Marks each slot's params with its index through a writing option, and reads the marks back.
void Mark(TIOMultiParams& M) {
  for (Integer i = 0; i < M.GetCount(); ++i) M.GetParams(i)->JPEG_Quality = 10 + i;
}
// HasParams has to be asked first, because GetParams fills an empty slot and would hide the
// difference. The -1 cannot collide with a mark, since marks start at 10.
std::vector<Integer> Marks(TIOMultiParams& M) {
  std::vector<Integer> out;
  for (Integer i = 0; i < M.GetCount(); ++i) out.push_back(M.HasParams(i) ? Integer(M.GetParams(i)->JPEG_Quality) : -1);
  return out;
}
}  // namespace

TEST(MultiParams, NewSlotsInheritTheWritingOptionsBefore) {
  TIOMultiParams m;
  m.ApplyListChange(zvlcGrow, 3, 0);
  ASSERT_EQ(m.GetCount(), 3);
  EXPECT_FALSE(m.HasParams(0));
  TIOParams* first = m.GetParams(0);
  EXPECT_EQ(first->JPEG_Quality, TIOParams().JPEG_Quality);
  first->JPEG_Quality = 33;
  first->TIFF_Compression = 5;
  first->Width = 640;
  EXPECT_EQ(m.GetParams(1)->JPEG_Quality, 33);
  EXPECT_EQ(m.GetParams(1)->TIFF_Compression, 5);
  // Width describes an image and is no writing option, so the 640 stays behind in slot 0.
  EXPECT_EQ(m.GetParams(1)->Width, 0);
  EXPECT_EQ(m.GetParams(3), nullptr);
  EXPECT_EQ(m.GetParams(-1), nullptr);

  // Slot 2 gets a quality of its own first, so the 44 read below can only come from the copy.
  m.GetParams(2)->JPEG_Quality = 90;
  first->JPEG_Quality = 44;
  m.CopyFirstCompressionToAll();
  EXPECT_EQ(m.GetParams(2)->JPEG_Quality, 44);
}

TEST(MultiParams, ListChanges) {
  struct TCase {
    const char* Name;
    // For zvlcGrow, Index carries the wanted count; for zvlcMoveGroup it is the destination, where
    // 4, the count, means the end.
    Integer Change, Index, Value;
    std::vector<Integer> Indexes, Want;
  };
  const TCase cases[] = {
      {"insert", zvlcInsert, 1, 0, {}, {10, -1, 11, 12, 13}},
      {"insert past the end appends", zvlcInsert, 9, 0, {}, {10, 11, 12, 13, -1}},
      {"delete", zvlcDelete, 1, 0, {}, {10, 12, 13}},
      {"delete past the end", zvlcDelete, 4, 0, {}, {10, 11, 12, 13}},
      {"move down", zvlcMove, 0, 2, {}, {11, 12, 10, 13}},
      {"move up", zvlcMove, 3, 1, {}, {10, 13, 11, 12}},
      {"move past the end", zvlcMove, 0, 7, {}, {11, 12, 13, 10}},
      {"move to a negative index", zvlcMove, 0, -1, {}, {10, 11, 12, 13}},
      {"exchange", zvlcExchange, 0, 3, {}, {13, 11, 12, 10}},
      {"group to the front", zvlcMoveGroup, 0, 0, {3, 1}, {13, 11, 10, 12}},
      {"group to the end", zvlcMoveGroup, 4, 0, {0, 2}, {11, 13, 10, 12}},
      {"group listing one index twice", zvlcMoveGroup, 0, 0, {2, 2}, {12, 10, 11, 13}},
      {"clear", zvlcClear, 0, 0, {}, {}},
      {"grow", zvlcGrow, 6, 0, {}, {10, 11, 12, 13, -1, -1}},
      {"grow below the count", zvlcGrow, 3, 0, {}, {10, 11, 12, 13}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOMultiParams m;
    m.ApplyListChange(zvlcGrow, 4, 0);
    Mark(m);
    m.ApplyListChangeWithIndexes(c.Change, c.Index, c.Indexes, c.Value);
    EXPECT_EQ(Marks(m), c.Want);
  }
  TIOMultiParams empty;
  empty.ApplyListChange(zvlcGrow, 5, 0);
  EXPECT_EQ(empty.GetCount(), 5);
  EXPECT_FALSE(empty.HasParams(4));
}

}  // namespace zvt_multiparams_test
