// FFmpeg's libraries, opened when a video is first read (never at program start): the functions
// the video readers call, looked up once. libavformat's handle reaches libavcodec's and
// libavutil's functions too (they are its dependencies); libswscale is opened beside it.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <string>
#include "zvlazylib.h"

#define ZV_FFMPEG_FUNCTIONS(X)                                                                        \
  X(av_codec_get_id) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)      \
  X(av_log_set_level) X(av_mallocz) X(av_new_packet) X(av_packet_alloc) X(av_packet_free)             \
  X(av_packet_new_side_data) X(av_packet_unref) X(av_read_frame) X(av_rescale) X(av_rescale_q)        \
  X(av_seek_frame) X(av_strerror) X(avcodec_alloc_context3) X(avcodec_find_decoder)                   \
  X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_to_context)  \
  X(avcodec_receive_frame) X(avcodec_send_packet) X(avformat_close_input) X(avformat_find_stream_info) \
  X(avformat_get_riff_video_tags) X(avformat_open_input)
#define ZV_SWSCALE_FUNCTIONS(X) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

struct TFFmpegApi {
  ZV_FFMPEG_FUNCTIONS(ZV_LAZY_SLOT)
};
struct TSwScaleApi {
  ZV_SWSCALE_FUNCTIONS(ZV_LAZY_SLOT)
};

// Opens the libraries (their own messages silenced: failures come back as results); false with
// the reason in Why when one is missing.
bool FFmpegReady(std::string& Why);
// The functions, after FFmpegReady said yes; raise ELibraryNotAvailable otherwise.
const TFFmpegApi& FFmpeg();
const TSwScaleApi& SwScale();
