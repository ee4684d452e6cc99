// The remembered settings of the processing preview dialogs, and histogram matching.
#include "radudizproc_dialog.h"

#include <cmath>
#include <cstring>

#include "zvxBitmaps.h"

// FPreviewCache is built in the initialiser list because SetDefaults calls SetSelectionIndex,
// which clears the stream; creating it after that call would dereference a null pointer.
TIPDialogParams::TIPDialogParams() : FPreviewCache(std::make_unique<TMemoryStream>()) { SetDefaults(); }

TIPDialogParams::~TIPDialogParams() = default;

// Which is masked to 0..3, so 5 writes entry 1 and -1 writes entry 3 instead of leaving the array.
// The stream is emptied even when Value equals the old one.
void TIPDialogParams::SetSelectionIndex(Integer Which, Integer Value) {
  FSelectionIndex[Which & 3] = Value;
  FPreviewCache->Clear();
}

// Each local array is copied with the size of the field it fills, so the two must keep the same
// length; a shorter list would be read past its end.
void TIPDialogParams::SetDefaults() {
  for (Integer i = 0; i < 4; ++i) SetSelectionIndex(i, -1);
  Indexes2[0] = Indexes2[1] = -1;
  for (Integer& v : Ints11) v = 0;
  std::memset(UserFilter, 0, sizeof(UserFilter));
  UserFilter[1][1] = 1;
  UserFilterDivisor = 0;
  for (Integer i = 0; i < 2; ++i) {
    RangeMin[i] = TRGB{0, 0, 0};
    RangeMax[i] = TRGB{255, 255, 255};
  }
  const Byte flags5[5] = {0, 1, 0, 0, 0};
  std::memcpy(Flags5, flags5, sizeof(Flags5));
  const Integer ints4a[4] = {0, 0, 150, 150};
  std::memcpy(Ints4a, ints4a, sizeof(Ints4a));
  Colour = TRGB{255, 255, 255};
  IntB = 0;
  ByteB = 1;
  const Integer ints4b[4] = {0, 0, 150, 150};
  std::memcpy(Ints4b, ints4b, sizeof(Ints4b));
  Real1 = 1.7;
  ByteC1 = 1;
  IntsC1[0] = IntsC1[1] = 10;
  IntC = 0;
  ByteC2 = 0;
  IntsC2[0] = 0;
  IntsC2[1] = 1;
  std::memset(Bytes10, 0, sizeof(Bytes10));
  Flags3[0] = Flags3[1] = Flags3[2] = 1;
  Real2 = 1.0;
  IntsD[0] = 1;
  IntsD[1] = 4;
  ByteD = 1;
  FPreviewCache->Clear();
  ByteE = 1;
  const Integer intsE[12] = {50, 50, 0, -1, 3, 3, 20, 25, 5, 0, 0, 0};
  std::memcpy(IntsE, intsE, sizeof(IntsE));
  IntF1 = 0;
  TextF.clear();
  IntF2 = 0;
}

// ---- histogram matching ----

void MatchChannelHistograms(TZVBitmap* Reference, TZVBitmap* Bitmap) {
  // The three reference histograms are complete before the first channel of Bitmap is rewritten,
  // so passing one picture as both arguments still compares against its original tones.
  if (!Reference || !Bitmap || Reference->IsEmpty() || Bitmap->IsEmpty()) return;
  if (Reference->PixelFormat() != zv24RGB) return;
  Integer hist[3][256] = {};
  const Integer w = Reference->Width(), h = Reference->Height();
  {
    TZVAccessScope scope(Reference, 1);
    for (Integer y = 0; y < h; ++y) {
      const auto* p = static_cast<const Byte*>(Reference->GetScanline(y));
      for (Integer x = 0; x < w; ++x, p += 3) {
        ++hist[0][p[0]];
        ++hist[1][p[1]];
        ++hist[2][p[2]];
      }
    }
  }
  const Int64 total = Int64(w) * h;
  for (Integer c = 0; c < 3; ++c) MatchChannelToHistogram(Bitmap, c, hist[c], total);
}

// Works in three steps: count the channel's 256 levels, build the lookup tables, rewrite the
// pixels. TargetTotal must be the sum of the 256 target counts, or the cumulative scale does not
// end at 255.
void MatchChannelToHistogram(TZVBitmap* Bitmap, Integer Channel, const Integer* TargetHistogram, Int64 TargetTotal) {
  if (!Bitmap || Bitmap->IsEmpty() || !TargetHistogram || TargetTotal <= 0 || Channel < 0 || Channel > 2) return;
  const TZVPixelFormat fmt = Bitmap->PixelFormat();
  if (fmt != zv24RGB && fmt != zvRGB48) return;
  const bool wide = fmt == zvRGB48;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  Int64 hist[256] = {};
  {
    TZVAccessScope scope(Bitmap, 1);
    for (Integer y = 0; y < h; ++y) {
      const void* row = Bitmap->GetScanline(y);
      for (Integer x = 0; x < w; ++x) {
        // A 16-bit sample is counted by its high byte, so both formats share the same 256 levels.
        if (wide) ++hist[static_cast<const Word*>(row)[x * 3 + Channel] >> 8];
        else ++hist[static_cast<const Byte*>(row)[x * 3 + Channel]];
      }
    }
  }
  // Equalise, then map each equalised level to the target level whose cumulative value is
  // nearest (the first on ties).
  const double pixels = double(w) * double(h);
  // Source levels 10, 10, 10, 20 equalise to 191 for level 10 and 255 for level 20. With a target
  // of two pixels at 0 and two at 200, target[0..199] is 127.5 and the rest 255, so 191 maps to 0
  // and 255 to 200.
  double cum = 0, tcum = 0;
  Byte equalised[256], inverse[256];
  double target[256];
  for (Integer i = 0; i < 256; ++i) {
    cum += double(hist[i]);
    equalised[i] = static_cast<Byte>(std::trunc(cum * 255 / pixels));
    tcum += double(TargetHistogram[i]);
    target[i] = tcum * 255 / double(TargetTotal);
  }
  for (Integer i = 0; i < 256; ++i) {
    Integer best = 0;
    double bestDist = std::fabs(i - target[0]);
    for (Integer j = 1; j < 256; ++j) {
      const double d = std::fabs(i - target[j]);
      if (d < bestDist) {
        bestDist = d;
        best = j;
      }
    }
    inverse[i] = static_cast<Byte>(best);
  }
  TZVAccessScope scope(Bitmap, 3);
  for (Integer y = 0; y < h; ++y) {
    void* row = Bitmap->GetScanline(y);
    for (Integer x = 0; x < w; ++x) {
      if (wide) {
        Word& v = static_cast<Word*>(row)[x * 3 + Channel];
        // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535;
        // the old low byte is dropped.
        v = static_cast<Word>(inverse[equalised[v >> 8]] * 257);
      } else {
        Byte& v = static_cast<Byte*>(row)[x * 3 + Channel];
        v = inverse[equalised[v]];
      }
    }
  }
}
