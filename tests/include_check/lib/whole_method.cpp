// Defines a member function of a class its includes only declare.
#include "zvguardfwd.h"

int TZVGuardStack::Size() const { return 0; }
