// Bilevel run-length fax coding: Group 3 one- and two-dimensional and Group 4. Row-oriented: each
// call decodes or encodes one row; decoders carry the bit position, encoders the pending partial
// byte and the reference line, between calls.
//
// Decoded rows: 1 = white, 0 = black, 8 pixels per byte, most significant bit first.
// Rows given to the encoders: 0 = white, 1 = black.
// FillOrder 1: bits fill each byte from its most significant bit; 2: from its least significant.
#pragma once
#include <atomic>
#include <vector>
#include "SysTypes.h"

class TStream;

// Builds the two decode trees (once, at library start-up) and frees them (at shut-down). The
// trees are read-only in between; without them every code reads as invalid.
void InitCCITTDecodeTrees();
void FreeCCITTDecodeTrees();

// Decoders never read past Data[DataSize - 1] and never write past Row[(Width + 7) / 8 - 1].
// Data exhausted ends the row in the colour current at that point.

// One one-dimensional row from bit BitPos of Data; returns the bit position after the row.
Int64 DecodeCCITT1DRow(Byte* Row, const Byte* Data, Int64 DataSize, Integer FillOrder, Int64 BitPos,
                       Integer Width);
// One byte-aligned modified-Huffman row from bit 0 of Data; returns the bytes it used.
Int64 DecodeCCITTHuffmanRow(Byte* Row, const Byte* Data, Int64 DataSize, Integer FillOrder, Integer Width);
// The reference line's changing elements as the decoder found them, carried from row to row by
// a caller that decodes a whole strip: a run of no length (a horizontal-mode run of 0, which some
// writers put where a row starts) is kept as two changes at one position, and later codes of the
// next row count it, as libtiff decodes them. Before the first row (Known false) and without
// one, the changes are those of RefLine's pixels.
struct TCCITTChanges {
  std::vector<Integer> Reference, Current;
  bool Known = false;
};

// One row coded against RefLine ((Width + 7) / 8 bytes, decoded convention; all white before the
// first row of Group 4 data), which becomes a copy of the decoded row. FillBitsAllowed: zero
// bits before an EOL are fill (Group 3). Returns the bit position after the row.
Int64 DecodeCCITT2DRow(Byte* Row, const Byte* Data, Int64 DataSize, bool FillBitsAllowed, Integer FillOrder,
                       Int64 BitPos, Byte* RefLine, Integer Width, TCCITTChanges* Changes = nullptr);

// Encoders write through the abort flag's short-write check. A call with Row null ends the strip
// (and clears the caller's state). RefLine empty means no reference line yet.
void EncodeCCITTHuffmanRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                           std::atomic<bool>& AbortFlag);
void EncodeCCITT1DRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                      std::atomic<bool>& AbortFlag, Integer& PendingCount, Byte& PendingByte);
void EncodeCCITTG3TwoDRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                          std::atomic<bool>& AbortFlag, std::vector<Byte>& RefLine, Integer& PendingCount,
                          Byte& PendingByte);
void EncodeCCITTG4Row(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                      std::atomic<bool>& AbortFlag, std::vector<Byte>& RefLine, Integer& PendingCount,
                      Byte& PendingByte);
