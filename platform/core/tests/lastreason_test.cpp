// The one store of a thread's last reason.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include "zvlastreason.h"

TEST(LastReason, KeptTakenAndClearedPerThread) {
  ZVClearReason();
  EXPECT_EQ(ZVLastReason(), "");
  ZVKeepReason("first");
  ZVKeepReason("second");  // a later reason replaces an earlier one
  EXPECT_EQ(ZVLastReason(), "second");
  std::string other = "unset";
  std::thread([&] {
    other = ZVLastReason();
    ZVKeepReason("elsewhere");
  }).join();
  EXPECT_EQ(other, "");  // another thread starts with none and leaves this one's alone
  EXPECT_EQ(ZVTakeReason(), "second");
  EXPECT_EQ(ZVLastReason(), "");
  ZVKeepReason("third");
  ZVClearReason();
  EXPECT_EQ(ZVTakeReason(), "");
}
