// Rows of any grey or palette format as 24-bit pixels, one-bit platform bitmaps widened to 24
// bits, and the resolution the component works at. No window is needed for any of these.
#include "radudizproc_rowconvert.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include "Graphics.h"
#include "radudizproc.h"
#include "radudizproc_view.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {
// 256 entries of 8 pixels x 3 bytes: the pixels of one byte of a one-bit row.
Byte gExpand[256][24];
// Guards the filling of gExpand; both converters below go through InitImageProcessing before they
// read the table.
std::once_flag gExpandOnce;
}  // namespace

void InitImageProcessing() {
  std::call_once(gExpandOnce, [] {
    // The highest bit is the leftmost pixel: v = 160 (binary 10100000) gives white at pixels 0 and
    // 2 and black elsewhere.
    for (Integer v = 0; v < 256; ++v)
      for (Integer j = 0; j < 8; ++j) std::memset(&gExpand[v][j * 3], (v >> (7 - j)) & 1 ? 255 : 0, 3);
  });
}

// Callers must read the returned pointer, not Buffer: a zv24RGB row without CopyFor24 is the
// container's own memory, so writing to it changes the image.
Byte* ConvertRowToRGB24(TZVBitmap* Bitmap, Integer Row, Byte* Buffer, bool CopyFor24) {
  InitImageProcessing();
  const Integer w = Bitmap->Width();
  Byte* row = static_cast<Byte*>(Bitmap->GetScanline(Row));
  const double lo = Bitmap->DisplayRangeMin, hi = Bitmap->DisplayRangeMax;
  auto grey = [&](Integer v, Integer x) {
    if (lo != hi) {
      const Integer tmin = Integer(Trunc(lo)), tmax = Integer(Trunc(hi));
      // The limits may be reversed, and std::clamp needs them ordered. With lo 200 and hi 100 the
      // scale inverts: 200 gives 0, 150 gives 127 and 100 gives 255.
      v = std::clamp(v, std::min(tmin, tmax), std::max(tmin, tmax));
      // The second clamp is needed for fractional limits: with lo 0.9 and hi 10, v = 10 gives 280
      // before it.
      v = std::clamp(Integer(Trunc((v - tmin) / (hi - lo) * 255)), 0, 255);
    }
    std::memset(Buffer + size_t(x) * 3, v, 3);
  };
  switch (Bitmap->PixelFormat()) {
    case zv1g: {
      const Integer whole = w / 8;
      for (Integer i = 0; i < whole; ++i) std::memcpy(Buffer + size_t(i) * 24, gExpand[row[i]], 24);
      // Only the used pixels of the last byte are copied: a width of 10 writes 24 + 6 bytes, so
      // Buffer needs no padding.
      if (w % 8) std::memcpy(Buffer + size_t(whole) * 24, gExpand[row[whole]], size_t(w % 8) * 3);
      return Buffer;
    }
    case zv8p:
      for (Integer x = 0; x < w; ++x) {
        TRGB c;
        Bitmap->GetPaletteEntry(row[x], c);
        std::memcpy(Buffer + size_t(x) * 3, &c, 3);
      }
      return Buffer;
    case zv8g:
      for (Integer x = 0; x < w; ++x) grey(row[x], x);
      return Buffer;
    case zv16g:
      for (Integer x = 0; x < w; ++x) {
        Word v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        // With no range set the high byte is the grey level, so 32768 becomes 128.
        grey(lo != hi ? v : v >> 8, x);
      }
      return Buffer;
    case zv24RGB:
      if (!CopyFor24) return row;
      std::memcpy(Buffer, row, size_t(w) * 3);
      return Buffer;
    default: return Buffer;
  }
}

void Convert1BitVclBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TZVProgressRecord& Progress) {
  // Dest is reformatted before Source is read, so they must be different bitmaps.
  if (!Source || !Dest || Source == Dest || Source->PixelFormat() != pf1bit) return;
  InitImageProcessing();
  const Integer w = Source->Width(), h = Source->Height();
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  for (Integer y = 0; y < h; ++y) {
    const Byte* in = static_cast<const Byte*>(Source->ScanLine(y));
    Byte* out = static_cast<Byte*>(Dest->ScanLine(y));
    const Integer whole = w / 8;
    for (Integer i = 0; i < whole; ++i) std::memcpy(out + size_t(i) * 24, gExpand[in[i]], 24);
    if (w % 8) std::memcpy(out + size_t(whole) * 24, gExpand[in[whole]], size_t(w % 8) * 3);
    // The added 0.5 keeps the last report below 100: one row ends at 66, a hundred rows at 99.
    if (Progress.fOnProgress)
      Progress.fOnProgress(Progress.Sender, Integer(Trunc((y + 1) * (100.0 / (h + 0.5)))));
  }
}



Integer TRadudizProc::GetDpiX() {
  Integer x, y;
  // x and y hold values only once GetResolution succeeds; otherwise the global default applies.
  if (IZVProcView* v = ProcView(); v && v->GetResolution(x, y)) return x;
  return GetGlobalSettings()->DefaultDpiX;
}

Integer TRadudizProc::GetDpiY() {
  Integer x, y;
  if (IZVProcView* v = ProcView(); v && v->GetResolution(x, y)) return y;
  return GetGlobalSettings()->DefaultDpiY;
}

