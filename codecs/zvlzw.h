// LZW coders of GIF (variable-width codes, least significant bit first, in sub-blocks) and TIFF
// (9..12-bit codes, most significant bit first, early width switch; the TIFF decoder also reads
// old-style strips, recognised by their first two bytes as libtiff does: codes least significant
// bit first, no early switch). Codecs reach them only
// through the procedure fields of the global settings and of TIOParams, so an application can
// replace or remove them per call or globally.
#pragma once
#include "SysTypes.h"

class TStream;
class TIOParams;

// Per-strip state of the TIFF coders, owned through the caller's variable.
struct TZVTIFFLZWDecoder;
struct TZVTIFFLZWEncoder;

// Decodes Width x Height indexes into Buffer from the stream positioned at the minimum code size
// byte; leaves the stream after the terminating zero-length block. On failure the stream is put
// back where it was (callers detect failure by the unchanged position) and the reason is kept
// (ZVKeepReason) for the caller to read.
using TZVGIFLZWDecompressProc = void (*)(TStream* Stream, Integer Height, Integer Width, Byte* Buffer,
                                         bool Interlaced);
// Writes the minimum code size byte, the data sub-blocks and the terminating zero byte.
using TZVGIFLZWCompressProc = void (*)(TStream* Stream, Integer Height, Integer Width, Integer BitsPerPixel,
                                       const Byte* Buffer, bool Interlaced);
// Returns the next decoded row (RowBytes bytes, valid until the next call) or null on error. The
// first call (State null) starts on Data, the strip's DataLength compressed bytes, which it never
// reads past; a call with Data null frees the state and returns null.
using TZVTIFFLZWDecompressProc = const Byte* (*)(const Byte* Data, Int64 DataLength, Integer RowBytes,
                                                 TZVTIFFLZWDecoder*& State, Integer FillOrder);
// Appends Count bytes of Row to the strip's code stream (the first call starts the strip); a call
// with Row null writes the pending code and the end code, flushes and frees the state.
using TZVTIFFLZWCompressProc = void (*)(const Byte* Row, Integer Count, TStream* Stream, TZVTIFFLZWEncoder*& State);

void DecompressGIFLZW(TStream* Stream, Integer Height, Integer Width, Byte* Buffer, bool Interlaced);
void CompressGIFLZW(TStream* Stream, Integer Height, Integer Width, Integer BitsPerPixel, const Byte* Buffer,
                    bool Interlaced);
const Byte* DecompressTIFFLZW(const Byte* Data, Int64 DataLength, Integer RowBytes, TZVTIFFLZWDecoder*& State,
                              Integer FillOrder);
void CompressTIFFLZW(const Byte* Row, Integer Count, TStream* Stream, TZVTIFFLZWEncoder*& State);

// Sets the four LZW procedure fields of the global settings. Called at start-up.
void InstallLZWHooks();

// The procedure a codec uses: the parameters' when assigned, else the global one, else null.
TZVGIFLZWDecompressProc GIFLZWDecompressOf(const TIOParams* Params);
TZVGIFLZWCompressProc GIFLZWCompressOf(const TIOParams* Params);
TZVTIFFLZWDecompressProc TIFFLZWDecompressOf(const TIOParams* Params);
TZVTIFFLZWCompressProc TIFFLZWCompressOf(const TIOParams* Params);
