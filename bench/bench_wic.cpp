// The platform imaging component: the four rfWIC* resampling filters (6000 x 4000 -> 1500 x 1000)
// beside Pillow's NEAREST, BILINEAR, BICUBIC and BOX; DDS BC1, BC3 and BC7 decoding of 4096 x 4096 and
// WebP decoding of 6000 x 4000 beside Pillow; JPEG XR decoding (peer: JxrDecApp), HEIF decoding of
// 12 megapixels (peer: heif-convert), a 24-megapixel Bayer DNG and the injection of the parameters'
// tags into a 100 MB TIFF (peer: exiftool), each beside its peer when installed.
// Goals: the filters, DDS and WebP faster than Pillow; JPEG XR, HEIF and DNG within 1.2x, 1.2x and
// 1.1x of their peers; the injection faster than exiftool. Peer figures are counters (peer_ms:
// milliseconds per operation, best of three; vs_peer: our time / theirs).
// Our camera RAW decoding is libraw's: the DNG's peer is libraw in this process, in its natural
// form (open the file, unpack, process with the same choices as ours, take its 16-bit RGB image and
// bring it into the same 24-bit blue, green, red bitmap as ours), in alternating rounds with ours on
// the same file; counters ours_ms, libraw_ms and vs_libraw are of CPU time (the process's: libraw's
// threads count on both sides), wall_vs_libraw of wall time. What is measured is then our
// part around libraw: opening, the row copy and the conversion into the bitmap.
#include "pil_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include "Classes.h"
#include "radudizproc_resample.h"
#include "zvbinary.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtiff.h"
#include "zvtiffhandler.h"
#include "zvwic.h"
#include "zvxBitmaps.h"
#include "bench_timing.h"

#include <libraw/libraw.h>

namespace {
using namespace pilpeer;

bool BenchWic_Have(const std::string& Tool) {
  return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Best of three runs of a shell command, in milliseconds; -1 when it fails.
double BenchWic_CommandMs(const std::string& Cmd) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    if (std::system((Cmd + " >/dev/null 2>&1").c_str()) != 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

// A Pillow snippet's own timing (it prints milliseconds); -1 without Pillow.
double BenchWic_PilMs(const std::string& Body, const std::string& Arg) {
  const std::string script = TempPath("wic.py");
  std::ofstream(script) << "import time,sys\ntry:\n from PIL import Image\nexcept ImportError:\n print(-1); sys.exit(0)\n"
                        << Body << "\n";
  double ms = -1;
  if (FILE* p = popen((std::string(pilpeer::Python()) + " " + script + " " + Arg + " 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
  }
  std::remove(script.c_str());
  return ms;
}

void BenchWic_Peer(benchmark::State& State, double PeerMs, const char* Missing) {
  if (PeerMs > 0) {
    State.counters["peer_ms"] = PeerMs;
    State.counters["vs_peer"] = benchmark::Counter(PeerMs / 1000.0 * State.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else {
    State.SetLabel(Missing);
  }
}

std::vector<Byte> BenchWic_Slurp(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(f), {});
}

void BenchWic_Dump(const std::vector<Byte>& Data, const std::string& Path) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

void BenchWic_WritePPM(const TZVBitmap& B, const std::string& Path) {
  std::ofstream f(Path, std::ios::binary);
  f << "P6\n" << B.Width() << " " << B.Height() << "\n255\n";
  std::string row(size_t(B.Width()) * 3, '\0');
  for (Integer y = 0; y < B.Height(); ++y) {
    const Byte* s = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < B.Width(); ++x)
      row[3 * size_t(x)] = char(s[3 * x + 2]), row[3 * size_t(x) + 1] = char(s[3 * x + 1]), row[3 * size_t(x) + 2] = char(s[3 * x]);
    f.write(row.data(), std::streamsize(row.size()));
  }
}

std::vector<Byte> BenchWic_Encode(const TZVBitmap& B, TZVFileFormat Type, bool Lossless) {
  TMemoryStream s;
  TIOParams p;
  p.HDP_Lossless = Lossless;
  p.HDP_ImageQuality = 0.9;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WriteWICStream(&s, Type, B, pr, &p);
  if (abort) return {};
  const Byte* d = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(d, d + s.Size());
}

// One decode into B; false when the reader stopped.
bool BenchWic_ReadOnce(TStream* S, TZVFileFormat Type, TZVBitmap& B) {
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadWICStream(S, Type, &B, false, pr, &p);
  benchmark::DoNotOptimize(B.GetScanline(0));
  return !abort;
}

// Decodes the stream Next gives, once an iteration, and reports megapixels a second.
template <typename TNextStream>
void BenchWic_DecodeEach(benchmark::State& State, TZVFileFormat Type, TNextStream Next) {
  TZVBitmap b;
  bool failed = false;
  for (auto _ : State) Next([&](TStream* s) { failed |= !BenchWic_ReadOnce(s, Type, b); });
  if (failed) State.SkipWithError("the decode failed");
  State.counters["Mpix_s"] =
      benchmark::Counter(double(b.Width()) * b.Height() * State.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BenchWic_Decode(benchmark::State& State, const std::vector<Byte>& File, TZVFileFormat Type) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), Int64(File.size()));
  BenchWic_DecodeEach(State, Type, [&](const auto& Read) {
    s.SetPosition(0);
    Read(&s);
  });
}

// ---- The four rfWIC* filters -------------------------------------------------------------------

void BenchWic_Resample(benchmark::State& State, TResampleFilter Filter, const char* PilFilter) {
  CodecsStaticInit();
  auto source = MakePhotoImage();
  TZVBitmap dest(1500, 1000, zv24RGB);
  for (auto _ : State) {
    WICResampleBitmap(source.get(), &dest, nullptr, nullptr, nullptr, Filter);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
  const std::string ppm = TempPath("wic-resample.ppm");
  BenchWic_WritePPM(*source, ppm);
  const double pil = BenchWic_PilMs(std::string("im=Image.open(sys.argv[1]); im.load()\n"
                                                "f=getattr(Image,'Resampling',Image)\nbest=1e9\n"
                                                "for i in range(3):\n t=time.perf_counter(); im.resize((1500,1000),f.") +
                                        PilFilter + ")\n best=min(best,time.perf_counter()-t)\nprint(best*1000)",
                                    ppm);
  BenchWic_Peer(State, pil, "Pillow not installed: no comparison");
  std::remove(ppm.c_str());
}

void BM_WICNearestNeighbor(benchmark::State& S) { BenchWic_Resample(S, rfWICNearestNeighbor, "NEAREST"); }
void BM_WICLinear(benchmark::State& S) { BenchWic_Resample(S, rfWICLinear, "BILINEAR"); }
void BM_WICCubic(benchmark::State& S) { BenchWic_Resample(S, rfWICCubic, "BICUBIC"); }
void BM_WICFant(benchmark::State& S) { BenchWic_Resample(S, rfWICFant, "BOX"); }

// ---- Decoders ----------------------------------------------------------------------------------

// Pillow opening and decoding a file, best of three.
double BenchWic_PilDecodeMs(const std::string& Path) {
  return BenchWic_PilMs("best=1e9\nfor i in range(3):\n t=time.perf_counter(); a=Image.open(sys.argv[1]); a.load()\n"
                        " best=min(best,time.perf_counter()-t)\nprint(best*1000)",
                        Path);
}

// BC1 and BC3 written by ImageMagick from a 4096 x 4096 picture.
void BenchWic_DDS(benchmark::State& State, const char* Compression) {
  CodecsStaticInit();
  const std::string ppm = TempPath("dds.ppm"), dds = TempPath(std::string("dds-") + Compression + ".dds");
  TZVBitmap picture(4096, 4096, zv24RGB);
  auto photo = MakePhotoImage();
  for (Integer y = 0; y < 4096; ++y)
    std::memcpy(picture.Scanline(y), photo->GetScanline(y % kHeight), size_t(4096) * 3);
  BenchWic_WritePPM(picture, ppm);
  if (std::system(("convert '" + ppm + "' -define dds:compression=" + Compression + " -define dds:mipmaps=0 '" + dds +
                   "' >/dev/null 2>&1")
                      .c_str()) != 0) {
    State.SkipWithError("ImageMagick cannot write the DDS file");
    return;
  }
  const std::vector<Byte> file = BenchWic_Slurp(dds);
  BenchWic_Decode(State, file, zvfDDS);
  BenchWic_Peer(State, BenchWic_PilDecodeMs(dds), "Pillow not installed: no comparison");
  std::remove(ppm.c_str());
  std::remove(dds.c_str());
}
void BM_DecodeDDS_BC1(benchmark::State& S) { BenchWic_DDS(S, "dxt1"); }
void BM_DecodeDDS_BC3(benchmark::State& S) { BenchWic_DDS(S, "dxt5"); }

// BC7 of 4096 x 4096, which ImageMagick does not write: blocks of every mode in turn over random
// bits, behind the DX10 header (texture format 98).
void BM_DecodeDDS_BC7(benchmark::State& State) {
  CodecsStaticInit();
  constexpr uint32_t kSide = 4096, kBlocks = kSide / 4 * (kSide / 4);
  std::vector<Byte> f(148, 0);
  auto put = [&f](size_t At, uint32_t V) { ZVStoreLE32(&f[At], V); };
  std::memcpy(f.data(), "DDS ", 4);
  put(4, 124), put(8, 0x1 | 0x2 | 0x4 | 0x1000), put(12, kSide), put(16, kSide);
  put(76, 32), put(80, 0x4), put(108, 0x1000), put(128, 98), put(132, 3), put(140, 1);
  std::memcpy(f.data() + 84, "DX10", 4);
  f.resize(148 + size_t(kBlocks) * 16);
  uint32_t noise = 2463534242u;
  for (uint32_t n = 0; n < kBlocks; ++n) {
    Byte* b = &f[148 + size_t(n) * 16];
    for (int i = 0; i < 16; ++i) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      b[i] = Byte(noise);
    }
    const unsigned mode = n % 8;
    b[0] = Byte((b[0] & ~((2u << mode) - 1)) | 1u << mode);
  }
  const std::string dds = TempPath("dds-bc7.dds");
  BenchWic_Dump(f, dds);
  BenchWic_Decode(State, f, zvfDDS);
  BenchWic_Peer(State, BenchWic_PilDecodeMs(dds), "Pillow not installed: no comparison");
  std::remove(dds.c_str());
}

void BM_DecodeWebP(benchmark::State& State) {
  CodecsStaticInit();
  const std::vector<Byte> file = BenchWic_Encode(*MakePhotoImage(), zvfWEBP, false);
  const std::string path = TempPath("decode.webp");
  BenchWic_Dump(file, path);
  BenchWic_Decode(State, file, zvfWEBP);
  // dwebp writing PPM is the named peer; Pillow the second.
  const double dwebp = BenchWic_Have("dwebp") ? BenchWic_CommandMs("dwebp '" + path + "' -ppm -o /dev/null") : -1;
  if (dwebp > 0) State.counters["dwebp_ms"] = dwebp;
  BenchWic_Peer(State, BenchWic_PilDecodeMs(path), "Pillow not installed: no comparison");
  std::remove(path.c_str());
}

void BM_DecodeJpegXR(benchmark::State& State) {
  CodecsStaticInit();
  const std::vector<Byte> file = BenchWic_Encode(*MakePhotoImage(), zvfHDP, false);
  if (file.empty()) {
    State.SkipWithError("no JPEG XR encoder");
    return;
  }
  const std::string path = TempPath("decode.jxr"), out = TempPath("decode-peer.bmp");
  BenchWic_Dump(file, path);
  BenchWic_Decode(State, file, zvfHDP);
  const double peer =
      BenchWic_Have("JxrDecApp") ? BenchWic_CommandMs("JxrDecApp -i '" + path + "' -o '" + out + "'") : -1;
  BenchWic_Peer(State, peer, "JxrDecApp (libjxr-tools) not installed: no comparison");
  std::remove(path.c_str());
  std::remove(out.c_str());
}

void BM_DecodeHEIF(benchmark::State& State) {
  CodecsStaticInit();
  TZVBitmap picture(4000, 3000, zv24RGB);
  auto photo = MakePhotoImage();
  for (Integer y = 0; y < 3000; ++y) std::memcpy(picture.Scanline(y), photo->GetScanline(y), size_t(4000) * 3);
  const std::vector<Byte> file = BenchWic_Encode(picture, zvfHEIF, false);
  if (file.empty()) {
    State.SkipWithError("libheif has no HEVC encoder here: no 12-megapixel HEIF file to decode");
    return;
  }
  const std::string path = TempPath("decode.heic"), out = TempPath("decode-peer.y4m");
  BenchWic_Dump(file, path);
  BenchWic_Decode(State, file, zvfHEIF);
  const double peer =
      BenchWic_Have("heif-convert") ? BenchWic_CommandMs("heif-convert '" + path + "' '" + out + "'") : -1;
  BenchWic_Peer(State, peer, "heif-convert (libheif-examples) not installed: no comparison");
  std::remove(path.c_str());
  std::remove(out.c_str());
}

// A Bayer DNG of 6000 x 4000 (red, green / green, blue), 16-bit samples with a white level of
// 65535, as a camera's uncompressed DNG holds them: libraw demosaics it.
std::vector<Byte> BenchWic_BayerDng() {
  const uint32_t w = 6000, h = 4000;
  struct TTag {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<Byte> Data;
  };
  auto shorts = [](std::initializer_list<uint32_t> V) {
    std::vector<Byte> d;
    for (uint32_t v : V) d.push_back(Byte(v)), d.push_back(Byte(v >> 8));
    return d;
  };
  auto longs = [](std::initializer_list<uint32_t> V) {
    std::vector<Byte> d(V.size() * 4);
    size_t i = 0;
    for (uint32_t v : V) ZVStoreLE32(&d[4 * i++], v);
    return d;
  };
  const int32_t m[9] = {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570};
  std::vector<Byte> matrix(72);
  for (int i = 0; i < 9; ++i) ZVStoreLE32(&matrix[8 * i], uint32_t(m[i])), ZVStoreLE32(&matrix[8 * i + 4], 10000);
  const uint64_t pixelBytes = uint64_t(w) * h * 2;
  const std::vector<TTag> tags = {
      {254, 4, 1, longs({0})},
      {256, 4, 1, longs({w})},
      {257, 4, 1, longs({h})},
      {258, 3, 1, shorts({16})},
      {259, 3, 1, shorts({1})},
      {262, 3, 1, shorts({32803})},
      {273, 4, 1, longs({0})},
      {277, 3, 1, shorts({1})},
      {278, 4, 1, longs({h})},
      {279, 4, 1, longs({uint32_t(pixelBytes)})},
      {284, 3, 1, shorts({1})},
      {33421, 3, 2, shorts({2, 2})},
      {33422, 1, 4, {0, 1, 1, 2}},
      {50706, 1, 4, {1, 4, 0, 0}},
      {50717, 4, 1, longs({65535})},
      {50721, 10, 9, matrix},
      {50728, 5, 3, longs({1, 2, 1, 1, 2, 3})},
      {50778, 3, 1, shorts({21})},
  };
  std::vector<Byte> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const size_t dirAt = 8, dirSize = 2 + 12 * tags.size() + 4;
  const size_t extra = dirAt + dirSize;
  std::vector<Byte> outOfLine;
  std::vector<Byte> dir(dirSize, 0);
  ZVStoreLE16(dir.data(), uint16_t(tags.size()));
  size_t stripEntry = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    Byte* e = dir.data() + 2 + 12 * i;
    ZVStoreLE16(e, tags[i].Tag), ZVStoreLE16(e + 2, tags[i].Type), ZVStoreLE32(e + 4, tags[i].Count);
    if (tags[i].Tag == 273) stripEntry = 2 + 12 * i + 8;
    if (tags[i].Data.size() <= 4) {
      std::memcpy(e + 8, tags[i].Data.data(), tags[i].Data.size());
    } else {
      ZVStoreLE32(e + 8, uint32_t(extra + outOfLine.size()));
      outOfLine.insert(outOfLine.end(), tags[i].Data.begin(), tags[i].Data.end());
    }
  }
  const uint32_t pixelsAt = uint32_t(extra + outOfLine.size());
  ZVStoreLE32(dir.data() + stripEntry, pixelsAt);
  f.insert(f.end(), dir.begin(), dir.end());
  f.insert(f.end(), outOfLine.begin(), outOfLine.end());
  f.resize(pixelsAt + pixelBytes);
  // Smooth light across the frame, a little stronger in green, and sensor noise.
  uint32_t noise = 2463534242u;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const uint32_t green = (x + y) % 2, base = 6000 + x * 4 + y * 2 + green * 3000;
      ZVStoreLE16(&f[pixelsAt + 2 * (uint64_t(y) * w + x)], uint16_t(base + noise % 700));
    }
  return f;
}

// libraw's own decode of the file, into the same 24-bit bitmap ours makes: processed to 16-bit
// RGB with our choices, then each sample's high byte in blue, green, red order.
bool LibrawDecode(const std::string& Path, TZVBitmap& B) {
  libraw_data_t* raw = libraw_init(0);
  if (!raw) return false;
  bool ok = false;
  raw->params.output_bps = 16;
  raw->params.use_camera_wb = 1;
  if (libraw_open_file(raw, Path.c_str()) == LIBRAW_SUCCESS && libraw_unpack(raw) == LIBRAW_SUCCESS &&
      libraw_dcraw_process(raw) == LIBRAW_SUCCESS) {
    int err = 0;
    libraw_processed_image_t* image = libraw_dcraw_make_mem_image(raw, &err);
    if (image && err == LIBRAW_SUCCESS && image->colors == 3 && image->bits == 16) {
      if (B.Width() != image->width || B.Height() != image->height || B.PixelFormat() != zv24RGB)
        B.Allocate(image->width, image->height, zv24RGB);
      const uint16_t* s = reinterpret_cast<const uint16_t*>(image->data);
      for (Integer y = 0; y < B.Height(); ++y) {
        Byte* d = static_cast<Byte*>(B.GetScanline(y));
        for (Integer x = 0; x < B.Width(); ++x, s += 3, d += 3)
          d[0] = Byte(s[2] >> 8), d[1] = Byte(s[1] >> 8), d[2] = Byte(s[0] >> 8);
      }
      ok = true;
    }
    if (image) libraw_dcraw_clear_mem(image);
  }
  libraw_close(raw);
  return ok;
}

void BM_DecodeDNG24MP(benchmark::State& State) {
  CodecsStaticInit();
  const std::string path = TempPath("decode.dng");
  BenchWic_Dump(BenchWic_BayerDng(), path);
  TZVBitmap ours, theirs;
  const auto oursFn = [&] {
    // From the file, as the input/output component opens one: libraw is given the path.
    TFileStream s(path, fmOpenRead | fmShareDenyWrite);
    return BenchWic_ReadOnce(&s, zvfRAW, ours);
  };
  const auto peerFn = [&] { return LibrawDecode(path, theirs); };
  const bool oursOk = oursFn(), peerOk = peerFn();
  benchtiming::InterleaveRounds(State, "libraw", peerFn, oursFn);
  if (!oursOk) State.SkipWithError("the decode failed");
  if (peerOk && (ours.PixelFormat() != zv24RGB || ours.Width() != theirs.Width() || ours.Height() != theirs.Height()))
    State.SetLabel("our picture is not libraw's 24-bit one: no like comparison");
  std::remove(path.c_str());
}

// ---- Tag injection -----------------------------------------------------------------------------

void BM_InjectTags100MB(benchmark::State& State) {
  CodecsStaticInit();
  // 5800 x 5800 x 3 bytes, uncompressed: about 100 MB.
  TZVBitmap picture(5800, 5800, zv24RGB);
  for (Integer y = 0; y < picture.Height(); ++y) std::memset(picture.Scanline(y), y & 0xFF, size_t(5800) * 3);
  const std::string in = TempPath("inject-in.tif"), out = TempPath("inject-out.tif");
  {
    TFileStream f(in, fmCreate);
    TIOParams p;
    p.TIFF_Compression = 1;
    TZVProgressRecord pr;
    WriteTIFFStream(&f, false, &picture, pr, &p);
  }
  TIOParams tags;
  tags.EXIF_Make = "Bench maker";
  tags.EXIF_Model = "Bench model";
  tags.EXIF_Artist = "Bench";
  tags.SetExifExposureTime(0.01);
  tags.EXIF_HasEXIFData = true;
  for (auto _ : State) benchmark::DoNotOptimize(InjectTIFFTags(nullptr, nullptr, in, &tags, 0, out));
  const double peer =
      BenchWic_Have("exiftool")
          ? BenchWic_CommandMs("exiftool -overwrite_original -Make='Bench maker' -Model='Bench model' -Artist=Bench "
                               "-ExposureTime=0.01 '" + out + "'")
          : -1;
  BenchWic_Peer(State, peer, "exiftool (libimage-exiftool-perl) not installed: no comparison");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace

BENCHMARK(BM_WICNearestNeighbor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WICLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WICCubic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WICFant)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDDS_BC1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDDS_BC3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDDS_BC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeWebP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpegXR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeHEIF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDNG24MP)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_InjectTags100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
