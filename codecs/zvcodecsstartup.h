// The image library's start-up step (the format registry with every codec's entry and the hooks
// through which the container reaches the parameters) and the start-up of a program that links
// the libraries up to the codecs and none above them.
#pragma once
#include "zvlibrary.h"

// The start-up of the parameters, the codecs and the format registry, and its undoing.
void InitializeImageLibrary();
void FinalizeImageLibrary();

// The order of a program that links nothing above the codecs (no window library): the codecs'
// own tests, fuzz targets and benchmarks, and a command-line program that reads and writes
// pictures. It is the library's order (LibraryStaticInit) without the steps of the libraries
// above the codecs; the start-up target's tests hold the two side by side.
const TZVStartUpOrder& CodecsStartUpOrder();
// RunLibraryStartUp and RunLibraryShutDown over that order.
void CodecsStaticInit();
void CodecsStaticFinalize();
