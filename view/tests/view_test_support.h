// Fixtures shared by the view's tests: the library started once, a form that holds a view, and
// pixel helpers.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Forms.h"
#include "radudizproc.h"
#include "radudizview.h"

namespace viewtest {

// A form of the given client size holding a view that fills it (no border), shown off screen.
struct THostedView {
  std::unique_ptr<TForm> Form;
  TRadudizView* View = nullptr;
  THostedView(Integer ClientW, Integer ClientH, bool Radudiz = false);
  ~THostedView();
};

// A 24-bit image whose pixel (x, y) is RGB(x * 7 + y, y * 5 + x, (x ^ y) * 3), mod 256.
std::unique_ptr<TZVBitmap> MakePattern(Integer W, Integer H);
TRGB PatternPixel(Integer X, Integer Y);

// The captions of the undo steps (or the redo steps), newest first.
std::vector<std::string> StepCaptions(TRadudizProc* P, bool Redo = false);

}  // namespace viewtest
