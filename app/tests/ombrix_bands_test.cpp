#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "UnitOmbrix.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_ombrix_bands_test {

namespace {

// A picture whose every pixel differs from its neighbours in each channel, so that a pixel taken
// from the wrong place, channel or line shows; with Alpha a plane of many levels, 0 and 255
// among them. Flat: patches of one colour and alpha instead, as a photograph's sky has, where the
// wave's interpolation lands on whole numbers.
std::unique_ptr<TRadudiz> Source(Integer W, Integer H, bool Alpha, bool Flat = false) {
  auto v = std::make_unique<TRadudiz>(nullptr);
  TZVBitmap* b = v->GetImageBitmap();
  b->Allocate(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y) {
    auto* row = static_cast<TRGB*>(b->GetScanline(y));
    for (Integer x = 0; x < W; ++x)
      row[x] = Flat ? TRGB{Byte(x / 5 * 40 + 3), Byte(y / 4 * 30 + 9), Byte((x / 6 + y / 3) * 21 + 250)}
                    : TRGB{Byte(x * 37 + y * 11), Byte(x * 5 + y * 53 + 7), Byte(x * x + y * 3)};
  }
  if (Alpha)
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) b->SetAlpha(x, y,
                   Byte(Flat ? (x / 7 + y / 5) * 37 : x % 5 == 0 ? 255 : x % 7 == 0 ? 0 : x * 19 + y * 7));
  return v;
}

// The visible view as opening leaves it: the canvas and a reflection layer, in the button-face
// background the tool's view has.
std::unique_ptr<TRadudiz> Result() {
  auto v = std::make_unique<TRadudiz>(nullptr);
  v->SetBackground(clBtnFace);
  v->GetProcComponent()->SetAutoUndo(false);
  v->ClearImage();
  RemoveReflectionLayers(v.get());
  AddReflectionLayer(v.get());
  return v;
}

void ExpectSameBytes(TZVBitmap* A, TZVBitmap* B, const char* What) {
  SCOPED_TRACE(What);
  ASSERT_EQ(A->PixelFormat(), B->PixelFormat());
  ASSERT_EQ(A->Width(), B->Width());
  ASSERT_EQ(A->Height(), B->Height());
  const size_t bytes = size_t(A->Width()) * size_t(A->BitCount()) / 8;
  for (Integer y = 0; y < A->Height(); ++y)
    ASSERT_EQ(std::memcmp(A->constScanLine(y), B->constScanLine(y), bytes), 0) << "row " << y;
}

void ExpectSameResult(TRadudizView& A, TRadudizView& B) {
  ASSERT_EQ(A.GetLayerCount(), B.GetLayerCount());
  for (Integer i = 0; i < A.GetLayerCount(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    TZVLayer *la = A.GetLayer(i), *lb = B.GetLayer(i);
    EXPECT_EQ(la->PosX(), lb->PosX());
    EXPECT_EQ(la->PosY(), lb->PosY());
    EXPECT_EQ(la->Width(), lb->Width());
    EXPECT_EQ(la->Height(), lb->Height());
    TZVBitmap *a = la->GetBitmap(), *b = lb->GetBitmap();
    ExpectSameBytes(a, b, "pixels");
    ASSERT_EQ(a->HasAlphaChannel(), b->HasAlphaChannel());
    if (a->HasAlphaChannel()) ExpectSameBytes(a->GetAlphaChannel(), b->GetAlphaChannel(), "alpha");
  }
  EXPECT_EQ(A.GetCurrentLayerIndex(), B.GetCurrentLayerIndex());
  EXPECT_EQ(A.EnableAlphaChannel(), B.EnableAlphaChannel());
}

// Small pictures still run in several bands on worker threads.
struct TManyBands {
  Int64 Saved = GetGlobalSettings()->ThreadingMinPixels;
  TManyBands() { GetGlobalSettings()->ThreadingMinPixels = 1; }
  ~TManyBands() { GetGlobalSettings()->ThreadingMinPixels = Saved; }
};

constexpr TComposeSteps kAll = ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}), kGap = ComposeSteps({1, 2, 3, 8}),
                        kReflection = ComposeSteps({4, 5, 6, 7, 9}),
                        kAlpha = ComposeSteps({1, 2, 4, 5, 6, 7, 8, 9});

struct TCase {
  const char* Name;
  TComposeSteps Steps = kAll;
  TReflectionSettings Settings{};
  bool SourceAlpha = false, Flat = false;
  Integer W = 37, H = 23;
};

}  // namespace

// The one-pass composition gives the step routines' very bytes, for every position, gap
// (overlapping, cropping, too negative to resize), share, colour mode, wave (each flip with and
// without grey and alpha), flattening (over the picture too) and for a picture with its own alpha,
// from a result composed with other settings before.
TEST(OmbrixBands, ComposesTheSameBytesAsTheStepRoutines) {
  TManyBands bands;
  const TCase cases[] = {
      {.Name = "defaults below"},
      {.Name = "left, gap, grey", .Settings = {.Position = 1, .Gap = 7, .ColorMode = 1}},
      {.Name = "top, half share", .Settings = {.Position = 2, .StartAlpha = 230, .EndAlpha = 26, .Share = 50}},
      {.Name = "right, share 0", .Settings = {.Position = 3, .Share = 0}},
      {.Name = "bottom, share 33, alpha", .Settings = {.Position = 4, .StartAlpha = 200, .EndAlpha = 100, .Share = 33},
       .SourceAlpha = true},
      {.Name = "left, overlap crops the canvas", .Settings = {.Position = 1, .Gap = -40}, .SourceAlpha = true},
      {.Name = "right, overlap crops the canvas", .Settings = {.Position = 3, .Gap = -40}},
      {.Name = "top, gap too negative", .Settings = {.Position = 2, .Gap = -500}, .SourceAlpha = true},
      {.Name = "right, gap -W keeps the size", .Settings = {.Position = 3, .Gap = -37}, .SourceAlpha = true},
      {.Name = "wave, grey, alpha",
       .Settings = {.Position = 4, .Amplitude = 10, .WaveLength = 30, .Phase = 45, .ColorMode = 1, .WaveEnabled = true},
       .SourceAlpha = true},
      {.Name = "wave left, opaque",
       .Settings = {.Position = 1, .Share = 70, .Amplitude = -6, .WaveLength = 9, .Phase = 300, .WaveEnabled = true}},
      {.Name = "wave of no amplitude", .Settings = {.Position = 2, .Amplitude = 0, .WaveEnabled = true}},
      {.Name = "flattened onto red",
       .Settings = {.Position = 3, .Gap = 5, .BackgroundColor = clRed, .KeepAlpha = false},
       .SourceAlpha = true},
      {.Name = "flattened, wave, tall", .Settings = {.Position = 2, .Share = 80, .Phase = 90,
                                                     .BackgroundColor = TColorFromRGB(10, 100, 240),
                                                     .WaveEnabled = true, .KeepAlpha = false},
       .W = 9, .H = 41},
      {.Name = "flattened over the picture, right",
       .Settings = {.Position = 3, .StartAlpha = 178, .Share = 60, .Gap = -25, .BackgroundColor = clRed,
                    .KeepAlpha = false},
       .SourceAlpha = true},
      {.Name = "flattened over the picture, top, wave",
       .Settings = {.Position = 2, .Gap = -15, .Amplitude = 4, .WaveLength = 7, .WaveEnabled = true,
                    .KeepAlpha = false}},
      {.Name = "flattened, overlap crops the canvas",
       .Settings = {.Position = 1, .Gap = -45, .BackgroundColor = clLime, .KeepAlpha = false},
       .SourceAlpha = true},
      {.Name = "reflection steps flattened over the standing picture", .Steps = kReflection,
       .Settings = {.Position = 3, .Share = 80, .Gap = 3, .KeepAlpha = false}, .SourceAlpha = true},
      {.Name = "gap steps", .Steps = kGap, .Settings = {.Position = 4, .Gap = 12, .KeepAlpha = false},
       .SourceAlpha = true},
      {.Name = "reflection steps", .Steps = kReflection,
       .Settings = {.Position = 4, .Share = 60, .ColorMode = 1, .WaveEnabled = true, .KeepAlpha = false}},
      {.Name = "the standing reflection flattened", .Steps = ComposeSteps({9}),
       .Settings = {.Position = 3, .Gap = 3, .BackgroundColor = clRed, .KeepAlpha = false}, .SourceAlpha = true},
      {.Name = "alpha steps", .Steps = kAlpha, .Settings = {.Position = 4, .BackgroundColor = clLime, .KeepAlpha = false},
       .SourceAlpha = true},
      {.Name = "wave on flat patches, even size",
       .Settings = {.Position = 4, .Amplitude = 7, .WaveLength = 13, .Phase = 20, .WaveEnabled = true},
       .SourceAlpha = true, .Flat = true, .W = 40, .H = 24},
      {.Name = "wave on flat patches, grey, wide",
       .Settings = {.Position = 3, .Amplitude = -4, .WaveLength = 6, .ColorMode = 1, .WaveEnabled = true,
                    .KeepAlpha = false},
       .SourceAlpha = true, .Flat = true, .W = 64, .H = 17},
      {.Name = "wave right, colour, alpha",
       .Settings = {.Position = 3, .Amplitude = 9, .WaveLength = 11, .Phase = 200, .WaveEnabled = true},
       .SourceAlpha = true},
      {.Name = "wave left, grey, opaque, flat",
       .Settings = {.Position = 1, .Amplitude = 5, .WaveLength = 8, .ColorMode = 1, .WaveEnabled = true},
       .Flat = true, .W = 33, .H = 50},
      {.Name = "two pixels wide", .Settings = {.Position = 1, .Gap = -3, .WaveEnabled = true}, .W = 2, .H = 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = Source(c.W, c.H, c.SourceAlpha, c.Flat);
    auto byRoutines = Result(), byBands = Result();
    // Both start from a result composed with other settings, as a change in the window does.
    const TReflectionSettings before{.Position = 3, .Gap = 3, .ColorMode = 1};
    RunReflectionSteps(byRoutines.get(), source.get(), before, 1, kAll);
    RunReflectionSteps(byBands.get(), source.get(), before, 1, kAll);
    RunReflectionSteps(byRoutines.get(), source.get(), c.Settings, 1, c.Steps);
    ASSERT_TRUE(ComposeReflectionBands(byBands.get(), source.get(), c.Settings, 1, c.Steps, nullptr, nullptr));
    ExpectSameResult(*byRoutines, *byBands);
    if (c.Settings.KeepAlpha || (c.Steps & ComposeSteps({9})) == 0) continue;
    // Flattened, a reflection pixel that shows nothing holds what lies under it: the canvas's
    // pixel where the reflection overlaps it, the background colour elsewhere.
    TZVLayer *canvas = byBands->GetLayer(0), *reflection = byBands->GetLayer(1);
    TZVBitmap *under = canvas->GetBitmap(), *refl = reflection->GetBitmap();
    const TRGB background = ColorToRGBRecord(c.Settings.BackgroundColor);
    Integer wrong = 0;
    for (Integer y = 0; y < refl->Height(); ++y)
      for (Integer x = 0; x < refl->Width(); ++x) {
        if (refl->GetAlpha(x, y) != 0) continue;
        const Integer ux = reflection->PosX() + x, uy = reflection->PosY() + y;
        const bool over = ux >= 0 && uy >= 0 && ux < under->Width() && uy < under->Height();
        const TRGB want = over ? *under->GetPixel24Address(ux, uy) : background;
        const TRGB got = *refl->GetPixel24Address(x, y);
        if (got.r != want.r || got.g != want.g || got.b != want.b) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// What the one pass does not take is left to the step routines, untouched: black and white, a
// picture of one pixel column, another pixel format, a part of the reflection steps alone.
TEST(OmbrixBands, LeavesOtherCompositionsToTheStepRoutines) {
  auto source = Source(12, 8, false);
  auto view = Result();
  RunReflectionSteps(view.get(), source.get(), {}, 1, kAll);
  TZVBitmap before;
  before.Assign(view->GetLayer(1)->GetBitmap());
  EXPECT_FALSE(ComposeReflectionBands(view.get(), source.get(), {.ColorMode = 2}, 1, kAll, nullptr, nullptr));
  EXPECT_FALSE(ComposeReflectionBands(view.get(), source.get(), {}, 1, ComposeSteps({4, 5}), nullptr, nullptr));
  EXPECT_FALSE(ComposeReflectionBands(view.get(), source.get(), {}, -1, kAll, nullptr, nullptr));
  auto thin = Source(1, 8, false);
  EXPECT_FALSE(ComposeReflectionBands(view.get(), thin.get(), {}, 1, kAll, nullptr, nullptr));
  auto grey = Source(12, 8, false);
  grey->GetImageBitmap()->SetPixelFormat(zv8g);
  EXPECT_FALSE(ComposeReflectionBands(view.get(), grey.get(), {}, 1, kAll, nullptr, nullptr));
  ExpectSameBytes(view->GetLayer(1)->GetBitmap(), &before, "reflection kept");
}

// A composition stopped by a newer change leaves the layers it recomposes empty (never a
// half-written picture) and the next composition fills them again.
TEST(OmbrixBands, AStoppedCompositionLeavesItsLayersEmptyUntilComposedAgain) {
  TManyBands bands;
  auto source = Source(40, 30, true);
  auto view = Result(), expected = Result();
  std::atomic<bool> cancel{true};
  ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), {}, 1, kAll, nullptr, &cancel));
  EXPECT_TRUE(view->GetLayer(0)->GetBitmap()->IsEmpty());
  EXPECT_TRUE(view->GetLayer(1)->GetBitmap()->IsEmpty());
  cancel = false;
  ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), {}, 1, kAll, [] {}, &cancel));
  RunReflectionSteps(expected.get(), source.get(), {}, 1, kAll);
  ExpectSameResult(*expected, *view);
}

// With the alpha removed a gap change flattens the kept reflection anew only where the picture
// under it changed: after gap changes that grow, shrink, overlap the picture, pass its far edge
// (the canvas cropped, then not resized) and come back, with a change of another setting and back
// between them, every result is what a composition from the start with the same settings makes,
// byte for byte. Each gap change is served from what is kept, for every position, with the
// picture's own alpha, grey and the wave, but for a move deeper than the kept lines.
TEST(OmbrixBands, GapChangesFromTheKeptReflectionComposeWhatAFreshCompositionDoes) {
  TManyBands bands;
  const struct {
    const char* Name;
    TReflectionSettings Settings;
    bool SourceAlpha;
  } cases[] = {
      {"below, alpha", {.Position = 4, .StartAlpha = 200, .Share = 70, .BackgroundColor = clRed, .KeepAlpha = false},
       true},
      {"above, grey", {.Position = 2, .ColorMode = 1, .KeepAlpha = false}, false},
      {"right, wave, alpha",
       {.Position = 3, .Amplitude = 5, .WaveLength = 9, .Phase = 30, .BackgroundColor = clLime, .WaveEnabled = true,
        .KeepAlpha = false},
       true},
      {"left, half share", {.Position = 1, .StartAlpha = 178, .EndAlpha = 26, .Share = 50, .KeepAlpha = false}, true},
  };
  constexpr Integer kW = 37, kH = 23;
  // Gaps as a user types them: -30 and -40 pass the picture's far edge (the canvas cropped below
  // and above it), -50 leaves a canvas 23 high unresized; before the sixth and the tenth another
  // setting changes and back.
  const Integer gaps[] = {6, -3, -12, -4, 0, -20, -30, -40, -50, -9, 11, -1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = Source(kW, kH, c.SourceAlpha);
    auto view = Result();
    TKeptReflection kept;
    TReflectionSettings s = c.Settings;
    ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kAll, nullptr, nullptr, &kept));
    ASSERT_TRUE(kept.Valid);
    for (size_t i = 0; i < std::size(gaps); ++i) {
      if (i == 5 || i == 9) {
        // Another setting and back, each a composition of the reflection over the standing canvas.
        TReflectionSettings other = s;
        other.EndAlpha = 140;
        other.ColorMode = 1 - s.ColorMode;
        ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), other, 1, kReflection, nullptr, nullptr, &kept));
        ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kReflection, nullptr, nullptr, &kept));
      }
      s.Gap = gaps[i];
      SCOPED_TRACE("gap " + std::to_string(s.Gap));
      ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kGap, nullptr, nullptr, &kept));
      auto fresh = Result();
      RunReflectionSteps(fresh.get(), source.get(), s, 1, kAll);
      ExpectSameResult(*fresh, *view);
    }
  }
  // Kept lines fewer than the move needs: the gap change is left to the caller, nothing changed.
  auto source = Source(kW, kH, true);
  auto view = Result();
  TKeptReflection kept;
  kept.Depth = 4;
  TReflectionSettings s{.Position = 4, .Gap = -2, .KeepAlpha = false};
  ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kAll, nullptr, nullptr, &kept));
  s.Gap = -4;
  EXPECT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kGap, nullptr, nullptr, &kept));
  s.Gap = -5;
  TZVBitmap canvas;
  canvas.Assign(view->GetLayer(0)->GetBitmap());
  EXPECT_FALSE(ComposeReflectionBands(view.get(), source.get(), s, 1, kGap, nullptr, nullptr, &kept));
  ExpectSameBytes(view->GetLayer(0)->GetBitmap(), &canvas, "canvas kept");
  EXPECT_EQ(view->GetLayer(1)->PosY(), kH - 4);
  // Nor does it serve a reflection composed with other settings since.
  s.Gap = -4;
  s.Share = 60;
  ASSERT_TRUE(ComposeReflectionBands(view.get(), source.get(), s, 1, kReflection, nullptr, nullptr, &kept));
  ASSERT_TRUE(kept.Valid);
  s.Share = 100;
  s.Gap = -1;
  EXPECT_FALSE(ComposeReflectionBands(view.get(), source.get(), s, 1, kGap, nullptr, nullptr, &kept));
}

}  // namespace zvt_ombrix_bands_test
