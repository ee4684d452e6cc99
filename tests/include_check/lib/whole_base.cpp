// Derives from a type its includes only declare.
#include "zvguardfwd.h"

struct TZVNamedGuard : public TZVGuard {
  int Name = 0;
};
int ZVNamedGuardName(const TZVNamedGuard& Guard) { return Guard.Name; }
