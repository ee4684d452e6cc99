// The platform's warning beep for refused input. Every beep is also counted, so that a program
// (and its tests) can tell that input was refused.
#pragma once
#include "Messages.h"

// Type: 0 (the default sound) or one of the message-box sound kinds; all give the same beep here.
void MessageBeep(UINT Type);
// Beeps since the process started.
Integer MessageBeepCount();
