// Merging two layers into one bitmap, against values worked out by hand from the merge rules:
// geometry and cropping, opacity, transparency, visibility, alpha planes, masks and blend
// operations; the user's layers coming out unchanged; and the same merge made row by row.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_merge_test {

namespace {

constexpr TColor kGreen = 0x00FF00;  // the background colour of the cases
const TRGB kBg{0, 255, 0};

TRGB Rgb(Byte R, Byte G, Byte B) { return TRGB{B, G, R}; }

std::unique_ptr<TZVImageLayer> Solid(Integer W, Integer H, TRGB Color, Integer X = 0, Integer Y = 0) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, Color);
  auto l = std::make_unique<TZVImageLayer>(nullptr, b.release(), true);
  l->SetPosX(X);
  l->SetPosY(Y);
  return l;
}

struct Px {
  Integer X, Y;
  TRGB C;
  Byte A;
};

void ExpectPixels(TZVBitmap& D, std::initializer_list<Px> Cases) {
  for (const Px& p : Cases) {
    SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
    TRGB c;
    D.GetPixel24(p.X, p.Y, c);
    EXPECT_EQ(c.r, p.C.r);
    EXPECT_EQ(c.g, p.C.g);
    EXPECT_EQ(c.b, p.C.b);
    EXPECT_EQ(D.HasAlphaChannel() ? D.GetAlpha(p.X, p.Y) : 255, p.A);
  }
}

TEST(LayerMerge, ResultCoversBothLayersOrOnlyTheBottom) {
  auto bottom = Solid(4, 4, Rgb(255, 0, 0));
  auto top = Solid(4, 4, Rgb(0, 0, 255), 2, 2);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 6);
  ASSERT_EQ(d.GetHeight(), 6);
  EXPECT_EQ(d.GetPixelFormat(), zv24RGB);
  ExpectPixels(d, {{0, 0, Rgb(255, 0, 0), 255},
                   {3, 3, Rgb(0, 0, 255), 255},
                   {5, 5, Rgb(0, 0, 255), 255},
                   {5, 0, kBg, 0},
                   {0, 5, kBg, 0}});

  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, true);
  ASSERT_EQ(d.GetWidth(), 4);
  ASSERT_EQ(d.GetHeight(), 4);
  // Every pixel opaque: the alpha channel is dropped.
  EXPECT_FALSE(d.HasAlphaChannel());
  ExpectPixels(d, {{1, 1, Rgb(255, 0, 0), 255}, {3, 3, Rgb(0, 0, 255), 255}});

  // A cropped top crops too, unless the bottom is not the background.
  top->SetCropped(true);
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  EXPECT_EQ(d.GetWidth(), 4);
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, true, false);
  EXPECT_EQ(d.GetWidth(), 6);
}

TEST(LayerMerge, NegativeTopPositionShiftsTheWholeResult) {
  auto bottom = Solid(4, 1, Rgb(255, 0, 0));
  auto top = Solid(4, 1, Rgb(0, 0, 255), -2, 0);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 6);
  ExpectPixels(d, {{0, 0, Rgb(0, 0, 255), 255},
                   {3, 0, Rgb(0, 0, 255), 255},
                   {4, 0, Rgb(255, 0, 0), 255},
                   {5, 0, Rgb(255, 0, 0), 255}});
}

TEST(LayerMerge, OpacityTransparencyAndVisibilityWeighTheTop) {
  const TRGB c1 = Rgb(200, 100, 0), c2 = Rgb(0, 51, 255);
  struct Case {
    const char* Name;
    double Opacity;
    Integer Transparency;
    bool Visible;
    Px Overlap, TopOnly;
  };
  const Case cases[] = {
      // o2 = 0.5, k = 0.5, A = 1: the average, ties to even; alone Trunc(255 x 0.5).
      {"opacity", 0.5, 255, true, {1, 0, Rgb(100, 76, 128), 255}, {3, 0, c2, 127}},
      // o2 = 100 / 255: 0.392 of the top over 0.608 of the bottom.
      {"transparency", 1, 100, true, {1, 0, Rgb(122, 81, 100), 255}, {3, 0, c2, 100}},
      {"invisible", 1, 255, false, {1, 0, c1, 255}, {3, 0, c2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto bottom = Solid(2, 1, c1);
    auto top = Solid(3, 1, c2, 1, 0);
    top->SetOpacity(c.Opacity);
    top->SetTransparency(c.Transparency);
    top->SetVisible(c.Visible);
    TZVBitmap d;
    MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
    ASSERT_EQ(d.GetWidth(), 4);
    ExpectPixels(d, {{0, 0, c1, 255}, c.Overlap, c.TopOnly});
  }
}

TEST(LayerMerge, AlphaPlanesOfBothLayersCount) {
  auto bottom = Solid(3, 1, Rgb(0, 0, 0));
  bottom->Bitmap()->GetAlphaChannel()->SetPixel8(2, 0, 51);  // 0.2
  auto top = Solid(3, 1, Rgb(255, 255, 255), 1, 0);
  TZVBitmap* a = top->Bitmap()->GetAlphaChannel();
  a->SetPixel8(0, 0, 0);
  a->SetPixel8(1, 0, 102);  // 0.4 over 0.2: k = 0.12, A = 0.52
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 4);
  // x 1: the transparent top leaves the bottom; x 2: Round(255 x 0.4 / 0.52) = 196, alpha
  // Round(0.52 x 255) = 133; x 3: the top alone.
  ExpectPixels(d, {{1, 0, Rgb(0, 0, 0), 255}, {2, 0, Rgb(196, 196, 196), 133}, {3, 0, Rgb(255, 255, 255), 255}});
}

TEST(LayerMerge, MaskLimitsTheTopInsideItAndHidesItOutside) {
  auto bottom = Solid(4, 1, Rgb(0, 0, 0));
  auto top = Solid(6, 1, Rgb(255, 255, 255));
  auto maskBitmap = std::make_unique<TZVBitmap>(3, 1, zv8g);
  maskBitmap->SetPixel8(0, 0, 255);
  maskBitmap->SetPixel8(1, 0, 128);
  maskBitmap->SetPixel8(2, 0, 200);
  TZVImageLayer mask(nullptr, maskBitmap.release(), true);
  mask.SetPosX(2);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), &mask, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 6);
  // Outside the mask the top is gone over the bottom and transparent alone; inside, m limits it:
  // 128 gives Round(255 x 128 / 255) = 128 over black.
  ExpectPixels(d, {{1, 0, Rgb(0, 0, 0), 255},
                   {2, 0, Rgb(255, 255, 255), 255},
                   {3, 0, Rgb(128, 128, 128), 255},
                   {4, 0, Rgb(255, 255, 255), 200},
                   {5, 0, Rgb(255, 255, 255), 0}});
}

TEST(LayerMerge, BlendOperationsMixTheTopIntoTheBottom) {
  const TRGB c1 = Rgb(200, 100, 0), c2 = Rgb(50, 150, 255);
  struct Case {
    TZVBlendOperation Op;
    double Opacity;
    TRGB Row0, Row1;
  };
  const Case cases[] = {
      {zvboDifference, 1, Rgb(150, 50, 255), Rgb(150, 50, 255)},
      {zvboDifference, 0.5, Rgb(175, 75, 128), Rgb(175, 75, 128)},
      {zvboAdd, 1, Rgb(250, 250, 255), Rgb(250, 250, 255)},
      // (S x D) >> 8 per channel.
      {zvboMultiply, 1, Rgb(39, 58, 0), Rgb(39, 58, 0)},
      // Even rows of the result take the top, odd rows keep the bottom.
      {zvboEvenRows, 1, c2, c1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Op));
    auto bottom = Solid(1, 2, c1);
    auto top = Solid(1, 2, c2);
    top->SetOperation(c.Op);
    top->SetOpacity(c.Opacity);
    TZVBitmap d;
    MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
    ExpectPixels(d, {{0, 0, c.Row0, 255}, {0, 1, c.Row1, 255}});
  }
}

TEST(LayerMerge, OnePixelLayersAreMerged) {
  auto bottom = Solid(1, 1, Rgb(1, 2, 3));
  auto top = Solid(1, 1, Rgb(4, 5, 6), 1, 0);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 2);
  ASSERT_EQ(d.GetHeight(), 1);
  ExpectPixels(d, {{0, 0, Rgb(1, 2, 3), 255}, {1, 0, Rgb(4, 5, 6), 255}});
}

// A drawn layer merges through a temporary image layer; the drawn layer itself is not touched.
TEST(LayerMerge, DrawnLayerMergesThroughATemporaryImage) {
  InstallProcessingHooks();
  auto bottom = Solid(6, 4, Rgb(10, 20, 30));
  TZVShapeLayer shape(nullptr);
  shape.SetWidthD(3);
  shape.SetHeightD(2);
  shape.SetPosX(1);
  // Neither border nor fill: the drawing is transparent everywhere.
  shape.SetBorderColor(clZVNone);
  shape.SetFillColor(clZVNone);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), &shape, nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 6);
  ASSERT_EQ(d.GetHeight(), 4);
  EXPECT_EQ(shape.WidthD(), 3);
  EXPECT_EQ(shape.PosX(), 1);
  EXPECT_EQ(shape.Kind(), zvlkShape);
  // Where the drawing is transparent the bottom shows.
  ExpectPixels(d, {{2, 1, Rgb(10, 20, 30), 255}});
}

TEST(LayerMerge, EmptyLayersAddNothing) {
  TZVImageLayer empty(nullptr);
  auto top = Solid(2, 1, Rgb(4, 5, 6));
  TZVBitmap d;
  MergeLayersToBitmap(&empty, top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ASSERT_EQ(d.GetWidth(), 2);
  ExpectPixels(d, {{1, 0, Rgb(4, 5, 6), 255}});
  MergeLayersToBitmap(&empty, top.get(), nullptr, &d, rfNone, kGreen, false, true);
  EXPECT_TRUE(d.IsEmpty());
}

// Resizing, borders, feathering and format conversion act on copies: the user's layers and
// masks keep their pixel format, size and pixels.
TEST(LayerMerge, LayersAndMaskComeOutUnchanged) {
  InstallProcessingHooks();
  auto grey = std::make_unique<TZVBitmap>(2, 2, zv8g);
  for (Integer i = 0; i < 4; ++i) grey->SetPixel8(i % 2, i / 2, Byte(60 * i));
  TZVImageLayer top(nullptr, grey.release(), true);
  top.SetWidth(4);
  top.SetHeight(4);
  top.SetBorderColor(0x0000FF);
  top.SetBorderWidth(1);
  top.SetAlphaEdgeFeathering(1);
  auto bottom = Solid(4, 4, Rgb(9, 9, 9));
  bottom->Bitmap()->SetPixelFormat(zv16g);
  auto mask = Solid(2, 2, Rgb(255, 0, 0));
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), &top, mask.get(), &d, rfNone, kGreen, false, false);
  EXPECT_EQ(d.GetWidth(), 4);
  EXPECT_EQ(top.Bitmap()->GetPixelFormat(), zv8g);
  EXPECT_EQ(top.Bitmap()->GetWidth(), 2);
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(top.Bitmap()->GetPixel8(i % 2, i / 2), Byte(60 * i));
  EXPECT_EQ(bottom->Bitmap()->GetPixelFormat(), zv16g);
  EXPECT_EQ(mask->Bitmap()->GetPixelFormat(), zv24RGB);
  TRGB m;
  mask->Bitmap()->GetPixel24(1, 1, m);
  EXPECT_EQ(m, Rgb(255, 0, 0));
}

// 24-bit layers of their own size are read where they stand: they come out unchanged, and a
// destination that is the bottom layer's own bitmap still gets the merge of the layers as they were.
TEST(LayerMerge, LayersReadInPlaceStayIntactAndMayBeTheDestination) {
  auto bottom = Solid(4, 4, Rgb(255, 0, 0));
  bottom->Bitmap()->GetAlphaChannel()->SetPixel8(0, 0, 51);
  auto top = Solid(4, 4, Rgb(0, 0, 255), 2, 2);
  TZVBitmap d;
  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, &d, rfNone, kGreen, false, false);
  ExpectPixels(*bottom->Bitmap(), {{0, 0, Rgb(255, 0, 0), 51}, {3, 3, Rgb(255, 0, 0), 255}});
  ExpectPixels(*top->Bitmap(), {{0, 0, Rgb(0, 0, 255), 255}});

  MergeLayersToBitmap(bottom.get(), top.get(), nullptr, bottom->Bitmap(), rfNone, kGreen, false, false);
  TZVBitmap* merged = bottom->Bitmap();
  ASSERT_EQ(merged->GetWidth(), 6);
  ASSERT_EQ(merged->GetHeight(), 6);
  ExpectPixels(*merged, {{0, 0, Rgb(255, 0, 0), 51},
                         {1, 1, Rgb(255, 0, 0), 255},
                         {3, 3, Rgb(0, 0, 255), 255},
                         {5, 5, Rgb(0, 0, 255), 255},
                         {5, 0, kBg, 0}});
}

}  // namespace

// The merge made row by row as the rows are read gives every row and alpha of the merge into
// memory, whichever order the rows and their alpha are asked for; the alpha plane is there exactly
// when the merge into memory keeps one.
TEST(LayerMerge, RowsMadeAsTheyAreReadAreTheMergedRows) {
  InstallProcessingHooks();
  struct Case {
    const char* Name;
    std::function<void(TZVImageLayer&, TZVImageLayer&)> Setup;
    bool Mask, Crop;
  };
  const Case cases[] = {
      {"alpha planes, offset, opacity",
       [](TZVImageLayer& b, TZVImageLayer& t) {
         b.Bitmap()->GetAlphaChannel()->SetPixel8(2, 1, 51);
         t.Bitmap()->GetAlphaChannel()->SetPixel8(0, 0, 102);
         t.SetPosX(3), t.SetPosY(2), t.SetOpacity(0.6);
       },
       false, false},
      {"negative position, even rows",
       [](TZVImageLayer&, TZVImageLayer& t) { t.SetPosX(-2), t.SetPosY(-1), t.SetOperation(zvboEvenRows); }, false,
       false},
      {"mask and transparency", [](TZVImageLayer&, TZVImageLayer& t) { t.SetTransparency(100); }, true, false},
      {"every pixel opaque", [](TZVImageLayer&, TZVImageLayer& t) { t.SetPosX(1); }, false, true},
      {"copies: grey resized, border",
       [](TZVImageLayer& b, TZVImageLayer& t) {
         b.Bitmap()->SetPixelFormat(zv8g);
         t.SetWidth(7), t.SetHeight(3), t.SetBorderColor(0x0000FF), t.SetBorderWidth(1), t.SetPosY(3);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto bottom = Solid(6, 5, Rgb(200, 100, 0));
    auto top = Solid(5, 4, Rgb(0, 51, 255));
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 5; ++x) top->Bitmap()->SetPixel24(x, y, Rgb(Byte(40 * x), Byte(60 * y), 9));
    c.Setup(*bottom, *top);
    std::unique_ptr<TZVImageLayer> mask;
    if (c.Mask) {
      mask = Solid(3, 3, Rgb(128, 128, 128), 2, 1);
      mask->Bitmap()->SetPixel24(1, 1, Rgb(30, 30, 30));
    }
    TZVBitmap merged, rows(2, 2, zv24RGB);
    MergeLayersToBitmap(bottom.get(), top.get(), mask.get(), &merged, rfNone, kGreen, false, c.Crop);
    MergeLayersToRows(bottom.get(), top.get(), mask.get(), &rows, rfNone, kGreen, false, c.Crop);
    ASSERT_TRUE(rows.IsVirtual());
    ASSERT_EQ(rows.GetWidth(), merged.GetWidth());
    ASSERT_EQ(rows.GetHeight(), merged.GetHeight());
    ASSERT_EQ(rows.GetPixelFormat(), zv24RGB);
    ASSERT_EQ(rows.HasAlphaChannel(), merged.HasAlphaChannel());
    const Integer w = merged.GetWidth(), h = merged.GetHeight();
    const size_t bytes = size_t(w) * 3;
    // Bottom up with the alpha first, then top down with the colours alone.
    for (Integer y = h - 1; y >= 0; --y) {
      if (merged.HasAlphaChannel()) {
        EXPECT_EQ(std::memcmp(rows.GetAlphaChannelOrNil()->constScanLine(y),
                              merged.GetAlphaChannelOrNil()->constScanLine(y), size_t(w)),
                  0)
            << "alpha row " << y;
      }
      EXPECT_EQ(std::memcmp(rows.constScanLine(y), merged.constScanLine(y), bytes), 0) << "row " << y;
    }
    for (Integer y = 0; y < h; ++y)
      EXPECT_EQ(std::memcmp(rows.constScanLine(y), merged.constScanLine(y), bytes), 0) << "row " << y;
    TRGB p;
    rows.GetPixel24(w - 1, h - 1, p);
    TRGB q;
    merged.GetPixel24(w - 1, h - 1, q);
    EXPECT_EQ(p, q);
  }
}

}  // namespace zvt_layer_merge_test
