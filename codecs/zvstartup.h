// The image library's shared start-up and shut-down.
//
// Why here, with slots for the libraries above: the start-up installs the hooks and codec
// entries of the libraries up to the codecs, which link all of those. The libraries above the
// codecs (input/output, and later the view and the vector editor) have steps in the middle of
// the order, but a lower library never includes a higher one's headers, and moving the unit to
// the highest library would leave the codecs' own tests and tools without it and move again
// with every new top. So the order is kept here with a named slot for each higher step, and
// each higher library fills its slots from its own explicit install, which the program calls
// before the start-up; an empty slot is passed over.
#pragma once
#include <functional>
#include <string>

// The places in the order of the steps that belong to libraries above the codecs.
enum TZVStartUpSlot {
  zvsImageIO,  // after the utilities, before the image library, in both directions
  zvsView,     // after the image processing (shut-down: right after the gestures)
  zvsVector,   // after the utilities, before the image input/output (shut-down: after the image library)
  zvsSlotCount
};

// A higher library's start-up and shut-down step, with the names they are traced under.
struct TZVStartUpStep {
  const char* InitName = nullptr;
  void (*Init)() = nullptr;
  const char* FinalName = nullptr;
  void (*Final)() = nullptr;
};

// Fills Slot (a second call replaces the step). Call before the start-up; when the library is
// already started, Init runs at once so that its shut-down step has something to undo.
void RegisterLibraryStartUpStep(TZVStartUpSlot Slot, const TZVStartUpStep& Step);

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
