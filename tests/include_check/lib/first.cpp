// Includes what it uses: compiles alone.
#include "zvguard.h"

int FirstDepth() { return ZVGuardDepth(TZVGuard{}); }
