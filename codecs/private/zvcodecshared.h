// What the sources of this library share beyond the codec frame (zvcodecframe.h). Each source
// that uses a name of it includes it itself: a source compiles on its own, in a unity batch of
// any size or none, and no file-scope using-declaration of one source serves another.
#pragma once
#include <string>
#include "SysTypes.h"

// A count or size as it appears in a failure text.
inline std::string Num(Int64 V) { return std::to_string(V); }
