// The layer points tool: line, polyline and angle layers placed point by point, the points of
// existing ones dragged, inserted, removed or bent into arcs, and lengths and angles measured
// with temporary layers that go again on release.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "Beep.h"
#include "WinApi.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvgeometry.h"
#include "zvlayerdraw.h"
#include "zvtexthelpers.h"

namespace {

constexpr TZVWordId kWordEditLayerPoints = 266;
constexpr Integer kOpEditPoints = 129, kOpLineHint = 116, kOpPolylineHint = 117, kOpAngleHint = 132;
constexpr TCursor kCursorMovePoint = 1790, kCursorAddPoint = 1791, kCursorRemovePoint = 1792;

bool PointsToolKeyHeld(Integer VirtualKey) { return GetKeyState(VirtualKey) < 0; }

// Direction of a line from its 270-degree based rotation, 0..359.
Integer PointsLineDirection(double Rotate) {
  Integer d = 270 - Integer(Round(Rotate));
  if (d < 0) d += 360;
  return d;
}

// A layer's record as a step keeps it (no pixels).
std::string EditRecord(TZVLayer* L) {
  TMemoryStream m;
  L->SaveToStream(&m, true);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

}  // namespace

bool TZVLayerPointsInteraction::Snapping(TShiftState Shift) const {
  return Shift.Contains(ssShift) || PointsToolKeyHeld(VK_SHIFT) || ((View->ForcedModifiers >> 8) & 1);
}

void TZVLayerPointsInteraction::ClampPoint(double& X, double& Y) {
  TRadudizView* v = View;
  if (Measure || !v->LayerOptions().Contains(loPreventOutOfBounds) || v->GetLayerCount() == 0) return;
  TZVLayer* l0 = v->GetLayer(0);
  if (!l0->GetBitmap() || l0->GetBitmap()->GetWidth() < 2 || l0->GetBitmap()->GetHeight() < 2) return;
  const Integer bx = std::clamp(v->ClientToBitmapX(Integer(Round(X))), l0->PosX(), l0->PosX() + l0->Width());
  const Integer by = std::clamp(v->ClientToBitmapY(Integer(Round(Y))), l0->PosY(), l0->PosY() + l0->Height());
  X = v->BitmapToClientX(bx);
  Y = v->BitmapToClientY(by);
}

void TZVLayerPointsInteraction::SaveEditUndo() {
  TRadudizView* v = View;
  TRadudizProc* proc = v->ProcComponent();
  if (!proc->AutoUndo() || !v->LayerOptions().Contains(loAutoUndoChangesByUser)) return;
  // Held: stored only once the edit changed a layer (a step held before it is settled first).
  FEditStep = proc->HoldUndo(UndoCaption(kWordEditLayerPoints), zvuObjectsAndLayers, true, kOpEditPoints);
}

void TZVLayerPointsInteraction::HoldAgainIfStored() {
  TRadudizProc* proc = View->ProcComponent();
  if (!FSavedStep || proc->HeldUndoObject(FSavedStep)) return;
  // A step saved from code, or a redo, stored the making's step while the making went on: the
  // layer stands in the history from there, and what the making changes from here holds a step.
  FMadeStored = true;
  FSavedStep = 0;
  if (proc->AutoUndo() && View->LayerOptions().Contains(loAutoUndoChangesByUser))
    FSavedStep = proc->HoldUndo(UndoCaption(kWordEditLayerPoints), zvuObjectsAndLayers, true, kOpEditPoints);
}

void TZVLayerPointsInteraction::SettleEditStep() {
  const uint64_t step = FEditStep;
  FEditStep = 0;
  if (step) View->ProcComponent()->SettleHeldUndo(step);
}

bool TZVLayerPointsInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TRadudizView* v = View;
  // The press that comes with a double click which finished a layer starts nothing new.
  const bool afterFinish = Shift.Contains(ssDouble) && FFinishedByDblClick;
  FFinishedByDblClick = false;
  if (Button == mbRight) {
    Cancel();
    return false;
  }
  if (afterFinish && !FActive) return true;
  if (FActive && FEditLayer < 0) {
    if (LayerKind == zvlkLine || (LayerKind == zvlkAngle && FCount >= 2)) {
      Apply();
    } else if (std::abs(X - FRefX) > 1 || std::abs(Y - FRefY) > 1) {
      FClicked = true;
      ++FCount;
    }
    return true;
  }
  if (Measure && LayerKind != zvlkLine && LayerKind != zvlkAngle) LayerKind = zvlkLine;
  FEditLayer = FEditPoint = -1;
  SettleEditStep();
  FLastPos = TPoint{-1, -1};
  const TZVMouseInteractLayers ml = v->MouseInteractLayers();
  const bool ctrl = Shift.Contains(ssCtrl) || PointsToolKeyHeld(VK_CONTROL) || ((v->ForcedModifiers >> 3) & 1);
  Integer hitLayer = -1, hitPoint = -1, segment = -1;
  bool stepTaken = false;
  if (EditMode) {
    v->FindLayerPointAt(X, Y, true, true, -2, hitLayer, hitPoint, segment);
    if (hitLayer >= 0 && hitPoint < 0) {
      TZVLayer* l = v->GetLayer(hitLayer);
      if (l->Kind() == zvlkLine) return false;  // the view moves it
      // Ctrl removes points: a press on a segment has none to remove, and puts none in.
      if (l->Kind() == zvlkPolyline && segment >= 0 && !ctrl) {
        // The edit's step is taken before the new point goes in, so that undoing the edit takes
        // the point out again.
        SaveEditUndo();
        stepTaken = true;
        static_cast<TZVPolylineLayer*>(l)->InsertPoint(segment, X, Y, zvpbClient);
        hitPoint = segment + 1;
        FireInteractionEvent(zviLayerPointAdded, hitPoint);
      } else {
        hitLayer = -1;
      }
    }
    Integer gripLayer = -1;
    if (hitLayer < 0 && v->FindGripAt(X, Y, true, gripLayer) == TZVGrip::zvNone) {
      Integer li = -1, pi = -1, si = -1;
      v->FindLayerPointAt(X, Y, false, true, -1, li, pi, si);
      if (li >= 0) {
        const Integer before = v->GetCurrentLayerIndex();
        Integer sel = li;
        v->SelectLayerAt(sel, Shift.Contains(ssShift));
        if (before != v->GetCurrentLayerIndex())
          if (auto* old = dynamic_cast<TZVPolylineLayer*>(v->GetLayer(before))) old->ApplyRotationToPoints();
        if (pi < 0) {
          if (ml.Contains(mlMoveLayers)) {
            v->MovingLayer = li;
            v->NotifyLayerEvent(li, zvlBeginMoving);
            v->SetTransformingLayer(true);
          }
          return true;
        }
        hitLayer = li;
        hitPoint = pi;
      }
    }
  }
  const bool pointHit = hitLayer >= 0 && hitPoint >= 0;
  bool somethingUnder = false;
  if (!pointHit && (ml.Contains(mlMoveLayers) || ml.Contains(mlResizeLayers))) {
    Integer gripLayer = -1;
    somethingUnder = v->FindLayerAt(X, Y, true) >= 0 || v->FindGripAt(X, Y, true, gripLayer) != TZVGrip::zvNone;
  }
  if (!(ClickCreateMode || Measure || pointHit) || !(pointHit || !somethingUnder)) return false;
  FActive = true;
  if (ctrl && pointHit) {
    FEditLayer = hitLayer;
    FEditLayerObj = v->GetLayer(hitLayer);
    FEditGuid = FEditLayerObj->GUID();
    FEditPoint = hitPoint;
    FEditRecord = EditRecord(FEditLayerObj);
    FEditChanged = false;
    RemovePoint();
    // The press removed its point or could not (a line's, an angle's, one of a polyline's last
    // two): either way the drag that follows moves none, for it has no step of its own.
    FEditPoint = -1;
  } else if (!pointHit) {
    FStartX = X;
    FStartY = Y;
    ClampPoint(FStartX, FStartY);
    FCurX = FRefX = FStartX;
    FCurY = FRefY = FStartY;
    FCount = 0;
    FClicked = false;
    FStepped = false;
    if (!Measure) {
      v->NotifyLayerEvent(-1, zvlBeginCreating);
      FireInteractionEvent(zviLayerPointsStart, 0);
    }
  } else {
    FEditLayer = hitLayer;
    FEditLayerObj = v->GetLayer(hitLayer);
    FEditGuid = FEditLayerObj->GUID();
    FEditPoint = hitPoint;
    FStartX = FCurX = FPressX = X;
    FStartY = FCurY = FPressY = Y;
    FEditDragged = false;
    // A point put in by this press changed the layer already.
    FEditRecord = stepTaken ? std::string() : EditRecord(FEditLayerObj);
    FEditChanged = stepTaken;
    if (auto* line = dynamic_cast<TZVLineLayer*>(v->GetLayer(hitLayer))) {
      const TPoint p = hitPoint != 0 ? line->GetEndPoint() : line->GetStartPoint();
      FStartX = v->BitmapToClientX(p.X);
      FStartY = v->BitmapToClientY(p.Y);
    }
    if (!stepTaken) SaveEditUndo();
  }
  return true;
}

bool TZVLayerPointsInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  if (!FActive || (X == FLastPos.X && Y == FLastPos.Y)) return false;
  FLastPos = TPoint{X, Y};
  Busy = true;
  const bool did = FEditLayer >= 0 ? EditStep(Shift, X, Y) : CreationStep(Shift, X, Y);
  Busy = false;
  if (!did) return false;
  View->Invalidate();
  return true;
}

void TZVLayerPointsInteraction::StyleMeasuringLayer(TZVLayer* L) {
  const double zoom = View->ZoomX();
  const Integer width = std::max<Integer>(1, Integer(Round(2 * 100 / zoom)));
  const Integer fontHeight = std::max<Integer>(5, Integer(std::trunc(18 * 100 / zoom)));
  if (auto* a = dynamic_cast<TZVAngleLayer*>(L)) {
    a->SetBorderColor(TColor(255));
    a->SetBorderWidth(width);
    a->Font()->SetColor(TColor(255));
    a->Font()->SetHeight(fontHeight);
  } else if (auto* line = dynamic_cast<TZVLineLayer*>(L)) {
    line->SetIsRuler(true);
    line->SetRulerUnits(zvuPixels);
    line->SetLabelPosition(5);
    line->SetLineStartShape(zvleBar);
    line->SetLineEndShape(zvleBar);
    line->SetLineShapeSize(std::max<Integer>(1, Integer(Round(20 * 100 / zoom))));
    line->SetBorderColor(TColor(255));
    line->SetBorderWidth(width);
    line->Font()->SetColor(TColor(255));
    line->Font()->SetHeight(fontHeight);
    line->SetTextOverflow(1);
  }
}

void TZVLayerPointsInteraction::AngleHint(TZVAngleLayer* A, Integer Operation, bool Creating) {
  double angle = A->GetAngle();
  if (Creating && FCount < 2) {
    angle = std::fmod(A->GetStartAngle() + 180, 360.0);
    if (angle < 0) angle += 360;
  }
  const std::string text = FormatAngleLabel(A->LabelText(), FormatMeasure(A->DecimalPlaces(), true, angle));
  View->ShowInteractionHint(Operation, text, false, "000.0\xC2\xB0", Integer(Round(FCurX)), Integer(Round(FCurY)));
}

bool TZVLayerPointsInteraction::CreationStep(TShiftState Shift, Integer X, Integer Y) {
  TRadudizView* v = View;
  FCurX = X;
  FCurY = Y;
  if (FCount == 0 && FCurX == FStartX && FCurY == FStartY) return false;
  ClampPoint(FCurX, FCurY);
  const bool snap = Snapping(Shift);
  auto bx = [v](double C) { return double(v->ClientToBitmapX(Integer(Round(C)))); };
  auto by = [v](double C) { return double(v->ClientToBitmapY(Integer(Round(C)))); };
  if (!FStepped) {
    FStepped = true;
    const bool undo = !Measure && v->ProcComponent()->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser);
    const Integer x1 = Integer(bx(FStartX)), y1 = Integer(by(FStartY));
    const Integer w = std::max<Integer>(1, std::abs(Integer(bx(FCurX)) - x1));
    const Integer h = std::max<Integer>(1, std::abs(Integer(by(FCurY)) - y1));
    FCreateIndex = v->AppendLayer(LayerKind, x1, y1, w, h, nullptr,
                                  {.Undo = undo, .ApplyDefaults = true, .Select = true, .HeldUndo = &FSavedStep});
    if (FSavedStep) FSavedPushes = v->ProcComponent()->UndoPushCount();
    FMadeStored = false;
    FCreateLayer = v->GetLayer(FCreateIndex);
    FCreateGuid = FCreateLayer->GUID();
    if (Measure) {
      StyleMeasuringLayer(FCreateLayer);
    } else if (v->OnNewLayer) {
      v->OnNewLayer(v, FCreateIndex, LayerKind);
      if (!FActive) return true;
    }
  }
  HoldAgainIfStored();
  TZVLayer* l = FCreateLayer;
  // An application's handler may remove the layer being made (the removal ends the making):
  // nothing of it is read after a handler without looking first.
  const auto gone = [&] {
    if (FActive && FCreateIndex >= 0 && CreatedLayerStands()) return false;
    if (FActive) Cancel();
    return true;
  };
  if (gone()) return true;
  if (!Measure) {
    v->NotifyLayerEvent(FCreateIndex, zvlCreating);
    if (gone()) return true;
    if (v->OnLayerMoveSize) {
      double px = std::min(bx(FStartX), bx(FCurX)), py = std::min(by(FStartY), by(FCurY));
      double pw = std::abs(bx(FCurX) - bx(FStartX)), ph = std::abs(by(FCurY) - by(FStartY));
      v->OnLayerMoveSize(v, FCreateIndex, zvlCreating, px, py, pw, ph);
      if (gone()) return true;
    }
  }
  char text[64];
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
    line->SetLinePoints(snap, true, bx(FStartX), by(FStartY), bx(FCurX), by(FCurY));
    if (Measure && v->OnMeasure) {
      TZVUnits units = line->RulerUnits();
      v->OnMeasure(v, zvmLength, line, line->MeasuredLength(), units);
      if (gone()) return true;
      line->SetRulerUnits(units);
    }
    FCount = 2;
    if (!Measure) {
      std::snprintf(text, sizeof text, "%dpx %d\xC2\xB0", line->GetLineLength(), PointsLineDirection(line->Rotate()));
      v->ShowInteractionHint(kOpLineHint, text, false, "0000px 000\xC2\xB0", X, Y);
    }
  } else if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) {
    if (FCount == 0) {
      // A box set since the last bounds update (the one the layer was made with) would refit the
      // new points into it at the next update, shifting them; settle it on a throw-away point.
      p->ClearPoints();
      p->AddPoint(FStartX, FStartY, zvpbClient, false);
      p->UpdateBounds();
      p->ClearPoints();
      p->AddPoint(FStartX, FStartY, zvpbClient, false);
      FRefX = FStartX;
      FRefY = FStartY;
      FCount = 1;
    }
    if (FCount < p->GetPointCount()) {
      p->SetPoint(FCount, FCurX, FCurY, zvpbClient, snap);
    } else {
      p->AddPoint(FCurX, FCurY, zvpbClient, snap);
      v->NotifyLayerEvent(FCreateIndex, zvlAddedPoint);
      if (gone()) return true;
      FClicked = false;
    }
    p->UpdateBounds();
    if (FreeHandCreate && std::abs(FCurX - FRefX) >= 3 && std::abs(FCurY - FRefY) >= 3) {
      FRefX = FCurX;
      FRefY = FCurY;
      ++FCount;
      FClicked = false;
    }
    std::snprintf(text, sizeof text, "%d,%d", Integer(bx(FCurX)), Integer(by(FCurY)));
    v->ShowInteractionHint(kOpPolylineHint, text, false, "0000,0000", X, Y);
  } else if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) {
    if (FCount == 0) {
      a->ClearPoints();
      a->SetPoint(0, FStartX, FStartY, zvpbClient, false);
      FAnglePoints[0] = TPoint{Integer(bx(FStartX)), Integer(by(FStartY))};
      FRefX = FStartX;
      FRefY = FStartY;
      FCount = 1;
    }
    const Integer n = std::min<Integer>(FCount, 2);
    const bool defined = a->GetPointCount() > n;
    a->SetPoint(n, FCurX, FCurY, zvpbClient, snap);
    // The layer keeps its points relative to its box, which grows with every step: the placed
    // points are put back where they were placed so that they do not drift.
    const TZVDPoint moved = a->GetPointD(n, zvpbBitmap);
    FAnglePoints[size_t(n)] = TPoint{Integer(Round(moved.X)), Integer(Round(moved.Y))};
    if (n == 2) {
      a->SetPoints(std::vector<TPoint>(FAnglePoints.begin(), FAnglePoints.end()), zvpbBitmap);
    } else {
      a->SetPoint(0, FAnglePoints[0].X, FAnglePoints[0].Y, zvpbBitmap, false);
    }
    if (!defined) {
      v->NotifyLayerEvent(FCreateIndex, zvlAddedPoint);
      if (gone()) return true;
      FClicked = false;
    }
    a->UpdateBounds();
    if (Measure && v->OnMeasure) {
      TZVUnits units = zvuPixels;
      v->OnMeasure(v, zvmAngle, a, a->GetAngle(), units);
      if (gone()) return true;
    }
    if (!Measure) AngleHint(a, kOpAngleHint, true);
  }
  if (Measure) FireInteractionEvent(zviMeasuringLength, 0);
  if (v->AutoStretch() || v->AutoShrink()) v->Update();
  return true;
}

bool TZVLayerPointsInteraction::EditStep(TShiftState Shift, Integer X, Integer Y) {
  TRadudizView* v = View;
  FCurX = X;
  FCurY = Y;
  // Nothing moves before the pointer has left the press (a line's grabbed end may lie a few pixels
  // from it, or between two of them at a high zoom: a click there is no drag).
  if (!FEditDragged && std::abs(FCurX - FPressX) < 2 && std::abs(FCurY - FPressY) < 2) return false;
  FEditDragged = true;
  if (std::abs(FCurX - FStartX) < 2 && std::abs(FCurY - FStartY) < 2) return false;
  if (!FindLayerAgain(FEditLayerObj, FEditGuid, FEditLayer)) {
    Cancel();
    return false;
  }
  TZVLayer* l = v->GetLayer(FEditLayer);
  if (!l || FEditPoint < 0) return false;
  ClampPoint(FCurX, FCurY);
  const bool snap = Snapping(Shift);
  auto bx = [v](double C) { return double(v->ClientToBitmapX(Integer(Round(C)))); };
  auto by = [v](double C) { return double(v->ClientToBitmapY(Integer(Round(C)))); };
  char text[64];
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
    if (FEditPoint != 0) {
      const TPoint fixed = line->GetStartPoint();
      line->SetLinePoints(snap, true, fixed.X, fixed.Y, bx(FCurX), by(FCurY));
    } else {
      const TPoint fixed = line->GetEndPoint();
      line->SetLinePoints(snap, false, bx(FCurX), by(FCurY), fixed.X, fixed.Y);
    }
    std::snprintf(text, sizeof text, "%dpx %d\xC2\xB0", line->GetLineLength(), PointsLineDirection(line->Rotate()));
    v->ShowInteractionHint(kOpEditPoints, text, false, "0000px 000\xC2\xB0", X, Y);
  } else if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) {
    const Integer i = FEditPoint;
    if (FArcFirst >= 0) {
      p->DeletePoints(FArcFirst, FArcLast);
      p->InsertPoint(FArcFirst - 1, FCurX, FCurY, zvpbClient);
      FArcFirst = FArcLast = -1;
    }
    const bool alt = Shift.Contains(ssAlt) || PointsToolKeyHeld(VK_MENU) || ((v->ForcedModifiers >> 11) & 1);
    const Integer last = p->GetPointCount() - 1;
    bool curved = false;
    if (alt && v->PolylineCurveSegments >= 1 && i >= 1 && i <= last) {
      const TZVDPoint pp = p->GetPointD(i - 1, zvpbClient);
      const TZVDPoint pn = p->GetPointD(i == last ? 0 : i + 1, zvpbClient);
      const double u = std::hypot(pn.X - pp.X, pn.Y - pp.Y);
      const double dist = std::hypot(FCurX - (pp.X + pn.X) / 2, FCurY - (pp.Y + pn.Y) / 2);
      const bool half = (v->ForcedModifiers >> 9) & 1 || Shift.Contains(ssShift) || PointsToolKeyHeld(VK_SHIFT);
      // With the pointer on the chord's middle there is no arc to make: the point follows.
      if (u > 0 && (half || dist > 0)) {
        double curvature = half ? 1.0 : u / (2 * dist);
        double turn = LineAngleRadians(pp.X, pp.Y, FCurX, FCurY) - LineAngleRadians(pp.X, pp.Y, pn.X, pn.Y);
        while (turn < 0) turn += 2 * M_PI;
        while (turn >= 2 * M_PI) turn -= 2 * M_PI;
        if (turn < M_PI) curvature = -curvature;
        const Integer before = p->GetPointCount();
        p->DeletePoint(i);
        p->CurveSegment(i - 1, v->PolylineCurveSegments, curvature);
        const Integer added = p->GetPointCount() - (before - 1);
        if (added > 0) {
          FArcFirst = i;
          FArcLast = i + added - 1;
          curved = true;
        } else {
          p->InsertPoint(i - 1, FCurX, FCurY, zvpbClient);
          curved = true;
        }
      }
    }
    if (!curved) p->SetPoint(i, FCurX, FCurY, zvpbClient, snap);
    p->UpdateBounds();
    std::snprintf(text, sizeof text, "%d,%d", Integer(bx(FCurX)), Integer(by(FCurY)));
    v->ShowInteractionHint(kOpEditPoints, text, false, "0000,0000", X, Y);
  } else if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) {
    a->SetPoint(FEditPoint, FCurX, FCurY, zvpbClient, snap);
    a->UpdateBounds();
    AngleHint(a, kOpEditPoints, false);
  }
  v->NotifyLayerEvent(FEditLayer, zvlMovedPoint);
  // A handler may have removed the layer (the removal ends the edit).
  if (!FActive || FEditLayer < 0 || !FindLayerAgain(FEditLayerObj, FEditGuid, FEditLayer)) {
    if (FActive) Cancel();
    return true;
  }
  if (v->OnLayerMoveSize) {
    double px = l->PosXD(), py = l->PosYD(), pw = l->WidthD(), ph = l->HeightD();
    v->OnLayerMoveSize(v, -1, zvlMovedPoint, px, py, pw, ph);
  }
  FireInteractionEvent(zviLayerPointMoving, FEditPoint);
  return true;
}

void TZVLayerPointsInteraction::AfterMouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  TRadudizView* v = View;
  if (!EditMode || FCreateIndex >= 0 || (FActive && FEditLayer < 0)) return;
  Integer layer = -1, point = -1, segment = -1;
  if (FActive) {
    point = FEditPoint;
  } else if (!Shift.Contains(ssLeft) && !Shift.Contains(ssRight) && !Shift.Contains(ssMiddle)) {
    TZVLayer* cur = v->CurrentLayer();
    v->FindLayerPointAt(X, Y, cur && cur->Kind() == zvlkPolyline, false, -2, layer, point, segment);
  }
  const bool ctrl = Shift.Contains(ssCtrl) || PointsToolKeyHeld(VK_CONTROL) || ((v->ForcedModifiers >> 3) & 1);
  if (point >= 0) {
    ShowCursor(ctrl ? kCursorRemovePoint : kCursorMovePoint);
  } else if (segment >= 0) {
    ShowCursor(kCursorAddPoint);
  } else {
    const TCursor c = v->GetCursor();
    if (c != v->CursorToRestore() && c != crDefault && c != kCursorMovePoint && c != kCursorAddPoint &&
        c != kCursorRemovePoint)
      return;
    const Integer under = v->MouseInteractLayers().Contains(mlMoveLayers) ? v->FindLayerAt(X, Y, true) : -1;
    if (under >= 0 && !v->GetLayer(under)->Locked()) ShowCursor(kCursorMovePoint);
    else RestoreCursor();
  }
}

bool TZVLayerPointsInteraction::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!FActive) return false;
  FArcFirst = FArcLast = -1;
  TRadudizView* v = View;
  TZVLayer* l = FCreateIndex >= 0 ? FCreateLayer : nullptr;
  // The layer being made was removed meanwhile (by code, while the tool drew): the making ends.
  if (l && !CreatedLayerStands()) {
    Cancel();
    return false;
  }
  if (Measure && l &&
      (l->Kind() == zvlkLine || (l->Kind() == zvlkAngle && static_cast<TZVAngleLayer*>(l)->GetPointCount() >= 3))) {
    Cancel();
    return false;
  }
  if (FEditLayer >= 0) {
    FinishEdit();
    return true;
  }
  if (!l) return false;
  bool finish = false;
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) finish = FCount >= 2 && line;
  else if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) finish = a->GetPointCount() >= 3;
  else if (FreeHandCreate) finish = true;
  else if (v->PolylineClosing >= 1 && FCount > 2)
    finish = std::abs(FCurX - FStartX) < v->PolylineCloseDistance && std::abs(FCurY - FStartY) < v->PolylineCloseDistance;
  if (!finish) return false;
  FClicked = true;
  FinishCreation();
  return true;
}

bool TZVLayerPointsInteraction::EndsMeet(TZVPolylineLayer* P) {
  const Integer n = P->GetPointCount();
  if (n < 2) return false;
  const TZVDPoint a = P->GetPointD(0, zvpbClient), b = P->GetPointD(n - 1, zvpbClient);
  return std::abs(a.X - b.X) <= View->PolylineCloseDistance && std::abs(a.Y - b.Y) <= View->PolylineCloseDistance;
}

void TZVLayerPointsInteraction::ClosePolylineIfDue(TZVPolylineLayer* P) {
  const bool meet = EndsMeet(P);
  if (P->GetPointCount() > 2 && (View->PolylineClosing == 2 || (View->PolylineClosing == 1 && meet)))
    P->SetPolylineClosed(true);
  if (P->PolylineClosed() && meet && P->GetPointCount() > 2) P->DeletePoint(P->GetPointCount() - 1);
}

bool TZVLayerPointsInteraction::FinishCreation() {
  TRadudizView* v = View;
  TZVLayer* l = FCreateIndex >= 0 && CreatedLayerStands() ? FCreateLayer : nullptr;
  // A line's size is the distance of the points it was placed between: its box keeps room for
  // its width, ends and label, and a line given two ends on one pixel (the second click on the
  // first's) keeps a length of its own.
  Integer w = l ? l->Width() : 0, h = l ? l->Height() : 0;
  if (dynamic_cast<TZVLineLayer*>(l)) {
    w = std::abs(v->ClientToBitmapX(Integer(Round(FCurX))) - v->ClientToBitmapX(Integer(Round(FStartX))));
    h = std::abs(v->ClientToBitmapY(Integer(Round(FCurY))) - v->ClientToBitmapY(Integer(Round(FStartY))));
  }
  if (FCount > 0 && l && (w > 4 || h > 4)) {
    HoldAgainIfStored();
    Busy = true;
    if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) {
      if (!FClicked) {
        if (p->GetPointCount() < 3) {
          Busy = false;
          Cancel();
          return false;
        }
        p->DeletePoint(p->GetPointCount() - 1);
      }
      ClosePolylineIfDue(p);
    }
    l->UpdateLockedAspectRatio();
    // The layer stays: its step is stored (one held for the rest of the making, when it changed
    // something).
    if (FSavedStep && FMadeStored) v->ProcComponent()->SettleHeldUndo(FSavedStep);
    else if (FSavedStep) v->ProcComponent()->CommitHeldUndo(FSavedStep);
    FSavedStep = 0;
    FMadeStored = false;
    v->Update();
    Busy = false;
    FCreateIndex = -1;
    FCreateLayer = nullptr;
    FActive = false;
    FCount = 0;
    FStepped = false;
    v->SetInteractionHint("", 0, 0, false, "");
    v->Invalidate();
    RestoreCursor();
    v->NotifyLayerEvent(v->GetCurrentLayerIndex(), zvlCreated);
    FireInteractionEvent(zviLayerPointsCreated, 0);
    return true;
  }
  Cancel();
  return false;
}

bool TZVLayerPointsInteraction::FinishEdit() {
  TRadudizView* v = View;
  if (!FindLayerAgain(FEditLayerObj, FEditGuid, FEditLayer)) {
    Cancel();
    return false;
  }
  Busy = true;
  TZVLayer* l = v->GetLayer(FEditLayer);
  // Only points that changed are checked for closing and give the layer its ratio: a layer read
  // back from a file or a step, or made by a drag, may hold a ratio other than its box's, which a
  // click that moved nothing must leave as it is.
  const bool changed = FEditChanged || (l && EditRecord(l) != FEditRecord);
  if (auto* p = dynamic_cast<TZVPolylineLayer*>(l); p && changed)
    if (FEditPoint == 0 || (FEditPoint >= 0 && FEditPoint == p->GetPointCount() - 1)) ClosePolylineIfDue(p);
  if (l && changed) l->UpdateLockedAspectRatio();
  v->Update();
  v->NotifyLayerEvent(FEditLayer, zvlEditedPoints);
  // A press on a point that moved nothing (a click) keeps no step.
  SettleEditStep();
  Busy = false;
  FActive = false;
  FEditLayer = FEditPoint = -1;
  FArcFirst = FArcLast = -1;
  v->SetInteractionHint("", 0, 0, false, "");
  v->ImageChange(zvcsLayersChanged);
  FireInteractionEvent(zviLayerPointsEdited, 0);
  return true;
}

void TZVLayerPointsInteraction::RemovePoint() {
  TRadudizView* v = View;
  auto* p = dynamic_cast<TZVPolylineLayer*>(v->CurrentLayer());
  if (!p) return;
  Busy = true;
  if (FEditPoint < 0) {
    if (FActive && FCreateIndex >= 0 && p == FCreateLayer && p->GetPointCount() > 2) {
      HoldAgainIfStored();
      p->DeletePoint(p->GetPointCount() - 1);
      --FCount;
      p->SetPoint(p->GetPointCount() - 1, FCurX, FCurY, zvpbClient, false);
      p->UpdateBounds();
      v->Invalidate();
      FireInteractionEvent(zviLayerPointRemoved, p->GetPointCount());
    } else {
      MessageBeep(0);
    }
  } else if (p->GetPointCount() > 2) {
    SaveEditUndo();
    const Integer removed = FEditPoint;
    p->DeletePoint(removed);
    FEditChanged = true;
    FEditPoint = -1;
    p->UpdateBounds();
    v->Invalidate();
    FireInteractionEvent(zviLayerPointRemoved, removed);
  } else {
    MessageBeep(0);
  }
  Busy = false;
}

void TZVLayerPointsInteraction::LayersRemoved() {
  if (Busy) return;
  // The layer whose points are being edited is held by its place too: found again, or the edit
  // ends, so that a drag never goes on in the layer that took its place.
  if (FEditLayer >= 0) {
    if (!FindLayerAgain(FEditLayerObj, FEditGuid, FEditLayer)) Cancel();
    return;
  }
  if (FCreateIndex >= 0 && !CreatedLayerStands()) Cancel();
}

bool TZVLayerPointsInteraction::CreatedLayerStands() {
  if (FindLayerAgain(FCreateLayer, FCreateGuid, FCreateIndex)) return true;
  // Gone: neither the layer nor the step its insertion saved is the tool's to take back. A step
  // still held is stored when the layers are no longer as it holds them.
  FCreateLayer = nullptr;
  if (FSavedStep) View->ProcComponent()->SettleHeldUndo(FSavedStep);
  FSavedStep = 0;
  return false;
}

bool TZVLayerPointsInteraction::Apply() {
  if (Measure) {
    Cancel();
    return false;
  }
  if (FEditLayer >= 0) return FinishEdit();
  if (!FActive) return false;
  return FinishCreation();
}

bool TZVLayerPointsInteraction::DoubleClick() {
  if (!FActive || FEditLayer >= 0) return false;
  FClicked = true;
  Apply();
  FFinishedByDblClick = !FActive;
  return true;
}

void TZVLayerPointsInteraction::KeyChange(Word Key, Cardinal KeyData, bool Pressed) {
  TRadudizView* v = View;
  if (!Pressed || !FActive || !v->LayerOptions().Contains(loKeyboardShortcuts)) return;
  if (Key == VK_RETURN) {
    Apply();
  } else if (Key == VK_ESCAPE) {
    Cancel();
  } else if (Key == VK_DELETE) {
    RemovePoint();
    v->ApplyCursor(1785, true);
    v->Update();
  }
}

void TZVLayerPointsInteraction::Cancel() {
  TRadudizView* v = View;
  const bool hadCreate = FCreateIndex >= 0, hadEdit = FEditLayer >= 0;
  FActive = false;
  if (hadCreate) {
    Busy = true;
    // A step still held goes with the layer. One stored since (a step saved or undone meanwhile
    // stores it first) stays under the later steps, and those steps keep the layer: its removal
    // then takes a step of its own, or they would give back layers that never stood together.
    // (Never in the middle of an undo or a redo, which sets the layers as its entry holds them.)
    // A step held for the rest of the making (after one stored meanwhile) holds the layer as the
    // making stood then: that is the state the removal gives up, not the one the pointer has
    // dragged its last point to since, where the layer never stood.
    TRadudizProc* proc = v->ProcComponent();
    const bool held = FSavedStep && proc->HeldUndoObject(FSavedStep);
    const bool keepHeld = held && FMadeStored && !proc->Stepping();
    if (held && !keepHeld) proc->DropHeldUndo(FSavedStep);
    const bool stored = !keepHeld && (FMadeStored || (FSavedStep && !held && proc->UndoPushCount() != FSavedPushes));
    if (FindLayerAgain(FCreateLayer, FCreateGuid, FCreateIndex))
      v->RemoveLayerWithOptions(FCreateIndex, {.Undo = stored && !proc->Stepping(), .Notify = true});
    if (keepHeld) proc->SettleHeldUndo(FSavedStep);
    Busy = false;
  }
  FCreateIndex = FEditLayer = FEditPoint = -1;
  FCreateLayer = nullptr;
  FEditLayerObj = nullptr;
  FArcFirst = FArcLast = -1;
  FCount = 0;
  FStepped = false;
  FSavedStep = 0;
  FMadeStored = false;
  if (hadEdit) SettleEditStep();
  FEditStep = 0;
  FEditRecord.clear();
  v->SetInteractionHint("", 0, 0, false, "");
  v->Invalidate();
  RestoreCursor();
  if (!Measure && (hadCreate || hadEdit)) FireInteractionEvent(zviLayerPointsCanceled, 0);
}

bool TZVLayerPointsInteraction::IsEditingLayer(Integer Layer) {
  if (Layer < 0) return false;
  if (Measure && Layer == FCreateIndex) return false;
  if (Layer == FCreateIndex || Layer == FEditLayer) return true;
  if (!EditMode || Layer != View->GetCurrentLayerIndex()) return false;
  TZVLayer* l = View->GetLayer(Layer);
  return l && (l->Kind() == zvlkLine || l->Kind() == zvlkPolyline);
}

void TZVLayerPointsInteraction::PaintCanvas(const TRect& Rect) {
  TRadudizView* v = View;
  TZVLayer* cur = v->CurrentLayer();
  if (Measure || !cur || !cur->VisibleBox() || !v->HandleAllocated()) return;
  v->DrawPointGrips(v->Canvas(), v->GetCurrentLayerIndex());
}
