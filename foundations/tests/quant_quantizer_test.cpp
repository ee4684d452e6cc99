#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <cstdlib>
#include <cstring>
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_quant_quantizer_test {

namespace {

void Put(TZVBitmap& B, Integer X, Integer Y, const TRGB& C) {
  std::memcpy(static_cast<Byte*>(B.GetScanline(Y)) + Int64(X) * 3, &C, 3);
}

// A colourful gradient with many more colours than any palette.
void Gradient(TZVBitmap& B) {
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      Put(B, x, y, MakeRGB(Byte(x * 255 / B.Width()), Byte(y * 255 / B.Height()), Byte((x * 7 + y * 3) & 255)));
}

class SettingsScope {
 public:
  SettingsScope() : FMethod(GetGlobalSettings()->QuantizerMethod), FQuality(GetGlobalSettings()->NeuQuantQuality) {}
  ~SettingsScope() {
    GetGlobalSettings()->QuantizerMethod = FMethod;
    GetGlobalSettings()->NeuQuantQuality = FQuality;
  }
 private:
  Integer FMethod, FQuality;
};

TEST(Quantizer, FewColoursGiveTheExactListInOrderOfAppearance) {
  TZVBitmap b(4, 2, zv24RGB);
  const TRGB c[3] = {MakeRGB(9, 8, 7), MakeRGB(1, 2, 3), MakeRGB(200, 0, 50)};
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) Put(b, x, y, c[(x + y) % 3]);
  TZVArrayOfTRGB pal(4);
  TZVQuantizer q(&b, pal, 4);
  ASSERT_TRUE(q.HasExactList());
  EXPECT_EQ(q.FoundCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pal[size_t(i)], c[i]);
    EXPECT_EQ(q.ColorIndex(c[i]), i);
  }
  EXPECT_EQ(q.ColorIndex(MakeRGB(5, 5, 5)), -1);

  TZVArrayOfTRGB two(2);
  TZVQuantizer fewer(&b, two, 2);  // three colours do not fit two entries
  EXPECT_FALSE(fewer.HasExactList());
  EXPECT_TRUE(fewer.HasQuantizerState());
}

TEST(Quantizer, AutomaticMethodSwitchesAt128Colours) {
  SettingsScope keep;
  GetGlobalSettings()->QuantizerMethod = -1;
  TZVBitmap b(64, 64, zv24RGB);
  Gradient(b);
  TZVArrayOfTRGB pal(256);
  TZVQuantizer q127(&b, pal, 127);
  EXPECT_EQ(q127.Method(), 1);
  TZVQuantizer q128(&b, pal, 128);
  EXPECT_EQ(q128.Method(), 0);
  GetGlobalSettings()->QuantizerMethod = 1;
  TZVQuantizer forced(&b, pal, 200);
  EXPECT_EQ(forced.Method(), 1);
  GetGlobalSettings()->QuantizerMethod = 5;  // anything else keeps NeuQuant
  TZVQuantizer other(&b, pal, 10);
  EXPECT_EQ(other.Method(), 0);
}

// A grey image keeps its greys when N entries hold them: on the ramp of N levels from black to
// white (every grey of a 2^n-level picture), or as its own list. With more greys each goes to its
// nearest level, and the ramp reaches white.
TEST(Quantizer, GreyImagesKeepTheirGreysOrTakeTheNearestOfARampFromBlackToWhite) {
  auto greys = [](std::vector<Byte> Levels) {
    auto b = std::make_unique<TZVBitmap>(Integer(Levels.size()), 1, zv24RGB);
    for (Integer x = 0; x < Integer(Levels.size()); ++x) Put(*b, x, 0, MakeRGB(Levels[x], Levels[x], Levels[x]));
    return b;
  };
  std::vector<Byte> sixteen, many;
  for (Integer k = 0; k < 16; ++k) sixteen.push_back(Byte(17 * k));
  for (Integer v = 0; v < 256; v += 3) many.push_back(Byte(v));
  const struct {
    const char* Name;
    std::vector<Byte> Levels;
    Integer N;
    bool Ramp;
  } cases[] = {
      {"16 greys on the 16-level ramp", sixteen, 16, true},
      {"4 greys on the 4-level ramp", {0, 85, 170, 255}, 4, true},
      {"4 greys off the ramp", {0, 64, 128, 255}, 4, false},
      {"one grey", {128}, 2, false},
      {"black and white", {0, 255}, 2, true},
      {"86 greys at 16 levels", many, 16, true},
      {"every 8-bit grey at 256 levels", many, 256, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = greys(c.Levels);
    TZVArrayOfTRGB pal(size_t(c.N));
    TZVQuantizer q(b.get(), pal, c.N);
    EXPECT_TRUE(q.IsGray());
    EXPECT_EQ(q.IsGreyRamp(), c.Ramp);
    if (c.Ramp) {
      EXPECT_EQ(pal[0], MakeRGB(0, 0, 0));
      EXPECT_EQ(pal[size_t(c.N - 1)], MakeRGB(255, 255, 255));
    }
    for (Byte v : c.Levels) {
      const Integer i = q.ColorIndex(MakeRGB(v, v, v));
      ASSERT_TRUE(i >= 0 && i < c.N) << int(v);
      // Every grey takes the nearest entry: its own when the entries hold it.
      Integer best = 255;
      for (Integer e = 0; e < c.N; ++e) best = std::min(best, std::abs(Integer(pal[size_t(e)].r) - v));
      EXPECT_EQ(std::abs(Integer(pal[size_t(i)].r) - v), best) << int(v);
      if (c.Levels.size() <= size_t(c.N)) {
        EXPECT_EQ(pal[size_t(i)], MakeRGB(v, v, v)) << int(v);
      }
    }
  }
}

TEST(Quantizer, PaletteImagesKeepTheirPalette) {
  TZVBitmap b(2, 1, zv8p);
  b.Palette()[0] = MakeRGB(255, 0, 0);
  b.Palette()[1] = MakeRGB(0, 0, 255);
  TZVArrayOfTRGB pal(2);
  TZVQuantizer q(&b, pal, 2);
  EXPECT_EQ(pal[1], MakeRGB(0, 0, 255));
  EXPECT_EQ(q.ColorIndex(MakeRGB(0, 0, 255)), 1);
}

TEST(Quantizer, AutoSampleFactor) {
  EXPECT_EQ(AutoSampleFactor(1999), 1);
  EXPECT_EQ(AutoSampleFactor(2000), 2);
  EXPECT_EQ(AutoSampleFactor(1000000), 30);
}

TEST(Quantizer, BoxWithOneBinPerAxisIsNeverSplit) {
  TZVBitmap b(4, 4, zv24RGB);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 4; ++x) Put(b, x, y, MakeRGB(Byte(80 + x), Byte(40 + y), 200));  // one 5-bit bin
  TZVArrayOfTRGB pal(8, MakeRGB(1, 1, 1));
  auto s = CreateBoxSplit(&b, pal.data(), 8);
  EXPECT_EQ(s->BoxCount, 1);
  EXPECT_EQ(pal[0], MakeRGB(80, 40, 200));
  EXPECT_EQ(pal[1], MakeRGB(1, 1, 1));  // entries beyond the boxes stay
  EXPECT_EQ(BoxSplitColorIndex(*s, 0x5028C8u), 0);
}

// Quantizers, on a gradient, map every colour to a palette entry near it.
TEST(Quantizer, BothQuantizersMapColoursToNearEntries) {
  SettingsScope keep;
  TZVBitmap b(96, 64, zv24RGB);
  Gradient(b);
  for (Integer method : {0, 1}) {
    GetGlobalSettings()->QuantizerMethod = method;
    GetGlobalSettings()->NeuQuantQuality = 100;
    TZVArrayOfTRGB pal(64);
    TZVQuantizer q(&b, pal, 64);
    ASSERT_EQ(q.Method(), method);
    long total = 0;
    int n = 0;
    for (Integer y = 0; y < 64; y += 5)
      for (Integer x = 0; x < 96; x += 5) {
        TRGB c;
        std::memcpy(&c, static_cast<Byte*>(b.GetScanline(y)) + x * 3, 3);
        const Integer i = q.ColorIndex(c);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 64);
        const TRGB p = pal[size_t(i)];
        total += std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
        ++n;
      }
    EXPECT_LT(total / n, 60) << "method " << method;
  }
}

// The cell table answers every colour as the search over the whole network does, including the
// choice among equally near entries: a learnt palette, and one of many equal and equidistant
// entries (a few colours learnt into 16 entries).
TEST(Quantizer, NeuQuantCellsGiveTheSearchsAnswerForEveryColour) {
  TZVBitmap photo(96, 64, zv24RGB), few(16, 16, zv24RGB);
  Gradient(photo);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) Put(few, x, y, (x + y) % 3 == 0 ? MakeRGB(200, 40, 40) : MakeRGB(40, 40, 200));
  struct TCase {
    TZVBitmap* Image;
    Integer Colours;
  };
  for (const TCase& t : {TCase{.Image = &photo, .Colours = 256}, TCase{.Image = &few, .Colours = 16},
                         TCase{.Image = &photo, .Colours = 7}}) {
    TZVArrayOfTRGB pal(size_t(t.Colours));
    auto s = CreateNeuQuant(t.Image, pal.data(), 100, t.Colours);
    const TZVNeuQuantCells cells(*s);
    Integer mismatches = 0;
    // Every blue, and reds and greens at steps that meet every cell at several places.
    for (DWord r = 0; r < 256; r += 7)
      for (DWord g = 0; g < 256; g += 3)
        for (DWord b = 0; b < 256; ++b) {
          const DWord c = r << 16 | g << 8 | b;
          mismatches += cells.ColorIndex(c) != NeuQuantColorIndex(*s, c);
        }
    EXPECT_EQ(mismatches, 0) << t.Colours << " colours";
  }
}

// Widths past 65535 used to wrap in the box split's 16-bit counters.
TEST(Quantizer, BoxSplitCountsWideImages) {
  TZVBitmap b(70000, 1, zv24RGB);
  ASSERT_FALSE(b.IsEmpty());
  for (Integer x = 0; x < 70000; ++x) Put(b, x, 0, x < 35000 ? MakeRGB(250, 0, 0) : MakeRGB(0, 0, 250));
  TZVArrayOfTRGB pal(4);
  auto s = CreateBoxSplit(&b, pal.data(), 4);
  EXPECT_EQ(s->TotalPixels, 70000);
  EXPECT_EQ(s->BoxCount, 2);
  EXPECT_NE(BoxSplitColorIndex(*s, 0xFA0000), BoxSplitColorIndex(*s, 0x0000FA));
}

TEST(Quantizer, NeuQuantOnTinyImagesStaysInside) {
  SettingsScope keep;
  GetGlobalSettings()->QuantizerMethod = 0;
  GetGlobalSettings()->NeuQuantQuality = 100;
  TZVBitmap b(3, 3, zv24RGB);
  Gradient(b);
  TZVArrayOfTRGB pal(2);
  TZVQuantizer q(&b, pal, 2);  // nine colours, two entries, a step far beyond the pixel count
  EXPECT_GE(q.ColorIndex(MakeRGB(0, 0, 0)), 0);
}

// A learning that walked the image once from the top with a small prime step saw, in each of its
// hundred phases, only a band of rows, so the last phases pulled the palette towards the rows
// they saw. Every phase of a large image now samples all of it; small images keep the prime.
TEST(Quantizer, EveryPhaseOfTheLearningSamplesTheWholeImage) {
  EXPECT_EQ(NeuQuantStep(100, 100, 1), 499);  // one phase: 100 x 499 steps already span 10000
  EXPECT_EQ(NeuQuantStep(499, 3, 1), 491);
  const Integer w = 6000, h = 4000, fac = AutoSampleFactor(Int64(w) * h);
  const Int64 n = Int64(w) * h, step = NeuQuantStep(w, h, fac);
  const Int64 samples = n / fac, delta = samples / 100;
  // Each phase puts samples into each of the 10 x 10 blocks of the image.
  for (Int64 phase : {Int64(0), Int64(57), Int64(99)}) {
    bool hit[10][10] = {};
    Int64 p = (phase * delta % n) * step % n;
    for (Int64 i = 0; i < delta; ++i, p = (p + step) % n) hit[p / w * 10 / h][p % w * 10 / w] = true;
    for (auto& row : hit)
      for (bool b : row) EXPECT_TRUE(b) << "phase " << phase;
  }
  // And the walk visits every pixel once per turn.
  EXPECT_EQ(std::gcd(step, n), 1);
}

}  // namespace

}  // namespace zvt_quant_quantizer_test
