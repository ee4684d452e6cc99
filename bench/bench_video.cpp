// Video frames beside the ffmpeg command line, interleaved (ours, then ffmpeg, five rounds) with
// the medians reported: ours_ms, ffmpeg_ms and vs_ffmpeg (ours / ffmpeg's; process start and file
// reading are in ffmpeg's figure). Goals: within 1.2x of ffmpeg.
// - Every frame of a 640 x 480 AVI, uncompressed 24-bit (goal: faster than ffmpeg) and MJPEG,
//   beside ffmpeg decoding it to bgr24 into a null sink.
// - Opening a 1920 x 1080 MPEG-2 clip, seeking to frame 100 and grabbing it, beside ffmpeg's
//   accurate seek to the same frame.
// - Reading a WMV clip frame by frame with ReadMediaFrame, beside ffmpeg decoding it.
// The clips are made by ffmpeg first; without ffmpeg each case reports that and does nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "StrUtils.h"
#include "radudizio.h"
#include "zvstartup.h"

namespace {

void VideoRemoveClips();

void VideoStartUp() {
  static const bool done = [] {
    InstallLibraries();
    LibraryStaticInit();
    std::atexit(VideoRemoveClips);
    return true;
  }();
  (void)done;
}

std::string VideoTempPath(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / ("zv_bench_video_" + Name)).string();
}

void VideoRemoveClips() {
  for (const char* n : {"raw.avi", "mjpeg.avi", "hd.mpg", "clip.wmv"}) std::filesystem::remove(VideoTempPath(n));
}

bool VideoCommand(const std::string& Command) {
  return std::system(("ffmpeg -nostdin -v error " + Command + " >/dev/null 2>&1").c_str()) == 0;
}

// The clip made once per run; empty when ffmpeg is missing or fails.
std::string VideoClip(const std::string& Name, const std::string& Source, Integer Frames, const std::string& Codec) {
  VideoStartUp();
  const std::string path = VideoTempPath(Name);
  if (std::filesystem::exists(path)) return path;
  if (!VideoCommand("-f lavfi -i " + Source + " -frames:v " + std::to_string(Frames) + " " + Codec + " -y " + path))
    return std::string();
  return path;
}

double VideoMs(const std::function<void()>& Run) {
  const auto start = std::chrono::steady_clock::now();
  Run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double VideoMedian(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Five rounds of ours then ffmpeg's; the iteration's time is our median.
void VideoInterleaved(benchmark::State& State, const std::string& Clip, const std::function<void()>& Ours,
                      const std::string& Ffmpeg) {
  if (Clip.empty()) {
    State.SkipWithError("ffmpeg is not installed or cannot make the clip: no comparison");
    return;
  }
  Ours();  // the file in the page cache, the libraries warmed up
  std::vector<double> ours, theirs;
  for (auto _ : State) {
    for (int r = 0; r < 5; ++r) {
      ours.push_back(VideoMs(Ours));
      theirs.push_back(VideoMs([&] { VideoCommand(Ffmpeg); }));
    }
    State.SetIterationTime(VideoMedian(ours) / 1000.0);
  }
  State.counters["ours_ms"] = VideoMedian(ours);
  State.counters["ffmpeg_ms"] = VideoMedian(theirs);
  State.counters["vs_ffmpeg"] = VideoMedian(ours) / VideoMedian(theirs);
}

void VideoReadAllAVIFrames(const std::string& Clip) {
  TRadudizIO io(nullptr);
  const Integer n = io.OpenAVIFile(Utf8ToUtf16(Clip));
  for (Integer k = 0; k < n; ++k)
    if (!io.ReadAVIFrame(Cardinal(k))) std::abort();
  io.CloseAVIFile();
}

void BM_AVIEveryFrameUncompressed(benchmark::State& State) {
  const std::string clip = VideoClip("raw.avi", "testsrc=size=640x480:rate=25", 100, "-c:v rawvideo -pix_fmt bgr24");
  VideoInterleaved(
      State, clip, [&] { VideoReadAllAVIFrames(clip); }, "-i " + clip + " -f rawvideo -pix_fmt bgr24 -y /dev/null");
}

void BM_AVIEveryFrameMJPEG(benchmark::State& State) {
  const std::string clip = VideoClip("mjpeg.avi", "testsrc=size=640x480:rate=25", 100, "-c:v mjpeg -q:v 3");
  VideoInterleaved(
      State, clip, [&] { VideoReadAllAVIFrames(clip); }, "-i " + clip + " -f rawvideo -pix_fmt bgr24 -y /dev/null");
}

void BM_MPEG2OpenSeekGrabFrame100(benchmark::State& State) {
  const std::string clip =
      VideoClip("hd.mpg", "testsrc2=size=1920x1080:rate=25", 150, "-c:v mpeg2video -g 12 -bf 2 -q:v 4");
  VideoInterleaved(
      State, clip,
      [&] {
        TRadudizIO io(nullptr);
        if (io.OpenMediaFile(Utf8ToUtf16(clip)) < 101 || !io.ReadMediaFrame(100)) std::abort();
        io.CloseMediaFile();
      },
      // Frame 100 at 25 frames per second, from the clip's first frame on.
      "-ss 4.0 -i " + clip + " -frames:v 1 -f rawvideo -pix_fmt bgr24 -y /dev/null");
}

void BM_WMVEveryFrameByReadMediaFrame(benchmark::State& State) {
  const std::string clip = VideoClip("clip.wmv", "testsrc2=size=640x480:rate=25", 100, "-c:v wmv2 -g 12 -q:v 4");
  VideoInterleaved(
      State, clip,
      [&] {
        TRadudizIO io(nullptr);
        const Integer n = io.OpenMediaFile(Utf8ToUtf16(clip));
        for (Integer k = 0; k < n; ++k)
          if (!io.ReadMediaFrame(k)) std::abort();
        io.CloseMediaFile();
      },
      "-i " + clip + " -f rawvideo -pix_fmt bgr24 -y /dev/null");
}

}  // namespace

BENCHMARK(BM_AVIEveryFrameUncompressed)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AVIEveryFrameMJPEG)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MPEG2OpenSeekGrabFrame100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WMVEveryFrameByReadMediaFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
