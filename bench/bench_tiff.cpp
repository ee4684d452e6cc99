// Reading and writing a 6000 x 4000 photograph-like 24-bit TIFF in every layout that matters,
// beside libtiff in the same process and run: each iteration runs libtiff, then ours, on the same
// file (a read decodes every strip into memory; a write encodes the picture's samples, already in
// file order for libtiff, with its default strips). The 16-bit grey reads have Pillow beside too.
// Goals: within 1.2x of libtiff for every layout; the 16-bit grey reads faster than Pillow.
//
// Files: ours uncompressed, LZW (with the horizontal predictor, as we write it), Deflate (one strip,
// as we write it) and 16-bit grey; libtiff's tiffcp makes the other layouts from the uncompressed
// file: LZW without predictor, Deflate in 3-row strips, 16-bit grey with LZW.
// Counters: ours_ms and libtiff_ms (medians of the interleaved runs), vs_libtiff (ours over
// libtiff's), pil_ms and vs_pil (Pillow's read in its own process, the file opened and decoded).
#include "pil_peer.h"

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"
#include "bench_timing.h"

namespace {

using benchtiming::Ms;
using benchtiming::Median;
using namespace pilpeer;

// Our writer's compression values (TIFF_Compression).
constexpr Byte kNone = 0, kLZW = 5, kZip = 9;

struct TFileSpec {
  const char* Name;
  bool Grey16;
  Byte Ours;                 // written by us with this compression...
  const char* TiffcpArgs;    // ...or by tiffcp from our uncompressed file of the same picture
};

const TFileSpec kNoneFile{"none", false, kNone, nullptr}, kLZWFile{"lzw-predictor", false, kLZW, nullptr},
    kZipFile{"deflate-one-strip", false, kZip, nullptr}, kGrey16File{"grey16", true, kNone, nullptr},
    kLZWPlainFile{"lzw", false, 0, "-c lzw"}, kZip3File{"deflate-3-rows", false, 0, "-c zip -r 3"},
    kGrey16LZWFile{"grey16-lzw", true, 0, "-c lzw"};

std::string PathOf(const TFileSpec& F) { return TempPath(std::string("tiff-") + F.Name + ".tif"); }

void Write(const TZVBitmap& B, const std::string& Path, Byte Compression) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.TIFF_Compression = Compression;
  TZVProgressRecord pr;
  WriteTIFFStream(&f, false, &B, pr, &p);
}

void Read(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.NativePixelFormat = true;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(&B, &f, pages, &p, pr, mask, {.RelativeOffsets = false, .IgnoreAlpha = true});
  if (abort) std::fprintf(stderr, "reading %s failed\n", Path.c_str());
  benchmark::DoNotOptimize(B.GetScanline(0));
}

std::unique_ptr<TZVBitmap> Picture(bool Grey16) {
  auto photo = MakePhotoImage();
  if (!Grey16) return photo;
  auto grey = std::make_unique<TZVBitmap>(kWidth, kHeight, zv16g);
  for (Integer y = 0; y < kHeight; ++y) {
    const Byte* s = static_cast<const Byte*>(photo->constScanLine(y));
    Word* d = static_cast<Word*>(grey->GetScanline(y));
    for (Integer x = 0; x < kWidth; ++x) d[x] = static_cast<Word>(s[3 * x + 1] * 257 + (x * 7 + y) % 200);
  }
  return grey;
}

// The test file, written once.
const std::string& File(const TFileSpec& F) {
  static std::vector<std::pair<const TFileSpec*, std::string>> made;
  for (const auto& [layout, path] : made)
    if (layout == &F) return path;
  const std::string path = PathOf(F);
  if (F.TiffcpArgs) {
    const std::string from = File(F.Grey16 ? kGrey16File : kNoneFile);
    if (std::system(("/usr/bin/tiffcp " + std::string(F.TiffcpArgs) + " " + from + " " + path + " 2>/dev/null").c_str()) != 0)
      std::fprintf(stderr, "tiffcp could not make %s\n", path.c_str());
  } else {
    Write(*Picture(F.Grey16), path, F.Ours);
  }
  made.emplace_back(&F, path);
  return made.back().second;
}

struct TCleanUp {
  ~TCleanUp() {
    for (const TFileSpec* f : {&kNoneFile, &kLZWFile, &kZipFile, &kGrey16File, &kLZWPlainFile, &kZip3File, &kGrey16LZWFile})
      std::remove(PathOf(*f).c_str());
    std::remove(TempPath("ours-out.tif").c_str());
    std::remove(TempPath("libtiff-out.tif").c_str());
  }
} gCleanUp;

// libtiff: every strip of the file decoded into Buffer.
bool LibtiffRead(const std::string& Path, std::vector<Byte>& Buffer) {
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  if (!t) return false;
  const tmsize_t strip = TIFFStripSize(t);
  const uint32_t strips = TIFFNumberOfStrips(t);
  if (Buffer.size() < size_t(strip) * strips) Buffer.resize(size_t(strip) * strips);
  bool ok = true;
  for (uint32_t s = 0; s < strips && ok; ++s) ok = TIFFReadEncodedStrip(t, s, Buffer.data() + size_t(s) * strip, strip) >= 0;
  TIFFClose(t);
  benchmark::DoNotOptimize(Buffer.data());
  return ok;
}

// libtiff: Samples (rows of RGB in file order) written with its default strips.
bool LibtiffWrite(const std::string& Path, const std::vector<Byte>& Samples, uint16_t Compression) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, Compression);
  if (Compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const uint32_t rows = TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  const size_t rowBytes = size_t(kWidth) * 3;
  bool ok = true;
  for (uint32_t y = 0, s = 0; y < uint32_t(kHeight) && ok; y += rows, ++s) {
    const uint32_t n = std::min<uint32_t>(rows, uint32_t(kHeight) - y);
    // libtiff encodes in place (the predictor): hand it a copy, as tiffcp's own buffer would be.
    static std::vector<Byte> strip;
    strip.assign(Samples.begin() + std::ptrdiff_t(y * rowBytes), Samples.begin() + std::ptrdiff_t((y + n) * rowBytes));
    ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(strip.size())) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// libtiff, then ours, each iteration; our time is the iteration's.
void Interleave(benchmark::State& State, const std::function<bool()>& Libtiff, const std::function<void()>& Ours) {
  std::vector<double> peer, ours;
  bool peerOk = true;
  for (auto _ : State) {
    peer.push_back(Ms([&] { peerOk = Libtiff() && peerOk; }));
    const double o = Ms(Ours);
    ours.push_back(o);
    State.SetIterationTime(o / 1000);
  }
  State.counters["ours_ms"] = Median(ours);
  if (!peerOk) {
    State.SetLabel("libtiff failed: no comparison");
    return;
  }
  State.counters["libtiff_ms"] = Median(peer);
  State.counters["vs_libtiff"] = Median(ours) / Median(peer);
}

void BM_ReadTIFF(benchmark::State& State, const TFileSpec* F) {
  InstallLZWHooks();
  const std::string& path = File(*F);
  TZVBitmap b;
  std::vector<Byte> buffer;
  Read(path, b);  // both pictures' memory is touched once, before the timing
  LibtiffRead(path, buffer);
  Interleave(State, [&] { return LibtiffRead(path, buffer); }, [&] { Read(path, b); });
  if (F->Grey16) {
    const double pil = PilMilliseconds("read", path, "tif");
    if (pil > 0) {
      State.counters["pil_ms"] = pil;
      State.counters["vs_pil"] = State.counters["ours_ms"] / pil;
    }
  }
}

void BM_WriteTIFF(benchmark::State& State, Byte Compression) {
  InstallLZWHooks();
  auto b = Picture(false);
  std::vector<Byte> samples(size_t(kWidth) * kHeight * 3);
  for (Integer y = 0; y < kHeight; ++y) {
    const Byte* s = static_cast<const Byte*>(b->constScanLine(y));
    Byte* d = samples.data() + size_t(y) * kWidth * 3;
    for (Integer x = 0; x < kWidth; ++x) d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
  }
  const uint16_t theirs = Compression == kLZW ? COMPRESSION_LZW : Compression == kZip ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE;
  const std::string out = TempPath("ours-out.tif"), peerOut = TempPath("libtiff-out.tif");
  Interleave(State, [&] { return LibtiffWrite(peerOut, samples, theirs); }, [&] { Write(*b, out, Compression); });
}
}  // namespace

#define ZV_TIFF_READ(Name, Layout) \
  BENCHMARK_CAPTURE(BM_ReadTIFF, Name, &Layout)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9)
ZV_TIFF_READ(None, kNoneFile);
ZV_TIFF_READ(LZW, kLZWPlainFile);
ZV_TIFF_READ(LZWPredictor, kLZWFile);
ZV_TIFF_READ(DeflateOneStrip, kZipFile);
ZV_TIFF_READ(Deflate3RowStrips, kZip3File);
ZV_TIFF_READ(Grey16, kGrey16File);
ZV_TIFF_READ(Grey16LZW, kGrey16LZWFile);
BENCHMARK_CAPTURE(BM_WriteTIFF, None, kNone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_WriteTIFF, LZWPredictor, kLZW)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_WriteTIFF, Deflate, kZip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
