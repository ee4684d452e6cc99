// Objects files through the input/output component, object undo, and objects tied to layers.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include "Controls.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "vect_test_support.h"
#include "zvformatdetect.h"
#include "zvpixeltools.h"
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

namespace {
// An editor as an application keeps it: objects on layers, object undo in the store given, the
// picture's store at the same limit; Delete removes the selected objects and Ctrl+Z undoes in the
// store of the objects, as the application's OnKeyDown does before the view's layer keys.
struct TApp {
  THostedVect H;
  TRadudizVect& V;
  TRadudizProc* Proc;
  TApp(TZVVUndoMode Mode, Integer Limit, Integer W = 200, Integer Ht = 150)
      : H(320, 240, W, Ht), V(*H.View), Proc(H.View->GetProcComponent()) {
    V.ObjectsOnLayers = true;
    V.ObjAutoUndo = true;
    V.ObjUndoMode = Mode;
    V.ObjUndoLimit = Limit;
    Proc->SetUndoLimit(Limit);
    V.OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      if (Key == 'Z' && Shift.Contains(ssCtrl)) Undo();
      else if (Key == VK_DELETE) V.RemoveVectorObject(hobjAllSelected);
    };
  }
  bool Undo() {
    if (V.ObjUndoMode == zvumSeparated) return V.RestoreLastObjectsUndo();
    if (!Proc->CanUndo()) return false;
    Proc->Undo(true);
    return true;
  }
  void Key(Word K, TShiftState S = {}) {
    InjectKey(&V, K, S, true);
    InjectKey(&V, K, S, false);
  }
  // A drag between picture pixels in the mode given (none: the mode as it is).
  void Drag(std::optional<TZVMouseInteractVtItem> Mode, TPoint From, TPoint To) {
    if (Mode) V.SetMouseInteractVt(TZVMouseInteractVt{*Mode});
    const Integer x1 = V.BitmapToClientX(From.X), y1 = V.BitmapToClientY(From.Y);
    const Integer x2 = V.BitmapToClientX(To.X), y2 = V.BitmapToClientY(To.Y);
    InjectMouse(&V, WM_LBUTTONDOWN, TShiftState{ssLeft}, x1, y1);
    InjectMouse(&V, WM_MOUSEMOVE, TShiftState{ssLeft}, (x1 + x2) / 2, (y1 + y2) / 2);
    InjectMouse(&V, WM_MOUSEMOVE, TShiftState{ssLeft}, x2, y2);
    InjectMouse(&V, WM_LBUTTONUP, TShiftState{}, x2, y2);
  }
  void AddLayer(Integer X, Integer Y, Integer W, Integer Ht, TColor C) {
    TZVBitmap pic(W, Ht, zv24RGB);
    pic.Fill(double(C));
    V.AppendLayer(zvlkImage, X, Y, W, Ht, &pic, true, false, true, false);
  }
  Integer AddBox(Integer Layer, Integer L, Integer T, Integer R, Integer B, TColor C) {
    TZVVObjectRecord r = MakeObject(zvokBox, L, T, R, B, clBlack, C);
    r.LayerIndex = Layer;
    return V.AddObjectFromRecord(r);
  }
};

// A layer's size and a hash of its pixels.
std::string PixelsOf(TZVLayer* L) {
  TZVBitmap* b = L->GetBitmap();
  std::string s;
  for (Integer y = 0; y < b->Height(); ++y) s.append(reinterpret_cast<const char*>(b->constScanLine(y)), size_t(b->RowLen()));
  return std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + " " + std::to_string(std::hash<std::string>{}(s));
}

// Every object bound to a layer of the stack.
bool AllBound(TRadudizVect& V) {
  for (Integer i = 0; i < V.ObjectsCount(); ++i) {
    const Integer layer = std::as_const(V).GetObjectRecord(V.GetObjectHandleAt(i))->LayerIndex;
    if (layer < 0 || layer >= V.GetLayerCount()) return false;
  }
  return true;
}
}  // namespace

// A layer with a box bound to it is removed by Delete, then the picture (layer 0) is worked on: a
// black brush stroke, a flip (each a step of the picture's store) or another picture opened. In
// the own list one undo puts back the very layer taken out, at its place, with its box, and leaves
// the picture as that work left it; in the shared store one undo takes back the work that kept a
// step, and the layers and objects stay as they are.
TEST(VectLayers, UndoingARemovalPutsBackItsLayersAndLeavesThePictureAsTheWorkSinceLeftIt) {
  enum TWork { kStroke, kFlip, kOpen };
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared})
    for (const Integer limit : {1, 10})
      for (const TWork work : {kStroke, kFlip, kOpen}) {
        SCOPED_TRACE(std::string(mode == zvumShared ? "shared store" : "own list") + ", limit " +
                     std::to_string(limit) + ", work " + std::to_string(int(work)));
        TApp a(mode, limit);
        TRadudizVect& v = a.V;
        // A picture that a flip changes.
        TZVBitmap* picture = v.ImageBitmap();
        picture->FillRect(0, 0, 59, picture->Height() - 1, double(clRed));
        a.AddLayer(100, 40, 40, 30, 0x00FF00);
        a.AddBox(1, 5, 5, 20, 20, clRed);
        a.Drag(miPutBox, {70, 100}, {90, 120});
        ASSERT_EQ(v.ObjectsCount(), 2);
        const std::string start = LayersAndObjects(v);
        const TZVLayer* layer = v.GetLayer(1);
        const std::string identity = GUIDToHexText(layer->GUID(), '{', "", '}');
        v.ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
        v.DeselectAllVectorObjects();
        a.Key(VK_DELETE);
        ASSERT_EQ(v.GetLayerCount(), 1);
        ASSERT_EQ(v.GetCurrentLayerIndex(), 0);
        const std::string removed = LayersAndObjects(v), before = PixelsOf(v.GetLayer(0));
        switch (work) {
          case kStroke:
            v.SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
            v.BrushTool()->BrushColor = clBlack;
            a.Drag(std::nullopt, {150, 20}, {180, 60});
            v.SetMouseInteractGeneral(TZVMouseInteract{});
            break;
          case kFlip: a.Proc->Flip(zvfdHorizontal); break;
          case kOpen: ASSERT_TRUE(OpenPicture(&v, 50, 40, 0x0000FF)); break;
        }
        const std::string after = PixelsOf(v.GetLayer(0));
        ASSERT_NE(after, before);
        ASSERT_TRUE(a.Undo());
        if (mode == zvumSeparated) {
          EXPECT_EQ(LayersAndObjects(v).substr(LayersAndObjects(v).find(" objects")), start.substr(start.find(" objects")));
          ASSERT_EQ(v.GetLayerCount(), 2);
          EXPECT_EQ(v.GetLayer(1), layer);
          EXPECT_EQ(GUIDToHexText(v.GetLayer(1)->GUID(), '{', "", '}'), identity);
          EXPECT_EQ(PixelsOf(v.GetLayer(0)), after);
        } else if (work != kOpen) {
          EXPECT_EQ(LayersAndObjects(v), removed);
          EXPECT_EQ(PixelsOf(v.GetLayer(0)), before);
        }
      }
}

// Own list: every layer removed at once, which also clears the picture (layer 0) where it stands.
// Undone at once, the layers, their box and the picture come back; undone after another picture
// was opened, the layers and the box come back and the picture stays the one opened. A layer
// copied, removed and its copy pasted: the undo does not bring the layer back beside its copy.
TEST(VectLayers, UndoingARemovalLeavesWhatWasWorkedOnSinceAndPutsBackNoLayerTwice) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "a picture opened since" : "undone at once");
    TApp a(zvumSeparated, 10);
    TRadudizVect& v = a.V;
    v.ImageBitmap()->FillRect(0, 0, 59, v.ImageBitmap()->Height() - 1, double(clRed));
    a.AddLayer(100, 40, 40, 30, 0x00FF00);
    a.AddBox(1, 5, 5, 20, 20, clRed);
    const std::string start = LayersAndObjects(v), picture = PixelsOf(v.GetLayer(0));
    v.RemoveLayer(-1);
    ASSERT_EQ(v.GetLayerCount(), 1);
    ASSERT_NE(PixelsOf(v.GetLayer(0)), picture);
    std::string now = PixelsOf(v.GetLayer(0));
    if (opened) {
      ASSERT_TRUE(OpenPicture(&v, 50, 40, 0x0000FF));
      now = PixelsOf(v.GetLayer(0));
    }
    ASSERT_TRUE(a.Undo());
    ASSERT_EQ(v.GetLayerCount(), 2);
    EXPECT_EQ(v.ObjectsCount(), 1);
    EXPECT_EQ(PixelsOf(v.GetLayer(0)), opened ? now : picture);
    if (!opened) {
      EXPECT_EQ(LayersAndObjects(v), start);
    }
  }
  TApp a(zvumSeparated, 10);
  TRadudizVect& v = a.V;
  a.AddLayer(100, 40, 40, 30, 0x00FF00);
  v.ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
  a.Key('C', TShiftState(ssCtrl));
  a.Key(VK_DELETE);
  ASSERT_EQ(v.GetLayerCount(), 1);
  a.Key('V', TShiftState(ssCtrl));
  ASSERT_EQ(v.GetLayerCount(), 2);
  EXPECT_TRUE(a.Undo());
  ASSERT_EQ(v.GetLayerCount(), 2);
  EXPECT_FALSE(GUIDsEqual(v.GetLayer(0)->GUID(), v.GetLayer(1)->GUID()));
}

// The picture current under an image layer, in either store at limits 1 and 10: box A drawn and
// deleted (the picture stays), then Delete with nothing selected removes the picture (the layer
// above becomes layer 0), and the next undo brings the picture back where it was; so too with no
// object ever drawn.
TEST(VectLayers, DeleteWithNothingSelectedRemovesThePictureThatTheNextUndoBringsBack) {
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared})
    for (const Integer limit : {1, 10})
      for (const bool drawn : {true, false}) {
        SCOPED_TRACE(std::string(mode == zvumShared ? "shared store" : "own list") + ", limit " +
                     std::to_string(limit) + (drawn ? ", box A drawn" : ", no object"));
        TApp a(mode, limit, 190, 215);
        TRadudizVect& v = a.V;
        TZVBitmap layer(120, 80, zv24RGB);
        layer.Fill(0x00FF00);
        v.AppendLayer(zvlkImage, 30, 40, 120, 80, &layer, true, false, true, false);
        ASSERT_EQ(v.GetCurrentLayerIndex(), 0);
        if (drawn) {
          a.Drag(miPutBox, {20, 150}, {60, 190});
          ASSERT_EQ(v.SelectedObjectsCount(), 1);
          a.Key(VK_DELETE);
          ASSERT_EQ(v.ObjectsCount(), 0);
          ASSERT_EQ(v.GetLayerCount(), 2);
        }
        const std::string start = LayersAndObjects(v), picture = PixelsOf(v.GetLayer(0));
        a.Key(VK_DELETE);
        ASSERT_EQ(v.GetLayerCount(), 1);
        ASSERT_EQ(v.GetLayer(0)->Width(), 120);
        EXPECT_TRUE(a.Undo());
        EXPECT_EQ(LayersAndObjects(v), start);
        EXPECT_EQ(PixelsOf(v.GetLayer(0)), picture);
      }
}

// The template is bound to a layer as the objects are: it follows its layer when a layer below
// goes, so the boxes drawn next are on that layer and drawn; when its own layer goes it goes to the
// picture (layer 0), and the own list's undo of that removal gives it its layer back.
TEST(VectLayers, TheTemplateFollowsItsLayerAndGoesToThePictureWhenItsLayerGoes) {
  TApp a(zvumSeparated, 10);
  TRadudizVect& v = a.V;
  a.AddLayer(10, 10, 50, 40, 0x00FF00);
  a.AddLayer(90, 60, 80, 60, 0xFFFF00);
  v.GetObjectRecord(hobjTemplate)->LayerIndex = 2;
  v.GetObjectRecord(hobjTemplate)->PenWidth = 3;
  a.Drag(miPutBox, {100, 70}, {120, 90});
  v.ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
  v.DeselectAllVectorObjects();
  a.Key(VK_DELETE);
  ASSERT_EQ(v.GetLayerCount(), 2);
  EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->LayerIndex, 1);
  a.Drag(miPutBox, {130, 80}, {160, 110});
  ASSERT_EQ(v.ObjectsCount(), 2);
  const Integer b = v.GetObjectHandleAt(1);
  EXPECT_EQ(std::as_const(v).GetObjectRecord(b)->LayerIndex, 1);
  // Drawn, and found by a click on its edge.
  v.DeselectAllVectorObjects();
  EXPECT_EQ(CountColour(a.H.Compose(), TRect{v.BitmapToClientX(145), v.BitmapToClientY(80),
                                             v.BitmapToClientX(145), v.BitmapToClientY(80)}, clBlack), 1);
  v.SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  InjectMouse(&v, WM_LBUTTONDOWN, TShiftState{ssLeft}, v.BitmapToClientX(130), v.BitmapToClientY(95));
  InjectMouse(&v, WM_LBUTTONUP, TShiftState{}, v.BitmapToClientX(130), v.BitmapToClientY(95));
  ASSERT_EQ(v.SelectedObjectsCount(), 1);
  EXPECT_EQ(v.GetSelectedHandle(0), b);
  v.RemoveLayer(1);
  EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->LayerIndex, 0);
  EXPECT_TRUE(v.RestoreLastObjectsUndo());
  EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->LayerIndex, 1);
}

// An application may aim the template at a layer it has yet to add, one past the last: a user's
// removal and its undo leave that aim as it was, and the boxes drawn once the layer is there land on it.
TEST(VectLayers, ATemplateAimedPastTheLastLayerKeepsItsAimThroughARemovalAndItsUndo) {
  for (TZVVUndoMode mode : {zvumSeparated, zvumShared})
    for (Integer limit : {1, 10}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", limit " << limit);
      TApp a(mode, limit);
      TRadudizVect& v = a.V;
      a.AddLayer(10, 10, 50, 40, 0x00FF00);
      a.AddLayer(90, 60, 80, 60, 0xFFFF00);
      v.GetObjectRecord(hobjTemplate)->LayerIndex = 3;
      v.ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
      a.Key(VK_DELETE);
      ASSERT_EQ(v.GetLayerCount(), 2);
      EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->LayerIndex, 3);
      EXPECT_TRUE(a.Undo());
      ASSERT_EQ(v.GetLayerCount(), 3);
      EXPECT_EQ(v.GetObjectRecord(hobjTemplate)->LayerIndex, 3);
      a.AddLayer(100, 20, 60, 50, 0x00FFFF);
      a.Drag(miPutBox, {110, 30}, {130, 50});
      ASSERT_EQ(v.ObjectsCount(), 1);
      EXPECT_EQ(std::as_const(v).GetObjectRecord(v.GetObjectHandleAt(0))->LayerIndex, 3);
    }
}

// An editor's layers-and-objects file (a blue box on the picture, a red one on an image layer)
// opened by a component with no editor: the picture it gives holds both boxes where the editor
// shows them.
TEST(VectIO, ALayersAndObjectsFileReadAsAPictureHoldsTheObjectsOfEveryLayer) {
  THostedVect src(200, 150, 80, 60);
  TRadudizVect& v = *src.View;
  v.ObjectsOnLayers = true;
  TZVBitmap layer(30, 20, zv24RGB);
  layer.Fill(0xFFFFFF);
  v.AppendLayer(zvlkImage, 40, 30, 30, 20, &layer, true, false, true, false);
  v.AddObjectFromRecord(MakeObject(zvokBox, 5, 5, 20, 20, clBlue, clBlue));
  TZVVObjectRecord red = MakeObject(zvokBox, 5, 5, 15, 12, clRed, clRed);
  red.LayerIndex = 1;
  v.AddObjectFromRecord(red);
  TZVBitmap* shown = src.Compose();
  EXPECT_EQ(PixelAt(shown, v.BitmapToClientX(50), v.BitmapToClientY(38)), TColor(clRed));
  auto all = Saved(v, true);
  TZVBitmap plain;
  TRadudizIO alone(nullptr);
  alone.AttachBitmap(&plain);
  ASSERT_TRUE(alone.LoadVectorStream(all.get(), zvfALL));
  ASSERT_EQ(plain.Width(), 80);
  EXPECT_EQ(PixelAt(&plain, 12, 12), TColor(clBlue));
  EXPECT_EQ(PixelAt(&plain, 50, 38), TColor(clRed));
}

// Objects on the picture and on two image layers, and every change of the stack that takes layers
// out of it at once: no object is left bound to a layer that does not hold it. A merge through the
// layers' own merge brings the objects of the layers merged into the merged layer, where they stood
// in the picture; merging all by rendering draws every object into the picture and takes them, one
// undo giving back the layers and the objects in either store; a load of layers over the stack and
// a removal of every layer take the objects of the layers they take out.
TEST(VectLayers, MergesLoadsAndRemovalsOfEveryLayerLeaveNoObjectOnALayerThatDoesNotHoldIt) {
  enum TWay { kRender, kMergeAll, kMergeLayers, kMergeTwo, kLoad, kRemoveAll };
  const struct {
    TWay Way;
    const char* Name;
    Integer Objects;  // the objects left
  } ways[] = {{kRender, "MergeAllLayers(false)", 0}, {kMergeAll, "MergeAllLayers(true)", 3},
              {kMergeLayers, "MergeLayers(0, 1, 2)", 3}, {kMergeTwo, "MergeTwoLayers(1, 2)", 3},
              {kLoad, "LoadLayersFromStream", 1},       {kRemoveAll, "RemoveAllLayers", 1}};
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared})
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(mode == zvumShared ? "shared store, " : "own list, ") + way.Name);
      TApp a(mode, 10);
      TRadudizVect& v = a.V;
      a.AddLayer(60, 40, 40, 30, 0x00FF00);
      // Shown at twice its pixels' size: its objects are too.
      a.AddLayer(110, 80, 40, 30, 0xFFFF00);
      v.GetLayer(2)->SetWidth(80), v.GetLayer(2)->SetHeight(60);
      a.AddBox(0, 10, 10, 30, 30, clBlue);
      a.AddBox(1, 5, 5, 20, 20, clRed);
      a.AddBox(2, 10, 10, 25, 25, clFuchsia);
      TMemoryStream layers;
      if (way.Way == kLoad) {
        THostedVect other(100, 100, 50, 50);
        TZVBitmap pic(20, 20, zv24RGB);
        other.View->AppendLayer(zvlkImage, 5, 5, 20, 20, &pic, true, false, true, false);
        other.View->SaveLayersToStream(&layers, -1, TZVLayersSaveOptions{}, nullptr);
        layers.SetPosition(0);
      }
      const std::string start = LayersAndObjects(v);
      const auto shown = [&](TPoint P) { return PixelAt(a.H.Compose(), v.BitmapToClientX(P.X), v.BitmapToClientY(P.Y)); };
      const TPoint red{72, 52}, fuchsia{152, 122};
      ASSERT_EQ(shown(red), TColor(clRed));
      ASSERT_EQ(shown(fuchsia), TColor(clFuchsia));
      switch (way.Way) {
        case kRender: v.MergeAllLayers(false); break;
        case kMergeAll: v.MergeAllLayers(true); break;
        case kMergeLayers: v.MergeLayers({0, 1, 2}); break;
        case kMergeTwo: v.MergeTwoLayers(1, 2, true); break;
        case kLoad: ASSERT_TRUE(v.LoadLayersFromStream(&layers, false, nullptr)); break;
        case kRemoveAll: v.RemoveAllLayers(false); break;
      }
      EXPECT_EQ(v.ObjectsCount(), way.Objects);
      EXPECT_TRUE(AllBound(v)) << LayersAndObjects(v);
      if (way.Way == kLoad || way.Way == kRemoveAll) {
        ASSERT_GE(v.ObjectsCount(), 1);
        EXPECT_EQ(std::as_const(v).GetObjectRecord(v.GetObjectHandleAt(0))->LayerIndex, 0);
        continue;
      }
      // The picture shows what it showed, the objects drawn into it or standing over their layer.
      EXPECT_EQ(shown(red), TColor(clRed));
      EXPECT_EQ(shown(fuchsia), TColor(clFuchsia));
      if (way.Way != kRender) continue;
      EXPECT_TRUE(a.Undo());
      EXPECT_EQ(LayersAndObjects(v), start);
    }
}

// Objects on layers 1, 2 and 3, box A drawn (a step), then layer 1 removed by the application with
// object undo off, which keeps no step: the undo of box A's step binds each object to the layer it
// belonged to, wherever that stands now, and leaves out the box whose layer went, in either store.
TEST(VectLayers, AnObjectsStepUndoneAfterARemovalThatKeptNoStepBindsObjectsByTheirLayers) {
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(mode == zvumShared ? "shared store" : "own list");
    TApp a(mode, 10);
    TRadudizVect& v = a.V;
    for (Integer i = 0; i < 3; ++i) a.AddLayer(20 + 50 * i, 20, 40, 30, 0x00FF00);
    for (Integer i = 1; i <= 3; ++i) a.AddBox(i, i, 5, i + 10, 15, clRed);
    a.Drag(miPutBox, {30, 100}, {60, 130});
    ASSERT_EQ(v.ObjectsCount(), 4);
    v.ObjAutoUndo = false;
    v.RemoveLayer(1);
    v.ObjAutoUndo = true;
    ASSERT_EQ(LayersAndObjects(v).substr(LayersAndObjects(v).find(" objects")),
              " objects [L1 2,5] [L2 3,5] [L0 30,100]");
    EXPECT_TRUE(a.Undo());
    const std::string now = LayersAndObjects(v);
    EXPECT_EQ(now.substr(now.find(" objects")), " objects [L1 2,5] [L2 3,5]");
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
