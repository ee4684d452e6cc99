// Reads a member through a pointer to a type its includes only declare.
#include "zvguardfwd.h"

int ZVGuardsHeld(const TZVGuard* Guard) { return Guard->Depth; }
