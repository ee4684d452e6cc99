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
  // 0 the enclosing order (or the other, where only that reads the directory: a note moved into
  // a structure of the other order keeps its own), 1 the embedded header's, 2 little-endian, 3
  // big-endian.
  Byte ByteOrderRule = 0;
  bool operator==(const TZVEXIFMakerNoteDeviceInfo&) const = default;
};

// Called for each entry of a note being read: its absolute stream position, the note's byte
// order and the 12 entry bytes as they stand in the note.
using TZVMakerNoteEntryProc = std::function<void(Int64 Position, bool IntelByteOrder, const Byte* Entry)>;

// One offset a maker note holds, found by walking the note in the stream it lies in; every
// position is one of that stream.
struct TZVNoteOffset {
  Int64 Field = 0;         // where its four bytes stand
  bool Intel = true;       // their byte order
  bool FromNote = false;   // counts from a place that moves with the note, not from the structure
  bool FromEntry = false;  // counts from the start of its own entry (FromNote too), which is Base
  Int64 Base = 0;          // the position a value of 0 designates
  Int64 Target = 0;        // the position it designates
  Int64 Size = 0;          // the bytes it designates there (0: none that lie in the stream)
  bool Outside = false;    // it designates bytes, and they do not lie in the stream
  Integer Entry = -1;      // the note's own entry it belongs to (-1: none, the note's footer)
  Int64 LengthField = -1;  // a preview's start: where its length entry's value field stands
  bool Directory = false;  // designates a directory nested in the note
};

// Every offset of the maker note of Length bytes at At, whose structure's header stands at
// HeaderAt: its entries' out-of-line values wherever they lie, directories nested in it (Nikon's
// preview and scan directories, in either of its layouts; entries of the directory type) with
// their values, preview images given as a start and a length, and a Canon note's footer. Which
// place offsets count from follows the maker's layout, unless the values lie in the stream only
// when counted from the other place, or lie in the note only when each counts from its own entry
// (no value lies in the note's entry table); a note whose offsets a program displaced (its footer
// names another place) keeps that displacement in Base. Make (of the structure's main directory)
// tells makers apart whose notes carry no signature. False, with nothing found, for a note that
// reads as no directory.
bool MapMakerNote(TStream* Stream, Int64 HeaderAt, Int64 At, Int64 Length, bool EnclosingIntel, const AnsiString& Make,
                  std::vector<TZVNoteOffset>& Offsets);

// Bytes of a stream that move as one, and where they stood.
struct TZVNotePiece {
  Int64 From = 0;
  std::vector<Byte> Bytes;
};

// Bytes that move together with the offsets they hold: a maker note with what it designates
// beyond its own bytes, or what an entry of a note points at (a nested directory with its data,
// a preview).
struct TZVMovableNote {
  std::vector<TZVNotePiece> Pieces;     // the first: the note's own bytes (or the directory)
  std::vector<TZVNoteOffset> Offsets;   // positions of the stream they were read from
};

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
  // TIFF header, from which that structure's offsets count, and Make its main directory's make.
  // Without EntryProc each value is taken where the note's walk (MapMakerNote) finds it, and
  // what its entries point at beyond the rebuilt data is read into Pointed.
  void ReadMakerNote(TStream* Stream, Integer Length, bool EnclosingIntel, Int64 EnclosingPosition, bool ClearOnFailure,
                     const TZVMakerNoteEntryProc& EntryProc = nullptr, Int64 TIFFBase = 0,
                     const AnsiString& Make = AnsiString());
  // Writes the note at the stream position, in the byte order it was read in, with what its
  // entries point at (Pointed); returns its size, or 0 (nothing written) for a note too large for
  // its count. A JPEG segment that cannot hold it is built without it (BuildExifBlock).
  Integer WriteMakerNote(TStream* Stream, Int64 BasePosition);
  void ReloadEntries();

  TZVEXIFMakerNoteDeviceInfo DeviceInfo;
  TMemoryStream RebuiltIFD;
  TZVTIFFIFDReader NoteReader;  // over RebuiltIFD

  // What an entry of the note (Entry, of RebuiltIFD) points at with its own value field: a
  // directory nested in the note (Nikon's preview and scan directories) with its data, or a
  // preview given by a start entry and a length entry. Read into Data wherever it lay in the
  // stream, unless it lies in the data of another entry (Casio's preview is also its 0x2000
  // entry): InEntry names that entry and Within where in its data it starts. WriteMakerNote
  // writes Data behind the note's data and points the entry at what it points at, counted as the
  // note's other offsets are; an entry whose Data it cannot write (none was read, or the note would
  // grow past its count) is written with no value (count 0), as an entry whose data lay outside
  // the note, and so is a preview's length entry (LengthEntry) with its start.
  struct TPointed {
    Integer Entry = -1;
    Integer LengthEntry = -1;
    Integer InEntry = -1;
    Int64 Within = 0;
    TZVMovableNote Data;
  };
  std::vector<TPointed> Pointed;

 private:
  std::vector<Byte> FRawNote;
};

// Shifts every offset of the maker note at NotePosition (NoteLength bytes) of a stream that
// counts from the enclosing structure (as MapMakerNote finds them, nested directories and
// previews too; Make as there) by Shift, in place. Offsets that count from the note itself are
// left alone.
class TZVTagsHandlerRelocator {
 public:
  TZVTagsHandlerRelocator(TStream* Stream, bool EnclosingIntel, Integer Shift, Int64 NotePosition, Integer NoteLength,
                          const AnsiString& Make = AnsiString());
  void Relocate();

 private:
  TStream* FStream;
  bool FEnclosingIntel;
  Integer FShift;
  Int64 FNotePosition;
  Integer FNoteLength;
  AnsiString FMake;
  TZVTagsHandler FHandler;
};

// The note (or directory) of Length bytes at At with every range of the stream that Offsets
// designate outside it, read into pieces (overlapping ranges share one). Budget counts the bytes
// read and is checked against Limit: a note that asks for more comes back as its own bytes alone.
TZVMovableNote CarryNoteData(TStream* Stream, Int64 At, Int64 Length, std::vector<TZVNoteOffset> Offsets,
                             UInt64& Budget, UInt64 Limit);

// Positions of the pieces when written one after the other from Start, each on an even position.
std::vector<Int64> NotePiecePlaces(const TZVMovableNote& Note, Int64 Start);

// The pieces' bytes with every offset set to designate its bytes at the pieces' new places
// (NewAt); NewBase gives what an offset, whose four bytes now stand at the position it is given,
// now counts from. A place outside the pieces moves as
// the first piece moved. An offset whose new value does not fit its four bytes is left alone;
// one whose bytes lay outside the stream (they did not move with it) goes with its entry's count
// and value 0, a preview's length entry with its start.
std::vector<TZVNotePiece> RepointNote(const TZVMovableNote& Note, const std::vector<Int64>& NewAt,
                                      const std::function<Int64(const TZVNoteOffset&, Int64)>& NewBase);
