// What the tests of the PCX, Targa, raw and icon codecs share: a codec call on a memory stream
// that reports the abort flag and a raised error, pixel getters and a small colour image.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvxBitmaps.h"

namespace codecio {

// A memory stream that cannot go back once it is armed, as a decompression stream or a file whose
// seek fails: a seek before the position raises. Reading forwards works.
class TForwardOnlyStream : public TMemoryStream {
 public:
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    const Int64 target = Origin == soBeginning ? Offset : Origin == soCurrent ? FPosition + Offset : FSize + Offset;
    if (Armed && target < FPosition) throw EZVException("the stream cannot go back");
    return TMemoryStream::Seek(Offset, Origin);
  }
  bool Armed = false;
};

struct TRun {
  std::vector<Byte> File;  // the stream's bytes afterwards
  bool Aborted = false, Raised = false;
  std::string Error;
};

// Runs Call on a memory stream holding Input (position 0).
inline TRun RunOn(const std::vector<Byte>& Input, const std::function<void(TStream*, TZVProgressRecord&)>& Call) {
  TRun r;
  TMemoryStream s;
  if (!Input.empty()) s.Write(Input.data(), Int64(Input.size()));
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ZVClearReason();
  try {
    Call(&s, pr);
  } catch (const EZVException& e) {
    r.Raised = true;
    r.Error = e.what();
  }
  r.Aborted = abort;
  // A reader that reports by the abort flag keeps its reason instead of raising.
  if (!r.Raised && r.Aborted) r.Error = ZVTakeReason();
  const Byte* p = static_cast<const Byte*>(s.Memory());
  r.File.assign(p, p + s.Size());
  return r;
}

inline TRGB Rgb(const TZVBitmap& B, Integer X, Integer Y) { return static_cast<const TRGB*>(B.constScanLine(Y))[X]; }
inline bool White(const TZVBitmap& B, Integer X, Integer Y) {
  return (static_cast<const Byte*>(B.constScanLine(Y))[X / 8] >> (7 - X % 8)) & 1;
}
inline TRGB Grey(Byte V) { return TRGB{V, V, V}; }

// The image as 8-bit RGBA rows (converted to zv24RGB first), opaque where it has no alpha plane.
inline std::vector<Byte> AsRgba(TZVBitmap& B) {
  B.SetPixelFormat(zv24RGB);
  const TZVBitmap* alpha = B.GetAlphaChannelOrNil();
  std::vector<Byte> out;
  out.reserve(size_t(B.Width()) * size_t(B.Height()) * 4);
  for (Integer y = 0; y < B.Height(); ++y) {
    const TRGB* row = static_cast<const TRGB*>(B.constScanLine(y));
    const Byte* a = alpha ? static_cast<const Byte*>(alpha->constScanLine(y)) : nullptr;
    for (Integer x = 0; x < B.Width(); ++x) out.insert(out.end(), {row[x].r, row[x].g, row[x].b, a ? a[x] : Byte(255)});
  }
  return out;
}

// A small colour image with distinct channels in every pixel.
inline std::unique_ptr<TZVBitmap> Colour(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      static_cast<TRGB*>(b->Scanline(y))[x] = TRGB{Byte(x * 40), Byte(y * 50 + 3), Byte(200 - x * 7 - y)};
  return b;
}

inline bool SameRGB(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
  for (Integer y = 0; y < A.GetHeight(); ++y)
    for (Integer x = 0; x < A.GetWidth(); ++x)
      if (!(A.GetPixelAsRGB(x, y) == B.GetPixelAsRGB(x, y))) return false;
  return true;
}

inline void Dump(const std::vector<Byte>& Data, const std::string& Path) {
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  std::fwrite(Data.data(), 1, Data.size(), f);
  std::fclose(f);
}

inline void PutLE(std::vector<Byte>& V, size_t At, DWord Value, Integer Bytes) {
  for (Integer i = 0; i < Bytes; ++i) V[At + size_t(i)] = Byte(Value >> (8 * i));
}
inline void AppendLE(std::vector<Byte>& V, DWord Value, Integer Bytes) {
  for (Integer i = 0; i < Bytes; ++i) V.push_back(Byte(Value >> (8 * i)));
}

}  // namespace codecio

namespace codecio {

// ImageMagick's convert from Debian (version 6), or "" when absent.
inline std::string MagickConvert() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : ""; }

// Runs ImageMagick's convert with Args; true when it exits cleanly.
inline bool RunMagick(const std::string& Args) {
  const std::string c = MagickConvert();
  return !c.empty() && std::system((c + " " + Args + " 2>/dev/null").c_str()) == 0;
}

// The first frame of the file at Path as 8-bit red, green, blue bytes, decoded by ImageMagick
// (empty when it fails).
inline std::vector<Byte> MagickRGB(const std::string& Path, const std::string& Raw, Integer Frame = 0) {
  if (!RunMagick("'" + Path + "[" + std::to_string(Frame) + "]' -depth 8 rgb:'" + Raw + "'")) return {};
  std::FILE* f = std::fopen(Raw.c_str(), "rb");
  std::vector<Byte> v;
  if (!f) return v;
  Byte buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  std::remove(Raw.c_str());
  return v;
}

// Whether Pixels (red, green, blue bytes, rows top first) are Bitmap's pixels.
inline bool SamePixels(const TZVBitmap& Bitmap, const std::vector<Byte>& Pixels) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (Pixels.size() != size_t(w) * size_t(h) * 3) return false;
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      const Byte* q = Pixels.data() + 3 * (size_t(y) * size_t(w) + size_t(x));
      const TRGB c = Bitmap.GetPixelAsRGB(x, y);
      if (c.r != q[0] || c.g != q[1] || c.b != q[2]) return false;
    }
  return true;
}

// A stream that takes only its first Limit bytes: writers must report the short write.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(Int64 Limit) : FLimit(Limit) {}
  Int64 Write(const void* Buffer, Int64 Count) override {
    const Int64 n = std::min(Count, std::max<Int64>(0, FLimit - Position()));
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  Int64 FLimit;
};

}  // namespace codecio
