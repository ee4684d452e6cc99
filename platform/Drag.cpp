// Dragging inside the application: one drag at a time, driven by the source control's mouse
// messages (it holds the capture while the button is down).
#include <cstdlib>

#include "ControlsPrivate.h"
#include "Forms.h"

using namespace zvctl;

namespace {

struct TDragRun {
  TControl* Source = nullptr;
  bool Active = false;     // past the threshold
  TPoint Start;            // screen
  Integer Threshold = 4;
  TControl* Target = nullptr;
  bool Accepted = false;
  TPoint Last;             // screen
  TCursor SavedCursor = crDefault;
};

TDragRun gDrag;
TPoint gLastMouse;  // screen position of the last mouse message a control saw

// The visible, enabled control under a screen point inside Root's window tree.
TControl* ControlAtScreen(TWinControl* Root, TPoint Screen) {
  if (!Root || !Root->Visible()) return nullptr;
  TPoint p = Root->ScreenToClient(Screen);
  TRect c = Root->ClientRect();
  if (p.X < c.Left || p.X >= c.Right || p.Y < c.Top || p.Y >= c.Bottom) return nullptr;
  TControl* child = Root->ControlAtPos(p, false, true);
  if (auto* w = dynamic_cast<TWinControl*>(child)) {
    TControl* inner = ControlAtScreen(w, Screen);
    return inner ? inner : w;
  }
  return child ? child : Root;
}

TControl* DragTargetAt(TPoint Screen) {
  TControl* top = gDrag.Source;
  while (top->Parent()) top = top->Parent();
  if (TControl* t = ControlAtScreen(dynamic_cast<TWinControl*>(top), Screen)) return t;
  return FindDragTarget(Screen, false);
}

void SetDragCursor() {
  if (Screen) Screen->SetCursor(gDrag.Accepted ? gDrag.Source->DragCursor() : crNoDrop);
}

void DragTo(TPoint Screen) {
  gDrag.Last = Screen;
  TControl* t = DragTargetAt(Screen);
  TDragState state = dsDragMove;
  if (t != gDrag.Target) {
    if (TControl* old = gDrag.Target) {
      gDrag.Target = nullptr;
      bool a = false;
      TPoint p = old->ScreenToClient(Screen);
      old->DragOver(gDrag.Source, p.X, p.Y, dsDragLeave, a);
    }
    gDrag.Target = t;
    state = dsDragEnter;
  }
  gDrag.Accepted = false;
  if (t && gDrag.Source) {
    TPoint p = t->ScreenToClient(Screen);
    t->DragOver(gDrag.Source, p.X, p.Y, state, gDrag.Accepted);
  }
  if (gDrag.Source) SetDragCursor();
}

void Activate() {
  gDrag.Active = true;
  if (Screen) gDrag.SavedCursor = Screen->Cursor();
  gDrag.Source->SetMouseCapture(true);
}

// Ends the drag: drops on an accepting target when Drop, then tells the source.
void Finish(bool Drop) {
  TDragRun run = gDrag;
  gDrag = TDragRun{};
  if (!run.Source) return;
  if (run.Active) {
    if (Screen) Screen->SetCursor(run.SavedCursor);
    if (run.Source->MouseCapture()) run.Source->SetMouseCapture(false);
  }
  if (!run.Active) return;
  TControl* target = run.Target;
  if (target && !(Drop && run.Accepted)) {
    bool a = false;
    TPoint p = target->ScreenToClient(run.Last);
    target->DragOver(run.Source, p.X, p.Y, dsDragLeave, a);
    target = nullptr;
  }
  // The handlers below may free controls; the run was already cleared.
  if (target) {
    TPoint p = target->ScreenToClient(run.Last);
    target->DragDrop(run.Source, p.X, p.Y);
  }
  TPoint p = run.Source->ScreenToClient(run.Last);
  if (target) p = target->ScreenToClient(run.Last);
  TControlAccess::DoEndDrag(run.Source, target, p.X, p.Y);
}

}  // namespace

namespace zvctl {

bool DragMouseMessage(TControl* C, TMessage& M) {
  TPoint screen = C->ClientToScreen(TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)});
  gLastMouse = screen;
  if (!gDrag.Source || gDrag.Source != C) return false;
  switch (M.Msg) {
    case WM_MOUSEMOVE:
      if (!gDrag.Active) {
        if (std::abs(screen.X - gDrag.Start.X) < gDrag.Threshold && std::abs(screen.Y - gDrag.Start.Y) < gDrag.Threshold)
          return false;
        Activate();
      }
      DragTo(screen);
      return true;
    case WM_LBUTTONUP:
      if (!gDrag.Active) {
        // Released before the threshold: no drag, the control sees an ordinary release.
        gDrag = TDragRun{};
        return false;
      }
      gDrag.Last = screen;
      C->SetControlState(C->ControlState() & ~csClicked);
      Finish(true);
      return true;
    case WM_RBUTTONDOWN:
      if (!gDrag.Active) return false;
      Finish(false);
      return true;
    default:
      return gDrag.Active;
  }
}

void DragControlGone(TControl* C) {
  if (gDrag.Target == C) gDrag.Target = nullptr;
  if (gDrag.Source == C) {
    if (gDrag.Active && Screen) Screen->SetCursor(gDrag.SavedCursor);
    gDrag = TDragRun{};
  }
}

}  // namespace zvctl

void TControl::BeginDrag(bool Immediate, Integer Threshold) {
  if (gDrag.Source == this) return;
  if (gDrag.Source) Finish(false);
  gDrag.Source = this;
  gDrag.Start = gLastMouse;
  gDrag.Last = gLastMouse;
  gDrag.Threshold = Threshold < 0 ? GetSystemMetrics(SM_CXDRAG) : Threshold;
  if (Immediate) {
    Activate();
    DragTo(gLastMouse);
  }
}

void TControl::EndDrag(bool Drop) {
  if (gDrag.Source == this) Finish(Drop);
}

bool TControl::Dragging() const { return gDrag.Source == this && gDrag.Active; }

void TControl::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}

void TControl::DragDrop(TObject* Source, Integer X, Integer Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}
