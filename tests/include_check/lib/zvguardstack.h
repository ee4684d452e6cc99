#pragma once
// A fixture of the include check: the header that defines the guard stack.
class TZVGuardStack {
 public:
  int Size() const;
};
