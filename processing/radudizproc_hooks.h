// The start-up of the processing library: the kernels that the container (below it) reaches
// through hooks.
#pragma once

// Installs this library's kernels into the container's hooks (the renderers' resampling and
// packed-DIB kernels, the threshold of the conversion to one bit, flipping, rotation, the final size of a resample and resampling). Call once at
// start-up, before any image is converted, flipped, rotated or resampled. Also registers the
// clipboard's private formats.
void InstallProcessingHooks();
