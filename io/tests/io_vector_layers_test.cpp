// Shape, line, polyline and angle layers in the peers' hands: their SVG passes a strict XML
// parser and renders in rsvg-convert where our own drawing puts ink; a PDF page of every kind
// passes qpdf and renders in poppler close to our raster. Each test skips when its peer is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../../codecs/tests/pdf_test_support.h"
#include "../../layers/tests/layer_view_fake.h"
#include "Classes.h"
#include "io_test_support.h"
#include "radudizproc_hooks.h"
#include "zvlayerdraw.h"
#include "zvsvg.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace iotest;

namespace {

class TLayersView : public TTestView, public TFakeLayerView {
 public:
  explicit TLayersView(TComponent* Owner) : TTestView(Owner) {}
  void Update() override { TTestView::Update(); }
  void ImageChange(Integer Kind) override { TTestView::ImageChange(Kind); }
};

struct TInk {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  void Add(int X, int Y) {
    Left = std::min(Left, X), Top = std::min(Top, Y), Right = std::max(Right, X), Bottom = std::max(Bottom, Y);
  }
  bool Empty() const { return Right < 0; }
};

bool Dark(const Byte* P) { return P[0] < 192 || P[1] < 192 || P[2] < 192; }

TInk InkOf(const pdftest::TPage& Page, int X0 = 0, int Y0 = 0, int X1 = -1, int Y1 = -1) {
  if (X1 < 0) X1 = Page.W, Y1 = Page.H;
  TInk ink;
  for (int y = std::max(0, Y0); y < std::min(Y1, Page.H); ++y)
    for (int x = std::max(0, X0); x < std::min(X1, Page.W); ++x)
      if (Dark(Page.At(x, y))) ink.Add(x, y);
  return ink;
}

// Our own drawing of the layer, placed at its position less (OriginX, OriginY).
TInk OwnInk(TZVLayer* L, int OriginX, int OriginY) {
  std::unique_ptr<TZVBitmap> b;
  L->CopyToBitmap(b, 0, 0, true, false);
  TInk ink;
  for (Integer y = 0; y < b->GetHeight(); ++y)
    for (Integer x = 0; x < b->GetWidth(); ++x) {
      TRGB c;
      b->GetPixel24(x, y, c);
      const Byte a = b->HasAlphaChannel() ? b->GetAlpha(x, y) : 255;
      // The pixel as it shows over white.
      const Byte px[3] = {Byte(255 - (255 - c.r) * a / 255), Byte(255 - (255 - c.g) * a / 255),
                          Byte(255 - (255 - c.b) * a / 255)};
      if (Dark(px)) ink.Add(L->PosX() - OriginX + x, L->PosY() - OriginY + y);
    }
  return ink;
}

bool Have(const char* Tool) { return pdftest::Has(Tool); }

pdftest::TPage PngToPage(const std::string& Png) {
  const std::string ppm = Png + ".ppm";
  const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')\" '" +
                          Png + "' '" + ppm + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  pdftest::TPage p = pdftest::ReadPPM(ppm);
  std::remove(ppm.c_str());
  return p;
}

// One layer of each kind, set apart so that their inks do not meet.
void AddEveryKind(TFakeLayerView& V) {
  auto* shape = V.Add<TZVShapeLayer>();
  shape->SetShape(zvshTriangle);
  shape->SetRect(TRect{10, 10, 110, 70});
  auto* line = V.Add<TZVLineLayer>();
  line->SetLineEndShape(zvleArrow);
  line->SetLineStartShape(zvleDiamond);
  line->SetBorderWidth(3);
  line->SetPosXD(140);
  line->SetPosYD(20);
  auto* poly = V.Add<TZVPolylineLayer>();
  poly->SetPointsD({{20, 110}, {90, 100}, {60, 170}, {25, 150}}, zvpbBitmap, 4);
  poly->SetPolylineClosed(true);
  poly->SetFillColor(0x00FF00);
  poly->SetBorderWidth(2);
  poly->UpdateBounds();
  auto* angle = V.Add<TZVAngleLayer>();
  angle->SetLabelText("");  // the label's glyphs differ between renderers; the arms do not
  angle->SetBorderWidth(2);
  angle->SetPosXD(150);
  angle->SetPosYD(100);
  angle->UpdateBounds();
}

}  // namespace

TEST(VectorLayersInterop, SVGOfEveryKindParsesAndRendersWhereWeDraw) {
  InstallProcessingHooks();
  const bool python = std::system("/usr/bin/python3 -c 'import xml.etree.ElementTree, PIL' >/dev/null 2>&1") == 0;
  if (!python) GTEST_SKIP() << "python3 with PIL is not installed";
  TTempFolder dir;
  TFakeLayerView all;
  AddEveryKind(all);
  for (auto& owned : all.Layers) {
    TZVLayer* layer = owned.get();
    SCOPED_TRACE(layer->KindName());
    // The layer alone in a view, so that the document's view box is the layer's box.
    TFakeLayerView one;
    std::unique_ptr<TZVLayer> copy = CreateLayerOfKind(layer->Kind(), &one);
    copy->Assign(layer);
    TZVLayer* l = one.Add(std::move(copy));
    const std::string svg = dir.Path("layer.svg");
    TZVProgressRecord progress;
    WriteSVGDocument(svg, nullptr, &one, nullptr, 8, progress);
    // Python's parser refuses anything that is not well-formed XML.
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])\" '" + svg +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    if (!Have("rsvg-convert")) {
      GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    }
    const std::string png = dir.Path("layer.png");
    ASSERT_EQ(std::system(("rsvg-convert -b white -o '" + png + "' '" + svg + "'").c_str()), 0);
    const pdftest::TPage page = PngToPage(png);
    Integer x, y, w, h;
    one.GetLayersRect(false, false, x, y, w, h);
    const TInk theirs = InkOf(page), ours = OwnInk(l, x, y);
    ASSERT_FALSE(theirs.Empty());
    ASSERT_FALSE(ours.Empty());
    EXPECT_NEAR(theirs.Left, ours.Left, 2);
    EXPECT_NEAR(theirs.Top, ours.Top, 2);
    EXPECT_NEAR(theirs.Right, ours.Right, 2);
    EXPECT_NEAR(theirs.Bottom, ours.Bottom, 2);
  }
}

TEST(VectorLayersInterop, PDFPageOfEveryKindChecksAndRendersCloseToOurRaster) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  InstallProcessingHooks();
  TTempFolder dir;
  TLayersView view(nullptr);
  auto* base = view.Add<TZVImageLayer>();
  base->Bitmap()->AllocateFilled(240, 190, clWhite, 255);
  AddEveryKind(view);
  Integer x, y, w, h;
  view.GetLayersRect(false, false, x, y, w, h);
  view.Params.PDF_PaperWidth = w;
  view.Params.PDF_PaperHeight = h;
  view.Params.PDF_PaperMargin = 0;
  TRadudizIO io(nullptr);
  io.SetAttachedRadudiz(&view);
  io.GetParams()->PDF_PaperWidth = w;
  io.GetParams()->PDF_PaperHeight = h;
  io.SaveToFile(dir.WPath("kinds.pdf"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const pdftest::TPage page = pdftest::CheckAndRender(dir.Path("kinds.pdf"), "every kind");
  ASSERT_EQ(page.W, w);
  ASSERT_EQ(page.H, h);
  for (size_t i = 1; i < view.Layers.size(); ++i) {
    TZVLayer* l = view.Layers[i].get();
    SCOPED_TRACE(l->KindName());
    const TInk ours = OwnInk(l, x, y);
    // Poppler's ink within the layer's box and a few pixels around it.
    const TInk theirs = InkOf(page, l->PosX() - x - 4, l->PosY() - y - 4, l->PosX() - x + l->Width() + 4,
                              l->PosY() - y + l->Height() + 4);
    ASSERT_FALSE(theirs.Empty());
    EXPECT_NEAR(theirs.Left, ours.Left, 3);
    EXPECT_NEAR(theirs.Top, ours.Top, 3);
    EXPECT_NEAR(theirs.Right, ours.Right, 3);
    EXPECT_NEAR(theirs.Bottom, ours.Bottom, 3);
  }
}
