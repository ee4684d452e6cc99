// Per-pixel colour kernels and region statistics, apart from the component: the codecs and layers
// use them without the component and what it links.
#include "radudizproc_colour.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "zvcms.h"
#include "zvcolors.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"


namespace {

// Progress after each of Rows rows: trunc(k x (100 / (Rows - 0.5))), held at 100 so that the
// last row does not report more.
class TRowProgress {
 public:
  TRowProgress(const TZVProgressEvent& Progress, TObject* Sender, Integer Rows)
      : FProgress(Progress), FSender(Sender), FRows(Rows) {}
  // With 10 rows the factor is 100 / 9.5 = 10.53: the first row reports 10, the ninth 94, and the
  // tenth would give 105 without the clamp. A single row gives 200 and is held at 100 as well.
  void Step() {
    ++FDone;
    if (!FProgress) return;
    const Int64 p = Trunc(FDone * (100.0 / (FRows - 0.5)));
    FProgress(FSender, static_cast<Integer>(std::clamp<Int64>(p, 0, 100)));
  }

 private:
  // Held by reference: the event passed to the constructor must outlive this object, which the
  // kernels ensure by keeping it as a local beside their own parameter.
  const TZVProgressEvent& FProgress;
  TObject* FSender;
  Integer FRows;
  Integer FDone = 0;
};

// Clips x2 and y2 to the image and x1 and y1 to 0; false when nothing is left.
bool ClipRect(TZVBitmap* Bitmap, Integer& x1, Integer& y1, Integer& x2, Integer& y2) {
  // The corners are changed in place, so a caller's loops may use them as they stand after a true
  // result. x2 and y2 are exclusive and are therefore held at the width and height themselves, not
  // one less.
  if (!Bitmap || Bitmap->IsEmpty()) return false;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  return x2 > x1 && y2 > y1;
}

void NegateRGB(TRGB* P, Integer Count) {
  for (Integer i = 0; i < Count; ++i) {
    P[i].b = Byte(255 - P[i].b);
    P[i].g = Byte(255 - P[i].g);
    P[i].r = Byte(255 - P[i].r);
  }
}

// One row part [x1, x2) of the negative, by format.
void NegateRow(TZVPixelFormat Format, void* Row, Integer x1, Integer x2, std::vector<TRGB>& Scratch) {
  const Integer n = x2 - x1;
  switch (Format) {
    case zv1g: {
      auto* bytes = static_cast<Byte*>(Row);
      Integer x = x1;
      // Single bits are flipped up to a byte boundary, then whole bytes, then the bits left over,
      // because flipping a whole byte at either end would also change pixels outside the
      // rectangle. For x1 = 3 and x2 = 21: bits 3 to 7 singly, byte 1 for pixels 8 to 15, bits 16
      // to 20 singly.
      for (; x < x2 && (x & 7); ++x) SetBitMsbFirst(bytes, x, !GetBitMsbFirst(bytes, x));
      for (; x + 8 <= x2; x += 8) bytes[x >> 3] = Byte(~bytes[x >> 3]);
      for (; x < x2; ++x) SetBitMsbFirst(bytes, x, !GetBitMsbFirst(bytes, x));
      break;
    }
    case zv8g: {
      auto* p = static_cast<Byte*>(Row) + x1;
      for (Integer i = 0; i < n; ++i) p[i] = Byte(255 - p[i]);
      break;
    }
    case zv16g: {
      auto* p = static_cast<Word*>(Row) + x1;
      for (Integer i = 0; i < n; ++i) p[i] = Word(65535 - p[i]);
      break;
    }
    case zv24RGB: NegateRGB(static_cast<TRGB*>(Row) + x1, n); break;
    case zv32f: {
      auto* p = static_cast<float*>(Row) + x1;
      // Maps 0..1 onto itself; nothing is clamped, so 1.5 becomes -0.5, and a second negative
      // brings such a value back up to rounding.
      for (Integer i = 0; i < n; ++i) p[i] = 1.0f - p[i];
      break;
    }
    case zvCMYK: {
      Byte* p = static_cast<Byte*>(Row) + Int64(x1) * 4;
      // The negative is taken in RGB and converted back, so the row makes a round trip through
      // 8-bit colours. Scratch belongs to the caller and keeps its memory from row to row.
      Scratch.resize(size_t(n));
      CMYKRowToRGB(p, Scratch.data(), n, nullptr);
      NegateRGB(Scratch.data(), n);
      RGBRowToCMYK(Scratch.data(), p, n);
      break;
    }
    case zvRGB48: {
      auto* p = static_cast<Word*>(Row) + Int64(x1) * 3;
      for (Int64 i = 0; i < Int64(n) * 3; ++i) p[i] = Word(65535 - p[i]);
      break;
    }
    case zvCIELab: {
      auto* p = static_cast<TZVCIELab*>(Row) + x1;
      Scratch.resize(size_t(n));
      CIELabRowToRGB(p, Scratch.data(), n);
      NegateRGB(Scratch.data(), n);
      RGBRowToCIELab(Scratch.data(), p, n);
      break;
    }
    case zv32RGBA: {
      auto* p = static_cast<Byte*>(Row) + Int64(x1) * 4;
      // The step is four bytes but three are changed: the fourth is the pixel's alpha.
      for (Integer i = 0; i < n; ++i, p += 4) {
        p[0] = Byte(255 - p[0]);
        p[1] = Byte(255 - p[1]);
        p[2] = Byte(255 - p[2]);
      }
      break;
    }
    // A zv8p row ends here unchanged: its bytes are palette indices, and ApplyNegative deals with
    // the palette instead.
    default: break;
  }
}

}  // namespace

void GrayRect24(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, const TZVProgressEvent& Progress,
                TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != zv24RGB || !ClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  // Read once, so that the whole rectangle is converted with the same weights. They are
  // percentages and must total at most 100, or the quotient in GreyOf could exceed what a Byte
  // holds.
  const Integer wR = s->GrayWeightR, wG = s->GrayWeightG, wB = s->GrayWeightB;
  TRowProgress progress(Progress, Sender, y2 - y1);
  TZVAccessScope scope(Bitmap, 3);
  for (Integer y = y1; y < y2; ++y) {
    TRGB* p = static_cast<TRGB*>(Bitmap->GetScanline(y)) + x1;
    for (Integer x = x1; x < x2; ++x, ++p) {
      // With weights 30, 59 and 11, the pixel r 200, g 100, b 50 gives (6000 + 5900 + 550) / 100 =
      // 124; the fraction is dropped.
      const Byte g = GreyOf(p->r, p->g, p->b, wR, wG, wB);
      p->r = p->g = p->b = g;
    }
    progress.Step();
  }
}

void ApplyNegative(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, const TZVProgressEvent& Progress,
                   TObject* Sender) {
  if (!ClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TZVPixelFormat fmt = Bitmap->PixelFormat();
  if (fmt == zv8p) {
    // The palette is shared by all pixels, so the whole picture turns negative whatever the
    // rectangle, provided that some of it lies inside the image. No progress is reported on this
    // path.
    for (TRGB& c : Bitmap->Palette()) NegateRGB(&c, 1);
    return;
  }
  if (fmt == zvNone || fmt >= kZVPixelFormatCount) return;
  TRowProgress progress(Progress, Sender, y2 - y1);
  // Kept outside the loop so that the formats which go through RGB allocate it once and not for
  // each row.
  std::vector<TRGB> scratch;
  TZVAccessScope scope(Bitmap, 3);
  for (Integer y = y1; y < y2; ++y) {
    NegateRow(fmt, Bitmap->GetScanline(y), x1, x2, scratch);
    progress.Step();
  }
}

void FillRectColor(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, DWord Color,
                   const TZVProgressEvent& Progress, TObject* Sender) {
  if (!ClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TZVPixelFormat fmt = Bitmap->PixelFormat();
  const TRGB c = RGBFromPacked(Color);
  if (fmt != zv1g && fmt != zv8g && fmt != zv24RGB) {
    // The platform colour has red in the low byte.
    const DWord platform = DWord(c.r) | (DWord(c.g) << 8) | (DWord(c.b) << 16);
    // The bitmap's FillRect takes inclusive corners, hence the - 1: columns 0 to 9 arrive here as
    // x1 = 0, x2 = 10 and are passed on as 0 and 9.
    Bitmap->FillRect(x1, y1, x2 - 1, y2 - 1, double(platform));
    return;
  }
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const Byte grey = GreyOf(c.r, c.g, c.b, s->GrayWeightR, s->GrayWeightG, s->GrayWeightB);
  TRowProgress progress(Progress, Sender, y2 - y1);
  TZVAccessScope scope(Bitmap, 3);
  for (Integer y = y1; y < y2; ++y) {
    void* row = Bitmap->GetScanline(y);
    if (fmt == zv1g) {
      // True as soon as the red byte is not 0: 0x010000 fills with white, while 0x00FFFF, full
      // green and blue, fills with black. SetAlphaInColorRange splits zv1g colours by the same
      // test.
      const bool white = (Color & 0xFFFFFF) >= 0x10000;
      for (Integer x = x1; x < x2; ++x) SetBitMsbFirst(row, x, white);
    } else if (fmt == zv8g) {
      std::memset(static_cast<Byte*>(row) + x1, grey, size_t(x2 - x1));
    } else {
      std::fill_n(static_cast<TRGB*>(row) + x1, x2 - x1, c);
    }
    progress.Step();
  }
}

void FillSelectionWithValue(TZVBitmap* Bitmap, TZVMask* Mask, double Value) {
  if (!Bitmap || !Mask || Mask->IsEmpty() || Bitmap->IsEmpty()) return;
  // The mask's Right and Bottom are inclusive, hence the + 1. The box has Bitmap's own format, so
  // Value means the same in both and the copy needs no conversion.
  TZVBitmap box(Mask->Right - Mask->Left + 1, Mask->Bottom - Mask->Top + 1, Bitmap->PixelFormat());
  if (box.IsEmpty()) return;
  // Without the same palette, an index written to the box would stand for another colour than in
  // Bitmap.
  if (Bitmap->PixelFormat() == zv8p) Bitmap->CopyPaletteTo(&box);
  box.Fill(Value);
  // Fill has no notion of a selection, so the filled box goes back through the mask and just the
  // selected pixels take the value.
  Mask->CopyThroughMask(Bitmap, &box, false, true, false);
}

void SetAlphaInColorRange(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, DWord MinColor,
                          DWord MaxColor, Integer Alpha, const TZVProgressEvent& Progress, TObject* Sender) {
  if (!ClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TZVPixelFormat fmt = Bitmap->PixelFormat();
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  if (!plane) return;
  // Out-of-range requests are held at the ends, so -5 gives 0 and 300 gives 255 and not the
  // wrapped byte 44.
  const Byte a = static_cast<Byte>(std::clamp(Alpha, 0, 255));
  const TRGB lo = RGBFromPacked(MinColor), hi = RGBFromPacked(MaxColor);
  if (fmt == zv1g || fmt == zv24RGB || fmt == zv32RGBA) {
    TRowProgress progress(Progress, Sender, y2 - y1);
    const bool whiteClass = (MinColor & 0xFFFFFF) >= 0x10000;
    TZVAccessScope scope(Bitmap, 1), planeScope(plane, 3);
    for (Integer y = y1; y < y2; ++y) {
      const auto* row = static_cast<const Byte*>(Bitmap->LockScanline(y));
      auto* arow = static_cast<Byte*>(plane->LockScanline(y));
      for (Integer x = x1; x < x2; ++x) {
        bool hit;
        if (fmt == zv1g) {
          hit = GetBitMsbFirst(row, x) == whiteClass;
        } else {
          const Byte* p = row + Int64(x) * (fmt == zv24RGB ? 3 : 4);
          // Both ends are inclusive and all three channels must pass, so a MinColor with one
          // channel above MaxColor's matches nothing. The first three bytes of zv24RGB and
          // zv32RGBA are blue, green and red alike; just the pixel step differs.
          hit = lo.b <= p[0] && p[0] <= hi.b && lo.g <= p[1] && p[1] <= hi.g && lo.r <= p[2] && p[2] <= hi.r;
        }
        // Pixels that miss keep the alpha they had, so several calls with different ranges add up.
        if (hit) arow[x] = a;
      }
      plane->UnlockScanline(y);
      Bitmap->UnlockScanline(y);
      progress.Step();
    }
    // A zv32RGBA pixel has an alpha byte of its own besides the plane, and the loop wrote the
    // plane alone; this brings the two together.
    if (fmt == zv32RGBA) Bitmap->SyncAlphaWithRGBA(false, false);
  }
  // The loop writes alpha bytes behind the plane's back, so its Full flag has to be worked out
  // anew from them.
  plane->UpdateFullFlag();
}

void ReorderChannels(TZVBitmap* Bitmap, const std::string& Order, TObject* Sender, const TZVProgressEvent& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TZVPixelFormat fmt = Bitmap->PixelFormat();
  if (fmt != zv24RGB && fmt != zvRGB48) return;
  // Source channel of each new channel, by its index in the pixel (blue 0, green 1, red 2 for
  // bytes; the words of zvRGB48 are red, green, blue), or -1 for zero. A missing or unknown
  // character keeps the channel.
  const bool wide = fmt == zvRGB48;
  auto indexOf = [wide](char c, Integer keep) -> Integer {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'B': return wide ? 2 : 0;
      case 'G': return 1;
      case 'R': return wide ? 0 : 2;
      case '0': return -1;
      default: return keep;
    }
  };
  Integer from[3];  // indexed by position in the pixel
  // Order "RGB" swaps red and blue. For zv24RGB it gives from = {2, 1, 0}: new blue at position 0
  // reads old red at 2. For zvRGB48 the positions run the other way, yet 'R' again lands on the
  // blue word: from[2] = 0.
  for (Integer k = 0; k < 3; ++k) {
    const Integer pos = wide ? 2 - k : k;  // k: 0 blue, 1 green, 2 red
    from[pos] = indexOf(size_t(k) < Order.size() ? Order[size_t(k)] : '\0', pos);
  }
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  TZVAccessScope scope(Bitmap, 3);
  for (Integer y = 0; y < h; ++y) {
    void* row = Bitmap->GetScanline(y);
    for (Integer x = 0; x < w; ++x) {
      if (wide) {
        Word* p = static_cast<Word*>(row) + Int64(x) * 3;
        // The pixel is copied first because it is rewritten in place: in a swap, the second
        // channel would otherwise read the first one's new value.
        const Word old[3] = {p[0], p[1], p[2]};
        for (Integer i = 0; i < 3; ++i) p[i] = from[i] < 0 ? 0 : old[from[i]];
      } else {
        Byte* p = static_cast<Byte*>(row) + Int64(x) * 3;
        const Byte old[3] = {p[0], p[1], p[2]};
        for (Integer i = 0; i < 3; ++i) p[i] = from[i] < 0 ? 0 : old[from[i]];
      }
    }
    // Counts the rows before this one: 4 rows report 0, 25, 50 and 75.
    if (Progress) Progress(Sender, static_cast<Integer>(Trunc(double(y) / h * 100)));
  }
}

TRGB AverageColorInRect(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2) {
  TRGB result;
  if (!Bitmap || Bitmap->PixelFormat() != zv24RGB || !ClipRect(Bitmap, x1, y1, x2, y2)) return result;
  const bool masked = Mask && !Mask->IsEmpty();
  Int64 sum[3] = {0, 0, 0}, count = 0;
  TZVAccessScope scope(Bitmap, 1);
  for (Integer y = y1; y < y2; ++y) {
    const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanline(y));
    for (Integer x = x1; x < x2; ++x) {
      // Bitmap starts at the mask box's corner while the mask is addressed in image coordinates.
      // With a box at (40, 30), bitmap pixel (2, 1) is looked up at (42, 31).
      if (masked && Mask->GetPixel(x + Mask->Left, y + Mask->Top) == 0) continue;
      sum[0] += row[x].b;
      sum[1] += row[x].g;
      sum[2] += row[x].r;
      ++count;
    }
  }
  // The sums are kept in the order blue, green, red, which is also the order of TRGB's fields. The
  // division drops the fraction.
  if (count > 0) result = TRGB{Byte(sum[0] / count), Byte(sum[1] / count), Byte(sum[2] / count)};
  return result;
}

bool SampleRegionColor(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2,
                       bool Elliptic, Integer SampleCount, TRGB& Average, Integer& HueRange) {
  if (!Bitmap || Bitmap->IsEmpty()) return false;
  Integer hueMin = 359, hueMax = 0;
  // Centre and radii come from the box as given, before it is clipped, so an ellipse hanging over
  // the image's edge keeps its shape and just loses the part outside. A box from -10 to 10 keeps
  // its centre at -0.5 and its radius 10.
  const double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
  const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x2 - x1 < 1 || y2 - y1 < 1) return false;
  // SampleCount is the wanted total, so each axis gets its square root: 100 gives 10 by 10. An
  // axis has at least 5 samples, unless the box is narrower than that.
  const Integer side = static_cast<Integer>(Trunc(std::sqrt(double(std::max(SampleCount, 0)))));
  const Integer sx = std::min(std::max(5, side), x2 - x1), sy = std::min(std::max(5, side), y2 - y1);
  // A box one pixel wide or high has no second sample on that axis, and sx - 1 or sy - 1 would
  // divide by zero below. Its corner pixel stands for the whole box.
  if (sx < 2 || sy < 2) {
    Average = Bitmap->GetPixelAsRGB(x1, y1);
    HueRange = 0;
    return true;
  }
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  const bool masked = Mask != nullptr;
  Int64 sum[3] = {0, 0, 0}, count = 0;
  for (Integer j = 0; j < sy; ++j) {
    const Integer y = y1 + j * ((y2 - y1) / (sy - 1));
    for (Integer i = 0; i < sx; ++i) {
      const Integer x = x1 + i * ((x2 - x1) / (sx - 1));
      bool counts;
      // A mask takes precedence over Elliptic, and an empty one counts as everything selected.
      if (masked) {
        counts = Mask->IsEmpty() || Mask->GetPixel(x + Mask->Left, y + Mask->Top) != 0;
      } else if (!Elliptic || rx <= 0 || ry <= 0) {
        counts = true;
      } else {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        counts = dx * dx + dy * dy <= 1;
      }
      if (!counts) continue;
      // The last sample can fall on x2 itself: a box 20 wide with 5 samples steps by 20 / 4 = 5
      // and ends at x1 + 20. When the box touches the image's edge, the clamp takes the last
      // column or row instead.
      const TRGB c = Bitmap->GetPixelAsRGB(std::min(x, w - 1), std::min(y, h - 1));
      sum[0] += c.b;
      sum[1] += c.g;
      sum[2] += c.r;
      ++count;
      Integer hue = 0, sat = 0, val = 0;
      RGBToHSV99(hue, sat, val, PackedFromRGB(c));
      hueMin = std::min(hueMin, hue);
      hueMax = std::max(hueMax, hue);
    }
  }
  if (count > 0) {
    Average = TRGB{Byte(sum[0] / count), Byte(sum[1] / count), Byte(sum[2] / count)};
    HueRange = hueMax - hueMin;
  } else {
    // No grid point hit the selection or the ellipse, as with a thin selection lying between the
    // samples; every pixel of the box is then averaged. No hues were gathered, so the range is 0.
    Average = AverageColorInRect(Bitmap, Mask, x1, y1, x2, y2);
    HueRange = 0;
  }
  return true;
}

bool SameBitmapContent(TZVBitmap* A, TZVBitmap* B) {
  // Two null pointers count as equal, a null and a bitmap as different.
  if (!A || !B) return A == B;
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->HasAlphaChannel() != B->HasAlphaChannel())
    return false;
  auto sameRows = [](TZVBitmap* P, TZVBitmap* Q) {
    // Row length and format must agree before any row is compared: memcmp reads P's row length
    // from both rows.
    if (P->RowLen() != Q->RowLen() || P->PixelFormat() != Q->PixelFormat()) return false;
    TZVAccessScope sp(P, 1), sq(Q, 1);
    const Integer h = P->Height();
    for (Integer y = 0; y < h; ++y) {
      const void* p = P->LockScanline(y);
      const void* q = Q->LockScanline(y);
      // The result is kept in a variable so that both rows are unlocked before the early return.
      const bool same = std::memcmp(p, q, size_t(P->RowLen())) == 0;
      P->UnlockScanline(y);
      Q->UnlockScanline(y);
      if (!same) return false;
    }
    return true;
  };
  if (!sameRows(A, B)) return false;
  // Both have alpha or neither has, as checked at the top, so asking A is enough.
  return !A->HasAlphaChannel() || sameRows(A->GetAlphaChannel(), B->GetAlphaChannel());
}

void InvertBytes(void* Buffer, Int64 Length) {
  auto* p = static_cast<Byte*>(Buffer);
  for (Int64 i = 0; i < Length; ++i) p[i] = Byte(~p[i]);
}

void InvertBitmapBits(TZVBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const Int64 len = Bitmap->RowLen();
  const Integer h = Bitmap->Height();
  TZVAccessScope scope(Bitmap, 3);
  // Unlike ApplyNegative this ignores what the bytes mean: palette indices and the alpha byte
  // inside a zv32RGBA pixel are flipped too.
  for (Integer y = 0; y < h; ++y) InvertBytes(Bitmap->GetScanline(y), len);
}
