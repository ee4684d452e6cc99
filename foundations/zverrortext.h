// The text of the exception being handled, for a boundary that must not throw (a destructor, a
// C library's callback, an interface that answers with codes) and keeps the reason instead.
#pragma once
#include <string>

// Only inside a catch handler: what() of a standard or library exception, else a fixed phrase.
std::string ZVCurrentExceptionText();

// Only inside a catch handler, at a boundary that has no caller to tell (a destructor, a callback
// on another thread): keeps "<Where>: <ZVCurrentExceptionText()>" as this thread's last reason
// (ZVLastReason, zvlastreason.h) and writes it to the debug log. Never raises.
void ZVKeepBoundaryFailure(const char* Where);
