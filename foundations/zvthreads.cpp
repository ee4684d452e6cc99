#include "zvthreads.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "SysInfo.h"
#include "zvsettings.h"
#include "zverrortext.h"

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
    ZVKeepBoundaryFailure("TZVExecutorThread: waiting on release");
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
    ZVKeepBoundaryFailure("TZVThreadPool: a worker failed before release");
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

namespace {

// The number in a small sysfs file, -1 when it cannot be read.
long ReadSysNumber(const std::string& Path) {
  std::ifstream f(Path);
  long v = -1;
  if (!(f >> v)) return -1;
  return v;
}

// Physical cores among the processors this process may run on: hyperthreads of one core count
// once. 0 when the topology cannot be read.
Integer CountPhysicalCores(const cpu_set_t& Allowed) {
  std::set<std::pair<long, long>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &Allowed)) continue;
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    const long core = ReadSysNumber(dir + "core_id");
    const long package = ReadSysNumber(dir + "physical_package_id");
    if (core < 0) return 0;
    cores.emplace(package, core);
  }
  return static_cast<Integer>(cores.size());
}

// The machine's count, read from the system once.
Integer MachineCoreCount() {
  static std::once_flag once;
  static Integer count = 1;
  std::call_once(once, [] {
    Integer n = SysProcessorCount();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
      // Fewer when this process is confined to some of them (affinity, containers); cores, not
      // hardware threads, where the system tells which threads share a core.
      n = std::min(n, CPU_COUNT(&set));
      const Integer cores = CountPhysicalCores(set);
      if (cores > 0) n = std::min(n, cores);
    }
    if (n > 0) count = n;
  });
  return count;
}

}  // namespace

Integer GetProcessorCoreCount() {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  Integer v = s->ProcessorCoreCount.load();
  if (v != -1) return v;
  // Kept in the settings unless a caller set a count meanwhile.
  s->ProcessorCoreCount.compare_exchange_strong(v, MachineCoreCount());
  return s->ProcessorCoreCount.load();
}

Integer GetThreadCountForSize(Integer Width, Integer Height) {
  // 64-bit product: a 50000 x 50000 image must not wrap to a small or negative count.
  const Int64 p = static_cast<Int64>(Width) * static_cast<Int64>(Height);
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (p < s->ThreadingMinPixels) return 1;
  return std::max<Integer>(1, std::min(s->MaxThreads, GetProcessorCoreCount()));
}
