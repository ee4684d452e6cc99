/*
 * Keeps the process-wide pointer to the painting engine: a later install replaces an earlier one,
 * and lookups either return null or throw, naming the operation that needed it.
 */
#include "GraphicsEngine.h"

#include <atomic>

namespace {
// Constant-initialised: an engine library that installs itself before main finds it ready.
std::atomic<TGraphicsEngine*> gEngine{nullptr};
}  // namespace

void InstallGraphicsEngine(TGraphicsEngine* Engine) { gEngine.store(Engine, std::memory_order_release); }

// Acquire pairs with the release store, so a thread that sees the pointer also sees the engine's
// earlier initialisation.
TGraphicsEngine* InstalledGraphicsEngine() { return gEngine.load(std::memory_order_acquire); }

TGraphicsEngine& GraphicsEngine(const char* What) {
  if (TGraphicsEngine* e = InstalledGraphicsEngine()) return *e;
  throw EGraphicsEngine(std::string(What) +
                        " needs the graphics engine, which this program does not link (platform_graphics_qt)");
}

Cardinal RasterPoolJobs() {
  const TGraphicsEngine* e = InstalledGraphicsEngine();
  return e ? e->RasterPoolJobs() : 0;
}
