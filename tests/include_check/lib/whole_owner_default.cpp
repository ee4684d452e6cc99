// Defaults the destructor of a class that owns a guard through a std::unique_ptr.
#include "zvguardowner.h"

TZVGuardOwner::~TZVGuardOwner() = default;
