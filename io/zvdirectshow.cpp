#include "zvdirectshow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "Messages.h"
#include "zvffmpeg.h"
#include "zvbinary.h"
#include "zvfilebuf.h"
#include "zvxBitmaps.h"
#include "zverrortext.h"

namespace {

constexpr Int64 kDShowUnitsPerSecond = 10000000;  // media time: 100 ns
constexpr Integer kDShowSeekWaitMs = 10000;
constexpr Integer kDShowFrameTimeWaitMs = 2000;
// Reading on up to this far ahead decodes forward instead of seeking.
constexpr Int64 kDShowForwardReach = kDShowUnitsPerSecond;

constexpr TZVGuid DShowRGBGuid(Byte Last) {
  return TZVGuid{0xE436EB78 + (Last - 0x78), 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, Last}};
}

struct TDShowStandard {
  uint32_t Bit;
  const char* Name;
};
constexpr TDShowStandard kDShowStandards[] = {
    {0x1, "NTSC_M"},       {0x2, "NTSC_M_J"},    {0x4, "NTSC_433"},     {0x10, "PAL_B"},           {0x20, "PAL_D"},
    {0x80, "PAL_H"},       {0x100, "PAL_I"},     {0x200, "PAL_M"},      {0x400, "PAL_N"},          {0x800, "PAL_60"},
    {0x1000, "SECAM_B"},   {0x2000, "SECAM_D"},  {0x4000, "SECAM_G"},   {0x8000, "SECAM_H"},       {0x10000, "SECAM_K"},
    {0x20000, "SECAM_K1"}, {0x40000, "SECAM_L"}, {0x80000, "SECAM_L1"}, {0x100000, "PAL_N_COMBO"},
};

}  // namespace

const TZVGuid kZVSubtypeRGB24 = DShowRGBGuid(0x7D);
const TZVGuid kZVSubtypeRGB32 = DShowRGBGuid(0x7E);

const TZVMediaSubtype kZVMediaSubtypes[kZVMediaSubtypeCount] = {
    {ZVFourCCGuid("CLPL"), "CLPL"},
    {ZVFourCCGuid("YUYV"), "YUYV"},
    {ZVFourCCGuid("IYUV"), "IYUV"},
    {ZVFourCCGuid("YVU9"), "YVU9"},
    {ZVFourCCGuid("Y411"), "Y411"},
    {ZVFourCCGuid("Y41P"), "Y41P"},
    {ZVFourCCGuid("YUY2"), "YUY2"},
    {ZVFourCCGuid("YVYU"), "YVYU"},
    {ZVFourCCGuid("UYVY"), "UYVY"},
    {ZVFourCCGuid("Y211"), "Y211"},
    {ZVFourCCGuid("YV12"), "YV12"},
    {ZVFourCCGuid("CLJR"), "CLJR"},
    {ZVFourCCGuid("IF09"), "IF09"},
    {ZVFourCCGuid("CPLA"), "CPLA"},
    {ZVFourCCGuid("MJPG"), "MJPG"},
    {ZVFourCCGuid("TVMJ"), "TVMJ"},
    {ZVFourCCGuid("WAKE"), "WAKE"},
    {ZVFourCCGuid("CFCC"), "CFCC"},
    {ZVFourCCGuid("IJPG"), "IJPG"},
    {ZVFourCCGuid("Plum"), "Plum"},
    {ZVFourCCGuid("DVCS"), "DVCS"},
    {ZVFourCCGuid("DVSD"), "DVSD"},
    {ZVFourCCGuid("MDVF"), "MDVF"},
    {DShowRGBGuid(0x78), "RGB1"},
    {DShowRGBGuid(0x79), "RGB4"},
    {DShowRGBGuid(0x7A), "RGB8"},
    {DShowRGBGuid(0x7B), "RGB565"},
    {DShowRGBGuid(0x7C), "RGB555"},
    {DShowRGBGuid(0x7D), "RGB24"},
    {DShowRGBGuid(0x7E), "RGB32"},
    {TZVGuid{0x297C55AF, 0xE209, 0x4CB3, {0xB7, 0x57, 0xC7, 0x6D, 0x6B, 0x9C, 0x88, 0xA8}}, "ARGB1555"},
    {TZVGuid{0x6E6415E6, 0x5C24, 0x425F, {0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA}}, "ARGB4444"},
    {TZVGuid{0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}}, "ARGB32"},
    {ZVFourCCGuid("AYUV"), "AYUV"},
    {ZVFourCCGuid("AI44"), "AI44"},
    {ZVFourCCGuid("IA44"), "IA44"},
};

std::string ZVSubtypeName(const TZVGuid& Subtype) {
  for (const TZVMediaSubtype& s : kZVMediaSubtypes)
    if (s.Guid == Subtype) return s.Name;
  return std::string();
}

std::string ZVVideoStandardsText(uint32_t Mask) {
  std::string text;
  for (const TDShowStandard& s : kDShowStandards)
    if (Mask & s.Bit) text += std::string(s.Name) + " ";
  if (!text.empty()) text.pop_back();
  return text;
}

Integer TZVSampleGrabberCB::BufferCB(double, const Byte*, Integer) {
  try {
    if (FOwner->FrameNotificationsEnabled.load())
      PostMessage(HWND(FOwner->FNotifyWindow.load()), UINT(FOwner->FFrameMessage.load()), 0, LPARAM(FOwner));
  } catch (...) {
    // Nothing may reach the decoding thread; why goes to the debug log.
    ZVKeepBoundaryFailure("TZVSampleGrabberCB.BufferCB");
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The graph behind the object: the demuxer and decoder of the file's video stream, and the
// grabber's current frame in the grabber's subtype.

struct TZVDirectShow::TMedia {
  std::mutex Lock;  // the decoder, the grabber's frame and the position
  AVFormatContext* Format = nullptr;
  AVCodecContext* Decoder = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  SwsContext* Sws = nullptr;
  Integer Stream = -1;
  AVRational TimeBase{1, 1};
  int64_t StartPts = 0;
  Int64 FrameTime = 0;   // 100 ns per frame, 0 when the stream gives no frame rate
  Int64 FrameCount = 0;  // 0 when the demuxer does not know it exactly
  Int64 Duration = 0;    // 100 ns
  int64_t CurrentPts = AV_NOPTS_VALUE;
  // Without an exact count from the demuxer: the key frames' timestamps (presentation, decoding)
  // found by one pass over the packets, where a seek for a frame starts.
  std::vector<std::pair<int64_t, int64_t>> KeyFrames;
  bool EndOfFile = false;
  bool Source = false, Grabber = false;
  Byte TimeFormat = kZVTimeFormatMediaTime;
  Byte State = 0;
  Integer SubtypeBits = 32;  // 24, 32, or 0 for a subtype the grabber cannot make here
  Integer Width = 0, Height = 0;
  std::vector<Byte> Sample;  // the grabber's current frame: bottom-up rows padded to 32 bits
  bool HasSample = false;
  std::deque<Integer> Events;
  std::mutex EventLock;
  // Running: the decoding thread.
  std::thread Thread;
  std::atomic<bool> StopThread{false};
  std::condition_variable Wake;

  ~TMedia() { Close(); }
  void Close() {
    Source = false;
    // Nothing was opened without the libraries: nothing of theirs to call.
    if (!Sws && !Packet && !Frame && !Decoder && !Format) return;
    SwScale().sws_freeContext(Sws);
    Sws = nullptr;
    FFmpeg().av_packet_free(&Packet);
    FFmpeg().av_frame_free(&Frame);
    FFmpeg().avcodec_free_context(&Decoder);
    FFmpeg().avformat_close_input(&Format);
    Source = false;
  }
  bool Open(const std::string& FileName);
  bool DecodeNext();
  int64_t PtsOf(Int64 MediaTime) const {
    return StartPts + FFmpeg().av_rescale_q(MediaTime, AVRational{1, int(kDShowUnitsPerSecond)}, TimeBase);
  }
  Int64 MediaTimeOf(int64_t Pts) const {
    return FFmpeg().av_rescale_q(Pts - StartPts, TimeBase, AVRational{1, int(kDShowUnitsPerSecond)});
  }
  void ScanPackets();
  // Whether a frame at media time T lies before the frame at Target (by more than half a frame).
  bool Before(Int64 T, Int64 Target) const { return FrameTime > 0 ? 2 * T + FrameTime <= 2 * Target : T < Target; }
  int64_t FramePts(int64_t Previous) const;
  bool SeekMediaTime(Int64 Target);
  void Deliver();
};

bool TZVDirectShow::TMedia::Open(const std::string& FileName) {
  // Without FFmpeg no file plays: the graph stays empty, as for a file it cannot read.
  if (std::string missing; !FFmpegReady(missing)) return false;
  // FFmpeg opens the name itself, and its open() of a named pipe would wait for a writer: only
  // a regular file goes on (what the name leads to is looked at just before FFmpeg opens it).
  const int probe = OpenFileForReading(FileName);
  if (probe < 0) return false;
  ::close(probe);
  if (FFmpeg().avformat_open_input(&Format, FileName.c_str(), nullptr, nullptr) < 0) return false;
  if (FFmpeg().avformat_find_stream_info(Format, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  Stream = FFmpeg().av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (Stream < 0 || !codec) return false;
  AVStream* st = Format->streams[Stream];
  Decoder = FFmpeg().avcodec_alloc_context3(codec);
  Frame = FFmpeg().av_frame_alloc();
  Packet = FFmpeg().av_packet_alloc();
  if (!Decoder || !Frame || !Packet) return false;
  if (FFmpeg().avcodec_parameters_to_context(Decoder, st->codecpar) < 0) return false;
#if defined(__SANITIZE_THREAD__)
  // FFmpeg's decoder threads hand frames to each other with atomics of its own, which
  // ThreadSanitizer cannot see (the library is not built with it): under the sanitizer the
  // decoder runs on the calling thread, so that what it reports is about our own threads.
  Decoder->thread_count = 1;
#else
  Decoder->thread_count = 0;  // as many as the decoder likes
#endif
  if (FFmpeg().avcodec_open2(Decoder, codec, nullptr) < 0) return false;
  TimeBase = st->time_base;
  StartPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) FrameTime = FFmpeg().av_rescale(kDShowUnitsPerSecond, rate.den, rate.num);
  FrameCount = st->nb_frames > 0 ? st->nb_frames : 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    Duration = FFmpeg().av_rescale_q(st->duration, TimeBase, AVRational{1, int(kDShowUnitsPerSecond)});
  else if (Format->duration > 0) Duration = FFmpeg().av_rescale(Format->duration, kDShowUnitsPerSecond, AV_TIME_BASE);
  Width = st->codecpar->width;
  Height = st->codecpar->height;
  Source = Width > 0 && Height > 0;
  if (Source && FrameCount == 0) ScanPackets();
  return Source;
}

// Containers without a frame count (program streams, ASF) report durations that miss frames at
// either end: one pass over the packets (nothing decoded) finds the frames, the earliest time and
// the key frames, and the duration becomes the frames times the frame time.
void TZVDirectShow::TMedia::ScanPackets() {
  Int64 frames = 0;
  int64_t first = AV_NOPTS_VALUE;
  while (FFmpeg().av_read_frame(Format, Packet) >= 0) {
    if (Packet->stream_index == Stream) {
      ++frames;
      const int64_t pts = Packet->pts;
      if (pts != AV_NOPTS_VALUE && (first == AV_NOPTS_VALUE || pts < first)) first = pts;
      if ((Packet->flags & AV_PKT_FLAG_KEY) && pts != AV_NOPTS_VALUE)
        KeyFrames.push_back({pts, Packet->dts != AV_NOPTS_VALUE ? Packet->dts : pts});
    }
    FFmpeg().av_packet_unref(Packet);
  }
  if (first != AV_NOPTS_VALUE) StartPts = first;
  if (frames > 0 && FrameTime > 0) Duration = frames * FrameTime;
  // Back to the start, where a run begins.
  FFmpeg().av_seek_frame(Format, Stream, KeyFrames.empty() ? StartPts : KeyFrames.front().second, AVSEEK_FLAG_BACKWARD);
}

// A frame's time: its own, or one frame after the one before when the stream gives none.
int64_t TZVDirectShow::TMedia::FramePts(int64_t Previous) const {
  const int64_t pts = Frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE || Previous == AV_NOPTS_VALUE) return pts;
  return Previous + FFmpeg().av_rescale_q(FrameTime, AVRational{1, int(kDShowUnitsPerSecond)}, TimeBase);
}

// The next frame of the stream into Frame; false at its end.
bool TZVDirectShow::TMedia::DecodeNext() {
  for (;;) {
    const int rc = FFmpeg().avcodec_receive_frame(Decoder, Frame);
    if (rc == 0) return true;
    if (rc != AVERROR(EAGAIN)) return false;
    if (FFmpeg().av_read_frame(Format, Packet) < 0) {
      if (EndOfFile) return false;
      EndOfFile = true;
      FFmpeg().avcodec_send_packet(Decoder, nullptr);
      continue;
    }
    if (Packet->stream_index == Stream) FFmpeg().avcodec_send_packet(Decoder, Packet);
    FFmpeg().av_packet_unref(Packet);
  }
}

// Frame-accurate: from the key frame before the target, decoding forward to the first frame
// that reaches it (within half a frame). Reading on a little way decodes forward without seeking.
bool TZVDirectShow::TMedia::SeekMediaTime(Int64 Target) {
  if (CurrentPts != AV_NOPTS_VALUE && !EndOfFile) {
    const Int64 now = MediaTimeOf(CurrentPts);
    if (!Before(now, Target) && !Before(Target, now)) return true;  // the grabber holds it already
  }
  const bool forward = CurrentPts != AV_NOPTS_VALUE && !EndOfFile && Before(MediaTimeOf(CurrentPts), Target) &&
                       Target - MediaTimeOf(CurrentPts) <= kDShowForwardReach;
  // Decoding on when the target is a little ahead; else from the last key frame at or before
  // it; and, when that seek lands past the target, from the beginning.
  for (Integer attempt = forward ? 0 : 1; attempt <= 2; ++attempt) {
    if (attempt > 0) {
      int64_t at = attempt == 2 ? StartPts : PtsOf(Target);
      if (attempt == 1 && !KeyFrames.empty()) {
        at = KeyFrames.front().second;
        for (const auto& [pts, dts] : KeyFrames)
          if (!Before(Target, MediaTimeOf(pts))) at = dts;
      }
      FFmpeg().av_seek_frame(Format, Stream, at, AVSEEK_FLAG_BACKWARD);
      FFmpeg().avcodec_flush_buffers(Decoder);
      EndOfFile = false;
      CurrentPts = AV_NOPTS_VALUE;
    }
    int64_t previous = attempt == 0 ? CurrentPts : AV_NOPTS_VALUE;
    bool first = true, overshot = false;
    while (DecodeNext()) {
      const int64_t pts = FramePts(previous);
      previous = pts;
      const Int64 t = pts != AV_NOPTS_VALUE ? MediaTimeOf(pts) : Target;
      if (Before(t, Target)) {
        first = false;
        FFmpeg().av_frame_unref(Frame);
        continue;
      }
      if (first && attempt == 1 && Before(Target, t) && Target > 0) {
        overshot = true;
        FFmpeg().av_frame_unref(Frame);
        break;
      }
      CurrentPts = pts != AV_NOPTS_VALUE ? pts : PtsOf(Target);
      Deliver();
      FFmpeg().av_frame_unref(Frame);
      return true;
    }
    if (!overshot) return false;  // the stream ends before the target
  }
  return false;
}

// The decoded frame into the grabber's buffer in its subtype (RGB24: blue, green, red; RGB32:
// blue, green, red, unused), bottom-up rows padded to 32 bits; the buffer is reused.
void TZVDirectShow::TMedia::Deliver() {
  if (!Grabber || SubtypeBits == 0) return;
  const Integer w = Frame->width, h = Frame->height;
  if (!ZVImageSizeWithinLimits(w, h)) return;  // a size from the stream past the library's limit: no sample
  const Int64 rowLen = (Int64(w) * SubtypeBits + 31) / 32 * 4;
  Sample.resize(size_t(rowLen * h));
  Sws = SwScale().sws_getCachedContext(Sws, w, h, AVPixelFormat(Frame->format), w, h,
                             SubtypeBits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                             nullptr);
  if (!Sws) return;
  uint8_t* dst[4] = {Sample.data() + rowLen * (h - 1), nullptr, nullptr, nullptr};
  const int stride[4] = {-int(rowLen), 0, 0, 0};
  SwScale().sws_scale(Sws, Frame->data, Frame->linesize, 0, h, dst, stride);
  Width = w;
  Height = h;
  HasSample = true;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::mutex& DShowLiveLock() {
  static std::mutex lock;
  return lock;
}
std::vector<const TZVDirectShow*>& DShowLiveGraphs() {
  static std::vector<const TZVDirectShow*> graphs;
  return graphs;
}
}  // namespace

bool TZVDirectShow::IsLive(const TZVDirectShow* Graph) {
  std::lock_guard<std::mutex> g(DShowLiveLock());
  const auto& v = DShowLiveGraphs();
  return Graph && std::find(v.begin(), v.end(), Graph) != v.end();
}

TZVDirectShow::TZVDirectShow() : GrabberSubtype(kZVSubtypeRGB32) {
  {
    std::lock_guard<std::mutex> g(DShowLiveLock());
    DShowLiveGraphs().push_back(this);
  }
}

TZVDirectShow::~TZVDirectShow() {
  Disconnect();
  std::lock_guard<std::mutex> g(DShowLiveLock());
  auto& v = DShowLiveGraphs();
  v.erase(std::find(v.begin(), v.end(), this));
}

void TZVDirectShow::Connect() {
  TZVFPExceptionsDisabler fp;
  FrameNotificationsEnabled = true;
  if (FMedia) Disconnect();
  if (!DVDFolder.empty()) BuildDVDGraph();
  else BuildCaptureGraph();
}

// The DVD navigator does not exist here: the graph stays empty.
void TZVDirectShow::BuildDVDGraph() { FMedia = std::make_unique<TMedia>(); }

void TZVDirectShow::BuildCaptureGraph() {
  FMedia = std::make_unique<TMedia>();
  TMedia& m = *FMedia;
  // The file source; without one (or for a file FFmpeg cannot play) the graph stays empty.
  if (!InputFileName.empty() && !m.Open(InputFileName)) m.Close();
  if (GrabFrames) {
    m.Grabber = true;
    m.SubtypeBits = GrabberSubtype == kZVSubtypeRGB24 ? 24 : GrabberSubtype == kZVSubtypeRGB32 ? 32 : 0;
    if (FNotifyWindow.load() != 0) FGrabberCB = std::make_unique<TZVSampleGrabberCB>(this);
  }
  FillVideoFormats();
  FillInputPinNames();
}

void TZVDirectShow::StopDecoding() {
  if (!FMedia || !FMedia->Thread.joinable()) return;
  {
    std::lock_guard<std::mutex> g(FMedia->Lock);
    FMedia->StopThread = true;
  }
  FMedia->Wake.notify_all();
  FMedia->Thread.join();
  FMedia->StopThread = false;
}

void TZVDirectShow::Disconnect() {
  TZVFPExceptionsDisabler fp;
  StopDecoding();
  FMedia.reset();
  FGrabberCB.reset();
  FFrameBuffer.clear();
  FFrameBuffer.shrink_to_fit();
}

bool TZVDirectShow::IsConnected() const { return FMedia != nullptr; }

Byte TZVDirectShow::Run() {
  TZVFPExceptionsDisabler fp;
  EndOfStream = false;
  if (!FMedia) return 1;
  if (FMedia->State == 2) return 0;
  StopDecoding();
  FMedia->State = 2;
  if (FMedia->Source) {
    try {
      FMedia->Thread = std::thread([this] { DecodingLoop(); });
    } catch (const std::system_error&) {
      FMedia->State = 0;
      return 2;  // no thread to be had: out of system resources
    }
  }
  return 0;
}

// Frames at their pace from where the graph stands, each handed to the grabber; the end of the
// stream is reported as completion (code 1).
void TZVDirectShow::DecodingLoop() {
  TMedia& m = *FMedia;
  const auto started = std::chrono::steady_clock::now();
  Int64 firstTime = -1;
  for (;;) {
    Int64 due = 0;
    {
      std::unique_lock<std::mutex> g(m.Lock);
      if (m.StopThread) return;
      if (!m.DecodeNext()) break;
      const int64_t pts = m.FramePts(m.CurrentPts);
      if (pts != AV_NOPTS_VALUE) m.CurrentPts = pts;
      m.Deliver();
      FFmpeg().av_frame_unref(m.Frame);
      const Int64 t = m.CurrentPts != AV_NOPTS_VALUE ? m.MediaTimeOf(m.CurrentPts) : 0;
      if (firstTime < 0) firstTime = t;
      due = t - firstTime;
    }
    if (FGrabberCB) FGrabberCB->BufferCB(double(due) / kDShowUnitsPerSecond, nullptr, 0);
    std::unique_lock<std::mutex> g(m.Lock);
    m.Wake.wait_until(g, started + std::chrono::microseconds(due / 10), [&] { return m.StopThread.load(); });
    if (m.StopThread) return;
  }
  AddEvent(1);
}

void TZVDirectShow::AddEvent(Integer Code) {
  {
    std::lock_guard<std::mutex> g(FMedia->EventLock);
    FMedia->Events.push_back(Code);
  }
  if (FNotifyWindow.load() != 0) PostMessage(HWND(FNotifyWindow.load()), UINT(FEventMessage.load()), 0, LPARAM(this));
}

void TZVDirectShow::Pause() {
  TZVFPExceptionsDisabler fp;
  if (!FMedia) return;
  StopDecoding();
  TMedia& m = *FMedia;
  std::lock_guard<std::mutex> g(m.Lock);
  // Pausing a stopped graph cues its first frame into the grabber.
  if (m.State == 0 && m.Source && !m.HasSample)
    m.SeekMediaTime(m.CurrentPts == AV_NOPTS_VALUE ? 0 : m.MediaTimeOf(m.CurrentPts));
  m.State = 1;
}

Byte TZVDirectShow::GetState() {
  TZVFPExceptionsDisabler fp;
  // State changes complete at once here; nothing to wait for.
  return FMedia ? FMedia->State : 0;
}

void TZVDirectShow::SetTimeFormat(Byte Code) {
  Code &= 0x7F;
  if (!FMedia || Code > kZVTimeFormatMediaTime) return;
  // Media time always; frames only when the demuxer knows their exact count.
  if (Code == kZVTimeFormatMediaTime || (Code == kZVTimeFormatFrame && FMedia->FrameCount > 0 && FMedia->FrameTime > 0))
    FMedia->TimeFormat = Code;
}

Byte TZVDirectShow::GetTimeFormat() { return FMedia ? FMedia->TimeFormat : 0; }

Int64 TZVDirectShow::GetDuration() {
  if (!FMedia || !FMedia->Source) return 0;
  return FMedia->TimeFormat == kZVTimeFormatFrame ? FMedia->FrameCount : FMedia->Duration;
}

Int64 TZVDirectShow::GetPosition() {
  if (!FMedia || !FMedia->Source) return 0;
  TMedia& m = *FMedia;
  std::lock_guard<std::mutex> g(m.Lock);
  const Int64 t = m.CurrentPts == AV_NOPTS_VALUE ? 0 : m.MediaTimeOf(m.CurrentPts);
  if (m.TimeFormat == kZVTimeFormatFrame) return m.FrameTime > 0 ? (t + m.FrameTime / 2) / m.FrameTime : 0;
  return t;
}

void TZVDirectShow::SetPosition(Int64 Position) {
  TZVFPExceptionsDisabler fp;
  if (!FMedia || !FMedia->Source) return;
  TMedia& m = *FMedia;
  const bool running = m.State == 2;
  StopDecoding();
  const auto started = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> g(m.Lock);
    m.SeekMediaTime(m.TimeFormat == kZVTimeFormatFrame ? Position * m.FrameTime : Position);
  }
  // The seek above completes the state change before it returns (a cue that fails ends it too),
  // so the bounded wait for it ends at once.
  while (!StateChangeComplete() &&
         std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kDShowSeekWaitMs))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (running) {
    m.State = 0;
    Run();
  }
}

void TZVDirectShow::GetVideoSize(Integer& Width, Integer& Height, std::string&) {
  TZVFPExceptionsDisabler fp;
  if (!FMedia || !FMedia->Source || !FMedia->Grabber) return;
  std::lock_guard<std::mutex> g(FMedia->Lock);
  Width = FMedia->Width;
  Height = FMedia->Height;
}

Int64 TZVDirectShow::GetFrameTime() {
  TZVFPExceptionsDisabler fp;
  if (!FMedia || !FMedia->Source) return 0;
  if (FMedia->FrameTime != 0) return FMedia->FrameTime;
  // No frame rate: run the graph and measure how far the position moves, within 2 seconds.
  const Byte format = GetTimeFormat();
  SetTimeFormat(kZVTimeFormatMediaTime);
  Run();
  const auto started = std::chrono::steady_clock::now();
  Int64 first = 0, result = 0;
  while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kDShowFrameTimeWaitMs)) {
    const Int64 p = GetPosition();
    if (first == 0 && p != 0) first = p;
    else if (first != 0 && p != first) {
      result = p - first;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Pause();
  SetTimeFormat(format);
  return result;
}

bool TZVDirectShow::GrabFrame(TZVBitmap* Bitmap, bool) {
  // No live-video renderer exists to take a picture from; the grabber's frame is all there is.
  return FMedia && FMedia->Grabber && CopySampleToBitmap(nullptr, 0, Bitmap);
}

bool TZVDirectShow::CopySampleToBitmap(const Byte* Sample, Int64 Size, TZVBitmap* Bitmap) {
  if (!FMedia || !FMedia->Grabber || !FMedia->Source || !Bitmap) return false;
  TMedia& m = *FMedia;
  std::lock_guard<std::mutex> g(m.Lock);
  const Integer w = m.Width, h = m.Height;
  if (Bitmap->Location() == zvFile) Bitmap->SetLocation(zvMemory);
  if (Bitmap->PixelFormat() != zv24RGB || Bitmap->Width() != w || Bitmap->Height() != h)
    if (!Bitmap->Allocate(w, h, zv24RGB)) return false;
  const Integer bits = m.SubtypeBits;
  if (bits == 0) return false;  // a subtype this grabber cannot convert: allocated, unfilled
  const Int64 rowLen = (Int64(w) * bits + 31) / 32 * 4;
  if (Sample) {
    if (Size < rowLen * h) return false;  // a short sample would be read past its end
    ConvertSample(Sample, bits, w, h, Bitmap);
    return true;
  }
  if (!m.HasSample || Int64(m.Sample.size()) != rowLen * h) return false;
  const Int64 bytes = Int64(m.Sample.size());
  Byte* last = static_cast<Byte*>(Bitmap->GetScanline(h - 1));
  const bool block = h == 1 || static_cast<Byte*>(Bitmap->GetScanline(0)) == last + Bitmap->RowLen() * (h - 1);
  if (bits == 24 && block && bytes == Bitmap->RowLen() * h) {
    std::memcpy(last, m.Sample.data(), size_t(bytes));  // straight into the bitmap's memory
    return true;
  }
  if (Int64(FFrameBuffer.size()) != bytes) FFrameBuffer.resize(size_t(bytes));
  std::memcpy(FFrameBuffer.data(), m.Sample.data(), size_t(bytes));
  ConvertSample(FFrameBuffer.data(), bits, w, h, Bitmap);
  return true;
}

// Rows arrive bottom-up: the first source row is the bitmap's last.
void TZVDirectShow::ConvertSample(const Byte* Sample, Integer Bits, Integer Width, Integer Height, TZVBitmap* Bitmap) {
  const Int64 rowLen = (Int64(Width) * Bits + 31) / 32 * 4;
  if (Bits == 24) {
    Byte* last = static_cast<Byte*>(Bitmap->GetScanline(Height - 1));
    const bool block =
        Height == 1 || static_cast<Byte*>(Bitmap->GetScanline(0)) == last + Bitmap->RowLen() * (Height - 1);
    if (Bitmap->RowAlignment() == 32 && block && Bitmap->RowLen() == rowLen) {
      std::memcpy(last, Sample, size_t(rowLen * Height));
      return;
    }
    for (Integer y = 0; y < Height; ++y)
      std::memcpy(Bitmap->GetScanline(Height - 1 - y), Sample + rowLen * y, size_t(Width) * 3);
    return;
  }
  for (Integer y = 0; y < Height; ++y) {
    const Byte* s = Sample + rowLen * y;
    auto* d = static_cast<Byte*>(Bitmap->GetScanline(Height - 1 - y));
    for (Integer x = 0; x < Width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

void TZVDirectShow::SetNotifyWindow(intptr_t Window, Integer FrameMessage, Integer EventMessage) {
  FNotifyWindow = Window;
  FFrameMessage = FrameMessage;
  FEventMessage = EventMessage;
}

bool TZVDirectShow::GetNextEvent(Integer& Code) {
  if (!FMedia) return false;
  std::lock_guard<std::mutex> g(FMedia->EventLock);
  if (FMedia->Events.empty()) return false;
  Code = FMedia->Events.front();
  FMedia->Events.pop_front();
  return true;
}

void TZVDirectShow::FillVideoFormats() { ClearVideoFormats(); }

void TZVDirectShow::FillInputPinNames() { InputPinNames.clear(); }
