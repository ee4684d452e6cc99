// Reads a member of a guard that a call returns.
#include "zvguardlist.h"

int ZVTopDepth(const TZVGuardList& List) { return List.Top()->Depth; }
