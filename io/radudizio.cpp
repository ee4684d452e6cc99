/*
 * Runs a component's picture loads and saves as operations, either in the caller's thread or on
 * worker threads, and ties the component to the bitmap they work on. An operation object brackets
 * the work: the outermost one for a component on a thread clears the last error and later runs the
 * finish, unless a worker has taken that over. The work bitmap is either owned or borrowed from a
 * view or caller, and FOwnsWork decides whether it may be deleted. Progress, finish and view
 * updates from a worker are posted to the view when it has a parent. The static start-up fills the
 * hook tables through which bitmaps and parameters reach the component.
 */
#include "radudizio.h"
#include "radudizmio.h"
#include "zvacquire.h"
#include "zvprintpreview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "ImageControl.h"
#include "Messages.h"
#include "StrUtils.h"
#include "radudizio_private.h"
#include "zvavifile.h"
#include "zvdirectshow.h"
#include "zvformatdetect.h"
#include "zvmediafoundation.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvmarkers.h"
#include "zvpdf.h"
#include "zvps.h"
#include "zvview.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"
#include "zvzazuv.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvscopeexit.h"

// ---------------------------------------------------------------------------------------------
// Operations and their finish

namespace {
// An operation open on this thread. HandedOff means that a started worker will run the finish in
// its place.
struct TOpFrame {
  TRadudizIO* IO;
  bool HandedOff;
};
// Innermost operation last. Each thread has its own stack, so an operation begun inside a worker
// is an outermost one again and runs the finish that the starting thread handed off.
thread_local std::vector<TOpFrame> tOperations;

// A stamp of a picture's content: size, pixel format, palette, pixels and alpha plane. Pictures
// of the same content have the same stamp, another picture (almost surely) another.
class TPictureStamp {
 public:
  // Each value is mixed into the running hash, so the order of the calls counts. The shift brings
  // the high half down into the low bits, which the multiplication alone would not do.
  void Add(UInt64 V) {
    FHash = (FHash ^ V) * 0xFF51AFD7ED558CCDull;
    FHash ^= FHash >> 32;
  }
  // The tail starts with the number of bytes left, so runs of zeros of different length differ:
  // one zero byte gives 0x100, two give 0x20000. Bytes 01 02 03 give 0x03010203.
  void Add(const Byte* P, size_t N) {
    for (; N >= 8; P += 8, N -= 8) {
      UInt64 v;
      std::memcpy(&v, P, 8);
      Add(v);
    }
    UInt64 tail = N;
    for (size_t i = 0; i < N; ++i) tail = tail << 8 | P[i];
    Add(tail);
  }
  // The rows' pixels, the bits past the last pixel of a row left out.
  void AddRows(const TZVBitmap& B) {
    // For 3 pixels of 1 bit, bits is 3: no whole byte is added, and the mask 0xFF00 >> 3 = 0x1FE0
    // keeps the top three bits (0xE0) of the first byte. Undefined padding bits would otherwise
    // change the stamp of an equal picture.
    const Int64 bits = Int64(B.GetWidth()) * B.GetBitCount();
    for (Integer y = 0; y < B.GetHeight(); ++y) {
      const auto* row = static_cast<const Byte*>(B.constScanLine(y));
      Add(row, size_t(bits / 8));
      if (bits % 8) Add(UInt64(row[bits / 8] & (0xFF00 >> (bits % 8))));
    }
  }
  // Continues from the current hash, so each picture needs a fresh stamp object. No picture gives
  // the start value, and an empty one stops after size and format because it has no rows to read.
  UInt64 Of(const TZVBitmap* Picture) {
    if (!Picture) return FHash;
    Add(UInt64(Picture->GetWidth()) << 32 | Cardinal(Picture->GetHeight()));
    Add(UInt64(Picture->GetPixelFormat()));
    if (Picture->IsEmpty()) return FHash;
    const TZVArrayOfTRGB& palette = Picture->Palette();
    Add(reinterpret_cast<const Byte*>(palette.data()), palette.size() * sizeof(TRGB));
    AddRows(*Picture);
    const TZVBitmap* alpha = Picture->GetAlphaChannelOrNil();
    // The presence of alpha is hashed by itself, before its rows.
    Add(UInt64(alpha != nullptr));
    if (alpha) AddRows(*alpha);
    return FHash;
  }

 private:
  UInt64 FHash = 0x9E3779B97F4A7C15ull;
};
}  // namespace

// The search must come before the push below, or the operation would find its own frame and never
// count as outermost. Nested operations leave the error text and the params' file state to the
// outer one.
TIOOperation::TIOOperation(TRadudizIO* IO) : FIO(IO) {
  FOuter = std::none_of(tOperations.begin(), tOperations.end(), [IO](const TOpFrame& f) { return f.IO == IO; });
  if (FOuter) {
    IO->SetLastError(std::string());
    // The reason a step keeps on this thread (ZVLastReason) is this operation's from here on.
    ZVClearReason();
    // What the params are given from here on is the file's: its reader's or its writer's.
    IO->GetParams()->BeginFileWork([IO] { return TPictureStamp().Of(IO->FWork); });
  }
  // Nested operations are pushed too, because End pops one frame without looking. Operations must
  // therefore end in reverse order, on the thread that began them.
  tOperations.push_back({IO, false});
}

// Reached without End on an early return or an exception. The finish still runs, but quietly,
// since throwing from here could end the program.
TIOOperation::~TIOOperation() {
  if (!FEnded) End(true);
}

// Only the first call has an effect. Without Quietly, an exception from the finish handler goes on
// to the caller.
void TIOOperation::End(bool Quietly) {
  if (FEnded) return;
  FEnded = true;
  // The flag has to be read before the frame that holds it is popped.
  const bool handedOff = tOperations.back().HandedOff;
  tOperations.pop_back();
  if (!FOuter || handedOff) return;
  // What the params hold now is what this operation's read or write left; a finish handler's
  // values after it are the application's.
  const auto finish = [this] {
    FIO->GetParams()->EndFileWork([this] { return TPictureStamp().Of(FIO->FWork); });
    FIO->DoFinishWork();
  };
  if (!Quietly) {
    finish();
    return;
  }
  try {
    finish();
  } catch (...) {
    // An exception is already on its way to the caller (this may run in the destructor); a
    // handler's own error must not hide it, and goes after it in LastError.
    try {
      // With "bad header" already stored, the text becomes "bad header; finishing failed too
      // (...)".
      const std::string first = FIO->LastError();
      FIO->SetLastError((first.empty() ? std::string() : first + "; ") + "finishing failed too (" +
                        ZVCurrentExceptionText() + ")");
    } catch (const std::exception&) {
      // Out of memory or the lock failed: LastError keeps the first failure.
    }
  }
}

// A more specific reason that a step has already stored is kept; What is only the fallback. Flag
// and text are set before End, so the finish handler can read both.
void TIOOperation::Failed(const char* What) {
  FIO->SetAbortFlag(true);
  if (FIO->LastError().empty()) FIO->SetLastError(What);
  End(true);
}

// Marks the first frame found, which is the outermost one of this component and the only one whose
// End would run the finish.
void TIOOperation::HandOff(TRadudizIO* IO) {
  for (TOpFrame& f : tOperations)
    if (f.IO == IO) {
      f.HandedOff = true;
      return;
    }
}

// Also false when this thread has no operation open for the component.
bool TIOOperation::HandedOff(TRadudizIO* IO) {
  for (const TOpFrame& f : tOperations)
    if (f.IO == IO) return f.HandedOff;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Workers

TZVIOThread::TZVIOThread(TRadudizIO* IO, std::function<void()> Call)
    : TThread(true), FIO(IO), FCall(std::move(Call)) {}

// Execute uses this object's members until it returns, so the thread is joined before they go. A
// thread that never started has nothing to wait for.
TZVIOThread::~TZVIOThread() {
  if (Started() && !Finished()) WaitFor();
}

void TZVIOThread::Execute() {
  {
    // IsInWorkerThread reads RunningId from other threads under the same lock.
    std::scoped_lock g(*FIO->FWorkerLock);
    RunningId = std::this_thread::get_id();
  }
  try {
    // Workers of one component take turns here, so two calls never work on its bitmap and params
    // at once. A waiting worker already counts as active.
    std::lock_guard<std::mutex> turn(FIO->FRunLock);
    FCall();
  } catch (...) {
    // A worker reports through Aborting and the finish its operation already ran; LastError
    // keeps why (the operation set it, unless the failure came from outside one).
    FIO->SetAbortFlag(true);
    if (FIO->LastError().empty()) FIO->SetLastError(ZVCurrentExceptionText());
  }
  // Whatever the call captured is released before the worker reports its end, because a thread in
  // WaitForThreads may go on from that moment.
  FCall = nullptr;
  FIO->WorkerEnded(this);
}

// Only work on a borrowed bitmap goes to a worker. A call made inside a worker runs in place: a
// second worker would have to wait for the run lock that the caller holds.
bool TRadudizIO::ShouldRunAsync() { return !FOwnsWork && FAsyncMode && !IsInWorkerThread(); }

void TRadudizIO::StartWorker(std::function<void()> Call) {
  ReapFinishedWorkers();
  auto thread = std::make_unique<TZVIOThread>(this, std::move(Call));
  TZVIOThread* t = thread.get();
  {
    // The worker is listed and counted before it starts. A very short one could otherwise report
    // its end before FActive included it.
    std::scoped_lock g(*FWorkerLock);
    FWorkers.push_back(std::move(thread));
    ++FActive;
    FIdleEvent->ResetEvent();
  }
  {
    // If Start throws, the count is taken back, or WaitForThreads would never return. The thread
    // object stays listed as Done until the next reaping.
    const auto onFailure = ZVOnFailure([&] { WorkerEnded(t); });
    t->Start();
  }
  // Reached only after a successful start. On a failed one the caller's operation keeps its frame
  // and runs the finish itself.
  TIOOperation::HandOff(this);
}

// Done makes a second report harmless, so FActive drops once for each worker. The idle event is
// set when the last one ends.
void TRadudizIO::WorkerEnded(TZVIOThread* Thread) {
  std::scoped_lock g(*FWorkerLock);
  if (Thread->Done) return;
  Thread->Done = true;
  if (--FActive == 0) FIdleEvent->SetEvent();
}

// Ended workers are moved out under the lock and joined after it is released, so other threads
// need not wait for the joins.
void TRadudizIO::ReapFinishedWorkers() {
  std::vector<std::unique_ptr<TZVIOThread>> finished;
  {
    std::scoped_lock g(*FWorkerLock);
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
      if ((*it)->Done) {
        finished.push_back(std::move(*it));
        it = FWorkers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done is set while the thread is still inside Execute, so it may need a moment more before its
  // object can be destroyed.
  for (auto& t : finished)
    if (t->Started() && !t->Finished()) t->WaitFor();
}

// Ended workers are left out because the system may give their thread id to a later, unrelated
// thread.
bool TRadudizIO::IsInWorkerThread() {
  const std::thread::id me = std::this_thread::get_id();
  std::scoped_lock g(*FWorkerLock);
  return std::any_of(FWorkers.begin(), FWorkers.end(),
                     [me](const std::unique_ptr<TZVIOThread>& t) { return !t->Done && t->RunningId == me; });
}

Integer TRadudizIO::WorkerCount() {
  std::scoped_lock g(*FWorkerLock);
  return FActive;
}

// Must not be called from one of the component's own workers: that worker stays counted until it
// returns, so the loop would not end. The abort flag is raised again in every round, in case it
// was cleared meanwhile.
void TRadudizIO::WaitForThreads(bool SetAbort) {
  for (;;) {
    Integer count;
    {
      std::scoped_lock g(*FWorkerLock);
      if (SetAbort) SetAbortFlag(true);
      count = FActive;
    }
    if (count == 0) return;
    if (IsUIThread()) {
      // Workers may wait for the user-interface thread (a synchronized call): serve it.
      FIdleEvent->WaitFor(5);
      Application->ProcessMessages();
    } else {
      FIdleEvent->WaitFor(50);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and attachment

TRadudizIO::TRadudizIO(TComponent* AOwner)
    : TComponent(AOwner),
      FWorkerLock(std::make_unique<TCriticalSection>()),
      FIdleEvent(std::make_unique<TEvent>(false, false)) {
  FWork = new TZVBitmap();
  FOwnsWork = true;
  FParams = std::make_unique<TIOParams>(this);
  CreateServiceObjects();
}

// The caller keeps ownership of Bitmap, which must outlive its use by the component. The empty
// bitmap made by the constructor is deleted when this one is attached.
std::unique_ptr<TRadudizIO> TRadudizIO::CreateForBitmap(TZVBitmap* Bitmap) {
  auto io = std::make_unique<TRadudizIO>(nullptr);
  io->AttachBitmap(Bitmap);
  return io;
}

TRadudizIO::~TRadudizIO() {
  // This wait comes before the plain joins below because it processes messages on the
  // user-interface thread. A worker blocked in a synchronized call could never end during a plain
  // join there.
  WaitForThreads(false);
  // Join every worker before the lock and the event they use go.
  std::vector<std::unique_ptr<TZVIOThread>> workers;
  {
    std::scoped_lock g(*FWorkerLock);
    workers.swap(FWorkers);
  }
  for (auto& t : workers)
    if (t->Started() && !t->Finished()) t->WaitFor();
  workers.clear();
  // The open files are closed while the params and the work bitmap still exist.
  CloseMediaFile();
  CloseAVIFile();
  try {
    ClosePSFile();
  } catch (const std::exception&) {
    // A destructor cannot report the failed trailer write; the stream goes with the component.
  }
  try {
    ClosePDFFile();
  } catch (const std::exception&) {
    // A destructor cannot report the failed write; the document is dropped.
  }
  RemoveViewListener();
  FreeServiceObjects();
  FParams.reset();
  // A borrowed bitmap belongs to its view or caller and is left alone.
  if (FOwnsWork) delete FWork;
  FWork = nullptr;
}

// Call this before FAttachedView changes, since the listener can only be removed from the view it
// was added to.
void TRadudizIO::RemoveViewListener() {
  if (FAttachedView && FListener) FAttachedView->RemoveListener(FListener);
  FListener = nullptr;
}

// A borrowed FWork is only forgotten, not deleted.
void TRadudizIO::OwnEmptyBitmap() {
  if (FOwnsWork) delete FWork;
  FWork = new TZVBitmap();
  FOwnsWork = true;
  FAttachedTBitmap = nullptr;
}

// Borrows the view's image bitmap. If the view has none, the component keeps a bitmap of its own
// and attaches it to the view's TBitmap. Without a view it returns to an empty bitmap of its own.
void TRadudizIO::SetAttachedRadudiz(TZVView* View) {
  RemoveViewListener();
  FAttachedView = View;
  FRawFramePlace.Layer = -1;
  if (!View) {
    OwnEmptyBitmap();
    return;
  }
  if (FOwnsWork) delete FWork;
  FOwnsWork = false;
  FWork = View->GetImageBitmap();
  if (!FWork) {
    FAttachedTBitmap = View->GetBitmap();
    FWork = new TZVBitmap();
    FOwnsWork = true;
    if (FAttachedTBitmap) FWork->AttachTBitmap(FAttachedTBitmap, true);
  } else {
    FAttachedTBitmap = nullptr;
  }
  View->FreeNotification(this);
  FAttachedImage = nullptr;
  FListener = View->AddListener(&TRadudizIO::AttachedViewNotify, this);
}

// Data is the component that was registered along with the listener.
void TRadudizIO::AttachedViewNotify(void* Data, IZVViewLink* View, Integer Kind) {
  auto* io = static_cast<TRadudizIO*>(Data);
  if (View != io->FAttachedView) return;
  if (Kind == zvlkViewDestroying) {
    // The view frees the listener record and its bitmap; the component goes on with its own
    // empty bitmap.
    io->FListener = nullptr;
    io->FAttachedView = nullptr;
    if (!io->FOwnsWork) io->FWork = nullptr;
    io->OwnEmptyBitmap();
  } else if (Kind == zvlkImageChanged) {
    // The view may now hold another bitmap object, so the stored pointer is fetched again, by the
    // same route that the attachment took.
    if (io->FAttachedTBitmap) {
      io->FAttachedTBitmap = View->GetBitmap();
      if (io->FOwnsWork && io->FAttachedTBitmap) io->FWork->AttachTBitmap(io->FAttachedTBitmap, true);
    } else if (!io->FOwnsWork) {
      io->FWork = View->GetImageBitmap();
      io->FAttachedTBitmap = nullptr;
    }
  }
}

// A view and an image are not attached together: the view is dropped first, even when Image is
// nullptr.
void TRadudizIO::SetAttachedTImage(TImage* Image) {
  RemoveViewListener();
  if (FAttachedView) {
    FAttachedView = nullptr;
    OwnEmptyBitmap();
  }
  FAttachedImage = Image;
  if (Image) {
    // The work bitmap is about to be pointed at the image's TBitmap, which must not happen to a
    // bitmap that belongs to someone else.
    if (!FOwnsWork) OwnEmptyBitmap();
    FAttachedTBitmap = Image->Picture()->Bitmap();
    FWork->AttachTBitmap(FAttachedTBitmap, true);
    Image->FreeNotification(this);
  } else {
    FAttachedTBitmap = nullptr;
    if (FWork) FWork->FreeStorage(true);
  }
}

void TRadudizIO::SetWorkBitmap(TZVBitmap* Bitmap) {
  FAttachedTBitmap = nullptr;
  if (FOwnsWork) delete FWork;
  FOwnsWork = false;
  FWork = Bitmap;
}

// A nullptr is ignored while a view or an image is attached. Otherwise it leaves the component
// without a work bitmap, and CheckHasBitmap then raises.
void TRadudizIO::AttachBitmap(TZVBitmap* Bitmap) {
  if (!Bitmap && (FAttachedView || FAttachedImage)) return;
  RemoveViewListener();
  SetWorkBitmap(Bitmap);
  if (Bitmap) {
    FAttachedView = nullptr;
    FAttachedImage = nullptr;
  }
}

void TRadudizIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent && AComponent == static_cast<TComponent*>(FAttachedView)) {
    // Normally the listener has already detached us.
    RemoveViewListener();
    FAttachedView = nullptr;
    // The borrowed bitmap goes with the view, so the pointer is dropped before a new bitmap takes
    // its place.
    if (!FOwnsWork) FWork = nullptr;
    OwnEmptyBitmap();
  }
  if (AComponent && AComponent == static_cast<TComponent*>(FAttachedImage)) {
    FAttachedImage = nullptr;
    FAttachedTBitmap = nullptr;
    if (FOwnsWork && FWork) {
      delete FWork;
      FWork = new TZVBitmap();
    }
  }
}

// A work bitmap whose pixels live in a TBitmap answers first; otherwise the attached one is given,
// which may be nullptr.
TBitmap* TRadudizIO::GetVclBitmap() {
  if (FWork && FWork->Location() == zvTBitmap) return FWork->GetTBitmap();
  return FAttachedTBitmap;
}

TColor TRadudizIO::Background() const { return FAttachedView ? FAttachedView->Background() : FBackground; }

void TRadudizIO::SetBackground(TColor Value) {
  if (!FAttachedView) FBackground = FOwnBackground = Value;
}

// Leaves FOwnBackground alone, so the colour given to SetBackground stays known after a load has
// changed the current one.
void TRadudizIO::SetLoadedBackground(TColor Value) {
  if (!FAttachedView) FBackground = Value;
}

bool TRadudizIO::NativePixelFormat() const { return GetParams()->NativePixelFormat; }
void TRadudizIO::SetNativePixelFormat(bool Value) { GetParams()->NativePixelFormat = Value; }

void TRadudizIO::SetMonochromeMode(Byte Value) {
  FMonochromeMode = Value;
  if (FWork) FWork->OneBitConversion = Value;
}

// Returns a copy made under the lock, because a worker may replace the text at any time.
std::string TRadudizIO::LastError() const {
  std::lock_guard<std::mutex> g(FErrorLock);
  return FLastError;
}

void TRadudizIO::SetLastError(const std::string& Text) {
  std::lock_guard<std::mutex> g(FErrorLock);
  FLastError = Text;
}

// Replaces an earlier reason, unlike TIOOperation::Failed, and does not end the operation.
void TRadudizIO::Fail(const std::string& Why) {
  SetAbortFlag(true);
  SetLastError(Why);
}

std::string TRadudizIO::FormatName(TZVFileFormat FileType) const {
  if (TZVFileFormatInfo* info = FindFileFormatInfo(FileType)) return info->Description;
  // The ids the library does not register (the videos) keep their row's name.
  const TZVFormatRow* row = FindFormatRow(FileType);
  if (row && !row->InRegistry && *row->Description) return row->Description;
  return "format " + std::to_string(Integer(FileType));
}

// ---------------------------------------------------------------------------------------------
// Routines of every load and save

void TRadudizIO::CheckHasBitmap() {
  // When the current layer holds no image, the view is switched to layer 0, and a borrowed work
  // bitmap is fetched again to match it.
  if (auto* view = dynamic_cast<IZVIOView*>(FAttachedView)) {
    if (!view->CurrentLayerIsImage()) {
      view->SetCurrentLayer(0);
      if (!FOwnsWork) FWork = FAttachedView->GetImageBitmap();
    }
  }
  if (!FWork) throw EZVException("Active layer does not contain bitmap");
}

bool TRadudizIO::EnsurePixelFormats(TZVPixelFormatSet Allowed) {
  CheckHasBitmap();
  if (!FWork) return false;
  if (FAttachedTBitmap) FWork->AttachTBitmap(FAttachedTBitmap, false);
  return FWork->EnsurePixelFormatIn(Allowed, true);
}

bool TRadudizIO::ViewHasParent() const { return FAttachedView && FAttachedView->Parent() != nullptr; }

// Needs an attached view. A worker blocks here until the user-interface thread has made the
// handle, one reason why WaitForThreads keeps processing messages.
void TRadudizIO::EnsureViewHandle() {
  if (FAttachedView->HandleValue() != 0) return;
  TZVView* view = FAttachedView;
  TThread::Synchronize(nullptr, [view] { view->HandleNeeded(); });
}

void TRadudizIO::PostToView(Cardinal Msg, Integer WParam) {
  EnsureViewHandle();
  PostMessage(FAttachedView->HandleValue(), Msg, WPARAM(WParam), 0);
}

void TRadudizIO::UpdateAttachedView() {
  if (FAttachedTBitmap && FWork) FWork->RemoveAlphaChannel(false, 0);
  if (FAttachedView) {
    if (IsInWorkerThread()) {
      // A worker does not touch the view directly but posts the update. For a view without a
      // parent no update is sent.
      if (ViewHasParent()) PostToView(ZVM_IOUPDATE, 0);
    } else {
      FAttachedView->SetUpdateReason(6);
      FAttachedView->Update();
      FAttachedView->ImageChange(0);
    }
  } else if (FAttachedTBitmap) {
    FAttachedTBitmap->SetModified(true);
  }
}

// The work bitmap is just one layer, so a view with several keeps its modified mark unless Force
// is set.
void TRadudizIO::ClearModified(bool Force) {
  if (FWork) FWork->Modified = false;
  if (auto* view = dynamic_cast<IZVIOView*>(FAttachedView))
    if (Force || view->LayerCount() == 1) view->SetModified(false);
}

// Without a parented view, the handler of a worker's progress runs on the worker's own thread.
void TRadudizIO::DoProgress(TObject* Sender, Integer Percent) {
  if (!OnProgress) return;
  if (ViewHasParent() && IsInWorkerThread()) {
    PostToView(ZVM_IOPROGRESS, Percent);
    return;
  }
  OnProgress(Sender, Percent);
}

// Progress reaches 100 after a failed operation too, and before the finish event. Both are posted
// to the same window in a worker, which keeps that order.
void TRadudizIO::DoFinishWork() {
  DoProgress(this, 100);
  if (!OnFinishWork) return;
  if (ViewHasParent() && IsInWorkerThread()) {
    PostToView(ZVM_IOFINISHWORK, 0);
    return;
  }
  OnFinishWork(this);
}

// Hands out the address of FAborting and a callback holding this, so the record must not be used
// after the component is gone.
void TRadudizIO::InitProgress(TZVProgressRecord& Progress) {
  InitIOProgressRecord(this, &FAborting, Progress, [this](TObject* Sender, Integer Percent) {
    DoProgress(Sender, Percent);
  });
}

// ---------------------------------------------------------------------------------------------
// Acquisition callbacks

void TRadudizIO::DoAcquireBitmap(TZVBitmap* ABitmap, Integer DpiX, Integer DpiY, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, Handled);
}

// When a handler takes the bitmap, Params is left as it was. Otherwise it is pointed at the
// component's own params for the acquirer to fill.
void TRadudizIO::ReceiveAcquiredBitmap(TZVBitmap* ABitmap, TIOParams*& Params, Integer DpiX, Integer DpiY) {
  if (!EnsurePixelFormats({})) return;
  bool handled = false;
  DoAcquireBitmap(ABitmap, DpiX, DpiY, handled);
  if (handled) return;
  BeginNewPicture();  // the acquirer fills the params for this picture alone
  Params = GetParams();
  FWork->AssignFrom(ABitmap, false);
  if (FAutoAdjustDPI) AdjustDpiAspect();
  GetParams()->EndFileWork();
  UpdateAttachedView();
}

void TRadudizIO::DoAcquireClose() {
  if (OnAcquireClose) OnAcquireClose(this);
}

// ---------------------------------------------------------------------------------------------
// Helpers of the stream formats

void WriteStreamBlockHeader(TStream* Stream, const char Tag[4], Int64 Length) {
  // The tag fills bytes 0 to 3, bytes 4 to 7 stay zero, and the length follows at byte 8, lowest
  // byte first: 300 is written as 2C 01 00 00. Lengths outside 0 to INT32_MAX are clamped.
  Byte h[kStreamBlockHeaderSize] = {};
  std::memcpy(h, Tag, 4);
  const uint32_t len = uint32_t(std::clamp<Int64>(Length, 0, INT32_MAX));
  for (int i = 0; i < 4; ++i) h[8 + i] = Byte(len >> (8 * i));
  Stream->WriteBuffer(h, sizeof h);
}

// Gives -1 and restores the position for another tag, a short header or a negative length, so the
// caller can try something else there. 0 is a valid, empty block.
Int64 ReadStreamBlockHeader(TStream* Stream, const char Tag[4]) {
  const Int64 start = Stream->Position();
  Byte h[kStreamBlockHeaderSize];
  if (Stream->Read(h, sizeof h) != Int64(sizeof h) || std::memcmp(h, Tag, 4) != 0) {
    Stream->SetPosition(start);
    return -1;
  }
  const int32_t len = int32_t(ZVLoadLE32(h + 8));
  if (len < 0) {
    Stream->SetPosition(start);
    return -1;
  }
  const Int64 left = std::max<Int64>(0, Stream->Size() - Stream->Position());
  // A stored length of 1000 with 200 bytes left gives 200, so a damaged length cannot lead past
  // the end.
  return std::min<Int64>(len, left);
}

// Patches the resolution in a copy of the marker's bytes, then stores the copy at the same index
// and length. If the block is absent or too short, the marker stays unchanged.
void UpdatePhotoshopResolution(TZVMarkerList* Markers, Integer DpiX, Integer DpiY) {
  if (!Markers) return;
  const Integer index = Markers->IndexOfType(0xED);
  if (index < 0) return;
  std::vector<Byte> data(Markers->GetMarkerData(index), Markers->GetMarkerData(index) + Markers->GetMarkerLength(index));
  static const Byte kId[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  const size_t n = data.size();
  auto at = std::search(data.begin(), data.end(), std::begin(kId), std::end(kId));
  if (at == data.end()) return;
  size_t p = size_t(at - data.begin()) + 6;
  if (p >= n) return;
  // The name: a length byte and its text, padded to an even total.
  size_t nameLen = size_t(data[p]) + 1;
  if (nameLen & 1) ++nameLen;
  p += nameLen;
  if (p + 4 > n) return;
  const uint32_t size = ZVLoadBE32(data.data() + p);
  p += 4;
  if (size < 16 || p + 16 > n) return;
  auto put32 = [&](size_t at32, uint32_t v) { ZVStoreBE32(data.data() + at32, v); };
  auto put16 = [&](size_t at16, uint16_t v) { ZVStoreBE16(data.data() + at16, v); };
  // The resolution is 16.16 fixed point, high byte first: 300 dpi is stored as 0x012C0000.
  put32(p, uint32_t(DpiX) << 16);
  put16(p + 4, 1);
  put16(p + 6, 1);
  put32(p + 8, uint32_t(DpiY) << 16);
  put16(p + 12, 1);
  put16(p + 14, 1);
  Markers->SetMarker(index, 0xED, Integer(n), data.data());
}

namespace {
// Atomic, so the hook may be set on one thread while another opens the dialog.
std::atomic<TZVPreviewsDialogHook> gPreviewsDialogHook{nullptr};
}  // namespace

void SetPreviewsDialogHook(TZVPreviewsDialogHook Hook) { gPreviewsDialogHook.store(Hook); }

// The application's handler comes first. Without it the picture is converted to 24-bit unless it
// is 1-bit, and that conversion remains even when no hook is installed and the result is false.
bool TRadudizIO::ShowPreviewsDialog(Word Pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  if (!EnsurePixelFormats(TZVPixelFormatSet{})) return false;
  if (FWork->PixelFormat() != zv24RGB && FWork->PixelFormat() != zv1g) FWork->SetPixelFormat(zv24RGB);
  TZVPreviewsDialogHook hook = gPreviewsDialogHook.load();
  return hook != nullptr && hook(this, Pages);
}

void ImageIOStaticFinal() {
  UnloadZAZuv();
  UnloadAddOnModule();
}

void ImageIOStaticInit() {
  // The automatic camera RAW engine is the add-on's when it answers.
  ZVAddOnLibraryAvailable = [] { return GetZAZuv() != nullptr; };
  InstallLayersFileFormat();
  InstallMetafileFormats();
  InstallIOSlots();
  InstallMultiImageIO();
  TIOParamsIOServices& s = GetIOParamsIOServices();
  s.IsIOComponent = [](TObject* Owner) { return dynamic_cast<TRadudizIO*>(Owner) != nullptr; };
  s.GetBitmapSize = [](TObject* IO, Integer& Width, Integer& Height) {
    auto* io = dynamic_cast<TRadudizIO*>(IO);
    if (!io || !io->WorkBitmap()) return false;
    Width = io->WorkBitmap()->Width();
    Height = io->WorkBitmap()->Height();
    return true;
  };
  // The parameters are assigned into the component's, probed and assigned back: the application's
  // options stay, as in a probe of the component itself.
  s.ProbeStream = [](TIOParams* Params, TStream* Stream, TZVFileFormat FileType) {
    TRadudizIO io(nullptr);
    io.GetParams()->Assign(Params);
    const bool ok = io.ProbeStream(Stream, FileType);
    Params->Assign(io.GetParams());
    return ok;
  };
  // Video files are counted by opening them as media files, only for their frame count.
  GetFrameCountHooks().VideoFrameCount = [](const std::string& FileName) {
    TRadudizIO io(nullptr);
    const Integer n = io.OpenMediaFile(Utf8ToUtf16(FileName));
    io.CloseMediaFile();
    return n;
  };
  TZVBitmapIOHooks& b = GetBitmapIOHooks();
  // The temporary component only borrows Bitmap, so the loaded picture stays when the component
  // goes. Params are copied back after an aborted load as well.
  b.LoadFromStream = [](TZVBitmap* Bitmap, TStream* Stream, Integer FileType, TIOParams* Params) {
    TRadudizIO io(nullptr);
    io.AttachBitmap(Bitmap);
    if (Params && Params != io.GetParams()) io.GetParams()->Assign(Params);
    // Set after Assign, which could otherwise overwrite it.
    if (Bitmap->LoadingFromResource) io.GetParams()->IsResource = true;
    io.SetWicFastLoading(Bitmap->WicFastLoading);
    io.OnProgress = Bitmap->OnProgress;
    io.LoadFromStream(Stream, TZVFileFormat(FileType));
    if (Params && Params != io.GetParams()) Params->Assign(io.GetParams());
    return !io.Aborting();
  };
  b.SaveToStream = [](TZVBitmap* Bitmap, TStream* Stream, Integer FileType, TIOParams* Params) {
    TRadudizIO io(nullptr);
    io.AttachBitmap(Bitmap);
    TIOParams* p = io.GetParams();
    if (Params && Params != p) {
      p->Assign(Params);
    } else if (!Params) {
      // Without params, the bit depth to save is taken from the bitmap's own pixel format. Given
      // params rule instead, and they are not copied back after a save.
      Integer bits = 0, samples = 0;
      PixelFormatToSampleLayout(Bitmap->PixelFormat(), bits, samples);
      p->BitsPerSample = bits, p->SamplesPerPixel = samples;
    }
    io.OnProgress = Bitmap->OnProgress;
    io.SaveToStream(Stream, TZVFileFormat(FileType));
    return !io.Aborting();
  };
}
