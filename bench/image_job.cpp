// One image read and, optionally, written through the codecs as one program: the whole-process
// side of the comparisons with djpeg, cjpeg and tiffcp (start-up, loading of shared libraries and
// first touch of memory included), and the program that shows what a command-line user of the
// library loads (`ldd`, LD_DEBUG=libs).
//
//   image_job SOURCE                     read only (JPEG or TIFF by extension)
//   image_job --maps SOURCE              read only, then print the shared libraries the process
//                                        maps (from /proc/self/maps), one a line
//   image_job SOURCE RESULT [OPTION]     read, then write RESULT (JPEG or TIFF by extension);
//                                        OPTION is the JPEG quality or the TIFF compression
//                                        (none, lzw, zip)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "Classes.h"
#include "zvcodecframe.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace {

std::string Extension(const std::string& Path) {
  const size_t dot = Path.rfind('.');
  return dot == std::string::npos ? std::string() : Path.substr(dot + 1);
}

bool Read(const std::string& Path, TZVBitmap& B, TIOParams& P) {
  TFileStream f(Path, fmOpenRead);
  TZVAbortFlag aborted{false};
  TZVProgressRecord pr;
  pr.Aborting = &aborted;
  const std::string e = Extension(Path);
  if (e == "jpg" || e == "jpeg") {
    ReadJPEGStream(&f, nullptr, &B, &P, pr, TZVJPEGReadOptions{});
  } else if (e == "tif" || e == "tiff") {
    P.NativePixelFormat = true;
    std::unique_ptr<TZVMask> mask;
    Integer pages = 0;
    ReadTIFFStream(&B, &f, pages, &P, pr, mask, {.RelativeOffsets = false, .IgnoreAlpha = true});
  } else {
    std::fprintf(stderr, "image_job: cannot read %s\n", Path.c_str());
    return false;
  }
  return !aborted && !B.IsEmpty();
}

bool Write(const std::string& Path, TZVBitmap& B, TIOParams& P, const char* Option) {
  TFileStream f(Path, fmCreate);
  TZVAbortFlag aborted{false};
  TZVProgressRecord pr;
  pr.Aborting = &aborted;
  const std::string e = Extension(Path), o = Option ? Option : "";
  if (e == "jpg" || e == "jpeg") {
    P.JPEG_Quality = o.empty() ? 90 : std::stoi(o);
    WriteJPEGStream(&f, B, &P, pr);
  } else if (e == "tif" || e == "tiff") {
    P.TIFF_Compression = o == "lzw" ? 5 : o == "zip" ? 9 : 0;
    P.TIFF_ImageIndex = 0;
    WriteTIFFStream(&f, false, &B, pr, &P);
  } else {
    std::fprintf(stderr, "image_job: cannot write %s\n", Path.c_str());
    return false;
  }
  return !aborted;
}

// The shared objects mapped into this process, by file name.
std::set<std::string> MappedLibraries() {
  std::set<std::string> names;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    names.insert(line.substr(slash + 1));
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const bool maps = argc >= 2 && std::strcmp(argv[1], "--maps") == 0;
  if (maps) --argc, ++argv;
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: image_job SOURCE [RESULT [OPTION]]\n");
    return 2;
  }
  // The codecs' start-up as a program of the codecs alone runs it.
  CodecsStaticInit();
  InstallLZWHooks();
  try {
    TZVBitmap b;
    TIOParams p;
    if (!Read(argv[1], b, p)) return 1;
    if (argc >= 3 && !Write(argv[2], b, p, argc == 4 ? argv[3] : nullptr)) return 1;
    if (maps)
      for (const std::string& n : MappedLibraries()) std::printf("%s\n", n.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image_job: %s\n", e.what());
    return 1;
  }
  return 0;
}
