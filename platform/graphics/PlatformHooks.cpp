/*
 * Keeps a copy of one registered window layer and runs its hook installer under a once-flag; a
 * first call without a layer uses the flag up, so registration comes first.
 */
#include "PlatformHooks.h"

#include <mutex>

namespace {
// Constant-initialised: registrations from other units' initialisers find it ready.
TZVWindowLayer gLayer;
bool gHasLayer = false;
}  // namespace

bool RegisterWindowLayer(const TZVWindowLayer& Layer) {
  gLayer = Layer;
  gHasLayer = true;
  return true;
}

const TZVWindowLayer* WindowLayer() { return gHasLayer ? &gLayer : nullptr; }

void InstallPlatformHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const TZVWindowLayer* layer = WindowLayer(); layer && layer->InstallHooks) layer->InstallHooks();
  });
}
