// Uses the guard without including its header: compiles only after first.cpp in one unity batch.
static int SecondDepth() { return ZVGuardDepth(TZVGuard{}); }
int SecondDepthPlusOne() { return SecondDepth() + 1; }
