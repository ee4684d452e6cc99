/*
 * Installs both hook sets once; concurrent callers wait until that has finished.
 */
#include "PlatformHooks.h"

#include <mutex>

#include "WinPrivate.h"

void InstallPlatformHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    zvwin::InstallScreenHooks();
    zvwin::InstallSynchronizeHooks();
  });
}
