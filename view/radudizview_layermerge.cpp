// The layer stack's operations that change the kind, size, border or rotation of layers or fold
// several layers into one: conversion to image or polyline layers, baking sizes, borders and
// rotations into image layers, and merging two or several layers into one image layer.
//
// Each of them keeps the view consistent when a step fails: the current layer and the core
// bitmap name a living layer again and suspended updates resume before the error passes on.
#include <algorithm>

#include "radudizproc.h"
#include "radudizproc_crop.h"
#include "radudizproc_undo.h"
#include "radudizview.h"
#include "radudizview_layermath.h"
#include "zvgeometry.h"
#include "zvscopeexit.h"

namespace {

constexpr TZVWordId kWordMergeLayers = 275, kWordConvertToImage = 273, kWordConvertToPolyline = 274;
constexpr Integer kOpMergeLayers = 123, kOpConvertLayers = 130;

}  // namespace

namespace {
// The layers an index argument names: -1 all, -2 the selected (the current one without
// multi-selection), else that one.
std::vector<Integer> ChosenLayers(TRadudizView* V, Integer Index) {
  std::vector<Integer> r;
  const Integer count = V->GetLayerCount();
  if (Index == -1 || (Index == -2 && V->IsMultiSelectEnabled())) {
    for (Integer i = 0; i < count; ++i)
      if (Index == -1 || V->GetLayer(i)->Selected()) r.push_back(i);
  } else {
    // An index out of range, or no current layer, leaves the list empty, and the callers' loops
    // then do nothing.
    const Integer i = Index == -2 ? V->GetCurrentLayerIndex() : Index;
    if (i >= 0 && i < count) r.push_back(i);
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversion

void TRadudizView::ConvertLayers(Integer Index, TZVLayerKind ToKind, double Scale,
                                 const TZVLayerConvertOptions& Options) {
  // Layer 0 is refused when named by its own index; it is reached only through -1 or -2.
  if (!(Index == -1 || Index == -2 || (Index >= 1 && Index < GetLayerCount()))) return;
  if (ToKind != zvlkImage && ToKind != zvlkPolyline) return;
  SettleToolsOnCurrentLayer();
  if (Options.Undo) SaveLayerUndo(ToKind == zvlkPolyline ? kWordConvertToPolyline : kWordConvertToImage, kOpConvertLayers);
  SyncCoreBitmapToLayer();
  const Integer remembered = FCurrentLayer;
  // -2 can resolve through the current layer index, so the list is built before FCurrentLayer is
  // cleared below.
  const std::vector<Integer> chosen = ChosenLayers(this, Index);
  // Nothing is current while layer objects are being swapped, so the current index cannot refer to
  // one that was just destroyed.
  FCurrentLayer = -1;
  const auto convert = [&] {
    for (Integer i : chosen) {
      TZVLayer* l = GetLayer(i);
      std::unique_ptr<TZVLayer> replacement;
      if (ToKind == zvlkPolyline) {
        // Layers of other kinds, images among them, get no replacement and stay as they are.
        if (l->Kind() == zvlkShape || l->Kind() == zvlkLine || l->Kind() == zvlkText) {
          auto poly = std::make_unique<TZVPolylineLayer>(this);
          poly->Assign(l);
          replacement = std::move(poly);
        }
      } else if (l->Kind() != zvlkImage) {
        replacement = TZVImageLayer::CreateFromLayer(this, l, Scale, Options.CropToContent);
      } else if (Options.FixImageLayers) {
        FixLayerRotations(i);
      }
      // The new layer takes the old one's slot, which destroys the old object but shifts no index,
      // so the rest of the chosen list stays valid. Pointers to the old layer are dead from here
      // on.
      if (replacement) FLayers[size_t(i)] = std::move(replacement);
    }
  };
  // On failure the remembered index is clamped into the stack, because the view must not be left
  // with the -1 set above.
  ZVUndoOnFailure(convert, [&] {
    FCurrentLayer = -1;
    ChangeCurrentLayer(std::clamp(remembered, 0, GetLayerCount() - 1), {.DeselectOthers = true});
  });
  ChangeCurrentLayer(remembered, {.DeselectOthers = true});
  // Covers the case where no layer was current at the start and the remembered index is -1.
  if (FCurrentLayer < 0) ChangeCurrentLayer(0, {.DeselectOthers = true});
}

// ---------------------------------------------------------------------------------------------
// Fixing

void TRadudizView::FixLayerSizes(Integer Index) {
  const Integer previous = FCurrentLayer;
  for (Integer i : ChosenLayers(this, Index)) {
    auto* image = ImageLayer(i);
    if (!image || image->IsOriginalSize()) continue;
    SetCurrentLayer(i);
    // The displayed size is read before the bitmap is resampled to it; RestoreSize follows once
    // the pixels have that size.
    const Integer w = image->Width(), h = image->Height();
    const TResampleFilter filter = image->UseResampleFilter() ? image->ResampleFilter() : LayersResampleFilter;
    if (!image->Bitmap()->IsEmpty()) {
      std::unique_ptr<TRadudizProc> proc = TRadudizProc::CreateForBitmap(image->Bitmap());
      proc->ResizeImage(w, h, filter, false);
    }
    image->RestoreSize();
  }
  // Without a valid previous index the last layer handled stays current; callers that need
  // otherwise must set it themselves.
  if (previous >= 0 && previous < GetLayerCount()) SetCurrentLayer(previous);
}

void TRadudizView::FixLayerBorders(Integer Index) {
  for (Integer i : ChosenLayers(this, Index)) {
    auto* image = ImageLayer(i);
    if (!image || image->Bitmap()->IsEmpty()) continue;
    std::unique_ptr<TRadudizProc> proc = TRadudizProc::CreateForBitmap(image->Bitmap());
    proc->CropTransparency();
    // The crop worked directly on the layer's bitmap, so a cached rendering of it would be stale.
    image->InvalidateCache();
  }
}

// Bakes the turn into the layer in a fixed order: size, border, rotation, new position, then
// trimming of transparent margins. Each step relies on the one before, and the angle is reset only
// after it has been used. Layers that are neither polylines nor images are left untouched.
void TRadudizView::FixRotation(Integer Index) {
  TZVLayer* l = GetLayer(Index);
  if (!l || l->Rotate() == 0) return;
  if (auto* poly = dynamic_cast<TZVPolylineLayer*>(l)) {
    // The points take the turn as drawn; the layer stands upright.
    poly->ApplyRotationToPoints();
    return;
  }
  auto* image = ImageLayer(Index);
  if (!image) return;
  // Scaling first makes the width and height read below match the bitmap's own pixels, so the
  // border is drawn at its final thickness.
  FixLayerSizes(Index);
  SetCurrentLayer(Index);
  TZVBitmap* bmp = image->Bitmap();
  // These describe the upright box and must be taken before the rotation, since the corner
  // calculation needs the unrotated size and the shift is added to the old position.
  const Integer w = image->Width(), h = image->Height(), x = image->PosX(), y = image->PosY();
  // Called for its effect alone: the bitmap needs an alpha channel before turning, so that areas
  // the turned picture does not cover can be transparent.
  if (!bmp->HasAlphaChannel()) bmp->GetAlphaChannel();
  const Integer b = image->BorderWidth();
  if (b > 0 && image->BorderColor() != clZVNone && !bmp->IsEmpty()) {
    if (TCanvas* c = bmp->GetCanvas()) {
      c->Pen()->SetStyle(psSolid);
      c->Pen()->SetMode(pmCopy);
      c->Pen()->SetColor(image->BorderColor());
      c->Pen()->SetWidth(b);
      c->Brush()->SetStyle(bsClear);
      // The pen is centred on the outline, so the rectangle is inset by half its width to keep the
      // whole stroke inside. For b = 4 and a bitmap 100 wide it runs from 2 to 99, the right edge
      // being exclusive.
      c->Rectangle(b / 2, b / 2, bmp->GetWidth() + 1 - b / 2, bmp->GetHeight() + 1 - b / 2);
    }
  }
  // The border is now part of the pixels; keeping the width would draw it a second time around the
  // turned picture.
  image->SetBorderWidth(0);
  const double angle = image->Rotate();
  {
    std::unique_ptr<TRadudizProc> proc = TRadudizProc::CreateForBitmap(bmp);
    proc->SetBackground(Background());
    proc->Rotate(angle, TZVRotateQuality(LayersRotateUseFilter ? LayersRotateFilter : 0), TColor(-1));
  }
  // The turned box usually starts elsewhere than the upright one. For 100 x 50 turned 90 degrees
  // about its middle, the layer moves 25 right and 25 up.
  const TPoint origin = RotatedCornersOrigin(w, h, angle, image->RotateCenterX(), image->RotateCenterY());
  image->SetPosX(x + origin.X);
  image->SetPosY(y + origin.Y);
  image->RestoreSize();
  image->SetRotate(0);
  // Layer 0 keeps its full extent; only layers above it lose their transparent margins.
  if (Index > 0 && !bmp->IsEmpty()) {
    TRect r;
    GetOpaqueBounds(bmp, r);
    // The bounds are inclusive, and an inverted rectangle means nothing to crop to. If columns 5
    // to 94 of 100 are opaque, the bitmap is cropped and the layer moves 5 to the right, so the
    // visible pixels stay in place.
    if (r.Right >= r.Left && r.Bottom >= r.Top &&
        (r.Left > 0 || r.Top > 0 || r.Right < bmp->GetWidth() - 1 || r.Bottom < bmp->GetHeight() - 1)) {
      bmp->CropToRect(r, Background());
      image->SetPosX(image->PosX() + r.Left);
      image->SetPosY(image->PosY() + r.Top);
    }
  }
  image->InvalidateCache();
}

void TRadudizView::FixLayerRotations(Integer Index) {
  const Integer previous = FCurrentLayer;
  for (Integer i : ChosenLayers(this, Index)) FixRotation(i);
  // A caller that cleared the current layer gets -1 back, although FixRotation made layers current
  // on the way. ConvertLayers depends on this while it swaps layers.
  if (previous >= 0 && previous < GetLayerCount()) SetCurrentLayer(previous);
  else FCurrentLayer = previous;
}

// ---------------------------------------------------------------------------------------------
// Merging

void TRadudizView::SaveMergeLayersUndo() { SaveLayerUndo(kWordMergeLayers, kOpMergeLayers); }

void TRadudizView::MergeTwoLayersToBitmap(Integer I, Integer J, TZVBitmap* Dest) {
  for (Integer k : {I, J})
    if (TZVLayer* l = GetLayer(k); l && l->Kind() != zvlkImage) ConvertLayers(k, zvlkImage, 2.0, {.CropToContent = true});
  // Layer pointers are fetched only after the conversions, which may have replaced the objects.
  const Integer lower = std::min(I, J), upper = std::max(I, J);
  TZVLayer* lo = GetLayer(lower);
  TZVLayer* up = GetLayer(upper);
  if (up->IsMask()) {
    // The layer seen through its own mask over transparency. The transparent base stands where
    // the layer stands, so that the result keeps the layer's place.
    auto* loImage = ImageLayer(lower);
    TZVImageLayer base(nullptr, loImage ? loImage->Bitmap() : nullptr, false);
    base.Bitmap()->Fill(0);
    base.Bitmap()->GetAlphaChannel()->Fill(0);
    base.Bitmap()->GetAlphaChannel()->Full = false;
    base.SetPosX(lo->PosX());
    base.SetPosY(lo->PosY());
    // Here the lower layer takes the role of the upper one and the mask layer that of its mask,
    // with the transparent base beneath both.
    MergeLayersToBitmap(&base, lo, up, Dest, LayersResampleFilter, Background(), lower > 0, false);
  } else {
    // A mask belongs to the layer directly below it, so only the next index is looked at, and a
    // layer there that is no mask is ignored.
    TZVLayer* mask = GetLayer(upper + 1);
    if (mask && !mask->IsMask()) mask = nullptr;
    MergeLayersToBitmap(lo, up, mask, Dest, LayersResampleFilter, Background(), lower > 0, false);
  }
}

void TRadudizView::MergeTwoLayers(Integer Index1, Integer Index2, bool RemoveUpper) {
  const Integer lower = std::min(Index1, Index2), upper = std::max(Index1, Index2);
  // The two indexes may come in either order, but must be distinct and inside the stack.
  if (lower < 0 || upper >= GetLayerCount() || lower == upper) return;
  SettleToolsOnCurrentLayer();
  if (FLayerOptions.Contains(loAutoUndoChangesByCode) && ProcAutoUndo())
    SaveMergeLayersUndo();
  const auto merge = [&] {
    FixLayerRotations(Index1);
    FixLayerRotations(Index2);
    auto* loImage = ImageLayer(lower);
    auto merged = std::make_unique<TZVImageLayer>(this, loImage ? loImage->Bitmap() : nullptr, false);
    if (CropLayersToBackgroundFlag) GetLayer(upper)->SetCropped(true);
    MergeTwoLayersToBitmap(lower, upper, merged->Bitmap());
    // Fetched after the merge into the bitmap, because that call may have put converted images in
    // place of both layers.
    TZVLayer* lo = GetLayer(lower);
    TZVLayer* up = GetLayer(upper);
    if (up->IsMask()) {
      merged->SetPosX(lo->PosX());
      merged->SetPosY(lo->PosY());
    } else {
      const bool cropped = CropLayersToBackgroundFlag || up->Cropped();
      // With the lower layer at 0 and the upper at -30, the result starts at -30, but at 0 if it
      // lands on the background and the upper layer is cropped.
      merged->SetPosX(MergedLayerPos(lower == 0, cropped, lo->PosX(), up->PosX()));
      merged->SetPosY(MergedLayerPos(lower == 0, cropped, lo->PosY(), up->PosY()));
    }
    merged->SetLocked(lo->Locked());
    merged->SetVisibleBox(lo->VisibleBox());
    merged->SetSelectable(lo->Selectable());
    // The core bitmap is synced while its layer still exists; afterwards both references are
    // cleared so that neither outlives the layers taken out below.
    SyncCoreBitmapToLayer();
    FCurrentLayer = -1;
    FCoreBitmap = nullptr;
    // Layers leave from the top down so that the lower indexes stay correct. With layers 1 and 3
    // and a mask at 4, the order is 4, 3, 1, and the result goes in at 1. Without RemoveUpper, the
    // upper layer and its mask remain.
    if (RemoveUpper) {
      if (TZVLayer* m = GetLayer(upper + 1); m && m->IsMask() && !up->IsMask()) TakeLayer(upper + 1);
      TakeLayer(upper);
    }
    TakeLayer(lower);
    PutLayer(lower, std::move(merged));
    LayersTakenOut();
    SetCurrentLayer(lower);
  };
  ZVUndoOnFailure(merge, [&] {
    // Only an invalid current index is repaired; a failure before the references were cleared
    // leaves the current layer alone.
    if (FCurrentLayer < 0 || FCurrentLayer >= GetLayerCount()) {
      FCurrentLayer = -1;
      SetCurrentLayer(std::clamp(lower, 0, GetLayerCount() - 1));
    }
  });
  ImageChange(zvcsEdited);
}

void TRadudizView::MergeLayers(const std::vector<Integer>& Indexes) {
  if (Indexes.size() == 1) return;
  if (Indexes.size() == 2) {
    MergeTwoLayers(Indexes[0], Indexes[1], true);
    return;
  }
  // An empty list stands for the whole stack.
  if (Indexes.empty() && GetLayerCount() == 2) {
    MergeTwoLayers(0, 1, true);
    return;
  }
  if (Indexes.empty() && GetLayerCount() < 2) return;
  // One bad index rejects the entire list before an undo step is saved or a layer is touched.
  for (Integer i : Indexes)
    if (i < 0 || i >= GetLayerCount()) return;
  SettleToolsOnCurrentLayer();
  if (FLayerOptions.Contains(loAutoUndoChangesByCode) && ProcAutoUndo())
    SaveMergeLayersUndo();
  SyncCoreBitmapToLayer();
  FCurrentIsImage = false;
  FCoreBitmap = nullptr;
  NotifyListeners(zvlkBitmapReplaced);
  FCurrentLayer = -1;
  // Balanced by ResumeUpdate at the end, or by ResumeUpdateQuietly in the failure handler.
  SuspendUpdate();

  // Layers are tracked by pointer because their indexes shift with each merge. Masks are left out,
  // being consumed with the layer beneath them, and a layer named twice is taken once.
  std::vector<TZVLayer*> items;
  if (Indexes.empty()) {
    for (auto& l : FLayers)
      if (!l->IsMask()) items.push_back(l.get());
  } else {
    for (Integer i : Indexes)
      if (!GetLayer(i)->IsMask() && std::find(items.begin(), items.end(), GetLayer(i)) == items.end())
        items.push_back(GetLayer(i));
  }
  const Integer target = Indexes.empty() ? 0 : Indexes[0];
  auto indexOf = [&](TZVLayer* L) {
    for (Integer i = 0; i < GetLayerCount(); ++i)
      if (GetLayer(i) == L) return i;
    return -1;
  };
  auto remove = [&](TZVLayer* L) {
    if (const Integer i = indexOf(L); i >= 0) TakeLayer(i);
  };
  const auto merge = [&] {
    // Folds the list into its first entry: A, B and C become A+B, then (A+B)+C. After each round
    // items[0] is the merged layer.
    for (size_t k = 1; k < items.size(); ++k) {
      Integer at = indexOf(items[k]);
      if (items[k]->Kind() != zvlkImage) {
        ConvertLayers(at, zvlkImage, 1.0, {.CropToContent = true});
        // The conversion destroyed the object this entry pointed to, so it is read again from the
        // same index.
        items[k] = GetLayer(at);
      } else {
        FixLayerRotations(at);
      }
      // Those steps made a layer current that this loop may free: nothing is current meanwhile.
      FCurrentLayer = -1;
      FCoreBitmap = nullptr;
      TZVLayer* first = items[0];
      TZVLayer* item = items[k];
      TZVLayer* mask = GetLayer(at + 1);
      if (mask && !mask->IsMask()) mask = nullptr;
      TZVBitmap* firstBitmap = first->Kind() == zvlkImage ? static_cast<TZVImageLayer*>(first)->Bitmap() : nullptr;
      auto merged = std::make_unique<TZVImageLayer>(this, firstBitmap, false);
      MergeLayersToBitmap(first, item, mask, merged->Bitmap(), LayersResampleFilter, Background(), target > 0,
                          CropLayersToBackgroundFlag);
      const bool cropped = CropLayersToBackgroundFlag || item->Cropped();
      merged->SetPosX(MergedLayerPos(target < 1, cropped, first->PosX(), item->PosX()));
      merged->SetPosY(MergedLayerPos(target < 1, cropped, first->PosY(), item->PosY()));
      merged->SetLocked(first->Locked());
      merged->SetVisibleBox(first->VisibleBox());
      merged->SetSelectable(first->Selectable());
      // The raw pointer is kept before ownership passes to the layer list, as it becomes the first
      // operand of the next round.
      TZVLayer* m = merged.get();
      // Inserting at the target can shift the layers from there up, so the three used ones are
      // then looked up by pointer and not by the earlier index.
      PutLayer(target, std::move(merged));
      remove(first);
      if (mask) remove(mask);
      remove(item);
      items[0] = m;
    }
    LayersTakenOut();
  };
  ZVUndoOnFailure(merge, [&] {
    FCurrentLayer = -1;
    SetCurrentLayer(std::clamp(target, 0, GetLayerCount() - 1));
    ResumeUpdateQuietly();
  });
  // The target can lie past the end once layers below it are gone: merging 4, 1 and 2 of five
  // layers leaves three, so 4 becomes 2.
  SetCurrentLayer(std::clamp(target, 0, GetLayerCount() - 1));
  ResumeUpdate();
  ImageChange(zvcsEdited);
}

void TRadudizView::MergeAllLayers(bool ViaLayerMerge) {
  if (GetLayerCount() <= 1) return;
  SettleToolsOnCurrentLayer();
  // MergeLayers settles the tools and saves its own undo step, so this path returns before the one
  // below.
  if (ViaLayerMerge) {
    MergeLayers(std::vector<Integer>{});
    return;
  }
  if (FLayerOptions.Contains(loAutoUndoChangesByCode) && ProcAutoUndo())
    SaveMergeLayersUndo();
  // Makes the core bitmap stand for layer 0, which receives the rendered result.
  SetCurrentLayer(0);
  Integer x, y, w, h;
  // The position has to be measured while all layers still exist; it becomes that of the remaining
  // layer.
  GetLayersRect(false, false, x, y, w, h);
  auto rendered = std::make_unique<TZVBitmap>(FCoreBitmap->GetWidth(), FCoreBitmap->GetHeight(), zv24RGB);
  // A 24-bit bitmap holds no transparency, so places no layer covers show the background colour.
  rendered->Fill(double(ColorToRGB(Background())));
  RenderLayersToBitmap(rendered.get(), true);
  RemoveAllLayers(true);
  // Rendering into a separate bitmap lets the layers be removed first; this relies on layer 0 and
  // the core bitmap surviving the removal.
  FCoreBitmap->Assign(rendered.get());
  GetLayer(0)->SetPosX(x);
  GetLayer(0)->SetPosY(y);
  Update();
}
