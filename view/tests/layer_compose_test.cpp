// Composition of the layer stack, pixel-exact on small fixtures, and the grips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace zvt_layer_compose_test {

using namespace viewtest;

namespace {

const TRGB kGreen = MakeRGB(0, 200, 0), kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255);

std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

std::unique_ptr<TZVBitmap> Grey(Integer W, Integer H, const std::vector<Byte>& V) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv8g);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) static_cast<Byte*>(b->GetScanline(y))[x] = V[size_t(y * W + x)];
  return b;
}

Integer Add(TRadudizView& V, std::unique_ptr<TZVBitmap> B, Integer X, Integer Y) {
  return V.InsertLayer(V.GetLayerCount(), zvlkImage, X, Y, 0, 0, B.release(), false, false, false, true);
}

TRGB At(TZVBitmap& B, Integer X, Integer Y) {
  TRGB p;
  B.GetPixel24(X, Y, p);
  return p;
}

// The stack composed into a fresh destination of the client's size.
std::unique_ptr<TZVBitmap> Compose(TRadudizView& V, bool Frames = false) {
  V.Update();
  auto d = std::make_unique<TZVBitmap>(V.ClientWidth(), V.ClientHeight(), zv24RGB);
  V.ComposeLayers(d.get(), nullptr, true, Frames);
  return d;
}

// An 8 x 6 view whose layer 0 fills it in green.
struct TGreenView : THostedView {
  TGreenView(Integer W = 8, Integer H = 6) : THostedView(W, H) {
    View->ImageBitmap()->Assign(Solid(W, H, kGreen).get());
  }
};

TEST(LayerCompose, AMaskLayerShowsItsLayerWhereItIsWhite) {
  TGreenView h;
  TRadudizView& v = *h.View;
  Add(v, Solid(4, 2, kRed), 2, 2);
  Add(v, Grey(4, 2, {255, 0, 255, 0, 0, 255, 0, 255}), 2, 2);
  TZVLayer* mask = v.GetLayer(2);
  mask->SetIsMask(true);
  mask->SetVisible(false);
  auto d = Compose(v);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 8; ++x) {
      const bool shown = x >= 2 && x < 6 && y >= 2 && y < 4 && (x + y) % 2 == 0;
      EXPECT_EQ(At(*d, x, y), shown ? kRed : kGreen) << x << "," << y;
    }
  // The combination is kept and reused: a mask changed behind the layers' back shows nothing.
  ASSERT_NE(v.GetLayer(1)->MaskCache(), nullptr);
  auto* maskBits = static_cast<TZVImageLayer*>(mask)->Bitmap();
  for (Integer x = 0; x < 4; ++x) static_cast<Byte*>(maskBits->GetScanline(0))[x] = 255;
  d = Compose(v);
  EXPECT_EQ(At(*d, 3, 2), kGreen);
  // Once the mask layer says it changed, the next composition combines anew.
  mask->InvalidateCache();
  EXPECT_EQ(v.GetLayer(1)->MaskCache(), nullptr);
  d = Compose(v);
  EXPECT_EQ(At(*d, 3, 2), kRed);
  // The layer's own alpha is back after every composition.
  EXPECT_FALSE(static_cast<TZVImageLayer*>(v.GetLayer(1))->Bitmap()->HasAlphaChannel());
}

TEST(LayerCompose, AColourMaskIsReadThroughAGreyCopy) {
  TGreenView h;
  TRadudizView& v = *h.View;
  Add(v, Solid(4, 2, kRed), 2, 2);
  auto colour = Solid(4, 2, MakeRGB(255, 255, 255));
  colour->SetPixel24(1, 0, MakeRGB(0, 0, 0));
  colour->GetAlphaChannel()->Fill(77);
  Add(v, std::move(colour), 2, 2);
  TZVLayer* mask = v.GetLayer(2);
  mask->SetIsMask(true);
  mask->SetVisible(false);
  auto d = Compose(v);
  EXPECT_EQ(At(*d, 2, 2), kRed);
  EXPECT_EQ(At(*d, 3, 2), kGreen);
  // The user's mask layer keeps its format, pixels and alpha.
  TZVBitmap* m = static_cast<TZVImageLayer*>(mask)->Bitmap();
  EXPECT_EQ(m->GetPixelFormat(), zv24RGB);
  ASSERT_TRUE(m->HasAlphaChannel());
  EXPECT_EQ(m->GetAlpha(0, 0), 77);
  EXPECT_EQ(At(*m, 1, 0), MakeRGB(0, 0, 0));
}

TEST(LayerCompose, EmptyMasksAndEmptyImagesAreLeftOut) {
  TGreenView h;
  TRadudizView& v = *h.View;
  Add(v, Solid(4, 2, kRed), 2, 2);
  Add(v, std::make_unique<TZVBitmap>(), 2, 2);  // a mask with no pixels: no mask
  v.GetLayer(2)->SetIsMask(true);
  v.GetLayer(2)->SetVisible(false);
  Add(v, std::make_unique<TZVBitmap>(), 0, 0);  // an image with no pixels: not drawn
  v.MinLayerDrawSize = 0;
  auto d = Compose(v);
  EXPECT_EQ(At(*d, 3, 2), kRed);
  EXPECT_EQ(At(*d, 0, 0), kGreen);
}

TEST(LayerCompose, ARotatedLayerIgnoresItsMask) {
  TGreenView h;
  TRadudizView& v = *h.View;
  Add(v, Solid(2, 2, kRed), 3, 2);
  Add(v, Grey(2, 2, {0, 0, 0, 0}), 3, 2);
  v.GetLayer(2)->SetIsMask(true);
  v.GetLayer(2)->SetVisible(false);
  v.GetLayer(1)->SetRotate(90);
  auto d = Compose(v);
  EXPECT_EQ(v.GetLayer(1)->MaskCache(), nullptr);
  EXPECT_EQ(At(*d, 3, 2), kRed);
}

TEST(LayerCompose, OutsideStylesMarkWhatLiesBesideTheBackground) {
  struct Case {
    Byte Style;
    TRGB Corner, RightOfBox;
  };
  const TRGB bg = MakeRGB(100, 100, 100), bright = MakeRGB(160, 160, 160), grey = MakeRGB(128, 128, 128);
  // A 6 x 4 image centred in 10 x 8: layer 0 drawn at 2, 2, 6 x 4; column 8 is just right of it.
  const Case cases[] = {{0, bg, bg}, {2, grey, bg}, {3, bright, bright}};
  for (const Case& c : cases) {
    THostedView h(10, 8);
    TRadudizView& v = *h.View;
    v.SetBackground(TColor(0x646464));
    v.ImageBitmap()->Assign(Solid(6, 4, kGreen).get());
    v.OutsideBackgroundStyle = c.Style;
    auto d = Compose(v);
    EXPECT_EQ(v.OffsetX(), 2);
    EXPECT_EQ(At(*d, 0, 0), c.Corner) << int(c.Style);
    EXPECT_EQ(At(*d, 8, 2), c.RightOfBox) << int(c.Style);
    EXPECT_EQ(At(*d, 7, 5), kGreen) << int(c.Style);
  }
}

TEST(LayerCompose, TranslucentOutsideLimitsALayerBeyondTheBackground) {
  // An 8 x 6 image centred in 12 x 6 (drawn from x 2); a 3 x 1 layer at view x 7, 8, 9.
  THostedView h(12, 6);
  TRadudizView& v = *h.View;
  v.SetBackground(TColor(0x646464));
  v.ImageBitmap()->Assign(Solid(8, 6, kGreen).get());
  Add(v, Solid(3, 1, kRed), 7, 0);
  v.OutsideBackgroundAmount = 0;
  for (Byte style : {Byte(0), Byte(1)}) {
    v.OutsideBackgroundStyle = style;
    auto d = Compose(v);
    EXPECT_EQ(v.OffsetX(), 2);
    EXPECT_EQ(At(*d, 9, 0), kRed) << int(style);
    // View x 8 is not above the background's width 8: it still counts as inside.
    EXPECT_EQ(At(*d, 10, 0), kRed) << int(style);
    EXPECT_EQ(At(*d, 11, 0), style == 1 ? MakeRGB(100, 100, 100) : kRed) << int(style);
  }
}

TEST(LayerCompose, TouchingLayersLeaveNoGapAtAnyZoom) {
  // A picture and a layer placed against one of its edges, as the reflection tool lays its
  // reflection beside the picture; in the "canvas" cases layer 0 is the enlarged canvas whose
  // part beyond the picture is transparent and the layer lies on that part, the tool's own
  // arrangement (the picture at the canvas's far end for "above" and "left"). Across the join,
  // up to 100 percent, every drawn pixel is the picture's or the layer's: neither the background
  // nor a blend of the picture with it (a reduced, filtered drawing mixes the picture's edge with
  // the transparent rest of the canvas in the pixel they share). Enlarged, the background itself
  // never shows there.
  struct Case {
    const char* Name;
    bool Vertical;  // the layer above or below the picture (else left or right of it)
    bool After;     // the layer below (right of) the picture
    bool Canvas;
  };
  const Case cases[] = {{"below", true, true, false},         {"right", false, true, false},
                        {"canvas below", true, true, true},   {"canvas right", false, true, true},
                        {"canvas above", true, false, true},  {"canvas left", false, false, true}};
  const Integer W = 67, H = 43;
  for (const Case& c : cases) {
    for (TResampleFilter filter : {rfNone, rfFastLinear}) {
      THostedView h(170, 170);
      TRadudizView& v = *h.View;
      v.SetBackground(TColor(0xFF00FF));
      v.SetZoomFilter(filter);
      if (c.Canvas) {
        auto canvas = Solid(c.Vertical ? W : 2 * W, c.Vertical ? 2 * H : H, kGreen);
        TZVBitmap* a = canvas->GetAlphaChannel();
        for (Integer y = 0; y < canvas->GetHeight(); ++y)
          for (Integer x = 0; x < canvas->GetWidth(); ++x) {
            const bool picture = c.Vertical ? (y < H) == c.After : (x < W) == c.After;
            a->SetPixel8(x, y, picture ? 255 : 0);
          }
        a->Full = false;
        v.ImageBitmap()->Assign(canvas.get());
      } else {
        v.ImageBitmap()->Assign(Solid(W, H, kGreen).get());
      }
      Add(v, Solid(W, H, kRed), c.After && !c.Vertical ? W : 0, c.After && c.Vertical ? H : 0);
      v.SetCurrentLayer(0);
      std::vector<double> zooms;
      for (Integer z = 25; z <= 100; ++z) zooms.push_back(z);
      zooms.insert(zooms.end(), {33.3, 66.7, 101, 110, 117, 123});
      for (double zoom : zooms) {
        v.SetZoom(zoom);
        auto d = Compose(v);
        const TRect& r0 = v.GetLayer(0)->ClientRect();
        const TRect& r1 = v.GetLayer(1)->ClientRect();
        // Equally long sides are drawn equally long: the reflection does not stick out.
        EXPECT_EQ(c.Vertical ? r1.Left : r1.Top, c.Vertical ? r0.Left : r0.Top) << c.Name << ", zoom " << zoom;
        EXPECT_EQ(c.Vertical ? r1.Right : r1.Bottom, c.Vertical ? r0.Right : r0.Bottom) << c.Name << ", zoom " << zoom;
        // Across the join (three pixels on each side of it), along the middle of the pair and
        // near both ends.
        const Integer join = c.After ? (c.Vertical ? r1.Top : r1.Left) : (c.Vertical ? r1.Bottom : r1.Right);
        const Integer along0 = c.Vertical ? r1.Left : r1.Top, along1 = c.Vertical ? r1.Right : r1.Bottom;
        const Integer across = c.Vertical ? d->GetHeight() : d->GetWidth();
        const Integer alongMax = (c.Vertical ? d->GetWidth() : d->GetHeight()) - 1;
        for (Integer k : {along0, (along0 + along1) / 2, along1 - 1}) {
          k = std::clamp(k, 0, alongMax);
          Integer wrong = 0;
          std::string seen;
          for (Integer j = std::max(0, join - 3); j < std::min(join + 3, across); ++j) {
            const TRGB p = At(*d, c.Vertical ? k : j, c.Vertical ? j : k);
            if (p == kRed || p == kGreen || (zoom > 100 && p != MakeRGB(255, 0, 255))) continue;
            ++wrong;
            seen += " " + std::to_string(j) + ":" + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
                    std::to_string(p.b);
          }
          EXPECT_EQ(wrong, 0) << c.Name << ", filter " << int(filter) << ", zoom " << zoom << ", at " << k
                              << ", join " << join << ":" << seen;
        }
      }
    }
  }
}

TEST(LayerCompose, TheBackgroundIsSkippedUnderAnOpaqueCoveringImage) {
  struct Case {
    const char* Name;
    Integer ClientW;
    bool Alpha;
    Integer Paints;
  };
  const Case cases[] = {{"covering", 8, false, 0}, {"with alpha", 8, true, 1}, {"smaller than the view", 12, false, 1}};
  for (const Case& c : cases) {
    THostedView h(c.ClientW, 6);
    TRadudizView& v = *h.View;
    v.ImageBitmap()->Assign(Solid(8, 6, kGreen).get());
    if (c.Alpha) {
      v.ImageBitmap()->GetAlphaChannel()->Fill(128);
      v.ImageBitmap()->GetAlphaChannel()->Full = false;
    }
    Integer paints = 0;
    v.OnDrawBackground = [&](TObject*, TCanvas*, TRect, bool& Handled) { ++paints; };
    Compose(v);
    EXPECT_EQ(paints, c.Paints) << c.Name;
  }
}

TEST(LayerCompose, TheCurrentLayersOutsideIsDottedWhenAsked) {
  TGreenView h;
  TRadudizView& v = *h.View;
  Add(v, Solid(2, 2, kRed), 2, 2);
  v.GetLayer(1)->SetDrawOuter(true);
  auto d = Compose(v, true);
  EXPECT_EQ(At(*d, 0, 0), MakeRGB(97, 97, 97));
  EXPECT_EQ(At(*d, 1, 0), kGreen);
  EXPECT_EQ(At(*d, 2, 2), kRed);
  d = Compose(v, false);
  EXPECT_EQ(At(*d, 0, 0), kGreen);
}

TEST(LayerCompose, SelectedLayersGetADottedInvertingBox) {
  TGreenView h(12, 8);
  TRadudizView& v = *h.View;
  Add(v, Solid(8, 4, kRed), 2, 2);
  TZVMouseInteractLayers ml;
  ml.Include(mlMoveLayers);
  v.SetMouseInteractLayers(ml);
  auto plain = Compose(v, false);
  auto boxed = Compose(v, true);
  Integer inverted = 0, kept = 0;
  for (Integer x = 2; x < 10; ++x) {
    const TRGB a = At(*plain, x, 2), b = At(*boxed, x, 2);
    if (b == a) ++kept;
    else if (b == MakeRGB(Byte(255 - a.r), Byte(255 - a.g), Byte(255 - a.b))) ++inverted;
    else ADD_FAILURE() << "pixel " << x << " is neither kept nor inverted";
  }
  EXPECT_GT(inverted, 0);
  EXPECT_GT(kept, 0);
  // A layer that is not selected has no box.
  v.SetCurrentLayer(0);
  v.DeselectAllLayers();
  boxed = Compose(v, true);
  for (Integer x = 2; x < 10; ++x) EXPECT_EQ(At(*boxed, x, 2), At(*plain, x, 2));
}

TEST(LayerCompose, AGripHandlerReplacesTheGripsNineTimesPerSelectedLayer) {
  TGreenView h(12, 8);
  TRadudizView& v = *h.View;
  Add(v, Solid(6, 4, kRed), 3, 2);
  Add(v, Solid(2, 2, kBlue), 0, 0);
  v.GetLayer(1)->SetSelected(true);
  TZVMouseInteractLayers ml;
  ml.Include(mlResizeLayers);
  v.SetMouseInteractLayers(ml);
  std::vector<std::pair<Integer, Integer>> calls;
  std::vector<TRect> rects;
  v.OnDrawLayerGrip = [&](TObject*, TBitmap*, Integer L, Integer G, TRect R) {
    calls.push_back({L, G});
    rects.push_back(R);
  };
  v.OnDrawLayerBox = [](TObject*, TCanvas*, Integer) {};
  auto plain = Compose(v, false);
  auto framed = Compose(v, true);
  ASSERT_EQ(calls.size(), 18u);
  for (Integer g = 0; g < 9; ++g) {
    EXPECT_EQ(calls[size_t(g)], (std::pair<Integer, Integer>{1, g}));
    EXPECT_EQ(calls[size_t(9 + g)], (std::pair<Integer, Integer>{2, g}));
  }
  // The last call is the rotation centre: the middle of the 6 x 4 layer at 3, 2.
  EXPECT_EQ(rects[8], (TRect{6 - 5, 4 - 5, 6 + 5, 4 + 5}));
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 12; ++x) ASSERT_EQ(At(*framed, x, y), At(*plain, x, y));
}

TEST(LayerCompose, GripsSitOnTheDrawnBoxOrTheTurnedCorners) {
  TRadudizView v(nullptr);
  Add(v, Solid(4, 4, kRed), 0, 0);
  TZVLayer* l = v.GetLayer(1);
  l->SetClientRect(TRect{10, 20, 30, 60});
  auto r = v.ComputeGripRects(1);
  const TPoint unrotated[8] = {{10, 20}, {30, 20}, {30, 60}, {10, 60}, {10, 40}, {30, 40}, {20, 20}, {20, 60}};
  for (Integer g = 0; g < 8; ++g)
    EXPECT_EQ(r[size_t(g)], (TRect{unrotated[g].X - 5, unrotated[g].Y - 5, unrotated[g].X + 5, unrotated[g].Y + 5}))
        << g;
  auto* image = static_cast<TZVImageLayer*>(l);
  image->SetRotate(30);
  image->SetRotatedCorners({TPoint{10, 0}, TPoint{20, 10}, TPoint{11, 21}, TPoint{0, 10}});
  ASSERT_TRUE(image->HasRotatedOutline());
  r = v.ComputeGripRects(1);
  const TPoint rotated[8] = {{10, 0}, {20, 10}, {11, 21}, {0, 10}, {5, 5}, {15, 15}, {15, 5}, {5, 15}};
  for (Integer g = 0; g < 8; ++g)
    EXPECT_EQ(r[size_t(g)], (TRect{rotated[g].X - 5, rotated[g].Y - 5, rotated[g].X + 5, rotated[g].Y + 5})) << g;
}

TEST(LayerCompose, TheRotationCentreCountsOnlyWhenRotatingAlone) {
  TGreenView h(12, 8);
  TRadudizView& v = *h.View;
  Add(v, Solid(4, 4, kRed), 2, 2);
  Compose(v);
  const auto r = v.ComputeGripRects(1);
  const Integer cx = (r[8].Left + r[8].Right) / 2, cy = (r[8].Top + r[8].Bottom) / 2;
  ASSERT_TRUE(cx >= r[0].Left && cx < r[0].Right && cy >= r[0].Top && cy < r[0].Bottom);  // grip 1 holds it too
  TZVMouseInteractLayers ml;
  ml.Include(mlRotateLayers);
  v.SetMouseInteractLayers(ml);
  EXPECT_EQ(v.GetGripAt(cx, cy), TZVGrip::zvRotationCenter);
  ml.Include(mlMoveLayers);
  v.SetMouseInteractLayers(ml);
  EXPECT_EQ(v.GetGripAt(cx, cy), TZVGrip::zvNone);
  EXPECT_EQ(v.GetGripAt(r[2].Right - 1, r[2].Bottom - 1), TZVGrip::zvBottomRight);
  TZVGrip nearest;
  EXPECT_EQ(v.GetNearestGrip(-1, 0, 0, nearest), 2147483647.0);
  EXPECT_EQ(nearest, TZVGrip::zvNone);
  v.GetNearestGrip(1, 100, 100, nearest);
  EXPECT_EQ(nearest, TZVGrip::zvBottomRight);
}

TEST(LayerCompose, RenderingAtFullSizeStartsAtTheUnionAndLeavesTheViewAsItWas) {
  THostedView h(20, 20);
  TRadudizView& v = *h.View;
  v.ImageBitmap()->Assign(MakePattern(40, 40).get());
  Add(v, Solid(2, 2, kBlue), -3, -2);
  v.SetCurrentLayer(0);
  v.SetZoom(200);
  v.SetViewXY(10, 6);
  const Integer viewX = v.ViewX(), viewY = v.ViewY(), offsetX = v.OffsetX();
  ASSERT_GT(viewX, 0);
  TZVBitmap d(1, 1, zv24RGB);
  v.RenderLayersToBitmap(&d, true);
  ASSERT_EQ(d.GetWidth(), 43);
  ASSERT_EQ(d.GetHeight(), 42);
  EXPECT_EQ(At(d, 0, 0), kBlue);
  EXPECT_EQ(At(d, 1, 1), kBlue);
  EXPECT_EQ(At(d, 3, 2), PatternPixel(0, 0));
  EXPECT_EQ(At(d, 42, 41), PatternPixel(39, 39));
  EXPECT_EQ(v.ZoomX(), 200);
  EXPECT_EQ(v.ZoomY(), 200);
  EXPECT_EQ(v.ViewX(), viewX);
  EXPECT_EQ(v.ViewY(), viewY);
  EXPECT_EQ(v.OffsetX(), offsetX);

  // A failing layer handler: the view's geometry comes back all the same.
  v.OnDrawLayer = [](TObject*, TZVBitmap*, Integer) { throw std::runtime_error("drawing failed"); };
  EXPECT_THROW(v.RenderLayersToBitmap(&d, true), std::runtime_error);
  EXPECT_EQ(v.ZoomX(), 200);
  EXPECT_EQ(v.ViewX(), viewX);
  EXPECT_THROW(v.MergeAllLayers(false), std::runtime_error);
  EXPECT_EQ(v.GetLayerCount(), 2);
  ASSERT_NE(v.GetCurrentLayer(), nullptr);
  EXPECT_EQ(v.ImageBitmap(), static_cast<TZVImageLayer*>(v.GetLayer(0))->Bitmap());

  v.OnDrawLayer = nullptr;
  v.MergeAllLayers(false);
  ASSERT_EQ(v.GetLayerCount(), 1);
  EXPECT_EQ(v.GetLayer(0)->PosX(), -3);
  EXPECT_EQ(v.GetLayer(0)->PosY(), -2);
  ASSERT_EQ(v.ImageBitmap()->GetWidth(), 43);
  EXPECT_EQ(At(*v.ImageBitmap(), 0, 0), kBlue);
  EXPECT_EQ(At(*v.ImageBitmap(), 3, 2), PatternPixel(0, 0));
}

}  // namespace

}  // namespace zvt_layer_compose_test
