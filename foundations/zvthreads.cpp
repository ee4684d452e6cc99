#include "zvthreads.h"

#include <sched.h>

#include <algorithm>

#include "SysInfo.h"
#include "zvsettings.h"

// ---- TZVExecutor ----

TZVExecutor::TZVExecutor(bool UseThread) {
  if (UseThread) FThread = std::make_unique<TZVExecutorThread>([this] { Execute(); }, this);
}

TZVExecutor::~TZVExecutor() = default;

// ---- TZVExecutorThread ----

TZVExecutorThread::TZVExecutorThread(std::function<void()> Method, TZVExecutor* Executor)
    : TThread(true), FMethod(std::move(Method)), FExecutor(Executor) {}

TZVExecutorThread::~TZVExecutorThread() {
  try {
    WaitFor();
  } catch (...) {
    // Only a wait on itself raises, and a worker never frees its own thread.
  }
}

void TZVExecutorThread::Start() {
  TThread::Start();
  FRunning = true;
}

Integer TZVExecutorThread::WaitFor() {
  if (!FRunning) return 0;
  return TThread::WaitFor();
}

void TZVExecutorThread::Execute() { FMethod(); }

// ---- TZVThreadPool ----

TZVThreadPool::~TZVThreadPool() {
  try {
    WaitAll();
  } catch (...) {
    // Callers that need the worker's failure call WaitAll themselves.
  }
}

void TZVThreadPool::Add(TZVExecutor* Executor) {
  if (!Executor) return;
  FList.emplace_back(Executor);
  if (TZVExecutorThread* t = Executor->GetThread())
    t->Start();
  else
    Executor->Execute();
}

void TZVThreadPool::WaitAll() {
  std::exception_ptr first;
  // Wait for every thread before freeing anything, so that a failure never leaves a worker running.
  for (auto& e : FList) {
    if (TZVExecutorThread* t = e->GetThread()) {
      t->WaitFor();
      if (!first && t->FatalException()) first = t->FatalException();
    }
  }
  // Freed in the order they were added.
  for (auto& e : FList) e.reset();
  FList.clear();
  if (first) std::rethrow_exception(first);
}

// ---- Band counts ----

Integer GetProcessorCoreCount() {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (s->ProcessorCoreCount != -1) return s->ProcessorCoreCount;
  s->ProcessorCoreCount = 1;
  Integer n = SysProcessorCount();
  // Fewer when this process is confined to some of them (affinity, containers).
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) n = std::min(n, CPU_COUNT(&set));
  if (n > 0) s->ProcessorCoreCount = n;
  return s->ProcessorCoreCount;
}

Integer GetThreadCountForSize(Integer Width, Integer Height) {
  // 64-bit product: a 50000 x 50000 image must not wrap to a small or negative count.
  const Int64 p = static_cast<Int64>(Width) * static_cast<Int64>(Height);
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (p < s->ThreadingMinPixels) return 1;
  return std::max<Integer>(1, std::min(s->MaxThreads, GetProcessorCoreCount()));
}
