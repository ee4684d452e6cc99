// The EXIF maker note of one image: its raw bytes, the maker's layout record and the note's
// directory rebuilt in a position-independent form, plus the relocator that shifts the offsets
// of a note lying inside a stream.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "zvtiffdir.h"

struct TZVEXIFMakerNoteDeviceInfo {
  AnsiString Signature;  // the bytes that begin the maker's note
  Integer PadBytes = 0;
  // What out-of-line offsets count from: 0 the enclosing structure, 1 the note itself (its
  // embedded header for HeaderKind 1), 2 a position given by the caller.
  Byte OffsetBase = 0;
  // 0 the directory follows the signature; 1 an 8-byte TIFF header follows it; 2 a 32-bit
  // little-endian directory position (from the note start) follows it.
  Byte HeaderKind = 0;
  std::array<Byte, 8> Header{};
  // 0 the enclosing order, 1 the embedded header's, 2 little-endian, 3 big-endian.
  Byte ByteOrderRule = 0;
  bool operator==(const TZVEXIFMakerNoteDeviceInfo&) const = default;
};

// Called for each entry of a note being read: its absolute stream position, the note's byte
// order and the 12 entry bytes as they stand in the note.
using TZVMakerNoteEntryProc = std::function<void(Int64 Position, bool IntelByteOrder, const Byte* Entry)>;

// Rebuilt directory layout (little-endian): entry count (u16), 12-byte entries in note order,
// then the entries' out-of-line data blocks copied unchanged, one after the other. An entry's
// out-of-line value field holds its block's position in the rebuilt stream; inline value
// fields and the data blocks keep the note's own byte order (NoteReader.IntelByteOrder). An
// entry whose data lay outside the note has count 0 and value 0.
class TZVTagsHandler {
 public:
  TZVTagsHandler();
  TZVTagsHandler(const TZVTagsHandler&) = delete;
  TZVTagsHandler& operator=(const TZVTagsHandler&) = delete;

  void Clear();
  void Assign(const TZVTagsHandler* Source);
  // Replaces the raw note with a copy of Size bytes; none empties it.
  void SetRawNote(const void* Data, Integer Size);
  const std::vector<Byte>& RawNote() const { return FRawNote; }
  Integer RawNoteSize() const { return static_cast<Integer>(FRawNote.size()); }

  static void IdentifyMakerNote(const Byte* Note, Integer Length, TZVEXIFMakerNoteDeviceInfo& Info);
  // Reads Length bytes at the stream position as the note of an enclosing structure of byte
  // order EnclosingIntel, and rebuilds its directory. EnclosingPosition serves notes whose
  // offsets count from a caller-given position; TIFFBase is the stream position of the enclosing
  // TIFF header, from which that structure's offsets count.
  void ReadMakerNote(TStream* Stream, Integer Length, bool EnclosingIntel, Int64 EnclosingPosition,
                     bool ClearOnFailure, const TZVMakerNoteEntryProc& EntryProc = nullptr, Int64 TIFFBase = 0);
  // Writes the note at the stream position; returns its size, or 0 (and the stream back at its
  // start) when it exceeds 65000 bytes.
  Integer WriteMakerNote(TStream* Stream, Int64 BasePosition);
  void ReloadEntries();

  TZVEXIFMakerNoteDeviceInfo DeviceInfo;
  TMemoryStream RebuiltIFD;
  TZVTIFFIFDReader NoteReader;  // over RebuiltIFD

 private:
  std::vector<Byte> FRawNote;
};

// Shifts the out-of-line offsets of the maker note at NotePosition (NoteLength bytes) of a
// stream by Shift, in place. Notes whose offsets count from the note itself are left alone.
class TZVTagsHandlerRelocator {
 public:
  TZVTagsHandlerRelocator(TStream* Stream, bool EnclosingIntel, Integer Shift, Int64 NotePosition, Integer NoteLength);
  void Relocate();

 private:
  TStream* FStream;
  bool FEnclosingIntel;
  Integer FShift;
  Int64 FNotePosition;
  Integer FNoteLength;
  TZVTagsHandler FHandler;
};

// The bytes of a maker note moved from OldPosition to NewPosition within its TIFF structure.
// A note of a maker in the table is walked as its row lays it out: offsets counted from the
// enclosing structure are shifted, offsets counted from the note (or its own header) stay, unless
// the values lie inside the note only when counted from the other base. A note of any other maker
// whose directory does not start the note is looked for after its signature, and shifted when
// every out-of-line value counts from the enclosing structure. A note that reads as no directory
// comes back unchanged.
std::vector<Byte> MovedMakerNote(const std::vector<Byte>& Note, bool EnclosingIntel, Int64 OldPosition,
                                 Int64 NewPosition);
