// PDF tests: the peers that check our documents (qpdf) and render them (poppler's pdftoppm).
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>
#include "Classes.h"
#include "SysTypes.h"

namespace pdftest {

inline bool Has(const char* Tool) {
  return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HavePeers() { return Has("qpdf") && Has("pdftoppm"); }

inline std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "zvpdf_" + std::to_string(getpid()) + Name;
}

// An RGB rendering of page 1, one pixel per point (72 dpi).
struct TPage {
  int W = 0, H = 0;
  std::vector<Byte> Px;
  const Byte* At(int X, int Y) const { return &Px[(size_t(Y) * size_t(W) + size_t(X)) * 3]; }
  bool Near(int X, int Y, Byte R, Byte G, Byte B, int Tolerance = 8) const {
    const Byte* p = At(X, Y);
    return std::abs(p[0] - R) <= Tolerance && std::abs(p[1] - G) <= Tolerance && std::abs(p[2] - B) <= Tolerance;
  }
};

// Reads a binary PPM (P6) of 8-bit samples.
inline TPage ReadPPM(const std::string& Path) {
  TPage page;
  std::ifstream f(Path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  f >> magic >> page.W >> page.H >> maxv;
  f.get();
  page.Px.resize(size_t(page.W) * size_t(page.H) * 3);
  f.read(reinterpret_cast<char*>(page.Px.data()), std::streamsize(page.Px.size()));
  return page;
}

// Checks the file with qpdf and renders its first page; fails the test when either refuses.
inline TPage CheckAndRender(const std::string& Pdf, const std::string& What) {
  const std::string out = Pdf + "_page";
  TPage page;
  EXPECT_EQ(std::system(("qpdf --check " + Pdf + " >/dev/null 2>&1").c_str()), 0) << What;
  EXPECT_EQ(std::system(("pdftoppm -r 72 -singlefile " + Pdf + " " + out + " 2>/dev/null").c_str()), 0) << What;
  page = ReadPPM(out + ".ppm");
  std::remove((out + ".ppm").c_str());
  return page;
}

// Writes Bytes to a temporary file, checks and renders it.
inline TPage CheckAndRenderBytes(const std::string& Bytes, const std::string& What) {
  const std::string pdf = TempPath("_doc.pdf");
  {
    std::ofstream f(pdf, std::ios::binary);
    f.write(Bytes.data(), std::streamsize(Bytes.size()));
  }
  TPage page = CheckAndRender(pdf, What);
  std::remove(pdf.c_str());
  return page;
}

}  // namespace pdftest
