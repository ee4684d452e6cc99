// The parent-background service: a control without a background of its own asks its parent to
// paint, into the control's canvas, what the parent shows under it.
#pragma once
#include "Canvas.h"
#include "Controls.h"

// While alive, the painting of Parent goes into Canvas instead of Parent's window surface: a
// custom control's Canvas() is Canvas, and Parent's windowless children are painted into it too,
// except Asker and the windowless children above it (a windowed Asker lies above them all).
// Windowed children are never painted. Redirections nest (the innermost one of a parent holds).
class TPaintRedirection {
 public:
  TPaintRedirection(TWinControl* Parent, TCanvas* Canvas, TControl* Asker);
  ~TPaintRedirection();
  TPaintRedirection(const TPaintRedirection&) = delete;
  TPaintRedirection& operator=(const TPaintRedirection&) = delete;
};

// The canvas that a redirection of Parent's painting names, or nullptr.
TCanvas* RedirectedPaintCanvas(const TWinControl* Parent);
// Whether the windowless child Child of a redirected parent is to be painted.
bool RedirectedPaintIncludes(const TWinControl* Parent, const TControl* Child);

// Paints what Parent shows under Asker into Canvas, whose logical origin stands at Asker's
// top-left: Parent's WM_ERASEBKGND and WM_PAINT, both with Canvas in WParam, under a
// redirection, with the canvas shifted to Parent's client origin and clipped to Parent's client
// area; the canvas's mapping and clip are restored afterwards.
void PaintParentBackgroundInto(TControl* Asker, TCanvas* Canvas);
