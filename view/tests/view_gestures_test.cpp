// Touch gestures on a real view driven by injected gesture records: the options and the
// configuration records, zoom, pan and layer move with their bounds and snapping, rotation,
// inertia, and the application's event taking a gesture over.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <tuple>
#include "Gestures.h"
#include "view_tool_support.h"

namespace zvt_view_gestures_test {

using namespace viewtest;

namespace {

// The picture is larger than the window in both directions, so the view has room to scroll before
// a pan bound stops it. Clearing the general mouse mode after construction leaves no selection
// tool active while the gestures run. Each test, and each case in a loop, builds its own view, so
// zoom, scroll position and options never carry over.
struct TGestureView : TToolView {
  TGestureView() : TToolView(800, 600, 100, miSelect, 300, 240) { V->SetMouseInteractGeneral(TZVMouseInteract{}); }
  // Sends a record at a client position; the result of WM_GESTURE (-1: not delivered).
  LRESULT Send(DWord Id, DWord Flags, uint64_t Arguments, TPoint Client = TPoint{150, 120}) {
    GESTUREINFO g;
    g.dwID = Id;
    g.dwFlags = Flags;
    g.ullArguments = Arguments;
    // Gesture records carry screen coordinates in 16-bit fields, so the client point is converted
    // first. Points outside the client area are allowed, and one pan test ends its drag at (-200,
    // -200).
    const TPoint s = V->ClientToScreen(Client);
    g.ptsLocationX = int16_t(s.X);
    g.ptsLocationY = int16_t(s.Y);
    return InjectGesture(V, g);
  }
  TZVViewerGestures& G() { return *V->Gestures(); }
};

// The order of the records counts, not just their content. Comparing the sizes first keeps B[i]
// within range.
bool SameConfig(const std::vector<GESTURECONFIG>& A, const std::vector<GESTURECONFIG>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (A[i].dwID != B[i].dwID || A[i].dwWant != B[i].dwWant || A[i].dwBlock != B[i].dwBlock) return false;
  return true;
}

}  // namespace

TEST(ViewGestures, OptionDefaultsAndExclusivity) {
  TZVViewerGestures g;
  EXPECT_TRUE(g.Pan.Enabled && g.Pan.AllowInertia && !g.Pan.SnapEnabled);
  EXPECT_TRUE(g.Zoom.Enabled && g.Zoom.SnapEnabled);
  EXPECT_EQ(g.Zoom.SnapDistance, 5.0);
  EXPECT_EQ(g.Zoom.MaxZoom, 8000.0);
  EXPECT_FALSE(g.LayerRotate.Enabled || g.LayerMove.Enabled);
  EXPECT_EQ(g.Pan.Bounds.Left, std::numeric_limits<Integer>::min());
  // Pan and LayerMove are both driven by GID_PAN records, so switching one on switches the other
  // off. Zoom and LayerRotate have record kinds of their own and leave the rest alone, which the
  // last check confirms.
  g.LayerMove.SetEnabled(true);
  EXPECT_FALSE(g.Pan.Enabled);
  g.Pan.SetEnabled(true);
  EXPECT_FALSE(g.LayerMove.Enabled);
  g.Zoom.SetEnabled(true);
  g.LayerRotate.SetEnabled(true);
  EXPECT_TRUE(g.Pan.Enabled && g.Zoom.Enabled);
}

TEST(ViewGestures, ConfigurationRecordsFollowTheOptions) {
  TGestureView t;
  // Both rounds send GID_BEGIN before reading the configuration, so a changed option is checked as
  // it stands at the start of the next gesture.
  t.Send(GID_BEGIN, GF_BEGIN, 0);
  EXPECT_TRUE(SameConfig(GestureConfigOf(t.V->Handle()), {{GID_PAN, 23, 8}, {GID_ZOOM, 1, 0}}));
  t.G().Pan.SingleFingerHorizontal = false;
  t.G().LayerMove.SetEnabled(true);
  t.G().Zoom.SetEnabled(false);
  t.G().LayerRotate.SetEnabled(true);
  t.Send(GID_BEGIN, GF_BEGIN, 0);
  // Clearing SingleFingerHorizontal takes 4 off the wanted pan flags, 23 to 19. The GID_PAN record
  // remains although Pan is now off, because LayerMove needs it.
  EXPECT_TRUE(SameConfig(GestureConfigOf(t.V->Handle()), {{GID_PAN, 19, 8}, {GID_ROTATE, 1, 0}}));
  // A gesture the window does not want is not delivered.
  EXPECT_EQ(t.Send(GID_ZOOM, GF_BEGIN, 100), -1);
}

TEST(ViewGestures, ZoomSnapsAndClamps) {
  // Each pair is the finger distance of the update and the zoom it must give, from a start
  // distance of 100 at zoom 100. 103 is within the snap distance of 5 and falls back to 100, while
  // 106 is outside it and stays. 100000 stops at MaxZoom, 8000, and 0 stops at the lower limit of
  // 1.
  const std::pair<uint32_t, double> cases[] = {{103, 100}, {106, 106}, {100000, 8000}, {0, 1}};
  for (auto [arg, zoom] : cases) {
    SCOPED_TRACE(arg);
    TGestureView t;
    // The begin only supplies the start distance and returns 1; the update that changes the zoom
    // returns 0.
    EXPECT_EQ(t.Send(GID_ZOOM, GF_BEGIN, 100), 1);
    EXPECT_EQ(t.Send(GID_ZOOM, 0, arg), 0);
    EXPECT_DOUBLE_EQ(t.V->ZoomX(), zoom);
    EXPECT_EQ(OpenGestureInfoHandles(), 0);
  }
  // An update without a begin that gave a distance is left alone.
  TGestureView t;
  // A start distance of 0 gives nothing to divide by, so the following update must return 1 and
  // leave the zoom at 100.
  EXPECT_EQ(t.Send(GID_ZOOM, GF_BEGIN, 0), 1);
  EXPECT_EQ(t.Send(GID_ZOOM, 0, 150), 1);
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 100);
}

TEST(ViewGestures, PanStaysWithinBoundsAtAnyMultiplier) {
  // The factor 1e12 turns a drag of 30 pixels into 3e13, far beyond a 32-bit integer, so the bound
  // has to be applied before the value is converted. The expected values take their minimum in
  // double for the same reason: 30, 60 and 120 across, 20, 40 and 90 down.
  for (double m : {1.0, 2.0, 1e12}) {
    SCOPED_TRACE(m);
    TGestureView t;
    t.G().Pan.Bounds = TRect{0, 0, 120, 90};
    t.G().Pan.Multiplier = m;
    t.Send(GID_PAN, GF_BEGIN, 0, TPoint{200, 200});
    t.Send(GID_PAN, 0, 0, TPoint{170, 180});
    EXPECT_EQ(t.V->ViewX(), Integer(std::min(120.0, 30 * m)));
    EXPECT_EQ(t.V->ViewY(), Integer(std::min(90.0, 20 * m)));
    // The end record's own position still counts: it lies 400 pixels from the start, past both
    // bounds at every multiplier.
    t.Send(GID_PAN, GF_END, 0, TPoint{-200, -200});
    EXPECT_EQ(t.V->ViewX(), 120);
    EXPECT_EQ(t.V->ViewY(), 90);
  }
}

TEST(ViewGestures, InertiaIsIgnoredWithoutAllowInertia) {
  TGestureView t;
  t.G().Pan.AllowInertia = false;
  t.Send(GID_PAN, GF_BEGIN, 0, TPoint{200, 200});
  EXPECT_EQ(t.Send(GID_PAN, GF_INERTIA, 0, TPoint{150, 150}), 1);
  EXPECT_EQ(t.V->ViewX(), 0);
  // The same point sent without the inertia flag moves the view by the full 50 pixels from the
  // begin, so the ignored record has not shifted the reference point.
  EXPECT_EQ(t.Send(GID_PAN, 0, 0, TPoint{150, 150}), 0);
  EXPECT_EQ(t.V->ViewX(), 50);
}

TEST(ViewGestures, LayerMoveSnapsToZero) {
  TGestureView t;
  t.G().LayerMove.SetEnabled(true);
  t.V->AppendLayer(zvlkShape, 30, 40, 50, 50, nullptr, false, false, true, true);
  // The drag is (-26, -20) from a layer at (30, 40). Only x lands near zero, which shows that each
  // axis snaps on its own.
  t.Send(GID_PAN, GF_BEGIN, 0, TPoint{100, 100});
  t.Send(GID_PAN, 0, 0, TPoint{74, 80});  // to x 4 (snapped to 0) and y 20
  EXPECT_EQ(t.V->CurrentLayer()->PosX(), 0);
  EXPECT_EQ(t.V->CurrentLayer()->PosY(), 20);
}

TEST(ViewGestures, RotationSnapsToTheEighths) {
  // The argument for an angle change d: (d * pi / 180 + 6.2831853) / (4 * 3.14159265) * 65535.
  auto argFor = [](double d) { return uint64_t(std::llround((d * M_PI / 180 + 6.2831853) / (4 * 3.14159265) * 65535)); };
  // 43 and -47 are 2 degrees from a multiple of 45 and snap to it, and the negative turn keeps its
  // sign. 200 is 20 degrees from 180 and stays. 357 snaps to the full turn, which must read as 0
  // and not 360.
  const std::pair<double, double> cases[] = {{43, 45}, {-47, -45}, {200, 200}, {357, 0}};
  for (auto [turn, expected] : cases) {
    SCOPED_TRACE(turn);
    TGestureView t;
    t.G().LayerRotate.SetEnabled(true);
    t.V->AppendLayer(zvlkShape, 30, 40, 50, 50, nullptr, false, false, true, true);
    t.Send(GID_ROTATE, GF_BEGIN, 0);
    t.Send(GID_ROTATE, 0, argFor(turn));
    EXPECT_NEAR(t.V->CurrentLayer()->Rotate(), expected, 0.01);
  }
  TGestureView t;
  t.G().LayerRotate.SetEnabled(true);
  t.V->AppendLayer(zvlkShape, 30, 40, 50, 50, nullptr, false, false, true, true);
  t.Send(GID_ROTATE, GF_BEGIN, 0);
  // A fixed argument checks the decoding without argFor: 40959 / 65535 * 720 - 360 is about 89.996
  // degrees.
  t.Send(GID_ROTATE, 0, 40959);
  EXPECT_NEAR(t.V->CurrentLayer()->Rotate(), 90, 0.01);
}

TEST(ViewGestures, HandledByTheEventSkipsTheViewAndClosesTheHandle) {
  TGestureView t;
  std::vector<std::tuple<TZVGestureID, Integer, Integer, Integer, Integer>> seen;
  bool take = false;
  t.V->OnRadudizGesture = [&](TObject*, TZVGestureFlags, TZVGestureID Id, TSmallPoint, Integer Value, Integer IX,
                              Integer IY, Integer Distance, bool& Handled) {
    seen.emplace_back(Id, Value, IX, IY, Distance);
    Handled = take;
  };
  t.Send(GID_ZOOM, GF_BEGIN, 100);
  take = true;
  // The low half of the argument is the distance, 200, and the high half packs two words, 2 and 3.
  // The event gets these as IX and IY and the whole high half again as Distance. Had the view
  // acted as well, the zoom would be 200.
  EXPECT_EQ(t.Send(GID_ZOOM, 0, (uint64_t(0x00030002) << 32) | 200), 0);
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 100);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::make_tuple(zvgiZoom, 200, 2, 3, 0x00030002));
}

// The toolkit's touch and touchpad events reach the view as gesture messages.
TEST(ViewGestures, TouchPinchZoomsAboutTheFingers) {
  TGestureView t;
  std::vector<std::pair<TZVGestureID, TZVGestureFlags>> seen;
  t.V->OnRadudizGesture = [&](TObject*, TZVGestureFlags Flags, TZVGestureID Id, TSmallPoint, Integer, Integer, Integer,
                              Integer, bool&) { seen.emplace_back(Id, Flags); };
  EXPECT_TRUE(InjectTouch(t.V, TTouchPhase::Begin, {{100, 100}, {200, 100}}));
  // The gap between the fingers grows from 100 to 150 and then 200 about a fixed centre, so the
  // zoom follows as 150 and 200.
  InjectTouch(t.V, TTouchPhase::Update, {{75, 100}, {225, 100}});
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 150);
  InjectTouch(t.V, TTouchPhase::Update, {{50, 100}, {250, 100}});
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 200);
  // The bitmap point under the fingers' centre stays under it.
  EXPECT_NEAR(t.V->ClientToBitmapX(150), 150, 2);
  InjectTouch(t.V, TTouchPhase::End, {{50, 100}, {250, 100}});
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 200);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
  // An assertion, because the checks below index the second and the last but one record.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front().first, zvgiBegin);
  EXPECT_EQ(seen[1].first, zvgiZoom);
  EXPECT_TRUE(seen[1].second.Contains(zvgfBegin));
  EXPECT_EQ(seen.back().first, zvgiEnd);
  EXPECT_TRUE(seen[seen.size() - 2].second.Contains(zvgfEnd));
  // No inertia phase follows the fingers.
  for (const auto& s : seen) EXPECT_FALSE(s.second.Contains(zvgfInertia));
}

TEST(ViewGestures, TouchPanScrollsWithOneOrTwoFingers) {
  TGestureView t;
  InjectTouch(t.V, TTouchPhase::Begin, {{100, 100}, {200, 100}});
  // Both fingers shift by the same (-20, -15) twice, so their gap stays 100 and only the scroll
  // position changes, by 40 and 30 in total.
  InjectTouch(t.V, TTouchPhase::Update, {{80, 85}, {180, 85}});
  InjectTouch(t.V, TTouchPhase::Update, {{60, 70}, {160, 70}});
  InjectTouch(t.V, TTouchPhase::End, {{60, 70}, {160, 70}});
  EXPECT_EQ(t.V->ViewX(), 40);
  EXPECT_EQ(t.V->ViewY(), 30);
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 100);
  // One finger pans where the view asks for it, vertically here.
  InjectTouch(t.V, TTouchPhase::Begin, {{150, 150}});
  InjectTouch(t.V, TTouchPhase::Update, {{150, 100}});
  // The release position counts too: from 150 to 90 is 60 pixels, added to the 30 already
  // scrolled.
  InjectTouch(t.V, TTouchPhase::End, {{150, 90}});
  EXPECT_EQ(t.V->ViewX(), 40);
  EXPECT_EQ(t.V->ViewY(), 90);
  // A view that performs no gesture leaves touch to the mouse.
  t.G().Pan.SetEnabled(false);
  t.G().Zoom.SetEnabled(false);
  EXPECT_FALSE(InjectTouch(t.V, TTouchPhase::Begin, {{150, 150}, {200, 150}}));
}

TEST(ViewGestures, TouchRotationTurnsTheLayerWithTheFingers) {
  TGestureView t;
  t.G().LayerRotate.SetEnabled(true);
  t.V->AppendLayer(zvlkShape, 30, 40, 50, 50, nullptr, false, false, true, true);
  // Both fingers turn 30 degrees clockwise on the screen about their centre (150, 100).
  const double a = 30 * M_PI / 180;
  // Screen y grows downwards, so a clockwise turn lifts the left finger to (107, 75) and lowers
  // the right one to (193, 125). Rounding to whole pixels makes the angle about 30.2 degrees,
  // hence the tolerance of 0.5.
  const TPoint ends[2] = {{Integer(std::lround(150 - 50 * std::cos(a))), Integer(std::lround(100 - 50 * std::sin(a)))},
                          {Integer(std::lround(150 + 50 * std::cos(a))), Integer(std::lround(100 + 50 * std::sin(a)))}};
  InjectTouch(t.V, TTouchPhase::Begin, {{100, 100}, {200, 100}});
  InjectTouch(t.V, TTouchPhase::Update, {ends[0], ends[1]});
  InjectTouch(t.V, TTouchPhase::End, {ends[0], ends[1]});
  // A layer's Rotate turns counter-clockwise: the fingers' clockwise turn is negative.
  double r = t.V->CurrentLayer()->Rotate();
  // The angle may be reported as 330 or as -30; folding it makes both compare alike.
  if (r > 180) r -= 360;
  EXPECT_NEAR(r, -30, 0.5);
  // Rounding also shortens the gap from 100 to about 99.5, which must not show up as a zoom.
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 100);
}

TEST(ViewGestures, TouchpadGesturesZoomTurnAndPan) {
  TGestureView t;
  t.G().LayerRotate.SetEnabled(true);
  t.V->AppendLayer(zvlkShape, 30, 40, 50, 50, nullptr, false, false, true, true);
  EXPECT_TRUE(InjectNativeGesture(t.V, TNativeGesture::Begin, TPoint{150, 120}, 0));
  InjectNativeGesture(t.V, TNativeGesture::Zoom, TPoint{150, 120}, 0.25);
  // Touchpad zoom steps multiply: 1.25 * 1.2 gives 150, where adding them would give 145.
  InjectNativeGesture(t.V, TNativeGesture::Zoom, TPoint{150, 120}, 0.2);
  EXPECT_DOUBLE_EQ(t.V->ZoomX(), 150);
  InjectNativeGesture(t.V, TNativeGesture::Rotate, TPoint{150, 120}, 20);
  InjectNativeGesture(t.V, TNativeGesture::End, TPoint{150, 120}, 0);
  double r = t.V->CurrentLayer()->Rotate();
  if (r > 180) r -= 360;
  EXPECT_NEAR(r, -20, 0.5);
  // The zoom may already have scrolled the view, so the pan is measured from here and not from 0.
  const Integer vx = t.V->ViewX(), vy = t.V->ViewY();
  InjectNativeGesture(t.V, TNativeGesture::Begin, TPoint{150, 120}, 0);
  // The position stays the same and the delta alone moves the view, against its own sign: (-30,
  // -10) scrolls by 30 and 10.
  InjectNativeGesture(t.V, TNativeGesture::Pan, TPoint{150, 120}, 0, TPoint{-30, -10});
  InjectNativeGesture(t.V, TNativeGesture::End, TPoint{150, 120}, 0);
  EXPECT_EQ(t.V->ViewX(), vx + 30);
  EXPECT_EQ(t.V->ViewY(), vy + 10);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
}

}  // namespace zvt_view_gestures_test
