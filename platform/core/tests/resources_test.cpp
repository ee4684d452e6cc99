/*
 * Checks that registered resource bytes are found by type and name, ignoring the name's case.
 */
#include <gtest/gtest.h>

#include "Resources.h"

TEST(Resources, FoundByTypeAndNameWhateverTheCase) {
  std::vector<Byte> d;
  EXPECT_FALSE(FindResourceData(RT_CURSOR, "TEST_ROTATE", d));
  RegisterResource(RT_CURSOR, "Test_Rotate", {1, 2, 3});
  ASSERT_TRUE(FindResourceData(RT_CURSOR, "test_rotate", d));
  EXPECT_EQ(d, (std::vector<Byte>{1, 2, 3}));
  EXPECT_FALSE(FindResourceData(RT_RCDATA, "TEST_ROTATE", d));
  // Registering the name again replaces the bytes, and empty data still counts as found.
  RegisterResource(RT_CURSOR, "TEST_ROTATE", {});
  ASSERT_TRUE(FindResourceData(RT_CURSOR, "TEST_ROTATE", d));
  EXPECT_TRUE(d.empty());
}
