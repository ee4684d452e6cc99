// The resolution a JPEG loads with is the one its next save writes, as TIFF and as JPEG (JFIF
// density and EXIF pair alike), whatever the EXIF block said beside the JFIF density.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "../../codecs/tests/jpeg_support.h"
#include "io_test_support.h"
#include "zvtestcommand.h"
#include "zvioparams.h"

using namespace iotest;

namespace {

void PutLE(std::vector<Byte>& B, UInt64 V, Integer Size) {
  for (Integer k = 0; k < Size; ++k) B.push_back(Byte(V >> (8 * k)));
}

// An EXIF APP1 payload: a camera make and, when XRes is above 0, XRes and YRes per inch (as
// tenths) with the unit tag.
std::vector<Byte> ExifPayload(double XRes, double YRes) {
  std::vector<Byte> p = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  const bool res = XRes > 0;
  const Integer n = res ? 4 : 1;
  const UInt64 data = 8 + 2 + 12 * UInt64(n) + 4;  // from the TIFF header
  auto entry = [&](Word Tag, Word Type, DWord Count, DWord Value) {
    PutLE(p, Tag, 2);
    PutLE(p, Type, 2);
    PutLE(p, Count, 4);
    PutLE(p, Value, 4);
  };
  PutLE(p, UInt64(n), 2);
  entry(271, 2, 4, DWord('C') | DWord('a') << 8 | DWord('m') << 16);
  if (res) {
    entry(282, 5, 1, DWord(data));
    entry(283, 5, 1, DWord(data + 8));
    entry(296, 3, 1, 2);
  }
  PutLE(p, 0, 4);
  if (res)
    for (double r : {XRes, YRes}) {
      PutLE(p, UInt64(std::lround(r * 10)), 4);
      PutLE(p, 10, 4);
    }
  return p;
}

// A small JPEG with the JFIF density Density dpi (0: no JFIF marker) and, unless ExifX is
// negative, an EXIF block (ExifX 0: without resolution).
std::vector<Byte> JpegFile(Integer Density, double ExifX, double ExifY) {
  auto picture = jpegtest::Smooth(16, 8);
  TIOParams params;
  params.DpiX = params.DpiY = Density > 0 ? Density : 96;
  const std::vector<Byte> plain = jpegtest::WriteBytes(*picture, params);
  const std::vector<jpegtest::TSegment> segments = jpegtest::Segments(plain);
  EXPECT_EQ(segments.at(0).Code, 0xE0);  // the writer's JFIF header
  const jpegtest::TSegment& jfif = segments.at(0);
  std::vector<std::vector<Byte>> head;
  if (Density > 0) head.emplace_back(plain.begin() + std::ptrdiff_t(jfif.Offset),
                                     plain.begin() + std::ptrdiff_t(jfif.Offset + jfif.Length));
  if (ExifX >= 0) head.push_back(jpegtest::Segment(0xE1, ExifPayload(ExifX, ExifY)));
  return jpegtest::Splice(plain, head, jfif.Offset + jfif.Length);
}

// tiffinfo's horizontal resolution of the first page (-1 when it gives none).
double TiffinfoXResolution(const std::string& File) {
  const std::string out = zvtest::CommandOutput("tiffinfo '" + File + "' 2>/dev/null");
  const size_t at = out.find("Resolution: ");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 12);
}

// exiftool's value of one tag ("JFIF:XResolution", "IFD0:XResolution"); -1 when absent.
double ExiftoolValue(const std::string& File, const std::string& Tag) {
  const std::string out = zvtest::CommandOutput("exiftool -s3 -" + Tag + " '" + File + "' 2>/dev/null");
  return out.empty() ? -1 : std::atof(out.c_str());
}

struct TResolutionCase {
  const char* Name;
  Integer Density;     // JFIF dpi; 0: no JFIF marker
  double ExifX, ExifY; // EXIF resolution; 0: none in the block; -1: no EXIF block
  Integer Dpi;         // what the load reports and the saves keep
  double Written;      // the resolution the saves write (the real EXIF value where it is kept)
};

const TResolutionCase kCases[] = {
    {.Name = "JFIF 150, EXIF without resolution", .Density = 150, .ExifX = 0, .ExifY = 0, .Dpi = 150, .Written = 150},
    {.Name = "JFIF 300, camera EXIF 72", .Density = 300, .ExifX = 72, .ExifY = 72, .Dpi = 300, .Written = 300},
    {.Name = "EXIF 72.5 without JFIF", .Density = 0, .ExifX = 72.5, .ExifY = 72.5, .Dpi = 72, .Written = 72.5},
    {.Name = "JFIF 150 without EXIF", .Density = 150, .ExifX = -1, .ExifY = -1, .Dpi = 150, .Written = 150},
};

}  // namespace

TEST(JpegResolution, ALoadedResolutionIsTheOneTheNextSaveWrites) {
  TTempFolder dir;
  const bool tiffinfo = zvtest::HaveTool("tiffinfo"), exiftool = zvtest::HaveTool("exiftool");
  for (const TResolutionCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(dir.Path("in.jpg"), JpegFile(c.Density, c.ExifX, c.ExifY));
    TRadudizIO io(nullptr);
    ASSERT_TRUE(io.LoadFromFile(dir.WPath("in.jpg"))) << io.LastError();
    const TIOParams* p = io.GetParams();
    EXPECT_EQ(p->DpiX, c.Dpi);
    EXPECT_EQ(p->DpiY, c.Dpi);
    EXPECT_EQ(p->EXIF_HasEXIFData, c.ExifX >= 0);
    if (p->EXIF_HasEXIFData) {
      EXPECT_NEAR(p->EXIF_XResolution, c.Written, 1e-9);
    }
    for (const char* out : {"out.tif", "out.jpg"}) {
      SCOPED_TRACE(out);
      io.SaveToFile(dir.WPath(out));
      ASSERT_FALSE(io.Aborting()) << io.LastError();
      TRadudizIO back(nullptr);
      ASSERT_TRUE(back.LoadFromFile(dir.WPath(out))) << back.LastError();
      EXPECT_EQ(back.GetParams()->DpiX, c.Dpi);
      EXPECT_EQ(back.GetParams()->DpiY, c.Dpi);
    }
    if (tiffinfo) {
      EXPECT_NEAR(TiffinfoXResolution(dir.Path("out.tif")), c.Written, 0.01);
    }
    if (exiftool) {
      EXPECT_NEAR(ExiftoolValue(dir.Path("out.jpg"), "JFIF:XResolution"), c.Dpi, 0.01);
      if (c.ExifX >= 0) {
        EXPECT_NEAR(ExiftoolValue(dir.Path("out.jpg"), "IFD0:XResolution"), c.Written, 0.01);
      }
    }
  }
  // A resolution set after the load is the one written.
  WriteFileBytes(dir.Path("in.jpg"), JpegFile(150, 0, 0));
  TRadudizIO io(nullptr);
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("in.jpg"))) << io.LastError();
  io.GetParams()->SetHorizontalDpi(200);
  io.SaveToFile(dir.WPath("set.tif"));
  TRadudizIO back(nullptr);
  ASSERT_TRUE(back.LoadFromFile(dir.WPath("set.tif"))) << back.LastError();
  EXPECT_EQ(back.GetParams()->DpiX, 200);
  EXPECT_EQ(back.GetParams()->DpiY, 150);
  if (!tiffinfo || !exiftool)
    GTEST_SKIP() << "tiffinfo (libtiff-tools) or exiftool is not installed: the saved resolution was read back by "
                    "this library only";
}
