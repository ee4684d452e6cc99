// The reflection tool's main job as one run, for a peak-memory comparison with Pillow's script
// beside it (reflection_job_peer.py) under /usr/bin/time -v: open a picture through the main
// window (which composes its reflection with the default settings) and save the result as PNG.
//
//   QT_QPA_PLATFORM=offscreen reflection_job SOURCE RESULT.png
//
// The window runs from a fresh folder of its own (language files beside it, default settings).
#include <cstdio>
#include <memory>
#include <string>

#include "Forms.h"
#include "UnitOmbrix.h"
#include "ombrix_folder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reflection_job SOURCE RESULT.png\n");
    return 2;
  }
  int rc = 0;
  {
    const TOmbrixBenchFolder folder("reflection-job");
    auto window = std::make_unique<TFrmOmbrix>(nullptr);
    window->OpenFile(argv[1], 0);
    if (!window->ImageLoaded) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      rc = 1;
    } else {
      window->SaveResultAs(argv[2]);
    }
  }
  return rc;
}
