// Byte encoders of the PostScript and PDF writers: ASCII base-85 with line breaks and the
// run-length encoding of the RunLengthDecode filter. The caller provides the output buffer:
// ASCII base-85 needs at most Length / 4 x 5 + 5 characters, two per line of 75 and 4 for
// the trailer; run-length at most 2 x Length + 1 bytes.
#pragma once
#include "SysTypes.h"

// Encodes Count (1..4) bytes as one group; writes "z" for four zero bytes, else Count + 1
// characters. Both pointers advance; returns the characters written.
Integer EncodeAscii85Group(const Byte*& Source, Integer Count, char*& Dest);
// Encodes Length bytes in lines of at most 75 characters (CR LF), then "~>" CR LF. Counter
// grows by the group characters only. Returns all bytes written.
Integer EncodeAscii85(const Byte*& Source, Integer Length, char*& Dest, Integer& Counter);
// Runs of 2..128 equal bytes as (257 - n, byte), literals of 1..128 bytes as (n - 1, bytes),
// ended by 128. Returns the bytes written.
Integer EncodeRunLength(const Byte* Source, Integer Length, Byte* Dest);
