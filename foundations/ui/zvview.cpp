#include "zvview.h"

TZVView::TZVView(TComponent* AOwner) : TCustomControl(AOwner), FListeners(std::make_unique<TList>()) {
  FControlStyle |= csAcceptsControls | csOpaque | csReplicatable | csNeedsBorderPaint;
  if (!NewStyleControls) FControlStyle |= csFramed;
  FParentCtl3D = false;
  FCtl3D = false;
}

TZVView::~TZVView() {
  // Each listener hears of the end once; its record goes right after the call. The record
  // leaves the list first, so a listener that removes itself meanwhile does no harm.
  while (FListeners->Count() > 0) {
    auto* rec = static_cast<TZVViewListener*>(FListeners->Items(0));
    FListeners->Delete(0);
    if (rec->Callback) rec->Callback(rec->Data, this, zvlkViewDestroying);
    delete rec;
  }
  FListeners.reset();
}

void TZVView::SetBackground(TColor Value) { FBackground = Value; }

void TZVView::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  RecreateWnd();
}

void TZVView::NotifyListeners(Integer Kind) {
  // A listener may remove itself (or another) while being called: walk a copy and skip the
  // records that left the list meanwhile.
  std::vector<void*> snapshot;
  for (Integer i = 0; i < FListeners->Count(); ++i) snapshot.push_back(FListeners->Items(i));
  for (void* p : snapshot) {
    if (FListeners->IndexOf(p) < 0) continue;
    auto* rec = static_cast<TZVViewListener*>(p);
    if (rec->Callback) rec->Callback(rec->Data, this, Kind);
  }
}

void TZVView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) {
    if (NewStyleControls && FCtl3D) {
      Params.Style &= ~WS_BORDER;
      Params.ExStyle |= WS_EX_CLIENTEDGE;
    } else {
      Params.Style |= WS_BORDER;
    }
  }
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TZVView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      TCustomControl::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      TCustomControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_CTL3DCHANGED:
      TCustomControl::WndProc(Message);
      RecreateWnd();
      return;
    default:
      TCustomControl::WndProc(Message);
  }
}
