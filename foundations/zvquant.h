// TZVQuantizer: picks a palette of at most N colours (1..256) for an image and answers the
// palette index of any colour of that image. It takes the image's own palette (zv8p), a grey
// ramp (grey images), the exact colour list (few colours), or one of two quantizers for 24-bit
// images: a variance-driven box split over a 5-bit-per-channel histogram, or NeuQuant.
//
// The quantizer keeps a pointer to the bitmap (not owned); the bitmap must outlive it.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <vector>
#include "Classes.h"
#include "zvpixels.h"

class TZVBitmap;

// Box-split state (one box per palette entry).
struct TZVQuantBox {
  double Error = 0;
  double Mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
  Int64 Count = 0;
  Int64 Marginal[3][32] = {};  // red, green, blue
  Integer Lo[3] = {0, 0, 0};   // inclusive
  Integer Hi[3] = {32, 32, 32};  // exclusive
};

struct TZVBoxSplitState {
  std::vector<Int64> Histogram;  // 32768 cells: (r shl 10) or (g shl 5) or b
  std::vector<TZVQuantBox> Boxes;  // room for 256
  std::array<Byte, 32768> Lookup{};
  Int64 TotalPixels = 0;
  Integer WantedBoxes = 0;
  Integer BoxCount = 0;
  const TZVBitmap* Bitmap = nullptr;
  // Counted in 32 bits: images of more than 65535 pixels a side are quantized too.
  Integer Width = 0, Height = 0;
};

struct TZVNeuQuantState {
  Integer NetSize = 0;
  std::vector<std::array<Integer, 4>> Network;  // blue, green, red, then the palette index
  std::vector<Integer> Bias, Freq;
  std::vector<Integer> RadPower;  // neighbourhood weights
  std::array<Integer, 256> NetIndex{};  // green index table
  const TZVBitmap* Bitmap = nullptr;
  Integer Width = 0, Height = 0;
  Int64 LengthCount = 0;  // 3 x width x height
  Integer SampleFac = 1;
};

// The entry of NeuQuant's palette that NeuQuantColorIndex answers for a colour (the same entry
// among equally near ones), found among the few entries that can be nearest anywhere in the
// colour's cell of 8 x 8 x 8 colours, nearest bound first. A cell's candidates are gathered when
// the cell is first met; lookups from several threads at once are safe. The state must outlive
// the table.
class TZVNeuQuantCells {
 public:
  explicit TZVNeuQuantCells(const TZVNeuQuantState& State);
  ~TZVNeuQuantCells();
  TZVNeuQuantCells(const TZVNeuQuantCells&) = delete;
  TZVNeuQuantCells& operator=(const TZVNeuQuantCells&) = delete;
  Integer ColorIndex(DWord PackedColor) const;

 private:
  struct TCell;
  const TCell* Build(size_t Cell) const;
  const TZVNeuQuantState& FState;
  std::unique_ptr<std::atomic<TCell*>[]> FCells;
};

class TZVQuantizer : public TObject {
 public:
  // Builds the palette into Palette (grown to ColorCount entries when shorter). ColorCount is
  // limited to 1..256.
  TZVQuantizer(const TZVBitmap* Bitmap, TZVArrayOfTRGB& Palette, Integer ColorCount);
  ~TZVQuantizer() override;
  TZVQuantizer(const TZVQuantizer&) = delete;
  TZVQuantizer& operator=(const TZVQuantizer&) = delete;

  Integer ColorIndex(const TRGB& Color);

  // 0 NeuQuant, 1 box split; meaningful only when a quantizer ran.
  Integer Method() const { return FMethod; }
  bool HasQuantizerState() const { return FBoxSplit != nullptr || FNeuQuant != nullptr; }
  bool IsGray() const { return FGray; }
  bool HasExactList() const { return FExactList != nullptr; }
  // The palette is the ramp of ColorCount greys from black to white, and an index is the level
  // nearest to a colour's red: the grey samples of a page of that depth.
  bool IsGreyRamp() const { return FRamp; }
  Integer ColorCount() const { return FColorCount; }
  Integer FoundCount() const { return FFoundCount; }

 private:
  Integer FMethod = 0;
  std::unique_ptr<TZVBoxSplitState> FBoxSplit;
  std::unique_ptr<TZVNeuQuantState> FNeuQuant;
  std::unique_ptr<TZVNeuQuantCells> FNeuQuantCells;  // large images: many pixels share a cell
  bool FGray = false;
  bool FRamp = false;
  std::unique_ptr<TZVArrayOfTRGB> FExactList;
  Integer FColorCount = 0;
  Integer FFoundCount = 0;
  const TZVBitmap* FBitmap = nullptr;
  std::vector<Integer> FExactHash;  // open addressing over packed colours: list position + 1
};

// Building blocks, exposed for tests and for colour reduction.
Integer AutoSampleFactor(Int64 Pixels);
// Distinct colours of a zv24RGB image in order of first appearance; nullptr when there are more
// than ColorCount.
std::unique_ptr<TZVArrayOfTRGB> CollectExactColors(const TZVBitmap* Bitmap, Integer ColorCount);
Integer FindColorInList(const TZVArrayOfTRGB& List, Integer Count, const TRGB& Color);

std::unique_ptr<TZVBoxSplitState> CreateBoxSplit(const TZVBitmap* Bitmap, TRGB* Palette, Integer ColorCount);
Integer BoxSplitColorIndex(const TZVBoxSplitState& State, DWord PackedColor);

// The pixel step of NeuQuant's learning walk (row-major pixel order, wrapping at the end): a
// prime that divides neither the image nor its byte length when a hundredth of the samples
// already walks the whole image; else a step that puts consecutive samples far apart across and
// down the image, so that every phase of the learning samples all of it.
Int64 NeuQuantStep(Integer Width, Integer Height, Integer SampleFac);
std::unique_ptr<TZVNeuQuantState> CreateNeuQuant(const TZVBitmap* Bitmap, TRGB* Palette, Integer Quality,
                                                 Integer ColorCount);
Integer NeuQuantColorIndex(const TZVNeuQuantState& State, DWord PackedColor);
