/*
 * Checks the small helpers for TIFF type sizes, byte order, stream alignment, text lines and EXIF
 * orientation. Orientation works through a global table of operations and a global flip hook. The
 * tests put recorders there that append a letter to gOps for each call instead of touching pixels,
 * and afterwards put the saved values back, because other tests depend on them.
 */
#include <gtest/gtest.h>
#include <string>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvstreamhelpers.h"
#include "zvxBitmaps.h"
#include "zvxCopy.h"

namespace zvt_streamhelpers_test {

TEST(StreamHelpers, TiffTypeSizes) {
  // The index is the type code: 3 (SHORT) takes 2 bytes and 5 (RATIONAL) takes 8. Codes 0, 19 and
  // -1 have no size and give 0.
  const Word expected[20] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8, 0};
  for (Integer t = 0; t < 20; ++t) EXPECT_EQ(GetTIFFTypeSize(t), expected[t]) << t;
  EXPECT_EQ(GetTIFFTypeSize(-1), 0);
}

TEST(StreamHelpers, SwapsReverseBytesOnlyWhenAsked) {
  EXPECT_EQ(SwapWordIf(0x1234, true), 0x3412);
  EXPECT_EQ(SwapWordIf(0x1234, false), 0x1234);
  EXPECT_EQ(SwapLongIf(0x11223344u, true), 0x44332211u);
  EXPECT_EQ(SwapLongIf(0x11223344u, false), 0x11223344u);
  // The low half is passed before the high half. A swap reverses all eight bytes, so the halves
  // trade places as well.
  EXPECT_EQ(SwapInt64If(false, 0x55667788u, 0x11223344u), 0x1122334455667788ull);
  EXPECT_EQ(SwapInt64If(true, 0x55667788u, 0x11223344u), 0x8877665544332211ull);
  EXPECT_EQ(ChooseInt(true, 1, 2), 1);
  EXPECT_EQ(ChooseReal(false, 1.5, 2.5), 2.5);
}

TEST(StreamHelpers, OrderedReadsAndTruncation) {
  TMemoryStream s;
  const Byte data[] = {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA};
  s.WriteBuffer(data, sizeof data);
  s.SetPosition(0);
  // False reads the low byte first, true the high byte first. The three reads use 2 + 4 + 8 = 14
  // of the 15 bytes, so the last word finds one byte and must raise.
  EXPECT_EQ(ReadWordOrdered(&s, false), 0x0201);
  EXPECT_EQ(ReadLongOrdered(&s, true), 0x01020304u);
  EXPECT_EQ(ReadInt64Ordered(&s, true), 0x0102030405060708ull);
  EXPECT_THROW(ReadWordOrdered(&s, false), EReadError);
}

TEST(StreamHelpers, WordAlignAndTextLines) {
  TMemoryStream s;
  bool err = false;
  EXPECT_EQ(WordAlignStream(&s, err), 0);
  WriteTextLine(&s, "abc");
  EXPECT_EQ(s.Size(), 5);
  // The position after "abc" and its CR LF is 5, so one zero byte is added and the new position 6
  // comes back.
  EXPECT_EQ(WordAlignStream(&s, err), 6);
  EXPECT_FALSE(err);
  ASSERT_EQ(s.Size(), 6);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 5), "abc\r\n");
  EXPECT_EQ(p[5], 0);
}

namespace {
// A stream that accepts no bytes.
class TFullStream : public TStream {
 public:
  Int64 Read(void*, Int64) override { return 0; }
  Int64 Write(const void*, Int64) override { return 0; }
  // The reported position is always 3, an odd one, so alignment has to try to write a byte.
  Int64 Seek(Int64, TSeekOrigin) override { return 3; }
};
}  // namespace

TEST(StreamHelpers, WordAlignReportsAShortWrite) {
  TFullStream s;
  bool err = false;
  // The result counts the padding byte even though it was not written, so only the error flag
  // tells the caller of the failure.
  EXPECT_EQ(WordAlignStream(&s, err), 4);
  EXPECT_TRUE(err);
}

TEST(StreamHelpers, OrientationWithoutInstalledOperationsRaises) {
  // Orientation 1 and unknown codes need nothing.
  ApplyExifOrientation(nullptr, 1);
  ApplyExifOrientation(nullptr, 9);
  // Code 6 needs a rotation. The test relies on no rotation being installed at this point.
  EXPECT_THROW(ApplyExifOrientation(nullptr, 6), EZVException);
}

namespace {
std::string gOps;
void RecordFlip(TZVBitmap*, Integer Direction) { gOps += Direction == 0 ? "H" : "V"; }
void RecordRotate(TZVBitmap*, bool Antialias, TRGB Background, double Angle) {
  EXPECT_FALSE(Antialias);
  EXPECT_EQ(Background, MakeRGB(0, 0, 0));
  gOps += Angle > 0 ? "L" : "R";
}
}  // namespace

TEST(StreamHelpers, OrientationRunsTheOperationsOfEachCode) {
  TZVOrientationOps saved = GetOrientationOps();
  GetOrientationOps().FlipBitmap = RecordFlip;
  GetOrientationOps().RotateShearRGB = RecordRotate;
  // The index is the orientation code and the letters stand in call order. Code 5 rotates and then
  // flips, while code 3 is done with two flips and no rotation.
  const char* expected[10] = {"", "", "H", "VH", "V", "RH", "R", "LH", "L", ""};
  for (Integer o = 0; o < 10; ++o) {
    gOps.clear();
    ApplyExifOrientation(nullptr, o);
    EXPECT_EQ(gOps, expected[o]) << o;
  }
  GetOrientationOps() = saved;
}

TEST(StreamHelpers, OrientationFlipsThroughTheContainersKernel) {
  // With no flip of its own installed, the container's flip and its installed kernel serve.
  const TZVFlipProc saved = ZVFlipHook;
  gOps.clear();
  ZVFlipHook = RecordFlip;
  TZVBitmap b(2, 1, zv24RGB);
  // A real bitmap is needed here, unlike in the tests above, because the flip goes through the
  // container before it reaches the hook.
  ApplyExifOrientation(&b, 3);
  ZVFlipHook = saved;
  EXPECT_EQ(gOps, "VH");
}

}  // namespace zvt_streamhelpers_test
