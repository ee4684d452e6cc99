// The reflection tool's main job as one run, for a peak-memory comparison with Pillow's script
// beside it (reflection_job_peer.py) under /usr/bin/time -v: open a picture through the main
// window (which composes its reflection with the default settings) and save the result as PNG.
//
//   QT_QPA_PLATFORM=offscreen reflection_job SOURCE RESULT.png
//
// The window runs from a fresh folder of its own (language files beside it, default settings).
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Forms.h"
#include "UnitOmbrix.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reflection_job SOURCE RESULT.png\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("zv-reflection-job-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(fs::path(ZV_SOURCE_DIR) / "app" / "Languages", folder / "Languages", fs::copy_options::recursive);
  int rc = 0;
  {
    Application->Initialize();
    OverrideProgramFolder(folder.string() + "/");
    auto window = std::make_unique<TFrmOmbrix>(nullptr);
    window->OpenFile(argv[1], 0);
    if (!window->ImageLoaded) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      rc = 1;
    } else {
      window->SaveResultAs(argv[2]);
    }
  }
  fs::remove_all(folder);
  return rc;
}
