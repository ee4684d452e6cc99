/*
 * Tests resizing and flipping from the size calculation up to the undoable commands.
 * ComputeResampleSize turns a request into final dimensions, FlipBitmap and ResampleBitmapTo work
 * on bare bitmaps together with their alpha planes, and the bitmap's own Flip and Resample are
 * called once the hooks are installed. The last tests drive TRadudizProc through TProcOn, which
 * joins a bitmap with a processor that records undo steps, and check the caption and the number of
 * those steps along with the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>
#include "radudizproc.h"
#include "radudizproc_hooks.h"
#include "radudizproc_resize.h"
#include "zvxBitmaps.h"
#include "zvxCopy.h"

namespace zvt_resize_flip_test {

namespace {

// The byte count is rounded up so that a partial last byte of a one-bit row is kept, then masked.
// For 13 pixels, 0xFF00 >> 5 cut to a byte is 0xF8, which keeps the five bits in use.
std::vector<Byte> Pixels(TZVBitmap* B) {
  std::vector<Byte> v;
  const size_t n = (size_t(B->Width()) * size_t(B->BitCount()) + 7) / 8;
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* r = static_cast<const Byte*>(B->GetScanline(y));
    v.insert(v.end(), r, r + n);
    // Bits past the last pixel of a one-bit row are no part of the picture.
    if (B->BitCount() == 1 && B->Width() % 8) v.back() &= Byte(0xFF00 >> (B->Width() % 8));
  }
  return v;
}

void Randomize(TZVBitmap* B, uint32_t Seed) {
  std::mt19937 rng(Seed);
  for (Integer y = 0; y < B->Height(); ++y) {
    Byte* r = static_cast<Byte*>(B->GetScanline(y));
    for (Int64 i = 0; i < B->GetRowLen(); ++i) r[i] = Byte(rng());
  }
}

}  // namespace

TEST(ComputeResampleSize, RequestsBecomeFinalSizes) {
  struct Case {
    Integer W, H;
    bool Fit;
    Integer EW, EH;
  };
  // The source is 400 x 300. A side of -1 follows the other one: 200 wide gives 200 * 300 / 400 =
  // 150 high. A 0 means the source size, and other negative values lose their sign. Fit takes the
  // smaller scale, so 500 x 500 becomes 500 x 375. With both sides at -1 nothing is computed and
  // the values come back as they were.
  const Case cases[] = {
      {.W = 200, .H = -1, .Fit = false, .EW = 200, .EH = 150},
      {.W = 0, .H = 0, .Fit = false, .EW = 400, .EH = 300},
      {.W = -250, .H = 100, .Fit = false, .EW = 250, .EH = 100},
      {.W = 500, .H = 500, .Fit = true, .EW = 500, .EH = 375},
      {.W = -1, .H = 0, .Fit = false, .EW = 400, .EH = 300},
      {.W = 0, .H = -1, .Fit = false, .EW = 400, .EH = 300},
      {.W = -1, .H = 150, .Fit = false, .EW = 200, .EH = 150},
      {.W = -1, .H = -1, .Fit = true, .EW = -1, .EH = -1},
      {.W = 1, .H = -1, .Fit = false, .EW = 1, .EH = 1},
      {.W = -1, .H = 150, .Fit = true, .EW = 200, .EH = 150},  // fit needs both sides given
  };
  for (const Case& c : cases) {
    Integer w = c.W, h = c.H;
    ComputeResampleSize(w, h, 400, 300, c.Fit);
    EXPECT_EQ(w, c.EW) << c.W << " x " << c.H;
    EXPECT_EQ(h, c.EH) << c.W << " x " << c.H;
  }
}

TEST(FlipBitmap, TwiceIsIdentityInEveryFormatAlphaIncluded) {
  for (TZVPixelFormat f : {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab, zv32RGBA}) {
    for (TZVFlipDirection dir : {zvfdHorizontal, zvfdVertical}) {
      // A width of 13 makes one-bit rows end inside a byte, and both odd sides leave a middle line
      // that stays in place. The EXPECT_NE checks after the first flip are needed because a flip
      // that did nothing would also pass the identity check.
      TZVBitmap b(13, 5, f);
      Randomize(&b, 11 + f);
      Randomize(b.GetAlphaChannel(), 99);
      const auto pixels = Pixels(&b), alpha = Pixels(b.GetAlphaChannel());
      FlipBitmap(&b, dir);
      EXPECT_NE(Pixels(&b), pixels) << int(f);
      EXPECT_NE(Pixels(b.GetAlphaChannel()), alpha) << int(f);
      FlipBitmap(&b, dir);
      EXPECT_EQ(Pixels(&b), pixels) << int(f) << " " << int(dir);
      EXPECT_EQ(Pixels(b.GetAlphaChannel()), alpha) << int(f) << " " << int(dir);
    }
  }
  EXPECT_THROW(FlipBitmap(nullptr, TZVFlipDirection(2)), EZVException);
}

TEST(FlipBitmap, MirrorsPixelsAndKeepsUnusedBitsOut) {
  // 13 pixels of one bit, only the first set and the padding bits set as well.
  TZVBitmap b(13, 2, zv1g);
  Byte* r = static_cast<Byte*>(b.GetScanline(0));
  r[0] = 0x80;
  // These are the three bits past pixel 12. Mirroring the row as 16 bits would bring them in as
  // pixels 0 to 2, while a correct flip leaves pixel 12 as the only one set.
  r[1] = 0x07;
  std::memset(b.GetScanline(1), 0, 2);
  FlipBitmap(&b, zvfdHorizontal);
  r = static_cast<Byte*>(b.GetScanline(0));
  for (Integer x = 0; x < 13; ++x) EXPECT_EQ(GetBitMsbFirst(r, x), x == 12) << x;
  // 24-bit and palette: pixel positions change, the palette stays.
  TZVBitmap p(3, 2, zv8p);
  p.SetPaletteEntry(5, MakeRGB(9, 8, 7));
  p.SetPixel8(0, 0, 5);
  p.SetPixel8(2, 1, 1);
  FlipBitmap(&p, zvfdVertical);
  EXPECT_EQ(p.GetPixel8(0, 1), 5);
  EXPECT_EQ(p.GetPixel8(2, 0), 1);
  TRGB c;
  p.GetPaletteEntry(5, c);
  EXPECT_EQ(c, MakeRGB(9, 8, 7));
}

TEST(ResampleBitmapTo, FormatsAndAlphaFollowTheFilter) {
  // Equal sizes copy whole, whatever the filter.
  TZVBitmap s(6, 4, zvCMYK), same(6, 4, zv8g);
  Randomize(&s, 3);
  ResampleBitmapTo(&s, &same, rfLanczos3, nullptr, nullptr);
  EXPECT_EQ(same.PixelFormat(), zvCMYK);
  EXPECT_EQ(Pixels(&same), Pixels(&s));
  // One-bit sources: grey 24-bit through a kernel, one bit through a projection.
  TZVBitmap bits(16, 16, zv1g);
  bits.Fill(1);
  for (auto [f, format] : {std::pair{rfTriangle, zv24RGB}, std::pair{rfProjectBW, zv1g}, std::pair{rfNone, zv1g}}) {
    TZVBitmap d(5, 5, zv1g);
    ResampleBitmapTo(&bits, &d, f, nullptr, nullptr);
    EXPECT_EQ(d.PixelFormat(), format) << int(f);
  }
  // The alpha plane is resampled with the same filter and keeps its Full flag.
  TZVBitmap rgb(8, 8, zv24RGB);
  rgb.Fill(0);
  TZVBitmap* a = rgb.GetAlphaChannel();
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x) a->SetPixel8(x, y, x < 4 ? 0 : 255);
  TZVBitmap d(4, 4, zv24RGB);
  // Halving averages column pairs, and the alpha step lies between columns 3 and 4, so no pair
  // mixes 0 with 255 and the outer values stay exact.
  ResampleBitmapTo(&rgb, &d, rfFastLinear, nullptr, nullptr);
  ASSERT_TRUE(d.HasAlphaChannel());
  EXPECT_EQ(d.GetAlpha(0, 0), 0);
  EXPECT_EQ(d.GetAlpha(3, 3), 255);
  EXPECT_FALSE(d.GetAlphaChannel()->Full);
}

TEST(ProcessingHooks, ContainerFlipAndResampleReachTheKernels) {
  // Has to come before the bitmap's own Flip and Resample, which reach the processing code through
  // these hooks.
  InstallProcessingHooks();
  TZVBitmap b(4, 3, zv24RGB);
  b.Fill(0);
  b.SetPixel24(0, 0, MakeRGB(255, 0, 0));
  b.GetAlphaChannel()->SetPixel8(0, 0, 7);
  b.Flip(0);
  TRGB p;
  b.GetPixel24(3, 0, p);
  EXPECT_EQ(p, MakeRGB(255, 0, 0));
  EXPECT_EQ(b.GetAlpha(3, 0), 7);
  EXPECT_THROW(ZVFlip(&b, 5), EZVException);
  b.Resample(-1, 6, rfLanczos3, 0, false);  // width follows the height
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.Height(), 6);
  EXPECT_EQ(b.GetAlphaChannel()->Width(), 8);
  b.GetPixel24(7, 0, p);  // corner-aligned: the corners keep their colours
  EXPECT_EQ(p, MakeRGB(255, 0, 0));
  b.ResampleByFactor(0.5, rfNone);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  b.GetPixel24(0, 0, p);
  EXPECT_EQ(p, MakeRGB(0, 0, 0));
}

TEST(FillTransparentPixels, PaintsOnlyFullyTransparentPixels) {
  TZVBitmap b(3, 1, zv24RGB);
  b.Fill(0);
  b.GetAlphaChannel()->SetPixel8(1, 0, 0);
  b.GetAlphaChannel()->SetPixel8(2, 0, 1);
  FillTransparentPixels(&b, TRGB{128, 128, 128});
  TRGB p;
  b.GetPixel24(1, 0, p);
  EXPECT_EQ(p, (TRGB{128, 128, 128}));
  b.GetPixel24(2, 0, p);
  EXPECT_EQ(p, (TRGB{0, 0, 0}));
}

namespace {
// A component with undo on, working on a 24-bit picture whose column x has level 10 x (x + 1).
struct TProcOn {
  // Declared before Proc, which is created from its address: members are built in this order and
  // destroyed in reverse, so the bitmap outlives the processor.
  TZVBitmap Bitmap;
  std::unique_ptr<TRadudizProc> Proc;
  TProcOn(Integer W, Integer H) : Bitmap(W, H, zv24RGB), Proc(TRadudizProc::CreateForBitmap(&Bitmap)) {
    Proc->SetAutoUndo(true);
    Proc->SetUndoLimit(10);
    Proc->SetBackground(0x0000FF);  // red
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) Bitmap.SetPixel24(x, y, TRGB{Byte(10 * (x + 1)), 0, 0});
  }
  // The first member of TRGB is blue, so this reads back the level the constructor stored and
  // tells which original column a pixel came from.
  Byte Blue(Integer X, Integer Y) {
    TRGB p;
    Bitmap.GetPixel24(X, Y, p);
    return p.b;
  }
  std::string LastCaption() {
    std::string c;
    Proc->GetUndoCaption(0, c);
    return c;
  }
};
}  // namespace

TEST(ProcResizeCanvas, PlacesTheOldPixelsByAlignmentAndFillsTheRest) {
  TProcOn p(4, 4);
  // The current size, or a 0 for a side, leaves the picture alone and must not add an undo step.
  p.Proc->ResizeCanvas(4, 4, zvhaCenter, zvvaCenter, 255);
  p.Proc->ResizeCanvas(0, 9, zvhaCenter, zvvaCenter, 255);
  EXPECT_EQ(p.Proc->GetUndoCount(), 0);
  p.Proc->ResizeCanvas(7, 4, zvhaCenter, zvvaTop, 255);
  ASSERT_EQ(p.Bitmap.Width(), 7);
  EXPECT_EQ(p.LastCaption(), "Resize Canvas to 7x4");
  // Centring 4 columns in 7 leaves (7 - 4) / 2 = 1 on the left, so old column 0 with level 10 now
  // sits at x = 1 and columns 0, 5 and 6 show the background.
  for (Integer x = 1; x <= 4; ++x) EXPECT_EQ(p.Blue(x, 2), 10 * x) << x;
  EXPECT_EQ(p.Bitmap.GetPixelAsRGB(0, 0), MakeRGB(255, 0, 0));
  EXPECT_EQ(p.Bitmap.GetPixelAsRGB(6, 3), MakeRGB(255, 0, 0));
  EXPECT_FALSE(p.Bitmap.HasAlphaChannel());
  p.Proc->ResizeCanvas(4, 6, zvhaCenter, zvvaBottom, 0);
  // Cutting 7 columns back to 4 drops one on the left, which is just the margin added before.
  // Bottom alignment puts the old rows at 2 to 5, so rows 0 and 1 are new and take the alpha of 0
  // passed in.
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(p.Blue(x, 5), 10 * (x + 1)) << x;
  ASSERT_TRUE(p.Bitmap.HasAlphaChannel());
  EXPECT_EQ(p.Bitmap.GetAlpha(0, 0), 0);
  EXPECT_EQ(p.Bitmap.GetAlpha(0, 2), 255);
}

TEST(ProcResizeCanvas, ASinglePixelIsNotCarriedOver) {
  TProcOn p(1, 1);
  p.Proc->ResizeCanvas(10, 10, zvhaCenter, zvvaCenter, 255);
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 10; ++x) ASSERT_EQ(p.Bitmap.GetPixelAsRGB(x, y), MakeRGB(255, 0, 0)) << x << "," << y;
  EXPECT_EQ(p.Proc->GetUndoCount(), 0);
}

TEST(ProcFlipAndResize, RunThroughTheFrameWithUndo) {
  TProcOn p(4, 2);
  p.Proc->Flip(zvfdHorizontal);
  EXPECT_EQ(p.LastCaption(), "Flip Horizontal");
  EXPECT_EQ(p.Blue(0, 0), 40);
  p.Proc->Flip(zvfdVertical);
  EXPECT_EQ(p.LastCaption(), "Flip Vertical");
  // The steps come back newest first, so the second call undoes the horizontal flip and column 0
  // has level 10 again.
  p.Proc->Undo(true);
  p.Proc->Undo(true);
  EXPECT_EQ(p.Blue(0, 0), 10);

  TZVBitmap dest;
  p.Proc->ResampleTo(&dest, -1, 4, rfTriangle, false);
  EXPECT_EQ(dest.Width(), 8);
  EXPECT_EQ(p.Bitmap.Width(), 4);
  const Integer undo = p.Proc->GetUndoCount();
  p.Proc->ResizeImage(-1, -1, rfLanczos3, false);  // no size: nothing happens
  EXPECT_EQ(p.Bitmap.Width(), 4);
  EXPECT_EQ(p.Proc->GetUndoCount(), undo);
  p.Proc->ResizeImage(8, -1, rfNone, false);
  EXPECT_EQ(p.Bitmap.Width(), 8);
  EXPECT_EQ(p.Bitmap.Height(), 4);
  EXPECT_EQ(p.LastCaption(), "Resize Image");
  EXPECT_EQ(p.Blue(7, 3), 40);
}

}  // namespace zvt_resize_flip_test
