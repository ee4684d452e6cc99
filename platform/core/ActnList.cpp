/*
 * Keeps actions and their links pointing at each other: SetAction registers a link in the action's
 * FLinks, and property setters notify the registered links through Change.
 */
#include "ActnList.h"

#include <algorithm>

TBasicAction::~TBasicAction() {
  // Clients get no OnChange here; the cleared pointer keeps a later SetAction from touching the
  // freed action.
  for (TActionLink* l : std::vector<TActionLink*>(FLinks)) l->FAction = nullptr;
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::Change() {
  // Loops over a copy because an OnChange handler may call SetAction, which edits FLinks.
  for (TActionLink* l : std::vector<TActionLink*>(FLinks))
    if (l->OnChange) l->OnChange(this);
}

#define ACTION_SETTER(Name, Type, Field)          \
  void TCustomAction::Set##Name(Type Value) {     \
    if (Value == Field) return;                   \
    Field = Value;                                \
    Change();                                     \
  }
ACTION_SETTER(Caption, const std::string&, FCaption)
ACTION_SETTER(Hint, const std::string&, FHint)
ACTION_SETTER(Enabled, bool, FEnabled)
ACTION_SETTER(Checked, bool, FChecked)
ACTION_SETTER(Visible, bool, FVisible)
ACTION_SETTER(ImageIndex, Integer, FImageIndex)
#undef ACTION_SETTER

void TActionLink::SetAction(TBasicAction* Value) {
  if (Value == FAction) return;
  if (FAction) FAction->FLinks.erase(std::remove(FAction->FLinks.begin(), FAction->FLinks.end(), this), FAction->FLinks.end());
  FAction = Value;
  if (Value) {
    Value->FLinks.push_back(this);
    // Runs once on attaching, so the client can take over current properties; detaching with null
    // is silent.
    if (OnChange) OnChange(Value);
  }
}
