#include "radudizproc_reduce.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace {
struct TGreyWeights {
  Integer R, G, B;
};

TGreyWeights LoadWeights() {
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  return {s->GrayWeightR, s->GrayWeightG, s->GrayWeightB};
}

Integer GreyOf(const TGreyWeights& W, const TRGB& C) { return (W.R * C.r + W.G * C.g + W.B * C.b) / 100; }

Byte FloatToByte(float V) {
  const double v = std::trunc(static_cast<double>(V) * 255);
  if (!(v > 0)) return 0;  // also NaN
  return v >= 255 ? 255 : static_cast<Byte>(v);
}

// Row Y as colours. 48-bit pixels take their high bytes unless Scaled48, which takes
// trunc(v x 255 / 65535) (the average colour's rule); floats are clamped to 0..255.
void RowAsRGB(TZVBitmap* B, Integer Y, std::vector<TRGB>& Out, bool Scaled48 = false) {
  const Integer w = B->GetWidth();
  Out.resize(static_cast<size_t>(w));
  const TZVPixelFormat pf = B->GetPixelFormat();
  const Byte* row = static_cast<const Byte*>(B->GetScanline(Y));
  switch (pf) {
    case zv24RGB:
      std::memcpy(Out.data(), row, static_cast<size_t>(w) * 3);
      return;
    case zv8g:
      for (Integer x = 0; x < w; ++x) Out[x] = TRGB{row[x], row[x], row[x]};
      return;
    case zv8p:
      for (Integer x = 0; x < w; ++x) B->GetPaletteEntry(row[x], Out[x]);
      return;
    case zv1g:
      for (Integer x = 0; x < w; ++x) {
        const Byte v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        Out[x] = TRGB{v, v, v};
      }
      return;
    case zv32f:
      for (Integer x = 0; x < w; ++x) {
        float f;
        std::memcpy(&f, row + Int64(x) * 4, 4);
        const Byte v = FloatToByte(f);
        Out[x] = TRGB{v, v, v};
      }
      return;
    case zvRGB48:
      if (Scaled48) {
        for (Integer x = 0; x < w; ++x) {
          TRGB48 p;
          std::memcpy(&p, row + Int64(x) * 6, 6);
          Out[x] = MakeRGB(Byte(Int64(p.r) * 255 / 65535), Byte(Int64(p.g) * 255 / 65535), Byte(Int64(p.b) * 255 / 65535));
        }
        return;
      }
      break;
    default:
      break;
  }
  for (Integer x = 0; x < w; ++x) Out[x] = B->GetPixelAsRGB(x, Y);
}

// trunc((r + 1) x (100 / (height + 0.5))) after row r; true when the caller's flag asks to stop.
bool ReportRow(TZVProgressRecord& Progress, Integer Row, Integer Height) {
  if (Progress.fOnProgress)
    Progress.fOnProgress(Progress.Sender, static_cast<Integer>(Trunc((Row + 1) * (100.0 / (Height + 0.5)))));
  return Progress.Aborting && *Progress.Aborting;
}

Integer MaxEntropyThreshold(TZVBitmap* Bitmap) {
  Int64 counts[256];
  GreyHistogram(Bitmap, counts);
  const double total = double(Bitmap->GetWidth()) * Bitmap->GetHeight();
  double p[256];
  double ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = counts[i] / total;
    if (p[i] != 0) ht -= p[i] * std::log(p[i]);
  }
  Integer threshold = -2;
  double best = 0, pSum = 0, hb = 0;
  for (int t = 1; t <= 255; ++t) {
    pSum += p[t - 1];
    if (p[t - 1] > 0) hb -= p[t - 1] * std::log(p[t - 1]);
    if (pSum > 0 && pSum < 1) {
      const double score = std::log(pSum - pSum * pSum) + hb / pSum + (ht - hb) / (1 - pSum);
      if (score > best) {
        best = score;
        threshold = t;
      }
    }
  }
  return threshold;
}

void ComplementRows(TZVBitmap* B) {
  const size_t n = static_cast<size_t>(B->GetRowLen());
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    Byte* r = static_cast<Byte*>(B->GetScanline(y));
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<Byte>(~r[i]);
  }
}

}  // namespace

std::unique_ptr<TZVBitmap> ExtractTwoColorBitmap(TZVBitmap* Bitmap, TRGB& Color0, TRGB& Color1) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return nullptr;
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto result = std::make_unique<TZVBitmap>(w, h, zv1g);
  if (result->IsEmpty()) throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  // At most three colours are ever told apart: a third ends the scan.
  Integer found = 0;
  std::vector<TRGB> row;
  for (Integer y = 0; y < h && found <= 2; ++y) {
    RowAsRGB(Bitmap, y, row);
    Byte* out = static_cast<Byte*>(result->GetScanline(y));
    std::memset(out, 0, static_cast<size_t>(result->GetRowLen()));
    for (Integer x = 0; x < w; ++x) {
      const TRGB& c = row[x];
      if (found == 0) {
        Color0 = c;
        found = 1;
      } else if (!(c == Color0) && (found == 1 || !(c == Color1))) {
        if (found >= 2) {
          found = 3;
          break;
        }
        Color1 = c;
        found = 2;
      }
      if (!(c == Color0)) out[x >> 3] |= Byte(0x80 >> (x & 7));
    }
  }
  if (found != 2) return nullptr;
  const TGreyWeights wt = LoadWeights();
  auto rounded = [&](const TRGB& C) { return Round((wt.R * C.r + wt.G * C.g + wt.B * C.b) / 100.0); };
  if (rounded(Color1) < rounded(Color0)) {
    ComplementRows(result.get());
    std::swap(Color0, Color1);
  }
  return result;
}

void GreyHistogram(TZVBitmap* Bitmap, Int64 (&Counts)[256]) {
  std::fill(std::begin(Counts), std::end(Counts), 0);
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const TGreyWeights wt = LoadWeights();
  std::vector<TRGB> row;
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y) {
    RowAsRGB(Bitmap, y, row);
    for (const TRGB& c : row) ++Counts[std::clamp(GreyOf(wt, c), 0, 255)];
  }
}

TRGB AverageColor(TZVBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return TRGB{0, 0, 0};
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  Int64 sr = 0, sg = 0, sb = 0;
  std::vector<TRGB> row;
  for (Integer y = 0; y < h; ++y) {
    RowAsRGB(Bitmap, y, row, true);
    Int64 r = 0, g = 0, b = 0;
    for (const TRGB& c : row) {
      r += c.r;
      g += c.g;
      b += c.b;
    }
    sr += r / w;
    sg += g / w;
    sb += b / w;
  }
  return MakeRGB(Byte(sr / h), Byte(sg / h), Byte(sb / h));
}

void ThresholdTo1Bit(TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold, TZVProgressRecord& Progress) {
  if (Source == nullptr || Dest == nullptr || Source == Dest || Source->IsEmpty()) return;
  const Integer w = Source->GetWidth(), h = Source->GetHeight();
  if (!Dest->Allocate(w, h, zv1g))
    throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  if (Source->GetPixelFormat() == zv1g) {
    const size_t n = static_cast<size_t>(std::min(Source->GetRowLen(), Dest->GetRowLen()));
    for (Integer y = 0; y < h; ++y) std::memcpy(Dest->GetScanline(y), Source->GetScanline(y), n);
    return;
  }
  const TGreyWeights wt = LoadWeights();
  if (Threshold == -2) Threshold = MaxEntropyThreshold(Source);
  else if (Threshold == -1) Threshold = GreyOf(wt, AverageColor(Source));
  std::vector<TRGB> row;
  for (Integer y = 0; y < h; ++y) {
    RowAsRGB(Source, y, row);
    Byte* out = static_cast<Byte*>(Dest->GetScanline(y));
    std::memset(out, 0, static_cast<size_t>(Dest->GetRowLen()));
    for (Integer x = 0; x < w; ++x)
      if (GreyOf(wt, row[x]) >= Threshold) out[x >> 3] |= Byte(0x80 >> (x & 7));
    if (ReportRow(Progress, y, h)) return;
  }
}
