// Layer coordinates: point buffers, conversions between bitmap, layer and client pixels, the
// client rectangle, hit testing, corners, angle snapping and PDF placement.
#include <gtest/gtest.h>

#include <cmath>

#include "layer_view_fake.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_coords_test {

namespace {

TEST(LayerCoords, PointBufferKeepsOrDropsItsItems) {
  TZVDPointBuffer b;
  const TZVDPoint pts[] = {{1, 2}, {3, 4}, {5, 6}};
  FillDPointBufferFromDPoints(b, pts, 2);
  EXPECT_EQ(b.Count, 3);
  EXPECT_EQ(b.Capacity, 6);
  SetDPointBufferCount(b, 2);
  EXPECT_EQ(b.Capacity, 6);
  EXPECT_EQ(b[1], (TZVDPoint{3, 4}));
  // From 2 to 5 within a capacity of 4 the buffer is reallocated to 10 and its points dropped.
  TZVDPointBuffer c;
  SetDPointBufferCount(c, 2);
  c[0] = TZVDPoint{7, 7};
  SetDPointBufferCount(c, 1);
  SetDPointBufferCount(c, 2);
  EXPECT_EQ(c[0], (TZVDPoint{7, 7}));
  SetDPointBufferCount(c, 5);
  EXPECT_EQ(c.Capacity, 10);
  EXPECT_EQ(c.Count, 5);
  const TPoint ints[] = {{8, 9}};
  FillDPointBufferFromPoints(c, ints, 0);
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(c[0], (TZVDPoint{8, 9}));
  FreeDPointBuffer(c);
  EXPECT_EQ(c.Count, 0);
  EXPECT_EQ(c.Capacity, 0);
  EXPECT_EQ(c.Items, nullptr);
}

// Bitmap -> layer -> bitmap and bitmap -> client -> bitmap at several zooms and offsets.
TEST(LayerCoords, BaseConversionsRoundTrip) {
  struct Row {
    double Zoom;
    Integer OffX, OffY;
  };
  for (const Row& r : {Row{100, 0, 0}, Row{200, 10, -5}, Row{50, 3, 7}, Row{400, -20, 0}}) {
    SCOPED_TRACE(r.Zoom);
    TFakeLayerView view;
    view.Zoom = r.Zoom;
    view.OffX = r.OffX;
    view.OffY = r.OffY;
    TZVShapeLayer* l = view.Add<TZVShapeLayer>();
    l->SetRect(TRect{20, 30, 220, 130});
    for (auto [x, y] : {std::pair{20.0, 30.0}, {120.0, 80.0}, {219.0, 129.0}, {-4.0, 300.0}}) {
      double lx = x, ly = y;
      EXPECT_EQ(l->ConvertPointBase(lx, ly, zvpbBitmap, zvpbLayer), zvpbLayer);
      double bx = lx, by = ly;
      l->ConvertPointBase(bx, by, zvpbLayer, zvpbBitmap);
      EXPECT_NEAR(bx, x, 1e-9);
      EXPECT_NEAR(by, y, 1e-9);
      // Whole bitmap pixels survive the trip through the client at any of these zooms.
      if (r.Zoom >= 100) {
        double cx = x, cy = y;
        EXPECT_EQ(l->ConvertPointBase(cx, cy, zvpbBitmap, zvpbClient), zvpbClient);
        l->ConvertPointBase(cx, cy, zvpbClient, zvpbBitmap);
        EXPECT_EQ(cx, x);
        EXPECT_EQ(cy, y);
        // Layer -> client -> layer lands on the same pixel.
        double kx = lx, ky = ly;
        l->ConvertPointBase(kx, ky, zvpbLayer, zvpbClient);
        l->ConvertPointBase(kx, ky, zvpbClient, zvpbLayer);
        EXPECT_NEAR(kx, lx, 1e-9);
      }
    }
    // Client pixels and the layer's own pixels (a zoom below 100 merges pixels).
    if (r.Zoom >= 100)
      for (Integer px : {0, 37, 199}) {
      const Integer c = l->LayerToClientX(px);
      EXPECT_EQ(l->ClientToLayerX(c), px);
    }
  }
}

TEST(LayerCoords, ConversionCornerCases) {
  TZVShapeLayer l(nullptr);
  // A box of width 0 counts as 1.
  double x = 500, y = 500;
  l.ConvertPointBase(x, y, zvpbLayer, zvpbBitmap, 10, 20, 0, 0);
  EXPECT_EQ(x, 10.5);
  EXPECT_EQ(y, 20.5);
  // Without a view every client coordinate is 0.
  EXPECT_EQ(l.ClientToLayerX(55), 0);
  EXPECT_EQ(l.LayerToClientY(55), 0);
  x = 40, y = 40;
  l.ConvertPointBase(x, y, zvpbClient, zvpbBitmap, 0, 0, 10, 10);
  EXPECT_EQ(x, 0);
  // A target outside the three bases runs round to the client base and raises.
  x = 1, y = 1;
  try {
    l.ConvertPointBase(x, y, zvpbLayer, TZVPointBase(7), 0, 0, 10, 10);
    FAIL();
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Base Conversin Error");
  }
  Integer ix = 250, iy = 750;
  l.ConvertIntPointBase(ix, iy, zvpbLayer, zvpbBitmap, 0, 0, 10, 10);
  EXPECT_EQ(ix, 2);  // 2.5 rounds to even
  EXPECT_EQ(iy, 8);
}

TEST(LayerCoords, ClientRectAndEditPoints) {
  TFakeLayerView view;
  view.Zoom = 150;
  view.OffX = 4;
  TZVLineLayer* l = view.Add<TZVLineLayer>();
  l->SetRect(TRect{10, 20, 111, 61});
  l->UpdateClientRect();
  // Each edge is the client pixel whose way back gives the bitmap edge.
  const TRect r = l->ClientRect();
  EXPECT_EQ(view.ClientToBitmapX(r.Left), 10);
  EXPECT_EQ(view.ClientToBitmapX(r.Right), 111);
  EXPECT_EQ(view.ClientToBitmapY(r.Top), 20);
  EXPECT_EQ(view.ClientToBitmapY(r.Bottom), 61);
  EXPECT_EQ(l->GetEditPointCount(), 2);  // the line's ends, measured when it was made
  EXPECT_EQ(TZVLineLayer(nullptr).GetEditPointCount(), 0);  // no owner, no grips
  const TPoint pts[] = {{0, 0}, {10, 4}};
  FillDPointBufferFromPoints(l->DrawnPoints(), pts, 1);
  EXPECT_EQ(l->GetEditPointCount(), 2);
  EXPECT_EQ(l->GetEditPointClientPos(1), (TPoint{r.Left + 15, r.Top + 6}));
}

TEST(LayerCoords, HitTestReadsAlphaWithinTolerance) {
  TFakeLayerView view;
  auto* l = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, 10, 10)));
  l->SetPosXD(5);
  l->SetPosYD(5);
  l->UpdateClientRect();
  // Without an alpha channel the box decides.
  EXPECT_TRUE(l->HitTest(5, 5, false, 0));
  EXPECT_FALSE(l->HitTest(4, 5, false, 0));
  EXPECT_TRUE(l->HitTest(3, 5, true, 2));
  TZVBitmap* a = l->Bitmap()->GetAlphaChannel();
  a->Fill(0);
  a->SetPixel8(6, 3, 255);  // two pixels right of layer pixel (4, 3)
  EXPECT_FALSE(l->HitTest(5 + 4, 5 + 3, false, 0));
  EXPECT_FALSE(l->HitTest(5 + 4, 5 + 3, false, 1));
  EXPECT_TRUE(l->HitTest(5 + 4, 5 + 3, false, 3));
  EXPECT_TRUE(l->HitTest(5 + 6, 5 + 3, false, 0));
  EXPECT_TRUE(l->HitTest(5 + 4, 5 + 3, true, 0));  // box only
  // A rotated layer is tested against its rotated corners.
  l->SetRotate(45);
  l->SetRotatedCorners({TPoint{0, 10}, TPoint{10, 0}, TPoint{20, 10}, TPoint{10, 20}});
  EXPECT_TRUE(l->HasRotatedOutline());
  EXPECT_TRUE(l->HitTest(10, 10, true, 0));
  EXPECT_FALSE(l->HitTest(1, 1, true, 0));
}

TEST(LayerCoords, CornersOfRotatedAndAspectLockedLayers) {
  TZVImageLayer img(nullptr, 100, 50);
  std::array<TPoint, 4> c;
  img.GetLayerCorners(c);
  EXPECT_EQ(c[2], (TPoint{100, 50}));
  img.SetRotate(90);
  img.GetLayerCorners(c);
  // A quarter turn about the centre (50, 25): the box stands upright, 50 wide and 100 high.
  Integer minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
  for (const TPoint& p : c) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  }
  EXPECT_EQ((TRect{minX, minY, maxX, maxY}), (TRect{25, -25, 75, 75}));

  TZVShapeLayer tri(nullptr);
  tri.SetShape(zvshTriangle);
  tri.SetRect(TRect{0, 0, 200, 100});
  tri.SetLockedAspectRatio(0);
  tri.GetLayerCorners(c);  // not locked: the full box
  EXPECT_EQ(c[1], (TPoint{200, 0}));
  tri.SetAspectRatioLocked(true);
  tri.SetLockedAspectRatio(0);  // falls back to the triangle's ratio 1
  tri.GetLayerCorners(c);
  EXPECT_EQ(c[0], (TPoint{50, 0}));
  EXPECT_EQ(c[2], (TPoint{150, 100}));
  Integer w = 0, h = 0;
  tri.GetUnrotatedContentSize(w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
}

TEST(LayerCoords, SnappingToTheAngleStep) {
  TFakeLayerView view;
  view.Step = 45;
  TZVPolylineLayer* l = view.Add<TZVPolylineLayer>();
  const TZVDPoint from{100, 100};
  for (auto [deg, want] : {std::pair{30.0, 45.0}, {20.0, 0.0}, {100.0, 90.0}}) {
    const double r = deg * 3.14159265358979323846 / 180;
    TZVDPoint to{100 + 50 * std::cos(r), 100 - 50 * std::sin(r)};
    l->SnapPointToAngleStep(from, to);
    const double wr = want * 3.14159265358979323846 / 180;
    EXPECT_NEAR(to.X, 100 + 50 * std::cos(wr), 1e-6) << deg;
    EXPECT_NEAR(to.Y, 100 - 50 * std::sin(wr), 1e-6) << deg;
  }
  // Layer points go through the box: 0..1000 over 200 x 100 pixels.
  // (1000, 900) is 200 pixels right and 90 down: 24 degrees below the horizontal, which snaps to
  // 45 below; the distance of 219.3 pixels then reaches 155.1 pixels across and down.
  TZVDPoint to{1000, 900};
  l->SnapLayerPointToAngleStep(TZVDPoint{0, 0}, to, 200, 100);
  EXPECT_EQ(to.X, 775);
  EXPECT_EQ(to.Y, 1551);
  // A polyline point set with snapping follows the previous point's direction.
  l->SetPointsD({{0, 0}, {10, 1}}, zvpbBitmap, 2);
  l->SetPoint(1, 10, 2, zvpbBitmap, true);
  EXPECT_NEAR(l->GetPointD(1, zvpbBitmap).Y, 0, 1e-9);
}

TEST(LayerCoords, PdfPlacementFitsTheLayersOnThePage) {
  TZVShapeLayer alone(nullptr);
  double scale = 0;
  Integer margin = -1, ox = -1, oy = -1;
  alone.GetPDFPlacement(scale, margin, ox, oy);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(margin, 0);
  TFakeLayerView view;
  view.Params.PDF_PaperWidth = 220;
  view.Params.PDF_PaperHeight = 420;
  view.Params.PDF_PaperMargin = 10;
  TZVShapeLayer* l = view.Add<TZVShapeLayer>();
  l->SetRect(TRect{50, 60, 150, 160});
  l->GetPDFPlacement(scale, margin, ox, oy);
  EXPECT_EQ(margin, 10);
  EXPECT_EQ(ox, -50);
  EXPECT_EQ(oy, -60);
  EXPECT_DOUBLE_EQ(scale, 2.0);  // min(400 / 100, 200 / 100)
  view.Params.PDF_PaperWidth = 0;  // no page: the layers plus margins
  l->GetPDFPlacement(scale, margin, ox, oy);
  EXPECT_DOUBLE_EQ(scale, 1.0);
}

}  // namespace

}  // namespace zvt_layer_coords_test
