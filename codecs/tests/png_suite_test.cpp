// PngSuite (codecs/tests/data/pngsuite): every valid file reads to the pixels Pillow reads from
// it, and every deliberately broken file (x*) is refused with the library's error.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace zvt_png_suite_test {

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(ZV_TEST_DATA_DIR) / "pngsuite";

std::vector<fs::path> SuiteFiles(bool Broken) {
  std::vector<fs::path> files;
  // Files whose name starts with x are the broken ones. Directory order is not fixed, so the list
  // is sorted afterwards to give the same order on each run.
  for (const auto& e : fs::directory_iterator(kSuite))
    if (e.path().extension() == ".png" && (e.path().filename().string()[0] == 'x') == Broken)
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Pillow's reading as 8-bit RGBA: sixteen-bit samples by their high byte, transparent where the
// sample equals the tRNS value. No gamma is applied (ImageMagick would apply gAMA).
constexpr const char* kPilReference = R"(
import os
src, out = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.png') or name.startswith('x'): continue
    im = Image.open(os.path.join(src, name)); im.load()
    t = im.info.get('transparency')
    if im.mode.startswith('I'):
        data = bytearray()
        for v in im.getdata(): data += bytes((v >> 8, v >> 8, v >> 8, 0 if v == t else 255))
    elif im.mode == 'RGB' and isinstance(t, tuple) and max(t) > 255:
        key = tuple(c >> 8 for c in t)
        data = bytearray()
        for p in im.getdata(): data += bytes(p) + bytes((0 if p == key else 255,))
    else:
        depth = open(os.path.join(src, name), 'rb').read()[24]
        if im.mode == 'L' and isinstance(t, int) and depth < 8:
            # Pillow keeps the tRNS grey at the file's depth but the samples scaled to 8 bits.
            im.info['transparency'] = t * 255 // ((1 << depth) - 1)
        data = im.convert('RGBA').tobytes()
    open(os.path.join(out, name + '.rgba'), 'wb').write(bytes(data))
)";

TEST(PngSuite, EveryValidFileReadsAsPillowReadsIt) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): no reference pixels";
  const std::vector<fs::path> files = SuiteFiles(false);
  // Guards against a missing or partial suite: with an empty list the loop below would pass
  // without testing anything.
  ASSERT_GT(files.size(), 150u);
  const fs::path refs = pilcheck::Temp("pngsuite");
  fs::create_directories(refs);
  // One Python run makes the references for the whole directory, as the file name plus ".rgba"
  // with four bytes per pixel. The script applies the same name filter as SuiteFiles(false), so
  // each file looked up below has a reference.
  ASSERT_TRUE(pilcheck::RunPil(kPilReference, {kSuite.string(), refs.string()}));
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    std::vector<Byte> got;
    const codecio::TRun r = codecio::RunOn(pilcheck::Slurp(f.string()), [&](TStream* S, TZVProgressRecord& P) {
      // The two checks run on the stream before it is read, so they must leave the position at the
      // start; the reader would otherwise miss the signature.
      EXPECT_TRUE(IsPNGStream(S));
      EXPECT_EQ(DetectStreamFormat(S), zvfPNG);
      TZVBitmap b;
      TIOParams params;
      ReadPNGStream(S, &b, &params, false, P);
      // The bitmap ends with the callback, so its pixels are copied out here for the comparison
      // below.
      got = codecio::AsRgba(b);
    });
    if (r.Raised) {
      ADD_FAILURE() << "refused: " << r.Error;
      continue;
    }
    EXPECT_FALSE(r.Aborted);
    const std::vector<Byte> want = pilcheck::Slurp((refs / name).string() + ".rgba");
    ASSERT_EQ(got.size(), want.size());
    // Sixteen-bit samples may round either way to eight bits; the rest match exactly.
    const int tolerance = name.substr(6, 2) == "16" ? 1 : 0;
    // The tolerance comes from the seventh and eighth characters of the name, where the suite puts
    // the bit depth: basn0g16.png gives 16 and so a tolerance of 1. The index of the first miss is
    // kept for the message; index 10 would be pixel 2, channel 2.
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(int(got[i]) - int(want[i])) > tolerance && bad++ == 0) first = i;
    EXPECT_EQ(bad, 0u) << "first at pixel " << first / 4 << " channel " << first % 4 << ": " << int(got[first])
                       << " for " << int(want[first]);
  }
  fs::remove_all(refs);
}

TEST(PngSuite, BrokenFilesAreRefusedWithTheLibrarysError) {
  const std::vector<fs::path> files = SuiteFiles(true);
  ASSERT_GT(files.size(), 10u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const codecio::TRun r = codecio::RunOn(pilcheck::Slurp(f.string()), [](TStream* S, TZVProgressRecord& P) {
      TZVBitmap b;
      TIOParams params;
      ReadPNGStream(S, &b, &params, false, P);
    });
    EXPECT_FALSE(r.Raised) << r.Error;  // the reader reports by the abort flag
    // A refusal needs both halves: the flag, which tells the caller to drop the bitmap, and a text
    // that says why, here without an exception to carry it.
    EXPECT_TRUE(r.Aborted);
    EXPECT_FALSE(r.Error.empty());
  }
}

}  // namespace

}  // namespace zvt_png_suite_test
