// Shared libraries that serve only some formats (libheif, libraw, libjxr, libwebp, FFmpeg's,
// libcurl, OpenJPEG, ...), opened with dlopen of their Debian soname when their format is first
// used, and their functions looked up once. A program that never meets the format never maps
// the library, nor what that library pulls in; a machine without it gets the format's
// "not available" error instead of a program that does not start.
//
// A codec describes the functions it calls as a struct of pointers typed after the library's
// own declarations (the header is still included, only the link goes). The soname comes from
// zvsonames.h, which the build writes from the library it compiles against:
//
//   #define ZV_HEIF_FUNCTIONS(X) X(heif_context_alloc) X(heif_context_free)
//   struct THeifApi { ZV_HEIF_FUNCTIONS(ZV_LAZY_SLOT) };
//   const THeifApi& Heif() {
//     static TZVLazyApi<THeifApi> api(ZV_SONAME_HEIF, "HEIF", [](TZVSymbols& S, THeifApi& A) {
//       ZV_HEIF_FUNCTIONS(ZV_LAZY_BIND)
//     });
//     return api.Require();
//   }
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include "SysUtils.h"

// Raised when a format's library is missing or lacks a function the codec needs.
ZV_DECLARE_EXCEPTION(ELibraryNotAvailable, Exception)

// The lookups of one library, handed to a binder; the first missing name is kept.
class TZVSymbols {
 public:
  explicit TZVSymbols(void* Handle) : FHandle(Handle) {}
  template <typename F>
  void operator()(F*& Slot, const char* Name) {
    Slot = reinterpret_cast<F*>(Find(Name));
  }
  void* Find(const char* Name);
  // A function the codec can do without: null when absent, and the library still binds.
  void* FindOptional(const char* Name);
  const std::string& Missing() const { return FMissing; }

 private:
  void* FHandle;
  std::string FMissing;
};

// The untyped state of one lazily opened library: opened once, and again only after a
// redirection (tests point a soname elsewhere to see the format fail cleanly).
class TZVLazyLibrary {
 public:
  using TBinder = void (*)(TZVSymbols& Symbols, void* Api);
  TZVLazyLibrary(const char* Soname, const char* What) : FSoname(Soname), FWhat(What) {}
  TZVLazyLibrary(const TZVLazyLibrary&) = delete;
  TZVLazyLibrary& operator=(const TZVLazyLibrary&) = delete;

  // Opens the library and binds Api on first call; true when every function was found,
  // otherwise Error() says why.
  bool Ensure(TBinder Bind, void* Api);
  std::string Error();
  // The text of the format's "not available" error.
  std::string NotAvailableText();

 private:
  const char* FSoname;
  const char* FWhat;
  std::mutex FLock;
  std::atomic<unsigned> FGeneration{0};  // the redirection generation it was bound at; 0: never
  bool FOk = false;
  std::string FError;
};

// Points every later opening of Soname at Replacement (empty: the soname itself again) and
// makes the libraries open afresh on their next use. For tests that check a missing library:
// call it while no other thread uses the format.
void ZVRedirectLazyLibrary(const std::string& Soname, const std::string& Replacement);

#define ZV_LAZY_SLOT(Name) decltype(&::Name) Name = nullptr;
#define ZV_LAZY_BIND(Name) S(A.Name, #Name);

template <typename TApi>
class TZVLazyApi {
 public:
  using TBind = void (*)(TZVSymbols& Symbols, TApi& Api);
  TZVLazyApi(const char* Soname, const char* What, TBind Bind) : FLibrary(Soname, What), FBind(Bind) {}

  // The functions, or null when the library is not available.
  const TApi* Get() { return FLibrary.Ensure(&TZVLazyApi::Bind, this) ? &FApi : nullptr; }
  // The functions; raises ELibraryNotAvailable naming the format and the reason.
  const TApi& Require() {
    if (!Get()) throw ELibraryNotAvailable(FLibrary.NotAvailableText());
    return FApi;
  }
  std::string Error() { return FLibrary.Error(); }

 private:
  static void Bind(TZVSymbols& Symbols, void* Self) {
    auto* self = static_cast<TZVLazyApi*>(Self);
    self->FApi = TApi{};
    self->FBind(Symbols, self->FApi);
  }
  TZVLazyLibrary FLibrary;
  TBind FBind;
  TApi FApi{};
};
