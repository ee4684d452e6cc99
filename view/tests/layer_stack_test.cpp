// The view's layer stack: notifications, undo entries, inserting, removing, moving, selecting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "radudizproc_undo.h"
#include "view_test_support.h"
#include "zvrichedit.h"

namespace zvt_layer_stack_test {

using namespace viewtest;

namespace {

// An image layer of W x H in one colour, appended at X, Y (selected, no undo).
Integer AddImage(TRadudizView& V, Integer W, Integer H, TColor Color, Integer X = 0, Integer Y = 0) {
  // The bitmap is handed over with release(), so from then on the view is responsible for it and
  // the helper must not touch it again. The layer goes in at index GetLayerCount(), just above the
  // present top, and the returned value is the index InsertLayer reports.
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  b->Fill(double(Color));
  return V.InsertLayer(V.GetLayerCount(), zvlkImage, X, Y, 0, 0, b.release(), false, false, false, true);
}

// Lists the layer pointers from bottom to top. The view keeps ownership, so a list taken before a
// removal may only be compared, not followed. Comparing two lists shows a change of order or
// membership, but not a change inside a layer.
std::vector<TZVLayer*> Stack(TRadudizView& V) {
  std::vector<TZVLayer*> r;
  for (Integer i = 0; i < V.GetLayerCount(); ++i) r.push_back(V.GetLayer(i));
  return r;
}

TEST(LayerStack, EveryEventReachesItsHandlersAndCausesItsFollowUp) {
  struct Row {
    TZVLayerEvent Event;
    // Whether OnLayerNotify hears the event; OnLayerNotifyEx is expected to hear it in every row.
    bool Notify;
    Integer Afterwards;  // 0 nothing, 1 image change (source 3), 2 listeners (kind 3)
  };
  const Row rows[] = {
      {zvlSelected, true, 2},         {zvlMoved, true, 1},
      {zvlResized, true, 1},          {zvlMoving, true, 0},
      {zvlResizing, true, 0},         {zvlRotating, true, 0},
      {zvlRotated, true, 1},          {zvlBeginResizing, false, 0},
      {zvlBeginRotating, false, 0},   {zvlBeginMoving, false, 0},
      {zvlDeselected, true, 2},       {zvlEdited, true, 1},
      {zvlBeginCreating, false, 0},   {zvlCreating, true, 0},
      {zvlCreated, true, 1},          {zvlAction, true, 1},
      {zvlLeftClicked, true, 0},      {zvlRightClicked, true, 0},
      {zvlDblClicked, true, 0},       {zvlMouseOver, true, 0},
      {zvlEditedPoints, true, 0},     {zvlAddedPoint, true, 0},
      {zvlMovedPoint, true, 0},       {zvlArranged, true, 1},
      {zvlBeforeRemove, false, 0},    {zvlRemoved, false, 1},
      {zvlEditedProps, true, 1},      {zvlTextEditorClick, true, 0},
      {zvlTextEditorChange, true, 0},
  };
  // Together with the index check in the loop this ties the table to the enum: an event added
  // without a row stops the build, and rows out of enum order stop the test.
  static_assert(std::size(rows) == kZVLayerEventCount);
  std::vector<Integer> notified, notifiedEx, changes, listened;  // outlive the view's last call
  TRadudizView v(nullptr);
  // Packs event and layer into one number, event * 100 + layer. Event 3 on layer 0 is recorded as
  // 300, so a wrong layer index would show as 301 or 299.
  v.OnLayerNotify = [&](TObject*, Integer L, TZVLayerEvent E) { notified.push_back(Integer(E) * 100 + L); };
  v.OnLayerNotifyEx = [&](TObject*, Integer L, TZVLayerEvent E) { notifiedEx.push_back(Integer(E) * 100 + L); };
  v.OnImageChangeEx = [&](TObject*, Integer S) { changes.push_back(S); };
  v.AddListener([](void* D, IZVViewLink*, Integer K) { static_cast<std::vector<Integer>*>(D)->push_back(K); }, &listened);
  for (Integer i = 0; i < kZVLayerEventCount; ++i) {
    const Row& r = rows[i];
    ASSERT_EQ(Integer(r.Event), i);
    // Each row has to start from empty recordings, because the checks compare whole vectors and a
    // leftover from the previous event would count as a second call.
    notified.clear(), notifiedEx.clear(), changes.clear(), listened.clear();
    v.NotifyLayerEvent(0, r.Event);
    EXPECT_EQ(notified, r.Notify ? std::vector<Integer>{i * 100} : std::vector<Integer>{}) << i;
    EXPECT_EQ(notifiedEx, std::vector<Integer>{i * 100}) << i;
    EXPECT_EQ(changes, r.Afterwards == 1 ? std::vector<Integer>{3} : std::vector<Integer>{}) << i;
    // Only calls of kind 3 are counted, so listener calls of other kinds made during the same
    // event do not disturb the result.
    EXPECT_EQ(std::count(listened.begin(), listened.end(), 3), r.Afterwards == 2 ? 1 : 0) << i;
  }
  // Mouse events about no layer are dropped before anything else.
  for (TZVLayerEvent e : {zvlLeftClicked, zvlRightClicked, zvlDblClicked, zvlMouseOver}) {
    notified.clear(), notifiedEx.clear();
    v.NotifyLayerEvent(-1, e);
    EXPECT_TRUE(notified.empty() && notifiedEx.empty());
  }
  notifiedEx.clear();
  // The filter for index -1 covers the mouse events only: a move reported about no layer still
  // reaches OnLayerNotifyEx, once.
  v.NotifyLayerEvent(-1, zvlMoved);
  EXPECT_EQ(notifiedEx.size(), 1u);
}

// A view whose processing component records undo entries for code and user actions.
struct TUndoView {
  // Must stay declared before View, whose initialiser passes the address of this form; members are
  // initialised in declaration order.
  TForm Form{nullptr};
  TRadudiz* View = new TRadudiz(&Form);
  TUndoView() {
    // The options are edited in a local copy, so nothing changes until SetLayerOptions hands the
    // copy back.
    TZVLayerOptions o = View->LayerOptions();
    o.Include(loAutoUndoChangesByCode);
    View->SetLayerOptions(o);
    // The layer option alone is not enough: with this switch off, plain insertions and removals by
    // code record nothing, as WithoutAutoUndoOnlyConversionsRecord shows.
    View->ProcComponent()->SetAutoUndo(true);
  }
  Integer Count() { return View->ProcComponent()->GetUndoCount(); }
  // Reads undo entry 0, the most recent one, and checks on the way that it was recorded for
  // objects and layers. There must be at least one entry, so callers check Count() first.
  void Newest(std::string& Caption, Integer& Operation) {
    TZVUndoSource source;
    Integer target;
    View->ProcComponent()->GetUndoInfo(0, source, target, Caption, Operation);
    EXPECT_EQ(source, zvuObjectsAndLayers);
  }
};

TEST(LayerStack, UndoEntriesCarryTheirCaptionAndCode) {
  struct Case {
    const char* Name;
    std::function<void(TRadudizView&)> Act;
    const char* Caption;
    Integer Operation;
  };
  auto insert = [](TZVLayerKind K) {
    // K is captured by value because the returned lambda runs long after the call to insert has
    // ended. Index 1 lies directly above the background, and the second flag after the null bitmap
    // asks for an undo entry.
    return [K](TRadudizView& V) { V.InsertLayer(1, K, 0, 0, 10, 10, nullptr, false, true, false, true); };
  };
  const Case cases[] = {
      {"image", insert(zvlkImage), "Add Image Layer", 114},
      {"shape", insert(zvlkShape), "Add Shape Layer", 115},
      {"line", insert(zvlkLine), "Add Line Layer", 116},
      {"polyline", insert(zvlkPolyline), "Add Polyline Layer", 117},
      {"text", insert(zvlkText), "Add Text Layer", 118},
      {"angle", insert(zvlkAngle), "Add Angle Layer", 132},
      {"remove", [](TRadudizView& V) { V.RemoveLayer(1); }, "Remove Layer", 122},
      {"move", [](TRadudizView& V) { V.MoveLayers(1, -6, {.Undo = true}); }, "Arrange Layers", 124},
      {"merge",
       [](TRadudizView& V) {
         V.MergeLayers({0, 1});
       },
       "Merge Layers", 123},
      {"merge all", [](TRadudizView& V) { V.MergeAllLayers(false); }, "Merge Layers", 123},
      {"to image", [](TRadudizView& V) { V.ConvertLayers(-1, zvlkImage, 1, {.CropToContent = true, .Undo = true}); },
       "Convert to Image Layer", 130},
      {"to polyline", [](TRadudizView& V) { V.ConvertLayers(-1, zvlkPolyline, 1, {.CropToContent = true, .Undo = true}); },
       "Convert to Polyline Layer", 130},
  };
  for (const Case& c : cases) {
    // A fresh view for each case keeps the entries of one action from showing up as the newest
    // entry of the next.
    TUndoView u;
    AddImage(*u.View, 4, 4, clRed);
    AddImage(*u.View, 4, 4, clBlue);
    const Integer before = u.Count();
    c.Act(*u.View);
    // Exactly one entry is allowed per action, so a merge or conversion that removes and inserts
    // layers on the way must not record those partial steps as well.
    ASSERT_EQ(u.Count(), before + 1) << c.Name;
    std::string caption;
    Integer op = 0;
    u.Newest(caption, op);
    EXPECT_EQ(caption, c.Caption) << c.Name;
    EXPECT_EQ(op, c.Operation) << c.Name;
  }
}

TEST(LayerStack, WithoutAutoUndoOnlyConversionsRecord) {
  TUndoView u;
  u.View->ProcComponent()->SetAutoUndo(false);
  AddImage(*u.View, 4, 4, clRed);
  u.View->InsertLayer(1, zvlkImage, 0, 0, 4, 4, nullptr, false, true, false, true);
  u.View->RemoveLayer(1);
  EXPECT_EQ(u.Count(), 0);
  // The conversion asks for its entry through its own Undo option, and that is honoured with
  // automatic undo off: the count goes from 0 to 1.
  u.View->ConvertLayers(-1, zvlkImage, 1, {.CropToContent = true, .Undo = true});
  EXPECT_EQ(u.Count(), 1);
}

TEST(LayerStack, UndoOfAnAddedLayerGivesTheStackBack) {
  TUndoView u;
  u.View->ImageBitmap()->Assign(MakePattern(6, 4).get());
  // The pattern makes the background recognisable, so the pixel check at the end can tell a
  // restored background from a blank one.
  u.View->AddNewLayer(zvlkImage, 1, 1, 3, 2);
  ASSERT_EQ(u.View->GetLayerCount(), 2);
  u.View->ProcComponent()->Undo(true);
  EXPECT_EQ(u.View->GetLayerCount(), 1);
  TRGB p;
  // ImageBitmap() follows the current layer. (5, 3) is the last pixel of the 6 x 4 background and
  // lies outside the added 3 x 2 layer, so the check also shows that the background is current
  // again after the undo.
  u.View->ImageBitmap()->GetPixel24(5, 3, p);
  EXPECT_EQ(p, PatternPixel(5, 3));
}

// An application's history list going two steps back over a layer's removal and an image step
// of that layer: the layer comes back with its first pixels, and both steps can be redone.
TEST(LayerStack, TwoStepsBackOverARemovalGiveTheLayerAndItsPixelsBack) {
  TUndoView u;
  u.View->ImageBitmap()->Assign(MakePattern(64, 48).get());
  TRadudizProc* p = u.View->ProcComponent();
  p->SetUndoLimit(100);
  const Integer x = u.View->AddNewLayer(zvlkImage, 4, 4, 20, 20);
  // Makes the new layer current, so that ImageBitmap() gives its bitmap and not the patterned
  // background.
  u.View->SetCurrentLayer(x);
  const TRGB first = MakeRGB(10, 200, 30), second = MakeRGB(220, 20, 90);
  const auto fill = [&](const TRGB& C) {
    // The bitmap is fetched anew on each call because ImageBitmap() depends on which layer is
    // current at that moment.
    TZVBitmap* b = u.View->ImageBitmap();
    for (Integer y = 0; y < b->GetHeight(); ++y)
      for (Integer x = 0; x < b->GetWidth(); ++x) b->SetPixel24(x, y, C);
  };
  fill(first);
  // Drops what adding the layer has recorded. The two entries counted below are then exactly the
  // image step and the removal.
  p->ClearUndoStore();
  p->ClearRedoStore();
  // Has to come before the second fill: the entry keeps the pixels as they are now, in the first
  // colour, and that is what undo must bring back.
  p->SaveUndo(zvuImage, true);
  fill(second);
  u.View->RemoveLayer(x);
  ASSERT_EQ(u.View->GetLayerCount(), 1);
  ASSERT_EQ(p->GetUndoCount(), 2);
  // Entry 0 is the removal and entry 1 the older image step. Going back to entry 1 undoes both,
  // newest first: the layer has to exist again before its pixels can be restored. Both entries
  // then move to the redo side, leaving 0 and 2.
  p->UndoAt(1, true);
  ASSERT_EQ(u.View->GetLayerCount(), 2);
  EXPECT_EQ(u.View->GetLayer(1)->GetBitmap()->GetPixelAsRGB(5, 5), first);
  EXPECT_EQ(p->GetUndoCount(), 0);
  EXPECT_EQ(p->GetRedoCount(), 2);
  // The same walk forwards: index 1 redoes both steps, so the layer is gone again and the counts
  // swap back to 2 and 0.
  p->RedoAt(1, true);
  EXPECT_EQ(u.View->GetLayerCount(), 1);
  EXPECT_EQ(p->GetUndoCount(), 2);
  EXPECT_EQ(p->GetRedoCount(), 0);
}

TEST(LayerStack, AnInvalidKindRaisesAndChangesNothing) {
  TUndoView u;
  AddImage(*u.View, 4, 4, clRed);
  const auto before = Stack(*u.View);
  // The insertion below asks for an undo entry, so this count shows whether one is recorded before
  // the kind is rejected.
  const Integer undo = u.Count();
  try {
    u.View->InsertLayer(1, TZVLayerKind(7), 0, 0, 4, 4, nullptr, false, true, false, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Layer insertion error - Invalid Type: 7");
  }
  EXPECT_EQ(Stack(*u.View), before);
  EXPECT_EQ(u.Count(), undo);
}

TEST(LayerStack, InsertingAtAMaskOrBelowTheBackgroundTakesTheNearestAllowedPlace) {
  TRadudizView v(nullptr);
  AddImage(v, 4, 4, clRed);    // 1
  AddImage(v, 4, 4, clBlack);  // 2, the mask of 1
  v.GetLayer(2)->SetIsMask(true);
  TZVLayer* masked = v.GetLayer(1);
  // Index 2 would put the new layer between the red layer and its mask. The insertion therefore
  // slides down to 1, and the stack becomes background, new layer, red layer, mask.
  const Integer at = v.InsertLayer(2, zvlkImage, 0, 0, 2, 2, nullptr, false, false, false, true);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(v.GetLayer(2), masked);
  EXPECT_TRUE(v.GetLayer(3)->IsMask());
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);

  // Index 0 belongs to the background, so the text layer lands at 1 and pushes the others up:
  // background, text, image, red layer, mask.
  const Integer text = v.InsertLayer(0, zvlkText, 0, 0, 10, 10, nullptr, false, false, false, true);
  EXPECT_EQ(text, 1);
  EXPECT_EQ(v.GetLayer(1)->Kind(), zvlkText);
  EXPECT_EQ(v.GetLayer(0)->Kind(), zvlkImage);

  // Without Select the previously current layer stays current.
  v.SetCurrentLayer(3);
  // Kept as a pointer because the index shifts: the red layer is at 3 here and at 4 after an
  // insertion below it.
  TZVLayer* current = v.GetCurrentLayer();
  v.InsertLayer(1, zvlkImage, 0, 0, 2, 2, nullptr, false, false, false, false);
  EXPECT_EQ(v.GetCurrentLayer(), current);
}

TEST(LayerStack, LayersWithoutAPositionCascade) {
  // The cascade depends on the visible size, so the view needs a host of known dimensions, here
  // 800 x 600.
  THostedView h(800, 600);
  TRadudizView& v = *h.View;
  v.ImageBitmap()->Assign(MakePattern(800, 600).get());
  v.Update();
  std::vector<TPoint> at;
  for (Integer i = 0; i < 12; ++i) {
    // A position of -1, -1 asks for a cascaded place. Each layer lies 40 further right and down
    // than the one before, so layer i starts at 40 * (i + 1). The eleventh, at 440, still fits:
    // 100 + 440 + 50 = 590.
    v.AddNewLayer(zvlkImage, -1, -1, 100, 100);
    at.push_back(TPoint{v.GetCurrentLayer()->PosX(), v.GetCurrentLayer()->PosY()});
  }
  EXPECT_EQ(at[0], (TPoint{40, 40}));
  EXPECT_EQ(at[1], (TPoint{80, 80}));
  EXPECT_EQ(at[10], (TPoint{440, 440}));
  // 100 + 480 + 50 passes the visible height 600: back to 40.
  EXPECT_EQ(at[11], (TPoint{40, 40}));
  // A layer whose width + 90 reaches the visible width stays at its default place.
  v.AddNewLayer(zvlkImage, -1, -1, 710, 100);
  EXPECT_EQ(v.GetCurrentLayer()->PosX(), 0);
  EXPECT_EQ(v.GetCurrentLayer()->PosY(), 0);
  // The cascade had just restarted at 40, and the wide layer, which took no cascaded place, has
  // not advanced it.
  EXPECT_EQ(v.NextLayerOffset(), 40);
}

TEST(LayerStack, RemovingAllSelectedOrTheCurrentLayer) {
  TRadudizView v(nullptr);
  for (TColor c : {clRed, clGreen, clBlue, clBlack, clWhite}) AddImage(v, 3, 3, c);
  v.GetLayer(3)->SetIsMask(true);  // the mask of layer 2
  TZVLayer* keep1 = v.GetLayer(1);
  TZVLayer* keep4 = v.GetLayer(4);
  // With multi-selection: every selected layer, and the masks above them.
  v.DeselectAllLayers();
  v.GetLayer(2)->SetSelected(true);
  v.GetLayer(5)->SetSelected(true);
  // -2 stands for the selection. Layers 2 and 5 are selected and layer 3 goes along as the mask of
  // 2, although it is not selected itself; layers 1 and 4 remain.
  v.RemoveLayerWithOptions(-2, {});
  EXPECT_EQ(Stack(v), (std::vector<TZVLayer*>{v.GetLayer(0), keep1, keep4}));
  // The removal must leave a valid current layer, and ImageBitmap() must point to that layer's
  // bitmap and not to one that has gone.
  ASSERT_GE(v.GetCurrentLayerIndex(), 0);
  EXPECT_EQ(v.ImageBitmap(), static_cast<TZVImageLayer*>(v.GetCurrentLayer())->Bitmap());

  // Without it: the current layer.
  TZVLayerOptions o = v.LayerOptions();
  o.Exclude(loAllowMultiSelect);
  v.SetLayerOptions(o);
  v.SetCurrentLayer(1);
  // With multi-selection off the same -2 means the current layer, here keep1. The layer above
  // moves down to index 1 and becomes current.
  v.RemoveLayerWithOptions(-2, {});
  EXPECT_EQ(Stack(v), (std::vector<TZVLayer*>{v.GetLayer(0), keep4}));
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);

  // -1 removes everything and resets the background.
  v.RemoveLayerWithOptions(-1, {});
  EXPECT_EQ(v.GetLayerCount(), 1);
  EXPECT_TRUE(v.GetLayer(0)->Locked());
  EXPECT_FALSE(v.GetLayer(0)->VisibleBox());
}

TEST(LayerStack, TheBackgroundStaysAsAWhitePixelWhenNothingCanTakeItsPlace) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(MakePattern(5, 5).get());
  // The only other layer is a shape, and a shape cannot become the bottom layer, so removing the
  // background finds no successor.
  v.InsertLayer(1, zvlkShape, 0, 0, 10, 10, nullptr, false, false, false, true);
  std::vector<Integer> removed;
  v.OnLayerNotifyEx = [&](TObject*, Integer L, TZVLayerEvent E) { removed.push_back(Integer(E)); };
  v.RemoveLayerWithOptions(0, {.Notify = true});
  // The count stays at 2: the background object remains and only its 5 x 5 image is replaced by a
  // single white pixel.
  EXPECT_EQ(v.GetLayerCount(), 2);
  auto* l0 = static_cast<TZVImageLayer*>(v.GetLayer(0));
  EXPECT_EQ(l0->Bitmap()->GetWidth(), 1);
  TRGB p;
  l0->Bitmap()->GetPixel24(0, 0, p);
  EXPECT_EQ(p, MakeRGB(255, 255, 255));
  // The announcement comes first even though the layer itself stays in the stack.
  EXPECT_EQ(removed.front(), Integer(zvlBeforeRemove));
}

TEST(LayerStack, MovingKeepsMasksAboveTheirLayers) {
  struct Case {
    const char* Name;
    // NewIndex is either a target index or one of four codes: -6 top, -7 one up, -8 one down, -9
    // bottom.
    Integer Index, NewIndex;
    std::vector<char> Expected;
  };
  // Stack: B(ackground), a, m (the mask of a), c, d.
  const Case cases[] = {
      {"to the top", 1, -6, {'B', 'c', 'd', 'a', 'm'}}, {"one up", 1, -7, {'B', 'c', 'a', 'm', 'd'}},
      {"one down", 3, -8, {'B', 'c', 'a', 'm', 'd'}},   {"to the bottom", 3, -9, {'c', 'B', 'a', 'm', 'd'}},
      {"to an index", 4, 1, {'B', 'd', 'a', 'm', 'c'}}, {"the top one up: nothing", 4, -7, {'B', 'a', 'm', 'c', 'd'}},
  };
  for (const Case& c : cases) {
    TRadudizView v(nullptr);
    for (Integer i = 0; i < 4; ++i) AddImage(v, 2, 2, clRed);
    v.GetLayer(2)->SetIsMask(true);
    const char names[] = {'B', 'a', 'm', 'c', 'd'};
    // One-letter names make the resulting order readable as a list of characters. They travel with
    // the layers, whereas indices do not.
    for (Integer i = 0; i < 5; ++i) v.GetLayer(i)->SetName(std::string(1, names[i]));
    v.SetCurrentLayer(c.Index);
    TZVLayer* moved = v.GetLayer(c.Index);
    // Moving c one down shows the mask rule: from B a m c d its next place would be index 2,
    // between a and its mask m. It passes both and ends at index 1, giving B c a m d.
    v.MoveLayers(c.Index, c.NewIndex, {});
    std::vector<char> got;
    for (TZVLayer* l : Stack(v)) got.push_back(l->Name()[0]);
    EXPECT_EQ(got, c.Expected) << c.Name;
    // The current role belongs to the layer and not to the index, so it has to travel with the
    // moved layer.
    EXPECT_EQ(v.GetCurrentLayer(), moved) << c.Name;
  }
}

TEST(LayerStack, OnlyImageLayersReachTheBottomAndBackgroundPropertiesCanSwap) {
  TRadudizView v(nullptr);
  AddImage(v, 2, 2, clRed);
  v.InsertLayer(2, zvlkShape, 0, 0, 5, 5, nullptr, false, false, false, true);
  // A shape sent to the bottom stops at index 1, directly above the background.
  v.MoveLayers(2, -9, {});
  EXPECT_EQ(v.GetLayer(1)->Kind(), zvlkShape);

  TRadudizView w(nullptr);
  AddImage(w, 2, 2, clRed);
  TZVLayer* bg = w.GetLayer(0);
  TZVLayer* top = w.GetLayer(1);
  // The two layers must differ in their locked state beforehand, otherwise the swap checked below
  // could not be seen.
  ASSERT_TRUE(bg->Locked());
  ASSERT_FALSE(top->Locked());
  std::vector<Integer> events;
  w.OnLayerNotifyEx = [&](TObject*, Integer L, TZVLayerEvent E) { events.push_back(Integer(E)); };
  // With SwapBackgroundProps the layer that becomes the background takes over the locked state and
  // the old background gives it up. The whole move is reported as one zvlArranged event.
  w.MoveLayers(1, -9, {.Notify = true, .SwapBackgroundProps = true});
  EXPECT_EQ(w.GetLayer(0), top);
  EXPECT_TRUE(top->Locked());
  EXPECT_FALSE(bg->Locked());
  EXPECT_EQ(events, std::vector<Integer>{Integer(zvlArranged)});
}

TEST(LayerStack, SeveralSelectedLayersMoveTogether) {
  TRadudizView v(nullptr);
  for (Integer i = 0; i < 4; ++i) AddImage(v, 2, 2, clRed);
  const char names[] = {'B', 'a', 'b', 'c', 'd'};
  for (Integer i = 0; i < 5; ++i) v.GetLayer(i)->SetName(std::string(1, names[i]));
  v.DeselectAllLayers();
  v.GetLayer(1)->SetSelected(true);
  v.GetLayer(3)->SetSelected(true);
  // -2 moves every selected layer. Layers a and c leave B a b c d and arrive on top in their old
  // order, a below c, which gives Bbdac.
  v.MoveLayers(-2, -6, {});
  std::string got;
  for (TZVLayer* l : Stack(v)) got += l->Name();
  EXPECT_EQ(got, "Bbdac");
}

TEST(LayerStack, RectangleSelectionNeedsASharedInterior) {
  TRadudizView v(nullptr);
  AddImage(v, 4, 4, clRed);
  AddImage(v, 4, 4, clBlue);
  // The client rectangles are set by hand so that the selection coordinates do not depend on
  // scrolling or scale. The background gets an empty one, which no selection rectangle can
  // overlap.
  v.GetLayer(1)->SetClientRect(TRect{10, 10, 20, 20});
  v.GetLayer(2)->SetClientRect(TRect{30, 10, 40, 20});
  v.GetLayer(0)->SetClientRect(TRect{0, 0, 0, 0});
  v.SetCurrentLayer(0);
  v.DeselectAllLayers();
  // Right edge 10 touches layer 1's left edge 10: not selected. Corners given in any order.
  v.SelectLayersInRect(TRect{10, 25, 0, 5});
  EXPECT_FALSE(v.GetLayer(1)->Selected());
  EXPECT_EQ(v.GetCurrentLayerIndex(), 0);
  // One unit wider than before: the range 0 to 11 now shares the strip from 10 to 11 with layer 1,
  // which is enough to select it and make it current.
  v.SelectLayersInRect(TRect{11, 25, 0, 5});
  EXPECT_TRUE(v.GetLayer(1)->Selected());
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);
  // Both layers: the topmost becomes current.
  v.SetCurrentLayer(0);
  v.DeselectAllLayers();
  v.SelectLayersInRect(TRect{0, 0, 35, 15});
  EXPECT_TRUE(v.GetLayer(1)->Selected());
  EXPECT_TRUE(v.GetLayer(2)->Selected());
  EXPECT_EQ(v.GetCurrentLayerIndex(), 2);
  // A layer that may not be selected is passed over while RespectSelectable holds.
  v.DeselectAllLayers();
  v.GetLayer(2)->SetSelectable(false);
  v.SelectLayersInRect(TRect{0, 0, 35, 15});
  EXPECT_FALSE(v.GetLayer(2)->Selected());
  v.RespectSelectable = false;
  v.SelectLayersInRect(TRect{0, 0, 35, 15});
  EXPECT_TRUE(v.GetLayer(2)->Selected());
}

TEST(LayerStack, SteppingThroughSelectableLayersWraps) {
  TRadudizView v(nullptr);
  for (Integer i = 0; i < 3; ++i) AddImage(v, 2, 2, clRed);
  v.GetLayer(2)->SetVisible(false);
  v.SetCurrentLayer(3);
  // -9998 steps up from the current layer and -9997 steps down. The argument is passed by
  // reference and comes back as the index of the layer reached, so it has to be set again before
  // each step.
  Integer index = -9998;
  v.SelectLayerAt(index, false);
  EXPECT_EQ(index, 0);  // past the top, wrapped to the bottom
  EXPECT_EQ(v.GetCurrentLayerIndex(), 0);
  index = -9997;
  v.SelectLayerAt(index, false);
  EXPECT_EQ(index, 3);  // below 0 wraps to the top
  index = -9997;
  v.SelectLayerAt(index, false);
  EXPECT_EQ(index, 1);  // layer 2 is hidden

  // The only visible, selectable layer is the current one: it stays.
  TRadudizView w(nullptr);
  AddImage(w, 2, 2, clRed);
  AddImage(w, 2, 2, clRed);
  w.GetLayer(0)->SetSelectable(false);
  w.GetLayer(2)->SetVisible(false);
  w.SetCurrentLayer(1);
  index = -9998;
  w.SelectLayerAt(index, false);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(w.GetCurrentLayerIndex(), 1);

  // None at all: -1 and no event.
  w.GetLayer(1)->SetSelectable(false);
  Integer fired = 0;
  // Attached only after the setup, so the counter sees nothing but the step that finds no layer.
  w.OnLayerSelectionChange = [&](TObject*) { ++fired; };
  index = -9997;
  w.SelectLayerAt(index, false);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(fired, 0);
}

TEST(LayerStack, APressOnASelectedLayerWithKeepOthersDeselectsIt) {
  TRadudizView v(nullptr);
  AddImage(v, 2, 2, clRed);
  AddImage(v, 2, 2, clRed);
  v.GetLayer(1)->SetSelected(true);
  v.GetLayer(2)->SetSelected(true);
  Integer index = 1;
  // The second argument is KeepOthers. With it the press works as a toggle: layer 1 loses its
  // selection, layer 2 keeps its own, and index comes back as -1 because no layer was selected.
  v.SelectLayerAt(index, true);
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(v.GetLayer(1)->Selected());
  EXPECT_TRUE(v.GetLayer(2)->Selected());
  // A press on a selected layer without KeepOthers keeps the selection.
  v.GetLayer(1)->SetSelected(true);
  index = 1;
  v.SelectLayerAt(index, false);
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);
  EXPECT_TRUE(v.GetLayer(2)->Selected());
  // A press on an unselected one deselects the others.
  v.GetLayer(2)->SetSelectedFlag(false);
  index = 2;
  v.SelectLayerAt(index, false);
  EXPECT_FALSE(v.GetLayer(1)->Selected());
  EXPECT_TRUE(v.GetLayer(2)->Selected());
}

TEST(LayerStack, RespectSelectableHandsTheCurrentRoleDown) {
  TRadudizView v(nullptr);
  for (Integer i = 0; i < 3; ++i) AddImage(v, 2, 2, clRed);
  v.GetLayer(2)->SetSelectable(false);
  v.GetLayer(3)->SetSelectable(false);
  v.SetCurrentLayer(0);
  // Layers 3 and 2 may not be selected, so the request is passed down the stack until layer 1
  // accepts it.
  v.SetCurrentLayer(3);
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);
  v.GetLayer(1)->SetSelectable(false);
  v.GetLayer(0)->SetSelectable(false);
  v.SetCurrentLayer(3);
  EXPECT_EQ(v.GetCurrentLayerIndex(), 0);  // layer 0 is always accepted
  v.RespectSelectable = false;
  v.SetCurrentLayer(3);
  // Once RespectSelectable is off, the same request is taken literally and the unselectable layer
  // 3 becomes current.
  EXPECT_EQ(v.GetCurrentLayerIndex(), 3);
  EXPECT_EQ(v.ImageBitmap(), static_cast<TZVImageLayer*>(v.GetLayer(3))->Bitmap());
}

TEST(LayerStack, SelectingAllLeavesLockedLayersAsTheyWere) {
  TRadudizView v(nullptr);
  for (Integer i = 0; i < 3; ++i) AddImage(v, 2, 2, clRed);
  v.DeselectAllLayers();
  v.GetLayer(0)->SetSelectedFlag(true);
  v.GetLayer(2)->SetLocked(true);
  // The argument false leaves the background out, so layer 0 even loses the flag set above. Layer
  // 2 is locked and keeps whatever state it has: unselected in this call, selected in the next.
  v.SelectAllLayers(false);
  EXPECT_FALSE(v.GetLayer(0)->Selected());
  EXPECT_TRUE(v.GetLayer(1)->Selected());
  EXPECT_FALSE(v.GetLayer(2)->Selected());
  EXPECT_TRUE(v.GetLayer(3)->Selected());
  v.GetLayer(2)->SetSelectedFlag(true);
  v.SelectAllLayers(false);
  EXPECT_TRUE(v.GetLayer(2)->Selected());
  // Layers 1, 2 and 3 are selected and the background is not, so counting with or without the
  // background gives the same 3.
  EXPECT_EQ(v.CountSelectedLayers(false), 3);
  EXPECT_EQ(v.CountSelectedLayers(true), 3);
}

TEST(LayerStack, MasksFollowTheirLayersOnlyWhenAsked) {
  TRadudizView v(nullptr);
  AddImage(v, 2, 2, clRed);
  AddImage(v, 2, 2, clBlack);
  v.GetLayer(2)->SetIsMask(true);
  v.SetCurrentLayer(0);
  v.DeselectAllLayers();
  Integer fired = 0;
  v.OnLayerSelectionChange = [&](TObject*) { ++fired; };
  // Without loAutoSelectMask the mask at index 2 stays unselected when its layer becomes current.
  v.ChangeCurrentLayer(1, {.DeselectOthers = true});
  EXPECT_FALSE(v.GetLayer(2)->Selected());
  EXPECT_EQ(fired, 1);  // the current-layer change alone

  TZVLayerOptions o = v.LayerOptions();
  o.Include(loAutoSelectMask);
  v.SetLayerOptions(o);
  v.SetCurrentLayer(0);
  v.DeselectAllLayers();
  v.ChangeCurrentLayer(1, {.DeselectOthers = true});
  EXPECT_TRUE(v.GetLayer(2)->Selected());
}

TEST(LayerStack, TheLayersRectIsTheUnionCroppedWhereAsked) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(MakePattern(10, 10).get());
  AddImage(v, 5, 5, clRed, 8, -2);
  AddImage(v, 4, 4, clBlue, -3, 6);
  Integer x, y, w, h;
  // The background spans 0 to 10 both ways, the red layer 8 to 13 by -2 to 3, the blue one -3 to 1
  // by 6 to 10. The union runs from -3 to 13 and from -2 to 10, which is 16 x 12.
  v.GetLayersRect(false, false, x, y, w, h);
  EXPECT_EQ((std::vector<Integer>{x, y, w, h}), (std::vector<Integer>{-3, -2, 16, 12}));
  // Cropped to the background, the red layer shrinks to 8 to 10 by 0 to 3. The union then ends at
  // 10 on the right and starts at 0 at the top: 13 x 10.
  v.GetLayer(1)->SetCropped(true);
  v.GetLayersRect(false, false, x, y, w, h);
  EXPECT_EQ((std::vector<Integer>{x, y, w, h}), (std::vector<Integer>{-3, 0, 13, 10}));
  v.GetLayersRect(false, true, x, y, w, h);
  EXPECT_EQ((std::vector<Integer>{x, y, w, h}), (std::vector<Integer>{-3, 0, 13, 10}));

  // Everything at negative coordinates: no width or height.
  TRadudizView n(nullptr);
  n.GetLayer(0)->SetPosX(-20);
  n.GetLayer(0)->SetPosY(-20);
  AddImage(n, 5, 5, clRed, -10, -10);
  n.GetLayersRect(false, false, x, y, w, h);
  EXPECT_EQ((std::vector<Integer>{x, y, w, h}), (std::vector<Integer>{-20, -20, 0, 0}));
}

}  // namespace

namespace {

TEST(LayerStack, HitTestsFindTheTopmostVisibleLayer) {
  TRadudizView v(nullptr);
  AddImage(v, 4, 4, clRed);
  AddImage(v, 4, 4, clBlue);
  for (Integer i = 0; i < 3; ++i) v.GetLayer(i)->SetClientRect(TRect{0, 0, 40, 40});
  v.GetLayer(1)->SetClientRect(TRect{10, 10, 20, 20});
  v.GetLayer(2)->SetClientRect(TRect{15, 15, 30, 30});
  // Layers 1 and 2 overlap between 15 and 20, so (17, 17) lies in both and the upper one wins.
  // (11, 11) lies only in layer 1 and the background, (35, 35) only in the background.
  EXPECT_EQ(v.FindLayerAt(17, 17, true), 2);
  EXPECT_EQ(v.FindLayerAt(11, 11, true), 1);
  EXPECT_EQ(v.FindLayerAt(35, 35, true), 0);
  EXPECT_EQ(v.FindLayerAt(-10, -10, true), -1);
  v.GetLayer(2)->SetSelectable(false);
  // The last argument decides whether unselectable layers are passed over: with true the hit falls
  // through to layer 1, with false layer 2 is still found. A hidden layer is passed over even with
  // false.
  EXPECT_EQ(v.FindLayerAt(17, 17, true), 1);
  EXPECT_EQ(v.FindLayerAt(17, 17, false), 2);
  v.GetLayer(2)->SetVisible(false);
  EXPECT_EQ(v.FindLayerAt(17, 17, false), 1);
  EXPECT_FALSE(v.IsLayerHit(17, 17, 0, 2));
  // The third argument is a tolerance: layer 1 ends at 20, and a tolerance of 1 still accepts 21.
  EXPECT_TRUE(v.IsLayerHit(21, 21, 1, 1));
}

TEST(LayerStack, SwitchingMultiSelectionOffClearsEverySelection) {
  TRadudizView v(nullptr);
  AddImage(v, 2, 2, clRed);
  AddImage(v, 2, 2, clRed);
  // With true the background is selected too, so all three layers have a selection to lose.
  v.SelectAllLayers(true);
  Integer fired = 0;
  v.OnLayerSelectionChange = [&](TObject*) { ++fired; };
  TZVLayerOptions o = v.LayerOptions();
  o.Exclude(loAllowMultiSelect);
  v.SetLayerOptions(o);
  // Three layers lose their selection, yet the change is reported once for the whole step.
  EXPECT_EQ(fired, 1);
  for (Integer i = 0; i < 3; ++i) EXPECT_FALSE(v.GetLayer(i)->Selected());
  // Without multi-selection a layer counts as selected when it is current.
  EXPECT_TRUE(v.GetLayer(2)->IsSelected());
  EXPECT_EQ(v.CountSelectedLayers(false), 1);
  v.SetCurrentLayer(0);
  // The current layer is now the background, which counts only when the argument asks for it.
  EXPECT_EQ(v.CountSelectedLayers(false), 0);
  EXPECT_EQ(v.CountSelectedLayers(true), 1);
}

}  // namespace

// A stack holding every drawn kind goes through the layers file and the undo store whole: a
// layer added on top is undone, and the file written again is byte for byte the first.
TEST(LayerStack, EveryDrawnKindSurvivesTheLayersFileAndUndo) {
  TUndoView u;
  u.View->ImageBitmap()->Assign(MakePattern(60, 40).get());
  for (TZVLayerKind k : {zvlkShape, zvlkLine, zvlkPolyline, zvlkAngle, zvlkText}) u.View->AddNewLayer(k, 5, 5, 30, 20);
  auto* poly = dynamic_cast<TZVPolylineLayer*>(u.View->GetLayer(3));
  ASSERT_NE(poly, nullptr);
  poly->AddPoint(10, 10, zvpbBitmap, false);
  poly->AddPoint(30, 25, zvpbBitmap, false);
  auto* text = dynamic_cast<TZVTextLayer*>(u.View->GetLayer(5));
  ASSERT_NE(text, nullptr);
  text->SetRichText(R"({\rtf1 {\b bold} text})");
  text->SetEnableFormatting(true);
  ASSERT_EQ(u.View->GetLayerCount(), 6);
  TMemoryStream first;
  // Saved before the extra shape is added, so this stream holds the six layers that the undo has
  // to lead back to.
  u.View->SaveLayersToStream(&first, -2, false, false, false, false, nullptr);
  u.View->AddNewLayer(zvlkShape, 1, 1, 3, 2);
  ASSERT_EQ(u.View->GetLayerCount(), 7);
  u.View->ProcComponent()->Undo(true);
  ASSERT_EQ(u.View->GetLayerCount(), 6);
  for (Integer i = 1; i < 6; ++i)
    EXPECT_EQ(u.View->GetLayer(i)->Kind(), TZVLayerKind(i == 1 ? 1 : i == 2 ? 2 : i == 3 ? 3 : i == 4 ? 5 : 4));
  // Text() gives the plain text of the RTF: the groups and the bold command are gone, the words
  // remain.
  EXPECT_EQ(static_cast<TZVTextLayer*>(u.View->GetLayer(5))->Text(), "bold text");
  // Writing has left the position at the end of the stream; loading reads from the current
  // position, so it has to be rewound.
  first.SetPosition(0);
  TForm form(nullptr);
  TRadudiz other(&form);
  ASSERT_TRUE(other.LoadLayersFromStream(&first, false, nullptr));
  ASSERT_EQ(other.GetLayerCount(), 6);
  // The client rectangles in the file are the saving view's; from here on they stay.
  TMemoryStream second;
  other.SaveLayersToStream(&second, -2, false, false, false, false, nullptr);
  second.SetPosition(0);
  TRadudiz third(&form);
  ASSERT_TRUE(third.LoadLayersFromStream(&second, false, nullptr));
  TMemoryStream again;
  third.SaveLayersToStream(&again, -2, false, false, false, false, nullptr);
  first.Clear();
  // From here on first is only a buffer for a copy of the second file; a count of 0 copies the
  // whole source from its start. The comparison is thus between the second and third generation of
  // the file.
  first.CopyFrom(&second, 0);
  // Equal sizes are asserted before the loop, since it is bounded by the size of one buffer only
  // and would otherwise read past the end of a shorter one.
  ASSERT_EQ(again.Size(), first.Size());
  const auto* a = static_cast<const Byte*>(again.Memory());
  const auto* b = static_cast<const Byte*>(first.Memory());
  size_t at = 0;
  while (at < size_t(first.Size()) && a[at] == b[at]) ++at;
  EXPECT_EQ(at, size_t(first.Size())) << "first difference at byte " << at;
}

TEST(LayerStack, LayerDefaultsApplyToLayersInsertedWithDefaults) {
  TRadudizView v(nullptr);
  v.LayerDefaults()->Add("ZVLP_FillColor=clLime");
  // Keys match in any letter case, and the spaces around the equals sign do not become part of the
  // value: the name is expected to be "styled".
  v.LayerDefaults()->Add("zvlp_name = styled");
  v.LayerDefaults()->Add("ZVLP_Transparency=not a number");
  v.AddNewLayer(zvlkShape, 0, 0, 20, 20);
  EXPECT_EQ(v.GetCurrentLayer()->FillColor(), clLime);
  EXPECT_EQ(v.GetCurrentLayer()->Name(), "styled");
  // The value that is not a number is passed over, so the transparency keeps 255.
  EXPECT_EQ(v.GetCurrentLayer()->Transparency(), 255);
  // AddNewLayer applies the defaults, while InsertLayer with these flags does not, so this shape
  // keeps its own fill colour.
  v.InsertLayer(v.GetLayerCount(), zvlkShape, 0, 0, 20, 20, nullptr, false, false, false, true);
  EXPECT_NE(v.GetCurrentLayer()->FillColor(), clLime);
}

TEST(LayerStack, FontCommandTwoShowsTheFontDialogOwnedByTheView) {
  THostedView h(80, 60);
  // The text layer is asked for at 0 but cannot take the background's place, so the returned index
  // is the one to use.
  const Integer text = h.View->InsertLayer(0, zvlkText, 0, 0, 10, 10, nullptr, false, false, false, true);
  auto* layer = dynamic_cast<TZVTextLayer*>(h.View->GetLayer(text));
  ASSERT_NE(layer, nullptr);
  HWND owner = 0;
  bool confirm = true;
  // The hook stands in for the real dialog, so no window opens. It holds references to owner and
  // confirm and therefore has to be removed before this test returns; it is installed after the
  // ASSERT, whose early return would skip the removal.
  SetRichEditDialogHooks(
      [&](TFont& F, HWND Owner, Integer, Integer) {
        owner = Owner;
        F.SetSize(31);
        return confirm;
      },
      nullptr);
  layer->ApplyFontCommand(2, 0);
  EXPECT_EQ(owner, h.View->Handle());
  EXPECT_EQ(layer->Font()->Size(), 31);
  confirm = false;
  // Raises the size from 31 to 32 first. The hook sets 31 again in the next call, so only a dialog
  // result that is really discarded leaves 32.
  layer->ApplyFontCommand(1, 1);
  layer->ApplyFontCommand(2, 0);
  EXPECT_EQ(layer->Font()->Size(), 32);
  SetRichEditDialogHooks(nullptr, nullptr);
}

}  // namespace zvt_layer_stack_test
