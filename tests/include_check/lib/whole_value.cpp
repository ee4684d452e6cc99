// Holds a guard by value.
#include "zvguardfwd.h"

int ZVFreshDepth() {
  TZVGuard guard;
  return ZVGuardsHeld(&guard);
}
