// Uses a function and an enumerator, neither prefixed, that only a header it does not include
// declares.
#include "zvguardfwd.h"

int ZVGuardsAllowed() { return GuardStackLimit() + int(goNewestFirst); }
// A call whose line ends with "{" defines nothing.
int ZVVisitGuardSlots() {
  int visited = 0;
  ForEachGuardSlot([](int Slot) {
    (void)Slot;
  });
  return visited;
}
