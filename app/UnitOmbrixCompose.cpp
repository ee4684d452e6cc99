// The reflection composition: small steps from the hidden source view into the visible view.
#include "UnitOmbrix.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// The image bitmap of the source view (its current layer, which composition never changes).
TZVBitmap* SourceBitmap(TRadudizView* Source) { return Source->GetImageBitmap(); }

}  // namespace

// Replaces whatever layer 0 held, so an earlier enlargement or flattening does not carry over into
// the next composition. Layer 0 stays the current layer afterwards.
void CopySourceToBaseLayer(TRadudizView* View, TRadudizView* Source) {
  View->SetCurrentLayer(0);
  View->GetImageBitmap()->Assign(SourceBitmap(Source));
}

// Works out the canvas from the source's size, not the present canvas, so repeated runs give the
// same size. A 400 x 300 source with a Gap of 10 needs 810 x 300 for positions 1 and 3, and 400 x
// 610 for 2 and 4. It selects no layer itself; in the full sequence layer 0 is still current from
// the copy before it.
void EnlargeCanvasForReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer Gap) {
  // Capital W and H are the source's size, lower-case w and h the enlarged canvas's.
  const Integer W = SourceBitmap(Source)->Width(), H = SourceBitmap(Source)->Height();
  Integer w = 0, h = 0;
  bool rightBottom = false;
  switch (Position) {
    case 1: w = 2 * W + Gap, h = H, rightBottom = true; break;
    case 2: w = W, h = 2 * H + Gap, rightBottom = true; break;
    case 3: w = 2 * W + Gap, h = H; break;
    case 4: w = W, h = 2 * H + Gap; break;
    // An unknown position leaves the canvas as it is.
    default: return;
  }
  // The processing component leaves the canvas alone for a size of 0 or less.
  View->GetProcComponent()->ResizeCanvas(w, h, rightBottom ? zvhaRight : zvhaLeft, rightBottom ? zvvaBottom : zvvaTop,
                                         0);
}

void PlaceReflectionLayer(TRadudizView* View, TRadudizView* Source, Integer Position, Integer Gap,
                          Integer ReflectionLayer) {
  // A negative index means there is no reflection layer, as while OpenFile is replacing the
  // layers.
  if (ReflectionLayer < 0) return;
  const Integer W = SourceBitmap(Source)->Width(), H = SourceBitmap(Source)->Height();
  TZVLayer* layer = View->GetLayer(ReflectionLayer);
  const TPoint at = ReflectionPlace(W, H, Position, Gap);
  layer->SetPosX(at.X);
  layer->SetPosY(at.Y);
  // The layer keeps the source's size; only the canvas grows.
  layer->SetWidth(W);
  layer->SetHeight(H);
}

// Starts the reflection again from the untouched source. This discards the colour, wave, fade and
// flattening of an earlier run, which would otherwise pile up on each other.
void FlipReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer ReflectionLayer) {
  if (ReflectionLayer < 0) return;
  View->SetCurrentLayer(ReflectionLayer);
  View->GetImageBitmap()->Assign(SourceBitmap(Source));
  // Side-by-side positions 1 and 3 mirror horizontally; any other value mirrors vertically.
  View->GetProcComponent()->Flip(Position == 1 || Position == 3 ? zvfdHorizontal : zvfdVertical);
}

// Mode 1 gives gray and 2 monochrome; any other value keeps the colours the flip step copied.
void ApplyReflectionColorMode(TRadudizView* View, Integer ColorMode, Integer ReflectionLayer) {
  if (ReflectionLayer < 0) return;
  View->SetCurrentLayer(ReflectionLayer);
  if (ColorMode == 1) View->GetProcComponent()->ConvertToGray();
  else if (ColorMode == 2) View->GetProcComponent()->Monochrome();
}

void ApplyReflectionWave(TRadudizView* View, Integer Amplitude, Integer WaveLength, bool WaveEnabled,
                         Integer ReflectionLayer, Integer Phase) {
  if (ReflectionLayer < 0) return;
  View->SetCurrentLayer(ReflectionLayer);
  // A wave length of 0 is no wave (the processing component would divide by it).
  if (WaveEnabled && WaveLength != 0) View->GetProcComponent()->Wave(Amplitude, WaveLength, Phase, false);
}

// Fades the current layer's bitmap, whichever that is; FadeReflectionLayer selects the reflection
// first.
void ApplyReflectionFade(TRadudizView* View, Integer StartAlpha, Integer EndAlpha, Integer Position, Integer Share) {
  FadeAlphaPlane(View->GetImageBitmap(), StartAlpha, EndAlpha, Position, Share);
  View->Update();
}

void FadeReflectionLayer(TRadudizView* View, Integer StartAlpha, Integer EndAlpha, Integer Position, Integer Share,
                         Integer ReflectionLayer) {
  if (ReflectionLayer < 0) return;
  View->SetCurrentLayer(ReflectionLayer);
  ApplyReflectionFade(View, StartAlpha, EndAlpha, Position, Share);
}

// Sets the alpha switch for the whole view, then flattens each layer below the reflection when
// alpha is dropped. Turning KeepAlpha on again does not restore flattened pixels: they return only
// when the source is copied again.
void ApplyAlphaOptionToLayers(TRadudizView* View, TColor BackgroundColor, Integer ReflectionLayer, bool KeepAlpha) {
  if (ReflectionLayer < 0) return;
  View->SetEnableAlphaChannel(KeepAlpha);
  if (KeepAlpha) return;
  for (Integer i = 0; i < ReflectionLayer; ++i) {
    View->SetCurrentLayer(i);
    FlattenOntoColor(View->GetImageBitmap(), BackgroundColor);
  }
}

// Runs after ApplyAlphaOptionToLayers, because it blends with the layers below, which must already
// be in their final state.
void ApplyAlphaOptionToReflection(TRadudizView* View, TColor BackgroundColor, Integer ReflectionLayer,
                                  bool KeepAlpha) {
  if (ReflectionLayer < 0) return;
  View->SetEnableAlphaChannel(KeepAlpha);
  if (KeepAlpha) return;
  View->SetCurrentLayer(ReflectionLayer);
  // Onto what lies under the reflection, not onto the colour alone: the view draws the flattened
  // layers opaque, and a merge of them through their alpha must give what it shows.
  FlattenOntoLayersBelow(View, ReflectionLayer, BackgroundColor);
}

void ComposeReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer StartAlpha,
                       Integer EndAlpha, Integer Share, Integer Gap, Integer Amplitude, Integer WaveLength,
                       Integer Phase, Integer ColorMode, TColor BackgroundColor, Integer ReflectionLayer,
                       bool WaveEnabled, bool KeepAlpha) {
  // Without a reflection layer even the base copy is skipped, whereas RunReflectionSteps still
  // carries out steps 1 and 2.
  if (ReflectionLayer < 0) return;
  CopySourceToBaseLayer(View, Source);
  EnlargeCanvasForReflection(View, Source, Position, Gap);
  PlaceReflectionLayer(View, Source, Position, Gap, ReflectionLayer);
  FlipReflection(View, Source, Position, ReflectionLayer);
  ApplyReflectionColorMode(View, ColorMode, ReflectionLayer);
  ApplyReflectionWave(View, Amplitude, WaveLength, WaveEnabled, ReflectionLayer, Phase);
  FadeReflectionLayer(View, StartAlpha, EndAlpha, Position, Share, ReflectionLayer);
  ApplyAlphaOptionToLayers(View, BackgroundColor, ReflectionLayer, KeepAlpha);
  ApplyAlphaOptionToReflection(View, BackgroundColor, ReflectionLayer, KeepAlpha);
}

// Runs a chosen subset of the ComposeReflection sequence. The caller must include the later steps
// that a chosen one undoes: step 4 replaces the reflection's bitmap, so 5, 6, 7 and 9 have to
// follow it, and step 1 likewise calls for 2 and 8.
void RunReflectionSteps(TRadudizView* View, TRadudizView* Source, const TReflectionSettings& S,
                        Integer ReflectionLayer, TComposeSteps Steps) {
  // Steps is a set of bits, so the order is always ascending: a set of 7 and 4 flips first and
  // fades second.
  for (Integer step = 1; step <= 9; ++step) {
    if ((Steps & ComposeSteps({step})) == 0) continue;
    switch (step) {
      case 1: CopySourceToBaseLayer(View, Source); break;
      case 2: EnlargeCanvasForReflection(View, Source, S.Position, S.Gap); break;
      case 3: PlaceReflectionLayer(View, Source, S.Position, S.Gap, ReflectionLayer); break;
      case 4: FlipReflection(View, Source, S.Position, ReflectionLayer); break;
      case 5: ApplyReflectionColorMode(View, S.ColorMode, ReflectionLayer); break;
      case 6: ApplyReflectionWave(View, S.Amplitude, S.WaveLength, S.WaveEnabled, ReflectionLayer, S.Phase); break;
      case 7: FadeReflectionLayer(View, S.StartAlpha, S.EndAlpha, S.Position, S.Share, ReflectionLayer); break;
      case 8: ApplyAlphaOptionToLayers(View, S.BackgroundColor, ReflectionLayer, S.KeepAlpha); break;
      case 9: ApplyAlphaOptionToReflection(View, S.BackgroundColor, ReflectionLayer, S.KeepAlpha); break;
      default: break;
    }
  }
}
