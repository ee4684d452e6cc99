// The view's built-in mouse modes: presses, moves and releases after the tools passed them on,
// the selection gestures (rectangle, ellipse, polygon, lasso, wand, chroma key, grips, moves),
// zoom clicks, scroll drags, the zoom-selection mode, auto-scroll and the double click.
#include <algorithm>
#include <cmath>
#include "Forms.h"
#include "radudizview.h"
#include "zvmask.h"

namespace {

// One shared item is enough for true; the two sets need not be equal, and an empty G gives false.
bool SameSet(TZVMouseInteract G, std::initializer_list<TZVMouseInteractItem> Items) {
  for (auto i : Items)
    if (G.Contains(i)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

bool TRadudizView::AddModifier(TShiftState Shift) const { return Shift.Contains(ssShift) || ForcedBit(4); }
// Bit 0 of the forced state stands in for Ctrl here, as bit 4 does for Shift in AddModifier, so a
// gesture can add or subtract with no key held.
bool TRadudizView::SubtractModifier(TShiftState Shift) const { return Shift.Contains(ssCtrl) || ForcedBit(0); }

// Adding is tested first, so Shift+Ctrl adds. With AllowAddSelection off, Shift+Ctrl subtracts and
// Shift alone replaces.
TZVSelectionOperation TRadudizView::DragOperation(TShiftState Shift) const {
  if (AddModifier(Shift) && AllowAddSelection) return zvselAdd;
  if (SubtractModifier(Shift)) return zvselSubtract;
  return zvselReplace;
}

// Takes and returns client coordinates. Without a current layer the point comes back unchanged.
TPoint TRadudizView::ClampToLayer(Integer X, Integer Y) {
  TZVLayer* l = CurrentLayer();
  if (!l) return TPoint{X, Y};
  const TRect r{l->LayerToClientX(0), l->LayerToClientY(0), l->LayerToClientX(l->Width()),
                l->LayerToClientY(l->Height())};
  // std::clamp is undefined when its upper bound lies below its lower one; the inner std::max
  // rules that out and pins the point to the left or top edge instead.
  return TPoint{std::clamp(X, r.Left, std::max(r.Left, r.Right)), std::clamp(Y, r.Top, std::max(r.Top, r.Bottom))};
}

// Same clamping as ClampToLayer, but against the canvas rectangle converted to client coordinates,
// so it needs no current layer.
TPoint TRadudizView::ClampToImage(Integer X, Integer Y) {
  const Integer l = BitmapToClientX(0), t = BitmapToClientY(0);
  const Integer r = BitmapToClientX(FCanvasRect.Right), b = BitmapToClientY(FCanvasRect.Bottom);
  return TPoint{std::clamp(X, l, std::max(l, r)), std::clamp(Y, t, std::max(t, b))};
}

// While adding, a press on a grip must begin a new shape rather than resize the old one, so the
// grip is reported as none.
TZVGrip TRadudizView::SelectionGripAtUnlessAdding(Integer X, Integer Y, TShiftState Shift) {
  if (AddModifier(Shift) && AllowAddSelection) return TZVGrip::zvNone;
  return SelectionGripAt(X, Y);
}

// The result is a state, not an index: 0 means the point lies in a selection that may be moved, -1
// means no move. The mask is read after SelectionPresent has been checked.
Integer TRadudizView::SelectionMoveStateAt(Integer X, Integer Y) {
  if (!FSelectionOptions.Contains(zvsoMoveable) || !SelectionPresent) return -1;
  return FMask->IsSelected(ClientToBitmapX(X, true), ClientToBitmapY(Y, true)) ? 0 : -1;
}

// During a press FSelectionBase is switched to the client area. Handlers get the user's own base
// for the length of the call, and the gesture's base is put back afterwards, so a handler's direct
// change to FSelectionBase does not last.
void TRadudizView::FireSelectionEvent(const TNotifyEvent& Event) {
  if (!Event) return;
  const TZVSelectionBase keep = FSelectionBase;
  if (FInMouseHandler) FSelectionBase = FUserSelectionBase;
  Event(this);
  FSelectionBase = keep;
}

void TRadudizView::FireUserLayerNotify(Integer Index, TZVLayerEvent Event) { NotifyLayerEvent(Index, Event); }

// PolygonInProgress and LassoInProgress are left alone: a polygon is built over several presses
// and must outlive the end of a single drag.
void TRadudizView::ClearSelectionDragFields() {
  RectangleDragging = EllipseDragging = false;
  ActiveSelectionGrip = TZVGrip::zvNone;
  SelectionMoveState = -1;
}

void TRadudizView::ResetDragState() {
  ClearSelectionDragFields();
  // (Also for the next drag begun by a tool, the layer points tool moving a layer it hit, which
  // does not pass the view's own press: its step is its own, not the last drag's.)
  UndoSavedForDrag = false;
  // -1 means no layer, since 0 is a valid layer index.
  MovingLayer = RotatingLayer = RotationCenterLayer = -1;
  LayerResizeGrip = TZVGrip::zvNone;
  FLayersAtPress.clear();
  MultiSelectDragActive = false;
  SetTransformingLayer(false);
}

// ---------------------------------------------------------------------------------------------
// Press

void TRadudizView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TZVView::MouseDown(Button, Shift, X, Y);
  if (TWinControl* form = GetParentForm(); form && form->Showing() && CanFocus()) SetFocus();
  if (Button == mbRight && (FButtonDown || Shift.Contains(ssLeft))) {
    // The right button gives up a layer being made (or points being edited) as it does between
    // presses, also while the left one draws it; the drag goes on with nothing, and the right
    // release finishes nothing.
    FRightPressInDrag = true;
    if (TZVLayerPointsInteraction* p = LayerPointsTool(); p && p->Enabled && p->IsActive()) p->Cancel();
    if (TZVLayerCreateInteraction* c = LayerCreateTool(); c && c->Enabled && c->IsCreating()) c->Cancel();
    // Leaving here keeps the start points, shift state and point count that the left press stored;
    // the drag still under way measures from them.
    return;
  }
  FRightPressInDrag = false;
  // A left press closes the in-place editor, except the press of the double click that opened it.
  if (Button == mbLeft && EditingLayer >= 0 && !Shift.Contains(ssDouble)) DeactivateTextEditor(true);
  // The press that follows a double click which closed a polygon starts nothing new.
  const bool afterClose = Shift.Contains(ssDouble) && FPolygonClosedByDblClick;
  // The flag is copied to afterClose and cleared at once, so it holds back this one press and not
  // the next.
  FPolygonClosedByDblClick = false;
  FButtonDown = true;
  FLastShift = Shift;
  LayerMoved = false;
  // Decided once per press: with zvsoDisableNewSelection set, an existing selection blocks new
  // shapes, though its grips and moving still work.
  FNewSelectionAllowed = !(FSelectionOptions.Contains(zvsoDisableNewSelection) && SelectionPresent);
  if (FDelayZoomFilter) {
    // The filter in use is stored before rfNone replaces it; in the other order it would be lost.
    EffectiveZoomFilter = FFilterInUse;
    FFilterInUse = rfNone;
  }
  // From here to the end of the press the selection base is the client area, because the gestures
  // work in client coordinates. FInMouseHandler tells FireSelectionEvent that FUserSelectionBase
  // holds the value to show to handlers.
  FUserSelectionBase = FSelectionBase;
  FSelectionBase = zvsbClientArea;
  FInMouseHandler = true;
  MouseDownPos = LastMousePos = MouseMovePos = TPoint{X, Y};
  MouseDownImagePos = ClampToImage(X, Y);
  MouseDownLayerPos = LastClampedPos = ClampToLayer(X, Y);
  ViewAtMouseDown = TPoint{FViewX, FViewY};
  // Kept in picture coordinates, so OffsetDragPoints does not need to shift it when the view
  // scrolls.
  FPressPicturePoint = TPoint{ClientToBitmapX(X), ClientToBitmapY(Y)};
  // The drag methods compare the current count with this one to tell whether they have already
  // appended a shape of their own.
  PointCountAtMouseDown = FSel->Count;
  const bool byRulers = FRulers->MouseDown(Button, Shift, X, Y);
  // The rulers come first, then the tools, then the built-in modes; whoever takes the press stops
  // the later ones. afterClose is tested last, so the tools still see the press that follows a
  // closed polygon.
  if (!byRulers && !DispatchMouseDown(Button, Shift, X, Y) && !afterClose) {
    MouseDownSelectionModes(Button, Shift, X, Y);
    if (Button == mbLeft && FMouseInteractGeneral.Contains(miScroll) && CanScroll()) ApplyCursor(1782, false);
  }
  DispatchAfterMouseDown(Button, Shift, X, Y);
  FSelectionBase = FUserSelectionBase;
  FInMouseHandler = false;
}

// The order of the branches is the priority when several modes are set: polygon and lasso, then
// the other selection modes, zoom selection, and layers last. True means a mode claimed the press,
// even if no drag began.
bool TRadudizView::MouseDownSelectionModes(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TZVMouseInteract g = FMouseInteractGeneral;
  const bool left = Button == mbLeft;
  const TPoint c = LastClampedPos;
  if (left && SameSet(g, {miSelectPolygon, miSelectLasso})) {
    MouseDownPolygon(Shift, X, Y);
  } else if (left && SameSet(g, {miSelect, miSelectCircle, miSelectMagicWand, miSelectChromaKey})) {
    if (FLayerOptions.Contains(loAutoFixRotation)) FixLayerRotations(-1);
    FireSelectionEvent(OnBeforeSelectionChange);
    ActiveSelectionGrip = SelectionGripAtUnlessAdding(X, Y, Shift);
    if (ActiveSelectionGrip == TZVGrip::zvNone) SelectionMoveState = SelectionMoveStateAt(c.X, c.Y);
    // Wand and chroma key start no shape on the press; just the grip or move state has been set
    // for them.
    if (SameSet(g, {miSelectMagicWand, miSelectChromaKey})) return true;
    if (ActiveSelectionGrip != TZVGrip::zvNone) {
      GripStartBounds = TRect{FSel->BoundsLeft, FSel->BoundsTop, FSel->BoundsRight, FSel->BoundsBottom};
    } else if (SelectionMoveState != 0 && FNewSelectionAllowed) {
      const bool rect = g.Contains(miSelect);
      (rect ? RectangleDragging : EllipseDragging) = true;
      // A ratio of 0 means a fixed-size shape, which needs no drag to get its size, so it is
      // placed on the press itself.
      if (FSelectionAspectRatio == 0) {
        if (rect) DragRectangleSelection(c.X, c.Y, Shift);
        else DragEllipseSelection(c.X, c.Y, Shift);
      }
      FireSelectionEvent(OnSelectionChanging);
    }
  } else if (left && g.Contains(miSelectZoom)) {
    // The zoom rectangle shares the flag of an ordinary rectangle selection drag.
    RectangleDragging = true;
    FireSelectionEvent(OnSelectionChanging);
    PushSelection();
  } else if ((left || (Button == mbRight && FSelectionOptions.Contains(zvsoRightButtonSelectLayers))) &&
             (FMouseInteractLayers.Contains(mlMoveLayers) || FMouseInteractLayers.Contains(mlResizeLayers) ||
              FMouseInteractLayers.Contains(mlRotateLayers))) {
    MouseDownLayers(Button, Shift, X, Y);
  } else {
    return false;
  }
  return true;
}

// Each accepted press adds one point; the first one also begins the polygon. A press on a grip or
// inside a moveable selection adds none.
void TRadudizView::MouseDownPolygon(TShiftState Shift, Integer X, Integer Y) {
  if (FLayerOptions.Contains(loAutoFixRotation)) FixLayerRotations(-1);
  FireSelectionEvent(OnBeforeSelectionChange);
  TPoint p = LastClampedPos;
  ActiveSelectionGrip = SelectionGripAtUnlessAdding(X, Y, Shift);
  if (ActiveSelectionGrip == TZVGrip::zvNone) SelectionMoveState = SelectionMoveStateAt(p.X, p.Y);
  if (ActiveSelectionGrip != TZVGrip::zvNone) {
    GripStartBounds = TRect{FSel->BoundsLeft, FSel->BoundsTop, FSel->BoundsRight, FSel->BoundsBottom};
    return;
  }
  if (SelectionMoveState == 0 || !FNewSelectionAllowed) return;
  // Alt ties the new point to the previous one. A separator at the end of the list is not a corner
  // to measure from, so the point then stays free.
  if ((Shift.Contains(ssAlt) || ForcedBit(12)) && !FSel->IsEmpty() && !FSel->IsSeparator(FSel->Count - 1)) {
    const TPoint& last = FSel->Points[size_t(FSel->Count - 1)];
    const Integer lx = BitmapToClientX(last.X, true), ly = BitmapToClientY(last.Y, true);
    const Integer dx = p.X - lx, dy = p.Y - ly;
    // With the last point at (100, 100), a press at (180, 120) differs by 80 and 20; 80 - 20 is
    // over 30, so it becomes (180, 100). A press at (160, 145) is within 30 either way and goes to
    // the diagonal, (160, 160).
    if (std::abs(dx) - std::abs(dy) > 30) p.Y = ly;
    else if (std::abs(dy) - std::abs(dx) > 30) p.X = lx;
    else {
      const Integer d = std::max(std::abs(dx), std::abs(dy));
      p = TPoint{lx + (dx < 0 ? -d : d), ly + (dy < 0 ? -d : d)};
    }
  }
  // The operation is chosen at the first point, so changing Shift or Ctrl later does not affect
  // the polygon. Intensity 0 makes it a subtracting one.
  if (!PolygonInProgress) {
    if (AddModifier(Shift) && AllowAddSelection) FSel->BeginPolygon(SelectionIntensity);
    else if (SubtractModifier(Shift)) FSel->BeginPolygon(0);
    else if (!FSelectionOptions.Contains(zvsoDisableOneClickDeselect)) {
      Deselect();
      FSel->BeginPolygon(SelectionIntensity);
    }
  }
  AddSelectionPoint(p.X, p.Y);
  PolygonInProgress = true;
  LassoInProgress = FMouseInteractGeneral.Contains(miSelectLasso);
  FireSelectionEvent(OnSelectionChanging);
}

// ---------------------------------------------------------------------------------------------
// Rectangle and ellipse drags

void TRadudizView::DragRectangleSelection(Integer X, Integer Y, TShiftState Shift) {
  // Must run before MouseDownLayerPos is read: scrolling shifts that point, and the old value
  // would leave the rectangle's fixed corner behind the picture.
  AutoScrollWhileDragging();
  Integer x1 = MouseDownLayerPos.X, y1 = MouseDownLayerPos.Y, x2 = X, y2 = Y;
  // The fixed size is in picture pixels and is centred on the cursor. A width of 100 at 200 % zoom
  // gives d = 100, so the rectangle runs from X - 100 to X + 99.
  if (FSelectionAspectRatio == 0) {
    const Integer d = Integer(std::nearbyint(SelectionFixedWidth * FZoomX / 100)) / 2;
    const Integer e = Integer(std::nearbyint(SelectionFixedHeight * FZoomY / 100)) / 2;
    x1 = X - d, y1 = Y - e, x2 = X + d - 1, y2 = Y + e - 1;
  }
  const TZVSelectionOperation op = DragOperation(Shift);
  // When adding or subtracting, the shape from the previous move is taken off first, or every move
  // would leave one more. An unchanged count means this drag has added nothing yet, and the last
  // polygon belongs to the earlier selection.
  if (op != zvselReplace && FSel->Count != PointCountAtMouseDown) FSel->RemoveLastPolygon();
  AddRectangleToSelection(x1, y1, x2, y2, op, Shift.Contains(ssAlt) || ForcedBit(12),
                          !FSelectionOptions.Contains(zvsoSizeable));
  FireSelectionEvent(OnSelectionChanging);
}

void TRadudizView::DragEllipseSelection(Integer X, Integer Y, TShiftState Shift) {
  AutoScrollWhileDragging();
  // The press point is the centre, not a corner, and the cursor's distances from it are the radii.
  // It is read after the auto-scroll, which may have shifted it.
  TPoint centre = MouseDownLayerPos;
  double rx = std::abs(X - centre.X), ry = std::abs(Y - centre.Y);
  if (FSelectionAspectRatio == 0) {
    centre = TPoint{X, Y};
    rx = Integer(std::nearbyint(SelectionFixedWidth * FZoomX / 100)) / 2;
    ry = Integer(std::nearbyint(SelectionFixedHeight * FZoomY / 100)) / 2;
  } else if ((Shift.Contains(ssAlt) || ForcedBit(12)) && FSelectionAspectRatio == -1) {
    rx = ry = std::max(rx, ry);
  } else if (FSelectionAspectRatio > 0) {
    // A positive ratio is height over width: radii of 80 and 30 with a ratio of 0.5 become 80 and
    // 40.
    rx = std::max(rx, ry);
    ry = std::nearbyint(rx * FSelectionAspectRatio);
  }
  const TZVSelectionOperation op = DragOperation(Shift);
  if (op == zvselReplace) {
    FSel->Clear();
    FSel->BeginPolygon(SelectionIntensity);
  } else {
    if (FSel->Count != PointCountAtMouseDown) FSel->RemoveLastPolygon();
    FSel->BeginPolygon(op == zvselAdd ? SelectionIntensity : 0);
  }
  // The radii are cut to whole picture pixels before doubling, so both axes come out even: a
  // radius of 75 at 200 % gives 37 and an axis of 74.
  const Integer brx = Integer(std::trunc(rx * 100 / FZoomX)), bry = Integer(std::trunc(ry * 100 / FZoomY));
  AddEllipseToSelection(ClientToBitmapX(centre.X, true), ClientToBitmapY(centre.Y, true), brx * 2, bry * 2, 0);
  ShowSelectionOutline(false);
  RepaintUnlessLocked();
  FireSelectionEvent(OnSelectionChanging);
}

// ---------------------------------------------------------------------------------------------
// Auto-scroll: one step per move by how far the cursor lies outside the image area; the stored
// drag points follow what was scrolled.

void TRadudizView::AutoScrollWhileDragging() {
  if (!CanScroll()) return;
  // The position of the event being handled (the platform's cursor may have moved on).
  const TPoint p = MouseMovePos;
  // The edges of the visible image: the extent cut to the drawing area, so a cursor over the
  // margin beside a small image counts as outside.
  const Integer l = std::max(FOffsetX, 0), t = std::max(FOffsetY, 0);
  const Integer r = std::min(FOffsetX + FExtentWidth, GetDrawWidth()), b = std::min(FOffsetY + FExtentHeight, GetDrawHeight());
  Integer dx = 0, dy = 0;
  // The step equals the distance outside: with the right edge at 800 and the cursor at 815 the
  // view is asked to move by 15.
  if (p.X < l) dx = p.X - l;
  else if (p.X > r) dx = p.X - r;
  if (p.Y < t) dy = p.Y - t;
  else if (p.Y > b) dy = p.Y - b;
  if (dx == 0 && dy == 0) return;
  const Integer ox = FViewX, oy = FViewY;
  FAutoScrolling = true;
  SetViewXY(FViewX + dx, FViewY + dy);
  FAutoScrolling = false;
  ++FAutoScrollSteps;
  // Uses the movement that really took place, not the one asked for. If 15 was asked and the view
  // moved 10, the points shift by -10 and stay on the same picture spot.
  if (FViewX != ox || FViewY != oy) OffsetDragPoints(ox - FViewX, oy - FViewY);
}

void TRadudizView::OffsetDragPoints(Integer DX, Integer DY) {
  // MouseMovePos is left out because it is the cursor's own position, which scrolling does not
  // change.
  for (TPoint* p : {&MouseDownPos, &MouseDownImagePos, &MouseDownLayerPos, &LastMousePos, &LastClampedPos}) {
    p->X += DX;
    p->Y += DY;
  }
}
