// The layer create tool on a real view with injected mouse and keys: every kind by a drag, the
// size rules, measuring boxes, stamp mode and the image prompt.
#include <gtest/gtest.h>
#include <numbers>
#include "Messages.h"
#include "radudizproc.h"
#include "view_tool_support.h"
#include "zvsyshelpers.h"
#include "zvuserinteraction.h"

namespace zvt_view_layer_create_test {

using namespace viewtest;

namespace {

TZVLayerOptions With(TZVLayerOptions O, TZVLayerOption A, bool On = true) {
  if (On) O.Include(A);
  else O.Exclude(A);
  return O;
}

struct TCreateView : TToolView {
  std::vector<TZVLayerEvent> LayerEvents;
  explicit TCreateView(TZVMouseInteractLayerItem Mode, double Zoom = 100) : TToolView(200, 150, Zoom, miSelect, 300, 240) {
    V->SetMouseInteractGeneral(TZVMouseInteract{});
    V->SetMouseInteractLayers(TZVMouseInteractLayers{Mode});
    V->OnLayerNotify = [this](TObject*, Integer, TZVLayerEvent E) { LayerEvents.push_back(E); };
    V->PromptOpenFileName = [](TRadudizView*) { return WideString(); };
  }
  TZVLayer* Last() { return V->GetLayer(V->GetLayerCount() - 1); }
};

}  // namespace

TEST(ViewLayerCreate, EveryKindIsDraggedOutAtTheBox) {
  const std::pair<TZVMouseInteractLayerItem, TZVLayerKind> cases[] = {
      {mlCreateShapeLayers, zvlkShape}, {mlCreateLineLayers, zvlkLine}, {mlCreatePolylineLayers, zvlkPolyline},
      {mlCreateAngleLayers, zvlkAngle}, {mlCreateTextLayers, zvlkText}, {mlCreateImageLayers, zvlkImage}};
  for (auto [mode, kind] : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(kind));
    TCreateView t(mode);
    t.V->SetLayerOptions(With(With(t.V->LayerOptions(), loAutoPromptForImage, false), loAutoTextEditing, false));
    std::vector<Integer> newLayers;
    t.V->OnNewLayer = [&](TObject*, Integer I, TZVLayerKind K) {
      newLayers.push_back(I);
      EXPECT_EQ(K, kind);
    };
    t.Drag(t.CX(10), t.CY(20), t.CX(70), t.CY(60));
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    TZVLayer* l = t.Last();
    EXPECT_EQ(l->Kind(), kind);
    EXPECT_EQ(l->PosX(), 10);
    EXPECT_EQ(l->PosY(), 20);
    // The angle layer refits its box to its points and label margins: it may come out one
    // pixel narrower; every other kind takes the box exactly.
    if (kind == zvlkAngle) EXPECT_NEAR(l->Width(), 60, 1);
    else EXPECT_EQ(l->Width(), 60);
    EXPECT_EQ(l->Height(), 40);
    EXPECT_EQ(newLayers, std::vector<Integer>{1});
    EXPECT_EQ(t.Count(zviLayerCreateStart), 1);
    EXPECT_EQ(t.Count(zviLayerCreating), 2);
    EXPECT_EQ(t.Count(zviLayerCreateEnacted), 1);
    EXPECT_EQ(t.Events.back().second, 1);
    EXPECT_FALSE(t.V->LayerCreateTool()->IsCreating());
  }
}

TEST(ViewLayerCreate, SmallDragsAreRemovedAndAClickMakesNothing) {
  TCreateView t(mlCreateShapeLayers);
  const Integer undo = t.V->ProcComponent()->GetUndoCount();
  t.Drag(t.CX(10), t.CY(10), t.CX(14), t.CY(30));
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(t.Count(zviLayerCreateCanceled), 1);
  EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), undo);
  t.Events.clear();
  t.Down(t.CX(10), t.CY(10));
  t.Up(t.CX(10), t.CY(10));
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  ASSERT_EQ(t.Events.size(), 1u);
  EXPECT_EQ(t.Events[0].first, zviLayerCreateStart);
  // A kept layer leaves one undo entry.
  t.Drag(t.CX(10), t.CY(10), t.CX(40), t.CY(40));
  EXPECT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), undo + 1);
}

TEST(ViewLayerCreate, EscapeCancelsTheLayerBeingDragged) {
  TCreateView t(mlCreateShapeLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loKeyboardShortcuts));
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(60), t.CY(60));
  EXPECT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_TRUE(t.V->LayerCreateTool()->IsCreating());
  t.Key(VK_ESCAPE);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(t.Count(zviLayerCreateCanceled), 1);
  t.Up(t.CX(60), t.CY(60));
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

// An image layer dragged out holds an empty bitmap until a picture is loaded into it. Undone and
// redone, or written to a layers file and read back, it is the layer as it was made: its bitmap
// empty, not the 1 x 1 placeholder a layer is read into.
TEST(ViewLayerCreate, AnImageLayerDraggedOutComesBackAsItWasMade) {
  TCreateView t(mlCreateImageLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loAutoPromptForImage, false));
  TRadudizProc* proc = t.V->ProcComponent();
  t.Drag(t.CX(20), t.CY(20), t.CX(110), t.CY(90));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  const auto empty = [&](Integer Layer) {
    TZVBitmap* b = t.V->GetLayer(Layer)->GetBitmap();
    return b && b->GetWidth() == 0 && b->GetHeight() == 0;
  };
  ASSERT_TRUE(empty(1));
  const double w = t.Last()->WidthD(), h = t.Last()->HeightD();
  proc->Undo(true);
  ASSERT_EQ(t.V->GetLayerCount(), 1);
  proc->Redo(true);
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_TRUE(empty(1));
  EXPECT_EQ(t.Last()->WidthD(), w);
  EXPECT_EQ(t.Last()->HeightD(), h);
  TMemoryStream file;
  t.V->SaveLayersToStream(&file, -1, {}, nullptr);
  file.SetPosition(0);
  ASSERT_TRUE(t.V->LoadLayersFromStream(&file, true, nullptr));
  ASSERT_EQ(t.V->GetLayerCount(), 4);
  EXPECT_TRUE(empty(3));
  EXPECT_FALSE(empty(2));  // the picture, appended as a layer
}

// An undo while the new layer is dragged out uses up its step (held until then, stored first)
// and cancels the drag; the step below stays.
TEST(ViewLayerCreate, UndoingTheLayerBeingDraggedKeepsTheOlderSteps) {
  TCreateView t(mlCreateShapeLayers);
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Drag(t.CX(10), t.CY(10), t.CX(40), t.CY(40));
  const Integer undo = proc->GetUndoCount();
  ASSERT_GE(undo, 1);
  t.Down(t.CX(50), t.CY(50));
  t.Move(t.CX(90), t.CY(80));
  ASSERT_EQ(proc->GetUndoCount(), undo);
  ASSERT_TRUE(proc->HoldsUndo());
  proc->Undo(true);
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(proc->GetRedoCount(), 1);
  t.Up(t.CX(90), t.CY(80));
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(t.V->GetLayerCount(), 2);
}

// A step saved from code while the new layer is dragged out stores the layer's step first; the
// rest of the drag keeps a step of its own, which gives back the box as it stood then.
TEST(ViewLayerCreate, TheRestOfADragAfterItsStepWasStoredKeepsAStep) {
  TCreateView t(mlCreateShapeLayers);
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(40), t.CY(30));
  ASSERT_TRUE(proc->HoldsUndo());
  proc->SaveUndoCaptioned("code", zvuSelection, false, 0);
  ASSERT_EQ(proc->GetUndoCount(), 2);
  const double w = t.Last()->WidthD(), h = t.Last()->HeightD();
  t.Move(t.CX(90), t.CY(70));
  t.Up(t.CX(90), t.CY(70));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  ASSERT_NE(t.Last()->WidthD(), w);
  EXPECT_EQ(proc->GetUndoCount(), 3);
  proc->Undo(true);
  EXPECT_EQ(t.Last()->WidthD(), w);
  EXPECT_EQ(t.Last()->HeightD(), h);
  proc->Undo(true);
  proc->Undo(true);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

// The same drag given up (Escape) after it stretched the layer on: the undo of the removal gives
// the layer back in the box it stood in when its step was stored, not the one stretched since.
TEST(ViewLayerCreate, ADragGivenUpAfterItsStepWasStoredComesBackAsItStoodThen) {
  TCreateView t(mlCreateShapeLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loKeyboardShortcuts));
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(40), t.CY(30));
  proc->SaveUndoCaptioned("code", zvuSelection, false, 0);
  ASSERT_EQ(proc->GetUndoCount(), 2);
  const double w = t.Last()->WidthD(), h = t.Last()->HeightD();
  t.Move(t.CX(90), t.CY(70));
  ASSERT_NE(t.Last()->WidthD(), w);
  t.Key(VK_ESCAPE);
  t.Up(t.CX(90), t.CY(70));
  ASSERT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(proc->GetUndoCount(), 3);
  proc->Undo(true);
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_EQ(t.Last()->WidthD(), w);
  EXPECT_EQ(t.Last()->HeightD(), h);
  proc->Undo(true);
  proc->Undo(true);
  EXPECT_EQ(t.V->GetLayerCount(), 1);
}

// The layer being dragged out, a layer added from code meanwhile (a step above the new layer's),
// then Escape: the new layer's step must stay under the other, so its removal takes a step of its
// own, and every undo gives back layers as they stood.
TEST(ViewLayerCreate, EscapeUnderALaterStepRemovesTheLayerWithAStep) {
  TCreateView t(mlCreateShapeLayers);
  t.V->SetLayerOptions(With(With(t.V->LayerOptions(), loKeyboardShortcuts), loAutoUndoChangesByCode));
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(10);
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(60), t.CY(60));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  // The new layer's step is held while it is dragged out; the step saved from code stores it
  // first.
  ASSERT_TRUE(proc->HoldsUndo());
  const Integer undo = proc->GetUndoCount() + 1;
  // Put in below the layer being made, which moves up one place.
  t.V->InsertNewLayer(1, zvlkText, 100, 10, 40, 20);
  ASSERT_EQ(t.V->GetLayerCount(), 3);
  ASSERT_EQ(proc->GetUndoCount(), undo + 1);
  t.Key(VK_ESCAPE);
  t.Up(t.CX(60), t.CY(60));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_EQ(t.V->GetLayer(1)->Kind(), zvlkText);
  EXPECT_EQ(proc->GetUndoCount(), undo + 2);
  EXPECT_EQ(t.Count(zviLayerCreateCanceled), 1);
  // The removal, the insertion from code, the new layer: three, two, one.
  for (const Integer layers : {3, 2, 1}) {
    proc->Undo(true);
    EXPECT_EQ(t.V->GetLayerCount(), layers);
  }
}

// Code removes the layer being dragged out (an application's handler of the creating event): the
// drag goes on without it, reading nothing of the freed layer, and leaves no layer behind.
TEST(ViewLayerCreate, TheLayerBeingMadeRemovedByAHandler) {
  TCreateView t(mlCreateShapeLayers);
  bool removed = false;
  t.V->OnLayerNotify = [&](TObject*, Integer Layer, TZVLayerEvent E) {
    if (E != zvlCreating || removed) return;
    removed = true;
    t.V->RemoveLayer(Layer);
  };
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(40), t.CY(40));
  ASSERT_TRUE(removed);
  t.Move(t.CX(60), t.CY(60));
  t.Up(t.CX(60), t.CY(60));
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_FALSE(t.V->LayerCreateTool()->IsCreating());
}

namespace {

// A view whose layer objects a test moves about as a reload of the stack may: a layer freed, and a
// layer made anew at the same address (the allocator hands the same memory out again).
struct TReusingView : TRadudizView {
  using TRadudizView::TRadudizView;
  // The object of layer From (above To) takes To's record, its identity and pixels with it, and
  // To's place, current as it was; To's own object is freed.
  void Reuse(Integer From, Integer To) {
    TMemoryStream m;
    GetLayer(To)->SaveToStream(&m, false, -2);
    m.SetPosition(0);
    std::unique_ptr<TZVLayer> moved = TakeLayer(From);
    moved->LoadFromStream(&m);
    TakeLayer(To).reset();
    PutLayer(To, std::move(moved));
    FCurrentLayer = To;
  }
};

}  // namespace

// The layer being made, by a drag (an image layer) or by clicks (a polyline), freed and a layer of
// the stack made anew at its address (a reload by an undo in the middle of the making does that,
// after an earlier making given up freed a layer of the kind): the making given up then takes out
// no layer but its own, which is gone; the other layer stays with its pixels.
TEST(ViewLayerCreate, ALayerMadeWhereTheOneBeingMadeWasIsNeverTakenForIt) {
  for (const bool byClicks : {false, true}) {
    SCOPED_TRACE(byClicks ? "a polyline by clicks" : "an image layer by a drag");
    TForm form(nullptr);
    form.SetClientSize(300, 240);
    auto* v = new TReusingView(&form);
    v->SetBorderStyle(bsNone);
    v->SetParent(&form);
    v->SetBounds(0, 0, 300, 240);
    v->HandleNeeded();
    v->ImageBitmap()->Assign(MakePattern(200, 150).get());
    v->SetZoom(100);
    const Integer image = v->AddNewLayer(zvlkImage, 120, 20, 40, 30);
    v->GetLayer(image)->GetBitmap()->Assign(MakePattern(40, 30).get());
    const Integer polyline = v->AddNewLayer(zvlkPolyline, 20, 100, 40, 30);
    v->GetProcComponent()->SetAutoUndo(true);
    v->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loKeyboardShortcuts});
    v->SetMouseInteractLayers(TZVMouseInteractLayers{byClicks ? mlClickCreatePolylineLayers : mlCreateImageLayers});
    const Integer other = byClicks ? polyline : image;
    const TGUID guid = v->GetLayer(other)->GUID();
    const TShiftState held = byClicks ? TShiftState() : TShiftState{ssLeft};
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), 10, 10);
    if (byClicks) InjectMouse(v, WM_LBUTTONUP, TShiftState(), 10, 10);
    InjectMouse(v, WM_MOUSEMOVE, held, 40, 30);
    ASSERT_EQ(v->GetLayerCount(), 4);
    v->Reuse(3, other);
    InjectKey(v, VK_ESCAPE, held, true);
    InjectKey(v, VK_ESCAPE, held, false);
    if (!byClicks) InjectMouse(v, WM_LBUTTONUP, TShiftState(), 40, 30);
    EXPECT_EQ(v->GetLayerCount(), 3);
    EXPECT_TRUE(v->GetLayer(other) && GUIDsEqual(v->GetLayer(other)->GUID(), guid));
    if (!byClicks) {
      EXPECT_TRUE(v->GetLayer(image) && SamePixels(v->GetLayer(image)->GetBitmap(), MakePattern(40, 30).get()));
    }
  }
}

TEST(ViewLayerCreate, SquaresFixedWidthsBoundsAndTheMoveSizeEvent) {
  {
    TCreateView t(mlCreateShapeLayers);
    t.V->ForcedModifiers = 1 << 12;
    t.Drag(t.CX(10), t.CY(10), t.CX(80), t.CY(40));
    EXPECT_EQ(t.Last()->Width(), 30);
    EXPECT_EQ(t.Last()->Height(), 30);
  }
  for (bool right : {true, false}) {
    SCOPED_TRACE(right);
    TCreateView t(mlCreateShapeLayers, 50);
    t.V->LayerCreateTool()->FixedWidth = 100;
    const Integer x0 = t.CX(120), y0 = t.CY(20);
    t.Drag(x0, y0, right ? x0 + 13 : x0 - 13, y0 + 30);
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    EXPECT_EQ(t.Last()->Width(), 100);
    EXPECT_EQ(t.Last()->PosX(), right ? 120 : t.V->ClientToBitmapX(x0 - 13 - 50));
  }
  {
    TCreateView t(mlCreateShapeLayers);
    t.V->OnLayerMoveSize = [](TObject*, Integer, TZVLayerEvent E, double&, double&, double& W, double& H) {
      EXPECT_EQ(E, zvlCreating);
      W = 25;
      H = 15;
    };
    t.Drag(t.CX(10), t.CY(10), t.CX(80), t.CY(80));
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    EXPECT_EQ(t.Last()->Width(), 25);
    EXPECT_EQ(t.Last()->Height(), 15);
  }
}

TEST(ViewLayerCreate, TheHintShowsTheSizeWhileDragging) {
  TCreateView t(mlCreateShapeLayers);
  std::vector<std::string> hints;
  t.V->OnInteractionHint = [&](TObject*, Integer Op, std::string& Text, Integer&, Integer&) {
    if (Op == 114) hints.push_back(Text);
  };
  t.Down(t.CX(10), t.CY(10));
  t.Move(t.CX(50), t.CY(30));
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "40 x 20");
  t.Up(t.CX(50), t.CY(30));
  EXPECT_EQ(t.V->InteractionHintText(), "");
}

TEST(ViewLayerCreate, MeasuringBoxesAreStyledMeasuredAndRemoved) {
  for (auto [zoom, border, font] : {std::tuple{80.0, 2, 22}, std::tuple{400.0, 1, 5}}) {
    for (bool ellipse : {false, true}) {
      SCOPED_TRACE(zoom);
      TToolView t(200, 150, zoom, ellipse ? miMeasureEllipse : miMeasureRect, 300, 240);
      const Integer undo = t.V->ProcComponent()->GetUndoCount();
      Integer measures = 0;
      t.V->OnMeasure = [&](TObject*, TZVMeasureType M, TZVLayer* L, double, TZVUnits& U) {
        ++measures;
        EXPECT_EQ(M, ellipse ? zvmEllipseArea : zvmRectArea);
        auto* tl = dynamic_cast<TZVTextLayer*>(L);
        ASSERT_NE(tl, nullptr);
        EXPECT_TRUE(tl->IsRuler());
        EXPECT_EQ(tl->BorderWidth(), border);
        EXPECT_EQ(tl->Font()->Height(), font);
        EXPECT_EQ(tl->BorderColor(), TColor(255));
        U = zvuInches;
      };
      t.Down(t.CX(2), t.CY(2));
      t.Move(t.CX(10), t.CY(10));
      t.Move(t.CX(20), t.CY(15));
      EXPECT_EQ(measures, 2);
      EXPECT_EQ(t.V->GetLayerCount(), 2);
      EXPECT_EQ(dynamic_cast<TZVTextLayer*>(t.V->GetLayer(1))->RulerUnits(), zvuInches);
      t.Up(t.CX(20), t.CY(15));
      EXPECT_EQ(t.V->GetLayerCount(), 1);
      EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), undo);
      EXPECT_EQ(t.Count(zviMeasuringArea), 2);
      EXPECT_EQ(t.Count(zviLayerCreateStart) + t.Count(zviLayerCreateCanceled), 0);
    }
  }
}

TEST(ViewLayerCreate, EachMeasuringStepReportsTheAreaOfItsOwnBox) {
  for (double zoom : {100.0, 200.0}) {
    for (bool ellipse : {false, true}) {
      SCOPED_TRACE(testing::Message() << zoom << (ellipse ? " ellipse" : " rectangle"));
      TToolView t(200, 150, zoom, ellipse ? miMeasureEllipse : miMeasureRect, 300, 240);
      std::vector<double> values;
      t.V->OnMeasure = [&](TObject*, TZVMeasureType, TZVLayer*, double Value, TZVUnits&) { values.push_back(Value); };
      t.Down(t.CX(2), t.CY(2));
      for (auto [w, h] : {std::pair{20, 10}, std::pair{40, 30}, std::pair{60, 50}}) t.Move(t.CX(2 + w), t.CY(2 + h));
      t.Up(t.CX(62), t.CY(52));
      const double k = ellipse ? std::numbers::pi / 4 : 1;
      ASSERT_EQ(values.size(), 3u);
      EXPECT_NEAR(values[0], 200 * k, 1e-9);
      EXPECT_NEAR(values[1], 1200 * k, 1e-9);
      EXPECT_NEAR(values[2], 3000 * k, 1e-9);
    }
  }
}

TEST(ViewLayerCreate, StampModeKeepsALayerCentredOnThePress) {
  TCreateView t(mlCreateShapeLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loStampMode));
  t.Down(t.CX(100), t.CY(75));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  TZVLayer* l = t.Last();
  EXPECT_NEAR(l->PosXD() + l->WidthD() / 2, 100, 1);
  EXPECT_NEAR(l->PosYD() + l->HeightD() / 2, 75, 1);
  t.Move(t.CX(150), t.CY(120));
  t.Up(t.CX(150), t.CY(120));
  EXPECT_EQ(t.V->GetLayerCount(), 2);
  EXPECT_EQ(t.Count(zviLayerCreateEnacted), 1);
}

TEST(ViewLayerCreate, AutoTextEditingOpensTheEditorOnTheNewLayer) {
  TCreateView t(mlCreateTextLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loAutoTextEditing));
  Integer opened = -1;
  t.V->StartTextLayerEditor = [&](TRadudizView*, Integer L) { opened = L; };
  t.Drag(t.CX(10), t.CY(10), t.CX(60), t.CY(60));
  EXPECT_EQ(opened, 1);
}

TEST(ViewLayerCreate, BoxesAreKeptOnTheBackgroundWithPreventOutOfBounds) {
  // Right and down past the image's corner, and left and up past its origin.
  const struct {
    Integer X1, Y1, X2, Y2, L, T, W, H;
  } cases[] = {{150, 100, 260, 190, 150, 100, 50, 50}, {60, 50, -40, -30, 0, 0, 60, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.X1);
    TCreateView t(mlCreateShapeLayers);
    t.V->SetLayerOptions(With(t.V->LayerOptions(), loPreventOutOfBounds));
    t.Drag(t.CX(c.X1), t.CY(c.Y1), t.CX(c.X2), t.CY(c.Y2));
    ASSERT_EQ(t.V->GetLayerCount(), 2);
    EXPECT_EQ(t.Last()->PosX(), c.L);
    EXPECT_EQ(t.Last()->PosY(), c.T);
    EXPECT_EQ(t.Last()->Width(), c.W);
    EXPECT_EQ(t.Last()->Height(), c.H);
  }
}

TEST(ViewLayerCreate, AnImageThatDoesNotLoadLeavesNoLayer) {
  TCreateView t(mlCreateImageLayers);
  t.V->SetLayerOptions(With(t.V->LayerOptions(), loAutoPromptForImage));
  t.V->PromptOpenFileName = [](TRadudizView*) { return WideString(u"/nonexistent/none.png"); };
  const Integer undo = t.V->ProcComponent()->GetUndoCount();
  t.Drag(t.CX(10), t.CY(10), t.CX(80), t.CY(80));
  EXPECT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_EQ(t.Count(zviLayerCreateCanceled), 1);
  EXPECT_EQ(t.Count(zviLayerCreateEnacted), 0);
  EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), undo);
}

TEST(ViewLayerCreate, BeginCreatingReachesOnlyTheExtendedNotification) {
  // zvlBeginCreating goes to OnLayerNotifyEx only (as zvlBeginMoving and the others before a
  // change); zvlCreated reaches both.
  TCreateView t(mlCreateShapeLayers);
  std::vector<TZVLayerEvent> ex;
  t.V->OnLayerNotifyEx = [&](TObject*, Integer, TZVLayerEvent E) { ex.push_back(E); };
  t.Drag(t.CX(10), t.CY(10), t.CX(80), t.CY(80));
  auto has = [](const std::vector<TZVLayerEvent>& L, TZVLayerEvent E) {
    return std::find(L.begin(), L.end(), E) != L.end();
  };
  EXPECT_TRUE(has(ex, zvlBeginCreating));
  EXPECT_TRUE(has(ex, zvlCreated));
  EXPECT_FALSE(has(t.LayerEvents, zvlBeginCreating));
  EXPECT_TRUE(has(t.LayerEvents, zvlCreated));
}

}  // namespace zvt_view_layer_create_test
