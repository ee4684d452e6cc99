// Makes a guard with std::make_unique.
#include <memory>
#include "zvguardfwd.h"

std::unique_ptr<TZVGuard> ZVMadeGuard() { return std::make_unique<TZVGuard>(); }
