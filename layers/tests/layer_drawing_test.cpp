// The drawing routines the layer kinds share, checked on real bitmaps through the canvas:
// outlines and their written-back points, box shapes, text boxes and their overflow rules, line
// ends, the line with its label, the angle with its arc and label, and the measurement texts.
// Assertions never rest on glyph widths: a text is "cut with ...", "drawn" or "not drawn".
#include <gtest/gtest.h>

#include <cmath>

#include "Canvas.h"
#include "layer_view_fake.h"
#include "zvgdiplus.h"
#include "zvlayerdraw.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

namespace zvt_layer_drawing_test {

namespace {

struct Target {
  std::unique_ptr<TZVBitmap> B;
  TZVCanvas* C = nullptr;
  Target(Integer W, Integer H) {
    PrepareRGBScratchBitmap(B, W, H, clWhite);
    C = B->GetGdiPlusCanvas();
  }
  TRGB At(Integer X, Integer Y) {
    TRGB c;
    B->GetPixel24(X, Y, c);
    return c;
  }
  bool White(Integer X, Integer Y) {
    const TRGB c = At(X, Y);
    return c.r == 255 && c.g == 255 && c.b == 255;
  }
  // Pixels that are not white.
  Integer Ink() {
    Integer n = 0;
    for (Integer y = 0; y < B->GetHeight(); ++y)
      for (Integer x = 0; x < B->GetWidth(); ++x) n += White(x, y) ? 0 : 1;
    return n;
  }
};

TZVDPointBuffer Outline(Integer Shape, double Ratio = 1) {
  TZVShapePoints pts;
  Integer n = 0;
  GetShapePolygon(pts, n, Shape, 0, 0, 1000, 1000, 0, false, 0, Ratio);
  TZVDPointBuffer b;
  FillDPointBufferFromPoints(b, pts.data(), n - 1);
  return b;
}

TZVDPoint Extreme(const TZVDPointBuffer& B, bool Top) {
  TZVDPoint best = B[0];
  for (Integer i = 1; i < B.Count; ++i) {
    if (Top ? B[i].Y < best.Y : B[i].X > best.X) best = B[i];
  }
  return best;
}

bool EndsWithDots(const std::string& S) { return S.size() > 3 && S.compare(S.size() - 3, 3, "...") == 0; }

}  // namespace

// ---- outlines ----

TEST(LayerDrawing, OutlineFillsTheBoxAndWritesBackItsPoints) {
  Target t(100, 60);
  TZVDPointBuffer arrow = Outline(zvshArrowRight, 100.0 / 60), out;
  TZVDPointBuffer noOut;
  // Unturned: the tip is the rightmost point, halfway down.
  DrawLayerOutline(t.C, 0, 0, 100, 60, 1, 1, arrow.Items.get(), arrow.Count, true, out, clBlack, 1, 1, 0x0000FF,
                   clZVNone, 8, 1, false, 0, 0, 0);
  ASSERT_EQ(out.Count, arrow.Count);
  const TZVDPoint tip = Extreme(out, false);
  EXPECT_NEAR(tip.X, 100, 1.5);
  EXPECT_NEAR(tip.Y, 30, 1.5);
  TRGB inside = t.At(50, 30);
  EXPECT_EQ(inside.r, 255);
  EXPECT_EQ(inside.b, 0);
  // A quarter turn without a ratio mirrors and swaps: the tip points up and the outline still
  // fills the whole box.
  DrawLayerOutline(nullptr, 0, 0, 100, 60, 1, 1, arrow.Items.get(), arrow.Count, true, out, clBlack, 1, 1, 0x0000FF,
                   clZVNone, 8, 1, false, 90, 0, 3);
  const TZVDPoint up = Extreme(out, true);
  EXPECT_NEAR(up.Y, 0.5, 1);
  EXPECT_NEAR(up.X, 50, 1.5);
  double minX, minY, maxX, maxY;
  DPointsBounds(out.Items.get(), out.Count - 1, out.Count, minX, minY, maxX, maxY);
  EXPECT_NEAR(maxX - minX, 99, 1.5);
  EXPECT_NEAR(maxY - minY, 58, 1.5);
  // Any other angle turns the points about the box centre and fits them back into the box.
  DrawLayerOutline(nullptr, 0, 0, 100, 60, 1, 1, arrow.Items.get(), arrow.Count, true, out, clBlack, 1, 1, 0x0000FF,
                   clZVNone, 8, 1, false, 45, 0, 3);
  DPointsBounds(out.Items.get(), out.Count - 1, out.Count, minX, minY, maxX, maxY);
  EXPECT_GE(minX, 0.5);
  EXPECT_LE(maxX, 100);
  EXPECT_LE(maxY, 60);
  // A copy at twice the size leaves the written points alone; the display at scale 2 divides.
  const TZVDPoint keep = out[0];
  Target big(200, 120);
  DrawLayerOutline(big.C, 0, 0, 200, 120, 2, 2, arrow.Items.get(), arrow.Count, true, out, clBlack, 1, 1, 0x0000FF,
                   clZVNone, 8, 1, false, 0, 0, 1);
  EXPECT_EQ(out[0], keep);
  EXPECT_GT(big.Ink(), 8000);  // the arrow covers most of its 200 x 120 box
  DrawLayerOutline(big.C, 0, 0, 200, 120, 2, 2, arrow.Items.get(), arrow.Count, true, out, clBlack, 1, 1, 0x0000FF,
                   clZVNone, 8, 1, false, 0, 0, 0);
  EXPECT_NEAR(Extreme(out, false).X, 100, 1.5);
  (void)noOut;
}

TEST(LayerDrawing, OutlineStrokesOpenPolylinesAndRestoresTheSmoothing) {
  Target t(50, 50);
  const TZVDPoint v[3] = {{0, 0}, {1000, 1000}, {0, 1000}};
  TZVDPointBuffer out;
  t.C->SetSmoothingMode(3);
  DrawLayerOutline(t.C, 0, 0, 50, 50, 1, 1, v, 3, false, out, clBlack, 1, 1, 0x0000FF, clZVNone, 8, 1, true, 0, 0, 0);
  EXPECT_EQ(t.C->SmoothingMode(), 3);
  // Open: the triangle is not filled.
  EXPECT_TRUE(t.White(15, 30));
  DrawLayerOutline(t.C, 0, 0, 50, 50, 1, 1, v, 3, true, out, clBlack, 1, 1, 0x0000FF, clZVNone, 8, 1, true, 0, 0, 0);
  EXPECT_FALSE(t.White(15, 30));
  // Pen opacity 0 draws no visible border, and no border colour leaves the fill alone.
  Target u(50, 50);
  DrawLayerOutline(u.C, 0, 0, 50, 50, 1, 1, v, 3, false, out, clBlack, 3, 0, clZVNone, clZVNone, 8, 1, false, 0, 0,
                   0);
  EXPECT_EQ(u.Ink(), 0);
}

TEST(LayerDrawing, BoxShapeGradientOnlyWhenAsked) {
  // FillGradient 8: a plain fill in the first colour, however different the second is.
  Target t(40, 40);
  DrawLayerBoxShape(t.C, 0, 0, 40, 40, clZVNone, 0, 1, 0x0000FF, 0xFF0000, 8, 1, 1, 1, zvshRectangle, false);
  EXPECT_EQ(t.At(5, 5).r, 255);
  EXPECT_EQ(t.At(34, 34).r, 255);
  EXPECT_EQ(t.At(34, 34).b, 0);
  // A gradient runs from the first colour towards the second.
  Target g(40, 40);
  DrawLayerBoxShape(g.C, 0, 0, 40, 40, clZVNone, 0, 1, 0x0000FF, 0xFF0000, 0, 1, 1, 1, zvshRectangle, false);
  EXPECT_NE(g.At(2, 2).b, g.At(37, 37).b);
  // An ellipse leaves the corners white; the border grows with the scale.
  Target e(40, 40);
  DrawLayerBoxShape(e.C, 0, 0, 40, 40, clBlack, 2, 1, clZVNone, clZVNone, 8, 1, 1, 1, zvshEllipse, false);
  EXPECT_TRUE(e.White(1, 1));
  EXPECT_FALSE(e.White(20, 1));
}

// ---- text boxes ----

namespace {
TZVTextBoxParams TextParams(TFont* Font, const std::string& Text, Integer Right, Integer Bottom) {
  TZVTextBoxParams p;
  p.Font = Font;
  p.Text = Text;
  p.Right = Right;
  p.Bottom = Bottom;
  p.AntiAlias = false;
  return p;
}
}  // namespace

TEST(LayerDrawing, TextBoxMeasuresItsNaturalSize) {
  Target t(10, 10);
  TFont font;
  ResetLayerFont(&font, 12);
  TZVTextBoxParams p = TextParams(&font, "Hello", 1000, 1000);
  p.DrawMode = 2;
  DrawTextBox(t.C, 0, 0, p);
  const TSize plain = p.NaturalSize;
  EXPECT_GT(plain.cx, 1);
  EXPECT_GT(plain.cy, 1);
  // Size + 1: the padding of Round(2) x 2 and nothing else around a borderless text.
  EXPECT_EQ(plain.cx, p.TextSize.cx + 4 + 1);
  EXPECT_EQ(plain.cy, p.TextSize.cy + 1);
  EXPECT_EQ(t.Ink(), 0);  // measuring draws nothing
  // A border of 2 insets the text by Round(1 x (2 + 3)) = 5: 3 x 5 across, 2 x 5 down.
  p.BorderColor = clBlack;
  p.BorderWidth = 2;
  DrawTextBox(t.C, 0, 0, p);
  EXPECT_EQ(p.NaturalSize.cx, plain.cx + 15);
  EXPECT_EQ(p.NaturalSize.cy, plain.cy + 10);
  // At scale 2 the font doubles.
  TZVTextBoxParams q = TextParams(&font, "Hello", 1000, 1000);
  q.DrawMode = 2;
  q.ScaleX = q.ScaleY = 2;
  DrawTextBox(t.C, 0, 0, q);
  EXPECT_EQ(q.FontHeight, 2 * font.Height());
  EXPECT_GT(q.NaturalSize.cx, plain.cx + plain.cx / 2);
}

TEST(LayerDrawing, TextBoxOverflowRules) {
  TFont font;
  ResetLayerFont(&font, 12);
  const std::string longText = "A rather long label that cannot fit";
  {
    // 0: cut from the end, with "..." after what is kept.
    Target t(80, 30);
    TZVTextBoxParams p = TextParams(&font, longText, 80, 30);
    DrawTextBox(t.C, 0, 0, p);
    EXPECT_TRUE(EndsWithDots(p.DrawnText)) << p.DrawnText;
    EXPECT_LT(p.DrawnText.size(), longText.size());
    EXPECT_GT(t.Ink(), 0);
  }
  {
    // 1: the font shrinks until the text fits.
    Target t(160, 30);
    TZVTextBoxParams p = TextParams(&font, "Shrink me a little", 120, 30);
    p.TextOverflow = 1;
    DrawTextBox(t.C, 0, 0, p);
    EXPECT_EQ(p.DrawnText, "Shrink me a little");
    EXPECT_LT(std::abs(p.FontHeight), std::abs(font.Height()));
    EXPECT_GT(std::abs(p.FontHeight), 7);
    EXPECT_GT(t.Ink(), 0);
    // Needing a font of 7 or less, the text is not drawn at all.
    Target u(30, 30);
    TZVTextBoxParams q = TextParams(&font, longText, 30, 30);
    q.TextOverflow = 1;
    DrawTextBox(u.C, 0, 0, q);
    EXPECT_EQ(q.DrawnText, "");
    EXPECT_EQ(u.Ink(), 0);
  }
  {
    // 2: hidden.
    Target t(80, 30);
    TZVTextBoxParams p = TextParams(&font, longText, 80, 30);
    p.TextOverflow = 2;
    DrawTextBox(t.C, 0, 0, p);
    EXPECT_EQ(p.DrawnText, "");
    EXPECT_EQ(t.Ink(), 0);
  }
  {
    // A text that fits is kept whole in every mode.
    for (Byte mode : {Byte(0), Byte(1), Byte(2)}) {
      Target t(300, 40);
      TZVTextBoxParams p = TextParams(&font, "Fits", 300, 40);
      p.TextOverflow = mode;
      DrawTextBox(t.C, 0, 0, p);
      EXPECT_EQ(p.DrawnText, "Fits");
    }
  }
}

TEST(LayerDrawing, TextBoxAlignsAndLaysOutItsText) {
  Target t(200, 100);
  TFont font;
  ResetLayerFont(&font, 12);
  TRect r[3][3];
  for (Byte a = 0; a < 3; ++a)
    for (Byte l = 0; l < 3; ++l) {
      TZVTextBoxParams p = TextParams(&font, "Hi", 200, 100);
      p.TextAlignment = a;
      p.TextLayout = l;
      p.DrawMode = 3;
      DrawTextBox(t.C, 0, 0, p);
      r[a][l] = p.TextRect;
    }
  EXPECT_EQ(r[0][0].Left, 0);
  EXPECT_EQ(r[0][0].Top, 0);
  EXPECT_EQ(r[1][1].Right, 200);
  EXPECT_EQ(r[1][1].Bottom, 100);
  EXPECT_NEAR((r[2][2].Left + r[2][2].Right) / 2.0, 100, 1);
  EXPECT_NEAR((r[2][2].Top + r[2][2].Bottom) / 2.0, 50, 1);
  // Margins and a border push the text in.
  TZVTextBoxParams p = TextParams(&font, "Hi", 200, 100);
  p.BorderColor = clBlack;
  p.BorderWidth = 1;
  p.HorzMargin = 0.1;
  p.DrawMode = 3;
  DrawTextBox(t.C, 0, 0, p);
  EXPECT_EQ(p.TextRect.Left, 4 + 20);
  // Drawn with its box: border and text leave ink, a filled box fills.
  Target d(200, 100);
  p.DrawMode = 0;
  p.FillColor = 0x00FF00;
  DrawTextBox(d.C, 0, 0, p);
  EXPECT_EQ(d.At(100, 90).g, 255);
  EXPECT_EQ(d.At(100, 90).r, 0);
}

// ---- line ends ----

TEST(LayerDrawing, LineEndShapesTable) {
  FillWordsEnglish();
  struct Row {
    TZVLineEndShape Shape;
    Integer Count;
    const char* Caption;
  };
  const Row rows[] = {
      {zvleNone, 0, "None"},       {zvleArrow, 3, "Arrow"},     {zvleCircle, 0, "Circle"},
      {zvleDiamond, 4, "Diamond"}, {zvleArrow2, 3, "Arrow 2"},  {zvleReverseArrow, 3, "Reverse Arrow"},
      {zvleBar, 2, "Bar"},         {zvleDot, 0, "Dot"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Caption);
    EXPECT_EQ(LineEndShapeCaption(r.Shape), r.Caption);
    Target t(100, 100);
    t.C->Pen()->SetColor(clBlack);
    t.C->Brush()->SetColor(0x0000FF);
    t.C->Brush()->SetStyle(bsSolid);
    TZVLineEndGeometry g;
    // The line comes from the left; its end is at (80, 50); drawn at scale 2.
    DrawLineEndShape(t.C, 10, 50, 80, 50, r.Shape, 20, 2, 2, g);
    EXPECT_EQ(g.Shape, r.Shape);
    EXPECT_EQ(g.Count, r.Count);
    EXPECT_EQ(t.Ink() > 0, r.Shape != zvleNone);
    // Nothing below a scaled size of 2.
    Target small(100, 100);
    TZVLineEndGeometry s;
    DrawLineEndShape(small.C, 10, 50, 80, 50, r.Shape, 1, 1, 1, s);
    EXPECT_EQ(s.Count, 0);
    EXPECT_EQ(small.Ink(), 0);
  }
  // The diamond at size 20 and scale 2 has corners 20 target pixels from the end, reported
  // divided by the scale.
  Target t(100, 100);
  TZVLineEndGeometry g;
  DrawLineEndShape(t.C, 10, 50, 80, 50, zvleDiamond, 20, 2, 2, g);
  std::vector<TPoint> corners(g.Points.begin(), g.Points.end());
  EXPECT_EQ(corners, (std::vector<TPoint>{{30, 25}, {40, 15}, {50, 25}, {40, 35}}));
  // The arrow's tip is the end point; its base lies back towards the other point.
  DrawLineEndShape(t.C, 10, 50, 80, 50, zvleArrow, 20, 1, 1, g);
  EXPECT_EQ(g.Points[0], (TPoint{80, 50}));
  EXPECT_EQ(g.Points[1].X, 60);
  EXPECT_EQ(std::abs(g.Points[1].Y - 50), 6);
  // Circle: its square's corners, radius S div 2.
  DrawLineEndShape(t.C, 10, 50, 80, 50, zvleCircle, 20, 1, 1, g);
  EXPECT_EQ(g.Points[0], (TPoint{70, 40}));
  EXPECT_EQ(g.Points[1], (TPoint{90, 60}));
}

TEST(LayerDrawing, LineEndShapeListItemsShowSampleAndCaption) {
  FillWordsEnglish();
  for (TZVLineEndShape s : {zvleNone, zvleArrow, zvleDiamond, zvleDot}) {
    std::unique_ptr<TZVBitmap> b;
    PrepareRGBScratchBitmap(b, 160, 20, clWhite);
    TCanvas* c = b->GetCanvas();
    c->Brush()->SetColor(clWhite);
    c->Font()->SetColor(clBlack);
    DrawLineEndShapeListItem(c, TRect{0, 0, 160, 20}, true, s, clBlack, 0x0000FF, true);
    Integer ink = 0, right = 0;
    for (Integer y = 0; y < 20; ++y)
      for (Integer x = 0; x < 160; ++x) {
        TRGB p;
        b->GetPixel24(x, y, p);
        if (p.r != 255 || p.g != 255 || p.b != 255) {
          ++ink;
          right = std::max(right, x);
        }
      }
    EXPECT_GT(ink, 0);
    EXPECT_GT(right, 44);  // the caption follows the sample
  }
}

// ---- measurements ----

TEST(LayerDrawing, MeasurementsUseTheSettingsUnitNames) {
  EXPECT_DOUBLE_EQ(MeasureArea(TRect{0, 0, 100, 50}, zvuPixels, false, 0, 0, 1, 1), 5000);
  EXPECT_NEAR(MeasureArea(TRect{0, 0, 100, 50}, zvuPixels, true, 0, 0, 1, 1), 3926.99, 0.01);
  EXPECT_DOUBLE_EQ(MeasureArea(TRect{0, 0, 100, 50}, zvuPixels, false, 0, 0, 2, 2), 1250);
  std::string text;
  MeasureAreaText(TRect{0, 0, 100, 50}, zvuPixels, false, 0, 0, 1, 1, text);
  EXPECT_EQ(text.substr(text.size() - 8), "pixels\xC2\xB2");
  EXPECT_DOUBLE_EQ(MeasureLineLength({0, 0}, {30, 40}, zvuPixels, 0, 0), 50);
  EXPECT_NEAR(MeasureLineLength({0, 0}, {100, 0}, zvuInches, 100, 100), 1, 1e-9);
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  const std::string old = g->MeasureUnitNames[zvuInches];
  g->MeasureUnitNames[zvuInches] = "in.";
  MeasureLengthText({0, 0}, {150, 0}, zvuInches, 100, 100, text);
  EXPECT_EQ(text, "1.5 in.");
  g->MeasureUnitNames[zvuInches] = old;
}

// ---- the line ----

namespace {
TZVLineDrawParams LineParams(TFont* Font, Integer W, Integer H, Integer Angle) {
  TZVLineDrawParams p;
  p.Font = Font;
  p.Width = W;
  p.Height = H;
  p.Angle = Angle;
  p.AntiAlias = false;
  return p;
}
}  // namespace

TEST(LayerDrawing, LineRunsThroughItsBoxAndWritesBackItsEnds) {
  TFont font;
  ResetLayerFont(&font, 12);
  Target t(200, 100);
  TZVDPointBuffer pts;
  TZVDPoint s, e;
  TZVLineDrawParams p = LineParams(&font, 200, 100, 0);
  p.Points = &pts;
  p.StartPoint = &s;
  p.EndPoint = &e;
  p.LabelPosition = 0;
  DrawLineLayerContent(t.C, 0, 0, p);
  ASSERT_EQ(pts.Count, 2);
  EXPECT_NEAR(s.X, 0.5, 0.01);
  EXPECT_NEAR(e.X, 199.5, 0.01);
  EXPECT_EQ(s.Y, 50);
  EXPECT_FALSE(t.White(100, 50));
  EXPECT_TRUE(t.White(100, 40));
  // Room for the end shapes: arrows need their size plus half the line along the line.
  TZVLineEndGeometry gs, ge;
  p.StartGeometry = &gs;
  p.EndGeometry = &ge;
  p.LineStartShape = zvleArrow;
  p.LineEndShape = zvleArrow;
  DrawLineLayerContent(t.C, 0, 0, p);
  EXPECT_NEAR(s.X, 20.5, 0.01);
  EXPECT_NEAR(e.X, 179.5, 0.01);
  EXPECT_EQ(ge.Count, 3);
  EXPECT_EQ(ge.Points[0], (TPoint{180, 50}));
  // A box too small for both shapes drops them both.
  Target small(30, 30);
  TZVLineDrawParams q = LineParams(&font, 30, 30, 0);
  q.LineStartShape = q.LineEndShape = zvleArrow;
  q.LabelPosition = 0;
  q.StartGeometry = &gs;
  q.EndGeometry = &ge;
  q.LineShapeSize = 20;
  q.Height = 10;
  DrawLineLayerContent(small.C, 0, 0, q);
  EXPECT_TRUE(q.ShapesDropped);
  EXPECT_EQ(ge.Count, 0);
  // A copy at twice the size keeps the written-back points.
  const TZVDPoint keep = pts[1];
  Target big(400, 200);
  TZVLineDrawParams c = LineParams(&font, 400, 200, 0);
  c.ScaleX = c.ScaleY = 2;
  c.DrawMode = 1;
  c.Points = &pts;
  c.LabelPosition = 0;
  DrawLineLayerContent(big.C, 0, 0, c);
  EXPECT_EQ(pts[1], keep);
}

TEST(LayerDrawing, LineLabelsStayUprightAndInsideTheBox) {
  TFont font;
  ResetLayerFont(&font, 12);
  // Positions 5 and 6 become 3 or 4 by the line's angle.
  for (Integer angle : {30, 150, 200, 300}) {
    SCOPED_TRACE(angle);
    Target t(200, 200);
    TRect rect5, rect3;
    TZVLineDrawParams p = LineParams(&font, 200, 200, angle);
    p.LabelText = "Label";
    p.LabelPosition = 5;
    p.LabelRect = &rect5;
    DrawLineLayerContent(t.C, 0, 0, p);
    TZVLineDrawParams q = LineParams(&font, 200, 200, angle);
    q.LabelText = "Label";
    q.LabelPosition = (angle < 91 || angle > 270) ? 3 : 4;
    q.LabelRect = &rect3;
    DrawLineLayerContent(t.C, 0, 0, q);
    EXPECT_EQ(rect5.Left, rect3.Left);
    EXPECT_EQ(rect5.Top, rect3.Top);
    EXPECT_EQ(p.DrawnLabel, "Label");
  }
  // Beside an end the label is kept inside the box, at the end it belongs to.
  Target t(200, 60);
  TRect atEnd, atStart;
  TZVLineDrawParams p = LineParams(&font, 200, 60, 0);
  p.LabelText = "End";
  p.LabelRect = &atEnd;
  DrawLineLayerContent(t.C, 0, 0, p);
  EXPECT_LE(atEnd.Right, 200);
  EXPECT_GE(atEnd.Left, 100);
  p.LabelPosition = 1;
  p.LabelRect = &atStart;
  DrawLineLayerContent(t.C, 0, 0, p);
  EXPECT_EQ(atStart.Left, 0);
  // While sizing to a requested length, the box needs the length plus the room around it.
  TZVLineDrawParams m = LineParams(&font, 10, 10, 0);
  m.DrawMode = 2;
  m.RequestedLength = 150;
  m.LabelPosition = 0;
  DrawLineLayerContent(t.C, 0, 0, m);
  EXPECT_EQ(m.NeededSize.cx, 151);
  EXPECT_EQ(m.NeededSize.cy, 1);
}

// ---- the angle ----

TEST(LayerDrawing, AngleDrawsArmsArcAndLabel) {
  TFont font;
  ResetLayerFont(&font, 12);
  Target t(200, 200);
  TZVAngleDrawParams p;
  p.Points = {TPoint{20, 20}, TPoint{20, 180}, TPoint{180, 180}};
  p.Font = &font;
  p.LabelText = "%s\xC2\xB0";
  p.AntiAlias = false;
  TPoint label;
  p.LabelPoint = &label;
  const TRect r = DrawAngleLayerContent(t.C, p);
  EXPECT_DOUBLE_EQ(p.ShownAngle, 270);
  EXPECT_EQ(p.DrawnLabel, "270\xC2\xB0");
  EXPECT_EQ(p.ArcRadius, 40);
  EXPECT_FALSE(t.White(20, 100));   // first arm
  EXPECT_FALSE(t.White(100, 180));  // second arm
  EXPECT_EQ(label.X, 20);
  EXPECT_GT(label.Y, 180);
  EXPECT_LE(r.Left, 18);
  EXPECT_GE(r.Bottom, label.Y);
  // The modes turn the angle into 360 - a.
  for (auto [mode, shown] : {std::pair<Byte, double>{1, 90}, {2, 90}, {3, 270}}) {
    TZVAngleDrawParams q = p;
    q.AngleMode = mode;
    q.DrawMode = 3;
    DrawAngleLayerContent(t.C, q);
    (void)shown;
    EXPECT_DOUBLE_EQ(q.ShownAngle, 888.888888);  // measuring stands in a wide value
    q.DrawMode = 0;
    DrawAngleLayerContent(t.C, q);
    EXPECT_DOUBLE_EQ(q.ShownAngle, shown) << int(mode);
  }
  // A label much larger than the points shrinks its font.
  Target s(30, 30);
  TZVAngleDrawParams tiny = p;
  tiny.Points = {TPoint{2, 2}, TPoint{2, 12}, TPoint{12, 12}};
  tiny.LabelText = "%s degrees and more";
  DrawAngleLayerContent(s.C, tiny);
  EXPECT_LT(std::abs(tiny.LabelFontHeight), std::abs(font.Height()));
}

TEST(LayerDrawing, AngleLabelTemplateTakesOnlyTheFirstPercentS) {
  EXPECT_EQ(FormatAngleLabel("%s\xC2\xB0", "45"), "45\xC2\xB0");
  EXPECT_EQ(FormatAngleLabel("%d %n %s %s 100%", "45"), "%d %n 45 %s 100%");
  EXPECT_EQ(FormatAngleLabel("no slot %x", "45"), "no slot %x");
  EXPECT_EQ(FormatAngleLabel("", "45"), "");
}

}  // namespace zvt_layer_drawing_test
