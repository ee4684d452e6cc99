// Services that the library start-up prepares: the late-bound touch-gesture entry points, the
// two-colour gradient fill and the library's debug log. The counted start-up and shut-down
// themselves live in the highest library (they call the installs of the libraries above this one).
#pragma once
#include <functional>
#include <string>
#include "Colors.h"
#include "SysTypes.h"

class TCanvas;

// The window manager's touch-gesture entry points. This platform offers none, so they stay
// unavailable and views fall back to plain mouse input.
void LoadGestureFunctions();
void UnloadGestureFunctions();
bool GestureFunctionsAvailable();

// True when the gradient fill is available (our canvas always has it).
bool LoadGradientFillFunction();
// Fills Rect with Color1 at the left edge (top when Vertical) to Color2 at the right (bottom)
// edge; system colours are resolved first. False when there is no canvas or the fill fails.
bool GradientFillRect(const TRect& Rect, TCanvas* Canvas, TColor Color1, TColor Color2, bool Vertical);

// Appends "<date> <time> : <Message>" to the log file named by the settings' DebugLog; nothing
// when no name is set. Never raises: a missing file is created and a failing write is passed
// over, since the log is called from drawing and conversion code that must not fail because of it.
void WriteDebugLog(const std::string& Message);
// Closes the log file (the library shut-down).
void CloseDebugLog();
