// A phone photo's EXIF, GPS and interoperability tags survive a plain load and save in every writer
// that keeps them: exiftool lists the same tags with the same values in the source and in the
// saved file, none added and none lost, but for the tags listed here that a save necessarily
// changes.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include "io_test_support.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvtestcommand.h"

using namespace iotest;

namespace zvt_io_photo_metadata_test {

namespace {

// exiftool's EXIF, GPS, interoperability, thumbnail and maker-note tags of the file, as
// "Group:Tag" to the printed value.
std::map<std::string, std::string> ExifTags(const std::string& File) {
  const std::string out = zvtest::CommandOutput(
      "exiftool -a -G1 -s -IFD0:all -ExifIFD:all -GPS:all -InteropIFD:all -IFD1:all -MakerNotes:all '" + File +
      "' 2>&1");
  std::map<std::string, std::string> tags;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) {
      tags["unparsed:" + line] = "";
      continue;
    }
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    tags[line.substr(1, close - 1) + ":" + name] = line.substr(colon + 3);
  }
  return tags;
}

// Tags whose value a save necessarily changes: where the thumbnail's bytes lie and how many there
// are (it is compressed again).
const std::set<std::string> kValueChanges = {"IFD1:ThumbnailOffset", "IFD1:ThumbnailLength", "IFD1:ThumbnailImage"};

// The TIFF page's own structure tags, which the TIFF writer sets for the image it writes.
const std::set<std::string> kTiffPageTags = {
    "IFD0:SubfileType",      "IFD0:ImageWidth",       "IFD0:ImageHeight",    "IFD0:BitsPerSample",
    "IFD0:Compression",      "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel",
    "IFD0:RowsPerStrip",     "IFD0:StripByteCounts",  "IFD0:PlanarConfiguration"};

// The HD Photo page's own tags, which its encoder sets.
const std::set<std::string> kHDPhotoPageTags = {"IFD0:PixelFormat",      "IFD0:Transformation",   "IFD0:ImageWidth",
                                                "IFD0:ImageHeight",      "IFD0:WidthResolution",  "IFD0:HeightResolution",
                                                "IFD0:ImageOffset",      "IFD0:ImageByteCount"};

// The thumbnail page that the EXIF block builder writes names the thumbnail's size.
const std::set<std::string> kThumbnailPageTags = {"IFD1:ImageWidth", "IFD1:ImageHeight"};

struct TWriterCase {
  const char* Name;
  const char* Extension;
  // Tags the writer adds for the image itself (compared by name only, allowed in the output).
  const std::set<std::string>* Adds;
  bool KeepsThumbnail;  // the EXIF thumbnail (IFD1) is carried
};

const TWriterCase kWriters[] = {
    {"JPEG", "jpg", &kThumbnailPageTags, true},
    {"TIFF", "tif", &kTiffPageTags, false},
    {"PSD", "psd", &kThumbnailPageTags, true},
    {"JPEG XR", "wdp", &kHDPhotoPageTags, false},
};

}  // namespace

TEST(PhotoMetadata, EveryWriterThatKeepsExifKeepsThePhotosTagsAndAddsNone) {
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: nothing reads the saved tags";
  const std::string source = std::string(ZV_TEST_DATA_DIR) + "/phone-photo-exif-gps.jpg";
  const std::map<std::string, std::string> original = ExifTags(source);
  ASSERT_GT(original.size(), 40u);
  ASSERT_EQ(original.count("GPS:GPSLatitude"), 1u);
  TTempFolder dir;
  for (const TWriterCase& w : kWriters) {
    SCOPED_TRACE(w.Name);
    TRadudizIO io(nullptr);
    ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(source))) << io.LastError();
    const std::string out = dir.Path(std::string("out.") + w.Extension);
    io.SaveToFile(Utf8ToUtf16(out));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    const std::map<std::string, std::string> saved = ExifTags(out);
    for (const auto& [tag, value] : original) {
      if (!w.KeepsThumbnail && tag.rfind("IFD1:", 0) == 0) continue;
      const auto it = saved.find(tag);
      if (it == saved.end()) {
        ADD_FAILURE() << tag << " (" << value << ") was lost";
      } else if (!kValueChanges.count(tag) && !w.Adds->count(tag)) {
        EXPECT_EQ(it->second, value) << tag;
      }
    }
    for (const auto& [tag, value] : saved)
      if (!original.count(tag) && !w.Adds->count(tag)) ADD_FAILURE() << tag << " (" << value << ") was added";
  }
}

}  // namespace zvt_io_photo_metadata_test
