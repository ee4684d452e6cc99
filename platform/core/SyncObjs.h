// Critical sections, events and threads of the class library.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include "Classes.h"
#include "SysUtils.h"

constexpr Cardinal INFINITE = 0xFFFFFFFFu;

// A recursive lock: the thread that holds it may enter again (and must leave as often). It is a
// lockable type: a scope holds it with std::scoped_lock.
class TCriticalSection : public TObject {
 public:
  void Acquire() { FLock.lock(); }
  void Release() { FLock.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return FLock.try_lock(); }
  void lock() { Acquire(); }
  void unlock() { Release(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FLock;
};

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event that threads wait for. A manual-reset event stays signalled until ResetEvent;
// an auto-reset event lets exactly one waiter through per SetEvent and resets itself.
class TEvent : public TObject {
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false)
      : FManualReset(ManualReset), FSignaled(InitialState) {}
  void SetEvent();
  void ResetEvent();
  // Waits up to Timeout milliseconds (INFINITE: no limit; 0: just test).
  TWaitResult WaitFor(Cardinal Timeout = INFINITE);
  bool ManualReset() const { return FManualReset; }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  const bool FManualReset;
  bool FSignaled;
};

// A manual-reset event, initially not signalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// A worker thread running Execute.
//
// C++ cannot run a descendant's Execute from the base constructor, so a thread starts with Start()
// (or through TThread::Create<T>(args...), which constructs and starts unless asked to stay
// suspended). A descendant whose Execute uses its own fields must stop the thread in its own
// destructor (Terminate(); WaitFor();) before those fields go; ~TThread does the same as a last
// resort. With FreeOnTerminate the thread deletes its object after Execute and OnTerminate; such a
// thread must not be waited for or deleted by anyone else.
// OnTerminate runs on the worker thread; Synchronize brings a method to the user-interface thread.
class TThread : public TObject {
 public:
  using TThreadMethod = std::function<void()>;

  explicit TThread(bool CreateSuspended = true);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Constructs T with the arguments and starts it unless CreateSuspended was asked for.
  template <typename T, typename... Args>
  static T* Create(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    t->AfterConstruction();
    return t;
  }
  // Starts the thread when it was not created suspended; see Create.
  void AfterConstruction();

  // Starts a thread that was created suspended; raises EThread when it already runs.
  void Start();
  void Terminate() { FTerminated.store(true); }
  // Waits until Execute returned and gives ReturnValue. Raises EThread for a FreeOnTerminate
  // thread and when called from the thread itself. On the user-interface thread it keeps running
  // the methods that threads synchronize meanwhile, so a thread waiting there can finish.
  Integer WaitFor();

  // Runs Method on the user-interface thread and returns once it ran there: at once when called
  // on that thread, otherwise queued for it while the caller waits. An exception that leaves
  // Method is raised again in the caller. Raises EThread when no user-interface thread runs.
  void Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }
  static void Synchronize(TThread* Thread, const TThreadMethod& Method);

  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Started() const { return FStarted; }
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  Integer ReturnValue() const { return FReturnValue; }
  std::thread::id ThreadID() const { return FThreadId; }
  // The exception that left Execute, if any (it is caught so that it cannot end the process).
  std::exception_ptr FatalException() const { return FFatalException; }

  TNotifyEvent OnTerminate;

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(Integer Value) { FReturnValue = Value; }
  // Called on the worker thread after Execute; the default calls OnTerminate.
  virtual void DoTerminate();

 private:
  void Run();
  void ServeSynchronizeUntilFinished();
  bool FCreateSuspended;
  bool FStarted = false;
  bool FFreeOnTerminate = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  Integer FReturnValue = 0;
  std::exception_ptr FFatalException;
  std::thread FThread;
  std::thread::id FThreadId;
  std::mutex FLock;
};

// How threads reach the user-interface thread; set at start-up only, by the window layer's
// InstallPlatformHooks (the threads themselves know nothing of windows). Run runs Proc there and waits, or raises
// EThread when there is no such thread; OnUIThread tells whether the caller is that thread;
// Check, called there, runs the queued methods and says whether any ran.
struct TSynchronizeHooks {
  void (*Run)(const std::function<void()>& Proc) = nullptr;
  bool (*OnUIThread)() = nullptr;
  bool (*Check)() = nullptr;
};
void SetSynchronizeHooks(const TSynchronizeHooks& Hooks);
