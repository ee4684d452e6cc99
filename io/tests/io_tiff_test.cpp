// The component's TIFF methods.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include "../../codecs/tests/tiff_test_support.h"
#include "Classes.h"
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvioparams.h"

using namespace iotest;
using tifftest::TDir;

namespace {
// Two RGBA pages (unassociated alpha): 4 x 2 and 3 x 1.
std::vector<Byte> TwoPages() {
  std::vector<TDir> pages;
  for (Integer w : {4, 3}) {
    const Integer h = w == 4 ? 2 : 1;
    TDir d;
    d.Long(256, {UInt64(w)}).Long(257, {UInt64(h)}).Short(258, {8, 8, 8, 8}).Short(262, {2}).Short(277, {4});
    d.Short(338, {2});
    std::vector<Byte> px;
    for (Integer i = 0; i < w * h; ++i) px.insert(px.end(), {Byte(10 * i), 20, 30, Byte(255 - i)});
    d.Strips.push_back(px);
    pages.push_back(d);
  }
  return tifftest::BuildTiff(pages);
}

}  // namespace

struct TiffIOFixture : ::testing::Test {
  TTempFolder Dir;
};


TEST_F(TiffIOFixture, FilesGiveTheirPageCountAndAlpha) {
  const std::vector<Byte> file = TwoPages();
  const std::string path = Dir.Path("two.tif");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  TRadudizIO io(nullptr);
  EXPECT_EQ(io.LoadTIFFFile(Dir.WPath("two.tif")), 2);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TZVBitmap* b = io.WorkBitmap();
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(io.GetParams()->FileType, zvfTIFF);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlpha(3, 1), 255 - 7);
  EXPECT_EQ(b->GetPixelAsRGB(1, 0).r, 10);
  // The dispatcher reaches the same method; the second page by its index.
  io.GetParams()->TIFF_ImageIndex = 1;
  ASSERT_TRUE(io.LoadFromFile(Dir.WPath("two.tif"))) << io.LastError();
  EXPECT_EQ(io.WorkBitmap()->Width(), 3);
  // A page past the chain fails.
  io.GetParams()->TIFF_ImageIndex = 0;
  const std::string bad = Dir.Path("bad.tif");
  std::ofstream(bad, std::ios::binary) << "II*\x00garbage";
  EXPECT_EQ(io.LoadTIFFFile(Dir.WPath("bad.tif")), -1);
  EXPECT_TRUE(io.Aborting());
}

TEST_F(TiffIOFixture, StreamsWithBlockHeadersReadTheirBlockOnly) {
  const std::vector<Byte> file = TwoPages();
  TMemoryStream ms;
  WriteStreamBlockHeader(&ms, "TIFF", static_cast<Int64>(file.size()));
  ms.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
  ms.WriteBuffer("tail", 4);
  TRadudizIO io(nullptr);
  TMemoryStream plain;
  plain.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
  plain.SetPosition(0);
  io.SetStreamHeaders(false);
  EXPECT_EQ(io.LoadTIFFStream(&plain), 2);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.WorkBitmap()->Height(), 2);
  // With headers expected, a stream whose block is not "TIFF" fails.
  io.SetStreamHeaders(true);
  TMemoryStream other;
  WriteStreamBlockHeader(&other, "JFIF", 4);
  other.WriteBuffer("abcd", 4);
  other.SetPosition(0);
  EXPECT_EQ(io.LoadTIFFStream(&other), -1);
  EXPECT_TRUE(io.Aborting());
  // The block's offsets count from its TIFF's start; the block's end is where the stream is left.
  ms.SetPosition(0);
  EXPECT_EQ(io.LoadTIFFStream(&ms), 2);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(ms.Position(), Int64(kStreamBlockHeaderSize + file.size()));
}

// Images saved one after the other into a stream with block headers read back in turn.
TEST_F(TiffIOFixture, SavedBlocksFollowEachOtherInOneStream) {
  auto first = MakeImage(5, 3);
  auto second = MakeImage(2, 7);
  TMemoryStream ms;
  ms.WriteBuffer("lead", 4);  // the blocks need not start the stream
  for (TZVBitmap* image : {first.get(), second.get()}) {
    TRadudizIO out(nullptr);
    out.AttachBitmap(image);
    out.SetStreamHeaders(true);
    out.SaveToStream(&ms, zvfTIFF);
    ASSERT_FALSE(out.Aborting()) << out.LastError();
  }
  const Int64 end = ms.Position();
  ms.SetPosition(4);
  TRadudizIO in(nullptr);
  in.SetStreamHeaders(true);
  for (TZVBitmap* image : {first.get(), second.get()}) {
    ASSERT_EQ(in.LoadTIFFStream(&ms), 1) << in.LastError();
    EXPECT_TRUE(SameImage(*in.WorkBitmap(), *image));
  }
  EXPECT_EQ(ms.Position(), end);
  // A file save goes through the same writer and names the file in the parameters.
  TRadudizIO file(nullptr);
  file.AttachBitmap(first.get());
  file.SaveToFile(Dir.WPath("one.tif"));
  ASSERT_FALSE(file.Aborting()) << file.LastError();
  EXPECT_EQ(file.GetParams()->FileType, zvfTIFF);
  EXPECT_EQ(in.LoadTIFFFile(Dir.WPath("one.tif")), 1);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *first));
}

// A file whose header says TIFF but whose directory the file does not hold (cut short before it)
// fails as a TIFF with the TIFF reader's reason, by its name and by its content alike: the JPEG
// stream of its first strip is not read as the picture.
TEST_F(TiffIOFixture, TiffCutBeforeItsDirectoryFailsAsTiff) {
  const std::string path = std::string(ZV_TEST_DATA_DIR) + "/tiff-directory-cut-holding-jpeg.tif";
  TRadudizIO io(nullptr);
  EXPECT_FALSE(io.LoadFromFile(Utf8ToUtf16(path), true));
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("TIFF"), std::string::npos) << io.LastError();
  EXPECT_NE(io.LastError().find("16434"), std::string::npos) << io.LastError();
  TMemoryStream ms;
  ms.LoadFromFile(path);
  ms.SetPosition(0);
  EXPECT_FALSE(io.LoadFromStream(&ms, zvfUnknown));
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("16434"), std::string::npos) << io.LastError();
}

// A page turned upright on loading is saved upright: its orientation tag says so, whether the
// file had an EXIF directory or only the tag.
TEST_F(TiffIOFixture, APageTurnedUprightOnLoadingIsSavedUpright) {
  for (bool exifDirectory : {false, true}) {
    SCOPED_TRACE(exifDirectory ? "with an EXIF directory" : "with the orientation tag only");
    TDir d;
    d.Long(256, {4}).Long(257, {2}).Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3}).Short(274, {6});
    if (exifDirectory) d.Subs.push_back({34665, TDir().Bytes(36864, 7, "0230")});
    d.Strips.push_back(std::vector<Byte>(24, 90));
    WriteFileBytes(Dir.Path("turned.tif"), tifftest::BuildTiff({d}));
    TRadudizIO io(nullptr);
    io.GetParams()->SetAutoOrientation(true);
    ASSERT_TRUE(io.LoadFromFile(Dir.WPath("turned.tif"))) << io.LastError();
    ASSERT_EQ(io.WorkBitmap()->Width(), 2);
    io.SaveToFile(Dir.WPath("saved.tif"));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    TRadudizIO back(nullptr);
    ASSERT_TRUE(back.LoadFromFile(Dir.WPath("saved.tif"))) << back.LastError();
    EXPECT_EQ(back.WorkBitmap()->Width(), 2);
    EXPECT_EQ(back.GetParams()->TIFF_Orientation, 1);
  }
}
