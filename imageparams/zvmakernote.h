// The EXIF maker note of one image: its raw bytes, the maker's layout record and the note's
// directory rebuilt in position-independent form. This holds and copies the note; reading,
// rebuilding and writing it come with the TIFF directory code.
#pragma once
#include <array>
#include <string>
#include <vector>
#include "SysTypes.h"

struct TZVEXIFMakerNoteDeviceInfo {
  AnsiString Signature;
  Integer PadBytes = 0;
  Byte OffsetBase = 0;
  Byte HeaderKind = 0;
  std::array<Byte, 8> Header{};
  Byte ByteOrderRule = 0;
  bool operator==(const TZVEXIFMakerNoteDeviceInfo&) const = default;
};

class TZVTagsHandler {
 public:
  void Clear();
  void Assign(const TZVTagsHandler* Source);
  // Replaces the raw note with a copy of Size bytes; none empties it.
  void SetRawNote(const void* Data, Integer Size);
  const std::vector<Byte>& RawNote() const { return FRawNote; }
  Integer RawNoteSize() const { return static_cast<Integer>(FRawNote.size()); }

  TZVEXIFMakerNoteDeviceInfo DeviceInfo;
  // The rebuilt directory (little-endian) and the byte order of the note's own data blocks.
  std::vector<Byte> RebuiltIFD;
  bool NoteIntelByteOrder = true;

 private:
  std::vector<Byte> FRawNote;
};
