// What the thumbnail library gives the libraries below it: the open dialog's frame strip, a
// thumbnail view of a multi-frame file's frames.
#pragma once

// Installs the frame strip's maker in the open dialog's hooks (once is enough; again is harmless).
void InstallThumbnailHooks();
