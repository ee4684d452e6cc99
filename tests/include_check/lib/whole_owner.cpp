// Defines the constructor of a class that owns a guard through a std::unique_ptr.
#include "zvguardowner.h"

TZVGuardOwner::TZVGuardOwner() {}
