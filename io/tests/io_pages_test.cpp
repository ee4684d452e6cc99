// Pages and frames of multi-page files through the component: a page the file does not hold is a
// failed load that says which page and how many there are, and the picture stays as it was.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "../../codecs/tests/tiff_test_support.h"
#include "Classes.h"
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvtiff.h"

using namespace iotest;

namespace {

std::vector<Byte> StreamBytes(TMemoryStream& S) {
  const Byte* m = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(m, m + S.Size());
}

// Three pages of 4 x 2, 3 x 2 and 2 x 2 as the library's writer lays them out.
std::vector<Byte> ThreePageTiff() {
  TMemoryStream s;
  TIOParams params;
  for (Integer k = 0; k < 3; ++k) {
    auto page = MakeImage(4 - k, 2);
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    params.TIFF_ImageIndex = k;
    s.SetPosition(0);
    WriteTIFFStream(&s, k > 0, page.get(), progress, &params);
    EXPECT_FALSE(abort);
  }
  return StreamBytes(s);
}

// The same file cut to its first two thirds.
std::vector<Byte> CutThreePageTiff() {
  std::vector<Byte> f = ThreePageTiff();
  f.resize(f.size() * 2 / 3);
  return f;
}

// Frames of 1 x 1 pixel (colour index 0 of a two-colour table) in one GIF.
std::vector<Byte> GifOfFrames(Integer Frames) {
  std::vector<Byte> f = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (Integer k = 0; k < Frames; ++k)
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, /* LZW: clear, 0, end */ 2, 2, 0x44, 0x01, 0});
  f.push_back(0x3B);
  return f;
}

std::vector<Byte> ThreeFrameGif() { return GifOfFrames(3); }
std::vector<Byte> OneFrameGif() { return GifOfFrames(1); }

// Two icons, 16 x 16 and 4 x 4.
std::vector<Byte> TwoIconIco() {
  auto img = MakeImage(7, 5);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->ICO_Sizes[0] = TSize{16, 16};
  io.GetParams()->ICO_Sizes[1] = TSize{4, 4};
  io.GetParams()->ICO_BitCount[0] = 24;
  io.GetParams()->ICO_BitCount[1] = 24;
  TMemoryStream s;
  io.SaveICOStream(&s);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return StreamBytes(s);
}

struct TMissingPageCase {
  const char* Name;
  std::vector<Byte> (*File)();
  TZVFileFormat Type;
  const char* Extension;
  Integer Index;
  bool RawFrames = false;  // GIF frames as stored rather than composed
  const char* Reason;      // what LastError says
  Integer Count = -1;      // the page count the params give afterwards (-1: not checked)
  bool Raises = false;     // the load raises the reason rather than returning false
};

const TMissingPageCase kMissingPages[] = {
    {.Name = "TIFF page 3 of 3", .File = ThreePageTiff, .Type = zvfTIFF, .Extension = ".tif", .Index = 3,
     .Reason = "page 3 was asked for; the file has 3 pages", .Count = 3},
    {.Name = "TIFF page 9 of 3", .File = ThreePageTiff, .Type = zvfTIFF, .Extension = ".tif", .Index = 9,
     .Reason = "page 9 was asked for; the file has 3 pages", .Count = 3},
    {.Name = "TIFF page -1", .File = ThreePageTiff, .Type = zvfTIFF, .Extension = ".tif", .Index = -1,
     .Reason = "page -1 was asked for; the file has 3 pages", .Count = 3},
    // The cut leaves the first page whole and the second one's directory short of its entries.
    {.Name = "TIFF cut to two thirds, page 2", .File = CutThreePageTiff, .Type = zvfTIFF, .Extension = ".tif",
     .Index = 2, .Reason = "page 2 was asked for; the file has 1 page (", .Count = 1},
    {.Name = "GIF frame 3 of 3, composed", .File = ThreeFrameGif, .Type = zvfGIF, .Extension = ".gif", .Index = 3,
     .Reason = "frame 3 was asked for; the file has 3 frames", .Count = 3},
    {.Name = "GIF frame 5 of 3, as stored", .File = ThreeFrameGif, .Type = zvfGIF, .Extension = ".gif", .Index = 5,
     .RawFrames = true, .Reason = "frame 5 was asked for; the file has 3 frames", .Count = 3},
    {.Name = "GIF frame 1 of a single frame", .File = OneFrameGif, .Type = zvfGIF, .Extension = ".gif", .Index = 1,
     .Reason = "frame 1 was asked for; the file has 1 frame (", .Count = 1},
    // The icon reader refuses by raising, as codecs do; the component keeps the text.
    {.Name = "ICO image 2 of 2", .File = TwoIconIco, .Type = zvfICO, .Extension = ".ico", .Index = 2,
     .Reason = "image 2 is not among the 2 images", .Raises = true},
};

}  // namespace

TEST(IOPages, APageTheFileDoesNotHoldFailsAndKeepsThePicture) {
  TTempFolder dir;
  for (const TMissingPageCase& c : kMissingPages) {
    const std::vector<Byte> file = c.File();
    const std::string name = std::string("file") + c.Extension;
    WriteFileBytes(dir.Path(name), file);
    for (bool fromStream : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (fromStream ? ", stream" : ", file"));
      auto picture = MakeImage(20, 10);
      auto before = MakeImage(20, 10);
      TRadudizIO io(nullptr);
      io.AttachBitmap(picture.get());
      io.GetParams()->SetFrameIndex(c.Index);
      io.GetParams()->GIF_RAWLoad = c.RawFrames;
      bool loaded = true, raised = false;
      try {
        if (fromStream) {
          TMemoryStream s;
          s.WriteBuffer(file.data(), Int64(file.size()));
          s.SetPosition(0);
          loaded = io.LoadFromStream(&s, c.Type);
        } else {
          loaded = io.LoadFromFile(dir.WPath(name), true);
        }
      } catch (const std::exception& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
      }
      EXPECT_EQ(raised, c.Raises);
      EXPECT_FALSE(loaded && !raised);
      EXPECT_TRUE(io.Aborting());
      EXPECT_NE(io.LastError().find(c.Reason), std::string::npos) << io.LastError();
      if (!fromStream) {
        EXPECT_NE(io.LastError().find(name), std::string::npos) << io.LastError();
      }
      EXPECT_TRUE(SameImage(*picture, *before));
      if (c.Count >= 0) {
        EXPECT_EQ(io.GetParams()->ImageCount, c.Count);
      }
    }
  }
}

// The pages the files do hold load, so the failures above are about the index alone.
TEST(IOPages, TheLastPageOfEachFileLoads) {
  struct TLastPage {
    std::vector<Byte> (*File)();
    TZVFileFormat Type;
    Integer Index, Width, Count;
  };
  for (const TLastPage& c : {TLastPage{ThreePageTiff, zvfTIFF, 2, 2, 3}, TLastPage{CutThreePageTiff, zvfTIFF, 0, 4, 1},
                             TLastPage{ThreeFrameGif, zvfGIF, 2, 1, 3}}) {
    const std::vector<Byte> file = c.File();
    TMemoryStream s;
    s.WriteBuffer(file.data(), Int64(file.size()));
    s.SetPosition(0);
    TRadudizIO io(nullptr);
    io.GetParams()->SetFrameIndex(c.Index);
    ASSERT_TRUE(io.LoadFromStream(&s, c.Type)) << io.LastError();
    EXPECT_EQ(io.WorkBitmap()->Width(), c.Width);
    EXPECT_EQ(io.GetParams()->ImageCount, c.Count);
  }
}

// A last directory whose entries are whole but whose link to a next one is cut off is still a
// page: it loads, and the file counts it.
TEST(IOPages, ADirectoryWithoutItsLinkIsStillAPage) {
  tifftest::TDir d;
  d.Long(256, {2}).Long(257, {1}).Short(258, {8}).Short(262, {1});
  d.Strips.push_back({10, 200});
  std::vector<Byte> file = tifftest::BuildTiff({d});
  file.resize(file.size() - 4);
  TMemoryStream s;
  s.WriteBuffer(file.data(), Int64(file.size()));
  s.SetPosition(0);
  TRadudizIO io(nullptr);
  ASSERT_TRUE(io.LoadFromStream(&s, zvfTIFF)) << io.LastError();
  EXPECT_EQ(io.WorkBitmap()->Width(), 2);
  EXPECT_EQ(io.GetParams()->ImageCount, 1);
}
