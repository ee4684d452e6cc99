#include "zvlayerundo.h"
#include "Classes.h"
#include "zvxBitmaps.h"

namespace {
TZVLayer* LayerAt(IZVLayerView* View, Integer Index) {
  TZVLayer* l = View ? View->GetLayer(Index) : nullptr;
  if (!l) throw EZVException("Layer index " + std::to_string(Index) + " out of range");
  return l;
}

uint32_t ReadLE32(const Byte* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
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
  const Int64 start = Stream->Position();
  Byte head[28];
  Stream->ReadBuffer(head, sizeof head);
  Stream->SetPosition(start);
  Size = Integer(ReadLE32(head));
  const Byte* g = head + 12;
  Guid.D1 = ReadLE32(g);
  Guid.D2 = Word(g[4] | g[5] << 8);
  Guid.D3 = Word(g[6] | g[7] << 8);
  for (int i = 0; i < 8; ++i) Guid.D4[i] = g[8 + i];
}
