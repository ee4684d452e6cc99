// The component's platform imaging family.
#include <gtest/gtest.h>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

using namespace iotest;

namespace {
struct WicIOFixture : ::testing::Test {
  TTempFolder Dir;
};
}  // namespace

TEST_F(WicIOFixture, WebPLoadsThroughTheDispatcherAndDetection) {
  auto img = MakeImage(20, 12, zv24RGB);
  {
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TIOParams p;
    p.HDP_Lossless = true;
    TFileStream f(Utf16ToUtf8(Dir.WPath("a.webp")), fmCreate);
    WriteWICStream(&f, zvfWEBP, *img, pr, &p);
    ASSERT_FALSE(abort);
  }
  for (const char* name : {"a.webp"}) {
    TRadudizIO in(nullptr);
    TFinishCounter fin;
    fin.Attach(in);
    ASSERT_TRUE(in.LoadFromFile(Dir.WPath(name))) << in.LastError();
    EXPECT_EQ(in.GetParams()->FileType, zvfWEBP);
    EXPECT_EQ(in.GetParams()->WIC_CodecInfo.FriendlyName, u"WebP Decoder");
    for (Integer y = 0; y < 12; ++y)
      for (Integer x = 0; x < 20; ++x) ASSERT_TRUE(in.WorkBitmap()->GetPixelAsRGB(x, y) == img->GetPixelAsRGB(x, y));
    TFileStream s(Utf16ToUtf8(Dir.WPath(name)), fmOpenRead);
    TRadudizIO byStream(nullptr);
    ASSERT_TRUE(byStream.LoadFromStream(&s, zvfUnknown)) << byStream.LastError();
    EXPECT_EQ(byStream.WorkBitmap()->Width(), 20);
  }
}

TEST_F(WicIOFixture, UnreadableDataFailsCleanly) {
  TMemoryStream junk;
  junk.WriteBuffer("RIFF\x10\0\0\0WEBPVP8 \0\0\0\0", 20);
  junk.SetPosition(0);
  TRadudizIO in(nullptr);
  EXPECT_THROW(in.LoadWICStream(&junk, zvfWEBP), EZVException);
  EXPECT_FALSE(in.LastError().empty());
}
