/*
 * Tests the ICC profile class from three sides: storing profiles in streams, reading header fields
 * and tag texts from raw bytes, and converting pixels. Profiles come from the built-in sRGB and
 * CMYK loaders, from Little CMS, or from a byte array put together by hand. The stream tests write
 * a profile, rewind and load it into a second object, since loading starts at the current
 * position. The pixel tests need a profile on both the source and the destination side.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <cstring>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvicc.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace zvt_colour_icc_test {

namespace {
std::vector<Byte> Contents(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// The first save call has no buffer and only reports the size; the second one fills the buffer of
// that size.
std::vector<Byte> LabProfileBytes() {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(lab, nullptr, &size);
  std::vector<Byte> bytes(size);
  cmsSaveProfileToMem(lab, bytes.data(), &size);
  cmsCloseProfile(lab);
  return bytes;
}

// ICC profiles store their numbers with the high byte first.
void PutBE32(std::vector<Byte>& B, size_t At, DWord V) { ZVStoreBE32(B.data() + At, V); }
}  // namespace

TEST(ColourICC, StreamFormsRoundTripAndRefuseBadLengths) {
  TZVICC srgb;
  srgb.LoadSRGBProfile();
  TMemoryStream s;
  srgb.SaveToStream(&s, false);
  ASSERT_EQ(s.Size(), 4 + srgb.RawSize());
  const std::vector<Byte> bytes = Contents(s);
  // The length prefix is little-endian and does not count its own four bytes.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24), srgb.RawSize());
  s.SetPosition(0);
  TZVICC back;
  back.LoadFromStream(&s, false);
  EXPECT_EQ(back.RawSize(), srgb.RawSize());
  EXPECT_TRUE(back.HasProfile());
  EXPECT_EQ(back.ColorSpace(), "RGB ");

  // Raw: the rest of the stream from its position.
  TMemoryStream r;
  // Two foreign bytes in front show that raw loading begins at the stream position and not at the
  // start.
  r.WriteBuffer("xx", 2);
  srgb.SaveToStream(&r, true);
  r.SetPosition(2);
  TZVICC raw;
  raw.LoadFromStream(&r, true);
  EXPECT_EQ(raw.RawSize(), srgb.RawSize());
  EXPECT_EQ(std::memcmp(raw.RawData(), srgb.RawData(), srgb.RawSize()), 0);

  // 5000 promises more than the 100 bytes that follow, and 0x80000000 is negative when read as a
  // signed 32-bit length.
  for (DWord length : {DWord(5000), DWord(0x80000000u)}) {
    TMemoryStream t;
    const Byte head[4] = {Byte(length), Byte(length >> 8), Byte(length >> 16), Byte(length >> 24)};
    t.WriteBuffer(head, 4);
    t.WriteBuffer(srgb.RawData(), 100);
    t.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(&t, false), EZVException);
    // A failed load also drops the profile that the object held before.
    EXPECT_EQ(back.RawSize(), 0);
  }
  TZVICC empty;
  TMemoryStream e;
  empty.SaveToStream(&e, false);
  EXPECT_EQ(Contents(e), (std::vector<Byte>{0, 0, 0, 0}));
}

TEST(ColourICC, TagTextsAreReadWithinTheProfile) {
  // A header, one "desc" tag whose text runs to the end of the profile without a terminator,
  // and a "cprt" tag with a terminated text.
  std::vector<Byte> p(200, 0);
  std::memcpy(&p[16], "RGB XYZ ", 8);
  // The tag count is at 128, followed by 12-byte entries of signature, offset and size.
  PutBE32(p, 128, 2);
  std::memcpy(&p[132], "cprt", 4);
  // The text of this tag starts 8 bytes into its data, at 160 + 8 = 168.
  PutBE32(p, 136, 160);
  PutBE32(p, 140, 16);
  std::memcpy(&p[144], "desc", 4);
  // 180 + 20 = 200 is the exact end of the profile. The text starts at 180 + 12 = 192, and its
  // eight letters fill the rest, so a search for the terminator would leave the buffer.
  PutBE32(p, 148, 180);
  PutBE32(p, 152, 20);
  std::memcpy(&p[168], "(c) x", 5);
  std::memset(&p[192], 'A', 8);
  TZVICC icc;
  icc.LoadFromBuffer(p.data(), static_cast<Int64>(p.size()));
  EXPECT_EQ(icc.ColorSpace(), "RGB ");
  EXPECT_EQ(icc.ConnectionSpace(), "XYZ ");
  EXPECT_EQ(icc.CprtText(), "(c) x");
  EXPECT_EQ(icc.DescText(), "");
}

TEST(ColourICC, LabExtremesSurviveATransform) {
  const std::vector<Byte> labBytes = LabProfileBytes();
  TZVICC lab, dest;
  lab.LoadFromBuffer(labBytes.data(), static_cast<Int64>(labBytes.size()));
  dest.LoadFromBuffer(labBytes.data(), static_cast<Int64>(labBytes.size()));
  ASSERT_TRUE(lab.HasProfile());
  // Two pixels of L, a and b, where a and b are signed bytes at the ends of their range and around
  // zero.
  const std::vector<Byte> in = {50, Byte(-128), 127, 100, 0, Byte(-1)};
  std::vector<Byte> out(6, 0);
  ASSERT_TRUE(lab.TransformPixels(&dest, 4, 2, out.data(), in.data(), 4));
  EXPECT_EQ(static_cast<ShortInt>(out[1]), -128);
  EXPECT_EQ(static_cast<ShortInt>(out[2]), 127);
  EXPECT_EQ(static_cast<ShortInt>(out[4]), 0);
  EXPECT_EQ(static_cast<ShortInt>(out[5]), -1);
}

TEST(ColourICC, TransformBitmapConvertsIntoTheTargetFormat) {
  TZVICC srgb, cmyk;
  srgb.LoadSRGBProfile();
  cmyk.LoadCmykProfile();
  TZVBitmap bmp(2, 1, zv24RGB);
  bmp.SetPixel24(0, 0, TRGB{255, 255, 255});
  bmp.SetPixel24(1, 0, TRGB{0, 0, 0});
  bmp.GetAlphaChannel()->SetPixel8(1, 0, 7);
  ASSERT_TRUE(srgb.TransformBitmap(&bmp, zvCMYK, &cmyk));
  EXPECT_TRUE(srgb.TransformApplied());
  // The conversion leaves no transform behind in the object, although it reports that one was
  // applied.
  EXPECT_FALSE(srgb.HasTransform());
  ASSERT_EQ(bmp.PixelFormat(), zvCMYK);
  ASSERT_EQ(bmp.Width(), 2);
  const Byte* row = static_cast<const Byte*>(bmp.Scanline(0));
  // Stored as 255 minus the ink: white has (almost) none, black a lot of the last channel.
  for (int c = 0; c < 4; ++c) EXPECT_GE(row[c], 250) << c;
  // Byte 7 is the fourth channel of the second, black pixel.
  EXPECT_LT(row[4 + 3], 100);
  EXPECT_EQ(bmp.GetAlpha(1, 0), 7);

  // Formats without a colour format code are refused and leave the image as it was.
  TZVBitmap pal(1, 1, zv8p);
  EXPECT_FALSE(srgb.TransformBitmap(&pal, zv24RGB, &cmyk));
  EXPECT_EQ(pal.PixelFormat(), zv8p);
  TZVBitmap rgb(1, 1, zv24RGB);
  EXPECT_FALSE(srgb.TransformBitmap(&rgb, zv32RGBA, &cmyk));
  TZVICC none;
  EXPECT_FALSE(none.TransformBitmap(&rgb, zvCMYK, &cmyk));
  EXPECT_EQ(rgb.PixelFormat(), zv24RGB);
}

}  // namespace zvt_colour_icc_test
