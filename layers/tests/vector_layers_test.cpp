// The shape, line, polyline and angle layers as the view uses them: drawing in every mode, copies
// at other sizes, setters and their refits, SVG elements, and the point and angle operations.
#include <gtest/gtest.h>

#include <cmath>

#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvlayerdraw.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_vector_layers_test {

namespace {

Byte AlphaAt(TZVBitmap* B, Integer X, Integer Y) { return B->HasAlphaChannel() ? B->GetAlpha(X, Y) : 255; }

std::vector<TZVDPoint> Drawn(const TZVLayer& L) {
  const TZVDPointBuffer& b = L.DrawnPoints();
  std::vector<TZVDPoint> v;
  for (Integer i = 0; i < b.Count; ++i) v.push_back(b[i]);
  return v;
}

}  // namespace

// ---- shape ----

TEST(ShapeLayer, DrawsInDisplayAndCopyModesAndMeasuresNothing) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  s->SetShape(zvshEllipse);
  std::unique_ptr<TZVBitmap> b;
  for (Byte mode : {Byte(2), Byte(3)}) {
    s->DrawToBitmap(b, 0, 0, false, true, false, mode);
    EXPECT_FALSE(b) << int(mode);
  }
  s->DrawToBitmap(b, 0, 0, false, true, false, 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetWidth(), 100);
  EXPECT_EQ(b->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(AlphaAt(b.get(), 50, 50), 255);
  EXPECT_EQ(AlphaAt(b.get(), 2, 2), 0);  // outside the ellipse
  TRGB c;
  b->GetPixel24(50, 50, c);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.b, 0);
  // Without alpha: 24-bit on white.
  s->DrawToBitmap(b, 40, 20, false, false, false, 1);
  EXPECT_EQ(b->GetWidth(), 40);
  EXPECT_FALSE(b->HasAlphaChannel());
  b->GetPixel24(1, 1, c);
  EXPECT_EQ(c.g, 255);
}

TEST(ShapeLayer, BoxShapesUseTheCanvasUnlessTurnedOrLocked) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  std::unique_ptr<TZVBitmap> b;
  s->SetRotate(180);
  s->DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_EQ(s->DrawnPoints().Count, 0);  // the canvas's own ellipse
  s->SetRotate(90);
  s->DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_GT(s->DrawnPoints().Count, 0);  // through the outline
  // A locked rectangle without a stored ratio takes its own ratio (0) and stays a box.
  TZVShapeLayer r(&view);
  r.SetShape(zvshRectangle);
  r.SetAspectRatioLocked(true);
  r.SetLockedAspectRatio(0);
  EXPECT_EQ(r.DrawingAspectRatio(), 0);
  r.DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_EQ(r.DrawnPoints().Count, 0);
  TZVShapeLayer t(&view);
  t.SetShape(zvshTriangle);
  t.SetAspectRatioLocked(true);
  t.SetLockedAspectRatio(0);
  EXPECT_EQ(t.DrawingAspectRatio(), GetShapeAspectRatio(zvshTriangle));
  // A new modifier empties the outline so that the next drawing rebuilds it.
  TZVShapeLayer star(&view);
  star.SetShape(zvshCustomStar);
  star.DrawToBitmap(b, 0, 0, false, true, false, 0);
  const Integer before = star.DrawnOutline().Count;
  star.SetShapeModifier(12);
  EXPECT_EQ(star.DrawnOutline().Count, 0);
  star.DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_NE(star.DrawnOutline().Count, before);
}

TEST(ShapeLayer, CopiesAreSupersampledAndLeaveTheGripsAlone) {
  InstallProcessingHooks();
  TFakeLayerView view;
  view.Filter = rfTriangle;  // the view's filter for layers halves the copy
  auto* s = view.Add<TZVShapeLayer>();
  s->SetShape(zvshTriangle);
  std::unique_ptr<TZVBitmap> b;
  s->DrawToBitmap(b, 0, 0, false, true, false, 0);
  const std::vector<TZVDPoint> grips = Drawn(*s);
  s->CopyToBitmap(b, 0, 0, true, false);
  ASSERT_EQ(b->GetWidth(), 100);
  EXPECT_EQ(Drawn(*s), grips);  // drawn at twice the size for the copy
  // Halving gives the edges in-between alpha values; without anti-alias they stay hard.
  auto softEdges = [](TZVBitmap* B) {
    Integer n = 0;
    for (Integer y = 0; y < B->GetHeight(); ++y)
      for (Integer x = 0; x < B->GetWidth(); ++x) {
        const Byte a = AlphaAt(B, x, y);
        n += (a > 0 && a < 255) ? 1 : 0;
      }
    return n;
  };
  const Integer soft = softEdges(b.get());
  EXPECT_GT(soft, 20);
  s->SetAntiAlias(false);
  s->CopyToBitmap(b, 0, 0, true, false);
  EXPECT_LT(softEdges(b.get()), soft / 4);
  // In the view's fast output the copy is drawn once.
  view.Fast = true;
  s->SetAntiAlias(true);
  s->CopyToBitmap(b, 50, 50, true, false);
  EXPECT_EQ(b->GetWidth(), 50);
}

TEST(ShapeLayer, SVGHasTheShapeOrAnEmbeddedPicture) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  s->SetRect(TRect{10, 20, 110, 70});
  std::string t;
  s->GetSVGElement(t);
  EXPECT_EQ(t.rfind("<ellipse", 0), 0u) << t;
  s->SetShape(zvshHeart);
  s->GetSVGElement(t);
  EXPECT_EQ(t.rfind("<polygon", 0), 0u) << t;
}

// ---- line ----

TEST(LineLayer, AutoSizeGrowsTheBoxAroundItsCentre) {
  TFakeLayerView view;
  auto* l = view.Add<TZVLineLayer>();
  // Never less than three line widths.
  EXPECT_EQ(l->HeightD(), 3);
  l->SetBorderWidth(4);
  l->SizeToFit();
  EXPECT_EQ(l->HeightD(), 12);
  const double cy = l->PosYD() + l->HeightD() / 2, cx = l->PosXD() + l->WidthD() / 2;
  l->SetLabelText("A label");
  EXPECT_GT(l->HeightD(), 12);
  EXPECT_DOUBLE_EQ(l->PosYD() + l->HeightD() / 2, cy);
  EXPECT_DOUBLE_EQ(l->PosXD() + l->WidthD() / 2, cx);
  // The same text again changes nothing.
  const Integer changes = view.ImageChanges;
  l->SetLabelText("A label");
  EXPECT_EQ(view.ImageChanges, changes);
  // Turned to 90 degrees it becomes tall and narrow.
  l->SetLabelText("");
  l->SetRotate(90);
  EXPECT_GT(l->HeightD(), l->WidthD());
}

TEST(LineLayer, SetLinePointsSnapsAndAnchors) {
  TFakeLayerView view;
  view.Step = 15;
  auto* l = view.Add<TZVLineLayer>();
  const double r = 100, a = 44 * 3.14159265358979 / 180;
  const double x2 = 50 + r * std::cos(a), y2 = 200 - r * std::sin(a);
  l->SetLinePoints(true, false, 50, 200, x2, y2);
  EXPECT_EQ(l->Rotate(), 45);
  const TPoint e = l->GetEndPoint();
  EXPECT_NEAR(e.X, x2, 1);
  EXPECT_NEAR(e.Y, y2, 1);
  EXPECT_NEAR(l->GetLineLength(), 100, 1);
  // Anchored at the start.
  l->SetLinePoints(false, true, 10, 10, 110, 10);
  EXPECT_EQ(l->Rotate(), 0);
  EXPECT_EQ(l->GetStartPoint(), (TPoint{10, 10}));
  EXPECT_NEAR(l->GetEndPoint().X, 110, 1);
  // A rotation step of 0 snaps nothing instead of dividing by zero.
  view.Step = 0;
  l->SetLinePoints(true, true, 0, 0, 100, -44);
  EXPECT_NEAR(l->Rotate(), 23.75, 0.01);
}

TEST(LineLayer, CopiesKeepTheComputedGeometry) {
  TFakeLayerView view;
  auto* l = view.Add<TZVLineLayer>();
  l->SetLineEndShape(zvleArrow);
  l->SetLabelText("x");
  std::unique_ptr<TZVBitmap> b;
  l->DrawToBitmap(b, 0, 0, false, true, false, 0);
  const TZVDPoint s = l->StartPointD(), e = l->EndPointD();
  const TRect label = l->LabelRect();
  const std::vector<TZVDPoint> grips = Drawn(*l);
  ASSERT_EQ(grips.size(), 2u);
  l->CopyToBitmap(b, 2 * l->Width(), 2 * l->Height(), true, false);
  EXPECT_EQ(b->GetWidth(), 2 * l->Width());
  EXPECT_EQ(l->StartPointD(), s);
  EXPECT_EQ(l->EndPointD(), e);
  EXPECT_EQ(l->LabelRect(), label);
  EXPECT_EQ(Drawn(*l), grips);
  // Modes 2 and 3 only measure.
  std::unique_ptr<TZVBitmap> none;
  l->DrawToBitmap(none, 0, 0, false, true, false, 3);
  EXPECT_FALSE(none);
}

TEST(LineLayer, SVGAndPDFHoldLineShapesAndLabel) {
  TFakeLayerView view;
  auto* l = view.Add<TZVLineLayer>();
  l->SetLineStartShape(zvleCircle);
  l->SetLineEndShape(zvleArrow);
  l->SetLabelText("Hi <there>");
  std::string t;
  l->GetSVGElement(t);
  EXPECT_NE(t.find("<line"), std::string::npos);
  EXPECT_NE(t.find("<ellipse"), std::string::npos);
  EXPECT_NE(t.find("<polygon"), std::string::npos);
  EXPECT_NE(t.find("Hi &lt;there&gt;"), std::string::npos);
  TFakePDFBuilder page;
  EXPECT_TRUE(l->DrawToPDF(&page));
  std::string all;
  for (const std::string& c : page.Calls) all += c + "\n";
  EXPECT_NE(all.find("ellipse "), std::string::npos) << all;
  EXPECT_NE(all.find("text Hi <there>"), std::string::npos) << all;
  EXPECT_NE(all.find("shape 4 0"), std::string::npos) << all;
  TZVLineLayer alone(nullptr);
  EXPECT_FALSE(alone.DrawToPDF(&page));
}

// ---- polyline ----

TEST(PolylineLayer, PointOperationsInTheThreeBases) {
  TFakeLayerView view;
  view.Zoom = 200;
  auto* p = view.Add<TZVPolylineLayer>();
  p->AddPoint(40, 60, zvpbClient, false);  // the first point places the layer: bitmap (20, 30)
  EXPECT_EQ(p->PosXD(), 20);
  EXPECT_EQ(p->PosYD(), 30);
  p->AddPoint(60, 30, zvpbBitmap, false);
  p->AddPoint(60, 30, zvpbBitmap, false);  // the same point again is kept once
  EXPECT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(p->GetPointD(0, zvpbBitmap), (TZVDPoint{20, 30}));
  EXPECT_EQ(p->GetPointD(5, zvpbBitmap), (TZVDPoint{-1, -1}));
  p->UpdateBounds();
  EXPECT_EQ(p->PosXD(), 19.5);
  EXPECT_EQ(p->WidthD(), 41);
  EXPECT_EQ(p->GetPointInBase(1, zvpbClient), (TPoint{120, 60}));
  p->InsertPoint(0, 40, 80, zvpbBitmap);
  EXPECT_EQ(p->GetPointD(1, zvpbBitmap), (TZVDPoint{40, 80}));
  p->DeletePoint(0);
  EXPECT_EQ(p->GetPointCount(), 2);
  p->DeletePoints(1, 9);  // past the end: the points before First stay
  EXPECT_EQ(p->GetPointCount(), 1);
  p->ClearPoints();
  EXPECT_EQ(p->GetPointCount(), 0);
  // Without auto-size the box stays; the points are stretched into it on the next update.
  p->SetAutoSize(false);
  p->SetRect(TRect{0, 0, 100, 100});
  p->AddPoint(500, 500, zvpbLayer, false);
  p->AddPoint(600, 700, zvpbLayer, false);
  p->UpdateBounds();
  EXPECT_EQ(p->WidthD(), 100);
  EXPECT_EQ(p->GetPointD(0, zvpbBitmap), (TZVDPoint{1, 1}));
  EXPECT_EQ(p->GetPointD(1, zvpbBitmap), (TZVDPoint{99, 99}));
}

TEST(PolylineLayer, ArcsAndCurves) {
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  const Integer oldStep = g->ShapeAngleStep;
  g->ShapeAngleStep = 4;
  TFakeLayerView view;
  auto* p = view.Add<TZVPolylineLayer>();
  p->SetAutoSize(false);
  p->SetRect(TRect{0, 0, 100, 100});
  // Count 1 and a sweep of 90: the start point and Round(22.5) = 22 arc points.
  p->MakeArc(1, 90, 0);
  EXPECT_EQ(p->GetPointCount(), 23);
  EXPECT_EQ(p->GetPointInBase(0, zvpbLayer), (TPoint{1000, 500}));
  EXPECT_EQ(p->GetPointInBase(22, zvpbLayer), (TPoint{500, 0}));
  // Existing points stay in front.
  p->MakeArc(3, 90, 180);
  EXPECT_EQ(p->GetPointCount(), 26);
  EXPECT_EQ(p->GetPointInBase(0, zvpbLayer), (TPoint{1000, 500}));
  // A step of 0 or less counts as 1 instead of dividing by zero.
  g->ShapeAngleStep = 0;
  p->ClearPoints();
  p->MakeArc(0, 10, 0);
  EXPECT_EQ(p->GetPointCount(), 11);
  g->ShapeAngleStep = -5;
  p->AddArcPoints(100, 100, 0, 5, 90);
  EXPECT_EQ(p->GetPointCount(), 16);
  g->ShapeAngleStep = oldStep;
  // A straight segment bent into an arc of 3 inner points.
  p->ClearPoints();
  p->SetPointsD({{0, 50}, {100, 50}}, zvpbBitmap, 2);
  p->CurveSegment(0, 3, 0.5);
  EXPECT_EQ(p->GetPointCount(), 5);
  EXPECT_NE(p->GetPointD(2, zvpbBitmap).Y, 50);
}

TEST(PolylineLayer, RotationIsBakedIntoThePointsForOutput) {
  TFakeLayerView view;
  auto* p = view.Add<TZVPolylineLayer>();
  p->SetPointsD({{0, 0}, {100, 0}, {100, 50}}, zvpbBitmap, 3);
  p->SetPolylineClosed(true);
  p->UpdateBounds();
  p->SetRotate(90);
  std::unique_ptr<TZVBitmap> b;
  p->DrawToBitmap(b, 0, 0, false, true, false, 0);
  p->UpdateClientRect();
  std::string t;
  p->GetSVGElement(t);
  EXPECT_EQ(p->Rotate(), 0);
  EXPECT_EQ(t.find("rotate"), std::string::npos) << t;
  // Turned a quarter inside its unturned box: the first side now runs down.
  TZVDPointArray pts;
  p->GetPointsD(pts, zvpbBitmap);
  EXPECT_NEAR(pts[0].X, pts[1].X, 1);
  EXPECT_GT(std::fabs(pts[0].Y - pts[1].Y), 40);
}

TEST(PolylineLayer, SetPointsFromShapeFitsTheBox) {
  TZVPolylineLayer p(nullptr);
  p.SetRect(TRect{10, 10, 110, 60});
  p.SetPointsFromShape(zvshTriangle, true);
  EXPECT_TRUE(p.PolylineClosed());
  EXPECT_EQ(p.LockedAspectRatio(), GetShapeAspectRatio(zvshTriangle));
  TZVDPointArray pts;
  p.GetPointsD(pts, zvpbBitmap);
  double minX, minY, maxX, maxY;
  DPointsBounds(pts.data(), Integer(pts.size()) - 1, Integer(pts.size()), minX, minY, maxX, maxY);
  EXPECT_EQ(minX, 11);
  EXPECT_EQ(maxY, 59);
}

// ---- angle ----

TEST(AngleLayer, AnglesByModeAndTheirSetters) {
  TFakeLayerView view;
  auto* a = view.Add<TZVAngleLayer>();
  EXPECT_NEAR(a->GetAngle(), 270, 1e-9);
  for (Byte m : {Byte(1), Byte(2)}) {
    a->SetAngleMode(m);
    EXPECT_NEAR(a->GetAngle(), 90, 1e-9);
  }
  a->SetAngleMode(2);
  a->SetAngle(200);
  EXPECT_NEAR(a->GetAngle(), 160, 0.6);
  a->SetAngleMode(0);
  EXPECT_NEAR(a->GetStartAngle(), 90, 1e-9);
  a->SetStartAngle(45);
  EXPECT_NEAR(a->GetStartAngle(), 45, 1);
  const double end = a->GetEndAngle();
  a->SetEndAngle(end + 10);
  EXPECT_NEAR(a->GetEndAngle(), end + 10, 1);
  // Inverting swaps the arms: the angle becomes its reflex.
  const double before = a->GetAngle();
  a->InvertAngle();
  EXPECT_NEAR(a->GetAngle(), 360 - before, 1);
}

TEST(AngleLayer, PointsErrorsAndClearing) {
  TFakeLayerView view;
  auto* a = view.Add<TZVAngleLayer>();
  auto msg = [](const std::function<void()>& F) {
    try {
      F();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(msg([&] { a->SetPoints({TPoint{0, 0}, TPoint{1, 1}}, zvpbLayer); }), "Invalid Points array size");
  EXPECT_EQ(msg([&] { a->SetPoint(3, 0, 0, zvpbLayer, false); }), "Invalid Points array index");
  EXPECT_EQ(msg([&] { a->GetPointD(-1, zvpbLayer); }), "Invalid object index");
  std::vector<TPoint> pts;
  a->GetPoints(pts, zvpbLayer);
  EXPECT_EQ(pts, (std::vector<TPoint>{{0, 0}, {0, 1000}, {1000, 1000}}));
  a->ClearPoints();
  EXPECT_EQ(a->GetPointCount(), 0);
  std::string t;
  a->GetSVGElement(t);
  EXPECT_EQ(t, "");
  TFakePDFBuilder page;
  EXPECT_FALSE(a->DrawToPDF(&page));
}

TEST(AngleLayer, RotateTurnsTheArmsAndTheBoxFollowsThePoints) {
  TFakeLayerView view;
  auto* a = view.Add<TZVAngleLayer>();
  const TZVDPoint first = a->GetPointD(0, zvpbBitmap);
  a->SetRotate(30);
  EXPECT_NEAR(a->GetStartAngle(), 120, 1);
  a->SetRotate(0);
  EXPECT_NEAR(a->GetStartAngle(), 90, 1);
  EXPECT_NEAR(a->GetPointD(0, zvpbBitmap).X, first.X, 1);
  // Points that no longer span the box refit it: the points go back to 0..1000.
  a->SetPoints({TPoint{0, 0}, TPoint{0, 500}, TPoint{500, 500}}, zvpbLayer);
  a->UpdateBounds();
  EXPECT_EQ(a->GetPoint(2), (TPoint{1000, 1000}));
  EXPECT_NEAR(a->Box().MaxX, 50, 1e-9);
  // The margins hold the label drawn below the vertex.
  EXPECT_GT(a->LabelMargins()[3], 0);
  EXPECT_EQ(a->HeightD(), a->LabelMargins()[1] + a->Box().MaxY + a->LabelMargins()[3]);
  // Drawn at the layer size the arms and the label leave ink.
  std::unique_ptr<TZVBitmap> b;
  a->DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_EQ(b->GetWidth(), a->Width());
  std::string t;
  a->GetSVGElement(t);
  EXPECT_NE(t.find("<line"), std::string::npos);
  EXPECT_NE(t.find("270&#176;"), std::string::npos) << t;
}

// Arms on one line (all three points level, or all upright): the box is refitted once, and a
// reload of the record lays the layer out as it stood.
TEST(AngleLayer, PointsOnOneLineRefitOnceAndReloadAsTheyStood) {
  for (const bool level : {true, false}) {
    TFakeLayerView view;
    auto* a = view.Add<TZVAngleLayer>();
    const auto at = [level](Integer Along) { return level ? TPoint{Along, 400} : TPoint{400, Along}; };
    a->SetPoints({at(2600), at(0), at(1000)}, zvpbLayer);
    a->UpdateBounds();
    const TZVDRect box = a->Box();
    EXPECT_EQ(a->GetPoint(0), level ? (TPoint{1000, 0}) : (TPoint{0, 1000}));
    EXPECT_EQ(a->GetPoint(2), level ? (TPoint{385, 0}) : (TPoint{0, 385}));
    TMemoryStream m;
    a->SaveToStream(&m);
    m.SetPosition(0);
    auto* b = view.Add<TZVAngleLayer>();
    b->LoadFromStream(&m);
    b->UpdateBounds();
    EXPECT_EQ(b->Box().MinX, box.MinX);
    EXPECT_EQ(b->Box().MinY, box.MinY);
    EXPECT_EQ(b->Box().MaxX, box.MaxX);
    EXPECT_EQ(b->Box().MaxY, box.MaxY);
    EXPECT_EQ(b->WidthD(), a->WidthD());
    EXPECT_EQ(b->HeightD(), a->HeightD());
  }
}

TEST(PolylineLayer, DrawsInEveryModeAndKeepsItsGripsForCopies) {
  TFakeLayerView view;
  auto* p = view.Add<TZVPolylineLayer>();
  p->SetPointsD({{10, 10}, {90, 20}, {50, 80}}, zvpbBitmap, 3);
  p->SetPolylineClosed(true);
  p->SetFillColor(0x00FF00);
  std::unique_ptr<TZVBitmap> b;
  for (Byte mode : {Byte(2), Byte(3)}) {
    p->DrawToBitmap(b, 0, 0, false, true, false, mode);
    EXPECT_FALSE(b);
  }
  EXPECT_EQ(p->DrawnPoints().Count, 3);  // measuring fills the grips
  const std::vector<TZVDPoint> grips = Drawn(*p);
  p->DrawToBitmap(b, 0, 0, false, true, false, 0);
  ASSERT_TRUE(b);
  const TZVDPoint c{(10 + 90 + 50) / 3.0 - p->PosXD(), (10 + 20 + 80) / 3.0 - p->PosYD()};
  TRGB px;
  b->GetPixel24(Integer(c.X), Integer(c.Y), px);
  EXPECT_EQ(px.g, 255);
  EXPECT_EQ(px.r, 0);
  EXPECT_EQ(AlphaAt(b.get(), Integer(c.X), Integer(c.Y)), 255);
  p->CopyToBitmap(b, 2 * p->Width(), 2 * p->Height(), true, false);
  EXPECT_EQ(Drawn(*p), grips);
}

TEST(LineLayer, SetLineLengthKeepsTheCorner) {
  TFakeLayerView view;
  auto* l = view.Add<TZVLineLayer>();
  l->SetPosXD(10);
  l->SetPosYD(20);
  l->SetLineLength(250);
  EXPECT_EQ(l->PosXD(), 10);
  EXPECT_EQ(l->PosYD(), 20);
  EXPECT_NEAR(l->WidthD(), 251, 1);
  std::unique_ptr<TZVBitmap> b;
  l->DrawToBitmap(b, 0, 0, false, true, false, 0);
  EXPECT_NEAR(l->GetLineLength(), 250, 1);
}

}  // namespace zvt_vector_layers_test
