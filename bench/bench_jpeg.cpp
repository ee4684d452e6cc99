// Decoding and encoding a 6000 x 4000 photograph-like JPEG at quality 90 (4:2:0, accurate integer
// transform), beside libjpeg-turbo's own djpeg and cjpeg on the same file and Python PIL, in the
// same run (when installed). Goal: within 1.1x of djpeg/cjpeg. Counters: djpeg_ms or cjpeg_ms
// (the tool's best of three runs, process start and its file reading included) and vs_tool (our
// time / the tool's), pil_ms and vs_pil as in the other codec benchmarks.
//
// In memory, against libjpeg-turbo's own loop: the same compressed bytes decoded by a plain
// libjpeg loop into a reused buffer of the picture's layout (blue, green, red rows, one
// jpeg_read_scanlines call per row as djpeg makes), and the same rows encoded by a plain loop
// into a reused memory destination, beside our reader and writer on a memory stream and a reused
// picture. Goal: ours within 1.3x of the loop (counter vs_libjpeg).
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

#include <jpeglib.h>

namespace {
using namespace pilpeer;

void WriteFile(const TZVBitmap& B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.JPEG_Quality = 90;
  TZVProgressRecord pr;
  WriteJPEGStream(&f, B, &p, pr);
}

void ReadFile(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVProgressRecord pr;
  ReadJPEGStream(&f, nullptr, &B, &p, pr, TZVJPEGReadOptions{});
  benchmark::DoNotOptimize(B.GetScanline(0));
}

// Best wall time of three runs of a shell command, or a negative value when it fails.
double ToolMilliseconds(const std::string& Command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((Command + " 2>/dev/null").c_str()) != 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void ReportTool(benchmark::State& State, const char* Name, double ToolMs) {
  if (ToolMs <= 0) {
    State.SetLabel(std::string(Name) + " not installed: no comparison");
    return;
  }
  State.counters[std::string(Name) + "_ms"] = ToolMs;
  State.counters["vs_tool"] = benchmark::Counter(ToolMs / 1000.0 * State.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same bitmap each time: its memory is touched once, before the timing.
void BM_DecodeJPEG(benchmark::State& State) {
  const std::string path = TempPath("decode.jpg");
  WriteFile(*MakePhotoImage(), path);
  TZVBitmap b;
  ReadFile(path, b);
  for (auto _ : State) ReadFile(path, b);
  Report(State, PilMilliseconds("read", path, "jpg"));
  ReportTool(State, "djpeg", ToolMilliseconds("/usr/bin/djpeg -dct int -outfile /dev/null " + path));
  std::remove(path.c_str());
}

void BM_EncodeJPEG(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("encode.jpg"), ppm = TempPath("encode.ppm");
  for (auto _ : State) WriteFile(*b, path);
  Report(State, PilMilliseconds("write", path, "jpg", "quality=90"));
  // cjpeg reads the same pixels from a PPM file.
  {
    TFileStream f(ppm, fmCreate);
    const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    f.WriteBuffer(head.data(), Int64(head.size()));
    std::vector<Byte> row(size_t(kWidth) * 3);
    for (Integer y = 0; y < kHeight; ++y) {
      const TRGB* px = static_cast<const TRGB*>(b->constScanLine(y));
      for (Integer x = 0; x < kWidth; ++x) {
        row[size_t(x) * 3] = px[x].r;
        row[size_t(x) * 3 + 1] = px[x].g;
        row[size_t(x) * 3 + 2] = px[x].b;
      }
      f.WriteBuffer(row.data(), Int64(row.size()));
    }
  }
  ReportTool(State, "cjpeg", ToolMilliseconds("/usr/bin/cjpeg -quality 90 -dct int -outfile /dev/null " + ppm));
  std::remove(path.c_str());
  std::remove(ppm.c_str());
}
// ---- in memory, beside libjpeg's own loop ----

const std::vector<Byte>& PhotoJPEG() {
  static const std::vector<Byte> bytes = [] {
    TMemoryStream m;
    TIOParams p;
    p.JPEG_Quality = 90;
    TZVProgressRecord pr;
    WriteJPEGStream(&m, *MakePhotoImage(), &p, pr);
    const Byte* b = static_cast<const Byte*>(m.Memory());
    return std::vector<Byte>(b, b + m.Size());
  }();
  return bytes;
}

double& LoopSeconds(const char* Which) {
  static double decode = 0, encode = 0;
  return Which[0] == 'd' ? decode : encode;
}

void ReportLoop(benchmark::State& State, double Seconds, const char* Which) {
  const double loop = LoopSeconds(Which);
  if (loop <= 0) return;
  State.counters["libjpeg_ms"] = loop * 1000;
  State.counters["vs_libjpeg"] = Seconds / loop;
}

template <class F>
double TimedLoop(benchmark::State& State, F Body) {
  Body();  // memory touched once, before the timing
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : State) Body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(State.iterations());
}

void BM_DecodeLibjpegLoop(benchmark::State& State) {
  const std::vector<Byte>& jpg = PhotoJPEG();
  const size_t stride = static_cast<size_t>(ZVRowLength64(kWidth, 24, 32));
  std::vector<Byte> pixels(stride * kHeight);
  LoopSeconds("decode") = TimedLoop(State, [&] {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpg.data(), static_cast<unsigned long>(jpg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  });
}

void BM_DecodeJPEGMemory(benchmark::State& State) {
  const std::vector<Byte>& jpg = PhotoJPEG();
  TMemoryStream m;
  m.WriteBuffer(jpg.data(), Int64(jpg.size()));
  TZVBitmap b;
  ReportLoop(State, TimedLoop(State, [&] {
    m.SetPosition(0);
    TIOParams p;
    TZVProgressRecord pr;
    ReadJPEGStream(&m, nullptr, &b, &p, pr, TZVJPEGReadOptions{});
    benchmark::DoNotOptimize(b.GetScanline(0));
  }), "decode");
}

void BM_EncodeLibjpegLoop(benchmark::State& State) {
  auto b = MakePhotoImage();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  LoopSeconds("encode") = TimedLoop(State, [&] {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);  // the buffer of the last run is reused
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = static_cast<JSAMPROW>(b->GetScanline(static_cast<Integer>(info.next_scanline)));
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(out);
  });
  std::free(out);
}

void BM_EncodeJPEGMemory(benchmark::State& State) {
  auto b = MakePhotoImage();
  TMemoryStream m;
  ReportLoop(State, TimedLoop(State, [&] {
    m.SetPosition(0);
    TIOParams p;
    p.JPEG_Quality = 90;
    TZVProgressRecord pr;
    WriteJPEGStream(&m, *b, &p, pr);
    benchmark::DoNotOptimize(m.Memory());
  }), "encode");
}
}  // namespace

BENCHMARK(BM_DecodeLibjpegLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DecodeJPEGMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EncodeLibjpegLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EncodeJPEGMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EncodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
