// The class library's persistent objects and components: ownership, names, free notification,
// component state and the end-of-loading call.
#pragma once
#include <string>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"

ZV_DECLARE_EXCEPTION(EComponentError, Exception)

// An object whose state can be copied from another of a compatible class.
class TPersistent : public TObject {
 public:
  // Copies Source into this object. The default asks Source to assign itself to this object
  // (AssignTo) and raises EConvertError "Cannot assign a X to a Y" when neither side knows how.
  virtual void Assign(const TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateFlag : uint16_t {
  csLoading = 1 << 0,
  csReading = 1 << 1,
  csWriting = 1 << 2,
  csDestroying = 1 << 3,
  csDesigning = 1 << 4,
  csAncestor = 1 << 5,
  csUpdating = 1 << 6,
  csFixups = 1 << 7,
  csFreeNotification = 1 << 8,
  csInline = 1 << 9,
  csDesignInstance = 1 << 10,
};
// A set of TComponentStateFlag values.
class TComponentState {
 public:
  constexpr TComponentState() = default;
  constexpr TComponentState(TComponentStateFlag f) : FBits(f) {}
  constexpr bool Contains(TComponentStateFlag f) const { return (FBits & f) != 0; }
  constexpr void Include(TComponentStateFlag f) { FBits = static_cast<uint16_t>(FBits | f); }
  constexpr void Exclude(TComponentStateFlag f) { FBits = static_cast<uint16_t>(FBits & ~f); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint16_t Bits() const { return FBits; }
  constexpr bool operator==(const TComponentState&) const = default;

 private:
  uint16_t FBits = 0;
};

// A component owns the components created with it as owner and frees them with itself.
// A component freed earlier leaves its owner's list. Components that asked for a free notification
// of each other (FreeNotification) are told through Notification(..., opRemove) before either goes,
// so that they can drop their references.
//
// Destruction order: the component marks itself and everything it owns csDestroying, tells the
// components that asked for its free notification, frees its owned components (last first), and
// finally leaves its owner. As in C++ generally, during ~TComponent virtual calls on this object
// reach TComponent's own methods; a descendant's fields are already gone by then.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Names are empty or identifiers (letter or '_' first, then letters, digits, '_'); unique
  // (ignoring case) among the components of one owner. Raises EComponentError otherwise.
  virtual void SetName(const std::string& NewName);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
  TComponent* Components(Integer Index) const;
  // Index of this component in its owner's list; -1 without owner.
  Integer ComponentIndex() const;
  // The owned component with that name (case-insensitive), or nullptr.
  TComponent* FindComponent(const std::string& AName) const;

  // Takes AComponent over from its current owner (if any).
  void InsertComponent(TComponent* AComponent);
  // Releases AComponent without freeing it; it then has no owner.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, last first.
  void DestroyComponents();
  // Marks this component and its owned components csDestroying.
  void Destroying();

  // Asks to be told (Notification with opRemove) when AComponent is freed, and vice versa.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  // Marks this component and its owned components as being designed.
  void SetDesigning(bool Value, bool SetChildren = true);
  // Marks this component and its owned components csLoading, as a reader does before it sets
  // their properties; EndLoading then calls Loaded on each, this one first.
  void BeginLoading();
  void EndLoading();

 protected:
  // Called on insertion and removal of owned components and on the free of a component that
  // asked for free notification. The default forgets a freed component's notification entry and
  // passes the call on to every owned component.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Called once all properties were read; the default clears csLoading.
  virtual void Loaded();
  TComponentState FComponentState;

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);
  void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName);
  void CollectForLoading(std::vector<TComponent*>& List);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

// The name of an object's class as written in the code.
std::string ClassNameOf(const TObject* Object);
