#pragma once
// A fixture of the include check: the header that defines the guard stack, with a plain function
// and a plain enum of its own.
class TZVGuardStack {
 public:
  int Size() const;
};
enum TGuardOrder { goOldestFirst, goNewestFirst };
int GuardStackLimit();
void ForEachGuardSlot(void (*Visit)(int Slot));
