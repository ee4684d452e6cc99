// The image library's start-up as a program runs it: every library's install and the one order
// of the start-up and shut-down steps. This target links every library, so that the order can
// name each library's steps where they belong; the libraries themselves name none above them.
#pragma once
#include "zvlibrary.h"

// Each library's install: the hooks, makers, dialogs and codec entries through which a lower
// library reaches a higher one, in one written order. A program calls it before its start-up,
// and again before a start-up that follows a full shut-down (the image library's shut-down
// removes every codec entry). A library's own tests install only that library and the ones
// below it: what a lower library does without the upper ones is part of what they check.
void InstallLibraries();

// The library's start-up and shut-down steps.
const TZVStartUpOrder& LibraryStartUpOrder();

// Counted start-up and shut-down over that order (RunLibraryStartUp, RunLibraryShutDown).
void LibraryStaticInit();
void LibraryStaticFinalize();

// The program's entry into and exit from the library (what the utilities unit's initialisation
// and finalisation do): each runs its body once however often it is called; the first makes
// the word table fill itself at its first lookup and starts the library, the second shuts it
// down.
void InitializeUtilitiesUnit();
void FinalizeUtilitiesUnit();
