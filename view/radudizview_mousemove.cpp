// The view's built-in mouse modes: moves (drags, cursors, the moving scroll).
#include <algorithm>
#include <cmath>
#include "radudizview.h"
#include "zvmask.h"

namespace {

// Turns a pointer move into the next step of a drag, or into a hover cursor. MouseMove offers the
// move to the rulers, then to the dispatched handlers, and falls back to the built-in modes:
// MouseMoveCaptured while the button is down, MouseMoveFree otherwise. Steps measure from the
// state stored at the press or from LastClampedPos, so the stored positions change after the
// handlers have run. Meanwhile FSelectionBase is switched to client coordinates, and repaint areas
// gather in FDirtyRect until the step is over.
bool AnySelectionMode(TZVMouseInteract G) {
  for (auto i : {miSelect, miSelectPolygon, miSelectCircle, miSelectMagicWand, miSelectChromaKey, miSelectLasso})
    if (G.Contains(i)) return true;
  return false;
}

TCursor GripCursor(TZVGrip G) {
  switch (G) {
    case TZVGrip::zvTopRight:
    case TZVGrip::zvBottomLeft: return 1788;
    case TZVGrip::zvLeftSide:
    case TZVGrip::zvRightSide: return 1789;
    case TZVGrip::zvTopSide:
    case TZVGrip::zvBottomSide: return 1787;
    default: return 1786;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Move

void TRadudizView::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TZVView::MouseMove(Shift, X, Y);
  MouseMovePos = TPoint{X, Y};
  // An all-zero rectangle means "nothing to repaint" to InvalidateBitmapRect, so each move starts
  // its own union instead of growing the last one.
  FDirtyRect = TRect{0, 0, 0, 0};
  FUserSelectionBase = FSelectionBase;
  FSelectionBase = zvsbClientArea;
  FInMouseHandler = true;
  const TPoint clamped = ClampToLayer(X, Y);
  const bool captured = FButtonDown;
  bool layerStep = false;
  const bool byRulers = FRulers->MouseMove(Shift, X, Y);
  if (byRulers) SetCursor(crDefault);
  if (!byRulers && !DispatchMouseMove(Shift, X, Y, captured)) {
    if (captured) {
      // Asked before the step runs, since the step may itself change the drag state that the
      // repaint decision below relies on.
      layerStep = LayerDragActive();
      MouseMoveCaptured(Shift, X, Y, clamped);
    } else {
      MouseMoveFree(Shift, X, Y);
    }
  }
  DispatchAfterMouseMove(Shift, X, Y, captured);
  if (!layerStep && !MultiSelectDragActive && FDirtyRect.Right > FDirtyRect.Left && HandleAllocated())
    TWinControl::InvalidateRect(&FDirtyRect, false);
  const bool moved = X != LastMousePos.X || Y != LastMousePos.Y;
  if (FMouseInteractGeneral.Contains(miMovingScroll) && !captured && moved) {
    Integer mx, my;
    GetMaxViewXY(mx, my);
    const double dw = std::max(GetDrawWidth(), 1), dh = std::max(GetDrawHeight(), 1);
    const double x = std::clamp<double>(X, 0, dw), y = std::clamp<double>(Y, 0, dh);
    // The 0.02 and 1.05 let the target pass both ends before the pointer reaches the border. With
    // dw = 1000 and mx = 500, x = 500 gives 252, x = 0 gives -10 and x = 1000 gives 514.
    SmoothScrollTo(Integer(std::trunc((x / dw - 0.02) * 1.05 * mx)), Integer(std::trunc((y / dh - 0.02) * 1.05 * my)));
  }
  if (OnMouseInSel && SelectionPresent && FMask->IsSelected(ClientToBitmapX(X, true), ClientToBitmapY(Y, true)))
    FireSelectionEvent(OnMouseInSel);
  // Stored last: the moved test above and the selection drag both need the previous positions.
  LastMousePos = TPoint{X, Y};
  LastClampedPos = clamped;
  FSelectionBase = FUserSelectionBase;
  FInMouseHandler = false;
  if (MultiSelectDragActive) {
    FBackBufferDirty = true;
    PaintNow();
  }
}

void TRadudizView::MouseMoveCaptured(TShiftState Shift, Integer X, Integer Y, TPoint Clamped) {
  if (FMouseInteractGeneral.Contains(miScroll) && CanScroll()) {
    // Measured from the press, not from the last move, so truncation does not add up. With the
    // view at 40, a press at 100, the pointer at 130 and a factor of 1, the view goes to 10.
    SetViewXY(ViewAtMouseDown.X - Integer(std::trunc((X - MouseDownPos.X) * ScrollDragFactor)),
              ViewAtMouseDown.Y - Integer(std::trunc((Y - MouseDownPos.Y) * ScrollDragFactor)));
    return;
  }
  // A grip drag comes before the other selection drags. After it, SelectionMoveState 0 means the
  // selection itself is being moved, and any other value means a shape or a layer is being
  // dragged.
  if (ActiveSelectionGrip != TZVGrip::zvNone) {
    AutoScrollWhileDragging();
    const bool keep = Shift.Contains(ssAlt) || ForcedBit(12) || FSelectionAspectRatio > 0;
    ActiveSelectionGrip = ResizeSelectionByGrip(ActiveSelectionGrip, Clamped.X, Clamped.Y, keep);
    FireSelectionEvent(OnSelectionChanging);
  } else if (SelectionMoveState != 0) {
    if (RectangleDragging) {
      DragRectangleSelection(Clamped.X, Clamped.Y, Shift);
    } else if (PolygonInProgress) {
      AutoScrollWhileDragging();
      FSel->AddPoint(ClientToBitmapX(X, true), ClientToBitmapY(Y, true));
      ShowSelectionOutline(false);
      RepaintUnlessLocked();
      FireSelectionEvent(OnSelectionChanging);
    } else if (EllipseDragging) {
      DragEllipseSelection(Clamped.X, Clamped.Y, Shift);
    } else {
      LayerDragStep(Shift, X, Y);
    }
  } else {
    if (FSelectionOptions.Contains(zvsoCanScroll)) AutoScrollWhileDragging();
    // Both ends are converted and then subtracted. While the view stands still, one step's end is
    // the next one's start, so no fraction of a bitmap pixel is lost over a long drag.
    const Integer dx = ClientToBitmapX(Clamped.X, true) - ClientToBitmapX(LastClampedPos.X, true);
    const Integer dy = ClientToBitmapY(Clamped.Y, true) - ClientToBitmapY(LastClampedPos.Y, true);
    SelectionMoveState = MoveSelectionBy(dx, dy, FSelectionOptions.Contains(zvsoCutBorders));
    FireSelectionEvent(OnSelectionChanging);
  }
}

void TRadudizView::MouseMoveFree(TShiftState Shift, Integer X, Integer Y) {
  if (!PolygonInProgress || LassoInProgress) {
    if (AnySelectionMode(FMouseInteractGeneral)) {
      const TZVGrip g = SelectionGripAt(X, Y);
      if (OnMouseInResizingGrip) OnMouseInResizingGrip(this, g);
      if (g != TZVGrip::zvNone) ApplyCursor(GripCursor(g), false);
      else if (SelectionMoveStateAt(X, Y) == 0) ApplyCursor(1790, false);
      else UpdateSelectionCursor(Shift);
    } else {
      MouseMoveLayerCursor(X, Y);
    }
    return;
  }
  // A click-by-click polygon: the rubber line follows the mouse (drawn by the paint).
  TPoint p{X, Y};
  if ((Shift.Contains(ssAlt) || ForcedBit(12)) && !FSel->IsEmpty() && !FSel->IsSeparator(FSel->Count - 1)) {
    const TPoint& last = FSel->Points[size_t(FSel->Count - 1)];
    const Integer lx = BitmapToClientX(last.X, true), ly = BitmapToClientY(last.Y, true);
    const Integer dx = X - lx, dy = Y - ly;
    // Snaps the rubber line to an axis or a diagonal. Offsets 50 and 10 differ by 40, so the line
    // becomes horizontal; offsets 20 and 40 differ by 20, so both become 40, each keeping its
    // sign.
    if (std::abs(dx) - std::abs(dy) > 30) p.Y = ly;
    else if (std::abs(dy) - std::abs(dx) > 30) p.X = lx;
    else p = TPoint{lx + (dx < 0 ? -1 : 1) * std::max(std::abs(dx), std::abs(dy)),
                    ly + (dy < 0 ? -1 : 1) * std::max(std::abs(dx), std::abs(dy))};
  }
  LastClampedPos = p;
  // Painted at once, because MouseMove puts the plain clamped point back into LastClampedPos after
  // this method returns, and the snapped point would be gone.
  if (FPaintLock == 0) PaintNow();
  FireSelectionEvent(OnSelectionChanging);
}

// Works from the cursor now showing: adding turns 1785 into 1791 and 1793 into 1794, subtracting
// turns 1785 into 1792. Other cursors stay while a modifier is held, and releasing both restores
// the normal one.
void TRadudizView::UpdateSelectionCursor(TShiftState Shift) {
  const TCursor now = GetCursor();
  if (AddModifier(Shift) && AllowAddSelection && (now == 1785 || now == 1793)) {
    ApplyCursor(now == 1785 ? 1791 : 1794, false);
  } else if (SubtractModifier(Shift) && now == 1785) {
    ApplyCursor(1792, false);
  } else if (!AddModifier(Shift) && !SubtractModifier(Shift)) {
    RestoreCursor();
  }
}

void TRadudizView::MouseMoveLayerCursor(Integer X, Integer Y) {
  const TZVMouseInteractLayers ml = FMouseInteractLayers;
  TZVLayer* cur = CurrentLayer();
  TZVGrip near = TZVGrip::zvNone;
  if (ml.Contains(mlRotateLayers) && cur &&
      GetNearestGrip(FCurrentLayer, X, Y, near) <= GetGlobalSettings()->RotationGripReach &&
      !IsLayerHit(X, Y, 10, FCurrentLayer)) {
    if (cur->Locked()) {
      RestoreCursor();
      return;
    }
    const Integer cx = cur->LayerToClientX(Integer(cur->Width() * cur->RotateCenterX()));
    const Integer cy = cur->LayerToClientY(Integer(cur->Height() * cur->RotateCenterY()));
    // The cursor depends on the quadrant around the rotation centre: 1814 is upper left, 1812
    // upper right, 1811 lower left and 1813 lower right.
    ApplyCursor(X < cx ? (Y < cy ? 1814 : 1811) : (Y < cy ? 1812 : 1813), false);
    return;
  }
  if (!(ml.Contains(mlMoveLayers) || ml.Contains(mlResizeLayers) || ml.Contains(mlRotateLayers))) return;
  Integer idx = -1;
  const TZVGrip g = ml.Contains(mlResizeLayers) ? FindGripAt(X, Y, !ml.Contains(mlEditLayerPoints), idx)
                                                : TZVGrip::zvNone;
  if (g != TZVGrip::zvNone && g != TZVGrip::zvRotationCenter) {
    ApplyCursor(GripCursor(g), false);
  } else {
    const Integer hit = FindLayerAt(X, Y, true);
    if (ml.Contains(mlMoveLayers) && hit >= 0 && !GetLayer(hit)->Locked()) ApplyCursor(1790, false);
    else RestoreCursor();
  }
  if ((OnLayerNotify || OnLayerNotifyEx) && GetLayerCount() > 1) {
    Integer over = -1;
    // Searches from the highest index down and stops at the first visible hit. With no hit, the
    // notification still goes out, with -1.
    for (Integer i = GetLayerCount() - 1; i >= 0 && over < 0; --i)
      if (GetLayer(i)->Visible() && GetLayer(i)->HitTest(X, Y, true, 2)) over = i;
    FireUserLayerNotify(over, zvlMouseOver);
  }
}
