// Why the last step on this thread that answers with a flag, a count or a code instead of raising
// failed: a reader that sets the abort flag, format detection that answers "unknown", a decoder of
// the imaging component, the desktop's thumbnail cache, a boundary that must not throw. There is one
// such store for all of them. It lives here, below every library that keeps a reason, the imaging
// layer included, so each keeps its reason where the step fails and the operation that reports it
// reads the same store whichever library failed.
//
// Per thread: an operation runs on one thread from start to end (a worker starts a thread of its
// own). An operation that reports the reason clears it once at its start (an operation of the
// input/output component, format detection, the desktop's thumbnail look-up); a reason kept later
// replaces an earlier one.
#pragma once
#include <string>

// Keeps Why as this thread's last reason. Never raises.
void ZVKeepReason(std::string Why) noexcept;
// This thread's last reason ("" when none was kept since the last clear).
const std::string& ZVLastReason() noexcept;
// This thread's last reason, which is then forgotten: for the one that reports it (a nested
// operation's reason must not attach to the one around it).
std::string ZVTakeReason() noexcept;
// Forgets this thread's last reason.
void ZVClearReason() noexcept;
