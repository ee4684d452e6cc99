// Reading and writing a 2000 x 1500 photograph-like 24-bit TIFF in every strip layout that matters,
// beside libtiff in the same process and run, one thread against one: rounds turn which side goes
// first, and the ratio is of CPU time (the process's, so threads of ours would count), medians over
// the rounds. Run pinned to one core (taskset -c N) for the one-core goals.
//
// Both sides do the same work in their own natural form:
// - a read opens the file and delivers the picture in our bitmap's layout (blue, green, red rows):
//   libtiff decodes each strip with TIFFReadEncodedStrip straight into the picture's rows and swaps
//   red and blue in place, as its user must; both keep their picture's memory from read to read
//   (ours keeps a bitmap's storage when the size matches). The first round checks both pictures
//   are the same.
// - a write takes the bitmap: libtiff's loop turns each strip's rows into red, green, blue in a
//   strip buffer of its own and writes it with TIFFWriteEncodedStrip, with the same predictor and
//   compression level (zlib's default, 6) as ours; ours writes the bitmap. libtiff writes twice in
//   each round: with our strips (libtiff counters) and with its default strips of some 8 KB, as
//   tiffcp and most programs write them (libtiff_default counters).
// The peer swaps red and blue (read and write) with the row routine our writer uses, so that its
// conversion costs what ours does; that conversion is inside the timed part on both sides.
// Files read: those libtiff and Pillow write (LZW in 1- and 3-row strips, PackBits, uncompressed
// and Deflate in libtiff's 8 KB strips or in 3-row strips) and ours (our strips of some 512 KB).
// Goals: reads and writes within 1.2x of libtiff, the uncompressed write within 1.5x.
// Counters: ours_ms, libtiff_ms (CPU time), vs_libtiff (ours / libtiff's), wall_vs_libtiff; the
// writes also libtiff_default_ms, vs_libtiff_default, wall_vs_libtiff_default, and the rows per
// strip of each (rows_per_strip: ours and libtiff's, default_rows_per_strip: libtiff's default).
// The Deflate write runs twice: on one thread (our thread count set to 1), and with our threads
// against libtiff's one, which says so in its label (compare its wall ratios).
// LZWDecodeStrips: the LZW decoder alone on the 1-row file's strips held in memory, beside libtiff
// decoding them, to tell the codec from the strip walk and the row conversion.
// WriteCIELab: an uncompressed CIELab save of a 24 MP photograph (6000 x 4000), the conversion of
// every pixel included, beside our own uncompressed RGB save of it in the same rounds (rgb
// counters; goal: vs_rgb at most 3) and libtiff writing the same CIELab samples, converted
// beforehand (libtiff counters: the writing alone).
// ConvertToCIELab, ConvertFromCIELab: the pixel-format conversion of the same photograph to the
// zvCIELab format and back (into an image made beforehand), beside that CIELab save in the same
// rounds (cielab_tiff counters; goal for the conversion to CIELab: vs_cielab_tiff at most 3) and
// beside littleCMS converting the same rows between 8-bit sRGB and 8-bit CIELab in this process,
// on one thread, with its default optimisations (lcms counters; `peer_alone lcms-lab to|from` times
// it in a process of its own).
#include "lcms_lab_peer.h"
#include "pil_peer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvpixels.h"
#include "zvsettings.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "bench_timing.h"

namespace {

using benchtiming::Median;
using pilpeer::TempPath;

constexpr Integer kW = 2000, kH = 1500;

// Our writer's compression values (TIFF_Compression).
constexpr Byte kOursNone = 0, kOursLZW = 5, kOursPackBits = 8, kOursZip = 9;

Byte OursCode(uint16_t Compression) {
  switch (Compression) {
    case COMPRESSION_LZW: return kOursLZW;
    case COMPRESSION_PACKBITS: return kOursPackBits;
    case COMPRESSION_ADOBE_DEFLATE: return kOursZip;
    default: return kOursNone;
  }
}

// One layout: compression, rows per strip (0: libtiff's default 8 KB strips for a file libtiff
// makes, our default strips for ours) and the horizontal predictor.
struct TLayout {
  const char* Name;
  uint16_t Compression;
  uint32_t RowsPerStrip;
  bool Predictor;
  bool Grey16 = false;
  bool OursMakes = false;  // read cases: the file is ours, else libtiff's
};

const TZVBitmap& Photo() {
  static const std::unique_ptr<TZVBitmap> photo = pilpeer::MakePhotoImage(kW, kH);
  return *photo;
}

const TZVBitmap& Grey16() {
  static const std::unique_ptr<TZVBitmap> grey = [] {
    auto g = std::make_unique<TZVBitmap>(kW, kH, zv16g);
    for (Integer y = 0; y < kH; ++y) {
      const Byte* s = static_cast<const Byte*>(Photo().constScanLine(y));
      Word* d = static_cast<Word*>(g->GetScanline(y));
      for (Integer x = 0; x < kW; ++x) d[x] = static_cast<Word>(s[3 * x + 1] * 257 + (x * 7 + y) % 200);
    }
    return g;
  }();
  return *grey;
}

// ---- ours ----

void OursWrite(const TZVBitmap& B, const std::string& Path, Byte Compression, Integer Strips) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.TIFF_Compression = Compression;
  p.TIFF_StripCount = Strips;
  TZVProgressRecord pr;
  WriteTIFFStream(&f, false, &B, pr, &p);
}

bool OursRead(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.NativePixelFormat = true;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(&B, &f, pages, &p, pr, mask, {.RelativeOffsets = false, .IgnoreAlpha = true});
  benchmark::DoNotOptimize(B.GetScanline(0));
  return !abort;
}

// Our strip count for a layout's rows per strip (0: our default).
Integer OursStrips(const TLayout& L) {
  return L.RowsPerStrip == 0 ? 0 : (kH + Integer(L.RowsPerStrip) - 1) / Integer(L.RowsPerStrip);
}

// ---- libtiff ----

// Picture's rows as libtiff wants them: 24-bit rows turned from blue, green, red into file order
// by the row routine our writer uses, so that the peer's conversion costs what ours does.
void ToFileOrder(const TZVBitmap& B, Integer Y, Byte* Out) {
  const Byte* s = static_cast<const Byte*>(B.constScanLine(Y));
  if (B.PixelFormat() != zv24RGB) std::memcpy(Out, s, size_t(B.Width()) * 2);
  else ZVSwapRedBlueRow(s, Out, B.Width());
}

// The strip buffer is the call's own, as our writer's is. Rows 0: libtiff's default strips.
bool LibtiffWrite(const TZVBitmap& B, const std::string& Path, const TLayout& L, uint32_t Rows) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) return false;
  const bool grey = B.PixelFormat() == zv16g;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(B.Width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(B.Height()));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(grey ? 1 : 3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(grey ? 16 : 8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, L.Compression);
  if (L.Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const uint32_t rows = Rows ? Rows : TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  const size_t rowBytes = size_t(B.Width()) * (grey ? 2 : 3);
  std::vector<Byte> strip(rowBytes * rows);
  bool ok = true;
  for (uint32_t y = 0, s = 0; y < uint32_t(B.Height()) && ok; y += rows, ++s) {
    const uint32_t n = std::min<uint32_t>(rows, uint32_t(B.Height()) - y);
    for (uint32_t r = 0; r < n; ++r) ToFileOrder(B, Integer(y + r), strip.data() + r * rowBytes);
    ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(n * rowBytes)) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// Every strip decoded into Picture (rows of the picture's layout, top-down; kept when the size
// matches, as our reader keeps its bitmap's storage), red and blue swapped.
bool LibtiffRead(const std::string& Path, std::vector<Byte>& Picture) {
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  if (!t) return false;
  uint32_t w = 0, h = 0, rps = 0;
  uint16_t spp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  rps = std::min(rps, h);
  const size_t rowBytes = size_t(TIFFScanlineSize(t));
  if (Picture.size() != rowBytes * h) Picture.assign(rowBytes * h, 0);
  bool ok = true;
  for (uint32_t y = 0, s = 0; y < h && ok; y += rps, ++s) {
    Byte* rows = Picture.data() + y * rowBytes;
    const uint32_t n = std::min(rps, h - y);
    ok = TIFFReadEncodedStrip(t, s, rows, tmsize_t(n * rowBytes)) >= 0;
    if (spp == 3) ZVSwapRedBlueRow(rows, rows, Integer(n * rowBytes / 3));
  }
  TIFFClose(t);
  benchmark::DoNotOptimize(Picture.data());
  return ok;
}

uint32_t RowsPerStripOf(const std::string& Path) {
  uint32_t rps = 0;
  if (TIFF* t = TIFFOpen(Path.c_str(), "r")) {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFClose(t);
  }
  return rps;
}

long FileBytes(const std::string& Path) {
  long n = -1;
  if (FILE* f = std::fopen(Path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    n = std::ftell(f);
    std::fclose(f);
  }
  return n;
}

// ---- the rounds ----

void Interleave(benchmark::State& State, const std::function<bool()>& Libtiff, const std::function<bool()>& Ours) {
  benchtiming::InterleaveRounds(State, "libtiff", Libtiff, Ours);
}

std::string FileOf(const TLayout& L) { return TempPath(std::string("tiff-read-") + L.Name + ".tif"); }

struct TCleanUp {
  std::vector<std::string> Paths;
  ~TCleanUp() {
    for (const std::string& p : Paths) std::remove(p.c_str());
  }
} gCleanUp;

void BM_ReadTIFF(benchmark::State& State, TLayout L) {
  InstallLZWHooks();
  const TZVBitmap& src = L.Grey16 ? Grey16() : Photo();
  const std::string path = FileOf(L);
  gCleanUp.Paths.push_back(path);
  std::vector<Byte> picture;
  if (L.OursMakes) OursWrite(src, path, OursCode(L.Compression), OursStrips(L));
  else if (!LibtiffWrite(src, path, L, L.RowsPerStrip)) return State.SkipWithError("libtiff could not write the file");
  TZVBitmap b;
  // Both pictures' memory is touched once, before the timing, and the pixels compared.
  const bool read = OursRead(path, b);
  LibtiffRead(path, picture);
  bool same = read && b.Width() == kW && b.Height() == kH;
  const size_t rowBytes = size_t(kW) * (L.Grey16 ? 2 : 3);
  for (Integer y = 0; y < kH && same; ++y)
    same = std::memcmp(b.constScanLine(y), picture.data() + size_t(y) * rowBytes, rowBytes) == 0;
  Interleave(
      State, [&] { return LibtiffRead(path, picture); }, [&] { return OursRead(path, b); });
  State.counters["rows_per_strip"] = RowsPerStripOf(path);
  if (!same) State.SetLabel("the pictures differ: no like comparison");
}

// Each round writes the bitmap three ways, the order turning: ours, libtiff with our strips
// (libtiff counters) and libtiff with its default strips of some 8 KB, as tiffcp and most
// programs write (libtiff_default counters).
void BM_WriteTIFF(benchmark::State& State, TLayout L, bool AllThreads) {
  InstallLZWHooks();
  const TZVBitmap& src = L.Grey16 ? Grey16() : Photo();
  const std::string out = TempPath("ours-out.tif"), peerOut = TempPath("libtiff-out.tif"),
                    defaultOut = TempPath("libtiff-default-out.tif");
  gCleanUp.Paths.push_back(out);
  gCleanUp.Paths.push_back(peerOut);
  gCleanUp.Paths.push_back(defaultOut);
  const Integer threads = GetGlobalSettings()->MaxThreads;
  if (!AllThreads) GetGlobalSettings()->MaxThreads = 1;
  // Every side writes once before the rounds, so that the files and buffers are there alike.
  OursWrite(src, out, OursCode(L.Compression), OursStrips(L));
  const uint32_t rows = RowsPerStripOf(out);
  const bool ready = LibtiffWrite(src, peerOut, L, rows) && LibtiffWrite(src, defaultOut, L, 0);
  const bool compared =
      benchtiming::InterleavePeers(State,
                                   {{"libtiff", [&] { return LibtiffWrite(src, peerOut, L, rows); }},
                                    {"libtiff_default", [&] { return LibtiffWrite(src, defaultOut, L, 0); }}},
                                   [&] {
                                     OursWrite(src, out, OursCode(L.Compression), OursStrips(L));
                                     return true;
                                   });
  GetGlobalSettings()->MaxThreads = threads;
  State.counters["rows_per_strip"] = rows;
  State.counters["default_rows_per_strip"] = RowsPerStripOf(defaultOut);
  State.counters["ours_kb"] = double(FileBytes(out)) / 1024;
  State.counters["libtiff_kb"] = double(FileBytes(peerOut)) / 1024;
  State.counters["libtiff_default_kb"] = double(FileBytes(defaultOut)) / 1024;
  if (!ready) State.SetLabel("libtiff could not write the file: no comparison");
  else if (compared && AllThreads) State.SetLabel("ours on all threads, libtiff on one: compare the wall_vs_ counters");
}
}  // namespace

#define ZV_TIFF_READ(Name, ...)                              \
  BENCHMARK_CAPTURE(BM_ReadTIFF, Name, TLayout{__VA_ARGS__}) \
      ->Unit(benchmark::kMillisecond)                        \
      ->UseManualTime()                                      \
      ->Iterations(15)
ZV_TIFF_READ(LZW1RowStrips, "lzw-1", COMPRESSION_LZW, 1, false);
ZV_TIFF_READ(LZW3RowStrips, "lzw-3", COMPRESSION_LZW, 3, false);
ZV_TIFF_READ(LZWPredictor1RowStrips, "lzw-pred-1", COMPRESSION_LZW, 1, true);
ZV_TIFF_READ(LZWPredictorOurStrips, "lzw-pred-ours", COMPRESSION_LZW, 0, true, false, true);
ZV_TIFF_READ(PackBitsLibtiffStrips, "packbits", COMPRESSION_PACKBITS, 0, false);
ZV_TIFF_READ(PackBitsOurStrips, "packbits-ours", COMPRESSION_PACKBITS, 0, false, false, true);
ZV_TIFF_READ(NoneLibtiffStrips, "none", COMPRESSION_NONE, 0, false);
ZV_TIFF_READ(NoneOurStrips, "none-ours", COMPRESSION_NONE, 0, false, false, true);
ZV_TIFF_READ(Deflate3RowStrips, "zip-3", COMPRESSION_ADOBE_DEFLATE, 3, false);
ZV_TIFF_READ(DeflateOneStrip, "zip-ours", COMPRESSION_ADOBE_DEFLATE, 0, false, false, true);
ZV_TIFF_READ(Grey16None, "grey16", COMPRESSION_NONE, 0, false, true, true);
ZV_TIFF_READ(Grey16LZW, "grey16-lzw", COMPRESSION_LZW, 0, false, true);

#define ZV_TIFF_WRITE(Name, All, ...)                              \
  BENCHMARK_CAPTURE(BM_WriteTIFF, Name, TLayout{__VA_ARGS__}, All) \
      ->Unit(benchmark::kMillisecond)                              \
      ->UseManualTime()                                            \
      ->Iterations(15)
ZV_TIFF_WRITE(LZWPredictor1RowStrips, false, "", COMPRESSION_LZW, 1, true);
ZV_TIFF_WRITE(LZWPredictor3RowStrips, false, "", COMPRESSION_LZW, 3, true);
ZV_TIFF_WRITE(LZWPredictorOurStrips, false, "", COMPRESSION_LZW, 0, true);
ZV_TIFF_WRITE(PackBits, false, "", COMPRESSION_PACKBITS, 0, false);
ZV_TIFF_WRITE(None, false, "", COMPRESSION_NONE, 0, false);
ZV_TIFF_WRITE(Grey16None, false, "", COMPRESSION_NONE, 0, false, true);
ZV_TIFF_WRITE(DeflateOneThread, false, "", COMPRESSION_ADOBE_DEFLATE, 0, false);
ZV_TIFF_WRITE(DeflateAllThreads, true, "", COMPRESSION_ADOBE_DEFLATE, 0, false);

namespace {
// The LZW decoder alone on the strips of libtiff's 1-row file, held in memory, beside libtiff
// decoding the same strips (its own codec, through TIFFReadEncodedStrip on the mapped file).
void BM_LZWDecodeStrips(benchmark::State& State) {
  InstallLZWHooks();
  const TLayout L{"lzw-strips", COMPRESSION_LZW, 1, false};
  const std::string path = FileOf(L);
  gCleanUp.Paths.push_back(path);
  if (!LibtiffWrite(Photo(), path, L, 1)) return State.SkipWithError("libtiff could not write the file");
  std::vector<std::vector<Byte>> strips;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    std::vector<Byte> raw(size_t(TIFFRawStripSize(t, s)));
    TIFFReadRawStrip(t, s, raw.data(), tmsize_t(raw.size()));
    strips.push_back(std::move(raw));
  }
  const Integer rowBytes = Integer(TIFFScanlineSize(t));
  std::vector<Byte> out(size_t(rowBytes) * strips.size());
  Interleave(
      State,
      [&] {
        bool ok = true;
        for (uint32_t s = 0; s < strips.size() && ok; ++s)
          ok = TIFFReadEncodedStrip(t, s, out.data() + size_t(s) * rowBytes, rowBytes) >= 0;
        return ok;
      },
      [&] {
        for (size_t s = 0; s < strips.size(); ++s) {
          TZVTIFFLZWDecoder* state = nullptr;
          const Byte* row = DecompressTIFFLZW(strips[s].data(), Int64(strips[s].size()), rowBytes, state, 1);
          if (row) std::memcpy(out.data() + s * size_t(rowBytes), row, size_t(rowBytes));
          DecompressTIFFLZW(nullptr, 0, rowBytes, state, 1);
        }
        return true;
      });
  TIFFClose(t);
}
}  // namespace
BENCHMARK(BM_LZWDecodeStrips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

namespace {
constexpr Integer kLabW = 6000, kLabH = 4000;

void OursWriteAs(const TZVBitmap& B, const std::string& Path, Byte Photometric) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.TIFF_PhotometInterpret = Photometric;
  TZVProgressRecord pr;
  WriteTIFFStream(&f, false, &B, pr, &p);
}

// The CIELab rows libtiff writes, in strips of Rows rows, as our page holds them (photometric
// CIELab, 8-bit L, a and b).
bool LibtiffWriteLab(const std::vector<Byte>& Lab, const std::string& Path, uint32_t Rows) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kLabW));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kLabH));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, Rows);
  const size_t rowBytes = size_t(kLabW) * 3;
  std::vector<Byte> strip(rowBytes * Rows);
  bool ok = true;
  for (uint32_t y = 0, s = 0; y < uint32_t(kLabH) && ok; y += Rows, ++s) {
    const uint32_t n = std::min<uint32_t>(Rows, uint32_t(kLabH) - y);
    std::memcpy(strip.data(), Lab.data() + y * rowBytes, n * rowBytes);
    ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(n * rowBytes)) >= 0;
  }
  TIFFClose(t);
  return ok;
}

void BM_WriteCIELab(benchmark::State& State) {
  const std::unique_ptr<TZVBitmap> photo = pilpeer::MakePhotoImage(kLabW, kLabH);
  const std::string lab = TempPath("ours-lab.tif"), rgb = TempPath("ours-rgb.tif"), peer = TempPath("libtiff-lab.tif");
  for (const std::string& p : {lab, rgb, peer}) gCleanUp.Paths.push_back(p);
  // Every side writes once before the rounds, so that the files and buffers are there alike; the
  // samples libtiff writes are those of our CIELab file, as libtiff reads them.
  OursWriteAs(*photo, lab, 7);
  OursWriteAs(*photo, rgb, 2);
  const uint32_t rows = RowsPerStripOf(lab);
  std::vector<Byte> samples(size_t(kLabW) * kLabH * 3);
  bool ready = false;
  if (TIFF* t = TIFFOpen(lab.c_str(), "r")) {
    ready = true;
    const size_t rowBytes = size_t(kLabW) * 3;
    for (uint32_t y = 0, s = 0; y < uint32_t(kLabH) && ready; y += rows, ++s)
      ready = TIFFReadEncodedStrip(t, s, samples.data() + y * rowBytes,
                                   tmsize_t(std::min<uint32_t>(rows, uint32_t(kLabH) - y) * rowBytes)) >= 0;
    TIFFClose(t);
  }
  ready = ready && LibtiffWriteLab(samples, peer, rows);
  benchtiming::InterleavePeers(State,
                               {{"rgb",
                                 [&] {
                                   OursWriteAs(*photo, rgb, 2);
                                   return true;
                                 }},
                                {"libtiff", [&] { return LibtiffWriteLab(samples, peer, rows); }}},
                               [&] {
                                 OursWriteAs(*photo, lab, 7);
                                 return true;
                               });
  State.counters["rows_per_strip"] = rows;
  State.counters["megapixels"] = double(kLabW) * kLabH / 1e6;
  if (!ready) State.SetLabel("libtiff could not write the file: no comparison with it");
}
}  // namespace
BENCHMARK(BM_WriteCIELab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

namespace {
// One direction of the CIELab pixel-format conversion against the CIELab save of the photograph.
void ConvertCIELab(benchmark::State& State, bool ToLab) {
  const std::unique_ptr<TZVBitmap> photo = pilpeer::MakePhotoImage(kLabW, kLabH);
  TZVBitmap lab(kLabW, kLabH, zvCIELab), back(kLabW, kLabH, zv24RGB);
  const std::string path = TempPath("ours-lab-convert.tif");
  gCleanUp.Paths.push_back(path);
  // Every image is written once before the rounds: its pages are there for every side alike.
  ZVCopyConvert(photo.get(), &lab);
  ZVCopyConvert(&lab, &back);
  OursWriteAs(*photo, path, 7);
  // littleCMS's side: the same photograph's rows, and their CIELab in its own encoding.
  const lcmspeer::TLabTransform lcms(ToLab), lcmsToLab(true);
  TZVBitmap lcmsLab(kLabW, kLabH, zv24RGB), lcmsBack(kLabW, kLabH, zv24RGB);
  const auto row = [](TZVBitmap& B) { return [&B](int Y) { return B.GetScanline(Y); }; };
  if (lcmsToLab.Ready()) lcmsToLab.Rows(kLabW, kLabH, row(*photo), row(lcmsLab));
  benchtiming::InterleavePeers(State,
                               {{"cielab_tiff",
                                 [&] {
                                   OursWriteAs(*photo, path, 7);
                                   return true;
                                 }},
                                {"lcms",
                                 [&] {
                                   if (!lcms.Ready()) return false;
                                   if (ToLab) lcms.Rows(kLabW, kLabH, row(*photo), row(lcmsLab));
                                   else lcms.Rows(kLabW, kLabH, row(lcmsLab), row(lcmsBack));
                                   return true;
                                 }}},
                               [&] {
                                 if (ToLab) ZVCopyConvert(photo.get(), &lab);
                                 else ZVCopyConvert(&lab, &back);
                                 return true;
                               });
  State.counters["megapixels"] = double(kLabW) * kLabH / 1e6;
}
void BM_ConvertToCIELab(benchmark::State& State) { ConvertCIELab(State, true); }
void BM_ConvertFromCIELab(benchmark::State& State) { ConvertCIELab(State, false); }
}  // namespace
BENCHMARK(BM_ConvertToCIELab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_ConvertFromCIELab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
