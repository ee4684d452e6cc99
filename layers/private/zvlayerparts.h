// What the drawn layer kinds share in their sources: the record's kind part read from exactly
// the bytes the record has left, the drawing targets with and without alpha, the measuring
// canvas, the drawing area and the SVG alpha.
#pragma once
#include <memory>
#include <optional>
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
// The rows of a 32-bit drawing surface (of even height, twice Out's width) halved in both
// directions become Out's rows from OutY on, as 24-bit pixels and Out's alpha plane: the very
// pixels that splitting the surface and halving both with the fast linear filter make, in one
// pass. All is AND-ed with every alpha written. False when the sizes do not fit.
bool HalveSurfaceInto(const TZVBitmap* Surface, TZVBitmap& Out, Integer OutY, Byte& All);
// A part of a rendering: the drawing is laid out at the size asked for, but only the pixels of
// this rectangle of it are made (X, Y its corner in the whole drawing).
struct TRenderPart {
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TRenderPart&) const = default;
};

}  // namespace zvlayerparts

// Where one drawing of a layer goes, handed to the kind's DrawToTarget: the caller's bitmap, the
// part of the drawing to make (the whole by default) and whether a drawing with alpha is to stay
// on its 32-bit surface. A kind takes its surface from Prepare and hands it back with Finish,
// so it cannot draw beside what was asked, and nothing of one drawing is left for the next: a
// drawing made inside another (a before-draw handler drawing a layer) has a target of its own.
class TZVDrawTarget {
 public:
  // TZVLayer::DrawToBitmap's target: the whole drawing, into Dest.
  explicit TZVDrawTarget(std::unique_ptr<TZVBitmap>& Dest);
  // Only Part of the drawing. With KeepSurface a drawing with alpha stays on its surface: Finish
  // neither splits it into Dest nor fires the before-draw event, and Surface() is what it left.
  TZVDrawTarget(std::unique_ptr<TZVBitmap>& Dest, const zvlayerparts::TRenderPart& Part, bool KeepSurface);
  ~TZVDrawTarget();
  TZVDrawTarget(const TZVDrawTarget&) = delete;
  TZVDrawTarget& operator=(const TZVDrawTarget&) = delete;

  // The surface of a Width x Height drawing: 32-bit and fully transparent with alpha, else Dest
  // as 24-bit white; of the part's size when a part is asked, drawn on through a canvas whose
  // origin is moved by the part's corner, so that everything lands where it would in the whole
  // drawing. A drawing made upright and turned by QuarterTurns counter-clockwise afterwards
  // prepares the upright part that the turn makes the part asked; it is never kept on its
  // surface (the turn works on Dest).
  TZVCanvas* Prepare(Integer Width, Integer Height, bool UseAlpha, Integer QuarterTurns = 0);
  // With alpha, the surface's colours become Dest's 24-bit pixels and its fourth bytes Dest's
  // alpha plane; without, Dest's alpha plane is dropped. Fires the layer's before-draw event when
  // asked. False when the drawing was kept on its surface (Dest untouched, no event).
  bool Finish(TZVLayer* Layer, bool UseAlpha, bool Fire = true);
  // A drawing kept on its surface is finished after all: split into Dest and the event fired.
  void FinishKept(TZVLayer* Layer, bool UseAlpha);

  std::unique_ptr<TZVBitmap>& Dest() { return FDest; }
  // What the drawing left on its surface when kept; nil otherwise.
  TZVBitmap* Surface() const;
  // Whether Prepare made only a part, and which (in the whole drawing, turned as it is handed
  // over); the whole drawing when not.
  bool Partial() const { return FPartial; }
  const zvlayerparts::TRenderPart& Made() const { return FMade; }
  // The drawing was made whole into Dest, not on the target's surface (by DrawToBitmap, which
  // knows nothing of parts).
  void MadeWhole();
  // Whether this is DrawToBitmap's own target, which must not be drawn through DrawToBitmap.
  bool ForDrawToBitmap() const { return FForDrawToBitmap; }

 private:
  void EndPartCanvas();
  TZVCanvas* BeginPartCanvas(TZVBitmap* Surface, const zvlayerparts::TRenderPart& Part);

  std::unique_ptr<TZVBitmap>& FDest;
  std::optional<zvlayerparts::TRenderPart> FAsked;
  bool FForDrawToBitmap = false;
  bool FKeep = false, FKept = false, FPartial = false;
  zvlayerparts::TRenderPart FMade;
  // The canvas drawing a part, over the surface's platform canvas, whose state is saved before
  // its origin moves and restored when the part's canvas ends.
  std::unique_ptr<TZVCanvas> FPartCanvas;
  TCanvas* FPlatform = nullptr;
  Integer FSaved = 0;
};

namespace zvlayerparts {

Integer SVGAlpha(const TZVLayer* L);
TRect AreaFor(const TZVLayer* L, Integer Width, Integer Height, bool FitInBox);
bool FastOf(IZVLayerView* Owner);

}  // namespace zvlayerparts
