// Every codec test runs inside the library start-up, as a program does.
#include <gtest/gtest.h>
#include "zvstartup.h"

namespace {
class TLibraryStartUp : public ::testing::Environment {
 public:
  void SetUp() override { LibraryStaticInit(); }
  void TearDown() override { LibraryStaticFinalize(); }
};
[[maybe_unused]] ::testing::Environment* const kStartUp = ::testing::AddGlobalTestEnvironment(new TLibraryStartUp);
}  // namespace
