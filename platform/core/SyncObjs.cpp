#include "SyncObjs.h"

#include <system_error>

#include <chrono>

namespace {
// Plain pointers, set at start-up by the window layer before any thread uses them;
// constant-initialised, so no static initialisation order can see them half set.
constinit TSynchronizeHooks gSyncHooks;
}  // namespace

void SetSynchronizeHooks(const TSynchronizeHooks& Hooks) { gSyncHooks = Hooks; }

// ---- TEvent ----

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FSignaled = true;
  }
  if (FManualReset) FCond.notify_all();
  else FCond.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(Cardinal Timeout) {
  std::unique_lock<std::mutex> g(FLock);
  auto ready = [this] { return FSignaled; };
  if (Timeout == INFINITE) {
    FCond.wait(g, ready);
  } else if (!FCond.wait_for(g, std::chrono::milliseconds(Timeout), ready)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

// ---- TThread ----

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
  if (FThread.joinable()) {
    if (std::this_thread::get_id() == FThread.get_id()) {
      // A FreeOnTerminate thread deleting itself.
      FThread.detach();
    } else {
      Terminate();
      ServeSynchronizeUntilFinished();
      FThread.join();
    }
  }
}

void TThread::ServeSynchronizeUntilFinished() {
  // On the user-interface thread the worker may be waiting in Synchronize for this very thread.
  if (!gSyncHooks.Check || !gSyncHooks.OnUIThread || !gSyncHooks.OnUIThread()) return;
  while (!FFinished.load())
    if (!gSyncHooks.Check()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended) Start();
}

void TThread::Start() {
  std::lock_guard<std::mutex> g(FLock);
  if (FStarted) throw EThread("Cannot call Start on a running or suspended thread");
  FStarted = true;
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    // Never started: waiting for it must not block.
    FStarted = false;
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  FThreadId = FThread.get_id();
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::Run() {
  {
    // Start() is still filling in the thread handle; wait until it let go of the lock.
    std::lock_guard<std::mutex> g(FLock);
  }
  try {
    if (!Terminated()) Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
  bool freeIt = FFreeOnTerminate;
  FFinished.store(true);
  if (freeIt) delete this;
}

Integer TThread::WaitFor() {
  if (FFreeOnTerminate) throw EThread("Cannot call WaitFor on a FreeOnTerminate thread");
  if (std::this_thread::get_id() == FThreadId) throw EThread("A thread cannot wait for itself");
  if (!FStarted) throw EThread("Cannot call WaitFor on a thread that was not started");
  ServeSynchronizeUntilFinished();
  if (FThread.joinable()) FThread.join();
  return FReturnValue;
}

void TThread::Synchronize(TThread* /*Thread*/, const TThreadMethod& Method) {
  if (!Method) return;
  if (!gSyncHooks.Run) throw EThread("Cannot synchronize: there is no user-interface thread");
  gSyncHooks.Run(Method);
}
