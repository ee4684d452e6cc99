#include "Beep.h"

#include <QApplication>
#include <atomic>

#include "Graphics.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kBeepLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {
std::atomic<Integer> gBeeps{0};
}

void MessageBeep(UINT) {
  ++gBeeps;
  EnsureGraphicsApplication();
  QApplication::beep();
}

Integer MessageBeepCount() { return gBeeps.load(); }
