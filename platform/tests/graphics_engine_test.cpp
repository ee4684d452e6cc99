// The graphics engine: installed in every program that links it, and without one the calls that
// need it raise a clear reason while the plain raster calls go on working.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GdiPlus.h"
#include "Graphics.h"
#include "GraphicsEngine.h"
#include "RichText.h"

namespace {

// Takes the engine away for one test, as in a program that does not link it.
class GraphicsWithoutEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = InstalledGraphicsEngine();
    InstallGraphicsEngine(nullptr);
  }
  void TearDown() override { InstallGraphicsEngine(FSaved); }

 private:
  TGraphicsEngine* FSaved = nullptr;
};

// Runs F and gives the message of the EGraphicsEngine it raises (empty when it raises none).
template <class F>
std::string EngineFailure(F&& f) {
  try {
    f();
  } catch (const EGraphicsEngine& e) {
    return e.Message();
  }
  return {};
}

TEST(GraphicsEngine, ProgramsThatLinkTheEngineHaveItInstalledBeforeMain) {
  EXPECT_NE(InstalledGraphicsEngine(), nullptr);
}

TEST_F(GraphicsWithoutEngine, CallsThatNeedTheEngineRaiseAndSayWhat) {
  TBitmap b(20, 20, pf24bit);
  TCanvas* c = b.Canvas();
  TBitmap alpha(4, 4, pf32bit);
  alpha.SetAlphaFormat(afDefined);
  TGpGraphics g(c);
  TRichTextDocument doc;
  const struct {
    const char* What;
    std::function<void()> Call;
  } cases[] = {
      {"Drawing text", [&] { c->TextOut(1, 1, std::string("Ab")); }},
      {"Measuring text", [&] { c->TextExtent(std::u16string(u"Ab")); }},
      {"Measuring a font", [&] { c->GetTextMetrics(); }},
      {"Drawing text", [&] {
         TRect r{0, 0, 20, 20};
         c->DrawText(std::u16string(u"Ab"), r, DT_LEFT);
       }},
      {"Resolving a font", [&] { ResolvedFontFamily(*c->Font()); }},
      {"Drawing a bitmap with alpha or opacity", [&] { c->Draw(0, 0, &alpha); }},
      {"Antialiased drawing", [&] { g.FillEllipse(TGpBrush::Solid(GpARGB(255, 0, 0, 255)), 2, 2, 8, 8); }},
      {"Drawing text", [&] {
         g.DrawString(u"Ab", *c->Font(), TGpRectF{0, 0, 20, 20}, TGpStringFormat::GenericTypographic(),
                      TGpBrush::Solid(GpARGB(0, 0, 0, 255)));
       }},
      {"Laying out formatted text", [&] { TRichTextLayout layout(doc, 100); }},
      {"Starting the graphics toolkit", [&] { EnsureGraphicsApplication(); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    const std::string message = EngineFailure(k.Call);
    EXPECT_EQ(message.rfind(k.What, 0), 0u) << message;
    EXPECT_NE(message.find("platform_graphics_qt"), std::string::npos) << message;
  }
  // Nothing was drawn by the failed calls.
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x) ASSERT_EQ(b.GetPixelColor(x, y), clWhite);
  EXPECT_EQ(RasterPoolJobs(), 0u);
}

TEST_F(GraphicsWithoutEngine, PlainShapesFillsAndBlitsNeedNoEngine) {
  TBitmap b(20, 20, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  c->FillRect(TRect{0, 0, 10, 10});
  c->Pen()->SetColor(clBlue);
  c->MoveTo(0, 15);
  c->LineTo(20, 15);
  TBitmap src(4, 4, pf24bit);
  src.Canvas()->Brush()->SetColor(clLime);
  src.Canvas()->FillRect(TRect{0, 0, 4, 4});
  c->Draw(12, 2, &src);
  c->StretchDraw(TRect{12, 8, 20, 12}, &src);
  c->GradientFill(TRect{0, 17, 20, 20}, clBlack, clWhite, false);
  TGpGraphics g(c);
  g.RotateTransform(90);
  g.SetClipRect(0, 0, 5, 5);
  EXPECT_EQ(b.GetPixelColor(5, 5), clRed);
  EXPECT_EQ(b.GetPixelColor(10, 5), clWhite);
  EXPECT_EQ(b.GetPixelColor(7, 15), clBlue);
  EXPECT_EQ(b.GetPixelColor(13, 3), clLime);
  EXPECT_EQ(b.GetPixelColor(19, 11), clLime);
  EXPECT_EQ(b.GetPixelColor(0, 18), clBlack);
}

}  // namespace
