/*
 * Keeps trees of components in which an owner deletes what it owns, and lets components of
 * different owners drop references to each other before one is freed. Links are stored on both
 * sides: FOwner mirrors the owner's FComponents, and a free notification sits in both components'
 * FFreeNotifies, so a change must update both. Notifications, state flags and loading calls travel
 * down the tree. Copying between persistent objects and the class names used in error texts are
 * handled here too.
 */
#include "Components.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>
#include "StrUtils.h"

std::string ClassNameOf(const TObject* Object) {
  if (!Object) return "nil";
  const char* mangled = typeid(*Object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // The demangled text is allocated with malloc, so it is copied into r before being freed; on
  // failure the mangled name serves instead.
  std::string r = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return r;
}

// ---- TPersistent ----

void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

// Reached when neither class knows the other. The call goes to Dest so that the text names this
// object as the source and Dest as the target.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  std::string src = Source ? ClassNameOf(Source) : "nil";
  throw EConvertError("Cannot assign a " + src + " to a " + ClassNameOf(this));
}

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) {
  // Only the TComponent part exists yet, so the owner's opInsert notification must not use this
  // object as its derived class.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell the others, last first; each call may shrink the list.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // Taken off before the call, so the loop ends even when an override of Notification skips the
    // inherited code.
    FFreeNotifies.pop_back();
    other->Notification(this, opRemove);
    // Make sure the other side no longer points at this component.
    other->RemoveNotification(this);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(Integer Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[Index];
}

Integer TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

namespace {
bool IsValidIdent(const std::string& s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
}  // namespace

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // A change of case only, "edit1" to "Edit1", needs no search. InsertComponent passes an empty
  // current name, so a non-empty name is checked there.
  if (!NewName.empty() && !SameText(CurName, NewName)) {
    TComponent* found = FindComponent(NewName);
    if (found && found != AComponent) throw EComponentError("A component named " + NewName + " already exists");
  }
}

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  if (FOwner) FOwner->ValidateRename(this, FName, NewName);
  FName = NewName;
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  AComponent->FOwner = nullptr;
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Checked before the old owner is left, so a name clash raises with nothing changed.
  ValidateRename(AComponent, "", AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Sent while AComponent is still in the list, so it hears of its own removal too.
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Clearing FOwner first keeps the child's destructor from calling RemoveComponent on this
    // owner. Reading back() anew each turn allows for a destructor that frees siblings.
    Remove(c);
    delete c;
  }
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Components of the same owner hear of each other through the owner already.
  if (FOwner == nullptr || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      // Stored before the call back, which ends the mutual recursion: A adds B, B adds A, and A
      // then finds B already listed.
      FFreeNotifies.push_back(AComponent);
      AComponent->FreeNotification(this);
    }
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Pass it on; iterate over a copy since handlers may change the list.
  std::vector<TComponent*> owned = FComponents;
  // A handler may have removed an entry since the copy was made, so each pointer is looked up in
  // the live list before use.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it)
    if (std::find(FComponents.begin(), FComponents.end(), *it) != FComponents.end())
      (*it)->Notification(AComponent, Operation);
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value) FComponentState.Include(csDesigning);
  else FComponentState.Exclude(csDesigning);
  if (SetChildren)
    for (TComponent* c : FComponents) c->SetDesigning(Value, true);
}

void TComponent::CollectForLoading(std::vector<TComponent*>& List) {
  // Owner before owned: if A owns B and C, and B owns D, the order is A, B, D, C.
  List.push_back(this);
  for (TComponent* c : FComponents) c->CollectForLoading(List);
}

void TComponent::BeginLoading() {
  std::vector<TComponent*> all;
  CollectForLoading(all);
  for (TComponent* c : all) c->FComponentState.Include(csLoading);
}

void TComponent::EndLoading() {
  std::vector<TComponent*> all;
  CollectForLoading(all);
  // Components without the flag, such as ones inserted after BeginLoading, are skipped. The list
  // holds plain pointers, so Loaded must not free a component still to come.
  for (TComponent* c : all)
    if (c->FComponentState.Contains(csLoading)) c->Loaded();
}

// An override must call this, or csLoading stays set and the next EndLoading calls Loaded again.
void TComponent::Loaded() { FComponentState.Exclude(csLoading); }
