// The image library's shared start-up and shut-down.
//
// Why here: the start-up installs the hooks and codec entries of every library above the
// foundations (image parameters, processing, codecs), and a lower library never calls a higher
// one. The codecs are the highest library that exists, and they link all of those, so the
// counted start-up lives with them; a program or test that uses the library calls it once
// before any image work and the shut-down once at the end. Libraries built later above the
// codecs add their own steps through their own install when they start.
#pragma once
#include <functional>
#include <string>

// Counted start-up: only the first call (count 0 -> 1) runs the steps, under one lock.
void LibraryStaticInit();
// Counted shut-down: only the call that brings the count back to 0 runs the steps (in reverse
// order); a shut-down without a start-up does nothing.
void LibraryStaticFinalize();
// The program's entry into and exit from the library (what the utilities unit's initialisation
// and finalisation do): each runs its body once however often it is called; the first makes
// the word table fill itself at its first lookup and starts the library, the second shuts it
// down.
void InitializeUtilitiesUnit();
void FinalizeUtilitiesUnit();
// The number of start-ups not yet matched by a shut-down.
int LibraryStartUpCount();

// Called with each step's name just before the step runs; for tracing the order.
extern std::function<void(const std::string& Step)> ZVLibraryStepTrace;
