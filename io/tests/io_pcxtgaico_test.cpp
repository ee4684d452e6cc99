// The component's PCX, DCX, Targa, icon, cursor and raw-pixel methods.
#include <gtest/gtest.h>
#include <cstring>
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvpcx.h"
#include "zvsettings.h"

using namespace iotest;

namespace {
// Copies the stream from its first byte whatever its position is, so a check made after a save
// also sees the bytes that lie before and past the part just written.
std::vector<Byte> Bytes(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

}  // namespace

// The test framework builds a new fixture for each test, so Dir lives only as long as one test
// does, and names such as a.pcx can recur between tests.
struct FamilyFixture : ::testing::Test {
  TTempFolder Dir;
};


// With stream headers on, each save puts a marked block at the stream's position and each load
// consumes exactly one block. That is what lets the second load start without any seek in between.
TEST_F(FamilyFixture, PCXBlocksFollowEachOtherInOneStream) {
  auto first = MakeImage(5, 3), second = MakeImage(2, 7);
  TMemoryStream ms;
  TRadudizIO out(nullptr);
  out.SetStreamHeaders(true);
  out.AttachBitmap(first.get());
  out.SavePCXStream(&ms);
  // The end of the first block is also the start of the second. The reader has to stop here and
  // not at the end of the stream, or the next load would find nothing.
  const Int64 firstEnd = ms.Position();
  out.AttachBitmap(second.get());
  out.SavePCXStream(&ms);
  ASSERT_FALSE(out.Aborting()) << out.LastError();
  EXPECT_EQ(std::memcmp(ms.Memory(), "PCX2", 4), 0);

  // One reader serves all the loads below, so its finish count adds up: two blocks give 2, the
  // older form makes 3 and the refused stream makes 4.
  TRadudizIO in(nullptr);
  in.SetStreamHeaders(true);
  TFinishCounter fin;
  fin.Attach(in);
  ms.SetPosition(0);
  ASSERT_TRUE(in.LoadPCXStream(&ms)) << in.LastError();
  EXPECT_EQ(ms.Position(), firstEnd);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *first));
  ASSERT_TRUE(in.LoadPCXStream(&ms));
  EXPECT_EQ(ms.Position(), ms.Size());
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *second));
  EXPECT_EQ(fin.Count, 2);

  // The older form: "PCX" and one more byte, then the image to the end of the stream.
  TMemoryStream plain;
  // With headers off the writer gives a bare PCX image, still of the second picture. The reader
  // keeps its headers on, so the four bytes in front have to be added by hand.
  out.SetStreamHeaders(false);
  out.SavePCXStream(&plain);
  TMemoryStream old;
  old.Write("PCX1", 4);
  old.Write(plain.Memory(), plain.Size());
  old.SetPosition(0);
  ASSERT_TRUE(in.LoadPCXStream(&old)) << in.LastError();
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *second));

  // A stream without the letters is refused, with one finish.
  plain.SetPosition(0);
  // The refusal comes back as false with Aborting set, not as an exception. The same bytes loaded
  // just above once they had the mark in front, so the missing mark alone decides it.
  EXPECT_FALSE(in.LoadPCXStream(&plain));
  EXPECT_TRUE(in.Aborting());
  EXPECT_EQ(fin.Count, 4);
}

// No format is passed for the file, so the name's extension leads the save to PCX. The grey source
// also shows that a save may need another pixel format without touching the attached image.
TEST_F(FamilyFixture, PCXFilesGoThroughTheDispatchersAndAreHeldToTheStream) {
  auto img = MakeImage(6, 4, zv8g);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("a.pcx"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(img->PixelFormat(), zv8g);  // converted on a copy
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("a.pcx"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->FileType, zvfPCX);
  EXPECT_EQ(in.WorkBitmap()->Width(), 6);
  // A stream whose PCX sits after other bytes: read from the position to the end.
  std::vector<Byte> bytes(7, 0xEE);
  const auto file = ReadFileBytes(Dir.Path("a.pcx"));
  bytes.insert(bytes.end(), file.begin(), file.end());
  TMemoryStream ms;
  ms.Write(bytes.data(), Int64(bytes.size()));
  // Position 7 is the first byte after the filler. A load that went back to the start of the
  // stream would meet 0xEE bytes and not a PCX header.
  ms.SetPosition(7);
  ASSERT_TRUE(in.LoadFromStream(&ms, zvfPCX)) << in.LastError();
  EXPECT_EQ(in.WorkBitmap()->Height(), 4);
  // The load has moved the position, so it is set again before the probe, which also examines the
  // stream from where it stands.
  ms.SetPosition(7);
  EXPECT_TRUE(in.ProbeStream(&ms));
  EXPECT_EQ(in.GetParams()->FileType, zvfPCX);
}

// The page index in the parameters serves reading. A save must not take the stale 2 as a place to
// write to, so the new file holds one page and loads with the default index of a fresh component.
TEST_F(FamilyFixture, DCXSavesWriteOnePageAndKeepTheCallersStream) {
  auto img = MakeImage(4, 3);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->DCX_ImageIndex = 2;  // as left by reading page 2 of another file
  io.SaveToFile(Dir.WPath("a.dcx"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("a.dcx"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->FileType, zvfDCX);
  EXPECT_EQ(in.GetParams()->ImageCount, 1);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));

  // Bytes before the position and past the new file stay.
  TMemoryStream ms;
  const std::vector<Byte> before(10, 0x11), after(4000, 0x22);
  ms.Write(before.data(), 10);
  ms.Write(after.data(), Int64(after.size()));
  // The save starts on the first of the 4000 filler bytes and overwrites part of them. The size
  // must stay 10 + 4000 = 4010: less would mean the stream was truncated at the end of the new
  // file, more that the data was appended.
  ms.SetPosition(10);
  io.SaveDCXStream(&ms);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const std::vector<Byte> all = Bytes(ms);
  ASSERT_EQ(all.size(), 4010u);
  EXPECT_EQ(std::vector<Byte>(all.begin(), all.begin() + 10), before);
  EXPECT_EQ(all.back(), 0x22);
  ms.SetPosition(10);
  ASSERT_TRUE(in.LoadDCXStream(&ms)) << in.LastError();
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
}

// The same picture goes out by file and by stream, and both must come back with equal pixels and
// alpha.
TEST_F(FamilyFixture, TargaKeepsAlphaThroughTheComponent) {
  auto img = MakeImage(5, 4, zv24RGB, true);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("a.tga"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TMemoryStream ms;
  io.SaveToStream(&ms, zvfTGA);
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("a.tga"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->FileType, zvfTGA);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
  ms.SetPosition(0);
  ASSERT_TRUE(in.LoadFromStream(&ms)) << in.LastError();  // recognised by content
  EXPECT_EQ(in.GetParams()->FileType, zvfTGA);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
  // A grey image is written from a 24-bit copy.
  auto grey = MakeImage(3, 3, zv8g);
  io.AttachBitmap(grey.get());
  io.SaveTGAFile(Dir.WPath("g.tga"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(grey->PixelFormat(), zv8g);
  ASSERT_TRUE(in.LoadTGAFile(Dir.WPath("g.tga")));
  // The file holds 24-bit pixels although the source is 8-bit grey, while the check on grey shows
  // that the conversion did not reach the caller's bitmap.
  EXPECT_EQ(in.WorkBitmap()->PixelFormat(), zv24RGB);
}

// When ICO_Sizes is left alone, the icon takes the picture's own size, even an unusual one such as
// 7 x 5, so nothing is resampled and the pixels can be compared exactly.
TEST_F(FamilyFixture, IconsWithoutSizesWriteTheImageItself) {
  auto img = MakeImage(7, 5, zv24RGB, true);
  for (bool toFile : {true, false}) {
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    TMemoryStream ms;
    if (toFile) {
      io.SaveToFile(Dir.WPath("a.ico"));
    } else {
      io.SaveToStream(&ms, zvfICO);
      ms.SetPosition(0);
    }
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    TRadudizIO in(nullptr);
    ASSERT_TRUE(toFile ? in.LoadFromFile(Dir.WPath("a.ico")) : in.LoadFromStream(&ms)) << in.LastError();
    EXPECT_EQ(in.GetParams()->FileType, zvfICO);
    EXPECT_EQ(in.GetParams()->ICO_Sizes[0], (TSize{7, 5}));
    // The alpha channel raises the depth from 24 to 32 bits: 24 for colour and 8 for alpha.
    EXPECT_EQ(in.GetParams()->ICO_BitCount[0], 32);
    EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
  }
  // Sizes and depths from the parameters; a cursor has no writer.
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->ICO_Sizes[0] = TSize{16, 16};
  io.GetParams()->ICO_Sizes[1] = TSize{4, 4};
  io.GetParams()->ICO_BitCount[0] = 8;
  io.GetParams()->ICO_BitCount[1] = 24;
  io.SaveICOFile(Dir.WPath("b.ico"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TRadudizIO in(nullptr);
  // The index counts from 0, so 1 selects the 4 x 4 entry. ImageCount still reports both entries,
  // not just the one that was loaded.
  in.GetParams()->ICO_ImageIndex = 1;
  ASSERT_TRUE(in.LoadICOFile(Dir.WPath("b.ico")));
  EXPECT_EQ(in.WorkBitmap()->Width(), 4);
  EXPECT_EQ(in.GetParams()->ImageCount, 2);
  // The type is given outright, and the refusal shows in Aborting without an exception reaching
  // the caller.
  io.SaveToFile(Dir.WPath("c.cur"), zvfCUR);
  EXPECT_TRUE(io.Aborting());
}

// Raw data has no header, so the attached bitmap's size and format must be set beforehand: 2 x 1
// pixels of 3 bytes take exactly the 6 bytes supplied.
TEST_F(FamilyFixture, RawPixelsFillTheBitmapAsAllocated) {
  TZVBitmap target(2, 1, zv24RGB);
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  io.GetParams()->DpiX = 1;  // what an earlier picture left: raw pixels carry no resolution of their own
  const Byte data[] = {10, 20, 30, 40, 50, 60};
  TMemoryStream ms;
  ms.Write(data, 6);
  ms.SetPosition(0);
  ASSERT_TRUE(io.LoadFromStream(&ms, zvfBMPRAW)) << io.LastError();
  // Pixel 1 starts at byte 3, so it takes 40, 50 and 60, in red, green, blue order.
  EXPECT_EQ(target.GetPixelAsRGB(1, 0), MakeRGB(40, 50, 60));
  EXPECT_EQ(io.GetParams()->FileType, zvfBMPRAW);
  EXPECT_EQ(io.GetParams()->DpiX, GetGlobalSettings()->DefaultDpiX);
  // The codec does not accept a row alignment of 7. Unlike the refusals that return false, this
  // one leaves the method as an exception, and Aborting must be set all the same.
  io.GetParams()->BMPRAW_RowAlign = 7;
  ms.SetPosition(0);
  EXPECT_THROW(io.LoadRawBitmapStream(&ms), EZVException);  // the codec's error, after the finish
  EXPECT_TRUE(io.Aborting());
}
