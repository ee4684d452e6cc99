// One editor on a real display (run under xvfb-run by its own test entry; skipped elsewhere):
// a box, an ellipse, a text and a selected object's grips at 200 %, grabbed from the X server
// and compared with the back buffer pixel for pixel; a box dragged out and moved with the
// pointer of the X server itself; and a click of that pointer on a grip and a drag of it that
// measures an area, which take no undo step. With the X server's pointer and keys, strokes that
// change no pixel and removals that remove nothing leave the last step to undo.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include "Messages.h"
#include "WinApi.h"
#include "radudizproc.h"
#include "zvpixeltools.h"
#include "vect_test_support.h"
#include "zvtestsupport.h"

namespace zvt_vect_screen_test {

using namespace vecttest;

namespace {

// The X server's test extension, reached at run time (x11-utils brings libXtst): the pointer
// moves and the button goes down and up in the server, which sends the events to the window
// as it would for a real mouse.
class TServerPointer {
 public:
  TServerPointer() {
    FX11 = dlopen("libX11.so.6", RTLD_NOW);
    FXtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!FX11 || !FXtst) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(FX11, "XOpenDisplay"));
    FFlush = reinterpret_cast<int (*)(void*)>(dlsym(FX11, "XFlush"));
    FClose = reinterpret_cast<int (*)(void*)>(dlsym(FX11, "XCloseDisplay"));
    FMotion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(FXtst, "XTestFakeMotionEvent"));
    FButton = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(FXtst, "XTestFakeButtonEvent"));
    if (open && FFlush && FClose && FMotion && FButton) FDisplay = open(nullptr);
  }
  ~TServerPointer() {
    if (FDisplay) FClose(FDisplay);
    if (FXtst) dlclose(FXtst);
    if (FX11) dlclose(FX11);
  }
  bool Ready() const { return FDisplay != nullptr; }
  void MoveTo(TPoint Screen) {
    FMotion(FDisplay, -1, Screen.X, Screen.Y, 0);
    FFlush(FDisplay);
  }
  void Button(bool Down) {
    FButton(FDisplay, 1, Down ? 1 : 0, 0);
    FFlush(FDisplay);
  }

 private:
  void *FX11 = nullptr, *FXtst = nullptr, *FDisplay = nullptr;
  int (*FFlush)(void*) = nullptr;
  int (*FClose)(void*) = nullptr;
  int (*FMotion)(void*, int, int, int, unsigned long) = nullptr;
  int (*FButton)(void*, unsigned, int, unsigned long) = nullptr;
};

}  // namespace

TEST(VectOnScreen, ObjectsAndGripsAtTwiceTheSizeReachTheScreenAsComposed) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 200, 160);
  auto* v = new TRadudizVect(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 200, 160);
  v->SetBackground(0x808080);
  v->ImageBitmap()->Allocate(90, 70, zv24RGB);
  v->ImageBitmap()->Fill(0xFFFFFF);
  v->SetZoom(200);
  v->AddObjectFromRecord(MakeObject(zvokBox, 5, 5, 30, 25, clBlack, clRed));
  v->AddObjectFromRecord(MakeObject(zvokEllipse, 40, 5, 80, 30, clBlue, clYellow));
  TZVVObjectRecord t = MakeObject(zvokText, 5, 40, 85, 65, clBlack);
  t.Text = u"Ombrix";
  t.Font = *v->GetObjectRecord(hobjTemplate)->Font;
  t.Font->lfHeight = -14;
  t.PenStyle = psClear;
  v->AddObjectFromRecord(t);
  v->SelectVectorObject(0, false);
  form.Show();
  auto backPixel = [&](Integer x, Integer y) { return PixelAt(v->BackBuffer(), x, y); };
  auto screenPixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  // What the X server shows arrives in its own time: wait for it, not for a fixed time.
  zvtest::PumpUntilShown(
      [&] { return v->ComposeCount() != 0 && screenPixel(40 + 100, 30 + 40) == backPixel(100, 40); });
  const std::vector<TColor> shown = CaptureScreen(TRect{40, 30, 240, 190});
  ASSERT_EQ(shown.size(), size_t(200 * 160));
  Integer differ = 0;
  for (Integer y = 0; y < 160; ++y)
    for (Integer x = 0; x < 200; ++x) differ += (shown[size_t(y * 200 + x)] & 0xFFFFFF) != backPixel(x, y);
  EXPECT_EQ(differ, 0);
  // What was composed: the objects at twice their size and the selected box's grips.
  const Integer ox = v->OffsetX(), oy = v->OffsetY();
  EXPECT_EQ(backPixel(ox + 2 * 17, oy + 2 * 15), TColor(clRed));
  EXPECT_EQ(backPixel(ox + 2 * 60, oy + 2 * 17), TColor(clYellow));
  EXPECT_GT(CountColour(v->BackBuffer(), TRect{ox + 10, oy + 80, ox + 170, oy + 130}, clBlack), 50);
  // A grip's fill ($BAFFFF at 180) over the box's corner, where the box is red and black.
  EXPECT_GE((backPixel(ox + 10, oy + 10) >> 8) & 0xFF, 170u);
}

TEST(VectOnScreen, ABoxDraggedOutAndMovedWithTheServersPointerShowsWithItsGrips) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TServerPointer pointer;
  ASSERT_TRUE(pointer.Ready()) << "the X server's test extension is not reachable";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 200, 160);
  auto* v = new TRadudizVect(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 200, 160);
  v->SetBackground(0x808080);
  v->ImageBitmap()->Allocate(180, 140, zv24RGB);
  v->ImageBitmap()->Fill(0xFFFFFF);
  v->ObjectsOnLayers = false;
  TZVVObjectRecord* t = v->GetObjectRecord(hobjTemplate);
  t->Color = clBlack, t->BrushColor = clRed, t->BrushStyle = bsSolid;
  v->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->ComposeCount() != 0; }));
  const Integer ox = v->OffsetX(), oy = v->OffsetY();
  auto at = [&](Integer x, Integer y) { return v->ClientToScreen(TPoint{ox + x, oy + y}); };
  // Each step waits until the window has seen it: the server delivers in its own time.
  auto drag = [&](TPoint From, TPoint To, const std::function<bool()>& Done) {
    pointer.MoveTo(at(From.X, From.Y));
    ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->MouseMovePos.X == ox + From.X && v->MouseMovePos.Y == oy + From.Y; }));
    pointer.Button(true);
    for (Integer i = 1; i <= 4; ++i)
      pointer.MoveTo(at(From.X + (To.X - From.X) * i / 4, From.Y + (To.Y - From.Y) * i / 4));
    ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->MouseMovePos.X == ox + To.X && v->MouseMovePos.Y == oy + To.Y; }));
    pointer.Button(false);
    ASSERT_TRUE(zvtest::PumpUntilShown(Done));
  };
  drag(TPoint{20, 20}, TPoint{70, 60}, [&] { return v->ObjectsCount() == 1; });
  const TZVVObjectRecord* r = v->GetObjectRecord(0);
  EXPECT_EQ((TRect{r->Left, r->Top, r->Right, r->Bottom}), (TRect{20, 20, 70, 60}));
  EXPECT_TRUE(v->IsVectorObjectSelected(0));
  // Moved by its body (grip 3): a press inside the selected box, away from the other grips.
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  v->SelectVectorObject(0);
  drag(TPoint{45, 40}, TPoint{95, 70}, [&] { return r->Left == 70; });
  EXPECT_EQ((TRect{r->Left, r->Top, r->Right, r->Bottom}), (TRect{70, 50, 120, 90}));
  // The screen shows the back buffer once fast drawing has ended: the box and its grips.
  auto backPixel = [&](Integer x, Integer y) { return PixelAt(v->BackBuffer(), x, y); };
  std::vector<TColor> shown;
  auto same = [&] {
    // The back buffer composed after the move, at full quality.
    if (v->FastDrawing() || backPixel(ox + 95, oy + 70) != TColor(clRed)) return false;
    shown = CaptureScreen(TRect{40, 30, 240, 190});
    for (Integer y = 0; y < 160; ++y)
      for (Integer x = 0; x < 200; ++x)
        if ((shown[size_t(y * 200 + x)] & 0xFFFFFF) != backPixel(x, y)) return false;
    return true;
  };
  EXPECT_TRUE(zvtest::PumpUntilShown(same));
  EXPECT_EQ(backPixel(ox + 95, oy + 70), TColor(clRed));
  EXPECT_EQ(backPixel(ox + 30, oy + 30), TColor(0xFFFFFF));  // where the box was
  // A grip's fill ($BAFFFF at 180) over the box's corners.
  for (TPoint g : {TPoint{70, 50}, TPoint{120, 90}, TPoint{70, 90}, TPoint{120, 50}})
    EXPECT_GE((backPixel(ox + g.X, oy + g.Y) >> 8) & 0xFF, 170u) << g.X << "," << g.Y;
}

namespace {

// An editor of W x H on a form, its picture white and of its size, object undo on in its own
// list at the default limit of 1, and the X server's pointer to drive it. Every step waits until
// the window has seen it: the server delivers in its own time.
struct TPointerEditor {
  TServerPointer Pointer;
  TForm Form{nullptr};
  TRadudizVect* V = nullptr;
  Integer OX = 0, OY = 0;
  TPointerEditor(Integer W, Integer H) {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(20, 10, W, H);
    V = new TRadudizVect(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, W, H);
    V->ImageBitmap()->Allocate(W, H, zv24RGB);
    V->ImageBitmap()->Fill(0xFFFFFF);
    V->ObjectsOnLayers = false;
    V->ObjAutoUndo = true;
  }
  // Shown and composed, with the pointer at hand.
  bool Show() {
    Form.Show();
    if (!zvtest::PumpUntilShown([&] { return V->ComposeCount() != 0; })) return false;
    OX = V->OffsetX(), OY = V->OffsetY();
    return true;
  }
  bool PointerAt(Integer X, Integer Y) {
    Pointer.MoveTo(V->ClientToScreen(TPoint{OX + X, OY + Y}));
    return zvtest::PumpUntilShown([&] { return V->MouseMovePos.X == OX + X && V->MouseMovePos.Y == OY + Y; });
  }
  // Pressed at From, moved to To in four steps and released there; true once Done holds.
  bool Drag(TPoint From, TPoint To, const std::function<bool()>& Done) {
    if (!PointerAt(From.X, From.Y)) return false;
    Pointer.Button(true);
    for (Integer i = 1; i <= 4; ++i)
      if (!PointerAt(From.X + (To.X - From.X) * i / 4, From.Y + (To.Y - From.Y) * i / 4)) return false;
    Pointer.Button(false);
    return zvtest::PumpUntilShown(Done);
  }
  // Boxes A (100,100)-(200,200) and B (300,300)-(400,400) drawn with the pointer: the one step
  // the list keeps is B's.
  bool DrawTwoBoxes() {
    V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    return Drag(TPoint{100, 100}, TPoint{200, 200}, [&] { return V->ObjectsCount() == 1; }) &&
           Drag(TPoint{300, 300}, TPoint{400, 400}, [&] { return V->ObjectsCount() == 2; }) &&
           V->ObjectsUndoCount() == 1;
  }
  // Undo leaves box A alone, as it was drawn.
  void ExpectUndoTakesBoxB() {
    ASSERT_TRUE(V->RestoreLastObjectsUndo());
    ASSERT_EQ(V->ObjectsCount(), 1);
    const TZVVObjectRecord* a = V->GetObjectRecord(V->GetObjectHandleAt(0));
    EXPECT_EQ((TRect{a->Left, a->Top, a->Right, a->Bottom}), (TRect{100, 100, 200, 200}));
  }
};

}  // namespace

// At the default undo limit of 1, a click with the server's pointer on a grip of a box (the
// middle of its left side), released where it was pressed, changes nothing and takes no undo
// step: undo still takes away the box drawn last.
TEST(VectOnScreen, AClickOnAGripLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TPointerEditor e(460, 460);
  ASSERT_TRUE(e.Pointer.Ready()) << "the X server's test extension is not reachable";
  ASSERT_EQ(e.V->ObjUndoLimit, 1);
  bool released = false;
  e.V->OnObjectClick = [&](TObject*, Integer) { released = true; };
  ASSERT_TRUE(e.Show());
  ASSERT_TRUE(e.DrawTwoBoxes());
  e.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  ASSERT_TRUE(e.PointerAt(100, 150));
  e.Pointer.Button(true);
  e.Pointer.Button(false);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return released; }));
  Integer grip = 0;
  EXPECT_EQ(e.V->FindGripAt(e.OX + 100, e.OY + 150, grip), 0);
  EXPECT_EQ(grip, 6);
  EXPECT_TRUE(e.V->IsVectorObjectSelected(0));
  EXPECT_EQ(e.V->ObjectsUndoCount(), 1);
  e.ExpectUndoTakesBoxB();
}

// At the default undo limit of 1, an area measured by a drag of the server's pointer on empty
// canvas (the view's selection drawn to measure it) changes no object: it announces no change
// and takes no undo step, so undo still takes away the box drawn last.
TEST(VectOnScreen, AnAreaMeasuredByADragLeavesTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TPointerEditor e(760, 750);
  ASSERT_TRUE(e.Pointer.Ready()) << "the X server's test extension is not reachable";
  ASSERT_TRUE(e.Show());
  ASSERT_TRUE(e.DrawTwoBoxes());
  Integer announced = 0;
  e.V->OnVectorialChanged = [&](TObject*) { ++announced; };
  e.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  e.V->SetMouseInteractVt(TZVMouseInteractVt{miArea});
  bool released = false;
  e.V->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { released = true; };
  ASSERT_TRUE(e.Drag(TPoint{500, 600}, TPoint{620, 720}, [&] { return released; }));
  EXPECT_TRUE(e.V->SelectionExists());
  EXPECT_GT(e.V->MeasureSelectionArea(), 100.0 * 100);
  EXPECT_EQ(announced, 0);
  EXPECT_EQ(e.V->ObjectsUndoCount(), 1);
  e.ExpectUndoTakesBoxB();
}

// Among many objects, an object dragged with the server's pointer repaints in pieces: the screen
// shows the back buffer, and once fast drawing ends (its pieces drawn again, not the whole view)
// the back buffer holds what a full redraw draws.
TEST(VectOnScreen, AnObjectDraggedAmongManyRepaintsAsAFullRedraw) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TServerPointer pointer;
  ASSERT_TRUE(pointer.Ready()) << "the X server's test extension is not reachable";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 400, 300);
  auto* v = new TRadudizVect(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 400, 300);
  v->ImageBitmap()->Allocate(400, 300, zv24RGB);
  v->ImageBitmap()->Fill(0xFFFFFF);
  uint32_t s = 3;
  auto next = [&](Integer n) {
    s = s * 1664525u + 1013904223u;
    return Integer((s >> 8) % uint32_t(n));
  };
  const TZVVObjectKind kinds[] = {zvokLine, zvokBox, zvokEllipse, zvokText};
  for (Integer i = 0; i < 400; ++i) {
    const Integer l = next(360), t = next(270);
    TZVVObjectRecord r = MakeObject(kinds[i % 4], l, t, l + 8 + next(30), t + 6 + next(20), TColor(next(0xFFFFFF)),
                                    i % 2 ? TColor(next(0xFFFFFF)) : clNone);
    r.Font = v->GetObjectRecord(hobjTemplate)->Font;
    if (r.Kind == zvokText) r.Text = u"Ab";
    v->AddObjectFromRecord(r);
  }
  TZVVObjectRecord big = MakeObject(zvokEllipse, 150, 110, 230, 170, clBlack, clRed);
  const Integer h = v->AddObjectFromRecord(big);
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  v->SelectVectorObject(h);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->ComposeCount() != 0; }));
  const Integer ox = v->OffsetX(), oy = v->OffsetY();
  auto at = [&](Integer x, Integer y) { return v->ClientToScreen(TPoint{ox + x, oy + y}); };
  pointer.MoveTo(at(190, 140));
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->MouseMovePos.X == ox + 190; }));
  pointer.Button(true);
  for (Integer i = 1; i <= 6; ++i) {
    pointer.MoveTo(at(190 + 12 * i, 140 + 5 * i));
    ASSERT_TRUE(zvtest::PumpUntilShown([&] { return v->MouseMovePos.X == ox + 190 + 12 * i; }));
  }
  const TZVVObjectRecord* r = v->GetObjectRecord(h);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return r->Left == 222; }));
  const Integer composed = v->ComposeCount();
  pointer.MoveTo(at(190 + 12 * 7, 140 + 5 * 7));
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return r->Left == 234; }));
  auto backPixel = [&](Integer x, Integer y) { return PixelAt(v->BackBuffer(), x, y); };
  auto same = [&] {
    const std::vector<TColor> shown = CaptureScreen(TRect{40, 30, 440, 330});
    for (Integer y = 0; y < 300; ++y)
      for (Integer x = 0; x < 400; ++x)
        if ((shown[size_t(y * 400 + x)] & 0xFFFFFF) != backPixel(x, y)) return false;
    return true;
  };
  // The step's paint has come when the ellipse's new right part shows.
  EXPECT_TRUE(zvtest::PumpUntilShown([&] { return backPixel(ox + 306, oy + 165) == TColor(clRed) && same(); }));
  // The step was composed in pieces.
  EXPECT_EQ(v->ComposeCount(), composed);
  // Fast drawing ends after the release, and what it drew is drawn again at full quality (in
  // pieces): the back buffer then holds what a full redraw draws.
  pointer.Button(false);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return !v->FastDrawing(); }));
  auto differ = [&] {
    TZVBitmap full(400, 300, zv24RGB);
    full.GetTBitmap();
    const TRect all{0, 0, 400, 300};
    v->ComposeLayers(&full, &all, true, true);
    Integer n = 0;
    for (Integer y = 0; y < 300; ++y)
      for (Integer x = 0; x < 400; ++x) n += PixelAt(&full, x, y) != backPixel(x, y);
    return n;
  };
  zvtest::PumpUntilShown([&] { return differ() == 0; });
  EXPECT_EQ(differ(), 0);
  EXPECT_EQ(v->ComposeCount(), composed);
}

namespace {

// An editor of 300 x 240 on a form at 20,10, its picture white, object undo on in the store given
// at the default limits, driven by the X server's pointer and keys (xdotool) as a user drives an
// application: its keys are the application's (Ctrl+Z undoes, Delete removes the selection, Ctrl+N
// removes every object). Each step waits for the event it causes, never for a time.
struct TKeyedEditor {
  static constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm Form{nullptr};
  TRadudizVect* V = nullptr;
  TRadudizProc* Proc = nullptr;
  Integer Releases = 0, KeysUp = 0;
  explicit TKeyedEditor(TZVVUndoMode Mode) {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(20, 10, 300, 240);
    V = new TRadudizVect(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, 300, 240);
    V->ImageBitmap()->Allocate(300, 240, zv24RGB);
    V->ImageBitmap()->Fill(0xFFFFFF);
    V->ObjectsOnLayers = false;
    V->ObjAutoUndo = true;
    V->ObjUndoMode = Mode;
    Proc = V->GetProcComponent();
    V->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { ++Releases; };
    V->OnKeyUp = [this](TObject*, Word&, TShiftState) { ++KeysUp; };
    V->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      if (Key == 'Z' && Shift.Contains(ssCtrl)) {
        if (V->ObjUndoMode == zvumShared) Proc->Undo(true);
        else V->RestoreLastObjectsUndo();
      } else if (Key == 'N' && Shift.Contains(ssCtrl)) {
        V->RemoveAllObjects();
      } else if (Key == VK_DELETE) {
        V->RemoveVectorObject(hobjAllSelected);
      }
    };
  }
  bool Show() {
    Form.Show();
    if (!zvtest::PumpUntilShown([&] { return V->ComposeCount() != 0 && Form.Active(); })) return false;
    V->SetFocus();
    return true;
  }
  static void Xdo(const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; }
  std::string At(Integer X, Integer Y) {
    const TPoint p = V->ClientToScreen(TPoint{V->BitmapToClientX(X), V->BitmapToClientY(Y)});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  // A press at picture pixel From, moves through Via, a release at the last.
  bool Drag(TPoint From, const std::vector<TPoint>& Via) {
    const Integer before = Releases;
    std::string args = "mousemove " + At(From.X, From.Y) + " mousedown 1";
    for (const TPoint& p : Via) args += " mousemove " + At(p.X, p.Y);
    Xdo(args + " mouseup 1");
    return zvtest::PumpUntil([&] { return Releases > before; }, kWait);
  }
  bool Key(const std::string& Name) {
    const Integer before = KeysUp;
    Xdo("key " + Name);
    return zvtest::PumpUntil([&] { return KeysUp > before; }, kWait);
  }
  bool DrawBox(TPoint From, TPoint To) {
    V->SetMouseInteractGeneral(TZVMouseInteract{});
    V->SetMouseInteractVt(TZVMouseInteractVt{miPutBox});
    const Integer n = V->ObjectsCount();
    return Drag(From, {TPoint{(From.X + To.X) / 2, (From.Y + To.Y) / 2}, To}) && V->ObjectsCount() == n + 1;
  }
};

}  // namespace

// Objects and picture work under one history at the default limit of 1: after box A, a brush
// stroke in the picture's own colour and a clone of the picture onto itself change no pixel, so
// Ctrl+Z in the select mode takes box A away, and the store holds nothing more.
TEST(VectOnScreen, StrokesThatChangeNoPixelLeaveTheLastBoxToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer and keys";
  TKeyedEditor e(zvumShared);
  ASSERT_EQ(e.Proc->UndoLimit(), 1);
  ASSERT_TRUE(e.Show());
  ASSERT_TRUE(e.DrawBox(TPoint{30, 30}, TPoint{90, 80}));
  ASSERT_EQ(e.Proc->GetUndoCount(), 1);
  e.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  e.V->BrushTool()->BrushColor = clWhite;
  ASSERT_TRUE(e.Drag(TPoint{150, 120}, {TPoint{180, 140}, TPoint{220, 150}}));
  e.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
  ASSERT_TRUE(e.Drag(TPoint{150, 120}, {}));
  ASSERT_TRUE(e.Drag(TPoint{150, 120}, {TPoint{170, 130}, TPoint{190, 140}}));
  EXPECT_EQ(e.Proc->GetUndoCount(), 1);
  e.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  ASSERT_TRUE(e.Key("ctrl+z"));
  EXPECT_EQ(e.V->ObjectsCount(), 0);
  EXPECT_EQ(e.Proc->GetUndoCount(), 0);
  EXPECT_EQ(e.Proc->GetRedoCount(), 1);
}

// At the default limit of 1 in the editor's own list: Delete with nothing selected keeps no step
// (Ctrl+Z still takes the box drawn last away), and Ctrl+N on an empty canvas keeps none (Ctrl+Z
// still brings back the box that Delete removed).
TEST(VectOnScreen, RemovalsThatRemoveNothingLeaveTheLastStepToUndo) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer and keys";
  TKeyedEditor e(zvumSeparated);
  ASSERT_EQ(e.V->ObjUndoLimit, 1);
  ASSERT_TRUE(e.Show());
  ASSERT_TRUE(e.DrawBox(TPoint{30, 30}, TPoint{90, 80}));
  e.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  e.V->PickDistanceLimit = 8;
  ASSERT_TRUE(e.Drag(TPoint{200, 200}, {}));  // a click on empty canvas: nothing selected
  ASSERT_EQ(e.V->SelectedObjectsCount(), 0);
  ASSERT_TRUE(e.Key("Delete"));
  EXPECT_EQ(e.V->ObjectsCount(), 1);
  ASSERT_TRUE(e.Key("ctrl+z"));
  EXPECT_EQ(e.V->ObjectsCount(), 0);
  ASSERT_TRUE(e.DrawBox(TPoint{120, 100}, TPoint{200, 160}));
  ASSERT_EQ(e.V->SelectedObjectsCount(), 1);
  ASSERT_TRUE(e.Key("Delete"));
  ASSERT_EQ(e.V->ObjectsCount(), 0);
  ASSERT_TRUE(e.Key("ctrl+n"));
  ASSERT_TRUE(e.Key("ctrl+z"));
  ASSERT_EQ(e.V->ObjectsCount(), 1);
  const TZVVObjectRecord* b = e.V->GetObjectRecord(e.V->GetObjectHandleAt(0));
  EXPECT_EQ((TRect{b->Left, b->Top, b->Right, b->Bottom}), (TRect{120, 100, 200, 160}));
}

// Objects on layers, the default limit of 1: the application adds an image layer and a box bound
// to it, the user draws box A on the picture (layer 0, current) and presses Delete with A
// selected. The application's Delete removes A; the view's layer shortcut then removes no layer
// (not the picture because it is current), and Ctrl+Z brings A back, in either store.
TEST(VectOnScreen, DeleteForASelectedBoxLeavesThePictureAndCtrlZBringsTheBoxBack) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer and keys";
  for (const TZVVUndoMode mode : {zvumSeparated, zvumShared}) {
    SCOPED_TRACE(mode == zvumShared ? "the shared store" : "the editor's own list");
    TKeyedEditor e(mode);
    e.V->ObjectsOnLayers = true;
    TZVBitmap layer(120, 80, zv24RGB);
    layer.Fill(0x00FF00);
    e.V->AppendLayer(zvlkImage, 150, 100, 120, 80, &layer, true, false, true, false);
    TZVVObjectRecord bound = MakeObject(zvokBox, 10, 10, 40, 30, clRed);
    bound.LayerIndex = 1;
    e.V->AddObjectFromRecord(bound);
    ASSERT_TRUE(e.Show());
    ASSERT_EQ(e.V->GetCurrentLayerIndex(), 0);
    ASSERT_TRUE(e.DrawBox(TPoint{30, 30}, TPoint{90, 80}));
    ASSERT_EQ(e.V->SelectedObjectsCount(), 1);
    ASSERT_TRUE(e.Key("Delete"));
    EXPECT_EQ(e.V->ObjectsCount(), 1);
    ASSERT_EQ(e.V->GetLayerCount(), 2) << "Delete removed a layer";
    EXPECT_EQ(e.V->GetLayer(0)->Width(), 300);
    ASSERT_TRUE(e.Key("ctrl+z"));
    EXPECT_EQ(e.V->ObjectsCount(), 2);
    EXPECT_EQ(e.V->GetLayerCount(), 2);
    EXPECT_EQ(e.V->GetLayer(0)->Width(), 300);
  }
}

// At the default limit of 1, with the X server's pointer and keys: box A, then a brush stroke
// pressed at 100,100 and dragged to 140,105, Ctrl+Z with the button held, dragged on to 200,112
// and let go. In either store the press's own step, which changed no object, is let go first and
// Ctrl+Z takes back the newest step of its store. In the shared store that is the stroke so far
// (box A stays), a step that a redo puts back, and the rest of the stroke paints nothing or holds
// a step of its own; the own list holds objects alone: its newest step is box A's, which goes,
// and the stroke goes on whole with its step in the picture's store.
TEST(VectOnScreen, CtrlZInTheMiddleOfABrushStrokeTakesBackTheNewestStepOfItsStore) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer and keys";
  for (const TZVVUndoMode mode : {zvumShared, zvumSeparated}) {
    SCOPED_TRACE(mode == zvumShared ? "the shared store" : "the editor's own list");
    TKeyedEditor e(mode);
    ASSERT_EQ(e.Proc->UndoLimit(), 1);
    ASSERT_EQ(e.V->ObjUndoLimit, 1);
    ASSERT_TRUE(e.Show());
    ASSERT_TRUE(e.DrawBox(TPoint{20, 20}, TPoint{70, 60}));
    TZVBitmap white(300, 240, zv24RGB);
    white.Fill(double(0xFFFFFF));
    const auto isWhite = [&] { return ZVSamePixels(&white, e.V->ImageBitmap()); };
    // The picture's newest step, undone: it gives the white picture back.
    const auto undoGivesWhite = [&] {
      TZVUndoSource source = zvuUnknown;
      Integer target = 0;
      ASSERT_GE(e.Proc->GetUndoCount(), 1) << "the stroke holds no step";
      e.Proc->GetUndoSource(0, source, target);
      EXPECT_EQ(source, zvuImage);
      e.Proc->Undo(true);
      EXPECT_TRUE(isWhite());
      EXPECT_EQ(e.V->ObjectsCount(), mode == zvumShared ? 1 : 0);
    };
    e.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
    e.V->BrushTool()->BrushColor = clBlack;
    const Integer releases = e.Releases, keys = e.KeysUp;
    TKeyedEditor::Xdo("mousemove " + e.At(100, 100) + " mousedown 1 mousemove " + e.At(120, 102) +
                      " mousemove " + e.At(140, 105));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return e.V->BrushTool()->StrokeBitmap() != nullptr; }, TKeyedEditor::kWait));
    TKeyedEditor::Xdo("key ctrl+z");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return e.KeysUp > keys; }, TKeyedEditor::kWait));
    if (mode == zvumShared) {
      EXPECT_EQ(e.V->ObjectsCount(), 1) << "the undo took back the box before the stroke";
      EXPECT_TRUE(isWhite());
      EXPECT_EQ(e.V->BrushTool()->StrokeBitmap(), nullptr) << "the stroke so far is still shown";
    } else {
      EXPECT_EQ(e.V->ObjectsCount(), 0) << "Ctrl+Z undid only the press's own step, which changed nothing";
      EXPECT_EQ(e.V->ObjectsUndoCount(), 0);
    }
    TKeyedEditor::Xdo("mousemove " + e.At(170, 108) + " mousemove " + e.At(200, 112) + " mouseup 1");
    ASSERT_TRUE(zvtest::PumpUntil([&] { return e.Releases > releases; }, TKeyedEditor::kWait));
    EXPECT_EQ(e.V->ObjectsCount(), mode == zvumShared ? 1 : 0);
    if (mode == zvumShared) {
      if (!isWhite()) undoGivesWhite();
      ASSERT_TRUE(e.Proc->CanRedo()) << "the stroke so far can never be redone";
      e.Proc->Redo(true);
      EXPECT_FALSE(isWhite());
      EXPECT_EQ(e.V->ObjectsCount(), 1);
    } else {
      EXPECT_FALSE(isWhite());
      undoGivesWhite();
      // The stroke kept no objects step: the own list holds nothing more.
      EXPECT_EQ(e.V->ObjectsUndoCount(), 0);
    }
    e.V->SetMouseInteractGeneral(TZVMouseInteract{});
  }
}

}  // namespace zvt_vect_screen_test
