/*
 * Copies caption, hint, enabled state and visibility between a control and its action, and keeps
 * the link that starts the copying. Linking an action and its later changes both end in the
 * FActionChange callback; Checked and ImageIndex are compared with a snapshot first, so that their
 * handlers get old and new values.
 */
#include "KvActions.h"

void KvControlActionChange(TControl* Control, TBasicAction* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  if (!CheckDefaults || Control->Caption().empty() || Control->Caption() == Control->Name())
    Control->SetCaption(a->Caption());
  if (!CheckDefaults || Control->Enabled()) Control->SetEnabled(a->Enabled());
  if (!CheckDefaults || Control->Hint().empty()) Control->SetHint(a->Hint());
  if (!CheckDefaults || Control->Visible()) Control->SetVisible(a->Visible());
}

void KvControlAssignTo(const TControl* Control, TCustomAction* Dest) {
  Dest->SetEnabled(Control->Enabled());
  Dest->SetHint(Control->Hint());
  Dest->SetCaption(Control->Caption());
  Dest->SetVisible(Control->Visible());
  Dest->OnExecute = Control->OnClick;
}

TKvControlActionLink::TKvControlActionLink(TControl* Client, TActionChange ActionChange)
    : TActionLink(Client), FActionChange(std::move(ActionChange)) {
  OnChange = [this](TBasicAction* Sender) { Changed(Sender); };
}

void TKvControlActionLink::Link(TBasicAction* Value, bool Loading) {
  // An OnChange raised inside SetAction is dropped by Changed, so linking hands the values over
  // once, below, with Loading deciding about the defaults.
  FLinking = true;
  SetAction(Value);
  FLinking = false;
  Snapshot();
  if (Value && FActionChange) FActionChange(Value, Loading);
}

void TKvControlActionLink::Snapshot() {
  if (TCustomAction* a = CustomAction()) {
    FChecked = a->Checked();
    FImageIndex = a->ImageIndex();
  }
}

void TKvControlActionLink::Changed(TBasicAction* Sender) {
  if (FLinking) return;
  if (TCustomAction* a = CustomAction()) {
    bool oldChecked = FChecked;
    Integer oldImage = FImageIndex;
    // Renewed before the handlers run, so a change they cause is compared with the current values.
    Snapshot();
    if (a->Checked() != oldChecked) CheckedChanged(oldChecked, a->Checked());
    if (a->ImageIndex() != oldImage) ImageIndexChanged(oldImage, a->ImageIndex());
  }
  if (FActionChange) FActionChange(Sender, false);
}
