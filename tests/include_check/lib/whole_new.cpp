// Makes a guard with new, and measures one.
#include "zvguardfwd.h"

TZVGuardStack* ZVNewGuardStack() { return new TZVGuardStack; }
unsigned ZVGuardSize() { return sizeof(TZVGuard); }
