#pragma once
// A fixture of the include check: the guard and its stack only declared, as a header that needs
// no more than pointers to them would; what uses them whole must include their own headers.
struct TZVGuard;
class TZVGuardStack;
int ZVGuardsHeld(const TZVGuard* Guard);
