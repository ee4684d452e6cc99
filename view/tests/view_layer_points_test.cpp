// The layer points tool on a real view with injected mouse and keys: lines, polylines and angles
// placed point by point, point editing with insertion, removal and arcs, and measuring.
#include <gtest/gtest.h>
#include <cmath>
#include "Beep.h"
#include "radudizproc.h"
#include "view_tool_support.h"
#include "zvuserinteraction.h"

namespace zvt_view_layer_points_test {

using namespace viewtest;

namespace {

struct TPointsView : TToolView {
  std::vector<TZVLayerEvent> LayerEvents;
  explicit TPointsView(TZVMouseInteractLayers Modes, TZVMouseInteract General = TZVMouseInteract{})
      : TToolView(200, 150, 100, miSelect, 300, 240) {
    V->SetMouseInteractGeneral(General);
    V->SetMouseInteractLayers(Modes);
    // OnLayerNotifyEx: zvlBeginCreating never reaches OnLayerNotify.
    V->OnLayerNotifyEx = [this](TObject*, Integer, TZVLayerEvent E) { LayerEvents.push_back(E); };
    TZVLayerOptions o = V->LayerOptions();
    o.Include(loKeyboardShortcuts);
    V->SetLayerOptions(o);
  }
  // Input at bitmap positions (the image is centred in the client area).
  void Down(Integer X, Integer Y, TShiftState S = TShiftState()) { TToolView::Down(CX(X), CY(Y), S); }
  void Move(Integer X, Integer Y, TShiftState S = ssLeft) { TToolView::Move(CX(X), CY(Y), S); }
  void Up(Integer X, Integer Y, TShiftState S = TShiftState()) { TToolView::Up(CX(X), CY(Y), S); }
  void Mouse(UINT Msg, Integer X, Integer Y) { InjectMouse(V, Msg, TShiftState(), CX(X), CY(Y)); }
  void Drag(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    Down(X1, Y1);
    Move((X1 + X2) / 2, (Y1 + Y2) / 2);
    Move(X2, Y2);
    Up(X2, Y2);
  }
  TZVLayer* Last() { return V->GetLayer(V->GetLayerCount() - 1); }
  TZVPolylineLayer* Poly() { return dynamic_cast<TZVPolylineLayer*>(Last()); }
  void Click(Integer X, Integer Y) {
    Move(X, Y, TShiftState());
    Down(X, Y);
    Up(X, Y);
  }
  Integer Undos() { return V->ProcComponent()->GetUndoCount(); }
  bool Logged(TZVLayerEvent E) const { return std::find(LayerEvents.begin(), LayerEvents.end(), E) != LayerEvents.end(); }
};

// A polyline layer with the points (bitmap pixels); its box follows them.
TZVPolylineLayer* AddPolyline(TRadudizView* V, const std::vector<TPoint>& Points) {
  const Integer i = V->AppendLayer(zvlkPolyline, 0, 0, 10, 10, nullptr, false, false, true, true);
  auto* p = dynamic_cast<TZVPolylineLayer*>(V->GetLayer(i));
  // The box given at the insertion would refit the first points into it; settle it first.
  p->SetPoints(Points, zvpbBitmap);
  p->UpdateBounds();
  p->SetPoints(Points, zvpbBitmap);
  V->Update();
  return p;
}

TPoint BitmapPoint(TZVPolylineLayer* P, Integer I) {
  const TZVDPoint d = P->GetPointD(I, zvpbBitmap);
  return TPoint{Integer(Round(d.X)), Integer(Round(d.Y))};
}

}  // namespace

TEST(ViewLayerPoints, LineByPressMovePressAndByDrag) {
  for (bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "drag" : "press-move-press");
    TPointsView t(TZVMouseInteractLayers{mlClickCreateLineLayers});
    const Integer undo = t.Undos();
    if (drag) {
      t.Drag(20, 30, 120, 30);
    } else {
      t.Down(20, 30);
      t.Up(20, 30);
      t.Move(70, 30, TShiftState());
      t.Move(120, 30, TShiftState());
      t.Down(120, 30);
      t.Up(120, 30);
    }
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    auto* line = dynamic_cast<TZVLineLayer*>(t.Last());
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->GetStartPoint().X, 20, 1);
    EXPECT_NEAR(line->GetEndPoint().X, 120, 1);
    EXPECT_NEAR(line->GetEndPoint().Y, 30, 1);
    EXPECT_EQ(t.Count(zviLayerPointsStart), 1);
    EXPECT_EQ(t.Count(zviLayerPointsCreated), 1);
    EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
    EXPECT_TRUE(t.Logged(zvlBeginCreating));
    EXPECT_TRUE(t.Logged(zvlCreated));
    EXPECT_EQ(t.Undos(), undo + 1);
    EXPECT_EQ(t.V->InteractionHintText(), "");
  }
}

TEST(ViewLayerPoints, ShortLineAndRightButtonRemoveTheHalfMadeLayer) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreateLineLayers});
  const Integer undo = t.Undos();
  t.Drag(20, 30, 22, 32);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(t.Count(zviLayerPointsCanceled), 1);
  t.Down(20, 30);
  t.Up(20, 30);
  t.Move(90, 60, TShiftState());
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  t.Mouse(WM_RBUTTONDOWN, 90, 60);
  t.Mouse(WM_RBUTTONUP, 90, 60);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(t.Count(zviLayerPointsCanceled), 2);
  EXPECT_EQ(t.Undos(), undo);
}

// A line whose second end comes back to the first (by clicks, by a drag out and back, in the
// click-create and the drag-create modes), or ends 3 pixels from it, is under 5 pixels: it is
// removed and the store keeps the step before it at the default limit of 1. 5 pixels make a line.
TEST(ViewLayerPoints, ALineWhoseEndsCoincideIsRemovedWithNoStep) {
  const struct {
    TZVMouseInteractLayerItem Mode;
    bool Drag;
    Integer Off;
    bool Kept;
  } cases[] = {{mlClickCreateLineLayers, false, 0, false}, {mlClickCreateLineLayers, true, 0, false},
               {mlClickCreateLineLayers, false, 3, false}, {mlClickCreateLineLayers, true, 3, false},
               {mlCreateLineLayers, true, 0, false},       {mlClickCreateLineLayers, false, 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Mode == mlCreateLineLayers ? "drag-create" : "click-create")
                                    << (c.Drag ? ", a drag" : ", clicks") << ", ending " << c.Off << " off");
    TPointsView t(TZVMouseInteractLayers{c.Mode});
    TRadudizProc* proc = t.V->ProcComponent();
    ASSERT_EQ(proc->UndoLimit(), 1);
    proc->SaveUndoCaptioned("before", zvuImage, true, 0);
    const Integer x = 20 + c.Off, y = 100 + c.Off;
    if (c.Drag) {
      t.Down(20, 100);
      t.Move(50, 115);
      t.Move(80, 130);
      t.Move(x, y);
      t.Up(x, y);
    } else {
      t.Click(20, 100);
      t.Move(50, 115, TShiftState());
      t.Move(80, 130, TShiftState());
      t.Move(x, y, TShiftState());
      t.Down(x, y);
      t.Up(x, y);
    }
    EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
    EXPECT_EQ(t.V->GetLayerCount(), c.Kept ? 2 : 1);
    std::string caption;
    proc->GetUndoCaption(0, caption);
    EXPECT_EQ(caption == "before", !c.Kept);
    EXPECT_EQ(proc->GetUndoCount(), 1);
  }
}

// A right press while the left button draws a layer (a freehand polyline, a line or an angle by a
// drag, a line or a shape in the drag-create modes) gives the layer up, as a right press between
// presses does: no layer and the step before it kept at the default limit of 1, and neither the
// right release nor the rest of the left drag makes one.
TEST(ViewLayerPoints, ARightPressWhileTheLeftDrawsGivesTheLayerUp) {
  for (const TZVMouseInteractLayerItem mode : {mlDrawCreatePolylineLayers, mlClickCreateLineLayers,
                                               mlClickCreateAngleLayers, mlCreateLineLayers, mlCreateShapeLayers}) {
    SCOPED_TRACE(int(mode));
    TPointsView t(TZVMouseInteractLayers{mode});
    TRadudizProc* proc = t.V->ProcComponent();
    ASSERT_EQ(proc->UndoLimit(), 1);
    proc->SaveUndoCaptioned("before", zvuImage, true, 0);
    t.Down(20, 100);
    t.Move(30, 105);
    t.Move(50, 115);
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    InjectMouse(t.V, WM_RBUTTONDOWN, TShiftState{ssLeft}, t.CX(50), t.CY(115));
    EXPECT_EQ(t.V->GetLayerCount(), 1);
    InjectMouse(t.V, WM_RBUTTONUP, TShiftState{ssLeft}, t.CX(50), t.CY(115));
    t.Move(60, 125);
    t.Up(60, 125);
    t.Move(80, 135, TShiftState());
    EXPECT_EQ(t.V->GetLayerCount(), 1);
    std::string caption;
    proc->GetUndoCaption(0, caption);
    EXPECT_EQ(caption, "before");
    EXPECT_EQ(proc->GetUndoCount(), 1);
  }
}

TEST(ViewLayerPoints, PolylineClosingRules) {
  // Closing 0 leaves the press near the start as a fourth point (finished by Enter); 1 and 2
  // finish there, close the polyline and drop the duplicate end.
  for (Byte closing : {0, 1, 2}) {
    SCOPED_TRACE(int(closing));
    TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
    t.V->PolylineClosing = closing;
    t.Down(20, 20);
    t.Up(20, 20);
    t.Click(100, 20);
    t.Click(100, 100);
    t.Click(24, 26);
    if (closing == 0) t.Key(VK_RETURN);
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    TZVPolylineLayer* p = t.Poly();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
    EXPECT_EQ(p->PolylineClosed(), closing != 0);
    EXPECT_EQ(p->GetPointCount(), closing == 0 ? 4 : 3);
    EXPECT_EQ(BitmapPoint(p, 0), (TPoint{20, 20}));
    EXPECT_EQ(BitmapPoint(p, 2), (TPoint{100, 100}));
  }
}

TEST(ViewLayerPoints, PressNearTheStartAddsNoPointAndDoubleClickFinishes) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
  t.Down(50, 50);
  t.Up(50, 50);
  t.Click(51, 51);  // at most 1 pixel from the first point: no point placed
  EXPECT_EQ(t.V->LayerPointsTool()->PlacedPointCount(), 1);
  t.Click(120, 50);
  t.Move(120, 110, TShiftState());
  t.Down(120, 110);
  t.Up(120, 110);
  t.Mouse(WM_LBUTTONDBLCLK, 120, 110);
  t.Up(120, 110);
  t.Move(150, 130, TShiftState());  // the double click's own press started nothing
  TZVPolylineLayer* p = t.Poly();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(BitmapPoint(p, 2), (TPoint{120, 110}));
  EXPECT_EQ(t.V->GetLayerCount(), 2);
}

TEST(ViewLayerPoints, FreehandPlacesAVertexEveryThreePixels) {
  TPointsView t(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
  t.Down(10, 10);
  for (Integer i = 1; i <= 20; ++i) t.Move(10 + 2 * i, 10 + 2 * i);  // a vertex every second move
  t.Up(50, 50);
  TZVPolylineLayer* p = t.Poly();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
  // The start, ten vertices (the last one the release point kept as clicked).
  EXPECT_EQ(p->GetPointCount(), 11);
  EXPECT_EQ(BitmapPoint(p, 10), (TPoint{50, 50}));
}

TEST(ViewLayerPoints, DeleteRemovesTheLastPointOrBeeps) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
  t.Down(20, 20);
  t.Up(20, 20);
  t.Click(100, 20);
  t.Click(100, 100);
  t.Move(40, 100, TShiftState());
  TZVPolylineLayer* p = t.Poly();
  ASSERT_EQ(p->GetPointCount(), 4);
  t.Key(VK_DELETE);
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(t.Count(zviLayerPointRemoved), 1);
  t.Key(VK_DELETE);
  EXPECT_EQ(p->GetPointCount(), 2);
  const Integer beeps = MessageBeepCount();
  t.Key(VK_DELETE);
  EXPECT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  t.Key(VK_ESCAPE);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

TEST(ViewLayerPoints, EditingPointsDragsInsertsAndRemoves) {
  TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
  TZVPolylineLayer* p = AddPolyline(t.V, {{20, 20}, {120, 20}, {120, 100}});
  t.Paint();
  const Integer undo = t.Undos();
  // Drag the middle point.
  t.Move(120, 20, TShiftState());
  EXPECT_EQ(t.V->GetCursor(), 1790);
  t.Drag(120, 20, 140, 40);
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(BitmapPoint(p, 1), (TPoint{140, 40}));
  EXPECT_EQ(t.Count(zviLayerPointsEdited), 1);
  EXPECT_GE(t.Count(zviLayerPointMoving), 1);
  EXPECT_TRUE(t.Logged(zvlEditedPoints));
  EXPECT_EQ(t.Undos(), undo + 1);
  std::string caption;
  t.V->ProcComponent()->GetUndoCaption(t.V->ProcComponent()->GetUndoCount() - 1, caption);
  EXPECT_NE(caption.find("Edit points of layer lines"), std::string::npos);
  t.Paint();
  // A press on the first segment inserts a point there and drags it.
  t.Move(80, 30, TShiftState());
  EXPECT_EQ(t.V->GetCursor(), 1791);
  t.Drag(80, 30, 80, 60);
  EXPECT_EQ(p->GetPointCount(), 4);
  EXPECT_EQ(BitmapPoint(p, 1), (TPoint{80, 60}));
  EXPECT_EQ(t.Count(zviLayerPointAdded), 1);
  t.Paint();
  // Ctrl-press removes it again (forced modifier bit 3).
  t.V->ForcedModifiers = 1 << 3;
  t.Down(80, 60);
  t.Up(80, 60);
  t.V->ForcedModifiers = 0;
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(t.Count(zviLayerPointRemoved), 1);
}

// A click on a point that moves nothing keeps no step, and so does a Ctrl-click on a segment,
// which has no point to remove; a point that a click on a segment put in goes again when that
// edit is undone.
TEST(ViewLayerPoints, AClickOnAPointKeepsNoStepAndAnInsertedPointIsUndone) {
  TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
  TZVPolylineLayer* p = AddPolyline(t.V, {{20, 20}, {120, 20}, {120, 100}});
  t.Paint();
  const Integer undo = t.Undos();
  t.Click(120, 20);
  EXPECT_EQ(t.Count(zviLayerPointsEdited), 1);
  EXPECT_EQ(t.Undos(), undo);
  t.Paint();
  t.V->ForcedModifiers = 1 << 3;
  t.Click(70, 20);
  t.V->ForcedModifiers = 0;
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(t.Undos(), undo);
  t.Paint();
  t.Click(70, 20);
  ASSERT_EQ(p->GetPointCount(), 4);
  ASSERT_EQ(t.Undos(), undo + 1);
  t.V->ProcComponent()->Undo(true);
  p = t.Poly();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(BitmapPoint(p, 1), (TPoint{120, 20}));
}

// A click on a line's end, with a move event where it went down (a real pointer may send one),
// moves nothing at any zoom, also off the end within reach and where the end lies between two
// screen pixels: the store keeps the step before it, at the default limit of 1.
TEST(ViewLayerPoints, AClickOnALineEndMovesNothing) {
  const struct {
    double Zoom;
    Integer Off;
  } cases[] = {{100, 0}, {100, 3}, {400, 0}, {600, 0}};
  for (const auto [zoom, off] : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", " << off << " pixels off");
    TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
    TRadudizProc* proc = t.V->ProcComponent();
    ASSERT_EQ(proc->UndoLimit(), 1);
    const Integer i = t.V->AppendLayer(zvlkLine, 10, 10, 30, 12, nullptr, false, false, true, true);
    auto* line = dynamic_cast<TZVLineLayer*>(t.V->GetLayer(i));
    line->SetLinePoints(false, true, 10.3, 10.6, 37.4, 22.7);
    t.V->SetZoom(zoom);
    proc->SaveUndoCaptioned("before", zvuLayer, true, 0);
    t.Paint();
    const double x = line->PosXD(), y = line->PosYD(), w = line->WidthD(), h = line->HeightD(), r = line->Rotate();
    // The end as drawn, on the client.
    const Integer cx = Integer(Round(t.V->BitmapToClientX(0) + (x + line->EndPointD().X) * zoom / 100)) + off;
    const Integer cy = Integer(Round(t.V->BitmapToClientY(0) + (y + line->EndPointD().Y) * zoom / 100));
    InjectMouse(t.V, WM_MOUSEMOVE, TShiftState(), cx, cy);
    InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), cx, cy);
    InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, cx, cy);
    InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), cx, cy);
    ASSERT_EQ(t.Count(zviLayerPointsEdited), 1);
    EXPECT_EQ(line->PosXD(), x);
    EXPECT_EQ(line->PosYD(), y);
    EXPECT_EQ(line->WidthD(), w);
    EXPECT_EQ(line->HeightD(), h);
    EXPECT_EQ(line->Rotate(), r);
    std::string c;
    proc->GetUndoCaption(0, c);
    EXPECT_EQ(c, "before");
    // A drag from there moves the end.
    t.TToolView::Drag(cx, cy, cx + 10, cy + 10);
    EXPECT_NE(line->Rotate(), r);
  }
}

// A layer's record as a step keeps it (no pixels).
std::string LayerRecord(TZVLayer* L) {
  TMemoryStream m;
  L->SaveToStream(&m, true);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// A click on any point of a line, a polyline (its ends meeting, with closing on) or an angle
// whose locked ratio lags behind its box (as a drag-created line's does, and one read back from
// a file or an undo step): nothing moved, so the release recomputes nothing, the record stays
// byte for byte and both stores keep what they held at the default limit of 1. A drag of the same
// point still keeps a step.
TEST(ViewLayerPoints, AClickOnAnyPointLeavesTheRecordAndBothStores) {
  for (const TZVLayerKind kind : {zvlkLine, zvlkPolyline, zvlkAngle}) {
    const Integer points = kind == zvlkLine ? 2 : 3;
    for (Integer point = 0; point < points; ++point) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", point " << point);
      TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
      TRadudizProc* proc = t.V->ProcComponent();
      ASSERT_EQ(proc->UndoLimit(), 1);
      t.V->PolylineClosing = 1;
      TZVLayer* l = nullptr;
      if (kind == zvlkPolyline) {
        l = AddPolyline(t.V, {{20, 20}, {120, 20}, {120, 100}, {22, 22}});
      } else {
        const Integer i = t.V->AppendLayer(kind, 20, 20, 100, 80, nullptr, false, false, true, true);
        l = t.V->GetLayer(i);
        if (auto* line = dynamic_cast<TZVLineLayer*>(l)) line->SetLinePoints(false, true, 20, 40, 120, 40);
        if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) {
          a->SetPoints({{20, 100}, {70, 20}, {120, 100}}, zvpbBitmap);
          a->UpdateBounds();
        }
      }
      l->SetLockedAspectRatio(l->LockedAspectRatio() + 0.5);
      t.V->Update();
      t.Paint();
      // A step to undo and one to redo, of the picture.
      const Integer current = t.V->GetCurrentLayerIndex();
      t.V->SetCurrentLayer(0);
      proc->SaveUndoCaptioned("undone", zvuImage, true, 0);
      proc->Undo(true);
      proc->SaveUndoCaptioned("before", zvuImage, false, 0);
      ASSERT_EQ(proc->GetRedoCount(), 1);
      t.V->SetCurrentLayer(current);
      t.Paint();
      const std::string record = LayerRecord(l);
      const TPoint p = l->GetEditPointClientPos(point);
      for (Integer tremor : {0, 1}) {
        InjectMouse(t.V, WM_MOUSEMOVE, TShiftState(), p.X, p.Y);
        InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), p.X, p.Y);
        InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, p.X + tremor, p.Y);
        InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), p.X + tremor, p.Y);
        EXPECT_TRUE(LayerRecord(l) == record) << "tremor " << tremor;
        std::string c;
        proc->GetUndoCaption(0, c);
        EXPECT_EQ(c, "before");
        EXPECT_EQ(proc->GetUndoCount(), 1);
        EXPECT_EQ(proc->GetRedoCount(), 1);
      }
      ASSERT_EQ(t.Count(zviLayerPointsEdited), 2);
      t.TToolView::Drag(p.X, p.Y, p.X + 10, p.Y + 10);
      EXPECT_FALSE(LayerRecord(l) == record);
      EXPECT_EQ(proc->GetRedoCount(), 0);
    }
  }
}

// Code changes the layers while a point is dragged: a layer below the edited one removed or one
// put in (the drag goes on in the layer it began in, not in the one that took its place), the
// edited layer removed, or every layer at once (the edit ends).
TEST(ViewLayerPoints, LayersChangedByCodeDuringAPointDrag) {
  for (const Integer removal : {0, 1, 2, 3}) {
    TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
    TZVPolylineLayer* below = AddPolyline(t.V, {{150, 100}, {180, 100}, {180, 130}});
    TZVPolylineLayer* p = AddPolyline(t.V, {{20, 20}, {120, 20}, {120, 100}});
    TZVPolylineLayer* above = AddPolyline(t.V, {{30, 120}, {60, 120}, {60, 140}});
    t.Paint();
    const TPoint aboveFirst = BitmapPoint(above, 1);
    t.Move(120, 20, TShiftState());
    t.Down(120, 20);
    t.Move(130, 30);
    ASSERT_EQ(t.V->LayerPointsTool()->EditedLayerIndex(), 2);
    if (removal == 0) t.V->RemoveLayer(1);
    else if (removal == 1) t.V->RemoveLayer(2);
    else if (removal == 2) t.V->RemoveLayer(-1);
    else t.V->InsertNewLayer(1, zvlkText, 150, 10, 30, 20);
    t.Move(140, 40);
    t.Up(140, 40);
    EXPECT_EQ(t.V->LayerPointsTool()->EditedLayerIndex(), -1);
    EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
    if (removal == 0 || removal == 3) {
      EXPECT_EQ(BitmapPoint(p, 1), (TPoint{140, 40}));
      EXPECT_EQ(BitmapPoint(above, 1), aboveFirst);
      EXPECT_EQ(t.V->GetLayer(removal == 0 ? 2 : 4), above);
    } else if (removal == 1) {
      EXPECT_EQ(t.V->GetLayer(2), above);
      EXPECT_EQ(BitmapPoint(above, 1), aboveFirst);
    } else {
      EXPECT_EQ(t.V->GetLayerCount(), 1);
    }
    (void)below;
  }
}

// An application's handler removes the layer the tool works on, at each event the tool sends
// while making a polyline or an angle, or while dragging a point: the tool stops reading it and
// leaves no layer behind.
TEST(ViewLayerPoints, AHandlerRemovingTheLayerBeingMadeOrEdited) {
  struct TCase {
    TZVMouseInteractLayerItem Mode;
    TZVLayerEvent Event;
  };
  for (const TCase c : {TCase{mlClickCreatePolylineLayers, zvlCreating}, TCase{mlClickCreatePolylineLayers, zvlAddedPoint},
                        TCase{mlClickCreateAngleLayers, zvlCreating}, TCase{mlClickCreateAngleLayers, zvlAddedPoint},
                        TCase{mlEditLayerPoints, zvlMovedPoint}}) {
    SCOPED_TRACE(int(c.Event));
    TPointsView t(TZVMouseInteractLayers{c.Mode});
    if (c.Mode == mlEditLayerPoints) AddPolyline(t.V, {{20, 20}, {120, 20}, {120, 100}});
    t.Paint();
    bool removed = false;
    t.V->OnLayerNotifyEx = [&](TObject*, Integer Layer, TZVLayerEvent E) {
      if (E != c.Event || removed || Layer < 1) return;
      removed = true;
      t.V->RemoveLayer(Layer);
    };
    if (c.Mode == mlEditLayerPoints) {
      t.Move(120, 20, TShiftState());
      t.Drag(120, 20, 140, 40);
    } else {
      t.Click(20, 30);
      t.Move(60, 30, TShiftState());
      t.Click(60, 30);
      t.Move(60, 80, TShiftState());
      t.Click(60, 80);
      // The clicks after the removal began another layer.
      t.Key(VK_ESCAPE);
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(t.V->LayerPointsTool()->IsActive());
    EXPECT_EQ(t.V->GetLayerCount(), 1);
  }
}

// A polyline being made, a layer step of code's above its step (which stores the making's held
// step first), then that step undone: the undo restores the layers in place and ends the making.
// The unfinished layer goes with no step of its own, which would land among the entries the undo
// is moving.
TEST(ViewLayerPoints, AnUndoThatEndsTheMakingSavesNoStepInTheMiddle) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  const Integer shape = t.V->AppendLayer(zvlkShape, 120, 20, 30, 20, nullptr, false, false, true, false);
  const Integer undo = proc->GetUndoCount() + 1;
  t.Click(20, 30);
  t.Move(60, 30, TShiftState());
  ASSERT_TRUE(t.V->LayerPointsTool()->IsActive());
  ASSERT_TRUE(proc->HoldsUndo());
  t.V->SetCurrentLayer(shape);
  proc->SaveUndo(zvuLayer, true);
  t.V->GetLayer(shape)->SetPosX(130);
  proc->Undo(true);
  EXPECT_EQ(t.V->GetLayer(shape)->PosX(), 120);
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(proc->GetRedoCount(), 1);
}

// A polyline being made when code saves a step (which stores the making's step first), then made
// on and finished: what it changed after the save keeps a step of its own, which gives back the
// polyline as it stood then; the making's own step below it takes the layer away.
TEST(ViewLayerPoints, AMakingThatGoesOnAfterItsStepWasStoredKeepsAStepForTheRest) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Click(20, 30);
  t.Click(60, 30);
  t.Move(60, 80, TShiftState());
  ASSERT_TRUE(proc->HoldsUndo());
  proc->SaveUndoCaptioned("code", zvuSelection, false, 0);
  ASSERT_EQ(proc->GetUndoCount(), 2);
  const Integer points = t.Poly()->GetPointCount();
  t.Click(60, 80);
  t.Move(100, 80, TShiftState());
  t.Click(100, 80);
  t.V->LayerPointsTool()->Apply();
  ASSERT_FALSE(t.V->LayerPointsTool()->IsActive());
  const Integer made = t.Poly()->GetPointCount();
  ASSERT_GT(made, points);
  EXPECT_EQ(proc->GetUndoCount(), 3);
  proc->Undo(true);
  ASSERT_NE(t.Poly(), nullptr);
  EXPECT_EQ(t.Poly()->GetPointCount(), points);
  proc->Undo(true);
  proc->Undo(true);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

// The same making given up (Escape) after the pointer drew its last point on: the undo of the
// removal gives the polyline back as it stood when its step was stored, not with the point the
// pointer drew on since, and the making's own step below takes it away.
TEST(ViewLayerPoints, AMakingGivenUpAfterItsStepWasStoredComesBackAsItStoodThen) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreatePolylineLayers});
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Click(20, 30);
  t.Click(60, 30);
  t.Move(60, 80, TShiftState());
  proc->SaveUndoCaptioned("code", zvuSelection, false, 0);
  ASSERT_EQ(proc->GetUndoCount(), 2);
  const Integer points = t.Poly()->GetPointCount();
  const TPoint last = BitmapPoint(t.Poly(), points - 1);
  const double h = t.Poly()->HeightD();
  t.Move(100, 140, TShiftState());
  ASSERT_NE(t.Poly()->HeightD(), h);
  t.Key(VK_ESCAPE);
  ASSERT_FALSE(t.V->LayerPointsTool()->IsActive());
  ASSERT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(proc->GetUndoCount(), 3);
  proc->Undo(true);
  ASSERT_NE(t.Poly(), nullptr);
  EXPECT_EQ(t.Poly()->GetPointCount(), points);
  EXPECT_EQ(BitmapPoint(t.Poly(), points - 1), last);
  EXPECT_EQ(t.Poly()->HeightD(), h);
  proc->Undo(true);
  proc->Undo(true);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

// A Ctrl-press on a point that cannot go (one of a polyline's last two), then a drag: nothing
// moves, and no step is kept.
TEST(ViewLayerPoints, ACtrlDragOnAPointThatCannotGoMovesNothing) {
  TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
  TZVPolylineLayer* p = AddPolyline(t.V, {{20, 20}, {120, 20}});
  t.Paint();
  const Integer undo = t.Undos();
  t.V->ForcedModifiers = 1 << 3;
  t.Move(120, 20, TShiftState());
  t.Drag(120, 20, 140, 60);
  t.V->ForcedModifiers = 0;
  EXPECT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(BitmapPoint(p, 1), (TPoint{120, 20}));
  EXPECT_EQ(t.Undos(), undo);
}

TEST(ViewLayerPoints, AltBendsASegmentIntoAnArcUnlessOnTheChord) {
  TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
  TZVPolylineLayer* p = AddPolyline(t.V, {{20, 100}, {100, 60}, {180, 100}});
  t.Paint();
  t.V->PolylineCurveSegments = 10;
  t.V->ForcedModifiers = 1 << 11;
  t.Down(100, 60);
  t.Move(100, 50);
  EXPECT_EQ(p->GetPointCount(), 2 + 10);
  for (Integer k = 0; k < p->GetPointCount(); ++k) {
    const TZVDPoint d = p->GetPointD(k, zvpbBitmap);
    EXPECT_TRUE(std::isfinite(d.X) && std::isfinite(d.Y));
    EXPECT_LE(d.Y, 100.5);  // the arc bulges upwards, towards the pointer
  }
  // On the chord's middle no arc is made: the point follows the pointer.
  t.Move(100, 100);
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(BitmapPoint(p, 1), (TPoint{100, 100}));
  t.Up(100, 100);
  t.V->ForcedModifiers = 0;
  EXPECT_EQ(t.Count(zviLayerPointsEdited), 1);
}

TEST(ViewLayerPoints, LineEndIsDraggedAndTheOtherEndStays) {
  TPointsView t(TZVMouseInteractLayers{mlEditLayerPoints});
  const Integer i = t.V->AppendLayer(zvlkLine, 0, 0, 10, 10, nullptr, false, false, true, true);
  auto* line = dynamic_cast<TZVLineLayer*>(t.V->GetLayer(i));
  line->SetLinePoints(false, true, 30, 40, 130, 40);
  t.V->Update();
  t.Paint();
  const TPoint end = line->GetEndPoint();
  t.Drag(end.X, end.Y, 130, 100);
  EXPECT_NEAR(line->GetStartPoint().X, 30, 1);
  EXPECT_NEAR(line->GetStartPoint().Y, 40, 1);
  EXPECT_NEAR(line->GetEndPoint().X, 130, 1);
  EXPECT_NEAR(line->GetEndPoint().Y, 100, 1);
  EXPECT_EQ(t.Count(zviLayerPointsEdited), 1);
}

TEST(ViewLayerPoints, MeasuringLengthAndAngleLeaveNoLayerAndNoUndo) {
  for (auto mode : {miMeasureLength, miMeasureAngle}) {
    SCOPED_TRACE(int(mode));
    TPointsView t(TZVMouseInteractLayers{}, TZVMouseInteract{mode});
    const Integer undo = t.Undos();
    std::vector<TZVMeasureType> measured;
    t.V->OnMeasure = [&](TObject*, TZVMeasureType M, TZVLayer*, double, TZVUnits&) { measured.push_back(M); };
    t.Down(20, 100);
    t.Move(60, 100);
    t.Move(120, 100);
    if (mode == miMeasureAngle) {
      t.Up(120, 100);
      t.Down(120, 100);
      t.Move(120, 40);
    }
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    EXPECT_FALSE(measured.empty());
    EXPECT_EQ(measured[0], mode == miMeasureLength ? zvmLength : zvmAngle);
    t.Up(120, 40);
    EXPECT_EQ(t.V->GetLayerCount(), 1);
    EXPECT_EQ(t.Undos(), undo);
    EXPECT_GE(t.Count(zviMeasuringLength), 2);
    EXPECT_EQ(t.Count(zviLayerPointsStart), 0);
  }
}

TEST(ViewLayerPoints, AngleByThreePointsWithTheAngleHint) {
  TPointsView t(TZVMouseInteractLayers{mlClickCreateAngleLayers});
  t.Down(20, 100);
  t.Up(20, 100);
  t.Move(120, 100, TShiftState());
  t.Down(120, 100);
  t.Up(120, 100);
  t.Move(120, 20, TShiftState());
  EXPECT_FALSE(t.V->InteractionHintText().empty());
  t.Down(120, 20);
  t.Up(120, 20);
  auto* a = dynamic_cast<TZVAngleLayer*>(t.Last());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPointCount(), 3);
  EXPECT_NEAR(std::fmod(a->GetAngle(), 180.0), 90, 0.5);
  EXPECT_EQ(t.Count(zviLayerPointsCreated), 1);
}

}  // namespace zvt_view_layer_points_test
