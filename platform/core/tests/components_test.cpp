/*
 * Checks component ownership, naming, notifications, loading state and persistent assignment by
 * building small trees and inspecting the result. TLogged writes its destruction and the
 * notifications it receives to the shared log behind g_log, so a test can compare whole event
 * sequences. A test that wants the log points g_log at its own vector and resets it before that
 * vector dies.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Components.h"

namespace {
// Null turns logging off, which is how the tests that use TLogged only for Ref or loading state
// run.
std::vector<std::string>* g_log = nullptr;

class TLogged : public TComponent {
 public:
  explicit TLogged(TComponent* AOwner, std::string Id) : TComponent(AOwner), FId(std::move(Id)) {}
  ~TLogged() override {
    if (g_log) g_log->push_back("free " + FId);
  }
  TComponent* Ref = nullptr;
  int LoadedCalls = 0;
  bool WasLoadingInLoaded = false;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // Only a removal of the referenced component clears Ref, so a test can tell from Ref whether
    // the notification arrived.
    if (Operation == opRemove && AComponent == Ref) Ref = nullptr;
    // Logged after the base call, so entries made by children during that call come before this
    // component's own.
    if (g_log) g_log->push_back(FId + (Operation == opInsert ? " +" : " -") + AComponent->Name());
  }
  void Loaded() override {
    // Sampled on entry, before the base Loaded runs, to show whether csLoading is still set when
    // the hook is called.
    WasLoadingInLoaded = ComponentState().Contains(csLoading);
    TComponent::Loaded();
    ++LoadedCalls;
  }

 private:
  std::string FId;
};

class TPoint3 : public TPersistent {
 public:
  int X = 0;
  void Assign(const TPersistent* Source) override {
    // The cast gives null for any other class, and the base Assign then raises the conversion
    // error.
    if (auto* p = dynamic_cast<const TPoint3*>(Source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(Source);
  }
};
class TOther : public TPersistent {};
}  // namespace

TEST(Component, OwnerFreesWhatItOwnsLastFirst) {
  std::vector<std::string> log;
  g_log = &log;
  auto* owner = new TLogged(nullptr, "owner");
  auto* a = new TLogged(owner, "a");
  auto* b = new TLogged(owner, "b");
  a->SetName("A");
  b->SetName("B");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(b->ComponentIndex(), 1);
  // Lookup ignores case: "a" finds the component named "A".
  EXPECT_EQ(owner->FindComponent("a"), a);
  // A child freed early leaves its owner's list; the owner and its children hear of it.
  delete a;
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->FindComponent("A"), nullptr);
  log.clear();
  auto* c = new TLogged(owner, "c");
  EXPECT_EQ(log, (std::vector<std::string>{"b +", "owner +"}));  // the owner passes it on to its children
  (void)c;
  log.clear();
  delete owner;
  // The TLogged destructor body runs before the base destructor that frees the children, so "free
  // owner" comes first, then c and b in reverse order of insertion.
  EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free c", "free b"}));
  // The log is a local vector; a pointer left behind would make later TLogged objects write to a
  // dead object.
  g_log = nullptr;
}

TEST(Component, NamesAreCheckedAndUniquePerOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Button1");
  try {
    // Uniqueness ignores case, and the message quotes the name as the caller spelled it.
    b->SetName("BUTTON1");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "A component named BUTTON1 already exists");
  }
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  a->SetName("button1");  // renaming itself with another case is fine
  // An empty name is accepted, unlike one that starts with a digit or contains a space.
  b->SetName("");
  EXPECT_EQ(owner.Components(1), b);
  EXPECT_THROW(owner.Components(2), EListError);
}

TEST(Component, FreeNotificationClearsReferencesBothWays) {
  TLogged left(nullptr, "left");
  auto* right = new TLogged(nullptr, "right");
  left.Ref = right;
  right->Ref = &left;
  // Makes right tell left when it is freed; setting Ref alone registers nothing.
  right->FreeNotification(&left);
  EXPECT_TRUE(left.ComponentState().Contains(csFreeNotification));
  delete right;
  EXPECT_EQ(left.Ref, nullptr);
  // After RemoveFreeNotification nothing is told any more.
  auto* third = new TLogged(nullptr, "third");
  left.Ref = third;
  left.FreeNotification(third);
  left.RemoveFreeNotification(third);
  delete third;
  EXPECT_NE(left.Ref, nullptr);
  // The other direction: the component that asked is freed first; the survivor forgets it.
  auto* watcher = new TLogged(nullptr, "watcher");
  TLogged target(nullptr, "target");
  watcher->FreeNotification(&target);
  delete watcher;
  // Freeing target now must not touch the freed watcher (ASan would report it).
}

TEST(Component, InsertRemoveStateAndLoading) {
  TComponent a(nullptr), b(nullptr);
  auto* child = new TLogged(&a, "child");
  // Inserting into b also takes the child out of a, with no explicit removal first.
  b.InsertComponent(child);
  EXPECT_EQ(child->Owner(), &b);
  EXPECT_EQ(a.ComponentCount(), 0);
  b.RemoveComponent(child);
  EXPECT_EQ(child->Owner(), nullptr);
  // Back under a, the child is freed with it; left without an owner it would leak.
  a.InsertComponent(child);

  a.SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  // A component created after SetDesigning picks the flag up from its owner.
  auto* late = new TComponent(&a);
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning));

  a.BeginLoading();
  EXPECT_TRUE(child->ComponentState().Contains(csLoading));
  // Loaded runs once on the child while csLoading is still set; the flag is gone from both
  // components afterwards.
  a.EndLoading();
  EXPECT_EQ(child->LoadedCalls, 1);
  EXPECT_TRUE(child->WasLoadingInLoaded);
  EXPECT_FALSE(child->ComponentState().Contains(csLoading));
  EXPECT_FALSE(a.ComponentState().Contains(csLoading));
}

TEST(Component, DestroyingMarksTheWholeTree) {
  TComponent a(nullptr);
  auto* c = new TComponent(&a);
  a.Destroying();
  EXPECT_TRUE(c->ComponentState().Contains(csDestroying));
}

TEST(Persistent, AssignCopiesOrRaisesWithClassNames) {
  TPoint3 p, q;
  q.X = 7;
  p.Assign(&q);
  EXPECT_EQ(p.X, 7);
  TOther o;
  try {
    p.Assign(&o);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot assign a "), std::string::npos);
    // Searched separately from the start of the message, so a namespace prefix before TOther does
    // not matter.
    EXPECT_NE(std::string(e.what()).find("TOther to a "), std::string::npos);
  }
}
