#pragma once

// Hands the platform core the window layer's answers: the screen values and system metrics
// (ZVScreenInfoHook, ZVSysMetricHook) and the way threads reach the user-interface thread
// (SetSynchronizeHooks). Safe to call more than once and from any thread; the library start-up
// and the start of the toolkit's application object call it, so a program that uses either
// needs nothing more. A test that reaches these hooks without either calls it itself.
void InstallPlatformHooks();
