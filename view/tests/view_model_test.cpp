// The view's model and lifecycle.
#include <gtest/gtest.h>
#include "view_test_support.h"
#include "zvioparams.h"

namespace zvt_view_model_test {

using namespace viewtest;

// Checks a view in three states: newly built with no owner, built as the derived class with its
// two attached components, and hosted in a 40 x 30 client area where it paints. The first two read
// only state set by construction; the last assigns an image, updates, paints and then reads the
// back buffer.
TEST(ViewModel, AFreshViewHasOneImageLayerOverAOnePixelBitmap) {
  TRadudizView view(nullptr);
  EXPECT_EQ(view.GetLayerCount(), 1);
  EXPECT_EQ(view.GetCurrentLayerIndex(), 0);
  EXPECT_TRUE(view.CurrentLayerIsImage());
  // Fatal on null, because the following lines dereference the bitmap.
  ASSERT_NE(view.ImageBitmap(), nullptr);
  EXPECT_EQ(view.ImageBitmap()->GetWidth(), 1);
  EXPECT_EQ(view.ImageBitmap()->GetHeight(), 1);
  EXPECT_EQ(view.ImageBitmap()->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(view.GetLayer(0)->GetBitmap(), view.ImageBitmap());
  EXPECT_EQ(view.ZoomX(), 100);
  EXPECT_EQ(view.ZoomY(), 100);
  EXPECT_EQ(view.ViewX(), 0);
  EXPECT_EQ(view.ViewY(), 0);
  // The initial 1 x 1 bitmap counts as empty although it exists.
  EXPECT_TRUE(view.IsImageEmpty());
  EXPECT_FALSE(view.Modified());
  EXPECT_FALSE(view.ChangedSinceCleared());
  EXPECT_FALSE(view.AutoCursors());
  EXPECT_EQ(view.Width(), 105);
  EXPECT_EQ(view.Height(), 105);
  EXPECT_EQ(view.GetCursor(), 1785);
}

TEST(ViewModel, TRadudizOwnsBothComponentsAttachedToItself) {
  TForm form(nullptr);
  auto* view = new TRadudiz(&form);
  // Differs from the plain TRadudizView above, which starts with this off.
  EXPECT_TRUE(view->AutoCursors());
  ASSERT_TRUE(view->HasIOComponent());
  ASSERT_TRUE(view->HasProcComponent());
  EXPECT_EQ(view->IOComponent()->AttachedRadudiz(), view);
  EXPECT_EQ(view->IOComponent()->WorkBitmap(), view->ImageBitmap());
  EXPECT_EQ(view->ProcComponent()->AttachedRadudiz(), view);
  EXPECT_EQ(view->ProcComponent()->GetBitmap(), view->ImageBitmap());
}

TEST(ViewModel, AHostedViewComposesItsImageIntoTheBackBuffer) {
  THostedView h(40, 30);
  TRadudizView* v = h.View;
  v->ImageBitmap()->Assign(MakePattern(10, 8).get());
  v->Update();
  v->PaintNow();
  ASSERT_NE(v->BackBuffer(), nullptr);
  EXPECT_EQ(v->BackBuffer()->GetWidth(), 40);
  EXPECT_EQ(v->ClientWidth(), 40);
  EXPECT_EQ(v->ClientHeight(), 30);
  // The image is centred: (40 - 10) / 2 = 15 across and (30 - 8) / 2 = 11 down.
  EXPECT_EQ(v->OffsetX(), 15);
  EXPECT_EQ(v->OffsetY(), 11);
  EXPECT_GE(v->ComposeCount(), 1);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 10; ++x) {
      TRGB p;
      // Image pixel (0, 0) lands at (15, 11) in the buffer, and at 100 % zoom each pixel maps to
      // one.
      v->BackBuffer()->GetPixel24(15 + x, 11 + y, p);
      ASSERT_EQ(p, PatternPixel(x, y)) << x << "," << y;
    }
}

}  // namespace zvt_view_model_test
