// Saving images of every pixel format as PNG and BMP: what the writer does not hold goes to it
// converted, the caller's image stays as it was.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include "Classes.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

namespace zvt_io_save_conversion_test {

using namespace iotest;

// Image as 24-bit colour by the container's own conversion: what a 24-bit save shows of it.
std::unique_ptr<TZVBitmap> As24(TZVBitmap& Image) {
  auto copy = TZVBitmap::CreateFrom(&Image);
  copy->ConvertPixelFormat(zv24RGB);
  return copy;
}

// The largest channel difference of two 24-bit images of one size (-1 when they differ in size
// or format).
Integer MaxDifference(TZVBitmap& A, TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != zv24RGB || B.PixelFormat() != zv24RGB)
    return -1;
  Integer worst = 0;
  for (Integer y = 0; y < A.Height(); ++y) {
    const Byte* a = static_cast<const Byte*>(A.Scanline(y));
    const Byte* b = static_cast<const Byte*>(B.Scanline(y));
    for (Integer i = 0; i < A.Width() * 3; ++i) worst = std::max(worst, Integer(std::abs(a[i] - b[i])));
  }
  return worst;
}

bool SameAlpha(TZVBitmap& A, TZVBitmap& B) {
  if (!A.HasAlphaChannel() || !B.HasAlphaChannel()) return false;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x)
      if (A.GetAlphaChannel()->GetPixel8(x, y) != B.GetAlphaChannel()->GetPixel8(x, y)) return false;
  return true;
}

TEST(SaveConversion, EveryPixelFormatSavesAsPNGAndBMPAndReadsBack) {
  const TZVPixelFormat formats[] = {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab, zv32RGBA};
  for (const TZVFileFormat type : {zvfPNG, zvfBMP}) {
    for (const TZVPixelFormat format : formats) {
      for (const bool alpha : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (type == zvfPNG ? "PNG" : "BMP") << ", format " << int(format)
                                          << (alpha ? ", with alpha" : ""));
        auto img = MakeImage(11, 6, format, alpha);
        const auto before = TZVBitmap::CreateFrom(img.get());
        TRadudizIO out(nullptr);
        out.AttachBitmap(img.get());
        out.GetParams()->BMP_HandleTransparency = true;
        TMemoryStream ms;
        out.SaveToStream(&ms, type);
        ASSERT_FALSE(out.Aborting()) << out.LastError();
        EXPECT_TRUE(SameImage(*img, *before)) << "the caller's image is left as it is";

        ms.SetPosition(0);
        TRadudizIO in(nullptr);
        in.GetParams()->BMP_HandleTransparency = true;
        ASSERT_TRUE(in.LoadFromStream(&ms, type)) << in.LastError();
        TZVBitmap& got = *in.WorkBitmap();
        const auto want = As24(*img);
        const auto seen = As24(got);
        EXPECT_LE(MaxDifference(*seen, *want), 1);
        EXPECT_GE(MaxDifference(*seen, *want), 0);
        if (alpha) EXPECT_TRUE(SameAlpha(got, *img)) << "the alpha comes back";
        else EXPECT_FALSE(got.HasAlphaChannel());
      }
    }
  }
}

// 16-bit grey is a PNG sample depth of its own: a 16-bit grey image stays 16 bits through a PNG
// written with one sample per pixel, while 48-bit colour (which the writer holds only as 8-bit
// samples) is saved from a 24-bit copy.
TEST(SaveConversion, PNGKeepsSixteenBitGreyAndSavesDeepColourOpenedFromTIFF) {
  TTempFolder dir;
  auto grey = std::make_unique<TZVBitmap>(4, 2, zv16g);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) grey->SetPixel16(x, y, Word(0x1234 + x * 0x3001 + y * 0x0101));
  TRadudizIO g(nullptr);
  g.AttachBitmap(grey.get());
  g.GetParams()->SamplesPerPixel = 1;
  g.GetParams()->BitsPerSample = 16;
  g.SaveToFile(dir.WPath("grey.png"));
  ASSERT_FALSE(g.Aborting()) << g.LastError();
  TRadudizIO gin(nullptr);
  gin.GetParams()->NativePixelFormat = true;
  ASSERT_TRUE(gin.LoadFromFile(dir.WPath("grey.png"))) << gin.LastError();
  ASSERT_EQ(gin.WorkBitmap()->PixelFormat(), zv16g);
  EXPECT_TRUE(SameImage(*gin.WorkBitmap(), *grey));

  // A 48-bit TIFF opened with its own pixel format saves as PNG and BMP.
  auto deep = MakeImage(7, 5, zvRGB48);
  TRadudizIO t(nullptr);
  t.AttachBitmap(deep.get());
  t.SaveToFile(dir.WPath("deep.tif"));
  ASSERT_FALSE(t.Aborting()) << t.LastError();
  TRadudizIO io(nullptr);
  io.GetParams()->NativePixelFormat = true;
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("deep.tif"))) << io.LastError();
  ASSERT_EQ(io.WorkBitmap()->PixelFormat(), zvRGB48);
  for (const char* name : {"deep.png", "deep.bmp"}) {
    SCOPED_TRACE(name);
    io.SaveToFile(dir.WPath(name));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(io.WorkBitmap()->PixelFormat(), zvRGB48);
    TRadudizIO back(nullptr);
    ASSERT_TRUE(back.LoadFromFile(dir.WPath(name))) << back.LastError();
    const auto want = As24(*deep);
    EXPECT_EQ(MaxDifference(*back.WorkBitmap(), *want), 0);
  }
}

// Black and white (one bit per sample) of a picture of one colour: the automatic threshold is the
// grey of the average colour, which every pixel of such a picture reaches, so all of it came back
// white. It keeps the nearer of black and white in every format that writes one bit.
TEST(SaveConversion, APictureOfOneColourSavedAsBlackAndWhiteKeepsTheNearerOfThem) {
  const struct {
    const char* Name;
    TZVFileFormat Type;
  } formats[] = {{"TIFF", zvfTIFF}, {"PBM", zvfPXM}, {"BMP", zvfBMP}, {"PNG", zvfPNG},
                 {"GIF", zvfGIF},   {"TGA", zvfTGA}, {"PCX", zvfPCX}, {"WBMP", zvfWBMP}};
  const struct {
    Byte Grey;
    Byte Kept;
  } colours[] = {{0, 0}, {90, 0}, {200, 255}};
  for (const auto& f : formats) {
    for (const auto& c : colours) {
      SCOPED_TRACE(::testing::Message() << f.Name << ", grey " << int(c.Grey));
      TZVBitmap image(9, 4, zv24RGB);
      image.Fill(double(TColorFromRGB(c.Grey, c.Grey, c.Grey)));
      TRadudizIO out(nullptr);
      out.AttachBitmap(&image);
      out.GetParams()->BitsPerSample = 1;
      out.GetParams()->SamplesPerPixel = 1;
      TMemoryStream ms;
      out.SaveToStream(&ms, f.Type);
      ASSERT_FALSE(out.Aborting()) << out.LastError();
      ms.SetPosition(0);
      TRadudizIO in(nullptr);
      ASSERT_TRUE(in.LoadFromStream(&ms, f.Type)) << in.LastError();
      const auto seen = As24(*in.WorkBitmap());
      ASSERT_EQ(seen->Width(), 9);
      ASSERT_EQ(seen->Height(), 4);
      Integer others = 0;
      // Black-and-white formats keep the nearer of black and white; the others, which can store
      // the colour in their 1-bit palette, keep it.
      const Byte kept = f.Type == zvfPXM || f.Type == zvfWBMP ? c.Kept : c.Grey;
      for (Integer y = 0; y < 4; ++y)
        for (Integer x = 0; x < 9; ++x) others += seen->GetPixelAsRGB(x, y) != MakeRGB(kept, kept, kept);
      EXPECT_EQ(others, 0) << "pixels of another colour";
    }
  }
}

}  // namespace zvt_io_save_conversion_test
