// Run-length coding of BMP rows (RLE8 and RLE4): decoding a compressed block into an allocated
// bitmap, encoding one row of indexes.
#include <algorithm>
#include <cstring>
#include <string>
#include "zvbmp.h"
#include "zvcodecframe.h"
#include "zvxBitmaps.h"

namespace {
constexpr const char* kRLECodec = "BMP";

// Where the next decoded pixel goes; pixels past the right edge are dropped.
template <bool Four, bool ToRGB>
class TRunTarget {
 public:
  TRunTarget(TZVBitmap* Bitmap, bool TopDown, TZVProgressRecord& Progress, const TRGB* Map, Integer MapCount)
      : FBitmap(Bitmap), FTopDown(TopDown), FProgress(Progress), FMap(Map), FMapCount(MapCount),
        FWidth(Bitmap->GetWidth()), FHeight(Bitmap->GetHeight()) {
    GoToRow(0);
  }
  bool Done() const { return FY >= FHeight; }
  // On the last row, with every pixel of it given.
  bool LastRowWhole() const { return FY >= FHeight - 1 && FX >= FWidth; }
  Integer Row() const { return FY; }
  void GoToRow(Integer Y) {
    FY = Y;
    if (FY < FHeight) FRow = static_cast<Byte*>(FBitmap->GetScanline(FTopDown ? FY : FHeight - 1 - FY));
  }
  void NewLine() {
    FX = 0;
    GoToRow(FY + 1);
  }
  void Move(Integer DX, Integer DY) {
    FX = std::min(FX + DX, FWidth);  // later pixels of a row past the edge fall outside
    if (DY > 0) GoToRow(FY + DY);
  }
  void Put(Byte Index) {
    if (Index >= FMapCount)
      ZVCodecFail(FProgress, kRLECodec, "run-length data",
           "pixel index " + std::to_string(Index) + " past the " + std::to_string(FMapCount) + "-entry colour table");
    const Integer px = FX++;
    // Past the right edge nothing is drawn: writers of both codings run rows on to a whole count
    // of pixels, and a pixel landed on the row's last one would paint over a real one.
    if (px >= FWidth) return;
    if (ToRGB) reinterpret_cast<TRGB*>(FRow)[px] = FMap[Index];
    else FRow[px] = Index;
  }

 private:
  TZVBitmap* FBitmap;
  bool FTopDown;
  TZVProgressRecord& FProgress;
  const TRGB* FMap;
  Integer FMapCount, FWidth, FHeight;
  Integer FX = 0, FY = 0;
  Byte* FRow = nullptr;
};

// Pixel K of a run or literal: RLE4 alternates the high and the low nibble of each byte.
template <bool Four>
inline Byte RunPixel(Byte V, Integer K) {
  return Four ? Byte((K & 1) ? (V & 0x0F) : (V >> 4)) : V;
}

template <bool Four, bool ToRGB>
void DecodeRLE(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown, TZVProgressRecord& Progress,
               const TRGB* ColorMap, Integer ColorMapCount) {
  if (Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) return;
  TZVRowProgress progress(Progress, Bitmap->GetHeight(), true);
  TRunTarget<Four, ToRGB> out(Bitmap, TopDown, Progress, ColorMap, ColorMapCount);
  const char* step = "run-length data";
  Int64 i = 0;
  while (!out.Done()) {
    if (i + 2 > Length) {
      if (out.LastRowWhole()) return;  // the last row may end without its escapes
      ZVCodecFailDataEndsEarly(Progress, kRLECodec, step, out.Row(), Bitmap->GetHeight());
    }
    const Byte n = Data[i], v = Data[i + 1];
    i += 2;
    if (n > 0) {  // a run of n pixels
      for (Integer k = 0; k < n; ++k) out.Put(RunPixel<Four>(v, k));
    } else if (v == 0) {  // end of line
      progress.Step();
      if (progress.Aborted()) return;
      out.NewLine();
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta: move right and down
      if (i + 2 > Length) ZVCodecFail(Progress, kRLECodec, step, "the data ends inside a delta");
      out.Move(Data[i], Data[i + 1]);
      i += 2;
    } else {  // v literal pixels, padded to an even byte count
      const Int64 bytes = Four ? (v + 1) / 2 : v;
      if (i + bytes > Length) ZVCodecFail(Progress, kRLECodec, step, "the data ends inside a literal run");
      for (Integer k = 0; k < v; ++k) out.Put(RunPixel<Four>(Data[i + (Four ? k / 2 : k)], k));
      i = std::min(i + bytes + (bytes & 1), Length);
    }
  }
}

// Writes K pending pixels of P as a literal (three or more) or as runs of one (fewer).
template <bool Four>
Integer WriteLiteral(const Byte* P, Integer K, Byte* Out) {
  Integer o = 0;
  if (K == 1) {
    Out[o++] = 1;
    Out[o++] = Four ? Byte(P[0] << 4) : P[0];
  } else if (K == 2 && Four) {
    Out[o++] = 2;
    Out[o++] = Byte((P[0] << 4) | (P[1] & 0x0F));
  } else if (K == 2) {
    Out[o++] = 1;
    Out[o++] = P[0];
    Out[o++] = 1;
    Out[o++] = P[1];
  } else {
    Out[o++] = 0;
    Out[o++] = static_cast<Byte>(K);
    Integer bytes = 0;
    for (Integer j = 0; j < K; j += Four ? 2 : 1, ++bytes) {
      Byte b = P[j];
      if (Four) b = Byte((P[j] << 4) | (j + 1 < K ? (P[j + 1] & 0x0F) : 0));
      Out[o++] = b;
    }
    if (bytes & 1) Out[o++] = 0;
  }
  return o;
}

// Flushes Count pending pixels from P, at most 255 at a time.
template <bool Four>
Integer FlushLiteral(const Byte* P, Integer Count, Byte* Out) {
  Integer o = 0;
  while (Count > 0) {
    const Integer k = std::min(Count, 255);
    o += WriteLiteral<Four>(P, k, Out + o);
    P += k;
    Count -= k;
  }
  return o;
}

template <bool Four>
Integer EncodeRow(const Byte* Row, Integer Count, Byte* Out) {
  Integer o = 0, p = 0, s = 0;
  while (p < Count) {
    if (p - s > 255) {
      o += FlushLiteral<Four>(Row + s, p - s, Out + o);
      s = p;
    }
    // The pixel after the row counts as different: the row's own bytes decide the coding.
    if (p + 1 >= Count || Row[p] != Row[p + 1]) {
      ++p;
    } else {
      o += FlushLiteral<Four>(Row + s, p - s, Out + o);
      Integer r = 1;
      while (p + r < Count && r < 255 && Row[p + r] == Row[p]) ++r;
      Out[o++] = static_cast<Byte>(r);
      Out[o++] = Four ? Byte((Row[p] << 4) | (Row[p] & 0x0F)) : Row[p];
      p += r;
      s = p;
    }
  }
  o += FlushLiteral<Four>(Row + s, p - s, Out + o);
  Out[o++] = 0;
  Out[o++] = 0;
  return o;
}
}  // namespace

void DecodeRLE8ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount) {
  DecodeRLE<false, false>(Data, Length, Bitmap, TopDown, Progress, nullptr, ColorMapCount);
}
void DecodeRLE8ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount) {
  DecodeRLE<false, true>(Data, Length, Bitmap, TopDown, Progress, ColorMap, ColorMapCount);
}
void DecodeRLE4ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount) {
  DecodeRLE<true, false>(Data, Length, Bitmap, TopDown, Progress, nullptr, ColorMapCount);
}
void DecodeRLE4ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount) {
  DecodeRLE<true, true>(Data, Length, Bitmap, TopDown, Progress, ColorMap, ColorMapCount);
}

Integer EncodeRLE8Row(const Byte* Row, Integer Count, Byte* Output) { return EncodeRow<false>(Row, Count, Output); }
Integer EncodeRLE4Row(const Byte* Row, Integer Count, Byte* Output) { return EncodeRow<true>(Row, Count, Output); }
