// What the drawn layer kinds share in their sources: the record's kind part read from exactly
// the bytes the record has left, the drawing targets with and without alpha, the measuring
// canvas, the drawing area and the SVG alpha.
#pragma once
#include <memory>
#include "Classes.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvlayerparts {

inline const char* const kCorrupted = "RUZ File has been corrupted";

// The record's kind part, read from exactly the bytes the record has left: a part that would
// read past the record's size is a corrupted record, whatever field runs over.
template <class F>
void ReadKindPart(TStream* Stream, Int64 Start, Integer RecordSize, F&& Body) {
  const Int64 end = Start + RecordSize;
  if (end < Stream->Position()) throw EZVException(kCorrupted);
  try {
    TZVLayerRecordReader r(Stream, Start, end);
    Body(r, r.Stream());
  } catch (const std::exception&) {
    throw EZVException(kCorrupted);
  }
  Stream->SetPosition(end);
}

void WriteBytes(TStream* Stream, const std::vector<Byte>& B);
// The measuring canvas of the drawing modes that draw nothing.
TZVBitmap* MeasuringBitmap();
// The target as the drawn kinds prepare it: 32-bit and fully transparent with alpha, else
// 24-bit white.
TZVCanvas* PrepareTarget(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha);
// With alpha, the surface's colours become Dest's 24-bit pixels and its fourth bytes Dest's
// alpha plane; without, the alpha plane is dropped. Fires the layer's before-draw event when asked.
void FinishTarget(TZVLayer* Layer, std::unique_ptr<TZVBitmap>& Dest, bool UseAlpha, bool Fire = true);
// While a scope lives, a rendering with alpha stays on its 32-bit surface: FinishTarget neither
// splits it into Dest nor fires the before-draw event, and Surface() is what it left there (nil
// when nothing reached FinishTarget). The compositor draws straight from it.
class TKeepAlphaSurface {
 public:
  TKeepAlphaSurface();
  ~TKeepAlphaSurface();
  TKeepAlphaSurface(const TKeepAlphaSurface&) = delete;
  TKeepAlphaSurface& operator=(const TKeepAlphaSurface&) = delete;
  TZVBitmap* Surface() const;
};
// A part of a rendering: the drawing is laid out at the size asked for, but only the pixels of
// this rectangle of it are made (X, Y its corner in the whole drawing).
struct TRenderPart {
  Integer X = 0, Y = 0, Width = 0, Height = 0;
};
// While a scope lives, the next drawing target prepared (with or without alpha) holds only the
// part: its surface is the part's size, and everything drawn is moved by (-X, -Y). The drawing
// takes the part at its PrepareTarget; a drawing made inside that one (a before-draw handler
// drawing another layer) is whole again.
class TRenderPartScope {
 public:
  explicit TRenderPartScope(const TRenderPart& Part);
  ~TRenderPartScope();
  TRenderPartScope(const TRenderPartScope&) = delete;
  TRenderPartScope& operator=(const TRenderPartScope&) = delete;
};
// The part that the next PrepareTarget is to draw, if one is waiting; a kind that turns its
// drawing afterwards puts in the part of the upright drawing instead.
bool PendingRenderPart(TRenderPart& Part);
void SetPendingRenderPart(const TRenderPart& Part);
Integer SVGAlpha(const TZVLayer* L);
TRect AreaFor(const TZVLayer* L, Integer Width, Integer Height, bool FitInBox);
bool FastOf(IZVLayerView* Owner);

}  // namespace zvlayerparts
