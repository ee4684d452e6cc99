#include "zvlayerundo.h"
#include "Classes.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"

namespace {
TZVLayer* LayerAt(IZVLayerView* View, Integer Index) {
  TZVLayer* l = View ? View->GetLayer(Index) : nullptr;
  if (!l) throw EZVException("Layer index " + std::to_string(Index) + " out of range");
  return l;
}
}  // namespace

bool TZVLayerProcView::CurrentLayerIsImage() {
  IZVLayerView* v = LayerView();
  TZVLayer* l = v ? v->GetLayer(v->GetCurrentLayerIndex()) : nullptr;
  return l && l->Kind() == zvlkImage;
}

Integer TZVLayerProcView::LayerCount() { return LayerView() ? LayerView()->GetLayerCount() : 0; }

Integer TZVLayerProcView::CurrentLayerIndex() { return LayerView() ? LayerView()->GetCurrentLayerIndex() : -1; }

TZVBitmap* TZVLayerProcView::LayerBitmap(Integer Index) {
  TZVLayer* l = LayerView() ? LayerView()->GetLayer(Index) : nullptr;
  return l && l->Kind() == zvlkImage ? static_cast<TZVImageLayer*>(l)->Bitmap() : nullptr;
}

TGUID TZVLayerProcView::LayerGUID(Integer Index) { return LayerAt(LayerView(), Index)->GUID(); }

void TZVLayerProcView::SaveLayerRecord(Integer Index, TStream* Stream, bool WithoutPixels) {
  LayerAt(LayerView(), Index)->SaveToStream(Stream, WithoutPixels, -2);
}

void TZVLayerProcView::LoadLayerRecord(Integer Index, TStream* Stream) {
  LayerAt(LayerView(), Index)->LoadFromStream(Stream);
}

void TZVLayerProcView::PeekLayerRecord(TStream* Stream, Integer& Size, TGUID& Guid) {
  Byte kind = 0;
  PeekLayerRecordHeader(Stream, true, Size, kind, Guid);
}
