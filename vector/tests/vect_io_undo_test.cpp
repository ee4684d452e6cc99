// Objects files through the input/output component, object undo, and objects tied to layers.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <utility>
#include "Controls.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "vect_test_support.h"
#include "zvformatdetect.h"
#include "zvsyshelpers.h"

namespace zvt_vect_io_undo_test {

using namespace vecttest;

namespace {
std::unique_ptr<TMemoryStream> Saved(TRadudizVect& V, bool WithLayers) {
  auto s = std::make_unique<TMemoryStream>();
  WithLayers ? V.SaveLayersAndObjectsToStream(s.get(), -1) : V.SaveObjectsToStream(s.get(), hobjAll);
  s->SetPosition(0);
  return s;
}
}  // namespace

// Id 25 into an attached editor: its objects, on a white canvas of their extent with alpha 0.
// Without one, a temporary editor stamps them into the working bitmap.
TEST(VectIO, ObjectsFilesLoadIntoTheEditorOrIntoTheImage) {
  TRadudizVect source(nullptr);
  source.AddObjectFromRecord(MakeObject(zvokBox, 2, 2, 11, 7, clBlack, clRed));
  auto s = Saved(source, false);
  THostedVect h(40, 30, 5, 5);
  TRadudizIO* io = h.View->GetIOComponent();
  ASSERT_TRUE(io->LoadFromStream(s.get(), zvfDUZ));
  ASSERT_EQ(h.View->ObjectsCount(), 1);
  TZVBitmap* image = h.View->ImageBitmap();
  EXPECT_EQ(image->Width(), 12);
  EXPECT_EQ(image->Height(), 8);
  EXPECT_EQ(PixelAt(image, 5, 5), TColor(0xFFFFFF));
  EXPECT_EQ(image->GetAlphaChannel()->GetPixel8(5, 5), 0);

  TZVBitmap plain;
  TRadudizIO alone(nullptr);
  alone.AttachBitmap(&plain);
  s->SetPosition(0);
  ASSERT_TRUE(alone.LoadFromStream(s.get(), zvfDUZ));
  EXPECT_EQ(plain.Width(), 12);
  EXPECT_EQ(PixelAt(&plain, 5, 5), TColor(clRed));
  EXPECT_LT(PixelAt(&plain, 6, 2) & 0xFF, 0x40);  // the frame, antialiased
  // A stream that is no objects stream fails with a reason.
  TMemoryStream junk;
  junk.WriteBuffer("nothing here", 12);
  junk.SetPosition(0);
  EXPECT_FALSE(alone.LoadVectorStream(&junk, zvfDUZ));
  EXPECT_FALSE(alone.LastError().empty());
}

TEST(VectIO, ContainersAndTheRegistrysContentTests) {
  THostedVect src(40, 30, 20, 10);
  TZVBitmap layer(4, 4, zv24RGB);
  layer.Fill(0x00FF00);
  src.View->AppendLayer(zvlkImage, 12, 2, 4, 4, &layer, true, false, true, false);
  src.View->AddObjectFromRecord(MakeObject(zvokBox, 1, 1, 5, 5, clBlack, clBlue));
  auto all = Saved(*src.View, true), duz = Saved(*src.View, false);
  EXPECT_EQ(DetectStreamFormat(all.get()), zvfALL);
  EXPECT_EQ(DetectStreamFormat(duz.get()), zvfDUZ);
  TZVBitmap plain;
  TRadudizIO alone(nullptr);
  alone.AttachBitmap(&plain);
  all->SetPosition(0);
  ASSERT_TRUE(alone.LoadFromStream(all.get(), zvfALL));
  EXPECT_EQ(PixelAt(&plain, 13, 3), TColor(0x00FF00));
  EXPECT_EQ(PixelAt(&plain, 3, 3), TColor(clBlue));
  THostedVect dst(40, 30, 5, 5);
  all->SetPosition(0);
  ASSERT_TRUE(dst.View->GetIOComponent()->LoadFromStream(all.get(), zvfALL));
  EXPECT_EQ(dst.View->GetLayerCount(), 2);
  EXPECT_EQ(dst.View->ObjectsCount(), 1);
}

TEST(VectUndo, SnapshotsBeforeRemovalWithinTheLimit) {
  TRadudizVect v(nullptr);
  Integer fired = 0;
  v.SetOnSaveUndo([&](TObject*, TZVUndoSource S) { fired += S == zvuObject; });
  const Integer a = v.AddObjectFromRecord(MakeObject(zvokBox, 0, 0, 5, 5, clRed));
  const Integer b = v.AddObjectFromRecord(MakeObject(zvokEllipse, 0, 0, 5, 5, clRed));
  v.ObjAutoUndo = true;
  v.RemoveVectorObject(a);
  v.RemoveVectorObject(b);
  // Limit 1: one snapshot, the state before the second removal.
  EXPECT_EQ(v.ObjectsUndoCount(), 1);
  EXPECT_EQ(fired, 2);
  ASSERT_TRUE(v.RestoreLastObjectsUndo());
  ASSERT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.GetObjectRecord(0)->Kind, zvokEllipse);
  v.ObjUndoLimit = 0;
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjectsUndoCount(), 0);
  EXPECT_EQ(fired, 2);
  // In the shared mode the processing component stores and restores the objects.
  THostedVect h(20, 20, 10, 10);
  h.View->AddObjectFromRecord(MakeObject(zvokBox, 0, 0, 5, 5, clRed));
  h.View->ObjAutoUndo = true;
  h.View->ObjUndoMode = zvumShared;
  h.View->RemoveVectorObject(0);
  EXPECT_EQ(h.View->ObjectsCount(), 0);
  h.View->GetProcComponent()->Undo(false);
  EXPECT_EQ(h.View->ObjectsCount(), 1);
}

// At the limit of 1, in either store: a box drawn (a step), then dragged by its outline and Ctrl+Z
// pressed with the button held, the drag let go where it began: the undo took back the drag so
// far, and the box's own step still undoes next.
TEST(VectUndo, AnUndoInTheMiddleOfADragLeavesTheStepBeforeItAtTheLimitOfOne) {
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(mode == zvumShared ? "shared store" : "own list");
    THostedVect h(200, 150, 160, 120);
    TRadudizVect& v = *h.View;
    TRadudizProc* proc = v.GetProcComponent();
    v.ObjAutoUndo = true;
    v.ObjUndoMode = mode;
    v.ObjUndoLimit = 1;
    proc->SetUndoLimit(1);
    const auto undo = [&] { return mode == zvumShared ? (proc->CanUndo() && (proc->Undo(true), true)) : v.RestoreLastObjectsUndo(); };
    const auto box = [&] {
      const TZVVObjectRecord* r = v.GetObjectRecord(v.GetObjectHandleAt(0));
      return TPoint{r->Left, r->Top};
    };
    v.SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    InjectMouse(&v, WM_LBUTTONDOWN, TShiftState{ssLeft}, 20, 20);
    InjectMouse(&v, WM_MOUSEMOVE, TShiftState{ssLeft}, 60, 60);
    InjectMouse(&v, WM_LBUTTONUP, TShiftState{}, 60, 60);
    ASSERT_EQ(v.ObjectsCount(), 1);
    const TPoint drawn = box();
    v.SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    InjectMouse(&v, WM_LBUTTONDOWN, TShiftState{ssLeft}, 20, 40);
    InjectMouse(&v, WM_MOUSEMOVE, TShiftState{ssLeft}, 50, 60);
    ASSERT_NE(box(), drawn);
    EXPECT_TRUE(undo());
    EXPECT_EQ(box(), drawn);
    InjectMouse(&v, WM_MOUSEMOVE, TShiftState{ssLeft}, 20, 40);
    InjectMouse(&v, WM_LBUTTONUP, TShiftState{}, 20, 40);
    EXPECT_TRUE(undo());
    EXPECT_EQ(v.ObjectsCount(), 0);
  }
}

TEST(VectLayers, RemovingALayerTakesItsObjectsAndKeepsTheOthersOnTheirs) {
  THostedVect h(40, 30, 20, 10);
  TZVBitmap b(4, 4, zv24RGB);
  for (int i = 0; i < 3; ++i) h.View->AppendLayer(zvlkImage, 0, 0, 4, 4, &b, true, false, true, false);
  for (Integer layer : {1, 2, 3, 2}) {
    TZVVObjectRecord r = MakeObject(zvokBox, 0, 0, 5, 5, clRed);
    r.LayerIndex = layer;
    h.View->AddObjectFromRecord(r);
  }
  h.View->RemoveLayer(2);
  ASSERT_EQ(h.View->GetLayerCount(), 3);
  ASSERT_EQ(h.View->ObjectsCount(), 2);
  EXPECT_EQ(h.View->GetObjectRecord(h.View->GetObjectHandleAt(0))->LayerIndex, 1);
  EXPECT_EQ(h.View->GetObjectRecord(h.View->GetObjectHandleAt(1))->LayerIndex, 2);
}

namespace {
// The layers (identity and box) and the objects (box and layer), in order.
std::string LayersAndObjects(TRadudizVect& V) {
  std::string s = "layers";
  for (Integer i = 0; i < V.GetLayerCount(); ++i) {
    const TZVLayer* l = V.GetLayer(i);
    s += " [" + GUIDToHexText(l->GUID(), '{', "", '}') + " " + std::to_string(l->PosX()) + "," +
         std::to_string(l->PosY()) + " " + std::to_string(l->Width()) + "x" + std::to_string(l->Height()) + "]";
  }
  s += " objects";
  for (Integer i = 0; i < V.ObjectsCount(); ++i) {
    const TZVVObjectRecord* r = std::as_const(V).GetObjectRecord(V.GetObjectHandleAt(i));
    s += " [L" + std::to_string(r->LayerIndex) + " " + std::to_string(r->Left) + "," + std::to_string(r->Top) + "]";
  }
  return s;
}
}  // namespace

// Every way of removing a layer (from code, Delete, Ctrl+X, RemoveSelectedLayers, and Delete for
// both upper layers selected with Ctrl+A) takes the objects of the layers it removes and leaves
// the others on their layers, and is one step: one undo gives back the layers and every object
// where they were, in either store, at limits 1 and 10.
TEST(VectLayers, EveryWayOfRemovingALayerTakesItsObjectsAndOneUndoBringsBothBack) {
  enum TWay { kCode, kDelete, kCtrlX, kSelected, kAllThenDelete };
  const struct {
    TWay Way;
    const char* Name;
    const char* Left;  // the objects after the removal
  } ways[] = {{kCode, "RemoveLayer", " objects [L0 5,10] [L1 10,10]"},
              {kDelete, "Delete", " objects [L0 5,10] [L1 10,10]"},
              {kCtrlX, "Ctrl+X", " objects [L0 5,10] [L1 10,10]"},
              {kSelected, "RemoveSelectedLayers", " objects [L0 5,10] [L1 10,10]"},
              {kAllThenDelete, "Ctrl+A, Delete", " objects [L0 5,10]"}};
  const auto key = [](TRadudizVect& V, Word Key, TShiftState Shift) {
    InjectKey(&V, Key, Shift, true);
    InjectKey(&V, Key, Shift, false);
  };
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared})
    for (const Integer limit : {1, 10})
      for (const auto& way : ways) {
        SCOPED_TRACE(std::string(mode == zvumShared ? "shared store" : "own list") + ", limit " +
                     std::to_string(limit) + ", " + way.Name);
        THostedVect h(200, 150, 160, 120);
        TRadudizVect& v = *h.View;
        TRadudizProc* proc = v.GetProcComponent();
        ASSERT_TRUE(v.ObjectsOnLayers);
        v.ObjAutoUndo = true;
        v.ObjUndoMode = mode;
        v.ObjUndoLimit = limit;
        proc->SetUndoLimit(limit);
        TZVBitmap pic(40, 30, zv24RGB);
        pic.Fill(0x00FF00);
        v.AppendLayer(zvlkImage, 20, 30, 40, 30, &pic, true, false, true, false);
        v.AppendLayer(zvlkImage, 70, 40, 40, 30, &pic, true, false, true, false);
        for (const TPoint at : {TPoint{0, 5}, TPoint{1, 5}, TPoint{1, 35}, TPoint{2, 10}}) {
          TZVVObjectRecord r = MakeObject(zvokBox, at.Y, 10, at.Y + 8, 18, clRed);
          r.LayerIndex = at.X;
          v.AddObjectFromRecord(r);
        }
        v.ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
        const std::string start = LayersAndObjects(v);
        const std::string above = GUIDToHexText(v.GetLayer(2)->GUID(), '{', "", '}');
        switch (way.Way) {
          case kCode: v.RemoveLayer(1); break;
          case kDelete: key(v, VK_DELETE, {}); break;
          case kCtrlX: key(v, 'X', TShiftState(ssCtrl)); break;
          case kSelected: v.RemoveSelectedLayers(false); break;
          case kAllThenDelete:
            key(v, 'A', TShiftState(ssCtrl));
            key(v, VK_DELETE, {});
            break;
        }
        const std::string removed = LayersAndObjects(v);
        EXPECT_EQ(removed.substr(removed.find(" objects")), way.Left);
        if (way.Way != kAllThenDelete) {
          ASSERT_EQ(v.GetLayerCount(), 2);
          EXPECT_EQ(GUIDToHexText(v.GetLayer(1)->GUID(), '{', "", '}'), above);
        }
        if (mode == zvumShared) proc->Undo(true);
        else EXPECT_TRUE(v.RestoreLastObjectsUndo());
        EXPECT_EQ(LayersAndObjects(v), start);
      }
}

TEST(VectLayers, AssignCopiesObjectsPicturesAndTheMeasureScale) {
  TRadudizVect a(nullptr), b(nullptr);
  TZVBitmap pic(3, 3, zv24RGB);
  pic.Fill(0x123456);
  const Integer h = a.AddObjectFromRecord(MakeObject(zvokBitmap, 0, 0, 5, 5, clRed));
  a.SetObjectBitmap(h, &pic);
  a.SetMeasureScale(2.5);
  b.Assign(&a);
  ASSERT_EQ(b.ObjectsCount(), 1);
  EXPECT_EQ(b.MeasureScale(), 2.5);
  TZVBitmap* copy = b.GetObjectBitmap(b.GetObjectRecord(0)->BitmapIndex);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, a.GetObjectBitmap(a.GetObjectRecord(h)->BitmapIndex));
  EXPECT_EQ(PixelAt(copy, 1, 1), TColor(0x123456));
  b.Assign(nullptr);
  EXPECT_EQ(b.ObjectsCount(), 0);
}

// Measured lengths take the measure scale; pixels count 1 whatever the resolution.
TEST(VectMeasure, UnitFactorsTakeTheMeasureScale) {
  TRadudizVect v(nullptr);
  double fx = 0, fy = 0;
  v.GetUnitFactors(fx, fy, zvuPixels);
  EXPECT_EQ(fx, 1.0);
  EXPECT_DOUBLE_EQ(v.RulerLength(0, 0, 30, 40, zvuPixels), 50.0);
  v.SetMeasureScale(2);
  v.GetUnitFactors(fx, fy, zvuPixels);
  EXPECT_EQ(fy, 2.0);
  EXPECT_DOUBLE_EQ(v.RulerLength(30, 40, 0, 0, zvuPixels), 100.0);
  EXPECT_EQ(v.MeasureScaleX(), 2.0);
  v.SetMUnit(zvuInches);
  EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->RulerUnit, zvuInches);
}

TEST(VectMeasure, SelectionAreaAndLength) {
  THostedVect h(100, 100, 100, 100);
  for (TPoint p : {TPoint{10, 10}, TPoint{20, 10}, TPoint{10, 20}}) h.View->AddSelectionPoint(p.X, p.Y);
  EXPECT_DOUBLE_EQ(h.View->MeasureSelectionArea(), 50.0);
  EXPECT_NEAR(h.View->MeasureSelectionLength(), 20 + std::sqrt(200.0), 1e-9);
  const TPoint cursor{10, 40};
  EXPECT_NEAR(h.View->MeasureSelectionLength(true, &cursor), 10 + std::sqrt(200.0) + 20, 1e-9);
}

}  // namespace zvt_vect_io_undo_test
