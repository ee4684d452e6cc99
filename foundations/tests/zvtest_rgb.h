#pragma once
// Test failure messages print colours as (r, g, b).
#include <ostream>

#include "zvpixels.h"

inline std::ostream& operator<<(std::ostream& o, const TRGB& c) {
  return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
