// zlib's functions for the code that runs zlib streams itself (the compressed streams, deflated
// data sets). zlib is opened when a stream first needs it, not at program start: a program that
// reads only formats without deflate (a JPEG decode) never maps it.
#pragma once
#include <zlib.h>
#include <string>
#include "zvlazylib.h"

#define ZV_ZLIB_FUNCTIONS(X) \
  X(adler32_combine) X(deflate) X(deflateEnd) X(deflateInit_) X(inflate) X(inflateEnd) X(inflateInit2_) \
  X(inflateInit_) X(inflateReset)

struct TZlibApi {
  ZV_ZLIB_FUNCTIONS(ZV_LAZY_SLOT)
};

// The functions; raises ELibraryNotAvailable ("zlib is not available: ...") when it is missing.
const TZlibApi& Zlib();
// Opens zlib; false with the "not available" reason in Why when it is missing.
bool ZlibReady(std::string& Why);
