// The view's layer stack: which layer is current (the core bitmap follows it), selecting layers
// singly, by group, with their masks and by rectangle, inserting, removing and reordering them,
// the layer notifications, the undo entries of these operations, hit tests and measures.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "radudizproc_undo.h"
#include "radudizview.h"
#include "zvgeometry.h"
#include "zvrichedit.h"

namespace {

// Which events reach OnLayerNotify, and what the view does after each (0 nothing, 1 the image
// change with source 3, 2 the listeners with kind 3).
struct TLayerEventRule {
  // Gates OnLayerNotify alone: FireLayerNotify passes each event to OnLayerNotifyEx whatever this
  // flag says, so zvlBeginMoving or zvlRemoved reach only the second handler.
  bool ToOnLayerNotify;
  Byte Afterwards;
};
// Indexed directly by the event's value, so the rows must stand in the order of the enum. The
// assertion after the table checks the number of rows, not their order: a new event needs its row
// at the matching place.
constexpr TLayerEventRule kLayerEventRules[] = {
    {true, 2},   // zvlSelected
    {true, 1},   // zvlMoved
    {true, 1},   // zvlResized
    {true, 0},   // zvlMoving
    {true, 0},   // zvlResizing
    {true, 0},   // zvlRotating
    {true, 1},   // zvlRotated
    {false, 0},  // zvlBeginResizing
    {false, 0},  // zvlBeginRotating
    {false, 0},  // zvlBeginMoving
    {true, 2},   // zvlDeselected
    {true, 1},   // zvlEdited
    {false, 0},  // zvlBeginCreating
    {true, 0},   // zvlCreating
    {true, 1},   // zvlCreated
    {true, 1},   // zvlAction
    {true, 0},   // zvlLeftClicked
    {true, 0},   // zvlRightClicked
    {true, 0},   // zvlDblClicked
    {true, 0},   // zvlMouseOver
    {true, 0},   // zvlEditedPoints
    {true, 0},   // zvlAddedPoint
    {true, 0},   // zvlMovedPoint
    {true, 1},   // zvlArranged
    {false, 0},  // zvlBeforeRemove
    {false, 1},  // zvlRemoved
    {true, 1},   // zvlEditedProps
    {true, 0},   // zvlTextEditorClick
    {true, 0},   // zvlTextEditorChange
};
static_assert(std::size(kLayerEventRules) == kZVLayerEventCount);

// The undo caption word and operation code of inserting each layer kind.
struct TInsertUndo {
  TZVWordId Word;
  Integer Code;
};
// Indexed by the layer kind, not by word or code, which is why word 292 stands before 291.
// InsertLayer tests the kind against zvlkAngle before it reads a row.
constexpr TInsertUndo kInsertUndo[] = {
    {287, 114},  // image
    {288, 115},  // shape
    {289, 116},  // line
    {290, 117},  // polyline
    {292, 118},  // text
    {291, 132},  // angle
};
static_assert(std::size(kInsertUndo) == size_t(zvlkAngle) + 1);

constexpr TZVWordId kWordRemoveLayer = 270, kWordArrangeLayers = 271;
constexpr Integer kOpRemoveLayer = 122, kOpArrangeLayers = 124;

// The kinds whose single points can be hit in FindLayerPointAt. A null layer counts as none of
// them.
bool IsPointKind(const TZVLayer* L) {
  return L && (L->Kind() == zvlkLine || L->Kind() == zvlkPolyline || L->Kind() == zvlkAngle);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// List primitives

std::unique_ptr<TZVLayer> TRadudizView::TakeLayer(Integer Index) {
  // The index must be valid, since nothing checks it here. Layers above it drop by one place, and
  // neither FCurrentLayer nor FCoreBitmap is adjusted: callers do that, or set FCurrentLayer to -1
  // and choose the current layer again.
  std::unique_ptr<TZVLayer> l = std::move(FLayers[size_t(Index)]);
  FLayers.erase(FLayers.begin() + Index);
  return l;
}

// An index past the end appends and a negative one inserts at the bottom. As with TakeLayer,
// FCurrentLayer is left alone although the layers from Index on move up by one.
void TRadudizView::PutLayer(Integer Index, std::unique_ptr<TZVLayer> Layer) {
  Layer->SetOwner(this);
  FLayers.insert(FLayers.begin() + std::clamp<Integer>(Index, 0, GetLayerCount()), std::move(Layer));
}

// Does nothing when the current layer is no image or there is none; the view then keeps the bitmap
// it had, which ChangeCurrentLayer takes from layer 0 for such layers.
void TRadudizView::SyncCoreBitmapToLayer() {
  // The image layer owns its bitmap: the pointer the view holds follows it, so it never names
  // a bitmap that nothing owns.
  if (auto* image = ImageLayer(FCurrentLayer)) FCoreBitmap = image->Bitmap();
}

// ---------------------------------------------------------------------------------------------
// Queries

Integer TRadudizView::GetImageWidth() {
  // For a current image layer the answer is the width of its pixels, not of the layer's box. Other
  // kinds have only the box, and without a current layer the result is 0.
  if (FCurrentIsImage && FCoreBitmap) return FCoreBitmap->GetWidth();
  TZVLayer* l = GetCurrentLayer();
  return l ? l->Width() : 0;
}

Integer TRadudizView::GetImageHeight() {
  if (FCurrentIsImage && FCoreBitmap) return FCoreBitmap->GetHeight();
  TZVLayer* l = GetCurrentLayer();
  return l ? l->Height() : 0;
}

// With multi-selection the Selected flags are counted, whichever layer is current. Without it the
// flags are ignored and the current layer is the selection, so the result is 0 or 1; a current
// background counts only when it is asked for.
Integer TRadudizView::CountSelectedLayers(bool IncludeBackground) {
  if (IsMultiSelectEnabled()) {
    Integer n = 0;
    for (Integer i = IncludeBackground ? 0 : 1; i < GetLayerCount(); ++i)
      if (GetLayer(i)->Selected()) ++n;
    return n;
  }
  if (IncludeBackground) return GetCurrentLayer() ? 1 : 0;
  return FCurrentLayer > 0 ? 1 : 0;
}

Integer TRadudizView::GetLayersWidth() {
  Integer x, y, w, h;
  GetLayersRect(false, false, x, y, w, h);
  return w;
}

Integer TRadudizView::GetLayersHeight() {
  Integer x, y, w, h;
  GetLayersRect(false, false, x, y, w, h);
  return h;
}

// Builds the union of the layer boxes in picture pixels. With a background of 100 by 80 at 0,0 and
// a layer 50 wide at x 90, right becomes 140 and W 140; if that layer is cropped, its right edge
// is cut to 100 and W is 100. All results are 0 when there are no layers.
void TRadudizView::GetLayersRect(bool SelectedOnly, bool LeaveOutBackground, Integer& X, Integer& Y, Integer& W,
                                 Integer& H) {
  constexpr Int64 kMax = std::numeric_limits<Integer>::max();
  // Sums are made in 64 bits so that position plus size cannot overflow. Left and top start at the
  // largest value, which also serves below as the mark that no layer was taken in.
  Int64 left = kMax, top = kMax, right = 0, bottom = 0;
  X = Y = W = H = 0;
  TZVLayer* l0 = GetLayer(0);
  if (!l0) return;
  const Int64 l0x = l0->PosX(), l0y = l0->PosY(), l0r = l0x + l0->Width(), l0b = l0y + l0->Height();
  if (!LeaveOutBackground && (!SelectedOnly || l0->IsSelected())) {
    left = l0x, top = l0y, right = l0r, bottom = l0b;
  }
  for (Integer i = 1; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    // The layer still being created is left out, so its unfinished box does not stretch the
    // result.
    if ((SelectedOnly && !l->IsSelected()) || l == FCreatingLayer) continue;
    Int64 x1 = l->PosX(), y1 = l->PosY(), x2 = x1 + l->Width(), y2 = y1 + l->Height();
    if (CropLayersToBackgroundFlag || l->Cropped()) {
      x1 = std::max(x1, l0x), y1 = std::max(y1, l0y), x2 = std::min(x2, l0r), y2 = std::min(y2, l0b);
    }
    left = std::min(left, x1), top = std::min(top, y1), right = std::max(right, x2), bottom = std::max(bottom, y2);
  }
  // A union that does not reach past 0 keeps width or height 0.
  if (left != kMax) {
    X = Integer(left);
    // A cropped layer wholly beside the background gets crossed edges: with a background from 0 to
    // 100 and a layer from 150 to 200, x1 is 150 and x2 is 100. If it is the only one taken in,
    // the difference is -50 and the clamp makes it 0.
    if (right > 0) W = Integer(std::clamp<Int64>(right - left, 0, kMax));
  }
  if (top != kMax) {
    Y = Integer(top);
    if (bottom > 0) H = Integer(std::clamp<Int64>(bottom - top, 0, kMax));
  }
}

void TRadudizView::UpdateCanvasRect() {
  // A size changed through the legacy TBitmap reaches the core bitmap first.
  if (FLegacyBitmap && FCoreBitmap) FCoreBitmap->SyncFromTBitmap();
  SyncCoreBitmapToLayer();
  // In a centred view the canvas keeps its present rectangle while a layer is being transformed;
  // it follows the layers at the first call after that.
  if (Center() && IsTransformingLayer()) return;
  if (FLayerOptions.Contains(loDynamicCanvas)) {
    Integer x, y, w, h;
    GetLayersRect(false, false, x, y, w, h);
    FCanvasRect = TRect{x, y, w, h};
  } else if (TZVLayer* l0 = GetLayer(0)) {
    FCanvasRect = TRect{0, 0, l0->Width(), l0->Height()};
  }
}

// Searches from the top of the stack down, so of overlapping layers the uppermost visible one is
// found. Layers that are not selectable are passed over only if both SelectableOnly and
// RespectSelectable are set. The result is -1 when nothing is hit.
Integer TRadudizView::FindLayerAt(Integer X, Integer Y, bool SelectableOnly) {
  const bool boxOnly = FSelectionOptions.Contains(zvsoSelectTranspLayers);
  for (Integer i = GetLayerCount() - 1; i >= 0; --i) {
    TZVLayer* l = GetLayer(i);
    if (!l->Visible() || (SelectableOnly && RespectSelectable && !l->Selectable())) continue;
    if (l->HitTest(X, Y, boxOnly, 2)) return i;
  }
  return -1;
}

bool TRadudizView::IsLayerHit(Integer X, Integer Y, Integer Tolerance, Integer Index) {
  TZVLayer* l = GetLayer(Index);
  return l && l->Visible() && l->HitTest(X, Y, true, Tolerance);
}

// Index chooses where to look: -2 is the current layer, -1 goes through all layers from the top,
// and another value names one layer. Within a layer its points come before its segments and those
// before its body, but a body hit on an upper layer still wins over a point of a lower one. All
// three results stay -1 when nothing is hit.
void TRadudizView::FindLayerPointAt(Integer X, Integer Y, bool WantSegments, bool WantBody, Integer Index,
                                    Integer& LayerIndex, Integer& PointIndex, Integer& SegmentIndex) {
  LayerIndex = PointIndex = SegmentIndex = -1;
  // Reach around a point, to each side: a grip size of 8 gives 6, so the pointer hits from 6
  // pixels left of the point to 6 pixels right of it.
  const Integer t = Integer(Round(LayersGripSize * 3 / 4.0));
  auto test = [&](Integer i) {
    TZVLayer* l = GetLayer(i);
    if (!l || l->Locked() || !IsPointKind(l) || !l->Visible()) return false;
    // The drawn points are in the layer's own pixels: test their client places.
    const Integer count = l->GetEditPointCount();
    if (count < 1) return false;
    const TRect& r = l->ClientRect();
    // Cheap refusal before the client places of the points are worked out. It bounds the segment
    // and body tests too.
    if (X < r.Left - t || X > r.Right + t || Y < r.Top - t || Y > r.Bottom + t) return false;
    std::vector<TPoint> pts(static_cast<size_t>(count));
    for (Integer p = 0; p < count; ++p) pts[size_t(p)] = l->GetEditPointClientPos(p);
    // Where points lie on top of each other, the one with the lowest index is taken.
    for (Integer p = 0; p < count; ++p) {
      const Integer px = pts[size_t(p)].X, py = pts[size_t(p)].Y;
      if (X >= px - t && X <= px + t && Y >= py - t && Y <= py + t) {
        LayerIndex = i;
        PointIndex = p;
        return true;
      }
    }
    if (WantSegments) {
      const bool closed = l->Kind() == zvlkPolyline && static_cast<TZVPolylineLayer*>(l)->PolylineClosed();
      const double limit = l->BorderWidth() + 1.5;
      // The reach grows with the line: a border width of 2 gives a limit of 3.5 client pixels, and
      // a distance of exactly 3.5 is already a miss.
      auto near = [&](Integer a, Integer b) {
        return double(DistancePointToSegment(X, Y, pts[size_t(a)].X, pts[size_t(a)].Y, pts[size_t(b)].X,
                                             pts[size_t(b)].Y)) < limit;
      };
      const Integer last = count - 1;
      // Segment j joins points j and j + 1, and the closing segment of a closed polyline has the
      // index of the last point: with 4 points it is segment 3, from point 3 back to point 0. It
      // is tried right after segment 0 misses, so near a shared corner it wins over segments 1 and
      // up. The closing segment needs at least three points, and a single point has no segments at
      // all.
      for (Integer j = 0; j < last; ++j) {
        if (near(j, j + 1)) {
          SegmentIndex = j;
        } else if (closed && last > 1 && near(last, 0)) {
          SegmentIndex = last;
        } else {
          continue;
        }
        LayerIndex = i;
        return true;
      }
    }
    // A body hit sets only LayerIndex; PointIndex and SegmentIndex left at -1 are how the caller
    // tells it from the other hits.
    if (WantBody && IsLayerHit(X, Y, 0, i)) {
      LayerIndex = i;
      return true;
    }
    return false;
  };
  if (Index == -2) {
    test(FCurrentLayer);
  } else if (Index == -1) {
    for (Integer i = GetLayerCount() - 1; i >= 0; --i)
      if (test(i)) return;
  } else {
    test(Index);
  }
}

// ---------------------------------------------------------------------------------------------
// Current layer and selection

void TRadudizView::SetLayerOptions(TZVLayerOptions Value) {
  const TZVLayerOptions old = FLayerOptions;
  FLayerOptions = Value;
  // Without multi-selection the current layer alone is the selection, so flags left over would
  // come back to life when the option is set again. This branch also redraws, which covers a
  // change of loDynamicCanvas made in the same call.
  if (old.Contains(loAllowMultiSelect) && !Value.Contains(loAllowMultiSelect)) {
    for (auto& l : FLayers) l->SetSelectedFlag(false);
    Update();
    if (OnLayerSelectionChange) OnLayerSelectionChange(this);
  } else if (old.Contains(loDynamicCanvas) != Value.Contains(loDynamicCanvas)) {
    Update();
  }
}

// Makes a layer current and, with multi-selection, selected. The result tells whether the current
// layer or a flag changed; an index out of range changes no current layer, but can still deselect
// the others. Callers whose list has just been rearranged set FCurrentLayer to -1 first, which
// forces the full switch even to the same index and skips settling tools and carrying the
// selection.
bool TRadudizView::ChangeCurrentLayer(Integer Index, const TZVLayerSelectOptions& Options) {
  const bool Notify = Options.Notify;
  bool changed = false;
  // What a tool holds for the present layer stays on it.
  if (FCurrentLayer >= 0 && FCurrentLayer < GetLayerCount() && Index >= 0 && Index < GetLayerCount() &&
      Index != FCurrentLayer) {
    SettleToolsOnCurrentLayer(false);
    // A selection grip dragged now works from the present layer's box; the selection moves into
    // the next layer's coordinates as a mask alone, which that grip would rebuild into nothing at
    // the release. The grip drag ends here and the selection stays as it stands.
    if (ActiveSelectionGrip != TZVGrip::zvNone) {
      ActiveSelectionGrip = TZVGrip::zvNone;
      SelectionMoveState = -1;
    }
  }
  const bool multi = IsMultiSelectEnabled();
  // The others are compared with the index asked for, before the search below may settle on a
  // lower layer.
  if (Options.DeselectOthers && multi) {
    for (Integer i = 0; i < GetLayerCount(); ++i) {
      TZVLayer* l = GetLayer(i);
      if (i == Index || !l->Selected()) continue;
      l->SetSelectedFlag(false);
      if (Notify) NotifyLayerEvent(i, zvlDeselected);
      changed = true;
    }
  }
  if (Index >= 0 && Index < GetLayerCount() && Index != FCurrentLayer) {
    bool pushed = false;
    if (FCurrentLayer >= 0 && FCurrentLayer < GetLayerCount()) {
      SyncCoreBitmapToLayer();
      // The selection is pushed while the old layer and its bitmap are still current, and popped
      // once the new ones are in place. Both halves depend on that order.
      if (SelectionExists()) {
        PushSelection();
        pushed = true;
      }
    }
    // A layer that may not be selected hands the role to the nearest selectable one below.
    for (;;) {
      // Ends at layer 0 at the latest, which is accepted even when it is not selectable. If 5 is
      // asked for and 5 and 4 are not selectable, 3 becomes current; Index is then 3 as well, so
      // the selection flag below goes to the layer that was really taken.
      FCurrentLayer = Index;
      if (GetLayer(Index)->Selectable() || Index == 0 || !RespectSelectable) break;
      --Index;
    }
    auto* image = ImageLayer(FCurrentLayer);
    FCurrentIsImage = image != nullptr;
    // A layer without pixels of its own works with the background's bitmap. The pointer is null
    // only if layer 0 is no image layer or has no bitmap.
    FCoreBitmap = image ? image->Bitmap() : ImageLayer(0) ? ImageLayer(0)->Bitmap() : nullptr;
    FLegacyBitmap = FCoreBitmap && FCoreBitmap->Location() == zvTBitmap ? FCoreBitmap->GetTBitmap() : nullptr;
    if (pushed) PopSelection(true, 2);
    // Sent only after FCoreBitmap, FLegacyBitmap and the selection belong to the new layer, so a
    // listener that reads them gets the new state.
    NotifyListeners(zvlkBitmapReplaced);
    changed = true;
  }
  // The layer brings its group and its mask along. zvlSelected for the layer itself is not sent at
  // this point, except through its group, so callers that want it send it after this call.
  if (multi && Index >= 0 && Index < GetLayerCount() && !GetLayer(Index)->Selected()) {
    TZVLayer* l = GetLayer(Index);
    l->SetSelectedFlag(true);
    SetLayerGroupSelected(l->GroupIndex(), true, Notify);
    SelectMaskOfLayer(Index, true, Notify);
    changed = true;
  }
  if (changed && Options.Update) {
    // With delayed drawing a notifying change only starts the count and the redraw is left for
    // later; otherwise the view is updated at once.
    if (Notify && LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
    else this->Update();
  }
  if (changed && OnLayerSelectionChange) OnLayerSelectionChange(this);
  return changed;
}

void TRadudizView::SetCurrentLayer(Integer Index) { ChangeCurrentLayer(Index, {.Update = true}); }

void TRadudizView::SetLayerGroupSelected(Integer GroupIndex, bool Select, bool Notify) {
  // Group 0 means no group. Without this test, selecting one ungrouped layer would select all
  // ungrouped ones.
  if (GroupIndex == 0) return;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    // Covers each layer of the group, the one that started the change included, and sends the
    // event even to layers whose flag already had this value.
    if (l->GroupIndex() != GroupIndex) continue;
    l->SetSelectedFlag(Select);
    SelectMaskOfLayer(i, Select, Notify);
    if (Notify) NotifyLayerEvent(i, Select ? zvlSelected : zvlDeselected);
  }
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// What a layer's group index change asks: its group follows its selection.
void TRadudizView::SetLayerGroupSelected(Integer GroupIndex, bool Select) {
  SetLayerGroupSelected(GroupIndex, Select, false);
}

// A mask is the layer directly above the one it belongs to, hence Index + 1. The mask is touched
// only if its flag differs, but with loAutoSelectMask set the selection handler runs in either
// case, so it can run several times during one group change.
void TRadudizView::SelectMaskOfLayer(Integer Index, bool Select, bool Notify) {
  if (!FLayerOptions.Contains(loAutoSelectMask)) return;
  TZVLayer* mask = GetLayer(Index + 1);
  // The test of Index matters for -1: Index + 1 would then be 0, the background.
  if (Index >= 0 && mask && mask->IsMask() && mask->Selected() != Select) {
    mask->SetSelectedFlag(Select);
    if (Notify) NotifyLayerEvent(Index + 1, Select ? zvlSelected : zvlDeselected);
  }
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// The event must be below kZVLayerEventCount, as it indexes the table unchecked; NotifyLayerEvent
// makes sure of that.
void TRadudizView::FireLayerNotify(Integer Index, TZVLayerEvent Event) {
  const TLayerEventRule& rule = kLayerEventRules[Event];
  // Inside the mouse handlers the user's selection base is in force for the handler.
  const TZVSelectionBase keep = FSelectionBase;
  if (FInMouseHandler) FSelectionBase = FUserSelectionBase;
  if (rule.ToOnLayerNotify && OnLayerNotify) OnLayerNotify(this, Index, Event);
  if (OnLayerNotifyEx) OnLayerNotifyEx(this, Index, Event);
  // Puts back the view's own selection base, so a base that a handler sets does not outlast the
  // call.
  FSelectionBase = keep;
}

void TRadudizView::NotifyLayerEvent(Integer Index, TZVLayerEvent Event) {
  if (Event >= kZVLayerEventCount) return;
  // A pointer event without a layer is dropped. The range relies on the enum keeping the four
  // click and hover events side by side. Other events pass with a negative index: TakeOutLayers
  // can send zvlBeforeRemove with -2.
  if (Event >= zvlLeftClicked && Event <= zvlMouseOver && Index < 0) return;
  FireLayerNotify(Index, Event);
  // The handlers run before the view's own reaction. zvlMoving, for example, ends with the
  // handlers, while zvlMoved goes on to an image change.
  switch (kLayerEventRules[Event].Afterwards) {
    case 1: ImageChange(zvcsLayersChanged); break;
    case 2: NotifyListeners(zvlkLayerSelectionChanged); break;
    default: break;
  }
}

void TRadudizView::SelectAllLayers(bool IncludeLocked) {
  if (!IsMultiSelectEnabled()) return;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    // The background is taken out of the selection rather than left as it was. Locked layers that
    // are not to be included keep whatever flag they have.
    if (i == 0) l->SetSelectedFlag(false);
    else if (IncludeLocked || !l->Locked()) l->SetSelectedFlag(true);
  }
  Update();
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

void TRadudizView::DeselectAllLayers() {
  // Only the flags are cleared: the current layer stays current, so it still counts as selected
  // wherever the code falls back on FCurrentLayer.
  for (auto& l : FLayers) l->SetSelectedFlag(false);
  Update();
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// Compares in client coordinates, because ClientRect is the layer's place on screen. The corners
// may come in any order, as from a drag up or to the left.
void TRadudizView::SelectLayersInRect(TRect Rect) {
  if (Rect.Left > Rect.Right) std::swap(Rect.Left, Rect.Right);
  if (Rect.Top > Rect.Bottom) std::swap(Rect.Top, Rect.Bottom);
  Integer lastWanted = -1;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    const TRect& c = l->ClientRect();
    // Overlap is a shared interior: touching edges do not count.
    const bool wanted = (l->Selectable() || !RespectSelectable) && l->Visible() && Rect.Left < c.Right &&
                        Rect.Right > c.Left && Rect.Top < c.Bottom && Rect.Bottom > c.Top;
    if (wanted) lastWanted = i;
    // Only layers whose state really changes are set and reported, so repeating the same rectangle
    // sends no events from this loop.
    if (wanted != l->IsSelected()) {
      l->SetSelected(wanted);
      NotifyLayerEvent(i, wanted ? zvlSelected : zvlDeselected);
    }
  }
  TZVLayer* current = GetCurrentLayer();
  // The uppermost layer in the rectangle becomes current only if the present one did not end up
  // selected. An empty rectangle leaves the current layer as it is.
  if (lastWanted >= 0 && !(current && current->IsSelected())) {
    ChangeCurrentLayer(lastWanted, {.Notify = true});
    NotifyLayerEvent(lastWanted, zvlSelected);
  }
  Update();
}

// Index goes in and out. On return it holds the layer found, or -1 when nothing could be selected
// or when the layer was deselected. An index out of range comes back unchanged and selects
// nothing.
void TRadudizView::SelectLayerAt(Integer& Index, bool KeepOthers) {
  const Integer count = GetLayerCount();
  if (Index == -9997 || Index == -9998) {
    const Integer step = Index == -9997 ? -1 : 1;
    Integer i = FCurrentLayer;
    Index = -1;
    // -9997 steps down from the current layer and -9998 steps up, both wrapping round: with 4
    // layers and 0 current, a step down gives -1, which becomes 3. The current layer itself is
    // tried last, after count steps, and if none is visible and selectable Index stays -1.
    for (Integer n = 0; n < count; ++n) {
      i += step;
      if (i < 0) i = count - 1;
      if (i >= count) i = 0;
      TZVLayer* l = GetLayer(i);
      if (l && l->Visible() && l->Selectable()) {
        Index = i;
        break;
      }
    }
  }
  if (Index < 0 || Index >= count) return;
  if (ForcedModifiers & (1 << 5)) KeepOthers = true;
  TZVLayer* l = GetLayer(Index);
  // Keeping the others turns a selected layer into a toggle: it loses its flag together with its
  // group and mask. FCurrentLayer does not change.
  if (IsMultiSelectEnabled() && l->Selected() && KeepOthers) {
    l->SetSelectedFlag(false);
    NotifyLayerEvent(Index, zvlDeselected);
    SetLayerGroupSelected(l->GroupIndex(), false, true);
    SelectMaskOfLayer(Index, false, true);
    Index = -1;
    Update();
  } else {
    // Choosing a layer that is already selected leaves the other selected layers as they are; only
    // an unselected one clears them. The event names FCurrentLayer and not Index, as the switch
    // may have settled on a lower, selectable layer.
    if (ChangeCurrentLayer(Index, {.Notify = true, .DeselectOthers = !(KeepOthers || l->Selected())}))
      NotifyLayerEvent(FCurrentLayer, zvlSelected);
    Update();
  }
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// ---------------------------------------------------------------------------------------------
// Undo

bool TRadudizView::ProcAutoUndo() { return GetProcComponent()->AutoUndo(); }

// Has to run before the list is changed, because the entry keeps the layers as they stand now. It
// does not ask ProcAutoUndo; callers test that first.
void TRadudizView::SaveLayerUndo(TZVWordId Caption, Integer Operation) {
  GetProcComponent()->SaveUndoCaptioned(UndoCaption(Caption), zvuObjectsAndLayers, true, Operation);
}

void TRadudizView::SaveRemoveLayerUndo() { SaveLayerUndo(kWordRemoveLayer, kOpRemoveLayer); }

// ---------------------------------------------------------------------------------------------
// Adding layers

Integer TRadudizView::InsertLayer(Integer Index, TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width,
                                  Integer Height, TZVBitmap* Bitmap, const TZVLayerInsertOptions& Options) {
  const bool CopyBitmap = Options.CopyBitmap, Undo = Options.Undo, ApplyDefaults = Options.ApplyDefaults,
             Select = Options.Select;
  if (Select) SettleToolsOnCurrentLayer();
  SyncCoreBitmapToLayer();
  // Tested before the kind indexes kInsertUndo. A kind beyond the last one makes no undo entry and
  // ends in the exception below, before the list is touched.
  const bool validKind = Integer(Kind) <= Integer(zvlkAngle);  // the kind is unsigned
  // 0 tells the caller that no entry was held, as when undo is off.
  if (Options.HeldUndo) *Options.HeldUndo = 0;
  if (Undo && validKind && ProcAutoUndo()) {
    if (Options.HeldUndo)
      *Options.HeldUndo = GetProcComponent()->HoldUndo(UndoCaption(kInsertUndo[Kind].Word), zvuObjectsAndLayers, true,
                                                       kInsertUndo[Kind].Code);
    else SaveLayerUndo(kInsertUndo[Kind].Word, kInsertUndo[Kind].Code);
  }
  Integer target = Index;
  // Inserting at a mask's place would part it from its layer, so the new layer goes below both.
  // With a layer at 1 and its mask at 2, asking for 2 inserts at 1 and the pair moves to 2 and 3.
  if (TZVLayer* at = GetLayer(Index); at && at->IsMask()) target = Index - 1;
  // The bottom place is kept for image layers; in an empty list the clamp below still brings 1
  // back to 0.
  if (target <= 0 && Kind != zvlkImage) target = 1;
  target = std::clamp<Integer>(target, 0, GetLayerCount());

  std::unique_ptr<TZVLayer> layer;
  if (Kind == zvlkImage) {
    std::unique_ptr<TZVBitmap> bmp;
    if (Bitmap && CopyBitmap) {
      bmp = TZVBitmap::CreateFrom(Bitmap);
    } else if (Bitmap) {
      // Without CopyBitmap the new layer takes over the caller's bitmap, which the caller must
      // then not free. For kinds other than image the Bitmap argument is not used and stays with
      // the caller.
      bmp.reset(Bitmap);
    } else {
      // The size comes from the arguments if both are positive, else from the current image along
      // with its pixel format, else from the box of the current layer.
      if (Width > 0 && Height > 0) {
        bmp = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
      } else if (FCurrentIsImage && FCoreBitmap) {
        bmp = std::make_unique<TZVBitmap>(FCoreBitmap->GetWidth(), FCoreBitmap->GetHeight(),
                                          FCoreBitmap->GetPixelFormat());
      } else {
        bmp = std::make_unique<TZVBitmap>(GetImageWidth(), GetImageHeight(), zv24RGB);
      }
      bmp->Fill(double(ColorToRGB(Background())));
      bmp->RemoveAlphaChannel(false, Background());
    }
    layer = std::make_unique<TZVImageLayer>(this, bmp.release(), true);
  } else if (validKind) {
    layer = CreateLayerOfKind(Kind, this);
  } else {
    throw Exception("Layer insertion error - Invalid Type: " + std::to_string(Integer(Kind)));
  }
  // The plain pointer is kept because the owning one is moved into the list on the next line.
  TZVLayer* l = layer.get();
  PutLayer(target, std::move(layer));
  // A size of 0 or less means not given, and the layer keeps the size it was created with.
  if (Width > 0) l->SetWidth(Width);
  if (Height > 0) l->SetHeight(Height);

  // -1 in either coordinate asks for automatic placing, so a layer cannot be put at exactly -1
  // through this call.
  if (PosX != -1 && PosY != -1) {
    l->SetPosX(PosX);
    l->SetPosY(PosY);
  } else {
    // Cascaded, so that layers added one after another do not hide each other.
    const double visibleW = GetDrawWidth() / (FZoomX / 100), visibleH = GetDrawHeight() / (FZoomY / 100);
    // The 90 is the first offset of 40 plus a margin of 50, so a layer that passes has room at
    // least at 40. With 400 visible picture pixels each way and layers of 100, the offsets run 40,
    // 80 and so on to 240; 280 would need 430, so the next one starts at 40 again. Larger layers
    // keep the position they were created with.
    if (!(l->Width() + 90 >= visibleW || l->Height() + 90 >= visibleH)) {
      FNextLayerOffset += 40;
      if (l->Width() + FNextLayerOffset + 50 > visibleW || l->Height() + FNextLayerOffset + 50 > visibleH)
        FNextLayerOffset = 40;
      l->SetPosX(FNextLayerOffset);
      l->SetPosY(FNextLayerOffset);
    }
  }
  if (ApplyDefaults && FLayerDefaults) l->SetProperties(FLayerDefaults.get());

  const Integer previous = FCurrentLayer;
  // The old index may name another layer now. -1 makes ChangeCurrentLayer go through the whole
  // switch, even where the number is the same: with layer 2 current and an insertion at 1 without
  // Select, layer 3 is made current again.
  FCurrentLayer = -1;
  const Integer newIndex = target;
  // The previous current layer moved up by one when the new layer went in below it.
  const Integer previousNow = previous >= newIndex ? previous + 1 : previous;
  ChangeCurrentLayer(Select ? newIndex : previousNow, {.Update = true, .DeselectOthers = true});
  // The place really used, which differs from Index when a mask, the bottom place or the clamp
  // moved it.
  return newIndex;
}

Integer TRadudizView::AppendLayer(TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height,
                                  TZVBitmap* Bitmap, const TZVLayerInsertOptions& Options) {
  return InsertLayer(GetLayerCount(), Kind, PosX, PosY, Width, Height, Bitmap, Options);
}

Integer TRadudizView::InsertNewLayer(Integer Index, TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width,
                                     Integer Height) {
  // Both have to agree: the view's option for changes made by code and the processing component's
  // own AutoUndo.
  const bool undo = FLayerOptions.Contains(loAutoUndoChangesByCode) && ProcAutoUndo();
  const Integer result =
      InsertLayer(Index, Kind, PosX, PosY, Width, Height, nullptr, {.Undo = undo, .ApplyDefaults = true, .Select = true});
  if (OnNewLayer) OnNewLayer(this, Index, GetCurrentLayer() ? GetCurrentLayer()->Kind() : Kind);
  ImageChange(zvcsLayersChanged);
  return result;
}

Integer TRadudizView::AddNewLayer(TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height) {
  CancelModeTools();
  // Read after the tools are cancelled, so whatever that does to the list is already counted.
  // Appending puts the new layer at exactly this index, which is why count can be returned.
  const Integer count = GetLayerCount();
  InsertNewLayer(count, Kind, PosX, PosY, Width < 1 ? 0 : Width, Height < 1 ? 0 : Height);
  return count;
}

// ---------------------------------------------------------------------------------------------
// Removing layers

void TRadudizView::RemoveLayer(Integer Index, bool PassBackgroundProps) {
  RemoveLayerWithOptions(
      Index, {.Undo = FLayerOptions.Contains(loAutoUndoChangesByCode), .PassBackgroundProps = PassBackgroundProps});
}

void TRadudizView::RemoveLayerWithOptions(Integer Index, const TZVLayerRemoveOptions& Options) {
  // Not while an undo or a redo is under way: the state it restores may hold the layers.
  std::vector<TGUID> before;
  if (FProc && !FProc->Stepping())
    for (Integer i = 0; i < GetLayerCount(); ++i) before.push_back(GetLayer(i)->GUID());
  // True means an undo step covers the removal, so the image steps of the layers must stay for it.
  // Otherwise the layers that are gone are found by comparing identities, and their steps are
  // dropped.
  if (TakeOutLayers(Index, Options)) return;
  for (const TGUID& g : before) {
    bool stays = false;
    for (Integer i = 0; i < GetLayerCount() && !stays; ++i) stays = GUIDsEqual(GetLayer(i)->GUID(), g);
    // FProc cannot be null here: the list of identities is filled only when it exists.
    if (!stays) FProc->DropLayerImageSteps(g);
  }
}

// Works out, without changing anything, the lowest place a removal with the same Index would
// choose: -1 stands for all but the background and so gives 1, and -2 for the selected layers. The
// result -1 means there is nothing to remove.
Integer TRadudizView::LowestLayerToRemove(Integer Index) {
  if (Index == -1) return GetLayerCount() > 1 ? 1 : -1;
  if (Index == -2 && !IsMultiSelectEnabled()) Index = FCurrentLayer;
  if (Index != -2) return Index >= 0 && Index < GetLayerCount() ? Index : -1;
  for (Integer i = 0; i < GetLayerCount(); ++i)
    if (GetLayer(i)->Selected()) return i;
  return -1;
}

// The result tells whether an undo step covers the removal, either made here or, with
// Options.Stepped, by the caller beforehand. Index follows the same codes as LowestLayerToRemove.
bool TRadudizView::TakeOutLayers(Integer Index, const TZVLayerRemoveOptions& Options) {
  const bool Undo = Options.Undo, Notify = Options.Notify, PassBackgroundProps = Options.PassBackgroundProps,
             Relayout = Options.Relayout;
  if (Index == -1) {
    RemoveAllLayers(true);
    return Options.Stepped;
  }
  if (Index != -2 && (Index < 0 || Index >= GetLayerCount())) return false;
  // Settled before the removal's undo step keeps the layers.
  SettleToolsOnCurrentLayer();
  // Sent while the layers are still in the list, with the index as given, so a handler may receive
  // -2 for the selected layers.
  if (Notify) NotifyLayerEvent(Index, zvlBeforeRemove);
  const bool stepped = Options.Stepped || (Undo && ProcAutoUndo());
  if (stepped && !Options.Stepped) SaveRemoveLayerUndo();
  const bool multi = IsMultiSelectEnabled();
  if (Index == -2 && !multi) Index = FCurrentLayer;
  if (EditingLayer >= 0 && (Index == EditingLayer || (Index == -2 && GetLayer(EditingLayer) &&
                                                       GetLayer(EditingLayer)->Selected())))
    DeactivateTextEditor(true);
  const Integer oldCurrent = FCurrentLayer;
  SyncCoreBitmapToLayer();
  Integer removed = -1;
  bool coreFreed = false;
  // Going from the top down keeps the lower indices valid while layers are taken out, and leaves
  // the lowest removed index in removed.
  for (Integer i = GetLayerCount() - 1; i >= 0; --i) {
    if (i >= GetLayerCount()) continue;
    const bool chosen = Index == -2 ? GetLayer(i)->Selected() : i == Index;
    if (!chosen) continue;
    // A mask does not outlive its layer: it goes first, and the current index is corrected for it
    // before the layer itself is handled.
    if (TZVLayer* mask = GetLayer(i + 1); mask && mask->IsMask()) {
      LetGoOfLayer(i + 1, TakeLayer(i + 1));
      if (FCurrentLayer == i + 1 || FCurrentLayer >= GetLayerCount()) FCurrentLayer = -1;
      else if (FCurrentLayer > i + 1) --FCurrentLayer;
    }
    // The background can go only if layer 1 is an image that can take its place. Otherwise its
    // former state is kept and its picture shrinks to one pixel; removed is not set for it, as no
    // layer left the list.
    if (i == 0 && (GetLayerCount() == 1 || !ImageLayer(1))) {
      // The background stays: a layer 0 that is no image would leave the view without a core bitmap.
      if (auto* image = ImageLayer(0)) {
        KeepFormerStateOfLayer(0);
        image->ResetBitmap(0xFFFFFF, 1, 1);
      }
    } else {
      if (PassBackgroundProps && i == 0 && GetLayerCount() > 1) {
        // Layer 1 is about to take over Locked and Selectable from the background. Its own values
        // are noted first, under its identity, so PutTakenLayersBack can return them wherever the
        // layer then stands.
        if (FTakenLayers) {
          TTakenLayer t;
          t.Kind = TTakenLayer::FormerBackgroundProps;
          t.Identity = GetLayer(1)->GUID();
          t.Locked = GetLayer(1)->Locked();
          t.Selectable = GetLayer(1)->Selectable();
          FTakenLayers->push_back(std::move(t));
        }
        GetLayer(1)->SetLocked(GetLayer(0)->Locked());
        GetLayer(1)->SetSelectable(GetLayer(0)->Selectable());
      }
      std::unique_ptr<TZVLayer> gone = TakeLayer(i);
      // Must come before LetGoOfLayer, which may free the layer and the bitmap with it; the view
      // would otherwise go on holding a pointer to freed pixels.
      if (auto* image = dynamic_cast<TZVImageLayer*>(gone.get()); image && image->Bitmap() == FCoreBitmap) {
        FCoreBitmap = nullptr;
        coreFreed = true;
      }
      LetGoOfLayer(i, std::move(gone));
      // With layer 3 current, taking out layer 1 makes the index 2. If the current layer itself
      // went, -1 leaves the choice to the relayout below.
      if (FCurrentLayer == i || FCurrentLayer >= GetLayerCount()) FCurrentLayer = -1;
      else if (FCurrentLayer > i) --FCurrentLayer;
      removed = i;
    }
    if (Index != -2) break;
  }
  LayersTakenOut();
  if (Relayout) {
    // The layer that slid into the old place becomes current, or the top one if the place is gone:
    // with 4 layers and 3 current, removing 3 gives 2. If that finds nothing, layer 0 is tried.
    if (FCurrentLayer == -1) SetCurrentLayer(std::min(oldCurrent, GetLayerCount() - 1));
    if (FCurrentLayer == -1) SetCurrentLayer(0);
    else if (FCurrentLayer == 0) Update();
  }
  // The core bitmap never names a freed layer's pixels.
  if (auto* image = ImageLayer(FCurrentLayer)) FCoreBitmap = image->Bitmap();
  else if (FCurrentLayer < 0 || !FCoreBitmap) FCoreBitmap = ImageLayer(0) ? ImageLayer(0)->Bitmap() : nullptr;
  // Nor does the processing or input/output component's working bitmap: they read it again on
  // this change, which the image change below skips while a layer tool is drawing.
  if (coreFreed) NotifyListeners(zvlkImageChanged);
  // The points tool holds the layer it is making by its place: it finds it again, or lets go.
  if (TZVLayerPointsInteraction* lp = LayerPointsTool(); lp && lp->Enabled) lp->LayersRemoved();
  if (Relayout) {
    // Either way an image change follows, since the rule for zvlRemoved makes one as well. The
    // event carries the lowest index removed.
    if (Notify && removed >= 0) NotifyLayerEvent(removed, zvlRemoved);
    else ImageChange(zvcsLayersChanged);
  }
  return stepped;
}

// Takes out everything above layer 0. Reset also returns the background to its defaults, locked
// and filled with the background colour; without it the background stays as it is.
void TRadudizView::RemoveAllLayers(bool Reset) {
  SettleToolsOnCurrentLayer();
  SyncCoreBitmapToLayer();
  while (GetLayerCount() > 1) {
    const Integer top = GetLayerCount() - 1;
    LetGoOfLayer(top, TakeLayer(top));
  }
  LayersTakenOut();
  FCurrentLayer = -1;
  if (auto* image = ImageLayer(0)) FCoreBitmap = image->Bitmap();
  // As for one removal: the points tool lets go of a layer that went.
  if (TZVLayerPointsInteraction* lp = LayerPointsTool(); lp && lp->Enabled) lp->LayersRemoved();
  SetCurrentLayer(0);
  if (!Reset) return;
  // Copied before the defaults and the fill overwrite it. The fill comes after SetCurrentLayer(0),
  // so the core bitmap is the background's by then.
  KeepFormerStateOfLayer(0);
  TZVLayer* l0 = GetLayer(0);
  l0->SetDefaults();
  l0->SetVisibleBox(false);
  l0->SetLocked(true);
  FillWithBackground();
}

void TRadudizView::LetGoOfLayer(Integer Index, std::unique_ptr<TZVLayer> Layer) {
  // Ownership ends here: while no operation collects taken layers, the layer is freed on return.
  // Otherwise it lives on in FTakenLayers for PutTakenLayersBack.
  if (!FTakenLayers || !Layer) return;
  TTakenLayer t;
  t.Index = Index;
  t.Identity = Layer->GUID();
  t.Layer = std::move(Layer);
  // The identity of the layer underneath is noted beside the index, because the index may no
  // longer fit when the layer comes back.
  if (const TZVLayer* below = GetLayer(Index - 1)) t.HasBelow = true, t.Below = below->GUID();
  FTakenLayers->push_back(std::move(t));
}

// Unlike LetGoOfLayer, this serves an image layer that stays in the list but is about to be
// overwritten, so a full copy is stored. It does nothing for other kinds or while nothing is being
// collected.
void TRadudizView::KeepFormerStateOfLayer(Integer Index) {
  TZVImageLayer* image = ImageLayer(Index);
  if (!FTakenLayers || !image) return;
  SyncCoreBitmapToLayer();
  auto copy = std::make_unique<TZVImageLayer>(this);
  copy->Assign(image);
  copy->SetGUID(image->GUID());
  copy->SetTag(image->Tag());
  // The length is set before the bytes are copied, as it makes the room they go into.
  copy->SetUserDataLen(image->UserDataLen());
  if (image->UserDataLen() > 0) std::memcpy(copy->UserData(), image->UserData(), size_t(image->UserDataLen()));
  TTakenLayer t;
  t.Kind = TTakenLayer::FormerState;
  t.Index = Index;
  t.Identity = image->GUID();
  t.Layer = std::move(copy);
  FTakenLayers->push_back(std::move(t));
}

namespace {
// What a layer holds, as a number: its box, and its picture with the alpha plane.
uint64_t ContentKey(TZVLayer* L) {
  // A 64-bit FNV-1a hash: each byte is mixed in by an exclusive or and then a multiplication, so
  // the order of the bytes counts. Equal keys are taken as equal content.
  uint64_t h = 14695981039346656037ull;
  const auto add = [&](const void* P, size_t N) {
    for (const Byte* b = static_cast<const Byte*>(P); N-- > 0; ++b) h = (h ^ *b) * 1099511628211ull;
  };
  const double box[4] = {L->PosXD(), L->PosYD(), L->WidthD(), L->HeightD()};
  add(box, sizeof box);
  if (const TZVBitmap* b = L->GetBitmap())
    for (const TZVBitmap* plane : {b, b->GetAlphaChannelOrNil()}) {
      if (!plane) continue;
      // The size goes in before the rows, so the same bytes in another shape, such as 2 by 8 and 4
      // by 4, give another key.
      const Integer size[2] = {plane->GetWidth(), plane->GetHeight()};
      add(size, sizeof size);
      for (Integer y = 0; y < plane->GetHeight(); ++y) add(plane->constScanLine(y), size_t(plane->RowLen()));
    }
  return h;
}
}  // namespace

// To be called when the operation has finished, on the list it filled. The key records how the
// operation left each overwritten layer, and PutTakenLayersBack uses it to see whether the layer
// was changed again since.
void TRadudizView::NoteWhatWasLeft(std::vector<TTakenLayer>& Taken) {
  for (TTakenLayer& t : Taken)
    if (t.Kind == TTakenLayer::FormerState)
      if (TZVLayer* l = GetLayer(LayerOfIdentity(t.Identity))) t.HasLeft = true, t.Left = ContentKey(l);
}

Integer TRadudizView::LayerOfIdentity(const TGUID& Identity) {
  for (Integer i = 0; i < GetLayerCount(); ++i)
    if (GUIDsEqual(GetLayer(i)->GUID(), Identity)) return i;
  return -1;
}

// Undoes the removals noted in Taken. It walks backwards, so what was taken last returns first and
// each layer finds the stack close to how it was when it left. Current, if given, names the layer
// to be current afterwards.
void TRadudizView::PutTakenLayersBack(std::vector<TTakenLayer>& Taken, const TGUID* Current) {
  SyncCoreBitmapToLayer();
  TZVLayer* wasCurrent = CurrentLayer();
  for (auto t = Taken.rbegin(); t != Taken.rend(); ++t) {
    const Integer at = LayerOfIdentity(t->Identity);
    if (t->Kind == TTakenLayer::FormerBackgroundProps) {
      if (at >= 0) GetLayer(at)->SetLocked(t->Locked), GetLayer(at)->SetSelectable(t->Selectable);
      continue;
    }
    if (!t->Layer) continue;
    if (t->Kind == TTakenLayer::FormerState && at >= 0) {
      // The exchange carries the view's core bitmap along; the identity stays the layer's.
      TZVLayer* l = GetLayer(at);
      // The old state returns only over a layer of the same kind that still holds what the
      // operation left there; a layer edited since keeps its newer content. Without a noted key
      // the state is put back regardless.
      if (l->Kind() == t->Layer->Kind() && (!t->HasLeft || ContentKey(l) == t->Left)) {
        l->SwapWith(t->Layer.get());
        l->SetGUID(t->Identity);
      }
      continue;
    }
    // A layer with this identity is already in the list, and a second one would make lookups by
    // identity ambiguous.
    if (at >= 0) continue;
    // A layer taken out, or the former state of one that went since: over the layer it stood on.
    Integer place = std::clamp(t->Index, 0, GetLayerCount());
    // The neighbour counts for more than the old index: a layer taken from place 3 whose neighbour
    // now stands at 4 goes to 5. The index is used only if that neighbour is gone.
    if (t->HasBelow)
      if (const Integer below = LayerOfIdentity(t->Below); below >= 0) place = below + 1;
    // Only an image layer is ever layer 0.
    if (place == 0 && t->Layer->Kind() != zvlkImage) place = std::min(1, GetLayerCount());
    PutLayer(place, std::move(t->Layer));
  }
  // Frees the replaced states that came out of the exchange, along with layers that found no use.
  Taken.clear();
  Integer current = Current ? LayerOfIdentity(*Current) : -1;
  // Without a named layer, or if it is gone, the layer that was current before is looked for by
  // its address, as its index may have moved. Layer 0 is the last resort.
  for (Integer i = 0; i < GetLayerCount() && current < 0; ++i)
    if (GetLayer(i) == wasCurrent) current = i;
  FCurrentLayer = -1;
  FCoreBitmap = ImageLayer(0) ? ImageLayer(0)->Bitmap() : nullptr;
  ChangeCurrentLayer(std::max(current, 0), {.Update = true});
  ImageChange(zvcsLayersChanged);
}

// ---------------------------------------------------------------------------------------------
// Arranging

void TRadudizView::MoveLayerInList(Integer From, Integer To, bool SwapBackgroundProps) {
  if (SwapBackgroundProps && (From == 0 || To == 0) && GetLayerCount() > 1) {
    // The layer that becomes the background and the one that stops being it exchange Locked
    // and Selectable.
    TZVLayer* a = GetLayer(0);
    TZVLayer* b = From == 0 ? GetLayer(1) : GetLayer(From);
    const bool locked = a->Locked(), selectable = a->Selectable();
    a->SetLocked(b->Locked());
    a->SetSelectable(b->Selectable());
    b->SetLocked(locked);
    b->SetSelectable(selectable);
  }
  // To counts in the list without the moved layer, so the layer ends at exactly To: in A B C D,
  // moving 1 to 2 gives A C B D. From is not checked, and FCurrentLayer must be set again by the
  // caller.
  std::unique_ptr<TZVLayer> l = TakeLayer(From);
  FLayers.insert(FLayers.begin() + std::clamp<Integer>(To, 0, GetLayerCount()), std::move(l));
}

// Index names one layer, or the selected ones with -2. NewIndex is a place or a code: -9 the
// bottom, -8 one down, -7 one up, -6 the top. A target outside the list moves nothing.
void TRadudizView::MoveLayers(Integer Index, Integer NewIndex, const TZVLayerMoveOptions& Options) {
  const bool SwapBackgroundProps = Options.SwapBackgroundProps;
  const Integer count = GetLayerCount();
  if (Index != -2 && (Index < 0 || Index >= count)) return;
  if (Options.Undo && ProcAutoUndo()) SaveLayerUndo(kWordArrangeLayers, kOpArrangeLayers);
  const bool multi = IsMultiSelectEnabled();
  if (Index == -2 && !multi) Index = FCurrentLayer;
  SyncCoreBitmapToLayer();
  // Held by address, because the moves shift the indices; the new index is looked up at the end.
  TZVLayer* current = GetCurrentLayer();
  FCurrentLayer = -1;
  auto isImage = [](TZVLayer* L) { return L && L->Kind() == zvlkImage; };

  if (Index == -2) {
    std::vector<TZVLayer*> items;
    for (Integer i = 0; i < count; ++i) {
      TZVLayer* l = GetLayer(i);
      // Masks of selected layers travel along even when they are not selected themselves. The list
      // is filled from the bottom up, so each mask follows its layer.
      if (l->Selected() || (l->IsMask() && i > 0 && GetLayer(i - 1)->Selected())) items.push_back(l);
    }
    if (!items.empty()) {
      auto indexOf = [&](TZVLayer* L) {
        return Integer(std::find_if(FLayers.begin(), FLayers.end(), [&](auto& p) { return p.get() == L; }) -
                       FLayers.begin());
      };
      const Integer first = indexOf(items.front()), last = indexOf(items.back());
      switch (NewIndex) {
        case -9: NewIndex = 0; break;
        case -8: NewIndex = std::max(first - 1, 0); break;
        case -7: NewIndex = std::min(last + 1, count - 1); break;
        case -6: NewIndex = count - 1; break;
        default: break;
      }
      // One layer in the set that is no image is enough to keep the whole set above the
      // background.
      if (NewIndex == 0 && std::any_of(items.begin(), items.end(), [&](TZVLayer* L) { return !isImage(L); }))
        NewIndex = 1;
      if (NewIndex >= 0 && NewIndex < count) {
        // Each layer goes to the same target and pushes the ones before it aside, so the direction
        // decides whether their order survives. From O A B C D, moving A and B to 4 gives O B C D
        // A and then O C D A B. Downwards the set is taken from its top for the same reason.
        if (first < NewIndex) {
          for (TZVLayer* l : items) MoveLayerInList(indexOf(l), NewIndex, SwapBackgroundProps);
        } else {
          for (auto it = items.rbegin(); it != items.rend(); ++it)
            MoveLayerInList(indexOf(*it), NewIndex, SwapBackgroundProps);
        }
      }
    }
  } else {
    switch (NewIndex) {
      case -9: NewIndex = 0; break;
      case -8: NewIndex = Index - 1; break;
      case -7: NewIndex = Index + 1; break;
      case -6: NewIndex = count - 1; break;
      default: break;
    }
    if (NewIndex == 0 && !isImage(current)) NewIndex = 1;
    if (NewIndex >= 0 && NewIndex < count && NewIndex != Index) {
      TZVLayer* moved = GetLayer(Index);
      TZVLayer* mask = GetLayer(Index + 1);
      if (!(mask && mask->IsMask())) mask = nullptr;
      // The place above the layer is its own mask, so one step up has to reach past it; otherwise
      // the pair would end where it began.
      if (mask && NewIndex == Index + 1) ++NewIndex;
      if (NewIndex < count) {
        MoveLayerInList(Index, NewIndex, SwapBackgroundProps);
        auto indexOf = [&](TZVLayer* L) {
          for (Integer i = 0; i < count; ++i)
            if (GetLayer(i) == L) return i;
          return 0;
        };
        if (mask) {
          // The mask goes back directly above its layer.
          const Integer at = indexOf(mask), layerAt = indexOf(moved);
          // If the mask lies below the layer, taking it out lowers the layer by one, so the
          // layer's old index is the place right above it. Moving L in O L M A B to 3 gives O M A
          // L B, and the mask going from 1 to 3 gives O A L M B. A mask above needs the layer's
          // index plus one.
          MoveLayerInList(at, std::min(at < layerAt ? layerAt : layerAt + 1, count - 1), SwapBackgroundProps);
        }
        // Never between another layer and its mask: the moved layer goes on past that pair.
        const Integer start = indexOf(moved), end = mask ? indexOf(mask) : start;
        // A mask right above the moved layers belongs to the layer below them. Moving L down in O
        // A M L gives O A L M; then A is lifted over L, for O L A M. On the way up the mask is
        // lowered instead, so O L A M ends as O A M L.
        if (TZVLayer* above = GetLayer(end + 1); above && above->IsMask() && start > 0) {
          if (NewIndex < Index) MoveLayerInList(start - 1, end, SwapBackgroundProps);
          else MoveLayerInList(end + 1, start, SwapBackgroundProps);
        }
      }
    }
  }
  if (current) {
    Integer now = 0;
    for (Integer i = 0; i < GetLayerCount(); ++i)
      if (GetLayer(i) == current) now = i;
    // FCurrentLayer is -1 at this point, so this makes a full switch even if the layer kept its
    // index.
    SetCurrentLayer(now);
  }
  if (FCurrentLayer < 0) SetCurrentLayer(0);
  if (Options.Notify) NotifyLayerEvent(FCurrentLayer, zvlArranged);
}

bool TRadudizView::ChooseFont(TFont* Font) {
  // A layer's font command shows the font dialog owned by the view's window.
  return Font && ExecuteRichFontDialog(*Font, HandleAllocated() ? Handle() : 0, 0, 0);
}
