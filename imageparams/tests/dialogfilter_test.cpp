#include <gtest/gtest.h>

#include "zvdialogfilter.h"
#include "zvformats.h"
#include "zvsettings.h"

namespace {
// A registry where TIFF and PNG read and write, JPEG and BMP only read.
struct DialogFilter : ::testing::Test {
  void SetUp() override {
    GetGlobalSettings()->WordsLanguage = 1;
    UninstallCodecs();
    InstallCodec({.FileType = zvfTIFF, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
    InstallCodec({.FileType = zvfPNG, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
    InstallCodec({.FileType = zvfJPEG, .ReadProc = DummyReadProc});
    InstallCodec({.FileType = zvfBMP, .ReadProc = DummyReadProc});
    InitializeFileFormats();
  }
  void TearDown() override {
    UninstallCodecs();
    InitializeFileFormats();
  }
  static std::string Build(bool Save, TZVShowFormats Show, TZVFileFormat Preset, bool Multi = false,
                           const std::string& Extra = "") {
    std::string f;
    BuildFileDialogFilter(Save, Show, Preset, f, Multi, Extra);
    return f;
  }
};

const std::string kTiff = "TIFF Image (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif";
const std::string kJpeg = "JPEG Image (*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif";
const std::string kBmp = "Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle";
const std::string kPng = "Portable Network Graphics (*.png)|*.png";
const std::string kAvi = "Windows Video (*.avi)|*.avi";
const std::string kVideos = kAvi + "|MPEG Video (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
const std::string kAllFiles = "All Files (*.*)|*.*";
const std::string kAllImages = "All Image Files (*.jpeg;*.jpg;*.gif;*.bmp;*.tiff...)|";
const std::string kList = "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.jpg;*.jpeg;*.jpe;*.jif;*.bmp;*.dib;*.rle;*.png";
}  // namespace

TEST_F(DialogFilter, OpenAndSaveFiltersListTheReadableOrWritableFormats) {
  struct Case {
    const char* Name;
    bool Save;
    TZVShowFormats Show;
    TZVFileFormat Preset;
    bool Multi;
    const char* Extra;
    std::string Want;
  } cases[] = {
      {"open", false, zvsfImagesAndVideos, zvfUnknown, false, "",
       kAllImages + kList + ";*.avi;*.mpeg;*.mpg;*.wmv|" + kAllFiles + "|" + kJpeg + "|" + kTiff + "|" + kBmp + "|" +
           kPng + "|" + kVideos},
      {"open images only with extras", false, zvsfImagesOnly, zvfUnknown, false, " Raw|*.bin|Dump|*.dmp ",
       kAllImages + kList + ";*.bin;*.dmp|" + kAllFiles + "|" + kJpeg + "|" + kTiff + "|" + kBmp + "|" + kPng +
           "|Raw|*.bin|Dump|*.dmp"},
      {"open with a preset", false, zvsfImagesOnly, zvfPNG, false, "",
       kPng + "|" + kAllImages + kList + "|" + kAllFiles},
      {"open all only", false, zvsfAllOnly, zvfUnknown, false, "",
       kAllFiles + "|" + kJpeg + "|" + kTiff + "|" + kBmp + "|" + kPng + "|" + kVideos},
      {"save", true, zvsfImagesOnly, zvfUnknown, false, "", kTiff + "|" + kPng},
      {"save with a preset", true, zvsfImagesAndVideos, zvfPNG, false, "", kPng},
      {"save several images", true, zvsfImagesOnly, zvfUnknown, true, "", kTiff},
      {"save a preset nothing writes", true, zvsfImagesOnly, zvfJPEG, false, "", kTiff + "|" + kPng},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.Save, c.Show, c.Preset, c.Multi, c.Extra), c.Want) << c.Name;
  EXPECT_EQ(StripTrailingSemicolon("*.a;*.b;"), "*.a;*.b");
  EXPECT_EQ(StripTrailingSemicolon("*.a"), "*.a");
  EXPECT_TRUE(IsMultiImageFileType(zvfDICOM));
  EXPECT_FALSE(IsMultiImageFileType(zvfPNG));
}
