// The brush tool driven by injected mouse on a real view: the dab of each brush kind, the
// stroke modes with their undo entries and merges, dab spacing and grids, the preview in the
// back buffer, the merge's blend and opacity, the zone cursor and the image's edges.
#include <gtest/gtest.h>
#include <random>
#include <set>
#include "view_tool_support.h"
#include "zvpixeltools.h"

namespace zvt_view_brush_tool_test {

using namespace viewtest;

namespace {

constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

struct TBrushView : TToolView {
  TZVBrushToolInteraction* B;
  explicit TBrushView(double Zoom = 100, Integer W = 64, Integer H = 64)
      : TToolView(W, H, Zoom, miBrushTool, 200, 180), B(V->BrushTool()) {
    V->SetBackground(0x00FF00);
    B->BrushColor = kRed;
    V->ProcComponent()->SetUndoLimit(20);
  }
  Byte StrokeAlpha(Integer BX, Integer BY) {
    TZVBitmap* s = B->StrokeBitmap();
    return s->GetAlphaChannel()->GetPixel8(BX - B->StrokeOrigin().X, BY - B->StrokeOrigin().Y);
  }
  TRGB StrokePixel(Integer BX, Integer BY) {
    return B->StrokeBitmap()->GetPixelAsRGB(BX - B->StrokeOrigin().X, BY - B->StrokeOrigin().Y);
  }
  TRGB Image(Integer X, Integer Y) { return V->ImageBitmap()->GetPixelAsRGB(X, Y); }
};

const TRGB kRedRGB = MakeRGB(255, 0, 0);

}  // namespace

TEST(ViewBrushTool, SolidDabsAreEllipsesOrRectanglesOfTheTipSize) {
  for (double zoom : {100.0, 200.0}) {
    for (TZVCursorShape shape : {zvcsDefault, zvcsRectangle}) {
      TBrushView t(zoom);
      t.B->TipShape = shape;
      t.Down(t.CX(32), t.CY(32));
      ASSERT_NE(t.B->StrokeBitmap(), nullptr);
      EXPECT_EQ(t.B->StrokeOrigin(), (TPoint{27, 27}));
      EXPECT_EQ(t.B->StrokeBitmap()->GetWidth(), 10);
      EXPECT_EQ(t.StrokeAlpha(32, 32), 255);
      EXPECT_EQ(t.StrokePixel(32, 32), kRedRGB);
      EXPECT_EQ(t.StrokeAlpha(27, 27), shape == zvcsRectangle ? 255 : 0) << zoom;
      EXPECT_EQ(t.StrokeAlpha(36, 36), shape == zvcsRectangle ? 255 : 0);
      EXPECT_EQ(t.StrokeAlpha(27, 32), 255);
      // Nothing reaches the image before the release.
      EXPECT_EQ(t.Image(32, 32), PatternPixel(32, 32));
      t.Up(t.CX(32), t.CY(32));
      EXPECT_EQ(t.Image(32, 32), kRedRGB);
      EXPECT_EQ(t.Image(27, 27), shape == zvcsRectangle ? kRedRGB : PatternPixel(27, 27));
      EXPECT_EQ(t.B->StrokeBitmap(), nullptr);
      EXPECT_EQ(t.Count(zviPaintStart), 1);
      EXPECT_EQ(t.Count(zviPaintEnd), 1);
    }
  }
}

TEST(ViewBrushTool, GradientTipsRunFromTheFirstColourToTheSecond) {
  TBrushView t;
  t.B->BrushKind = zvbkGradient;
  t.B->TipShape = zvcsRectangle;
  t.B->BrushColor = kRed;
  t.B->BrushColor2 = kBlue;
  t.B->TipSize = TSize{20, 20};
  t.Down(t.CX(32), t.CY(32));
  ASSERT_NE(t.B->StrokeBitmap(), nullptr);
  const TPoint o = t.B->StrokeOrigin();
  const TRGB a = t.StrokePixel(o.X + 1, o.Y + 1), b = t.StrokePixel(o.X + 18, o.Y + 18);
  // One end is (nearly) the first colour, the other the second.
  const TRGB& redEnd = a.r > b.r ? a : b;
  const TRGB& blueEnd = a.r > b.r ? b : a;
  EXPECT_GT(redEnd.r, 200);
  EXPECT_LT(redEnd.b, 60);
  EXPECT_GT(blueEnd.b, 200);
  EXPECT_LT(blueEnd.r, 60);
  EXPECT_EQ(t.StrokeAlpha(o.X + 10, o.Y + 10), 255);
}

TEST(ViewBrushTool, SprayDotsFollowTheSeededGeneratorAndTheDensity) {
  TBrushView t;
  t.B->BrushKind = zvbkSpray;
  t.B->RandomSeed = 1234;
  t.B->TipSize = TSize{10, 8};
  t.Down(t.CX(32), t.CY(32));
  // round(8 x 1.8) + 1 = 15 dots inside the inscribed ellipse, drawn again when outside.
  std::mt19937 rng(1234);
  std::set<std::pair<Integer, Integer>> dots;
  for (Integer i = 0; i < 15; ++i) {
    for (;;) {
      const Integer x = Integer(rng() % 10u), y = Integer(rng() % 8u);
      const double ex = (x + 0.5 - 5) / 5, ey = (y + 0.5 - 4) / 4;
      if (ex * ex + ey * ey <= 1) {
        dots.insert({x, y});
        break;
      }
    }
  }
  std::set<std::pair<Integer, Integer>> painted;
  TZVBitmap* a = t.B->StrokeBitmap()->GetAlphaChannel();
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 10; ++x)
      if (a->GetPixel8(x, y) == 255) painted.insert({x, y});
      else EXPECT_EQ(a->GetPixel8(x, y), 0);
  EXPECT_EQ(painted, dots);
  t.Up(t.CX(32), t.CY(32));
  // A spray tip thinner than 2 pixels is a plain ellipse.
  TBrushView thin;
  thin.B->BrushKind = zvbkSpray;
  thin.B->TipSize = TSize{1, 5};
  thin.Down(thin.CX(32), thin.CY(32));
  for (Integer y = 30; y < 35; ++y) EXPECT_EQ(thin.StrokeAlpha(32, y), 255) << y;
}

TEST(ViewBrushTool, NoiseAlphaStaysInItsRangeAndFallsOffTowardsTheEdges) {
  for (TZVBrushKind kind : {zvbkNoise, zvbkNoiseFalloff}) {
    TBrushView t;
    t.B->BrushKind = kind;
    t.B->TipShape = zvcsRectangle;
    t.B->TipSize = TSize{20, 20};
    t.B->RandomSeed = 7;
    t.Down(t.CX(32), t.CY(32));
    TZVBitmap* a = t.B->StrokeBitmap()->GetAlphaChannel();
    Integer low = 255, high = 0, edgeHigh = 0;
    for (Integer y = 0; y < 20; ++y)
      for (Integer x = 0; x < 20; ++x) {
        const Integer v = a->GetPixel8(x, y);
        low = std::min(low, v);
        high = std::max(high, v);
        if ((x == 0 || x == 19) && (y == 0 || y == 19)) edgeHigh = std::max(edgeHigh, v);
      }
    EXPECT_EQ(t.StrokePixel(32, 32), kRedRGB);
    EXPECT_LE(high, 83);
    if (kind == zvbkNoise) {
      EXPECT_GE(low, 12);
      EXPECT_GT(edgeHigh, 12);
    } else {
      // At the corners f = 1 - 2 x (9.5 + 9.5) / 40 = 0.05: alpha below round(0.05 x 84) = 4.
      EXPECT_LE(edgeHigh, 4);
      EXPECT_GE(Integer(a->GetPixel8(10, 10)), 10);
    }
  }
}

TEST(ViewBrushTool, BitmapTipsAreStampedAndClippedToTheirEllipse) {
  for (TZVCursorShape shape : {zvcsDefault, zvcsCircle}) {
    TBrushView t;
    t.B->BrushKind = zvbkBitmap;
    t.B->TipShape = shape;
    // An empty tip paints nothing, is not taken and still reports the start.
    t.Down(t.CX(32), t.CY(32));
    EXPECT_EQ(t.B->StrokeBitmap(), nullptr);
    EXPECT_EQ(t.Count(zviPaintStart), 1);
    t.Up(t.CX(32), t.CY(32));
    t.B->TipBitmap()->Allocate(8, 8, zv24RGB);
    t.B->TipBitmap()->Fill(double(kBlue));
    t.B->TipBitmapChanged();
    t.Down(t.CX(32), t.CY(32));
    ASSERT_NE(t.B->StrokeBitmap(), nullptr);
    EXPECT_EQ(t.B->StrokeOrigin(), (TPoint{28, 28}));
    EXPECT_EQ(t.StrokePixel(32, 32), MakeRGB(0, 0, 255));
    EXPECT_EQ(t.StrokeAlpha(32, 32), 255);
    EXPECT_EQ(t.StrokeAlpha(28, 28), shape == zvcsCircle ? 0 : 255);
    t.Up(t.CX(32), t.CY(32));
    EXPECT_EQ(t.Image(28, 28), shape == zvcsCircle ? PatternPixel(28, 28) : MakeRGB(0, 0, 255));
  }
}

TEST(ViewBrushTool, TheEraserTakesAlphaByItsStrengthClampedToOne) {
  const struct {
    double Strength;
    Integer Alpha;
  } cases[] = {{0.5, 127}, {1, 0}, {3, 0}, {-2, 255}};
  for (const auto& k : cases) {
    TBrushView t;
    t.V->ImageBitmap()->GetAlphaChannel()->Fill(255);
    t.B->BrushKind = zvbkEraser;
    t.B->TipShape = zvcsRectangle;
    t.B->EraseStrength = k.Strength;
    t.Down(t.CX(32), t.CY(32));
    t.Up(t.CX(32), t.CY(32));
    EXPECT_EQ(t.V->ImageBitmap()->GetAlphaChannel()->GetPixel8(32, 32), k.Alpha) << k.Strength;
    EXPECT_EQ(t.V->ImageBitmap()->GetAlphaChannel()->GetPixel8(10, 10), 255);
    EXPECT_FALSE(t.V->ImageBitmap()->GetAlphaChannel()->Full);
  }
}

TEST(ViewBrushTool, StrokeModesMergeWhenTheySayWithOneUndoEntryPerStroke) {
  const struct {
    TZVStrokeMode Mode;
    Integer Painting, Ends;
    bool MovesPaint;
  } cases[] = {{zvsmAccumulate, 3, 1, true}, {zvsmEachMove, 0, 0, true}, {zvsmSingleDab, 0, 0, false}};
  for (const auto& k : cases) {
    TBrushView t;
    t.B->StrokeMode = k.Mode;
    t.B->TipShape = zvcsRectangle;
    t.B->TipSize = TSize{4, 4};
    TRadudizProc* proc = t.V->ProcComponent();
    const Integer undo = proc->GetUndoCount();
    t.Down(t.CX(10), t.CY(20));
    // The immediate modes merged the press's dab already.
    EXPECT_EQ(t.Image(10, 20) == kRedRGB, k.Mode != zvsmAccumulate) << int(k.Mode);
    for (Integer x : {20, 30, 40}) t.Move(t.CX(x), t.CY(20));
    EXPECT_EQ(t.Count(zviPainting), k.Painting) << int(k.Mode);
    t.Up(t.CX(40), t.CY(20));
    EXPECT_EQ(t.Count(zviPaintEnd), k.Ends);
    EXPECT_EQ(proc->GetUndoCount(), undo + 1) << int(k.Mode);
    EXPECT_EQ(t.Image(10, 20), kRedRGB);
    EXPECT_EQ(t.Image(40, 20) == kRedRGB, k.MovesPaint);
    // Accumulated dabs join the points; one dab per move leaves gaps between them.
    EXPECT_EQ(t.Image(25, 20) == kRedRGB, k.Mode == zvsmAccumulate);
    EXPECT_EQ(t.B->StrokeBitmap(), nullptr);
  }
}

// The redo history goes with a stroke that paints, and stays after one that changes nothing
// (a stroke at opacity 0 leaves no step either).
TEST(ViewBrushTool, OnlyAStrokeThatPaintsClearsTheRedo) {
  for (TZVStrokeMode mode : {zvsmAccumulate, zvsmEachMove}) {
    TBrushView t;
    t.B->StrokeMode = mode;
    TRadudizProc* proc = t.V->ProcComponent();
    t.Drag(t.CX(10), t.CY(10), t.CX(30), t.CY(10));
    ASSERT_EQ(proc->GetUndoCount(), 1) << int(mode);
    proc->Undo(true);
    ASSERT_EQ(proc->GetRedoCount(), 1);
    t.B->BrushOpacity = 0;
    t.Drag(t.CX(10), t.CY(40), t.CX(30), t.CY(40));
    EXPECT_EQ(proc->GetUndoCount(), 0) << int(mode);
    EXPECT_EQ(proc->GetRedoCount(), 1) << int(mode);
    proc->Redo(true);
    EXPECT_EQ(t.Image(20, 10), kRedRGB);
    proc->Undo(true);
    t.B->BrushOpacity = 255;
    t.Drag(t.CX(10), t.CY(40), t.CX(30), t.CY(40));
    EXPECT_EQ(proc->GetUndoCount(), 1) << int(mode);
    EXPECT_EQ(proc->GetRedoCount(), 0) << int(mode);
  }
}

// A step (the top half of the picture filled white), then a stroke over it (the brush, its strokes
// accumulated or merged at every move; the clone tool, from a source below) and Ctrl+Z with the
// button held: the undo takes back the stroke so far and nothing before it, which the redo gives
// back, at the default limit of 1 and at 50; the step before the stroke still undoes next. The
// stroke ends there: the rest of the drag paints nothing.
TEST(ViewBrushTool, AnUndoInTheMiddleOfAStrokeTakesBackTheStrokeSoFar) {
  enum TTool { kAccumulate, kEachMove, kClone };
  for (const TTool tool : {kAccumulate, kEachMove, kClone}) {
    for (const Integer limit : {1, 50}) {
      SCOPED_TRACE(testing::Message() << "tool " << int(tool) << ", limit " << limit);
      TBrushView t;
      TRadudizProc* proc = t.V->ProcComponent();
      proc->SetUndoLimit(limit);
      t.B->StrokeMode = tool == kEachMove ? zvsmEachMove : zvsmAccumulate;
      proc->SaveUndoCaptioned("fill", zvuImage, true, 0);
      for (Integer y = 0; y < 32; ++y)
        for (Integer x = 0; x < 64; ++x) t.V->ImageBitmap()->SetPixel24(x, y, MakeRGB(255, 255, 255));
      t.V->Update();
      const TRGB white = MakeRGB(255, 255, 255);
      if (tool == kClone) {
        t.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
        t.V->CloneTool()->CloneSize = 6;
        t.Down(t.CX(10), t.CY(50));
        t.Up(t.CX(10), t.CY(50));
      }
      t.Down(t.CX(10), t.CY(10));
      t.Move(t.CX(20), t.CY(10));
      t.Move(t.CX(30), t.CY(10));
      proc->Undo(true);
      EXPECT_EQ(t.Image(20, 10), white);
      // The stroke's step, decided by the undo, went straight back out: at the limit of 1 too it
      // displaced no step.
      EXPECT_EQ(proc->GetUndoCount(), 1);
      std::string caption;
      proc->GetUndoCaption(0, caption);
      EXPECT_EQ(caption, "fill");
      EXPECT_EQ(proc->GetRedoCount(), 1);
      t.Move(t.CX(40), t.CY(10));
      t.Move(t.CX(50), t.CY(10));
      t.Up(t.CX(50), t.CY(10));
      EXPECT_EQ(t.Image(20, 10), white);
      EXPECT_EQ(t.Image(50, 10), white);
      EXPECT_EQ(proc->GetRedoCount(), 1);
      proc->Redo(true);
      EXPECT_NE(t.Image(20, 10), white);
    }
  }
}

// A step the application stores with the button still held (a shortcut or a timer: a step of its
// own and a square painted, or a flip), in the middle of a stroke of the brush (accumulated or
// merged at every move), the eraser or the clone tool, at a limit of 10: the stroke so far comes
// into the pixels first with its own step, so that the first undo takes back only the
// application's work and the second the stroke.
TEST(ViewBrushTool, AStepStoredInTheMiddleOfAStrokeComesAfterTheStrokeSoFar) {
  enum TTool { kAccumulate, kEachMove, kEraser, kClone };
  for (const TTool tool : {kAccumulate, kEachMove, kEraser, kClone})
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << "tool " << int(tool) << (flip ? ", flip" : ", step and square"));
      TBrushView t;
      TRadudizProc* proc = t.V->ProcComponent();
      proc->SetUndoLimit(10);
      t.B->StrokeMode = tool == kEachMove ? zvsmEachMove : zvsmAccumulate;
      if (tool == kEraser) t.B->BrushKind = zvbkEraser;
      for (Integer y = 0; y < 32; ++y)
        for (Integer x = 0; x < 64; ++x) t.V->ImageBitmap()->SetPixel24(x, y, MakeRGB(255, 255, 255));
      t.V->Update();
      if (tool == kClone) {
        t.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
        t.V->CloneTool()->CloneSize = 6;
        t.Down(t.CX(10), t.CY(50));
        t.Up(t.CX(10), t.CY(50));
      }
      TZVBitmap before;
      before.Assign(t.V->ImageBitmap());
      t.Down(t.CX(10), t.CY(10));
      t.Move(t.CX(20), t.CY(10));
      t.Move(t.CX(30), t.CY(10));
      TZVBitmap stroked;
      if (flip) {
        proc->Flip(zvfdHorizontal);
      } else {
        proc->SaveUndo(zvuImage, true);
        stroked.Assign(t.V->ImageBitmap());
        for (Integer y = 40; y < 50; ++y)
          for (Integer x = 40; x < 50; ++x) t.V->ImageBitmap()->SetPixel24(x, y, MakeRGB(0, 0, 255));
      }
      t.Move(t.CX(40), t.CY(10));
      t.Up(t.CX(40), t.CY(10));
      TZVBitmap done;
      done.Assign(t.V->ImageBitmap());
      EXPECT_EQ(proc->GetUndoCount(), 2);
      proc->Undo(true);
      // The stroke so far, without the application's work (of a flip: what it turned over).
      TZVBitmap* img = t.V->ImageBitmap();
      EXPECT_FALSE(ZVSamePixels(img, &before));
      if (flip) {
        bool mirrored = true;
        for (Integer y = 0; y < 64; ++y)
          for (Integer x = 0; x < 64; ++x) mirrored &= img->GetPixelAsRGB(x, y) == done.GetPixelAsRGB(63 - x, y);
        EXPECT_TRUE(mirrored);
      } else {
        EXPECT_TRUE(ZVSamePixels(img, &stroked));
        EXPECT_FALSE(ZVSamePixels(img, &done));
      }
      proc->Undo(true);
      EXPECT_TRUE(ZVSamePixels(t.V->ImageBitmap(), &before));
      EXPECT_EQ(proc->GetUndoCount(), 0);
    }
}

// The check at a stroke's end reads only the rectangle the stroke wrote: a pixel changed inside
// it (at its corners too, in every pixel format, rows of less than a byte a pixel included) is
// found; outside it only size, format and palette count; an alpha plane is compared within it,
// a missing one counting as opaque.
TEST(ViewBrushTool, SamePixelsComparesTheChangedRectangleInEveryFormat) {
  constexpr Integer kW = 37, kH = 11;
  const TRect r{9, 3, 21, 7};
  const auto bytesOf = [](const TZVBitmap& B) { return size_t((Int64(B.Width()) * B.BitCount() + 7) / 8); };
  // Flips a bit of pixel (X, Y)'s first byte (its own bit in a 1-bit row).
  const auto flip = [](TZVBitmap& B, TPoint P) {
    const Int64 bits = B.BitCount();
    auto* row = static_cast<Byte*>(B.GetScanline(P.Y));
    row[Int64(P.X) * bits / 8] ^= bits == 1 ? Byte(0x80 >> (P.X % 8)) : Byte(1);
  };
  for (TZVPixelFormat f : {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab, zv32RGBA}) {
    TZVBitmap a(kW, kH, f), b(kW, kH, f);
    ASSERT_FALSE(a.IsEmpty()) << int(f);
    for (Integer y = 0; y < kH; ++y)
      for (size_t i = 0; i < bytesOf(a); ++i) {
        static_cast<Byte*>(a.GetScanline(y))[i] = Byte(y * 31 + i * 7);
        static_cast<Byte*>(b.GetScanline(y))[i] = Byte(y * 31 + i * 7);
      }
    ASSERT_TRUE(ZVSamePixels(&a, &b)) << int(f);
    ASSERT_TRUE(ZVSamePixels(&a, &b, &r)) << int(f);
    for (TPoint p : {TPoint{9, 3}, TPoint{20, 3}, TPoint{9, 6}, TPoint{20, 6}}) {
      flip(b, p);
      EXPECT_FALSE(ZVSamePixels(&a, &b, &r)) << int(f) << " at " << p.X << ", " << p.Y;
      flip(b, p);
    }
    // Outside (beyond the bytes that hold r's columns in a 1-bit row too).
    for (TPoint p : {TPoint{7, 4}, TPoint{24, 4}, TPoint{12, 2}, TPoint{12, 7}}) {
      flip(b, p);
      EXPECT_TRUE(ZVSamePixels(&a, &b, &r)) << int(f) << " at " << p.X << ", " << p.Y;
      EXPECT_FALSE(ZVSamePixels(&a, &b)) << int(f) << " at " << p.X << ", " << p.Y;
      flip(b, p);
    }
  }
  // Palette, size and format whatever the rectangle.
  const TRect none{0, 0, 0, 0};
  TZVBitmap p1(8, 8, zv8p), p2(8, 8, zv8p);
  for (Integer y = 0; y < 8; ++y) {
    std::fill_n(static_cast<Byte*>(p1.GetScanline(y)), 8, Byte(3));
    std::fill_n(static_cast<Byte*>(p2.GetScanline(y)), 8, Byte(3));
  }
  for (Integer i = 0; i < 256; ++i) {
    p1.SetPaletteEntry(i, MakeRGB(i, i, i));
    p2.SetPaletteEntry(i, MakeRGB(i, i, i));
  }
  EXPECT_TRUE(ZVSamePixels(&p1, &p2, &none));
  p2.SetPaletteEntry(200, MakeRGB(1, 2, 3));
  EXPECT_FALSE(ZVSamePixels(&p1, &p2, &none));
  TZVBitmap wide(9, 8, zv8p), grey(8, 8, zv8g);
  EXPECT_FALSE(ZVSamePixels(&p1, &wide, &none));
  EXPECT_FALSE(ZVSamePixels(&p1, &grey, &none));
  // Alpha: one side without a plane is opaque.
  TZVBitmap c1(kW, kH, zv24RGB), c2(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y) {
    std::fill_n(static_cast<Byte*>(c1.GetScanline(y)), 3 * kW, Byte(9));
    std::fill_n(static_cast<Byte*>(c2.GetScanline(y)), 3 * kW, Byte(9));
  }
  c2.GetAlphaChannel();
  EXPECT_TRUE(ZVSamePixels(&c1, &c2, &r));
  EXPECT_TRUE(ZVSamePixels(&c2, &c1));
  c2.SetAlpha(12, 9, 0);
  EXPECT_TRUE(ZVSamePixels(&c1, &c2, &r));
  EXPECT_FALSE(ZVSamePixels(&c1, &c2));
  c2.SetAlpha(20, 6, 0);
  EXPECT_FALSE(ZVSamePixels(&c2, &c1, &r));
  c1.GetAlphaChannel();
  c1.SetAlpha(20, 6, 0);
  EXPECT_TRUE(ZVSamePixels(&c1, &c2, &r));
}

// A stroke of one dab per move keeps its step when only its first dabs changed the pixels: all
// the dabs merged since the press count, not only the last one's.
TEST(ViewBrushTool, AStrokeWhoseFirstDabsAloneChangeKeepsItsStep) {
  for (bool firstChanges : {true, false}) {
    TBrushView t;
    t.B->TipShape = zvcsRectangle;
    t.B->TipSize = TSize{4, 4};
    TRadudizProc* proc = t.V->ProcComponent();
    // Red already all over where the later dabs (or, the other way round, the first) go.
    proc->SetAutoUndo(false);
    t.Drag(firstChanges ? t.CX(36) : t.CX(10), t.CY(20), firstChanges ? t.CX(54) : t.CX(10), t.CY(20));
    proc->SetAutoUndo(true);
    for (Integer x : {38, 52})
      ASSERT_EQ(t.Image(firstChanges ? x : 10, 20) == kRedRGB && t.Image(firstChanges ? 10 : x, 20) != kRedRGB, true);
    t.B->StrokeMode = zvsmEachMove;
    const auto before = TZVBitmap::CreateFrom(t.V->ImageBitmap());
    t.Down(t.CX(10), t.CY(20));
    for (Integer x : {40, 45, 50}) t.Move(t.CX(x), t.CY(20));
    t.Up(t.CX(50), t.CY(20));
    EXPECT_EQ(proc->GetUndoCount(), 1) << firstChanges;
    EXPECT_EQ(t.Image(10, 20), kRedRGB);
    EXPECT_EQ(t.Image(45, 20), kRedRGB);
    proc->Undo(true);
    EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), before.get())) << firstChanges;
  }
}

TEST(ViewBrushTool, DabStepsSnapToAGridOrSpaceTheDabs) {
  // A 16-pixel grid: one dab per move at the snapped place, none in between.
  TBrushView grid;
  grid.B->DabStep = 16;
  grid.B->TipShape = zvcsRectangle;
  grid.Down(grid.CX(20), grid.CY(20));
  grid.Move(grid.CX(40), grid.CY(20));
  // Top-lefts 16 x trunc(15 / 16) + 8 = 8 and 16 x trunc(35 / 16) + 8 = 40, on the row 8.
  EXPECT_EQ(grid.StrokeAlpha(8, 8), 255);
  EXPECT_EQ(grid.StrokeAlpha(17, 17), 255);
  EXPECT_EQ(grid.StrokeAlpha(40, 8), 255);
  EXPECT_EQ(grid.StrokeAlpha(30, 12), 0);
  EXPECT_EQ(grid.B->StrokeOrigin(), (TPoint{8, 8}));
  grid.Up(grid.CX(40), grid.CY(20));
  // Spacing 20 with one stroke per move: dabs at the anchor until the pointer got 20 away.
  TBrushView spaced;
  spaced.B->DabStep = -20;
  spaced.B->StrokeMode = zvsmEachMove;
  spaced.B->TipShape = zvcsRectangle;
  spaced.Down(spaced.CX(10), spaced.CY(30));
  for (Integer x : {15, 25, 31, 35}) spaced.Move(spaced.CX(x), spaced.CY(30));
  spaced.Up(spaced.CX(35), spaced.CY(30));
  // Dabs at 10 (press, 15, 25 and 31 the move that let go of it) and at 35.
  for (Integer x = 5; x < 15; ++x) EXPECT_EQ(spaced.Image(x, 30), kRedRGB) << x;
  for (Integer x = 15; x < 30; ++x) EXPECT_EQ(spaced.Image(x, 30), PatternPixel(x, 30)) << x;
  for (Integer x = 30; x < 40; ++x) EXPECT_EQ(spaced.Image(x, 30), kRedRGB) << x;
}

TEST(ViewBrushTool, ShiftSnapsTheStrokeToAGridAnchoredAtThePress) {
  TBrushView t;
  t.B->TipSize = TSize{5, 5};
  t.B->TipShape = zvcsRectangle;
  t.V->ForcedModifiers = 1 << 10;
  t.Down(t.CX(23), t.CY(31));
  // The cell is max(5, 10); the press stays, the move to (36, 44) becomes (43, 41).
  EXPECT_EQ(t.B->StrokeOrigin(), (TPoint{21, 29}));
  t.Move(t.CX(36), t.CY(44));
  const TPoint o = t.B->StrokeOrigin();
  EXPECT_EQ(o, (TPoint{21, 29}));
  EXPECT_EQ(o.X + t.B->StrokeBitmap()->GetWidth(), 46);
  EXPECT_EQ(o.Y + t.B->StrokeBitmap()->GetHeight(), 44);
  EXPECT_EQ(t.StrokeAlpha(43, 41), 255);
  t.Up(t.CX(36), t.CY(44));
}

TEST(ViewBrushTool, TheStrokeShowsInTheBackBufferBeforeTheRelease) {
  for (double zoom : {100.0, 200.0}) {
    TBrushView t(zoom);
    t.B->TipShape = zvcsRectangle;
    t.Down(t.CX(20), t.CY(20));
    t.Move(t.CX(30), t.CY(24));
    EXPECT_TRUE(t.B->NeedsBackBufferRepaint());
    EXPECT_EQ(t.WindowPixel(t.CX(25), t.CY(22)), kRed) << zoom;
    EXPECT_EQ(t.Image(25, 22), PatternPixel(25, 22));
    t.Up(t.CX(30), t.CY(24));
    EXPECT_EQ(t.Image(25, 22), kRedRGB);
    EXPECT_EQ(t.WindowPixel(t.CX(25), t.CY(22)), kRed);
  }
}

TEST(ViewBrushTool, TheMergeBlendsAtTheOpacityClampedTo255OrSetsTheAlpha) {
  const TRGB p = PatternPixel(32, 32);
  auto mix = [](Integer S, Integer D, double A) { return Integer(Round(S * A + D * (1 - A))); };
  const struct {
    Integer Opacity;
    Byte AlphaMode;
    TRGB Colour;
    Integer Alpha;
  } cases[] = {
      {128, 0,
       MakeRGB(Byte(mix(255, p.r, 128 / 255.0)), Byte(mix(0, p.g, 128 / 255.0)), Byte(mix(0, p.b, 128 / 255.0))), 255},
      {300, 0, kRedRGB, 255},
      {100, 1, kRedRGB, 100},
  };
  for (const auto& k : cases) {
    TBrushView t;
    t.B->TipShape = zvcsRectangle;
    t.B->BrushOpacity = k.Opacity;
    t.B->StrokeAlphaMode = k.AlphaMode;
    t.Down(t.CX(32), t.CY(32));
    t.Up(t.CX(32), t.CY(32));
    EXPECT_EQ(t.Image(32, 32), k.Colour) << k.Opacity;
    EXPECT_EQ(t.V->ImageBitmap()->GetAlphaChannel()->GetPixel8(32, 32), k.Alpha) << k.Opacity;
    EXPECT_EQ(t.V->ImageBitmap()->GetAlphaChannel()->GetPixel8(5, 5), 255);
  }
  // Difference with the brush's red: the red channel turns, the others stay.
  TBrushView d;
  d.B->TipShape = zvcsRectangle;
  d.B->BrushBlend = zvboDifference;
  d.Down(d.CX(32), d.CY(32));
  d.Up(d.CX(32), d.CY(32));
  EXPECT_EQ(d.Image(32, 32), MakeRGB(Byte(255 - p.r), p.g, p.b));
}

TEST(ViewBrushTool, TheZoneCursorTakesTheTipsSizeShapeAndTurn) {
  TBrushView t;
  t.V->SetAutoCursors(true);
  auto reenable = [&] {
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  };
  reenable();
  EXPECT_EQ(t.V->ShowingZoneShape(), zvcsCircle);
  EXPECT_EQ(t.V->ShowingZoneWidth(), 10);
  t.B->TipAngle = 45;
  reenable();
  EXPECT_EQ(t.V->ShowingZoneWidth(), 14);
  EXPECT_EQ(t.V->ShowingZoneHeight(), 14);
  t.B->TipAngle = 0;
  t.B->TipShape = zvcsRoundRect;
  t.B->BrushKind = zvbkSpray;
  reenable();
  EXPECT_EQ(t.V->ShowingZoneShape(), zvcsRectangle);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  EXPECT_EQ(t.V->ShowingZoneShape(), t.V->ZoneCursor());
}

TEST(ViewBrushTool, StrokesOffTheImageStayWithinADabAndAreClippedToIt) {
  TBrushView t;
  t.B->TipShape = zvcsRectangle;
  t.Down(t.CX(2), t.CY(2));
  t.Move(t.CX(0) - 100, t.CY(0) - 100);
  // The dab point stays within one dab of the image: top-left at -10 - 5.
  EXPECT_EQ(t.B->StrokeOrigin(), (TPoint{-15, -15}));
  t.Paint();
  t.Up(t.CX(0) - 100, t.CY(0) - 100);
  EXPECT_EQ(t.V->ImageBitmap()->GetWidth(), 64);
  EXPECT_EQ(t.Image(0, 0), kRedRGB);
  EXPECT_EQ(t.Image(6, 6), kRedRGB);
  EXPECT_EQ(t.Image(8, 8), PatternPixel(8, 8));
}

TEST(ViewBrushTool, ANoiseDabOnAStrokeOfAnotherFormatIsRefusedAndLeavesTheStroke) {
  TBrushView t;
  t.B->TipShape = zvcsRectangle;
  t.Down(t.CX(20), t.CY(20));
  t.B->StrokeBitmap()->ConvertPixelFormat(zv32RGBA);
  t.B->BrushKind = zvbkNoise;
  const TPoint origin = t.B->StrokeOrigin();
  const Integer w = t.B->StrokeBitmap()->GetWidth();
  try {
    t.B->MouseMove(TShiftState{ssLeft}, t.CX(40), t.CY(40), true);
    ADD_FAILURE() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Unexpected PixelFormat");
  }
  EXPECT_EQ(t.B->StrokeOrigin(), origin);
  EXPECT_EQ(t.B->StrokeBitmap()->GetWidth(), w);
  EXPECT_EQ(t.B->StrokeBitmap()->GetPixelFormat(), zv32RGBA);
}

TEST(ViewBrushTool, RightPressesAreNotTakenAndCancelDropsTheStroke) {
  TBrushView t;
  InjectMouse(t.V, WM_RBUTTONDOWN, TShiftState(), t.CX(20), t.CY(20));
  InjectMouse(t.V, WM_RBUTTONUP, TShiftState(), t.CX(20), t.CY(20));
  EXPECT_TRUE(t.Events.empty());
  t.Down(t.CX(20), t.CY(20));
  t.B->Cancel();
  EXPECT_EQ(t.B->StrokeBitmap(), nullptr);
  EXPECT_EQ(t.Count(zviPaintCanceled), 1);
  t.Up(t.CX(20), t.CY(20));
  EXPECT_EQ(t.Image(20, 20), PatternPixel(20, 20));
  EXPECT_EQ(t.Count(zviPaintEnd), 0);
}

TEST(ViewBrushTool, TipsOfNoSizeOrBeyondEveryBitmapPaintNothing) {
  for (TSize size : {TSize{0, 10}, TSize{-5, 10}, TSize{1 << 20, 1 << 20}}) {
    for (TZVBrushKind kind : {zvbkSolid, zvbkGradient, zvbkNoise}) {
      TBrushView t;
      t.B->BrushKind = kind;
      t.B->TipSize = size;
      t.Down(t.CX(20), t.CY(20));
      t.Move(t.CX(30), t.CY(20));
      t.Up(t.CX(30), t.CY(20));
      EXPECT_EQ(t.B->StrokeBitmap(), nullptr);
      EXPECT_EQ(t.Image(20, 20), PatternPixel(20, 20));
    }
  }
}

}  // namespace zvt_view_brush_tool_test
