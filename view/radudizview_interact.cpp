// The mouse modes' switch (ApplyMouseInteract: which modes may stand together, which tools they
// enable), the walks over the interaction tools, and what each tool asks of its view.
#include <algorithm>
#include "radudizview.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"
#include "zvviewbuttons.h"
#include "zvmask.h"
#include "zvscopeexit.h"

namespace {

// Keeps the general and layer mouse modes consistent and routes input to the tools they enable.
// Both setters end in ApplyMouseInteract, which cancels running tools, lets ApplyExclusivity trim
// the requested sets against the old ones, enables tools through EnableToolsFor and then stores
// the sets. The mouse and key walks go through FInteractions in creation order: the Dispatch
// functions that return bool stop at the first enabled tool that claims the event, while the
// others reach every enabled tool. The constants here rely on the creation items standing together
// in their enum.
constexpr TZVMouseInteractLayerItem kFirstCreate = mlCreateImageLayers, kLastCreate = mlClickCreateAngleLayers;
// Splits the creation range in two: items before this one go to the layer create tool, items from
// it onward to the layer points tool. Reordering the enum would send modes to the wrong tool.
constexpr TZVMouseInteractLayerItem kFirstClickCreate = mlClickCreateLineLayers;

bool IsCreationItem(Integer I) { return I >= kFirstCreate && I <= kLastCreate; }
// These are the general modes of which one at most survives a change. The test relies on the enum
// order between miSelect and miColorPicker, so an item inserted between them becomes exclusive
// too.
bool IsExclusiveGeneral(Integer I) { return I == miScroll || (I >= miSelect && I <= miColorPicker); }
bool IsToolItem(Integer I) { return (I >= miCropTool && I <= miAlphaFill) || I == miColorPicker; }
bool IsExclusiveSelection(Integer I) {
  return I == miSelectPolygon || I == miSelectMagicWand || I == miSelectLasso || I == miSelectChromaKey;
}

bool HasCreation(TZVMouseInteractLayers L) {
  for (Integer i = kFirstCreate; i <= kLastCreate; ++i)
    if (L.Contains(TZVMouseInteractLayerItem(i))) return true;
  return false;
}

// The lowest item new against Old among those Pick accepts, else the lowest present; -1 none.
template <typename Set, typename Item, typename Pred>
Integer PickItem(Set New, Set Old, Integer Count, Pred Pick) {
  // The first walk makes a newly requested mode win over one that was already on: with Old holding
  // miScroll and New holding miScroll and miSelect, miSelect is picked. The second walk settles on
  // one item when nothing new was added. Count has to cover the whole enum, or later items are not
  // seen.
  for (Integer i = 0; i < Count; ++i)
    if (Pick(i) && New.Contains(Item(i)) && !Old.Contains(Item(i))) return i;
  for (Integer i = 0; i < Count; ++i)
    if (Pick(i) && New.Contains(Item(i))) return i;
  return -1;
}

TZVMouseInteract KeepZoomAndMovingScroll(TZVMouseInteract G) {
  TZVMouseInteract r;
  if (G.Contains(miZoom)) r.Include(miZoom);
  if (G.Contains(miMovingScroll)) r.Include(miMovingScroll);
  return r;
}

// Later matches overwrite earlier ones, so a creation item beats a measuring mode and, among
// creation items, the last one in the table wins. Without a match the kind is zvlkImage.
TZVLayerKind ResolveLayerKind(TZVMouseInteract G, TZVMouseInteractLayers L) {
  TZVLayerKind k = zvlkImage;
  if (G.Contains(miMeasureLength)) k = zvlkLine;
  if (G.Contains(miMeasureRect) || G.Contains(miMeasureEllipse)) k = zvlkText;
  if (G.Contains(miMeasureAngle)) k = zvlkAngle;
  const std::pair<TZVMouseInteractLayerItem, TZVLayerKind> order[] = {
      {mlCreateImageLayers, zvlkImage},          {mlCreateShapeLayers, zvlkShape},
      {mlCreateLineLayers, zvlkLine},            {mlCreatePolylineLayers, zvlkPolyline},
      {mlCreateAngleLayers, zvlkAngle},          {mlCreateTextLayers, zvlkText},
      {mlClickCreateLineLayers, zvlkLine},       {mlClickCreatePolylineLayers, zvlkPolyline},
      {mlDrawCreatePolylineLayers, zvlkPolyline}, {mlClickCreateAngleLayers, zvlkAngle}};
  for (const auto& [item, kind] : order)
    if (L.Contains(item)) k = kind;
  return k;
}

}  // namespace

// An unchanged value returns early, which spares a running tool the cancel that ApplyMouseInteract
// would bring. The false tells it that the general set is the one the caller changed.
void TRadudizView::SetMouseInteractGeneral(TZVMouseInteract Value) {
  if (Value == FMouseInteractGeneral) return;
  ApplyMouseInteract(Value, FMouseInteractLayers, false);
}

void TRadudizView::SetMouseInteractLayers(TZVMouseInteractLayers Value) {
  if (Value == FMouseInteractLayers) return;
  ApplyMouseInteract(FMouseInteractGeneral, Value, true);
}

// Edits both requested sets in place. The set the caller just changed takes precedence, and the
// other one gives way. It compares with FMouseInteractGeneral and FMouseInteractLayers, so these
// must still hold the old modes when it runs.
void TRadudizView::ApplyExclusivity(TZVMouseInteract& G, TZVMouseInteractLayers& L, bool LayersChanged) {
  Integer made = -1;
  if (LayersChanged) {
    made = PickItem<TZVMouseInteractLayers, TZVMouseInteractLayerItem>(L, FMouseInteractLayers, 14, IsCreationItem);
    if (made >= 0) {
      for (Integer i = kFirstCreate; i <= kLastCreate; ++i)
        if (i != made) L.Exclude(TZVMouseInteractLayerItem(i));
      G = KeepZoomAndMovingScroll(G);
    }
    // Even a layer mode that creates nothing, such as mlMoveLayers, pushes out the general modes
    // apart from miZoom and miMovingScroll.
    if (!L.Empty()) G = KeepZoomAndMovingScroll(G);
    if (HasCreation(L) || L.Contains(mlRotateLayers)) G.Exclude(miZoom);
  } else {
    made = PickItem<TZVMouseInteract, TZVMouseInteractItem>(G, FMouseInteractGeneral, 21, IsExclusiveGeneral);
    // The picked mode stays with just miZoom and miMovingScroll beside it, and layer creation is
    // switched off. Requesting miSelect while miScroll was on thus leaves miSelect without
    // miScroll.
    if (made >= 0) {
      TZVMouseInteract g = KeepZoomAndMovingScroll(G);
      g.Include(TZVMouseInteractItem(made));
      G = g;
      for (Integer i = kFirstCreate; i <= kLastCreate; ++i) L.Exclude(TZVMouseInteractLayerItem(i));
    }
    // Tools, the listed selection modes and angle measuring cannot share the mouse with zooming,
    // so miZoom yields to them. Otherwise miZoom stays, and of the layer modes just moving,
    // resizing and point editing may remain beside it.
    if ((made >= 0 && (IsToolItem(made) || IsExclusiveSelection(made))) || G.Contains(miMeasureAngle)) {
      G.Exclude(miZoom);
    } else if (G.Contains(miZoom)) {
      TZVMouseInteractLayers keep;
      for (auto i : {mlMoveLayers, mlResizeLayers, mlEditLayerPoints})
        if (L.Contains(i)) keep.Include(i);
      L = keep;
    }
  }
  if (made >= 0) {
    // With no creation item left, the pick was a general mode, and the layer editing modes give
    // way to it. With one present, the pick was a creation mode, which tolerates moving, resizing
    // and point editing but not rotating.
    if (!HasCreation(L))
      for (auto i : {mlMoveLayers, mlResizeLayers, mlRotateLayers, mlEditLayerPoints}) L.Exclude(i);
    else
      L.Exclude(mlRotateLayers);
  } else if (L.Contains(mlMoveLayers) || L.Contains(mlResizeLayers) || L.Contains(mlRotateLayers)) {
    G.Exclude(miScroll);
  }
}

// Sets up the tools for sets that ApplyExclusivity has already trimmed. The tool pointers are used
// without a null test, so CreateInteractionTools must have run before.
void TRadudizView::EnableToolsFor(TZVMouseInteract G, TZVMouseInteractLayers L) {
  CropTool()->SetEnabled(G.Contains(miCropTool));
  BrushTool()->SetEnabled(G.Contains(miBrushTool));
  CloneTool()->SetEnabled(G.Contains(miCloneTool));
  RotateTool()->SetEnabled(G.Contains(miRotateTool));
  TZVFillToolInteraction* fill = FillTool();
  // The fill mode is chosen before the tool is enabled. With none of the three modes on, the tool
  // keeps its last mode and is disabled.
  if (G.Contains(miColorFill)) fill->SetFillMode(zvfmColor);
  else if (G.Contains(miAlphaFill)) fill->SetFillMode(zvfmAlpha);
  else if (G.Contains(miColorPicker)) fill->SetFillMode(zvfmPicker);
  fill->SetEnabled(G.Contains(miColorFill) || G.Contains(miAlphaFill) || G.Contains(miColorPicker));
  const TZVLayerKind kind = ResolveLayerKind(G, L);
  bool dragCreate = false, clickCreate = false;
  for (Integer i = kFirstCreate; i < kFirstClickCreate; ++i) dragCreate |= L.Contains(TZVMouseInteractLayerItem(i));
  for (Integer i = kFirstClickCreate; i <= kLastCreate; ++i) clickCreate |= L.Contains(TZVMouseInteractLayerItem(i));
  // Measuring borrows the creation tools: rectangle and ellipse run on the layer create tool,
  // length and angle on the layer points tool. Both tools are configured before they are enabled.
  const bool measureArea = G.Contains(miMeasureRect) || G.Contains(miMeasureEllipse);
  TZVLayerCreateInteraction* lc = LayerCreateTool();
  lc->Configure(kind, measureArea);
  lc->SetEnabled(dragCreate || measureArea);
  const bool measureLine = G.Contains(miMeasureLength) || G.Contains(miMeasureAngle);
  TZVLayerPointsInteraction* lp = LayerPointsTool();
  lp->Configure(kind, L.Contains(mlDrawCreatePolylineLayers), clickCreate, L.Contains(mlEditLayerPoints), measureLine);
  lp->SetEnabled(clickCreate || L.Contains(mlEditLayerPoints) || measureLine);
}

void TRadudizView::ApplyMouseInteract(TZVMouseInteract General, TZVMouseInteractLayers Layers, bool LayersChanged) {
  // Must come first: the walk looks at tools that are enabled under the old modes, and
  // EnableToolsFor changes those flags further down.
  CancelModeTools();
  // A polygon still being drawn is abandoned on a mode change. The test reads the old general set,
  // which is why the members are assigned further down.
  if (PolygonInProgress && FMouseInteractGeneral.Contains(miSelectPolygon)) {
    FSel->RemoveLastPoint();
    FMask->Clear();
    EndSelection();
    PolygonInProgress = false;
    Invalidate();
  }
  SetToolZoneCursor(zvcsDefault, 0, 0);
  RestoreCursor();
  ApplyExclusivity(General, Layers, LayersChanged);
  EnableToolsFor(General, Layers);
  // Compares the old layer set with the new one: if rotating stays on, borders are fixed; if it
  // ends, rotations are fixed, subject to the layer options. After the assignments below the
  // difference would be lost.
  if (FMouseInteractLayers.Contains(mlRotateLayers)) {
    if (Layers.Contains(mlRotateLayers) && FLayerOptions.Contains(loAutoFixBorders)) FixLayerBorders(-1);
    else if (!Layers.Contains(mlRotateLayers) && FLayerOptions.Contains(loAutoFixRotation)) FixLayerRotations(-1);
  }
  FMouseInteractGeneral = General;
  FMouseInteractLayers = Layers;
  // The zone cursor was reset above, so the circle has to be set again here when the wand samples
  // more than one pixel.
  if (General.Contains(miSelectMagicWand) && MagicWandSampleSize > 1)
    SetToolZoneCursor(zvcsCircle, MagicWandSampleSize, MagicWandSampleSize);
  if (General.Contains(miCropTool) || General.Contains(miBrushTool) || General.Contains(miCloneTool) ||
      General.Contains(miRotateTool) || LayerCreateTool()->Enabled || LayerPointsTool()->Enabled)
    Deselect();
  Update();
}

// ---------------------------------------------------------------------------------------------
// Walks over the tools

bool TRadudizView::DispatchMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The test short-circuits, so once a tool returns true the later ones do not see the press.
  // Tools must not be added to or removed from FInteractions during a walk, since that would
  // invalidate the loop.
  for (auto& t : FInteractions)
    if (t->Enabled && t->MouseDown(Button, Shift, X, Y)) return true;
  return false;
}

// Unlike DispatchMouseDown this has no result: a tool cannot keep the call from those behind it.
void TRadudizView::DispatchAfterMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  for (auto& t : FInteractions)
    if (t->Enabled) t->AfterMouseDown(Button, Shift, X, Y);
}

bool TRadudizView::DispatchMouseMove(TShiftState Shift, Integer X, Integer Y, bool Captured) {
  for (auto& t : FInteractions)
    if (t->Enabled && t->MouseMove(Shift, X, Y, Captured)) return true;
  return false;
}

void TRadudizView::DispatchAfterMouseMove(TShiftState Shift, Integer X, Integer Y, bool Captured) {
  for (auto& t : FInteractions)
    if (t->Enabled) t->AfterMouseMove(Shift, X, Y, Captured);
}

bool TRadudizView::DispatchMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  for (auto& t : FInteractions)
    if (t->Enabled && t->MouseUp(Button, Shift, X, Y)) return true;
  return false;
}

void TRadudizView::DispatchAfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  for (auto& t : FInteractions)
    if (t->Enabled) t->AfterMouseUp(Button, Shift, X, Y);
}

bool TRadudizView::DispatchDoubleClick() {
  for (auto& t : FInteractions)
    if (t->Enabled && t->DoubleClick()) return true;
  return false;
}

void TRadudizView::DispatchKeyChange(Word Key, Cardinal KeyData, bool Down) {
  for (auto& t : FInteractions)
    if (t->Enabled) t->KeyChange(Key, KeyData, Down);
}

void TRadudizView::DispatchMouseLeave() {
  for (auto& t : FInteractions)
    if (t->Enabled) t->MouseLeave();
}

// Tools that leave CancelOnModeChange unset keep their running operation when the modes change.
void TRadudizView::CancelModeTools() {
  for (auto& t : FInteractions)
    if (t->Enabled && t->CancelOnModeChange) t->Cancel();
}

void TRadudizView::SettleToolsOnCurrentLayer(bool AsShown) {
  // The previous value is kept so that a nested call puts back the outer call's flag instead of
  // clearing it. The guard needs its name: an unnamed one would end at once, before the walk.
  const bool was = FSettlingAsShown;
  FSettlingAsShown = AsShown;
  const auto restore = ZVOnScopeExit([&] { FSettlingAsShown = was; });
  for (auto& t : FInteractions)
    if (t->Enabled) t->CurrentLayerChanging();
}

// ---------------------------------------------------------------------------------------------
// What every interaction tool asks of its view: the interaction event and the cursor.

void TZVUserInteraction::FireInteractionEvent(TZVUserInteractionEvent Event, Integer Info) {
  if (View && View->OnUserInteraction) View->OnUserInteraction(View, Event, Info);
}

void TZVUserInteraction::ShowCursor(TCursor Cursor) {
  if (View) View->ApplyCursor(Cursor, false);
}

void TZVUserInteraction::RestoreCursor() {
  if (View) View->RestoreCursor();
}

// Finds where a remembered layer stands now. L is compared as a pointer and not dereferenced,
// because the layer may have been deleted since. The GUID check then rejects a different layer
// that happens to occupy the same address. Index is written on success and left alone otherwise.
bool TZVUserInteraction::FindLayerAgain(const TZVLayer* L, const TGUID& Guid, Integer& Index) const {
  if (!L || !View) return false;
  for (Integer i = 0; i < View->GetLayerCount(); ++i)
    if (View->GetLayer(i) == L) {
      if (!GUIDsEqual(View->GetLayer(i)->GUID(), Guid)) return false;
      Index = i;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The tools, made here so that the view's own sources need not see their classes.

void TRadudizView::CreateInteractionTools() {
  // In the order every walk over them takes.
  FInteractions.push_back(std::make_unique<TZVCropToolInteraction>(this));
  // The order is also the priority: the crop tool is asked before this one and the button tool
  // last, so moving a line changes who gets a click that two enabled tools would claim.
  FInteractions.push_back(std::make_unique<TZVLayerCreateInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVLayerPointsInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVBrushToolInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVCloneToolInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVRotateToolInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVFillToolInteraction>(this));
  FInteractions.push_back(std::make_unique<TZVButtonInteraction>(this));
}

// The lookups return plain pointers; the tools stay owned by the unique_ptr entries of
// FInteractions, so callers must not delete them.
TZVCropToolInteraction* TRadudizView::CropTool() { return FindTool<TZVCropToolInteraction>(); }
TZVBrushToolInteraction* TRadudizView::BrushTool() { return FindTool<TZVBrushToolInteraction>(); }
TZVCloneToolInteraction* TRadudizView::CloneTool() { return FindTool<TZVCloneToolInteraction>(); }
TZVRotateToolInteraction* TRadudizView::RotateTool() { return FindTool<TZVRotateToolInteraction>(); }
TZVFillToolInteraction* TRadudizView::FillTool() { return FindTool<TZVFillToolInteraction>(); }
TZVButtonInteraction* TRadudizView::ButtonTool() { return FindTool<TZVButtonInteraction>(); }
