// DICOM on a 2048 x 2048 16-bit MONOCHROME2 image, each measure interleaved with its peer (one
// peer run, then one of ours, per iteration) and both medians reported (ms counters; vs_peer is
// our median over the peer's). Goals: native decode with windowing faster than pydicom with numpy
// (pixel_array and a numpy window/level, timed inside Python) and within 1.2x of dcm2pnm writing a
// windowed 16-bit PGM; RLE decode within 1.2x of dcmdrle; lossless JPEG (selection value 1)
// decode within 1.2x of dcmdjpeg; RLE encode within 1.2x of dcmcrle. The dcmtk peers are whole
// processes that also read and write their files: their figures include that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>
#include "Classes.h"
#include "zvdicom.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "bench_timing.h"

namespace {

using benchtiming::Ms;
using benchtiming::Median;

constexpr Integer kSide = 2048;

std::string Temp(const std::string& Name) { return "/tmp/zv-bench-dicom-" + std::to_string(getpid()) + "-" + Name; }
bool Has(const char* Path) { return access(Path, X_OK) == 0; }

// A CT-like 12-bit image in 16 bits: smooth anatomy, edges and noise.
std::unique_ptr<TZVBitmap> MakeImage() {
  auto b = std::make_unique<TZVBitmap>(kSide, kSide, zv16g);
  uint32_t noise = 2463534242u;
  for (Integer y = 0; y < kSide; ++y) {
    Word* row = static_cast<Word*>(b->Scanline(y));
    for (Integer x = 0; x < kSide; ++x) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      const int body = r < 900 ? 1000 + int(300 * std::sin(x * 0.01) * std::cos(y * 0.013)) : 0;
      const int bone = (r > 600 && r < 650) ? 1500 : 0;
      row[x] = Word(std::clamp(body + bone + int(noise % 40), 0, 4095));
    }
  }
  return b;
}

void WriteFile(const TZVBitmap& B, const std::string& Path, const std::string& Syntax) {
  InstallDICOMDictionary();  // the tags set here take the dictionary's VRs
  TIOParams p;
  TZVDicomTags* t = p.GetDicomTags();
  t->SetString(0x0002, 0x0010, true, Syntax);
  t->SetString(0x0002, 0x0002, true, "1.2.840.10008.5.1.4.1.1.7");
  t->SetString(0x0002, 0x0003, true, "1.2.826.0.1.3680043.2.1143.2");
  t->SetString(0x0008, 0x0018, true, "1.2.826.0.1.3680043.2.1143.2");
  p.SetSampleFormat(B.PixelFormat());
  p.Width = B.GetWidth(), p.Height = B.GetHeight();
  TFileStream f(Path, fmCreate);
  TZVProgressRecord pr;
  TZVDicomWriteContextPtr w = BeginDICOMWrite(&f, &p, 1, pr);
  WriteDICOMFrame(w.get(), B);
  EndDICOMWrite(std::move(w));
}

void ReadFile(const std::string& Path, TZVBitmap& B, Byte Range) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.DICOM_Range = Range;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadDICOMStream(&f, &p, &B, false, pr);
  if (abort || B.GetWidth() != kSide) std::fprintf(stderr, "reading %s failed\n", Path.c_str());
  benchmark::DoNotOptimize(B.GetScanline(0));
}

// Runs Peer and Ours in turn each iteration; Peer returns its own time in ms (negative: none).
void Interleave(benchmark::State& State, const std::function<double()>& Peer, const std::function<void()>& Ours) {
  std::vector<double> peer, ours;
  for (auto _ : State) {
    const double p = Peer();
    if (p >= 0) peer.push_back(p);
    const double o = Ms(Ours);
    ours.push_back(o);
    State.SetIterationTime(o / 1000);
  }
  State.counters["ours_ms"] = Median(ours);
  if (!peer.empty()) {
    State.counters["peer_ms"] = Median(peer);
    State.counters["vs_peer"] = Median(ours) / Median(peer);
  }
}

double Process(const std::string& Command) {
  return Ms([&] {
    if (std::system((Command + " >/dev/null 2>&1").c_str()) != 0)
      std::fprintf(stderr, "peer failed: %s\n", Command.c_str());
  });
}

// pydicom's pixel_array plus a numpy window/level, timed inside Python.
double Pydicom(const std::string& Path) {
  const std::string script = Temp("peer.py"), out = Temp("peer.txt");
  std::ofstream(script) << "import sys, time, numpy as np, pydicom\n"
                           "t = time.perf_counter()\n"
                           "d = pydicom.dcmread(sys.argv[1])\n"
                           "a = d.pixel_array.astype(np.float64)\n"
                           "lo, hi = a.min(), a.max()\n"
                           "w = ((np.clip(a, lo, hi) - lo) / max(hi - lo, 1) * 65535).astype(np.uint16)\n"
                           "open(sys.argv[2], 'w').write(str((time.perf_counter() - t) * 1000))\n";
  if (std::system(("/usr/bin/python3 " + script + " " + Path + " " + out).c_str()) != 0) return -1;
  std::ifstream f(out);
  double ms = -1;
  f >> ms;
  return ms;
}

void BM_NativeDecodeWindowVsPydicom(benchmark::State& State) {
  const std::string path = Temp("native.dcm");
  WriteFile(*MakeImage(), path, "1.2.840.10008.1.2.1");
  TZVBitmap b;
  const bool py = std::system("/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null") == 0;
  Interleave(
      State, [&] { return py ? Pydicom(path) : -1.0; }, [&] { ReadFile(path, b, zvdrWindow); });
  std::remove(path.c_str());
}

void BM_NativeDecodeWindowVsDcm2pnm(benchmark::State& State) {
  const std::string path = Temp("native.dcm"), out = Temp("out.pgm");
  WriteFile(*MakeImage(), path, "1.2.840.10008.1.2.1");
  TZVBitmap b;
  const bool has = Has("/usr/bin/dcm2pnm");
  Interleave(
      State, [&] { return has ? Process("dcm2pnm --write-16-bit-pnm --min-max-window " + path + " " + out) : -1.0; },
      [&] { ReadFile(path, b, zvdrWindow); });
  std::remove(path.c_str()), std::remove(out.c_str());
}

void BM_RLEDecodeVsDcmdrle(benchmark::State& State) {
  const std::string path = Temp("rle.dcm"), out = Temp("out.dcm");
  WriteFile(*MakeImage(), path, "1.2.840.10008.1.2.5");
  TZVBitmap b;
  const bool has = Has("/usr/bin/dcmdrle");
  Interleave(
      State, [&] { return has ? Process("dcmdrle " + path + " " + out) : -1.0; },
      [&] { ReadFile(path, b, zvdrKeepValues); });
  std::remove(path.c_str()), std::remove(out.c_str());
}

void BM_LosslessDecodeVsDcmdjpeg(benchmark::State& State) {
  const std::string native = Temp("ll-native.dcm"), path = Temp("ll.dcm"), out = Temp("out.dcm");
  WriteFile(*MakeImage(), native, "1.2.840.10008.1.2.1");
  if (!Has("/usr/bin/dcmcjpeg") ||
      std::system(("dcmcjpeg +e1 " + native + " " + path + " >/dev/null 2>&1").c_str()) != 0) {
    State.SkipWithError("dcmcjpeg is needed to make the lossless JPEG file");
    return;
  }
  TZVBitmap b;
  Interleave(
      State, [&] { return Process("dcmdjpeg " + path + " " + out); }, [&] { ReadFile(path, b, zvdrKeepValues); });
  for (const auto& f : {native, path, out}) std::remove(f.c_str());
}

void BM_RLEEncodeVsDcmcrle(benchmark::State& State) {
  const auto image = MakeImage();
  const std::string native = Temp("enc-native.dcm"), path = Temp("enc.dcm"), out = Temp("out.dcm");
  WriteFile(*image, native, "1.2.840.10008.1.2.1");
  const bool has = Has("/usr/bin/dcmcrle");
  Interleave(
      State, [&] { return has ? Process("dcmcrle " + native + " " + out) : -1.0; },
      [&] { WriteFile(*image, path, "1.2.840.10008.1.2.5"); });
  for (const auto& f : {native, path, out}) std::remove(f.c_str());
}

}  // namespace

BENCHMARK(BM_NativeDecodeWindowVsPydicom)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_NativeDecodeWindowVsDcm2pnm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_RLEDecodeVsDcmdrle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_LosslessDecodeVsDcmdjpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_RLEEncodeVsDcmcrle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
