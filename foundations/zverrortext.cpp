#include "zverrortext.h"

#include <exception>

std::string ZVCurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error that is not a library exception";
  }
}
