// JPEG files written here open in Pillow and djpeg; files Pillow and cjpeg write open here
// (each skipped, saying so, when the peer is missing).
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "jpeg_support.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

namespace zvt_jpeg_interop_test {

using namespace jpegtest;
using namespace pilcheck;

namespace {
void Save(const std::string& Path, const std::vector<Byte>& Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                              static_cast<std::streamsize>(Bytes.size()));
}

bool HasTool(const char* Path) { return access(Path, X_OK) == 0; }

// The binary PPM (P6) that djpeg wrote: its pixels as a zv24RGB image.
std::unique_ptr<TZVBitmap> ReadPPM(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::string magic;
  Integer w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  f.get();
  if (magic != "P6" || w <= 0 || h <= 0) return nullptr;
  auto b = std::make_unique<TZVBitmap>(w, h, zv24RGB);
  std::vector<Byte> row(static_cast<size_t>(w) * 3);
  for (Integer y = 0; y < h; ++y) {
    f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    for (Integer x = 0; x < w; ++x)
      reinterpret_cast<TRGB*>(b->GetScanline(y))[x] = MakeRGB(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
  }
  return b;
}
}  // namespace

TEST(JpegInterop, PillowReadsWhatWeWrite) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed: no interop check";
  const auto image = Smooth(48, 32);
  // Colour space written, the mode Pillow must report, and a pixel it must see near ours.
  struct Case {
    Byte Space;
    const char* Mode;
    bool Progressive;
  };
  const Case cases[] = {{2, "RGB", false}, {2, "RGB", true}, {0, "RGB", false}, {1, "L", false}, {3, "CMYK", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + std::to_string(c.Space));
    TIOParams p;
    p.JPEG_ColorSpace = c.Space;
    p.JPEG_Quality = 95;
    p.JPEG_Progressive = c.Progressive;
    const std::string path = Temp("ours.jpg");
    Save(path, WriteBytes(*image, p));
    const TRGB px = reinterpret_cast<const TRGB*>(image->constScanLine(10))[20];
    const Integer grey = (px.r * 299 + px.g * 587 + px.b * 114) / 1000;
    // Pillow converts to RGB itself (its CMYK reading takes Adobe's inverted samples).
    const std::string check =
        "im=Image.open(sys.argv[1]); assert im.mode==sys.argv[2], im.mode\n"
        "assert im.size==(48,32)\n"
        "r,g,b=im.convert('RGB').getpixel((20,10)); e=[int(v) for v in sys.argv[3:6]]\n"
        "tol=60 if im.mode=='CMYK' else 12\n"
        "assert max(abs(r-e[0]),abs(g-e[1]),abs(b-e[2]))<=tol, (r,g,b,e)\n";
    const bool isGrey = c.Space == 1;
    EXPECT_TRUE(RunPil(check, {path, c.Mode, std::to_string(isGrey ? grey : px.r), std::to_string(isGrey ? grey : px.g),
                               std::to_string(isGrey ? grey : px.b)}));
    std::remove(path.c_str());
  }
}

TEST(JpegInterop, PillowFilesReadHere) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed: no interop check";
  const std::string path = Temp("pil.jpg");
  struct Case {
    const char* Mode;
    const char* Options;
    Byte Space;
  };
  const Case cases[] = {{"RGB", "quality=95", 2},
                        {"RGB", "quality=95, progressive=True, subsampling=0", 2},
                        {"L", "quality=95", 1},
                        {"CMYK", "quality=95", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + c.Options);
    // A 40 x 20 picture, left half one colour, right half another, at 96 dots per inch.
    const std::string make = std::string("im=Image.new('RGB',(40,20),(200,40,30))\n") +
                             "im.paste((30,200,220),(20,0,40,20))\n"
                             "im=im.convert('" + c.Mode + "')\n"
                             "im.save(sys.argv[1], dpi=(96,96), " + c.Options + ")\n";
    ASSERT_TRUE(RunPil(make, {path}));
    const TRead r = ReadBytes(Slurp(path));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->JPEG_ColorSpace, c.Space);
    EXPECT_EQ(r.Params->DpiX, 96);
    ASSERT_EQ(r.Bitmap->GetWidth(), 40);
    const TRGB left = reinterpret_cast<const TRGB*>(r.Bitmap->constScanLine(10))[5];
    const TRGB right = reinterpret_cast<const TRGB*>(r.Bitmap->constScanLine(10))[35];
    if (c.Space == 1) {
      EXPECT_NEAR(left.r, 87, 4);  // Pillow's grey of each half
      EXPECT_NEAR(right.r, 151, 4);
    } else {
      // CMYK goes through Pillow's plain conversion there and our press profile back.
      const Integer tol = c.Space == 3 ? 70 : 12;
      EXPECT_NEAR(left.r, 200, tol);
      EXPECT_NEAR(left.b, 30, tol);
      EXPECT_NEAR(right.r, 30, tol);
      EXPECT_NEAR(right.b, 220, tol);
      EXPECT_GT(left.r, left.b);
      EXPECT_GT(right.b, right.r);
    }
  }
  std::remove(path.c_str());
}

TEST(JpegInterop, DjpegAndCjpegAgreeWithUs) {
  if (!HasTool("/usr/bin/djpeg") || !HasTool("/usr/bin/cjpeg")) GTEST_SKIP() << "djpeg/cjpeg are not installed";
  const auto image = Smooth(64, 48);
  TIOParams p;
  p.JPEG_Quality = 90;
  const std::string ours = Temp("ours.jpg"), ppm = Temp("ours.ppm"), theirs = Temp("theirs.jpg");
  const std::vector<Byte> file = WriteBytes(*image, p);
  Save(ours, file);
  ASSERT_EQ(std::system(("/usr/bin/djpeg -outfile " + ppm + " " + ours).c_str()), 0);
  const auto decoded = ReadPPM(ppm);
  ASSERT_TRUE(decoded);
  // The same library decodes the same bytes: exactly our pixels.
  const TRead back = ReadBytes(file);
  EXPECT_EQ(MaxDifference(*decoded, *back.Bitmap), 0);
  ASSERT_EQ(std::system(("/usr/bin/cjpeg -quality 90 -outfile " + theirs + " " + ppm).c_str()), 0);
  const TRead r = ReadBytes(Slurp(theirs));
  ASSERT_FALSE(r.Aborted);
  EXPECT_LE(MaxDifference(*decoded, *r.Bitmap), 16);
  for (const auto& f : {ours, ppm, theirs}) std::remove(f.c_str());
}

}  // namespace zvt_jpeg_interop_test
