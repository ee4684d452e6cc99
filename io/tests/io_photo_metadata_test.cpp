// A phone photo's EXIF, GPS and interoperability tags survive a plain load and save in every writer
// that keeps them: exiftool lists the same tags with the same values in the source and in the
// saved file, none added and none lost, but for the tags listed here that a save necessarily
// changes.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include "../../codecs/tests/tiff_test_support.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvtestcommand.h"

using namespace iotest;

namespace zvt_io_photo_metadata_test {

namespace {

using TTags = std::map<std::string, std::string>;

// exiftool's EXIF, GPS, interoperability, thumbnail and maker-note tags of each file, as
// "Group:Tag" to the printed value; one run of the program for all the files.
std::vector<TTags> ExifTagsOf(const std::vector<std::string>& Files) {
  std::string command = "exiftool -a -G1 -s -IFD0:all -ExifIFD:all -GPS:all -InteropIFD:all -IFD1:all -MakerNotes:all";
  for (const std::string& f : Files) command += " '" + f + "'";
  const std::string out = zvtest::CommandOutput(command + " 2>&1");
  std::vector<TTags> tags(Files.size());
  // Several files: each one's lines follow a "======== name" line, and a count of the files read
  // closes the output.
  size_t file = 0, headers = 0, at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("======== ", 0) == 0) {
      file = std::min(headers++, Files.size() - 1);
      continue;
    }
    if (Files.size() > 1 && line.find(" image files read") != std::string::npos) continue;
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) {
      tags[file]["unparsed:" + line] = "";
      continue;
    }
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    tags[file][line.substr(1, close - 1) + ":" + name] = line.substr(colon + 3);
  }
  return tags;
}

TTags ExifTags(const std::string& File) { return ExifTagsOf({File}).front(); }

// Tags whose value a save necessarily changes: where the thumbnail's bytes lie and how many there
// are (it is compressed again).
const std::set<std::string> kValueChanges = {"IFD1:ThumbnailOffset", "IFD1:ThumbnailLength", "IFD1:ThumbnailImage"};

// The TIFF page's own structure tags, which the TIFF writer sets for the image it writes.
const std::set<std::string> kTiffPageTags = {
    "IFD0:SubfileType",      "IFD0:ImageWidth",       "IFD0:ImageHeight",    "IFD0:BitsPerSample",
    "IFD0:Compression",      "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel",
    "IFD0:RowsPerStrip",     "IFD0:StripByteCounts",  "IFD0:PlanarConfiguration", "IFD0:PageNumber"};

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
  const TTags original = ExifTags(source);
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
    const TTags saved = ExifTags(out);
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

namespace {

// A page of 2 x 2 RGB pixels at 300 dpi with the descriptive tags that Add puts in its main
// directory, and no EXIF directory (as a scanner or an editor writes it).
void WriteTiffWith(const std::string& Path, const std::function<void(tifftest::TDir&)>& Add) {
  tifftest::TDir d;
  d.Long(256, {2}).Long(257, {2}).Short(258, {8, 8, 8}).Short(259, {1}).Short(262, {2}).Short(277, {3}).Long(278, {2});
  d.Rational(282, {{300, 1}}).Rational(283, {{300, 1}}).Short(296, {2});
  d.Strips.push_back(std::vector<Byte>(12, 90));
  Add(d);
  WriteFileBytes(Path, tifftest::BuildTiff({d}));
}

// A Windows XP text tag: UTF-16LE bytes with their terminator.
void XPText(tifftest::TDir& D, Word Tag, const std::string& Text) {
  std::string bytes;
  for (char c : Text) bytes += std::string{c, '\0'};
  D.Bytes(Tag, 1, bytes + std::string(2, '\0'));
}

// Our own TIFF save of a picture whose parameters hold what Set gives them.
void SaveTiffWith(const std::string& Path, const std::function<void(TIOParams&)>& Set) {
  auto image = MakeImage(2, 2);
  TRadudizIO io(nullptr);
  io.AttachBitmap(image.get());
  Set(*io.GetParams());
  io.SaveToFile(Utf8ToUtf16(Path));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
}

using TAddTag = std::function<void(tifftest::TDir&)>;

// The main-directory tags that a photo's EXIF data holds, each as a scanner or an editor writes
// it, by exiftool's name. The description and the resolution are not among them: every TIFF save
// writes those.
const std::pair<const char*, TAddTag> kMainDirectoryTags[] = {
    {"Orientation", [](tifftest::TDir& D) { D.Short(274, {6}); }},
    {"Make", [](tifftest::TDir& D) { D.Ascii(271, "ScanCo"); }},
    {"Model", [](tifftest::TDir& D) { D.Ascii(272, "Flatbed 9"); }},
    {"Software", [](tifftest::TDir& D) { D.Ascii(305, "ScanApp 2.1"); }},
    {"ModifyDate", [](tifftest::TDir& D) { D.Ascii(306, "2024:05:06 07:08:09"); }},
    {"Artist", [](tifftest::TDir& D) { D.Ascii(315, "A. Person"); }},
    {"Copyright", [](tifftest::TDir& D) { D.Ascii(33432, "(c) 2024 A. Person"); }},
    {"Rating", [](tifftest::TDir& D) { D.Short(18246, {4}); }},
    {"WhitePoint", [](tifftest::TDir& D) { D.Rational(318, {{3127, 10000}, {3290, 10000}}); }},
    {"PrimaryChromaticities",
     [](tifftest::TDir& D) { D.Rational(319, {{64, 100}, {33, 100}, {3, 10}, {6, 10}, {15, 100}, {6, 100}}); }},
    {"XPTitle", [](tifftest::TDir& D) { XPText(D, 40091, "Title"); }},
    {"XPComment", [](tifftest::TDir& D) { XPText(D, 40092, "Comment"); }},
    {"XPAuthor", [](tifftest::TDir& D) { XPText(D, 40093, "Author"); }},
    {"XPKeywords", [](tifftest::TDir& D) { XPText(D, 40094, "Keywords"); }},
    {"XPSubject", [](tifftest::TDir& D) { XPText(D, 40095, "Subject"); }},
};

void AddDescription(tifftest::TDir& D) { D.Ascii(270, "Page 1"); }

// Tags of To against those of From: none lost, none changed, none added, but for the Free ones.
void ExpectSameTags(const TTags& From, const TTags& To, const std::set<std::string>& Free) {
  for (const auto& [tag, value] : From) {
    if (Free.count(tag)) continue;
    const auto it = To.find(tag);
    if (it == To.end()) ADD_FAILURE() << tag << " (" << value << ") was lost";
    else EXPECT_EQ(it->second, value) << tag;
  }
  for (const auto& [tag, value] : To)
    if (!From.count(tag) && !Free.count(tag)) ADD_FAILURE() << tag << " (" << value << ") was added";
}

}  // namespace

// A TIFF opened and saved again keeps the descriptive tags of its main directory exactly and adds
// none, with or without an EXIF directory, and a second save writes what the first one wrote.
TEST(PhotoMetadata, ATiffSavedAgainKeepsItsMainDirectoryTagsAndAddsNone) {
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: nothing reads the saved tags";
  struct TCase {
    std::string Name;
    std::string Shows;  // a tag of the source ("Group:Tag") that both saves must hold
    std::function<void(const std::string&)> Make;
  };
  std::vector<TCase> cases;
  // Each tag on its own, in a file without an EXIF directory.
  for (const auto& [name, add] : kMainDirectoryTags) {
    const TAddTag tag = add;
    cases.push_back({std::string("only ") + name, std::string("IFD0:") + name,
                     [tag](const std::string& Path) { WriteTiffWith(Path, tag); }});
  }
  cases.push_back({"all of them beside a description", "IFD0:Make", [](const std::string& Path) {
                     WriteTiffWith(Path, [](tifftest::TDir& D) {
                       AddDescription(D);
                       for (const auto& [name, add] : kMainDirectoryTags) add(D);
                     });
                   }});
  // A plain TIFF keeps what it has always written: no orientation, no EXIF directory.
  cases.push_back({"a description and a resolution only", "IFD0:ImageDescription",
                   [](const std::string& Path) { WriteTiffWith(Path, AddDescription); }});
  // Our own saves of a photo whose EXIF data holds main-directory tags only.
  cases.push_back({"our save of a camera's main-directory tags", "IFD0:Model", [](const std::string& Path) {
                     SaveTiffWith(Path, [](TIOParams& P) {
                       P.EXIF_HasEXIFData = true;
                       P.EXIF_Make = "PhoneCo";
                       P.EXIF_Model = "P1";
                       P.EXIF_DateTime = "2023:01:02 03:04:05";
                       P.EXIF_Copyright = "(c) 2023";
                       P.EXIF_XPTitle = u"Beach";
                       P.SetExifOrientation(8);
                     });
                   }});
  cases.push_back({"our save of a description and a resolution of 72.5 dpi", "IFD0:XResolution",
                   [](const std::string& Path) {
                     SaveTiffWith(Path, [](TIOParams& P) {
                       P.EXIF_HasEXIFData = true;
                       P.EXIF_ImageDescription = P.TIFF_ImageDescription = "Harbour";
                       P.SetExifXResolution(72.5);
                       P.SetExifYResolution(72.5);
                     });
                   }});

  TTempFolder dir;
  std::vector<std::string> files;  // per case: the source, its save, the save of that save
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const std::string source = dir.Path(std::to_string(i) + "-source.tif");
    cases[i].Make(source);
    files.push_back(source);
    for (const char* step : {"-first.tif", "-second.tif"}) {
      TRadudizIO io(nullptr);
      ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(files.back()))) << io.LastError();
      files.push_back(dir.Path(std::to_string(i) + step));
      io.SaveToFile(Utf8ToUtf16(files.back()));
      ASSERT_FALSE(io.Aborting()) << io.LastError();
    }
  }
  const std::vector<TTags> tags = ExifTagsOf(files);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const TTags &source = tags[3 * i], &first = tags[3 * i + 1], &second = tags[3 * i + 2];
    EXPECT_EQ(source.count(cases[i].Shows), 1u);
    ExpectSameTags(source, first, kTiffPageTags);
    ExpectSameTags(first, second, {});
  }
}

}  // namespace zvt_io_photo_metadata_test
