// Conversion, fixing and merging of the view's layers, against positions worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "view_test_support.h"

namespace zvt_layer_merge_test {

using namespace viewtest;

namespace {

// Builds small stacks of solid-colour layers in a view without a host window, then bakes, converts
// or merges them and checks the resulting geometry, indexes and a few pixels. Layer 0 is the
// background, reached through ImageBitmap(), and Add stacks further image layers above it. Solid
// supplies the pixels and BitmapOf reads a layer's bitmap back once an operation has run. The
// checks also cover the current layer, since ImageBitmap() has to follow it when indexes shift.
const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kWhite = MakeRGB(255, 255, 255);

std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

Integer Add(TRadudizView& V, std::unique_ptr<TZVBitmap> B, Integer X, Integer Y) {
  // Inserting at the layer count puts the new layer on top. release() gives up the bitmap, so the
  // helper no longer frees it; Assign elsewhere merely borrows a temporary that dies with the
  // statement.
  return V.InsertLayer(V.GetLayerCount(), zvlkImage, X, Y, 0, 0, B.release(), false, false, false, true);
}

// The cast is unchecked, so the index must name an image layer.
TZVBitmap* BitmapOf(TRadudizView& V, Integer I) { return static_cast<TZVImageLayer*>(V.GetLayer(I))->Bitmap(); }

TEST(LayerMerge, BakingARotationMovesTheLayerByItsTurnedCorners) {
  struct Case {
    const char* Name;
    double Cx, Cy;
    TPoint Pos;
  };
  // A 10 x 20 layer at (100, 50) turned by 90 degrees: about (5, 10) its corners reach x -5 and
  // y 5; about its top left (0, 0), x 0 and y -10.
  const Case cases[] = {{"centre", 0.5, 0.5, {95, 55}}, {"top left", 0, 0, {100, 40}}};
  for (const Case& c : cases) {
    TRadudizView v(nullptr);
    v.ImageBitmap()->Assign(Solid(200, 200, kWhite).get());
    Add(v, Solid(10, 20, kRed), 100, 50);
    // This pointer is read again after the bake, so the layer object must survive it; the bitmap
    // is looked up anew instead.
    TZVLayer* l = v.GetLayer(1);
    // The centre is a fraction of the layer's size: 0.5 of 10 x 20 is (5, 10).
    l->SetRotateCenterX(c.Cx);
    l->SetRotateCenterY(c.Cy);
    l->SetRotate(90);
    v.SetCurrentLayer(0);
    v.FixLayerRotations(1);
    // The turn now lies in the pixels; an angle left at 90 would turn them a second time when
    // drawn.
    EXPECT_EQ(l->Rotate(), 0) << c.Name;
    EXPECT_TRUE(l->IsOriginalSize()) << c.Name;
    EXPECT_EQ(BitmapOf(v, 1)->GetWidth(), 20) << c.Name;
    EXPECT_EQ(BitmapOf(v, 1)->GetHeight(), 10) << c.Name;
    EXPECT_EQ(l->PosX(), c.Pos.X) << c.Name;
    EXPECT_EQ(l->PosY(), c.Pos.Y) << c.Name;
    EXPECT_EQ(v.GetCurrentLayerIndex(), 0) << c.Name;
    // Compares pointers, not pixels, so a view still holding another bitmap fails here.
    EXPECT_EQ(v.ImageBitmap(), BitmapOf(v, 0)) << c.Name;
  }
}

TEST(LayerMerge, ExplicitSizesAndTransparentBordersAreBakedIn) {
  TRadudizView v(nullptr);
  Add(v, Solid(4, 4, kRed), 3, 3);
  TZVLayer* l = v.GetLayer(1);
  l->SetWidth(8);
  l->SetHeight(6);
  v.FixLayerSizes(1);
  EXPECT_EQ(BitmapOf(v, 1)->GetWidth(), 8);
  EXPECT_EQ(BitmapOf(v, 1)->GetHeight(), 6);
  EXPECT_TRUE(l->IsOriginalSize());

  TZVBitmap* b = BitmapOf(v, 1);
  b->GetAlphaChannel()->Fill(0);
  // FillRect includes its far corner: columns 2 to 4 and rows 1 to 3 turn opaque, which gives the
  // 3 x 3 expected after trimming.
  b->GetAlphaChannel()->FillRect(2, 1, 4, 3, 255);
  b->GetAlphaChannel()->Full = false;
  v.FixLayerBorders(1);
  EXPECT_EQ(BitmapOf(v, 1)->GetWidth(), 3);
  EXPECT_EQ(BitmapOf(v, 1)->GetHeight(), 3);
  // The two transparent columns cut from the left are not added to the position.
  EXPECT_EQ(l->PosX(), 3);
}

TEST(LayerMerge, TwoLayersMergeAtTheirUnion) {
  struct Case {
    const char* Name;
    TPoint Lower, Upper;
    bool Crop;
    // With 0 the background itself is the lower layer and Lower goes unread; with 1 an extra layer
    // is added first. Either way the upper layer sits at LowerIndex + 1.
    Integer LowerIndex;
    TPoint Pos;
    TSize Size;
  };
  // Sizes are far edge minus near edge. In the first case x runs from 3 to 5 + 2 = 7 and y from 5
  // to 7 + 2 = 9, hence 4 x 4; in the second both run from -2 to 10, hence 12 x 12.
  const Case cases[] = {
      // Two 2 x 2 layers above the background: the smaller of both positions, the union's size.
      {"above the background", {5, 5}, {3, 7}, false, 1, {3, 5}, {4, 4}},
      // With the background (10 x 10 at 0, 0) and an upper layer at (-2, -2): the union.
      {"onto the background", {0, 0}, {-2, -2}, false, 0, {-2, -2}, {12, 12}},
      // The upper layer cropped to the background: the background's place and size.
      {"cropped onto the background", {0, 0}, {-2, -2}, true, 0, {0, 0}, {10, 10}},
  };
  for (const Case& c : cases) {
    TRadudizView v(nullptr);
    v.ImageBitmap()->Assign(Solid(10, 10, kWhite).get());
    if (c.LowerIndex == 1) Add(v, Solid(2, 2, kRed), c.Lower.X, c.Lower.Y);
    Add(v, Solid(2, 2, kBlue), c.Upper.X, c.Upper.Y);
    v.GetLayer(c.LowerIndex + 1)->SetCropped(c.Crop);
    const Integer count = v.GetLayerCount();
    v.MergeTwoLayers(c.LowerIndex, c.LowerIndex + 1, true);
    ASSERT_EQ(v.GetLayerCount(), count - 1) << c.Name;
    // Fetched after the merge, because the merged layer takes the lower index.
    TZVLayer* m = v.GetLayer(c.LowerIndex);
    EXPECT_EQ(m->PosX(), c.Pos.X) << c.Name;
    EXPECT_EQ(m->PosY(), c.Pos.Y) << c.Name;
    EXPECT_EQ(BitmapOf(v, c.LowerIndex)->GetWidth(), c.Size.cx) << c.Name;
    EXPECT_EQ(BitmapOf(v, c.LowerIndex)->GetHeight(), c.Size.cy) << c.Name;
    EXPECT_EQ(v.GetCurrentLayerIndex(), c.LowerIndex) << c.Name;
    EXPECT_EQ(v.ImageBitmap(), BitmapOf(v, v.GetCurrentLayerIndex())) << c.Name;
  }
}

TEST(LayerMerge, ALayerMergedWithItsOwnMaskShowsThroughItOverTransparency) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(Solid(6, 4, kWhite).get());
  Add(v, Solid(2, 1, kRed), 3, 2);
  auto mask = std::make_unique<TZVBitmap>(2, 1, zv8g);
  // The mask matches the layer in size and place, so its pixels map one to one: 255 keeps the left
  // pixel and 0 hides the right one.
  static_cast<Byte*>(mask->GetScanline(0))[0] = 255;
  static_cast<Byte*>(mask->GetScanline(0))[1] = 0;
  Add(v, std::move(mask), 3, 2);
  v.GetLayer(2)->SetIsMask(true);
  v.MergeTwoLayers(1, 2, true);
  ASSERT_EQ(v.GetLayerCount(), 2);
  TZVLayer* m = v.GetLayer(1);
  EXPECT_FALSE(m->IsMask());
  EXPECT_EQ(m->PosX(), 3);
  EXPECT_EQ(m->PosY(), 2);
  TZVBitmap* b = BitmapOf(v, 1);
  ASSERT_EQ(b->GetWidth(), 2);
  ASSERT_EQ(b->GetHeight(), 1);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlpha(0, 0), 255);
  // The hidden pixel ends up transparent, not white: the background takes no part in this merge.
  EXPECT_EQ(b->GetAlpha(1, 0), 0);
  TRGB p;
  b->GetPixel24(0, 0, p);
  EXPECT_EQ(p, kRed);
}

TEST(LayerMerge, SeveralLayersFoldIntoTheFirst) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(Solid(10, 10, kWhite).get());
  Add(v, Solid(2, 2, kRed), 1, 1);
  Add(v, Solid(2, 2, kBlue), 6, 5);
  Add(v, Solid(1, 1, kRed), 8, 8);
  // The union runs from (1, 1) to (9, 9), where the 1 x 1 layer at (8, 8) ends, so the result is 8
  // x 8 and keeps index 1.
  v.MergeLayers({1, 2, 3});
  ASSERT_EQ(v.GetLayerCount(), 2);
  EXPECT_EQ(v.GetLayer(1)->PosX(), 1);
  EXPECT_EQ(v.GetLayer(1)->PosY(), 1);
  EXPECT_EQ(BitmapOf(v, 1)->GetWidth(), 8);
  EXPECT_EQ(BitmapOf(v, 1)->GetHeight(), 8);
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);

  v.MergeAllLayers(true);
  ASSERT_EQ(v.GetLayerCount(), 1);
  EXPECT_EQ(v.ImageBitmap(), BitmapOf(v, 0));
  TRGB p;
  // The merged layer lies wholly inside the background, so the origin stays at (0, 0) and (6, 5)
  // is still the blue layer's top left pixel.
  v.ImageBitmap()->GetPixel24(6, 5, p);
  EXPECT_EQ(p, kBlue);
}

TEST(LayerMerge, DrawnLayersBecomeImageLayersInTheirPlace) {
  TRadudizView v(nullptr);
  Add(v, Solid(2, 2, kRed), 0, 0);
  v.InsertLayer(2, zvlkShape, 4, 5, 20, 10, nullptr, false, false, false, true);
  v.InsertLayer(3, zvlkText, 1, 1, 20, 10, nullptr, false, false, false, true);
  // Makes a layer current that the conversion does not touch, so the later index check shows that
  // the selection is kept.
  v.SetCurrentLayer(1);
  v.ConvertLayers(2, zvlkImage, 1.0, {});
  EXPECT_EQ(v.GetLayer(2)->Kind(), zvlkImage);
  EXPECT_EQ(v.GetLayer(2)->PosX(), 4);
  EXPECT_EQ(v.GetLayer(3)->Kind(), zvlkText);
  EXPECT_EQ(v.GetCurrentLayerIndex(), 1);
  // Index 0 and indexes out of range convert nothing.
  v.ConvertLayers(0, zvlkImage, 1.0, {});
  v.ConvertLayers(9, zvlkImage, 1.0, {});
  EXPECT_EQ(v.GetLayer(3)->Kind(), zvlkText);
  // Unlike the indexes above, -1 does convert: the text layer becomes a polyline, while the layer
  // already turned into an image stays one.
  v.ConvertLayers(-1, zvlkPolyline, 1.0, {});
  EXPECT_EQ(v.GetLayer(3)->Kind(), zvlkPolyline);
  EXPECT_EQ(v.GetLayer(2)->Kind(), zvlkImage);
}

}  // namespace

}  // namespace zvt_layer_merge_test
