/*
 * Opens the ImageMagick wand and core libraries with dlopen and asks the external identify program
 * for a document's page count. One process-wide state holds both handles and the wand's start and
 * stop functions, and loading and unloading change it under its mutex. A page count goes from the
 * stream's file name through the library check to identify, whose captured output is then parsed.
 * No function of the libraries is called for the count itself: they only have to be loaded. Any
 * step that fails gives 0.
 */
#include "zvmagick.h"

#include <dlfcn.h>
#include <mutex>
#include "Classes.h"
#include "StrUtils.h"
#include "zvfilebuf.h"
#include "zvtexthelpers.h"
#include "zvsyshelpers.h"

namespace {

// Genesis and Terminus point into the library behind Wand, so they are valid only while that
// handle is set. Resolved says that both were looked up, even if one came back null.
struct TMagickState {
  std::mutex Lock;
  void* Wand = nullptr;
  void* Core = nullptr;
  void (*Genesis)() = nullptr;
  void (*Terminus)() = nullptr;
  bool Resolved = false;
};

TMagickState& MagickState() {
  static TMagickState state;
  return state;
}

// A library of the system's folders by name: the first folder that has it.
void* MagickOpen(const char* Name) {
  for (const std::string& folder : TZVMiscPluginsImageMagick::LibraryFolders) {
    // An empty folder would turn the name into a path at the root, and a relative one would depend
    // on the working folder.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string path = folder + "/" + Name;
    // Kept mapped after unloading: ImageMagick leaves handlers and threads behind that would
    // point into freed code.
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return h;
  }
  return nullptr;
}

// Runs once per loaded wand; a symbol that is missing stays null, so callers test each pointer
// before the call.
void MagickResolve(TMagickState& S) {
  if (S.Resolved || !S.Wand) return;
  S.Genesis = reinterpret_cast<void (*)()>(dlsym(S.Wand, "MagickWandGenesis"));
  S.Terminus = reinterpret_cast<void (*)()>(dlsym(S.Wand, "MagickWandTerminus"));
  S.Resolved = true;
}

}  // namespace

const char* const TZVMiscPluginsImageMagick::kWandNames[2] = {"libMagickWand-6.Q16.so.6", "libMagickWand-7.Q16HDRI.so.10"};
const char* const TZVMiscPluginsImageMagick::kCoreNames[2] = {"libMagickCore-6.Q16.so.6", "libMagickCore-7.Q16HDRI.so.10"};
std::vector<std::string> TZVMiscPluginsImageMagick::LibraryFolders = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64",
                                                                      "/usr/lib", "/usr/local/lib"};
std::string TZVMiscPluginsImageMagick::IdentifyProgram = "/usr/bin/identify";
Integer TZVMiscPluginsImageMagick::IdentifyTimeoutMs = 60000;

bool TZVMiscPluginsImageMagick::WandLoaded() { return MagickState().Wand != nullptr; }
bool TZVMiscPluginsImageMagick::CoreLoaded() { return MagickState().Core != nullptr; }

void TZVMiscPluginsImageMagick::LoadImageMagickLibraries(bool Reload) {
  // Must come before the guard below: unloading takes the same mutex, which is not recursive.
  if (Reload) UnloadImageMagickLibraries();
  TMagickState& s = MagickState();
  std::lock_guard<std::mutex> guard(s.Lock);
  // A wand library of one generation is paired with the core library of the same one.
  int position = 0;
  if (!s.Wand) {
    for (position = 0; position < 2; ++position)
      if ((s.Wand = MagickOpen(kWandNames[position])) != nullptr) {
        s.Resolved = false;
        MagickResolve(s);
        if (s.Genesis) s.Genesis();
        break;
      }
  }
  // If no wand was found, position is already 2 and no core is tried.
  if (!s.Core)
    for (; position < 2; ++position)
      if ((s.Core = MagickOpen(kCoreNames[position])) != nullptr) break;
}

void TZVMiscPluginsImageMagick::UnloadImageMagickLibraries() {
  TMagickState& s = MagickState();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Core) {
    dlclose(s.Core);
    s.Core = nullptr;
  }
  if (s.Wand) {
    MagickResolve(s);
    // Terminus has to run while the wand handle is still open, and only then are the pointers
    // cleared, so that the next load resolves them again.
    if (s.Terminus) s.Terminus();
    dlclose(s.Wand);
    s.Wand = nullptr;
    s.Genesis = s.Terminus = nullptr;
    s.Resolved = false;
  }
}

bool TZVMiscPluginsImageMagick::IsImageMagickAvailable() {
  if (!WandLoaded() || !CoreLoaded()) LoadImageMagickLibraries(false);
  return WandLoaded() && CoreLoaded();
}

// For "number of pages in the file: 12" followed by CR LF, the text between marker and line end is
// "12" and the result is 12. Only the first marker counts, and a line ended by LF alone gives 0.
Integer TZVMiscPluginsImageMagick::ParsePageCountAnswer(const std::string& Output) {
  static const std::string kMarker = "number of pages in the file: ";
  const size_t at = Output.find(kMarker);
  if (at == std::string::npos) return 0;
  const size_t from = at + kMarker.size();
  const size_t end = Output.find("\r\n", from);
  if (end == std::string::npos) return 0;
  return StrToIntWithDefault(Output.substr(from, end - from), 0);
}

namespace {
// The name of the file behind a file stream; empty for other streams (a temporary file has none).
std::string FileNameOfStream(TStream* Stream) {
  if (auto* file = dynamic_cast<TFileStream*>(Stream)) return file->FileName();
  if (auto* wide = dynamic_cast<TZVWideFileStream*>(Stream)) return Utf16ToUtf8(wide->FileName());
  return std::string();
}
}  // namespace

Integer TZVMiscPluginsImageMagick::GetImageMagickPageCount(TStream* Stream) {
  const std::string name = FileNameOfStream(Stream);
  // The name is tested first, so a stream without one never causes the libraries to be loaded.
  if (name.empty() || !IsImageMagickAvailable()) return 0;
  if (IdentifyProgram.empty() || IdentifyProgram[0] != '/') return 0;
  // The file name with its frame selector is one argument: no shell sees it.
  std::string output;
  if (!RunCommandCaptureOutput(IdentifyProgram, {name + "[999999999]"}, "/", output, IdentifyTimeoutMs))
    return 0;
  return ParsePageCountAnswer(output);
}

void UnloadImageMagickLibraries() { TZVMiscPluginsImageMagick::UnloadImageMagickLibraries(); }
Integer GetImageMagickPageCount(TStream* Stream) { return TZVMiscPluginsImageMagick::GetImageMagickPageCount(Stream); }
