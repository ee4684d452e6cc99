// The control side of an action, on the platform's lean action model: a control linked to an
// action takes the action's caption, enabled state, hint and visibility when linked and on every
// change of the action, a click without its own handler runs the action, and a control assigned
// to an action hands these values back.
#pragma once
#include <functional>
#include "ActnList.h"
#include "Controls.h"

// The class library's part of ActionChange: with CheckDefaults a value is taken only where the
// control still holds its default (empty caption or the control's name, enabled, empty hint,
// visible).
void KvControlActionChange(TControl* Control, TBasicAction* Sender, bool CheckDefaults);
// The class library's part of AssignTo an action: enabled state, hint, caption, visibility and
// the click handler as the action's OnExecute.
void KvControlAssignTo(const TControl* Control, TCustomAction* Dest);

// A control's action link. The action only says that something changed, so the link keeps the
// values it saw last: a link-level setter runs only for the value that changed, and only while
// the control still showed the old value (the property is "linked"); then the control's
// ActionChange runs as the class library's link does on every change.
class TKvControlActionLink : public TActionLink {
 public:
  using TActionChange = std::function<void(TBasicAction* Sender, bool CheckDefaults)>;
  TKvControlActionLink(TControl* Client, TActionChange ActionChange);
  // Links the action and lets the control take its values (checking defaults while loading).
  void Link(TBasicAction* Value, bool Loading);
  TCustomAction* CustomAction() const { return dynamic_cast<TCustomAction*>(Action()); }

 protected:
  // Called for a changed Checked or ImageIndex with the action's old value.
  virtual void CheckedChanged(bool /*Old*/, bool /*Value*/) {}
  virtual void ImageIndexChanged(Integer /*Old*/, Integer /*Value*/) {}

 private:
  void Snapshot();
  void Changed(TBasicAction* Sender);
  TActionChange FActionChange;
  bool FLinking = false;
  bool FChecked = false;
  Integer FImageIndex = -1;
};
