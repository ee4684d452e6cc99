// The least of the layer stack that the view's own services need: the layer list's access, the
// current layer with the core bitmap following it, the canvas rectangle, the layers' union, and
// what the layers ask of their view. The layer stack proper (adding, removing, moving, selecting,
// merging, the layers file) extends these.
#include "radudizview.h"
#include <algorithm>
#include "zvmask.h"

TZVLayer* TRadudizView::GetLayer(Integer Index) {
  return Index >= 0 && Index < GetLayerCount() ? FLayers[size_t(Index)].get() : nullptr;
}

void TRadudizView::SetCurrentBitmap(TZVBitmap* Bitmap) { FCoreBitmap = Bitmap; }

// Dragged directions snap to multiples of 45 degrees.
Integer TRadudizView::AngleStep() { return 45; }

void TRadudizView::LayerSelectionChanged(TZVLayer* Layer) {
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

bool TRadudizView::UseFastLayerDrawing() {
  switch (LayersFastDrawing) {
    case zvfFast: return true;
    case zvfNormal: return false;
    default: return FDelayedDraw != 0 || MouseCapture();
  }
}

void TRadudizView::FireBeforeDrawLayer(TZVBitmap* Bitmap, Integer LayerIndex) {
  if (OnBeforeDrawLayer) OnBeforeDrawLayer(this, Bitmap, LayerIndex);
}
