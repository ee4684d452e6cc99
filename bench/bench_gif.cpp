// GIF reading and writing of a 6000 x 4000 8-bit palette image (the photograph-like test image,
// quantized once to 256 colours with error diffusion before any timing), beside Pillow and
// gifsicle, and TIFF LZW strips of the same indexes through our TIFF LZW coder beside libtiff's
// tiffcp. Goal: faster than each peer. Each benchmark reports ns per pixel as counters:
// ours_ns_px, the peer's (pil_ns_px, gifsicle_ns_px, tiffcp_ns_px) and ours over the peer's
// (vs_pil, vs_gifsicle, vs_tiffcp; below 1 is faster). A peer that is not installed is skipped
// with a message in the label.
//
// What the peers measure:
// - Pillow: Image.open + load (decode) and save as GIF (encode), in one Python process, so no
//   start-up is counted.
// - gifsicle: `gifsicle --no-warnings -O0 in.gif -o out.gif`, a whole process that decodes the
//   file and encodes it again without optimising; it stands beside our read plus write of the
//   same file. Process start-up (about a millisecond) is included.
// - tiffcp: the time of `tiffcp -c lzw -r 16` (encode) or of `tiffcp -c none -r 16` on the LZW
//   file (decode), less the time of the same copy from the uncompressed file to an uncompressed
//   file (best of three each), which leaves the LZW coding alone.
#include "pil_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "radudizproc_reduce.h"
#include "zvgif.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;
using Clock = std::chrono::steady_clock;

constexpr Integer kRowsPerStrip = 16;
constexpr double kPixels = double(kWidth) * kHeight;

void StartUp() {
  static const bool done = [] {
    LibraryStaticInit();
    InstallLZWHooks();
    return true;
  }();
  (void)done;
}

// The palette image, made once for every benchmark.
const TZVBitmap& PaletteImage() {
  static const std::unique_ptr<TZVBitmap> image = [] {
    auto photo = MakePhotoImage();
    auto b = std::make_unique<TZVBitmap>();
    DitherToPalette(photo.get(), b.get(), 256);
    return b;
  }();
  return *image;
}

double Seconds(const std::string& Cmd) {
  const auto t = Clock::now();
  if (std::system(Cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Best of three runs of Cmd in seconds; negative when it fails.
double BestSeconds(const std::string& Cmd) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double s = Seconds(Cmd);
    if (s < 0) return -1;
    best = std::min(best, s);
  }
  return best;
}

void WriteGIF(const TZVBitmap& B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.BitsPerSample = 8;
  TZVProgressRecord pr;
  WriteGIFStream(&f, B, &p, pr);
}

void ReadGIF(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.NativePixelFormat = true;
  Integer frames = 0;
  std::unique_ptr<TZVMask> mask;
  TZVProgressRecord pr;
  ReadGIFStream(&f, &B, frames, true, mask, false, pr, &p);
  benchmark::DoNotOptimize(B.GetScanline(0));
}

// Our ns per pixel beside the peer's (skipped with Missing when PeerNs is not positive).
void Compare(benchmark::State& State, double OursNs, const std::string& Peer, double PeerNs, std::string& Label) {
  State.counters["ours_ns_px"] = OursNs;
  if (PeerNs > 0) {
    State.counters[Peer + "_ns_px"] = PeerNs;
    State.counters["vs_" + Peer] = OursNs / PeerNs;
  } else {
    Label += Peer + " not installed: no comparison. ";
  }
}

double NsPerPixel(Clock::duration Elapsed, Int64 Iterations) {
  return std::chrono::duration<double, std::nano>(Elapsed).count() / double(Iterations) / kPixels;
}

void BM_WriteGIF(benchmark::State& State) {
  StartUp();
  const TZVBitmap& b = PaletteImage();
  const std::string path = TempPath("write.gif");
  const auto t = Clock::now();
  for (auto _ : State) WriteGIF(b, path);
  const double ours = NsPerPixel(Clock::now() - t, State.iterations());
  State.SetItemsProcessed(State.iterations() * Int64(kWidth) * kHeight);
  const double pilMs = PilMilliseconds("write", path, "gif");
  std::string label;
  Compare(State, ours, "pil", pilMs > 0 ? pilMs * 1e6 / kPixels : -1, label);
  State.SetLabel(label);
  std::remove(path.c_str());
}

void BM_ReadGIF(benchmark::State& State) {
  StartUp();
  const std::string path = TempPath("read.gif");
  WriteGIF(PaletteImage(), path);
  TZVBitmap b;
  ReadGIF(path, b);
  const auto t = Clock::now();
  for (auto _ : State) ReadGIF(path, b);
  const double ours = NsPerPixel(Clock::now() - t, State.iterations());
  State.SetItemsProcessed(State.iterations() * Int64(kWidth) * kHeight);
  const double pilMs = PilMilliseconds("read", path, "gif");
  std::string label;
  Compare(State, ours, "pil", pilMs > 0 ? pilMs * 1e6 / kPixels : -1, label);
  State.SetLabel(label);
  std::remove(path.c_str());
}

// Our read plus write of one file, beside gifsicle decoding and re-encoding it.
void BM_ReadWriteGIF(benchmark::State& State) {
  StartUp();
  const std::string in = TempPath("rw-in.gif"), out = TempPath("rw-out.gif");
  WriteGIF(PaletteImage(), in);
  TZVBitmap b;
  ReadGIF(in, b);
  const auto t = Clock::now();
  for (auto _ : State) {
    ReadGIF(in, b);
    WriteGIF(b, out);
  }
  const double ours = NsPerPixel(Clock::now() - t, State.iterations());
  State.SetItemsProcessed(State.iterations() * Int64(kWidth) * kHeight);
  double peer = -1;
  if (access("/usr/bin/gifsicle", X_OK) == 0) {
    const double s = BestSeconds("/usr/bin/gifsicle --no-warnings -O0 " + in + " -o " + out + " 2>/dev/null");
    if (s > 0) peer = s * 1e9 / kPixels;
  }
  std::string label;
  Compare(State, ours, "gifsicle", peer, label);
  State.SetLabel(label);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// --- TIFF LZW strips ---

void PutLE(std::string& S, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
}

// The indexes as an uncompressed 8-bit grey TIFF in one strip: tiffcp's input.
void WriteRawTIFF(const TZVBitmap& B, const std::string& Path) {
  const uint32_t w = uint32_t(B.GetWidth()), h = uint32_t(B.GetHeight()), dataAt = 128;
  std::string s = "II*";
  s.push_back('\0');
  PutLE(s, 8, 4);
  const uint32_t tags[][3] = {{256, 4, w}, {257, 4, h},      {258, 3, 8},      {259, 3, 1},    {262, 3, 1},
                              {273, 4, dataAt}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
  PutLE(s, 9, 2);
  for (const auto& t : tags) {
    PutLE(s, t[0], 2);
    PutLE(s, t[1], 2);
    PutLE(s, 1, 4);
    PutLE(s, t[2], 4);
  }
  PutLE(s, 0, 4);
  s.resize(dataAt, '\0');
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return;
  std::fwrite(s.data(), 1, s.size(), f);
  for (Integer y = 0; y < B.GetHeight(); ++y) std::fwrite(B.constScanLine(y), 1, w, f);
  std::fclose(f);
}

// tiffcp's time for the LZW coding alone, in ns per pixel; negative when it is absent.
double TiffcpNsPerPixel(bool Encode) {
  const char* tiffcp = "/usr/bin/tiffcp";
  if (access(tiffcp, X_OK) != 0) return -1;
  const std::string raw = TempPath("raw.tif"), lzw = TempPath("lzw.tif"), out = TempPath("out.tif");
  WriteRawTIFF(PaletteImage(), raw);
  const std::string r = " -r " + std::to_string(kRowsPerStrip) + " ";
  const std::string quiet = " 2>/dev/null";
  double ns = -1;
  const double plain = BestSeconds(std::string(tiffcp) + " -c none" + r + raw + " " + out + quiet);
  if (Seconds(std::string(tiffcp) + " -c lzw" + r + raw + " " + lzw + quiet) >= 0 && plain >= 0) {
    const double coded = Encode ? BestSeconds(std::string(tiffcp) + " -c lzw" + r + raw + " " + out + quiet)
                                : BestSeconds(std::string(tiffcp) + " -c none" + r + lzw + " " + out + quiet);
    if (coded >= 0) ns = std::max(0.0, coded - plain) * 1e9 / kPixels;
  }
  std::remove(raw.c_str());
  std::remove(lzw.c_str());
  std::remove(out.c_str());
  return ns;
}

struct TStrips {
  TMemoryStream Data;
  std::vector<Int64> Offsets;  // one per strip, plus the end
};

void EncodeStrips(const TZVBitmap& B, TStrips& S) {
  S.Data.Clear();
  S.Offsets.clear();
  const Integer w = B.GetWidth();
  for (Integer y0 = 0; y0 < B.GetHeight(); y0 += kRowsPerStrip) {
    S.Offsets.push_back(S.Data.Position());
    TZVTIFFLZWEncoder* state = nullptr;
    for (Integer y = y0; y < std::min(B.GetHeight(), y0 + kRowsPerStrip); ++y)
      CompressTIFFLZW(static_cast<const Byte*>(B.constScanLine(y)), w, &S.Data, state);
    CompressTIFFLZW(nullptr, 0, &S.Data, state);
  }
  S.Offsets.push_back(S.Data.Position());
}

// Decodes every strip into Out; false on a decoding error.
bool DecodeStrips(const TStrips& S, Integer Width, Integer Height, TZVBitmap& Out) {
  const Byte* base = static_cast<const Byte*>(S.Data.Memory());
  Integer y = 0;
  for (size_t i = 0; i + 1 < S.Offsets.size(); ++i) {
    TZVTIFFLZWDecoder* state = nullptr;
    bool ok = true;
    for (Integer r = 0; r < kRowsPerStrip && y < Height; ++r, ++y) {
      const Byte* row = DecompressTIFFLZW(base + S.Offsets[i], S.Offsets[i + 1] - S.Offsets[i], Width, state, 1);
      if (!row) {
        ok = false;
        break;
      }
      std::memcpy(Out.GetScanline(y), row, size_t(Width));
    }
    DecompressTIFFLZW(nullptr, 0, Width, state, 1);
    if (!ok) return false;
  }
  return true;
}

void BM_EncodeTIFFLZW(benchmark::State& State) {
  StartUp();
  const TZVBitmap& b = PaletteImage();
  TStrips s;
  EncodeStrips(b, s);
  const auto t = Clock::now();
  for (auto _ : State) EncodeStrips(b, s);
  const double ours = NsPerPixel(Clock::now() - t, State.iterations());
  State.SetBytesProcessed(State.iterations() * Int64(kWidth) * kHeight);
  State.counters["ratio"] = kPixels / double(s.Data.Size());
  std::string label;
  Compare(State, ours, "tiffcp", TiffcpNsPerPixel(true), label);
  State.SetLabel(label);
}

void BM_DecodeTIFFLZW(benchmark::State& State) {
  StartUp();
  const TZVBitmap& b = PaletteImage();
  TStrips s;
  EncodeStrips(b, s);
  TZVBitmap out(kWidth, kHeight, zv8g);
  if (!DecodeStrips(s, kWidth, kHeight, out)) {
    State.SkipWithError("our LZW strips did not decode");
    return;
  }
  for (Integer y = 0; y < kHeight; ++y)
    if (std::memcmp(out.constScanLine(y), b.constScanLine(y), size_t(kWidth)) != 0) {
      State.SkipWithError("our LZW strips decoded to other pixels");
      return;
    }
  const auto t = Clock::now();
  for (auto _ : State) DecodeStrips(s, kWidth, kHeight, out);
  const double ours = NsPerPixel(Clock::now() - t, State.iterations());
  State.SetBytesProcessed(State.iterations() * Int64(kWidth) * kHeight);
  std::string label;
  Compare(State, ours, "tiffcp", TiffcpNsPerPixel(false), label);
  State.SetLabel(label);
}
}  // namespace

BENCHMARK(BM_WriteGIF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadGIF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadWriteGIF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeTIFFLZW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeTIFFLZW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
