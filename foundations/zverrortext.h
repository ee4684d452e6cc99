// The text of the exception being handled, for a boundary that must not throw (a destructor, a
// C library's callback, an interface that answers with codes) and keeps the reason instead.
#pragma once
#include <string>

// Only inside a catch handler: what() of a standard or library exception, else a fixed phrase.
std::string ZVCurrentExceptionText();
