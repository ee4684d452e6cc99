#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include "HugePages.h"

namespace zvt_hugepages_test {

namespace {

size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

// The resident kilobytes of the mapping that starts at P (from /proc/self/smaps), -1 if none.
long ResidentKB(const void* P) {
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(P)));
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.rfind(head, 0) == 0) inside = true;
    else if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

}  // namespace

TEST(HugePages, AlignedZeroFilledWholePagesAndRefusals) {
  for (size_t size : {size_t(1), kHugePageSize, kHugePageSize + 1, size_t(5) << 20}) {
    size_t length = 0;
    void* p = AllocHugePages(size, &length);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageSize, 0u) << size;
    EXPECT_GE(length, size);
    EXPECT_EQ(length % PageSize(), 0u);
    EXPECT_LT(length - size, PageSize());
    const auto* b = static_cast<const unsigned char*>(p);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[length - 1], 0);  // the whole mapping is usable and zero-filled
    std::memset(p, 0x5A, length);
    FreeHugePages(p, length);
  }
  size_t length = 7;
  EXPECT_EQ(AllocHugePages(0, &length), nullptr);
  EXPECT_EQ(AllocHugePages(SIZE_MAX - kHugePageSize, &length), nullptr);
  EXPECT_EQ(AllocHugePages(100, nullptr), nullptr);
  EXPECT_EQ(length, 7u);
  FreeHugePages(nullptr, 0);
}

// A block a little over a huge page: the bytes past the last whole huge page stay on plain
// pages, so writing the block does not make a second whole huge page resident.
TEST(HugePages, TailShortOfAHugePageCostsOnlyItsPages) {
  const size_t size = kHugePageSize + 3 * PageSize();
  size_t length = 0;
  void* p = AllocHugePages(size, &length);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, size);
  const long kb = ResidentKB(p);
  ASSERT_GE(kb, 0) << "no mapping at the block";
  EXPECT_LE(size_t(kb) * 1024, size);
  FreeHugePages(p, length);
}

}  // namespace zvt_hugepages_test
