// What the JPEG tests share: reading and writing through memory, test pictures, pixel distance
// and the segments of a JPEG file.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

namespace jpegtest {
struct TRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  bool Aborted = false;
  Integer Rows = 0;
};

struct TReadOptions {
  bool Native = false, ParamsOnly = false, Raw = false, Metadata = true;
  Byte Scale = 1;
  Integer WantedWidth = 0, WantedHeight = 0;
};

inline TRead ReadBytes(const std::vector<Byte>& File, const TReadOptions& O = {}) {
  TRead r;
  r.Params->JPEG_Scale = O.Scale;
  r.Params->Width = O.WantedWidth;
  r.Params->Height = O.WantedHeight;
  TMemoryStream s;
  if (!File.empty()) s.WriteBuffer(File.data(), static_cast<Int64>(File.size()));
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  r.Rows = ReadJPEGStream(&s, nullptr, r.Bitmap.get(), r.Params.get(), pr,
                          TZVJPEGReadOptions{.ParamsOnly = O.ParamsOnly, .RawComponents = O.Raw,
                                             .WithMetadata = O.Metadata, .NativePixelFormat = O.Native});
  r.Aborted = abort;
  return r;
}

inline std::vector<Byte> WriteBytes(const TZVBitmap& B, TIOParams& P) {
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WriteJPEGStream(&s, B, &P, pr);
  EXPECT_FALSE(abort);
  const Byte* m = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(m, m + s.Size());
}

// A smooth picture (JPEG keeps it closely) of W x H.
inline std::unique_ptr<TZVBitmap> Smooth(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      reinterpret_cast<TRGB*>(b->GetScanline(y))[x] =
          MakeRGB(Byte(40 + x * 160 / W), Byte(200 - y * 150 / H), Byte(90 + (x + y) * 60 / (W + H)));
  return b;
}

// One colour all over.
inline std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, TRGB Colour) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) reinterpret_cast<TRGB*>(b->GetScanline(y))[x] = Colour;
  return b;
}

// The largest difference of any channel between two zv24RGB images of the same size.
inline Integer MaxDifference(const TZVBitmap& A, const TZVBitmap& B) {
  Integer worst = 0;
  for (Integer y = 0; y < A.GetHeight(); ++y) {
    const Byte* a = static_cast<const Byte*>(A.constScanLine(y));
    const Byte* b = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer i = 0; i < A.GetWidth() * 3; ++i) worst = std::max(worst, std::abs(Integer(a[i]) - Integer(b[i])));
  }
  return worst;
}

struct TSegment {
  Integer Code = 0;
  size_t Offset = 0;  // of the FF byte
  size_t Length = 0;  // the whole segment, marker included
};

// The segments from SOI up to SOS (the entropy-coded data follow the last one).
inline std::vector<TSegment> Segments(const std::vector<Byte>& F) {
  std::vector<TSegment> out;
  size_t i = 2;
  while (i + 4 <= F.size() && F[i] == 0xFF) {
    const size_t len = (size_t(F[i + 2]) << 8) | F[i + 3];
    out.push_back({F[i + 1], i, len + 2});
    if (F[i + 1] == 0xDA) break;
    i += len + 2;
  }
  return out;
}

// SOI, then the given segments, then the rest of the file from After on.
inline std::vector<Byte> Splice(const std::vector<Byte>& F, const std::vector<std::vector<Byte>>& Inserted,
                                size_t After) {
  std::vector<Byte> out(F.begin(), F.begin() + 2);
  for (const auto& s : Inserted) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), F.begin() + static_cast<std::ptrdiff_t>(After), F.end());
  return out;
}

// A segment of Code with Payload.
inline std::vector<Byte> Segment(Integer Code, const std::vector<Byte>& Payload) {
  std::vector<Byte> s{0xFF, Byte(Code), Byte((Payload.size() + 2) >> 8), Byte((Payload.size() + 2) & 0xFF)};
  s.insert(s.end(), Payload.begin(), Payload.end());
  return s;
}

inline std::vector<Byte> Text(const std::string& T) { return std::vector<Byte>(T.begin(), T.end()); }
}  // namespace jpegtest
