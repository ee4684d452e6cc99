// A key shortcut: a virtual key in the low byte with the modifier bits above (one definition
// for the menus and the image library's settings).
#pragma once
#include "SysTypes.h"

using TShortCut = Word;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
