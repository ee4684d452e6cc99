// Only passes pointers and references, and declares by-value uses it does not define: compiles
// with the declarations alone.
#include <memory>
#include "zvguardfwd.h"
#include "zvguardlist.h"
#include "zvguardstack.h"

TZVGuard* ZVNoGuard() { return nullptr; }
const TZVGuard& ZVSameGuard(const TZVGuard& Guard) { return Guard; }
TZVGuard ZVMakeGuard();
void ZVTakeGuard(TZVGuard Guard);
int ZVHeldTwice(const TZVGuard* Guard) { return 2 * ZVGuardsHeld(Guard); }

// A type of this source's own, read through a name another function gives a guard.
struct TZVTally {
  int Depth = 0;
};
int ZVTallyDepth(const TZVTally* Guard) { return Guard->Depth; }
int ZVStackSize(const TZVGuardStack& Stack) { return Stack.Size(); }
TZVGuard* ZVHeldGuard(const std::unique_ptr<TZVGuard>& Held) { return Held.get(); }
bool ZVHasTop(const TZVGuardList& List) { return List.Top() != nullptr && List.First != nullptr; }
// A namespace that a header it does not include also opens.
namespace zvguards {
int Spare() { return 0; }
}  // namespace zvguards
