/*
 * Keeps a selection mask of 1 or 8 bits per pixel, with rows stored bottom-up and memory allocated
 * on the first write. Beside the bits it tracks an inclusive bounding box, Left to Right and Top
 * to Bottom, and a Full flag; the two are maintained separately, so some writers update one and
 * leave the other to the caller. Writing goes through EnsureBits, which also drops the zoomed copy
 * of the mask. The outline and overlay drawing rebuild that copy through StretchMaskRows when it
 * is stale, and the copy methods use the mask to choose which pixels pass between two bitmaps.
 */
#include "zvmask.h"

#include <algorithm>
#include <cstring>
#include "Canvas.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "zvpixels.h"
#include "zvbinary.h"
#include "zvxBitmaps.h"

TZVMask::~TZVMask() = default;

// Sets the geometry only; EnsureBits creates the zeroed memory when something is first written.
// Negative sizes count as 0, and a row length of 0 means that no memory is ever allocated for this
// geometry.
void TZVMask::Allocate(Integer Width, Integer Height, Integer BitsPerPixel) {
  FZoomValid = false;
  FBits.clear();
  FBits.shrink_to_fit();
  FWidth = std::max(Width, 0);
  FHeight = std::max(Height, 0);
  FBitsPerPixel = BitsPerPixel;
  FRowLen = ZVRowLength64(FWidth, BitsPerPixel > 0 ? BitsPerPixel : 0, 32);
  if (FRowLen < 0) FRowLen = 0;
  EmptyBox();
  Full = false;
}

// Keeps the selection anchored at the top left corner. Nothing is allocated when the mask has no
// bits yet.
void TZVMask::Resize(Integer Width, Integer Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == FWidth && Height == FHeight) return;
  FZoomValid = false;
  const Int64 newRowLen = std::max<Int64>(0, ZVRowLength64(Width, std::max(FBitsPerPixel, 0), 32));
  if (!FBits.empty()) {
    // The block starts zeroed, so rows and bytes that the old mask did not cover are unselected.
    // Because rows are bottom-up, growing from 4 to 6 rows moves top row 0 from stored row 3 to
    // stored row 5.
    std::vector<Byte> bits(static_cast<size_t>(newRowLen * Height), 0);
    const Integer rows = std::min(FHeight, Height);
    const Int64 n = std::min(FRowLen, newRowLen);
    // Rows are bottom-up: top row y lives at (Height - 1 - y) in each block.
    for (Integer y = 0; y < rows; ++y)
      std::memcpy(&bits[size_t((Height - 1 - y) * newRowLen)], &FBits[size_t((FHeight - 1 - y) * FRowLen)],
                  size_t(n));
    FBits.swap(bits);
  }
  // Growing adds unselected pixels, so the flag must drop. Shrinking a full mask leaves it full.
  if (Width > FWidth || Height > FHeight) Full = false;
  FWidth = Width;
  FHeight = Height;
  FRowLen = newRowLen;
  // Clamping rewrites the four edges, so an empty box is left alone.
  if (!IsEmpty()) ClampBox();
}

// With the height and row length at 0, EnsureBits allocates nothing until Allocate or Resize sets
// a size again. The depth is kept, so Resize alone is enough.
void TZVMask::FreeBits() {
  FZoomValid = false;
  FBits.clear();
  FBits.shrink_to_fit();
  FWidth = FHeight = 0;
  FRowLen = 0;
}

void TZVMask::EnsureBits() {
  FZoomValid = false;  // every writer comes through here: the zoomed rows may be stale
  if (FBits.empty() && FRowLen > 0 && FHeight > 0) FBits.assign(static_cast<size_t>(FRowLen * FHeight), 0);
}

// The zoomed copy is dropped at the time of this call, not when the caller writes. After a draw
// has rebuilt it, fetch the pointer again before writing more. Allocate, Resize and FreeBits make
// an earlier pointer invalid.
Byte* TZVMask::GetBits() {
  EnsureBits();
  return FBits.empty() ? nullptr : FBits.data();
}

Byte* TZVMask::GetScanline(Integer Row) {
  EnsureBits();
  if (FBits.empty() || Row < 0 || Row >= FHeight) return nullptr;
  // Row 0 is the top row and lies last in memory: with a height of 4 its offset is 3 row lengths.
  return FBits.data() + Int64(FHeight - 1 - Row) * FRowLen;
}

// The inner max keeps the upper limit at 0 for a mask without width or height, since std::clamp
// requires that the limits are not reversed.
void TZVMask::ClampBox() {
  Left = std::clamp(Left, 0, std::max(FWidth - 1, 0));
  Right = std::clamp(Right, 0, std::max(FWidth - 1, 0));
  Top = std::clamp(Top, 0, std::max(FHeight - 1, 0));
  Bottom = std::clamp(Bottom, 0, std::max(FHeight - 1, 0));
}

void TZVMask::GrowBox(Integer X, Integer Y) {
  Left = std::min(Left, X);
  Top = std::min(Top, Y);
  Right = std::max(Right, X);
  Bottom = std::max(Bottom, Y);
  ClampBox();
}

// The box grows for a selected pixel but does not shrink for a cleared one; RecomputeBounds
// tightens it. Likewise a write here can drop Full but not raise it, which is the job of
// UpdateFullFlag.
void TZVMask::SetPixel(Integer X, Integer Y, Integer Value) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  Byte* row = GetScanline(Y);
  if (!row) return;
  if (Value != 0) GrowBox(X, Y);
  if (FBitsPerPixel == 1) {
    SetBitMsbFirst(row, X, Value != 0);
    if (Value == 0) Full = false;  // a cleared pixel means the mask is no longer full
  } else if (FBitsPerPixel == 8) {
    row[X] = static_cast<Byte>(Value);
    if (Value != 255) Full = false;
  }
}

// For 1-bit masks the result is the masked bit and not 1, so compare it with 0. The row address is
// computed here, not through GetScanline, because that would allocate the bits and drop the zoomed
// copy on a mere read.
Integer TZVMask::GetPixel(Integer X, Integer Y) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight || FBits.empty()) return 0;
  const Byte* row = FBits.data() + Int64(FHeight - 1 - Y) * FRowLen;
  if (FBitsPerPixel == 1) return row[X >> 3] & kBitMaskMsbFirst[X & 7];
  if (FBitsPerPixel == 8) return row[X];
  return 0;
}

bool TZVMask::IsSelected(Integer X, Integer Y) { return !FBits.empty() && GetPixel(X, Y) != 0; }

// X1 and X2 are both included, and the result is the number of pixels covered, whether or not
// their value changed. Y is clamped, not rejected: -3 writes to row 0, so callers must skip rows
// outside the mask themselves. The mask needs at least one row. The box is left to the caller.
Integer TZVMask::FillSpan(Integer Value, Integer X1, Integer Y, Integer X2) {
  X1 = std::max(X1, 0);
  X2 = std::min(X2, FWidth - 1);
  Y = std::clamp(Y, 0, FHeight - 1);
  Byte* row = GetScanline(Y);
  if (!row || X2 < X1) return 0;
  if (FBitsPerPixel == 1) {
    // Only 1 selects in a 1-bit mask; any other value, including 255, clears the span. SetPixel
    // differs, as it takes any value other than 0 as selected.
    const bool set = Value == 1;
    for (Integer x = X1; x <= X2; ++x) SetBitMsbFirst(row, x, set);
    if (!set) Full = false;
    return X2 - X1 + 1;
  }
  if (FBitsPerPixel == 8) {
    std::memset(row + X1, static_cast<Byte>(Value), static_cast<size_t>(X2 - X1 + 1));
    if (Value != 255) Full = false;
    return X2 - X1 + 1;
  }
  return 0;
}

// Value goes into whole bytes, so a 1-bit mask needs 255 to select everything; 1 would set a
// single pixel in each group of eight. The bounding box is not touched.
bool TZVMask::Fill(Integer Value) {
  EnsureBits();
  if (!FBits.empty()) std::memset(FBits.data(), static_cast<Byte>(Value), FBits.size());
  // Every byte 255 selects every pixel in both depths.
  Full = static_cast<Byte>(Value) == 255 && !FBits.empty();
  return Full;
}

void TZVMask::Clear() {
  // Fill would allocate the bits, which a mask without any does not need.
  if (!FBits.empty()) Fill(0);
  Full = false;
  EmptyBox();
}

// Visits every pixel, so it costs width x height reads. When nothing is selected the box stays
// empty.
void TZVMask::RecomputeBounds() {
  EmptyBox();
  if (FBits.empty()) return;
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x)
      if (GetPixel(x, y) != 0) {
        Left = std::min(Left, x);
        Right = std::max(Right, x);
        Top = std::min(Top, y);
        Bottom = std::max(Bottom, y);
      }
}

void TZVMask::UpdateFullFlag() {
  if (FBits.empty() || FWidth == 0 || FHeight == 0) {
    Full = false;
    return;
  }
  for (Integer y = 0; y < FHeight; ++y) {
    const Byte* row = FBits.data() + Int64(FHeight - 1 - y) * FRowLen;
    if (FBitsPerPixel == 1) {
      // Whole bytes are compared at once and the remaining pixels one by one, so padding bits
      // cannot affect the result. At a width of 10, one byte is compared and then pixels 8 and 9.
      const Integer whole = FWidth / 8;
      for (Integer i = 0; i < whole; ++i)
        if (row[i] != 255) {
          Full = false;
          return;
        }
      for (Integer x = whole * 8; x < FWidth; ++x)
        if (!GetBitMsbFirst(row, x)) {
          Full = false;
          return;
        }
    } else {
      // One partly selected pixel, such as 254, is enough to make the mask not full.
      for (Integer x = 0; x < FWidth; ++x)
        if (row[x] != 255) {
          Full = false;
          return;
        }
    }
  }
  Full = true;
}

// Points holds several polygons separated by entries whose X is kPolygonBreak. Values, when given,
// needs one entry per section, because index also advances over an empty section. Without Values,
// each polygon gets Value.
void TZVMask::FillPolygons(Integer Value, const Integer* Values, Integer Count, const TPoint* Points) {
  Integer start = 0, index = 0;
  // Runs one step past the end to fill the last polygon; i == Count is tested first, so
  // Points[Count] is never read. With three points, a break and three more, Count is 7: the first
  // fill happens at i = 3 and the second at i = 7 from start = 4.
  for (Integer i = 0; i <= Count; ++i) {
    if (i == Count || Points[i].X == kPolygonBreak) {
      if (i > start) FillPolygon(Values ? Values[index] : Value, Points + start, i - start);
      ++index;
      start = i + 1;
    }
  }
  UpdateFullFlag();
}

// Scanline fill with the even-odd rule: each edge is put in the bucket of its first visible row,
// and the active edges are stepped down row by row and filled between pairs. Areas that a polygon
// encloses twice therefore stay untouched. The last point is joined to the first, so the outline
// need not be closed by the caller.
void TZVMask::FillPolygon(Integer Value, const TPoint* Points, Integer Count) {
  EnsureBits();
  if (Count < 2 || FBits.empty()) return;
  Integer minY = Points[0].Y, maxY = Points[0].Y;
  for (Integer i = 0; i < Count; ++i) {
    minY = std::min(minY, Points[i].Y);
    maxY = std::max(maxY, Points[i].Y);
  }
  // The box is grown from the corner points before it is known whether any pixel is written, so
  // the old one is kept for restoring.
  const Integer boxBefore[4] = {Left, Top, Right, Bottom};
  if (Value != 0) {
    // The far edges are exclusive.
    for (Integer i = 0; i < Count; ++i) {
      const TPoint& p = Points[i];
      if (p.X < Left) Left = p.X;
      if (p.Y < Top) Top = p.Y;
      if (p.X > Right) Right = p.X - 1;
      if (p.Y > Bottom) Bottom = p.Y - 1;
    }
    ClampBox();
  }
  struct Edge {
    Int64 X, YEnd, DX, DY, Err;
  };
  // Only the scanlines inside the mask are walked; an edge that starts above them enters at
  // the first one, stepped there in one go (the same position as stepping line by line).
  const Integer lo = std::max(minY, 0), hi = std::min(maxY, FHeight - 1);
  Integer written = 0;
  if (lo <= hi) {
    std::vector<std::vector<Edge>> buckets(static_cast<size_t>(hi - lo + 1));
    for (Integer i = 0; i < Count; ++i) {
      TPoint a = Points[i], b = Points[(i + 1) % Count];
      // Horizontal edges add no crossing. The others are turned to run downwards, which makes DY
      // positive for the divisions below.
      if (a.Y == b.Y) continue;
      if (a.Y > b.Y) std::swap(a, b);
      // X is the whole column and Err the remainder in units of 1/DY. YEnd is the first row the
      // edge no longer touches.
      Edge e{a.X, b.Y, Int64(b.X) - a.X, Int64(b.Y) - a.Y, 0};
      Int64 top = a.Y;
      if (top < lo) {
        if (e.YEnd <= lo) continue;  // ends before the mask starts
        // Example: DX = 5, DY = 10 and k = 3 give 15 / 10 = 1 column and a remainder of 5. Three
        // single steps reach the same: Err 5, then 10 which carries into X, then 5.
        const Int64 k = lo - top;
        e.X += (k * e.DX) / e.DY;
        e.Err = (k * e.DX) % e.DY;
        top = lo;
      }
      if (top > hi) continue;
      buckets[static_cast<size_t>(top - lo)].push_back(e);
    }
    std::vector<Edge> active;
    for (Integer y = lo; y <= hi; ++y) {
      // Ended edges leave before the stepping, and new ones join after it so that they start at
      // their own X. Where two edges meet at a corner, the one ending there is gone when the next
      // begins, which keeps the crossings paired.
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge& e) { return e.YEnd == y; }),
                   active.end());
      for (Edge& e : active) {
        // Division truncates towards zero, so the remainder has the sign of DX and needs a carry
        // in both directions. With DX = -7 and DY = 3, X moves by -2 per row and Err by -1; in the
        // third row Err reaches -3 and X gets one more step, -7 in total.
        e.X += e.DX / e.DY;
        e.Err += e.DX % e.DY;
        if (e.Err >= e.DY) {
          ++e.X;
          e.Err -= e.DY;
        } else if (e.Err <= -e.DY) {
          --e.X;
          e.Err += e.DY;
        }
      }
      for (const Edge& e : buckets[static_cast<size_t>(y - lo)]) active.push_back(e);
      std::stable_sort(active.begin(), active.end(), [](const Edge& a, const Edge& b) {
        if (a.X != b.X) return a.X < b.X;
        // Edges that start at the same point are ordered by slope, so the one leaning further left
        // comes first and forms the left side of the span.
        return double(a.DX) / double(a.DY) < double(b.DX) / double(b.DY);
      });
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        const Int64 x1 = std::max<Int64>(active[k].X, 0);
        // The right crossing is exclusive: crossings at 2 and 5 fill pixels 2, 3 and 4. Polygons
        // sharing an edge therefore do not both write the pixels along it.
        const Int64 x2 = std::min<Int64>(active[k + 1].X - 1, FWidth - 1);
        if (x2 < x1) continue;
        written += FillSpan(Value, static_cast<Integer>(x1), y, static_cast<Integer>(x2));
      }
    }
  }
  // A polygon that wrote no pixel leaves the box as it found it: empty on a fresh mask, and the
  // box of what earlier polygons selected otherwise (emptying that would lose their pixels).
  if (FBitsPerPixel == 1 && written == 0) {
    Left = boxBefore[0];
    Top = boxBefore[1];
    Right = boxBefore[2];
    Bottom = boxBefore[3];
  }
}

// DX and DY are in-out values: without AllowClip they are shortened so that the box stays inside
// the mask, and the caller sees the distance really used. With AllowClip the distance is kept and
// what leaves the mask is lost.
void TZVMask::Translate(Integer& DX, Integer& DY, bool AllowClip) {
  EnsureBits();
  if (IsEmpty()) RecomputeBounds();
  if (IsEmpty()) return;
  if (AllowClip) {
    // The box is cut down to the source pixels that will still be inside. With Left = 2 and DX =
    // -5 the new Left is 5, the column that lands on 0. The sums are formed in 64 bits so that a
    // large distance cannot overflow.
    if (Int64(Left) + DX < 0) Left = -DX;
    if (Int64(Top) + DY < 0) Top = -DY;
    if (Int64(Right) + DX >= FWidth) Right = FWidth - 1 - DX;
    if (Int64(Bottom) + DY >= FHeight) Bottom = FHeight - 1 - DY;
    if (Left > Right || Top > Bottom) {
      Clear();  // everything moves outside
      return;
    }
  } else {
    // Example: a mask 100 wide with Right = 90 and DX = 20 has DX shortened to 99 - 90 = 9.
    if (Left + DX < 0) DX = -Left;
    if (Right + DX > FWidth - 1) DX = FWidth - 1 - Right;
    if (Top + DY < 0) DY = -Top;
    if (Bottom + DY > FHeight - 1) DY = FHeight - 1 - Bottom;
  }
  if (DX == 0 && DY == 0) return;
  const Integer w = Right - Left + 1, h = Bottom - Top + 1;
  if (FBitsPerPixel == 1) {
    // Source and target areas can overlap, so the selected box is lifted out before the mask is
    // wiped and written again. Bits outside the box do not survive.
    std::vector<Byte> box(static_cast<size_t>(w) * h);
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) box[size_t(y) * w + x] = GetPixel(Left + x, Top + y) != 0;
    std::fill(FBits.begin(), FBits.end(), 0);
    for (Integer y = 0; y < h; ++y) {
      const Integer ty = Top + y + DY;
      if (ty < 0 || ty >= FHeight) continue;
      Byte* row = FBits.data() + Int64(FHeight - 1 - ty) * FRowLen;
      for (Integer x = 0; x < w; ++x) {
        const Integer tx = Left + x + DX;
        if (tx >= 0 && tx < FWidth && box[size_t(y) * w + x]) SetBitMsbFirst(row, tx, true);
      }
    }
  } else {
    const std::vector<Byte> copy = FBits;
    std::fill(FBits.begin(), FBits.end(), 0);
    if (FBitsPerPixel == 8) {
      for (Integer y = Top; y <= Bottom; ++y) {
        const Integer ty = y + DY;
        if (ty < 0 || ty >= FHeight) continue;
        const Byte* src = copy.data() + Int64(FHeight - 1 - y) * FRowLen;
        Byte* dst = FBits.data() + Int64(FHeight - 1 - ty) * FRowLen;
        for (Integer x = Left; x <= Right; ++x) {
          const Integer tx = x + DX;
          if (tx >= 0 && tx < FWidth) dst[tx] = src[x];
        }
      }
    }
  }
  Full = false;  // a moved selection leaves unselected pixels behind
  // The box moves after the pixels, because the loops above read the source through its old
  // position.
  Left += DX;
  Right += DX;
  Top += DY;
  Bottom += DY;
  ClampBox();
}

// X and Y give the mask position of the bitmap's top left pixel. Mask pixels that the bitmap does
// not cover keep their value. For zv8p the raw palette index is compared, not the colour.
void TZVMask::IntersectWithGrayBitmap(TZVBitmap* Bitmap, Integer X, Integer Y, bool RecomputeBox) {
  if (!Bitmap || (Bitmap->GetPixelFormat() != zv8g && Bitmap->GetPixelFormat() != zv8p)) return;
  EnsureBits();
  if (FBits.empty()) return;
  const Byte saved = Bitmap->Access;
  Bitmap->Access = 1;
  const Integer bw = Bitmap->GetWidth(), bh = Bitmap->GetHeight();
  for (Integer by = 0; by < bh; ++by) {
    const Integer my = Y + by;
    if (my < 0 || my >= FHeight) continue;
    const auto* src = static_cast<const Byte*>(Bitmap->GetScanline(by));
    if (!src) continue;
    Byte* row = FBits.data() + Int64(FHeight - 1 - my) * FRowLen;
    for (Integer bx = 0; bx < bw; ++bx) {
      const Integer mx = X + bx;
      if (mx < 0 || mx >= FWidth) continue;
      if (FBitsPerPixel == 1) {
        // Any value other than 0 leaves a 1-bit pixel as it is.
        if (src[bx] == 0) SetBitMsbFirst(row, mx, false);
      } else if (FBitsPerPixel == 8) {
        // The smaller value wins: 200 in the mask and 120 in the bitmap give 120.
        row[mx] = std::min(row[mx], src[bx]);
      }
    }
  }
  Bitmap->ReleaseMappedViews();
  Bitmap->Access = saved;
  // Without this the box may be larger than what is still selected.
  if (RecomputeBox) RecomputeBounds();
  UpdateFullFlag();
}

// DestAtBox and SourceAtBox say that pixel (0, 0) of that bitmap corresponds to the box's top left
// corner; otherwise the bitmap shares the mask's coordinates. Formats must be equal, since pixels
// are copied without conversion.
void TZVMask::CopyThroughMask(TZVBitmap* Dest, TZVBitmap* Source, bool DestAtBox, bool SourceAtBox,
                              bool WithAlpha) {
  if (!Dest || !Source || IsEmpty() || FBits.empty()) return;
  const TZVPixelFormat fmt = Source->GetPixelFormat();
  if (fmt != Dest->GetPixelFormat() || fmt == zvNone) return;
  // The copied indices keep their colours only if both bitmaps have the same palette.
  if (fmt == zv8p) Source->CopyPaletteTo(Dest);
  Integer right = Right, bottom = Bottom;
  if (SourceAtBox) {
    right = std::min(right, Left + Source->GetWidth() - 1);
    bottom = std::min(bottom, Top + Source->GetHeight() - 1);
  }
  // Bytes per pixel; this is 0 for 1-bit bitmaps, which is why they are copied through the bit
  // helpers below.
  const Integer bpp = Source->GetBitCount() / 8;
  const Byte sa = Source->Access, da = Dest->Access;
  Source->Access = 1;
  Dest->Access = 3;
  for (Integer y = Top; y <= bottom; ++y) {
    const Integer sy = SourceAtBox ? y - Top : y, dy = DestAtBox ? y - Top : y;
    if (sy < 0 || sy >= Source->GetHeight() || dy < 0 || dy >= Dest->GetHeight()) continue;
    const auto* src = static_cast<const Byte*>(Source->LockScanline(sy));
    auto* dst = static_cast<Byte*>(Dest->LockScanline(dy));
    if (src && dst) {
      for (Integer x = Left; x <= right; ++x) {
        // A partly selected pixel is copied whole, without blending. Its mask value matters only
        // for the alpha plane.
        if (GetPixel(x, y) == 0) continue;
        const Integer sx = SourceAtBox ? x - Left : x, dx = DestAtBox ? x - Left : x;
        if (sx < 0 || sx >= Source->GetWidth() || dx < 0 || dx >= Dest->GetWidth()) continue;
        if (fmt == zv1g) SetBitMsbFirst(dst, dx, GetBitMsbFirst(src, sx));
        else std::memcpy(dst + Int64(dx) * bpp, src + Int64(sx) * bpp, size_t(bpp));
      }
    }
    Source->UnlockScanline(sy);
    Dest->UnlockScanline(dy);
  }
  Source->Access = sa;
  Dest->Access = da;
  Dest->Full = false;
  if (WithAlpha && (Source->HasAlphaChannel() || Dest->HasAlphaChannel()))
    CopyAlphaThroughMask(Dest, Source, DestAtBox, SourceAtBox);
  Dest->Changed();
}

// Unlike the colour copy, this also writes the unselected pixels inside the box, giving them alpha
// 0. Selected pixels get the smaller of source alpha and mask value; a source without an alpha
// value there counts as 255. Source alpha 200 under mask value 128 gives 128.
void TZVMask::CopyAlphaThroughMask(TZVBitmap* Dest, TZVBitmap* Source, bool DestAtBox, bool SourceAtBox) {
  if (!Dest || IsEmpty()) return;
  TZVBitmap* plane = Dest->GetAlphaChannel();
  if (!plane) return;
  TZVBitmap* srcPlane = Source ? Source->GetAlphaChannelOrNil() : nullptr;
  for (Integer y = Top; y <= Bottom; ++y) {
    const Integer dy = DestAtBox ? y - Top : y, sy = SourceAtBox ? y - Top : y;
    if (dy < 0 || dy >= plane->GetHeight()) continue;
    for (Integer x = Left; x <= Right; ++x) {
      const Integer dx = DestAtBox ? x - Left : x, sx = SourceAtBox ? x - Left : x;
      if (dx < 0 || dx >= plane->GetWidth()) continue;
      Integer m = GetPixel(x, y);
      Byte value = 0;
      if (m != 0) {
        // GetPixel returns a single bit value here, which would wrongly limit the alpha.
        if (FBitsPerPixel == 1) m = 255;
        Integer s = 255;
        if (srcPlane && sx >= 0 && sy >= 0 && sx < srcPlane->GetWidth() && sy < srcPlane->GetHeight())
          s = srcPlane->GetPixel8(sx, sy);
        value = static_cast<Byte>(std::min(s, m));
      }
      plane->SetPixel8(dx, dy, value);
    }
  }
  plane->Full = false;
}

// ---- drawing ----

void TZVMask::DrawXorToCanvas(TCanvas* Canvas, const TRect& Dest, const TRect& Source) {
  // Works for 1-bit masks only. Because the drawing inverts, repeating it with the same arguments
  // over the same canvas content restores that content.
  if (!Canvas || FBitsPerPixel != 1 || IsEmpty() || FBits.empty()) return;
  // Source is cut to the mask but Dest is not adjusted, so the remaining part is stretched over
  // the whole of Dest. Pass a Source inside the mask to keep the scale.
  const Integer sl = std::max(Source.Left, 0), st = std::max(Source.Top, 0);
  const Integer sr = std::min(Source.Right, FWidth), sb = std::min(Source.Bottom, FHeight);
  if (sr <= sl || sb <= st || Dest.Right <= Dest.Left || Dest.Bottom <= Dest.Top) return;
  // The selected bits as a black-and-white bitmap: white (1) flips the canvas, black keeps it.
  TBitmap bits(sr - sl, sb - st, pf1bit);
  const TRGBQuad table[2] = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  bits.SetDIBColorTable(0, 2, table);
  for (Integer y = st; y < sb; ++y) {
    auto* row = static_cast<Byte*>(bits.ScanLine(y - st));
    const Byte* src = FBits.data() + Int64(FHeight - 1 - y) * FRowLen;
    // Copied bit by bit because sl need not be a multiple of 8.
    for (Integer x = sl; x < sr; ++x) SetBitMsbFirst(row, x - sl, GetBitMsbFirst(src, x));
  }
  Canvas->StretchBlt(Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, bits.Canvas(), 0, 0,
                     sr - sl, sb - st, SRCINVERT);
}

void TZVMask::StretchMaskRows(Integer ZoomedWidth, Integer ZoomedHeight, const TRect& Source) {
  if (FZoomValid && ZoomedWidth == FZoomWidth && ZoomedHeight == FZoomHeight && Source == FZoomSource) return;
  // The old copy is dropped before the checks, so each early return below leaves FZoomValid false,
  // which is what the drawing methods test.
  FZoom.clear();
  FZoomWidth = FZoomHeight = 0;
  FZoomValid = false;
  const Integer sl = std::max(Source.Left, 0), st = std::max(Source.Top, 0);
  const Integer sw = std::min(Source.Right, FWidth) - sl, sh = std::min(Source.Bottom, FHeight) - st;
  if (ZoomedWidth <= 0 || ZoomedHeight <= 0 || sw <= 0 || sh <= 0 || FBits.empty()) return;
  // The cache is for what is on screen: refuse sizes no view could show.
  if (!ZVImageSizeWithinLimits(ZoomedWidth, ZoomedHeight)) return;
  // Steps are fixed-point with 14 fraction bits, 16384 standing for one mask pixel. Showing 100
  // pixels at a width of 200 gives a step of 8192, so column 3 reads 3 x 8192 >> 14 = 1.
  const Int64 xStep = Trunc(double(sw) / ZoomedWidth * 16384), yStep = Trunc(double(sh) / ZoomedHeight * 16384);
  std::vector<Integer> xmap(static_cast<size_t>(ZoomedWidth));
  for (Integer x = 0; x < ZoomedWidth; ++x)
    xmap[size_t(x)] = std::min<Integer>(sl + static_cast<Integer>((Int64(x) * xStep) >> 14), FWidth - 1);
  // One byte per zoomed pixel, 0 or 255, without row padding and bottom-up like the mask itself.
  FZoom.assign(static_cast<size_t>(Int64(ZoomedWidth) * ZoomedHeight), 0);
  FZoomWidth = ZoomedWidth;
  FZoomHeight = ZoomedHeight;
  for (Integer y = 0; y < ZoomedHeight; ++y) {
    const Integer sy = std::min<Integer>(st + static_cast<Integer>((Int64(y) * yStep) >> 14), FHeight - 1);
    Byte* dst = FZoom.data() + Int64(ZoomedHeight - 1 - y) * ZoomedWidth;
    for (Integer x = 0; x < ZoomedWidth; ++x) dst[x] = static_cast<Byte>(GetPixel(xmap[size_t(x)], sy) != 0 ? 255 : 0);
  }
  FZoomSource = Source;
  FZoomValid = true;
}

TRect TZVMask::DrawSelectionOutline(TCanvas* Canvas, Integer DestX, Integer DestY, const TRect& Source,
                                    Integer ZoomedWidth, Integer ZoomedHeight, TColor Colour1, TColor Colour2,
                                    Integer Phase) {
  // Returned unchanged when nothing is drawn. Otherwise it encloses the drawn pixels in canvas
  // coordinates, with Right and Bottom exclusive.
  TRect touched{0, 0, 0, 0};
  if (!Canvas || IsEmpty() || ZoomedWidth <= 0 || ZoomedHeight <= 0) return touched;
  StretchMaskRows(ZoomedWidth, ZoomedHeight, Source);
  if (!FZoomValid) return touched;
  bool any = false;
  for (Integer y = 0; y < FZoomHeight; ++y) {
    for (Integer x = 0; x < FZoomWidth; ++x) {
      if (!ZoomedPixel(x, y)) continue;
      // A selected pixel whose four direct neighbours are selected too lies inside and is skipped,
      // which leaves an outline one zoomed pixel wide.
      if (ZoomedPixel(x - 1, y) && ZoomedPixel(x + 1, y) && ZoomedPixel(x, y - 1) && ZoomedPixel(x, y + 1)) continue;
      const Integer cx = DestX + x, cy = DestY + y;
      // Bit 4 of the sum alternates every four steps: sums 0 to 3 take Colour2 and 4 to 7 take
      // Colour1. Raising Phase by 1 shifts the dashes by one pixel, and the pattern repeats after
      // 8.
      Canvas->SetPixels(cx, cy, ((cx + cy + Phase) & 4) != 0 ? Colour1 : Colour2);
      // The first pixel sets the rectangle, since growing it from the initial zeros would wrongly
      // include the origin.
      if (!any) touched = TRect{cx, cy, cx + 1, cy + 1};
      any = true;
      touched.Left = std::min(touched.Left, cx);
      touched.Top = std::min(touched.Top, cy);
      touched.Right = std::max(touched.Right, cx + 1);
      touched.Bottom = std::max(touched.Bottom, cy + 1);
    }
  }
  return touched;
}

void TZVMask::DrawOverlayToTBitmap(TBitmap* Bitmap, Integer X, Integer Y, const TRect& Source, Integer ZoomedWidth,
                                   Integer ZoomedHeight, TColor Colour, Integer Opacity) {
  // Tints what is not selected and leaves the selection as it is. Rows are accessed as TRGB
  // records, hence the 24-bit requirement.
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit) return;
  StretchMaskRows(ZoomedWidth, ZoomedHeight, Source);
  if (!FZoomValid) return;
  const TRGB c = ColorToRGBRecord(Colour);
  // Opacity runs from 0, which leaves the pixel unchanged, to 255, which replaces it with Colour.
  // At 51 the share is 0.2, so a colour value of 200 over 100 gives 40 + 80 = 120. The value -1
  // selects the pattern below instead of blending.
  const double o = Opacity / 255.0;
  // A negative position cuts the part outside the bitmap off the zoomed area.
  const Integer x0 = std::max(0, -X), y0 = std::max(0, -Y);
  for (Integer zy = y0; zy < FZoomHeight; ++zy) {
    const Integer by = Y + zy;
    if (by >= Bitmap->Height()) break;
    auto* row = static_cast<TRGB*>(Bitmap->ScanLine(by));
    for (Integer zx = x0; zx < FZoomWidth; ++zx) {
      const Integer bx = X + zx;
      if (bx >= Bitmap->Width()) break;
      if (ZoomedPixel(zx, zy)) continue;
      TRGB& p = row[bx];
      if (Opacity == -1) {
        // Paints grey where column and row are both even or both odd, a checkerboard that leaves
        // every other pixel visible. It follows bitmap coordinates, so it does not move with X and
        // Y.
        if ((bx % 2 == 0) == (by % 2 == 0)) p = MakeRGB(97, 97, 97);
      } else {
        p.r = static_cast<Byte>(Trunc(o * c.r + (1 - o) * p.r));
        p.g = static_cast<Byte>(Trunc(o * c.g + (1 - o) * p.g));
        p.b = static_cast<Byte>(Trunc(o * c.b + (1 - o) * p.b));
      }
    }
  }
  Bitmap->Changed();
}
