// Pieces of the input/output component shared by its sources.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include "Classes.h"
#include "SyncObjs.h"
#include "radudizio.h"
#include "zverrortext.h"
#include "zvscopeexit.h"

// The image a writer gets: the working bitmap itself when Keep says the writer takes its pixel
// format as it is, else a 24-bit copy held by Copy, so that saving never changes the user's image.
const TZVBitmap& WriterImage(TZVBitmap* Work, bool Keep, std::unique_ptr<TZVBitmap>& Copy);
// The same for the writers that take 24-bit and bilevel images.
inline const TZVBitmap& WriterImage24(TZVBitmap* Work, std::unique_ptr<TZVBitmap>& Copy) {
  return WriterImage(Work, Work->PixelFormat() == zv24RGB || Work->PixelFormat() == zv1g, Copy);
}

// "<FormatName>: writing "<file>" (or the stream) failed or was stopped", with the reason a writer
// that stops by the abort flag kept on this thread (taken), else Target's own (a full disk).
std::string WriteFailureText(const std::string& FormatName, const WideString& FileName, const TStream* Target);

// Why a multi-page file cannot give page Index of its Count pages (Noun: "page" or "frame"),
// or an empty text when the file holds that page. Readers end without an error at a page past
// their file's end; the component makes that a failed load with this reason.
inline std::string MissingPageReason(const char* Noun, Integer Index, Integer Count) {
  if (Index >= 0 && Index < Count) return std::string();
  return std::string(Noun) + " " + std::to_string(Index) + " was asked for; the file has " + std::to_string(Count) +
         " " + Noun + (Count == 1 ? "" : "s") + " (counted from 0)";
}

// The failure of a registry procedure of this library: the abort flag set, then Why raised.
[[noreturn]] void RegistryFail(TZVProgressRecord& Progress, const std::string& Why);

// A worker of one component: runs one stored call of the component on its own thread.
class TZVIOThread : public TThread {
 public:
  TZVIOThread(TRadudizIO* IO, std::function<void()> Call);
  ~TZVIOThread() override;
  // Set under the component's worker lock.
  std::thread::id RunningId;
  bool Done = false;

 protected:
  void Execute() override;

 private:
  TRadudizIO* FIO;
  std::function<void()> FCall;
};

// One operation of a component on the calling thread. The outermost operation of a component
// on a thread ends with the finish step, also when it fails or raises; nested ones add none;
// one handed to a worker ends without it (the worker finishes).
class TIOOperation {
 public:
  template <class F>
  static auto Run(TRadudizIO* IO, F&& Body) -> decltype(Body()) {
    TIOOperation op(IO);
    // A failure is noted with its text and goes on to the caller.
    return ZVUndoOnFailure(
        [&]() -> decltype(Body()) {
          if constexpr (std::is_void_v<decltype(Body())>) {
            Body();
            op.End(false);
          } else {
            auto r = Body();
            op.End(false);
            return r;
          }
        },
        [&] { op.Failed(ZVCurrentExceptionText().c_str()); });
  }
  // A per-format call: in asynchronous mode handed to a worker (OnWorker re-enters the call
  // there; a load reports true), otherwise Body runs now.
  template <class W, class F>
  static auto RunFormat(TRadudizIO* IO, W&& OnWorker, F&& Body) -> decltype(Body()) {
    return Run(IO, [&]() -> decltype(Body()) {
      IO->CheckHasBitmap();
      if (IO->ShouldRunAsync()) {
        IO->StartWorker(std::forward<W>(OnWorker));
        if constexpr (std::is_void_v<decltype(Body())>) return;
        else return true;
      }
      return Body();
    });
  }
  // Marks the running outermost operation of IO on this thread as handed to a worker.
  static void HandOff(TRadudizIO* IO);
  // Whether the running outermost operation of IO on this thread was handed to a worker: its
  // outcome (the aborting flag, the results) is then the worker's, not yet known.
  static bool HandedOff(TRadudizIO* IO);

 private:
  explicit TIOOperation(TRadudizIO* IO);
  ~TIOOperation();
  void End(bool Quietly);
  void Failed(const char* What);

  TRadudizIO* FIO;
  bool FOuter;
  bool FEnded = false;
};

// The size a composed GIF picture of Current grows to for a frame that needs Wanted: each side the
// larger of the two, held within the library's pixel limit without ever shrinking what is there
// (frame positions far apart in both directions would otherwise ask for more than the limit).
TSize GIFCanvasGrowth(const TSize& Current, const TSize& Wanted);
