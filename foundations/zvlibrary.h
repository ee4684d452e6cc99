// The library's counted start-up and shut-down, run over an order of steps, and the services that
// the start-up prepares: the late-bound touch-gesture entry points, the two-colour gradient fill
// and the library's debug log.
//
// Why the order is not here: most steps belong to the libraries above this one, and a lower
// library never names a higher one. The library's order is written once in the start-up target
// that links every library (app/startup: LibraryStaticInit); a program that links only
// the libraries up to the codecs runs the codecs' order (CodecsStaticInit), that order without
// the upper libraries' steps.
#pragma once
#include <functional>
#include <span>
#include <string>
#include "Colors.h"
#include "SysTypes.h"

class TCanvas;

// One step of the start-up or the shut-down, traced under its name.
struct TZVStartUpStep {
  const char* Name = nullptr;
  void (*Run)() = nullptr;
};

// A program's start-up steps and its shut-down steps, each list in the order they run.
struct TZVStartUpOrder {
  std::span<const TZVStartUpStep> StartUp;
  std::span<const TZVStartUpStep> ShutDown;
};

// Counted start-up: only the first call (count 0 -> 1) runs Order.StartUp, under one lock; a
// start-up while the library is started only counts, whichever order it names. The order must
// outlive the shut-down that ends this start-up.
void RunLibraryStartUp(const TZVStartUpOrder& Order);
// Counted shut-down: only the call that brings the count back to 0 runs the shut-down steps of
// the order that the start-up ran; a shut-down without a start-up does nothing.
void RunLibraryShutDown();
// The number of start-ups not yet matched by a shut-down.
int LibraryStartUpCount();
// Called with each step's name just before the step runs; for tracing the order.
extern std::function<void(const std::string& Step)> ZVLibraryStepTrace;

// The utilities' own steps: the platform's hooks, the global settings and the cosine table; and
// the default interface font and the word table freed again.
void InitUtilitiesStatic();
void FinalizeUtilitiesStatic();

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
