// The rules of the reflection that need no window: opacity of a transparency percentage, the
// fading of the reflection's alpha plane, flattening onto a colour, and the format index of a
// file name.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "StrUtils.h"
#include "UnitOmbrix.h"
#include "radudizview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

// Computes the reflection's opacity and blends pictures onto what lies under them, then maps file
// extensions to format numbers. A transparency of 20 percent becomes an alpha of 80 * 255 / 100 =
// 204. FadeAlphaPlane takes one value per row or column from FadeLineValues and applies it across
// the plane. Flattening uses either one colour or, in FlattenOntoLayersBelow, a row assembled from
// the lower layers that goes to FlattenRowOnto. Both flattening routines first bring the picture
// to 24 bits and rewrite its alpha after the colours.
Integer TFrmOmbrix::TransparencyToAlpha(Integer Percent) {
  const double v = double((100 - Percent) * 255) / 100.0;
  return Integer(std::clamp<Int64>(Round(v), 0, 255));
}

std::vector<Integer> FadeLineValues(Integer N, Integer StartAlpha, Integer EndAlpha, Integer Direction,
                                    Integer Share) {
  std::vector<Integer> values(size_t(std::max(N, 0)), -1);
  double e = 0;
  // The test keeps a zero N or Share from dividing by zero; the step then stays 0.
  if (N != 0 && Share != 0) e = double(StartAlpha - EndAlpha) / (double(N * Share) / 100.0);
  // Starts one step too high because the loop subtracts before it stores, so the first line gets
  // StartAlpha itself.
  double g = StartAlpha + e;
  const Integer L = Direction <= 2 ? Integer(Round(double((100 - Share) * N) / 100.0))
                                   : Integer(Round(double(Share * N) / 100.0));
  const bool downwards = Direction <= 2;  // from the last line towards 0
  // The running value accumulates line by line from the picture's side, so the lines are
  // visited in that order.
  for (Integer k = 0; k < N; ++k) {
    const Integer line = downwards ? N - 1 - k : k;
    const bool outside = downwards ? line < L : line > L;
    if (outside) continue;
    g = g - e;
    values[size_t(line)] = Integer(std::clamp<Int64>(Round(g), 0, 255));
  }
  return values;
}

void FadeAlphaPlane(TZVBitmap* Bitmap, Integer StartAlpha, Integer EndAlpha, Integer Direction, Integer Share) {
  if (!Bitmap || Bitmap->IsEmpty() || Direction < 1 || Direction > 4) return;
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  // Directions 1 and 3 fade from column to column, 2 and 4 from row to row; this picks both the
  // line count and the index used below.
  const bool columns = Direction == 1 || Direction == 3;
  const std::vector<Integer> values = FadeLineValues(columns ? W : H, StartAlpha, EndAlpha, Direction, Share);
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      plane->SetPixel8(x, y, FadeAlpha(plane->GetPixel8(x, y), values[size_t(columns ? x : y)]));
  if (Direction == 4) plane->Full = false;
}

void FlattenOntoColor(TZVBitmap* Bitmap, TColor Color) {
  if (!Bitmap || !Bitmap->HasAlphaChannel() || Bitmap->IsEmpty()) return;
  // The blend works on three bytes per pixel: other formats are brought to 24 bits first.
  if (Bitmap->PixelFormat() != zv24RGB) Bitmap->SetPixelFormat(zv24RGB);
  // The colours are blended while the plane still holds the old opacities; the loop below then
  // replaces them.
  Bitmap->FlattenAlpha(Color);
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  for (Integer y = 0; y < plane->Height(); ++y)
    for (Integer x = 0; x < plane->Width(); ++x) plane->SetPixel8(x, y, FlattenedAlpha(plane->GetPixel8(x, y)));
  plane->UpdateFullFlag();
}

// Under may be null. Left is the row's offset within it, and pixels outside it blend with
// Background: with Left -2, pixels 0 and 1 take Background and pixel 2 takes Under[0].
void FlattenRowOnto(TRGB* Row, Byte* Alpha, Integer Count, const TRGB* Under, Integer UnderWidth, Integer Left,
                    const TRGB& Background) {
  for (Integer x = 0; x < Count; ++x) {
    const Integer u = Left + x;
    const TRGB& k = Under && u >= 0 && u < UnderWidth ? Under[u] : Background;
    TRGB& p = Row[x];
    p.b = FlattenChannel(p.b, k.b, Alpha[x]);
    p.g = FlattenChannel(p.g, k.g, Alpha[x]);
    p.r = FlattenChannel(p.r, k.r, Alpha[x]);
    // Must stay last, since the three channels above read the old alpha.
    Alpha[x] = FlattenedAlpha(Alpha[x]);
  }
}

// Layer must name an existing layer, as top is used without a null test. Lower layers count by
// position alone: their own alpha is not consulted here.
void FlattenOntoLayersBelow(TRadudizView* View, Integer Layer, TColor Color) {
  TZVLayer* top = View->GetLayer(Layer);
  TZVBitmap* bitmap = top->GetBitmap();
  if (!bitmap || !bitmap->HasAlphaChannel() || bitmap->IsEmpty()) return;
  if (bitmap->PixelFormat() != zv24RGB) bitmap->SetPixelFormat(zv24RGB);
  const TRGB background = ColorToRGBRecord(Color);
  const Integer width = bitmap->Width();
  TZVBitmap* plane = bitmap->GetAlphaChannel();
  // What the layers below show under one row: the topmost one that lies there, pixel by pixel.
  std::vector<TRGB> under(static_cast<size_t>(width));
  std::vector<bool> covered(static_cast<size_t>(width));
  for (Integer y = 0; y < bitmap->Height(); ++y) {
    std::fill(covered.begin(), covered.end(), false);
    // Goes from the nearest layer down, so the first one to claim a pixel in covered is the
    // topmost.
    for (Integer i = Layer - 1; i >= 0; --i) {
      TZVLayer* below = View->GetLayer(i);
      const TZVBitmap* b = below->GetBitmap();
      if (!b || b->IsEmpty()) continue;
      // Turns a row of this picture into one of the lower layer: PosY 20, y 3 and a lower PosY of
      // 5 give row 18. dx does the same for columns.
      const Integer row = top->PosY() + y - below->PosY(), dx = top->PosX() - below->PosX();
      if (row < 0 || row >= b->Height()) continue;
      const auto* colours = b->PixelFormat() == zv24RGB ? static_cast<const TRGB*>(b->constScanLine(row)) : nullptr;
      // Starts where the lower layer begins: with dx -4 the first x is 4, which reads its column
      // 0.
      for (Integer x = std::max(0, -dx); x < width && dx + x < b->Width(); ++x) {
        if (covered[size_t(x)]) continue;
        covered[size_t(x)] = true;
        under[size_t(x)] = colours ? colours[dx + x] : b->GetPixelAsRGB(dx + x, row);
      }
    }
    for (Integer x = 0; x < width; ++x)
      if (!covered[size_t(x)]) under[size_t(x)] = background;
    TZVAccessScope s1(bitmap, 3), s2(plane, 3);
    auto* row = static_cast<TRGB*>(bitmap->LockScanline(y));
    auto* alpha = static_cast<Byte*>(plane->LockScanline(y));
    // under already has a colour for each pixel of the row, hence offset 0 and the full width.
    if (row && alpha) FlattenRowOnto(row, alpha, width, under.data(), width, 0, background);
    plane->UnlockScanline(y);
    bitmap->UnlockScanline(y);
  }
  bitmap->Changed();
  plane->UpdateFullFlag();
}

// Returns 0 when the name has no known extension. Case does not matter: photo.jpg gives JPG and so
// 3.
Integer FormatIndexFromFileName(const std::string& FileName) {
  // The rows of the format table: index and its extensions.
  struct TRow {
    Integer Index;
    // Shorter rows leave empty entries at the end, which the search skips.
    std::array<std::string_view, 6> Extensions;
  };
  static constexpr TRow kRows[] = {
      {1, {"TIF", "TIFF", "FAX"}}, {2, {"GIF"}}, {3, {"JPG", "JPEG", "JPE"}}, {4, {"PCX"}},
      {5, {"BMP", "DIB", "RLE"}},  {6, {"ICO"}}, {7, {"PNG"}},
      {8, {"TGA", "TARGA", "VDA", "ICB", "VST", "PIX"}},
      {9, {"PXM", "PPM", "PGM", "PBM"}},
      {10, {"WBMP"}}, {11, {"JP2"}}, {12, {"J2K", "JPC", "J2C"}}, {13, {"PS", "EPS"}}, {14, {"PDF"}},
      {15, {"DCX"}}, {16, {"PSD"}}, {17, {"DUZ"}}, {18, {"LYR"}}, {19, {"ALL"}}, {20, {"AVI"}},
  };
  static_assert(std::size(kRows) == 20);
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a folder, so a.b/c has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  const std::string ext = UpperCase(FileName.substr(dot + 1));
  if (ext.empty()) return 0;
  // Whole extensions only: a tail such as "F" or "S" names no format.
  for (const TRow& row : kRows)
    for (std::string_view e : row.Extensions)
      if (!e.empty() && ext == e) return row.Index;
  return 0;
}
