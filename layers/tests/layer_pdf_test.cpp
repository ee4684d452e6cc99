// The vector layers on a PDF page: what each kind asks of the page, placed by the layers' union.
#include <gtest/gtest.h>

#include <cstdio>
#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvxLayers.h"

namespace zvt_layer_pdf_test {

namespace {

const std::string kNone = std::to_string(clZVNone);

}  // namespace

// A view whose layers fit a 200 x 100 page at scale 2: a 100 x 50 base layer at (0, 0).
struct PdfLayers : ::testing::Test {
  TFakeLayerView View;
  TFakePDFBuilder Page;
  void SetUp() override {
    InstallProcessingHooks();  // a shape whose outline fails is drawn anti-aliased, through the resampling kernel
    View.Params.PDF_PaperWidth = 200;
    View.Params.PDF_PaperHeight = 100;
    View.Params.PDF_PaperMargin = 0;
    View.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(100, 50, clWhite, 255);
  }
  template <class T>
  T* Boxed(double X, double Y, double W, double H) {
    T* l = View.Add<T>();
    l->SetPosX(X), l->SetPosY(Y), l->SetWidth(W), l->SetHeight(H);
    return l;
  }
};

namespace {

TEST_F(PdfLayers, ShapesDrawTheirOutlineOrTheirPicture) {
  auto* shape = Boxed<TZVShapeLayer>(10, 20, 40, 30);
  shape->SetShape(zvshRectangle);
  shape->SetRotate(30);
  shape->SetBorderColor(clBlack);
  shape->SetBorderWidth(3);
  shape->SetFillColor(clZVNone);
  shape->SetOpacity(0.5);
  EXPECT_TRUE(shape->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 1u);
  EXPECT_EQ(Page.Calls[0], "shape 4 -30 20 40 100 100 border 0 6 0.5 open " + kNone + " 0.5");
  shape->SetFillColor(clRed);
  Page.ShapeFails = true;  // an outline that cannot be made: the layer's picture instead
  EXPECT_TRUE(shape->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 3u);
  EXPECT_EQ(Page.Calls[1], "shape 4 -30 20 40 100 100 border 0 6 0.5 filled 255 0.5");
  EXPECT_EQ(Page.Calls[2].substr(0, 12), "80 60 20 40 ");
}

TEST_F(PdfLayers, TextDrawsItsBoxThenTheWrappedText) {
  auto* text = Boxed<TZVTextLayer>(10, 20, 40, 30);
  text->SetText("two words");
  text->Font()->SetPixelsPerInch(96);
  text->Font()->SetSize(12);
  text->SetBorderColor(clBlack);
  text->SetBorderWidth(2);
  text->SetFillColor(clZVNone);
  EXPECT_TRUE(text->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 2u);
  const std::string box = "shape " + std::to_string(text->BorderShape()) + " 0 20 40 100 100 border 0 4 1 open ";
  EXPECT_EQ(Page.Calls[0].substr(0, box.size()), box);
  // The border takes a = 2 * 2 page points: the text box starts 2a inside and ends a inside.
  EXPECT_EQ(Page.Calls[1], "wrapped two words 36 56 92 92 32 0 1");
  Page.Calls.clear();
  text->SetBorderColor(clZVNone);  // neither border nor fill: text only, from the box's corner
  EXPECT_TRUE(text->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 1u);
  EXPECT_EQ(Page.Calls[0], "wrapped two words 20 40 100 100 32 0 1");
  // A ruler writes its measured area instead of its text.
  Page.Calls.clear();
  text->SetIsRuler(true);
  EXPECT_TRUE(text->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 1u);
  EXPECT_EQ(Page.Calls[0].find("wrapped two words"), std::string::npos) << Page.Calls[0];
  EXPECT_NE(Page.Calls[0].find("\xC2\xB2"), std::string::npos);
}

TEST_F(PdfLayers, PolylinesAreFittedIntoTheirBox) {
  auto* poly = Boxed<TZVPolylineLayer>(10, 20, 40, 30);
  poly->SetAutoSize(false);
  poly->SetPointsD({{10, 20}, {50, 20}, {30, 50}}, zvpbBitmap, 3);
  poly->SetPosX(10), poly->SetPosY(20), poly->SetWidth(40), poly->SetHeight(30);
  poly->SetBorderWidth(2);
  poly->SetFillColor(clRed);
  poly->SetOpacity(0.5);
  EXPECT_TRUE(poly->DrawToPDF(&Page));
  poly->SetPolylineClosed(true);
  EXPECT_TRUE(poly->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 2u);
  // The box inset by the line width: (10 + 1, 20 + 1) .. (50 - 2, 50 - 2) at scale 2.
  EXPECT_EQ(Page.Calls[0], "polygon 22,42 96,42 59,96 border 0 4 0.5 cap 0 open 255 0.5");
  EXPECT_EQ(Page.Calls[1], "polygon 22,42 96,42 59,96 border 0 4 0.5 cap 0 filled 255 0.5");
}

TEST_F(PdfLayers, AnglesDrawTheirTwoArmsFromTheVertex) {
  TFakeLayerView view;  // the angle alone: its 100 x 100 box on a 200 x 100 page at scale 1
  view.Params.PDF_PaperWidth = 200;
  view.Params.PDF_PaperHeight = 100;
  auto* angle = view.Add<TZVAngleLayer>();
  angle->SetBorderWidth(3);
  // Without a label the layer is its own box.
  angle->SetLabelText("");
  angle->UpdateBounds();
  EXPECT_TRUE(angle->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 2u);
  // The layer box holds the stroke around the own box: the arms run from the vertex up and to
  // the right, a whole box side long.
  int vx, vy, ex, ey, fx, fy;
  ASSERT_EQ(std::sscanf(Page.Calls[0].c_str(), "polygon %d,%d %d,%d", &vx, &vy, &ex, &ey), 4);
  ASSERT_EQ(std::sscanf(Page.Calls[1].c_str(), "polygon %d,%d %d,%d", &vx, &vy, &fx, &fy), 4);
  EXPECT_EQ(ex, vx);
  EXPECT_EQ(fy, vy);
  EXPECT_NEAR(vy - ey, 94, 1);
  EXPECT_NEAR(fx - vx, 94, 1);
  EXPECT_NE(Page.Calls[0].find(" cap 0 open " + kNone + " 1"), std::string::npos);
  // With its label the text follows the arms, in the template.
  angle->SetLabelText("%s deg");
  Page.Calls.clear();
  EXPECT_TRUE(angle->DrawToPDF(&Page));
  ASSERT_EQ(Page.Calls.size(), 3u);
  EXPECT_EQ(Page.Calls[2].rfind("text 270 deg ", 0), 0u) << Page.Calls[2];
  angle->ClearPoints();
  EXPECT_FALSE(angle->DrawToPDF(&Page));
}

TEST_F(PdfLayers, LayersWithoutViewOrPageDrawNothing) {
  TZVShapeLayer shape(nullptr);
  TZVTextLayer text(nullptr);
  TZVPolylineLayer poly(nullptr);
  TZVAngleLayer angle(nullptr);
  TObject notAPage;
  for (TZVLayer* l : std::initializer_list<TZVLayer*>{&shape, &text, &poly, &angle}) EXPECT_FALSE(l->DrawToPDF(&Page));
  for (TZVLayer* l : {static_cast<TZVLayer*>(Boxed<TZVShapeLayer>(0, 0, 5, 5)),
                      static_cast<TZVLayer*>(Boxed<TZVTextLayer>(0, 0, 5, 5))})
    EXPECT_FALSE(l->DrawToPDF(&notAPage));
  EXPECT_TRUE(Page.Calls.empty());
}

}  // namespace

}  // namespace zvt_layer_pdf_test
