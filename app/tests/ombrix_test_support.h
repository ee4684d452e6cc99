// The tool's window in a folder of its own: the language files copied beside a temporary
// "program", the settings file written there.
#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Forms.h"
#include "UnitOmbrix.h"
#include "zvopensavedlg.h"

namespace ombrixtest {

inline std::string ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

inline std::string DataFile(const std::string& Name) { return std::string(ZV_TEST_DATA_DIR) + "/" + Name; }

// A fresh folder standing for the program's, with Languages/ and Help/ beside it.
inline std::string MakeProgramFolder(const std::string& Name) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TEST_TMPDIR");
  const fs::path folder = fs::path(tmp ? tmp : "/tmp/") / ("ombrix-" + Name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path source = fs::path(ZV_TEST_DATA_DIR) / ".." / "..";
  fs::copy(source / "Languages", folder / "Languages", fs::copy_options::recursive);
  fs::copy(source / "Help", folder / "Help", fs::copy_options::recursive);
  return folder.string() + "/";
}

// The window of the program in Folder; destroying it writes the settings.
inline std::unique_ptr<TFrmOmbrix> MakeWindow(const std::string& Folder) {
  Application->Initialize();
  OverrideProgramFolder(Folder);
  return std::make_unique<TFrmOmbrix>(nullptr);
}

// Runs Script on the dialog's own window once its message loop runs (the first time it shows after
// this call), as a user would act in it.
inline void WhenDialogShows(TZVCommonDialog* Dialog, std::function<void(TFileDialog&)> Script) {
  TTimer* timer = new TTimer(Dialog);
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [timer, Dialog, Script](TObject*) {
    timer->SetEnabled(false);
    Script(*Dialog->SystemDialog());
  };
  Dialog->OnShow = [timer](TObject*) { timer->SetEnabled(true); };
}

}  // namespace ombrixtest
