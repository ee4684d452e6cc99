#include "zvmakernote.h"
#include <algorithm>
#include <cstring>
#include <set>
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

// Entries of one directory of a note at most, the note's own and those nested in it.
constexpr Integer kNoteMaxEntries = 256;

bool IsIntel(const TZVEXIFMakerNoteDeviceInfo& Info, bool Enclosing) {
  switch (Info.ByteOrderRule) {
    case 1: return Info.Header[0] == 'I' && Info.Header[1] == 'I';
    case 2: return true;
    case 3: return false;
    default: return Enclosing;
  }
}

// Whether the Length bytes of Note hold, at Cursor, a directory that reads in the byte order:
// an entry count a note can hold, and a first entry of a known field type.
bool ReadsAsDirectory(const Byte* Note, Int64 Length, Int64 Cursor, bool Intel) {
  if (Cursor + 2 > Length) return false;
  const Int64 count = ZVLoad16(Note + Cursor, !Intel);
  if (count > kNoteMaxEntries || count * 12 > Length) return false;
  if (count == 0 || Cursor + 2 + 12 > Length) return true;
  const Word type = ZVLoad16(Note + Cursor + 4, !Intel);
  return type >= 1 && type <= 13;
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
  Pointed.clear();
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
  Pointed = Source->Pointed;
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
                                   bool ClearOnFailure, const TZVMakerNoteEntryProc& EntryProc, Int64 TIFFBase,
                                   const AnsiString& Make) {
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
  bool intel = IsIntel(DeviceInfo, EnclosingIntel);
  // A note that follows its structure's byte order keeps the order it was written in when moved
  // into a structure of the other order (as the EXIF writer and other programs move it): it is
  // read in the order in which its directory reads.
  if (ok && DeviceInfo.ByteOrderRule == 0 && !ReadsAsDirectory(note, Length, cursor, intel) &&
      ReadsAsDirectory(note, Length, cursor, !intel))
    intel = !intel;
  NoteReader.IntelByteOrder = intel;
  Integer count = 0;
  if (ok && cursor + 2 <= Length) {
    count = ZVLoad16(note + cursor, !intel);
    cursor += 2;
    if (count > kNoteMaxEntries || count * 12 > Length) ok = false;
  } else {
    ok = false;
  }
  if (!ok) {
    if (ClearOnFailure) Clear();
    return;
  }
  // The walk of the note tells where each entry's value lies (the row's rule, unless the note's
  // values or a program's footer say otherwise) and what the entries point at; the walk's own
  // probe goes by the row.
  std::vector<TZVNoteOffset> offsets;
  std::vector<const TZVNoteOffset*> own(static_cast<size_t>(count), nullptr);
  const Int64 table = P + cursor;  // the first entry, in the stream
  if (!EntryProc && MapMakerNote(Stream, TIFFBase, P, Length, EnclosingIntel, Make, offsets))
    for (const TZVNoteOffset& o : offsets)
      if (o.Entry >= 0 && o.Entry < count && o.Field == table + 12 * Int64(o.Entry) + 8) own[size_t(o.Entry)] = &o;
  std::vector<Byte> entries;
  std::vector<Byte> data;
  // Per entry: its data's size, and where in the note the data copied stood (-1: none copied).
  struct TData {
    Int64 Size, From;
  };
  std::vector<TData> placed;
  const Int64 dataStart = 2 + 12 * static_cast<Int64>(count);
  for (Integer i = 0; i < count && cursor + 12 <= Length; ++i, cursor += 12) {
    const Byte* raw = note + cursor;
    if (EntryProc) EntryProc(P + cursor, intel, raw);
    const Word tag = ZVLoad16(raw, !intel), type = ZVLoad16(raw + 2, !intel);
    DWord cnt = ZVLoad32(raw + 4, !intel);
    Byte field[4];
    std::memcpy(field, raw + 8, 4);  // inline data keeps the note's bytes
    const Int64 size = static_cast<Int64>(GetTIFFTypeSize(type)) * cnt;
    placed.push_back({size, -1});
    if (size > 4) {
      const Int64 V = ZVLoad32(raw + 8, !intel);
      Int64 R;
      switch (DeviceInfo.OffsetBase) {
        case 1: R = V + B; break;
        case 2: R = V - EnclosingPosition; break;
        default: R = V - (P - TIFFBase); break;
      }
      if (own[size_t(i)]) R = own[size_t(i)]->Target - P;
      if (R < 0 || R + size > Length) {
        cnt = 0;
        ZVStoreLE32(field, 0);
      } else {
        ZVStoreLE32(field, static_cast<DWord>(dataStart + static_cast<Int64>(data.size())));
        data.insert(data.end(), note + R, note + R + size);
        placed.back().From = R;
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
  // What an entry points at with its own (inline) value field: the data of another entry, or
  // bytes of the stream (with the offsets they hold) read to move with the note.
  UInt64 budget = 0;
  for (Integer i = 0; i < Integer(placed.size()); ++i) {
    const TZVNoteOffset* o = own[size_t(i)];
    if (!o || (o->Size == 0 && !o->Outside) || placed[size_t(i)].Size > 4) continue;
    TPointed p;
    p.Entry = i;
    if (o->LengthField >= table && o->LengthField < table + 12 * Int64(count))
      p.LengthEntry = Integer((o->LengthField - table) / 12);
    // What lay outside the stream read (a preview after a JPEG's picture, beyond its EXIF segment)
    // is not carried: the entry goes with no value, never pointing at what stands there then.
    if (o->Outside) {
      Pointed.push_back(std::move(p));
      continue;
    }
    const Int64 r = o->Target - P;
    for (Integer j = 0; j < Integer(placed.size()) && !o->Directory; ++j) {
      const TData& d = placed[size_t(j)];
      if (d.From < 0 || r < d.From || r + o->Size > d.From + d.Size) continue;
      p.InEntry = j;
      p.Within = r - d.From;
      break;
    }
    // All that is carried, however many entries point at it, is at most as much as the stream
    // holds (what passes that goes with no value).
    if (p.InEntry < 0 && budget + UInt64(o->Size) <= UInt64(Stream->Size())) {
      budget += UInt64(o->Size);
      std::vector<TZVNoteOffset> inside;
      for (const TZVNoteOffset& x : offsets)
        if (x.Entry == i && &x != o) inside.push_back(x);
      p.Data = CarryNoteData(Stream, o->Target, o->Size, std::move(inside), budget, UInt64(Stream->Size()));
    }
    Pointed.push_back(std::move(p));
  }
  Stream->SetPosition(P + Length);
}

Integer TZVTagsHandler::WriteMakerNote(TStream* Stream, Int64 BasePosition) {
  const Int64 S = Stream->Position();
  const TZVEXIFMakerNoteDeviceInfo& info = DeviceInfo;
  // The note keeps the byte order it was read in, whatever the structure's: its values of bytes
  // (and the records a maker packs into them) read as numbers in that order, which only the
  // maker knows how to turn.
  const bool E = NoteReader.IntelByteOrder;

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
  // Where an offset of value 0 points, as the row counts: the note's base, the structure's header
  // (at 0), or the caller's position before it.
  const Int64 rowBase = info.OffsetBase == 1 ? S + B : info.OffsetBase == 2 ? -BasePosition : 0;
  const Int64 size = RebuiltIFD.Size();
  const Byte* d = static_cast<const Byte*>(RebuiltIFD.Memory());
  const Integer count = size >= 2 ? std::min<Integer>(ZVLoadLE16(d), static_cast<Integer>((size - 2) / 12)) : 0;
  Byte c2[2];
  ZVStore16(c2, static_cast<Word>(count), !E);
  out.insert(out.end(), c2, c2 + 2);
  const size_t entryPos = out.size();
  out.resize(entryPos + 12 * static_cast<size_t>(count) + 4, 0);  // entries and the zero next-directory field
  std::vector<Int64> dataAt(static_cast<size_t>(count), -1);      // where each entry's data went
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
        dataAt[size_t(i)] = D;
        ZVStore32(field, static_cast<DWord>(D - rowBase), !E);
        out.insert(out.end(), d + old, d + old + bytes);
        if (out.size() & 1) out.push_back(0);
      }
    }
    Byte* e = out.data() + entryPos + 12 * static_cast<size_t>(i);
    ZVStore16(e, tag, !E);
    ZVStore16(e + 2, type, !E);
    ZVStore32(e + 4, cnt, !E);
    std::memcpy(e + 8, field, 4);
  }
  // Points the entry at position At of the stream; with none (or none its field can hold) the
  // entry goes with no value, and a preview's length entry with it.
  auto point = [&](std::vector<Byte>& Out, const TPointed& P, Int64 At) {
    Byte* e = Out.data() + entryPos + 12 * static_cast<size_t>(P.Entry);
    const Int64 value = At - rowBase;
    if (At >= 0 && value >= 0 && value <= Int64(UINT32_MAX)) {
      ZVStore32(e + 8, static_cast<DWord>(value), !E);
      return;
    }
    std::fill_n(e + 4, 8, Byte(0));
    if (P.LengthEntry >= 0 && P.LengthEntry < count)
      std::fill_n(Out.data() + entryPos + 12 * static_cast<size_t>(P.LengthEntry) + 4, 8, Byte(0));
  };
  auto valid = [&](const TPointed& P) { return P.Entry >= 0 && P.Entry < count; };
  for (const TPointed& p : Pointed)
    if (valid(p) && p.InEntry >= 0)
      point(out, p, p.InEntry < count && dataAt[size_t(p.InEntry)] >= 0 ? dataAt[size_t(p.InEntry)] + p.Within : -1);
  // A note too large for the count's field writes nothing usable (a JPEG segment, smaller, makes
  // its own choice: BuildExifBlock).
  if (Int64(out.size()) > Int64(INT32_MAX)) return 0;
  // What the entries point at elsewhere follows the data, its offsets moved with it; a note that
  // it would make too large for its count goes without it.
  std::vector<Byte> with = out;
  bool carried = false;
  for (const TPointed& p : Pointed) {
    if (!valid(p) || p.InEntry >= 0) continue;
    carried = true;
    if (p.Data.Pieces.empty()) {
      point(with, p, -1);
      continue;
    }
    const std::vector<Int64> at = NotePiecePlaces(p.Data, S + static_cast<Int64>(with.size()));
    const std::vector<TZVNotePiece> pieces =
        RepointNote(p.Data, at, [&](const TZVNoteOffset&, Int64) { return rowBase; });
    for (size_t k = 0; k < pieces.size(); ++k) {
      with.resize(static_cast<size_t>(at[k] - S), 0);
      with.insert(with.end(), pieces[k].Bytes.begin(), pieces[k].Bytes.end());
    }
    point(with, p, at[0]);
  }
  if (carried) {
    if (with.size() & 1) with.push_back(0);
    if (Int64(with.size()) <= Int64(INT32_MAX)) {
      out = std::move(with);
    } else {
      for (const TPointed& p : Pointed)
        if (valid(p) && p.InEntry < 0) point(out, p, -1);
    }
  }
  Stream->WriteBuffer(out.data(), static_cast<Int64>(out.size()));
  return static_cast<Integer>(out.size());
}

TZVTagsHandlerRelocator::TZVTagsHandlerRelocator(TStream* Stream, bool EnclosingIntel, Integer Shift,
                                                 Int64 NotePosition, Integer NoteLength, const AnsiString& Make)
    : FStream(Stream), FEnclosingIntel(EnclosingIntel), FShift(Shift), FNotePosition(NotePosition),
      FNoteLength(NoteLength), FMake(Make) {}

void TZVTagsHandlerRelocator::Relocate() {
  std::vector<TZVNoteOffset> offsets;
  if (!MapMakerNote(FStream, 0, FNotePosition, FNoteLength, FEnclosingIntel, FMake, offsets)) return;
  for (const TZVNoteOffset& o : offsets) {
    if (o.FromNote) continue;  // counted from the note itself: moves with it
    Byte v[4];
    ReadStreamAt(FStream, o.Field, v, 4, "a maker note's offset");
    ZVStore32(v, ZVLoad32(v, !o.Intel) + static_cast<DWord>(FShift), !o.Intel);
    FStream->SetPosition(o.Field);
    FStream->WriteBuffer(v, 4);
  }
}

namespace {
// A note's directories nest a level or two in real notes; deeper is a loop or a hostile file.
constexpr Integer kNoteMaxDepth = 3;
// Directories nested in one note that are walked at most: an Olympus note nests up to 18 (0x2010
// to 0x5000), and its main-information copy (0x4000) may name them again.
constexpr Integer kNoteMaxDirectories = 64;

// Notes of makers that the reader's table does not list, whose directory stands at a known place
// after their signature.
struct TNoteSignature {
  const char* Signature;
  Integer SignatureLength;
  Integer Directory;
  Integer Order;  // where "II" or "MM" may name the note's byte order (-1: nowhere)
  bool FromNote;  // its offsets count from its own start, not from the structure
};
constexpr TNoteSignature kOtherSignatures[] = {
    {"AOC\0", 4, 6, 4, false},          // Pentax: the byte order ("MM", "II" or none) after the signature
    {"OLYMPUS\0", 8, 12, 8, true},      // newer Olympus: the byte order and a version after the signature
    {"OLYMP\0\1\0", 8, 8, -1, false},   // older Olympus
    {"SIGMA\0\0\0", 8, 10, -1, false},  // Sigma: a version after the signature
    {"FOVEON\0\0", 8, 10, -1, false},
};

// A preview (or thumbnail) image that a maker gives as two entries: its start, and its length.
struct TOffsetPair {
  Word Start, Length;
};

bool StartsWith(const std::vector<Byte>& Note, const char* Signature, size_t Length) {
  return Note.size() >= Length && std::memcmp(Note.data(), Signature, Length) == 0;
}

std::vector<TOffsetPair> NotePairs(const std::vector<Byte>& Note, const AnsiString& Make, bool Signed) {
  if (StartsWith(Note, "AOC\0", 4) || StartsWith(Note, "QVC\0", 4) || StartsWith(Note, "DCI\0", 4))
    return {{0x0004, 0x0003}};
  // Sigma's notes from version 3 on give a second preview in entries that were its size and the
  // note's version before.
  if (StartsWith(Note, "SIGMA\0", 6) || StartsWith(Note, "FOVEON\0", 7)) {
    if (Note.size() > 8 && Note[8] >= 3) return {{0x001a, 0x001b}, {0x001c, 0x001d}};
    return {{0x001a, 0x001b}};
  }
  if (StartsWith(Note, "OLYMP", 5)) return {{0x0088, 0x0089}};
  // Minolta's notes carry no signature: the make tells them.
  if (!Signed && (Make.starts_with("Minolta") || Make.starts_with("MINOLTA") || Make.starts_with("KONICA MINOLTA")))
    return {{0x0088, 0x0089}};
  return {};
}

// A directory of a note: its entry table read whole (count checked against the stream). It may be
// empty (Nikon's scan directory often is).
bool ReadNoteDirectory(TStream* S, Int64 Size, Int64 At, bool Intel, std::vector<Byte>& Table) {
  if (At < 0 || At + 2 > Size) return false;
  Byte c[2];
  ReadStreamAt(S, At, c, 2, "a maker note's directory");
  const Int64 count = ZVLoad16(c, !Intel);
  if (count > kNoteMaxEntries || At + 2 + 12 * count > Size) return false;
  Table.resize(static_cast<size_t>(12 * count));
  ReadStreamAt(S, At + 2, Table.data(), 12 * count, "a maker note's directory");
  return true;
}

struct TNoteWalk {
  TStream* S;
  Int64 Size;
  bool Intel;
  bool FromNote;
  Int64 Base;
  std::vector<TZVNoteOffset>& Out;
  std::set<Int64> Seen;
  Integer Directories = 0;
  // LONG entries of the note's own directory that designate directories in this layout (beside
  // entries of the directory type), and whether it is Olympus's.
  std::vector<Word> NestedTags = {};
  bool Olympus = false;
  // Each offset counts from the start of its own entry (Base unused), as Casio-made notes count.
  bool FromEntry = false;

  Int64 Size32(const Byte* E) const {
    return static_cast<Int64>(GetTIFFTypeSize(ZVLoad16(E + 2, !Intel))) * ZVLoad32(E + 4, !Intel);
  }
  // Where a value of 0 in the entry whose value field is at Field points.
  Int64 BaseOf(Int64 Field) const { return FromEntry ? Field - 8 : Base; }
  TZVNoteOffset At(Int64 Field, Int64 Value, Int64 Bytes, Integer Entry) const {
    TZVNoteOffset o;
    o.Field = Field;
    o.Intel = Intel;
    o.FromNote = FromNote || FromEntry;
    o.FromEntry = FromEntry;
    o.Base = BaseOf(Field);
    o.Target = o.Base + Value;
    o.Size = o.Target >= 0 && Bytes > 0 && Bytes <= Size - o.Target ? Bytes : 0;
    o.Outside = Bytes > 0 && o.Size == 0;
    o.Entry = Entry;
    return o;
  }
  // The entries of a table at TableAt (Count entries in Table); Entry -1 names each top-level
  // entry by its index, nested entries take their top-level entry's.
  void Entries(Int64 TableAt, const Byte* Table, Integer Count, Integer Entry, Integer Depth,
               const std::vector<TOffsetPair>& Pairs) {
    for (Integer i = 0; i < Count; ++i) {
      const Byte* e = Table + 12 * i;
      const Int64 field = TableAt + 12 * i + 8;
      const Integer owner = Entry >= 0 ? Entry : i;
      const Word tag = ZVLoad16(e, !Intel), type = ZVLoad16(e + 2, !Intel);
      const DWord count = ZVLoad32(e + 4, !Intel), value = ZVLoad32(e + 8, !Intel);
      const Int64 bytes = Size32(e);
      if (bytes > 4) {
        Out.push_back(At(field, value, bytes, owner));
        continue;
      }
      const bool named = Depth == 0 && std::find(NestedTags.begin(), NestedTags.end(), tag) != NestedTags.end();
      const bool nested = count == 1 && (type == 13 || (named && type == 4));
      if (!nested || Depth >= kNoteMaxDepth || Directories >= kNoteMaxDirectories) continue;
      const Int64 dir = BaseOf(field) + value;
      std::vector<Byte> table;
      if (!ReadNoteDirectory(S, Size, dir, Intel, table) || !Seen.insert(dir).second) continue;
      ++Directories;
      const Integer n = static_cast<Integer>(table.size() / 12);
      // The table and the next-directory field behind it, where the stream holds it.
      TZVNoteOffset o = At(field, value, std::min<Int64>(2 + 12 * n + 4, Size - dir), owner);
      o.Directory = true;
      Out.push_back(o);
      // A nested directory is laid out as a TIFF directory: its image given by start and length;
      // Olympus's camera settings (0x2020) give their preview so too.
      std::vector<TOffsetPair> pairs = {{0x0201, 0x0202}};
      if (Olympus && Depth == 0 && tag == 0x2020) pairs.push_back({0x0101, 0x0102});
      Entries(dir + 2, table.data(), n, owner, Depth + 1, pairs);
    }
    for (const TOffsetPair& p : Pairs) {
      const Byte *start = nullptr, *length = nullptr;
      Integer startIndex = -1, lengthIndex = -1;
      for (Integer i = 0; i < Count; ++i) {
        const Byte* e = Table + 12 * i;
        const Word tag = ZVLoad16(e, !Intel), type = ZVLoad16(e + 2, !Intel);
        if (ZVLoad32(e + 4, !Intel) != 1 || (type != 4 && type != 13)) continue;
        if (tag == p.Start) start = e, startIndex = i;
        if (tag == p.Length) length = e, lengthIndex = i;
      }
      if (!start || !length) continue;
      Out.push_back(At(TableAt + 12 * startIndex + 8, ZVLoad32(start + 8, !Intel), ZVLoad32(length + 8, !Intel),
                       Entry >= 0 ? Entry : startIndex));
      Out.back().LengthField = TableAt + 12 * lengthIndex + 8;
    }
  }
};

// Where a note of no known maker keeps its directory, when not at its start: the first position
// past a signature (up to 32 bytes) at which a directory of plausible entries stands, in either
// byte order, whose out-of-line values all lie behind it in the stream when counted from the
// structure's header (a note's values follow its directory, inside the note or beyond it).
// Returns the position in the note, or -1.
Int64 DirectoryAfterSignature(const std::vector<Byte>& Note, Int64 NoteAt, Int64 HeaderAt, Int64 StreamSize,
                              bool& Intel) {
  const Int64 length = Int64(Note.size());
  for (Int64 at = 1; at <= 32 && at + 2 + 12 <= length; ++at) {
    for (bool intel : {true, false}) {
      const Byte* d = Note.data() + at;
      const Integer count = ZVLoad16(d, !intel);
      if (count == 0 || count > kNoteMaxEntries || at + 2 + 12 * Int64(count) > length) continue;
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
        const Int64 r = HeaderAt + Int64(ZVLoad32(e + 8, !intel)) - NoteAt;
        plausible = r >= tableEnd && NoteAt + r + size <= StreamSize;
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

bool MapMakerNote(TStream* Stream, Int64 HeaderAt, Int64 At, Int64 Length, bool EnclosingIntel, const AnsiString& Make,
                  std::vector<TZVNoteOffset>& Offsets) {
  Offsets.clear();
  const Int64 streamSize = Stream->Size();
  if (At < 0 || Length < 2 || Length > INT32_MAX || Length > streamSize - At || HeaderAt < 0 || HeaderAt > At)
    return false;
  std::vector<Byte> note(static_cast<size_t>(Length));
  ReadStreamAt(Stream, At, note.data(), Length, "a maker note");
  // The note's directory as the maker's row lays it out; its entry table's place in the note.
  Int64 table = -1;
  Integer count = 0;
  bool intel = EnclosingIntel;
  TZVTagsHandler probe;
  {
    TMemoryStream m;
    m.WriteBuffer(note.data(), Length);
    m.SetPosition(0);
    probe.ReadMakerNote(&m, Integer(Length), EnclosingIntel, 0, true, [&](Int64 Position, bool Intel, const Byte*) {
      if (table < 0) table = Position;
      ++count;
      intel = Intel;
    });
  }
  const TZVEXIFMakerNoteDeviceInfo& info = probe.DeviceInfo;
  const bool signedRow = probe.RawNoteSize() > 0 && !info.Signature.empty();
  bool rowFromNote = false;  // the row counts the offsets from the note (or its own header)
  Int64 noteBase = 0;        // where, in the note
  bool known = probe.RawNoteSize() > 0 && count > 0;
  if (known) {
    rowFromNote = info.OffsetBase == 1;
    noteBase = info.HeaderKind == 1 ? Int64(info.Signature.size()) + info.PadBytes
               : info.HeaderKind == 2 ? info.PadBytes
                                      : 0;
  } else {
    // A note that does not start with its directory (a signature the table does not list, as
    // Olympus, Pentax, Sigma and many other cameras write) is walked where its directory
    // stands: at its known place, or where one is found.
    table = -1;
    for (const TNoteSignature& sig : kOtherSignatures) {
      if (!StartsWith(note, sig.Signature, size_t(sig.SignatureLength)) || sig.Directory + 2 > Length) continue;
      intel = EnclosingIntel;
      if (sig.Order >= 0 && note[size_t(sig.Order)] == 'M' && note[size_t(sig.Order) + 1] == 'M') intel = false;
      if (sig.Order >= 0 && note[size_t(sig.Order)] == 'I' && note[size_t(sig.Order) + 1] == 'I') intel = true;
      const Integer n = ZVLoad16(note.data() + sig.Directory, !intel);
      if (n > 0 && n <= kNoteMaxEntries && sig.Directory + 2 + 12 * Int64(n) <= Length) {
        table = sig.Directory;
        rowFromNote = sig.FromNote;
      }
      break;
    }
    if (table < 0) table = DirectoryAfterSignature(note, At, HeaderAt, streamSize, intel);
    if (table < 0) return false;
    count = ZVLoad16(note.data() + table, !intel);
    table += 2;
  }
  auto size = [&](const Byte* E) { return Int64(GetTIFFTypeSize(ZVLoad16(E + 2, !intel))) * ZVLoad32(E + 4, !intel); };
  // What an offset may count from: the structure's header (displaced by a shift), the note's
  // base, or the start of its own entry.
  enum class TFrom { Structure, Note, Entry };
  // Whether every out-of-line value lies in [Lo, Hi) when counted so, and none in the note's own
  // entry table (which holds no values).
  const Int64 tableFrom = At + table - 2, tableTo = At + table + 12 * Int64(count);
  auto fits = [&](TFrom From, Int64 Shift, Int64 Lo, Int64 Hi) {
    for (Integer i = 0; i < count; ++i) {
      const Byte* p = note.data() + table + 12 * i;
      const Int64 n = size(p);
      if (n <= 4) continue;
      const Int64 v = ZVLoad32(p + 8, !intel);
      const Int64 r = From == TFrom::Structure ? HeaderAt + Shift + v
                      : From == TFrom::Note    ? At + noteBase + v
                                               : At + table + 12 * Int64(i) + v;
      if (r < Lo || r + n > Hi || (r < tableTo && r + n > tableFrom)) return false;
    }
    return true;
  };
  // A Canon note ends with a TIFF header's first 4 bytes and the note's offset in its structure
  // when the camera wrote it. A program that moved the note without its offsets left them
  // counting from there: the values lie inside the note only when displaced so.
  Int64 shift = 0;
  bool footer = false;
  if (known && !signedRow && table == 2 && Length >= 2 + 12 * Int64(count) + 8) {
    const Byte* f = note.data() + Length - 8;
    footer = intel ? std::memcmp(f, "II\x2a\0", 4) == 0 : std::memcmp(f, "MM\0\x2a", 4) == 0;
    const Int64 d = (At - HeaderAt) - Int64(ZVLoad32(f + 4, !intel));
    if (footer && d != 0 && !fits(TFrom::Structure, 0, At, At + Length) && fits(TFrom::Structure, d, At, At + Length))
      shift = d;
  }
  // The row decides, unless the note's own values say otherwise: a camera that counts from the
  // other base than its row (as some write the same signature both ways) keeps its values too.
  // Values inside the note tell first; values beyond it, then, where they lie in the stream.
  bool fromNote = rowFromNote, fromEntry = false;
  if (known) {
    const bool inS = fits(TFrom::Structure, shift, At, At + Length), inN = fits(TFrom::Note, 0, At, At + Length);
    if (inS != inN) {
      fromNote = inN;
    } else if (!inS && fits(TFrom::Entry, 0, At, At + Length)) {
      // Values that lie in the note only when counted from their own entries (a Casio-made
      // note's, as the Pentax Optio 330 and 430 write: counted from the note, they would lie in
      // its entry table).
      fromEntry = true;
    } else if (!inS) {
      // Values that lie nowhere under either reading keep the row's (its offsets still move).
      const bool s = fits(TFrom::Structure, shift, 0, streamSize), n = fits(TFrom::Note, 0, 0, streamSize);
      if (s != n) fromNote = n;
    }
  }
  // Nikon's notes point at their preview (0x0011) and scan (0x0E10) directories with a LONG: those
  // with their own TIFF header, and those without one (the older Coolpix), which their make tells.
  const bool nikon = (info.HeaderKind == 1 && StartsWith(note, "Nikon", 5)) ||
                     (known && !signedRow && (Make.starts_with("NIKON") || Make.starts_with("Nikon")));
  TNoteWalk walk{Stream, streamSize, intel, fromNote, fromNote ? At + noteBase : HeaderAt + shift, Offsets, {}, 0};
  walk.FromEntry = fromEntry;
  if (nikon) walk.NestedTags = {0x0011, 0x0e10};
  walk.Olympus = StartsWith(note, "OLYMP", 5);
  walk.Seen.insert(At + table - 2);
  walk.Entries(At + table, note.data() + table, count, -1, 0, NotePairs(note, Make, signedRow));
  if (footer) {
    TZVNoteOffset o;
    o.Field = At + Length - 4;
    o.Intel = intel;
    o.Base = HeaderAt + shift;
    o.Target = o.Base + ZVLoad32(note.data() + Length - 4, !intel);
    Offsets.push_back(o);
  }
  return true;
}

TZVMovableNote CarryNoteData(TStream* Stream, Int64 At, Int64 Length, std::vector<TZVNoteOffset> Offsets,
                             UInt64& Budget, UInt64 Limit) {
  TZVMovableNote n;
  n.Pieces.resize(1);
  n.Pieces[0].From = At;
  n.Pieces[0].Bytes.resize(static_cast<size_t>(Length));
  if (Length > 0) ReadStreamAt(Stream, At, n.Pieces[0].Bytes.data(), Length, "a maker note");
  // The ranges outside the note, those that overlap made one.
  std::vector<std::pair<Int64, Int64>> ranges;
  for (const TZVNoteOffset& o : Offsets)
    if (o.Size > 0 && (o.Target < At || o.Target + o.Size > At + Length)) ranges.emplace_back(o.Target, o.Target + o.Size);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<Int64, Int64>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first < merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  UInt64 total = 0;
  for (const auto& [from, to] : merged) total += UInt64(to - from);
  Budget += total;
  if (Budget > Limit) {
    // More than the stream could hold: the note moves as its own bytes, as a damaged one does.
    Budget -= total;
    merged.clear();
  }
  for (const auto& [from, to] : merged) {
    TZVNotePiece p;
    p.From = from;
    p.Bytes.resize(static_cast<size_t>(to - from));
    ReadStreamAt(Stream, from, p.Bytes.data(), to - from, "a maker note's data");
    n.Pieces.push_back(std::move(p));
  }
  n.Offsets = std::move(Offsets);
  return n;
}

std::vector<Int64> NotePiecePlaces(const TZVMovableNote& Note, Int64 Start) {
  std::vector<Int64> at;
  for (const TZVNotePiece& p : Note.Pieces) {
    Start += Start & 1;
    at.push_back(Start);
    Start += Int64(p.Bytes.size());
  }
  return at;
}

std::vector<TZVNotePiece> RepointNote(const TZVMovableNote& Note, const std::vector<Int64>& NewAt,
                                      const std::function<Int64(const TZVNoteOffset&, Int64)>& NewBase) {
  std::vector<TZVNotePiece> out = Note.Pieces;
  // The piece that holds [From, From + Size) whole, the note's own first.
  auto holder = [&](Int64 From, Int64 Size) -> Integer {
    for (size_t k = 0; k < Note.Pieces.size(); ++k) {
      const TZVNotePiece& p = Note.Pieces[k];
      if (From >= p.From && From + Size <= p.From + Int64(p.Bytes.size())) return Integer(k);
    }
    return -1;
  };
  for (const TZVNoteOffset& o : Note.Offsets) {
    const Integer field = holder(o.Field, 4);
    if (field < 0) continue;
    if (o.Outside && o.Entry >= 0) {
      for (const Int64 at : {o.Field, o.LengthField})
        if (at >= 0 && holder(at - 4, 8) == field)
          std::fill_n(out[size_t(field)].Bytes.begin() + (at - 4 - Note.Pieces[size_t(field)].From), 8, Byte(0));
      continue;
    }
    const Integer target = holder(o.Target, o.Size);
    const Int64 now = target >= 0 ? NewAt[size_t(target)] + (o.Target - Note.Pieces[size_t(target)].From)
                                  : o.Target + (NewAt[0] - Note.Pieces[0].From);
    const Int64 within = o.Field - Note.Pieces[size_t(field)].From;
    const Int64 value = now - NewBase(o, NewAt[size_t(field)] + within);
    if (value < 0 || value > Int64(UINT32_MAX)) continue;
    Byte* p = out[size_t(field)].Bytes.data() + within;
    ZVStore32(p, static_cast<DWord>(value), !o.Intel);
  }
  return out;
}
