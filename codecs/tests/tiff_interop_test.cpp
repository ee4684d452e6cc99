// The decode matrix: pages written by libtiff's tiffcp (byte order x strips, tiles and separate
// planes x compressions) from a source page of known samples, decoded here and compared with
// those samples, for every sample layout the reader converts. Skipped without tiffcp. The peer
// runs from one shell for a whole test, never once per page from this process.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include "Classes.h"
#include "pil_support.h"
#include "tiff_test_support.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace zvt_tiff_interop_test {

namespace {
using tifftest::TDir;

bool HasTiffcp() { return std::system("tiffcp -h >/dev/null 2>&1") != 127 && access("/usr/bin/tiffcp", X_OK) == 0; }

constexpr Integer kW = 37, kH = 21;

struct TCase {
  const char* Name;
  Integer PI, BPS, SPP;
  std::vector<UInt64> Extra;  // ExtraSamples
  Integer SampleFormat = 1;
  TZVPixelFormat Target;
  bool Planar = false;  // separate planes are decoded for this layout
};

// Sample s of pixel (x, y) within the bit depth; floats lie in 0..1 with both ends present.
UInt64 Sample(const TCase& C, Integer X, Integer Y, Integer S) {
  const UInt64 h = (UInt64(X) * 7919 + UInt64(Y) * 104729 + UInt64(S) * 1299709 + UInt64(X * Y) * 31) % 1000003;
  if (C.BPS == 32) return 0;
  return C.BPS >= 64 ? h : h & ((UInt64(1) << C.BPS) - 1);
}
float FloatSample(Integer X, Integer Y) { return X == 0 && Y == 0 ? 0.f : X == 1 && Y == 0 ? 1.f : float((X * 3 + Y * 5) % 17) / 17.f; }

// The samples of plane Plane only, or of all samples (-1).
std::vector<Byte> SourceStrip(const TCase& C, Integer Plane = -1) {
  std::vector<Byte> out;
  for (Integer y = 0; y < kH; ++y) {
    UInt64 acc = 0;
    Integer bits = 0;
    for (Integer x = 0; x < kW; ++x)
      for (Integer s = Plane < 0 ? 0 : Plane; s < (Plane < 0 ? C.SPP : Plane + 1); ++s) {
        if (C.BPS == 32) {
          const float f = FloatSample(x, y);
          Byte b[4];
          std::memcpy(b, &f, 4);
          out.insert(out.end(), b, b + 4);
        } else if (C.BPS == 16) {
          const UInt64 v = Sample(C, x, y, s);
          out.push_back(static_cast<Byte>(v));
          out.push_back(static_cast<Byte>(v >> 8));
        } else {
          acc = acc << C.BPS | Sample(C, x, y, s);
          bits += C.BPS;
          while (bits >= 8) {
            out.push_back(static_cast<Byte>(acc >> (bits - 8)));
            bits -= 8;
          }
        }
      }
    if (bits > 0) out.push_back(static_cast<Byte>(acc << (8 - bits)));
  }
  return out;
}

// tiffcp changes the planar configuration of 8-bit samples only: other planar sources are
// written planar.
std::vector<Byte> SourceFile(const TCase& C, bool Planar = false) {
  TDir d;
  d.Long(256, {kW}).Long(257, {kH}).Short(258, std::vector<UInt64>(C.SPP, C.BPS)).Short(259, {1});
  d.Short(262, {UInt64(C.PI)}).Short(277, {UInt64(C.SPP)}).Long(278, {kH}).Short(284, {Planar ? 2u : 1u});
  if (!C.Extra.empty()) d.Short(338, C.Extra);
  if (C.SampleFormat != 1) d.Short(339, std::vector<UInt64>(C.SPP, C.SampleFormat));
  if (C.PI == 3) {
    std::vector<UInt64> map;
    const Integer n = 1 << C.BPS;
    for (Integer c = 0; c < 3; ++c)
      for (Integer i = 0; i < n; ++i) map.push_back(UInt64((i * (37 + 50 * c)) % 256) * 257);
    d.Short(320, map);
  }
  if (Planar)
    for (Integer p = 0; p < C.SPP; ++p) d.Strips.push_back(SourceStrip(C, p));
  else
    d.Strips.push_back(SourceStrip(C));
  return tifftest::BuildTiff({d});
}


// The bytes the reader should give for pixel (x, y) in the target format; Alpha gets the alpha.
std::vector<Byte> Expected(const TCase& C, Integer X, Integer Y, Integer& Alpha) {
  auto s = [&](Integer k) { return Sample(C, X, Y, k); };
  auto grey = [&](Integer v) { return std::vector<Byte>{Byte(v), Byte(v), Byte(v)}; };
  Alpha = 255;
  if (C.Target == zv32f) {
    const float f = FloatSample(X, Y);
    Byte b[4];
    std::memcpy(b, &f, 4);
    return {b, b + 4};
  }
  switch (C.PI) {
    case 0:
      if (C.BPS == 1) return {Byte(s(0) ? 0 : 1)};
      return {Byte(255 - s(0))};
    case 1:
      if (C.BPS == 1) return {Byte(s(0))};
      if (C.BPS == 2) return grey(Integer(s(0)) * 85);
      if (C.BPS == 4) return grey(Integer(s(0)) * 17);
      if (C.BPS == 8 && C.SPP == 2) {
        Alpha = Integer(s(1));
        return grey(Integer(s(0)));
      }
      if (C.BPS == 8) return {Byte(s(0))};
      if (C.BPS == 12) return {Byte(s(0) << 4), Byte(s(0) >> 4)};
      return {Byte(s(0)), Byte(s(0) >> 8)};
    case 2:
      if (C.BPS == 16) return {Byte(s(0)), Byte(s(0) >> 8), Byte(s(1)), Byte(s(1) >> 8), Byte(s(2)), Byte(s(2) >> 8)};
      if (C.SPP == 4) Alpha = Integer(s(3));
      return {Byte(s(2)), Byte(s(1)), Byte(s(0))};
    case 3: {
      if (C.Target == zv8p) return {Byte(s(0))};
      const Integer i = Integer(s(0));
      // Colour map entries of the source: (i * (37 + 50 c)) mod 256 for red, green, blue.
      return {Byte((i * 137) % 256), Byte((i * 87) % 256), Byte((i * 37) % 256)};
    }
    case 5: return {Byte(255 - s(0)), Byte(255 - s(1)), Byte(255 - s(2)), Byte(255 - s(3))};
  }
  return {};
}

void CheckPage(const TCase& C, const TZVBitmap& B, TZVMask* Mask, const std::string& What) {
  ASSERT_EQ(B.Width(), kW) << What;
  ASSERT_EQ(B.Height(), kH) << What;
  ASSERT_EQ(B.PixelFormat(), C.Target) << What;
  Integer bad = 0;
  for (Integer y = 0; y < kH && bad < 3; ++y) {
    const Byte* row = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < kW && bad < 3; ++x) {
      Integer alpha = 255;
      const std::vector<Byte> want = Expected(C, x, y, alpha);
      std::vector<Byte> got;
      if (C.Target == zv1g) got = {Byte((row[x / 8] >> (7 - x % 8)) & 1)};
      else got.assign(row + x * want.size(), row + (x + 1) * want.size());
      if (got != want) {
        ADD_FAILURE() << What << ": pixel " << x << "," << y;
        ++bad;
      }
      if (alpha != 255 && (!Mask || Mask->GetPixel(x, y) != alpha)) {
        ADD_FAILURE() << What << ": alpha at " << x << "," << y;
        ++bad;
      }
    }
  }
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {.Name = "bilevel black-is-zero", .PI = 1, .BPS = 1, .SPP = 1, .Extra = {}, .Target = zv1g},
      {.Name = "bilevel white-is-zero", .PI = 0, .BPS = 1, .SPP = 1, .Extra = {}, .Target = zv1g},
      {.Name = "grey 2-bit", .PI = 1, .BPS = 2, .SPP = 1, .Extra = {}, .Target = zv24RGB},
      {.Name = "grey 4-bit", .PI = 1, .BPS = 4, .SPP = 1, .Extra = {}, .Target = zv24RGB},
      {.Name = "grey 8-bit", .PI = 1, .BPS = 8, .SPP = 1, .Extra = {}, .Target = zv8g},
      {.Name = "grey 8-bit white-is-zero", .PI = 0, .BPS = 8, .SPP = 1, .Extra = {}, .Target = zv8g},
      {.Name = "grey 12-bit", .PI = 1, .BPS = 12, .SPP = 1, .Extra = {}, .Target = zv16g},
      {.Name = "grey 16-bit", .PI = 1, .BPS = 16, .SPP = 1, .Extra = {}, .Target = zv16g},
      {.Name = "grey 32-bit float", .PI = 1, .BPS = 32, .SPP = 1, .Extra = {}, .SampleFormat = 3, .Target = zv32f},
      {.Name = "grey and alpha", .PI = 1, .BPS = 8, .SPP = 2, .Extra = {2}, .Target = zv24RGB},
      {.Name = "RGB 8-bit", .PI = 2, .BPS = 8, .SPP = 3, .Extra = {}, .Target = zv24RGB, .Planar = true},
      {.Name = "RGBA 8-bit", .PI = 2, .BPS = 8, .SPP = 4, .Extra = {2}, .Target = zv24RGB},
      {.Name = "RGB 16-bit", .PI = 2, .BPS = 16, .SPP = 3, .Extra = {}, .Target = zvRGB48, .Planar = true},
      {.Name = "palette 4-bit", .PI = 3, .BPS = 4, .SPP = 1, .Extra = {}, .Target = zv24RGB},
      {.Name = "palette 8-bit", .PI = 3, .BPS = 8, .SPP = 1, .Extra = {}, .Target = zv8p},
      {.Name = "CMYK 8-bit", .PI = 5, .BPS = 8, .SPP = 4, .Extra = {}, .Target = zvCMYK, .Planar = true},
  };
  return cases;
}

std::vector<std::string> Compressions(const TCase& C) {
  std::vector<std::string> c = {"none", "lzw", "zip", "packbits"};
  if (C.BPS == 8 || C.BPS == 16) c.insert(c.end(), {"lzw:2", "zip:2"});
  if (C.BPS == 1) c.insert(c.end(), {"g3", "g3:2d", "g4"});
  return c;
}

struct TRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TZVMask> Mask;
  TIOParams Params;
  TZVAbortFlag Abort{false};
  Integer Pages = 0;
};

void ReadFile(const std::string& Path, TRead& R) {
  TFileStream f(Path, fmOpenRead);
  TZVProgressRecord p;
  p.Aborting = &R.Abort;
  R.Params.NativePixelFormat = true;
  ReadTIFFStream(R.Bitmap.get(), &f, R.Pages, &R.Params, p, R.Mask);
}

// tiffcp runs from one shell for the whole matrix, once for each set of options, copying the
// source page of every layout that takes those options into one file of as many pages: starting
// a process costs far more than a conversion (the matrix has some six hundred pages). A run that
// fails leaves no output file.
struct TTiffcpRun {
  std::string Options, Out;
  std::vector<std::string> Sources;
};

void RunTiffcp(const std::vector<TTiffcpRun>& Runs, const std::string& Script) {
  {
    std::ofstream sh(Script);
    for (const TTiffcpRun& r : Runs) {
      sh << "tiffcp " << r.Options;
      for (const std::string& s : r.Sources) sh << " '" << s << "'";
      sh << " '" << r.Out << "' 2>/dev/null || rm -f '" << r.Out << "'\n";
    }
  }
  ASSERT_EQ(std::system(("sh '" + Script + "'").c_str()), 0);
  std::remove(Script.c_str());
}

// Page Index of a file that tiffcp wrote.
void ReadPage(const std::string& Path, Integer Index, TRead& R) {
  R.Params.TIFF_ImageIndex = Index;
  ReadFile(Path, R);
}

TEST(TiffInterop, DecodesWhatTiffcpWritesInEveryLayoutAndCompression) {
  if (!HasTiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed: no decode matrix";
  std::vector<std::string> sources;
  std::vector<TTiffcpRun> runs;
  std::vector<std::vector<const TCase*>> pages;  // the case of each page of each run
  auto runFor = [&](const std::string& Options) -> size_t {
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i].Options == Options) return i;
    runs.push_back({Options, tifftest::TempPath("out" + std::to_string(runs.size()) + ".tif"), {}});
    pages.emplace_back();
    return runs.size() - 1;
  };
  for (const TCase& c : Cases()) {
    std::vector<std::string> layouts = {"-r 4", "-r 64", "-t -w 16 -l 16"};
    if (c.Planar) layouts.push_back("-p separate -r 5");
    for (const std::string& layout : layouts) {
      const std::string src = tifftest::TempPath("src" + std::to_string(sources.size()) + ".tif");
      sources.push_back(src);
      const std::vector<Byte> file = SourceFile(c, layout[1] == 'p' && c.BPS != 8);
      std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
      // FillOrder 2 (the bits of every stored byte reversed) once per layout and compression.
      const std::vector<std::string> orders = {"-L", "-B", layout == "-r 4" ? "-L -f lsb2msb" : ""};
      for (const std::string& order : orders)
        for (const std::string& comp : Compressions(c)) {
          if (order.empty()) continue;
          if (comp.rfind("g", 0) == 0 && layout[1] == 't') continue;  // fax coding is for strips
          const size_t run = runFor(order + " " + layout + " -c " + comp);
          runs[run].Sources.push_back(src);
          pages[run].push_back(&c);
        }
    }
  }
  RunTiffcp(runs, tifftest::TempPath("matrix.sh"));
  size_t checked = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(access(runs[i].Out.c_str(), R_OK), 0) << "tiffcp failed: " << runs[i].Options;
    if (access(runs[i].Out.c_str(), R_OK) != 0) continue;
    for (size_t p = 0; p < pages[i].size(); ++p) {
      const TCase& c = *pages[i][p];
      const std::string what = std::string(c.Name) + " " + runs[i].Options;
      TRead r;
      ReadPage(runs[i].Out, Integer(p), r);
      EXPECT_FALSE(r.Abort) << what;
      EXPECT_EQ(r.Pages, Integer(pages[i].size())) << what;
      if (!r.Abort) CheckPage(c, *r.Bitmap, r.Mask.get(), what);
      ++checked;
    }
    std::remove(runs[i].Out.c_str());
  }
  for (const std::string& src : sources) std::remove(src.c_str());
  EXPECT_GT(checked, 500u);
}

// JPEG strips and tiles (with the page's shared tables), YCbCr and RGB, and old-style JPEG pages.
std::vector<Byte> SmoothRGB(Integer W, Integer H) {
  std::vector<Byte> px;
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) px.insert(px.end(), {Byte(x * 6), Byte(y * 10), Byte((x + y) * 3)});
  return px;
}

// Mean and largest difference of a 24-bit page against SmoothRGB.
void ExpectNearSmooth(const TZVBitmap& B, const std::string& What) {
  ASSERT_EQ(B.Width(), kW) << What;
  ASSERT_EQ(B.Height(), kH) << What;
  ASSERT_EQ(B.PixelFormat(), zv24RGB) << What;
  const std::vector<Byte> want = SmoothRGB(kW, kH);
  double sum = 0;
  Integer worst = 0;
  for (Integer y = 0; y < kH; ++y) {
    const Byte* row = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < kW; ++x)
      for (Integer c = 0; c < 3; ++c) {
        const Integer d = std::abs(Integer(row[3 * x + 2 - c]) - Integer(want[3 * (y * kW + x) + c]));
        sum += d;
        worst = std::max(worst, d);
      }
  }
  EXPECT_LT(sum / (kW * kH * 3), 4.0) << What;
  // The encoder pads edge tiles and subsamples chroma across the padding: single edge pixels
  // stray further (libtiff's own decode shows the same).
  EXPECT_LT(worst, 100) << What;
}

// libtiff's decode of the same file (through Pillow, the raw RGB samples in Raw) differs from
// ours by rounding only.
void ExpectNearPillow(const TZVBitmap& B, const std::string& Raw, const std::string& What) {
  const std::vector<Byte> want = pilcheck::Slurp(Raw);
  std::remove(Raw.c_str());
  ASSERT_EQ(want.size(), size_t(kW * kH * 3)) << What;
  Integer worst = 0;
  for (Integer y = 0; y < kH; ++y) {
    const Byte* row = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < kW; ++x)
      for (Integer c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(Integer(row[3 * x + 2 - c]) - Integer(want[3 * (y * kW + x) + c])));
  }
  EXPECT_LE(worst, 3) << What;
}

std::vector<Byte> SmoothSource() {
  TDir d;
  d.Long(256, {kW}).Long(257, {kH}).Short(258, {8, 8, 8}).Short(259, {1}).Short(262, {2}).Short(277, {3});
  d.Long(278, {kH}).Short(284, {1});
  d.Strips.push_back(SmoothRGB(kW, kH));
  return tifftest::BuildTiff({d});
}

TEST(TiffInterop, DecodesJpegStripsAndTilesTiffcpWrites) {
  if (!HasTiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  const std::string src = tifftest::TempPath("jsrc.tif");
  const std::vector<Byte> file = SmoothSource();
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  std::vector<TTiffcpRun> runs;
  for (const std::string order : {"-L", "-B"})
    for (const std::string layout : {"-r 16", "-r 64", "-t -w 16 -l 16"})
      for (const std::string comp : {"jpeg:95", "jpeg:r:95"})
        runs.push_back({order + " " + layout + " -c " + comp, tifftest::TempPath("jout" + std::to_string(runs.size()) + ".tif"), {src}});
  RunTiffcp(runs, tifftest::TempPath("jpeg.sh"));
  // Pillow decodes every file in one run.
  const bool pil = pilcheck::HasPil();
  if (pil) {
    std::vector<std::string> args;
    for (const TTiffcpRun& r : runs) args.insert(args.end(), {r.Out, r.Out + ".rgb"});
    ASSERT_TRUE(pilcheck::RunPil("for i in range(1, len(sys.argv), 2):\n"
                                 "  open(sys.argv[i + 1], 'wb').write(Image.open(sys.argv[i]).convert('RGB').tobytes())",
                                 args));
  }
  for (const TTiffcpRun& run : runs) {
    const std::string& what = run.Options;
    ASSERT_EQ(access(run.Out.c_str(), R_OK), 0) << "tiffcp failed: " << what;
    TRead r;
    ReadFile(run.Out, r);
    std::remove(run.Out.c_str());
    EXPECT_FALSE(r.Abort) << what;
    EXPECT_EQ(r.Params.TIFF_Compression, 7) << what;
    ExpectNearSmooth(*r.Bitmap, what);
    if (pil) ExpectNearPillow(*r.Bitmap, run.Out + ".rgb", what);
  }
  std::remove(src.c_str());
}
// Old-style JPEG pages: a whole JPEG stream as the one strip, or named by the interchange tags.
TEST(TiffReader, OldStyleJpegPagesDecode) {
  TZVBitmap image(kW, kH, zv24RGB);
  const std::vector<Byte> px = SmoothRGB(kW, kH);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      image.SetPixel24(x, y, TRGB{px[3 * (y * kW + x) + 2], px[3 * (y * kW + x) + 1], px[3 * (y * kW + x)]});
  TMemoryStream jpeg;
  TIOParams jp;
  jp.JPEG_Quality = 95;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  WriteJPEGStream(&jpeg, image, &jp, progress);
  ASSERT_FALSE(abort);
  const Byte* j = static_cast<const Byte*>(jpeg.Memory());
  for (bool interchange : {false, true}) {
    TDir d;
    d.Long(256, {kW}).Long(257, {kH}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
    d.Long(278, {kH});
    d.Strips.push_back(std::vector<Byte>(j, j + jpeg.Size()));
    if (interchange) {
      d.StripByteCounts = false;
      d.Long(513, {8}).Long(514, {UInt64(jpeg.Size())});
    }
    const std::vector<Byte> file = tifftest::BuildTiff({d});
    TMemoryStream m;
    m.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
    m.SetPosition(0);
    TRead r;
    TZVProgressRecord p;
    p.Aborting = &r.Abort;
    ReadTIFFStream(r.Bitmap.get(), &m, r.Pages, &r.Params, p, r.Mask);
    EXPECT_FALSE(r.Abort) << interchange;
    EXPECT_EQ(r.Params.TIFF_Compression, 6);
    ExpectNearSmooth(*r.Bitmap, interchange ? "interchange" : "strip");
  }
}
}  // namespace

}  // namespace zvt_tiff_interop_test
