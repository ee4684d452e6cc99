/*
 * Checks picture rotation at three levels: the kernels called directly, the bitmap's RotateEx,
 * which picks among them, and the Rotate operation of TRadudizProc with its undo entry. Most tests
 * paint a fixed pattern, turn it, and compare the result with a separately built reference, a
 * pixel mapping or sizes worked out by hand. Paint supplies the pattern and Rows flattens a bitmap
 * into bytes for the comparison. Tests that go through RotateEx or the component create a Hooks
 * object first, while direct kernel calls do without it. The last test repeats several operations
 * on file-backed bitmaps and expects the in-memory result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "radudizproc.h"
#include "radudizproc_filters.h"
#include "radudizproc_hooks.h"
#include "radudizproc_rotate.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"

namespace zvt_rotate_test {

namespace {

// The pixel bytes of every row (the row padding left out).
std::vector<Byte> Rows(TZVBitmap* B) {
  std::vector<Byte> out;
  // Rounds up to whole bytes: 13 pixels give 39 bytes at 24 bits and 2 bytes at 1 bit. In the
  // one-bit case the unused low bits of the last byte are compared too.
  const Int64 n = (Int64(B->Width()) * B->BitCount() + 7) / 8;
  for (Integer y = 0; y < B->Height(); ++y) {
    // The row is copied out before the next one is requested, because a file-backed bitmap lends a
    // single row at a time.
    const auto* r = static_cast<const Byte*>(B->GetScanline(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// The values depend only on position and format, so two bitmaps of equal size and format come out
// identical and one can serve as the untouched reference. They vary along both axes, which exposes
// a mirrored or transposed result. Larger coordinates wrap in the Byte casts.
void Paint(TZVBitmap* B) {
  for (Integer y = 0; y < B->Height(); ++y)
    for (Integer x = 0; x < B->Width(); ++x) {
      if (B->PixelFormat() == zv24RGB) B->SetPixel24(x, y, MakeRGB(Byte(x * 5), Byte(y * 7), Byte(x * y)));
      else if (B->PixelFormat() == zv1g) SetRowBit(B->GetScanline(y), x, (x / 3 + y / 2) % 2);
      else B->SetPixel8(x, y, Byte(x * 9 + y * 4));
    }
}

// A picture with an alpha plane painted from a pattern of its own.
std::unique_ptr<TZVBitmap> WithAlpha(Integer W, Integer H, TZVPixelFormat F) {
  auto b = std::make_unique<TZVBitmap>(W, H, F);
  Paint(b.get());
  // For the 13 x 9 pictures used here the alpha values run from 100 to 144. They stay clear of 0,
  // so pixels filled with the transparent background can be told from turned ones.
  TZVBitmap* a = b->GetAlphaChannel();
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) a->SetPixel8(x, y, Byte(100 + x * 3 + y));
  return b;
}

// There is no destructor, so the hooks stay installed after the test ends and the next test simply
// installs them again.
struct Hooks {
  Hooks() { InstallProcessingHooks(); }
};

}  // namespace

TEST(RowBits, MostSignificantBitFirst) {
  Byte row[2] = {0, 0};
  SetRowBit(row, 0, 1);
  // Bit 9 is the second bit of the second byte, hence 0x40 below. The value 5 shows that a nonzero
  // value sets one bit and does not spill into its neighbours.
  SetRowBit(row, 9, 5);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
  // The getter returns the masked bit in place, not 0 or 1. That is why comparisons of bits at
  // different positions first reduce both sides with != 0.
  EXPECT_EQ(GetRowBit(row, 9), 0x40);
  EXPECT_EQ(GetRowBit(row, 8), 0);
  SetRowBit(row, 0, 0);
  EXPECT_EQ(row[0], 0);
}

// The container picks the kernel the quality and format call for, and turns the alpha plane
// with its own kernel and a transparent background.
TEST(RotateKernelChoice, EachCaseRunsItsKernelOnPixelsAndAlpha) {
  Hooks hooks;
  using Kernel = std::function<void(TZVBitmap*)>;
  // One call of RotateEx, described by format, quality and angle, with the two kernels that must
  // reproduce its pixels and its alpha plane.
  struct Case {
    const char* Name;
    TZVPixelFormat Format;
    TZVRotateQuality Quality;
    double Angle;
    Kernel Pixels, Alpha;
  };
  // The same colour in both types, since the shear kernel for colour pictures takes a TRGB and the
  // others a TColor.
  const TColor bg = TColorFromRGB(10, 20, 30);
  const TRGB bgRGB = MakeRGB(10, 20, 30);
  // Quality alone does not decide: an 8-bit grey picture takes the fast kernel even when bicubic
  // is asked for, bicubic at 90 degrees goes to the shear kernel, and one-bit pictures use
  // RotateMono with a fill flag instead of a colour. The alpha kernels get background 0 in each
  // row.
  const Case cases[] = {
      {"fast 24", zv24RGB, zvrqFast, 30, [&](TZVBitmap* b) { RotateFast(b, bg, nullptr, nullptr, 30); },
       [](TZVBitmap* a) { RotateFast(a, 0, nullptr, nullptr, 30); }},
      {"grey any quality", zv8g, zvrqBicubic, 30, [&](TZVBitmap* b) { RotateFast(b, bg, nullptr, nullptr, 30); },
       [](TZVBitmap* a) { RotateFast(a, 0, nullptr, nullptr, 30); }},
      {"bilinear", zv24RGB, zvrqBilinear, 30,
       [&](TZVBitmap* b) { RotateInterpolated(b, bg, zvrqBilinear, nullptr, nullptr, 30); },
       [](TZVBitmap* a) { RotateInterpolatedGray8(a, 0, zvrqBilinear, 30); }},
      {"bicubic", zv24RGB, zvrqBicubic, -20,
       [&](TZVBitmap* b) { RotateInterpolated(b, bg, zvrqBicubic, nullptr, nullptr, -20); },
       [](TZVBitmap* a) { RotateInterpolatedGray8(a, 0, zvrqBicubic, -20); }},
      {"antialias", zv24RGB, zvrqAntialias, 30,
       [&](TZVBitmap* b) { RotateShearRGB(b, true, nullptr, nullptr, bgRGB, 30); },
       [](TZVBitmap* a) { RotateShearGray8(a, true, 0, nullptr, nullptr, 30); }},
      {"bicubic at 90 shears", zv24RGB, zvrqBicubic, 90,
       [&](TZVBitmap* b) { RotateShearRGB(b, true, nullptr, nullptr, bgRGB, 90); },
       [](TZVBitmap* a) { RotateShearGray8(a, true, 0, nullptr, nullptr, 90); }},
      {"one bit", zv1g, zvrqBilinear, 30,
       [](TZVBitmap* b) {
         TZVProgressRecord r;
         RotateMono(b, true, r, 30);
       },
       [](TZVBitmap* a) { RotateNearestGray8(a, 0, 30); }},
  };
  for (const Case& c : cases) {
    auto rotated = WithAlpha(13, 9, c.Format);
    auto pixels = WithAlpha(13, 9, c.Format);
    // Detached before the pixel kernel runs, so that kernel sees a plain picture and the plane can
    // be turned by its own kernel.
    std::unique_ptr<TZVBitmap> alpha = pixels->DetachAlphaChannel(false);
    rotated->RotateEx(c.Angle, c.Quality, bg, nullptr, nullptr);
    c.Pixels(pixels.get());
    c.Alpha(alpha.get());
    // Rows returns a flat list without row lengths, so the sizes have to be compared separately to
    // tell apart two shapes with the same byte count.
    EXPECT_EQ(rotated->Width(), pixels->Width()) << c.Name;
    EXPECT_EQ(rotated->Height(), pixels->Height()) << c.Name;
    EXPECT_EQ(Rows(rotated.get()), Rows(pixels.get())) << c.Name;
    // Stops here if the plane was lost, since the next line reads through its pointer.
    ASSERT_TRUE(rotated->HasAlphaChannel()) << c.Name;
    EXPECT_EQ(Rows(rotated->GetAlphaChannel()), Rows(alpha.get())) << c.Name;
  }
}

TEST(RotateSizes, NearestInterpolatedAndShearFollowTheirFormulas) {
  // Worked for 40 x 20 at 30 degrees: nearest gives 34.64 + 10 = 44.64 and 20 + 17.32 = 37.32, so
  // 45 x 37. Interpolated uses 39 and 19, the distances between the outer pixel centres: 33.77 +
  // 9.5 + 1 = 44.27 and 19.5 + 16.45 + 1 = 36.95, so 44 x 37.
  struct Case {
    TZVRotateQuality Quality;
    Integer W, H;
    double Angle;
    Integer NewW, NewH;
  };
  // Nearest: Round(|W cos| + |H sin|); interpolated: the rotated bounds of the pixel centres
  // plus one; shear: W3 and H3 of the three passes (100 x 100 at 30: 138 x 137).
  for (const Case c : {Case{zvrqFast, 40, 20, 30, 45, 37}, Case{zvrqFast, 40, 20, 90, 20, 40},
                       Case{zvrqBilinear, 40, 20, 30, 44, 37}, Case{zvrqAntialias, 100, 100, 30, 138, 137},
                       Case{zvrqAntialias, 40, 20, 135, 44, 42}}) {
    TZVBitmap b(c.W, c.H, zv24RGB);
    Paint(&b);
    if (c.Quality == zvrqFast) RotateFast(&b, 0, nullptr, nullptr, c.Angle);
    else if (c.Quality == zvrqBilinear) RotateInterpolated(&b, 0, c.Quality, nullptr, nullptr, c.Angle);
    else RotateShearRGB(&b, true, nullptr, nullptr, TRGB{}, c.Angle);
    EXPECT_EQ(b.Width(), c.NewW) << int(c.Quality) << " " << c.Angle;
    EXPECT_EQ(b.Height(), c.NewH) << int(c.Quality) << " " << c.Angle;
  }
}

// A marker near the top-right corner turns counter-clockwise about the centre in every kernel:
// by 30 degrees it lands about (13, -48) from the output's centre (whole-pixel shears lose up
// to a pixel per pass).
TEST(RotateDirection, EveryKernelTurnsCounterClockwise) {
  using Kernel = std::function<void(TZVBitmap*)>;
  // The list is addressed by position: n, printed with each failure, is the index of the kernel
  // here.
  const Kernel kernels[] = {
      [](TZVBitmap* b) { RotateFast(b, 0, nullptr, nullptr, 30); },
      [](TZVBitmap* b) { RotateShearRGB(b, true, nullptr, nullptr, TRGB{}, 30); },
      [](TZVBitmap* b) { RotateShearRGB(b, false, nullptr, nullptr, TRGB{}, 30); },
      [](TZVBitmap* b) { RotateInterpolated(b, 0, zvrqBilinear, nullptr, nullptr, 30); },
      [](TZVBitmap* b) { RotateInterpolated(b, 0, zvrqBicubic, nullptr, nullptr, 30); },
  };
  Integer n = 0;
  for (const Kernel& k : kernels) {
    TZVBitmap b(100, 100, zv24RGB);
    // Black picture and black background, so the white block is the sole bright area to look for
    // afterwards.
    b.Fill(0);
    // The block's centre is (84.5, 14.5), which is (35, -35) from the picture's centre. Turned by
    // 30 degrees counter-clockwise that becomes 35 x 0.866 - 35 x 0.5 = 12.8 across and -(17.5 +
    // 30.3) = -47.8 down. The opposite direction would give (47.8, -12.8), far outside the
    // tolerance of 3.
    for (Integer y = 10; y < 20; ++y)
      for (Integer x = 80; x < 90; ++x) b.SetPixel24(x, y, MakeRGB(255, 255, 255));
    k(&b);
    double sx = 0, sy = 0, count = 0;
    for (Integer y = 0; y < b.Height(); ++y)
      for (Integer x = 0; x < b.Width(); ++x) {
        TRGB p;
        b.GetPixel24(x, y, p);
        // Averages the positions of the bright pixels. The threshold drops the dim pixels that
        // blending leaves along the block's edge.
        if (p.r > 128) sx += x, sy += y, ++count;
      }
    // Of the 100 marker pixels more than 60 must survive; the check also keeps the divisions below
    // from running with a count of zero.
    ASSERT_GT(count, 60) << n;
    EXPECT_NEAR(sx / count - (b.Width() - 1) / 2.0, 12.8, 3.0) << n;
    EXPECT_NEAR(sy / count - (b.Height() - 1) / 2.0, -47.8, 3.0) << n;
    ++n;
  }
}

TEST(RotateShear, WholeTurnsAreExactAndMoreThanFullTurnsWrap) {
  // Full turns in both directions must return the identical bytes even with antialiasing on, so no
  // blending may take place at these angles.
  for (const double angle : {360.0, 720.0, -360.0}) {
    TZVBitmap b(7, 5, zv24RGB);
    Paint(&b);
    const std::vector<Byte> before = Rows(&b);
    RotateShearRGB(&b, true, nullptr, nullptr, TRGB{}, angle);
    EXPECT_EQ(Rows(&b), before) << angle;
  }
  // 450 is a quarter turn counter-clockwise: new (x, y) = old (W - 1 - y, x).
  TZVBitmap b(7, 5, zv8g), ref(7, 5, zv8g);
  Paint(&b);
  Paint(&ref);
  // 450 has to be reduced to 90 first. The new top-left pixel then comes from old (6, 0), the
  // top-right corner of the 7 x 5 picture.
  RotateShearGray8(&b, true, 0, nullptr, nullptr, 450);
  ASSERT_EQ(b.Width(), 5);
  for (Integer y = 0; y < 7; ++y)
    for (Integer x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixel8(x, y), ref.GetPixel8(6 - y, x));
}

TEST(RotateShear, BlendsEdgesWithTheBackgroundOnlyWhenAntialiased) {
  for (const bool aa : {true, false}) {
    TZVBitmap b(20, 20, zv8g);
    // With a flat 200 on a background of 0, a value other than these two can only come from
    // blending.
    b.Fill(200);
    std::vector<Integer> progress;
    RotateShearGray8(&b, aa, 0, nullptr, [&](TObject*, Integer v) { progress.push_back(v); }, 20);
    bool between = false;
    for (Integer y = 0; y < b.Height(); ++y)
      for (Integer x = 0; x < b.Width(); ++x) {
        const Byte v = b.GetPixel8(x, y);
        if (v != 0 && v != 200) between = true;
      }
    // Works both ways: intermediate values must appear with antialiasing and must be absent
    // without it.
    EXPECT_EQ(between, aa);
    EXPECT_EQ(b.GetPixel8(0, 0), 0);
    EXPECT_EQ(b.GetPixel8(b.Width() / 2, b.Height() / 2), 200);
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.back(), 100);
    // Progress may repeat a value but must not go back, and its last value may not exceed 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

TEST(RotateMonoAndGrey, ExactTurnsAndSampledOutsideFill) {
  // 90 degrees exactly, counter-clockwise.
  TZVBitmap m(10, 6, zv1g), ref(10, 6, zv1g);
  Paint(&m);
  Paint(&ref);
  TZVProgressRecord r;
  RotateMono(&m, false, r, 90);
  ASSERT_EQ(m.Width(), 6);
  ASSERT_EQ(m.Height(), 10);
  // New (x, y) is old (9 - y, x), so the new top-left bit comes from the top-right one. Each
  // destination pixel has a source pixel here, which leaves nothing for the fill flag to decide.
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 6; ++x)
      EXPECT_EQ(GetRowBit(m.GetScanline(y), x) != 0, GetRowBit(ref.GetScanline(x), 9 - y) != 0);
  // Sampled: the corners that come from outside are set with FillSet, clear without.
  for (const bool fill : {true, false}) {
    TZVBitmap c(20, 20, zv1g);
    c.Fill(0);
    RotateMono(&c, fill, r, 45);
    EXPECT_EQ(c.Width(), 28);  // Trunc(|20 x 0.7071| + |20 x 0.7071|)
    // At 45 degrees (0, 0) lies outside the turned square, while (14, 14), beside the centre of
    // the 28-pixel output, lies inside it.
    EXPECT_EQ(GetRowBit(c.GetScanline(0), 0) != 0, fill);
    EXPECT_EQ(GetRowBit(c.GetScanline(14), 14), 0);
  }
  TZVBitmap g(20, 20, zv8g);
  g.Fill(9);
  RotateNearestGray8(&g, 77, 45);
  EXPECT_EQ(g.GetPixel8(0, 0), 77);
  EXPECT_EQ(g.GetPixel8(14, 14), 9);
  // Nearest of one-bit pictures in RotateFast: outside clear whatever the background.
  TZVBitmap f(20, 20, zv1g);
  f.Fill(1);
  RotateFast(&f, TColorFromRGB(255, 255, 255), nullptr, nullptr, 45);
  EXPECT_EQ(GetRowBit(f.GetScanline(0), 0), 0);
  EXPECT_NE(GetRowBit(f.GetScanline(14), 14), 0);
}

TEST(RotateQuarter, TurnsIntoASeparateDestination) {
  // The destinations start out empty and get their size and format from the kernel.
  TZVBitmap s(4, 3, zv24RGB), cw, ccw;
  Paint(&s);
  RotateQuarterCW24(&s, &cw);
  RotateQuarterCCW24(&s, &ccw);
  ASSERT_EQ(cw.Width(), 3);
  ASSERT_EQ(cw.Height(), 4);
  TRGB a, b;
  // Clockwise, new (0, 0) is old (0, 2), the bottom-left corner; counter-clockwise it is old (3,
  // 0), the top-right one.
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 3; ++x) {
      cw.GetPixel24(x, y, a);
      s.GetPixel24(y, 2 - x, b);
      EXPECT_EQ(a, b);
      ccw.GetPixel24(x, y, a);
      s.GetPixel24(3 - y, x, b);
      EXPECT_EQ(a, b);
    }
  // For a palette picture the indexes mean nothing without their colours, so the format and the
  // palette entry have to arrive in the destination too.
  TZVBitmap p(4, 3, zv8p), pd;
  p.SetPaletteEntry(5, MakeRGB(1, 2, 3));
  p.Fill(5);
  RotateQuarterCW8(&p, &pd);
  EXPECT_EQ(pd.PixelFormat(), zv8p);
  TRGB e;
  pd.GetPaletteEntry(5, e);
  EXPECT_EQ(e, MakeRGB(1, 2, 3));
}

// ---- the component's operation ----

TEST(ProcRotate, QuarterTurnIsExactWithItsCaption) {
  Hooks hooks;
  TRadudizProc p(nullptr);
  p.SetAutoUndo(true);
  // This pointer is read again after Rotate and after Undo, so both must change the component's
  // bitmap in place and not replace the object.
  TZVBitmap* b = p.GetBitmap();
  b->Allocate(3, 2, zv24RGB);
  Paint(b);
  TZVBitmap ref(3, 2, zv24RGB);
  Paint(&ref);
  p.Rotate(90, zvrqAntialias, -1);
  ASSERT_EQ(b->Width(), 2);
  ASSERT_EQ(b->Height(), 3);
  TRGB x, y;
  for (Integer row = 0; row < 3; ++row)
    for (Integer col = 0; col < 2; ++col) {
      // Rotate(90) turns counter-clockwise like the kernels: new (0, 0) is old (2, 0). The undo
      // caption shows the angle with its sign reversed.
      b->GetPixel24(col, row, x);
      ref.GetPixel24(2 - row, col, y);
      EXPECT_EQ(x, y);
    }
  std::string caption;
  p.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "Rotate -90\u00B0");
  Integer operation = 0, target = 0;
  TZVUndoSource source;
  p.GetUndoInfo(0, source, target, caption, operation);
  EXPECT_EQ(operation, 84);
  EXPECT_EQ(source, zvuImage);
  p.Undo(true);
  EXPECT_EQ(b->Width(), 3);
  EXPECT_EQ(Rows(b), Rows(&ref));
}

TEST(ProcRotate, ZeroAngleChangesNothingAndStoresNothing) {
  Hooks hooks;
  TRadudizProc p(nullptr);
  // Undo is switched on so that a count of zero proves the call stored no entry, and not merely
  // that storing was off.
  p.SetAutoUndo(true);
  p.GetBitmap()->Allocate(5, 4, zv24RGB);
  Paint(p.GetBitmap());
  const std::vector<Byte> before = Rows(p.GetBitmap());
  bool finished = false;
  p.OnFinishWork = [&](TObject*) { finished = true; };
  p.Rotate(0, zvrqBicubic, -1);
  EXPECT_EQ(Rows(p.GetBitmap()), before);
  EXPECT_EQ(p.GetUndoCount(), 0);
  EXPECT_FALSE(finished);
}

TEST(ProcRotate, BilinearWithAlphaLeavesTransparentBackgroundCorners) {
  Hooks hooks;
  TRadudizProc p(nullptr);
  p.SetBackground(TColorFromRGB(0, 0, 255));
  TZVBitmap* b = p.GetBitmap();
  b->Allocate(30, 20, zv24RGB);
  b->Fill(TColorFromRGB(200, 200, 200));
  b->GetAlphaChannel()->Fill(255);
  p.Rotate(30, zvrqBilinear, -1);
  Integer w = 0, h = 0;
  // (14.5, 9.5) is the middle between the first and last pixel centres, (30 - 1) / 2 and (20 - 1)
  // / 2.
  RotatedSizeAroundPoint(30, 20, 14.5, 9.5, 30, w, h);
  ASSERT_EQ(b->Width(), w);
  ASSERT_EQ(b->Height(), h);
  // At 30 degrees the four corners lie outside the turned picture. They take the component's
  // background colour in the pixels and 0 in the alpha plane.
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    EXPECT_EQ(b->GetAlpha(x, y), 0);
    TRGB c;
    b->GetPixel24(x, y, c);
    EXPECT_EQ(c, MakeRGB(0, 0, 255));
  }
  EXPECT_EQ(b->GetAlpha(w / 2, h / 2), 255);
  EXPECT_FALSE(b->GetAlphaChannel()->Full);
  TRGB c;
  b->GetPixel24(w / 2, h / 2, c);
  EXPECT_EQ(c, MakeRGB(200, 200, 200));
}

TEST(ProcRotate, FastKeepsThePaletteOfAPalettePicture) {
  Hooks hooks;
  TRadudizProc p(nullptr);
  TZVBitmap* b = p.GetBitmap();
  b->Allocate(10, 8, zv8p);
  for (Integer i = 0; i < 256; ++i) b->SetPaletteEntry(i, MakeRGB(Byte(i), Byte(255 - i), 7));
  b->Fill(3);
  p.Rotate(45, zvrqFast, 0);
  EXPECT_EQ(b->PixelFormat(), zv8p);
  // 10 x 0.7071 + 8 x 0.7071 = 12.73, rounded to 13.
  EXPECT_EQ(b->Width(), 13);
  TRGB e;
  b->GetPaletteEntry(200, e);
  EXPECT_EQ(e, MakeRGB(200, 55, 7));
  EXPECT_EQ(b->GetPixel8(6, 5), 3);
}

// File storage lends one row at a time: every kernel must give the same result there.
TEST(FileStorage, KernelsGiveTheSameResultAsInMemory) {
  Hooks hooks;
  auto make = [](bool file) {
    auto b = std::make_unique<TZVBitmap>();
    if (file) {
      // The storage is chosen before Allocate, so that even this small picture goes to a file.
      b->FileStorageThreshold = 0;
      b->SetLocation(zvFile);
    }
    b->Allocate(23, 17, zv24RGB);
    Paint(b.get());
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < 17; ++y)
      for (Integer x = 0; x < 23; ++x) a->SetPixel8(x, y, Byte(255 - x * y % 200));
    return b;
  };
  using Step = std::function<void(TZVBitmap*)>;
  const std::pair<const char*, Step> steps[] = {
      {"wave",
       [](TZVBitmap* b) {
         TZVProgressRecord r;
         ApplyWave(b, 4, 7, r, false, 10);
       }},
      {"blur", [](TZVBitmap* b) { GaussianBlur(b, nullptr, nullptr, 1.2); }},
      {"corners", [](TZVBitmap* b) { RoundCornersAlpha(b, 5, 4); }},
      {"shadow", [](TZVBitmap* b) { AddSoftShadow(b, 2, 1, nullptr, nullptr, 0, 0x404040, true, 50, 1.5); }},
      {"shear", [](TZVBitmap* b) { b->RotateEx(33, zvrqAntialias, 0, nullptr, nullptr); }},
      {"bicubic", [](TZVBitmap* b) { b->RotateEx(-21, zvrqBicubic, 0, nullptr, nullptr); }},
      {"nearest", [](TZVBitmap* b) { b->RotateEx(140, zvrqFast, 0, nullptr, nullptr); }},
  };
  for (const auto& [name, step] : steps) {
    // The steps change their bitmap in place, some of them its size, so each one starts from a
    // fresh pair.
    auto mem = make(false), file = make(true);
    // Without this check both bitmaps could be in memory and the comparison would prove nothing.
    ASSERT_TRUE(file->HasFileStorage());
    step(mem.get());
    step(file.get());
    ASSERT_EQ(file->Width(), mem->Width()) << name;
    ASSERT_EQ(file->Height(), mem->Height()) << name;
    EXPECT_EQ(Rows(file.get()), Rows(mem.get())) << name;
    EXPECT_EQ(Rows(file->GetAlphaChannel()), Rows(mem->GetAlphaChannel())) << name;
  }
}

}  // namespace zvt_rotate_test
