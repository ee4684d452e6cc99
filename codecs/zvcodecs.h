// The start-up of the codec library: every built-in codec's registry entry.
#pragma once
#include <span>
#include "zvformats.h"

// Every codec of this library, one entry each: a new codec joins by adding its entry here.
std::span<const TZVCodecEntry* const> GetBuiltInCodecs();

// Installs the LZW procedures of the global settings, builds the fax decode trees, gives the
// format detection its frame counters and installs the entry of every codec of this library into
// the format registry (InstallCodec), so that the registry, built before or after, reads, writes
// and recognises those formats. Call once at start-up.
void InstallBuiltInCodecs();
