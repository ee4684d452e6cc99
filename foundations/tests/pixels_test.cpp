#include <gtest/gtest.h>
#include "zvpixels.h"

TEST(RowLength, AlignmentsFromTheTable) {
  struct { Integer w, bits, align; Int64 len; } cases[] = {
      {1, 24, 32, 4}, {1, 24, 8, 3}, {10, 1, 32, 4}, {10, 1, 8, 2}, {10, 1, 16, 2},
      {0, 24, 32, 0}, {0, 1, 8, 0}, {0, 48, 16, 0}, {3, 1, 32, 4}, {7, 48, 32, 44}};
  for (auto c : cases) EXPECT_EQ(RowLengthInBytes(c.w, c.bits, c.align), c.len) << c.w << "x" << c.bits << "/" << c.align;
}

TEST(Bits, MsbFirstRows) {
  Byte row[2] = {0, 0};
  SetBitMsbFirst(row, 0, true);
  SetBitMsbFirst(row, 9, true);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
  EXPECT_TRUE(GetBitMsbFirst(row, 9));
  SetBitMsbFirst(row, 9, false);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(BitsForCount(256), 8);
  EXPECT_EQ(BitsForCount(257), 9);
  EXPECT_EQ(BitsForCount(0), -1);
}
