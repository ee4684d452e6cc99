// The composition's own blend at a rendering's size and its halving of renderings made at twice
// the size: the same pixels as the general stretch painter and the fast linear filter, or
// nothing done where they do not apply.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "radudizproc_hooks.h"
#include "zvlayerblend.h"
#include "zvlayerparts.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_blend_test {

namespace {

uint32_t Next(uint32_t& State) {
  State = State * 1664525u + 1013904223u;
  return State >> 8;
}

// Colours at random; alpha in runs of clear, opaque and partial values, as drawn layers have.
std::unique_ptr<TZVBitmap> Layer(Integer W, Integer H, uint32_t Seed) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  TZVBitmap* a = b->GetAlphaChannel();
  uint32_t s = Seed;
  for (Integer y = 0; y < H; ++y) {
    auto* c = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < W * 3; ++x) c[x] = Byte(Next(s));
    auto* p = static_cast<Byte*>(a->GetScanline(y));
    Integer x = 0;
    while (x < W) {
      const Integer run = 1 + Integer(Next(s) % 40), kind = Integer(Next(s) % 3);
      for (Integer i = 0; i < run && x < W; ++i, ++x) p[x] = kind == 0 ? 0 : kind == 1 ? 255 : Byte(Next(s));
    }
  }
  a->Full = false;
  return b;
}

std::unique_ptr<TZVBitmap> Background(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  uint32_t s = 7;
  for (Integer y = 0; y < H; ++y) {
    auto* c = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < W * 3; ++x) c[x] = Byte(Next(s));
  }
  return b;
}

bool SamePixels(TZVBitmap* A, TZVBitmap* B) {
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  for (Integer y = 0; y < A->GetHeight(); ++y) {
    if (std::memcmp(A->GetScanline(y), B->GetScanline(y), size_t(A->GetWidth()) * 3) != 0) return false;
    if (A->HasAlphaChannel() && std::memcmp(A->GetAlphaChannel()->GetScanline(y), B->GetAlphaChannel()->GetScanline(y),
                                            size_t(A->GetWidth())) != 0)
      return false;
  }
  return true;
}

struct TBlendCase {
  const char* Name;
  Integer DestX, DestY, W, H, SrcX, SrcY;
  Integer Transparency;
  double Opacity;
};

}  // namespace

// Placed inside, across every edge, from inside the source, translucent and faded: each gives the
// general painter's pixels.
TEST(LayerBlend, AtOwnSizeGivesTheGeneralPaintersPixels) {
  const TBlendCase cases[] = {
      {"inside", 10, 7, 53, 41, 0, 0, 255, 1.0},
      {"left and top cut", -9, -5, 53, 41, 0, 0, 255, 1.0},
      {"right and bottom cut", 60, 50, 53, 41, 0, 0, 255, 1.0},
      {"from inside the source", 3, 4, 30, 20, 11, 9, 255, 1.0},
      {"translucent", 10, 7, 53, 41, 0, 0, 120, 1.0},
      {"faded", 10, 7, 53, 41, 0, 0, 255, 0.37},
      {"one pixel", 0, 0, 1, 1, 52, 40, 255, 1.0},
  };
  auto dense = Layer(53, 41, 3), sparse = Layer(53, 41, 4);
  // A drawn line's rendering: a band of three pixels across, rows above and below it clear.
  for (Integer y = 0; y < 41; ++y) {
    auto* a = static_cast<Byte*>(sparse->GetAlphaChannel()->GetScanline(y));
    for (Integer x = 0; x < 53; ++x)
      if (y < 4 || y > 36 || x < y - 1 || x > y + 1) a[x] = 0;
  }
  for (TZVBitmap* source : {dense.get(), sparse.get()})
    for (const TBlendCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (source == dense.get() ? " dense" : " sparse"));
      auto ours = Background(90, 70), general = Background(90, 70);
      ours->Modified = false;
      ASSERT_TRUE(zvlayerblend::BlendAtOwnSize(source, ours.get(), c.DestX, c.DestY, c.W, c.H, c.SrcX, c.SrcY, c.W, c.H,
                                               true, c.Transparency, c.Opacity, zvboNormal));
      std::vector<Integer> xm, ym;
      source->StretchDrawToEx(general.get(), xm, ym, nullptr, c.DestX, c.DestY, c.W, c.H, c.SrcX, c.SrcY, c.W, c.H,
                              true, false, c.Transparency, rfNone, true, zvboNormal, c.Opacity);
      EXPECT_TRUE(SamePixels(ours.get(), general.get()));
      EXPECT_TRUE(ours->Modified);
    }
}

// Cases the general painter handles its own way are left to it, with nothing drawn.
TEST(LayerBlend, AtOwnSizeDeclinesWhatItDoesNotCover) {
  auto source = Layer(20, 20, 5);
  auto dest = Background(40, 40);
  auto untouched = Background(40, 40);
  auto blend = [&](Integer SrcX, Integer W, bool Alpha, TZVBlendOperation Op, double Opacity) {
    return zvlayerblend::BlendAtOwnSize(source.get(), dest.get(), 5, 5, W, 20, SrcX, 0, W, 20, Alpha, 255, Opacity, Op);
  };
  EXPECT_FALSE(blend(0, 20, false, zvboNormal, 1));   // alpha not in use
  EXPECT_FALSE(blend(0, 20, true, zvboMultiply, 1));  // a blend operation
  EXPECT_FALSE(blend(5, 20, true, zvboNormal, 1));    // past the source's right edge
  EXPECT_FALSE(blend(-1, 20, true, zvboNormal, 1));   // before its left edge
  EXPECT_FALSE(blend(0, 20, true, zvboNormal, 1.5));  // an opacity above 1
  source->GetAlphaChannel()->Full = true;             // opaque: the painter copies
  EXPECT_FALSE(blend(0, 20, true, zvboNormal, 1));
  source->GetAlphaChannel()->Full = false;
  source->Contrast = 10;  // display settings
  EXPECT_FALSE(blend(0, 20, true, zvboNormal, 1));
  source->Contrast = 0;
  EXPECT_FALSE(zvlayerblend::BlendAtOwnSize(source.get(), dest.get(), 5, 5, 20, 20, 0, 0, 10, 10, true, 255, 1,
                                            zvboNormal));  // stretched
  EXPECT_TRUE(SamePixels(dest.get(), untouched.get()));
}

// Halving by the composition gives the fast linear filter's pixels, alpha plane included.
TEST(LayerBlend, HalvingGivesTheFastLinearFiltersPixels) {
  InstallProcessingHooks();
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{17, 5}, std::pair{1, 1}, std::pair{7, 3}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto source = Layer(2 * w, 2 * h, uint32_t(w * 31 + h));
    source->Contrast = 4;  // display settings travel with the halved copy
    for (const bool alpha : {true, false}) {
      TZVBitmap ours, general;
      ASSERT_TRUE(zvlayerblend::HalveForDrawing(source.get(), ours, w, h, alpha));
      ASSERT_TRUE(source->ResampleForDrawing(general, w, h, rfFastLinear, alpha));
      EXPECT_TRUE(SamePixels(&ours, &general));
      EXPECT_EQ(ours.Contrast, general.Contrast);
      if (alpha) {
        EXPECT_EQ(ours.GetAlphaChannel()->Full, general.GetAlphaChannel()->Full);
      }
    }
  }
  auto odd = Layer(9, 8, 1);
  TZVBitmap out;
  EXPECT_FALSE(zvlayerblend::HalveForDrawing(odd.get(), out, 4, 4, true));  // not exactly twice
}

// A drawing with alpha is split from its 32-bit surface into 24-bit pixels and an alpha plane:
// byte for byte, at widths that are and are not multiples of four, and the plane is marked full
// exactly when every pixel is opaque.
TEST(LayerBlend, DrawingSurfaceSplitsIntoPixelsAndAlpha) {
  for (const auto& [kind, w, h] : {std::tuple{zvlkShape, 37, 23}, std::tuple{zvlkLine, 40, 9},
                                   std::tuple{zvlkPolyline, 3, 5}, std::tuple{zvlkShape, 1, 1}}) {
    SCOPED_TRACE(std::to_string(Integer(kind)) + " " + std::to_string(w) + "x" + std::to_string(h));
    std::unique_ptr<TZVLayer> l = CreateLayerOfKind(kind, nullptr);
    l->SetRect(TRect{0, 0, w, h});
    std::unique_ptr<TZVBitmap> target, split;
    std::vector<Byte> surface;
    {
      TZVDrawTarget keep(target, zvlayerparts::TRenderPart{0, 0, w, h}, true);
      l->DrawToTarget(keep, w, h, false, true, false, 0, 0);
      TZVBitmap* s = keep.Surface();
      ASSERT_NE(s, nullptr);
      for (Integer y = 0; y < h; ++y) {
        const auto* row = static_cast<const Byte*>(s->constScanLine(y));
        surface.insert(surface.end(), row, row + 4 * w);
      }
    }
    l->InvalidateCache();
    l->DrawToBitmap(split, w, h, false, true, false, 0);
    ASSERT_EQ(split->GetPixelFormat(), zv24RGB);
    TZVBitmap* plane = split->GetAlphaChannelOrNil();
    ASSERT_NE(plane, nullptr);
    bool opaque = true, same = true;
    for (Integer y = 0; y < h; ++y) {
      const auto* rgb = static_cast<const Byte*>(split->GetScanline(y));
      const auto* a = static_cast<const Byte*>(plane->GetScanline(y));
      const Byte* p = surface.data() + size_t(y) * 4 * w;
      for (Integer x = 0; x < w; ++x) {
        same = same && std::memcmp(rgb + 3 * x, p + 4 * x, 3) == 0 && a[x] == p[4 * x + 3];
        opaque = opaque && p[4 * x + 3] == 255;
      }
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(plane->Full, opaque);
  }
}

}  // namespace zvt_layer_blend_test
