/*
 * Turns TIFF directories in a stream into entries and values, and collects entries for writing. On
 * the reading side the header gives byte order, layout and first offset; these must be set in the
 * reader before ReadIFD walks the chain and keeps one directory in FEntries. The tag readers then
 * look up an entry, check that its data lies in the stream, fetch it from the value field or from
 * BaseOffset plus its offset, and only then swap it. On the writing side each operation sends
 * larger data to the stream first and records where it went; SortEntries and EntryBytes come once
 * all entries are in.
 */
#include "zvtiffdir.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include "Classes.h"
#include "hyzvutils.h"
#include "zvbinary.h"
#include "zvfilebuf.h"
#include "zvstreamhelpers.h"
#include "zvtexthelpers.h"

namespace {
constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();

// Puts one value of the field type into host order in place (the buffer holds the file's bytes).
void SwapValue(Byte* v, Word DataType) {
  switch (DataType) {
    case ttSHORT: case ttSSHORT:
      std::swap(v[0], v[1]);
      break;
    case ttLONG: case ttSLONG: case ttFLOAT: case ttIFD:
      std::reverse(v, v + 4);
      break;
    // A rational is two separate 32-bit numbers, so each half is reversed in its own place;
    // reversing all 8 bytes would exchange numerator and denominator.
    case ttRATIONAL: case ttSRATIONAL:
      std::reverse(v, v + 4);
      std::reverse(v + 4, v + 8);
      break;
    case ttDOUBLE: case ttLONG8: case ttSLONG8: case ttIFD8:
      std::reverse(v, v + 8);
      break;
    default:
      break;
  }
}

// Type size times count, saturated for counts no stream could hold; negative counts stay negative.
Int64 DataSizeOf(Word DataType, Int64 Count) {
  const Int64 ts = GetTIFFTypeSize(DataType);
  if (ts == 0) return 0;
  // Dividing first keeps the product from overflowing, and the saturated size then fails the
  // comparison with the bytes left in the stream.
  if (Count > kInt64Max / ts) return kInt64Max;
  return Count * ts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

void TZVTIFFIFDReader::Assign(const TZVTIFFIFDReader* Source) {
  // The stream pointer is shared, not duplicated, and the Cut fields of this reader's own last
  // walk stay as they were.
  if (Source == nullptr || Source == this) return;
  IntelByteOrder = Source->IntelByteOrder;
  Stream = Source->Stream;
  BaseOffset = Source->BaseOffset;
  IsBigTIFF = Source->IsBigTIFF;
  ValueFieldSize = Source->ValueFieldSize;
  FEntries = Source->FEntries;
}

// The reader's IntelByteOrder and IsBigTIFF are not touched here, yet later reads depend on them:
// the first decides whether inline data is swapped, the second how many bytes count as inline.
void TZVTIFFIFDReader::SetClassicEntries(const Byte* Data, Integer Count) {
  FEntries.clear();
  for (Integer i = 0; i < Count; ++i) {
    const Byte* p = Data + 12 * static_cast<size_t>(i);
    TZVTIFFIFDEntry e;
    e.Tag = ZVLoadLE16(p);
    e.DataType = ZVLoadLE16(p + 2);
    e.Count = static_cast<int32_t>(ZVLoadLE32(p + 4));
    std::memcpy(e.Field.data(), p + 8, 4);
    FEntries.push_back(e);
  }
}

// Without a stream the size is 0, so with a BaseOffset of 0 or more ValuesPastEnd turns down
// out-of-line entries before a read could reach the null pointer.
Int64 TZVTIFFIFDReader::StreamSize() const { return Stream ? Stream->Size() : 0; }

// The walk continues after the wanted directory is found, because Walked and the Cut fields
// describe the whole chain. The wanted directory's raw bytes wait in block and are decoded after
// the loop. An Index that is not in the chain returns false but still leaves the count in Walked.
bool TZVTIFFIFDReader::ReadIFD(Integer Index, Integer& Walked, Int64 FirstOffset) {
  FEntries.clear();
  Walked = 0;
  CutIndex = -1;
  CutOffset = 0;
  CutProblem.clear();
  if (Stream == nullptr) return false;
  const Int64 size = Stream->Size();
  // Offsets count from the TIFF header, wherever it lies in the stream.
  const Int64 avail = size - BaseOffset;
  const Int64 entrySize = IsBigTIFF ? 20 : 12;
  const Int64 countSize = IsBigTIFF ? 8 : 2;
  const Int64 nextSize = IsBigTIFF ? 8 : 4;
  const bool swap = !IntelByteOrder;
  // Offsets already walked: a loop in the chain ends it. Most chains hold a few directories, so
  // the set starts small and grows with the chain.
  std::unordered_set<DWord> seen;
  // The first directory goes in before the walk, so a chain 8, 200, 8 ends after two directories.
  seen.insert(static_cast<DWord>(FirstOffset));
  std::vector<Byte> block;
  Int64 offset = FirstOffset;
  const auto cut = [&](Int64 At, std::string Problem) {
    // Walked has not yet been raised for the failing directory, so it is that directory's 0-based
    // place: a failure at the third gives 2.
    CutIndex = Walked;
    CutOffset = At;
    CutProblem = std::move(Problem);
  };
  while (offset != 0) {
    // The count's size is taken from avail rather than added to offset, which could overflow for a
    // huge BigTIFF offset. An offset of 2^63 or more shows up here as negative.
    if (offset < 0 || offset > avail - countSize) {
      cut(offset, "its entry count runs past the end of the file");
      break;
    }
    Stream->SetPosition(BaseOffset + offset);
    const UInt64 stored = IsBigTIFF ? ReadInt64Ordered(Stream, swap) : ReadWordOrdered(Stream, swap);
    if (stored == 0) {
      cut(offset, "it holds no entries");
      break;
    }
    Int64 pos = BaseOffset + offset + countSize;
    // A directory whose entries the stream does not hold ends the walk unread; a BigTIFF count
    // is judged whole, not by the low 32 bits that a directory can use.
    if (stored > static_cast<UInt64>((size - pos) / entrySize)) {
      cut(offset, std::to_string(stored) + " entries run past the end of the file");
      break;
    }
    const Int64 count = static_cast<DWord>(stored);
    const Int64 bytes = count * entrySize;
    // Both branches leave the stream just behind the entries, where the link to the next directory
    // is read; directories other than the wanted one are skipped without loading.
    if (Walked == Index) {
      block.resize(static_cast<size_t>(bytes));
      ReadStreamAt(Stream, pos, block.data(), bytes, "a TIFF directory");
    } else {
      Stream->SetPosition(pos + bytes);
    }
    pos += bytes;
    // A directory whose entries are whole but whose link to the next one is cut off still counts.
    if (pos >= size || nextSize > size - pos) {
      ++Walked;
      break;
    }
    Int64 next = IsBigTIFF ? static_cast<Int64>(ReadInt64Ordered(Stream, swap)) : ReadLongOrdered(Stream, swap);
    // Offsets 1 to 7 would fall inside the header, and a failed insert means the directory was
    // seen before; such links end the chain like a stored 0, without a cut. A link close to the
    // end can still pass: with avail 100, a classic link of 99 is accepted here and cut on the
    // next turn, as its 2-byte count does not fit.
    if (next < 8 || next >= avail || !seen.insert(static_cast<DWord>(next)).second) next = 0;
    ++Walked;
    offset = next;
  }
  // A loaded directory has at least one entry, so an empty block means the wanted one was not
  // reached or was cut. A true result can still come with a CutIndex, when a later directory
  // failed.
  if (block.empty()) return false;
  const size_t n = block.size() / static_cast<size_t>(entrySize);
  FEntries.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Byte* p = block.data() + i * static_cast<size_t>(entrySize);
    TZVTIFFIFDEntry& e = FEntries[i];
    e.Tag = ZVLoad16(p, !IntelByteOrder);
    e.DataType = ZVLoad16(p + 2, !IntelByteOrder);
    // A classic entry is tag 2, type 2, count 4 and value field 4 bytes; a BigTIFF entry widens
    // the count and the field to 8 each, so the field starts at 12 instead of 8.
    if (IsBigTIFF) {
      e.Count = static_cast<Int64>(ZVLoad64(p + 4, !IntelByteOrder));
      std::memcpy(e.Field.data(), p + 12, 8);
    } else {
      // Going through int32_t makes a count of 0x80000000 or more negative, which the readers
      // treat as having no values.
      e.Count = static_cast<int32_t>(ZVLoad32(p + 4, !IntelByteOrder));
      std::memcpy(e.Field.data(), p + 8, 4);
    }
    // Type and count must be decoded before this test. Inline data stays in file order because its
    // swap width depends on the type; SwapValue handles it at each read.
    if (IsOutOfLine(e)) {
      // An offset: into host order.
      if (IsBigTIFF) {
        const UInt64 v = ZVLoad64(p + 12, !IntelByteOrder);
        std::memcpy(e.Field.data(), &v, 8);
      } else {
        const DWord v = ZVLoad32(p + 8, !IntelByteOrder);
        std::memcpy(e.Field.data(), &v, 4);
      }
    }
  }
  return true;
}

bool TZVTIFFIFDReader::IsOutOfLine(const TZVTIFFIFDEntry& E) const {
  if (IsBigTIFF) {
    // Testing c > 8 first keeps the product from overflowing, since the largest type size is 8.
    // Three SHORTs take 6 bytes: inline here, out of line in a classic entry.
    const UInt64 c = static_cast<UInt64>(E.Count);
    return GetTIFFTypeSize(E.DataType) != 0 && (c > 8 || c * GetTIFFTypeSize(E.DataType) > 8);
  }
  // The cast takes back the sign, so a negative classic count is again a large one and the entry
  // counts as out of line. A type of unknown size gives 0 and stays inline.
  const UInt64 c = static_cast<DWord>(E.Count);
  return c * GetTIFFTypeSize(E.DataType) > 4;
}

// Scans in stored order without relying on sorted tags; of duplicates the first one wins.
Integer TZVTIFFIFDReader::FindTag(Integer Tag) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Tag == Tag) return static_cast<Integer>(i);
  return -1;
}

// An invalid index gives 0, so the -1 of FindTag may be passed straight in.
Int64 TZVTIFFIFDReader::GetValueCount(Integer Index) const { return EntryValid(Index) ? FEntries[Index].Count : 0; }

Word TZVTIFFIFDReader::GetDataType(Integer Index) const { return EntryValid(Index) ? FEntries[Index].DataType : 0; }

// The result is an offset only when IsOutOfLine holds; for an inline entry it is the raw data
// bytes taken as a number.
UInt64 TZVTIFFIFDReader::GetValueOffset(Integer Index) const {
  if (!EntryValid(Index)) return 0;
  if (IsBigTIFF) {
    UInt64 v;
    std::memcpy(&v, FEntries[Index].Field.data(), 8);
    return v;
  }
  DWord v;
  std::memcpy(&v, FEntries[Index].Field.data(), 4);
  return v;
}

Int64 TZVTIFFIFDReader::GetDataSize(Integer Index) const {
  return EntryValid(Index) ? DataSizeOf(FEntries[Index].DataType, FEntries[Index].Count) : 0;
}

// Index is not checked here, so callers must first have found the tag. The count and type tests
// are needed because ValuesPastEnd lets inline entries and types of unknown size through.
bool TZVTIFFIFDReader::DataPresent(Integer Index) const {
  const TZVTIFFIFDEntry& E = FEntries[Index];
  if (E.Count < 0 || GetTIFFTypeSize(E.DataType) == 0) return false;
  return !ValuesPastEnd(Index);
}

bool TZVTIFFIFDReader::ValuesPastEnd(Integer Index) const {
  if (!EntryValid(Index)) return false;
  const TZVTIFFIFDEntry& E = FEntries[Index];
  if (!IsOutOfLine(E)) return false;
  const UInt64 off = GetValueOffset(Index);
  const Int64 avail = StreamSize() - BaseOffset;
  const Int64 bytes = DataSizeOf(E.DataType, E.Count);
  // The order matters: once avail is known not to be negative and off not to exceed it, the cast
  // and the subtraction cannot go wrong. With avail 1000 and offset 990, three LONGs need 12 bytes
  // where 10 are left, so they lie past the end.
  return E.Count < 0 || avail < 0 || off > static_cast<UInt64>(avail) || bytes > avail - static_cast<Int64>(off);
}

std::string TZVTIFFIFDReader::PastEndReason(Integer Index) const {
  if (!ValuesPastEnd(Index)) return {};
  const UInt64 off = GetValueOffset(Index);
  const Int64 avail = StreamSize() - BaseOffset;
  const Int64 held = avail > 0 && off < static_cast<UInt64>(avail) ? avail - static_cast<Int64>(off) : 0;
  // The cast shows a classic count as the file stores it: one held as -1 prints as 4294967295.
  return "its values lie past the end of the file: " + std::to_string(static_cast<DWord>(FEntries[Index].Count)) +
         " values at offset " + std::to_string(off) + ", " + std::to_string(held) + " bytes of them in the file";
}

UInt64 TZVTIFFIFDReader::ReadValue(Integer Index, Int64 K) {
  if (!EntryValid(Index)) return 0;
  const TZVTIFFIFDEntry& e = FEntries[Index];
  const Int64 ts = GetTIFFTypeSize(e.DataType);
  // A negative count also ends here, because every K from 0 up is then at or above it.
  if (K < 0 || K >= e.Count || ts == 0 || ValuesPastEnd(Index)) return 0;
  // The zeroed buffer is what keeps short values from being sign-extended: an SSHORT of -1 comes
  // back as 65535.
  Byte v[8] = {};
  if (IsOutOfLine(e)) {
    ReadStreamAt(Stream, BaseOffset + static_cast<Int64>(GetValueOffset(Index)) + K * ts, v, ts, "a TIFF tag's value");
  } else {
    std::memcpy(v, e.Field.data() + K * ts, static_cast<size_t>(ts));
  }
  // The swap runs on the type's own width before the value is widened, so big-endian SHORT bytes
  // 01 02 give 258.
  if (!IntelByteOrder) SwapValue(v, e.DataType);
  UInt64 r;
  std::memcpy(&r, v, 8);
  return r;
}

// Default stands for an absent tag or values past the end; a K outside the count gives 0 instead.
// A rational is cut toward zero, so 7/2 gives 3 and -7/2 gives -3.
Int64 TZVTIFFIFDReader::ReadInteger(Integer Tag, Int64 K, Int64 Default) {
  const Integer i = FindTag(Tag);
  if (i < 0 || ValuesPastEnd(i)) return Default;
  if (FEntries[i].DataType == ttRATIONAL) return static_cast<Int64>(std::trunc(ReadRational(Tag, K, Default)));
  return static_cast<Int64>(ReadValue(i, K));
}

double TZVTIFFIFDReader::ReadRational(Integer Tag, Int64 K, double Default) {
  const Integer i = FindTag(Tag);
  if (i < 0 || ValuesPastEnd(i)) return Default;
  const UInt64 v = ReadValue(i, K);
  const int32_t num = static_cast<int32_t>(static_cast<DWord>(v));
  int32_t den = static_cast<int32_t>(static_cast<DWord>(v >> 32));
  // A zero denominator counts as 1, so 5/0 reads as 5. This also lets integer entries through: a
  // SHORT of 300 has an empty upper half and comes back as 300.0.
  if (den == 0) den = 1;
  return static_cast<double>(num) / den;
}

// Works like ReadRational but keeps both halves unsigned, so a numerator of 0xFFFFFFFF is
// 4294967295 rather than -1.
double TZVTIFFIFDReader::ReadUnsignedRational(Integer Tag, Int64 K, double Default) {
  const Integer i = FindTag(Tag);
  if (i < 0 || ValuesPastEnd(i)) return Default;
  const UInt64 v = ReadValue(i, K);
  const DWord num = static_cast<DWord>(v);
  DWord den = static_cast<DWord>(v >> 32);
  if (den == 0) den = 1;
  return static_cast<double>(num) / den;
}

std::vector<Int64> TZVTIFFIFDReader::ReadInt64Array(Integer Tag) {
  const Integer i = FindTag(Tag);
  // DataPresent comes before the allocation, so a wild count cannot ask for a data buffer larger
  // than the stream or the value field.
  if (i < 0 || !DataPresent(i) || FEntries[i].Count == 0) return {};
  const TZVTIFFIFDEntry e = FEntries[i];
  const Int64 ts = GetTIFFTypeSize(e.DataType);
  std::vector<Byte> data(static_cast<size_t>(e.Count * ts));
  if (IsOutOfLine(e)) {
    ReadStreamAt(Stream, BaseOffset + static_cast<Int64>(GetValueOffset(i)), data.data(), Int64(data.size()),
                 "a TIFF tag's values");
  } else {
    std::memcpy(data.data(), e.Field.data(), data.size());
  }
  std::vector<Int64> out(static_cast<size_t>(e.Count));
  for (size_t k = 0; k < out.size(); ++k) {
    // Each value is widened as in ReadValue: zero-filled above its own bytes, with a rational
    // packed as numerator low and denominator high.
    Byte v[8] = {};
    std::memcpy(v, data.data() + k * static_cast<size_t>(ts), static_cast<size_t>(ts));
    if (!IntelByteOrder) SwapValue(v, e.DataType);
    std::memcpy(&out[k], v, 8);
  }
  return out;
}

std::vector<Byte> TZVTIFFIFDReader::ReadBytes(Integer Tag) {
  const Integer i = FindTag(Tag);
  if (i < 0 || Stream == nullptr) return {};
  // The count is taken as a number of bytes whatever the type says, so 100 LONGs give 100 bytes
  // here and 400 from ReadData.
  const Int64 count = FEntries[i].Count;
  const UInt64 off = GetValueOffset(i);
  const Int64 avail = StreamSize() - BaseOffset;
  // Comparing count with what is left behind off avoids a sum that could overflow, and it happens
  // before the buffer is allocated.
  if (count <= 0 || avail < 0 || off > static_cast<UInt64>(avail) || count > avail - static_cast<Int64>(off)) return {};
  std::vector<Byte> out(static_cast<size_t>(count));
  ReadStreamAt(Stream, BaseOffset + static_cast<Int64>(off), out.data(), count, "a TIFF tag's bytes");
  return out;
}

// The bytes come back in file order, unswapped, so a caller that reads numbers out of them must
// apply IntelByteOrder itself; ReadInt64Array does that for its values.
std::vector<Byte> TZVTIFFIFDReader::ReadData(Integer Tag) {
  const Integer i = FindTag(Tag);
  if (i < 0 || Stream == nullptr || !DataPresent(i)) return {};
  const Int64 size = GetDataSize(i);
  if (size <= 0) return {};
  if (!IsOutOfLine(FEntries[i])) return std::vector<Byte>(FEntries[i].Field.begin(), FEntries[i].Field.begin() + size);
  std::vector<Byte> out(static_cast<size_t>(size));
  ReadStreamAt(Stream, BaseOffset + static_cast<Int64>(GetValueOffset(i)), out.data(), size, "a TIFF tag's data");
  return out;
}

AnsiString TZVTIFFIFDReader::ReadString(Integer Tag, bool CutAtZero) {
  const Integer i = FindTag(Tag);
  if (i < 0 || !DataPresent(i)) return {};
  const Int64 count = FEntries[i].Count;
  AnsiString s;
  if (GetTIFFTypeSize(FEntries[i].DataType) == 1) {
    s.resize(static_cast<size_t>(count));
    if (IsOutOfLine(FEntries[i])) {
      ReadStreamAt(Stream, BaseOffset + static_cast<Int64>(GetValueOffset(i)), s.data(), count, "a TIFF tag's text");
    } else {
      std::memcpy(s.data(), FEntries[i].Field.data(), static_cast<size_t>(count));
    }
  } else {
    // Wider types give one character per value, from its low byte: a SHORT of 0x0041 becomes "A".
    for (const Int64 v : ReadInt64Array(Tag)) s.push_back(static_cast<char>(static_cast<Byte>(v)));
  }
  // The cut is at the first zero, so text after an embedded zero is lost; without CutAtZero the
  // terminator and any inner zeros stay in the result.
  if (CutAtZero) {
    const size_t z = s.find('\0');
    if (z != AnsiString::npos) s.resize(z);
  }
  return s;
}

WideString TZVTIFFIFDReader::ReadWideString(Integer Tag) {
  const Integer i = FindTag(Tag);
  if (i < 0 || FEntries[i].Count < 2) return {};
  const std::vector<Int64> bytes = ReadInt64Array(Tag);
  if (bytes.empty()) return {};
  // The last two bytes are dropped as the terminator without being looked at, and an odd byte is
  // ignored: a count of 8 gives 3 characters, 7 gives 2. The largest index used below stays under
  // the count.
  const size_t len = static_cast<size_t>((FEntries[i].Count - 2) / 2);
  WideString s(len, u'\0');
  for (size_t j = 0; j < len; ++j)
    s[j] = static_cast<char16_t>((bytes[2 * j] & 0xFF) | ((bytes[2 * j + 1] & 0xFF) << 8));
  return s;
}

// ---------------------------------------------------------------------------------------------
// Writer

Integer TZVTIFFIFDWriter::AddEntry(Word Tag, Word DataType, DWord Count, DWord Value) {
  // The returned index holds only until SortEntries moves the entries.
  FEntries.push_back({Tag, DataType, Count, Value});
  return GetCount() - 1;
}

// TIFF wants the entries of a directory in ascending tag order. The stable sort keeps entries with
// equal tags in the order they were added.
void TZVTIFFIFDWriter::SortEntries() {
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const TZVTIFFDirEntry& a, const TZVTIFFDirEntry& b) { return a.Tag < b.Tag; });
}

// Only the entries are returned: the count before them and the link after them are left to the
// caller. An empty list gives an empty result.
std::vector<Byte> TZVTIFFIFDWriter::EntryBytes() const {
  std::vector<Byte> out(FEntries.size() * 12);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    Byte* p = out.data() + 12 * i;
    ZVStoreLE16(p, FEntries[i].Tag);
    ZVStoreLE16(p + 2, FEntries[i].DataType);
    ZVStoreLE32(p + 4, FEntries[i].Count);
    ZVStoreLE32(p + 8, FEntries[i].Value);
  }
  return out;
}

namespace {
bool InList(const std::vector<Integer>* Present, Word Tag) {
  return Present == nullptr || std::find(Present->begin(), Present->end(), Tag) != Present->end();
}
DWord InlineBytes(const Byte* Data, size_t Count) {
  DWord v = 0;
  // The first byte goes lowest, so the little-endian store in EntryBytes puts the bytes back in
  // order: "AB" becomes 0x4241 and is written as 41 42 00 00.
  for (size_t i = 0; i < Count && i < 4; ++i) v |= DWord(Data[i]) << (8 * i);
  return v;
}
}  // namespace

// A single value needs no shifting in this and the next operations: it sits in the low bytes of
// Value, which the little-endian store places at the start of the field, where TIFF expects short
// data.
void TZVTIFFIFDWriter::AddLong(Word Tag, DWord Value) { AddEntry(Tag, ttLONG, 1, Value); }

void TZVTIFFIFDWriter::AddByte(Word Tag, Byte Value) { AddEntry(Tag, ttBYTE, 1, Value); }

void TZVTIFFIFDWriter::AddShort(Word Tag, Word Value, const TTagList* Present) {
  if (InList(Present, Tag)) AddEntry(Tag, ttSHORT, 1, Value);
}

void TZVTIFFIFDWriter::AddUndefined(Word Tag, Byte Value, const TTagList* Present) {
  if (InList(Present, Tag)) AddEntry(Tag, ttUNDEFINED, 1, Value);
}

void TZVTIFFIFDWriter::AddShortAscii(Word Tag, const AnsiString& Text) {
  // Longer text is cut rather than moved to the stream: "ABCDE" is stored as "ABCD" with a count
  // of 4. Empty text still adds an entry, with a count of 0.
  const size_t n = std::min<size_t>(Text.size(), 4);
  AddEntry(Tag, ttASCII, static_cast<DWord>(n), InlineBytes(reinterpret_cast<const Byte*>(Text.data()), n));
}

void TZVTIFFIFDWriter::AddShortBytes(Word Tag, const std::vector<Byte>& Bytes) {
  const size_t n = std::min<size_t>(Bytes.size(), 4);
  AddEntry(Tag, ttBYTE, static_cast<DWord>(n), InlineBytes(Bytes.data(), n));
}

// Must be called right before the data is written, since the position it returns becomes the
// entry's value.
DWord TZVTIFFIFDWriter::AlignedOffset(TStream* Stream, bool& ErrorFlag) {
  const Int64 pos = WordAlignStream(Stream, ErrorFlag);
  // A classic structure cannot point past 4 GiB.
  if (pos > 0xFFFFFFFFLL) ErrorFlag = true;
  // Beyond 4 GiB the cast keeps only the low 32 bits, 0x100000002 becoming 2, so the offset means
  // nothing once ErrorFlag is set.
  return static_cast<DWord>(pos);
}

void TZVTIFFIFDWriter::AddRational(TStream* Stream, bool& ErrorFlag, Word Tag, const TTagList* Present,
                                   double Value) {
  // Returning before AddRationalArray means that a tag outside the list leaves no data in the
  // stream either.
  if (!InList(Present, Tag)) return;
  AddRationalArray(Stream, ErrorFlag, Tag, {Value});
}

void TZVTIFFIFDWriter::AddRationalArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<double>& Values) {
  if (Values.empty()) return;
  // Even one rational goes to the stream, because its 8 bytes exceed the 4-byte value field.
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  std::vector<Byte> data(Values.size() * 8);
  for (size_t i = 0; i < Values.size(); ++i) {
    Integer num = 0, den = 1;
    DoubleToRational(num, den, Values[i], 5e-9);
    ZVStoreLE32(data.data() + 8 * i, static_cast<DWord>(num));
    ZVStoreLE32(data.data() + 8 * i + 4, static_cast<DWord>(den));
  }
  StreamWriteWithErrorFlag(Stream, ErrorFlag, data.data(), static_cast<Int64>(data.size()));
  AddEntry(Tag, ttRATIONAL, static_cast<DWord>(Values.size()), off);
}

void TZVTIFFIFDWriter::AddAscii(TStream* Stream, bool& ErrorFlag, Word Tag, const AnsiString& Text) {
  if (Text.empty()) return;
  if (Text.size() <= 4) {
    AddShortAscii(Tag, Text);
    return;
  }
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  // The extra byte is the terminating zero, and the count includes it: "HELLO" is written as 6
  // bytes with a count of 6. The odd position this can leave is padded by the next AlignedOffset.
  StreamWriteWithErrorFlag(Stream, ErrorFlag, Text.c_str(), static_cast<Int64>(Text.size()) + 1);
  AddEntry(Tag, ttASCII, static_cast<DWord>(Text.size() + 1), off);
}

void TZVTIFFIFDWriter::AddWideString(TStream* Stream, bool& ErrorFlag, Word Tag, const WideString& Text) {
  if (Text.empty()) return;
  const DWord count = static_cast<DWord>(2 * Text.size() + 2);
  // One character and its terminator fill the value field exactly: "A" gives the value 0x41,
  // stored as 41 00 00 00 with a count of 4.
  if (Text.size() == 1) {
    AddEntry(Tag, ttBYTE, count, static_cast<DWord>(Text[0]));
    return;
  }
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  // The zero fill supplies the 2-byte terminator, as the loop leaves the last two bytes alone;
  // ReadWideString subtracts them again.
  std::vector<Byte> data(count, 0);
  for (size_t i = 0; i < Text.size(); ++i) ZVStoreLE16(data.data() + 2 * i, static_cast<Word>(Text[i]));
  StreamWriteWithErrorFlag(Stream, ErrorFlag, data.data(), count);
  AddEntry(Tag, ttBYTE, count, off);
}

void TZVTIFFIFDWriter::AddByteArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<Byte>& Bytes,
                                    Word DataType) {
  if (Bytes.empty()) return;
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  StreamWriteWithErrorFlag(Stream, ErrorFlag, Bytes.data(), static_cast<Int64>(Bytes.size()));
  // The count is the number of bytes, so DataType has to be a one-byte type for the reader's size
  // calculation to match.
  AddEntry(Tag, DataType, static_cast<DWord>(Bytes.size()), off);
}

void TZVTIFFIFDWriter::AddLongArray(TStream* Stream, bool& ErrorFlag, Word Tag, Integer Count, const DWord* Values) {
  if (Count <= 0 || Values == nullptr) return;
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  std::vector<Byte> data(static_cast<size_t>(Count) * 4);
  // Storing value by value fixes the byte order in the file, whatever the host's own order is.
  for (Integer i = 0; i < Count; ++i) ZVStoreLE32(data.data() + 4 * i, Values[i]);
  StreamWriteWithErrorFlag(Stream, ErrorFlag, data.data(), static_cast<Int64>(data.size()));
  AddEntry(Tag, ttLONG, static_cast<DWord>(Count), off);
}

void TZVTIFFIFDWriter::AddShortArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<Word>& Values) {
  const size_t n = Values.size();
  if (n == 0) return;
  if (n <= 2) {
    // The first value takes the low half so that it comes first in the file: 8 and 9 give
    // 0x00090008, written as 08 00 09 00.
    const DWord v = Values[0] | (n == 2 ? DWord(Values[1]) << 16 : 0);
    AddEntry(Tag, ttSHORT, static_cast<DWord>(n), v);
    return;
  }
  const DWord off = AlignedOffset(Stream, ErrorFlag);
  std::vector<Byte> data(n * 2);
  for (size_t i = 0; i < n; ++i) ZVStoreLE16(data.data() + 2 * i, Values[i]);
  StreamWriteWithErrorFlag(Stream, ErrorFlag, data.data(), static_cast<Int64>(data.size()));
  AddEntry(Tag, ttSHORT, static_cast<DWord>(n), off);
}

// The one header routine of the TIFF code: the reader and the format detection both read through it.
TTIFFHeaderInfo InspectTIFFHeader(TStream* Stream) {
  TTIFFHeaderInfo h;
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream, false);
  Byte m[2] = {};
  // Both bytes of each mark are equal, so the mark can be compared before the byte order is known.
  const bool marked = in.Take(m, 2) && (ZVLoadLE16(m) == 0x4949 || ZVLoadLE16(m) == 0x4D4D);
  h.IntelByteOrder = ZVLoadLE16(m) == 0x4949;
  Byte rest[14] = {};
  if (!marked) {
    h.Problem = "no \"II\" or \"MM\" header";
    return h;
  }
  // The header is taken in steps of 2, 6 and 8 bytes, so a classic header is not refused for
  // lacking the bytes that only BigTIFF has.
  if (!in.Take(rest, 6)) {
    h.Problem = "the header is cut short";
    return h;
  }
  h.Version = ZVLoad16(rest, !h.IntelByteOrder);
  if (h.Version == 43) {
    // After the version, rest holds the offset size at 2, a zero at 4 and the 8-byte first offset
    // at 6; the classic layout has its 4-byte offset at 2.
    if (ZVLoad16(rest + 2, !h.IntelByteOrder) != 8 || ZVLoad16(rest + 4, !h.IntelByteOrder) != 0) {
      h.Problem = "a BigTIFF header whose offsets are not 8 bytes";
      return h;
    }
    if (!in.Take(rest + 6, 8)) {
      h.Problem = "the header is cut short";
      return h;
    }
    h.FirstOffset = static_cast<Int64>(ZVLoad64(rest + 6, !h.IntelByteOrder));
    h.IsBigTIFF = true;
  } else {
    // Any other version is read as classic TIFF (camera files put their own marks there).
    h.FirstOffset = ZVLoad32(rest + 2, !h.IntelByteOrder);
  }
  // Set before the offset is judged, so a complete header with a bad offset has both Whole and a
  // Problem.
  h.Whole = true;
  const Int64 size = Stream->Size();
  if (h.FirstOffset == 0) h.Problem = "the header points to no directory";
  else if (h.FirstOffset < 0 || h.FirstOffset >= size)
    h.Problem = "the first directory's offset " + std::to_string(static_cast<UInt64>(h.FirstOffset)) +
                " lies past the end of the file (" + std::to_string(size) + " bytes)";
  return h;
}

bool ReadTIFFHeader(TStream* Stream, const TTIFFHeaderRecord* Header, bool& IntelByteOrder, bool& IsBigTIFF,
                    Integer& ValueFieldSize, Int64& FirstOffset) {
  // With a given Header only the stream's size is asked for, and the structure is taken as
  // classic. For "MM" the offset is swapped: 0x08000000 becomes 8.
  if (Header) {
    IsBigTIFF = false;
    ValueFieldSize = 4;
    IntelByteOrder = Header->ByteOrder == 0x4949;
    FirstOffset = static_cast<int32_t>(SwapLongIf(Header->FirstOffset, !IntelByteOrder));
    return (Header->ByteOrder == 0x4949 || Header->ByteOrder == 0x4D4D) && Stream->Size() > FirstOffset;
  }
  const TTIFFHeaderInfo h = InspectTIFFHeader(Stream);
  // The outputs are filled even when the result is false, so they mean something only after a true
  // one.
  IntelByteOrder = h.IntelByteOrder;
  IsBigTIFF = h.IsBigTIFF;
  ValueFieldSize = h.IsBigTIFF ? 8 : 4;
  FirstOffset = h.FirstOffset;
  return h.Problem.empty();
}
