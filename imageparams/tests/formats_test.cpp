#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include "Classes.h"
#include "zvformatdetect.h"
#include "zvformats.h"
#include "zvsettings.h"

namespace zvt_formats_test {


class FileFormatRegistry : public ::testing::Test {
 protected:
  void SetUp() override { InitializeFileFormats(); }
  void TearDown() override {
    FreeFileFormats();
    GetGlobalSettings()->GIFLZWDecompress = nullptr;
    GetGlobalSettings()->GIFLZWCompress = nullptr;
    SetWICExtensionSetting("");
    ZVIsWICAvailable = nullptr;
    UninstallCodecs();
  }
};

namespace {

bool AlwaysAvailable() { return true; }
int gDummyHook;
}  // namespace

TEST_F(FileFormatRegistry, FindsEntriesByExtensionInRegistryOrder) {
  struct Case {
    const char* Ext;
    TZVFileFormat Expected;
  };
  const Case cases[] = {
      {.Ext = ".JPG", .Expected = zvfJPEG}, {.Ext = "jpg", .Expected = zvfJPEG},
      {.Ext = "Jpg", .Expected = zvfJPEG},  {.Ext = "raw", .Expected = zvfRAW},
      {.Ext = "pix", .Expected = zvfTGA},   {.Ext = "xif", .Expected = zvfTIFF},
      {.Ext = "rle", .Expected = zvfBMP},   {.Ext = "avi", .Expected = zvfUnknown},
      {.Ext = "", .Expected = zvfUnknown},  {.Ext = "..jpg", .Expected = zvfUnknown},
  };
  for (const auto& c : cases) {
    TZVFileFormatInfo* info = FindFileFormatInfoByExtension(c.Ext);
    if (c.Expected == zvfUnknown) EXPECT_EQ(info, nullptr) << c.Ext;
    else {
      ASSERT_NE(info, nullptr) << c.Ext;
      EXPECT_EQ(info->FileType, c.Expected) << c.Ext;
    }
  }
}

TEST_F(FileFormatRegistry, BuiltInEntriesCarryTheirNamesAndPages) {
  TZVFileFormatInfo* png = FindFileFormatInfo(zvfPNG);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Description, "Portable Network Graphics");
  EXPECT_EQ(png->DefaultExtension, "png");
  EXPECT_TRUE(png->InternalFormat);
  EXPECT_EQ(png->DialogPages, PreviewPageBit(zvpgPNG));
  EXPECT_EQ(FindFileFormatInfo(zvfBMPRAW)->DefaultExtension, "");
  EXPECT_EQ(FindFileFormatInfo(zvfJ2K)->DialogPages, PreviewPageBit(zvpgJPEG2000));
  // Codecs install their procedures; a bare registry reads, writes and recognises nothing.
  EXPECT_EQ(png->ReadProc, nullptr);
  EXPECT_EQ(png->WriteProc, nullptr);
  EXPECT_EQ(png->TestProc, nullptr);
}

// Saving by name walks the ids in no set order: a pattern two ids shared would pick either.
TEST(FileFormatSavePatterns, NoTwoIdsShareAPattern) {
  std::map<std::string, TZVFileFormat> owner;
  for (const TZVFileFormat f : kZVFileFormats) {
    const std::string list = GetFileFormatSavePatterns(f);
    for (size_t start = 0; start < list.size();) {
      const size_t semi = std::min(list.find(';', start), list.size());
      const std::string pattern = list.substr(start, semi - start);
      EXPECT_TRUE(owner.emplace(pattern, f).second) << pattern << " of " << f << " and " << owner[pattern];
      start = semi + 1;
    }
  }
  // The save table keeps its own lists where they differ from the entries' extensions.
  EXPECT_EQ(owner["*.WIN"], zvfTGA);
  EXPECT_EQ(owner.count("*.PIX"), 0u);
  EXPECT_EQ(owner.count("*.XIF"), 0u);
  EXPECT_EQ(owner["*.EPDF"], zvfPDF);
  EXPECT_EQ(GetFileFormatSavePatterns(zvfPDFReaderPlugIn), "");
}

TEST_F(FileFormatRegistry, InstalledCodecsOutliveARebuild) {
  InstallCodec({.FileType = zvfPCX, .ReadProc = DummyReadProc, .TestProc = DummyTestProc});
  EXPECT_EQ(FindFileFormatInfo(zvfPCX)->ReadProc, DummyReadProc);
  EXPECT_EQ(FindFileFormatInfo(zvfPCX)->WriteProc, nullptr);
  InitializeFileFormats();
  EXPECT_EQ(FindFileFormatInfo(zvfPCX)->ReadProc, DummyReadProc);
  EXPECT_EQ(FindFileFormatInfo(zvfPCX)->TestProc, DummyTestProc);
  EXPECT_EQ(FindFileFormatInfo(zvfGIF)->ReadProc, nullptr);
}

// The registry's entries are the rows that the library registers, in row order, each built from
// its row; the codec slot is what InstallCodec filled, and an id without a row takes none.
TEST_F(FileFormatRegistry, EntriesAreBuiltFromTheFormatRows) {
  ZVIsWICAvailable = AlwaysAvailable;
  InitializeFileFormats();
  Integer index = 0;
  for (const TZVFormatRow& row : GetFormatRows()) {
    if (!row.InRegistry) {
      EXPECT_EQ(FindFileFormatInfo(row.FileType), nullptr) << row.FileType;
      continue;
    }
    const TZVFileFormatInfo* e = GetFileFormatInfo(index++);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileType, row.FileType);
    EXPECT_EQ(e->Description, row.Description);
    EXPECT_EQ(e->DialogPages, row.Pages);
    EXPECT_EQ(FindFormatRow(row.FileType), &row);
  }
  EXPECT_EQ(index, GetFileFormatCount());
  EXPECT_EQ(FindFormatRow(zvfUnknown), nullptr);

  InstallCodec({.FileType = zvfPCX, .ReadProc = DummyReadProc});
  InstallCodec({.FileType = TZVFileFormat(9001), .ReadProc = DummyReadProc});
  EXPECT_EQ(FindFormatRow(zvfPCX)->Codec.ReadProc, DummyReadProc);
  EXPECT_EQ(FindFormatRow(TZVFileFormat(9001)), nullptr);
  UninstallCodecs();
  EXPECT_EQ(FindFormatRow(zvfPCX)->Codec.ReadProc, nullptr);
  EXPECT_EQ(FindFormatRow(zvfPCX)->Codec.FileType, zvfUnknown);
}

TEST_F(FileFormatRegistry, UnknownIdsAndExtensionIndexes) {
  EXPECT_EQ(FindFileFormatInfo(zvfUnknown), nullptr);
  EXPECT_EQ(FindFileFormatInfo(zvfAVI), nullptr);
  EXPECT_EQ(FindFileFormatInfo(zvfWMV), nullptr);
  EXPECT_EQ(GetFileFormatExtension(zvfTIFF, 5), "XIF");
  EXPECT_EQ(GetFileFormatExtension(zvfTIFF, 6), "");
  EXPECT_EQ(GetFileFormatExtension(zvfTIFF, -1), "");
  EXPECT_EQ(GetFileFormatExtension(zvfBMPRAW, 0), "");
  EXPECT_EQ(GetFileFormatExtensionCount(zvfTIFF), 6);
  EXPECT_EQ(GetFileFormatExtensionCount(zvfBMPRAW), 0);
  EXPECT_EQ(GetFileFormatExtensionCount(zvfAVI), 0);
  EXPECT_EQ(GetFileFormatExtensionCount(zvfRAW), 35);
}

TEST_F(FileFormatRegistry, PlatformImagingFormatsNeedTheComponent) {
  EXPECT_EQ(FindFileFormatInfo(zvfHDP), nullptr);
  EXPECT_EQ(FindFileFormatInfo(zvfWIC), nullptr);
  ZVIsWICAvailable = AlwaysAvailable;
  SetWICExtensionSetting("*.abc;*.Xyz");
  InitializeFileFormats();
  ASSERT_NE(FindFileFormatInfo(zvfHDP), nullptr);
  EXPECT_EQ(GetWICExtensionList(), "ABC;XYZ");
  EXPECT_EQ(FindFileFormatInfoByExtension("xyz")->FileType, zvfWIC);
  // The catch-all entry follows the setting as it changes.
  SetWICExtensionSetting("*.qqq");
  EXPECT_EQ(GetFileFormatExtension(zvfWIC, 0), "QQQ");
  EXPECT_EQ(FindFileFormatInfoByExtension("qqq")->FileType, zvfWIC);
  // They come after the SVG entry.
  Integer svg = 0, dds = 0;
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    if (GetFileFormatInfo(i)->FileType == zvfSVG) svg = i;
    if (GetFileFormatInfo(i)->FileType == zvfDDS) dds = i;
  }
  EXPECT_LT(svg, dds);
}

TEST_F(FileFormatRegistry, RegisterAndUnregister) {
  auto info = std::make_unique<TZVFileFormatInfo>();
  const auto id = static_cast<TZVFileFormat>(8300);
  info->FileType = id;
  info->Description = "Test Format";
  info->Extensions = "TQA;TQB";
  TZVFileFormatInfo* reg = TZVFileFormatInfo::Register(std::move(info));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->DefaultExtension, "TQA");
  EXPECT_EQ(FindFileFormatInfoByExtension("tqb"), reg);
  UnregisterFileFormat(id);
  EXPECT_EQ(FindFileFormatInfo(id), nullptr);
  UnregisterFileFormat(id);  // absent: nothing happens
}

TEST_F(FileFormatRegistry, GifAbilitiesFollowTheLzwHooks) {
  UpdateGifFormatHooks();
  EXPECT_EQ(FindFileFormatInfo(zvfGIF)->ReadProc, nullptr);
  EXPECT_EQ(FindFileFormatInfo(zvfGIF)->WriteProc, nullptr);
  GetGlobalSettings()->GIFLZWDecompress = &gDummyHook;
  UpdateGifFormatHooks();
  EXPECT_NE(FindFileFormatInfo(zvfGIF)->ReadProc, nullptr);
  EXPECT_EQ(FindFileFormatInfo(zvfGIF)->WriteProc, nullptr);
  GetGlobalSettings()->GIFLZWDecompress = nullptr;
  UpdateGifFormatHooks();
  EXPECT_EQ(FindFileFormatInfo(zvfGIF)->ReadProc, nullptr);
}

TEST(FileFormatRegistryLifetime, LookupsWithoutARegistryFindNothing) {
  FreeFileFormats();
  EXPECT_EQ(FindFileFormatInfo(zvfPNG), nullptr);
  EXPECT_EQ(FindFileFormatInfoByExtension("png"), nullptr);
  UnregisterFileFormat(zvfPNG);
  UpdateGifFormatHooks();
}

// Detection asks the content tests in the rows' order (a tie goes to the earlier place), skips a
// test the bytes are too few for, and then asks the codecs that find their data further in.
TEST_F(FileFormatRegistry, DetectionFollowsTheRowsContentTestOrderThenTheCodecsStartSearch) {
  EXPECT_LT(FindFormatRow(zvfPNG)->ContentTestRank, FindFormatRow(zvfDICOM)->ContentTestRank);
  auto yes = [](TStream*, TZVFileFormat) { return true; };
  InstallCodec({.FileType = zvfPNG, .TestProc = yes});
  InstallCodec({.FileType = zvfDICOM, .TestProc = yes});
  // Past the leading-byte and TIFF rules (no "BM", "GIF", TIFF or HD Photo start).
  const std::string longer = "zzzzzzzzzzzz", eight = "zzzzzzzz";
  for (const auto& [bytes, expected] :
       std::vector<std::pair<std::string, TZVFileFormat>>{{longer, zvfPNG}, {eight, zvfDICOM}}) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), Int64(bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectStreamFormat(&s), expected) << bytes.size() << " bytes";
    EXPECT_EQ(s.Position(), 0);
  }
  UninstallCodecs();
  InitializeFileFormats();
  TMemoryStream s;
  const std::string prefixed = "prefix bytes \xFF\xD8\xFF";
  s.WriteBuffer(prefixed.data(), Int64(prefixed.size()));
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfUnknown);
  InstallCodec({.FileType = zvfJPEG, .FindStart = [](TStream* S) -> Int64 {
                  std::string all(size_t(S->Size()), '\0');
                  S->ReadBuffer(all.data(), Int64(all.size()));
                  const size_t at = all.find("\xFF\xD8");
                  return at == std::string::npos ? -1 : Int64(at);
                }});
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfJPEG);
  EXPECT_EQ(s.Position(), 0);
}

// The page and frame counts of a format are its codec entry's: installing the codec installs them.
TEST_F(FileFormatRegistry, FrameCountsComeFromTheInstalledCodecEntry) {
  const std::string name = ::testing::TempDir() + "zvt_formats_test_counts.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("x", 1);
  }
  EXPECT_EQ(GetDcxPageCount(name), 1);
  EXPECT_EQ(GetGifFrameCount(name), 0);
  InstallCodec({.FileType = zvfDCX, .CountFrames = [](TStream*) { return 7; }});
  InstallCodec({.FileType = zvfICO, .CountFrames = [](TStream*) { return 3; }});
  InstallCodec({.FileType = zvfGIF, .CountFileFrames = [](const std::string&) { return 5; }});
  InstallCodec({.FileType = zvfDICOM, .CountFileFrames = [](const std::string&) { return 4; }});
  EXPECT_EQ(GetDcxPageCount(name), 7);
  EXPECT_EQ(GetIcoImageCount(name), 3);
  EXPECT_EQ(GetGifFrameCount(name), 5);
  EXPECT_EQ(FindFormatRow(zvfDICOM)->FileFrameCount(name, zvfDICOM), 4);
  std::remove(name.c_str());
}

}  // namespace zvt_formats_test
