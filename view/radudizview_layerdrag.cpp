// Layers moved, rotated and resized with the mouse: the press that picks the gesture, one step
// per move with its undo entry, hint and notifications, and the resize arithmetic.
#include <algorithm>
#include <cmath>
#include <utility>
#include "radudizview.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"

namespace {

constexpr TZVWordId kWordRotateLayers = 267, kWordMoveLayers = 268, kWordResizeLayers = 269;
constexpr Integer kOpMoveLayers = 119, kOpResizeLayers = 120, kOpRotateLayers = 121;

// A layer's record without its pixels, as a step of the layers keeps it.
std::string LayerRecordText(TZVLayer* L) {
  TMemoryStream m;
  SaveLayerStateRecord(L, &m, true);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

bool IsCorner(TZVGrip G) { return G >= TZVGrip::zvTopLeft && G <= TZVGrip::zvBottomLeft; }

std::string AngleText(double A, Integer Decimals) {
  return FormatFixedDecimals(std::clamp<Integer>(Decimals, 0, 10), true, A);
}

}  // namespace

// The drag's step is held aside by the processing component until the drag ends: a drag that
// changes nothing must leave the stores as they were, the oldest step at the limit and the redo
// included, and only then is it known whether it changed anything.
void TRadudizView::SaveDragUndo(TZVWordId Caption, TZVUndoSource Source, Integer Operation) {
  if (UndoSavedForDrag) {
    // An undo or a redo in the middle of the drag (Ctrl+Z with the button held), or a step saved
    // meanwhile, stored the step held so far (or let it go): the rest of the drag holds its own,
    // so that what it changes from there on is never without one.
    if (!FDragStep || GetProcComponent()->HeldUndoObject(FDragStep)) return;
    FDragStep = 0;
    // The rest starts where the pointer was before this step: the layers follow it from there as
    // before, and back there they stand as they do now.
    FPressPicturePoint = TPoint{ClientToBitmapX(LastMousePos.X), ClientToBitmapY(LastMousePos.Y)};
  }
  UndoSavedForDrag = true;
  if (FLayerOptions.Contains(loAutoUndoChangesByUser) && ProcAutoUndo())
    FDragStep = GetProcComponent()->HoldUndo(UndoCaption(Caption), Source, true, Operation);
  NoteLayersAtPress();
}

void TRadudizView::SaveResizeUndo() { SaveDragUndo(kWordResizeLayers, zvuLayer, kOpResizeLayers); }

// A drag that leaves every layer as it was (a rotation within its first angle step, a move held
// at the border or brought back, a grip moved less than a picture pixel) keeps no step; one that
// changed anything keeps it, and the redo goes.
void TRadudizView::SettleDragUndo() {
  const uint64_t step = std::exchange(FDragStep, 0);
  if (step) GetProcComponent()->SettleHeldUndo(step);
}

void TRadudizView::NoteLayersAtPress() {
  const Integer dragged = MovingLayer >= 0 ? MovingLayer : RotatingLayer >= 0 ? RotatingLayer : FCurrentLayer;
  FLayersAtPress.clear();
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (!l->Locked() && (l->IsSelected() || i == dragged))
      FLayersAtPress.push_back(
          {l->GUID(), l->PosXD(), l->PosYD(), l->WidthD(), l->HeightD(), l->LockedAspectRatio(), LayerRecordText(l)});
  }
}

bool TRadudizView::AtPressPoint(Integer X, Integer Y) {
  return !FLayersAtPress.empty() && TPoint{ClientToBitmapX(X), ClientToBitmapY(Y)} == FPressPicturePoint;
}

void TRadudizView::RestoreLayersAtPress(bool All) {
  bool changed = false;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    const TLayerAtPress* was = LayerAtPress(l);
    if (!was || (!All && !was->Holds(l)) || (was->Holds(l) && LayerRecordText(l) == was->Record)) continue;
    TMemoryStream m;
    m.WriteBuffer(was->Record.data(), Int64(was->Record.size()));
    m.SetPosition(0);
    LoadLayerStateRecord(l, &m);
    // The record keeps whole pixels: the box takes its place and size as they were.
    SetLayerBox(l, was->X, was->Y, was->W, was->H);
    changed = true;
  }
  if (changed) ImageChange(zvcsLayersChanged);
}

double TRadudizView::DragAngleOf(TZVLayer* L) {
  if (auto* text = dynamic_cast<TZVTextLayer*>(L); text && TextRotateMode == 1) return text->BorderRotate();
  if (auto* angle = dynamic_cast<TZVAngleLayer*>(L); angle && angle->GetPointCount() >= 3)
    return RotatingFirstArm ? angle->GetStartAngle() : angle->GetEndAngle();
  return L->Rotate();
}

// A rotation baked later (on leaving the mode) re-makes the pixels of every image layer that
// stands turned then: those this drag turns and any other still turned. The rotation's entry keeps
// the current layer's pixels only; when the bake reaches another layer, that layer's old box would
// come back around its new pixels, so the whole view is kept instead.
bool TRadudizView::RotationBakesOtherLayers() {
  if (!FLayerOptions.Contains(loAutoFixRotation)) return false;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (i == FCurrentLayer || !ImageLayer(i)) continue;
    if (l->Rotate() != 0 || (!l->Locked() && (i == RotatingLayer || l->IsSelected()))) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Press

void TRadudizView::MouseDownLayers(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // A drag whose release never came is decided as a release decides it.
  SettleDragUndo();
  UndoSavedForDrag = false;
  FLayersAtPress.clear();
  FResizeStarted = false;
  const TZVMouseInteractLayers ml = FMouseInteractLayers;
  if (ml.Contains(mlResizeLayers) && MouseDownLayerGrip(Shift, X, Y)) return;
  if (ml.Contains(mlRotateLayers) && MouseDownRotation(X, Y)) return;
  if (ml.Contains(mlMoveLayers)) {
    Integer hit = FindLayerAt(X, Y, true);
    MovingLayer = hit;
    if (hit < 0 && !Shift.Contains(ssShift) && !ForcedBit(5)) {
      if (IsMultiSelectEnabled()) {
        DeselectAllLayers();
        FireUserLayerNotify(-1, zvlDeselected);
      } else if (FCurrentLayer != 0 && ChangeCurrentLayer(0, {.Update = true, .DeselectOthers = true})) {
        FireUserLayerNotify(0, zvlSelected);
      }
    }
    if (hit >= 0) {
      SelectLayerAt(hit, Shift.Contains(ssShift));
      FireUserLayerNotify(MovingLayer, zvlBeginMoving);
      if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
      if (!GetLayer(MovingLayer)->Locked()) ApplyCursor(1790, false);
      SetTransformingLayer(true);
    } else if (FLayerOptions.Contains(loAllowMultiSelect) && FLayerOptions.Contains(loDragSelection)) {
      MultiSelectDragActive = true;
    }
    UpdateSelectionTimer();
  } else if (ml == TZVMouseInteractLayers{mlResizeLayers}) {
    Integer hit = FindLayerAt(X, Y, true);
    if (hit >= 0) SelectLayerAt(hit, Shift.Contains(ssShift));
  }
}

bool TRadudizView::MouseDownLayerGrip(TShiftState Shift, Integer X, Integer Y) {
  Integer idx = -1;
  const TZVGrip g = FindGripAt(X, Y, !FMouseInteractLayers.Contains(mlEditLayerPoints), idx);
  if (g == TZVGrip::zvNone || idx < 0) return false;
  if (g == TZVGrip::zvRotationCenter) {
    BeginRotationCenterDrag(idx);
    return true;
  }
  if (idx != FCurrentLayer) ChangeCurrentLayer(idx, {.Notify = true, .DeselectOthers = !Shift.Contains(ssShift)});
  if (FLayerOptions.Contains(loAutoFixRotation)) FixLayerRotations(-1);
  TZVLayer* l = CurrentLayer();
  if (!l) return false;
  LayerRectAtGripDown = TRect{l->LayerToClientX(0), l->LayerToClientY(0), l->LayerToClientX(l->Width()),
                              l->LayerToClientY(l->Height())};
  FLayerBoxAtGripDown = TRect{l->PosX(), l->PosY(), l->PosX() + l->Width(), l->PosY() + l->Height()};
  LayerResizeGrip = g;
  SetTransformingLayer(true);
  FireUserLayerNotify(FCurrentLayer, zvlBeginResizing);
  return true;
}

bool TRadudizView::MouseDownRotation(Integer X, Integer Y) {
  TZVLayer* cur = CurrentLayer();
  if (!cur) return false;
  if (GetGripAt(X, Y) == TZVGrip::zvRotationCenter) {
    BeginRotationCenterDrag(FCurrentLayer);
    return true;
  }
  TZVGrip nearest;
  const double d = GetNearestGrip(FCurrentLayer, X, Y, nearest);
  if (d > GetGlobalSettings()->RotationGripReach || cur->Locked() || IsLayerHit(X, Y, 10, FCurrentLayer)) return false;
  RotatingLayer = FCurrentLayer;
  RotatingFirstArm = false;
  if (auto* angle = dynamic_cast<TZVAngleLayer*>(cur); angle && angle->GetPointCount() >= 3) {
    // The arm whose end lies nearer the press is the one that follows the drag.
    auto clientDist = [&](Integer I) {
      const TZVDPoint p = angle->GetPointD(I, zvpbBitmap);
      return std::hypot(double(BitmapToClientX(Integer(std::trunc(p.X))) - X),
                        double(BitmapToClientY(Integer(std::trunc(p.Y))) - Y));
    };
    RotatingFirstArm = clientDist(0) < clientDist(2);
  }
  RotationAngle = DragAngleOf(cur);
  FRotUnrotatedSizes.assign(size_t(GetLayerCount()), TPoint{0, 0});
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (i == RotatingLayer || l->IsSelected()) l->GetUnrotatedContentSize(FRotUnrotatedSizes[size_t(i)].X,
                                                                           FRotUnrotatedSizes[size_t(i)].Y);
  }
  if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
  SetTransformingLayer(true);
  FireUserLayerNotify(RotatingLayer, zvlBeginRotating);
  UpdateSelectionTimer();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool TRadudizView::LayerDragStep(TShiftState Shift, Integer X, Integer Y) {
  if (MovingLayer >= 0) MoveLayersStep(X, Y);
  else if (RotationCenterLayer >= 0) RotationCenterStep(X, Y);
  else if (RotatingLayer >= 0) RotateLayersStep(Shift, X, Y);
  else if (LayerResizeGrip != TZVGrip::zvNone) ResizeLayersStep(Shift, X, Y);
  else return false;
  return true;
}

void TRadudizView::MoveLayersStep(Integer X, Integer Y) {
  TZVLayer* moving = GetLayer(MovingLayer);
  if (!moving || moving->Locked()) return;
  SaveDragUndo(kWordMoveLayers, zvuLayer, kOpMoveLayers);
  AutoScrollWhileDragging();
  const Integer dx = ClientToBitmapX(X) - ClientToBitmapX(LastMousePos.X);
  const Integer dy = ClientToBitmapY(Y) - ClientToBitmapY(LastMousePos.Y);
  // Back at the press the layers take their places as then (also after a move held at the border,
  // and after the view scrolled or zoomed, where the pointer may come back with no distance from
  // its last position).
  const bool back = AtPressPoint(X, Y);
  const bool step = dx != 0 || dy != 0 || (back && !LayersInBoxesAtPress());
  if (step) LayerMoved = true;
  TZVLayer* l0 = GetLayer(0);
  auto* img0 = ImageLayer(0);
  const bool bounded = FLayerOptions.Contains(loPreventOutOfBounds) && img0 &&
                       !(img0->Bitmap()->GetWidth() <= 1 && img0->Bitmap()->GetHeight() <= 1);
  for (Integer i = 0; i < GetLayerCount() && step; ++i) {
    TZVLayer* l = GetLayer(i);
    if (l->Locked() || !(l->IsSelected() || i == MovingLayer)) continue;
    double px = l->PosX() + dx, py = l->PosY() + dy, w = l->Width(), h = l->Height();
    if (const TLayerAtPress* was = back ? LayerAtPress(l) : nullptr) {
      px = was->X, py = was->Y, w = was->W, h = was->H;
    } else if (bounded) {
      if (dx < 0) px = std::max<double>(px, l0->PosX());
      if (dx > 0) px = std::min<double>(px, l0->PosX() + l0->Width() - l->Width());
      if (dy < 0) py = std::max<double>(py, l0->PosY());
      if (dy > 0) py = std::min<double>(py, l0->PosY() + l0->Height() - l->Height());
    }
    if (OnLayerMoveSize) OnLayerMoveSize(this, i, zvlMoving, px, py, w, h);
    l->SetPosXD(px);
    l->SetPosYD(py);
    if (w != l->Width()) l->SetWidthD(w);
    if (h != l->Height()) l->SetHeightD(h);
  }
  if (step) ImageChange(zvcsLayersChanged);
  ShowInteractionHint(119, "X:" + std::to_string(moving->PosX()) + "  Y:" + std::to_string(moving->PosY()), false,
                      "X:000  Y:000", X, Y);
  if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
  UpdateSelectionTimer();
  Update();
  if (step) FireUserLayerNotify(MovingLayer, zvlMoving);
}

void TRadudizView::BeginRotationCenterDrag(Integer Layer) {
  RotationCenterLayer = Layer;
  const TZVLayer* l = GetLayer(Layer);
  FCenterAtPressX = l ? l->RotateCenterX() : 0;
  FCenterAtPressY = l ? l->RotateCenterY() : 0;
  FCenterPressPoint = TPoint{ClientToBitmapX(MouseDownPos.X), ClientToBitmapY(MouseDownPos.Y)};
}

bool TRadudizView::RotationCenterBackAtPress(TZVLayer* L, Integer X, Integer Y) {
  if (TPoint{ClientToBitmapX(X), ClientToBitmapY(Y)} != FCenterPressPoint) return false;
  L->SetRotateCenterX(FCenterAtPressX);
  L->SetRotateCenterY(FCenterAtPressY);
  return true;
}

void TRadudizView::RotationCenterStep(Integer X, Integer Y) {
  TZVLayer* l = GetLayer(RotationCenterLayer);
  if (!l) return;
  if (!RotationCenterBackAtPress(l, X, Y)) {
    l->SetRotateCenterX(double(l->ClientToLayerX(X)) / std::max(l->Width(), 1));
    l->SetRotateCenterY(double(l->ClientToLayerY(Y)) / std::max(l->Height(), 1));
  }
  ShowInteractionHint(119,
                      "X:" + std::to_string(Integer(std::trunc(l->Width() * l->RotateCenterX()))) +
                          "  Y:" + std::to_string(Integer(std::trunc(l->Height() * l->RotateCenterY()))),
                      false, "X:000  Y:000", X, Y);
  if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
  UpdateSelectionTimer();
  Update();
}

void TRadudizView::RotateLayersStep(TShiftState Shift, Integer X, Integer Y) {
  TZVLayer* l = GetLayer(RotatingLayer);
  if (!l || l->Locked()) return;
  SaveDragUndo(kWordRotateLayers, RotationBakesOtherLayers() ? zvuObjectsAndLayers : zvuFullLayer, kOpRotateLayers);
  // Back at the press the layers stand as then, whatever the quarters the angle was summed in.
  if (AtPressPoint(X, Y)) {
    RestoreLayersAtPress(true);
    RotationAngle = DragAngleOf(l);
    ShowRotationHint(RotationAngle);
  } else {
    double dx4 = (ClientToBitmapX(X) - ClientToBitmapX(LastMousePos.X)) / 4.0;
    double dy4 = (ClientToBitmapY(Y) - ClientToBitmapY(LastMousePos.Y)) / 4.0;
    const Integer cx = l->LayerToClientX(Integer(l->Width() * l->RotateCenterX()));
    const Integer cy = l->LayerToClientY(Integer(l->Height() * l->RotateCenterY()));
    if (cx < X) dy4 = -dy4;
    if (Y < cy) dx4 = -dx4;
    RotationAngle += dx4 + dy4;
    RotateLayersTo(RotationAngle, Shift);
  }
  if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
  UpdateSelectionTimer();
  Update();
  FireUserLayerNotify(RotatingLayer, zvlRotating);
}

void TRadudizView::ShowRotationHint(double Angle) {
  ShowInteractionHint(120, AngleText(Angle, GetGlobalSettings()->MeasureDecimals) + "\u00B0", false, "0000\u00B0",
                      MouseMovePos.X, MouseMovePos.Y);
}

void TRadudizView::RotateLayersTo(double Angle, TShiftState Shift) {
  double a = Angle;
  if ((Shift.Contains(ssShift) || ForcedBit(7)) && LayersRotateStep > 0)
    a = std::trunc(a / LayersRotateStep) * LayersRotateStep;
  while (a >= 360) a -= 360;
  while (a <= -360) a += 360;
  ShowRotationHint(a);
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (l->Locked() || !(i == RotatingLayer || l->IsSelected())) continue;
    auto* text = dynamic_cast<TZVTextLayer*>(l);
    auto* angle = dynamic_cast<TZVAngleLayer*>(l);
    if (text && TextRotateMode == 1) {
      text->SetBorderRotate(a);
    } else if (text && TextRotateMode == 2) {
      text->SetBorderRotate(a);
      l->SetRotate(a);
    } else if (angle && angle->GetPointCount() >= 3 && dynamic_cast<TZVAngleLayer*>(CurrentLayer())) {
      // (An angle still being built has no arms to turn yet and turns as a layer.)
      if (RotatingFirstArm) angle->SetStartAngle(a);
      else angle->SetEndAngle(a);
    } else {
      l->SetRotate(a);
    }
    const bool fits = l->Kind() == zvlkShape || l->Kind() == zvlkPolyline || l->Kind() == zvlkText;
    if (l->AspectRatioLocked() && fits && FLayerOptions.Contains(loResizeOnRotate) &&
        size_t(i) < FRotUnrotatedSizes.size() && FRotUnrotatedSizes[size_t(i)].X > 0) {
      const double r = a * M_PI / 180, w = FRotUnrotatedSizes[size_t(i)].X, h = FRotUnrotatedSizes[size_t(i)].Y;
      l->SetWidthD(std::abs(w * std::cos(r)) + std::abs(h * std::sin(r)));
      l->SetHeightD(std::abs(w * std::sin(r)) + std::abs(h * std::cos(r)));
    }
  }
}

void TRadudizView::ResizeLayersStep(TShiftState Shift, Integer X, Integer Y) {
  TZVLayer* cur = CurrentLayer();
  if (!cur || cur->Locked()) return;
  SaveResizeUndo();
  // Back at the press's picture point the layers take back their records as then (what their kinds
  // worked out on the way for their boxes), and their boxes below.
  if (AtPressPoint(X, Y)) RestoreLayersAtPress(true);
  if (!FResizeStarted) {
    CurrentLayerAspect = double(cur->Height()) / std::max(cur->Width(), 1);
    FResizeStarted = true;
  }
  ResizeLayersByGrip(X, Y, Shift.Contains(ssAlt) || ForcedBit(12));
  ShowInteractionHint(120, std::to_string(cur->Width()) + " x " + std::to_string(cur->Height()), false,
                      "0000 x 0000", X, Y);
  if (LayersFastDrawing == zvfDelayed) FDelayedDraw = DelayedDrawCount;
  UpdateSelectionTimer();
  Update();
  FireUserLayerNotify(FCurrentLayer, zvlResizing);
}

bool TRadudizView::ResizeKeepsAspect(TZVLayer* L, bool AltHeld) {
  const bool corner = IsCorner(LayerResizeGrip);
  if (L->AspectRatioLocked() && corner) return true;
  switch (ResizeAspectMode) {
    case 0: return false;
    case 1: return AltHeld;
    case 2: return true;
    case 3: return AltHeld || corner;
    case 4: return AltHeld || (corner && L->PreferredAspectRatio() > 0);
    default: return false;
  }
}
