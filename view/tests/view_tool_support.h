// A hosted view with a known image, one mouse mode switched on, injected input and a log of
// OnUserInteraction, for the tests of the pixel tools.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "Messages.h"
#include "view_test_support.h"

namespace viewtest {

// Sets up the view in order: picture, zoom, update, mouse mode, and only then the event log, so
// events raised during the setup are not in Events. Injected input takes client coordinates, which
// CX and CY give for a bitmap pixel. The handler captures this, so the object must stay where it
// was built; a copy's view would not log into the copy.
struct TToolView {
  THostedView Host;
  TRadudizView* V;
  std::vector<std::pair<TZVUserInteractionEvent, Integer>> Events;
  TToolView(Integer W, Integer H, double Zoom, TZVMouseInteractItem Mode, Integer ClientW = 200, Integer ClientH = 150)
      : Host(ClientW, ClientH), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(W, H).get());
    V->SetZoom(Zoom);
    V->Update();
    V->SetMouseInteractGeneral(TZVMouseInteract{Mode});
    V->OnUserInteraction = [this](TObject*, TZVUserInteractionEvent E, Integer Info) { Events.push_back({E, Info}); };
  }
  // Client position of a bitmap pixel's top-left corner.
  Integer CX(Integer X) { return V->BitmapToClientX(X); }
  Integer CY(Integer Y) { return V->BitmapToClientY(Y); }
  void Down(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONDOWN, S, X, Y); }
  // The default is a move with the left button held; pass an empty shift state for a hover.
  void Move(Integer X, Integer Y, TShiftState S = ssLeft) { InjectMouse(V, WM_MOUSEMOVE, S, X, Y); }
  void Up(Integer X, Integer Y, TShiftState S = TShiftState()) { InjectMouse(V, WM_LBUTTONUP, S, X, Y); }
  void Drag(Integer X1, Integer Y1, Integer X2, Integer Y2, TShiftState S = TShiftState()) {
    Down(X1, Y1, S);
    // Integer halves: from 10 to 25 the first move goes to 17.
    Move((X1 + X2) / 2, (Y1 + Y2) / 2, S | ssLeft);
    Move(X2, Y2, S | ssLeft);
    Up(X2, Y2, S);
  }
  void Key(Word K, TShiftState S = TShiftState()) {
    InjectKey(V, K, S, true);
    InjectKey(V, K, S, false);
  }
  Integer Count(TZVUserInteractionEvent E) const {
    return Integer(std::count_if(Events.begin(), Events.end(), [E](const auto& P) { return P.first == E; }));
  }
  // The window as the view paints it.
  TColor WindowPixel(Integer X, Integer Y) {
    // Each call paints the whole view again, so the pixel reflects the state at that moment.
    TBitmap grab(V->Width(), V->Height(), pf24bit);
    V->PaintTo(grab.Canvas(), 0, 0);
    return grab.GetPixelColor(X, Y) & 0xFFFFFF;
  }
  // Runs the paint code for its effects on the view and drops the picture.
  void Paint() {
    TBitmap grab(V->Width(), V->Height(), pf24bit);
    V->PaintTo(grab.Canvas(), 0, 0);
  }
};

inline bool SamePixels(TZVBitmap* A, TZVBitmap* B) {
  // Equal sizes keep the reads of B within its bounds below.
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x)
      if (!(A->GetPixelAsRGB(x, y) == B->GetPixelAsRGB(x, y))) return false;
  return true;
}

}  // namespace viewtest
