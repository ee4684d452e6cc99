// Small hostile files that claim a huge count over a tiny body: each reader refuses them with a
// clear error before anything large is allocated.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "../../platform/core/tests/largest_allocation.h"
#include "codec_io_support.h"
#include "dicom_support.h"
#include "zvico.h"
#include "zvmask.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_hostile_sizes_test {

namespace {
using namespace codecio;

// Builds tiny PSD, ICO and DICOM byte streams whose headers promise far more than their bodies
// hold, then runs each through its reader. One table pairs every stream with a reader call and the
// error text expected from it. A single loop checks that the read raises and aborts with that
// text, and that no big block was requested on the way.
void BE(std::vector<Byte>& B, UInt64 V, Integer Bytes) {
  for (Integer i = Bytes - 1; i >= 0; --i) B.push_back(Byte(V >> (8 * i)));
}

// A 1 x 1 RGB document whose layer section claims 32767 layers in 10 bytes.
std::vector<Byte> PsdWithLayerCount(Integer Count) {
  std::vector<Byte> d = {'8', 'B', 'P', 'S'};
  BE(d, 1, 2), BE(d, 0, 6), BE(d, 3, 2), BE(d, 1, 4), BE(d, 1, 4), BE(d, 8, 2), BE(d, 3, 2);
  BE(d, 0, 4), BE(d, 0, 4);  // colour mode data, image resources
  // Nested lengths, outermost first: 16 covers the inner length field (4), the count (2) and the
  // 10 filler bytes; 12 covers the last two. They must agree, so that only the count is wrong.
  BE(d, 4 + 2 + 10, 4), BE(d, 2 + 10, 4), BE(d, UInt64(Count), 2);
  d.insert(d.end(), 10, 0);
  return d;
}

// A 65535 x 65535 bilevel run-length frame of one short fragment.
std::vector<Byte> DicomHugeBilevelRLE() {
  dicomtest::TBuilder b;
  b.Preamble().Syntax("1.2.840.10008.1.2.5").Image(65535, 65535, 1, 1, "MONOCHROME2");
  b.El(0x7FE0, 0x0010, "OB", {}, 0xFFFFFFFF);
  // An empty offset table item, then one item of 66 bytes: the 64-byte header plus the two bytes
  // of run data pushed below.
  b.Tag(0xE000, 0).Tag(0xE000, 66);
  std::vector<Byte> fragment(64, 0);
  ZVStoreLE32(fragment.data(), 1);
  ZVStoreLE32(fragment.data() + 4, 64);
  // Control byte 0 means one literal byte follows, so the segment decodes to a single 0xFF, while
  // the frame needs 65535 rows of 8192 bytes, about 512 MiB.
  fragment.push_back(0), fragment.push_back(0xFF);
  b.Put(fragment);
  b.Tag(0xE0DD, 0);
  return b.B;
}
}  // namespace

TEST(HostileSizes, HugeCountsInTinyFilesFailClearlyBeforeAllocating) {
  struct TCase {
    const char* Name;
    std::vector<Byte> File;
    std::function<void(TStream*, TZVProgressRecord&)> Read;
    const char* Says;
  };
  // The lambdas below capture these by reference, so all cases share them and they must outlive
  // the table.
  TZVBitmap bitmap;
  TIOParams params;
  TZVPSDLayerList layers;
  std::unique_ptr<TZVMask> mask;
  const TCase cases[] = {
      {.Name = "PSD layer count",
       .File = PsdWithLayerCount(32767),
       .Read = [&](TStream* S, TZVProgressRecord& P) { ReadPSDStream(S, &bitmap, &params, &layers, true, P); },
       .Says = "32767 entries, the data holds at most"},
      {.Name = "ICO directory",
       .File = {0, 0, 1, 0, 0xFF, 0xFF, 1, 2, 3, 4},
       .Read = [&](TStream* S, TZVProgressRecord& P) { ReadICOStream(S, &bitmap, &params, false, P, mask, false); },
       .Says = "65535 entries, the data holds at most 0"},
      {.Name = "DICOM bilevel run-length frame",
       .File = DicomHugeBilevelRLE(),
       .Read = [&](TStream* S, TZVProgressRecord& P) { ReadDICOMStreamRaising(S, &params, &bitmap, false, P); },
       .Says = "not believable"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLargestAllocation probe;
    const TRun r = RunOn(c.File, c.Read);
    EXPECT_TRUE(r.Raised);
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << r.Error;
    // Where allocations cannot be measured, only the error checks above count.
    if (TLargestAllocation::Available()) {
      EXPECT_LT(probe.Bytes(), size_t(1) << 20);
    }
  }
}

}  // namespace zvt_hostile_sizes_test
