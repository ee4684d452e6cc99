#pragma once

// Hands the platform core the window layer's answers: the screen values and system metrics
// (ZVScreenInfoHook, ZVSysMetricHook) and the way threads reach the user-interface thread
// (SetSynchronizeHooks). Safe to call more than once and from any thread; the library start-up
// and the start of the toolkit's application object call it, so a program that uses either
// needs nothing more. A test that reaches these hooks without either calls it itself. A program
// without the window layer (one that only reads, writes and draws pictures) has none to install.
void InstallPlatformHooks();

// The window layer of a program that has one. Its units register it before main, so the
// graphics side, which never names a window, starts a widget-capable application object for it
// and installs its hooks; a program that links no window unit loads no widget library.
struct TZVWindowLayer {
  void (*InstallHooks)() = nullptr;
  void (*CreateApplication)(int& Argc, char** Argv) = nullptr;
};
// Registers the layer (the last registration wins); returns true for use in an initialiser.
bool RegisterWindowLayer(const TZVWindowLayer& Layer);
// The registered layer, or nil.
const TZVWindowLayer* WindowLayer();
