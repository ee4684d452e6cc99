// The OpenJPEG side of the JPEG 2000 codec: streams over a TStream, messages kept for the
// error text, and the objects released in every case. No C++ exception crosses OpenJPEG's frames:
// the stream callbacks catch everything and report a failed read or write instead.
#pragma once
#include <memory>
#include <string>
#include <openjpeg.h>
#include "SysTypes.h"

class TStream;

namespace zvjp2 {

// Where OpenJPEG's error and warning texts go while one codec object works.
struct TMessages {
  std::string Error;  // the last error text, without its line end
};
void AttachMessages(opj_codec_t* Codec, TMessages& Messages);

struct TCodecFree {
  void operator()(opj_codec_t* C) const { opj_destroy_codec(C); }
};
struct TImageFree {
  void operator()(opj_image_t* I) const { opj_image_destroy(I); }
};
struct TStreamFree {
  void operator()(opj_stream_t* S) const { opj_stream_destroy(S); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecFree>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageFree>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamFree>;

// An OpenJPEG stream of 8,192-byte chunks over Stream, from its current position (OpenJPEG's
// offsets count from there). A read stream knows the bytes left.
TStreamPtr OpenReadStream(TStream* Stream);
TStreamPtr OpenWriteStream(TStream* Stream);

}  // namespace zvjp2
