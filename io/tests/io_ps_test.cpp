// The component's PostScript methods: saves by name and by stream, and a document kept open by a
// subclass ended by the destructor.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "Classes.h"
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvps.h"
#include "zvxBitmaps.h"

using namespace iotest;

namespace {

std::string FileText(const std::string& Path) {
  const std::vector<Byte> b = ReadFileBytes(Path);
  return std::string(b.begin(), b.end());
}

// The document without its creation date (which may differ by a second between two saves).
std::string WithoutDate(std::string Doc) {
  const size_t at = Doc.find("%%CreationDate: ");
  if (at != std::string::npos) Doc.erase(at, Doc.find("\r\n", at) - at);
  return Doc;
}

// The first page of a document as Ghostscript draws it (P6 with "#" comment lines), or empty.
std::vector<Byte> RenderFirstPage(const std::string& Ps, const std::string& Ppm, Integer W, Integer H) {
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=" + std::to_string(W) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(H) + " -dFIXEDMEDIA -dFirstPage=1 -dLastPage=1 -sOutputFile=" + Ppm +
      " " + Ps + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(Ppm, std::ios::binary);
  std::vector<std::string> fields;  // magic, width, height, largest value
  for (std::string t; fields.size() < 4 && f >> t;) {
    if (t[0] == '#') std::getline(f, t);
    else fields.push_back(t);
  }
  f.get();
  if (fields.size() < 4 || std::atoi(fields[1].c_str()) != W || std::atoi(fields[2].c_str()) != H) return {};
  std::vector<Byte> px(size_t(W) * size_t(H) * 3);
  f.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
  return px;
}

struct PsIOFixture : ::testing::Test {
  TTempFolder Dir;
};

// A grey image goes through the component's conversion; the user's image stays grey, and both
// saves write the same document.
TEST_F(PsIOFixture, SavesByNameAndStreamWriteOnePageThatGhostscriptDraws) {
  auto img = MakeImage(20, 10, zv8g);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->PS_PaperWidth = 40;
  io.GetParams()->PS_PaperHeight = 20;
  io.GetParams()->PS_Compression = 0;
  io.SaveToFile(Dir.WPath("a.ps"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.GetParams()->FileType, zvfPS);
  EXPECT_EQ(img->GetPixelFormat(), zv8g);
  const std::string doc = FileText(Dir.Path("a.ps"));
  EXPECT_EQ(doc.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
  EXPECT_NE(doc.find("\r\n%%Pages: 1     \r\n"), std::string::npos);
  EXPECT_NE(doc.find("\r\n%%Page: 1 1\r\n0 20 translate\r\n40 -20 scale\r\n"), std::string::npos);

  TMemoryStream s;
  io.SaveToStream(&s, zvfPS);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  io.SaveToFile(Dir.WPath("b.eps"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(WithoutDate(std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()))), WithoutDate(doc));
  EXPECT_EQ(WithoutDate(FileText(Dir.Path("b.eps"))), WithoutDate(doc));

  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "gs (ghostscript) not installed";
  const std::vector<Byte> px = RenderFirstPage(Dir.Path("a.ps"), Dir.Path("a.ppm"), 40, 20);
  ASSERT_FALSE(px.empty());
  Integer bad = 0;
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 20; ++x) {
      const Byte want = static_cast<const Byte*>(img->constScanLine(y))[x];
      const Byte* got = &px[(size_t(2 * y) * 40 + size_t(2 * x)) * 3];
      if (std::abs(got[0] - want) > 1 || got[0] != got[1] || got[1] != got[2]) ++bad;
    }
  EXPECT_EQ(bad, 0);
}

// A subclass keeps a document open and adds pages; the component's end writes the trailer.
class TKeepsADocument : public TRadudizIO {
 public:
  TKeepsADocument(const std::string& Path, TZVBitmap& Page) : TRadudizIO(nullptr) {
    FPSStream = std::make_unique<TFileStream>(Path, fmCreate);
    FPSState = BeginPSWrite(FPSStream.get(), GetParams());
    TZVProgressRecord pr;
    for (Integer i = 0; i < 2; ++i) WritePSPage(*FPSState, FPSStream.get(), Page, GetParams(), pr);
  }
  bool Open() const { return FPSState != nullptr || FPSStream != nullptr; }
};

TEST_F(PsIOFixture, AKeptDocumentIsEndedByCloseOrByTheDestructor) {
  auto img = MakeImage(6, 4);
  {
    TKeepsADocument io(Dir.Path("closed.ps"), *img);
    io.ClosePSFile();
    EXPECT_FALSE(io.Open());
    io.ClosePSFile();  // nothing left to end
  }
  { TKeepsADocument io(Dir.Path("destroyed.ps"), *img); }
  for (const char* name : {"closed.ps", "destroyed.ps"}) {
    const std::string doc = FileText(Dir.Path(name));
    EXPECT_NE(doc.find("\r\n%%Pages: 2     \r\n"), std::string::npos) << name;
    ASSERT_GE(doc.size(), 30u);
    EXPECT_EQ(doc.substr(doc.size() - 30), "\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n") << name;
  }
}

}  // namespace
