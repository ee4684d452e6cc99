// The editor's mouse modes driven by injected input: placing, polylines, angles, selecting,
// moving and resizing by grips, editing polyline points, measuring a drag, keys and undo.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <unistd.h>
#include <utility>
#include "Clipboard.h"
#include "Controls.h"
#include "Messages.h"
#include "StrUtils.h"
#include "zvsettings.h"
#include "zvedit.h"
#include "zvpixeltools.h"
#include "zvtextctrl.h"
#include "vect_test_support.h"
#include "zvtestsupport.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "radudizproc.h"
#include "zvpixeltools.h"

namespace zvt_vect_mouse_test {

using namespace vecttest;

namespace {

struct TMouse {
  THostedVect H;
  TRadudizVect* V = H.View;
  explicit TMouse(TZVMouseInteractVt Mode, Integer W = 100, Integer H = 100) : H(W, H, W, H) {
    V->ObjectsOnLayers = false;
    V->SetMouseInteractVt(Mode);
  }
  void Down(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONDOWN, S | ssLeft, X, Y); }
  void Dbl(Integer X, Integer Y, TShiftState S = TShiftState()) {
    InjectMouse(V, WM_LBUTTONDBLCLK, S | ssLeft | ssDouble, X, Y);
  }
  void Move(Integer X, Integer Y, TShiftState S = ssLeft) { InjectMouse(V, WM_MOUSEMOVE, S, X, Y); }
  void Up(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONUP, S, X, Y); }
  void Drag(Integer X1, Integer Y1, Integer X2, Integer Y2, TShiftState S = TShiftState()) {
    Down(X1, Y1, S);
    Move((X1 + X2) / 2, (Y1 + Y2) / 2, S | ssLeft);
    Move(X2, Y2, S | ssLeft);
    Up(X2, Y2, S);
  }
  void Click(Integer X, Integer Y, TShiftState S = TShiftState()) {
    Down(X, Y, S);
    Up(X, Y, S);
  }
  TRect Box(Integer h) {
    const TZVVObjectRecord* r = V->GetObjectRecord(h);
    return TRect{r->Left, r->Top, r->Right, r->Bottom};
  }
  Integer Last() { return V->GetObjectHandleAt(V->ObjectsCount() - 1); }
};

}  // namespace

TEST(VectMouseModes, SetMouseInteractVtScanOrderAndGeneral) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  v.SetMouseInteractVt(TZVMouseInteractVt{miPutBox, miPutLine});
  EXPECT_EQ(v.MouseInteractVt(), (TZVMouseInteractVt{miPutLine}));
  v.SetMouseInteractVt(TZVMouseInteractVt{miPutLine, miPutBox, miUnStampMode});
  EXPECT_EQ(v.MouseInteractVt(), (TZVMouseInteractVt{miPutBox, miUnStampMode}));
  v.SetMouseInteractVt(TZVMouseInteractVt{miArea, miLineLen});
  EXPECT_EQ(v.MouseInteractVt(), (TZVMouseInteractVt{miArea}));
  // The first new item in the scan order wins: miLineLen before miObjectSelect.
  v.SetMouseInteractVt(TZVMouseInteractVt{miArea, miLineLen, miObjectSelect});
  EXPECT_EQ(v.MouseInteractVt(), (TZVMouseInteractVt{miLineLen}));
  v.SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  EXPECT_TRUE(v.MouseInteractGeneral().Empty());
  // No new item: the set is stored as given; a general mode keeps only the measuring items.
  v.SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect, miArea, miLineLen, miUnStampMode});
  v.SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  EXPECT_EQ(v.MouseInteractVt(), (TZVMouseInteractVt{miArea, miUnStampMode}));
  v.SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
  v.SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  EXPECT_TRUE(v.MouseInteractVt().Empty());
}

TEST(VectMouseModes, PlacingByDragAndByClick) {
  {
    TMouse t(TZVMouseInteractVt{miPutBox});
    t.Drag(10, 10, 40, 30);
    ASSERT_EQ(t.V->ObjectsCount(), 1);
    EXPECT_EQ(t.Box(t.Last()), (TRect{10, 10, 40, 30}));
    EXPECT_EQ(t.V->GetObjectRecord(t.Last())->Kind, zvokBox);
    EXPECT_TRUE(t.V->IsVectorObjectSelected(t.Last()));
    // Ctrl makes a square, in the dragged direction.
    t.Drag(50, 50, 40, 20, ssCtrl);
    EXPECT_EQ(t.Box(t.Last()), (TRect{20, 20, 50, 50}));  // stored with ordered corners
    // A click places the template's size (64 x 64) at the click.
    t.Click(5, 6);
    EXPECT_EQ(t.Box(t.Last()), (TRect{5, 6, 5 + 63, 6 + 63}));
    t.V->StampAroundClick = true;
    t.Click(50, 50);
    EXPECT_EQ(t.Box(t.Last()), (TRect{50 - 31, 50 - 31, 50 - 31 + 63, 50 - 31 + 63}));
  }
  {
    TMouse t(TZVMouseInteractVt{miPutEllipse, miUnStampMode});
    t.Click(20, 20);
    EXPECT_EQ(t.V->ObjectsCount(), 0);
    t.Drag(20, 20, 30, 30);
    EXPECT_EQ(t.V->ObjectsCount(), 1);
  }
  {
    // A line snaps to 45 degrees with Alt.
    TMouse t(TZVMouseInteractVt{miPutLine});
    t.Drag(10, 10, 50, 14, ssAlt);
    EXPECT_EQ(t.Box(t.Last()), (TRect{10, 10, 50, 10}));
  }
}

TEST(VectMouseModes, DragLengthBothDirectionsAndNoObject) {
  TMouse t(TZVMouseInteractVt{miDragLen});
  std::vector<double> ends;
  t.V->OnDragLenEnd = [&](TObject*, double v) { ends.push_back(v); };
  t.Drag(10, 50, 60, 50);
  t.Drag(60, 50, 10, 50);
  EXPECT_EQ(t.V->ObjectsCount(), 0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_NEAR(ends[0], std::sqrt(51.0 * 51 + 1), 1e-9);
  EXPECT_EQ(ends[0], ends[1]);
}

TEST(VectMouseModes, PolylineByClicksEndsOnDoubleClickWithCloseRule) {
  TMouse t(TZVMouseInteractVt{miPutPolyLine});
  t.V->PolylineCloseRule = 1;
  t.Click(10, 10);
  t.Click(50, 10);
  t.Click(50, 50);
  t.Down(14, 12);
  t.Dbl(14, 12);
  t.Up(14, 12);
  ASSERT_EQ(t.V->ObjectsCount(), 1);
  const TZVVObjectRecord* r = t.V->GetObjectRecord(t.Last());
  EXPECT_EQ(r->Kind, zvokPolyline);
  EXPECT_EQ(r->PolyCount(), 4);
  EXPECT_TRUE(r->PolyClosed);  // last point within 10 pixels of the first
  EXPECT_EQ(t.V->DrawingPolyline(), -1);
}

TEST(VectMouseModes, PolylineFreehandEndsAtReleaseWithFinishTwo) {
  TMouse t(TZVMouseInteractVt{miPutPolyLine});
  t.V->PolylineFinish = 2;
  t.Down(10, 10);
  t.Move(20, 15);
  t.Move(30, 25);
  t.Up(30, 25);
  ASSERT_EQ(t.V->ObjectsCount(), 1);
  EXPECT_EQ(t.V->GetObjectRecord(t.Last())->PolyCount(), 3);
  EXPECT_EQ(t.V->DrawingPolyline(), -1);
  EXPECT_FALSE(t.V->GetObjectRecord(t.Last())->PolyClosed);
}

TEST(VectMouseModes, AngleByThreeClicks) {
  TMouse t(TZVMouseInteractVt{miPutAngle});
  Integer fired = 0;
  t.V->OnNewObject = [&](TObject*, Integer) { ++fired; };
  t.Click(10, 50);
  t.Click(50, 50);
  EXPECT_EQ(fired, 0);
  t.Click(50, 10);
  EXPECT_EQ(fired, 1);
  const TZVVObjectRecord* r = t.V->GetObjectRecord(t.Last());
  EXPECT_EQ(r->AnglePoints[0], (TPoint{10, 50}));
  EXPECT_EQ(r->AnglePoints[1], (TPoint{50, 50}));
  EXPECT_EQ(r->AnglePoints[2], (TPoint{50, 10}));
  EXPECT_TRUE(t.V->IsVectorObjectSelected(t.Last()));
}

TEST(VectMouseModes, SelectMoveResizeAndRectangle) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  const Integer a = t.V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 49, 39, 0, clRed));
  const Integer b = t.V->AddObjectFromRecord(MakeObject(zvokBox, 60, 60, 79, 79, 0, clRed));
  t.Click(20, 15);
  EXPECT_TRUE(t.V->IsVectorObjectSelected(a));
  t.Click(70, 70, ssShift);
  EXPECT_TRUE(t.V->IsVectorObjectSelected(a) && t.V->IsVectorObjectSelected(b));
  t.Click(70, 70, ssShift);
  EXPECT_FALSE(t.V->IsVectorObjectSelected(b));
  // Moving by the body.
  t.Drag(20, 15, 25, 18);
  EXPECT_EQ(t.Box(a), (TRect{15, 13, 54, 42}));
  // Kept inside the image unless allowed out.
  t.V->MoveOutsideImage = false;
  t.Down(20, 15);
  t.Move(95, 15);
  t.Up(95, 15);
  EXPECT_EQ(t.Box(a), (TRect{15, 13, 54, 42}));
  // The end corner with Alt keeps the aspect of the start box (20 x 10 as stored: 19 x 9).
  t.V->GetObjectRecord(a)->Left = 0, t.V->GetObjectRecord(a)->Top = 0;
  t.V->GetObjectRecord(a)->Right = 40, t.V->GetObjectRecord(a)->Bottom = 20;
  t.V->Update();
  t.Drag(40, 20, 60, 20, ssAlt);
  EXPECT_EQ(t.Box(a), (TRect{0, 0, 60, 30}));
  // A rectangle drag from empty space selects what lies wholly inside.
  t.V->PickDistanceLimit = 2;
  t.Drag(45, 45, 95, 95);
  EXPECT_TRUE(t.V->IsVectorObjectSelected(b));
  EXPECT_FALSE(t.V->IsVectorObjectSelected(a));
}

TEST(VectMouseModes, DeferredSelectionWhenSelectOnMouseDownIsOff) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  t.V->SelectOnMouseDown = false;
  const Integer a = t.V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 29, 19, 0, clRed));
  t.Down(20, 15);
  EXPECT_FALSE(t.V->IsVectorObjectSelected(a));
  t.Up(20, 15);
  EXPECT_TRUE(t.V->IsVectorObjectSelected(a));
}

TEST(VectMouseModes, EditPolylinePointsDeleteAndInsert) {
  TMouse t(TZVMouseInteractVt{miEditPolyline});
  const Integer o = t.V->AddObjectFromRecord(MakeObject(zvokPolyline, 0, 0, 1, 1, 0));
  TZVVObjectRecord& p = *t.V->GetObjectRecord(o);
  p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
  t.V->AddPolylinePoint(o, 10, 10);
  t.V->AddPolylinePoint(o, 50, 10);
  t.V->AddPolylinePoint(o, 50, 50);
  t.V->SelectVectorObject(o);
  t.H.Compose();
  // Insert on the first segment.
  t.Click(30, 10);
  ASSERT_EQ(t.V->GetPolylinePointCount(o), 4);
  EXPECT_EQ(t.V->GetPolylinePoint(o, 1), (TPoint{30, 10}));
  t.H.Compose();
  // Move a point.
  t.Drag(50, 50, 55, 45);
  t.H.Compose();
  EXPECT_EQ(t.V->GetObjectRecord(o)->Right, 55);
  // Ctrl-click deletes, never below 2 points.
  for (int i = 0; i < 3; ++i) {
    const TPoint first = t.V->GetObjectRecord(o)->DrawnPoints[0];
    t.Click(first.X, first.Y, ssCtrl);
    t.H.Compose();
  }
  EXPECT_EQ(t.V->GetPolylinePointCount(o), 2);
}

TEST(VectMouseModes, DoubleClickStartsEditingTextOnlyAndUndoIsWithdrawn) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  const Integer text = t.V->AddObjectFromRecord(MakeObject(zvokText, 10, 10, 40, 30, 0));
  const Integer line = t.V->AddObjectFromRecord(MakeObject(zvokLine, 10, 60, 80, 60, 0));
  std::vector<Integer> dbl;
  t.V->OnObjectDblClick = [&](TObject*, Integer h) { dbl.push_back(h); };
  t.Down(70, 60);
  t.Dbl(70, 60);
  t.Up(70, 60, ssDouble);
  EXPECT_EQ(t.V->EditingObject, -1);
  t.Down(20, 20);
  t.Dbl(20, 20);
  t.Up(20, 20, ssDouble);
  EXPECT_EQ(t.V->EditingObject, text);
  EXPECT_NE(std::find(dbl.begin(), dbl.end(), line), dbl.end());
  // F2 on a selected text; Esc ends.
  Word esc = VK_ESCAPE;
  t.V->KeyDown(esc, TShiftState());
  EXPECT_EQ(t.V->EditingObject, -1);
  Word f2 = VK_F1 + 1;
  t.V->KeyDown(f2, TShiftState());
  EXPECT_EQ(t.V->EditingObject, text);

  // A click that changes nothing withdraws its snapshot.
  t.V->ObjAutoUndo = true;
  t.V->ObjUndoLimit = 5;
  t.V->ClearObjectsUndo();
  t.Click(95, 5);
  EXPECT_EQ(t.V->ObjectsUndoCount(), 0);
  t.V->SelectVectorObject(line);
  t.Drag(50, 60, 50, 70);
  EXPECT_EQ(t.V->ObjectsUndoCount(), 1);
}

TEST(VectMouseModes, CursorsByGrip) {
  EXPECT_EQ(TRadudizVect::GripCursorName(1), "MOVE2");
  EXPECT_EQ(TRadudizVect::GripCursorName(3), "MOVE");
  EXPECT_EQ(TRadudizVect::GripCursorName(7), "MOVEX");
  EXPECT_EQ(TRadudizVect::GripCursorName(8), "MOVEY");
  EXPECT_EQ(TRadudizVect::GripCursorName(11), "MOVE1");
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  const Integer a = t.V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 29, 19, 0, clRed));
  t.V->SelectVectorObject(a);
  t.Move(29, 19, TShiftState());
  EXPECT_EQ(t.V->VectCursorName(), "MOVE2");
}

TEST(VectMeasureHint, AreaTextEventsAndDragLength) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  for (TPoint p : {TPoint{10, 10}, TPoint{20, 10}, TPoint{10, 20}}) v.AddSelectionPoint(p.X, p.Y);
  v.SetMouseInteractVt(TZVMouseInteractVt{miArea});
  EXPECT_TRUE(v.MeasureHintVisible);
  EXPECT_EQ(v.MeasureHint(), u"50.00 " + Utf8ToUtf16(GetGlobalSettings()->MeasureUnitNames[zvuPixels]) + u"\u00B2");
  EXPECT_GT(v.MeasureHintRect().Right, v.MeasureHintRect().Left);
  // A new unit or measure scale shows in the hint at once: at 10 dpi 50 pixels² are 0.5 inches².
  const auto unit = [](TZVUnits U) { return Utf8ToUtf16(GetGlobalSettings()->MeasureUnitNames[U]) + u"\u00B2"; };
  v.GetIOComponent()->GetParams()->DpiX = 10;
  v.GetIOComponent()->GetParams()->DpiY = 10;
  v.SetMUnit(zvuInches);
  EXPECT_EQ(v.MeasureHint(), u"0.50 " + unit(zvuInches));
  v.SetMUnit(zvuPixels);
  v.SetMeasureScale(2);
  EXPECT_EQ(v.MeasureHint(), u"200.00 " + unit(zvuPixels));
  v.SetMeasureScale(1);
  v.OnPresentMeasure = [](TObject*, std::u16string& Text, double, TZVVValueType Kind) {
    if (Kind == zvvtArea) Text = u"area";
  };
  v.ShowMeasureHint(-1000000, -1000000);
  EXPECT_EQ(v.MeasureHint(), u"area");
  v.SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
  EXPECT_FALSE(v.MeasureHintVisible);
  // A horizontal drag of 100 client pixels counts 101 on x and 1 on y, either way.
  EXPECT_NEAR(v.DragLength(TPoint{0, 5}, TPoint{100, 5}), std::sqrt(101.0 * 101 + 1), 1e-9);
  EXPECT_NEAR(v.DragLength(TPoint{100, 5}, TPoint{0, 5}), std::sqrt(101.0 * 101 + 1), 1e-9);
}

// The image's resolution set through the attached input/output component measures anew: the
// hint shows the area in the new units at once.
TEST(VectMeasureHint, ResolutionChangeRefreshesTheShownMeasure) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  TRadudizIO* io = v.GetIOComponent();
  ASSERT_NE(io, nullptr);
  io->GetParams()->SetHorizontalDpi(100);
  io->GetParams()->SetVerticalDpi(100);
  for (TPoint p : {TPoint{10, 10}, TPoint{30, 10}, TPoint{10, 30}}) v.AddSelectionPoint(p.X, p.Y);
  v.SetMUnit(zvuInches);
  v.SetMouseInteractVt(TZVMouseInteractVt{miArea});
  const std::u16string inch = u" " + Utf8ToUtf16(GetGlobalSettings()->MeasureUnitNames[zvuInches]) + u"\u00B2";
  EXPECT_EQ(v.MeasureHint(), u"0.02" + inch);  // 200 pixels at 100 x 100 per inch
  io->GetParams()->SetHorizontalDpi(10);
  io->GetParams()->SetVerticalDpi(10);
  EXPECT_EQ(v.MeasureHint(), u"2.00" + inch);
  EXPECT_TRUE(v.MeasureHintVisible);
}

// Guards of the mouse modes on degenerate input: a bitmap placed keeping the aspect of an empty
// template bitmap follows the pointer, and a point inserted into a polyline squashed to no
// height goes in at the pointer's image position.
TEST(VectMouseModes, AspectAndPointInsertOnDegenerateShapes) {
  {
    TMouse t(TZVMouseInteractVt{miPutBitmap});
    TZVBitmap pic;
    pic.Allocate(40, 20, zv24RGB);
    t.V->SetObjectBitmap(hobjTemplate, &pic);
    t.Drag(10, 10, 50, 40, ssAlt);
    ASSERT_EQ(t.V->ObjectsCount(), 1);
    EXPECT_EQ(t.Box(t.Last()), (TRect{10, 10, 50, 30}));  // 2:1 kept
    TZVBitmap empty;
    t.V->SetObjectBitmap(hobjTemplate, &empty);
    t.Drag(10, 10, 50, 40, ssAlt);
    ASSERT_EQ(t.V->ObjectsCount(), 2);
    EXPECT_EQ(t.Box(t.Last()), (TRect{10, 10, 50, 40}));
  }
  TMouse t(TZVMouseInteractVt{miEditPolyline});
  const Integer o = t.V->AddObjectFromRecord(MakeObject(zvokPolyline, 0, 0, 1, 1, 0));
  TZVVObjectRecord& p = *t.V->GetObjectRecord(o);
  p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
  t.V->AddPolylinePoint(o, 10, 10);
  t.V->AddPolylinePoint(o, 50, 30);
  p.Bottom = p.Top;  // squashed flat: the points keep their heights, the box has none
  t.V->SelectVectorObject(o);
  t.H.Compose();
  const TPoint a = p.DrawnPoints[0], b = p.DrawnPoints[1];
  ASSERT_EQ(a.Y, b.Y);
  t.Click((a.X + b.X) / 2, a.Y);
  ASSERT_EQ(t.V->GetPolylinePointCount(o), 3);
  EXPECT_EQ(t.V->GetPolylinePoint(o, 1).Y, a.Y);
}

TEST(VectMouseModes, AClickedTextAfterAPolylineEndedByEscHasTheTemplatesSize) {
  // A polyline drawn freehand and ended by Esc, then a text placed by a click, typed into and
  // left with Esc: the text's box is the template's 63 x 63 at the click, and it paints.
  TMouse t(TZVMouseInteractVt{miPutPolyLine}, 760, 860);
  t.Down(480, 269);
  t.Move(500, 289);
  t.Move(540, 299);
  t.Up(540, 299);
  InjectKey(t.V, VK_ESCAPE, {}, true);
  ASSERT_EQ(t.V->ObjectsCount(), 1);
  EXPECT_EQ(t.Box(t.Last()), (TRect{480, 269, 540, 299}));
  const TZVVObjectRecord* tpl = t.V->GetObjectRecord(hobjTemplate);
  EXPECT_EQ((TRect{tpl->Left, tpl->Top, tpl->Right, tpl->Bottom}), (TRect{0, 0, 63, 63}));
  t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutText});
  t.Click(380, 469);
  ASSERT_EQ(t.V->ObjectsCount(), 2);
  const Integer text = t.Last();
  ASSERT_EQ(t.V->EditingObject, text);
  TZVEdit* e = t.V->TextEdit();
  InjectKey(e, 0, {}, true, u'q');
  EXPECT_EQ(e->BoundsRect(), (TRect{380, 469, 380 + 63, 469 + 63}));  // laid over the new box
  EXPECT_NO_THROW(e->Repaint());
  InjectKey(e, VK_ESCAPE, {}, true);
  EXPECT_FALSE(t.V->IsTextEditing());
  EXPECT_EQ(t.Box(text), (TRect{380, 469, 380 + 63, 469 + 63}));
  EXPECT_NO_THROW(t.H.Compose());
  // The same after a polyline that a change of mode ends, and after one cancelled.
  for (bool byMode : {true, false}) {
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutPolyLine});
    t.Click(100, 100);
    t.Click(150, 120);
    if (!byMode) t.V->CancelInteraction();
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    ASSERT_EQ(t.V->DrawingPolyline(), -1);
    t.Click(300, 600);
    EXPECT_EQ(t.Box(t.Last()), (TRect{300, 600, 363, 663}));
  }
}

TEST(VectTextEdit, EscInANewTextObjectLeavesItEmpty) {
  // Typed "xyz" then Esc: empty. The next new object, Esc at once: empty too, not the
  // previous object's text brought back.
  TMouse t(TZVMouseInteractVt{miPutText}, 300, 200);
  t.Click(20, 20);
  const Integer first = t.Last();
  ASSERT_EQ(t.V->EditingObject, first);
  TZVEdit* e = t.V->TextEdit();
  for (char16_t ch : std::u16string(u"xyz")) InjectKey(e, 0, {}, true, ch);
  EXPECT_EQ(e->Text(), "xyz");
  InjectKey(e, VK_ESCAPE, {}, true);
  EXPECT_EQ(t.V->GetObjectRecord(first)->Text.value_or(u"?"), u"");
  t.Click(150, 100);
  const Integer second = t.Last();
  ASSERT_EQ(t.V->EditingObject, second);
  InjectKey(e, VK_ESCAPE, {}, true);
  EXPECT_EQ(t.V->GetObjectRecord(second)->Text.value_or(u"?"), u"");
  // An object with a text: what was typed goes, the text stays.
  t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  TZVVObjectRecord r = MakeObject(zvokText, 10, 120, 80, 150, 0);
  r.Text = u"ab";
  const Integer third = t.V->AddObjectFromRecord(r);
  t.V->StartTextEdit(third);
  InjectKey(e, VK_END, {}, true);
  for (char16_t ch : std::u16string(u"cd")) InjectKey(e, 0, {}, true, ch);
  InjectKey(e, VK_ESCAPE, {}, true);
  EXPECT_EQ(t.V->GetObjectRecord(third)->Text.value(), u"ab");
}

// Editing another object (or the same again) from code while one is edited: what was typed
// goes into the first, and its undo step stays within the limit.
TEST(VectTextEdit, StartingAnotherEditEndsTheOneUnderWay) {
  TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
  t.V->ObjAutoUndo = true;
  t.V->ObjUndoLimit = 1;
  TZVVObjectRecord r = MakeObject(zvokText, 10, 10, 90, 40, 0);
  r.Text = u"ab";
  const Integer a = t.V->AddObjectFromRecord(r);
  const Integer b = t.V->AddObjectFromRecord(r);
  t.V->RemoveVectorObject(t.V->AddObjectFromRecord(r));  // a step to undo, at the limit
  ASSERT_EQ(t.V->ObjectsUndoCount(), 1);
  t.Dbl(20, 20);
  t.Up(20, 20, ssDouble);
  ASSERT_TRUE(t.V->IsTextEditing());
  const Integer first = t.V->EditingObject;
  InjectKey(t.V->TextEdit(), VK_END, {}, true);
  InjectKey(t.V->TextEdit(), 0, {}, true, u'x');
  for (Integer next : {first == a ? b : a, first == a ? b : a}) {
    t.V->StartTextEdit(next);
    EXPECT_EQ(t.V->GetObjectRecord(first)->Text.value_or(u"?"), u"abx");
    EXPECT_LE(t.V->ObjectsUndoCount(), 1);
  }
  t.V->CancelInteraction();
  EXPECT_EQ(t.V->ObjectsUndoCount(), 1);
}

TEST(VectTextEdit, StartTypeWidenEscUndoesAndEnterCommits) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  TZVVObjectRecord r = MakeObject(zvokText, 10, 10, 20, 30, 0);
  r.Text = u"ab";
  r.AutoSize = true;
  const Integer o = t.V->AddObjectFromRecord(r);
  Integer activated = 0, deactivated = 0;
  t.V->OnActivateTextEdit = [&](TObject*) { ++activated; };
  t.V->OnDeactivateTextEdit = [&](TObject*) { ++deactivated; };
  t.V->StartTextEdit(o);
  ASSERT_TRUE(t.V->IsTextEditing());
  EXPECT_EQ(activated, 1);
  TZVEdit* e = t.V->TextEdit();
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "ab");
  e->SetText("abcdef");
  TCanvas* c = t.V->Canvas();
  c->SetFont(*e->Font());
  EXPECT_EQ(t.V->GetObjectRecord(o)->Right, 10 + c->TextWidth(std::string("abcdef")) + c->TextWidth(std::string("M")));
  // Esc takes back the typed run; the text set before it stays.
  e->SetSelStart(6);
  for (char16_t ch : std::u16string(u"gh")) InjectKey(e, 0, {}, true, ch);
  EXPECT_EQ(e->Text(), "abcdefgh");
  Word esc = VK_ESCAPE;
  t.V->TextEditKeyDown(e, esc, TShiftState());
  EXPECT_FALSE(t.V->IsTextEditing());
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(t.V->GetObjectRecord(o)->Text.value(), u"abcdef");
  EXPECT_FALSE(e->Visible());
  // Not editable: nothing starts.
  t.V->GetObjectRecord(o)->Editable = false;
  t.V->StartTextEdit(o);
  EXPECT_FALSE(t.V->IsTextEditing());
}

namespace {
// Starts editing a memo of Text at (10, 10), 150 x 80; returns its index.
Integer EditMemo(TMouse& T, const std::u16string& Text) {
  TZVVObjectRecord r = MakeObject(zvokMemo, 10, 10, 150, 80, 0);
  r.Text = Text;
  const Integer o = T.V->AddObjectFromRecord(r);
  T.V->StartTextEdit(o);
  return o;
}
}  // namespace

TEST(VectTextEdit, AMemoBeingEditedFollowsItsRecordWhenTheObjectListGrows) {
  // The memo's control edits the record's own text: objects added by code and by an appending
  // load while it is edited move every record (past 512 and again past 1024 objects).
  TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
  const Integer o = EditMemo(t, u"ab");
  ASSERT_TRUE(t.V->IsTextEditing());
  TZVTextControl* c = t.V->TextControl();
  const auto typeAndCheck = [&](char16_t Ch, const std::u16string& Want) {
    InjectKey(c, 0, {}, true, Ch);
    const TZVVObjectRecord& m = *t.V->GetObjectRecord(o);
    EXPECT_EQ(m.Text.value_or(u"?"), Want);
    EXPECT_EQ(m.MemoCharData.size(), Want.size());
  };
  for (int i = 0; i < 300; ++i) t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 30, 30, 0));
  for (int i = 0; i < 300; ++i) t.V->AddObjectFromTemplate(false);
  ASSERT_GT(t.V->ObjectsCount(), 512);
  typeAndCheck(u'c', u"cab");
  THostedVect other(50, 50, 10, 10);
  for (int i = 0; i < 600; ++i) other.View->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 30, 30, 0));
  TMemoryStream s;
  other.View->SaveObjectsToStream(&s, hobjAll);
  s.SetPosition(0);
  ASSERT_TRUE(t.V->LoadObjectsFromStream(&s, true));
  ASSERT_GT(t.V->ObjectsCount(), 1024);
  ASSERT_EQ(t.V->EditingObject, o);
  typeAndCheck(u'd', u"cdab");
  InjectKey(c, VK_ESCAPE, {}, true);
  EXPECT_FALSE(t.V->IsTextEditing());
  EXPECT_EQ(t.V->GetObjectRecord(o)->Text.value_or(u"?"), u"cdab");
  EXPECT_NO_THROW(t.H.Compose());
}

TEST(VectTextEdit, EventsReachingTheMemoControlAfterItsEditEndedChangeNothing) {
  // A press the memo's control took while the edit ended (by a key, a handler or code) brings
  // its moves, release and double click there afterwards, and the editor forwards keys: the
  // control then holds no record's buffers and must not read the ones it gave back.
  TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
  const Integer o = EditMemo(t, u"abcdef");
  ASSERT_TRUE(t.V->IsTextEditing());
  TZVTextControl* c = t.V->TextControl();
  InjectKey(c, VK_END, {}, true);
  ASSERT_GT(c->CaretPos, 0);
  t.V->EndTextEdit();
  ASSERT_FALSE(t.V->IsTextEditing());
  TShiftState left;
  left.Include(ssLeft);
  c->MouseDown(mbLeft, left, 40, 5);
  c->MouseMove(left, 60, 5);
  c->DblClick();
  Word key = VK_LEFT;
  c->KeyDown(key, {});
  char16_t ch = u'x';
  c->KeyPress(ch);
  EXPECT_EQ(t.V->GetObjectRecord(o)->Text.value_or(u"?"), u"abcdef");
  EXPECT_NO_THROW(t.H.Compose());
}

TEST(VectTextEdit, ReplacingTheMemoBeingEditedReachesItsControl) {
  // Code replaces the text of (or frees) the memo under the user's typing: the control goes on in
  // the record's new buffers with its caret in the new text, and the edit ends on them.
  struct TCase {
    const char* Name;
    std::function<void(TRadudizVect&, Integer)> Replace;
    std::u16string Want;
  };
  const TCase cases[] = {
      {"text", [](TRadudizVect& V, Integer O) { V.SetObjectText(O, u"x\r\ny"); }, u"x\nyz"},
      {"freed", [](TRadudizVect& V, Integer O) { V.FreeObjectResources(*V.GetObjectRecord(O)); }, u"z"},
  };
  TShiftState ctrl;
  ctrl.Include(ssCtrl);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
    TZVVObjectRecord r = MakeObject(zvokMemo, 10, 10, 150, 80, 0);
    r.Text = u"abcdef";
    const Integer o = t.V->AddObjectFromRecord(r);
    t.V->StartTextEdit(o);
    ASSERT_TRUE(t.V->IsTextEditing());
    TZVTextControl* c = t.V->TextControl();
    InjectKey(c, VK_END, ctrl, true);
    ASSERT_EQ(c->CaretPos, 6);
    k.Replace(*t.V, o);
    InjectKey(c, 0, {}, true, u'z');
    const TZVVObjectRecord& m = *t.V->GetObjectRecord(o);
    EXPECT_EQ(m.Text.value_or(u"?"), k.Want);
    EXPECT_EQ(m.MemoCharData.size(), k.Want.size());
    InjectKey(c, VK_ESCAPE, {}, true);
    EXPECT_FALSE(t.V->IsTextEditing());
    EXPECT_EQ(t.V->GetObjectRecord(o)->Text.value_or(u"?"), k.Want);
    EXPECT_NO_THROW(t.H.Compose());
    // The editor goes while the memo is edited again: its records are freed under the control.
    t.V->StartTextEdit(o);
    ASSERT_TRUE(t.V->IsTextEditing());
  }
}

TEST(VectMouseModes, DialogCodeAndCancellingAPolylineBeingDrawn) {
  TMouse t(TZVMouseInteractVt{miPutPolyLine});
  EXPECT_EQ(t.V->Perform(WM_GETDLGCODE), 129);
  t.Click(10, 10);
  t.Click(50, 10);
  ASSERT_GE(t.V->DrawingPolyline(), 0);
  t.V->CancelInteraction();
  EXPECT_EQ(t.V->DrawingPolyline(), -1);  // the points drawn so far stay as an object
  EXPECT_EQ(t.V->ObjectsCount(), 1);
}

namespace {

// An extended object that writes down what reaches it.
struct TListener : TZVVCustomObject {
  std::vector<std::string>* Log = nullptr;
  std::unique_ptr<TZVVCustomObject> Clone() override {
    auto c = std::make_unique<TListener>();
    c->Log = Log;
    return c;
  }
  void MouseDown(TMouseButton, TShiftState, Integer X, Integer Y) override { Note("down", X, Y); }
  void MouseUp(TMouseButton, TShiftState, Integer X, Integer Y) override { Note("up", X, Y); }
  void MouseMove(TShiftState, Integer X, Integer Y) override { Note("move", X, Y); }
  void MouseEnter() override { Log->push_back("enter"); }
  void MouseLeave() override { Log->push_back("leave"); }
  void KeyDown(Word CharCode, TShiftState Shift) override {
    Log->push_back("key " + std::to_string(CharCode) + (Shift.Contains(ssShift) ? " shift" : ""));
  }
  void Note(const char* What, Integer X, Integer Y) {
    Log->push_back(std::string(What) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
};

// Exposes the autoscroll's offsetting of the drag points.
struct TScrolledVect : TRadudizVect {
  explicit TScrolledVect(TComponent* Owner) : TRadudizVect(Owner) {}
  using TRadudizVect::OffsetDragPoints;
};

}  // namespace

TEST(VectMouseModes, ExtendedObjectsGetPressReleaseEnterLeaveMoveAndKeys) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  std::vector<std::string> log;
  TZVVObjectRecord r = MakeObject(zvokExtended, 20, 20, 40, 40, 0);
  auto inst = std::make_unique<TListener>();
  inst->Log = &log;
  r.Extended = std::move(inst);
  const Integer h = t.V->AddObjectFromRecord(r);
  t.V->AddObjectFromRecord(MakeObject(zvokBox, 60, 60, 80, 80, 0, clRed));
  t.Move(5, 5, TShiftState());
  t.Move(30, 30, TShiftState());
  t.Move(31, 30, TShiftState());
  t.Move(70, 70, TShiftState());  // over the box: the extended object is left
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "move 30,30", "move 31,30", "leave"}));
  log.clear();
  t.Click(25, 25);
  EXPECT_EQ(log, (std::vector<std::string>{"down 25,25", "up 25,25"}));
  ASSERT_TRUE(t.V->IsVectorObjectSelected(h));
  // Keys go to a lone selected extended object, with their shift state.
  log.clear();
  InjectKey(t.V, 'A', ssShift, true, u'A');
  EXPECT_EQ(log, (std::vector<std::string>{"key 65 shift"}));
  t.V->SelectVectorObject(1, true);  // two selected: no keys
  log.clear();
  InjectKey(t.V, 'B', TShiftState(), true, u'B');
  EXPECT_TRUE(log.empty());
  // In a placing mode the press is not the object's but the release is; a press off the
  // object reaches nothing.
  t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox, miUnStampMode});
  log.clear();
  t.Click(35, 35);
  EXPECT_EQ(std::count(log.begin(), log.end(), "down 35,35"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "up 35,35"), 1);
  t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  log.clear();
  t.Click(90, 10);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("down", 0) == 0; }), 0);
}

TEST(VectMouseModes, TheViewsConstrainFlagActsAsAlt) {
  {
    TMouse t(TZVMouseInteractVt{miPutLine});
    t.V->ForcedModifiers = 1 << 12;
    t.Drag(10, 10, 50, 14);
    EXPECT_EQ(t.Box(t.Last()), (TRect{10, 10, 50, 10}));
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    t.Drag(50, 50, 40, 20);
    EXPECT_EQ(t.Box(t.Last()), (TRect{20, 20, 50, 50}));
  }
  {
    // Resizing by the end corner keeps the aspect (100 x 50 start box: height = width / 2).
    THostedVect h(200, 200, 200, 200);
    TRadudizVect* v = h.View;
    v->ObjectsOnLayers = false;
    v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    const Integer b = v->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 110, 60, 0, clRed));
    v->SelectVectorObject(b);
    v->ForcedModifiers = 1 << 12;
    InjectMouse(v, WM_LBUTTONDOWN, ssLeft, 110, 60);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, 150, 70);
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), 150, 70);
    const TZVVObjectRecord* r = v->GetObjectRecord(b);
    EXPECT_EQ(r->Right - r->Left, 140);
    EXPECT_EQ(r->Bottom - r->Top, 70);
  }
}

TEST(VectMouseModes, GripCursorsGoThroughTheViewsCursorTable) {
  TMouse t(TZVMouseInteractVt{miObjectSelect});
  t.V->SetAutoCursors(true);
  std::vector<TCursor> set;
  t.V->OnSetCursor = [&](TObject*, TCursor& c) { set.push_back(c); };
  const Integer a = t.V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 60, 50, 0, clRed));
  t.V->SelectVectorObject(a);
  const struct {
    TPoint At;
    TCursor Cursor;
  } cases[] = {{{60, 50}, 1786}, {{35, 10}, 1787}, {{60, 10}, 1788}, {{10, 30}, 1789}, {{35, 30}, 1790}};
  for (const auto& c : cases) {
    t.Move(c.At.X, c.At.Y, TShiftState());
    EXPECT_EQ(t.V->GetCursor(), c.Cursor) << c.At.X << "," << c.At.Y;
  }
  t.Move(90, 90, TShiftState());
  EXPECT_EQ(t.V->GetCursor(), kZVViewDefaultCursor);
  EXPECT_EQ(set.back(), kZVViewDefaultCursor);
  // Polyline points and segments.
  t.V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline});
  TZVVObjectRecord p = MakeObject(zvokPolyline, 40, 70, 80, 70, 0);
  p.PolyPoints = {TPoint{40, 70}, TPoint{80, 70}};
  p.PolyMinX = 40, p.PolyMinY = 70, p.PolyMaxX = 80, p.PolyMaxY = 70;
  t.V->ClearSelection();
  t.V->SelectVectorObject(t.V->AddObjectFromRecord(p));
  t.H.Compose();  // points are found where they were drawn
  t.Move(80, 70, TShiftState());
  EXPECT_EQ(t.V->GetCursor(), 1790);
  t.Move(79, 70, ssCtrl);
  EXPECT_EQ(t.V->GetCursor(), 1792);
  t.Move(60, 70, TShiftState());
  EXPECT_EQ(t.V->GetCursor(), 1791);
}

TEST(VectMouseModes, AutoscrollOffsetsThePressAndCurrentPoints) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetClientSize(100, 100);
  auto* v = new TScrolledVect(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 100, 100);
  v->ImageBitmap()->Allocate(100, 100, zv24RGB);
  v->ImageBitmap()->Fill(0xFFFFFF);
  v->Update();
  v->ObjectsOnLayers = false;
  v->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, 10, 10);
  InjectMouse(v, WM_MOUSEMOVE, ssLeft, 40, 30);
  v->OffsetDragPoints(-5, -5);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), 35, 25);
  ASSERT_EQ(v->ObjectsCount(), 1);
  const TZVVObjectRecord* r = v->GetObjectRecord(0);
  EXPECT_EQ((TRect{r->Left, r->Top, r->Right, r->Bottom}), (TRect{5, 5, 35, 25}));
}

TEST(VectTextEdit, FollowsTheViewFocusCursorEventAndCharset) {
  THostedVect h(100, 100, 400, 400);
  TRadudizVect* v = h.View;
  v->ObjectsOnLayers = false;
  TZVVObjectRecord r = MakeObject(zvokText, 10, 10, 60, 30, 0);
  r.Text = u"ab";
  const Integer o = v->AddObjectFromRecord(r);
  // The language's character set reaches the editor's font.
  const char* saved[3];
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string keep[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = std::getenv(names[i]);
    if (saved[i]) keep[i] = saved[i];
    unsetenv(names[i]);
  }
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(VectPrimaryLanguageCharset(), 204);
  v->StartTextEdit(o);
  EXPECT_EQ(Integer(v->Font()->Charset()), 204);
  setenv("LANG", "el_GR.UTF-8", 1);
  EXPECT_EQ(VectPrimaryLanguageCharset(), 161);
  setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(VectPrimaryLanguageCharset(), 0);
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
    else unsetenv(names[i]);
  }
  // Scrolling at 200 % moves the edit with the object.
  TZVEdit* e = v->TextEdit();
  v->SetZoom(200);
  EXPECT_EQ(e->Left(), v->BitmapToClientX(10));
  const Integer before = e->Left();
  v->SetViewXY(v->ViewX() + 30, v->ViewY());
  EXPECT_EQ(e->Left(), before - 30);
  // Focus given to the editor goes on to the edit while editing.
  h.Form->Show();
  v->Perform(WM_SETFOCUS);
  EXPECT_TRUE(zvtest::PumpUntil([&] { return e->Focused(); }));
  v->CancelInteraction();
  // The cursor-moved event is the text control's.
  Integer moved = 0;
  v->SetOnTextEditCursorMoved([&](TObject*) { ++moved; });
  ASSERT_TRUE(v->TextControl()->OnCaretMoved);
  v->TextControl()->OnCaretMoved(v->TextControl());
  EXPECT_EQ(moved, 1);
  EXPECT_TRUE(v->GetOnTextEditCursorMoved());
}

namespace {

// Types into the in-place text edit.
void TypeInto(TRadudizVect* V, const std::u16string& Text) {
  for (char16_t ch : Text) InjectKey(V->TextEdit(), 0, {}, true, ch);
}

}  // namespace

// Automatic undo in both stores: a press that changes nothing takes back its own snapshot (the
// newest), and an edit started by a double-click or F2 is undone to the text before it.
TEST(VectUndoByMouse, EveryStepIsKeptAndAnEditIsUndoneToTheTextBeforeIt) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(mode == zvumShared ? "shared" : "separated");
    TMouse t(TZVMouseInteractVt{miPutBox}, 200, 200);
    t.V->ObjAutoUndo = true;
    t.V->ObjUndoMode = mode;
    t.V->ObjUndoLimit = 10;
    t.V->GetProcComponent()->SetUndoLimit(10);
    const auto undo = [&] {
      if (mode == zvumShared) t.V->GetProcComponent()->Undo(true);
      else t.V->RestoreLastObjectsUndo();
    };
    for (Integer i = 0; i < 3; ++i) t.Drag(10 + 50 * i, 10, 40 + 50 * i, 40);
    ASSERT_EQ(t.V->ObjectsCount(), 3);
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    for (Integer i = 0; i < 3; ++i) t.Click(100 + 20 * i, 180);
    for (Integer left = 2; left >= 0; --left) {
      undo();
      EXPECT_EQ(t.V->ObjectsCount(), left);
    }

    t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutText});
    t.Click(20, 20);
    const Integer text = t.Last();
    TypeInto(t.V, u"one");
    InjectKey(t.V->TextEdit(), VK_RETURN, {}, true);
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    t.Click(150, 150);
    t.Down(30, 30);
    t.Up(30, 30);
    t.Dbl(30, 30);
    t.Up(30, 30, ssDouble);
    ASSERT_EQ(t.V->EditingObject, text);
    InjectKey(t.V->TextEdit(), VK_END, {}, true);
    TypeInto(t.V, u" two");
    InjectKey(t.V->TextEdit(), VK_RETURN, {}, true);
    ASSERT_EQ(t.V->GetObjectRecord(text)->Text.value_or(u""), u"one two");
    // F2 on the selected text: its own snapshot.
    Word f2 = VK_F1 + 1;
    t.V->KeyDown(f2, TShiftState());
    ASSERT_EQ(t.V->EditingObject, text);
    InjectKey(t.V->TextEdit(), VK_END, {}, true);
    TypeInto(t.V, u" three");
    InjectKey(t.V->TextEdit(), VK_RETURN, {}, true);
    for (const char16_t* before : {u"one two", u"one"}) {
      undo();
      ASSERT_EQ(t.V->ObjectsCount(), 1);
      EXPECT_EQ(t.V->GetObjectRecord(t.Last())->Text.value_or(u"?"), before);
    }
  }
}

// Saving while a text is typed writes what is typed, and the typing goes on.
TEST(VectTextEdit, SavingWhileEditingWritesTheTypedText) {
  for (bool withLayers : {false, true}) {
    SCOPED_TRACE(withLayers ? "layers and objects" : "objects");
    TMouse t(TZVMouseInteractVt{miPutText}, 200, 100);
    t.Click(20, 20);
    TypeInto(t.V, u"typed before save");
    TMemoryStream s;
    if (withLayers) t.V->SaveLayersAndObjectsToStream(&s, -1);
    else t.V->SaveObjectsToStream(&s, hobjAll);
    EXPECT_TRUE(t.V->IsTextEditing());
    TypeInto(t.V, u"!");
    EXPECT_EQ(t.V->TextEdit()->Text(), "typed before save!");
    THostedVect loaded(50, 50, 10, 10);
    s.SetPosition(0);
    ASSERT_TRUE(withLayers ? loaded.View->LoadLayersAndObjectsFromStream(&s)
                           : loaded.View->LoadObjectsFromStream(&s, false));
    ASSERT_EQ(loaded.View->ObjectsCount(), 1);
    EXPECT_EQ(loaded.View->GetObjectRecord(0)->Text.value_or(u"?"), u"typed before save");
  }
}

// An angle whose drawing ends before its third point goes, unannounced, however it ends; a file
// that already holds such a record still loads as it is.
TEST(VectMouseModes, AnAngleEndedBeforeItsThirdPointIsRemoved) {
  const struct {
    const char* Name;
    Integer Clicks;
    std::function<void(TRadudizVect*)> End;
  } enders[] = {
      {"mode", 1, [](TRadudizVect* V) { V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect}); }},
      {"cancel", 2, [](TRadudizVect* V) { V->CancelInteraction(); }},
      {"remove the last", 1, [](TRadudizVect* V) { V->RemoveVectorObject(hobjLast); }},
  };
  for (const auto& e : enders) {
    SCOPED_TRACE(e.Name);
    TMouse t(TZVMouseInteractVt{miPutAngle});
    const Integer box = t.V->AddObjectFromRecord(MakeObject(zvokBox, 60, 60, 80, 80, 0, clRed));
    Integer announced = 0;
    t.V->OnNewObject = [&](TObject*, Integer) { ++announced; };
    for (Integer i = 0; i < e.Clicks; ++i) t.Click(10 + 20 * i, 40 - 20 * i);
    ASSERT_EQ(t.V->ObjectsCount(), 2);
    e.End(t.V);
    ASSERT_EQ(t.V->ObjectsCount(), 1);
    EXPECT_EQ(t.V->GetObjectHandleAt(0), box);
    EXPECT_EQ(announced, 0);
    // Nothing left to catch a click far from the box.
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    t.V->PickDistanceLimit = 2;
    t.Click(10, 10);
    EXPECT_EQ(t.V->SelectedObjectsCount(), 0);
  }
  TRadudizVect source(nullptr);
  TZVVObjectRecord r = MakeObject(zvokAngle, 1000000, 1000000, -1000000, -1000000, 0);
  r.AnglePoints = {TPoint{5, 5}, TPoint{kZVVUnsetPoint, kZVVUnsetPoint}, TPoint{kZVVUnsetPoint, kZVVUnsetPoint}};
  source.AddObjectFromRecord(r);
  TMemoryStream s;
  source.SaveObjectsToStream(&s, hobjAll);
  s.SetPosition(0);
  TRadudizVect loaded(nullptr);
  ASSERT_TRUE(loaded.LoadObjectsFromStream(&s, false));
  ASSERT_EQ(loaded.ObjectsCount(), 1);
  EXPECT_EQ(loaded.GetObjectRecord(0)->AnglePoints[1].X, kZVVUnsetPoint);
}

// After an angle with its vertex level with an arm the template is flat; what a click places
// takes the size of a new record on the flat side and keeps the other.
TEST(VectMouseModes, AClickAfterAFlatAngleStillPlacesAVisibleObject) {
  for (TZVMouseInteractVtItem mode : {miPutText, miPutMemo, miPutBox}) {
    SCOPED_TRACE(int(mode));
    TMouse t(TZVMouseInteractVt{miPutAngle}, 800, 300);
    t.Click(500, 100);
    t.Click(600, 100);
    t.Click(500, 30);
    const TZVVObjectRecord* tpl = t.V->GetObjectRecord(hobjTemplate);
    ASSERT_EQ(tpl->Bottom - tpl->Top, 0);
    const Integer w = tpl->Right - tpl->Left;
    ASSERT_GT(w, 0);
    t.V->SetMouseInteractVt(TZVMouseInteractVt{mode});
    t.Click(100, 150);
    ASSERT_EQ(t.V->ObjectsCount(), 2);
    EXPECT_EQ(t.Box(t.Last()), (TRect{100, 150, 100 + w, 150 + 63}));
  }
}

// A click just outside the picture is a click: the template's size at the press point clamped
// into the picture.
TEST(VectMouseModes, AClickJustOutsideThePicturePlacesTheTemplatesSize) {
  for (TZVMouseInteractVtItem mode : {miPutText, miPutBox}) {
    SCOPED_TRACE(int(mode));
    THostedVect h(300, 200, 100, 100);
    TRadudizVect* v = h.View;
    v->ObjectsOnLayers = false;
    v->SetMouseInteractVt(TZVMouseInteractVt{mode});
    const Integer right = v->BitmapToClientX(100), y = v->BitmapToClientY(40);
    ASSERT_LT(right + 10, 300);
    InjectMouse(v, WM_LBUTTONDOWN, ssLeft, right + 10, y);
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), right + 10, y);
    ASSERT_EQ(v->ObjectsCount(), 1);
    const TZVVObjectRecord* r = v->GetObjectRecord(0);
    EXPECT_EQ((TRect{r->Left, r->Top, r->Right, r->Bottom}), (TRect{100, 40, 100 + 63, 40 + 63}));
  }
}

// OnSelectObject tells of the selection as a click leaves it: the clicked object with its group.
TEST(VectMouseModes, SelectObjectEventSeesTheObjectsAClickSelects) {
  const struct {
    const char* Name;
    bool OnMouseDown, Double;
    TPoint At;
    std::vector<Integer> Selected;  // in handle order
  } cases[] = {
      {"press, grouped", true, false, {15, 15}, {0, 1}},
      {"press, alone", true, false, {85, 85}, {2}},
      {"release, grouped", false, false, {45, 15}, {0, 1}},
      {"double-click on a text", true, true, {15, 65}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMouse t(TZVMouseInteractVt{miObjectSelect});
    t.V->SelectOnMouseDown = c.OnMouseDown;
    for (TRect b : {TRect{10, 10, 30, 30}, TRect{40, 10, 60, 30}, TRect{80, 80, 95, 95}}) {
      TZVVObjectRecord r = MakeObject(zvokBox, b.Left, b.Top, b.Right, b.Bottom, 0, clRed);
      r.Group = b.Left < 80 ? 1 : 0;
      t.V->AddObjectFromRecord(r);
    }
    t.V->AddObjectFromRecord(MakeObject(zvokText, 10, 60, 40, 75, 0));
    t.V->SelectVectorObject(2, false);
    std::vector<Integer> seen;
    t.V->OnSelectObject = [&](TObject*) {
      seen.clear();
      for (Integer i = 0; i < t.V->SelectedObjectsCount(); ++i) seen.push_back(t.V->GetSelectedHandle(i));
      std::sort(seen.begin(), seen.end());
    };
    if (c.Double) {
      t.Click(c.At.X, c.At.Y);
      t.Dbl(c.At.X, c.At.Y);
      t.Up(c.At.X, c.At.Y, ssDouble);
    } else {
      t.Click(c.At.X, c.At.Y);
    }
    EXPECT_EQ(seen, c.Selected);
  }
}

// A polyline is announced once however its drawing ends.
TEST(VectMouseModes, APolylineEndedAnyWayIsAnnounced) {
  const struct {
    const char* Name;
    Integer Finish;
    std::function<void(TMouse&)> End;
  } enders[] = {
      {"Esc", 0, [](TMouse& T) { InjectKey(T.V, VK_ESCAPE, {}, true); }},
      {"mode", 0, [](TMouse& T) { T.V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox}); }},
      {"mode, the only way out", 1, [](TMouse& T) { T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect}); }},
      {"cancel", 0, [](TMouse& T) { T.V->CancelInteraction(); }},
      // Removing the selection (none while drawing) ends it too, and keeps it.
      {"remove the selection", 0, [](TMouse& T) { T.V->RemoveVectorObject(hobjAllSelected); }},
  };
  for (const auto& e : enders) {
    SCOPED_TRACE(e.Name);
    TMouse t(TZVMouseInteractVt{miPutPolyLine});
    t.V->PolylineFinish = e.Finish;
    std::vector<Integer> announced;
    t.V->OnNewObject = [&](TObject*, Integer h) { announced.push_back(h); };
    t.Click(10, 10);
    t.Click(50, 20);
    const Integer h = t.V->DrawingPolyline();
    ASSERT_GE(h, 0);
    e.End(t);
    EXPECT_EQ(t.V->DrawingPolyline(), -1);
    EXPECT_EQ(announced, std::vector<Integer>{h});
    EXPECT_TRUE(t.V->IsVectorObjectSelected(h));
    EXPECT_EQ(t.V->GetPolylinePointCount(h), 2);
  }
}


// An angle short of its third point is in none of the copies taken while it is drawn (the two
// files, the undo snapshot Ctrl+V takes, the objects put on the clipboard one by one, another
// editor, layers): what comes back holds the box alone, however the angle went on.
TEST(VectMouseModes, AnUnfinishedAngleIsLeftOutOfEveryCopy) {
  TShiftState ctrl;
  ctrl.Include(ssCtrl);
  const std::string file = testing::TempDir() + "/unfinished-angle-" + std::to_string(::getpid());
  const auto finish = [](TMouse& T) {
    T.Click(320, 300);
    T.Click(300, 250);
  };
  const auto giveUp = [](TMouse& T) { T.V->SetMouseInteractVt(TZVMouseInteractVt{}); };
  const struct {
    const char* Name;
    // Clicks the angle's first point, copies, ends the angle one way or the other and brings
    // the copy back: into Other, or into the editor itself (the undo).
    std::function<TRadudizVect*(TMouse&, TRadudizVect* Other)> Copy;
  } ways[] = {
      {"objects file",
       [&](TMouse& T, TRadudizVect* Other) {
         T.Click(300, 300);
         T.V->SaveObjectsToFile(file, hobjAll);
         finish(T);
         TFileStream s(file, fmOpenRead);
         EXPECT_TRUE(Other->LoadObjectsFromStream(&s, false));
         return Other;
       }},
      {"layers and objects file",
       [&](TMouse& T, TRadudizVect* Other) {
         T.Click(300, 300);
         T.V->SaveLayersAndObjectsToFile(file, -1);
         finish(T);
         TFileStream s(file, fmOpenRead);
         EXPECT_TRUE(Other->LoadLayersAndObjectsFromStream(&s));
         return Other;
       }},
      {"undo snapshot of a paste",
       [&](TMouse& T, TRadudizVect*) {
         // A layer over the picture: the keys copy and paste layers, and the paste's step holds
         // the layers and the objects.
         T.V->AppendImageLayer();
         InjectKey(T.V, 'A', ctrl, true);
         InjectKey(T.V, 'C', ctrl, true);
         T.Click(300, 300);
         const Integer before = T.V->GetProcComponent()->GetUndoCount();
         InjectKey(T.V, 'V', ctrl, true);
         TZVUndoSource source = zvuUnknown;
         Integer target = 0;
         if (T.V->GetProcComponent()->GetUndoCount() == before + 1)
           T.V->GetProcComponent()->GetUndoSource(0, source, target);
         EXPECT_EQ(source, zvuObjectsAndLayers);
         giveUp(T);
         T.V->GetProcComponent()->Undo(true);
         return T.V;
       }},
      {"clipboard, object by object",
       [&](TMouse& T, TRadudizVect*) {
         T.Click(300, 300);
         for (Integer i = 0; i < T.V->ObjectsCount(); ++i) T.V->SelectVectorObject(T.V->GetObjectHandleAt(i));
         TMemoryStream copied;
         for (Integer i = 0; i < T.V->SelectedObjectsCount(); ++i)
           T.V->SaveObjectsToStream(&copied, T.V->GetSelectedHandle(i));
         EXPECT_TRUE(OpenClipboard());
         EmptyClipboard();
         SetClipboardData(VectClipboardFormat(), copied.Memory(), size_t(copied.Size()));
         CloseClipboard();
         giveUp(T);
         std::vector<Byte> block;
         EXPECT_TRUE(OpenClipboard());
         EXPECT_TRUE(GetClipboardData(VectClipboardFormat(), block));
         CloseClipboard();
         T.V->RemoveAllObjects();
         TMemoryStream pasted;
         pasted.WriteBuffer(block.data(), Int64(block.size()));
         pasted.SetPosition(0);
         while (pasted.Position() < pasted.Size()) EXPECT_TRUE(T.V->LoadObjectsFromStream(&pasted, true));
         return T.V;
       }},
      {"another editor",
       [&](TMouse& T, TRadudizVect* Other) {
         T.Click(300, 300);
         Other->Assign(T.V);
         finish(T);
         return Other;
       }},
      {"layers",
       [&](TMouse& T, TRadudizVect* Other) {
         T.Click(300, 300);
         const std::unique_ptr<TZVView> layers = T.V->ObjectsAsLayers();
         finish(T);
         Other->ImportLayersAsObjects(dynamic_cast<TRadudizView*>(layers.get()), false, false);
         return Other;
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.Name);
    TMouse t(TZVMouseInteractVt{miPutAngle}, 400, 400);
    t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 60, 0, clRed));
    THostedVect other(100, 100, 400, 400);
    TRadudizVect* back = w.Copy(t, other.View);
    EXPECT_EQ(back->ObjectsCount(), 1);
    if (back->ObjectsCount() != 1) continue;
    const TZVVObjectRecord* r = back->GetObjectRecord(back->GetObjectHandleAt(0));
    EXPECT_EQ(r->Kind, zvokBox);
    EXPECT_EQ((TPoint{r->Left, r->Top}), (TPoint{20, 20}));
  }
  std::remove(file.c_str());
}

namespace {

// Gestures that end leaving the objects as they were: the text at (30, 30) opened by a
// double-click and closed by Enter; the selected text opened by F2 and closed by Esc; an angle
// given up after its first click.
void DoubleClickTextThenEnter(TMouse& T) {
  T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  T.Down(30, 30);
  T.Up(30, 30);
  T.Dbl(30, 30);
  T.Up(30, 30, ssDouble);
  ASSERT_TRUE(T.V->IsTextEditing());
  InjectKey(T.V->TextEdit(), VK_RETURN, {}, true);
}

void F2ThenEsc(TMouse& T) {
  InjectKey(T.V, VK_F1 + 1, {}, true);
  ASSERT_TRUE(T.V->IsTextEditing());
  InjectKey(T.V->TextEdit(), VK_ESCAPE, {}, true);
}

void AngleGivenUpAfterOneClick(TMouse& T, Integer X, Integer Y) {
  T.V->SetMouseInteractVt(TZVMouseInteractVt{miPutAngle});
  T.Click(X, Y);
  T.V->SetMouseInteractVt(TZVMouseInteractVt{});
}

}  // namespace

// An edit that ends leaving the objects as they were takes no undo step, in either store: the
// newest step stays the typing of "one", which one undo takes back.
TEST(VectUndoByMouse, EditsThatChangeNothingTakeNoStep) {
  const struct {
    const char* Name;
    std::function<void(TMouse&, Integer Text, Integer Memo)> Edit;
  } edits[] = {
      {"double-click, Enter", [](TMouse& T, Integer, Integer) { DoubleClickTextThenEnter(T); }},
      {"F2, Esc",
       [](TMouse& T, Integer Text, Integer) {
         T.V->SelectVectorObject(Text);
         F2ThenEsc(T);
       }},
      {"an angle given up after one click", [](TMouse& T, Integer, Integer) { AngleGivenUpAfterOneClick(T, 150, 30); }},
      {"memo, double-click, Esc",
       [](TMouse& T, Integer, Integer Memo) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
         T.Down(140, 140);
         T.Up(140, 140);
         T.Dbl(140, 140);
         T.Up(140, 140, ssDouble);
         ASSERT_EQ(T.V->EditingObject, Memo);
         InjectKey(T.V->TextControl(), VK_ESCAPE, {}, true);
       }},
  };
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (const auto& e : edits) {
      SCOPED_TRACE(std::string(mode == zvumShared ? "shared, " : "separated, ") + e.Name);
      TMouse t(TZVMouseInteractVt{miPutText}, 200, 200);
      TZVVObjectRecord memo = MakeObject(zvokMemo, 100, 100, 180, 180, 0);
      memo.Text = u"m";
      const Integer m = t.V->AddObjectFromRecord(memo);
      t.V->ObjAutoUndo = true;
      t.V->ObjUndoMode = mode;
      t.V->ObjUndoLimit = 10;
      TRadudizProc* proc = t.V->GetProcComponent();
      proc->SetUndoLimit(10);
      const auto steps = [&] { return mode == zvumShared ? proc->GetUndoCount() : t.V->ObjectsUndoCount(); };
      t.Click(20, 20);
      const Integer text = t.Last();
      TypeInto(t.V, u"one");
      InjectKey(t.V->TextEdit(), VK_RETURN, {}, true);
      ASSERT_EQ(steps(), 1);
      e.Edit(t, text, m);
      EXPECT_FALSE(t.V->IsTextEditing());
      EXPECT_EQ(steps(), 1);
      EXPECT_EQ(t.V->GetObjectRecord(text)->Text.value_or(u"?"), u"one");
      if (mode == zvumShared) proc->Undo(true);
      else t.V->RestoreLastObjectsUndo();
      EXPECT_EQ(t.V->ObjectsCount(), 1);
    }
  }
}

namespace {

// An editor of 200 x 200 with a text "one" at (20, 20), made before undo is switched on, then
// undo on in the store and at the limit given, and Boxes boxes drawn, one step each.
struct TStepsAtLimit : TMouse {
  TZVVUndoMode Mode;
  TRadudizProc* Proc = V->GetProcComponent();
  TStepsAtLimit(TZVVUndoMode UndoMode, Integer Limit, Integer Boxes) : TMouse(TZVMouseInteractVt{miPutText}, 200, 200) {
    Mode = UndoMode;
    Click(20, 20);
    TypeInto(V, u"one");
    InjectKey(V->TextEdit(), VK_RETURN, {}, true);
    V->ObjAutoUndo = true;
    V->ObjUndoMode = Mode;
    V->ObjUndoLimit = Limit;
    Proc->SetUndoLimit(Limit);
    V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    for (Integer i = 0; i < Boxes; ++i) Drag(10 + 40 * i, 100, 40 + 40 * i, 130);
  }
  Integer Steps() { return Mode == zvumShared ? Proc->GetUndoCount() : V->ObjectsUndoCount(); }
  void Undo() {
    if (Mode == zvumShared) Proc->Undo(true);
    else V->RestoreLastObjectsUndo();
  }
};

const char* ModeName(TZVVUndoMode Mode) { return Mode == zvumShared ? "shared" : "separated"; }

std::string ObjectsOf(TRadudizVect* V) {
  TMemoryStream s;
  V->SaveObjectsToStream(&s, hobjAll);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// A right press and release while the left button drags (at the point the drag has reached)
// leaves the drag as it was: in every mode that drags, the objects end as the same drag without
// it leaves them, and the box moved by its body stays under the pointer.
TEST(VectMouseModes, ARightPressDuringALeftDragLeavesTheDragAsItWas) {
  const auto polyline = [](TMouse& T) {
    const Integer o = T.V->AddObjectFromRecord(MakeObject(zvokPolyline, 0, 0, 1, 1, 0));
    TZVVObjectRecord& p = *T.V->GetObjectRecord(o);
    p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
    for (const TPoint q : {TPoint{20, 15}, TPoint{60, 15}, TPoint{60, 60}}) T.V->AddPolylinePoint(o, q.X, q.Y);
    T.V->SelectVectorObject(o);
  };
  const struct {
    const char* Name;
    TZVMouseInteractVtItem Mode;
    std::function<void(TMouse&)> Setup;
    TPoint P, Q, R;
  } drags[] = {
      {"a box moved by its body", miObjectSelect, {}, {20, 15}, {30, 15}, {40, 15}},
      {"a box resized by its end corner", miObjectSelect, {}, {50, 40}, {60, 45}, {70, 50}},
      {"a box moved at 200 %",
       miObjectSelect,
       [](TMouse& T) {
         T.V->SetZoom(200);
         T.V->SetViewXY(0, 0);
       },
       {40, 30},
       {50, 32},
       {60, 34}},
      {"a point of a polyline", miEditPolyline, polyline, {60, 60}, {70, 65}, {80, 70}},
      {"a box placed", miPutBox, {}, {100, 100}, {120, 110}, {140, 120}},
      {"a line placed", miPutLine, {}, {100, 100}, {120, 110}, {140, 120}},
      {"a freehand polyline",
       miPutPolyLine,
       [](TMouse& T) { T.V->PolylineFinish = 2; },
       {100, 100},
       {120, 110},
       {140, 120}},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(d.Name);
    std::string ends[2];
    for (const bool right : {false, true}) {
      TMouse t(TZVMouseInteractVt{d.Mode}, 200, 200);
      const Integer box = t.V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 50, 40, 0, clRed));
      t.V->SelectVectorObject(box);
      if (d.Setup) d.Setup(t);
      t.Down(d.P.X, d.P.Y);
      t.Move(d.Q.X, d.Q.Y);
      if (right) {
        InjectMouse(t.V, WM_RBUTTONDOWN, ssLeft | ssRight, d.Q.X, d.Q.Y);
        InjectMouse(t.V, WM_RBUTTONUP, ssLeft, d.Q.X, d.Q.Y);
      }
      t.Move(d.R.X, d.R.Y);
      t.Up(d.R.X, d.R.Y);
      if (d.P == TPoint{20, 15}) {
        EXPECT_EQ(t.Box(box), (TRect{30, 10, 70, 40}));
      }
      ends[right] = ObjectsOf(t.V);
    }
    EXPECT_EQ(ends[true], ends[false]);
  }
}

// A press on the corner of the text "one" at (20, 20) (the selected object), dragged by
// (DX, DY) client pixels at the zoom given: less than an image pixel.
void DragTheTextsCorner(TMouse& T, double Zoom, Integer DX, Integer DY, bool ByItsBody = false) {
  T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  T.V->SetZoom(Zoom);
  T.V->SetViewXY(0, 0);  // the corner in sight, away from the edges
  T.V->DeselectAllVectorObjects();
  T.V->SelectVectorObject(T.V->GetObjectHandleAt(0));
  const TPoint at{T.V->BitmapToClientX(ByItsBody ? 30 : 20), T.V->BitmapToClientY(ByItsBody ? 25 : 20)};
  T.Down(at.X, at.Y);
  ASSERT_EQ(T.V->DraggedGrip(), ByItsBody ? 3 : 1);
  T.Move(at.X + DX, at.Y + DY);
  T.Up(at.X + DX, at.Y + DY);
}

}  // namespace

// A step that changes nothing leaves the store as it was, also when the store is full: the
// oldest real step stays, and undo takes the boxes away one by one as far as the limit goes.
// A press or drag of the mouse that changes nothing (Silent) does not announce a change either.
TEST(VectUndoByMouse, AStepThatChangesNothingKeepsEveryStepAtTheLimit) {
  const struct {
    const char* Name;
    std::function<void(TMouse&)> Nothing;
    bool Silent = true;
  } nothings[] = {
      {"a click on empty canvas",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
         T.Click(180, 180);
       }},
      {"an angle given up after its first click", [](TMouse& T) { AngleGivenUpAfterOneClick(T, 150, 180); }, false},
      // The view's selection tools take these presses; the objects are left alone.
      {"a click on a box while measuring an area",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
         T.Click(25, 115);
       }},
      {"a click while measuring a length",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miLineLen});
         T.Click(180, 180);
       }},
      {"a click with no mouse mode",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{});
         T.Click(25, 115);
       }},
      {"an area measured by a drag on empty canvas",
       [](TMouse& T) {
         T.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
         T.Drag(150, 150, 190, 190);
       }},
      {"a length measured by a drag over a box",
       [](TMouse& T) {
         T.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miLineLen});
         T.Drag(5, 95, 60, 140);
       }},
      {"a drag over a box with the view's own tool and no mouse mode",
       [](TMouse& T) {
         T.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
         ASSERT_TRUE(T.V->MouseInteractVt().Empty());
         T.Drag(5, 95, 60, 140);
       }},
      {"a drag in point editing with no polyline",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline});
         T.Drag(25, 115, 150, 160);
       }},
      {"a distance measured by a drag",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miDragLen});
         T.Drag(25, 115, 150, 160);
       }},
      {"a corner dragged by two screen pixels at 400 %", [](TMouse& T) { DragTheTextsCorner(T, 400, 2, -2); }},
      {"an object moved by a screen pixel at 200 %", [](TMouse& T) { DragTheTextsCorner(T, 200, -1, 1, true); }},
      {"a box held by its edge against the image's left edge",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
         T.V->MoveOutsideImage = false;
         T.V->DeselectAllVectorObjects();
         T.V->SelectVectorObject(T.V->GetObjectHandleAt(1));  // the first box, 10 from the edge
         T.Down(17, 100);
         ASSERT_EQ(T.V->DraggedGrip(), 3);
         T.Move(2, 100);
         T.Up(2, 100);
       }},
      {"a press whose release went elsewhere, then a click",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
         T.Down(180, 180);
         T.Click(170, 170);
       }},
      {"a rubber band with a right press in its middle",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
         T.Down(180, 180);
         T.Move(150, 160);
         InjectMouse(T.V, WM_RBUTTONDOWN, ssLeft | ssRight, 150, 160);
         InjectMouse(T.V, WM_RBUTTONUP, ssLeft, 150, 160);
         T.Move(140, 150);
         T.Up(140, 150);
       }},
      {"F2 while the button is held, then the release",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
         T.V->DeselectAllVectorObjects();
         T.V->SelectVectorObject(T.V->GetObjectHandleAt(0));
         T.Down(180, 180);
         InjectKey(T.V, VK_F1 + 1, {}, true);
         ASSERT_TRUE(T.V->IsTextEditing());
         T.Up(180, 180);
         InjectKey(T.V->TextEdit(), VK_RETURN, {}, true);
       },
       false},
      {"an angle given up while an edit begun from code ends",
       [](TMouse& T) {
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miPutAngle});
         T.Click(150, 180);
         T.V->StartTextEdit(T.V->GetObjectHandleAt(0));
         ASSERT_TRUE(T.V->IsTextEditing());
         T.V->SetMouseInteractVt(TZVMouseInteractVt{});
       },
       false},
      {"double-click, Enter", DoubleClickTextThenEnter, false},
      {"F2, Esc",
       [](TMouse& T) {
         T.V->DeselectAllVectorObjects();
         T.V->SelectVectorObject(T.V->GetObjectHandleAt(0));
         F2ThenEsc(T);
       },
       false},
  };
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (Integer limit : {1, 3}) {
      for (const auto& n : nothings) {
        SCOPED_TRACE(std::string(ModeName(mode)) + ", limit " + std::to_string(limit) + ", " + n.Name);
        TStepsAtLimit t(mode, limit, limit + 1);
        ASSERT_EQ(t.Steps(), limit);
        const std::string before = ObjectsOf(t.V);
        Integer announced = 0;
        t.V->OnVectorialChanged = [&](TObject*) { ++announced; };
        n.Nothing(t);
        EXPECT_EQ(ObjectsOf(t.V), before);
        if (n.Silent) {
          EXPECT_EQ(announced, 0);
        }
        EXPECT_FALSE(t.V->IsTextEditing());
        EXPECT_EQ(t.Steps(), limit);
        EXPECT_EQ(t.Proc->GetRedoCount(), 0);
        for (Integer k = 1; k <= limit; ++k) {
          t.Undo();
          EXPECT_EQ(t.V->ObjectsCount(), 1 + limit + 1 - k) << "undo " << k;
        }
        EXPECT_EQ(t.Steps(), 0);
        ASSERT_GE(t.V->ObjectsCount(), 1);
        EXPECT_EQ(t.V->GetObjectRecord(t.V->GetObjectHandleAt(0))->Text.value_or(u"?"), u"one");
      }
    }
  }
}

// A press on a grip (or a polyline point) released where it was pressed moves nothing, a drag
// in the select mode that takes no grip (a rubber band, or a drag begun on nothing) changes the
// selection alone, and a drag in point editing that takes no point moves none: the undo list
// stays as it was, at the limit of 1 and below a limit of 10, so the newest step stays the box
// drawn last, which one undo takes away. Objects of every kind with grips, each case with what
// it selects first.
TEST(VectUndoByMouse, AGripPressThatMovesNothingOrASelectingDragTakesNoStep) {
  enum : Integer { kBoxA, kLine, kText, kAngle, kPolyline, kLabel, kExtended, kBoxB };
  const struct {
    const char* Name;
    std::vector<Integer> Selected;  // before the press ({} the box drawn last, as drawing leaves it)
    TPoint At;
    TShiftState Shift = {};
    std::function<void(TRadudizVect*)> Setup = {};
    // A drag: where it ends, and what is selected after it.
    std::optional<TPoint> To = {};
    std::vector<Integer> After = {};
  } cases[] = {
      {"an unselected box's side middle", {kBoxB}, {20, 35}},
      {"an unselected box's corner", {kBoxB}, {20, 20}},
      {"the selected box's end corner", {}, {130, 195}},
      {"the selected box's start corner", {kBoxA}, {20, 20}},
      {"the selected box's top right", {kBoxA}, {60, 20}},
      {"the selected box's bottom left", {kBoxA}, {20, 50}},
      {"the selected box's right middle", {kBoxA}, {60, 35}},
      {"the selected box's top middle", {kBoxA}, {40, 20}},
      {"the selected box's bottom middle", {kBoxA}, {40, 50}},
      {"a corner with Shift", {kBoxA}, {60, 50}, ssShift},
      {"a corner with Ctrl", {kBoxA}, {60, 50}, ssCtrl},
      {"a corner with Alt", {kBoxA}, {60, 50}, ssAlt},
      {"a corner of one of two selected boxes", {kBoxA, kBoxB}, {60, 50}},
      {"a corner without selecting at the press",
       {kBoxA},
       {60, 50},
       {},
       [](TRadudizVect* V) { V->SelectOnMouseDown = false; }},
      {"a corner in select mode kept from stamping",
       {kBoxA},
       {60, 50},
       {},
       [](TRadudizVect* V) {
         V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect, miUnStampMode});
       }},
      {"a line's end", {kLine}, {150, 40}},
      {"a line's start with Ctrl", {kLine}, {100, 20}, ssCtrl},
      {"a labelled line's start", {kLabel}, {100, 130}},
      {"a text object's corner", {kText}, {80, 90}},
      {"an angle's vertex", {kAngle}, {150, 75}},
      {"an angle's last point", {kAngle}, {120, 100}},
      {"a polyline's corner", {kPolyline}, {20, 120}},
      {"an extended object's corner", {kExtended}, {150, 160}},
      {"a polyline's point in point editing",
       {kPolyline},
       {60, 160},
       {},
       [](TRadudizVect* V) { V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline}); }},
      {"a rubber band around a box", {}, {10, 10}, {}, {}, TPoint{70, 58}, {kBoxA}},
      {"a rubber band with Shift", {}, {10, 10}, ssShift, {}, TPoint{70, 58}, {kBoxA, kBoxB}},
      {"a rubber band around nothing", {}, {185, 10}, {}, {}, TPoint{195, 60}, {}},
      {"a rubber band from an unselected box's side without selecting at the press",
       {},
       {40, 20},
       {},
       [](TRadudizVect* V) { V->SelectOnMouseDown = false; },
       TPoint{70, 60},
       {}},
      {"a rubber band in select mode kept from stamping",
       {},
       {10, 10},
       {},
       [](TRadudizVect* V) {
         V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect, miUnStampMode});
       },
       TPoint{70, 58},
       {kBoxA}},
      // With no limit to the picking distance the press selects the nearest object (the line).
      {"a drag on empty canvas without a rubber band",
       {},
       {185, 10},
       {},
       [](TRadudizVect* V) { V->DragSelectRect = false; },
       TPoint{195, 60},
       {kLine}},
      {"a drag on empty canvas without a rubber band, with Shift",
       {},
       {185, 10},
       ssShift,
       [](TRadudizVect* V) { V->DragSelectRect = false; },
       TPoint{195, 60},
       {kLine, kBoxB}},
      {"a drag in point editing on empty canvas",
       {kPolyline},
       {185, 10},
       {},
       [](TRadudizVect* V) { V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline}); },
       TPoint{195, 60},
       {kPolyline}},
      {"a drag in point editing begun 6 pixels beside a point",
       {kPolyline},
       {66, 160},
       {},
       [](TRadudizVect* V) { V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline}); },
       TPoint{76, 175},
       {kPolyline}},
  };
  const std::pair<TZVVUndoMode, Integer> stores[] = {
      {zvumSeparated, 1}, {zvumSeparated, 10}, {zvumShared, 1}, {zvumShared, 10}};
  for (const auto& [mode, limit] : stores) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", limit " + std::to_string(limit) + ", " + c.Name);
      TMouse t(TZVMouseInteractVt{miPutBox}, 200, 200);
      std::vector<std::string> log;
      t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed));
      t.V->AddObjectFromRecord(MakeObject(zvokLine, 100, 20, 150, 40, 0));
      TZVVObjectRecord text = MakeObject(zvokText, 20, 70, 80, 90, 0);
      text.Text = u"t";
      t.V->AddObjectFromRecord(text);
      TZVVObjectRecord angle = MakeObject(zvokAngle, 100, 70, 150, 100, 0);
      angle.AnglePoints = {TPoint{100, 70}, TPoint{150, 75}, TPoint{120, 100}};
      t.V->AddObjectFromRecord(angle);
      const Integer poly = t.V->AddObjectFromRecord(MakeObject(zvokPolyline, 20, 120, 80, 160, 0));
      for (TPoint p : {TPoint{20, 120}, TPoint{60, 160}, TPoint{80, 130}}) t.V->AddPolylinePoint(poly, p.X, p.Y);
      TZVVObjectRecord label = MakeObject(zvokLineLabel, 100, 130, 150, 150, 0);
      label.Text = u"L";
      t.V->AddObjectFromRecord(label);
      TZVVObjectRecord ext = MakeObject(zvokExtended, 150, 160, 190, 190, 0);
      auto listener = std::make_unique<TListener>();
      listener->Log = &log;
      ext.Extended = std::move(listener);
      t.V->AddObjectFromRecord(ext);
      t.V->ObjAutoUndo = true;
      t.V->ObjUndoMode = mode;
      t.V->ObjUndoLimit = limit;
      TRadudizProc* proc = t.V->GetProcComponent();
      proc->SetUndoLimit(limit);
      const auto steps = [&] { return mode == zvumShared ? proc->GetUndoCount() : t.V->ObjectsUndoCount(); };
      t.Drag(90, 170, 130, 195);
      ASSERT_EQ(t.V->ObjectsCount(), kBoxB + 1);
      ASSERT_EQ(steps(), 1);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      if (c.Setup) c.Setup(t.V);
      if (!c.Selected.empty()) {
        t.V->DeselectAllVectorObjects();
        for (Integer h : c.Selected) t.V->SelectVectorObject(h, false);
      }
      const auto objects = [&] { return ObjectsOf(t.V); };
      const std::string before = objects();
      if (c.To) {
        // The drag takes no grip (nor a point); in select mode with DragSelectRect it selects
        // what its rubber band holds.
        const bool selecting = t.V->MouseInteractVt().Contains(miObjectSelect);
        if (!selecting) {
          t.H.Compose();  // the polyline's points are found where they were drawn: one is near
          EXPECT_LT(t.V->FindPolylinePointAt(c.At.X, c.At.Y), 0);
          EXPECT_GE(t.V->FindPolylinePointAt(60, 160), 0);
        }
        t.Down(c.At.X, c.At.Y, c.Shift);
        t.Move((c.At.X + c.To->X) / 2, (c.At.Y + c.To->Y) / 2, c.Shift | ssLeft);
        t.Move(c.To->X, c.To->Y, c.Shift | ssLeft);
        EXPECT_EQ(t.V->DraggedGrip(), 0);
        EXPECT_EQ(t.V->RubberKind(), selecting && t.V->DragSelectRect ? zvokBox : zvokNone);
        t.Up(c.To->X, c.To->Y, c.Shift);
        std::vector<Integer> selected;
        for (Integer h = 0; h < t.V->ObjectsCount(); ++h)
          if (t.V->IsVectorObjectSelected(h)) selected.push_back(h);
        EXPECT_EQ(selected, c.After);
      } else {
        t.Click(c.At.X, c.At.Y, c.Shift);
        // What was pressed is a grip (not the body), except for a point being edited.
        Integer grip = 0;
        t.V->FindGripAt(c.At.X, c.At.Y, grip);
        if (!t.V->MouseInteractVt().Contains(miEditPolyline)) {
          EXPECT_TRUE(grip != 0 && grip != 3) << grip;
        }
      }
      EXPECT_EQ(objects(), before);
      EXPECT_EQ(steps(), 1);
      if (mode == zvumShared) proc->Undo(true);
      else t.V->RestoreLastObjectsUndo();
      EXPECT_EQ(t.V->ObjectsCount(), kBoxB);
    }
  }
}

// A box whose corners code put the other way round (its left edge right of its right one) is left
// as it is by a grip drag that moves nothing: a press and a release elsewhere with no move
// between, or a corner dragged out and back (at 200 %, to within half an image pixel of where it
// was pressed). Such a drag changes no object: no step, no announcement.
TEST(VectUndoByMouse, AGripDragThatMovesNothingLeavesABoxTurnedRoundByCodeAsItIs) {
  const struct {
    const char* Name;
    std::function<void(TMouse&)> Drag;
  } drags[] = {
      {"a press and a release elsewhere", [](TMouse& T) { T.Down(80, 20), T.Up(120, 80); }},
      {"a corner dragged out and back",
       [](TMouse& T) {
         T.V->SetZoom(200);
         T.V->SetViewXY(0, 0);
         const TPoint corner{T.V->BitmapToClientX(80), T.V->BitmapToClientY(20)};
         T.Down(corner.X, corner.Y);
         ASSERT_EQ(T.V->DraggedGrip(), 1);
         T.Move(corner.X + 30, corner.Y + 30);
         T.Move(corner.X + 1, corner.Y + 1);
         T.Up(corner.X + 1, corner.Y + 1);
       }},
  };
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (const auto& d : drags) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + d.Name);
      TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
      const Integer box = t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed));
      t.V->ResizeObject(box, 1, false, 60, 0);  // left edge at 80, right of the right one at 60
      t.V->SelectVectorObject(box, false);
      t.V->ObjAutoUndo = true;
      t.V->ObjUndoMode = mode;
      TRadudizProc* proc = t.V->GetProcComponent();
      const std::string before = ObjectsOf(t.V);
      Integer announced = 0;
      t.V->OnVectorialChanged = [&](TObject*) { ++announced; };
      d.Drag(t);
      EXPECT_EQ(ObjectsOf(t.V), before);
      EXPECT_EQ(announced, 0);
      EXPECT_EQ(mode == zvumShared ? proc->GetUndoCount() : t.V->ObjectsUndoCount(), 0);
    }
  }
}

// A drag whose press took a grip or a polyline point keeps its step, also when it is cancelled
// before the release, and so does a drag that changes no object itself while a handler of its
// events does: one undo gives back the objects as they were before it.
TEST(VectUndoByMouse, ADragByAGripOrAPointKeepsItsStep) {
  // A handler that moves the box once.
  const auto movesTheBox = [](TRadudizVect* V, bool& Done) {
    if (!std::exchange(Done, true)) V->MoveObject(V->GetObjectHandleAt(0), 5, 0);
  };
  const struct {
    const char* Name;
    TZVMouseInteractVtItem Mode;
    TPoint From, To;
    bool CancelledBeforeTheRelease = false;
    std::function<void(TRadudizVect*, bool& Done)> Handler = {};
  } drags[] = {
      {"a box moved by its side", miObjectSelect, {30, 20}, {70, 60}},
      {"a box resized by its corner", miObjectSelect, {60, 50}, {90, 80}},
      {"a box moved, then cancelled", miObjectSelect, {30, 20}, {70, 60}, true},
      {"a polyline's point in point editing", miEditPolyline, {60, 160}, {60, 180}},
      {"a rubber band whose selection handler moves a box",
       miObjectSelect,
       {150, 10},
       {190, 60},
       false,
       [&](TRadudizVect* V, bool& Done) { V->OnSelectObject = [&, V](TObject*) { movesTheBox(V, Done); }; }},
      {"a distance measured while its end's handler moves a box",
       miDragLen,
       {150, 10},
       {190, 60},
       false,
       [&](TRadudizVect* V, bool& Done) { V->OnDragLenEnd = [&, V](TObject*, double) { movesTheBox(V, Done); }; }},
      // The handler runs after the drag was compared, and announces nothing.
      {"a rubber band whose object click handler moves a box",
       miObjectSelect,
       {150, 10},
       {190, 60},
       false,
       [&](TRadudizVect* V, bool& Done) { V->OnObjectClick = [&, V](TObject*, Integer) { movesTheBox(V, Done); }; }},
  };
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (const auto& d : drags) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + d.Name);
      TMouse t(TZVMouseInteractVt{d.Mode}, 200, 200);
      const Integer box = t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed));
      const Integer poly = t.V->AddObjectFromRecord(MakeObject(zvokPolyline, 20, 120, 80, 160, 0));
      for (TPoint p : {TPoint{20, 120}, TPoint{60, 160}, TPoint{80, 130}}) t.V->AddPolylinePoint(poly, p.X, p.Y);
      t.V->SelectVectorObject(d.Mode == miEditPolyline ? poly : box, false);
      t.H.Compose();  // the polyline's points are found where they were drawn
      t.V->ObjAutoUndo = true;
      t.V->ObjUndoMode = mode;
      TRadudizProc* proc = t.V->GetProcComponent();
      const auto steps = [&] { return mode == zvumShared ? proc->GetUndoCount() : t.V->ObjectsUndoCount(); };
      const auto objects = [&] { return ObjectsOf(t.V); };
      bool handled = false;
      if (d.Handler) d.Handler(t.V, handled);
      const std::string before = objects();
      const TPoint mid{(d.From.X + d.To.X) / 2, (d.From.Y + d.To.Y) / 2};
      t.Down(d.From.X, d.From.Y);
      t.Move(mid.X, mid.Y);
      if (d.CancelledBeforeTheRelease) {
        t.V->CancelInteraction();
        t.Up(mid.X, mid.Y);
      } else {
        t.Move(d.To.X, d.To.Y);
        t.Up(d.To.X, d.To.Y);
      }
      ASSERT_NE(objects(), before);
      EXPECT_EQ(steps(), 1);
      if (mode == zvumShared) proc->Undo(true);
      else t.V->RestoreLastObjectsUndo();
      EXPECT_EQ(objects(), before);
    }
  }
}

// A click on a grip moves nothing; a handler of its click that changes the objects through any
// door of the editor, without announcing it, makes the press keep its step (the release compares
// again only what was touched since the press: each door touches what it hands out).
TEST(VectUndoByMouse, AClickWhoseHandlerChangesTheObjectsSilentlyKeepsItsStep) {
  const struct {
    const char* Name;
    std::function<void(TRadudizVect*, Integer Box, Integer Picture)> Change;
  } changes[] = {
      {"a field written through GetObjectRecord",
       [](TRadudizVect* V, Integer Box, Integer) { V->GetObjectRecord(Box)->Color = clBlue; }},
      {"a picture's pixels through GetObjectBitmap",
       [](TRadudizVect* V, Integer, Integer Picture) { V->GetObjectBitmap(Picture)->Fill(0x00FF00); }},
      {"a picture's pixels through the shared list",
       [](TRadudizVect* V, Integer, Integer Picture) { V->SharedBitmaps()[size_t(Picture)].Bitmap->Fill(0x00FF00); }},
      {"the measure scale", [](TRadudizVect* V, Integer, Integer) { V->SetMeasureScale(2.5); }},
  };
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + c.Name);
      TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
      const Integer box = t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed));
      const Integer bitmap = t.V->AddObjectFromRecord(MakeObject(zvokBitmap, 120, 20, 160, 60, 0));
      TZVBitmap picture(4, 4, zv24RGB);
      picture.Fill(0x102030);
      t.V->SetObjectBitmap(bitmap, &picture);
      const Integer index = std::as_const(*t.V).GetObjectRecord(bitmap)->BitmapIndex;
      t.V->SelectVectorObject(box, false);
      t.V->ObjAutoUndo = true;
      t.V->ObjUndoMode = mode;
      TRadudizProc* proc = t.V->GetProcComponent();
      const auto steps = [&] { return mode == zvumShared ? proc->GetUndoCount() : t.V->ObjectsUndoCount(); };
      const std::string before = ObjectsOf(t.V);
      bool done = false;
      t.V->OnObjectClick = [&](TObject*, Integer) {
        if (!std::exchange(done, true)) c.Change(t.V, box, index);
      };
      t.Click(60, 50);
      ASSERT_TRUE(done);
      ASSERT_NE(ObjectsOf(t.V), before);
      EXPECT_EQ(steps(), 1);
      if (mode == zvumShared) proc->Undo(true);
      else t.V->RestoreLastObjectsUndo();
      EXPECT_EQ(ObjectsOf(t.V), before);
    }
  }
}

// Without object undo there is no snapshot to compare with: a drag is announced as a change when
// the editor began one (a grip or a point moved by a pixel or more), not for a measure, a rubber
// band or a grip moved by less than a pixel.
TEST(VectMouseModes, WithoutObjectUndoADragIsAnnouncedOnlyWhenItMovesSomething) {
  const struct {
    const char* Name;
    std::function<void(TMouse&)> Drag;
    Integer Announced;
  } drags[] = {
      {"an area measured",
       [](TMouse& T) {
         T.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
         T.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
         T.Drag(10, 10, 180, 180);
       },
       0},
      {"a rubber band", [](TMouse& T) { T.Drag(150, 10, 190, 60); }, 0},
      {"a corner moved by two screen pixels at 400 %",
       [](TMouse& T) {
         T.V->SetZoom(400);
         T.V->SetViewXY(0, 0);
         T.Down(80, 80);
         ASSERT_EQ(T.V->DraggedGrip(), 1);
         T.Move(82, 78);
         T.Up(82, 78);
       },
       0},
      {"a box moved by its side", [](TMouse& T) { T.Drag(30, 20, 70, 60); }, 1},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(d.Name);
    TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
    t.V->SelectVectorObject(t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed)), false);
    ASSERT_FALSE(t.V->ObjAutoUndo);
    Integer before = 0, announced = 0;
    t.V->OnBeforeVectorialChanged = [&](TObject*) { ++before; };
    t.V->OnVectorialChanged = [&](TObject*) { ++announced; };
    const std::string objects = ObjectsOf(t.V);
    d.Drag(t);
    EXPECT_EQ(announced, d.Announced);
    EXPECT_EQ(before, d.Announced);
    EXPECT_EQ(ObjectsOf(t.V) != objects, d.Announced != 0);
  }
}

// A drag that moves an object is announced where the release announces it, before the click
// handler runs, with object undo on (either store) or off; one that moves nothing is not.
TEST(VectMouseModes, ADragThatMovesABoxIsAnnouncedBeforeTheObjectClick) {
  const struct {
    const char* Name;
    bool AutoUndo;
    TZVVUndoMode Mode;
  } settings[] = {{"undo off", false, zvumSeparated}, {"own list", true, zvumSeparated}, {"shared", true, zvumShared}};
  for (const auto& u : settings)
    for (const bool moves : {true, false}) {
      SCOPED_TRACE(std::string(u.Name) + (moves ? ", moved" : ", a rubber band"));
      TMouse t(TZVMouseInteractVt{miObjectSelect}, 200, 200);
      t.V->ObjAutoUndo = u.AutoUndo;
      t.V->ObjUndoMode = u.Mode;
      t.V->SelectVectorObject(t.V->AddObjectFromRecord(MakeObject(zvokBox, 20, 20, 60, 50, 0, clRed)), false);
      std::string order;
      t.V->OnVectorialChanged = [&](TObject*) { order += 'c'; };
      t.V->OnObjectClick = [&](TObject*, Integer) { order += 'k'; };
      if (moves) t.Drag(30, 20, 70, 60);
      else t.Drag(150, 150, 40, 40);  // ends on the box: the click handler runs
      EXPECT_EQ(order, moves ? "ck" : "k");
    }
}

// Every step the shared store keeps changes something: an undo or redo whose present state is
// the one it restores leaves no step to take the other way.
TEST(VectUndoByMouse, TheSharedStoreKeepsNoStepThatChangesNothing) {
  for (Integer limit : {1, 3}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    {
      SCOPED_TRACE("an angle's first point");
      TStepsAtLimit t(zvumShared, limit, 2);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miPutAngle});
      t.Click(150, 180);
      ASSERT_EQ(t.V->ObjectsCount(), 4);
      t.Proc->Undo(true);  // the point goes
      EXPECT_EQ(t.V->ObjectsCount(), 3);
      EXPECT_EQ(t.Proc->GetRedoCount(), 0);
      t.Proc->Undo(true);  // box 2 goes
      EXPECT_EQ(t.V->ObjectsCount(), 2);
      EXPECT_EQ(t.Proc->GetRedoCount(), 1);
      t.Proc->Redo(true);  // box 2 is back, and nothing is left to redo
      EXPECT_EQ(t.V->ObjectsCount(), 3);
      EXPECT_FALSE(t.Proc->CanRedo());
      t.Proc->Undo(true);
      EXPECT_EQ(t.V->ObjectsCount(), 2);
    }
    {
      SCOPED_TRACE("an undo while an edit is open and unchanged");
      TStepsAtLimit t(zvumShared, limit, 1);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      t.Down(30, 30);
      t.Up(30, 30);
      t.Dbl(30, 30);
      t.Up(30, 30, ssDouble);
      ASSERT_TRUE(t.V->IsTextEditing());
      t.Proc->Undo(true);  // ends the edit; the objects were as they are
      EXPECT_FALSE(t.V->IsTextEditing());
      EXPECT_EQ(t.V->ObjectsCount(), 2);
      EXPECT_EQ(t.Proc->GetRedoCount(), 0);
      t.Proc->Undo(true);  // the box goes
      EXPECT_EQ(t.V->ObjectsCount(), 1);
      t.Proc->Redo(true);
      EXPECT_EQ(t.V->ObjectsCount(), 2);
      EXPECT_FALSE(t.Proc->CanRedo());
    }
  }
  {
    // Image steps come between: a measuring drag leaves the three steps as they were.
    SCOPED_TRACE("a measuring drag after an image step");
    TStepsAtLimit t(zvumShared, 3, 1);
    const TColor white = PixelAt(t.V->ImageBitmap(), 150, 150);
    t.Proc->Fill(TRGB{255, 0, 0});
    ASSERT_NE(PixelAt(t.V->ImageBitmap(), 150, 150), white);
    t.Drag(50, 100, 80, 130);
    ASSERT_EQ(t.Proc->GetUndoCount(), 3);
    t.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
    t.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
    t.Drag(120, 150, 190, 190);
    EXPECT_EQ(t.Proc->GetUndoCount(), 3);
    t.Proc->Undo(true);  // the second box goes
    EXPECT_EQ(t.V->ObjectsCount(), 2);
    t.Proc->Undo(true);  // the picture is white again
    EXPECT_EQ(PixelAt(t.V->ImageBitmap(), 150, 150), white);
    EXPECT_EQ(t.V->ObjectsCount(), 2);
    t.Proc->Undo(true);  // the first box goes
    EXPECT_EQ(t.V->ObjectsCount(), 1);
  }
  // Undoing several steps at once leaves out those between equal states.
  TStepsAtLimit t(zvumShared, 5, 1);
  t.Proc->SaveUndo(zvuObject, false);
  t.Proc->SaveUndo(zvuObject, false);
  ASSERT_EQ(t.Proc->GetUndoCount(), 3);
  t.Proc->UndoAt(2, true);
  EXPECT_EQ(t.V->ObjectsCount(), 1);
  EXPECT_EQ(t.Proc->GetUndoCount(), 0);
  EXPECT_EQ(t.Proc->GetRedoCount(), 1);
  t.Proc->Redo(true);
  EXPECT_EQ(t.V->ObjectsCount(), 2);
  EXPECT_FALSE(t.Proc->CanRedo());
}

// Every public way to change an object from code, used while the button is held, is seen by the
// release: the press keeps one step, which gives back the objects as they were, in either store.
TEST(VectUndoByMouse, EveryChangeDuringAPressKeepsOneStep) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (const TObjectChange& c : EveryObjectChange()) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + c.Name);
      TStepsAtLimit t(mode, 1, 0);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      AddObjectsToChange(t.V);
      const Integer h = FirstOfKind(t.V, c.Kind);
      ASSERT_GE(h, 0);
      const std::string before = ObjectsOf(t.V);
      t.Down(190, 190);
      c.Change(t.V, h);
      t.Up(190, 190);
      ASSERT_NE(ObjectsOf(t.V), before);
      EXPECT_EQ(t.Steps(), 1);
      t.Undo();
      EXPECT_EQ(ObjectsOf(t.V), before);
    }
  }
}

namespace {

// The view's brush in the picture's own colour (white), in the editor.
void Brush(TMouse& T) {
  T.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  T.V->BrushTool()->BrushColor = clWhite;
}

// A brush stroke pressed at (150, 150) and moved, Between done while the button is held, and
// released.
void StrokeGivenUp(TMouse& T, const std::function<void()>& Between) {
  Brush(T);
  T.Down(150, 150);
  T.Move(170, 160);
  Between();
  T.Up(170, 160);
}

}  // namespace

// In the shared store, at limits 1 and 3, the view's brush on the picture's own colour (or a clone
// onto itself), and a stroke given up any way a user gives it up, leave both stores as they were:
// the newest step stays the last box, which one undo takes away. The own list the same.
TEST(VectUndoByMouse, AStrokeThatChangesNoPixelLeavesBothStoresAsTheyWere) {
  const struct {
    const char* Name;
    std::function<void(TMouse&)> Stroke;
  } strokes[] = {
      {"a stroke", [](TMouse& T) { Brush(T), T.Drag(150, 150, 190, 170); }},
      {"a click", [](TMouse& T) { Brush(T), T.Click(150, 150); }},
      {"a clone onto itself",
       [](TMouse& T) {
         T.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
         T.Click(150, 150);
         T.Drag(150, 150, 190, 170);
       }},
      {"Escape in the middle",
       [](TMouse& T) {
         StrokeGivenUp(T, [&] {
           InjectKey(T.V, VK_ESCAPE, {}, true);
           InjectKey(T.V, VK_ESCAPE, {}, false);
         });
       }},
      {"a right click in the middle",
       [](TMouse& T) {
         StrokeGivenUp(T, [&] {
           InjectMouse(T.V, WM_RBUTTONDOWN, ssLeft | ssRight, 170, 160);
           InjectMouse(T.V, WM_RBUTTONUP, ssLeft, 170, 160);
         });
       }},
      {"a mode change in the middle",
       [](TMouse& T) { StrokeGivenUp(T, [&] { T.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect}); }); }},
      {"a drag of less than a pixel at 400 %",
       [](TMouse& T) {
         T.V->SetZoom(400);
         Brush(T);
         T.Drag(150, 150, 151, 152);
       }},
      {"out and back",
       [](TMouse& T) {
         Brush(T);
         T.Down(150, 150);
         T.Move(190, 180);
         T.Move(150, 150);
         T.Up(150, 150);
       }},
  };
  for (TZVVUndoMode mode : {zvumShared, zvumSeparated}) {
    for (Integer limit : {1, 3}) {
      for (const auto& s : strokes) {
        SCOPED_TRACE(std::string(ModeName(mode)) + ", limit " + std::to_string(limit) + ", " + s.Name);
        TStepsAtLimit t(mode, limit, limit + 1);
        const std::string objects = ObjectsOf(t.V);
        const Integer steps = t.Proc->GetUndoCount(), own = t.V->ObjectsUndoCount();
        std::string newest;
        t.Proc->GetUndoCaption(0, newest);
        s.Stroke(t);
        EXPECT_EQ(PixelAt(t.V->ImageBitmap(), 160, 160), TColor(clWhite));
        EXPECT_EQ(ObjectsOf(t.V), objects);
        EXPECT_EQ(t.Proc->GetUndoCount(), steps);
        EXPECT_EQ(t.V->ObjectsUndoCount(), own);
        EXPECT_EQ(t.Proc->GetRedoCount(), 0);
        std::string now;
        t.Proc->GetUndoCaption(0, now);
        EXPECT_EQ(now, newest);
        t.V->SetMouseInteractGeneral(TZVMouseInteract{});
        t.Undo();
        EXPECT_EQ(t.V->ObjectsCount(), limit + 1);
      }
    }
  }
}

// An undo in the middle of a stroke that has changed no pixel takes away the last box, and the
// rest of the stroke keeps no step: one redo brings the box back.
TEST(VectUndoByMouse, AnUndoInTheMiddleOfAStrokeTakesBackTheStepBeforeIt) {
  for (Integer limit : {1, 3}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TStepsAtLimit t(zvumShared, limit, 2);
    Brush(t);
    t.Down(150, 150);
    t.Move(170, 160);
    t.Proc->Undo(true);
    EXPECT_EQ(t.V->ObjectsCount(), 2);
    t.Move(190, 170);
    t.Up(190, 170);
    EXPECT_EQ(t.V->ObjectsCount(), 2);
    EXPECT_EQ(t.Proc->GetUndoCount(), std::min<Integer>(2, limit) - 1);
    EXPECT_EQ(t.Proc->GetRedoCount(), 1);
    t.Proc->Redo(true);
    EXPECT_EQ(t.V->ObjectsCount(), 3);
  }
}

// The same with a stroke that has painted, a black brush's or a clone of a black square: the undo
// takes back the stroke so far and no box, and the rest of the drag paints nothing. The stroke so
// far is a step of its own: a redo puts it back, and an undo takes it back again. The picture's
// undo does the same beside the editor's own list.
TEST(VectUndoByMouse, AnUndoInTheMiddleOfAStrokeThatPaintedTakesBackTheStrokeSoFar) {
  for (const auto& [mode, clone, limit] : {std::tuple{zvumShared, false, 1}, std::tuple{zvumShared, false, 3},
                                         std::tuple{zvumShared, true, 1}, std::tuple{zvumShared, true, 3},
                                         std::tuple{zvumSeparated, false, 1}, std::tuple{zvumSeparated, true, 3}}) {
    SCOPED_TRACE(std::string(ModeName(mode)) + (clone ? ", clone" : ", brush") + ", limit " + std::to_string(limit));
    TStepsAtLimit t(mode, limit, 2);
    TZVBitmap* img = t.V->ImageBitmap();
    img->FillRect(10, 150, 60, 195, double(TColor(clBlack)));
    TZVBitmap before(1, 1, zv24RGB);
    before.Assign(img);
    const Integer steps = t.Proc->GetUndoCount();
    if (clone) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
      t.Click(30, 170);  // the source
    } else {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
      t.V->BrushTool()->BrushColor = clBlack;
    }
    t.Down(150, 150);
    t.Move(170, 160);
    t.Proc->Undo(true);
    EXPECT_EQ(t.V->ObjectsCount(), 3);
    EXPECT_TRUE(ZVSamePixels(&before, img));
    t.Move(190, 170);
    t.Up(190, 170);
    EXPECT_EQ(t.V->ObjectsCount(), 3);
    EXPECT_TRUE(ZVSamePixels(&before, img)) << "the rest of the drag painted";
    // The stroke's step, decided by the undo, went straight back out: at the limit of 1 too it
    // displaced no step (in the shared store, the last box's).
    EXPECT_EQ(t.Proc->GetUndoCount(), steps);
    ASSERT_EQ(t.Proc->GetRedoCount(), 1);
    t.Proc->Redo(true);
    EXPECT_FALSE(ZVSamePixels(&before, img));
    EXPECT_EQ(PixelAt(img, 160, 155), TColor(clBlack));
    t.Proc->Undo(true);
    EXPECT_TRUE(ZVSamePixels(&before, img));
    EXPECT_EQ(t.V->ObjectsCount(), 3);
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  }
}

// An application's picture step in the middle of a brush stroke (a shortcut or a timer while the
// button is held), in either store at the limit of 10: the stroke so far is brought in first, so
// the first undo takes back the application's square alone and the second the stroke.
TEST(VectUndoByMouse, AnApplicationsStepInTheMiddleOfAStrokeComesAfterTheStrokeSoFar) {
  for (TZVVUndoMode mode : {zvumShared, zvumSeparated}) {
    SCOPED_TRACE(ModeName(mode));
    TStepsAtLimit t(mode, 10, 1);
    TZVBitmap* img = t.V->ImageBitmap();
    TZVBitmap before(1, 1, zv24RGB);
    before.Assign(img);
    const Integer objects = t.V->ObjectsCount();
    t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
    t.V->BrushTool()->BrushColor = clBlack;
    t.Down(150, 150);
    t.Move(170, 160);
    t.Proc->SaveUndo(zvuImage, true);
    TZVBitmap stroked(1, 1, zv24RGB);
    stroked.Assign(img);
    img->FillRect(20, 160, 40, 180, double(TColor(clBlue)));
    t.Move(190, 170);
    t.Up(190, 170);
    EXPECT_FALSE(ZVSamePixels(&before, &stroked)) << "the stroke so far was not in the picture at the step";
    t.Proc->Undo(true);
    EXPECT_TRUE(ZVSamePixels(&stroked, img)) << "the first undo took back more than the square";
    t.Proc->Undo(true);
    EXPECT_TRUE(ZVSamePixels(&before, img)) << "the second undo left the stroke";
    EXPECT_EQ(t.V->ObjectsCount(), objects);
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  }
}

// An undo in the middle of a press, in either store at the limit of 1: the press's own step is
// decided first, and the press is over (the rest of the drag moves nothing, so nothing changes
// that no step holds). A press that changed nothing: the step before it is undone (the box goes),
// or with none the undo changes nothing (the own list's answers no). A press that moved the box:
// its step is kept, and the undo takes the move back.
TEST(VectUndoByMouse, AnUndoInTheMiddleOfAPressDecidesItsStepFirstAndEndsIt) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(ModeName(mode));
    const auto undo = [&](TStepsAtLimit& T) {
      if (mode == zvumShared) {
        T.Proc->Undo(true);
        return true;
      }
      return T.V->RestoreLastObjectsUndo();
    };
    {
      TStepsAtLimit t(mode, 1, 1);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      t.Down(150, 50);  // empty canvas
      t.Move(160, 60);
      EXPECT_TRUE(undo(t));
      EXPECT_EQ(t.V->ObjectsCount(), 1) << "the box before the press stays";
      t.Up(170, 70);
      EXPECT_EQ(t.Steps(), 0);
    }
    {
      TStepsAtLimit t(mode, 1, 1);
      t.Undo();
      ASSERT_EQ(t.Steps(), 0);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      const std::string before = ObjectsOf(t.V);
      t.Down(25, 25);  // the text's body
      ASSERT_EQ(t.V->DraggedGrip(), 3);
      EXPECT_EQ(undo(t), mode == zvumShared) << "the own list had nothing to undo";
      t.Move(60, 60);
      t.Up(60, 60);
      EXPECT_EQ(ObjectsOf(t.V), before) << "the rest of the drag moved the text with no step";
      EXPECT_EQ(t.Steps(), 0);
    }
    {
      TStepsAtLimit t(mode, 1, 1);
      t.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
      const std::string before = ObjectsOf(t.V);
      t.Down(25, 25);
      t.Move(45, 45);
      ASSERT_NE(ObjectsOf(t.V), before);
      EXPECT_TRUE(undo(t));
      EXPECT_EQ(ObjectsOf(t.V), before);
      t.Move(60, 60);
      t.Up(60, 60);
      EXPECT_EQ(ObjectsOf(t.V), before);
    }
  }
}

// A removal that removes nothing keeps no step, at the limit of 1 and below a limit of 3, in
// either store: the selection removed with nothing selected, a removed object's handle removed
// again, and every object removed from an editor that holds none. The step before them stays the
// one that undo takes back.
TEST(VectUndo, ARemovalThatRemovesNothingKeepsNoStep) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    for (Integer limit : {1, 3}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", limit " + std::to_string(limit));
      TStepsAtLimit t(mode, limit, limit);
      t.V->RemoveVectorObject(0);  // the text goes; its record stays, emptied
      ASSERT_EQ(t.V->ObjectsCount(), limit);
      t.V->DeselectAllVectorObjects();
      t.V->RemoveVectorObject(hobjAllSelected);
      t.V->RemoveVectorObject(0);
      EXPECT_EQ(t.Steps(), limit);
      EXPECT_EQ(t.Proc->GetRedoCount(), 0);
      t.Undo();
      EXPECT_EQ(t.V->ObjectsCount(), limit + 1);
      t.V->RemoveAllObjects();
      t.V->RemoveAllObjects();
      EXPECT_EQ(t.Steps(), limit);
      t.Undo();
      EXPECT_EQ(t.V->ObjectsCount(), limit + 1);
    }
  }
}

// Objects of no kind (added from the untouched template) read back as nothing: emptying the
// editor of them alone keeps no step, at the limit of 1 in either store, so the step before it
// stays the one undone: the objects a first New removed, or a brush stroke's pixels.
TEST(VectUndo, EmptyingTheEditorOfObjectsOfNoKindKeepsNoStep) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(ModeName(mode));
    TStepsAtLimit t(mode, 1, 1);
    t.V->RemoveAllObjects();
    ASSERT_EQ(t.Steps(), 1);
    t.V->AddObjectFromTemplate(false);
    t.V->RemoveAllObjects();
    EXPECT_EQ(t.Steps(), 1);
    t.Undo();
    EXPECT_EQ(t.V->ObjectsCount(), 2) << "the text and the box come back";
  }
  TStepsAtLimit t(zvumShared, 1, 1);
  t.V->RemoveAllObjects();
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  t.V->BrushTool()->BrushColor = clBlack;
  t.Drag(150, 150, 190, 170);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  ASSERT_EQ(PixelAt(t.V->ImageBitmap(), 150, 150), TColor(clBlack));
  t.V->AddObjectFromTemplate(false);
  t.V->RemoveAllObjects();
  EXPECT_EQ(t.Proc->GetUndoCount(), 1);
  t.Proc->Undo(true);
  EXPECT_EQ(PixelAt(t.V->ImageBitmap(), 150, 150), TColor(clWhite)) << "the stroke is taken back";
}

}  // namespace zvt_vect_mouse_test
