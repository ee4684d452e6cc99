// The editor's mouse modes: placing objects by drag or click, drawing polylines and angles
// point by point, selecting, moving and resizing by grips, editing polyline points and
// measuring a dragged distance. The view handles each event first.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include "Messages.h"
#include "radudizproc.h"
#include "zvedit.h"
#include "zvgeometry.h"
#include "zvtextctrl.h"
#include "zvvect.h"
#include "zvscopeexit.h"

namespace {

bool LineKind(TZVVObjectKind K) { return K == zvokLine || K == zvokRuler || K == zvokLineLabel; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Modes

void TRadudizVect::SetMouseInteractVt(TZVMouseInteractVt Value) {
  CancelInteraction();
  if (Value == FMouseInteractVt) return;
  SetMouseInteractLayers(TZVMouseInteractLayers{});
  const bool keepUnstamp = Value.Contains(miUnStampMode);
  bool repaint = FMouseInteractVt.Contains(miEditPolyline);
  static const TZVMouseInteractVtItem order[] = {miArea,        miLineLen,      miPutLine,           miPutLineLabel,
                                                 miPutBox,      miPutEllipse,   miPutBitmap,         miPutText,
                                                 miPutMemo,     miObjectSelect, miDragLen,           miPutRuler,
                                                 miPutPolyLine, miPutAngle,     miPutExtendedObject, miEditPolyline};
  TZVMouseInteractVt stored = Value;
  for (TZVMouseInteractVtItem item : order) {
    if (!Value.Contains(item) || FMouseInteractVt.Contains(item)) continue;
    stored = TZVMouseInteractVt{item};
    if (item == miEditPolyline) repaint = true;
    if (item != miArea && item != miLineLen) TRadudizView::SetMouseInteractGeneral(TZVMouseInteract{});
    break;
  }
  if (keepUnstamp) stored.Include(miUnStampMode);
  FMouseInteractVt = stored;
  FLastMeasured = 0;
  if (stored.Contains(miArea) || stored.Contains(miLineLen)) {
    MeasureHintVisible = true;
    ShowMeasureHint(Width() / 2, Height() / 2);
  } else {
    HideMeasureHint();
    MeasureHintVisible = false;
  }
  if (repaint) Update();
}

void TRadudizVect::SetMouseInteractGeneral(TZVMouseInteract Value) {
  TRadudizView::SetMouseInteractGeneral(Value);
  if (!Value.Empty()) {
    TZVMouseInteractVt kept;
    for (TZVMouseInteractVtItem item : {miArea, miLineLen, miUnStampMode})
      if (FMouseInteractVt.Contains(item)) kept.Include(item);
    FMouseInteractVt = kept;
  }
  CancelInteraction();
}

TZVVObjectKind TRadudizVect::PlacingKind() const {
  const TZVMouseInteractVt m = FMouseInteractVt;
  if (m.Contains(miPutLine) || m.Contains(miDragLen)) return zvokLine;
  if (m.Contains(miPutLineLabel)) return zvokLineLabel;
  if (m.Contains(miPutRuler)) return zvokRuler;
  if (m.Contains(miPutBox)) return zvokBox;
  if (m.Contains(miPutEllipse)) return zvokEllipse;
  if (m.Contains(miPutBitmap)) return zvokBitmap;
  if (m.Contains(miPutText)) return zvokText;
  if (m.Contains(miPutMemo)) return zvokMemo;
  if (m.Contains(miPutExtendedObject)) return zvokExtended;
  return zvokNone;
}

std::string TRadudizVect::GripCursorName(Integer Grip) {
  switch (Grip) {
    case 1:
    case 2: return "MOVE2";
    case 3: return "MOVE";
    case 6:
    case 7: return "MOVEX";
    case 8:
    case 9: return "MOVEY";
    case 4:
    case 5:
    case 10:
    case 11:
    case 12: return "MOVE1";
    default: return "";
  }
}

// The view's constrain flag (forced bit 12) acts as if Alt were held.
bool TRadudizVect::Constrained(TShiftState Shift) const {
  return Shift.Contains(ssCtrl) || Shift.Contains(ssAlt) || ForcedBit(12);
}

TCursor TRadudizVect::VectCursorId(const std::string& Name) {
  static const std::pair<const char*, TCursor> ids[] = {{"MOVE2", 1786},  {"MOVEY", 1787}, {"MOVE1", 1788},
                                                        {"MOVEX", 1789},  {"MOVE", 1790},  {"CROCE3+", 1791},
                                                        {"CROCE3-", 1792}};
  for (const auto& [name, id] : ids)
    if (Name == name) return id;
  return 0;
}

TPoint TRadudizVect::ClampPoint(Integer Layer, Integer X, Integer Y) {
  TZVLayer* L = ObjectsOnLayers ? GetLayer(Layer) : nullptr;
  if (L && Layer != 0) {
    const TRect& c = L->ClientRect();
    return TPoint{std::clamp(X, c.Left, std::max(c.Left, c.Right - 1)),
                  std::clamp(Y, c.Top, std::max(c.Top, c.Bottom - 1))};
  }
  return ClampToImage(X, Y);
}

TZVVCustomObject* TRadudizVect::ExtendedAt(Integer X, Integer Y) {
  // The search measures every object near the point (ellipses by a slow distance): without an
  // extended object there is nothing to find.
  if (std::none_of(FOrder.begin(), FOrder.end(), [&](Integer h) { return FHeap[size_t(h)].Kind == zvokExtended; }))
    return nullptr;
  double d;
  const Integer h = FindNearestObject(X, Y, false, d);
  if (h < 0 || d != 0) return nullptr;
  TZVVObjectRecord& R = FHeap[size_t(h)];
  return R.Kind == zvokExtended ? R.Extended.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selecting with the mouse

void TRadudizVect::SelectAtPoint(TShiftState Shift, Integer X, Integer Y, bool Pressing) {
  double d;
  const Integer h = FindNearestObject(X, Y, true, d);
  // A click changes the grips of the objects it selects or deselects: those are repainted.
  const std::vector<Integer> before = FSelection;
  auto deselectAllBut = [&](Integer keep) {
    for (Integer s : std::vector<Integer>(FSelection))
      if (s != keep && OnUserDeselectObject) OnUserDeselectObject(this, s);
  };
  if (h < 0) {
    if (!Shift.Contains(ssShift)) {
      deselectAllBut(-1);
      ClearSelection();
      RepaintSelectionChange(before);
    }
    return;
  }
  const bool was = IsVectorObjectSelected(h);
  if (was && SelectOnMouseDown && Pressing) {
    FDeferred = true;
    return;
  }
  // The events below may remove the clicked object: it is selected only while it stands.
  const TObjectKey key = KeyOf(h);
  if (!was) {
    if (!Shift.Contains(ssShift)) {
      deselectAllBut(-1);
      ClearSelection();
    }
    if (LiveRecord(key)) {
      SelectVectorObject(h, true);
      if (OnUserSelectObject) OnUserSelectObject(this, h);
    }
  } else if (Shift.Contains(ssShift)) {
    if (OnUserDeselectObject) OnUserDeselectObject(this, h);
    RemoveFromSelection(h, true);
  } else {
    deselectAllBut(h);
    ClearSelection();
    if (LiveRecord(key)) SelectVectorObject(h, true);
  }
  RepaintSelectionChange(before);
}

// ---------------------------------------------------------------------------------------------
// Polylines

void TRadudizVect::ReframePolyline(Integer hobj) {
  TZVVObjectRecord& R = CheckedRecord(hobj);
  if (R.PolyPoints.empty()) return;
  R.PolyPoints = MappedPolyPoints(R);
  Integer l = R.PolyPoints[0].X, t = R.PolyPoints[0].Y, r = l, b = t;
  for (const TPoint& p : R.PolyPoints)
    l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  R.Left = R.PolyMinX = l, R.Top = R.PolyMinY = t, R.Right = R.PolyMaxX = r, R.Bottom = R.PolyMaxY = b;
}

void TRadudizVect::ApplyPolylineCloseRule(Integer hobj) {
  if (FDrawingPolyline < 0) return;
  TZVVObjectRecord& R = CheckedRecord(hobj);
  if (PolylineCloseRule == 2) R.PolyClosed = true;
  else if (PolylineCloseRule == 1 && R.PolyCount() > 1) {
    const std::vector<TPoint> p = MappedPolyPoints(R);
    const Integer limit = PolylineCloseDistance;
    if (std::abs(p.front().X - p.back().X) < limit && std::abs(p.front().Y - p.back().Y) < limit) R.PolyClosed = true;
  }
}

void TRadudizVect::FinishPolyline() {
  const Integer h = FDrawingPolyline;
  const TObjectKey key = KeyOf(h);
  ApplyPolylineCloseRule(h);
  FDrawingPolyline = -1;
  FDrawKind = zvokNone;
  SelectVectorObject(h, false);
  ObjectsChanged();
  // Announced while it stands: a handler of the events above may have removed it.
  if (LiveRecord(key)) FireNewObject(h);
  Update();
}

// ---------------------------------------------------------------------------------------------
// Press

void TRadudizVect::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TRadudizView::MouseDown(Button, Shift, X, Y);
  // Another button pressed while the left one is held leaves the left press as it is: its press
  // point, layer and double-click flag are what the drag measures from, so that what it moves
  // stays under the pointer.
  if (Button != mbLeft && (FLeftHeld || Shift.Contains(ssLeft))) return;
  FLeftHeld = Button == mbLeft;
  FDblClick = Shift.Contains(ssDouble);
  FPressLayer = ObjectsOnLayers ? LayerUnderPointer(X, Y) : 0;
  FPressRaw = TPoint{X, Y};
  TPoint clamped = ClampPoint(FPressLayer, X, Y);
  // A left press whose release went elsewhere is over: its step is decided as a release decides
  // it. Another button leaves a left press going on to its release.
  if (Button == mbLeft) SettleSnapshot(FPressSnapshot, true);
  if (Button != mbLeft || !ImageBitmap() || ImageBitmap()->Width() <= 0) return;
  EndEditingInPlace();
  FPolySegment = -1;
  FPressIsRaw = false;
  FDeferred = false;
  FMoved = false;
  const bool drawing = FDrawingPolyline >= 0 || DrawingAngle >= 0;
  if (!drawing) {
    FChangedSincePress = false;
    SaveUndoBeforeEdit();
  }
  const TZVMouseInteractVt m = FMouseInteractVt;
  TPoint press = clamped;
  if (const TZVVObjectKind k = PlacingKind(); k != zvokNone) {
    FDrawKind = k;
  } else if (m.Contains(miPutAngle) && !FDblClick) {
    if (DrawingAngle >= 0) {
      TouchObject(DrawingAngle);
      TZVVObjectRecord& R = FHeap[size_t(DrawingAngle)];
      TPoint p = ClientToObjectPoint(R.LayerIndex, X, Y);
      Integer slot = R.AnglePoints[1].X == kZVVUnsetPoint ? 1 : 2;
      if (Constrained(Shift))
        ConstrainTo45Degrees(R.AnglePoints[size_t(slot - 1)].X, R.AnglePoints[size_t(slot - 1)].Y, p.X, p.Y);
      R.AnglePoints[size_t(slot)] = p;
      if (slot == 2) {
        const TRect b = AngleBox(R.AnglePoints);
        R.Left = b.Left, R.Top = b.Top, R.Right = b.Right, R.Bottom = b.Bottom;
        FTemplate.Left = b.Left, FTemplate.Top = b.Top, FTemplate.Right = b.Right, FTemplate.Bottom = b.Bottom;
        const Integer h = DrawingAngle;
        const TObjectKey key = KeyOf(h);
        DrawingAngle = -1;
        KeepSnapshot(FAngleSnapshot);
        // The angle itself: objects added since its first click (by handlers too) come after it.
        SelectVectorObject(h);
        ObjectsChanged();
        if (LiveRecord(key)) FireNewObject(h);
      }
    } else {
      FChangedSincePress = true;
      // The step this click takes is the angle's: kept when it is finished, withdrawn when it is
      // given up having changed nothing.
      FAngleSnapshot = std::exchange(FPressSnapshot, {});
      TZVVObjectRecord& t = FTemplate;
      const TZVVObjectKind kind = t.Kind;
      const auto points = t.AnglePoints;
      const TRect box{t.Left, t.Top, t.Right, t.Bottom};
      t.Kind = zvokAngle;
      t.AnglePoints = {ClientToObjectPoint(t.LayerIndex, X, Y), TPoint{kZVVUnsetPoint, kZVVUnsetPoint},
                       TPoint{kZVVUnsetPoint, kZVVUnsetPoint}};
      t.Left = t.Top = 1000000, t.Right = t.Bottom = -1000000;
      DrawingAngle = AddObjectFromRecord(t);
      TZVVObjectRecord& added = FHeap[size_t(DrawingAngle)];
      added.Left = added.Top = 1000000, added.Right = added.Bottom = -1000000;
      t.Kind = kind, t.AnglePoints = points;
      t.Left = box.Left, t.Top = box.Top, t.Right = box.Right, t.Bottom = box.Bottom;
      ClearSelection();
    }
    Update();
  } else if (m.Contains(miPutPolyLine)) {
    const TPoint at = PolylinePointsOutsideImage ? TPoint{X, Y} : clamped;
    press = at;
    FPressIsRaw = PolylinePointsOutsideImage;
    if (FDrawingPolyline >= 0) {
      const TZVVObjectRecord& R = FHeap[size_t(FDrawingPolyline)];
      TPoint p = ClientToObjectPoint(R.LayerIndex, at.X, at.Y);
      if (Constrained(Shift) && !R.PolyPoints.empty())
        ConstrainTo45Degrees(R.PolyPoints.back().X, R.PolyPoints.back().Y, p.X, p.Y);
      AddPolylinePoint(FDrawingPolyline, p.X, p.Y);
      // The repaint may have run handlers: the polyline is found again (its removal ended it).
      if (FDblClick && PolylineFinish == 0 && FDrawingPolyline >= 0) {
        const TZVVObjectRecord& now = FHeap[size_t(FDrawingPolyline)];
        FTemplate.Left = now.Left, FTemplate.Top = now.Top, FTemplate.Right = now.Right, FTemplate.Bottom = now.Bottom;
        FinishPolyline();
        FChangedSincePress = false;
      }
    } else {
      TZVVObjectRecord& t = FTemplate;
      const TZVVObjectKind oldKind = t.Kind;
      const TRect oldBox{t.Left, t.Top, t.Right, t.Bottom};
      ClearPolylinePoints(t);
      t.Kind = zvokPolyline;
      t.Left = t.Top = 1000000, t.Right = t.Bottom = -1000000;
      FChangedSincePress = true;
      FDrawingPolyline = AddObjectFromRecord(t);
      // The empty box is the new polyline's alone: a polyline ended by Esc, a change of mode or
      // a cancel would leave it in the template, and the next object placed by a click would
      // take its size from it (a box of -2000000 pixels).
      t.Kind = oldKind;
      t.Left = oldBox.Left, t.Top = oldBox.Top, t.Right = oldBox.Right, t.Bottom = oldBox.Bottom;
      // The box grows with the points from nothing.
      TZVVObjectRecord& added = FHeap[size_t(FDrawingPolyline)];
      added.Left = added.Top = 1000000, added.Right = added.Bottom = -1000000;
      ClearPolylinePoints(added);
      const TPoint p = ClientToObjectPoint(FHeap[size_t(FDrawingPolyline)].LayerIndex, at.X, at.Y);
      AddPolylinePoint(FDrawingPolyline, p.X, p.Y);
      ClearSelection();
    }
    // Unless a handler removed it, which ended its drawing.
    if (FDrawingPolyline >= 0) FDrawKind = zvokPolyline;
    Update();
  } else if (m.Contains(miEditPolyline)) {
    const TPoint at = PolylinePointsOutsideImage ? TPoint{X, Y} : clamped;
    press = at;
    FPressIsRaw = PolylinePointsOutsideImage;
    FPolyPoint = FindPolylinePointAt(at.X, at.Y);
    if (FPolyPoint < 0) FPolySegment = FindPolylineSegmentAt(at.X, at.Y);
  } else if (m.Contains(miObjectSelect)) {
    if (FDblClick) {
      double d;
      const Integer h = FindNearestObject(X, Y, true, d);
      const TObjectKey key = KeyOf(h);
      if (h >= 0) {
        if (OnObjectDblClick) OnObjectDblClick(this, h);
        const TZVVObjectRecord* r = LiveRecord(key);
        const TZVVObjectKind k = r ? r->Kind : zvokNone;
        if ((k == zvokText || k == zvokMemo) && d == 0) {
          for (Integer s : std::vector<Integer>(FSelection))
            if (s != h && OnUserDeselectObject) OnUserDeselectObject(this, s);
          const bool was = IsVectorObjectSelected(h);
          ClearSelection();
          // Each step while the object stands: the handlers of these events may remove it.
          if (LiveRecord(key)) SelectVectorObject(h, true);
          if (!was && OnUserSelectObject && LiveRecord(key)) OnUserSelectObject(this, h);
          StartTextEdit(h);
          // The typing comes after the release: this press's snapshot, the text before the edit,
          // is the one to undo to (withdrawn when the edit changes nothing).
          if (EditingObject >= 0) FEditSnapshot = std::exchange(FPressSnapshot, {});
          Update();
        }
      }
    } else {
      Integer g = 0;
      Integer n = FindGripAt(X, Y, g);
      if ((n < 0 || (g == 3 && !MoveByCentreMark)) && SelectOnMouseDown) {
        SelectAtPoint(Shift, X, Y, true);
        n = FindGripAt(X, Y, g);
      }
      FGrip = n >= 0 ? g : 0;
      if (FGrip != 0)
        for (Integer s : FSelection) {
          TZVVObjectRecord& R = FHeap[size_t(s)];
          R.DragStartRect = TRect{R.Left, R.Top, R.Right, R.Bottom};
        }
    }
    if (TZVVCustomObject* e = ExtendedAt(X, Y)) e->MouseDown(Button, Shift, X, Y);
  }
  FPress = press;
  FCurrent = press;
  FPrevOffset = TPoint{0, 0};
}

// ---------------------------------------------------------------------------------------------
// Move

void TRadudizVect::MoveDrawing(TShiftState Shift, Integer X, Integer Y) {
  Dragging = true;
  if (FDrawKind != zvokPolyline && !(FTemplate.Style & zvvsSizeable)) {
    // The new object keeps the template's size: the press point follows the pointer.
    FPress = FCurrent = TPoint{X, Y};
    return;
  }
  TPoint p{X, Y};
  switch (FDrawKind) {
    case zvokLine:
    case zvokLineLabel:
    case zvokRuler:
      if (FMouseInteractVt.Contains(miDragLen)) {
        p = FLastMouse;
        MeasureHintVisible = true;
      }
      AutoScrollWhileDragging();
      if (Constrained(Shift)) ConstrainTo45Degrees(FPress.X, FPress.Y, p.X, p.Y);
      FCurrent = p;
      SetRubber(FDrawKind == zvokRuler ? zvokRuler : zvokLine, FPress, FCurrent);
      break;
    case zvokBox:
    case zvokEllipse:
    case zvokExtended:
    case zvokText:
    case zvokMemo:
      AutoScrollWhileDragging();
      if (Constrained(Shift) && FDrawKind != zvokText && FDrawKind != zvokMemo) {
        const Integer dx = p.X - FPress.X, dy = p.Y - FPress.Y, side = std::max(std::abs(dx), std::abs(dy));
        p = TPoint{FPress.X + (dx < 0 ? -side : side), FPress.Y + (dy < 0 ? -side : side)};
      }
      FCurrent = p;
      SetRubber(FDrawKind == zvokEllipse ? zvokEllipse : zvokBox, FPress, FCurrent);
      break;
    case zvokBitmap: {
      AutoScrollWhileDragging();
      FCurrent = p;
      TZVBitmap* b = FTemplate.BitmapIndex >= 0 && FTemplate.BitmapIndex < Integer(FBitmaps.size())
                         ? FBitmaps[size_t(FTemplate.BitmapIndex)].Bitmap.get()
                         : nullptr;
      // An empty bitmap has no aspect to keep.
      if ((Shift.Contains(ssAlt) || ForcedBit(12) || FTemplate.AspectLocked) && b && b->Width() > 0)
        FCurrent.Y = Integer(Trunc(double(b->Height()) / b->Width() * (FCurrent.X - FPress.X) + FPress.Y));
      SetRubber(zvokBox, FPress, FCurrent);
      break;
    }
    case zvokPolyline: {
      if (FDrawingPolyline < 0) break;
      const TPoint at = PolylinePointsOutsideImage ? p : ClampPoint(FPressLayer, X, Y);
      const TPoint q = ClientToObjectPoint(FHeap[size_t(FDrawingPolyline)].LayerIndex, at.X, at.Y);
      // The new vertex repaints the polyline alone.
      AddPolylinePoint(FDrawingPolyline, q.X, q.Y);
      break;
    }
    default: break;
  }
}

void TRadudizVect::MoveGrip(TShiftState Shift, Integer X, Integer Y) {
  Dragging = true;
  AutoScrollWhileDragging();
  const double fx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, fy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
  if (!FSelection.empty() && Constrained(Shift) && (FGrip == 1 || FGrip == 2)) {
    TZVVObjectRecord& R = FHeap[size_t(FSelection[0])];
    if (LineKind(R.Kind)) {
      // Snap the pointer so that the dragged end stays on a 45-degree line from the other one.
      const Integer ax = FGrip == 1 ? R.Right : R.Left, ay = FGrip == 1 ? R.Bottom : R.Top;
      const Integer ox = FGrip == 1 ? R.DragStartRect.Left : R.DragStartRect.Right;
      const Integer oy = FGrip == 1 ? R.DragStartRect.Top : R.DragStartRect.Bottom;
      Integer ix = ox + Integer(Trunc((X - FPressRaw.X) * fx)), iy = oy + Integer(Trunc((Y - FPressRaw.Y) * fy));
      ConstrainTo45Degrees(ax, ay, ix, iy);
      X = FPressRaw.X + Integer(Round((ix - ox) / fx)), Y = FPressRaw.Y + Integer(Round((iy - oy) / fy));
    }
  }
  const TPoint total{Integer(Trunc((X - FPressRaw.X) * fx)), Integer(Trunc((Y - FPressRaw.Y) * fy))};
  Integer dx = total.X - FPrevOffset.X, dy = total.Y - FPrevOffset.Y;
  FPrevOffset = total;
  // A move of less than an image pixel changes nothing, and begins no change.
  if (dx == 0 && dy == 0) return;
  ObjectsChanging();
  // Moving keeps the selection inside the image unless allowed out.
  bool moveAllowed = MoveOutsideImage;
  if (!moveAllowed) {
    const Integer w = ImageBitmap()->Width(), h = ImageBitmap()->Height();
    TRect b{w, h, 0, 0};
    for (Integer s : FSelection) {
      const TZVVObjectRecord& R = FHeap[size_t(s)];
      b.Left = std::min({b.Left, R.Left, R.Right}), b.Top = std::min({b.Top, R.Top, R.Bottom});
      b.Right = std::max({b.Right, R.Left, R.Right}), b.Bottom = std::max({b.Bottom, R.Top, R.Bottom});
    }
    moveAllowed = b.Left + dx >= 0 && b.Left + dx < w && b.Top + dy >= 0 && b.Top + dy < h && b.Right + dx < w &&
                  b.Bottom + dy < h;
  }
  // The step goes on with the grip it began with: a handler's removal cancels the drag only
  // for the moves to come.
  const Integer grip = FGrip;
  std::vector<TObjectKey> selected;
  for (Integer s : FSelection) selected.push_back(KeyOf(s));
  for (const TObjectKey& k : selected) {
    const Integer s = k.Handle;
    Integer ox = dx, oy = dy;
    if (OnObjectMoveResize) OnObjectMoveResize(this, s, grip, ox, oy);
    // After the handler: an object it removed is left.
    TZVVObjectRecord* live = LiveRecord(k);
    if (!live) continue;
    TZVVObjectRecord& R = *live;
    if ((R.Style & zvvsSizeable) && grip != 3) {
      if (grip >= 10 && grip <= 12) {
        TouchObject(s);
        TPoint& p = R.AnglePoints[size_t(grip - 10)];
        p.X += ox, p.Y += oy;
        const TRect b = AngleBox(R.AnglePoints);
        R.Left = b.Left, R.Top = b.Top, R.Right = b.Right, R.Bottom = b.Bottom;
      } else {
        ResizeObject(s, grip, Shift.Contains(ssAlt) || ForcedBit(12) || R.AspectLocked, ox, oy);
      }
    } else if ((R.Style & zvvsMovable) && grip == 3 && moveAllowed) {
      MoveObject(s, ox, oy);
    }
  }
  RepaintObjects(FSelection.data(), FSelection.size());
}

void TRadudizVect::MoveEditedPoint(Integer X, Integer Y) {
  // The polyline, the only selected object, with the point under the press.
  const auto edited = [this]() -> TZVVObjectRecord* {
    if (FSelection.size() != 1) return nullptr;
    TZVVObjectRecord& R = FHeap[size_t(FSelection[0])];
    return R.Kind == zvokPolyline && FPolyPoint >= 0 && FPolyPoint < R.PolyCount() ? &R : nullptr;
  };
  if (!edited()) return;
  const Integer h = FSelection[0];
  const TObjectKey key = KeyOf(h);
  AutoScrollWhileDragging();
  const double fx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, fy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
  const TPoint at = ClampToImage(X, Y);
  const TPoint total{Integer(Trunc((at.X - FPress.X) * fx)), Integer(Trunc((at.Y - FPress.Y) * fy))};
  const Integer dx = total.X - FPrevOffset.X, dy = total.Y - FPrevOffset.Y;
  FPrevOffset = total;
  if (dx == 0 && dy == 0) return;
  ObjectsChanging();
  // After the autoscroll's and the announcement's handlers: still the same polyline and point.
  TZVVObjectRecord* R = edited();
  if (!R || R != LiveRecord(key)) return;
  ReframePolyline(h);
  R->PolyPoints[size_t(FPolyPoint)].X += dx, R->PolyPoints[size_t(FPolyPoint)].Y += dy;
  ReframePolyline(h);
  RepaintObject(h);
}

void TRadudizVect::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FDblClick) {
    FDblClick = false;
    return;
  }
  HideMeasureHint();
  TRadudizView::MouseMove(Shift, X, Y);
  if (X == FPressRaw.X && Y == FPressRaw.Y && Shift.Contains(ssLeft)) return;
  FLastMouse = TPoint{X, Y};
  const TPoint clamped = ClampPoint(FPressLayer, X, Y);
  const bool held = Shift.Contains(ssLeft);
  if (held) FMoved = true;
  if (held && FDrawKind != zvokNone) {
    MoveDrawing(Shift, clamped.X, clamped.Y);
  } else if (held && FGrip != 0) {
    MoveGrip(Shift, X, Y);
  } else if (held && FMouseInteractVt.Contains(miEditPolyline) && FPolyPoint >= 0) {
    MoveEditedPoint(X, Y);
  } else if (held && FMouseInteractVt.Contains(miObjectSelect) && DragSelectRect) {
    FCurrent = clamped;
    if (!Shift.Contains(ssShift)) ClearSelection();
    const TPoint a = ClientToObjectPoint(FPressLayer, FPress.X, FPress.Y), b = ClientToObjectPoint(FPressLayer, X, Y);
    SelectInRect(hobjAll, std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    if (OnSelectObject) OnSelectObject(this);
    SetRubber(zvokBox, FPress, FCurrent);
  } else if (!held) {
    if (FDrawingPolyline >= 0 && !FHeap[size_t(FDrawingPolyline)].PolyPoints.empty()) {
      TZVVObjectRecord& R = FHeap[size_t(FDrawingPolyline)];
      TZVLayer* L = ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
      const TPoint last = R.PolyPoints.back();
      const TPoint from{L ? L->LayerToClientX(last.X) : BitmapToClientX(last.X),
                        L ? L->LayerToClientY(last.Y) : BitmapToClientY(last.Y)};
      TPoint p{X, Y};
      if (Constrained(Shift)) ConstrainTo45Degrees(from.X, from.Y, p.X, p.Y);
      FCurrent = p;
      SetRubber(zvokLine, from, p);
    } else if (DrawingAngle >= 0) {
      AutoScrollWhileDragging();
      TPoint p{X, Y};
      if (Constrained(Shift)) ConstrainTo45Degrees(FPress.X, FPress.Y, p.X, p.Y);
      FCurrent = p;
      SetRubber(zvokAngle, FPress, FCurrent);
    } else if (OnObjectOver) {
      double d;
      const Integer h = FindNearestObject(X, Y, false, d);
      if (h >= 0) OnObjectOver(this, h);
    }
    std::string cursor;
    if (FMouseInteractVt.Contains(miEditPolyline)) {
      if (FindPolylinePointAt(X, Y) >= 0) cursor = Shift.Contains(ssCtrl) ? "CROCE3-" : "MOVE";
      else if (FindPolylineSegmentAt(X, Y) >= 0) cursor = "CROCE3+";
    } else if (FMouseInteractVt.Contains(miObjectSelect)) {
      Integer g = 0;
      if (FindGripAt(X, Y, g) >= 0) cursor = GripCursorName(g);
    }
    if (cursor != FCursorName) {
      FCursorName = cursor;
      if (cursor.empty()) RestoreCursor();
      else ApplyCursor(VectCursorId(cursor), false);
    }
  }
  ShowMeasureHint(FLastMouse.X, FLastMouse.Y);
  if (FDrawKind == zvokNone && FDrawingPolyline < 0 && DrawingAngle < 0) {
    Integer h = ObjectAtPoint(X, Y);
    if (h < 0) h = -1;
    // Each call goes into an extended object's own code, which may add or remove objects: the
    // next one is found again.
    const TObjectKey key = KeyOf(h);
    const auto extended = [this](const TObjectKey& K) -> TZVVCustomObject* {
      const TZVVObjectRecord* r = LiveRecord(K);
      return r && r->Kind == zvokExtended ? r->Extended.get() : nullptr;
    };
    if (h != FOver) {
      if (TZVVCustomObject* o = extended(KeyOf(FOver))) o->MouseLeave();
      if (TZVVCustomObject* o = extended(key)) o->MouseEnter();
      FOver = h;
    }
    if (TZVVCustomObject* o = extended(key)) o->MouseMove(Shift, X, Y);
  }
}

// ---------------------------------------------------------------------------------------------
// Release

void TRadudizVect::ReleaseDrawing(Integer X, Integer Y, bool Click) {
  // The kind the press began to draw: a handler of the announcement below may end the
  // interaction (a removal does), which forgets it.
  const TZVVObjectKind drawn = FDrawKind;
  TZVVObjectRecord& t = FTemplate;
  Integer w = t.Right - t.Left, h = t.Bottom - t.Top;
  if (Click && !LineKind(drawn)) {
    // A template of no width or height (an angle with its vertex level with an arm leaves one)
    // would place an object nobody sees: that side takes the size of a new record.
    TZVVObjectRecord fresh;
    InitObjectRecord(fresh);
    if (w == 0) w = fresh.Right - fresh.Left;
    if (h == 0) h = fresh.Bottom - fresh.Top;
  }
  if (drawn == zvokPolyline) {
    // The polyline was added at the press; it ends here.
    const Integer ph = FDrawingPolyline;
    if (ph < 0) return;
    const TObjectKey key = KeyOf(ph);
    ObjectsChanging();
    // A handler that removed the polyline ended its drawing.
    ApplyPolylineCloseRule(ph);
    FDrawingPolyline = -1;
    ClearSelection();
    Update();
    if (LiveRecord(key)) FireNewObject(ph);
    if (LiveRecord(key)) SelectVectorObject(ph, false);
    FChangedSincePress = true;
    ObjectsChanged();
    return;
  }
  const TPoint p = ClientToObjectPoint(t.LayerIndex, FPress.X, FPress.Y);
  TRect box;
  if (Click) {
    const TPoint s = StampAroundClick ? TPoint{p.X - w / 2, p.Y - h / 2} : p;
    box = TRect{s.X, s.Y, s.X + w, s.Y + h};
  } else {
    const TPoint q = ClientToObjectPoint(t.LayerIndex, FCurrent.X, FCurrent.Y);
    box = TRect{p.X, p.Y, q.X, q.Y};
  }
  if (FMouseInteractVt.Contains(miDragLen)) {
    HideMeasureHint();
    MeasureHintVisible = false;
    if (OnDragLenEnd) OnDragLenEnd(this, FLastMeasured);
    return;
  }
  ObjectsChanging();
  const TZVVObjectKind kept = t.Kind;
  const TRect keptBox{t.Left, t.Top, t.Right, t.Bottom};
  t.Kind = drawn;
  t.Left = box.Left, t.Top = box.Top, t.Right = box.Right, t.Bottom = box.Bottom;
  const Integer nh = AddObjectFromRecord(t);
  const TObjectKey key = KeyOf(nh);
  t.Kind = kept;
  t.Left = keptBox.Left, t.Top = keptBox.Top, t.Right = keptBox.Right, t.Bottom = keptBox.Bottom;
  (void)X, (void)Y;
  ClearSelection();
  Update();
  if (LiveRecord(key)) FireNewObject(nh);
  // The new object itself (the handlers may have added objects after it), while it stands.
  if (LiveRecord(key)) SelectVectorObject(nh, false);
  FChangedSincePress = true;
  const TZVVObjectRecord* r = LiveRecord(key);
  const TZVVObjectKind k = r ? r->Kind : zvokNone;
  if (EditTextAfterCreate && (k == zvokText || k == zvokMemo)) StartTextEdit(nh);
  else ObjectsChanged();
}

void TRadudizVect::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TRadudizView::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FLeftHeld = false;
  FDblClick = Shift.Contains(ssDouble);
  // Like with like: the press point was kept clamped into the picture (or raw, for polyline
  // points allowed outside it), and so is the release compared with it.
  const bool click = (FPressIsRaw ? TPoint{X, Y} : ClampPoint(FPressLayer, X, Y)) == FPress;
  const TZVMouseInteractVt m = FMouseInteractVt;
  const bool polylineGoesOn = FDrawingPolyline >= 0 && PolylineFinish != 2;
  // Whether the objects differ from the press's snapshot; without one to compare with (object
  // undo off), whether a change was announced or begun since the press.
  const auto changedSincePress = [&] {
    return ObjectsDifferFrom(FPressSnapshot, FChangedSincePress || FChangingAnnounced);
  };
  // A drag that drew nothing and changed an object is announced where the release announces it,
  // before the click handlers.
  bool dragChanged = false;
  if (!polylineGoesOn && DrawingAngle < 0) {
    const bool unstamped = click && m.Contains(miUnStampMode) && !m.Contains(miObjectSelect) &&
                           !m.Contains(miLineLen) && !m.Contains(miArea);
    if (!unstamped) {
      bool clickOnly = false;
      if (EditingObject >= 0) {
        // Editing in place: the release belongs to the editor.
      } else if (FDrawKind != zvokNone) {
        ReleaseDrawing(X, Y, click);
      } else if (FMoved || (!click && (FGrip != 0 || (!m.Contains(miObjectSelect) && !m.Contains(miEditPolyline))))) {
        // Only a pointer that moved has dragged something: a release where the press was, with
        // no move between, goes the click's way.
        if (FGrip != 0)
          for (Integer s : FSelection) {
            TZVVObjectRecord& R = FHeap[size_t(s)];
            if (LineKind(R.Kind) || R.Kind == zvokPolyline) continue;
            // Only a box the drag changed is put in order: one it left where it was keeps its
            // corners as they came (code may have turned them round).
            if (TRect{R.Left, R.Top, R.Right, R.Bottom} == R.DragStartRect) continue;
            if (R.Left > R.Right || R.Top > R.Bottom) TouchObject(s);
            if (R.Left > R.Right) std::swap(R.Left, R.Right);
            if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
          }
        dragChanged = changedSincePress();
        if (dragChanged) ObjectsChanged();
      } else {
        // A click: the selection it changes repaints itself; a point it takes out or puts in
        // changes the polyline. In the other modes the view is redrawn as after a drag.
        clickOnly = m.Contains(miObjectSelect) || m.Contains(miEditPolyline);
        if (m.Contains(miObjectSelect) && (!SelectOnMouseDown || FDeferred)) SelectAtPoint(Shift, X, Y, false);
        if (FSelection.size() == 1 && FHeap[size_t(FSelection[0])].Kind == zvokPolyline) {
          const Integer h = FSelection[0];
          const TObjectKey key = KeyOf(h);
          // The announcement's handlers may add or remove objects: the polyline is found again
          // after it, and the point or segment checked again.
          const auto announced = [&]() -> TZVVObjectRecord* {
            ObjectsChanging();
            clickOnly = false;
            TZVVObjectRecord* r = LiveRecord(key);
            return r && r->Kind == zvokPolyline ? r : nullptr;
          };
          const Integer count = FHeap[size_t(h)].PolyCount();
          if (FPolyPoint >= 0 && Shift.Contains(ssCtrl) && FPolyPoint < count) {
            if (count > 2) {
              TZVVObjectRecord* R = announced();
              if (R && FPolyPoint < R->PolyCount() && R->PolyCount() > 2) {
                TouchObject(h);
                R->PolyPoints.erase(R->PolyPoints.begin() + FPolyPoint);
                ReframePolyline(h);
              }
              ObjectsChanged();
            }
          } else if (FPolySegment >= 0 && FPolySegment < count) {
            TZVVObjectRecord* live = announced();
            if (!live || FPolySegment >= live->PolyCount()) {
              FPolySegment = -1;
              ObjectsChanged();
            } else {
              TZVVObjectRecord& R = *live;
              const TPoint at = ClientToObjectPoint(R.LayerIndex, X, Y);
              const double sx = R.PolyMaxX != R.PolyMinX ? double(R.Right - R.Left) / (R.PolyMaxX - R.PolyMinX) : 1.0;
              const double sy = R.PolyMaxY != R.PolyMinY ? double(R.Bottom - R.Top) / (R.PolyMaxY - R.PolyMinY) : 1.0;
              // A box of no width (or height) gives no scale: the point goes in at the image position.
              const Integer px = sx != 0 ? Integer(Round((at.X + R.PolyMinX * sx - R.Left) / sx)) : at.X;
              const Integer py = sy != 0 ? Integer(Round((at.Y + R.PolyMinY * sy - R.Top) / sy)) : at.Y;
              R.PolyPoints.insert(R.PolyPoints.begin() + FPolySegment + 1, TPoint{px, py});
              TouchObject(h);
              FPolySegment = -1;
              ObjectsChanged();
            }
          }
        }
      }
      // A drag that moved or resized the selection (or a point of it) has drawn it at its last
      // place: the release repaints it alone (the boxes may have been put in order); the
      // full-quality redraw follows when fast drawing ends.
      const bool selectionDragged = FMoved && FDrawKind == zvokNone && FRubberKind == zvokNone &&
                                    (FGrip != 0 || FPolyPoint >= 0) && !FSelection.empty();
      if (FRubberKind != zvokNone) clickOnly = false;  // the rubber shape goes with the whole view
      FRubberKind = zvokNone;
      if (selectionDragged) RepaintObjects(FSelection.data(), FSelection.size());
      else if (!clickOnly) Update();
      FDrawKind = zvokNone;
      FGrip = 0;
      FPolyPoint = -1;
      if (Dragging) {
        Dragging = false;
        Invalidate();
      }
    }
    if (unstamped) FDrawKind = zvokNone;
    if (m.Contains(miObjectSelect) && OnObjectClick) {
      double d;
      const Integer h = FindNearestObject(X, Y, false, d);
      if (h >= 0) OnObjectClick(this, h);
    }
  }
  // One decision for the whole press: did it change any object. A press that leaves them as
  // they were (a measure, a rubber band, a drag in point editing that took no point, a grip that
  // moved less than a pixel or was held at the image's edge) announces no change and keeps no
  // step, which at the limit would take the place of the last real one; a drag that changed
  // them, by the editor or by a handler, is announced and keeps its step. A drag compared before
  // the click handlers is compared again after them: a handler may change objects without
  // announcing it (the comparison saves only what was touched).
  const bool changed = dragChanged || changedSincePress();
  if (changed) KeepSnapshot(FPressSnapshot);
  else WithdrawSnapshot(FPressSnapshot);
  if (!changed) FChangingAnnounced = false;  // a change begun that came to nothing is over
  if (TZVVCustomObject* e = ExtendedAt(X, Y)) e->MouseUp(Button, Shift, X, Y);
  ShowMeasureHint(X, Y);
}

void TRadudizVect::OffsetDragPoints(Integer DX, Integer DY) {
  TRadudizView::OffsetDragPoints(DX, DY);
  // Our press points are copies of the view's, which it has just moved.
  for (TPoint* p : {&FPressRaw, &FPress, &FCurrent}) p->X += DX, p->Y += DY;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TRadudizVect::KeyDown(Word& Key, TShiftState Shift) {
  // What the key removes counts from when it went down (see WndProc), or from here when this is
  // called for a key of another window.
  const std::optional<uint64_t> outer = FRemovedAtKey;
  if (!FRemovedAtKey) FRemovedAtKey = FRemovedObjects;
  const auto restore = ZVOnScopeExit([&] { FRemovedAtKey = outer; });
  if (Key == VK_ESCAPE) {
    if (FDrawingPolyline < 0 || PolylineFinish == 1) {
      EndEditingInPlace();
    } else {
      FinishPolyline();
    }
  } else if (Key == VK_F1 + 1 && !FSelection.empty()) {
    const Integer h = FSelection[0];
    const TZVVObjectRecord& R = FHeap[size_t(h)];
    if (R.Kind == zvokText || R.Kind == zvokMemo) {
      // The edit is undone to the text as it is now, as when a double-click starts it; no
      // release follows, the end of the edit withdraws this snapshot when nothing changed.
      const bool snapshot = R.Editable && EditingObject < 0;
      // The snapshot's event may change the objects: the edit starts on the object while it
      // stands.
      const TObjectKey key = KeyOf(h);
      if (snapshot) SaveUndoBeforeEdit();
      if (LiveRecord(key)) StartTextEdit(h);
      if (snapshot && EditingObject >= 0) FEditSnapshot = std::exchange(FPressSnapshot, {});
      Update();
    }
  }
  TRadudizView::KeyDown(Key, Shift);
}

bool TRadudizVect::KeyRemovedOwnContent() { return FRemovedAtKey && *FRemovedAtKey != FRemovedObjects; }

void TRadudizVect::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  const UINT msg = Message.Msg;
  const WPARAM key = Message.WParam;
  const LPARAM data = Message.LParam;
  {
    // A key's removals count from before a form that previews keys sees it: the application may
    // remove objects there as well as in OnKeyDown.
    const bool keyDown = msg == CN_KEYDOWN || msg == CN_SYSKEYDOWN;
    const std::optional<uint64_t> outer = FRemovedAtKey;
    if (keyDown) FRemovedAtKey = FRemovedObjects;
    const auto restore = ZVOnScopeExit([&] { FRemovedAtKey = outer; });
    TRadudizView::WndProc(Message);
  }
  if (msg == WM_SIZE) {
    CancelInteraction();
    Update();
  } else if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
    // The object being edited keeps the keys: its control takes the focus back.
    if (const TZVVObjectRecord* edited = msg == WM_SETFOCUS ? EditedRecord() : nullptr) {
      TWinControl* c = nullptr;
      if (edited->Kind == zvokMemo && FTextControl) c = FTextControl.get();
      else if (edited->Kind == zvokText && FTextEdit) c = FTextEdit.get();
      if (c && c->Visible() && c->CanFocus()) c->SetFocus();
    }
    Invalidate();
  } else if (msg == WM_KEYDOWN && FSelection.size() == 1) {
    TZVVObjectRecord& R = FHeap[size_t(FSelection[0])];
    if (R.Kind == zvokExtended && R.Extended) R.Extended->KeyDown(Word(key), KeyDataToShiftState(data));
  }
}
