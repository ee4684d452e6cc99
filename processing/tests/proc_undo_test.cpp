#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "proc_test_view.h"
#include "radudizproc.h"
#include "zvfilebuf.h"

namespace zvt_proc_undo_test {

namespace {
const TRGB kBlack{0, 0, 0};

TRGB Pixel(TZVBitmap* B, Integer X = 0, Integer Y = 0) {
  TRGB c;
  B->GetPixel24(X, Y, c);
  return c;
}
TRGB Grey(Byte V) { return TRGB{V, V, V}; }

// A component on its own 4 x 4 bitmap; operation k fills it with grey k under caption "op k".
struct TFixture {
  TRadudizProc Proc{nullptr};
  TFixture(Integer Limit) {
    Proc.SetAutoUndo(true);
    Proc.SetUndoLimit(Limit);
    Proc.GetBitmap()->Allocate(4, 4, zv24RGB);
    FillAll(Proc.GetBitmap(), kBlack);
  }
  void Op(Byte V) {
    Proc.SaveUndoCaptioned("op " + std::to_string(V), zvuImage, true, V);
    FillAll(Proc.GetBitmap(), Grey(V));
  }
  std::string UndoCaption(Integer I) {
    std::string c;
    Proc.GetUndoCaption(I, c);
    return c;
  }
  std::string RedoCaption(Integer I) {
    std::string c;
    Proc.GetRedoCaption(I, c);
    return c;
  }
  TRGB Now() { return Pixel(Proc.GetBitmap(), 3, 3); }
};
}  // namespace

TEST(ProcUndo, LimitOneReplacesTheEntryAndLimitZeroSavesNothing) {
  TFixture f(1);
  Integer events = 0;
  f.Proc.OnSaveUndo = [&](TObject*, TZVUndoSource) { ++events; };
  f.Op(10);
  f.Op(20);
  EXPECT_TRUE(f.Proc.CanUndo());
  EXPECT_EQ(f.Proc.GetUndoCount(), 1);
  EXPECT_EQ(f.UndoCaption(0), "op 20");
  EXPECT_EQ(events, 2);
  f.Proc.SetUndoLimit(0);
  f.Proc.ClearUndoStore();
  f.Op(30);
  EXPECT_FALSE(f.Proc.CanUndo());
  EXPECT_EQ(events, 2);
  // A negative limit counts as 0.
  f.Proc.SetUndoLimit(-3);
  f.Op(40);
  EXPECT_EQ(f.Proc.GetUndoCount(), 0);
}

TEST(ProcUndo, UndoingTwoOfThreeStepsMovesTheStatesAfterThemToRedo) {
  TFixture f(5);
  f.Op(10);  // A
  f.Op(20);  // B
  f.Op(30);  // C
  f.Proc.UndoAt(1, true);
  EXPECT_EQ(f.Now(), Grey(10));  // the state before B
  ASSERT_EQ(f.Proc.GetUndoCount(), 1);
  EXPECT_EQ(f.UndoCaption(0), "op 10");
  ASSERT_EQ(f.Proc.GetRedoCount(), 2);
  EXPECT_EQ(f.RedoCaption(0), "op 20");
  EXPECT_EQ(f.RedoCaption(1), "op 30");
  TZVUndoSource src;
  Integer target, op;
  std::string caption = "stale";
  f.Proc.GetRedoInfo(0, src, target, caption, op);
  EXPECT_EQ(src, zvuImage);
  EXPECT_EQ(op, 20);
  EXPECT_EQ(target, -1);

  // Redo walks forward again: after B, then after C, and the undo store fills back up.
  f.Proc.Redo(true);
  EXPECT_EQ(f.Now(), Grey(20));
  f.Proc.Redo(true);
  EXPECT_EQ(f.Now(), Grey(30));
  EXPECT_EQ(f.Proc.GetRedoCount(), 0);
  ASSERT_EQ(f.Proc.GetUndoCount(), 3);
  EXPECT_EQ(f.UndoCaption(0), "op 30");
  f.Proc.Undo(true);
  EXPECT_EQ(f.Now(), Grey(20));
  // A new operation clears the redo history.
  f.Op(40);
  EXPECT_FALSE(f.Proc.CanRedo());
}

TEST(ProcUndo, WithoutDiscardTheStateIsAppliedAndTheStoresStay) {
  TFixture f(3);
  f.Op(10);
  f.Op(20);
  for (int i = 0; i < 2; ++i) {
    f.Proc.UndoAt(0, false);
    EXPECT_EQ(f.Now(), Grey(10));
    FillAll(f.Proc.GetBitmap(), Grey(99));
  }
  EXPECT_EQ(f.Proc.GetUndoCount(), 2);
  EXPECT_EQ(f.Proc.GetRedoCount(), 0);
  f.Proc.UndoAt(5, true);  // out of range: nothing
  EXPECT_EQ(f.Proc.GetUndoCount(), 2);
}

TEST(ProcUndo, AHandledRestoreKeepsTheImageWhileTheEntriesMove) {
  TFixture f(3);
  f.Op(10);
  std::vector<std::string> calls;
  f.Proc.OnUndoRedo = [&](TObject*, bool isUndo, TZVUndoSource s, TObject* obj, Integer index, bool& handled) {
    calls.push_back(std::string(isUndo ? "undo " : "redo ") + std::to_string(s) + " " + std::to_string(index));
    EXPECT_NE(dynamic_cast<TZVBitmap*>(obj), nullptr);
    handled = true;
  };
  f.Proc.Undo(true);
  EXPECT_EQ(f.Now(), Grey(10));
  EXPECT_EQ(f.Proc.GetUndoCount(), 0);
  EXPECT_EQ(f.Proc.GetRedoCount(), 1);
  f.Proc.Redo(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"undo 1 -1", "redo 1 -1"}));
}

TEST(ProcUndo, ImageCopiesLiveInTemporaryFilesAndTinyImagesAreNotSaved) {
  TFixture f(3);
  f.Op(10);
  TZVBitmap* saved = nullptr;
  f.Proc.OnUndoRedo = [&](TObject*, bool, TZVUndoSource, TObject* obj, Integer, bool&) {
    saved = dynamic_cast<TZVBitmap*>(obj);
  };
  f.Proc.UndoAt(0, false);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Location(), zvFile);
  EXPECT_TRUE(saved->HasFileStorage());

  TFixture one(3);
  one.Proc.GetBitmap()->Allocate(1, 5, zv24RGB);
  bool event = false;
  one.Proc.OnSaveUndo = [&](TObject*, TZVUndoSource) { event = true; };
  one.Proc.ConvertToGray();
  EXPECT_EQ(one.Proc.GetUndoCount(), 0);
  EXPECT_FALSE(event);
}

TEST(ProcUndo, RemovingAndQueryingEntriesOutOfRangeIsHarmless) {
  TFixture f(5);
  f.Op(10);
  f.Op(20);
  f.Op(30);
  f.Proc.RemoveUndoAt(1);  // "op 20"
  EXPECT_EQ(f.UndoCaption(0), "op 30");
  EXPECT_EQ(f.UndoCaption(1), "op 10");
  f.Proc.RemoveUndoAt(7);
  f.Proc.RemoveLastRedo();
  EXPECT_EQ(f.Proc.GetUndoCount(), 2);
  std::string c = "kept";
  f.Proc.GetUndoCaption(9, c);
  EXPECT_EQ(c, "kept");
  TZVUndoSource s;
  Integer t;
  f.Proc.GetUndoSource(9, s, t);
  EXPECT_EQ(s, zvuUnknown);
  EXPECT_EQ(t, -1);
  f.Proc.RemoveLastUndo();
  EXPECT_EQ(f.UndoCaption(0), "op 10");
}

// ---- view-side entries ----

TEST(ProcUndo, SelectionEntriesGoThroughTheViewsSelectionStream) {
  TProcTestView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(3);
  v.SelectRect(1, 1, 2, 2);
  p.SaveUndo(zvuSelection, true);
  v.Mask.Clear();
  v.Selected = false;
  p.Undo(true);
  EXPECT_TRUE(v.Selected);
  EXPECT_EQ(v.Mask.Left, 1);
  EXPECT_EQ(v.Mask.Right, 2);
  EXPECT_EQ(v.Log.back(), "change 2");
  // The redo entry holds the empty selection that was current.
  p.Redo(true);
  EXPECT_FALSE(v.Selected);
  // Without a view nothing is saved, but the event still fires.
  TRadudizProc alone(nullptr);
  alone.SetUndoLimit(3);
  bool event = false;
  alone.OnSaveUndo = [&](TObject*, TZVUndoSource) { event = true; };
  alone.SaveUndo(zvuSelection, true);
  EXPECT_TRUE(event);
  EXPECT_EQ(alone.GetUndoCount(), 0);
}

TEST(ProcUndo, LayerEntriesRestoreTheLayersStillThereAndSkipRemovedOnes) {
  TProcTestView v;
  v.AddLayer("one", true);
  v.AddLayer("two", true);
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(3);
  p.SaveUndo(zvuLayer, true);
  v.Layers[1].Name = "renamed";
  v.Layers[2].Name = "renamed too";
  v.Layers.erase(v.Layers.begin() + 1);
  p.Undo(true);
  EXPECT_EQ(v.Layers[0].Name, "background");
  EXPECT_EQ(v.Layers[1].Name, "two");
  EXPECT_EQ(v.Log, (std::vector<std::string>{"load layer 0", "load layer 1", "update 0", "change 2"}));
}

TEST(ProcUndo, FullLayerEntriesCarryTheCurrentLayersPixelsInATemporaryFile) {
  TProcTestView v;
  v.AddLayer("one", true);
  v.SetCurrent(1);
  FillAll(v.Layers[1].Bitmap.get(), Grey(7));
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(3);
  p.SaveUndo(zvuFullLayer, true);
  p.SaveUndo(zvuLayer, true);
  std::vector<TObject*> objs;
  p.OnUndoRedo = [&](TObject*, bool, TZVUndoSource, TObject* obj, Integer, bool&) { objs.push_back(obj); };
  FillAll(v.Layers[1].Bitmap.get(), Grey(9));
  p.UndoAt(0, false);  // without pixels: the bitmap stays
  EXPECT_EQ(Pixel(v.Layers[1].Bitmap.get()), Grey(9));
  p.UndoAt(1, false);
  EXPECT_EQ(Pixel(v.Layers[1].Bitmap.get()), Grey(7));
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_NE(dynamic_cast<TMemoryStream*>(objs[0]), nullptr);
  EXPECT_NE(dynamic_cast<TZVTemporaryFileStream*>(objs[1]), nullptr);
}

TEST(ProcUndo, WholeStackEntriesUseTheLayersFileOrTheEditorsStream) {
  TProcTestView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(3);
  p.SaveUndoCaptioned("merge", zvuObjectsAndLayers, true, 123);
  v.AddLayer("added", true);
  p.Undo(true);
  EXPECT_EQ(v.LayerCount(), 1);

  TProcTestVect e;
  e.Objects = {"line", "box"};
  TRadudizProc q(nullptr);
  q.SetAttachedRadudiz(&e);
  q.SetUndoLimit(3);
  q.SaveUndo(zvuObject, true);
  q.SaveUndo(zvuObjectsAndLayers, true);
  e.Objects = {"text"};
  e.AddLayer("added", true);
  q.UndoAt(0, false);
  EXPECT_EQ(e.LayerCount(), 1);
  EXPECT_EQ(e.Objects, (std::vector<std::string>{"line", "box"}));
  e.Objects = {"text"};
  q.UndoAt(1, false);
  EXPECT_EQ(e.Objects, (std::vector<std::string>{"line", "box"}));
  // An object entry while no editor is attached changes nothing but is consumed.
  q.SetAttachedRadudiz(&v);
  q.UndoAt(1, true);
  EXPECT_EQ(q.GetUndoCount(), 0);
}

// Every step the stores keep changes something: a state equal to the one a step restores is
// not kept as the step back, whether the steps are undone one by one or several at once.
TEST(ProcUndo, StepsBetweenEqualStatesAreNotKept) {
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "at once" : "one by one");
    TProcTestView v;
    TRadudizProc p(nullptr);
    p.SetAttachedRadudiz(&v);
    p.SetUndoLimit(5);
    v.SelectRect(0, 0, 1, 1);
    p.SaveUndo(zvuSelection, true);
    v.SelectRect(0, 0, 3, 3);
    p.SaveUndo(zvuSelection, true);
    p.SaveUndo(zvuSelection, true);
    if (atOnce) {
      p.UndoAt(2, true);
    } else {
      for (Integer i = 0; i < 2; ++i) {
        p.Undo(true);
        EXPECT_EQ(p.GetRedoCount(), 0);
      }
      p.Undo(true);
    }
    EXPECT_FALSE(v.Mask.GetPixel(3, 3));
    EXPECT_EQ(p.GetUndoCount(), 0);
    ASSERT_EQ(p.GetRedoCount(), 1);
    p.Redo(true);
    EXPECT_TRUE(v.Mask.GetPixel(3, 3));
    EXPECT_FALSE(p.CanRedo());
    EXPECT_EQ(p.GetUndoCount(), 1);
  }
}

// A step held aside reaches the store only when its work changed something. Dropped, or settled
// with the state as it was (changed and changed back), it leaves both stores exactly as they were,
// also full at the limit, and fires nothing; settled after a change, or committed, it is pushed as
// a save would push it. A ticket acts only on its own step while that is held.
TEST(ProcUndo, AHeldStepIsStoredOnlyWhenItsWorkChangedSomething) {
  for (Integer limit : {1, 2}) {
    SCOPED_TRACE(limit);
    TProcTestView v;
    TRadudizProc p(nullptr);
    p.SetAttachedRadudiz(&v);
    p.SetUndoLimit(limit);
    Integer events = 0;
    p.OnSaveUndo = [&](TObject*, TZVUndoSource) { ++events; };
    auto captions = [&](bool Redo) {
      std::vector<std::string> c(size_t(Redo ? p.GetRedoCount() : p.GetUndoCount()));
      for (size_t i = 0; i < c.size(); ++i)
        Redo ? p.GetRedoCaption(Integer(i), c[i]) : p.GetUndoCaption(Integer(i), c[i]);
      return c;
    };
    // One step to redo, then the undo store filled to its limit.
    v.SelectRect(0, 0, 1, 1);
    p.SaveUndoCaptioned("redo me", zvuSelection, true, 0);
    v.SelectRect(0, 0, 2, 2);
    p.Undo(true);
    for (Integer i = 0; i < limit; ++i) p.SaveUndoCaptioned("step " + std::to_string(i), zvuSelection, false, 0);
    const auto undo = captions(false), redo = captions(true);
    ASSERT_EQ(Integer(undo.size()), limit);
    ASSERT_EQ(redo.size(), 1u);
    events = 0;
    uint64_t held = p.HoldUndo("held", zvuSelection, true, 7);
    ASSERT_NE(held, 0u);
    EXPECT_TRUE(p.HoldsUndo());
    EXPECT_NE(p.HeldUndoObject(held), nullptr);
    EXPECT_EQ(p.HeldUndoObject(held + 1), nullptr);
    p.DropHeldUndo(held);
    EXPECT_FALSE(p.HoldsUndo());
    EXPECT_EQ(p.HeldUndoObject(held), nullptr);
    held = p.HoldUndo("held", zvuSelection, true, 7);
    v.SelectRect(0, 0, 3, 3);
    v.Mask.Clear();
    v.SelectRect(0, 0, 1, 1);
    EXPECT_FALSE(p.SettleHeldUndo(held));
    EXPECT_FALSE(p.HoldsUndo());
    EXPECT_EQ(captions(false), undo);
    EXPECT_EQ(captions(true), redo);
    EXPECT_EQ(events, 0);
    // Changed: pushed with its caption and operation, the redo gone, announced once; an undo gives
    // back the state it held.
    held = p.HoldUndo("held", zvuSelection, true, 7);
    v.SelectRect(0, 0, 3, 3);
    EXPECT_TRUE(p.SettleHeldUndo(held));
    p.CommitHeldUndo(held);
    EXPECT_EQ(p.GetUndoCount(), limit);
    TZVUndoSource source;
    Integer target = 0, operation = 0;
    std::string caption;
    p.GetUndoInfo(0, source, target, caption, operation);
    EXPECT_EQ(caption, "held");
    EXPECT_EQ(operation, 7);
    EXPECT_EQ(p.GetRedoCount(), 0);
    EXPECT_EQ(events, 1);
    p.Undo(true);
    EXPECT_FALSE(v.Mask.GetPixel(3, 3));
    EXPECT_TRUE(v.Mask.GetPixel(1, 1));
  }
}

// A save or an undo while a step is held settles that step first, so that the steps keep the
// order they were taken in; clearing the undo store forgets it; with saving off nothing is held.
TEST(ProcUndo, AStepHeldWhileTheStoreChangesKeepsItsPlace) {
  TProcTestView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(5);
  const uint64_t held = p.HoldUndo("held", zvuSelection, true, 0);
  v.SelectRect(0, 0, 1, 1);
  p.SaveUndoCaptioned("saved", zvuSelection, true, 0);
  EXPECT_FALSE(p.HoldsUndo());
  ASSERT_EQ(p.GetUndoCount(), 2);
  std::string c;
  p.GetUndoCaption(1, c);
  EXPECT_EQ(c, "held");
  p.CommitHeldUndo(held);
  EXPECT_EQ(p.GetUndoCount(), 2);
  // Held, changed, then an undo: the held step is the one taken back.
  p.HoldUndo("held again", zvuSelection, true, 0);
  v.SelectRect(0, 0, 3, 3);
  p.Undo(true);
  EXPECT_FALSE(v.Mask.GetPixel(3, 3));
  EXPECT_EQ(p.GetUndoCount(), 2);
  p.GetRedoCaption(0, c);
  EXPECT_EQ(c, "held again");
  p.HoldUndo("forgotten", zvuSelection, true, 0);
  p.ClearUndoStore();
  EXPECT_FALSE(p.HoldsUndo());
  p.SetUndoLimit(0);
  EXPECT_EQ(p.HoldUndo("off", zvuSelection, true, 0), 0u);
  EXPECT_FALSE(p.HoldsUndo());
}

// At the limit of 1: an undo while a picture is held that the work has not changed lets the held
// step go and takes back the step before it; one the work changed is stored and taken back. A
// withdrawable save leaves the held step held.
TEST(ProcUndo, AnUndoLetsGoAHeldPictureThatIsStillThePresentOne) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    TFixture f(1);
    f.Op(10);
    const uint64_t held = f.Proc.HoldUndo("held", zvuImage, true, 0);
    ASSERT_NE(held, 0u);
    if (changed) FillAll(f.Proc.GetBitmap(), Grey(30));
    f.Proc.Undo(true);
    EXPECT_FALSE(f.Proc.HoldsUndo());
    EXPECT_EQ(f.Now(), changed ? Grey(10) : kBlack);
    EXPECT_EQ(f.RedoCaption(0), changed ? "held" : "op 10");
  }
  TFixture f(1);
  f.Op(10);
  f.Proc.HoldUndo("held", zvuImage, true, 0);
  f.Proc.SaveWithdrawableUndo(zvuImage);
  EXPECT_TRUE(f.Proc.HoldsUndo());
  EXPECT_EQ(f.Proc.GetUndoCount(), 2);
}

// ---- restores that cannot be done ----

// A step that cannot be restored raises once and is used up (nothing goes to the other store, as
// nothing was undone), so that the next step reaches the one below; applied without Discard it
// stays.
TEST(ProcUndo, AFailedRestoreIsUsedUpAndTheNextStepReachesTheOneBelow) {
  TProcTestView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(5);
  v.SelectRect(0, 0, 1, 1);
  p.SaveUndoCaptioned("first", zvuSelection, true, 1);
  // Each step changes something: a step between equal states would not be kept.
  v.SelectRect(0, 0, 2, 2);
  p.SaveUndoCaptioned("second", zvuLayer, true, 2);
  v.Layers[0].Name = "renamed";
  p.Undo(true);
  ASSERT_EQ(p.GetRedoCount(), 1);
  p.Redo(true);
  ASSERT_EQ(p.GetUndoCount(), 2);
  ASSERT_EQ(p.GetRedoCount(), 0);
  v.FailLoads = true;
  EXPECT_ANY_THROW(p.UndoAt(0, false));
  EXPECT_EQ(p.GetUndoCount(), 2);
  EXPECT_ANY_THROW(p.Undo(true));
  EXPECT_EQ(p.GetUndoCount(), 1);
  EXPECT_EQ(p.GetRedoCount(), 0);
  EXPECT_EQ(v.Layers[0].Name, "renamed");
  std::string c;
  p.GetUndoCaption(0, c);
  EXPECT_EQ(c, "first");
  v.FailLoads = false;
  p.Undo(true);
  EXPECT_FALSE(v.Mask.GetPixel(2, 2));
  EXPECT_EQ(p.GetUndoCount(), 0);
  ASSERT_EQ(p.GetRedoCount(), 1);
  // A redo step the same way.
  v.FailLoads = true;
  EXPECT_ANY_THROW(p.Redo(true));
  EXPECT_EQ(p.GetRedoCount(), 0);
  EXPECT_EQ(p.GetUndoCount(), 0);
}

TEST(ProcUndo, AnImageEntryGoesBackToItsOwnLayerOrIsRefused) {
  TProcTestView v;
  v.AddLayer("one", true);
  v.AddLayer("two", true);
  for (auto& l : v.Layers) FillAll(l.Bitmap.get(), kBlack);
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(5);
  v.SetCurrent(2);
  FillAll(v.Layers[2].Bitmap.get(), Grey(5));
  p.SaveUndo(zvuImage, true);
  FillAll(v.Layers[2].Bitmap.get(), Grey(6));
  // Layer 1 goes: layer "two" moves down to index 1 and still takes its own image back.
  v.Layers.erase(v.Layers.begin() + 1);
  v.SetCurrent(1);
  p.UndoAt(0, false);
  EXPECT_EQ(Pixel(v.Layers[1].Bitmap.get()), Grey(5));
  EXPECT_EQ(Pixel(v.Layers[0].Bitmap.get()), kBlack);
  // Once its layer is gone the entry is refused and used up; no other layer is written.
  v.Layers.erase(v.Layers.begin() + 1);
  v.SetCurrent(0);
  EXPECT_THROW(p.Undo(true), EZVException);
  EXPECT_EQ(Pixel(v.Layers[0].Bitmap.get()), kBlack);
  EXPECT_EQ(p.GetUndoCount(), 0);
  EXPECT_EQ(p.GetRedoCount(), 0);
}

// Several steps back or forward at once give what the single steps give, also when the target
// needs what the steps above it undo (its layer was removed after it, or made before it).
TEST(ProcUndo, SeveralStepsOfDifferentKindsAreTakenInTurn) {
  TProcTestView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  p.SetUndoLimit(100);
  p.SaveUndoCaptioned("add", zvuObjectsAndLayers, true, 1);
  FillAll(v.AddLayer("x", true).Bitmap.get(), Grey(5));
  v.SetCurrent(1);
  p.SaveUndoCaptioned("fill", zvuImage, true, 2);
  FillAll(v.Layers[1].Bitmap.get(), Grey(6));
  p.SaveUndoCaptioned("remove", zvuObjectsAndLayers, true, 3);
  v.Layers.erase(v.Layers.begin() + 1);
  v.SetCurrent(0);

  p.UndoAt(1, true);  // before "fill": x is back with its first pixels
  ASSERT_EQ(v.LayerCount(), 2);
  EXPECT_EQ(Pixel(v.Layers[1].Bitmap.get()), Grey(5));
  EXPECT_EQ(p.GetUndoCount(), 1);
  ASSERT_EQ(p.GetRedoCount(), 2);
  p.RedoAt(1, true);  // after "remove"
  EXPECT_EQ(v.LayerCount(), 1);
  EXPECT_EQ(p.GetUndoCount(), 3);
  EXPECT_EQ(p.GetRedoCount(), 0);

  std::string c;
  for (bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "to the start at once" : "to the start one by one");
    if (atOnce) {
      p.UndoAt(2, true);
    } else {
      for (Integer i = 0; i < 3; ++i) p.Undo(true);
    }
    EXPECT_EQ(v.LayerCount(), 1);
    ASSERT_EQ(p.GetRedoCount(), 3);
    p.RedoAt(1, true);  // after "fill": the redo of the image needs x made first
    ASSERT_EQ(v.LayerCount(), 2);
    EXPECT_EQ(Pixel(v.Layers[1].Bitmap.get()), Grey(6));
    EXPECT_EQ(p.GetUndoCount(), 2);
    ASSERT_EQ(p.GetRedoCount(), 1);
    p.GetRedoCaption(0, c);
    EXPECT_EQ(c, "remove");
    if (atOnce) p.Redo(true);
  }

  // A target that cannot be restored is used up alone; the steps above it stay.
  v.SetCurrent(1);
  p.SaveUndoCaptioned("fill again", zvuImage, true, 4);
  FillAll(v.Layers[1].Bitmap.get(), Grey(7));
  v.Layers.erase(v.Layers.begin() + 1);
  v.SetCurrent(0);
  EXPECT_THROW(p.UndoAt(1, true), EZVException);
  ASSERT_EQ(p.GetUndoCount(), 2);
  p.GetUndoCaption(0, c);
  EXPECT_EQ(c, "fill again");
  p.GetUndoCaption(1, c);
  EXPECT_EQ(c, "add");
  EXPECT_EQ(p.GetRedoCount(), 0);
}

TEST(ProcUndo, LayerRecordsOfImpossibleSizeStopWithAnError) {
  for (Integer bad : {0, -5, 100000}) {
    TProcTestView v;
    TRadudizProc p(nullptr);
    p.SetAttachedRadudiz(&v);
    p.SetUndoLimit(3);
    v.CorruptRecordSize = &bad;
    p.SaveUndo(zvuLayer, true);
    v.CorruptRecordSize = nullptr;
    EXPECT_THROW(p.UndoAt(0, false), EZVException) << bad;
    EXPECT_EQ(p.GetUndoCount(), 1) << bad;
    EXPECT_THROW(p.Undo(true), EZVException) << bad;
    EXPECT_EQ(p.GetUndoCount(), 0) << bad;
  }
}

}  // namespace zvt_proc_undo_test
