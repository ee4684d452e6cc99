// Drawing a TZVBitmap onto another image, a platform bitmap or a canvas: the stretch painter
// with its maps and clipping, the per-format renderers, the display settings they apply, the
// canvas entry points and the alpha blend of one image over another.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Graphics.h"
#include "zvcms.h"
#include "zvblendspan.h"
#include "zvcolors.h"
#include "zvgeometry.h"
#include "zvicc.h"
#include "zvlibrary.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

void TZVBitmap::SetChannelOffset(Integer Index, Integer Value) {
  if (Index >= 0 && Index < 4) ChannelOffset[Index] = Value;
  AnyChannelOffset = std::any_of(std::begin(ChannelOffset), std::end(ChannelOffset), [](Integer v) { return v != 0; });
  Changed();
}

namespace {

constexpr Integer kUnbounded = 2147483646;

TZVRenderKernels& Kernels(bool Needed, const char* What) {
  TZVRenderKernels& k = GetRenderKernels();
  if (Needed && !k.ResampleEx)
    throw EZVException(std::string(What) + " needs the processing library's kernels, which are not installed");
  return k;
}

Byte ClampToByte(Int64 V) { return Byte(std::clamp<Int64>(V, 0, 255)); }

// The display settings of a source as the renderers apply them.
struct TAdjust {
  bool Offsets = false, ContrastOn = false, Range = false, Operation = false;
  Integer Off[3] = {0, 0, 0};  // red, green, blue
  double C = 1;
  Int64 C16 = 65536;  // Trunc(C x 65536)
  double Min = 0, Max = 0;
  Int64 TMin = 0, TMax = 0;
  TZVMask* Mask = nullptr;  // a non-empty selection, or nil
  Integer SourceY = 0;
  bool Any() const { return Offsets || ContrastOn || Range || Operation; }
  bool Inside(Integer X) const { return !Mask || Mask->IsSelected(X, SourceY); }
  // The 8-bit channel rule: offset and contrast, then the range stretch.
  Byte Channel8(Integer V, Integer Channel) const {
    Int64 v = ClampToByte(C16 * (Int64(V) + Off[Channel] - 128) / 65536 + 128);
    if (Range) v = RangeStretch(v, 255);
    return Byte(v);
  }
  Int64 RangeStretch(Int64 V, Integer Top) const {
    const Int64 c = std::clamp<Int64>(V, std::min(TMin, TMax), std::max(TMin, TMax));
    return Int64(Trunc(double(c - TMin) / (Max - Min) * Top));
  }
};

TAdjust AdjustOf(TZVBitmap* S, TZVBlendOperation Operation) {
  TAdjust a;
  a.Offsets = S->AnyChannelOffset;
  for (int i = 0; i < 3; ++i) a.Off[i] = S->ChannelOffset[i];
  a.ContrastOn = S->Contrast != 0;
  if (S->Contrast >= 0) a.C = 1 + S->Contrast / 10.0;
  else a.C = 1 - std::sqrt(double(-S->Contrast)) / 10.0;
  a.C16 = Int64(Trunc(a.C * 65536));
  a.Min = S->DisplayRangeMin;
  a.Max = S->DisplayRangeMax;
  a.Range = a.Min != a.Max;
  a.TMin = Int64(Trunc(a.Min));
  a.TMax = Int64(Trunc(a.Max));
  a.Operation = Operation != zvboNormal;
  TZVMask* m = S->SelectionMask();
  a.Mask = m && !m->IsEmpty() ? m : nullptr;
  return a;
}

// One visible row of source pixels, gathered through the X map (one byte per pixel for zv1g).
struct TRowSource {
  std::vector<Byte> Pixels;
  std::vector<Integer> Columns;  // the source column of each
  Integer Bytes = 0;             // per pixel
};

// The colour of each gathered pixel; Combine marks those that go through BlendRGB with the
// operation (the formats that take one, adjusted pixels only).
struct TRowColours {
  std::vector<TRGB> Colour;
  std::vector<Byte> Combine;
};

using TColourProc = void (*)(TZVBitmap* S, const TAdjust& A, const TRowSource& R, TRowColours& Out);

TRGB Grey(Byte V) { return TRGB{V, V, V}; }

void Colours24(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  const bool adjust = A.Any();
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    const Byte* p = &R.Pixels[i * size_t(R.Bytes)];
    TRGB c{p[0], p[1], p[2]};
    if (adjust && A.Inside(R.Columns[i])) {
      c = TRGB{A.Channel8(c.b, 2), A.Channel8(c.g, 1), A.Channel8(c.r, 0)};
      Out.Combine[i] = 1;
    }
    Out.Colour[i] = c;
  }
}

// 32-bit pixels ignore their fourth byte; offsets, contrast and operation apply everywhere.
void Colours32(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  TAdjust a = A;
  a.Range = false;
  const bool adjust = a.Any();
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    const Byte* p = &R.Pixels[i * 4];
    TRGB c{p[0], p[1], p[2]};
    if (adjust) {
      c = TRGB{a.Channel8(c.b, 2), a.Channel8(c.g, 1), a.Channel8(c.r, 0)};
      Out.Combine[i] = 1;
    }
    Out.Colour[i] = c;
  }
}

void Colours1(TZVBitmap*, const TAdjust&, const TRowSource& R, TRowColours& Out) {
  for (size_t i = 0; i < R.Columns.size(); ++i) Out.Colour[i] = Grey(R.Pixels[i] ? 255 : 0);
}

void Colours8g(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    Byte v = R.Pixels[i];
    if (A.Range && A.Inside(R.Columns[i])) v = Byte(A.RangeStretch(v, 255));
    Out.Colour[i] = Grey(v);
  }
}

void Colours8p(TZVBitmap* S, const TAdjust&, const TRowSource& R, TRowColours& Out) {
  const TZVArrayOfTRGB& pal = S->Palette();
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    const Byte v = R.Pixels[i];
    Out.Colour[i] = v < pal.size() ? pal[v] : TRGB{};
  }
}

void Colours16g(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    Word v;
    std::memcpy(&v, &R.Pixels[i * 2], 2);
    Out.Colour[i] = Grey(A.Range && A.Inside(R.Columns[i]) ? Byte(A.RangeStretch(v, 255)) : Byte(v >> 8));
  }
}

void Colours32f(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    float f;
    std::memcpy(&f, &R.Pixels[i * 4], 4);
    Int64 v;
    if (A.Range && A.Inside(R.Columns[i])) {
      const double c = std::clamp<double>(f, std::min(A.Min, A.Max), std::max(A.Min, A.Max));
      v = Int64(Trunc((c - A.Min) / (A.Max - A.Min) * 255));
    } else {
      const double x = double(f) * 255;
      v = std::isfinite(x) ? Int64(Trunc(std::clamp(x, -1e18, 1e18))) : 0;
    }
    Out.Colour[i] = Grey(Byte(v & 0xFF));  // the low byte
  }
}

void ColoursCMYK(TZVBitmap* S, const TAdjust&, const TRowSource& R, TRowColours& Out) {
  const Integer n = Integer(R.Columns.size());
  TZVICC* profile = S->ICCProfile();
  if (GetGlobalSettings()->CMYKDisplayColorManagement && profile && profile->HasProfile())
    CMYKRowToRGBManaged(R.Pixels.data(), Out.Colour.data(), n, profile, nullptr);
  else
    CMYKRowToRGB(R.Pixels.data(), Out.Colour.data(), n, nullptr);
}

void ColoursCIELab(TZVBitmap*, const TAdjust&, const TRowSource& R, TRowColours& Out) {
  CIELabRowToRGB(reinterpret_cast<const TZVCIELab*>(R.Pixels.data()), Out.Colour.data(), Integer(R.Columns.size()));
}

void Colours48(TZVBitmap*, const TAdjust& A, const TRowSource& R, TRowColours& Out) {
  const bool adjust = A.Any();
  for (size_t i = 0; i < R.Columns.size(); ++i) {
    Word w[3];  // red, green, blue
    std::memcpy(w, &R.Pixels[i * 6], 6);
    Byte ch[3];
    if (adjust && A.Inside(R.Columns[i])) {
      for (int c = 0; c < 3; ++c) {
        Int64 v = w[c];
        if (A.Range) v = A.RangeStretch(v, 65535);
        const Int64 t = Int64(Trunc(double(v + A.Off[c] - 32768) * A.C + 32768));
        ch[c] = ClampToByte(t >> 8);
      }
      Out.Combine[i] = 1;
    } else {
      for (int c = 0; c < 3; ++c) ch[c] = Byte(w[c] >> 8);
    }
    Out.Colour[i] = TRGB{ch[2], ch[1], ch[0]};
  }
}

// The renderers' colour rules, one per pixel format (the copy and blend twins share them).
constexpr std::array<TColourProc, kZVPixelFormatCount> kColourProcs = {
    nullptr,     Colours1,   Colours8p,   Colours8g,     Colours16g, Colours24,
    Colours32f,  ColoursCMYK, Colours48,  ColoursCIELab, Colours32,
};
static_assert(kColourProcs.size() == kZVPixelFormatCount, "one colour rule per pixel format");
// zvNone 0, zv1g 1, zv8p 2, zv8g 3, zv16g 4, zv24RGB 5, zv32f 6, zvCMYK 7, zvRGB48 8, zvCIELab 9, zv32RGBA 10
static_assert(zv1g == 1 && zv8p == 2 && zv8g == 3 && zv16g == 4 && zv24RGB == 5 && zv32f == 6 && zvCMYK == 7 &&
              zvRGB48 == 8 && zvCIELab == 9 && zv32RGBA == 10);

bool TakesOperation(TZVPixelFormat F) { return F == zv24RGB || F == zv32RGBA || F == zvRGB48; }

// Everything one renderer call needs.
struct TRenderJob {
  TZVBitmap* Source;
  TZVBitmap* Dest;
  TZVBitmap* Alpha;  // applied alpha plane or nil
  Integer FirstRow, LastRow, FirstCol, LastCol;
  const std::vector<Integer>* XMap;
  const std::vector<Integer>* YMap;
  bool ReuseRows;
  bool Blend;
  Integer Transparency;
  double Opacity;
  TZVBlendOperation Operation;
  bool AlphaInPixels;  // the source is zv32RGBA with its alpha in the fourth bytes
};

void GatherRow(const TRenderJob& J, Integer SourceY, TRowSource& R) {
  TZVBitmap* s = J.Source;
  const size_t n = R.Columns.size();
  if (s->PixelFormat() == zv1g) {
    const auto* row = static_cast<const Byte*>(s->IsVirtual() ? nullptr : s->GetScanline(SourceY));
    for (size_t i = 0; i < n; ++i) {
      const Integer x = R.Columns[i];
      Byte bit;
      if (row) bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
      else bit = (*static_cast<const Byte*>(s->GetPixelAddress(SourceY, x & ~7, 8)) >> (7 - (x & 7))) & 1;
      R.Pixels[i] = bit;
    }
    return;
  }
  const size_t bpp = size_t(R.Bytes);
  if (s->IsVirtual()) {
    // Each pixel fetched by the virtual source itself.
    for (size_t i = 0; i < n; ++i) {
      const void* p = s->GetPixelAddress(SourceY, R.Columns[i], 1);
      if (p) std::memcpy(&R.Pixels[i * bpp], p, bpp);
    }
    return;
  }
  const auto* row = static_cast<const Byte*>(s->GetScanline(SourceY));
  if (!row) return;
  for (size_t i = 0; i < n; ++i) std::memcpy(&R.Pixels[i * bpp], row + Int64(R.Columns[i]) * Int64(bpp), bpp);
}

void WriteRow(const TRenderJob& J, Integer Y, const TRowColours& C, const Byte* AlphaRow, const TRowSource& R,
              Byte* D) {
  const size_t n = C.Colour.size();
  for (size_t i = 0; i < n; ++i) {
    Byte* d = D + i * 3;
    TRGB s = C.Colour[i];
    if (C.Combine[i]) {
      TRGB t{d[0], d[1], d[2]};
      BlendRGB(s, t, J.Operation, Y);
      s = t;
    }
    if (!J.Blend) {
      d[0] = s.b;
      d[1] = s.g;
      d[2] = s.r;
      continue;
    }
    const Integer v = AlphaRow ? AlphaRow[J.AlphaInPixels ? 4 * size_t(R.Columns[i]) : size_t(R.Columns[i])] : 255;
    const Int64 g = Int64(Trunc(J.Opacity * std::min(J.Transparency, v)));
    const Byte sc[3] = {s.b, s.g, s.r};
    // Opaque is exactly the source: the shift by 8 would leave 255 over 0 at 254.
    if (g >= 255) {
      std::memcpy(d, sc, 3);
      continue;
    }
    for (int c = 0; c < 3; ++c) d[c] = Byte(d[c] + ((Int64(sc[c]) - d[c]) * g >> 8));
  }
}

// The renderer of the source's pixel format, in its copy or blend form.
void RenderRows(const TRenderJob& J) {
  TZVBitmap* s = J.Source;
  const TZVPixelFormat f = s->PixelFormat();
  const TColourProc colours = f < kZVPixelFormatCount ? kColourProcs[f] : nullptr;
  if (!colours) return;
  if (f == zv8p && s->Palette().empty()) return;  // nothing to draw without a palette
  TAdjust adjust = AdjustOf(s, TakesOperation(f) || s->IsVirtual() ? J.Operation : zvboNormal);
  const Integer count = J.LastCol - J.FirstCol + 1;
  TRowSource src;
  src.Bytes = f == zv1g ? 1 : PixelFormatBits(f) / 8;
  src.Columns.resize(size_t(count));
  src.Pixels.assign(size_t(count) * size_t(src.Bytes), 0);
  for (Integer i = 0; i < count; ++i) src.Columns[size_t(i)] = (*J.XMap)[size_t(i)];
  TRowColours col;
  col.Colour.resize(size_t(count));
  col.Combine.resize(size_t(count));
  // The 24-bit adjustment branch recomputes rows when a display range is set.
  const bool reuse = J.ReuseRows && !(f == zv24RGB && adjust.Any() && adjust.Range);
  std::vector<Byte> out(size_t(count) * 3), previous;
  Integer previousSource = -1;
  for (Integer y = J.FirstRow; y <= J.LastRow; ++y) {
    const Integer sy = (*J.YMap)[size_t(y - J.FirstRow)];
    auto* drow = static_cast<Byte*>(J.Dest->GetScanline(y));
    if (!drow) continue;
    Byte* d = drow + Int64(J.FirstCol) * 3;
    if (reuse && sy == previousSource && !previous.empty()) {
      std::memcpy(d, previous.data(), previous.size());
      continue;
    }
    GatherRow(J, sy, src);
    adjust.SourceY = sy;
    std::fill(col.Combine.begin(), col.Combine.end(), 0);
    colours(s, adjust, src, col);
    const Byte* alphaRow = J.Alpha ? static_cast<const Byte*>(J.Alpha->GetScanline(sy)) : nullptr;
    if (J.AlphaInPixels && J.Blend) alphaRow = static_cast<const Byte*>(s->GetScanline(sy)) + 3;
    WriteRow(J, y, col, alphaRow, src, d);
    if (reuse) {
      previous.assign(d, d + out.size());
      previousSource = sy;
    }
  }
}

// Blends the pixels at P (bytes between them: Step, alpha at P[AlphaAt]) into the row D through
// the column map, as RenderRows blends plain 24-bit pixels: a clear pixel leaves the
// destination, an opaque one replaces it.
void BlendRow(const Byte* Colours, Integer Step, const Byte* Alpha, Integer AlphaStep, const std::vector<Integer>& XMap,
              size_t Count, const std::array<Integer, 256>& Weight, Byte* D) {
  for (size_t i = 0; i < Count; ++i, D += 3) {
    const Int64 x = XMap[i];
    const Int64 g = Weight[Alpha ? Alpha[x * AlphaStep] : 255];
    if (g == 0) continue;
    const Byte* p = Colours + x * Step;
    if (g >= 255) {
      std::memcpy(D, p, 3);
      continue;
    }
    for (int c = 0; c < 3; ++c) D[c] = Byte(D[c] + ((Int64(p[c]) - D[c]) * g >> 8));
  }
}

// True when the map picks Count consecutive source columns.
bool ConsecutiveMap(const std::vector<Integer>& Map, size_t Count) {
  for (size_t i = 1; i < Count; ++i)
    if (Map[i] != Map[i - 1] + 1) return false;
  return Count > 0;
}

// RenderRows for plain 24-bit pixels blended without an operation, display settings or reused
// rows: the same pixels without gathering each row first.
void BlendRows24(const TRenderJob& J) {
  const std::array<Integer, 256> weight = ZVBlendWeights(J.Transparency, J.Opacity);
  const size_t count = size_t(J.LastCol - J.FirstCol + 1);
  // A drawing at its own size reads its rows straight, without the map; others have each source
  // row's pixels picked through the map once, then blended as consecutive pixels.
  const bool consecutive = ConsecutiveMap(*J.XMap, count);
  const Int64 first = consecutive ? (*J.XMap)[0] : 0;
  std::vector<Byte> colours(consecutive ? 0 : count * 3), alphas;
  if (!consecutive || !J.Alpha) alphas.assign(count, 255);
  Integer gathered = -1;
  for (Integer y = J.FirstRow; y <= J.LastRow; ++y) {
    const Integer sy = (*J.YMap)[size_t(y - J.FirstRow)];
    auto* d = static_cast<Byte*>(J.Dest->GetScanline(y));
    const auto* row = static_cast<const Byte*>(J.Source->GetScanline(sy));
    if (!d || !row) continue;
    const Byte* alpha = J.Alpha ? static_cast<const Byte*>(J.Alpha->GetScanline(sy)) : nullptr;
    d += Int64(J.FirstCol) * 3;
    if (consecutive) {
      ZVBlendSpan24(row + first * 3, alpha ? alpha + first : alphas.data(), count, weight, d);
      continue;
    }
    if (sy != gathered) {
      const Integer* map = J.XMap->data();
      for (size_t i = 0; i < count; ++i) std::memcpy(&colours[i * 3], row + Int64(map[i]) * 3, 3);
      if (alpha)
        for (size_t i = 0; i < count; ++i) alphas[i] = alpha[map[i]];
      gathered = sy;
    }
    ZVBlendSpan24(colours.data(), alphas.data(), count, weight, d);
  }
}

// Which destination rows and columns are drawn.
struct TSpan {
  Integer FirstRow, LastRow, FirstCol, LastCol;
  bool Empty() const { return LastRow < FirstRow || LastCol < FirstCol; }
};

TSpan VisibleSpan(const TRect* Clip, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer W,
                  Integer H) {
  TSpan s{-kUnbounded, kUnbounded, -kUnbounded, kUnbounded};
  if (Clip) s = TSpan{Clip->Top, Clip->Bottom, Clip->Left, Clip->Right};
  s.FirstCol = std::clamp(std::max(s.FirstCol, xDst), 0, W - 1);
  s.LastCol = std::clamp(std::min<Int64>(s.LastCol, std::min<Int64>(Int64(xDst) + dxDst - 1, W - 1)), Int64(0),
                         Int64(W - 1));
  s.FirstRow = std::clamp(std::max(s.FirstRow, yDst), 0, H - 1);
  s.LastRow = std::clamp(std::min<Int64>(s.LastRow, std::min<Int64>(Int64(yDst) + dyDst - 1, H - 1)), Int64(0),
                         Int64(H - 1));
  return s;
}

// The source position of every visible column: Trunc((x - xDst) rx + xSrc0), in the source.
std::vector<Integer> BuildMap(Integer First, Integer Last, Integer Dst, double Ratio, Integer Src0, Integer Size) {
  std::vector<Integer> m(size_t(Last - First + 1));
  for (Integer x = First; x <= Last; ++x)
    m[size_t(x - First)] = Integer(std::clamp<double>(Trunc((x - Dst) * Ratio + Src0), 0, Size - 1));
  return m;
}

// A map handed in by the caller, fitted to the span: too short is rebuilt, entries outside
// the source are kept inside it.
bool UsableMap(std::vector<Integer>& Map, size_t Needed, Integer Size) {
  if (Map.size() < Needed) return false;
  for (Integer& v : Map) v = std::clamp(v, 0, Size - 1);
  return true;
}

void CopyDisplaySettings(TZVBitmap* From, TZVBitmap* To) {
  To->DisplayRangeMin = From->DisplayRangeMin;
  To->DisplayRangeMax = From->DisplayRangeMax;
  std::copy(std::begin(From->ChannelOffset), std::end(From->ChannelOffset), To->ChannelOffset);
  To->AnyChannelOffset = From->AnyChannelOffset;
  To->Contrast = From->Contrast;
}

// The rectangles of a stretched drawing kept inside the destination and the source.
struct TStretchRects {
  Integer xDst, yDst, dxDst, dyDst, xSrc0, ySrc0, dxSrc, dySrc;
  double rx, ry;
};

// False when nothing is left to draw.
bool ClipStretch(Integer W, Integer H, Integer SW, Integer SH, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                 Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, TStretchRects& R) {
  if (yDst > H - 1 || xDst > W - 1) return false;
  const double rx = double(dxSrc) / dxDst, ry = double(dySrc) / dyDst;
  // The start adjustment rounds, the end adjustment truncates.
  Int64 xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst, xs = xSrc, ys = ySrc, dxs = dxSrc, dys = dySrc;
  if (yd < 0) {
    const Int64 o = -yd, k = Int64(Round(double(o) * ry));
    yd = 0, dyd -= o, dys -= k, ys += k;
  }
  if (xd < 0) {
    const Int64 o = -xd, k = Int64(Round(double(o) * rx));
    xd = 0, dxd -= o, dxs -= k, xs += k;
  }
  if (yd + dyd > H) {
    const Int64 o = yd + dyd - H;
    dyd = H - yd, dys -= Int64(Trunc(double(o) * ry));
  }
  if (xd + dxd > W) {
    const Int64 o = xd + dxd - W;
    dxd = W - xd, dxs -= Int64(Trunc(double(o) * rx));
  }
  R.rx = rx;
  R.ry = ry;
  R.xDst = Integer(std::clamp<Int64>(xd, 0, W - 1));
  R.yDst = Integer(std::clamp<Int64>(yd, 0, H - 1));
  R.dxDst = Integer(std::clamp<Int64>(dxd, 0, W));
  R.dyDst = Integer(std::clamp<Int64>(dyd, 0, H));
  R.xSrc0 = Integer(std::clamp<Int64>(xs, 0, SW - 1));
  R.ySrc0 = Integer(std::clamp<Int64>(ys, 0, SH - 1));
  R.dxSrc = Integer(std::clamp<Int64>(dxs, 0, SW));
  R.dySrc = Integer(std::clamp<Int64>(dys, 0, SH));
  return R.dxDst != 0 && R.dyDst != 0 && R.dxSrc != 0 && R.dySrc != 0;
}

bool IsProjection(TResampleFilter F) { return F == rfProjectBW || F == rfProjectWB; }

// Resamples Source (its format, or zv24RGB / zv1g for one-bit sources) into Temp of its set size,
// with the alpha plane when asked.
void ResampleInto(TZVBitmap* Source, TZVBitmap* Temp, TResampleFilter Filter, bool WithAlpha, const TRect* Rect) {
  TZVRenderKernels& k = Kernels(true, "Filtered drawing");
  if (Source->PixelFormat() == zv1g) k.Resample1BitEx(Source, Temp, Filter);
  else k.ResampleEx(Source, Temp, nullptr, Filter, Rect);
  // A clipped view makes its alpha view on request.
  TZVBitmap* a = WithAlpha ? Source->GetAlphaChannel() : nullptr;
  if (a && !Temp->IsEmpty()) {
    TZVBitmap* ta = Temp->GetAlphaChannel();
    k.ResampleGray8(a, ta, Filter, Rect);
    ta->Full = a->Full;
  }
  CopyDisplaySettings(Source, Temp);
}

// The window of Source resampled into Temp at dxDst x dyDst, as a filtered drawing blends it.
bool ResampleWindow(TZVBitmap* Source, const TRect& Window, TZVBitmap& Temp, Integer dxDst, Integer dyDst,
                    TResampleFilter Filter, bool WithAlpha, const TRect* Rect) {
  TZVVirtualClippedBitmap view(Source, Window);
  const TZVPixelFormat f = Source->PixelFormat();
  const TZVPixelFormat tf = f == zv1g ? (IsProjection(Filter) ? zv1g : zv24RGB) : f;
  if (!Temp.Allocate(dxDst, dyDst, tf)) return false;
  if (tf == zv8p) Source->CopyPaletteTo(&Temp);
  ResampleInto(&view, &Temp, Filter, WithAlpha, Rect);
  return true;
}

// Nothing becomes the Window of Plane marked 255 where it is fully transparent, else 0; the
// result is the box of the pixels where nothing meets something (beside each other, across or
// down), empty (Right < 0) where there are none.
TRect MarkNothing(TZVBitmap* Plane, const TRect& Window, TZVBitmap& Nothing) {
  const Integer ww = Nothing.Width(), wh = Nothing.Height();
  TRect box{ww, wh, -1, -1};
  auto mark = [&box](Integer X, Integer Y) {
    box.Left = std::min(box.Left, X), box.Right = std::max(box.Right, X);
    box.Top = std::min(box.Top, Y), box.Bottom = std::max(box.Bottom, Y);
  };
  const Byte* above = nullptr;
  for (Integer y = 0; y < wh; ++y) {
    const auto* row = static_cast<const Byte*>(Plane->GetScanline(Window.Top + y));
    auto* n = static_cast<Byte*>(Nothing.GetScanline(y));
    if (!row || !n) return TRect{0, 0, -1, -1};
    const Byte* a = row + Window.Left;
    for (Integer x = 0; x < ww; ++x) {
      n[x] = a[x] == 0 ? 255 : 0;
      if (x > 0 && n[x] != n[x - 1]) mark(x - 1, y), mark(x, y);
      if (above && n[x] != above[x]) mark(x, y - 1), mark(x, y);
    }
    above = n;
  }
  return box;
}

// The nearest of Size source pixels to the enlarged drawing's pixel I, R source pixels a pixel.
Integer NearestOf(Integer I, double R, Integer Size) { return std::clamp<Integer>(Integer(Trunc(I * R)), 0, Size - 1); }

// The band of a Width x Height drawing (within Rect) whose nearest pixels, in a window of
// WindowW x WindowH source pixels, lie in Box.
TRect BandOf(const TRect& Box, Integer Width, Integer Height, double Rx, double Ry, Integer WindowW, Integer WindowH,
             const TRect* Rect) {
  TRect band{Width, Height, -1, -1};
  const Integer x0 = Rect ? std::max(0, Rect->Left) : 0, x1 = Rect ? std::min(Width - 1, Rect->Right) : Width - 1;
  const Integer y0 = Rect ? std::max(0, Rect->Top) : 0, y1 = Rect ? std::min(Height - 1, Rect->Bottom) : Height - 1;
  for (Integer x = x0; x <= x1; ++x)
    if (const Integer wx = NearestOf(x, Rx, WindowW); wx >= Box.Left && wx <= Box.Right)
      band.Left = std::min(band.Left, x), band.Right = x;
  for (Integer y = y0; y <= y1; ++y)
    if (const Integer wy = NearestOf(y, Ry, WindowH); wy >= Box.Top && wy <= Box.Bottom)
      band.Top = std::min(band.Top, y), band.Bottom = y;
  return band;
}

// Where WholeEdgePixels asks, no pixel of a filtered enlargement is blended with a fully
// transparent one: each pixel of Temp (the Window of Source resampled to its size with Filter)
// that a fully transparent pixel of the window reaches through the filter, or whose nearest
// source pixel is one, becomes the source pixel that the nearest-pixel drawing shows there
// (Source's column Trunc(i x Rx + Window.Left), its row likewise), colour and alpha. A pixel
// beside nothing is thus drawn whole up to its edge, as where the image ends, and a transparent
// pixel's area shows nothing of its neighbours: two images that adjoin where one of them is
// transparent adjoin on screen. The alpha plane marks what is nothing even where the drawing
// does not apply it (a picture flattened onto a colour, whose pixels there show that colour):
// Temp's alpha plane, when it has one, takes the nearest alpha too. Rect limits the work as it
// limited the resampling.
void KeepEdgePixelsWhole(TZVBitmap* Source, const TRect& Window, TZVBitmap& Temp, TResampleFilter Filter, double Rx,
                         double Ry, const TRect* Rect) {
  TZVBitmap* plane = Source->GetAlphaChannelOrNil();
  TZVBitmap* tplane = Temp.GetAlphaChannelOrNil();
  // The filtered copy is in the source's format (its bytes copied) or 24-bit (palette, one-bit
  // and the formats the resampler converts: the source pixel's colour).
  const Integer bytes = Source->BitCount() / 8;
  const bool same = Temp.PixelFormat() == Source->PixelFormat() && Source->BitCount() % 8 == 0;
  if (!plane || plane->Full || Source->IsVirtual() || (!same && Temp.PixelFormat() != zv24RGB)) return;
  const Integer ww = Window.Right - Window.Left + 1, wh = Window.Bottom - Window.Top + 1;
  TZVBitmap nothing(ww, wh, zv8g);
  TRect box = MarkNothing(plane, Window, nothing);
  if (box.Right < 0) return;
  // What a filter reads around a pixel (Lanczos's three pixels, and a pixel more where its grid
  // and the nearest pixel's part) reaches no further than this from the box: nothing else changes.
  constexpr Integer kReach = 4;
  box = TRect{box.Left - kReach, box.Top - kReach, box.Right + kReach, box.Bottom + kReach};
  const Integer tw = Temp.Width(), th = Temp.Height();
  const TRect band = BandOf(box, tw, th, Rx, Ry, ww, wh, Rect);
  if (band.Right < band.Left || band.Bottom < band.Top) return;
  // The same filter spreads nothing as it spread the alpha: where it reaches, the filtered pixel
  // took some of a transparent one.
  TZVBitmap reach(tw, th, zv8g);
  Kernels(true, "Filtered drawing").ResampleGray8(&nothing, &reach, Filter, &band);
  std::vector<Integer> cols(size_t(band.Right - band.Left + 1));
  for (Integer x = band.Left; x <= band.Right; ++x) cols[size_t(x - band.Left)] = NearestOf(x, Rx, ww);
  for (Integer y = band.Top; y <= band.Bottom; ++y) {
    const auto* r = static_cast<const Byte*>(reach.GetScanline(y));
    const Integer wy = NearestOf(y, Ry, wh);
    const auto* n = static_cast<const Byte*>(nothing.GetScanline(wy));
    const auto* srow = static_cast<const Byte*>(Source->GetScanline(Window.Top + wy));
    const auto* arow = static_cast<const Byte*>(plane->GetScanline(Window.Top + wy));
    auto* trow = static_cast<Byte*>(Temp.GetScanline(y));
    auto* tarow = tplane ? static_cast<Byte*>(tplane->GetScanline(y)) : nullptr;
    if (!r || !n || !srow || !arow || !trow || (tplane && !tarow)) continue;
    for (Integer x = band.Left; x <= band.Right; ++x) {
      const Integer wx = cols[size_t(x - band.Left)];
      // The filter took only what the nearest pixel is (nothing, or something): as it was.
      if (r[x] == n[wx]) continue;
      const Integer sx = Window.Left + wx;
      if (same) {
        std::memcpy(trow + Int64(x) * bytes, srow + Int64(sx) * bytes, size_t(bytes));
      } else {
        const TRGB c = Source->GetPixelAsRGB(sx, Window.Top + wy);
        std::memcpy(trow + Int64(x) * 3, &c, 3);
      }
      if (tarow) tarow[x] = arow[sx];
    }
  }
  if (tplane) tplane->Full = false;
}

}  // namespace

bool TZVBitmap::ResampleForDrawing(TZVBitmap& Out, Integer dxDst, Integer dyDst, TResampleFilter Filter,
                                   bool EnableAlpha) {
  if (dxDst <= 0 || dyDst <= 0 || IsEmpty() || Filter == rfNone || PixelFormat() == zv1g) return false;
  if (dxDst == Width() && dyDst == Height()) return false;
  TZVAccessScope readSource(this, 1);
  try {
    Out.FileStorageThreshold = FileStorageThreshold;
    TZVBitmap* plane = GetAlphaChannelOrNil();
    return ResampleWindow(this, TRect{0, 0, Width() - 1, Height() - 1}, Out, dxDst, dyDst, Filter,
                          EnableAlpha && plane, nullptr);
  } catch (const std::exception& e) {
    WriteDebugLog(std::string("TZVBitmap.ResampleForDrawing: ") + e.what());
    return false;
  }
}

// ---- the stretch painter ----

bool TZVBitmap::StretchDrawToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                                const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                                bool ReuseRows, Integer Transparency, TResampleFilter Filter, bool FreeMaps,
                                TZVBlendOperation Operation, double Opacity) {
  return StretchDrawToEx(Dest, XMap, YMap, ClipRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, EnableAlpha,
                         ReuseRows, Transparency, Filter, FreeMaps, Operation, Opacity, TZVStretchOptions{});
}

bool TZVBitmap::StretchDrawToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                                const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                                bool ReuseRows, Integer Transparency, TResampleFilter Filter, bool FreeMaps,
                                TZVBlendOperation Operation, double Opacity, const TZVStretchOptions& Options) {
  if (!Dest) return true;
  TZVAccessScope readSource(this, 1);
  try {
    if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 || IsEmpty()) return true;
    if (Dest->PixelFormat() != zv24RGB) throw EZVException("Stretched drawing needs a zv24RGB destination");
    const Integer W = Dest->Width(), H = Dest->Height();
    const Integer SW = Width(), SH = Height();
    TStretchRects r;
    if (!ClipStretch(W, H, SW, SH, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, r)) return true;
    xDst = r.xDst, yDst = r.yDst, dxDst = r.dxDst, dyDst = r.dyDst, dxSrc = r.dxSrc, dySrc = r.dySrc;
    const Integer xSrc0 = r.xSrc0, ySrc0 = r.ySrc0;
    const double rx = r.rx, ry = r.ry;
    TZVBitmap* plane = GetAlphaChannelOrNil();
    const bool applyAlpha = EnableAlpha && plane && !plane->Full;

    if (Filter != rfNone && !(dxSrc == dxDst && dySrc == dyDst)) {
      TZVBitmap temp;
      temp.FileStorageThreshold = FileStorageThreshold;
      if (PixelFormat() == zv1g && dxSrc >= dxDst && !applyAlpha && !IsProjection(Filter)) {
        if (!temp.Allocate(dxDst, dyDst, zv24RGB)) return true;
        Kernels(true, "Filtered drawing")
            .Shrink1BitToRGB24(this, xSrc0, ySrc0, &temp, ySrc0 + dySrc - 1, xSrc0 + dxSrc - 1);
      } else {
        // The temporary stands for the whole source rectangle; the clip only limits what the
        // resampler computes.
        const TRect window{xSrc0, ySrc0, std::min(xSrc0 + dxSrc, SW) - 1, std::min(ySrc0 + dySrc, SH) - 1};
        std::optional<TRect> rect;
        if (ClipRect)
          rect = TRect{ClipRect->Left - xDst, ClipRect->Top - yDst, ClipRect->Right - xDst, ClipRect->Bottom - yDst};
        if (!ResampleWindow(this, window, temp, dxDst, dyDst, Filter, EnableAlpha && plane, rect ? &*rect : nullptr))
          return true;
        // Reduced, a screen pixel shows several and blends them; the view places layers' edges
        // where their first pixel begins there.
        if (Options.WholeEdgePixels && rx <= 1 && ry <= 1)
          KeepEdgePixelsWhole(this, window, temp, Filter, rx, ry, rect ? &*rect : nullptr);
      }
      std::vector<Integer> mx, my;
      return temp.StretchDrawToEx(Dest, mx, my, ClipRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, EnableAlpha,
                                  ReuseRows, Transparency, rfNone, true, Operation, Opacity);
    }

    TSpan span = VisibleSpan(ClipRect, xDst, yDst, dxDst, dyDst, W, H);
    if (span.Empty()) return true;
    TZVAccessScope writeDest(Dest, 3);
    const bool copy = Transparency > 254 && Opacity >= 1 && !applyAlpha;
    // Rows copied whole only at one pixel for one and without maps handed in: rectangles cut by
    // the edges can come out the same size while the ratio is not one, and the map then steps a
    // row or column aside.
    const bool plain = PixelFormat() == zv24RGB && !IsVirtual() && rx == 1 && ry == 1 && XMap.empty() &&
                       YMap.empty() && copy &&
                       !AnyChannelOffset && Contrast == 0 && Operation == zvboNormal && DisplayRangeMin == 0 &&
                       DisplayRangeMax == 0;
    if (plain) {
      // Whole rows, as one block each, kept inside the source.
      span.LastCol = std::min<Int64>(span.LastCol, Int64(SW) - 1 - xSrc0 + xDst);
      span.LastRow = std::min<Int64>(span.LastRow, Int64(SH) - 1 - ySrc0 + yDst);
      if (span.Empty()) return true;
      const size_t bytes = size_t(span.LastCol - span.FirstCol + 1) * 3;
      for (Integer y = span.FirstRow; y <= span.LastRow; ++y) {
        const auto* s = static_cast<const Byte*>(GetScanline(y + ySrc0 - yDst));
        auto* d = static_cast<Byte*>(Dest->GetScanline(y));
        if (s && d) std::memcpy(d + Int64(span.FirstCol) * 3, s + Int64(span.FirstCol + xSrc0 - xDst) * 3, bytes);
      }
      Dest->Changed();
      return true;
    }
    const size_t cols = size_t(span.LastCol - span.FirstCol + 1), rows = size_t(span.LastRow - span.FirstRow + 1);
    std::vector<Integer> ownX, ownY;
    const bool passedX = UsableMap(XMap, cols, SW), passedY = UsableMap(YMap, rows, SH);
    if (!passedX) ownX = BuildMap(span.FirstCol, span.LastCol, xDst, rx, xSrc0, SW);
    if (!passedY) ownY = BuildMap(span.FirstRow, span.LastRow, yDst, ry, ySrc0, SH);
    TRenderJob job{this,
                   Dest,
                   applyAlpha ? plane : nullptr,
                   span.FirstRow,
                   span.LastRow,
                   span.FirstCol,
                   span.LastCol,
                   passedX ? &XMap : &ownX,
                   passedY ? &YMap : &ownY,
                   ReuseRows,
                   !copy,
                   Transparency,
                   Opacity,
                   Operation,
                   false};
    std::optional<TZVAccessScope> readAlpha;
    if (job.Alpha) readAlpha.emplace(job.Alpha, 1);
    const bool nearestCopy = PixelFormat() == zv24RGB && !IsVirtual() && copy && !AnyChannelOffset &&
                             Contrast == 0 && Operation == zvboNormal && DisplayRangeMin == 0 &&
                             DisplayRangeMax == 0;
    if (nearestCopy) {
      // The view's everyday case: opaque 24-bit pixels picked through the maps, a row that
      // repeats its source row copied from the one before.
      const std::vector<Integer>& xm = *job.XMap;
      const std::vector<Integer>& ym = *job.YMap;
      const size_t n = size_t(span.LastCol - span.FirstCol + 1);
      const Byte* previous = nullptr;
      Integer previousSource = -1;
      // Rows of a file-stored destination may move between calls: those are never reused.
      const bool stableRows = Dest->Location() != zvFile;
      for (Integer y = span.FirstRow; y <= span.LastRow; ++y) {
        const Integer sy = ym[size_t(y - span.FirstRow)];
        auto* d = static_cast<Byte*>(Dest->GetScanline(y));
        if (!d) continue;
        d += Int64(span.FirstCol) * 3;
        if (sy == previousSource && previous) {
          std::memcpy(d, previous, n * 3);
          continue;
        }
        const auto* row = static_cast<const Byte*>(GetScanline(sy));
        if (!row) continue;
        const Integer* map = xm.data();
        Byte* out = d;
        for (size_t i = 0; i < n; ++i, out += 3) std::memcpy(out, row + Int64(map[i]) * 3, 3);
        if (stableRows) previous = d;
        previousSource = sy;
      }
    } else if (job.Blend && !ReuseRows && PixelFormat() == zv24RGB && !IsVirtual() && !AnyChannelOffset &&
               Contrast == 0 && DisplayRangeMin == DisplayRangeMax && Operation == zvboNormal) {
      BlendRows24(job);
    } else {
      RenderRows(job);
    }
    if (!FreeMaps) {
      if (!passedX) XMap = std::move(ownX);
      if (!passedY) YMap = std::move(ownY);
    }
    Dest->Changed();
    return true;
  } catch (const std::exception& e) {
    // The view paints through here: a failed draw must not break its paint, but it says so.
    WriteDebugLog(std::string("TZVBitmap.StretchDrawToEx: ") + e.what());
    return false;
  }
}

bool TZVBitmap::StretchDrawRGBAToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                                    const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                    Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                                    Integer Transparency, TResampleFilter Filter, TZVBlendOperation Operation,
                                    double Opacity, bool& Split) {
  Split = false;
  if (!Dest) return true;
  if (PixelFormat() != zv32RGBA || IsVirtual() || AnyChannelOffset || Contrast != 0 ||
      DisplayRangeMin != DisplayRangeMax || (SelectionMask() && !SelectionMask()->IsEmpty())) {
    Split = true;
    return true;
  }
  TZVAccessScope readSource(this, 1);
  try {
    if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 || IsEmpty()) return true;
    if (Dest->PixelFormat() != zv24RGB) throw EZVException("Stretched drawing needs a zv24RGB destination");
    const Integer W = Dest->Width(), H = Dest->Height(), SW = Width(), SH = Height();
    TStretchRects r;
    if (!ClipStretch(W, H, SW, SH, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, r)) return true;
    if (Filter != rfNone && !(r.dxSrc == r.dxDst && r.dySrc == r.dyDst)) {
      Split = true;
      return true;
    }
    const TSpan span = VisibleSpan(ClipRect, r.xDst, r.yDst, r.dxDst, r.dyDst, W, H);
    if (span.Empty()) return true;
    TZVAccessScope writeDest(Dest, 3);
    const size_t cols = size_t(span.LastCol - span.FirstCol + 1), rows = size_t(span.LastRow - span.FirstRow + 1);
    std::vector<Integer> ownX, ownY;
    const bool passedX = UsableMap(XMap, cols, SW), passedY = UsableMap(YMap, rows, SH);
    if (!passedX) ownX = BuildMap(span.FirstCol, span.LastCol, r.xDst, r.rx, r.xSrc0, SW);
    if (!passedY) ownY = BuildMap(span.FirstRow, span.LastRow, r.yDst, r.ry, r.ySrc0, SH);
    const std::vector<Integer>& xm = passedX ? XMap : ownX;
    const std::vector<Integer>& ym = passedY ? YMap : ownY;
    if (EnableAlpha && Operation == zvboNormal) {
      const std::array<Integer, 256> weight = ZVBlendWeights(Transparency, Opacity);
      for (Integer y = span.FirstRow; y <= span.LastRow; ++y) {
        const auto* row = static_cast<const Byte*>(GetScanline(ym[size_t(y - span.FirstRow)]));
        auto* d = static_cast<Byte*>(Dest->GetScanline(y));
        if (row && d) BlendRow(row, 4, row + 3, 4, xm, cols, weight, d + Int64(span.FirstCol) * 3);
      }
    } else {
      const bool copy = Transparency > 254 && Opacity >= 1 && !EnableAlpha;
      const TRenderJob job{this,         Dest,         nullptr, span.FirstRow, span.LastRow, span.FirstCol,
                           span.LastCol, &xm,          &ym,     false,         !copy,        Transparency,
                           Opacity,      Operation,    EnableAlpha};
      RenderRows(job);
    }
    Dest->Changed();
    return true;
  } catch (const std::exception& e) {
    WriteDebugLog(std::string("TZVBitmap.StretchDrawRGBAToEx: ") + e.what());
    return false;
  }
}

bool TZVBitmap::StretchDrawTo(TZVBitmap* Dest, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                              Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha, Integer Transparency,
                              TResampleFilter Filter, TZVBlendOperation Operation, double Opacity) {
  std::vector<Integer> mx, my;
  return StretchDrawToEx(Dest, mx, my, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, EnableAlpha, false,
                         Transparency, Filter, true, Operation, Opacity);
}

bool TZVBitmap::StretchDrawToTBitmapEx(TBitmap* Bitmap, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                                       const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                       Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                                       bool ReuseRows, Integer Transparency, TResampleFilter Filter, bool FreeMaps,
                                       TZVBlendOperation Operation, double Opacity) {
  if (!Bitmap) return true;
  TZVBitmap dest;
  dest.AttachTBitmap(Bitmap, false);
  return StretchDrawToEx(&dest, XMap, YMap, ClipRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, EnableAlpha,
                         ReuseRows, Transparency, Filter, FreeMaps, Operation, Opacity);
}

bool TZVBitmap::StretchDrawToTBitmap(TBitmap* Bitmap, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                     Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, Integer Transparency,
                                     TResampleFilter Filter, TZVBlendOperation Operation, double Opacity) {
  std::vector<Integer> mx, my;
  return StretchDrawToTBitmapEx(Bitmap, mx, my, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true,
                                false, Transparency, Filter, true, Operation, Opacity);
}

bool TZVBitmap::StretchDrawToCanvas(TCanvas* Canvas, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                    Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, Integer Transparency,
                                    TResampleFilter Filter, TZVBlendOperation Operation, double Opacity) {
  if (!Canvas || dxDst <= 0 || dyDst <= 0) return true;
  TZVDibbitmap dib;
  if (!dib.AllocateBits(dxDst, dyDst, 24)) return false;
  const TRect area{xDst, yDst, xDst + dxDst, yDst + dyDst}, local{0, 0, dxDst, dyDst};
  TCanvas* dc = dib.DC();
  dc->SetCopyMode(cmSrcCopy);
  dc->CopyRect(local, Canvas, area);
  bool ok;
  {
    TZVBitmap wrap;
    wrap.AttachMemory(dib.Bits(), dxDst, dyDst, zv24RGB, true, 1);
    ok = StretchDrawTo(&wrap, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, Transparency, Filter, Operation,
                       Opacity);
  }
  const TCopyMode saved = Canvas->CopyMode();
  Canvas->SetCopyMode(cmSrcCopy);
  Canvas->CopyRect(area, dc, local);
  Canvas->SetCopyMode(saved);
  return ok;
}

// ---- drawing onto a canvas ----

void TZVBitmap::DrawPackedDIBToCanvas(TCanvas* Canvas, const std::vector<Byte>& Dib, Integer xSrc, Integer ySrc,
                                      Integer dxSrc, Integer dySrc, Integer xDst, Integer yDst, Integer dxDst,
                                      Integer dyDst) {
  if (!Canvas || Dib.empty()) return;
  TZVRenderKernels& k = GetRenderKernels();
  if (!k.PackedDIBToBitmap) throw EZVException("Drawing a packed DIB needs the processing library's kernels");
  TZVBitmap pixels;
  k.PackedDIBToBitmap(Dib, &pixels);
  TBitmap* bmp = pixels.GetTBitmap();
  if (!bmp) return;
  const Integer savedMode = Canvas->StretchBltMode();
  Canvas->SetStretchBltMode(COLORONCOLOR);
  Canvas->StretchBlt(xDst, yDst, dxDst, dyDst, bmp->Canvas(), xSrc, ySrc, dxSrc, dySrc, SRCCOPY);
  Canvas->SetStretchBltMode(savedMode);
}

void TZVBitmap::PrintPict(TCanvas* Canvas, Integer X, Integer Y, TZVBitmap* Bitmap, Integer SrcX, Integer SrcY,
                          Integer Width, Integer Height) {
  if (!Canvas || !Bitmap || Width <= 0 || Height <= 0) return;
  TZVRenderKernels& k = GetRenderKernels();
  if (!k.CopyBitmapToDIB) throw EZVException("Printing needs the processing library's kernels");
  WriteDebugLog("PrintPict: calling _CopyBitmaptoDIBEx");
  const std::vector<Byte> dib = k.CopyBitmapToDIB(Bitmap, SrcX, SrcY, SrcX + Width, SrcY + Height, 200, 200);
  WriteDebugLog("PrintPict: calling _DIBDrawTo");
  DrawPackedDIBToCanvas(Canvas, dib, 0, 0, Width, Height, X, Y, Width, Height);
  WriteDebugLog("PrintPict: calling GlobalFree");
}

void TZVBitmap::RenderToCanvas(TCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height,
                               TResampleFilter Filter, double Gamma, TColor Background, bool Fit) {
  WriteDebugLog("TZVBitmap.RenderToCanvas: begin");
  // The line is made here: the log itself never raises, so the action cannot.
  const std::string endLine = "TZVBitmap.RenderToCanvas: end";
  const auto end = ZVOnScopeExit([&endLine] { WriteDebugLog(endLine); });
  if (!Canvas || IsEmpty() || Width <= 0 || Height <= 0) return;
  if (Fit) FitRectInPlace(GetWidth(), GetHeight(), X, Y, Width, Height, TZVFitOptions{});
  if (Width <= 0 || Height <= 0) return;
  // The alpha plane is flattened onto a copy: this image stays as it is, so a second render
  // draws the same picture.
  TZVBitmap* work = this;
  std::unique_ptr<TZVBitmap> flat;
  TZVBitmap* plane = GetAlphaChannelOrNil();
  if (plane && !plane->Full) {
    WriteDebugLog("TZVBitmap.RenderToCanvas: flattening a copy");
    flat = CreateFrom(this);
    flat->FlattenAlpha(Background);
    work = flat.get();
  }
  TZVRenderKernels& k = Kernels(true, "Rendering to a canvas");
  const bool gamma = Gamma > 0 && Gamma != 1;
  if (Filter == rfNone) {
    WriteDebugLog("TZVBitmap.RenderToCanvas: packed DIB");
    std::vector<Byte> dib = k.CopyBitmapToDIB(work, 0, 0, 0, 0, 200, 200);
    if (gamma) k.GammaCorrectPackedDIB(dib, Gamma);
    DrawPackedDIBToCanvas(Canvas, dib, 0, 0, work->GetWidth(), work->GetHeight(), X, Y, Width, Height);
    return;
  }
  const Int64 rowBytes = std::max<Int64>(1, RowLengthInBytes(Width, 24, RowAlignment()));
  Int64 h = std::max<Int64>(1, std::min<Int64>(Height, (FileStorageThreshold / 4) / rowBytes));
  while (h > 1 && h * rowBytes > 0x2800000) --h;
  TZVBitmap temp;
  const TZVPixelFormat f = work->GetPixelFormat();
  WriteDebugLog("TZVBitmap.RenderToCanvas: resampling");
  if (f == zv1g) {
    if (!temp.Allocate(Width, Height, IsProjection(Filter) ? zv1g : zv24RGB)) return;
    k.Resample1BitEx(work, &temp, Filter);
  } else if (f == zv24RGB) {
    if (!temp.Allocate(Width, Height, zv24RGB)) return;
    k.ResampleEx(work, &temp, nullptr, Filter, nullptr);
  } else {
    if (!temp.Allocate(Width, Height, f)) return;
    if (f == zv8p) work->CopyPaletteTo(&temp);
    k.StretchNearest(work, &temp);
  }
  Canvas->SetCopyMode(cmSrcCopy);
  if (temp.GetPixelFormat() == zv24RGB && gamma) {
    Byte table[256];
    for (int i = 0; i < 256; ++i) table[i] = ClampToByte(Int64(Round(255 * std::pow(i / 255.0, 1 / Gamma))));
    TZVAccessScope scope(&temp, 3);
    for (Integer y = 0; y < temp.GetHeight(); ++y) {
      auto* row = static_cast<Byte*>(temp.GetScanline(y));
      for (Int64 i = 0; row && i < Int64(temp.GetWidth()) * 3; ++i) row[i] = table[row[i]];
    }
  }
  WriteDebugLog("TZVBitmap.RenderToCanvas: printing strips");
  for (Integer top = 0; top < Height; top += Integer(h)) {
    const Integer rows = Integer(std::min<Int64>(h, Height - top));
    PrintPict(Canvas, X, Y + top, &temp, 0, top, Width, rows);
  }
}

void TZVBitmap::DrawToCanvas(TCanvas* Canvas, Integer X, Integer Y) {
  RenderToCanvas(Canvas, X, Y, GetWidth(), GetHeight(), rfNone, 0, clWhite, false);
}

// ---- replacing and blending ----

bool TZVBitmap::ResampleDrawTo(TZVBitmap* Dest, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                               Integer ySrc, Integer dxSrc, Integer dySrc, TResampleFilter Filter,
                               Integer Transparency, double Opacity) {
  if (!Dest) return true;
  TZVAccessScope readSource(this, 1);
  try {
    if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 || IsEmpty()) return true;
    if (Dest->PixelFormat() != zv24RGB) throw EZVException("Resampled drawing needs a zv24RGB destination");
    TZVBitmap* plane = GetAlphaChannelOrNil();
    if (Filter != rfNone && !(dxSrc == dxDst && dySrc == dyDst)) {
      TZVBitmap temp;
      if (PixelFormat() == zv1g && !plane && dxSrc >= dxDst && !IsProjection(Filter)) {
        if (!temp.Allocate(dxDst, dyDst, zv24RGB)) return true;
        Kernels(true, "Resampled drawing")
            .Shrink1BitToRGB24(this, xSrc, ySrc, &temp, ySrc + dySrc - 1, xSrc + dxSrc - 1);
      } else {
        TZVBitmap part(dxSrc, dySrc, PixelFormat());
        if (part.IsEmpty()) return true;
        CopyRectTo(&part, xSrc, ySrc, 0, 0, dxSrc, dySrc, true);
        if (PixelFormat() == zv8p) CopyPaletteTo(&part);
        const TZVPixelFormat tf = PixelFormat() == zv1g ? (IsProjection(Filter) ? zv1g : zv24RGB) : PixelFormat();
        if (!temp.Allocate(dxDst, dyDst, tf)) return true;
        ResampleInto(&part, &temp, Filter, part.HasAlphaChannel(), nullptr);
      }
      return temp.ResampleDrawTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency, Opacity);
    }
    const Integer W = Dest->Width(), H = Dest->Height(), SW = Width(), SH = Height();
    const Int64 xStep = Int64(Trunc(double(dxSrc) / dxDst * 16384)), yStep = Int64(Trunc(double(dySrc) / dyDst * 16384));
    const Integer x0 = std::max(xDst, 0), y0 = std::max(yDst, 0);
    const Integer x1 = Integer(std::min<Int64>(Int64(xDst) + dxDst, W)) - 1;
    const Integer y1 = Integer(std::min<Int64>(Int64(yDst) + dyDst, H)) - 1;
    if (x1 < x0 || y1 < y0) return true;
    std::vector<Integer> mx(size_t(x1 - x0 + 1)), my(size_t(y1 - y0 + 1));
    for (Integer x = x0; x <= x1; ++x)
      mx[size_t(x - x0)] = Integer(std::clamp<Int64>(xSrc + ((Int64(x) - xDst) * xStep >> 14), 0, SW - 1));
    for (Integer y = y0; y <= y1; ++y)
      my[size_t(y - y0)] = Integer(std::clamp<Int64>(ySrc + ((Int64(y) - yDst) * yStep >> 14), 0, SH - 1));
    TZVAccessScope writeDest(Dest, 3);
    TZVBitmap* da = Dest->GetAlphaChannel();
    if (plane && !plane->Full) {
      TZVAccessScope readAlpha(plane, 1);
      TZVAccessScope writeAlpha(da, 3);
      for (Integer y = y0; y <= y1; ++y) {
        const auto* s = static_cast<const Byte*>(plane->GetScanline(my[size_t(y - y0)]));
        auto* d = static_cast<Byte*>(da->GetScanline(y));
        if (!s || !d) continue;
        for (Integer x = x0; x <= x1; ++x)
          d[x] = Byte(Trunc(std::min<Integer>(Transparency, s[mx[size_t(x - x0)]]) * Opacity));
      }
      da->Full = false;
    } else {
      da->FillRect(x0, y0, x1, y1, double(Int64(Trunc(Transparency * Opacity))));
    }
    const TZVPixelFormat f = PixelFormat();
    if (f == zv1g || f == zv24RGB) {
      for (Integer y = y0; y <= y1; ++y) {
        const Integer sy = my[size_t(y - y0)];
        const auto* s = static_cast<const Byte*>(f == zv24RGB || !IsVirtual() ? GetScanline(sy) : nullptr);
        auto* d = static_cast<Byte*>(Dest->GetScanline(y));
        if (!s || !d) continue;
        for (Integer x = x0; x <= x1; ++x) {
          const Integer sx = mx[size_t(x - x0)];
          Byte* p = d + Int64(x) * 3;
          if (f == zv1g) std::memset(p, (s[sx >> 3] >> (7 - (sx & 7))) & 1 ? 255 : 0, 3);
          else std::memcpy(p, s + Int64(sx) * 3, 3);
        }
      }
    }
    Dest->Changed();
    return true;
  } catch (const std::exception& e) {
    WriteDebugLog(std::string("TZVBitmap.ResampleDrawTo: ") + e.what());
    return false;
  }
}

void TZVBitmap::BlendFrom(TZVBitmap* Source, Integer X, Integer Y, Integer Width, Integer Height,
                          Integer Transparency, TResampleFilter Filter, TZVBlendOperation Operation, bool Resample,
                          Integer SrcX, Integer SrcY, double Opacity) {
  if (!Source || Source->IsEmpty() || IsEmpty()) return;
  const TZVPixelFormat sf = Source->GetPixelFormat();
  if (sf != zv24RGB && sf != zv32RGBA) return;
  if (Width == -1) Width = Source->GetWidth();
  if (Height == -1) Height = Source->GetHeight();
  if (Width <= 0 || Height <= 0) return;
  TZVBitmap* src = Source;
  std::unique_ptr<TZVBitmap> resized;
  if (Resample && (Width != Source->GetWidth() || Height != Source->GetHeight())) {
    TZVRenderKernels& k = Kernels(true, "Blending with resampling");
    resized = std::make_unique<TZVBitmap>(Width, Height, sf);
    if (resized->IsEmpty()) return;
    k.ResampleBitmapTo(Source, resized.get(), Filter);
    src = resized.get();
  }
  // A negative position skips as much of the source.
  if (X < 0) SrcX -= X, Width += X, X = 0;
  if (Y < 0) SrcY -= Y, Height += Y, Y = 0;
  const Integer x1 = Integer(std::min<Int64>({Int64(GetWidth()), Int64(X) + Width, Int64(X) + src->GetWidth() - SrcX}));
  const Integer y1 =
      Integer(std::min<Int64>({Int64(GetHeight()), Int64(Y) + Height, Int64(Y) + src->GetHeight() - SrcY}));
  if (SrcX < 0 || SrcY < 0 || x1 <= X || y1 <= Y) return;
  const TZVPixelFormat srcFormat = src->GetPixelFormat();
  TZVBitmap* srcAlpha = srcFormat == zv24RGB ? src->GetAlphaChannelOrNil() : nullptr;
  TZVBitmap* alpha = GetAlphaChannel();
  const bool direct = GetPixelFormat() == zv24RGB;
  TZVAccessScope readSource(src, 1), writeThis(this, 3), writeAlpha(alpha, 3);
  std::optional<TZVAccessScope> readSourceAlpha;
  if (srcAlpha) readSourceAlpha.emplace(srcAlpha, 1);
  const size_t sbpp = srcFormat == zv32RGBA ? 4 : 3;
  std::vector<Byte> srow(size_t(x1 - X) * sbpp), arow(size_t(x1 - X), 255);
  for (Integer y = Y; y < y1; ++y) {
    const auto* s = static_cast<const Byte*>(src->GetScanline(SrcY + y - Y));
    if (!s) continue;
    std::memcpy(srow.data(), s + Int64(SrcX) * Int64(sbpp), srow.size());
    if (srcAlpha) {
      const auto* a = static_cast<const Byte*>(srcAlpha->GetScanline(SrcY + y - Y));
      if (a) std::memcpy(arow.data(), a + SrcX, arow.size());
    }
    auto* da = static_cast<Byte*>(alpha->LockScanline(y));
    Byte* d = direct ? static_cast<Byte*>(LockScanline(y)) : nullptr;
    for (Integer x = X; x < x1; ++x) {
      const size_t i = size_t(x - X);
      const Byte* p = &srow[i * sbpp];
      const Integer sa = sbpp == 4 ? p[3] : arow[i];
      const TRGB S{p[0], p[1], p[2]};
      const TRGB D = direct ? TRGB{d[Int64(x) * 3], d[Int64(x) * 3 + 1], d[Int64(x) * 3 + 2]} : GetPixelAsRGB(x, y);
      const double ad = da[x] / 255.0;
      const double as = std::min(sa, Transparency) / 255.0 * Opacity;
      // A source pixel of no weight leaves the pixel as it is, also under a transparent
      // background, whose colour would otherwise be replaced by an invisible one.
      if (as <= 0) continue;
      TRGB B = D;
      BlendRGB(S, B, Operation, y);
      const double A = as + (1 - as) * ad;
      TRGB out = B;
      if (A != 0) {
        const Byte b[3] = {B.b, B.g, B.r}, o[3] = {D.b, D.g, D.r};
        Byte c[3];
        for (int k = 0; k < 3; ++k) c[k] = ClampToByte(Int64(Round((b[k] * as + o[k] * (1 - as) * ad) / A)));
        out = TRGB{c[0], c[1], c[2]};
      }
      if (direct) {
        d[Int64(x) * 3] = out.b;
        d[Int64(x) * 3 + 1] = out.g;
        d[Int64(x) * 3 + 2] = out.r;
      } else {
        SetPixelFromRGB(x, y, out);
      }
      da[x] = ClampToByte(Int64(Round(A * 255)));
    }
    if (direct) UnlockScanline(y);
    alpha->UnlockScanline(y);
  }
  alpha->Full = false;
  Changed();
}
