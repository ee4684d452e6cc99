/*
 * Loads an optional add-on library at run time and keeps its handle, file version and root object
 * in one shared state. GetZAZuv and IsZAZuvAvailable start the load themselves when nothing is
 * loaded; InitializeZAZuv then tries the given file or the candidate names in order.
 * IsZAZuvAvailable also compares versions, which GetZAZuv does not. Progress and failures go to
 * the add-on log in the settings.
 */
#include "zvzazuv.h"

#include <dlfcn.h>
#include <unistd.h>
#include <mutex>
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"

const char* const kZAZuvCandidates[4] = {"zoverad.dll", "zoverad32.dll", "zazuv.dll", "zazuv32.dll"};
const char* const kZAZuvRequiredVersion = "5.1.1.0";
std::string ZAZuvModuleFolder;

namespace {

// The add-on's exports: its creation entry, the version its root reports and the release.
using TZAZuvCreate = TZAZuvRoot* (*)();
using TZAZuvVersion = const char* (*)(TZAZuvRoot*);
using TZAZuvRelease = void (*)(TZAZuvRoot*);

// The lock is recursive because InitializeZAZuv holds it while calling UnloadZAZuv, which takes it
// again.
struct TZAZuvState {
  std::recursive_mutex Lock;
  void* Module = nullptr;
  std::string FileVersion;
  TZAZuvRoot* Root = nullptr;
  void* SecondModule = nullptr;  // nothing here loads it; UnloadAddOnModule frees it
};

TZAZuvState& ZAZuvState() {
  static TZAZuvState state;
  return state;
}

std::string ZAZuvFolder() {
  if (!ZAZuvModuleFolder.empty()) return ZAZuvModuleFolder;
  char path[4096];
  // readlink writes no terminator, so the string is built from the returned length. "/opt/app/run"
  // gives the folder "/opt/app".
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string exe(path, size_t(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string ZAZuvHandleText(void* Handle) { return std::to_string(reinterpret_cast<uintptr_t>(Handle)); }

}  // namespace

void ZAZuvLog(const std::string& Message) {
  std::string& log = GetGlobalSettings()->AddOnLog;
  // The length is tested before appending, so the log may pass 2000 characters by one message and
  // then stops growing.
  if (log.size() <= 2000) log += Message + "\r\n";
}

void LoadZAZuvFile(const std::string& FileName) {
  TZAZuvState& s = ZAZuvState();
  if (s.Module || FileName.empty()) return;
  // Only by absolute path from the program's own folder: a planted library elsewhere on the
  // search path or in the working folder is never run.
  const std::string folder = ZAZuvFolder();
  // With no known folder a relative name gives an empty path; nothing is opened and the log shows
  // handle 0.
  const std::string path = FileName[0] == '/' ? FileName : folder.empty() ? std::string() : folder + "/" + FileName;
  if (!path.empty() && path[0] == '/') s.Module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ZAZuvLog(FileName + ": " + ZAZuvHandleText(s.Module));
  if (!s.Module) return;
  s.FileVersion = GetFileVersionText(Utf8ToUtf16(path));
  ZAZuvLog("ZAZuv Version: " + s.FileVersion);
  auto create = reinterpret_cast<TZAZuvCreate>(dlsym(s.Module, "duz_ZAZuv_create"));
  if (create) s.Root = create();
  if (s.Root) {
    ZAZuvLog("ZAZuv Create: ok");
    return;
  }
  // Clearing Module after a failed creation lets InitializeZAZuv go on to the next candidate.
  dlclose(s.Module);
  s.Module = nullptr;
  ZAZuvLog("ZAZuv Create: FAILED");
}

void UnloadZAZuv() {
  TZAZuvState& s = ZAZuvState();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.Module) return;
  // The root must be released before dlclose, since the release code lives in the library.
  if (s.Root)
    if (auto release = reinterpret_cast<TZAZuvRelease>(dlsym(s.Module, "duz_ZAZuv_release"))) release(s.Root);
  s.Root = nullptr;
  dlclose(s.Module);
  s.Module = nullptr;
}

void UnloadAddOnModule() {
  TZAZuvState& s = ZAZuvState();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.SecondModule) return;
  dlclose(s.SecondModule);
  s.SecondModule = nullptr;
}

void InitializeZAZuv(const std::string& FileName, bool Reload) {
  TZAZuvState& s = ZAZuvState();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (Reload) UnloadZAZuv();
  ZAZuvLog("ZAZuv Initialization...");
  if (!FileName.empty()) {
    LoadZAZuvFile(FileName);
    return;
  }
  // No break is needed: once Module is set, LoadZAZuvFile returns at once for the remaining names.
  for (const char* name : kZAZuvCandidates) LoadZAZuvFile(name);
}

TZAZuvRoot* GetZAZuv() {
  TZAZuvState& s = ZAZuvState();
  if (!s.Module || !s.Root) InitializeZAZuv(std::string(), false);
  return s.Root;
}

bool IsZAZuvAvailable() {
  TZAZuvState& s = ZAZuvState();
  if (!s.Module || !s.Root) InitializeZAZuv(std::string(), false);
  if (!s.Module || !s.Root) return false;
  std::string reported;
  // The add-on is asked for its own version only if the file's version already matches.
  if (s.FileVersion == kZAZuvRequiredVersion) {
    auto version = reinterpret_cast<TZAZuvVersion>(dlsym(s.Module, "duz_ZAZuv_version"));
    if (!version) throw EZVException("ZAZuv: the add-on reports no version");
    const char* v = version(s.Root);
    // A null version counts as empty and so ends as a mismatch.
    reported = v ? v : "";
    if (reported == kZAZuvRequiredVersion) return true;
  }
  // Only appends to the add-on log: nothing but a lack of memory raises, and that is the caller's.
  ZAZuvLog("Version MISMATCH");
  ZAZuvLog(std::string("ZAZuv Expected Version: ") + kZAZuvRequiredVersion);
  ZAZuvLog("ZAZuv File Version: " + s.FileVersion);
  if (!reported.empty() && reported != s.FileVersion) ZAZuvLog("ZAZuv DLL Version: " + reported);
  return false;
}
