// The OpenJPEG side of the JPEG 2000 codec: streams over a TStream, messages kept for the
// error text, and the objects released in every case. No C++ exception crosses OpenJPEG's frames:
// the stream callbacks catch everything and report a failed read or write instead, keeping why.
#pragma once
#include <memory>
#include <string>
#include <openjpeg.h>
#include "SysTypes.h"
#include "zvlazylib.h"

class TStream;

namespace zvjp2 {

// OpenJPEG is opened by the first JPEG 2000 image, not at program start.
#define ZV_OPJ_FUNCTIONS(X) \
  X(opj_create_compress) X(opj_create_decompress) X(opj_decode) X(opj_destroy_codec) \
  X(opj_encode) X(opj_end_compress) X(opj_end_decompress) X(opj_image_create) \
  X(opj_image_destroy) X(opj_read_header) X(opj_set_default_decoder_parameters) \
  X(opj_set_default_encoder_parameters) X(opj_set_error_handler) X(opj_set_info_handler) \
  X(opj_set_warning_handler) X(opj_setup_decoder) X(opj_setup_encoder) X(opj_start_compress) \
  X(opj_stream_create) X(opj_stream_destroy) X(opj_stream_set_read_function) \
  X(opj_stream_set_seek_function) X(opj_stream_set_skip_function) X(opj_stream_set_user_data) \
  X(opj_stream_set_user_data_length) X(opj_stream_set_write_function)

struct TOpjApi {
  ZV_OPJ_FUNCTIONS(ZV_LAZY_SLOT)
};
// The functions; raises ELibraryNotAvailable when the library is missing.
const TOpjApi& Opj();
// Opens the library; false with the "not available" reason in Why when it is missing.
bool OpjReady(std::string& Why);

// Where OpenJPEG's error and warning texts go while one codec object works.
struct TMessages {
  std::string Error;  // the last error text, without its line end
};
void AttachMessages(opj_codec_t* Codec, TMessages& Messages);

struct TCodecFree {
  void operator()(opj_codec_t* C) const { Opj().opj_destroy_codec(C); }
};
struct TImageFree {
  void operator()(opj_image_t* I) const { Opj().opj_image_destroy(I); }
};
struct TStreamFree {
  void operator()(opj_stream_t* S) const { Opj().opj_stream_destroy(S); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecFree>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageFree>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamFree>;

// An OpenJPEG stream of 8,192-byte chunks over Stream, from its current position (OpenJPEG's
// offsets count from there). A read stream knows the bytes left.
TStreamPtr OpenReadStream(TStream* Stream);
TStreamPtr OpenWriteStream(TStream* Stream);

// The stream callbacks answer OpenJPEG with a failed count and keep why the read, write, skip or
// seek failed as the thread's last reason (ZVKeepStreamFailure).
// The failure text of a codec call: OpenJPEG's last error, else Otherwise, with the stream's
// failure after it when there was one (taken).
std::string FailureText(const TMessages& Messages, const char* Otherwise);

}  // namespace zvjp2
