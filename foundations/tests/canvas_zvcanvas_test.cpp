// The library's drawing canvas, its pens, brushes, box shapes and metafiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "GdiPlus.h"
#include "Graphics.h"
#include "zvgdiplus.h"
#include "zvlastreason.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvtestsupport.h"

namespace zvt_canvas_zvcanvas_test {

using zvtest::BoundsOfInk;
using zvtest::ColorsNear;

namespace {

// Turns the global setting off for the life of the guard.
struct TNoGdiPlus {
  bool Old;
  TNoGdiPlus() : Old(GetGlobalSettings()->UseGDIPlus) { GetGlobalSettings()->UseGDIPlus = false; }
  ~TNoGdiPlus() { GetGlobalSettings()->UseGDIPlus = Old; }
};

// A little-endian byte builder for metafile fixtures.
struct TBuf {
  std::vector<Byte> B;
  TBuf& W16(int v) { B.push_back(Byte(v)); B.push_back(Byte(v >> 8)); return *this; }
  TBuf& W32(int64_t v) { for (int i = 0; i < 4; ++i) B.push_back(Byte(v >> (8 * i))); return *this; }
  void Put32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) B[at + i] = Byte(v >> (8 * i)); }
};

// A placeable WMF: a 100 x 50 logical window, a red brush, a rectangle over its left half.
std::vector<Byte> SampleWmf() {
  TBuf b;
  b.W32(0x9AC6CDD7).W16(0).W16(0).W16(0).W16(100).W16(50).W16(96).W32(0).W16(0);
  size_t h = b.B.size();
  b.W16(1).W16(9).W16(0x0300).W32(0).W16(1).W32(0).W16(0);
  b.W32(5).W16(0x020B).W16(0).W16(0);        // SetWindowOrg(0, 0)
  b.W32(5).W16(0x020C).W16(50).W16(100);     // SetWindowExt(100, 50)
  b.W32(7).W16(0x02FC).W16(0).W32(0x0000FF).W16(0);  // CreateBrushIndirect solid red
  b.W32(4).W16(0x012D).W16(0);               // SelectObject(0)
  b.W32(8).W16(0x02FA).W16(5).W16(0).W16(0).W32(0);  // a null pen
  b.W32(4).W16(0x012D).W16(1);
  b.W32(7).W16(0x041B).W16(50).W16(50).W16(0).W16(0);  // Rectangle(0, 0, 50, 50)
  b.W32(3).W16(0);                           // EOF
  b.Put32(h + 6, uint32_t((b.B.size() - h) / 2));
  return b.B;
}

// An EMF of 100 x 50 device pixels (frame at 96 dpi) with a blue rectangle over its right half;
// with EmfPlus an EMF+ header comment follows the header.
std::vector<Byte> SampleEmf(bool EmfPlus, bool Dual, bool PathBracket = false, bool Clip = false) {
  TBuf b;
  // 100 px at 96 dpi = 2645.8 hundredths of a millimetre; device 1920 px over 508 mm is 96 dpi.
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(2).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  if (EmfPlus) {
    b.W32(70).W32(44).W32(32).W32(0x2B464D45);
    b.W16(0x4001).W16(Dual ? 1 : 0).W32(28).W32(16).W32(0xDBC01002).W32(1).W32(96).W32(96);
  }
  b.W32(39).W32(24).W32(1).W32(0).W32(0xFF0000).W32(0);  // CreateBrushIndirect 1: blue
  b.W32(37).W32(12).W32(1);                              // SelectObject(1)
  b.W32(37).W32(12).W32(0x80000008);                     // the stock null pen
  if (Clip) b.W32(30).W32(24).W32(0).W32(0).W32(75).W32(25);  // IntersectClipRect
  if (PathBracket) {
    // A triangle over the left half, filled through a path bracket.
    b.W32(59).W32(8);
    b.W32(27).W32(16).W32(0).W32(0);
    b.W32(54).W32(16).W32(50).W32(0);
    b.W32(54).W32(16).W32(0).W32(50);
    b.W32(61).W32(8).W32(60).W32(8);
    b.W32(62).W32(24).W32(0).W32(0).W32(50).W32(50);
  } else {
    b.W32(43).W32(24).W32(50).W32(0).W32(100).W32(50);   // Rectangle
  }
  b.W32(14).W32(20).W32(0).W32(16).W32(20);              // EOF
  b.Put32(48, uint32_t(b.B.size()));
  return b.B;
}

std::unique_ptr<TZVMetafile> FromBytes(const std::vector<Byte>& d) {
  TMemoryStream m;
  if (!d.empty()) m.WriteBuffer(d.data(), Int64(d.size()));
  m.SetPosition(0);
  return TZVMetafile::CreateFromStream(&m);
}

}  // namespace

TEST(CanvasLoader, LoadCountsAndForcedReleaseUnloads) {
  InitGDIPlusStatic();
  LoadGDIPlus();
  LoadGDIPlus();
  EXPECT_TRUE(GDIPlusLoaded());
  EXPECT_EQ(GDIPlusLoadCount(), 2);
  ReleaseGDIPlus(false);
  ReleaseGDIPlus(false);
  ReleaseGDIPlus(false);  // below zero is ignored
  EXPECT_EQ(GDIPlusLoadCount(), 0);
  EXPECT_TRUE(GDIPlusLoaded());  // the program keeps it until shut-down
  FinalizeGDIPlusStatic();
  EXPECT_FALSE(GDIPlusLoaded());
}

TEST(CanvasZV, AFailingOnDestroyHandlerIsKeptNotRaisedAndLogged) {
  const std::string log = (std::filesystem::temp_directory_path() / "zv-canvas-ondestroy.log").string();
  std::filesystem::remove(log);
  const std::string saved = GetGlobalSettings()->DebugLog;
  GetGlobalSettings()->DebugLog = log;
  TBitmap b(10, 10, pf24bit);
  {
    TZVCanvas c(b.Canvas(), true, true);
    c.OnDestroy = [](TZVCanvas*) { throw EZVException("handler lost its target"); };
  }
  GetGlobalSettings()->DebugLog = saved;
  const std::string why = ZVLastReason();
  EXPECT_NE(why.find("OnDestroy"), std::string::npos) << why;
  EXPECT_NE(why.find("handler lost its target"), std::string::npos) << why;
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find(why), std::string::npos) << logged;
  std::filesystem::remove(log);
}

TEST(CanvasZV, WithoutTheSettingEverythingGoesToThePlainCanvas) {
  TNoGdiPlus off;
  TBitmap b(30, 30, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  EXPECT_FALSE(c.UseGDIPlus());
  EXPECT_EQ(c.Graphics(), nullptr);
  c.RotateTransform(30);
  c.ResetTransform();
  c.TranslateTransform(3.7, 2.2);
  EXPECT_EQ(b.Canvas()->ViewportOrg(), (TPoint{3, 2}));
  c.Brush()->SetColor(clRed);
  c.Rectangle(0, 0, 5, 5);
  EXPECT_EQ(BoundsOfInk(b), (TRect{3, 2, 8, 7}));  // the exact plain rectangle, moved
  // The plain round rectangle keeps the corner size as given.
  TBitmap r(30, 30, pf24bit);
  TZVCanvas cr(r.Canvas(), false, true);
  cr.RoundRect(0, 0, 10, 10, 40, 40);
  EXPECT_EQ(BoundsOfInk(r), (TRect{0, 0, 10, 10}));
}

TEST(CanvasZV, SwappedCornersFillTheSameAndTheCanvasStateIsRestored) {
  TBitmap a(20, 20, pf24bit), b(20, 20, pf24bit);
  {
    TZVCanvas ca(a.Canvas(), false, true), cb(b.Canvas(), false, true);
    ca.Brush()->SetColor(clBlue);
    cb.Brush()->SetColor(clBlue);
    ca.FillRect(TRect{2, 3, 12, 15});
    cb.FillRect(TRect{12, 15, 2, 3});
    ca.Pen()->SetColor(clRed);
    cb.Pen()->SetColor(clRed);
    ca.Rectangle(4, 4, 10, 10);
    cb.Rectangle(10, 10, 4, 4);
    ca.TranslateTransform(5, 5);
  }
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x) ASSERT_EQ(a.GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
  EXPECT_EQ(a.Canvas()->ViewportOrg(), (TPoint{0, 0}));  // saved at creation, restored at the end
}

// One canvas can draw a run of independent figures: after ResetState nothing that was set on
// it before (transforms, clips, pen joins and ends, transparency, quality, pen position) shows
// in what it draws next, which is what a new canvas over an untouched bitmap draws.
TEST(CanvasZV, ResetStateDrawsWhatANewCanvasDraws) {
  auto draw = [](TZVCanvas& c) {
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(7);
    c.Brush()->SetColor(clBlue);
    const TPoint sharp[] = {{5, 50}, {45, 30}, {12, 40}};
    c.Polyline(sharp, 2);
    c.Rectangle(30, 5, 50, 20);
    c.LineTo(20, 10);
  };
  TBitmap used(60, 60, pf24bit), fresh(60, 60, pf24bit);
  for (TBitmap* b : {&used, &fresh}) b->Canvas()->FillRect(TRect{0, 0, 60, 60});
  {
    TZVCanvas c(used.Canvas(), true, true);
    c.TranslateTransform(7, 3);
    c.RotateTransform(30);
    c.Graphics()->SetClipRect(0, 0, 10, 10);
    c.Pen()->SetLineJoin(2);
    c.Pen()->GdipPen()->SetLineCap(LineCapRound, LineCapRound);
    c.Pen()->SetTransparency(90);
    c.Brush()->SetTransparency(40);
    c.SetSmoothingMode(2);
    c.SetCompositing(CompositingModeSourceCopy, 0);
    c.MoveTo(33, 44);
    c.ResetState();
    draw(c);
  }
  {
    TZVCanvas c(fresh.Canvas(), true, true);
    draw(c);
  }
  for (Integer y = 0; y < 60; ++y)
    for (Integer x = 0; x < 60; ++x) ASSERT_EQ(used.GetPixelColor(x, y), fresh.GetPixelColor(x, y)) << x << "," << y;
  EXPECT_EQ(used.Canvas()->ViewportOrg(), (TPoint{0, 0}));
}

TEST(CanvasZV, PolygonIsOutlinedFirstRectangleFilledFirst) {
  TBitmap p(40, 40, pf24bit), r(40, 40, pf24bit);
  TZVCanvas cp(p.Canvas(), false, true), cr(r.Canvas(), false, true);
  for (TZVCanvas* c : {&cp, &cr}) {
    c->Pen()->SetColor(clRed);
    c->Pen()->SetWidth(6);
    c->Brush()->SetColor(clBlue);
  }
  TPoint sq[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  cp.Polygon(sq, 3);
  cr.Rectangle(10, 10, 31, 31);
  // Just inside the edge, within the inner half of the pen: the fill wins for the polygon.
  EXPECT_EQ(p.GetPixelColor(11, 20), clBlue);
  EXPECT_EQ(p.GetPixelColor(8, 20), clRed);
  EXPECT_EQ(r.GetPixelColor(11, 20), clRed);
}

TEST(CanvasZV, RoundRectCornerRules) {
  auto bounds = [](Integer corner) {
    TBitmap b(60, 60, pf24bit);
    TZVCanvas c(b.Canvas(), false, true);
    c.Brush()->SetColor(clBlack);
    c.Pen()->SetColor(clBlack);
    c.RoundRect(5, 5, 50, 45, corner, corner);
    return BoundsOfInk(b);
  };
  TRect r19 = bounds(19), r20 = bounds(20), r21 = bounds(21), big = bounds(500);
  EXPECT_EQ(r20, r19);  // the outer edges stay where they are
  EXPECT_EQ(r21, r19);
  EXPECT_NEAR(big.Left, 5, 1);
  EXPECT_NEAR(big.Right, 50, 1);
}

TEST(CanvasZV, TextMeasuringRules) {
  TZVEmptyCanvas c;
  c.GetFont()->SetName("Arial");
  c.GetFont()->SetHeight(-20);
  TSize space, dash, empty, s0, s90, s180;
  c.MeasureTextRotated(u" ", 0, space);
  c.MeasureTextRotated(u"-", 0, dash);
  c.MeasureTextRotated(u"", 0, empty);
  EXPECT_EQ(space, dash);
  EXPECT_EQ(empty, (TSize{0, 0}));
  c.MeasureTextRotated(u"Rotate me", 0, s0);
  c.MeasureTextRotated(u"Rotate me", 90, s90);
  c.MeasureTextRotated(u"Rotate me", 180, s180);
  EXPECT_EQ(s180, s0);
  EXPECT_EQ(s90, (TSize{s0.cy, s0.cx}));
  EXPECT_GT(s0.cx, s0.cy);
  EXPECT_EQ(c.TextWidth(u"Rotate me"), s0.cx);
}

TEST(CanvasZV, TextDrawnInABoxAndAtAnAngle) {
  TBitmap b(100, 100, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.GetFont()->SetName("Arial");
  c.GetFont()->SetHeight(-14);
  c.GetFont()->SetColor(clBlack);
  c.DrawTextRotated(u"Vertical", 50, 5, 90);
  TRect r = BoundsOfInk(b);
  EXPECT_GT(r.Bottom - r.Top, r.Right - r.Left);
  TBitmap box(100, 40, pf24bit);
  TZVCanvas cb(box.Canvas(), true, true);
  cb.GetFont()->SetHeight(-14);
  cb.DrawTextInRect(u"Clipped text that is long", TRect{10, 10, 40, 30}, 30);
  TRect rb = BoundsOfInk(box);
  EXPECT_GE(rb.Left, 10);
  EXPECT_LE(rb.Right, 42);
}

TEST(CanvasPens, PenFollowsThePlatformPenAndStyleChanges) {
  TBitmap b(4, 4, pf24bit);
  b.Canvas()->Pen()->SetStyle(psDash);
  b.Canvas()->Pen()->SetColor(clRed);
  b.Canvas()->Pen()->SetWidth(3);
  TZVPen p(b.Canvas()->Pen());
  EXPECT_EQ(p.GdipPen()->DashStyle(), DashStyleDash);
  EXPECT_EQ(p.Width(), 3.0f);
  EXPECT_EQ(p.GdipPen()->Color(), 0xFFFF0000u);
  p.SetStyle(psClear);
  EXPECT_EQ(p.GdipPen()->Color() >> 24, 0u);
  EXPECT_EQ(b.Canvas()->Pen()->Style(), psClear);
  p.SetTransparency(100);
  p.SetStyle(psSolid);
  EXPECT_EQ(p.GdipPen()->Color(), 0x64FF0000u);
  p.SetWidth(2.7f);
  EXPECT_EQ(b.Canvas()->Pen()->Width(), 2);
  TZVPen lone(nullptr);
  EXPECT_EQ(lone.Color(), 0xFFFFFF);
}

TEST(CanvasPens, BrushGradientsAndStyles) {
  struct { Integer dir; TZVDPoint s, e; } cases[] = {
      {0, {0, 0}, {0, 0}},   {1, {0, 0}, {21, 0}},  {2, {0, 0}, {0, 11}}, {3, {0, 0}, {10, 0}},
      {4, {0, 0}, {0, 5}},   {5, {0, 0}, {21, 11}}, {6, {21, 0}, {0, 11}}, {7, {0, 0}, {10, 5}},
      {8, {0, 5}, {10, 0}},  {9, {0, 0}, {0, 0}},
  };
  TZVBrush br(nullptr);
  for (auto& k : cases) {
    br.SetGradient(k.dir, 21, 11);
    EXPECT_EQ(br.GradientStart(), k.s) << k.dir;
    EXPECT_EQ(br.GradientEnd(), k.e) << k.dir;
  }
  // A clear brush with a gradient line still paints the gradient, from a transparent start.
  br.SetStyle(1);
  br.SetGradientColor(clBlue);
  br.SetGradientTransparency(255);
  br.SetGradient(1, 20, 20);
  ASSERT_NE(br.GdipBrush(), nullptr);
  EXPECT_EQ(br.GdipBrush()->Kind(), TGpBrush::bkLinear);
  EXPECT_EQ(br.GdipBrush()->Color() >> 24, 0u);
  br.SetGradient(0, 0, 0);
  br.SetStyle(6);
  EXPECT_EQ(br.GdipBrush()->Kind(), TGpBrush::bkHatch);
  EXPECT_EQ(br.GdipBrush()->HatchStyle(), HatchStyleCross);
  // Setting the colour keeps the platform brush's style.
  TBitmap b(2, 2, pf24bit);
  TZVBrush pb(b.Canvas()->Brush());
  pb.SetStyle(1);
  pb.SetColor(clRed);
  EXPECT_EQ(b.Canvas()->Brush()->Style(), bsClear);
}

TEST(CanvasShapes, DrawBoxShapeInsetsByHalfTheBorder) {
  auto draw = [](TColor border, Integer width, TColor fill2, Byte dir) {
    auto b = std::make_unique<TBitmap>(60, 60, pf24bit);
    TZVCanvas c(b->Canvas(), false, true);
    DrawBoxShape(&c, 10, 10, 30, 20, border, width, 1.0, clRed, fill2, dir, 1.0, 4, 0, false);
    return b;
  };
  auto none = draw(clNone, 5, clRed, 0);
  TRect r = BoundsOfInk(*none);
  EXPECT_NEAR(r.Left, 10, 1);
  EXPECT_NEAR(r.Top, 10, 1);
  EXPECT_NEAR(r.Right, 40, 1);
  EXPECT_NEAR(r.Bottom, 30, 1);
  auto framed = draw(clBlack, 5, clRed, 0);
  // Box (12, 12) to (37, 27), the pen centred on its edges.
  EXPECT_EQ(framed->GetPixelColor(12, 20), clBlack);
  EXPECT_EQ(framed->GetPixelColor(20, 20), clRed);
  TRect f = BoundsOfInk(*framed);
  EXPECT_NEAR(f.Left, 10, 1);
  EXPECT_NEAR(f.Right, 39, 1);
  // Equal fill colours give a plain fill whatever the direction; a second colour a gradient.
  auto plain = draw(clNone, 0, clRed, 1);
  EXPECT_EQ(plain->GetPixelColor(11, 15), clRed);
  EXPECT_EQ(plain->GetPixelColor(38, 15), clRed);
  // The gradient line runs in canvas coordinates from x = 0 to the box width, 30.
  auto grad = draw(clNone, 0, clBlue, 1);
  EXPECT_TRUE(ColorsNear(grad->GetPixelColor(29, 15), clBlue, 30));
  EXPECT_GT(grad->GetPixelColor(11, 15) & 0xFF, grad->GetPixelColor(29, 15) & 0xFF);
}

TEST(CanvasMetafile, PlaceableWmfHeaderAndPlayback) {
  auto m = FromBytes(SampleWmf());
  ASSERT_TRUE(m->HasImage());
  EXPECT_TRUE(m->IsWMF());
  EXPECT_FALSE(m->IsEMF());
  EXPECT_EQ(m->Header().Type, zvmtWmfPlaceable);
  EXPECT_EQ(m->GetWidth(), 100);
  EXPECT_EQ(m->GetHeight(), 50);
  EXPECT_EQ(m->Header().DpiX, 96.0f);
  TBitmap b(200, 100, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 200, 100);
  EXPECT_EQ(b.GetPixelColor(50, 50), clRed);
  EXPECT_EQ(b.GetPixelColor(150, 50), clWhite);
}

TEST(CanvasMetafile, EmfHeaderPlaybackAndEmfPlusKinds) {
  auto m = FromBytes(SampleEmf(false, false));
  ASSERT_TRUE(m->HasImage());
  EXPECT_TRUE(m->IsEMF());
  EXPECT_FALSE(m->IsWMF());
  EXPECT_EQ(m->GetWidth(), 100);
  EXPECT_EQ(m->GetHeight(), 50);
  EXPECT_NEAR(m->Header().DpiX, 96.0f, 0.01f);
  TBitmap b(100, 50, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(b.GetPixelColor(75, 25), clBlue);
  EXPECT_EQ(b.GetPixelColor(25, 25), clWhite);
  auto only = FromBytes(SampleEmf(true, false));
  EXPECT_EQ(only->Header().Type, zvmtEmfPlusOnly);
  EXPECT_FALSE(only->IsEMF());
  auto dual = FromBytes(SampleEmf(true, true));
  EXPECT_EQ(dual->Header().Type, zvmtEmfPlusDual);
  EXPECT_FALSE(dual->IsEMF());
  EXPECT_EQ(dual->Header().LogicalDpiX, 96);
}

TEST(CanvasMetafile, EmfClipRectLimitsTheDrawingAndEndsWithThePlayback) {
  auto m = FromBytes(SampleEmf(false, false, false, true));
  TBitmap b(100, 50, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(b.GetPixelColor(60, 10), clBlue);
  EXPECT_EQ(b.GetPixelColor(90, 10), clWhite);
  EXPECT_EQ(b.GetPixelColor(60, 40), clWhite);
  c.Brush()->SetColor(clRed);
  c.FillRect(TRect{0, 0, 101, 51});
  EXPECT_EQ(b.GetPixelColor(90, 40), clRed);
}

TEST(CanvasMetafile, EmfPathBracketFillsItsFigure) {
  auto m = FromBytes(SampleEmf(false, false, true));
  TBitmap b(100, 50, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(b.GetPixelColor(10, 10), clBlue);
  EXPECT_EQ(b.GetPixelColor(40, 40), clWhite);  // beyond the diagonal
  EXPECT_EQ(b.GetPixelColor(75, 25), clWhite);
}

TEST(CanvasMetafile, DamagedDataGivesAnEmptyMetafile) {
  std::vector<std::vector<Byte>> bad;
  bad.push_back({});
  bad.push_back({1, 2, 3});
  auto w = SampleWmf();
  w.resize(30);  // header cut
  bad.push_back(w);
  auto e = SampleEmf(false, false);
  e[4] = 0xFF;  // header size beyond the data
  bad.push_back(e);
  for (auto& d : bad) {
    auto m = FromBytes(d);
    EXPECT_FALSE(m->HasImage());
    EXPECT_EQ(m->GetWidth(), 0);
    EXPECT_FALSE(m->IsWMF() || m->IsEMF());
    TBitmap b(10, 10, pf24bit);
    TZVCanvas c(b.Canvas(), true, true);
    c.DrawMetafile(m.get(), 0, 0, 10, 10);
    EXPECT_EQ(BoundsOfInk(b).Right, -1);
  }
  // Records that claim more than is there stop the playback without harm.
  auto t = SampleWmf();
  t[22 + 18] = 0xFF;  // the first record's length
  t[22 + 19] = 0x7F;
  auto m = FromBytes(t);
  TBitmap b(10, 10, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 10, 10);
  EXPECT_EQ(BoundsOfInk(b).Right, -1);
  EXPECT_FALSE(TZVMetafile::CreateFromFile("/nonexistent/file.wmf")->HasImage());
}

TEST(CanvasMetafile, MutatedFilesPlayWithoutHarm) {
  // Every byte of the fixtures replaced in turn by a few telling values.
  std::vector<std::vector<Byte>> samples = {SampleWmf(), SampleEmf(false, false), SampleEmf(false, false, true)};
  TBitmap b(40, 20, pf24bit);
  TZVCanvas c(b.Canvas(), true, true);
  for (auto& base : samples)
    for (size_t i = 0; i < base.size(); ++i)
      for (Byte v : {Byte(0x00), Byte(0x7F), Byte(0xFF)}) {
        auto d = base;
        d[i] = v;
        auto m = FromBytes(d);
        c.DrawMetafile(m.get(), 0, 0, 40, 20);
      }
  SUCCEED();
}

TEST(CanvasMetafile, BitmapRecordsDrawTheirPicture) {
  // An EMF with one StretchDIBits of a 2 x 1 24-bit picture (green, red) over the whole frame.
  TBuf b;
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(1).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  size_t rec = b.B.size();
  b.W32(81).W32(0).W32(0).W32(0).W32(99).W32(49);                  // type, size, bounds
  b.W32(0).W32(0).W32(0).W32(0).W32(2).W32(1);                      // dest x, y; src x, y, w, h
  b.W32(80).W32(40).W32(120).W32(8).W32(0).W32(0x00CC0020).W32(100).W32(50);
  b.W32(40).W32(2).W32(1).W16(1).W16(24).W32(0).W32(8).W32(0).W32(0).W32(0).W32(0);  // header
  b.B.insert(b.B.end(), {0, 255, 0, 0, 0, 255, 0, 0});             // green, red, padding
  b.Put32(rec + 4, uint32_t(b.B.size() - rec));
  b.W32(14).W32(20).W32(0).W32(16).W32(20);
  b.Put32(48, uint32_t(b.B.size()));
  auto m = FromBytes(b.B);
  ASSERT_TRUE(m->IsEMF());
  TBitmap t(100, 50, pf24bit);
  TZVCanvas c(t.Canvas(), false, true);
  c.SetInterpolationMode(6);  // nearest neighbour: the canvas's code is the platform's plus one
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(t.GetPixelColor(20, 25), clLime);
  EXPECT_EQ(t.GetPixelColor(80, 25), clRed);
}

TEST(CanvasZV, AntialiasedArcRunsLikeThePlainOne) {
  struct { Integer x3, y3, x4, y4; } cases[] = {
      {40, 20, 20, 0},   // right to top: the upper-right quarter
      {20, 0, 40, 20},   // top to right the long way round
      {0, 20, 40, 20},   // left to right through the bottom
  };
  for (auto& k : cases) {
    TBitmap plain(45, 45, pf24bit), smooth(45, 45, pf24bit);
    {
      TNoGdiPlus off;
      TZVCanvas c(plain.Canvas(), false, true);
      c.Arc(0, 0, 41, 41, k.x3, k.y3, k.x4, k.y4);
    }
    TZVCanvas c(smooth.Canvas(), false, true);
    c.Pen()->SetColor(clBlack);
    // The antialiased box is one pixel larger than the corners say (X2 - X1 + 1).
    c.Arc(0, 0, 39, 39, k.x3, k.y3, k.x4, k.y4);
    TRect a = BoundsOfInk(plain), b = BoundsOfInk(smooth);
    EXPECT_NEAR(a.Left, b.Left, 2) << k.x3;
    EXPECT_NEAR(a.Top, b.Top, 2) << k.x3;
    EXPECT_NEAR(a.Right, b.Right, 2) << k.x3;
    EXPECT_NEAR(a.Bottom, b.Bottom, 2) << k.x3;
  }
}

TEST(CanvasZV, WidePenEllipseBoxIsAdjusted) {
  // A box narrower than the pen: the right edge moves to x1 + h, then the left edge back by h
  // (h = half the pen width), so the outline is centred on x 7..12 instead of 10..11.
  TBitmap b(30, 40, pf24bit);
  TZVCanvas c(b.Canvas(), false, true);
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetWidth(6);
  c.Brush()->SetStyle(1);
  c.Ellipse(10, 10, 12, 30);
  TRect r = BoundsOfInk(b);
  EXPECT_NEAR(r.Left, 4, 1);
  EXPECT_NEAR(r.Right, 16, 1);
  // A pen of width 1 keeps the box as given.
  TBitmap t(30, 40, pf24bit);
  TZVCanvas ct(t.Canvas(), false, true);
  ct.Brush()->SetStyle(1);
  ct.Ellipse(5, 5, 25, 25);
  TRect rt = BoundsOfInk(t);
  EXPECT_NEAR(rt.Left, 5, 1);
  EXPECT_NEAR(rt.Right, 24, 1);
}

namespace {

// An EMF of 100 x 50 pixels with one StretchDIBits record of a 2 x 1 picture whose header is
// Header (40 bytes or more) followed by Table and the Bits.
std::vector<Byte> EmfWithDib(const std::vector<Byte>& Header, const std::vector<Byte>& Table,
                             const std::vector<Byte>& Bits) {
  TBuf b;
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(1).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  size_t rec = b.B.size();
  uint32_t bmi = uint32_t(Header.size() + Table.size());
  b.W32(81).W32(0).W32(0).W32(0).W32(99).W32(49);
  b.W32(0).W32(0).W32(0).W32(0).W32(2).W32(1);
  b.W32(80).W32(bmi).W32(80 + bmi).W32(uint32_t(Bits.size())).W32(0).W32(0x00CC0020).W32(100).W32(50);
  b.B.insert(b.B.end(), Header.begin(), Header.end());
  b.B.insert(b.B.end(), Table.begin(), Table.end());
  b.B.insert(b.B.end(), Bits.begin(), Bits.end());
  b.Put32(rec + 4, uint32_t(b.B.size() - rec));
  b.W32(14).W32(20).W32(0).W32(16).W32(20);
  b.Put32(48, uint32_t(b.B.size()));
  return b.B;
}

std::vector<Byte> DibHeader(int Bits, int Compression) {
  TBuf h;
  h.W32(40).W32(2).W32(1).W16(1).W16(Bits).W32(Compression).W32(0).W32(0).W32(0).W32(0).W32(0);
  return h.B;
}

}  // namespace

TEST(CanvasMetafile, PictureRecordsWithBitFieldsNeedSixteenOrThirtyTwoBits) {
  // An 8-bit picture that claims bit-field masks has no colour table to look its pixels up in:
  // it is left out, never read past its table.
  TBitmap t(100, 50, pf24bit);
  TZVCanvas c(t.Canvas(), false, true);
  for (int bits : {1, 4, 8}) {
    auto m = FromBytes(EmfWithDib(DibHeader(bits, 3), {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, {0xFF, 0xFF, 0, 0}));
    ASSERT_TRUE(m->IsEMF());
    c.DrawMetafile(m.get(), 0, 0, 100, 50);
    EXPECT_EQ(BoundsOfInk(t).Right, -1) << bits;
  }
  // A 16-bit picture with 5-6-5 masks is drawn: red, then blue.
  auto m = FromBytes(EmfWithDib(DibHeader(16, 3), {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                                {0x00, 0xF8, 0x1F, 0x00}));
  c.SetInterpolationMode(6);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(t.GetPixelColor(20, 25), clRed);
  EXPECT_EQ(t.GetPixelColor(80, 25), clBlue);
}

TEST(CanvasMetafile, ExtremeEmfFramesGiveSizesWithoutOverflow) {
  struct {
    int32_t Left, Right, DeviceCx, MillimetresCx;
  } cases[] = {
      {INT32_MIN, INT32_MAX, 1920, 508},  // a span beyond 32 bits
      {0, INT32_MAX, INT32_MAX, 1},       // a resolution far beyond any screen
      {0, 2646, -1920, 508},              // a negative device size falls back to 96 dpi
  };
  for (auto& k : cases) {
    auto e = SampleEmf(false, false);
    TBuf f;
    f.B = e;
    f.Put32(24, uint32_t(k.Left));
    f.Put32(32, uint32_t(k.Right));
    f.Put32(72, uint32_t(k.DeviceCx));
    f.Put32(80, uint32_t(k.MillimetresCx));
    auto m = FromBytes(f.B);
    ASSERT_TRUE(m->IsEMF());
    EXPECT_GE(m->GetWidth(), 0) << k.Left;
    TBitmap b(20, 10, pf24bit);
    TZVCanvas c(b.Canvas(), true, true);
    c.DrawMetafile(m.get(), 0, 0, 20, 10);
  }
  auto m = FromBytes([] {
    TBuf f;
    f.B = SampleEmf(false, false);
    f.Put32(72, uint32_t(-1920));
    return f.B;
  }());
  EXPECT_EQ(m->GetWidth(), 100);
}

TEST(CanvasMetafile, ArcsEndOnTheRaysOfAWideBox) {
  // Arc(0, 0, 100, 50) counter-clockwise from the ray through (100, 50) to the ray through
  // (100, 25): the start ray meets the ellipse near (85.4, 42.7), so the arc runs from there
  // up to (100, 25) on the right-hand side.
  TBuf b;
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(1).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  b.W32(45).W32(40).W32(0).W32(0).W32(100).W32(50).W32(100).W32(50).W32(100).W32(25);
  b.W32(14).W32(20).W32(0).W32(16).W32(20);
  b.Put32(48, uint32_t(b.B.size()));
  auto m = FromBytes(b.B);
  ASSERT_TRUE(m->IsEMF());
  TBitmap t(100, 50, pf24bit);
  TZVCanvas c(t.Canvas(), false, true);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  TRect r = BoundsOfInk(t);
  EXPECT_NEAR(r.Left, 85, 2);
  EXPECT_NEAR(r.Bottom, 43, 2);
  EXPECT_GE(r.Right, 99);
}

TEST(CanvasMetafile, TextUnderAStretchedMappingIsDrawnAsOutlines) {
  // A window extent of 0.005 by -32767 units stretches text thousands of times vertically while
  // squeezing it horizontally; such glyphs must not go through the painter's glyph cache.
  TBuf b;
  b.W32(0x9AC6CDD7).W16(0).W16(0).W16(0).W16(100).W16(50).W16(96).W32(0).W16(0);
  size_t h = b.B.size();
  b.W16(1).W16(9).W16(0x0300).W32(0).W16(0).W32(0).W16(0);
  b.W32(5).W16(0x020C).W16(13).W16(-32768);                           // SetWindowExt
  b.W32(7).W16(0x0410).W16(32767).W16(12).W16(-32768).W16(32767);     // ScaleWindowExt
  // TextOut of 26 bytes (controls, letters and zeros, as found by fuzzing) at (-32768, 3).
  b.W32(24).W16(0x0521);
  for (int w : {26, 27581, 5, 42, 6, 9770, -17092, 0, 0, 0, -7869, 0, 0, 32767, 3, -32768, -32768, -32768, 32767,
                32767, 0})
    b.W16(w);
  b.W32(3).W16(0);
  b.Put32(h + 6, uint32_t((b.B.size() - h) / 2));
  auto m = FromBytes(b.B);
  ASSERT_TRUE(m->IsWMF());
  TBitmap t(30, 20, pf24bit);
  TZVCanvas c(t.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 30, 20);
  SUCCEED();
}

TEST(CanvasMetafile, PictureOfImpossibleHeightIsLeftOut) {
  // The most negative 32-bit height (top-down, but not negatable) is refused like any other
  // height beyond the limit.
  TBuf h;
  h.W32(40).W32(2).W32(INT32_MIN).W16(1).W16(24).W32(0).W32(0).W32(0).W32(0).W32(0).W32(0);
  auto m = FromBytes(EmfWithDib(h.B, {}, {0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(m->IsEMF());
  TBitmap t(100, 50, pf24bit);
  TZVCanvas c(t.Canvas(), false, true);
  c.DrawMetafile(m.get(), 0, 0, 100, 50);
  EXPECT_EQ(BoundsOfInk(t).Right, -1);
}

TEST(CanvasMetafile, ClipsUnderAWildWorldTransformStayHarmless) {
  // A world transform of arbitrary floats, two clip rectangles with extreme corners and a
  // rectangle (found by fuzzing): the clip polygons reach the painter with enormous corners.
  TBuf b;
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(1).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  b.W32(35).W32(32);
  for (int64_t v : {1423412841, -150470231, -2147483645, 2147483647, 862823337, 64}) b.W32(v);
  b.W32(30).W32(24).W32(-2147483648LL).W32(0).W32(-2015600528).W32(-1861895555);
  b.W32(30).W32(24).W32(-1889755652).W32(0).W32(0).W32(-1);
  b.W32(43).W32(24).W32(0).W32(-2147483631).W32(0).W32(20);
  b.W32(14).W32(20).W32(0).W32(16).W32(20);
  b.Put32(48, uint32_t(b.B.size()));
  auto m = FromBytes(b.B);
  ASSERT_TRUE(m->IsEMF());
  TBitmap t(30, 20, pf24bit);
  TZVCanvas c(t.Canvas(), true, true);
  c.DrawMetafile(m.get(), 0, 0, 30, 20);
  SUCCEED();
}

}  // namespace zvt_canvas_zvcanvas_test
