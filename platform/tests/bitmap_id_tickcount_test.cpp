// A bitmap's stable id, and the 32-bit tick count read through the injectable clock.
#include <gtest/gtest.h>

#include <set>

#include "Graphics.h"
#include "Messages.h"
#include "MonotonicClock.h"

TEST(BitmapId, UniquePerBitmapAndKeptThroughResizing) {
  TBitmap a, b(4, 3);
  EXPECT_NE(a.Id(), 0u);
  EXPECT_NE(a.Id(), b.Id());
  const Cardinal id = b.Id();
  b.SetSize(40, 30);
  b.SetPixelFormat(pf8bit);
  b.SetSize(1, 1);
  EXPECT_EQ(b.Id(), id);
  std::set<Cardinal> ids;
  for (int i = 0; i < 100; ++i) ids.insert(TBitmap().Id());
  EXPECT_EQ(ids.size(), 100u);
}

namespace {
uint64_t gFakeNow = 0;
uint64_t FakeNow() { return gFakeNow; }
}  // namespace

TEST(TickCount, FollowsTheInjectedClockAndWrapsAt32Bits) {
  SetTickCount64Source(&FakeNow);
  gFakeNow = 1000;
  EXPECT_EQ(GetTickCount(), 1000u);
  gFakeNow = (uint64_t(1) << 32) + 25;
  EXPECT_EQ(GetTickCount(), 25u);
  SetTickCount64Source(nullptr);
  // The real clock again: two reads never run backwards.
  const uint64_t t0 = GetTickCount64();
  EXPECT_GE(GetTickCount64(), t0);
}
