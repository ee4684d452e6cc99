// Every codec test runs inside the codecs' start-up, as a program of the codecs alone does.
#include <gtest/gtest.h>
#include "zvcodecsstartup.h"

namespace {
class TLibraryStartUp : public ::testing::Environment {
 public:
  void SetUp() override { CodecsStaticInit(); }
  void TearDown() override { CodecsStaticFinalize(); }
};
[[maybe_unused]] ::testing::Environment* const kStartUp = ::testing::AddGlobalTestEnvironment(new TLibraryStartUp);
}  // namespace
