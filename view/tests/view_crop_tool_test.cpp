// The crop tool driven by injected mouse and keys on a real view: its states and events, the
// hit test, the aspect and size rules, the image limits, turning, the perspective frame, the
// frame following zoom, and the crop itself against the processing component.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "view_tool_support.h"
#include "zvpixeltools.h"

namespace zvt_view_crop_tool_test {

using namespace viewtest;

namespace {

struct TCropView : TToolView {
  TZVCropToolInteraction* C;
  TCropView(Integer W, Integer H, double Zoom, Integer ClientW = 200, Integer ClientH = 150)
      : TToolView(W, H, Zoom, miCropTool, ClientW, ClientH), C(V->CropTool()) {}
  // Drags out a frame between two bitmap points.
  void Frame(Integer X1, Integer Y1, Integer X2, Integer Y2, TShiftState S = TShiftState()) {
    Drag(CX(X1), CY(Y1), CX(X2), CY(Y2), S);
  }
  double BW() { return C->BitmapCorners[2].X - C->BitmapCorners[0].X; }
  double BH() { return C->BitmapCorners[2].Y - C->BitmapCorners[0].Y; }
  TZVDPoint Mid() {
    return TZVDPoint{(C->CropCorners[0].X + C->CropCorners[2].X) / 2, (C->CropCorners[0].Y + C->CropCorners[2].Y) / 2};
  }
};

}  // namespace

TEST(ViewCropTool, AFrameIsDraggedOutAndDroppedWithItsStatesAndEvents) {
  for (double zoom : {100.0, 200.0}) {
    TCropView t(64, 64, zoom, 200, 180);
    EXPECT_EQ(t.C->CropState, 0);
    t.Down(t.CX(10), t.CY(12));
    EXPECT_EQ(t.C->CropState, 1);
    t.Move(t.CX(30), t.CY(30));
    t.Move(t.CX(40), t.CY(42));
    EXPECT_EQ(t.C->CropState, 1);
    t.Up(t.CX(40), t.CY(42));
    EXPECT_EQ(t.C->CropState, 2) << zoom;
    EXPECT_NEAR(t.C->BitmapCorners[0].X, 10, 0.01);
    EXPECT_NEAR(t.C->BitmapCorners[0].Y, 12, 0.01);
    EXPECT_NEAR(t.C->BitmapCorners[2].X, 40, 0.01);
    EXPECT_NEAR(t.C->BitmapCorners[2].Y, 42, 0.01);
    EXPECT_EQ(t.Count(zviCropCreating), 2);
    // Escape is the tool's only while tool keys are on.
    t.V->ToolKeysEnabled = false;
    t.Key(VK_ESCAPE);
    EXPECT_EQ(t.C->CropState, 2);
    EXPECT_EQ(t.Count(zviCropCanceled), 0);
    t.V->ToolKeysEnabled = true;
    t.Key(VK_ESCAPE);
    EXPECT_EQ(t.C->CropState, 0);
    EXPECT_EQ(t.Count(zviCropCanceled), 1);
    // Without a frame Escape fires nothing more.
    t.Key(VK_ESCAPE);
    EXPECT_EQ(t.Count(zviCropCanceled), 1);
  }
}

TEST(ViewCropTool, AClickWithoutADragMarksNoFrameAndRightPressesGoToTheView) {
  TCropView t(64, 64, 100);
  // Leftovers of an earlier frame must not come back through a click.
  t.Frame(5, 5, 30, 30);
  t.Key(VK_ESCAPE);
  t.Events.clear();
  t.Down(t.CX(20), t.CY(20));
  t.Up(t.CX(20), t.CY(20));
  EXPECT_EQ(t.C->CropState, 0);
  EXPECT_TRUE(t.Events.empty());
  EXPECT_FALSE(t.C->Apply());
  t.Key(VK_RETURN);
  EXPECT_EQ(t.V->ImageBitmap()->GetWidth(), 64);
  EXPECT_EQ(t.Count(zviCropEnacted), 0);
  InjectMouse(t.V, WM_RBUTTONDOWN, TShiftState(), t.CX(20), t.CY(20));
  InjectMouse(t.V, WM_RBUTTONUP, TShiftState(), t.CX(20), t.CY(20));
  EXPECT_EQ(t.C->CropState, 0);
}

TEST(ViewCropTool, TheHitTestTakesHandlesFirstAndHonoursTheOptions) {
  TCropView t(64, 64, 200, 200, 180);
  t.Frame(10, 10, 40, 40);
  const TZVDPoint c0 = t.C->DrawnCorners[0], c2 = t.C->DrawnCorners[2];
  const TZVDPoint top{(c0.X + c2.X) / 2, c0.Y + 3};  // on handle 4, inside the frame
  const struct {
    TZVCropOptions Options;
    Integer Handle, Inside, Outside, Top;
  } cases[] = {
      {{zvcoResize, zvcoRotate, zvcoMove}, 3, 11, 12, 4},
      {{zvcoRotate, zvcoMove}, 0, 11, 12, 0},
      {{zvcoResize}, 3, 0, 0, 4},
      {{}, 0, 0, 0, 0},
  };
  for (const auto& k : cases) {
    t.C->CropOptions = k.Options;
    EXPECT_EQ(t.C->HitTest(Integer(c0.X), Integer(c0.Y)), k.Handle);
    EXPECT_EQ(t.C->HitTest(Integer(c0.X + 20), Integer(c0.Y + 25)), k.Inside);
    EXPECT_EQ(t.C->HitTest(Integer(c2.X + 20), Integer(c2.Y + 20)), k.Outside);
    EXPECT_EQ(t.C->HitTest(Integer(top.X), Integer(top.Y)), k.Top);
  }
  // Every handle in turn, on its place of the drawn frame.
  t.C->CropOptions = TZVCropOptions{zvcoResize};
  for (Integer h = 3; h <= 10; ++h) {
    const TRect& r = t.C->HandleRect(h);
    EXPECT_EQ(t.C->HitTest((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), h);
  }
  // With resizing off a press on a handle inside the frame neither moves nor resizes it.
  t.C->CropOptions = TZVCropOptions{zvcoRotate, zvcoMove};
  const auto before = t.C->BitmapCorners;
  t.Drag(Integer(top.X), Integer(top.Y), Integer(top.X) + 15, Integer(top.Y) + 15);
  EXPECT_EQ(t.C->BitmapCorners, before);
  // A press outside with rotating off is taken and changes nothing.
  t.C->CropOptions = TZVCropOptions{zvcoMove};
  t.Drag(Integer(c2.X) + 20, Integer(c2.Y) + 20, Integer(c2.X) + 40, Integer(c2.Y));
  EXPECT_EQ(t.C->BitmapCorners, before);
  EXPECT_EQ(t.C->CropAngle, 0);
  EXPECT_EQ(t.C->CropState, 2);
}

TEST(ViewCropTool, AFixedRatioHoldsOnCornersAndOnSidesOnlyWhenAsked) {
  TCropView t(64, 64, 200, 200, 180);
  t.C->CropAspectRatio = 1.5;
  t.Frame(5, 5, 40, 20);
  EXPECT_NEAR(t.BW(), 1.5 * t.BH(), 0.01);
  // Handle 7 (bottom right) dragged far down: the ratio stays.
  TRect h7 = t.C->HandleRect(7);
  t.Drag((h7.Left + h7.Right) / 2, (h7.Top + h7.Bottom) / 2, t.CX(50), t.CY(45));
  EXPECT_NEAR(t.BW(), 1.5 * t.BH(), 0.01);
  // Handle 6 (right side) changes the width alone ...
  const double h = t.BH();
  TRect h6 = t.C->HandleRect(6);
  t.Drag((h6.Left + h6.Right) / 2, (h6.Top + h6.Bottom) / 2, (h6.Left + h6.Right) / 2 - 20, (h6.Top + h6.Bottom) / 2);
  EXPECT_NEAR(t.BH(), h, 0.01);
  EXPECT_GT(std::abs(t.BW() - 1.5 * t.BH()), 1);
  // ... unless the ratio holds on the sides too: the height follows, split about the middle.
  t.C->CropOptions.Include(zvcoAspectOnSides);
  h6 = t.C->HandleRect(6);
  const double w0 = t.BW();
  t.Drag((h6.Left + h6.Right) / 2, (h6.Top + h6.Bottom) / 2, (h6.Left + h6.Right) / 2 + 30, (h6.Top + h6.Bottom) / 2);
  EXPECT_GT(t.BW(), w0 + 5);
  EXPECT_NEAR(t.BW() / t.BH(), 1.5, 0.05);
}

TEST(ViewCropTool, AltKeepsTheLayersRatioWhileTheFirstFrameIsDraggedOut) {
  TCropView t(200, 100, 100, 260, 160);
  t.V->ForcedModifiers = 1 << 12;
  t.Frame(10, 10, 60, 60);
  EXPECT_NEAR(t.BW(), 2 * t.BH(), 0.01);
  t.Key(VK_ESCAPE);
  t.V->ForcedModifiers = 0;
  t.Frame(10, 10, 60, 60);
  EXPECT_NEAR(t.BW(), t.BH(), 0.01);
}

TEST(ViewCropTool, AWidthLimitIsInBitmapPixelsAtEveryZoomAndCanBeAMinimum) {
  for (double zoom : {50.0, 200.0}) {
    TCropView t(200, 100, zoom, 460, 260);
    t.C->CropLimitWidth = 100;
    t.Frame(10, 10, 40, 50);
    EXPECT_NEAR(t.BW(), 100, 0.01) << zoom;
    EXPECT_NEAR(t.BH(), 40, 0.01) << zoom;
    t.Key(VK_ESCAPE);
    t.Frame(10, 10, 180, 50);
    EXPECT_NEAR(t.BW(), 100, 0.01) << zoom;
    t.Key(VK_ESCAPE);
    t.C->CropOptions.Include(zvcoLimitIsMinimum);
    t.Frame(10, 10, 40, 50);
    EXPECT_NEAR(t.BW(), 100, 0.01) << zoom;
    t.Key(VK_ESCAPE);
    t.Frame(10, 10, 160, 50);
    EXPECT_NEAR(t.BW(), 150, 0.01) << zoom;
    t.Key(VK_ESCAPE);
  }
}

TEST(ViewCropTool, InsideImageClampsTheDraggedCornerAndPushesAMovedFrameBack) {
  TCropView t(64, 64, 100, 200, 150);
  t.C->CropOptions.Include(zvcoInsideImage);
  t.Drag(t.CX(20), t.CY(20), t.CX(64) + 30, t.CY(64) + 30);
  EXPECT_NEAR(t.C->BitmapCorners[2].X, 63, 0.01);
  EXPECT_NEAR(t.C->BitmapCorners[2].Y, 63, 0.01);
  // Moved far to the left and up: pushed back so its left and top edges lie on the image.
  t.Drag(t.CX(40), t.CY(40), t.CX(40) - 50, t.CY(40) - 45);
  EXPECT_NEAR(t.C->BitmapCorners[0].X, 0, 0.01);
  EXPECT_NEAR(t.C->BitmapCorners[0].Y, 0, 0.01);
  EXPECT_NEAR(t.BW(), 43, 0.01);
  EXPECT_GT(t.Count(zviCropMoving), 0);
}

TEST(ViewCropTool, TurningStepsBy15WithShiftCountedFromThePress) {
  const struct {
    double Step;
    Integer Forced;
    double Expected;
  } cases[] = {{29, 0, 29}, {29, 1 << 7, 15}, {-29, 1 << 7, -15}, {-29, 0, -29}};
  for (const auto& k : cases) {
    TCropView t(64, 64, 200, 200, 180);
    t.Frame(20, 20, 40, 40);
    const TZVDPoint m = t.Mid();
    // The press straight right of the centre, the move turned by the step about it.
    const double r = 60, a = (90 - k.Step) * M_PI / 180;
    t.V->ForcedModifiers = k.Forced;
    t.Down(Integer(m.X + r), Integer(m.Y));
    EXPECT_EQ(t.C->CropState, 12);
    t.Move(Integer(Round(m.X + r * std::sin(a))), Integer(Round(m.Y + r * std::cos(a))));
    t.Up(Integer(Round(m.X + r * std::sin(a))), Integer(Round(m.Y + r * std::cos(a))));
    EXPECT_NEAR(t.C->CropAngle, k.Expected, k.Forced ? 0 : 1) << k.Step;
    ASSERT_FALSE(t.Events.empty());
    EXPECT_EQ(t.Events.back().first, zviCropRotating);
    EXPECT_EQ(t.Events.back().second, Integer(Round(t.C->CropAngle)));
  }
}

TEST(ViewCropTool, PerspectiveCornersMoveAloneAndKeepTheirOrderWhenAsked) {
  for (bool keep : {false, true}) {
    TCropView t(64, 64, 200, 200, 180);
    t.C->CropMode = zvcmPerspective;
    if (keep) t.C->CropOptions.Include(zvcoKeepCornerOrder);
    t.Frame(40, 40, 10, 10);
    EXPECT_NEAR(t.C->BitmapCorners[0].X, keep ? 40 : 10, 0.01);
    EXPECT_NEAR(t.C->BitmapCorners[0].Y, keep ? 40 : 10, 0.01);
    // Corner handle 5 dragged: only that corner moves, a quadrilateral remains.
    const auto before = t.C->BitmapCorners;
    const TRect h5 = t.C->HandleRect(5);
    const TZVDPoint c1 = t.C->DrawnCorners[1];
    t.Drag((h5.Left + h5.Right) / 2, (h5.Top + h5.Bottom) / 2, Integer(c1.X) + 10, Integer(c1.Y) - 6);
    EXPECT_EQ(t.C->BitmapCorners[0], before[0]);
    EXPECT_EQ(t.C->BitmapCorners[2], before[2]);
    EXPECT_EQ(t.C->BitmapCorners[3], before[3]);
    EXPECT_NEAR(t.C->BitmapCorners[1].X, before[1].X + 5, 0.01);
    EXPECT_NEAR(t.C->BitmapCorners[1].Y, before[1].Y - 3, 0.01);
  }
}

TEST(ViewCropTool, TheFrameFollowsZoomAndScroll) {
  TCropView t(200, 100, 100, 200, 150);
  t.Frame(20, 20, 60, 50);
  t.V->SetZoom(200);
  t.V->SetViewXY(30, 10);
  t.Paint();
  EXPECT_NEAR(t.C->CropCorners[0].X, t.V->BitmapToClientX(20), 1);
  EXPECT_NEAR(t.C->CropCorners[0].Y, t.V->BitmapToClientY(20), 1);
  EXPECT_NEAR(t.C->CropCorners[2].X, t.V->BitmapToClientX(60), 1);
  EXPECT_NEAR(t.C->CropCorners[2].Y, t.V->BitmapToClientY(50), 1);
}

TEST(ViewCropTool, ApplyCropsAsTheProcessingComponentDoes) {
  for (TZVCropMode mode : {zvcmRectangle, zvcmPerspective}) {
    TCropView t(64, 64, 200, 200, 180);
    t.C->CropMode = mode;
    t.Frame(10, 12, 40, 34);
    if (mode == zvcmRectangle) {
      // Turned by 15 with Shift.
      const TZVDPoint m = t.Mid();
      t.V->ForcedModifiers = 1 << 7;
      t.Down(Integer(m.X + 80), Integer(m.Y));
      t.Move(Integer(Round(m.X + 80 * std::sin(70 * M_PI / 180))),
             Integer(Round(m.Y + 80 * std::cos(70 * M_PI / 180))));
      t.Up(0, 0);
      ASSERT_EQ(t.C->CropAngle, 15);
    } else {
      const TRect h7 = t.C->HandleRect(7);
      t.Drag((h7.Left + h7.Right) / 2, (h7.Top + h7.Bottom) / 2, (h7.Left + h7.Right) / 2 + 8,
             (h7.Top + h7.Bottom) / 2 + 6);
    }
    t.Paint();
    auto expected = MakePattern(64, 64);
    auto proc = TRadudizProc::CreateForBitmap(expected.get());
    if (mode == zvcmRectangle) {
      const TRect r{10, 12, 40, 34};
      proc->CropImageRotated(r, zvrqAntialias, 15);
    } else {
      std::array<TZVDPoint, 4> p;
      for (size_t i = 0; i < 4; ++i)
        p[i] = TZVDPoint{t.C->ClientToLayerX(t.C->DrawnCorners[i].X), t.C->ClientToLayerY(t.C->DrawnCorners[i].Y)};
      proc->CropImagePerspective(p.data(), 3);
    }
    t.Key(VK_RETURN);
    EXPECT_EQ(t.Count(zviCropEnacted), 1);
    EXPECT_EQ(t.C->CropState, 0);
    EXPECT_EQ(t.C->CropAngle, 0);
    EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), expected.get())) << int(mode);
  }
}

TEST(ViewCropTool, CroppingALayerMovesItByTheFramesTopLeft) {
  TCropView t(100, 80, 100, 200, 150);
  const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
  t.V->SetCurrentLayer(l);
  TZVLayer* layer = t.V->GetLayer(l);
  t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
  t.V->Update();
  const Integer x0 = layer->PosX(), y0 = layer->PosY();
  t.Frame(20 + 5, 10 + 7, 20 + 25, 10 + 20);
  EXPECT_NEAR(t.C->BitmapCorners[0].X, 5, 0.01);
  EXPECT_NEAR(t.C->BitmapCorners[0].Y, 7, 0.01);
  ASSERT_TRUE(t.C->Apply());
  EXPECT_EQ(layer->PosX(), x0 + 5);
  EXPECT_EQ(layer->PosY(), y0 + 7);
  EXPECT_EQ(t.V->ImageBitmap()->GetPixelAsRGB(0, 0), PatternPixel(5, 7));
}

TEST(ViewCropTool, ALayerTakesTheCropsSizeAtItsScaleAndOneUndoPutsAllBack) {
  for (Integer scale : {1, 2}) {
    SCOPED_TRACE(scale);
    TCropView t(100, 80, 100, 200, 150);
    const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40 * scale, 30 * scale);
    t.V->SetCurrentLayer(l);
    t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
    t.V->Update();
    TRadudizProc* proc = t.V->ProcComponent();
    proc->SetUndoLimit(5);
    const Integer undo = proc->GetUndoCount();
    // Bitmap pixels 5, 7 to 25, 20 of the layer: 21 x 14 are kept.
    t.Drag(t.CX(20 + 5 * scale), t.CY(10 + 7 * scale), t.CX(20 + 25 * scale), t.CY(10 + 20 * scale));
    t.Key(VK_RETURN);
    ASSERT_EQ(t.Count(zviCropEnacted), 1);
    TZVLayer* layer = t.V->GetLayer(l);
    EXPECT_EQ(t.V->ImageBitmap()->GetWidth(), 21);
    EXPECT_EQ(t.V->ImageBitmap()->GetHeight(), 14);
    EXPECT_EQ(t.V->ImageBitmap()->GetPixelAsRGB(0, 0), PatternPixel(5, 7));
    EXPECT_EQ(layer->PosXD(), 20 + 5 * scale);
    EXPECT_EQ(layer->PosYD(), 10 + 7 * scale);
    EXPECT_EQ(layer->WidthD(), 21 * scale);
    EXPECT_EQ(layer->HeightD(), 14 * scale);
    ASSERT_EQ(proc->GetUndoCount(), undo + 1);
    proc->Undo(true);
    layer = t.V->GetLayer(l);
    EXPECT_EQ(layer->PosXD(), 20);
    EXPECT_EQ(layer->PosYD(), 10);
    EXPECT_EQ(layer->WidthD(), 40 * scale);
    EXPECT_EQ(layer->HeightD(), 30 * scale);
    ASSERT_EQ(layer->GetBitmap()->GetWidth(), 40);
    EXPECT_EQ(layer->GetBitmap()->GetHeight(), 30);
    EXPECT_TRUE(SamePixels(layer->GetBitmap(), MakePattern(40, 30).get()));
  }
}

TEST(ViewCropTool, RedoOfALayerCropKeepsItsPixelsWhenTheBackgroundWasCurrentAtTheUndo) {
  TCropView t(100, 80, 100, 200, 150);
  const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
  t.V->SetCurrentLayer(l);
  t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
  t.V->SetCurrentLayer(0);
  t.V->Update();
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(5);
  // Layers are picked by clicks, as the user picks them.
  const auto pick = [&](Integer X, Integer Y) {
    t.V->SetMouseInteractGeneral(TZVMouseInteract());
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
    for (Integer i = 0; i < t.V->GetLayerCount(); ++i) t.V->GetLayer(i)->UpdateClientRect();
    t.Down(t.CX(X), t.CY(Y));
    t.Up(t.CX(X), t.CY(Y));
  };
  pick(30, 20);
  ASSERT_EQ(t.V->GetCurrentLayerIndex(), l);
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers());
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miCropTool});
  t.Drag(t.CX(20 + 5), t.CY(10 + 7), t.CX(20 + 25), t.CY(10 + 20));
  t.Key(VK_RETURN);
  ASSERT_EQ(t.Count(zviCropEnacted), 1);
  std::unique_ptr<TZVBitmap> cropped = std::make_unique<TZVBitmap>();
  cropped->AssignFrom(t.V->GetLayer(l)->GetBitmap(), true);
  ASSERT_EQ(cropped->GetWidth(), 21);
  pick(90, 70);
  ASSERT_EQ(t.V->GetCurrentLayerIndex(), 0);
  // Each pair of undo and redo, the later ones too, brings back the whole state it stands for.
  for (Integer round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    proc->Undo(true);
    TZVLayer* layer = t.V->GetLayer(l);
    EXPECT_EQ(layer->PosXD(), 20);
    EXPECT_EQ(layer->WidthD(), 40);
    EXPECT_TRUE(SamePixels(layer->GetBitmap(), MakePattern(40, 30).get()));
    proc->Redo(true);
    layer = t.V->GetLayer(l);
    EXPECT_EQ(layer->PosXD(), 25);
    EXPECT_EQ(layer->PosYD(), 17);
    EXPECT_EQ(layer->WidthD(), 21);
    EXPECT_EQ(layer->HeightD(), 14);
    EXPECT_TRUE(SamePixels(layer->GetBitmap(), cropped.get()));
    EXPECT_TRUE(SamePixels(t.V->GetLayer(0)->GetBitmap(), MakePattern(100, 80).get()));
  }
}

// The frame belongs to the layer it was drawn on: when another layer becomes current (a frame
// drawn, or one being dragged out), it goes, and Enter crops nothing until a new one is drawn.
TEST(ViewCropTool, TheFrameGoesWhenAnotherLayerBecomesCurrent) {
  for (Integer from : {0, 1})
    for (TZVCropMode mode : {zvcmRectangle, zvcmPerspective})
      for (bool midDrag : {false, true}) {
        SCOPED_TRACE(testing::Message() << "from layer " << from << (mode == zvcmRectangle ? ", rectangle" : ", perspective")
                                        << (midDrag ? ", while dragged out" : ", drawn"));
        TCropView t(100, 80, 100, 200, 150);
        const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
        t.V->SetCurrentLayer(l);
        t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
        t.V->SetCurrentLayer(from);
        t.V->Update();
        TRadudizProc* proc = t.V->ProcComponent();
        proc->SetUndoLimit(5);
        const Integer undo = proc->GetUndoCount();
        t.C->CropMode = mode;
        if (midDrag) {
          t.Down(t.CX(25), t.CY(17));
          t.Move(t.CX(35), t.CY(25));
        } else {
          t.Frame(25, 17, 45, 30);
          ASSERT_EQ(t.C->CropState, 2);
        }
        t.Key(VK_TAB, from == 1 ? (ssCtrl | ssShift) : TShiftState{ssCtrl});
        ASSERT_EQ(t.V->GetCurrentLayerIndex(), 1 - from);
        if (midDrag) {
          t.Move(t.CX(45), t.CY(30));
          t.Up(t.CX(45), t.CY(30));
        }
        EXPECT_EQ(t.C->CropState, 0);
        t.Key(VK_RETURN);
        EXPECT_EQ(t.Count(zviCropEnacted), 0);
        EXPECT_TRUE(SamePixels(t.V->GetLayer(0)->GetBitmap(), MakePattern(100, 80).get()));
        TZVLayer* layer = t.V->GetLayer(l);
        EXPECT_TRUE(SamePixels(layer->GetBitmap(), MakePattern(40, 30).get()));
        EXPECT_EQ(layer->PosXD(), 20);
        EXPECT_EQ(layer->WidthD(), 40);
        EXPECT_EQ(proc->GetUndoCount(), undo);
        // A frame drawn anew on the layer now current crops that layer.
        t.Frame(25, 17, 45, 30);
        t.Key(VK_RETURN);
        EXPECT_EQ(t.Count(zviCropEnacted), 1);
        EXPECT_LT(t.V->GetLayer(1 - from)->GetBitmap()->GetWidth(), from == 0 ? 40 : 100);
      }
}

TEST(ViewCropTool, ARefusedCropLeavesTheLayerAndNoUndoEntry) {
  TCropView t(100, 80, 100, 200, 150);
  const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
  t.V->SetCurrentLayer(l);
  t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
  t.V->Update();
  TRadudizProc* proc = t.V->ProcComponent();
  proc->SetUndoLimit(5);
  const Integer undo = proc->GetUndoCount();
  t.C->CropMode = zvcmPerspective;
  t.Frame(20 + 5, 10 + 7, 20 + 25, 10 + 21);
  // Corner 2 pulled onto the middle of corners 1 and 3: the corners are no quadrilateral.
  const TRect h7 = t.C->HandleRect(7);
  t.Drag((h7.Left + h7.Right) / 2, (h7.Top + h7.Bottom) / 2, t.CX(20 + 15), t.CY(10 + 14));
  EXPECT_THROW(t.C->Apply(), EZVException);
  TZVLayer* layer = t.V->GetLayer(l);
  EXPECT_EQ(layer->PosXD(), 20);
  EXPECT_EQ(layer->PosYD(), 10);
  EXPECT_EQ(t.V->ImageBitmap()->GetWidth(), 40);
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_TRUE(proc->AutoUndo());
}

// A perspective frame with no height keeps nothing, and the processing component crops nothing
// for it: on a layer as on the picture, however the frame was made, at any zoom and on a turned
// layer, Enter or Apply changes nothing, fires nothing and leaves the frame to be mended. The
// undo steps stay exactly as they were, also with the store full at the limit of 1 or 2, and
// the redo step stays. A frame with no width is refused with its message, as quietly for the
// steps.
TEST(ViewCropTool, AFrameThatKeepsNothingCropsNothing) {
  enum TMade { kDragged, kHandles, kFromCode, kNoWidth };
  const struct {
    const char* Name;
    Integer Layer;  // 0 the picture, 1 an image layer
    double Zoom, Turn;
    TMade Made;
  } rows[] = {
      {"dragged out on the layer", 1, 100, 0, kDragged},
      {"dragged out on the picture", 0, 100, 0, kDragged},
      {"dragged out at 33 % on a turned layer", 1, 33, 30, kDragged},
      {"corner handles pulled level at 200 %", 1, 200, 0, kHandles},
      {"corner handles pulled level on the picture at 150 %", 0, 150, 0, kHandles},
      {"set from code at 150 % on a turned layer", 1, 150, 30, kFromCode},
      {"set from code on the picture at 33 %", 0, 33, 0, kFromCode},
      {"no width, on the layer", 1, 100, 0, kNoWidth},
  };
  for (const auto& row : rows)
    for (Integer limit : {1, 2}) {
      SCOPED_TRACE(testing::Message() << row.Name << ", undo limit " << limit);
      TCropView t(100, 80, row.Zoom, 260, 200);
      const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
      t.V->SetCurrentLayer(l);
      t.V->ImageBitmap()->Assign(MakePattern(40, 30).get());
      t.V->GetLayer(l)->SetRotate(row.Turn);
      t.V->SetCurrentLayer(row.Layer);
      t.V->Update();
      TRadudizProc* proc = t.V->ProcComponent();
      proc->SetUndoLimit(limit);
      // A crop undone: its redo step must stay. Then the store is filled to its limit.
      t.Frame(25, 17, 45, 30);
      ASSERT_TRUE(t.C->Apply());
      proc->Undo(true);
      ASSERT_EQ(proc->GetRedoCount(), 1);
      for (Integer i = 0; i < limit; ++i) proc->SaveUndoCaptioned("step " + std::to_string(i), zvuLayer, false, 0);
      const std::vector<std::string> steps = StepCaptions(proc);
      ASSERT_EQ(Integer(steps.size()), limit);
      t.Events.clear();
      t.C->CropMode = zvcmPerspective;
      if (row.Made == kDragged) {
        t.Frame(25, 17, 50, 17);
      } else if (row.Made == kNoWidth) {
        t.Frame(25, 17, 25, 27);
      } else {
        t.Frame(25, 17, 50, 27);
        if (row.Made == kHandles) {
          // Corner 3 onto corner 0, corner 2 onto corner 1.
          for (const auto& [handle, onto] : {std::pair{9, 0}, std::pair{7, 1}}) {
            t.C->PaintCanvas(TRect{});
            const TRect h = t.C->HandleRect(handle);
            const TZVDPoint c = t.C->DrawnCorners[size_t(onto)];
            t.Drag((h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, Integer(Round(c.X)), Integer(Round(c.Y)));
          }
        } else {
          t.C->BitmapCorners = {TZVDPoint{5, 7}, TZVDPoint{30, 7}, TZVDPoint{30, 7}, TZVDPoint{5, 7}};
        }
      }
      ASSERT_EQ(t.C->CropState, 2);
      const auto flat = t.C->BitmapCorners;
      if (row.Made == kNoWidth) ASSERT_EQ(flat[0].X, flat[1].X);
      else ASSERT_EQ(flat[0].Y, flat[3].Y);
      TZVLayer* layer = t.V->GetLayer(row.Layer);
      const double x = layer->PosXD(), y = layer->PosYD(), w = layer->WidthD(), h = layer->HeightD();
      const auto pixels = row.Layer == 0 ? MakePattern(100, 80) : MakePattern(40, 30);
      if (row.Made == kNoWidth) {
        EXPECT_THROW(t.C->Apply(), EZVException);
      } else if (row.Made == kFromCode) {
        EXPECT_FALSE(t.C->Apply());
      } else {
        t.Key(VK_RETURN);
      }
      EXPECT_EQ(t.Count(zviCropEnacted), 0);
      EXPECT_EQ(t.C->CropState, 2);
      EXPECT_EQ(t.C->BitmapCorners, flat);
      EXPECT_EQ(StepCaptions(proc), steps);
      EXPECT_EQ(proc->GetRedoCount(), 1);
      EXPECT_EQ(layer->PosXD(), x);
      EXPECT_EQ(layer->PosYD(), y);
      EXPECT_EQ(layer->WidthD(), w);
      EXPECT_EQ(layer->HeightD(), h);
      EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), pixels.get()));
      EXPECT_TRUE(proc->AutoUndo());
    }
}

// A frame that keeps the whole bitmap as it was crops it to the same pixels, which changes nothing
// either, on a layer as on the picture: a rectangle over every pixel, or a perspective frame on the
// edges of a bitmap of one colour (its samples between pixels give the same colour). Enter keeps
// no step (the store full at the limit of 1 stays as it was, the redo step too), fires nothing
// and leaves the frame; the layer keeps its place and size.
TEST(ViewCropTool, AFrameThatKeepsEveryPixelAsItWasCropsNothing) {
  for (Integer on : {0, 1})
    for (TZVCropMode mode : {zvcmRectangle, zvcmPerspective}) {
      SCOPED_TRACE(testing::Message() << (on ? "layer" : "picture")
                                      << (mode == zvcmRectangle ? ", rectangle" : ", perspective"));
      TCropView t(100, 80, 100, 260, 200);
      const Integer l = t.V->AddNewLayer(zvlkImage, 20, 10, 40, 30);
      const Integer w = on ? 40 : 100, h = on ? 30 : 80;
      auto pixels = MakePattern(w, h);
      if (mode == zvcmPerspective) pixels->Fill(clTeal);
      t.V->SetCurrentLayer(on ? l : 0);
      t.V->ImageBitmap()->Assign(pixels.get());
      t.V->Update();
      TRadudizProc* proc = t.V->ProcComponent();
      ASSERT_EQ(proc->UndoLimit(), 1);
      // A crop undone (a step to redo), then a step to undo.
      t.Frame(25, 17, 45, 30);
      ASSERT_TRUE(t.C->Apply());
      proc->Undo(true);
      ASSERT_EQ(proc->GetRedoCount(), 1);
      proc->SaveUndoCaptioned("step", zvuLayer, false, 0);
      t.C->CropMode = mode;
      t.Frame(25, 17, 45, 30);
      const double edge = mode == zvcmRectangle ? 1 : 0;
      t.C->BitmapCorners = {TZVDPoint{0, 0}, TZVDPoint{w - edge, 0}, TZVDPoint{w - edge, h - edge},
                            TZVDPoint{0, h - edge}};
      TZVLayer* layer = t.V->GetLayer(on ? l : 0);
      const double x = layer->PosXD(), y = layer->PosYD(), lw = layer->WidthD(), lh = layer->HeightD();
      t.Events.clear();
      t.Key(VK_RETURN);
      EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), pixels.get()));
      EXPECT_EQ(t.Count(zviCropEnacted), 0);
      EXPECT_EQ(t.C->CropState, 2);
      EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{"step"});
      EXPECT_EQ(proc->GetRedoCount(), 1);
      EXPECT_EQ(layer->PosXD(), x);
      EXPECT_EQ(layer->PosYD(), y);
      EXPECT_EQ(layer->WidthD(), lw);
      EXPECT_EQ(layer->HeightD(), lh);
    }
}

// The frame cropped is the one its bitmap corners hold, as shown at the next paint: also right
// after a zoom from code, or corners set by the application, before any paint.
TEST(ViewCropTool, ApplyFromCodeCropsTheFrameItsBitmapCornersHold) {
  for (TZVCropMode mode : {zvcmRectangle, zvcmPerspective})
    for (bool setCorners : {false, true}) {
      SCOPED_TRACE(testing::Message() << (mode == zvcmRectangle ? "rectangle" : "perspective")
                                      << (setCorners ? ", corners set" : ", zoomed"));
      TCropView t(64, 64, 100, 200, 180);
      t.C->CropMode = mode;
      t.Frame(10, 12, 40, 34);
      if (setCorners) t.C->BitmapCorners = {TZVDPoint{20, 6}, TZVDPoint{50, 6}, TZVDPoint{50, 30}, TZVDPoint{20, 30}};
      else t.V->SetZoom(200);
      const auto c = t.C->BitmapCorners;
      auto expected = MakePattern(64, 64);
      auto proc = TRadudizProc::CreateForBitmap(expected.get());
      const TRect r{Integer(c[0].X), Integer(c[0].Y), Integer(c[2].X), Integer(c[2].Y)};
      if (mode == zvcmRectangle) proc->CropImageRotated(r, zvrqAntialias, 0);
      else proc->CropImagePerspective(c.data(), 3);
      ASSERT_TRUE(t.C->Apply());
      EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), expected.get()));
    }
}

TEST(ViewCropTool, HoverCursorsShowWhatAPressWouldDo) {
  TCropView t(64, 64, 200, 200, 180);
  t.V->SetAutoCursors(true);
  std::vector<TCursor> cursors;
  t.V->OnSetCursor = [&](TObject*, TCursor& C) { cursors.push_back(C); };
  t.Frame(20, 20, 40, 40);
  const TZVDPoint m = t.Mid();
  const TRect h3 = t.C->HandleRect(3);
  const struct {
    Integer X, Y;
    TCursor Cursor;
  } cases[] = {{(h3.Left + h3.Right) / 2, (h3.Top + h3.Bottom) / 2, 1815},
               {Integer(m.X), Integer(m.Y), 1790},
               {Integer(m.X) - 60, Integer(m.Y) - 60, 1814},
               {Integer(m.X) - 60, Integer(m.Y) + 60, 1811},
               {Integer(m.X) + 60, Integer(m.Y) - 60, 1812},
               {Integer(m.X) + 60, Integer(m.Y) + 60, 1813}};
  for (const auto& k : cases) {
    cursors.clear();
    t.Move(k.X, k.Y, TShiftState());
    ASSERT_FALSE(cursors.empty()) << k.Cursor;
    EXPECT_EQ(cursors.back(), k.Cursor);
  }
  // The turned handle cursor is installed as the screen cursor 1815.
  EXPECT_NE(Screen->Cursors(1815), HCURSOR(0));
}

}  // namespace zvt_view_crop_tool_test
