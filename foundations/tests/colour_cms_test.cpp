/*
 * Checks colour conversion at three levels: the plain CMYK formula, the parsing and transforms of
 * ICC profiles held in TZVICC, and the row converters that choose between the two. CMYK bytes are
 * inverted throughout, so 255 means no ink. The choice depends on global settings, a profile hook
 * and shared CMYK transforms; the fixture therefore starts each test with CMYK management off and
 * puts back the settings and hook afterwards. Tests of managed conversion use tolerances, while
 * those of the plain formula expect exact bytes.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <thread>
#include <vector>
#include "zvcms.h"
#include "zvcolors.h"
#include "zvicc.h"
#include "hyzvdefs.h"
#include "zvsettings.h"

#include "zvtest_rgb.h"

namespace zvt_colour_cms_test {


// Saves and restores the settings the conversions read.
class ColourManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* s = GetGlobalSettings();
    FSavedCmyk = s->CMYKColorManagement;
    FSavedApply = s->ApplyColorProfileOnLoad;
    s->CMYKColorManagement = false;
  }
  // Runs even when an ASSERT ends a test early, so changed settings do not leak into later tests.
  // The hook is cleared because it hands out pointers to profiles that live on a test's stack.
  void TearDown() override {
    auto* s = GetGlobalSettings();
    s->CMYKColorManagement = FSavedCmyk;
    s->ApplyColorProfileOnLoad = FSavedApply;
    ZVParamsProfilesHook = nullptr;
  }
  bool FSavedCmyk = true, FSavedApply = false;
};

namespace {

// Cyan goes in the lowest byte and black in the highest. The black byte is widened to DWord first,
// since shifting an int of 128 or more by 24 would reach the sign bit.
DWord PackCMYK(Byte c, Byte m, Byte y, Byte k) { return c | (m << 8) | (y << 16) | (DWord(k) << 24); }

// A profile image: header of Size bytes with the colour spaces and a tag table.
std::vector<Byte> FakeProfile(size_t Size, const char* Space, DWord TagCount) {
  // Everything not set below stays zero. The size checks let a caller ask for an image too short
  // for the colour spaces or the tag count without writing past its end.
  std::vector<Byte> p(Size, 0);
  if (Size >= 24) {
    std::memcpy(&p[16], Space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
  }
  if (Size >= 132) {
    // Profile numbers are stored with the high byte first, whatever the byte order of the machine.
    p[128] = Byte(TagCount >> 24); p[129] = Byte(TagCount >> 16); p[130] = Byte(TagCount >> 8); p[131] = Byte(TagCount);
  }
  return p;
}

// Writes one 12-byte table entry: signature, offset, size. Entries start at byte 132, so index 1
// lands at 144. Nothing is bounds-checked here: the image must hold at least 132 + 12 * (Index +
// 1) bytes. The offset and size themselves may be nonsense, which the damaged-profile test relies
// on.
void PutTag(std::vector<Byte>& p, int Index, const char* Sig, DWord Offset, DWord Size) {
  Byte* e = &p[132 + 12 * Index];
  std::memcpy(e, Sig, 4);
  for (int i = 0; i < 4; ++i) {
    e[4 + i] = Byte(Offset >> (24 - 8 * i));
    e[8 + i] = Byte(Size >> (24 - 8 * i));
  }
}
}  // namespace

TEST_F(ColourManagement, PlainCMYKConversions) {
  TRGB rgb;
  CMYKToRGB(PackCMYK(255, 255, 255, 255), rgb);
  EXPECT_EQ(rgb, MakeRGB(255, 255, 255));
  CMYKToRGB(PackCMYK(10, 200, 255, 0), rgb);
  EXPECT_EQ(rgb, MakeRGB(0, 0, 0));
  // Each channel is scaled by the black byte: 255 * 128 / 255 = 128 and 128 * 128 / 255 = 64 after
  // truncation.
  CMYKToRGB(PackCMYK(255, 128, 0, 128), rgb);
  EXPECT_EQ(rgb, MakeRGB(128, 64, 0));
  // For black the largest channel is zero and cannot serve as a divisor, so the expected inks are
  // fixed at 255 with K at 0.
  EXPECT_EQ(RGBToCMYK(0), PackCMYK(255, 255, 255, 0));
  EXPECT_EQ(RGBToCMYK(0xFF8000), PackCMYK(255, 128, 0, 255));
  // K is the largest channel, 0x40 = 64, and the others are scaled against it: 32 * 255 / 64 = 127
  // and 16 * 255 / 64 = 63, both truncated.
  EXPECT_EQ(RGBToCMYK(0x402010), PackCMYK(255, 127, 63, 64));

  const TRGB row[2] = {MakeRGB(255, 128, 0), MakeRGB(0, 0, 0)};
  Byte cmyk[8];
  RGBRowToCMYK(row, cmyk, 2);
  const Byte expected[8] = {255, 128, 0, 255, 255, 255, 255, 0};
  EXPECT_EQ(0, std::memcmp(cmyk, expected, 8));
}

TEST_F(ColourManagement, WeightedRowMovesTowardsTheConvertedColour) {
  const Byte cmyk[8] = {255, 255, 255, 255, 0, 0, 0, 0};  // white, black
  TRGB dest[2] = {MakeRGB(0, 10, 101), MakeRGB(255, 200, 1)};
  // Weights are fixed-point with 262144 as the whole, so 131072 is one half.
  const Integer weights[2] = {131072, 131072};
  CMYKRowToRGB(cmyk, dest, 2, weights);
  // Halfway, rounded towards minus infinity.
  EXPECT_EQ(dest[0], MakeRGB(127, 132, 178));
  // The falling direction shows the rounding: 255 plus half of -255 is 255 - 128 = 127, where
  // truncation towards zero would give 128.
  EXPECT_EQ(dest[1], MakeRGB(127, 100, 0));
  // A full weight replaces the pixel and a zero weight leaves it as it was.
  const Integer full[2] = {262144, 0};
  TRGB d2[2] = {MakeRGB(1, 2, 3), MakeRGB(4, 5, 6)};
  CMYKRowToRGB(cmyk, d2, 2, full);
  EXPECT_EQ(d2[0], MakeRGB(255, 255, 255));
  EXPECT_EQ(d2[1], MakeRGB(4, 5, 6));
}

TEST_F(ColourManagement, ConvertPixelRowKinds) {
  struct Case {
    Integer SourceKind, TargetKind;
    std::vector<Byte> Source, Expected;
  };
  // Target kind 1 is the memory layout of TRGB, blue first, so kind 0 with red first comes out
  // reversed. Kinds 6 and 7 hold 16-bit samples low byte first and kind 8 high byte first;
  // reduction to 8 bits keeps the high byte, so 0x1234 becomes 0x12. The second kind 9 entry fits
  // a luma and chroma reading with chroma centred on 128: zero chroma drives red and blue below 0,
  // where they are clamped, and lifts green to 135.
  const Case cases[] = {
      {0, 1, {1, 2, 3}, {3, 2, 1}},
      {1, 1, {1, 2, 3}, {1, 2, 3}},
      {1, 2, {0, 128, 255}, {255, 128, 0, 255}},
      {1, 5, {0, 0, 255}, {53}},
      {1, 6, {0, 0, 255}, {0, 53}},
      {1, 4, {0, 0, 0}, {0, 0, 0}},
      {2, 1, {255, 255, 255, 255}, {255, 255, 255}},
      {3, 1, {1, 2, 3}, {0xEE, 0xEE, 0xEE}},
      {4, 1, {0, 0, 0}, {0, 0, 0}},
      {5, 1, {77}, {77, 77, 77}},
      {6, 1, {0x34, 0x12}, {0x12, 0x12, 0x12}},
      {7, 1, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, {0x9A, 0x56, 0x12}},
      {8, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x9A, 0x56, 0x12}},
      {9, 1, {128, 128, 128}, {128, 128, 128}},
      {9, 1, {0, 0, 0}, {0, 135, 0}},
      {5, 2, {77}, {0xEE, 0xEE, 0xEE, 0xEE}},
      {1, 3, {1, 2, 3}, {0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    // The 0xEE filler shows whether anything was written: pairs with no conversion, such as 3 to 1
    // or 5 to 2, must leave it in place.
    std::vector<Byte> dest(c.Expected.size(), 0xEE);
    ConvertPixelRow(c.Source.data(), c.SourceKind, dest.data(), nullptr, 1, c.TargetKind);
    EXPECT_EQ(dest, c.Expected) << "kinds " << c.SourceKind << " -> " << c.TargetKind;
  }
}

TEST_F(ColourManagement, ConvertPixelRowWholeRowAndHook) {
  const Byte grey[3] = {10, 20, 30};
  TRGB out[3];
  ConvertPixelRow(grey, 5, out, nullptr, 3, 1);
  EXPECT_EQ(out[2], MakeRGB(30, 30, 30));
  TZVConvertPixelRowProc hook = DefaultConvertPixelRowHook();
  ASSERT_NE(hook, nullptr);
  auto* s = GetGlobalSettings();
  // The fixture does not save this hook, so the test restores it itself.
  const TZVConvertPixelRowProc saved = s->ConvertPixelRowHook;
  InstallColorManagementDefaults();
  EXPECT_EQ(s->ConvertPixelRowHook, hook);
  s->ConvertPixelRowHook = saved;
}

TEST_F(ColourManagement, BuiltInProfiles) {
  TZVICC srgb, adobe, cmyk;
  srgb.LoadSRGBProfile();
  adobe.LoadAdobeRgbProfile();
  cmyk.LoadCmykProfile();
  for (TZVICC* p : {&srgb, &adobe, &cmyk}) {
    EXPECT_TRUE(p->HasProfile());
    EXPECT_GT(p->RawSize(), 128);
    EXPECT_EQ(p->ConnectionSpace().size(), 4u);
  }
  EXPECT_EQ(srgb.ColorSpace(), "RGB ");
  EXPECT_EQ(adobe.ColorSpace(), "RGB ");
  EXPECT_EQ(cmyk.ColorSpace(), "CMYK");
  // Fails only when both texts are empty; one of them is enough.
  EXPECT_FALSE(srgb.DescText().empty() && srgb.CprtText().empty());

  TZVICC copy;
  copy.Assign(&adobe);
  EXPECT_TRUE(copy.HasProfile());
  EXPECT_EQ(copy.RawSize(), adobe.RawSize());
  EXPECT_EQ(0, std::memcmp(copy.RawData(), adobe.RawData(), adobe.RawSize()));
  // An Assign that cleared its target before copying would lose the profile here.
  copy.Assign(&copy);  // itself: unchanged
  EXPECT_EQ(copy.RawSize(), adobe.RawSize());
  EXPECT_TRUE(copy.HasProfile());
  TZVICC empty;
  copy.Assign(&empty);
  EXPECT_FALSE(copy.HasProfile());
  EXPECT_EQ(copy.RawSize(), 0);
  EXPECT_TRUE(copy.ColorSpace().empty());
}

TEST_F(ColourManagement, HeaderParsingOfDamagedProfiles) {
  TZVICC icc;
  std::vector<Byte> shortOne = FakeProfile(100, "RGB ", 0);
  // 100 bytes cannot hold the 128-byte header. The raw bytes are kept, yet the object reports no
  // profile and no colour space.
  icc.LoadFromBuffer(shortOne.data(), 100);
  EXPECT_EQ(icc.RawSize(), 100);
  EXPECT_FALSE(icc.HasProfile());
  EXPECT_TRUE(icc.ColorSpace().empty());
  EXPECT_TRUE(icc.MatchesColorFormat(2));  // no colour space: anything fits

  // 5000 entries would need 60000 bytes of table in a 400-byte image. The tags are then ignored,
  // even the well-formed first one, while the colour spaces from the header are still read.
  std::vector<Byte> many = FakeProfile(400, "CMYK", 5000);
  PutTag(many, 0, "desc", 200, 40);
  std::memcpy(&many[212], "ignored", 8);
  icc.LoadFromBuffer(many.data(), many.size());
  EXPECT_EQ(icc.ColorSpace(), "CMYK");
  EXPECT_EQ(icc.ConnectionSpace(), "XYZ ");
  EXPECT_TRUE(icc.DescText().empty());

  std::vector<Byte> tags = FakeProfile(400, "RGB ", 3);
  PutTag(tags, 0, "cprt", 200, 30);
  std::memcpy(&tags[208], "Free", 5);
  // The offset plus 40 also exceeds the signed 32-bit range, so a range check that added them in
  // that type would overflow.
  PutTag(tags, 1, "desc", 0x7FFFFFF0, 40);  // beyond the profile: parsing stops here
  PutTag(tags, 2, "desc", 300, 40);
  std::memcpy(&tags[312], "never read", 11);
  icc.LoadFromBuffer(tags.data(), tags.size());
  EXPECT_EQ(icc.CprtText(), "Free");
  EXPECT_TRUE(icc.DescText().empty());

  std::vector<Byte> unterminated = FakeProfile(300, "RGB ", 1);
  PutTag(unterminated, 0, "desc", 280, 20);
  // The text fills bytes 292 to 299, the last of the image. It must be dropped, since looking
  // further for a terminator would read outside the buffer.
  std::memset(&unterminated[292], 'x', 8);  // runs to the end without a terminator
  icc.LoadFromBuffer(unterminated.data(), unterminated.size());
  EXPECT_TRUE(icc.DescText().empty());

  const Integer codes[] = {1, 2, 12};
  const bool rgbFits[] = {true, false, false};
  // Reloads the RGB image, so code 1 fits and codes 2 and 12 do not.
  icc.LoadFromBuffer(tags.data(), tags.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(icc.MatchesColorFormat(codes[i]), rgbFits[i]) << codes[i];
  icc.Clear();
  EXPECT_EQ(icc.RawSize(), 0);
  EXPECT_TRUE(icc.CprtText().empty());
}

TEST_F(ColourManagement, TransformsAreCachedByFormatAndMarkTheProfileApplied) {
  TZVICC srgb, dest, cmyk;
  srgb.LoadSRGBProfile();
  dest.LoadSRGBProfile();
  cmyk.LoadCmykProfile();
  const TRGB in[2] = {MakeRGB(255, 255, 255), MakeRGB(10, 100, 200)};
  TRGB out[2];
  ASSERT_TRUE(srgb.TransformPixels(&dest, 1, 2, out, in, 1));
  EXPECT_TRUE(srgb.HasTransform());
  // Source and destination are the same profile, so the colours should survive apart from a
  // rounding step of one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(out[i].r, in[i].r, 1);
    EXPECT_NEAR(out[i].g, in[i].g, 1);
    EXPECT_NEAR(out[i].b, in[i].b, 1);
  }
  // Another output code replaces the transform; the CMYK destination needs a CMYK profile.
  Byte inks[8];
  // The RGB destination does not suit output code 2. The call fails, and the transform cached for
  // code 1 is gone as well.
  EXPECT_FALSE(srgb.TransformPixels(&dest, 1, 2, inks, in, 2));
  EXPECT_FALSE(srgb.HasTransform());
  TZVICC rgbToCmyk;
  rgbToCmyk.LoadSRGBProfile();
  ASSERT_TRUE(rgbToCmyk.TransformPixels(&cmyk, 1, 2, inks, in, 2));
  for (int c = 0; c < 4; ++c) EXPECT_GE(inks[c], 250) << "white needs no ink, channel " << c;
  // Converting pixels does not mark the profile as applied; releasing the transform does, and
  // loading a profile resets the mark.
  EXPECT_FALSE(rgbToCmyk.TransformApplied());
  rgbToCmyk.FreeTransform();
  EXPECT_TRUE(rgbToCmyk.TransformApplied());
  rgbToCmyk.LoadSRGBProfile();
  EXPECT_FALSE(rgbToCmyk.TransformApplied());

  TZVICC none;
  EXPECT_FALSE(none.TransformPixels(&dest, 1, 1, out, in, 1));
  EXPECT_FALSE(srgb.TransformPixels(&none, 1, 1, out, in, 1));
}

TEST_F(ColourManagement, ManagedCMYKThroughTheBuiltInProfiles) {
  // Drops shared transforms left by earlier use, so the initialisation below is really exercised.
  FreeCMYKTransforms();
  GetGlobalSettings()->CMYKColorManagement = true;
  ASSERT_TRUE(InitCMYKTransforms());
  ASSERT_NE(GlobalCMYKProfile(), nullptr);
  TRGB rgb;
  CMYKToRGB(PackCMYK(255, 255, 255, 255), rgb);
  // Profile conversion is not exact, so white only has to come out close to 255.
  EXPECT_GE(std::min({rgb.r, rgb.g, rgb.b}), 245) << rgb;
  CMYKToRGB(PackCMYK(0, 255, 255, 255), rgb);  // full cyan
  EXPECT_LT(rgb.r, 100) << rgb;
  EXPECT_GT(rgb.b, 150) << rgb;
  const DWord white = RGBToCMYK(0xFFFFFF);
  EXPECT_GE(white & 0xFF, 250u);
  EXPECT_GE(white >> 24, 250u);

  // Several threads convert at once, the first of them creating the global transforms.
  FreeCMYKTransforms();
  std::vector<Byte> row(4 * 64);
  // 37 is odd, so the 256 products modulo 256 are all different and the row contains each byte
  // value once.
  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte(i * 37);
  // Sized before the threads start: each thread writes its own inner vector and none of them is
  // moved meanwhile. The joins below must finish before the results are compared.
  std::vector<std::vector<TRGB>> results(4, std::vector<TRGB>(64));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { CMYKRowToRGB(row.data(), results[t].data(), 64, nullptr); });
  for (auto& t : threads) t.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(results[t], results[0]);

  GetGlobalSettings()->CMYKColorManagement = false;
  std::vector<TRGB> plain(64);
  CMYKRowToRGB(row.data(), plain.data(), 64, nullptr);
  // Shows that the threads used the managed path; equal results among themselves would also come
  // from the plain formula.
  EXPECT_NE(plain, results[0]);
}

namespace {
// Borrowed pointers for the hook, set to profiles local to a test and valid only while that test
// runs.
TZVICC* gTestInput = nullptr;
TZVICC* gTestDefault = nullptr;
void TestProfilesHook(TIOParams*, TZVParamsProfiles& p) {
  p.Input = gTestInput;
  p.Default = gTestDefault;
}
}  // namespace

TEST_F(ColourManagement, ConvertPixelRowAppliesTheImageProfileWhenAsked) {
  TZVICC adobe, srgb;
  adobe.LoadAdobeRgbProfile();
  srgb.LoadSRGBProfile();
  gTestInput = &adobe;
  gTestDefault = &srgb;
  ZVParamsProfilesHook = TestProfilesHook;
  auto* params = reinterpret_cast<TIOParams*>(&adobe);  // only passed through to the hook
  const Byte src[3] = {40, 160, 90};  // red first
  TRGB out;
  GetGlobalSettings()->ApplyColorProfileOnLoad = false;
  // With the setting off the profile is ignored and the bytes are merely reordered from kind 0 to
  // TRGB.
  ConvertPixelRow(src, 0, &out, params, 1, 1);
  EXPECT_EQ(out, MakeRGB(40, 160, 90));

  GetGlobalSettings()->ApplyColorProfileOnLoad = true;
  ConvertPixelRow(src, 0, &out, params, 1, 1);
  EXPECT_NE(out, MakeRGB(40, 160, 90));
  EXPECT_NEAR(out.g, 160, 25);

  // A profile already applied to the pixels, or one that does not fit the samples, is skipped.
  adobe.FreeTransform();
  ConvertPixelRow(src, 0, &out, params, 1, 1);
  EXPECT_EQ(out, MakeRGB(40, 160, 90));
  const Byte g = 77;
  // Loading again clears the applied mark, so the grey sample below is skipped purely because one
  // channel does not fit an RGB profile.
  adobe.LoadAdobeRgbProfile();
  ConvertPixelRow(&g, 5, &out, params, 1, 1);
  EXPECT_EQ(out, MakeRGB(77, 77, 77));
}

TEST_F(ColourManagement, RowThroughAnImageProfileAndItsDisplayTransform) {
  TZVICC imageProfile, display;
  imageProfile.LoadCmykProfile();
  display.LoadSRGBProfile();
  const Byte inks[8] = {255, 255, 255, 255, 0, 255, 255, 255};  // no ink, full cyan
  TRGB row[2];
  // Not prepared: the plain formula.
  CMYKRowToRGBManaged(inks, row, 2, &imageProfile, nullptr);
  EXPECT_EQ(row[1], MakeRGB(0, 255, 255));
  // Prepares inks (code 2) to TRGB (code 1) ahead of time; the managed row call takes no display
  // profile and depends on this step.
  ASSERT_TRUE(imageProfile.PrepareTransform(&display, 2, 1));
  CMYKRowToRGBManaged(inks, row, 2, &imageProfile, nullptr);
  EXPECT_GE(std::min({row[0].r, row[0].g, row[0].b}), 245) << row[0];
  EXPECT_LT(row[1].r, 100) << row[1];
  const TRGB managedCyan = row[1];
  // Weighted: halfway from black.
  TRGB half[2] = {MakeRGB(0, 0, 0), MakeRGB(0, 0, 0)};
  const Integer weights[2] = {131072, 0};
  CMYKRowToRGBManaged(inks, half, 2, &imageProfile, weights);
  // Starting from black, half the weight gives half the managed value, truncated. The second pixel
  // has weight zero and stays black.
  EXPECT_EQ(half[0].r, row[0].r / 2);
  EXPECT_EQ(half[1], MakeRGB(0, 0, 0));
  // Asking without a destination for other codes leaves the prepared transform alone.
  Byte grey;
  // With a null destination no replacement can be built, so the cached transform must survive,
  // unlike the failed call with a real destination in the caching test. The final conversion
  // confirms that it still works.
  EXPECT_FALSE(imageProfile.TransformPixels(nullptr, 2, 1, &grey, inks, 5));
  EXPECT_TRUE(imageProfile.HasTransform());
  EXPECT_FALSE(imageProfile.TransformApplied());
  CMYKRowToRGBManaged(inks, row, 2, &imageProfile, nullptr);
  EXPECT_EQ(row[1], managedCyan);
}

TEST_F(ColourManagement, OversizedProfileIsRefused) {
  TZVICC icc;
  const Byte tiny[4] = {0, 0, 0, 0};
  // Only four bytes stand behind the claimed 2^40, so the size has to be rejected before any data
  // is copied. The object stays empty after the exception.
  EXPECT_THROW(icc.LoadFromBuffer(tiny, Int64(1) << 40), EZVException);
  EXPECT_EQ(icc.RawSize(), 0);
}

}  // namespace zvt_colour_cms_test
