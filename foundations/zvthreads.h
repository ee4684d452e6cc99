// Units of work run on worker threads, and the pool that starts them and waits for them.
// The user decides the band count with GetThreadCountForSize, creates one executor per band
// (with a thread when there is more than one band), adds them in band order and waits.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include "Classes.h"
#include "SyncObjs.h"

class TZVExecutorThread;

// One unit of work; subclasses carry their band and override Execute.
class TZVExecutor : public TObject {
 public:
  // With UseThread the executor gets a worker thread that starts when a pool adds it.
  explicit TZVExecutor(bool UseThread);
  ~TZVExecutor() override;
  TZVExecutor(const TZVExecutor&) = delete;
  TZVExecutor& operator=(const TZVExecutor&) = delete;

  virtual void Execute() = 0;
  TZVExecutorThread* GetThread() const { return FThread.get(); }

 private:
  std::unique_ptr<TZVExecutorThread> FThread;
};

// A worker thread created suspended; Start runs the bound method once. An exception the method
// raises ends the thread and is kept in FatalException. Waiting for it on the user-interface
// thread serves the methods that workers synchronize meanwhile, so a band may report progress
// through Synchronize while the pool waits.
class TZVExecutorThread : public TThread {
 public:
  TZVExecutorThread(std::function<void()> Method, TZVExecutor* Executor);
  ~TZVExecutorThread() override;  // waits for the thread when it runs

  // As TThread's, but a thread whose start failed counts as never started: waiting for it
  // returns at once instead of waiting for an end that cannot come.
  void Start();
  Integer WaitFor();
  TZVExecutor* Executor() const { return FExecutor; }

 protected:
  void Execute() override;

 private:
  std::function<void()> FMethod;
  TZVExecutor* FExecutor;
  bool FRunning = false;
};

// Owns the executors added to it. Used by one thread, its creator.
class TZVThreadPool : public TObject {
 public:
  TZVThreadPool() = default;
  // Waits for every executor; an exception of a worker cannot leave a destructor and is dropped.
  ~TZVThreadPool() override;
  TZVThreadPool(const TZVThreadPool&) = delete;
  TZVThreadPool& operator=(const TZVThreadPool&) = delete;

  // Takes ownership. Starts the executor's thread, or runs Execute at once without one (its
  // exception then leaves Add; the executor stays owned by the pool).
  void Add(TZVExecutor* Executor);
  void Add(std::unique_ptr<TZVExecutor> Executor) { Add(Executor.release()); }
  // Waits for the executors in the order they were added and frees them. When workers raised,
  // rethrows the exception of the first such executor in that order, after all have ended.
  void WaitAll();
  Integer Count() const { return static_cast<Integer>(FList.size()); }

 private:
  std::vector<std::unique_ptr<TZVExecutor>> FList;
};

// Processor cores available to this process; computed once and kept in the global settings.
Integer GetProcessorCoreCount();
// Bands for an image of Width x Height pixels: 1 below ThreadingMinPixels, else
// min(MaxThreads, cores), never below 1.
Integer GetThreadCountForSize(Integer Width, Integer Height);
