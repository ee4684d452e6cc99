// Every writer that embeds the image's ICC profile (TIFF, JPEG, Photoshop) embeds it only in a page
// of its colour space, and keeps it byte for byte there; Pillow's colour management (Little CMS)
// takes every profile we embed.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "Classes.h"
#include "pil_support.h"
#include "zvcodecframe.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmarkers.h"
#include "zvmask.h"
#include "zvpsd.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace zvt_embedded_profile_test {

namespace {

using Bytes = std::vector<Byte>;

// Takes over the handle and closes it, so a caller may pass a freshly created profile straight in
// but must not use it afterwards. The first save, given no buffer, only reports the size needed in
// n; the second fills a buffer of that size.
Bytes Saved(cmsHPROFILE H) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(H, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(H, b.data(), &n);
  cmsCloseProfile(H);
  return b;
}

// The test's profiles: the built-in Adobe RGB and CMYK ones, a grey one and a CIELab one.
struct TProfiles {
  // Whole serialised profiles. The case table below points at these members, so the TProfiles
  // object has to outlive it.
  Bytes RGB, CMYK, Grey, Lab;
  TProfiles() {
    TZVICC icc;
    // One object loads both built-in profiles in turn, so the RGB bytes are copied out before the
    // CMYK load replaces them.
    icc.LoadAdobeRgbProfile();
    RGB.assign(icc.RawData(), icc.RawData() + icc.RawSize());
    icc.LoadCmykProfile();
    CMYK.assign(icc.RawData(), icc.RawData() + icc.RawSize());
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    Grey = Saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    // The curve remains ours to free. By now Saved has serialised and closed the grey profile
    // built from it, so nothing still needs it.
    cmsFreeToneCurve(gamma);
    Lab = Saved(cmsCreateLab4Profile(nullptr));
  }
};

// Selects the writer in Write and the matching reader in Read, so a new value needs a branch in
// both switches.
enum class TWriter { TIFF, JPEG, PSD };

// Draws a 24 x 16 colour gradient and converts it to Format. No channel wraps in its Byte: red
// ends at 23 * 10 = 230, green falls from 200 to 80, blue ends at 60 + 23 * 4 = 152.
std::unique_ptr<TZVBitmap> Image(TZVPixelFormat Format) {
  TZVBitmap rgb(24, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 24; ++x) rgb.SetPixel24(x, y, TRGB{Byte(x * 10), Byte(200 - y * 8), Byte(60 + x * 4)});
  TZVProgressRecord pr;
  return ZVConvertedCopy(rgb, Format, pr, "test");
}

// Copies the bytes out, because Write's stream is gone once it returns.
Bytes Contents(TMemoryStream& S) {
  const Byte* m = static_cast<const Byte*>(S.Memory());
  return Bytes(m, m + S.Size());
}

// Saves B with the profile and choices held in P. For TIFF and JPEG the tests pick the page's
// colour space through P's fields; for PSD they pick it through the bitmap's own format.
Bytes Write(TWriter W, const TZVBitmap& B, TIOParams& P) {
  TMemoryStream s;
  TZVProgressRecord pr;
  switch (W) {
    case TWriter::TIFF: WriteTIFFStream(&s, false, &B, pr, &P); break;
    case TWriter::JPEG: WriteJPEGStream(&s, B, &P, pr); break;
    case TWriter::PSD: WritePSDStream(&s, &P, pr, {}, &B); break;
  }
  return Contents(s);
}

struct TOpened {
  TZVBitmap B;
  std::unique_ptr<TIOParams> P = std::make_unique<TIOParams>();
};

// The image and parameters (its profile among them) our reader gives for the file.
std::unique_ptr<TOpened> Read(TWriter W, const Bytes& File) {
  auto opened = std::make_unique<TOpened>();
  TIOParams* p = opened->P.get();
  TZVBitmap& b = opened->B;
  TMemoryStream s;
  s.Write(File.data(), Int64(File.size()));
  // Writing left the position at the end, and the reader has to start at the file's first byte.
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  switch (W) {
    case TWriter::TIFF: {
      Integer pages = 0;
      std::unique_ptr<TZVMask> mask;
      ReadTIFFStream(&b, &s, pages, p, pr, mask);
      break;
    }
    case TWriter::JPEG: ReadJPEGStream(&s, nullptr, &b, p, pr, TZVJPEGReadOptions{}); break;
    case TWriter::PSD: ReadPSDStream(&s, &b, p, nullptr, false, pr); break;
  }
  // An aborted read is recorded as a failure here, but the result is still returned and the
  // caller's own checks go on.
  EXPECT_FALSE(abort);
  return opened;
}

// Plain byte search at any offset, with no parsing, so it also finds a profile stored where our
// reader would not look for it.
bool Holds(const Bytes& File, const Bytes& Part) {
  return std::search(File.begin(), File.end(), Part.begin(), Part.end()) != File.end();
}

// No profile object and an empty one both give an empty vector, so a dropped profile can be
// compared with Bytes{}.
Bytes Embedded(const TIOParams& P) {
  const TZVICC* icc = P.InputICCProfileOrNull();
  return icc && icc->RawSize() > 0 ? Bytes(icc->RawData(), icc->RawData() + icc->RawSize()) : Bytes{};
}

// Each case is written once, searched as raw bytes and read back by our reader; the files are also
// kept on disk so that a single Pillow run can judge them all at the end.
TEST(EmbeddedProfile, OnlyInPagesOfItsColourSpace) {
  const TProfiles profiles;
  struct Case {
    const char* Name;
    TWriter Writer;
    TZVPixelFormat Format;
    const Bytes* Profile;
    bool Kept;
    // Rows that stop early take these defaults: "TIFF CMYK, RGB profile" ends at photometric 5 and
    // so has compression 0, colour space 2 and 3 samples. The grey TIFF rows spell out 1, 0, 2, 1
    // just to reach Samples = 1.
    Byte Photometric = 2, Compression = 0, ColorSpace = 2;  // TIFF_ or JPEG_ choices
    Integer Samples = 3;
  };
  // In the "TIFF CMYK JPEG" row the photometric choice stays 2, as for RGB; compression 7 with
  // colour space 3 is what makes the page CMYK, so the profile must follow the page as written,
  // not the photometric choice alone.
  const Case cases[] = {
      {"TIFF RGB, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, true},
      {"TIFF CMYK, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, false, 5},
      {"TIFF CIELab, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, false, 7},
      {"TIFF CMYK, CMYK profile", TWriter::TIFF, zv24RGB, &profiles.CMYK, true, 5},
      {"TIFF CIELab, CIELab profile", TWriter::TIFF, zv24RGB, &profiles.Lab, true, 7},
      {"TIFF RGB, CMYK profile", TWriter::TIFF, zv24RGB, &profiles.CMYK, false},
      {"TIFF grey, RGB profile", TWriter::TIFF, zv8g, &profiles.RGB, false, 1, 0, 2, 1},
      {"TIFF grey, grey profile", TWriter::TIFF, zv8g, &profiles.Grey, true, 1, 0, 2, 1},
      {"TIFF palette, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, true, 3, 0, 2, 1},
      {"TIFF YCbCr JPEG, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, true, 2, 7, 2},
      {"TIFF CMYK JPEG, RGB profile", TWriter::TIFF, zv24RGB, &profiles.RGB, false, 2, 7, 3},
      {"JPEG YCbCr, RGB profile", TWriter::JPEG, zv24RGB, &profiles.RGB, true},
      {"JPEG grey, RGB profile", TWriter::JPEG, zv24RGB, &profiles.RGB, false, 2, 0, 1},
      {"JPEG grey, grey profile", TWriter::JPEG, zv8g, &profiles.Grey, true, 2, 0, 1},
      {"JPEG CMYK, RGB profile", TWriter::JPEG, zv24RGB, &profiles.RGB, false, 2, 0, 3},
      {"JPEG CMYK, CMYK profile", TWriter::JPEG, zv24RGB, &profiles.CMYK, true, 2, 0, 3},
      {"JPEG YCbCr, CMYK profile", TWriter::JPEG, zv24RGB, &profiles.CMYK, false},
      {"PSD RGB, RGB profile", TWriter::PSD, zv24RGB, &profiles.RGB, true},
      {"PSD CMYK, RGB profile", TWriter::PSD, zvCMYK, &profiles.RGB, false},
      {"PSD CMYK, CMYK profile", TWriter::PSD, zvCMYK, &profiles.CMYK, true},
      {"PSD grey, RGB profile", TWriter::PSD, zv8g, &profiles.RGB, false},
      {"PSD grey, grey profile", TWriter::PSD, zv8g, &profiles.Grey, true},
      {"PSD CIELab, CIELab profile", TWriter::PSD, zvCIELab, &profiles.Lab, true},
  };
  const bool pil = pilcheck::HasPil();
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto image = Image(c.Format);
    TIOParams p;
    // The profile is set in every case, whether it fits or not; leaving it out is up to the
    // writer.
    p.GetImageICCProfile()->LoadFromBuffer(c.Profile->data(), Int64(c.Profile->size()));
    p.SamplesPerPixel = c.Samples, p.TIFF_PhotometInterpret = c.Photometric, p.TIFF_Compression = c.Compression;
    // One table column feeds both fields, so the same number serves the TIFF and the JPEG rows.
    p.TIFF_JPEGColorSpace = c.ColorSpace, p.JPEG_ColorSpace = c.ColorSpace;
    const Bytes file = Write(c.Writer, *image, p);
    ASSERT_FALSE(file.empty());
    // The profile's header (its first chunk in a JPEG file) is in the file exactly when it is kept.
    EXPECT_EQ(Holds(file, Bytes(c.Profile->begin(), c.Profile->begin() + 128)), c.Kept);
    // This signature opens each ICC chunk of a JPEG file. Requiring its absence elsewhere also
    // shows that a dropped profile leaves no empty chunk behind.
    EXPECT_EQ(Holds(file, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}),
              c.Kept && c.Writer == TWriter::JPEG);
    // Compares the whole profile, beyond the 128 bytes searched for above.
    EXPECT_EQ(Embedded(*Read(c.Writer, file)->P), c.Kept ? *c.Profile : Bytes{});
    paths.push_back(pilcheck::Temp("profile" + std::to_string(paths.size())));
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Pillow opens it.
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  if (!pil) {
    // The skip leaves the test at once, so the files are removed first.
    for (const std::string& f : paths) std::remove(f.c_str());
    GTEST_SKIP() << "Pillow absent: its colour management not asked";
  }
  // Pillow's colour management takes each profile we embed for the image it comes with ("ok"; the
  // colours of a palette page are RGB); a page without one says "none".
  const std::string out = pilcheck::Temp("profiles.txt");
  // The script sees the output path as sys.argv[1] and the images from sys.argv[2] on, in the
  // order of the cases.
  std::vector<std::string> args{out};
  args.insert(args.end(), paths.begin(), paths.end());
  // A profile Pillow rejects is noted as "refused" and the loop goes on, which keeps one line per
  // file. Image.open stands outside the try, so an unreadable file ends the script instead.
  ASSERT_TRUE(
      pilcheck::RunPil("import io\nfrom PIL import ImageCms\n"
                       "srgb = ImageCms.createProfile('sRGB')\n"
                       "with open(sys.argv[1], 'w') as out:\n"
                       "  for f in sys.argv[2:]:\n"
                       "    im = Image.open(f)\n"
                       "    icc = im.info.get('icc_profile')\n"
                       "    said = 'none'\n"
                       "    if icc:\n"
                       "      try:\n"
                       "        mode = 'RGB' if im.mode == 'P' else im.mode\n"
                       "        ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(icc)), srgb, mode, 'RGB')\n"
                       "        said = 'ok'\n"
                       "      except Exception as e:\n"
                       "        said = 'refused'\n"
                       "    out.write(im.mode + ' ' + said + '\\n')\n",
                       args));
  std::ifstream said(out);
  // Lines are matched to cases by position alone. If one is missing, verdict stays empty and
  // equals neither "ok" nor "none", so the case fails.
  for (const Case& c : cases) {
    std::string mode, verdict;
    said >> mode >> verdict;
    EXPECT_EQ(verdict, c.Kept ? "ok" : "none") << c.Name << " (Pillow's mode " << mode << ")";
  }
  for (const std::string& f : paths) std::remove(f.c_str());
  std::remove(out.c_str());
}

// A JPEG with an RGB profile, opened and saved as a CMYK or CIELab TIFF page or as a CMYK JPEG,
// leaves the profile out (also the chunks of it the opened JPEG keeps among its markers); saved
// as RGB again it keeps it.
TEST(EmbeddedProfile, AnOpenedJpegsProfileFollowsThePage) {
  const TProfiles profiles;
  const auto image = Image(zv24RGB);
  TIOParams first;
  first.GetImageICCProfile()->LoadFromBuffer(profiles.RGB.data(), Int64(profiles.RGB.size()));
  const Bytes jpeg = Write(TWriter::JPEG, *image, first);
  const std::unique_ptr<TOpened> opened = Read(TWriter::JPEG, jpeg);
  // Without the profile in the opened parameters the cases expecting it to be left out would pass
  // for nothing, so the test stops here.
  ASSERT_EQ(Embedded(*opened->P), profiles.RGB);
  const Bytes header(profiles.RGB.begin(), profiles.RGB.begin() + 128);
  struct Case {
    TWriter Writer;
    Byte Photometric, ColorSpace;
    bool Kept;
  };
  // The TIFF rows vary the photometric choice and the JPEG rows the colour space; the other field
  // keeps its RGB or YCbCr value of 2.
  for (const Case& c :
       {Case{TWriter::TIFF, 5, 2, false}, Case{TWriter::TIFF, 7, 2, false}, Case{TWriter::TIFF, 2, 2, true},
        Case{TWriter::JPEG, 2, 3, false}, Case{TWriter::JPEG, 2, 2, true}}) {
    SCOPED_TRACE(testing::Message() << (c.Writer == TWriter::TIFF ? "TIFF" : "JPEG") << ", photometric "
                                    << int(c.Photometric) << ", colour space " << int(c.ColorSpace));
    TIOParams p;
    // Each case starts from a new copy of the opened parameters, so its choices do not reach the
    // next. They are set after Assign, which would otherwise overwrite them.
    p.Assign(opened->P.get());
    p.TIFF_PhotometInterpret = c.Photometric, p.SamplesPerPixel = 3, p.JPEG_ColorSpace = c.ColorSpace;
    const Bytes file = Write(c.Writer, opened->B, p);
    EXPECT_EQ(Holds(file, header), c.Kept);
    EXPECT_EQ(Embedded(*Read(c.Writer, file)->P), c.Kept ? profiles.RGB : Bytes{});
  }
}

}  // namespace

}  // namespace zvt_embedded_profile_test
