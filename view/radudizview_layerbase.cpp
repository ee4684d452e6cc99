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

void TRadudizView::SetCurrentLayer(Integer Index) {
  if (Index < 0 || Index >= GetLayerCount()) return;
  FCurrentLayer = Index;
  auto* image = dynamic_cast<TZVImageLayer*>(FLayers[size_t(Index)].get());
  FCurrentIsImage = image != nullptr;
  if (image && image->Bitmap() != FCoreBitmap) {
    FCoreBitmap = image->Bitmap();
    // The attached components follow the image they work on.
    NotifyListeners(zvlkBitmapReplaced);
  }
}

void TRadudizView::SetCurrentBitmap(TZVBitmap* Bitmap) { FCoreBitmap = Bitmap; }

void TRadudizView::UpdateCanvasRect() {
  // A size changed through the legacy TBitmap reaches the core bitmap first.
  if (FLegacyBitmap && FCoreBitmap) FCoreBitmap->SyncFromTBitmap();
  if (FLayerOptions.Contains(loDynamicCanvas) && GetLayerCount() > 1) {
    Integer x, y, w, h;
    GetLayersRect(false, false, x, y, w, h);
    FCanvasRect = TRect{x, y, w, h};
    return;
  }
  TZVLayer* l0 = GetLayer(0);
  auto* image = dynamic_cast<TZVImageLayer*>(l0);
  if (image) FCanvasRect = TRect{0, 0, image->Bitmap()->GetWidth(), image->Bitmap()->GetHeight()};
  else if (l0) FCanvasRect = TRect{0, 0, l0->Width(), l0->Height()};
  else FCanvasRect = TRect{0, 0, 0, 0};
}

void TRadudizView::GetLayersRect(bool SelectedOnly, bool WithoutLayer0, Integer& X, Integer& Y, Integer& W,
                                 Integer& H) {
  Int64 l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (Integer i = WithoutLayer0 ? 1 : 0; i < GetLayerCount(); ++i) {
    TZVLayer* p = GetLayer(i);
    if (SelectedOnly && !p->IsSelected()) continue;
    l = std::min<Int64>(l, p->PosX());
    t = std::min<Int64>(t, p->PosY());
    r = std::max<Int64>(r, Int64(p->PosX()) + p->Width());
    b = std::max<Int64>(b, Int64(p->PosY()) + p->Height());
  }
  if (l > r) {
    X = Y = W = H = 0;
    return;
  }
  X = Integer(l), Y = Integer(t), W = Integer(r - l), H = Integer(b - t);
}

// Dragged directions snap to multiples of 45 degrees.
Integer TRadudizView::AngleStep() { return 45; }

void TRadudizView::LayerSelectionChanged(TZVLayer* Layer) {
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

void TRadudizView::SetLayerGroupSelected(Integer GroupIndex, bool Select) {
  if (GroupIndex == 0) return;
  for (auto& l : FLayers)
    if (l->GroupIndex() == GroupIndex && l->Selected() != Select) l->SetSelected(Select);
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

// The layers file is written and read by the layer stack; without it a view has none to give.
void TRadudizView::SaveLayersFile(TStream* Stream, Integer Compression) {
  throw EZVException("The view cannot write a layers file");
}

bool TRadudizView::LoadLayersFile(TStream* Stream, bool Append) { return false; }
