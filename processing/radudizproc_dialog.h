// The remembered settings of the processing preview dialogs, and histogram matching.
#pragma once
#include <memory>
#include <string>
#include "Classes.h"
#include "zvpixels.h"

class TZVBitmap;

// The values the processing preview dialogs keep between uses, with a cached stream of the
// last preview. No dialog of this library reads them yet; they hold their starting values.
class TIPDialogParams {
 public:
  TIPDialogParams();
  ~TIPDialogParams();
  TIPDialogParams(const TIPDialogParams&) = delete;
  TIPDialogParams& operator=(const TIPDialogParams&) = delete;

  void SetDefaults();

  // The four selection indexes; setting one empties the cached preview.
  Integer SelectionIndex(Integer Which) const { return FSelectionIndex[Which & 3]; }
  void SetSelectionIndex(Integer Which, Integer Value);
  TMemoryStream* PreviewCache() const { return FPreviewCache.get(); }

  Integer Indexes2[2];
  Integer Ints11[11];
  Integer UserFilter[3][3];
  Integer UserFilterDivisor;
  TRGB RangeMin[2], RangeMax[2];
  Byte Flags5[5];
  Integer Ints4a[4];
  TRGB Colour;
  Integer IntB;
  Byte ByteB;
  Integer Ints4b[4];
  double Real1;
  Byte ByteC1;
  Integer IntsC1[2];
  Integer IntC;
  Byte ByteC2;
  Integer IntsC2[2];
  Byte Bytes10[10];
  Byte Flags3[3];
  double Real2;
  Integer IntsD[2];
  Byte ByteD;
  Byte ByteE;
  Integer IntsE[12];
  Integer IntF1;
  std::string TextF;
  Integer IntF2;

 private:
  Integer FSelectionIndex[4];
  std::unique_ptr<TMemoryStream> FPreviewCache;
};

// Gives Bitmap the per-channel tone distribution of Reference (zv24RGB). Nothing when either
// is empty or Reference is of another format.
void MatchChannelHistograms(TZVBitmap* Reference, TZVBitmap* Bitmap);
// Maps one channel of Bitmap (zv24RGB bytes or zvRGB48 words, 0 blue, 1 green, 2 red) so that
// its histogram follows Target (256 counts summing to TargetTotal).
void MatchChannelToHistogram(TZVBitmap* Bitmap, Integer Channel, const Integer* TargetHistogram, Int64 TargetTotal);
