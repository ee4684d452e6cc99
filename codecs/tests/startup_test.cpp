#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "zvformats.h"
#include "zvlibrary.h"
#include "zvsettings.h"
#include "zvstartup.h"
#include "zvwordtable.h"
#include "zvxCopy.h"

namespace {

// Runs with the test environment's start-up in place (count 1) and leaves it so.
TEST(LibraryStartUp, CountsItsCallsAndRunsTheStepsOnceInOrder) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  std::vector<std::string> trace;
  ZVLibraryStepTrace = [&](const std::string& s) { trace.push_back(s); };

  LibraryStaticInit();  // a second start-up only counts
  EXPECT_EQ(LibraryStartUpCount(), 2);
  LibraryStaticFinalize();  // and its shut-down releases nothing
  EXPECT_TRUE(trace.empty());

  SetWordsLanguage(zvlEnglish);
  LibraryStaticFinalize();  // the last one releases everything, in reverse
  EXPECT_EQ(LibraryStartUpCount(), 0);
  EXPECT_EQ(GetFileFormatCount(), 0);
  EXPECT_EQ(ZVCurrentWordsLanguage, ZVNoWordsLanguage);
  LibraryStaticFinalize();  // a shut-down without a start-up does nothing
  EXPECT_EQ(LibraryStartUpCount(), 0);

  LibraryStaticInit();
  ZVLibraryStepTrace = nullptr;
  EXPECT_EQ(LibraryStartUpCount(), 1);
  const std::vector<std::string> expected = {
      "UnloadGestureFunctions", "FinalizeImageLibrary", "FinalizeUtilitiesStatic", "FinalizeGDIPlusStatic",
      "FreeGlobalSettings",     "InitGDIPlusStatic",    "InitUtilitiesStatic",     "InitializeImageLibrary",
      "InitImageProcessing",    "LoadGestureFunctions"};
  EXPECT_EQ(trace, expected);
  // What the steps install is there again.
  ASSERT_NE(FindFileFormatInfo(zvfPNG), nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfPNG)->WriteProc, nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfBMP)->ReadProc, nullptr);
  EXPECT_NE(ZVResampleHook, nullptr);
  EXPECT_FALSE(GestureFunctionsAvailable());
}

TEST(DebugLog, WritesOnlyWithANameCreatesTheFileAndNeverRaises) {
  const std::string name = ::testing::TempDir() + "zv_debug_log.txt";
  std::remove(name.c_str());
  GetGlobalSettings()->DebugLog.clear();
  WriteDebugLog("nothing");
  EXPECT_FALSE(std::ifstream(name).good());

  GetGlobalSettings()->DebugLog = name;
  WriteDebugLog("first");
  WriteDebugLog("second");
  CloseDebugLog();
  std::ifstream in(name);
  std::string l1, l2;
  std::getline(in, l1);
  std::getline(in, l2);
  EXPECT_NE(l1.find(" : first"), std::string::npos);
  EXPECT_NE(l2.find(" : second"), std::string::npos);

  // A place that cannot be written is passed over.
  GetGlobalSettings()->DebugLog = "/nonexistent-dir/log.txt";
  EXPECT_NO_THROW(WriteDebugLog("lost"));
  GetGlobalSettings()->DebugLog.clear();
  std::remove(name.c_str());
}

}  // namespace
