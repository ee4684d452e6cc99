// The painters of the object kinds on pixels (crisp drawing, the pinned "Arial" face).
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "vect_test_support.h"
#include "zvgeometry.h"

namespace zvt_vect_paint_test {

using namespace vecttest;

namespace {

struct TPaint {
  TRadudizVect V{nullptr};
  TZVBitmap Dest;
  explicit TPaint(Integer W = 80, Integer H = 60) : Dest(W, H, zv24RGB) {
    V.SetObjAntialias(false);
    Dest.Fill(0xFFFFFF);
  }
  TZVVObjectRecord& Add(const TZVVObjectRecord& R) {
    TZVVObjectRecord& c = *V.GetObjectRecord(V.AddObjectFromRecord(R));
    if (!c.Font) c.Font = *V.GetObjectRecord(hobjTemplate)->Font;
    return c;
  }
  void Render() { V.RenderAllObjectsToBitmap(&Dest, false, false); }
  bool Ink(Integer X, Integer Y) { return PixelAt(&Dest, X, Y) != TColor(clWhite); }
  // Rows of the rectangle holding ink.
  Integer InkRows(const TRect& R) {
    Integer n = 0;
    for (Integer y = R.Top; y <= R.Bottom; ++y) {
      bool any = false;
      for (Integer x = R.Left; x <= R.Right && !any; ++x) any = Ink(x, y);
      n += any;
    }
    return n;
  }
};

}  // namespace

TEST(VectPaint, LinesThinAndGeometricWithHeads) {
  struct {
    Integer Width;
    bool InkBeforeStart, InkTwoAbove;
  } const widths[] = {{1, false, false}, {3, true, false}};
  for (const auto& c : widths) {
    TPaint p;
    TZVVObjectRecord l = MakeObject(zvokLine, 5, 10, 20, 10, clBlack);
    l.PenWidth = c.Width;
    p.Add(l);
    p.Render();
    EXPECT_TRUE(p.Ink(12, 10));
    EXPECT_EQ(p.Ink(4, 10), c.InkBeforeStart) << c.Width;  // the round end
    EXPECT_EQ(p.Ink(12, 8), c.InkTwoAbove) << c.Width;
    EXPECT_EQ(p.Ink(12, 9), c.Width > 1);
  }
  // Heads on a line pointing right: the arrow's tip on the end, the reversed head's tip back.
  struct {
    Byte Shape;
    Integer Filled, Empty;
  } const heads[] = {{2, 33, 48}, {1, 48, 33}};
  for (const auto& h : heads) {
    TPaint p;
    TZVVObjectRecord l = MakeObject(zvokLine, 10, 30, 50, 30, clBlack, clRed);
    l.EndShape = h.Shape;
    l.ShapeWidth = 16, l.ShapeLength = 20;
    p.Add(l);
    p.Render();
    EXPECT_EQ(PixelAt(&p.Dest, h.Filled, 26), TColor(clRed)) << int(h.Shape);
    EXPECT_EQ(PixelAt(&p.Dest, h.Empty, 26), TColor(clWhite)) << int(h.Shape);
    EXPECT_EQ(PixelAt(&p.Dest, 52, 26), TColor(clWhite));
  }
}

TEST(VectPaint, LabelledLinesKeepTheirLabelBoxInImagePixels) {
  TRect at100;
  for (Byte shape : {0, 1, 2, 3}) {
    THostedVect h(200, 150, 100, 75);
    h.View->SetObjAntialias(false);
    TZVVObjectRecord l = MakeObject(zvokLineLabel, 10, 60, 50, 40, clBlack);
    l.Font = *h.View->GetObjectRecord(hobjTemplate)->Font;
    l.Font->lfHeight = -12;
    l.Text = u"Label";
    l.LabelShape = shape;
    l.LabelFillStyle = bsSolid;
    l.LabelFillColor = clYellow;
    const Integer o = h.View->AddObjectFromRecord(l);
    TZVBitmap* bb = h.Compose();
    const TRect r = h.View->GetObjectRecord(o)->LabelRect;
    if (shape == 0) at100 = r;
    // At the end point, which lies right of and above the start: the box starts there and,
    // for shape 1, ends on it.
    EXPECT_EQ(r.Left, 50) << int(shape);
    if (shape == 1) { EXPECT_EQ(r.Bottom, 40); }
    EXPECT_GT(CountColour(bb, TRect{0, 0, 199, 149}, clYellow), 20) << int(shape);

    h.View->SetZoom(200);
    h.Compose();
    const TRect z = h.View->GetObjectRecord(o)->LabelRect;
    EXPECT_NEAR(z.Right - z.Left, r.Right - r.Left, 4) << int(shape);
    EXPECT_EQ(z.Left, 50);
  }
  EXPECT_GT(at100.Right - at100.Left, 20);
}

TEST(VectPaint, BoxesEllipsesArcsAndTheHighlightMarker) {
  TPaint p;
  p.Add(MakeObject(zvokEllipse, 0, 0, 20, 20, clBlack, clBlue));
  TZVVObjectRecord a = MakeObject(zvokArc, 30, 0, 50, 20, clBlack);
  a.ArcStart = 0, a.ArcEnd = 3.14159265358979 / 2;
  p.Add(a);
  p.Render();
  EXPECT_EQ(PixelAt(&p.Dest, 10, 10), TColor(clBlue));
  EXPECT_EQ(PixelAt(&p.Dest, 1, 1), TColor(clWhite));
  // Counter-clockwise from the right through the top and the left to the bottom.
  EXPECT_TRUE(p.Ink(40, 0) || p.Ink(40, 1));
  EXPECT_TRUE(p.Ink(30, 10) || p.Ink(31, 10));
  EXPECT_FALSE(p.Ink(47, 17) || p.Ink(48, 17) || p.Ink(47, 18));

  // The marker ANDs the image: yellow over white stays yellow, black stays black.
  TPaint m(40, 20);
  m.Dest.FillRect(20, 0, 39, 19, 0);
  TZVVObjectRecord h = MakeObject(zvokBox, 10, 5, 29, 14, clBlack, clYellow);
  h.Highlight = true;
  h.PenWidth = 5;
  m.Add(h);
  m.Render();
  EXPECT_EQ(PixelAt(&m.Dest, 12, 8), TColor(clYellow));
  EXPECT_EQ(PixelAt(&m.Dest, 25, 8), TColor(clBlack));
  EXPECT_EQ(PixelAt(&m.Dest, 12, 2), TColor(clWhite));
  EXPECT_EQ(m.V.GetObjectRecord(0)->PenWidth, 1);
  // On an 8-bit destination the box takes the grey level.
  TZVBitmap grey(20, 20, zv8g);
  grey.Fill(200);
  TZVVObjectRecord g = MakeObject(zvokBox, 2, 2, 5, 5, clBlack, TColor(0x404040));
  g.Highlight = true;
  m.V.RemoveAllObjects();
  m.Add(g);
  m.V.RenderAllObjectsToBitmap(&grey, false, false);
  EXPECT_EQ(grey.GetPixel8(3, 3), 0x40);
  EXPECT_EQ(grey.GetPixel8(8, 8), 200);
}

TEST(VectPaint, BitmapsWithBorderOpacityAndClippedFrame) {
  TPaint p(30, 30);
  TZVBitmap pic(4, 4, zv24RGB);
  pic.Fill(0);
  TZVVObjectRecord b = MakeObject(zvokBitmap, 5, 5, 14, 14, clRed);
  b.BitmapBorder = true;
  b.PenWidth = 2;
  b.Transparency = 128;
  const Integer h = p.V.AddObjectFromRecord(b);
  p.V.SetObjectBitmap(h, &pic);
  // One far outside the destination's corner: its frame is clipped, never written past the rows.
  TZVVObjectRecord out = MakeObject(zvokBitmap, -20, 25, 40, 60, clRed);
  out.BitmapBorder = true;
  out.PenWidth = 3;
  const Integer o = p.V.AddObjectFromRecord(out);
  p.V.SetObjectBitmap(o, &pic);
  p.Render();
  EXPECT_EQ(PixelAt(&p.Dest, 5, 5), TColor(clRed));
  EXPECT_EQ(PixelAt(&p.Dest, 6, 10), TColor(clRed));
  const TRGB mid = p.Dest.GetPixelAsRGB(10, 10);
  EXPECT_NEAR(mid.r, 127, 3);  // black at half opacity over white
  EXPECT_EQ(PixelAt(&p.Dest, 10, 26), TColor(clRed));
  EXPECT_EQ(PixelAt(&p.Dest, 10, 29), TColor(clBlack));
}

TEST(VectPaint, TextsHeightsAutoSizeAndMirror) {
  TPaint p(120, 60);
  TZVVObjectRecord t = MakeObject(zvokText, 0, 0, 119, 39, clBlack);
  t.Text = u"HgH";
  t.Font = *p.V.GetObjectRecord(hobjTemplate)->Font;
  t.Font->lfHeight = 0;  // the box's height
  t.PenStyle = psClear;
  p.Add(t);
  p.Render();
  const Integer tall = p.InkRows(TRect{0, 0, 119, 59});
  EXPECT_GE(tall, 28);
  EXPECT_LE(tall, 40);
  TPaint q(120, 60);
  t.Font->lfHeight = -10;
  q.Add(t);
  q.Render();
  EXPECT_LT(q.InkRows(TRect{0, 0, 119, 59}), 12);
  // AutoSize: the drawn box is the text's extent from the box's corner.
  TPaint s(120, 60);
  t.AutoSize = true;
  t.BrushStyle = bsSolid;
  t.BrushColor = clYellow;
  s.Add(t);
  s.Render();
  EXPECT_EQ(PixelAt(&s.Dest, 2, 2), TColor(clYellow));
  EXPECT_EQ(PixelAt(&s.Dest, 100, 5), TColor(clWhite));
  // Turned by 180 degrees, the mirrored text is placed from the box's right edge.
  Integer rightmost[2] = {0, 0};
  for (bool mirror : {false, true}) {
    TPaint m(120, 60);
    t.AutoSize = false;
    t.BrushStyle = bsClear;
    t.Font->lfHeight = -20;
    t.Font->lfEscapement = 1800;
    t.Mirror180 = mirror;
    m.Add(t);
    m.Render();
    for (Integer y = 0; y < 60; ++y)
      for (Integer x = 0; x < 120; ++x)
        if (m.Ink(x, y)) rightmost[mirror] = std::max(rightmost[mirror], x);
  }
  EXPECT_GT(rightmost[1], rightmost[0] + 30);
}

// A paint reads a memo and changes nothing of it: one with no text and no formats, one whose
// formats were compacted away, and one whose format indexes do not fit its text save the same
// painted or not (the painter fills such gaps for itself), and the last one shows its text.
TEST(VectPaint, AMemoSavesTheSameAfterItIsPainted) {
  TPaint p(120, 60);
  p.Add(MakeObject(zvokMemo, 0, 0, 30, 20, clBlack));
  TZVVObjectRecord& empty = p.Add(MakeObject(zvokMemo, 40, 0, 70, 20, clBlack));
  empty.Text = u"";
  empty.MemoFormats.emplace();
  TZVVObjectRecord& typed = p.Add(MakeObject(zvokMemo, 0, 25, 119, 59, clBlack));
  typed.Text = u"HgH";
  typed.PenStyle = psClear;
  const auto saved = [&] {
    TMemoryStream s;
    p.V.SaveObjectsToStream(&s, hobjAll);
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  };
  const std::string before = saved();
  p.Render();
  EXPECT_EQ(saved(), before);
  EXPECT_GT(p.InkRows(TRect{0, 25, 119, 59}), 3);
}

TEST(VectPaint, TextOnAPathFollowsIt) {
  TPaint p(120, 80);
  TZVVObjectRecord t = MakeObject(zvokText, 10, 10, 109, 69, clBlack);
  t.Text = u"ABCDEFG";
  t.Font = *p.V.GetObjectRecord(hobjTemplate)->Font;
  t.Font->lfHeight = -12;
  t.PathPoints = {TZVDPoint{0, 1}, TZVDPoint{1, 0}};  // a rising diagonal
  TZVVObjectRecord& r = p.Add(t);
  p.Render();
  // Ink near both ends of the diagonal, none in the far corners.
  EXPECT_GT(p.InkRows(TRect{5, 45, 40, 75}), 3);
  EXPECT_GT(p.InkRows(TRect{75, 0, 115, 30}), 3);
  EXPECT_EQ(p.InkRows(TRect{90, 55, 119, 79}), 0);
  EXPECT_LT(r.DrawnRect.Left, 20);
  EXPECT_GT(r.DrawnRect.Right, 90);
}

TEST(VectPaint, GraduatedRulersStepByTheirUnit) {
  struct {
    TZVUnits Unit;
    Integer MinTicks, MaxTicks;
  } const cases[] = {
      {zvuInches, 15, 40},     // 200 px = 2.08 in at 96 dpi: ticks every 9.6 px
      {zvuMiles, 1, 1},        // a tenth of a mile lies far beyond: the start tick only
      {zvuPixels, 0, 0},       // tenths, fifths and units all closer than 2 px: none
      {zvuMillimeters, 8, 12}  // whole millimetres only (3.8 px), tenths and fifths left out
  };
  for (const auto& c : cases) {
    TPaint p(240, 40);
    TZVVObjectRecord r = MakeObject(zvokRuler, 10, 10, 210, 10, clBlack);
    r.RulerType = 0;
    r.RulerUnit = c.Unit;
    r.Font = *p.V.GetObjectRecord(hobjTemplate)->Font;
    r.Font->lfHeight = -8;
    if (c.Unit == zvuMillimeters) r.Right = 48;
    p.Add(r);
    p.Render();
    Integer ticks = 0;  // columns inked just below the line
    for (Integer x = 10; x <= 210; ++x) ticks += p.Ink(x, 13);
    EXPECT_GE(ticks, c.MinTicks) << int(c.Unit);
    EXPECT_LE(ticks, c.MaxTicks) << int(c.Unit);
  }
}

TEST(VectPaint, LabelledRulersPresentTheirLengthAndShrinkTheFont) {
  TPaint p(240, 60);
  std::u16string seen;
  double value = 0;
  p.V.OnPresentMeasure = [&](TObject*, std::u16string& Text, double V, TZVVValueType Kind) {
    seen = Text;
    value = V;
    EXPECT_EQ(Kind, zvvtLength);
    Text = u"X";
  };
  TZVVObjectRecord r = MakeObject(zvokRuler, 200, 30, 20, 30, clBlack);  // right to left
  r.RulerType = 2;
  r.Font = *p.V.GetObjectRecord(hobjTemplate)->Font;
  r.Font->lfHeight = -3;
  TZVVObjectRecord& o = p.Add(r);
  p.Render();
  EXPECT_EQ(seen, u"180.00 pixels");
  EXPECT_DOUBLE_EQ(value, 180);
  // The label (size 8 at least, upright) and the end bars widen the drawn area.
  EXPECT_GT(o.DrawnRect.Bottom - o.DrawnRect.Top, 8);
  EXPECT_GT(p.InkRows(TRect{100, 0, 130, 28}) + p.InkRows(TRect{100, 32, 130, 59}), 3);
  EXPECT_TRUE(p.Ink(20, 27) && p.Ink(20, 33));  // end bar
}

TEST(VectPaint, PolylinePointsAreKeptInClientPixels) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const bool gdip = gs->UseGDIPlus;
  for (bool supersampled : {false, true}) {
    gs->UseGDIPlus = !supersampled;
    THostedVect h(100, 80, 50, 40);
    h.View->SetObjAntialias(false);
    h.View->SetZoom(200);
    h.View->SetAntialiasDrawing(supersampled);
    TZVVObjectRecord l = MakeObject(zvokPolyline, 1000000, 1000000, -1000000, -1000000, clBlack);
    const Integer o = h.View->AddObjectFromRecord(l);
    h.View->AddPolylinePoint(o, 5, 5);
    h.View->AddPolylinePoint(o, 20, 10);
    h.View->AddPolylinePoint(o, 10, 30);
    h.Compose();
    const TZVVObjectRecord& r = *h.View->GetObjectRecord(o);
    ASSERT_EQ(r.DrawnCount(), 3) << supersampled;
    EXPECT_EQ(r.DrawnPoints[1].X, h.View->BitmapToClientX(20)) << supersampled;
    EXPECT_EQ(r.DrawnPoints[2].Y, h.View->BitmapToClientY(30)) << supersampled;
  }
  gs->UseGDIPlus = gdip;
}

TEST(VectPaint, AnglesArcOnTheSideOfTheShownAngle) {
  // Vertex (40, 40), arms to the left and upwards: the angle measured from the first arm to
  // the second is 270 degrees or 90, by the turning sense.
  const double a = RadiansToDegrees(double(AngleAtVertex(10, 40, 40, 40, 40, 10)));
  const bool wide = a >= 180;
  for (bool smaller : {false, true}) {
    TPaint p(80, 80);
    p.V.SmallerAngle = smaller;
    TZVVObjectRecord r = MakeObject(zvokAngle, 0, 0, 0, 0, clBlack);
    r.Font = *p.V.GetObjectRecord(hobjTemplate)->Font;
    r.Font->lfHeight = -1;  // the label stays small (size 3)
    r.AnglePoints = wide ? std::array<TPoint, 3>{TPoint{10, 40}, TPoint{40, 40}, TPoint{40, 10}}
                         : std::array<TPoint, 3>{TPoint{40, 10}, TPoint{40, 40}, TPoint{10, 40}};
    TZVVObjectRecord& o = p.Add(r);
    p.Render();
    // r = 30 div 4 = 7: the arc's pixels in the quarter between the arms or in the other three.
    const bool between = p.Ink(35, 35) || p.Ink(34, 35) || p.Ink(35, 34);
    const bool outside = p.Ink(40, 46) || p.Ink(39, 46) || p.Ink(41, 46);
    EXPECT_EQ(between, smaller) << smaller;
    EXPECT_EQ(outside, !smaller) << smaller;
    EXPECT_LE(o.DrawnRect.Left, 33);
    EXPECT_LE(o.DrawnRect.Top, 10);
  }
}

}  // namespace zvt_vect_paint_test
