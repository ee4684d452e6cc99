#include "Beep.h"

#include <QApplication>
#include <atomic>

#include "Graphics.h"

namespace {
std::atomic<Integer> gBeeps{0};
}

void MessageBeep(UINT) {
  ++gBeeps;
  EnsureGraphicsApplication();
  QApplication::beep();
}

Integer MessageBeepCount() { return gBeeps.load(); }
