// The reflection tool run by a benchmark program: from a fresh folder of its own, with the
// language files beside it and default settings, removed again when the run ends.
#pragma once
#include <unistd.h>
#include <filesystem>
#include <string>

#include "Forms.h"
#include "UnitOmbrix.h"

class TOmbrixBenchFolder {
 public:
  explicit TOmbrixBenchFolder(const std::string& Tag)
      : FPath(std::filesystem::temp_directory_path() / ("zv-" + Tag + "-" + std::to_string(getpid()))) {
    namespace fs = std::filesystem;
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    fs::copy(fs::path(ZV_SOURCE_DIR) / "app" / "Languages", FPath / "Languages", fs::copy_options::recursive);
    Application->Initialize();
    OverrideProgramFolder(FPath.string() + "/");
  }
  ~TOmbrixBenchFolder() { std::filesystem::remove_all(FPath); }
  TOmbrixBenchFolder(const TOmbrixBenchFolder&) = delete;
  TOmbrixBenchFolder& operator=(const TOmbrixBenchFolder&) = delete;

 private:
  std::filesystem::path FPath;
};
