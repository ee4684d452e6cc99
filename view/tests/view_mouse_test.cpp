// The view's built-in mouse and keyboard modes driven by injected mouse, wheel and key events
// over a known image: selection gestures with their events, polygons, arrows, zoom clicks,
// scroll drags, the zoom-selection mode and the mode switch.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include "Messages.h"
#include "view_test_support.h"
#include "zvmask.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"

namespace zvt_view_mouse_test {

using namespace viewtest;

namespace {

struct TMouseView {
  THostedView Host;
  TRadudizView* V;
  std::vector<std::string> Log;
  TMouseView(Integer W, Integer H, double Zoom = 100, Integer ClientW = 200, Integer ClientH = 150)
      : Host(ClientW, ClientH), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(W, H).get());
    V->SetZoom(Zoom);
    V->Update();
    V->OnBeforeSelectionChange = [this](TObject*) { Log.push_back("before"); };
    V->OnSelectionChanging = [this](TObject*) {
      if (Log.empty() || Log.back() != "changing") Log.push_back("changing");
    };
    V->OnSelectionChange = [this](TObject*) { Log.push_back("change"); };
  }
  // Client position of a bitmap pixel's top-left corner.
  Integer CX(Integer X) { return V->BitmapToClientX(X); }
  Integer CY(Integer Y) { return V->BitmapToClientY(Y); }
  void Down(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONDOWN, S, X, Y); }
  void Move(Integer X, Integer Y, TShiftState S = ssLeft) { InjectMouse(V, WM_MOUSEMOVE, S, X, Y); }
  void Up(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONUP, S, X, Y); }
  void Drag(Integer X1, Integer Y1, Integer X2, Integer Y2, TShiftState S = TShiftState()) {
    Down(X1, Y1, S);
    Move((X1 + X2) / 2, (Y1 + Y2) / 2, S | ssLeft);
    Move(X2, Y2, S | ssLeft);
    Up(X2, Y2, S);
  }
  Integer MaskCount() {
    Integer n = 0;
    for (Integer y = 0; y < V->Mask()->Height(); ++y)
      for (Integer x = 0; x < V->Mask()->Width(); ++x) n += V->Mask()->IsSelected(x, y);
    return n;
  }
};

// Clicks the bitmap points as polygon corners; the last is the first click of the double click
// that closes the polygon, so its point is dropped again.
void ClickPolygonPoints(TMouseView& M, std::initializer_list<TPoint> Points, TShiftState S) {
  M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
  TPoint last{};
  for (TPoint p : Points) {
    last = TPoint{M.CX(p.X), M.CY(p.Y)};
    M.Down(last.X, last.Y, S);
    M.Up(last.X, last.Y, S);
  }
  InjectMouse(M.V, WM_LBUTTONDBLCLK, S, last.X, last.Y);
  M.Up(last.X, last.Y, S);
}

}  // namespace

TEST(ViewMouse, RectangleDragsSelectAtBothZoomsWithTheirEventsInOrder) {
  for (double zoom : {100.0, 200.0}) {
    TMouseView m(60, 40, zoom);
    m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
    m.Drag(m.CX(10), m.CY(5), m.CX(30), m.CY(25));
    EXPECT_EQ(m.MaskCount(), 400) << zoom;
    EXPECT_EQ(m.V->Mask()->Left, 10);
    EXPECT_EQ(m.V->Mask()->Bottom, 24);
    EXPECT_EQ(m.V->VectorizedSelection()->ShapeKind, 1);
    EXPECT_EQ(m.Log, (std::vector<std::string>{"before", "changing", "change"})) << zoom;
    // Shift adds, bit 0 subtracts (drags that start outside the selection: inside, they move it).
    m.Drag(m.CX(40), m.CY(5), m.CX(50), m.CY(15), ssShift);
    EXPECT_EQ(m.MaskCount(), 500);
    m.V->ForcedModifiers = 1;
    m.Drag(m.CX(5), m.CY(0), m.CX(20), m.CY(15));
    EXPECT_EQ(m.MaskCount(), 400);
    m.V->ForcedModifiers = 0;
    // A click without a drag deselects.
    m.Down(m.CX(55), m.CY(35));
    m.Up(m.CX(55), m.CY(35));
    EXPECT_FALSE(m.V->SelectionExists());
  }
}

TEST(ViewMouse, PressesOutsideTheImageAreClampedAndFixedSizesFollowTheMouse) {
  TMouseView m(60, 40);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  m.Drag(2, 2, m.CX(10), m.CY(10));
  EXPECT_EQ(m.MaskCount(), 100);
  EXPECT_EQ(m.V->Mask()->Left, 0);
  m.V->SetSelectionAspectRatio(0);
  m.V->SelectionFixedWidth = 10;
  m.V->SelectionFixedHeight = 6;
  m.Drag(m.CX(30), m.CY(20), m.CX(31), m.CY(21));
  EXPECT_EQ(m.V->SelectionLeft(), 26);
  EXPECT_EQ(m.V->SelectionTop(), 18);
}

TEST(ViewMouse, PolygonsCloseByDoubleClickRightReleaseOrNearTheStart) {
  TMouseView m(60, 40);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
  auto click = [&](Integer x, Integer y) {
    m.Down(m.CX(x), m.CY(y));
    m.Up(m.CX(x), m.CY(y));
  };
  click(10, 10);
  click(30, 10);
  click(30, 30);
  EXPECT_TRUE(m.V->PolygonInProgress);
  // The double click's first click adds a point that the double click drops again; its second
  // press starts nothing.
  click(10, 30);
  InjectMouse(m.V, WM_LBUTTONDBLCLK, TShiftState(), m.CX(10), m.CY(30));
  m.Up(m.CX(10), m.CY(30));
  EXPECT_FALSE(m.V->PolygonInProgress);
  EXPECT_EQ(m.V->GetSelectionPointCount(), 3);
  EXPECT_GT(m.MaskCount(), 150);
  EXPECT_EQ(m.Log.back(), "change");
  // A right release closes it with the option.
  m.V->SetSelectionOptions(TZVSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable,
                                               zvsoRightButtonTerminatePolySelect});
  click(40, 5);
  click(55, 5);
  click(55, 20);
  InjectMouse(m.V, WM_RBUTTONDOWN, TShiftState(), m.CX(50), m.CY(30));
  InjectMouse(m.V, WM_RBUTTONUP, TShiftState(), m.CX(50), m.CY(30));
  EXPECT_FALSE(m.V->PolygonInProgress);
  EXPECT_EQ(m.V->GetSelectionPointCount(), 3);
  // Releasing near the first point closes it with auto-terminate.
  m.V->SetSelectionOptions(TZVSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable,
                                               zvsoAutoTerminatePolySelect});
  click(5, 5);
  click(20, 5);
  click(20, 20);
  click(6, 6);
  EXPECT_FALSE(m.V->PolygonInProgress);
  EXPECT_EQ(m.V->GetSelectionPointCount(), 4);
}

TEST(ViewMouse, ALassoDragClosesAtTheRelease) {
  TMouseView m(60, 40, 200);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectLasso});
  m.Down(m.CX(10), m.CY(10));
  m.Move(m.CX(30), m.CY(10));
  m.Move(m.CX(30), m.CY(30));
  m.Move(m.CX(10), m.CY(30));
  m.Up(m.CX(10), m.CY(30));
  EXPECT_FALSE(m.V->PolygonInProgress);
  EXPECT_EQ(m.V->GetSelectionPointCount(), 4);
  EXPECT_EQ(m.MaskCount(), 400);
}

TEST(ViewMouse, AShapeThatCoversNoPixelLeavesTheSelectionAsItWas) {
  // Each gesture makes a shape that covers no pixel: clicks or a drag in the margin beside the
  // image (clamped onto its edge), or a straight lasso stroke.
  using TGesture = void (*)(TMouseView&, TShiftState);
  const TGesture polygonInMargin = [](TMouseView& M, TShiftState S) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
    const Integer x = M.CX(0);
    for (TPoint p : {TPoint{x - 10, M.CY(5)}, TPoint{x - 20, M.CY(20)}, TPoint{x - 5, M.CY(35)}}) {
      M.Down(p.X, p.Y, S);
      M.Up(p.X, p.Y, S);
    }
    InjectMouse(M.V, WM_LBUTTONDBLCLK, S, x - 5, M.CY(35));
    M.Up(x - 5, M.CY(35), S);
  };
  const TGesture ellipseInMargin = [](TMouseView& M, TShiftState S) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectCircle});
    M.Drag(M.CX(60) + 5, M.CY(28), M.CX(60) + 15, M.CY(36), S);
  };
  const TGesture straightLasso = [](TMouseView& M, TShiftState S) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectLasso});
    M.Drag(M.CX(44), M.CY(2), M.CX(56), M.CY(14), S);
  };
  const struct {
    const char* Name;
    TGesture Gesture;
    TShiftState Shift;
    bool StartWithEllipse;
  } cases[] = {
      {"polygon added", polygonInMargin, ssShift, false},
      {"polygon taken away", polygonInMargin, ssCtrl, false},
      {"ellipse added", ellipseInMargin, ssShift, false},
      {"ellipse taken away", ellipseInMargin, ssCtrl, false},
      {"ellipse added to an ellipse", ellipseInMargin, ssShift, true},
      {"lasso added", straightLasso, ssShift, false},
      {"lasso taken away", straightLasso, ssCtrl, false},
      {"new polygon", polygonInMargin, TShiftState(), false},
      {"new ellipse", ellipseInMargin, TShiftState(), false},
      {"new lasso", straightLasso, TShiftState(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseView m(60, 40);
    m.V->SetMouseInteractGeneral(TZVMouseInteract{c.StartWithEllipse ? miSelectCircle : miSelect});
    m.Drag(m.CX(10), m.CY(10), m.CX(40), m.CY(30));
    ASSERT_TRUE(m.V->SelectionExists());
    TZVVectorizedSelection* s = m.V->VectorizedSelection();
    const Integer count = m.MaskCount(), points = s->Count, kind = s->ShapeKind;
    const TRect box{m.V->Mask()->Left, m.V->Mask()->Top, m.V->Mask()->Right, m.V->Mask()->Bottom};
    ASSERT_EQ(kind, c.StartWithEllipse ? 2 : 1);
    c.Gesture(m, c.Shift);
    EXPECT_FALSE(m.V->PolygonInProgress);
    if (c.Shift == TShiftState()) {
      EXPECT_FALSE(m.V->SelectionExists());
      EXPECT_EQ(m.MaskCount(), 0);
      continue;
    }
    EXPECT_TRUE(m.V->SelectionExists());
    EXPECT_EQ(m.MaskCount(), count);
    EXPECT_EQ((TRect{m.V->Mask()->Left, m.V->Mask()->Top, m.V->Mask()->Right, m.V->Mask()->Bottom}), box);
    EXPECT_EQ(s->Count, points);
    EXPECT_EQ(s->ShapeKind, kind);
  }
}

TEST(ViewMouse, GripsAndArrowKeysAfterADroppedShapeActOnTheSelectionAsItWas) {
  // A shape, then a gesture beyond the shape's box whose shape is dropped (it covers no pixel, or
  // is left unfinished), then a grip drag or arrow keys: the result is the one the same steps
  // give without the dropped gesture, and the shape's box is the one expected.
  using TStep = void (*)(TMouseView&, TShiftState);
  const TStep rectangle = [](TMouseView& M, TShiftState) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
    M.Drag(M.CX(50), M.CY(50), M.CX(100), M.CY(75));
  };
  const TStep ellipse = [](TMouseView& M, TShiftState) {  // 100..180 x 70..130
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectCircle});
    M.Drag(M.CX(140), M.CY(100), M.CX(180), M.CY(130));
  };
  const TStep triangle = [](TMouseView& M, TShiftState) {
    ClickPolygonPoints(M, {TPoint{40, 40}, TPoint{120, 120}, TPoint{40, 120}, TPoint{40, 120}}, TShiftState());
  };
  // Dropped gestures reaching left of, below and right of the shapes above.
  const TStep straightLasso = [](TMouseView& M, TShiftState S) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectLasso});
    M.Drag(M.CX(10), M.CY(180), M.CX(230), M.CY(180), S);
  };
  const TStep twoPointPolygon = [](TMouseView& M, TShiftState S) {
    ClickPolygonPoints(M, {TPoint{10, 160}, TPoint{220, 190}, TPoint{220, 190}}, S);
  };
  // One corner of a polygon, left when the mode changes.
  const TStep unfinishedPolygon = [](TMouseView& M, TShiftState S) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
    M.Down(M.CX(10), M.CY(10), S);
    M.Up(M.CX(10), M.CY(10), S);
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  };
  const TStep rectangleCornerGrip = [](TMouseView& M, TShiftState) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
    M.Drag(M.CX(100), M.CY(75), M.CX(120), M.CY(85));
  };
  const TStep ellipseRightGrip = [](TMouseView& M, TShiftState) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectCircle});
    M.Drag(M.CX(180), M.CY(100), M.CX(210), M.CY(100));
  };
  const TStep triangleRightGrip = [](TMouseView& M, TShiftState) {
    M.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
    M.Drag(M.CX(120), M.CY(80), M.CX(160), M.CY(80));
  };
  const TStep shiftLeftTwelveTimes = [](TMouseView& M, TShiftState) {
    for (Integer i = 0; i < 12; ++i) {
      InjectKey(M.V, VK_LEFT, ssShift, true);
      InjectKey(M.V, VK_LEFT, ssShift, false);
    }
  };
  const TStep ctrlShiftRightTwice = [](TMouseView& M, TShiftState) {
    for (Integer i = 0; i < 2; ++i) {
      InjectKey(M.V, VK_RIGHT, ssCtrl | ssShift, true);
      InjectKey(M.V, VK_RIGHT, ssCtrl | ssShift, false);
    }
  };
  const struct {
    const char* Name;
    TStep Shape, Dropped, Action;
    TShiftState Modifier;  // of the dropped gesture: Shift adds, Ctrl takes away
    TRect Box;             // the mask's box afterwards, inclusive
  } cases[] = {
      {"rectangle, corner grip, added", rectangle, straightLasso, rectangleCornerGrip, ssShift, {50, 50, 120, 85}},
      {"rectangle, corner grip, taken away", rectangle, straightLasso, rectangleCornerGrip, ssCtrl, {50, 50, 120, 85}},
      {"rectangle, corner grip, unfinished", rectangle, unfinishedPolygon, rectangleCornerGrip, ssShift, {50, 50, 120, 85}},
      {"ellipse, side grip, added", ellipse, straightLasso, ellipseRightGrip, ssShift, {100, 70, 209, 129}},
      {"ellipse, side grip, taken away", ellipse, straightLasso, ellipseRightGrip, ssCtrl, {100, 70, 209, 129}},
      {"polygon, side grip, added", triangle, twoPointPolygon, triangleRightGrip, ssShift, {40, 40, 160, 119}},
      {"polygon, side grip, taken away", triangle, twoPointPolygon, triangleRightGrip, ssCtrl, {40, 40, 160, 119}},
      {"rectangle, moved by keys, added", rectangle, straightLasso, shiftLeftTwelveTimes, ssShift, {0, 50, 49, 74}},
      {"rectangle, moved by keys, taken away", rectangle, straightLasso, shiftLeftTwelveTimes, ssCtrl, {0, 50, 49, 74}},
      {"rectangle, resized by keys, added", rectangle, straightLasso, ctrlShiftRightTwice, ssShift, {50, 50, 119, 74}},
      {"rectangle, resized by keys, taken away", rectangle, straightLasso, ctrlShiftRightTwice, ssCtrl, {50, 50, 119, 74}},
  };
  const auto maskBox = [](TMouseView& M) {
    return TRect{M.V->Mask()->Left, M.V->Mask()->Top, M.V->Mask()->Right, M.V->Mask()->Bottom};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseView plain(240, 200, 100, 300, 260), dropped(240, 200, 100, 300, 260);
    for (TMouseView* m : {&plain, &dropped})
      m->V->SetSelectionOptions(TZVSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable, zvsoAllowMoveByKeyboard,
                                                    zvsoCircleSizeable, zvsoPolygonSizeable});
    c.Shape(plain, TShiftState());
    c.Shape(dropped, TShiftState());
    const Integer points = dropped.V->GetSelectionPointCount();
    c.Dropped(dropped, c.Modifier);
    ASSERT_EQ(dropped.V->GetSelectionPointCount(), points);
    c.Action(plain, TShiftState());
    c.Action(dropped, TShiftState());
    EXPECT_EQ(maskBox(plain), c.Box);
    EXPECT_EQ(maskBox(dropped), c.Box);
    EXPECT_EQ(dropped.MaskCount(), plain.MaskCount());
    const TZVVectorizedSelection &p = *plain.V->VectorizedSelection(), &d = *dropped.V->VectorizedSelection();
    EXPECT_EQ(d.Points, p.Points);
    EXPECT_EQ((TRect{d.BoundsLeft, d.BoundsTop, d.BoundsRight, d.BoundsBottom}),
              (TRect{p.BoundsLeft, p.BoundsTop, p.BoundsRight, p.BoundsBottom}));
    EXPECT_EQ(d.ShapeKind, p.ShapeKind);
  }
}

TEST(ViewMouse, APolygonKeptByAModeChangeLosesItsDroppedPointFromItsBox) {
  // Polygon corners clicked, then the mode changes before the polygon is closed: the last click's
  // point is dropped and the rest kept. Beside it the same steps whose last click lands on the
  // third corner again, so that dropping it leaves the same triangle.
  using TAction = void (*)(TMouseView&);
  const TAction none = [](TMouseView&) {};
  const TAction shiftRightRepeated = [](TMouseView& M) {
    for (Integer i = 0; i < 5; ++i) {
      InjectKey(M.V, VK_RIGHT, ssShift, true);
      InjectKey(M.V, VK_RIGHT, ssShift, false);
    }
  };
  const TAction ctrlShiftRightTwice = [](TMouseView& M) {
    for (Integer i = 0; i < 2; ++i) {
      InjectKey(M.V, VK_RIGHT, ssCtrl | ssShift, true);
      InjectKey(M.V, VK_RIGHT, ssCtrl | ssShift, false);
    }
  };
  // The right grip as drawn: the middle of the triangle's right side.
  const TAction rightGripDrag = [](TMouseView& M) { M.Drag(M.CX(110), M.CY(60), M.CX(150), M.CY(60)); };
  const struct {
    const char* Name;
    TAction Action;
  } cases[] = {{"kept", none},
               {"Shift+Right repeated", shiftRightRepeated},
               {"Ctrl+Shift+Right", ctrlShiftRightTwice},
               {"right grip drag", rightGripDrag}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseView plain(240, 200, 100, 300, 260), dropped(240, 200, 100, 300, 260);
    for (auto [m, last] : {std::pair{&plain, TPoint{110, 100}}, std::pair{&dropped, TPoint{230, 190}}}) {
      m->V->SetSelectionOptions(TZVSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable, zvsoAllowMoveByKeyboard,
                                                    zvsoPolygonSizeable});
      m->V->SetMouseInteractGeneral(TZVMouseInteract{miSelectPolygon});
      for (TPoint p : {TPoint{20, 20}, TPoint{100, 25}, TPoint{110, 100}, last}) {
        m->Down(m->CX(p.X), m->CY(p.Y));
        m->Up(m->CX(p.X), m->CY(p.Y));
      }
      m->V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
      ASSERT_EQ(m->V->GetSelectionPointCount(), 3);
      c.Action(*m);
    }
    const TZVVectorizedSelection &p = *plain.V->VectorizedSelection(), &d = *dropped.V->VectorizedSelection();
    EXPECT_EQ((TRect{d.BoundsLeft, d.BoundsTop, d.BoundsRight, d.BoundsBottom}),
              (TRect{p.BoundsLeft, p.BoundsTop, p.BoundsRight, p.BoundsBottom}));
    EXPECT_EQ(d.Points, p.Points);
    EXPECT_EQ(dropped.MaskCount(), plain.MaskCount());
    EXPECT_EQ((TRect{dropped.V->Mask()->Left, dropped.V->Mask()->Top, dropped.V->Mask()->Right,
                     dropped.V->Mask()->Bottom}),
              (TRect{plain.V->Mask()->Left, plain.V->Mask()->Top, plain.V->Mask()->Right, plain.V->Mask()->Bottom}));
  }
}

TEST(ViewMouse, ACtrlArrowResizeKeepsTheEdgesItDoesNotMoveAtEveryZoom) {
  // A rectangle or an ellipse of about 165 x 125 bitmap pixels drawn with the mouse at 100 %
  // (edges off the grid of the smaller zooms), the zoom changed, then two presses of Ctrl+Shift
  // with each arrow in turn: the left and top edges stay, and so does the far edge across the
  // arrow; the other one moves by what 20 client pixels cover.
  const struct {
    Word Key;
    Integer DX, DY;
  } keys[] = {{VK_DOWN, 0, 1}, {VK_RIGHT, 1, 0}, {VK_UP, 0, -1}, {VK_LEFT, -1, 0}};
  for (double zoom : {25.0, 33.0, 50.0, 100.0, 200.0}) {
    for (TZVMouseInteractItem shape : {miSelect, miSelectCircle}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << (shape == miSelect ? ", rectangle" : ", ellipse"));
      TMouseView m(320, 240, 100, 400, 300);
      m.V->SetMouseInteractGeneral(TZVMouseInteract{shape});
      if (shape == miSelect) m.Drag(m.CX(21), m.CY(19), m.CX(186), m.CY(144));
      else m.Drag(m.CX(101), m.CY(80), m.CX(186), m.CY(144));
      ASSERT_TRUE(m.V->SelectionExists());
      m.V->SetZoom(zoom);
      m.V->Update();
      const TZVVectorizedSelection& s = *m.V->VectorizedSelection();
      const TZVMask& mask = *m.V->Mask();
      for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << "key " << k.Key);
        const TRect before{s.BoundsLeft, s.BoundsTop, s.BoundsRight, s.BoundsBottom};
        const TRect maskBefore{mask.Left, mask.Top, mask.Right, mask.Bottom};
        ASSERT_GT(before.Right - before.Left, 100);
        ASSERT_GT(before.Bottom - before.Top, 100);
        for (Integer i = 0; i < 2; ++i) {
          InjectKey(m.V, k.Key, ssCtrl | ssShift, true);
          InjectKey(m.V, k.Key, ssCtrl | ssShift, false);
        }
        EXPECT_EQ(s.BoundsLeft, before.Left);
        EXPECT_EQ(s.BoundsTop, before.Top);
        EXPECT_EQ(mask.Left, maskBefore.Left);
        EXPECT_EQ(mask.Top, maskBefore.Top);
        const double moved = 20 * 100 / zoom;
        if (k.DX == 0) {
          EXPECT_EQ(s.BoundsRight, before.Right);
          EXPECT_EQ(mask.Right, maskBefore.Right);
          EXPECT_NEAR(s.BoundsBottom - before.Bottom, k.DY * moved, 3);
        } else {
          EXPECT_EQ(s.BoundsBottom, before.Bottom);
          EXPECT_EQ(mask.Bottom, maskBefore.Bottom);
          EXPECT_NEAR(s.BoundsRight - before.Right, k.DX * moved, 3);
        }
      }
    }
  }
}

TEST(ViewMouse, ArrowKeysMoveOrResizeTheSelectionAndCommit) {
  TMouseView m(60, 40);
  m.V->SetSelectionBase(zvsbBitmap);
  m.V->SelectRectangle(10, 10, 20, 20, zvselReplace);
  InjectKey(m.V, VK_RIGHT, ssShift, true);
  InjectKey(m.V, VK_RIGHT, ssShift, false);
  EXPECT_EQ(m.V->Mask()->Left, 20);
  EXPECT_EQ(m.MaskCount(), 100);
  m.V->ForcedModifiers = 1 << 6;
  InjectKey(m.V, VK_DOWN, TShiftState(), true);
  EXPECT_EQ(m.V->Mask()->Top, 20);
  m.V->ForcedModifiers = 1 << 2;  // Ctrl: resize by one
  InjectKey(m.V, VK_RIGHT, TShiftState(), true);
  EXPECT_EQ(m.V->Mask()->Left, 20);
  EXPECT_EQ(m.V->Mask()->Right, 30);
  EXPECT_EQ(m.MaskCount(), 110);
}

TEST(ViewMouse, ZoomClicksStepThroughTheTable) {
  const struct {
    double Zoom, In, Out;
  } cases[] = {{2, 5, 2}, {30, 33, 25}, {100, 200, 75}, {150, 250, 100}, {250, 350, 150}};
  for (const auto& c : cases) {
    EXPECT_EQ(NextZoomIn(c.Zoom), c.In) << c.Zoom;
    EXPECT_EQ(NextZoomOut(c.Zoom), c.Out) << c.Zoom;
  }
  TMouseView m(60, 40, 30);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miZoom});
  m.Down(100, 75);
  m.Up(100, 75);
  EXPECT_EQ(m.V->Zoom(), 33);
  InjectMouse(m.V, WM_RBUTTONDOWN, TShiftState(), 100, 75);
  InjectMouse(m.V, WM_RBUTTONUP, TShiftState(), 100, 75);
  EXPECT_EQ(m.V->Zoom(), 25);
  // OnZoomIn may change the zoom.
  m.V->OnZoomIn = [](TObject*, double& z) { z = 80; };
  m.Down(100, 75);
  m.Up(100, 75);
  EXPECT_EQ(m.V->Zoom(), 80);
}

TEST(ViewMouse, ScrollDragsMoveTheViewByTheFactor) {
  TMouseView m(400, 300);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miScroll});
  m.V->ScrollDragFactor = 2;
  m.V->SetViewXY(100, 100);
  m.Down(100, 100);
  m.Move(90, 95);
  EXPECT_EQ(m.V->ViewX(), 120);
  EXPECT_EQ(m.V->ViewY(), 110);
  m.Up(90, 95);
  EXPECT_EQ(m.V->ViewX(), 120);
}

TEST(ViewMouse, DragsPastTheEdgeScrollOncePerMoveByTheOvershoot) {
  TMouseView m(400, 300);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  // Past the view (the image area ends where the vertical scroll bar starts).
  const Integer over = 210 - m.V->GetDrawWidth();
  m.Down(50, 50);
  m.Move(210, 60);
  EXPECT_EQ(m.V->ViewX(), over);
  m.Move(210, 60);
  EXPECT_EQ(m.V->ViewX(), 2 * over);
  m.Up(210, 60);
  // The press point followed the scroll: the rectangle starts where it was pressed.
  EXPECT_EQ(m.V->Mask()->Left, 50);
}

TEST(ViewMouse, TheZoomSelectionModeZoomsAndBringsThePreviousSelectionBack) {
  TMouseView m(100, 75);
  m.V->SetSelectionBase(zvsbBitmap);
  m.V->SelectRectangle(1, 1, 5, 5, zvselReplace);
  m.V->SetSelectionBase(zvsbClientArea);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelectZoom});
  m.Drag(m.CX(10), m.CY(10), m.CX(60), m.CY(40));
  EXPECT_GT(m.V->Zoom(), 250);
  EXPECT_EQ(m.V->SelectionStackCount(), 0);
  EXPECT_EQ(m.MaskCount(), 16);
}

TEST(ViewMouse, TheModeSwitchResolvesConflictsAndEnablesEachToolAlone) {
  TMouseView m(20, 20);
  TRadudizView* v = m.V;
  // The three edge cases.
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlRotateLayers});
  v->SetMouseInteractGeneral(TZVMouseInteract{miZoom, miSelect});
  EXPECT_TRUE(v->MouseInteractLayers().Empty());
  EXPECT_EQ(v->MouseInteractGeneral(), (TZVMouseInteract{miZoom, miSelect}));
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlCreateTextLayers});
  EXPECT_TRUE(v->MouseInteractGeneral().Empty());
  v->SetMouseInteractLayers(TZVMouseInteractLayers());
  v->SetMouseInteractGeneral(TZVMouseInteract{miSelect, miZoom});
  v->SetMouseInteractGeneral(TZVMouseInteract{miSelect, miZoom, miSelectPolygon});
  EXPECT_EQ(v->MouseInteractGeneral(), (TZVMouseInteract{miSelectPolygon}));
  // Each tool item enables exactly its tool (and the fill tool's mode).
  const struct {
    TZVMouseInteractItem Item;
    TZVUserInteraction* Tool;
    Integer FillMode;
  } tools[] = {{miCropTool, v->CropTool(), -1},     {miBrushTool, v->BrushTool(), -1},
               {miCloneTool, v->CloneTool(), -1},   {miRotateTool, v->RotateTool(), -1},
               {miColorFill, v->FillTool(), 0},     {miAlphaFill, v->FillTool(), 1},
               {miColorPicker, v->FillTool(), 2},   {miMeasureRect, v->LayerCreateTool(), -1},
               {miMeasureLength, v->LayerPointsTool(), -1}, {miMeasureAngle, v->LayerPointsTool(), -1}};
  for (const auto& t : tools) {
    v->SetMouseInteractGeneral(TZVMouseInteract{t.Item, miZoom});
    for (auto& i : v->Interactions()) EXPECT_EQ(i->Enabled, i.get() == t.Tool) << Integer(t.Item);
    if (t.FillMode >= 0) {
      EXPECT_EQ(v->FillTool()->FillMode, t.FillMode);
    }
    // Tools and the angle measure leave no room for zoom clicks; the other measures keep them.
    const bool keepsZoom = t.Item == miMeasureRect || t.Item == miMeasureLength;
    EXPECT_EQ(v->MouseInteractGeneral().Contains(miZoom), keepsZoom) << Integer(t.Item);
  }
  // The layer kind: later findings win.
  v->SetMouseInteractGeneral(TZVMouseInteract{miMeasureRect});
  EXPECT_EQ(v->LayerCreateTool()->LayerKind, zvlkText);
  EXPECT_TRUE(v->LayerCreateTool()->Measure);
  v->SetMouseInteractGeneral(TZVMouseInteract());
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
  EXPECT_EQ(v->LayerPointsTool()->LayerKind, zvlkPolyline);
  EXPECT_TRUE(v->LayerPointsTool()->FreeHandCreate);
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlCreateShapeLayers});
  EXPECT_EQ(v->LayerCreateTool()->LayerKind, zvlkShape);
  EXPECT_FALSE(v->LayerPointsTool()->Enabled);
  // miScroll leaves when layers move without an exclusive item.
  v->SetMouseInteractLayers(TZVMouseInteractLayers());
  v->SetMouseInteractGeneral(TZVMouseInteract{miScroll});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  EXPECT_FALSE(v->MouseInteractGeneral().Contains(miScroll));
  // A tool mode removes the selection.
  v->SetMouseInteractLayers(TZVMouseInteractLayers());
  v->SetSelectionBase(zvsbBitmap);
  v->SelectRectangle(1, 1, 5, 5, zvselReplace);
  v->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  EXPECT_FALSE(v->SelectionExists());
}

TEST(ViewMouse, LeavingTheRotationModeBakesOrFixesTheLayers) {
  TMouseView m(40, 40);
  TRadudizView* v = m.V;
  const Integer i = v->AddNewLayer(zvlkImage, 5, 5, 10, 10);
  v->GetLayer(i)->SetRotate(30);
  v->SetLayerOptions(TZVLayerOptions{loAutoFixRotation});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  EXPECT_EQ(v->GetLayer(i)->Rotate(), 0);
  EXPECT_GT(v->GetLayer(i)->Width(), 10);
}

TEST(ViewMouse, ForcedBitsActAsTheirModifiers) {
  TMouseView m(60, 40);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  m.V->ForcedModifiers = 1 << 12;  // Alt: a square
  m.Drag(m.CX(5), m.CY(5), m.CX(25), m.CY(12));
  EXPECT_EQ(m.MaskCount(), 400);
  m.V->ForcedModifiers = 1 << 4;  // Shift: add
  m.Drag(m.CX(40), m.CY(30), m.CX(50), m.CY(35));
  EXPECT_EQ(m.MaskCount(), 450);
}

TEST(ViewMouse, AnAddDragAfterASubtractDragAddsWhatEveryStepShowed) {
  // Each step of a modifier drag replaces the polygon its previous step added; the value of a
  // replaced polygon leaves with it, so the next drag's polygon writes its own value.
  TMouseView m(60, 40);
  m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  m.Drag(m.CX(0), m.CY(0), m.CX(30), m.CY(30));
  m.Drag(m.CX(20), m.CY(35), m.CX(5), m.CY(10), ssCtrl);  // subtract 15 x 20 from below-left
  EXPECT_EQ(m.MaskCount(), 900 - 15 * 20);
  m.Drag(m.CX(40), m.CY(0), m.CX(50), m.CY(10), ssShift);
  EXPECT_EQ(m.MaskCount(), 900 - 15 * 20 + 100);
  EXPECT_EQ(m.V->VectorizedSelection()->Values, (std::vector<Integer>{1, 0, 1}));
}

TEST(ViewMouse, LiveSelectionFillBuildsTheMaskWhileARectangleIsDragged) {
  const struct {
    bool Live;
    Integer Forced;    // ForcedModifiers: bit 4 adds to the selection that is there
    Integer Expected;  // mask pixels at the paint during the drag
  } cases[] = {{false, 0, 16}, {true, 0, 400}, {true, 1 << 4, 416}};
  for (const auto& c : cases) {
    TMouseView m(60, 40);
    TZVDisplayOptions display = m.V->DisplayOptions();
    display.Include(zvdoPaintWhenOffScreen);
    m.V->SetDisplayOptions(display);
    m.V->SelectRectangle(m.CX(40), m.CY(30), m.CX(44), m.CY(34), zvselReplace);  // 4 x 4 already selected
    TZVSelectionOptions options = m.V->SelectionOptions();
    options.Include(zvsoFilled);
    m.V->SetSelectionOptions(options);
    m.V->LiveSelectionFill = c.Live;
    m.V->ForcedModifiers = c.Forced;
    m.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
    m.Down(m.CX(10), m.CY(5));
    m.Move(m.CX(30), m.CY(25));
    m.V->PaintNow();
    EXPECT_EQ(m.MaskCount(), c.Expected) << c.Live << " " << c.Forced;
    m.Up(m.CX(30), m.CY(25));
  }
}

}  // namespace zvt_view_mouse_test
