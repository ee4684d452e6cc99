// The pixel tools on a real display (run under xvfb-run with the other ViewOnScreen cases): the
// crop frame inverts what it covers, a brush stroke shows before the release as it does after
// the merge, and a crop frame that keeps nothing, dragged and applied with the X server's own
// pointer and keys, crops nothing. With the same pointer and keys at the default undo limit of
// 1, a crop that keeps nothing, a layer grip moved less than a picture pixel, a fill, stroke,
// turn or clone that changes nothing, a line, polyline or angle begun and given up and a rotation
// turned back leave the step before them to undo, a click on a line's point leaves the line and
// both stores as they were, a line whose ends coincide and a polyline given up by a right click
// while drawn leave no layer, Ctrl+Z in the middle of a brush stroke takes back that stroke alone,
// and Ctrl+Z in the middle of a layer drag leaves the rest of the drag a step of its own.
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "Messages.h"
#include "WinApi.h"
#include "view_tool_support.h"
#include "zvtestsupport.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"
#include "zvscopeexit.h"

namespace zvt_view_tools_screen_test {

using namespace viewtest;

namespace {

// A borderless form at 40,30 filled by a view of Width x Height showing a PictureW x PictureH
// pattern at 100 %.
struct TScreenView {
  TForm Form{nullptr};
  TRadudizView* V;
  explicit TScreenView(TZVMouseInteractItem Mode, Integer Width = 160, Integer Height = 120, Integer PictureW = 100,
                       Integer PictureH = 80) {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(40, 30, Width, Height);
    V = new TRadudizView(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, Width, Height);
    V->ImageBitmap()->Assign(MakePattern(PictureW, PictureH).get());
    V->SetZoom(100);
    Form.Show();
    V->SetMouseInteractGeneral(TZVMouseInteract{Mode});
    zvtest::PumpUntil([&] { return V->ComposeCount() != 0; });
  }
  std::vector<TColor> Shown() {
    std::vector<TColor> s = CaptureScreen(TRect{40, 30, 40 + V->Width(), 30 + V->Height()});
    for (TColor& c : s) c &= 0xFFFFFF;
    return s;
  }
  TColor Back(Integer X, Integer Y) {
    TRGB p;
    V->BackBuffer()->GetPixel24(X, Y, p);
    return TColor(p.r | (p.g << 8) | (p.b << 16));
  }
};

// The X server's pointer and keys (xdotool) on a view of a TScreenView: each step waits for the
// event it causes, never for a time.
struct TRealInput {
  static constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TRadudizView* V;
  Integer Releases = 0, KeysUp = 0;
  explicit TRealInput(TRadudizView* View) : V(View) {
    V->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { ++Releases; };
    V->OnKeyUp = [this](TObject*, Word&, TShiftState) { ++KeysUp; };
  }
  static void Xdo(const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; }
  // The screen point of a client point, and of a picture pixel.
  std::string Screen(TPoint Client) {
    const TPoint p = V->ClientToScreen(Client);
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  std::string At(Integer X, Integer Y) { return Screen(TPoint{V->BitmapToClientX(X), V->BitmapToClientY(Y)}); }
  // A press at From, a move through Via (screen points), a release at the last.
  bool Drag(const std::string& From, const std::vector<std::string>& Via) {
    const Integer before = Releases;
    std::string args = "mousemove " + From + " mousedown 1";
    for (const std::string& p : Via) args += " mousemove " + p;
    Xdo(args + " mouseup 1");
    return zvtest::PumpUntil([&] { return Releases > before; }, kWait);
  }
  bool Key(const std::string& Name) {
    const Integer before = KeysUp;
    Xdo("key " + Name);
    return zvtest::PumpUntil([&] { return KeysUp > before; }, kWait);
  }
};

std::string NewestUndo(TRadudizProc* P) {
  std::string c;
  P->GetUndoCaption(0, c);
  return c;
}

// A TScreenView at the default undo limit of 1 whose application maps Ctrl+Z to an undo, with the
// X server's pointer and keys.
struct TUndoScreen {
  TScreenView S;
  TRadudizView* V;
  TRadudizProc* Proc;
  TRealInput In;
  TUndoScreen(Integer Width, Integer Height, Integer PictureW, Integer PictureH)
      : S(miColorFill, Width, Height, PictureW, PictureH), V(S.V), Proc(V->ProcComponent()), In(V) {
    V->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      if (Key == 'Z' && Shift.Contains(ssCtrl) && Proc->CanUndo()) Proc->Undo(true);
    };
  }
  // The form shown and active, the view focused.
  bool Ready() {
    if (Proc->UndoLimit() != 1 || !zvtest::PumpUntilShown([&] { return S.Form.Active(); }, TRealInput::kWait))
      return false;
    V->SetFocus();
    return true;
  }
  // A flood fill of the picture at (X, Y) by a click, in the fill mode: one step, its caption.
  std::string Fill(Integer X, Integer Y, TColor Colour) {
    V->SetMouseInteractLayers(TZVMouseInteractLayers{});
    V->SetMouseInteractGeneral(TZVMouseInteract{miColorFill});
    V->SetCurrentLayer(0);
    V->FillTool()->FillColor = Colour;
    if (!In.Drag(In.At(X, Y), {}) || Proc->GetUndoCount() != 1) return std::string();
    return NewestUndo(Proc);
  }
};

}  // namespace

TEST(ViewOnScreen, TheCropFrameIsTheComplementOfTheImageUnderIt) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miCropTool);
  TRadudizView* v = s.V;
  const Integer x1 = v->BitmapToClientX(10), y1 = v->BitmapToClientY(10);
  const Integer x2 = v->BitmapToClientX(70), y2 = v->BitmapToClientY(55);
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y1);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, (x1 + x2) / 2, (y1 + y2) / 2);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, x2, y2);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), x2, y2);
  ASSERT_EQ(v->CropTool()->CropState, 2);
  v->Invalidate();
  // The corner handle's outline sits on (x1 - 4, y1 - 4): wait until the screen shows it.
  std::vector<TColor> shown;
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    shown = s.Shown();
    return shown[size_t((y1 - 4) * 160 + x1 - 4)] == (~s.Back(x1 - 4, y1 - 4) & 0xFFFFFF);
  }));
  Integer inverted = 0, other = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 160; ++x) {
      const TColor b = s.Back(x, y), c = shown[size_t(y * 160 + x)];
      if (c == (~b & 0xFFFFFF) && c != b) ++inverted;
      else if (c != b) ++other;
    }
  // Every pixel is the image's or its complement; the handles alone invert a few hundred.
  EXPECT_EQ(other, 0);
  EXPECT_GT(inverted, 300);
  // Along the top edge between the handles the dashed line inverts some pixels and leaves gaps.
  Integer dashes = 0, gaps = 0;
  for (Integer x = x1 + 8; x < x2 - 8; ++x) {
    const bool inv = shown[size_t(y1 * 160 + x)] == (~s.Back(x, y1) & 0xFFFFFF);
    dashes += inv;
    gaps += !inv;
  }
  EXPECT_GT(dashes, 10);
  EXPECT_GT(gaps, 6);
  // Inside the frame, away from its lines and thirds, the image is untouched.
  const Integer mx = x1 + (x2 - x1) / 6, my = y1 + (y2 - y1) / 6;
  EXPECT_EQ(shown[size_t(my * 160 + mx)], s.Back(mx, my));
}

// Cropping the picture to its selection: the selection's outline and grips, which would hang
// partly outside the smaller picture, are gone from the screen.
TEST(ViewOnScreen, ACropLeavesNoSelectionOutlineOrGrips) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miSelect);
  TRadudizView* v = s.V;
  v->SetSelectionBase(zvsbBitmap);
  v->SelectRectangle(30, 20, 90, 70, zvselReplace);
  ASSERT_TRUE(v->SelectionPresent);
  const Integer before = v->ComposeCount();
  v->ProcComponent()->CropImage(30, 20, 89, 69);
  EXPECT_FALSE(v->SelectionPresent);
  EXPECT_EQ(v->GetSelectionPointCount(), 0);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->ComposeCount() != before; }));
  // Every pixel on the screen is the composed picture's: no outline, no grip.
  std::vector<TColor> shown;
  auto stray = [&] {
    Integer n = 0;
    shown = s.Shown();
    for (Integer y = 0; y < 120; ++y)
      for (Integer x = 0; x < 160; ++x) n += shown[size_t(y * 160 + x)] != s.Back(x, y);
    return n;
  };
  EXPECT_TRUE(zvtest::PumpUntilShown([&] { return stray() == 0; }));
}

TEST(ViewOnScreen, ABrushStrokeShowsBeforeTheReleaseAsItDoesAfterTheMerge) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miBrushTool);
  TRadudizView* v = s.V;
  TZVBrushToolInteraction* b = v->BrushTool();
  b->BrushColor = clRed;
  b->TipShape = zvcsRectangle;
  const Integer x1 = v->BitmapToClientX(20), y = v->BitmapToClientY(30), x2 = v->BitmapToClientX(60);
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, (x1 + x2) / 2, y);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, x2, y);
  const Integer mid = (x1 + x2) / 2;
  std::vector<TColor> before, after;
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    before = s.Shown();
    return before[size_t(y * 160 + x2)] == TColor(clRed) && before[size_t(y * 160 + mid)] == TColor(clRed);
  }));
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(40, 30), PatternPixel(40, 30));
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), x2, y);
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(40, 30), MakeRGB(255, 0, 0));
  EXPECT_EQ(b->StrokeBitmap(), nullptr);
  v->Invalidate();
  // The merged image is painted without the preview: the window must look the same.
  zvtest::PumpUntilShown([&] {
    after = s.Shown();
    return after == before;
  });
  EXPECT_EQ(after, before);
}

// With the X server's pointer and keys (xdotool): a picture with an image layer at 380,60 of
// 120 x 80, the layer clicked in the layer mode, a perspective frame with no height dragged over
// it from 400,80 to 600,80, Enter. The frame keeps nothing: the layer keeps its place and pixels,
// no step is stored, nothing is announced, and the frame stays to be mended. Escape drops it; a
// frame with height then crops the layer and moves it by its top left.
TEST(ViewOnScreen, APerspectiveFrameWithNoHeightCropsNothingOnALayer) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TScreenView s(miCropTool, 680, 280, 640, 240);
  TRadudizView* v = s.V;
  const Integer l = v->AddNewLayer(zvlkImage, 380, 60, 120, 80);
  v->SetCurrentLayer(l);
  v->ImageBitmap()->Assign(MakePattern(120, 80).get());
  v->SetCurrentLayer(0);
  TRadudizProc* proc = v->ProcComponent();
  proc->SetUndoLimit(10);
  TRealInput in(v);
  Integer enacted = 0;
  v->OnUserInteraction = [&](TObject*, TZVUserInteractionEvent E, Integer) { enacted += E == zviCropEnacted; };
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return s.Form.Active(); }, TRealInput::kWait));
  v->SetFocus();
  ASSERT_TRUE(in.Drag(in.At(440, 100), {}));
  ASSERT_EQ(v->GetCurrentLayerIndex(), l);
  v->SetMouseInteractLayers(TZVMouseInteractLayers{});
  v->SetMouseInteractGeneral(TZVMouseInteract{miCropTool});
  TZVCropToolInteraction* crop = v->CropTool();
  crop->CropMode = zvcmPerspective;
  const Integer undo = proc->GetUndoCount();
  ASSERT_TRUE(in.Drag(in.At(400, 80), {in.At(500, 80), in.At(600, 80)}));
  ASSERT_EQ(crop->CropState, 2);
  ASSERT_EQ(crop->BitmapCorners[0].Y, crop->BitmapCorners[3].Y);
  ASSERT_TRUE(in.Key("Return"));
  TZVLayer* layer = v->GetLayer(l);
  EXPECT_EQ(layer->PosXD(), 380);
  EXPECT_EQ(layer->PosYD(), 60);
  EXPECT_EQ(layer->WidthD(), 120);
  EXPECT_EQ(layer->HeightD(), 80);
  EXPECT_TRUE(SamePixels(v->ImageBitmap(), MakePattern(120, 80).get()));
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(enacted, 0);
  EXPECT_EQ(crop->CropState, 2);
  ASSERT_TRUE(in.Key("Escape"));
  EXPECT_EQ(crop->CropState, 0);
  ASSERT_TRUE(in.Drag(in.At(400, 80), {in.At(430, 100), in.At(460, 120)}));
  ASSERT_EQ(crop->CropState, 2);
  ASSERT_TRUE(in.Key("Return"));
  EXPECT_EQ(enacted, 1);
  EXPECT_EQ(proc->GetUndoCount(), undo + 1);
  EXPECT_EQ(layer->PosXD(), 400);
  EXPECT_EQ(layer->PosYD(), 80);
  EXPECT_EQ(v->ImageBitmap()->GetWidth(), 60);
  EXPECT_EQ(v->ImageBitmap()->GetHeight(), 40);
}

// As a new user would, at the component's default undo limit of 1: layer 1 moved by a drag in the
// layer mode (one step), then a perspective frame with no height and a frame with no width dragged
// over it and each given Enter. Neither crops anything (the second is refused with its message),
// and the move's step stays the one to undo: Ctrl+Z puts the layer back.
TEST(ViewOnScreen, ACropThatKeepsNothingLeavesTheLastStepToUndoOnALayer) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TScreenView s(miCropTool, 680, 280, 640, 240);
  TRadudizView* v = s.V;
  const Integer l = v->AddNewLayer(zvlkImage, 380, 60, 120, 80);
  v->SetCurrentLayer(l);
  v->ImageBitmap()->Assign(MakePattern(120, 80).get());
  v->SetCurrentLayer(0);
  TRadudizProc* proc = v->ProcComponent();
  ASSERT_EQ(proc->UndoLimit(), 1);
  TRealInput in(v);
  Integer enacted = 0;
  std::string refusal;
  v->OnUserInteraction = [&](TObject*, TZVUserInteractionEvent E, Integer) { enacted += E == zviCropEnacted; };
  v->OnKeyDown = [&](TObject*, Word& Key, TShiftState Shift) {
    if (Key == 'Z' && Shift.Contains(ssCtrl)) proc->Undo(true);
  };
  Application->OnException = [&](TObject*, const std::exception& E) { refusal = E.what(); };
  const auto restore = ZVOnScopeExit([] { Application->OnException = nullptr; });
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return s.Form.Active(); }, TRealInput::kWait));
  v->SetFocus();
  ASSERT_TRUE(in.Drag(in.At(440, 100), {in.At(450, 105), in.At(460, 110)}));
  TZVLayer* layer = v->GetLayer(l);
  ASSERT_EQ(layer->PosXD(), 400);
  ASSERT_EQ(layer->PosYD(), 70);
  ASSERT_EQ(proc->GetUndoCount(), 1);
  const std::string moved = NewestUndo(proc);
  ASSERT_EQ(moved, UndoCaption(268));
  v->SetMouseInteractLayers(TZVMouseInteractLayers{});
  v->SetMouseInteractGeneral(TZVMouseInteract{miCropTool});
  TZVCropToolInteraction* crop = v->CropTool();
  crop->CropMode = zvcmPerspective;
  const struct {
    const char* Name;
    Integer X1, Y1, X2, Y2;
  } frames[] = {{"no height", 400, 90, 600, 90}, {"no width", 420, 75, 420, 135}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.Name);
    refusal.clear();
    ASSERT_TRUE(in.Drag(in.At(f.X1, f.Y1), {in.At((f.X1 + f.X2) / 2, (f.Y1 + f.Y2) / 2), in.At(f.X2, f.Y2)}));
    ASSERT_EQ(crop->CropState, 2);
    ASSERT_TRUE(in.Key("Return"));
    EXPECT_EQ(refusal.empty(), f.X1 != f.X2);
    EXPECT_EQ(enacted, 0);
    EXPECT_EQ(layer->PosXD(), 400);
    EXPECT_EQ(layer->PosYD(), 70);
    EXPECT_EQ(layer->WidthD(), 120);
    EXPECT_EQ(layer->HeightD(), 80);
    EXPECT_TRUE(SamePixels(v->ImageBitmap(), MakePattern(120, 80).get()));
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), moved);
    ASSERT_TRUE(in.Key("Escape"));
  }
  ASSERT_TRUE(in.Key("ctrl+z"));
  EXPECT_EQ(layer->PosXD(), 380);
  EXPECT_EQ(layer->PosYD(), 60);
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// At the default undo limit of 1: a flood fill (one step), then at zoom 200 in the layer mode a
// grip of layer 1 pressed, moved by one screen pixel (half a picture pixel) and let go. The layer
// stays as it was, to its sizes as doubles, so the drag keeps no step: the fill's step is the one
// to undo. A real resize by the same grip keeps one step, which undoes it.
TEST(ViewOnScreen, ALayerGripMovedLessThanAPixelLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TScreenView s(miColorFill, 400, 300, 180, 130);
  TRadudizView* v = s.V;
  v->ImageBitmap()->Fill(TColor(0xFFFFFF));
  const Integer l = v->AddNewLayer(zvlkImage, 60, 40, 40, 30);
  v->SetCurrentLayer(l);
  v->ImageBitmap()->Assign(MakePattern(40, 30).get());
  v->SetCurrentLayer(0);
  TRadudizProc* proc = v->ProcComponent();
  ASSERT_EQ(proc->UndoLimit(), 1);
  TRealInput in(v);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return s.Form.Active(); }, TRealInput::kWait));
  v->SetFocus();
  v->FillTool()->FillColor = clRed;
  ASSERT_TRUE(in.Drag(in.At(10, 10), {}));
  ASSERT_EQ(v->ImageBitmap()->GetPixelAsRGB(10, 10), MakeRGB(255, 0, 0));
  ASSERT_EQ(proc->GetUndoCount(), 1);
  const std::string filled = NewestUndo(proc);
  v->SetZoom(200);
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers});
  const Integer composed = v->ComposeCount();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->ComposeCount() != composed; }, TRealInput::kWait));
  ASSERT_TRUE(in.Drag(in.At(80, 55), {}));
  ASSERT_EQ(v->GetCurrentLayerIndex(), l);
  TZVLayer* layer = v->GetLayer(l);
  // The bottom-right grip, from the layer's place on the client that the paint keeps.
  const TRect r = v->ComputeGripRects(l)[size_t(Integer(TZVGrip::zvBottomRight) - 1)];
  const TPoint g{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  ASSERT_EQ(v->ClientToBitmapX(g.X + 1), v->ClientToBitmapX(g.X));
  ASSERT_EQ(v->ClientToBitmapY(g.Y + 1), v->ClientToBitmapY(g.Y));
  ASSERT_TRUE(in.Drag(in.Screen(g), {in.Screen(TPoint{g.X + 1, g.Y + 1})}));
  EXPECT_EQ(layer->PosXD(), 60);
  EXPECT_EQ(layer->PosYD(), 40);
  EXPECT_EQ(layer->WidthD(), 40);
  EXPECT_EQ(layer->HeightD(), 30);
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(NewestUndo(proc), filled);
  ASSERT_TRUE(in.Drag(in.Screen(g), {in.Screen(TPoint{g.X + 10, g.Y + 6}), in.Screen(TPoint{g.X + 20, g.Y + 12})}));
  EXPECT_EQ(layer->WidthD(), 50);
  EXPECT_EQ(layer->HeightD(), 36);
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(NewestUndo(proc), UndoCaption(269));
  proc->Undo(true);
  EXPECT_EQ(layer->WidthD(), 40);
  EXPECT_EQ(layer->HeightD(), 30);
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill (one step),
// then a second fill of the same region with the same colour, a brush stroke of that colour over
// it, a flip of the picture (all of that colour) by the rotate tool's key and a clone of the
// region onto itself. None changes a pixel, so the first fill stays the step to undo: Ctrl+Z takes it back.
TEST(ViewOnScreen, ToolsThatChangeNothingLeaveTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(200, 160, 120, 90);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  const std::string filled = u.Fill(20, 20, clRed);
  ASSERT_FALSE(filled.empty());
  ASSERT_EQ(v->ImageBitmap()->GetPixelAsRGB(20, 20), MakeRGB(255, 0, 0));
  const auto red = std::make_unique<TZVBitmap>();
  red->Assign(v->ImageBitmap());
  const auto check = [&](const char* Work) {
    SCOPED_TRACE(Work);
    EXPECT_TRUE(SamePixels(v->ImageBitmap(), red.get()));
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), filled);
  };
  ASSERT_TRUE(in.Drag(in.At(60, 40), {}));
  check("the same fill again");
  v->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  v->BrushTool()->BrushColor = clRed;
  ASSERT_TRUE(in.Drag(in.At(30, 30), {in.At(40, 35), in.At(50, 40)}));
  check("a stroke of the same colour");
  v->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  ASSERT_TRUE(in.Key("Up"));
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  check("a flip of a picture of one colour");
  v->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
  ASSERT_TRUE(in.Drag(in.At(30, 30), {}));
  ASSERT_TRUE(in.Drag(in.At(30, 30), {in.At(35, 32), in.At(40, 34)}));
  check("a clone onto itself");
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  ASSERT_TRUE(in.Key("ctrl+z"));
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(20, 20), MakeRGB(255, 255, 255));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill (one step),
// then a line, an angle and a polyline each begun by a click and a move of the pointer and given
// up (Escape, a right click, a mode change), a freehand polyline pressed at zoom 200 with a tremor
// of one screen pixel, and a click with a tremor of a pixel on a line's end at zoom 400. None
// leaves a layer or a change behind, so the fill stays the step to undo: Ctrl+Z takes it back.
TEST(ViewOnScreen, ALineBegunAndGivenUpLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  const std::string filled = u.Fill(10, 10, clRed);
  ASSERT_FALSE(filled.empty());
  const auto check = [&](const char* Work) {
    SCOPED_TRACE(Work);
    EXPECT_EQ(v->GetLayerCount(), 1);
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), filled);
    EXPECT_EQ(proc->GetRedoCount(), 0);
  };
  enum TEnd { kEscape, kRightClick, kModeChange };
  const struct {
    const char* Name;
    TZVMouseInteractLayerItem Mode;
    TEnd End;
  } begun[] = {{"a line given up by Escape", mlClickCreateLineLayers, kEscape},
               {"an angle given up by a right click", mlClickCreateAngleLayers, kRightClick},
               {"a polyline given up by a mode change", mlClickCreatePolylineLayers, kModeChange}};
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  for (const auto& b : begun) {
    v->SetMouseInteractLayers(TZVMouseInteractLayers{b.Mode});
    ASSERT_TRUE(in.Drag(in.At(50, 60), {}));
    TRealInput::Xdo("mousemove " + in.At(80, 70) + " mousemove " + in.At(110, 80));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayerCount() == 2; }, TRealInput::kWait)) << b.Name;
    if (b.End == kEscape) {
      ASSERT_TRUE(in.Key("Escape"));
    } else if (b.End == kRightClick) {
      const Integer before = in.Releases;
      TRealInput::Xdo("click 3");
      ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > before; }, TRealInput::kWait));
    }
    v->SetMouseInteractLayers(TZVMouseInteractLayers{});
    check(b.Name);
  }
  v->SetZoom(200);
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
  const TPoint p{v->BitmapToClientX(40), v->BitmapToClientY(40)};
  ASSERT_TRUE(in.Drag(in.Screen(p), {in.Screen(TPoint{p.X + 1, p.Y})}));
  v->SetMouseInteractLayers(TZVMouseInteractLayers{});
  check("a freehand polyline of a tremor");
  // A line whose end lies between two screen pixels at zoom 400.
  const Integer line = v->AppendLayer(zvlkLine, 80, 60, 30, 12, nullptr, false, false, true, true);
  auto* l = dynamic_cast<TZVLineLayer*>(v->GetLayer(line));
  l->SetLinePoints(false, true, 80.3, 60.6, 107.4, 72.7);
  v->SetZoom(400);
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlEditLayerPoints});
  const Integer composed = v->ComposeCount();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->ComposeCount() != composed; }, TRealInput::kWait));
  const double x = l->PosXD(), y = l->PosYD(), w = l->WidthD(), h = l->HeightD(), r = l->Rotate();
  const TPoint e{Integer(Round(v->BitmapToClientX(0) + (x + l->EndPointD().X) * 4)),
                 Integer(Round(v->BitmapToClientY(0) + (y + l->EndPointD().Y) * 4))};
  ASSERT_TRUE(in.Drag(in.Screen(e), {in.Screen(TPoint{e.X + 1, e.Y})}));
  EXPECT_EQ(l->PosXD(), x);
  EXPECT_EQ(l->PosYD(), y);
  EXPECT_EQ(l->WidthD(), w);
  EXPECT_EQ(l->HeightD(), h);
  EXPECT_EQ(l->Rotate(), r);
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(NewestUndo(proc), filled);
  v->SetMouseInteractLayers(TZVMouseInteractLayers{});
  ASSERT_TRUE(in.Key("ctrl+z"));
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(10, 10), MakeRGB(255, 255, 255));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill, then in the
// click-create line mode a click, a move away and a second click on the first click's pixel, and a
// drag out and back to its press: each line's ends coincide, so it is under 5 pixels and removed,
// and the fill stays the step to undo.
TEST(ViewOnScreen, ALineWhoseEndsCoincideLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  const std::string filled = u.Fill(10, 10, clRed);
  ASSERT_FALSE(filled.empty());
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlClickCreateLineLayers});
  for (const bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "a drag out and back" : "two clicks");
    const Integer releases = in.Releases;
    // Each move waits for the line to follow it (moves queued in the X server arrive as one).
    TRealInput::Xdo("mousemove " + in.At(20, 60) + (drag ? " mousedown 1" : " click 1") + " mousemove " + in.At(80, 90));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayerCount() == 2 && v->GetLayer(1)->WidthD() > 50; },
                                  TRealInput::kWait));
    const double out = v->GetLayer(1)->WidthD();
    TRealInput::Xdo("mousemove " + in.At(20, 60));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayerCount() == 2 && v->GetLayer(1)->WidthD() != out; },
                                  TRealInput::kWait));
    TRealInput::Xdo(drag ? "mouseup 1" : "click 1");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases >= releases + (drag ? 1 : 2); }, TRealInput::kWait));
    EXPECT_FALSE(v->LayerPointsTool()->IsActive());
    EXPECT_EQ(v->GetLayerCount(), 1);
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), filled);
  }
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill, then a
// freehand polyline pressed and drawn out, and a right click with the left button still held:
// the right button gives the polyline up, so no layer stays and the fill stays the step to undo.
TEST(ViewOnScreen, ARightClickWhileDrawingAPolylineGivesItUp) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  const std::string filled = u.Fill(10, 10, clRed);
  ASSERT_FALSE(filled.empty());
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
  const Integer releases = in.Releases;
  TRealInput::Xdo("mousemove " + in.At(20, 60) + " mousedown 1 mousemove " + in.At(35, 68));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayerCount() == 2; }, TRealInput::kWait));
  TRealInput::Xdo("mousemove " + in.At(50, 75));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayer(1)->WidthD() >= 29; }, TRealInput::kWait));
  TRealInput::Xdo("click 3");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > releases; }, TRealInput::kWait));
  TRealInput::Xdo("mouseup 1");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > releases + 1; }, TRealInput::kWait));
  EXPECT_FALSE(v->LayerPointsTool()->IsActive());
  EXPECT_EQ(v->GetLayerCount(), 1);
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(NewestUndo(proc), filled);
}

// With the X server's pointer and keys, at the default undo limit of 1 and at 50: a flood fill, a
// brush stroke pressed and moved, Ctrl+Z with the button held, a move on and the release. The
// undo takes back the stroke so far and not the fill, and the redo gives that stroke back; the
// stroke ended at the undo, so the rest of the drag painted nothing.
TEST(ViewOnScreen, CtrlZInTheMiddleOfABrushStrokeTakesBackTheStrokeSoFar) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  for (const Integer limit : {1, 50}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    proc->SetUndoLimit(limit);
    proc->ClearUndoStore();
    proc->ClearRedoStore();
    const TColor fill = limit == 1 ? clRed : clBlue;
    const std::string filled = u.Fill(10, 10, fill);
    ASSERT_FALSE(filled.empty());
    const auto filledPixels = std::make_unique<TZVBitmap>();
    filledPixels->Assign(v->ImageBitmap());
    v->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
    // (Another colour each time: the redo before put the last stroke back.)
    v->BrushTool()->BrushColor = limit == 1 ? clLime : clYellow;
    const Integer releases = in.Releases, keys = in.KeysUp;
    TRealInput::Xdo("mousemove " + in.At(20, 60) + " mousedown 1 mousemove " + in.At(50, 70));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return v->BrushTool()->StrokeBitmap() != nullptr; }, TRealInput::kWait));
    TRealInput::Xdo("key ctrl+z");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return in.KeysUp > keys; }, TRealInput::kWait));
    EXPECT_TRUE(SamePixels(v->ImageBitmap(), filledPixels.get()));
    TRealInput::Xdo("mousemove " + in.At(80, 80) + " mouseup 1");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > releases; }, TRealInput::kWait));
    EXPECT_TRUE(SamePixels(v->ImageBitmap(), filledPixels.get()));
    // The fill's step still undoes next, at the limit of 1 too.
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), filled);
    ASSERT_EQ(proc->GetRedoCount(), 1);
    proc->Redo(true);
    EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(35, 65), limit == 1 ? MakeRGB(0, 255, 0) : MakeRGB(255, 255, 0));
    EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(80, 80), filledPixels->GetPixelAsRGB(80, 80));
  }
}

// At the default undo limit of 1, with the X server's pointer and keys: a line dragged out in the
// drag-create mode (it keeps the locked ratio of the drag's step before its last, 4 where its box
// is 90 x 20), a flood fill, then in the points mode a click on the line's start point: nothing
// moves, so the line's record stays as it was and the fill stays the step to undo. The same on
// its end point after the layers are saved and read back, and after an edit of the end undone by
// Ctrl+Z, where the click also keeps the redo.
TEST(ViewOnScreen, AClickOnALinePointKeepsTheLayerAndBothSteps) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  ASSERT_TRUE(u.Ready());
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlCreateLineLayers});
  // Each move waits for its step, as a hand's moves come (moves queued in the X server arrive
  // as one).
  const Integer releases = in.Releases;
  TRealInput::Xdo("mousemove " + in.At(40, 30) + " mousedown 1 mousemove " + in.At(120, 50));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetLayerCount() == 2 && v->GetLayer(1)->WidthD() == 80; },
                                TRealInput::kWait));
  TRealInput::Xdo("mousemove " + in.At(130, 50) + " mouseup 1");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > releases; }, TRealInput::kWait));
  ASSERT_EQ(v->GetLayerCount(), 2);
  ASSERT_EQ(v->GetLayer(1)->WidthD(), 90);
  ASSERT_EQ(v->GetLayer(1)->LockedAspectRatio(), 4.0);
  const std::string filled = u.Fill(10, 10, clRed);
  ASSERT_FALSE(filled.empty());
  TMemoryStream saved;
  v->SaveLayersToStream(&saved, -1, false, false, false, false, nullptr);
  const auto record = [&] {
    TMemoryStream m;
    v->GetLayer(1)->SaveToStream(&m, true);
    return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
  };
  const auto points = [&] {
    v->SetMouseInteractGeneral(TZVMouseInteract{});
    v->SetMouseInteractLayers(TZVMouseInteractLayers{mlEditLayerPoints});
    v->SetCurrentLayer(1);
    const Integer composed = v->ComposeCount();
    v->Invalidate();
    return zvtest::PumpUntil([&] { return v->ComposeCount() != composed; }, TRealInput::kWait);
  };
  const auto click = [&](Integer Point, const char* Work) {
    SCOPED_TRACE(Work);
    ASSERT_TRUE(points());
    const std::string was = record();
    const Integer undo = proc->GetUndoCount(), redo = proc->GetRedoCount();
    const std::string newest = NewestUndo(proc);
    ASSERT_TRUE(in.Drag(in.Screen(v->GetLayer(1)->GetEditPointClientPos(Point)), {}));
    EXPECT_TRUE(record() == was);
    EXPECT_EQ(proc->GetUndoCount(), undo);
    EXPECT_EQ(proc->GetRedoCount(), redo);
    EXPECT_EQ(NewestUndo(proc), newest);
  };
  const auto readBack = [&] {
    saved.SetPosition(0);
    return v->LoadLayersFromStream(&saved, false, nullptr);
  };
  click(0, "the start point");
  EXPECT_EQ(NewestUndo(proc), filled);
  ASSERT_TRUE(readBack());
  click(1, "the end point of the layers read back");
  EXPECT_EQ(NewestUndo(proc), filled);
  ASSERT_TRUE(readBack());
  ASSERT_TRUE(points());
  const TPoint end = v->GetLayer(1)->GetEditPointClientPos(1);
  ASSERT_TRUE(in.Drag(in.Screen(end), {in.Screen(TPoint{end.X + 10, end.Y + 6}), in.Screen(TPoint{end.X + 20, end.Y + 12})}));
  ASSERT_EQ(NewestUndo(proc), UndoCaption(266));
  ASSERT_TRUE(in.Key("ctrl+z"));
  ASSERT_EQ(proc->GetRedoCount(), 1);
  click(1, "the end point after an edit undone");
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill of a patterned
// picture (one step), then the rotate tool turning the picture and turning it back (Right and
// Escape, Right and Left, Up twice; a drag, its preview and Escape; a drag out and back to its
// start) and switched off each time. The picture is as filled, and the fill stays the step to undo:
// Ctrl+Z takes it back.
TEST(ViewOnScreen, ARotationTurnedBackLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  ASSERT_TRUE(u.Ready());
  const std::string filled = u.Fill(10, 10, clRed);
  ASSERT_FALSE(filled.empty());
  const auto red = std::make_unique<TZVBitmap>();
  red->Assign(v->ImageBitmap());
  TZVRotateToolInteraction* r = v->RotateTool();
  const auto turned = [&] { return !SamePixels(v->ImageBitmap(), red.get()); };
  const auto check = [&](const char* Work) {
    SCOPED_TRACE(Work);
    v->SetMouseInteractGeneral(TZVMouseInteract{});
    EXPECT_TRUE(SamePixels(v->ImageBitmap(), red.get()));
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), filled);
  };
  const struct {
    const char* Name;
    std::vector<std::string> Keys;
  } keys[] = {{"Right, Escape", {"Right", "Escape"}}, {"Right, Left", {"Right", "Left"}}, {"Up, Up", {"Up", "Up"}}};
  for (const auto& k : keys) {
    v->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
    ASSERT_TRUE(in.Key(k.Keys[0]));
    ASSERT_TRUE(turned()) << k.Name;
    ASSERT_TRUE(in.Key(k.Keys[1]));
    check(k.Name);
  }
  // Right of the centre and below it: a drag down turns the picture.
  const TPoint c{v->ClientWidth() * 3 / 4, v->ClientHeight() * 3 / 4};
  v->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  ASSERT_TRUE(in.Drag(in.Screen(c), {in.Screen(TPoint{c.X, c.Y + 20}), in.Screen(TPoint{c.X - 5, c.Y + 40})}));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return r->PreviewTimer() && !r->PreviewTimer()->Enabled(); }, TRealInput::kWait));
  ASSERT_TRUE(turned());
  ASSERT_TRUE(in.Key("Escape"));
  check("a drag, its preview, Escape");
  v->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  ASSERT_TRUE(in.Drag(in.Screen(c), {in.Screen(TPoint{c.X, c.Y + 20}), in.Screen(TPoint{c.X, c.Y + 40}),
                                     in.Screen(TPoint{c.X, c.Y + 20}), in.Screen(c)}));
  zvtest::PumpUntil([&] { return !r->PreviewTimer() || !r->PreviewTimer()->Enabled(); }, TRealInput::kWait);
  check("a drag out and back");
  ASSERT_TRUE(in.Key("ctrl+z"));
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(10, 10), PatternPixel(10, 10));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// At the default undo limit of 1, with the X server's pointer and keys: a flood fill (one step),
// then layer 1 pressed in the layer mode (by its body, and after another fill by its bottom-right
// grip), moved by 10, 4 screen pixels, Ctrl+Z with the button held, moved on by as much and let
// go. The undo takes back the first part; the rest of the drag keeps a step of its own, so Ctrl+Z
// brings the layer back to where the undo left it.
TEST(ViewOnScreen, CtrlZInTheMiddleOfALayerDragLeavesTheRestItsOwnStep) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TUndoScreen u(400, 300, 180, 130);
  TRadudizView* v = u.V;
  TRadudizProc* proc = u.Proc;
  TRealInput& in = u.In;
  v->ImageBitmap()->Fill(double(TColor(0xFFFFFF)));
  const Integer l = v->AddNewLayer(zvlkImage, 60, 40, 40, 30);
  v->SetCurrentLayer(l);
  v->ImageBitmap()->Assign(MakePattern(40, 30).get());
  v->SetCurrentLayer(0);
  ASSERT_TRUE(u.Ready());
  TZVLayer* layer = v->GetLayer(l);
  for (const bool grip : {false, true}) {
    SCOPED_TRACE(grip ? "the corner grip" : "the body");
    // A fill first: a step to undo, so that the application's Ctrl+Z is on.
    ASSERT_FALSE(u.Fill(10, 10, grip ? clBlue : clRed).empty());
    v->SetMouseInteractGeneral(TZVMouseInteract{});
    v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers});
    const std::vector<double> was{layer->PosXD(), layer->PosYD(), layer->WidthD(), layer->HeightD()};
    const auto box = [&] {
      return std::vector<double>{layer->PosXD(), layer->PosYD(), layer->WidthD(), layer->HeightD()};
    };
    if (grip) {
      // Made current by a click: its grips are drawn.
      ASSERT_TRUE(in.Drag(in.At(80, 55), {}));
      const Integer composed = v->ComposeCount();
      v->Invalidate();
      ASSERT_TRUE(zvtest::PumpUntil([&] { return v->ComposeCount() != composed; }, TRealInput::kWait));
    }
    const TRect g = v->ComputeGripRects(l)[size_t(Integer(TZVGrip::zvBottomRight) - 1)];
    const TPoint p = grip ? TPoint{(g.Left + g.Right) / 2, (g.Top + g.Bottom) / 2}
                          : TPoint{v->BitmapToClientX(80), v->BitmapToClientY(55)};
    // Each step waits for what it does: the layer moved, the undo done, the button let go.
    const Integer before = in.Releases, keys = in.KeysUp;
    TRealInput::Xdo("mousemove " + in.Screen(p) + " mousedown 1 mousemove " + in.Screen(TPoint{p.X + 10, p.Y + 4}));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return box() != was; }, TRealInput::kWait));
    TRealInput::Xdo("key ctrl+z");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return in.KeysUp > keys; }, TRealInput::kWait));
    ASSERT_EQ(box(), was);
    TRealInput::Xdo("mousemove " + in.Screen(TPoint{p.X + 20, p.Y + 8}) + " mouseup 1");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return in.Releases > before; }, TRealInput::kWait));
    EXPECT_NE(box(), was);
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(NewestUndo(proc), UndoCaption(grip ? 269 : 268));
    ASSERT_TRUE(in.Key("ctrl+z"));
    EXPECT_EQ(box(), was);
  }
}

}  // namespace zvt_view_tools_screen_test
