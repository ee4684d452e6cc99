// A program of the codecs alone, as a command-line user of the library writes one: it starts the
// codecs, writes and reads a JPEG, and fails when the process has mapped a library a JPEG does
// not use: the toolkit and its Unicode, window-system, display, font or session-bus libraries (only
// drawing programs need them), or a library that serves other formats only (opened on first use).
#include <cstdio>
#include <fstream>
#include <string>

#include "Classes.h"
#include "zvcodecframe.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

int main() {
  CodecsStaticInit();
  try {
    TZVBitmap b;
    b.AllocateFilled(64, 48, TColorFromRGB(40, 120, 200), 255);
    TMemoryStream m;
    TIOParams p;
    TZVAbortFlag aborted{false};
    TZVProgressRecord pr;
    pr.Aborting = &aborted;
    WriteJPEGStream(&m, b, &p, pr);
    m.SetPosition(0);
    TZVBitmap back;
    TIOParams q;
    ReadJPEGStream(&m, nullptr, &back, &q, pr, TZVJPEGReadOptions{});
    if (back.Width() != 64 || back.Height() != 48) {
      std::fprintf(stderr, "the JPEG did not read back\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "codecs_only_maps: %s\n", e.what());
    return 1;
  }
  static const char* const kNotForJpeg[] = {"libQt6Core",  "libQt6Gui",   "libQt6DBus", "libicuuc",  "libglib-2.0",
                                            "libX11",      "libxcb",      "libEGL",     "libGLX",    "libOpenGL",
                                            "libfontconfig", "libfreetype", "libharfbuzz", "libdbus-1", "libpng16",
                                            "libz.so",     "libdeflate",  "libraw",     "libheif",   "libopenjp2"};
  int found = 0;
  std::ifstream maps("/proc/self/maps");
  std::string seen;
  for (std::string line; std::getline(maps, line);)
    for (const char* name : kNotForJpeg)
      if (line.find(std::string("/") + name) != std::string::npos && seen.find(name) == std::string::npos) {
        std::fprintf(stderr, "a codecs-only program maps %s\n", line.substr(line.rfind('/') + 1).c_str());
        seen += name;
        seen += ' ';
        ++found;
      }
  return found == 0 ? 0 : 1;
}
