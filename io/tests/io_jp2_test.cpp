// The component's JPEG 2000 methods.
#include <gtest/gtest.h>
#include <cstring>
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvjp2.h"
#include "zvxBitmaps.h"

using namespace iotest;


// Round-trips a small paletted image through JP2 and J2K, by file name, by stream content and by
// the format's own stream methods, comparing the file copy pixel by pixel. A second test feeds a
// truncated file to the loaders and counts finish events on the failure path. The temporary folder
// belongs to the fixture, so each test gets a new one.
struct Jp2IOFixture : ::testing::Test {
  TTempFolder Dir;
};


TEST_F(Jp2IOFixture, FilesAndStreamsOfBothKindsThroughTheDispatchers) {
  const struct {
    const char* Name;
    TZVFileFormat Type;
  } cases[] = {{"a.jp2", zvfJP2}, {"a.j2k", zvfJ2K}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto img = MakeImage(24, 16, zv8p);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    // The pixel comparison below is exact, so the save must not lose anything.
    io.GetParams()->J2000_Rate = 1;
    io.SaveToFile(Dir.WPath(c.Name));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(img->GetPixelFormat(), zv8p) << "the user's image is left as it is";

    TRadudizIO in(nullptr);
    TFinishCounter fin;
    fin.Attach(in);
    ASSERT_TRUE(in.LoadFromFile(Dir.WPath(c.Name))) << in.LastError();
    EXPECT_EQ(fin.Count, 1);
    EXPECT_EQ(in.GetParams()->FileType, c.Type);
    EXPECT_EQ(in.GetParams()->Width, 24);
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 24; ++x) ASSERT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, y) == img->GetPixelAsRGB(x, y));

    // The stream methods and detection by content.
    TMemoryStream ms;
    if (c.Type == zvfJP2) io.SaveJP2Stream(&ms); else io.SaveJ2KStream(&ms);
    ms.SetPosition(0);
    EXPECT_EQ(c.Type == zvfJP2 ? IsJP2Stream(&ms) : IsJ2KStream(&ms), true);
    // There is no rewind after the detection call, so this load also relies on detection leaving
    // the position at 0.
    ASSERT_TRUE(in.LoadFromStream(&ms)) << in.LastError();
    EXPECT_EQ(in.GetParams()->FileType, c.Type);
    ms.SetPosition(0);
    EXPECT_TRUE(c.Type == zvfJP2 ? in.LoadJP2Stream(&ms) : in.LoadJ2KStream(&ms));
  }
}

TEST_F(Jp2IOFixture, ADamagedFileRaisesAfterOneFinish) {
  // The 12-byte signature box is complete, but only three bytes follow, fewer than the four of the
  // next box's length field.
  WriteFileBytes(Dir.Path("bad.jp2"), {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0});
  TRadudizIO in(nullptr);
  TFinishCounter fin;
  fin.Attach(in);
  EXPECT_THROW(in.LoadJP2File(Dir.WPath("bad.jp2")), EZVException);
  EXPECT_TRUE(in.Aborting());
  EXPECT_EQ(fin.Count, 1);
  try {
    in.LoadFromFile(Dir.WPath("bad.jp2"));
    ADD_FAILURE() << "no error";
  } catch (const EZVException& e) {
    EXPECT_NE(std::string(e.what()).find("JPEG 2000"), std::string::npos) << e.what();
  }
  // The counter runs on across both loads, so 2 means the second failure added exactly one finish.
  EXPECT_EQ(fin.Count, 2);
}
