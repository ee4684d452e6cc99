#include "zverrortext.h"

#include <exception>
#include <new>
#include "zvlibrary.h"

std::string ZVCurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error that is not a library exception";
  }
}

namespace {
thread_local std::string tLastBoundaryFailure;
}  // namespace

void ZVKeepBoundaryFailure(const char* Where) {
  try {
    tLastBoundaryFailure = std::string(Where) + ": " + ZVCurrentExceptionText();
    WriteDebugLog(tLastBoundaryFailure);
  } catch (const std::bad_alloc&) {
    // No memory for the text: the failure that is already being handled stays the news.
    tLastBoundaryFailure.clear();
  }
}

const std::string& ZVLastBoundaryFailure() { return tLastBoundaryFailure; }
