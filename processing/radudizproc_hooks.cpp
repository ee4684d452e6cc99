#include "radudizproc_hooks.h"
#include "radudizproc_reduce.h"
#include "zvxConvert.h"

void InstallProcessingHooks() { ZVThresholdTo1BitHook = ThresholdTo1Bit; }
