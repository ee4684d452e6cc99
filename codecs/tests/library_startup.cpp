// The library start-up that every codec test relies on: the hooks of the libraries below and
// the built-in codecs' registry entries.
#include <gtest/gtest.h>
#include "radudizproc_hooks.h"
#include "zvcodecs.h"
#include "zvioparams.h"

namespace {
class TLibraryStartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallImageParamsHooks();
    InstallProcessingHooks();
    InstallBuiltInCodecs();
  }
};
[[maybe_unused]] ::testing::Environment* const kStartUp = ::testing::AddGlobalTestEnvironment(new TLibraryStartUp);
}  // namespace
