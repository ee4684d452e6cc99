// The start-up of the codec library: every built-in codec's registry entry.
#pragma once

// Installs the LZW procedures of the global settings, builds the fax decode trees and the entry of every codec of this
// library into the format registry (InstallCodec), so
// that the registry, built before or after, reads, writes and recognises those formats. Call
// once at start-up.
void InstallBuiltInCodecs();
