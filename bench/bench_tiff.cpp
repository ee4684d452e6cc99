// Reading and writing a 6000 x 4000 photograph-like 24-bit TIFF uncompressed, LZW and Deflate, and
// a 16-bit grey one, beside libtiff's tiffcp on the same files and Python PIL, in the same run
// (when installed). Goals: within 1.2x of tiffcp for the three compressions both ways; the 16-bit
// grey read faster than PIL.
//
// Ours reads into a reused picture and writes from one picture, in process. tiffcp's time is a
// whole process (best of three, start and file reading included): for a read it copies the file
// uncompressed (decoding the strips), for a write it compresses the uncompressed file. Counters:
// tiffcp_ms and vs_tiffcp (ours over tiffcp's), pil_ms and vs_pil (PIL's read or write in
// process).
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

enum TKind { kNone = 0, kLZW = 5, kZip = 9, kGrey16 = 100 };

const char* TiffcpCompression(TKind K) { return K == kLZW ? "lzw" : K == kZip ? "zip" : "none"; }

std::string FileOf(TKind K) { return TempPath(std::string("tiff-") + std::to_string(int(K)) + ".tif"); }

void Write(const TZVBitmap& B, const std::string& Path, TKind K) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.TIFF_Compression = static_cast<Byte>(K == kGrey16 ? kNone : K);
  TZVProgressRecord pr;
  WriteTIFFStream(&f, false, &B, pr, &p);
}

void Read(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.NativePixelFormat = true;
  TZVProgressRecord pr;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(&B, &f, pages, &p, pr, mask, {.RelativeOffsets = false, .IgnoreAlpha = true});
  benchmark::DoNotOptimize(B.GetScanline(0));
}

std::unique_ptr<TZVBitmap> Picture(TKind K) {
  auto photo = MakePhotoImage();
  if (K != kGrey16) return photo;
  auto grey = std::make_unique<TZVBitmap>(kWidth, kHeight, zv16g);
  for (Integer y = 0; y < kHeight; ++y) {
    const Byte* s = static_cast<const Byte*>(photo->constScanLine(y));
    Word* d = static_cast<Word*>(grey->GetScanline(y));
    for (Integer x = 0; x < kWidth; ++x) d[x] = static_cast<Word>(s[3 * x + 1] * 257 + (x * 7 + y) % 200);
  }
  return grey;
}

// The test files, written once.
const std::string& File(TKind K) {
  static std::string paths[4];
  std::string& p = paths[K == kNone ? 0 : K == kLZW ? 1 : K == kZip ? 2 : 3];
  if (p.empty()) {
    p = FileOf(K);
    Write(*Picture(K), p, K);
  }
  return p;
}

struct TCleanUp {
  ~TCleanUp() {
    for (TKind k : {kNone, kLZW, kZip, kGrey16}) std::remove(FileOf(k).c_str());
    std::remove(TempPath("tiffcp-out.tif").c_str());
    std::remove(TempPath("ours-out.tif").c_str());
  }
} gCleanUp;

double BestToolMilliseconds(const std::string& Command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((Command + " 2>/dev/null").c_str()) != 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void ReportTiffcp(benchmark::State& State, double Ms) {
  if (Ms <= 0) {
    State.SetLabel("tiffcp not installed: no comparison");
    return;
  }
  State.counters["tiffcp_ms"] = Ms;
  State.counters["vs_tiffcp"] =
      benchmark::Counter(Ms / 1000.0 * State.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadTIFF(benchmark::State& State, TKind K) {
  InstallLZWHooks();
  const std::string& path = File(K);
  TZVBitmap b;
  Read(path, b);  // the picture's memory is touched once, before the timing
  for (auto _ : State) Read(path, b);
  const std::string out = TempPath("tiffcp-out.tif");
  ReportTiffcp(State, BestToolMilliseconds("/usr/bin/tiffcp -c none " + path + " " + out));
  if (K == kGrey16) Report(State, PilMilliseconds("read", path, "tif"));
}

void BM_WriteTIFF(benchmark::State& State, TKind K) {
  InstallLZWHooks();
  auto b = Picture(K);
  const std::string out = TempPath("ours-out.tif");
  for (auto _ : State) Write(*b, out, K);
  ReportTiffcp(State, BestToolMilliseconds(std::string("/usr/bin/tiffcp -c ") + TiffcpCompression(K) + " " +
                                           File(kNone) + " " + TempPath("tiffcp-out.tif")));
}
}  // namespace

BENCHMARK_CAPTURE(BM_ReadTIFF, None, kNone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ReadTIFF, LZW, kLZW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ReadTIFF, Deflate, kZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ReadTIFF, Grey16, kGrey16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WriteTIFF, None, kNone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WriteTIFF, LZW, kLZW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WriteTIFF, Deflate, kZip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
