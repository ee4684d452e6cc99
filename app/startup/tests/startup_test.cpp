#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "radudizio.h"
#include "radudizview.h"
#include "zvcodecsstartup.h"
#include "zvformats.h"
#include "zvopensavedlg.h"
#include "zvsettings.h"
#include "zvstartup.h"
#include "zvtextctrl.h"
#include "zvvect.h"
#include "zvwordtable.h"

namespace {

class TLibraryStartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallLibraries();
    LibraryStaticInit();
  }
  void TearDown() override { LibraryStaticFinalize(); }
};
[[maybe_unused]] ::testing::Environment* const kStartUp = ::testing::AddGlobalTestEnvironment(new TLibraryStartUp);

// What the installs and the upper libraries' steps leave behind.
void ExpectEveryLibraryInstalled() {
  EXPECT_NE(GetTemporaryViewMaker(), nullptr);
  EXPECT_NE(GetTemporaryVectMaker(), nullptr);
  EXPECT_TRUE(GetPreviewViewHooks().Make);
  EXPECT_TRUE(GetPreviewViewHooks().MakeFrameStrip);
  EXPECT_NE(VectClipboardFormat(), 0u);
  EXPECT_NE(TextMemoClipboardFormat(), 0u);
  EXPECT_NE(GetGlobalSettings()->GridPen, nullptr);
  ASSERT_NE(FindFileFormatInfo(zvfPNG), nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfPNG)->ReadProc, nullptr);
  // The vector library's content tests reach the registry.
  ASSERT_NE(FindFileFormatInfo(zvfDUZ), nullptr);
  EXPECT_NE(FindFileFormatInfo(zvfDUZ)->TestProc, nullptr);
}

// Runs with the environment's start-up in place (count 1) and leaves it so.
TEST(LibraryStartUp, RunsEveryLibrarysStepsOnceInTheOneOrder) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  ExpectEveryLibraryInstalled();
  std::vector<std::string> trace;
  ZVLibraryStepTrace = [&](const std::string& s) { trace.push_back(s); };

  // A start-up while started only counts, whichever order it names; so does its shut-down.
  CodecsStaticInit();
  EXPECT_EQ(LibraryStartUpCount(), 2);
  CodecsStaticFinalize();
  EXPECT_TRUE(trace.empty());

  LibraryStaticFinalize();  // the last one releases everything, in reverse
  EXPECT_EQ(LibraryStartUpCount(), 0);
  EXPECT_EQ(GetFileFormatCount(), 0);
  LibraryStaticFinalize();  // a shut-down without a start-up does nothing
  EXPECT_EQ(LibraryStartUpCount(), 0);

  InstallLibraries();
  LibraryStaticInit();
  ZVLibraryStepTrace = nullptr;
  EXPECT_EQ(LibraryStartUpCount(), 1);
  const std::vector<std::string> expected = {
      "UnloadGestureFunctions", "FreeInvertPen", "ImageIOStaticFinal", "FinalizeImageLibrary",
      "FinalizeTextControlStatics", "FreeExtendedObjectClassRegistry", "FinalizeUtilitiesStatic",
      "FinalizeGDIPlusStatic", "FreeGlobalSettings",
      "InitGDIPlusStatic", "InitUtilitiesStatic", "RegisterVectClipboardFormat",
      "RegisterTextMemoClipboardFormat", "ImageIOStaticInit", "InitializeImageLibrary", "InitImageProcessing",
      "SetUpInvertPen", "LoadGestureFunctions"};
  EXPECT_EQ(trace, expected);
  // Installed again before it, a start-up after a full shut-down finds everything (the codec
  // entries of the vector library among them, which the image library's shut-down removed).
  ExpectEveryLibraryInstalled();
}

// The codecs' order is the library's, less the steps of the libraries above the codecs: the same
// steps, with the same functions, in the same order.
TEST(LibraryStartUp, TheCodecsOrderIsTheLibrarysWithoutTheUpperSteps) {
  auto lowerPart = [](std::span<const TZVStartUpStep> All, std::span<const TZVStartUpStep> Lower,
                      std::vector<std::string>& Left) {
    std::vector<std::string> kept;
    for (const TZVStartUpStep& s : All) {
      const bool inLower = std::any_of(Lower.begin(), Lower.end(), [&](const TZVStartUpStep& l) {
        return l.Run == s.Run && std::string(l.Name) == s.Name;
      });
      (inLower ? kept : Left).push_back(s.Name);
    }
    std::vector<std::string> lower;
    for (const TZVStartUpStep& s : Lower) lower.push_back(s.Name);
    EXPECT_EQ(kept, lower);
  };
  const TZVStartUpOrder& all = LibraryStartUpOrder();
  const TZVStartUpOrder& codecs = CodecsStartUpOrder();
  std::vector<std::string> upperInit, upperFinal;
  lowerPart(all.StartUp, codecs.StartUp, upperInit);
  lowerPart(all.ShutDown, codecs.ShutDown, upperFinal);
  EXPECT_EQ(upperInit, (std::vector<std::string>{"RegisterVectClipboardFormat",
                                                 "RegisterTextMemoClipboardFormat", "ImageIOStaticInit",
                                                 "SetUpInvertPen"}));
  EXPECT_EQ(upperFinal, (std::vector<std::string>{"FreeInvertPen", "ImageIOStaticFinal", "FinalizeTextControlStatics",
                                                  "FreeExtendedObjectClassRegistry"}));
}

TEST(LibraryStartUp, TheUnitEntryAndExitRunOnce) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  SetWordsLanguage(zvlEnglish);
  InitializeUtilitiesUnit();
  EXPECT_EQ(ZVCurrentWordsLanguage, ZVNoWordsLanguage);  // the first lookup fills the table
  InitializeUtilitiesUnit();
  EXPECT_EQ(LibraryStartUpCount(), 2);
  FinalizeUtilitiesUnit();
  FinalizeUtilitiesUnit();
  EXPECT_EQ(LibraryStartUpCount(), 1);
}

}  // namespace
