// The component's platform imaging family.
#include <gtest/gtest.h>
#include "StrUtils.h"
#include "io_test_support.h"
#include "../../codecs/tests/tiff_test_support.h"
#include "zvioparams.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

using namespace iotest;


// GoogleTest builds a new fixture for every test, so each one gets its own folder object.
struct WicIOFixture : ::testing::Test {
  TTempFolder Dir;
};


TEST_F(WicIOFixture, WebPLoadsThroughTheDispatcherAndDetection) {
  auto img = MakeImage(20, 12, zv24RGB);
  {
    // The record only points at the flag, so the flag is declared first and outlives it; the
    // writer's outcome is read back from it below.
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TIOParams p;
    // The pixels are compared for equality after loading, which a lossy encoding would not
    // survive.
    p.HDP_Lossless = true;
    // The stream lives only to the end of this block, so the file is closed before it is opened
    // for reading.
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
    // No name and no type are passed this time, so the format has to come from the bytes.
    TFileStream s(Utf16ToUtf8(Dir.WPath(name)), fmOpenRead);
    TRadudizIO byStream(nullptr);
    ASSERT_TRUE(byStream.LoadFromStream(&s, zvfUnknown)) << byStream.LastError();
    EXPECT_EQ(byStream.WorkBitmap()->Width(), 20);
  }
}

// The error names what was wrong with the data, as the codec library or the size check found it.
TEST_F(WicIOFixture, UnreadableDataFailsCleanlyWithItsReason) {
  struct TCase {
    std::string Data;
    const char* Reason;
  };
  // The lengths are explicit because the data holds zero bytes, at which a plain literal would
  // end. WebP stores canvas sides less one, low byte first: 5F EA 00 is 59999, hence 60000. The
  // last literal is split because the "f" of "ftyp" would otherwise be read as a hex digit of
  // \x18; its box size, 0x18 = 24, covers the whole data, so no picture follows.
  const TCase cases[] = {
      {std::string("RIFF\x10\0\0\0WEBPVP8 \0\0\0\0", 20), "WebP: "},
      // An animation header claiming a canvas of 60000 x 60000 pixels and no frame.
      {std::string("RIFF\x24\0\0\0WEBPVP8X\x0A\0\0\0\x02\0\0\0\x5F\xEA\0\x5F\xEA\0ANIM\x06\0\0\0\0\0\0\0\0\0", 44),
       "WebP picture 60000 x 60000 exceeds the pixel limit"},
      {std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0mif1heic",
                   24),
       "HEIF: "},
  };
  for (const TCase& c : cases) {
    TMemoryStream junk;
    junk.WriteBuffer(c.Data.data(), Int64(c.Data.size()));
    junk.SetPosition(0);
    TRadudizIO in(nullptr);
    try {
      in.LoadWICStream(&junk, zvfUnknown);
      // Unlike a fatal assertion, this lets the remaining cases run.
      ADD_FAILURE() << c.Reason << ": no exception";
    } catch (const EZVException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("WIC Loading Error (") + c.Reason), std::string::npos)
          << e.what();
    }
    EXPECT_NE(in.LastError().find(c.Reason), std::string::npos) << in.LastError();
  }
}

// A camera RAW file opens by its name through the platform engine (libraw): a linear DNG, grey
// over its whole width, with its camera name.
TEST_F(WicIOFixture, CameraRawLoadsByItsName) {
  const DWord w = 32, h = 24;  // camera decoders take nothing narrower or lower than 22
  std::vector<Byte> pixels(size_t(w) * h * 6);
  // Samples are 16 bits, low byte first: 0x2EE0 = 12000. Three of them make the 6 bytes per pixel.
  for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = 0xE0, pixels[i + 1] = 0x2E;  // 12000
  tifftest::TDir d;
  // Rows per strip (278) equals the height, so the single strip pushed below holds the whole
  // picture.
  d.Long(254, {0}).Long(256, {w}).Long(257, {h}).Short(258, {16, 16, 16}).Short(259, {1}).Short(262, {34892});
  d.Ascii(271, "Ombrix").Ascii(272, "Grey DNG").Short(277, {3}).Long(278, {h}).Short(284, {1});
  d.Bytes(50706, 1, std::string("\x01\x04\x00\x00", 4)).Ascii(50708, "Ombrix Grey").Long(50717, {65535});
  // The matrix has negative entries: the casts keep their two's complement bits, and the final 10
  // is TIFF's signed rational type.
  d.Rational(50721, {{32406, 10000}, {DWord(-15372), 10000}, {DWord(-4986), 10000}, {DWord(-9689), 10000},
                     {18758, 10000}, {415, 10000}, {557, 10000}, {DWord(-2040), 10000}, {10570, 10000}},
             10);
  d.Short(50778, {21}).Rational(50728, {{1, 1}, {1, 1}, {1, 1}});
  d.Strips.push_back(pixels);
  const std::vector<Byte> dng = tifftest::BuildTiff({d});
  {
    TFileStream f(Utf16ToUtf8(Dir.WPath("grey.dng")), fmCreate);
    f.WriteBuffer(dng.data(), Int64(dng.size()));
  }
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("grey.dng"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->FileType, zvfRAW);
  EXPECT_EQ(in.GetParams()->RAW_Camera, "Grey DNG");
  ASSERT_EQ(in.WorkBitmap()->Width(), 32);
  ASSERT_EQ(in.WorkBitmap()->Height(), 24);
  // Only the balance between channels is checked, with a tolerance of 15, not the brightness that
  // the conversion yields.
  const TRGB c = in.WorkBitmap()->GetPixelAsRGB(16, 12);
  EXPECT_LT(std::abs(c.r - c.b), 16);
  EXPECT_LT(std::abs(c.r - c.g), 16);
}
