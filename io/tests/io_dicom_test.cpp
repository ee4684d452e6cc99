// The component's DICOM methods: files and streams through the dispatchers, detection by content,
// frame counts, and the pixel formats that saving takes.
#include <gtest/gtest.h>
#include <filesystem>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvdicom.h"
#include "zvdicomtags.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

using namespace iotest;


struct DicomIOFixture : ::testing::Test {
  TTempFolder Dir;
};


TEST_F(DicomIOFixture, FilesAndStreamsThroughTheDispatchers) {
  for (TZVPixelFormat format : {zv8g, zv16g, zv24RGB, zv1g}) {
    SCOPED_TRACE(int(format));
    auto img = MakeImage(24, 16, zv24RGB);
    if (format != zv24RGB) img->ConvertPixelFormat(format);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    // RLE holds whole bytes: 1-bit pictures go out natively.
    io.GetParams()->GetDicomTags()->SetString(0x0002, 0x0010, true,
                                              format == zv1g ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2.5");
    io.SaveToFile(Dir.WPath("a.dcm"));
    ASSERT_FALSE(io.Aborting()) << io.LastError();

    TRadudizIO in(nullptr);
    TFinishCounter fin;
    fin.Attach(in);
    in.GetParams()->DICOM_Range = zvdrKeepValues;
    ASSERT_TRUE(in.LoadFromFile(Dir.WPath("a.dcm"))) << in.LastError();
    EXPECT_EQ(fin.Count, 1);
    EXPECT_EQ(in.GetParams()->FileType, zvfDICOM);
    EXPECT_EQ(in.WorkBitmap()->PixelFormat(), format);
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 24; ++x) ASSERT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, y) == img->GetPixelAsRGB(x, y));

    // By content (id 28) from a stream, and the frame count of the file.
    TMemoryStream ms;
    io.SaveDICOMStream(&ms);
    ms.SetPosition(0);
    EXPECT_TRUE(IsDICOMStream(&ms));
    ASSERT_TRUE(in.LoadFromStream(&ms)) << in.LastError();
    EXPECT_EQ(in.GetParams()->FileType, zvfDICOM);
    EXPECT_EQ(DetectFileFormat(Dir.WPath("a.dcm"), 2), zvfDICOM);
    EXPECT_EQ(GetFileFrameCount(Dir.Path("a.dcm")), 1);
  }
}

TEST_F(DicomIOFixture, SavingTakesOnlyItsPixelFormats) {
  auto img = MakeImage(8, 8, zv8p);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  try {
    io.SaveToFile(Dir.WPath("p.dcm"));
    ADD_FAILURE() << "no error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "DICOM saving: unsupported pixel format");
  }
  img->ConvertPixelFormat(zv8g);
  io.SaveToFile(Dir.WPath("g.dcm"));
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  // A 1-bit picture asked for in RLE is refused, not written in another syntax.
  img->ConvertPixelFormat(zv1g);
  io.GetParams()->GetDicomTags()->SetString(0x0002, 0x0010, true, "1.2.840.10008.1.2.5");
  try {
    io.SaveToFile(Dir.WPath("b.dcm"));
    ADD_FAILURE() << "no error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "DICOM saving: transfer syntax 1.2.840.10008.1.2.5 cannot hold 1-bit samples");
  }
}

// Rows and Columns are 16-bit: a picture of 65536 rows is refused with the limit and the old file
// of that name kept as it was (Rows was written as 65535 and the last row lost); 65535 rows
// save and read back to the last row.
TEST_F(DicomIOFixture, MoreRowsThanRowsHoldsAreRefusedAndTheOldFileKept) {
  const std::string target = Dir.Path("tall.dcm");
  WriteFileBytes(target, {'o', 'l', 'd'});
  for (Integer rows : {65536, 65535}) {
    SCOPED_TRACE(rows);
    auto img = std::make_unique<TZVBitmap>(1, rows, zv8g);
    for (Integer y = 0; y < rows; ++y) static_cast<Byte*>(img->Scanline(y))[0] = Byte(y * 7 + 3);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    if (rows == 65536) {
      try {
        io.SaveToFile(Utf8ToUtf16(target));
        ADD_FAILURE() << "no error";
      } catch (const EZVException& e) {
        EXPECT_STREQ(e.what(),
                     "DICOM saving: 1 x 65536 pixels do not fit Rows and Columns, which hold at most 65535 each");
      }
      EXPECT_TRUE(io.Aborting());
      EXPECT_EQ(ReadFileBytes(target), (std::vector<Byte>{'o', 'l', 'd'}));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 1) << "no temporary file left";
      continue;
    }
    io.SaveToFile(Utf8ToUtf16(target));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    TRadudizIO in(nullptr);
    in.GetParams()->DICOM_Range = zvdrKeepValues;
    ASSERT_TRUE(in.LoadFromFile(Utf8ToUtf16(target))) << in.LastError();
    ASSERT_EQ(in.WorkBitmap()->GetHeight(), rows);
    EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
  }
}

// A picture without pixels is refused under every name of the format, from a stream too, and the
// old file of that name kept as it was (a header of Rows 0 that no reader opens was written).
TEST_F(DicomIOFixture, AnEmptyPictureIsRefusedAndTheOldFileKept) {
  for (const char* name : {"e.dcm", "e.dic", "e.dicom", "e.v2"}) {
    SCOPED_TRACE(name);
    const std::string target = Dir.Path(name);
    WriteFileBytes(target, {'o', 'l', 'd'});
    TZVBitmap img(0, 5, zv8g);
    TRadudizIO io(nullptr);
    io.AttachBitmap(&img);
    try {
      io.SaveToFile(Utf8ToUtf16(target));
      ADD_FAILURE() << "no error";
    } catch (const EZVException& e) {
      EXPECT_STREQ(e.what(), "DICOM saving: the image is empty");
    }
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ReadFileBytes(target), (std::vector<Byte>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 1) << "no temporary file left";
    std::filesystem::remove(target);
    TMemoryStream ms;
    EXPECT_THROW(io.SaveDICOMStream(&ms), EZVException);
    EXPECT_EQ(ms.Size(), 0);
  }
}
