#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "radudizproc_dib.h"
#include "zvcodecsstartup.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvlibrary.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"
#include "zvxCopy.h"

namespace zvt_startup_test {

namespace {

// Runs with the test environment's start-up in place (count 1) and leaves it so.
TEST(CodecsStartUp, CountsItsCallsAndRunsTheStepsOnceInOrder) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  std::vector<std::string> trace;
  ZVLibraryStepTrace = [&](const std::string& s) { trace.push_back(s); };

  CodecsStaticInit();  // a second start-up only counts
  EXPECT_EQ(LibraryStartUpCount(), 2);
  CodecsStaticFinalize();  // and its shut-down releases nothing
  EXPECT_TRUE(trace.empty());

  SetWordsLanguage(zvlEnglish);
  CodecsStaticFinalize();  // the last one releases everything, in reverse
  EXPECT_EQ(LibraryStartUpCount(), 0);
  EXPECT_EQ(GetFileFormatCount(), 0);
  EXPECT_EQ(ZVCurrentWordsLanguage, ZVNoWordsLanguage);
  CodecsStaticFinalize();  // a shut-down without a start-up does nothing
  EXPECT_EQ(LibraryStartUpCount(), 0);

  CodecsStaticInit();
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
  EXPECT_TRUE(GestureFunctionsAvailable());
}

// A step that raises leaves the lock free and the count where it was: a shut-down after it does
// nothing, and the next start-up runs the steps again.
TEST(CodecsStartUp, AFailingStepLeavesTheLockFree) {
  ASSERT_EQ(LibraryStartUpCount(), 1);
  CodecsStaticFinalize();
  static int runs = 0;
  runs = 0;
  static const TZVStartUpStep kFailing[] = {{"Fails", [] {
                                               if (++runs == 1) throw std::runtime_error("step failed");
                                             }}};
  const TZVStartUpOrder order{kFailing, {}};
  EXPECT_THROW(RunLibraryStartUp(order), std::runtime_error);
  EXPECT_EQ(LibraryStartUpCount(), 0);
  RunLibraryShutDown();  // nothing to match: the count stays at 0
  EXPECT_EQ(LibraryStartUpCount(), 0);
  RunLibraryStartUp(order);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(LibraryStartUpCount(), 1);
  RunLibraryShutDown();
  CodecsStaticInit();
  EXPECT_NE(FindFileFormatInfo(zvfPNG), nullptr);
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

namespace {

// The packed-DIB reader gives a container's own parameters the DIB's resolution.
TEST(PackedDIBParams, PixelsPerMetreBecomeDpi) {
  TZVBitmap src(1, 1, zv24RGB);
  TZVPackedDIB dib = _CopyBitmaptoDIBEx(&src, 0, 0, 0, 0, 96, 96);
  dib[24] = 0xC4, dib[25] = 0x0E, dib[26] = 0, dib[27] = 0;  // 3780
  std::memset(&dib[28], 0, 4);                               // 0: left as it is
  TZVBitmap b;
  b.EnableParams(true);
  b.GetParams()->DpiY = 55;
  CopyPackedDIBToBitmap(dib.data(), Int64(dib.size()), &b);
  EXPECT_EQ(b.GetParams()->DpiX, 96);
  EXPECT_EQ(b.GetParams()->DpiY, 55);
}

}  // namespace

namespace {
// The pixels of an image turned upright by its EXIF orientation keep their alpha.
TEST(LibraryStartUp, OrientationTurnsTheAlphaPlaneWithThePixels) {
  for (Integer orientation : {5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    TZVBitmap b(3, 2, zv24RGB);
    TZVBitmap* alpha = b.GetAlphaChannel();
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 3; ++x) {
        const Byte v = Byte(10 + 40 * (y * 3 + x));
        Byte* px = static_cast<Byte*>(b.Scanline(y)) + 3 * x;
        px[0] = px[1] = px[2] = v;
        static_cast<Byte*>(alpha->Scanline(y))[x] = v;
      }
    ApplyExifOrientation(&b, orientation);
    ASSERT_EQ(b.GetWidth(), 2);
    ASSERT_TRUE(b.HasAlphaChannel());
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 2; ++x)
        EXPECT_EQ(static_cast<const Byte*>(b.GetAlphaChannelOrNil()->constScanLine(y))[x],
                  static_cast<const Byte*>(b.constScanLine(y))[3 * x])
            << x << "," << y;
  }
}
}  // namespace

}  // namespace zvt_startup_test
