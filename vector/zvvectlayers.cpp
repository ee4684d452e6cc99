// Objects and layers: copying objects between editors and keeping objects tied to their layer.
#include "zvvect.h"

Integer TRadudizVect::CopyObjectToEditor(TRadudizVect* Source, Integer hobj, TRadudizVect* Dest) {
  const TZVVObjectRecord& r = Source->CheckedRecord(Source->ResolveHandle(hobj));
  // AddObjectFromRecord gives the copy a new entry holding a copy of the picture (or a shared
  // one of the same content) from the source's list.
  const Integer added = Dest->AddObjectFromRecord(r, Source);
  TZVVObjectRecord& c = Dest->FHeap[size_t(added)];
  if (r.Kind == zvokBitmap) c.Text = r.Text;
  Dest->Update();
  return added;
}

void TRadudizVect::Assign(TObject* Source) {
  TRadudizView::Assign(Source);
  if (!Source) {
    CancelInteraction();
    RemoveAllObjects();
    return;
  }
  auto* from = dynamic_cast<TRadudizVect*>(Source);
  if (!from || from == this) return;
  CancelInteraction();
  RemoveAllObjects();
  for (Integer h : from->FOrder) CopyObjectToEditor(from, h, this);
  MUnit = from->MUnit;
  ObjectsOnLayers = from->ObjectsOnLayers;
  FZoomObjectsWidth = from->FZoomObjectsWidth;
  FObjAntialias = from->FObjAntialias;
  FBitmapResampleFilter = from->FBitmapResampleFilter;
  SetMeasureScale(from->FMeasureScale);
  ObjectsChanged();
  Update();
}

void TRadudizVect::RemoveLayer(Integer Index, bool PassBackgroundProps) {
  for (Integer k = Integer(FOrder.size()) - 1; k >= 0; --k) {
    const Integer h = FOrder[size_t(k)];
    if (FHeap[size_t(h)].LayerIndex == Index) RemoveVectorObject(h);
  }
  const Integer before = GetLayerCount();
  TRadudizView::RemoveLayer(Index, PassBackgroundProps);
  // Objects above the removed layer stay with their layer, which moved down by one.
  if (GetLayerCount() < before)
    for (Integer h : FOrder)
      if (FHeap[size_t(h)].LayerIndex > Index) --FHeap[size_t(h)].LayerIndex;
  Update();
}
