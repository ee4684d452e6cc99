// Application handlers that add or remove objects in the middle of an editor operation. Adding
// hundreds of objects grows the record list, which moves every record; removing the object being
// worked on (its slot perhaps taken at once by a new object) takes it away under the operation.
// Either way the operation ends as it should, or cleanly when its object went, and the objects
// the handler added stand.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include "Controls.h"
#include "Messages.h"
#include "StrUtils.h"
#include "vect_test_support.h"
#include "zvedit.h"

namespace zvt_vect_handlers_test {

using namespace vecttest;

namespace {

// Enough to cross the list's 512-record step from a few objects.
constexpr Integer kAdded = 700;
constexpr Integer kAddedTag = 77;

// What a handler does on its first call: adds many objects, removes the object being worked on,
// or both (the new objects then take the removed one's slot).
enum class TDeed { AddMany, RemoveIt, RemoveItAndAddMany };

struct TDeedCase {
  TDeed Deed;
  const char* Name;
};
const TDeedCase kDeeds[] = {{TDeed::AddMany, "adds many"},
                            {TDeed::RemoveIt, "removes it"},
                            {TDeed::RemoveItAndAddMany, "removes it and adds many"}};

bool Adds(TDeed D) { return D != TDeed::RemoveIt; }
bool Removes(TDeed D) { return D != TDeed::AddMany; }
// The objects the deed leaves standing with kAddedTag.
Integer AddedBy(TDeed D) { return Adds(D) ? kAdded : 0; }

struct TEditor {
  THostedVect H{100, 100, 100, 100};
  TRadudizVect* V = H.View;
  bool Done = false;

  explicit TEditor(TZVMouseInteractVt Mode = {}) {
    V->ObjectsOnLayers = false;
    V->SetMouseInteractVt(Mode);
  }
  // The deed, once; It is the object being worked on.
  void Act(TDeed D, Integer It) {
    if (Done) return;
    Done = true;
    // (As an application would: only an object still in the drawing order.)
    if (Removes(D) && Standing(It)) V->RemoveVectorObject(It);
    if (Adds(D))
      for (Integer i = 0; i < kAdded; ++i) {
        TZVVObjectRecord box = MakeObject(zvokBox, 80, 80, 85, 85, 0);
        box.Tag = kAddedTag;
        V->AddObjectFromRecord(box);
      }
  }
  bool Standing(Integer h) {
    for (Integer i = 0; i < V->ObjectsCount(); ++i)
      if (V->GetObjectHandleAt(i) == h) return true;
    return false;
  }
  // The objects in the drawing order with the tag.
  Integer Tagged(Integer Tag) {
    Integer n = 0;
    for (Integer i = 0; i < V->ObjectsCount(); ++i)
      if (V->GetObjectRecord(V->GetObjectHandleAt(i))->Tag == Tag) ++n;
    return n;
  }
  Integer AddedStanding() { return Tagged(kAddedTag); }
  const TZVVObjectRecord* Tagged1(Integer Tag) {
    for (Integer i = 0; i < V->ObjectsCount(); ++i)
      if (const TZVVObjectRecord* r = V->GetObjectRecord(V->GetObjectHandleAt(i)); r->Tag == Tag) return r;
    return nullptr;
  }
  Integer Add(TZVVObjectKind Kind, Integer L, Integer T, Integer R, Integer B, Integer Tag) {
    TZVVObjectRecord o = MakeObject(Kind, L, T, R, B, 0, Kind == zvokBox ? clRed : clNone);
    o.Tag = Tag;
    return V->AddObjectFromRecord(o);
  }
  // A text object (tag 5) selected in an editor that keeps undo steps.
  Integer SelectedTextWithUndo() {
    V->ObjAutoUndo = true;
    V->ObjUndoLimit = 5;
    const Integer text = Add(zvokText, 10, 10, 60, 30, 5);
    V->SelectVectorObject(text);
    return text;
  }
  void PressF2() {
    Word f2 = VK_F1 + 1;
    V->KeyDown(f2, TShiftState());
  }
  Integer AddPolyline(Integer Tag) {
    const Integer o = Add(zvokPolyline, 0, 0, 1, 1, Tag);
    TZVVObjectRecord& p = *V->GetObjectRecord(o);
    p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
    V->AddPolylinePoint(o, 10, 10);
    V->AddPolylinePoint(o, 50, 10);
    V->AddPolylinePoint(o, 50, 50);
    return o;
  }
  void Down(Integer X, Integer Y, TShiftState S = {}) { InjectMouse(V, WM_LBUTTONDOWN, S | ssLeft, X, Y); }
  void Move(Integer X, Integer Y, TShiftState S = ssLeft) { InjectMouse(V, WM_MOUSEMOVE, S, X, Y); }
  void Up(Integer X, Integer Y, TShiftState S = {}) { InjectMouse(V, WM_LBUTTONUP, S, X, Y); }
  void Click(Integer X, Integer Y, TShiftState S = {}) { Down(X, Y, S), Up(X, Y, S); }
  void Drag(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    Down(X1, Y1);
    Move((X1 + X2) / 2, (Y1 + Y2) / 2);
    Move(X2, Y2);
    Up(X2, Y2);
  }
};

// After an edit of the text (tag 5) in which "typed" was typed: the deed's objects stand, and the
// text holds what was typed unless the deed removed it.
void CheckTypedText(TEditor& E, TDeed D) {
  EXPECT_EQ(E.AddedStanding(), AddedBy(D));
  const TZVVObjectRecord* r = E.Tagged1(5);
  ASSERT_EQ(r != nullptr, !Removes(D));
  if (r) {
    EXPECT_EQ(r->Text, std::u16string(u"typed"));
  }
}

}  // namespace

// Ending the edit of a text object started by F2 (with its own undo step): the typed text goes
// into the object when it stands, into no other object when it went, and the edit is over.
TEST(VectHandlers, DeactivateTextEditHandlerThatAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    TEditor e;
    const Integer text = e.SelectedTextWithUndo();
    e.PressF2();
    ASSERT_EQ(e.V->EditingObject, text);
    e.V->TextEdit()->SetText("typed");
    e.V->OnDeactivateTextEdit = [&](TObject*) { e.Act(c.Deed, text); };
    e.V->EndTextEdit();
    e.V->CancelInteraction();
    EXPECT_TRUE(e.Done);
    EXPECT_FALSE(e.V->IsTextEditing());
    EXPECT_FALSE(e.V->TextEdit()->Visible());
    ASSERT_NO_FATAL_FAILURE(CheckTypedText(e, c.Deed));
    for (Integer i = 0; i < e.V->ObjectsCount(); ++i) {
      const TZVVObjectRecord* o = e.V->GetObjectRecord(e.V->GetObjectHandleAt(i));
      if (o->Tag == kAddedTag) {
        ASSERT_FALSE(o->Text.has_value());
      }
    }
  }
}

// A handler of the start of the edit: the edit goes on with the object when it stands, and is
// over (with no OnTextEdit for it) when the object went.
TEST(VectHandlers, ActivateTextEditHandlerThatAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    TEditor e;
    const Integer text = e.Add(zvokText, 10, 10, 60, 30, 5);
    Integer textEvents = 0;
    e.V->OnActivateTextEdit = [&](TObject*) { e.Act(c.Deed, text); };
    e.V->OnTextEdit = [&](TObject*, Integer, TObject*) { ++textEvents; };
    e.V->StartTextEdit(text);
    EXPECT_EQ(e.V->IsTextEditing(), !Removes(c.Deed));
    EXPECT_EQ(textEvents, Removes(c.Deed) ? 0 : 1);
    e.V->TextEdit()->SetText("typed");
    e.V->CancelInteraction();
    EXPECT_FALSE(e.V->TextEdit()->Visible());
    ASSERT_NO_FATAL_FAILURE(CheckTypedText(e, c.Deed));
  }
}

// Removing a selected box (one of a group of two) while a handler of the selection's event or of
// the change events adds objects or removes it first: it goes, alone, and the added ones stand.
TEST(VectHandlers, RemovingAnObjectWhileAHandlerAddsOrRemovesObjects) {
  enum TEvent { SelectObject, BeforeChanged, Changed };
  for (TEvent event : {SelectObject, BeforeChanged, Changed})
    for (const TDeedCase& c : kDeeds) {
      SCOPED_TRACE(std::string(c.Name) + " in event " + std::to_string(event));
      TEditor e;
      const Integer other = e.Add(zvokBox, 40, 40, 60, 60, 6);
      const Integer box = e.Add(zvokBox, 10, 10, 30, 30, 5);
      e.V->GetObjectRecord(other)->Group = e.V->GetObjectRecord(box)->Group = 3;
      e.V->SelectVectorObject(box);
      ASSERT_EQ(e.V->SelectedObjectsCount(), 2);
      const auto act = [&](TObject*) { e.Act(c.Deed, box); };
      if (event == SelectObject) e.V->OnSelectObject = act;
      if (event == BeforeChanged) e.V->OnBeforeVectorialChanged = act;
      if (event == Changed) e.V->OnVectorialChanged = act;
      e.V->RemoveVectorObject(box);
      EXPECT_TRUE(e.Done);
      EXPECT_EQ(e.Tagged(5), 0);
      EXPECT_EQ(e.Tagged(6), 1);
      EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
      EXPECT_EQ(e.V->ObjectsCount(), 1 + e.AddedStanding());
      EXPECT_EQ(e.V->SelectedObjectsCount(), 0);
    }
}

// Moving a point of the selected polyline in miEditPolyline, with a handler of the announcement
// before the change: the point moves when the polyline stands.
TEST(VectHandlers, MovingAPolylinePointWhileAHandlerAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    TEditor e(TZVMouseInteractVt{miEditPolyline});
    const Integer p = e.AddPolyline(5);
    e.V->SelectVectorObject(p);
    e.H.Compose();
    e.V->OnBeforeVectorialChanged = [&](TObject*) { e.Act(c.Deed, p); };
    e.Drag(50, 50, 55, 45);
    e.H.Compose();
    EXPECT_TRUE(e.Done);
    EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
    const TZVVObjectRecord* r = e.Tagged1(5);
    ASSERT_EQ(r != nullptr, !Removes(c.Deed));
    if (r) {
      EXPECT_EQ(e.V->GetPolylinePoint(p, 2), (TPoint{55, 45}));
    }
  }
}

// A Ctrl-click that deletes a polyline point and a click that inserts one, with a handler of
// the announcement before the change.
TEST(VectHandlers, DeletingOrInsertingAPolylinePointWhileAHandlerAddsOrRemovesObjects) {
  for (const bool insert : {false, true})
    for (const TDeedCase& c : kDeeds) {
      SCOPED_TRACE(std::string(c.Name) + (insert ? ", insert" : ", delete"));
      TEditor e(TZVMouseInteractVt{miEditPolyline});
      const Integer p = e.AddPolyline(5);
      e.V->SelectVectorObject(p);
      e.H.Compose();
      e.V->OnBeforeVectorialChanged = [&](TObject*) { e.Act(c.Deed, p); };
      if (insert) e.Click(30, 10);
      else e.Click(50, 50, ssCtrl);
      EXPECT_TRUE(e.Done);
      EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
      const TZVVObjectRecord* r = e.Tagged1(5);
      ASSERT_EQ(r != nullptr, !Removes(c.Deed));
      if (r) {
        EXPECT_EQ(r->PolyCount(), insert ? 4 : 2);
      }
    }
}

// Dragging two selected boxes by a grip, with a handler of the move that adds objects or removes
// the other box: each box that stands moves (in the step the handler ran in, at least).
TEST(VectHandlers, MovingBoxesWhileAMoveHandlerAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    TEditor e(TZVMouseInteractVt{miObjectSelect});
    const Integer a = e.Add(zvokBox, 10, 10, 30, 30, 5);
    const Integer b = e.Add(zvokBox, 40, 40, 60, 60, 6);
    e.V->SelectVectorObject(a);
    e.V->SelectVectorObject(b);
    e.H.Compose();
    e.V->OnObjectMoveResize = [&](TObject*, Integer h, Integer, Integer&, Integer&) {
      if (h == a) e.Act(c.Deed, b);
    };
    e.Drag(20, 20, 25, 25);
    EXPECT_TRUE(e.Done);
    EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
    ASSERT_NE(e.Tagged1(5), nullptr);
    // A removal cancels the drag after the step it happened in.
    EXPECT_EQ(e.Tagged1(5)->Left, Removes(c.Deed) ? 12 : 15);
    EXPECT_EQ(e.Tagged1(6) != nullptr, !Removes(c.Deed));
    if (e.Tagged1(6)) {
      EXPECT_EQ(e.Tagged1(6)->Left, 45);
    }
  }
}

// A box placed by a drag and a finished angle, with handlers of the new object and of the
// selection: the new object is the one selected when it stands.
TEST(VectHandlers, PlacingObjectsWhileAHandlerAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    {
      TEditor e(TZVMouseInteractVt{miPutBox});
      e.V->OnNewObject = [&](TObject*, Integer h) { e.Act(c.Deed, h); };
      e.Drag(10, 10, 40, 30);
      EXPECT_TRUE(e.Done);
      EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
      EXPECT_EQ(e.V->ObjectsCount(), e.AddedStanding() + (Removes(c.Deed) ? 0 : 1));
      if (!Removes(c.Deed)) {
        ASSERT_EQ(e.V->SelectedObjectsCount(), 1);
        EXPECT_EQ(e.V->GetObjectRecord(e.V->GetSelectedHandle(0))->Kind, zvokBox);
        EXPECT_NE(e.V->GetObjectRecord(e.V->GetSelectedHandle(0))->Tag, kAddedTag);
      }
    }
    {
      // The angle's first click clears the selection: the handler acts on the angle being drawn.
      TEditor e(TZVMouseInteractVt{miPutAngle});
      e.V->OnSelectObject = [&](TObject*) { e.Act(c.Deed, e.V->DrawingAngle); };
      e.Click(10, 10);
      EXPECT_TRUE(e.Done);
      if (!Removes(c.Deed)) {
        e.Click(50, 10);
        e.Click(50, 50);
      }
      EXPECT_EQ(e.V->DrawingAngle, -1);
      EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
      EXPECT_EQ(e.V->ObjectsCount(), e.AddedStanding() + (Removes(c.Deed) ? 0 : 1));
      if (!Removes(c.Deed)) {
        ASSERT_EQ(e.V->SelectedObjectsCount(), 1);
        EXPECT_EQ(e.V->GetObjectRecord(e.V->GetSelectedHandle(0))->Kind, zvokAngle);
      }
    }
  }
}

// A box placed by a drag whose announcement's handler removes another object (the removal ends
// the interaction): the box is placed as dragged, of its kind, not an object of no kind.
TEST(VectHandlers, APlacementWhoseAnnouncementRemovesAnotherObjectKeepsItsKind) {
  TEditor e(TZVMouseInteractVt{miPutBox});
  const Integer other = e.V->AddObjectFromRecord(MakeObject(zvokEllipse, 60, 60, 90, 90, 0));
  e.V->OnBeforeVectorialChanged = [&](TObject*) { e.Act(TDeed::RemoveIt, other); };
  e.Drag(10, 10, 40, 30);
  ASSERT_TRUE(e.Done);
  ASSERT_EQ(e.V->ObjectsCount(), 1);
  const TZVVObjectRecord* r = std::as_const(*e.V).GetObjectRecord(e.V->GetObjectHandleAt(0));
  EXPECT_EQ(r->Kind, zvokBox);
  EXPECT_EQ((TRect{r->Left, r->Top, r->Right, r->Bottom}), (TRect{10, 10, 40, 30}));
}

// A handler of the drawing of an object (or of a ruler label's measure) that adds objects or
// removes the one being drawn: the pass ends, and the next one draws what stands.
TEST(VectHandlers, DrawingWhileADrawHandlerAddsOrRemovesObjects) {
  enum TEvent { BeforeDraw, AfterDraw, PresentMeasure };
  for (TEvent event : {BeforeDraw, AfterDraw, PresentMeasure})
    for (const bool antialias : {false, true})
      for (const TDeedCase& c : kDeeds) {
        SCOPED_TRACE(std::string(c.Name) + (antialias ? ", supersampled" : "") + ", event " + std::to_string(event));
        TEditor e;
        e.V->SetAntialiasDrawing(antialias);
        // A ruler along y = 20 for the measure's event, else a red box; and a red box that stays.
        const Integer it =
            event == PresentMeasure ? e.Add(zvokRuler, 10, 20, 90, 20, 5) : e.Add(zvokBox, 10, 10, 30, 30, 5);
        e.Add(zvokBox, 40, 40, 60, 60, 6);
        const auto act = [&](Integer h) {
          if (h == it) e.Act(c.Deed, it);
        };
        if (event == BeforeDraw)
          e.V->OnBeforeDrawObject = [&](TObject*, Integer h, TZVBitmap*, TZVCanvas*, TRect, bool, bool&) { act(h); };
        if (event == AfterDraw)
          e.V->OnAfterDrawObject = [&](TObject*, Integer h, TZVBitmap*, TZVCanvas*, TRect, bool, bool&) { act(h); };
        if (event == PresentMeasure)
          e.V->OnPresentMeasure = [&](TObject*, std::u16string&, double, TZVVValueType) { act(it); };
        e.H.Compose();
        EXPECT_TRUE(e.Done);
        e.V->OnBeforeDrawObject = e.V->OnAfterDrawObject = nullptr;
        e.V->OnPresentMeasure = nullptr;
        TZVBitmap* b = e.H.Compose();
        const TColor drawn = event == PresentMeasure ? TColor(0) : TColor(clRed);
        const TPoint at = event == PresentMeasure ? TPoint{12, 20} : TPoint{20, 20};
        EXPECT_EQ(PixelAt(b, at.X, at.Y), Removes(c.Deed) ? TColor(0xFFFFFF) : drawn);
        EXPECT_EQ(PixelAt(b, 50, 50), TColor(clRed));
        EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
        if (!Removes(c.Deed)) {
          const TZVVObjectRecord* r = e.Tagged1(5);
          ASSERT_NE(r, nullptr);
          // What a pass changes for a while (colours, transparency) is back in the record.
          EXPECT_EQ(r->Color, TColor(0));
          EXPECT_EQ(r->Transparency, 255);
        }
      }
}

// Stamping the selected objects into the image while a drawing handler removes the one still to
// come: what stands is stamped, and the stamping ends cleanly.
TEST(VectHandlers, StampingTheSelectionWhileADrawHandlerRemovesAnObject) {
  TEditor e;
  const Integer a = e.Add(zvokBox, 10, 10, 30, 30, 5);
  const Integer b = e.Add(zvokBox, 40, 40, 60, 60, 6);
  e.V->SelectVectorObject(a);
  e.V->SelectVectorObject(b);
  e.V->OnBeforeDrawObject = [&](TObject*, Integer h, TZVBitmap*, TZVCanvas*, TRect, bool, bool&) {
    if (h == a) e.Act(TDeed::RemoveIt, b);
  };
  e.V->StampObjects(hobjAllSelected, false, true);
  EXPECT_TRUE(e.Done);
  EXPECT_EQ(PixelAt(e.V->ImageBitmap(), 20, 20), TColor(clRed));
  EXPECT_EQ(PixelAt(e.V->ImageBitmap(), 50, 50), TColor(0xFFFFFF));
  EXPECT_EQ(e.Tagged(6), 0);
}

// Selecting with the mouse while a handler of the user events (or of the double-click) removes
// the clicked object or adds objects: the object is selected (and edited, for a double-click on
// a text) while it stands.
TEST(VectHandlers, SelectingWithTheMouseWhileAHandlerAddsOrRemovesObjects) {
  enum TEvent { UserDeselect, DoubleClick };
  for (TEvent event : {UserDeselect, DoubleClick})
    for (const TDeedCase& c : kDeeds) {
      SCOPED_TRACE(std::string(c.Name) + ", event " + std::to_string(event));
      TEditor e(TZVMouseInteractVt{miObjectSelect});
      const Integer other = e.Add(zvokBox, 60, 60, 80, 80, 6);
      const Integer text = e.Add(zvokText, 10, 10, 40, 30, 5);
      e.V->SelectVectorObject(other);
      e.H.Compose();
      if (event == UserDeselect) e.V->OnUserDeselectObject = [&](TObject*, Integer) { e.Act(c.Deed, text); };
      if (event == DoubleClick) e.V->OnObjectDblClick = [&](TObject*, Integer) { e.Act(c.Deed, text); };
      e.Click(20, 20);
      if (event == DoubleClick) {
        InjectMouse(e.V, WM_LBUTTONDBLCLK, TShiftState(ssLeft) | ssDouble, 20, 20);
        e.Up(20, 20, TShiftState(ssDouble));
      }
      EXPECT_TRUE(e.Done);
      EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
      EXPECT_EQ(e.Standing(text) && e.Tagged1(5) != nullptr, !Removes(c.Deed));
      if (Removes(c.Deed)) {
        EXPECT_EQ(e.V->SelectedObjectsCount(), 0);
        EXPECT_FALSE(e.V->IsTextEditing());
      } else {
        ASSERT_EQ(e.V->SelectedObjectsCount(), 1);
        EXPECT_EQ(e.V->GetSelectedHandle(0), text);
        EXPECT_EQ(e.V->IsTextEditing(), event == DoubleClick);
      }
      e.V->CancelInteraction();
    }
}

// F2 on a selected text whose undo snapshot's event (OnSaveUndo) runs a handler that adds
// objects or removes the text (and puts a new text in its slot): the edit starts on the text
// while it stands, and never on an object that was not selected.
TEST(VectHandlers, F2WhileTheSnapshotsHandlerAddsOrRemovesObjects) {
  for (const TDeedCase& c : kDeeds) {
    SCOPED_TRACE(c.Name);
    TEditor e;
    const Integer text = e.SelectedTextWithUndo();
    e.V->SetOnSaveUndo([&](TObject*, TZVUndoSource) {
      if (e.Done) return;
      e.Act(c.Deed, text);
      if (Removes(c.Deed)) e.Add(zvokText, 10, 40, 60, 60, 8);
    });
    e.PressF2();
    EXPECT_TRUE(e.Done);
    EXPECT_EQ(e.V->IsTextEditing(), !Removes(c.Deed));
    if (e.V->IsTextEditing()) {
      EXPECT_EQ(e.V->GetObjectRecord(e.V->EditingObject)->Tag, 5);
    }
    e.V->CancelInteraction();
    EXPECT_EQ(e.AddedStanding(), AddedBy(c.Deed));
  }
}

}  // namespace zvt_vect_handlers_test
