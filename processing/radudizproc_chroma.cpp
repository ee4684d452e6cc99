/*
 * Keys out a background colour by comparing chroma, so brightness alone does not separate two
 * pixels. GuessChromaKeyColor picks the key from the most even of nine sample boxes and can have
 * ChromaTolerance measure how far that box strays from it. ApplyChromaKey takes both values and
 * either writes matches into a mask or clears them in the image and its alpha, pulling the key's
 * tint out of the rest. The alpha is then cleaned by KFillSmooth, which hands a bordered byte copy
 * to TKFill and writes the result back. Tolerances travel between these functions at three times
 * the chroma distance.
 */
#include "radudizproc_chroma.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#include "SysUtils.h"
#include "radudizproc_colour.h"
#include "zvcolors.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

// Both results lie in 0..1. The weights of each row cancel for equal channels, so black, grey and
// white all land on about (0.5, 0.5), while pure blue gives Cb = 1.
void RGBToChroma(DWord RGB, double& Cb, double& Cr) {
  const double r = (RGB >> 16) & 0xFF, g = (RGB >> 8) & 0xFF, b = RGB & 0xFF;
  Cb = -0.000661725490196 * r - 0.00129905882353 * g + 0.00196078431373 * b + 0.5;
  Cr = 0.00196078431373 * r - 0.00164192156863 * g - 0.000318862745098 * b + 0.5;
}

namespace {
double ChromaDistance(double Cb, double Cr, double Cbk, double Crk) {
  return std::sqrt((Cb - Cbk) * (Cb - Cbk) / 2 + (Cr - Crk) * (Cr - Crk) / 2);
}
}  // namespace

// Returns three times the largest chroma distance found in the box, because ApplyChromaKey divides
// by three: a farthest pixel at 0.04 gives 0.12 and later a limit of 0.04. x2 and y2 are
// exclusive. An empty box, or one masked out completely, gives 0.
double ChromaTolerance(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2,
                       const TRGB& KeyColor) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv24RGB) return 0;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  double kb, kr;
  RGBToChroma(PackedFromRGB(KeyColor), kb, kr);
  const bool masked = Mask && !Mask->IsEmpty();
  double largest = 0;
  for (Integer y = y1; y < y2; ++y) {
    const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanline(y));
    for (Integer x = x1; x < x2; ++x) {
      if (masked && Mask->GetPixel(x + Mask->Left, y + Mask->Top) == 0) continue;
      double cb, cr;
      RGBToChroma(PackedFromRGB(row[x]), cb, cr);
      largest = std::max(largest, ChromaDistance(cb, cr, kb, kr));
    }
  }
  return 3 * largest;
}

// Splits the image into 3 x 3 cells and samples a box of about 66% of each cell. The smallest
// range wins and the first box keeps a tie. If no box can be sampled, the key stays black and
// Tolerance keeps its preset.
void GuessChromaKeyColor(TZVBitmap* Bitmap, TRGB& KeyColor, bool ComputeTolerance, double& Tolerance) {
  Tolerance = 210.0;
  KeyColor = TRGB{0, 0, 0};
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const Integer cw = Bitmap->Width() / 3, ch = Bitmap->Height() / 3;
  const Integer sw = MulDiv(cw, 66, 100), sh = MulDiv(ch, 66, 100);
  // Offset of the box in its cell for the first, middle and last column (or row).
  auto offset = [](Integer Cell, Integer Sample, Integer Index) {
    // With cells and boxes of 100 and 66 pixels the offsets are 10, 17 and 24, so the outer boxes
    // keep a 10% margin from the image edge.
    if (Index == 0) return MulDiv(Cell, 10, 100);
    if (Index == 1) return (Cell - Sample) / 2;
    return Cell - MulDiv(Cell, 10, 100) - Sample;
  };
  Integer bestRange = INT32_MAX;
  TRect best{};
  for (Integer j = 0; j < 3; ++j)
    for (Integer i = 0; i < 3; ++i) {
      const Integer bx = i * cw + offset(cw, sw, i), by = j * ch + offset(ch, sh, j);
      TRGB avg{};
      Integer range = 0;
      if (!SampleRegionColor(Bitmap, nullptr, bx, by, bx + sw, by + sh, false, 225, avg, range)) continue;
      if (range < bestRange) {
        bestRange = range;
        KeyColor = avg;
        best = TRect{bx, by, bx + sw, by + sh};
      }
    }
  if (ComputeTolerance && bestRange != INT32_MAX)
    Tolerance = ChromaTolerance(Bitmap, nullptr, best.Left, best.Top, best.Right, best.Bottom, KeyColor);
}

// With a Mask, only the mask receives the matches and the image colours stay as they are. Without
// one, matches become black with alpha 0, and Invert and MaskValue have no effect.
void ApplyChromaKey(TZVBitmap* Bitmap, TZVMask* Mask, Integer MinSaturation, TObject* Sender,
                    const TZVProgressEvent& Progress, bool Invert, Integer MaskValue, bool Smooth, Integer SpillType,
                    Integer FeatherWidth, double Tolerance, const TRGB& KeyColor) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv24RGB) return;
  // White has no saturation, so a minimum above zero would reject the very pixels that match a
  // white key.
  if (KeyColor.r == 255 && KeyColor.g == 255 && KeyColor.b == 255) MinSaturation = 0;
  double kb, kr;
  RGBToChroma(PackedFromRGB(KeyColor), kb, kr);
  Integer keyHue, keyS, keyV;
  RGBToHSV99(keyHue, keyS, keyV, PackedFromRGB(KeyColor));
  // Spill removal cuts saturation by u^base * s * factor. A higher base confines the cut to hues
  // close to the key; a higher factor deepens it.
  Integer base = 2, factor = 3;
  switch (SpillType) {
    case 1: base = 8, factor = 1; break;
    case 2: base = 4, factor = 1; break;
    case 3: base = 2, factor = 1; break;
    case 4: base = 2, factor = 2; break;
    default: break;
  }
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  TZVBitmap* alpha = Mask ? Bitmap->GetAlphaChannelOrNil() : Bitmap->GetAlphaChannel();
  const double limit = Tolerance / 3;
  for (Integer y = 0; y < h; ++y) {
    TRGB* row = static_cast<TRGB*>(Bitmap->GetScanline(y));
    // Stays null in mask mode, where the loop continues before it reaches any write to alpha.
    Byte* arow = (!Mask && alpha) ? static_cast<Byte*>(alpha->GetScanline(y)) : nullptr;
    for (Integer x = 0; x < w; ++x) {
      const DWord packed = PackedFromRGB(row[x]);
      double cb, cr;
      RGBToChroma(packed, cb, cr);
      Integer hue, s, v;
      RGBToHSV99(hue, s, v, packed);
      const bool matches = ChromaDistance(cb, cr, kb, kr) <= limit && s >= MinSaturation;
      if (Mask) {
        // Pixels that fail this test keep the value the mask already had, so earlier selections
        // survive.
        if (matches != Invert) Mask->SetPixel(x, y, MaskValue);
        continue;
      }
      if (matches) {
        row[x] = TRGB{0, 0, 0};
        arow[x] = 0;
        continue;
      }
      // The hue difference is taken around the circle: 350 and 10 degrees lie 20 apart.
      Integer dh = std::abs(hue - keyHue);
      dh = std::min(dh, 360 - dh);
      // Is 1 at the key's hue and 0 at the opposite one. With the default 2 and 3, s = 50 and dh =
      // 90 give u = 0.5 and a cut of 37, leaving 13; at dh = 0 the cut is 150 and saturation drops
      // to 0.
      const double u = std::min(1.0, 1.0 - dh / 180.0);
      if (SpillType > 0 && u > 0) {
        const Integer cut = Integer(Trunc(std::pow(u, base) * s * factor));
        HSV99ToRGB(row[x], hue, std::max(0, s - cut), v);
        arow[x] = 255;
      }
    }
    if (Progress) Progress(Sender, Integer(Trunc(double(y) / h * 100)));
  }
  if (alpha) {
    alpha->Full = false;
    if (Smooth) KFillSmooth(alpha, 6, 6);
  }
  // Must follow the smoothing, which turns interior alpha into 0 or 255 and would wipe out the
  // soft edge.
  if (!Mask && FeatherWidth > 0) Bitmap->FeatherAlphaEdges(FeatherWidth);
}

// ---- kFill ----
namespace {

// The window of size K around (X, Y): first column and row (odd sizes centred, even ones one
// more to the right and below).
inline Integer WindowStart(Integer C, Integer K) { return C - ((K & 1) ? (K - 1) / 2 : (K - 2) / 2); }

// Smooths by alternating passes that erase on pixels or fill off ones. A changed pixel gets the
// pass's own label, FLoff or FLon, which still reads as its old state until the thresholds move.
// Decisions within a pass therefore do not depend on the scan order.
class TKFill {
 public:
  TKFill(std::vector<Byte>& S, Integer W, Integer H, Integer M) : FS(S), FW(W), FH(H), FM(M) {}

  Byte& At(Integer X, Integer Y) { return FS[size_t(Y) * FW + X]; }
  bool IsOn(Byte V) const { return FOffPass ? V >= FLoff : V > FLon; }
  bool Changeable(Byte V) const { return FOffPass ? V > FLoff : V < FLon; }
  // In the core: changeable or already changed by this pass.
  bool CoreOk(Byte V) const { return FOffPass ? V >= FLoff : V <= FLon; }

  // Whether the window of size K at (X, Y) is filled: n perimeter pixels hold the value the
  // pass writes; n > 3k - 4, or n = 3k - 4 with exactly two corners on.
  bool Decide(Integer X, Integer Y, Integer K) {
    const Integer x0 = WindowStart(X, K), y0 = WindowStart(Y, K), x1 = x0 + K - 1, y1 = y0 + K - 1;
    Integer n = 0;
    auto count = [&](Integer x, Integer y) { n += IsOn(At(x, y)) != FOffPass; };
    for (Integer x = x0; x <= x1; ++x) count(x, y0), count(x, y1);
    for (Integer y = y0 + 1; y < y1; ++y) count(x0, y), count(x1, y);
    const Integer corners = IsOn(At(x0, y0)) + IsOn(At(x1, y0)) + IsOn(At(x1, y1)) + IsOn(At(x0, y1));
    return n > 3 * K - 4 || (n == 3 * K - 4 && corners == 2);
  }

  // Keeping the core within 1..FW-2 and 1..FH-2 also keeps the perimeter that Decide reads inside
  // the buffer.
  bool CoreFits(Integer X, Integer Y, Integer K) {
    const Integer x0 = WindowStart(X, K) + 1, y0 = WindowStart(Y, K) + 1, x1 = x0 + K - 3, y1 = y0 + K - 3;
    if (x0 < 1 || y0 < 1 || x1 > FW - 2 || y1 > FH - 2) return false;
    for (Integer y = y0; y <= y1; ++y)
      for (Integer x = x0; x <= x1; ++x)
        if (!CoreOk(At(x, y))) return false;
    return true;
  }

  void FillCore(Integer X, Integer Y, Integer K) {
    const Integer x0 = WindowStart(X, K) + 1, y0 = WindowStart(Y, K) + 1;
    const Byte label = Byte(FOffPass ? FLoff : FLon);
    for (Integer y = y0; y < y0 + K - 2; ++y)
      for (Integer x = x0; x < x0 + K - 2; ++x)
        if (Changeable(At(x, y))) At(x, y) = label;
  }

  // Cores of growing size contain one another, so growth can stop at the first that fails. Only
  // the largest size and the one below it are tried: 6 then 5, or just 3.
  void Test(Integer X, Integer Y) {
    if (!Changeable(At(X, Y))) return;
    Integer k = 3;
    while (k + 1 <= FM && CoreFits(X, Y, k + 1)) ++k;
    for (Integer size = k; size >= std::max(3, k - 1); --size)
      if (Decide(X, Y, size)) {
        FillCore(X, Y, size);
        ++FFills;
        return;
      }
  }

  void Run(Integer P) {
    struct TRun {
      Integer First, Last;
    };
    std::vector<std::vector<TRun>> runs(static_cast<size_t>(FH));
    // Pass 1: an off-pass over the whole interior that records the runs of on pixels.
    FOffPass = true;
    FFills = 0;
    for (Integer y = 1; y <= FH - 2; ++y) {
      auto& rr = runs[size_t(y)];
      bool open = false;
      for (Integer x = 1; x <= FW - 2; ++x) {
        if (At(x, y) > FLoff) {
          // Gaps of up to three off pixels are bridged: on pixels at 10 and 14 share a run, 10 and
          // 15 do not.
          if (open) rr.back().Last = x;
          else if (!rr.empty() && x - rr.back().Last <= 4) rr.back().Last = x, open = true;
          else rr.push_back({x, x}), open = true;
        } else {
          open = false;
        }
        Test(x, y);
      }
      if (!rr.empty()) rr.back().Last = FW - 2;
    }
    Integer passes = 1;
    Integer before = -1, last = FFills;  // fills of the pass before the last one, and of the last
    // On labels of an earlier on-pass must exceed FLon to read as on in the next one, hence the
    // step down after each off-pass. FLoff steps up after each on-pass for the mirrored reason.
    --FLon;
    bool nextOff = false;
    // The second pass runs whenever P allows it; later ones stop at P passes or after two in a row
    // without a fill.
    while (P >= 2 && (passes == 1 || (passes < P && (before > 0 || last > 0)))) {
      FOffPass = nextOff;
      FFills = 0;
      for (Integer y = 1; y <= FH - 2; ++y) {
        Integer next = 1;
        for (const TRun& r : runs[size_t(y)]) {
          // Runs are widened by the largest core size, and next keeps overlapping runs from
          // testing a pixel twice.
          const Integer from = std::max(next, r.First - (FM - 2)), to = std::min(r.Last + FM - 2, FW - 2);
          for (Integer x = from; x <= to; ++x) Test(x, y);
          next = std::max(next, to + 1);
        }
      }
      ++passes;
      if (FOffPass) --FLon;
      else ++FLoff;
      // The kind switches only when the pass before the one just finished filled a window.
      if (last > 0) nextOff = !FOffPass;
      else nextOff = FOffPass;
      before = last;
      last = FFills;
    }
  }

  Integer Loff() const { return FLoff; }
  Integer Lon() const { return FLon; }

 private:
  std::vector<Byte>& FS;
  Integer FW, FH, FM;
  Integer FLoff = 1, FLon = 254;
  bool FOffPass = true;
  Integer FFills = 0;
};

}  // namespace

// Works in place on 8-bit or 1-bit planes. The outermost pixels keep their values, while 8-bit
// interior pixels end as 0 or 255 even where nothing is filled.
void KFillSmooth(TZVBitmap* Plane, Integer MaxWindow, Integer MaxPasses) {
  if (!Plane || Plane->IsEmpty()) return;
  const TZVPixelFormat pf = Plane->PixelFormat();
  if (pf != zv8g && pf != zv1g) return;
  const Integer w = Plane->Width(), h = Plane->Height();
  if (w < 3 || h < 3 || MaxPasses < 1) return;
  // Windows larger than the six pixels the chroma key uses are not offered.
  const Integer m = std::clamp(MaxWindow, 3, 6);
  std::vector<Byte> s(size_t(w) * h, 255);
  for (Integer y = 0; y < h; ++y) {
    const Byte* row = static_cast<const Byte*>(Plane->GetScanline(y));
    Byte* out = s.data() + size_t(y) * w;
    for (Integer x = 0; x < w; ++x) {
      if (pf == zv8g) out[x] = row[x] > 128 ? 255 : 0;
      else if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) out[x] = 0;
    }
  }
  // The frame counts as off, giving windows at the edge a perimeter to read.
  for (Integer x = 0; x < w; ++x) s[size_t(x)] = s[size_t(h - 1) * w + x] = 0;
  for (Integer y = 0; y < h; ++y) s[size_t(y) * w] = s[size_t(y) * w + w - 1] = 0;
  TKFill k(s, w, h, m);
  k.Run(MaxPasses);
  for (Integer y = 1; y <= h - 2; ++y) {
    Byte* row = static_cast<Byte*>(Plane->GetScanline(y));
    const Byte* in = s.data() + size_t(y) * w;
    for (Integer x = 1; x <= w - 2; ++x) {
      // Labels resolve to their final state here: after two passes the limits are 2 and 253, so 0
      // and 1 are off, 253 and 255 on.
      const bool on = in[x] >= k.Lon() || !(in[x] <= k.Loff());
      if (pf == zv8g) row[x] = on ? 255 : 0;
      else if (on) row[x >> 3] |= Byte(0x80 >> (x & 7));
      else row[x >> 3] &= Byte(~(0x80 >> (x & 7)));
    }
  }
  if (pf == zv8g) Plane->UpdateFullFlag();
}
