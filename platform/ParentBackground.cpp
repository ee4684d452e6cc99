/*
 * Lets a control draw what its parent shows beneath it. PaintParentBackgroundInto puts an entry on
 * a stack, sends the parent its erase and paint messages, and drops the entry again. Meanwhile
 * painting code asks RedirectedPaintCanvas where to draw and RedirectedPaintIncludes which
 * children to draw. The destructor pops whatever entry is newest, so redirections must end in the
 * reverse order of their creation.
 */
#include "ParentBackground.h"
#include "zvscopeexit.h"

#include <algorithm>
#include <vector>

namespace {

struct TRedirect {
  TWinControl* Parent;
  TCanvas* Canvas;
  TControl* Asker;
};

// The user-interface thread paints; the stack is its own.
std::vector<TRedirect>& Stack() {
  static std::vector<TRedirect> s;
  return s;
}

const TRedirect* Find(const TWinControl* Parent) {
  auto& s = Stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (it->Parent == Parent) return &*it;
  return nullptr;
}

}  // namespace

TPaintRedirection::TPaintRedirection(TWinControl* Parent, TCanvas* Canvas, TControl* Asker) {
  Stack().push_back(TRedirect{Parent, Canvas, Asker});
}

TPaintRedirection::~TPaintRedirection() { Stack().pop_back(); }

TCanvas* RedirectedPaintCanvas(const TWinControl* Parent) {
  const TRedirect* r = Find(Parent);
  return r ? r->Canvas : nullptr;
}

bool RedirectedPaintIncludes(const TWinControl* Parent, const TControl* Child) {
  const TRedirect* r = Find(Parent);
  if (!r) return true;
  // Without an asker no real child is left out; with one, the asker itself is.
  if (!r->Asker || Child == r->Asker) return Child != r->Asker;
  if (dynamic_cast<const TWinControl*>(r->Asker)) return true;  // windowless children lie below
  for (Integer i = 0; i < Parent->ControlCount(); ++i) {
    if (Parent->Controls(i) == r->Asker) return false;  // reached the asker first: Child is above
    if (Parent->Controls(i) == Child) return true;
  }
  return false;
}

void PaintParentBackgroundInto(TControl* Asker, TCanvas* Canvas) {
  TWinControl* parent = Asker ? Asker->Parent() : nullptr;
  if (!parent || !Canvas) return;
  Canvas->SaveDC();
  // Restoring copies the saved clip region, which can raise: it runs outside a destructor.
  ZVFinally(
      [&] {
        // Shift before clipping, because the clip rectangle is given in the parent's coordinates:
        // for an asker at (30, 20) the origin moves by (-30, -20).
        Canvas->OffsetViewportOrg(-Asker->Left(), -Asker->Top());
        TRect cr = parent->ClientRect();
        Canvas->IntersectClipRect(0, 0, cr.Width(), cr.Height());
        TPaintRedirection redirect(parent, Canvas, Asker);
        parent->Perform(WM_ERASEBKGND, WPARAM(Canvas), 0);
        parent->Perform(WM_PAINT, WPARAM(Canvas), 0);
      },
      [Canvas] { Canvas->RestoreDC(-1); });
}
