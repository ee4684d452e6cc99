// The shared pieces of the codecs: working copies.
#include <gtest/gtest.h>
#include <cstring>
#include "zvcodecframe.h"
#include "zvxBitmaps.h"

namespace zvt_codecframe_test {

namespace {

// Each copy is converted back to 24 bits, so one byte comparison serves both formats and the
// 48-bit trip must lose nothing.
TEST(CodecFrame, AConvertedCopyHoldsTheSourcesPixelsAlsoInItsOwnFormat) {
  TZVBitmap src(4, 3, zv24RGB);
  for (Integer y = 0; y < 3; ++y) {
    Byte* row = static_cast<Byte*>(src.Scanline(y));
    // Rows hold 1 to 12, 21 to 32 and 41 to 52; no byte repeats, so a swapped channel or row
    // shows.
    for (Integer i = 0; i < 12; ++i) row[i] = Byte(20 * y + i + 1);
  }
  TZVProgressRecord progress;
  for (TZVPixelFormat f : {zv24RGB, zvRGB48}) {
    SCOPED_TRACE(Integer(f));
    auto copy = ZVConvertedCopy(src, f, progress, "test");
    ASSERT_EQ(copy->GetPixelFormat(), f);
    auto back = ZVConvertedCopy(*copy, zv24RGB, progress, "test");
    // Only the 4 * 3 pixel bytes count, not any row padding.
    for (Integer y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(back->constScanLine(y), src.constScanLine(y), 12), 0) << y;
  }
}

}  // namespace

}  // namespace zvt_codecframe_test
