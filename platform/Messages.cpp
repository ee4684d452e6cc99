#include "Messages.h"
#include "Dialogs.h"
#include "MonotonicClock.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <xcb/xcb.h>

#include "Graphics.h"
#include "SyncObjs.h"
#include "SysUtils.h"
#include "PlatformHooks.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kMessagesLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {

struct THandleEntry {
  TWndMethod Proc;
  TWinControl* Control = nullptr;
};

// The registry is read from worker threads (PostMessage checks the target), so it is guarded.
std::mutex gHandleLock;
std::unordered_map<HWND, THandleEntry> gHandles;
HWND gNextHandle = 0x1000;

// A message sent from another thread waits here for its result.
struct TSendWait {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  LRESULT Result = 0;
  void Finish(LRESULT r) {
    std::lock_guard<std::mutex> g(Lock);
    Result = r;
    Finished = true;
    Done.notify_all();
  }
};

struct TPending {
  HWND Wnd = 0;
  TMessage Msg;
  std::function<void()> Proc;           // set for RunOnUIThread
  std::shared_ptr<TSendWait> Wait;      // set for cross-thread SendMessage / waiting Run
};

std::mutex gQueueLock;
std::deque<TPending> gQueue;

constexpr QEvent::Type kDeliverEvent = QEvent::Type(QEvent::User + 0x2A1);
constexpr QEvent::Type kSynchronizeEvent = QEvent::Type(QEvent::User + 0x2A2);

class TMessagePump;
std::atomic<TMessagePump*> gPump{nullptr};
std::thread::id gUIThread;

TMessageExceptionHook gExceptionHook = nullptr;
TThreadMessageHook gThreadMessageHook = nullptr;

void DeliverPending(TPending& p);
bool CheckSynchronize();

// Lives on the user-interface thread; each posted item wakes it with one event, so posted
// messages keep their order among themselves and with the toolkit's own posted events.
class TMessagePump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kSynchronizeEvent) {
      CheckSynchronize();
      return true;
    }
    if (e->type() != kDeliverEvent) return QObject::event(e);
    TPending p;
    {
      std::lock_guard<std::mutex> g(gQueueLock);
      if (gQueue.empty()) return true;
      p = std::move(gQueue.front());
      gQueue.pop_front();
    }
    DeliverPending(p);
    return true;
  }
};

void Enqueue(TPending p) {
  {
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueue.push_back(std::move(p));
  }
  QCoreApplication::postEvent(gPump.load(), new QEvent(kDeliverEvent));
}

bool LookupProc(HWND Wnd, TWndMethod& Proc) {
  std::lock_guard<std::mutex> g(gHandleLock);
  auto it = gHandles.find(Wnd);
  if (it == gHandles.end()) return false;
  Proc = it->second.Proc;
  return true;
}

void DeliverPending(TPending& p) {
  if (p.Proc) {
    zvwin::Guarded(p.Proc);
    if (p.Wait) p.Wait->Finish(0);
    return;
  }
  if (p.Wnd == 0) {
    if (gThreadMessageHook) zvwin::Guarded([&] { gThreadMessageHook(p.Msg); });
    if (p.Wait) p.Wait->Finish(p.Msg.Result);
    return;
  }
  zvwin::DeliverNow(p.Wnd, p.Msg);
  if (p.Wait) p.Wait->Finish(p.Msg.Result);
}

// Window timers.
struct TTimerEntry {
  QTimer* Timer = nullptr;
  TTimerProc Proc;
};
std::map<std::pair<HWND, uintptr_t>, TTimerEntry> gTimers;
uintptr_t gNextTimerId = 1;

void DefaultExceptionReport(const std::exception* E) {
  std::fprintf(stderr, "Exception in message handler: %s\n", E ? E->what() : "unknown");
}

// Methods that threads synchronize with the user-interface thread. They wait in a queue of
// their own, which a thread waiting for a worker on the user-interface thread can drain
// without delivering any other message.
struct TSyncRequest {
  const std::function<void()>* Proc = nullptr;
  std::exception_ptr Error;
  bool Done = false;
};
std::mutex gSyncLock;
std::condition_variable gSyncDone;
std::deque<TSyncRequest*> gSyncQueue;

bool CheckSynchronize() {
  if (!IsUIThread()) return false;
  bool ran = false;
  for (;;) {
    TSyncRequest* r = nullptr;
    {
      std::lock_guard<std::mutex> g(gSyncLock);
      if (gSyncQueue.empty()) break;
      r = gSyncQueue.front();
      gSyncQueue.pop_front();
    }
    try {
      (*r->Proc)();
    } catch (...) {
      r->Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(gSyncLock);
      r->Done = true;
    }
    gSyncDone.notify_all();
    ran = true;
  }
  return ran;
}

bool IsProcessMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void SynchronizeOnUIThread(const std::function<void()>& Proc) {
  // Before the window layer started, the process's main thread is the one it will start on.
  if (IsUIThread() || (!gPump.load() && IsProcessMainThread())) {
    Proc();
    return;
  }
  if (!gPump.load()) throw EThread("Cannot synchronize: the user-interface thread has not started");
  TSyncRequest r;
  r.Proc = &Proc;
  {
    std::lock_guard<std::mutex> g(gSyncLock);
    gSyncQueue.push_back(&r);
  }
  QCoreApplication::postEvent(gPump.load(), new QEvent(kSynchronizeEvent));
  {
    std::unique_lock<std::mutex> g(gSyncLock);
    gSyncDone.wait(g, [&] { return r.Done; });
  }
  if (r.Error) std::rethrow_exception(r.Error);
}

// True when the program runs on X11 and its connection to the X server has broken.
bool DisplayConnectionBroken() {
  if (!QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  return c && xcb_connection_has_error(c) != 0;
}

// The toolkit ends the process with exit() from inside the message loop when the X server goes
// away (its session ending). The windows, their timers and the threads are still alive then,
// and running the libraries' static destructors under them frees memory that they go on using;
// so a process whose display is gone ends here, before that teardown, with the same status.
void EndWithoutTeardownWhenDisplayLost(int Status, void*) {
  if (!DisplayConnectionBroken()) return;
  std::fflush(nullptr);
  _exit(Status);
}

// A write to the X server after it has gone away raises SIGPIPE, and its default action ends the
// process by the signal before the toolkit sees the broken connection and ends it with its own
// status. Ignored, the write fails and the toolkit's end (and the hook above) runs. A handler the
// application set itself is left in place; spawned programs get the default back.
void IgnoreBrokenPipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

}  // namespace

namespace zvwin {

bool LinkWindowLayer() {
  static const bool linked = RegisterWindowLayer(TZVWindowLayer{
      .InstallHooks = [] {
        InstallScreenHooks();
        InstallSynchronizeHooks();
      },
      .CreateApplication = [](int& Argc, char** Argv) {
        IgnoreBrokenPipes();
        new QApplication(Argc, Argv);
        InstallDesktopTranslation();
      }});
  return linked;
}

void InstallSynchronizeHooks() {
  TSynchronizeHooks h;
  h.Run = &SynchronizeOnUIThread;
  h.OnUIThread = &IsUIThread;
  h.Check = &CheckSynchronize;
  SetSynchronizeHooks(h);
}

void EnsureGuiApplication() {
  if (gPump.load()) return;
  // The toolkit binds its application object to the thread that creates it; a worker that got
  // here first would take the user-interface thread away from the main thread.
  if (!QCoreApplication::instance() && !IsProcessMainThread())
    throw EInvalidOperation("The window layer must be started on the user-interface thread");
  // The graphics side starts the one application object (with the project's fonts).
  EnsureGraphicsApplication();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    throw EInvalidOperation("The application object was started without window support");
  }
  // The pump lives on the toolkit's own thread, which is the user-interface thread.
  QThread* ui = QCoreApplication::instance()->thread();
  if (QThread::currentThread() != ui)
    throw EInvalidOperation("The window layer must be started on the user-interface thread");
  gUIThread = std::this_thread::get_id();
  gPump.store(new TMessagePump());
  // Registered after every global of the libraries exists, so it runs before their destructors.
  static const int guarded = on_exit(&EndWithoutTeardownWhenDisplayLost, nullptr);
  (void)guarded;
}

HWND RegisterHandle(TWndMethod Proc, TWinControl* Control) {
  EnsureGuiApplication();
  std::lock_guard<std::mutex> g(gHandleLock);
  HWND h = ++gNextHandle;
  gHandles[h] = THandleEntry{std::move(Proc), Control};
  return h;
}

void UnregisterHandle(HWND Wnd) {
  KillWindowTimers(Wnd);
  ForgetGestureWindow(Wnd);
  std::lock_guard<std::mutex> g(gHandleLock);
  gHandles.erase(Wnd);
}

TWinControl* FindControl(HWND Wnd) {
  std::lock_guard<std::mutex> g(gHandleLock);
  auto it = gHandles.find(Wnd);
  return it == gHandles.end() ? nullptr : it->second.Control;
}

bool DeliverNow(HWND Wnd, TMessage& Msg) {
  TWndMethod proc;
  if (!LookupProc(Wnd, proc)) return false;
  Guarded([&] { proc(Msg); });
  return true;
}

void Guarded(const std::function<void()>& Proc) {
  try {
    Proc();
  } catch (const std::exception& e) {
    (gExceptionHook ? gExceptionHook : DefaultExceptionReport)(&e);
  } catch (...) {
    (gExceptionHook ? gExceptionHook : DefaultExceptionReport)(nullptr);
  }
}

void KillWindowTimers(HWND Wnd) {
  for (auto it = gTimers.begin(); it != gTimers.end();) {
    if (it->first.first == Wnd) {
      it->second.Timer->stop();
      it->second.Timer->deleteLater();
      it = gTimers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zvwin

HWND AllocateHWnd(TWndMethod Method) { return zvwin::RegisterHandle(std::move(Method), nullptr); }

void DeallocateHWnd(HWND Wnd) {
  if (Wnd) zvwin::UnregisterHandle(Wnd);
}

bool IsWindow(HWND Wnd) {
  std::lock_guard<std::mutex> g(gHandleLock);
  return Wnd != 0 && gHandles.count(Wnd) != 0;
}

bool IsUIThread() { return gPump.load() && std::this_thread::get_id() == gUIThread; }

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (!gPump.load()) return false;
  if (Wnd != 0 && !IsWindow(Wnd)) return false;
  TPending p;
  p.Wnd = Wnd;
  p.Msg.Msg = Msg;
  p.Msg.WParam = WParam;
  p.Msg.LParam = LParam;
  Enqueue(std::move(p));
  return true;
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  if (!gPump.load()) return 0;
  if (IsUIThread()) {
    if (Wnd == 0) {
      if (gThreadMessageHook) zvwin::Guarded([&] { gThreadMessageHook(m); });
    } else {
      zvwin::DeliverNow(Wnd, m);
    }
    return m.Result;
  }
  if (Wnd != 0 && !IsWindow(Wnd)) return 0;
  auto wait = std::make_shared<TSendWait>();
  TPending p;
  p.Wnd = Wnd;
  p.Msg = m;
  p.Wait = wait;
  Enqueue(std::move(p));
  std::unique_lock<std::mutex> g(wait->Lock);
  wait->Done.wait(g, [&] { return wait->Finished; });
  return wait->Result;
}

void RunOnUIThread(std::function<void()> Proc, bool Wait) {
  if (!Proc) return;
  if (!gPump.load()) zvwin::EnsureGuiApplication();
  if (IsUIThread()) {
    zvwin::Guarded(Proc);
    return;
  }
  TPending p;
  p.Proc = std::move(Proc);
  std::shared_ptr<TSendWait> wait;
  if (Wait) {
    wait = std::make_shared<TSendWait>();
    p.Wait = wait;
  }
  Enqueue(std::move(p));
  if (wait) {
    std::unique_lock<std::mutex> g(wait->Lock);
    wait->Done.wait(g, [&] { return wait->Finished; });
  }
}

uintptr_t SetTimer(HWND Wnd, uintptr_t IDEvent, UINT Elapse, TTimerProc Proc) {
  if (!IsUIThread()) return 0;
  if (Wnd != 0 && !IsWindow(Wnd)) return 0;
  if (Wnd == 0 && IDEvent == 0) IDEvent = gNextTimerId++;
  if (Wnd == 0 && !Proc) return 0;
  if (Elapse == 0) Elapse = 1;  // the platform raises tiny intervals to its minimum
  auto key = std::make_pair(Wnd, IDEvent);
  auto it = gTimers.find(key);
  if (it == gTimers.end()) {
    TTimerEntry e;
    e.Timer = new QTimer(gPump.load());
    it = gTimers.emplace(key, std::move(e)).first;
    QTimer* t = it->second.Timer;
    QObject::connect(t, &QTimer::timeout, t, [key, t]() {
      auto cur = gTimers.find(key);
      if (cur == gTimers.end() || cur->second.Timer != t) return;
      TTimerProc proc = cur->second.Proc;
      if (proc) {
        zvwin::Guarded([&] { proc(key.first, WM_TIMER, key.second, GetTickCount()); });
      } else {
        TMessage m;
        m.Msg = WM_TIMER;
        m.WParam = key.second;
        zvwin::DeliverNow(key.first, m);
      }
    });
  }
  it->second.Proc = std::move(Proc);
  it->second.Timer->start(int(Elapse));
  return IDEvent;
}

bool KillTimer(HWND Wnd, uintptr_t IDEvent) {
  auto it = gTimers.find(std::make_pair(Wnd, IDEvent));
  if (it == gTimers.end()) return false;
  it->second.Timer->stop();
  it->second.Timer->deleteLater();
  gTimers.erase(it);
  return true;
}

DWord GetTickCount() {
  // The low 32 bits of the injectable 64-bit clock, so that a test's clock drives both.
  return DWord(GetTickCount64());
}

void SetMessageExceptionHook(TMessageExceptionHook Hook) { gExceptionHook = Hook; }

void SetThreadMessageHook(TThreadMessageHook Hook) { gThreadMessageHook = Hook; }

// ---------------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER) Timer();
  });
  UpdateTimer();
}

TTimer::~TTimer() {
  FEnabled = false;
  DeallocateHWnd(FWindow);
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(Cardinal Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  KillTimer(FWindow, 1);
  if (FEnabled && FInterval != 0 && SetTimer(FWindow, 1, FInterval) == 0)
    throw EInvalidOperation("Not enough timers available");
}

void TTimer::Timer() {
  if (FEnabled && OnTimer) OnTimer(this);
}
