/*
 * Makes the FFmpeg format and scaling functions available on demand: FFmpegReady tries both
 * libraries and gives the reason in Why when one is missing, while FFmpeg and SwScale hand out the
 * bound tables.
 */
#include "zvffmpeg.h"

#include <mutex>
#include "zvsonames.h"

namespace {

TZVLazyApi<TFFmpegApi>& FFmpegLibrary() {
  static TZVLazyApi<TFFmpegApi> api(ZV_SONAME_AVFORMAT, "Video",
                                    [](TZVSymbols& S, TFFmpegApi& A) { ZV_FFMPEG_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}

TZVLazyApi<TSwScaleApi>& SwScaleLibrary() {
  static TZVLazyApi<TSwScaleApi> api(ZV_SONAME_SWSCALE, "Video",
                                     [](TZVSymbols& S, TSwScaleApi& A) { ZV_SWSCALE_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}

}  // namespace

bool FFmpegReady(std::string& Why) {
  const TFFmpegApi* f = FFmpegLibrary().Get();
  if (!f) {
    Why = "video is not available: " + FFmpegLibrary().Error();
    return false;
  }
  if (!SwScaleLibrary().Get()) {
    Why = "video is not available: " + SwScaleLibrary().Error();
    return false;
  }
  // Reached only when both tables are there, so a failed call leaves the log level to be set by a
  // later successful one.
  static std::once_flag quiet;
  std::call_once(quiet, [f] { f->av_log_set_level(AV_LOG_QUIET); });
  return true;
}

const TFFmpegApi& FFmpeg() { return FFmpegLibrary().Require(); }
const TSwScaleApi& SwScale() { return SwScaleLibrary().Require(); }
