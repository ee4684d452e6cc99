#pragma once
// A fixture of the include check: the header that declares the guard.
struct TZVGuard {
  int Depth = 0;
};
inline int ZVGuardDepth(const TZVGuard& Guard) { return Guard.Depth; }
namespace zvguards {
inline int Limit() { return 8; }
}  // namespace zvguards
