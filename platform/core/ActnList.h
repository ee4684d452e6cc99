// A lean action model: actions that run a handler and carry a caption and hint, the hint action
// that the application sends to show its hint, and the link that ties a control to an action.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "Components.h"

class TActionLink;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  ~TBasicAction() override;
  // Runs OnExecute; false when there is none.
  virtual bool Execute();
  // Runs OnUpdate; false when there is none.
  virtual bool Update();
  TNotifyEvent OnExecute, OnUpdate;

 protected:
  // Tells every link that a property changed.
  void Change();

 private:
  friend class TActionLink;
  std::vector<TActionLink*> FLinks;
};

class TCustomAction : public TBasicAction {
 public:
  using TBasicAction::TBasicAction;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  bool Execute() override { return FEnabled && TBasicAction::Execute(); }

 private:
  std::string FCaption, FHint;
  bool FEnabled = true, FChecked = false, FVisible = true;
  Integer FImageIndex = -1;
};

class TAction : public TCustomAction {
 public:
  using TCustomAction::TCustomAction;
};

// Carries the application's current hint to whoever shows hints.
class THintAction : public TCustomAction {
 public:
  explicit THintAction(const std::string& Hint) : TCustomAction(nullptr) { SetHint(Hint); }
};

// Ties a client to an action: the client hears of the action's changes through OnChange, and the
// link drops the action when it is freed.
class TActionLink : public TObject {
 public:
  explicit TActionLink(TObject* Client) : FClient(Client) {}
  ~TActionLink() override { SetAction(nullptr); }
  TActionLink(const TActionLink&) = delete;
  TActionLink& operator=(const TActionLink&) = delete;
  TObject* Client() const { return FClient; }
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* Value);
  bool Execute() { return FAction && FAction->Execute(); }
  std::function<void(TBasicAction* Action)> OnChange;

 private:
  friend class TBasicAction;
  TObject* FClient;
  TBasicAction* FAction = nullptr;
};
