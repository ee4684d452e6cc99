/*
 * Checks the texts that describe an image from its parameters: the format text, a registry
 * description followed by the variant in parentheses, and the size text, which joins the pixel
 * dimensions to a colour count. The fixture registers the formats and selects English before each
 * test, because the expected strings are English. The language sits in global settings shared
 * between tests, so a test that changes it sets it back.
 */
#include <gtest/gtest.h>

#include "zvformats.h"
#include "zvioparams.h"
#include "zvparamtexts.h"
#include "zvsettings.h"

namespace zvt_paramtexts_test {


struct ParamTexts : ::testing::Test {
  void SetUp() override {
    InitializeFileFormats();
    GetGlobalSettings()->WordsLanguage = 1;  // English
  }
  // An unregistered type gives "?", so the prefix check fails with a readable text instead of a
  // null dereference.
  static std::string Entry(TZVFileFormat Type) {
    const TZVFileFormatInfo* i = FindFileFormatInfo(Type);
    return i ? i->Description : "?";
  }
};

TEST_F(ParamTexts, FormatTextNamesTheEntryItsExtensionAndTheVariant) {
  struct Case {
    const char* Name;
    TZVFileFormat Type;
    void (*Set)(TIOParams&);
    std::string Tail;  // after the description
  } cases[] = {
      // The registry's default extension of TIFF is "tiff".
      {"TIFF LZW", zvfTIFF, [](TIOParams& p) { p.TIFF_Compression = 5; }, " (TIFF LZW)"},
      {"TIFF past the table", zvfTIFF, [](TIOParams& p) { p.TIFF_Compression = 11; }, " (TIFF)"},
      {"BMP OS/2", zvfBMP, [](TIOParams& p) { p.BMP_Version = 2; }, " (BMP OS/2 v1)"},
      {"JPEG other colour space", zvfJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = 0; }, " (JPEG)"},
      {"JPEG CMYK", zvfJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = 3; }, " (JPEG CMYK)"},
      {"GIF interlaced", zvfGIF, [](TIOParams& p) { p.GIF_Interlaced = true; }, " (GIF Interlaced)"},
      {"PNG plain", zvfPNG, [](TIOParams&) {}, " (PNG)"},
      {"PCX uncompressed", zvfPCX, [](TIOParams& p) { p.PCX_Compression = 0; }, " (PCX Uncompressed)"},
      {"Targa", zvfTGA, [](TIOParams& p) { p.TGA_Compressed = false; }, " (TARGA Uncompressed)"},
      {"RAW short camera", zvfRAW, [](TIOParams& p) { p.RAW_Camera = " Canon EOS 5D "; }, "(RAW Canon EOS 5D)"},
      {"RAW long camera", zvfRAW, [](TIOParams& p) { p.RAW_Camera = "A camera name too long"; }, "(RAW)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p(nullptr);
    p.FileType = c.Type;
    c.Set(p);
    const std::string text = DescribeFileFormat(p);
    // With start position 0, rfind can match only at the very beginning, so a result of 0 means
    // the text starts with the description and an opening parenthesis.
    ASSERT_EQ(text.rfind(Entry(c.Type) + " (", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - c.Tail.size()), c.Tail) << text;
  }
  TIOParams none(nullptr);
  none.FileType = zvfAVI;  // no registry entry
  EXPECT_EQ(DescribeFileFormat(none), "");
}

TEST_F(ParamTexts, SizeTextJoinsTheSizeAndTheColourCount) {
  struct Case {
    Integer W, H, Samples, Bits;
    const char* Want;
  } cases[] = {
      {640, 480, 3, 8, "640 x 480 pixels, 16M Colors"},
      {640, 480, 4, 8, "640 x 480 pixels, 16M Colors"},
      {10, 10, 1, 1, "10 x 10 pixels, 2 Colors"},
      {10, 10, 1, 16, "10 x 10 pixels, 65,536 Colors"},
      {10, 10, 3, 16, "10 x 10 pixels, 48 bit Colors"},
      {10, 10, 4, 16, "10 x 10 pixels, 64 bit Colors"},
      {0, 480, 1, 8, "256 Colors"},
      {10, 10, 0, 8, "10 x 10 pixels"},
  };
  // A zero width drops the pixel part and zero samples drop the colour part, each without leaving
  // a stray comma. One 16-bit sample gives 2^16 = 65,536 colours.
  for (const auto& c : cases) {
    TIOParams p(nullptr);
    p.FileWidth = c.W;
    p.FileHeight = c.H;
    p.SamplesPerPixel = c.Samples;
    p.BitsPerSample = c.Bits;
    EXPECT_EQ(DescribeImageSize(p), c.Want);
  }
  GetGlobalSettings()->WordsLanguage = 3;  // not English: the count in figures
  // 16777216 is 2^24, the count that the English text shortens to 16M.
  EXPECT_EQ(ColorCountText(16777216).find("16M"), std::string::npos);
  GetGlobalSettings()->WordsLanguage = 1;
}

}  // namespace zvt_paramtexts_test
