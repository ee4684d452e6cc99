// DirectDraw surfaces: the decoder and encoder that the platform imaging component carries for
// the DDS container. Reading and writing go through ReadWICStream and WriteWICStream (zvwic.h).
#pragma once
#include <vector>
#include "WicImaging.h"

// The first surface of a DDS file in memory; raises EZVException naming what is wrong.
TWICFrame DecodeDDS(const std::vector<Byte>& Data);
// Adds the DDS decoder and the uncompressed 32-bit encoder to the component. Called at start-up.
void RegisterDDSCodec();
