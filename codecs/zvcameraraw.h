// Camera RAW files (format id 20): the engine dispatch of the bridge. Engine 2 reads through
// the platform imaging component (libraw behind it); engines 1 and 3 live in the optional add-on
// library, which no build of this project has: they gather the file's metadata into the
// parameters and then raise EZVRAWException.
#pragma once
#include <string>
#include <vector>
#include "hyzvdefs.h"
#include "zvformats.h"

class TIOParams;
class TZVBitmap;
class TStream;

class EZVRAWException : public EZVException {
 public:
  using EZVException::EZVException;
};

// The text of the exception raised when the add-on is needed and missing.
std::string RAWMissingAddOnText();
// The argument list of the add-on's command engine (engine 3).
std::vector<std::string> BuildRAWEngineArguments(const TIOParams& Params, bool ParamsOnly);

void ReadCameraRawStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                         TZVProgressRecord& Progress);
// The EXIF fields, the smallest embedded JPEG as EXIF thumbnail and the Canon maker-note tags
// of the metadata heap of a CIFF (CRW) file. Damaged heaps end their walk; nothing is raised.
void ReadCIFFMetadata(TStream* Stream, TIOParams* Params);
// Engines 1 and 3 ask the add-on (EZVRAWException without it); any other engine answers false.
bool IsCameraRawStream(TStream* Stream);

extern const TZVCodecEntry kCameraRawCodec;
