// Small paints on the calling thread.
//
// Qt's raster engine (6.4) cuts every solid or image fill of more than about 96 spans into
// pieces, hands them to QThreadPool::globalInstance() and waits for them. An antialiased ellipse
// 30 pixels high already passes that mark, so a scene of thousands of small shapes spends more
// time waking pool threads and waiting for them than filling pixels. The toolkit offers no switch
// for this, and its test is only "is the calling thread one of the global pool's". We therefore
// take over QThreadPool::start(std::function, int): while a TCallingThreadFills lives on a
// thread, jobs it gives the global pool run at once on that thread (the engine then finds its
// semaphore released and goes on); every other call, and every call from other threads, goes to
// the toolkit's own start unchanged. Large fills (a picture-sized image, a clear) keep the pool.
#include <dlfcn.h>

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <utility>

#include "GraphicsPrivate.h"
#include "QtEngine.h"

namespace {

thread_local int gCallingThreadFills = 0;
std::atomic<Cardinal> gPoolJobs{0};

using TStartFn = void (*)(QThreadPool*, std::function<void()>, int);

TStartFn ToolkitStart() {
  static const TStartFn fn = [] {
    // The mangled name of QThreadPool::start(std::function<void()>, int), the next definition
    // after ours: the toolkit's.
    void* p = dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi");
    return reinterpret_cast<TStartFn>(p);
  }();
  return fn;
}

}  // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
  if (!functionToRun) return;
  if (gCallingThreadFills > 0 && this == QThreadPool::globalInstance()) {
    functionToRun();
    return;
  }
  if (this == QThreadPool::globalInstance()) gPoolJobs.fetch_add(1, std::memory_order_relaxed);
  TStartFn fn = ToolkitStart();
  if (!fn) throw std::runtime_error("the toolkit's thread pool cannot start jobs (QThreadPool::start not found)");
  fn(this, std::move(functionToRun), priority);
}

namespace zvqt {
Cardinal RasterPoolJobs() { return gPoolJobs.load(std::memory_order_relaxed); }
}  // namespace zvqt

namespace zvgfx {

TCallingThreadFills::TCallingThreadFills(bool Enable) : FEnabled(Enable) {
  if (FEnabled) ++gCallingThreadFills;
}

TCallingThreadFills::~TCallingThreadFills() {
  if (FEnabled) --gCallingThreadFills;
}

bool TCallingThreadFills::Active() { return gCallingThreadFills > 0; }

bool IsSmallPaint(double Width, double Height) {
  // Past about 360 x 360 pixels the pool's threads earn their hand-off.
  constexpr double kSmallPaintPixels = 1 << 17;
  return !(Width * Height > kSmallPaintPixels);  // NaN sizes count as large
}

}  // namespace zvgfx
