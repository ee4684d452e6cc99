// The rendering pipeline on pixels: the normal path with and without the work bitmap, the
// supersampling path, stamping, extents, the drawing events and the layer order.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <vector>
#include "vect_test_support.h"
#include "zvsettings.h"

namespace zvt_vect_render_test {

using namespace vecttest;

namespace {

// An editor with crisp (not antialiased) drawing and a white 40 x 30 target.
struct TRender {
  TRadudizVect V{nullptr};
  TZVBitmap Dest{40, 30, zv24RGB};
  TRender() {
    V.SetObjAntialias(false);
    Dest.Fill(0xFFFFFF);
  }
  Integer Add(TZVVObjectRecord R) { return V.AddObjectFromRecord(R); }
  void Render(Integer hobj = hobjAll, bool AA = false) { V.RenderObjectsToBitmap(&Dest, AA, false, -1, hobj); }
};

Byte MaxAlpha(TZVBitmap* B) {
  Byte m = 0;
  TZVBitmap* a = B->GetAlphaChannelOrNil();
  for (Integer y = 0; a && y < a->GetHeight(); ++y)
    for (Integer x = 0; x < a->GetWidth(); ++x) m = std::max(m, a->GetPixel8(x, y));
  return m;
}

}  // namespace

TEST(VectRender, NormalPathDrawsStraightOntoTheDestination) {
  TRender r;
  r.Add(MakeObject(zvokBox, 2, 2, 6, 6, clBlack, clRed));
  r.Render();
  // The right and bottom edges are part of the box (rectangle to right + 1, bottom + 1).
  EXPECT_EQ(PixelAt(&r.Dest, 6, 6), TColor(clBlack));
  EXPECT_EQ(PixelAt(&r.Dest, 4, 4), TColor(clRed));
  EXPECT_EQ(PixelAt(&r.Dest, 7, 7), TColor(clWhite));
  EXPECT_EQ(r.V.WorkBitmap(), nullptr);
}

// The objects of one redraw share a canvas: what one object's painter set on it (the round ends
// of a wide line, the round joins of a polyline) must not reach the next object.
TEST(VectRender, OneObjectsPenDoesNotReachTheNext) {
  auto angleRegion = [](bool OthersFirst) {
    THostedVect h(120, 90, 120, 90);
    if (OthersFirst) {
      TZVVObjectRecord line = MakeObject(zvokLine, 5, 5, 40, 20, clBlue);
      line.PenWidth = 7;
      h.View->AddObjectFromRecord(line);
      TZVVObjectRecord poly = MakeObject(zvokPolyline, 1000000, 1000000, -1000000, -1000000, clBlue);
      poly.PenWidth = 7;
      const Integer p = h.View->AddObjectFromRecord(poly);
      h.View->AddPolylinePoint(p, 5, 30);
      h.View->AddPolylinePoint(p, 40, 35);
      h.View->AddPolylinePoint(p, 8, 42);
    }
    TZVVObjectRecord a = MakeObject(zvokAngle, 0, 0, 0, 0, clBlack);
    a.PenWidth = 7;
    a.Font = *h.View->GetObjectRecord(hobjTemplate)->Font;
    a.Font->lfHeight = -1;
    // A sharp angle: a mitred vertex and flat arm ends look unlike round ones.
    a.AnglePoints = std::array<TPoint, 3>{TPoint{62, 80}, TPoint{108, 55}, TPoint{70, 62}};
    h.View->AddObjectFromRecord(a);
    TZVBitmap* b = h.Compose();
    std::vector<TColor> px;
    for (Integer y = 50; y < 90; ++y)
      for (Integer x = 55; x < 120; ++x) px.push_back(PixelAt(b, x, y));
    return px;
  };
  const std::vector<TColor> alone = angleRegion(false);
  ASSERT_GT(std::count(alone.begin(), alone.end(), TColor(clBlack)), 20);
  EXPECT_EQ(angleRegion(true), alone);
}

TEST(VectRender, TheWorkBitmapGivesTextTransparencyAndDropsFaintAlpha) {
  struct {
    Integer Transparency;
    bool Inked;
    Byte Alpha;
  } const cases[] = {{128, true, 128}, {5, false, 0}};
  for (const auto& c : cases) {
    TRender r;
    TZVVObjectRecord t = MakeObject(zvokText, 0, 0, 39, 29, clBlack);
    t.Text = u"\u2588\u2588";  // full blocks: solid ink
    t.Font = *r.V.GetObjectRecord(hobjTemplate)->Font;
    t.Font->lfHeight = 0;
    t.Transparency = c.Transparency;
    r.Add(std::move(t));
    r.Render();
    Integer half = 0, other = 0;
    for (Integer y = 0; y < 30; ++y)
      for (Integer x = 0; x < 40; ++x) {
        const TColor p = PixelAt(&r.Dest, x, y);
        if (p == TColor(clWhite)) continue;
        if ((p & 0xFF) >= 120 && (p & 0xFF) <= 135) ++half;
        else ++other;
      }
    EXPECT_EQ(half > 50, c.Inked) << c.Transparency;
    EXPECT_EQ(c.Inked ? 0 : other, 0) << c.Transparency;
    ASSERT_NE(r.V.WorkBitmap(), nullptr);
    EXPECT_EQ(MaxAlpha(r.V.WorkBitmap()), c.Alpha) << c.Transparency;
    // The work bitmap is kept for the next drawing.
    TZVBitmap* kept = r.V.WorkBitmap();
    r.Render();
    EXPECT_EQ(r.V.WorkBitmap(), kept);
  }
}

TEST(VectRender, CompositesOntoAlphaAndOtherFormats) {
  // A destination with alpha: blended, its alpha made opaque under the object.
  TRender r;
  r.Dest.GetAlphaChannel()->Fill(0);
  r.Add(MakeObject(zvokBox, 2, 2, 6, 6, clBlack, clRed));
  r.Render();
  EXPECT_EQ(r.Dest.GetAlpha(4, 4), 255);
  EXPECT_EQ(r.Dest.GetAlpha(10, 10), 0);
  EXPECT_EQ(PixelAt(&r.Dest, 4, 4), TColor(clRed));
  // An 8-bit grey destination through a written-back 24-bit copy (a blend operation forces the
  // work bitmap).
  TZVBitmap grey(20, 20, zv8g);
  grey.Fill(255);
  TZVVObjectRecord b = MakeObject(zvokBox, 3, 3, 8, 8, clBlack, clBlack);
  b.BlendOperation = 0;
  b.SoftShadow->Enabled = true;
  b.SoftShadow->OffsetX = b.SoftShadow->OffsetY = 4;
  const Integer h = r.Add(std::move(b));
  r.V.RenderObjectsToBitmap(&grey, false, false, -1, h);
  EXPECT_EQ(grey.GetPixelFormat(), zv8g);
  EXPECT_EQ(grey.GetPixel8(5, 5), 0);
  EXPECT_LT(grey.GetPixel8(11, 11), 255);  // the shadow
  EXPECT_EQ(grey.GetPixel8(0, 19), 255);
}

TEST(VectRender, SupersamplingPathAtTwiceTheSize) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const bool gdip = gs->UseGDIPlus;
  gs->UseGDIPlus = false;
  TRender r;
  TZVVObjectRecord e = MakeObject(zvokEllipse, 4, 4, 35, 25, clBlack, clBlue);
  r.Add(std::move(e));
  r.V.SetAntialiasDrawing(true);
  r.Render(hobjAll, true);
  ASSERT_NE(r.V.WorkBitmap(), nullptr);
  EXPECT_EQ(r.V.WorkBitmap()->GetWidth(), 80);
  EXPECT_EQ(r.V.WorkBitmap()->GetHeight(), 60);
  EXPECT_EQ(PixelAt(&r.Dest, 20, 15), TColor(clBlue));
  EXPECT_EQ(PixelAt(&r.Dest, 1, 1), TColor(clWhite));
  // The curved edge is smoothed: some pixels lie between the outline and the background.
  Integer mixed = 0;
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) {
      const TColor p = PixelAt(&r.Dest, x, y);
      mixed += p != TColor(clWhite) && p != TColor(clBlack) && p != TColor(clBlue);
    }
  EXPECT_GT(mixed, 0);
  // Without the AntialiasDrawing flag (or with GDI+) the normal path runs.
  r.V.SetAntialiasDrawing(false);
  gs->UseGDIPlus = gdip;
}

TEST(VectRender, VisibleBitAndDrawingEvents) {
  TRender r;
  TZVVObjectRecord hidden = MakeObject(zvokBox, 0, 0, 9, 9, clBlack, clRed);
  hidden.Style = 15 & ~zvvsVisible;
  r.Add(std::move(hidden));
  const Integer shown = r.Add(MakeObject(zvokBox, 20, 0, 29, 9, clBlack, clRed));
  std::vector<Integer> before, after;
  bool handle = true;
  r.V.OnBeforeDrawObject = [&](TObject*, Integer h, TZVBitmap* D, TZVCanvas*, TRect Box, bool Alpha, bool& Handled) {
    before.push_back(h);
    EXPECT_EQ(D, &r.Dest);
    EXPECT_EQ(Box, TRect(20, 0, 29, 9));
    EXPECT_FALSE(Alpha);
    Handled = handle;
  };
  r.V.OnAfterDrawObject = [&](TObject*, Integer h, TZVBitmap*, TZVCanvas*, TRect, bool, bool& Handled) {
    EXPECT_EQ(Handled, handle);
    after.push_back(h);
  };
  r.Render();
  EXPECT_EQ(before, std::vector<Integer>{shown});
  EXPECT_EQ(after, std::vector<Integer>{shown});
  EXPECT_EQ(r.V.DrawnCount(), 0);
  EXPECT_EQ(CountColour(&r.Dest, TRect{0, 0, 39, 29}, clRed), 0);
  handle = false;
  r.Render();
  EXPECT_EQ(r.V.DrawnCount(), 1);
  EXPECT_EQ(PixelAt(&r.Dest, 25, 5), TColor(clRed));
  EXPECT_EQ(PixelAt(&r.Dest, 5, 5), TColor(clWhite));
}

TEST(VectRender, StampingSizesAndTheExtentInSixtyFourBits) {
  TRender r;
  r.Add(MakeObject(zvokBox, 5, 6, 14, 20, clBlack, clRed));
  EXPECT_EQ(r.V.GetObjectsExtent(), TRect(0, 0, 15, 21));
  TZVBitmap empty;
  r.V.RenderAllObjectsToBitmap(&empty, false, true);
  EXPECT_EQ(empty.GetWidth(), 16);
  EXPECT_EQ(empty.GetHeight(), 22);
  EXPECT_EQ(PixelAt(&empty, 10, 10), TColor(clRed));
  // Boxes near 2^31: no overflow, no huge allocation, a clear error.
  r.Add(MakeObject(zvokBox, 0, 0, 2147483647, 2147483000, 0));
  EXPECT_THROW(r.V.GetObjectsExtent(), EZVException);
  TZVBitmap none;
  EXPECT_THROW(r.V.RenderAllObjectsToBitmap(&none, false, true), EZVException);
  EXPECT_TRUE(none.IsEmpty());
}

TEST(VectRender, StampObjectsIntoTheImageOrEveryLayer) {
  THostedVect h(60, 40, 30, 20);
  TRadudizVect* v = h.View;
  v->SetObjAntialias(false);
  Integer kind = -1;
  v->OnImageChangeEx = [&](TObject*, Integer k) { kind = k; };
  const Integer a = v->AddObjectFromRecord(MakeObject(zvokBox, 1, 1, 4, 4, clBlack, clRed));
  const Integer b = v->AddObjectFromRecord(MakeObject(zvokBox, 10, 1, 14, 4, clBlack, clBlue));
  v->ObjectsOnLayers = false;
  v->SelectVectorObject(b, false);
  v->StampObjects(hobjAllSelected, false, true);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(PixelAt(v->ImageBitmap(), 12, 2), TColor(clBlue));
  EXPECT_EQ(PixelAt(v->ImageBitmap(), 2, 2), TColor(clWhite));
  v->StampObjects(a, false, true);
  EXPECT_EQ(PixelAt(v->ImageBitmap(), 2, 2), TColor(clRed));
  EXPECT_EQ(v->ObjectsCount(), 2);
  // On layers: each layer's bitmap gets the objects of that layer.
  v->ObjectsOnLayers = true;
  const Integer l1 = v->AddNewLayer(zvlkImage, 0, 0, 30, 20);
  v->GetLayer(l1)->GetBitmap()->Fill(0xFFFFFF);
  TZVVObjectRecord g = MakeObject(zvokBox, 20, 10, 25, 15, clBlack, clGreen);
  g.LayerIndex = l1;
  v->AddObjectFromRecord(g);
  v->StampAllObjects(false, true);
  TZVBitmap* lb = v->GetLayer(l1)->GetBitmap();
  EXPECT_EQ(PixelAt(lb, 22, 12), TColor(clGreen));
  EXPECT_EQ(PixelAt(lb, 2, 2), TColor(clWhite));
  EXPECT_EQ(PixelAt(v->GetLayer(0)->GetBitmap(), 22, 12), TColor(clWhite));
}

TEST(VectRender, ObjectsOnLayersDrawAfterTheirLayer) {
  THostedVect h(40, 30, 40, 30);
  TRadudizVect* v = h.View;
  v->SetObjAntialias(false);
  const Integer l1 = v->AddNewLayer(zvlkImage, 0, 0, 20, 30);
  v->GetLayer(l1)->GetBitmap()->Fill(0x00FFFF);
  v->AddObjectFromRecord(MakeObject(zvokBox, 5, 5, 30, 10, clBlack, clRed));  // layer 0
  TZVBitmap* bb = h.Compose();
  // Layer 1 covers the object's left part; the rest shows the object.
  EXPECT_EQ(PixelAt(bb, 10, 7), TColor(0x00FFFF));
  EXPECT_EQ(PixelAt(bb, 25, 7), TColor(clRed));
  v->ObjectsOnLayers = false;
  bb = h.Compose();
  EXPECT_EQ(PixelAt(bb, 10, 7), TColor(clRed));
}

}  // namespace zvt_vect_render_test
