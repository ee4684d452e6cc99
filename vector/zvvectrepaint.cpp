// Repainting only what changed. Every drawing of the objects on the view notes the area each
// object covered (its drawn box widened by its pen, shadow and grips). A change that touches only
// some objects (a move, a resize, a point dragged, a vertex added) invalidates their old areas
// and an estimate of their new ones; the next paint composes the view into a scratch bitmap of
// its size, drawing only the objects whose areas reach the invalid pieces, and copies those
// pieces into the back buffer. Every step of the composition writes a pixel from that pixel
// alone, so the pieces come out as a full redraw would draw them. The pieces are drawn in the
// drawing mode in effect: when fast drawing starts with a press, the view is not drawn again,
// and what lies outside the pieces keeps the quality it had until the full-quality redraw that
// ends fast drawing. Whatever cannot be kept that way (an object that draws beyond its estimate,
// a drawing event) falls back to the full redraw.
#include <algorithm>
#include <cmath>
#include "radudizproc_filters.h"
#include "zvvect.h"
#include "zvscopeexit.h"

namespace {

TRect Widened(const TRect& R, Integer D) {
  auto add = [](Integer a, Int64 d) { return Integer(std::clamp<Int64>(Int64(a) + d, -1000000000, 1000000000)); };
  return TRect{add(R.Left, -D), add(R.Top, -D), add(R.Right, D), add(R.Bottom, D)};
}

TRect United(const TRect& A, const TRect& B) {
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// Areas are inclusive pixel boxes; invalid pieces are window rectangles (right and bottom
// exclusive).
bool Meets(const TRect& Area, const TRect& Piece) {
  return Area.Left < Piece.Right && Area.Right >= Piece.Left && Area.Top < Piece.Bottom && Area.Bottom >= Piece.Top;
}

bool Inside(const TRect& Inner, const TRect& Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

Integer FloorDiv(Integer A, Integer M) { return A >= 0 ? A / M : -((-A + M - 1) / M); }
Integer CeilDiv(Integer A, Integer M) { return -FloorDiv(-A, M); }

}  // namespace

bool TRadudizVect::PartialRepaintPossible() {
  TZVBitmap* bb = BackBuffer();
  return HandleAllocated() && FAreasValid && !BackBufferDirty() && bb && !bb->IsEmpty() &&
         bb->GetWidth() == GetDrawWidth() && bb->GetHeight() == GetDrawHeight() && PaintLockCount() == 0 &&
         !OnDrawBackBuffer && !OnBeforeDrawObject && !OnAfterDrawObject;
}

bool TRadudizVect::TrackedPass(TZVBitmap* Dest, bool Zoomed, Integer hobj) const {
  return hobj == hobjAll && Zoomed && Dest && (Dest == BackBuffer() || (FScratch && Dest == FScratch.get()));
}

bool TRadudizVect::FilteredOut(Integer hobj) const {
  if (!FPassFilter) return false;
  for (const auto& d : FDirtObjects)
    if (d.first == hobj) return false;
  if (hobj < 0 || size_t(hobj) >= FViewAreas.size()) return false;
  const TViewArea& a = FViewAreas[size_t(hobj)];
  if (a.State == TViewArea::Unknown) return false;
  if (a.State == TViewArea::Nothing) return true;
  for (const TRect& p : *FPassFilter)
    if (Meets(a.R, p)) return false;
  return true;
}

void TRadudizVect::NoteDrawn(Integer hobj, TZVVObjectRecord& R, Integer Layer, Integer m, bool Drawn) {
  if (ObjectsOnLayers && Layer != -1 && Layer != R.LayerIndex) return;
  if (hobj < 0) return;
  if (FViewAreas.size() <= size_t(hobj)) FViewAreas.resize(FHeap.size());
  TViewArea& a = FViewAreas[size_t(hobj)];
  // Extended objects paint what they like; a memo's character backgrounds may run below its box.
  if (R.Kind == zvokExtended || R.Kind == zvokMemo) {
    a.State = TViewArea::Unknown;
    return;
  }
  // An unchanged object drawn again in the pieces of a partial pass keeps its pixels outside
  // them, drawn perhaps in another drawing mode: its area keeps covering them.
  bool keep = FPassFilter && a.State == TViewArea::Known;
  for (const auto& d : FDirtObjects)
    if (d.first == hobj) keep = false;
  const TRect& d = R.DrawnRect;
  if (!Drawn || d.Left > d.Right || d.Top > d.Bottom) {
    if (!keep) a.State = TViewArea::Nothing;
    return;
  }
  // A pen's miter joins (limit 10) reach five pen widths past a corner that folds back.
  Integer margin = 5 * R.DrawnPenWidth + 3;
  if (R.SoftShadow && R.SoftShadow->Enabled)
    margin += 2 * SoftShadowMargin(m * R.SoftShadow->OffsetX, m * R.SoftShadow->OffsetY, m * R.SoftShadow->Radius);
  TRect g = Widened(d, margin);
  // Halving with a filter reaches a pixel or two further.
  if (m > 1)
    g = TRect{FloorDiv(g.Left, m) - 2, FloorDiv(g.Top, m) - 2, CeilDiv(g.Right, m) + 2, CeilDiv(g.Bottom, m) + 2};
  a.R = keep ? United(a.R, g) : g;
  a.State = TViewArea::Known;
}

TRect TRadudizVect::GripArea(const TZVVObjectRecord& R) {
  if ((R.Style & zvvsNoGrips) || !(R.Style & zvvsSelectable)) return TRect{0, 0, -1, -1};
  Integer x1, y1, x2, y2;
  ObjectClientBox(R, x1, y1, x2, y2);
  TRect b{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (R.Kind == zvokAngle) {
    TZVLayer* L = ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
    for (const TPoint& p : R.AnglePoints) {
      if (p.X == kZVVUnsetPoint && p.Y == kZVVUnsetPoint) break;
      const Integer x = L ? L->LayerToClientX(p.X) : BitmapToClientX(p.X);
      const Integer y = L ? L->LayerToClientY(p.Y) : BitmapToClientY(p.Y);
      b = United(b, TRect{x, y, x, y});
    }
  }
  Integer d = GripHalfSize + Integer(std::ceil(GripOutlinePen->Width())) + 3;
  if (!FGripImage->Empty()) d = std::max(d, std::max(FGripImage->Width(), FGripImage->Height()) / 2 + 3);
  return Widened(b, d);
}

TRect TRadudizVect::EstimatedViewArea(TZVVObjectRecord& R) {
  const double zoom = std::max(std::min(ZoomX(), ZoomY()) / 100, 1.0);
  const Integer w = FZoomObjectsWidth ? Integer(std::ceil(std::max(zoom * R.PenWidth, 1.0))) : R.PenWidth;
  Integer margin = 5 * std::max(w, 1) + Integer(std::ceil(R.ShapeWidth * zoom)) + 4;
  if (R.SoftShadow && R.SoftShadow->Enabled)
    margin += 2 * SoftShadowMargin(R.SoftShadow->OffsetX, R.SoftShadow->OffsetY, R.SoftShadow->Radius);
  TRect g{0, 0, -1, -1};
  if (IsVectorObjectSelected(Integer(&R - FHeap.data()))) g = GripArea(R);
  // The measure last: a ruler label's event may move or remove the record, and then the whole
  // view is the area.
  const TObjectKey key = KeyOfRecord(R);
  const TRect e = MappedExtents(R, true, 1);
  if (RecordMoved(key, R)) return TRect{0, 0, GetDrawWidth(), GetDrawHeight()};
  TRect a = Widened(e, margin);
  if (g.Left <= g.Right) a = United(a, g);
  return a;
}

void TRadudizVect::AddDirt(const TRect& R) {
  const TRect c{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right + 1, GetDrawWidth()),
                std::min(R.Bottom + 1, GetDrawHeight())};
  if (c.Right <= c.Left || c.Bottom <= c.Top) return;
  FDirt.push_back(c);
  TWinControl::InvalidateRect(&c, false);
}

void TRadudizVect::RepaintObjects(const Integer* Handles, size_t Count) {
  if (!PartialRepaintPossible()) {
    Update();
    return;
  }
  for (size_t i = 0; i < Count; ++i) {
    const Integer h = Handles[i];
    if (h < 0 || size_t(h) >= FHeap.size() || size_t(h) >= FViewAreas.size() ||
        FViewAreas[size_t(h)].State == TViewArea::Unknown) {
      Update();
      return;
    }
  }
  // The handles are copied (they may be the selection's, which a measure's handler can change)
  // and each record is taken afresh.
  const std::vector<Integer> handles(Handles, Handles + Count);
  for (const Integer h : handles) {
    if (size_t(h) >= FHeap.size() || size_t(h) >= FViewAreas.size()) continue;
    TZVVObjectRecord& R = FHeap[size_t(h)];
    const TViewArea& old = FViewAreas[size_t(h)];
    if (old.State == TViewArea::Known) AddDirt(old.R);
    const TRect now = EstimatedViewArea(R);
    AddDirt(now);
    bool listed = false;
    for (auto& d : FDirtObjects)
      if (d.first == h) d.second = now, listed = true;
    if (!listed) FDirtObjects.emplace_back(h, now);
  }
  PlaceTextEditor();
}

void TRadudizVect::ComposeDirt() {
  if (FDirt.empty()) return;
  if (PaintLockCount() != 0) return;  // kept for the paint that follows the lock
  const std::vector<TRect> dirt = std::move(FDirt);
  FDirt.clear();
  const auto clear = ZVOnScopeExit([this] {
    FDirtObjects.clear();
    FPassFilter = nullptr;
    FBelowUse = FBelowBuild = false;
  });
  if (BackBufferDirty()) return;  // a full composition comes anyway
  auto whole = [&] {
    SetBackBufferDirty();
    TWinControl::InvalidateRect(nullptr, false);
  };
  if (!PartialRepaintPossible()) return whole();
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  TRect box{dw, dh, 0, 0};
  for (const TRect& r : dirt) box = United(box, r);
  if (box.Right <= box.Left || box.Bottom <= box.Top) return;
  TZVBitmap* bb = BackBuffer();
  if (!FScratch) FScratch = std::make_unique<TZVBitmap>();
  if (FScratch->GetWidth() != dw || FScratch->GetHeight() != dh || FScratch->GetPixelFormat() != zv24RGB) {
    FScratch->Allocate(dw, dh, zv24RGB);
    if (FScratch->IsEmpty()) return whole();
    FScratch->GetTBitmap();
  }
  // The lowest changed object: the scene below it is kept from one step to the next.
  size_t low = FOrder.size();
  Integer layer = -1;
  bool cacheable = true;
  for (size_t k = 0; k < FDirtObjects.size() && cacheable; ++k) {
    const Integer h = FDirtObjects[k].first;
    const auto at = std::find(FOrder.begin(), FOrder.end(), h);
    const Integer l = ObjectsOnLayers ? FHeap[size_t(h)].LayerIndex : -1;
    cacheable = at != FOrder.end() && (k == 0 || l == layer);
    low = std::min(low, size_t(at - FOrder.begin()));
    layer = l;
  }
  cacheable = cacheable && low < FOrder.size();
  FBelowUse = cacheable && FBelowValid && FBelow && FBelowPos == low && FBelowHandle == FOrder[low] &&
              FBelowLayer == layer && FBelow->GetWidth() == dw && FBelow->GetHeight() == dh;
  // A change below the kept scene (or on another layer, or one that cannot be placed) makes it
  // stale.
  if (FBelowValid && !FBelowUse)
    for (const auto& d : FDirtObjects) {
      const auto at = std::find(FOrder.begin(), FOrder.end(), d.first);
      const Integer l = ObjectsOnLayers ? FHeap[size_t(d.first)].LayerIndex : -1;
      if (at == FOrder.end() || size_t(at - FOrder.begin()) < FBelowPos || l != FBelowLayer) FBelowValid = false;
    }
  // Without the kept scene the pieces are drawn from the objects that reach them. The scene is
  // built (a pass over all the objects below) once the passes without it have drawn as many
  // objects below as it holds, and only while each of them draws a sixteenth of those or more.
  FBelowBuild = false;
  if (cacheable && !FBelowUse) {
    size_t below = 0, reaching = 0;
    FPassFilter = &dirt;
    for (size_t i = 0; i < low; ++i) {
      const Integer h = FOrder[i];
      if (ObjectsOnLayers && FHeap[size_t(h)].LayerIndex != layer) continue;
      ++below;
      reaching += !FilteredOut(h);
    }
    FPassFilter = nullptr;
    if (FMissPos != low || FMissHandle != FOrder[low] || FMissLayer != layer) {
      FMissPos = low, FMissHandle = FOrder[low], FMissLayer = layer;
      FMissCost = 0;
    }
    FMissCost += reaching;
    FBelowBuild = below > 0 && FMissCost >= below && 16 * reaching >= below;
  }
  if (FBelowBuild) {
    FBelowValid = false;
    FBelowPos = low, FBelowHandle = FOrder[low], FBelowLayer = layer;
  }
  FPassBox = box;
  const Integer drawn = FDrawnCount;
  FPassFilter = &dirt;
  if (FBelowUse && !ObjectsOnLayers) {
    // The objects go over the view's composition: all of it below them is in the kept scene.
    DrawObjectsOnView(FScratch.get());
  } else {
    // What the composition leaves alone stays as the back buffer has it; the kept scene is
    // taken from a composition of the whole view.
    const TRect area = FBelowBuild ? TRect{0, 0, dw, dh} : box;
    bb->CopyRectTo(FScratch.get(), area.Left, area.Top, area.Left, area.Top, area.Right - area.Left,
                   area.Bottom - area.Top, false);
    const TRect clip{area.Left, area.Top, area.Right - 1, area.Bottom - 1};
    ComposeLayers(FScratch.get(), &clip, true, true);
  }
  FPassFilter = nullptr;
  FDrawnCount = drawn;
  for (const auto& [h, estimate] : FDirtObjects) {
    const TViewArea& a = FViewAreas[size_t(h)];
    if (a.State == TViewArea::Unknown || (a.State == TViewArea::Known && !Inside(a.R, estimate))) return whole();
  }
  for (const TRect& r : dirt)
    FScratch->CopyRectTo(bb, r.Left, r.Top, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, false);
  // Pieces drawn fast (or with a drag's plain bitmap filter) are drawn again at full quality
  // when fast drawing ends.
  if ((FFastDrawing && FastDragDrawing) || Dragging) {
    FFastPieces.insert(FFastPieces.end(), dirt.begin(), dirt.end());
    if (FFastPieces.size() > 64) {
      TRect all = FFastPieces[0];
      for (const TRect& r : FFastPieces) all = United(all, r);
      FFastPieces.assign(1, all);
    }
  }
}

void TRadudizVect::RedrawFastPieces() {
  if (FFastWhole || !PartialRepaintPossible()) {
    Update();
    return;
  }
  for (const TRect& r : FFastPieces) {
    FDirt.push_back(r);
    TWinControl::InvalidateRect(&r, false);
  }
  FFastPieces.clear();
  PlaceTextEditor();
}

size_t TRadudizVect::ObjectPassStart(TZVBitmap* Dest, Integer Layer) {
  if (!FBelowUse || !FPassFilter || Layer != FBelowLayer || !FScratch || Dest != FScratch.get()) return 0;
  const TRect& b = FPassBox;
  FBelow->CopyRectTo(Dest, b.Left, b.Top, b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top, false);
  return FBelowPos;
}

void TRadudizVect::NoteObjectPassStep(TZVBitmap* Dest, Integer Layer, size_t Pos) {
  if (!FBelowBuild || Pos != FBelowPos || Layer != FBelowLayer) return;
  if (Dest != BackBuffer() && (!FScratch || Dest != FScratch.get())) return;
  if (!FBelow) FBelow = std::make_unique<TZVBitmap>();
  if (FBelow->GetWidth() != Dest->GetWidth() || FBelow->GetHeight() != Dest->GetHeight() ||
      FBelow->GetPixelFormat() != zv24RGB) {
    FBelow->Allocate(Dest->GetWidth(), Dest->GetHeight(), zv24RGB);
    if (FBelow->IsEmpty()) {
      FBelowBuild = false;
      return;
    }
  }
  Dest->CopyRectTo(FBelow.get(), 0, 0, 0, 0, Dest->GetWidth(), Dest->GetHeight(), false);
  FBelowValid = true;
  FBelowBuild = false;
}

bool TRadudizVect::BelowObjectOfSelection(size_t& Pos, Integer& Layer) {
  // The selected objects and the polyline being drawn: what the pointer is about to change.
  std::vector<Integer> changing = FSelection;
  if (FDrawingPolyline >= 0) changing.push_back(FDrawingPolyline);
  if (changing.empty()) return false;
  Pos = FOrder.size();
  Layer = -1;
  for (size_t k = 0; k < changing.size(); ++k) {
    const Integer h = changing[k];
    if (h < 0 || size_t(h) >= FHeap.size()) return false;
    const Integer l = ObjectsOnLayers ? FHeap[size_t(h)].LayerIndex : -1;
    if (k > 0 && l != Layer) return false;
    Layer = l;
  }
  for (size_t i = 0; i < FOrder.size(); ++i)
    if (std::find(changing.begin(), changing.end(), FOrder[i]) != changing.end()) {
      Pos = i;
      return true;
    }
  return false;
}

void TRadudizVect::RepaintSelectionChange(const std::vector<Integer>& Before) {
  // The user's selection events may change anything: after them the whole view is drawn.
  if (OnUserSelectObject || OnUserDeselectObject) {
    Update();
    return;
  }
  std::vector<Integer> changed;
  auto listed = [](const std::vector<Integer>& In, Integer h) {
    return std::find(In.begin(), In.end(), h) != In.end();
  };
  for (Integer h : Before)
    if (!listed(FSelection, h) && !listed(changed, h)) changed.push_back(h);
  for (Integer h : FSelection)
    if (!listed(Before, h) && !listed(changed, h)) changed.push_back(h);
  if (!changed.empty()) RepaintObjects(changed.data(), changed.size());
}
