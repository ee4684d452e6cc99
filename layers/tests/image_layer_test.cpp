// The image layer's own operations and the rendering helpers of every layer: creation from a
// drawn layer, crop to content, reset, rendering into a box, a mask's rendering, the clipped draw
// area and the shadow of a merged layer.
#include <gtest/gtest.h>

#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_image_layer_test {

namespace {

TEST(ImageLayer, CreatedFromADrawnLayerAtTwiceItsSize) {
  InstallProcessingHooks();  // the anti-aliased shape is drawn twice as large and halved
  TZVShapeLayer shape(nullptr);
  shape.SetWidthD(100);
  shape.SetHeightD(50);
  shape.SetPosX(7);
  shape.SetRotate(20);
  shape.SetOpacity(0.5);
  std::unique_ptr<TZVImageLayer> l = TZVImageLayer::CreateFromLayer(nullptr, &shape, 2.0, false);
  EXPECT_EQ(l->Bitmap()->GetWidth(), 200);
  EXPECT_EQ(l->Bitmap()->GetHeight(), 100);
  EXPECT_EQ(l->WidthD(), 100);
  EXPECT_EQ(l->HeightD(), 50);
  EXPECT_EQ(l->PosX(), 7);
  EXPECT_EQ(l->Rotate(), 0);
  EXPECT_EQ(l->Opacity(), 0.5);
  EXPECT_EQ(l->BorderColor(), clZVNone);
  l = TZVImageLayer::CreateFromLayer(nullptr, &shape, 1.0, false);
  EXPECT_TRUE(l->IsOriginalSize());
  EXPECT_EQ(l->WidthD(), 100);
}

TEST(ImageLayer, CropToContentKeepsTheContentInPlace) {
  auto b = std::make_unique<TZVBitmap>(10, 10, zv24RGB);
  b->GetAlphaChannel()->Fill(0);
  TZVImageLayer l(nullptr, b.release(), true);
  l.SetPosX(5);
  l.SetWidthD(20);  // shown at twice the bitmap's size
  l.SetHeightD(20);
  EXPECT_FALSE(l.CropToContent());  // nothing opaque: nothing changes
  EXPECT_EQ(l.Bitmap()->GetWidth(), 10);
  TZVBitmap* a = l.Bitmap()->GetAlphaChannel();
  a->SetPixel8(2, 3, 255);
  a->SetPixel8(5, 4, 255);
  EXPECT_TRUE(l.CropToContent());
  EXPECT_EQ(l.Bitmap()->GetWidth(), 4);
  EXPECT_EQ(l.Bitmap()->GetHeight(), 2);
  EXPECT_EQ(l.PosXD(), 5 + 2 * 2);
  EXPECT_EQ(l.PosYD(), 3 * 2);
  EXPECT_EQ(l.WidthD(), 8);
  EXPECT_EQ(l.HeightD(), 4);
}

TEST(ImageLayer, ResetBitmapMakesAFilledNaturalSizeBitmap) {
  TZVImageLayer l(nullptr, 5, 5);
  l.SetWidthD(50);
  l.SetPosX(9);
  l.SetPosY(9);
  l.ResetBitmap(clWhite, 1, 3);
  EXPECT_EQ(l.Bitmap()->GetWidth(), 1);
  EXPECT_EQ(l.Bitmap()->GetHeight(), 3);
  EXPECT_TRUE(l.IsOriginalSize());
  EXPECT_EQ(l.PosX(), 1);
  EXPECT_EQ(l.PosY(), 9);
  EXPECT_EQ(l.Bitmap()->GetPixelAsRGB(0, 2), (TRGB{255, 255, 255}));
}

TEST(ImageLayer, DrawsIntoABoxCentredWithTransparentMargins) {
  InstallProcessingHooks();
  TZVImageLayer l(nullptr, 4, 2);
  l.Bitmap()->Fill(0);
  std::unique_ptr<TZVBitmap> d;
  l.DrawToBitmap(d, 8, 8, false, true, true, 0);
  ASSERT_EQ(d->GetWidth(), 8);
  ASSERT_EQ(d->GetHeight(), 8);
  ASSERT_TRUE(d->HasAlphaChannel());
  EXPECT_EQ(d->GetAlpha(0, 0), 0);    // margin above
  EXPECT_EQ(d->GetAlpha(4, 4), 255);  // the fitted image (8 x 4) in the middle
  EXPECT_EQ(d->GetPixelAsRGB(4, 4), (TRGB{0, 0, 0}));
  l.DrawToBitmap(d, 3, 3, false, false, false, 0);
  EXPECT_EQ(d->GetWidth(), 3);
  EXPECT_FALSE(d->HasAlphaChannel());
}

TEST(LayerRendering, MaskLayerRendersGreyAndNegatedWhenInverted) {
  InstallProcessingHooks();  // the shape is drawn anti-aliased, through the resampling kernel
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(10, 10, clBlack, 255);
  auto* mask = view.Add<TZVShapeLayer>();
  mask->SetWidthD(6);
  mask->SetHeightD(4);
  mask->SetIsMask(true);
  TZVBitmap* b = mask->GetBitmap();
  ASSERT_EQ(b->GetWidth(), 6);
  EXPECT_EQ(b->GetPixelFormat(), zv8g);
  const Byte plain = b->GetPixel8(0, 0);
  mask->SetMaskInverted(true);
  b = mask->GetBitmap();
  EXPECT_EQ(b->GetPixel8(0, 0), Byte(255 - plain));
  // Without caching the layer renders into the shared scratch bitmap.
  view.CachingLimit = 0;
  mask->InvalidateCache();
  TZVBitmap* rendered = mask->GetBitmap();
  EXPECT_EQ(rendered, LayerScratchBitmapRef().get());
  FreeLayerScratchBitmap();
}

TEST(LayerRendering, DrawAreaIsCroppedToLayerZero) {
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(100, 100, clBlack, 255);
  auto* l = view.Add<TZVShapeLayer>();
  l->SetWidthD(50);
  l->SetHeightD(50);
  struct Case {
    Integer PosX;
    bool Cropped, ViewCrops;
    std::array<Integer, 8> Area;
  };
  const Case cases[] = {
      {-20, true, false, {0, 0, 30, 50, 20, 0, 30, 50}},
      {80, false, true, {80, 0, 20, 50, 0, 0, 20, 50}},
      {-20, false, false, {-20, 0, 50, 50, 0, 0, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.PosX);
    l->SetPosX(c.PosX);
    l->SetCropped(c.Cropped);
    view.CropToBackground = c.ViewCrops;
    l->UpdateClientRect();
    l->GetClippedDrawArea(50, 50);
    EXPECT_EQ(l->DrawArea(), c.Area);
  }
}

TEST(ImageLayer, DrawsItsBitmapOnAPDFPage) {
  TFakeLayerView view;
  auto* l = view.Add<TZVImageLayer>();
  l->Bitmap()->AllocateFilled(8, 4, clWhite, 255);
  l->SetPosX(3);
  l->SetRotate(15);
  l->SetOpacity(0.5);
  TFakePDFBuilder pdf;
  EXPECT_TRUE(l->DrawToPDF(&pdf));
  double scale;
  Integer margin, ox, oy;
  l->GetPDFPlacement(scale, margin, ox, oy);
  ASSERT_EQ(pdf.Calls.size(), 1u);
  EXPECT_EQ(pdf.Calls[0], std::to_string(Integer(Round(8 * scale))) + " " + std::to_string(Integer(Round(4 * scale))) +
                              " " + std::to_string(Integer((3 + ox) * scale + margin)) + " " +
                              std::to_string(Integer(oy * scale + margin)) + " 8 15 0.500000");
  TZVImageLayer orphan(nullptr, 2, 2);
  EXPECT_FALSE(orphan.DrawToPDF(&pdf));
  TObject other;
  EXPECT_FALSE(l->DrawToPDF(&other));
}

// A merged layer above layer 0 casts its shadow onto the bottom.
TEST(LayerMerge, TopAboveLayerZeroCastsItsShadow) {
  InstallProcessingHooks();
  TFakeLayerView view;
  auto* bottom = view.Add<TZVImageLayer>();
  bottom->Bitmap()->AllocateFilled(20, 20, clWhite, 255);
  auto* top = view.Add<TZVImageLayer>();
  top->Bitmap()->AllocateFilled(6, 6, clBlack, 255);
  top->SetPosX(7);
  top->SetPosY(7);
  TZVBitmap plain;
  MergeLayersToBitmap(bottom, top, nullptr, &plain, rfNone, clWhite, false, true);
  top->SoftShadow()->Enabled = true;
  top->SoftShadow()->OffsetX = 2;
  top->SoftShadow()->OffsetY = 2;
  TZVBitmap shadowed;
  MergeLayersToBitmap(bottom, top, nullptr, &shadowed, rfNone, clWhite, false, true);
  EXPECT_EQ(shadowed.GetWidth(), 20);
  // Below and right of the square the shadow darkens the white bottom.
  EXPECT_EQ(plain.GetPixelAsRGB(14, 14), (TRGB{255, 255, 255}));
  EXPECT_LT(shadowed.GetPixelAsRGB(14, 14).r, 255);
  EXPECT_EQ(shadowed.GetPixelAsRGB(9, 9), (TRGB{0, 0, 0}));
  EXPECT_EQ(top->Bitmap()->GetWidth(), 6);  // the layer itself keeps its size
}

}  // namespace

}  // namespace zvt_image_layer_test
