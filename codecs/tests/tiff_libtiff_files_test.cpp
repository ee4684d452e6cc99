// Files from libtiff's test suite (codecs/tests/data/libtiff, origin in its README) read to the
// pictures libtiff gives for them: old-style LZW, a Group 4 page whose rows begin with runs of
// no length, and old-style JPEG with its tables in tags (one tile, and one strip).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include "Classes.h"
#include "hyzvdefs.h"
#include "tiff_test_support.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvmask.h"
#include "zvpixels.h"
#include "zvpng.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace zvt_tiff_libtiff_files_test {

namespace {

const std::string kDir = std::string(ZV_TEST_DATA_DIR) + "/libtiff/";

// Outcome of one read. The abort flag and the failure text are copied in here because the flag the
// reader works with is local to ReadTiff and gone when the test looks.
struct TRead {
  TZVBitmap Bitmap;
  TIOParams Params;
  bool Aborted = false;
  std::string Failure;
};

void ReadTiff(const std::string& Name, TRead& R) {
  TMemoryStream m;
  m.LoadFromFile(kDir + Name);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  // Cleared before the read so that the text taken afterwards belongs to this file and not to an
  // earlier one.
  ZVClearReason();
  ReadTIFFStream(&R.Bitmap, &m, pages, &R.Params, progress, mask);
  R.Aborted = abort;
  R.Failure = ZVTakeReason();
}

// A failed assertion here returns from this helper only, not from the test that called it, so
// callers still have to check the bitmap.
void ReadPng(const std::string& Name, TZVBitmap& B) {
  TMemoryStream m;
  m.LoadFromFile(kDir + Name);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  TIOParams p;
  ReadPNGStream(&m, &B, &p, false, progress);
  ASSERT_FALSE(abort) << Name;
}

struct TCase {
  const char* Tiff;
  const char* Png;
  Integer Tolerance;  // JPEG decoders may round one level apart
};

// Every pixel is compared before anything is reported, so one message gives the count, the largest
// difference and the first bad row.
TEST(TiffLibtiffFiles, ReadAsLibtiffShowsThem) {
  const TCase cases[] = {
      {"quad-lzw-compat-20strips.tiff", "quad-lzw-compat-20strips.png", 0},
      {"testfax4.tiff", "testfax4.png", 0},
      {"ojpeg_zackthecat_subsamp22_single_strip.tiff", "ojpeg_zackthecat_subsamp22_single_strip.png", 1},
      {"ojpeg_single_strip_no_rowsperstrip.tiff", "ojpeg_zackthecat_subsamp22_single_strip.png", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tiff);
    TRead r;
    ReadTiff(c.Tiff, r);
    ASSERT_FALSE(r.Aborted) << r.Failure;
    TZVBitmap want;
    ReadPng(c.Png, want);
    // Two empty bitmaps would have equal sizes and no pixels to compare, and the case would pass
    // without testing anything.
    ASSERT_GT(want.Width(), 0);
    ASSERT_EQ(r.Bitmap.Width(), want.Width());
    ASSERT_EQ(r.Bitmap.Height(), want.Height());
    Int64 differ = 0;
    Integer worst = 0, firstRow = -1;
    for (Integer y = 0; y < want.Height(); ++y)
      for (Integer x = 0; x < want.Width(); ++x) {
        const TRGB a = r.Bitmap.GetPixelAsRGB(x, y), b = want.GetPixelAsRGB(x, y);
        // The worst of the three channels decides: (10, 20, 30) against (11, 20, 28) gives 2,
        // which counts as different at tolerance 1.
        const Integer d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        if (d > c.Tolerance) {
          ++differ;
          if (firstRow < 0) firstRow = y;
        }
        worst = std::max(worst, d);
      }
    EXPECT_EQ(differ, 0) << "largest difference " << worst << ", first in row " << firstRow;
  }
}

// The old-style LZW page with its strips' bits reversed and FillOrder 2: the strips are still
// recognised as old-style (after the reversal, as libtiff looks at them) and read the same.
TEST(TiffLibtiffFiles, OldStyleLzwReadsAtFillOrderTwo) {
  TMemoryStream m;
  m.LoadFromFile(kDir + "quad-lzw-compat-20strips.tiff");
  const Byte* f = static_cast<const Byte*>(m.Memory());
  // Big-endian number of Size bytes, first byte highest: 01 11 gives 273.
  auto be = [&](Int64 At, Integer Size) {
    DWord v = 0;
    for (Integer k = 0; k < Size; ++k) v = v << 8 | f[At + k];
    return v;
  };
  ASSERT_EQ(be(0, 2), 0x4D4Du);  // big-endian, as libtiff wrote it
  const Int64 ifd = be(4, 4);
  std::vector<DWord> offsets, counts;
  for (DWord e = 0; e < be(ifd, 2); ++e) {
    // A directory is a 2-byte entry count followed by 12-byte entries, so entry 3 starts at ifd +
    // 38. Within an entry the tag is at 0, the count at 4 and the value or its offset at 8.
    const Int64 at = ifd + 2 + 12 * Int64(e);
    const DWord tag = be(at, 2), n = be(at + 4, 4), list = be(at + 8, 4);
    // Strip offsets (273) and strip byte counts (279). Both lists are read as 4-byte numbers
    // stored outside the entry, and the same index in each describes one strip.
    if (tag == 273 || tag == 279)
      for (DWord k = 0; k < n; ++k) (tag == 273 ? offsets : counts).push_back(be(list + 4 * k, 4));
  }
  ASSERT_EQ(offsets.size(), 20u);
  ASSERT_EQ(counts.size(), 20u);
  tifftest::TDir d;
  // These tags repeat the source page's layout by hand: 100 rows at 5 per strip make the 20 strips
  // asserted above.
  d.Long(256, {512}).Long(257, {100}).Short(258, {8, 8, 8}).Short(259, {5}).Short(262, {2}).Short(277, {3});
  d.Long(278, {5}).Short(266, {2});
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::vector<Byte> strip(f + offsets[i], f + offsets[i] + counts[i]);
    // Works on a copy of the strip, so the loaded file stays as it was.
    for (Byte& b : strip) ReverseBitsInByte(b);
    d.Strips.push_back(std::move(strip));
  }
  const std::vector<Byte> file = tifftest::BuildTiff({d});
  TMemoryStream in;
  in.WriteBuffer(file.data(), Int64(file.size()));
  // Writing leaves the position at the end of the stream.
  in.SetPosition(0);
  TRead r;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(&r.Bitmap, &in, pages, &r.Params, progress, mask);
  ASSERT_FALSE(abort);
  TZVBitmap want;
  ReadPng("quad-lzw-compat-20strips.png", want);
  ASSERT_EQ(r.Bitmap.Width(), want.Width());
  ASSERT_EQ(r.Bitmap.Height(), want.Height());
  // LZW loses nothing, so the pixels must match exactly, and the first mismatch ends the test.
  for (Integer y = 0; y < want.Height(); ++y)
    for (Integer x = 0; x < want.Width(); ++x)
      ASSERT_EQ(r.Bitmap.GetPixelAsRGB(x, y), want.GetPixelAsRGB(x, y)) << x << ", " << y;
}

}  // namespace

}  // namespace zvt_tiff_libtiff_files_test
