// A process locale for one test: the locale a host program may leave the library in (it set its
// own, or created its toolkit application first). The locale is required, never optional: a
// machine without it fails the test with the way to get it (scripts/install-deps.sh generates
// every locale the tests use), so that the test cannot pass by guarding nothing.
// Header-only and free of the window system; link the `zv_testlocale` target to reach it.
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace zvtest {

// A locale whose decimal separator is a comma (and whose thousands separator is a point).
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Sets Category of the process locale to Name while it lives, and restores what was there.
// Check Active() before relying on it: ASSERT_TRUE(l.Active()) << l.Missing();
class TProcessLocale {
 public:
  explicit TProcessLocale(const char* Name, int Category = LC_NUMERIC)
      : FName(Name), FCategory(Category), FOld(std::setlocale(Category, nullptr)) {
    FActive = std::setlocale(Category, Name) != nullptr;
  }
  ~TProcessLocale() { std::setlocale(FCategory, FOld.c_str()); }
  TProcessLocale(const TProcessLocale&) = delete;
  TProcessLocale& operator=(const TProcessLocale&) = delete;

  bool Active() const { return FActive; }
  std::string Missing() const {
    return "the locale " + FName + " is not installed; scripts/install-deps.sh generates it";
  }
  // Whether the numeric locale still has a decimal comma: the toolkit's start-up puts it back
  // to "C", which would let a test pass without running under the locale at all.
  static bool CommaStillInForce() {
    const std::lconv* lc = std::localeconv();
    return lc && lc->decimal_point && std::strcmp(lc->decimal_point, ",") == 0;
  }

 private:
  std::string FName;
  int FCategory;
  std::string FOld;
  bool FActive = false;
};

}  // namespace zvtest
