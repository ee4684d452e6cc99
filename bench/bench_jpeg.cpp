// Decoding and encoding a 6000 x 4000 photograph-like JPEG at quality 90 (4:2:0, accurate integer
// transform, standard Huffman tables: our writer's defaults), beside libjpeg-turbo's own loop in the
// same process, one thread against one, in alternating rounds; the ratio is of CPU time (run pinned
// to one core, taskset -c N). Goal: ours within 1.1x of libjpeg's loop (counter vs_libjpeg).
//
// The peer does the same work in its natural form: a decode opens the file (or takes the bytes in
// memory), reads the header and decodes with jpeg_read_scanlines straight into a reused picture of
// our bitmap's layout (blue, green, red rows, JCS_EXT_BGR); an encode takes the same bitmap rows
// (JCS_EXT_BGR) and writes them with jpeg_write_scanlines to a file (or, beside our memory stream, a
// memory destination of its own kept from encode to encode, as our stream keeps its capacity), with
// the same quality, sampling, transform and tables as ours. Ours reads into a reused bitmap and
// writes the bitmap. Counters: ours_ms, libjpeg_ms, vs_libjpeg, wall_vs_libjpeg.
#include "pil_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "bench_timing.h"
#include "jpeg_reused_dest.h"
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

// ---- libjpeg's own loops ----

// Decodes the JPEG from the source SetSource sets up (a file or memory) into Pixels, rows of
// Stride bytes in blue, green, red order.
template <class TSetSource>
bool LibjpegDecode(TSetSource SetSource, std::vector<Byte>& Pixels, size_t Stride) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  SetSource(info);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  if (Pixels.size() < Stride * info.output_height) Pixels.resize(Stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = Pixels.data() + Stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  benchmark::DoNotOptimize(Pixels.data());
  return true;
}

// Encodes the bitmap's rows (blue, green, red) to the destination SetDest sets up, with our writer's
// default choices at quality 90.
template <class TSetDest>
void LibjpegEncode(const TZVBitmap& B, TSetDest SetDest) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  SetDest(info);
  info.image_width = JDIMENSION(B.Width());
  info.image_height = JDIMENSION(B.Height());
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  info.dct_method = JDCT_ISLOW;
  info.density_unit = 1, info.X_density = info.Y_density = 300;  // our header's 300 dpi
  jpeg_set_quality(&info, 90, TRUE);
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;  // 4:2:0
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = static_cast<JSAMPROW>(const_cast<void*>(B.constScanLine(Integer(info.next_scanline))));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
}

size_t BitmapStride() { return static_cast<size_t>(ZVRowLength64(kWidth, 24, 32)); }

// The same pixels both ways: the decoded pictures are compared once before the rounds.
bool SamePixels(const TZVBitmap& B, const std::vector<Byte>& Pixels) {
  if (B.Width() != kWidth || B.Height() != kHeight || B.PixelFormat() != zv24RGB) return false;
  for (Integer y = 0; y < kHeight; ++y)
    if (std::memcmp(B.constScanLine(y), Pixels.data() + BitmapStride() * size_t(y), size_t(kWidth) * 3) != 0)
      return false;
  return true;
}

// The same bitmap and picture each round: their memory is touched once, before the timing.
void BM_DecodeJPEG(benchmark::State& State) {
  const std::string path = TempPath("decode.jpg");
  WriteFile(*MakePhotoImage(), path);
  TZVBitmap b;
  std::vector<Byte> pixels;
  const auto fromFile = [&] {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    LibjpegDecode([f](jpeg_decompress_struct& I) { jpeg_stdio_src(&I, f); }, pixels, BitmapStride());
    std::fclose(f);
    return true;
  };
  ReadFile(path, b);
  fromFile();
  const bool same = SamePixels(b, pixels);
  benchtiming::InterleaveRounds(State, "libjpeg", fromFile, [&] {
    ReadFile(path, b);
    return true;
  });
  if (!same) State.SetLabel("the pictures differ: no like comparison");
  std::remove(path.c_str());
}

void BM_EncodeJPEG(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("encode.jpg"), peerPath = TempPath("encode-libjpeg.jpg");
  benchtiming::InterleaveRounds(
      State, "libjpeg",
      [&] {
        FILE* f = std::fopen(peerPath.c_str(), "wb");
        if (!f) return false;
        LibjpegEncode(*b, [f](jpeg_compress_struct& I) { jpeg_stdio_dest(&I, f); });
        std::fclose(f);
        return true;
      },
      [&] {
        WriteFile(*b, path);
        return true;
      });
  std::remove(path.c_str());
  std::remove(peerPath.c_str());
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

void BM_DecodeJPEGMemory(benchmark::State& State) {
  const std::vector<Byte>& jpg = PhotoJPEG();
  TMemoryStream m;
  m.WriteBuffer(jpg.data(), Int64(jpg.size()));
  TZVBitmap b;
  std::vector<Byte> pixels;
  const auto peer = [&] {
    return LibjpegDecode(
        [&](jpeg_decompress_struct& I) { jpeg_mem_src(&I, jpg.data(), static_cast<unsigned long>(jpg.size())); },
        pixels, BitmapStride());
  };
  const auto ours = [&] {
    m.SetPosition(0);
    TIOParams p;
    TZVProgressRecord pr;
    ReadJPEGStream(&m, nullptr, &b, &p, pr, TZVJPEGReadOptions{});
    benchmark::DoNotOptimize(b.GetScanline(0));
    return true;
  };
  ours(), peer();
  const bool same = SamePixels(b, pixels);
  benchtiming::InterleaveRounds(State, "libjpeg", peer, ours);
  if (!same) State.SetLabel("the pictures differ: no like comparison");
}

// Both sides encode once before the rounds, so that both buffers have their size, and the two
// files are compared.
void BM_EncodeJPEGMemory(benchmark::State& State) {
  auto b = MakePhotoImage();
  TMemoryStream m;
  TReusedDest dest;
  const auto peer = [&] {
    LibjpegEncode(*b, [&](jpeg_compress_struct& I) { dest.Attach(I); });
    benchmark::DoNotOptimize(dest.Buffer.data());
    return true;
  };
  const auto ours = [&] {
    m.SetPosition(0);
    TIOParams p;
    p.JPEG_Quality = 90;
    TZVProgressRecord pr;
    WriteJPEGStream(&m, *b, &p, pr);
    benchmark::DoNotOptimize(m.Memory());
    return true;
  };
  ours(), peer();
  const bool same = size_t(m.Size()) == dest.Used && std::memcmp(m.Memory(), dest.Buffer.data(), dest.Used) == 0;
  benchtiming::InterleaveRounds(State, "libjpeg", peer, ours);
  State.counters["ours_kb"] = double(m.Size()) / 1024;
  State.counters["libjpeg_kb"] = double(dest.Used) / 1024;
  if (!same) State.SetLabel("the files differ: no like comparison");
}
}  // namespace

BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_EncodeJPEG)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_DecodeJPEGMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_EncodeJPEGMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
