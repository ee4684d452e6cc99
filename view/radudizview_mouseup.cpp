// The view's built-in mouse modes: the release (what it commits in each mode, zoom clicks, the
// end of the layer drags, closing a polygon) and the double click.
#include <algorithm>
#include <utility>
#include "radudizview.h"
#include "zvmask.h"

namespace {

constexpr double kZoomSteps[] = {2, 5, 10, 25, 33, 50, 75, 100};

Integer LayerUnder(TRadudizView* V, Integer X, Integer Y) {
  for (Integer i = V->GetLayerCount() - 1; i >= 0; --i)
    if (V->GetLayer(i)->Visible() && V->GetLayer(i)->HitTest(X, Y, true, 2)) return i;
  return -1;
}

}  // namespace

double NextZoomIn(double Z) {
  if (Z >= 100) return Z + 100;
  for (double s : kZoomSteps)
    if (s > Z) return s;
  return 100;
}

double NextZoomOut(double Z) {
  if (Z >= 200) return Z - 100;
  double r = 2;
  for (double s : kZoomSteps)
    if (s < Z) r = s;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Release

void TRadudizView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TZVView::MouseUp(Button, Shift, X, Y);
  if (Button == mbRight && std::exchange(FRightPressInDrag, false)) return;
  SetInteractionHint(std::string(), 0, 0, false, std::string());
  FUserSelectionBase = FSelectionBase;
  FSelectionBase = zvsbClientArea;
  FInMouseHandler = true;
  FButtonDown = false;
  // The end of the layer drags below forgets every drag's state, the rubber band's with it.
  const bool band = MultiSelectDragActive;
  if (!FRulers->MouseUp(Button, Shift, X, Y) && !DispatchMouseUp(Button, Shift, X, Y))
    MouseUpBuiltIn(Button, Shift, X, Y);
  DispatchAfterMouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) MouseUpEndLayerDrags(X, Y, Shift);
  MouseUpPolygonClose(Button, Shift, X, Y);
  if (FDelayZoomFilter) {
    FFilterInUse = FZoomFilter;
    Update();
  }
  if (band) {
    const TPoint a{MouseDownPos.X - (FViewX - ViewAtMouseDown.X), MouseDownPos.Y - (FViewY - ViewAtMouseDown.Y)};
    SelectLayersInRect(TRect{a.X, a.Y, MouseMovePos.X, MouseMovePos.Y});
    MultiSelectDragActive = false;
  }
  FSelectionBase = FUserSelectionBase;
  FInMouseHandler = false;
}

bool TRadudizView::MouseUpZoomClick(TMouseButton Button, Integer X, Integer Y) {
  double z = FZoomX;
  if (Button == mbLeft) {
    if (FMouseInteractGeneral.Contains(miScroll)) RestoreCursor();
    z = NextZoomIn(FZoomX);
    FireZoomIn(z);
  } else if (Button == mbRight) {
    z = NextZoomOut(FZoomX);
    FireZoomOut(z);
  } else {
    return false;
  }
  if (z != FZoomX || z != FZoomY) ZoomAt(X, Y, false, z);
  PolygonInProgress = false;
  return true;
}

bool TRadudizView::MouseUpBuiltIn(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TZVMouseInteract g = FMouseInteractGeneral;
  const bool atPress = X == MouseDownPos.X && Y == MouseDownPos.Y;
  if (OnLayerNotify || OnLayerNotifyEx) {
    const Integer under = LayerUnder(this, X, Y);
    if (Button == mbLeft) FireUserLayerNotify(under, zvlLeftClicked);
    else if (Button == mbRight) FireUserLayerNotify(under, zvlRightClicked);
  }
  if (g.Contains(miZoom) && atPress) return MouseUpZoomClick(Button, X, Y);
  if (Button != mbLeft) return false;
  if (g.Contains(miScroll) && CanScroll()) {
    SetViewXY(ViewAtMouseDown.X - Integer((X - MouseDownPos.X) * ScrollDragFactor),
              ViewAtMouseDown.Y - Integer((Y - MouseDownPos.Y) * ScrollDragFactor));
    RestoreCursor();
  } else if (g.Contains(miSelectZoom)) {
    ZoomToSelection(FDisplayOptions.Contains(zvdoMaintainAROnZoomSelect), true);
    RectangleDragging = false;
    PopSelection(true, 1);
  } else if (g.Contains(miSelect) || g.Contains(miSelectCircle) || g.Contains(miSelectLasso) ||
             g.Contains(miSelectPolygon) || g.Contains(miSelectMagicWand) || g.Contains(miSelectChromaKey)) {
    MouseUpSelection(Shift, X, Y);
  } else {
    return false;
  }
  return true;
}

void TRadudizView::MouseUpSelection(TShiftState Shift, Integer X, Integer Y) {
  const TZVMouseInteract g = FMouseInteractGeneral;
  const bool adding = AddModifier(Shift) && AllowAddSelection, subtracting = SubtractModifier(Shift);
  const bool grip = ActiveSelectionGrip != TZVGrip::zvNone, moving = SelectionMoveState == 0;
  const bool moved = X != MouseDownPos.X || Y != MouseDownPos.Y;
  const bool oneClick = !FSelectionOptions.Contains(zvsoDisableOneClickDeselect);
  auto commit = [&](bool Built) {
    if (Built || grip) {
      if (!adding && !subtracting) FMask->Clear();
      EndSelection();
    }
  };
  auto refresh = [&] {
    if (FActsAsNavigator) Invalidate();
    else Update();
  };
  if (g.Contains(miSelect) || g.Contains(miSelectCircle)) {
    const bool circle = !g.Contains(miSelect);
    const bool fixed = circle && FSelectionAspectRatio == 0 && EllipseDragging;
    if (moved || grip || moving || fixed) {
      commit(circle ? EllipseDragging : RectangleDragging);
      ClearSelectionDragFields();
      MarkSelectionChanged();
      refresh();
    } else if (oneClick && (circle || SelectionPresent)) {
      Deselect();
      if (!circle) MarkSelectionChanged();
    }
  } else if (g.Contains(miSelectLasso)) {
    if (moved || grip || moving) {
      commit(LassoInProgress);
      LassoInProgress = PolygonInProgress = false;
      MarkSelectionChanged();
      refresh();
    } else if (oneClick) {
      LassoInProgress = PolygonInProgress = false;
      Deselect();
    }
  } else if (g.Contains(miSelectPolygon)) {
    if (grip) {
      if (!adding) FMask->Clear();
      ActiveSelectionGrip = TZVGrip::zvNone;
      EndSelection();
    }
    if (moving) {
      SelectionMoveState = -1;
      MarkSelectionChanged();
    }
    refresh();
  } else if (moving) {
    SelectionMoveState = -1;
    MarkSelectionChanged();
    refresh();
  } else if (FNewSelectionAllowed) {
    const TZVSelectionOperation op = adding ? zvselAdd : subtracting ? zvselSubtract : zvselReplace;
    ApplyCursor(-11, false);
    if (g.Contains(miSelectChromaKey)) SelectChromaKeyAt(X, Y, op);
    else SelectMagicWand(X, Y, op);
    RestoreCursor();
    MarkSelectionChanged();
    refresh();
  }
}

void TRadudizView::MouseUpEndLayerDrags(Integer X, Integer Y, TShiftState Shift) {
  const bool atPress = X == MouseDownPos.X && Y == MouseDownPos.Y;
  if (MovedAsRectangle) {
    FMask->Clear();
    EndSelection();
    MovedAsRectangle = false;
  }
  // A drag let go at the press's picture point leaves the layers it worked on as they stood when it
  // began (its steps put them back there; here where the last step was elsewhere).
  if (AtPressPoint(X, Y) && !AtPressPoint(LastMousePos.X, LastMousePos.Y)) RestoreLayersAtPress(true);
  if (TZVLayer* l = GetLayer(RotationCenterLayer)) RotationCenterBackAtPress(l, X, Y);
  if (MovingLayer >= 0) {
    RestoreCursor();
    if (LayerMoved) FireUserLayerNotify(MovingLayer, zvlMoved);
    Update();
  }
  if (RotatingLayer >= 0 && !atPress) FireUserLayerNotify(RotatingLayer, zvlRotated);
  const bool clickSelects =
      FMouseInteractLayers.Contains(mlRotateLayers) && atPress && MovingLayer < 0 && LayerResizeGrip == TZVGrip::zvNone;
  if (LayerResizeGrip != TZVGrip::zvNone) {
    if (!atPress) FireUserLayerNotify(FCurrentLayer, zvlResized);
    // The drag stretched the box freely; an auto-sized line takes back the box its content needs.
    // A grip only clicked stretched nothing (and took no step), so the box stays as it stands.
    // (Under the drag's step, or one of its own when an undo in the middle of the drag took it.)
    // A drag that left every box as it was at the press (out and back) stretched nothing either,
    // whatever its kind worked out on the way.
    RestoreLayersAtPress(false);
    if (auto* line = dynamic_cast<TZVLineLayer*>(CurrentLayer());
        line && line->AutoSize() && FResizeStarted && !LayersInBoxesAtPress()) {
      SaveResizeUndo();
      line->SizeToFit();
    }
    UpdateCanvasRect();
    Update();
  }
  SettleDragUndo();
  // A release where the press was selects the layer under it: a click, not part of the drag's
  // work (one turned out and back to where it began changed nothing, and keeps no step).
  if (clickSelects) {
    Integer hit = FindLayerAt(X, Y, true);
    if (hit >= 0) SelectLayerAt(hit, Shift.Contains(ssShift));
  }
  ResetDragState();
  if (FSelectionChanged) {
    FSelectionChanged = false;
    FireSelectionEvent(OnSelectionChange);
  }
}

void TRadudizView::MouseUpPolygonClose(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!PolygonInProgress || LassoInProgress) return;
  const bool adding = AddModifier(Shift);
  if (Button == mbRight && FSelectionOptions.Contains(zvsoRightButtonTerminatePolySelect)) {
    TerminatePolygonSelection(adding, false);
    return;
  }
  if (Button != mbLeft || !FSelectionOptions.Contains(zvsoAutoTerminatePolySelect) || FSel->Count <= 1) return;
  const TPoint& first = FSel->Points[0];
  const Integer fx = BitmapToClientX(first.X, true), fy = BitmapToClientY(first.Y, true);
  if (std::abs(X - fx) < PolylineCloseDistance && std::abs(Y - fy) < PolylineCloseDistance)
    TerminatePolygonSelection(adding, false);
}

void TRadudizView::DblClick() {
  TZVView::DblClick();
  if (PolygonInProgress && !LassoInProgress) {
    TerminatePolygonSelection(AddModifier(FLastShift), true);
    FPolygonClosedByDblClick = true;
    return;
  }
  if (DispatchDoubleClick()) return;
  if (GetLayerCount() <= 1 && !OnLayerNotify && !OnLayerNotifyEx) return;
  const TPoint at = MouseDownPos;
  MouseUp(mbLeft, TShiftState(), at.X, at.Y);
  const Integer c = FindLayerAt(at.X, at.Y, false);
  Integer pointLayer = -1, point = -1, segment = -1;
  if (FMouseInteractLayers.Contains(mlClickCreatePolylineLayers) ||
      FMouseInteractLayers.Contains(mlDrawCreatePolylineLayers))
    FindLayerPointAt(at.X, at.Y, false, false, -1, pointLayer, point, segment);
  TZVLayer* l = GetLayer(c);
  bool editableText = l && l->Kind() == zvlkText;
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
    // A line's label is edited when the press lies inside its label box.
    const TRect& r = line->ClientRect();
    const TRect& lb = line->LabelRect();
    const Integer x1 = r.Left + Integer(Round(lb.Left * ZoomX() / 100)), y1 = r.Top + Integer(Round(lb.Top * ZoomY() / 100));
    const Integer x2 = r.Left + Integer(Round(lb.Right * ZoomX() / 100));
    const Integer y2 = r.Top + Integer(Round(lb.Bottom * ZoomY() / 100));
    editableText = lb.Right > lb.Left && at.X >= x1 && at.X < x2 && at.Y >= y1 && at.Y < y2;
  }
  if (editableText && !FLayerOptions.Contains(loDisableTextEditOnDblClick)) {
    StartTextLayerEditing(c);
  } else if (c > 0 && FLayerOptions.Contains(loPropsOnDblClick) && point < 0 && ShowLayerPropertiesDialog(c)) {
    FireUserLayerNotify(c, zvlEditedProps);
  }
  FireUserLayerNotify(c, zvlDblClicked);
}
