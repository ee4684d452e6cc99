#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "io_test_support.h"
#include "radudizio.h"
#include "zvformats.h"
#include "zvstartup.h"
#include "zvxBitmapHooks.h"

namespace {

// With this library installed, its step runs in its place among the others, and it is the step
// (not a hand install) that lets the image container load and save files.
TEST(IOStartUp, TheStepRunsInItsPlaceAndInstallsTheContainersFileHooks) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  std::vector<std::string> trace;
  ZVLibraryStepTrace = [&](const std::string& s) { trace.push_back(s); };
  LibraryStaticFinalize();
  GetBitmapIOHooks() = TZVBitmapIOHooks{};
  LibraryStaticInit();
  ZVLibraryStepTrace = nullptr;
  iotest::RegisterPlugIn();  // the registry was built anew

  const std::vector<std::string> expected = {
      "UnloadGestureFunctions", "ImageIOStaticFinal",     "FinalizeImageLibrary", "FinalizeUtilitiesStatic",
      "FinalizeGDIPlusStatic",  "FreeGlobalSettings",     "InitGDIPlusStatic",    "InitUtilitiesStatic",
      "ImageIOStaticInit",      "InitializeImageLibrary", "InitImageProcessing",  "LoadGestureFunctions"};
  EXPECT_EQ(trace, expected);
  EXPECT_NE(GetBitmapIOHooks().LoadFromStream, nullptr);
  EXPECT_NE(GetBitmapIOHooks().SaveToStream, nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfPNG), nullptr);
}

}  // namespace
