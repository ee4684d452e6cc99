/*
 * Reduces pictures to fewer colours and takes the measurements this needs: one-bit thresholds and
 * ordered dither, palette quantizing, error diffusion, grey histograms and average colours. The
 * measuring functions and ThresholdTo1Bit read rows through RowAsRGB, which turns the pixel
 * formats into plain colours; the dithers and the in-place conversions take zv24RGB alone and
 * leave other formats untouched. Grey levels come from percent weights in the global settings,
 * copied before the pixel loops start. One-bit rows hold the leftmost pixel in the highest bit,
 * and they are cleared first because bits are mostly ORed in. QuantizeInPlace shares its rows
 * among threads when their addresses are stable.
 */
#include "radudizproc_reduce.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "radudizproc_rows.h"
#include "zvquant.h"
#include "zvthreads.h"

namespace {
// Weights in percent, copied out of the global settings so that one pass over the pixels works
// with the same three numbers throughout.
struct TGreyWeights {
  Integer R, G, B;
};

TGreyWeights LoadWeights() {
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  return {s->GrayWeightR, s->GrayWeightG, s->GrayWeightB};
}

// The division truncates: with weights 30, 59 and 11, pure red gives 7650 / 100 = 76. Weights that
// are negative or do not add up to 100 can take the result outside 0..255, so code that stores it
// in a byte or indexes with it clamps it first.
Integer GreyOf(const TGreyWeights& W, const TRGB& C) { return (W.R * C.r + W.G * C.g + W.B * C.b) / 100; }

// Maps 0..1 to 0..255 by truncation, so 0.5 gives 127. Both ends are caught before the cast,
// because converting a double that a Byte cannot hold is undefined.
Byte FloatToByte(float V) {
  const double v = std::trunc(static_cast<double>(V) * 255);
  if (!(v > 0)) return 0;  // also NaN
  return v >= 255 ? 255 : static_cast<Byte>(v);
}

// Row Y as colours. 48-bit pixels take their high bytes unless Scaled48, which takes
// trunc(v x 255 / 65535) (the average colour's rule); floats are clamped to 0..255.
void RowAsRGB(const TZVBitmap* B, Integer Y, std::vector<TRGB>& Out, bool Scaled48 = false) {
  const Integer w = B->GetWidth();
  // The caller's vector is reused from row to row, so after the first row this no longer
  // allocates.
  Out.resize(static_cast<size_t>(w));
  const TZVPixelFormat pf = B->GetPixelFormat();
  const Byte* row = static_cast<const Byte*>(B->constScanLine(Y));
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
        // Pixel 10, for instance, is in byte 1 under the mask 0x80 >> 2 = 0x20.
        const Byte v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        Out[x] = TRGB{v, v, v};
      }
      return;
    case zv32f:
      for (Integer x = 0; x < w; ++x) {
        float f;
        // Copying the bytes avoids reading a float through a Byte pointer, which would break the
        // aliasing rules.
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
          // The two rules differ in the middle of the range: 32768 gives 127 here, while its high
          // byte is 128.
          Out[x] = MakeRGB(Byte(Int64(p.r) * 255 / 65535), Byte(Int64(p.g) * 255 / 65535), Byte(Int64(p.b) * 255 / 65535));
        }
        return;
      }
      break;
    default:
      break;
  }
  // Formats without a loop of their own, and 48-bit rows when Scaled48 is off, are read pixel by
  // pixel.
  for (Integer x = 0; x < w; ++x) Out[x] = B->GetPixelAsRGB(x, Y);
}

// trunc((r + 1) x (100 / (height + 0.5))) after row r; true when the caller's flag asks to stop.
bool ReportRow(TZVProgressRecord& Progress, Integer Row, Integer Height) {
  // The added half keeps the last row below 100: row 3 of 4 reports trunc(4 x 22.2) = 88. The
  // callback runs before the flag is read, so a stop requested inside it takes effect after this
  // very row.
  if (Progress.fOnProgress)
    Progress.fOnProgress(Progress.Sender, static_cast<Integer>(Trunc((Row + 1) * (100.0 / (Height + 0.5)))));
  return Progress.Aborting && *Progress.Aborting;
}

// Picks the level that maximises the summed entropy of the two sides, where levels below t are
// black and the rest white. The histogram becomes probabilities, and ht is the entropy sum over
// all of them. The loop then moves one level at a time to the black side, updating its share pSum
// and its entropy sum hb, so each split costs constant time.
Integer MaxEntropyThreshold(const TZVBitmap* Bitmap) {
  Int64 counts[256];
  GreyHistogram(Bitmap, counts);
  const double total = double(Bitmap->GetWidth()) * Bitmap->GetHeight();
  double p[256];
  double ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = counts[i] / total;
    // Empty levels are skipped: log(0) is minus infinity, and multiplied by 0 it would turn the
    // sum into NaN.
    if (p[i] != 0) ht -= p[i] * std::log(p[i]);
  }
  Integer threshold = -2;
  double best = 0, pSum = 0, hb = 0;
  for (int t = 1; t <= 255; ++t) {
    pSum += p[t - 1];
    if (p[t - 1] > 0) hb -= p[t - 1] * std::log(p[t - 1]);
    // Both sides must hold pixels, since the score divides by pSum and by 1 - pSum and takes the
    // logarithm of their product.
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

// The automatic level: the mean of the pixels' grey levels, exact and taken up to the next whole
// level, so that a pixel is white when its grey is at or above the mean. A picture of two greys or
// more then always keeps both: its darker part black and its lighter part white, however small
// either is (a truncated mean is reached by a background of one grey as soon as the rest moves it
// by less than a level, and everything turns white). A picture of one grey has the mean in every
// pixel; it keeps instead the nearer of black and white. Grey levels are whole numbers, so none
// lies on the midpoint 127.5: up to 127 is black, from 128 on white.
// Greys, when given room for every pixel's (w x h bytes), keeps them there for the threshold that
// follows, so that each pixel's grey is worked out once.
Integer AutomaticThreshold(const TGreyWeights& W, const TZVBitmap* Source, Byte* Greys) {
  const Integer w = Source->GetWidth(), h = Source->GetHeight();
  if (w <= 0 || h <= 0) return 0;
  Int64 sum = 0;
  Integer lowest = 255, highest = 0;
  // With a negative weight the unsigned arithmetic below would wrap to a huge value and be cut to
  // 255, so such weights take the signed path, which clamps at 0 as well.
  const bool plain = W.R >= 0 && W.G >= 0 && W.B >= 0;
  std::vector<TRGB> row;
  for (Integer y = 0; y < h; ++y) {
    RowAsRGB(Source, y, row);
    Int64 rowSum = 0;
    Integer lo = 255, hi = 0;
    Byte* greys = Greys ? Greys + Int64(y) * w : nullptr;
    for (Integer x = 0; x < w; ++x) {
      // Weights of no sign make the sum one of no sign, whose division is the cheaper one.
      const TRGB& c = row[x];
      const Integer g = plain ? Integer(std::min<Cardinal>(Cardinal(W.R * c.r + W.G * c.g + W.B * c.b) / 100u, 255u))
                              : std::clamp(GreyOf(W, c), 0, 255);
      rowSum += g;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
      if (greys) greys[x] = Byte(g);
    }
    sum += rowSum;
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
  }
  // One grey of 200 returns 200, and every pixel reaches it and turns white; one grey of 50
  // returns 51, which no pixel reaches, so all turn black.
  if (lowest == highest) return lowest >= 128 ? lowest : lowest + 1;
  const Int64 pixels = Int64(w) * h;
  // Adding pixels - 1 rounds the quotient up. With 99 pixels of 255 and one of 254 the sum is
  // 25499, and (25499 + 99) / 100 = 255, so the single darker pixel stays black.
  return Integer((sum + pixels - 1) / pixels);
}

// Whole bytes are inverted, so the unused bits after the last pixel of a row change too.
void ComplementRows(TZVBitmap* B) {
  const size_t n = static_cast<size_t>(B->GetRowLen());
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    Byte* r = static_cast<Byte*>(B->GetScanline(y));
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<Byte>(~r[i]);
  }
}

}  // namespace

// Color receives the first pixel before the comparison starts, so it is also changed when the
// answer is false; it is left alone only for a null or empty bitmap. Colours are compared after
// RowAsRGB, so 48-bit pixels that differ only in their low bytes count as equal.
bool SingleColorOf(const TZVBitmap* Bitmap, TRGB& Color) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return false;
  TZVReadScope scope(*Bitmap);
  std::vector<TRGB> row;
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y) {
    RowAsRGB(Bitmap, y, row);
    if (y == 0) Color = row[0];
    for (const TRGB& c : row)
      if (!(c == Color)) return false;
  }
  return true;
}

// Returns a one-bit image in which 0 stands for Color0 and 1 for Color1, or null unless the
// picture has exactly two colours. The bits are written while the colours are still being
// discovered, which needs one pass only. Color0 and Color1 may already be overwritten when null
// comes back.
std::unique_ptr<TZVBitmap> ExtractTwoColorBitmap(const TZVBitmap* Bitmap, TRGB& Color0, TRGB& Color1) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return nullptr;
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto result = std::make_unique<TZVBitmap>(w, h, zv1g);
  if (result->IsEmpty()) throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  TZVReadScope scope(*Bitmap);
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
          // The value 3 means too many colours: the break leaves this row, and the outer loop's
          // condition then ends the scan.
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
  // The darker colour must end up as Color0. Inverting the bits and swapping the colours belong
  // together, for either alone would exchange the two colours in the picture. Equal greys keep the
  // order in which they were met.
  if (rounded(Color1) < rounded(Color0)) {
    ComplementRows(result.get());
    std::swap(Color0, Color1);
  }
  return result;
}

// Counts is cleared before the checks, so a null or empty bitmap yields all zeros. Greys beyond
// the range are counted in level 0 or 255.
void GreyHistogram(const TZVBitmap* Bitmap, Int64 (&Counts)[256]) {
  std::fill(std::begin(Counts), std::end(Counts), 0);
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const TGreyWeights wt = LoadWeights();
  std::vector<TRGB> row;
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y) {
    RowAsRGB(Bitmap, y, row);
    for (const TRGB& c : row) ++Counts[std::clamp(GreyOf(wt, c), 0, 255)];
  }
}

TRGB AverageColor(const TZVBitmap* Bitmap) {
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
    // Truncation happens per row and again over the rows, so the result can lie below the true
    // mean: rows {0, 1} and {1, 2} give 0 and 1, then 1 / 2 = 0, although the mean of the four is
    // 1.
    sr += r / w;
    sg += g / w;
    sb += b / w;
  }
  return MakeRGB(Byte(sr / h), Byte(sg / h), Byte(sb / h));
}

// A pixel becomes 1 when its grey is at or above Threshold. The value -1 asks for the automatic
// level and -2 for the maximum entropy level; other values are used directly. A source that is
// already one-bit is copied as it stands, without threshold or progress.
void ThresholdTo1Bit(const TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold, TZVProgressRecord& Progress) {
  if (Source == nullptr || Dest == nullptr || Source == Dest || Source->IsEmpty()) return;
  const Integer w = Source->GetWidth(), h = Source->GetHeight();
  if (!Dest->Allocate(w, h, zv1g))
    throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  if (Source->GetPixelFormat() == zv1g) {
    // The two bitmaps may pad their rows differently, so only the shorter length is copied.
    const size_t n = static_cast<size_t>(std::min(Source->GetRowLen(), Dest->GetRowLen()));
    for (Integer y = 0; y < h; ++y) std::memcpy(Dest->GetScanline(y), Source->constScanLine(y), n);
    return;
  }
  const TGreyWeights wt = LoadWeights();
  // The automatic level reads every pixel's grey; kept where there is room, the threshold reads
  // them back instead of working them out again (their level is 1 to 255, so the clamp in them
  // decides nothing).
  std::unique_ptr<Byte[]> greys;
  if (Threshold == -2) {
    Threshold = MaxEntropyThreshold(Source);
  } else if (Threshold == -1) {
    // The buffer only saves time. If it cannot be had, the pointer stays null, AutomaticThreshold
    // skips the storing and the loop below works out each grey again.
    greys.reset(new (std::nothrow) Byte[size_t(w) * size_t(h)]);
    Threshold = AutomaticThreshold(wt, Source, greys.get());
  }
  std::vector<TRGB> row;
  for (Integer y = 0; y < h; ++y) {
    Byte* out = static_cast<Byte*>(Dest->GetScanline(y));
    std::memset(out, 0, static_cast<size_t>(Dest->GetRowLen()));
    if (greys) {
      const Byte* g = greys.get() + Int64(y) * w;
      Integer x = 0;
      for (; x + 8 <= w; x += 8) {
        Byte bits = 0;
        // Eight comparisons make one byte without a branch. At threshold 128 the greys 200, 10,
        // 130 and five zeros give 10100000, or 0xA0.
        for (Integer k = 0; k < 8; ++k) bits = Byte(bits | (g[x + k] >= Threshold) << (7 - k));
        out[x >> 3] = bits;
      }
      for (; x < w; ++x)
        if (g[x] >= Threshold) out[x >> 3] |= Byte(0x80 >> (x & 7));
    } else {
      RowAsRGB(Source, y, row);
      for (Integer x = 0; x < w; ++x)
        if (GreyOf(wt, row[x]) >= Threshold) out[x >> 3] |= Byte(0x80 >> (x & 7));
    }
    // A stop leaves the rows below unwritten by this loop.
    if (ReportRow(Progress, y, h)) return;
  }
}

// Compares squared distances, at most 3 x 255 x 255 = 195075, which fits an Integer easily. The
// strict comparison lets the first of several equally near entries win. An empty palette also
// gives 0, so a caller must know that it has entries before using the index.
Integer FindNearestPaletteIndex(const TRGB* Palette, Integer Count, const TRGB& Color) {
  Integer best = 0;
  Integer bestD = INT32_MAX;
  for (Integer i = 0; i < Count; ++i) {
    const Integer dr = Integer(Palette[i].r) - Color.r, dg = Integer(Palette[i].g) - Color.g,
                  db = Integer(Palette[i].b) - Color.b;
    const Integer d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

void ConvertTo1BitOrderedDither(TZVBitmap* Bitmap, TZVProgressRecord& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != zv24RGB) return;
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TZVBitmap dest(w, h, zv1g);
  if (dest.IsEmpty()) throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  const TGreyWeights wt = LoadWeights();
  for (Integer y = 0; y < h; ++y) {
    const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanline(y));
    Byte* out = static_cast<Byte*>(dest.GetScanline(y));
    std::memset(out, 0, static_cast<size_t>(dest.GetRowLen()));
    for (Integer x = 0; x < w; ++x) {
      const TRGB& c = row[x];
      // Greys 0..255 become 0..63. Near-white pixels get 64 instead, one more than 255 / 4 gives,
      // so they pass every matrix cell below 64 and paper stays free of stray dots.
      const Integer v = (c.r >= 251 && c.g >= 251 && c.b >= 251) ? 64 : GreyOf(wt, c) / 4;
      if (v > ZVDitherMatrix[x & 7][y & 7]) out[x >> 3] |= Byte(0x80 >> (x & 7));
    }
    // After a stop the assignment below still runs, so Bitmap becomes one-bit in either case.
    if (ReportRow(Progress, y, h)) break;
  }
  Bitmap->AssignImage(&dest);
}

void ConvertTo1BitThreshold(TZVBitmap* Bitmap, Integer Threshold, TZVProgressRecord& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != zv24RGB) return;
  TZVBitmap dest(Bitmap->GetWidth(), Bitmap->GetHeight(), zv1g);
  // A separate destination is required, because ThresholdTo1Bit returns at once when source and
  // destination are the same. If it throws, the assignment is not reached and Bitmap keeps its
  // pixels.
  ThresholdTo1Bit(Bitmap, &dest, Threshold, Progress);
  Bitmap->AssignImage(&dest);
}

namespace {
// Wraps a closure as an executor, so that a band of rows can be handed to the thread pool.
// Whatever the closure captures by reference must live until the pool has finished.
class TBand : public TZVExecutor {
 public:
  TBand(bool UseThread, std::function<void()> Body) : TZVExecutor(UseThread), FBody(std::move(Body)) {}
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

}  // namespace

// Replaces each pixel by its palette colour; the bitmap stays 24-bit. The palette goes to the
// caller's array when one is given, otherwise to a local one.
void QuantizeInPlace(TZVBitmap* Bitmap, Integer NumColors, TZVArrayOfTRGB* Palette, TObject* Sender,
                     const TZVProgressEvent& Progress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != zv24RGB) return;
  TZVArrayOfTRGB own;
  TZVArrayOfTRGB& pal = Palette ? *Palette : own;
  TZVQuantizer q(Bitmap, pal, NumColors);
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TZVAccessScope scope(Bitmap, 3);
  const bool stable = zvresample::RowsAreStable(Bitmap);
  const Integer n = stable ? std::max(1, std::min(GetThreadCountForSize(w, h), h)) : 1;
  std::vector<TRGB*> rows;
  // Row addresses are collected here, before any thread starts, so that the bands never call
  // GetScanline at the same time. Without stable rows there is one band, which fetches each row as
  // it reaches it.
  if (stable)
    for (Integer y = 0; y < h; ++y) rows.push_back(static_cast<TRGB*>(Bitmap->GetScanline(y)));
  const Integer palCount = Integer(pal.size());
  const double per = 100.0 / (h + 0.5);
  Integer lastReport = -1;
  // The first band reports for all: its rows stand for n rows each.
  auto band = [&](Integer First, Integer Count, bool Reports) {
    for (Integer y = First; y < First + Count; ++y) {
      TRGB* row = stable ? rows[size_t(y)] : static_cast<TRGB*>(Bitmap->GetScanline(y));
      for (Integer x = 0; x < w; ++x) {
        const TRGB c = row[x];
        const Integer i = q.ColorIndex(c);
        // An index outside the palette leaves the pixel as it was.
        if (i >= 0 && i < palCount) row[x] = pal[size_t(i)];
      }
      if (Reports && Progress) {
        const Integer p = std::min<Integer>(100, Integer(Trunc(Int64(y - First + 1) * n * per)));
        // Only one band reports, so lastReport needs no lock; it suppresses repeated percentages.
        if (p != lastReport) Progress(Sender, lastReport = p);
      }
    }
  };
  const Integer size = h / n;
  TZVThreadPool pool;
  for (Integer t = 1; t < n; ++t) {
    // The last band takes the remainder: 103 rows in 4 bands become 25, 25, 25 and 28.
    const Integer first = t * size, count = t == n - 1 ? h - first : size;
    pool.Add(std::make_unique<TBand>(true, [&band, first, count] { band(first, count, false); }));
  }
  pool.Add(std::make_unique<TBand>(false, [&band, n, size, h] { band(0, n == 1 ? h : size, true); }));
  // The bands refer to band, rows, q and pal on this stack frame, so they must end before the
  // function returns.
  pool.WaitAll();
}

// Floyd-Steinberg error diffusion: each pixel takes the nearest palette entry, and the difference
// is spread over neighbours not yet visited.
void DitherToPalette(TZVBitmap* Source, TZVBitmap* Dest, Integer NumColors) {
  if (Source == nullptr || Dest == nullptr || Source == Dest || Source->IsEmpty() ||
      Source->GetPixelFormat() != zv24RGB)
    return;
  NumColors = std::clamp(NumColors, 1, 256);
  TZVArrayOfTRGB pal;
  {
    TZVQuantizer q(Source, pal, NumColors);
  }
  const Integer w = Source->GetWidth(), h = Source->GetHeight();
  if (!Dest->Allocate(w, h, zv8p))
    throw EZVException("Cannot allocate a " + std::to_string(w) + " x " + std::to_string(h) + " image");
  for (Integer i = 0; i < NumColors; ++i) Dest->SetPaletteEntry(i, pal[size_t(i)]);
  Dest->SetPaletteUsed(NumColors);
  // The errors are added to copies of two rows, the current one and the one below, so Source keeps
  // its pixels.
  const size_t bytes = size_t(w) * 3;
  std::vector<Byte> cur(bytes), next(bytes);
  std::memcpy(cur.data(), Source->GetScanline(0), bytes);
  if (h > 1) std::memcpy(next.data(), Source->GetScanline(1), bytes);
  auto add = [](Byte& b, Integer e) { b = Byte(std::clamp(Integer(b) + e, 0, 255)); };
  for (Integer y = 0; y < h; ++y) {
    Byte* out = static_cast<Byte*>(Dest->GetScanline(y));
    const bool below = y + 1 < h;
    for (Integer x = 0; x < w; ++x) {
      Byte* p = cur.data() + size_t(x) * 3;
      const TRGB c{p[0], p[1], p[2]};
      const Integer idx = FindNearestPaletteIndex(pal.data(), NumColors, c);
      out[x] = Byte(idx);
      const TRGB& q = pal[size_t(idx)];
      // Same byte order as the row, blue first, so that ch indexes both p and target.
      const Byte target[3] = {q.b, q.g, q.r};
      for (int ch : {2, 1, 0}) {  // red, green, blue
        // The shares are 7, 3, 5 and 1 sixteenths, each truncated towards zero: an error of 100
        // passes on 43, 18, 31 and 6, and 2 are lost. Shares that would fall outside the image are
        // dropped.
        const Integer e = Integer(p[ch]) - target[ch];
        if (x + 1 < w) add(cur[size_t(x + 1) * 3 + ch], e * 7 / 16);
        if (below) {
          if (x > 0) add(next[size_t(x - 1) * 3 + ch], e * 3 / 16);
          add(next[size_t(x) * 3 + ch], e * 5 / 16);
          if (x + 1 < w) add(next[size_t(x + 1) * 3 + ch], e / 16);
        }
      }
    }
    // The row below, which already holds its share of errors, becomes the current one, and the old
    // buffer is free for row y + 2.
    std::swap(cur, next);
    // Only rows that exist are read: the last two rows refill nothing.
    if (y + 2 < h) std::memcpy(next.data(), Source->GetScanline(y + 2), bytes);
  }
}

// Converts one row between bit depths and returns the bytes the result occupies, or 0 when the
// pair of depths is not handled or the quantizer or palette it needs is null. Dest must be zeroed
// beforehand for the pairs that OR their pixels in: 24 to 4, 8 to 1 and 1 to 4 bits.
Integer QuantizeRowToIndices(const Byte* Source, Byte* Dest, Integer SourceBits, TZVQuantizer* Quantizer,
                             const TRGB* Palette, Integer Count, Integer DestBits) {
  if (Count <= 0) return 0;
  const size_t n = size_t(Count);
  auto bitOf = [&](Integer x) { return (Source[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nibbleOf = [&](Integer x) { return (x & 1) ? Source[x >> 1] & 15 : Source[x >> 1] >> 4; };
  auto putNibble = [&](Integer x, Integer v) { Dest[x >> 1] |= Byte((x & 1) ? (v & 15) : (v & 15) << 4); };
  // Palette needs an entry for each index that occurs in the row: up to 256 for 8-bit sources, 16
  // for 4-bit and 2 for 1-bit.
  auto putPal = [&](Integer x, Integer i) { std::memcpy(Dest + size_t(x) * 3, &Palette[i], 3); };
  auto pixel24 = [&](Integer x) { return TRGB{Source[x * 3], Source[x * 3 + 1], Source[x * 3 + 2]}; };
  // Both depths form one decimal key: 8 to 24 bits is 8 x 100 + 24 = 824.
  switch (SourceBits * 100 + DestBits) {
    case 2404:
      if (!Quantizer) return 0;
      for (Integer x = 0; x < Count; ++x) putNibble(x, Quantizer->ColorIndex(pixel24(x)));
      break;
    case 2408:
      if (!Quantizer) return 0;
      for (Integer x = 0; x < Count; ++x) Dest[x] = Byte(Quantizer->ColorIndex(pixel24(x)));
      break;
    case 2424: std::memcpy(Dest, Source, n * 3); break;
    case 3224:
      for (Integer x = 0; x < Count; ++x) std::memcpy(Dest + size_t(x) * 3, Source + size_t(x) * 4, 3);
      break;
    case 801:
      for (Integer x = 0; x < Count; ++x)
        if (Source[x] & 1) Dest[x >> 3] |= Byte(0x80 >> (x & 7));
      break;
    case 808: std::memcpy(Dest, Source, n); break;
    case 824:
      if (!Palette) return 0;
      for (Integer x = 0; x < Count; ++x) putPal(x, Source[x]);
      break;
    case 101: std::memcpy(Dest, Source, (n + 7) / 8); break;
    case 104:
      for (Integer x = 0; x < Count; ++x) putNibble(x, bitOf(x));
      break;
    case 108:
      for (Integer x = 0; x < Count; ++x) Dest[x] = Byte(bitOf(x));
      break;
    case 124:
      if (!Palette) return 0;
      for (Integer x = 0; x < Count; ++x) putPal(x, bitOf(x));
      break;
    case 404: std::memcpy(Dest, Source, (n + 1) / 2); break;
    case 408:
      for (Integer x = 0; x < Count; ++x) Dest[x] = Byte(nibbleOf(x));
      break;
    case 424:
      if (!Palette) return 0;
      for (Integer x = 0; x < Count; ++x) putPal(x, nibbleOf(x));
      break;
    default: return 0;
  }
  // Partly filled bytes count in full: 11 pixels take 2 bytes at 1 bit, 6 at 4 bits, 11 at 8 bits
  // and 33 at 24 bits.
  switch (DestBits) {
    case 1: return Integer((n + 7) / 8);
    case 4: return Integer((n + 1) / 2);
    case 8: return Count;
    case 24: return Integer(3 * n);
    default: return 0;
  }
}
