#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "io_test_support.h"
#include "radudizio.h"
#include "zvformats.h"
#include "zvstartup.h"
#include "zvxBitmapHooks.h"

namespace {

// This library's step runs in its place among the others, and it is the step (not a hand
// install) that lets the image container load and save files.
TEST(IOStartUp, TheStepRunsInItsPlaceAndInstallsTheContainersFileHooks) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  std::vector<std::string> trace;
  ZVLibraryStepTrace = [&](const std::string& s) { trace.push_back(s); };
  LibraryStaticFinalize();
  GetBitmapIOHooks() = TZVBitmapIOHooks{};
  LibraryStaticInit();
  ZVLibraryStepTrace = nullptr;
  iotest::RegisterPlugIn();  // the registry was built anew

  // This library's steps among the image library's and the utilities' (the whole order is the
  // start-up's own test).
  const std::vector<std::string> ours = {"ImageIOStaticFinal", "FinalizeImageLibrary", "InitUtilitiesStatic",
                                         "ImageIOStaticInit", "InitializeImageLibrary"};
  std::vector<std::string> seen;
  for (const std::string& s : trace)
    if (std::find(ours.begin(), ours.end(), s) != ours.end()) seen.push_back(s);
  EXPECT_EQ(seen, ours);
  EXPECT_NE(GetBitmapIOHooks().LoadFromStream, nullptr);
  EXPECT_NE(GetBitmapIOHooks().SaveToStream, nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfPNG), nullptr);
}

}  // namespace
