// The video graph: the one graph this system builds, a media file source with a sample grabber,
// on FFmpeg. It keeps the configuration, state, results and messages of the platform's filter
// graph; capture devices, DVD playback, the live-video renderer, files written by the graph and
// the clock choices have no counterpart here, so their build steps find nothing and are skipped.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvguid.h"

class TZVBitmap;
class TZVDirectShow;

// The video subtypes with their names (the subtype identifiers' names without their prefix).
struct TZVMediaSubtype {
  TZVGuid Guid;
  const char* Name;
};
inline constexpr Integer kZVMediaSubtypeCount = 36;
extern const TZVMediaSubtype kZVMediaSubtypes[kZVMediaSubtypeCount];
extern const TZVGuid kZVSubtypeRGB24;
extern const TZVGuid kZVSubtypeRGB32;
// The name of Subtype from the table; empty for a subtype that is not in it.
std::string ZVSubtypeName(const TZVGuid& Subtype);
// The names of the analogue video standards whose bits Mask sets, in table order, one blank apart.
std::string ZVVideoStandardsText(uint32_t Mask);

// One capability of a capture pin (none here: no capture device exists).
struct TZVVideoFormat {
  std::string FormatName;
  Integer BitRate = 0;
  std::string VideoStandards;
  Integer MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  Integer WidthGranularity = 0, HeightGranularity = 0;
  Integer Width = 0, Height = 0;
};

// The sample grabber's callback of one graph: on the decoding thread, for every frame, it posts
// the owner's frame message to its notify window while the owner's frame notifications are on.
class TZVSampleGrabberCB {
 public:
  explicit TZVSampleGrabberCB(TZVDirectShow* Owner) : FOwner(Owner) {}
  Integer SampleCB(double SampleTime) { return 0; }
  // Never raises: nothing may reach the decoding thread.
  Integer BufferCB(double SampleTime, const Byte* Buffer, Integer Length);

 private:
  TZVDirectShow* FOwner;  // not owned
};

// Seeking time formats.
enum : Byte {
  kZVTimeFormatNone = 0,
  kZVTimeFormatFrame = 1,
  kZVTimeFormatByte = 2,
  kZVTimeFormatSample = 3,
  kZVTimeFormatField = 4,
  kZVTimeFormatMediaTime = 5,  // 100-nanosecond units
};

class TZVDirectShow {
 public:
  TZVDirectShow();
  // Disconnects first.
  ~TZVDirectShow();
  TZVDirectShow(const TZVDirectShow&) = delete;
  TZVDirectShow& operator=(const TZVDirectShow&) = delete;

  // ---- configuration, set before Connect ----
  std::string InputFileName;    // the media file
  std::string OutputFileName;   // files written by the graph: not available here
  bool GrabFrames = false;      // put the sample grabber into the video path
  TZVGuid GrabberSubtype;       // RGB32 by default; RGB24 too
  bool RenderToWindow = false;  // live video in the notify window: not available here
  Byte PinKind = 0;
  bool RenderAudio = false;
  Byte ClockSource = 0;
  Integer ClockTolerance = -1;
  std::u16string DVDFolder;  // DVD playback: not available here

  // ---- state ----
  // The grabber callback posts only while this is set; Connect sets it, the view clears it while
  // it handles a frame.
  std::atomic<bool> FrameNotificationsEnabled{true};
  // Set by the view on the completion event; cleared by Run.
  std::atomic<bool> EndOfStream{false};
  std::vector<TZVVideoFormat> VideoFormats;
  std::vector<std::string> InputPinNames;

  void Connect();
  void Disconnect();
  bool IsConnected() const;
  // 0 running, 1 failure (also without a graph), 2 out of system resources.
  Byte Run();
  void Pause();
  // 0 stopped, 1 paused, 2 running.
  Byte GetState();
  void SetTimeFormat(Byte Code);
  Byte GetTimeFormat();
  Int64 GetDuration();
  Int64 GetPosition();
  // Seeks to Position in the current time format, frame-accurately: from the key frame before
  // the target, decoding forward to it. Waits at most 10 seconds for the graph to settle.
  void SetPosition(Int64 Position);
  // The grabber's frame size; FormatName stays unchanged (no stream configuration here).
  void GetVideoSize(Integer& Width, Integer& Height, std::string& FormatName);
  // The average time per frame in 100 ns; measured by running the graph when the stream gives
  // none (at most 2 seconds, else 0).
  Int64 GetFrameTime();
  // True when a frame was copied into Bitmap.
  bool GrabFrame(TZVBitmap* Bitmap, bool ResizeBack);
  // Sample: Size bytes in the grabber's subtype, bottom-up rows, or nullptr for the grabber's
  // current frame. A sample shorter than the frame's rows need is refused. True when a frame was
  // copied.
  bool CopySampleToBitmap(const Byte* Sample, Int64 Size, TZVBitmap* Bitmap);
  void SetNotifyWindow(intptr_t Window, Integer FrameMessage, Integer EventMessage);
  intptr_t NotifyWindow() const { return FNotifyWindow.load(); }
  Integer FrameMessage() const { return FFrameMessage.load(); }
  Integer EventMessage() const { return FEventMessage.load(); }
  // Takes one pending graph event without waiting.
  bool GetNextEvent(Integer& Code);
  // The live-video renderer's services: nothing here.
  void SetVideoPosition(const TRect& Source, const TRect& Dest) {}
  void GetNativeVideoSize(Integer& Width, Integer& Height) {}
  void RepaintVideo(intptr_t Window, void* DC) {}

  // Build steps: no stream configuration, crossbar or renderer exists, so the lists stay empty.
  void FillVideoFormats();
  void FillInputPinNames();
  void RouteCrossbarInput() {}
  void CreateWindowlessRenderer() {}
  void ClearVideoFormats() { VideoFormats.clear(); }

  // Whether Graph is a graph that exists now: messages carry graphs as numbers, and one may
  // arrive after its graph went.
  static bool IsLive(const TZVDirectShow* Graph);

  // Whether the graph has a grabber callback (only with a notify window).
  bool HasGrabberCallback() const { return FGrabberCB != nullptr; }
  // The object's frame buffer (reused while the frame size stays), for those who check it.
  const Byte* FrameBufferData() const { return FFrameBuffer.data(); }
  size_t FrameBufferSize() const { return FFrameBuffer.size(); }

 private:
  struct TMedia;
  friend class TZVSampleGrabberCB;
  void BuildCaptureGraph();
  void BuildDVDGraph();
  void StopDecoding();
  bool StateChangeComplete() const { return true; }
  void DecodingLoop();
  void AddEvent(Integer Code);
  void ConvertSample(const Byte* Sample, Integer Bits, Integer Width, Integer Height, TZVBitmap* Bitmap);

  std::unique_ptr<TMedia> FMedia;
  std::unique_ptr<TZVSampleGrabberCB> FGrabberCB;
  std::vector<Byte> FFrameBuffer;
  std::atomic<intptr_t> FNotifyWindow{0};
  std::atomic<Integer> FFrameMessage{0}, FEventMessage{0};
};
