// bmpsuite (codecs/tests/data/bmpsuite): the good files read to the suite's reference renderings;
// the questionable and the bad ones are read at the size they state or refused with the
// library's error, never a crash or a runaway allocation (this runs under the sanitizers). The
// reader defines a reading for several of the suite's bad files (an unknown header size is read
// as its first 64 bytes; density, file size, planes and image size are not needed), so those are
// read; the ones without a sound reading are refused.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvbmp.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace zvt_bmp_suite_test {

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(ZV_TEST_DATA_DIR) / "bmpsuite";

struct TSuiteFile {
  std::string Path;               // relative to the suite: g/, q/ or b/
  std::vector<std::string> Refs;  // the renderings its index shows beside it
};

std::vector<TSuiteFile> SuiteFiles(char Folder) {
  std::vector<TSuiteFile> files;
  std::ifstream in(kSuite / "refs.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != Folder) continue;
    std::istringstream words(line);
    TSuiteFile f;
    words >> f.Path;
    for (std::string r; words >> r;) f.Refs.push_back(r);
    files.push_back(f);
  }
  return files;
}

struct TPicture {
  Integer Width = 0, Height = 0;
  std::vector<Byte> Rgba;
  bool operator==(const TPicture&) const = default;
};

struct TBmpRead {
  codecio::TRun Run;
  TPicture Picture;
  TZVFileFormat Detected{};  // the format found by the content
};

// The BMP through the registry's reader, alpha in the alpha plane as the component asks for it.
TBmpRead ReadBmp(const std::string& Path) {
  TBmpRead r;
  r.Run = codecio::RunOn(pilcheck::Slurp((kSuite / Path).string()), [&](TStream* S, TZVProgressRecord& P) {
    r.Detected = DetectStreamFormat(S);
    TZVBitmap b;
    TIOParams params;
    params.BMP_HandleTransparency = true;
    kBMPCodec.ReadProc(S, &b, &params, false, P);
    r.Picture = {b.Width(), b.Height(), codecio::AsRgba(b)};
  });
  return r;
}

// Check(file, its read) for every file of Folder; the folder holds at least AtLeast of them.
template <class F>
void ForEachRead(char Folder, size_t AtLeast, F Check) {
  const std::vector<TSuiteFile> files = SuiteFiles(Folder);
  ASSERT_GE(files.size(), AtLeast);
  for (const TSuiteFile& f : files) {
    SCOPED_TRACE(f.Path);
    Check(f, ReadBmp(f.Path));
  }
}

// A reference rendering through the PNG reader (which PngSuite holds to Pillow's pixels).
TPicture ReadRef(const std::string& Path) {
  TPicture p;
  const codecio::TRun r = codecio::RunOn(pilcheck::Slurp((kSuite / Path).string()), [&](TStream* S, TZVProgressRecord& P) {
    TZVBitmap b;
    TIOParams params;
    ReadPNGStream(S, &b, &params, false, P);
    p = {b.Width(), b.Height(), codecio::AsRgba(b)};
  });
  EXPECT_FALSE(r.Raised || r.Aborted) << Path << ": " << r.Error;
  return p;
}

// The suite's renderings scale a channel narrower than 8 bits to the full range; the reader keeps
// its bits at the top of the byte, as the platform draws such a file (31 of 31 gives 248).
// Channel widths of red, green and blue for the files that have such channels.
struct TNarrow {
  const char* Path;
  int Bits[3];
};
constexpr TNarrow kNarrow[] = {{"g/rgb16.bmp", {5, 5, 5}},
                               {"g/rgb16bfdef.bmp", {5, 5, 5}},
                               {"g/rgb16-565.bmp", {5, 6, 5}},
                               {"g/rgb16-565pal.bmp", {5, 6, 5}}};

// The rendering as the reader gives it: narrow channels with their low bits cleared.
TPicture AsRead(TPicture P, const std::string& Path) {
  for (const TNarrow& n : kNarrow)
    if (Path == n.Path)
      for (size_t i = 0; i < P.Rgba.size(); ++i)
        if (i % 4 < 3) P.Rgba[i] &= Byte(0xFF << (8 - n.Bits[i % 4]));
  return P;
}

// Empty when Got is one of File's renderings, else what differs from the first.
std::string Mismatch(const TSuiteFile& File, const TPicture& Got) {
  TPicture first;
  for (size_t i = 0; i < File.Refs.size(); ++i) {
    const TPicture want = AsRead(ReadRef(File.Refs[i]), File.Path);
    if (want == Got) return "";
    if (i == 0) first = want;
  }
  std::ostringstream m;
  m << Got.Width << "x" << Got.Height << " read, " << first.Width << "x" << first.Height << " in " << File.Refs[0];
  if (first.Rgba.size() == Got.Rgba.size())
    for (size_t i = 0; i < Got.Rgba.size(); ++i)
      if (Got.Rgba[i] != first.Rgba[i]) {
        m << "; first difference at pixel " << i / 4 << " channel " << i % 4 << ": " << int(Got.Rgba[i]) << " for "
          << int(first.Rgba[i]);
        break;
      }
  return m.str();
}

// The width and the height the file's information header states (12-byte headers: 16-bit values).
std::pair<Integer, Integer> StatedSize(const std::string& Path) {
  const std::vector<Byte> f = pilcheck::Slurp((kSuite / Path).string());
  if (f.size() < 26) return {0, 0};
  auto le = [&](size_t At, int Bytes) {
    int64_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = v * 256 + f[At + size_t(i)];
    return Bytes == 4 ? int64_t(int32_t(uint32_t(v))) : v;
  };
  const int bytes = le(14, 4) == 12 ? 2 : 4;
  return {Integer(le(18, bytes)), Integer(std::llabs(le(18 + size_t(bytes), bytes)))};
}

// Read at the stated size or refused with a message.
void ExpectReadAsStatedOrRefused(const TSuiteFile& File, const TBmpRead& Read) {
  EXPECT_FALSE(Read.Run.Raised) << Read.Run.Error;  // the reader reports by the abort flag
  if (Read.Run.Aborted) {
    EXPECT_FALSE(Read.Run.Error.empty());
    return;
  }
  const TPicture& got = Read.Picture;
  const auto [w, h] = StatedSize(File.Path);
  EXPECT_EQ(got.Width, w);
  EXPECT_EQ(got.Height, h);
  EXPECT_EQ(got.Rgba.size(), size_t(got.Width) * size_t(got.Height) * 4);
}

TEST(BmpSuite, GoodFilesReadAsTheirReferenceRenderings) {
  ForEachRead('g', 27, [](const TSuiteFile& F, const TBmpRead& R) {
    EXPECT_EQ(R.Detected, zvfBMP);
    ASSERT_FALSE(R.Run.Raised) << R.Run.Error;
    EXPECT_FALSE(R.Run.Aborted);
    ASSERT_FALSE(F.Refs.empty());
    EXPECT_EQ(Mismatch(F, R.Picture), "");
  });
}

TEST(BmpSuite, QuestionableFilesAreReadAtTheirSizeOrRefused) {
  ForEachRead('q', 43, ExpectReadAsStatedOrRefused);
}

TEST(BmpSuite, BadFilesAreRefusedOrReadAtTheirSize) {
  // No sound reading: a bit count the format lacks, a width past the limit, an index past the
  // palette, a size beyond the pixel limit, a file that ends in its pixels.
  const std::vector<std::string> refused = {"b/badbitcount.bmp", "b/badwidth.bmp", "b/pal8badindex.bmp",
                                            "b/reallybig.bmp", "b/shortfile.bmp"};
  ForEachRead('b', 20, [&](const TSuiteFile& F, const TBmpRead& R) {
    if (std::find(refused.begin(), refused.end(), F.Path) != refused.end()) { EXPECT_TRUE(R.Run.Aborted); }
    ExpectReadAsStatedOrRefused(F, R);
  });
}

}  // namespace

}  // namespace zvt_bmp_suite_test
