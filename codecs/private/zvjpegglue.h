// The libjpeg glue the JPEG reader and writer share: the error manager with its setjmp bridge,
// the stream source and destination managers.
#pragma once
#include <cstddef>
#include <cstdio>
#include "zvmarkers.h"  // before libjpeg: its marker macros would rename these constants
#include <jpeglib.h>
#undef JPEG_APP0  // the same codes as the library's constants of that name
#undef JPEG_COM
#include <csetjmp>
#include <memory>
#include <utility>
#include "SysTypes.h"
#include "zvpixels.h"

class TStream;

// libjpeg reports errors through its error manager, whose error exit may not return. Ours
// long-jumps back to the JpegGuarded frame that made the libjpeg call; that frame and the
// libjpeg frames in between hold nothing with a destructor, and the stream callbacks never let a
// C++ exception out. Errors become EZVJpegException only out here.

namespace zvjpeg {
constexpr const char* kJPEGCodecName = "JPEG";
constexpr Integer kStreamBufferSize = 65536;

// libjpeg's error manager (first, so libjpeg's pointer is ours) and the caller's abort flag.
struct JPEGErrorManager {
  jpeg_error_mgr Pub{};
  TZVAbortFlag* AbortFlag = nullptr;  // may be null; the reader detaches it before finishing
  std::jmp_buf Jump;
  Integer FailedCode = -1;  // the message code of the last error exit
  Integer WarningCode = 0;  // the message code of the last warning
};
std::unique_ptr<JPEGErrorManager> CreateJPEGErrorManager(TZVAbortFlag* AbortFlag);

// Runs Fn (which only calls libjpeg) and tells whether libjpeg left through its error exit.
template <typename F>
bool JpegGuarded(JPEGErrorManager& Err, F&& Fn) {
  if (setjmp(Err.Jump)) return false;
  Fn();
  return true;
}

// The error exit's failure as an exception (the abort flag is already set).
[[noreturn]] void RaiseJpegError(const JPEGErrorManager& Err);

// Runs Fn through JpegGuarded and raises EZVJpegException when libjpeg failed.
template <typename F>
void JpegStep(JPEGErrorManager& Err, F&& Fn) {
  if (!JpegGuarded(Err, std::forward<F>(Fn))) RaiseJpegError(Err);
}

// The source and destination managers over a TStream (their records start with libjpeg's).
void InstallJPEGStreamSource(j_decompress_ptr Decompressor, TStream* Stream, TZVAbortFlag* AbortFlag);
void FreeJPEGStreamSource(j_decompress_ptr Decompressor);
void InstallJPEGStreamDestination(j_compress_ptr Compressor, TStream* Stream, TZVAbortFlag* AbortFlag);
void FreeJPEGStreamDestination(j_compress_ptr Compressor);

// The decompression object with its error manager and source, released in every case.
struct TDecompressor {
  jpeg_decompress_struct Info{};
  std::unique_ptr<JPEGErrorManager> Err;
  bool Created = false;
  explicit TDecompressor(TZVAbortFlag* AbortFlag);
  ~TDecompressor();
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;
};

// The compression object with its error manager and destination, released in every case.
struct TCompressor {
  jpeg_compress_struct Info{};
  std::unique_ptr<JPEGErrorManager> Err;
  bool Created = false;
  explicit TCompressor(TZVAbortFlag* AbortFlag);
  ~TCompressor();
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;
};
}  // namespace zvjpeg
