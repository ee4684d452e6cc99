#include "radudizproc_wand.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>
#include "SysUtils.h"
#include "radudizproc_colour.h"
#include "zvmask.h"
#include "zvsyshelpers.h"
#include "zvxBitmaps.h"

namespace {

inline DWord Packed(const TRGB& c) { return DWord(c.b) | (DWord(c.g) << 8) | (DWord(c.r) << 16); }

TRGB PixelAt(TZVBitmap* B, Integer X, Integer Y) {
  if (B->PixelFormat() == zv24RGB) return static_cast<const TRGB*>(B->GetScanline(Y))[X];
  return B->GetPixelAsRGB(X, Y);
}

TRGB PickColour(TZVBitmap* B, Integer X, Integer Y, Integer SampleSize) {
  if (SampleSize < 2) return PixelAt(B, X, Y);
  const Integer h = SampleSize / 2;
  TRGB avg{};
  Integer hueRange = 0;
  if (!SampleRegionColor(B, nullptr, X - h, Y - h, X + h + 1, Y + h + 1, true, INT_MAX, avg, hueRange))
    return PixelAt(B, X, Y);
  return avg;
}

// One bit per pixel of a W x H area.
class TBits {
 public:
  TBits(Integer W, Integer H) : FW(W), FH(H), FStride(size_t(W) / 8 + 1), FBits(FStride * size_t(std::max(H, 0)), 0) {}
  bool Get(Integer X, Integer Y) const {
    if (X < 0 || Y < 0 || X >= FW || Y >= FH) return false;
    return (FBits[size_t(Y) * FStride + size_t(X >> 3)] >> (X & 7)) & 1;
  }
  void Set(Integer X, Integer Y) { FBits[size_t(Y) * FStride + size_t(X >> 3)] |= Byte(1 << (X & 7)); }
  Integer Width() const { return FW; }
  Integer Height() const { return FH; }

 private:
  Integer FW, FH;
  size_t FStride;
  std::vector<Byte> FBits;
};

struct TWandRegion {
  std::unique_ptr<TBits> Marks;  // image-sized
  TRect Box{INT_MAX, INT_MAX, -1, -1};  // inclusive
  bool Empty() const { return Box.Right < Box.Left; }
};

struct TSpan {
  Integer Row, First, Last, Dir;
};

// The exact 4-connected region of similar pixels around (X, Y), by span seed fill.
TWandRegion GrowRegion(TZVBitmap* B, Integer X, Integer Y, Integer SampleSize, Integer Tolerance) {
  const Integer w = B->Width(), h = B->Height();
  TWandRegion r;
  r.Marks = std::make_unique<TBits>(w, h);
  const DWord picked = Packed(PickColour(B, X, Y, SampleSize));
  TBits& m = *r.Marks;
  Integer cachedRow = -1;
  const TRGB* row24 = nullptr;
  const bool direct = B->PixelFormat() == zv24RGB;
  auto inside = [&](Integer x, Integer y) {
    if (x < 0 || x >= w || m.Get(x, y)) return false;
    TRGB c;
    if (direct) {
      if (y != cachedRow) {  // a file-stored image lends one row at a time
        row24 = static_cast<const TRGB*>(B->GetScanline(y));
        cachedRow = y;
      }
      c = row24[x];
    } else {
      c = B->GetPixelAsRGB(x, y);
    }
    return ColorsWithinTolerance(Tolerance, Packed(c), picked);
  };
  auto mark = [&](Integer l, Integer rr, Integer y) {
    for (Integer x = l; x <= rr; ++x) m.Set(x, y);
    r.Box.Left = std::min(r.Box.Left, l);
    r.Box.Right = std::max(r.Box.Right, rr);
    r.Box.Top = std::min(r.Box.Top, y);
    r.Box.Bottom = std::max(r.Box.Bottom, y);
  };
  // The fill's first spans look at the clicked row and the row below it at the clicked column:
  // when the clicked pixel differs from the picked colour (a sampled average), the region is
  // the one of the pixel below it.
  if (!inside(X, Y)) {
    if (Y + 1 >= h || !inside(X, Y + 1)) return r;
    ++Y;
  }
  std::vector<TSpan> stack;
  stack.reserve(size_t(w) * 2);
  Integer l = X, rr = X;
  while (inside(l - 1, Y)) --l;
  while (inside(rr + 1, Y)) ++rr;
  mark(l, rr, Y);
  stack.push_back({Y - 1, l, rr, -1});
  stack.push_back({Y + 1, l, rr, +1});
  while (!stack.empty()) {
    const TSpan s = stack.back();
    stack.pop_back();
    if (s.Row < 0 || s.Row >= h) continue;
    for (Integer x = s.First; x <= s.Last;) {
      if (!inside(x, s.Row)) {
        ++x;
        continue;
      }
      Integer a = x, b = x;
      while (inside(a - 1, s.Row)) --a;
      while (inside(b + 1, s.Row)) ++b;
      mark(a, b, s.Row);
      stack.push_back({s.Row + s.Dir, a, b, s.Dir});
      if (a < s.First) stack.push_back({s.Row - s.Dir, a, s.First - 1, -s.Dir});
      if (b > s.Last) stack.push_back({s.Row - s.Dir, s.Last + 1, b, -s.Dir});
      x = b + 2;
    }
  }
  return r;
}

bool InImage(TZVBitmap* B, Integer X, Integer Y) { return X >= 0 && Y >= 0 && X < B->Width() && Y < B->Height(); }

// Calls Mark(x, y) for each region pixel, or each pixel of its 3 x 3 neighbourhood.
template <typename F>
void ForEachMarked(const TWandRegion& R, bool Dilate, Integer W, Integer H, F&& Mark) {
  for (Integer y = R.Box.Top; y <= R.Box.Bottom; ++y)
    for (Integer x = R.Box.Left; x <= R.Box.Right; ++x) {
      if (!R.Marks->Get(x, y)) continue;
      if (!Dilate) {
        Mark(x, y);
        continue;
      }
      for (Integer yy = std::max(y - 1, 0); yy <= std::min(y + 1, H - 1); ++yy)
        for (Integer xx = std::max(x - 1, 0); xx <= std::min(x + 1, W - 1); ++xx) Mark(xx, yy);
    }
}

// ---- outline ----
// The region enlarged four times into cells, with a margin of two cells: region pixel (px, py)
// of the box covers cells 4 px + 2 .. 4 px + 5 (same vertically). A boundary cell is one outside
// the region with a region cell left, right, above or below it. Cells are computed from the
// region bits; only the boundary cells the trace has visited are remembered.
class TOutlineCells {
 public:
  explicit TOutlineCells(const TBits& Box) : FBox(Box), FW(4 * Box.Width() + 4), FH(4 * Box.Height() + 4) {}
  bool Region(Integer CX, Integer CY) const {
    if (CX < 2 || CY < 2) return false;
    return FBox.Get((CX - 2) >> 2, (CY - 2) >> 2);
  }
  bool Boundary(Integer CX, Integer CY) const {
    if (CX < 0 || CY < 0 || CX >= FW || CY >= FH || Region(CX, CY)) return false;
    return Region(CX - 1, CY) || Region(CX + 1, CY) || Region(CX, CY - 1) || Region(CX, CY + 1);
  }
  // A boundary cell not yet visited.
  bool Open(Integer CX, Integer CY) const { return Boundary(CX, CY) && !FVisited.count(Key(CX, CY)); }
  void Visit(Integer CX, Integer CY) { FVisited.insert(Key(CX, CY)); }
  Integer Height() const { return FH; }

  // The leftmost boundary cell of cell row CY (CY >= 1), or -1.
  Integer LeftmostInRow(Integer CY) const {
    const Integer r = (CY - 2) >> 2, bw = FBox.Width();
    Integer best = -1;
    auto take = [&](Integer cx) {
      if (best < 0 || cx < best) best = cx;
    };
    // Left of the first run of the block row.
    for (Integer px = 0; px < bw; ++px)
      if (FBox.Get(px, r)) {
        take(4 * px + 1);
        break;
      }
    // Cells outside the region that touch the block row above (top cell row of a block row) or
    // below (bottom cell row).
    const Integer other = ((CY - 2) & 3) == 0 ? r - 1 : (((CY - 2) & 3) == 3 ? r + 1 : INT_MIN);
    if (other != INT_MIN)
      for (Integer px = 0; px < bw; ++px)
        if (!FBox.Get(px, r) && FBox.Get(px, other)) {
          take(4 * px + 2);
          break;
        }
    return best;
  }

 private:
  static uint64_t Key(Integer CX, Integer CY) { return (uint64_t(uint32_t(CY)) << 32) | uint32_t(CX); }
  const TBits& FBox;
  Integer FW, FH;
  std::unordered_set<uint64_t> FVisited;
};

struct TOffset {
  Integer DX, DY, Code;
};
// Search order of the trace, y growing downwards.
constexpr TOffset kOffsets[8] = {{1, 0, 0},  {0, -1, 2}, {-1, 0, 4}, {0, 1, 6},
                                 {1, -1, 1}, {-1, -1, 3}, {-1, 1, 5}, {1, 1, 7}};
constexpr TPoint kCodeMoves[8] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

void MagicWandRegion(TZVBitmap* Bitmap, Integer X, Integer Y, Integer SampleSize, Integer MaskValue, TZVMask* Mask,
                     Integer Tolerance, bool Dilate) {
  if (!Bitmap || !Mask || Bitmap->IsEmpty() || !InImage(Bitmap, X, Y)) return;
  const TWandRegion r = GrowRegion(Bitmap, X, Y, SampleSize, Tolerance);
  if (r.Empty()) return;
  ForEachMarked(r, Dilate, Bitmap->Width(), Bitmap->Height(),
                [&](Integer x, Integer y) { Mask->SetPixel(x, y, MaskValue); });
}

void MagicWandGlobal(TZVBitmap* Bitmap, Integer X, Integer Y, Integer SampleSize, Integer MaskValue, TZVMask* Mask,
                     Integer Tolerance) {
  if (!Bitmap || !Mask || Bitmap->IsEmpty() || !InImage(Bitmap, X, Y)) return;
  const DWord picked = Packed(PickColour(Bitmap, X, Y, SampleSize));
  for (Integer y = 0; y < Bitmap->Height(); ++y)
    for (Integer x = 0; x < Bitmap->Width(); ++x)
      if (ColorsWithinTolerance(Tolerance, Packed(PixelAt(Bitmap, x, y)), picked)) Mask->SetPixel(x, y, MaskValue);
}

void MagicWandOutline(TZVBitmap* Bitmap, Integer X, Integer Y, std::vector<TPoint>& Points, Integer SampleSize,
                      Integer Tolerance, bool Dilate) {
  Points.clear();
  if (!Bitmap || Bitmap->IsEmpty() || !InImage(Bitmap, X, Y)) return;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  TWandRegion r = GrowRegion(Bitmap, X, Y, SampleSize, Tolerance);
  if (r.Empty()) return;
  TRect box = r.Box;
  if (Dilate) box = TRect{std::max(box.Left - 1, 0), std::max(box.Top - 1, 0), std::min(box.Right + 1, w - 1),
                          std::min(box.Bottom + 1, h - 1)};
  TBits bits(box.Right - box.Left + 1, box.Bottom - box.Top + 1);
  ForEachMarked(r, Dilate, w, h, [&](Integer x, Integer y) { bits.Set(x - box.Left, y - box.Top); });
  r.Marks.reset();
  TOutlineCells cells(bits);
  // Start: the boundary cell nearest (squared distance) to the top-left corner of the boundary
  // cells' box, cell (1, 1); the first in row-major order on ties.
  Int64 bestD = INT64_MAX;
  TPoint start{-1, -1};
  for (Integer cy = 1; cy < cells.Height() && Int64(cy - 1) * (cy - 1) < bestD; ++cy) {
    const Integer cx = cells.LeftmostInRow(cy);
    if (cx < 0) continue;
    const Int64 d = Int64(cx - 1) * (cx - 1) + Int64(cy - 1) * (cy - 1);
    if (d < bestD) {
      bestD = d;
      start = {cx, cy};
    }
  }
  if (start.X < 0) return;
  std::vector<Byte> codes;
  TPoint cur = start;
  cells.Visit(cur.X, cur.Y);
  Integer last = 4;
  auto step = [&](Integer k) {
    const TPoint n{cur.X + kOffsets[k].DX, cur.Y + kOffsets[k].DY};
    if (!cells.Open(n.X, n.Y)) return false;
    cur = n;
    cells.Visit(n.X, n.Y);
    codes.push_back(Byte(kOffsets[k].Code));
    return true;
  };
  for (;;) {
    step(last);
    bool found = false;
    for (Integer k = 0; k < 8 && !found; ++k)
      if (step(k)) {
        last = k;
        found = true;
      }
    if (!found) break;
  }
  for (const TOffset& o : kOffsets)
    if (cur.X + o.DX == start.X && cur.Y + o.DY == start.Y) codes.push_back(Byte(o.Code));
  TPoint p{start.X + 4 * box.Left - 1, start.Y + 4 * box.Top - 1};
  Points.push_back({p.X >> 2, p.Y >> 2});
  Integer prev = codes.empty() ? -1 : codes.front();
  for (Byte c : codes) {
    if (c != prev) Points.push_back({p.X >> 2, p.Y >> 2});
    prev = c;
    p.X += kCodeMoves[c].X;
    p.Y += kCodeMoves[c].Y;
  }
}

void FloodFillColor(TZVBitmap* Bitmap, Integer X, Integer Y, const TRGB& Color, Integer Tolerance,
                    Integer SampleSize, bool Dilate, TZVProgressRecord& Progress, TRect* Filled) {
  if (Filled) *Filled = TRect{0, 0, 0, 0};
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv24RGB) return;
  TZVMask mask;
  mask.Allocate(Bitmap->Width(), Bitmap->Height(), 8);
  MagicWandRegion(Bitmap, X, Y, SampleSize, 255, &mask, Tolerance, Dilate);
  if (mask.IsEmpty()) return;
  if (Filled) *Filled = TRect{mask.Left, mask.Top, mask.Right + 1, mask.Bottom + 1};
  const Integer top = mask.Top, hgt = mask.Bottom - mask.Top + 1;
  for (Integer y = mask.Top; y <= mask.Bottom; ++y) {
    TRGB* row = static_cast<TRGB*>(Bitmap->GetScanline(y));
    for (Integer x = mask.Left; x <= mask.Right; ++x)
      if (mask.GetPixel(x, y) != 0) row[x] = Color;
    if (Progress.fOnProgress)
      Progress.fOnProgress(Progress.Sender, Integer(Trunc((y - top) * (100.0 / hgt))));
  }
}

void FloodFillAlpha(TZVBitmap* Bitmap, Integer X, Integer Y, Integer Alpha, Integer Tolerance, Integer SampleSize,
                    bool Dilate, TZVProgressRecord& Progress, TRect* Filled) {
  if (Filled) *Filled = TRect{0, 0, 0, 0};
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv24RGB) return;
  TZVMask mask;
  mask.Allocate(Bitmap->Width(), Bitmap->Height(), 8);
  MagicWandRegion(Bitmap, X, Y, SampleSize, 255, &mask, Tolerance, Dilate);
  if (mask.IsEmpty()) return;
  if (Filled) *Filled = TRect{mask.Left, mask.Top, mask.Right + 1, mask.Bottom + 1};
  TZVBitmap* alpha = Bitmap->GetAlphaChannel();
  const Byte a = Byte(std::clamp(Alpha, 0, 255));
  const Integer top = mask.Top, hgt = mask.Bottom - mask.Top + 1;
  for (Integer y = mask.Top; y <= mask.Bottom; ++y) {
    Byte* row = static_cast<Byte*>(alpha->GetScanline(y));
    for (Integer x = mask.Left; x <= mask.Right; ++x)
      if (mask.GetPixel(x, y) != 0) row[x] = a;
    if (Progress.fOnProgress)
      Progress.fOnProgress(Progress.Sender, Integer(Trunc((y - top) * (100.0 / hgt))));
  }
  alpha->UpdateFullFlag();
}
