// The tool with the document and layered formats: it saves PostScript (also under ".eps") and PDF
// that other programs render, and opens animated GIFs and layered Photoshop documents as the
// picture a viewer shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "StrUtils.h"
#include "ombrix_test_support.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_ombrix_formats_test {

using namespace ombrixtest;

namespace {

bool HasTool(const std::string& Tool) {
  return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool Near(const TRGB& P, Byte R, Byte G, Byte B, int Tolerance = 12) {
  return std::abs(P.r - R) <= Tolerance && std::abs(P.g - G) <= Tolerance && std::abs(P.b - B) <= Tolerance;
}

TRGB Pixel(TZVBitmap* B, Integer X, Integer Y) { return *B->GetPixel24Address(X, Y); }

// The pixels of a binary PPM written by a renderer (P6, 8-bit).
std::string PpmBody(const std::string& Ppm, Integer& Width, Integer& Height) {
  size_t at = 0;
  std::string fields[4];
  for (auto& f : fields) {
    for (;;) {
      while (at < Ppm.size() && std::isspace(static_cast<unsigned char>(Ppm[at]))) ++at;
      if (at >= Ppm.size() || Ppm[at] != '#') break;
      while (at < Ppm.size() && Ppm[at] != '\n') ++at;  // a renderer's comment line
    }
    while (at < Ppm.size() && !std::isspace(static_cast<unsigned char>(Ppm[at]))) f += Ppm[at++];
  }
  if (fields[0] != "P6" || at >= Ppm.size()) return {};
  Width = std::atoi(fields[1].c_str());
  Height = std::atoi(fields[2].c_str());
  return Ppm.substr(at + 1);
}

}  // namespace

// PostScript and PDF saves of the composed result: each is a document its peer renders, and the
// picture's colour is where the picture was (the fixture's columns run from blue to red).
TEST(OmbrixFormats, SavesPostScriptAndPdfThatPeersRender) {
  const std::string folder = MakeProgramFolder("formats-save");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  for (const char* name : {"result.ps", "result.eps", "result.pdf"}) {
    const std::string file = folder + name;
    w->SaveResultAs(file);
    const std::string bytes = ReadBytes(file);
    ASSERT_FALSE(bytes.empty()) << name;
    const bool pdf = file.ends_with(".pdf");
    EXPECT_EQ(bytes.substr(0, pdf ? 5 : 4), pdf ? "%PDF-" : "%!PS") << name;
    std::string render;
    if (pdf) {
      if (!HasTool("qpdf") || !HasTool("pdftoppm")) {
        GTEST_LOG_(INFO) << "qpdf or pdftoppm is not installed: the PDF is not checked by a peer";
        continue;
      }
      EXPECT_EQ(std::system(("qpdf --check " + file + " >/dev/null 2>&1").c_str()), 0);
      ASSERT_EQ(std::system(("pdftoppm -r 72 -singlefile " + file + " " + folder + "pdf 2>/dev/null").c_str()), 0);
      render = ReadBytes(folder + "pdf.ppm");
    } else {
      if (!HasTool("gs")) {
        GTEST_LOG_(INFO) << "Ghostscript is not installed: the PostScript is not rendered";
        continue;
      }
      const std::string out = folder + "ps.ppm";
      ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile=" + out + " " + file +
                             " >/dev/null 2>&1")
                                .c_str()),
                0)
          << name;
      render = ReadBytes(out);
    }
    Integer width = 0, height = 0;
    const std::string body = PpmBody(render, width, height);
    ASSERT_GT(width, 0) << name;
    ASSERT_EQ(body.size(), size_t(width) * size_t(height) * 3) << name;
    // Somewhere on the page the picture's blue-ish first column and red-ish last column show.
    bool blue = false, red = false;
    for (size_t i = 0; i + 2 < body.size(); i += 3) {
      const TRGB p{Byte(body[i + 2]), Byte(body[i + 1]), Byte(body[i])};
      blue = blue || Near(p, 10, 100, 240, 30);
      red = red || Near(p, 190, 100, 60, 30);
    }
    EXPECT_TRUE(blue && red) << name;
  }
}

// An animated GIF opens as its first frame; a layered Photoshop document written from a view of
// two layers opens as the picture the layers make.
TEST(OmbrixFormats, OpensAnimatedGifsAndLayeredPhotoshopDocuments) {
  const std::string folder = MakeProgramFolder("formats-open");
  auto w = MakeWindow(folder);

  const std::string psd = folder + "layers.psd";
  {
    TRadudiz source(nullptr);
    source.GetLayer(0)->GetBitmap()->AllocateFilled(20, 10, TColorFromRGB(200, 30, 30), 255);
    const Integer top = source.AddNewLayer(zvlkImage, 4, 2, 5, 5);
    source.GetLayer(top)->GetBitmap()->AllocateFilled(5, 5, TColorFromRGB(20, 40, 220), 255);
    source.GetLayer(top)->SetPosX(4);
    source.GetLayer(top)->SetPosY(2);
    source.GetIOComponent()->SavePSDFile(Utf8ToUtf16(psd));
    ASSERT_FALSE(source.GetIOComponent()->Aborting());
  }
  w->OpenFile(psd, 0);
  ASSERT_TRUE(w->ImageLoaded);
  TZVBitmap* base = w->RadudizDis->GetLayer(0)->GetBitmap();
  ASSERT_EQ(base->Width(), 20);
  EXPECT_TRUE(Near(Pixel(base, 1, 1), 200, 30, 30, 2));
  EXPECT_TRUE(Near(Pixel(base, 6, 4), 20, 40, 220, 2));

  // Debian's interpreter first: its Pillow is the one the system's packages install.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_LOG_(INFO) << "Pillow is not installed: no animated GIF to open";
    return;
  }
  const std::string gif = folder + "anim.gif";
  const std::string script =
      "from PIL import Image\n"
      "frames = [Image.new('RGB', (12, 6), c) for c in ((0, 200, 0), (200, 0, 200), (0, 0, 200))]\n"
      "frames[0].save('" + gif + "', save_all=True, append_images=frames[1:], duration=50, loop=0)\n";
  WriteBytes(folder + "make.py", script);
  ASSERT_EQ(std::system((python + " " + folder + "make.py").c_str()), 0);
  w->OpenFile(gif, 0);
  ASSERT_TRUE(w->ImageLoaded);
  base = w->RadudizDis->GetLayer(0)->GetBitmap();
  ASSERT_EQ(base->Width(), 12);
  EXPECT_TRUE(Near(Pixel(base, 3, 3), 0, 200, 0, 2));
}

}  // namespace zvt_ombrix_formats_test
