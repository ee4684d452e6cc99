#include <gtest/gtest.h>

#include "zvlazylib.h"

// zlib stands in for a format's library: every machine that runs the tests has it, and the test
// links nothing of it (the declaration types the slot, the loader finds the function).
extern "C" const char* zlibVersion(void);
extern "C" unsigned long zlibCompileFlags(void);

namespace zvt_lazylib_test {

#define ZVT_ZLIB_FUNCTIONS(X) X(zlibVersion) X(zlibCompileFlags)
struct TZlibApi {
  ZVT_ZLIB_FUNCTIONS(ZV_LAZY_SLOT)
};

TZVLazyApi<TZlibApi>& Zlib() {
  static TZVLazyApi<TZlibApi> api("libz.so.1", "Zlib",
                                  [](TZVSymbols& S, TZlibApi& A) { ZVT_ZLIB_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}

// Each case redirects the soname, then restores it.
struct TRedirect {
  explicit TRedirect(const std::string& To) { ZVRedirectLazyLibrary("libz.so.1", To); }
  ~TRedirect() { ZVRedirectLazyLibrary("libz.so.1", ""); }
};

TEST(LazyLibrary, OpensOnFirstUseAndBindsEveryFunction) {
  const TZlibApi& z = Zlib().Require();
  ASSERT_NE(z.zlibVersion, nullptr);
  EXPECT_EQ(std::string(z.zlibVersion()).substr(0, 2), "1.");
  EXPECT_EQ(&Zlib().Require(), &z);
}

TEST(LazyLibrary, MissingLibraryOrFunctionIsNotAvailableAndRecovers) {
  struct TCase {
    const char* Soname;
    const char* Reason;
  };
  const TCase cases[] = {
      {.Soname = "libzv-no-such-library.so.0", .Reason = "libzv-no-such-library.so.0"},
      // A real library without the functions.
      {.Soname = "libm.so.6", .Reason = "has no function zlibVersion"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Soname);
    {
      TRedirect to(c.Soname);
      EXPECT_EQ(Zlib().Get(), nullptr);
      try {
        Zlib().Require();
        ADD_FAILURE() << "no exception";
      } catch (const ELibraryNotAvailable& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("Zlib is not available: ", 0), 0u) << m;
        EXPECT_NE(m.find(c.Reason), std::string::npos) << m;
      }
    }
    EXPECT_NE(Zlib().Get(), nullptr);
  }
}

}  // namespace zvt_lazylib_test
