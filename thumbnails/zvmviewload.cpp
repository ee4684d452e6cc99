// TRadudizMView: loading images in the background and on the spot.
//
// One starter thread takes queued images in screen order and hands at most ThreadPoolSize of
// them to input/output components in asynchronous mode; their completions store the pictures.
// Every list of the loader is guarded by the loader lock, which is always taken after the
// image list's own lock (the list calls LoadImageOnDemand with its lock held). Loads are keyed
// by the image's entry, so inserting or deleting images never sends a picture to another image.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include "Messages.h"
#include "StrUtils.h"
#include "SyncObjs.h"
#include "SysUtils.h"
#include "radudizio.h"
#include "radudizmio.h"
#include "radudizproc_resample.h"
#include "radudizproc_resamplepaths.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvformatdetect.h"
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvmultiparams.h"
#include "zvmview.h"
#include "zvmviewdevice.h"
#include "zvmviewshell.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvvirtlist.h"


struct TRadudizMView::TZVMLoadSettings {
  TSize Area{0, 0};
  TZVStoreType StoreType = zvtNormal;
  TZVMThumbnailOptionsEx Options;
  TZVMIOOptionsEx IOOptions;
  Integer Clipping = 0, PoolSize = 5, LookAhead = 0, ReleaseDistance = 15;
  TResampleFilter Filter = rfFastLinear;
  bool PreferShell = false, AllowWic = false, OptimizeLoadSize = true, AutoOrientation = false;
  TColor Background = 0;
};

// A background load's state (the values the loader's tag had): running, finished (to be freed),
// or cancelled (its result dropped).
enum class TZVMLoadTag : Integer { Running = 0, Finished = -1, Cancelled = -2 };

struct TRadudizMView::TZVMLoader {
  std::unique_ptr<TZVBitmap> Work;
  std::unique_ptr<TRadudizIO> IO;
  TZVImageInfo* Key = nullptr;  // compared only while running: the entry may be gone otherwise
  Integer Hint = 0;             // the position the entry had when the load started
  TZVMLoadTag Tag = TZVMLoadTag::Running;
  bool Decoded = false;         // a codec read the file: its parameters give the original size
  bool Running() const { return Tag == TZVMLoadTag::Running; }
  void Cancel() {
    Tag = TZVMLoadTag::Cancelled;
    IO->SetAbortFlag(true);
  }
};

// What decides a picture's source: its (final) file name, whether a thumbnail is all that is
// wanted, whether the full size is, the entry's status, and whether it is a frame of a
// multi-frame file or an object of a portable device.
struct TRadudizMView::TZVMLoadQuery {
  const std::string& Name;
  bool ThumbOnly = false, FullSize = false;
  Byte Status = zvmsImage;
  bool IsFrame = false, IsDevice = false;
};

struct TRadudizMView::TZVMLoadPlan {
  TZVMLoadSource Source = TZVMLoadSource::Imaging;
  // For Imaging: the imaging library's fast path, and reading by the extension alone.
  bool WicFast = false, ByExtension = false;
  bool WantParams = false;
};

// The starter: sleeps on its auto-reset event until there is something to start.
class TZVStarter : public TThread {
 public:
  explicit TZVStarter(TRadudizMView* View) : TThread(true), FView(View) {}
  ~TZVStarter() override {
    Terminate();
    Event.SetEvent();
    if (Started() && !Finished()) WaitFor();
  }
  TEvent Event{false, false};

 protected:
  void Execute() override { FView->StarterLoop(this); }

 private:
  TRadudizMView* FView;
};

struct TRadudizMView::TZVMLoadState {
  TCriticalSection Lock;
  std::vector<TZVImageInfo*> Pending, LookAhead, Visible;
  std::vector<std::unique_ptr<TZVMLoader>> Running;
  std::vector<std::pair<std::string, std::unique_ptr<TRadudizIO>>> FrameReaders;
  std::unique_ptr<TRadudizIO> OwnIO;
  std::unique_ptr<TZVStarter> Starter;
  TEvent LoaderDone{false, false};
  std::atomic<bool> Destroying{false};
  std::atomic<HWND> Wnd{HWND(0)};
  // The thread that made the view: the user-interface thread, or before any window exists the
  // thread that works with the view. Settings and layout are read there only.
  std::thread::id ViewThread = std::this_thread::get_id();
  TZVMLoadSettings Settings;
  // Why the last load failed, naming the file; empty after one that succeeded. Under Lock.
  std::string LastError;
  bool AllDisplayed = false;
};

void TRadudizMView::TZVMLoadStateDeleter::operator()(TZVMLoadState* State) const { delete State; }

namespace {

// The list's lock, then the loader's.
class TMViewLoadGuard {
 public:
  TMViewLoadGuard(TCriticalSection* ListLock, TCriticalSection& Own) : FList(ListLock), FOwn(Own) {
    if (FList) FList->Acquire();
    FOwn.Acquire();
  }
  ~TMViewLoadGuard() {
    FOwn.Release();
    if (FList) FList->Release();
  }
  TMViewLoadGuard(const TMViewLoadGuard&) = delete;
  TMViewLoadGuard& operator=(const TMViewLoadGuard&) = delete;

 private:
  TCriticalSection* FList;
  TCriticalSection& FOwn;
};

template <typename T>
bool MViewLoadContains(const std::vector<T*>& List, const T* Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

bool MViewIsMetafileName(const std::string& Name) {
  const size_t dot = Name.find_last_of("./");
  if (dot == std::string::npos || Name[dot] != '.') return false;
  const std::string ext = UpperCase(Name.substr(dot));
  return ext == ".EMF" || ext == ".WMF";
}

// Nearest-neighbour stretch in the source's own pixel format (8 bits or more per pixel).
void MViewStretchNearest(TZVBitmap* Src, TZVBitmap* Dst) {
  const Integer bpp = Src->BitCount() / 8, sw = Src->Width(), sh = Src->Height();
  const Integer dw = Dst->Width(), dh = Dst->Height();
  for (Integer y = 0; y < dh; ++y) {
    const auto* s = static_cast<const Byte*>(Src->constScanLine(static_cast<Integer>(Int64(y) * sh / dh)));
    auto* d = static_cast<Byte*>(Dst->Scanline(y));
    for (Integer x = 0; x < dw; ++x)
      std::copy_n(s + Int64(x) * sw / dw * bpp, bpp, d + Int64(x) * bpp);
  }
}

// Fully transparent pixels become grey before a stored picture is shrunk, so that no colour
// hidden under alpha 0 bleeds into the edges of the small picture.
void MViewGreyTransparentPixels(TZVBitmap* Src) {
  TZVBitmap* a = Src->GetAlphaChannel();
  for (Integer y = 0; y < Src->Height(); ++y)
    for (Integer x = 0; x < Src->Width(); ++x)
      if (a->GetPixel8(x, y) == 0) Src->SetPixelFromRGB(x, y, TRGB{128, 128, 128});
}

// Src as 24-bit colour to shrink from, converted into a copy allocated at its size (the
// container's conversion fills only a destination of the source's size, and copies no pixels
// between equal formats); null when the copy cannot be had, so that no picture is made from
// pixels never written.
std::unique_ptr<TZVBitmap> MViewColourCopy(TZVBitmap* Src) {
  std::unique_ptr<TZVBitmap> rgb;
  if (Src->PixelFormat() == zv24RGB) rgb = TZVBitmap::CreateFrom(Src);
  else rgb = std::make_unique<TZVBitmap>(Src->Width(), Src->Height(), zv24RGB);
  if (rgb->IsEmpty() || rgb->Width() != Src->Width() || rgb->Height() != Src->Height()) return nullptr;
  if (Src->PixelFormat() != zv24RGB) rgb->CopyConvertFrom(Src);
  return rgb;
}

}  // namespace

// The keep-or-shrink rule of the thumbnail store: nullptr keeps Src as it is, else the picture
// to store. Storing adds the rules of storing a caller's picture (grey transparent pixels,
// formats other than 1 and 24 bits stretched nearest in their own format).
static std::unique_ptr<TZVBitmap> MViewThumbPicture(TZVBitmap* Src, TSize Area, Integer Clipping, bool StretchSmall,
                                                    TResampleFilter Filter, bool Storing) {
  const Integer w = Src->Width(), h = Src->Height();
  if (!StretchSmall && !Src->IsEmpty() && w <= Area.cx && h <= Area.cy) return nullptr;
  Integer tw = Area.cx, th = Area.cy;
  if (!Src->IsEmpty()) {
    Integer vw = 0, vh = 0;
    FitSizeWithClipping(w, h, Area.cx, Area.cy, vw, vh, Clipping, tw, th);
  }
  tw = std::max(tw, 1);
  th = std::max(th, 1);
  const bool make = StretchSmall ? (tw != w || th != h) : (tw < w || th < h);
  if (!make || Src->IsEmpty()) return nullptr;
  std::unique_ptr<TZVBitmap> greyed;
  if (Storing && Src->HasAlphaChannel()) {
    // On a copy: the caller's picture keeps the colours under its transparent pixels.
    greyed = TZVBitmap::CreateFrom(Src);
    if (greyed->IsEmpty()) return nullptr;
    MViewGreyTransparentPixels(greyed.get());
    Src = greyed.get();
  }
  auto dst = std::make_unique<TZVBitmap>();
  const TZVPixelFormat f = Src->PixelFormat();
  const bool ownFormat = Filter == rfNone || (Storing && f != zv24RGB);
  if (f == zv1g) {
    dst->Allocate(tw, th, zv24RGB);
    Shrink1BitToRGB24(Src, 0, 0, dst.get(), h - 1, w - 1);
  } else if (!ownFormat) {
    dst->Allocate(tw, th, zv24RGB);
    if (f == zv24RGB) {
      _ResampleEx(Src, dst.get(), nullptr, Filter, nullptr, nullptr, nullptr);
    } else {
      const std::unique_ptr<TZVBitmap> rgb = MViewColourCopy(Src);
      if (!rgb) return nullptr;
      _ResampleEx(rgb.get(), dst.get(), nullptr, Filter, nullptr, nullptr, nullptr);
    }
  } else if (f == zv8p || Src->BitCount() % 8 != 0) {
    const std::unique_ptr<TZVBitmap> rgb = MViewColourCopy(Src);
    if (!rgb) return nullptr;
    dst->Allocate(tw, th, zv24RGB);
    MViewStretchNearest(rgb.get(), dst.get());
  } else {
    dst->Allocate(tw, th, f);
    MViewStretchNearest(Src, dst.get());
  }
  if (Src->HasAlphaChannel()) {
    ResampleGray8(Src->GetAlphaChannel(), dst->GetAlphaChannel(), Filter == rfNone ? rfFastLinear : Filter, nullptr);
    dst->GetAlphaChannel()->Full = Src->GetAlphaChannel()->Full;
  }
  return dst;
}

// ---- set-up and tear-down ----

void TRadudizMView::StartLoading() {
  FLoad.reset(new TZVMLoadState());
  FLoad->Starter = std::make_unique<TZVStarter>(this);
  FLoad->Starter->Start();
}

bool TRadudizMView::OnViewThread() const { return FLoad && std::this_thread::get_id() == FLoad->ViewThread; }

void TRadudizMView::ShutDownLoading() {
  if (!FLoad) return;
  FLoad->Destroying = true;
  // The starter first: nothing new starts.
  FLoad->Starter.reset();
  {
    TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
    FLoad->Pending.clear();
    FLoad->LookAhead.clear();
    for (auto& l : FLoad->Running)
      if (l->Running()) l->Cancel();
  }
  JoinLoads();
}

// Waits, holding no lock, until every running load has passed its completion, then frees the
// loaders (their destructors join their workers): afterwards no worker can reach the view.
void TRadudizMView::JoinLoads() {
  for (;;) {
    bool busy = false;
    {
      TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
      busy = std::any_of(FLoad->Running.begin(), FLoad->Running.end(), [](auto& l) { return l->Tag != TZVMLoadTag::Finished; });
    }
    if (!busy) break;
    FLoad->LoaderDone.WaitFor(50);
  }
  std::vector<std::unique_ptr<TZVMLoader>> done;
  {
    TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
    done.swap(FLoad->Running);
  }
  done.clear();
}

TRadudizMView::TZVMLoadSettings TRadudizMView::CaptureLoadSettings() const {
  TZVMLoadSettings s;
  s.Area = GetCellSize(zvmcImageArea);
  s.StoreType = FStoreType;
  s.Options = FThumbnailOptionsEx;
  s.IOOptions = FIOOptionsEx;
  s.Clipping = ThumbnailClipping;
  s.PoolSize = FThreadPoolSize;
  s.LookAhead = LookAheadCount;
  s.ReleaseDistance = ReleaseDistance;
  s.Filter = FThumbnailResampleFilter;
  s.PreferShell = PreferShellThumbnails;
  s.AllowWic = AllowWicFastLoading;
  s.OptimizeLoadSize = OptimizeLoadSize;
  s.AutoOrientation = LoadAutoOrientation;
  s.Background = Background();
  return s;
}

Integer TRadudizMView::IndexOfEntry(TZVImageInfo* Key, Integer Hint) const {
  if (Info(Hint) == Key) return Hint;
  for (Integer i = 0; i < GetImageCount(); ++i)
    if (Info(i) == Key) return i;
  return -1;
}

// ---- names ----

bool TRadudizMView::IsFrameName(const std::string& Name, std::string* File, Integer* Frame) const {
  const size_t p = Name.rfind("::");
  if (p == std::string::npos || p == 0) return false;
  const std::string tail = Name.substr(p + 2);
  if (tail.empty() || tail.size() > 9 || !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // A file that really has this name is that file.
  if (FileExistsAnsi(Name)) return false;
  if (File) *File = Name.substr(0, p);
  if (Frame) *Frame = static_cast<Integer>(std::stol(tail));
  return true;
}

bool TRadudizMView::IsDeviceName(const std::string& Name) const {
  return PortableDevice != nullptr && IsPortableDevicePath(Name);
}

// ---- the queue ----

bool TRadudizMView::EnqueueImageLoad(Integer Index, Integer Position) {
  TZVImageInfo* info = Info(Index);
  if (!info) return false;
  const std::string name = Utf16ToUtf8(info->FileName());
  if (IsFrameName(name)) return false;
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  // Completions write the status under the lock.
  if (IsFolderStatus(info->Kind)) return false;
  if (OnViewThread()) {
    FLoad->Settings = CaptureLoadSettings();
    FLoad->Wnd = HandleAllocated() ? HandleValue() : HWND(0);
  }
  bool result = false;
  auto& pending = FLoad->Pending;
  if (info->Image) {
    result = true;
  } else {
    PurgePendingLoads();
    // A new entry may also go behind the last one, so that the queue keeps the screen order.
    if (Position >= 0) Position = std::clamp<Integer>(Position, 0, Integer(pending.size()));
    auto at = std::find(pending.begin(), pending.end(), info);
    const bool running = std::any_of(FLoad->Running.begin(), FLoad->Running.end(),
                                     [info](auto& l) { return l->Running() && l->Key == info; });
    if (at != pending.end()) {
      if (Position >= 0) {
        pending.erase(at);
        pending.insert(pending.begin() + std::min<Integer>(Position, Integer(pending.size())), info);
      }
      result = true;
    } else if (running) {
      result = true;
    } else {
      PurgeRunningLoads();
      const bool idSource = OnImageIDRequest || OnImageIDRequestEx || FList->HasImageIDRequest();
      if (info->ID >= 0 && idSource) {
        result = false;
      } else if (!name.empty() && !IsDeviceName(name)) {
        if (Position < 0) pending.push_back(info);
        else pending.insert(pending.begin() + std::min<Integer>(Position, Integer(pending.size())), info);
        result = true;
      }
    }
  }
  if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
  return result;
}

void TRadudizMView::CancelImageLoad(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info || !FLoad) return;
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  std::erase(FLoad->Pending, info);
  std::erase(FLoad->LookAhead, info);
  std::erase(FLoad->Visible, info);
  for (auto& l : FLoad->Running)
    if (l->Running() && l->Key == info) l->Cancel();
}

void TRadudizMView::StopLoading() {
  {
    TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
    FLoad->LookAhead.clear();
    FLoad->Pending.clear();
    for (auto& l : FLoad->Running)
      if (l->Running()) l->Cancel();
    if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
  }
  // At most a second; the running list is looked at under the lock, never held while sleeping.
  for (Integer round = 0; round < 10; ++round) {
    bool any = false;
    {
      TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
      any = !FLoad->Running.empty();
    }
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TRadudizMView::PurgeRunningLoads() {
  auto& running = FLoad->Running;
  for (auto it = running.begin(); it != running.end();) {
    TZVMLoader* l = it->get();
    if (l->Tag == TZVMLoadTag::Finished) {
      // Its completion is past every lock: freeing the component joins its worker.
      l->IO->AttachBitmap(nullptr);
      it = running.erase(it);
      continue;
    }
    if (l->Running() && !MViewLoadContains(FLoad->Visible, l->Key) && !MViewLoadContains(FLoad->LookAhead, l->Key))
      l->Cancel();
    ++it;
  }
}

void TRadudizMView::PurgePendingLoads() {
  if (FLoad->Settings.ReleaseDistance == -1) return;
  std::erase_if(FLoad->Pending, [this](TZVImageInfo* i) {
    return !MViewLoadContains(FLoad->Visible, i) && !MViewLoadContains(FLoad->LookAhead, i);
  });
}

std::vector<Integer> TRadudizMView::PendingLoads() {
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  std::vector<Integer> r;
  for (TZVImageInfo* i : FLoad->Pending) r.push_back(IndexOfEntry(i, 0));
  return r;
}

std::vector<Integer> TRadudizMView::RunningLoads() {
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  std::vector<Integer> r;
  for (auto& l : FLoad->Running)
    if (l->Running()) r.push_back(IndexOfEntry(l->Key, l->Hint));
  return r;
}

Integer TRadudizMView::RunningLoaderCount() {
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  return static_cast<Integer>(FLoad->Running.size());
}

// ---- the starter ----

void TRadudizMView::StarterLoop(TZVStarter* Thread) {
  Thread->Event.WaitFor(INFINITE);
  while (!Thread->Terminated()) {
    bool idle = true;
    {
      TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
      PurgeRunningLoads();
      PurgePendingLoads();
      const auto& s = FLoad->Settings;
      while (!Thread->Terminated() && !FLoad->Pending.empty() && Integer(FLoad->Running.size()) < s.PoolSize)
        StartPendingLoad(FLoad->Pending.front());
      idle = FLoad->Pending.empty() || Integer(FLoad->Running.size()) >= s.PoolSize;
    }
    // Nothing more can start until a completion or an enqueue signals.
    if (!Thread->Terminated() && idle) Thread->Event.WaitFor(INFINITE);
    std::this_thread::yield();
  }
}

// ---- the source of a picture ----

TRadudizMView::TZVMLoadPlan TRadudizMView::PlanLoad(const TZVMLoadSettings& S, const TZVMLoadQuery& Q,
                                                  const std::function<bool()>& ShellThumbnail) {
  TZVMLoadPlan plan;
  plan.WantParams = S.IOOptions.Contains(zvixWantParams);
  const bool iconsOnly = S.Options.Contains(zvtxOnlyShowIcons);
  if (S.PreferShell && Q.ThumbOnly && !iconsOnly && !IsFolderStatus(Q.Status) && ShellThumbnail())
    plan.Source = TZVMLoadSource::ShellThumbnail;
  else if (iconsOnly)
    plan.Source = TZVMLoadSource::IconsOnly;
  else if (Q.IsFrame)
    plan.Source = TZVMLoadSource::Frame;
  else if (!S.PreferShell && Q.ThumbOnly && IsShellVideoFile(Q.Name))
    plan.Source = TZVMLoadSource::ShellVideo;
  else if (Q.ThumbOnly && MViewIsMetafileName(Q.Name))
    plan.Source = TZVMLoadSource::Metafile;
  else if (Q.IsDevice)
    plan.Source = TZVMLoadSource::Device;
  // The imaging library's fast path only when nothing asks for a size-optimised or shell load,
  // and never for a JPEG thumbnail (the JPEG reader's scaled decoding is faster).
  plan.WicFast = S.AllowWic && !S.OptimizeLoadSize && !S.PreferShell &&
                 (S.StoreType == zvtNormal || Q.FullSize || !FileMatchesExtensionList(Q.Name, "*.JPG;*.JPEG;*.JPE;*.JIF"));
  plan.ByExtension = S.IOOptions.Contains(zvixLoadOnlyByFileExt);
  return plan;
}

void TRadudizMView::StartPendingLoad(TZVImageInfo* Key) {
  FLoad->Pending.erase(FLoad->Pending.begin());
  const Integer idx = IndexOfEntry(Key, 0);
  if (idx < 0) return;
  auto owned = std::make_unique<TZVMLoader>();
  TZVMLoader* l = owned.get();
  l->Key = Key;
  l->Hint = idx;
  l->Work = std::make_unique<TZVBitmap>();
  l->IO = std::make_unique<TRadudizIO>(nullptr);
  FLoad->Running.push_back(std::move(owned));
  const TZVMLoadSettings s = FLoad->Settings;
  try {
    TRadudizIO* io = l->IO.get();
    io->AttachBitmap(l->Work.get());
    io->SetBackground(Key->Background);
    PrepareLoadParams(idx, io->GetParams(), false);
    io->OnFinishWork = [this](TObject* Sender) { FinishImageLoad(static_cast<TRadudizIO*>(Sender)); };
    io->SetAsyncMode(true);
    std::string name = Utf16ToUtf8(Key->FileName());
    if (OnGetLoadFilename) OnGetLoadFilename(this, idx, name);
    // Frames and portable-device objects never enter the queue; folders neither.
    const TZVMLoadPlan plan =
        PlanLoad(s, {.Name = name, .ThumbOnly = s.StoreType != zvtNormal, .Status = Key->Kind},
                 [&] { return GetShellThumbnail(name, l->Work.get(), s.Area.cx, s.Area.cy); });
    switch (plan.Source) {
      case TZVMLoadSource::ShellThumbnail:
      case TZVMLoadSource::IconsOnly:
        // The parameters only, in the background (its completion follows), or done at once.
        if (plan.WantParams) io->ProbeFile(Utf8ToUtf16(name));
        else FinishImageLoad(io);
        break;
      case TZVMLoadSource::ShellVideo:
        if (!GetShellThumbnail(name, l->Work.get(), s.Area.cx, s.Area.cy)) io->SetAbortFlag(true);
        FinishImageLoad(io);
        break;
      case TZVMLoadSource::Metafile:
        l->Decoded = true;
        io->ImportMetafileFile(Utf8ToUtf16(name), s.Area.cx, -1, true);
        break;
      case TZVMLoadSource::Frame:
      case TZVMLoadSource::Device:
      case TZVMLoadSource::Imaging:
        l->Decoded = true;
        io->SetWicFastLoading(plan.WicFast);
        if (plan.ByExtension) io->LoadFromFile(Utf8ToUtf16(name));
        else io->LoadFromFileByContent(Utf8ToUtf16(name));
        break;
    }
  } catch (...) {
    // The starter thread must go on; the index has left the queue and is not retried until
    // queued again.
    FLoad->LastError = Utf16ToUtf8(Key->FileName()) + ": " + ZVCurrentExceptionText();
    l->Tag = TZVMLoadTag::Finished;
  }
}

// ---- completion ----

// The reason a reader gives for a load that failed or stopped without raising.
std::string TRadudizMView::LoadFailureText(const std::string& Name, TRadudizIO* Reader) {
  const std::string why = Reader->LastError();
  return why.empty() ? Name + ": the picture could not be loaded" : why;
}

std::string TRadudizMView::LastLoadError() const {
  if (!FLoad) return std::string();
  TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
  return FLoad->LastError;
}

void TRadudizMView::FinishImageLoad(TRadudizIO* Loader) {
  TZVMLoader* l = nullptr;
  TZVMLoadSettings s;
  {
    TMViewLoadGuard g(FList ? FList->ListLock() : nullptr, FLoad->Lock);
    for (auto& r : FLoad->Running)
      if (r->IO.get() == Loader) l = r.get();
    if (!l) return;
    s = FLoad->Settings;
    if (FLoad->Destroying || !l->Work || !l->Running()) {
      l->Tag = TZVMLoadTag::Finished;
      if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
      FLoad->LoaderDone.SetEvent();
      return;
    }
  }
  try {
    if (l->Work->Width() == 0) Loader->SetAbortFlag(true);
    Byte status = zvmsImage;
    if (s.Options.Contains(zvtxOnlyShowIcons) || Loader->Aborting()) {
      TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
      const Integer idx = l->Running() ? IndexOfEntry(l->Key, l->Hint) : -1;
      if (idx >= 0) {
        status = l->Key->Kind;
        DrawLoadPlaceholder(l->Work.get(), idx, status);
      }
    }
    std::unique_ptr<TZVBitmap> made;
    if (s.StoreType == zvtThumb)
      made = MViewThumbPicture(l->Work.get(), s.Area, s.Clipping, s.Options.Contains(zvtxStretchSmallImages), s.Filter,
                               false);
    TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
    if (l->Running()) {
      const Integer idx = IndexOfEntry(l->Key, l->Hint);
      // The entry is read only when it is still in the list.
      FLoad->LastError = !Loader->Aborting() ? std::string()
                         : idx >= 0          ? LoadFailureText(Utf16ToUtf8(l->Key->FileName()), Loader)
                                             : Loader->LastError();
      // Gone, or loaded meanwhile on the spot (it became the current image): nothing to store.
      if (idx >= 0 && !l->Key->Image)
        StoreLoadOutcome(idx, l->Key, Loader, made ? made.get() : l->Work.get(), status,
                         l->Decoded && status == zvmsImage, true);
    }
    l->Tag = TZVMLoadTag::Finished;
    if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
    FLoad->LoaderDone.SetEvent();
  } catch (...) {
    // The completion runs on the worker that decoded the file: it must not throw.
    TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
    FLoad->LastError = "storing a loaded picture failed: " + ZVCurrentExceptionText();
    l->Tag = TZVMLoadTag::Finished;
    if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
    FLoad->LoaderDone.SetEvent();
  }
  if (HWND wnd = FLoad->Wnd.load()) PostMessage(wnd, ZVM_MVIEWLOADED, 0, 0);
}

void TRadudizMView::StoreLoadOutcome(Integer Index, TZVImageInfo* Info, TRadudizIO* Reader, TZVBitmap* Picture,
                                     Byte Status, bool SizeKnown, bool FromWorker) {
  TIOParams* params = Reader->GetParams();
  if (FLoad->Settings.StoreType != zvtNormal) {
    params->TIFF_PhotoshopImageResources.clear();
    params->TIFF_PhotoshopImageSourceData.clear();
  }
  FList->GetParams(Index)->Assign(params);
  Info->Background = Reader->Background();
  if (!IsFolderStatus(Info->Kind)) Info->Kind = Status;
  if (FromWorker) {
    DropThumbnail(Index);
    StoreLoadedBitmap(Index, Picture, true);
  } else {
    AssignImageBitmap(Index, Picture);
  }
  if (SizeKnown && params->Width > 0 && params->Height > 0) {
    FList->SetImageOriginalWidth(Index, params->Width);
    FList->SetImageOriginalHeight(Index, params->Height);
  }
  if (OnImageLoaded) OnImageLoaded(this, Index);
}

// Storing a picture: the keep-or-shrink rule for zvtThumb, then the list's image store.
void TRadudizMView::StoreLoadedBitmap(Integer Index, TZVBitmap* Bitmap, bool Background) {
  const TZVMLoadSettings& s = FLoad->Settings;
  std::unique_ptr<TZVBitmap> made;
  if (s.StoreType == zvtThumb && !Background)
    made = MViewThumbPicture(Bitmap, s.Area, s.Clipping, s.Options.Contains(zvtxStretchSmallImages), s.Filter, true);
  FList->SetBitmap(Index, made ? made.get() : Bitmap);
  FList->SetImageOriginalWidth(Index, Bitmap->Width());
  FList->SetImageOriginalHeight(Index, Bitmap->Height());
}

void TRadudizMView::StoreImageBitmap(Integer Index, TZVBitmap* Bitmap) {
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  if (OnViewThread()) FLoad->Settings = CaptureLoadSettings();
  StoreLoadedBitmap(Index, Bitmap, false);
}

void TRadudizMView::DrawLoadPlaceholder(TZVBitmap* Bitmap, Integer Index, Byte& Status) {
  if (!IsFolderStatus(Status)) Status = zvmsIcon;
  if (OnLoadPlaceholder) {
    OnLoadPlaceholder(Bitmap, Index, Status);
    return;
  }
  DrawPlaceholderIcon(Bitmap, Index, Status);
}

void TRadudizMView::LoadedMessage() { Invalidate(); }

void TRadudizMView::LockLoads() {
  if (FList) FList->ListLock()->Acquire();
  FLoad->Lock.Acquire();
}

void TRadudizMView::UnlockLoads() {
  FLoad->Lock.Release();
  if (FList) FList->ListLock()->Release();
}

// ---- parameters ----

void TRadudizMView::PrepareLoadParams(Integer Index, TIOParams* Params, bool FullSize) {
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  if (OnViewThread()) FLoad->Settings = CaptureLoadSettings();
  const TZVMLoadSettings& s = FLoad->Settings;
  if (FullSize || s.StoreType == zvtNormal) {
    Params->OptimizeForLoadSize(0, 0, true);
  } else {
    Integer w = MulDiv(s.Area.cx, s.Clipping + 100, 100), h = MulDiv(s.Area.cy, s.Clipping + 100, 100);
    if (s.StoreType == zvtFastThumb) {
      w *= 3;
      h *= 3;
    }
    Params->OptimizeForLoadSize(w, h, s.OptimizeLoadSize);
  }
  Params->SetAutoOrientation(s.AutoOrientation);
  if (OnCreateParams) OnCreateParams(this, Index, Params);
}

// ---- loading on the spot ----

bool TRadudizMView::LoadImageContent(Integer Index, bool FullSize) {
  TZVImageInfo* info = Info(Index);
  if (!info || !FLoad) return false;
  CancelImageLoad(Index);
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  if (OnViewThread()) FLoad->Settings = CaptureLoadSettings();
  const TZVMLoadSettings s = FLoad->Settings;
  if (info->ID >= 0 && FList->HasImageIDRequest()) {
    try {
      TIOParams params;
      PrepareLoadParams(Index, &params, FullSize);
      TZVBitmap* bitmap = nullptr;
      FList->DoImageIDRequest(this, Index, &params, bitmap, info->ID);
      if (!bitmap) return false;
      if (s.StoreType != zvtNormal) {
        params.TIFF_PhotoshopImageResources.clear();
        params.TIFF_PhotoshopImageSourceData.clear();
      }
      FList->GetParams(Index)->Assign(&params);
      AssignImageBitmap(Index, bitmap);
      if (OnImageLoaded) OnImageLoaded(this, Index);
      FLoad->LastError.clear();
      return true;
    } catch (...) {
      // Loading on demand answers false for a picture it cannot get; the reason stays readable.
      FLoad->LastError = "image " + std::to_string(info->ID) + ": " + ZVCurrentExceptionText();
      return false;
    }
  }
  if (info->ID >= 0 && OnImageIDRequest) {
    auto own = std::make_unique<TBitmap>();
    TBitmap* b = own.get();
    OnImageIDRequest(this, Index, info->ID, b);
    if (b) {
      TZVBitmap z;
      z.CopyFromTBitmap(b);
      AssignImageBitmap(Index, &z);
    }
    return true;
  }
  if (info->ID >= 0 && OnImageIDRequestEx) {
    TZVBitmap* b = nullptr;
    OnImageIDRequestEx(this, Index, info->ID, b);
    if (b) AssignImageBitmap(Index, b);
    return true;
  }
  if (info->FileName().empty()) return true;
  return LoadFileContent(Index, info, s, FullSize);
}

bool TRadudizMView::LoadFileContent(Integer Index, TZVImageInfo* Info, const TZVMLoadSettings& S, bool FullSize) {
  std::string name = Utf16ToUtf8(Info->FileName()), file;
  Integer frame = 0;
  const bool isFrame = IsFrameName(name, &file, &frame);
  TRadudizIO* reader = nullptr;
  if (isFrame) {
    auto it = std::find_if(FLoad->FrameReaders.begin(), FLoad->FrameReaders.end(),
                           [&](auto& r) { return r.first == file; });
    if (it == FLoad->FrameReaders.end()) {
      FLoad->FrameReaders.emplace_back(file, std::make_unique<TRadudizIO>(nullptr));
      it = std::prev(FLoad->FrameReaders.end());
    }
    reader = it->second.get();
  } else {
    if (!FLoad->OwnIO) FLoad->OwnIO = std::make_unique<TRadudizIO>(nullptr);
    reader = FLoad->OwnIO.get();
  }
  TZVBitmap work;
  reader->AttachBitmap(&work);
  reader->SetAbortFlag(false);
  reader->SetBackground(Info->Background);
  reader->OnProgress = OnIOProgress;
  PrepareLoadParams(Index, reader->GetParams(), FullSize);
  if (FMIO) reader->SetAutoAdjustDPI(FMIO->AutoAdjustDPI);
  if (OnGetLoadFilename) OnGetLoadFilename(this, Index, name);
  const bool thumbOnly = !FullSize && S.StoreType != zvtNormal;
  Byte status = Info->Kind;
  bool aborted = false, decoded = false;
  std::string why;
  try {
    const TZVMLoadPlan plan = PlanLoad(S,
                                       {.Name = name,
                                        .ThumbOnly = thumbOnly,
                                        .FullSize = FullSize,
                                        .Status = status,
                                        .IsFrame = isFrame,
                                        .IsDevice = IsDeviceName(name)},
                                       [&] { return GetShellThumbnail(name, &work, S.Area.cx, S.Area.cy); });
    switch (plan.Source) {
      case TZVMLoadSource::ShellThumbnail:
        if (plan.WantParams) reader->ProbeFile(Utf8ToUtf16(name));
        reader->SetAbortFlag(false);
        break;
      case TZVMLoadSource::IconsOnly:
        DrawLoadPlaceholder(&work, Index, status);
        if (plan.WantParams) reader->ProbeFile(Utf8ToUtf16(name));
        reader->SetAbortFlag(false);
        break;
      case TZVMLoadSource::Frame: {
        decoded = true;
        double delay = 0;
        aborted = (FMIO && FMIO->Aborting()) || !ReadFrame(reader, file, frame, delay);
        if (!aborted) Info->DelayTime = delay;
        break;
      }
      case TZVMLoadSource::ShellVideo:
        aborted = !GetShellThumbnail(name, &work, S.Area.cx, S.Area.cy);
        // The reader was not asked: its LastError would say nothing about this file.
        if (aborted) why = ZVLastReason().empty() ? "no thumbnail of it is in the desktop's cache" : ZVLastReason();
        break;
      case TZVMLoadSource::Metafile:
        decoded = true;
        aborted = !reader->ImportMetafileFile(Utf8ToUtf16(name), S.Area.cx, -1, true) || reader->Aborting();
        break;
      case TZVMLoadSource::Device: {
        decoded = true;
        TMemoryStream stream;
        aborted = !(status == zvmsImage && IsReadableFileName(name, false) &&
                    PortableDevice->LoadObjectToStream(Info->ID, &stream, thumbOnly) &&
                    reader->LoadFromStream(&stream, zvfUnknown) && !reader->Aborting());
        break;
      }
      case TZVMLoadSource::Imaging:
        decoded = true;
        reader->SetWicFastLoading(plan.WicFast);
        if (plan.ByExtension) reader->LoadFromFile(Utf8ToUtf16(name));
        else reader->LoadFromFileByContent(Utf8ToUtf16(name));
        aborted = reader->Aborting() || (work.Width() <= 1 && work.Height() <= 1);
        break;
    }
  } catch (...) {
    // A picture that cannot be read gets the placeholder; the reason stays readable.
    why = ZVCurrentExceptionText();
    aborted = true;
  }
  FLoad->LastError = !aborted ? std::string() : why.empty() ? LoadFailureText(name, reader) : name + ": " + why;
  if (aborted) DrawLoadPlaceholder(&work, Index, status);
  StoreLoadOutcome(Index, Info, reader, &work, status, decoded && !aborted, false);
  reader->AttachBitmap(nullptr);
  return !aborted;
}

bool TRadudizMView::ReadFrame(TRadudizIO* Reader, const std::string& File, Integer Frame, double& Delay) {
  TZVFileFormat type = FileFormatFromFileName(File);
  if (type == zvfUnknown) type = DetectFileFormat(Utf8ToUtf16(File), 0);
  if (const TZVFormatRow* row = FindFormatRow(type); type == zvfUnknown || (row && row->IsVideo)) {
    if (!Reader->IsMediaFileOpen() || Reader->GetParams()->FileName != Utf8ToUtf16(File))
      if (Reader->OpenMediaFile(Utf8ToUtf16(File)) <= 0) return false;
    if (!Reader->ReadMediaFrame(Frame)) return false;
    // The reader's frame duration, in milliseconds like the entry's delay.
    Delay = Reader->GetParams()->MEDIAFILE_FrameDelayTime;
    return true;
  }
  Reader->GetParams()->SetFrameIndex(Frame);
  if (!Reader->LoadFromFileByContent(Utf8ToUtf16(File)) || Reader->Aborting()) return false;
  // The format's own frame delay, in milliseconds, where it keeps one.
  if (const TZVFormatRow* row = FindFormatRow(type); row && row->FrameDelay)
    Delay = double(row->FrameDelay(*Reader->GetParams()));
  return true;
}

TZVBitmap* TRadudizMView::ObtainImageBitmap(Integer Index, bool FullSize) {
  TZVImageInfo* info = Info(Index);
  if (!info) return nullptr;
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  bool need = !info->Image;
  if (!need && FullSize && FStoreType != zvtNormal)
    need = FList->ImageStore()->GetOriginalWidth(info->Image) < GetImageOriginalWidth(Index) ||
           FList->ImageStore()->GetOriginalHeight(info->Image) < GetImageOriginalHeight(Index);
  if (need) LoadImageContent(Index, FullSize);
  return info->Image ? FList->GetBitmap(Index) : nullptr;
}

// ---- painting's part ----

std::vector<Integer> TRadudizMView::VisibleImageIndexes() const {
  std::vector<Integer> r;
  const Integer n = std::min<Integer>(GetImageCount(), Integer(FPlaces.size()));
  if (n <= 0) return r;
  if (FDisplayMode == mdSingle) {
    // One image at a time: the current frame, which playback and ShowFrame move.
    r.push_back(std::clamp(FCurrentFrame, 0, n - 1));
    return r;
  }
  const TSize box = GetCellSize(zvmcThumbnailBox);
  const Integer cw = ClientWidth(), ch = ClientHeight();
  for (Integer i = 0; i < n; ++i) {
    const Integer x = FPlaces[size_t(i)].X - FViewX, y = FPlaces[size_t(i)].Y - FViewY;
    if (x < cw && y < ch && x + box.cx > 0 && y + box.cy > 0) r.push_back(i);
  }
  return r;
}

namespace {
bool MViewHasPicture(TZVCustomMultiBitmap* List, TZVImageInfo* Info) {
  List->ListLock()->Acquire();
  const bool has = Info && (Info->Image || Info->Thumbnail);
  List->ListLock()->Release();
  return has;
}
}  // namespace

void TRadudizMView::LoadVisibleImages() {
  for (;;) {
    const std::vector<Integer> visible = VisibleImageIndexes();
    const TZVMLoadSettings s = CaptureLoadSettings();
    {
      TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
      FLoad->Settings = s;
      FLoad->Wnd = HandleAllocated() ? HandleValue() : HWND(0);
      FLoad->Visible.clear();
      for (Integer i : visible) FLoad->Visible.push_back(Info(i));
    }
    const bool wasAll = FLoad->AllDisplayed;
    bool all = true, loaded = false, restart = false;
    Integer v = 0;
    for (Integer idx : visible) {
      if (!MViewHasPicture(FList, Info(idx))) {
        if (idx == FSelectedIndex || s.PoolSize <= 0 || !EnqueueImageLoad(idx, v)) {
          loaded = true;
          if (!LoadImageContent(idx, false) && s.IOOptions.Contains(zvixRemoveCorrupted)) {
            DeleteImage(idx, true);
            restart = true;
            break;
          }
        }
      }
      if (!MViewHasPicture(FList, Info(idx))) all = false;
      ++v;
    }
    if (restart) continue;
    QueueLookAheadAndRelease(visible);
    FLoad->AllDisplayed = all;
    {
      TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
      if (FLoad->Starter) FLoad->Starter->Event.SetEvent();
    }
    if (all && (!wasAll || loaded) && OnAllDisplayed) OnAllDisplayed(this);
    return;
  }
}

void TRadudizMView::QueueLookAheadAndRelease(const std::vector<Integer>& Visible) {
  const TZVMLoadSettings& s = FLoad->Settings;
  const Integer count = GetImageCount();
  if (Visible.empty()) return;
  const Integer first = Visible.front(), last = Visible.back();
  if (s.LookAhead > 0 && s.PoolSize > 0 && last < count - 1) {
    std::vector<Integer> ahead;
    {
      TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
      FLoad->LookAhead.clear();
      const Integer end = std::min(count, last + 1 + s.LookAhead);
      for (Integer i = last + 1; i < end; ++i)
        if (!MViewHasPicture(FList, Info(i))) {
          FLoad->LookAhead.push_back(Info(i));
          ahead.push_back(i);
        }
    }
    for (Integer i : ahead) EnqueueImageLoad(i, -1);
  }
  if (s.ReleaseDistance < 0) return;
  const Integer d = std::max(s.LookAhead, s.ReleaseDistance);
  const bool idSource = OnImageIDRequest || OnImageIDRequestEx || FList->HasImageIDRequest();
  TMViewLoadGuard g(FList->ListLock(), FLoad->Lock);
  for (Integer i = 0; i < count; ++i) {
    if (i >= first - d && i <= last + d) continue;
    TZVImageInfo* info = Info(i);
    const bool reloadable = !info->FileName().empty() || (info->ID >= 0 && idSource);
    if (!reloadable || !info->Image || (i == FSelectedIndex && FSelBitmap)) continue;
    FList->ImageStore()->DeleteImage(info->Image);
    info->Image = nullptr;
  }
}
