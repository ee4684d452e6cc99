#pragma once
// A fixture of the include check: a class that owns a guard it only declares, so that its
// constructors and destructor need the whole guard where they are defined.
#include <memory>
struct TZVGuard;
class TZVGuardOwner {
 public:
  TZVGuardOwner();
  ~TZVGuardOwner();

 private:
  std::unique_ptr<TZVGuard> FHeld;
};
