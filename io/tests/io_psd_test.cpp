// The component's Photoshop methods.
#include <gtest/gtest.h>
#include <filesystem>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvbinary.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace iotest;


struct PsdIOFixture : ::testing::Test {
  TTempFolder Dir;
};

namespace {

Byte Alpha(const TZVBitmap& B, Integer X, Integer Y) {
  return static_cast<const Byte*>(B.GetAlphaChannelOrNil()->constScanLine(Y))[X];
}
}  // namespace

TEST_F(PsdIOFixture, FilesThroughTheDispatchersPsbByName) {
  for (const char* name : {"a.psd", "a.PSB"}) {
    SCOPED_TRACE(name);
    auto img = MakeImage(14, 6, zv8p);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    io.SaveToFile(Dir.WPath(name));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(ReadFileBytes(Dir.Path(name))[5], name[2] == 'P' ? 2 : 1);
    TRadudizIO in(nullptr);
    ASSERT_TRUE(in.LoadFromFile(Dir.WPath(name))) << in.LastError();
    EXPECT_EQ(in.GetParams()->FileType, zvfPSD);
    for (Integer x = 0; x < 14; ++x) ASSERT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, 3) == img->GetPixelAsRGB(x, 3));
  }
}

// A picture wider than a PSD holds is refused with the limit, the old file of that name kept as
// it was; by a ".psb" name it is written as a large document and reads back whole.
TEST_F(PsdIOFixture, APicturePastThePsdLimitIsRefusedAndTheOldFileKept) {
  auto img = MakeImage(30001, 1);
  const std::string target = Dir.Path("wide.psd");
  WriteFileBytes(target, {'o', 'l', 'd'});
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  try {
    io.SaveToFile(Utf8ToUtf16(target));
    ADD_FAILURE() << "no error";
  } catch (const EZVException& e) {
    EXPECT_NE(std::string(e.what()).find("past the 30000 pixels a side"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("30000"), std::string::npos) << io.LastError();
  EXPECT_EQ(ReadFileBytes(target), (std::vector<Byte>{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 1) << "no temporary file left";

  io.SaveToFile(Dir.WPath("wide.psb"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("wide.psb"))) << in.LastError();
  ASSERT_EQ(in.WorkBitmap()->GetWidth(), 30001);
  for (Integer x : {0, 29999, 30000})
    EXPECT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, 0) == img->GetPixelAsRGB(x, 0)) << x;
}

// One layer gives the image its alpha at the layer's place; layers without a real merged image
// are merged.
TEST_F(PsdIOFixture, OneLayersAlphaAndLayersMergedWhenThereIsNoMergedImage) {
  auto merged = MakeImage(10, 8);
  auto small = MakeImage(4, 3, zv24RGB, true);
  TZVImageLayer layer(nullptr, small.get(), false);
  layer.Bitmap()->Assign(small.get());
  layer.SetPosX(5), layer.SetPosY(2);
  TIOParams p;
  TMemoryStream one;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WritePSDStream(&one, &p, pr, {&layer}, merged.get());
  TRadudizIO in(nullptr);
  // A negative layer count with a merged image of colours only: the layer still gives the alpha.
  for (const bool negative : {false, true}) {
    SCOPED_TRACE(negative ? "layer count -1" : "layer count 1");
    if (negative) {
      auto* bytes = static_cast<Byte*>(one.Memory());
      // Behind the header, the colour mode data, the resources and the two section lengths.
      const size_t count = 34 + ZVLoadBE32(bytes + 30) + 8;
      ASSERT_EQ(bytes[count + 1], 1);
      bytes[count] = 0xFF, bytes[count + 1] = 0xFF;
    }
    one.SetPosition(0);
    ASSERT_TRUE(in.LoadPSDStream(&one)) << in.LastError();
    EXPECT_EQ(in.GetParams()->PSD_HasPremultipliedAlpha, negative);
    ASSERT_TRUE(in.WorkBitmap()->HasAlphaChannel());
    EXPECT_EQ(Alpha(*in.WorkBitmap(), 0, 0), 0);
    EXPECT_EQ(Alpha(*in.WorkBitmap(), 6, 3), Alpha(*small, 1, 1));
  }

  TZVImageLayer full(nullptr, merged.get(), false);
  full.Bitmap()->Assign(merged.get());
  full.Bitmap()->GetAlphaChannel();
  p.PSD_HasMergedImage = false;
  TMemoryStream two;
  WritePSDStream(&two, &p, pr, {&full, &layer}, merged.get());
  two.SetPosition(0);
  ASSERT_TRUE(in.LoadPSDStream(&two)) << in.LastError();
  EXPECT_EQ(in.WorkBitmap()->GetWidth(), 10);
  EXPECT_TRUE(in.WorkBitmap()->GetPixelAsRGB(0, 0) == merged->GetPixelAsRGB(0, 0));
}

// A document whose layer count is negative keeps its transparency in the merged image's first
// extra channel: that is the picture's alpha, not the one layer's (which leaves out the layer's
// fill opacity). psd-tools' file: one red layer, fill opacity 45 %; its stored composite, and
// ImageMagick, give (255,0,0) with alpha 115 everywhere.
TEST_F(PsdIOFixture, MergedTransparencyOfANegativeLayerCountIsThePicturesAlpha) {
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Utf8ToUtf16(std::string(ZV_TEST_DATA_DIR) + "/psd_fill_opacity_alpha_lost.psd")))
      << in.LastError();
  EXPECT_TRUE(in.GetParams()->PSD_HasPremultipliedAlpha);
  const TZVBitmap& b = *in.WorkBitmap();
  ASSERT_EQ(b.GetWidth(), 32);
  ASSERT_EQ(b.GetHeight(), 32);
  ASSERT_TRUE(b.HasAlphaChannel());
  for (Integer y = 0; y < 32; ++y)
    for (Integer x = 0; x < 32; ++x) {
      ASSERT_TRUE(b.GetPixelAsRGB(x, y) == (TRGB{0, 0, 255})) << x << ", " << y;
      ASSERT_EQ(Alpha(b, x, y), 115) << x << ", " << y;
    }
}

// A JPEG that embeds a wide-gamut profile, saved as PSD and as PSB and opened again by name and by
// content: with colour management off (the default) the same pixels as the JPEG read, the profile
// carried along.
TEST_F(PsdIOFixture, APictureWithAProfileReopensAsItWasSaved) {
  auto image = MakeImage(16, 8);
  static_cast<TRGB*>(image->Scanline(0))[0] = TRGB{249, 1, 0};
  TRadudizIO jpeg(nullptr);
  jpeg.AttachBitmap(image.get());
  jpeg.GetParams()->GetImageICCProfile()->LoadAdobeRgbProfile();
  jpeg.SaveToFile(Dir.WPath("wide.jpg"));
  ASSERT_FALSE(jpeg.Aborting()) << jpeg.LastError();
  TRadudizIO io(nullptr);
  ASSERT_TRUE(io.LoadFromFile(Dir.WPath("wide.jpg"))) << io.LastError();
  ASSERT_NE(io.GetParams()->InputICCProfileOrNull(), nullptr);
  ASSERT_TRUE(io.GetParams()->InputICCProfileOrNull()->HasProfile());
  auto read = TZVBitmap::CreateFrom(io.WorkBitmap());
  for (const char* name : {"wide.psd", "wide.psb"}) {
    SCOPED_TRACE(name);
    io.SaveToFile(Dir.WPath(name));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    for (const bool byContent : {false, true}) {
      TRadudizIO in(nullptr);
      ASSERT_TRUE(byContent ? in.LoadFromFileByContent(Dir.WPath(name)) : in.LoadFromFile(Dir.WPath(name)))
          << in.LastError();
      ASSERT_EQ(in.WorkBitmap()->GetWidth(), 16);
      for (Integer y = 0; y < 8; ++y)
        for (Integer x = 0; x < 16; ++x)
          ASSERT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, y) == read->GetPixelAsRGB(x, y)) << x << ", " << y;
      ASSERT_NE(in.GetParams()->InputICCProfileOrNull(), nullptr);
      EXPECT_EQ(in.GetParams()->InputICCProfileOrNull()->RawSize(), io.GetParams()->InputICCProfileOrNull()->RawSize());
    }
  }
}
