// The BC7 block decoder behind the DDS reader.
#pragma once
#include "SysTypes.h"

// The 16 pixels of one 16-byte BC7 block, row by row, as BGRA. Blocks of the reserved mode
// (first byte 0) decode as transparent black.
void DdsDecodeBC7Block(const Byte* Block, Byte Out[16][4]);
