#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include "HugePages.h"

namespace zvt_hugepages_test {

TEST(HugePages, AlignedZeroFilledWholePagesAndRefusals) {
  for (size_t size : {size_t(1), kHugePageSize, kHugePageSize + 1, size_t(5) << 20}) {
    size_t length = 0;
    void* p = AllocHugePages(size, &length);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageSize, 0u) << size;
    EXPECT_GE(length, size);
    EXPECT_EQ(length % kHugePageSize, 0u);
    EXPECT_LT(length - size, kHugePageSize);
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

}  // namespace zvt_hugepages_test
