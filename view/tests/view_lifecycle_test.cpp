// The view's lifecycle and image services.
#include <gtest/gtest.h>
#include <fstream>
#include "ImageControl.h"
#include "view_test_support.h"
#include "zvioparams.h"
#include "zvlibrary.h"
#include "zvsettings.h"

namespace zvt_view_lifecycle_test {

using namespace viewtest;

namespace {

struct TListenerLog {
  std::vector<Integer> Kinds;
  static void Callback(void* Data, IZVViewLink*, Integer Kind) { static_cast<TListenerLog*>(Data)->Kinds.push_back(Kind); }
};

// A layer-creation tool in the middle of creating a layer (its layer changes are its own).
class THoldingTool : public TZVLayerCreateInteraction {
 public:
  explicit THoldingTool(TRadudizView* V) : TZVLayerCreateInteraction(V) { Enabled = true; }
  bool IsCreating() override { return Holding; }
  void ImageChanged() override { ++Told; }
  bool Holding = true;
  Integer Told = 0;
};

}  // namespace

TEST(ViewLifecycle, CountersNeverGoBelowZeroAndUpdateOnlyOnTheWayDown) {
  TRadudizView view(nullptr);
  view.SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
  view.ImageBitmap()->Allocate(30, 20, zv24RGB);
  // EndPaintLock without a lock: stays 0 and updates (the update computes the placement).
  view.EndPaintLock();
  EXPECT_EQ(view.PaintLockCount(), 0);
  EXPECT_EQ(view.ZoomedWidth(), 30);
  view.EndPaintLockQuietly();
  EXPECT_EQ(view.PaintLockCount(), 0);
  // Two suspensions: the first resume keeps the view suspended, the second updates.
  view.SuspendUpdate();
  view.SuspendUpdate();
  view.ImageBitmap()->Allocate(40, 20, zv24RGB);
  view.ResumeUpdate();
  EXPECT_EQ(view.UpdateSuspendCount(), 1);
  EXPECT_EQ(view.ZoomedWidth(), 30);
  view.ResumeUpdate();
  EXPECT_EQ(view.UpdateSuspendCount(), 0);
  EXPECT_EQ(view.ZoomedWidth(), 40);
  view.ResumeUpdate();
  view.ResumeUpdateQuietly();
  EXPECT_EQ(view.UpdateSuspendCount(), 0);
  // A quiet resume never updates.
  view.SuspendUpdate();
  view.ImageBitmap()->Allocate(50, 20, zv24RGB);
  view.ResumeUpdateQuietly();
  EXPECT_EQ(view.ZoomedWidth(), 40);
}

TEST(ViewLifecycle, ForwardedEventsReachTheComponentsCreatedBeforeOrAfter) {
  TRadudizView view(nullptr);
  Integer progress = 0, finish = 0, undo = 0;
  view.SetOnProgress([&](TObject*, Integer) { ++progress; });
  EXPECT_FALSE(view.HasIOComponent());
  TRadudizIO* io = view.GetIOComponent();
  EXPECT_EQ(view.GetIOComponent(), io);
  ASSERT_TRUE(io->OnProgress);
  io->OnProgress(io, 5);
  EXPECT_EQ(progress, 1);
  view.SetOnFinishWork([&](TObject*) { ++finish; });
  ASSERT_TRUE(io->OnFinishWork);
  TRadudizProc* proc = view.GetProcComponent();
  ASSERT_TRUE(proc->OnFinishWork);
  ASSERT_TRUE(proc->OnProgress);
  proc->OnFinishWork(proc);
  EXPECT_EQ(finish, 1);
  view.SetOnSaveUndo([&](TObject*, TZVUndoSource) { ++undo; });
  ASSERT_TRUE(proc->OnSaveUndo);
  EXPECT_FALSE(io->OnAcquireBitmap);
  view.SetOnAcquireBitmap([](TObject*, TZVBitmap*, Integer, Integer, bool&) {});
  EXPECT_TRUE(io->OnAcquireBitmap);
  // Transition events: reading creates nothing, writing creates the transition object.
  EXPECT_FALSE(view.GetOnTransitionStop());
  EXPECT_EQ(view.TransitionEffects(), nullptr);
  view.SetOnTransitionStop([](TObject*) {});
  ASSERT_NE(view.TransitionEffects(), nullptr);
  EXPECT_TRUE(view.GetOnTransitionStop());
  // Resolution goes to the input/output component's parameters, created on demand.
  TRadudizView other(nullptr);
  other.SetDpiX(300);
  ASSERT_TRUE(other.HasIOComponent());
  EXPECT_EQ(other.GetIOComponent()->GetParams()->DpiX, 300);
}

TEST(ViewLifecycle, LegacyBitmapSwitchesStorageAndTellsTheListeners) {
  TListenerLog log;
  TRadudizView view(nullptr);
  view.AddListener(&TListenerLog::Callback, &log);
  view.SetLegacyBitmap(false);
  EXPECT_TRUE(log.Kinds.empty());
  TBitmap* b = view.GetBitmap();  // switches it on
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(view.GetLegacyBitmap());
  EXPECT_EQ(view.ImageBitmap()->Location(), zvTBitmap);
  // A size changed through the platform bitmap reaches the view at its next update.
  b->SetSize(12, 7);
  view.Update();
  EXPECT_EQ(view.CanvasRect().Right, 12);
  EXPECT_EQ(view.ImageBitmap()->GetHeight(), 7);
  view.SetLegacyBitmap(false);
  EXPECT_FALSE(view.GetLegacyBitmap());
  // Back in the container's own storage (memory or file by size).
  EXPECT_NE(view.ImageBitmap()->Location(), zvTBitmap);
  EXPECT_EQ(log.Kinds, (std::vector<Integer>{0, 0}));
}

TEST(ViewLifecycle, ExternalBitmapsStayTheCallersAndComponentsFollow) {
  auto external = MakePattern(8, 6);
  {
    TListenerLog log;
    TRadudiz view(nullptr);
    view.AddListener(&TListenerLog::Callback, &log);
    view.AttachExternalBitmap(external.get());
    EXPECT_EQ(view.ImageBitmap(), external.get());
    EXPECT_EQ(view.GetIOComponent()->WorkBitmap(), external.get());
    EXPECT_EQ(view.GetProcComponent()->GetBitmap(), external.get());
    EXPECT_EQ(log.Kinds, (std::vector<Integer>{0}));
    // Back to an empty bitmap of its own: the components leave the caller's bitmap too.
    view.AttachExternalBitmap(nullptr);
    EXPECT_NE(view.ImageBitmap(), external.get());
    EXPECT_EQ(view.GetIOComponent()->WorkBitmap(), view.ImageBitmap());
    view.AttachExternalBitmap(external.get());
  }
  // The view went; the caller's bitmap is intact and no longer points at it.
  EXPECT_EQ(external->GetWidth(), 8);
  EXPECT_EQ(external->AttachedView, nullptr);
}

TEST(ViewLifecycle, AlphaChannelServices) {
  TRadudizView view(nullptr);
  EXPECT_FALSE(view.HasAlphaChannel());
  TZVBitmap* a = view.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPixel8(0, 0), 255);
  EXPECT_TRUE(view.HasAlphaChannel());
  view.RemoveAlphaChannel(false);
  EXPECT_FALSE(view.HasAlphaChannel());
  // An alpha plane of another size is reallocated full at the next update.
  view.ImageBitmap()->Allocate(10, 10, zv24RGB);
  view.GetAlphaChannel();
  view.ImageBitmap()->GetAlphaChannelOrNil()->Allocate(3, 3, zv8g);
  view.Update();
  EXPECT_EQ(view.ImageBitmap()->GetAlphaChannelOrNil()->GetWidth(), 10);
  EXPECT_EQ(view.ImageBitmap()->GetAlpha(9, 9), 255);
}

TEST(ViewLifecycle, ModifiedBlankAndClearedImages) {
  TRadudizView view(nullptr);
  view.TZVView::SetBackground(clRed);
  // A fresh 105 x 105 control with a 1 x 1 image is blank.
  EXPECT_TRUE(view.IsImageBlank());
  view.ImageBitmap()->Allocate(105, 105, zv24RGB);
  view.FillWithBackground();
  // FillWithBackground is an edit of layer 0: from now on the image counts as changed.
  EXPECT_TRUE(view.Modified());
  EXPECT_TRUE(view.ChangedSinceCleared());
  EXPECT_FALSE(view.IsImageBlank());
  view.ClearImage();
  EXPECT_FALSE(view.ChangedSinceCleared());
  EXPECT_TRUE(view.IsImageBlank());
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 1);
  // Once cleared, an image of the control's size filled with the background is blank again.
  view.ImageBitmap()->Allocate(105, 105, zv24RGB);
  view.ImageBitmap()->Fill(double(clRed));
  EXPECT_TRUE(view.IsImageBlank());
  view.ImageBitmap()->SetPixel24(0, 0, MakeRGB(0, 0, 0));
  EXPECT_FALSE(view.IsImageBlank());
  // SetModified(false) clears the core bitmap's flag too; true leaves it.
  view.ImageBitmap()->Modified = true;
  view.SetModified(true);
  EXPECT_TRUE(view.ImageBitmap()->Modified);
  view.SetModified(false);
  EXPECT_FALSE(view.Modified());
  EXPECT_FALSE(view.ImageBitmap()->Modified);
}

TEST(ViewLifecycle, ImageChangeFiresEventsToolsAndListenersUnlessAToolHoldsLayerChanges) {
  TListenerLog log;
  TRadudizView view(nullptr);
  std::vector<Integer> sources;
  Integer plain = 0;
  view.OnImageChange = [&](TObject*) { ++plain; };
  view.OnImageChangeEx = [&](TObject*, Integer s) { sources.push_back(s); };
  view.AddListener(&TListenerLog::Callback, &log);
  auto* tool = new THoldingTool(&view);
  view.Interactions()[1].reset(tool);
  view.ImageChange(3);
  EXPECT_TRUE(view.Modified());
  EXPECT_EQ(plain, 0);
  EXPECT_TRUE(log.Kinds.empty());
  EXPECT_EQ(tool->Told, 0);
  view.ImageChange(1);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(sources, (std::vector<Integer>{1}));
  EXPECT_EQ(log.Kinds, (std::vector<Integer>{2}));
  EXPECT_EQ(tool->Told, 1);
  tool->Holding = false;
  view.ImageChange(3);
  EXPECT_EQ(sources, (std::vector<Integer>{1, 3}));
}

TEST(ViewLifecycle, AssignCopiesImagesAndViewsAndRefusesOtherSources) {
  TRadudizView view(nullptr);
  view.TZVView::SetBackground(clBlue);
  view.Assign(nullptr);
  EXPECT_EQ(view.ImageBitmap()->GetPixelAsRGB(0, 0), MakeRGB(0, 0, 255));
  // A platform bitmap is copied and brought to 24 bits.
  TBitmap tb(4, 3, pf32bit);
  tb.SetPixelColor(1, 1, clLime);
  view.Assign(&tb);
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 4);
  EXPECT_EQ(view.ImageBitmap()->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(view.ImageBitmap()->GetPixelAsRGB(1, 1), MakeRGB(0, 255, 0));
  // A container is assigned as it is.
  auto pattern = MakePattern(5, 4);
  view.Assign(pattern.get());
  EXPECT_EQ(view.ImageBitmap()->GetPixelAsRGB(3, 2), PatternPixel(3, 2));
  // Another view: background, parameters and layer 0.
  TRadudizView source(nullptr);
  source.TZVView::SetBackground(clYellow);
  source.ImageBitmap()->Assign(MakePattern(6, 2).get());
  source.SetDpi(150, 120);
  view.Assign(&source);
  EXPECT_EQ(view.Background(), clYellow);
  EXPECT_EQ(view.GetLayerCount(), 1);
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 6);
  EXPECT_EQ(view.ImageBitmap()->GetPixelAsRGB(5, 1), PatternPixel(5, 1));
  EXPECT_EQ(view.GetIOComponent()->GetParams()->DpiY, 120);
  // Anything else is refused and the view is unchanged.
  TStringList other;
  try {
    view.Assign(&other);
    FAIL() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Unknown source type");
  }
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 6);
}

TEST(ViewLifecycle, OlderMouseInteractPropertiesMatchByName) {
  struct {
    const char* Value;
    std::vector<TZVMouseInteractItem> General;
    std::vector<TZVMouseInteractLayerItem> Layers;
  } cases[] = {
      {"[miZoom, miMoveLayers]", {miZoom}, {mlMoveLayers}},
      // The layer set comes second and, as a layer mode, leaves only zoom and moving scroll.
      {"[MISELECT,miEditLayerPoints]", {}, {mlEditLayerPoints}},
      {"[miMeasureAngle, miUnknown]", {miScroll}, {}},  // nothing known: both keep their values
      // "mi[hom" has the character checksum of "miZoom" (624) but is not its name: ignored.
      {"[mi[hom]", {miScroll}, {}},
  };
  for (auto& c : cases) {
    TRadudizView view(nullptr);
    view.SetMouseInteractGeneral(TZVMouseInteract{miScroll});
    view.ReadLegacyProperty("MouseInteract", c.Value);
    TZVMouseInteract g;
    for (auto i : c.General) g.Include(i);
    TZVMouseInteractLayers l;
    for (auto i : c.Layers) l.Include(i);
    EXPECT_EQ(view.MouseInteractGeneral(), g) << c.Value;
    EXPECT_EQ(view.MouseInteractLayers(), l) << c.Value;
  }
  TRadudizView view(nullptr);
  try {
    view.ReadLegacyProperty("MouseInteract", "miZoom");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not a set");
  }
  view.ReadLegacyProperty("AutoFit", "True");
  EXPECT_TRUE(view.AutoFit());
  view.ReadLegacyProperty("LegacyBitmap", "True");
  EXPECT_FALSE(view.GetLegacyBitmap());
  view.ReadLegacyProperty("FlatScrollBars", "nonsense");
}

TEST(ViewLifecycle, SelectionSettingsAndStack) {
  TRadudizView view(nullptr);
  view.SetSelectionAspectRatio(0);
  EXPECT_FALSE(view.SelectionOptions().Contains(zvsoSizeable));
  view.SetSelectionAspectRatio(1.5);
  EXPECT_TRUE(view.SelectionOptions().Contains(zvsoSizeable));
  EXPECT_FALSE(view.PopSelection(true, 2));
  view.PushSelection();
  view.PushSelection();
  EXPECT_EQ(view.SelectionStackCount(), 2);
  EXPECT_TRUE(view.PopSelection(true, 2));
  EXPECT_EQ(view.SelectionStackCount(), 1);
  EXPECT_TRUE(view.PopSelection(false, 1));
  EXPECT_EQ(view.SelectionStackCount(), 1);
}

TEST(ViewLifecycle, TheInputOutputComponentLoadsIntoTheViewAndClearsModifiedWithOneLayer) {
  TRadudiz view(nullptr);
  view.ImageChange(2);
  ASSERT_TRUE(view.Modified());
  std::vector<Integer> sources;
  view.OnImageChangeEx = [&](TObject*, Integer s) { sources.push_back(s); };
  auto image = MakePattern(9, 7);
  TMemoryStream stream;
  image->SaveToStream(&stream, zvfBMP, nullptr);
  stream.SetPosition(0);
  ASSERT_TRUE(view.GetIOComponent()->LoadFromStream(&stream, zvfBMP));
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 9);
  EXPECT_EQ(view.CanvasRect().Right, 9);
  EXPECT_EQ(sources, (std::vector<Integer>{0}));
  EXPECT_FALSE(view.Modified());
}

}  // namespace zvt_view_lifecycle_test
