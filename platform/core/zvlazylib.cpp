/*
 * Opens a library by its soname on first use, lets the caller's binder fill its function table,
 * and answers later calls from the kept result, a failure included. A redirection raises one
 * shared generation number; a library bound at another number opens again on its next Ensure.
 */
#include "zvlazylib.h"

#include <dlfcn.h>

#include <map>

namespace {

struct TRedirections {
  std::mutex Lock;
  std::map<std::string, std::string> To;
  // Starts at 1 because a library starts at 0, so its first Ensure finds a difference and opens
  // it.
  std::atomic<unsigned> Generation{1};
};

TRedirections& Redirections() {
  static TRedirections r;
  return r;
}

}  // namespace

void* TZVSymbols::Find(const char* Name) {
  void* p = FHandle ? ::dlsym(FHandle, Name) : nullptr;
  if (!p && FMissing.empty()) FMissing = Name;
  return p;
}

void* TZVSymbols::FindOptional(const char* Name) { return FHandle ? ::dlsym(FHandle, Name) : nullptr; }

bool TZVLazyLibrary::Ensure(TBinder Bind, void* Api) {
  TRedirections& r = Redirections();
  // Read before the soname is looked up: a redirection arriving in between leaves this number
  // stale, and the next Ensure opens again.
  const unsigned now = r.Generation.load(std::memory_order_acquire);
  if (FGeneration.load(std::memory_order_acquire) == now) return FOk;
  std::lock_guard<std::mutex> guard(FLock);
  // Another thread may have finished the binding while this one waited for FLock.
  if (FGeneration.load(std::memory_order_relaxed) == now) return FOk;
  std::string soname = FSoname;
  {
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.To.find(soname);
    if (it != r.To.end()) soname = it->second;
  }
  // Handles stay open for the life of the process: the functions bound from them may be held
  // by codecs on other threads.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    FError = why ? why : soname + " cannot be opened";
    FOk = false;
  } else {
    TZVSymbols symbols(handle);
    Bind(symbols, Api);
    FOk = symbols.Missing().empty();
    FError = FOk ? std::string() : soname + " has no function " + symbols.Missing();
  }
  // Stored last: a thread that sees this number without the lock also sees FOk and the bound
  // functions.
  FGeneration.store(now, std::memory_order_release);
  return FOk;
}

std::string TZVLazyLibrary::Error() {
  std::lock_guard<std::mutex> guard(FLock);
  return FError;
}

std::string TZVLazyLibrary::NotAvailableText() {
  return std::string(FWhat) + " is not available: " + Error();
}

void ZVRedirectLazyLibrary(const std::string& Soname, const std::string& Replacement) {
  TRedirections& r = Redirections();
  std::lock_guard<std::mutex> g(r.Lock);
  if (Replacement.empty()) r.To.erase(Soname);
  else r.To[Soname] = Replacement;
  r.Generation.fetch_add(1, std::memory_order_acq_rel);
}
