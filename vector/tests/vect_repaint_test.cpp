// Repainting only what changed: each step of a move, a resize, a point drag or a freehand
// polyline repaints the changed pieces of the back buffer, and the back buffer then holds what a
// full redraw of the view draws, pixel for pixel, whatever the drawing mode. Fast drawing starts
// with a press without drawing the view again, and a click repaints the grips it changes.
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include <string>
#include "Controls.h"
#include "Messages.h"
#include "vect_test_support.h"

namespace zvt_vect_repaint_test {

using namespace vecttest;

namespace {

constexpr Integer kW = 256, kH = 192;

struct TScene {
  THostedVect H{kW, kH, kW, kH};
  TRadudizVect* V = H.View;
  Integer Middle = -1, Ellipse = -1, Poly = -1;

  explicit TScene(bool OnLayers) {
    V->ObjectsOnLayers = OnLayers;
    uint32_t s = 7;
    auto next = [&](Integer n) {
      s = s * 1664525u + 1013904223u;
      return Integer((s >> 8) % uint32_t(n));
    };
    const TZVVObjectKind kinds[] = {zvokLine, zvokBox, zvokEllipse, zvokPolyline, zvokText, zvokLineLabel, zvokRuler};
    for (Integer i = 0; i < 56; ++i) {
      const TZVVObjectKind k = kinds[i % 7];
      const Integer l = next(kW - 70), t = next(kH - 50);
      TZVVObjectRecord r = MakeObject(k, l, t, l + 15 + next(50), t + 10 + next(35), TColor(next(0xFFFFFF)),
                                      i % 3 ? TColor(next(0xFFFFFF)) : clNone);
      r.Font = V->GetObjectRecord(hobjTemplate)->Font;
      r.PenWidth = 1 + i % 3;
      if (k == zvokLine) r.EndShape = 1;
      if (k == zvokText || k == zvokLineLabel) r.Text = u"Wy" + std::u16string(1, char16_t(u'a' + i % 26));
      if (i == 20) r.Highlight = true, r.Kind = zvokBox;
      if (i == 41) r.Transparency = 128, r.SoftShadow->Enabled = true, r.SoftShadow->Radius = 3;
      const Integer h = V->AddObjectFromRecord(r);
      if (k == zvokPolyline) {
        TZVVObjectRecord& p = *V->GetObjectRecord(h);
        p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
        for (Integer q = 0; q < 6; ++q) V->AddPolylinePoint(h, l + next(60), t + next(40));
      }
      if (i == 35) Middle = h, V->GetObjectRecord(h)->Kind = zvokBox;
      if (i == 37) Ellipse = h, V->GetObjectRecord(h)->Kind = zvokEllipse;
      if (i == 52) Poly = h;
    }
  }
  void Paint() { V->TWinControl::Update(); }
  // Filled boxes or ellipses, from the top of the order down, that a press at their centre picks
  // (once the view is composed: labels are placed by their drawing).
  std::vector<Integer> PickedAtCentre() {
    H.Compose();
    std::vector<Integer> found;
    for (Integer i = V->ObjectsCount() - 1; i >= 0; --i) {
      const Integer h = V->GetObjectHandleAt(i);
      const TZVVObjectRecord* r = V->GetObjectRecord(h);
      if ((r->Kind != zvokBox && r->Kind != zvokEllipse) || r->BrushStyle == bsClear) continue;
      double d;
      if (V->FindNearestObject((r->Left + r->Right) / 2, (r->Top + r->Bottom) / 2, true, d) == h) found.push_back(h);
    }
    return found;
  }
  TRect Box(Integer h) {
    const TZVVObjectRecord* r = V->GetObjectRecord(h);
    return TRect{r->Left, r->Top, r->Right, r->Bottom};
  }
};

// The number of pixels where the back buffer differs from a full redraw of the view.
Integer DifferenceFromFullRedraw(TRadudizVect* V) {
  TZVBitmap* bb = V->BackBuffer();
  TZVBitmap full(bb->GetWidth(), bb->GetHeight(), zv24RGB);
  full.Fill(0x00FF00);
  full.GetTBitmap();
  const TRect all{0, 0, bb->GetWidth(), bb->GetHeight()};
  V->ComposeLayers(&full, &all, true, true);
  Integer n = 0;
  for (Integer y = 0; y < bb->GetHeight(); ++y) {
    const Byte* a = static_cast<const Byte*>(bb->GetScanline(y));
    const Byte* b = static_cast<const Byte*>(full.GetScanline(y));
    for (Integer x = 0; x < 3 * bb->GetWidth(); x += 3) n += a[x] != b[x] || a[x + 1] != b[x + 1] || a[x + 2] != b[x + 2];
  }
  return n;
}

struct TEdit {
  const char* Name;
  // Chooses the mode and presses; returns the press point.
  std::function<TPoint(TScene&)> Press;
  // The pointer's place at step i.
  std::function<TPoint(TPoint, Integer)> At;
};

const TEdit kEdits[] = {
    {.Name = "move",
     .Press =
         [](TScene& s) {
           s.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
           const TRect b = s.Box(s.Middle);
           return TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
         },
     .At = [](TPoint p, Integer i) { return TPoint{p.X + 30 * i, p.Y + 7 * i - (i % 2) * 20}; }},
    {.Name = "resize",
     .Press =
         [](TScene& s) {
           s.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
           s.V->SelectVectorObject(s.Ellipse, false);
           const TRect b = s.Box(s.Ellipse);
           return TPoint{b.Right, b.Bottom};
         },
     .At = [](TPoint p, Integer i) { return TPoint{p.X - 25 * i + (i % 2) * 60, p.Y - 6 * i}; }},
    {.Name = "point",
     .Press =
         [](TScene& s) {
           s.V->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline});
           s.V->SelectVectorObject(s.Poly, false);
           return s.V->GetPolylinePoint(s.Poly, 2);
         },
     .At = [](TPoint p, Integer i) { return TPoint{p.X - 28 * i, p.Y + 24 * i - (i % 2) * 40}; }},
    {.Name = "freehand",
     .Press =
         [](TScene& s) {
           s.V->SetMouseInteractVt(TZVMouseInteractVt{miPutPolyLine});
           s.V->PolylineFinish = 2;
           return TPoint{40, 60};
         },
     .At = [](TPoint p, Integer i) { return TPoint{p.X + 9 * i, p.Y + (i % 3) * 12 + i}; }},
};

}  // namespace

TEST(VectRepaint, EachStepOfAnEditLeavesWhatAFullRedrawDraws) {
  struct TMode {
    bool OnLayers, Supersampled, Fast;
  };
  for (const TMode m : {TMode{false, false, false}, TMode{true, true, false}, TMode{true, false, true}})
    for (const TEdit& e : kEdits) {
          const bool onLayers = m.OnLayers, supersampled = m.Supersampled, fast = m.Fast;
          SCOPED_TRACE(std::string(e.Name) + (onLayers ? " on layers" : "") + (supersampled ? " supersampled" : "") +
                       (fast ? " fast" : ""));
          bool (*saved)() = ZVVectPrimaryButtonDown;
          if (fast) ZVVectPrimaryButtonDown = [] { return true; };
          TScene s(onLayers);
          s.V->SetAntialiasDrawing(supersampled);
          s.H.Compose();
          const TPoint p = e.Press(s);
          InjectMouse(s.V, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
          s.Paint();
          Integer partial = 0;
          for (Integer i = 1; i <= 4; ++i) {
            const Integer composed = s.V->ComposeCount();
            const TPoint q = e.At(p, i);
            InjectMouse(s.V, WM_MOUSEMOVE, ssLeft, q.X, q.Y);
            s.Paint();
            partial += s.V->ComposeCount() == composed;
            ASSERT_EQ(DifferenceFromFullRedraw(s.V), 0) << "step " << i;
          }
          // Every step composes pieces only, the first (which starts the drag's drawing mode) too.
          EXPECT_EQ(partial, 4);
          InjectMouse(s.V, WM_LBUTTONUP, TShiftState(), e.At(p, 4).X, e.At(p, 4).Y);
          s.Paint();
          EXPECT_EQ(DifferenceFromFullRedraw(s.V), 0);
          ZVVectPrimaryButtonDown = [] { return false; };
          s.V->FastDrawingTick();
          ZVVectPrimaryButtonDown = saved;
        }
}

// Fast drawing starting with the press of a drag draws no whole view: the pieces are drawn fast,
// the rest of the view keeps what it showed, and when fast drawing ends the pieces are drawn
// again at full quality, which leaves what a full redraw draws. Also with the object selected before the view was composed
// (whose steps start from the scene kept below it).
TEST(VectRepaint, FastDrawingStartsWithoutDrawingTheWholeView) {
  for (const bool selectedFirst : {false, true}) {
    SCOPED_TRACE(selectedFirst ? "selected first" : "selected by the press");
    TScene s(false);
    s.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
    const std::vector<Integer> picked = s.PickedAtCentre();
    ASSERT_FALSE(picked.empty());
    const Integer h = picked[picked.size() / 2];
    if (selectedFirst) s.V->SelectVectorObject(h, false);
    TZVBitmap* bb = s.H.Compose();
    TZVBitmap before(kW, kH, zv24RGB);
    bb->CopyRectTo(&before, 0, 0, 0, 0, kW, kH, false);
    const TRect b = s.Box(h);
    const TPoint p{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
    bool (*saved)() = ZVVectPrimaryButtonDown;
    ZVVectPrimaryButtonDown = [] { return true; };
    const Integer composed = s.V->ComposeCount();
    InjectMouse(s.V, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
    s.Paint();
    EXPECT_TRUE(s.V->IsVectorObjectSelected(h));
    for (Integer i = 1; i <= 4; ++i) {
      InjectMouse(s.V, WM_MOUSEMOVE, ssLeft, p.X + 6 * i, p.Y + 3 * i);
      s.Paint();
    }
    EXPECT_TRUE(s.V->FastDrawing());
    InjectMouse(s.V, WM_LBUTTONUP, TShiftState(), p.X + 24, p.Y + 12);
    s.Paint();
    EXPECT_EQ(s.V->ComposeCount(), composed);
    EXPECT_EQ(s.Box(h).Left, b.Left + 24);
    // Away from the object's places (its pen, grips and the pieces' margins) nothing changed.
    const TRect near{b.Left - 40, b.Top - 40, b.Right + 24 + 40, b.Bottom + 12 + 40};
    Integer outside = 0, inside = 0;
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) {
        const bool same = PixelAt(bb, x, y) == PixelAt(&before, x, y);
        if (x >= near.Left && x <= near.Right && y >= near.Top && y <= near.Bottom) inside += !same;
        else outside += !same;
      }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);
    ZVVectPrimaryButtonDown = [] { return false; };
    s.V->FastDrawingTick();
    s.Paint();
    ZVVectPrimaryButtonDown = saved;
    EXPECT_FALSE(s.V->FastDrawing());
    // The end of fast drawing draws again what it drew, not the whole view.
    EXPECT_EQ(s.V->ComposeCount(), composed);
    EXPECT_EQ(DifferenceFromFullRedraw(s.V), 0);
  }
}

// The scene kept below a selected object goes stale when an object below it changes: after a
// lower object is dragged next to it, a drag of the upper one still leaves what a full redraw
// draws. (Many small objects far away lie below both, so that no pass builds a scene anew.)
TEST(VectRepaint, AChangeBelowTheKeptSceneIsShown) {
  THostedVect host(kW, kH, kW, kH);
  TRadudizVect* v = host.View;
  v->ObjectsOnLayers = false;
  for (Integer i = 0; i < 300; ++i)
    v->AddObjectFromRecord(MakeObject(zvokBox, 2 + i % 10, 2 + i / 30, 4 + i % 10, 4 + i / 30, 0x808080));
  const Integer lower = v->AddObjectFromRecord(MakeObject(zvokBox, 30, 140, 70, 170, 0x000080, 0x00C000));
  const Integer upper = v->AddObjectFromRecord(MakeObject(zvokBox, 120, 60, 170, 100, 0x800000, 0x0000C0));
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  v->SelectVectorObject(upper, false);
  host.Compose();
  auto paint = [&] { v->TWinControl::Update(); };
  auto drag = [&](TPoint from, TPoint to, Integer steps, bool check) {
    InjectMouse(v, WM_LBUTTONDOWN, ssLeft, from.X, from.Y);
    paint();
    for (Integer i = 1; i <= steps; ++i) {
      InjectMouse(v, WM_MOUSEMOVE, ssLeft, from.X + (to.X - from.X) * i / steps,
                  from.Y + (to.Y - from.Y) * i / steps);
      paint();
      if (check) {
        EXPECT_EQ(DifferenceFromFullRedraw(v), 0) << "step " << i;
      }
    }
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), to.X, to.Y);
    paint();
  };
  // The lower box's corner goes just right of and below the upper one's centre.
  drag(TPoint{50, 155}, TPoint{50 + 153 - 30, 155 + 88 - 140}, 1, false);
  ASSERT_TRUE(v->IsVectorObjectSelected(lower));
  EXPECT_EQ(v->GetObjectRecord(lower)->Left, 153);
  EXPECT_EQ(DifferenceFromFullRedraw(v), 0);
  drag(TPoint{135, 70}, TPoint{155, 80}, 2, true);
  EXPECT_TRUE(v->IsVectorObjectSelected(upper));
  EXPECT_EQ(v->GetObjectRecord(upper)->Left, 140);
}

// A click that selects an object (and so deselects another) repaints the grips it changes, not
// the whole view, and leaves what a full redraw draws.
TEST(VectRepaint, AClickRepaintsTheGripsItChanges) {
  TScene s(false);
  s.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  s.H.Compose();
  const std::vector<Integer> picked = s.PickedAtCentre();
  ASSERT_GE(picked.size(), 2u);
  const Integer composed = s.V->ComposeCount();
  for (const Integer h : {picked[0], picked[1], picked[0]}) {
    const TRect b = s.Box(h);
    const TPoint p{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
    InjectMouse(s.V, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
    s.Paint();
    InjectMouse(s.V, WM_LBUTTONUP, TShiftState(), p.X, p.Y);
    s.Paint();
    EXPECT_TRUE(s.V->IsVectorObjectSelected(h));
    EXPECT_EQ(s.V->SelectedObjectsCount(), 1);
    EXPECT_EQ(DifferenceFromFullRedraw(s.V), 0);
  }
  EXPECT_EQ(s.V->ComposeCount(), composed);
}

// A change the pieces cannot show (an object below them painted anew by a caller) goes through
// Update and the whole view.
TEST(VectRepaint, AnUpdateBetweenStepsComposesTheWholeView) {
  TScene s(false);
  s.H.Compose();
  s.V->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  const TRect b = s.Box(s.Middle);
  const TPoint p{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
  InjectMouse(s.V, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  for (Integer i = 1; i <= 3; ++i) {
    InjectMouse(s.V, WM_MOUSEMOVE, ssLeft, p.X + i, p.Y);
    s.Paint();
  }
  s.V->GetObjectRecord(s.V->GetObjectHandleAt(0))->Color = 0x0000FF;
  s.V->GetObjectRecord(s.V->GetObjectHandleAt(0))->PenWidth = 6;
  s.V->Update();
  InjectMouse(s.V, WM_MOUSEMOVE, ssLeft, p.X + 5, p.Y);
  s.Paint();
  EXPECT_EQ(DifferenceFromFullRedraw(s.V), 0);
  InjectMouse(s.V, WM_LBUTTONUP, TShiftState(), p.X + 5, p.Y);
}

}  // namespace zvt_vect_repaint_test
