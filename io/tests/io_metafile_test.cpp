// The component's metafile import: the size rule, drawing at size with the key-colour alpha,
// probing, and the loads by format id.
#include <gtest/gtest.h>
#include <vector>
#include "Classes.h"
#include "io_test_support.h"
#include "zvgdiplus.h"
#include "zvioparams.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

using namespace iotest;

namespace {

void Fill(TMemoryStream& S, const std::vector<Byte>& Bytes) {
  S.SetSize(0);
  S.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
  S.SetPosition(0);
}

Byte Alpha(TZVBitmap& B, Integer X, Integer Y) { return B.GetAlphaChannel()->GetPixel8(X, Y); }

constexpr TColor kBackground = TColorFromRGB(10, 120, 200);

}  // namespace

TEST(MetafileIO, SizeRule) {
  struct Case {
    Integer SW, SH, W, H, RW, RH;
  };
  const Case cases[] = {
      {.SW = 400, .SH = 200, .W = -1, .H = 100, .RW = 200, .RH = 100},
      {.SW = 400, .SH = 200, .W = 100, .H = -1, .RW = 100, .RH = 50},
      {.SW = 400, .SH = 200, .W = 0, .H = 50, .RW = 400, .RH = 200},
      {.SW = 400, .SH = 200, .W = 30, .H = 70, .RW = 30, .RH = 70},
      {.SW = 400, .SH = 200, .W = -1, .H = -1, .RW = 400, .RH = 200},
      {.SW = 20000, .SH = 10000, .W = -1, .H = -1, .RW = 8000, .RH = 4000},
      {.SW = 300, .SH = 600, .W = -1, .H = 24000, .RW = 4000, .RH = 8000},
      {.SW = 20000, .SH = 1, .W = -1, .H = -1, .RW = 8000, .RH = 0},
  };
  for (const Case& c : cases) {
    Integer w = 0, h = 0;
    FitMetafileSize(c.SW, c.SH, c.W, c.H, w, h);
    EXPECT_EQ(w, c.RW) << c.SW << "x" << c.SH << " at " << c.W << "x" << c.H;
    EXPECT_EQ(h, c.RH) << c.SW << "x" << c.SH << " at " << c.W << "x" << c.H;
  }
}

// Loading a WMF by name: its own size with alpha; what it leaves unpainted is transparent and
// has the component's background colour.
TEST(MetafileIO, LoadedByIdAtTheStoredSizeWithTheUnpaintedPartTransparent) {
  TTempFolder dir;
  WriteFileBytes(dir.Path("a.wmf"), RedLeftHalfWmf());
  TRadudizIO io(nullptr);
  io.SetBackground(kBackground);
  TFinishCounter finishes;
  finishes.Attach(io);
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("a.wmf"))) << io.LastError();
  EXPECT_EQ(finishes.Count, 1);
  TZVBitmap& b = *io.WorkBitmap();
  ASSERT_EQ(b.Width(), 100);
  ASSERT_EQ(b.Height(), 50);
  EXPECT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_TRUE(b.GetPixelAsRGB(20, 25) == MakeRGB(255, 0, 0));
  EXPECT_EQ(Alpha(b, 20, 25), 255);
  EXPECT_TRUE(b.GetPixelAsRGB(80, 25) == ColorToRGBRecord(kBackground));
  EXPECT_EQ(Alpha(b, 80, 25), 0);
  const TIOParams* p = io.GetParams();
  EXPECT_EQ(p->FileType, zvfWMF);
  EXPECT_EQ(p->FileName, dir.WPath("a.wmf"));
  EXPECT_EQ(p->Width, 100);
  EXPECT_EQ(p->ImageCount, 1);

  // An EMF, and an EMF+ one (drawn on the background without the key colour): the same picture.
  for (bool dual : {false, true}) {
    WriteFileBytes(dir.Path("b.emf"), BlueRightHalfEmf(dual));
    ASSERT_TRUE(io.LoadFromFile(dir.WPath("b.emf"))) << io.LastError();
    EXPECT_EQ(p->FileType, zvfEMF);
    EXPECT_TRUE(io.WorkBitmap()->GetPixelAsRGB(80, 25) == MakeRGB(0, 0, 255));
    EXPECT_EQ(Alpha(*io.WorkBitmap(), 80, 25), 255);
    EXPECT_TRUE(io.WorkBitmap()->GetPixelAsRGB(20, 25) == ColorToRGBRecord(kBackground));
    EXPECT_EQ(Alpha(*io.WorkBitmap(), 20, 25), 0);
  }
}

TEST(MetafileIO, DrawnAtTheAskedSizeWithoutAlpha) {
  TRadudizIO io(nullptr);
  io.SetBackground(kBackground);
  TMemoryStream s;
  Fill(s, RedLeftHalfWmf());
  ASSERT_TRUE(io.ImportMetafileStream(&s, 200, -1, false)) << io.LastError();
  TZVBitmap& b = *io.WorkBitmap();
  EXPECT_EQ(b.Width(), 200);
  EXPECT_EQ(b.Height(), 100);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_TRUE(b.GetPixelAsRGB(90, 50) == MakeRGB(255, 0, 0));
  EXPECT_TRUE(b.GetPixelAsRGB(110, 50) == ColorToRGBRecord(kBackground));
  EXPECT_TRUE(io.GetParams()->FileName.empty());
}

// The pasted-metafile import: drawn onto the background, alpha from the second drawing.
TEST(MetafileIO, PastedMetafileTakesItsAlphaFromASecondDrawing) {
  TMemoryStream s;
  Fill(s, RedLeftHalfWmf());
  auto metafile = TZVMetafile::CreateFromStream(&s);
  TRadudizIO io(nullptr);
  io.SetBackground(kBackground);
  TFinishCounter finishes;
  finishes.Attach(io);
  ASSERT_TRUE(io.ImportVCLMetafile(metafile.get(), 50, 25, true)) << io.LastError();
  EXPECT_EQ(finishes.Count, 1);
  TZVBitmap& b = *io.WorkBitmap();
  ASSERT_EQ(b.Width(), 50);
  EXPECT_TRUE(b.GetPixelAsRGB(10, 10) == MakeRGB(255, 0, 0));
  EXPECT_EQ(Alpha(b, 10, 10), 255);
  EXPECT_TRUE(b.GetPixelAsRGB(40, 10) == ColorToRGBRecord(kBackground));
  EXPECT_EQ(Alpha(b, 40, 10), 0);
  EXPECT_EQ(io.GetParams()->FileType, zvfWMF);
  EXPECT_FALSE(io.ImportVCLMetafile(metafile.get(), 0, 25, true));
}

// Nothing to draw or no size asked: false, each call finishing once; a 0 x 0 request changes
// nothing, a metafile without size (or no metafile at all) sets Aborting.
TEST(MetafileIO, RefusedImportsChangeNothingAndFinishOnce) {
  TRadudizIO io(nullptr);
  auto image = MakeImage(7, 5);
  io.WorkBitmap()->Assign(image.get());
  io.GetParams()->FileType = zvfPNG;
  TFinishCounter finishes;
  finishes.Attach(io);
  TMemoryStream s;
  Fill(s, RedLeftHalfWmf());
  EXPECT_FALSE(io.ImportMetafileStream(&s, 0, 0, true));
  EXPECT_FALSE(io.Aborting());
  EXPECT_TRUE(SameImage(*io.WorkBitmap(), *image));
  EXPECT_EQ(io.GetParams()->FileType, zvfPNG);
  EXPECT_EQ(finishes.Count, 1);

  // No size, no metafile, and a size that leaves no pixel once held within the maximum.
  for (const std::vector<Byte>& bytes :
       {RedLeftHalfWmf(0, 0), std::vector<Byte>{'n', 'o', 'p', 'e'}, RedLeftHalfWmf(20000, 1)}) {
    Fill(s, bytes);
    EXPECT_FALSE(io.ImportMetafileStream(&s, -1, -1, true));
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(SameImage(*io.WorkBitmap(), *image));
  }
  EXPECT_EQ(finishes.Count, 4);
  EXPECT_THROW(io.ImportMetafileFile(u"/nonexistent/a.wmf", -1, -1, true), std::exception);
  EXPECT_EQ(finishes.Count, 5);
  EXPECT_TRUE(io.Aborting());
}

TEST(MetafileIO, ProbingFillsTheParametersOnly) {
  TRadudizIO io(nullptr);
  TMemoryStream s;
  Fill(s, BlueRightHalfEmf());
  ASSERT_TRUE(io.ProbeStream(&s, zvfEMF)) << io.LastError();
  const TIOParams* p = io.GetParams();
  EXPECT_EQ(p->FileType, zvfEMF);
  EXPECT_EQ(p->Width, 100);
  EXPECT_EQ(p->Height, 50);
  EXPECT_EQ(p->DpiX, GetGlobalSettings()->DefaultDpiX);
  EXPECT_TRUE(io.WorkBitmap()->IsEmpty());
  Fill(s, {'n', 'o', 'p', 'e'});
  EXPECT_FALSE(io.ProbeStream(&s, zvfWMF));
  EXPECT_EQ(p->FileType, zvfUnknown);
}

// In asynchronous mode the import runs on a worker with all four arguments and finishes there.
TEST(MetafileIO, AnAsynchronousImportRunsOnAWorkerWithItsArguments) {
  TTempFolder dir;
  WriteFileBytes(dir.Path("a.wmf"), RedLeftHalfWmf());
  // A program starts its graphics on the user-interface thread before any worker draws.
  LoadGDIPlus();
  ReleaseGDIPlus(false);
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  io.SetAsyncMode(true);
  TFinishCounter finishes;
  finishes.Attach(io);
  EXPECT_TRUE(io.ImportMetafileFile(dir.WPath("a.wmf"), 50, -1, false));
  io.WaitForThreads(false);
  EXPECT_EQ(finishes.Count, 1);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(target.Width(), 50);
  EXPECT_EQ(target.Height(), 25);
  EXPECT_FALSE(target.HasAlphaChannel());
}
