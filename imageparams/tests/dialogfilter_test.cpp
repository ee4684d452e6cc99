/*
 * Checks the filter strings built for open and save dialogs against a small registry of dummy
 * codecs. The fixture installs the codecs and then rebuilds the format table, and the filters
 * follow from which formats can be read or written. The first two tests compare whole strings put
 * together from the constants below. The last one installs its own set of codecs and checks mostly
 * the order and presence of entries.
 */
#include <gtest/gtest.h>

#include "zvdialogfilter.h"
#include "zvformats.h"
#include "zvsettings.h"

namespace zvt_dialogfilter_test {


// A registry where TIFF and PNG read and write, JPEG and BMP only read.
struct DialogFilter : ::testing::Test {
  // The codec registry and the language are global, so both are set before each test.
  // InitializeFileFormats has to come after the codecs are installed, as the format table is
  // rebuilt from them. The texts expected below are those of WordsLanguage 1.
  void SetUp() override {
    GetGlobalSettings()->WordsLanguage = 1;
    UninstallCodecs();
    InstallCodec({.FileType = zvfTIFF, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
    InstallCodec({.FileType = zvfPNG, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
    InstallCodec({.FileType = zvfJPEG, .ReadProc = DummyReadProc});
    InstallCodec({.FileType = zvfBMP, .ReadProc = DummyReadProc});
    InitializeFileFormats();
  }
  // Rebuilds the table once more with no codecs, so that the dummy ones do not show in later
  // tests.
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

namespace {

// An entry is a display text and its patterns with a bar between them; entries are joined by bars
// too.
const std::string kTiff = "TIFF Image (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif";
const std::string kJpeg = "JPEG Image (*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif";
const std::string kBmp = "Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle";
const std::string kPng = "Portable Network Graphics (*.png)|*.png";
// Kept apart from kVideos because AVI is the only video entry that save filters offer.
const std::string kAvi = "Windows Video (*.avi)|*.avi";
const std::string kVideos = kAvi + "|MPEG Video (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
const std::string kAllFiles = "All Files (*.*)|*.*";
// Ends with the bar: the display text is fixed and short, and the tests append the real patterns.
const std::string kAllImages = "All Image Files (*.jpeg;*.jpg;*.gif;*.bmp;*.tiff...)|";
// Patterns follow the order TIFF, JPEG, BMP, PNG, whereas the single entries of an open filter
// begin with JPEG.
const std::string kList = "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.jpg;*.jpeg;*.jpe;*.jif;*.bmp;*.dib;*.rle;*.png";
}  // namespace

TEST_F(DialogFilter, OpenAndSaveFiltersListTheReadableOrWritableFormats) {
  // What the cases pin down: a preset reduces an open filter to that format, all images and all
  // files, and a save filter to the format alone. A preset that cannot be written, such as JPEG
  // here, gives the full save list instead. Extra entries are trimmed, added at the end, and their
  // patterns join the all images entry. Saving several images drops PNG, which holds only one.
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
  // Only the semicolon at the end goes; those between patterns stay, and a list without one is
  // returned unchanged.
  EXPECT_EQ(StripTrailingSemicolon("*.a;*.b;"), "*.a;*.b");
  EXPECT_EQ(StripTrailingSemicolon("*.a"), "*.a");
  EXPECT_TRUE(IsMultiImageFileType(zvfDICOM));
  EXPECT_FALSE(IsMultiImageFileType(zvfPNG));
}

TEST_F(DialogFilter, VideoEntriesOfSaveDialogsAndPresets) {
  EXPECT_EQ(Build(true, zvsfImagesAndVideos, zvfUnknown), kTiff + "|" + kPng + "|" + kAvi);  // no MPEG, no WMV
  EXPECT_EQ(Build(true, zvsfVideosOnly, zvfAVI), kAvi);
  // With videos only, the all images entry keeps its display text but lists just the video
  // patterns.
  EXPECT_EQ(Build(false, zvsfVideosOnly, zvfWMV),
            "Windows Media Video (*.wmv)|*.wmv|" + kAllImages + "*.avi;*.mpeg;*.mpg;*.wmv|" + kAllFiles);
}

// Layer formats first (layers file, PSD, SVG, PDF) and the camera RAW entry's short display text.
TEST_F(DialogFilter, LayerFormatsLeadAndCameraRawShowsAShortList) {
  // Replaces the codecs from SetUp. The layer formats are installed after TIFF and JPEG, so their
  // lead in the filters cannot come from installation order. SVG and PDF only write, so they may
  // appear in save filters alone.
  UninstallCodecs();
  InstallCodec({.FileType = zvfTIFF, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
  InstallCodec({.FileType = zvfJPEG, .ReadProc = DummyReadProc});
  InstallCodec({.FileType = zvfRAW, .ReadProc = DummyReadProc});
  InstallCodec({.FileType = zvfRUZ, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
  InstallCodec({.FileType = zvfPSD, .ReadProc = DummyReadProc, .WriteProc = DummyWriteProc});
  InstallCodec({.FileType = zvfSVG, .WriteProc = DummyWriteProc});
  InstallCodec({.FileType = zvfPDF, .WriteProc = DummyWriteProc});
  InitializeFileFormats();
  // The descriptions in the order they appear in a filter (a description of no entry: absent).
  auto order = [](const std::string& Filter, std::initializer_list<TZVFileFormat> Formats) {
    std::vector<size_t> at;
    // The added space and parenthesis tie the match to a whole description at the start of a
    // display text. An absent entry gives npos, which ascending rejects.
    for (TZVFileFormat f : Formats) at.push_back(Filter.find(FindFileFormatInfo(f)->Description + " ("));
    return at;
  };
  auto ascending = [](const std::vector<size_t>& At) {
    for (size_t i = 0; i < At.size(); ++i)
      if (At[i] == std::string::npos || (i > 0 && At[i] < At[i - 1])) return false;
    return true;
  };
  const std::string openLayers = Build(false, zvsfLayerFormatsOnly, zvfUnknown);
  EXPECT_TRUE(ascending(order(openLayers, {zvfRUZ, zvfPSD}))) << openLayers;
  for (TZVFileFormat absent : {zvfSVG, zvfPDF, zvfTIFF, zvfJPEG})  // not readable, or not a layer format
    EXPECT_EQ(openLayers.find(FindFileFormatInfo(absent)->Description + " ("), std::string::npos) << absent;
  EXPECT_EQ(openLayers.find("Video"), std::string::npos);
  const std::string saveLayers = Build(true, zvsfLayerFormatsOnly, zvfUnknown);
  EXPECT_TRUE(ascending(order(saveLayers, {zvfRUZ, zvfPSD, zvfSVG, zvfPDF}))) << saveLayers;
  // A leading bar would mean an empty first entry. Index 0 is valid even for an empty string,
  // where it yields a zero character.
  EXPECT_NE(saveLayers[0], '|');
  // Priority: the layer formats, then the rest in registry order, JPEG left in its place.
  const std::string priority = Build(false, zvsfLayerFormatsPriority, zvfUnknown);
  // JPEG comes after TIFF here, unlike in the plain open filter, where it is moved to the front.
  EXPECT_TRUE(ascending(order(priority, {zvfRUZ, zvfPSD, zvfTIFF, zvfJPEG}))) << priority;
  // Equal first and last positions mean a single entry. Two npos would be equal as well, but the
  // check above has already found PSD.
  EXPECT_EQ(priority.find(FindFileFormatInfo(zvfPSD)->Description + " ("),
            priority.rfind(FindFileFormatInfo(zvfPSD)->Description + " ("));  // listed once
  // Camera RAW: a short display text over the full pattern list.
  const std::string open = Build(false, zvsfImagesOnly, zvfUnknown);
  const std::string raw = FindFileFormatInfo(zvfRAW)->Description + " (*.cr2;*.crw;*.dng;*.nef;*.raw;*.orf;*.nrw...)|";
  const size_t r = open.find(raw);
  // Stops here when the entry is missing, since the positions computed next would be meaningless.
  ASSERT_NE(r, std::string::npos) << open;
  // Takes the text between the entry's bar and the next one. If this is the last entry, find gives
  // npos and the huge count is cut at the end of the string.
  const std::string patterns = open.substr(r + raw.size(), open.find('|', r + raw.size()) - r - raw.size());
  // Neither this pattern nor the next is in the short display text, so finding them shows that the
  // full list is there.
  EXPECT_NE(patterns.find("*.arw"), std::string::npos) << patterns;
  EXPECT_NE(patterns.find("*.srw"), std::string::npos) << patterns;
}

}  // namespace zvt_dialogfilter_test
