#pragma once
// A fixture of the include check: a list that hands out guards it only declares.
struct TZVGuard;
class TZVGuardList {
 public:
  TZVGuard* Top() const { return First; }
  TZVGuard* First = nullptr;
};
