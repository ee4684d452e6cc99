// Media reader notifications: the receiver that turns a reader's reports into messages posted to
// a window, the lock-guarded receiver list of a reader, and the names of the major media types.
// The system holds no media reader of its own: the input/output component keeps an empty slot
// whose receivers follow its view's window.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "zvguid.h"

// The major media types.
extern const TZVGuid kZVMFMediaTypeAudio;
extern const TZVGuid kZVMFMediaTypeVideo;
extern const TZVGuid kZVMFMediaTypeProtected;
extern const TZVGuid kZVMFMediaTypeSAMI;
extern const TZVGuid kZVMFMediaTypeScript;
extern const TZVGuid kZVMFMediaTypeImage;
extern const TZVGuid kZVMFMediaTypeHTML;
extern const TZVGuid kZVMFMediaTypeBinary;
extern const TZVGuid kZVMFMediaTypeFileTransfer;

// A stream's media type; only its major type is read here.
struct TZVMediaType {
  TZVGuid MajorType;
};

// "Audio", "Video", "Protected", "SAMI", "Script", "Image", "HTML", "Binary", "FileTransfer";
// "Unknown" for any other major type, an empty text without a media type.
std::string ZVMajorTypeName(const TZVMediaType* MediaType);

class TZVMediaFoundationReader;

// What a reader reports to: a kind byte, three further arguments of which the second is the
// stream's media type, and four integers.
class IZVMediaFoundationReaderNotify {
 public:
  virtual ~IZVMediaFoundationReaderNotify() = default;
  virtual void Notify(TZVMediaFoundationReader* Reader, Byte Kind, const void* Argument1, const TZVMediaType* MediaType,
                      const void* Argument3, Int64 Value1, Int64 Value2, Int64 Value3, Int64 Value4) = 0;
};

// Posts Message to Window for every report: wParam the kind, lParam the reader. With the reader's
// SkipAudioSampleReports set, reports of kind 0 about audio streams post nothing.
class TZVMediaFoundationReaderWindowNotifyReceiver : public IZVMediaFoundationReaderNotify {
 public:
  TZVMediaFoundationReaderWindowNotifyReceiver(intptr_t Window, Integer Message) : FWindow(Window), FMessage(Message) {}
  void Notify(TZVMediaFoundationReader* Reader, Byte Kind, const void* Argument1, const TZVMediaType* MediaType,
              const void* Argument3, Int64 Value1, Int64 Value2, Int64 Value3, Int64 Value4) override;
  intptr_t Window() const { return FWindow; }
  Integer Message() const { return FMessage; }

 private:
  intptr_t FWindow;
  Integer FMessage;
};

// The receiver side of a media reader: its receivers (each at most once, the list changed only
// under its lock) and the flag its receivers read.
class TZVMediaFoundationReader : public TObject {
 public:
  bool SkipAudioSampleReports = false;
  void AddReceiver(const std::shared_ptr<IZVMediaFoundationReaderNotify>& Receiver);
  void ClearReceivers();
  Integer ReceiverCount();
  // Hands a report to every receiver.
  void Report(Byte Kind, const TZVMediaType* MediaType);

 private:
  std::mutex FLock;
  std::vector<std::shared_ptr<IZVMediaFoundationReaderNotify>> FReceivers;
};
