#include "zverrortext.h"

#include <exception>
#include <new>
#include "zvlastreason.h"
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

void ZVKeepBoundaryFailure(const char* Where) {
  try {
    ZVKeepReason(std::string(Where) + ": " + ZVCurrentExceptionText());
    WriteDebugLog(ZVLastReason());
  } catch (const std::bad_alloc&) {
    // No memory for the text: the failure that is already being handled stays the news.
    ZVClearReason();
  }
}
