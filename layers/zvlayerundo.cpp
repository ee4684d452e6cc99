/*
 * Saves and restores single layers as stream records for undo steps, and answers simple questions
 * about a view's layers. The queries ask LayerView() anew on each call and give false, 0, -1 or
 * null without a view, while the GUID, save and load methods go through LayerAt and raise
 * EZVException instead. Saving and loading by index pass the layer found to the two free
 * functions.
 */
#include "zvlayerundo.h"
#include "Classes.h"
#include "zvlayerstream.h"
#include "zvscopeexit.h"
#include "zvxBitmaps.h"

namespace {
TZVLayer* LayerAt(IZVLayerView* View, Integer Index) {
  TZVLayer* l = View ? View->GetLayer(Index) : nullptr;
  if (!l) throw EZVException("Layer index " + std::to_string(Index) + " out of range");
  return l;
}
}  // namespace

void SaveLayerStateRecord(TZVLayer* L, TStream* Stream, bool WithoutPixels) {
  const TRect drawn = L->ClientRect();
  // The rectangle is empty only while the layer writes itself. The scope guard puts drawn back
  // even when SaveToStream throws.
  L->SetClientRect(TRect{0, 0, 0, 0});
  const auto restore = ZVOnScopeExit([&] { L->SetClientRect(drawn); });
  L->SaveToStream(Stream, WithoutPixels, -2);
}

void LoadLayerStateRecord(TZVLayer* L, TStream* Stream) {
  L->LoadFromStream(Stream);
  L->UpdateClientRect();
}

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
  SaveLayerStateRecord(LayerAt(LayerView(), Index), Stream, WithoutPixels);
}

void TZVLayerProcView::LoadLayerRecord(Integer Index, TStream* Stream) {
  LoadLayerStateRecord(LayerAt(LayerView(), Index), Stream);
}

void TZVLayerProcView::PeekLayerRecord(TStream* Stream, Integer& Size, TGUID& Guid) {
  Byte kind = 0;
  PeekLayerRecordHeader(Stream, true, Size, kind, Guid);
}
