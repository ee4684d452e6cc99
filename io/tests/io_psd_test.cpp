// The component's Photoshop methods.
#include <gtest/gtest.h>
#include "io_test_support.h"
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
  one.SetPosition(0);
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadPSDStream(&one)) << in.LastError();
  ASSERT_TRUE(in.WorkBitmap()->HasAlphaChannel());
  EXPECT_EQ(Alpha(*in.WorkBitmap(), 0, 0), 0);
  EXPECT_EQ(Alpha(*in.WorkBitmap(), 6, 3), Alpha(*small, 1, 1));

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
