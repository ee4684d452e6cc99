#include "zvmakernote.h"
#include <algorithm>
#include <cstring>
#include "zvbinary.h"
#include "zvstreamhelpers.h"

namespace {
struct TMakerRow {
  const char* Signature;
  Integer SignatureLength;
  Byte HeaderKind, OffsetBase, ByteOrderRule;
};

// Searched in this order; the first whose signature matches wins.
constexpr TMakerRow kMakerRows[] = {
    {"SONY CAM \0\0\0", 12, 0, 0, 0},
    {"SONY DSC \0\0\0", 12, 0, 0, 0},
    {"Nikon\0\2\x10\0\0", 10, 1, 1, 1},
    {"QVC\0\0\0", 6, 0, 0, 3},
    {"EPSON\0\1\0", 8, 0, 0, 0},
    {"Nikon\0\1\0", 8, 0, 0, 0},
    {"Panasonic\0\0\0", 12, 0, 0, 0},
    {"FUJIFILM", 8, 2, 1, 2},
    {"LEICA\0\0\0", 8, 0, 1, 0},
    {"OLYMP\0\2\0", 8, 0, 2, 0},
    {"Nikon\0\2\x11\0\0", 10, 1, 1, 1},
    {"Nikon\0\2\0\0\0", 10, 1, 1, 1},
};
static_assert(std::size(kMakerRows) == 12);

// Reverses each value of the field type in a block (big- to little-endian or back).
void SwapValues(Byte* Data, Int64 Size, Word DataType) {
  const Int64 ts = GetTIFFTypeSize(DataType);
  const bool rational = DataType == ttRATIONAL || DataType == ttSRATIONAL;
  const Int64 unit = rational ? 4 : ts;
  if (unit <= 1) return;
  for (Int64 i = 0; i + unit <= Size; i += unit) std::reverse(Data + i, Data + i + unit);
}

bool IsIntel(const TZVEXIFMakerNoteDeviceInfo& Info, bool Enclosing) {
  switch (Info.ByteOrderRule) {
    case 1: return Info.Header[0] == 'I' && Info.Header[1] == 'I';
    case 2: return true;
    case 3: return false;
    default: return Enclosing;
  }
}
}  // namespace

TZVTagsHandler::TZVTagsHandler() {
  NoteReader.Stream = &RebuiltIFD;
}

void TZVTagsHandler::Clear() {
  FRawNote.clear();
  RebuiltIFD.Clear();
  NoteReader.ClearEntries();
  NoteReader.IntelByteOrder = true;
  DeviceInfo = TZVEXIFMakerNoteDeviceInfo{};
}

void TZVTagsHandler::Assign(const TZVTagsHandler* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  TMemoryStream& other = const_cast<TMemoryStream&>(Source->RebuiltIFD);  // Size() is not const
  if (other.Size() > 0) RebuiltIFD.WriteBuffer(other.Memory(), other.Size());
  NoteReader.IntelByteOrder = Source->NoteReader.IntelByteOrder;
  ReloadEntries();
  FRawNote = Source->FRawNote;
  DeviceInfo = Source->DeviceInfo;
}

void TZVTagsHandler::SetRawNote(const void* Data, Integer Size) {
  FRawNote.clear();
  if (Data != nullptr && Size > 0) {
    const Byte* p = static_cast<const Byte*>(Data);
    FRawNote.assign(p, p + Size);
  }
}

void TZVTagsHandler::IdentifyMakerNote(const Byte* Note, Integer Length, TZVEXIFMakerNoteDeviceInfo& Info) {
  Info = TZVEXIFMakerNoteDeviceInfo{};
  if (Note == nullptr || Length <= 0) return;
  for (const TMakerRow& row : kMakerRows) {
    const Integer n = std::min(row.SignatureLength, Length);
    if (std::memcmp(Note, row.Signature, static_cast<size_t>(n)) != 0) continue;
    Info.Signature.assign(row.Signature, static_cast<size_t>(row.SignatureLength));
    Info.HeaderKind = row.HeaderKind;
    Info.OffsetBase = row.OffsetBase;
    Info.ByteOrderRule = row.ByteOrderRule;
    return;
  }
}

void TZVTagsHandler::ReloadEntries() {
  NoteReader.ClearEntries();
  const Int64 size = RebuiltIFD.Size();
  if (size < 2) return;
  const Byte* d = static_cast<const Byte*>(RebuiltIFD.Memory());
  const Integer count = std::min<Integer>(ZVLoadLE16(d), static_cast<Integer>((size - 2) / 12));
  NoteReader.SetClassicEntries(d + 2, count);
}

void TZVTagsHandler::ReadMakerNote(TStream* Stream, Integer Length, bool EnclosingIntel, Int64 EnclosingPosition,
                                   bool ClearOnFailure, const TZVMakerNoteEntryProc& EntryProc, Int64 TIFFBase) {
  Clear();
  if (Length < 2) return;
  const Int64 P = Stream->Position();
  // The note's length comes from a directory entry: it must lie in the stream.
  if (Length > Stream->Size() - P) return;
  FRawNote.resize(static_cast<size_t>(Length));
  Stream->ReadBuffer(FRawNote.data(), Length);
  const Byte* note = FRawNote.data();
  IdentifyMakerNote(note, Length, DeviceInfo);
  const Int64 sigLen = static_cast<Int64>(DeviceInfo.Signature.size());
  Int64 cursor = sigLen + DeviceInfo.PadBytes;
  Int64 B = 0;
  bool ok = true;
  if (DeviceInfo.HeaderKind == 1) {
    B = cursor;
    if (cursor + 8 <= Length) std::memcpy(DeviceInfo.Header.data(), note + cursor, 8);
    else ok = false;
    cursor += 8;
  } else if (DeviceInfo.HeaderKind == 2) {
    B = cursor - sigLen;
    if (cursor + 4 <= Length) cursor = DeviceInfo.PadBytes + static_cast<Int64>(ZVLoadLE32(note + cursor));
    else ok = false;
  }
  const bool intel = IsIntel(DeviceInfo, EnclosingIntel);
  NoteReader.IntelByteOrder = intel;
  Integer count = 0;
  if (ok && cursor + 2 <= Length) {
    count = ZVLoad16(note + cursor, !intel);
    cursor += 2;
    if (count > 256 || count * 12 > Length) ok = false;
  } else {
    ok = false;
  }
  if (!ok) {
    if (ClearOnFailure) Clear();
    return;
  }
  std::vector<Byte> entries;
  std::vector<Byte> data;
  const Int64 dataStart = 2 + 12 * static_cast<Int64>(count);
  for (Integer i = 0; i < count && cursor + 12 <= Length; ++i, cursor += 12) {
    const Byte* raw = note + cursor;
    if (EntryProc) EntryProc(P + cursor, intel, raw);
    const Word tag = ZVLoad16(raw, !intel), type = ZVLoad16(raw + 2, !intel);
    DWord cnt = ZVLoad32(raw + 4, !intel);
    Byte field[4];
    std::memcpy(field, raw + 8, 4);  // inline data keeps the note's bytes
    const Int64 size = static_cast<Int64>(GetTIFFTypeSize(type)) * cnt;
    if (size > 4) {
      const Int64 V = ZVLoad32(raw + 8, !intel);
      Int64 R;
      switch (DeviceInfo.OffsetBase) {
        case 1: R = V + B; break;
        case 2: R = V - EnclosingPosition; break;
        default: R = V - (P - TIFFBase); break;
      }
      if (R < 0 || R + size > Length) {
        cnt = 0;
        ZVStoreLE32(field, 0);
      } else {
        ZVStoreLE32(field, static_cast<DWord>(dataStart + static_cast<Int64>(data.size())));
        data.insert(data.end(), note + R, note + R + size);
      }
    }
    Byte e[12];
    ZVStoreLE16(e, tag);
    ZVStoreLE16(e + 2, type);
    ZVStoreLE32(e + 4, cnt);
    std::memcpy(e + 8, field, 4);
    entries.insert(entries.end(), e, e + 12);
  }
  // The count declares exactly the entries that the note held.
  Byte head[2];
  ZVStoreLE16(head, static_cast<Word>(entries.size() / 12));
  RebuiltIFD.WriteBuffer(head, 2);
  if (!entries.empty()) RebuiltIFD.WriteBuffer(entries.data(), static_cast<Int64>(entries.size()));
  // Data positions were counted for the declared entries; pad to them when fewer were present.
  const Int64 pad = dataStart - RebuiltIFD.Size();
  if (pad > 0) {
    std::vector<Byte> zeros(static_cast<size_t>(pad), 0);
    RebuiltIFD.WriteBuffer(zeros.data(), pad);
  }
  if (!data.empty()) RebuiltIFD.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  ReloadEntries();
}

Integer TZVTagsHandler::WriteMakerNote(TStream* Stream, Int64 BasePosition) {
  const Int64 S = Stream->Position();
  const TZVEXIFMakerNoteDeviceInfo& info = DeviceInfo;
  const bool noteIntel = NoteReader.IntelByteOrder;
  // Kind 1 keeps its embedded header's order; a note that states its own order keeps it; any
  // other note is written little-endian, its values turned little-endian with it.
  bool E = true;
  if (info.HeaderKind == 1) E = info.Header[0] == 'I' && info.Header[1] == 'I';
  else if (info.ByteOrderRule == 3) E = false;
  const bool convert = E != noteIntel;

  std::vector<Byte> out(info.Signature.begin(), info.Signature.end());
  out.resize(out.size() + static_cast<size_t>(info.PadBytes), 0);
  Int64 B = 0;  // where offsets of base 1 count from, relative to the note start
  if (info.HeaderKind == 1) {
    B = static_cast<Int64>(out.size());
    std::array<Byte, 8> header = info.Header;
    if (info.OffsetBase == 1) ZVStore32(header.data() + 4, 8, !E);
    out.insert(out.end(), header.begin(), header.end());
  } else if (info.HeaderKind == 2) {
    B = info.PadBytes;
    Byte n[4];
    ZVStoreLE32(n, static_cast<DWord>(info.Signature.size() + 4));
    out.insert(out.end(), n, n + 4);
  }
  const Int64 size = RebuiltIFD.Size();
  const Byte* d = static_cast<const Byte*>(RebuiltIFD.Memory());
  const Integer count = size >= 2 ? std::min<Integer>(ZVLoadLE16(d), static_cast<Integer>((size - 2) / 12)) : 0;
  Byte c2[2];
  ZVStore16(c2, static_cast<Word>(count), !E);
  out.insert(out.end(), c2, c2 + 2);
  const size_t entryPos = out.size();
  out.resize(entryPos + 12 * static_cast<size_t>(count) + 4, 0);  // entries and the zero next-directory field
  for (Integer i = 0; i < count; ++i) {
    const Byte* src = d + 2 + 12 * i;
    const Word tag = ZVLoadLE16(src), type = ZVLoadLE16(src + 2);
    DWord cnt = ZVLoadLE32(src + 4);
    Byte field[4];
    std::memcpy(field, src + 8, 4);
    const Int64 bytes = static_cast<Int64>(GetTIFFTypeSize(type)) * cnt;
    if (bytes > 4) {
      const Int64 old = ZVLoadLE32(src + 8);
      if (old + bytes > size) {
        cnt = 0;
        ZVStore32(field, 0, !E);
      } else {
        const Int64 D = S + static_cast<Int64>(out.size());
        Int64 V;
        switch (info.OffsetBase) {
          case 1: V = D - S - B; break;
          case 2: V = BasePosition + D; break;
          default: V = D; break;
        }
        ZVStore32(field, static_cast<DWord>(V), !E);
        const size_t at = out.size();
        out.insert(out.end(), d + old, d + old + bytes);
        if (convert) SwapValues(out.data() + at, bytes, type);
        if (out.size() & 1) out.push_back(0);
      }
    } else if (convert) {
      SwapValues(field, bytes, type);
    }
    Byte* e = out.data() + entryPos + 12 * static_cast<size_t>(i);
    ZVStore16(e, tag, !E);
    ZVStore16(e + 2, type, !E);
    ZVStore32(e + 4, cnt, !E);
    std::memcpy(e + 8, field, 4);
  }
  if (out.size() > 65000) return 0;
  Stream->WriteBuffer(out.data(), static_cast<Int64>(out.size()));
  return static_cast<Integer>(out.size());
}

TZVTagsHandlerRelocator::TZVTagsHandlerRelocator(TStream* Stream, bool EnclosingIntel, Integer Shift,
                                                 Int64 NotePosition, Integer NoteLength)
    : FStream(Stream), FEnclosingIntel(EnclosingIntel), FShift(Shift), FNotePosition(NotePosition),
      FNoteLength(NoteLength) {}

void TZVTagsHandlerRelocator::Relocate() {
  FStream->SetPosition(FNotePosition);
  auto shiftEntry = [this](Int64 Position, bool Intel, const Byte* Entry) {
    // Offsets counted from the note itself move with it.
    if (FHandler.DeviceInfo.OffsetBase == 1) return;
    const Word type = ZVLoad16(Entry + 2, !Intel);
    const Int64 bytes = static_cast<Int64>(GetTIFFTypeSize(type)) * ZVLoad32(Entry + 4, !Intel);
    if (bytes < 5) return;
    Byte e[12];
    std::memcpy(e, Entry, 12);
    ZVStore32(e + 8, ZVLoad32(Entry + 8, !Intel) + static_cast<DWord>(FShift), !Intel);
    const Int64 back = FStream->Position();
    FStream->SetPosition(Position);
    FStream->WriteBuffer(e, 12);
    FStream->SetPosition(back);
  };
  FHandler.ReadMakerNote(FStream, FNoteLength, FEnclosingIntel, 0, true, shiftEntry);
}

namespace {
// Where a note of no known maker keeps its directory, when not at its start: the first position
// past a signature (up to 32 bytes) at which a directory of plausible entries stands, in either
// byte order, whose out-of-line data all lies inside the note when counted from OldPosition (the
// note's place in the enclosing structure). Returns the position, or -1.
Int64 DirectoryAfterSignature(const std::vector<Byte>& Note, Int64 OldPosition, bool& Intel) {
  const Int64 length = Int64(Note.size());
  for (Int64 at = 1; at <= 32 && at + 2 + 12 <= length; ++at) {
    for (bool intel : {true, false}) {
      const Byte* d = Note.data() + at;
      const Integer count = ZVLoad16(d, !intel);
      if (count == 0 || count > 256 || at + 2 + 12 * Int64(count) > length) continue;
      const Int64 tableEnd = at + 2 + 12 * Int64(count);
      bool plausible = true, anyOutOfLine = false;
      for (Integer i = 0; i < count && plausible; ++i) {
        const Byte* e = d + 2 + 12 * i;
        const Word type = ZVLoad16(e + 2, !intel);
        if (type < 1 || type > 13) {
          plausible = false;
          break;
        }
        const Int64 size = Int64(GetTIFFTypeSize(type)) * ZVLoad32(e + 4, !intel);
        if (size <= 4) continue;
        const Int64 r = Int64(ZVLoad32(e + 8, !intel)) - OldPosition;
        plausible = r >= tableEnd && r + size <= length;
        anyOutOfLine = true;
      }
      if (plausible && anyOutOfLine) {
        Intel = intel;
        return at;
      }
    }
  }
  return -1;
}
}  // namespace

std::vector<Byte> MovedMakerNote(const std::vector<Byte>& Note, bool EnclosingIntel, Int64 OldPosition,
                                 Int64 NewPosition) {
  const Int64 shift = NewPosition - OldPosition;
  // Offsets are 32-bit: a shift a classic structure cannot hold leaves nothing to move.
  if (shift == 0 || Note.empty() || shift < INT32_MIN || shift > INT32_MAX || Note.size() > size_t(INT32_MAX))
    return Note;
  const Int64 length = Int64(Note.size());
  // The note's directory entries (their places in the note) as the maker's row lays it out.
  std::vector<Int64> entries;
  bool intel = EnclosingIntel;
  TZVTagsHandler probe;
  {
    TMemoryStream m;
    m.WriteBuffer(Note.data(), length);
    m.SetPosition(0);
    probe.ReadMakerNote(&m, Integer(length), EnclosingIntel, 0, true, [&](Int64 Position, bool Intel, const Byte*) {
      entries.push_back(Position);
      intel = Intel;
    });
  }
  const TZVEXIFMakerNoteDeviceInfo& info = probe.DeviceInfo;
  bool fromNote = false;  // the row counts the offsets from the note (or its own header)
  Int64 noteBase = 0;     // where, in the note
  if (probe.RawNoteSize() > 0) {
    fromNote = info.OffsetBase == 1;
    noteBase = info.HeaderKind == 1 ? Int64(info.Signature.size()) + info.PadBytes
               : info.HeaderKind == 2 ? info.PadBytes
                                      : 0;
  } else {
    // A note that does not start with its directory (a signature the table does not list, as
    // older Olympus and many other cameras write) is walked where its directory is found.
    entries.clear();
    const Int64 at = DirectoryAfterSignature(Note, OldPosition, intel);
    if (at < 0) return Note;
    for (Integer i = 0; i < ZVLoad16(Note.data() + at, !intel); ++i) entries.push_back(at + 2 + 12 * Int64(i));
  }
  auto size = [&](const Byte* E) { return Int64(GetTIFFTypeSize(ZVLoad16(E + 2, !intel))) * ZVLoad32(E + 4, !intel); };
  // Whether every out-of-line value lies inside the note when counted from the enclosing
  // structure (true) or from the note's base (false).
  auto fits = [&](bool FromStructure) {
    for (Int64 e : entries) {
      const Byte* p = Note.data() + e;
      const Int64 n = size(p);
      if (n <= 4) continue;
      const Int64 v = ZVLoad32(p + 8, !intel), r = FromStructure ? v - OldPosition : v + noteBase;
      if (r < 0 || r + n > length) return false;
    }
    return true;
  };
  // The row decides, unless the note's own values say otherwise: a camera that counts from the
  // other base than its row (as some write the same signature both ways) keeps its values too.
  const bool move = fromNote ? !fits(false) && fits(true) : !(!fits(true) && fits(false));
  if (!move) return Note;
  std::vector<Byte> moved = Note;
  for (Int64 e : entries) {
    Byte* p = moved.data() + e;
    if (size(p) > 4) ZVStore32(p + 8, ZVLoad32(p + 8, !intel) + DWord(shift), !intel);
  }
  return moved;
}
