// Uses a function and an enumerator, neither prefixed, that only a header it does not include
// declares.
#include "zvguardfwd.h"

int ZVGuardsAllowed() { return GuardStackLimit() + int(goNewestFirst); }
